// no_data_marks.cpp - the no-data constants of a column or an image read
// from the label, as decimal numbers or based integers (a binary item's bit
// pattern), into the numbers every path compares its values with.
#include "no_data_marks.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <memory>

#include "column_values.h"
#include "value_formatters.h"

namespace cv_detail {

namespace {

// Names paired by index with the first constructor's raw constants: entry 0 with the missing
// constant and entry 1 with the invalid one, shown by counts_text and left_out_lines.
const char* const kColumnNames[2] = {"MISSING_CONSTANT", "INVALID_CONSTANT"};

}  // namespace

// Decided by substrings of the type name alone, with INTEGER tested before REAL:
// "UNSIGNED_INTEGER" is UNSIGNED, "MSB_INTEGER" SIGNED, "IEEE_REAL" REAL, and a null or other name
// OTHER.
NoDataMarks::Kind NoDataMarks::kind_of(const char* type)
{
    const std::string t = type ? type : "";
    if (t.find("INTEGER") != std::string::npos)
        return t.find("UNSIGNED") != std::string::npos ? NoDataMarks::UNSIGNED : NoDataMarks::SIGNED;
    if (t.find("REAL") != std::string::npos || t.find("FLOAT") != std::string::npos)
        return NoDataMarks::REAL;
    return NoDataMarks::OTHER;
}

namespace {

// A whole number above a long's range written as one ("18446744073709551615").
bool unsigned_text(const char* s, unsigned long* value)
{
    // strtoul would take "-1" and wrap it to the largest unsigned long, so a leading minus is
    // refused; set_decimal calls this only after strtol failed, e.g. on "18446744073709551615",
    // which overflows a long but not an unsigned long.
    if (*s == '-')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(s, &end, 10);
    if (*end || errno != 0)
        return false;
    *value = v;
    return true;
}

}  // namespace

// Only one matching pair of quotes is stripped per quote kind, double first, then single. Blanks
// are then cut from both ends, so a constant of blanks becomes the empty text that marks nothing.
std::string constant_text(const char* raw)
{
    std::string t = raw ? raw : "";
    for (const char q : {'"', '\''})
        if (t.size() >= 2 && t.front() == q && t.back() == q)
            t = t.substr(1, t.size() - 2);
    const size_t b = t.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : t.substr(b, t.find_last_not_of(' ') - b + 1);
}

bool constant_decimal(const std::string& t, double* value)
{
    // The character filter keeps out "NaN", "INF", hexadecimal texts and inner blanks, which
    // strtod would otherwise accept.
    if (t.empty() || t.find_first_not_of("+-.0123456789eE") != std::string::npos)
        return false;
    const char* s = t.c_str();
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s, &end);
    // A partial scan such as "1-2" leaves *end nonzero, and an overflowing "1e999" sets ERANGE;
    // both are refused.
    if (end == s || *end || errno == ERANGE || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

bool pattern_in_decimal(const std::string& t, long bytes, unsigned long* pattern)
{
    if ((bytes != 4 && bytes != 8) || t.empty() || !std::isdigit(static_cast<unsigned char>(t[0])))
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(t.c_str(), &end, 10);
    if (errno == ERANGE || *end)
        return false;
    // A decimal integer counts as a real's bit pattern only when its top bit is the width's top
    // bit and it has more significant bits than the mantissa. For 4 bytes, 4294967295 passes (32
    // significant bits > 24); 3221225472 fails because stripping its 30 trailing zeros leaves 3,
    // which a float holds exactly; 4294967296 fails the top-bit test.
    const int bits = int(bytes) * 8, mantissa = bytes == 4 ? 24 : 53;
    if (v >> (bits - 1) != 1)
        return false;  // not a pattern of the width with its top bit set
    if (int(std::bit_width(v >> std::countr_zero(v))) <= mantissa)
        return false;  // a value the real holds exactly is that value
    *pattern = v;
    return true;
}

// A based constant is tried first and must fit the item's bytes, e.g. "16#1FFFF#" does not fit 2
// bytes. The shift is skipped at 8 bytes because shifting a 64-bit value by 64 is undefined.
bool constant_pattern(const std::string& t, long bytes, bool real, unsigned long* pattern)
{
    if (bytes < 1 || bytes > 8)
        return false;
    bool negative = false;
    unsigned long v = 0;
    if (NoDataMarks::based(t, &negative, &v)) {
        if (negative || (bytes < 8 && (v >> (8 * bytes)) != 0))
            return false;
        *pattern = v;
        return true;
    }
    return real && pattern_in_decimal(t, bytes, pattern);
}

namespace {

// The first word of a type name ("PC" of "PC_REAL" or "PC REAL").
std::string first_word(const char* type)
{
    const std::string t = type ? type : "";
    return t.substr(0, t.find_first_of("_ "));
}

}  // namespace

// True for the byte orders that put the least significant byte first by their type name, e.g.
// "LSB_INTEGER" or "PC_REAL", false for "MSB_INTEGER".
bool lsb_item_type(const char* type)
{
    const std::string w = first_word(type);
    return w == "LSB" || w == "PC" || w == "VAX" || w == "VAXG";
}

// Returns 2 for a VAXG real, 1 for a VAX real or double, 0 otherwise; set_based hands the value 2
// on to ft_vax_real as its third argument.
int vax_real_type(const char* type)
{
    const std::string w = first_word(type), t = type ? type : "";
    if (w == "VAXG" && t.find("REAL") != std::string::npos)
        return 2;
    return w == "VAX" && (t.find("REAL") != std::string::npos || t.find("DOUBLE") != std::string::npos) ? 1 : 0;
}

// Writes exactly `bytes` bytes into out; for pattern 0x0102 over 2 bytes, lsb gives {0x02, 0x01}
// and msb gives {0x01, 0x02}.
void pattern_item_bytes(unsigned long pattern, long bytes, bool lsb, unsigned char* out)
{
    for (long i = 0; i < bytes; ++i)
        out[i] = static_cast<unsigned char>(pattern >> (8 * (lsb ? i : bytes - 1 - i)));
}

// A positive `bits` is a bit field's width and also makes the item binary; otherwise a 4-byte item
// gets 32 bits.
NoDataMarks::NoDataMarks(const COLUMN_INFO* item, const ItemNumber& number, long bits, bool binary)
{
    if (!item)
        return;
    Item it;
    it.kind = kind_of(item->data_type);
    it.number = number;
    // A width beyond 64 bits has no bit pattern a constant could give
    // (BYTES = 2^63-1 must not overflow here).
    it.bits = bits > 0 ? bits : item->size > 0 && item->size <= 8 ? 8 * item->size : 0;
    it.binary = binary || bits > 0;
    // Only a binary real that is not a bit field is read by a VAX type's rule.
    it.vax = binary && bits == 0 && it.kind == REAL ? vax_real_type(item->data_type) : 0;
    const char* const raw[2] = {item->missing_constant, item->invalid_constant};
    init(raw, kColumnNames, 2, it);
    single_ = binary && bits == 0 && it.kind == REAL && it.bits == 32;
}

NoDataMarks::NoDataMarks(const char* const* raw, const char* const* names, int count, const Item& item)
{
    init(raw, names, count, item);
    single_ = item.binary && item.kind == REAL && item.bits == 32;
}

// The constants here are numbers already. Those not given or not finite stay unset, and the count
// is clamped so names_ and marks_ are never indexed past kMost.
NoDataMarks::NoDataMarks(const double* values, const bool* given, const char* const* names, int count,
                         const Item& item)
{
    count_ = std::clamp(count, 0, kMost);
    kind_ = item.kind;
    single_ = item.binary && item.kind == REAL && item.bits == 32;
    for (int k = 0; k < count_; ++k) {
        names_[k] = names[k];
        Mark& m = marks_[k];
        if (!given[k] || !std::isfinite(values[k]))
            continue;
        m.set = true;
        m.real = values[k];
        // The shown text is the number to nine significant digits, e.g. -9999 as "-9999".
        m.text = cv_printf("%.9g", values[k]);
        set_whole(&m, values[k]);
    }
}

void NoDataMarks::init(const char* const* raw, const char* const* names, int count, const Item& item)
{
    count_ = std::clamp(count, 0, kMost);
    kind_ = item.kind;
    for (int k = 0; k < count_; ++k) {
        names_[k] = names[k];
        Mark& m = marks_[k];
        set(&m, raw[k], item);
        // For an unsigned 8-bit item whose type counts signed bytes, a constant from -128 to -1
        // also matches its byte: -1 matches 255 and -128 matches 128.
        if (item.signed_type_bytes && item.kind == UNSIGNED && item.bits == 8 && m.has_signed && m.sval >= -128 &&
            m.sval < 0) {
            m.has_unsigned = true;
            m.uval = (unsigned long)(m.sval + 256);
        }
    }
}

const std::string& NoDataMarks::text(int mark) const
{
    static const std::string none;
    // Marks are numbered from 1, as the of_ methods return k + 1. Any other number gets a static
    // empty string, so the returned reference stays valid.
    return mark >= 1 && mark <= count_ ? marks_[mark - 1].text : none;
}

int NoDataMarks::of_number(double v) const
{
    switch (kind_) {
    case SIGNED:
        // Whole values in range go to the exact integer comparison. The upper bounds are exclusive
        // because casting 2^63 to long or 2^64 to unsigned long is undefined; 2.5 on a SIGNED
        // column is VALUE.
        return v == std::trunc(v) && v >= -0x1p63 && v < 0x1p63 ? of_signed(long(v)) : VALUE;
    case UNSIGNED:
        return v == std::trunc(v) && v >= 0 && v < 0x1p64 ? of_unsigned((unsigned long)v) : VALUE;
    case REAL: return of_real(v);
    case OTHER: break;
    }
    // For OTHER, the value is compared with each set mark's real and integer forms; with duplicate
    // constants the first mark wins.
    for (int k = 0; k < count_; ++k) {
        const Mark& m = marks_[k];
        if (m.set && (v == m.real || (m.has_signed && v == double(m.sval)) || (m.has_unsigned && v == double(m.uval))))
            return k + 1;
    }
    return VALUE;
}

// Only the missing and invalid marks that are set are listed, joined by ", ", e.g. "3 equal to
// MISSING_CONSTANT (-9999)".
std::string NoDataMarks::counts_text(long missing, long invalid) const
{
    std::string text;
    const long counts[2] = {missing, invalid};
    for (int k = 0; k < std::min(count_, 2); ++k)
        if (marks_[k].set)
            text += cv_printf("%s%ld equal to %s (%s)", text.empty() ? "" : ", ", counts[k], names_[k],
                              marks_[k].text.c_str());
    return text;
}

// The trimmed value must equal a mark's text character for character, so "-9999.0" does not match
// "-9999"; a blank value is VALUE.
int NoDataMarks::of_text(const std::string& value) const
{
    const size_t b = value.find_first_not_of(' ');
    if (b == std::string::npos)
        return VALUE;
    const size_t e = value.find_last_not_of(' ');
    for (int k = 0; k < count_; ++k) {
        const std::string& t = marks_[k].text;
        if (!t.empty() && t.size() == e - b + 1 && value.compare(b, t.size(), t) == 0)
            return k + 1;
    }
    return VALUE;
}

// With `texts`, a mark whose constant kept its text but gave no number is still listed, since text
// fields are compared by text.
void NoDataMarks::left_out_lines(long missing, long invalid, std::vector<std::string>* lines, bool texts,
                                 long lacking, long first_lacking) const
{
    const long total = missing + invalid + lacking;
    if (total <= 0)
        return;
    lines->push_back(cv_printf("     Left Out:            %ld value%s", total, total == 1 ? "" : "s"));
    const long counts[2] = {missing, invalid};
    for (int k = 0; k < std::min(count_, 2); ++k)
        if (marks_[k].set || (texts && !marks_[k].text.empty()))
            lines->push_back(cv_printf("       %ld equal to %s (%s)", counts[k], names_[k], marks_[k].text.c_str()));
    if (lacking == 1)
        lines->push_back(cv_printf("       1 in row %ld, which lacks the field", first_lacking));
    else if (lacking > 1)
        lines->push_back(
            cv_printf("       %ld in rows that lack the field (the first row %ld)", lacking, first_lacking));
}

// Reads [sign]base#digits#, with the base in decimal from 2 to 16: "16#FF#" is 255 and "-2#101#"
// is negative 5. The size test requires at least one digit between the hashes; "#1#" has base 0
// and is refused.
bool NoDataMarks::based(const std::string& t, bool* negative, unsigned long* value)
{
    size_t at = 0;
    *negative = false;
    if (at < t.size() && (t[at] == '+' || t[at] == '-'))
        *negative = t[at++] == '-';
    const size_t hash = t.find('#', at);
    if (hash == std::string::npos || t.size() < hash + 3 || t.back() != '#')
        return false;
    int base = 0;
    for (size_t i = at; i < hash; ++i) {
        // Stopping once base exceeds 16 keeps a long base text from overflowing the int.
        if (!std::isdigit(static_cast<unsigned char>(t[i])) || base > 16)
            return false;
        base = base * 10 + (t[i] - '0');
    }
    if (base < 2 || base > 16)
        return false;
    unsigned long v = 0;
    for (size_t i = hash + 1; i + 1 < t.size(); ++i) {
        const int c = std::toupper(static_cast<unsigned char>(t[i]));
        const int d = std::isdigit(c) ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
        // Any character that is not a digit of the base (an inner '#' gets 99) fails, as does
        // overflow past 64 bits.
        if (d >= base || __builtin_mul_overflow(v, (unsigned long)base, &v) ||
            __builtin_add_overflow(v, (unsigned long)d, &v))
            return false;
    }
    *value = v;
    return true;
}

// A null or blank constant leaves the mark without text and unset. Otherwise the text is kept even
// when no number comes from it, so of_text can still match it.
void NoDataMarks::set(Mark* m, const char* raw, const Item& item)
{
    if (!raw)
        return;
    const std::string t = constant_text(raw);
    if (t.empty())
        return;
    m->text = t;
    bool negative = false;
    unsigned long pattern = 0;
    // The decimal-pattern reading applies only to binary reals, sized by the IEEE item's bytes or
    // by a VAX item's bits / 8.
    const bool real_bits = item.binary && item.kind == REAL && (item.number.how == ItemNumber::IEEE || item.vax);
    if (based(t, &negative, &pattern))
        set_based(m, negative, pattern, item);
    else if (real_bits && pattern_in_decimal(t, item.number.how == ItemNumber::IEEE ? item.number.size : item.bits / 8,
                                             &pattern))
        set_based(m, false, pattern, item);
    else
        set_decimal(m, t, item);
}

void NoDataMarks::set_based(Mark* m, bool negative, unsigned long pattern, const Item& item)
{
    const ItemNumber& number = item.number;
    if (item.vax && item.kind == REAL) {
        // The VAX real whose longword is the pattern, as a column's text
        // reads it (to ten decimals: the value itself for the large values
        // special values are); a pattern wider than the item, or one the
        // formatter refuses (a reserved operand), marks nothing.
        const long size = item.bits / 8;
        if (negative || (size != 4 && size != 8) || (size < 8 && (pattern >> (8 * size)) != 0))
            return;
        unsigned char bytes[8];
        pattern_item_bytes(pattern, size, true, bytes);
        // ft_vax_real returns allocated text, freed here after strtod has read it.
        if (char* text = reinterpret_cast<char*>(ft_vax_real(bytes, size, item.vax == 2))) {
            m->real = std::strtod(text, nullptr);
            m->set = true;
            std::free(text);
        }
        return;
    }
    if (number.how == ItemNumber::IEEE && !negative) {
        // The real whose bytes are the pattern, in the item's order; a
        // pattern wider than the item is no value of it.
        if (number.size < 8 && (pattern >> (8 * number.size)) != 0)
            return;
        unsigned char bytes[8];
        // The pattern is laid out in the item's byte order and decoded as items are; the mark is
        // set only when that decode gives a number.
        pattern_item_bytes(pattern, number.size, !number.msb, bytes);
        m->set = item_number(number, bytes, &m->real) == ITEM_NUMBER;
        return;
    }
    // A binary item's pattern takes the item's width, and its sign with it;
    // a text item's based constant is the number itself.
    const long width = item.bits;
    // A negative based constant is never a bit pattern; it falls to the numeric branches below,
    // even on a binary item.
    const bool pattern_of_bits = item.binary && width > 0 && width <= 64 && !negative;
    if (pattern_of_bits && width < 64 && (pattern >> width) != 0)
        return;  // wider than the item: no value of it
    m->has_unsigned = !negative;
    m->uval = pattern;
    if (pattern_of_bits) {
        unsigned long v = pattern;
        // Sign extension from the item's width: with 16 bits, 0xFFFF has bit 15 set and gives sval
        // -1 while uval stays 65535.
        if (width < 64 && (v >> (width - 1)) & 1u)
            v |= ~0ul << width;
        m->has_signed = true;
        m->sval = long(v);
    } else if (!negative) {
        m->has_signed = pattern <= (unsigned long)LONG_MAX;
        m->sval = long(pattern);
    } else {
        // Up to 2^63 can be negated into a long; 0ul - pattern wraps to the two's complement
        // before the cast.
        m->has_signed = pattern <= (unsigned long)LONG_MAX + 1;
        m->sval = long(0ul - pattern);
    }
    m->real = negative ? -double(pattern) : double(pattern);
    m->set = true;
}

// Only whole reals get integer forms. The ranges keep the casts defined and leave a flag false
// with value 0 outside them, e.g. -9999.0 gets sval -9999 but no unsigned form.
void NoDataMarks::set_whole(Mark* m, double real)
{
    if (real != std::trunc(real))
        return;
    m->has_signed = real >= -0x1p63 && real < 0x1p63;
    m->sval = m->has_signed ? long(real) : 0;
    m->has_unsigned = real >= 0 && real < 0x1p64;
    m->uval = m->has_unsigned ? (unsigned long)real : 0;
}

void NoDataMarks::set_decimal(Mark* m, const std::string& t, const Item& item)
{
    const ItemNumber& number = item.number;
    // Exactly, as an integer where it is one.
    double real = 0;
    // A text that is no decimal leaves the mark unset, with its text kept.
    if (!constant_decimal(t, &real))
        return;
    const char* s = t.c_str();
    char* end = nullptr;
    m->set = true;
    m->real = real;
    errno = 0;
    // strtol must consume the whole text; "1.5" stops at '.', unsigned_text fails too, and
    // set_whole skips a non-whole value, leaving only the real.
    const long sval = std::strtol(s, &end, 10);
    if (!*end && errno == 0) {
        m->has_signed = true;
        m->sval = sval;
        m->has_unsigned = sval >= 0;
        m->uval = (unsigned long)sval;
    } else if (unsigned_text(s, &m->uval)) {
        m->has_unsigned = true;
    } else {
        // A whole number written as a real (-9999.0, 1.0E3) is that integer
        // to an integer item.
        set_whole(m, real);
    }
    // The constant is rounded to the item's precision so that an item holding it compares equal.
    // For example, 0.1 in a 4-byte item becomes the float nearest 0.1, just as the decoded item
    // does.
    if (number.how == ItemNumber::IEEE) {
        // The number an item that holds the constant gives: the constant in
        // the item's own precision, decoded as items are.
        unsigned char bytes[8];
        uint64_t u = 0;
        if (number.size == 4) {
            const float f = float(real);
            uint32_t w;
            std::memcpy(&w, &f, 4);
            u = w;
        } else {
            std::memcpy(&u, &real, 8);
        }
        for (long i = 0; i < number.size; ++i)
            bytes[i] = static_cast<unsigned char>(u >> (8 * (number.msb ? number.size - 1 - i : i)));
        m->set = item_number(number, bytes, &m->real) == ITEM_NUMBER;
    }
}

}  // namespace cv_detail

using namespace cv_detail;

// Inherits every NoDataMarks constructor; cv_no_data holds it behind a unique_ptr.
struct cv_no_data::marks : NoDataMarks {
    using NoDataMarks::NoDataMarks;
};

cv_no_data::cv_no_data(const COLUMN_INFO* column, const TABLE_INFO* table)
{
    // The same rule as the column reader's: a table with no interchange format, or with any format
    // but "ASCII", is binary.
    const bool binary =
        table && (!table->interchange_format || std::strcmp(table->interchange_format, "ASCII") != 0);
    if (column && table)
        marks_ = std::make_unique<marks>(column, item_number_of(column, table), 0, binary);
}

// Defined here, where marks is a complete type, since unique_ptr must be able to delete it.
cv_no_data::~cv_no_data() = default;

// Without both a column and a table there are no marks: any is false, of gives VALUE and
// counts_text gives "".
bool cv_no_data::any() const { return marks_ && marks_->any(); }

int cv_no_data::of(double v) const { return marks_ ? marks_->of_number(v) : VALUE; }

std::string cv_no_data::counts_text(long missing, long invalid) const
{
    return marks_ ? marks_->counts_text(missing, invalid) : "";
}

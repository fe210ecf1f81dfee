// no_data_marks.cpp - a column's MISSING_CONSTANT and INVALID_CONSTANT read
// from the label, as decimal numbers or based integers (a binary item's bit
// pattern), into the numbers the summary compares its values with.
#include "no_data_marks.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "column_values.h"

namespace cv_detail {

NoDataMarks::NoDataMarks(const COLUMN_INFO* item, const ItemNumber& number, long bits, bool binary)
{
    if (!item)
        return;
    set(&marks_[0], item->missing_constant, item, number, bits, binary);
    set(&marks_[1], item->invalid_constant, item, number, bits, binary);
}

std::string NoDataMarks::counts_text(long missing, long invalid) const
{
    std::string text;
    const long counts[2] = {missing, invalid};
    const char* const names[2] = {"MISSING_CONSTANT", "INVALID_CONSTANT"};
    for (int k = 0; k < 2; ++k)
        if (marks_[k].set)
            text += cv_printf("%s%ld equal to %s (%s)", text.empty() ? "" : ", ", counts[k], names[k],
                              marks_[k].text.c_str());
    return text;
}

void NoDataMarks::left_out_lines(long missing, long invalid, std::vector<std::string>* lines) const
{
    const long total = missing + invalid;
    lines->push_back(cv_printf("     Left Out:            %ld value%s", total, total == 1 ? "" : "s"));
    const long counts[2] = {missing, invalid};
    const char* const names[2] = {"MISSING_CONSTANT", "INVALID_CONSTANT"};
    for (int k = 0; k < 2; ++k)
        if (marks_[k].set)
            lines->push_back(cv_printf("       %ld equal to %s (%s)", counts[k], names[k], marks_[k].text.c_str()));
}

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
        if (d >= base || __builtin_mul_overflow(v, (unsigned long)base, &v) ||
            __builtin_add_overflow(v, (unsigned long)d, &v))
            return false;
    }
    *value = v;
    return true;
}

void NoDataMarks::set(Mark* m, const char* raw, const COLUMN_INFO* item, const ItemNumber& number, long bits,
                      bool binary)
{
    if (!raw)
        return;
    std::string t = raw;
    for (const char q : {'"', '\''})
        if (t.size() >= 2 && t.front() == q && t.back() == q)
            t = t.substr(1, t.size() - 2);
    const size_t b = t.find_first_not_of(' ');
    if (b == std::string::npos)
        return;
    t = t.substr(b, t.find_last_not_of(' ') - b + 1);
    m->text = t;
    bool negative = false;
    unsigned long pattern = 0;
    if (based(t, &negative, &pattern))
        set_based(m, negative, pattern, item, number, bits, binary);
    else
        set_decimal(m, t, item, number, bits, binary);
}

void NoDataMarks::set_based(Mark* m, bool negative, unsigned long pattern, const COLUMN_INFO* item,
                            const ItemNumber& number, long bits, bool binary)
{
    const long width = bits > 0 ? bits : 8 * item->size;  // bits of the item
    if (number.how == ItemNumber::IEEE && !negative) {
        // The real whose bytes are the pattern, in the column's order.
        unsigned char bytes[8];
        for (long i = 0; i < number.size; ++i) {
            const long shift = 8 * (number.msb ? number.size - 1 - i : i);
            bytes[i] = static_cast<unsigned char>(pattern >> shift);
        }
        m->set = item_number(number, bytes, &m->real) == ITEM_NUMBER;
        return;
    }
    // A binary item's pattern takes the item's width, and its sign with it;
    // a text item's based constant is the number itself.
    const bool pattern_of_bits = (binary || bits > 0) && width > 0 && width <= 64 && !negative;
    if (pattern_of_bits && width < 64 && (pattern >> width) != 0)
        return;  // wider than the item: no value of it
    m->has_unsigned = !negative;
    m->uval = pattern;
    if (pattern_of_bits) {
        unsigned long v = pattern;
        if (width < 64 && (v >> (width - 1)) & 1u)
            v |= ~0ul << width;
        m->has_signed = true;
        m->sval = long(v);
    } else if (!negative) {
        m->has_signed = pattern <= (unsigned long)LONG_MAX;
        m->sval = long(pattern);
    } else {
        m->has_signed = pattern <= (unsigned long)LONG_MAX + 1;
        m->sval = long(0ul - pattern);
    }
    m->real = negative ? -double(pattern) : double(pattern);
    m->set = true;
}

void NoDataMarks::set_decimal(Mark* m, const std::string& t, const COLUMN_INFO* item, const ItemNumber& number,
                              long bits, bool binary)
{
    // Exactly, as an integer where it is one.
    const char* s = t.c_str();
    char* end = nullptr;
    errno = 0;
    const double real = std::strtod(s, &end);
    if (end == s || *end || errno == ERANGE)
        return;
    m->set = true;
    m->real = real;
    errno = 0;
    const long sval = std::strtol(s, &end, 10);
    if (!*end && errno == 0) {
        m->has_signed = true;
        m->sval = sval;
        m->has_unsigned = sval >= 0;
        m->uval = (unsigned long)sval;
    } else if (*s != '-') {
        errno = 0;
        const unsigned long uval = std::strtoul(s, &end, 10);
        if (!*end && errno == 0) {
            m->has_unsigned = true;
            m->uval = uval;
        }
    }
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
    } else if (binary && bits == 0 && item->size == 4) {
        m->single = std::isfinite(float(real));
    }
}

}  // namespace cv_detail

using namespace cv_detail;

struct cv_no_data::marks : NoDataMarks {
    using NoDataMarks::NoDataMarks;
};

cv_no_data::cv_no_data(const COLUMN_INFO* column, const TABLE_INFO* table)
{
    const bool binary =
        table && (!table->interchange_format || std::strcmp(table->interchange_format, "ASCII") != 0);
    if (column && table)
        marks_ = std::make_unique<marks>(column, item_number_of(column, table), 0, binary);
}

cv_no_data::~cv_no_data() = default;

bool cv_no_data::any() const { return marks_ && marks_->any(); }

int cv_no_data::of(double v) const { return marks_ ? marks_->of_number(v) : VALUE; }

std::string cv_no_data::counts_text(long missing, long invalid) const
{
    return marks_ ? marks_->counts_text(missing, invalid) : "";
}

// item_values.cpp - one item of a column read as its type reads it (see
// item_values.h).
#include "item_values.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "item_reader.h"

namespace cv_detail {

namespace {

bool only_of(const std::string& text, const char* allowed)
{
    return text.find_first_not_of(allowed) == std::string::npos;
}

// The number a text holds, when the whole text (blanks aside) scans.
template <typename T>
bool scan_number(const std::string& text, T* value)
{
    const char* s = text.c_str();
    char* end = nullptr;
    errno = 0;
    T v{};
    if constexpr (std::is_same_v<T, double>)
        v = std::strtod(s, &end);
    else if constexpr (std::is_same_v<T, long>)
        v = std::strtol(s, &end, 10);
    else {
        while (*s == ' ')
            ++s;
        if (*s == '-')
            return false;
        v = std::strtoul(s, &end, 10);
    }
    if (end == s || errno == ERANGE)
        return false;
    while (*end == ' ')
        ++end;
    if (*end)
        return false;
    *value = v;
    return true;
}

cv_value marked(cv_value v, int mark)
{
    v.mark = mark;
    v.what = mark == NoDataMarks::VALUE ? cv_value::NUMBER : cv_value::MARKED;
    return v;
}

}  // namespace

cv_value value_of_bytes(const ItemNumber& n, const NoDataMarks& marks, const unsigned char* p)
{
    cv_value v;
    if (n.how == ItemNumber::INTEGER) {
        const uint64_t u = integer_bits(n, p);
        if (n.is_signed) {
            v.sval = long(int64_t(u));
            v.number = double(v.sval);
            return marked(v, marks.of_signed(v.sval));
        }
        v.uval = u;
        v.number = double(u);
        return marked(v, marks.of_unsigned(u));
    }
    if (n.how != ItemNumber::IEEE || item_number(n, p, &v.number) != ITEM_NUMBER)
        return cv_value{};
    return marked(v, marks.of_real(v.number));
}

cv_value value_of_text(NoDataMarks::Kind kind, const NoDataMarks& marks, const std::string& text, bool* suspicious)
{
    cv_value v;
    switch (kind) {
    case NoDataMarks::REAL:
        // Only a decimal number is a value: strtod would also take "NaN",
        // "Inf" and hexadecimal texts, which no real field of a table means
        // as a number (a NaN would spoil every least and greatest value).
        if (!only_of(text, " +-eE.0123456789")) {
            *suspicious = true;
            return cv_value{};
        }
        if (!scan_number(text, &v.number))
            return cv_value{};
        return marked(v, marks.of_real(v.number));
    case NoDataMarks::SIGNED:
        if (!only_of(text, " -+0123456789"))
            *suspicious = true;
        if (!scan_number(text, &v.sval))
            return cv_value{};
        v.number = double(v.sval);
        return marked(v, marks.of_signed(v.sval));
    case NoDataMarks::UNSIGNED:
        if (!only_of(text, " 0123456789"))
            *suspicious = true;
        if (!scan_number(text, &v.uval))
            return cv_value{};
        v.number = double(v.uval);
        return marked(v, marks.of_unsigned(v.uval));
    case NoDataMarks::OTHER: break;
    }
    return cv_value{};
}

NoDataMarks::Kind value_kind_of(const COLUMN_INFO* column)
{
    // Without a format the summary's kinds are those of the data type alone,
    // whatever the item's size.
    switch (cv_summary_kind_of(const_cast<COLUMN_INFO*>(column), false, nullptr)) {
    case CV_SUM_REAL: return NoDataMarks::REAL;
    case CV_SUM_SIGNED: return NoDataMarks::SIGNED;
    case CV_SUM_UNSIGNED: return NoDataMarks::UNSIGNED;
    default: return NoDataMarks::OTHER;
    }
}

}  // namespace cv_detail

using namespace cv_detail;

namespace {

bool binary_table(const TABLE_INFO* t)
{
    return t && (!t->interchange_format || std::strcmp(t->interchange_format, "ASCII") != 0);
}

}  // namespace

struct cv_column_reader::state {
    cv_view view;
    ItemReader reader;
    ItemNumber number;
    NoDataMarks marks;
    NoDataMarks::Kind kind;
    std::vector<cv_message> messages;  // the plot's own read tells the user
    bool suspicious = false;
    state(const cv_file_values& fv, TABLE_INFO* t, COLUMN_INFO* c)
        : reader(fv, t, c, nullptr, view, kCvBlockBytes), number(item_number_of(c, t)),
          marks(c, number, 0, binary_table(t)), kind(value_kind_of(c))
    {
        reader.read_numbers();
    }
};

cv_column_reader::cv_column_reader(const cv_file_values& fv, TABLE_INFO* table, COLUMN_INFO* column)
    : s_(table && column ? std::make_unique<state>(fv, table, column) : nullptr)
{
}

cv_column_reader::~cv_column_reader() = default;

bool cv_column_reader::numeric() const { return s_ && s_->kind != NoDataMarks::OTHER; }

bool cv_column_reader::open() { return numeric() && s_->reader.open(&s_->messages); }

cv_value cv_column_reader::at(long row)
{
    if (!numeric())
        return cv_value{};
    if (s_->number.how != ItemNumber::TEXT && s_->reader.fixed())
        if (const unsigned char* p = s_->reader.whole_item(row))
            return value_of_bytes(s_->number, s_->marks, p);
    // Where the bytes are not whole in the file, the reading says why
    // there is no value.
    std::string text;
    bool last = false;
    if (s_->reader.read(row, &text, &s_->messages, &last) != CV_GOT_VALUE)
        return cv_value{};
    return value_of_text(s_->kind, s_->marks, text, &s_->suspicious);
}

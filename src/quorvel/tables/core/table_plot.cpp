// table_plot.cpp - reading, converting and placing the values of a table
// plot (see table_plot.h).
#include "table_plot.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ascii_profile.h"
#include "ky_keywords.h"
#include "ky_table.h"
#include "column_values.h"
#include "item_reader.h"
#include "item_values.h"
#include "table_flattening.h"
#include "table_records.h"
#include "table_utils.h"

namespace {

void warning(const char* text) { OdlPostMessage(ODL_MESSAGE_WARNING, text); }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A keyword value of the node's own, quotes and surrounding blanks removed;
// "" when it has none.
std::string plain_value(ODLTREE node, const char* name)
{
    char* value = nullptr;
    if (!node || KyKwdValuetoStr(name, node, &value) != 0 || !value)
        return "";
    std::string s(value);
    unquote_string(s.data());
    s.resize(std::strlen(s.c_str()));
    const size_t b = s.find_first_not_of(' ');
    const size_t e = s.find_last_not_of(' ');
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The direct COLUMN child of table whose NAME is `name`.
ODLTREE column_named(ODLTREE table, const char* name)
{
    for (ODLTREE c = table ? table->first_child : nullptr; c; c = c->right_sibling)
        if (c->class_name && !std::strcmp(c->class_name, "COLUMN") && plain_value(c, "NAME") == name)
            return c;
    return nullptr;
}

// The DATA_TYPE values of the table and its columns in normal form, with a
// warning the first time in a plot that each substitution is made.
int fix_read_data_types(ODLTREE tree)
{
    bool unsigned_ascii = false, bcd = false;
    std::vector<ODLTREE> nodes{tree};
    for (ODLTREE c = tree->first_child; c; c = c->right_sibling)
        nodes.push_back(c);
    for (ODLTREE n : nodes) {
        std::string type = plain_value(n, "DATA_TYPE");
        name_shrink(type.data());
        type.resize(std::strlen(type.c_str()));
        for (char& ch : type)
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
        if (type == "UNSIGNED_ASCII_INTEGER" && !unsigned_ascii) {
            unsigned_ascii = true;
            warning("Data Warning\n\nThis table contains data of UNSIGNED_ASCII_INTEGER type.  They will be treated "
                    "as ASCII_INTEGER data.");
        } else if (type == "BINARY_CODED_DECIMAL" && !bcd) {
            bcd = true;
            warning("Data Warning\n\nThis table contains data of BINARY CODED DECIMAL type.  They will be treated "
                    "as MSB_BIT_STRING data.");
        }
    }
    return table_select_fix_data_types(tree, true);
}

// Containers sorted and arrays made into columns, as the table window
// flattens them.  The flattening helpers look for the table among a root's
// children, so the table is held under a scratch root meanwhile and then
// put back where it stood, where the read finds its file pointer.
bool flatten_for_plot(Pstate* p)
{
    OBJDESC* op = p->op;
    if (!remove_bitcols(op))
        return false;
    if (!op->parent) {
        cv_post_note("Couldn't process containers.");
        return false;
    }
    OBJDESC* marker = OdlNewObjDesc("PLOT_MARKER", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    OBJDESC* scratch = OdlNewObjDesc("ROOT", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    if (!marker || !scratch) {
        OdlFreeTree(marker);
        OdlFreeTree(scratch);
        cv_check_malloc_failed();
    }
    OdlPasteObjDescAfter(marker, op);
    OdlCutObjDesc(op);
    OdlPasteObjDesc(op, scratch);
    bool ok = sort_subobjects(scratch) != 0;
    if (!ok) {
        cv_post_note("Couldn't process containers.");
    } else {
        ODLTREE next = array_to_column(scratch, &p->columns);
        if (!next) {
            cv_post_note("Couldn't process arrays");
            ok = false;
        } else if (next != scratch) {
            OdlFreeTree(scratch);
            scratch = next;
            // Each array now has its column over the same bytes; the library
            // refuses a table whose objects overlap, so the arrays go.
            for (ODLTREE c = scratch->first_child ? scratch->first_child->first_child : nullptr; c;) {
                ODLTREE next_child = c->right_sibling;
                const size_t n = c->class_name ? std::strlen(c->class_name) : 0;
                if (n >= 5 && !std::strcmp(c->class_name + n - 5, "ARRAY"))
                    OdlFreeTree(OdlCutObjDesc(c));
                c = next_child;
            }
        }
    }
    OBJDESC* table = scratch->first_child;
    OdlCutObjDesc(table);
    OdlPasteObjDescAfter(table, marker);
    OdlCutObjDesc(marker);
    OdlFreeTree(marker);
    OdlFreeTree(scratch);
    p->op = table;
    return ok;
}

// One axis's column of the read table, cut to the row range.
KY_OBJECT axis_rows(Pstate* p, KY_OBJECT table, bool x)
{
    const char* name = x ? p->x_axis : p->y_axis;
    ODLTREE column = column_named(table->odltree, name);
    if (!column) {
        cv_post_note(cv_printf(x ? "Couldn't find x_axis column, %s!\n" : "Couldn't find y_axis column %s!\n", name)
                         .c_str());
        return nullptr;
    }
    plot_copy_text(x ? p->x_data_type : p->y_data_type, kPlotNameText, plain_value(column, "DATA_TYPE").c_str());
    long bytes = 0;
    if (KyKwdValuetoLong("BYTES", column, &bytes) != 0 || bytes <= 0 || bytes > INT_MAX) {
        cv_post_note(x ? "unable to retrieve number of bytes for x_axis" : "unable to retrieve number of bytes for y_axis");
        return nullptr;
    }
    (x ? p->x_bytes : p->y_bytes) = int(bytes);
    KY_OBJECT rows = KyGetSubTable(table, p->start_row_num, p->end_row_num, &column, 1);
    if (!rows)
        cv_post_note(x ? "KyGetSubTable failed for X axis!\n" : "KyGetSubTable failed for Y axis!\n");
    return rows;
}

using cv_detail::NoDataMarks;

// What a conversion keeps of a value's text after the first: the run of
// these characters (null: everything up to the next blank).  A plus sign is
// taken wherever a minus is, so "1.5E+03" is not read as 1.5.
struct variant {
    const char* run;
    bool exponent_format;  // range texts "%e" (else "%f")
    bool single;           // minimum and maximum held in single precision
    // A numeric column's field is read whole, as the summary reads it
    // (value_of_text); OTHER: a CHARACTER column's leading number.
    NoDataMarks::Kind kind;
};
constexpr variant kAsciiReal{nullptr, false, false, NoDataMarks::REAL};
constexpr variant kAsciiInteger{"1234567890", false, false, NoDataMarks::SIGNED};
constexpr variant kCharExponent{"1234567890eE.-+", true, true, NoDataMarks::OTHER};
constexpr variant kCharDecimal{"1234567890.-+", true, false, NoDataMarks::OTHER};
constexpr variant kCharInteger{"1234567890-+", true, false, NoDataMarks::OTHER};

// The text of one value: its field with leading blanks skipped, up to the
// next blank; after the first row only the variant's run of characters,
// unless that run is empty.
std::string value_text(const char* field, size_t width, const char* run)
{
    size_t b = 0;
    while (b < width && is_blank(field[b]))
        ++b;
    size_t e = b;
    while (e < width && field[e] && !is_blank(field[e]))
        ++e;
    std::string text(field + b, e - b);
    if (run) {
        const size_t n = std::strspn(text.c_str(), run);
        if (n > 0)
            text.resize(n);
    }
    return text;
}

// Where the one-column table's values lie: rows `stride` apart, each value
// `width` bytes from `offset`.  False when the table does not say.
bool column_layout(KY_OBJECT axis, long* offset, long* width, long* stride)
{
    if (!axis || !axis->odltree || !axis->data_ptr)
        return false;
    ODLTREE column = axis->odltree->first_child;
    while (column && (!column->class_name || std::strcmp(column->class_name, "COLUMN")))
        column = column->right_sibling;
    long start = 0;
    if (!column || KyKwdValuetoLong("START_BYTE", column, &start) != 0 ||
        KyKwdValuetoLong("BYTES", column, width) != 0 || KyKwdValuetoLong("ROW_BYTES", axis->odltree, stride) != 0)
        return false;
    *offset = start - 1;
    return *offset >= 0 && *width > 0 && *stride >= *offset + *width;
}

double* real_of(Pstate* p, const char* text)
{
    if (text == p->x_min)
        return &p->real_x_min;
    if (text == p->x_max)
        return &p->real_x_max;
    if (text == p->y_min)
        return &p->real_y_min;
    if (text == p->y_max)
        return &p->real_y_max;
    return nullptr;
}

void print_number(char* out, double value, bool exponent_format)
{
    const auto r = std::to_chars(out, out + kPlotNumberText - 1, value,
                                 exponent_format ? std::chars_format::scientific : std::chars_format::fixed, 6);
    *(r.ec == std::errc() ? r.ptr : out) = '\0';
}

// The COLUMN_INFO named `name` among the table's columns.
COLUMN_INFO* column_info_named(TABLE_INFO* t, const char* name)
{
    COLUMN_INFO* c = t ? t->columns : nullptr;
    while (c && c->prev)
        c = c->prev;
    for (; c; c = c->next)
        if (c->name && !std::strcmp(c->name, name))
            return c;
    return nullptr;
}

// Calls f with the file's record values and the description of the
// plotted table (null when the label no longer lists it).
template <class F>
void with_plotted_table(const Pstate* p, F f)
{
    cv_file_values fv{};
    cv_read_file_values(p->lp, &fv);
    TABLE_INFO* list = cv_build_table_list(p->lp, p->label_file, &fv);
    TABLE_INFO* t = list;
    while (t && t->table != p->op)
        t = t->next;
    f(fv, t);
    cv_free_table_list(list);
    cv_free_file_values(&fv);
}

// The no-data constants of the two chosen columns, as the label describes
// the table before it is flattened and read as text.
void find_no_data(Pstate* p)
{
    delete p->x_no_data;
    delete p->y_no_data;
    p->x_no_data = p->y_no_data = nullptr;
    with_plotted_table(p, [p](const cv_file_values&, TABLE_INFO* t) {
        p->x_no_data = new cv_no_data(column_info_named(t, p->x_axis), t);
        p->y_no_data = new cv_no_data(column_info_named(t, p->y_axis), t);
    });
}

// The values of the two chosen columns where they are numbers, read from
// the data file as their items are typed, by the reader the column summary
// uses: a binary real keeps every digit, an 8-byte integer its every bit
// for the marker match, and a text field is a value only when all of it is
// one number (as the summary reads it), so the plot and the summary show
// the same values and leave out the same fields.  Found in the table as
// the label describes it, before it is flattened (a column made from an
// array keeps its text).
void read_values(Pstate* p)
{
    delete[] p->x_values;
    delete[] p->y_values;
    p->x_values = p->y_values = nullptr;
    const long first = p->start_row_num - 1;
    const long count = p->end_row_num - p->start_row_num + 1;
    if (first < 0 || count < 1)
        return;
    with_plotted_table(p, [p, first, count](const cv_file_values& fv, TABLE_INFO* t) {
        // Rows past the table's own are refused by the read that follows.
        if (!t || count > t->row_count - first)
            return;
        for (const bool x : {true, false}) {
            cv_column_reader reader(fv, t, column_info_named(t, x ? p->x_axis : p->y_axis));
            if (!reader.open())
                continue;
            auto* values = new cv_value[size_t(count)];
            for (long i = 0; i < count; ++i)
                values[i] = reader.at(first + i);
            (x ? p->x_values : p->y_values) = values;
        }
    });
}

// The range texts of a numeric axis.
constexpr variant kTyped{nullptr, false, false, NoDataMarks::OTHER};

int convert(Pstate* p, KY_OBJECT axis, double* array, char* min, char* max, int no_of_bytes, const variant& v)
{
    if (!p || !array || !min || !max)
        return 1;
    const bool x = min == p->x_min;
    const cv_value* typed = x ? p->x_values : p->y_values;
    const long count = p->end_row_num - p->start_row_num + 1;
    long offset = 0, width = 0, stride = 0;
    if (count < 1)
        return 1;
    if (!typed && (!column_layout(axis, &offset, &width, &stride) || axis->size < offset + width ||
                   (axis->size - offset - width) / stride + 1 < count))
        return 1;
    if (no_of_bytes > 0)
        width = std::min<long>(width, no_of_bytes);
    const char* data = typed ? nullptr : static_cast<const char*>(axis->data_ptr);
    const cv_no_data* marks = x ? p->x_no_data : p->y_no_data;
    long left_out[3] = {};
    double lo = 0, hi = 0;
    bool any = false;
    for (long i = 0; i < count; ++i) {
        cv_value value;
        if (typed) {
            value = typed[i];
        } else if (v.kind != NoDataMarks::OTHER) {
            // A number's field the column reader does not reach (an array's
            // element made a column): read whole by the same rule.
            const auto* field = reinterpret_cast<const unsigned char*>(data + i * stride + offset);
            bool suspicious = false;
            value = cv_detail::value_of_text(v.kind, NoDataMarks{}, cv_detail::item_text(field, width, true),
                                             &suspicious);
            if (value.what == cv_value::NUMBER) {
                value.mark = marks ? marks->of(value.number) : cv_no_data::VALUE;
                value.what = value.mark ? cv_value::MARKED : cv_value::NUMBER;
            }
        } else {
            const std::string text = value_text(data + i * stride + offset, size_t(width), i == 0 ? nullptr : v.run);
            // A field of blanks holds no value (not 0).
            if (!text.empty()) {
                value.number = plot_leading_number(text.c_str());
                value.mark = marks ? marks->of(value.number) : cv_no_data::VALUE;
                value.what = value.mark ? cv_value::MARKED : cv_value::NUMBER;
            }
        }
        // A value that stands for no data, or none at all, is no point of
        // the plot.
        if (value.what != cv_value::NUMBER) {
            if (value.what == cv_value::MARKED && value.mark >= 1 && value.mark <= 2)
                ++left_out[value.mark];
            array[i] = std::nan("");
            continue;
        }
        const double number = value.number;
        array[i] = number;
        lo = !any ? number : std::min(lo, number);
        hi = !any ? number : std::max(hi, number);
        any = true;
    }
    (x ? p->x_missing : p->y_missing) = left_out[cv_no_data::MISSING];
    (x ? p->x_invalid : p->y_invalid) = left_out[cv_no_data::INVALID];
    if (!any) {
        const long marked = left_out[cv_no_data::MISSING] + left_out[cv_no_data::INVALID];
        if (marked == count && marks)
            cv_post_note(
                cv_printf("The %s axis has no value to plot: each of its %ld values is a no-data constant (%s).",
                          x ? "X" : "Y", count,
                          marks->counts_text(left_out[cv_no_data::MISSING], left_out[cv_no_data::INVALID]).c_str())
                    .c_str());
        else
            cv_post_note(cv_printf("The %s axis has no value to plot: none of its %ld fields holds a number%s%s.",
                                   x ? "X" : "Y", count, marked && marks ? "; " : "",
                                   marked && marks ? marks->counts_text(left_out[cv_no_data::MISSING],
                                                                        left_out[cv_no_data::INVALID])
                                                         .c_str()
                                                   : "")
                             .c_str());
        return 2;
    }
    if (v.single) {
        lo = double(float(lo));
        hi = double(float(hi));
    }
    print_number(min, lo, v.exponent_format);
    print_number(max, hi, v.exponent_format);
    if (double* r = real_of(p, min))
        *r = lo;
    if (double* r = real_of(p, max))
        *r = hi;
    for (long i = 0; i < count; ++i)
        array[i] -= lo;
    return 0;
}

}  // namespace

Pstate* plot_state_new(void) { return static_cast<Pstate*>(std::calloc(1, sizeof(Pstate))); }

void plot_state_free(Pstate* pstate)
{
    if (!pstate)
        return;
    OdlFreeTree(pstate->lp);
    delete pstate->x_no_data;
    delete pstate->y_no_data;
    delete[] pstate->x_values;
    delete[] pstate->y_values;
    std::free(pstate->x_data);
    std::free(pstate->y_data);
    std::free(pstate);
}

void plot_copy_text(char* dest, size_t size, const char* text)
{
    if (!dest || size == 0)
        return;
    const size_t n = text ? strnlen(text, size - 1) : 0;
    if (n)
        std::memcpy(dest, text, n);
    dest[n] = '\0';
}

void plot_axis_name(char* dest, size_t size, const char* listed)
{
    std::string s = listed ? listed : "";
    const auto lead = [&s](char q) { s.erase(0, s.find_first_not_of(q) == std::string::npos ? s.size() : s.find_first_not_of(q)); };
    const auto trail = [&s](char q) {
        while (!s.empty() && s.back() == q)
            s.pop_back();
    };
    lead('\'');
    lead('"');
    trail('\'');
    trail('"');
    plot_copy_text(dest, size, s.c_str());
}

long plot_leading_integer(const char* text)
{
    if (!text)
        return 0;
    while (is_blank(*text))
        ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        const int d = *text - '0';
        if (!negative)
            value = value > (LONG_MAX - d) / 10 ? LONG_MAX : value * 10 + d;
        else
            value = value < (LONG_MIN + d) / 10 ? LONG_MIN : value * 10 - d;
    }
    return value;
}

double plot_leading_number(const char* text)
{
    if (!text)
        return 0;
    while (is_blank(*text))
        ++text;
    const char* p = text;
    if (*p == '-' || *p == '+')
        ++p;
    const char* mantissa = p;
    long int_digits = 0, digits = 0;
    while (*p >= '0' && *p <= '9')
        ++p, ++int_digits;
    digits = int_digits;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9')
            ++p, ++digits;
    }
    if (digits == 0)
        return 0;
    long exponent = 0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '-' || *q == '+')
            ++q;
        if (*q >= '0' && *q <= '9') {
            exponent = plot_leading_integer(p + 1);
            while (*q >= '0' && *q <= '9')
                ++q;
            p = q;
        }
    }
    const bool negative = *text == '-';
    double value = 0;
    const auto r = std::from_chars(mantissa, p, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: the largest one, or zero.
        const bool huge = exponent > 0 || (exponent == 0 && int_digits > 0);
        value = huge ? DBL_MAX : 0.0;
    } else if (r.ec != std::errc()) {
        value = 0;
    }
    return negative ? -value : value;
}

std::string plot_check_selections(Pstate* pstate, const char* first_row_text, const char* last_row_text)
{
    if (pstate->x_col_no == pstate->y_col_no)
        return "The column selected for the X Axis must not be the same one selected for the Y Axis";
    // The fields are read as at most 100 characters each.
    const std::string first_text = std::string(first_row_text ? first_row_text : "").substr(0, 100);
    const std::string last_text = std::string(last_row_text ? last_row_text : "").substr(0, 100);
    const long first = plot_leading_integer(first_text.c_str());
    const long last = plot_leading_integer(last_text.c_str());
    if (first <= 0)
        return "The beginning row must be at least one";
    if (last < first)
        return "The beginning row number may not be less than the starting row number";
    pstate->start_row_num = first;
    pstate->end_row_num = last;
    return "";
}

std::string plot_size_warning(const Pstate* p)
{
    if (!p || !p->lp || !p->op)
        return "";
    std::string text;
    with_plotted_table(p, [&text](const cv_file_values& fv, TABLE_INFO* t) {
        for (const std::string& w : cv_table_size_warnings(fv, t))
            text += (text.empty() ? "" : "\n\n") + w;
    });
    return text;
}

namespace {

// Rows of the chosen table the data file holds whole, as the table windows
// and the library's read place them; LONG_MAX where rows lie at equal steps
// (the read says what the file lacks).
long rows_held(const Pstate* p)
{
    long held = LONG_MAX;
    with_plotted_table(p, [&held](const cv_file_values&, TABLE_INFO* t) {
        // (A data file not found is left to the read to report.)
        const cv_row_places* places = t && t->has_data_file ? cv_table_row_places(t) : nullptr;
        if (places && cv_file_bytes(t->fname) >= 0)
            held = places->problem.empty() ? places->count() : 0;
    });
    return held;
}

// The row range cut to the rows the data file holds, with a word when rows
// are left out; false after a note when none of them is there.
bool range_in_file(Pstate* p)
{
    const long held = rows_held(p);
    if (p->end_row_num <= held)
        return true;
    if (p->start_row_num > held) {
        cv_post_note(cv_printf("The data file holds %ld whole rows of the table: rows %ld to %ld cannot be plotted.",
                               held, p->start_row_num, p->end_row_num)
                         .c_str());
        return false;
    }
    warning(cv_printf("The data file holds %ld whole rows of the table: rows %ld to %ld are left out of the plot.",
                      held, held + 1, p->end_row_num)
                .c_str());
    p->end_row_num = held;
    return true;
}

}  // namespace

int read_the_data(Pstate* pstate, KY_OBJECT* table_X, KY_OBJECT* table_Y)
{
    // A plot reads text values, and leaves the profile as it found it.
    const AsciiProfile ascii;
    *table_X = nullptr;
    *table_Y = nullptr;
    if (!pstate->op) {
        cv_post_note("KyReadObject failed!\n");
        return 0;
    }
    find_no_data(pstate);
    if (!range_in_file(pstate))
        return 0;
    with_plotted_table(pstate, [pstate](const cv_file_values& fv, TABLE_INFO* t) {
        pstate->may_be_shifted = !cv_shift_warning(fv, t).empty();
    });
    read_values(pstate);
    if (!flatten_for_plot(pstate))
        return 0;
    // The names are put in normal form before the read too: the library
    // reads no column it cannot name.
    if (!fix_read_data_types(pstate->op))
        return 0;
    KY_OBJECT table = KyReadObject(pstate->op);
    if (!table) {
        cv_post_note("KyReadObject failed!\n");
        return 0;
    }
    if (!table->odltree || !table_select_fix_data_types(table->odltree, true)) {
        KyDeleteObject(table);
        return 0;
    }
    KY_OBJECT x = axis_rows(pstate, table, true);
    KY_OBJECT y = x ? axis_rows(pstate, table, false) : nullptr;
    KyDeleteObject(table);
    if (!x || !y) {
        KyDeleteObject(x);
        return 0;
    }
    *table_X = x;
    *table_Y = y;
    return 1;
}

int scale_data_A_R(Pstate* p, KY_OBJECT a, double* array, char* min, char* max, int n)
{
    return convert(p, a, array, min, max, n, kAsciiReal);
}
int scale_data_A_I(Pstate* p, KY_OBJECT a, double* array, char* min, char* max, int n)
{
    return convert(p, a, array, min, max, n, kAsciiInteger);
}
static int scale_typed(Pstate* p, KY_OBJECT a, double* array, char* min, char* max, int n)
{
    return convert(p, a, array, min, max, n, kTyped);
}
int scale_data_char_1(Pstate* p, KY_OBJECT a, double* array, char* min, char* max, int n)
{
    return convert(p, a, array, min, max, n, kCharExponent);
}
int scale_data_char_2(Pstate* p, KY_OBJECT a, double* array, char* min, char* max, int n)
{
    return convert(p, a, array, min, max, n, kCharDecimal);
}
int scale_data_char_3(Pstate* p, KY_OBJECT a, double* array, char* min, char* max, int n)
{
    return convert(p, a, array, min, max, n, kCharInteger);
}

// A CHARACTER column takes its form from its first value as a whole: an
// exponent makes it the exponent form, a point the decimal form, digits
// alone the integer form; a first value that is no number is refused.
int scale_data_char(Pstate* p, KY_OBJECT a, double* array, char* min, char* max, int n)
{
    long offset = 0, width = 0, stride = 0;
    if (!column_layout(a, &offset, &width, &stride) || a->size < offset + width)
        return 1;
    if (n > 0)
        width = std::min<long>(width, n);
    const std::string first = value_text(static_cast<const char*>(a->data_ptr) + offset, size_t(width), nullptr);
    const size_t digit = first.find_first_of("0123456789");
    if (first.empty() || !std::strchr("0123456789.-+", first[0]) || digit == std::string::npos)
        return 1;
    if (first.find_first_of("eE") != std::string::npos)
        return scale_data_char_1(p, a, array, min, max, n);
    if (first.find('.') != std::string::npos)
        return scale_data_char_2(p, a, array, min, max, n);
    return scale_data_char_3(p, a, array, min, max, n);
}

int scale_data(Pstate* pstate, KY_OBJECT x_ptr, KY_OBJECT y_ptr, double* x_array, double* y_array)
{
    static const char* const kIncomplete[] = {"IEEE_REAL",           "MSB_INTEGER",         "LSB_INTEGER", "PC_REAL",
                                              "TIME",                "LSB_UNSIGNED_INTEGER", "MSB_UNSIGNED_INTEGER"};
    int failed = 0;
    for (const bool x : {true, false}) {
        const std::string type = x ? pstate->x_data_type : pstate->y_data_type;
        KY_OBJECT axis = x ? x_ptr : y_ptr;
        double* array = x ? x_array : y_array;
        char* min = x ? pstate->x_min : pstate->y_min;
        char* max = x ? pstate->x_max : pstate->y_max;
        const int bytes = x ? pstate->x_bytes : pstate->y_bytes;
        int rc = 1;
        if (x ? pstate->x_values : pstate->y_values) {
            // A column of numbers, read as its items are typed.
            rc = scale_typed(pstate, axis, array, min, max, bytes);
        } else if (type == "CHARACTER") {
            rc = scale_data_char(pstate, axis, array, min, max, bytes);
        } else if (type == "ASCII_INTEGER") {
            rc = scale_data_A_I(pstate, axis, array, min, max, bytes);
        } else if (type == "ASCII_REAL") {
            rc = scale_data_A_R(pstate, axis, array, min, max, bytes);
        } else if (std::find(std::begin(kIncomplete), std::end(kIncomplete), type) != std::end(kIncomplete)) {
            cv_post_note(("Plot conversion code for " + type + " is incomplete").c_str());
        } else if (type == "MSB_BIT_STRING") {
            cv_post_note("Plot conversion code for MSB_BIT_INTEGER is incomplete");
        } else {
            cv_post_note("Plot conversion code for this format is incomplete");
        }
        if (rc == 1) {
            cv_post_note(x ? "X axis data format not valid for plotting" : "Y axis data format not valid for plotting");
            failed = 1;
        }
        failed = failed || rc;
    }
    return failed;
}

std::vector<plot_point> plot_points(const Pstate* p, int left, int top)
{
    std::vector<plot_point> points;
    if (!p || !p->x_data || !p->y_data || p->end_row_num < p->start_row_num)
        return points;
    const long count = p->end_row_num - p->start_row_num + 1;
    const double x_range = p->real_x_max - p->real_x_min;
    const double y_range = p->real_y_max - p->real_y_min;
    // Where a value lies between its axis's minimum (0) and maximum (1); an
    // axis without a range puts every value in its middle.
    const auto place = [](double value, double range) {
        if (!(range > 0))
            return 0.5;
        const double f = value / range;
        return f >= 0 ? std::min(f, 1.0) : 0.0;  // NaN too goes to 0
    };
    points.reserve(size_t(count));
    const int h0 = left + kPlotFrameLeft, v0 = top + kPlotFrameTop + kPlotFrameHeight;
    bool gap = true;
    for (long i = 0; i < count; ++i) {
        if (std::isnan(p->x_data[i]) || std::isnan(p->y_data[i])) {
            gap = true;  // a row left out: the line breaks there
            continue;
        }
        const int h = h0 + int(std::trunc(place(p->x_data[i], x_range) * kPlotFrameWidth));
        const int v = v0 - int(std::trunc(place(p->y_data[i], y_range) * kPlotFrameHeight));
        points.push_back({h, v, gap});
        gap = false;
    }
    return points;
}

std::string plot_shift_text(const Pstate* p)
{
    return p && p->may_be_shifted ? "Values are shown as the label describes them; they may be shifted." : "";
}

std::string plot_left_out_text(const Pstate* p, bool x)
{
    const cv_no_data* marks = p ? (x ? p->x_no_data : p->y_no_data) : nullptr;
    const long missing = marks ? (x ? p->x_missing : p->y_missing) : 0;
    const long invalid = marks ? (x ? p->x_invalid : p->y_invalid) : 0;
    if (missing + invalid == 0)
        return "";
    return cv_printf("%s: %ld of %ld values left out (%s)", x ? "X" : "Y", missing + invalid,
                     p->end_row_num - p->start_row_num + 1, marks->counts_text(missing, invalid).c_str());
}

// table_rows.cpp - column set-up and row text of the table control (see
// table_rows.h).
#include "table_rows.h"

#include "table_records.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "column_place.h"
#include "table_utils.h"

// When non-zero, numeric columns whose name holds TIME are shown as days and a clock time.
// parse_as_seconds clears it for every later row once it meets a negative real.
short timeparse = 0;
// When non-zero, integer columns of tables not from a qube are shown in hex and their display is
// widened.
short hexparse = 0;

namespace {

// A null list drops the message. This is how callers look up a type without reporting it.
void say(std::vector<cv_message>* m, const std::string& text, int kind = CV_ERROR)
{
    if (m)
        m->push_back({kind, text});
}

int type_code(const col_info* c, std::vector<cv_message>* m)
{
    // Matched exactly and case-sensitively. FLOAT shares the ASCII_REAL code, INTEGER reads as
    // MSB_INT, and ASCII_BIT_STRING shows as text. An unknown name gives -1 with a message.
    static const struct {
        const char* name;
        int code;
    } kTypes[] = {{"BOOLEAN", TT_BOOLEAN},
                  {"IEEE_REAL", TT_IEEE_REAL},
                  {"MSB_INTEGER", TT_MSB_INT},
                  {"CHARACTER", TT_TEXT},
                  {"LSB_INTEGER", TT_LSB_INT},
                  {"PC_REAL", TT_PC_REAL},
                  {"ASCII_REAL", TT_ASCII_REAL},
                  {"ASCII_INTEGER", TT_ASCII_INT},
                  {"TIME", TT_TIME},
                  {"FLOAT", TT_ASCII_REAL},
                  {"MSB_UNSIGNED_INTEGER", TT_MSB_UINT},
                  {"LSB_UNSIGNED_INTEGER", TT_LSB_UINT},
                  {"MSB_BIT_STRING", TT_BITS},
                  {"BIT_STRING", TT_BITS},
                  {"ASCII_BIT_STRING", TT_TEXT},
                  {"INTEGER", TT_MSB_INT}};
    const char* name = c && c->data_type ? c->data_type : "";
    for (const auto& t : kTypes)
        if (!std::strcmp(name, t.name))
            return t.code;
    if (!std::strcmp(name, "LSB_BIT_STRING"))
        return TT_BITS;
    say(m, cv_printf("Table Data - Unknown Type: %s", name));
    return -1;
}

// The field's bytes as an integer of its own size, high byte first or low
// byte first; sizes above 8 are not integers the control can show.
bool read_int(const unsigned char* p, long n, bool msb, bool is_signed, std::int64_t* s, std::uint64_t* u)
{
    // The first byte read becomes the highest. Sign extension fills the bits above an n-byte field
    // whose top bit is set: the MSB bytes FF FE give 0xFFFE, and bit 15 makes it -2. An 8-byte
    // value needs no extension because the cast carries the sign.
    if (n < 1 || n > 8)
        return false;
    std::uint64_t v = 0;
    for (long k = 0; k < n; ++k)
        v = (v << 8) | p[msb ? k : n - 1 - k];
    *u = v;
    if (is_signed && n < 8 && (v >> (8 * n - 1)) & 1)
        v |= ~std::uint64_t(0) << (8 * n);
    *s = (std::int64_t)v;
    return true;
}

bool read_real(const unsigned char* p, long n, bool msb, double* out)
{
    unsigned char b[8];
    if (n != 4 && n != 8)
        return false;
    // IEEE_REAL is read high byte first and PC_REAL low byte first. Rebuilding w from b[3] down to
    // b[0] gives the same value whatever the host's byte order.
    for (long k = 0; k < n; ++k)
        b[k] = p[msb ? n - 1 - k : k];  // into low-byte-first order
    if (n == 4) {
        std::uint32_t w = 0;
        for (int k = 3; k >= 0; --k)
            w = (w << 8) | b[k];
        float f;
        std::memcpy(&f, &w, 4);
        *out = f;
    } else {
        std::uint64_t w = 0;
        for (int k = 7; k >= 0; --k)
            w = (w << 8) | b[k];
        std::memcpy(out, &w, 8);
    }
    return true;
}

std::string hex_text(std::int64_t v)
{
    // Values in the 32-bit signed or unsigned range print as 32 bits, so -1 gives 0xFFFFFFFF.
    // Anything wider prints all 64 bits.
    if (v >= INT32_MIN && v <= UINT32_MAX)
        return cv_printf("0x%X", (unsigned)(std::uint32_t)v);
    return cv_printf("0x%llX", (unsigned long long)v);
}

}  // namespace

// Both go through the same table. column_odds_ends picks one by later_page, and the ASCII_INTEGER
// width there differs by page.
int GetDataType1(const col_info* c, std::vector<cv_message>* m) { return type_code(c, m); }
int GetDataType2(const col_info* c, std::vector<cv_message>* m) { return type_code(c, m); }

// A field of -1 or less means the column was not found. PATH_NAME together with FILE_NAME gives 2
// even when FILE_SPECIFICATION_NAME is present. One of those two alone gives 2 only when there is
// no FILE_SPECIFICATION_NAME.
int index_table_type_of(const index_columns& c)
{
    if (c.pn >= 0 && c.fn >= 0)
        return 2;
    if (c.fsn >= 0)
        return 1;
    return c.fn >= 0 || c.pn >= 0 ? 2 : 0;
}
bool tt_is_numeric(int code) { return (code >= 2 && code <= 7) || code == 9 || code == 10; }
bool tt_is_integer(int code) { return code == 3 || code == 4 || code == 6 || code == 9 || code == 10; }

int GetColumnInfo1(const flat_table& table, size_t n, col_info* c, std::vector<cv_message>* m)
{
    const flat_column& column = table.columns[n];
    const flat_source& source = table.source_of(column);
    c->next = nullptr;
    // The refusal names the column and what it lacks, or the user is left
    // to search the label for it.
    const auto refuse = [&](const char* keyword, const char* as) {
        std::string name = source.name;
        name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
        const std::string which = name.empty() ? cv_printf("Column %zu", n + 1) : "The column " + name;
        say(m, cv_printf("Table - getcolumninfo - get %s failed\n%s gives no %s%s.", keyword, which.c_str(),
                         keyword, as));
        return 0;
    };
    if (!source.has_data_type)
        return refuse("DATA_TYPE", "");
    // data_type points into the table's own string, so the table must outlive c.
    c->data_type = const_cast<char*>(source.data_type.c_str());
    // Checked in the order DATA_TYPE, START_BYTE, BYTES. The first one missing is the one
    // reported, and c is left partly filled.
    if (!column.has_start)
        return refuse("START_BYTE", " as a whole number");
    c->sb = column.start;
    if (!column.has_bytes)
        return refuse("BYTES", " as a whole number");
    c->nb = column.bytes;
    return 1;
}

void free_col_list(col_info* first)
{
    // The first element belongs to the caller and is not freed. Only the elements after it are
    // freed, and its next is cut.
    col_info* c = first ? first->next : nullptr;
    while (c) {
        col_info* next = c->next;
        std::free(c);
        c = next;
    }
    if (first)
        first->next = nullptr;
}

int column_odds_ends(const flat_table& columns, size_t from, int diff, bool from_qube, bool side_data_flag,
                     size_t headings_length, col_info* first, column_setup* out, bool later_page)
{
    const char* const who = later_page ? "Page Table Create" : "Table Create";
    std::vector<cv_message>* m = &out->messages;
    // Fills the caller's first element, allocates one more element for each later column, and
    // stops at the first column that fails, returning 0. The elements already linked stay for
    // free_col_list.
    col_info* c = first;
    bool headings_full = false;
    std::string unformatted;  // "NAME (TYPE)" of binary columns shown as characters
    for (int i = 0; i < diff; ++i) {
        const size_t n = from + size_t(i);
        if (n >= columns.columns.size()) {
            say(m, cv_printf("%s - COLUMN object not found (column %d)", who, i + 1));
            return 0;
        }
        const flat_source& source = columns.source_of(columns.columns[n]);
        if (i > 0) {
            c->next = static_cast<col_info*>(cv_zalloc(sizeof(col_info), later_page
                                                                             ? "Page Table Create - column list next element"
                                                                             : "Table Create - column list next element"));
            c = c->next;
        }
        if (!source.has_name) {
            say(m, cv_printf("%s - get column name failed\nColumn %zu gives no NAME.", who, n + 1));
            return 0;
        }
        // The name is cut to 49 characters with quotes turned to blanks. bare is the trimmed form
        // used to recognise the index columns.
        std::string name(source.name, 0, 49);
        std::replace(name.begin(), name.end(), '"', ' ');
        const size_t b = name.find_first_not_of(' ');
        const std::string bare = b == std::string::npos ? "" : name.substr(b, name.find_last_not_of(' ') - b + 1);
        // Index positions are counted from the page's first column (i), not from the table's first
        // column (n).
        if (bare == "PATH_NAME")
            out->index.pn = i;
        else if (bare == "FILE_NAME")
            out->index.fn = i;
        else if (bare == "FILE_SPECIFICATION_NAME")
            out->index.fsn = i;
        // Recomputed after every column, so the final type reflects all the index columns found.
        out->index.type = index_table_type_of(out->index);
        if (!GetColumnInfo1(columns, n, c, m))
            return 0;
        if (c->nb < 0 || c->nb > kTableColumnBytesMax) {
            say(m, cv_printf("%s - column %d: BYTES (%ld) cannot be shown", who, i + 1, c->nb));
            return 0;
        }
        // Later pages take ASCII_INTEGER one character narrower.
        int code = later_page ? GetDataType2(c, nullptr) : GetDataType1(c, nullptr);
        // Unknown types are looked up with a null list so they raise no error. A column is shown
        // as characters when its type cannot be formatted.
        if (code < 0) {
            // A type the row text cannot format (DATE, VAX, IBM, UNSIGNED_INTEGER
            // of a binary table...) shows its characters, so an index table
            // always opens; binary ones are named once below.
            c->as_text = 1;
            code = TT_TEXT;
            const std::string type = c->data_type ? c->data_type : "";
            // DATE and ASCII types read sensibly as characters, so only the other types are named
            // in the single warning.
            if (type != "DATE" && type.rfind("ASCII", 0) != 0)
                unformatted += (unformatted.empty() ? "" : ", ") + bare + " (" + type + ")";
        }
        long w = 0;
        switch (code) {
        // A 4-byte MSB_INTEGER gets 4*3+2 = 14 characters. A 2-byte BIT_STRING gets 16 bits plus 2
        // = 18.
        case TT_TEXT: case TT_TIME: case TT_ASCII_REAL: w = c->nb + 1; break;
        case TT_IEEE_REAL: case TT_PC_REAL: w = 16; break;
        case TT_MSB_INT: case TT_LSB_INT: case TT_MSB_UINT: case TT_LSB_UINT: w = c->nb * 3 + 2; break;
        case TT_ASCII_INT: w = c->nb + (later_page ? 1 : 2); break;
        case TT_BITS: case TT_BOOLEAN: w = c->nb * 8 + 2; break;
        default: w = c->nb + 1; break;
        }
        w = std::clamp<long>(w, 1, 100000);
        c->width = (int)w;
        out->iw = i;
        // A qube column starts from a fixed 25 before the heading widens it.
        int display = from_qube ? 25 : c->width;
        std::string heading;
        // A name more than 7 characters longer than the display width becomes a heading of
        // display-width characters plus the column number, capped at 55. For display 11, column 3,
        // that is 11 characters plus " 3". The full name goes to nick_data, which is capped at
        // 20000 characters.
        if ((long)name.size() > display + 7) {
            heading = name.substr(0, display) + cv_printf(" %d", i + 1);
            heading.resize(std::min<size_t>(heading.size(), 55));
            display = std::max<int>(display, (int)heading.size() + 2);
            if (side_data_flag && out->nick_data.size() < 20000) {
                out->nick_data += heading + " for " + name + "\r";
                out->nick_data.resize(std::min<size_t>(out->nick_data.size(), 20000));
            }
        } else {
            heading = name;
            display = std::max<int>(display, (int)name.size() + 2);
        }
        c->time_parse = 0;
        if (timeparse && !from_qube && tt_is_numeric(code) && name.find("TIME") != std::string::npos) {
            c->time_parse = 1;
            // Time text is at least 19 characters wide, or as wide as the heading.
            c->width = std::max<int>(19, (int)heading.size());
            display = c->width;
        }
        if (hexparse && !from_qube && tt_is_integer(code))
            display = std::max(display + 2, 10);
        out->widths.push_back(display);
        const std::string piece = heading + "\t";
        if (out->headings.size() >= headings_length) {
            if (!headings_full)
                say(m, "Headings line too long; display may be wrong", CV_WARNING);
            headings_full = true;
        }
        // Each piece is cut to the room left, so headings never pass headings_length. The warning
        // is given only once.
        out->headings += piece.substr(0, headings_length - std::min(headings_length, out->headings.size()));
    }
    if (!unformatted.empty())
        say(m,
            "The table window cannot format the data type of " + unformatted +
                "; the bytes are shown as characters.",
            CV_WARNING);
    return 1;
}

void mark_columns_outside(const flat_table& columns, size_t from, col_info* first, long row_bytes,
                          std::vector<cv_message>* m)
{
    col_info* c = first;
    // c walks the list in step with the table's columns from `from`. A marked column is left blank
    // by table_row_text without a message on every row.
    for (size_t i = from; c && i < columns.columns.size(); ++i, c = c->next) {
        KylColumnPlace place;
        place.start_byte = c->sb;
        place.bytes = place.item_bytes = c->nb;
        std::string name = columns.source_of(columns.columns[i]).name;
        name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
        const std::string why = KylColumnPlaceProblem(name.c_str(), place, row_bytes);
        if (why.empty())
            continue;
        c->outside = 1;
        say(m, "Table Create - the " + why + ": its values are left blank.", CV_WARNING);
    }
}

void parse_as_seconds(std::string& field, bool numeric, short time_parse, bool* is_real, bool* switched_off)
{
    if (!numeric || !time_parse)
        return;
    long long t = 0;
    double f = 0;
    // A real is split into whole seconds t and a fraction f. Non-finite values and magnitudes
    // above 9e15 stay unchanged. A negative fraction turns timeparse off for the rest of the
    // table.
    if (*is_real) {
        const double x = std::strtod(field.c_str(), nullptr);
        if (!std::isfinite(x) || std::fabs(x) > 9e15)
            return;
        t = (long long)x;
        f = x - (double)t;
        if (f < 0) {
            timeparse = 0;
            if (switched_off)
                *switched_off = true;
            return;
        }
    } else {
        t = std::strtoll(field.c_str(), nullptr, 10);
    }
    // Another column of the same row may have turned timeparse off already.
    if (!timeparse)
        return;
    long long ms = 0;
    if (*is_real) {
        // Rounds to the nearest millisecond: f = .5 gives (5000+5)/10 = 500. 90061.5 becomes "1d
        // 01:01:01.500".
        ms = ((long long)(f * 10000) + 5) / 10;
        if (ms >= 1000) {  // .9996 and above round up into the next second
            ms -= 1000;
            t += 1;
        }
    }
    const long long d = t / 86400, h = (t % 86400) / 3600, mi = (t % 3600) / 60, s = t % 60;
    if (*is_real) {
        field = cv_printf("%lldd %02lld:%02lld:%02lld.%03lld", d, h, mi, s, ms);
        *is_real = false;
    } else {
        field = cv_printf("%lldd %02lld:%02lld:%02lld", d, h, mi, s);
    }
}

// A column's bytes in a row whose buffer holds only its first `held`
// bytes (held < 0: all of them), the rest of the row being blanks.  A
// column reaching past the held bytes is read from a copy with the blanks
// put in, no longer than any field shows, so that what a row takes follows
// the bytes the file holds and not the row's declared size.
struct column_view {
    const unsigned char* p;
    long n;
};
column_view column_bytes(const unsigned char* row, long held, const col_info* c, std::vector<unsigned char>* scratch)
{
    const long from = c->sb - 1;
    // A field the buffer holds in full is read in place. With sb 11, nb 10 and held 15, bytes 10
    // to 14 are copied and the other 5 become blanks.
    if (held < 0 || from + c->nb <= held)
        return {row + from, c->nb};
    const long n = std::min<long>(c->nb, long(kRowTextMax) + 1);
    scratch->assign(size_t(n), ' ');
    if (from < held)
        std::copy(row + from, row + std::min(held, from + n), scratch->begin());
    return {scratch->data(), n};
}

std::string table_row_text(const col_info* cols, const unsigned char* row, long row_bytes, long row_number,
                           bool from_qube, std::vector<cv_message>* m, bool* time_switched_off,
                           int (*type_of)(const col_info*, std::vector<cv_message>*), long held)
{
    // The row number is the line's first field. index_field therefore counts its fields after that
    // first tab.
    std::string line = cv_printf("%ld\t", row_number);
    bool width_said = false, long_said = false;
    const bool hex = hexparse && !from_qube;
    std::vector<unsigned char> blanked;
    // Every field, an empty one too, goes through here: the line never
    // passes kRowTextMax characters.
    auto append = [&](const std::string& field) {
        // The warning is said once per row. The line is then cut at kRowTextMax, so later fields
        // may be lost.
        if (line.size() + field.size() > kRowTextMax - 1 && !long_said) {
            say(m, "Data line too long.  May cause errors in data or program operation.", CV_WARNING);
            long_said = true;
        }
        line += field + "\t";
        if (line.size() > kRowTextMax)
            line.resize(kRowTextMax);
    };
    for (const col_info* c = cols; c; c = c->next) {
        std::string field;
        bool is_real = false, is_bits = false;
        const int code = c->as_text ? TT_TEXT : type_of(c, m);
        // START_BYTE is checked before anything is worked out from it: a
        // label may give any long (row-text-start-byte-overflow: -2^63).
        KylColumnPlace place;
        place.start_byte = c->sb;
        place.bytes = place.item_bytes = c->nb;
        if (c->outside) {
            append("");  // said when the page was set up
            continue;
        }
        std::string outside = KylColumnPlaceProblem(nullptr, place, row_bytes);
        // Without a row buffer nothing can be read, so even a column that fits is refused.
        if (!row && outside.empty())
            outside = cv_printf("column at byte %ld of %ld bytes lies outside the %ld-byte row", c->sb, c->nb,
                                row_bytes);
        if (!outside.empty()) {
            say(m, "Table - data_req - " + outside);
            append("");
            continue;
        }
        const column_view bytes = column_bytes(row, held, c, &blanked);
        const unsigned char* p = bytes.p;
        // Text fields stop at the first NUL byte.
        const std::string chars(reinterpret_cast<const char*>(p), std::find(p, p + bytes.n, '\0') - p);
        std::int64_t sv = 0;
        std::uint64_t uv = 0;
        double dv = 0;
        switch (code) {
        case TT_TEXT:
        case TT_TIME:
            field = chars;
            break;
        case TT_IEEE_REAL:
        case TT_PC_REAL:
            if (read_real(p, bytes.n, code == TT_IEEE_REAL, &dv))
                field = cv_printf("%f", dv);
            else
                say(m, cv_printf("Table - data_req - a %ld-byte real cannot be shown", c->nb));
            is_real = true;
            break;
        case TT_MSB_INT:
        case TT_LSB_INT:
        case TT_MSB_UINT:
        case TT_LSB_UINT: {
            const bool is_signed = code == TT_MSB_INT || code == TT_LSB_INT;
            if (!read_int(p, bytes.n, code == TT_MSB_INT || code == TT_MSB_UINT, is_signed, &sv, &uv)) {
                say(m, cv_printf("Table - data_req - a %ld-byte integer cannot be shown", c->nb));
                break;
            }
            if (hex)
                field = hex_text(is_signed ? sv : (std::int64_t)uv);
            else
                field = is_signed ? cv_printf("%lld", (long long)sv) : cv_printf("%llu", (unsigned long long)uv);
            break;
        }
        case TT_ASCII_INT:
            field = chars;
            if (hex)
                field = hex_text(std::strtoll(chars.c_str(), nullptr, 10));
            break;
        case TT_ASCII_REAL:
            field = chars;
            is_real = true;
            break;
        case TT_BITS:
        case 13:
        case TT_BOOLEAN:
            is_bits = true;
            break;
        default:
            say(m, "Table - data_req - Unknown Data Type");
            break;
        }
        if (!from_qube)
            parse_as_seconds(field, tt_is_numeric(code), c->time_parse, &is_real, time_switched_off);
        // Leading blanks are dropped, but at least 4 characters are kept before the dot (2 when
        // there is an exponent), so numbers still line up. "      12.5" at width 10 has s = 6, dot
        // = 8 and move 4, which leaves "  12.5".
        if (is_real && !is_bits) {
            const size_t width = std::min<size_t>(field.size(), (size_t)std::max(0, c->width));
            const std::string head = field.substr(0, width);
            const size_t s = std::min(head.find_first_not_of(' '), width);
            const size_t dot = std::min(head.find('.'), width);
            const bool exponent = head.find_first_of("eE") != std::string::npos;
            const long keep = exponent ? 2 : 4;
            const long move = std::min<long>((long)s, (long)dot - keep);
            if (move > 0)
                field.erase(0, move);
        }
        if (is_bits) {
            field.clear();
            // Bytes go from last to first, each byte from its high bit down: the bytes 01 80 give
            // 1000000000000001.
            for (long k = bytes.n - 1; k >= 0; --k)
                for (int b = 7; b >= 0; --b)
                    field += ((p[k] >> b) & 1) ? '1' : '0';
        }
        // Matches the widened hex display, so hex values are not reported as too wide.
        const size_t width = (hex && tt_is_integer(code)) ? std::max(c->width + 2, 10) : c->width;
        if (field.size() > width && !width_said) {
            say(m, "Column Width Discrepancy\nSome data items may be truncated.  Display may be inaccurate.",
                CV_WARNING);
            width_said = true;
        }
        // The line is one field per tab: a TAB, CR or LF inside a field
        // would move what follows under the next heading.
        std::replace_if(field.begin(), field.end(), [](char ch) { return ch == '\t' || ch == '\r' || ch == '\n'; },
                        ' ');
        append(field);
    }
    return line;
}

std::string table_rows_layout_of(const TABLE_INFO* t, table_rows_layout* out)
{
    *out = table_rows_layout{};
    if (t && t->data_problem)
        return std::string("Open Table - ") + t->data_problem;
    if (!t || !t->has_data_file)
        return "Open Table - the table's data file cannot be found";
    if (t->data_location < 1)
        return "Open Table - the table's first row has no place in its data file";
    if (t->row_bytes <= 0)
        return cv_printf("Open Table - the table's rows have no length: ROW_BYTES (or BYTES or RECORD_BYTES, where "
                         "it gives none) is %ld",
                         t->row_bytes);
    if (t->prefix_bytes < 0 || t->suffix_bytes < 0)
        return cv_printf("Open Table - the table's ROW_PREFIX_BYTES (%ld) or ROW_SUFFIX_BYTES (%ld) is negative",
                         t->prefix_bytes, t->suffix_bytes);
    // DATA_LOCATION counts from 1. Location 101, prefix 4, row 80 and suffix 2 give offset 104 and
    // stride 86. Overflow in either sum is refused.
    long stride = 0, offset = 0;
    if (__builtin_add_overflow(t->prefix_bytes, t->row_bytes, &stride) ||
        __builtin_add_overflow(stride, t->suffix_bytes, &stride) ||
        __builtin_add_overflow(t->data_location - 1, t->prefix_bytes, &offset))
        return cv_printf("Open Table - the table's rows are too large to be read: ROW_BYTES %ld, ROW_PREFIX_BYTES "
                         "%ld, ROW_SUFFIX_BYTES %ld",
                         t->row_bytes, t->prefix_bytes, t->suffix_bytes);
    out->offset = offset;
    out->stride = stride;
    out->row_bytes = t->row_bytes;
    out->prefix = t->prefix_bytes;
    return "";
}

long table_rows_present(const table_rows_layout& l, long file_bytes)
{
    if (l.stride <= 0 || file_bytes <= l.offset)
        return 0;
    // A 442-byte file with that layout leaves 338 bytes: 3 whole strides with 80 over, and 80
    // fills a row, so there are 4 rows.
    const long after = file_bytes - l.offset;
    // The last row needs no suffix after it.
    return after / l.stride + (after % l.stride >= l.row_bytes ? 1 : 0);
}

long table_row_at(const table_rows_layout& l, long row)
{
    long at = 0;
    // A negative row or an overflowing byte gives -1.
    if (row < 0 || __builtin_mul_overflow(row, l.stride, &at) || __builtin_add_overflow(at, l.offset, &at))
        return -1;
    return at;
}

long table_row_place(const table_rows_layout& l, const cv_row_places* places, long row, long* held)
{
    *held = 0;
    // Without places the rows lie at fixed strides and are held whole.
    if (!places) {
        *held = l.row_bytes;
        return table_row_at(l, row);
    }
    if (row < 0 || row >= places->count())
        return -1;
    const long stride_held = places->held(row, l.stride);
    long at = 0;
    if (__builtin_add_overflow(places->start[size_t(row)], l.prefix, &at))
        return -1;
    *held = std::clamp(stride_held - l.prefix, 0L, l.row_bytes);
    return at;
}

std::string table_columns_problem(const flat_table& columns, long file_bytes)
{
    for (const flat_column& c : columns.columns) {
        if (!c.has_bytes)
            continue;  // the column set-up names a missing BYTES
        const flat_source& source = columns.source_of(c);
        const char* name = source.has_name ? source.name.c_str() : "?";
        if (c.bytes < 0 || c.bytes > kTableColumnBytesMax)
            return cv_printf("Open Table - column %s: BYTES (%ld) cannot be shown", name, c.bytes);
        // A negative file_bytes turns off this check against the file's size.
        if (file_bytes >= 0 && c.bytes > file_bytes)
            return cv_printf("Open Table - column %s: BYTES (%ld) exceed the %ld bytes of the data file", name,
                             c.bytes, file_bytes);
    }
    return "";
}

std::string table_placement_problem(const TABLE_INFO* t, const flat_table& columns, table_rows_layout* out)
{
    std::string problem = table_rows_layout_of(t, out);
    if (!problem.empty())
        return problem;
    problem = KylRowPlaceProblem(t->row_bytes, t->prefix_bytes, t->suffix_bytes);
    if (!problem.empty())
        return "Open Table - the " + problem;
    // A column longer than a data file that holds no row at all (an empty
    // index) is never read: such a table opens with no rows.
    const long bytes = cv_file_bytes(t->fname);
    // With no rows present, -1 is passed so column sizes are not checked against the file.
    return table_columns_problem(columns, table_rows_present(*out, bytes) > 0 ? bytes : -1);
}

namespace {

std::string index_field(const std::string& line, int n)
{
    // n counts from 0 after the first tab, and a negative n gives an empty field. Backslashes
    // become slashes, and the field is cut at its first blank after the leading blanks.
    size_t at = line.find('\t');
    for (int k = 0; k < n && at != std::string::npos; ++k)
        at = line.find('\t', at + 1);
    if (n < 0 || at == std::string::npos)
        return {};
    std::string f = line.substr(at + 1, line.find('\t', at + 1) - at - 1);
    std::replace(f.begin(), f.end(), '\\', '/');
    std::replace(f.begin(), f.end(), '"', ' ');
    const size_t b = f.find_first_not_of(' ');
    if (b == std::string::npos)
        return {};
    f = f.substr(b);
    return f.substr(0, f.find(' '));
}

}  // namespace

std::string index_product_path(const std::string& index_file, const std::string& line, int type, int pn, int fn,
                               int fsn, std::vector<cv_message>* m)
{
    std::string rel;
    if (type == 1)
        rel = index_field(line, fsn);
    else if (type == 2) {
        std::string dir = index_field(line, pn);
        if (!dir.empty() && dir.back() != '/')
            dir += '/';
        rel = dir + index_field(line, fn);
    }
    // Leading slashes are dropped so the path stays relative to the directories tried below.
    while (!rel.empty() && rel[0] == '/')
        rel.erase(0, 1);
    if (rel.empty() || rel.back() == '/') {
        say(m, "Index table - this row names no product file");
        return {};
    }
    std::filesystem::path relp(rel);
    // Any ".." part is refused, so the product is looked for only below a directory of the index.
    for (const auto& part : relp)
        if (part == "..") {
            say(m, cv_printf("Index table - \"%s\" lies outside the volume", rel.c_str()));
            return {};
        }
    std::string lower = rel;
    for (char& ch : lower)
        ch = (char)std::tolower((unsigned char)ch);
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::absolute(index_file, ec).parent_path();
    // The name is tried as given and then in lower case, in the index file's directory and then in
    // each parent up to the root. The first regular file found wins.
    for (;;) {
        for (const std::string& r : {rel, lower})
            if (std::filesystem::is_regular_file(dir / r, ec))
                return (dir / r).lexically_normal().generic_string();
        if (!dir.has_parent_path() || dir.parent_path() == dir)
            break;
        dir = dir.parent_path();
    }
    say(m, cv_printf("Index table - product \"%s\" not found on the index's volume", rel.c_str()));
    return {};
}

// column_values.cpp - one page of a column's values, read from the data
// file and formatted by the column's data type, and the column summary.
#include "column_values.h"


#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "ky_keywords.h"
#include "stream_l.h"
#include "value_formatters.h"

long ts_occurrence_count_1 = 0;
long ts_line_count_1 = 0;

namespace {

// Index of a name in a word list, -1 when absent.
long index_in(char** list, long end, const char* name) { return name ? search_string_array_1(list, end, name) : -1; }

bool is_spreadsheet(const TABLE_INFO* t) { return t->cv_class && std::strcmp(t->cv_class, "SPREADSHEET") == 0; }


char* asterisks(long n, const char* oom)
{
    if (n < 0)
        n = 0;
    char* p = static_cast<char*>(cv_zalloc(size_t(n) + 1, oom));
    std::memset(p, '*', size_t(n));
    return p;
}

// Trims blanks off a formatter's text in place; null stays null.
char* trimmed(char* text) { return text ? util_strip_lead_and_trail(text, ' ') : nullptr; }

long file_size(const char* path) { return cv_file_bytes(path); }

// Formats by display format: BINARY, HEX, OCTAL, TEXT.
char* by_display_format(long d, unsigned char* bytes, long size)
{
    switch (d) {
    case 0: return reinterpret_cast<char*>(ft_msb_binary_2(bytes, size));
    case 1: return ft_hex(bytes, size);
    case 2: return ft_octal(bytes, size);
    case 3: return ft_char(bytes, size);
    default: return nullptr;
    }
}

// The open data file of one table and the reading of one row's item.
class ItemReader {
public:
    ItemReader(const cv_file_values& fv, TABLE_INFO* t, COLUMN_INFO* c, COLUMN_INFO* b, const cv_view& v)
        : fv_(fv), t_(t), c_(c), b_(b), v_(v)
    {
    }
    ~ItemReader()
    {
        if (fp_)
            std::fclose(fp_);
        KylCloseStream(stream_);
    }

    // The checks, then the data file opened.  False after the notes of what
    // is missing.
    bool open(std::vector<cv_message>* msgs)
    {
        auto fail = [&](const char* text) {
            msgs->push_back({CV_NOTE, text});
            return false;
        };
        if (!t_)
            return fail("   There is no current table\n");
        if (!t_->has_data_file || !t_->fname)
            return fail("  The name of the data file is invalid or missing\n");
        if (t_->row_bytes == -1)
            return fail("  The table's ROW_BYTES field is invalid or missing\n");
        if (!c_) {
            msgs->push_back({CV_NOTE, "  The column's BYTES field is invalid or missing\n"});
            return fail("   There is no current column\n");
        }
        if (c_->size == -1)
            return false;
        if (c_->start == -1 && !is_spreadsheet(t_))
            return fail("  The column's START_BYTES field is invalid or missing\n");
        if (v_.show_bit_column) {
            if (!b_)
                return fail("  There is no current bit column\n");
            if (b_->size == -1)
                return fail("  The bit column's BITS field is invalid or missing\n");
            if (b_->start == -1)
                return fail("  The bit column's START_BIT field is invalid or missing\n");
        }
        if (t_->data_location < 1 || t_->row_bytes < 0 || t_->prefix_bytes < 0 || t_->suffix_bytes < 0 ||
            c_->size < 0)
            return fail("  The table's location or sizes in the label are invalid\n");
        if (is_spreadsheet(t_)) {
            stream_ = KylOpenStream(t_->fname, KY_STREAM, t_->row_bytes, 0, "r");
            if (!stream_)
                return fail("  Unable to open the data file\n");
            if (KylSeek(stream_, t_->data_location - 1) != 0)
                ended_ = true;
            // Whole records up to the page: text records have no fixed length.
            for (long r = 0; r < v_.row_offset && !ended_; ++r)
                ended_ = !next_record();
            return true;
        }
        fp_ = std::fopen(t_->fname, "rb");
        if (!fp_)
            return fail("  Unable to open the data file\n");
        const long bytes = file_size(t_->fname);
        if (bytes >= 0 && c_->size > bytes) {
            msgs->push_back({CV_NOTE, cv_printf("  The column's BYTES (%ld) exceed the %ld bytes of the data file\n",
                                                  c_->size, bytes)});
            return false;
        }
        return true;
    }

    // Row `row`'s item as text.  False when the data ended before it (no
    // text); *last is set when nothing follows this row.
    bool read(long row, std::string* text, std::vector<cv_message>* msgs, bool* last)
    {
        *last = false;
        if (ended_)
            return false;
        return stream_ ? read_field(row, text, msgs, last) : read_fixed(row, text, msgs, last);
    }

    // The most rows the data file can hold after the table's start: a label
    // that claims a billion rows of no bytes is read once, not a billion
    // times over the same place.
    long rows_in_file() const
    {
        if (stream_)
            return LONG_MAX;  // every record read takes at least one byte
        const long bytes = file_size(t_->fname);
        const __int128 row_len = __int128(t_->row_bytes) + t_->prefix_bytes + t_->suffix_bytes;
        if (bytes < 0)
            return 0;
        if (row_len <= 0)
            return 1;
        return long(__int128(bytes) / row_len + 1);
    }

private:
    bool next_record()
    {
        char* buf = nullptr;
        long n = 0;
        if (KylReadStream(stream_, 0, &buf, -1, &n) != 0 || !buf)
            return false;
        record_.assign(buf, size_t(n));
        return true;
    }

    bool read_fixed(long row, std::string* text, std::vector<cv_message>* msgs, bool* last)
    {
        const long item = v_.item_count;
        const long offset = cv_value_offset(fv_, t_, c_, row, item);
        long got = 0;
        unsigned char* value = nullptr;
        if (offset < 0) {
            value = static_cast<unsigned char*>(cv_zalloc(size_t(c_->size) + 1, "Quorvel cv_read_column ran out of memory"));
            *last = true;
        } else {
            value = cv_read_value(fp_, offset, c_->size, &got);
            *last = std::feof(fp_) || std::ferror(fp_);
        }
        if (*last)
            ended_ = true;
        if (got == 0 && c_->size > 0) {
            // A row past the end of the data: said once, and not shown or
            // counted as a value of zero bytes.
            msgs->push_back({CV_ERROR, cv_printf("0 bytes read. Current byte location in data file is %ld", offset)});
            std::free(value);
            ended_ = true;
            return false;
        }
        *text = format(value, c_->size);
        std::free(value);
        return true;
    }

    bool read_field(long row, std::string* text, std::vector<cv_message>* msgs, bool* last)
    {
        if (!next_record()) {
            ended_ = true;
            return false;
        }
        const long field = cv_spreadsheet_field_number(v_);
        std::string error;
        char* value = cv_spreadsheet_field(t_->table, record_.c_str(), field, &error);
        if (!value) {
            msgs->push_back({CV_ERROR, error});
            ended_ = true;
            return false;
        }
        long size = long(std::strlen(value));
        if (size > c_->size) {
            msgs->push_back({CV_NOTE, cv_printf("WARNING: field %ld, record %ld has a value greater than the max size of %ld",
                                                  field, row + 1, c_->size)});
            size = c_->size;
        }
        *text = format(reinterpret_cast<unsigned char*>(value), size);
        std::free(value);
        return true;
    }

    std::string format(unsigned char* value, long size)
    {
        char* t = v_.show_bit_column ? cv_format_bit_value(b_, v_.bit_item_count, value, size,
                                                           c_->data_type, t_)
                                     : cv_format_column_value_1(c_, value, size, t_);
        std::string s = t ? t : "";
        std::free(t);
        return s;
    }

    const cv_file_values& fv_;
    TABLE_INFO* t_;
    COLUMN_INFO* c_;
    COLUMN_INFO* b_;
    cv_view v_;
    FILE* fp_ = nullptr;
    KyStreamStruct* stream_ = nullptr;
    std::string record_;
    bool ended_ = false;
};

}  // namespace

void cv_value_lines(long row, const std::string& text, std::vector<std::string>* lines)
{
    const std::string first = text.substr(0, kCvLinePiece);
    lines->push_back(cv_printf("%5ld)\t", row + 1) + first);
    for (size_t at = kCvLinePiece; at < text.size(); at += kCvLinePiece)
        lines->push_back("        " + text.substr(at, kCvLinePiece));
}

long cv_value_offset(const cv_file_values& fv, const TABLE_INFO* t, const COLUMN_INFO* c, long row, long item)
{
    __int128 row_len = __int128(t->row_bytes) + t->prefix_bytes + t->suffix_bytes;
    __int128 off = __int128(row) * row_len + t->prefix_bytes + (__int128(t->data_location) - 1) +
                   (__int128(c->start) - 1) + __int128(c->item_offset) * (item - 1);
    const bool unspanned = fv.cv_blocking_type && std::strcmp(fv.cv_blocking_type, "UNSPANNED") == 0;
    const __int128 a = __int128(fv.cv_block_records) * fv.cv_record_bytes;
    if (unspanned && a > 0 && off >= 0)
        off += (off / a) * (__int128(fv.cv_block_bytes) - a);
    if (off < 0 || off > __int128(LONG_MAX))
        return -1;
    return long(off);
}

unsigned char* cv_read_value(FILE* data_file, long offset, long size, long* bytes_read)
{
    if (size < 0)
        size = 0;
    auto* buf = static_cast<unsigned char*>(cv_zalloc(size_t(size) + 1, "Quorvel cv_read_column ran out of memory"));
    *bytes_read = 0;
    if (data_file && std::fseek(data_file, offset, SEEK_SET) == 0 && size > 0)
        *bytes_read = long(std::fread(buf, 1, size_t(size), data_file));
    buf[*bytes_read] = '\0';
    return buf;
}

long cv_spreadsheet_field_number(const cv_view& view)
{
    const long item = view.show_items && view.item_count > 1 ? view.item_count : 1;
    return view.column_offset + item;
}

char* cv_spreadsheet_field(OBJDESC* table_node, const char* record, long field, std::string* error)
{
    char* raw = nullptr;
    if (KyKwdValuetoStr("FIELD_DELIMITER", table_node, &raw) != 0 || !raw) {
        *error = "Cannot find FIELD_DELIMITER keyword in the label";
        return nullptr;
    }
    std::string d = raw;
    while (!d.empty() && d.front() == '"')
        d.erase(0, 1);
    while (!d.empty() && d.back() == '"')
        d.pop_back();
    char delim = 0;
    if (d == "COMMA")
        delim = ',';
    else if (d == "SEMICOLON")
        delim = ';';
    else if (d == "VERTICAL_BAR")
        delim = '|';
    else if (d == "TAB")
        delim = '\t';
    else {
        *error = "Unknown FIELD_DELIMITER value in the label";
        return nullptr;
    }
    // Fields one after another; quotes (either kind) hide delimiters for as
    // long as they are open; a line end ends the record.
    std::string current;
    long number = 1;
    bool quoted = false;
    std::string wanted;
    bool found = false;
    for (const char* p = record ? record : "";; ++p) {
        const char ch = *p;
        const bool end = ch == '\0' || ch == '\n' || ch == '\r';
        if (end || (!quoted && ch == delim)) {
            if (number == field) {
                wanted = current;
                found = true;
            }
            if (end || found)
                break;
            ++number;
            current.clear();
            continue;
        }
        if (ch == '"' || ch == '\'')
            quoted = !quoted;
        current += ch;
    }
    if (!found)
        wanted.clear();
    size_t b = 0, e = wanted.size();
    while (b < e && wanted[b] == '"')
        ++b;
    while (e > b && wanted[e - 1] == '"')
        --e;
    return cv_strdup(wanted.substr(b, e - b).c_str());
}

unsigned char* ft_msb_binary_2(unsigned char* text, long size)
{
    std::string s;
    for (long i = 0; text && i < size; ++i) {
        if (i > 0)
            s += ' ';
        for (int b = 7; b >= 0; --b)
            s += (text[i] >> b) & 1 ? '1' : '0';
    }
    return reinterpret_cast<unsigned char*>(cv_strdup(s.c_str()));
}

char* cv_format_column_value_1(COLUMN_INFO* c, unsigned char* buffer, long size, TABLE_INFO* t)
{
    cv_setup();
    const long f = index_in(cv_format_list_1, cv_format_end_1, t ? t->interchange_format : nullptr);
    const long d = index_in(cv_display_list_1, cv_display_end_1, c->display_format);
    const long ty = index_in(cv_type_list_1, cv_type_end_1, c->data_type);
    char* text = nullptr;
    if (f != 0 && d == 3) {
        auto u = [](unsigned char* p) { return reinterpret_cast<char*>(p); };
        switch (ty) {
        case 0: case 1: case 2: case 4: case 6: case 38: text = ft_char(buffer, size); break;
        case 3: case 23: case 28: case 37: case 39: text = ft_msb_integer(buffer, size, 0); break;
        case 14: case 21: case 27: case 35: text = ft_msb_integer(buffer, size, 1); break;
        case 18: case 30: case 42: text = ft_lsb_integer(buffer, size, 1); break;
        case 19: case 32: case 44: text = ft_lsb_integer(buffer, size, 0); break;
        case 7: case 13: case 22: case 26: case 33: case 36: text = u(ft_msb_ieee_real(buffer, size)); break;
        case 17: case 31: text = u(ft_lsb_ieee_real(buffer, size)); break;
        case 5: case 12: case 20: case 25: case 34: text = u(ft_msb_ieee_complex(buffer, size)); break;
        case 16: case 29: text = u(ft_lsb_ieee_complex(buffer, size)); break;
        case 41: case 43: text = u(ft_vax_real(buffer, size, 0)); break;
        case 46: text = u(ft_vax_real(buffer, size, 1)); break;
        case 40: text = u(ft_vax_complex(buffer, size, 0)); break;
        case 45: text = u(ft_vax_complex(buffer, size, 1)); break;
        case 24: text = u(ft_msb_binary_2(buffer, size)); break;
        case 15: text = u(ft_lsb_binary(buffer, size)); break;
        default: break;  // IBM types and unlisted names
        }
    } else {
        text = by_display_format(d, buffer, size);
    }
    if (!text)
        return asterisks(size, "Quorvel cv_format_column_value_1 ran out of memory");
    return trimmed(text);
}

bool cv_justify_bits(const COLUMN_INFO* bit, long bit_item, const unsigned char* buffer, long size,
                     LOGICAL signed_value, unsigned char out[8])
{
    std::memset(out, 0, 8);
    const long n = bit->size;
    if (!buffer || n < 1 || n > 64 || bit->start < 1 || bit_item < 1)
        return false;
    __int128 s = __int128(bit->start) + __int128(n) * (bit_item - 1);
    const __int128 last = s + n - 1;  // bits counted from 1
    if (last > __int128(size) * 8)
        return false;
    unsigned long long v = 0;
    for (long i = 0; i < n; ++i) {
        const long p = long(s) + i - 1;
        const bool set = buffer[p / 8] & (0x80u >> (p % 8));
        v = (v << 1) | (set ? 1u : 0u);
    }
    if (signed_value && n < 64 && (v >> (n - 1)) & 1u)
        v |= ~0ull << n;
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<unsigned char>(v & 0xFF);
        v >>= 8;
    }
    return true;
}

char* cv_format_bit_value(COLUMN_INFO* bit, long bit_item, unsigned char* buffer, long size,
                          const char* column_data_type, TABLE_INFO* t)
{
    cv_setup();
    const long f = index_in(cv_format_list_1, cv_format_end_1, t ? t->interchange_format : nullptr);
    const long d = index_in(cv_display_list_1, cv_display_end_1, bit->display_format);
    const long b = index_in(cv_bit_type_list_1, cv_bit_type_end_1, bit->data_type);
    // An LSB bit string is stored least significant byte first: turn the
    // whole value round, whatever its size, before the bits are counted.
    std::string ordered(reinterpret_cast<char*>(buffer), buffer ? size_t(size) : 0);
    if (column_data_type && std::strcmp(column_data_type, "LSB BIT STRING") == 0)
        ordered.assign(ordered.rbegin(), ordered.rend());
    unsigned char field[8];
    char* text = nullptr;
    if (cv_justify_bits(bit, bit_item, reinterpret_cast<const unsigned char*>(ordered.data()), size, b == 1 || b == 2,
                        field)) {
        if (f != 0 && d == 3) {
            if (b >= 0)
                text = ft_msb_integer(field, 8, b == 1 || b == 2);
        } else {
            text = by_display_format(d, field, 8);
        }
    }
    if (!text)
        return asterisks(8, "Quorvel cv_format_bit_column_value_1 ran out of memory");
    return trimmed(text);
}

void cv_read_page(const cv_file_values& fv, TABLE_INFO* table, COLUMN_INFO* column, COLUMN_INFO* bit_column,
                  const cv_view& view, cv_page* page)
{
    *page = cv_page{};
    ItemReader reader(fv, table, column, bit_column, view);
    if (!reader.open(&page->messages)) {
        page->messages.push_back({CV_NOTE, view.show_bit_column ? "\n  The bit column cannot be displayed."
                                                                : "\n  The column cannot be displayed."});
        page->clear_text = !view.show_bit_column;
        return;
    }
    page->shown = true;
    for (long r = view.row_offset, shown = 0; shown < view.display_rows && r < table->row_count; ++r, ++shown) {
        std::string text;
        bool last = false;
        if (!reader.read(r, &text, &page->messages, &last))
            break;
        cv_value_lines(r, text, &page->lines);
        if (last)
            break;
    }
}

std::vector<std::string> cv_table_size_warnings(const cv_file_values& fv, TABLE_INFO* t)
{
    std::vector<std::string> out;
    if (!t || !t->has_data_file || !t->fname)
        return out;
    const long bytes = file_size(t->fname);
    if (bytes < 0)
        return out;
    const bool fixed = fv.cv_record_type && std::strcmp(fv.cv_record_type, "FIXED LENGTH") == 0;
    if (fixed && fv.cv_record_bytes > 0 && fv.cv_file_records > 0) {
        // The object access library's size check of fixed-length files,
        // done here without opening a stream: a label's RECORD_BYTES alone
        // would size the stream's buffer.
        const __int128 claim = __int128(fv.cv_record_bytes) * fv.cv_file_records;
        if (claim != bytes)
            out.push_back(cv_printf("The data file holds %ld bytes, but the label's FILE_RECORDS x RECORD_BYTES "
                                    "(%ld x %ld) is %lld bytes.",
                                    bytes, fv.cv_file_records, fv.cv_record_bytes,
                                    claim > __int128(LLONG_MAX) ? LLONG_MAX : (long long)claim));
    }
    const bool ascii = t->interchange_format && std::strcmp(t->interchange_format, "ASCII") == 0;
    const __int128 row_len = __int128(t->row_bytes) + t->prefix_bytes + t->suffix_bytes;
    if (ascii && t->row_bytes > 0 && t->prefix_bytes >= 0 && t->suffix_bytes >= 0 && t->data_location >= 1 &&
        row_len < (1 << 20)) {
        FILE* f = std::fopen(t->fname, "rb");
        if (f) {
            std::string buf(size_t(row_len) + 2, '\0');
            size_t n = 0;
            if (std::fseek(f, t->data_location - 1, SEEK_SET) == 0)
                n = std::fread(buf.data(), 1, buf.size(), f);
            std::fclose(f);
            buf.resize(n);
            const size_t end = buf.find_first_of("\r\n");
            if (end != std::string::npos) {
                size_t len = end + 1;
                if (buf[end] == '\r' && end + 1 < buf.size() && buf[end + 1] == '\n')
                    len = end + 2;
                if (__int128(len) != row_len)
                    out.push_back(cv_printf("The first row of the data file ends after %zu bytes (at its CR or LF), "
                                              "but the label's row is %lld bytes (ROW_BYTES %ld).",
                                              len, (long long)row_len, t->row_bytes));
            }
        }
    }
    if (!out.empty())
        out.push_back("Values are shown as the label describes them; they may be shifted.");
    return out;
}

// ---------------------------------------------------------------------------
// Column summary

OCCURRENCE_ENTRY* ts_insert_occurrence_1(OCCURRENCE_ENTRY* root, const char* string)
{
    OCCURRENCE_ENTRY** at = &root;
    while (*at) {
        const int cmp = std::strcmp((*at)->string, string);
        if (cmp == 0) {
            ++(*at)->count;
            return root;
        }
        at = cmp > 0 ? &(*at)->left_child : &(*at)->right_child;
    }
    auto* node = static_cast<OCCURRENCE_ENTRY*>(std::calloc(1, sizeof(OCCURRENCE_ENTRY)));
    if (!node)
        cv_check_malloc_failed();
    node->string = cv_strdup(string);
    node->count = 1;
    *at = node;
    ++ts_occurrence_count_1;
    return root;
}

void ts_occurrence_lines(OCCURRENCE_ENTRY* root, std::vector<std::string>* lines)
{
    // In order without recursion: a degenerate tree of sorted values is deep.
    std::vector<OCCURRENCE_ENTRY*> stack;
    OCCURRENCE_ENTRY* n = root;
    while (n || !stack.empty()) {
        while (n) {
            stack.push_back(n);
            n = n->left_child;
        }
        n = stack.back();
        stack.pop_back();
        if (ts_line_count_1 == -1)
            return;
        lines->push_back(n->count == 1 ? std::string("     ") + n->string + " -- 1 occurrence"
                                       : std::string("     ") + n->string + " -- " + std::to_string(n->count) +
                                             " occurrences");
        ++ts_line_count_1;
        n = n->right_child;
    }
}

OCCURRENCE_ENTRY* ts_cleanup_occurrence_1(OCCURRENCE_ENTRY* root)
{
    std::vector<OCCURRENCE_ENTRY*> stack;
    if (root)
        stack.push_back(root);
    while (!stack.empty()) {
        OCCURRENCE_ENTRY* n = stack.back();
        stack.pop_back();
        if (n->left_child)
            stack.push_back(n->left_child);
        if (n->right_child)
            stack.push_back(n->right_child);
        std::free(n->string);
        std::free(n);
    }
    return nullptr;
}

int cv_summary_kind_of(COLUMN_INFO* item, bool bit_mode, const char* interchange_format)
{
    if (!item || !item->data_type)
        return CV_SUM_NONE;
    const std::string t = item->data_type;
    int kind = CV_SUM_NONE;
    auto any = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (t == n)
                return true;
        return false;
    };
    if (bit_mode) {
        if (t == "BOOLEAN")
            kind = CV_SUM_CHARACTER;
        else if (any({"INTEGER", "MSB INTEGER"}))
            kind = CV_SUM_SIGNED;
        else if (any({"MSB UNSIGNED INTEGER", "UNSIGNED INTEGER"}))
            kind = CV_SUM_UNSIGNED;
    } else if (any({"ASCII INTEGER", "INTEGER", "LSB INTEGER", "MAC INTEGER", "MSB INTEGER", "PC INTEGER",
                    "SUN INTEGER", "VAX INTEGER"})) {
        kind = CV_SUM_SIGNED;
    } else if (any({"LSB UNSIGNED INTEGER", "MAC UNSIGNED INTEGER", "MSB UNSIGNED INTEGER", "PC UNSIGNED INTEGER",
                    "SUN UNSIGNED INTEGER", "UNSIGNED INTEGER", "VAX UNSIGNED INTEGER"})) {
        kind = CV_SUM_UNSIGNED;
    } else if (any({"ASCII REAL", "FLOAT", "IEEE REAL", "LSB IEEE REAL", "MAC REAL", "MSB IEEE REAL", "PC REAL", "REAL",
                    "SUN REAL", "VAX REAL", "VAXG REAL"})) {
        kind = CV_SUM_REAL;
    } else if (t == "CHARACTER") {
        kind = CV_SUM_CHARACTER;
    } else if (any({"DATE", "TIME"})) {
        kind = CV_SUM_DATE;
    }
    const bool binary = interchange_format && std::strcmp(interchange_format, "BINARY") == 0;
    if (binary && ((kind == CV_SUM_REAL && item->size >= 9) ||
                   ((kind == CV_SUM_SIGNED || kind == CV_SUM_UNSIGNED) && item->size >= 5)))
        kind = CV_SUM_NONE;
    if ((kind == CV_SUM_CHARACTER || kind == CV_SUM_DATE) && item->size > 60)
        kind = CV_SUM_NONE;
    return kind;
}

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

}  // namespace

void cv_summarize(const cv_file_values& fv, TABLE_INFO* table, COLUMN_INFO* column, COLUMN_INFO* bit_column,
                  const cv_view& view, cv_summary* out)
{
    *out = cv_summary{};
    ts_occurrence_count_1 = 0;
    ts_line_count_1 = 0;
    ItemReader reader(fv, table, column, bit_column, view);
    if (!reader.open(&out->messages)) {
        out->messages.push_back(
            {CV_NOTE, view.show_bit_column ? "The bit column cannot be displayed." : "The column cannot be displayed."});
        return;
    }
    COLUMN_INFO* item = view.show_bit_column ? bit_column : column;
    const int kind = cv_summary_kind_of(item, view.show_bit_column, table->interchange_format);
    if (kind == CV_SUM_NONE) {
        out->messages.push_back({CV_NOTE, "     Unable to display a summary for this data type and/or column size.\n"});
        return;
    }
    OCCURRENCE_ENTRY* tree = nullptr;
    bool table_full = false, overflow = false, underflow = false, suspicious = false;
    bool first = true;
    double dmin = 0, dmax = 0, average = 0;
    long lmin = 0, lmax = 0;
    unsigned long umin = 0, umax = 0;
    std::string tmin, tmax;
    long counted = 0;

    auto average_in = [&](double v) {
        ++counted;
        const double before = average;
        average += (v - average) / double(counted);
        if (!std::isfinite(average))
            overflow = true;
        else if (v != before && average == before)
            underflow = true;
    };
    auto count_text = [&](const std::string& text) {
        if (ts_occurrence_count_1 >= 500) {
            table_full = true;
            return;
        }
        tree = ts_insert_occurrence_1(tree, text.c_str());
    };

    // The item shown in the window, row after row; a text that does not
    // scan is left out of minimum, maximum and average.
    const long rows = std::min(table->row_count, reader.rows_in_file());
    for (long r = 0; r < rows; ++r) {
        std::string text;
        bool last = false;
        if (!reader.read(r, &text, &out->messages, &last))
            break;
        ++out->rows_read;
        switch (kind) {
        case CV_SUM_REAL: {
            if (!only_of(text, " +-eE.0123456789"))
                suspicious = true;
            double v = 0;
            if (scan_number(text, &v)) {
                dmin = first ? v : std::min(dmin, v);
                dmax = first ? v : std::max(dmax, v);
                first = false;
                average_in(v);
            }
            break;
        }
        case CV_SUM_SIGNED: {
            if (!only_of(text, " -+0123456789"))
                suspicious = true;
            long v = 0;
            if (scan_number(text, &v)) {
                lmin = first ? v : std::min(lmin, v);
                lmax = first ? v : std::max(lmax, v);
                first = false;
                average_in(double(v));
            }
            break;
        }
        case CV_SUM_UNSIGNED: {
            if (!only_of(text, " 0123456789"))
                suspicious = true;
            unsigned long v = 0;
            if (scan_number(text, &v)) {
                umin = first ? v : std::min(umin, v);
                umax = first ? v : std::max(umax, v);
                first = false;
                average_in(double(v));
            }
            break;
        }
        case CV_SUM_CHARACTER: count_text(text); break;
        case CV_SUM_DATE:
            if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
                tmin = first || text < tmin ? text : tmin;
                tmax = first || text > tmax ? text : tmax;
                first = false;
            } else {
                count_text(text);
            }
            break;
        default: break;
        }
        if (last)
            break;
    }
    out->values_counted = counted;

    if (table_full)
        out->messages.push_back({CV_WARNING, " WARNING: Occurrence table exceeded maximum size. All values will not be "
                                             "counted in the table."});
    if (overflow)
        out->messages.push_back({CV_WARNING, " WARNING: Overflow occurred during computation of average."});
    if (underflow)
        out->messages.push_back({CV_WARNING, " WARNING: Underflow occurred during computation of average."});
    if (suspicious)
        out->messages.push_back({CV_WARNING, "\n     WARNING: Numeric column contains suspicious characters.\n"});
    if (overflow || underflow || suspicious)
        out->messages.push_back({CV_WARNING, "     WARNING: Computed values may be incorrect.\n\n"});

    out->clear_text = true;
    auto& L = out->lines;
    switch (kind) {
    case CV_SUM_REAL:
        L.push_back(cv_printf("     Minimum:             %e", dmin));
        L.push_back(cv_printf("     Maximum:             %e", dmax));
        L.push_back(cv_printf("     Approximate Average: %e", average));
        break;
    case CV_SUM_SIGNED:
        L.push_back(cv_printf("     Minimum:             %ld", lmin));
        L.push_back(cv_printf("     Maximum:             %ld", lmax));
        L.push_back(cv_printf("     Approximate Average: %.6f", average));
        break;
    case CV_SUM_UNSIGNED:
        L.push_back(cv_printf("     Minimum:             %lu", umin));
        L.push_back(cv_printf("     Maximum:             %lu", umax));
        L.push_back(cv_printf("     Approximate Average: %.6f", average));
        break;
    case CV_SUM_DATE:
        L.push_back("     Minimum: " + tmin.substr(0, 255));
        L.push_back("     Maximum: " + tmax.substr(0, 255));
        ts_occurrence_lines(tree, &L);
        break;
    case CV_SUM_CHARACTER:
        if (tree) {
            L.push_back(view.show_bit_column ? "     Bit Column contains: " : "     Column contains: ");
            ts_occurrence_lines(tree, &L);
        }
        break;
    default: break;
    }
    ts_cleanup_occurrence_1(tree);
}

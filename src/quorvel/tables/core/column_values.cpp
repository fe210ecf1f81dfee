// column_values.cpp - one page of a column's values, read from the data
// file and formatted by the column's data type, and the column summary.
#include "column_values.h"


#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "ky_keywords.h"
#include "stream_l.h"
#include "table_records.h"
#include "value_formatters.h"

const char* const cv_past_end_text = "(past end of file)";

long ts_occurrence_count_1 = 0;
long ts_line_count_1 = 0;

namespace {

// The most one read of a data file takes in: a summary reads its rows this
// much at a time, a page no more than its rows span.
constexpr size_t kCvBlockBytes = size_t(1) << 20;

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

// What formats a column's values: by data type in a binary table, by
// display format otherwise.
enum ColumnFormatter {
    FMT_NONE,
    FMT_CHAR,
    FMT_MSB_UNSIGNED,
    FMT_MSB_SIGNED,
    FMT_LSB_SIGNED,
    FMT_LSB_UNSIGNED,
    FMT_MSB_IEEE,
    FMT_LSB_IEEE,
    FMT_MSB_IEEE_COMPLEX,
    FMT_LSB_IEEE_COMPLEX,
    FMT_VAX_REAL,
    FMT_VAXG_REAL,
    FMT_VAX_COMPLEX,
    FMT_VAXG_COMPLEX,
    FMT_MSB_BINARY,
    FMT_LSB_BINARY,
    FMT_BY_DISPLAY,  // the display format decides (d)
};

ColumnFormatter column_formatter_of(const COLUMN_INFO* c, const TABLE_INFO* t, long* d_out)
{
    cv_setup();
    const long f = index_in(cv_format_list_1, cv_format_end_1, t ? t->interchange_format : nullptr);
    const long d = index_in(cv_display_list_1, cv_display_end_1, c->display_format);
    *d_out = d;
    if (!(f != 0 && d == 3))
        return FMT_BY_DISPLAY;
    switch (index_in(cv_type_list_1, cv_type_end_1, c->data_type)) {
    case 0: case 1: case 2: case 4: case 6: case 38: return FMT_CHAR;
    case 3: case 23: case 28: case 37: case 39: return FMT_MSB_UNSIGNED;
    case 14: case 21: case 27: case 35: return FMT_MSB_SIGNED;
    case 18: case 30: case 42: return FMT_LSB_SIGNED;
    case 19: case 32: case 44: return FMT_LSB_UNSIGNED;
    case 7: case 13: case 22: case 26: case 33: case 36: return FMT_MSB_IEEE;
    case 17: case 31: return FMT_LSB_IEEE;
    case 5: case 12: case 20: case 25: case 34: return FMT_MSB_IEEE_COMPLEX;
    case 16: case 29: return FMT_LSB_IEEE_COMPLEX;
    case 41: case 43: return FMT_VAX_REAL;
    case 46: return FMT_VAXG_REAL;
    case 40: return FMT_VAX_COMPLEX;
    case 45: return FMT_VAXG_COMPLEX;
    case 24: return FMT_MSB_BINARY;
    case 15: return FMT_LSB_BINARY;
    default: return FMT_NONE;  // IBM types and unlisted names
    }
}

// The open data file of one table and the reading of one row's item.
class ItemReader {
public:
    // `block_bytes`: how much of the file one read takes in.
    ItemReader(const cv_file_values& fv, TABLE_INFO* t, COLUMN_INFO* c, COLUMN_INFO* b, const cv_view& v,
               size_t block_bytes)
        : fv_(fv), t_(t), c_(c), b_(b), v_(v), block_bytes_(block_bytes)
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
                ended_before(0);
            // Whole records up to the page: text records have no fixed
            // length.  A file that ends before the page is said, as a read
            // of the page's own rows would say it.
            for (long r = 0; r < v_.row_offset && !ended_; ++r)
                if (!next_record())
                    ended_before(r);
            return true;
        }
        fp_ = std::fopen(t_->fname, "rb");
        if (!fp_)
            return fail("  Unable to open the data file\n");
        // Rows in STREAM lines or variable-length records are read where
        // they were found; rows that cannot be placed are not read at all.
        places_ = cv_table_row_places(t_);
        if (places_ && !places_->problem.empty())
            return fail(("  " + places_->problem + "\n").c_str());
        // Without UNSPANNED blocks the items of the rows a file can hold lie
        // at equal steps from the first.
        const bool unspanned = fv_.cv_blocking_type && std::strcmp(fv_.cv_blocking_type, "UNSPANNED") == 0;
        const __int128 row_len = __int128(t_->row_bytes) + t_->prefix_bytes + t_->suffix_bytes;
        first_offset_ = cv_value_offset(fv_, t_, c_, 0, v_.item_count);
        linear_rows_ = std::min(t_->row_count, rows_in_file());
        linear_ = !unspanned && !places_ && first_offset_ >= 0 && row_len <= __int128(LONG_MAX) &&
                  __int128(first_offset_) + row_len * linear_rows_ <= __int128(LONG_MAX);
        row_len_ = long(linear_ ? row_len : 0);
        bytes_ = file_size(t_->fname);
        // (A table of no rows reads nothing: its columns may be any size.)
        if (bytes_ >= 0 && c_->size > bytes_ && t_->row_count > 0) {
            msgs->push_back({CV_NOTE, cv_printf("  The column's BYTES (%ld) exceed the %ld bytes of the data file\n",
                                                  c_->size, bytes_)});
            return false;
        }
        return true;
    }

    // Row `row`'s item as text (CV_GOT_VALUE), or why there is none: the data
    // file ends inside the item (CV_GOT_PART: the bytes it holds are no value)
    // or before it (CV_GOT_NONE; also after a message that says why).  *last
    // is set when nothing follows this row.
    cv_got read(long row, std::string* text, std::vector<cv_message>* msgs, bool* last)
    {
        *last = false;
        if (ended_)
            return CV_GOT_NONE;
        return stream_ ? read_field(row, text, msgs, last) : read_fixed(row, text, last);
    }

    // Whether the rows ended because the data file did (not after a message).
    bool data_ended() const { return data_ended_; }

    // What stands where the data file ended: the row (from 0) the label
    // places there and the byte (from 0) of its item, -1 beyond a file
    // offset, and the file's size.
    std::string past_end_text() const
    {
        if (stream_)
            return cv_printf("Row %ld lies past the end of the data file: the file holds %ld records of the table.",
                             end_row_ + 1, end_row_);
        if (end_offset_ < 0)
            return cv_printf("Row %ld lies past the end of the data file: the label places its value beyond any "
                             "file offset, and the file holds %ld bytes.",
                             end_row_ + 1, bytes_);
        return cv_printf("Row %ld lies past the end of the data file: the label places its value at byte %ld, and "
                         "the file holds %ld bytes.",
                         end_row_ + 1, end_offset_ + 1, bytes_);
    }

    // The most rows the data file can hold after the table's start: a label
    // that claims a billion rows of no bytes is read once, not a billion
    // times over the same place.
    long rows_in_file() const
    {
        if (stream_)
            return LONG_MAX;  // every record read takes at least one byte
        if (places_)
            return places_->count();
        const long bytes = file_size(t_->fname);
        const __int128 row_len = __int128(t_->row_bytes) + t_->prefix_bytes + t_->suffix_bytes;
        if (bytes < 0)
            return 0;
        if (row_len <= 0)
            return 1;
        return long(__int128(bytes) / row_len + 1);
    }

    // Row `row`'s item of a fixed table into scratch_: the column's size
    // in bytes, then a zero byte.  Where the data file ends before the
    // item's last byte, nothing (CV_GOT_PART or CV_GOT_NONE): bytes the file
    // does not hold are never taken for a value.
    cv_got item_bytes(long row, bool* last)
    {
        const long size = c_->size;
        const long offset = cv_value_offset(fv_, t_, c_, row, v_.item_count);
        long got = 0;
        const unsigned char* at = nullptr;
        if (offset >= 0)
            at = bytes_at(offset, size, &got);
        // A row its line holds only in part (a short line) is blank after
        // the line: the bytes of the next line are not this row's.
        const long in_row = held_of(row, offset, size);
        const bool cut = in_row < size;
        if (cut)
            got = size;
        *last = offset < 0 || got < size;
        if (*last) {
            ended_ = true;
            if (got < size) {
                data_ended_ = true;
                end_row_ = row;
                end_offset_ = offset;
                return got > 0 ? CV_GOT_PART : CV_GOT_NONE;
            }
        }
        if (long(scratch_.size()) != size + 1)
            scratch_.assign(size_t(size) + 1, 0);
        if (cut) {
            std::memset(scratch_.data(), ' ', size_t(size));
            if (in_row > 0)
                std::memcpy(scratch_.data(), at, size_t(in_row));
        } else if (got > 0) {
            std::memcpy(scratch_.data(), at, size_t(got));
        }
        scratch_[size_t(size)] = 0;
        return CV_GOT_VALUE;
    }

    // Over-long SPREADSHEET fields are counted, to be told once
    // (long_fields_message) rather than in a box for each record.
    void gather_long_fields() { gather_long_fields_ = true; }
    void long_fields_message(std::vector<cv_message>* msgs) const
    {
        if (long_fields_ > 0)
            msgs->push_back({CV_NOTE, long_field_text(first_long_field_.first, first_long_field_.second, long_fields_)});
    }

    bool fixed() const { return fp_ != nullptr; }

    // How many rows from `row` on, up to `end_row`, have their items whole
    // in the block now held, one row's length apart; `row`'s item must be
    // (whole_item gave it).  1 when the rows do not lie at equal steps.
    long rows_in_block(long row, long end_row) const
    {
        if (!linear_ || row_len_ <= 0 || row >= linear_rows_)
            return 1;
        const long offset = first_offset_ + row * row_len_;
        const long n = (block_start_ + long(block_len_) - offset - c_->size) / row_len_ + 1;
        return std::clamp(n, 1L, std::min(end_row, linear_rows_) - row);
    }
    long row_len() const { return row_len_; }

    // Row `row`'s item of a fixed table where the file holds all of it, in
    // place in the block read; null otherwise (read then tells why).
    const unsigned char* whole_item(long row)
    {
        const long size = c_->size;
        const long offset = linear_ && row < linear_rows_ ? first_offset_ + row * row_len_
                                                          : cv_value_offset(fv_, t_, c_, row, v_.item_count);
        if (offset < 0 || held_of(row, offset, size) < size)
            return nullptr;
        if (offset >= block_start_ && size <= block_start_ + long(block_len_) - offset)
            return block_.data() + (offset - block_start_);
        long got = 0;
        const unsigned char* at = bytes_at(offset, size, &got);
        return got == size ? at : nullptr;
    }

private:
    // Bytes of row `row`'s item at `offset` (of `size` bytes) that the row's
    // own record holds: all of them but in a line shorter than the row.
    long held_of(long row, long offset, long size) const
    {
        if (!places_ || offset < 0 || row < 0 || row >= places_->count())
            return size;
        const long row_len = t_->row_bytes + t_->prefix_bytes + t_->suffix_bytes;
        const long end = places_->start[size_t(row)] + places_->held(row, row_len);
        return std::clamp(end - offset, 0L, size);
    }

    bool next_record()
    {
        char* buf = nullptr;
        long n = 0;
        if (KylReadStream(stream_, 0, &buf, -1, &n) != 0 || !buf)
            return false;
        record_.assign(buf, size_t(n));
        return true;
    }

    cv_got read_fixed(long row, std::string* text, bool* last)
    {
        const cv_got got = item_bytes(row, last);
        if (got == CV_GOT_VALUE)
            format_into(scratch_.data(), c_->size, text);
        return got;
    }


    // The data file ended before row `row`'s record.
    void ended_before(long row)
    {
        ended_ = data_ended_ = true;
        end_row_ = row;
    }

    cv_got read_field(long row, std::string* text, std::vector<cv_message>* msgs, bool* last)
    {
        if (!next_record()) {
            ended_before(row);
            return CV_GOT_NONE;
        }
        const long field = cv_spreadsheet_field_number(v_);
        std::string error;
        char* value = cv_spreadsheet_field(t_->table, record_.c_str(), field, &error);
        if (!value) {
            msgs->push_back({CV_ERROR, error});
            ended_ = true;
            return CV_GOT_NONE;
        }
        long size = long(std::strlen(value));
        if (size > c_->size) {
            if (!gather_long_fields_)
                msgs->push_back({CV_NOTE, long_field_text(field, row + 1, 1)});
            else if (long_fields_++ == 0)
                first_long_field_ = {field, row + 1};
            size = c_->size;
        }
        *text = format(reinterpret_cast<unsigned char*>(value), size);
        std::free(value);
        return CV_GOT_VALUE;
    }

    // The bytes at `offset` from the block in memory, reading the block
    // that starts there when they are not all in it; *got: how many of the
    // `size` asked for the file holds (fewer only at its end).
    const unsigned char* bytes_at(long offset, long size, long* got)
    {
        const long end = block_start_ + long(block_len_);
        const bool inside = offset >= block_start_ && offset <= end;
        if (!inside || (size > end - offset && !block_at_eof_)) {
            const size_t want = std::max(size_t(size), block_bytes_);
            if (block_.size() < want)
                block_.resize(want);
            block_start_ = offset;
            block_len_ = 0;
            if (std::fseek(fp_, offset, SEEK_SET) == 0)
                block_len_ = std::fread(block_.data(), 1, want, fp_);
            block_at_eof_ = block_len_ < want;
        }
        *got = std::clamp(block_start_ + long(block_len_) - offset, 0L, std::max(size, 0L));
        return block_.data() + (offset - block_start_);
    }

    std::string long_field_text(long field, long record, long count) const
    {
        std::string text = cv_printf("WARNING: field %ld, record %ld has a value greater than the max size of %ld",
                                     field, record, c_->size);
        if (count > 1)
            text += cv_printf(" (%ld records in all)", count);
        return text;
    }

    std::string format(unsigned char* value, long size)
    {
        std::string s;
        format_into(value, size, &s);
        return s;
    }

    // The text of a value into *out.  Character texts (every value of an
    // ASCII table) are made in place: each printable byte itself, any other
    // a '.', blanks at the ends dropped, as ft_char and the trimming make
    // them.
    void format_into(unsigned char* value, long size, std::string* out)
    {
        if (char_text_ < 0) {
            long d = -1;
            const ColumnFormatter f = v_.show_bit_column ? FMT_NONE : column_formatter_of(c_, t_, &d);
            char_text_ = f == FMT_CHAR || (f == FMT_BY_DISPLAY && d == 3);
        }
        if (char_text_) {
            long from = 0, to = std::max(size, 0L);
            while (from < to && value[from] == ' ')
                ++from;
            while (to > from && value[to - 1] == ' ')
                --to;
            out->resize(size_t(to - from));
            for (long i = from; i < to; ++i)
                (*out)[size_t(i - from)] = value[i] >= 0x20 && value[i] <= 0x7E ? char(value[i]) : '.';
            return;
        }
        char* t = v_.show_bit_column ? cv_format_bit_value(b_, v_.bit_item_count, value, size,
                                                           c_->data_type, t_)
                                     : cv_format_column_value_1(c_, value, size, t_);
        out->assign(t ? t : "");
        std::free(t);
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
    bool data_ended_ = false;  // ended_ because the data file did
    long end_row_ = 0;         // the row the data file ended before or in
    long end_offset_ = -1;     // the byte (from 0) of that row's item
    long bytes_ = -1;          // size of the data file
    // Rows are read a block at a time; the item of a row is copied out.
    size_t block_bytes_;
    std::vector<unsigned char> block_;
    long block_start_ = 0;
    size_t block_len_ = 0;
    bool block_at_eof_ = false;
    std::vector<unsigned char> scratch_;
    bool linear_ = false;  // row r's item at first_offset_ + r * row_len_
    long first_offset_ = -1;
    long row_len_ = 0;
    long linear_rows_ = 0;
    const cv_row_places* places_ = nullptr;  // rows found record by record, or null
    bool gather_long_fields_ = false;
    long long_fields_ = 0;
    std::pair<long, long> first_long_field_;  // field and record of the first
    int char_text_ = -1;  // values shown as their characters; -1 not yet known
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
    __int128 row_start = __int128(row) * row_len + (__int128(t->data_location) - 1);
    // Rows in STREAM lines or variable-length records start where they were
    // found; a row beyond those the file holds lies at its end.
    if (const cv_row_places* places = cv_table_row_places(const_cast<TABLE_INFO*>(t))) {
        if (!places->problem.empty() || row < 0)
            return -1;
        row_start = row < places->count() ? places->start[size_t(row)] : std::max(cv_file_bytes(t->fname), 0L);
    }
    __int128 off = row_start + t->prefix_bytes + (__int128(c->start) - 1) + __int128(c->item_offset) * (item - 1);
    const bool unspanned = fv.cv_blocking_type && std::strcmp(fv.cv_blocking_type, "UNSPANNED") == 0;
    const __int128 a = __int128(fv.cv_block_records) * fv.cv_record_bytes;
    if (unspanned && a > 0 && off >= 0)
        off += (off / a) * (__int128(fv.cv_block_bytes) - a);
    // The item's last byte, and the byte after it that the window names
    // when the file ends there, must be file offsets too: every sum the
    // window makes from an offset then stays inside a long.
    if (off < 0 || off + std::max(c->size, 0L) + 1 > __int128(LONG_MAX))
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
    // "COMMA", 'COMMA', COMMA and comma all name the comma.
    char delim = 0;
    if (cv_value_is(raw, "COMMA"))
        delim = ',';
    else if (cv_value_is(raw, "SEMICOLON"))
        delim = ';';
    else if (cv_value_is(raw, "VERTICAL_BAR"))
        delim = '|';
    else if (cv_value_is(raw, "TAB"))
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
    long d = -1;
    auto u = [](unsigned char* p) { return reinterpret_cast<char*>(p); };
    char* text = nullptr;
    switch (column_formatter_of(c, t, &d)) {
    case FMT_CHAR: text = ft_char(buffer, size); break;
    case FMT_MSB_UNSIGNED: text = ft_msb_integer(buffer, size, 0); break;
    case FMT_MSB_SIGNED: text = ft_msb_integer(buffer, size, 1); break;
    case FMT_LSB_SIGNED: text = ft_lsb_integer(buffer, size, 1); break;
    case FMT_LSB_UNSIGNED: text = ft_lsb_integer(buffer, size, 0); break;
    case FMT_MSB_IEEE: text = u(ft_msb_ieee_real(buffer, size)); break;
    case FMT_LSB_IEEE: text = u(ft_lsb_ieee_real(buffer, size)); break;
    case FMT_MSB_IEEE_COMPLEX: text = u(ft_msb_ieee_complex(buffer, size)); break;
    case FMT_LSB_IEEE_COMPLEX: text = u(ft_lsb_ieee_complex(buffer, size)); break;
    case FMT_VAX_REAL: text = u(ft_vax_real(buffer, size, 0)); break;
    case FMT_VAXG_REAL: text = u(ft_vax_real(buffer, size, 1)); break;
    case FMT_VAX_COMPLEX: text = u(ft_vax_complex(buffer, size, 0)); break;
    case FMT_VAXG_COMPLEX: text = u(ft_vax_complex(buffer, size, 1)); break;
    case FMT_MSB_BINARY: text = u(ft_msb_binary_2(buffer, size)); break;
    case FMT_LSB_BINARY: text = u(ft_lsb_binary(buffer, size)); break;
    case FMT_BY_DISPLAY: text = by_display_format(d, buffer, size); break;
    case FMT_NONE: break;
    }
    if (!text)
        return asterisks(size, "Quorvel cv_format_column_value_1 ran out of memory");
    return trimmed(text);
}

namespace {

// Where bits start .. start+n-1 (item `bit_item`) of a value of `size`
// bytes lie: the bytes they span (nine at most) and the bits after them in
// the last of those.  Not `ok` when they do not lie inside the value or n is
// not 1..64.
struct BitPlan {
    bool ok = false;
    long first_byte = 0, last_byte = 0;
    int drop = 0;
    int n = 0;
    bool signed_value = false;
};

BitPlan bit_plan(const COLUMN_INFO* bit, long bit_item, long size, bool signed_value)
{
    BitPlan plan;
    const long n = bit->size;
    if (n < 1 || n > 64 || bit->start < 1 || bit_item < 1)
        return plan;
    const __int128 s = __int128(bit->start) + __int128(n) * (bit_item - 1);
    const __int128 last = s + n - 1;  // bits counted from 1
    if (last > __int128(size) * 8)
        return plan;
    plan.ok = true;
    plan.first_byte = long((s - 1) / 8);
    plan.last_byte = long((last - 1) / 8);
    plan.drop = int(__int128(8) * (plan.last_byte + 1) - last);
    plan.n = int(n);
    plan.signed_value = signed_value;
    return plan;
}

// The field the plan places, right-justified and sign-extended when asked.
// Inlined into the summary's loop over the rows.
[[gnu::always_inline]] inline uint64_t bit_field(const BitPlan& plan, const unsigned char* buffer)
{
    unsigned __int128 spanned = 0;
    for (long i = plan.first_byte; i <= plan.last_byte; ++i)
        spanned = (spanned << 8) | buffer[i];
    uint64_t v = static_cast<uint64_t>(spanned >> plan.drop);
    if (plan.n < 64) {
        v &= (uint64_t(1) << plan.n) - 1;
        if (plan.signed_value && (v >> (plan.n - 1)) & 1u)
            v |= ~uint64_t(0) << plan.n;
    }
    return v;
}

}  // namespace

bool cv_justify_bits(const COLUMN_INFO* bit, long bit_item, const unsigned char* buffer, long size,
                     LOGICAL signed_value, unsigned char out[8])
{
    const BitPlan plan = bit_plan(bit, bit_item, size, signed_value);
    const bool ok = plan.ok && buffer;
    uint64_t v = ok ? bit_field(plan, buffer) : 0;
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<unsigned char>(v & 0xFF);
        v >>= 8;
    }
    return ok;
}

namespace {

// Whether a bit column's field is taken with its sign: INTEGER and MSB
// INTEGER bit columns.
bool bit_field_signed(const COLUMN_INFO* bit)
{
    cv_setup();
    const long b = index_in(cv_bit_type_list_1, cv_bit_type_end_1, bit->data_type);
    return b == 1 || b == 2;
}

// What formats a bit column's field: an 8-byte MSB integer (signed as the
// field is) in a binary table, else its display format; FMT_NONE for a
// type not listed.
ColumnFormatter bit_formatter_of(const COLUMN_INFO* bit, const TABLE_INFO* t, long* d_out)
{
    cv_setup();
    const long f = index_in(cv_format_list_1, cv_format_end_1, t ? t->interchange_format : nullptr);
    const long d = index_in(cv_display_list_1, cv_display_end_1, bit->display_format);
    *d_out = d;
    if (!(f != 0 && d == 3))
        return FMT_BY_DISPLAY;
    if (index_in(cv_bit_type_list_1, cv_bit_type_end_1, bit->data_type) < 0)
        return FMT_NONE;
    return bit_field_signed(bit) ? FMT_MSB_SIGNED : FMT_MSB_UNSIGNED;
}

// An LSB bit string is stored least significant byte first: the whole
// value is turned round, whatever its size, before the bits are counted.
bool is_lsb_bit_string(const char* column_data_type)
{
    return column_data_type && std::strcmp(column_data_type, "LSB BIT STRING") == 0;
}

}  // namespace

char* cv_format_bit_value(COLUMN_INFO* bit, long bit_item, unsigned char* buffer, long size,
                          const char* column_data_type, TABLE_INFO* t)
{
    long d = -1;
    const ColumnFormatter how = bit_formatter_of(bit, t, &d);
    std::string ordered(reinterpret_cast<char*>(buffer), buffer ? size_t(size) : 0);
    if (is_lsb_bit_string(column_data_type))
        ordered.assign(ordered.rbegin(), ordered.rend());
    unsigned char field[8];
    char* text = nullptr;
    if (cv_justify_bits(bit, bit_item, reinterpret_cast<const unsigned char*>(ordered.data()), size,
                        bit_field_signed(bit), field)) {
        if (how == FMT_MSB_SIGNED || how == FMT_MSB_UNSIGNED)
            text = ft_msb_integer(field, 8, how == FMT_MSB_SIGNED);
        else if (how == FMT_BY_DISPLAY)
            text = by_display_format(d, field, 8);
    }
    if (!text)
        return asterisks(8, "Quorvel cv_format_bit_column_value_1 ran out of memory");
    return trimmed(text);
}

void cv_read_page(const cv_file_values& fv, TABLE_INFO* table, COLUMN_INFO* column, COLUMN_INFO* bit_column,
                  const cv_view& view, cv_page* page)
{
    *page = cv_page{};
    // One read takes in the whole page when its rows are near each other.
    size_t block = 4096;
    if (table && column) {
        const __int128 want = (__int128(table->row_bytes) + table->prefix_bytes + table->suffix_bytes) *
                                  std::max(view.display_rows, 1L) + std::max(column->size, 0L);
        block = size_t(std::clamp(want, __int128(block), __int128(kCvBlockBytes)));
    }
    ItemReader reader(fv, table, column, bit_column, view, block);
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
        const cv_got got = reader.read(r, &text, &page->messages, &last);
        if (got == CV_GOT_NONE) {
            // Rows shown above say where the data ends; a page of none
            // says it in words.
            if (shown == 0 && reader.data_ended())
                page->messages.push_back({CV_NOTE, reader.past_end_text()});
            break;
        }
        cv_value_lines(r, got == CV_GOT_VALUE ? text : cv_past_end_text, &page->lines);
        if (last)
            break;
    }
}

std::vector<std::string> cv_table_size_warnings(const cv_file_values& root_values, TABLE_INFO* t, bool with_extent)
{
    std::vector<std::string> out;
    if (!t || !t->has_data_file || !t->fname)
        return out;
    const long bytes = file_size(t->fname);
    if (bytes < 0)
        return out;
    // The records of the FILE object that holds the table, not those the
    // label's first FILE object gave the whole label.
    cv_file_values fv{};
    cv_table_file_values(root_values, t, &fv);
    const std::string record_type = fv.cv_record_type ? fv.cv_record_type : "";
    cv_free_file_values(&fv);
    const bool fixed = record_type == "FIXED LENGTH";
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
    // Rows read record by record cannot shift: a STREAM line is a row
    // whatever its length (a longer one is said below).
    const cv_row_places* places = cv_table_row_places(t);
    if (places && !places->problem.empty()) {
        out.push_back(places->problem);
        return out;
    }
    if (ascii && !places && t->row_bytes > 0 && t->prefix_bytes >= 0 && t->suffix_bytes >= 0 && t->data_location >= 1 &&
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
    const bool shifted = !out.empty();
    if (places) {
        if (const std::string note = cv_long_lines_note(*places, long(row_len)); !note.empty())
            out.push_back(note);
        if (with_extent && places->count() < t->row_count)
            out.push_back(cv_printf("The data file holds %ld of the label's %ld rows from byte %ld.",
                                    places->count(), t->row_count, t->data_location));
    } else if (with_extent) {
        // The rows the label places against the bytes the file holds: a
        // label without FILE_RECORDS is checked too.  The last row needs no
        // suffix after it.
        const __int128 first = __int128(t->data_location) - 1 + t->prefix_bytes;
        const __int128 need = first + (__int128(t->row_count) - 1) * row_len + t->row_bytes;
        if (!is_spreadsheet(t) && t->row_count > 0 && t->row_bytes > 0 && t->prefix_bytes >= 0 &&
            t->suffix_bytes >= 0 && t->data_location >= 1 && need > bytes) {
            const __int128 after = bytes - first;
            const long whole = after < t->row_bytes ? 0 : long((after - t->row_bytes) / row_len + 1);
            out.push_back(cv_printf("The data file holds %ld bytes, but the label's %ld rows of %lld bytes from byte "
                                    "%ld need %lld: it holds %ld of them whole.",
                                    bytes, t->row_count, (long long)row_len, t->data_location,
                                    need > __int128(LLONG_MAX) ? LLONG_MAX : (long long)need, whole));
        }
    }
    if (shifted)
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
    const bool integer = kind == CV_SUM_SIGNED || kind == CV_SUM_UNSIGNED;
    if (bit_mode) {
        // A bit column's size is in bits: any field of up to 64 bits is
        // taken out whole and fits the accumulator.
        if (integer && item->size > 64)
            kind = CV_SUM_NONE;
    } else if (binary && ((kind == CV_SUM_REAL && item->size >= 9) || (integer && item->size >= 5))) {
        kind = CV_SUM_NONE;
    }
    if ((kind == CV_SUM_CHARACTER || kind == CV_SUM_DATE) && item->size > 60)
        kind = CV_SUM_NONE;
    return kind;
}

namespace {

// How the summary takes the number of a column item from its bytes, the
// number its formatted text would scan to: binary integers of 1, 2 and 4
// bytes and IEEE reals of 4 and 8 bytes.  Other items are formatted and
// scanned.
struct ItemNumber {
    enum { TEXT, INTEGER, IEEE } how = TEXT;
    bool msb = true;
    bool is_signed = false;
    long size = 0;
};

ItemNumber item_number_of(const COLUMN_INFO* c, const TABLE_INFO* t)
{
    ItemNumber n;
    if (!c || !t)
        return n;
    long d = -1;
    const ColumnFormatter f = column_formatter_of(c, t, &d);
    n.size = c->size;
    switch (f) {
    case FMT_MSB_UNSIGNED: case FMT_MSB_SIGNED: case FMT_LSB_SIGNED: case FMT_LSB_UNSIGNED:
        if (c->size == 1 || c->size == 2 || c->size == 4) {
            n.how = ItemNumber::INTEGER;
            n.msb = f == FMT_MSB_UNSIGNED || f == FMT_MSB_SIGNED;
            n.is_signed = f == FMT_MSB_SIGNED || f == FMT_LSB_SIGNED;
        }
        break;
    case FMT_MSB_IEEE: case FMT_LSB_IEEE:
        if (c->size == 4 || c->size == 8) {
            n.how = ItemNumber::IEEE;
            n.msb = f == FMT_MSB_IEEE;
        }
        break;
    default: break;
    }
    return n;
}

// What `v` printed by `format` scans back to, as the summary scans a text:
// false when reading it back leaves the range of doubles (a subnormal).
[[gnu::noinline, gnu::cold]] bool rescanned(const char* format, double v, double* value)
{
    char text[400];
    std::snprintf(text, sizeof text, format, v);
    errno = 0;
    const double back = std::strtod(text, nullptr);
    if (errno == ERANGE)
        return false;
    *value = back;
    return true;
}

// The value "%.10f" prints of v, read back: what the LSB formatter's text
// ("%20.10lf") scans to.  Below 2^19, where v * 10^10 stays below 2^53,
// the printed decimal is found exactly in integers (ties to even, as
// printf rounds them) and divided once, which rounds as reading it back
// does.  From 2^19 on it is v: the decimal lies within 0.5e-10 of v, less
// than half of v's unit in the last place (2^-33 and up), and where v is
// a power of two (the foot of its binade, with a finer unit below) it is
// a whole number, printed exactly.
[[gnu::always_inline]] inline double fixed10(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    const int E = int((bits >> 52) & 0x7FF);
    if (E >= 1042)
        return v;
    // |v| = M / 2^shift exactly, shift above 32 here; from 88 on the
    // product is below the half, and the quotient 0 (zero keeps its sign:
    // "-0.0000000000" reads back as -0).
    const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
    const uint64_t M = E ? fraction | (uint64_t(1) << 52) : fraction;
    const int shift = std::min(E ? 1075 - E : 1074, 127);
    const unsigned __int128 P = static_cast<unsigned __int128>(M) * 10000000000ull;  // below 2^87
    const unsigned __int128 q = P >> shift;
    const unsigned __int128 rem = P - (q << shift);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    uint64_t N = uint64_t(q);
    // Without a branch: rounding up is as likely as not.
    N += uint64_t((rem > half) | ((rem == half) & (N & 1)));
    const double r = double(int64_t(N)) / 1e10;  // N below 2^53
    return bits >> 63 ? -r : r;
}

// fixed10 of a single-precision real (its bits `u`), in 64-bit integers:
// its significand times 10^10 stays below 2^58, and the quotient below
// 2^53 or a float's significand times 5^10 times a power of two, so a
// double holds it.  From 2^23 on the real is a whole number, its own ten
// decimals.  False, with nothing done, for the all-ones exponent field.
// The whole of the work of a PC_REAL column of 4 bytes, without a branch
// that depends on the value's digits (ties are common: a float of a few
// hundred lies on one one time in sixteen).
[[gnu::always_inline]] inline bool float_fixed10(uint32_t u, double* value)
{
    const uint32_t E = (u >> 23) & 0xFF;
    if (E >= 150) {
        if (E == 0xFF)
            return false;
        float f;
        std::memcpy(&f, &u, 4);
        *value = f;
        return true;
    }
    // |v| = m / 2^shift exactly; past 63 the quotient and the rounding are
    // those of 63 (m * 10^10 < 2^58 is then below the half).
    const uint64_t m = (u & 0x7FFFFF) | (E ? 0x800000u : 0u);
    const uint32_t shift = std::min(E ? 150 - E : 149, 63u);
    const uint64_t P = m * 10000000000ull;
    const uint64_t q = P >> shift;
    const uint64_t rem = P & ((uint64_t(1) << shift) - 1);
    const uint64_t half = uint64_t(1) << (shift - 1);
    const uint64_t N = q + uint64_t((rem > half) | ((rem == half) & (q & 1)));
    const double r = double(int64_t(N)) / 1e10;
    *value = u >> 31 ? -r : r;  // zero keeps its sign: "-0.0000000000" reads back as -0
    return true;
}

// What the summary makes of one item.
enum ItemValue {
    ITEM_NUMBER,     // counted
    ITEM_UNREAD,     // its text reads back out of range: not counted
    ITEM_ASTERISKS,  // no text: not counted, and suspicious
};

// The number of an IEEE real of `Size` bytes, most significant byte first
// when `Msb`.  Inlined into the summary's loop over the rows, one loop for
// each order and size, so that its sums stay in registers and the loop
// asks nothing of the column while it runs.
template <bool Msb, int Size>
[[gnu::always_inline]] inline ItemValue ieee_number(const unsigned char* p, double* value)
{
    double v = 0;
    if constexpr (Size == 4) {
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i)
            u = (u << 8) | p[Msb ? i : 3 - i];
        if constexpr (!Msb) {
            if (float_fixed10(u, value))
                return ITEM_NUMBER;
        }
        if (((u >> 23) & 0xFF) == 0xFF) {
            // An exponent field of all ones is read as a number like any other.
            v = std::ldexp(double((u & 0x7FFFFF) | 0x800000), 128 - 23);
            if (u >> 31)
                v = -v;
        } else {
            float f;
            std::memcpy(&f, &u, 4);
            v = f;
        }
    } else {
        uint64_t u = 0;
        for (int i = 0; i < 8; ++i)
            u = (u << 8) | p[Msb ? i : 7 - i];
        if (((u >> 52) & 0x7FF) == 0x7FF)
            return ITEM_ASTERISKS;  // beyond the exponents a double holds
        std::memcpy(&v, &u, 8);
    }
    if constexpr (!Msb) {
        *value = fixed10(v);
        return ITEM_NUMBER;
    } else {
        // "%20.20g" reads back exactly, but near and below the smallest
        // normal double the reading may leave the range.
        if (v != 0 && std::fabs(v) < 2 * DBL_MIN)
            return rescanned("%20.20g", v, value) ? ITEM_NUMBER : ITEM_UNREAD;
        *value = v;
        return ITEM_NUMBER;
    }
}

// Calls `f` with the decoding of n's IEEE reals (ieee_number) as a
// function object of its own type.
template <typename F>
[[gnu::always_inline]] inline auto with_ieee_number(const ItemNumber& n, F&& f)
{
    if (n.msb)
        return n.size == 4 ? f([](const unsigned char* p, double* v) { return ieee_number<true, 4>(p, v); })
                           : f([](const unsigned char* p, double* v) { return ieee_number<true, 8>(p, v); });
    return n.size == 4 ? f([](const unsigned char* p, double* v) { return ieee_number<false, 4>(p, v); })
                       : f([](const unsigned char* p, double* v) { return ieee_number<false, 8>(p, v); });
}

// Inlined into the summary's loop over the rows, so that its sums stay in
// registers.
[[gnu::always_inline]] inline ItemValue item_number(const ItemNumber& n, const unsigned char* p, double* value)
{
    if (n.how == ItemNumber::INTEGER) {
        uint32_t u = 0;
        for (long i = 0; i < n.size; ++i)
            u = (u << 8) | p[n.msb ? i : n.size - 1 - i];
        const int bits = int(8 * n.size);
        if (n.is_signed && bits < 32 && (u >> (bits - 1)) & 1u)
            u |= ~0u << bits;
        *value = n.is_signed ? double(int32_t(u)) : double(u);
        return ITEM_NUMBER;
    }
    return with_ieee_number(n, [&](auto decode) { return decode(p, value); });
}

// Minimum, maximum and the sum of the numbers of one summary, divided once
// at the end for the average; the first number sets both ends.
struct Sums {
    double dmin = 0, dmax = 0;
    long lmin = 0, lmax = 0;
    unsigned long umin = 0, umax = 0;
    bool first = true;
    // A compensated (Neumaier) sum: `carry` gathers what each addition
    // rounded away, so a million values keep every digit the average shows,
    // and each value costs an addition, not a division.
    double sum = 0, carry = 0;
    long counted = 0;
    long missing = 0, invalid = 0;  // values left out as no data

    void average_in(double v)
    {
        ++counted;
        const double t = sum + v;
        carry += std::fabs(sum) >= std::fabs(v) ? (sum - t) + v : (v - t) + sum;
        sum = t;
    }
    // A sum past the largest double (or a value that is none) leaves no
    // average to show.
    bool overflow() const { return !std::isfinite(sum + carry); }
    double average() const { return counted > 0 ? (sum + carry) / double(counted) : 0.0; }
    void take_real(double v)
    {
        dmin = first ? v : std::min(dmin, v);
        dmax = first ? v : std::max(dmax, v);
        first = false;
        average_in(v);
    }
    void take_signed(long v)
    {
        lmin = first ? v : std::min(lmin, v);
        lmax = first ? v : std::max(lmax, v);
        first = false;
        average_in(double(v));
    }
    void take_unsigned(unsigned long v)
    {
        umin = first ? v : std::min(umin, v);
        umax = first ? v : std::max(umax, v);
        first = false;
        average_in(double(v));
    }
};

// `take(sums, item bytes)` for the `n` items from `p` on, `step` bytes
// apart; true when the text of one would be asterisks.  A function of its
// own for each kind of item, so that the sums stay in registers.
template <typename Take>
[[gnu::noinline]] bool take_rows(Sums* sums, const unsigned char* p, long n, long step, const Take& take)
{
    Sums acc = *sums;
    bool odd = false;
    for (long k = 0; k < n; ++k, p += step)
        odd = !take(acc, p) || odd;
    *sums = acc;
    return odd;
}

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


// The values that stand for no data in a column (or bit column): its
// MISSING_CONSTANT and INVALID_CONSTANT, as the summary's numbers of the
// column's items hold them.  Such values are left out of the minimum,
// maximum and average, and counted.
//
// Forms a label gives: a decimal number (MISSING_CONSTANT = 1.E32, -32768)
// or a based integer (16#FF7FFFFB#), which for a binary item is its bit
// pattern: the ISIS special values of a PC_REAL column, or 16#8000# for
// -32768 in a 2-byte MSB_INTEGER.  A constant that is no number ("N/A")
// marks nothing.
class NoDataMarks {
public:
    enum { VALUE = 0, MISSING = 1, INVALID = 2 };

    // `number`: how the summary takes the item from its bytes (TEXT for
    // every other item); `bits`: the bit column's width, 0 for a column;
    // `binary`: the table's values are binary (not text).
    NoDataMarks(const COLUMN_INFO* item, const ItemNumber& number, long bits, bool binary)
    {
        if (!item)
            return;
        set(&marks_[0], item->missing_constant, item, number, bits, binary);
        set(&marks_[1], item->invalid_constant, item, number, bits, binary);
    }

    bool any() const { return marks_[0].set || marks_[1].set; }

    [[gnu::always_inline]] int of_real(double v) const
    {
        for (int k = 0; k < 2; ++k) {
            const Mark& m = marks_[k];
            if (m.set && (v == m.real || (m.single && float(v) == float(m.real))))
                return k + 1;
        }
        return VALUE;
    }
    // A number as an item's text reads: the constant as a real, or the
    // whole number it is for an integer item.
    int of_number(double v) const
    {
        for (int k = 0; k < 2; ++k) {
            const Mark& m = marks_[k];
            if (m.set && (v == m.real || (m.single && float(v) == float(m.real)) ||
                          (m.has_signed && v == double(m.sval)) || (m.has_unsigned && v == double(m.uval))))
                return k + 1;
        }
        return VALUE;
    }
    // "8 equal to MISSING_CONSTANT (1.E32)" for each constant the item
    // gives, in that order, joined by ", ".
    std::string counts_text(long missing, long invalid) const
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
    [[gnu::always_inline]] int of_signed(long v) const
    {
        for (int k = 0; k < 2; ++k)
            if (marks_[k].set && marks_[k].has_signed && v == marks_[k].sval)
                return k + 1;
        return VALUE;
    }
    [[gnu::always_inline]] int of_unsigned(unsigned long v) const
    {
        for (int k = 0; k < 2; ++k)
            if (marks_[k].set && marks_[k].has_unsigned && v == marks_[k].uval)
                return k + 1;
        return VALUE;
    }

    // The lines that say how many values were left out: their number, then
    // one line for each constant the item gives ("77 equal to
    // MISSING_CONSTANT (1.E32)"), short enough for the data text's width.
    void left_out_lines(long missing, long invalid, std::vector<std::string>* lines) const
    {
        const long total = missing + invalid;
        lines->push_back(cv_printf("     Left Out:            %ld value%s", total, total == 1 ? "" : "s"));
        const long counts[2] = {missing, invalid};
        const char* const names[2] = {"MISSING_CONSTANT", "INVALID_CONSTANT"};
        for (int k = 0; k < 2; ++k)
            if (marks_[k].set)
                lines->push_back(cv_printf("       %ld equal to %s (%s)", counts[k], names[k], marks_[k].text.c_str()));
    }

private:
    struct Mark {
        bool set = false;
        double real = 0;       // the number a real item holding it gives
        bool single = false;   // a binary single-precision real: compared as one
        bool has_signed = false, has_unsigned = false;
        long sval = 0;
        unsigned long uval = 0;
        std::string text;      // as the label writes it
    };
    Mark marks_[2];

    // A based integer "B#DIGITS#" (B from 2 to 16, an optional sign first).
    static bool based(const std::string& t, bool* negative, unsigned long* value)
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

    static void set(Mark* m, const char* raw, const COLUMN_INFO* item, const ItemNumber& number, long bits,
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
        if (based(t, &negative, &pattern)) {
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
            // A binary item's pattern takes the item's width, and its sign
            // with it; a text item's based constant is the number itself.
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
            return;
        }
        // A decimal number: exactly, as an integer where it is one.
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
            // The number an item that holds the constant gives: the
            // constant in the item's own precision, decoded as items are.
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
};

}  // namespace

bool cv_summary_reads_bytes(const COLUMN_INFO* column, const TABLE_INFO* table)
{
    return item_number_of(column, table).how != ItemNumber::TEXT;
}

bool cv_summary_item_number(const COLUMN_INFO* column, const TABLE_INFO* table, const unsigned char* bytes,
                            double* value)
{
    const ItemNumber n = item_number_of(column, table);
    return n.how != ItemNumber::TEXT && item_number(n, bytes, value) == ITEM_NUMBER;
}

const char* const cv_summary_no_values = "     No values to summarise";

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

void cv_summarize(const cv_file_values& fv, TABLE_INFO* table, COLUMN_INFO* column, COLUMN_INFO* bit_column,
                  const cv_view& view, cv_summary* out)
{
    *out = cv_summary{};
    ts_occurrence_count_1 = 0;
    ts_line_count_1 = 0;
    ItemReader reader(fv, table, column, bit_column, view, kCvBlockBytes);
    reader.gather_long_fields();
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
    bool table_full = false, suspicious = false;
    bool first_date = true;
    std::string tmin, tmax;
    Sums sums;
    auto count_text = [&](const std::string& text) {
        if (ts_occurrence_count_1 >= 500) {
            table_full = true;
            return;
        }
        tree = ts_insert_occurrence_1(tree, text.c_str());
    };

    const long rows = std::min(table->row_count, reader.rows_in_file());
    long r = 0;
    // Binary integers and IEEE reals: the numbers straight from the bytes
    // of the block read, for as long as the file holds whole items.
    const ItemNumber number = view.show_bit_column ? ItemNumber{} : item_number_of(column, table);
    // `take(sums, item bytes)` counts one item; false when its text would
    // be asterisks.
    auto from_bytes = [&](auto take) {
        bool odd = false;
        while (r < rows) {
            const unsigned char* p = reader.whole_item(r);
            if (!p)
                break;  // the text reading below says what is wrong
            const long n = reader.rows_in_block(r, rows);
            odd = take_rows(&sums, p, n, reader.row_len(), take) || odd;
            r += n;
            out->rows_read += n;
        }
        suspicious = suspicious || odd;
    };
    auto number_of = [&](const unsigned char* p, auto take) {
        double v = 0;
        const ItemValue got = item_number(number, p, &v);
        if (got == ITEM_NUMBER)
            take(v);
        return got != ITEM_ASTERISKS;
    };
    const bool binary = !table->interchange_format || std::strcmp(table->interchange_format, "ASCII") != 0;
    const NoDataMarks marks(item, view.show_bit_column ? ItemNumber{} : number,
                            view.show_bit_column && bit_column ? bit_column->size : 0, binary);
    // Counts a value that stands for no data instead of taking it.
    auto left_out = [](Sums& a, int mark) {
        if (mark == NoDataMarks::MISSING)
            ++a.missing;
        else if (mark == NoDataMarks::INVALID)
            ++a.invalid;
        return mark != NoDataMarks::VALUE;
    };
    // Integer bit columns of a binary table: the field's 64 bits as the
    // 8-byte integer its text shows.
    long bit_display = -1;
    const ColumnFormatter bit_how =
        view.show_bit_column && bit_column ? bit_formatter_of(bit_column, table, &bit_display) : FMT_NONE;
    const BitPlan plan =
        bit_column ? bit_plan(bit_column, view.bit_item_count, column->size, bit_field_signed(bit_column)) : BitPlan{};
    std::vector<unsigned char> turned(size_t(std::max(column->size, 0L)));
    const bool lsb_string = is_lsb_bit_string(column->data_type);
    auto field_of = [&](const unsigned char* p, uint64_t* field) {
        if (lsb_string) {
            std::reverse_copy(p, p + column->size, turned.begin());
            p = turned.data();
        }
        if (!plan.ok)
            return false;
        *field = bit_field(plan, p);
        return true;
    };
    // The loops over the bytes, with the no-data check compiled in only for
    // an item that has constants: every other summary runs as fast as ever.
    auto fast = [&](auto marked) {
        constexpr bool kMarked = decltype(marked)::value;
        if (reader.fixed() && !view.show_bit_column) {
            if (kind == CV_SUM_REAL && number.how == ItemNumber::IEEE)
                with_ieee_number(number, [&](auto decode) {
                    from_bytes([&](Sums& a, const unsigned char* p) {
                        double v = 0;
                        const ItemValue got = decode(p, &v);
                        if (got == ITEM_NUMBER) {
                            if constexpr (kMarked) {
                                if (left_out(a, marks.of_real(v)))
                                    return true;
                            }
                            a.take_real(v);
                        }
                        return got != ITEM_ASTERISKS;
                    });
                });
            else if (kind == CV_SUM_SIGNED && number.how == ItemNumber::INTEGER && number.is_signed)
                from_bytes([&](Sums& a, const unsigned char* p) {
                    return number_of(p, [&](double v) {
                        if constexpr (kMarked) {
                            if (left_out(a, marks.of_signed(long(v))))
                                return;
                        }
                        a.take_signed(long(v));
                    });
                });
            else if (kind == CV_SUM_UNSIGNED && number.how == ItemNumber::INTEGER && !number.is_signed)
                from_bytes([&](Sums& a, const unsigned char* p) {
                    return number_of(p, [&](double v) {
                        if constexpr (kMarked) {
                            if (left_out(a, marks.of_unsigned((unsigned long)v)))
                                return;
                        }
                        a.take_unsigned((unsigned long)v);
                    });
                });
        } else if (reader.fixed()) {
            if (kind == CV_SUM_SIGNED && bit_how == FMT_MSB_SIGNED)
                from_bytes([&](Sums& a, const unsigned char* p) {
                    uint64_t field = 0;
                    if (!field_of(p, &field))
                        return false;
                    if constexpr (kMarked) {
                        if (left_out(a, marks.of_signed(long(int64_t(field)))))
                            return true;
                    }
                    a.take_signed(long(int64_t(field)));
                    return true;
                });
            else if (kind == CV_SUM_UNSIGNED && bit_how == FMT_MSB_UNSIGNED)
                from_bytes([&](Sums& a, const unsigned char* p) {
                    uint64_t field = 0;
                    if (!field_of(p, &field))
                        return false;
                    if constexpr (kMarked) {
                        if (left_out(a, marks.of_unsigned(field)))
                            return true;
                    }
                    a.take_unsigned(field);
                    return true;
                });
        }
    };
    if (marks.any())
        fast(std::true_type{});
    else
        fast(std::false_type{});
    std::string text;
    for (; r < rows; ++r) {
        bool last = false;
        // An item the data file holds only in part is no value: it ends
        // the rows summarised, as the end of the data does.
        if (reader.read(r, &text, &out->messages, &last) != CV_GOT_VALUE)
            break;
        ++out->rows_read;
        switch (kind) {
        case CV_SUM_REAL: {
            if (!only_of(text, " +-eE.0123456789"))
                suspicious = true;
            double v = 0;
            if (scan_number(text, &v) && !left_out(sums, marks.of_real(v)))
                sums.take_real(v);
            break;
        }
        case CV_SUM_SIGNED: {
            if (!only_of(text, " -+0123456789"))
                suspicious = true;
            long v = 0;
            if (scan_number(text, &v) && !left_out(sums, marks.of_signed(v)))
                sums.take_signed(v);
            break;
        }
        case CV_SUM_UNSIGNED: {
            if (!only_of(text, " 0123456789"))
                suspicious = true;
            unsigned long v = 0;
            if (scan_number(text, &v) && !left_out(sums, marks.of_unsigned(v)))
                sums.take_unsigned(v);
            break;
        }
        case CV_SUM_CHARACTER: count_text(text); break;
        case CV_SUM_DATE:
            if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
                tmin = first_date || text < tmin ? text : tmin;
                tmax = first_date || text > tmax ? text : tmax;
                first_date = false;
            } else {
                count_text(text);
            }
            break;
        default: break;
        }
        if (last)
            break;
    }
    out->values_counted = sums.counted;
    out->values_left_out = sums.missing + sums.invalid;
    const bool overflow = sums.overflow();
    reader.long_fields_message(&out->messages);
    if (reader.data_ended() && out->rows_read < table->row_count)
        out->messages.push_back({CV_WARNING, cv_printf("The summary is of the rows the data file holds: %ld of the "
                                                       "label's %ld.  ",
                                                       out->rows_read, table->row_count) +
                                                 reader.past_end_text()});

    if (table_full)
        out->messages.push_back({CV_WARNING, " WARNING: Occurrence table exceeded maximum size. All values will not be "
                                             "counted in the table."});
    if (overflow)
        out->messages.push_back({CV_WARNING, " WARNING: Overflow occurred during computation of average."});
    if (suspicious)
        out->messages.push_back({CV_WARNING, "\n     WARNING: Numeric column contains suspicious characters.\n"});
    if (overflow || suspicious)
        out->messages.push_back({CV_WARNING, "     WARNING: Computed values may be incorrect.\n\n"});

    out->clear_text = true;
    auto& L = out->lines;
    // No value to summarise (every one a no-data constant, or no rows): no
    // minimum, maximum or average is made up.
    const bool nothing = kind == CV_SUM_REAL || kind == CV_SUM_SIGNED || kind == CV_SUM_UNSIGNED
                             ? sums.counted == 0
                             : out->rows_read == 0;
    if (nothing)
        L.push_back(cv_summary_no_values);
    switch (nothing ? CV_SUM_NONE : kind) {
    case CV_SUM_REAL:
        L.push_back(cv_printf("     Minimum:             %e", sums.dmin));
        L.push_back(cv_printf("     Maximum:             %e", sums.dmax));
        L.push_back(cv_printf("     Approximate Average: %e", sums.average()));
        break;
    case CV_SUM_SIGNED:
        L.push_back(cv_printf("     Minimum:             %ld", sums.lmin));
        L.push_back(cv_printf("     Maximum:             %ld", sums.lmax));
        L.push_back(cv_printf("     Approximate Average: %.6f", sums.average()));
        break;
    case CV_SUM_UNSIGNED:
        L.push_back(cv_printf("     Minimum:             %lu", sums.umin));
        L.push_back(cv_printf("     Maximum:             %lu", sums.umax));
        L.push_back(cv_printf("     Approximate Average: %.6f", sums.average()));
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
    const bool numeric = kind == CV_SUM_REAL || kind == CV_SUM_SIGNED || kind == CV_SUM_UNSIGNED;
    if (numeric && marks.any())
        marks.left_out_lines(sums.missing, sums.invalid, &L);
    ts_cleanup_occurrence_1(tree);
}

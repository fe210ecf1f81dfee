// column_values.cpp - one page of a column's values read from the data file
// and formatted by the column's data type, where an item lies in the file,
// SPREADSHEET fields, and what the window says about a data file whose rows
// do not lie where the label puts them.  The formatting itself is in
// column_format.cpp and bit_fields.cpp, the reading in item_reader.cpp, the
// summary in column_summary.cpp.
#include "column_values.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "item_reader.h"
#include "ky_keywords.h"
#include "line_reader.h"
#include "table_records.h"
#include "text_lines.h"

using namespace cv_detail;

const char* const cv_past_end_text = "(past end of file)";

namespace {
const char* const kShifted = "Values are shown as the label describes them; they may be shifted.";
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

bool cv_field_delimiter(OBJDESC* table_node, char* delim, std::string* error)
{
    char* raw = nullptr;
    if (KyKwdValuetoStr("FIELD_DELIMITER", table_node, &raw) != 0 || !raw) {
        *error = "Cannot find FIELD_DELIMITER keyword in the label";
        return false;
    }
    // "COMMA", 'COMMA', COMMA and comma all name the comma.
    if (cv_value_is(raw, "COMMA"))
        *delim = ',';
    else if (cv_value_is(raw, "SEMICOLON"))
        *delim = ';';
    else if (cv_value_is(raw, "VERTICAL_BAR"))
        *delim = '|';
    else if (cv_value_is(raw, "TAB"))
        *delim = '\t';
    else {
        *error = "Unknown FIELD_DELIMITER value in the label";
        return false;
    }
    return true;
}

char* cv_spreadsheet_field(OBJDESC* table_node, const char* record, long field, std::string* error, bool* lacking)
{
    char delim = 0;
    if (!cv_field_delimiter(table_node, &delim, error))
        return nullptr;
    // The fields as every reader of the table splits them: double quotes
    // hide the delimiter, an apostrophe is a character.
    const std::vector<std::string_view> fields = KylSplitFields(record ? record : "", delim);
    const bool held = field >= 1 && size_t(field) <= fields.size();
    if (lacking)
        *lacking = !held;
    const std::string wanted = held ? std::string(fields[size_t(field) - 1]) : std::string();
    size_t b = 0, e = wanted.size();
    while (b < e && wanted[b] == '"')
        ++b;
    while (e > b && wanted[e - 1] == '"')
        --e;
    return cv_strdup(wanted.substr(b, e - b).c_str());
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
    // Values that may be shifted say so where they are shown.
    if (!page->lines.empty())
        if (const std::string shifted = cv_shift_warning(fv, table); !shifted.empty())
            page->lines.insert(page->lines.begin(), "  (" + shifted + ")");
}

namespace {

// The object access library's size check of fixed-length files, done here
// without opening a stream (a label's RECORD_BYTES alone would size the
// stream's buffer): FILE_RECORDS x RECORD_BYTES against the file's `bytes`.
void record_size_warning(const cv_file_values& root_values, TABLE_INFO* t, long bytes, std::vector<std::string>* out)
{
    // The records of the FILE object that holds the table, not those the
    // label's first FILE object gave the whole label.
    cv_file_values fv{};
    cv_table_file_values(root_values, t, &fv);
    const std::string record_type = fv.cv_record_type ? fv.cv_record_type : "";
    cv_free_file_values(&fv);
    const bool fixed = record_type == "FIXED LENGTH";
    if (fixed && fv.cv_record_bytes > 0 && fv.cv_file_records > 0) {
        const __int128 claim = __int128(fv.cv_record_bytes) * fv.cv_file_records;
        if (claim != bytes)
            out->push_back(cv_printf("The data file holds %ld bytes, but the label's FILE_RECORDS x RECORD_BYTES "
                                     "(%ld x %ld) is %lld bytes.",
                                     bytes, fv.cv_file_records, fv.cv_record_bytes,
                                     claim > __int128(LLONG_MAX) ? LLONG_MAX : (long long)claim));
    }
}

// An ASCII table's first row end (an LF, a CR LF or a CR alone, as every
// reader cuts lines) away from its row length.
void row_end_warning(TABLE_INFO* t, __int128 row_len, std::vector<std::string>* out)
{
    KylLineReader first(t->fname, t->data_location - 1, long(row_len) + 2);
    long len = 0, content = 0;
    bool ended = false;
    if (!first.next(&len, &content, &ended) || !ended)
        return;
    if (__int128(len) != row_len)
        out->push_back(cv_printf("The first row of the data file ends after %ld bytes (at its CR or LF), "
                                 "but the label's row is %lld bytes (ROW_BYTES %ld).",
                                 len, (long long)row_len, t->row_bytes));
}

// The rows the label places against the bytes the file holds: a label
// without FILE_RECORDS is checked too.  The last row needs no suffix after
// it.
void extent_warning(TABLE_INFO* t, long bytes, __int128 row_len, std::vector<std::string>* out)
{
    const __int128 first = __int128(t->data_location) - 1 + t->prefix_bytes;
    const __int128 need = first + (__int128(t->row_count) - 1) * row_len + t->row_bytes;
    if (!is_spreadsheet(t) && t->row_count > 0 && t->row_bytes > 0 && t->prefix_bytes >= 0 && t->suffix_bytes >= 0 &&
        t->data_location >= 1 && need > bytes) {
        const __int128 after = bytes - first;
        const long whole = after < t->row_bytes ? 0 : long((after - t->row_bytes) / row_len + 1);
        out->push_back(cv_printf("The data file holds %ld bytes, but the label's %ld rows of %lld bytes from byte "
                                 "%ld need %lld: it holds %ld of them whole.",
                                 bytes, t->row_count, (long long)row_len, t->data_location,
                                 need > __int128(LLONG_MAX) ? LLONG_MAX : (long long)need, whole));
    }
}

}  // namespace

std::vector<std::string> cv_table_size_warnings(const cv_file_values& root_values, TABLE_INFO* t, bool with_extent)
{
    std::vector<std::string> out;
    if (t && t->data_problem) {
        out.push_back(t->data_problem);
        return out;
    }
    if (!t || !t->has_data_file || !t->fname)
        return out;
    const long bytes = cv_file_bytes(t->fname);
    if (bytes < 0)
        return out;
    record_size_warning(root_values, t, bytes, &out);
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
        row_len < (1 << 20))
        row_end_warning(t, row_len, &out);
    // Rows read from their lines cannot shift, whatever the records say.
    const bool shifted = !out.empty() && !t->rows_note;
    if (t->rows_note)
        out.push_back(t->rows_note);
    if (places) {
        for (std::string& note : cv_row_notes(*places, long(row_len)))
            out.push_back(std::move(note));
        if (with_extent && places->count() < t->row_count)
            out.push_back(cv_printf("The data file holds %ld of the label's %ld rows from byte %ld.",
                                    places->count(), t->row_count, t->data_location));
    } else if (with_extent) {
        extent_warning(t, bytes, row_len, &out);
    }
    if (shifted)
        out.push_back(kShifted);
    return out;
}

std::string cv_shift_warning(const cv_file_values& root_values, TABLE_INFO* t)
{
    const std::vector<std::string> warnings = cv_table_size_warnings(root_values, t, false);
    return !warnings.empty() && warnings.back() == kShifted ? warnings.back() : std::string();
}

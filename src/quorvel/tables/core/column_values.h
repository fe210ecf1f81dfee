// column_values.h - reading and formatting the values of one table column
// (or bit column) for a page of rows, and the column summary over all rows.
// The table display window writes what these give into its text view and
// message boxes; nothing here calls the toolkit.
//
// Only the rows asked for are read: each fixed-table value is found by
// seeking to its computed offset; SPREADSHEET records are read one text
// line at a time from the table's start.
#ifndef QUORVEL_COLUMN_VALUES_H
#define QUORVEL_COLUMN_VALUES_H

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "table_descriptions.h"

struct KyStreamStruct;

// Where the window stands: the page of rows and the item shown.
struct cv_view {
    long row_offset = 0;      // first row shown, from 0
    long display_rows = 15;   // rows per page
    long current_column = 1;  // number of the current column, from 1
    long column_offset = 0;   // items of the columns before it
    long item_count = 1;      // item of the current column, from 1
    long bit_item_count = 1;  // item of the current bit column, from 1
    LOGICAL show_bit_column = 0;
    LOGICAL show_items = 0;
};

// A message for a box, in the order it is to be shown.
enum cv_message_kind { CV_NOTE = 0, CV_ERROR = 1, CV_WARNING = 2 };
struct cv_message {
    int kind;
    std::string text;
};

// What reading one row's item gave.
enum cv_got {
    CV_GOT_VALUE,  // the item, whole
    CV_GOT_PART,   // the data file ends inside the item
    CV_GOT_NONE,   // the data ended before it (or a message says why)
};

// The line text of a row whose item the data file holds only in part.
extern const char* const cv_past_end_text;

// One page of the data text.
struct cv_page {
    bool shown = false;        // the values were read: lines replace the text
    bool clear_text = false;   // not shown, and the text is to be emptied
    std::vector<std::string> lines;
    std::vector<cv_message> messages;
};

// Length of one piece of a data-text line.
constexpr size_t kCvLinePiece = 150;

// The data-text lines of row r (from 0) holding `text`.
void cv_value_lines(long row, const std::string& text, std::vector<std::string>* lines);

// Reads and formats the page; never posts anything itself.
void cv_read_page(const cv_file_values& fv, TABLE_INFO* table, COLUMN_INFO* column, COLUMN_INFO* bit_column,
                  const cv_view& view, cv_page* page);

// Byte offset (from 0) of item `item` (from 1) of `column` in row `row`
// (from 0), with the UNSPANNED block correction; -1 when it, the item's
// bytes or the byte after them do not fit a file offset.
long cv_value_offset(const cv_file_values& fv, const TABLE_INFO* table, const COLUMN_INFO* column, long row,
                     long item);

// Reads `size` bytes at `offset` into a new zero-filled buffer of size + 1
// bytes (caller frees); *bytes_read gets what arrived.
unsigned char* cv_read_value(FILE* data_file, long offset, long size, long* bytes_read);

// The character a SPREADSHEET's FIELD_DELIMITER names; false with *error
// set when it is missing or names none.
bool cv_field_delimiter(OBJDESC* table_node, char* delim, std::string* error);
// Field `field` (from 1) of one SPREADSHEET record, quotes at its ends
// dropped, as a new string; null with *error set for an unusable
// FIELD_DELIMITER.  *lacking, when given: the record holds fewer fields
// (the text is then empty, and no value).
char* cv_spreadsheet_field(OBJDESC* table_node, const char* record, long field, std::string* error,
                           bool* lacking = nullptr);
// The field a column item names: the items of the columns before it plus
// the item.
long cv_spreadsheet_field_number(const cv_view& view);

// Text of a column value (caller frees); `size` asterisks when no formatter
// can show it.
char* cv_format_column_value_1(COLUMN_INFO* column_info, unsigned char* buffer, long size, TABLE_INFO* table_info);
// Text of the bit field of `bit_column`, item `bit_item`, inside the column
// value `buffer` of `size` bytes; 8 asterisks when it cannot be shown (also
// for a field beyond the value's bytes or wider than 64 bits).
char* cv_format_bit_value(COLUMN_INFO* bit_column, long bit_item, unsigned char* buffer, long size,
                          const char* column_data_type, TABLE_INFO* table_info);
// Copies bits start .. start+n-1 (item `bit_item`) of the value into the
// 8-byte big-endian buffer, right-justified and sign-extended when asked;
// false when they do not lie inside the value's `size` bytes or n is not
// 1..64.
bool cv_justify_bits(const COLUMN_INFO* bit_column, long bit_item, const unsigned char* buffer, long size,
                     LOGICAL signed_value, unsigned char out[8]);
unsigned char* ft_msb_binary_2(unsigned char* text, long size);

// What the window says about a data file whose rows do not lie where the
// label puts them: the library's size warning for fixed-length files, and
// for ASCII tables a row end (CR or LF) away from ROW_BYTES; with_extent,
// also a file too short for the rows the label claims (with or without
// FILE_RECORDS).  Each text names both sizes; empty when all agrees.
std::vector<std::string> cv_table_size_warnings(const cv_file_values& fv, TABLE_INFO* table,
                                                bool with_extent = false);
// The line that every view of a table's values (the page, the summary, the
// plot) carries where its rows may not lie where the label places them, as
// the size warnings end with it; "" where they do.
std::string cv_shift_warning(const cv_file_values& fv, TABLE_INFO* table);

// ---------------------------------------------------------------------------
// Column summary

enum cv_summary_kind { CV_SUM_NONE = 0, CV_SUM_REAL, CV_SUM_CHARACTER, CV_SUM_SIGNED, CV_SUM_UNSIGNED, CV_SUM_DATE };

typedef struct occurrence_entry {
    char* string;
    struct occurrence_entry* left_child;
    struct occurrence_entry* right_child;
    long count;
} OCCURRENCE_ENTRY;

extern long ts_occurrence_count_1;  // distinct values in the tree
extern long ts_line_count_1;        // occurrence lines printed

// Counts `string` in the tree; returns the (new) root.
OCCURRENCE_ENTRY* ts_insert_occurrence_1(OCCURRENCE_ENTRY* occurrence_root, const char* string);
// One line per node in byte order.
void ts_occurrence_lines(OCCURRENCE_ENTRY* occurrence_root, std::vector<std::string>* lines);
OCCURRENCE_ENTRY* ts_cleanup_occurrence_1(OCCURRENCE_ENTRY* occurrence_root);

// The summary kind of the item shown: the bit column's type in bit-column
// mode, else the column's.
int cv_summary_kind_of(COLUMN_INFO* item, bool bit_column_mode, const char* interchange_format);

struct cv_summary {
    bool clear_text = false;  // the text view is emptied before the lines
    std::vector<std::string> lines;
    std::vector<cv_message> messages;  // in the order to be shown
    long rows_read = 0;
    long values_counted = 0;
    long values_left_out = 0;  // equal to the item's MISSING_ or INVALID_CONSTANT
};

// Whether the summary takes the numbers of `column`'s items straight from
// their bytes (binary integers of 1, 2, 4 and 8 bytes, IEEE reals of 4 and 8
// bytes); the items of other columns are formatted and their texts scanned.
bool cv_summary_reads_bytes(const COLUMN_INFO* column, const TABLE_INFO* table);
// The number the summary takes from the bytes of one such item: the one
// the item's formatted text scans to.  False where that text does not scan
// (asterisks, or a number that reads back out of the range of doubles).
bool cv_summary_item_number(const COLUMN_INFO* column, const TABLE_INFO* table, const unsigned char* bytes,
                            double* value);

// The line a summary shows in place of its numbers when there is no value
// to summarise: the table has no rows, or every value is a no-data constant.
extern const char* const cv_summary_no_values;

// The values that stand for no data in a column: which of its
// MISSING_CONSTANT and INVALID_CONSTANT a value of one of its items equals.
// The one rule (cv_detail::NoDataMarks) by which the summary, the plot and
// the image display leave such values out.
class cv_no_data {
public:
    enum { VALUE = 0, MISSING = 1, INVALID = 2 };
    // The constants of `column`, a column of `table`, as its items' values
    // (a based constant of a binary item is its bit pattern).
    cv_no_data(const COLUMN_INFO* column, const TABLE_INFO* table);
    ~cv_no_data();
    cv_no_data(const cv_no_data&) = delete;
    cv_no_data& operator=(const cv_no_data&) = delete;
    // Whether the column gives a constant that is a number.
    bool any() const;
    // Which constant the value v, as the item's text reads, equals: an
    // integer item's as the integer it is, a 4-byte real's at single
    // precision.
    int of(double v) const;
    // "8 equal to MISSING_CONSTANT (1.E32)" for each constant the column
    // gives, joined by ", ".
    std::string counts_text(long missing, long invalid) const;

private:
    struct marks;
    std::unique_ptr<marks> marks_;
};

// Summarises the item shown over every row of the table.
void cv_summarize(const cv_file_values& fv, TABLE_INFO* table, COLUMN_INFO* column, COLUMN_INFO* bit_column,
                  const cv_view& view, cv_summary* out);

#endif

// table_rows.h - what the table control shows of a flattened table: one
// column description per displayed column with its display width and
// heading (long names abbreviated, index-table columns noticed), and the
// text of one row, every field formatted by its data type with the time
// and hexadecimal display options.  No toolkit calls: messages are
// collected for the caller to show once the page is drawn.
#ifndef QUORVEL_TABLE_ROWS_H
#define QUORVEL_TABLE_ROWS_H

#include <string>
#include <vector>

#include "column_values.h"
#include "flat_columns.h"
#include "tagrove3.h"

// One displayed column, in a singly linked list in display order.
struct COLinfo {
    char* data_type;   // DATA_TYPE text of the column (the flat table's; read only)
    long sb;           // START_BYTE, from 1 within a row
    long nb;           // BYTES
    short time_parse;  // 1: values shown as day and clock time
    int width;         // characters the row text checks fields against
    short as_text;     // 1: a type the row text cannot format, shown as its characters
    short outside;     // 1: the column lies outside its row; said once, its field left blank
    struct COLinfo* next;
};
typedef COLinfo col_info;

// Process-wide display options (menu items 1032 and 1057); both 0 at start.
extern short timeparse;
extern short hexparse;

// Type codes of the row text.
enum {
    TT_TEXT = 1, TT_IEEE_REAL = 2, TT_MSB_INT = 3, TT_LSB_INT = 4, TT_PC_REAL = 5, TT_ASCII_INT = 6,
    TT_ASCII_REAL = 7, TT_TIME = 8, TT_MSB_UINT = 9, TT_LSB_UINT = 10, TT_BITS = 11, TT_LSB_BITS = 12,
    TT_BOOLEAN = 14
};
// The code of a column's DATA_TYPE; -1 (with a message) for an unknown
// one.  Both give LSB_BIT_STRING the bit-string code 11 (the row text puts
// the last byte first, as the type asks).
int GetDataType1(const col_info* c, std::vector<cv_message>* messages = nullptr);
int GetDataType2(const col_info* c, std::vector<cv_message>* messages = nullptr);
bool tt_is_numeric(int code);
bool tt_is_integer(int code);

// Fills data_type, sb and nb from column n of the flat table and clears
// next; 0 after a message when the column's label object lacks one of them.
// data_type then points into the table.
int GetColumnInfo1(const flat_table& table, size_t n, col_info* c, std::vector<cv_message>* messages);

// Index-table columns noticed among the headings: columns named PATH_NAME,
// FILE_NAME and FILE_SPECIFICATION_NAME exactly (COMMAND_FILE_NAME and the
// like name other files).
struct index_columns {
    int type = 0;  // 2: PATH_NAME / FILE_NAME columns, 1: FILE_SPECIFICATION_NAME
    int pn = -1, fn = -1, fsn = -1;
};
// The product a row names: PATH_NAME with FILE_NAME when both are there,
// else FILE_SPECIFICATION_NAME (a FILE_NAME beside it names a data file),
// else FILE_NAME or PATH_NAME alone.
int index_table_type_of(const index_columns& columns);

// The column set-up of a page: `first` (allocated by the caller) becomes
// the head of the list, one element per displayed column.
struct column_setup {
    std::vector<int> widths;      // display widths, without the row-number column
    std::string headings;         // each heading followed by a tab
    std::string nick_data;        // "<heading> for <name>\r" per abbreviated heading
    index_columns index;
    int iw = -1;                  // index of the last column set up
    std::vector<cv_message> messages;
};
// Sets up `diff` columns of the flat table from its column `from` (0 the
// first); the list's data types point into the table, which outlives it.
// 1, or 0 after a message (the caller closes its window).  later_page: the
// set-up of a page the paging dialog turned to (its messages and type codes).
int column_odds_ends(const flat_table& columns, size_t from, int diff, bool from_qube, bool side_data_flag,
                     size_t headings_length, col_info* first, column_setup* out, bool later_page = false);
// Marks the columns of the list from `first` (set up from the flat table's
// columns from `from` on, in order) that lie outside a row of `row_bytes`
// bytes, and says each once, by name, with the reason every reader of the
// table gives.
void mark_columns_outside(const flat_table& columns, size_t from, col_info* first, long row_bytes,
                          std::vector<cv_message>* messages);
// Frees the elements after `first` (the caller's).
void free_col_list(col_info* first);

// Where a table's rows lie in its data file, worked out from its
// description without overflow.
struct table_rows_layout {
    long offset = 0;     // byte (from 0) of the first row's first column byte
    long stride = 0;     // bytes from one row to the next (prefix, row, suffix)
    long row_bytes = 0;  // ROW_BYTES: the bytes a row's text is made from
    long prefix = 0;     // ROW_PREFIX_BYTES
};
// "" with *out filled, else the message that refuses the table: sizes that
// are missing, negative or too large to be added up.
std::string table_rows_layout_of(const TABLE_INFO* t, table_rows_layout* out);
// Whole rows a data file of file_bytes holds (the last row needs no suffix).
long table_rows_present(const table_rows_layout& layout, long file_bytes);
// Byte offset of row `row` (from 0); -1 when it lies beyond what a long holds.
long table_row_at(const table_rows_layout& layout, long row);
struct cv_row_places;
// Byte offset of row `row`'s ROW_BYTES and *held, how many of them are the
// row's: all of them at equal steps (places null), else the row's place in
// its STREAM line or variable-length record, fewer in a short line (the
// rest of such a row is blank).  -1 for a row not placed.
long table_row_place(const table_rows_layout& layout, const cv_row_places* places, long row, long* held);
// Most BYTES a displayed column may have: its width sums stay small numbers.
constexpr long kTableColumnBytesMax = 1L << 28;
// "" when every column's BYTES can be read from a data file of file_bytes
// (file_bytes < 0: not known), else the message that refuses the table.
std::string table_columns_problem(const flat_table& columns, long file_bytes);
// Where the rows of t lie (*out), and "" when the table can be shown from
// its data file, else the message that refuses it: table_rows_layout_of,
// then table_columns_problem against the file when it holds a row.
std::string table_placement_problem(const TABLE_INFO* t, const flat_table& columns, table_rows_layout* out);

// Most characters of one row's text; what does not fit is dropped.
constexpr size_t kRowTextMax = 4999;

// The text of one row for the control: row_number, a tab, then each
// column's field and a tab.  `row` holds row_bytes bytes, or, with held 0
// or more, only its first `held` bytes, the rest of the row being blanks
// the file does not hold (a STREAM row's line shorter than ROW_BYTES): the
// row is then never copied out to ROW_BYTES, which a label may set far past
// the file's size.  When a real shown as time turns out negative, timeparse
// is switched off and *time_switched_off set (the caller unchecks the menu
// item).
std::string table_row_text(const col_info* cols, const unsigned char* row, long row_bytes, long row_number,
                           bool from_qube, std::vector<cv_message>* messages, bool* time_switched_off,
                           int (*type_of)(const col_info*, std::vector<cv_message>*) = GetDataType1,
                           long held = -1);

// Rewrites a numeric field as day and clock time when the column asks for
// it (see table_rows.cpp).  *is_real is cleared when the text was replaced.
void parse_as_seconds(std::string& field, bool numeric, short time_parse, bool* is_real, bool* time_switched_off);

#endif

// The product a row of a PDS index table names: type 1 the
// FILE_SPECIFICATION_NAME field (column fsn), type 2 the PATH_NAME field
// (pn) followed by FILE_NAME (fn); fields count from 0 after the row
// number.  The path is relative to the volume root, the nearest directory
// at or above the index file's own in which the product exists (tried as
// written, then in lower case); '\' are taken as '/'.  Empty, with a
// message, when the row names nothing usable or no such product exists; a
// path that would climb out of the volume ("..", absolute) is refused.
std::string index_product_path(const std::string& index_file, const std::string& line, int type, int pn, int fn,
                               int fsn, std::vector<cv_message>* messages);

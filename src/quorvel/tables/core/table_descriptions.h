// table_descriptions.h - what the table display tool reads from a parsed
// label before it shows any value: the record and blocking values of the
// data file, the list of the label's table-like objects with their sizes,
// data file and byte location, the columns of each table (COLUMN and FIELD
// objects, CONTAINER objects expanded repetition by repetition) and the bit
// columns of each column.  Nothing here reads the data file, and nothing
// here calls the toolkit.
//
// Every string of the records is a heap block (calloc) owned by its record;
// cv_free_table_list releases a whole list.
#ifndef QUORVEL_TABLE_DESCRIPTIONS_H
#define QUORVEL_TABLE_DESCRIPTIONS_H

#include <string>

#include "table_utils.h"
#include "tagrove3.h"

typedef void* AGGREGATE;  // old-style aggregate node; never filled

// One CONTAINER object met (a container inside a container: one per
// repetition of the outer one), in the order met.
typedef struct container_info {
    long start_byte;    // START_BYTE; shifted into its outer container
    long repetitions;   // REPETITIONS
    long bytes;         // BYTES
    char* name;         // NAME as written (quotes kept); null when absent
    long columns;       // column records of its own children in one repetition
    long container_id;  // position from 1 in the table's container list
    struct container_info* next_container;
    struct container_info* prev_container;
} CONTAINER_INFO;

// A column, or a bit column of a column.
typedef struct column_info {
    AGGREGATE column;         // always null
    char* name;               // NAME without double quotes; "Unknown"
    char* col_class;          // class name; "COLUMN" / "BIT_COLUMN"
    char* data_type;          // normalised type when listed; "Unknown"
    char* display_format;     // always "TEXT"
    long size;                // bytes (bit column: bits); -1 when missing
    long start;               // START_BYTE from 1 in the row (bit column: START_BIT); -1
    long items;               // ITEMS; 1
    long item_offset;         // ITEM_OFFSET; the size
    long bit_column_count;    // bit columns of the column
    LOGICAL display;          // 1
    short is_in_container;    // 1 for a column made from a container
    long col_num;             // number within one repetition of its container
    long rep_num;             // repetition (from 1) that made it
    long which_container;     // container_id of that container
    struct column_info* bit_columns;  // current bit column of the list
    struct column_info* next;
    struct column_info* prev;
    // MISSING_CONSTANT and INVALID_CONSTANT as the label writes them (the
    // values that stand for no data); null when not given.
    char* missing_constant;
    char* invalid_constant;
    // 1 when the texts above (name, class, type, format, constants) are
    // those of the record made from the same label object in an earlier
    // repetition of its container, and go with that record: a container
    // repeats its columns' places, not their texts.
    short shares_text;
} COLUMN_INFO;

// One table-like object; the records form a doubly linked list in label
// order.
struct TABLE_INFO {
    OBJDESC* table;             // the table's node (not owned)
    COLUMN_INFO* columns;       // current column of the list
    char* name;                 // NAME without quotes, else the class name
    char* cv_class;             // class name of the node
    char* fname;                // data file path as resolved; "Unknown"
    char* interchange_format;   // normalised INTERCHANGE_FORMAT / FORMAT; "Unknown"
    long row_count;             // ROWS, else RECORDS, else 1
    long column_count;          // column records built
    long row_bytes;             // ROW_BYTES, else BYTES, else RECORD_BYTES; -1
    long prefix_bytes;          // ROW_PREFIX_BYTES; 0
    long suffix_bytes;          // ROW_SUFFIX_BYTES; 0
    long data_location;         // byte position from 1 of the first byte; -1 when
                                // the pointer cannot be placed in the file
    struct TABLE_INFO* next;
    struct TABLE_INFO* prev;
    long container_count;
    CONTAINER_INFO* container;  // first container of the list
    int axes;
    int axis_items[6];
    // 1 when the label names the table's data file (a pointer was found and
    // its file name fits); 0 leaves fname "Unknown" and nothing is read.
    short has_data_file;
    // Column records the label asks for beyond those listed (a label that
    // claims more than kCvMaxColumnRecords); 0 normally.
    long columns_not_listed;
    // The data file's name as the label gives it, without its directory
    // (the product's own name for an attached table); "Unknown".
    char* data_file_name;
    CONTAINER_INFO* last_container;  // last of the container list, where records are added
    // How the rows follow the data file's records (cv_row_kind: at equal
    // steps, a line each (STREAM or SPREADSHEET), in VARIABLE_LENGTH
    // records) and, for the latter two, where they were found: owned, made
    // when first asked for (cv_table_row_places).
    int row_kind;
    struct cv_row_places* places;
    // Why the table's data cannot be read: its pointer's start has no place
    // in the data file (data_location is then -1), or the file is no regular
    // file.  Null when they can.  Every reader of the table says it.
    char* data_problem;
    // A fixed-length table of text whose lines disagree with ROW_BYTES by
    // their line end alone is read from its lines (row_kind a line each):
    // what every window says of it, once.  Null otherwise.
    char* rows_note;
};

// The pointer keyword of a table.
enum { CV_POINTER_NAME_BYTES = 258 };
typedef struct pointer_info {
    char name[CV_POINTER_NAME_BYTES];       // pointer name without '^'
    unsigned long location;                 // start location; 1 when none given
    char file_name[CV_POINTER_NAME_BYTES];  // file it names; empty when none
    LOGICAL is_attached;                    // set to 1, not consulted
    LOGICAL has_byte_loc;                   // 1 bytes, 0 records
} POINTER_INFO;

// The record values of the data file, from the label root.
struct cv_file_values {
    char* cv_record_type;     // normalised RECORD_TYPE when listed; "Unknown"
    char* cv_blocking_type;   // normalised BLOCKING_TYPE when listed; "Unknown"
    long cv_block_bytes;
    long cv_block_records;
    long cv_record_bytes;
    long cv_file_records;
};

// Most column records, and most container records, one table lists: a
// label whose containers repeat beyond this is cut there (with a note), so
// it cannot exhaust memory.
constexpr long kCvMaxColumnRecords = 100000;

// The sorted word lists and the index of each one's last name.
extern char* cv_type_list_1[];
extern char* cv_bit_type_list_1[];
extern char* cv_display_list_1[];
extern char* cv_format_list_1[];
extern char* cv_record_type_list_1[];
extern char* cv_blocking_type_list_1[];
extern long cv_type_end_1, cv_bit_type_end_1, cv_display_end_1, cv_format_end_1, cv_record_type_end_1,
    cv_blocking_type_end_1;

// Class patterns of table-type objects, in the order they are looked for
// (the shell's dispatch and FindTableObj use the same list).  NULL-ended.
extern const char* const ql_table_classes[];

// A new normalised copy of a keyword value: the quotes around it dropped
// (a quoted and a bare value mean the same in a label), '_' to blank, runs
// of blanks to one, ends trimmed, upper case; with drop_quotes also without
// any '"' inside.
char* cv_normalise(const char* value, bool drop_quotes);
// Whether a keyword value is the word, compared alike whether either is
// quoted or bare, in any case, with '_' and blanks alike
// (cv_value_is("\"FIXED_LENGTH\"", "FIXED_LENGTH")).  Null is no word.
// Every table view compares keyword values it reads through this.
bool cv_value_is(const char* value, const char* word);

// The file values of the label root (strings new).
void cv_read_file_values(OBJDESC* root, cv_file_values* out);
// The record values that hold for table t (strings new): each one the FILE
// object that holds it gives (a label of several FILE objects gives each
// its own records), the others the label root's.
void cv_table_file_values(const cv_file_values& root_values, const TABLE_INFO* t, cv_file_values* out);
// Where t's rows lie record by record, found on first asking; null for a
// table whose rows lie at equal steps.
const struct cv_row_places* cv_table_row_places(TABLE_INFO* t);
void cv_free_file_values(cv_file_values* values);

// The table list of the label, every table-type object in label order;
// its first record, or null when there is none.  file_id is the path of
// the label's own file: relative data file names resolve in its directory
// first.
TABLE_INFO* cv_build_table_list(OBJDESC* root, const char* file_id, cv_file_values* file_values);
// Frees the whole list that `any` belongs to (null: nothing).
void cv_free_table_list(TABLE_INFO* any);

// The rows a table is shown with, decided the same way by every window that
// reads a table's ROWS (the table display, the index window, the plot):
// ROWS of `table`, else of `also` (the index window takes the label's own
// ROWS too; may be null), else RECORDS of `records_of`, else 1.  A ROWS
// that is there but gives no count (not a whole number, beyond 64 bits,
// below 0) is never taken as missing in silence: `said` names the table,
// ROWS, what is wrong with it and the rows shown, in the words of one box.
// A missing ROWS leaves `said` empty and sets `missing` (and `no_records`
// when RECORDS is missing too) for the caller's own warnings.  Nothing is
// reported through the libraries.
struct cv_row_count {
    long rows = 1;
    bool missing = false;
    bool no_records = false;
    std::string said;
};
cv_row_count cv_table_rows(OBJDESC* table, OBJDESC* also, OBJDESC* records_of);

void get_table_key_words(OBJDESC* op, TABLE_INFO* table_ptr, long* record_bytes);
COLUMN_INFO* cv_get_column_info_2(OBJDESC* op, TABLE_INFO* table_info, long start_byte);
COLUMN_INFO* cv_get_bit_column_info_1(OBJDESC* op, COLUMN_INFO* column_info);
CONTAINER_INFO* get_container_params(OBJDESC* container_ptr, TABLE_INFO* table_info);

// The position-th "^name" keyword of the label: 1 with the record filled;
// 0 when there is none; -1 when it names a file whose name does not fit
// the record (file_name left empty).
int cv_get_pointer(OBJDESC* root, const char* pointer_name, int pointer_position, POINTER_INFO* pointer_info);

// First record of a list from its current element.
COLUMN_INFO* cv_first_column(COLUMN_INFO* c);
TABLE_INFO* cv_first_table(TABLE_INFO* t);
// The container record with that id, or null.
CONTAINER_INFO* cv_container_of(TABLE_INFO* t, long container_id);

#endif

// table_flattening.h - turns a table's label description into plain
// columns before its rows are read: bit columns removed, CONTAINER objects
// repeated into columns, ARRAY objects made into one text column each,
// COLUMN objects with several ITEMS divided into one column per item, and
// the DATA_TYPE values put in normal form.  Works on the label tree only;
// problems go to the program's message boxes through the label library's
// message hook.  No toolkit calls.
//
// ctr_to_cols and array_to_column return a new tree (a deep copy) and leave
// the given one as it was; the caller owns the copy.  The other operations
// change the tree they are given.
//
// This is the flattening as label trees: container members and items are
// copied whole, every keyword with them, so the copies are weighed in bytes
// before the first is made (kTableCopyBytesMax).  The table window lays its
// columns out without copying (flat_columns.h), through the same steps.
#ifndef QUORVEL_TABLE_FLATTENING_H
#define QUORVEL_TABLE_FLATTENING_H

#include "tagrove3.h"

// Removes every bit column under op (op's own subtree only: the bit columns
// of objects later in the label are not op's).  1, or 0 after a message.
int remove_bitcols(ODLTREE op);

// One pass of container expansion over a copy of root.  Returns the tree to
// use from now on (root itself when there was nothing to expand), or null
// after a message.  *flag is 1 when a pass expanded something (call again
// with the returned tree until it is 0); *columns the table's new COLUMNS.
ODLTREE ctr_to_cols(ODLTREE root, long* columns, short* flag);
// Repeats the container's members REPETITIONS times as children of table.
// Returns table, or null after a message.
ODLTREE redo_container(ODLTREE container, ODLTREE table);
// Puts the table's named children with START_BYTE in START_BYTE order.
int sort_subobjects(ODLTREE root);
// Each ARRAY child of the table gets a CHARACTER column of its whole size
// (in a copy of root).  Returns the tree to use, or null after a message.
ODLTREE array_to_column(ODLTREE root, long* columns);
ODLTREE redo_array(ODLTREE array, ODLTREE table);
// Divides every COLUMN child with more than `width` ITEMS into one column
// per item.  1, or 0 after a message.
int table_select_divide_columns(ODLTREE table, long width);
// A new array (free()) of the table's column-type children; *count their
// number.  kind 1 leaves CONTAINER objects out.  Null after a warning.
ODLTREE* table_select_do_subnodes(ODLTREE lp, int* count, short kind);
// DATA_TYPE values of the table and its children in normal form
// ("MSB INTEGER" -> MSB_INTEGER; UNSIGNED_ASCII_INTEGER -> ASCII_INTEGER;
// BINARY_CODED_DECIMAL -> MSB_BIT_STRING; in an ASCII table INTEGER and
// REAL are the text forms).  1, or 0 after a message
// (posted only when `warn`).
int table_select_fix_data_types(ODLTREE table, bool warn);

// The table object of a label: the first top-level object whose class ends
// in TABLE, else SERIES, SPECTRUM, PALETTE, GAZETTEER, HEADER; else the root
// when it is itself of such a class; else null.
ODLTREE table_select_find_table(ODLTREE root);

// What the two load guards ask about: the largest REPETITIONS of the
// containers from op on, and the table's column count with its largest
// BYTES.
long table_largest_container(ODLTREE op);
long table_count_columns(ODLTREE table, long* largest_bytes);
// The questions' texts and limits.
constexpr long kTableContainerAsk = 21;   // repetitions from which to ask
constexpr long kTableColumnsAsk = 200;    // more columns than this: ask
constexpr long kTableColumnBytesAsk = 750;

// About how many columns the flattening makes of the table: each
// container's children times its REPETITIONS, a column per item; above
// `cap`, cap + 1 (so a label of deep nesting is weighed, not expanded).
long table_flat_column_count(ODLTREE table, long cap);

// Most bytes the copies of a table's description may take in the
// label-tree form: a container repeats its members' keywords, a
// multi-item column its own, once per copy.
constexpr long kTableCopyBytesMax = 128000000;

// The whole flattening as a label tree, in the order the table window lays
// its columns out (the guards excepted): a new tree owned by the caller,
// or null after a message.  *columns is the table's column count
// afterwards.
ODLTREE table_flatten(ODLTREE root, long* columns, bool warn);

void unquote_string(char* text);
void name_shrink(char* text);
void shrink(char* text);

#endif

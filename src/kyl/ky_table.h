// Table, array, histogram and history reads, and cuts of tables.
//
// The file readers follow the one read pipeline of sdt.h (working copy of
// the label node, stream decomposition tree, filled destination buffer,
// record stream, label rewrite): the object they return owns a private,
// parentless label tree whose keywords describe the data in memory, and a
// buffer of the converted data; release it with KyDeleteObject.  NULL means
// failure, with ky_errno and error_string set and the message reported.
//
// Data that end before the object does are not a failure: the object comes
// back with what arrived (the rest keeps its fill: blanks for ASCII
// destinations, zeros for binary ones), after "<reader>: KylReadStream
// returned error, aborting." is printed, and ky_errno is left at
// KY_WARN_DATA_SHORT (905, reported as a warning) with error_string saying how many
// bytes and rows arrived of how many.  Callers that want to show it read
// ky_errno right after the call.
#ifndef KY_TABLE_H
#define KY_TABLE_H

#include "kyl.h"

// Reads a GAZETTEER, PALETTE, SERIES, SPECTRUM or TABLE (INDEX_TABLE and
// the like included), or a COLLECTION whose parent is neither a COLLECTION
// nor an ARRAY.  input_node stays in the caller's label and must have a
// parent (the file keywords are found from it upwards); only a
// TABLE_STORAGE_TYPE value is changed there (upper-cased).  A column-major
// table stays column-major in memory (all values of the first column, then
// the second...); its label says ROWS and the per-row sizes as usual, and a
// column's values begin (START_BYTE - 1) x ROWS bytes into the data, aligned
// as the profile asks.
// A table of ROWS = 0 gives an empty object: its label (ROWS = 0) describes
// the columns as they would be in memory, data_ptr is NULL, size 0 and
// is_in_memory 1; no data file is read.
KY_OBJECT KyReadTable(ODLTREE input_node);

// Reads an ARRAY (the items in memory in file order, converted).
KY_OBJECT KyReadArray(ODLTREE input_node);

// Reads a HISTOGRAM: ITEMS items, each converted from its DATA_TYPE and
// ITEM_BYTES; the result's label gives the type and size of an item in
// memory (an MSB_INTEGER of 4 bytes becomes a 4-byte LSB_INTEGER on this
// host, not a long).  Callers that need the counts as longs convert the
// object with KyConvertObjecttoOneType(histogram, "long", 0, 0).
KY_OBJECT KyReadHistogram(ODLTREE input_node);

// Parses the HISTORY object that the ^HISTORY pointer, searched from
// input_node upwards (any node of the label, usually the root), points at.
// The result holds only a label: odltree = the history tree, data_ptr NULL,
// size 0, is_in_memory 0.  input_node is left as it was.  NULL after a
// report (1000, not printed, when no history text parses).
KY_OBJECT KyReadHistory(ODLTREE input_node);

// Rows start_row..stop_row (from 1, both included) and the listed children
// of a row-major table, read straight from its data file (not a
// variable-length one).  The listed nodes must be children of table_node in
// the caller's label; the result keeps them in label order, each once.
// table_node's old-style keywords are normalised in place (KyCheckODLTree).
KY_OBJECT KyReadSubTable(ODLTREE table_node, long start_row, long stop_row, ODLTREE* subobject_nodes,
                         int n_subobject_nodes);

// The same cut from a row-major table already in memory (table_object, as
// a table read gives it); the listed nodes must be children of
// table_object->odltree.  Values are copied, not converted: the result has
// the table's interchange format and profile.  Every byte taken is checked
// against table_object->size first; a label that promises more than the
// buffer holds is refused (511).
KY_OBJECT KyGetSubTable(KY_OBJECT table_object, long start_row, long stop_row, ODLTREE* subobject_nodes,
                        int n_subobject_nodes);

// Wraps rows x items x item_bytes bytes at data_ptr as a one-column TABLE
// (ROWS, ROW_BYTES, COLUMNS 1, INTERCHANGE_FORMAT; one COLUMN with NAME,
// DATA_TYPE, START_BYTE 1, BYTES, ITEMS, ITEM_BYTES).  interchange_format is
// 1 (ASCII) or 2 (binary); data_type a PDS data type name in any case.  On
// success the object owns the buffer (KyMalloc); on failure it stays the
// caller's.
KY_OBJECT KyImportColumn(PTR data_ptr, long rows, long items, long item_bytes, const char* data_type,
                         int interchange_format, const char* name);

#endif

// Reshaping objects held in memory (is_in_memory 1, as the table reads
// deliver them): a table's columns wrapped in a CONTAINER or unwrapped, a row
// or a column deleted, two tables joined by rows or by columns, a CR LF pair
// appended to every row, a table switched between row-major and column-major
// storage, and one sub-object cut out of an ARRAY, COLLECTION or ELEMENT.
//
// Each works on the object's label and its data together, so that the label
// keeps describing the data, and each trusts the label only as far as the
// buffer goes: a label that promises more bytes than the object holds is
// refused (511) before any byte is read.  The operations change the object
// they are given and return it, except KyGetSubCollection, which returns a
// new object; NULL after a report, with the object left as it was.
#ifndef KY_RESHAPE_H
#define KY_RESHAPE_H

#include "kyl.h"

// Moves all sub-objects of a row-major table into one new CONTAINER (NAME,
// START_BYTE 1, BYTES = ROW_BYTES, REPETITIONS = ROWS, DESCRIPTION); the
// table becomes one row of ROWS x ROW_BYTES bytes.  The data are untouched.
KY_OBJECT KyAddContainerAroundTable(KY_OBJECT table_object);

// The reverse: the table's only sub-object, a CONTAINER that fills its rows,
// is replaced by the container's sub-objects; ROWS is multiplied by
// REPETITIONS and ROW_BYTES becomes the container's BYTES; the table takes
// the container's NAME and DESCRIPTION.  The data are untouched.
KY_OBJECT KyUnravelContainer(KY_OBJECT table_object);

// Removes row `row` (from 1) of a row-major table; the buffer shrinks by one
// row.  The only row of a table cannot be deleted (520).
KY_OBJECT KyDeleteRow(KY_OBJECT table_object, long row);

// Rebuilds a row-major table without `input_node`, one of its sub-objects
// (tree, data and size are replaced, by KyGetSubTable over the others).  The
// only sub-object cannot be deleted (520).
KY_OBJECT KyDeleteColumn(KY_OBJECT table_object, ODLTREE input_node);

// Extends table_A by table_B (same interchange format, both row-major):
// KY_ADD_ROWS appends B's rows (equal ROW_BYTES and COLUMNS), KY_ADD_COLUMNS
// appends B's sub-objects to the right of A's in every row (equal ROWS).
// table_B stays unchanged and the caller's.
KY_OBJECT KyJoinTables(KY_OBJECT table_A, KY_OBJECT table_B, int option);

// Appends 0x0D 0x0A to every row of a row-major ASCII table; ROW_BYTES grows
// by 2 and the label gets no column for them.
KY_OBJECT KyAddLineTerminatorstoTable(KY_OBJECT table_object);

// Converts a TABLE of COLUMNs (no row prefix or suffix) from row-major to
// column-major storage or back.  Bytes of a row that no column describes are
// dropped; the label is rewritten to the packed layout.
KY_OBJECT KyTransposeTable(KY_OBJECT table_object);

// A new object holding only `subobject_node` (a node of ky_object's tree) of
// an in-memory ARRAY, COLLECTION or ELEMENT: every COLLECTION on the path to
// it keeps only the path and is then removed; an ELEMENT left as the root is
// put under a one-axis ARRAY.  Free the result with KyDeleteObject.
KY_OBJECT KyGetSubCollection(KY_OBJECT ky_object, ODLTREE subobject_node);

#endif

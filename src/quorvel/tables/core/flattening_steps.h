// flattening_steps.h - the decisions shared by the two forms of the table
// flattening: the label-tree form (table_flattening.h, which copies the
// label's objects as the table's new children) and the table window's form
// (flat_columns.h, which keeps a place for each column and copies nothing).
// Each step reads the label objects it is given, posts the message that
// refuses through the label library's message hook and says so, so both
// forms lay out and refuse the same tables with the same words.
#ifndef QUORVEL_FLATTENING_STEPS_H
#define QUORVEL_FLATTENING_STEPS_H

#include <string>
#include <vector>

#include "tagrove3.h"

namespace flat_steps {

bool class_ends_with(ODLTREE node, const char* suffix);
bool class_is(ODLTREE node, const char* name);
bool has_kwd(ODLTREE node, const char* name);
bool get_long(ODLTREE node, const char* name, long* value);
void note(const char* text);

// The children the flattening sees: bit columns are gone before it starts.
std::vector<ODLTREE> kept_children(ODLTREE node);
// Those of them with a NAME keyword: a container's members.
std::vector<ODLTREE> named_children(ODLTREE node);

// A container as its expansion reads it.
struct container_shape {
    long reps = 0;   // REPETITIONS
    long bytes = 0;  // BYTES: the step from one repetition to the next
    std::vector<ODLTREE> members;
    long real_columns = 0;  // members of class COLUMN
};
// REPETITIONS, BYTES and the members, each member with what its copies
// need (START_BYTE; a nested container its REPETITIONS and BYTES).  False
// after the message.
bool container_shape_of(ODLTREE container, container_shape* out);
// Whether the table, holding `children` objects now, can take the
// container's expansion: every container nested in it is weighed too,
// before the first copy.  False after the message naming the columns the
// table would have.
bool container_fits(ODLTREE container, const container_shape& shape, long children);
// The START_BYTE of a member's copy in repetition r of a container whose
// own START_BYTE is `start`; false (after the message) when it does not
// fit a long.
bool member_start(const container_shape& shape, long r, long member_start, long start, long* out);

// The items of a multi-item column as the divided columns lie.
struct item_layout {
    long size = 0;   // BYTES of each item's column
    long first = 0;  // START_BYTE of the first
    long step = 0;   // from one to the next
    long count = 0;  // items laid out
};
// How a COLUMN with more than `width` ITEMS divides (its START_BYTE given,
// as the caller places the column).  1 laid out, 0 not divided (not such a
// column), -1 refused after the message.
int item_layout_of(ODLTREE column, bool has_start, long start, long width, item_layout* out);
// The columns a child makes once divided: ITEMS of a column of more than
// `width` items (those of more than a table can list are refused on their
// own), else 1.
long divided_count_of(ODLTREE child, long width);
// Whether a table of `total` children once divided can be shown; false
// after the message.
bool divided_total_fits(__int128 total);

// BYTES of the CHARACTER column an ARRAY becomes (its ELEMENT's OFFSET
// times the items of its AXIS_ITEMS).  False after the message.
bool array_column_bytes(ODLTREE array, long* bytes);

// A DATA_TYPE value in the normal form the row text reads: quotes and
// surrounding blanks gone, inner blanks '_', upper case; in a table of
// ASCII rows INTEGER and REAL are the text forms; UNSIGNED_ASCII_INTEGER
// is ASCII_INTEGER and BINARY_CODED_DECIMAL is MSB_BIT_STRING.
std::string normal_data_type(const char* value, bool ascii_table);
// Whether the table's rows are text (INTERCHANGE_FORMAT ASCII).
bool ascii_table(ODLTREE table);

}  // namespace flat_steps

#endif

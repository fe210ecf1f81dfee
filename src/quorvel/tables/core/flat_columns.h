// flat_columns.h - the columns the table window shows once a table's
// description is laid out flat: containers repeated, arrays made into one
// text column each, multi-item columns divided one item a column, bit
// columns left out.  Each column is its place in the row (START_BYTE and
// BYTES) and the label object it comes from; that object's NAME and
// DATA_TYPE are kept once, however often its container repeats it.  The
// label tree is read, never copied or changed: a column of a 600 KB
// DESCRIPTION in 20 x 20 x 20 containers is 8,000 places, not 8,000 copies
// of its keywords.
//
// The columns, their order and the refusals are those of the label-tree
// form of the flattening (table_flattening.h), step by step; both decide
// through the steps of flattening_steps.h.
#ifndef QUORVEL_FLAT_COLUMNS_H
#define QUORVEL_FLAT_COLUMNS_H

#include <string>
#include <vector>

#include "tagrove3.h"

// What the columns made from one label object show.
struct flat_source {
    std::string name;       // NAME as the label writes it (quotes kept)
    std::string data_type;  // DATA_TYPE as the columns read it
    bool has_name = false;
    bool has_data_type = false;
};

// One column of the flat table.
struct flat_column {
    unsigned source = 0;  // its flat_source in flat_table::sources
    bool has_start = false;
    bool has_bytes = false;
    long start = 0;  // START_BYTE, from 1 in the row
    long bytes = 0;  // BYTES
};

struct flat_table {
    std::vector<flat_source> sources;
    std::vector<flat_column> columns;  // in display order
    const flat_source& source_of(const flat_column& c) const { return sources[c.source]; }
    // The largest BYTES among the columns; 0 when none gives one.
    long largest_bytes() const;
};

// The table object of root (table_select_find_table) laid out as the table
// window shows it, DATA_TYPE values in normal form.  False after a message
// posted through the label library's message hook; *out is then empty.
bool table_flat_columns(ODLTREE root, flat_table* out);

// The columns as the given COLUMN nodes describe them, one source each,
// every text as the node writes it (a qube's spectrum, read already flat).
flat_table flat_table_of_nodes(const std::vector<ODLTREE>& nodes);

#endif

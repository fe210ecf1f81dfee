// column_format.h - what formats a table column's values (by data type in a
// binary table, by display format otherwise) and the small text helpers the
// column and bit-column formatting share.  Internal to the table display's
// computing half; the public entries are in column_values.h.
#ifndef QUORVEL_COLUMN_FORMAT_H
#define QUORVEL_COLUMN_FORMAT_H

#include "table_descriptions.h"

namespace cv_detail {

// Index of a name in a word list, -1 when absent.
long index_in(char** list, long end, const char* name);

// `n` asterisks in a new string (caller frees); `oom` is the message of a
// failed allocation.
char* asterisks(long n, const char* oom);

// Trims blanks off a formatter's text in place; null stays null.
char* trimmed(char* text);

// Formats by display format `d`: 0 BINARY, 1 HEX, 2 OCTAL, 3 TEXT; null for
// any other.
char* by_display_format(long d, unsigned char* bytes, long size);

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

// The formatter of column `c` of table `t`; *d_out gets the index of the
// column's display format (-1 when it has none listed).
ColumnFormatter column_formatter_of(const COLUMN_INFO* c, const TABLE_INFO* t, long* d_out);

}  // namespace cv_detail

#endif

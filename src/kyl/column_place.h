// Where a column lies in its table's row, checked once for every reader:
// the library's table reads and the application's table windows, summary
// and plot refuse the same columns and rows, and say the same reason.
#ifndef KYL_COLUMN_PLACE_H
#define KYL_COLUMN_PLACE_H

#include <string>

// A column's place as a reader takes it: `items` items of `item_bytes`
// bytes, `item_offset` bytes apart, the first at START_BYTE (from 1) of the
// row; `bytes` the column's BYTES.
struct KylColumnPlace {
    long start_byte = 1;
    long bytes = 0;
    long items = 1;
    long item_bytes = 0;
    long item_offset = 0;
};

// Why the column `name` does not lie inside a row of `row_bytes` bytes
// (ROW_BYTES, without the row's prefix and suffix; -1 when the row is not
// known here), or "" when it does: negative BYTES, ITEMS below 1 or more
// than its BYTES can hold, a START_BYTE before the row, or an item that
// ends past the row.  The reason reads after "the " ("column V at byte
// ..."); *code, when given, the error code to report it under: an overlap
// for a column outside its row, a keyword error for the rest.
std::string KylColumnPlaceProblem(const char* name, const KylColumnPlace& column, long row_bytes,
                                  int* code = nullptr);

// Why ROW_BYTES with ROW_PREFIX_BYTES and ROW_SUFFIX_BYTES make no row a
// reader can take (a negative count, or more bytes than any object read
// may have), or "" when they make one.  The reason reads after "the ".
std::string KylRowPlaceProblem(long row_bytes, long prefix_bytes, long suffix_bytes);

// Whether a count a label gives (a size, an offset, a repetition) lies
// within what any object read may have.
bool KylCountInRange(long v);

#endif

// How a file of text is cut into lines, and a line of delimited fields into
// fields: decided here once for every reader that counts or places lines
// or splits fields -- the data start of a record pointer into a STREAM
// file, the placement of a table's rows (the library's reads and every
// table window), a fixed-length table whose lines disagree with its
// ROW_BYTES, and the fields of a SPREADSHEET row.
#ifndef KYL_TEXT_LINES_H
#define KYL_TEXT_LINES_H

#include <string>
#include <string_view>
#include <vector>

// The byte that ends the lines of `file` from byte `from` on.  A line ends
// at an LF (a CR just before it belongs to the line end) wherever the file
// holds an LF from there on; a file that holds none there has its lines
// ended by CRs alone, a CR at the file's end included.  '\n', '\r', or 0
// when the file holds neither from there (one line without its end) or
// cannot be read.
char KylLineEndOf(const char* file, long from);

// The fields of one line of delimited fields, split at `delimiter` where it
// stands outside double quotes.  A double quote opens and closes a quoted
// stretch, inside which the delimiter is text; an apostrophe is a character
// like any other, inside quotes or not.  The line ends at its first CR, LF
// or NUL, or after its bytes.  *quote_open, when given: whether the line
// ends inside a quoted stretch.
std::vector<std::string_view> KylSplitFields(std::string_view line, char delimiter, bool* quote_open = nullptr);
// How many fields KylSplitFields finds in the line, without making them.
long KylCountFields(std::string_view line, char delimiter, bool* quote_open = nullptr);

// A fixed-length table of text whose lines disagree with its ROW_BYTES by
// their line end alone: every one of its rows' lines ends at the same byte,
// and that stride is ROW_BYTES less one where the lines end in LF but the
// row counts a CR LF, or ROW_BYTES plus one where they end in CR LF but the
// row counts one byte for its end.  Its rows are read from its lines, as a
// STREAM table's are (KylPlaceStreamRows), by every reader.
struct KylFixedLines {
    bool by_lines = false;  // the rows are read from their lines
    long stride = 0;        // bytes from one line's start to the next's
    std::string note;       // what every reader says of it, once; empty when by_lines is false
};

// Looks at the `rows` lines from byte `first` of `file` against rows of
// `row_len` bytes (ROW_BYTES with the row prefix and suffix).  Reads only
// the first row's bytes unless its line end lies one byte off the row's;
// then every line of the table, once.
KylFixedLines KylFixedRowsAsLines(const char* file, long first, long row_len, long rows);

#endif

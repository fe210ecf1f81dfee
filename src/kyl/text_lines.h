// A line of delimited fields cut into fields, and a fixed-length table of
// text whose lines disagree with its ROW_BYTES: decided here once for every
// reader (where each line ends: line_reader.h).
#ifndef KYL_TEXT_LINES_H
#define KYL_TEXT_LINES_H

#include <string>
#include <string_view>
#include <vector>

// The fields of one line of delimited fields, split at `delimiter` where it
// stands outside double quotes.  A double quote opens and closes a quoted
// stretch, inside which the delimiter is text; an apostrophe is a character
// like any other, inside quotes or not.  The line ends at its first CR, LF
// or NUL, or after its bytes.  *quote_open, when given: whether the line
// ends inside a quoted stretch.
std::vector<std::string_view> KylSplitFields(std::string_view line, char delimiter, bool* quote_open = nullptr);
// How many fields KylSplitFields finds in the line, without making them.
long KylCountFields(std::string_view line, char delimiter, bool* quote_open = nullptr);

// A fixed-length table of text whose lines agree with each other but not
// with its ROW_BYTES: every one of its rows' lines ends at the same byte
// with the same kind of line end (line_reader.h), and that stride is one
// byte fewer or one byte more than ROW_BYTES -- the label counts another
// line end than the file holds (a CR LF for an LF or a CR alone, one byte
// for a CR LF, or none).  Its rows are read from its lines, as a STREAM
// table's are (KylPlaceStreamRows), by every reader.
struct KylFixedLines {
    bool by_lines = false;  // the rows are read from their lines
    long stride = 0;        // bytes from one line's start to the next's
    std::string note;       // what every reader says of it, once; empty when by_lines is false
};

// Looks at the `rows` lines from byte `first` of `file` against rows of
// `row_len` bytes (ROW_BYTES with the row prefix and suffix).  Reads only
// the first row's bytes and two more unless its line end lies one byte off
// the row's; then every line of the table, once.
KylFixedLines KylFixedRowsAsLines(const char* file, long first, long row_len, long rows);

#endif

// Where the rows of a table of text in a STREAM file lie.  Every reader of
// such a table -- the library's whole and partial table reads, and the
// application's table windows, summary and plot -- places the rows here, so
// that all of them show the same rows under the same numbers.
//
// The rule:
//   - Where the rows end in line ends, a row is a line.  A line ending in LF
//     is a whole row whether or not ROW_BYTES counts a CR before the LF.  A
//     line shorter than the row is the row's first bytes, blank after them;
//     a longer one is one row, cut to the row.
//   - An empty line is not a row; it is passed over and said.
//   - The last line may end with the file instead of its line end: it is a
//     whole row when it is as long as the lines before it (a first line,
//     when it lacks no more than a CR LF of the row); a row the file ends
//     before that is cut, left out and said.  Rows of delimited fields (a
//     SPREADSHEET) differ in length by nature: their last line is whole when
//     it holds every field, its quotes closed.
//   - Lines end as line_reader.h says: each at its own end, an LF, a CR LF
//     or a CR alone, whatever ends the others; a CR the file ends on ends
//     its last line.
//   - Only where the file has no line end at all from the table's start
//     (one line holding more than a row: the library's own writes) are
//     the rows back to back, ROW_BYTES apart.
#ifndef KYL_STREAM_ROWS_H
#define KYL_STREAM_ROWS_H

#include <string>
#include <utility>
#include <vector>

#include "row_starts.h"

// The rows found, in order.
struct KylRowPlaces {
    KylRowStarts start;       // byte (from 0) of each row's first byte
    long end = 0;             // byte after the last row's line (its line end included)
    // Rows the file holds fewer bytes of than a row, in row order: (row from
    // 0, bytes held).  The rest of such a row is blank.
    std::vector<std::pair<long, long>> short_rows;
    long long_lines = 0;       // lines longer than a row, each cut to one row
    long first_long_row = 0;   // row (from 1) of the first of them
    long first_long_bytes = 0; // and its bytes before the line end
    long empty_lines = 0;      // empty lines passed over
    long first_empty_line = 0; // line (from 1, of the table's lines) of the first of them
    long first_empty_row = 0;  // row (from 1) read from the line after it
    long cut_row = 0;          // row (from 1) the file ends inside; 0: none
    long cut_bytes = 0;        // the bytes of that row the file holds
    // Rows of delimited fields that hold fewer fields than the label's, or
    // end inside double quotes (a quote the line never closes takes in the
    // rest of it): how many, and the first (from 1) with the fields it
    // holds and whether its line ends inside quotes.  Counted as the lines
    // are placed; the fields a row lacks are no values.
    long short_field_rows = 0;
    long first_short_row = 0;
    long first_short_fields = 0;
    bool first_short_quoted = false;

    long count() const { return long(start.size()); }
    // Bytes of row r (from 0) the file holds: row_len, fewer for a short
    // line, 0 for a row not placed.
    long held(long r, long row_len) const;
};

// Rows whose fields are set apart by a delimiter rather than placed by
// byte: `fields` to a row, double quotes hiding the delimiter
// (KylSplitFields).
struct KylDelimitedRows {
    char delimiter = ',';
    long fields = 0;
};

// Places up to `rows` rows of `row_len` bytes (ROW_BYTES with the row
// prefix and suffix) of the STREAM file `file` from byte `first`; rows of
// delimited fields when `delimited` is given, their fields counted in the
// same pass (each row's first `row_len` bytes, as every reader takes it).  Rows after the file's end are
// not placed; a file that cannot be read places none.
void KylPlaceStreamRows(const char* file, long first, long row_len, long rows, KylRowPlaces* out,
                        const KylDelimitedRows* delimited = nullptr);

// What a reader says of rows that are not simply a line each: empty lines
// passed over and a last row cut.  Lines longer than a row are said by each
// reader in its own words.  Empty when there is nothing to say.
std::vector<std::string> KylStreamRowNotes(const KylRowPlaces& places, long row_len);

#endif

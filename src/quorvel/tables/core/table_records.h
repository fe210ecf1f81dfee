// table_records.h - where the rows of a table lie in a data file whose
// records differ in length.  A STREAM file's row is a line (the last one
// may end with the file instead of a line end); a VARIABLE_LENGTH file's
// rows are its records' data, one row a record or several packed into one,
// each record behind its 2-byte length word.  Both table views read such
// rows through the places found here instead of at equal steps from the
// table's start.  Reads the data file; no toolkit calls.
#ifndef QUORVEL_TABLE_RECORDS_H
#define QUORVEL_TABLE_RECORDS_H

#include <string>
#include <utility>
#include <vector>

// How a table's rows follow the records of its data file.
enum cv_row_kind {
    CV_ROWS_FIXED = 0,     // at equal steps from the table's start
    CV_ROWS_LINES = 1,     // STREAM: a row a line
    CV_ROWS_VARIABLE = 2,  // VARIABLE_LENGTH: rows in the records' data
};

// The kind of a normalised RECORD_TYPE ("STREAM", "VARIABLE LENGTH", ...).
int cv_row_kind_of(const char* record_type);

// What placing a table's rows needs to know.
struct cv_row_source {
    std::string file;  // the data file
    int kind = CV_ROWS_FIXED;
    long first = 0;    // byte (from 0) of the table's first row (VARIABLE: of its first record's data)
    long row_len = 0;  // bytes of a row with its prefix and suffix
    long rows = 0;     // rows the label declares
};

// The rows found, in order.
struct cv_row_places {
    std::vector<long> start;  // byte (from 0) of each row's first byte
    long end = 0;             // byte after the last row's record (its line end included)
    long long_lines = 0;      // lines longer than a row, each cut to one row
    long first_long_row = 0;  // row (from 1) of the first of them
    long first_long_bytes = 0;
    std::string problem;      // the rows cannot be placed: why (no row is then placed)
    // Lines shorter than a row, in row order: (row from 0, bytes before the
    // line end).  Such a row is its line's text, blank after it.
    std::vector<std::pair<long, long>> short_lines;

    long count() const { return long(start.size()); }
    // Bytes of row r (from 0) its record holds: at most the row's length,
    // fewer for a short line; the rest of such a row is blank.
    long held(long r, long row_len) const;
};

// Places up to source.rows rows from source.first.  A VARIABLE_LENGTH
// record whose data are not whole rows leaves every row unplaced, with the
// problem said.
void cv_place_rows(const cv_row_source& source, cv_row_places* out);

// The byte (from 0) where the data of VARIABLE_LENGTH record `record`
// (from 1) of the file begin; -1 when the file ends before it or a length
// word is broken.
long cv_variable_record_data(const std::string& file, long record);
// The record (from 1) of a VARIABLE_LENGTH file whose data begin at byte
// `byte` (from 0), or whose length word does; -1 when none does.
long cv_variable_record_at_byte(const std::string& file, long byte, long* data_start);

// The note on lines longer than a row; empty when there were none.
std::string cv_long_lines_note(const cv_row_places& places, long row_len);

#endif

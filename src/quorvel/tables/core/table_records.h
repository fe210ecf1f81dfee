// table_records.h - where the rows of a table lie in a data file whose
// records differ in length.  A STREAM file's row is a line (the last one
// may end with the file instead of a line end); a VARIABLE_LENGTH file's
// rows are its records' data, one row a record or several packed into one,
// each record behind its 2-byte length word.  Both table views read such
// rows through the places found here instead of at equal steps from the
// table's start.  Reads the data file; no toolkit calls.  STREAM lines are
// placed by the object access library (stream_rows.h), so that its reads
// and these views take the same rows.
#ifndef QUORVEL_TABLE_RECORDS_H
#define QUORVEL_TABLE_RECORDS_H

#include <string>
#include <utility>
#include <vector>

#include "stream_rows.h"

// How a table's rows follow the records of its data file.
enum cv_row_kind {
    CV_ROWS_FIXED = 0,     // at equal steps from the table's start
    CV_ROWS_LINES = 1,     // STREAM or SPREADSHEET: a row a line
    CV_ROWS_VARIABLE = 2,  // VARIABLE_LENGTH: rows in the records' data
};

// The kind of a table's rows from its normalised RECORD_TYPE ("STREAM",
// "VARIABLE LENGTH", ...) and INTERCHANGE_FORMAT: a binary table in a
// STREAM file has no lines, and its rows lie back to back as the object
// access library reads them.
int cv_row_kind_of(const char* record_type, const char* interchange_format);

// What placing a table's rows needs to know.
struct cv_row_source {
    std::string file;  // the data file
    int kind = CV_ROWS_FIXED;
    long first = 0;    // byte (from 0) of the table's first row (VARIABLE: of its first record's data)
    long row_len = 0;  // bytes of a row with its prefix and suffix
    long rows = 0;     // rows the label declares
    // Lines of delimited fields (a SPREADSHEET): the delimiter and the
    // fields of a row; fields 0 for rows placed by byte.
    KylDelimitedRows delimited{0, 0};
};

// The rows found, in order: STREAM lines as the object access library
// places them for its own reads (KylPlaceStreamRows), every row of a
// variable-length record whole.
struct cv_row_places : KylRowPlaces {
    std::string problem;  // the rows cannot be placed: why (no row is then placed)
    // The label's fields of a row of delimited fields (the rows short of
    // them are counted as they are placed: KylRowPlaces).
    long fields = 0;
};

// Places up to source.rows rows from source.first.  A VARIABLE_LENGTH
// record whose data are not whole rows leaves every row unplaced, with the
// problem said.
void cv_place_rows(const cv_row_source& source, cv_row_places* out);

// What the table windows say of rows that are not simply a line each
// (lines longer than a row, empty lines, a last row cut); empty when there
// is nothing to say.
std::vector<std::string> cv_row_notes(const cv_row_places& places, long row_len);

#endif

// item_values.h - one item of a table column read as its type reads it: a
// number, a value that stands for no data (which of the column's constants
// it equals), or no value at all (a field of blanks, a text that is no
// number, bytes the data file does not hold).  The column summary and the
// plot of a table take their numbers through the same rule, so that
// they show the same values and leave out the same ones; a value, its
// item's type (ItemNumber) and its constants (NoDataMarks) are all the rule
// needs.  Internal to the table display's computing half.
#ifndef QUORVEL_ITEM_VALUES_H
#define QUORVEL_ITEM_VALUES_H

#include <memory>
#include <string>
#include <vector>

#include "column_values.h"
#include "item_numbers.h"
#include "no_data_marks.h"

// One item's value.
struct cv_value {
    enum What { NONE, NUMBER, MARKED };
    What what = NONE;
    double number = 0;       // NUMBER and MARKED: the value
    long sval = 0;           // a signed integer item's value, exactly
    unsigned long uval = 0;  // an unsigned integer item's value, exactly
    int mark = 0;            // MARKED: NoDataMarks::MISSING, INVALID, ...
};

namespace cv_detail {

// The value of an item taken from its bytes (`n.how` not TEXT), as the
// item's type holds it: integers exactly (of up to 8 bytes), reals in their
// own precision; `marks` says whether it stands for no data.
cv_value value_of_bytes(const ItemNumber& n, const NoDataMarks& marks, const unsigned char* p);

// The value of an item's text (a text table's field, or what the column
// display shows of a binary item the summary does not take from its
// bytes), read by `kind` (SIGNED, UNSIGNED or REAL): the whole text, blanks
// aside, must be one decimal number; a text of blanks or one that is no
// number ("12.5 km", "1.0E+01,", "NaN") has no value.  The column summary
// and the plot of every table read a field's text by this rule alone.
// *suspicious is set when the text holds a character no number of that
// kind has.
cv_value value_of_text(NoDataMarks::Kind kind, const NoDataMarks& marks, const std::string& text,
                       bool* suspicious);

// How the values of a column's items are numbers: SIGNED, UNSIGNED or REAL
// by its data type (of any size), OTHER for characters, dates and every
// type that holds no single number.
NoDataMarks::Kind value_kind_of(const COLUMN_INFO* column);

}  // namespace cv_detail

// The values of item 1 of one column, row by row in increasing order: what
// the plot of a table draws.
class cv_column_reader {
public:
    cv_column_reader(const cv_file_values& fv, TABLE_INFO* table, COLUMN_INFO* column);
    ~cv_column_reader();
    cv_column_reader(const cv_column_reader&) = delete;
    cv_column_reader& operator=(const cv_column_reader&) = delete;

    // Whether the column's values are numbers (value_kind_of).
    bool numeric() const;
    // The data file opened; false when the table cannot be read.
    bool open();
    // Row `row`'s value (rows from 0, each after the one before).
    cv_value at(long row);

private:
    struct state;
    std::unique_ptr<state> s_;
};

#endif

// no_data_marks.h - the values that stand for no data in a column (or bit
// column): its MISSING_CONSTANT and INVALID_CONSTANT, as the summary's
// numbers of the column's items hold them.  Internal to the table display's
// computing half; cv_no_data (column_values.h) is its public face.
#ifndef QUORVEL_NO_DATA_MARKS_H
#define QUORVEL_NO_DATA_MARKS_H

#include <string>
#include <vector>

#include "item_numbers.h"
#include "table_descriptions.h"

namespace cv_detail {

// The values that stand for no data in a column (or bit column): its
// MISSING_CONSTANT and INVALID_CONSTANT, as the summary's numbers of the
// column's items hold them.  Such values are left out of the minimum,
// maximum and average, and counted.
//
// Forms a label gives: a decimal number (MISSING_CONSTANT = 1.E32, -32768)
// or a based integer (16#FF7FFFFB#), which for a binary item is its bit
// pattern: the ISIS special values of a PC_REAL column, or 16#8000# for
// -32768 in a 2-byte MSB_INTEGER.  A constant that is no number ("N/A")
// marks nothing.
class NoDataMarks {
public:
    enum { VALUE = 0, MISSING = 1, INVALID = 2 };

    // `number`: how the summary takes the item from its bytes (TEXT for
    // every other item); `bits`: the bit column's width, 0 for a column;
    // `binary`: the table's values are binary (not text).
    NoDataMarks(const COLUMN_INFO* item, const ItemNumber& number, long bits, bool binary);

    bool any() const { return marks_[0].set || marks_[1].set; }

    [[gnu::always_inline]] int of_real(double v) const
    {
        for (int k = 0; k < 2; ++k) {
            const Mark& m = marks_[k];
            if (m.set && (v == m.real || (m.single && float(v) == float(m.real))))
                return k + 1;
        }
        return VALUE;
    }
    // A number as an item's text reads: the constant as a real, or the
    // whole number it is for an integer item.
    int of_number(double v) const
    {
        for (int k = 0; k < 2; ++k) {
            const Mark& m = marks_[k];
            if (m.set && (v == m.real || (m.single && float(v) == float(m.real)) ||
                          (m.has_signed && v == double(m.sval)) || (m.has_unsigned && v == double(m.uval))))
                return k + 1;
        }
        return VALUE;
    }
    // "8 equal to MISSING_CONSTANT (1.E32)" for each constant the item
    // gives, in that order, joined by ", ".
    std::string counts_text(long missing, long invalid) const;
    [[gnu::always_inline]] int of_signed(long v) const
    {
        for (int k = 0; k < 2; ++k)
            if (marks_[k].set && marks_[k].has_signed && v == marks_[k].sval)
                return k + 1;
        return VALUE;
    }
    [[gnu::always_inline]] int of_unsigned(unsigned long v) const
    {
        for (int k = 0; k < 2; ++k)
            if (marks_[k].set && marks_[k].has_unsigned && v == marks_[k].uval)
                return k + 1;
        return VALUE;
    }

    // The lines that say how many values were left out: their number, then
    // one line for each constant the item gives ("77 equal to
    // MISSING_CONSTANT (1.E32)"), short enough for the data text's width.
    void left_out_lines(long missing, long invalid, std::vector<std::string>* lines) const;

private:
    struct Mark {
        bool set = false;
        double real = 0;       // the number a real item holding it gives
        bool single = false;   // a binary single-precision real: compared as one
        bool has_signed = false, has_unsigned = false;
        long sval = 0;
        unsigned long uval = 0;
        std::string text;      // as the label writes it
    };
    Mark marks_[2];

    // A based integer "B#DIGITS#" (B from 2 to 16, an optional sign first).
    static bool based(const std::string& t, bool* negative, unsigned long* value);

    // The mark a constant as the label writes it (`raw`) gives an item:
    // a based integer, or a decimal number.
    static void set(Mark* m, const char* raw, const COLUMN_INFO* item, const ItemNumber& number, long bits,
                    bool binary);
    static void set_based(Mark* m, bool negative, unsigned long pattern, const COLUMN_INFO* item,
                          const ItemNumber& number, long bits, bool binary);
    static void set_decimal(Mark* m, const std::string& t, const COLUMN_INFO* item, const ItemNumber& number,
                            long bits, bool binary);};

}  // namespace cv_detail

#endif

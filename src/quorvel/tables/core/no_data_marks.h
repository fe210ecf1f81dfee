// no_data_marks.h - the values that stand for no data in an item: a table
// column's (or bit column's) MISSING_CONSTANT and INVALID_CONSTANT, an
// image's MISSING_CONSTANT, INVALID_CONSTANT, NULL and CORE_NULL.  The one
// rule by which every path decides that a value is such a marker: the
// column summary, the table plot (through cv_no_data, column_values.h) and
// the image display's scans and read-out.
#ifndef QUORVEL_NO_DATA_MARKS_H
#define QUORVEL_NO_DATA_MARKS_H

#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "item_numbers.h"
#include "table_descriptions.h"

namespace cv_detail {

// ISIS writes the special values of a real core as their bit patterns in
// decimal (CORE_NULL = 4286578683 for 16#FF7FFFFB#): whole numbers with the
// pattern's top bit set, which a real of `bytes` bytes cannot hold exactly.
// Such a constant is taken as the pattern (through *pattern); any other
// decimal keeps its value (MISSING_CONSTANT = -999999999 is the real nearest
// it).  The one rule for table constants and qube special values alike.
bool pattern_in_decimal(const std::string& t, long bytes, unsigned long* pattern);

// The text of a constant as the label writes it, without the double
// quotes or apostrophes around it and the blanks around that: the text
// every reader matches and reads, whatever its length.
std::string constant_text(const char* raw);

// A constant's text (constant_text) read as a decimal number, the whole of
// it, into *value: false for a text that is none, holds anything after its
// number, or lies beyond a double (no NaN, infinity or hexadecimal form is
// a label's decimal number).  The one reading of a decimal constant for
// table columns, images and a qube's core and back-plane special values
// and limits.
bool constant_decimal(const std::string& t, double* value);

// A constant that names the bits of a binary item rather than a number: a
// based integer (16#FF7FFFFB#, 16#8000#) of at most the item's width, or,
// for a real of 4 or 8 bytes, ISIS's decimal form of a pattern
// (pattern_in_decimal).  The pattern is the integer the item's bytes make
// when read as the item type's own integers are, whatever the byte order:
// 16#8000# is -32768 in a 2-byte LSB_INTEGER as in an MSB_INTEGER.  `t`
// is trimmed; false for any other text (a number, a negative based value).
bool constant_pattern(const std::string& t, long bytes, bool real, unsigned long* pattern);

// A type whose items hold their integers least significant byte first
// (LSB_, PC_, VAX_ and VAXG_ types, words joined by "_" or a blank).
bool lsb_item_type(const char* type);
// A VAX real type (0 none, 1 VAX_REAL or VAX_DOUBLE, 2 VAXG_REAL).
int vax_real_type(const char* type);

// The `bytes` bytes of an item holding `pattern`, laid out least
// significant byte first when `lsb`.
void pattern_item_bytes(unsigned long pattern, long bytes, bool lsb, unsigned char* out);

// The values that stand for no data in an item, each matched against a
// value as the item types it: an integer item's values as integers (of any
// width, against constants written as integers, as whole reals such as
// -9999.0, or as based bit patterns), a single-precision real's at single
// precision (so that the text of a 4-byte real, read back as a double,
// still equals the constant it holds), any other real exactly.
//
// Forms a label gives: a decimal number (MISSING_CONSTANT = 1.E32, -32768)
// or a based integer (16#FF7FFFFB#), which for a binary item is its bit
// pattern: the ISIS special values of a PC_REAL column, 16#8000# for
// -32768 in a 2-byte MSB_INTEGER, 16#FF# for 255 in an 8-bit image.  A
// constant that is no number ("N/A") marks nothing.  A qube's core special
// values (CORE_NULL and the six saturations and thresholds) come already
// read into numbers, and are matched by the same rule.
class NoDataMarks {
public:
    // Which constant a value equals; the order of the constants given.
    enum { VALUE = 0, MISSING = 1, INVALID = 2, NULL_VALUE = 3, CORE_NULL = 4 };
    static constexpr int kMost = 7;  // a qube core's seven special values

    // How the item holds its values.
    enum Kind { SIGNED, UNSIGNED, REAL, OTHER };
    struct Item {
        Kind kind = OTHER;
        ItemNumber number;  // how a binary real is decoded (IEEE), else TEXT
        long bits = 0;      // the item's width in bits (0: not known, or wider than 64)
        bool binary = false;  // the item is binary (its based constants are bit patterns)
        int vax = 0;          // a binary VAX real (vax_real_type), shown as its formatter reads it
        // Unsigned 8-bit items whose type names a sign (an image's bytes,
        // read as 0..255 whatever its SAMPLE_TYPE): a constant written in
        // that signed type names the byte it is (-1 the byte 255), as the
        // unsigned value of the same byte does.
        bool signed_type_bytes = false;
    };

    NoDataMarks() = default;
    // The MISSING_CONSTANT and INVALID_CONSTANT of a table's column (or bit
    // column: `bits` its width, 0 for a column).  `number`: how the summary
    // takes the item from its bytes (TEXT for every other item); `binary`:
    // the table's values are binary (not text).
    NoDataMarks(const COLUMN_INFO* item, const ItemNumber& number, long bits, bool binary);
    // Constants as the label writes them (`raw[k]` null when not given),
    // named `names[k]`, of `count` (at most kMost) for items held as `item`.
    NoDataMarks(const char* const* raw, const char* const* names, int count, const Item& item);
    // Constants already read into the numbers an item holding them gives
    // (`given[k]` false where the item has none), named `names[k]`.
    NoDataMarks(const double* values, const bool* given, const char* const* names, int count, const Item& item);

    // How an item of the DATA_TYPE (SAMPLE_TYPE, CORE_ITEM_TYPE) `type` holds
    // its values.
    static Kind kind_of(const char* type);

    bool any() const
    {
        for (int k = 0; k < count_; ++k)
            if (marks_[k].set)
                return true;
        return false;
    }

    [[gnu::always_inline]] int of_real(double v) const
    {
        for (int k = 0; k < count_; ++k) {
            const Mark& m = marks_[k];
            if (m.set && (v == m.real || (single_ && float(v) == float(m.real))))
                return k + 1;
        }
        return VALUE;
    }
    [[gnu::always_inline]] int of_signed(long v) const
    {
        for (int k = 0; k < count_; ++k)
            if (marks_[k].set && marks_[k].has_signed && v == marks_[k].sval)
                return k + 1;
        return VALUE;
    }
    [[gnu::always_inline]] int of_unsigned(unsigned long v) const
    {
        for (int k = 0; k < count_; ++k)
            if (marks_[k].set && marks_[k].has_unsigned && v == marks_[k].uval)
                return k + 1;
        return VALUE;
    }
    // The integer constant `mark` (from MISSING on) is to an integer item,
    // false when it is none: the values of_signed matches.
    bool signed_value(int mark, long* v) const
    {
        if (mark < 1 || mark > count_ || !marks_[mark - 1].set || !marks_[mark - 1].has_signed)
            return false;
        *v = marks_[mark - 1].sval;
        return true;
    }
    // Which constant a text item's value (a CHARACTER or date column's)
    // equals: the constant as the label writes it, without its quotes, and
    // the value, each without the blanks around them.
    int of_text(const std::string& value) const;

    // The values a sample of the host type T (an integer of 8 to 64 bits,
    // float or double) equals when of_signed, of_unsigned or of_real
    // (single precision included) finds it a marker, into out (room for
    // kMost); their number, or -1 where no such list says it (a double
    // sample matched at single precision).  For the loops over a whole
    // image, which compare each sample with these few values.
    template <typename T>
    int sample_values(T* out) const
    {
        int n = 0;
        for (int k = 0; k < count_; ++k) {
            const Mark& m = marks_[k];
            if (!m.set)
                continue;
            if constexpr (std::is_same_v<T, float>) {
                if (single_ || double(float(m.real)) == m.real)
                    out[n++] = float(m.real);
            } else if constexpr (std::is_same_v<T, double>) {
                if (single_)
                    return -1;
                out[n++] = m.real;
            } else if constexpr (std::is_signed_v<T>) {
                if (m.has_signed && m.sval >= long(std::numeric_limits<T>::min()) &&
                    m.sval <= long(std::numeric_limits<T>::max()))
                    out[n++] = T(m.sval);
            } else {
                if (m.has_unsigned && m.uval <= (unsigned long)std::numeric_limits<T>::max())
                    out[n++] = T(m.uval);
            }
        }
        return n;
    }

    // A number as an item's text reads: for an integer item the whole
    // number it is (a fraction is no integer's value), for a real the real.
    int of_number(double v) const;

    // The name and the text as the label writes it of constant `mark`
    // (from MISSING on).
    const char* name(int mark) const { return mark >= 1 && mark <= count_ ? names_[mark - 1] : ""; }
    const std::string& text(int mark) const;

    // A based integer "B#DIGITS#" (B from 2 to 16, an optional sign first).
    static bool based(const std::string& t, bool* negative, unsigned long* value);

    // "8 equal to MISSING_CONSTANT (1.E32)" for each constant the item
    // gives, in that order, joined by ", ".
    std::string counts_text(long missing, long invalid) const;

    // The lines that say how many values were left out: their number, then
    // one line for each constant the item gives ("77 equal to
    // MISSING_CONSTANT (1.E32)"), short enough for the data text's width;
    // nothing when none was.  `texts`: the item's values are texts, matched
    // by of_text, so a constant that is no number counts too.  `lacking`:
    // values left out because their rows lack the field (a SPREADSHEET
    // row short of its fields), the first in row `first_lacking` (from 1).
    void left_out_lines(long missing, long invalid, std::vector<std::string>* lines, bool texts = false,
                        long lacking = 0, long first_lacking = 0) const;

private:
    struct Mark {
        bool set = false;
        double real = 0;       // the number a real item holding it gives
        bool has_signed = false, has_unsigned = false;
        long sval = 0;
        unsigned long uval = 0;
        std::string text;      // as the label writes it
    };
    Mark marks_[kMost];
    const char* names_[kMost] = {};
    int count_ = 0;
    bool single_ = false;  // a binary single-precision real: compared as one
    Kind kind_ = OTHER;

    void init(const char* const* raw, const char* const* names, int count, const Item& item);

    // The mark a constant as the label writes it (`raw`) gives an item.
    static void set(Mark* m, const char* raw, const Item& item);
    static void set_based(Mark* m, bool negative, unsigned long pattern, const Item& item);
    static void set_decimal(Mark* m, const std::string& t, const Item& item);
    static void set_whole(Mark* m, double real);
};

}  // namespace cv_detail

#endif

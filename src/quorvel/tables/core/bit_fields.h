// bit_fields.h - where a bit column's field lies inside its column's value
// and how it is taken out: the plan made once per bit column, the field
// taken from each value (inlined into the summary's loops), and what
// formats it.  Internal to the table display's computing half; the public
// entries are in column_values.h.
#ifndef QUORVEL_BIT_FIELDS_H
#define QUORVEL_BIT_FIELDS_H

#include <cstdint>

#include "column_format.h"
#include "table_descriptions.h"

namespace cv_detail {

// Where bits start .. start+n-1 (item `bit_item`) of a value of `size`
// bytes lie: the bytes they span (nine at most) and the bits after them in
// the last of those.  Not `ok` when they do not lie inside the value or n is
// not 1..64.
struct BitPlan {
    bool ok = false;
    long first_byte = 0, last_byte = 0;
    int drop = 0;
    int n = 0;
    bool signed_value = false;
};

BitPlan bit_plan(const COLUMN_INFO* bit, long bit_item, long size, bool signed_value);

// The field the plan places, right-justified and sign-extended when asked.
// Inlined into the summary's loop over the rows.
[[gnu::always_inline]] inline uint64_t bit_field(const BitPlan& plan, const unsigned char* buffer)
{
    unsigned __int128 spanned = 0;
    for (long i = plan.first_byte; i <= plan.last_byte; ++i)
        spanned = (spanned << 8) | buffer[i];
    uint64_t v = static_cast<uint64_t>(spanned >> plan.drop);
    if (plan.n < 64) {
        v &= (uint64_t(1) << plan.n) - 1;
        if (plan.signed_value && (v >> (plan.n - 1)) & 1u)
            v |= ~uint64_t(0) << plan.n;
    }
    return v;
}

// Whether a bit column's field is taken with its sign: INTEGER and MSB
// INTEGER bit columns.
bool bit_field_signed(const COLUMN_INFO* bit);

// What formats a bit column's field: an 8-byte MSB integer (signed as the
// field is) in a binary table, else its display format; FMT_NONE for a
// type not listed.
ColumnFormatter bit_formatter_of(const COLUMN_INFO* bit, const TABLE_INFO* t, long* d_out);

// An LSB bit string is stored least significant byte first: the whole
// value is turned round, whatever its size, before the bits are counted.
bool is_lsb_bit_string(const char* column_data_type);

}  // namespace cv_detail

#endif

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
// bytes lie: the first of the bytes they span (nine at most) and how the
// field is cut from the nine bytes read from there.  Not `ok` when they do
// not lie inside the value or n is not 1..64.
struct BitPlan {
    bool ok = false;
    long first_byte = 0;
    int offset = 0;     // bits of the first byte before the field's first, 0..7
    int right = 0;      // 64 - n: the shift that right-justifies the field
    uint64_t sign = 0;  // its top bit when taken with its sign (and narrower than 64 bits), else 0
};

BitPlan bit_plan(const COLUMN_INFO* bit, long bit_item, long size, bool signed_value);

// The field the plan places, right-justified and sign-extended when asked,
// from the nine bytes at `at` (the value's byte plan.first_byte): the 64
// bits from the field's first on are one 8-byte read shifted, with the top
// of the ninth byte after it, whatever the field's start and width.  Bytes
// of the nine beyond the field are read but play no part, so the caller
// must hold nine readable bytes there even where the value ends sooner.
// Inlined into the summary's loops over the rows.
[[gnu::always_inline]] inline uint64_t bit_field_at(const BitPlan& plan, const unsigned char* at)
{
    uint64_t head = 0;
    for (int i = 0; i < 8; ++i)
        head = (head << 8) | at[i];
    const uint64_t from_field = (head << plan.offset) | (uint64_t(at[8]) >> (8 - plan.offset));
    const uint64_t v = from_field >> plan.right;
    return (v ^ plan.sign) - plan.sign;  // two's complement sign extension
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

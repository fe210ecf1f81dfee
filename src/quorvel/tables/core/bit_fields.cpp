// bit_fields.cpp - bit columns: the plan of where a field lies in its
// column's value, the field right-justified (and sign-extended) into eight
// bytes, and its text.
#include "bit_fields.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "column_values.h"
#include "value_formatters.h"

namespace cv_detail {

// Bits are counted from 1 at the value's first byte, and item k of a repeated field starts n bits
// after item k-1. For example, start 5, 12 bits, item 2 gives s = 17 and last = 28, which fits a
// 4-byte value of 32 bits; that yields first_byte 2, offset 0 and right 52. The __int128 keeps n
// times (bit_item - 1) from overflowing for a large item number.
BitPlan bit_plan(const COLUMN_INFO* bit, long bit_item, long size, bool signed_value)
{
    BitPlan plan;
    const long n = bit->size;
    if (n < 1 || n > 64 || bit->start < 1 || bit_item < 1)
        return plan;
    const __int128 s = __int128(bit->start) + __int128(n) * (bit_item - 1);
    const __int128 last = s + n - 1;  // bits counted from 1
    if (last > __int128(size) * 8)
        return plan;
    plan.ok = true;
    plan.first_byte = long((s - 1) / 8);
    plan.offset = int((s - 1) % 8);
    plan.right = int(64 - n);
    // A 64-bit field already fills the word, so it gets no sign mask.
    plan.sign = signed_value && n < 64 ? uint64_t(1) << (n - 1) : 0;
    return plan;
}

bool bit_field_signed(const COLUMN_INFO* bit)
{
    cv_setup();
    const long b = index_in(cv_bit_type_list_1, cv_bit_type_end_1, bit->data_type);
    return b == 1 || b == 2;
}

ColumnFormatter bit_formatter_of(const COLUMN_INFO* bit, const TABLE_INFO* t, long* d_out)
{
    cv_setup();
    // A null interchange format gives -1 rather than 0, so it passes the f != 0 test.
    const long f = index_in(cv_format_list_1, cv_format_end_1, t ? t->interchange_format : nullptr);
    const long d = index_in(cv_display_list_1, cv_display_end_1, bit->display_format);
    *d_out = d;
    // Only display index 3 in a table whose format is not the list's first is formatted as an
    // 8-byte MSB integer; every other case goes by its display format.
    if (!(f != 0 && d == 3))
        return FMT_BY_DISPLAY;
    if (index_in(cv_bit_type_list_1, cv_bit_type_end_1, bit->data_type) < 0)
        return FMT_NONE;
    return bit_field_signed(bit) ? FMT_MSB_SIGNED : FMT_MSB_UNSIGNED;
}

bool is_lsb_bit_string(const char* column_data_type)
{
    return column_data_type && std::strcmp(column_data_type, "LSB BIT STRING") == 0;
}

}  // namespace cv_detail

using namespace cv_detail;

bool cv_justify_bits(const COLUMN_INFO* bit, long bit_item, const unsigned char* buffer, long size,
                     LOGICAL signed_value, unsigned char out[8])
{
    const BitPlan plan = bit_plan(bit, bit_item, size, signed_value);
    const bool ok = plan.ok && buffer;
    uint64_t v = 0;
    if (ok) {
        // The nine bytes the field is cut from, zeros past the value's end.
        unsigned char nine[9] = {};
        // At most nine bytes are copied, and fewer near the value's end. The zeroed tail gives
        // bit_field_at the nine readable bytes it needs.
        std::memcpy(nine, buffer + plan.first_byte, size_t(std::min(size - plan.first_byte, 9L)));
        v = bit_field_at(plan, nine);
    }
    // The field goes out most significant byte first, so out[0] holds the top byte. A plan that is
    // not ok writes eight zero bytes and returns false.
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<unsigned char>(v & 0xFF);
        v >>= 8;
    }
    return ok;
}

char* cv_format_bit_value(COLUMN_INFO* bit, long bit_item, unsigned char* buffer, long size,
                          const char* column_data_type, TABLE_INFO* t)
{
    long d = -1;
    const ColumnFormatter how = bit_formatter_of(bit, t, &d);
    std::string ordered(reinterpret_cast<char*>(buffer), buffer ? size_t(size) : 0);
    // The copy is turned round before the plan counts bits, so the caller's buffer is left as it
    // was.
    if (is_lsb_bit_string(column_data_type))
        ordered.assign(ordered.rbegin(), ordered.rend());
    unsigned char field[8];
    char* text = nullptr;
    if (cv_justify_bits(bit, bit_item, reinterpret_cast<const unsigned char*>(ordered.data()), size,
                        bit_field_signed(bit), field)) {
        if (how == FMT_MSB_SIGNED || how == FMT_MSB_UNSIGNED)
            text = ft_msb_integer(field, 8, how == FMT_MSB_SIGNED);
        else if (how == FMT_BY_DISPLAY)
            text = by_display_format(d, field, 8);
    }
    // A failed plan or an unlisted type ends here as eight asterisks, the width of the justified
    // field.
    if (!text)
        return asterisks(8, "Quorvel cv_format_bit_column_value_1 ran out of memory");
    return trimmed(text);
}

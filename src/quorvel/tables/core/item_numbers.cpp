// item_numbers.cpp - which columns the summary takes from their bytes, and
// the number of one such item for the table plot and the tests.
#include "item_numbers.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "column_format.h"
#include "column_values.h"

namespace cv_detail {

// Starts as TEXT, and only the four binary integer formatters at 1, 2, 4 or 8 bytes and the two
// IEEE formatters at 4 or 8 bytes change that. A 3-byte MSB integer or a 16-byte real stays TEXT
// and is formatted and scanned instead.
ItemNumber item_number_of(const COLUMN_INFO* c, const TABLE_INFO* t)
{
    ItemNumber n;
    if (!c || !t)
        return n;
    long d = -1;
    const ColumnFormatter f = column_formatter_of(c, t, &d);
    n.size = c->size;
    switch (f) {
    case FMT_MSB_UNSIGNED: case FMT_MSB_SIGNED: case FMT_LSB_SIGNED: case FMT_LSB_UNSIGNED:
        // Only these widths have a decoding in integer_bits and ieee_number. Any other width falls
        // through with how still TEXT.
        if (c->size == 1 || c->size == 2 || c->size == 4 || c->size == 8) {
            n.how = ItemNumber::INTEGER;
            n.msb = f == FMT_MSB_UNSIGNED || f == FMT_MSB_SIGNED;
            n.is_signed = f == FMT_MSB_SIGNED || f == FMT_LSB_SIGNED;
        }
        break;
    case FMT_MSB_IEEE: case FMT_LSB_IEEE:
        if (c->size == 4 || c->size == 8) {
            n.how = ItemNumber::IEEE;
            n.msb = f == FMT_MSB_IEEE;
        }
        break;
    default: break;
    }
    return n;
}

// Prints v with format into a 400-byte buffer, then reads it back with strtod as the summary reads
// a text.
[[gnu::noinline, gnu::cold]] bool rescanned(const char* format, double v, double* value)
{
    char text[400];
    std::snprintf(text, sizeof text, format, v);
    // strtod sets ERANGE but never clears it, so an errno left over from earlier would refuse a
    // value that reads back fine.
    errno = 0;
    const double back = std::strtod(text, nullptr);
    if (errno == ERANGE)
        return false;
    *value = back;
    return true;
}

}  // namespace cv_detail

using namespace cv_detail;

bool cv_summary_reads_bytes(const COLUMN_INFO* column, const TABLE_INFO* table)
{
    return item_number_of(column, table).how != ItemNumber::TEXT;
}

// The short circuit keeps TEXT columns away from item_number, whose non-INTEGER path always
// decodes IEEE bytes.
bool cv_summary_item_number(const COLUMN_INFO* column, const TABLE_INFO* table, const unsigned char* bytes,
                            double* value)
{
    const ItemNumber n = item_number_of(column, table);
    return n.how != ItemNumber::TEXT && item_number(n, bytes, value) == ITEM_NUMBER;
}

// The check of a column's place against its row (see column_place.h).
#include "column_place.h"

#include "odl_format.h"
#include "sdt_build_common.h"

namespace {

using odl::format;

} // namespace

// Checks run in order: BYTES, ITEMS, the item size, then the place in the row. *code is set to the
// keyword error first and turned into an overlap only when the place check fails, so the first
// three refusals always report as keyword errors.
std::string KylColumnPlaceProblem(const char* name, const KylColumnPlace& c, long row_bytes, int* code) {
    if (code) *code = KY_ERR_KEYWORD;
    // "column V", or "column" for a column without a name here.
    const std::string named = std::string("column") + (name && *name ? " " : "") + (name ? name : "");
    // n points into `named`, so it stays valid only while `named` is alive, which is to the end of
    // this call.
    const char* n = named.c_str();
    if (c.bytes < 0) return format("%s has BYTES %ld", n, c.bytes);
    if (c.items < 1) return format("%s has ITEMS %ld, which counts no item", n, c.items);
    // item_bytes below 1 with a nonzero BYTES means the caller's division of BYTES by ITEMS came
    // out at zero. A column of BYTES 0 passes this check.
    if (c.bytes > 0 && c.item_bytes < 1)
        return format("%s has %ld ITEMS in its %ld BYTES: an item is less than a byte", n, c.items, c.bytes);
    // With the row's length unknown, only the start can be judged.
    if (row_bytes < 0) {
        if (c.start_byte < 1) return format("%s starts at byte %ld, before its row", n, c.start_byte);
        return "";
    }
    // The byte after the last item, counted from the row's first byte.
    const __int128 end = __int128(c.start_byte) - 1 + (__int128(c.items) - 1) * c.item_offset + c.item_bytes;
    // Worked example: START_BYTE 5, 3 items of 2 bytes 4 apart. The end is 4 + 2 x 4 + 2 = 14, so
    // the column fits a 14-byte row and not a 13-byte one. The sum is taken in __int128 so that
    // large counts cannot wrap before the comparison.
    if (c.start_byte >= 1 && end <= row_bytes) return "";
    if (code) *code = KY_ERR_OVERLAP;
    if (c.items > 1)
        return format("%s, %ld items of %ld bytes %ld apart from byte %ld, lies outside the %ld-byte row", n,
                       c.items, c.item_bytes, c.item_offset, c.start_byte, row_bytes);
    return format("%s at byte %ld of %ld bytes lies outside the %ld-byte row", n, c.start_byte, c.item_bytes,
                   row_bytes);
}

std::string KylRowPlaceProblem(long row_bytes, long prefix_bytes, long suffix_bytes) {
    if (row_bytes < 0 || prefix_bytes < 0 || suffix_bytes < 0)
        return format("table's ROW_BYTES (%ld), ROW_PREFIX_BYTES (%ld) or ROW_SUFFIX_BYTES (%ld) is negative",
                       row_bytes, prefix_bytes, suffix_bytes);
    // The three longs are added in __int128 so that their sum cannot overflow before it is
    // compared with the limit.
    const __int128 row = __int128(row_bytes) + prefix_bytes + suffix_bytes;
    if (row > sdt_build::kLimit)
        return format("table's rows are too large to be read: ROW_BYTES %ld, ROW_PREFIX_BYTES %ld and "
                       "ROW_SUFFIX_BYTES %ld make a row of more than %ld bytes",
                       row_bytes, prefix_bytes, suffix_bytes, sdt_build::kLimit);
    return "";
}

// The range is symmetric, so offsets down to -kLimit pass too.
bool KylCountInRange(long v) { return v <= sdt_build::kLimit && v >= -sdt_build::kLimit; }

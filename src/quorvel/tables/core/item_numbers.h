// item_numbers.h - the number the column summary takes straight from the
// bytes of a binary integer (1, 2, 4 or 8 bytes) or IEEE real (4 or 8 bytes):
// exactly the number the item's formatted text scans to, without making the
// text.  The decoding is inlined into the summary's loops over the rows.
// Internal to the table display's computing half.
#ifndef QUORVEL_ITEM_NUMBERS_H
#define QUORVEL_ITEM_NUMBERS_H

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "table_descriptions.h"

namespace cv_detail {

// How the summary takes the number of a column item from its bytes, the
// number its formatted text would scan to: binary integers of 1, 2, 4 and 8
// bytes and IEEE reals of 4 and 8 bytes.  Other items are formatted and
// scanned.
struct ItemNumber {
    enum { TEXT, INTEGER, IEEE } how = TEXT;
    bool msb = true;
    bool is_signed = false;
    long size = 0;
};

// How the summary takes the items of column `c` of table `t`.
ItemNumber item_number_of(const COLUMN_INFO* c, const TABLE_INFO* t);

// What `v` printed by `format` scans back to, as the summary scans a text:
// false when reading it back leaves the range of doubles (a subnormal).
[[gnu::noinline, gnu::cold]] bool rescanned(const char* format, double v, double* value);

// The value "%.10f" prints of v, read back: what the LSB formatter's text
// ("%20.10lf") scans to.  Below 2^19, where v * 10^10 stays below 2^53,
// the printed decimal is found exactly in integers (ties to even, as
// printf rounds them) and divided once, which rounds as reading it back
// does.  From 2^19 on it is v: the decimal lies within 0.5e-10 of v, less
// than half of v's unit in the last place (2^-33 and up), and where v is
// a power of two (the foot of its binade, with a finer unit below) it is
// a whole number, printed exactly.
[[gnu::always_inline]] inline double fixed10(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    const int E = int((bits >> 52) & 0x7FF);
    if (E >= 1042)
        return v;
    // |v| = M / 2^shift exactly, shift above 32 here; from 88 on the
    // product is below the half, and the quotient 0 (zero keeps its sign:
    // "-0.0000000000" reads back as -0).
    const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
    const uint64_t M = E ? fraction | (uint64_t(1) << 52) : fraction;
    const int shift = std::min(E ? 1075 - E : 1074, 127);
    const unsigned __int128 P = static_cast<unsigned __int128>(M) * 10000000000ull;  // below 2^87
    const unsigned __int128 q = P >> shift;
    const unsigned __int128 rem = P - (q << shift);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    uint64_t N = uint64_t(q);
    // Without a branch: rounding up is as likely as not.
    N += uint64_t((rem > half) | ((rem == half) & (N & 1)));
    const double r = double(int64_t(N)) / 1e10;  // N below 2^53
    return bits >> 63 ? -r : r;
}

// fixed10 of single-precision reals, in doubles alone: a float's
// significand (24 bits) times 10^10 (5^10 = 9765625, 24 bits, times 2^10)
// has at most 48 bits, so x = v * 10^10 is exact.  Rounded to a whole
// number, ties to even, by adding and taking away 2^52 (from 2^52 on x is a
// whole number already), then divided once, as reading the decimal back
// rounds; from 2^23 on that gives v itself, its own ten decimals.  Zero
// keeps its sign: "-0.0000000000" reads back as -0.  No branch depends on a
// value's digits (ties are common: a float of a few hundred lies on one one
// time in sixteen) or its sign.
//
// Two reals at a time, `pair` (0 and 1) in lanes 0 and 1 of a vector
// register: the whole of the work of a PC_REAL column of 4 bytes.  A real
// whose exponent field is all ones gives a value that is not finite.
typedef double Fixed10Pair __attribute__((vector_size(16)));
[[gnu::always_inline]] inline Fixed10Pair float_fixed10_pair(const float pair[2])
{
    typedef long long Bits __attribute__((vector_size(16)));
    constexpr long long kSign = static_cast<long long>(0x8000000000000000ull);
    const Bits sign_bit = {kSign, kSign};
    const Fixed10Pair x = Fixed10Pair{double(pair[0]), double(pair[1])} * 1e10;
    const Bits x_bits = std::bit_cast<Bits>(x);
    const Fixed10Pair a = std::bit_cast<Fixed10Pair>(x_bits & ~sign_bit);
    const Bits rounded = std::bit_cast<Bits>((a + 0x1p52) - 0x1p52);
    const Bits small = a < 0x1p52;  // all ones where true
    const Bits whole = (small & rounded) | (~small & std::bit_cast<Bits>(a));
    return std::bit_cast<Fixed10Pair>(whole | (x_bits & sign_bit)) / 1e10;
}

// fixed10 of the single-precision real whose bits are `u`; false, with
// nothing done, for the all-ones exponent field.
[[gnu::always_inline]] inline bool float_fixed10(uint32_t u, double* value)
{
    if (((u >> 23) & 0xFF) == 0xFF)
        return false;
    float pair[2];
    std::memcpy(&pair[0], &u, 4);
    pair[1] = pair[0];
    *value = float_fixed10_pair(pair)[0];
    return true;
}

// What the summary makes of one item.
enum ItemValue {
    ITEM_NUMBER,     // counted
    ITEM_UNREAD,     // its text reads back out of range: not counted
    ITEM_ASTERISKS,  // no text: not counted, and suspicious
};

// The number of an IEEE real of `Size` bytes, most significant byte first
// when `Msb`.  Inlined into the summary's loop over the rows, one loop for
// each order and size, so that its sums stay in registers and the loop
// asks nothing of the column while it runs.
template <bool Msb, int Size>
[[gnu::always_inline]] inline ItemValue ieee_number(const unsigned char* p, double* value)
{
    double v = 0;
    if constexpr (Size == 4) {
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i)
            u = (u << 8) | p[Msb ? i : 3 - i];
        if constexpr (!Msb) {
            if (float_fixed10(u, value))
                return ITEM_NUMBER;
        }
        if (((u >> 23) & 0xFF) == 0xFF) {
            // An exponent field of all ones is read as a number like any other.
            v = std::ldexp(double((u & 0x7FFFFF) | 0x800000), 128 - 23);
            if (u >> 31)
                v = -v;
        } else {
            float f;
            std::memcpy(&f, &u, 4);
            v = f;
        }
    } else {
        uint64_t u = 0;
        for (int i = 0; i < 8; ++i)
            u = (u << 8) | p[Msb ? i : 7 - i];
        if (((u >> 52) & 0x7FF) == 0x7FF)
            return ITEM_ASTERISKS;  // beyond the exponents a double holds
        std::memcpy(&v, &u, 8);
    }
    if constexpr (!Msb) {
        *value = fixed10(v);
        return ITEM_NUMBER;
    } else {
        // "%20.20g" reads back exactly, but near and below the smallest
        // normal double the reading may leave the range (no single-precision
        // real comes near it).
        if constexpr (Size == 8) {
            if (v != 0 && std::fabs(v) < 2 * DBL_MIN)
                return rescanned("%20.20g", v, value) ? ITEM_NUMBER : ITEM_UNREAD;
        }
        *value = v;
        return ITEM_NUMBER;
    }
}

// Calls `f` with the decoding of n's IEEE reals (ieee_number) as a
// function object of its own type.
template <typename F>
[[gnu::always_inline]] inline auto with_ieee_number(const ItemNumber& n, F&& f)
{
    if (n.msb)
        return n.size == 4 ? f([](const unsigned char* p, double* v) { return ieee_number<true, 4>(p, v); })
                           : f([](const unsigned char* p, double* v) { return ieee_number<true, 8>(p, v); });
    return n.size == 4 ? f([](const unsigned char* p, double* v) { return ieee_number<false, 4>(p, v); })
                       : f([](const unsigned char* p, double* v) { return ieee_number<false, 8>(p, v); });
}

// The bits of an INTEGER item (1 to 8 bytes), sign-extended to 64 for a
// signed one: as an int64_t or a uint64_t, the integer its text shows.
[[gnu::always_inline]] inline uint64_t integer_bits(const ItemNumber& n, const unsigned char* p)
{
    uint64_t u = 0;
    for (long i = 0; i < n.size; ++i)
        u = (u << 8) | p[n.msb ? i : n.size - 1 - i];
    const int bits = int(8 * n.size);
    if (n.is_signed && bits < 64 && (u >> (bits - 1)) & 1u)
        u |= ~uint64_t(0) << bits;
    return u;
}

// Inlined into the summary's loop over the rows, so that its sums stay in
// registers.
[[gnu::always_inline]] inline ItemValue item_number(const ItemNumber& n, const unsigned char* p, double* value)
{
    if (n.how == ItemNumber::INTEGER) {
        const uint64_t u = integer_bits(n, p);
        *value = n.is_signed ? double(int64_t(u)) : double(u);
        return ITEM_NUMBER;
    }
    return with_ieee_number(n, [&](auto decode) { return decode(p, value); });
}

}  // namespace cv_detail

#endif

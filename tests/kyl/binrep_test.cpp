// Binary representation descriptors and BinrepConvert: worked bit patterns
// for every real format, integer range rules, special IEEE values, and
// round trips between every pair of same-class descriptors.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kyl.h"

namespace {

using Bytes = std::vector<unsigned char>;

binrep_desc* desc(const char* name) {
    binrep_desc* d = KylFindBinrepDescrip(name);
    EXPECT_NE(d, nullptr) << name;
    return d;
}

// Converts `in` from descriptor `from` to `to`; returns the destination bytes.
Bytes convert(binrep_desc* from, binrep_desc* to, const Bytes& in, int* rc) {
    Bytes out(static_cast<size_t>(to->bytes), 0xAA);
    Bytes src = in;
    *rc = BinrepConvert(from, to, reinterpret_cast<PTR>(src.data()), reinterpret_cast<PTR>(out.data()));
    return out;
}

Bytes convert(const char* from, const char* to, const Bytes& in, int* rc) {
    return convert(desc(from), desc(to), in, rc);
}

std::string hex(const Bytes& b) {
    std::string s;
    char t[4];
    for (unsigned char c : b) {
        std::snprintf(t, sizeof t, "%02X ", c);
        s += t;
    }
    return s;
}

unsigned long counters_sum() {
    return binrep_errors.int_truncations + binrep_errors.neg_to_unsigned_int_conversions +
           binrep_errors.exponent_underflows + binrep_errors.exponent_overflows + binrep_errors.precision_losses;
}

template <typename T>
Bytes host_bytes(T v) { // the host is little-endian: PC_ / LSB_ layouts
    Bytes b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

template <typename T>
T host_value(const Bytes& b) {
    T v;
    std::memcpy(&v, b.data(), sizeof v);
    return v;
}

class Binrep : public ::testing::Test {
  protected:
    void SetUp() override { KylResetBinrepErrors(); }
};

// One value written by hand in every real format.  1.0 and -118.625 are
// exact everywhere, so every pair converts exactly and without counters.
struct RealPattern {
    const char* q_code;
    Bytes one;
    Bytes minus_118_625;
};

const std::vector<RealPattern>& real_patterns() {
    static const std::vector<RealPattern> rows = {
        {"IEEE_REAL4", {0x3F, 0x80, 0, 0}, {0xC2, 0xED, 0x40, 0x00}},
        {"PC_REAL4", {0, 0, 0x80, 0x3F}, {0x00, 0x40, 0xED, 0xC2}},
        {"IEEE_REAL8", {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, {0xC0, 0x5D, 0xA8, 0, 0, 0, 0, 0}},
        {"PC_REAL8", {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, {0, 0, 0, 0, 0, 0xA8, 0x5D, 0xC0}},
        // 80-bit: sign and 15-bit exponent, then the explicit integer bit.
        {"IEEE_REAL10", {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, {0xC0, 0x05, 0xED, 0x40, 0, 0, 0, 0, 0, 0}},
        {"PC_REAL10", {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}, {0, 0, 0, 0, 0, 0, 0x40, 0xED, 0x05, 0xC0}},
        // VAX: 16-bit little-endian words, 0.1f mantissa, F/D excess 128.
        {"VAXF_REAL4", {0x80, 0x40, 0, 0}, {0xED, 0xC3, 0x00, 0x40}},
        {"VAXD_REAL8", {0x80, 0x40, 0, 0, 0, 0, 0, 0}, {0xED, 0xC3, 0x00, 0x40, 0, 0, 0, 0}},
        {"VAXG_REAL8", {0x10, 0x40, 0, 0, 0, 0, 0, 0}, {0x7D, 0xC0, 0x00, 0xA8, 0, 0, 0, 0}},
        {"VAXH_REAL16",
         {0x01, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {0x07, 0xC0, 0x80, 0xDA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // IBM: excess-64 power of 16 and a 0.f hexadecimal fraction.
        {"IBM_REAL4", {0x41, 0x10, 0, 0}, {0xC2, 0x76, 0xA0, 0x00}},
        {"IBM_REAL8", {0x41, 0x10, 0, 0, 0, 0, 0, 0}, {0xC2, 0x76, 0xA0, 0, 0, 0, 0, 0}},
    };
    return rows;
}

TEST_F(Binrep, WorkedRealValuesConvertExactlyBetweenEveryPair) {
    for (const RealPattern& from : real_patterns())
        for (const RealPattern& to : real_patterns()) {
            SCOPED_TRACE(std::string(from.q_code) + " -> " + to.q_code);
            int rc;
            EXPECT_EQ(hex(convert(from.q_code, to.q_code, from.one, &rc)), hex(to.one));
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(hex(convert(from.q_code, to.q_code, from.minus_118_625, &rc)), hex(to.minus_118_625));
            EXPECT_EQ(rc, 0);
        }
    EXPECT_EQ(counters_sum(), 0u);
}

TEST_F(Binrep, IeeeSpecialValuesConvertExactly) {
    struct Row {
        const char* from;
        Bytes in;
        const char* to;
        Bytes out;
    } rows[] = {
        // signed zeros
        {"IEEE_REAL4", {0x80, 0, 0, 0}, "IEEE_REAL8", {0x80, 0, 0, 0, 0, 0, 0, 0}},
        {"IEEE_REAL8", {0, 0, 0, 0, 0, 0, 0, 0}, "PC_REAL4", {0, 0, 0, 0}},
        {"PC_REAL4", {0, 0, 0, 0x80}, "IEEE_REAL10", {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // infinities (the 80-bit form sets its explicit integer bit)
        {"IEEE_REAL4", {0xFF, 0x80, 0, 0}, "IEEE_REAL8", {0xFF, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"IEEE_REAL4", {0x7F, 0x80, 0, 0}, "IEEE_REAL10", {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {"IEEE_REAL10", {0xFF, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, "PC_REAL4", {0, 0, 0x80, 0xFF}},
        // NaNs keep their payload bits, quiet or signalling
        {"IEEE_REAL4", {0x7F, 0xC0, 0x00, 0x01}, "IEEE_REAL8", {0x7F, 0xF8, 0, 0, 0x20, 0, 0, 0}},
        {"IEEE_REAL4", {0x7F, 0x80, 0x00, 0x01}, "IEEE_REAL8", {0x7F, 0xF0, 0, 0, 0x20, 0, 0, 0}},
        {"IEEE_REAL8", {0x7F, 0xF0, 0, 0, 0x20, 0, 0, 0}, "IEEE_REAL4", {0x7F, 0x80, 0x00, 0x01}},
        {"IEEE_REAL4", {0xFF, 0xC0, 0, 0}, "IEEE_REAL10", {0xFF, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0}},
        // a payload that falls off the narrower format still leaves a NaN
        {"IEEE_REAL8", {0x7F, 0xF0, 0, 0, 0, 0, 0, 0x01}, "IEEE_REAL4", {0x7F, 0xC0, 0, 0}},
        // denormals: 2^-149 widens to a normal double, 2^-140 narrows to a denormal
        {"IEEE_REAL4", {0, 0, 0, 0x01}, "IEEE_REAL8", {0x36, 0xA0, 0, 0, 0, 0, 0, 0}},
        {"IEEE_REAL8", {0x37, 0x30, 0, 0, 0, 0, 0, 0}, "IEEE_REAL4", {0, 0, 0x02, 0}},
        {"IEEE_REAL4", {0x00, 0x40, 0, 0}, "IEEE_REAL10", {0x3F, 0x80, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {"IEEE_REAL10", {0x3F, 0x80, 0x80, 0, 0, 0, 0, 0, 0, 0}, "IEEE_REAL4", {0x00, 0x40, 0, 0}},
        // 80-bit denormal (exponent 0, integer bit 0) to double: 2^-16385 underflows
        {"IEEE_REAL10", {0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0}, "IEEE_REAL8", {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.from) + " " + hex(r.in) + "-> " + r.to);
        int rc;
        EXPECT_EQ(hex(convert(r.from, r.to, r.in, &rc)), hex(r.out));
    }
    // Only the last row lost its value (an underflow); the rest are exact.
    EXPECT_EQ(binrep_errors.exponent_underflows, 1u);
    EXPECT_EQ(binrep_errors.precision_losses + binrep_errors.exponent_overflows, 0u);
}

TEST_F(Binrep, RangeProblemsAreCountedAndFail) {
    struct Row {
        const char* from;
        Bytes in;
        const char* to;
        Bytes out;
        int rc;
        unsigned long binrep_error_counts::*counter;
    } rows[] = {
        // IEEE: too large becomes an infinity, too small a signed zero
        {"IEEE_REAL8", {0x7E, 0x37, 0xE4, 0x3C, 0x88, 0x00, 0x75, 0x9C}, "IEEE_REAL4", {0x7F, 0x80, 0, 0}, 1,
         &binrep_error_counts::exponent_overflows},
        {"IEEE_REAL8", {0xB5, 0xF0, 0, 0, 0, 0, 0, 0}, "IEEE_REAL4", {0x80, 0, 0, 0}, 1,
         &binrep_error_counts::exponent_underflows},
        // a dropped fraction bit truncates toward zero and still succeeds
        {"IEEE_REAL8", {0x3F, 0xF0, 0, 0, 0, 0, 0, 0x01}, "IEEE_REAL4", {0x3F, 0x80, 0, 0}, 0,
         &binrep_error_counts::precision_losses},
        // IBM keeps only 21 bits of a 1.x value: 1 + 2^-23 loses its last bit
        {"IEEE_REAL4", {0x3F, 0x80, 0x00, 0x01}, "IBM_REAL4", {0x41, 0x10, 0, 0}, 0,
         &binrep_error_counts::precision_losses},
        // the IBM range is wider than the IEEE single range
        {"IBM_REAL4", {0x7F, 0xFF, 0xFF, 0xFF}, "IEEE_REAL4", {0x7F, 0x80, 0, 0}, 1,
         &binrep_error_counts::exponent_overflows},
        // VAX has neither infinities nor NaNs
        {"IEEE_REAL4", {0x7F, 0x80, 0, 0}, "VAXF_REAL4", {0, 0, 0, 0}, 1, &binrep_error_counts::exponent_overflows},
        {"IEEE_REAL4", {0x7F, 0xC0, 0, 0}, "VAXF_REAL4", {0, 0, 0, 0}, 1, &binrep_error_counts::exponent_overflows},
        // 2^-129 is below the VAX F range but an IEEE single denormal
        {"IEEE_REAL4", {0x00, 0x10, 0, 0}, "VAXF_REAL4", {0, 0, 0, 0}, 1, &binrep_error_counts::exponent_underflows},
        // VAX H's 112 fraction bits do not fit a double
        {"VAXH_REAL16", {0x01, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0}, "PC_REAL8",
         {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, 0, &binrep_error_counts::precision_losses},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.from) + " " + hex(r.in) + "-> " + r.to);
        KylResetBinrepErrors();
        int rc;
        EXPECT_EQ(hex(convert(r.from, r.to, r.in, &rc)), hex(r.out));
        EXPECT_EQ(rc, r.rc);
        EXPECT_EQ(binrep_errors.*(r.counter), 1u);
        EXPECT_EQ(counters_sum(), 1u);
    }
}

TEST_F(Binrep, VaxZeroReservedOperandAndSmallestValues) {
    int rc;
    // IEEE -0.0 has no VAX form: it becomes the one VAX zero, never the
    // reserved operand (sign set, exponent 0).
    EXPECT_EQ(hex(convert("IEEE_REAL4", "VAXF_REAL4", {0x80, 0, 0, 0}, &rc)), hex({0, 0, 0, 0}));
    EXPECT_EQ(rc, 0);
    // A VAX "dirty zero" (exponent 0, fraction bits set) is zero.
    EXPECT_EQ(hex(convert("VAXF_REAL4", "IEEE_REAL4", {0x7F, 0x00, 0xFF, 0xFF}, &rc)), hex({0, 0, 0, 0}));
    // The reserved operand becomes a NaN.
    Bytes nan = convert("VAXF_REAL4", "PC_REAL4", {0x00, 0x80, 0, 0}, &rc);
    EXPECT_TRUE(std::isnan(host_value<float>(nan)));
    // The smallest VAX F value, 2^-128, is an IEEE single denormal.
    EXPECT_EQ(hex(convert("VAXF_REAL4", "IEEE_REAL4", {0x80, 0x00, 0, 0}, &rc)), hex({0x00, 0x20, 0, 0}));
    EXPECT_EQ(rc, 0);
    // The largest VAX F value fits an IEEE single.
    EXPECT_EQ(hex(convert("VAXF_REAL4", "IEEE_REAL4", {0xFF, 0x7F, 0xFF, 0xFF}, &rc)), hex({0x7E, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(counters_sum(), 0u);
}

// Host float <-> double through the descriptors agrees with the hardware
// for random bit patterns of every kind (narrowing compared with the
// round-toward-zero mode, since the conversion truncates).
TEST_F(Binrep, HostRealsAgreeWithHardwareOnRandomPatterns) {
    std::mt19937_64 rng(20261214);
    binrep_desc* f = desc("PC_REAL4");
    binrep_desc* d = desc("PC_REAL8");
    binrep_desc* x = desc("PC_REAL10");
    struct RoundTowardZero {
        int saved = std::fegetround();
        RoundTowardZero() { std::fesetround(FE_TOWARDZERO); }
        ~RoundTowardZero() { std::fesetround(saved); }
    } rz;
    for (int i = 0; i < 20000; ++i) {
        uint32_t fb = static_cast<uint32_t>(rng());
        if (i % 4 == 0) fb &= 0x807FFFFFu; // denormals and zeros
        if (i % 4 == 1) fb |= 0x7F800000u; // infinities and NaNs
        float fv;
        std::memcpy(&fv, &fb, 4);
        int rc;
        double wide = host_value<double>(convert(f, d, host_bytes(fv), &rc));
        ASSERT_EQ(rc, 0);
        if (std::isnan(fv)) {
            ASSERT_TRUE(std::isnan(wide));
            ASSERT_EQ(std::signbit(wide), std::signbit(fv));
        } else {
            ASSERT_EQ(host_bytes(wide), host_bytes(static_cast<double>(fv))) << fb;
        }
        // via the 80-bit form and back: exact
        Bytes ext = convert(d, x, host_bytes(wide), &rc);
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(convert(x, d, ext, &rc), host_bytes(wide));

        uint64_t db = rng();
        if (i % 3 == 0) db = (db & 0x800FFFFFFFFFFFFFull) | (static_cast<uint64_t>(874 + i % 300) << 52);
        double dv;
        std::memcpy(&dv, &db, 8);
        volatile double vdv = dv;
        volatile float expect = static_cast<float>(vdv);
        float got = host_value<float>(convert(d, f, host_bytes(dv), &rc));
        if (std::isnan(dv)) {
            ASSERT_TRUE(std::isnan(got));
        } else if (std::fabs(dv) >= std::ldexp(1.0, 128)) {
            ASSERT_EQ(rc, 1);
            ASSERT_TRUE(std::isinf(got));
        } else {
            float e = expect;
            ASSERT_EQ(host_bytes(got), host_bytes(e)) << db;
        }
    }
}

// Random values of a format go to a format that holds all of them and back
// unchanged: every bit position, exponent extreme and IEEE special value.
TEST_F(Binrep, RealRoundTripsThroughWiderFormats) {
    struct Pair {
        const char* narrow;
        const char* wide;
    } pairs[] = {
        {"IEEE_REAL4", "IEEE_REAL8"}, {"IEEE_REAL4", "PC_REAL10"},  {"PC_REAL8", "IEEE_REAL10"},
        {"PC_REAL4", "IEEE_REAL4"},   {"IEEE_REAL8", "PC_REAL8"},    {"VAXF_REAL4", "VAXD_REAL8"},
        {"VAXF_REAL4", "VAXG_REAL8"}, {"VAXD_REAL8", "VAXH_REAL16"}, {"VAXG_REAL8", "VAXH_REAL16"},
        {"VAXF_REAL4", "IEEE_REAL8"}, {"VAXF_REAL4", "PC_REAL10"},   {"VAXD_REAL8", "IEEE_REAL10"},
        {"IBM_REAL4", "IBM_REAL8"},   {"IBM_REAL4", "IEEE_REAL8"},   {"IEEE_REAL4", "VAXH_REAL16"},
    };
    std::mt19937 rng(4242);
    for (const Pair& p : pairs) {
        SCOPED_TRACE(std::string(p.narrow) + " <-> " + p.wide);
        binrep_desc* n = desc(p.narrow);
        binrep_desc* w = desc(p.wide);
        const bool vax = std::strncmp(p.narrow, "VAX", 3) == 0;
        const bool ibm = std::strncmp(p.narrow, "IBM", 3) == 0;
        const bool ieee_to_vax = !vax && !ibm && std::strncmp(p.wide, "VAX", 3) == 0;
        for (int i = 0; i < 4000; ++i) {
            Bytes in(static_cast<size_t>(n->bytes));
            for (auto& b : in) b = static_cast<unsigned char>(rng());
            if (i % 8 == 0) in[vax ? 1 : 0] &= 0x80; // smallest exponents
            if (i % 8 == 1) in[vax ? 1 : 0] |= 0x7F; // largest exponents
            // Formats with several forms of one value: only the canonical one returns.
            if (vax && (in[1] & 0x7F) == 0 && (in[0] & 0x80) == 0) continue;               // zero / reserved
            if (ibm && (in[1] & 0xF0) == 0) continue;                                        // unnormalised
            if (ieee_to_vax && ((in[0] & 0x7F) == 0x7F && (in[1] & 0x80)))  continue;        // inf, NaN
            if (ieee_to_vax && (in[0] & 0x7F) == 0 && !in[1] && !in[2] && !in[3]) continue; // +-0
            KylResetBinrepErrors();
            int rc1, rc2;
            Bytes there = convert(n, w, in, &rc1);
            Bytes back = convert(w, n, there, &rc2);
            ASSERT_EQ(rc1, 0) << hex(in);
            ASSERT_EQ(rc2, 0) << hex(in) << "via " << hex(there);
            ASSERT_EQ(hex(back), hex(in)) << "via " << hex(there);
            ASSERT_EQ(counters_sum(), 0u) << hex(in);
        }
    }
}

// ---- integers ---------------------------------------------------------------

TEST_F(Binrep, IntegerRangeRules) {
    struct Row {
        const char* from;
        Bytes in;
        const char* to;
        Bytes out;
        int rc;
        unsigned long truncations, negatives;
    } rows[] = {
        {"MSB_INT2", {0xFF, 0x38}, "INT1", {0x38}, 1, 1, 0},       // -200 does not fit
        {"MSB_INT2", {0x00, 0xC8}, "INT1", {0xC8}, 1, 1, 0},       // 200 does not fit
        {"MSB_INT2", {0x00, 0xC8}, "UINT1", {0xC8}, 0, 0, 0},
        {"MSB_INT2", {0xFF, 0x80}, "INT1", {0x80}, 0, 0, 0},       // -128 fits
        {"LSB_UINT4", {200, 0, 0, 0}, "INT1", {0xC8}, 1, 1, 0},
        {"LSB_UINT4", {100, 0, 0, 0}, "INT1", {0x64}, 0, 0, 0},
        {"INT1", {0xFF}, "MSB_INT4", {0xFF, 0xFF, 0xFF, 0xFF}, 0, 0, 0},
        {"INT1", {0xFF}, "LSB_UINT2", {0xFF, 0xFF}, 1, 0, 1},
        {"MSB_UINT2", {0x80, 0x00}, "LSB_INT2", {0x00, 0x80}, 1, 1, 0},  // 32768 > INT2 max
        {"MSB_UINT2", {0x12, 0x34}, "LSB_UINT4", {0x34, 0x12, 0, 0}, 0, 0, 0},
        {"LSB_INT8", {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "INT1", {0xFE}, 0, 0, 0},
        {"LSB_INT8", {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, "MSB_INT4", {0xFF, 0xFF, 0xFF, 0xFE}, 1, 1, 0},
        {"MSB_UINT3", {0x12, 0x34, 0x56}, "LSB_UINT3", {0x56, 0x34, 0x12}, 0, 0, 0},
        {"MSB_INT3", {0xFF, 0xFF, 0xFE}, "LSB_INT8", {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.from) + " " + hex(r.in) + "-> " + r.to);
        KylResetBinrepErrors();
        binrep_desc* from = KylFindBinrepDescrip(r.from);
        binrep_desc* to = KylFindBinrepDescrip(r.to);
        ASSERT_TRUE(from && to);
        int rc;
        EXPECT_EQ(hex(convert(from, to, r.in, &rc)), hex(r.out));
        EXPECT_EQ(rc, r.rc);
        EXPECT_EQ(binrep_errors.int_truncations, r.truncations);
        EXPECT_EQ(binrep_errors.neg_to_unsigned_int_conversions, r.negatives);
        KylFreeBinrepDescrip(from);
        KylFreeBinrepDescrip(to);
    }
}

// Every value of a set goes from every integer descriptor to every other:
// it arrives exactly when the destination can hold it, else the conversion
// fails and counts why.
TEST_F(Binrep, IntegerRoundTripsBetweenEveryPair) {
    const char* names[] = {"UINT1",     "INT1",      "MSB_UINT2", "MSB_UINT4", "MSB_UINT8", "MSB_INT2",
                           "MSB_INT4",  "MSB_INT8",  "LSB_UINT2", "LSB_UINT4", "LSB_UINT8", "LSB_INT2",
                           "LSB_INT4",  "LSB_INT8",  "MSB_INT3",  "LSB_UINT3", "LSB_INT16", "MSB_UINT5"};
    const __int128 values[] = {0,           1,          -1,          127,         -128,        128,
                               255,         256,        -129,        32767,       -32768,      65535,
                               8388607,     -8388608,   16777215,    2147483647,  -2147483647 - 1,
                               4294967295LL, INT64_MAX, INT64_MIN,   static_cast<__int128>(UINT64_MAX)};
    struct D {
        binrep_desc* d;
        bool is_signed;
        int n;
    };
    std::vector<D> ds;
    for (const char* n : names) {
        binrep_desc* d = KylFindBinrepDescrip(n);
        ASSERT_NE(d, nullptr) << n;
        ds.push_back({d, d->complement == '2', d->bytes});
    }
    auto fits = [](const D& d, __int128 v) {
        if (d.n >= 16) return d.is_signed || v >= 0;
        __int128 span = static_cast<__int128>(1) << (8 * d.n);
        return d.is_signed ? v >= -span / 2 && v < span / 2 : v >= 0 && v < span;
    };
    auto encode = [](const D& d, __int128 v) {
        Bytes b(static_cast<size_t>(d.n));
        unsigned __int128 u = static_cast<unsigned __int128>(v);
        for (int i = 0; i < d.n; ++i) {
            const int ms = d.d->integer_order[0], ls = d.d->integer_order[1];
            const int at = ms < ls ? ls - i : ls + i; // i-th least significant byte
            b[static_cast<size_t>(at)] = static_cast<unsigned char>(u & 0xFF);
            u >>= 8;
        }
        return b;
    };
    for (const D& from : ds)
        for (const D& to : ds)
            for (__int128 v : values) {
                if (!fits(from, v)) continue;
                SCOPED_TRACE(std::string(from.d->q_code) + " -> " + to.d->q_code + " value " +
                             std::to_string(static_cast<long long>(v)));
                KylResetBinrepErrors();
                int rc;
                Bytes out = convert(from.d, to.d, encode(from, v), &rc);
                if (fits(to, v)) {
                    EXPECT_EQ(rc, 0);
                    EXPECT_EQ(hex(out), hex(encode(to, v)));
                    EXPECT_EQ(counters_sum(), 0u);
                } else {
                    EXPECT_EQ(rc, 1);
                    EXPECT_EQ(counters_sum(), 1u);
                    if (v < 0 && !to.is_signed && to.n >= from.n) {
                        EXPECT_EQ(binrep_errors.neg_to_unsigned_int_conversions, 1u);
                    }
                }
            }
    for (const D& d : ds) KylFreeBinrepDescrip(d.d);
}

TEST_F(Binrep, SourceAndDestinationMayOverlap) {
    unsigned char buf[8] = {0x12, 0x34, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(BinrepConvert(desc("MSB_INT2"), desc("LSB_INT4"), reinterpret_cast<PTR>(buf), reinterpret_cast<PTR>(buf)), 0);
    EXPECT_EQ(hex(Bytes(buf, buf + 4)), hex({0x34, 0x12, 0, 0}));
    unsigned char r[8] = {0x3F, 0x80, 0, 0};
    ASSERT_EQ(BinrepConvert(desc("IEEE_REAL4"), desc("PC_REAL8"), reinterpret_cast<PTR>(r), reinterpret_cast<PTR>(r)), 0);
    EXPECT_EQ(host_value<double>(Bytes(r, r + 8)), 1.0);
}

TEST_F(Binrep, MismatchedOrBrokenDescriptorsFailWithoutWriting) {
    Bytes out = {0xAA, 0xAA, 0xAA, 0xAA};
    unsigned char in[4] = {1, 2, 3, 4};
    EXPECT_EQ(BinrepConvert(desc("LSB_INT4"), desc("PC_REAL4"), reinterpret_cast<PTR>(in), reinterpret_cast<PTR>(out.data())), 1);
    EXPECT_EQ(hex(out), hex({0xAA, 0xAA, 0xAA, 0xAA}));
    // A size the signed 8-bit field wrapped (200 read as -56) is refused.
    binrep_desc wrapped = *desc("LSB_UINT4");
    wrapped.bytes = static_cast<signed char>(-56);
    EXPECT_EQ(BinrepConvert(&wrapped, desc("LSB_UINT4"), reinterpret_cast<PTR>(in), reinterpret_cast<PTR>(out.data())), 1);
    binrep_desc unknown = *desc("LSB_UINT4");
    unknown.type = 2;
    EXPECT_EQ(BinrepConvert(&unknown, &unknown, reinterpret_cast<PTR>(in), reinterpret_cast<PTR>(out.data())), 1);
    EXPECT_EQ(hex(out), hex({0xAA, 0xAA, 0xAA, 0xAA}));
    EXPECT_EQ(counters_sum(), 0u);
}

TEST_F(Binrep, FindDescriptorNames) {
    EXPECT_EQ(KylFindBinrepDescrip("IEEE_REAL4"), &binrep_descriptions[14]);
    EXPECT_EQ(KylFindBinrepDescrip("VAXH_REAL16"), &binrep_descriptions[20]);

    binrep_desc* m3 = KylFindBinrepDescrip("MSB_INT3");
    ASSERT_NE(m3, nullptr);
    EXPECT_EQ(m3->bytes, 3);
    EXPECT_EQ(m3->complement, '2');
    EXPECT_EQ(m3->integer_order[0], 0);
    EXPECT_EQ(m3->integer_order[1], 2);
    EXPECT_EQ(m3->is_dynamic, 1);
    binrep_desc* copy = KylCopyBinrepDescrip(m3);
    ASSERT_NE(copy, m3);
    EXPECT_STREQ(copy->q_code, "MSB_INT3");
    EXPECT_NE(copy->integer_order, m3->integer_order);
    KylFreeBinrepDescrip(m3);
    KylFreeBinrepDescrip(copy);

    binrep_desc* l12 = KylFindBinrepDescrip("LSB_UINT12");
    ASSERT_NE(l12, nullptr);
    EXPECT_EQ(l12->bytes, 12);
    EXPECT_EQ(l12->complement, '0');
    EXPECT_EQ(l12->integer_order[0], 11);
    EXPECT_EQ(l12->integer_order[1], 0);
    KylFreeBinrepDescrip(l12);

    binrep_desc* big = KylFindBinrepDescrip("MSB_UINT127");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->bytes, 127);
    KylFreeBinrepDescrip(big);

    EXPECT_EQ(KylCopyBinrepDescrip(desc("INT1")), desc("INT1")); // built-in rows are shared
    for (const char* bad : {"MSB_REAL4", "XINT", "", "MSB_UINT", "MSB_INT0", "MSB_UINT128", "MSB_UINT200",
                            "MID_INT2", "MSB_XINT2"})
        EXPECT_EQ(KylFindBinrepDescrip(bad), nullptr) << bad;
    EXPECT_EQ(KylFindBinrepDescrip(nullptr), nullptr);
}

TEST_F(Binrep, ReportOfCounters) {
    ky_errno = 531;
    KylReportBinrepErrors("Quiet");
    EXPECT_EQ(ky_errno, 531); // nothing to report

    int rc;
    convert("MSB_INT2", "INT1", {0x01, 0x00}, &rc);
    convert("INT1", "UINT1", {0xFF}, &rc);
    convert("IEEE_REAL8", "IEEE_REAL4", {0x3F, 0xF0, 0, 0, 0, 0, 0, 1}, &rc);
    testing::internal::CaptureStderr();
    KylReportBinrepErrors("KyReadTable");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ky_errno, 904);
    EXPECT_STREQ(error_string,
                 "KyReadTable: int_truncations = 1  neg_to_unsigned_int_conversions = 1  precision_losses = 1  ");

    // A long report is cut to 128 characters.
    binrep_errors = {1, 2, 3, 4, 5};
    KylReportBinrepErrors(std::string(100, 'N').c_str());
    EXPECT_EQ(std::strlen(error_string), 127u);
}

} // namespace

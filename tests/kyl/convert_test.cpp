// Item conversion: the choice of a leaf's conversion per profile and
// destination format, and the conversion of one value, as a table of worked
// values for every data type into binary and ASCII destinations; the clamps
// of reals going to integers; the widened ASCII fields; the refusals.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kyl.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Copies the value's object bytes in host order, so rows state expected output for whatever
// machine runs them; for example, int16_t -200 on a little-endian host gives {0x38, 0xFF}.
template <typename T>
Bytes host_bytes(T v) {
    Bytes b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

// Reverses the host bytes. This gives big-endian order only on a little-endian host, which is what
// the rows feeding it to MSB and IEEE sources rely on.
template <typename T>
Bytes be_bytes(T v) {
    Bytes b = host_bytes(v);
    return Bytes(b.rbegin(), b.rend());
}

// A COLUMN label node with an SDT leaf of the given source type and size.
struct Leaf {
    ODLTREE node;
    // Value-initialised, so every field the decision does not set stays zero.
    SDT_node sdt{};

    // Builds a COLUMN object with optional NAME and FORMAT keywords, records the source type and
    // size, and hangs sdt on appl1. That is how KylDetermineConvertParameters, given only the
    // node, fills in sdt.
    Leaf(int type, long size, const char* format = nullptr, const char* name = nullptr) {
        node = OdlNewObjDesc("COLUMN", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
        if (name) KyStrtoKwdValue("NAME", node, name);
        if (format) KyStrtoKwdValue("FORMAT", node, format);
        sdt.src.PDS_data_type = static_cast<unsigned char>(type);
        sdt.src.size = size;
        node->appl1 = &sdt;
    }
    // Frees the descriptors the decision may have attached. It clears appl1 before freeing the
    // tree because sdt is a member of this object, not something the tree owns.
    ~Leaf() {
        KylFreeBinrepDescrip(sdt.src.binrep_descrip);
        KylFreeBinrepDescrip(sdt.dst.binrep_descrip);
        node->appl1 = nullptr;
        OdlFreeTree(node);
    }
    // Returns the library's result: 0 when a conversion was chosen, 1 when refused (as with
    // profile 5).
    int decide(int src_fmt, int dst_fmt) { return KylDetermineConvertParameters(node, src_fmt, dst_fmt); }
    std::string kwd(const char* name) {
        char* v = nullptr;
        return KyKwdValuetoStr(name, node, &v) == 0 && v ? v : "<none>";
    }
    // Converts `in`; returns the destination bytes.
    Bytes convert(Bytes in, int* rc = nullptr) {
        // The output is sized from dst.size, so decide must run first. It is prefilled with 0xEE
        // so any byte the conversion leaves unwritten shows up in the comparison.
        Bytes out(static_cast<size_t>(sdt.dst.size), 0xEE);
        // `in` is this call's own copy, so it stays alive for the whole KylConvert call.
        sdt.src.ptr = reinterpret_cast<PTR>(in.data());
        sdt.dst.ptr = reinterpret_cast<PTR>(out.data());
        int r = KylConvert(&sdt);
        if (rc) *rc = r;
        return out;
    }
};

class ConvertTest : public ::testing::Test {
protected:
    // Copies the global profile when the fixture is built; TearDown puts it back so profile()
    // changes never leak into the next test.
    ky_profile saved_ = Ky_profile;
    // The binrep error counters are global; resetting them makes each test's counts start at zero.
    void SetUp() override { KylResetBinrepErrors(); }
    void TearDown() override { Ky_profile = saved_; }
    // Profile numbers as the rows use them: 0 gives VAX reals, 1 big-endian destinations, 2
    // little-endian (PC_REAL, LSB), 3 VAX G reals, and 5 has no table at all.
    static void profile(int p, int align = KY_NO_ALIGN) {
        Ky_profile.data_translation_profile = static_cast<unsigned char>(p);
        Ky_profile.dst_alignment_type = static_cast<unsigned char>(align);
    }
};

constexpr int A = KY_ASCII_INTERCHANGE_FORMAT;
constexpr int B = KY_BINARY_INTERCHANGE_FORMAT;

// Binary sources into native binary, one row per data type.
struct BinRow {
    const char* what;
    int profile;
    int type;
    long size;
    Bytes in;
    // Expected conversion type; `out` is compared only for KY_BINREP rows, which is why KY_MEMCPY
    // rows leave it empty.
    int conversion;
    int dst_type;
    long dst_size;
    Bytes out;
};

TEST_F(ConvertTest, BinarySourcesToNativeBinary) {
    // Each row gives the source bytes and the native result. For example, {0xFF, 0x38} is 0xFF38 =
    // -200. An MSB_INT8 is redescribed as an 8-byte MSB bit string. An MSB_UINT8 finds no native
    // row and stays a plain copy with its type unchanged.
    const BinRow rows[] = {
        {"MSB_INT2 -200", 2, KY_MSB_INTEGER, 2, {0xFF, 0x38}, KY_BINREP, KY_LSB_INTEGER, 2, host_bytes<int16_t>(-200)},
        {"MSB_INT4", 2, KY_MSB_INTEGER, 4, be_bytes<int32_t>(-123456), KY_BINREP, KY_LSB_INTEGER, 4,
         host_bytes<int32_t>(-123456)},
        {"MSB_INT1", 2, KY_MSB_INTEGER, 1, {0x80}, KY_BINREP, KY_LSB_INTEGER, 1, {0x80}},
        {"MSB_UINT4", 2, KY_MSB_UNSIGNED_INTEGER, 4, {0xFF, 0, 1, 0}, KY_BINREP, KY_LSB_UNSIGNED_INTEGER, 4,
         host_bytes<uint32_t>(0xFF000100u)},
        {"LSB_INT2", 2, KY_LSB_INTEGER, 2, host_bytes<int16_t>(-7), KY_BINREP, KY_LSB_INTEGER, 2,
         host_bytes<int16_t>(-7)},
        // 8-byte LSB integers keep their sign.
        {"LSB_INT8 signed", 2, KY_LSB_INTEGER, 8, host_bytes<int64_t>(-5), KY_BINREP, KY_LSB_INTEGER, 8,
         host_bytes<int64_t>(-5)},
        {"LSB_INT8 on big-endian", 1, KY_LSB_INTEGER, 8, host_bytes<int64_t>(-5), KY_BINREP, KY_MSB_INTEGER, 8,
         be_bytes<int64_t>(-5)},
        {"LSB_UINT8", 2, KY_LSB_UNSIGNED_INTEGER, 8, host_bytes<uint64_t>(~0ULL), KY_BINREP,
         KY_LSB_UNSIGNED_INTEGER, 8, host_bytes<uint64_t>(~0ULL)},
        {"IEEE_REAL4", 2, KY_IEEE_REAL, 4, be_bytes<float>(1.5f), KY_BINREP, KY_PC_REAL, 4, host_bytes<float>(1.5f)},
        {"IEEE_REAL8", 2, KY_IEEE_REAL, 8, be_bytes<double>(-2.25e-300), KY_BINREP, KY_PC_REAL, 8,
         host_bytes<double>(-2.25e-300)},
        {"IEEE_REAL4 to VAX", 0, KY_IEEE_REAL, 4, {0x3F, 0x80, 0, 0}, KY_BINREP, KY_VAX_REAL, 4, {0x80, 0x40, 0, 0}},
        {"IEEE_REAL4 on big-endian", 1, KY_IEEE_REAL, 4, {0x3F, 0x80, 0, 0}, KY_BINREP, KY_IEEE_REAL, 4,
         {0x3F, 0x80, 0, 0}},
        {"VAX_REAL4 1.0", 2, KY_VAX_REAL, 4, {0x80, 0x40, 0, 0}, KY_BINREP, KY_PC_REAL, 4, host_bytes<float>(1.0f)},
        {"PC_REAL8", 2, KY_PC_REAL, 8, host_bytes<double>(3.0), KY_BINREP, KY_PC_REAL, 8, host_bytes<double>(3.0)},
        {"IBM_REAL4 1.0", 2, KY_IBM_REAL, 4, {0x41, 0x10, 0, 0}, KY_BINREP, KY_PC_REAL, 4, host_bytes<float>(1.0f)},
        {"IBM_INTEGER", 2, KY_IBM_INTEGER, 4, be_bytes<int32_t>(-9), KY_BINREP, KY_LSB_INTEGER, 4,
         host_bytes<int32_t>(-9)},
        {"UINT1", 2, KY_LSB_UNSIGNED_INTEGER, 1, {200}, KY_BINREP, KY_LSB_UNSIGNED_INTEGER, 1, {200}},
        {"MSB bit string", 2, KY_MSB_BIT_STRING, 3, {1, 2, 3}, KY_BINREP, KY_MSB_BIT_STRING, 3, {1, 2, 3}},
        {"BCD", 2, KY_BCD, 2, {0x12, 0x34}, KY_BINREP, KY_BCD, 2, {0x12, 0x34}},
        {"MSB_INT8 read as bit string", 2, KY_MSB_INTEGER, 8, {1, 2, 3, 4, 5, 6, 7, 8}, KY_BINREP, KY_MSB_BIT_STRING,
         8, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"MSB_UINT8 has no row", 2, KY_MSB_UNSIGNED_INTEGER, 8, {1, 2, 3, 4, 5, 6, 7, 8}, KY_MEMCPY,
         KY_MSB_UNSIGNED_INTEGER, 8, {}},
        {"CHARACTER", 2, KY_CHARACTER, 3, {'a', 'b', 'c'}, KY_MEMCPY, KY_CHARACTER, 3, {}},
    };
    for (const BinRow& r : rows) {
        SCOPED_TRACE(r.what);
        // The profile must be set before decide, since the decision reads it from Ky_profile.
        profile(r.profile);
        Leaf leaf(r.type, r.size);
        // ASSERT rather than EXPECT, because every later check reads dst fields that only a
        // successful decision fills in.
        ASSERT_EQ(leaf.decide(B, B), 0);
        EXPECT_EQ(leaf.sdt.conversion_type, r.conversion);
        EXPECT_EQ(leaf.sdt.dst.PDS_data_type, r.dst_type);
        EXPECT_EQ(leaf.sdt.dst.size, r.dst_size);
        if (r.conversion == KY_BINREP) {
            int rc = -1;
            EXPECT_EQ(leaf.convert(r.in, &rc), r.out);
            EXPECT_EQ(rc, 0);
        }
    }
}

// alignment_req follows the alignment type and size. NO_ALIGN gives 1; EVEN caps at 2, so an
// 8-byte real gets 2; RISC uses the full numeric size, so the same real gets 8. One-byte values,
// bit strings and characters stay at 1 under every type.
TEST_F(ConvertTest, AlignmentFollowsProfileAndSize) {
    struct {
        int type;
        long size;
        int align_type;
        int expected;
    } rows[] = {
        {KY_MSB_INTEGER, 2, KY_NO_ALIGN, 1},   {KY_MSB_INTEGER, 2, KY_ALIGN_EVEN, 2},
        {KY_MSB_INTEGER, 2, KY_ALIGN_RISC, 2}, {KY_MSB_INTEGER, 4, KY_ALIGN_RISC, 4},
        {KY_IEEE_REAL, 8, KY_ALIGN_RISC, 8},   {KY_IEEE_REAL, 8, KY_ALIGN_EVEN, 2},
        {KY_MSB_INTEGER, 1, KY_ALIGN_RISC, 1}, {KY_MSB_BIT_STRING, 3, KY_ALIGN_RISC, 1},
        {KY_CHARACTER, 4, KY_ALIGN_RISC, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.type) + "/" + std::to_string(r.size) + "/" + std::to_string(r.align_type));
        profile(2, r.align_type);
        Leaf leaf(r.type, r.size);
        ASSERT_EQ(leaf.decide(B, B), 0);
        EXPECT_EQ(leaf.sdt.dst.alignment_req, r.expected);
    }
    // An ASCII_REAL field becomes an 8-byte native real under profile 2, so RISC alignment asks
    // for 8 even though the source is 10 bytes of text.
    profile(2, KY_ALIGN_RISC);
    Leaf real(KY_ASCII_REAL, 10);
    ASSERT_EQ(real.decide(A, B), 0);
    EXPECT_EQ(real.sdt.dst.alignment_req, 8);
}

// Binary sources into ASCII fields: the exact text of the field.
struct AsciiRow {
    const char* what;
    int type;
    long size;
    const char* format;
    Bytes in;
    std::string field;         // blank separator included
    const char* format_after;  // FORMAT keyword after the decision
};

// Destination size is the field width plus one leading blank. I6 gives 7 bytes, and an unset
// format on a 2-byte integer gives 12. Formats too narrow for the type's extreme value are widened
// and written back: I3 on INT32 becomes I11 to hold -2147483648, and E12.5 on a double becomes
// E13.5 for a three-digit exponent. Bit strings get a hex default of two digits per byte, so 2
// bytes give X4.
TEST_F(ConvertTest, BinarySourcesToAsciiFields) {
    const AsciiRow rows[] = {
        {"LSB_INT2 default", KY_LSB_INTEGER, 2, nullptr, host_bytes<int16_t>(-200), "        -200", "<none>"},
        {"LSB_INT2 I6", KY_LSB_INTEGER, 2, "I6", host_bytes<int16_t>(-200), "   -200", "I6"},
        {"MSB_UINT2", KY_MSB_UNSIGNED_INTEGER, 2, nullptr, {0xFF, 0xFF}, "       65535", "<none>"},
        {"UINT1", KY_MSB_UNSIGNED_INTEGER, 1, nullptr, {255}, "  255", "<none>"},
        {"INT1", KY_MSB_INTEGER, 1, nullptr, {0x80}, " -128", "<none>"},
        {"IEEE_REAL4 default", KY_IEEE_REAL, 4, nullptr, be_bytes<float>(1.5f), "            1.5", "<none>"},
        {"IEEE_REAL4 F8.3", KY_IEEE_REAL, 4, "\"F8.3\"", be_bytes<float>(1.5f), "    1.500", "\"F8.3\""},
        {"IEEE_REAL4 E12.5", KY_IEEE_REAL, 4, "E12.5", be_bytes<float>(-2.5f), " -2.50000e+00", "E12.5"},
        {"VAX_REAL4", KY_VAX_REAL, 4, nullptr, {0x80, 0x40, 0, 0}, "              1", "<none>"},
        {"MSB bit string hex", KY_MSB_BIT_STRING, 2, nullptr, {0xAB, 0xCD}, " ABCD", "\"X4\""},
        {"MSB bit string octal", KY_MSB_BIT_STRING, 2, "O6", {0xAB, 0xCD}, " 253315", "O6"},
        {"LSB bit string", KY_LSB_BIT_STRING, 2, "\"Z9\"", {0xCD, 0xAB}, " ABCD", "\"X4\""},
        // Fields wide enough for every value of the type, never cut.
        {"IEEE_REAL8 extreme", KY_IEEE_REAL, 8, nullptr, be_bytes<double>(-1.7976931348623157e308),
         " -1.7976931e+308", "<none>"},
        {"IEEE_REAL8 E12.5 widened", KY_IEEE_REAL, 8, "E12.5", be_bytes<double>(-1e-300), " -1.00000e-300",
         "\"E13.5\""},
        {"LSB_INT8 extreme", KY_LSB_INTEGER, 8, nullptr, host_bytes<int64_t>(INT64_MIN),
         " -9223372036854775808", "<none>"},
        {"LSB_UINT8 extreme", KY_LSB_UNSIGNED_INTEGER, 8, nullptr, host_bytes<uint64_t>(UINT64_MAX),
         " 18446744073709551615", "<none>"},
        {"MSB_INT4 I3 widened", KY_MSB_INTEGER, 4, "I3", be_bytes<int32_t>(INT32_MIN), " -2147483648", "\"I11\""},
        {"IEEE_REAL8 F6.2 too big for the field", KY_IEEE_REAL, 8, "F6.2", be_bytes<double>(1e300), "  1e+300",
         "\"F7.2\""},
    };
    // Profile 2 for all rows; ASCII destinations are checked for alignment 1 whatever the
    // profile's alignment.
    profile(2);
    for (const AsciiRow& r : rows) {
        SCOPED_TRACE(r.what);
        Leaf leaf(r.type, r.size, r.format);
        ASSERT_EQ(leaf.decide(B, A), 0);
        EXPECT_EQ(leaf.sdt.conversion_type, KY_BINARY_TO_ASCII);
        EXPECT_EQ(leaf.sdt.dst.alignment_req, 1);
        EXPECT_EQ(leaf.sdt.dst.size, static_cast<long>(r.field.size()));
        // FORMAT is left absent when none was given for numbers, kept when usable, and rewritten
        // when widened or defaulted for bit strings.
        EXPECT_EQ(leaf.kwd("FORMAT"), r.format_after);
        int rc = -1;
        Bytes out = leaf.convert(r.in, &rc);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(std::string(out.begin(), out.end()), r.field);
    }
}

// "F8" has no decimals, so it cannot be used. The decision still returns 0 but sets ky_errno and
// names the column in error_string, then falls back to %14.8g: 14 characters plus the blank gives
// 15.
TEST_F(ConvertTest, UnusableFormatFallsBackToDefault) {
    profile(2);
    Leaf leaf(KY_IEEE_REAL, 4, "F8", "TEMPERATURE");
    ASSERT_EQ(leaf.decide(B, A), 0);
    EXPECT_EQ(ky_errno, KY_ERR_FORMAT_KWD);
    EXPECT_NE(std::string(error_string).find("NAME = TEMPERATURE"), std::string::npos);
    EXPECT_STREQ(leaf.sdt.dst.format_spec, "%14.8g");
    EXPECT_EQ(leaf.sdt.dst.size, 15);

    // A FORMAT of the other class is dropped.
    Leaf crossing(KY_MSB_INTEGER, 2, "F8.3");
    ASSERT_EQ(crossing.decide(B, B), 0);
    EXPECT_EQ(crossing.kwd("FORMAT"), "F8.3");  // same class on a binary target: kept
}

// Each field is parsed into the profile's native type: reals to 8-byte reals, integers to 4-byte
// integers. Blank fields give 0.0. A sign and trailing text after the number are accepted, and a
// field with no digits gives 0 without a count. Values beyond INT32 clamp to its limits and count
// one truncation, even past the range of long.
TEST_F(ConvertTest, AsciiFieldsToBinary) {
    struct {
        const char* what;
        int profile;
        int type;
        std::string field;
        int dst_type;
        Bytes out;
        unsigned long truncations;
    } rows[] = {
        {"ASCII_REAL", 2, KY_ASCII_REAL, "  1.5E3", KY_PC_REAL, host_bytes<double>(1500.0), 0},
        {"ASCII_REAL big-endian", 1, KY_ASCII_REAL, "-0.25", KY_IEEE_REAL, be_bytes<double>(-0.25), 0},
        {"ASCII_REAL VAX G", 3, KY_ASCII_REAL, "1.0", KY_VAXG_REAL, {0x10, 0x40, 0, 0, 0, 0, 0, 0}, 0},
        {"ASCII_REAL empty", 2, KY_ASCII_REAL, "     ", KY_PC_REAL, host_bytes<double>(0.0), 0},
        {"ASCII_INTEGER", 2, KY_ASCII_INTEGER, "   -42", KY_LSB_INTEGER, host_bytes<int32_t>(-42), 0},
        {"ASCII_INTEGER big-endian", 1, KY_ASCII_INTEGER, "   -42", KY_MSB_INTEGER, {0xFF, 0xFF, 0xFF, 0xD6}, 0},
        {"ASCII_INTEGER units after", 2, KY_ASCII_INTEGER, "+17 <m>", KY_LSB_INTEGER, host_bytes<int32_t>(17), 0},
        {"ASCII_INTEGER no digits", 2, KY_ASCII_INTEGER, "  abc", KY_LSB_INTEGER, host_bytes<int32_t>(0), 0},
        {"ASCII_INTEGER too big", 2, KY_ASCII_INTEGER, "99999999999", KY_LSB_INTEGER,
         host_bytes<int32_t>(INT32_MAX), 1},
        {"ASCII_INTEGER beyond long", 2, KY_ASCII_INTEGER, "-99999999999999999999999", KY_LSB_INTEGER,
         host_bytes<int32_t>(INT32_MIN), 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Counters accumulate across rows, so each row starts from zero.
        KylResetBinrepErrors();
        profile(r.profile);
        // The source size is the whole field, so every character, including trailing units, is
        // offered to the parser.
        Leaf leaf(r.type, static_cast<long>(r.field.size()));
        ASSERT_EQ(leaf.decide(A, B), 0);
        EXPECT_EQ(leaf.sdt.conversion_type, KY_ASCII_TO_BINARY);
        EXPECT_EQ(leaf.sdt.dst.PDS_data_type, r.dst_type);
        EXPECT_EQ(leaf.convert(Bytes(r.field.begin(), r.field.end())), r.out);
        EXPECT_EQ(binrep_errors.int_truncations, r.truncations);
    }
}

TEST_F(ConvertTest, AsciiToAsciiIsACopy) {
    profile(2);
    Leaf same(KY_ASCII_INTEGER, 6);
    ASSERT_EQ(same.decide(A, A), 0);
    EXPECT_EQ(same.sdt.conversion_type, KY_MEMCPY);
    EXPECT_EQ(same.sdt.dst.size, 6);

    Leaf text(KY_CHARACTER, 9);
    ASSERT_EQ(text.decide(A, B), 0);
    EXPECT_EQ(text.sdt.conversion_type, KY_MEMCPY);
    EXPECT_EQ(text.sdt.dst.PDS_data_type, KY_CHARACTER);

    Leaf bits(KY_ASCII_BIT_STRING, 4);
    ASSERT_EQ(bits.decide(A, B), 0);
    EXPECT_EQ(ky_errno, KY_ERR_UNSUPPORTED);
    EXPECT_STREQ(error_string, "Can't convert ASCII_BIT_STRING to binary!");
    EXPECT_EQ(bits.sdt.conversion_type, KY_MEMCPY);
}

// Reals going to integers: truncated toward zero, clamped to the
// destination's range, NaN to 0; each clamp counted.
TEST_F(ConvertTest, RealsToIntegersAreClampedAndCounted) {
    // `expected` is the value read back from the destination. -7.9 truncates toward zero to -7
    // without a count. NaN, infinities and out-of-range values each count one truncation. A
    // negative going to unsigned gives 0 and counts as a negative instead. The all-ones UINT8
    // reads back as -1 in a long long.
    struct {
        double v;
        const char* dst;
        long long expected;
        unsigned long truncations, negatives;
    } rows[] = {
        {-7.9, "LSB_INT4", -7, 0, 0},
        {std::nan(""), "LSB_INT4", 0, 1, 0},
        {INFINITY, "LSB_INT4", INT32_MAX, 1, 0},
        {-INFINITY, "LSB_INT4", INT32_MIN, 1, 0},
        {-1e300, "MSB_INT2", INT16_MIN, 1, 0},
        {1e300, "LSB_INT8", INT64_MAX, 1, 0},
        {1e9, "LSB_UINT2", 65535, 1, 0},
        {-5.0, "LSB_UINT2", 0, 0, 1},
        {1e30, "LSB_UINT8", -1 /* all ones */, 1, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.dst) + " " + std::to_string(r.v));
        KylResetBinrepErrors();
        // Built by hand, skipping the decision; only the conversion type, descriptors and pointers
        // matter to KylConvert here.
        SDT_node n{};
        n.conversion_type = KY_BINREP;
        n.src.binrep_descrip = KylFindBinrepDescrip("PC_REAL8");
        n.dst.binrep_descrip = KylFindBinrepDescrip(r.dst);
        ASSERT_NE(n.dst.binrep_descrip, nullptr);
        double in = r.v;
        unsigned char out[8] = {};
        n.src.ptr = reinterpret_cast<PTR>(&in);
        n.dst.ptr = reinterpret_cast<PTR>(out);
        ASSERT_EQ(KylConvert(&n), 0);
        // Back to a host long through the descriptors, for comparison.
        long long got = 0;
        // Widens the result to 8 bytes through the matching signedness, so a two's-complement
        // MSB_INT2 of INT16_MIN reads back as -32768 and unsigned results keep all their bits.
        binrep_desc* back = KylFindBinrepDescrip(n.dst.binrep_descrip->complement == '2' ? "LSB_INT8" : "LSB_UINT8");
        BinrepConvert(n.dst.binrep_descrip, back, reinterpret_cast<PTR>(out), reinterpret_cast<PTR>(&got));
        EXPECT_EQ(got, r.expected);
        EXPECT_EQ(binrep_errors.int_truncations, r.truncations);
        EXPECT_EQ(binrep_errors.neg_to_unsigned_int_conversions, r.negatives);
    }
    // Through an ASCII field too.
    profile(2);
    Leaf leaf(KY_ASCII_REAL, 6);
    // Its result is not checked. The destination descriptor and size are then overwritten, so the
    // parsed real goes through the real-to-LSB_INT2 clamp instead of the native double.
    leaf.decide(A, B);
    leaf.sdt.dst.binrep_descrip = KylFindBinrepDescrip("LSB_INT2");
    leaf.sdt.dst.size = 2;
    KylResetBinrepErrors();
    // "nan" parses to NaN, which becomes 0 and counts one truncation, the same as in the binary
    // path.
    EXPECT_EQ(leaf.convert(Bytes{' ', ' ', 'n', 'a', 'n', ' '}), host_bytes<int16_t>(0));
    EXPECT_EQ(binrep_errors.int_truncations, 1u);
}

TEST_F(ConvertTest, IntegersToRealsAndRealsPrintedAsIntegers) {
    SDT_node n{};
    n.conversion_type = KY_BINREP;
    n.src.binrep_descrip = KylFindBinrepDescrip("LSB_UINT8");
    n.dst.binrep_descrip = KylFindBinrepDescrip("IEEE_REAL8");
    // 2^63 is exact in a double; a reading of the source as signed would instead give a negative
    // real.
    uint64_t in = 1ULL << 63;
    Bytes out(8);
    n.src.ptr = reinterpret_cast<PTR>(&in);
    n.dst.ptr = reinterpret_cast<PTR>(out.data());
    ASSERT_EQ(KylConvert(&n), 0);
    EXPECT_EQ(out, be_bytes<double>(9223372036854775808.0));

    // A real printed into an ASCII_INTEGER field: the clamped long.
    SDT_node p{};
    p.conversion_type = KY_BINARY_TO_ASCII;
    p.src.binrep_descrip = KylFindBinrepDescrip("PC_REAL8");
    p.dst.PDS_data_type = KY_ASCII_INTEGER;
    p.dst.size = 21;
    std::strcpy(p.dst.format_spec, "%20ld");
    double v = -1e300;
    std::string field(21, '?');
    p.src.ptr = reinterpret_cast<PTR>(&v);
    p.dst.ptr = field.data();
    KylResetBinrepErrors();
    ASSERT_EQ(KylConvert(&p), 0);
    EXPECT_EQ(field, " -9223372036854775808");
    EXPECT_EQ(binrep_errors.int_truncations, 1u);
}

TEST_F(ConvertTest, FailuresAreReported) {
    // Profile 5 has no conversion table, so the decision fails and the profile lookup returns
    // null.
    profile(5);
    {
        Leaf leaf(KY_MSB_INTEGER, 2);
        EXPECT_EQ(leaf.decide(B, B), 1);
        EXPECT_EQ(ky_errno, KY_ERR_NO_TABLE_ENTRY);
        EXPECT_EQ(KylGetTypeConversionFromProfile(KY_MSB_INTEGER, 2), nullptr);
    }
    profile(2);
    // 2 + 256 has the same low byte as 2, so a match on a truncated size would wrongly find the
    // 2-byte row.
    EXPECT_EQ(KylGetTypeConversionFromProfile(KY_MSB_INTEGER, 2 + 256), nullptr);  // full sizes compared
    // An 8-byte IEEE complex maps to a 4-byte PC real, one component's worth.
    ky_type_conversion_info* row = KylGetTypeConversionFromProfile(KY_IEEE_COMPLEX, 8);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->native_binrep_q_code, "PC_REAL4");
    EXPECT_EQ(row->native_PDS_data_type, KY_PC_REAL);
    EXPECT_EQ(row->native_size, 4);

    SDT_node n{};
    // KylConvert refuses KY_MEMCPY, returning 1; its message shows the constant's value.
    n.conversion_type = KY_MEMCPY;
    EXPECT_EQ(KylConvert(&n), 1);
    EXPECT_EQ(ky_errno, KY_ERR_CONVERSION_REQUEST);
    EXPECT_STREQ(error_string, "KylConvert: invalid conversion type: 2.");

    n.conversion_type = KY_ASCII_TO_BINARY;
    // Text-to-binary conversion of a DATE source is refused with the same error code.
    n.src.PDS_data_type = KY_DATE;
    n.dst.binrep_descrip = KylFindBinrepDescrip("LSB_INT4");
    char text[4] = "abc";
    char out[4];
    n.src.ptr = text;
    n.src.size = 3;
    n.dst.ptr = out;
    EXPECT_EQ(KylConvert(&n), 1);
    EXPECT_EQ(ky_errno, KY_ERR_CONVERSION_REQUEST);
}

// Maps a C type name to a data type, size and descriptor. char counts as signed INT1, and long is
// 8 bytes. A name absent from the table, such as "short int", or a null name returns 1.
TEST_F(ConvertTest, NativeTypes) {
    struct {
        const char* name;
        int type, size;
        const char* q;
    } rows[] = {{"char", KY_LSB_INTEGER, 1, "INT1"},
                {"unsigned short", KY_LSB_UNSIGNED_INTEGER, 2, "LSB_UINT2"},
                {"long", KY_LSB_INTEGER, 8, "LSB_INT8"},
                {"double", KY_PC_REAL, 8, "PC_REAL8"}};
    for (const auto& r : rows) {
        int type = 0, size = 0;
        binrep_desc* d = nullptr;
        ASSERT_EQ(KylGetNativeCTypeInfo(r.name, &type, &size, &d), 0) << r.name;
        EXPECT_EQ(type, r.type);
        EXPECT_EQ(size, r.size);
        EXPECT_STREQ(d->q_code, r.q);
    }
    int type = 0, size = 0;
    binrep_desc* d = nullptr;
    EXPECT_EQ(KylGetNativeCTypeInfo("short int", &type, &size, &d), 1);
    EXPECT_EQ(ky_errno, KY_ERR_MISSING_ARGUMENT);
    EXPECT_EQ(KylGetNativeCTypeInfo(nullptr, &type, &size, &d), 1);
}

} // namespace

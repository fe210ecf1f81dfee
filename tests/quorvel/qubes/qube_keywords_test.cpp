// Qube keywords, back-plane descriptors, special values and the side-data
// text helpers, on labels parsed from strings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qube_fixture.h"
#include "qube_keys.h"

namespace {

// A parsed label whose first object is the qube node.
struct Label {
    // Owned by this Label: created in the constructor and released by ql_bundle_free in the
    // destructor. Each Label in these tests is built in place and never copied, because two copies
    // would free the same bundle.
    Genstate* g;
    explicit Label(const std::string& text)
    {
        g = ql_bundle_create("test");
        // A local copy gives the parser a writable buffer, since the argument is const and
        // OdlParseLabelString is handed t.data().
        std::string t = text;
        g->lstate->lp = OdlParseLabelString(t.data(), nullptr, 0, 1);
        // The qube is the first object under the parsed root. When parsing fails, lp is null, so
        // op is set to null rather than read through a null pointer.
        g->lstate->op = g->lstate->lp ? g->lstate->lp->first_child : nullptr;
    }
    ~Label() { ql_bundle_free(g); }
    ODLTREE lp() const { return g->lstate->lp; }
    ODLTREE op() const { return g->lstate->op; }
};

// The fourteen back-plane arrays read from a label, freed as the qube
// state frees them.
struct PlaneArrays {
    // Each array stays null until prep_backplanes fills it. A keyword the label lacks can leave
    // its array null, as the single-plane case below shows for units and vmin.
    char **names = nullptr, **units = nullptr, **types = nullptr;
    double *mult = nullptr, *base = nullptr, *vmin = nullptr, *vmax = nullptr, *nulls = nullptr, *lis = nullptr,
           *his = nullptr, *lrs = nullptr, *hrs = nullptr;
    ky_interchange_format_enum* fmt = nullptr;
    int* bytes = nullptr;
    // The plane count, kept so the destructor can tell qube_state_free how many entries each array
    // holds.
    long n = 0;
    // Returns what prep_backplanes returns. Every test here requires 1 before reading the arrays.
    int prep(long planes, Genstate* g)
    {
        n = planes;
        return prep_backplanes(planes, g, &names, &units, &types, &mult, &base, &fmt, &bytes, &vmin, &vmax, &nulls,
                               &lis, &his, &lrs, &hrs);
    }
    // The arrays are freed the way the program frees them: they are handed to a zero-filled
    // Qstate, so every pointer not set here stays null, and qube_state_free releases them with
    // last_backplane as the element count.
    ~PlaneArrays()
    {
        auto* q = static_cast<Qstate*>(xvt_mem_zalloc(sizeof(Qstate)));
        q->last_backplane = n;
        q->plane_name = names, q->plane_unit = units, q->plane_type = types, q->plane_multiplier = mult;
        q->plane_base = base, q->plane_fmt = fmt, q->plane_bytes = bytes, q->plane_vmin = vmin, q->plane_vmax = vmax;
        q->plane_nulls = nulls, q->plane_lis = lis, q->plane_his = his, q->plane_lrs = lrs, q->plane_hrs = hrs;
        qube_state_free(q);
    }
};

// Builds a whole label with CRLF line ends: 512-byte records, the qube at record 5, and a QUBE
// object of 3 axes with 2-byte SUN_INTEGER items, 4 suffix bytes and no suffix items. The caller's
// qube_keywords go inside the object, before END_OBJECT. Root keywords go between ^QUBE and the
// object.
std::string qube_text(const std::string& qube_keywords, const std::string& root = "")
{
    return "RECORD_BYTES = 512\r\n^QUBE = 5\r\n" + root +
           "OBJECT = QUBE\r\n AXES = 3\r\n CORE_ITEM_BYTES = 2\r\n CORE_ITEM_TYPE = SUN_INTEGER\r\n"
           " SUFFIX_BYTES = 4\r\n SUFFIX_ITEMS = (0,0,0)\r\n BAND_BIN_UNIT = MICROMETER\r\n" +
           qube_keywords + "END_OBJECT = QUBE\r\nEND\r\n";
}

}  // namespace

class QubeKeywordsTest : public QubeTest {};

// Each row pairs an item type and byte count with the expected format code and the real and
// unsigned flags. PC_ and LSB_ types give LSB_ codes, while SUN_ and MSB_ types give codes without
// a prefix.
TEST_F(QubeKeywordsTest, ItemTypesGiveNumberFormatCodes)
{
    const struct {
        const char* type;
        int bytes;
        const char* code;
        short real, is_unsigned;
    } rows[] = {
        {"LSB_INTEGER", 2, "LSB_INT2", 0, 0},        {"IEEE_REAL", 4, "IEEE_REAL4", 1, 0},
        {"MSB_UNSIGNED_INTEGER", 1, "UINT1", 0, 1},  {"SUN_INTEGER", 1, "INT1", 0, 0},
        {"VAX_REAL", 4, "VAXF_REAL4", 1, 0},         {"PC_UNSIGNED_INTEGER", 4, "LSB_UINT4", 0, 1},
        {"ASCII_REAL", 19, "ASCII_REAL19", 1, 0},    {"SUN_REAL", 8, "IEEE_REAL8", 1, 0},
    };
    for (const auto& r : rows) {
        // Both flags start at 7, which no row expects, so a flag that is left unwritten fails the
        // check.
        short real = 7, uns = 7;
        char* code = find_q_code(r.type, r.bytes, &real, &uns);
        ASSERT_NE(code, nullptr) << r.type;
        EXPECT_STREQ(code, r.code) << r.type;
        EXPECT_EQ(real, r.real) << r.type;
        EXPECT_EQ(uns, r.is_unsigned) << r.type;
        // The returned code belongs to the caller and is released with KyFree.
        KyFree(code);
    }
    // Called before each case that ends in an error message; the logged message is then read back
    // with texts(Modal::Error). An unknown type returns null, and it accepts null flag pointers.
    xvtq::answer_error();
    EXPECT_EQ(find_q_code("COMPLEX", 8, nullptr, nullptr), nullptr);
    EXPECT_EQ(xvtq::texts(xvtq::Modal::Error), std::vector<std::string>{"Encountered unknown data type in QUBE:  COMPLEX"});
}

TEST_F(QubeKeywordsTest, SpecialValueHelpers)
{
    // Equal values match first, so 0 is recognised as a special value.
    EXPECT_EQ(dbleq(0.0, 0.0), 1);
    // The two values differ by one part in 1e8, and that still counts as equal, so the comparison
    // is relative to the values' size.
    EXPECT_EQ(dbleq(1.0e37, 1.00000001e37), 1);
    // Same size but opposite sign is not equal.
    EXPECT_EQ(dbleq(-5, 5), 0);
    // Near zero there is no absolute tolerance: 1e-30 is not equal to 0.
    EXPECT_EQ(dbleq(0.0, 1e-30), 0);

    // bad starts at 9 so each call's write is seen. A signed decimal with a leading space and an
    // exponent sets 0. "N/A" and a based hexadecimal literal both set 1.
    short bad = 9;
    check_for_nonnum(" -1.5E+03", 1, &bad, nullptr);
    EXPECT_EQ(bad, 0);
    for (const char* t : {"N/A", "16#FF7FFFFB#"}) {
        check_for_nonnum(t, 1, &bad, nullptr);
        EXPECT_EQ(bad, 1) << t;
    }

    const struct {
        const char* in;
        long bytes;
        const char* type;
        const char* out;
    } hex[] = {
        // The integer the item holds, in any byte order: not its digit
        // pairs laid out in the order written.
        {"16#FF7FFFFB#", 4, "MSB_INTEGER", "-8388613"},
        {"16#FF7FFFFB#", 4, "LSB_INTEGER", "-8388613"},
        {"16#0001#", 4, "MSB_INTEGER", "1"},
        {"16#FFFF#", 2, "MSB_UNSIGNED_INTEGER", "65535"},
        {"16#3F800000#", 4, "IEEE_REAL", "1"},
        {"16#3F800000#", 4, "PC_REAL", "1"},
        {"16#10000#", 2, "LSB_INTEGER", "16#10000#"},  // wider than the item: no value of it
        {"-32768", 2, "MSB_INTEGER", "-32768"},  // not hexadecimal: untouched
        {"16#FFFF#", 2, "NO_SUCH_TYPE", "16#FFFF#"},
    };
    // The buffer is zero-filled and its full size is passed as the room the converted text may
    // take. For example, 16#FF7FFFFB# is 4286578683, which taken as a signed 32-bit integer is
    // 4286578683 - 4294967296 = -8388613, in either byte order.
    for (const auto& h : hex) {
        char buf[30] = {};
        std::strcpy(buf, h.in);
        // Only the unknown type raises an error message, so the answer is prepared for that row
        // alone; the text is still left as written.
        if (std::strcmp(h.type, "NO_SUCH_TYPE") == 0)
            xvtq::answer_error();
        convert_special_hex(buf, h.bytes, int(sizeof buf), h.type);
        EXPECT_STREQ(buf, h.out) << h.in << " " << h.type;
    }

    // Leading and trailing spaces go, and the single space between the words stays.
    char s[] = "   two words  ";
    remove_space(s);
    EXPECT_STREQ(s, "two words");
}

// CORE_ITEMS is read in AXIS_NAME order. For example, (SAMPLE,BAND,LINE) with (100, 200, 50) gives
// 100 samples, 200 bands and 50 lines. Counts of 10000 and spaces around the numbers are read the
// same way.
TEST_F(QubeKeywordsTest, CoreItemsAreReadWholeInTheAxisOrder)
{
    const struct {
        const char* axis;
        const char* items;
        long samples, lines, bands;
    } rows[] = {
        {"(SAMPLE, LINE, BAND)", "(10000, 10000, 432)", 10000, 10000, 432},
        {"(SAMPLE,BAND,LINE)", "(100, 200, 50)", 100, 50, 200},
        {"(BAND,SAMPLE,LINE)", "(432, 64, 128)", 64, 128, 432},
        {"(SAMPLE,LINE,BAND)", "( 100 ,200,50)", 100, 200, 50},
    };
    for (const auto& r : rows) {
        Label l(qube_text(std::string(" AXIS_NAME = ") + r.axis + "\r\n CORE_ITEMS = " + r.items +
                          "\r\n BAND_BIN_CENTER = (1.0)\r\n"));
        QubeKeys k;
        ASSERT_TRUE(qube_read_keys(l.lp(), l.op(), &k)) << r.items;
        EXPECT_EQ(k.samples, r.samples) << r.items;
        EXPECT_EQ(k.lines, r.lines) << r.items;
        EXPECT_EQ(k.bands, r.bands) << r.items;
        EXPECT_DOUBLE_EQ(k.centres[0], 1.0);
        // With only one centre listed, a second band's centre reads 0. It is checked only when a
        // second band exists.
        if (k.bands > 1) {
            EXPECT_DOUBLE_EQ(k.centres[1], 0.0);
        }
    }
    // Refusals, with the message naming what is wrong.
    const struct {
        const char* keywords;
        const char* message;
    } bad[] = {
        {" AXIS_NAME = (LINE,SAMPLE,BAND)\r\n CORE_ITEMS = (1,1,1)\r\n",
         "QUBE is not band-sequential or band-interleaved-by-line or band-interleved-by-pixel.  Cannot process it."},
        {" AXIS_NAME = (SAMPLE,LINE,BAND)\r\n CORE_ITEMS = (1,1)\r\n BAND_BIN_CENTER = (1)\r\n",
         "CORE_ITEMS keyword value invalid"},
        {" AXIS_NAME = (SAMPLE,LINE,BAND)\r\n CORE_ITEMS = (1,1,2)\r\n", "Couldn't get BAND_BIN_CENTER keyword"},
    };
    // A keyword that is there but gives no number says what it gives.
    const std::string whole = " AXIS_NAME = (SAMPLE,LINE,BAND)\r\n CORE_ITEMS = (1,1,1)\r\n BAND_BIN_CENTER = (1)\r\n";
    // Each case takes the full label and spoils one keyword's value. The message gives the generic
    // failure, then a line naming the keyword, where it sits and the text it holds.
    const struct {
        const char* from;
        const char* to;
        const char* message;
    } spoiled[] = {
        {"CORE_ITEM_BYTES = 2", "CORE_ITEM_BYTES = TWO",
         "Couldn't get CORE_ITEM_BYTES keyword value\nThe QUBE object gives CORE_ITEM_BYTES = TWO, not a whole number."},
        {"RECORD_BYTES = 512", "RECORD_BYTES = 5X",
         "Couldn't get RECORD_BYTES keyword\nThe label gives RECORD_BYTES = 5X, not a whole number."},
    };
    for (const auto& b : spoiled) {
        // Clearing the log keeps each case's message list to its own single entry.
        xvtq::clear_log();
        xvtq::answer_error();
        std::string text = qube_text(whole);
        // Replaces the first occurrence of the keyword text as qube_text writes it.
        text.replace(text.find(b.from), std::strlen(b.from), b.to);
        Label l(text);
        QubeKeys k;
        EXPECT_FALSE(qube_read_keys(l.lp(), l.op(), &k)) << b.to;
        EXPECT_EQ(xvtq::texts(xvtq::Modal::Error), std::vector<std::string>{b.message});
    }
    for (const auto& b : bad) {
        xvtq::clear_log();
        xvtq::answer_error();
        Label l(qube_text(b.keywords));
        QubeKeys k;
        EXPECT_FALSE(qube_read_keys(l.lp(), l.op(), &k)) << b.keywords;
        EXPECT_EQ(xvtq::texts(xvtq::Modal::Error), std::vector<std::string>{b.message});
    }
}

// Five bands but only three centres. Per-band bases and multipliers combine with the CORE_ ones.
// For example, BAND_BIN_BASE (1, 2) with CORE_BASE 10 gives 11, 12, then 10 for the unlisted
// bands. BAND_BIN_MULTIPLIER (2) with CORE_MULTIPLIER 0.5 gives 2 x 0.5 = 1, then 1 x 0.5 = 0.5.
TEST_F(QubeKeywordsTest, BandBinsBasesAndMultipliers)
{
    const std::string axes = " AXIS_NAME = (SAMPLE,LINE,BAND)\r\n CORE_ITEMS = (2,2,5)\r\n"
                             " BAND_BIN_CENTER = (1.5, 2.5, 3.5)\r\n";
    const struct {
        const char* keywords;
        std::vector<double> bases, mults;
    } rows[] = {
        // A short multiplier list scales the bands it leaves out by 1, not 0.
        {" BAND_BIN_MULTIPLIER = (2.0, 3.0)\r\n", {0, 0, 0, 0, 0}, {2, 3, 1, 1, 1}},
        {" CORE_MULTIPLIER = 0.01\r\n", {0, 0, 0, 0, 0}, {0.01, 0.01, 0.01, 0.01, 0.01}},
        {" BAND_BIN_BASE = (1, 2)\r\n CORE_BASE = 10\r\n", {11, 12, 10, 10, 10}, {1, 1, 1, 1, 1}},
        {" BAND_BIN_MULTIPLIER = (2)\r\n CORE_MULTIPLIER = 0.5\r\n", {0, 0, 0, 0, 0}, {1, 0.5, 0.5, 0.5, 0.5}},
    };
    for (const auto& r : rows) {
        Label l(qube_text(axes + r.keywords));
        QubeKeys k;
        ASSERT_TRUE(qube_read_keys(l.lp(), l.op(), &k)) << r.keywords;
        EXPECT_EQ(std::vector<double>(k.bases, k.bases + 5), r.bases) << r.keywords;
        EXPECT_EQ(std::vector<double>(k.mults, k.mults + 5), r.mults) << r.keywords;
        // Centres past the three listed read 0 whatever the other keywords give.
        EXPECT_EQ(std::vector<double>(k.centres, k.centres + 5), (std::vector<double>{1.5, 2.5, 3.5, 0, 0}));
    }
    // A cropped product keeps the band bins of all its original bands: the
    // first ones are its own, however long the lists.
    std::string centres = "(0.7360, 0.8750, 1.0546", ones = "(1.0, 1.0, 1.0", zeros = "(0.0, 0.0, 0.0";
    // Adds 14 more elements to each list, 17 in all, spread over indented CRLF continuation lines,
    // while CORE_ITEMS declares only 3 bands.
    for (int b = 4; b <= 17; ++b)
        centres += ",\r\n      " + std::to_string(b) + ".123456789", ones += ", 1.0", zeros += ", 0.0";
    Label l(qube_text(" AXIS_NAME = (SAMPLE,LINE,BAND)\r\n CORE_ITEMS = (100,3,3)\r\n BAND_BIN_CENTER = " + centres +
                      ")\r\n BAND_BIN_BASE = " + zeros + ")\r\n BAND_BIN_MULTIPLIER = " + ones + ")\r\n"));
    QubeKeys k;
    ASSERT_TRUE(qube_read_keys(l.lp(), l.op(), &k));
    // Only the first three elements of each 17-element list are taken, in order. For example,
    // "0.7360" reads as exactly the double 0.736.
    EXPECT_EQ(std::vector<double>(k.centres, k.centres + 3), (std::vector<double>{0.736, 0.875, 1.0546}));
    EXPECT_EQ(std::vector<double>(k.mults, k.mults + 3), (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(std::vector<double>(k.bases, k.bases + 3), (std::vector<double>{0, 0, 0}));
}

// The first four special values follow the keywords as written. N/A reads 9e36, the based 16#7FFF#
// reads 32767, and the last three, set by no keyword here, read 1e37. The valid minimum is kept as
// text, and 0x8010 as a signed 16-bit item is 32784 - 65536 = -32752.
TEST_F(QubeKeywordsTest, SpecialValuesAndQubeStart)
{
    Label l(qube_text(" AXIS_NAME = (SAMPLE,LINE,BAND)\r\n CORE_ITEMS = (2,2,1)\r\n BAND_BIN_CENTER = (1)\r\n"
                      " CORE_NULL = -32768\r\n CORE_LOW_INSTR_SATURATION = N/A\r\n"
                      " CORE_HIGH_INSTR_SATURATION = 16#7FFF#\r\n CORE_LOW_REPR_SATURATION = 0\r\n"
                      " CORE_VALID_MINIMUM = 16#8010#\r\n"));
    QubeKeys k;
    ASSERT_TRUE(qube_read_keys(l.lp(), l.op(), &k));
    EXPECT_EQ(std::vector<double>(k.special_vals, k.special_vals + 7),
              (std::vector<double>{-32768, 9e36, 32767, 0, 1e37, 1e37, 1e37}));
    EXPECT_STREQ(k.core_vm_string, "-32752");  // SUN_INTEGER 0x8010
    EXPECT_EQ(k.core_vmax_string, nullptr);
    EXPECT_EQ(k.record_bytes, 512);
    EXPECT_EQ(k.qube_start, 5);
}

// Every number the opening reads from a keyword's text is read from all of
// it, however many characters it takes: a text cut to a width first is
// another number (-3.2768E+04 cut before its exponent is -3.2768).  The
// core's special values and valid limits, SUFFIX_BYTES and SUFFIX_ITEMS,
// and the back-planes' special values and multipliers.
TEST_F(QubeKeywordsTest, NumbersAreReadFromTheirWholeTexts)
{
    // The trailing counts give each value's length in characters. Each value is the same number
    // however it is padded, so a value read from only part of its text would give a different
    // number.
    std::string text = qube_text(" AXIS_NAME = (SAMPLE,LINE,BAND)\r\n CORE_ITEMS = (2,2,1)\r\n BAND_BIN_CENTER = (1)\r\n"
                                 " CORE_NULL = -3.27680000000000000000E+04\r\n"                       // 27 characters
                                 " CORE_LOW_INSTR_SATURATION = -000000000000000000000032767\r\n"       // 27
                                 " CORE_HIGH_INSTR_SATURATION = 3.27670000000000000000000000E+04\r\n"  // 31
                                 " CORE_VALID_MINIMUM = -3.275200000000000000000000000E+04\r\n"        // 32
                                 " CORE_VALID_MAXIMUM = 3.2000000000000000000000000000E+04\r\n");      // 32
    // Replaces the first occurrence of from and fails the test when it is not in the label.
    auto swap = [&text](const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    // Thirteen characters of zero-padded 4.
    swap(" SUFFIX_BYTES = 4", " SUFFIX_BYTES = 0000000000004");
    // A list element preceded by 120 spaces must still be read as the 0 it holds.
    swap(" SUFFIX_ITEMS = (0,0,0)", " SUFFIX_ITEMS = (0," + std::string(120, ' ') + "0, 2)");
    Label l(text);
    QubeKeys k;
    ASSERT_TRUE(qube_read_keys(l.lp(), l.op(), &k));
    EXPECT_EQ(std::vector<double>(k.special_vals, k.special_vals + 3), (std::vector<double>{-32768, -32767, 32767}));
    ASSERT_NE(k.core_vm_string, nullptr);
    ASSERT_NE(k.core_vmax_string, nullptr);
    // The limits come back as text, and strtod must give the full numbers.
    EXPECT_EQ(std::strtod(k.core_vm_string, nullptr), -32752);
    EXPECT_EQ(std::strtod(k.core_vmax_string, nullptr), 32000);
    EXPECT_EQ(k.suffix_bytes, 4);
    EXPECT_EQ(std::vector<long>(k.suffix, k.suffix + 3), (std::vector<long>{0, 0, 2}));

    // Two back-planes whose null and multiplier elements run past 30
    // characters.
    Label planes("OBJECT = QUBE\r\n BAND_SUFFIX_NAME = (A, B)\r\n"
                 " BAND_SUFFIX_NULL = (-3.2768000000000000000000000E+04, -0000000000000000000000000000032768)\r\n"
                 " BAND_SUFFIX_MULTIPLIER = (2.50000000000000000000000000E-01, 1)\r\n"
                 " BAND_SUFFIX_ITEM_TYPE = (SUN_INTEGER, SUN_INTEGER)\r\nEND_OBJECT = QUBE\r\nEND\r\n");
    // Two planes are read from a label that has only a QUBE object, with no core keywords.
    PlaneArrays a;
    ASSERT_EQ(a.prep(2, planes.g), 1);
    ASSERT_NE(a.nulls, nullptr);
    // Both null texts, one a padded exponent form and one zero-padded, give -32768. The multiplier
    // text gives 0.25.
    EXPECT_EQ(std::vector<double>(a.nulls, a.nulls + 2), (std::vector<double>{-32768, -32768}));
    EXPECT_EQ(std::vector<double>(a.mult, a.mult + 2), (std::vector<double>{0.25, 1}));
}

TEST_F(QubeKeywordsTest, IntegersThatRealItemsCannotHoldAreTheirBitPatterns)
{
    // A VAX F real of 16-bit words (sign, 8-bit exponent excess 128, 7 high
    // fraction bits; 16 low fraction bits), the words least significant
    // byte first: the integer 0xFFEFFFFF, written least significant byte
    // first, is the fraction 0x7FFFEF with the hidden bit, times 2^(255-128-24).
    const double vax_valid_min = std::ldexp(-double(0xFFFFEF), 103), vax_null = std::ldexp(-double(0xFFFFFF), 103);
    // Reinterprets 32 bits as an IEEE single through memcpy. The widening to double is exact, so
    // the results can be compared with EXPECT_EQ.
    auto ieee = [](uint32_t bits) {
        float f;
        std::memcpy(&f, &bits, 4);
        return double(f);
    };
    // Each row gives the text, item size and type, whether it should be taken as a bit pattern,
    // and the value expected when it is. Examples: 4294967295 is 0xFFFFFFFF, 4286578683 is
    // 0xFF7FFFFB, and 18442240474082181119 is the 64-bit pattern of -1.7976931348623157e308.
    const struct {
        const char* text;
        long bytes;
        const char* type;
        bool pattern;
        double value;
    } rows[] = {
        {"4293918719", 4, "VAX_REAL", true, vax_valid_min},
        {"4294967295", 4, "VAX_REAL", true, vax_null},
        {" 4286578683 ", 4, "IEEE_REAL", true, ieee(0xFF7FFFFBu)},
        {"4286578683", 4, "PC_REAL", true, ieee(0xFF7FFFFBu)},
        {"18442240474082181119", 8, "IEEE_REAL", true, -1.7976931348623157e308},
        {"-8388613", 4, "IEEE_REAL", false, 0},    // a value a float holds exactly
        // A decimal a float cannot hold exactly is still a number, as a
        // table's constant is: no pattern unless its top bit is set.
        {"-999999999", 4, "IEEE_REAL", false, 0},
        {"999999999", 4, "IEEE_REAL", false, 0},
        {"+4286578683", 4, "IEEE_REAL", false, 0},
        {"1000000000", 4, "IEEE_REAL", false, 0},  // 1953125 x 2^9: exact too
        {"4294967296", 4, "VAX_REAL", false, 0},   // no 32-bit pattern
        {"4294967295", 4, "SUN_INTEGER", false, 0},
        {"4294967295", 4, "ASCII_REAL", false, 0},
        {"4294967295.0", 4, "VAX_REAL", false, 0},
        {"16#FFFFFFFF#", 4, "VAX_REAL", true, vax_null},  // based: the same pattern
        {"16#FFFFFFFF#", 4, "LSB_INTEGER", true, -1},
    };
    // v is compared only for rows read as patterns. The others check only the returned flag.
    for (const auto& r : rows) {
        double v = 0;
        EXPECT_EQ(qube_bit_pattern_value(r.text, r.bytes, r.type, &v), r.pattern) << r.text << " " << r.type;
        if (r.pattern) {
            EXPECT_EQ(v, r.value) << r.text << " " << r.type;
        }
    }

    // A NIMS qube: VAX_REAL core and back-planes, limits and special values
    // all written as bit patterns.  Stored values then lie inside the valid
    // range and away from the special values.
    Label l("RECORD_BYTES = 522\r\n^QUBE = 14\r\nOBJECT = QUBE\r\n AXES = 3\r\n AXIS_NAME = (SAMPLE,LINE,BAND)\r\n"
            " CORE_ITEMS = (1,46,1)\r\n CORE_ITEM_BYTES = 4\r\n CORE_ITEM_TYPE = VAX_REAL\r\n"
            " CORE_VALID_MINIMUM = 4293918719\r\n CORE_NULL = 4294967295\r\n"
            " CORE_LOW_REPR_SATURATION = 4294901759\r\n SUFFIX_BYTES = 4\r\n SUFFIX_ITEMS = (0,0,2)\r\n"
            " BAND_SUFFIX_ITEM_TYPE = (VAX_REAL, SUN_INTEGER)\r\n BAND_SUFFIX_ITEM_BYTES = (4, 4)\r\n"
            " BAND_SUFFIX_VALID_MINIMUM = (4293918719, -32752)\r\n"
            " BAND_SUFFIX_NULL = (4294967295, 4294967295)\r\n"
            " BAND_BIN_CENTER = (1)\r\n BAND_BIN_UNIT = MICROMETER\r\nEND_OBJECT = QUBE\r\nEND\r\n");
    // A VAX_REAL core of 4-byte items, with limits and special values given as unsigned decimals.
    QubeKeys k;
    ASSERT_TRUE(qube_read_keys(l.lp(), l.op(), &k));
    EXPECT_EQ(k.special_vals[0], vax_null);
    EXPECT_EQ(k.special_vals[3], std::ldexp(-double(0xFFFFFE), 103));
    ASSERT_NE(k.core_vm_string, nullptr);
    EXPECT_EQ(std::strtod(k.core_vm_string, nullptr), vax_valid_min);
    // The null lies below the valid minimum, and both have magnitudes past 1e38, so in-range data
    // cannot collide with the null.
    EXPECT_LT(k.special_vals[0], vax_valid_min);
    EXPECT_LT(vax_valid_min, -1e38);

    // Back-plane 0 is VAX_REAL, so its decimals are read as patterns. Back-plane 1 is SUN_INTEGER,
    // so its -32752 and 4294967295 stay plain numbers.
    PlaneArrays a;
    ASSERT_EQ(a.prep(2, l.g), 1);
    ASSERT_NE(a.vmin, nullptr);
    ASSERT_NE(a.nulls, nullptr);
    EXPECT_EQ(a.vmin[0], vax_valid_min);
    EXPECT_EQ(a.vmin[1], -32752);
    EXPECT_EQ(a.nulls[0], vax_null);
    EXPECT_EQ(a.nulls[1], 4294967295.0);  // an integer plane's number stays a number
}

// The root NOTE goes in through qube_text's root argument, ahead of the QUBE object, so a quoted
// text with stars sits outside the object as well.
TEST_F(QubeKeywordsTest, ValuesHoldingStarsAreRead)
{
    // Units are written unquoted with "*"; the label tree keeps them as they
    // stand.
    Label l(qube_text(" AXIS_NAME = (SAMPLE,LINE,BAND)\r\n CORE_ITEMS = (2,2,1)\r\n BAND_BIN_CENTER = (1)\r\n"
                      " CORE_UNIT = WATT*CM**-2*SR**-1*UM**-1\r\n CORE_NAME = \"A*B\"\r\n"
                      " BAND_SUFFIX_UNIT = (W*M**-2, DEGREE)\r\n",
                      "NOTE = \"the unit is W*M**-2\"\r\n"));
    QubeKeys k;
    ASSERT_TRUE(qube_read_keys(l.lp(), l.op(), &k));
    // The unquoted unit comes back character for character. The quoted name keeps its quotes.
    EXPECT_STREQ(k.core_unit, "WATT*CM**-2*SR**-1*UM**-1");
    EXPECT_STREQ(k.core_name, "\"A*B\"");
    PlaneArrays a;
    ASSERT_EQ(a.prep(2, l.g), 1);
    ASSERT_NE(a.units, nullptr);
    // Each element of the unquoted unit list keeps its stars.
    EXPECT_EQ(std::vector<std::string>(a.units, a.units + 2), (std::vector<std::string>{"W*M**-2", "DEGREE"}));
}

TEST_F(QubeKeywordsTest, BackPlaneDescriptors)
{
    // One plane: the one-element list names it without its parentheses.
    {
        // Only name and null are given: units and the valid minimum stay null, while multiplier,
        // base, item size and format take the values checked below.
        Label l("OBJECT = QUBE\r\n BAND_SUFFIX_NAME = (LATITUDE)\r\n BAND_SUFFIX_NULL = (-32768)\r\n"
                "END_OBJECT = QUBE\r\nEND\r\n");
        char **names = nullptr, **units = nullptr, **types = nullptr;
        double *mult = nullptr, *base = nullptr, *vmin = nullptr, *vmax = nullptr, *nulls = nullptr, *lis = nullptr,
               *his = nullptr, *lrs = nullptr, *hrs = nullptr;
        ky_interchange_format_enum* fmt = nullptr;
        int* bytes = nullptr;
        ASSERT_EQ(prep_backplanes(1, l.g, &names, &units, &types, &mult, &base, &fmt, &bytes, &vmin, &vmax, &nulls,
                                  &lis, &his, &lrs, &hrs),
                  1);
        EXPECT_STREQ(names[0], "LATITUDE");
        ASSERT_NE(nulls, nullptr);
        EXPECT_EQ(nulls[0], -32768);
        EXPECT_EQ(units, nullptr);
        EXPECT_EQ(vmin, nullptr);
        EXPECT_EQ(mult[0], 1.0);
        EXPECT_EQ(base[0], 0.0);
        EXPECT_EQ(bytes[0], 4);
        EXPECT_EQ(fmt[0], KY_BINARY_INTERCHANGE_FORMAT);
        // The name string is freed first, then each array that was filled. Units, types and the
        // other arrays left null are not freed.
        xvt_mem_free(names[0]);
        for (void* p : {(void*)names, (void*)mult, (void*)base, (void*)fmt, (void*)bytes, (void*)nulls})
            xvt_mem_free(p);
    }
    // Several planes; a BAND_SUFFIX object's SUFFIX_ keywords win over the
    // BAND_SUFFIX_ ones elsewhere.
    const struct {
        // In each row, nulls and mults hold two entries for the two planes requested.
        const char* label;
        std::vector<std::string> names;
        std::vector<double> nulls;  // empty: no array
        std::vector<double> mults;
        std::vector<int> bytes;
    } rows[] = {
        {"OBJECT = QUBE\r\n BAND_SUFFIX_NAME = (LAT,  LON, EXTRA)\r\n BAND_SUFFIX_NULL = -32768\r\n"
         " BAND_SUFFIX_MULTIPLIER = (0.5)\r\n BAND_SUFFIX_ITEM_TYPE = (ASCII_REAL, SUN_INTEGER)\r\n"
         "END_OBJECT = QUBE\r\nEND\r\n",
         {"LAT", "LON"}, {0, 0}, {0.5, 0}, {4, 4}},
        {"OBJECT = QUBE\r\n BAND_SUFFIX_NAME = (A, B)\r\n OBJECT = BAND_SUFFIX\r\n"
         "  SUFFIX_NAME = (EMISSION_ANGLE_OF_THE_SURFACE_POINT_SEEN, INCIDENCE)\r\n"
         "  SUFFIX_NULL = (16#FFFF8000#, 0)\r\n  SUFFIX_ITEM_TYPE = (SUN_INTEGER, SUN_INTEGER)\r\n"
         " END_OBJECT = BAND_SUFFIX\r\nEND_OBJECT = QUBE\r\nEND\r\n",
         {"EMISSION_ANGLE_OF_THE_SURFACE_", "INCIDENCE"}, {-32768, 0}, {1, 1}, {4, 4}},
        // An item size past an int is no size, not its low 32 bits (4).
        {"OBJECT = QUBE\r\n BAND_SUFFIX_NAME = (A, B)\r\n BAND_SUFFIX_NULL = (0, 0)\r\n"
         " BAND_SUFFIX_ITEM_BYTES = (4294967300, 2)\r\nEND_OBJECT = QUBE\r\nEND\r\n",
         {"A", "B"}, {0, 0}, {1, 1}, {0, 2}},
    };
    // Row 1: three names with two planes gives the first two. A bare, unlisted null reads 0 for
    // both, and the one-element multiplier list leaves the second plane 0. Row 2: the 40-character
    // name is cut to its first 30 characters, and 16#FFFF8000# as a signed 32-bit value is -32768.
    // Row 3: 4294967300 is 2^32 + 4 and reads as size 0.
    for (const auto& r : rows) {
        Label l(r.label);
        char **names = nullptr, **units = nullptr, **types = nullptr;
        double *mult = nullptr, *base = nullptr, *vmin = nullptr, *vmax = nullptr, *nulls = nullptr, *lis = nullptr,
               *his = nullptr, *lrs = nullptr, *hrs = nullptr;
        ky_interchange_format_enum* fmt = nullptr;
        int* bytes = nullptr;
        ASSERT_EQ(prep_backplanes(2, l.g, &names, &units, &types, &mult, &base, &fmt, &bytes, &vmin, &vmax, &nulls,
                                  &lis, &his, &lrs, &hrs),
                  1);
        EXPECT_EQ(std::vector<std::string>(names, names + 2), r.names) << r.label;
        EXPECT_EQ(std::vector<double>(mult, mult + 2), r.mults) << r.label;
        EXPECT_EQ(std::vector<int>(bytes, bytes + 2), r.bytes) << r.label;
        ASSERT_NE(nulls, nullptr);
        EXPECT_EQ(std::vector<double>(nulls, nulls + 2), r.nulls) << r.label;
        // Qstate frees what the descriptors hand over.
        auto* q = static_cast<Qstate*>(xvt_mem_zalloc(sizeof(Qstate)));
        q->last_backplane = 2;
        q->plane_name = names, q->plane_unit = units, q->plane_type = types, q->plane_multiplier = mult;
        q->plane_base = base, q->plane_fmt = fmt, q->plane_bytes = bytes, q->plane_vmin = vmin, q->plane_vmax = vmax;
        q->plane_nulls = nulls, q->plane_lis = lis, q->plane_his = his, q->plane_lrs = lrs, q->plane_hrs = hrs;
        // The format is checked before qube_state_free releases fmt, and only for the label that
        // lists ASCII_REAL when a types array exists.
        if (types && std::strstr(r.label, "ASCII_REAL")) {
            EXPECT_EQ(fmt[0], KY_ASCII_INTERCHANGE_FORMAT);
        }
        qube_state_free(q);
    }
}

TEST_F(QubeKeywordsTest, BoundedAppendsAndDescriptionWrapping)
{
    // The limit of 10 caps the result at ten characters: "12345" takes five more from the source
    // and stops at "a". A second append to a full buffer changes nothing.
    char small[11] = "12345";
    safecat(small, "6789abcdef", 10);
    EXPECT_STREQ(small, "123456789a");
    safecat(small, "more", 10);
    EXPECT_STREQ(small, "123456789a");
    char none[32] = "";
    // A null source writes "(none found)" in its place.
    safecat2(none, nullptr, 31);
    EXPECT_STREQ(none, "(none found)");

    std::vector<char> buf(QL_SIDE_DATA_MAX + 1, 0);
    // CRLF becomes a space. The two spaces after "One." stay, while the three between "Two" and
    // "three" become one. Lines are broken between words and each ends in \r.
    parse_for_window(buf.data(), "One.  Two   three\r\nfour five six seven eight nine ten eleven", "");
    EXPECT_STREQ(buf.data(), "One.  Two three four five six seven\reight nine ten eleven\r");

    std::fill(buf.begin(), buf.end(), 0);
    // A 100-character word with no spaces is kept whole on one line.
    parse_for_window(buf.data(), std::string(100, 'x').c_str(), "");
    EXPECT_EQ(std::string(buf.data()), std::string(100, 'x') + "\r");

    std::fill(buf.begin(), buf.end(), 0);
    // A 1000-character text is cut to 756 characters, followed by a note that is itself wrapped.
    parse_for_window(buf.data(), std::string(1000, 'y').c_str(), "");
    EXPECT_EQ(std::string(buf.data()), std::string(756, 'y') + "[...See\rformat file for rest of description]\r");
}

TEST_F(QubeKeywordsTest, NamedSubObjectSummary)
{
    // A TABLE holding a CONTAINER that holds two COLUMNs. l.op() is the TABLE.
    Label l("OBJECT = TABLE\r\n NAME = T\r\n OBJECT = CONTAINER\r\n  NAME = BOX\r\n  REPETITIONS = 3\r\n"
            "  OBJECT = COLUMN\r\n   NAME = A\r\n   ITEMS = 4\r\n   DESCRIPTION = \"first\"\r\n  END_OBJECT = COLUMN\r\n"
            "  OBJECT = COLUMN\r\n   NAME = B\r\n  END_OBJECT = COLUMN\r\n END_OBJECT = CONTAINER\r\n"
            "END_OBJECT = TABLE\r\nEND\r\n");
    std::vector<char> buf(QL_SIDE_DATA_MAX + 1, 0);
    // Every object found counts, the searched nodes themselves included.
    EXPECT_EQ(node_data_search(buf.data(), l.op(), QL_SIDE_DATA_MAX, "", 2), 7);
    EXPECT_EQ(std::string(buf.data()),
              "Object Name:  BOX\rClass of Object:  CONTAINER\rRepetitions: 3\r \r"
              "Description:  [not found]\r \rSubobjects:\r \r"
              "   Object Name:  A\r   Class of Object:  COLUMN\r   Items: 4\r    \r"
              "   Description:  \"first\"\r    \r"
              "   Object Name:  B\r   Class of Object:  COLUMN\r    \r   Description:  [not found]\r    \r"
              "[end of subobject list for BOX]\r\r");
}

TEST_F(QubeKeywordsTest, LayoutOffsetsAreSixtyFourBit)
{
    // A 10000 x 10000 x 432 band-sequential qube of 2-byte items with one back-plane. Each band
    // takes 10000 x 10000 x 2 = 200000000 bytes, so band 432 starts at 512 + 431 x 200000000 =
    // 86200000512, past 32 bits.
    Qstate q{};
    q.last_sample = 10000, q.last_line = 10000, q.last_band = 432, q.core_item_bytes = 2, q.suffix_bytes = 4;
    q.storage_order = QUBE_BSQ, q.last_backplane = 1, q.qube_offset = 512;
    EXPECT_EQ(qube_core_item_offset(&q, 1, 1, 432), 512L + 431L * 200000000L);
    // The back-plane follows all 432 bands, and the last pixel's 4-byte suffix item lies 99999999
    // items into it.
    EXPECT_EQ(qube_backplane_item_offset(&q, 10000, 10000, 1), 512L + 432L * 200000000L + 99999999L * 4);
    // Coordinates run from 1 to the last index, so band 433 and sample 0 give -1.
    EXPECT_EQ(qube_core_item_offset(&q, 1, 1, 433), -1);
    EXPECT_EQ(qube_backplane_item_offset(&q, 0, 1, 1), -1);

    // Sizes beyond 64 bits address nothing: SUFFIX_BYTES and the suffix
    // counts are the label's own numbers (the band reader counts 4 bytes a
    // suffix item, so such a qube still opens).
    const struct {
        int order;
        long suffix_bytes, bottom, side, back;
        bool core_beyond = true;  // else only the last back-plane lies beyond
    } huge[] = {
        {QUBE_BSQ, 1L << 62, 1, 0, 0},
        {QUBE_BSQ, 4, 0, 1L << 62, 0},
        {QUBE_BSQ, 4, 0, 0, 1L << 61, false},
        {QUBE_BIL, 1L << 62, 1, 0, 0},
        {QUBE_BIL, 4, 0, 0, 1L << 62},
        {QUBE_BIP, 1L << 62, 0, 0, 1},
        {QUBE_BIP, 4, 1L << 62, 0, 1},
    };
    for (const auto& h : huge) {
        Qstate big{};
        big.last_sample = 4, big.last_line = 3, big.last_band = 2, big.core_item_bytes = 2;
        big.storage_order = h.order, big.suffix_bytes = h.suffix_bytes;
        big.last_bottomplane = h.bottom, big.last_sideplane = h.side, big.last_backplane = h.back;
        // Labels a failure with the storage order and suffix byte count of the row.
        SCOPED_TRACE(std::to_string(h.order) + " " + std::to_string(h.suffix_bytes));
        EXPECT_EQ(qube_core_item_offset(&big, 4, 3, 2) == -1, h.core_beyond);
        // The last back-plane is checked only in rows that have back-planes.
        if (h.back > 0) {
            EXPECT_EQ(qube_backplane_item_offset(&big, 4, 3, h.back), -1);
        }
    }
}

// A qube's special values (CORE_NULL here) read by one rule, the rule a
// table reads its MISSING_CONSTANT by: a decimal text is a number, a based
// integer or ISIS's decimal form of a real's bit pattern is that pattern.
// Every path then agrees on which values are left out: the band image's
// scan and stretch, the spectrogram's range and its count, and the
// read-out, which names the special value as it does an image's no-data
// values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qube_fixture.h"
#include "spectrum_windows.h"
#include "tables/table_fixture.h"

namespace {

// A 4 x 2 x 3 band-sequential core whose data are 10 + s + 4 (l - 1) +
// 10 (b - 1); pixels (2,1) and (3,2) of band 1 and (1,1) of band 3 hold the
// null's stored item.
constexpr int kSamples = 4, kLines = 2, kBands = 3;
bool is_null(int s, int l, int b)
{
    return (b == 1 && ((s == 2 && l == 1) || (s == 3 && l == 2))) || (b == 3 && s == 1 && l == 1);
}
double data_value(int s, int l, int b) { return 10 + s + 4 * (l - 1) + 10 * (b - 1); }

// Column `column` of a four-row table whose one null row holds the
// constant a qube read as `qube_value`: the summary leaves that row out and
// counts the other three, and the column takes the qube's value for its
// constant.
void expect_one_of_four_left_out(const TableProduct& p, int column, double qube_value)
{
    COLUMN_INFO* col = TableProduct::column(p.tables, column);
    ASSERT_NE(col, nullptr);
    cv_summary sum;
    cv_summarize(p.fv, p.tables, col, nullptr, cv_view{}, &sum);
    EXPECT_EQ(sum.values_left_out, 1);
    EXPECT_EQ(sum.values_counted, 3);
    EXPECT_EQ(cv_no_data(col, p.tables).of(qube_value), cv_no_data::MISSING);
}

struct CoreType {
    const char* name;  // CORE_ITEM_TYPE
    int bytes;
    bool lsb, real;
    bool vax = false;  // a VAX F real
};
const CoreType kIeee{"IEEE_REAL", 4, false, true}, kPc{"PC_REAL", 4, true, true},
    kSun{"SUN_INTEGER", 2, false, false};

std::string item(const CoreType& t, uint32_t bits)
{
    std::string out;
    for (int i = 0; i < t.bytes; ++i) {
        const int shift = 8 * (t.lsb ? i : t.bytes - 1 - i);
        out.push_back(char((bits >> shift) & 0xFF));
    }
    return out;
}

uint32_t float_bits(double v)
{
    const float f = float(v);
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

double float_of(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// A VAX F real as the longword its bytes make least significant byte
// first: an IEEE single of four times the value with its 16-bit halves
// turned round.
uint32_t vax_bits(double v)
{
    const uint32_t u = float_bits(4 * v);
    return (u << 16) | (u >> 16);
}

uint32_t stored_bits(const CoreType& t, double v)
{
    if (t.real)
        return t.vax ? vax_bits(v) : float_bits(v);
    return uint32_t(int32_t(v)) & uint32_t(0xFFFFFFFFull >> (32 - 8 * t.bytes));
}

class QubeSpecialValuesTest : public QubeTest {
protected:
    // The qube, its CORE_NULL written as `text`, its null pixels holding
    // the item `null_bits`.
    std::string write_special(const std::string& name, const CoreType& t, const std::string& text, uint32_t null_bits)
    {
        std::string data;
        for (int b = 1; b <= kBands; ++b)
            for (int l = 1; l <= kLines; ++l)
                for (int s = 1; s <= kSamples; ++s)
                    data += item(t, is_null(s, l, b) ? null_bits : stored_bits(t, data_value(s, l, b)));
        data.resize(512, '\0');
        std::string label = "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 512\r\n"
                            "FILE_RECORDS = 5\r\nLABEL_RECORDS = 4\r\n^QUBE = 5\r\nOBJECT = QUBE\r\n AXES = 3\r\n"
                            " AXIS_NAME = (SAMPLE,LINE,BAND)\r\n CORE_ITEMS = (4,2,3)\r\n CORE_ITEM_BYTES = " +
                            std::to_string(t.bytes) + "\r\n CORE_ITEM_TYPE = " + t.name +
                            "\r\n SUFFIX_BYTES = 4\r\n SUFFIX_ITEMS = (0,0,0)\r\n CORE_NULL = " + text + "\r\n";
        if (!t.real)
            label += " CORE_VALID_MINIMUM = -4095\r\n";
        label += " GROUP = BAND_BIN\r\n  BAND_BIN_CENTER = (1.0, 1.5, 2.0)\r\n  BAND_BIN_UNIT = MICROMETER\r\n"
                 " END_GROUP = BAND_BIN\r\nEND_OBJECT = QUBE\r\nEND\r\n";
        label.resize(2048, ' ');
        return write(name, label + data);
    }

    static std::string readout(WINDOW w)
    {
        char buf[256] = "";
        xvt_vobj_get_title(reinterpret_cast<Genstate*>(xvt_vobj_get_data(w))->istate->pixdisp, buf, sizeof buf);
        return buf;
    }

    static bool draws(WINDOW w, const std::string& piece)
    {
        for (const std::string& op : xvtq::draw_log(w))
            if (op.rfind("text ", 0) == 0 && op.size() >= piece.size() &&
                op.compare(op.size() - piece.size(), piece.size(), piece) == 0)
                return true;
        return false;
    }
};

TEST_F(QubeSpecialValuesTest, EveryPathLeavesOutTheSameSpecialValues)
{
    const uint32_t isis_null = 0xFF7FFFFBu;
    const struct {
        const CoreType& type;
        const char* text;      // CORE_NULL as the label writes it
        uint32_t null_bits;    // the item the null pixels hold
        double value;          // the special value every path matches
    } rows[] = {
        // A decimal text is a number, whole or not, whatever a real holds.
        {kIeee, "-999999999", float_bits(-999999999), float_of(float_bits(-999999999))},
        {kIeee, "999999999", float_bits(999999999), float_of(float_bits(999999999))},
        {kIeee, "-999999999.0", float_bits(-999999999), float_of(float_bits(-999999999))},
        {kIeee, "-1.0", float_bits(-1), -1},
        {kPc, "-999999999", float_bits(-999999999), float_of(float_bits(-999999999))},
        // A based integer and ISIS's decimal pattern are the item's bits.
        {kIeee, "16#FF7FFFFB#", isis_null, float_of(isis_null)},
        {kIeee, "4286578683", isis_null, float_of(isis_null)},
        {kPc, "4286578683", isis_null, float_of(isis_null)},
        // An integer core, as a number, a real and a based pattern.
        {kSun, "-8192", 0xE000u, -8192},
        {kSun, "-8192.0", 0xE000u, -8192},
        {kSun, "16#E000#", 0xE000u, -8192},
        // Texts of 21 to 30 characters are read whole, as a table reads
        // them: cut before its exponent each would be another number.
        {kIeee, "-3.4028226550889045e+38", isis_null, float_of(isis_null)},
        {kIeee, "-9.99999999000000000000E+08", float_bits(-999999999), float_of(float_bits(-999999999))},
        {kPc, "-1.5000000000000000000000E+30", float_bits(-1.5e30), float_of(float_bits(-1.5e30))},
        {kIeee, "0000000000000004286578683", isis_null, float_of(isis_null)},
        {kSun, "-8.19200000000000000000E+03", 0xE000u, -8192},
        {kSun, "-000000000000000000000008192", 0xE000u, -8192},
    };
    xvtq::auto_dismiss_messages(true);
    int n = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.type.name) + " CORE_NULL = " + r.text);
        xvtq::clear_log();
        const WINDOW w = open(write_special("special" + std::to_string(n++) + ".qub", r.type, r.text, r.null_bits));
        ASSERT_NE(w, NULL_WIN);
        EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty());
        ASSERT_NE(state(), nullptr);
        // Matched as the core's items are: at single precision for a real.
        EXPECT_EQ(float(state()->special_vals[0]), float(r.value));

        // Band 1: its two nulls left out of the scan and drawn as the
        // lowest grey, its six values stretched apart from the least (a null
        // taken as data squeezes them: -1e9 leaves them one grey).
        Genstate* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(w));
        EXPECT_EQ(g->istate->marked_pixels, 2);
        std::vector<int> greys;
        XVT_IMAGE img = g->istate->curr_image;
        short iw = 0, ih = 0;
        xvt_image_get_dimensions(img, &iw, &ih);
        for (short y = 0; y < ih; ++y)
            for (short x = 0; x < iw; ++x)
                greys.push_back(xvt_image_get_scanline(img, y)[x]);
        EXPECT_EQ(std::count(greys.begin(), greys.end(), 0), 2 + 1);  // the nulls and the least value
        std::sort(greys.begin(), greys.end());
        EXPECT_EQ(std::unique(greys.begin(), greys.end()) - greys.begin(), 6);  // one grey each value

        // The read-out names the null, and only the null.
        const int m = std::max<int>(1, g->tstate->magnification);
        EXPECT_TRUE(xvtq::mouse(w, E_MOUSE_DOWN, 1 * m + 1, 1));  // sample 2, line 1
        xvtq::pump();
        EXPECT_NE(readout(w).find("(CORE_NULL)"), std::string::npos) << readout(w);
        EXPECT_TRUE(xvtq::mouse(w, E_MOUSE_MOVE, 1, 1));  // sample 1, line 1
        EXPECT_NE(readout(w).find("DN: 11  DIS"), std::string::npos) << readout(w);

        // The spectrum of (1,1), whose band 3 is null: left out of the
        // spectrogram's range and counted there.
        ASSERT_NE(control_centre(), NULL_WIN);
        const WINDOW plot = state()->spectrogram_win;
        ASSERT_TRUE(xvt_vobj_is_valid(plot));
        xvt_dwin_invalidate_rect(plot, nullptr);
        xvtq::pump();
        EXPECT_TRUE(draws(plot, "Left out: 1 of 3 bands"));
        EXPECT_TRUE(draws(plot, "1 CORE_NULL"));

        xvtq::close(control_centre());
        for (WINDOW v : xvtq::windows_of(QL_WIN_IMAGE_RID))
            xvtq::close(v);
        xvtq::pump();
    }
}

// A special value written as the bits of an item (based, or ISIS's
// decimal pattern on a real core) is the integer those bits make in the
// core's own byte order, whatever the order: the value a table column of
// the same type reads from the same text, for integers of 1, 2 and 4 bytes
// in each byte order and reals of each kind, against the number and real
// forms of the same value, each also in a text of over 20 characters.  The
// qube's value, the band's left-out pixels and the table's left-out row
// must all agree.
TEST_F(QubeSpecialValuesTest, BitPatternsAreReadInTheCoresByteOrder)
{
    struct Form {
        std::string text;    // CORE_NULL and MISSING_CONSTANT
        uint32_t null_bits;  // the item the null pixels and the table's row hold
        double value;        // the value both read it as
    };
    std::vector<std::pair<CoreType, std::vector<Form>>> types;
    for (const auto& [name, lsb] : {std::pair{"MSB_INTEGER", false}, {"LSB_INTEGER", true}, {"VAX_INTEGER", true}})
        for (int bytes : {1, 2, 4}) {
            const CoreType t{name, bytes, lsb, false};
            const long null = bytes == 1 ? -128 : -32768;
            const uint32_t bits = stored_bits(t, double(null));
            const std::string based = bytes == 1 ? "16#80#" : bytes == 2 ? "16#8000#" : "16#FFFF8000#";
            types.push_back({t, {{std::to_string(null), bits, double(null)},
                                 {std::to_string(null) + ".0", bits, double(null)},
                                 {based, bits, double(null)},
                                 // Over 20 characters, real and decimal.
                                 {cv_printf("%.20E", double(null)), bits, double(null)},
                                 {"-" + std::string(24, '0') + std::to_string(-null), bits, double(null)}}});
        }
    // ISIS's null of an IEEE single, and the VAX low representation
    // saturation (its two 16-bit halves differ, so their order shows).
    const uint32_t isis_null = 0xFF7FFFFBu, vax_lrs = 0xFFFEFFFFu;
    const double vax_lrs_value = std::ldexp(-double(0xFFFFFE), 103);
    const CoreType kVax{"VAX_REAL", 4, true, true, true};
    for (const CoreType& t : {kIeee, kPc, kVax}) {
        const uint32_t pattern = t.vax ? vax_lrs : isis_null;
        const double pattern_value = t.vax ? vax_lrs_value : float_of(isis_null);
        types.push_back({t, {{"-99999", stored_bits(t, -99999), -99999},
                             {"-1.5E30", stored_bits(t, -1.5e30), float_of(float_bits(-1.5e30))},
                             {cv_printf("16#%08X#", pattern), pattern, pattern_value},
                             {std::to_string(pattern), pattern, pattern_value},
                             {cv_printf("%.20E", -1.5e30), stored_bits(t, -1.5e30), float_of(float_bits(-1.5e30))},
                             {std::string(15, '0') + std::to_string(pattern), pattern, pattern_value}}});
    }

    xvtq::auto_dismiss_messages(true);
    int n = 0;
    for (const auto& [type, forms] : types)
        for (const Form& f : forms) {
            SCOPED_TRACE(std::string(type.name) + " " + std::to_string(type.bytes) + " = " + f.text);
            xvtq::clear_log();
            const WINDOW w = open(write_special("bits" + std::to_string(n++) + ".qub", type, f.text, f.null_bits));
            ASSERT_NE(w, NULL_WIN);
            EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty());
            ASSERT_NE(state(), nullptr);
            const double qube_value = state()->special_vals[0];
            if (type.real)
                EXPECT_EQ(float(qube_value), float(f.value));
            else
                EXPECT_EQ(qube_value, f.value);
            // The band leaves out its two null pixels, and only those.
            EXPECT_EQ(reinterpret_cast<Genstate*>(xvt_vobj_get_data(w))->istate->marked_pixels, 2);
            xvtq::close(control_centre());
            for (WINDOW v : xvtq::windows_of(QL_WIN_IMAGE_RID))
                xvtq::close(v);
            xvtq::pump();

            // A table column of the type holding the null and three values.
            std::string data;
            for (uint32_t bits : {stored_bits(type, 11), f.null_bits, stored_bits(type, 12), stored_bits(type, 13)})
                data += item(type, bits);
            const std::string b = std::to_string(type.bytes);
            TableProduct p(test_dir(("bits" + std::to_string(n)).c_str()),
                           "^TABLE = \"T.DAT\"\nOBJECT = TABLE\n INTERCHANGE_FORMAT = BINARY\n ROWS = 4\n ROW_BYTES = " +
                               b + "\n OBJECT = COLUMN\n NAME = V\n DATA_TYPE = " + type.name +
                               "\n START_BYTE = 1\n BYTES = " + b + "\n MISSING_CONSTANT = " + f.text +
                               "\n END_OBJECT = COLUMN\nEND_OBJECT = TABLE\nEND\n",
                           data);
            // The value the qube opening read is the column's constant.
            expect_one_of_four_left_out(p, 0, qube_value);
        }
}

}  // namespace

namespace {

// The filed qube whose CORE_NULL is written in 23 characters, and a table
// column whose MISSING_CONSTANT is the same text: the qube's three null
// samples and the table's null row are left out alike.
TEST_F(QubeSpecialValuesTest, TheFiledQubeAndTableReadTheirLongNullAlike)
{
    const std::string from = std::string(QUORVEL_REPROS_DIR) + "/qube-real-special-over-20-characters/";
    xvtq::auto_dismiss_messages(true);
    const WINDOW w = open(from + "LONG.QUB");
    ASSERT_NE(w, NULL_WIN);
    ASSERT_NE(state(), nullptr);
    const double qube_value = state()->special_vals[0];
    EXPECT_EQ(float(qube_value), float_of(0xFF7FFFFBu));
    EXPECT_EQ(reinterpret_cast<Genstate*>(xvt_vobj_get_data(w))->istate->marked_pixels, 3);
    xvtq::close(control_centre());
    for (WINDOW v : xvtq::windows_of(QL_WIN_IMAGE_RID))
        xvtq::close(v);
    xvtq::pump();

    const std::string dir = test_dir("long_null");
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(from + "TB.DAT", dir + "/TB.DAT");
    std::ifstream in(from + "TB.LBL", std::ios::binary);
    const std::string label((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TableProduct p(dir, label, "", "");
    expect_one_of_four_left_out(p, 1, qube_value);
}

}  // namespace

// Values that stand for no data (MISSING_CONSTANT, INVALID_CONSTANT, NULL,
// CORE_NULL): one table of cases run through every path that leaves them
// out -- the column summary, the table plot, the image display's scan and,
// for a qube core's special values, the band display scan -- each asserting
// the same number left out.  Then the archive's shapes of
// the same faults, from the products that showed them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "image_display/display_image_util.h"
#include "label_windows_fixture.h"
#include "menu_ops.h"
#include "open_product.h"
#include "qube_state.h"
#include "table_fixture.h"
#include "table_plot.h"
#include "tables.h"

namespace {

float float_of_bits(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// One item type as a table column and, where images have it, as an image's
// samples (image_type null: tables only).
struct ItemType {
    const char* column_type;  // DATA_TYPE
    int bytes;
    const char* image_type;   // SAMPLE_TYPE
};

const ItemType kMsbInt2{"MSB_INTEGER", 2, "MSB_INTEGER"};
const ItemType kMsbInt4{"MSB_INTEGER", 4, "MSB_INTEGER"};
const ItemType kMsbUint1{"MSB_UNSIGNED_INTEGER", 1, "MSB_UNSIGNED_INTEGER"};
const ItemType kMsbUint2{"MSB_UNSIGNED_INTEGER", 2, "MSB_UNSIGNED_INTEGER"};
const ItemType kLsbInt2{"LSB_INTEGER", 2, "LSB_INTEGER"};
const ItemType kIeee4{"IEEE_REAL", 4, "IEEE_REAL"};
const ItemType kIeee8{"IEEE_REAL", 8, "IEEE_REAL"};
const ItemType kPc4{"PC_REAL", 4, "PC_REAL"};
const ItemType kAsciiInt{"ASCII_INTEGER", 8, nullptr};
const ItemType kAsciiReal{"ASCII_REAL", 14, nullptr};

bool is_real(const ItemType& t) { return std::strstr(t.column_type, "REAL") != nullptr; }
bool is_ascii(const ItemType& t) { return std::strncmp(t.column_type, "ASCII", 5) == 0; }
bool is_lsb(const ItemType& t)
{
    return std::strncmp(t.column_type, "LSB", 3) == 0 || std::strncmp(t.column_type, "PC", 2) == 0;
}

// The bytes of value v as an item of type t holds it.
std::string item_bytes(const ItemType& t, double v)
{
    if (is_ascii(t)) {
        char text[64];
        std::snprintf(text, sizeof text, is_real(t) ? "%*.6E" : "%*.0f", t.bytes, v);
        return text;
    }
    uint64_t u = 0;
    if (is_real(t) && t.bytes == 4) {
        const float f = float(v);
        uint32_t w;
        std::memcpy(&w, &f, 4);
        u = w;
    } else if (is_real(t)) {
        std::memcpy(&u, &v, 8);
    } else {
        u = uint64_t(int64_t(v));
    }
    std::string out(size_t(t.bytes), '\0');
    for (int i = 0; i < t.bytes; ++i) {
        const int shift = 8 * (is_lsb(t) ? i : t.bytes - 1 - i);
        out[size_t(i)] = char((u >> shift) & 0xFF);
    }
    return out;
}

struct MarkerCase {
    const char* what;
    ItemType type;
    const char* keyword;
    const char* constant;
    std::vector<double> values;
    long left_out;  // of them, by every path
};

const double kIsisLrs = float_of_bits(0xFF7FFFFB);  // ISIS's low representation saturation

const MarkerCase kCases[] = {
    {"4-byte IEEE real, decimal constant", kIeee4, "MISSING_CONSTANT", "-1.0E32", {-1e32, 1.5, -1e32, 2.25}, 2},
    {"4-byte PC real, based constant", kPc4, "MISSING_CONSTANT", "16#FF7FFFFB#", {kIsisLrs, 1.0, 3.0}, 1},
    {"4-byte PC real, its pattern written in decimal", kPc4, "MISSING_CONSTANT", "4286578683", {kIsisLrs, 1.0, 2.0},
     1},
    {"4-byte IEEE real, a negative integer it cannot hold", kIeee4, "MISSING_CONSTANT", "-999999999",
     {-999999999.0, 1.0, 2.0}, 1},
    {"4-byte PC real, decimal constant", kPc4, "INVALID_CONSTANT", "-1.E32", {-1e32, 0.5, -1e32, 7.0}, 2},
    {"8-byte IEEE real", kIeee8, "INVALID_CONSTANT", "1.E32", {1e32, 2.0, 1e32}, 2},
    {"2-byte integer, based pattern", kMsbInt2, "MISSING_CONSTANT", "16#8000#", {-32768, 5, 7}, 1},
    {"2-byte LSB integer, decimal", kLsbInt2, "MISSING_CONSTANT", "-32768", {-32768, -32768, 9}, 2},
    {"4-byte integer, constant written as a real", kMsbInt4, "MISSING_CONSTANT", "-9999.0", {-9999, 1, 2}, 1},
    {"1-byte unsigned, based", kMsbUint1, "MISSING_CONSTANT", "16#FF#", {255, 0, 254, 255}, 2},
    {"2-byte unsigned, zero", kMsbUint2, "INVALID_CONSTANT", "0", {0, 1000, 0, 3}, 2},
    {"2-byte unsigned, pattern wider than the item", kMsbUint2, "MISSING_CONSTANT", "16#1FFFF#", {65535, 1}, 0},
    {"text integer, constant written as a real", kAsciiInt, "MISSING_CONSTANT", "-9999.0", {-9999, 12, -9999}, 2},
    {"text integer, based constant", kAsciiInt, "MISSING_CONSTANT", "16#FF#", {255, 12, 13}, 1},
    {"text real, quoted integer", kAsciiReal, "MISSING_CONSTANT", "\"-999\"", {-999, 1.25, 3.5}, 1},
    {"a constant that is no number", kIeee8, "INVALID_CONSTANT", "\"N/A\"", {1.0, 2.0}, 0},
};

// What a plot made of its two axes: scale_data's answer (-1: the columns
// were not read), the Y values it left out as no-data constants, and each
// axis's values as drawn (NaN where a row is no point), from their least.
struct PlotRead {
    int rc = -1;
    long left_out = 0;
    double x_min = 0, x_max = 0, y_min = 0, y_max = 0;
    std::vector<double> x, y;
};

// The plot of column `y` against column `x` of the label copy s->lp (s is
// freed).
PlotRead plot_of(Pstate* s, const std::string& label_path, const char* y, long rows, const char* x = "STEP")
{
    s->op = OdlFindObjDesc(s->lp, "TABLE", nullptr, nullptr, 0, ODL_SCOPE_SUBTREE);
    std::snprintf(s->label_file, sizeof s->label_file, "%s", label_path.c_str());
    plot_axis_name(s->x_axis, sizeof s->x_axis, x);
    plot_axis_name(s->y_axis, sizeof s->y_axis, y);
    s->x_col_no = 1;
    s->y_col_no = 2;
    s->start_row_num = 1;
    s->end_row_num = rows;
    PlotRead out;
    KY_OBJECT xo = nullptr, yo = nullptr;
    if (read_the_data(s, &xo, &yo)) {
        s->x_data = static_cast<double*>(std::calloc(size_t(rows), sizeof(double)));
        s->y_data = static_cast<double*>(std::calloc(size_t(rows), sizeof(double)));
        out.rc = scale_data(s, xo, yo, s->x_data, s->y_data);
        out.left_out = s->y_missing + s->y_invalid;
        out.x_min = s->real_x_min, out.x_max = s->real_x_max;
        out.y_min = s->real_y_min, out.y_max = s->real_y_max;
        out.x.assign(s->x_data, s->x_data + rows);
        out.y.assign(s->y_data, s->y_data + rows);
    }
    KyDeleteObject(xo);
    KyDeleteObject(yo);
    plot_state_free(s);
    return out;
}

// The plot of column `x` against column `y` of the label copy s->lp (s is freed):
// the values its Y axis left out, -1 when the plot was not made, -2 when
// every value was left out.
long plot_left_out_of(Pstate* s, const std::string& label_path, const char* y, long rows, const char* x = "STEP")
{
    const PlotRead r = plot_of(s, label_path, y, rows, x);
    return r.rc == 0 ? r.left_out : r.rc == 2 ? -2 : -1;
}

class MarkerValuesTest : public LabelWindowsTest {
protected:
    // A table of STEP (a 4-byte integer, or text) and V (the case's item)
    // holding the case's values, one a row.
    std::unique_ptr<TableProduct> table(const MarkerCase& c, const std::string& tag)
    {
        const bool ascii = is_ascii(c.type);
        const int row_bytes = 4 + c.type.bytes + (ascii ? 3 : 0);
        std::string data;
        for (size_t r = 0; r < c.values.size(); ++r) {
            data += ascii ? cv_printf("%4zu ", r + 1) : item_bytes(kMsbInt4, double(r + 1));
            data += item_bytes(c.type, c.values[r]);
            if (ascii)
                data += "\r\n";
        }
        const std::string rows = std::to_string(c.values.size());
        const std::string label =
            "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = " + std::to_string(row_bytes) +
            "\nFILE_RECORDS = " + rows + "\n^TABLE = \"T.DAT\"\nOBJECT = TABLE\n INTERCHANGE_FORMAT = " +
            (ascii ? "ASCII" : "BINARY") + "\n ROWS = " + rows + "\n COLUMNS = 2\n ROW_BYTES = " +
            std::to_string(row_bytes) + "\n OBJECT = COLUMN\n  NAME = STEP\n  DATA_TYPE = " +
            (ascii ? "ASCII_INTEGER" : "MSB_INTEGER") + "\n  START_BYTE = 1\n  BYTES = 4\n END_OBJECT = COLUMN\n" +
            " OBJECT = COLUMN\n  NAME = V\n  DATA_TYPE = " + c.type.column_type + "\n  START_BYTE = " +
            std::to_string(ascii ? 6 : 5) + "\n  BYTES = " + std::to_string(c.type.bytes) + "\n  " + c.keyword +
            " = " + c.constant + "\n END_OBJECT = COLUMN\nEND_OBJECT = TABLE\nEND\n";
        return std::make_unique<TableProduct>(test_dir(tag.c_str()), label, data);
    }

    static long summary_left_out(const TableProduct& p, int column)
    {
        cv_summary s;
        cv_summarize(p.fv, p.tables, TableProduct::column(p.tables, column), nullptr, cv_view{}, &s);
        return s.values_left_out;
    }

    // The plot of STEP against column `y`: the values its Y axis left out
    // (-1 when the plot was not made, -2 when every value was left out).
    static long plot_left_out(const TableProduct& p, const char* y, long rows)
    {
        Pstate* s = plot_state_new();
        s->lp = KyCopyTree(p.root, 0);
        return plot_left_out_of(s, p.label_path, y, rows);
    }

    // The case's values as one line of an image's samples, opened as the
    // user opens it: the pixels the display scan left out, and the display
    // values.
    long image_left_out(const MarkerCase& c, const std::string& leaf, std::vector<int>* pixels)
    {
        std::string data;
        for (double v : c.values)
            data += item_bytes(c.type, v);
        return image_left_out(c.type.image_type, c.type.bytes, c.keyword, c.constant, data, c.values.size(), leaf,
                              pixels);
    }
    // `count` samples of `bytes` bytes each, `data`, as one image line.
    long image_left_out(const char* sample_type, int bytes, const char* keyword, const char* constant,
                        const std::string& data, size_t count, const std::string& leaf, std::vector<int>* pixels)
    {
        std::string label = "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = UNDEFINED\r\n^IMAGE = 2049 <BYTES>\r\n"
                            "OBJECT = IMAGE\r\n LINES = 1\r\n LINE_SAMPLES = " +
                            std::to_string(count) + "\r\n SAMPLE_BITS = " + std::to_string(8 * bytes) +
                            "\r\n SAMPLE_TYPE = " + sample_type + "\r\n " + keyword + " = " + constant +
                            "\r\nEND_OBJECT = IMAGE\r\nEND\r\n";
        label.resize(2048, ' ');
        cmdline_fname = write(leaf, label + data);
        open_object(0);
        xvtq::pump();
        cmdline_fname.clear();
        const WINDOW w = xvtq::find_window(QL_WIN_IMAGE_RID);
        if (w == NULL_WIN)
            return -1;
        *pixels = display_pixels(w);
        const long left_out = bundle_of(w)->istate->marked_pixels;
        xvt_vobj_destroy(w);
        xvtq::pump();
        return left_out;
    }

    // The case's values as the one band of a 16-bit qube whose CORE_NULL is
    // the case's constant (null: none), viewed as the user views it: the
    // display range the band scan found.
    std::pair<long, long> qube_range(const MarkerCase& c, const char* constant, const std::vector<double>& values,
                                     const std::string& leaf)
    {
        std::string data;
        for (double v : values)
            data += item_bytes(c.type, v);
        data.resize(512, '\0');
        std::string label = "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 512\r\n"
                            "FILE_RECORDS = 5\r\nLABEL_RECORDS = 4\r\n^QUBE = 5\r\nOBJECT = QUBE\r\n AXES = 3\r\n"
                            " AXIS_NAME = (SAMPLE,LINE,BAND)\r\n CORE_ITEMS = (" +
                            std::to_string(values.size()) + ",1,1)\r\n CORE_ITEM_BYTES = 2\r\n CORE_ITEM_TYPE = " +
                            (is_lsb(c.type) ? "PC_INTEGER" : "SUN_INTEGER") +
                            "\r\n SUFFIX_BYTES = 4\r\n SUFFIX_ITEMS = (0,0,0)\r\n"
                            " CORE_VALID_MINIMUM = -32768\r\n CORE_VALID_MAXIMUM = 32767\r\n";
        if (constant)
            label += std::string(" CORE_NULL = ") + constant + "\r\n";
        label += " GROUP = BAND_BIN\r\n  BAND_BIN_CENTER = (0.5)\r\n  BAND_BIN_UNIT = MICROMETER\r\n"
                 " END_GROUP = BAND_BIN\r\nEND_OBJECT = QUBE\r\nEND\r\n";
        label.resize(2048, ' ');
        cmdline_fname = write(leaf, label + data);
        open_object(0);
        xvtq::pump();
        cmdline_fname.clear();
        const WINDOW w = xvtq::find_window(QL_WIN_IMAGE_RID);
        if (w == NULL_WIN)
            return {-1, -1};
        const std::pair<long, long> range{bundle_of(w)->istate->mini, bundle_of(w)->istate->maxi};
        xvtq::close(xvtq::find_window(QL_DLG_QUBE));
        xvtq::close(w);
        xvtq::pump();
        ql_restore_profile();
        return range;
    }

    // The qube band scan leaves out the values the other paths leave out:
    // its display range is that of the same band with the left-out values
    // replaced by one kept, and no CORE_NULL.
    void expect_qube_leaves_out(const MarkerCase& c, const std::string& tag)
    {
        std::vector<double> kept = c.values;
        const double marker = c.values[0];
        const double other = *std::find_if(c.values.begin(), c.values.end(), [&](double v) { return v != marker; });
        long replaced = 0;
        for (double& v : kept)
            if (v == marker && c.left_out > 0) {
                v = other;
                ++replaced;
            }
        EXPECT_EQ(replaced, c.left_out);
        const auto with = qube_range(c, c.constant, c.values, tag + "q.qub");
        const auto without = qube_range(c, nullptr, kept, tag + "k.qub");
        EXPECT_NE(with.first, -1);
        EXPECT_EQ(with, without);
    }
};

TEST_F(MarkerValuesTest, EveryPathLeavesOutTheSameValues)
{
    int n = 0;
    for (const MarkerCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string tag = "markers" + std::to_string(n++);
        const auto p = table(c, tag);
        ASSERT_NE(p->tables, nullptr);
        const long rows = long(c.values.size());
        EXPECT_EQ(summary_left_out(*p, 1), c.left_out);
        EXPECT_EQ(plot_left_out(*p, "V", rows), c.left_out == rows ? -2 : c.left_out);
        // A qube's band scan reads signed 16-bit cores (the ones it rescales).
        if (c.type.bytes == 2 && !is_real(c.type) && !std::strstr(c.type.column_type, "UNSIGNED"))
            expect_qube_leaves_out(c, tag);
        if (!c.type.image_type)
            continue;
        std::vector<int> pixels;
        EXPECT_EQ(image_left_out(c, tag + ".img", &pixels), c.left_out);
        // A marker (every case puts one first) shows as the lowest display
        // value; the other samples keep their order.
        ASSERT_EQ(pixels.size(), c.values.size());
        if (c.left_out == 0)
            continue;
        size_t least = 0, most = 0;
        for (size_t k = 0; k < pixels.size(); ++k) {
            if (c.values[k] == c.values[0]) {
                EXPECT_EQ(pixels[k], 0) << k;
                continue;
            }
            least = least == 0 || c.values[k] < c.values[least] ? k : least;
            most = most == 0 || c.values[k] > c.values[most] ? k : most;
        }
        if (c.values[least] != c.values[most]) {
            EXPECT_LT(pixels[least], pixels[most]);
        }
    }
}

// The bytes of an item holding `u`, most significant first (be) or least
// (le).
std::string be(uint64_t u, int n)
{
    std::string out(size_t(n), '\0');
    for (int i = 0; i < n; ++i)
        out[size_t(i)] = char((u >> (8 * (n - 1 - i))) & 0xFF);
    return out;
}
std::string le(uint64_t u, int n)
{
    std::string out = be(u, n);
    std::reverse(out.begin(), out.end());
    return out;
}
uint64_t bits_of(double v)
{
    uint64_t u;
    std::memcpy(&u, &v, 8);
    return u;
}

const double kNone = std::nan("");  // no point: left out, or no value

// Items whose values a 7-digit text loses (8-byte reals and integers) and
// fields that hold no value: each path takes every value as its item is
// typed, leaves out the same constants, and draws no point for a blank.
struct TypedCase {
    const char* what;
    const char* type;  // DATA_TYPE of V
    int bytes;
    const char* keyword;  // null: V has no constant
    const char* constant;
    std::vector<std::string> items;  // V's bytes, row by row (texts in an ASCII table)
    std::vector<double> want;        // what each row gives; kNone for none
    long left_out;                   // of them, equal to the constant
    bool ends_row = false;           // V's text items take in the row's line end
};

const double kStepBelow1e32 = std::nextafter(1e32, 0.0);
const double kAboveLeast = std::nextafter(-DBL_MAX, 0.0);
const uint64_t kOnes = ~uint64_t(0);

const TypedCase kTypedCases[] = {
    {"8-byte IEEE time, past seven digits", "IEEE_REAL", 8, nullptr, nullptr,
     {be(bits_of(332974737.5), 8), be(bits_of(332974738.0), 8), be(bits_of(332974741.5), 8)},
     {332974737.5, 332974738.0, 332974741.5}, 0},
    {"8-byte PC real, past seven digits", "PC_REAL", 8, nullptr, nullptr,
     {le(bits_of(1.000000001), 8), le(bits_of(1.000000002), 8), le(bits_of(1.00000001), 8)},
     {1.000000001, 1.000000002, 1.00000001}, 0},
    {"8-byte PC real, an integer constant", "PC_REAL", 8, "MISSING_CONSTANT", "-999999999",
     {le(bits_of(-999999999.0), 8), le(bits_of(-999999998.9999999), 8), le(bits_of(15.0), 8)},
     {kNone, -999999998.9999999, 15.0}, 1},
    {"8-byte IEEE real, based pattern", "IEEE_REAL", 8, "MISSING_CONSTANT", "16#FFEFFFFFFFFFFFFF#",
     {be(bits_of(-DBL_MAX), 8), be(bits_of(kAboveLeast), 8), be(bits_of(25.0), 8)}, {kNone, kAboveLeast, 25.0}, 1},
    {"8-byte IEEE real, one step from its constant", "IEEE_REAL", 8, "INVALID_CONSTANT", "1.0E32",
     {be(bits_of(1e32), 8), be(bits_of(kStepBelow1e32), 8), be(bits_of(2.5), 8)}, {kNone, kStepBelow1e32, 2.5}, 1},
    {"8-byte MSB integer, its least value", "MSB_INTEGER", 8, "MISSING_CONSTANT", "-9223372036854775808",
     {be(uint64_t(1) << 63, 8), be((uint64_t(1) << 63) + 1, 8), be(10000, 8)},
     {kNone, -9223372036854775807.0, 10000.0}, 1},
    {"8-byte LSB unsigned, based all ones", "LSB_UNSIGNED_INTEGER", 8, "MISSING_CONSTANT", "16#FFFFFFFFFFFFFFFF#",
     {le(kOnes, 8), le(kOnes - 1, 8), le(1, 8)}, {kNone, double(kOnes - 1), 1.0}, 1},
    {"8-byte MSB unsigned, all ones in decimal", "MSB_UNSIGNED_INTEGER", 8, "INVALID_CONSTANT",
     "18446744073709551615", {be(kOnes, 8), be(kOnes - 1, 8), be(1, 8)}, {kNone, double(kOnes - 1), 1.0}, 1},
    {"8-byte LSB integer past a float's digits", "LSB_INTEGER", 8, nullptr, nullptr,
     {le(uint64_t(-5), 8), le(123456789012345, 8), le(3, 8)}, {-5.0, 123456789012345.0, 3.0}, 0},
    {"text real, a field of blanks", "ASCII_REAL", 6, nullptr, nullptr, {"  0.75", "      ", "  2.00"},
     {0.75, kNone, 2.0}, 0},
    {"text integer, a field of blanks beside a constant", "ASCII_INTEGER", 6, "MISSING_CONSTANT", "-9999",
     {" -9999", "      ", "    12", "    14"}, {kNone, kNone, 12.0, 14.0}, 1},
    // A text field is a value only when all of it is one number: a unit, a
    // separator or a second number beside it leaves the field without one,
    // as the table window shows it (the label's BYTES bound the field).
    {"text real, a unit, a comma or a second number after the value", "ASCII_REAL", 8, nullptr, nullptr,
     {" 12.5 km", "   13.25", "1.0E+01,", "  1  2.5", "  -0.5  "}, {kNone, 13.25, kNone, kNone, -0.5}, 0},
    {"text real, words and hexadecimal where a number stands", "ASCII_REAL", 6, "MISSING_CONSTANT", "-999.0",
     {"   NaN", "  -999", "   Inf", "  0x1A", "  2.50", " +1E+2"}, {kNone, kNone, kNone, kNone, 2.5, 100.0}, 1},
    {"text integer, a real or two numbers in the field", "ASCII_INTEGER", 6, nullptr, nullptr,
     {"  12.7", "    -5", "  1 2 ", "    40", " +7   "}, {kNone, -5.0, kNone, 40.0, 7.0}, 0},
    // A last column whose BYTES take in the line end: the line end ends the
    // field, as it ends the row.
    {"text real, its field taking in the line end", "ASCII_REAL", 8, nullptr, nullptr,
     {"  2.50\r\n", " -1.25\r\n", "      \r\n", "1.0E+01\n"}, {2.5, -1.25, kNone, 10.0}, 0, true},
};

TEST_F(MarkerValuesTest, EveryPathTakesValuesAsTheirItemsAreTyped)
{
    int n = 0;
    for (const TypedCase& c : kTypedCases) {
        SCOPED_TRACE(c.what);
        const bool ascii = std::strncmp(c.type, "ASCII", 5) == 0;
        const int row_bytes = 4 + c.bytes + (ascii ? (c.ends_row ? 1 : 3) : 0);
        std::string data;
        for (size_t r = 0; r < c.items.size(); ++r) {
            data += ascii ? cv_printf("%4zu ", r + 1) : be(r + 1, 4);
            data += c.items[r];
            if (ascii && !c.ends_row)
                data += "\r\n";
        }
        const std::string rows = std::to_string(c.items.size());
        std::string label = "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = " +
                            std::to_string(row_bytes) + "\nFILE_RECORDS = " + rows +
                            "\n^TABLE = \"T.DAT\"\nOBJECT = TABLE\n INTERCHANGE_FORMAT = " +
                            (ascii ? "ASCII" : "BINARY") + "\n ROWS = " + rows + "\n COLUMNS = 2\n ROW_BYTES = " +
                            std::to_string(row_bytes) + "\n OBJECT = COLUMN\n  NAME = STEP\n  DATA_TYPE = " +
                            (ascii ? "ASCII_INTEGER" : "MSB_INTEGER") +
                            "\n  START_BYTE = 1\n  BYTES = 4\n END_OBJECT = COLUMN\n OBJECT = COLUMN\n  NAME = V\n"
                            "  DATA_TYPE = " + c.type + "\n  START_BYTE = " + std::to_string(ascii ? 6 : 5) +
                            "\n  BYTES = " + std::to_string(c.bytes) + "\n";
        if (c.keyword)
            label += std::string("  ") + c.keyword + " = " + c.constant + "\n";
        label += " END_OBJECT = COLUMN\nEND_OBJECT = TABLE\nEND\n";
        const TableProduct p(test_dir(("typed" + std::to_string(n++)).c_str()), label, data);
        ASSERT_NE(p.tables, nullptr);

        double lo = HUGE_VAL, hi = -HUGE_VAL;
        long values = 0;
        for (double w : c.want)
            if (!std::isnan(w))
                lo = std::min(lo, w), hi = std::max(hi, w), ++values;

        Pstate* st = plot_state_new();
        st->lp = KyCopyTree(p.root, 0);
        const long count = long(c.items.size());
        const PlotRead plot = plot_of(st, p.label_path, "V", count);
        EXPECT_EQ(plot.rc, 0);
        if (plot.rc != 0)
            continue;
        EXPECT_EQ(plot.left_out, c.left_out);
        EXPECT_EQ(plot.y_min, lo);
        EXPECT_EQ(plot.y_max, hi);
        for (size_t r = 0; r < c.want.size(); ++r) {
            if (std::isnan(c.want[r])) {
                EXPECT_TRUE(std::isnan(plot.y[r])) << r;
            } else {
                EXPECT_EQ(plot.y[r], c.want[r] - lo) << r;
            }
        }

        // The summary shows the same least and greatest values and leaves
        // out the same ones (it has no summary of binary integers wider
        // than 4 bytes).
        cv_summary s;
        cv_summarize(p.fv, p.tables, TableProduct::column(p.tables, 1), nullptr, cv_view{}, &s);
        const bool integer = std::strstr(c.type, "INTEGER") != nullptr;
        if (!ascii && integer && c.bytes > 4) {
            EXPECT_TRUE(s.lines.empty());
            continue;
        }
        EXPECT_EQ(s.values_left_out, c.left_out);
        EXPECT_EQ(s.values_counted, values);
        ASSERT_GE(s.lines.size(), 2u);
        EXPECT_EQ(s.lines[0], integer ? cv_printf("     Minimum:             %ld", long(lo))
                                      : cv_printf("     Minimum:             %e", lo));
        EXPECT_EQ(s.lines[1], integer ? cv_printf("     Maximum:             %ld", long(hi))
                                      : cv_printf("     Maximum:             %e", hi));
    }
}

// The 8-byte real cases with a constant as an image's samples: the display
// scan leaves out what the plot left out.  (8-byte integers are no sample
// format an image is read in.)
TEST_F(MarkerValuesTest, EightByteImageSamplesLeaveOutWhatThePlotDoes)
{
    int n = 0;
    for (const TypedCase& c : kTypedCases) {
        if (c.bytes != 8 || !c.keyword || !std::strstr(c.type, "REAL"))
            continue;
        SCOPED_TRACE(c.what);
        std::string data;
        for (const std::string& item : c.items)
            data += item;
        std::vector<int> pixels;
        EXPECT_EQ(image_left_out(c.type, c.bytes, c.keyword, c.constant, data, c.items.size(),
                                 "typed" + std::to_string(n++) + ".img", &pixels),
                  c.left_out);
    }
}

// A based constant on a column wider than any integer (BYTES = 2^63-1) is no
// bit pattern of it: nothing overflows working that out, and the plot
// refuses the column as it refuses any column it cannot read.
TEST(MarkerValues, BasedConstantOnAColumnOfAnyWidth)
{
    COLUMN_INFO c{};
    char type[] = "MSB INTEGER", missing[] = "16#FFFF#";
    c.data_type = type;
    c.missing_constant = missing;
    for (long size : {LONG_MAX, LONG_MAX / 8 + 1, 9L, 2L}) {
        SCOPED_TRACE(size);
        c.size = size;
        const cv_detail::NoDataMarks marks(&c, cv_detail::ItemNumber{}, 0, true);
        EXPECT_TRUE(marks.any());
        // As a 2-byte item the pattern is -1; wider, it is the number.
        EXPECT_EQ(marks.of_signed(-1), size == 2 ? 1 : 0);
        EXPECT_EQ(marks.of_number(65535.0), size == 2 ? 0 : 1);
    }
}

// A table product read where it lies.
struct RepoTable {
    std::string label_path;
    OBJDESC* root = nullptr;
    cv_file_values fv{};
    TABLE_INFO* tables = nullptr;
    explicit RepoTable(const std::string& path) : label_path(path)
    {
        root = OdlParseLabelFile(path.c_str(), nullptr, 0, 1);
        cv_read_file_values(root, &fv);
        tables = cv_build_table_list(root, path.c_str(), &fv);
    }
    ~RepoTable()
    {
        cv_free_table_list(tables);
        cv_free_file_values(&fv);
        OdlFreeTree(root);
    }
};

// The products that showed the faults: every column summarised and plotted
// leaves out the same values; a column of BYTES = 2^63-1 with a based
// constant is refused by the plot without overflowing; the image whose
// border is its MISSING_CONSTANT shows its gradient.
TEST_F(MarkerValuesTest, ArchiveShapesAgreeAcrossPaths)
{
    const std::string repros = QUORVEL_REPROS_DIR;
    const struct {
        const char* label;
        const char* column;
        int index;
        const char* x = "STEP";
    } columns[] = {
        {"plot-4byte-real-marker/B.LBL", "T32", 1},
        {"plot-4byte-real-marker/B.LBL", "P32", 2},
        {"plot-4byte-real-marker/B.LBL", "D64", 3},
        {"summary-integer-marker-written-as-real/A.LBL", "A", 1},
        {"summary-integer-marker-written-as-real/A.LBL", "B", 2},
        {"summary-integer-marker-written-as-real/A.LBL", "C", 3},
        {"summary-all-markers/S.LBL", "I2", 0, "U1"},
        {"summary-all-markers/S.LBL", "R8", 1, "I2"},
        {"summary-all-markers/S.LBL", "F4", 5, "I2"},
        {"summary-all-markers/S.LBL", "U1", 6, "I2"},
    };
    for (const auto& c : columns) {
        SCOPED_TRACE(std::string(c.label) + " " + c.column);
        RepoTable p(repros + "/" + c.label);
        ASSERT_NE(p.tables, nullptr);
        cv_summary s;
        cv_summarize(p.fv, p.tables, TableProduct::column(p.tables, c.index), nullptr, cv_view{}, &s);
        EXPECT_GT(s.values_left_out, 0);
        Pstate* st = plot_state_new();
        st->lp = KyCopyTree(p.root, 0);
        const long rows = p.tables->row_count;
        const long plot = plot_left_out_of(st, p.label_path, c.column, rows, c.x);
        EXPECT_EQ(plot == -2 ? rows : plot, s.values_left_out);
    }

    {
        RepoTable p(repros + "/plot-marker-based-constant-overflow/S.LBL");
        Pstate* st = plot_state_new();
        st->lp = KyCopyTree(p.root, 0);
        xvtq::auto_dismiss_messages(true);
        EXPECT_EQ(plot_left_out_of(st, p.label_path, "I2", 10, "U1"), -1);
    }

    cmdline_fname = repros + "/image-markers-stretched/img16_null/IMG16_NULL.LBL";
    open_object(0);
    xvtq::pump();
    cmdline_fname.clear();
    const WINDOW w = xvtq::find_window(QL_WIN_IMAGE_RID);
    ASSERT_NE(w, NULL_WIN);
    EXPECT_EQ(bundle_of(w)->istate->marked_pixels, 128 * 128 - 96 * 96);
    const std::vector<int> pixels = display_pixels(w);
    ASSERT_EQ(pixels.size(), 128u * 128u);
    // The border black, the gradient from black to white along each line.
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[64 * 128 + 16], 0);
    EXPECT_GE(pixels[64 * 128 + 111], 254);
    // The read-out names the constant beside the DN (the first the label
    // gives of the two that are -32768).
    EXPECT_TRUE(xvtq::mouse(w, E_MOUSE_DOWN, 3, 3));
    char readout[256] = "";
    xvt_vobj_get_title(bundle_of(w)->istate->pixdisp, readout, sizeof readout);
    EXPECT_STREQ(readout, "sample: 4  line: 4  DN: -32768 (MISSING_CONSTANT)  DIS: (0, 0, 0)");
    EXPECT_TRUE(xvtq::mouse(w, E_MOUSE_MOVE, 64, 64));
    xvt_vobj_get_title(bundle_of(w)->istate->pixdisp, readout, sizeof readout);
    EXPECT_EQ(std::string(readout).find("MISSING"), std::string::npos) << readout;
    EXPECT_TRUE(xvtq::mouse(w, E_MOUSE_UP, 64, 64));
    // The histogram counts the picture only: the border (44% of the
    // pixels, all 0) raises no question about bin 0.
    xvtq::menu(w, 1050);
    xvtq::pump();
    const WINDOW hist = xvtq::find_window(QL_WIN_HISTOGRAM_RID);
    ASSERT_NE(hist, NULL_WIN);
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Ask).empty());
    xvt_vobj_destroy(hist);
    xvtq::pump();
    // The library's refusal of the column of 2^63-1 bytes reaches the user
    // with the next window.
    xvtq::auto_dismiss_messages(false);
    const auto errors = xvtq::texts(xvtq::Modal::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("BYTES keyword value 9223372036854775807 is out of range"), std::string::npos);
    EXPECT_LT(pixels[64 * 128 + 40], pixels[64 * 128 + 90]);
}

// numpy's figure `key` of column `name` in the repro's BM.json.
double figure(const std::string& json, const std::string& name, const char* key)
{
    const size_t at = json.find("\"" + name + "\": {");
    EXPECT_NE(at, std::string::npos) << name;
    const size_t k = json.find(std::string("\"") + key + "\": ", at);
    EXPECT_NE(k, std::string::npos) << name << " " << key;
    return std::strtod(json.c_str() + k + std::strlen(key) + 4, nullptr);
}

// The products that showed the plot reading values its own way: on the
// table of 8-byte and other marked columns every path leaves out numpy's
// count and keeps numpy's least and greatest value; a time and a PC real
// that differ past the seventh digit keep every value; fields of blanks in
// a fixed and a STREAM table are no point and do not stretch the axes.
TEST_F(MarkerValuesTest, ArchiveValuesAsTypedOnEveryPath)
{
    const std::string repros = QUORVEL_REPROS_DIR;
    {
        RepoTable p(repros + "/plot-eight-byte-values/markers/BM.LBL");
        ASSERT_NE(p.tables, nullptr);
        std::string json;
        {
            FILE* f = std::fopen((repros + "/plot-eight-byte-values/markers/BM.json").c_str(), "rb");
            ASSERT_NE(f, nullptr);
            char buf[4096];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
                json.append(buf, n);
            std::fclose(f);
        }
        const char* const names[] = {"I8M", "U8I", "U8B", "I4P",  "I4R", "I1N", "U2M", "F4M9",
                                     "F4BIG", "F4N", "P4DP", "P8M", "D8B", "D8N", "V4N", "V4Z"};
        for (int k = 0; k < 16; ++k) {
            SCOPED_TRACE(names[k]);
            const long left_out = long(figure(json, names[k], "left_out"));
            const double lo = figure(json, names[k], "min"), hi = figure(json, names[k], "max");
            Pstate* st = plot_state_new();
            st->lp = KyCopyTree(p.root, 0);
            const PlotRead plot = plot_of(st, p.label_path, names[k], 10);
            EXPECT_EQ(plot.rc, 0);
            if (plot.rc != 0)
                continue;
            EXPECT_EQ(plot.left_out, left_out);
            EXPECT_EQ(plot.y_min, lo);
            EXPECT_EQ(plot.y_max, hi);

            COLUMN_INFO* c = TableProduct::column(p.tables, k + 1);
            cv_summary s;
            cv_summarize(p.fv, p.tables, c, nullptr, cv_view{}, &s);
            const int kind = cv_summary_kind_of(c, false, p.tables->interchange_format);
            if (kind == CV_SUM_NONE)
                continue;  // binary integers wider than 4 bytes have no summary
            EXPECT_EQ(s.values_left_out, left_out);
            ASSERT_GE(s.lines.size(), 2u);
            const std::string least = kind == CV_SUM_REAL     ? cv_printf("%e", lo)
                                      : kind == CV_SUM_SIGNED ? cv_printf("%ld", long(lo))
                                                              : cv_printf("%lu", (unsigned long)lo);
            EXPECT_EQ(s.lines[0], "     Minimum:             " + least);
        }
    }
    {
        RepoTable p(repros + "/plot-eight-byte-values/E.LBL");
        for (const char* column : {"ET", "FINE"}) {
            SCOPED_TRACE(column);
            Pstate* st = plot_state_new();
            st->lp = KyCopyTree(p.root, 0);
            const PlotRead plot = plot_of(st, p.label_path, column, 10);
            ASSERT_EQ(plot.rc, 0);
            for (int r = 0; r < 10; ++r) {
                const double want = column[0] == 'E' ? 332974737.5 + 0.5 * r
                                                     : std::strtod(cv_printf("1.%09d", r + 1).c_str(), nullptr);
                EXPECT_EQ(plot.y[size_t(r)] + plot.y_min, want) << r;
            }
        }
    }
    // Rows (N, V): (1, 0.75) (2, 1.25) (blank, 2.00) (4, blank) (5, 2.75);
    // and a STREAM table of 8 rows whose fourth is a line of blanks.
    const struct {
        const char* label;
        long rows;
        std::vector<double> n, v;
    } blanks[] = {
        {"plot-blank-field/B.LBL", 5, {1, 2, kNone, 4, 5}, {0.75, 1.25, 2.0, kNone, 2.75}},
        {"plot-blank-field/blank_line/T.LBL", 8, {1, 2, 3, kNone, 4, 5, 6, 7},
         {0.75, 1.25, 1.75, kNone, 2.25, 2.75, 3.25, 3.75}},
    };
    for (const auto& b : blanks) {
        SCOPED_TRACE(b.label);
        RepoTable p(repros + "/" + b.label);
        ASSERT_NE(p.tables, nullptr);
        Pstate* st = plot_state_new();
        st->lp = KyCopyTree(p.root, 0);
        const PlotRead plot = plot_of(st, p.label_path, "V", b.rows, "N");
        ASSERT_EQ(plot.rc, 0);
        EXPECT_EQ(plot.x_min, 1.0);
        EXPECT_EQ(plot.y_min, 0.75);
        for (size_t r = 0; r < size_t(b.rows); ++r) {
            EXPECT_EQ(std::isnan(plot.x[r]), std::isnan(b.n[r])) << r;
            EXPECT_EQ(std::isnan(plot.y[r]), std::isnan(b.v[r])) << r;
            if (!std::isnan(b.v[r])) {
                EXPECT_EQ(plot.y[r] + plot.y_min, b.v[r]) << r;
            }
        }
        for (int column : {0, 1}) {
            cv_summary s;
            cv_summarize(p.fv, p.tables, TableProduct::column(p.tables, column), nullptr, cv_view{}, &s);
            EXPECT_EQ(s.values_counted, b.rows - 1) << column;
        }
    }
}

}  // namespace

// Table plots: the values read from generated tables and turned into axis
// ranges and points, the row checks of the set-up dialog 143, and the whole
// road from the hierarchy window's plot answer to the polyline that the
// plot window 144 draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "drawn_texts.h"
#include "item_values.h"
#include "label_windows_fixture.h"
#include "table_fixture.h"
#include "table_plot.h"
#include "tables.h"

namespace {

// A fixed-length ASCII table of `rows` rows of 20 bytes: X (ASCII_REAL,
// bytes 1-6), N (ASCII_INTEGER, 8-12), C (CHARACTER, 14-18), then CR LF.
// `extra` is pasted into the table object (e.g. another column).
std::string ascii_label(long rows, const std::string& x_type = "ASCII_REAL", const std::string& n_type = "ASCII_INTEGER",
                        const std::string& x_name = "\"X\"")
{
    return "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 20\nFILE_RECORDS = " +
           std::to_string(rows) + "\n^TABLE = \"T.TAB\"\nOBJECT = TABLE\nNAME = \"DATA\"\nINTERCHANGE_FORMAT = ASCII\nROWS = " +
           std::to_string(rows) + "\nCOLUMNS = 3\nROW_BYTES = 20\n" +
           "OBJECT = COLUMN\nNAME = " + x_name + "\nDATA_TYPE = " + x_type + "\nSTART_BYTE = 1\nBYTES = 6\nEND_OBJECT = COLUMN\n" +
           "OBJECT = COLUMN\nNAME = \"N\"\nDATA_TYPE = " + n_type + "\nSTART_BYTE = 8\nBYTES = 5\nEND_OBJECT = COLUMN\n" +
           "OBJECT = COLUMN\nNAME = \"C\"\nDATA_TYPE = CHARACTER\nSTART_BYTE = 14\nBYTES = 5\nEND_OBJECT = COLUMN\n" +
           "END_OBJECT = TABLE\nEND\n";
}

struct Row {
    const char* x;
    long n;
    const char* c;
};

std::string ascii_rows(const std::vector<Row>& rows)
{
    std::string data;
    char line[32];
    for (const Row& r : rows) {
        std::snprintf(line, sizeof line, "%6s %5ld %5s\r\n", r.x, r.n, r.c);
        data += line;
    }
    return data;
}

// Messages handed to the label library's hook during the test.
std::vector<std::string> g_messages;
void capture(int, const char*, const char* text) { g_messages.push_back(text ? text : ""); }

class TablePlotCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_messages.clear();
        saved_hook_ = OdlSetMessageHook(capture);
        saved_profile_ = Ky_profile;
        dir_ = test_dir("plot");
    }
    void TearDown() override
    {
        plot_state_free(p_);
        product_.reset();
        OdlSetMessageHook(saved_hook_);
        Ky_profile = saved_profile_;
    }

    // A plot state over the generated product, the columns chosen by name.
    Pstate* state(const std::string& label, const std::string& data, const char* x, const char* y, long first,
                  long last)
    {
        product_.reset();  // the old one's directory goes before the new one is written
        product_ = std::make_unique<TableProduct>(dir_, label, data, "T.TAB");
        p_ = plot_state_new();
        p_->lp = KyCopyTree(product_->root, 0);
        p_->op = OdlFindObjDesc(p_->lp, "TABLE", nullptr, nullptr, 0, ODL_SCOPE_SUBTREE);
        plot_axis_name(p_->x_axis, sizeof p_->x_axis, x);
        plot_axis_name(p_->y_axis, sizeof p_->y_axis, y);
        p_->x_col_no = 1;
        p_->y_col_no = 2;
        p_->start_row_num = first;
        p_->end_row_num = last;
        return p_;
    }

    // Reads and converts; 0 when both axes were converted.
    int plot(Pstate* p)
    {
        KY_OBJECT x = nullptr, y = nullptr;
        if (!read_the_data(p, &x, &y))
            return -1;
        const size_t n = size_t(p->end_row_num - p->start_row_num + 1);
        p->x_data = static_cast<double*>(std::calloc(n, sizeof(double)));
        p->y_data = static_cast<double*>(std::calloc(n, sizeof(double)));
        const int rc = scale_data(p, x, y, p->x_data, p->y_data);
        KyDeleteObject(x);
        KyDeleteObject(y);
        return rc;
    }

    std::string dir_;
    std::unique_ptr<TableProduct> product_;
    Pstate* p_ = nullptr;
    OdlMessageHook saved_hook_ = nullptr;
    ky_profile saved_profile_{};
};

}  // namespace

TEST_F(TablePlotCoreTest, NumbersAreReadFromTheirLeadingDecimalText)
{
    const struct {
        const char* text;
        double number;
        long integer;
    } cases[] = {
        {"  12", 12, 12},          {"-2.5e3xyz", -2500, -2},   {"1.5E+03", 1500, 1}, {".5", 0.5, 0},
        {"abc", 0, 0},             {"", 0, 0},                 {"inf", 0, 0},        {"nan", 0, 0},
        {"0x10", 0, 0},            {"1e999", DBL_MAX, 1},      {"1e-999", 0, 1},     {"7e", 7, 7},
        {"99999999999999999999999", 1e23, LONG_MAX},           {"-99999999999999999999999", -1e23, LONG_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(plot_leading_number(c.text), c.number);
        EXPECT_EQ(plot_leading_integer(c.text), c.integer);
    }
}

TEST_F(TablePlotCoreTest, AxisNamesLoseTheirQuotesAndFitTheirFields)
{
    char name[kPlotNameText];
    plot_axis_name(name, sizeof name, "'\"TIME\"'");
    EXPECT_STREQ(name, "TIME");
    plot_axis_name(name, sizeof name, "\"A\"B\"");
    EXPECT_STREQ(name, "A\"B");
    // Longer than the field: cut and ended inside it.
    const std::string long_name(5000, 'N');
    char fenced[kPlotNameText + 8];
    std::memset(fenced, '#', sizeof fenced);
    plot_axis_name(fenced, kPlotNameText, ("\"" + long_name + "\"").c_str());
    EXPECT_EQ(std::strlen(fenced), kPlotNameText - 1);
    EXPECT_EQ(fenced[kPlotNameText], '#');
}

TEST_F(TablePlotCoreTest, SelectionsAreCheckedBeforeAnythingIsRead)
{
    const char* same = "The column selected for the X Axis must not be the same one selected for the Y Axis";
    const char* low = "The beginning row must be at least one";
    const char* order = "The beginning row number may not be less than the starting row number";
    const std::string long_number = std::string(400, '9');
    const struct {
        long x, y;
        std::string first, last, message;
        long start, end;
    } cases[] = {
        {0, 0, "1", "3", same, 0, 0},  // nothing chosen yet
        {2, 2, "1", "3", same, 0, 0},
        {1, 2, "0", "3", low, 0, 0},
        {1, 2, "-4", "3", low, 0, 0},
        {1, 2, "abc", "3", low, 0, 0},
        {1, 2, "5", "3", order, 0, 0},
        {1, 2, "2", "x", order, 0, 0},
        {1, 2, " 2", "40000", "", 2, 40000},
        {1, 2, "3 rows", "3", "", 3, 3},
        {1, 2, "1", long_number, "", 1, LONG_MAX},  // refused later by the read, never allocated
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first + " .. " + c.last);
        Pstate p{};
        p.x_col_no = c.x;
        p.y_col_no = c.y;
        EXPECT_EQ(plot_check_selections(&p, c.first.c_str(), c.last.c_str()), c.message);
        EXPECT_EQ(p.start_row_num, c.start);
        EXPECT_EQ(p.end_row_num, c.end);
    }
}

// Range texts as printed, values less their minimum, and each CHARACTER
// form chosen from its first value.
TEST_F(TablePlotCoreTest, ColumnsConvertWithTheirRangesByDataType)
{
    Pstate* p = state(ascii_label(3), ascii_rows({{"1.5", 10, "1e2"}, {"2.5", 30, "25E+1"}, {"4.5", 20, "-3e1"}}), "X",
                      "\"N\"", 1, 3);
    ASSERT_EQ(plot(p), 0) << (g_messages.empty() ? "" : g_messages[0]);
    EXPECT_STREQ(p->x_min, "1.500000");
    EXPECT_STREQ(p->x_max, "4.500000");
    EXPECT_STREQ(p->y_min, "10.000000");
    EXPECT_STREQ(p->y_max, "30.000000");
    EXPECT_EQ(std::vector<double>(p->x_data, p->x_data + 3), (std::vector<double>{0, 1, 3}));
    EXPECT_EQ(std::vector<double>(p->y_data, p->y_data + 3), (std::vector<double>{0, 20, 10}));
    EXPECT_STREQ(p->x_data_type, "ASCII_REAL");
    EXPECT_EQ(p->x_bytes, 6);

    const struct {
        std::vector<Row> rows;
        const char* min;
        const char* max;
    } forms[] = {
        {{{"0", 1, "1e2"}, {"0", 2, "25E+1"}, {"0", 3, "-3e1"}}, "-3.000000e+01", "2.500000e+02"},  // exponent
        {{{"0", 1, "12.5"}, {"0", 2, "-0.5"}, {"0", 3, "3"}}, "-5.000000e-01", "1.250000e+01"},       // decimal
        {{{"0", 1, "12"}, {"0", 2, "-7"}, {"0", 3, "+3"}}, "-7.000000e+00", "1.200000e+01"},          // integer
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.rows[0].c);
        plot_state_free(p_);
        Pstate* q = state(ascii_label(3), ascii_rows(f.rows), "N", "C", 1, 3);
        ASSERT_EQ(plot(q), 0);
        EXPECT_STREQ(q->y_min, f.min);
        EXPECT_STREQ(q->y_max, f.max);
    }
}

// Bit columns, unsorted columns and arrays are flattened as the table
// window flattens them before the table is read.
TEST_F(TablePlotCoreTest, FlattenedTablesPlotTheirColumns)
{
    const std::string label =
        "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 20\nFILE_RECORDS = 2\n^TABLE = \"T.TAB\"\n"
        "OBJECT = TABLE\nINTERCHANGE_FORMAT = ASCII\nROWS = 2\nCOLUMNS = 2\nROW_BYTES = 20\n"
        "OBJECT = COLUMN\nNAME = N\nDATA_TYPE = ASCII_INTEGER\nSTART_BYTE = 8\nBYTES = 5\n"
        "OBJECT = BIT_COLUMN\nNAME = B\nBIT_DATA_TYPE = MSB_UNSIGNED_INTEGER\nSTART_BIT = 1\nBITS = 4\n"
        "END_OBJECT = BIT_COLUMN\nEND_OBJECT = COLUMN\n"
        "OBJECT = COLUMN\nNAME = X\nDATA_TYPE = ASCII_REAL\nSTART_BYTE = 1\nBYTES = 6\nEND_OBJECT = COLUMN\n"
        "OBJECT = ARRAY\nNAME = ARR\nSTART_BYTE = 14\nAXES = 1\nAXIS_ITEMS = 5\n"
        "OBJECT = ELEMENT\nNAME = E\nDATA_TYPE = CHARACTER\nBYTES = 1\nOFFSET = 1\nEND_OBJECT = ELEMENT\n"
        "END_OBJECT = ARRAY\nEND_OBJECT = TABLE\nEND\n";
    Pstate* p = state(label, ascii_rows({{"0.5", 3, "abcde"}, {"1.5", 1, "fghij"}}), "X", "N", 1, 2);
    ASSERT_EQ(plot(p), 0) << (g_messages.empty() ? "" : g_messages[0]);
    EXPECT_STREQ(p->x_max, "1.500000");
    EXPECT_STREQ(p->y_max, "3.000000");
    EXPECT_EQ(p->columns, 3);
    EXPECT_EQ(OdlFindObjDesc(p->lp, "*BIT_COLUMN", nullptr, nullptr, 0, ODL_SCOPE_SUBTREE), nullptr);
    EXPECT_EQ(p->op->parent, p->lp);  // the flattened table stands where the chosen one stood
}

// Values of any size print whole into the range texts, and the points stay
// inside the frame.
TEST_F(TablePlotCoreTest, HugeValuesAndLongTextsStayInTheirFields)
{
    Pstate* p = state(ascii_label(2), ascii_rows({{"1e300", 1, "a"}, {"-1e300", 2, "b"}}), "X", "N", 1, 2);
    ASSERT_EQ(plot(p), 0);
    EXPECT_EQ(std::strlen(p->x_max), 301u + 7u);  // 301 digits, a point and six decimals
    EXPECT_EQ(std::string(p->x_max, 2), "10");
    EXPECT_EQ(p->x_min[0], '-');
    for (const plot_point& pt : plot_points(p, 0, 0)) {
        EXPECT_GE(pt.h, kPlotFrameLeft);
        EXPECT_LE(pt.h, kPlotFrameLeft + kPlotFrameWidth);
    }
}

// A column whose values are all equal lies along the middle of the frame
// for either axis, instead of dividing by a range of zero.
TEST_F(TablePlotCoreTest, ConstantColumnsDrawAlongTheMiddle)
{
    Pstate* p = state(ascii_label(3), ascii_rows({{"2.0", 5, "7"}, {"2.0", 6, "7"}, {"2.0", 9, "7"}}), "X", "C", 1, 3);
    ASSERT_EQ(plot(p), 0);
    const auto points = plot_points(p, 0, 0);
    ASSERT_EQ(points.size(), 3u);
    for (const plot_point& pt : points) {
        EXPECT_EQ(pt.h, kPlotFrameLeft + kPlotFrameWidth / 2);
        EXPECT_EQ(pt.v, kPlotFrameTop + kPlotFrameHeight / 2);
    }
    // Only Y constant: X spreads from edge to edge.
    plot_state_free(p_);
    p = state(ascii_label(3), ascii_rows({{"2.0", 5, "7"}, {"2.0", 6, "7"}, {"2.0", 9, "7"}}), "N", "C", 1, 3);
    ASSERT_EQ(plot(p), 0);
    const auto spread = plot_points(p, 0, 0);
    EXPECT_EQ(spread.front().h, kPlotFrameLeft);
    EXPECT_EQ(spread.back().h, kPlotFrameLeft + kPlotFrameWidth);
    EXPECT_EQ(spread.back().v, kPlotFrameTop + kPlotFrameHeight / 2);
}

// A binary table read after another view left the profile converting to
// binary still reaches the plot as text numbers, and the plot leaves the
// profile as it found it: the next opener's read is not turned to text.
TEST_F(TablePlotCoreTest, EveryReadSetsTheProfileToText)
{
    const std::string label =
        "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 4\nFILE_RECORDS = 3\n^TABLE = \"T.TAB\"\n"
        "OBJECT = TABLE\nINTERCHANGE_FORMAT = BINARY\nROWS = 3\nCOLUMNS = 2\nROW_BYTES = 4\n"
        "OBJECT = COLUMN\nNAME = A\nDATA_TYPE = MSB_INTEGER\nSTART_BYTE = 1\nBYTES = 2\nEND_OBJECT = COLUMN\n"
        "OBJECT = COLUMN\nNAME = B\nDATA_TYPE = MSB_UNSIGNED_INTEGER\nSTART_BYTE = 3\nBYTES = 2\nEND_OBJECT = COLUMN\n"
        "END_OBJECT = TABLE\nEND\n";
    const std::string data("\xFF\xFE\x00\x05" "\x00\x03\x01\x00" "\x00\x07\x00\x00", 12);
    Ky_profile.dst_format_for_ASCII_src = 2;
    Ky_profile.dst_format_for_binary_src = 2;
    Pstate* p = state(label, data, "A", "B", 1, 3);
    ASSERT_EQ(plot(p), 0) << (g_messages.empty() ? "" : g_messages[0]);
    EXPECT_STREQ(p->x_data_type, "ASCII_INTEGER");
    EXPECT_STREQ(p->x_min, "-2.000000");
    EXPECT_STREQ(p->x_max, "7.000000");
    EXPECT_STREQ(p->y_max, "256.000000");
    EXPECT_EQ(Ky_profile.dst_format_for_ASCII_src, 2);
    EXPECT_EQ(Ky_profile.dst_format_for_binary_src, 2);
}

// A bit column inside a bit column goes once, with its outer one, before
// the two columns are read.
TEST_F(TablePlotCoreTest, NestedBitColumnsAreRemovedOnce)
{
    const std::string label =
        "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 8\nFILE_RECORDS = 1\n^TABLE = \"T.TAB\"\n"
        "OBJECT = TABLE\nINTERCHANGE_FORMAT = BINARY\nROWS = 1\nROW_BYTES = 8\nCOLUMNS = 2\n"
        "OBJECT = COLUMN\nNAME = C\nDATA_TYPE = MSB_UNSIGNED_INTEGER\nSTART_BYTE = 1\nBYTES = 4\n"
        "OBJECT = BIT_COLUMN\nNAME = B1\nBIT_DATA_TYPE = MSB_UNSIGNED_INTEGER\nSTART_BIT = 1\nBITS = 4\n"
        "OBJECT = BIT_COLUMN\nNAME = B2\nBIT_DATA_TYPE = MSB_UNSIGNED_INTEGER\nSTART_BIT = 1\nBITS = 2\n"
        "END_OBJECT = BIT_COLUMN\nEND_OBJECT = BIT_COLUMN\nEND_OBJECT = COLUMN\n"
        "OBJECT = COLUMN\nNAME = C2\nDATA_TYPE = MSB_UNSIGNED_INTEGER\nSTART_BYTE = 5\nBYTES = 4\nEND_OBJECT = COLUMN\n"
        "END_OBJECT = TABLE\nEND\n";
    Pstate* p = state(label, std::string("\x12\x34\x56\x78\x00\x00\x00\x05", 8), "C", "C2", 1, 1);
    ASSERT_EQ(plot(p), 0) << (g_messages.empty() ? "" : g_messages[0]);
    EXPECT_STREQ(p->x_min, "305419896.000000");
    EXPECT_STREQ(p->y_min, "5.000000");
    EXPECT_EQ(OdlFindObjDesc(p->lp, "*BIT_COLUMN", nullptr, nullptr, 0, ODL_SCOPE_SUBTREE), nullptr);
}

// Values equal to a column's MISSING_CONSTANT or INVALID_CONSTANT are no
// data: they stay out of the axis's range and its line, which breaks there,
// and the plot says how many it left out.  A housekeeping table's shape:
// TEMPERATURE = 1.E32 in some rows.
TEST_F(TablePlotCoreTest, NoDataConstantsAreLeftOutOfRangesAndLines)
{
    const auto label = [](const std::string& constants) {
        return "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 17\nFILE_RECORDS = 10\n"
               "^TABLE = \"T.TAB\"\nOBJECT = TABLE\nINTERCHANGE_FORMAT = ASCII\nROWS = 10\nCOLUMNS = 2\nROW_BYTES = 17\n"
               "OBJECT = COLUMN\nNAME = STEP\nDATA_TYPE = ASCII_INTEGER\nSTART_BYTE = 1\nBYTES = 4\nEND_OBJECT = COLUMN\n"
               "OBJECT = COLUMN\nNAME = TEMPERATURE\nDATA_TYPE = ASCII_REAL\nSTART_BYTE = 6\nBYTES = 10\n" +
               constants + "END_OBJECT = COLUMN\nEND_OBJECT = TABLE\nEND\n";
    };
    std::string data;
    for (int r = 1; r <= 10; ++r)
        data += cv_printf("%4d %10s\r\n", r,
                          r == 3 || r == 4 ? "1.E32" : r == 8 ? "-1.0" : cv_printf("%.3f", 5.2 + r / 100.0).c_str());
    Pstate* p = state(label("MISSING_CONSTANT = 1.E32\nINVALID_CONSTANT = -1.0\n"), data, "STEP", "TEMPERATURE", 1, 10);
    ASSERT_EQ(plot(p), 0) << (g_messages.empty() ? "" : g_messages[0]);
    EXPECT_STREQ(p->y_min, "5.210000");
    EXPECT_STREQ(p->y_max, "5.300000");
    EXPECT_EQ(plot_left_out_text(p, false),
              "Y: 3 of 10 values left out (2 equal to MISSING_CONSTANT (1.E32), 1 equal to INVALID_CONSTANT (-1.0))");
    EXPECT_EQ(plot_left_out_text(p, true), "");
    // Rows 1-2, 5-7 and 9-10: three pieces of line.
    const auto points = plot_points(p, 0, 0);
    ASSERT_EQ(points.size(), 7u);
    std::vector<int> starts;
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_GE(points[i].v, kPlotFrameTop);
        EXPECT_LE(points[i].v, kPlotFrameTop + kPlotFrameHeight);
        if (points[i].starts_line)
            starts.push_back(int(i));
    }
    EXPECT_EQ(starts, (std::vector<int>{0, 2, 5}));
    EXPECT_EQ(points.front().v, kPlotFrameTop + kPlotFrameHeight);  // 5.21, the least value
    EXPECT_EQ(points.back().v, kPlotFrameTop);                      // 5.30

    // Every value a constant: no axis to draw, and the note says why.
    plot_state_free(p_);
    g_messages.clear();
    p = state(label("MISSING_CONSTANT = 1.E32\n"), data, "TEMPERATURE", "STEP", 3, 4);
    EXPECT_NE(plot(p), 0);
    EXPECT_EQ(g_messages, (std::vector<std::string>{"The X axis has no value to plot: each of its 2 values is a "
                                                    "no-data constant (2 equal to MISSING_CONSTANT (1.E32))."}));

    // A binary column read as text: its based constant is its bit pattern.
    plot_state_free(p_);
    const std::string binary =
        "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 4\nFILE_RECORDS = 3\n^TABLE = \"T.TAB\"\n"
        "OBJECT = TABLE\nINTERCHANGE_FORMAT = BINARY\nROWS = 3\nCOLUMNS = 2\nROW_BYTES = 4\n"
        "OBJECT = COLUMN\nNAME = A\nDATA_TYPE = MSB_INTEGER\nSTART_BYTE = 1\nBYTES = 2\nMISSING_CONSTANT = 16#8000#\n"
        "END_OBJECT = COLUMN\n"
        "OBJECT = COLUMN\nNAME = B\nDATA_TYPE = MSB_UNSIGNED_INTEGER\nSTART_BYTE = 3\nBYTES = 2\nEND_OBJECT = COLUMN\n"
        "END_OBJECT = TABLE\nEND\n";
    p = state(binary, std::string("\xFF\xFE\x00\x05" "\x80\x00\x01\x00" "\x00\x07\x00\x00", 12), "A", "B", 1, 3);
    ASSERT_EQ(plot(p), 0) << (g_messages.empty() ? "" : g_messages[0]);
    EXPECT_STREQ(p->x_min, "-2.000000");
    EXPECT_STREQ(p->x_max, "7.000000");
    EXPECT_EQ(plot_left_out_text(p, true), "X: 1 of 3 values left out (1 equal to MISSING_CONSTANT (16#8000#))");
}

TEST_F(TablePlotCoreTest, UnreadableColumnsAndRowsAreReported)
{
    const std::string rows = ascii_rows({{"1", 1, "a"}, {"2", 2, "b"}});
    const struct {
        std::string label;
        const char *x, *y;
        long first, last;
        std::vector<std::string> messages;  // in order, library reports left out
        int rc;
    } cases[] = {
        {ascii_label(2, "TIME"), "X", "N", 1, 2,
         {"Plot conversion code for TIME is incomplete", "X axis data format not valid for plotting"}, 1},
        // Bit strings read as ASCII_BIT_STRING.
        {ascii_label(2, "ASCII_REAL", "MSB_BIT_STRING"), "X", "N", 1, 2,
         {"Plot conversion code for this format is incomplete", "Y axis data format not valid for plotting"}, 1},
        {ascii_label(2), "X", "C", 1, 2, {"Y axis data format not valid for plotting"}, 1},  // "a": no number
        {ascii_label(2), "X", "", 1, 2, {"Couldn't find y_axis column !\n"}, -1},
        {ascii_label(2), "Q", "N", 1, 2, {"Couldn't find x_axis column, Q!\n"}, -1},
        {ascii_label(2), "X", "N", 1, 3, {"KyGetSubTable failed for X axis!\n"}, -1},
        {ascii_label(2), "X", "N", 1, LONG_MAX, {"KyGetSubTable failed for X axis!\n"}, -1},
        {ascii_label(2, "ASCII_REAL", "UNSIGNED_ASCII_INTEGER"), "X", "N", 1, 2,
         {"Data Warning\n\nThis table contains data of UNSIGNED_ASCII_INTEGER type.  They will be treated as "
          "ASCII_INTEGER data."},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.messages.empty() ? std::string() : c.messages.back());
        plot_state_free(p_);
        g_messages.clear();
        Pstate* p = state(c.label, rows, c.x, c.y, c.first, c.last);
        EXPECT_EQ(plot(p), c.rc);
        std::vector<std::string> own;
        for (const std::string& m : g_messages)
            if (m.rfind("Ky", 0) != 0 || m.find("failed for") != std::string::npos)
                own.push_back(m);
        EXPECT_EQ(own, c.messages) << p->x_data_type << " " << p->y_data_type;
    }
}

// ---------------------------------------------------------------------------
// The dialog and the window, reached from the hierarchy window

class TablePlotWindowTest : public LabelWindowsTest {
protected:
    void TearDown() override
    {
        cmdline_fname.clear();
        LabelWindowsTest::TearDown();
    }

    // The set-up dialog of the table of the product `label` + T.TAB, opened
    // with the plot answer of the hierarchy window's question.
    WINDOW set_up(const std::string& label, const std::string& data)
    {
        write("T.TAB", data);
        product_ = product_window(bundle(write("P.LBL", label)));
        send_command(product_, 1047);
        const WINDOW h = xvtq::find_window(QL_WIN_HIERARCHY);
        EXPECT_NE(h, NULL_WIN);
        xvtq::on_modal_dialog(QL_DLG_PLOT_OR_TABLE, [](WINDOW d) { xvtq::press(d, 1); });
        EXPECT_TRUE(xvtq::list_click(h, 1, 1, true));
        xvtq::pump();
        return xvtq::find_window(QL_DLG_PLOT_SET_UP);
    }

    // Chooses X and Y by list line and types the rows, then presses Plot.
    static void choose(WINDOW d, int x, int y, const std::string& first, const std::string& last)
    {
        xvtq::list_click(d, 1, x);
        xvtq::list_click(d, 1, y);
        xvtq::edit(d, 6, first);
        xvtq::edit(d, 7, last);
        xvtq::press(d, 3);
        xvtq::pump();
        ql_show_library_reports();
    }

    static std::vector<std::string> lines_of(const std::vector<std::string>& log)
    {
        std::vector<std::string> out;
        for (const std::string& s : log)
            if (s.rfind("line ", 0) == 0)
                out.push_back(s);
        return out;
    }

    static bool has(const std::vector<std::string>& log, const std::string& entry)
    {
        return std::find(log.begin(), log.end(), entry) != log.end();
    }

    WINDOW product_ = NULL_WIN;
};

// The set-up dialog names the chosen axis whole: a name past 30 characters
// (where it was cut) reaches the toolkit, which shows what the dialog has
// room for.
TEST_F(TablePlotWindowTest, AxisNamesReachTheDialogWhole)
{
    const std::string name = "SPACECRAFT_CLOCK_START_COUNT_OF_THE_FIRST_LINE";
    const WINDOW d = set_up(ascii_label(3, "ASCII_REAL", "ASCII_INTEGER", "\"" + name + "\""),
                            ascii_rows({{"1.5", 10, "a"}, {"2.5", 30, "b"}, {"4.5", 20, "c"}}));
    ASSERT_NE(d, NULL_WIN);
    xvtq::list_click(d, 1, 0);
    EXPECT_EQ(xvtq::text(d, 4), "X-Axis is: " + name);
}

TEST_F(TablePlotWindowTest, TwoColumnsPlotAsAPolylineWithRangesAndNames)
{
    const WINDOW d = set_up(ascii_label(3), ascii_rows({{"1.5", 10, "a"}, {"2.5", 30, "b"}, {"4.5", 20, "c"}}));
    ASSERT_NE(d, NULL_WIN);
    // The names without the label's quotes.
    EXPECT_EQ(xvtq::list_items(d, 1), (std::vector<std::string>{"X", "N", "C"}));
    EXPECT_EQ(xvtq::text(d, 6), "1");
    EXPECT_EQ(xvtq::text(d, 7), "3");
    {
        xvtq::WinInfo info;
        ASSERT_TRUE(xvtq::info(d, &info));
        EXPECT_EQ(info.title, "Quorvel - Plot Set Up - P.LBL");
    }
    // Clicks alternate between the axes.
    xvtq::list_click(d, 1, 2);
    EXPECT_EQ(xvtq::text(d, 4), "X-Axis is: C");
    xvtq::list_click(d, 1, 1);
    EXPECT_EQ(xvtq::text(d, 5), "Y-Axis is: N");
    choose(d, 0, 1, "1", "3");  // X again, then Y

    const WINDOW w = xvtq::find_window(QL_WIN_PLOT);
    ASSERT_NE(w, NULL_WIN);
    EXPECT_EQ(xvtq::find_window(QL_DLG_PLOT_SET_UP), NULL_WIN);
    EXPECT_TRUE(xvtq::log().empty()) << xvtq::log()[0].text;
    const auto log = xvtq::draw_log(w);
    EXPECT_TRUE(has(log, "rect 100 50 501 251"));
    for (const char* text : {"text 100 265 1.500000", "text 400 265 4.500000", "text 100 280 X",
                             "text 0 250 10.000000", "text 0 60 30.000000", "text 0 35 N"})
        EXPECT_TRUE(has(log, text)) << text;
    // X 0, 1, 3 of 3 and Y 0, 20, 10 of 20.
    EXPECT_EQ(lines_of(log), (std::vector<std::string>{"line 100 250 233 50", "line 233 50 500 150"}));

    xvtq::WinInfo info;
    ASSERT_TRUE(xvtq::info(w, &info));
    EXPECT_EQ(info.title, "Quorvel - Plot - P.LBL");
    ASSERT_TRUE(xvtq::press(w, 1));
    xvtq::pump();
    EXPECT_EQ(xvtq::find_window(QL_WIN_PLOT), NULL_WIN);
}

// Every row of a long table is drawn: the counts and sums do not wrap at
// 32767.
TEST_F(TablePlotWindowTest, FortyThousandRowsDrawEveryPoint)
{
    constexpr long kRows = 40000;
    std::vector<Row> rows;
    std::vector<std::string> texts(kRows);
    for (long i = 0; i < kRows; ++i) {
        texts[size_t(i)] = std::to_string(i % 100);
        rows.push_back({texts[size_t(i)].c_str(), i + 1, "0"});
    }
    const WINDOW d = set_up(ascii_label(kRows), ascii_rows(rows));
    ASSERT_NE(d, NULL_WIN);
    choose(d, 1, 0, "1", std::to_string(kRows));  // X = N (1..40000), Y = X (0..99)
    const WINDOW w = xvtq::find_window(QL_WIN_PLOT);
    ASSERT_NE(w, NULL_WIN);
    const auto lines = lines_of(xvtq::draw_log(w));
    ASSERT_EQ(lines.size(), size_t(kRows - 1));
    EXPECT_EQ(lines.front(), "line 100 250 100 248");  // rows 1 and 2: Y 0 then 1 of 99
    EXPECT_EQ(lines.back(), "line 499 53 500 50");     // rows 39999 and 40000: Y 98, then 99 at the top right
}

// A field of blanks is no point: the line breaks there, the axis keeps the
// range of the values it has, and a point left alone between the rows left
// out is drawn as a small cross rather than not at all.
TEST_F(TablePlotWindowTest, ABlankFieldBreaksTheLineAndALonePointStillShows)
{
    const WINDOW d = set_up(ascii_label(4), ascii_rows({{"1.5", 10, "a"}, {"2.5", 30, "b"}, {"", 20, "c"}, {"4.5", 40, "d"}}));
    ASSERT_NE(d, NULL_WIN);
    choose(d, 0, 1, "1", "4");  // X = X (a blank in row 3), Y = N
    const WINDOW w = xvtq::find_window(QL_WIN_PLOT);
    ASSERT_NE(w, NULL_WIN);
    const auto log = xvtq::draw_log(w);
    EXPECT_TRUE(has(log, "text 100 265 1.500000"));
    EXPECT_EQ(lines_of(log), (std::vector<std::string>{"line 100 250 233 117", "line 498 50 502 50", "line 500 48 500 52"}));
}

// Rows two bytes longer than the label's ROW_BYTES (more than a line end
// can account for) are plotted as the label places them, after the warning
// the table display gives; the keywords mean the same quoted or bare.
TEST_F(TablePlotWindowTest, ShiftedRowsAreWarnedBeforeTheyArePlotted)
{
    for (const bool quoted : {false, true}) {
        SCOPED_TRACE(quoted ? "quoted" : "bare");
        std::string label = ascii_label(3);
        for (const char* from : {"RECORD_BYTES = 20", "ROW_BYTES = 20"})
            label.replace(label.find(from), std::strlen(from), std::string(from).replace(std::strlen(from) - 2, 2, "18"));
        if (quoted) {
            label.replace(label.find("= FIXED_LENGTH"), 14, "= \"FIXED_LENGTH\"");
            label.replace(label.find("= ASCII"), 7, "= \"ASCII\"");
        }
        const WINDOW d = set_up(label, ascii_rows({{"1.5", 10, "a"}, {"2.5", 30, "b"}, {"4.5", 20, "c"}}));
        ASSERT_NE(d, NULL_WIN);
        xvtq::auto_dismiss_messages(true);
        xvtq::clear_log();
        choose(d, 0, 1, "1", "3");
        const auto w = warnings();
        ASSERT_EQ(w.size(), 1u);
        EXPECT_NE(w[0].find("ends after 20 bytes"), std::string::npos) << w[0];
        EXPECT_NE(w[0].find("ROW_BYTES 18"), std::string::npos) << w[0];
        EXPECT_NE(w[0].find("they may be shifted"), std::string::npos) << w[0];
        const WINDOW plot = xvtq::find_window(QL_WIN_PLOT);
        ASSERT_NE(plot, NULL_WIN);
        xvt_vobj_destroy(plot);
        xvt_vobj_destroy(product_);
        xvt_vobj_destroy(xvtq::find_window(QL_WIN_HIERARCHY));
        xvtq::pump();
    }
}

TEST_F(TablePlotWindowTest, RefusedChoicesKeepTheDialogOpen)
{
    xvtq::auto_dismiss_messages(true);
    const WINDOW d = set_up(ascii_label(2), ascii_rows({{"1", 1, "a"}, {"2", 2, "b"}}));
    ASSERT_NE(d, NULL_WIN);
    xvtq::press(d, 3);  // nothing chosen
    xvtq::list_click(d, 1, 0);
    xvtq::list_click(d, 1, 1);
    xvtq::edit(d, 6, "0");
    xvtq::press(d, 3);
    xvtq::edit(d, 6, "5");
    xvtq::edit(d, 7, "3");
    xvtq::press(d, 3);
    xvtq::edit(d, 6, std::string(5000, '7'));  // far longer than the field is read
    xvtq::press(d, 3);
    xvtq::pump();
    EXPECT_EQ(notes(), (std::vector<std::string>{
                           "The column selected for the X Axis must not be the same one selected for the Y Axis",
                           "The beginning row must be at least one",
                           "The beginning row number may not be less than the starting row number",
                           "The beginning row number may not be less than the starting row number"}));
    EXPECT_EQ(xvtq::find_window(QL_DLG_PLOT_SET_UP), d);
    EXPECT_EQ(xvtq::find_window(QL_WIN_PLOT), NULL_WIN);

    // A last row past the table passes the dialog and is refused by the read.
    xvtq::clear_log();
    choose(d, 0, 1, "1", "999999999999");
    EXPECT_EQ(xvtq::find_window(QL_DLG_PLOT_SET_UP), NULL_WIN);
    EXPECT_EQ(xvtq::find_window(QL_WIN_PLOT), NULL_WIN);
    bool reported = false;
    for (const auto& m : xvtq::log())
        reported = reported || m.text.find("KyGetSubTable failed for X axis!") != std::string::npos;
    EXPECT_TRUE(reported);
}

// Where the column reader cannot reach the data file (no label path here),
// the plot reads the library's text of each numeric field, and reads it
// whole as the summary does: a unit, a comma or a word leaves the field
// without a value instead of giving its leading number.
TEST_F(TablePlotCoreTest, LibraryTextsOfNumbersAreReadWholeAsTheSummaryReadsThem)
{
    const char* fields[] = {"1.5", "2.5 km", "NaN", "4.0,", "-0.5", "0x1A"};
    std::vector<Row> rows;
    for (long r = 0; r < 6; ++r)
        rows.push_back({fields[r], r + 1, "a"});
    Pstate* p = state(ascii_label(6), ascii_rows(rows), "N", "X", 1, 6);
    ASSERT_EQ(plot(p), 0) << (g_messages.empty() ? "" : g_messages[0]);
    EXPECT_EQ(p->real_y_min, -0.5);
    EXPECT_EQ(p->real_y_max, 1.5);
    for (size_t r = 0; r < 6; ++r) {
        SCOPED_TRACE(fields[r]);
        bool suspicious = false;
        const cv_value v =
            cv_detail::value_of_text(cv_detail::NoDataMarks::REAL, cv_detail::NoDataMarks{}, fields[r], &suspicious);
        if (v.what == cv_value::NUMBER) {
            EXPECT_EQ(p->y_data[r] + p->real_y_min, v.number);
        } else {
            EXPECT_TRUE(std::isnan(p->y_data[r]));
        }
    }
}

// The range texts are read whole whatever their length: a 29-character
// minimum of the Y axis stays left of the frame (it ran into the plot) and
// one of the X axis stays inside the window (it ran past its right edge),
// each clear of the other texts, the plot and the Close button.
TEST_F(TablePlotWindowTest, LongRangeTextsAreDrawnWholeAndClear)
{
    const std::string rows = ascii_rows({{"-9e20", 10, "a"}, {"9e20", 30, "b"}, {"1", 20, "c"}});
    const struct {
        const char* name;
        int x, y;  // list positions: X 0, N 1
    } cases[] = {{"long Y", 1, 0}, {"long X", 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WINDOW d = set_up(ascii_label(3), rows);
        ASSERT_NE(d, NULL_WIN);
        choose(d, c.x, c.y, "1", "3");
        const WINDOW w = xvtq::find_window(QL_WIN_PLOT);
        ASSERT_NE(w, NULL_WIN);
        for (const char* text : {"-900000000000000000000.000000", "900000000000000000000.000000"})
            EXPECT_TRUE(drawn::shows(w, text)) << text;
        EXPECT_EQ(drawn::faults(w), std::vector<std::string>{});
        xvt_vobj_destroy(w);
        xvtq::pump();
    }
}

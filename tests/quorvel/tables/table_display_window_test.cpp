// The table display window 146 opened from the shell over real archive
// tables and generated ones, driven headlessly through its buttons.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "label_windows.h"
#include "shell_fixture.h"
#include "table_fixture.h"
#include "tables.h"

namespace {

std::string corpus(const std::string& rel) { return std::string(QUORVEL_CORPUS_DIR) + "/" + rel; }

class TableDisplayTest : public TableShellTest {
protected:
    WINDOW open(const std::string& path) { return TableShellTest::open(path, QL_WIN_TABLE_DISPLAY); }
    static std::vector<std::string> text(WINDOW w) { return xvtq::tx_pars(xvt_win_get_tx(w, 5)); }
};

TEST_F(TableDisplayTest, CorpusIndexTableShowsItsRowsAndTheRowSizeDisagreement)
{
    // The same table described as a plain TABLE (index tables open the
    // table window 106).
    const std::string src = corpus("isis3/isis/tests/data/isisminer/pdstablereader/");
    const std::string dir = test_dir("plain_index");
    std::filesystem::create_directories(dir);
    std::string label;
    {
        std::ifstream in(src + "index.lbl", std::ios::binary);
        label.assign(std::istreambuf_iterator<char>(in), {});
    }
    for (size_t at; (at = label.find("INDEX_TABLE")) != std::string::npos;)
        label.replace(at, 11, "TABLE");
    TableProduct::write(dir + "/index.lbl", label);
    std::filesystem::copy_file(src + "index.tab", dir + "/index.tab", std::filesystem::copy_options::overwrite_existing);
    WINDOW w = open(dir + "/index.lbl");
    ASSERT_NE(w, NULL_WIN);
    const auto lines = text(w);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "    1)\tv1787814151_1.qub");
    EXPECT_NE(xvtq::text(w, 13).find("TABLE"), std::string::npos);
    std::string warning = xvtq::text(w, QL_TD_SIZE_WARNING);
    for (char& c : warning)
        c = c == '\n' ? ' ' : c;  // wrapped into lines
    EXPECT_NE(warning.find("lines of 1088 bytes ended by a CR LF"), std::string::npos) << warning;
    EXPECT_NE(warning.find("1087-byte row"), std::string::npos) << warning;
    // Row 10 is the file's tenth line, not nine bytes into it.
    xvtq::edit(w, 34, "file_name");
    xvtq::press(w, 33);
    ASSERT_GE(text(w).size(), 10u);
    EXPECT_EQ(text(w)[9], "   10)\tv1787930952_1.qub");
    // Find the START_TIME column by name, lower case typed.
    xvtq::edit(w, 34, "start_t");
    xvtq::press(w, 33);
    EXPECT_NE(xvtq::text(w, 22).find("START_TIME"), std::string::npos);
    EXPECT_EQ(text(w)[0], "    1)\t2014-08-27T06:03:02.045");
    char title[256];
    xvt_vobj_get_title(w, title, sizeof title);
    EXPECT_EQ(std::string(title).rfind("Quorvel - Table Display - ", 0), 0u);
    std::filesystem::remove_all(dir);
}

TEST_F(TableDisplayTest, HiriseAndTimingTablesOpen)
{
    const char* products[] = {"isis3/isis/tests/data/hi2isis/PSP_001446_1790_BG12_0.IMG",
                              "isis3/isis/tests/data/chan1m32isis/forwardDescending/"
                              "M3G20081129T171431_V03_L1B_cropped.LBL"};
    for (const char* rel : products) {
        SCOPED_TRACE(rel);
        ASSERT_TRUE(std::filesystem::exists(corpus(rel)));
        task_ = NULL_WIN;
        // Shown through the table display window itself: the shell sends
        // image products to the image window first.
        Genstate* g = ql_bundle_create("test");
        ASSERT_NE(g, nullptr);
        g->lstate->lp = OdlParseLabelFile(corpus(rel).c_str(), nullptr, 0, 1);
        ASSERT_NE(g->lstate->lp, nullptr);
        std::snprintf(g->lstate->file_id, QL_PATH_MAX, "%s", corpus(rel).c_str());
        g->tstate = static_cast<Tstate*>(xvt_mem_zalloc(sizeof(Tstate)));
        if (!xvtq::app_running())
            start();
        xvtq::auto_dismiss_messages(true);
        WINDOW w = open_table_for_display(g);
        ASSERT_NE(w, NULL_WIN);
        bool shown = !text(w).empty();
        // Every table of the label pages without a crash, bit columns too.
        for (int i = 0; i < 12; ++i) {
            xvtq::press(w, 35);
            xvtq::press(w, 1);
            xvtq::press(w, 35);
            xvtq::press(w, 3);
            shown = shown || !text(w).empty();
        }
        EXPECT_TRUE(shown);
        xvtq::close(w);
        xvtq::pump();
    }
}

TEST_F(TableDisplayTest, NavigationThroughRowsColumnsAndTables)
{
    std::string rows;
    for (int r = 1; r <= 40; ++r) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%4d%4d%4d\r\n", r, r * 2, r * 3);
        rows += buf;
    }
    const std::string dir = scratch_dir();
    TableProduct::write(dir + "/T.TAB", rows);
    TableProduct::write(dir + "/S.TAB", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n0\r\n");
    TableProduct::write(dir + "/T.LBL",
                        "PDS_VERSION_ID = PDS3\nRECORD_TYPE = STREAM\n^TABLE = \"T.TAB\"\n^SERIES = \"S.TAB\"\n"
                        "OBJECT = TABLE\n INTERCHANGE_FORMAT = ASCII\n ROWS = 40\n ROW_BYTES = 14\n"
                        " OBJECT = COLUMN\n NAME = A\n DATA_TYPE = ASCII_INTEGER\n START_BYTE = 1\n BYTES = 4\n"
                        " END_OBJECT = COLUMN\n"
                        " OBJECT = COLUMN\n NAME = B\n DATA_TYPE = ASCII_INTEGER\n START_BYTE = 5\n BYTES = 4\n"
                        " ITEMS = 2\n END_OBJECT = COLUMN\nEND_OBJECT = TABLE\n"
                        "OBJECT = SERIES\n INTERCHANGE_FORMAT = ASCII\n ROWS = 10\n ROW_BYTES = 3\n"
                        " OBJECT = COLUMN\n NAME = S\n DATA_TYPE = ASCII_INTEGER\n START_BYTE = 1\n BYTES = 1\n"
                        " END_OBJECT = COLUMN\nEND_OBJECT = SERIES\nEND\n");
    WINDOW w = open(dir + "/T.LBL");
    ASSERT_NE(w, NULL_WIN);
    auto first = [&] { return text(w).front(); };
    auto count = [&] { return text(w).size(); };
    EXPECT_EQ(count(), 15u);
    xvtq::press(w, 9);
    EXPECT_EQ(first(), "   16)\t16");
    xvtq::press(w, 9);
    EXPECT_EQ(first(), "   26)\t26");
    xvtq::press(w, 10);
    EXPECT_EQ(first(), "   11)\t11");
    xvtq::edit(w, 32, "-5");
    xvtq::press(w, 11);
    EXPECT_EQ(first(), "    1)\t1");
    xvtq::edit(w, 32, "39");
    xvtq::press(w, 11);
    EXPECT_EQ(first(), "   26)\t26");
    // Items: column B's two items, then nothing further.
    xvtq::press(w, 38);
    xvtq::press(w, 1);
    EXPECT_EQ(first(), "   26)\t52");
    xvtq::press(w, 1);
    EXPECT_EQ(first(), "   26)\t78");
    EXPECT_EQ(xvtq::text(w, 8), "Item Number : 2 of 2");
    xvtq::press(w, 2);
    xvtq::press(w, 2);
    EXPECT_EQ(xvtq::text(w, 6), "Column Number : 1 of 2");
    xvtq::press(w, 2);
    EXPECT_EQ(xvtq::text(w, 6), "Column Number : 1 of 2");
    // The next table: 10 rows a page, from row 1; back again: 15.
    xvtq::press(w, 3);
    EXPECT_EQ(count(), 10u);
    EXPECT_EQ(first(), "    1)\t1");
    xvtq::press(w, 3);
    EXPECT_EQ(count(), 10u);
    xvtq::press(w, 4);
    EXPECT_EQ(count(), 15u);
    xvtq::edit(w, 34, "nothing");
    xvtq::press(w, 33);
    EXPECT_FALSE(xvtq::texts(xvtq::Modal::Error).empty());
    xvtq::close(w);
    xvtq::pump();
    EXPECT_EQ(xvtq::find_window(QL_WIN_TABLE_DISPLAY), NULL_WIN);
}

TEST_F(TableDisplayTest, LabelWithoutReadableTableGivesAnEmptyView)
{
    const std::string dir = scratch_dir();
    TableProduct::write(dir + "/E.LBL", "PDS_VERSION_ID = PDS3\nRECORD_TYPE = STREAM\nOBJECT = INDEX\nEND_OBJECT = INDEX\nOBJECT = TABLE\nEND_OBJECT = TABLE\nEND\n");
    WINDOW w = open(dir + "/E.LBL");
    ASSERT_NE(w, NULL_WIN);
    EXPECT_TRUE(text(w).empty());
    xvtq::press(w, 1);
    xvtq::press(w, 9);
    xvtq::press(w, 30);
    xvtq::press(w, 3);
    EXPECT_FALSE(xvtq::texts(xvtq::Modal::Note).empty());
}

TEST_F(TableDisplayTest, DataFileLineShowsTheFileNameTheLabelGives)
{
    // Stored in lower case, named in upper case by the label; the second
    // table's name is longer than the line's 25 characters.
    const std::string dir = scratch_dir();
    const std::string long_name = "MRO_HIRISE_LINE_PREFIX_TABLE_0001.DAT";
    TableProduct::write(dir + "/t.tab", "1\r\n2\r\n");
    TableProduct::write(dir + "/" + long_name, "3\r\n4\r\n");
    TableProduct::write(dir + "/T.LBL",
                        "PDS_VERSION_ID = PDS3\nRECORD_TYPE = STREAM\n^TABLE = \"T.TAB\"\n"
                        "^SERIES = (\"../" + dir.substr(dir.rfind('/') + 1) + "/" + long_name + "\", 1 <BYTES>)\n"
                        "OBJECT = TABLE\n INTERCHANGE_FORMAT = ASCII\n ROWS = 2\n ROW_BYTES = 3\n"
                        " OBJECT = COLUMN\n NAME = A\n DATA_TYPE = ASCII_INTEGER\n START_BYTE = 1\n BYTES = 1\n"
                        " END_OBJECT = COLUMN\nEND_OBJECT = TABLE\n"
                        "OBJECT = SERIES\n INTERCHANGE_FORMAT = ASCII\n ROWS = 2\n ROW_BYTES = 3\n"
                        " OBJECT = COLUMN\n NAME = S\n DATA_TYPE = ASCII_INTEGER\n START_BYTE = 1\n BYTES = 1\n"
                        " END_OBJECT = COLUMN\nEND_OBJECT = SERIES\nEND\n");
    WINDOW w = open(dir + "/T.LBL");
    ASSERT_NE(w, NULL_WIN);
    EXPECT_EQ(text(w).front(), "    1)\t1");
    EXPECT_EQ(xvtq::text(w, 20), "8) Data File             :T.TAB");
    xvtq::press(w, 3);
    EXPECT_EQ(text(w).front(), "    1)\t3");
    // The whole name: the toolkit shortens it only where the window ends.
    const std::string data_line = xvtq::text(w, 20);
    EXPECT_EQ(data_line.rfind("8) Data File             :", 0), 0u) << data_line;
    EXPECT_EQ(data_line.substr(data_line.size() - long_name.size()), long_name) << data_line;
    EXPECT_EQ(data_line.find("..."), std::string::npos) << data_line;
}

// A byte pointer inside a VMS record names no place to start from: the
// panel shows no location (it showed byte -1) and the warning says why; the
// table whose pointer names a record's data shows where it starts.
TEST_F(TableDisplayTest, DataByteLocationOfAPointerInsideARecordIsNone)
{
    WINDOW w = open(std::string(QUORVEL_REPROS_DIR) + "/vms-bytes-pointer-inside-record/VL_MID.DAT");
    ASSERT_NE(w, NULL_WIN);
    EXPECT_EQ(xvtq::text(w, 21), "9) Data Byte Location    :none");
    EXPECT_NE(xvtq::text(w, QL_TD_SIZE_WARNING).find("inside variable-length record 56"), std::string::npos)
        << xvtq::text(w, QL_TD_SIZE_WARNING);
    xvtq::press(w, 3);
    EXPECT_EQ(xvtq::text(w, 21), "9) Data Byte Location    :3407");
}

// Names and panel lines reach the toolkit whole: table and column names
// past 34 characters (two columns alike in their first 34), the container
// line past 99 with its "Column N of M".  What is drawn never covers the
// next line; a line too long for the window is shortened in its middle, so
// its caption and the end that tells names apart stay in view, also after
// the user narrows the window, and the whole is the line's tooltip.
TEST_F(TableDisplayTest, PanelLinesKeepWholeNamesAndShowTheirEnds)
{
    const std::string repro = std::string(QUORVEL_REPROS_DIR) + "/panel-names-cut/";
    struct Case {
        const char* label;
        const char* container;
    } cases[] = {
        {"long_names/LN.LBL", "HOUSEKEEPING_TEMPERATURE_SENSOR_CALIBRATED_READINGS_CONTAINER"},
        {"long_names2/LN.LBL",
         "HOUSEKEEPING_TEMPERATURE_SENSOR_CALIBRATED_READINGS_CONTAINER_FOR_THE_SECOND_INSTRUMENT_HEAD_B"},
    };
    auto rect = [](WINDOW w, int id) {
        RCT r{};
        xvt_vobj_get_outer_rect(xvt_win_get_ctl(w, id), &r);
        return r;
    };
    auto ends_with = [](const std::string& s, const std::string& end) {
        return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WINDOW w = open(repro + c.label);
        ASSERT_NE(w, NULL_WIN);
        EXPECT_EQ(xvtq::text(w, 13), "1) Table Name            :INSTRUMENT_HOUSEKEEPING_ENGINEERING_SUMMARY_TABLE");
        const std::vector<std::string> names = {"STRAIGHT_BASE_CALIB_HIGH_STRAIGHT_OFFSET",
                                                "STRAIGHT_BASE_CALIB_HIGH_STRAIGHT_MEAN"};
        for (int width : {0, 640}) {
            SCOPED_TRACE(width ? "narrowed" : "as opened");
            if (width) {
                ASSERT_TRUE(xvtq::resize(w, width, 630));
            }
            for (size_t k = 0; k < names.size(); ++k) {
                if (k > 0)
                    xvtq::press(w, 1);  // Next Column
                // The window widens where a page's values need it.
                RCT client{};
                xvt_vobj_get_client_rect(w, &client);
                const std::string whole = "1) Column Name           :" + names[k];
                EXPECT_EQ(xvtq::text(w, 22), whole);
                const std::string shown = xvtq::shown(w, 22);
                EXPECT_EQ(shown.rfind("1) Column", 0), 0u) << shown;
                EXPECT_TRUE(ends_with(shown, names[k].substr(names[k].rfind('_')))) << shown;
                if (shown != whole) {
                    EXPECT_EQ(xvtq::tooltip(w, 22), whole);
                }
                // One line, over none of its neighbours, drawn within the
                // window's edge.
                const RCT line = rect(w, 22), next = rect(w, 23);
                EXPECT_LE(line.bottom, next.top);
                EXPECT_LE(line.left + xvt_dwin_get_text_width(xvt_win_get_ctl(w, 22), shown.c_str(), -1),
                          client.right);
            }
            xvtq::press(w, 1);  // the container's column
            const std::string whole = std::string(c.container) + " Column 1 of 1";
            EXPECT_EQ(xvtq::text(w, 7), whole);
            EXPECT_TRUE(ends_with(xvtq::shown(w, 7), " Column 1 of 1")) << xvtq::shown(w, 7);
            EXPECT_EQ(xvtq::text(w, 36), "Repetition Number 1 of 250");
            EXPECT_LE(rect(w, 7).bottom, rect(w, 36).top);
            xvtq::press(w, 2);  // back to the first column
            xvtq::press(w, 2);
        }
        xvt_vobj_destroy(w);
        xvtq::pump();
    }
}

// Binary tables whose data file holds less than the label claims (the
// shapes of the short-data reports: a cut file and no FILE_RECORDS; ROWS
// of 2^31-1 over 3 rows) and an empty one: the panel says what the file
// holds against the claim, bytes the file does not hold are no value, and
// a page past the end says so in words.
TEST_F(TableDisplayTest, ShortDataFilesSayWhatTheyHoldAndShowNoAbsentBytes)
{
    const std::string dir = scratch_dir();
    std::string rows;
    for (int r = 1; r <= 3; ++r) {
        rows += std::string(1, char(r)) + std::string(3, '\0');
        const double v = 1.5 * r;
        rows.append(reinterpret_cast<const char*>(&v), 8);  // PC_REAL: this host is little-endian
    }
    TableProduct::write(dir + "/T_full.DAT", rows);
    TableProduct::write(dir + "/T.DAT", rows.substr(0, 30));
    TableProduct::write(dir + "/E.DAT", "");
    auto label = [](const std::string& records, const std::string& file, const std::string& row_count) {
        return "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 12\n" + records + "^TABLE = \"" +
               file + "\"\nOBJECT = TABLE\n INTERCHANGE_FORMAT = BINARY\n ROWS = " + row_count +
               "\n COLUMNS = 2\n ROW_BYTES = 12\n"
               " OBJECT = COLUMN\n  NAME = COUNT\n  DATA_TYPE = LSB_INTEGER\n  START_BYTE = 1\n  BYTES = 4\n"
               " END_OBJECT = COLUMN\n"
               " OBJECT = COLUMN\n  NAME = VALUE\n  DATA_TYPE = PC_REAL\n  START_BYTE = 5\n  BYTES = 8\n"
               " END_OBJECT = COLUMN\nEND_OBJECT = TABLE\nEND\n";
    };
    TableProduct::write(dir + "/L_nofr.LBL", label("", "T.DAT", "3"));
    TableProduct::write(dir + "/L_rows.LBL", label("FILE_RECORDS = 3\n", "T_full.DAT", "2147483647"));
    TableProduct::write(dir + "/L_empty.LBL", label("", "E.DAT", "0"));
    auto panel = [](WINDOW w) {
        std::string warning = xvtq::text(w, QL_TD_SIZE_WARNING);
        std::replace(warning.begin(), warning.end(), '\n', ' ');  // wrapped into lines
        return warning;
    };
    auto boxes = [] { return xvtq::log().size(); };

    WINDOW w = open(dir + "/L_nofr.LBL");
    ASSERT_NE(w, NULL_WIN);
    EXPECT_EQ(boxes(), 0u);
    EXPECT_EQ(panel(w), "The data file holds 30 bytes, but the label's 3 rows of 12 bytes from byte 1 need 36: it "
                        "holds 2 of them whole.");
    EXPECT_EQ(text(w), (std::vector<std::string>{"    1)\t1", "    2)\t2", "    3)\t3"}));
    xvtq::press(w, 1);
    EXPECT_EQ(text(w),
              (std::vector<std::string>{"    1)\t1.5000000000", "    2)\t3.0000000000", "    3)\t(past end of file)"}));
    EXPECT_EQ(boxes(), 0u);
    xvtq::press(w, 30);
    ASSERT_FALSE(text(w).empty());
    EXPECT_EQ(text(w)[1], "     Maximum:             3.000000e+00");
    xvtq::close(w);
    xvtq::pump();

    w = open_next(dir + "/L_rows.LBL", QL_WIN_TABLE_DISPLAY);
    ASSERT_NE(w, NULL_WIN);
    EXPECT_EQ(boxes(), 0u);
    EXPECT_EQ(panel(w), "The data file holds 36 bytes, but the label's 2147483647 rows of 12 bytes from byte 1 need "
                        "25769803764: it holds 3 of them whole.");
    EXPECT_EQ(text(w).size(), 3u);
    xvtq::press(w, 9);
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty());
    EXPECT_EQ(xvtq::texts(xvtq::Modal::Note),
              std::vector<std::string>{"Row 16 lies past the end of the data file: the label places its value at "
                                       "byte 181, and the file holds 36 bytes."});
    EXPECT_TRUE(text(w).empty());
    xvtq::close(w);
    xvtq::pump();

    w = open_next(dir + "/L_empty.LBL", QL_WIN_TABLE_DISPLAY);
    ASSERT_NE(w, NULL_WIN);
    EXPECT_EQ(boxes(), 0u);
    EXPECT_EQ(panel(w), "");
    EXPECT_TRUE(text(w).empty());
}

TEST_F(TableDisplayTest, SummaryOfTheHiriseLineCounterBitColumn)
{
    const std::string product = corpus("isis3/isis/tests/data/hi2isis/PSP_001446_1790_BG12_0.IMG");
    // The 23-bit Line Counter of the LINE_PREFIX_TABLE.  The label puts it
    // at bits 25 to 47, one bit above where the data holds the lines 41 to
    // 5040, so read as the label says (as its page shows it) it runs from 20
    // to 2520.
    Genstate* g = ql_bundle_create("test");
    ASSERT_NE(g, nullptr);
    g->lstate->lp = OdlParseLabelFile(product.c_str(), nullptr, 0, 1);
    ASSERT_NE(g->lstate->lp, nullptr);
    ASSERT_TRUE(ql_set_bundle_file(g->lstate, product));
    g->tstate = static_cast<Tstate*>(xvt_mem_zalloc(sizeof(Tstate)));
    start();
    xvtq::auto_dismiss_messages(true);
    WINDOW w = open_table_for_display(g);
    ASSERT_NE(w, NULL_WIN);
    for (int i = 0; i < 12 && xvtq::text(w, 13).find(":LINE_PREFIX_TABLE") == std::string::npos; ++i)
        xvtq::press(w, 3);
    ASSERT_NE(xvtq::text(w, 13).find(":LINE_PREFIX_TABLE"), std::string::npos);
    const std::string data_line = xvtq::text(w, 20);
    EXPECT_EQ(data_line.rfind("8) Data File             :", 0), 0u) << data_line;
    EXPECT_NE(data_line.find("PSP_001446_1790_BG12_0.IMG"), std::string::npos) << data_line;
    xvtq::press(w, 35);
    xvtq::edit(w, 34, "\"Line Counter\"");
    xvtq::press(w, 33);
    ASSERT_NE(xvtq::text(w, 22).find("Line Counter"), std::string::npos);
    // (The tables passed on the way, whose columns are in absent structure
    // files, have said so.)
    const size_t notes = xvtq::texts(xvtq::Modal::Note).size();
    xvtq::press(w, 30);
    const std::vector<std::string> expected = {"     Minimum:             20", "     Maximum:             2520",
                                               "     Approximate Average: 1270.000000"};
    EXPECT_EQ(text(w), expected);
    EXPECT_EQ(xvtq::texts(xvtq::Modal::Note).size(), notes);
    xvtq::close(w);
    xvtq::pump();
}

}  // namespace

// A calibration product's shape: an ASCII table inside OBJECT = FILE, its
// rows one byte longer than ROW_BYTES says.  The table keeps its own
// INTERCHANGE_FORMAT when the FILE object folds into the root, so its
// INTEGER and REAL columns read as the text they are and both size
// warnings stand.
TEST_F(TableDisplayTest, TableInsideAFileObjectKeepsItsInterchangeFormat)
{
    std::string rows;
    for (int r = 1; r <= 12; ++r) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%2d,%10.4f,%10.4f,%10.4f,\"%-16s\" \r\n", r, r * 0.5, r * 0.25,
                      -r * 1.5, "CALIBRATION");
        ASSERT_EQ(std::strlen(buf), 57u);
        rows += buf;
    }
    const std::string dir = scratch_dir();
    TableProduct::write(dir + "/CAL.TAB", rows);
    std::string columns;
    const struct {
        const char* name;
        const char* type;
        int start, bytes;
    } cols[] = {{"STEP", "INTEGER", 1, 2},
                {"GAIN", "REAL", 4, 10},
                {"BIAS", "REAL", 15, 10},
                {"DRIFT", "REAL", 26, 10},
                {"NOTE", "CHARACTER", 38, 16}};
    for (const auto& c : cols)
        columns += std::string("  OBJECT = COLUMN\n   NAME = ") + c.name + "\n   DATA_TYPE = " + c.type +
                   "\n   START_BYTE = " + std::to_string(c.start) + "\n   BYTES = " + std::to_string(c.bytes) +
                   "\n  END_OBJECT = COLUMN\n";
    TableProduct::write(dir + "/CAL.LBL",
                        "PDS_VERSION_ID = PDS3\nPRODUCT_ID = CAL\nOBJECT = FILE\n ^TABLE = \"CAL.TAB\"\n"
                        " RECORD_TYPE = FIXED_LENGTH\n RECORD_BYTES = 56\n FILE_RECORDS = 12\n"
                        " OBJECT = TABLE\n  INTERCHANGE_FORMAT = ASCII\n  ROWS = 12\n  COLUMNS = 5\n"
                        "  ROW_BYTES = 56\n" +
                            columns + " END_OBJECT = TABLE\nEND_OBJECT = FILE\nEND\n");
    WINDOW w = open(dir + "/CAL.LBL");
    ASSERT_NE(w, NULL_WIN);
    EXPECT_EQ(xvtq::text(w, 19), "7) Interchange Format    :ASCII");
    std::string warning = xvtq::text(w, QL_TD_SIZE_WARNING);
    // Each warning starts a line of its own, and all of them show.
    EXPECT_EQ(warning.rfind("The data file holds", 0), 0u) << warning;
    EXPECT_NE(warning.find("\nThe rows of the data file are lines"), std::string::npos) << warning;
    int need_w = 0, need_h = 0;
    ASSERT_TRUE(xvtq::needed_size(w, QL_TD_SIZE_WARNING, &need_w, &need_h));
    RCT panel{};
    xvt_vobj_get_outer_rect(xvt_win_get_ctl(w, QL_TD_SIZE_WARNING), &panel);
    EXPECT_LE(need_w, panel.right - panel.left);
    EXPECT_LE(need_h, panel.bottom - panel.top);
    for (char& c : warning)
        c = c == '\n' ? ' ' : c;
    EXPECT_NE(warning.find("FILE_RECORDS x RECORD_BYTES (12 x 56)"), std::string::npos) << warning;
    EXPECT_NE(warning.find("lines of 57 bytes ended by a CR LF, one byte more than the label's 56-byte row"),
              std::string::npos)
        << warning;
    // Every row is its line: none shifts by the byte the label does not
    // count.
    EXPECT_EQ(text(w).front(), "    1)\t1");
    EXPECT_EQ(text(w).back(), "   12)\t12");
    xvtq::press(w, 1);
    ASSERT_NE(xvtq::text(w, 22).find("GAIN"), std::string::npos);
    EXPECT_EQ(text(w).front(), "    1)\t0.5000");

    // Object Keywords lists the table's own keyword.
    ASSERT_TRUE(xvtq::menu(w, 1048));
    const WINDOW kw = xvtq::find_window(QL_WIN_KEYWORDS);
    ASSERT_NE(kw, NULL_WIN);
    const auto items = xvtq::list_items(kw, 1);
    EXPECT_NE(std::find(items.begin(), items.end(), "   INTERCHANGE_FORMAT = ASCII"), items.end());
}

// The value pane is as wide as its widest line, up to the screen: a wide
// housekeeping table's 32-character checksum and the header line saying
// its values may be shifted are shown whole without scrolling, the panels
// beside the pane move over, and a column wider than the screen takes the
// screen's width and no more.
TEST_F(TableDisplayTest, TheValuePaneIsAsWideAsItsWidestLineUpToTheScreen)
{
    const int screen_w = 1280, screen_h = 1024;
    xvtq::set_screen_area(0, 0, screen_w, screen_h);
    const std::string dir = scratch_dir();
    std::string rows;
    for (int r = 0; r < 20; ++r) {
        char line[256];
        std::snprintf(line, sizeof line, "%6d %-32s %s\r\n", r + 1,
                      ("DEADBEEFDEADBEEFDEADBEEFDEAD" + std::to_string(1000 + r)).c_str(), std::string(120, 'W').c_str());
        rows += line;
    }
    TableProduct::write(dir + "/HK.TAB", rows);
    const long line_bytes = long(rows.find('\n') + 1);
    // Rows a few bytes off their lines: the page opens with the line
    // saying the values may be shifted.
    for (long row_bytes : {line_bytes, line_bytes + 7}) {
        SCOPED_TRACE(row_bytes);
        const std::string rb = std::to_string(row_bytes);
        const std::string label =
            "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = " + rb +
            "\nFILE_RECORDS = 20\n^TABLE = \"HK.TAB\"\nOBJECT = TABLE\n NAME = HOUSEKEEPING\n"
            " INTERCHANGE_FORMAT = ASCII\n ROWS = 20\n COLUMNS = 3\n ROW_BYTES = " + rb + "\n"
            " OBJECT = COLUMN\n  NAME = N\n  DATA_TYPE = ASCII_INTEGER\n  START_BYTE = 1\n  BYTES = 6\n END_OBJECT = COLUMN\n"
            " OBJECT = COLUMN\n  NAME = CHECKSUM\n  DATA_TYPE = CHARACTER\n  START_BYTE = 8\n  BYTES = 32\n"
            " END_OBJECT = COLUMN\n"
            " OBJECT = COLUMN\n  NAME = WIDE\n  DATA_TYPE = CHARACTER\n  START_BYTE = 41\n  BYTES = 120\n"
            " END_OBJECT = COLUMN\nEND_OBJECT = TABLE\nEND\n";
        TableProduct::write(dir + "/HK.LBL", label);
        const WINDOW w = open(dir + "/HK.LBL");
        ASSERT_NE(w, NULL_WIN);
        const TXEDIT tx = xvt_win_get_tx(w, 5);
        // Next Column twice, then Prev Column twice: the pane narrows back.
        const struct {
            const char* column;
            int button, presses;
        } steps[] = {{"N", 1, 0}, {"CHECKSUM", 1, 1}, {"WIDE", 1, 1}, {"N", 2, 2}};
        for (const auto& [column, button, presses] : steps) {
            SCOPED_TRACE(column);
            for (int p = 0; p < presses; ++p)
                xvtq::press(w, button);
            xvtq::pump();
            ASSERT_NE(xvtq::text(w, 22).find(std::string(":") + column), std::string::npos) << xvtq::text(w, 22);
            const std::vector<std::string> lines = text(w);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0].find("Values are shown as the label describes them") != std::string::npos,
                      row_bytes != line_bytes);
            xvtq::WinInfo i;
            ASSERT_TRUE(xvtq::info(w, &i));
            EXPECT_GE(i.screen_outer.left, 0);
            EXPECT_LE(i.screen_outer.right, screen_w);
            RCT pane{}, panel{}, vbar{};
            ASSERT_NE(xvt_tx_get_view(tx, &pane), nullptr);
            ASSERT_NE(xvt_vobj_get_outer_rect(xvt_win_get_ctl(w, 13), &panel), nullptr);
            ASSERT_NE(xvt_vobj_get_outer_rect(xvt_win_get_ctl(w, 39), &vbar), nullptr);
            EXPECT_LE(vbar.right, panel.left);  // the panels stand beside the pane
            EXPECT_GE(vbar.left, pane.right);
            RCT client{};
            ASSERT_NE(xvt_vobj_get_client_rect(w, &client), nullptr);
            EXPECT_LE(panel.left + 560, client.right);  // the panels whole in the window
            if (std::strcmp(column, "WIDE") == 0) {
                // 120 wide letters do not fit beside the panels: the window
                // is as wide as the screen.
                EXPECT_GT(xvtq::tx_cut_width(tx), 0);
                EXPECT_EQ(i.screen_outer.right - i.screen_outer.left, screen_w);
            } else {
                EXPECT_EQ(xvtq::tx_cut_width(tx), 0) << lines[0];
            }
            if (std::strcmp(column, "N") == 0 && row_bytes == line_bytes) {
                EXPECT_EQ(pane.right, 400);  // short lines: the pane as laid out
            }
        }
        xvt_vobj_destroy(w);
        xvtq::pump();
    }
}

// The table window 106 over PDS index tables, opened from the shell: the
// flattened columns under the control's headings, lines fetched only as
// the control shows them, and a double-click opening the product a row
// names on a generated volume tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "shell_fixture.h"
#include "table_fixture.h"
#include "tables.h"

namespace fs = std::filesystem;

namespace {

const std::string kIndexDir = std::string(QUORVEL_CORPUS_DIR) + "/isis3/isis/tests/data/isisminer/pdstablereader";
const std::string kRepros = QUORVEL_REPROS_DIR;

class TableWindowTest : public TableShellTest {
protected:
    void TearDown() override
    {
        TableShellTest::TearDown();
        if (!dir_.empty())
            fs::remove_all(dir_);
    }
    WINDOW open(const std::string& path) { return TableShellTest::open(path, QL_WIN_TABLE); }
    std::string dir_;
};

TEST_F(TableWindowTest, CorpusIndexRowOpensItsProduct)
{
    ASSERT_TRUE(fs::exists(kIndexDir + "/index.lbl")) << kIndexDir;
    dir_ = test_dir("vol");
    fs::create_directories(dir_ + "/INDEX");
    fs::copy_file(kIndexDir + "/index.lbl", dir_ + "/INDEX/index.lbl");
    fs::copy_file(kIndexDir + "/index.tab", dir_ + "/INDEX/index.tab");
    const std::string pdir = dir_ + "/data/2014239T061435_2014241T045214";
    fs::create_directories(pdir);
    TableProduct::write(pdir + "/v1787814151_1.qub",
                        "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 4\nFILE_RECORDS = 2\n"
                        "^TABLE = \"P.TAB\"\nOBJECT = TABLE\nINTERCHANGE_FORMAT = ASCII\nROWS = 2\nCOLUMNS = 1\n"
                        "ROW_BYTES = 4\nOBJECT = COLUMN\nNAME = V\nDATA_TYPE = ASCII_INTEGER\nSTART_BYTE = 1\n"
                        "BYTES = 2\nEND_OBJECT = COLUMN\nEND_OBJECT = TABLE\nEND\n");
    TableProduct::write(pdir + "/P.TAB", "12\r\n34\r\n");

    WINDOW w = open(dir_ + "/INDEX/index.lbl");
    ASSERT_NE(w, NULL_WIN);
    EXPECT_EQ(xvtq::find_window(QL_WIN_TABLE_DISPLAY), NULL_WIN);
    WINDOW table = xvtcm_get_ctl_window(w, 1);
    ASSERT_NE(table, NULL_WIN);
    const auto headings = xvtq::table_headings(table);
    ASSERT_EQ(headings.size(), 31u);  // row numbers and the first 30 columns
    EXPECT_EQ(headings[1], "FILE_NAME");
    EXPECT_EQ(headings[2], "PATH_NAME");
    EXPECT_EQ(xvtq::table_line_count(table), 10);  // the rows the cut file holds

    xvtq::table_click(table, 0, xvtq::TableClick::DoubleClick);
    xvtq::pump();
    WINDOW product = xvtq::find_window(QL_WIN_TABLE_DISPLAY);
    ASSERT_NE(product, NULL_WIN);
    auto* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(product));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(fs::path(g->lstate->file_id).filename(), "v1787814151_1.qub");
}

TEST_F(TableWindowTest, MillionRowIndexFetchesOnlyTheLinesShown)
{
    dir_ = test_dir("big");
    fs::create_directories(dir_);
    TableProduct::write(dir_ + "/INDEX.LBL",
                        "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 32\n"
                        "FILE_RECORDS = 1000000\n^INDEX_TABLE = \"INDEX.TAB\"\nOBJECT = INDEX_TABLE\n"
                        "INTERCHANGE_FORMAT = ASCII\nROWS = 1000000\nCOLUMNS = 2\nROW_BYTES = 32\n"
                        "OBJECT = COLUMN\nNAME = FILE_NAME\nDATA_TYPE = CHARACTER\nSTART_BYTE = 1\nBYTES = 12\n"
                        "END_OBJECT = COLUMN\nOBJECT = COLUMN\nNAME = N\nDATA_TYPE = INTEGER\nSTART_BYTE = 14\n"
                        "BYTES = 8\nEND_OBJECT = COLUMN\nEND_OBJECT = INDEX_TABLE\nEND\n");
    {
        // Sparse rows of blanks but for the first one.
        TableProduct::write(dir_ + "/INDEX.TAB", "A.LBL        00000042                  \r\n");
        fs::resize_file(dir_ + "/INDEX.TAB", 32L * 1000000);
    }
    WINDOW w = open(dir_ + "/INDEX.LBL");
    ASSERT_NE(w, NULL_WIN);
    WINDOW table = xvtcm_get_ctl_window(w, 1);
    EXPECT_EQ(xvtq::table_line_count(table), 100);  // a page of 100 rows
    xvtq::pump();
    bool cached = false;
    const std::string first = xvtq::table_cached_line(table, 0, &cached);
    EXPECT_TRUE(cached);
    // INTEGER in a text table is read as text, not as binary bytes.
    EXPECT_EQ(first, "1\tA.LBL       \t00000042\t");

    // The last page is read alone, and only the lines on show.
    WINDOW pager = xvtq::find_window(116);
    ASSERT_NE(pager, NULL_WIN);
    EXPECT_EQ(xvtq::text(pager, 3), "Page 1 of 10000");
    ASSERT_TRUE(xvtq::edit(pager, 4, "10000"));
    ASSERT_TRUE(xvtq::press(pager, 5));
    xvtq::pump();
    EXPECT_EQ(xvtq::text(pager, 3), "Page 10000 of 10000");
    EXPECT_EQ(xvtq::table_line_count(table), 100);
    const char* text = table_get_line(table, 99);
    const std::string last = text ? text : "";
    EXPECT_EQ(last.substr(0, 8), "1000000\t");
    EXPECT_LT(xvtq::table_fetch_count(table), 200);
}

// A STREAM index's lines are found once, not on every page turn, but a
// page still shows the file as it is when the page is shown: lines that
// moved since the last page are found again.
TEST_F(TableWindowTest, StreamIndexPagesFollowTheFileAsItIsNow)
{
    dir_ = test_dir("stream");
    fs::create_directories(dir_);
    TableProduct::write(dir_ + "/INDEX.LBL",
                        "PDS_VERSION_ID = PDS3\nRECORD_TYPE = STREAM\n^INDEX_TABLE = \"INDEX.TAB\"\n"
                        "OBJECT = INDEX_TABLE\nINTERCHANGE_FORMAT = ASCII\nROWS = 250\nCOLUMNS = 1\nROW_BYTES = 12\n"
                        "OBJECT = COLUMN\nNAME = N\nDATA_TYPE = ASCII_INTEGER\nSTART_BYTE = 1\nBYTES = 8\n"
                        "END_OBJECT = COLUMN\nEND_OBJECT = INDEX_TABLE\nEND\n");
    // Lines of the row's length, or a shorter one for every row when
    // `short_first` (so that every later line moves).
    auto rows = [](long base, bool short_first) {
        std::string text;
        char line[32];
        for (long r = 0; r < 250; ++r) {
            std::snprintf(line, sizeof line, short_first && r == 0 ? "%ld\r\n" : "%08ld  \r\n", base + r);
            text += line;
        }
        return text;
    };
    TableProduct::write(dir_ + "/INDEX.TAB", rows(1000, false));
    WINDOW w = open(dir_ + "/INDEX.LBL");
    ASSERT_NE(w, NULL_WIN);
    WINDOW table = xvtcm_get_ctl_window(w, 1);
    WINDOW pager = xvtq::find_window(116);
    ASSERT_NE(pager, NULL_WIN);
    auto show_page = [&](int page) {
        EXPECT_TRUE(xvtq::edit(pager, 4, std::to_string(page)));
        EXPECT_TRUE(xvtq::press(pager, 5));
        xvtq::pump();
        const char* text = table_get_line(table, 0);
        return std::string(text ? text : "");
    };
    EXPECT_EQ(show_page(2), "101\t00001100\t");
    EXPECT_EQ(show_page(3), "201\t00001200\t");
    // The file rewritten with other numbers and a short first line: every
    // line after it starts elsewhere.
    TableProduct::write(dir_ + "/INDEX.TAB", rows(5000, true));
    EXPECT_EQ(show_page(2), "101\t00005100\t");
    EXPECT_EQ(show_page(3), "201\t00005200\t");
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty());
}

// A product of one text column for an index row to name.
void write_product(const std::string& label_path, const std::string& data_name)
{
    fs::create_directories(fs::path(label_path).parent_path());
    TableProduct::write(label_path,
                        "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 4\nFILE_RECORDS = 1\n"
                        "^TABLE = \"" + data_name + "\"\nOBJECT = TABLE\nINTERCHANGE_FORMAT = ASCII\nROWS = 1\n"
                        "COLUMNS = 1\nROW_BYTES = 4\nOBJECT = COLUMN\nNAME = V\nDATA_TYPE = ASCII_INTEGER\n"
                        "START_BYTE = 1\nBYTES = 2\nEND_OBJECT = COLUMN\nEND_OBJECT = TABLE\nEND\n");
    TableProduct::write((fs::path(label_path).parent_path() / data_name).string(), "42\r\n");
}

std::string column(const char* name, const char* type, int start, int bytes)
{
    return std::string("OBJECT = COLUMN\nNAME = ") + name + "\nDATA_TYPE = " + type + "\nSTART_BYTE = " +
           std::to_string(start) + "\nBYTES = " + std::to_string(bytes) + "\nEND_OBJECT = COLUMN\n";
}

std::string index_label(const std::string& quote, int row_bytes, int rows, const std::string& columns, int count)
{
    return "PDS_VERSION_ID = PDS3\nRECORD_TYPE = " + quote + "FIXED_LENGTH" + quote + "\nRECORD_BYTES = " +
           std::to_string(row_bytes) + "\nFILE_RECORDS = " + std::to_string(rows) +
           "\n^INDEX_TABLE = \"INDEX.TAB\"\nOBJECT = INDEX_TABLE\nINTERCHANGE_FORMAT = " + quote + "ASCII" + quote +
           "\nROWS = " + std::to_string(rows) + "\nCOLUMNS = " + std::to_string(count) + "\nROW_BYTES = " +
           std::to_string(row_bytes) + "\n" + columns + "END_OBJECT = INDEX_TABLE\nEND\n";
}

// Labels whose sizes cannot be worked with are refused with a message, the
// window's buffers (its column list too) going with it; a bit column inside
// a bit column is removed once; a START_BYTE no row holds is told, not
// worked with; an empty index opens with no rows, as every index does.
TEST_F(TableWindowTest, BrokenIndexLabelsAreRefusedOrOpenCleanly)
{
    dir_ = test_dir("empty_index");
    fs::create_directories(dir_);
    TableProduct::write(dir_ + "/INDEX.LBL", index_label("", 10, 0, column("FILE_NAME", "CHARACTER", 1, 10), 1));
    TableProduct::write(dir_ + "/INDEX.TAB", "");
    struct {
        std::string label;
        const char* error;    // said in the refusal's box; null: the window opens
        const char* heading;  // of the first column, when it opens
        int lines;            // the control's lines, when it opens
    } cases[] = {
        {kRepros + "/table-size-overflow/items/L.LBL", "Can't process wide column", nullptr, 0},
        {kRepros + "/table-size-overflow/bytes/L.LBL", "Open Table - column FILE_NAME: BYTES (9223372036854775807) cannot", nullptr, 0},
        {kRepros + "/table-size-overflow/stride/L.LBL", "Open Table - the table's rows are too large to be read", nullptr, 0},
        {kRepros + "/table-window-failed-open/L.LBL", "Open Table - the table's rows have no length: ROW_BYTES (or BYTES or RECORD_BYTES, where it gives none) is -1", nullptr, 0},
        {kRepros + "/index-column-list-leak/L.LBL", "Table - getcolumninfo - get BYTES failed\nThe column VOLUME_ID gives no BYTES as a whole number.", nullptr, 0},
        {kRepros + "/nested-bit-column/L.LBL", nullptr, "C", -1},
        {kRepros + "/row-text-start-byte-overflow/L.LBL", nullptr, "FILE_NAME", 2},
        {dir_ + "/INDEX.LBL", nullptr, "FILE_NAME", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        open_next(c.label, QL_WIN_TABLE);
        xvtq::advance_ms(1);  // the row text's messages come in one box after the page
        const WINDOW w = xvtq::find_window(QL_WIN_TABLE);
        std::vector<std::string> errors, warnings;
        for (const auto& m : xvtq::log())
            if (m.kind == xvtq::Modal::Error || m.kind == xvtq::Modal::Note)
                errors.push_back(m.text);
            else if (m.kind == xvtq::Modal::Warning)
                warnings.push_back(m.text);
        if (!c.error) {
            ASSERT_NE(w, NULL_WIN);
            EXPECT_TRUE(errors.empty()) << errors[0];
            const WINDOW table = xvtcm_get_ctl_window(w, 1);
            EXPECT_EQ(xvtq::table_headings(table).at(1), c.heading);
            if (c.lines >= 0) {
                EXPECT_EQ(xvtq::table_line_count(table), c.lines);
            }
            if (c.lines > 0) {
                // The rows are drawn: a column no row holds is said to lie
                // outside it, once for all of them.
                EXPECT_EQ(xvtq::table_cached_line(table, 0, nullptr), "1\t\t");
                ASSERT_EQ(warnings.size(), 1u);
                EXPECT_NE(warnings[0].find("lies outside the 10-byte row"), std::string::npos) << warnings[0];
            }
            xvt_vobj_destroy(w);
            xvtq::pump();
            continue;
        }
        EXPECT_EQ(w, NULL_WIN);
        ASSERT_EQ(errors.size(), 1u) << (errors.empty() ? "no message" : errors[1]);
        EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
        EXPECT_EQ(leaks_now(), 0);
    }
}

// Volume indexes of the two shapes archives use: each opens, shows its rows
// cell by cell (a TAB inside a field, a DATE column) and a double-click
// opens the product the row names, not a file another column names.
TEST_F(TableWindowTest, IndexesOfBothShapesOpenTheProductTheRowNames)
{
    dir_ = test_dir("shapes");
    write_product(dir_ + "/data/spectra/107camilla.lbl", "107camilla.tab");
    write_product(dir_ + "/data/spectra/108alba.lbl", "108alba.tab");
    fs::create_directories(dir_ + "/cmd");
    TableProduct::write(dir_ + "/cmd/run.cmd", "not a product\n");

    // PATH_NAME + FILE_NAME, with a command file column and a MER-style
    // note holding a TAB.
    const std::string a = column("VOLUME_ID", "CHARACTER", 2, 8) + column("PATH_NAME", "CHARACTER", 13, 20) +
                          column("FILE_NAME", "CHARACTER", 36, 16) +
                          column("COMMAND_FILE_NAME", "CHARACTER", 55, 16) + column("NOTE", "CHARACTER", 73, 10);
    std::string a_rows;
    for (const char* leaf : {"107CAMILLA.LBL", "108ALBA.LBL"}) {
        char row[128];
        std::snprintf(row, sizeof row, "\"VOL_0001\",\"%-20s\",\"%-16s\",\"%-16s\",%-10s\r\n", "DATA/SPECTRA/", leaf,
                      "CMD/RUN.CMD", "MER\tNAV");
        a_rows += row;
    }
    ASSERT_EQ(a_rows.size(), 2u * 84);
    // FILE_SPECIFICATION_NAME + FILE_NAME (the data file) and a DATE, its
    // keywords quoted.
    const std::string b = column("FILE_SPECIFICATION_NAME", "CHARACTER", 2, 30) +
                          column("FILE_NAME", "CHARACTER", 35, 16) + column("START_DATE", "DATE", 53, 10);
    std::string b_rows;
    for (const auto& [spec, file] : {std::pair{"DATA/SPECTRA/107CAMILLA.LBL", "107CAMILLA.TAB"},
                                     std::pair{"DATA/SPECTRA/108ALBA.LBL", "108ALBA.TAB"}}) {
        char row[128];
        std::snprintf(row, sizeof row, "\"%-30s\",\"%-16s\",2004-01-04\r\n", spec, file);
        b_rows += row;
    }
    ASSERT_EQ(b_rows.size(), 2u * 64);

    struct {
        const char* dir;
        std::string label, rows;
        std::string first_line;
    } shapes[] = {
        {"index_a", index_label("", 84, 2, a, 5), a_rows,
         "1\tVOL_0001\tDATA/SPECTRA/       \t107CAMILLA.LBL  \tCMD/RUN.CMD     \tMER NAV   \t"},
        {"index_b", index_label("\"", 64, 2, b, 3), b_rows,
         "1\tDATA/SPECTRA/107CAMILLA.LBL   \t107CAMILLA.TAB  \t2004-01-04\t"},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.dir);
        const std::string idx = dir_ + "/" + shape.dir;
        fs::create_directories(idx);
        TableProduct::write(idx + "/INDEX.LBL", shape.label);
        TableProduct::write(idx + "/INDEX.TAB", shape.rows);
        if (xvtq::app_running()) {
            xvtq::clear_log();
            cmdline_fname = idx + "/INDEX.LBL";
            xvtq::menu(task_, 1007);
            xvtq::pump();
        } else {
            open(idx + "/INDEX.LBL");
        }
        const WINDOW w = xvtq::find_window(QL_WIN_TABLE);
        ASSERT_NE(w, NULL_WIN);
        EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty());
        WINDOW table = xvtcm_get_ctl_window(w, 1);
        ASSERT_EQ(xvtq::table_line_count(table), 2);
        const char* first = table_get_line(table, 0);
        EXPECT_EQ(std::string(first ? first : ""), shape.first_line);

        xvtq::table_click(table, 1, xvtq::TableClick::DoubleClick);
        xvtq::pump();
        EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty()) << xvtq::texts(xvtq::Modal::Error)[0];
        const WINDOW product = xvtq::find_window(QL_WIN_TABLE_DISPLAY);
        ASSERT_NE(product, NULL_WIN);
        auto* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(product));
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(fs::path(g->lstate->file_id).filename(), "108alba.lbl");
        xvt_vobj_destroy(product);
        xvt_vobj_destroy(w);
        xvtq::pump();
    }
}

}  // namespace

namespace {

// The table window is as wide as its rows, up to the screen: a housekeeping
// index's 32-character checksum is shown whole without scrolling, and a
// table of rows wider than the screen takes the screen's width.
TEST_F(TableWindowTest, TheWindowIsAsWideAsItsRowsUpToTheScreen)
{
    const int screen_w = 1280;
    xvtq::set_screen_area(0, 0, screen_w, 1024);
    dir_ = scratch_dir();
    for (const int wide : {0, 300}) {
        SCOPED_TRACE(wide);
        std::string rows;
        for (int r = 0; r < 5; ++r)
            rows += "P" + std::to_string(1000 + r) + ".LBL " + "DEADBEEFDEADBEEFDEADBEEFDEADBEEF" +
                    std::string(size_t(wide), 'W') + "\r\n";
        const std::string row_bytes = std::to_string(rows.find('\n') + 1);
        TableProduct::write(dir_ + "/I.TAB", rows);
        std::string label =
            "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = " + row_bytes +
            "\nFILE_RECORDS = 5\n^INDEX_TABLE = \"I.TAB\"\nOBJECT = INDEX_TABLE\nINTERCHANGE_FORMAT = ASCII\n"
            "ROWS = 5\nCOLUMNS = " + std::string(wide ? "3" : "2") + "\nROW_BYTES = " + row_bytes + "\n"
            "OBJECT = COLUMN\nNAME = FILE_NAME\nDATA_TYPE = CHARACTER\nSTART_BYTE = 1\nBYTES = 9\nEND_OBJECT = COLUMN\n"
            "OBJECT = COLUMN\nNAME = CHECKSUM\nDATA_TYPE = CHARACTER\nSTART_BYTE = 11\nBYTES = 32\n"
            "END_OBJECT = COLUMN\n";
        if (wide)
            label += "OBJECT = COLUMN\nNAME = WIDE\nDATA_TYPE = CHARACTER\nSTART_BYTE = 43\nBYTES = " +
                     std::to_string(wide) + "\nEND_OBJECT = COLUMN\n";
        TableProduct::write(dir_ + "/I.LBL", label + "END_OBJECT = INDEX_TABLE\nEND\n");
        const WINDOW w = open(dir_ + "/I.LBL");
        ASSERT_NE(w, NULL_WIN);
        xvtq::pump();
        const WINDOW table = xvtcm_get_ctl_window(w, 1);
        ASSERT_NE(table, NULL_WIN);
        RCT shown{};
        ASSERT_NE(xvt_vobj_get_outer_rect(table, &shown), nullptr);
        xvtq::WinInfo i;
        ASSERT_TRUE(xvtq::info(w, &i));
        EXPECT_GE(i.screen_outer.left, 0);
        EXPECT_LE(i.screen_outer.right, screen_w);
        if (wide) {
            EXPECT_EQ(i.screen_outer.right - i.screen_outer.left, screen_w);
        } else {
            EXPECT_GE(shown.right - shown.left, table_get_width_needed(table));
        }
        xvt_vobj_destroy(w);
        xvtq::pump();
    }
}

}  // namespace

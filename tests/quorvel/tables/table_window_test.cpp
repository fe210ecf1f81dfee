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
const std::string kRepros = std::string(QUORVEL_CORPUS_DIR) + "/../repros";

// A leak check of the sanitized build; 0 (none found) elsewhere.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));
int leaks_now() { return __lsan_do_recoverable_leak_check ? __lsan_do_recoverable_leak_check() : 0; }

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
    if (!fs::exists(kIndexDir + "/index.lbl"))
        GTEST_SKIP() << "corpus missing";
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

// Labels whose sizes cannot be worked with are refused with a message, the
// window's buffers going with it; a bit column inside a bit column is
// removed once.
TEST_F(TableWindowTest, BrokenIndexLabelsAreRefusedOrOpenCleanly)
{
    if (!fs::exists(kRepros))
        GTEST_SKIP() << "repros missing";
    struct {
        const char* label;
        const char* error;  // the first error's start; null: the window opens
    } cases[] = {
        {"/table-size-overflow/items/L.LBL", "Can't process wide column"},
        {"/table-size-overflow/bytes/L.LBL", "Open Table - column FILE_NAME: BYTES (9223372036854775807) cannot"},
        {"/table-size-overflow/stride/L.LBL", "Open Table - the table's rows are too large to be read"},
        {"/table-window-failed-open/L.LBL", "Open Table - the table's data file or ROW_BYTES cannot be found"},
        {"/nested-bit-column/L.LBL", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (xvtq::app_running()) {
            xvtq::clear_log();
            cmdline_fname = kRepros + c.label;
            xvtq::menu(task_, 1007);
            xvtq::pump();
        } else {
            open(kRepros + c.label);
        }
        const WINDOW w = xvtq::find_window(QL_WIN_TABLE);
        std::vector<std::string> errors;
        for (const auto& m : xvtq::log())
            if (m.kind == xvtq::Modal::Error || m.kind == xvtq::Modal::Note)
                errors.push_back(m.text);
        if (!c.error) {
            ASSERT_NE(w, NULL_WIN);
            EXPECT_TRUE(errors.empty()) << errors[0];
            EXPECT_EQ(xvtq::table_headings(xvtcm_get_ctl_window(w, 1)).at(1), "C");
            xvt_vobj_destroy(w);
            continue;
        }
        EXPECT_EQ(w, NULL_WIN);
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
                                [&](const std::string& e) { return e.rfind(c.error, 0) == 0; }))
            << (errors.empty() ? "no message" : errors[0]);
        EXPECT_EQ(leaks_now(), 0);
    }
}

}  // namespace

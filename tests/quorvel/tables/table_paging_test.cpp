// Paging of the table window 106 through dialog 116 on generated index
// tables: pages of 100 rows and 30 columns, the dialog's texts and buttons
// at the edges, the row text of each page, page reads that fail, and page
// states released as pages turn.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "shell_fixture.h"
#include "table_fixture.h"
#include "table_window.h"

namespace fs = std::filesystem;

namespace {

// An ASCII index table of `rows` rows and `cols` CHARACTER columns of 7
// bytes named COL_01...; row r column c holds "R<r>C<c>" ("R001C01").
// A column of `wide` bytes is added after them when wide > 0.
std::string write_table(const std::string& dir, long rows, int cols, long wide = 0, const char* rows_keyword = nullptr,
                        int label_columns = -1)
{
    // create_directories makes every missing level, so the per-case paths such as dir_/99_30 work.
    fs::create_directories(dir);
    // Each row holds 7 bytes per column, the wide column and 2 bytes for CR LF. For example, 61
    // columns give 429 bytes and 3 columns give 23.
    const long row_bytes = cols * 7L + wide + 2;
    // rows_keyword replaces the whole ROWS line. COLUMNS is label_columns when that is given;
    // otherwise it is cols plus 1 when a wide column is added, since (wide > 0) converts to 1.
    std::string label = "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = " +
                        std::to_string(row_bytes) + "\nFILE_RECORDS = " + std::to_string(rows) +
                        "\n^INDEX_TABLE = \"T.TAB\"\nOBJECT = INDEX_TABLE\nINTERCHANGE_FORMAT = ASCII\n" +
                        (rows_keyword ? std::string(rows_keyword) : "ROWS = " + std::to_string(rows)) +
                        "\nCOLUMNS = " + std::to_string(label_columns < 0 ? cols + (wide > 0) : label_columns) +
                        "\nROW_BYTES = " + std::to_string(row_bytes) + "\n";
    for (int c = 1; c <= cols; ++c) {
        // Column 2 of a narrow table has a name too long for its heading.
        char col[200];
        // Column c starts at byte 1 + (c - 1) * 7. In tables of fewer than 4 columns, column 2 is
        // named A_NAME_TOO_LONG_FOR_ITS_COLUMN_02.
        std::snprintf(col, sizeof col,
                      "OBJECT = COLUMN\nNAME = %s%02d\nDATA_TYPE = CHARACTER\nSTART_BYTE = %d\nBYTES = 7\n"
                      "END_OBJECT = COLUMN\n",
                      c == 2 && cols < 4 ? "A_NAME_TOO_LONG_FOR_ITS_COLUMN_" : "COL_", c, 1 + (c - 1) * 7);
        label += col;
    }
    if (wide > 0)
        label += "OBJECT = COLUMN\nNAME = WIDE\nDATA_TYPE = CHARACTER\nSTART_BYTE = " + std::to_string(cols * 7 + 1) +
                 "\nBYTES = " + std::to_string(wide) + "\nEND_OBJECT = COLUMN\n";
    label += "END_OBJECT = INDEX_TABLE\nEND\n";
    TableProduct::write(dir + "/L.LBL", label);
    std::string data;
    for (long r = 1; r <= rows; ++r) {
        for (int c = 1; c <= cols; ++c) {
            char cell[16];
            // Row numbers are taken mod 1000, so row 1000 writes R000.
            std::snprintf(cell, sizeof cell, "R%03ldC%02d", r % 1000, c);
            data += cell;
        }
        // The wide column is filled with 'w', and CR LF ends the row; these are the 2 bytes
        // counted in row_bytes.
        data += std::string(size_t(wide), 'w') + "\r\n";
    }
    TableProduct::write(dir + "/T.TAB", data);
    return dir + "/L.LBL";
}

// The text row r of a 7-byte-column table shows for columns c0..c1.
std::string row_text(long r, int c0, int c1)
{
    // A displayed line is the row number, then each cell, with a tab after every field, the last
    // one included.
    std::string s = std::to_string(r) + "\t";
    for (int c = c0; c <= c1; ++c) {
        char cell[16];
        std::snprintf(cell, sizeof cell, "R%03ldC%02d\t", r % 1000, c);
        s += cell;
    }
    return s;
}

// Each test works in its own directory under test_dir, and TearDown deletes it after the shell is
// torn down.
class TablePagingTest : public TableShellTest {
protected:
    void SetUp() override
    {
        TableShellTest::SetUp();
        dir_ = test_dir("paging");
    }
    void TearDown() override
    {
        TableShellTest::TearDown();
        fs::remove_all(dir_);
    }
    // Opens the table; the window, its control and the paging dialog.
    void open_table_window(const std::string& label)
    {
        // When the application is already running, the label goes through cmdline_fname and menu
        // item 1007 of the task window, and the new table window is looked up once the events have
        // run.
        if (xvtq::app_running()) {  // a second product in the same run
            cmdline_fname = label;
            xvtq::menu(task_, 1007);
            xvtq::pump();
            win_ = xvtq::find_window(QL_WIN_TABLE);
        } else {
            win_ = open(label, QL_WIN_TABLE);
        }
        ASSERT_NE(win_, NULL_WIN);
        // The table lives in control 1 of the window. dlg_ can be NULL_WIN, because a table of
        // fewer than 100 rows and at most 30 columns gets no paging dialog.
        ctl_ = xvtcm_get_ctl_window(win_, 1);
        ASSERT_NE(ctl_, NULL_WIN);
        dlg_ = xvtq::find_window(QL_DLG_PAGING);
    }
    std::string line(long n)
    {
        // A null line maps to "", so comparisons fail instead of crashing.
        const char* text = table_get_line(ctl_, n);
        return text ? text : "";
    }
    std::vector<std::string> warnings() { return xvtq::texts(xvtq::Modal::Warning); }
    std::vector<std::string> errors() { return xvtq::texts(xvtq::Modal::Error); }
    // Types the page number into the edit, presses the go button and pumps so the turn is carried
    // out.
    void go_to(int edit_id, int button_id, const std::string& page)
    {
        ASSERT_TRUE(xvtq::edit(dlg_, edit_id, page));
        ASSERT_TRUE(xvtq::press(dlg_, button_id));
        xvtq::pump();
    }
    std::string dir_;
    WINDOW win_ = NULL_WIN, ctl_ = NULL_WIN, dlg_ = NULL_WIN;
};

// 250 rows by 61 columns make three row pages (100, 100 and 50 rows) and three column pages (30,
// 30 and 1 column).
TEST_F(TablePagingTest, PagesOf100RowsAnd30ColumnsOverA250By61Table)
{
    // The working directory is saved so the test can check at the end that paging left it
    // unchanged.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    open_table_window(write_table(dir_, 250, 61));
    ASSERT_NE(dlg_, NULL_WIN);
    xvtq::WinInfo info;
    ASSERT_TRUE(xvtq::info(dlg_, &info));
    EXPECT_EQ(info.title, "L.LBL");

    // In the dialog, 3 and 8 are the row and column page texts, 2 and 1 are previous and next
    // rows, 7 and 6 are previous and next columns, 4 and 5 are the typed row page and its button,
    // and 9 and 10 are the same for columns.
    struct Expect {
        const char* rows_text;
        const char* cols_text;
        bool prev, next, col_prev, col_next;
        long lines, first_row;
        int first_col, last_col;
    };
    auto check = [&](const Expect& e, const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(xvtq::text(dlg_, 3), e.rows_text);
        EXPECT_EQ(xvtq::text(dlg_, 8), e.cols_text);
        EXPECT_EQ(xvtq::enabled(dlg_, 2), e.prev);
        EXPECT_EQ(xvtq::enabled(dlg_, 1), e.next);
        EXPECT_EQ(xvtq::enabled(dlg_, 7), e.col_prev);
        EXPECT_EQ(xvtq::enabled(dlg_, 6), e.col_next);
        EXPECT_EQ(xvtq::table_line_count(ctl_), e.lines);
        const auto headings = xvtq::table_headings(ctl_);
        // The headings include one extra column before the data, so headings[1] names the first
        // data column shown.
        ASSERT_EQ(long(headings.size()), e.last_col - e.first_col + 2);
        char first[16];
        std::snprintf(first, sizeof first, "COL_%02d", e.first_col);
        EXPECT_EQ(headings[1], first);
        EXPECT_EQ(line(0), row_text(e.first_row, e.first_col, e.last_col));
        EXPECT_EQ(line(e.lines - 1), row_text(e.first_row + e.lines - 1, e.first_col, e.last_col));
    };

    check({"Page 1 of 3", "Page 1 of 3", false, true, false, true, 100, 1, 1, 30}, "opened");
    ASSERT_TRUE(xvtq::press(dlg_, 1));
    check({"Page 2 of 3", "Page 1 of 3", true, true, false, true, 100, 101, 1, 30}, "next rows");
    ASSERT_TRUE(xvtq::press(dlg_, 1));
    check({"Page 3 of 3", "Page 1 of 3", true, false, false, true, 50, 201, 1, 30}, "last rows");
    // Typing page 4 of 3 only warns, and the check below proves that nothing moved.
    go_to(4, 5, "4");
    EXPECT_EQ(warnings().back(), "Can't page rows past end of table");
    check({"Page 3 of 3", "Page 1 of 3", true, false, false, true, 50, 201, 1, 30}, "past the end");

    ASSERT_TRUE(xvtq::press(dlg_, 6));
    check({"Page 3 of 3", "Page 2 of 3", true, false, true, true, 50, 201, 31, 60}, "next columns");
    ASSERT_TRUE(xvtq::press(dlg_, 6));
    check({"Page 3 of 3", "Page 3 of 3", true, false, true, false, 50, 201, 61, 61}, "last column");
    // Typing a row page keeps the column page, and the reverse holds too, so here only COL_61 is
    // still shown.
    go_to(4, 5, "1");
    check({"Page 1 of 3", "Page 3 of 3", false, true, true, false, 100, 1, 61, 61}, "row page 1 typed");
    go_to(9, 10, "1");
    check({"Page 1 of 3", "Page 1 of 3", false, true, false, true, 100, 1, 1, 30}, "column page 1 typed");
    go_to(4, 5, "0");
    EXPECT_EQ(warnings().back(), "Can't page rows past beginning of table");

    // The window stayed as it was, and so did the working directory.
    ASSERT_TRUE(xvtq::info(win_, &info));
    EXPECT_EQ(info.title, "Quorvel - Table - L.LBL");
    char after[4096];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(after, cwd);
    // gtest evaluates the streamed message only on failure, so front() is never called on an empty
    // list.
    EXPECT_TRUE(errors().empty()) << errors().front();

    // The summary of the table's named parts is kept beside its rows.
    auto* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(win_));
    ASSERT_NE(g->tstate->side_data, nullptr);
    const std::string side = g->tstate->side_data;
    EXPECT_EQ(side.rfind("TABLE NAME:  L.LBL\rRows:  250   Columns:  61\r", 0), 0u);
    EXPECT_NE(side.find("Object Name:  COL_61\rClass of Object:  COLUMN\r"), std::string::npos);
}

// 99 rows by 30 columns fit one page and get no dialog. At exactly 100 rows the dialog appears,
// with one page each. 101 rows make two pages, the second holding only row 101. 31 columns make
// two column pages.
TEST_F(TablePagingTest, DialogAtTheEdgesOfOneRowPageAndOneColumnPage)
{
    struct Case {
        long rows;
        int cols;
        int turns;            // presses of "next rows"
        bool dialog;
        const char* rows_text;
        const char* cols_text;
        bool next, col_next;
        long lines, first_row;
    } cases[] = {
        {99, 30, 0, false, "", "", false, false, 99, 1},
        {100, 30, 0, true, "Page 1 of 1", "Page 1 of 1", false, false, 100, 1},
        {101, 30, 1, true, "Page 2 of 2", "Page 1 of 1", false, false, 1, 101},
        {200, 30, 1, true, "Page 2 of 2", "Page 1 of 1", false, false, 100, 101},
        {99, 31, 0, true, "Page 1 of 1", "Page 1 of 2", false, true, 99, 1},
        {100, 31, 0, true, "Page 1 of 1", "Page 1 of 2", false, true, 100, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.cols) + " columns");
        open_table_window(write_table(dir_ + "/" + std::to_string(c.rows) + "_" + std::to_string(c.cols), c.rows,
                                      c.cols));
        EXPECT_EQ(dlg_ != NULL_WIN, c.dialog);
        for (int i = 0; i < c.turns; ++i)
            ASSERT_TRUE(xvtq::press(dlg_, 1));
        if (c.dialog) {
            EXPECT_EQ(xvtq::text(dlg_, 3), c.rows_text);
            EXPECT_EQ(xvtq::text(dlg_, 8), c.cols_text);
            EXPECT_EQ(xvtq::enabled(dlg_, 1), c.next);
            EXPECT_FALSE(xvtq::enabled(dlg_, 7));
            EXPECT_EQ(xvtq::enabled(dlg_, 6), c.col_next);
        }
        EXPECT_EQ(xvtq::table_line_count(ctl_), c.lines);
        // There is one heading per shown column (at most 30) plus the leading one.
        EXPECT_EQ(long(xvtq::table_headings(ctl_).size()), std::min(c.cols, 30) + 1);
        EXPECT_EQ(line(0), row_text(c.first_row, 1, std::min(c.cols, 30)));
        EXPECT_TRUE(warnings().empty()) << warnings().front();
        // Each case gets a fresh window and directory, since TearDown and SetUp run between cases.
        TearDown();
        SetUp();
    }
}

TEST_F(TablePagingTest, PageTurnsReleaseTheirStatesAndClosingTheDialogFollowsItsData)
{
    open_table_window(write_table(dir_, 250, 61));
    for (int i = 0; i < 40; ++i) {
        // Over each four turns, rows go next twice and then back twice. Columns alternate between
        // next on odd i and previous on even i; a previous press may fail while the first column
        // page is shown, which is tolerated only for even i.
        ASSERT_TRUE(xvtq::press(dlg_, i % 4 < 2 ? 1 : 2));
        ASSERT_TRUE(xvtq::press(dlg_, i % 2 ? 6 : 7) || i % 2 == 0);
        // The page turned away from is gone; the first page's stays with the
        // window.
        ASSERT_EQ(table_page_states(win_), 2u) << "turn " << i;
    }
    // The window's own state is still the first page's; the control's the
    // newest.
    auto* first = reinterpret_cast<Genstate*>(xvt_vobj_get_data(win_));
    // The window keeps the first page's state and the control holds the newest, and both point to
    // the same lstate->lp.
    auto* newest = reinterpret_cast<Genstate*>(xvt_vobj_get_data(ctl_));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(newest, nullptr);
    EXPECT_NE(first, newest);
    EXPECT_EQ(first->lstate->lp, newest->lstate->lp);
    // After a turn, the dialog's data is the control, so closing the dialog destroys the control
    // and leaves the window valid.
    EXPECT_EQ(WINDOW(xvt_vobj_get_data(dlg_)), ctl_);
    // After a turn the dialog's data is the control: closing the dialog
    // takes the control, not the window.
    ASSERT_TRUE(xvtq::close(dlg_));
    xvtq::pump();
    EXPECT_TRUE(xvt_vobj_is_valid(win_));
    EXPECT_FALSE(xvt_vobj_is_valid(ctl_));
    // The window is destroyed by hand before the next table opens.
    xvt_vobj_destroy(win_);

    // Before any turn it names the window.
    open_table_window(write_table(dir_ + "/2", 150, 3));
    ASSERT_TRUE(xvtq::close(dlg_));
    xvtq::pump();
    EXPECT_FALSE(xvt_vobj_is_valid(win_));
}

TEST_F(TablePagingTest, PageReadFailureLeavesTheWindowUsable)
{
    // The data is cut to 150 rows of 23 bytes (3450 bytes), so row page 3 (rows 201 to 250) can no
    // longer be read.
    open_table_window(write_table(dir_, 250, 3));
    // The data file loses its last 100 rows.
    fs::resize_file(dir_ + "/T.TAB", 150 * (3 * 7 + 2));
    go_to(4, 5, "3");
    ASSERT_FALSE(errors().empty());
    // A failed read shows an error and leaves the window with an empty table, still on page 3.
    EXPECT_EQ(errors().back(), "Unable to load subtable, 3");
    EXPECT_TRUE(xvt_vobj_is_valid(win_));
    EXPECT_EQ(xvtq::table_line_count(ctl_), 0);
    EXPECT_EQ(xvtq::text(dlg_, 3), "Page 3 of 3");

    // Page 2 covers rows 101 to 200, but only 50 of them are left, the last being row 150.
    ASSERT_TRUE(xvtq::press(dlg_, 2));
    EXPECT_EQ(xvtq::table_line_count(ctl_), 50);  // the rows left of page 2
    EXPECT_EQ(line(49), row_text(150, 1, 3));

    // With the data file gone, the read of page 1 fails too. It adds exactly one error, with the
    // same text as before, and the dialog still moves to page 1 with an empty table.
    fs::remove(dir_ + "/T.TAB");
    const size_t before = errors().size();
    ASSERT_TRUE(xvtq::press(dlg_, 2));
    ASSERT_EQ(errors().size(), before + 1);
    EXPECT_EQ(errors().back(), "Unable to load subtable, 3");
    EXPECT_EQ(xvtq::table_line_count(ctl_), 0);
    EXPECT_EQ(xvtq::text(dlg_, 3), "Page 1 of 3");
    xvtq::pump();
    EXPECT_TRUE(xvt_vobj_is_valid(win_));
}

// The rows are 10 bytes: a 4-byte name, a 4-byte MSB unsigned integer and a 2-byte LSB integer.
// All four pairs of profile output formats must give the same page text, and ql_restore_profile
// puts the profile back afterwards.
TEST_F(TablePagingTest, PageTextDoesNotDependOnTheProfileLeftByAnotherView)
{
    // Text and binary columns side by side in a binary index table.
    fs::create_directories(dir_);
    const long rows = 150;
    TableProduct::write(dir_ + "/L.LBL",
                        "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 10\nFILE_RECORDS = 150\n"
                        "^INDEX_TABLE = \"T.DAT\"\nOBJECT = INDEX_TABLE\nINTERCHANGE_FORMAT = BINARY\nROWS = 150\n"
                        "COLUMNS = 3\nROW_BYTES = 10\n"
                        "OBJECT = COLUMN\nNAME = NAME\nDATA_TYPE = CHARACTER\nSTART_BYTE = 1\nBYTES = 4\n"
                        "END_OBJECT = COLUMN\n"
                        "OBJECT = COLUMN\nNAME = N\nDATA_TYPE = MSB_UNSIGNED_INTEGER\nSTART_BYTE = 5\nBYTES = 4\n"
                        "END_OBJECT = COLUMN\n"
                        "OBJECT = COLUMN\nNAME = M\nDATA_TYPE = LSB_INTEGER\nSTART_BYTE = 9\nBYTES = 2\n"
                        "END_OBJECT = COLUMN\nEND_OBJECT = INDEX_TABLE\nEND\n");
    std::string data;
    for (long r = 1; r <= rows; ++r) {
        char name[8];
        std::snprintf(name, sizeof name, "R%03ld", r);
        data += name;
        // n is 3r in big-endian order, and m is -r in two's complement, low byte first. For r =
        // 101, n = 303 is 00 00 01 2F, and m = -101 is 0xFF9B, written as 9B FF.
        const long n = r * 3, m = -r;
        data += {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        data += {char(m & 0xFF), char((m >> 8) & 0xFF)};
    }
    TableProduct::write(dir_ + "/T.DAT", data);
    open_table_window(dir_ + "/L.LBL");
    ASSERT_NE(dlg_, NULL_WIN);
    for (unsigned char ascii_dst : {1, 2})
        for (unsigned char binary_dst : {1, 2}) {
            SCOPED_TRACE(std::to_string(ascii_dst) + "/" + std::to_string(binary_dst));
            Ky_profile.dst_format_for_ASCII_src = ascii_dst;
            Ky_profile.dst_format_for_binary_src = binary_dst;
            // Row page 2 begins at row 101, and row 100 is the last line of page 1.
            go_to(4, 5, "2");
            EXPECT_EQ(line(0), "101\tR101\t303\t-101\t");
            go_to(4, 5, "1");
            EXPECT_EQ(line(99), "100\tR100\t300\t-100\t");
        }
    ql_restore_profile();
    EXPECT_TRUE(errors().empty()) << errors().front();
}

// The Abort/Continue guards of a heavy table: Abort, Escape or the close
// button stops the open, and no table window is made, without a word (the
// user chose it: it is no failure); Continue opens it.
TEST_F(TablePagingTest, AbortEscapeOrCloseOnATableGuardEndsTheOpenQuietly)
{
    struct Case {
        const char* name;
        std::string label;
        const char* asks;
    };
    // The cases are 201 columns, one 6000-byte column and a container of 25 repetitions, each of
    // which raises an Abort/Continue question.
    const Case cases[] = {
        {"many columns", write_table(dir_ + "/201", 3, 201), "This table has many columns (201)"},
        {"a large column", write_table(dir_ + "/2", 3, 2, 6000), "This table has a large column (6000 bytes)"},
        {"a large container", std::string(QUORVEL_REPROS_DIR) + "/table-abort-then-error-box/ix.lbl",
         "This table has a large container (25 repetitions)"},
    };
    // The answer is queued before each open. answer_ask(0) is Abort and 1 is Continue, and the
    // other messages are dismissed on their own.
    task_ = start();
    xvtq::auto_dismiss_messages(true);
    for (const Case& c : cases) {
        for (const char* how : {"Abort", "Escape", "close button", "Continue"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + how);
            const std::string h = how;
            if (h == "Abort")
                xvtq::answer_ask(0);
            else if (h == "Escape")
                xvtq::answer_ask_escape();
            else if (h == "close button")
                xvtq::answer_ask_close();
            else
                xvtq::answer_ask(1);
            const WINDOW w = open_next(c.label, QL_WIN_TABLE);
            ql_show_library_reports();
            const auto asked = xvtq::texts(xvtq::Modal::Ask);
            // Each open asks exactly once.
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_NE(asked[0].find(c.asks), std::string::npos) << asked[0];
            EXPECT_EQ(w != NULL_WIN, h == "Continue");
            // When no window is made, the ask is the only message logged; a window opened by
            // Continue is destroyed before the next round.
            if (w == NULL_WIN) {
                for (const auto& r : xvtq::log())
                    EXPECT_EQ(r.kind, xvtq::Modal::Ask) << r.text;
            } else {
                xvt_vobj_destroy(w);
                xvtq::pump();
            }
        }
    }
}

TEST_F(TablePagingTest, WideRowsOfALaterPageAreCutNotOverrun)
{
    // With the question answered Continue, 150 rows of two 7-byte columns and a 6000-byte column
    // open.
    xvtq::answer_ask(1);  // go on with the 6000-byte column
    open_table_window(write_table(dir_, 150, 2, 6000));
    ASSERT_NE(dlg_, NULL_WIN);
    ASSERT_TRUE(xvtq::press(dlg_, 1));
    const std::string text = line(0);
    // Row 101 on the second page is cut to 4999 characters: its two cells, then w's.
    EXPECT_EQ(text.size(), 4999u);
    EXPECT_EQ(text.rfind(row_text(101, 1, 2) + "wwww", 0), 0u);
    // The too-long warning shows up only after a millisecond of simulated time passes.
    xvtq::advance_ms(1);  // the row text's messages come in one box after the page
    const auto w = warnings();
    EXPECT_NE(std::find(w.begin(), w.end(),
                        "Data line too long.  May cause errors in data or program operation."),
              w.end());
}

// 1000000001 rows of one byte make 10000001 pages of 100, one more page than seven digits can
// show.
TEST_F(TablePagingTest, TenMillionPagesAndMoreShowTheirLastSevenDigits)
{
    // 1,000,000,001 one-byte rows in a sparse file: 10,000,001 row pages.
    fs::create_directories(dir_);
    TableProduct::write(dir_ + "/L.LBL",
                        "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 1\n"
                        "FILE_RECORDS = 1000000001\n^INDEX_TABLE = \"T.TAB\"\nOBJECT = INDEX_TABLE\n"
                        "INTERCHANGE_FORMAT = ASCII\nROWS = 1000000001\nCOLUMNS = 1\nROW_BYTES = 1\n"
                        "OBJECT = COLUMN\nNAME = C\nDATA_TYPE = CHARACTER\nSTART_BYTE = 1\nBYTES = 1\n"
                        "END_OBJECT = COLUMN\nEND_OBJECT = INDEX_TABLE\nEND\n");
    // The file is "abc" padded with zero bytes to a billion and one bytes; the final byte, row
    // 1000000001, is set to 'z'.
    TableProduct::write(dir_ + "/T.TAB", "abc");
    fs::resize_file(dir_ + "/T.TAB", 1000000001L);
    {
        FILE* f = std::fopen((dir_ + "/T.TAB").c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fseek(f, 1000000000L, SEEK_SET);
        std::fputc('z', f);
        std::fclose(f);
    }
    open_table_window(dir_ + "/L.LBL");
    ASSERT_NE(dlg_, NULL_WIN);
    EXPECT_EQ(warnings().at(0), "This table contains 10000001 pages.  Will display only trailing digits of this number.");
    // 10000001 pages show as 1, their last seven digits.
    EXPECT_EQ(xvtq::text(dlg_, 3), "Page 1 of 1");
    EXPECT_EQ(line(0), "1\ta\t");

    // The last page holds only row 1000000001; next is disabled and previous enabled.
    go_to(4, 5, "10000001");
    EXPECT_EQ(xvtq::text(dlg_, 3), "Page 1 of 1");
    EXPECT_EQ(xvtq::table_line_count(ctl_), 1);
    EXPECT_EQ(line(0), "1000000001\tz\t");
    EXPECT_FALSE(xvtq::enabled(dlg_, 1));
    EXPECT_TRUE(xvtq::enabled(dlg_, 2));
    const auto w = warnings();
    EXPECT_TRUE(std::any_of(w.begin(), w.end(), [](const std::string& text) {
        return text.find("Warning: Large page number.  Will display last 7 digits with leading zeros omitted.") !=
               std::string::npos;
    }));
    // Page 10000000 shows as 0, since its last seven digits are all zeros. Its first row,
    // 999999901, lies in the zero-filled part, and its cell shows empty.
    ASSERT_TRUE(xvtq::press(dlg_, 2));
    EXPECT_EQ(xvtq::text(dlg_, 3), "Page 0 of 1");  // page 10,000,000
    EXPECT_EQ(line(0), "999999901\t\t");
}

}  // namespace

namespace {

TEST_F(TablePagingTest, TimedSlideShowShowsTheWholeTableAndClosesItsWindow)
{
    // With timed_browse on and an interval of 6000, the table opens with no dialog and all 250
    // rows at once. The window is still open at 11999 ms and closed at 12000. timed_browse is
    // cleared right after the open so later opens are not timed.
    const std::string label = write_table(dir_, 250, 3);
    task_ = start();
    xvtq::auto_dismiss_messages(true);
    timed_browse = 1;
    browse_interval = 6000;
    open_table_window(label);
    timed_browse = 0;
    EXPECT_EQ(dlg_, NULL_WIN);
    EXPECT_EQ(xvtq::table_line_count(ctl_), 250);
    EXPECT_EQ(line(249), row_text(250, 1, 3));
    xvtq::advance_ms(11999);
    EXPECT_TRUE(xvt_vobj_is_valid(win_));
    xvtq::advance_ms(1);
    EXPECT_FALSE(xvt_vobj_is_valid(win_));
}

// The events of a message box's modal loop run while it is up: a timed
// slide show's window can close itself under a message of a column page
// turn, and the turn stops there.
TEST_F(TablePagingTest, ATimedWindowThatClosesUnderATurnsMessageEndsTheTurn)
{
    // Column 40's type becomes VAX_INTEGER in the label, so the second column page, which shows
    // columns 31 to 60, raises a warning.
    std::ifstream in(write_table(dir_, 5, 61), std::ios::binary);
    std::string label{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A binary type in column 40 of this ASCII table: the page that shows
    // it names it in a warning.
    const size_t col = label.find("NAME = COL_40");
    label.replace(label.find("CHARACTER", col), 9, "VAX_INTEGER");
    TableProduct::write(dir_ + "/L.LBL", label);
    task_ = start();
    xvtq::auto_dismiss_messages(true);
    timed_browse = 1;
    browse_interval = 6000;
    open_table_window(dir_ + "/L.LBL");
    timed_browse = 0;
    ASSERT_NE(dlg_, NULL_WIN);
    xvtq::clear_log();
    // While the warning is up, 12000 ms pass, so the timed window closes under it. The press still
    // reports success, and the window is gone afterwards.
    xvtq::during_messages([](const std::string&) { xvtq::advance_ms(12000); });
    EXPECT_TRUE(xvtq::press(dlg_, 6));  // next columns
    xvtq::pump();
    xvtq::during_messages(nullptr);
    EXPECT_FALSE(warnings().empty());
    EXPECT_FALSE(xvt_vobj_is_valid(win_));
}

}  // namespace

namespace {

TEST_F(TablePagingTest, DoubleClickUsesTheNameColumnsOfTheColumnPageOnShow)
{
    // One row; PATH_NAME and FILE_NAME are columns 31 and 32.
    fs::create_directories(dir_ + "/DATA");
    // One row of 30 seven-byte columns (210 bytes), then PATH_NAME at byte 211 and FILE_NAME at
    // byte 219, 8 bytes each, plus CR LF: 228 bytes in all.
    std::string label = "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 228\nFILE_RECORDS = 1\n"
                        "^INDEX_TABLE = \"T.TAB\"\nOBJECT = INDEX_TABLE\nINTERCHANGE_FORMAT = ASCII\nROWS = 1\n"
                        "COLUMNS = 32\nROW_BYTES = 228\n";
    std::string row;
    for (int c = 1; c <= 30; ++c) {
        label += "OBJECT = COLUMN\nNAME = COL_" + std::to_string(c) + "\nDATA_TYPE = CHARACTER\nSTART_BYTE = " +
                 std::to_string(1 + (c - 1) * 7) + "\nBYTES = 7\nEND_OBJECT = COLUMN\n";
        row += "0000000";
    }
    label += "OBJECT = COLUMN\nNAME = PATH_NAME\nDATA_TYPE = CHARACTER\nSTART_BYTE = 211\nBYTES = 8\nEND_OBJECT = "
             "COLUMN\nOBJECT = COLUMN\nNAME = FILE_NAME\nDATA_TYPE = CHARACTER\nSTART_BYTE = 219\nBYTES = 8\n"
             "END_OBJECT = COLUMN\nEND_OBJECT = INDEX_TABLE\nEND\n";
    TableProduct::write(dir_ + "/L.LBL", label);
    TableProduct::write(dir_ + "/T.TAB", row + "DATA/   P.LBL   \r\n");
    TableProduct::write(dir_ + "/DATA/P.LBL",
                        "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 4\nFILE_RECORDS = 1\n"
                        "^TABLE = \"P.TAB\"\nOBJECT = TABLE\nINTERCHANGE_FORMAT = ASCII\nROWS = 1\nCOLUMNS = 1\n"
                        "ROW_BYTES = 4\nOBJECT = COLUMN\nNAME = V\nDATA_TYPE = ASCII_INTEGER\nSTART_BYTE = 1\n"
                        "BYTES = 2\nEND_OBJECT = COLUMN\nEND_OBJECT = TABLE\nEND\n");
    TableProduct::write(dir_ + "/DATA/P.TAB", "12\r\n");

    open_table_window(dir_ + "/L.LBL");
    // 32 columns make two column pages, so a dialog is made even for one row, with next rows
    // disabled.
    ASSERT_NE(dlg_, NULL_WIN);  // made for the columns alone
    EXPECT_FALSE(xvtq::enabled(dlg_, 1));
    EXPECT_EQ(xvtq::text(dlg_, 8), "Page 1 of 2");
    // A double click on column page 1 opens nothing, since the name columns are not shown there.
    xvtq::table_click(ctl_, 0, xvtq::TableClick::DoubleClick);
    xvtq::pump();
    EXPECT_EQ(xvtq::find_window(QL_WIN_TABLE_DISPLAY), NULL_WIN);  // no names on this page

    // On column page 2, the headings are the leading one, PATH_NAME and FILE_NAME. A double click
    // opens DATA/P.LBL in a table display window whose file_id is P.LBL.
    ASSERT_TRUE(xvtq::press(dlg_, 6));
    const auto headings = xvtq::table_headings(ctl_);
    ASSERT_EQ(headings.size(), 3u);
    EXPECT_EQ(headings[1], "PATH_NAME");
    xvtq::table_click(ctl_, 0, xvtq::TableClick::DoubleClick);
    xvtq::pump();
    WINDOW product = xvtq::find_window(QL_WIN_TABLE_DISPLAY);
    ASSERT_NE(product, NULL_WIN);
    EXPECT_STREQ(reinterpret_cast<Genstate*>(xvt_vobj_get_data(product))->lstate->file_id, "P.LBL");
    EXPECT_TRUE(errors().empty()) << errors().front();
}

}  // namespace

namespace {

TEST_F(TablePagingTest, LabelCountsAndLongNamesAsTheWindowTellsThem)
{
    // COLUMNS says 5 where 3 are described; column 2's name is abbreviated.
    open_table_window(write_table(dir_ + "/cols", 2, 3, 0, nullptr, 5));
    ASSERT_FALSE(warnings().empty());
    EXPECT_EQ(warnings().back(), "Column Discrepancy\n\nOnly 3 columns were found, though 5 were inferred from the "
                                 "label.  The 3 columns will be displayed.");
    // Column 2's heading is shortened to A_NAME_T 2, and nick_data maps it back to the full name.
    EXPECT_EQ(xvtq::table_headings(ctl_)[2], "A_NAME_T 2");
    auto* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(win_));
    EXPECT_STREQ(g->tstate->nick_data, "ABBREVIATED NAMES IN DISPLAY:\r \r"
                                       "A_NAME_T 2 for A_NAME_TOO_LONG_FOR_ITS_COLUMN_02\r"
                                       "[End of abbreviated names]\r");
    // The log is cleared so that the next open's warnings are counted alone.
    xvt_vobj_destroy(win_);
    xvtq::clear_log();

    // Neither ROWS nor RECORDS: one row.
    open_table_window(write_table(dir_ + "/rows", 2, 3, 0, "NOTE = \"no rows\""));
    const auto w = warnings();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0], "This table has no ROWS keyword.  Will use RECORDS value, or if no RECORDS keyword present, will "
                    "assume 1 row.\n\nNo ROWS or RECORDS keyword found.  Will assume 1 row.");
    EXPECT_EQ(xvtq::table_line_count(ctl_), 1);
    EXPECT_EQ(line(0).substr(0, 10), "1\tR001C01\t");
}

}  // namespace

// One placement of a STREAM table's rows for every reader of the table: the
// library's read (which the plot takes its values from), the display
// window's pages, its column summary, the plot, and the index window.  One
// table of data files -- lines ended by CR LF or by LF alone, short and
// long lines, an empty line, a last line without its end, a last row cut,
// no line ends at all -- runs through each of them, and every one must show
// the same rows, leave out the same rows, and say what is not a plain line.
#include "stream_rows_fixture.h"

namespace {

struct Case {
    const char* name;
    std::string data;
    std::vector<Row> rows;  // every reader's rows; the rest of the label's 4 are left out
    const char* said;       // what every window says of the file's lines ("" nothing)
    long row_bytes = 16;
};

std::vector<Case> cases()
{
    std::vector<Row> short_row = kAll;
    short_row[2].w = "CH";
    return {
        {"CR LF", L1 + CRLF + L2 + CRLF + L3 + CRLF + L4 + CRLF, kAll, ""},
        {"LF where ROW_BYTES counts CR LF", L1 + "\n" + L2 + "\n" + L3 + "\n" + L4 + "\n", kAll, ""},
        {"short line", L1 + CRLF + L2 + CRLF + " 3  1.75 CH" + CRLF + L4 + CRLF, short_row, ""},
        {"long line", L1 + CRLF + L2 + " AND A LONG TAIL" + CRLF + L3 + CRLF + L4 + CRLF, kAll, "longer than"},
        {"empty line inside", L1 + CRLF + L2 + CRLF + CRLF + L3 + CRLF + L4 + CRLF, kAll,
         "Line 3 of the table is empty: it is not taken as a row (row 3 is the line after it)."},
        {"last line without its end", L1 + CRLF + L2 + CRLF + L3 + CRLF + L4, kAll, ""},
        {"last row cut inside", L1 + CRLF + L2 + CRLF + L3 + CRLF + " 4  2.2", {kAll[0], kAll[1], kAll[2]},
         "The data file ends inside row 4, 7 of its 16 bytes: the row is cut and is left out."},
        {"no line ends at all", L1 + "  " + L2 + "  " + L3 + "  " + L4 + "  ", kAll, ""},
        // What a last line without its end lacks is measured against the
        // lines before it, not against a ROW_BYTES that overstates them.
        {"last line without its end, ROW_BYTES past the lines", L1 + CRLF + L2 + CRLF + L3 + CRLF + L4, kAll, "",
         20},
        {"last row cut, ROW_BYTES past the lines", L1 + CRLF + L2 + CRLF + L3 + CRLF + " 4  2.25 DEL",
         {kAll[0], kAll[1], kAll[2]}, "The data file ends inside row 4, 12 of its 20 bytes", 20},
        // Lines ended by a CR alone.
        {"CR line ends", L1 + "\r" + L2 + "\r" + L3 + "\r" + L4 + "\r", kAll, "", 15},
        {"CR line ends, the last without its CR", L1 + "\r" + L2 + "\r" + L3 + "\r" + L4, kAll, "", 15},
        {"CR line ends, ROW_BYTES past the lines", L1 + "\r" + L2 + "\r" + L3 + "\r" + L4 + "\r", kAll, "", 20},
        {"CR line ends, last row cut", L1 + "\r" + L2 + "\r" + L3 + "\r" + " 4  2.2", {kAll[0], kAll[1], kAll[2]},
         "The data file ends inside row 4, 7 of its 15 bytes", 15},
    };
}

TEST_F(StreamRowsTest, EveryReaderTakesTheSameRows)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::string dir = test_dir("stream_rows");
        TableProduct p(dir, label("TABLE", c.row_bytes), c.data, "T.TAB");
        TableProduct::write(dir + "/I.LBL", label("INDEX_TABLE", c.row_bytes));
        ASSERT_NE(p.tables, nullptr);
        const std::string said = c.said;
        const long left_out = 4 - long(c.rows.size());

        // The library's and the plot's messages come to this test; the
        // index window's go to the running viewer's boxes.
        const OdlMessageHook viewer_hook = OdlSetMessageHook(capture);
        g_said.clear();
        EXPECT_EQ(library_rows(p.root), c.rows) << "the library's read";
        if (!said.empty()) {
            EXPECT_TRUE(has(g_said, said)) << "the library's read";
        }
        EXPECT_EQ(has(g_said, "end early"), left_out > 0) << "the library's read";

        EXPECT_EQ(display_rows(p), c.rows) << "the display window";
        const std::vector<std::string> warnings = cv_table_size_warnings(p.fv, p.tables, true);
        if (!said.empty()) {
            EXPECT_TRUE(has(warnings, said)) << "the display window";
        } else {
            EXPECT_EQ(warnings, std::vector<std::string>{}) << "the display window";
        }

        cv_summary summary;
        cv_summarize(p.fv, p.tables, TableProduct::column(p.tables, 1), nullptr, cv_view{}, &summary);
        EXPECT_EQ(summary.rows_read, long(c.rows.size())) << "the summary";
        EXPECT_EQ(summary.values_counted, long(c.rows.size())) << "the summary";
        std::vector<std::string> summary_said;
        for (const cv_message& m : summary.messages)
            summary_said.push_back(m.text);
        EXPECT_EQ(has(summary_said, "The summary is of the rows the data file holds: 3 of the label's 4."),
                  left_out > 0)
            << "the summary";
        if (left_out > 0) {
            EXPECT_TRUE(has(summary_said, said)) << "the summary";
        }

        g_said.clear();
        std::vector<std::string> plot_said;
        std::vector<Row> plotted = plot_rows(p, &plot_said);
        for (size_t r = 0; r < plotted.size() && r < c.rows.size(); ++r)
            plotted[r].w = c.rows[r].w;  // the plot draws N against V only
        EXPECT_EQ(plotted, c.rows) << "the plot";
        if (!said.empty()) {
            EXPECT_TRUE(has(plot_said, said)) << "the plot";
        }
        EXPECT_EQ(has(g_said, "end early"), left_out > 0) << "the plot";
        EXPECT_EQ(has(g_said, "rows 4 to 4 are left out of the plot"), left_out > 0) << "the plot";

        OdlSetMessageHook(viewer_hook);
        std::vector<std::string> index_said;
        EXPECT_EQ(index_rows(dir + "/I.LBL", &index_said), c.rows) << "the index window";
        if (!said.empty()) {
            EXPECT_TRUE(has(index_said, said)) << "the index window";
        }
        EXPECT_EQ(has(index_said, "The data file holds 3 of the 4 rows the label declares; 3 are shown."),
                  left_out > 0)
            << "the index window";
    }
}

// The products the faults were filed with: every reader shows the rows the
// file's lines hold, and says what is not a plain line.
TEST_F(StreamRowsTest, FiledProductsShowTheRowsOfTheirLines)
{
    const std::vector<Row> eight = eight_rows();
    std::vector<Row> short3 = eight;
    short3[2].w = "CH";
    const struct {
        const char* folder;
        const char* label;  // a TABLE, or an INDEX_TABLE also opened in the index window
        const char* data;
        Names names;
        std::vector<Row> rows;
        const char* said;
    } cases[] = {
        {"plot-stream-rows-shifted", "ST_LF_LOST.LBL", "ST_LF_LOST.TAB", {"N", "V", "W", 8}, eight, ""},
        {"plot-stream-rows-shifted", "ST_SHORT3.LBL", "ST_SHORT3.TAB", {"N", "V", "W", 8}, short3, ""},
        {"stream-blank-line", "ST_BLANK.LBL", "ST_BLANK.TAB", {"N", "V", "W", 8}, eight,
         "Line 4 of the table is empty"},
        {"stream-blank-line", "I_ST_BLANK.LBL", "ST_BLANK.TAB", {"N", "V", "W", 8}, eight,
         "Line 4 of the table is empty"},
        {"stream-table-cut-last-row", "L20.LBL", "T20.TAB", {"N", "VALUE", "WORD", 3}, {{1, 2.5, "ALPHA"}},
         "The data file ends inside row 2, 5 of its 15 bytes"},
        {"stream-table-cut-last-row", "LI32.LBL", "T32.TAB", {"N", "VALUE", "WORD", 3},
         {{1, 2.5, "ALPHA"}, {2, 3.5, "BRAVO"}}, "The data file ends inside row 3, 2 of its 15 bytes"},
        {"stream-last-line-whole/crlf_rb20_noend", "T.LBL", "T.TAB", {"N", "V", "W", 8}, eight, ""},
        {"stream-last-line-whole/crlf_rb20_noend", "I.LBL", "T.TAB", {"N", "V", "W", 8}, eight, ""},
        {"stream-last-line-whole/cr_only", "T.LBL", "T.TAB", {"N", "V", "W", 8}, eight, ""},
        {"stream-last-line-whole/cr_only", "I.LBL", "T.TAB", {"N", "V", "W", 8}, eight, ""},
        {"stream-record-pointer-cr-lines/table", "T.LBL", "T.TAB", {"N", "V", "W", 8}, eight, ""},
        {"stream-record-pointer-cr-lines/table", "I.LBL", "T.TAB", {"N", "V", "W", 8}, eight, ""},
        {"cr-lines-row-bytes-past-file/cr_rb200", "T.LBL", "T.TAB", {"N", "V", "W", 8}, eight, ""},
        {"cr-lines-row-bytes-past-file/cr_rb200", "I.LBL", "T.TAB", {"N", "V", "W", 8}, eight, ""},
        // Line ends mixed in one file: each line ends at its own end.
        {"mixed-line-ends-rows-lost/mix_cr_rows_crlf_last", "T.LBL", "T.TAB", {"N", "V", "W", 8}, eight, ""},
        {"mixed-line-ends-rows-lost/mix_cr_rows_crlf_last", "I.LBL", "T.TAB", {"N", "V", "W", 8}, eight, ""},
        {"mixed-line-ends-rows-lost/mix_cr_rows_one_lf", "T.LBL", "T.TAB", {"N", "V", "W", 8}, eight, ""},
        {"mixed-line-ends-rows-lost/mix_cr_rows_one_lf", "I.LBL", "T.TAB", {"N", "V", "W", 8}, eight, ""},
        {"mixed-line-ends-rows-lost/mix_lf_rows_one_cr", "T.LBL", "T.TAB", {"N", "V", "W", 8}, eight, ""},
        {"mixed-line-ends-rows-lost/mix_lf_rows_one_cr", "I.LBL", "T.TAB", {"N", "V", "W", 8}, eight, ""},
        {"mixed-line-ends-rows-lost/mix_crlf_rows_cr_last", "T.LBL", "T.TAB", {"N", "V", "W", 8}, eight, ""},
        {"mixed-line-ends-rows-lost/mix_lf_rows_one_crlf", "I.LBL", "T.TAB", {"N", "V", "W", 8}, eight, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string from = std::string(QUORVEL_REPROS_DIR) + "/" + c.folder + "/";
        const std::string dir = test_dir("stream_repro");
        TableProduct p(dir, slurp(from + c.label), slurp(from + c.data), c.data);
        ASSERT_NE(p.tables, nullptr);
        const bool index = std::string(p.root->first_child->class_name) == "INDEX_TABLE";
        const OdlMessageHook viewer_hook = OdlSetMessageHook(capture);
        g_said.clear();
        EXPECT_EQ(library_rows(p.root, c.names), c.rows) << "the library's read";
        EXPECT_EQ(has(g_said, "end early"), long(c.rows.size()) < c.names.rows) << "the library's read";
        EXPECT_EQ(display_rows(p), c.rows) << "the display window";
        EXPECT_EQ(has(cv_table_size_warnings(p.fv, p.tables, true), c.said), *c.said != 0) << "the display window";
        cv_summary summary;
        cv_summarize(p.fv, p.tables, TableProduct::column(p.tables, 1), nullptr, cv_view{}, &summary);
        EXPECT_EQ(summary.values_counted, long(c.rows.size())) << "the summary";
        if (!index) {
            std::vector<std::string> plot_said;
            std::vector<Row> plotted = plot_rows(p, &plot_said, c.names);
            for (size_t r = 0; r < plotted.size() && r < c.rows.size(); ++r)
                plotted[r].w = c.rows[r].w;
            EXPECT_EQ(plotted, c.rows) << "the plot";
        }
        OdlSetMessageHook(viewer_hook);
        if (index) {
            std::vector<std::string> index_said;
            EXPECT_EQ(index_rows(p.label_path, &index_said), c.rows) << "the index window";
            EXPECT_EQ(has(index_said, c.said), *c.said != 0) << "the index window";
        }
    }
}

// A SPREADSHEET's rows are its lines, placed by the same rule: the display
// window's pages (from any page on) and the summary (whatever page is
// shown) take the same rows, and say what is not a plain line.
TEST_F(StreamRowsTest, SpreadsheetRowsAreItsLines)
{
    const std::string S1 = "1,0.75,\"ALPHA\"", S2 = "2,1.25,\"BRAVO\"", S3 = "3,1.75,\"CHARL\"",
                      S4 = "4,2.25,\"DELTA\"";
    const std::vector<Row> three = {kAll[0], kAll[1], kAll[2]};
    const struct {
        const char* name;
        std::string data;
        std::vector<Row> rows;
        const char* said;
    } cases[] = {
        {"CR LF", S1 + CRLF + S2 + CRLF + S3 + CRLF + S4 + CRLF, kAll, ""},
        {"LF", S1 + "\n" + S2 + "\n" + S3 + "\n" + S4 + "\n", kAll, ""},
        {"CR", S1 + "\r" + S2 + "\r" + S3 + "\r" + S4 + "\r", kAll, ""},
        {"empty line inside", S1 + CRLF + S2 + CRLF + CRLF + S3 + CRLF + S4 + CRLF, kAll,
         "Line 3 of the table is empty: it is not taken as a row (row 3 is the line after it)."},
        {"last line without its end", S1 + CRLF + S2 + CRLF + S3 + CRLF + S4, kAll, ""},
        {"short fields, last line without its end", S1 + CRLF + S2 + CRLF + S3 + CRLF + "4,2.25,\"D\"",
         {kAll[0], kAll[1], kAll[2], {4, 2.25, "D"}}, ""},
        {"lines past ROWS", S1 + CRLF + S2 + CRLF + S3 + CRLF + S4 + CRLF + "5,0.25,\"ECHO\"" + CRLF, kAll, ""},
        {"last row cut in a field", S1 + CRLF + S2 + CRLF + S3 + CRLF + "4,2.2", three,
         "The data file ends inside row 4, 5 of its 20 bytes: the row is cut and is left out."},
        {"last row cut in its quotes", S1 + CRLF + S2 + CRLF + S3 + CRLF + "4,2.25,\"DEL", three,
         "The data file ends inside row 4, 11 of its 20 bytes"},
        {"rows missing", S1 + CRLF + S2 + CRLF + S3 + CRLF, three, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TableProduct p(test_dir("sheet_rows"), sheet_label(4), c.data, "S.CSV");
        ASSERT_NE(p.tables, nullptr);
        expect_sheet_rows(p, 4, c.rows, c.said);
    }
}

// The filed spreadsheets, each against the rows its expected.json gives.
TEST_F(StreamRowsTest, FiledSpreadsheetsShowTheRowsOfTheirLines)
{
    const std::vector<Row> eight = eight_rows();
    const std::vector<Row> seven(eight.begin(), eight.begin() + 7);
    std::vector<Row> oneil = eight;
    oneil[7].w = "O'NEIL";
    const struct {
        const char* folder;
        std::vector<Row> rows;
        const char* said;
    } cases[] = {
        {"spreadsheet-rows/ss_crlf", eight, ""},
        {"spreadsheet-rows/ss_empty", eight, "Line 4 of the table is empty"},
        {"spreadsheet-rows/ss_cut", seven, "The data file ends inside row 8, 4 of its 20 bytes"},
        // An apostrophe inside the quotes of a last line without its end.
        {"spreadsheet-apostrophe-in-quotes/ss_apos_last_noend", oneil, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string from = std::string(QUORVEL_REPROS_DIR) + "/" + c.folder + "/";
        TableProduct p(test_dir("sheet_repro"), slurp(from + "T.LBL"), slurp(from + "S.CSV"), "S.CSV");
        ASSERT_NE(p.tables, nullptr);
        expect_sheet_rows(p, 8, c.rows, c.said);
    }
    {
        // CR rows with a CR LF last row; its fields are N, W and V.
        SCOPED_TRACE("mixed-line-ends-rows-lost/ss_cr_rows_crlf_last");
        const std::string from = std::string(QUORVEL_REPROS_DIR) + "/mixed-line-ends-rows-lost/ss_cr_rows_crlf_last/";
        TableProduct p(test_dir("sheet_repro"), slurp(from + "T.LBL"), slurp(from + "S.CSV"), "S.CSV");
        ASSERT_NE(p.tables, nullptr);
        std::vector<std::string> n, w, v;
        for (const Row& r : eight) {
            n.push_back(std::to_string(r.n));
            w.push_back(r.w);
        }
        for (const std::string& s : sheet_page(p, 2, 0))
            v.push_back(trim(s));
        EXPECT_EQ(sheet_page(p, 0, 0), n) << "the display window";
        EXPECT_EQ(sheet_page(p, 1, 0), w) << "the display window";
        EXPECT_EQ(v, (std::vector<std::string>{"0.75", "1.25", "1.75", "2.25", "2.75", "3.25", "3.75", "4.25"}))
            << "the display window";
        cv_view view;
        view.current_column = 3;
        view.column_offset = 2;
        cv_summary summary;
        cv_summarize(p.fv, p.tables, TableProduct::column(p.tables, 2), nullptr, view, &summary);
        EXPECT_EQ(summary.values_counted, 8) << "the summary";
        EXPECT_EQ(summary.messages.size(), 0u) << "the summary";
        EXPECT_EQ(cv_table_size_warnings(p.fv, p.tables, true), std::vector<std::string>{}) << "the display window";
    }
    // Twenty rows: the summary after Next Rows (rows 6-20 shown) is still of
    // all twenty.
    const std::string from = std::string(QUORVEL_REPROS_DIR) + "/spreadsheet-summary-follows-page/";
    TableProduct p(test_dir("sheet_repro"), slurp(from + "S20.LBL"), slurp(from + "S20.CSV"), "S20.CSV");
    ASSERT_NE(p.tables, nullptr);
    cv_view v;
    v.row_offset = 5;
    cv_summary summary;
    cv_summarize(p.fv, p.tables, TableProduct::column(p.tables, 0), nullptr, v, &summary);
    EXPECT_EQ(summary.values_counted, 20);
    EXPECT_EQ(summary.messages.size(), 0u);
    const std::vector<std::string> lines = {"     Minimum:             1", "     Maximum:             20",
                                            "     Approximate Average: 10.500000"};
    EXPECT_EQ(summary.lines, lines);
}

// A column or a row that no reader can take where the label puts it is
// refused by every reader that reads it, with the same reason; never shown
// as blanks, summarised as nothing, or left out of a read without a word.
TEST_F(StreamRowsTest, ColumnsOutsideTheirRowsAreRefusedWithTheReason)
{
    const std::string data = L1 + CRLF + L2 + CRLF + L3 + CRLF + L4 + CRLF;
    const struct {
        const char* name;
        const char* from;
        const char* to;
        const char* reason;  // what the library and the windows say
        bool windows;        // the windows refuse it too (they show item 1 of a column of items)
    } cases[] = {
        {"START_BYTE past the row", "START_BYTE = 4\n", "START_BYTE = 2147483647\n",
         "column V at byte 2147483647 of 5 bytes lies outside the 16-byte row", true},
        {"START_BYTE before the row", "START_BYTE = 4\n", "START_BYTE = 0\n",
         "column V at byte 0 of 5 bytes lies outside the 16-byte row", true},
        {"ROW_PREFIX_BYTES 2^62", " ROW_BYTES = 16\n", " ROW_BYTES = 16\n ROW_PREFIX_BYTES = 4611686018427387904\n",
         "table's rows are too large to be read", true},
        {"items past the row", "START_BYTE = 4\n  BYTES = 5\n",
         "START_BYTE = 4\n  BYTES = 5\n  ITEMS = 2147483647\n  ITEM_BYTES = 5\n",
         "column V, 2147483647 items of 5 bytes 5 apart from byte 4, lies outside the 16-byte row", false},
        {"ITEMS more than its BYTES", "START_BYTE = 4\n  BYTES = 5\n", "START_BYTE = 4\n  BYTES = 5\n  ITEMS = 10\n",
         "column V has 10 ITEMS in its 5 BYTES: an item is less than a byte", false},
    };
    for (const auto& c : cases) {
        for (const char* format : {"STREAM", "FIXED_LENGTH\nRECORD_BYTES = 16"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + format);
            const auto made = [&](const char* cls) {
                std::string l = label(cls);
                l.replace(l.find(c.from), std::strlen(c.from), c.to);
                l.replace(l.find("STREAM"), 6, format);
                return l;
            };
            TableProduct p(test_dir("column_place"), made("TABLE"), data, "T.TAB");
            ASSERT_NE(p.tables, nullptr);
            TableProduct::write(p.dir + "/I.LBL", made("INDEX_TABLE"));

            const OdlMessageHook viewer_hook = OdlSetMessageHook(capture);
            g_said.clear();
            KY_OBJECT o = KyReadTable(p.root->first_child);
            EXPECT_EQ(o, nullptr) << "the library's read";
            KyDeleteObject(o);
            EXPECT_TRUE(has(g_said, c.reason)) << "the library's read";

            g_said.clear();
            std::vector<std::string> plot_said;
            EXPECT_EQ(plot_rows(p, &plot_said), std::vector<Row>{}) << "the plot";
            EXPECT_TRUE(has(g_said, c.reason)) << "the plot";
            OdlSetMessageHook(viewer_hook);

            cv_page page;
            const std::vector<std::string> values =
                p.page(p.tables, TableProduct::column(p.tables, 1), nullptr, cv_view{}, &page);
            std::vector<std::string> page_said;
            for (const cv_message& m : page.messages)
                page_said.push_back(m.text);
            cv_summary summary;
            cv_summarize(p.fv, p.tables, TableProduct::column(p.tables, 1), nullptr, cv_view{}, &summary);
            std::vector<std::string> summary_said;
            for (const cv_message& m : summary.messages)
                summary_said.push_back(m.text);
            // The index window shows every column it can, and says why it
            // cannot show this one.
            const WINDOW index = open_next(p.dir + "/I.LBL", QL_WIN_TABLE);
            xvtq::pump();
            std::vector<std::string> index_said = xvtq::texts(xvtq::Modal::Warning);
            for (const std::string& e : xvtq::texts(xvtq::Modal::Error))
                index_said.push_back(e);
            if (index != NULL_WIN)
                xvt_vobj_destroy(index);
            xvtq::pump();
            if (c.windows) {
                EXPECT_TRUE(has(index_said, c.reason)) << "the index window";
                EXPECT_EQ(values, std::vector<std::string>{}) << "the display window";
                EXPECT_TRUE(has(page_said, c.reason)) << "the display window";
                EXPECT_TRUE(has(summary_said, c.reason)) << "the summary";
                EXPECT_FALSE(has(summary.lines, "Minimum")) << "the summary";
            } else {
                const std::vector<std::string> first_items = {"0.75", "1.25", "1.75", "2.25"};
                EXPECT_EQ(values, first_items) << "the display window";
            }
        }
    }
    // The filed index: the window opens with its columns and says why V
    // is blank.
    const std::string from = std::string(QUORVEL_REPROS_DIR) + "/index-window-column-outside-row/";
    TableProduct p(test_dir("column_place"), slurp(from + "I.LBL"), slurp(from + "T.TAB"), "T.TAB");
    const WINDOW index = open_next(p.label_path, QL_WIN_TABLE);
    ASSERT_NE(index, NULL_WIN);
    xvtq::pump();
    EXPECT_TRUE(has(xvtq::texts(xvtq::Modal::Warning),
                    "column V at byte 2147483647 of 5 bytes lies outside the 16-byte row"));
    xvt_vobj_destroy(index);
    xvtq::pump();
}


// Where every reader starts a table: record pointers into STREAM files
// (attached, and detached after header lines of their own lengths), a
// pointer past the file's lines, byte and record pointers into
// variable-length records (one inside a record), and data files that are
// no regular file.  Each reader shows the same rows, or refuses with the
// same reason; none reads a device or waits on a FIFO.
TEST_F(StreamRowsTest, EveryReaderStartsTheTableWhereItsPointerPlacesIt)
{
    const std::vector<Row> eight = eight_rows();
    const std::string repro = std::string(QUORVEL_REPROS_DIR) + "/stream-record-pointer/";

    // Two header records, the four rows one a record, a record after them.
    const std::vector<std::string> records = {"HEADER RECORD ONE", "HDR 2",       L1 + CRLF, L2 + CRLF,
                                              L3 + CRLF,           L4 + CRLF, "TRAILING RECORD"};
    const std::string vfile = vms(records);
    const long third = 2 + 18 + 2 + 6;  // byte (from 0) of record 3's length word
    auto bytes_at = [](long byte) { return "(\"T.TAB\", " + std::to_string(byte + 1) + " <BYTES>)"; };
    const std::string vms_type = "VARIABLE_LENGTH\nRECORD_BYTES = 80";

    const std::vector<Shape> shapes = {
        {"attached, padded to RECORD_BYTES, ^TABLE = 30",
         slurp(repro + "attached_records_rb80/T.LBL"), slurp(repro + "attached_records_rb80/I.LBL"), {},
         {"N", "V", "W", 8}, eight, ""},
        {"detached, header lines of their own lengths, line 4",
         slurp(repro + "ptr_records_detached/T.LBL"), slurp(repro + "ptr_records_detached/I.LBL"),
         {{"T.TAB", slurp(repro + "ptr_records_detached/T.TAB")}}, {"N", "V", "W", 8}, eight, ""},
        {"detached, header lines padded to RECORD_BYTES, line 4",
         slurp(repro + "ptr_records_rb80/T.LBL"), slurp(repro + "ptr_records_rb80/I.LBL"),
         {{"T.TAB", slurp(repro + "ptr_records_rb80/T.TAB")}}, {"N", "V", "W", 8}, eight, ""},
        {"a line past the file's lines",
         label_with("TABLE", "STREAM", "(\"T.TAB\", 9)"), label_with("INDEX_TABLE", "STREAM", "(\"T.TAB\", 9)"),
         {{"T.TAB", L1 + CRLF + L2 + CRLF + L3 + CRLF + L4 + CRLF}}, kNVW, {},
         "names line 9 of"},
        {"variable-length records, record 3",
         label_with("TABLE", vms_type, "(\"T.TAB\", 3)"), label_with("INDEX_TABLE", vms_type, "(\"T.TAB\", 3)"),
         {{"T.TAB", vfile}}, kNVW, kAll, ""},
        {"variable-length records, the byte of record 3's length word",
         label_with("TABLE", vms_type, bytes_at(third)), label_with("INDEX_TABLE", vms_type, bytes_at(third)),
         {{"T.TAB", vfile}}, kNVW, kAll, ""},
        {"variable-length records, the first byte of record 3's data",
         label_with("TABLE", vms_type, bytes_at(third + 2)), label_with("INDEX_TABLE", vms_type, bytes_at(third + 2)),
         {{"T.TAB", vfile}}, kNVW, kAll, ""},
        {"variable-length records, a byte inside record 3",
         label_with("TABLE", vms_type, bytes_at(third + 5)), label_with("INDEX_TABLE", vms_type, bytes_at(third + 5)),
         {{"T.TAB", vfile}}, kNVW, {},
         "names byte 34 of"},  // the message goes on: "inside variable-length record 3, whose data are bytes 31 to 46"
        {"a character device", label_with("TABLE", "STREAM", "\"/dev/zero\""),
         label_with("INDEX_TABLE", "STREAM", "\"/dev/zero\""), {}, kNVW, {},
         "/dev/zero is a character device, not a regular file"},
        {"a FIFO without a writer", label_with("TABLE", "STREAM", "\"FIFO\""),
         label_with("INDEX_TABLE", "STREAM", "\"FIFO\""), {{"FIFO", ""}}, kNVW, {},
         "FIFO is a FIFO, not a regular file"},
        // A terminal, a pipe or /dev/null, whatever the run was given.
        {"standard input", label_with("TABLE", "STREAM", "\"/dev/stdin\""),
         label_with("INDEX_TABLE", "STREAM", "\"/dev/stdin\""), {}, kNVW, {},
         "/dev/stdin is "},
    };
    // A reader that reads a device, or waits on a FIFO, never returns: the
    // run ends here instead of hanging.
    alarm(120);
    for (const Shape& c : shapes) {
        SCOPED_TRACE(c.name);
        if (c.name == "standard input" && !OdlNonRegularKind("/dev/stdin"))
            continue;  // a run given a regular file as its input reads it as data
        expect_every_reader(c);
    }
    alarm(0);
}

}  // namespace

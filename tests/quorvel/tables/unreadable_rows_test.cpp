// A table whose ROWS is there but gives no count (past 64 bits, a real, a
// word, below 0): every window that reads ROWS decides the rows the same
// way and says it in one box that names the table and ROWS and the rows
// shown, and shows those rows; a missing ROWS keeps its own warnings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "shell_fixture.h"
#include "table_descriptions.h"
#include "table_fixture.h"
#include "tables.h"

namespace {

const std::string kFx = std::string(QUORVEL_REPROS_DIR) + "/table-display-rows-unreadable-bare-box/";

class UnreadableRowsTest : public TableShellTest {};

std::vector<xvtq::ModalRecord> boxes()
{
    std::vector<xvtq::ModalRecord> out;
    for (const auto& r : xvtq::log())
        if (r.kind == xvtq::Modal::Note || r.kind == xvtq::Modal::Warning || r.kind == xvtq::Modal::Error)
            out.push_back(r);
    return out;
}

// The rows the window shows: the table display's row count, or the index
// window's.
long rows_shown(WINDOW w, bool index)
{
    const Genstate* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(w));
    if (!g || !g->tstate)
        return -2;
    if (index)
        return g->tstate->rows;
    return g->tstate->table_info ? g->tstate->table_info->row_count : -2;
}

TEST_F(UnreadableRowsTest, BothTableWindowsSayWhatTheyShowInOneBox)
{
    std::string label;
    {
        std::ifstream in(kFx + "FX.LBL", std::ios::binary);
        label.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string dir = test_dir("unreadable_rows");
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(kFx + "TIM.TAB", dir + "/TIM.TAB", std::filesystem::copy_options::overwrite_existing);
    const std::string kRows = "ROWS = 99999999999999999999";
    ASSERT_NE(label.find(kRows), std::string::npos);
    const struct Case {
        const char* rows;    // the ROWS line, as written
        const char* fault;   // what the box says is wrong with it
    } cases[] = {
        {"ROWS = 99999999999999999999",
         "gives ROWS = 99999999999999999999, beyond the largest whole number that can be read"},
        {"ROWS = 1E19", "gives ROWS = 1E19, not a whole number."},
        {"ROWS = ABC", "gives ROWS = ABC, not a whole number."},
        {"ROWS = -1", "gives ROWS = -1, not a count of rows."},
        {"ROWS = -1\n RECORDS = 4", "gives ROWS = -1, not a count of rows."},
    };
    int n = 0;
    for (const Case& c : cases)
        for (const bool index : {false, true}) {
            const std::string records = std::string(c.rows).find("RECORDS") != std::string::npos ? "4" : "";
            SCOPED_TRACE(std::string(c.rows) + (index ? " (index window)" : " (table display)"));
            std::string l = label;
            l.replace(l.find(kRows), kRows.size(), c.rows);
            if (index) {
                for (size_t at; (at = l.find("= TABLE")) != std::string::npos;)
                    l.replace(at, 7, "= INDEX_TABLE");
                l.replace(l.find("^TABLE"), 6, "^INDEX_TABLE");
            }
            const std::string p = dir + "/L" + std::to_string(n++) + ".LBL";
            TableProduct::write(p, l);
            const WINDOW w = open_next(p, index ? QL_WIN_TABLE : QL_WIN_TABLE_DISPLAY);
            ql_show_library_reports();
            ASSERT_NE(w, NULL_WIN) << (boxes().empty() ? "no box" : boxes()[0].text);
            const auto shown = boxes();
            ASSERT_EQ(shown.size(), 1u) << (shown.empty() ? "no box" : shown[0].text + "\n--- then ---\n" +
                                                                       shown[1].text);
            const std::string& text = shown[0].text;
            const std::string table = index ? "The INDEX_TABLE object " : "The TABLE object ";
            EXPECT_NE(text.find(table + c.fault), std::string::npos) << text;
            const long expected = records.empty() ? 1 : 4;
            EXPECT_NE(text.find(records.empty() ? "The table is shown with 1 row."
                                                : "The table is shown with the 4 rows its RECORDS gives."),
                      std::string::npos)
                << text;
            EXPECT_EQ(text.find("sscanf"), std::string::npos) << text;
            EXPECT_EQ(text.find("has no ROWS keyword"), std::string::npos) << text;
            EXPECT_EQ(rows_shown(w, index), expected);
            xvtq::close(w);
            xvtq::pump();
        }
}

// The rule itself: the plot and both windows take it from here, so the
// table of what ROWS, the root's ROWS and RECORDS give holds for all.
TEST(TableRowsRule, RowsRootRowsAndRecordsInTurn)
{
    const struct Case {
        const char* table;  // the table's own keywords
        const char* root;   // the label's own
        long rows;
        bool missing, no_records, said;
    } cases[] = {
        {"ROWS = 7", "", 7, false, false, false},
        {"ROWS = 0", "", 0, false, false, false},
        {"", "ROWS = 9", 9, false, false, false},
        {"RECORDS = 3", "", 3, true, false, false},
        {"", "", 1, true, true, false},
        {"ROWS = 1E19", "ROWS = 9", 1, false, false, true},
        {"ROWS = 1E19\nRECORDS = 3", "", 3, false, false, true},
        {"ROWS = 16#7FFFFFFFFFFFFFFFF#", "", 1, false, false, true},
        {"ROWS = 7\nRECORDS = ABC", "", 7, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " / " + c.root);
        std::string text = std::string("PDS_VERSION_ID = PDS3\n") + c.root + "\nOBJECT = TABLE\n" + c.table +
                           "\nEND_OBJECT = TABLE\nEND\n";
        OBJDESC* root = OdlParseLabelString(text.data(), nullptr, 0, 1);
        ASSERT_NE(root, nullptr);
        const cv_row_count r = cv_table_rows(root->first_child, root, root->first_child);
        EXPECT_EQ(r.rows, c.rows);
        EXPECT_EQ(r.missing, c.missing);
        EXPECT_EQ(r.no_records, c.no_records);
        EXPECT_EQ(!r.said.empty(), c.said) << r.said;
        OdlFreeTree(root);
    }
}

}  // namespace

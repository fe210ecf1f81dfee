// What the table windows take to lay out a table whose column sits in
// nested containers: their memory follows the columns they show (names,
// types and places), not the keywords each column carries.  Each open runs
// in a fresh child under a 512 MB allocation limit, as the filed labels
// ended the viewer at 3.7 GB.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "child_run.h"
#include "table_fixture.h"
#include "table_window.h"
#include "tables.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kChildVar = "QUORVEL_TABLE_COLUMNS_CHILD";
constexpr long kLimit = 512L << 20;
constexpr int kRowBytes = 29;

// Five rows of 29 bytes: "row N", blanks, CR LF.
std::string rows()
{
    std::string out;
    for (int r = 0; r < 5; ++r) {
        std::string line = "row " + std::to_string(r);
        line.resize(kRowBytes - 2, ' ');
        out += line + "\r\n";
    }
    return out;
}

struct Case {
    const char* object;   // INDEX_TABLE opens the table window 106, TABLE the table display window 146
    const char* keyword;  // the column's keyword that holds `kb` KB of words
    int levels, reps, kb;
    long columns;   // the columns shown; 0: refused
    int questions;  // the large-container and many-columns questions asked
};

// A table over those rows whose one 1-byte CHARACTER column sits in
// `levels` nested CONTAINERs of `reps` repetitions of 1 byte each.
std::string label(const Case& c)
{
    const std::string object = c.object;
    std::string text = "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 29\nFILE_RECORDS = 5\n^" +
                       object + " = \"D\"\nOBJECT = " + object +
                       "\nINTERCHANGE_FORMAT = ASCII\nROWS = 5\nCOLUMNS = 1\nROW_BYTES = 29\n";
    for (int i = 0; i < c.levels; ++i)
        text += "OBJECT = CONTAINER\nNAME = C" + std::to_string(i) + "\nSTART_BYTE = 1\nBYTES = 1\nREPETITIONS = " +
                std::to_string(c.reps) + "\n";
    text += "OBJECT = COLUMN\n" + std::string(std::string(c.keyword) == "NAME" ? "" : "NAME = A\n") +
            "DATA_TYPE = CHARACTER\nSTART_BYTE = 1\nBYTES = 1\n" + c.keyword + " = \"";
    for (int w = 0; w < c.kb * 1024 / 5; ++w)
        text += "word ";
    text += "\"\nEND_OBJECT = COLUMN\n";
    for (int i = 0; i < c.levels; ++i)
        text += "END_OBJECT = CONTAINER\n";
    return text + "END_OBJECT = " + object + "\nEND\n";
}

// The first row's text as the window shows its first 30 columns: each
// column is the byte at the sum of its repetitions' steps, the columns in
// START_BYTE order.
std::string first_line(const Case& c)
{
    std::vector<long> starts{1};
    for (int level = 0; level < c.levels; ++level) {
        std::vector<long> next;
        for (int r = 0; r < c.reps; ++r)
            for (long s : starts)
                next.push_back(s + r);
        starts = next;
    }
    std::sort(starts.begin(), starts.end());
    const std::string row = rows().substr(0, kRowBytes);
    std::string line = "1\t";
    for (size_t i = 0; i < 30; ++i)
        line += std::string(1, row[size_t(starts[i] - 1)]) + "\t";
    return line;
}

class TableWindowMemoryTest : public TableShellTest {
protected:
    void open_in_child(const Case& c, const std::string& path);
};

// The child's side: the open of one case under the allocation limit.
void TableWindowMemoryTest::open_in_child(const Case& c, const std::string& path)
{
    child_run::limit_allocations(kLimit);
    for (int q = 0; q < c.questions; ++q)
        xvtq::answer_ask(1);  // Continue
    const bool index = std::string(c.object) == "INDEX_TABLE";
    const WINDOW w = open(path, index ? QL_WIN_TABLE : QL_WIN_TABLE_DISPLAY);
    EXPECT_EQ(xvtq::texts(xvtq::Modal::Ask).size(), size_t(c.questions));
    if (!index) {
        ASSERT_NE(w, NULL_WIN);
        EXPECT_EQ(xvtq::text(w, 6), "Column Number : 1 of " + std::to_string(c.columns));
        const auto values = xvtq::tx_pars(xvt_win_get_tx(w, 5));
        ASSERT_FALSE(values.empty());
        EXPECT_EQ(values[0], "    1)\tr");
        return;
    }
    if (c.columns == 0) {
        EXPECT_EQ(w, NULL_WIN);
        // One box: the open's words and the reason with the size.
        const auto errors = xvtq::texts(xvtq::Modal::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("the table would have 160000 columns"), std::string::npos) << errors[0];
        EXPECT_TRUE(xvtq::texts(xvtq::Modal::Note).empty());
        return;
    }
    ASSERT_NE(w, NULL_WIN);
    const WINDOW table = xvtcm_get_ctl_window(w, 1);
    EXPECT_EQ(xvtq::table_line_count(table), 5);
    const char* line = table_get_line(table, 0);
    EXPECT_EQ(line ? line : "", first_line(c));
    const WINDOW pager = xvtq::find_window(QL_DLG_PAGING);
    ASSERT_NE(pager, NULL_WIN);
    EXPECT_EQ(xvtq::text(pager, 8), "Page 1 of " + std::to_string((c.columns + 29) / 30));
    xvt_vobj_destroy(w);
    xvtq::pump();
}

// Containers of 20 x 20 x 20 and of 300 x 300 repetitions, their column's
// DESCRIPTION 1 KB, 40 KB and 600 KB: each opens within the limit with all
// its columns.  Four levels of 20 ask for more columns than the window
// shows: refused, before any column is laid out, with the count.  A long
// NAME, and in the table display window a long MISSING_CONSTANT, are texts
// of every column listed: kept once too.
TEST_F(TableWindowMemoryTest, ColumnsInContainersTakeTheirPlacesNotTheirKeywords)
{
    const Case cases[] = {
        {"INDEX_TABLE", "DESCRIPTION", 3, 20, 1, 8000, 1},   {"INDEX_TABLE", "DESCRIPTION", 3, 20, 40, 8000, 1},
        {"INDEX_TABLE", "DESCRIPTION", 3, 20, 600, 8000, 1}, {"INDEX_TABLE", "DESCRIPTION", 2, 300, 1, 90000, 2},
        {"INDEX_TABLE", "DESCRIPTION", 2, 300, 40, 90000, 2}, {"INDEX_TABLE", "DESCRIPTION", 2, 300, 600, 90000, 2},
        {"INDEX_TABLE", "DESCRIPTION", 4, 20, 600, 0, 0},    {"INDEX_TABLE", "NAME", 3, 20, 600, 8000, 1},
        {"TABLE", "MISSING_CONSTANT", 3, 20, 600, 8000, 0},
    };
    if (const char* which = std::getenv(kChildVar)) {
        std::istringstream in(which);
        size_t n = 0;
        std::string path;
        in >> n >> path;
        ASSERT_LT(n, std::size(cases));
        open_in_child(cases[n], path);
        return;
    }
    const std::string dir = test_dir("columns_memory");
    fs::create_directories(dir);
    TableProduct::write(dir + "/D", rows());
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(std::string(c.object) + ", " + std::to_string(c.levels) + " levels of " +
                     std::to_string(c.reps) + ", " + c.keyword + " of " + std::to_string(c.kb) + " KB");
        const std::string path = dir + "/L" + std::to_string(n) + ".LBL";
        TableProduct::write(path, label(c));
        const child_run::outcome run =
            child_run::rerun_current_test(kChildVar, std::to_string(n) + " " + path, "quarantine_size_mb=0");
        EXPECT_TRUE(run.passed) << "the child failed or was ended (its output is above)";
    }
    fs::remove_all(dir);
}

}  // namespace

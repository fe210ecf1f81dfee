// What the table window 106 takes to show the rows of a STREAM index: a
// row's memory follows the line the file holds, whatever ROW_BYTES says,
// and the open reads the data file once to find the lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_run.h"
#include "table_fixture.h"
#include "tables.h"

namespace fs = std::filesystem;

namespace {

const std::string kHuge = std::string(QUORVEL_REPROS_DIR) + "/stream-index-row-bytes-huge/";
constexpr const char* kChildVar = "QUORVEL_INDEX_ROWS_CHILD";

class IndexWindowRowsTest : public TableShellTest {
protected:
    void TearDown() override
    {
        TableShellTest::TearDown();
        if (!dir_.empty())
            fs::remove_all(dir_);
    }
    // The lines the index window shows for the product, fields split at
    // the tabs.
    std::vector<std::vector<std::string>> lines_shown(const std::string& label)
    {
        std::vector<std::vector<std::string>> lines;
        const WINDOW w = open_next(label, QL_WIN_TABLE);
        EXPECT_NE(w, NULL_WIN) << label;
        if (w == NULL_WIN)
            return lines;
        const WINDOW table = xvtcm_get_ctl_window(w, 1);
        for (long i = 0; i < xvtq::table_line_count(table); ++i) {
            const char* text = table_get_line(table, int(i));
            const std::string line = text ? text : "";
            std::vector<std::string> fields;
            for (size_t at = 0, tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
                fields.push_back(line.substr(at, tab - at));
            lines.push_back(fields);
        }
        xvt_vobj_destroy(w);
        xvtq::pump();
        return lines;
    }
    std::string dir_;
};

std::string line_text(WINDOW table, long i)
{
    const char* text = table_get_line(table, int(i));
    return text ? text : "";
}

// The bytes this process has read through read() and its kin so far.
long bytes_read_so_far()
{
    std::ifstream io("/proc/self/io");
    for (std::string line; std::getline(io, line);)
        if (line.rfind("rchar:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// The peak resident memory, in kB, of this test run afresh in a process of
// its own as the child that opens `label`; -1 when the child failed or was
// ended.  The child's allocations are bounded: a single one of more than
// 256 MB ends it (AddressSanitizer's own limit, as an address-space limit
// does not mix with it; elsewhere an address-space limit 1 GB above what
// the child starts with).
long child_peak_kb(const std::string& label)
{
    const child_run::outcome run = child_run::rerun_current_test(
        kChildVar, label, "quarantine_size_mb=0:max_allocation_size_mb=256:allocator_may_return_null=0");
    return run.passed ? run.peak_kb : -1;
}

// The filed index of three 13-byte lines under ROW_BYTES of 10^8, 2^31-1
// and 2^32-1 (the last ended the viewer on std::bad_alloc): each row was a
// buffer of ROW_BYTES, filled with blanks past its line.  Each is opened
// in a fresh child, beside the same index under its true ROW_BYTES of 15:
// the rows shown are the lines' and the huge ones take no more memory.
TEST_F(IndexWindowRowsTest, ARowTakesTheBytesItsLineHoldsNotRowBytes)
{
    if (const char* label = std::getenv(kChildVar)) {
#if !defined(__SANITIZE_ADDRESS__)
        child_run::bound_address_space(1L << 30);
#endif
        const std::vector<std::vector<std::string>> want = {
            {"1", "1", " 2.5", "ALPHA"}, {"2", "2", " 3.5", "BRAVO"}, {"3", "3", " 4.5", "DELTA"}};
        const auto shown = lines_shown(label);
        // Whether the last line, which lacks its line end, is whole where
        // ROW_BYTES overstates the lines is the row rule's to say; every
        // row shown is its line.
        EXPECT_GE(shown.size(), 2u);
        EXPECT_LE(shown.size(), 3u);
        for (size_t r = 0; r < shown.size() && r < want.size(); ++r)
            EXPECT_EQ(shown[r], want[r]) << "row " << r + 1;
        return;
    }
    dir_ = test_dir("index_rows_memory");
    fs::create_directories(dir_);
    fs::copy_file(kHuge + "T.TAB", dir_ + "/T.TAB");
    std::string text;
    {
        std::ifstream in(kHuge + "LI_100000000.LBL");
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t at = text.find("ROW_BYTES = 100000000");
    ASSERT_NE(at, std::string::npos);
    TableProduct::write(dir_ + "/LI_15.LBL", text.replace(at, 21, "ROW_BYTES = 15"));
    const long true_size = child_peak_kb(dir_ + "/LI_15.LBL");
    ASSERT_GT(true_size, 0) << "the index under its true ROW_BYTES";
    for (const char* label : {"LI_100000000.LBL", "LI_2147483647.LBL", "LI_4294967295.LBL"}) {
        SCOPED_TRACE(label);
        const long peak = child_peak_kb(kHuge + label);
        ASSERT_GT(peak, 0) << "the child failed or was ended (its output is above)";
        EXPECT_LT(peak - true_size, 16L << 10) << "peak " << peak << " kB, " << true_size << " kB at ROW_BYTES 15";
    }
}

// A STREAM index's rows are its lines, found by reading the file through:
// the open does that once, and shows the rows it found.  A 16 MB index
// (524,288 lines) makes the data file the open's reads.
TEST_F(IndexWindowRowsTest, AStreamIndexIsReadOnceOnOpen)
{
    dir_ = test_dir("index_read_once");
    fs::create_directories(dir_);
    const long rows = 1L << 19, row_bytes = 32;
    const std::string label = "PDS_VERSION_ID = PDS3\nRECORD_TYPE = STREAM\n^INDEX_TABLE = \"I.TAB\"\n"
                              "OBJECT = INDEX_TABLE\nINTERCHANGE_FORMAT = ASCII\nROWS = " +
                              std::to_string(rows) +
                              "\nCOLUMNS = 2\nROW_BYTES = 32\n"
                              "OBJECT = COLUMN\nNAME = FILE_NAME\nDATA_TYPE = CHARACTER\nSTART_BYTE = 1\nBYTES = 15\n"
                              "END_OBJECT = COLUMN\nOBJECT = COLUMN\nNAME = N\nDATA_TYPE = ASCII_INTEGER\n"
                              "START_BYTE = 17\nBYTES = 8\nEND_OBJECT = COLUMN\nEND_OBJECT = INDEX_TABLE\nEND\n";
    TableProduct::write(dir_ + "/I.LBL", label);
    std::string data;
    data.reserve(size_t(rows * row_bytes));
    char line[64];
    for (long r = 0; r < rows; ++r) {
        std::snprintf(line, sizeof line, "P%010ld.LBL %08ld      \r\n", r, r);
        data += line;
    }
    ASSERT_EQ(long(data.size()), rows * row_bytes);
    TableProduct::write(dir_ + "/I.TAB", data);
    // A small index first: what the first window of a run reads beside
    // its data (the toolkit's fonts) is read before the count starts.
    TableProduct::write(dir_ + "/S.LBL", std::string(label).replace(label.find("I.TAB"), 5, "S.TAB"));
    TableProduct::write(dir_ + "/S.TAB", data.substr(0, 100 * row_bytes));
    ASSERT_FALSE(lines_shown(dir_ + "/S.LBL").empty());

    const long before = bytes_read_so_far();
    ASSERT_GE(before, 0);
    const WINDOW w = open_next(dir_ + "/I.LBL", QL_WIN_TABLE);
    const long read = bytes_read_so_far() - before;
    ASSERT_NE(w, NULL_WIN);
    const WINDOW table = xvtcm_get_ctl_window(w, 1);
    EXPECT_EQ(line_text(table, 0), "1\tP0000000000.LBL\t00000000\t");
    EXPECT_GE(read, rows * row_bytes) << "the lines were not found by reading the file";
    EXPECT_LT(read, rows * row_bytes * 3 / 2) << read << " bytes read for a " << rows * row_bytes << "-byte index";
    // The last row page shows the file's last line: the lines found on the
    // open are every line.
    const WINDOW dlg = xvtq::find_window(116);
    ASSERT_NE(dlg, NULL_WIN);
    xvtq::edit(dlg, 4, std::to_string(rows / 100 + 1));
    xvtq::press(dlg, 5);
    xvtq::pump();
    std::snprintf(line, sizeof line, "%ld\tP%010ld.LBL\t%08ld\t", rows, rows - 1, rows - 1);
    EXPECT_EQ(line_text(table, xvtq::table_line_count(table) - 1), line);
    xvt_vobj_destroy(w);
    xvtq::pump();
}

}  // namespace

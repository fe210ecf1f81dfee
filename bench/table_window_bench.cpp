// Page turns of the table window 106 over a generated 1,000,000-row index
// table, in FIXED_LENGTH records and as a STREAM file, headless through the toolkit layer's test mode: each turn goes to
// a row page typed into the paging dialog and waits until the control has
// the lines on show.  Baseline in the same run: the plainest read of the
// same page, fopen, fseek and fread of its 100 rows.  Targets: under 10 ms
// a turn, and the control fetching only the lines on show (no page reads
// the table whole).
//
// Usage: table_window_bench [scratch directory]   (default: $TMPDIR or /tmp)
// Exit status 0 when the targets are met, 1 otherwise.
#include <cstdio>
#include <string>
#include <vector>

#include "tables.h"
#include "viewer_bench.h"

namespace {

// Page turns over one generated table; false when a target is missed or
// the window did not open.
bool turn_pages(const std::string& dir, const char* record_type)
{
    const long rows = 1000000, row_bytes = 32, pages = rows / 100;
    const std::string label = dir + "/quorvel_table_window_bench.lbl", data = dir + "/QUORVEL_TWB.TAB";
    {
        FILE* f = std::fopen(label.c_str(), "wb");
        if (!f)
            return false;
        std::fprintf(f,
                     "PDS_VERSION_ID = PDS3\nRECORD_TYPE = %s\nRECORD_BYTES = %ld\nFILE_RECORDS = %ld\n"
                     "^INDEX_TABLE = \"QUORVEL_TWB.TAB\"\nOBJECT = INDEX_TABLE\nINTERCHANGE_FORMAT = ASCII\n"
                     "ROWS = %ld\nCOLUMNS = 2\nROW_BYTES = %ld\nOBJECT = COLUMN\nNAME = FILE_NAME\n"
                     "DATA_TYPE = CHARACTER\nSTART_BYTE = 1\nBYTES = 15\nEND_OBJECT = COLUMN\nOBJECT = COLUMN\n"
                     "NAME = N\nDATA_TYPE = ASCII_INTEGER\nSTART_BYTE = 17\nBYTES = 8\nEND_OBJECT = COLUMN\n"
                     "END_OBJECT = INDEX_TABLE\nEND\n",
                     record_type, row_bytes, rows, rows, row_bytes);
        std::fclose(f);
        f = std::fopen(data.c_str(), "wb");
        if (!f)
            return false;
        for (long r = 0; r < rows; ++r)
            std::fprintf(f, "P%010ld.LBL %08ld      \r\n", r, r);
        std::fclose(f);
    }
    cmdline_fname = label;
    open_object(0);
    xvtq::pump();
    const WINDOW w = xvtq::find_window(QL_WIN_TABLE);
    const WINDOW dlg = xvtq::find_window(116);
    const WINDOW ctl = w ? xvtcm_get_ctl_window(w, 1) : NULL_WIN;
    if (ctl == NULL_WIN || dlg == NULL_WIN) {
        std::fprintf(stderr, "%s: the table window or its paging dialog did not open\n", record_type);
        return false;
    }
    const int turns = 200;
    std::vector<long> order;
    for (int k = 0; k < turns; ++k)
        order.push_back(1 + (k * 4999L) % pages);
    const int fetched_before = xvtq::table_fetch_count(ctl);
    const double turn_s = viewer_bench::seconds_of([&] {
        for (long page : order) {
            xvtq::edit(dlg, 4, std::to_string(page));
            xvtq::press(dlg, 5);
            xvtq::pump();
        }
    });
    const double fetched = double(xvtq::table_fetch_count(ctl) - fetched_before) / turns;
    // The last page turned to shows the rows the file holds there, each
    // column as the label describes it: the turns timed real work.
    const long first_row = (order.back() - 1) * 100;
    char want[64];
    std::snprintf(want, sizeof want, "%ld\tP%010ld.LBL\t%08ld\t", first_row + 1, first_row, first_row);
    const std::string shown = xvtq::table_cached_line(ctl, 0, nullptr);
    if (shown != want)
        std::fprintf(stderr, "%s: the page's first line is \"%s\", its row holds \"%s\"\n", record_type,
                     shown.c_str(), want);
    size_t check = 0;
    std::vector<char> buf(100 * row_bytes);
    const double base_s = viewer_bench::seconds_of([&] {
        for (long page : order) {
            FILE* f = std::fopen(data.c_str(), "rb");
            std::fseek(f, (page - 1) * 100 * row_bytes, SEEK_SET);
            check += std::fread(buf.data(), 1, buf.size(), f);
            std::fclose(f);
        }
    });
    const double turn_ms = turn_s * 1000 / turns, base_ms = base_s * 1000 / turns;
    std::printf("table window page turn (100 of %ld rows, %s): %.3f ms per turn, %.1f lines fetched per turn; "
                "plain fread of the page: %.4f ms; ratio %.1f (targets: under 10 ms, under 100 lines) [%zu]\n",
                rows, record_type, turn_ms, fetched, base_ms, turn_ms / base_ms, check);
    xvt_vobj_destroy(w);
    xvtq::pump();
    std::remove(label.c_str());
    std::remove(data.c_str());
    return turn_ms < 10.0 && fetched < 100 && shown == want;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string dir = viewer_bench::scratch_dir(argc, argv);
    viewer_bench::start_viewer(argv[0]);
    xvtq::auto_dismiss_messages(true);
    bool met = true;
    // A STREAM index's rows are lines found by scanning the file: a page
    // turn must not scan it again.
    for (const char* record_type : {"FIXED_LENGTH", "STREAM"})
        met = turn_pages(dir, record_type) && met;
    xvt_app_destroy();
    return met ? 0 : 1;
}

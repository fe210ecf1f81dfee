// Opening a STREAM index table in the table window 106, headless through
// the toolkit layer's test mode, at 1,000,000 and 4,000,000 lines: from
// File Open until the window shows its first page.  The rows of a STREAM
// file are its lines, so the open must look at every byte once; the floor
// measured in the same run is the plainest read of the same file (fopen
// and fread of it whole in 64 KiB pieces).  Target: the open within 3x the
// floor, and an open that grows with the lines (the 4M-line ratio no worse
// than the 1M-line one by more than the run's own spread).
//
// Floor, open and floor again take turns, several times; the medians are
// compared, and the floor's two medians give the least difference the run
// can tell from none (printed as its spread).  The window's first and last
// rows are checked against the lines written, so the open timed real work.
//
// Usage: table_index_open_bench [scratch directory]   (default: $TMPDIR or /tmp)
// Exit status 0 when the targets are met, 1 otherwise; the ratios are
// printed either way.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tables.h"
#include "viewer_bench.h"

namespace {

constexpr int kRuns = 5;
constexpr double kTarget = 3.0;
constexpr long kRowBytes = 32;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The line of row r (from 0), CR LF included: kRowBytes bytes.
std::string line_of(long r)
{
    char text[64];
    std::snprintf(text, sizeof text, "P%010ld.LBL %08ld      \r\n", r, r);
    return text;
}

bool write_index(const std::string& label, const std::string& data, long rows)
{
    FILE* f = std::fopen(label.c_str(), "wb");
    if (!f)
        return false;
    std::fprintf(f,
                 "PDS_VERSION_ID = PDS3\nRECORD_TYPE = STREAM\n"
                 "^INDEX_TABLE = \"QUORVEL_TIOB.TAB\"\nOBJECT = INDEX_TABLE\nINTERCHANGE_FORMAT = ASCII\n"
                 "ROWS = %ld\nCOLUMNS = 2\nROW_BYTES = %ld\nOBJECT = COLUMN\nNAME = FILE_NAME\n"
                 "DATA_TYPE = CHARACTER\nSTART_BYTE = 1\nBYTES = 15\nEND_OBJECT = COLUMN\nOBJECT = COLUMN\n"
                 "NAME = N\nDATA_TYPE = ASCII_INTEGER\nSTART_BYTE = 17\nBYTES = 8\nEND_OBJECT = COLUMN\n"
                 "END_OBJECT = INDEX_TABLE\nEND\n",
                 rows, kRowBytes);
    if (std::fclose(f) != 0)
        return false;
    f = std::fopen(data.c_str(), "wb");
    if (!f)
        return false;
    std::string block;
    for (long r = 0; r < rows; ++r) {
        block += line_of(r);
        if (block.size() >= (1 << 20) || r + 1 == rows) {
            std::fwrite(block.data(), 1, block.size(), f);
            block.clear();
        }
    }
    return std::fclose(f) == 0;
}

// The plainest read of the whole file; its bytes, so that nothing is left
// out.
size_t plain_read(const std::string& data)
{
    static std::vector<char> piece(64 * 1024);
    FILE* f = std::fopen(data.c_str(), "rb");
    if (!f)
        return 0;
    size_t total = 0;
    for (size_t n; (n = std::fread(piece.data(), 1, piece.size(), f)) > 0;)
        total += n;
    std::fclose(f);
    return total;
}

// The text the window shows for row r (from 0) of the generated index.
std::string shown_text(long r)
{
    char want[64];
    std::snprintf(want, sizeof want, "%ld\tP%010ld.LBL\t%08ld\t", r + 1, r, r);
    return want;
}

// Opens the index as File Open does; the window, or NULL_WIN.  *first is
// the first line it shows.
WINDOW open_index(const std::string& label, std::string* first)
{
    cmdline_fname = label;
    open_object(0);
    xvtq::pump();
    const WINDOW w = xvtq::find_window(QL_WIN_TABLE);
    const WINDOW ctl = w ? xvtcm_get_ctl_window(w, 1) : NULL_WIN;
    *first = ctl != NULL_WIN ? xvtq::table_cached_line(ctl, 0, nullptr) : "";
    return w;
}

void close_window(WINDOW w)
{
    if (w == NULL_WIN)
        return;
    xvt_vobj_destroy(w);
    xvtq::pump();
}

// The last row the window can show: the paging dialog sent to the last
// row page.
std::string last_row_shown(WINDOW w, long rows)
{
    const WINDOW dlg = xvtq::find_window(116);
    const WINDOW ctl = xvtcm_get_ctl_window(w, 1);
    if (dlg == NULL_WIN || ctl == NULL_WIN)
        return "";
    xvtq::edit(dlg, 4, std::to_string((rows + 99) / 100));
    xvtq::press(dlg, 5);
    xvtq::pump();
    const char* text = table_get_line(ctl, xvtq::table_line_count(ctl) - 1);
    return text ? text : "";
}

struct Result {
    bool ok = false;
    double ratio = 0, spread = 0;
};

Result open_ratio(const std::string& dir, long rows)
{
    Result out;
    const std::string label = dir + "/quorvel_table_index_open_bench.lbl", data = dir + "/QUORVEL_TIOB.TAB";
    if (!write_index(label, data, rows)) {
        std::fprintf(stderr, "cannot write the index in %s\n", dir.c_str());
        return out;
    }
    plain_read(data);  // into the page cache before anything is timed
    std::vector<double> floor_a, open_s, floor_b;
    size_t read_bytes = 0;
    bool shown_right = true;
    for (int k = 0; k < kRuns; ++k) {
        floor_a.push_back(viewer_bench::seconds_of([&] { read_bytes = plain_read(data); }));
        std::string first;
        WINDOW w = NULL_WIN;
        open_s.push_back(viewer_bench::seconds_of([&] { w = open_index(label, &first); }));
        if (w == NULL_WIN || first != shown_text(0)) {
            std::fprintf(stderr, "%ld lines: the window did not open on row 1 (\"%s\")\n", rows, first.c_str());
            shown_right = false;
        }
        if (k == 0 && w != NULL_WIN) {
            const std::string last = last_row_shown(w, rows);
            if (last != shown_text(rows - 1)) {
                std::fprintf(stderr, "%ld lines: the last row shows \"%s\", its line holds \"%s\"\n", rows,
                             last.c_str(), shown_text(rows - 1).c_str());
                shown_right = false;
            }
        }
        close_window(w);
        floor_b.push_back(viewer_bench::seconds_of([&] { read_bytes = plain_read(data); }));
    }
    const double fa = median(floor_a), fb = median(floor_b), open = median(open_s);
    const double floor = std::min(fa, fb);
    out.ratio = open / floor;
    out.spread = std::max(fa, fb) / floor;
    out.ok = shown_right && read_bytes == size_t(rows * kRowBytes);
    std::printf("STREAM index open, %ld lines (%zu bytes): open %.1f ms, plain read %.1f ms (floor's spread "
                "%.2fx); ratio %.2f (target %.1f)%s\n",
                rows, read_bytes, open * 1000, floor * 1000, out.spread, out.ratio, kTarget,
                out.ratio <= kTarget ? "" : "  MISSED");
    std::remove(label.c_str());
    std::remove(data.c_str());
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string dir = viewer_bench::scratch_dir(argc, argv);
    viewer_bench::start_viewer(argv[0]);
    xvtq::auto_dismiss_messages(true);
    const Result one = open_ratio(dir, 1000000);
    const Result four = open_ratio(dir, 4000000);
    xvt_app_destroy();
    // The open grows with the lines: 4 times the lines take no more than 4
    // times the time, as far as the run can tell.
    const bool linear = four.ratio <= one.ratio * std::max(one.spread, four.spread) * 1.25;
    std::printf("4M-line ratio against the 1M-line one: %.2f (%s)\n", four.ratio / one.ratio,
                linear ? "grows with the lines" : "grows faster than the lines");
    const bool met = one.ok && four.ok && one.ratio <= kTarget && four.ratio <= kTarget && linear;
    return met ? 0 : 1;
}

// Opening a STREAM index table in the table window 106, headless through
// the toolkit layer's test mode, at 1,000,000 and 4,000,000 lines: from
// File Open until the window shows its first page, as a user meets it,
// the first open in a fresh process of its own.  The rows of a STREAM file
// are its lines, so the open must look at every byte once; the floor is
// the plainest read of the same file (fopen and fread of it whole in 64
// KiB pieces), in a fresh process too.
//
// A fresh process pays for every page of memory it touches first (here
// tens of microseconds a page on a busy machine), and the open must keep
// the place of every row: at the least a byte a row, which the read does
// not need.  The window itself (its label read, its widgets, its first
// page drawn) costs the same whatever the rows, several milliseconds,
// which a 32 MB read does not dwarf.  And the read copies from the page
// cache at several gigabytes a second, where finding a row's end and
// keeping its place costs some 10-15 ns a row more: the rows' own work
// measures 3.3-4.6x the read here, idle or busy.  So the target the
// machine can meet is 4x the read plus the first touch of a byte a row
// plus the open of a one-row index, the latter two measured here in fresh
// processes as well; the open also grows with the lines (the 4M-line
// ratio no worse than the 1M-line one by more than the run's own spread).
//
// The floor, the open, the touch, the one-row open and the floor again
// take turns in fresh processes, several times; the ratio is the median
// over the turns, and the target stands with the floor's own spread (how
// far its two runs of a turn differ, the median over the turns).  The window's first and last rows
// are checked against the lines written, so the open timed real work.
//
// Usage: table_index_open_bench [scratch directory]   (default: $TMPDIR or /tmp)
//        table_index_open_bench --read FILE | --touch BYTES | --open LABEL ROWS
//            one run in this process: "seconds peak_kb" on the standard output
// Exit status 0 when the targets are met, 1 otherwise; the ratios are
// printed either way.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>

#include "child_runs.h"
#include "floor_verdict.h"
#include "tables.h"
#include "viewer_bench.h"

namespace {

constexpr int kRuns = 9;
constexpr double kTarget = 4.0;
constexpr long kRowBytes = 32;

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
    const std::string data_name = data.substr(data.find_last_of('/') + 1);
    std::fprintf(f,
                 "PDS_VERSION_ID = PDS3\nRECORD_TYPE = STREAM\n"
                 "^INDEX_TABLE = \"%s\"\nOBJECT = INDEX_TABLE\nINTERCHANGE_FORMAT = ASCII\n"
                 "ROWS = %ld\nCOLUMNS = 2\nROW_BYTES = %ld\nOBJECT = COLUMN\nNAME = FILE_NAME\n"
                 "DATA_TYPE = CHARACTER\nSTART_BYTE = 1\nBYTES = 15\nEND_OBJECT = COLUMN\nOBJECT = COLUMN\n"
                 "NAME = N\nDATA_TYPE = ASCII_INTEGER\nSTART_BYTE = 17\nBYTES = 8\nEND_OBJECT = COLUMN\n"
                 "END_OBJECT = INDEX_TABLE\nEND\n",
                 data_name.c_str(), rows, kRowBytes);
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

// The same index with one row, beside the other: what the window costs
// whatever the rows.
bool write_one_row_index(const std::string& label)
{
    const std::string dir = label.substr(0, label.find_last_of('/'));
    return write_index(label, dir + "/QUORVEL_TIOB1.TAB", 1);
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

// ---- the children: one run each, "seconds peak_kb" on the standard output ----

int child_read(const std::string& data)
{
    size_t bytes = 0;
    const double s = viewer_bench::seconds_of([&] { bytes = plain_read(data); });
    if (bytes == 0)
        return 1;
    std::printf("%.6f %ld\n", s, child_runs::peak_kb());
    return 0;
}

// The first touch of `bytes` fresh bytes, a byte a row: the least an open
// that keeps every row's place pays for its memory in a fresh process.
int child_touch(long bytes)
{
    const double s = viewer_bench::seconds_of([&] {
        void* m = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            std::exit(1);
        for (long k = 0; k < bytes; k += 4096)
            static_cast<volatile char*>(m)[k] = 1;
    });
    std::printf("%.6f %ld\n", s, child_runs::peak_kb());
    return 0;
}

int child_open(const std::string& label, long rows)
{
    viewer_bench::start_viewer("table_index_open_bench");
    xvtq::auto_dismiss_messages(true);
    std::string first;
    WINDOW w = NULL_WIN;
    const double s = viewer_bench::seconds_of([&] { w = open_index(label, &first); });
    if (w == NULL_WIN || first != shown_text(0)) {
        std::fprintf(stderr, "%ld lines: the window did not open on row 1 (\"%s\")\n", rows, first.c_str());
        return 1;
    }
    // A one-row index has no further page; its first row is its last.
    const std::string last = rows > 1 ? last_row_shown(w, rows) : first;
    if (last != shown_text(rows - 1)) {
        std::fprintf(stderr, "%ld lines: the last row shows \"%s\", its line holds \"%s\"\n", rows, last.c_str(),
                     shown_text(rows - 1).c_str());
        return 1;
    }
    std::printf("%.6f %ld\n", s, child_runs::peak_kb());
    close_window(w);
    xvt_app_destroy();
    return 0;
}

struct Result {
    bool ok = false;
    double ratio = 0, spread = 1;
};

Result open_ratio(const char* self, const std::string& dir, long rows)
{
    Result out;
    const std::string label = dir + "/quorvel_table_index_open_bench.lbl", data = dir + "/QUORVEL_TIOB.TAB";
    const std::string one_label = dir + "/quorvel_table_index_open_bench_1.lbl";
    if (!write_index(label, data, rows) || !write_one_row_index(one_label)) {
        std::fprintf(stderr, "cannot write the index in %s\n", dir.c_str());
        return out;
    }
    plain_read(data);  // into the page cache before anything is timed
    const std::vector<std::string> read{self, "--read", data}, touch{self, "--touch", std::to_string(rows)},
        open{self, "--open", label, std::to_string(rows)}, open_one{self, "--open", one_label, "1"};
    floor_verdict::Rounds rounds;
    std::vector<double> touches, windows;
    for (int k = 0; k < kRuns; ++k) {
        const child_runs::Run a = child_runs::spawn_run(read), o = child_runs::spawn_run(open),
                              t = child_runs::spawn_run(touch), w = child_runs::spawn_run(open_one),
                              b = child_runs::spawn_run(read);
        if (a.seconds < 0 || o.seconds < 0 || t.seconds < 0 || w.seconds < 0 || b.seconds < 0) {
            std::fprintf(stderr, "%ld lines: a run failed\n", rows);
            return out;
        }
        rounds.add(a.seconds, o.seconds, b.seconds);
        touches.push_back(t.seconds);
        windows.push_back(w.seconds);
    }
    // The target in the floor's terms: 4 reads, the touch of a byte a row
    // and the window's own cost, against the read.
    const double floor = rounds.floor_seconds(), touch_s = floor_verdict::Rounds::median(touches);
    const double window_s = floor_verdict::Rounds::median(windows);
    const double target = kTarget + (touch_s + window_s) / floor;
    out.ratio = rounds.ratio();
    out.spread = rounds.spread();
    out.ok = !rounds.missed(target);
    std::printf("STREAM index first open, %ld lines (%ld bytes), fresh processes: open %.1f ms, plain read %.1f ms, "
                "first touch of a byte a row %.1f ms, one-row open %.1f ms; %s\n",
                rows, rows * kRowBytes, rounds.timed_seconds() * 1000, floor * 1000, touch_s * 1000,
                window_s * 1000, rounds.verdict(target).c_str());
    std::printf("  (target: %.1fx the read, the touch and the one-row open, %.2fx the read here)\n", kTarget, target);
    std::remove(label.c_str());
    std::remove(one_label.c_str());
    std::remove((dir + "/QUORVEL_TIOB1.TAB").c_str());
    std::remove(data.c_str());
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--read") == 0)
        return child_read(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--touch") == 0)
        return child_touch(std::atol(argv[2]));
    if (argc == 4 && std::strcmp(argv[1], "--open") == 0)
        return child_open(argv[2], std::atol(argv[3]));
    const std::string dir = viewer_bench::scratch_dir(argc, argv);
    const Result one = open_ratio(argv[0], dir, 1000000);
    const Result four = open_ratio(argv[0], dir, 4000000);
    // The open grows with the lines: 4 times the lines take no more than 4
    // times the time, as far as the run can tell.
    const bool linear = four.ratio <= one.ratio * std::max(one.spread, four.spread) * 1.25;
    std::printf("4M-line ratio against the 1M-line one: %.2f (%s)\n", four.ratio / one.ratio,
                linear ? "grows with the lines" : "grows faster than the lines");
    return one.ok && four.ok && linear ? 0 : 1;
}

// Band changes and spectrum clicks in the qube viewer, on qubes shaped as
// users meet them: their cores carry special values, and some pixels hold
// them.  Headless through the toolkit layer's test mode.
//
//   ISIS real    1024 x 1024 x 24, band-sequential PC_REAL, CORE_NULL =
//                16#FF7FFFFB# and the four saturations of ISIS; the pixels
//                outside a disc (a projected image's margin) are null.
//   VIMS 16-bit  512 x 512 x 64, interleaved by line, SUN_INTEGER with
//                CORE_NULL = -8192 below CORE_VALID_MINIMUM, rescaled by
//                its band multipliers; one pixel in nine is null.
//
//   change  the Qube Control Center's band-forward button: the next band
//           read, scaled and shown in a new image window, the old one
//           destroyed.  Against it, in the same run, the band's read alone
//           (KyReadImageFromQube), which a change cannot be had without.
//   click   in the spectrum view, the sample-forward button: the next
//           pixel's spectrum read and shown (table, spectrogram, data and
//           back-plane windows), the old ones destroyed.  Against it, the
//           pixel's items read with one pread each.
//
// Each figure is the median of its runs, in milliseconds, printed with
// its ratio to its floor.  The guards are loose (a change within 8 x its
// read and 60 ms, a click under 250 ms): a machine's load moves these
// figures by more than a tight bound would allow; pair the program with
// another build's, in turns, to compare two builds.
//
// Usage: qube_view_bench [scratch directory]   (default: $TMPDIR or /tmp)
// Exit status 0 when every guard is met, 1 otherwise.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kyl.h"
#include "qube_state.h"
#include "spectrum_windows.h"
#include "tables.h"
#include "viewer_bench.h"

namespace {

constexpr int kRuns = 9;
constexpr long kHeader = 4096;

struct Shape {
    const char* name;
    long samples, lines, bands;
    bool real;  // PC_REAL 4 bytes, else SUN_INTEGER 2 bytes
    bool by_line;  // (SAMPLE,BAND,LINE), else (SAMPLE,LINE,BAND)
};

const Shape kShapes[] = {
    {"ISIS real, PC_REAL, BSQ", 1024, 1024, 24, true, false},
    {"VIMS 16-bit, SUN_INTEGER, BIL", 512, 512, 64, false, true},
};

long item_bytes(const Shape& s) { return s.real ? 4 : 2; }

bool is_null(const Shape& s, long x, long y)
{
    if (s.real) {
        const double dx = (x - s.samples / 2.0) / (s.samples / 2.0), dy = (y - s.lines / 2.0) / (s.lines / 2.0);
        return dx * dx + dy * dy > 0.9;
    }
    return (x + 2 * y) % 9 == 0;
}

void put_item(const Shape& s, std::string* out, long x, long y, long b)
{
    if (s.real) {
        uint32_t u = 0xFF7FFFFBu;  // ISIS's null
        if (!is_null(s, x, y)) {
            const float f = float(0.05 + 0.0004 * double((x * 7 + y * 3 + b * 11) % 1000));
            std::memcpy(&u, &f, 4);
        }
        for (int i = 0; i < 4; ++i)
            out->push_back(char((u >> (8 * i)) & 0xFF));  // least significant byte first
    } else {
        const int v = is_null(s, x, y) ? -8192 : int((x * 7 + y * 13 + b * 101) % 4000);
        out->push_back(char((v >> 8) & 0xFF));
        out->push_back(char(v & 0xFF));
    }
}

bool write_product(const std::string& path, const Shape& s)
{
    const std::string n = std::to_string(s.samples), l = std::to_string(s.lines), b = std::to_string(s.bands);
    std::string centres, mults;
    for (long k = 1; k <= s.bands; ++k) {
        if (k > 1) {
            centres += ',';
            mults += ',';
        }
        centres += std::to_string(k);
        mults += "0.5";
    }
    std::string label = "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 4096\r\n"
                        "LABEL_RECORDS = 1\r\n^QUBE = 2\r\nOBJECT = QUBE\r\n AXES = 3\r\n";
    if (s.real)
        label += " AXIS_NAME = (SAMPLE,LINE,BAND)\r\n CORE_ITEMS = (" + n + "," + l + "," + b +
                 ")\r\n CORE_ITEM_BYTES = 4\r\n CORE_ITEM_TYPE = PC_REAL\r\n CORE_NULL = 16#FF7FFFFB#\r\n"
                 " CORE_LOW_REPR_SATURATION = 16#FF7FFFFC#\r\n CORE_LOW_INSTR_SATURATION = 16#FF7FFFFD#\r\n"
                 " CORE_HIGH_INSTR_SATURATION = 16#FF7FFFFE#\r\n CORE_HIGH_REPR_SATURATION = 16#FF7FFFFF#\r\n";
    else
        label += " AXIS_NAME = (SAMPLE,BAND,LINE)\r\n CORE_ITEMS = (" + n + "," + b + "," + l +
                 ")\r\n CORE_ITEM_BYTES = 2\r\n CORE_ITEM_TYPE = SUN_INTEGER\r\n CORE_VALID_MINIMUM = -4095\r\n"
                 " CORE_NULL = -8192\r\n CORE_LOW_REPR_SATURATION = -32767\r\n CORE_LOW_INSTR_SATURATION = -32766\r\n"
                 " CORE_HIGH_INSTR_SATURATION = -32765\r\n CORE_HIGH_REPR_SATURATION = -32764\r\n";
    label += " SUFFIX_BYTES = 4\r\n SUFFIX_ITEMS = (0,0,0)\r\n GROUP = BAND_BIN\r\n  BAND_BIN_CENTER = (" + centres +
             ")\r\n  BAND_BIN_MULTIPLIER = (" + mults +
             ")\r\n  BAND_BIN_UNIT = MICROMETER\r\n END_GROUP = BAND_BIN\r\nEND_OBJECT = QUBE\r\nEND\r\n";
    if (long(label.size()) > kHeader)
        return false;
    label.resize(size_t(kHeader), ' ');
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(label.data(), 1, label.size(), f) == label.size();
    std::string row;
    const long outer = s.by_line ? s.lines : s.bands, middle = s.by_line ? s.bands : s.lines;
    for (long o = 0; o < outer && ok; ++o)
        for (long m = 0; m < middle && ok; ++m) {
            row.clear();
            for (long x = 0; x < s.samples; ++x)
                s.by_line ? put_item(s, &row, x, o, m) : put_item(s, &row, x, m, o);
            ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
        }
    return std::fclose(f) == 0 && ok;
}

// The items of pixel (x, y) (0-based), one pread each; the bytes read.
long pixel_reads(const std::string& path, const Shape& s, long x, long y)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return 0;
    const long item = item_bytes(s);
    unsigned char v[4];
    long done = 0;
    for (long b = 0; b < s.bands; ++b) {
        const long index = s.by_line ? (y * s.bands + b) * s.samples + x : (b * s.lines + y) * s.samples + x;
        done += long(::pread(fd, v, size_t(item), kHeader + index * item));
    }
    ::close(fd);
    return done;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void close_all()
{
    if (WINDOW dlg = xvtq::find_window(QL_DLG_QUBE))
        xvtq::close(dlg);
    for (int rid : {QL_WIN_IMAGE_RID, QL_WIN_TABLE, QL_WIN_SPECTRUM})
        for (WINDOW w : xvtq::windows_of(rid))
            xvtq::close(w);
    xvtq::pump();
}

}  // namespace

int main(int argc, char** argv)
{
    viewer_bench::start_viewer(argv[0]);
    xvtq::auto_dismiss_messages(true);
    bool met = true;
    for (const Shape& s : kShapes) {
        const std::string product = viewer_bench::scratch_dir(argc, argv) + "/qube_view_bench_" +
                                    std::to_string(getpid()) + ".qub";
        if (!write_product(product, s)) {
            std::fprintf(stderr, "cannot write %s\n", product.c_str());
            std::remove(product.c_str());
            return 1;
        }
        auto fail = [&](const char* what) {
            std::fprintf(stderr, "%s: %s\n", s.name, what);
            close_all();
            std::remove(product.c_str());
            return 1;
        };
        if (viewer_bench::open_window(product) == NULL_WIN || !xvtq::find_window(QL_DLG_QUBE))
            return fail("the qube did not open");
        const WINDOW dlg = xvtq::find_window(QL_DLG_QUBE);
        Qstate* q = reinterpret_cast<Qstate*>(xvt_vobj_get_data(dlg));
        ODLTREE qube = q->genstate->lstate->op;

        std::vector<double> change, read, click, floor;
        for (int k = 0; k < kRuns; ++k) {
            const long band = q->band + 1;
            read.push_back(1e3 * viewer_bench::seconds_of([&] { KyDeleteObject(KyReadImageFromQube(qube, int(band))); }));
            change.push_back(1e3 * viewer_bench::seconds_of([&] {
                xvtq::press(dlg, 6);  // band forward
                xvtq::pump();
            }));
            if (q->band != band || xvtq::windows_of(QL_WIN_IMAGE_RID).size() != 1)
                return fail("a band change did not happen");
        }
        xvtq::press(dlg, 2);  // sample forward: the spectrum view of the pixel shown
        xvtq::pump();
        if (q->view_as_image || xvtq::windows_of(QL_WIN_TABLE).size() != 1)
            return fail("the spectrum view did not open");
        for (int k = 0; k < kRuns; ++k) {
            const long sample = q->sample + 1;
            floor.push_back(1e3 * viewer_bench::seconds_of([&] { pixel_reads(product, s, sample - 1, q->line - 1); }));
            click.push_back(1e3 * viewer_bench::seconds_of([&] {
                xvtq::press(dlg, 2);
                xvtq::pump();
            }));
            if (q->sample != sample || xvtq::windows_of(QL_WIN_TABLE).size() != 1)
                return fail("a spectrum click did not happen");
        }
        close_all();
        std::remove(product.c_str());

        const double c = median(change), r = median(read), k = median(click), f = median(floor);
        const bool change_met = c <= 8 * r + 60, click_met = k < 250;
        met = met && change_met && click_met;
        std::printf("qube %ldx%ldx%ld, %s (medians of %d)\n", s.samples, s.lines, s.bands, s.name, kRuns);
        std::printf("  change  %8.2f ms  ratio %6.2f to the band's read (%.2f ms; guard 8 x + 60 ms)%s\n", c, c / r, r,
                    change_met ? "" : " MISSED");
        std::printf("  click   %8.2f ms  ratio %6.1f to the pixel's reads (%.3f ms; guard under 250 ms)%s\n", k, k / f,
                    f, click_met ? "" : " MISSED");
        std::fflush(stdout);
    }
    return met ? 0 : 1;
}

// Speed and memory of the image window on a large product, headless through
// the toolkit layer's test mode.
//
//   open8   a generated 10000 x 10000 8-bit unsigned image opened the
//           same way, against fread of its bytes into a toolkit image of
//           its size, in turns with it.  Target: within 2x.
//   open    a generated 10000 x 10000 MSB 16-bit image (attached label, no
//           MINIMUM/MAXIMUM, so the samples are scanned for their range)
//           opened in image window 101 until its first paint is done,
//           against the plainest code that reads the same samples in the same
//           run: fread of the image bytes, then a byte swap of every sample,
//           into memory of the kind the display image gets (a toolkit image
//           of the samples' size: fresh pages, with the huge-page hint where
//           the system has it), allocated afresh in every run as the
//           window's is.  Target: within 2x of the baseline.
//   scroll  a page of scrolling in the 800 x 800 view and the repaint it
//           causes, against a repaint of the whole view where it stands.
//           Target: within 2x (a fixed 5 ms passed or failed with the
//           machine's load).
//   memory  the peak resident memory the open adds, per pixel.  Target:
//           under 2.5 bytes per pixel.
//   first   the first open of a freshly started viewer: what a user pays,
//           the first use of the process's memory included, against the
//           baseline's first run in a freshly started viewer, which meets
//           the same state of the system (medians of five fresh processes
//           each).  Target: within 2x, as for the best: a first open must
//           pay for nothing that later ones find ready.
//
// Open and baseline take turns, the baseline before and after each open;
// every speed target against the baseline stands with the spread the
// baseline shows against itself in the run (how far its two runs of a turn
// differ, the median over the turns).  The first runs are given beside them.
//
// Usage: image_window_bench [scratch directory]   (default: $TMPDIR or /tmp)
// Exit status 0 when every target is met, 1 otherwise.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "viewer_bench.h"

namespace {

using viewer_bench::open_window;
using viewer_bench::seconds_of;

constexpr long kSide = 10000;
constexpr double kScrollTarget = 2.0;
constexpr long kLabelBytes = 2048;

// A VmRSS-style field of /proc/self/status in bytes.
long status_bytes(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0)
            return std::atol(line.c_str() + n + 1) * 1024;
    return -1;
}

// Starts a new peak of resident memory (Linux: "5" to clear_refs).
void reset_peak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The 16-bit product, or with `bits` 8 one of unsigned bytes.
bool write_product(const std::string& path, int bits = 16)
{
    std::string label = "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = UNDEFINED\r\n^IMAGE = 2049 <BYTES>\r\n"
                        "OBJECT = IMAGE\r\n LINES = 10000\r\n LINE_SAMPLES = 10000\r\n SAMPLE_BITS = 16\r\n"
                        " SAMPLE_TYPE = MSB_INTEGER\r\nEND_OBJECT = IMAGE\r\nEND\r\n";
    if (bits == 8)
        label = "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = UNDEFINED\r\n^IMAGE = 2049 <BYTES>\r\n"
                "OBJECT = IMAGE\r\n LINES = 10000\r\n LINE_SAMPLES = 10000\r\n SAMPLE_BITS = 8\r\n"
                " SAMPLE_TYPE = MSB_UNSIGNED_INTEGER\r\nEND_OBJECT = IMAGE\r\nEND\r\n";
    label.resize(size_t(kLabelBytes), ' ');
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(label.data(), 1, label.size(), f) == label.size();
    std::vector<unsigned char> row(size_t(kSide) * size_t(bits / 8));
    for (long y = 0; y < kSide && ok; ++y) {
        for (long x = 0; x < kSide; ++x) {
            const int v = int((x * 7 + y * 3) % 4000) - 500;  // -500 .. 3499
            if (bits == 8) {
                row[size_t(x)] = static_cast<unsigned char>(v & 0xFF);
                continue;
            }
            row[size_t(2 * x)] = static_cast<unsigned char>((v >> 8) & 0xFF);
            row[size_t(2 * x + 1)] = static_cast<unsigned char>(v & 0xFF);
        }
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    return std::fclose(f) == 0 && ok;
}

// The 8-bit product's baseline: fread of the image bytes into a toolkit
// image of 10000 rows of 10000 bytes, the display image's own kind.
uint64_t baseline8(const std::string& path)
{
    XVT_IMAGE into = xvt_image_create(XVT_IMAGE_CL8, short(kSide), short(kSide), nullptr);
    FILE* f = into ? std::fopen(path.c_str(), "rb") : nullptr;
    uint64_t sum = 0;
    if (f && std::fseek(f, kLabelBytes, SEEK_SET) == 0) {
        for (short y = 0; y < kSide; ++y) {
            unsigned char* row = xvt_image_get_scanline(into, y);
            if (std::fread(row, 1, size_t(kSide), f) != size_t(kSide))
                break;
            sum += row[y];
        }
    }
    if (f)
        std::fclose(f);
    xvt_image_destroy(into);
    return sum;
}

// The baseline: fread of the image bytes, then a byte swap of every
// sample, into a toolkit image of 10000 rows of 20000 bytes.
uint64_t baseline(const std::string& path)
{
    XVT_IMAGE into = xvt_image_create(XVT_IMAGE_CL8, short(2 * kSide), short(kSide), nullptr);
    FILE* f = into ? std::fopen(path.c_str(), "rb") : nullptr;
    uint64_t sum = 0;
    if (f && std::fseek(f, kLabelBytes, SEEK_SET) == 0) {
        for (short y = 0; y < kSide; ++y) {
            unsigned char* row = xvt_image_get_scanline(into, y);
            if (std::fread(row, 2, size_t(kSide), f) != size_t(kSide))
                break;
            for (long x = 0; x < kSide; ++x) {
                uint16_t v;
                std::memcpy(&v, row + 2 * x, 2);
                v = uint16_t((v >> 8) | (v << 8));
                std::memcpy(row + 2 * x, &v, 2);
                sum += v;
            }
        }
    }
    if (f)
        std::fclose(f);
    xvt_image_destroy(into);
    return sum;
}

constexpr const char* kFirstFlag = "--first";

// The child of a first run: a freshly started viewer opens the product
// ("open") or the baseline reads it ("read") once; the seconds go to the
// standard output.
int first_run(const char* program, const std::string& what, const std::string& path)
{
    viewer_bench::start_viewer(program);
    WINDOW w = NULL_WIN;
    const double s = what == "read" ? seconds_of([&] { baseline(path); }) : seconds_of([&] { w = open_window(path); });
    if (what != "read" && w == NULL_WIN)
        return 1;
    std::printf("%.6f\n", s);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], kFirstFlag) == 0)
        return first_run(argv[0], argv[2], argv[3]);
    const std::string dir = viewer_bench::scratch_dir(argc, argv);
    const std::string path = dir + "/quorvel_image_window_bench.img";
    if (!write_product(path)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }

    const floor_verdict::Rounds first = viewer_bench::first_rounds(kFirstFlag, "read", "open", path, 5);
    if (first.empty()) {
        std::fprintf(stderr, "a first run failed\n");
        std::remove(path.c_str());
        return 1;
    }

    viewer_bench::start_viewer("image_window_bench");

    // Baseline first, so that the file is in the page cache for both.
    uint64_t sum = baseline(path);

    // Peak memory of the first open.
    reset_peak();
    const long rss0 = status_bytes("VmRSS:");
    WINDOW w = NULL_WIN;
    seconds_of([&] { w = open_window(path); });
    const long peak = status_bytes("VmHWM:");
    if (w == NULL_WIN) {
        std::fprintf(stderr, "the image window did not open\n");
        return 1;
    }
    const std::vector<std::string> drawn = xvtq::draw_log(w);
    bool painted = false;
    for (const std::string& op : drawn)
        painted = painted || op.rfind("image", 0) == 0;
    const double per_pixel = double(peak - rss0) / double(kSide * kSide);

    // The baseline, the open and the baseline again in turns.
    floor_verdict::Rounds open16;
    for (int run = 0; run < 3; ++run) {
        xvt_vobj_destroy(w);
        xvtq::pump();
        const double before = seconds_of([&] { sum = baseline(path); });
        const double open_s = seconds_of([&] { w = open_window(path); });
        open16.add(before, open_s, seconds_of([&] { sum = baseline(path); }));
    }

    // Scrolling: pages down and back up, each with the repaint it causes,
    // between two repaints of the whole view where it stands.
    const int kScrolls = 40;
    double scroll_total = 0, scroll_worst = 0;
    floor_verdict::Rounds scrolls;
    const auto repaint = [&] {
        return seconds_of([&] {
            xvt_dwin_invalidate_rect(w, nullptr);
            xvtq::pump();
        });
    };
    for (int k = 0; k < kScrolls; ++k) {
        const SCROLL_CONTROL what = (k / 10) % 2 == 0 ? SC_PAGE_DOWN : SC_PAGE_UP;
        const double before = repaint();
        const double s = seconds_of([&] {
            xvtq::scroll(w, VSCROLL, what);
            xvtq::pump();
        });
        scrolls.add(before, s, repaint());
        scroll_total += s;
        scroll_worst = std::max(scroll_worst, s);
    }
    RCT client{};
    xvt_vobj_get_client_rect(w, &client);
    xvt_vobj_destroy(w);
    xvtq::pump();

    // The 8-bit open against its own baseline, before and after it in
    // turns.
    const std::string path8 = dir + "/quorvel_image_window_bench8.img";
    floor_verdict::Rounds open8;
    uint64_t sum8 = 0;
    const bool wrote8 = write_product(path8, 8);
    bool painted8 = wrote8;
    for (int run = 0; run < 4 && wrote8; ++run) {
        const double before = seconds_of([&] { sum8 = baseline8(path8); });
        WINDOW w8 = NULL_WIN;
        const double open_s = seconds_of([&] { w8 = open_window(path8); });
        if (w8 == NULL_WIN) {
            painted8 = false;
            break;
        }
        xvt_vobj_destroy(w8);
        xvtq::pump();
        open8.add(before, open_s, seconds_of([&] { sum8 = baseline8(path8); }));
    }
    std::remove(path8.c_str());
    xvt_app_destroy();
    std::remove(path.c_str());

    const double scroll_ms = 1000.0 * scroll_total / kScrolls;
    const auto missed = [](bool met) { return met ? "" : " MISSED"; };
    std::printf("baseline fread + byte swap of 10000 x 10000 16-bit: %.3f s (checksum %llu)\n", open16.floor_seconds(),
                (unsigned long long)sum);
    std::printf("open in image window until first paint:            %.3f s  %s%s\n", open16.timed_seconds(),
                open16.verdict(2.0).c_str(), painted ? "" : "  NOT PAINTED");
    std::printf("first open of a fresh viewer (medians of 5):         %.3f s, the baseline's first run %.3f s: %s\n",
                first.timed_seconds(), first.floor_seconds(), first.verdict(2.0).c_str());
    std::printf("page scroll + repaint of a %d x %d view:            %.2f ms mean, %.2f ms worst; against a repaint "
                "in place (%.2f ms): %s\n",
                client.right, client.bottom, scroll_ms, 1000.0 * scroll_worst, 1000.0 * scrolls.floor_seconds(),
                scrolls.verdict(kScrollTarget).c_str());
    std::printf("peak memory added by the open:                       %.2f bytes per pixel (target 2.5)%s\n",
                per_pixel, missed(per_pixel < 2.5));
    std::printf("baseline fread of 10000 x 10000 8-bit:              %.3f s (checksum %llu)\n", open8.floor_seconds(),
                (unsigned long long)sum8);
    std::printf("8-bit open in image window until first paint:        %.3f s  %s%s\n", open8.timed_seconds(),
                open8.verdict(2.0).c_str(), painted8 ? "" : "  NOT OPENED");
    return painted && painted8 && !open16.empty() && !open8.empty() && !open16.missed(2.0) && !open8.missed(2.0) &&
                   !first.missed(2.0) && !scrolls.missed(kScrollTarget) && per_pixel < 2.5
               ? 0
               : 1;
}

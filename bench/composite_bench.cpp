// Speed and memory of the colour composite of an 8000 x 8000 3-band 8-bit
// image, headless through the toolkit layer's test mode.
//
//   baseline   reading the three bands through image handles, in strips of
//              128 lines as the composite reads them (into one buffer
//              reused from strip to strip), into memory of the kind the
//              composite's image gets: a toolkit image of the bands' size
//              (fresh pages, with the huge-page hint where the system has
//              it), allocated afresh in every run as the composite's is.
//   composite  building the composite of bands 1, 2 and 3 (read, range,
//              pixels) as the band selection dialog's Apply does before
//              the multi-band window opens, the range found from the
//              samples (8 to 247); and the same bands labelled with a range
//              of 16 to 239.
//   Target: the composite within 2x of the baseline, the baseline before
//   and after it in turns, times the spread the baseline shows against
//   itself in the run (every speed target here).
//   first      the first composite a freshly started viewer builds: what
//              a user's first Apply pays, the first use of the process's
//              memory included, against the baseline's first read in a
//              freshly started viewer, which meets the same state of the
//              system (medians of five fresh processes each).  Target:
//              within 2x as well: a first Apply must pay for nothing that
//              later ones find ready.
//
//   memory     the peak resident memory (ru_maxrss) of a child process that
//              starts the viewer, opens the product, applies bands 1, 2 and
//              3 in the band selection dialog and shows the multi-band
//              window, against the three bands' bytes (192 MB).  The child
//              checks that the window shows the composite's pixels.
//   Target: at most 1.5x.
//
// Usage: composite_bench [scratch directory]   (default: $TMPDIR or /tmp)
// Exit status 0 when every target is met, 1 otherwise.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ky_image.h"
#include "viewer_bench.h"

namespace {

constexpr long kSide = 8000;
constexpr long kStripLines = 128;  // the composite's strips
constexpr double kBandBytes = 3.0 * kSide * kSide;
constexpr double kSpeedTarget = 2.0;
constexpr double kMemoryTarget = 1.5;
constexpr const char* kChildFlag = "--show-composite";

// A detached label for the product's bands that gives their range as 16 to
// 239, so that every code goes through its colour's table.
bool write_ranged_label(const std::string& path, const std::string& product)
{
    const std::string name = product.substr(product.rfind('/') + 1);
    const std::string label = "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = UNDEFINED\r\n^IMAGE = (\"" + name +
                              "\", 2049 <BYTES>)\r\nOBJECT = IMAGE\r\n LINES = 8000\r\n LINE_SAMPLES = 8000\r\n"
                              " SAMPLE_BITS = 8\r\n SAMPLE_TYPE = UNSIGNED_INTEGER\r\n BANDS = 3\r\n"
                              " BAND_STORAGE_TYPE = BAND_SEQUENTIAL\r\n MINIMUM = 16\r\n MAXIMUM = 239\r\n"
                              "END_OBJECT = IMAGE\r\nEND\r\n";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(label.data(), 1, label.size(), f) == label.size();
    return std::fclose(f) == 0 && ok;
}

bool write_product(const std::string& path)
{
    std::string label = "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = UNDEFINED\r\n^IMAGE = 2049 <BYTES>\r\n"
                        "OBJECT = IMAGE\r\n LINES = 8000\r\n LINE_SAMPLES = 8000\r\n SAMPLE_BITS = 8\r\n"
                        " SAMPLE_TYPE = UNSIGNED_INTEGER\r\n BANDS = 3\r\n BAND_STORAGE_TYPE = BAND_SEQUENTIAL\r\n"
                        "END_OBJECT = IMAGE\r\nEND\r\n";
    label.resize(2048, ' ');
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(label.data(), 1, label.size(), f) == label.size();
    std::mt19937 rng(7);
    std::vector<unsigned char> row(static_cast<size_t>(kSide));
    for (long y = 0; y < 3 * kSide && ok; ++y) {
        for (auto& p : row)
            p = static_cast<unsigned char>(8 + rng() % 240);
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    return std::fclose(f) == 0 && ok;
}

// The baseline: the three bands, strip by strip, into a toolkit image of
// 3 x 8000 rows.  The bytes read, so that a failed read cannot pass for a
// fast one.
long long read_bands(OBJDESC* op)
{
    XVT_IMAGE into = xvt_image_create(XVT_IMAGE_CL8, short(kSide), short(3 * kSide), nullptr);
    if (!into)
        return 0;
    std::vector<char> strip(size_t(kStripLines * kSide));
    long long got = 0;
    for (int band = 1; band <= 3; ++band) {
        KY_OBJECT h = KyOpenImage(op, band);
        for (long line = 1; h && line <= kSide; line += kStripLines) {
            const long n = std::min(kStripLines, kSide - line + 1);
            if (KyReadPartialImageInto(h, line, line + n - 1, 1, kSide, strip.data(), long(strip.size())) != n * kSide)
                break;
            const char* p = strip.data();
            for (long k = 0; k < n; ++k, p += kSide)
                std::memcpy(xvt_image_get_scanline(into, short((band - 1) * kSide + line - 1 + k)), p, size_t(kSide));
            got += n * kSide;
        }
        KyCloseImage(h);
    }
    xvt_image_destroy(into);
    return got;
}

void set_field(WINDOW dlg, int id, const char* text) { xvt_vobj_set_title(xvt_win_get_ctl(dlg, id), text); }

// Opens the product as the user would: its band selection dialog, or
// NULL_WIN after a message.
WINDOW open_band_selection(const std::string& product)
{
    cmdline_fname = product;
    open_object(0);
    xvtq::pump();
    const WINDOW dlg = xvtq::find_window(132);
    if (dlg == NULL_WIN)
        std::fprintf(stderr, "no band selection dialog\n");
    return dlg;
}

// The child: the viewer as the user runs it, from the open to the window on
// show.  Exit status 0 when the window shows the composite's pixels.
int show_composite(const char* program, const std::string& product)
{
    viewer_bench::start_viewer(program);
    xvtq::auto_dismiss_messages(true);
    const WINDOW dlg = open_band_selection(product);
    if (dlg == NULL_WIN)
        return 1;
    set_field(dlg, 19, "1");
    set_field(dlg, 17, "2");
    set_field(dlg, 18, "3");
    set_field(dlg, 23, "1.0");
    set_field(dlg, 24, "1.0");
    set_field(dlg, 25, "1.0");
    xvtq::press(dlg, 11);
    xvtq::pump();
    const WINDOW w = xvtq::find_window(QL_WIN_MULTIBAND_RID);
    if (w == NULL_WIN) {
        std::fprintf(stderr, "the multi-band window did not open\n");
        return 1;
    }
    XVT_IMAGE img = reinterpret_cast<Genstate*>(xvt_vobj_get_data(w))->istate->curr_image;
    const xvtq::Capture shown = xvtq::grab(w);
    long wrong = 0, seen = 0, coloured = 0;
    for (int y = 0; y < std::min(shown.height, 300); ++y) {
        for (int x = 0; x < shown.width; ++x, ++seen) {
            wrong += shown.at(x, y) != xvt_image_get_pixel(img, short(x), short(y));
            coloured += shown.at(x, y) != 0;
        }
    }
    if (seen == 0 || wrong != 0 || coloured == 0) {
        std::fprintf(stderr, "the window shows %ld of %ld pixels wrong, %ld coloured\n", wrong, seen, coloured);
        return 1;
    }
    return 0;
}

constexpr const char* kFirstFlag = "--first";

// The composite of bands 1, 2 and 3 of the bundle's product as open_msbi
// builds it before the window exists; seconds, or -1 after a message.
double build_composite(Genstate* g)
{
    Istate* i = g->istate;
    i->lines = i->line_samples = kSide;
    i->sample_bits = 8;
    i->number_of_bands = 3;
    g->lstate->red_band = 1;
    g->lstate->green_band = 2;
    g->lstate->blue_band = 3;
    g->lstate->red_str = g->lstate->green_str = g->lstate->blue_str = 1.0f;
    int built = 0;
    const double s = viewer_bench::seconds_of([&] { built = msi_read_image(g); });
    XVT_IMAGE img = ql_take_composite(g);
    xvt_image_destroy(img);
    if (!built || !img) {
        std::fprintf(stderr, "no composite\n");
        return -1;
    }
    return s;
}

// The bands of the bundle's product read as the baseline reads them;
// seconds, or -1 after a message.
double time_read(Genstate* g)
{
    long long got = 0;
    const double s = viewer_bench::seconds_of([&] { got = read_bands(g->lstate->op); });
    if (got != 3LL * kSide * kSide) {
        std::fprintf(stderr, "the bands read %lld bytes\n", got);
        return -1;
    }
    return s;
}

// The child of a first run: a freshly started viewer opens the product and
// builds the composite ("composite") or reads the bands ("read") once; the
// seconds go to the standard output.
int first_run(const char* program, const std::string& what, const std::string& product)
{
    viewer_bench::start_viewer(program);
    xvtq::auto_dismiss_messages(true);
    const WINDOW dlg = open_band_selection(product);
    if (dlg == NULL_WIN)
        return 1;
    Genstate* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(dlg));
    const double s = what == "read" ? time_read(g) : build_composite(g);
    if (s < 0)
        return 1;
    std::printf("%.6f\n", s);
    return 0;
}

// Peak resident bytes of the child that shows the composite, or -1.
double peak_of_child(const std::string& product)
{
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        const char* args[] = {"composite_bench", kChildFlag, product.c_str(), nullptr};
        execv("/proc/self/exe", const_cast<char**>(args));
        _exit(127);
    }
    int status = 0;
    rusage use{};
    if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return double(use.ru_maxrss) * 1024.0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], kChildFlag) == 0)
        return show_composite(argv[0], argv[2]);
    if (argc == 4 && std::strcmp(argv[1], kFirstFlag) == 0)
        return first_run(argv[0], argv[2], argv[3]);

    const std::string product = viewer_bench::scratch_dir(argc, argv) + "/composite_bench.img";
    if (!write_product(product)) {
        std::fprintf(stderr, "cannot write %s\n", product.c_str());
        return 1;
    }
    const double peak = peak_of_child(product);
    if (peak < 0) {
        std::fprintf(stderr, "the viewer did not show the composite\n");
        std::remove(product.c_str());
        return 1;
    }

    const std::string ranged = viewer_bench::scratch_dir(argc, argv) + "/composite_bench_ranged.lbl";
    if (!write_ranged_label(ranged, product)) {
        std::fprintf(stderr, "cannot write %s\n", ranged.c_str());
        std::remove(product.c_str());
        return 1;
    }
    const auto finish = [&](int status) {
        std::remove(product.c_str());
        std::remove(ranged.c_str());
        return status;
    };

    // First runs, each in a freshly started viewer.
    const floor_verdict::Rounds first_rounds = viewer_bench::first_rounds(kFirstFlag, "read", "composite", product, 5);
    if (first_rounds.empty()) {
        std::fprintf(stderr, "a first run failed\n");
        return finish(1);
    }
    const double first_read = first_rounds.floor_seconds(), first = first_rounds.timed_seconds();

    viewer_bench::start_viewer(argv[0]);
    xvtq::auto_dismiss_messages(true);
    // One run of `time` on a band selection dialog of `path`; seconds, or -1.
    const auto on_dialog = [&](const std::string& path, double (*time)(Genstate*)) {
        const WINDOW dlg = open_band_selection(path);
        if (dlg == NULL_WIN)
            return -1.0;
        const double s = time(reinterpret_cast<Genstate*>(xvt_vobj_get_data(dlg)));
        xvtq::close(dlg);
        xvtq::pump();
        return s;
    };
    // The read, the two composites and the read again in turns.
    floor_verdict::Rounds plain, with_range;
    for (int run = 0; run < 5; ++run) {
        const double b = on_dialog(product, time_read);
        const double c = on_dialog(product, build_composite);
        const double r = on_dialog(ranged, build_composite);
        const double again = on_dialog(product, time_read);
        if (b < 0 || c < 0 || r < 0 || again < 0)
            return finish(1);
        plain.add(b, c, again);
        with_range.add(b, r, again);
    }
    const double base = plain.floor_seconds();
    const double memory = peak / kBandBytes;
    const auto verdict = [](double r, double target) { return r <= target ? "" : " MISSED"; };
    std::printf("composite 8000x8000x3 8-bit, in turns with the read: read bands %.3f s, composite %.3f s, %s\n", base,
                plain.timed_seconds(), plain.verdict(kSpeedTarget).c_str());
    std::printf("composite 8000x8000x3 8-bit, range 16-239 from the label: composite %.3f s, %s\n",
                with_range.timed_seconds(), with_range.verdict(kSpeedTarget).c_str());
    std::printf("composite 8000x8000x3 8-bit, first run of a fresh viewer (medians of 5): read bands %.3f s, "
                "composite %.3f s, %s\n",
                first_read, first, first_rounds.verdict(kSpeedTarget).c_str());
    std::printf("  first composite %.2fx the read in turns above (no target: that read found memory ready)\n",
                first / base);
    std::printf("composite 8000x8000x3 8-bit on show: peak memory %.1f MB, bands %.1f MB, ratio %.2f (target <= %.1f)%s\n",
                peak / 1e6, kBandBytes / 1e6, memory, kMemoryTarget, verdict(memory, kMemoryTarget));
    return finish(!plain.missed(kSpeedTarget) && !with_range.missed(kSpeedTarget) &&
                          !first_rounds.missed(kSpeedTarget) && memory <= kMemoryTarget
                      ? 0
                      : 1);
}

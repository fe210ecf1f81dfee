// Speed and memory of the colour composite of an 8000 x 8000 3-band 8-bit
// image, headless through the toolkit layer's test mode.
//
//   baseline   reading the three bands through image handles, in strips of
//              128 lines as the composite reads them, into memory of the
//              kind the composite's image gets: a toolkit image of the
//              bands' size (fresh pages, with the huge-page hint where the
//              system has it), allocated afresh in every run as the
//              composite's is.
//   composite  building the composite of bands 1, 2 and 3 (read, range,
//              pixels) as the band selection dialog's Apply does before
//              the multi-band window opens.
//   Target: the composite within 2x of the baseline.  Timings are the best
//   of a few runs, baseline and composite taking turns.
//
//   memory     the peak resident memory (ru_maxrss) of a child process that
//              starts the viewer, opens the product, applies bands 1, 2 and
//              3 in the band selection dialog and shows the multi-band
//              window, against the three bands' bytes (192 MB).  The child
//              checks that the window shows the composite's pixels.
//   Target: at most 1.5x.
//
// Usage: composite_bench [scratch directory]   (default: $TMPDIR or /tmp)
// Exit status 0 when both targets are met, 1 otherwise.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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
            p = static_cast<unsigned char>(rng());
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
    long long got = 0;
    for (int band = 1; band <= 3; ++band) {
        KY_OBJECT h = KyOpenImage(op, band);
        for (long line = 1; h && line <= kSide; line += kStripLines) {
            const long n = std::min(kStripLines, kSide - line + 1);
            KY_OBJECT o = KyReadPartialImage(h, line, line + n - 1, 1, kSide);
            if (!o || o->size != n * kSide) {
                KyDeleteObject(o);
                break;
            }
            const char* p = o->data_ptr;
            for (long k = 0; k < n; ++k, p += kSide)
                std::memcpy(xvt_image_get_scanline(into, short((band - 1) * kSide + line - 1 + k)), p, size_t(kSide));
            got += o->size;
            KyDeleteObject(o);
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

    viewer_bench::start_viewer(argv[0]);
    xvtq::auto_dismiss_messages(true);
    double base = 1e30, comp = 1e30;
    for (int run = 0; run < 5; ++run) {
        const WINDOW dlg = open_band_selection(product);
        if (dlg == NULL_WIN)
            return 1;
        Genstate* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(dlg));
        long long got = 0;
        base = std::min(base, viewer_bench::seconds_of([&] { got = read_bands(g->lstate->op); }));
        if (got != 3LL * kSide * kSide) {
            std::fprintf(stderr, "the bands read %lld bytes\n", got);
            return 1;
        }
        // The build alone, as open_msbi runs it before the window exists.
        Istate* i = g->istate;
        i->lines = i->line_samples = kSide;
        i->sample_bits = 8;
        i->number_of_bands = 3;
        g->lstate->red_band = 1;
        g->lstate->green_band = 2;
        g->lstate->blue_band = 3;
        g->lstate->red_str = g->lstate->green_str = g->lstate->blue_str = 1.0f;
        int built = 0;
        comp = std::min(comp, viewer_bench::seconds_of([&] { built = msi_read_image(g); }));
        XVT_IMAGE img = ql_take_composite(g);
        if (!built || !img) {
            std::fprintf(stderr, "no composite\n");
            return 1;
        }
        xvt_image_destroy(img);
        xvtq::close(dlg);
        xvtq::pump();
    }
    std::remove(product.c_str());
    const double ratio = comp / base;
    const double memory = peak / kBandBytes;
    std::printf("composite 8000x8000x3 8-bit: read bands %.3f s, composite %.3f s, ratio %.2f (target <= %.1f)\n",
                base, comp, ratio, kSpeedTarget);
    std::printf("composite 8000x8000x3 8-bit on show: peak memory %.1f MB, bands %.1f MB, ratio %.2f (target <= %.1f)\n",
                peak / 1e6, kBandBytes / 1e6, memory, kMemoryTarget);
    return ratio <= kSpeedTarget && memory <= kMemoryTarget ? 0 : 1;
}

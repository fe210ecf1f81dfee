// Speed of the image commands on a 10000 x 10000 display image, headless
// through the toolkit layer's test mode.  The product is 8-bit noise, the
// hardest case for both encoders.
//
//   jpeg       Save JPEG As (quality 75) of the display image, against a
//              plain libjpeg compress loop of the same pixels at the same
//              quality (what cjpeg does).  Target: within 1.5x.
//   gif        Save GIF As of the display image, against reading the image:
//              opening the product in image window 101 until its first
//              paint.  Target: within 3x.
//
// Both encoders write to /dev/null, so that the disk's write-back of some
// hundred megabytes of noise does not decide the comparison.
//   histogram  View Histogram: the window with the counts of every pixel.
//              Target: under 100 ms.
//
// Timings are the best of a few runs.
//
// Usage: image_export_bench [scratch directory]   (default: $TMPDIR or /tmp)
// Exit status 0 when every target is met, 1 otherwise.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "viewer_bench.h"

namespace {

using viewer_bench::open_window;
using viewer_bench::seconds_of;

constexpr long kSide = 10000;
constexpr long kLabelBytes = 2048;

double best_of(int runs, const std::function<void()>& f)
{
    double best = 1e30;
    for (int r = 0; r < runs; ++r)
        best = std::min(best, seconds_of(f));
    return best;
}

bool write_product(const std::string& path)
{
    std::string label = "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = UNDEFINED\r\n^IMAGE = 2049 <BYTES>\r\n"
                        "OBJECT = IMAGE\r\n LINES = 10000\r\n LINE_SAMPLES = 10000\r\n SAMPLE_BITS = 8\r\n"
                        " SAMPLE_TYPE = UNSIGNED_INTEGER\r\nEND_OBJECT = IMAGE\r\nEND\r\n";
    label.resize(size_t(kLabelBytes), ' ');
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(label.data(), 1, label.size(), f) == label.size();
    std::mt19937 rng(11);
    std::vector<unsigned char> row(static_cast<size_t>(kSide));
    for (long y = 0; y < kSide && ok; ++y) {
        for (auto& p : row)
            p = static_cast<unsigned char>(rng());
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    return std::fclose(f) == 0 && ok;
}

// libjpeg's own loop, as cjpeg runs it on a greyscale image.
void plain_jpeg(const std::vector<unsigned char>& px, const std::string& out)
{
    FILE* f = std::fopen(out.c_str(), "wb");
    if (!f)
        return;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = kSide;
    cinfo.image_height = kSide;
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 75, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(px.data()) + size_t(cinfo.next_scanline) * kSide;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
}

// Save As of window w into target, through the menu command; the target
// exists, so the replace question is answered.
void save_as(WINDOW w, void (*command)(WINDOW), const std::string& target)
{
    xvtq::answer_file_save(target);
    xvtq::answer_ask(1);
    command(w);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string dir = viewer_bench::scratch_dir(argc, argv);
    const std::string product = dir + "/quorvel_image_export_bench.img";
    const std::string sink = "/dev/null";
    if (!write_product(product)) {
        std::fprintf(stderr, "cannot write %s\n", product.c_str());
        return 1;
    }

    viewer_bench::start_viewer("image_export_bench");

    WINDOW w = NULL_WIN;
    const double read_s = best_of(3, [&] {
        if (w != NULL_WIN) {
            xvt_vobj_destroy(w);
            xvtq::pump();
        }
        w = open_window(product);
    });
    if (w == NULL_WIN) {
        std::fprintf(stderr, "the image window did not open\n");
        return 1;
    }
    Genstate* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(w));
    XVT_IMAGE img = g->istate->curr_image;
    std::vector<unsigned char> px(size_t(kSide * kSide));
    for (short y = 0; y < kSide; ++y)
        std::copy_n(xvt_image_get_scanline(img, y), kSide, px.data() + size_t(y) * kSide);

    double plain_s = 1e30, jpeg_s = 1e30, gif_s = 1e30;
    for (int run = 0; run < 3; ++run) {
        plain_s = std::min(plain_s, seconds_of([&] { plain_jpeg(px, sink); }));
        jpeg_s = std::min(jpeg_s, seconds_of([&] { save_as(w, pds2jpeg_2, sink); }));
        gif_s = std::min(gif_s, seconds_of([&] { save_as(w, menu2_save_gif_as, sink); }));
    }
    const double count_s = best_of(3, [&] {
        long long counts[256];
        ql_count_pixels(img, counts);
    });
    const double hist_s = best_of(3, [&] {
        if (xvt_vobj_is_valid(g->lstate->vhflag))
            xvt_vobj_destroy(g->lstate->vhflag);
        menu2_view_histogram(w);
    });
    const bool errors = !xvtq::texts(xvtq::Modal::Error).empty();
    xvt_app_destroy();
    std::remove(product.c_str());

    const double jpeg_ratio = jpeg_s / plain_s;
    const double gif_ratio = gif_s / read_s;
    std::printf("plain libjpeg loop, 10000 x 10000 grey, quality 75:  %.3f s\n", plain_s);
    std::printf("Save JPEG As of the display image:                   %.3f s  = %.2f x baseline (target 1.5)\n",
                jpeg_s, jpeg_ratio);
    std::printf("reading the image (open in window 101, first paint): %.3f s\n", read_s);
    std::printf("Save GIF As of the display image:                    %.3f s  = %.2f x baseline (target 3)\n",
                gif_s, gif_ratio);
    std::printf("View Histogram of the display image:                 %.1f ms (target 100)\n", 1000.0 * hist_s);
    std::printf("  of which counting the pixels:                      %.1f ms\n", 1000.0 * count_s);
    if (errors)
        std::printf("an export failed\n");
    return !errors && jpeg_ratio <= 1.5 && gif_ratio <= 3.0 && hist_s < 0.1 ? 0 : 1;
}

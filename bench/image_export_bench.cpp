// Speed of the image commands on a 10000 x 10000 display image, headless
// through the toolkit layer's test mode.  The product is 8-bit noise, the
// hardest case for both encoders.
//
//   jpeg       Save JPEG As (quality 75) of the display image, against a
//              plain libjpeg compress loop of the same pixels at the same
//              quality into a file (what cjpeg does).  Target: within 1.5x.
//   gif        Save GIF As of the display image, against reading the image:
//              opening the product in image window 101 until its first
//              paint.  Target: within 3x.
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
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "image_display.h"
#include "menu_ops.h"
#include "ql_utils.h"
#include "xvt_test_hooks.h"

namespace {

constexpr long kSide = 10000;
constexpr long kLabelBytes = 2048;

double seconds_of(const std::function<void()>& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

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

WINDOW open_window(const std::string& path)
{
    cmdline_fname = path;
    open_object(0);
    xvtq::pump();
    return xvtq::find_window(QL_WIN_IMAGE_RID);
}

// Save As of window w into target, through the menu command.
void save_as(WINDOW w, void (*command)(WINDOW), const std::string& target)
{
    std::remove(target.c_str());
    xvtq::answer_file_save(target);
    command(w);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string dir = argc > 1 ? argv[1] : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    const std::string product = dir + "/quorvel_image_export_bench.img";
    const std::string jpg = dir + "/quorvel_image_export_bench.jpg";
    const std::string plain = dir + "/quorvel_image_export_bench_plain.jpg";
    const std::string gif = dir + "/quorvel_image_export_bench.gif";
    if (!write_product(product)) {
        std::fprintf(stderr, "cannot write %s\n", product.c_str());
        return 1;
    }

    int qt_argc = 1;
    char name[] = "image_export_bench";
    char* qt_argv[] = {name, nullptr};
    xvtq::init(&qt_argc, qt_argv);
    xvtq::set_failure_handler([](const std::string& what) { std::fprintf(stderr, "unexpected: %s\n", what.c_str()); });
    XVT_CONFIG config{};
    ql_startup(1, qt_argv, &config);
    xvt_app_create(1, qt_argv, 0, task_eh, &config);
    xvtq::pump();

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

    const double plain_s = best_of(3, [&] { plain_jpeg(px, plain); });
    const double jpeg_s = best_of(3, [&] { save_as(w, pds2jpeg_2, jpg); });
    const double gif_s = best_of(3, [&] { save_as(w, menu2_save_gif_as, gif); });
    const double hist_s = best_of(3, [&] {
        if (xvt_vobj_is_valid(g->lstate->vhflag))
            xvt_vobj_destroy(g->lstate->vhflag);
        menu2_view_histogram(w);
    });
    const bool exported = std::filesystem::exists(jpg) && std::filesystem::exists(gif);
    const bool errors = !xvtq::texts(xvtq::Modal::Error).empty();
    xvt_app_destroy();
    for (const std::string& p : {product, jpg, plain, gif})
        std::remove(p.c_str());

    const double jpeg_ratio = jpeg_s / plain_s;
    const double gif_ratio = gif_s / read_s;
    std::printf("plain libjpeg loop, 10000 x 10000 grey, quality 75:  %.3f s\n", plain_s);
    std::printf("Save JPEG As of the display image:                   %.3f s  = %.2f x baseline (target 1.5)\n",
                jpeg_s, jpeg_ratio);
    std::printf("reading the image (open in window 101, first paint): %.3f s\n", read_s);
    std::printf("Save GIF As of the display image:                    %.3f s  = %.2f x baseline (target 3)\n",
                gif_s, gif_ratio);
    std::printf("View Histogram of the display image:                 %.1f ms (target 100)\n", 1000.0 * hist_s);
    if (!exported || errors)
        std::printf("an export failed\n");
    return exported && !errors && jpeg_ratio <= 1.5 && gif_ratio <= 3.0 && hist_s < 0.1 ? 0 : 1;
}

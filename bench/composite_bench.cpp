// Speed of the colour composite of an 8000 x 8000 3-band 8-bit image,
// headless through the toolkit layer's test mode.
//
//   baseline   reading the three bands into memory through image handles,
//              one whole band per read, as the object access library
//              delivers them.
//   composite  building the composite of bands 1, 2 and 3 (read, range,
//              pixels) as the band selection dialog's Apply does before
//              the multi-band window opens.
//
// Target: the composite within 2x of the baseline.  The composite must
// fill a fresh RGB image of 8 bytes a pixel (512 MB here), so on machines
// where first touching memory is slow that fill sets its pace.  Timings are the best of
// a few runs.
//
// Usage: composite_bench [scratch directory]   (default: $TMPDIR or /tmp)
// Exit status 0 when the target is met, 1 otherwise.
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ky_image.h"
#include "viewer_bench.h"

namespace {

constexpr long kSide = 8000;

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

// The bytes read, so that a failed read cannot pass for a fast one.
long long read_bands(OBJDESC* op)
{
    long long got = 0;
    for (int band = 1; band <= 3; ++band) {
        KY_OBJECT h = KyOpenImage(op, band);
        KY_OBJECT o = h ? KyReadPartialImage(h, 1, kSide, 1, kSide) : nullptr;
        got += o ? o->size : 0;
        KyDeleteObject(o);
        KyCloseImage(h);
    }
    return got;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string product = viewer_bench::scratch_dir(argc, argv) + "/composite_bench.img";
    if (!write_product(product)) {
        std::fprintf(stderr, "cannot write %s\n", product.c_str());
        return 1;
    }
    viewer_bench::start_viewer(argv[0]);
    xvtq::auto_dismiss_messages(true);

    double base = 1e30, comp = 1e30;
    for (int run = 0; run < 3; ++run) {
        cmdline_fname = product;
        open_object(0);
        xvtq::pump();
        const WINDOW dlg = xvtq::find_window(132);
        if (dlg == NULL_WIN) {
            std::fprintf(stderr, "no band selection dialog\n");
            return 1;
        }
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
    std::printf("composite 8000x8000x3 8-bit: read bands %.3f s, composite %.3f s, ratio %.2f (target <= 2.0)\n",
                base, comp, ratio);
    return ratio <= 2.0 ? 0 : 1;
}

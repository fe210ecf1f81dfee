// Speed of a band change in the qube viewer: a 1024 x 1024 x 8 band-
// sequential qube of signed 16-bit items, headless through the toolkit
// layer's test mode.
//
//   baseline   reading one band's bytes (2 MB) from the file with fread.
//   change     the Qube Control Center's band-forward button: the next
//              band read, rescaled to physical values, shown in a new image
//              window, and the replaced window destroyed.
//
// Target: a band change under 100 ms; the ratio against the baseline is
// printed beside it.  Timings are the best of a few changes.
//
// Usage: qube_bench [scratch directory]   (default: $TMPDIR or /tmp)
// Exit status 0 when the target is met, 1 otherwise.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "qube_state.h"
#include "viewer_bench.h"

namespace {

constexpr long kSide = 1024, kBands = 8;

bool write_product(const std::string& path)
{
    std::string label = "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 2048\r\n"
                        "LABEL_RECORDS = 1\r\n^QUBE = 2\r\nOBJECT = QUBE\r\n AXES = 3\r\n"
                        " AXIS_NAME = (SAMPLE,LINE,BAND)\r\n CORE_ITEMS = (1024,1024,8)\r\n CORE_ITEM_BYTES = 2\r\n"
                        " CORE_ITEM_TYPE = SUN_INTEGER\r\n SUFFIX_BYTES = 4\r\n SUFFIX_ITEMS = (0,0,0)\r\n"
                        " CORE_VALID_MINIMUM = -32752\r\n GROUP = BAND_BIN\r\n  BAND_BIN_CENTER = (1,2,3,4,5,6,7,8)\r\n"
                        "  BAND_BIN_MULTIPLIER = (2,2,2,2,2,2,2,2)\r\n  BAND_BIN_UNIT = MICROMETER\r\n"
                        " END_GROUP = BAND_BIN\r\nEND_OBJECT = QUBE\r\nEND\r\n";
    label.resize(2048, ' ');
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(label.data(), 1, label.size(), f) == label.size();
    std::vector<unsigned char> row(static_cast<size_t>(kSide * 2));
    for (long y = 0; y < kBands * kSide && ok; ++y) {
        for (long x = 0; x < kSide; ++x) {
            const int v = int((x * 7 + y * 13) % 20000) - 10000;
            row[size_t(2 * x)] = static_cast<unsigned char>((v >> 8) & 0xFF);
            row[size_t(2 * x + 1)] = static_cast<unsigned char>(v & 0xFF);
        }
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    return std::fclose(f) == 0 && ok;
}

// The bytes of band `band` read with fread; their count.
long read_band(const std::string& path, long band)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    std::vector<unsigned char> buf(static_cast<size_t>(kSide * kSide * 2));
    std::fseek(f, 2048 + (band - 1) * long(buf.size()), SEEK_SET);
    const long got = long(std::fread(buf.data(), 1, buf.size(), f));
    std::fclose(f);
    return got;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string product = viewer_bench::scratch_dir(argc, argv) + "/qube_bench.qub";
    if (!write_product(product)) {
        std::fprintf(stderr, "cannot write %s\n", product.c_str());
        return 1;
    }
    viewer_bench::start_viewer(argv[0]);
    if (viewer_bench::open_window(product) == NULL_WIN) {
        std::fprintf(stderr, "the qube did not open\n");
        return 1;
    }
    const WINDOW dlg = xvtq::find_window(QL_DLG_QUBE);
    Qstate* q = reinterpret_cast<Qstate*>(xvt_vobj_get_data(dlg));
    double base = 1e30, change = 1e30;
    for (long band = 2; band <= kBands; ++band) {
        long got = 0;
        base = std::min(base, viewer_bench::seconds_of([&] { got = read_band(product, band); }));
        if (got != kSide * kSide * 2) {
            std::fprintf(stderr, "fread read %ld bytes\n", got);
            return 1;
        }
        change = std::min(change, viewer_bench::seconds_of([&] {
                              xvtq::press(dlg, 6);
                              xvtq::pump();
                          }));
        if (q->band != band || xvtq::windows_of(QL_WIN_IMAGE_RID).size() != 1) {
            std::fprintf(stderr, "the band change to %ld did not happen\n", band);
            return 1;
        }
    }
    std::remove(product.c_str());
    std::printf("qube band change 1024x1024 16-bit: fread band %.4f s, band change %.4f s, ratio %.1f "
                "(target: change under 0.100 s)\n",
                base, change, change / base);
    return change < 0.100 ? 0 : 1;
}

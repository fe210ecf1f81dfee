// Speed of opening a qube and of a band change in the qube viewer, for each
// storage order: 1024 x 1024 x 256 qubes of signed 16-bit items (512 MB
// each, written one at a time), headless through the toolkit layer's test
// mode.
//
//   floor      the reads a band cannot be had without, measured in the same
//              run.  Band-sequential: one sequential pass with fread over
//              the band's own 2 MB.  Interleaved by line: one read of each
//              of the band's 1024 rows of 2 KB where it lies (the rows are
//              512 KB apart).  Interleaved by pixel: one pass over the
//              bytes from the band's first item to its last, the whole core
//              (every pixel holds an item of the band, so every page of the
//              core is read).
//   open       the qube opened as the user opens it, until band 1 is shown
//              with its Qube Control Center.
//   read       the band's read alone, as the viewer makes it
//              (KyReadImageFromQube).
//   change     the Qube Control Center's band-forward button: the next
//              band read, rescaled to physical values, shown in a new image
//              window, and the replaced window destroyed.
//
// Every target is a ratio to the least work the figure stands for, measured
// in the same run; a bound in milliseconds fails with a busy machine rather
// than with the code.  A band change or an opening is a read plus what
// showing a band costs whatever the storage order (the rescale and display
// scaling and the new image window a band change makes: its product menu
// bar, scroll bars and read-out, shown, painted and the replaced one
// destroyed).  That showing is measured on the band-sequential qube, whose
// read is a plain 2 MB pass: its change (or opening) less its read.
//
// Targets: band-sequential, a change under 100 ms (a guard: its floor is a
// millisecond); interleaved by line and by pixel, a change and an opening
// each within 2 x the floor plus the showing (by pixel the floor is a pass
// over the whole 512 MB core).  The read alone is printed against the
// floor for the record, without a target.

// Each ratio against the floor is printed beside its target.  Timings are
// the best of a few runs; the floor runs before and after each change, and
// the 2 x targets stand with the most its two runs around one change
// differ, the least difference the run can tell from none.
//
// Usage: qube_bench [scratch directory]   (default: $TMPDIR or /tmp)
// Exit status 0 when every target is met, 1 otherwise.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "floor_verdict.h"
#include "kyl.h"
#include "qube_state.h"
#include "viewer_bench.h"

namespace {

constexpr long kSide = 1024, kBands = 256, kItem = 2, kHeader = 4096;
constexpr long kPlane = kSide * kSide * kItem;  // one band's bytes
constexpr int kChanges = 4, kOpens = 2;

struct Order {
    const char* name;
    const char* axes;
    int order;  // qube_storage_order
};

const Order kOrders[] = {
    {"band sequential", "(SAMPLE,LINE,BAND)", QUBE_BSQ},
    {"interleaved by line", "(SAMPLE,BAND,LINE)", QUBE_BIL},
    {"interleaved by pixel", "(BAND,SAMPLE,LINE)", QUBE_BIP},
};

int16_t value_of(long s, long l, long b) { return int16_t((s * 7 + l * 13 + b * 101) % 20000 - 10000); }

bool write_product(const std::string& path, const Order& o)
{
    const std::string n = std::to_string(kSide), b = std::to_string(kBands);
    const std::string items = o.order == QUBE_BSQ   ? "(" + n + "," + n + "," + b + ")"
                              : o.order == QUBE_BIL ? "(" + n + "," + b + "," + n + ")"
                                                    : "(" + b + "," + n + "," + n + ")";
    std::string centres, mults;
    for (long k = 1; k <= kBands; ++k) {
        if (k > 1)
            centres += ',';
        centres += std::to_string(k);
        mults += k > 1 ? ",2" : "2";
    }
    std::string label = "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 2048\r\n"
                        "LABEL_RECORDS = 2\r\n^QUBE = 3\r\nOBJECT = QUBE\r\n AXES = 3\r\n AXIS_NAME = " +
                        std::string(o.axes) + "\r\n CORE_ITEMS = " + items +
                        "\r\n CORE_ITEM_BYTES = 2\r\n CORE_ITEM_TYPE = SUN_INTEGER\r\n SUFFIX_BYTES = 4\r\n"
                        " SUFFIX_ITEMS = (0,0,0)\r\n CORE_VALID_MINIMUM = -32752\r\n GROUP = BAND_BIN\r\n"
                        "  BAND_BIN_CENTER = (" + centres + ")\r\n  BAND_BIN_MULTIPLIER = (" + mults +
                        ")\r\n  BAND_BIN_UNIT = MICROMETER\r\n END_GROUP = BAND_BIN\r\nEND_OBJECT = QUBE\r\nEND\r\n";
    if (long(label.size()) > kHeader)
        return false;
    label.resize(size_t(kHeader), ' ');
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(label.data(), 1, label.size(), f) == label.size();
    // The file row by row along its two slower axes; each row kSide items
    // (kBands for a pixel of the pixel-interleaved order).
    std::vector<unsigned char> row;
    auto put = [&](long s, long l, long band) {
        const int v = value_of(s, l, band);
        row.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
        row.push_back(static_cast<unsigned char>(v & 0xFF));
    };
    for (long outer = 1; outer <= (o.order == QUBE_BSQ ? kBands : kSide) && ok; ++outer) {
        for (long middle = 1; middle <= (o.order == QUBE_BIL ? kBands : kSide) && ok; ++middle) {
            row.clear();
            if (o.order == QUBE_BSQ)
                for (long s = 1; s <= kSide; ++s) put(s, middle, outer);
            else if (o.order == QUBE_BIL)
                for (long s = 1; s <= kSide; ++s) put(s, outer, middle);
            else
                for (long band = 1; band <= kBands; ++band) put(middle, outer, band);
            ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
        }
    }
    return std::fclose(f) == 0 && ok;
}

// One sequential pass with fread over `bytes` bytes from `offset`, in 1 MiB
// reads; the bytes read.
long pass(const std::string& path, long offset, long bytes)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    std::vector<unsigned char> buf(size_t(1) << 20);
    std::fseek(f, offset, SEEK_SET);
    long done = 0;
    while (done < bytes) {
        const size_t want = size_t(std::min<long>(bytes - done, long(buf.size())));
        const size_t got = std::fread(buf.data(), 1, want, f);
        done += long(got);
        if (got < want)
            break;
    }
    std::fclose(f);
    return done;
}

// One read of each row of `band` where it lies in a qube interleaved by
// line; the bytes read.
long rows(const std::string& path, long band)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return 0;
    std::vector<unsigned char> row(size_t(kSide * kItem));
    long done = 0;
    for (long line = 0; line < kSide; ++line) {
        const long at = kHeader + (line * kBands + band - 1) * kSide * kItem;
        const ssize_t got = ::pread(fd, row.data(), row.size(), at);
        if (got != ssize_t(row.size()))
            break;
        done += long(got);
    }
    ::close(fd);
    return done;
}

// The bytes a band is spread over: from its first item to its last.
void band_span(const Order& o, long band, long* offset, long* bytes)
{
    switch (o.order) {
    case QUBE_BSQ: *offset = kHeader + (band - 1) * kPlane, *bytes = kPlane; break;
    case QUBE_BIL:  // each line holds the rows of every band
        *offset = kHeader + (band - 1) * kSide * kItem;
        *bytes = (kSide - 1) * kBands * kSide * kItem + kSide * kItem;
        break;
    default:  // each pixel holds every band
        *offset = kHeader + (band - 1) * kItem;
        *bytes = (kSide * kSide - 1) * kBands * kItem + kItem;
        break;
    }
}

void close_all()
{
    if (WINDOW dlg = xvtq::find_window(QL_DLG_QUBE))
        xvtq::close(dlg);
    for (WINDOW w : xvtq::windows_of(QL_WIN_IMAGE_RID))
        xvtq::close(w);
    xvtq::pump();
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string product = viewer_bench::scratch_dir(argc, argv) + "/qube_bench.qub";
    viewer_bench::start_viewer(argv[0]);
    bool met = true;
    // What showing a band costs beside its read, from the band-sequential
    // qube (measured first).
    double show_change = 0, show_open = 0;
    for (const Order& o : kOrders) {
        if (!write_product(product, o)) {
            std::fprintf(stderr, "cannot write %s\n", product.c_str());
            std::remove(product.c_str());
            return 1;
        }
        double base = 1e30, open = 1e30, change = 1e30, read = 1e30;
        std::vector<double> spreads;  // of the floor's two runs around each change
        for (int k = 0; k < kOpens; ++k) {
            WINDOW w = NULL_WIN;
            open = std::min(open, viewer_bench::seconds_of([&] { w = viewer_bench::open_window(product); }));
            if (w == NULL_WIN || !xvtq::find_window(QL_DLG_QUBE)) {
                std::fprintf(stderr, "the %s qube did not open\n", o.name);
                std::remove(product.c_str());
                return 1;
            }
            if (k + 1 < kOpens)
                close_all();
        }
        const WINDOW dlg = xvtq::find_window(QL_DLG_QUBE);
        Qstate* q = reinterpret_cast<Qstate*>(xvt_vobj_get_data(dlg));
        for (long band = 2; band <= kChanges + 1; ++band) {
            long offset = 0, bytes = 0, got = 0;
            band_span(o, band, &offset, &bytes);
            if (o.order == QUBE_BIL)
                bytes = kSide * kSide * kItem;
            const auto floor_run = [&] {
                return viewer_bench::seconds_of(
                    [&] { got = o.order == QUBE_BIL ? rows(product, band) : pass(product, offset, bytes); });
            };
            const double before = floor_run();
            base = std::min(base, before);
            if (got != bytes) {
                std::fprintf(stderr, "fread read %ld of %ld bytes\n", got, bytes);
                std::remove(product.c_str());
                return 1;
            }
            change = std::min(change, viewer_bench::seconds_of([&] {
                                  xvtq::press(dlg, 6);
                                  xvtq::pump();
                              }));
            if (q->band != band || xvtq::windows_of(QL_WIN_IMAGE_RID).size() != 1) {
                std::fprintf(stderr, "the band change to %ld did not happen (%s)\n", band, o.name);
                std::remove(product.c_str());
                return 1;
            }
            // The floor again after the change: how far its two runs
            // around a change differ is the least the run can tell.
            const double after = floor_run();
            spreads.push_back(floor_verdict::Rounds::pair_spread(before, after));
        }
        // The median: one change whose floor stalled does not widen the
        // target for every other.
        const double spread = spreads.empty() ? 1 : floor_verdict::Rounds::median(spreads);
        // Bands the changes did not show, so that no page of them is warm.
        ODLTREE qube = q->genstate->lstate->op;
        for (long band = kChanges + 2; band <= 2 * kChanges + 1; ++band)
            read = std::min(read, viewer_bench::seconds_of([&] { KyDeleteObject(KyReadImageFromQube(qube, int(band))); }));
        close_all();
        std::remove(product.c_str());
        long offset = 0, bytes = 0;
        band_span(o, 1, &offset, &bytes);
        if (o.order == QUBE_BIL)
            std::printf("qube %ldx%ldx%ld 16-bit, %s: one read of each of the band's %ld rows %.4f s\n", kSide, kSide,
                        kBands, o.name, kSide, base);
        else
            std::printf("qube %ldx%ldx%ld 16-bit, %s: pass over the band's %ld MB %.4f s\n", kSide, kSide, kBands,
                        o.name, bytes >> 20, base);
        std::printf("  read    %.4f s  ratio %6.2f\n", read, read / base);
        if (o.order == QUBE_BSQ) {
            std::printf("  open    %.4f s  ratio %6.1f\n", open, open / base);
            std::printf("  change  %.4f s  ratio %6.1f  (guard: under 0.100 s)%s\n", change, change / base,
                        change < 0.100 ? "" : " MISSED");
            met = met && change < 0.100;
            show_change = std::max(0.0, change - read);
            show_open = std::max(0.0, open - read);
        } else {
            // Targets of 2 times the floor's own spread in the run.
            const double open_floor = base + show_open, change_floor = base + show_change, target = 2 * spread;
            std::printf("  open    %.4f s  ratio %6.2f to the floor and a band's showing (%.4f s; target 2.00 x the "
                        "floor's spread %.2f = %.2f)%s\n",
                        open, open / open_floor, open_floor, spread, target, open <= target * open_floor ? "" : " MISSED");
            std::printf("  change  %.4f s  ratio %6.2f to the floor and a band's showing (%.4f s; target 2.00 x the "
                        "floor's spread %.2f = %.2f)%s\n",
                        change, change / change_floor, change_floor, spread, target,
                        change <= target * change_floor ? "" : " MISSED");
            met = met && open <= target * open_floor && change <= target * change_floor;
        }
        std::fflush(stdout);
    }
    return met ? 0 : 1;
}

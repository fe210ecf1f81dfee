// Speed of the image commands on a 10000 x 10000 display image, headless
// through the toolkit layer's test mode.  The product is 8-bit noise, the
// hardest case for both encoders.
//
//   jpeg       Save JPEG As (quality 75) of the display image, against a
//              plain libjpeg compress loop of the same pixels, read from the
//              display image's rows, at the same quality (what cjpeg does).
//              Target: within 1.5x.
//   gif        Save GIF As of the display image, against a plain GIF LZW
//              coder of the same pixels, read from the display image's rows:
//              the GIF stream as compress(1) and giflib code it (codes of 9
//              to 12 bits, the string table an open-addressed hash cleared
//              when it is full, sub-blocks of 255 bytes), header and grey
//              colour table included.  Target: within 1.5x.
//
// Every encoder writes over one file in the scratch directory (a save
// refuses a device), and the saves are judged by processor time, so that
// the disk's write-back of some hundred megabytes of noise does not decide
// the comparison.
//   histogram  View Histogram: the window with the counts of every pixel,
//              against counting the pixels alone.  Target: within 2x (the
//              window adds a plot of 256 bars to a pass over 100 M
//              pixels); a fixed 100 ms failed on a busy machine, where the
//              counting alone took 358 ms.
//
// Each plain coder runs before and after its Save As, in turns, five
// times; a ratio is held to its target times the spread the plain coder
// shows against itself in the run (how far its two runs of a turn differ,
// the median over the turns); the histogram the same against the
// counting.  The saves and their coders are judged by their processor
// time (user and system, every thread of this process): each runs about
// a second on one thread, and on a busy machine its wall time is mostly
// the time it waited for a processor (at a load of 30 one run's Save GIF
// took 2.44x its coder's wall time, while in fresh processes paired with
// the previous release it took the same processor time to within 1%).
// The wall time ratios are printed beside, without a target.
//
// Usage: image_export_bench [scratch directory]   (default: $TMPDIR or /tmp)
// Exit status 0 when every target is met, 1 otherwise.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <sys/resource.h>

#include "viewer_bench.h"

namespace {

constexpr double kHistogramTarget = 2.0;

using viewer_bench::open_window;
using viewer_bench::seconds_of;

// The plain coders and the saves in turns, this many times.
constexpr int kRounds = 5;

// Processor time of this process so far, user and system, every thread.
double processor_seconds()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + 1e-6 * double(use.ru_utime.tv_usec + use.ru_stime.tv_usec);
}

// The wall and the processor time of one run of `f`.
struct Times {
    double wall, processor;
};
Times times_of(const std::function<void()>& f)
{
    const double p0 = processor_seconds();
    const double wall = seconds_of(f);
    return {wall, processor_seconds() - p0};
}

// A plain coder, its save and the coder again: processor times into
// `judged`, wall times into `wall`.
void turn(floor_verdict::Rounds* judged, floor_verdict::Rounds* wall, const std::function<void()>& plain,
          const std::function<void()>& save)
{
    const Times a = times_of(plain), s = times_of(save), b = times_of(plain);
    judged->add(a.processor, s.processor, b.processor);
    wall->add(a.wall, s.wall, b.wall);
}

constexpr long kSide = 10000;
constexpr long kLabelBytes = 2048;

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

// libjpeg's own loop, as cjpeg runs it on a greyscale image, over the
// display image's rows.
void plain_jpeg(XVT_IMAGE img, const std::string& out)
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
        JSAMPROW row = xvt_image_get_scanline(img, short(cinfo.next_scanline));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
}

// A plain GIF LZW coder, as compress(1) and giflib write the GIF stream: the
// string (prefix code, byte) is looked up in an open-addressed hash table of
// 8192 slots, emptied by a fill when code 4095 has been given out; codes
// are packed least significant bit first into sub-blocks of 255 bytes.
class PlainGif {
public:
    explicit PlainGif(FILE* f) : f_(f) {}

    // The whole file: header, grey colour table, the image's code stream
    // over the display image's rows, trailer.  False on a write error.
    bool write(XVT_IMAGE img, long w, long h)
    {
        unsigned char head[13 + 768 + 10 + 1] = {'G', 'I', 'F', '8', '7', 'a'};
        put16(head + 6, w);
        put16(head + 8, h);
        head[10] = 0xF7;
        for (int i = 0; i < 256; ++i)
            head[13 + 3 * i] = head[14 + 3 * i] = head[15 + 3 * i] = static_cast<unsigned char>(i);
        unsigned char* d = head + 13 + 768;
        d[0] = 0x2C;
        put16(d + 5, w);
        put16(d + 7, h);
        d[10] = 8;  // minimum code size
        if (std::fwrite(head, 1, sizeof head, f_) != sizeof head)
            return false;
        clear_table();
        put_code(kClear);
        long prefix = -1;
        for (long y = 0; y < h; ++y) {
            const unsigned char* row = xvt_image_get_scanline(img, short(y));
            for (long x = 0; x < w; ++x) {
                const unsigned c = row[x];
                if (prefix < 0) {
                    prefix = c;
                    continue;
                }
                const uint32_t key = (uint32_t(prefix) << 8) | c;
                uint32_t slot = ((key >> 12) ^ key) & (kSlots - 1);
                while (keys_[slot] != kEmpty && keys_[slot] != key)
                    slot = (slot + 1) & (kSlots - 1);
                if (keys_[slot] == key) {
                    prefix = codes_[slot];
                    continue;
                }
                put_code(unsigned(prefix));
                if (next_ < 4096) {
                    keys_[slot] = key;
                    codes_[slot] = uint16_t(next_);
                    if (next_++ == (1u << bits_) && bits_ < 12)
                        ++bits_;
                } else {
                    put_code(kClear);
                    clear_table();
                }
                prefix = c;
            }
        }
        put_code(unsigned(prefix));
        put_code(kEnd);
        if (nbits_ > 0)
            put_byte(static_cast<unsigned char>(acc_));
        flush();
        const unsigned char tail[2] = {0, 0x3B};
        return ok_ && std::fwrite(tail, 1, 2, f_) == 2;
    }

private:
    static constexpr unsigned kClear = 256, kEnd = 257;
    static constexpr uint32_t kSlots = 8192, kEmpty = 0xFFFFFFFFu;

    static void put16(unsigned char* p, long v)
    {
        p[0] = static_cast<unsigned char>(v & 0xFF);
        p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
    }
    void clear_table()
    {
        std::fill(std::begin(keys_), std::end(keys_), kEmpty);
        next_ = 258;
        bits_ = 9;
    }
    // A code goes out at the width in force when it is written.
    void put_code(unsigned code)
    {
        acc_ |= uint64_t(code) << nbits_;
        nbits_ += bits_;
        while (nbits_ >= 8) {
            put_byte(static_cast<unsigned char>(acc_ & 0xFF));
            acc_ >>= 8;
            nbits_ -= 8;
        }
        if (code == kClear)
            bits_ = 9;
    }
    void put_byte(unsigned char b)
    {
        block_[1 + count_++] = b;
        if (count_ == 255)
            flush();
    }
    void flush()
    {
        if (count_ == 0)
            return;
        block_[0] = static_cast<unsigned char>(count_);
        ok_ = ok_ && std::fwrite(block_, 1, size_t(count_) + 1, f_) == size_t(count_) + 1;
        count_ = 0;
    }

    FILE* f_;
    uint32_t keys_[kSlots];
    uint16_t codes_[kSlots];
    unsigned next_ = 258;
    int bits_ = 9;
    uint64_t acc_ = 0;
    int nbits_ = 0;
    unsigned char block_[256];
    int count_ = 0;
    bool ok_ = true;
};

bool plain_gif(XVT_IMAGE img, const std::string& out)
{
    FILE* f = std::fopen(out.c_str(), "wb");
    if (!f)
        return false;
    auto coder = std::make_unique<PlainGif>(f);
    const bool ok = coder->write(img, kSide, kSide);
    return std::fclose(f) == 0 && ok;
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
    // The saves' target stands before the first of them, so every Save As
    // meets its replace question, answered in save_as.
    const std::string sink = dir + "/quorvel_image_export_bench.out";
    if (!write_product(product) || !std::ofstream(sink)) {
        std::fprintf(stderr, "cannot write %s\n", product.c_str());
        return 1;
    }

    viewer_bench::start_viewer("image_export_bench");

    const WINDOW w = open_window(product);
    if (w == NULL_WIN) {
        std::fprintf(stderr, "the image window did not open\n");
        return 1;
    }
    Genstate* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(w));
    XVT_IMAGE img = g->istate->curr_image;

    // Each plain coder before and after its Save As, in turns.
    floor_verdict::Rounds jpeg, gif, jpeg_wall, gif_wall;
    bool plain_ok = true;
    for (int run = 0; run < kRounds; ++run) {
        turn(&jpeg, &jpeg_wall, [&] { plain_jpeg(img, sink); }, [&] { save_as(w, pds2jpeg_2, sink); });
        turn(&gif, &gif_wall, [&] { plain_ok = plain_gif(img, sink) && plain_ok; },
             [&] { save_as(w, menu2_save_gif_as, sink); });
    }
    // View Histogram between two countings of the pixels, the least a
    // histogram does, in turns.
    const floor_verdict::Rounds histogram = floor_verdict::in_turns(
        3,
        [&] {
            long long counts[256];
            ql_count_pixels(img, counts);
        },
        [&] {
            if (xvt_vobj_is_valid(g->lstate->vhflag))
                xvt_vobj_destroy(g->lstate->vhflag);
            menu2_view_histogram(w);
        });
    const bool errors = !xvtq::texts(xvtq::Modal::Error).empty();
    xvt_app_destroy();
    std::remove(product.c_str());
    std::remove(sink.c_str());

    std::printf("plain libjpeg loop, 10000 x 10000 grey, quality 75:  %.3f s (processor %.3f s)\n",
                jpeg_wall.floor_seconds(), jpeg.floor_seconds());
    std::printf("Save JPEG As of the display image:                   %.3f s (processor %.3f s)  processor time %s; "
                "wall time ratio %.2f (no target)\n",
                jpeg_wall.timed_seconds(), jpeg.timed_seconds(), jpeg.verdict(1.5).c_str(), jpeg_wall.ratio());
    std::printf("plain GIF LZW coder, 10000 x 10000 8-bit:            %.3f s (processor %.3f s)\n",
                gif_wall.floor_seconds(), gif.floor_seconds());
    std::printf("Save GIF As of the display image:                    %.3f s (processor %.3f s)  processor time %s; "
                "wall time ratio %.2f (no target)\n",
                gif_wall.timed_seconds(), gif.timed_seconds(), gif.verdict(1.5).c_str(), gif_wall.ratio());
    std::printf("View Histogram of the display image:                 %.1f ms  against counting the pixels (%.1f ms): "
                "%s\n",
                1000.0 * histogram.timed_seconds(), 1000.0 * histogram.floor_seconds(),
                histogram.verdict(kHistogramTarget).c_str());
    if (errors)
        std::printf("an export failed\n");
    if (!plain_ok)
        std::printf("the plain GIF coder could not write\n");
    return !errors && plain_ok && !jpeg.missed(1.5) && !gif.missed(1.5) && !histogram.missed(kHistogramTarget) ? 0 : 1;
}

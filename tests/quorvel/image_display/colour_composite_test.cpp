// Colour composites: multi-band products generated here (and real corpus
// products) open through the band selection dialog into the multi-band
// window; its pixels are checked against components computed here from the
// samples.  Also the dialog's checks, the window's life with its dialog and
// window 133, and window 133's Apply.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image_commands_fixture.h"
#include "jp2_product_util.h"
#include "ky_image.h"
#include "ky_temp_dir.h"

namespace {

constexpr long kDialog = 132, kWindow = 130, kRange = 133;

// The component a sample must get: lo..hi onto 0..255 times the strength.
int expected_component(double v, double lo, double hi, double k)
{
    if (!(hi > lo))
        return 0;
    v = std::min(std::max(v, lo), hi);
    return int(std::floor((v - lo) / (hi - lo) * 255.0 * k));
}

template <typename T>
std::string bytes_of(const std::vector<T>& v)
{
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}

}  // namespace

class ColourCompositeTest : public ImageCommandsTest {
protected:
    // An attached-label band-sequential product of `bands` bands.
    std::string product(const std::string& leaf, long lines, long samples, int bits, const char* type,
                        const std::string& data, const std::string& extra = "", int bands = 3)
    {
        std::string label = "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = UNDEFINED\r\n^IMAGE = 2049 <BYTES>\r\n"
                            "OBJECT = IMAGE\r\n LINES = " + std::to_string(lines) +
                            "\r\n LINE_SAMPLES = " + std::to_string(samples) +
                            "\r\n SAMPLE_BITS = " + std::to_string(bits) + "\r\n SAMPLE_TYPE = " + type +
                            "\r\n BANDS = " + std::to_string(bands) +
                            "\r\n BAND_STORAGE_TYPE = BAND_SEQUENTIAL\r\n" + extra +
                            "END_OBJECT = IMAGE\r\nEND\r\n";
        label.resize(2048, ' ');
        return write(leaf, label + data);
    }

    static std::string title_of(WINDOW w)
    {
        char buf[512] = {};
        xvt_vobj_get_title(w, buf, sizeof buf);
        return buf;
    }
    static std::string text(WINDOW w, int id) { return title_of(xvt_win_get_ctl(w, id)); }

    static void set(WINDOW dlg, int id, const std::string& text)
    {
        xvt_vobj_set_title(xvt_win_get_ctl(dlg, id), text.c_str());
    }

    // Opens the product as the user does and applies the choice in dialog
    // 132; the multi-band window, or NULL_WIN.
    static WINDOW open_composite(const std::string& p, int r, int g, int b, const char* rs = "1.0",
                                 const char* gs = "1.0", const char* bs = "1.0")
    {
        cmdline_fname = p;
        open_object(0);
        xvtq::pump();
        const WINDOW dlg = xvtq::find_window(kDialog);
        if (dlg == NULL_WIN)
            return NULL_WIN;
        set(dlg, 19, std::to_string(r));
        set(dlg, 17, std::to_string(g));
        set(dlg, 18, std::to_string(b));
        set(dlg, 23, rs);
        set(dlg, 24, gs);
        set(dlg, 25, bs);
        xvtq::press(dlg, 11);
        xvtq::pump();
        return xvtq::find_window(kWindow);
    }

    // The composite's pixels as 0xRRGGBB values, row by row, from the
    // image's red, green and blue bytes.
    static std::vector<uint64_t> words(WINDOW w)
    {
        std::vector<uint64_t> out;
        XVT_IMAGE img = image_of(w);
        short iw = 0, ih = 0;
        xvt_image_get_dimensions(img, &iw, &ih);
        for (short y = 0; y < ih; ++y) {
            const unsigned char* row = xvt_image_get_scanline(img, y);
            for (short x = 0; x < iw; ++x)
                out.push_back(uint64_t(row[3 * x]) << 16 | uint64_t(row[3 * x + 1]) << 8 | row[3 * x + 2]);
        }
        return out;
    }

    // What the window shows: the client area's pixels that the image
    // covers from its top-left corner, row by row.
    static std::vector<uint64_t> shown(WINDOW w)
    {
        short iw = 0, ih = 0;
        xvt_image_get_dimensions(image_of(w), &iw, &ih);
        const xvtq::Capture cap = xvtq::grab(w);
        std::vector<uint64_t> out;
        for (int y = 0; y < std::min<int>(ih, cap.height); ++y)
            for (int x = 0; x < std::min<int>(iw, cap.width); ++x)
                out.push_back(cap.at(x, y));
        return out;
    }

    // A 20 x 20 product of three 8-bit bands read as they are: band 1 holds
    // 250 samples at 50 (a quarter of the pixels is 100) and the rest spread
    // thinly, bands 2 and 3 are spread.
    std::string quarter_product(const std::string& leaf)
    {
        std::string heavy(250, char(50)), spread;
        for (int k = 0; heavy.size() < 400; ++k)
            heavy.push_back(char(100 + k % 150));
        for (int k = 0; k < 400; ++k)
            spread.push_back(char(k % 256));
        return product(leaf, 20, 20, 8, "UNSIGNED_INTEGER", heavy + spread + spread,
                       " MINIMUM = 0\r\n MAXIMUM = 255\r\n");
    }

    // Expected words from three bands of sample values.
    static std::vector<uint64_t> expected(const std::vector<double>& r, const std::vector<double>& g,
                                          const std::vector<double>& b, double lo, double hi, double kr = 1,
                                          double kg = 1, double kb = 1)
    {
        std::vector<uint64_t> out;
        for (size_t i = 0; i < r.size(); ++i)
            out.push_back(uint64_t(expected_component(r[i], lo, hi, kr)) << 16 |
                          uint64_t(expected_component(g[i], lo, hi, kg)) << 8 |
                          uint64_t(expected_component(b[i], lo, hi, kb)));
        return out;
    }
};

// Each sample type is read as its SAMPLE_TYPE says and the data's range
// fills 0..255: 8-bit 255 at full strength is 255 (not 127), signed 16-bit
// negatives stay below the positives, 32-bit reals are values rather than
// bit patterns.
TEST_F(ColourCompositeTest, GeneratedBandsOfEachSampleTypeMapTheirRangeOntoFullBrightness)
{
    const long lines = 2, samples = 3, n = lines * samples;
    struct Case {
        const char* leaf;
        int bits;
        const char* type;
        std::vector<double> values;  // 3 bands of n samples, band after band
        std::string extra;
        double lo, hi;  // the range the composite must use
    };
    std::vector<double> v8 = {0, 10, 20, 30, 40, 255, 255, 128, 64, 32, 16, 8, 1, 2, 3, 4, 5, 6};
    std::vector<double> v16s = {-30000, -1, 0, 1, 100, 17418, -5, -6, -7, 7, 6, 5, 0, 0, 0, 0, 0, -30000};
    std::vector<double> v16u = {0, 40000, 65535, 1, 2, 3, 300, 400, 500, 600, 700, 800, 9, 8, 7, 6, 5, 4};
    std::vector<double> v32r = {-1.5, 0.25, 0.5, 0.75, 1.0, 2.5, 0, 0, 0, 1, 1, 1, -1.5, 2.5, 0.1, 0.2, 0.3, 0.4};
    std::vector<double> v32i = {-100000, 0, 100000, 5, 6, 7, -2147483648.0, 1, 2, 3, 4, 5, 9, 9, 9, 9, 9, 9};
    const Case cases[] = {
        {"c8.img", 8, "UNSIGNED_INTEGER", v8, " MINIMUM = 0\r\n MAXIMUM = 255\r\n", 0, 255},
        {"c8b.img", 8, "UNSIGNED_INTEGER", v8, "", 0, 255},
        {"c16s.img", 16, "LSB_INTEGER", v16s, "", -30000, 17418},
        {"c16u.img", 16, "LSB_UNSIGNED_INTEGER", v16u, "", 0, 65535},
        {"c16l.img", 16, "LSB_UNSIGNED_INTEGER", v16u, " MINIMUM = 5\r\n MAXIMUM = 1000\r\n", 5, 1000},
        {"c32r.img", 32, "PC_REAL", v32r, "", -1.5, 2.5},
        // A real range in the label is no integer range: the samples give
        // it, with no box for the user.
        {"c32rl.img", 32, "PC_REAL", v32r, " MINIMUM = -1.25\r\n MAXIMUM = 2.75\r\n", -1.5, 2.5},
        // The bottom value of a signed 32-bit image is a fill value: never
        // the minimum.
        {"c32i.img", 32, "LSB_INTEGER", v32i, "", -100000, 100000},
        {"c32l.img", 32, "LSB_INTEGER", v32i, " MAXIMUM = 50000\r\n", 0, 50000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leaf);
        xvtq::clear_log();
        std::string data;
        for (double v : c.values) {
            if (c.bits == 8) {
                data += char(uint8_t(v));
            } else if (c.bits == 16) {
                const uint16_t u = c.type[4] == 'U' ? uint16_t(v) : uint16_t(int16_t(v));
                data.append(reinterpret_cast<const char*>(&u), 2);
            } else if (std::strcmp(c.type, "PC_REAL") == 0) {
                const float f = float(v);
                data.append(reinterpret_cast<const char*>(&f), 4);
            } else {
                const int32_t i = int32_t(int64_t(v));
                data.append(reinterpret_cast<const char*>(&i), 4);
            }
        }
        const WINDOW w = open_composite(product(c.leaf, lines, samples, c.bits, c.type, data, c.extra), 3, 1, 2,
                                        "1.0", "0.5", "0.0");
        ASSERT_NE(w, NULL_WIN) << (errors().empty() ? "" : errors().back());
        EXPECT_TRUE(errors().empty()) << errors().front();
        const std::vector<double> b1(c.values.begin(), c.values.begin() + n),
            b2(c.values.begin() + n, c.values.begin() + 2 * n), b3(c.values.begin() + 2 * n, c.values.end());
        EXPECT_EQ(words(w), expected(b3, b1, b2, c.lo, c.hi, 1.0, 0.5, 0.0));
        EXPECT_EQ(shown(w), expected(b3, b1, b2, c.lo, c.hi, 1.0, 0.5, 0.0));
        EXPECT_EQ(title_of(w), std::string("Quorvel - Image from Multi Band Image - ") + c.leaf);
        xvt_vobj_destroy(w);
    }
}

// Rows long enough for the pixels to be written and mapped many at a time,
// with a tail that is not: every pixel keeps its own three components, in
// the image and on the screen, with the range from the data and with the
// label's.  Bands that span 0 to 255 at full strength keep their codes as
// they are; at any other strength they are mapped.
TEST_F(ColourCompositeTest, WideRowsKeepEveryPixelInPlace)
{
    const long lines = 3, samples = 150, n = lines * samples;
    std::vector<uint8_t> narrow(size_t(3 * n)), full(size_t(3 * n));
    for (size_t k = 0; k < narrow.size(); ++k) {
        narrow[k] = uint8_t(20 + (k * 37) % 200);  // 20..219 over the three bands
        full[k] = uint8_t(k % 256 ^ (k / 256));     // 0..255 in every band
    }
    const struct {
        const char* leaf;
        const std::vector<uint8_t>* px;
        std::string extra;
        double lo, hi;
        const char* strength[3];
    } cases[] = {
        {"wide.img", &narrow, "", 20, 219, {"0.5", "1.0", "1.0"}},
        {"widel.img", &narrow, " MINIMUM = 0\r\n MAXIMUM = 250\r\n", 0, 250, {"0.5", "1.0", "1.0"}},
        {"widefull.img", &full, "", 0, 255, {"1.0", "1.0", "1.0"}},
        {"widehalf.img", &full, "", 0, 255, {"1.0", "1.0", "0.5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leaf);
        const std::vector<double> v(c.px->begin(), c.px->end());
        const std::vector<double> b1(v.begin(), v.begin() + n), b2(v.begin() + n, v.begin() + 2 * n),
            b3(v.begin() + 2 * n, v.end());
        const double k[3] = {std::atof(c.strength[0]), std::atof(c.strength[1]), std::atof(c.strength[2])};
        const WINDOW w = open_composite(product(c.leaf, lines, samples, 8, "UNSIGNED_INTEGER", bytes_of(*c.px), c.extra),
                                        2, 3, 1, c.strength[0], c.strength[1], c.strength[2]);
        ASSERT_NE(w, NULL_WIN) << (errors().empty() ? "" : errors().back());
        EXPECT_EQ(words(w), expected(b2, b3, b1, c.lo, c.hi, k[0], k[1], k[2]));
        EXPECT_EQ(shown(w), expected(b2, b3, b1, c.lo, c.hi, k[0], k[1], k[2]));
        xvt_vobj_destroy(w);
    }
}

// Real multi-band products: the Kaguya MI-VIS 16-bit band-sequential image
// and CRISM 32-bit real line-interleaved cubes, against the library's read
// of each band.
TEST_F(ColourCompositeTest, CorpusMultiBandProductsMatchTheirBands)
{
    if (!std::filesystem::is_directory(QUORVEL_CORPUS_DIR))
        GTEST_SKIP() << "corpus not present";
    const struct {
        const char* rel;
        int r, g, b;
    } products[] = {
        {"isis3/isis/tests/data/kaguyami2isis/vis_cropped.img", 2, 1, 2},
        {"isis3/isis/tests/data/crism2isis/CDR410000000000_AT0300020L_2.LBL", 10, 20, 30},
        {"isis3/isis/tests/data/crism2isis/frt0001e5c3_07_if124s_trr3_cropped.lbl", 5, 50, 100},
    };
    for (const auto& p : products) {
        SCOPED_TRACE(p.rel);
        xvtq::clear_log();
        const WINDOW w = open_composite(std::string(QUORVEL_CORPUS_DIR) + "/" + p.rel, p.r, p.g, p.b);
        ASSERT_NE(w, NULL_WIN) << (errors().empty() ? "" : errors().back());
        Genstate* g = bundle_of(w);
        Istate* i = g->istate;
        // The samples of each band as the library reads them.
        std::vector<double> band[3];
        const int bands[3] = {p.r, p.g, p.b};
        const ql_sample_kind kind = ql_sample_kind_of(g->lstate->op, i->sign);
        double lo = INFINITY, hi = -INFINITY;
        for (int c = 0; c < 3; ++c) {
            KY_OBJECT h = KyOpenImage(g->lstate->op, bands[c]);
            ASSERT_TRUE(h);
            KY_OBJECT o = KyReadPartialImage(h, 1, i->lines, 1, i->line_samples);
            ASSERT_TRUE(o);
            for (long k = 0; k < i->lines * i->line_samples; ++k) {
                const char* s = static_cast<const char*>(o->data_ptr) + k * (i->sample_bits / 8);
                double v;
                if (i->sample_bits == 16) {
                    int16_t x;
                    std::memcpy(&x, s, 2);
                    v = x;
                } else {
                    float f;
                    std::memcpy(&f, s, 4);
                    v = f;
                }
                ASSERT_NE(kind, QL_SAMPLES_UNSIGNED);
                band[c].push_back(v);
                if (std::isfinite(v)) {
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
            }
            KyDeleteObject(o);
            KyCloseImage(h);
        }
        EXPECT_EQ(words(w), expected(band[0], band[1], band[2], lo, hi));
        xvt_vobj_destroy(w);
    }
}

// Bands run 1..BANDS: band 0, an empty entry and a band past the count are
// refused, and no window opens.
// A composite taller than its window gets the bar that scrolls down, and
// none across for rows that fit.
TEST_F(ColourCompositeTest, WindowHasABarOnlyAlongASideThatDoesNotFit)
{
    xvtq::set_screen_area(0, 0, 2560, 1600);
    const std::string p = product("tall.img", 500, 256, 8, "UNSIGNED_INTEGER", std::string(500 * 256 * 3, '\x40'));
    const WINDOW w = open_composite(p, 1, 2, 3);
    ASSERT_NE(w, NULL_WIN);
    EXPECT_EQ(xvt_vobj_get_flags(w) & (WSF_HSCROLL | WSF_VSCROLL), WSF_VSCROLL);
    RCT client{};
    xvt_vobj_get_client_rect(w, &client);
    EXPECT_EQ(client.bottom, 400);
    EXPECT_EQ(client.right, 450);
}

TEST_F(ColourCompositeTest, BandsOutsideOneToBandsAreRefused)
{
    const std::string p = product("b.img", 1, 2, 8, "UNSIGNED_INTEGER", std::string(6, '\x05'));
    EXPECT_EQ(open_composite(p, 0, 1, 2), NULL_WIN);
    EXPECT_EQ(notes().back(), "The band choices must be 1 to 3");
    const WINDOW dlg = xvtq::find_window(kDialog);
    ASSERT_NE(dlg, NULL_WIN);  // the dialog stays for another try
    for (const char* typed : {"0", "4", "abc", "0001"}) {
        SCOPED_TRACE(typed);
        xvtq::clear_log();
        set(dlg, 19, "2");
        xvtq::edit(dlg, 12, typed);
        EXPECT_EQ(notes().back(), "Entry must be an integer with a value of least 1 and less than 4");
        EXPECT_EQ(text(dlg, 19), std::string("2"));
    }
    // Stepping down stops at band 1.
    set(dlg, 19, "1");
    xvtq::press(dlg, 5);
    EXPECT_EQ(text(dlg, 19), std::string("1"));
    xvtq::close(dlg);
    xvtq::pump();
}

TEST_F(ColourCompositeTest, StrengthStepsStickAtBothEnds)
{
    const struct {
        const char* in;
        bool up;
        const char* out;
    } cases[] = {{"0.9", true, "1.0"}, {"1.0", true, "1.0"}, {"1.0", false, "0.9"},
                 {"0.0", false, "0.0"}, {".5", true, ".5"},  {"0.3", true, "0.4"}};
    for (const auto& c : cases) {
        char s[10] = {};
        std::strcpy(s, c.in);
        c.up ? incr_the_digits(s) : decr_the_digits(s);
        EXPECT_STREQ(s, c.out) << c.in;
    }
}

// No scratch or pixel file is written anywhere: not in the start directory
// (where the user's own files live), not beside the product.
TEST_F(ColourCompositeTest, CompositeWritesNoFiles)
{
    const std::string p = product("f.img", 2, 2, 8, "UNSIGNED_INTEGER", std::string(12, '\x07'));
    write("color_image.bmp", "user's own file");
    const auto listing = [&](const std::string& d) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(d))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto before_dir = listing(path("")), before_cwd = listing(".");
    const WINDOW w = open_composite(p, 1, 2, 3);
    ASSERT_NE(w, NULL_WIN);
    EXPECT_EQ(listing(path("")), before_dir);
    EXPECT_EQ(listing("."), before_cwd);
    EXPECT_EQ(read(path("color_image.bmp")), "user's own file");
    xvt_vobj_destroy(w);
}

// A composite whose window cannot be made is dropped with the bundle: the
// boxes say so, nothing is kept for a window that never came, and the next
// composite opens.
TEST_F(ColourCompositeTest, CompositeOfAWindowThatCannotBeMadeIsDropped)
{
    const std::string p = product("d.img", 2, 2, 8, "UNSIGNED_INTEGER", std::string(12, '\x07'));
    xvtq::clear_log();
    xvtq::fail_nth(xvtq::Fault::CtlCreate, 1);  // the window's read-out
    EXPECT_EQ(open_composite(p, 1, 2, 3), NULL_WIN);
    xvtq::fail_nth(xvtq::Fault::CtlCreate, 0);
    EXPECT_EQ(xvtq::find_window(kDialog), NULL_WIN);
    EXPECT_EQ(leaks_now(), 0);
    bool said = false;
    for (const auto& m : xvtq::log())
        said = said || m.text.find("unable to create window") != std::string::npos;
    EXPECT_TRUE(said);
    const WINDOW w = open_composite(p, 1, 2, 3);
    ASSERT_NE(w, NULL_WIN);
    xvt_vobj_destroy(w);
}

// A timer that is not the slide show's (the error trap's, say) leaves the
// window up; the band commands are on, the exports off; closing the window
// closes its band dialog and window 133.
TEST_F(ColourCompositeTest, WindowLifeWithItsDialogAndRangeWindow)
{
    const std::string p = product("l.img", 2, 2, 8, "UNSIGNED_INTEGER", std::string(12, '\x07'));
    const WINDOW w = open_composite(p, 1, 2, 3);
    ASSERT_NE(w, NULL_WIN);
    EVENT tick{};
    tick.type = E_TIMER;
    xvtq::send(w, tick);
    xvtq::pump();
    ASSERT_TRUE(xvt_vobj_is_valid(w));
    for (MENU_TAG tag : {1024, 1025, 1062, 1063})
        EXPECT_FALSE(xvtq::menu_enabled(w, tag)) << tag;
    for (MENU_TAG tag : {1053, 1056})
        EXPECT_TRUE(xvtq::menu_enabled(w, tag)) << tag;
    send_command(w, 1053);
    xvtq::pump();
    const WINDOW dlg = xvtq::find_window(kDialog);
    ASSERT_NE(dlg, NULL_WIN);
    EXPECT_EQ(text(dlg, 18), std::string("3"));
    send_command(w, 1056);
    xvtq::pump();
    const WINDOW range = xvtq::find_window(kRange);
    ASSERT_NE(range, NULL_WIN);
    xvtq::close(w);
    xvtq::pump();
    EXPECT_FALSE(xvt_vobj_is_valid(dlg));
    EXPECT_FALSE(xvt_vobj_is_valid(range));
}

// Rebuilding from the window's own dialog replaces its pixels in place.
TEST_F(ColourCompositeTest, BandSelectionRebuildsIntoTheSameWindow)
{
    const std::vector<uint8_t> px = {0, 255, 100, 200, 50, 150};
    const WINDOW w = open_composite(product("r.img", 1, 2, 8, "UNSIGNED_INTEGER", bytes_of(px)), 1, 1, 1);
    ASSERT_NE(w, NULL_WIN);
    send_command(w, 1053);
    xvtq::pump();
    const WINDOW dlg = xvtq::find_window(kDialog);
    set(dlg, 19, "3");
    set(dlg, 17, "2");
    xvtq::press(dlg, 11);
    xvtq::pump();
    EXPECT_FALSE(xvt_vobj_is_valid(dlg));
    EXPECT_EQ(words(w), expected({50, 150}, {100, 200}, {0, 255}, 0, 255));
    xvt_vobj_destroy(w);
}

TEST_F(ColourCompositeTest, RangeMappingUsesARealGain)
{
    const struct {
        int c, l, r, a, out;
    } cases[] = {
        {77, 0, 255, 0, 77},    // full range: unchanged
        {100, 64, 191, 0, 72},  // gain 255/127
        {200, 64, 191, 0, 255},
        {100, 100, 101, 0, 0},
        {101, 100, 101, 0, 255},
        {100, 0, 200, 0, 127},  // an integer gain would leave this at 100
        {100, 0, 255, 20, 120}, // middle bar moved 20 above the peak
    };
    for (const auto& c : cases)
        EXPECT_EQ(ql_band_range_map(c.c, c.l, c.r, c.a), c.out) << c.c << " " << c.l << ".." << c.r;
}

// Window 133: the drawn panels are the mouse areas; Apply stretches each
// channel by its own bars; two windows keep their own bars.
TEST_F(ColourCompositeTest, RangeWindowBarsAndApply)
{
    // Red components 0..200 spread evenly: no bin above a quarter.
    std::vector<uint8_t> px;
    for (int b = 0; b < 3; ++b)
        for (int k = 0; k < 16; ++k)
            px.push_back(uint8_t(k * 13));
    const WINDOW w = open_composite(
        product("m.img", 4, 4, 8, "UNSIGNED_INTEGER", bytes_of(px), " MINIMUM = 0\r\n MAXIMUM = 255\r\n"), 1, 2, 3);
    ASSERT_NE(w, NULL_WIN);
    const std::vector<uint64_t> before = words(w);
    send_command(w, 1056);
    xvtq::pump();
    const WINDOW range = xvtq::find_window(kRange);
    ASSERT_NE(range, NULL_WIN);
    // Every bin holds one pixel, so each peak and middle bar sits at bin 0,
    // on the minimum bar.  A press above the drawn red panel grabs nothing:
    // the release inside the panel moves no bar.
    xvtq::mouse(range, E_MOUSE_DOWN, 75 + 255, 20);
    xvtq::mouse(range, E_MOUSE_UP, 75 + 100, 100);
    EXPECT_EQ(text(range, 6), std::string("255"));
    // The red maximum bar, grabbed on the drawn panel, moves to bin 200.
    xvtq::mouse(range, E_MOUSE_DOWN, 75 + 255, 100);
    xvtq::mouse(range, E_MOUSE_UP, 75 + 200, 100);
    EXPECT_EQ(text(range, 6), std::string("200"));
    // The blue maximum bar by its scroll bar.
    xvtq::scroll(range, HVSCROLL, SC_THUMB, 150, 21);
    EXPECT_EQ(text(range, 10), std::string("150"));
    // Nothing changes before Apply.
    EXPECT_EQ(words(w), before);
    xvtq::press(range, 13);
    xvtq::pump();
    EXPECT_FALSE(xvt_vobj_is_valid(range));
    std::vector<uint64_t> want;
    for (uint64_t p : before) {
        const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
        want.push_back(uint64_t(ql_band_range_map(r, 0, 200, 0)) << 16 |
                       uint64_t(ql_band_range_map(g, 0, 255, 0)) << 8 | ql_band_range_map(b, 0, 150, 0));
    }
    EXPECT_EQ(words(w), want);
    xvt_vobj_destroy(w);
}

bool drew(WINDOW w, const std::string& op)
{
    const auto log = xvtq::draw_log(w);
    return std::find(log.begin(), log.end(), op) != log.end();
}

// Window 133 of composite window w.
WINDOW range_window_of(WINDOW w)
{
    xvtq::menu(w, 1056);
    xvtq::pump();
    return reinterpret_cast<Genstate*>(xvt_vobj_get_data(w))->lstate->band_min_max_ptr;
}

// Two windows 133 at once, over composites of different data: each counts
// its own composite and moves its own bars, and each draws its bar bins
// under its panels.
TEST_F(ColourCompositeTest, TwoRangeWindowsKeepTheirOwnCountsAndBars)
{
    const std::string range = " MINIMUM = 0\r\n MAXIMUM = 255\r\n";
    const WINDOW w1 = open_composite(product("one.img", 4, 4, 8, "UNSIGNED_INTEGER", std::string(48, '\x0a'), range),
                                     1, 2, 3);
    ASSERT_NE(w1, NULL_WIN);
    const WINDOW r1 = range_window_of(w1);
    const WINDOW w2 = open_composite(product("two.img", 4, 4, 8, "UNSIGNED_INTEGER", std::string(48, '\xc8'), range),
                                     1, 2, 3);
    ASSERT_NE(w2, NULL_WIN);
    const WINDOW r2 = range_window_of(w2);
    ASSERT_TRUE(xvt_vobj_is_valid(r1));
    ASSERT_TRUE(xvt_vobj_is_valid(r2));
    ASSERT_NE(r1, r2);
    xvtq::scroll(r1, HVSCROLL, SC_THUMB, 100, 2);  // red maximum of the first
    xvtq::pump();
    EXPECT_EQ(text(r1, 6), "100");
    EXPECT_EQ(text(r2, 6), "255");
    // All 16 pixels in bin 10, respectively 200: a bar 16 high from the
    // red panel's base line (y 240) at x 75 + bin, in that window only.
    EXPECT_TRUE(drew(r1, "line 85 240 85 224"));
    EXPECT_FALSE(drew(r1, "line 275 240 275 224"));
    EXPECT_TRUE(drew(r2, "line 275 240 275 224"));
    EXPECT_FALSE(drew(r2, "line 85 240 85 224"));
    // The bins drawn at their fixed places: red at x 177 from y 203, green
    // at x 602, blue at x 177 from y 478, 25 pixels apart.
    for (const char* op : {"text 177 203 Median: 0", "text 177 228 Minimum: 0", "text 177 253 Maximum: 100",
                           "text 602 253 Maximum: 255", "text 177 478 Median: 0", "text 177 528 Maximum: 255"})
        EXPECT_TRUE(drew(r1, op)) << op;
    EXPECT_TRUE(drew(r2, "text 177 253 Maximum: 255"));
    xvt_vobj_destroy(w1);
    xvt_vobj_destroy(w2);
}

// A bin above 200 pixels that holds more than a quarter of them is put to
// the user: Yes leaves it out of the peak, No takes it as the peak (the
// middle bar and the count scale follow).
TEST_F(ColourCompositeTest, RangeWindowAsksAboutABinOfMoreThanAQuarter)
{
    // 250 of the 400 red components at 50; green and blue spread.
    const WINDOW w = open_composite(quarter_product("q.img"), 1, 2, 3);
    ASSERT_NE(w, NULL_WIN);
    const struct {
        int answer;
        const char* median;
        const char* scale;  // the count at the top of the red axis
    } cases[] = {{0, "Median: 0", "200"}, {1, "Median: 50", "400"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        xvtq::clear_log();
        xvtq::answer_ask(c.answer);
        const WINDOW r = range_window_of(w);
        ASSERT_TRUE(xvt_vobj_is_valid(r));
        const auto asked = xvtq::texts(xvtq::Modal::Ask);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], "Red Bin 50 contains more than 1/4 of the pixels.\nDo you want to ignore these values?");
        xvtq::pump();
        EXPECT_TRUE(drew(r, std::string("text 177 203 ") + c.median));
        EXPECT_TRUE(drew(r, std::string("text ") + std::to_string(75 - 7 * int(std::strlen(c.scale))) + " 45 " +
                                c.scale));
        xvt_vobj_destroy(r);
    }
    xvt_vobj_destroy(w);
}

// A composite of more than 8000 lines shows a block of 4000 lines; the
// next block opens in a new window with the same bands and strengths.
TEST_F(ColourCompositeTest, CompositeAboveEightThousandLinesShowsInBlocks)
{
    const long lines = 8001, samples = 2, n = lines * samples;
    std::string data;
    for (int b = 0; b < 3; ++b)
        for (long k = 0; k < n; ++k)
            data.push_back(char((k / samples + 40 * b) % 256));
    const WINDOW w = open_composite(product("big.img", lines, samples, 8, "UNSIGNED_INTEGER", data,
                                            " MINIMUM = 0\r\n MAXIMUM = 255\r\n"),
                                    2, 3, 1, "1.0", "0.5", "1.0");
    ASSERT_NE(w, NULL_WIN) << (errors().empty() ? "" : errors().back());
    const auto band_lines = [&](int b, long first, long count) {
        std::vector<double> v;
        for (long y = first; y < first + count; ++y)
            for (long x = 0; x < samples; ++x)
                v.push_back(double(uint8_t(data[size_t((b - 1) * n + y * samples + x)])));
        return v;
    };
    EXPECT_EQ(words(w), expected(band_lines(2, 0, 4000), band_lines(3, 0, 4000), band_lines(1, 0, 4000), 0, 255,
                                 1.0, 0.5, 1.0));
    EXPECT_TRUE(xvtq::menu_enabled(w, 1072));   // next lines
    EXPECT_FALSE(xvtq::menu_enabled(w, 1073));  // no lines before the first
    xvtq::menu(w, 1072);
    xvtq::pump();
    const WINDOW next = xvtq::find_window(kWindow);
    ASSERT_NE(next, w);
    ASSERT_NE(next, NULL_WIN) << (errors().empty() ? "" : errors().back());
    EXPECT_EQ(words(next), expected(band_lines(2, 4000, 4000), band_lines(3, 4000, 4000), band_lines(1, 4000, 4000),
                                    0, 255, 1.0, 0.5, 1.0));
    Istate* i = bundle_of(next)->istate;
    EXPECT_EQ(i->disp_start_line, 4001);
    EXPECT_EQ(i->disp_stop_line, 8000);
    // The read-out counts the block's lines from the image's first.
    xvtq::mouse(next, E_MOUSE_DOWN, 0, 0);
    EXPECT_EQ(title_of(i->pixdisp), "sample: 1  line: 4001  DN: (200, 240, 160)  DIS: (200, 120, 160)");
    xvtq::mouse(next, E_MOUSE_UP, 0, 0);
    xvt_vobj_destroy(next);
    xvt_vobj_destroy(w);
}

// During a timed slide show the composite window closes itself after twice
// the browse interval.
TEST_F(ColourCompositeTest, SlideShowCompositeClosesOnItsTimer)
{
    const std::string p = product("s.img", 2, 2, 8, "UNSIGNED_INTEGER", std::string(12, '\x07'));
    timed_browse = 1;
    browse_interval = 6000;
    const WINDOW w = open_composite(p, 1, 2, 3);
    timed_browse = 0;
    ASSERT_NE(w, NULL_WIN);
    xvtq::advance_ms(11999);
    EXPECT_TRUE(xvt_vobj_is_valid(w));
    xvtq::advance_ms(1);
    EXPECT_FALSE(xvt_vobj_is_valid(w));
}

// The label's display directions turn the composite: UP and LEFT give the
// half-turned image of the same size.
TEST_F(ColourCompositeTest, DisplayDirectionsTurnTheComposite)
{
    const std::vector<uint8_t> px = {0, 51, 102, 153, 204, 255};  // one band of 2 x 3, used for all three
    std::string data = bytes_of(px) + bytes_of(px) + bytes_of(px);
    const WINDOW w = open_composite(
        product("t.img", 2, 3, 8, "UNSIGNED_INTEGER", data,
                " MAXIMUM = 255\r\n LINE_DISPLAY_DIRECTION = UP\r\n SAMPLE_DISPLAY_DIRECTION = LEFT\r\n"),
        1, 1, 1);
    ASSERT_NE(w, NULL_WIN);
    std::vector<double> rev(px.rbegin(), px.rend());
    EXPECT_EQ(words(w), expected(rev, rev, rev, 0, 255));
    EXPECT_EQ(shown(w), expected(rev, rev, rev, 0, 255));
    short iw = 0, ih = 0;
    xvt_image_get_dimensions(image_of(w), &iw, &ih);
    EXPECT_EQ(iw, 3);
    EXPECT_EQ(ih, 2);
    xvt_vobj_destroy(w);
}

// The windows a composite window opens on its bundle, in the orders a user
// opens them: each band selection dialog 132 and window 133 closes with
// the composite window (one dialog per composite: a second Band Selection
// brings the open one forward), and nothing left behind uses the freed
// bundle (the sanitizers would stop the run).
TEST_F(ColourCompositeTest, EveryBandDialogAndRangeWindowClosesWithTheComposite)
{
    enum Step { Range, Dialog, DialogApply };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } orders[] = {
        {"133, 132", {Range, Dialog}},
        {"132, 132", {Dialog, Dialog}},
        {"133, 132, 133", {Range, Dialog, Range}},
        {"133, 132 applied", {Range, DialogApply}},
        {"132, 133, 132", {Dialog, Range, Dialog}},
    };
    const std::string p = product("o.img", 4, 4, 8, "UNSIGNED_INTEGER", std::string(48, '\x21'),
                                  " MINIMUM = 0\r\n MAXIMUM = 255\r\n");
    for (const auto& o : orders) {
        SCOPED_TRACE(o.name);
        const WINDOW w = open_composite(p, 1, 2, 3);
        ASSERT_NE(w, NULL_WIN);
        for (Step s : o.steps) {
            xvtq::menu(w, s == Range ? 1056 : 1053);
            xvtq::pump();
            if (s == DialogApply) {
                xvtq::press(xvtq::find_window(kDialog), 11);
                xvtq::pump();
            }
            // Never two dialogs 132 or two windows 133 for one composite.
            EXPECT_LE(xvtq::windows_of(kDialog).size(), 1u);
            EXPECT_LE(xvtq::windows_of(kRange).size(), 1u);
        }
        xvtq::close(w);
        xvtq::pump();
        ASSERT_FALSE(xvt_vobj_is_valid(w));
        const std::vector<WINDOW> dialogs = xvtq::windows_of(kDialog), ranges = xvtq::windows_of(kRange);
        EXPECT_TRUE(dialogs.empty());
        EXPECT_TRUE(ranges.empty());
        // Whatever survived is pressed as a user would.
        for (WINDOW d : dialogs)
            for (int id : {6, 27, 11})
                xvtq::press(d, id);
        for (WINDOW r : ranges)
            for (int id : {14, 13})
                xvtq::press(r, id);
        xvtq::pump();
        for (WINDOW left : xvtq::windows_of(kDialog))
            xvt_vobj_destroy(left);
        for (WINDOW left : xvtq::windows_of(kRange))
            xvt_vobj_destroy(left);
    }
}

// A second Band Selection brings the composite's open dialog forward with
// what the user has put into it so far.
TEST_F(ColourCompositeTest, SecondBandSelectionKeepsTheOpenDialog)
{
    const WINDOW w = open_composite(product("k.img", 2, 2, 8, "UNSIGNED_INTEGER", std::string(12, '\x07')), 1, 2, 3);
    ASSERT_NE(w, NULL_WIN);
    xvtq::menu(w, 1053);
    xvtq::pump();
    const WINDOW dlg = xvtq::find_window(kDialog);
    ASSERT_NE(dlg, NULL_WIN);
    xvtq::press(dlg, 5);  // red one band back: 1 stays 1
    xvtq::press(dlg, 8);  // green one forward: 3
    xvtq::menu(w, 1053);
    xvtq::pump();
    EXPECT_EQ(xvtq::windows_of(kDialog), std::vector<WINDOW>{dlg});
    EXPECT_EQ(text(dlg, 17), "3");
    xvt_vobj_destroy(w);
}

// Window 133 shows the data's minimum and maximum as soon as it opens:
// real bands with their real values, integer bands as whole numbers.
TEST_F(ColourCompositeTest, RangeWindowShowsTheDataRangeWhenItOpens)
{
    const auto reals = [](const std::vector<float>& v) {
        return std::string(reinterpret_cast<const char*>(v.data()), v.size() * 4);
    };
    std::vector<float> r32;
    for (int b = 0; b < 3; ++b)
        for (int k = 0; k < 4; ++k)
            r32.push_back(64.33f + 0.15f * float(k));  // 64.33 .. 64.78
    std::vector<int16_t> i16 = {-30000, 5, 17418, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    const struct {
        const char* leaf;
        int bits;
        const char* type;
        std::string data, extra;
        const char *lo, *hi;
    } cases[] = {
        {"r.img", 32, "PC_REAL", reals(r32), "", "64.33", "64.78"},
        {"i.img", 16, "LSB_INTEGER", bytes_of(i16), "", "-30000", "17418"},
        {"b.img", 8, "UNSIGNED_INTEGER", std::string(12, '\x05') + "\x09", " MINIMUM = 2\r\n MAXIMUM = 250\r\n", "2",
         "250"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leaf);
        const WINDOW w = open_composite(product(c.leaf, 2, 2, c.bits, c.type, c.data, c.extra), 1, 2, 3);
        ASSERT_NE(w, NULL_WIN) << (errors().empty() ? "" : errors().back());
        const WINDOW r = range_window_of(w);
        ASSERT_TRUE(xvt_vobj_is_valid(r));
        EXPECT_EQ(text(r, 11), c.lo);
        EXPECT_EQ(text(r, 12), c.hi);
        xvt_vobj_destroy(w);
    }
}

// Window 133's Help button asks for help as the Help menu does: the help
// file beside the program opens in the help viewer.
TEST_F(ColourCompositeTest, RangeWindowHelpButtonShowsHelp)
{
    const std::string help_dir = path("help");
    std::filesystem::create_directories(help_dir);
    std::filesystem::copy_file(QUORVEL_HELP_FILE, help_dir + "/quorvel.html");
    xvtq::set_default_dir(help_dir);
    const WINDOW w = open_composite(product("h.img", 2, 2, 8, "UNSIGNED_INTEGER", std::string(12, '\x07')), 1, 2, 3);
    ASSERT_NE(w, NULL_WIN);
    const WINDOW r = range_window_of(w);
    ASSERT_TRUE(xvt_vobj_is_valid(r));
    const int views = xvtq::help_views();
    ASSERT_TRUE(xvtq::press(r, 14));
    EXPECT_EQ(xvtq::help_views(), views + 1);
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::FileOpen).empty());
    EXPECT_TRUE(xvt_vobj_is_valid(r));
    xvt_vobj_destroy(w);
}

// Two colours showing the same band at the same strength have the same
// counts: a bin of more than a quarter of the pixels is asked about once,
// and the answer serves both.
TEST_F(ColourCompositeTest, RangeWindowAsksOnceForColoursOfTheSameCounts)
{
    const std::string p = quarter_product("same.img");
    const struct {
        int r, g, b;
        int answer;
        const char* median;  // every colour of band 1
    } cases[] = {{1, 1, 2, 1, "Median: 50"}, {1, 1, 1, 0, "Median: 0"}, {2, 1, 1, 1, "Median: 50"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.r) + std::to_string(c.g) + std::to_string(c.b));
        const WINDOW w = open_composite(p, c.r, c.g, c.b);
        ASSERT_NE(w, NULL_WIN);
        xvtq::clear_log();
        xvtq::answer_ask(c.answer);
        const WINDOW r = range_window_of(w);
        ASSERT_TRUE(xvt_vobj_is_valid(r));
        const auto asked = xvtq::texts(xvtq::Modal::Ask);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], std::string(c.r == 1 ? "Red" : "Green") +
                                " Bin 50 contains more than 1/4 of the pixels.\nDo you want to ignore these values?");
        xvtq::pump();
        const int bands[3] = {c.r, c.g, c.b};
        const char* at[3] = {"text 177 203 ", "text 602 203 ", "text 177 478 "};
        for (int k = 0; k < 3; ++k) {
            if (bands[k] == 1) {
                EXPECT_TRUE(drew(r, at[k] + std::string(c.median))) << k;
            }
        }
        xvt_vobj_destroy(w);
    }
}

// An empty band or strength field is no entry: clicking into it and out
// again says nothing.  Entries typed and not yet checked (Apply pressed
// without the focus leaving the field) are checked when Apply is pressed.
TEST_F(ColourCompositeTest, BandDialogChecksEntriesNotEmptyFields)
{
    const std::string p = product("e.img", 1, 2, 8, "UNSIGNED_INTEGER", std::string(6, '\x05'));
    cmdline_fname = p;
    open_object(0);
    xvtq::pump();
    const WINDOW dlg = xvtq::find_window(kDialog);
    ASSERT_NE(dlg, NULL_WIN);
    xvtq::clear_log();
    for (int id : {12, 13, 14, 32, 33, 34}) {
        EXPECT_TRUE(xvtq::edit(dlg, id, ""));  // in and out, nothing typed
        xvtq::edit(dlg, id, id < 32 ? "2" : "0.2");
        EXPECT_TRUE(xvtq::edit(dlg, id, ""));  // typed, then cleared
    }
    EXPECT_TRUE(notes().empty()) << notes().front();
    // A band accepted on leaving its field, then stepped: Apply keeps the
    // step.
    xvtq::edit(dlg, 12, "2");
    EXPECT_EQ(text(dlg, 19), "2");
    xvtq::press(dlg, 6);
    EXPECT_EQ(text(dlg, 19), "3");
    // A refused entry still typed in its field at Apply: the note, and the
    // dialog stays with nothing opened.
    xvtq::edit(dlg, 13, "9", false);
    xvtq::press(dlg, 11);
    xvtq::pump();
    ASSERT_EQ(notes().size(), 1u);
    EXPECT_EQ(notes()[0], "Entry must be an integer with a value of least 1 and less than 4");
    EXPECT_TRUE(xvt_vobj_is_valid(dlg));
    EXPECT_EQ(xvtq::find_window(kWindow), NULL_WIN);
    // Valid entries still in their fields are taken at Apply.
    xvtq::edit(dlg, 13, "2", false);
    xvtq::edit(dlg, 34, "0.5", false);
    xvtq::press(dlg, 11);
    xvtq::pump();
    const WINDOW w = xvtq::find_window(kWindow);
    ASSERT_NE(w, NULL_WIN);
    const Lstate* l = bundle_of(w)->lstate;
    EXPECT_EQ(l->red_band, 3);
    EXPECT_EQ(l->green_band, 2);
    EXPECT_FLOAT_EQ(l->blue_str, 0.5f);
    EXPECT_EQ(notes().size(), 1u);
    xvt_vobj_destroy(w);
}

// After a resize the read-out sits on the client area's bottom edge, whole,
// in the composite window as in the image window.
TEST_F(ColourCompositeTest, ReadOutFollowsTheBottomEdgeAsInTheImageWindow)
{
    const WINDOW grey = open8("g.img", 600, 900, std::vector<unsigned char>(600 * 900, 9));
    ASSERT_NE(grey, NULL_WIN);
    const WINDOW w = open_composite(product("c.img", 600, 900, 8, "UNSIGNED_INTEGER", std::string(3 * 600 * 900, '\x09')),
                                    1, 2, 3);
    ASSERT_NE(w, NULL_WIN);
    for (WINDOW win : {grey, w}) {
        SCOPED_TRACE(win == w ? "window 130" : "window 101");
        RCT before{};
        xvt_vobj_get_outer_rect(bundle_of(win)->istate->pixdisp, &before);
        ASSERT_TRUE(xvtq::resize(win, 520, 333));
        xvtq::pump();
        RCT client{}, ro{};
        xvt_vobj_get_client_rect(win, &client);
        ASSERT_TRUE(xvt_vobj_get_outer_rect(bundle_of(win)->istate->pixdisp, &ro));
        EXPECT_EQ(client.bottom, 333);
        EXPECT_EQ(ro.bottom, client.bottom);
        EXPECT_EQ(ro.bottom - ro.top, before.bottom - before.top);
        EXPECT_EQ(ro.left, client.left);
    }
    xvt_vobj_destroy(w);
    xvt_vobj_destroy(grey);
}

// The composite window's read-out gives as DN the stored values of the
// three bands shown (red, green, blue), not a byte of the display colour,
// and the colour as DIS, in black on white.
TEST_F(ColourCompositeTest, ReadOutOfTheCompositeGivesTheStoredValuesOfItsBands)
{
    // 1 line x 2 samples per band, 16-bit signed, bands 1 to 3.
    const std::vector<int16_t> px = {3886, -7, 5065, 4455, 4353, 120};
    std::string data;
    for (int16_t v : px) {
        data.push_back(char(uint16_t(v) >> 8));
        data.push_back(char(uint16_t(v) & 0xFF));
    }
    const WINDOW w = open_composite(product("d.img", 1, 2, 16, "MSB_INTEGER", data), 3, 2, 1);
    ASSERT_NE(w, NULL_WIN);
    const WINDOW ro = bundle_of(w)->istate->pixdisp;
    const auto dis = [](double r, double g, double b) {
        const auto c = [](double v) { return std::to_string(expected_component(v, -7, 5065, 1)); };
        return "DIS: (" + c(r) + ", " + c(g) + ", " + c(b) + ")";
    };
    // The library's output format is shared: a click on a qube's band
    // image leaves it at ASCII.  The bands are read as stored all the same,
    // for the read-out and for a rebuilt composite.
    const auto as_a_qube_click_leaves_it = [] {
        Ky_profile.dst_format_for_ASCII_src = KY_ASCII_INTERCHANGE_FORMAT;
        Ky_profile.dst_format_for_binary_src = KY_ASCII_INTERCHANGE_FORMAT;
    };
    as_a_qube_click_leaves_it();
    xvtq::mouse(w, E_MOUSE_DOWN, 0, 0);
    EXPECT_EQ(title_of(ro), "sample: 1  line: 1  DN: (4353, 5065, 3886)  " + dis(4353, 5065, 3886));
    xvtq::mouse(w, E_MOUSE_MOVE, 1, 0);
    EXPECT_EQ(title_of(ro), "sample: 2  line: 1  DN: (120, 4455, -7)  " + dis(120, 4455, -7));
    EXPECT_EQ(xvtq::text_color(ro), 0x000000);
    EXPECT_EQ(xvtq::back_color(ro), 0xFFFFFF);
    xvtq::mouse(w, E_MOUSE_UP, 1, 0);

    // Another band choice: the read-out follows it.
    const WINDOW dlg = (xvtq::menu(w, 1053), xvtq::find_window(kDialog));
    ASSERT_NE(dlg, NULL_WIN);
    set(dlg, 19, "1");
    set(dlg, 17, "1");
    set(dlg, 18, "2");
    as_a_qube_click_leaves_it();
    xvtq::press(dlg, 11);
    xvtq::pump();
    xvtq::mouse(w, E_MOUSE_DOWN, 0, 0);
    EXPECT_EQ(title_of(ro), "sample: 1  line: 1  DN: (3886, 3886, 5065)  " + dis(3886, 3886, 5065));
    xvtq::mouse(w, E_MOUSE_UP, 0, 0);
    xvt_vobj_destroy(w);

    // Three real values are shown whole: the read-out widens for them.
    const auto real = [](int band, int k) { return -1.23456791e-30f * float(band * (k + 1)); };
    const auto g9 = [](float v) {
        char t[32];
        std::snprintf(t, sizeof t, "%.9g", double(v));
        return std::string(t);
    };
    std::string reals;
    for (int band = 1; band <= 3; ++band)
        for (int k = 0; k < 600; ++k) {
            const float v = real(band, k);
            uint32_t u;
            std::memcpy(&u, &v, 4);
            for (int b = 3; b >= 0; --b)
                reals.push_back(char(u >> (8 * b)));
        }
    const WINDOW rw = open_composite(product("r.img", 1, 600, 32, "IEEE_REAL", reals), 1, 2, 3);
    ASSERT_NE(rw, NULL_WIN);
    const WINDOW rro = bundle_of(rw)->istate->pixdisp;
    xvtq::mouse(rw, E_MOUSE_DOWN, 598, 0);
    const std::string shown = title_of(rro);
    const std::string want =
        "sample: 599  line: 1  DN: (" + g9(real(1, 598)) + ", " + g9(real(2, 598)) + ", " + g9(real(3, 598)) + ")";
    EXPECT_EQ(shown.rfind(want, 0), 0u) << shown;
    RCT r{};
    ASSERT_TRUE(xvt_vobj_get_outer_rect(rro, &r));
    EXPECT_LE(xvt_dwin_get_text_width(rro, shown.c_str(), -1), r.right - r.left);
    xvtq::mouse(rw, E_MOUSE_UP, 598, 0);
    xvt_vobj_destroy(rw);
}

// The real 9-band map: bands 9, 5 and 1 read out as the file stores them
// (big-endian 16-bit, band after band from the file's first byte).
TEST_F(ColourCompositeTest, ReadOutOfTheCorpusNineBandMapGivesItsStoredValues)
{
    const std::string dir = std::string(QUORVEL_CORPUS_DIR) + "/isis3/isis/tests/data/mimap2isis/";
    if (!std::filesystem::exists(dir + "MI_MAP_03_N51E124N50E125SC_cropped.lbl"))
        GTEST_SKIP() << "corpus not present";
    const std::string raw = read(dir + "MI_MAP_03_N51E124N50E125SC_cropped.img");
    const auto stored = [&raw](int band, int line, int sample) {
        const size_t at = size_t(((band - 1) * 25 + (line - 1) * 5 + (sample - 1)) * 2);
        return std::to_string(int16_t(uint16_t(uint8_t(raw.at(at))) << 8 | uint8_t(raw.at(at + 1))));
    };
    const WINDOW w = open_composite(dir + "MI_MAP_03_N51E124N50E125SC_cropped.lbl", 9, 5, 1);
    ASSERT_NE(w, NULL_WIN) << (errors().empty() ? "" : errors().back());
    const WINDOW ro = bundle_of(w)->istate->pixdisp;
    for (const auto& [sample, line] : {std::pair{1, 1}, std::pair{4, 2}, std::pair{5, 5}}) {
        xvtq::mouse(w, E_MOUSE_DOWN, short(sample - 1), short(line - 1));
        const std::string want = "sample: " + std::to_string(sample) + "  line: " + std::to_string(line) + "  DN: (" +
                                 stored(9, line, sample) + ", " + stored(5, line, sample) + ", " +
                                 stored(1, line, sample) + ")  DIS: (";
        EXPECT_EQ(title_of(ro).substr(0, want.size()), want);
        xvtq::mouse(w, E_MOUSE_UP, short(sample - 1), short(line - 1));
    }
    xvt_vobj_destroy(w);
}

// Dialog 148's note fits its control, with either span limit.
TEST_F(ColourCompositeTest, BlockDialogNoteFitsItsControl)
{
    const WINDOW grey = open8("n.img", 2, 2, {1, 2, 3, 4});
    ASSERT_NE(grey, NULL_WIN);
    const WINDOW w = open_composite(product("n3.img", 2, 2, 8, "UNSIGNED_INTEGER", std::string(12, '\x07')), 1, 2, 3);
    ASSERT_NE(w, NULL_WIN);
    const struct {
        WINDOW win;
        const char* note;
    } cases[] = {{grey, "Note: Difference between start and stop values must be less than 10000"},
                 {w, "Note: Difference between start and stop values must be less than 8000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        xvtq::send(c.win, ShellTest::command(1074));
        xvtq::pump();
        const WINDOW dlg = xvtq::find_window(QL_DLG_148_RID);
        ASSERT_NE(dlg, NULL_WIN);
        EXPECT_EQ(text(dlg, 24), c.note);
        int need_w = 0, need_h = 0;
        ASSERT_TRUE(xvtq::needed_size(dlg, 24, &need_w, &need_h));
        RCT note{}, client{};
        xvt_vobj_get_outer_rect(xvt_win_get_ctl(dlg, 24), &note);
        xvt_vobj_get_client_rect(dlg, &client);
        EXPECT_LE(need_w, note.right - note.left);
        EXPECT_LE(need_h, note.bottom - note.top);
        EXPECT_LE(note.right, client.right);
        xvt_vobj_destroy(dlg);
    }
    xvt_vobj_destroy(w);
    xvt_vobj_destroy(grey);
}

// Multi-band JPEG 2000 products, made here with OpenJPEG's encoder: the
// chosen bands are decoded into the run's private directory, composited
// and deleted; nothing lands in HOME.
class Jp2CompositeTest : public ColourCompositeTest {
protected:
    void SetUp() override
    {
        ColourCompositeTest::SetUp();
        std::filesystem::create_directories(path("home"));
        home_.emplace(path("home"));
    }
    void TearDown() override
    {
        home_.reset();
        ColourCompositeTest::TearDown();
    }

    // A detached label of the uncompressed BANDS-band image and its
    // COMPRESSED_FILE object; the JPEG 2000 file beside it.
    std::string jp2_product(const jp2test::Spec& s, const char* type, const char* storage, int bands)
    {
        EXPECT_TRUE(jp2test::encode(path("X.JP2"), s));
        // A file of the uncompressed name beside the label, which must never
        // be read in place of a decoded band.
        write("X.IMG", std::string(size_t(s.width) * s.height * bands * ((s.prec + 7) / 8), '\x07'));
        return write("x.lbl", jp2_label(s, type,
                                        "  BANDS = " + std::to_string(bands) +
                                            "\r\n  BAND_STORAGE_TYPE = " + storage + "\r\n"));
    }

    WINDOW open_quietly(const std::string& p, int r, int g, int b, const char* rs, const char* gs, const char* bs)
    {
        ::testing::internal::CaptureStdout();  // the decoder's statistics
        const WINDOW w = open_composite(p, r, g, b, rs, gs, bs);
        ::testing::internal::GetCapturedStdout();
        return w;
    }

    static bool private_dir_empty()
    {
        const char* dir = KyPrivateTempDirIfMade();
        return !dir || std::filesystem::is_empty(dir);
    }

    std::optional<Jp2TestHome> home_;
};

TEST_F(Jp2CompositeTest, ChosenBandsAreDecodedAndComposited)
{
    const struct {
        const char* name;
        jp2test::Spec spec;
        const char* type;
        const char* storage;
        int r, g, b;
    } cases[] = {
        {"8-bit JP2", {9, 7, 3, 8, false, true}, "MSB_UNSIGNED_INTEGER", "BAND_SEQUENTIAL", 3, 1, 2},
        // The decoded files hold one band each, so the label's layout of
        // the uncompressed file does not matter.
        {"12-bit tiled code-stream", {40, 30, 3, 12, false, false, 16, 16}, "MSB_UNSIGNED_INTEGER",
         "SAMPLE_INTERLEAVED", 2, 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        xvtq::clear_log();
        const WINDOW w =
            open_quietly(jp2_product(c.spec, c.type, c.storage, 3), c.r, c.g, c.b, "1.0", "0.5", "1.0");
        ASSERT_NE(w, NULL_WIN) << (errors().empty() ? "" : errors().back());
        EXPECT_TRUE(errors().empty()) << errors().front();
        std::vector<double> band[3];
        double lo = INFINITY, hi = -INFINITY;
        const int chosen[3] = {c.r, c.g, c.b};
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < c.spec.height; ++y)
                for (int x = 0; x < c.spec.width; ++x) {
                    const double v = jp2test::sample(c.spec, chosen[k] - 1, x, y);
                    band[k].push_back(v);
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
        EXPECT_EQ(words(w), expected(band[0], band[1], band[2], lo, hi, 1.0, 0.5, 1.0));
        EXPECT_TRUE(private_dir_empty());
        EXPECT_TRUE(std::filesystem::is_empty(path("home")));
        // The decoded bands are gone: the read-out gives the colour alone,
        // no display byte in the place of the stored values.
        xvtq::mouse(w, E_MOUSE_DOWN, 0, 0);
        EXPECT_EQ(title_of(bundle_of(w)->istate->pixdisp).rfind("sample: 1  line: 1  DIS: (", 0), 0u);
        xvtq::mouse(w, E_MOUSE_UP, 0, 0);
        xvt_vobj_destroy(w);
        xvtq::pump();
    }
}

// A band the file does not hold: the decode fails, no window opens and no
// decoded file is left behind.
TEST_F(Jp2CompositeTest, BandBeyondTheFilesComponentsIsRefused)
{
    const std::string p = jp2_product({9, 7, 3, 8, false, true}, "MSB_UNSIGNED_INTEGER", "BAND_SEQUENTIAL", 5);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(open_quietly(p, 1, 5, 2, "1.0", "1.0", "1.0"), NULL_WIN);
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(errors().empty());
    EXPECT_EQ(errors().front(), "Could not decode multibanded JPEG-2000 image");
    EXPECT_TRUE(private_dir_empty());
    EXPECT_TRUE(std::filesystem::is_empty(path("home")));
}

// Above 8000 lines the composite shows a block of 4000, decoded from a
// region of a tiled file.
TEST_F(Jp2CompositeTest, FirstBlockOfATallProductIsDecodedFromARegion)
{
    const jp2test::Spec s{2, 8050, 3, 8, false, true, 2, 1024};
    const WINDOW w = open_quietly(jp2_product(s, "MSB_UNSIGNED_INTEGER", "BAND_SEQUENTIAL", 3), 2, 3, 1, "1.0",
                                  "1.0", "1.0");
    ASSERT_NE(w, NULL_WIN) << (errors().empty() ? "" : errors().back());
    std::vector<double> band[3];
    double lo = INFINITY, hi = -INFINITY;
    const int chosen[3] = {2, 3, 1};
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 4000; ++y)
            for (int x = 0; x < s.width; ++x) {
                const double v = jp2test::sample(s, chosen[k] - 1, x, y);
                band[k].push_back(v);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
    EXPECT_EQ(words(w), expected(band[0], band[1], band[2], lo, hi));
    EXPECT_EQ(bundle_of(w)->istate->disp_stop_line, 4000);
    EXPECT_TRUE(private_dir_empty());
    xvt_vobj_destroy(w);
}

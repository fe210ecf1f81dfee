// Tests of image window 101 driven headless through the toolkit layer:
// products generated here (and real corpus products) open from the shell's
// opener, and the display image, drawing, read-out, scroll bars, slide-show
// timer and the bundle's release are checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ky_image.h"
#include "display_image_util.h"
#include "fill_workers.h"
#include "label_windows_fixture.h"
#include "image_display.h"
#include "menu_ops.h"
#include "open_product.h"

namespace {

// MSB bytes of 16-bit samples.
std::string msb16(const std::vector<int>& v)
{
    std::string s;
    for (int x : v) {
        s.push_back(char((x >> 8) & 0xFF));
        s.push_back(char(x & 0xFF));
    }
    return s;
}

std::string bytes8(const std::vector<int>& v)
{
    std::string s;
    for (int x : v)
        s.push_back(char(x & 0xFF));
    return s;
}

std::string msb_float(const std::vector<float>& v)
{
    std::string s;
    for (float f : v) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        for (int sh = 24; sh >= 0; sh -= 8)
            s.push_back(char((u >> sh) & 0xFF));
    }
    return s;
}

// An attached-label product: the label padded to 2048 bytes, the samples
// after it.  `keywords` go inside the IMAGE object.
std::string product(long lines, long samples, int bits, const char* type, const std::string& keywords,
                    const std::string& data)
{
    std::string label = "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = UNDEFINED\r\n^IMAGE = 2049 <BYTES>\r\n"
                        "OBJECT = IMAGE\r\n LINES = " +
                        std::to_string(lines) + "\r\n LINE_SAMPLES = " + std::to_string(samples) +
                        "\r\n SAMPLE_BITS = " + std::to_string(bits) + "\r\n SAMPLE_TYPE = " + type + "\r\n" +
                        keywords + "END_OBJECT = IMAGE\r\nEND\r\n";
    label.resize(2048, ' ');
    return label + data;
}

}  // namespace

class ImageWindowTest : public LabelWindowsTest {
protected:
    void TearDown() override
    {
        timed_browse = 0;
        browse_size = 0;
        browse_interval = 0;
        cmdline_fname.clear();
        LabelWindowsTest::TearDown();
    }

    // Opens the file as the user would and returns the image window.
    WINDOW open(const std::string& p)
    {
        cmdline_fname = p;
        open_object(0);
        xvtq::pump();
        return xvtq::find_window(QL_WIN_IMAGE_RID);
    }

    WINDOW open_product(const std::string& leaf, const std::string& bytes) { return open(write(leaf, bytes)); }

    static std::string readout(WINDOW w)
    {
        char buf[256] = "";
        xvt_vobj_get_title(bundle_of(w)->istate->pixdisp, buf, sizeof buf);
        return buf;
    }
    static bool readout_visible(WINDOW w)
    {
        return !(xvt_vobj_get_flags(bundle_of(w)->istate->pixdisp) & WSF_INVISIBLE);
    }
};

TEST_F(ImageWindowTest, SixteenBitProductShowsClampedGreysAndDrawsThem)
{
    // MINIMUM 0 and MAXIMUM 255 make the step exactly 1: each display value
    // is the sample, clamped.
    const WINDOW w = open_product(
        "grey.img", product(2, 5, 16, "MSB_INTEGER", " MINIMUM = 0\r\n MAXIMUM = 255\r\n",
                            msb16({-5, 0, 100, 255, 300, 1, 2, 3, 4, 5})));
    ASSERT_NE(w, NULL_WIN);
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty());
    EXPECT_EQ(display_pixels(w), (std::vector<int>{0, 0, 100, 255, 255, 1, 2, 3, 4, 5}));
    Genstate* g = bundle_of(w);
    EXPECT_EQ(xvt_image_get_clut(g->istate->curr_image, 100) & 0xFFFFFF, 0x646464UL);
    EXPECT_EQ(xvtq::window_palette(w), g->istate->curr_palette);
    EXPECT_EQ(xvt_palet_get_ncolors(g->istate->curr_palette), 64);
    EXPECT_EQ(qlerrwin, w);
    // Band commands belong to multi-band products; closing and the label
    // views work here.
    EXPECT_FALSE(xvtq::menu_enabled(w, 1053));
    EXPECT_FALSE(xvtq::menu_enabled(w, 1056));
    EXPECT_TRUE(xvtq::menu_enabled(w, 1008));
    EXPECT_TRUE(xvtq::menu_enabled(w, 1051));

    xvtq::WinInfo info;
    ASSERT_TRUE(xvtq::info(w, &info));
    EXPECT_EQ(info.title, "Quorvel - Image - grey.img");

    const xvtq::Capture cap = xvtq::grab(w);
    EXPECT_EQ(cap.at(2, 0), 0x646464u);
    EXPECT_EQ(cap.at(4, 0), 0xFFFFFFu);
    EXPECT_EQ(cap.at(0, 1), 0x010101u);
    EXPECT_EQ(cap.at(6, 0), 0xFFFFFFu);  // background beside the image

    // The error trap never names a window that is gone.
    xvt_vobj_destroy(w);
    xvtq::pump();
    EXPECT_EQ(qlerrwin, NULL_WIN);
}

TEST_F(ImageWindowTest, SixteenBitRangeIsScannedWhenTheLabelHasNone)
{
    const struct {
        const char* type;
        std::vector<int> samples;
        std::vector<int> shown;
        long mini, maxi;
    } cases[] = {
        // m = -32768, M = 32767: the step is 256.
        {"MSB_INTEGER", {-100, 0, 100, -32768, 32767, 5}, {127, 128, 128, 0, 255, 128}, -32768, 32767},
        {"MSB_UNSIGNED_INTEGER", {0, 65535, 1000, 40000, 7, 7}, {0, 255, 3, 156, 0, 0}, 0, 65535},
    };
    int n = 0;
    for (const auto& c : cases) {
        const WINDOW w = open_product("scan" + std::to_string(n++) + ".img",
                                      product(2, 3, 16, c.type, "", msb16(c.samples)));
        ASSERT_NE(w, NULL_WIN) << c.type;
        EXPECT_EQ(display_pixels(w), c.shown) << c.type;
        EXPECT_EQ(bundle_of(w)->istate->mini, c.mini) << c.type;
        EXPECT_EQ(bundle_of(w)->istate->maxi, c.maxi) << c.type;
        xvt_vobj_destroy(w);
        xvtq::pump();
    }
}

namespace {

// Bytes this process has read so far (its reads of every file); -1 where
// the system does not say.
long bytes_read()
{
    FILE* f = std::fopen("/proc/self/io", "r");
    if (!f)
        return -1;
    char key[32];
    long value = 0, out = -1;
    while (std::fscanf(f, "%31s %ld", key, &value) == 2)
        if (std::strcmp(key, "rchar:") == 0)
            out = value;
    std::fclose(f);
    return out;
}

// `bytes` bytes of v, most significant first.
void put_msb(std::string* s, uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        s->push_back(char((v >> (8 * i)) & 0xFF));
}
void put_lsb(std::string* s, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s->push_back(char((v >> (8 * i)) & 0xFF));
}

// A VAX F real as the longword its bytes make least significant byte
// first: an IEEE single of four times the value, its 16-bit halves turned.
uint32_t vax_longword(float v)
{
    const float f = 4 * v;
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return (u << 16) | (u >> 16);
}

}  // namespace

// The samples equal to an image's no-data constant show as 0 and are
// counted as the samples are mapped, for every sample type: an image whose
// range the label gives is read from its file once, not once more to count
// them.
TEST_F(ImageWindowTest, NoDataSamplesAreCountedAsTheyAreMapped)
{
    // Large enough that the label and the windows' own reads are small
    // beside the samples.
    constexpr int kSide = 1024;
    auto is_marker = [](int x, int y) { return (x + 3 * y) % 7 == 0; };
    auto value = [](int x, int y) { return 10 + (x + y) % 200; };
    const struct {
        const char* type;
        int bits;
        const char* keywords;
        std::function<void(std::string*, int)> put;  // a data value
        std::function<void(std::string*)> marker;
        bool held = true;     // the constant is a value the samples can hold
        bool scanned = false;  // no MINIMUM and MAXIMUM: the range is the values' own, 10 to 209
    } cases[] = {
        {"UNSIGNED_INTEGER", 8, " MISSING_CONSTANT = 0\r\n", [](std::string* s, int v) { put_msb(s, uint64_t(v), 1); },
         [](std::string* s) { put_msb(s, 0, 1); }},
        {"MSB_INTEGER", 16, " MINIMUM = 0\r\n MAXIMUM = 255\r\n MISSING_CONSTANT = 16#8000#\r\n",
         [](std::string* s, int v) { put_msb(s, uint64_t(v), 2); }, [](std::string* s) { put_msb(s, 0x8000, 2); }},
        {"MSB_INTEGER", 32, " MINIMUM = 0\r\n MAXIMUM = 255\r\n MISSING_CONSTANT = -1\r\n",
         [](std::string* s, int v) { put_msb(s, uint64_t(v), 4); }, [](std::string* s) { put_msb(s, 0xFFFFFFFF, 4); }},
        {"IEEE_REAL", 32, " MINIMUM = 0\r\n MAXIMUM = 255\r\n MISSING_CONSTANT = -1.0E32\r\n",
         [](std::string* s, int v) { s->append(msb_float({float(v)})); },
         [](std::string* s) { s->append(msb_float({-1.0e32f})); }},
        {"IEEE_REAL", 64, " MINIMUM = 0\r\n MAXIMUM = 255\r\n MISSING_CONSTANT = 16#C6293E5939A08CEA#\r\n",
         [](std::string* s, int v) {
             const double d = v;
             uint64_t u;
             std::memcpy(&u, &d, 8);
             put_msb(s, u, 8);
         },
         [](std::string* s) { put_msb(s, 0xC6293E5939A08CEAull, 8); }},
        // No unsigned sample is -1: the zeros in its place are values.
        {"MSB_UNSIGNED_INTEGER", 32, " MINIMUM = 0\r\n MAXIMUM = 255\r\n MISSING_CONSTANT = -1\r\n",
         [](std::string* s, int v) { put_msb(s, uint64_t(v), 4); }, [](std::string* s) { put_msb(s, 0, 4); }, false},
        // A scanned range leaves the markers out: -0.0 is the constant 0.
        {"IEEE_REAL", 32, " MISSING_CONSTANT = 0.0\r\n", [](std::string* s, int v) { s->append(msb_float({float(v)})); },
         [](std::string* s) { s->append(msb_float({-0.0f})); }, true, true},
        // A VAX real's based constant is the VAX real of those bits (its
        // longword least significant byte first).
        {"VAX_REAL", 32, " MINIMUM = 0\r\n MAXIMUM = 255\r\n MISSING_CONSTANT = 16#FFFEFFFF#\r\n",
         [](std::string* s, int v) { put_lsb(s, vax_longword(float(v)), 4); },
         [](std::string* s) { put_lsb(s, 0xFFFEFFFFu, 4); }},
        // A constant inside the range still shows as 0.
        {"IEEE_REAL", 32, " MISSING_CONSTANT = 100.5\r\n", [](std::string* s, int v) { s->append(msb_float({float(v)})); },
         [](std::string* s) { s->append(msb_float({100.5f})); }, true, true},
    };
    long markers = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            markers += is_marker(x, y);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.bits));
        std::string data;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                is_marker(x, y) ? c.marker(&data) : c.put(&data, value(x, y));
        const std::string path =
            write("marks" + std::to_string(n++) + ".img", product(kSide, kSide, c.bits, c.type, c.keywords, data));
        const long before = bytes_read();
        if (before < 0)
            GTEST_SKIP() << "no count of the bytes read";
        const WINDOW w = open(path);
        const long read = bytes_read() - before;
        ASSERT_NE(w, NULL_WIN);
        EXPECT_EQ(bundle_of(w)->istate->marked_pixels, c.held ? markers : 0);
        const std::vector<int> pixels = display_pixels(w);
        ASSERT_EQ(pixels.size(), size_t(kSide) * kSide);
        long wrong = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                if (!c.scanned || is_marker(x, y) || value(x, y) == 10 || value(x, y) == 209)
                    wrong += pixels[size_t(y) * kSide + x] !=
                             (is_marker(x, y) || (c.scanned && value(x, y) == 10) ? 0
                              : c.scanned                                          ? 255
                                                                                   : value(x, y));
        EXPECT_EQ(wrong, 0);
        if (!c.scanned) {
            EXPECT_LT(read, long(data.size()) * 3 / 2) << "bytes read for " << data.size() << " bytes of samples";
        }
        xvt_vobj_destroy(w);
        xvtq::pump();
    }
}

// Large images are filled by several threads, strip by strip, their
// display image faulted in ahead of the filling, or on a busy machine by
// the calling thread alone: either way every row must get its own samples'
// display values, through the plain copy of unsigned bytes and through a
// scaling table alike.
TEST_F(ImageWindowTest, LargeImagesShowEverySampleInItsPlace)
{
    const auto sample = [](long x, long y) { return int((x * 7 + y * 13) % 400) - 50; };
    const struct {
        const char* name;
        long lines, samples;
        int bits;
        const char* type;
        const char* keywords;
        int (*shown)(int);  // the display value of a sample
    } cases[] = {
        {"8-bit unsigned, over 16 MB", 4200, 4100, 8, "UNSIGNED_INTEGER", "", [](int v) { return v & 0xFF; }},
        {"16-bit, MINIMUM 0 and MAXIMUM 255", 1500, 1500, 16, "MSB_INTEGER", " MINIMUM = 0\r\n MAXIMUM = 255\r\n",
         [](int v) { return std::clamp(v, 0, 255); }},
        // Samples 0 to 255 scanned: each shows as itself.
        {"16-bit, range scanned", 1500, 1500, 16, "MSB_UNSIGNED_INTEGER", "",
         [](int v) { return std::clamp(v, 0, 255); }},
    };
    struct Restore {
        ~Restore() { QlFillWorkers::set_helpers_for_tests(-1); }
    } restore;
    for (const long helpers : {0L, 3L}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", helpers " + std::to_string(helpers));
            QlFillWorkers::set_helpers_for_tests(helpers);
            std::vector<int> data(size_t(c.lines * c.samples)), want(data.size());
            for (long y = 0; y < c.lines; ++y)
                for (long x = 0; x < c.samples; ++x) {
                    // Scanned samples are the values shown, 0 to 255.
                    data[size_t(y * c.samples + x)] =
                        *c.keywords || c.bits == 8 ? sample(x, y) : c.shown(sample(x, y));
                    want[size_t(y * c.samples + x)] = c.shown(sample(x, y));
                }
            const WINDOW w = open_product("large.img", product(c.lines, c.samples, c.bits, c.type, c.keywords,
                                                               c.bits == 8 ? bytes8(data) : msb16(data)));
            ASSERT_NE(w, NULL_WIN);
            EXPECT_TRUE(display_pixels(w) == want);
            xvt_vobj_destroy(w);
            xvtq::pump();
        }
    }
}

TEST_F(ImageWindowTest, LongFileNamesAreCutInTheTitle)
{
    const std::string leaf = std::string(70, 'n') + ".img";
    const WINDOW w = open_product(leaf, product(1, 2, 8, "UNSIGNED_INTEGER", "", bytes8({1, 2})));
    ASSERT_NE(w, NULL_WIN);
    xvtq::WinInfo info;
    ASSERT_TRUE(xvtq::info(w, &info));
    EXPECT_EQ(info.title, "Quorvel - Image - " + leaf.substr(0, 60));
}

TEST_F(ImageWindowTest, DirectionsTurnTheWindowsImageAndTheReadOutFollows)
{
    // 3 samples x 2 lines, LEFT/DOWN: shown 2 wide and 3 high.
    const WINDOW w = open_product(
        "turn.img", product(2, 3, 8, "UNSIGNED_INTEGER",
                            " LINE_DISPLAY_DIRECTION = LEFT\r\n SAMPLE_DISPLAY_DIRECTION = DOWN\r\n",
                            bytes8({11, 12, 13, 21, 22, 23})));
    ASSERT_NE(w, NULL_WIN);
    // Display pixel (row, column) of line y, sample x is (x, 1 - y).
    EXPECT_EQ(display_pixels(w), (std::vector<int>{21, 11, 22, 12, 23, 13}));

    // Row 0, column 0 is line 2, sample 1.
    EXPECT_TRUE(xvtq::mouse(w, E_MOUSE_DOWN, 0, 0));
    EXPECT_TRUE(readout_visible(w));
    EXPECT_EQ(readout(w), "sample: 1  line: 2  DN: 21  DIS: (21, 21, 21)");
    // Row 2, column 1 is line 1, sample 3.
    EXPECT_TRUE(xvtq::mouse(w, E_MOUSE_MOVE, 1, 2));
    EXPECT_EQ(readout(w), "sample: 3  line: 1  DN: 13  DIS: (13, 13, 13)");
    // Beside the image (inside the window): nothing changes.
    EXPECT_TRUE(xvtq::mouse(w, E_MOUSE_MOVE, 40, 1));
    EXPECT_EQ(readout(w), "sample: 3  line: 1  DN: 13  DIS: (13, 13, 13)");
    EXPECT_TRUE(xvtq::mouse(w, E_MOUSE_UP, 1, 2));
    EXPECT_FALSE(readout_visible(w));
    // With the button up a move shows nothing.
    EXPECT_TRUE(xvtq::mouse(w, E_MOUSE_MOVE, 0, 0));
    EXPECT_FALSE(readout_visible(w));
    // A second button does nothing.
    EXPECT_TRUE(xvtq::mouse(w, E_MOUSE_DOWN, 0, 0, 1));
    EXPECT_FALSE(readout_visible(w));
}

TEST_F(ImageWindowTest, ReadOutShowsTheSamplesOwnValueWhateverTheColour)
{
    const WINDOW w = open_product("real.img", product(1, 3, 32, "IEEE_REAL", "", msb_float({-2.5f, 0.f, 1e6f})));
    ASSERT_NE(w, NULL_WIN);
    Genstate* g = bundle_of(w);
    EXPECT_TRUE(xvtq::mouse(w, E_MOUSE_DOWN, 0, 0));
    EXPECT_EQ(readout(w), "sample: 1  line: 1  DN: -2.5  DIS: (0, 0, 0)");
    // A changed lookup table (as Invert makes) changes DIS, never DN.
    for (short c = 0; c < 256; ++c)
        xvt_image_set_clut(g->istate->curr_image, c, COLOR(255 - c) * 0x010101UL);
    EXPECT_TRUE(xvtq::mouse(w, E_MOUSE_MOVE, 2, 0));
    EXPECT_EQ(readout(w), "sample: 3  line: 1  DN: 1000000  DIS: (0, 0, 0)");
    EXPECT_TRUE(xvtq::mouse(w, E_MOUSE_MOVE, 0, 0));
    EXPECT_EQ(readout(w), "sample: 1  line: 1  DN: -2.5  DIS: (255, 255, 255)");
    xvt_vobj_destroy(w);
    xvtq::pump();

    // 32-bit integers read whole, not with 9 significant digits.
    std::string counts;
    for (uint32_t v : {4000000001u, 7u})
        for (int sh = 24; sh >= 0; sh -= 8)
            counts.push_back(char((v >> sh) & 0xFF));
    const WINDOW c = open_product("count.img", product(1, 2, 32, "MSB_UNSIGNED_INTEGER", "", counts));
    ASSERT_NE(c, NULL_WIN);
    EXPECT_TRUE(xvtq::mouse(c, E_MOUSE_DOWN, 0, 0));
    EXPECT_EQ(readout(c), "sample: 1  line: 1  DN: 4000000001  DIS: (255, 255, 255)");
}

// The read-out gives what the product holds: 8-bit samples as the display
// takes them (unsigned bytes, whatever SAMPLE_TYPE says), and after Stretch
// Image, which changes only the shown pixels, still the product's value.
TEST_F(ImageWindowTest, ReadOutAgreesWithTheDisplayAndIgnoresStretches)
{
    for (const char* type : {"SUN_INTEGER", "MSB_INTEGER", "UNSIGNED_INTEGER"}) {
        SCOPED_TRACE(type);
        const WINDOW w = open_product("byte.img", product(1, 3, 8, type, "", bytes8({186, 10, 255})));
        ASSERT_NE(w, NULL_WIN);
        EXPECT_TRUE(xvtq::mouse(w, E_MOUSE_DOWN, 0, 0));
        EXPECT_EQ(readout(w), "sample: 1  line: 1  DN: 186  DIS: (186, 186, 186)");
        xvt_vobj_destroy(w);
        xvtq::pump();
    }

    std::vector<int> ramp;
    for (int v = 0; v < 64; ++v)
        ramp.push_back(1000 + 40 * v);
    const WINDOW w = open_product("ramp.img", product(8, 8, 16, "MSB_INTEGER", "", msb16(ramp)));
    ASSERT_NE(w, NULL_WIN);
    EXPECT_TRUE(xvtq::mouse(w, E_MOUSE_DOWN, 5, 3));
    const std::string before = readout(w);
    EXPECT_NE(before.find("DN: " + std::to_string(1000 + 40 * (3 * 8 + 5)) + " "), std::string::npos) << before;
    EXPECT_TRUE(xvtq::mouse(w, E_MOUSE_UP, 5, 3));
    send_command(w, 1028);  // Stretch Image
    xvtq::pump();
    EXPECT_TRUE(xvtq::mouse(w, E_MOUSE_DOWN, 5, 3));
    const std::string after = readout(w);
    EXPECT_EQ(after.substr(0, after.find("DIS:")), before.substr(0, before.find("DIS:")));
    EXPECT_NE(after, before);  // the shown grey did change
}

TEST_F(ImageWindowTest, ScrollBarsFollowResizeAndScrolling)
{
    // 1000 x 900: larger than 800 on both sides, so the window has bars.
    std::vector<int> data(1000 * 900);
    for (size_t k = 0; k < data.size(); ++k)
        data[k] = int(k % 251);
    const WINDOW w = open_product("big.img", product(900, 1000, 8, "UNSIGNED_INTEGER", "", bytes8(data)));
    ASSERT_NE(w, NULL_WIN);
    Genstate* g = bundle_of(w);
    ASSERT_EQ(g->lstate->sbflag, 1);
    ASSERT_TRUE(xvtq::resize(w, 500, 400));
    xvtq::pump();
    RCT client{};
    xvt_vobj_get_client_rect(w, &client);
    const int cw = client.right, ch = client.bottom;
    xvtq::SbarInfo v = xvtq::sbar(w, VSCROLL), h = xvtq::sbar(w, HSCROLL);
    EXPECT_EQ(v.max, 900);
    EXPECT_EQ(h.max, 1000);
    EXPECT_EQ(v.prop, ch);
    EXPECT_EQ(h.prop, cw);

    const struct {
        SCROLL_TYPE t;
        SCROLL_CONTROL what;
        int pos;
        int expect_v, expect_h;
    } steps[] = {
        {VSCROLL, SC_LINE_DOWN, 0, 8, 0},
        {VSCROLL, SC_THUMBTRACK, 300, 8, 0},
        {VSCROLL, SC_PAGE_DOWN, 0, 8 + ch, 0},
        {VSCROLL, SC_PAGE_DOWN, 0, 900 - ch, 0},  // stops at the largest origin
        {VSCROLL, SC_LINE_DOWN, 0, 900 - ch, 0},  // at the end: unchanged
        {HSCROLL, SC_THUMB, 123, 900 - ch, 123},
        {HSCROLL, SC_LINE_UP, 0, 900 - ch, 115},
        {HSCROLL, SC_PAGE_UP, 0, 900 - ch, 0},
    };
    for (const auto& s : steps) {
        ASSERT_TRUE(xvtq::scroll(w, s.t, s.what, s.pos));
        xvtq::pump();
        EXPECT_EQ(g->lstate->org.v, s.expect_v) << int(s.what);
        EXPECT_EQ(g->lstate->org.h, s.expect_h) << int(s.what);
        EXPECT_EQ(xvtq::sbar(w, VSCROLL).pos, s.expect_v);
        EXPECT_EQ(xvtq::sbar(w, HSCROLL).pos, s.expect_h);
    }
    // The drawn picture is the image from the scroll origin on.
    const xvtq::Capture cap = xvtq::grab(w);
    const long line = g->lstate->org.v + 3, sample = g->lstate->org.h + 5;
    const unsigned grey = unsigned((line * 1000 + sample) % 251);
    EXPECT_EQ(cap.at(5, 3), grey * 0x010101u);
    // The read-out counts from the scroll origin.
    EXPECT_TRUE(xvtq::mouse(w, E_MOUSE_DOWN, 5, 3));
    EXPECT_EQ(readout(w), "sample: " + std::to_string(sample + 1) + "  line: " + std::to_string(line + 1) +
                              "  DN: " + std::to_string(grey) + "  DIS: (" + std::to_string(grey) + ", " +
                              std::to_string(grey) + ", " + std::to_string(grey) + ")");
    xvtq::mouse(w, E_MOUSE_UP, 5, 3);

    // Wider than the image (on a screen that has the room): the horizontal
    // origin goes back to 0.
    xvtq::set_screen_area(0, 0, 2560, 1600);
    ASSERT_TRUE(xvtq::resize(w, 1100, 400));
    xvtq::pump();
    EXPECT_EQ(g->lstate->org.h, 0);
    EXPECT_EQ(xvtq::sbar(w, HSCROLL).prop, 1000);
    // The read-out stays on the bottom edge.
    RCT ro{};
    xvt_vobj_get_outer_rect(g->istate->pixdisp, &ro);
    xvt_vobj_get_client_rect(w, &client);
    EXPECT_EQ(ro.top, client.bottom - 16);
}

TEST_F(ImageWindowTest, SquareOf800ShowsWhollyOnTheScreen)
{
    // The window asks for an 800 x 800 client 413 lines down, past the
    // bottom of either screen.  On 1280 x 1024 it only has to move up; on
    // 1366 x 768 it is shrunk as well and scrolls.
    std::vector<int> data(800 * 800);
    for (size_t k = 0; k < data.size(); ++k)
        data[k] = int((k / 800) % 251);  // each line its own grey
    const std::string file = write("square.img", product(800, 800, 8, "UNSIGNED_INTEGER", "", bytes8(data)));
    const auto grey = [](int line) { return unsigned(line % 251) * 0x010101u; };
    for (const int screen_height : {1024, 768}) {
        SCOPED_TRACE(screen_height);
        const int screen_width = screen_height == 1024 ? 1280 : 1366;
        xvtq::set_screen_area(0, 0, screen_width, screen_height);
        const WINDOW w = open(file);  // by its full path
        ASSERT_NE(w, NULL_WIN);
        xvtq::WinInfo info;
        ASSERT_TRUE(xvtq::info(w, &info));
        EXPECT_GE(info.screen_outer.left, 0);
        EXPECT_GE(info.screen_outer.top, 0);
        EXPECT_LE(info.screen_outer.right, screen_width);
        EXPECT_LE(info.screen_outer.bottom, screen_height);

        Genstate* g = bundle_of(w);
        RCT client{};
        xvt_vobj_get_client_rect(w, &client);
        EXPECT_EQ(client.right, 800);  // as wide as it asked: it only moved sideways
        const bool shrunk = screen_height == 768;
        if (shrunk) {
            ASSERT_LT(client.bottom, 800);
            EXPECT_EQ(g->lstate->sbflag, 1);
            const xvtq::SbarInfo v = xvtq::sbar(w, VSCROLL);
            ASSERT_TRUE(v.exists);
            EXPECT_EQ(v.max, 800);
            EXPECT_EQ(v.prop, client.bottom);
            ASSERT_TRUE(xvtq::scroll(w, VSCROLL, SC_THUMB, 800 - client.bottom));
            xvtq::pump();
        } else {
            EXPECT_EQ(client.bottom, 800);
            EXPECT_EQ(g->lstate->sbflag, 0);
        }
        // The last line is in view, and the read-out on the bottom edge
        // names it.
        EXPECT_EQ(g->lstate->org.v, 800 - client.bottom);
        EXPECT_EQ(xvtq::grab(w).at(10, client.bottom - 1), grey(799));
        EXPECT_TRUE(xvtq::mouse(w, E_MOUSE_DOWN, 10, client.bottom - 1));
        EXPECT_TRUE(readout_visible(w));
        EXPECT_NE(readout(w).find("line: 800 "), std::string::npos) << readout(w);
        RCT ro{};
        xvt_vobj_get_outer_rect(g->istate->pixdisp, &ro);
        EXPECT_EQ(ro.bottom, client.bottom);
        xvtq::mouse(w, E_MOUSE_UP, 10, client.bottom - 1);

        if (shrunk) {
            // The wheel scrolls it one arrow step per notch.
            ASSERT_TRUE(xvtq::scroll(w, VSCROLL, SC_THUMB, 0));
            xvtq::pump();
            ASSERT_TRUE(xvtq::wheel(w, 100, 100, -240));
            xvtq::pump();
            EXPECT_EQ(g->lstate->org.v, 16);
            EXPECT_EQ(xvtq::sbar(w, VSCROLL).pos, 16);
            ASSERT_TRUE(xvtq::wheel(w, 100, 100, 120));
            xvtq::pump();
            EXPECT_EQ(g->lstate->org.v, 8);
            EXPECT_EQ(xvtq::grab(w).at(10, 0), grey(8));
        }
        xvt_vobj_destroy(w);
        xvtq::pump();
    }
}

// A second product opens clear of the first one, so neither one's commands
// lie under the other, whichever is raised.
TEST_F(ImageWindowTest, ASecondProductLeavesTheFirstOnesMenuBarInReach)
{
    xvtq::set_screen_area(0, 0, 1600, 1000);
    const std::string data = bytes8(std::vector<int>(100 * 100, 9));
    const WINDOW first = open_product("first.img", product(100, 100, 8, "UNSIGNED_INTEGER", "", data));
    const WINDOW second = open_product("second.img", product(100, 100, 8, "UNSIGNED_INTEGER", "", data));
    ASSERT_NE(first, NULL_WIN);
    ASSERT_NE(second, NULL_WIN);
    ASSERT_NE(first, second);
    RCT a{}, b{};
    xvt_vobj_get_outer_rect(first, &a);
    xvt_vobj_get_outer_rect(second, &b);
    EXPECT_FALSE(a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom);
    RCT client{};
    xvt_vobj_get_client_rect(second, &client);
    EXPECT_EQ(client.bottom, 190);
    EXPECT_EQ(client.right, 450);
}

TEST_F(ImageWindowTest, SlideShowWindowTakesTheTurnedSizeAndClosesOnItsTimer)
{
    timed_browse = 1;
    browse_size = 1;
    browse_interval = 6000;
    std::vector<int> data(30 * 20, 7);
    const WINDOW w = open_product(
        "slide.img", product(20, 30, 8, "UNSIGNED_INTEGER",
                             " LINE_DISPLAY_DIRECTION = LEFT\r\n SAMPLE_DISPLAY_DIRECTION = DOWN\r\n", bytes8(data)));
    ASSERT_NE(w, NULL_WIN);
    RCT client{};
    xvt_vobj_get_client_rect(w, &client);
    EXPECT_EQ(client.right, 20);   // the turned image is 20 wide
    EXPECT_EQ(client.bottom, 30);  // and 30 high
    EXPECT_EQ(bundle_of(w)->lstate->timed_start, 1);
    xvtq::advance_ms(11999);
    EXPECT_TRUE(xvt_vobj_is_valid(w));
    xvtq::advance_ms(1);
    EXPECT_FALSE(xvt_vobj_is_valid(w));
}

TEST_F(ImageWindowTest, SharedBundleIsFreedByItsLastWindowOnly)
{
    const WINDOW w1 = open_product("shared.img", product(1, 2, 8, "UNSIGNED_INTEGER", "", bytes8({1, 2})));
    ASSERT_NE(w1, NULL_WIN);
    Genstate* g = bundle_of(w1);
    // A second window over the same bundle, as a reopen makes it.
    const WINDOW w2 = open_image_2(g);
    ASSERT_NE(w2, NULL_WIN);
    EXPECT_EQ(g->lstate->l_s_counter, 2);
    xvt_vobj_destroy(w1);
    xvtq::pump();
    EXPECT_EQ(g->lstate->l_s_counter, 1);
    EXPECT_EQ(display_pixels(w2), (std::vector<int>{1, 2}));
    // The last one frees it (AddressSanitizer reports a leak otherwise).
    xvt_vobj_destroy(w2);
    xvtq::pump();
}

// A stand-in for dialog 148: it holds the bundle it was made over and on
// its destroy reads it, as the real dialog does.
static int g_dependant_saw_vflag = -1;
static long dependant_eh(WINDOW w, EVENT* ev)
{
    auto* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(w));
    if (ev->type == E_CREATE)
        ql_bundle_hold(g, w);
    if (ev->type == E_DESTROY) {
        g_dependant_saw_vflag = g->lstate->vflag;
        ql_window_let_go(w);
    }
    return 0;
}

TEST_F(ImageWindowTest, DialogOverTheBundleClosesBeforeTheBundleIsFreed)
{
    const WINDOW w = open_product("dep.img", product(1, 2, 8, "UNSIGNED_INTEGER", "", bytes8({1, 2})));
    ASSERT_NE(w, NULL_WIN);
    Genstate* g = bundle_of(w);
    const WINDOW dlg = xvt_win_create_res(kProductRid, task_, -1, dependant_eh, reinterpret_cast<long>(g));
    ASSERT_NE(dlg, NULL_WIN);
    g->lstate->line_ls_sel_ptr = dlg;
    ql_window_closes_with(dlg, w);
    g_dependant_saw_vflag = -1;
    xvt_vobj_destroy(w);
    xvtq::pump();
    EXPECT_FALSE(xvt_vobj_is_valid(dlg));
    EXPECT_EQ(g_dependant_saw_vflag, 1);  // the bundle was still whole (AddressSanitizer checks the read)
}

TEST_F(ImageWindowTest, UnreadableDataIsRefusedWithAMessage)
{
    // The label promises 100 lines; the file holds none of them.  The
    // window refuses in one box that gives the library's reason as well,
    // saying where the data should have started.
    xvtq::auto_dismiss_messages(true);
    const WINDOW w = open_from_menu(write("short.img", product(100, 100, 16, "MSB_INTEGER", "", "")));
    EXPECT_EQ(w, NULL_WIN);
    const std::vector<std::string> errors = xvtq::texts(xvtq::Modal::Error);
    ASSERT_EQ(errors.size(), 1u) << errors.back();
    EXPECT_EQ(errors[0].rfind("Image Create - could not find image\n", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find("beyond the end of"), std::string::npos) << errors[0];
}

// Counts no image has are refused with the window's message before the
// display window is worked out from them; a side above 10000 goes through
// the block arithmetic.
TEST_F(ImageWindowTest, CountsNoImageHasAreRefusedByName)
{
    const struct {
        const char* lines;
        const char* samples;
    } rows[] = {
        {"-9223372036854775808", "20000"},
        {"20000", "-9223372036854775808"},
        {"0", "20000"},
        {"-1", "5"},
        {"9223372036854775807", "-3"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.lines) + " x " + r.samples);
        std::string text = product(1, 1, 8, "UNSIGNED_INTEGER", "", std::string(16, '\0'));
        text.replace(text.find("LINES = 1\r"), 9, std::string("LINES = ") + r.lines);
        text.replace(text.find("LINE_SAMPLES = 1\r"), 16, std::string("LINE_SAMPLES = ") + r.samples);
        xvtq::clear_log();
        xvtq::auto_dismiss_messages(true);
        EXPECT_EQ(open_product("counts.img", text), NULL_WIN);
        const std::vector<std::string> errors = xvtq::texts(xvtq::Modal::Error);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0], std::string("Image Create - the image has ") + r.lines + " lines of " + r.samples +
                                 " samples, which cannot be shown");
    }
}

// ---------------------------------------------------------------------------
// Corpus products: the display image matches the library's own read scaled
// by the rule the viewer documents.

namespace {

// Reference scaling of one sample: m black, M white, the step of the sample
// type, clamped, NaN black.
int reference_value(double v, double m, double M, int bits, bool real)
{
    if (bits == 8)
        return int(v) & 0xFF;
    const double d = real ? (M - m + 0.000001) / 256.0 : (M - m + 1.0) / 256.0;
    const double q = (v - m) / d;
    if (!(q > 0))
        return 0;
    return q >= 255 ? 255 : int(q);
}

}  // namespace

TEST_F(ImageWindowTest, CorpusImagesMatchTheLibrarysRead)
{
    // `awaits` names the label-library fix a product still waits for; such a
    // product is skipped while it does not open, and checked once it does.
    const struct {
        const char* rel;
        const char* awaits;
    } products[] = {
        {"isis3/isis/tests/data/hi2isis/PSP_001446_1790_BG12_0.IMG", nullptr},  // HiRISE EDR, 8-bit
        {"isis3/isis/tests/data/hrsc2isis/default/h0279_0000_re2_cropped.img", "mixed-case Object/End_Object"},
        {"isis3/isis/tests/data/kaguyatc2isis/TC1S2B0_01_00811N526E0443_mini.lbl", "unquoted pointer file names"},
        {"isis3/isis/tests/data/isisimport/kaguyaTC12bytesImage.img", nullptr},               // Kaguya, quoted values
        {"isis3/isis/tests/data/crism2isis/t1865_mrrde_70n185_0256_1_cropped.lbl",  // CRISM, PC_REAL
         "mixed-case Object/End_Object and unquoted pointer file names"},
    };
    // Absent format files of the tables beside the image are only noted.
    xvtq::auto_dismiss_messages(true);
    std::string skipped;
    for (const auto& row : products) {
        const char* rel = row.rel;
        SCOPED_TRACE(rel);
        xvtq::clear_log();
        const WINDOW w = open(std::string(QUORVEL_CORPUS_DIR) + "/" + rel);
        const std::vector<std::string> errors = xvtq::texts(xvtq::Modal::Error);
        if (w == NULL_WIN && row.awaits) {
            skipped += std::string(" ") + rel + " (" + row.awaits + ")";
            continue;
        }
        ASSERT_NE(w, NULL_WIN) << (errors.empty() ? "" : errors.back());
        Genstate* g = bundle_of(w);
        Istate* i = g->istate;
        KY_OBJECT ref = KyReadImage(g->lstate->op, 1);
        ASSERT_NE(ref, nullptr);
        const long n = i->lines * i->line_samples;
        const int bits = int(i->sample_bits);
        const bool real = ql_sample_kind_of(g->lstate->op, i->sign) == QL_SAMPLES_REAL;
        ASSERT_GE(ref->size, n * (bits / 8));
        std::vector<double> v(size_t(n), 0.0);
        for (long k = 0; k < n; ++k) {
            const char* p = ref->data_ptr + k * (bits / 8);
            if (bits == 8)
                v[size_t(k)] = double(uint8_t(*p));
            else if (bits == 16)
                v[size_t(k)] = i->sign ? double(*reinterpret_cast<const int16_t*>(p))
                                       : double(*reinterpret_cast<const uint16_t*>(p));
            else if (bits == 32 && real)
                v[size_t(k)] = double(*reinterpret_cast<const float*>(p));
        }
        // The range the window used (label or scan) is in the image state for
        // 16 bits; for reals recompute the scan the viewer documents.
        double m = double(i->mini), M = double(i->maxi);
        if (real && (i->mini == -1 || i->maxi == -1)) {
            m = 999999.0;
            M = 0.0;
            for (double x : v) {
                if (!std::isfinite(x))
                    continue;
                M = std::max(M, x);
                if (x < m && float(x) > -2.147483e9f)
                    m = x;
            }
        }
        const std::vector<int> shown = display_pixels(w);
        ASSERT_EQ(long(shown.size()), n);
        long wrong = 0;
        for (long k = 0; k < n; ++k) {
            const int want = real ? reference_value(double(float(v[size_t(k)])), double(float(m)), double(float(M)), bits, true)
                                  : reference_value(v[size_t(k)], m, M, bits, false);
            // Single-precision steps may land one grey apart at a boundary.
            wrong += std::abs(shown[size_t(k)] - want) > 1;
        }
        EXPECT_EQ(wrong, 0);
        KyDeleteObject(ref);
        xvt_vobj_destroy(w);
        xvtq::pump();
    }
    if (!skipped.empty())
        GTEST_SKIP() << "awaiting label-library fixes:" << skipped;
}

// Tests of the display image: sample scaling of every sample type into 8-bit
// display values, and turning the display image by the display directions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "image_display.h"
#include "xvt_test_hooks.h"

namespace {

// Samples of one type as host-order bytes.
template <typename T>
std::vector<char> bytes_of(std::initializer_list<T> values)
{
    std::vector<char> out(values.size() * sizeof(T));
    size_t at = 0;
    for (T v : values) {
        std::memcpy(out.data() + at, &v, sizeof v);
        at += sizeof v;
    }
    return out;
}

// One row of samples scaled through scale_image into a fresh display image
// whose state says the samples are of `kind`; the display values and the
// image state afterwards.
struct Scaled {
    std::vector<int> values;
    long mini, maxi;
};

Scaled scale_row(const std::vector<char>& samples, long bits, int sign, ql_sample_kind kind, long mini,
                 long maxi)
{
    const short width = short(samples.size() / size_t(bits / 8));
    Istate i{};
    i.sample_bits = bits;
    i.sign = sign;
    i.mini = mini;
    i.maxi = maxi;
    i.int_samples = kind != QL_SAMPLES_REAL;
    i.curr_image = xvt_image_create(XVT_IMAGE_CL8, width, 1, nullptr);
    std::vector<char> data = samples;
    scale_image(data.data(), &i, 1, width);
    EXPECT_EQ(ql_istate_sample_kind(&i), kind);
    Scaled s{{}, i.mini, i.maxi};
    const unsigned char* row = xvt_image_get_scanline(i.curr_image, 0);
    for (short x = 0; x < width; ++x)
        s.values.push_back(row[x]);
    xvt_image_destroy(i.curr_image);
    return s;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

}  // namespace

class ImageDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        xvtq::reset();
        xvtq::auto_dismiss_messages(true);
    }
    void TearDown() override { xvtq::reset(); }
};

TEST_F(ImageDisplayTest, ScalesEverySampleTypeWithClampAndSign)
{
    const struct {
        const char* name;
        std::vector<char> samples;
        long bits;
        int sign;
        ql_sample_kind kind;
        long mini, maxi;            // label values, -1 when absent
        std::vector<int> expected;  // display values
    } cases[] = {
        // Unsigned bytes are shown as they are, the label's range unused.
        {"8-bit unsigned", bytes_of<uint8_t>({0, 1, 200, 255}), 8, 0, QL_SAMPLES_UNSIGNED, 10, 20, {0, 1, 200, 255}},
        // Signed bytes by their signed range: -128 black, 127 white, -1 mid grey.
        {"8-bit signed", bytes_of<int8_t>({-128, -1, 0, 127}), 8, 1, QL_SAMPLES_SIGNED, -1, -1, {0, 127, 128, 255}},
        // Scan gives m = -100, M = 100, d = 201/256.
        {"16-bit signed scanned", bytes_of<int16_t>({-100, 0, 100}), 16, 1, QL_SAMPLES_SIGNED, -1, -1, {0, 127, 254}},
        {"16-bit unsigned full range", bytes_of<uint16_t>({0, 40000, 65535}), 16, 0, QL_SAMPLES_UNSIGNED, 0, 65535,
         {0, 156, 255}},
        // All negative and no range: the scan keeps its maximum 0.
        {"16-bit all negative", bytes_of<int16_t>({-50, -10}), 16, 1, QL_SAMPLES_SIGNED, -1, -1, {0, 200}},
        // Outside MINIMUM..MAXIMUM: clamped, not wrapped (30 once showed 209).
        {"16-bit clamp", bytes_of<int16_t>({5, 10, 15, 20, 30, -32768}), 16, 1, QL_SAMPLES_SIGNED, 10, 20,
         {0, 0, 116, 232, 255, 0}},
        // MAXIMUM below MINIMUM: an empty range shows black.
        {"16-bit empty range", bytes_of<int16_t>({9, 10, 11}), 16, 1, QL_SAMPLES_SIGNED, 10, 9, {0, 0, 0}},
        // Integers, not IEEE bit patterns: d = 2001/256.
        {"32-bit signed integers", bytes_of<int32_t>({-1000, 0, 1000}), 32, 1, QL_SAMPLES_SIGNED, -1, -1,
         {0, 127, 255}},
        {"32-bit unsigned integers", bytes_of<uint32_t>({0, 2000000000u, 4000000000u}), 32, 0, QL_SAMPLES_UNSIGNED,
         -1, -1, {0, 127, 255}},
        {"32-bit integers clamp", bytes_of<int32_t>({-5, 0, 255, 1000}), 32, 1, QL_SAMPLES_SIGNED, 0, 255,
         {0, 0, 255, 255}},
        // Reals: the scan leaves out NaN, infinities and the fill value below
        // -2.147483e9, so m = 0, M = 100, d = 0.390625.
        {"32-bit reals", bytes_of<float>({0.f, 50.f, 100.f, -3.0e9f, kNaN, kInf, -kInf}), 32, 1, QL_SAMPLES_REAL, -1,
         -1, {0, 128, 255, 0, 0, 255, 0}},
        {"64-bit reals with range", bytes_of<double>({0.0, 0.5, 1.0, 2.0, -1.0, double(kNaN)}), 64, 1,
         QL_SAMPLES_REAL, 0, 1, {0, 127, 255, 255, 0, 0}},
        {"64-bit signed integers", bytes_of<int64_t>({-1000, 0, 1000}), 64, 1, QL_SAMPLES_SIGNED, -1, -1,
         {0, 127, 255}},
    };
    for (const auto& c : cases) {
        const Scaled s = scale_row(c.samples, c.bits, c.sign, c.kind, c.mini, c.maxi);
        EXPECT_EQ(s.values, c.expected) << c.name;
    }
}

TEST_F(ImageDisplayTest, SixteenBitScanWritesTheRangeBack)
{
    const Scaled s = scale_row(bytes_of<int16_t>({-100, 0, 100}), 16, 1, QL_SAMPLES_SIGNED, -1, -1);
    EXPECT_EQ(s.mini, -100);
    EXPECT_EQ(s.maxi, 100);
    // A label range is kept as it is.
    const Scaled k = scale_row(bytes_of<uint16_t>({1, 2}), 16, 0, QL_SAMPLES_UNSIGNED, 0, 65535);
    EXPECT_EQ(k.mini, 0);
    EXPECT_EQ(k.maxi, 65535);
}

TEST_F(ImageDisplayTest, RealScansLeaveOutFillValuesOnlyForSignedImages)
{
    std::vector<char> data = bytes_of<float>({-3.0e9f, 10.f, 20.f});
    float lo = 0, hi = 0;
    cstretch32s(data.data(), 1, 3, &lo, &hi);
    EXPECT_EQ(lo, 10.f);
    EXPECT_EQ(hi, 20.f);
    cstretch32us(data.data(), 1, 3, &lo, &hi);
    EXPECT_EQ(lo, -3.0e9f);
    // Start values stay when no sample passes them.
    std::vector<char> big = bytes_of<double>({2.0e6, 3.0e6});
    double dlo = 0, dhi = 0;
    cstretch64s(big.data(), 1, 2, &dlo, &dhi);
    EXPECT_EQ(dlo, 999999.0);
    EXPECT_EQ(dhi, 3.0e6);
}

TEST_F(ImageDisplayTest, SampleKindComesFromSampleType)
{
    const struct {
        const char* type;
        int sign;
        ql_sample_kind kind;
    } cases[] = {
        {"IEEE_REAL", 1, QL_SAMPLES_REAL},
        {"PC_REAL", 1, QL_SAMPLES_REAL},
        {"\"FLOAT\"", 1, QL_SAMPLES_REAL},
        {"MSB_INTEGER", 1, QL_SAMPLES_SIGNED},
        {"LSB_UNSIGNED_INTEGER", 0, QL_SAMPLES_UNSIGNED},
        {"UNSIGNED_INTEGER", 0, QL_SAMPLES_UNSIGNED},
    };
    for (const auto& c : cases) {
        std::string text = std::string("OBJECT = IMAGE\n SAMPLE_TYPE = ") + c.type + "\nEND_OBJECT = IMAGE\nEND\n";
        OBJDESC* root = OdlParseLabelString(text.data(), nullptr, 0, 1);
        ASSERT_NE(root, nullptr);
        OBJDESC* image = OdlFindObjDesc(root, "IMAGE", nullptr, nullptr, 1, ODL_SCOPE_SUBTREE);
        EXPECT_EQ(ql_sample_kind_of(image, c.sign), c.kind) << c.type;
        OdlFreeTree(root);
    }
    EXPECT_EQ(ql_sample_kind_of(nullptr, 0), QL_SAMPLES_UNSIGNED);

    // An image state filled by hand (zero-filled, int_samples unset) takes
    // 32- and 64-bit samples as reals; narrower ones follow the sign.
    Istate i{};
    i.sign = 1;
    for (long bits : {32L, 64L}) {
        i.sample_bits = bits;
        EXPECT_EQ(ql_istate_sample_kind(&i), QL_SAMPLES_REAL) << bits;
    }
    i.int_samples = 1;
    EXPECT_EQ(ql_istate_sample_kind(&i), QL_SAMPLES_SIGNED);
    i.int_samples = 0;
    i.sample_bits = 16;
    i.sign = 0;
    EXPECT_EQ(ql_istate_sample_kind(&i), QL_SAMPLES_UNSIGNED);
}

// ---------------------------------------------------------------------------
// Orientation

namespace {

// A W x H image whose pixel at line y, sample x holds 10 * y + x + 1, with a
// lookup table that is not the identity (as after a stretch).
XVT_IMAGE numbered_image(short w, short h, XVT_IMAGE_FORMAT format = XVT_IMAGE_CL8)
{
    XVT_IMAGE img = xvt_image_create(format, w, h, nullptr);
    xvt_image_set_ncolors(img, 256);
    for (short c = 0; c < 256; ++c)
        xvt_image_set_clut(img, c, COLOR(255 - c) * 0x010101UL);
    for (short y = 0; y < h; ++y) {
        unsigned char* row = xvt_image_get_scanline(img, y);
        for (short x = 0; x < w; ++x) {
            const unsigned long long v = (unsigned long long)(10 * y + x + 1);
            if (format == XVT_IMAGE_RGB) {
                // Red, green and blue each hold the number, told apart.
                row[3 * x] = static_cast<unsigned char>(v);
                row[3 * x + 1] = static_cast<unsigned char>(v + 64);
                row[3 * x + 2] = static_cast<unsigned char>(v + 128);
            } else
                row[x] = static_cast<unsigned char>(v);
        }
    }
    return img;
}

unsigned long long pixel_value(XVT_IMAGE img, short row, short col)
{
    const unsigned char* line = xvt_image_get_scanline(img, row);
    if (xvt_image_get_format(img) == XVT_IMAGE_RGB) {
        // The number when all three bytes of the pixel moved together.
        const unsigned char* p = line + 3 * col;
        return p[1] == uint8_t(p[0] + 64) && p[2] == uint8_t(p[0] + 128) ? p[0] : ~0ull;
    }
    return line[col];
}

}  // namespace

TEST_F(ImageDisplayTest, EveryDirectionPairTurnsAThreeByTwoImage)
{
    // W = 3, H = 2.  Where image line y, sample x lands (row, column).
    const short W = 3, H = 2;
    struct Place {
        int r, c;
    };
    const struct {
        const char* line;
        const char* sample;
        short nw, nh;
        Place (*at)(int y, int x);
        long origin_line, origin_sample;  // display window lines 1..2, samples 1..3
    } cases[] = {
        {"LEFT", "DOWN", H, W, [](int y, int x) { return Place{x, H - 1 - y}; }, 2, 1},
        {"LEFT", "UP", H, W, [](int y, int x) { return Place{W - 1 - x, H - 1 - y}; }, 2, 3},
        {"UP", "LEFT", W, H, [](int y, int x) { return Place{H - 1 - y, W - 1 - x}; }, 2, 3},
        {"UP", "RIGHT", W, H, [](int y, int x) { return Place{H - 1 - y, x}; }, 2, 1},
        {"RIGHT", "UP", H, W, [](int y, int x) { return Place{W - 1 - x, y}; }, 1, 3},
        {"RIGHT", "DOWN", H, W, [](int y, int x) { return Place{x, y}; }, 1, 1},
        {"DOWN", "LEFT", W, H, [](int y, int x) { return Place{y, W - 1 - x}; }, 1, 3},
    };
    for (XVT_IMAGE_FORMAT format : {XVT_IMAGE_CL8, XVT_IMAGE_RGB}) {
        for (const auto& c : cases) {
            const std::string name = std::string(c.line) + "," + c.sample + (format == XVT_IMAGE_RGB ? " rgb" : "");
            XVT_IMAGE old = numbered_image(W, H, format);
            XVT_IMAGE turned = rotate_image(old, c.line, c.sample, format == XVT_IMAGE_RGB);
            ASSERT_NE(turned, nullptr) << name;
            short nw = 0, nh = 0;
            xvt_image_get_dimensions(turned, &nw, &nh);
            EXPECT_EQ(nw, c.nw) << name;
            EXPECT_EQ(nh, c.nh) << name;
            EXPECT_EQ(xvt_image_get_format(turned), format) << name;
            EXPECT_EQ(xvt_image_get_clut(turned, 0), xvt_image_get_clut(old, 0)) << name;
            EXPECT_EQ(xvt_image_get_clut(turned, 200), xvt_image_get_clut(old, 200)) << name;

            Istate i{};
            i.line_dir = const_cast<char*>(c.line);
            i.sample_dir = const_cast<char*>(c.sample);
            i.disp_start_line = 1;
            i.disp_stop_line = H;
            i.disp_start_samples = 1;
            i.disp_stop_samples = W;
            const BIGPNT o = get_image_origin(&i);
            EXPECT_EQ(o.v, c.origin_line) << name;
            EXPECT_EQ(o.h, c.origin_sample) << name;

            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const Place p = c.at(y, x);
                    EXPECT_EQ(pixel_value(turned, short(p.r), short(p.c)), (unsigned long long)(10 * y + x + 1))
                        << name << " line " << y << " sample " << x;
                    // The read-out finds the image line and sample again.
                    PNT mouse;
                    mouse.v = short(p.r);
                    mouse.h = short(p.c);
                    EXPECT_EQ(get_curr_sample(c.line, c.sample, o.h, mouse), x + 1) << name;
                    EXPECT_EQ(get_curr_line(c.line, c.sample, o.v, mouse), y + 1) << name;
                }
            xvt_image_destroy(turned);
            xvt_image_destroy(old);
        }
    }
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty());
}

TEST_F(ImageDisplayTest, UnknownDirectionsLeaveTheImageInFileOrder)
{
    XVT_IMAGE old = numbered_image(3, 2);
    const struct {
        const char* line;
        const char* sample;
    } cases[] = {{"UP", "DOWN"}, {"down", "right"}};
    for (const auto& c : cases) {
        xvtq::clear_log();
        EXPECT_EQ(rotate_image(old, c.line, c.sample, 0), nullptr);
        EXPECT_EQ(xvtq::texts(xvtq::Modal::Error),
                  (std::vector<std::string>{std::string("Cannot determine orientation from LINE_DISPLAY_DIRECTION = ") +
                                                c.line + " and SAMPLE_DISPLAY_DIRECTION = " + c.sample,
                                            "Image orientation will not be changed"}));
        Istate i{};
        i.line_dir = const_cast<char*>(c.line);
        i.sample_dir = const_cast<char*>(c.sample);
        i.disp_start_line = 4;
        i.disp_stop_line = 5;
        i.disp_start_samples = 7;
        i.disp_stop_samples = 9;
        const BIGPNT o = get_image_origin(&i);
        EXPECT_EQ(o.v, 4);
        EXPECT_EQ(o.h, 7);
    }
    xvtq::clear_log();
    EXPECT_EQ(rotate_image(old, nullptr, "RIGHT", 0), nullptr);
    EXPECT_EQ(xvtq::texts(xvtq::Modal::Error), std::vector<std::string>{"LINE_DISPLAY_DIRECTION statement is missing"});
    xvt_image_destroy(old);
}

TEST_F(ImageDisplayTest, LargeTurnMatchesPixelByPixelMapping)
{
    // Sizes that are not multiples of the tile, so that partial tiles count.
    const short W = 131, H = 70;
    XVT_IMAGE old = xvt_image_create(XVT_IMAGE_CL8, W, H, nullptr);
    for (short y = 0; y < H; ++y)
        for (short x = 0; x < W; ++x)
            xvt_image_get_scanline(old, y)[x] = static_cast<unsigned char>((y * 7 + x * 13) & 0xFF);
    XVT_IMAGE t = rotate_image_90(old);
    ASSERT_NE(t, nullptr);
    int wrong = 0;
    for (short y = 0; y < H; ++y)
        for (short x = 0; x < W; ++x)
            wrong += xvt_image_get_scanline(t, x)[H - 1 - y] != xvt_image_get_scanline(old, y)[x];
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(ql_turns_quarter("LEFT", "DOWN"));
    EXPECT_FALSE(ql_turns_quarter("LEFT", "LEFT"));
    EXPECT_FALSE(ql_turns_quarter("UP", "LEFT"));
    xvt_image_destroy(t);
    xvt_image_destroy(old);
}

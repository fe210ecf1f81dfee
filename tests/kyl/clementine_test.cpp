// Clementine compressed images: an encoder written from the format (header,
// canonical Huffman codes, DC prediction per 32-line panel, run/size AC
// coding) produces small images whose decoded pixels are known exactly:
// isolated quantised levels reconstruct as themselves, a worked pair of
// neighbouring levels shows the centroid estimate, single AC coefficients
// show orientation and zig-zag order; a smooth image decodes close to the
// original; broken headers and data fail with the line where they broke.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "kc_test_util.h"
#include "kyl.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Block = std::array<int, 64>;  // quantised levels in zig-zag order, absolute DC first

constexpr int kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

struct BitWriter {
    Bytes out;
    int used = 0;  // bits used in out.back()
    void put(unsigned bits, int width)
    {
        for (int i = width - 1; i >= 0; --i) {
            if (used == 0) out.push_back(0);
            if ((bits >> i) & 1) out.back() = uint8_t(out.back() | (0x80 >> used));
            used = (used + 1) % 8;
        }
    }
    Bytes finish()
    {
        while (used != 0) put(1, 1);  // pad with ones
        return out;
    }
};

struct Code {
    unsigned bits;
    int length;
};

// A Huffman table as the header stores it: 16 counts and the symbols.
struct Table {
    std::array<int, 16> counts{};
    std::vector<int> symbols;
    std::map<int, Code> codes() const
    {
        std::map<int, Code> result;
        unsigned code = 0;
        size_t k = 0;
        for (int l = 1; l <= 16; ++l) {
            for (int i = 0; i < counts[size_t(l - 1)]; ++i) result[symbols[k++]] = {code++, l};
            code <<= 1;
        }
        return result;
    }
};

Table dc_table()
{
    Table t;
    t.counts = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    for (int c = 0; c < 12; ++c) t.symbols.push_back(c);
    return t;
}

// The counts of the usual luminance AC table, over all 162 run/size
// symbols: a few common ones first, then the rest in order. Codes run from
// 2 to 16 bits.
Table ac_table()
{
    Table t;
    t.counts = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 125};
    t.symbols = {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07};
    std::vector<int> all{0xF0};
    for (int r = 0; r < 16; ++r)
        for (int s = 1; s <= 10; ++s) all.push_back(r << 4 | s);
    for (int sym : all)
        if (std::find(t.symbols.begin(), t.symbols.end(), sym) == t.symbols.end()) t.symbols.push_back(sym);
    return t;
}

int category(int v)
{
    int a = std::abs(v), s = 0;
    while (a) {
        ++s;
        a >>= 1;
    }
    return s;
}

unsigned magnitude_bits(int v, int s) { return v >= 0 ? unsigned(v) : unsigned(v + (1 << s) - 1); }

struct Encoder {
    unsigned scalef = 64;
    std::array<unsigned, 64> quant{};  // natural order
    Table dc = dc_table(), ac = ac_table();
    std::map<int, Code> dc_codes = dc.codes(), ac_codes = ac.codes();
    BitWriter bits;

    explicit Encoder(unsigned table_value = 64, unsigned scale = 64) : scalef(scale) { quant.fill(table_value); }

    // The quantiser step of natural index k, as the format defines it.
    double step(int k) const
    {
        float product = float(quant[size_t(k)]) * float(scalef);
        return 4096.0f / std::floor(float(product / 64.0 + 0.5));
    }

    Bytes header() const
    {
        Bytes h;
        auto put16 = [&](unsigned v) {
            h.push_back(uint8_t(v & 0xFF));
            h.push_back(uint8_t(v >> 8));
        };
        put16(scalef);
        for (unsigned q : quant) put16(q);
        for (int c : dc.counts) put16(unsigned(c));
        for (int i = 0; i < 12; ++i) h.push_back(uint8_t(i < int(dc.symbols.size()) ? dc.symbols[size_t(i)] : 0));
        for (int c : ac.counts) put16(unsigned(c));
        for (int i = 0; i < 162; ++i) h.push_back(uint8_t(i < int(ac.symbols.size()) ? ac.symbols[size_t(i)] : 0));
        return h;
    }

    void symbol(const std::map<int, Code>& codes, int sym)
    {
        const Code& c = codes.at(sym);
        bits.put(c.bits, c.length);
    }

    void block(const Block& levels, int dc_difference)
    {
        int s = category(dc_difference);
        symbol(dc_codes, s);
        bits.put(magnitude_bits(dc_difference, s), s);
        int run = 0;
        for (int k = 1; k < 64; ++k) {
            if (levels[size_t(k)] == 0) {
                ++run;
                continue;
            }
            for (; run > 15; run -= 16) symbol(ac_codes, 0xF0);
            s = category(levels[size_t(k)]);
            symbol(ac_codes, run << 4 | s);
            bits.put(magnitude_bits(levels[size_t(k)], s), s);
            run = 0;
        }
        if (run > 0) symbol(ac_codes, 0x00);
    }

    // Blocks in coding order; the DC predictor restarts every panel.
    Bytes encode(const std::vector<Block>& blocks, size_t blocks_per_panel)
    {
        int predictor = 0;
        for (size_t i = 0; i < blocks.size(); ++i) {
            if (i % blocks_per_panel == 0) predictor = 0;
            block(blocks[i], blocks[i][0] - predictor);
            predictor = blocks[i][0];
        }
        Bytes out = header();
        Bytes data = bits.finish();
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }

    // Forward DCT and quantisation of an image, panel by panel (edge
    // columns repeated into the last block of a row).
    std::vector<Block> blocks_of(const std::vector<uint8_t>& image, long lines, long samples) const
    {
        std::vector<Block> blocks;
        const long per_row = (samples + 7) / 8;
        for (long p = 0; p < lines / 32; ++p)
            for (long r = 0; r < 4; ++r)
                for (long c = 0; c < per_row; ++c) {
                    Block b{};
                    for (int zz = 0; zz < 64; ++zz) {
                        int k = kZigZag[zz], v = k / 8, u = k % 8;
                        double sum = 0;
                        for (int y = 0; y < 8; ++y)
                            for (int x = 0; x < 8; ++x) {
                                long sx = std::min(8 * c + x, samples - 1);
                                double f = image[size_t((32 * p + 8 * r + y) * samples + sx)] - 128.0;
                                sum += f * std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
                            }
                        double cu = u ? 1 : M_SQRT1_2, cv = v ? 1 : M_SQRT1_2;
                        b[size_t(zz)] = int(std::lround(0.25 * cu * cv * sum / step(k)));
                    }
                    blocks.push_back(b);
                }
        return blocks;
    }
};

Block dc_only(int level)
{
    Block b{};
    b[0] = level;
    return b;
}

// The orthonormal inverse DCT of one coefficient, at pixel (x, y).
double basis(int natural, double value, int x, int y)
{
    int v = natural / 8, u = natural % 8;
    double cu = u ? 1 : M_SQRT1_2, cv = v ? 1 : M_SQRT1_2;
    return 0.25 * cu * cv * value * std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
}

std::vector<uint8_t> decode(const Bytes& file, long lines, long samples, int* rc, uint8_t fill = 0xAA)
{
    std::vector<uint8_t> image(size_t(lines * samples), fill);
    *rc = KylClementineDecodeMemory(file.data(), long(file.size()), reinterpret_cast<char*>(image.data()), lines,
                                    samples);
    return image;
}

}  // namespace

TEST(Clementine, IsolatedDCLevelsPlacedByPanelAndBlock)
{
    // Steps of 8 (128 x 256 / 64 = 512): a flat block of DC level j is
    // 128 + j. No two levels are neighbours, so each reconstructs as itself.
    // 72 lines: two panels and 8 uncoded lines; 20 samples: 3 blocks per
    // row, the last one 4 columns wide.
    const long lines = 72, samples = 20, per_row = 3;
    Encoder enc(128, 256);
    std::vector<Block> blocks;
    std::vector<int> levels;
    for (int i = 0; i < 2 * 4 * per_row; ++i) {
        int level = -129 + 3 * ((i * 37) % 87);  // -129 .. 129 in steps of 3
        levels.push_back(level);
        blocks.push_back(dc_only(level));
    }
    int rc = -1;
    std::vector<uint8_t> image = decode(enc.encode(blocks, 4 * per_row), lines, samples, &rc);
    ASSERT_EQ(rc, 0) << error_string;
    for (long l = 0; l < lines; ++l)
        for (long s = 0; s < samples; ++s) {
            uint8_t got = image[size_t(l * samples + s)];
            if (l >= 64) {
                ASSERT_EQ(got, 0xAA) << "uncoded line " << l << " must keep the caller's bytes";
                continue;
            }
            long block = (l / 32) * 4 * per_row + ((l % 32) / 8) * per_row + s / 8;
            int want = std::clamp(128 + levels[size_t(block)], 0, 255);
            ASSERT_EQ(got, want) << "line " << l << " sample " << s;
        }
}

TEST(Clementine, NeighbouringLevelsReconstructAtTheirCentroid)
{
    // Steps of 64; DC level 10 once and 11 seven times in one panel. The
    // centroid estimates are 10.538 and 10.977 steps: pixels 212 and 216
    // (the bin centres would give 208 and 216).
    Encoder enc(64, 64);
    std::vector<Block> blocks(8, dc_only(11));
    blocks[0] = dc_only(10);
    int rc = -1;
    std::vector<uint8_t> image = decode(enc.encode(blocks, 8), 32, 16, &rc);
    ASSERT_EQ(rc, 0) << error_string;
    for (long l = 0; l < 32; ++l)
        for (long s = 0; s < 16; ++s) {
            int want = (l < 8 && s < 8) ? 212 : 216;
            ASSERT_EQ(image[size_t(l * 16 + s)], want) << "line " << l << " sample " << s;
        }
}

TEST(Clementine, SingleCoefficientsShowOrientationAndZigZagOrder)
{
    // One block per row of a 32 x 8 image; each holds one AC level at the
    // zig-zag index given, everything else 0. Steps of 64.
    const int zz_index[4] = {1, 2, 4, 63};
    const int level[4] = {3, -2, 2, 5};
    Encoder enc(64, 64);
    std::vector<Block> blocks(4);
    for (int b = 0; b < 4; ++b) blocks[size_t(b)][size_t(zz_index[b])] = level[b];
    int rc = -1;
    std::vector<uint8_t> image = decode(enc.encode(blocks, 4), 32, 8, &rc);
    ASSERT_EQ(rc, 0) << error_string;
    for (int b = 0; b < 4; ++b)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                double f = 128 + basis(kZigZag[zz_index[b]], level[b] * 64.0, x, y);
                // Keep the fixture away from rounding ties.
                ASSERT_GT(std::abs(f - std::floor(f) - 0.5), 1e-3);
                int want = std::clamp(int(std::floor(f + 0.5)), 0, 255);
                ASSERT_EQ(image[size_t((8 * b + y) * 8 + x)], want) << "block " << b << " x " << x << " y " << y;
            }
}

TEST(Clementine, SmoothImageDecodesCloseToTheOriginal)
{
    const long lines = 96, samples = 100;
    std::vector<uint8_t> original(size_t(lines * samples));
    for (long l = 0; l < lines; ++l)
        for (long s = 0; s < samples; ++s)
            original[size_t(l * samples + s)] =
                uint8_t(std::lround(120 + 60 * std::sin(l / 9.0) * std::cos(s / 13.0) + 0.4 * s));
    Encoder enc(255, 514);  // steps of 2
    ASSERT_EQ(enc.step(0), 2.0);
    Bytes file = enc.encode(enc.blocks_of(original, lines, samples), 4 * 13);
    int rc = -1;
    std::vector<uint8_t> image = decode(file, lines, samples, &rc);
    ASSERT_EQ(rc, 0) << error_string;
    int worst = 0;
    double total = 0;
    for (size_t i = 0; i < image.size(); ++i) {
        int e = std::abs(int(image[i]) - int(original[i]));
        worst = std::max(worst, e);
        total += e;
    }
    EXPECT_LE(worst, 3);
    EXPECT_LT(total / double(image.size()), 0.75);

    // Through a file positioned after a label, as image access hands it on.
    std::string dir = kc_test::scratch_dir("clementine_file");
    Bytes product(100, ' ');
    product.insert(product.end(), file.begin(), file.end());
    std::string path = kc_test::write_file(dir + "/image.img", product);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 100, SEEK_SET);
    std::vector<uint8_t> from_file(image.size(), 0xAA);
    EXPECT_EQ(KylClementineJPEGDecompress(reinterpret_cast<char*>(from_file.data()), lines, samples, f), 0);
    EXPECT_EQ(from_file, image);
    // Positioned at the end: nothing to decode, a failure, not a blank image.
    std::fseek(f, 0, SEEK_END);
    EXPECT_EQ(KylClementineJPEGDecompress(reinterpret_cast<char*>(from_file.data()), lines, samples, f), 1);
    EXPECT_EQ(ky_errno, KY_ERR_DECOMPRESSED);
    std::fclose(f);
}

TEST(Clementine, OutOfTableLevelsAndOverlongRuns)
{
    // Steps of 2: a DC level of 252 (pixel 128 + 252 / 4 = 191)
    // is inside the tables; 600 is outside them, is not counted and
    // reconstructs as itself (128 + 150 -> clamped 255); -560 gives 0.
    Encoder enc(255, 514);
    std::vector<Block> blocks{dc_only(252), dc_only(600), dc_only(-560), dc_only(0)};
    int rc = -1;
    std::vector<uint8_t> image = decode(enc.encode(blocks, 4), 32, 8, &rc);
    ASSERT_EQ(rc, 0) << error_string;
    EXPECT_EQ(image[0], 191);
    EXPECT_EQ(image[8 * 8], 255);
    EXPECT_EQ(image[16 * 8], 0);
    EXPECT_EQ(image[24 * 8], 128);

    // Hand-made symbols: three 16-zero runs then run 15 / size 1 reach past
    // index 63; the value is dropped, the block ends there without an end
    // symbol and the next block decodes normally.
    Encoder raw(64, 64);
    auto dc0 = [&] { raw.symbol(raw.dc_codes, 0); };
    dc0();
    for (int i = 0; i < 3; ++i) raw.symbol(raw.ac_codes, 0xF0);
    raw.symbol(raw.ac_codes, 0xF1);
    raw.bits.put(1, 1);
    for (int b = 1; b < 4; ++b) {
        dc0();
        raw.symbol(raw.ac_codes, 0x00);
    }
    Bytes file = raw.header();
    Bytes data = raw.bits.finish();
    file.insert(file.end(), data.begin(), data.end());
    image = decode(file, 32, 8, &rc);
    ASSERT_EQ(rc, 0) << error_string;
    for (uint8_t v : image) ASSERT_EQ(v, 128);
}

TEST(Clementine, BrokenHeadersAndDataFailWithTheirReason)
{
    Encoder good(64, 64);
    // 64 lines x 40 samples: two panels of 4 rows of 5 blocks.
    std::vector<Block> blocks(2 * 4 * 5, dc_only(1));
    for (size_t i = 0; i < blocks.size(); ++i) blocks[i][3] = int(i % 5) - 2;
    const Bytes file = good.encode(blocks, 4 * 5);
    struct Row {
        const char* name;
        Bytes bytes;
        long lines, samples;
        int code;
        const char* text;  // part of the message
    };
    auto with_word = [&](Bytes b, size_t offset, unsigned v) {
        b[offset] = uint8_t(v & 0xFF);
        b[offset + 1] = uint8_t(v >> 8);
        return b;
    };
    Bytes truncated(file.begin(), file.begin() + long(KY_CLEMENTINE_HEADER_BYTES + 12));
    std::vector<Row> rows = {
        {"no lines", file, 0, 40, KY_ERR_INVALID_ARGUMENT, "0 lines"},
        {"too wide", file, 32, 40000, KY_ERR_INVALID_ARGUMENT, "40000 samples"},
        {"short header", Bytes(file.begin(), file.begin() + 100), 32, 40, KY_ERR_DECOMPRESSED, "100 bytes long"},
        {"header only", Bytes(file.begin(), file.begin() + KY_CLEMENTINE_HEADER_BYTES), 32, 40,
         KY_ERR_DECOMPRESSED, "no compressed data"},
        {"zero step", with_word(file, 2 + 2 * 5, 0), 32, 40, KY_ERR_DECOMPRESSED, "quantiser entry 5"},
        {"13 DC codes", with_word(file, 130 + 2 * 8, 2), 32, 40, KY_ERR_DECOMPRESSED, "DC code-length counts"},
        {"no AC code", [&] {
             Bytes b = file;
             for (int l = 0; l < 16; ++l) b = with_word(b, size_t(174 + 2 * l), 0);
             return b;
         }(),
         32, 40, KY_ERR_DECOMPRESSED, "AC code-length counts define no code"},
        {"not a prefix code", with_word(with_word(file, 174, 3), 174 + 30, 122), 32, 40, KY_ERR_DECOMPRESSED, "not a prefix code"},
        {"DC category 17", [&] {
             Bytes b = file;
             b[162 + 4] = 17;
             return b;
         }(),
         32, 40, KY_ERR_DECOMPRESSED, "category 17"},
        {"data end early", truncated, 32, 40, KY_ERR_DECOMPRESSED, "end before line"},
    };
    for (const Row& r : rows) {
        ky_errno = 0;
        int rc = -1;
        std::vector<uint8_t> image(size_t(std::max(1L, r.lines) * std::min(r.samples, 100L)), 0);
        rc = KylClementineDecodeMemory(r.bytes.data(), long(r.bytes.size()), reinterpret_cast<char*>(image.data()),
                                       r.lines, r.samples);
        EXPECT_EQ(rc, 1) << r.name;
        EXPECT_EQ(ky_errno, r.code) << r.name;
        EXPECT_NE(std::string(error_string).find("clmdcmp: "), std::string::npos) << r.name;
        EXPECT_NE(std::string(error_string).find(r.text), std::string::npos) << r.name << ": " << error_string;
    }

    // The second panel's data cut short: the failure names a line of it.
    Bytes half(file.begin(), file.end() - 8);
    int rc = -1;
    decode(half, 64, 40, &rc);
    EXPECT_EQ(rc, 1);
    std::string message = error_string;
    size_t at = message.find("end before line ");
    ASSERT_NE(at, std::string::npos) << message;
    long line = std::atol(message.c_str() + at + 16);
    EXPECT_GE(line, 33) << message;
    EXPECT_LE(line, 57) << message;
    EXPECT_EQ((line - 1) % 8, 0) << message;

    // A bit string that matches no code: a DC table with the single code 0
    // meets 1 bits.
    Bytes bad = with_word(file, 130, 1);
    for (int l = 1; l < 16; ++l) bad = with_word(bad, size_t(130 + 2 * l), 0);
    bad.resize(KY_CLEMENTINE_HEADER_BYTES);
    bad.insert(bad.end(), 40, 0xFF);
    decode(bad, 32, 40, &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_NE(std::string(error_string).find("invalid code near line 1 "), std::string::npos) << error_string;

    EXPECT_EQ(KylClementineProbe(file.data(), long(file.size())), 0);
}

// A decoded product's bytes are delivered as any image's 8-bit samples:
// 0..255 whatever sign SAMPLE_TYPE gives them, so that a grey of 228 is
// 228 to every reader, as in the same image uncompressed.
TEST(Clementine, DecodedBytesAreDeliveredAsAnImagesBytes)
{
    // Four rows of one flat block: 128 + the DC level.
    Encoder enc(128, 256);
    const Bytes file = enc.encode({dc_only(100), dc_only(-100), dc_only(0), dc_only(127)}, 4);
    const uint8_t rows[4] = {228, 28, 128, 255};
    for (const char* type : {"MSB_INTEGER", "\"LSB_INTEGER\"", "UNSIGNED_INTEGER"}) {
        SCOPED_TRACE(type);
        const std::string dir = img_test::scratch_dir("clem_bytes");
        img_test::write_file(dir + "/image.img", file);
        img_test::write_file(dir + "/image.lbl",
                             std::string("PDS_VERSION_ID = PDS3\nRECORD_TYPE = UNDEFINED\n^IMAGE = (\"image.img\", 1 "
                                         "<BYTES>)\nOBJECT = IMAGE\nLINES = 32\nLINE_SAMPLES = 8\nSAMPLE_BITS = 8\n"
                                         "SAMPLE_TYPE = ") +
                                 type + "\nENCODING_TYPE = \"CLEM-JPEG-1\"\nEND_OBJECT = IMAGE\nEND\n");
        img_test::Label label(dir + "/image.lbl");
        img_test::Object image(KyReadImage(label.find("IMAGE"), 1));
        ASSERT_TRUE(image) << error_string;
        EXPECT_EQ(img_test::kwd(image->odltree, "SAMPLE_TYPE"), "UNSIGNED_INTEGER");
        ASSERT_EQ(image->size, 32 * 8);
        for (long l = 0; l < 32; ++l)
            EXPECT_EQ(uint8_t(image->data_ptr[l * 8 + 3]), rows[l / 8]) << "line " << l + 1;
    }
}

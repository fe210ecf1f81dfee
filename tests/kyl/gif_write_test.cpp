// GIF writer: exact bytes of the smallest images, round trips through the
// library's GIF reader (pixels and grey table), images that fill the string
// table, and the refusals (sizes a GIF cannot record, failing streams).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "kc_test_util.h"
#include "kyl.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_all(const std::string& path)
{
    Bytes out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(uint8_t(c));
    std::fclose(f);
    return out;
}

int write_to(const std::string& path, long lines, long samples, const Bytes& pixels)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return -2;
    int rc = writegif(f, lines, samples, pixels.empty() ? nullptr : pixels.data());
    std::fclose(f);
    return rc;
}

// The fixed 792 bytes in front of the image data of a lines x samples GIF.
Bytes expected_head(unsigned lines, unsigned samples)
{
    Bytes b{'G', 'I', 'F', '8', '7', 'a'};
    auto put16 = [&](unsigned v) {
        b.push_back(uint8_t(v & 0xFF));
        b.push_back(uint8_t(v >> 8));
    };
    put16(samples);
    put16(lines);
    b.insert(b.end(), {0xF7, 0, 0});
    for (int i = 0; i < 256; ++i) b.insert(b.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    b.push_back(0x2C);
    put16(0);
    put16(0);
    put16(samples);
    put16(lines);
    b.insert(b.end(), {0, 8});
    return b;
}

// Decodes the written file with the library's GIF reader.
Bytes read_back(const std::string& path, long lines, long samples)
{
    ODLTREE node = OdlNewObjDesc("IMAGE", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    OdlPasteKwd(OdlNewKwd("ENCODING_TYPE", "GIF", nullptr, nullptr, nullptr, 0), node);
    KY_OBJECT image = KylReadImageFromGif(const_cast<char*>(path.c_str()), 791, lines, samples, node);
    OdlFreeTree(node);
    Bytes out;
    if (image != nullptr && image->data_ptr != nullptr)
        out.assign(image->data_ptr, image->data_ptr + image->size);
    KyDeleteObject(image);
    return out;
}

}  // namespace

TEST(GifWrite, SmallestImagesByteForByte)
{
    std::string dir = kc_test::scratch_dir("gif_write_small");
    struct Row {
        long lines, samples;
        Bytes pixels;
        Bytes data;  // sub-blocks after the minimum code size
    } rows[] = {
        // Codes 256, 7, 257 (9 bits each, LSB first) and the pending byte.
        {1, 1, {7}, {4, 0x00, 0x0F, 0x04, 0x04}},
        // Codes 256, 0, 258 (the string 0 0), 257.
        {1, 3, {0, 0, 0}, {5, 0x00, 0x01, 0x08, 0x0C, 0x08}},
    };
    for (const Row& r : rows) {
        std::string path = dir + "/small.gif";
        ASSERT_EQ(write_to(path, r.lines, r.samples, r.pixels), 0);
        Bytes want = expected_head(unsigned(r.lines), unsigned(r.samples));
        want.insert(want.end(), r.data.begin(), r.data.end());
        want.insert(want.end(), {0, 0x3B});
        EXPECT_EQ(read_all(path), want) << r.lines << "x" << r.samples;
    }
}

TEST(GifWrite, RoundTripsThroughTheReader)
{
    std::string dir = kc_test::scratch_dir("gif_write_round_trip");
    std::mt19937 rng(163);
    struct Case {
        const char* name;
        long lines, samples;
        Bytes pixels;
    };
    std::vector<Case> cases;
    {
        // Noise fills the string table many times over: clears at code 4096.
        Case c{"noise", 300, 257, {}};
        for (long i = 0; i < c.lines * c.samples; ++i) c.pixels.push_back(uint8_t(rng()));
        cases.push_back(c);
    }
    {
        // One value: ever longer strings.
        Case c{"flat", 200, 210, Bytes(200 * 210, 77)};
        cases.push_back(c);
    }
    {
        // A gradient with a few levels of noise, closer to a displayed image.
        Case c{"gradient", 123, 456, {}};
        for (long l = 0; l < c.lines; ++l)
            for (long s = 0; s < c.samples; ++s) c.pixels.push_back(uint8_t((l + s) / 3 + rng() % 4));
        cases.push_back(c);
    }
    cases.push_back({"one_line", 1, 1000, Bytes(1000, 3)});
    cases.push_back({"one_column", 700, 1, Bytes(700, 250)});
    for (const Case& c : cases) {
        std::string path = dir + "/" + c.name + ".gif";
        ASSERT_EQ(write_to(path, c.lines, c.samples, c.pixels), 0) << c.name;
        Bytes file = read_all(path);
        Bytes head = expected_head(unsigned(c.lines), unsigned(c.samples));
        ASSERT_GT(file.size(), head.size() + 2);
        EXPECT_TRUE(std::equal(head.begin(), head.end(), file.begin())) << c.name;
        EXPECT_EQ(file.back(), 0x3B) << c.name;
        EXPECT_EQ(read_back(path, c.lines, c.samples), c.pixels) << c.name;

        // The grey table read back by the reader's own colour map reader.
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::fseek(f, 13, SEEK_SET);
        unsigned char map[3][256];
        ASSERT_EQ(KylGifReadColorMap(f, 256, map), 0);
        std::fclose(f);
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE(map[0][i] == i && map[1][i] == i && map[2][i] == i) << c.name << " entry " << i;

        // Every sub-block but the last holds exactly 251 bytes.
        size_t pos = head.size();
        std::vector<int> sizes;
        while (pos < file.size() && file[pos] != 0) {
            sizes.push_back(file[pos]);
            pos += size_t(file[pos]) + 1;
        }
        ASSERT_FALSE(sizes.empty());
        for (size_t i = 0; i + 1 < sizes.size(); ++i) ASSERT_EQ(sizes[i], 251) << c.name << " block " << i;
        EXPECT_EQ(pos + 2, file.size()) << c.name;
    }
}

TEST(GifWrite, RefusesWhatAGifCannotHold)
{
    std::string dir = kc_test::scratch_dir("gif_write_refusals");
    Bytes pixels(70000, 1);
    struct Row {
        long lines, samples;
        bool with_pixels;
    } rows[] = {{1, 70000, true}, {70000, 1, true}, {1, 65536, true}, {0, 5, true}, {5, 0, true},
                {-1, 5, true}, {1, 1, false}};
    for (const Row& r : rows) {
        std::string path = dir + "/refused.gif";
        EXPECT_EQ(write_to(path, r.lines, r.samples, r.with_pixels ? pixels : Bytes{}), -1)
            << r.lines << "x" << r.samples;
        EXPECT_TRUE(read_all(path).empty()) << "nothing is written for " << r.lines << "x" << r.samples;
    }
    EXPECT_EQ(writegif(nullptr, 1, 1, pixels.data()), -1);

    // The largest side a GIF records is accepted.
    ASSERT_EQ(write_to(dir + "/widest.gif", 1, 65535, Bytes(65535, 9)), 0);
    EXPECT_EQ(read_back(dir + "/widest.gif", 1, 65535), Bytes(65535, 9));
}

TEST(GifWrite, StopsAtTheFirstFailingByte)
{
    std::string dir = kc_test::scratch_dir("gif_write_failing");
    std::string path = kc_test::write_file(dir + "/read_only.gif", std::string("old"));
    // A stream opened for reading fails on the first byte written.
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    Bytes pixels(64 * 64, 5);
    EXPECT_EQ(writegif(f, 64, 64, pixels.data()), -1);
    std::fclose(f);
    EXPECT_EQ(read_all(path), (Bytes{'o', 'l', 'd'}));

    // A device that is always full fails once the stream's buffer goes out:
    // unbuffered, that is the first byte.
    FILE* full = std::fopen("/dev/full", "wb");
    if (full != nullptr) {
        std::setvbuf(full, nullptr, _IONBF, 0);
        EXPECT_EQ(writegif(full, 64, 64, pixels.data()), -1);
        std::fclose(full);
    }
}

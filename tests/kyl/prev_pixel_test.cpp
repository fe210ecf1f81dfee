// Previous-pixel decoding: the byte rules, escapes split between records,
// the handle fill over a real record stream (sequential, random and backward
// windows), its checkpoints, and the failures the fill reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kc_test_util.h"
#include "kyl.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Encodes samples as the format describes: an escape for the first sample
// and for any difference outside -127..127, else one byte d + 127.
Bytes encode(const std::vector<int16_t>& samples)
{
    Bytes out;
    for (size_t i = 0; i < samples.size(); ++i) {
        int diff = i ? int(samples[i]) - int(samples[i - 1]) : 1000;
        if (diff >= -127 && diff <= 127) {
            out.push_back(uint8_t(diff + 127));
        } else {
            uint16_t v = uint16_t(samples[i]);
            out.insert(out.end(), {255, uint8_t(v >> 8), uint8_t(v & 0xFF)});
        }
    }
    return out;
}

std::vector<int16_t> decode_records(const std::vector<Bytes>& records)
{
    ky_PP_struct pp{};
    std::vector<int16_t> all;
    for (const Bytes& r : records) {
        std::vector<short> out(r.size() + 1);
        long n = KylPPDecodeRecord(&pp, r.data(), long(r.size()), out.data(), long(out.size()));
        EXPECT_GE(n, 0);
        all.insert(all.end(), out.begin(), out.begin() + n);
    }
    KylPPRelease(&pp);
    return all;
}

// The image handle's previous-pixel bookkeeping, as image access keeps it.
struct Handle {
    KyStreamStruct* stream = nullptr;
    long offset = 0, line_samples = 0;
    ky_PP_struct pp{};
    std::vector<char> buf;
    long buf_samples = 0, next_line = 1, next_sample = 1;

    Handle(const std::string& path, long record_bytes, long start, long samples)
        : offset(start), line_samples(samples)
    {
        stream = KylOpenStream(path.c_str(), KY_FIXED_LENGTH, record_bytes, 0, "r");
        if (stream == nullptr) return;
        buf.assign(size_t(2 * stream->buf_siz), 0);
        KylSeek(stream, start);
    }
    ~Handle()
    {
        KylPPRelease(&pp);
        KylCloseStream(stream);
    }
    long fill(long line, long sample, char** data)
    {
        return KylPPFill(stream, offset, line_samples, &pp, buf.data(), long(buf.size()), &buf_samples, &next_line,
                         &next_sample, line, sample, data);
    }
    // The window copy of image access: one fill per delivered run.
    bool window(long l0, long l1, long s0, long s1, std::vector<int16_t>& out)
    {
        out.clear();
        long run = 0, index = 0;
        char* data = nullptr;
        for (long l = l0; l <= l1; ++l) {
            for (long s = s0; s <= s1; ++s) {
                if (index >= run) {
                    run = fill(l, s, &data);
                    if (run == 0) return false;
                    index = 0;
                }
                int16_t v;
                std::memcpy(&v, data + 2 * index, 2);
                out.push_back(v);
                ++index;
            }
            index += line_samples - (s1 - s0 + 1);
        }
        return true;
    }
};

// A 16-bit image whose rows wander slowly with jumps, so that both plain
// differences and escapes occur throughout.
std::vector<int16_t> make_image(long lines, long samples, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<int16_t> image;
    int v = 300;
    for (long i = 0; i < lines * samples; ++i) {
        if (rng() % 11 == 0)
            v = int(rng() % 65536) - 32768;
        else
            v = int(int16_t(uint16_t(v + int(rng() % 61) - 30)));
        image.push_back(int16_t(v));
    }
    return image;
}

std::vector<int16_t> slice(const std::vector<int16_t>& image, long samples, long l0, long l1, long s0, long s1)
{
    std::vector<int16_t> out;
    for (long l = l0; l <= l1; ++l)
        for (long s = s0; s <= s1; ++s) out.push_back(image[size_t((l - 1) * samples + (s - 1))]);
    return out;
}

constexpr long kHeader = 13;  // bytes in front of the image data

// Header, data and zeros up to a whole number of records, as a product
// file of fixed-length records has.
std::string write_product(const std::string& name, const Bytes& data, size_t record_bytes)
{
    Bytes file(kHeader, 'L');
    file.insert(file.end(), data.begin(), data.end());
    while (file.size() % record_bytes) file.push_back(0);
    return kc_test::write_file(kc_test::scratch_dir(name) + "/image.img", file);
}

}  // namespace

TEST(PrevPixelDecode, BytesEscapesAndSplits)
{
    // 255 1 44 -> 300; 127 -> +0; 128 -> +1; 0 -> -127.
    EXPECT_EQ(decode_records({{255, 1, 44, 127, 128, 0}}), (std::vector<int16_t>{300, 300, 301, 174}));
    // The same bytes split inside the escape, after it, and between its
    // value bytes give the same samples.
    EXPECT_EQ(decode_records({{255}, {1, 44, 127}, {128, 0}}), (std::vector<int16_t>{300, 300, 301, 174}));
    EXPECT_EQ(decode_records({{255, 1}, {44}, {127, 128, 0}}), (std::vector<int16_t>{300, 300, 301, 174}));
    // 16-bit wrap-around and a negative absolute value.
    EXPECT_EQ(decode_records({{255, 0x7F, 0xFF, 254, 255, 0x80, 0x00, 0}}),
              (std::vector<int16_t>{32767, -32642, -32768, 32641}));

    // Output that would not fit is refused before anything is decoded.
    ky_PP_struct pp{};
    const uint8_t in[4] = {255, 0, 1, 127};
    short out[2];
    EXPECT_EQ(KylPPDecodeRecord(&pp, in, 4, out, 2), -1);
    EXPECT_EQ(pp.found_255, 0);

    EXPECT_EQ(KylPPProbe(in, 4, "Caller"), 0);
    const uint8_t bad[1] = {5};
    EXPECT_EQ(KylPPProbe(bad, 1, "Caller"), 1);
    EXPECT_EQ(ky_errno, KY_ERR_DECOMPRESSED);
    EXPECT_STREQ(error_string, "Caller: first byte in Previous Pixel compressed data was not a 255.");
}

TEST(PrevPixelFill, SequentialRandomAndBackwardWindows)
{
    const long lines = 30, samples = 23;
    std::vector<int16_t> image = make_image(lines, samples, 3);
    // Records of 7 bytes split escapes everywhere.
    std::string path = write_product("pp_windows", encode(image), 7);
    Handle h(path, 7, kHeader, samples);
    ASSERT_NE(h.stream, nullptr);

    std::vector<int16_t> got;
    ASSERT_TRUE(h.window(1, lines, 1, samples, got));
    EXPECT_EQ(got, image);

    std::mt19937 rng(9);
    for (int i = 0; i < 40; ++i) {
        long l0 = 1 + long(rng() % lines), l1 = l0 + long(rng() % (lines - l0 + 1));
        long s0 = 1 + long(rng() % samples), s1 = s0 + long(rng() % (samples - s0 + 1));
        ASSERT_TRUE(h.window(l0, l1, s0, s1, got)) << l0 << ".." << l1 << " x " << s0 << ".." << s1;
        EXPECT_EQ(got, slice(image, samples, l0, l1, s0, s1)) << l0 << ".." << l1 << " x " << s0 << ".." << s1;
    }

    // A sample still in the buffer is served without reading.
    char* data = nullptr;
    long run = h.fill(lines, samples, &data);
    ASSERT_GT(run, 0);
    long position = h.stream->current_position;
    EXPECT_EQ(h.fill(lines, samples, &data), run);
    EXPECT_EQ(h.stream->current_position, position);
}

TEST(PrevPixelFill, MovingBackResumesAtACheckpoint)
{
    const long lines = 40, samples = 50;
    std::vector<int16_t> image = make_image(lines, samples, 4);
    Bytes data = encode(image);
    std::string path = write_product("pp_checkpoints", data, 16);
    Handle h(path, 16, kHeader, samples);
    ASSERT_NE(h.stream, nullptr);
    std::vector<int16_t> got;
    ASSERT_TRUE(h.window(1, lines, 1, samples, got));
    ASSERT_EQ(got, image);

    // Spoil the opening escape in the file: a restart from the image start
    // now fails, so a backward request that still succeeds was served from a
    // checkpoint.
    {
        FILE* f = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fseek(f, kHeader, SEEK_SET);
        std::fputc(5, f);
        std::fclose(f);
    }
    // Drop what the handle's stream has buffered, so that its next reads see
    // the file as it is now.
    std::fflush(h.stream->fp);
    for (long l : {35L, 20L, 21L, 3L}) {
        ASSERT_TRUE(h.window(l, l, 1, samples, got)) << "line " << l << ": " << error_string;
        EXPECT_EQ(got, slice(image, samples, l, l, 1, samples)) << "line " << l;
    }
    ky_errno = 0;
    char* ptr = nullptr;
    EXPECT_EQ(h.fill(1, 1, &ptr), 0);
    EXPECT_EQ(ky_errno, KY_ERR_DECOMPRESSED);
    EXPECT_STREQ(error_string, "KyReadImagePixels: first byte in Previous Pixel compressed data was not a 255.");
    // The failure leaves the handle usable for lines past the spoilt start.
    ASSERT_TRUE(h.window(30, 31, 5, 9, got));
    EXPECT_EQ(got, slice(image, samples, 30, 31, 5, 9));
}

TEST(PrevPixelFill, Failures)
{
    char* data = nullptr;
    {
        // Data that do not open with an escape fail on the first fill.
        std::string path = write_product("pp_no_escape", Bytes{5, 127, 127, 127}, 8);
        Handle h(path, 8, kHeader, 2);
        ky_errno = 0;
        EXPECT_EQ(h.fill(1, 1, &data), 0);
        EXPECT_EQ(ky_errno, KY_ERR_DECOMPRESSED);
    }
    {
        // Data that end before the wanted sample: the read failure, printed
        // even though the stream itself reports nothing at end of file.
        std::string path = write_product("pp_short", encode({1, 2, 3, 4, 5}), 1);
        Handle h(path, 4, kHeader, 5);
        EXPECT_EQ(h.fill(1, 5, &data), 1);
        ky_errno = KY_WARN_FILE_SIZE;
        EXPECT_EQ(h.fill(2, 1, &data), 0);
        EXPECT_EQ(ky_errno, KY_ERR_FILE);
        EXPECT_STREQ(error_string, "KyReadImagePixels: KylReadStream returned error, aborting.");
    }
    {
        // A sample buffer smaller than a record is refused, not overrun.
        std::string path = write_product("pp_small_buffer", encode(make_image(2, 20, 1)), 32);
        Handle h(path, 32, kHeader, 20);
        h.buf.resize(16);
        EXPECT_EQ(h.fill(1, 1, &data), 0);
        EXPECT_EQ(ky_errno, KY_ERR_DECOMPRESSED);
        // Positions outside the line are invalid.
        EXPECT_EQ(h.fill(1, 21, &data), 0);
        EXPECT_EQ(ky_errno, KY_ERR_INVALID_ARGUMENT);
    }
}

// Image access: whole images of every sample type with line prefixes and
// suffixes, bands of BSQ/BIL/BIP images, windows through an image handle,
// the refusals, truncated data, and each encoding end to end through a
// label (HFD, previous pixel, GIF, Clementine's failure path).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "hfd_fixture.h"
#include "image_fixtures.h"
#include "kyl.h"

using namespace img_test;

namespace {

// One sample type: how the test writes it and reads it back from memory.
struct TypeRow {
    const char* sample_type;
    int bits;
    bool real;
    bool msb;
    bool is_signed;
};

// 8-bit samples are bytes 0..255 whatever sign SAMPLE_TYPE gives them.
const TypeRow kTypes[] = {
    {"MSB_INTEGER", 8, false, true, false},        {"UNSIGNED_INTEGER", 8, false, true, false},
    {"LSB_INTEGER", 8, false, false, false},       {"LSB_UNSIGNED_INTEGER", 8, false, false, false},
    {"MSB_INTEGER", 16, false, true, true},        {"MSB_UNSIGNED_INTEGER", 16, false, true, false},
    {"LSB_INTEGER", 16, false, false, true},       {"LSB_UNSIGNED_INTEGER", 16, false, false, false},
    {"MSB_INTEGER", 32, false, true, true},        {"MSB_UNSIGNED_INTEGER", 32, false, true, false},
    {"LSB_INTEGER", 32, false, false, true},       {"LSB_UNSIGNED_INTEGER", 32, false, false, false},
    {"IEEE_REAL", 32, true, true, true},           {"IEEE_REAL", 64, true, true, true},
    {"PC_REAL", 32, true, false, true},            {"PC_REAL", 64, true, false, true},
};

// A value for (line, sample) that uses the type's whole range: the extremes
// and values whose bytes all differ.
double value_of(const TypeRow& t, long l, long s)
{
    if (t.real) return (double(l) - 2.5) * 1000.25 + double(s) * 0.125 - (t.bits == 32 ? 0.0 : 1e-9 * double(s));
    const int64_t span = int64_t(1) << (t.bits - 1);
    int64_t v = (l * 7919 + s * 104729) * int64_t(0x01010101);
    v %= span;
    if (!t.is_signed) return double(v < 0 ? -v : v) + double(span - 1);  // upper half too
    return double((l + s) % 2 ? v : -v);
}

void put_value(Bytes& out, const TypeRow& t, double v)
{
    if (t.real)
        put_real(out, v, t.bits / 8, t.msb);
    else
        put_int(out, int64_t(v), t.bits / 8, t.msb);
}

// A host-order sample in memory as a double.
double host_value(const TypeRow& t, const char* p)
{
    if (t.real) {
        if (t.bits == 32) {
            float f;
            std::memcpy(&f, p, 4);
            return f;
        }
        double d;
        std::memcpy(&d, p, 8);
        return d;
    }
    uint64_t u = 0;
    std::memcpy(&u, p, size_t(t.bits / 8));
    if (t.is_signed && t.bits < 64 && (u >> (t.bits - 1)) & 1) u |= ~uint64_t(0) << t.bits;
    return t.is_signed ? double(int64_t(u)) : double(u);
}

double stored(const TypeRow& t, double v) { return t.real && t.bits == 32 ? double(float(v)) : v; }

// A detached label and its data file; the image starts `skip` bytes into it.
std::string write_image(const std::string& dir, const std::string& image_keywords, const Bytes& data, long skip = 0,
                        const std::string& record = "RECORD_TYPE = UNDEFINED")
{
    Bytes file(size_t(skip), 0xA5);
    file.insert(file.end(), data.begin(), data.end());
    write_file(dir + "/image.img", file);
    std::string label = "PDS_VERSION_ID = PDS3\n" + record + "\n^IMAGE = (\"image.img\", " + std::to_string(skip + 1) +
                        " <BYTES>)\nOBJECT = IMAGE\n" + image_keywords + "END_OBJECT = IMAGE\nEND\n";
    write_file(dir + "/image.lbl", label);
    return dir + "/image.lbl";
}

// The samples of an in-memory image object as doubles.
std::vector<double> values(const TypeRow& t, KY_OBJECT o)
{
    std::vector<double> v;
    const long sb = t.bits / 8;
    for (long i = 0; i + sb <= o->size; i += sb) v.push_back(host_value(t, o->data_ptr + i));
    return v;
}

}  // namespace

// Every sample type, with 3 prefix and 2 suffix bytes on each line: the whole
// read, a window and one line run give what the test wrote, in host order,
// and the label describes the samples in memory.
TEST(ImageRead, EverySampleTypeWithPrefixAndSuffix)
{
    const long L = 4, N = 5, pre = 3;
    for (const TypeRow& t : kTypes) {
        SCOPED_TRACE(std::string(t.sample_type) + " " + std::to_string(t.bits));
        Bytes data;
        std::vector<double> expect;
        for (long l = 1; l <= L; ++l) {
            data.insert(data.end(), {0xEE, 0xEE, 0xEE});
            for (long s = 1; s <= N; ++s) {
                put_value(data, t, value_of(t, l, s));
                expect.push_back(stored(t, value_of(t, l, s)));
            }
            data.insert(data.end(), {0xDD, 0xDD});
        }
        std::string kw = "LINES = 4\nLINE_SAMPLES = 5\nSAMPLE_TYPE = " + std::string(t.sample_type) +
                         "\nSAMPLE_BITS = " + std::to_string(t.bits) + "\nLINE_PREFIX_BYTES = 3\nLINE_SUFFIX_BYTES = 2\n";
        Label label(write_image(scratch_dir("types"), kw, data, 11));
        ASSERT_NE(label.root, nullptr);
        ODLTREE node = label.find("IMAGE");

        Object whole(KyReadImage(node, 1));
        ASSERT_TRUE(whole);
        EXPECT_EQ(values(t, whole.o), expect);
        EXPECT_EQ(kwd_long(whole->odltree, "SAMPLE_BITS"), t.bits);
        EXPECT_EQ(kwd(whole->odltree, "LINE_PREFIX_BYTES"), "(none)");
        EXPECT_EQ(kwd(whole->odltree, "LINE_SUFFIX_BYTES"), "(none)");
        const std::string type = kwd(whole->odltree, "SAMPLE_TYPE");
        EXPECT_NE(type.find(t.real ? "PC_REAL" : "LSB"), std::string::npos) << type;
        EXPECT_EQ(kwd_long(node, "LINE_PREFIX_BYTES"), pre) << "the caller's label is not changed";

        Handle h(KyOpenImage(node, 1));
        ASSERT_NE(h.h, nullptr);
        Object window(KyReadPartialImage(h.h, 2, 3, 2, 4));
        ASSERT_TRUE(window);
        std::vector<double> part;
        for (long l = 2; l <= 3; ++l)
            for (long s = 2; s <= 4; ++s) part.push_back(expect[size_t((l - 1) * N + s - 1)]);
        EXPECT_EQ(values(t, window.o), part);
        EXPECT_EQ(kwd_long(window->odltree, "LINES"), 2);
        EXPECT_EQ(kwd_long(window->odltree, "LINE_SAMPLES"), 3);
        EXPECT_EQ(kwd_long(window->odltree, "FIRST_LINE"), 2);
        EXPECT_EQ(kwd_long(window->odltree, "FIRST_SAMPLE"), 2);
        EXPECT_EQ(kwd_long(window->odltree, "SOURCE_LINES"), L);
        EXPECT_EQ(kwd_long(window->odltree, "SOURCE_LINE_SAMPLES"), N);
        EXPECT_EQ(kwd(window->odltree, "SAMPLE_TYPE"), type);

        ASSERT_EQ(KyReadImagePixels(h.h, 3, 2), 4);
        EXPECT_EQ(host_value(t, h.h->data_ptr), expect[size_t(2 * N + 1)]);
    }
}

// A 32-bit integer image is read as integers (the sample type decides, not
// the bit count), and a type/size pair that no conversion knows is refused.
TEST(ImageRead, SampleTypeAndBitsAreTakenTogether)
{
    const std::string dir = scratch_dir("type_pairs");
    Bytes data;
    put_int(data, 1065353216, 4, true);  // the bits of the float 1.0
    Label ok(write_image(dir, "LINES = 1\nLINE_SAMPLES = 1\nSAMPLE_TYPE = MSB_INTEGER\nSAMPLE_BITS = 32\n", data));
    Object image(KyReadImage(ok.find("IMAGE"), 1));
    ASSERT_TRUE(image);
    int32_t v = 0;
    std::memcpy(&v, image->data_ptr, 4);
    EXPECT_EQ(v, 1065353216);

    for (const char* kw : {"SAMPLE_TYPE = IEEE_REAL\nSAMPLE_BITS = 16\n", "SAMPLE_TYPE = MSB_INTEGER\nSAMPLE_BITS = 64\n",
                           "SAMPLE_TYPE = NOT_A_TYPE\nSAMPLE_BITS = 8\n"}) {
        SCOPED_TRACE(kw);
        Label bad(write_image(dir, std::string("LINES = 1\nLINE_SAMPLES = 1\n") + kw, Bytes(8, 1)));
        EXPECT_EQ(KyReadImage(bad.find("IMAGE"), 1), nullptr);
        EXPECT_EQ(ky_errno, KY_ERR_UNSUPPORTED);
        EXPECT_NE(std::string(error_string).find("is not a sample format that can be read"), std::string::npos)
            << error_string;
        EXPECT_EQ(KyOpenImage(bad.find("IMAGE"), 1), nullptr);
    }
}

// Three bands of 16-bit MSB samples in each storage order: every band read
// whole and through a handle, and random windows, equal what was written.
TEST(ImageRead, BandsOfEveryStorageOrder)
{
    const long L = 6, N = 7, B = 3;
    auto v = [](long b, long l, long s) { return int16_t(b * 10000 - l * 100 - s * 3 - 20000); };
    std::mt19937 rng(6);
    for (const char* order : {"BAND_SEQUENTIAL", "LINE_INTERLEAVED", "SAMPLE_INTERLEAVED"}) {
        SCOPED_TRACE(order);
        const std::string o = order;
        Bytes data;
        for (long i = 0; i < L * N * B; ++i) {
            long b, l, s;
            if (o == "BAND_SEQUENTIAL") b = i / (L * N), l = i / N % L, s = i % N;
            else if (o == "LINE_INTERLEAVED") l = i / (N * B), b = i / N % B, s = i % N;
            else l = i / (N * B), s = i / B % N, b = i % B;
            put_int(data, v(b + 1, l + 1, s + 1), 2, true);
        }
        Label label(write_image(scratch_dir("bands"),
                                "LINES = 6\nLINE_SAMPLES = 7\nSAMPLE_TYPE = MSB_INTEGER\nSAMPLE_BITS = 16\nBANDS = 3\n"
                                "BAND_STORAGE_TYPE = " + o + "\n",
                                data, 5));
        ODLTREE node = label.find("IMAGE");
        for (int b = 1; b <= B; ++b) {
            SCOPED_TRACE("band " + std::to_string(b));
            Object image(KyReadImage(node, b));
            ASSERT_TRUE(image);
            ASSERT_EQ(image->size, L * N * 2);
            const int16_t* p = reinterpret_cast<const int16_t*>(image->data_ptr);
            for (long l = 1; l <= L; ++l)
                for (long s = 1; s <= N; ++s) ASSERT_EQ(p[(l - 1) * N + s - 1], v(b, l, s)) << l << "," << s;
            EXPECT_EQ(kwd_long(image->odltree, "LINES"), L);
            EXPECT_EQ(kwd_long(image->odltree, "LINE_SAMPLES"), N);
            EXPECT_EQ(kwd(image->odltree, "BANDS"), "(none)");

            Handle h(KyOpenImage(node, b));
            ASSERT_NE(h.h, nullptr);
            for (int k = 0; k < 6; ++k) {
                long l0 = long(rng() % L) + 1, l1 = l0 + long(rng() % (L - l0 + 1));
                long s0 = long(rng() % N) + 1, s1 = s0 + long(rng() % (N - s0 + 1));
                Object w(KyReadPartialImage(h.h, l0, l1, s0, s1));
                ASSERT_TRUE(w);
                const int16_t* q = reinterpret_cast<const int16_t*>(w->data_ptr);
                long i = 0;
                for (long l = l0; l <= l1; ++l)
                    for (long s = s0; s <= s1; ++s) ASSERT_EQ(q[i++], v(b, l, s));
                // The same window into the caller's buffer, nothing past it.
                std::vector<char> buffer(size_t(w->size) + 2, char(0x5A));
                ASSERT_EQ(KyReadPartialImageInto(h.h, l0, l1, s0, s1, buffer.data(), long(buffer.size())), w->size);
                EXPECT_EQ(0, std::memcmp(buffer.data(), w->data_ptr, size_t(w->size)));
                EXPECT_EQ(buffer[size_t(w->size)], char(0x5A));
            }
        }
        // The spectrum at a pixel holds the pixel of every band.
        for (auto [l, s] : {std::pair<int, int>{1, 1}, {4, 6}, {6, 7}}) {
            Object spectrum(KyReadSpectrumFromImage(node, l, s));
            ASSERT_TRUE(spectrum);
            ASSERT_EQ(spectrum->size, B * 2);
            const int16_t* q = reinterpret_cast<const int16_t*>(spectrum->data_ptr);
            for (int b = 1; b <= B; ++b) EXPECT_EQ(q[b - 1], v(b, l, s)) << l << "," << s;
        }
        EXPECT_EQ(KyReadSpectrumFromImage(node, 7, 1), nullptr);
        EXPECT_STREQ(error_string, "KyReadSpectrumFromImage: out of range line or sample argument.");
        // KyReadImage with a band outside 1..BANDS fails.
        EXPECT_EQ(KyReadImage(node, 4), nullptr);
        EXPECT_EQ(ky_errno, KY_ERR_UNSUPPORTED);
        EXPECT_EQ(KyReadImage(node, 0), nullptr);
    }
}

// A pixel-interleaved image of so many bands that one line of a band spans
// more than a megabyte: its samples are read one by one.
TEST(ImageRead, PixelInterleavedWithVeryManyBands)
{
    const long L = 2, N = 3, B = 600000;
    Bytes data(size_t(L * N * B));
    for (long l = 0; l < L; ++l)
        for (long s = 0; s < N; ++s)
            for (long b = 0; b < B; ++b) data[size_t((l * N + s) * B + b)] = uint8_t(l * 50 + s * 7 + b);
    Label label(write_image(scratch_dir("many_bands"),
                            "LINES = 2\nLINE_SAMPLES = 3\nSAMPLE_TYPE = UNSIGNED_INTEGER\nSAMPLE_BITS = 8\n"
                            "BANDS = 600000\nBAND_STORAGE_TYPE = SAMPLE_INTERLEAVED\n",
                            data));
    for (int band : {1, 5, 600000}) {
        Object image(KyReadImage(label.find("IMAGE"), band));
        ASSERT_TRUE(image);
        ASSERT_EQ(image->size, L * N);
        for (long i = 0; i < L * N; ++i)
            EXPECT_EQ(uint8_t(image->data_ptr[i]), uint8_t((i / N) * 50 + (i % N) * 7 + band - 1)) << band << " " << i;
    }
}

// Windows: reversed or outside ranges are refused with the values in the
// message; a run reports the samples left on its line; a one-sample window
// and a window behind it reread the file; the handle survives failures.
TEST(ImageWindow, RangesRunsAndRefusals)
{
    Bytes data;
    for (long l = 1; l <= 10; ++l)
        for (long s = 1; s <= 100; ++s) data.push_back(uint8_t(l * 13 + s));
    Label label(write_image(scratch_dir("window"), "LINES = 10\nLINE_SAMPLES = 100\nSAMPLE_TYPE = UNSIGNED_INTEGER\n"
                                                   "SAMPLE_BITS = 8\n",
                            data));
    Handle h(KyOpenImage(label.find("IMAGE"), 1));
    ASSERT_NE(h.h, nullptr);

    ASSERT_EQ(KyReadImagePixels(h.h, 3, 40), 61);
    EXPECT_EQ(uint8_t(h.h->data_ptr[0]), uint8_t(3 * 13 + 40));
    EXPECT_EQ(KyReadImagePixels(h.h, 11, 1), 0);
    EXPECT_EQ(ky_errno, KY_ERR_INVALID_ARGUMENT);

    Object one(KyReadPartialImage(h.h, 5, 5, 10, 10));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->size, 1);
    EXPECT_EQ(uint8_t(one->data_ptr[0]), uint8_t(5 * 13 + 10));
    EXPECT_EQ(kwd_long(one->odltree, "SOURCE_LINES"), 10);
    Object back(KyReadPartialImage(h.h, 1, 10, 1, 10));
    ASSERT_TRUE(back);
    EXPECT_EQ(uint8_t(back->data_ptr[0]), uint8_t(14));
    EXPECT_EQ(uint8_t(back->data_ptr[99]), uint8_t(10 * 13 + 10));

    struct Bad {
        long l0, l1, s0, s1;
    };
    for (Bad b : {Bad{5, 4, 1, 10}, Bad{1, 10, 9, 2}, Bad{9, 2, 8, 3}, Bad{1, 11, 1, 1}, Bad{0, 1, 1, 1},
                  Bad{1, 1, 1, 101}}) {
        EXPECT_EQ(KyReadPartialImage(h.h, b.l0, b.l1, b.s0, b.s1), nullptr);
        EXPECT_EQ(ky_errno, KY_ERR_INVALID_ARGUMENT);
        char expected[200];
        std::snprintf(expected, sizeof expected,
                      "KyReadPartialImage: invalid inputs.start_line = %ld, stop_line = %ld\nstart_sample = %ld, "
                      "stop_sample = %ld",
                      b.l0, b.l1, b.s0, b.s1);
        EXPECT_STREQ(error_string, expected);
    }
    Object again(KyReadPartialImage(h.h, 10, 10, 100, 100));
    ASSERT_TRUE(again);
    EXPECT_EQ(uint8_t(again->data_ptr[0]), uint8_t(10 * 13 + 100));

    // Into the caller's buffer: the same refusals, and a buffer too small
    // for the window is refused before anything is read into it.
    std::vector<char> buffer(20, char(0x5A));
    EXPECT_EQ(KyReadPartialImageInto(h.h, 5, 4, 1, 10, buffer.data(), 20), -1);
    EXPECT_EQ(ky_errno, KY_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(KyReadPartialImageInto(h.h, 2, 3, 1, 11, buffer.data(), 20), -1);
    EXPECT_EQ(ky_errno, KY_ERR_INVALID_ARGUMENT);
    EXPECT_STREQ(error_string, "KyReadPartialImage: the window's 22 bytes do not fit in a buffer of 20 bytes.");
    EXPECT_EQ(buffer, std::vector<char>(20, char(0x5A)));
    EXPECT_EQ(KyReadPartialImageInto(h.h, 2, 3, 1, 10, nullptr, 20), -1);
    ASSERT_EQ(KyReadPartialImageInto(h.h, 2, 3, 1, 10, buffer.data(), 20), 20);
    EXPECT_EQ(uint8_t(buffer[0]), uint8_t(2 * 13 + 1));
    EXPECT_EQ(uint8_t(buffer[19]), uint8_t(3 * 13 + 10));
    EXPECT_EQ(KyReadPartialImageInto(nullptr, 1, 1, 1, 1, buffer.data(), 20), -1);

    EXPECT_EQ(KyCloseImage(nullptr), 0);
    EXPECT_EQ(KyReadPartialImage(nullptr, 1, 1, 1, 1), nullptr);
    EXPECT_EQ(ky_errno, KY_ERR_MISSING_ARGUMENT);
    EXPECT_EQ(KyReadImagePixels(nullptr, 1, 1), 0);
}

// Refusals of combinations the readers cannot serve, each with its code.
TEST(ImageRead, Refusals)
{
    const std::string dir = scratch_dir("refusals");
    struct Row {
        const char* what;
        std::string keywords;
        std::string record;
        int code;
        const char* message;
    };
    const std::string plain = "LINES = 2\nLINE_SAMPLES = 4\nSAMPLE_TYPE = UNSIGNED_INTEGER\nSAMPLE_BITS = 8\n";
    const Row rows[] = {
        {"HFD in a fixed-length file", plain + "ENCODING_TYPE = HFD\n", "RECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 4",
         KY_ERR_UNSUPPORTED, "HFD compressed images are only supported in variable-length record files."},
        {"previous pixel with a prefix", plain + "ENCODING_TYPE = PREVIOUS_PIXEL\nLINE_PREFIX_BYTES = 2\n",
         "RECORD_TYPE = UNDEFINED", KY_ERR_UNSUPPORTED, "LINE_PREFIX_BYTES and LINE_SUFFIX_BYTES are not supported"},
        {"bands with a suffix", plain + "BANDS = 2\nBAND_STORAGE_TYPE = BAND_SEQUENTIAL\nLINE_SUFFIX_BYTES = 1\n",
         "RECORD_TYPE = UNDEFINED", KY_ERR_UNSUPPORTED, "LINE_PREFIX_BYTES and LINE_SUFFIX_BYTES are not supported"},
        {"compressed bands", plain + "BANDS = 2\nBAND_STORAGE_TYPE = BAND_SEQUENTIAL\nENCODING_TYPE = CLEM-JPEG\n",
         "RECORD_TYPE = UNDEFINED", KY_ERR_UNSUPPORTED, "Compressed multi-band images not supported!"},
        {"Clementine of 16 bits",
         "LINES = 2\nLINE_SAMPLES = 4\nSAMPLE_TYPE = MSB_INTEGER\nSAMPLE_BITS = 16\nENCODING_TYPE = CLEM-JPEG\n",
         "RECORD_TYPE = UNDEFINED", KY_ERR_UNSUPPORTED, "does not support 16 SAMPLE_BITS"},
        {"no lines", "LINES = 0\nLINE_SAMPLES = 4\nSAMPLE_TYPE = UNSIGNED_INTEGER\nSAMPLE_BITS = 8\n",
         "RECORD_TYPE = UNDEFINED", KY_ERR_INVALID_ARGUMENT, "do not describe an image"},
        {"band 2 of an unknown storage", plain + "BANDS = 2\nBAND_STORAGE_TYPE = SIDEWAYS\n", "RECORD_TYPE = UNDEFINED",
         KY_ERR_UNSUPPORTED, "only band 1 can be read"},
        {"uncompressed in a variable-length file", plain, "RECORD_TYPE = VARIABLE_LENGTH\nRECORD_BYTES = 8",
         KY_ERR_UNSUPPORTED, "does not support variable-length record files"},
        {"sizes beyond 64 bits",
         "LINES = 4611686018427387904\nLINE_SAMPLES = 4\nSAMPLE_TYPE = MSB_INTEGER\nSAMPLE_BITS = 16\n"
         "BANDS = 2\nBAND_STORAGE_TYPE = BAND_SEQUENTIAL\n",
         "RECORD_TYPE = UNDEFINED", KY_ERR_INVALID_ARGUMENT, "give sizes beyond 64 bits"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Label label(write_image(dir, r.keywords, Bytes(64, 7), 0, r.record));
        ASSERT_NE(label.root, nullptr);
        EXPECT_EQ(KyReadImage(label.find("IMAGE"), 2), nullptr);
        EXPECT_EQ(ky_errno, r.code);
        EXPECT_NE(std::string(error_string).find(r.message), std::string::npos) << error_string;
    }
    // A band that starts beyond the end of the file is an error, not zeros.
    Label one_band(write_image(dir, plain, Bytes(8, 1)));
    EXPECT_EQ(KyReadSpectrumFromImage(one_band.find("IMAGE"), 1, 1), nullptr);
    EXPECT_STREQ(error_string, "KyReadSpectrumFromImage: image has only one band!");
    Label short_file(write_image(dir, plain + "BANDS = 3\nBAND_STORAGE_TYPE = BAND_SEQUENTIAL\n", Bytes(10, 1)));
    EXPECT_EQ(KyReadImage(short_file.find("IMAGE"), 3), nullptr);
    EXPECT_NE(std::string(error_string).find("beyond the end"), std::string::npos) << error_string;
}

// A file that ends inside the image: the lines read are kept, the rest are
// zero, and the warning says how much arrived.
TEST(ImageRead, TruncatedDataKeepsWhatArrived)
{
    Bytes data;
    for (int i = 0; i < 25; ++i) put_int(data, 1000 + i, 2, true);  // 2.5 of 4 lines of 10 samples
    Label label(write_image(scratch_dir("truncated"),
                            "LINES = 4\nLINE_SAMPLES = 10\nSAMPLE_TYPE = MSB_INTEGER\nSAMPLE_BITS = 16\n", data));
    kc_test::MessageRecorder hook;
    Object image(KyReadImage(label.find("IMAGE"), 1));
    ASSERT_TRUE(image);
    EXPECT_EQ(ky_errno, KY_WARN_DATA_SHORT);
    EXPECT_STREQ(error_string, "KyReadImage: the data end early: 50 of 80 bytes read (2 of 4 lines).");
    // The user is told: the warning reaches the message hook as a warning.
    EXPECT_EQ(hook.texts(ODL_MESSAGE_WARNING), "KyReadImage: the data end early: 50 of 80 bytes read (2 of 4 lines).\n");
    EXPECT_EQ(hook.texts(ODL_MESSAGE_ERROR), "KyReadImage: KylReadStream returned error, aborting.\n");
    const int16_t* p = reinterpret_cast<const int16_t*>(image->data_ptr);
    EXPECT_EQ(p[0], 1000);
    EXPECT_EQ(p[24], 1024);
    for (int i = 25; i < 40; ++i) EXPECT_EQ(p[i], 0) << i;

    // A window that reaches into the missing lines fails; the handle stays usable.
    Handle h(KyOpenImage(label.find("IMAGE"), 1));
    EXPECT_EQ(KyReadPartialImage(h.h, 1, 4, 1, 10), nullptr);
    Object first(KyReadPartialImage(h.h, 1, 2, 1, 10));
    ASSERT_TRUE(first);
    EXPECT_EQ(reinterpret_cast<const int16_t*>(first->data_ptr)[19], 1019);
}

// ---------------------------------------------------------------------------
// Compressed encodings end to end

namespace {

// HFD records of an 8-bit image: the first pixel, then the codes of
// (previous - pixel) + 255 as the histogram entry, most significant bit first.
std::vector<Bytes> hfd_encode(const std::vector<uint8_t>& img, long L, long N, std::vector<long>* histogram)
{
    histogram->assign(511, 0);
    for (long l = 0; l < L; ++l)
        for (long s = 1; s < N; ++s) ++(*histogram)[size_t(img[l * N + s - 1] - img[l * N + s] + 255)];
    NODE* root = KylCreateHFDTree(histogram->data());
    std::map<int, std::string> codes;
    hfd_fixture::collect_codes(root, "", codes);
    KylFreeHFDTree(root);
    std::vector<Bytes> records;
    for (long l = 0; l < L; ++l) records.push_back(hfd_fixture::encode_line(&img[size_t(l * N)], size_t(N), codes));
    return records;
}

void put_vms_record(Bytes& out, const Bytes& r)
{
    out.push_back(uint8_t(r.size() & 0xFF));
    out.push_back(uint8_t(r.size() >> 8));
    out.insert(out.end(), r.begin(), r.end());
    if (r.size() % 2) out.push_back(0);
}

}  // namespace

// An HFD product (variable-length records: the encoding histogram, then one
// record per line) decodes to the image the test encoded, whole and in
// windows, and the line suffix inside the decoded records is dropped.
TEST(ImageEncodings, HuffmanFirstDifferenceThroughItsLabel)
{
    const long L = 12, N = 30, suffix = 3;
    std::vector<uint8_t> img(size_t(L * (N + suffix)));
    std::vector<uint8_t> pixels;
    std::mt19937 rng(61);
    for (long l = 0; l < L; ++l) {
        int v = int(rng() % 256);
        for (long s = 0; s < N + suffix; ++s) {
            v = (v + int(rng() % 7) - 3) & 0xFF;
            img[size_t(l * (N + suffix) + s)] = uint8_t(v);
            if (s < N) pixels.push_back(uint8_t(v));
        }
    }
    std::vector<long> histogram;
    std::vector<Bytes> records = hfd_encode(img, L, N + suffix, &histogram);
    Bytes file, hist;
    for (long c : histogram) put_int(hist, c, 4, false);
    put_vms_record(file, hist);
    for (const Bytes& r : records) put_vms_record(file, r);
    const std::string dir = scratch_dir("hfd");
    write_file(dir + "/image.imq", file);
    write_file(dir + "/image.lbl",
               "PDS_VERSION_ID = PDS3\nRECORD_TYPE = VARIABLE_LENGTH\nRECORD_BYTES = 2044\n"
               "^ENCODING_HISTOGRAM = (\"image.imq\", 1)\n^IMAGE = (\"image.imq\", 2)\n"
               "OBJECT = ENCODING_HISTOGRAM\nITEMS = 511\nDATA_TYPE = LSB_INTEGER\nITEM_BYTES = 4\n"
               "END_OBJECT = ENCODING_HISTOGRAM\n"
               "OBJECT = IMAGE\nLINES = 12\nLINE_SAMPLES = 30\nSAMPLE_TYPE = UNSIGNED_INTEGER\nSAMPLE_BITS = 8\n"
               "LINE_SUFFIX_BYTES = 3\nENCODING_TYPE = \"HUFFMAN_FIRST_DIFFERENCE\"\nEND_OBJECT = IMAGE\nEND\n");
    Label label(dir + "/image.lbl");
    ASSERT_NE(label.root, nullptr);
    ODLTREE node = label.find("IMAGE");
    Object image(KyReadImage(node, 1));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->size, L * N);
    EXPECT_EQ(std::vector<uint8_t>(image->data_ptr, image->data_ptr + image->size), pixels);
    EXPECT_EQ(kwd(image->odltree, "ENCODING_TYPE"), "(none)");

    Handle h(KyOpenImage(node, 1));
    ASSERT_NE(h.h, nullptr);
    for (long l0 : {7L, 2L, 11L}) {
        Object w(KyReadPartialImage(h.h, l0, l0 + 1, 4, 20));
        ASSERT_TRUE(w);
        for (long l = 0; l < 2; ++l)
            for (long s = 0; s < 17; ++s)
                ASSERT_EQ(uint8_t(w->data_ptr[l * 17 + s]), pixels[size_t((l0 - 1 + l) * N + 3 + s)]);
    }

    // Records that end after line 5 leave the rest zero, with the warning;
    // no record at all is a failure.
    for (size_t keep : {5u, 0u}) {
        Bytes cut;
        put_vms_record(cut, hist);
        for (size_t r = 0; r < keep; ++r) put_vms_record(cut, records[r]);
        write_file(dir + "/image.imq", cut);
        Object part(KyReadImage(node, 1));
        if (keep == 0) {
            // The pointer's record is not in the file: refused where the
            // data are located, with the record it names.
            EXPECT_FALSE(part);
            EXPECT_NE(std::strstr(error_string, "The pointer names record 2 of"), nullptr) << error_string;
            continue;
        }
        ASSERT_TRUE(part);
        EXPECT_EQ(ky_errno, KY_WARN_DATA_SHORT);
        EXPECT_STREQ(error_string, "KyReadImage: the data end early: 150 of 360 bytes read (5 of 12 lines).");
        EXPECT_EQ(std::vector<uint8_t>(part->data_ptr, part->data_ptr + 150),
                  std::vector<uint8_t>(pixels.begin(), pixels.begin() + 150));
        EXPECT_EQ(std::vector<uint8_t>(part->data_ptr + 150, part->data_ptr + 360), std::vector<uint8_t>(210, 0));
    }

    // Without its histogram the image cannot be decoded.
    write_file(dir + "/image.imq", file);
    ODLTREE hist_node = label.find("ENCODING_HISTOGRAM");
    KyStrtoKwdValue("ITEMS", hist_node, "510");
    EXPECT_EQ(KyReadImage(node, 1), nullptr);
    EXPECT_EQ(ky_errno, KY_ERR_TREE_SHAPE);
}

// A previous-pixel product read whole and in windows that move back: 2-byte
// host-order samples, labelled as such.
TEST(ImageEncodings, PreviousPixelThroughItsLabel)
{
    const long L = 40, N = 25;
    std::vector<int16_t> samples;
    std::mt19937 rng(3);
    int v = 500;
    for (long i = 0; i < L * N; ++i) {
        v += int(rng() % 301) - 150;
        samples.push_back(int16_t(v));
    }
    Bytes data;
    for (size_t i = 0; i < samples.size(); ++i) {
        int d = i ? samples[i] - samples[i - 1] : 1000;
        if (d >= -127 && d <= 127)
            data.push_back(uint8_t(d + 127));
        else
            data.insert(data.end(), {255, uint8_t(uint16_t(samples[i]) >> 8), uint8_t(samples[i] & 0xFF)});
    }
    while (data.size() % 64) data.push_back(127);
    Label label(write_image(scratch_dir("pp"),
                            "LINES = 40\nLINE_SAMPLES = 25\nSAMPLE_TYPE = MSB_INTEGER\nSAMPLE_BITS = 16\n"
                            "ENCODING_TYPE = PREVIOUS_PIXEL\n",
                            data, 128, "RECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 64"));
    ODLTREE node = label.find("IMAGE");
    Object image(KyReadImage(node, 1));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->size, L * N * 2);
    EXPECT_EQ(std::vector<int16_t>(reinterpret_cast<int16_t*>(image->data_ptr),
                                   reinterpret_cast<int16_t*>(image->data_ptr) + L * N),
              samples);
    EXPECT_EQ(kwd(image->odltree, "SAMPLE_TYPE"), "LSB_INTEGER");
    EXPECT_EQ(kwd(image->odltree, "FIRST_LINE"), "(none)");

    Handle h(KyOpenImage(node, 1));
    for (long l0 : {30L, 3L, 38L, 1L}) {
        Object w(KyReadPartialImage(h.h, l0, l0 + 2, 5, 25));
        ASSERT_TRUE(w);
        const int16_t* p = reinterpret_cast<const int16_t*>(w->data_ptr);
        for (long l = 0; l < 3; ++l)
            for (long s = 0; s < 21; ++s) ASSERT_EQ(p[l * 21 + s], samples[size_t((l0 - 1 + l) * N + 4 + s)]);
    }
}

// A GIF written by the library's writer opens as a product and reads back.
TEST(ImageEncodings, GifProductReadsBack)
{
    const long L = 33, N = 47;
    std::vector<uint8_t> pixels(size_t(L * N));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i * 7) ^ (i >> 3));
    const std::string path = scratch_dir("gif") + "/ramp.gif";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(writegif(f, L, N, pixels.data()), 0);
    std::fclose(f);
    Label label(path);
    ASSERT_NE(label.root, nullptr);
    ODLTREE node = OdlFindObjDesc(label.root, "*IMAGE", nullptr, nullptr, 0, ODL_SCOPE_SUBTREE);
    ASSERT_NE(node, nullptr);
    Object image(KyReadImage(node, 1));
    ASSERT_TRUE(image);
    EXPECT_EQ(std::vector<uint8_t>(image->data_ptr, image->data_ptr + image->size), pixels);

    // GIF images open in a handle but are not read through it.
    Handle h(KyOpenImage(node, 1));
    ASSERT_NE(h.h, nullptr);
    EXPECT_EQ(KyReadImagePixels(h.h, 1, 1), 0);
    EXPECT_EQ(ky_errno, KY_ERR_UNSUPPORTED);
    EXPECT_STREQ(error_string, "KyReadImagePixels: unsupported compression type: 5.");
}

// Clementine data that do not decode give the decoder's failure, not a
// blank image; a Clementine handle cannot be filled.
TEST(ImageEncodings, ClementineFailureReachesTheCaller)
{
    Label label(write_image(scratch_dir("clem"),
                            "LINES = 32\nLINE_SAMPLES = 32\nSAMPLE_TYPE = UNSIGNED_INTEGER\nSAMPLE_BITS = 8\n"
                            "ENCODING_TYPE = \"CLEM-JPEG-1\"\n",
                            Bytes(KY_CLEMENTINE_HEADER_BYTES, 0)));
    ODLTREE node = label.find("IMAGE");
    EXPECT_EQ(KyReadImage(node, 1), nullptr);
    EXPECT_NE(ky_errno, 0);
    Handle h(KyOpenImage(node, 1));
    ASSERT_NE(h.h, nullptr);
    EXPECT_EQ(KyReadImagePixels(h.h, 1, 1), 0);
    EXPECT_STREQ(error_string, "KyReadImagePixels: unsupported compression type: 4.");
}

// A window of an image already in memory.
TEST(ImageWindow, PartialImageOfAnImageInMemory)
{
    PTR data = KyMalloc(16);
    for (int i = 0; i < 16; ++i) data[i] = char(i);
    Object image(KyImportImage(data, 4, 4, "UNSIGNED_INTEGER", 8));
    ASSERT_TRUE(image);
    Object part(KyGetPartialImage(image.o, 2, 3, 1, 2));
    ASSERT_TRUE(part);
    ASSERT_EQ(part->size, 4);
    EXPECT_EQ(std::vector<char>(part->data_ptr, part->data_ptr + 4), (std::vector<char>{4, 5, 8, 9}));
    EXPECT_EQ(kwd_long(part->odltree, "SOURCE_LINES"), 2);
    EXPECT_EQ(kwd_long(part->odltree, "FIRST_LINE_SAMPLE"), 1);
    EXPECT_EQ(KyGetPartialImage(image.o, 3, 2, 1, 1), nullptr);
    EXPECT_EQ(ky_errno, KY_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(KyGetPartialImage(image.o, 1, 1, 1, 5), nullptr);
}

// Only a simple image (stand-alone, one band, uncompressed, no line prefix or
// suffix, whole-byte samples) is cut or relabelled as an array; each refusal
// names the call and the reason, and a compressed image is refused in the
// words of each call.
TEST(ImageWindow, ImagesInMemoryThatAreNotSimpleAreRefused)
{
    const struct {
        const char* kwd;
        const char* value;
        int code;
        const char* partial;  // KyGetPartialImage's message
    } rows[] = {
        {"BANDS", "2", KY_ERR_UNSUPPORTED, "KyGetPartialImage: multi-banded images not supported."},
        {"ENCODING_TYPE", "HUFFMAN_FIRST_DIFFERENCE", KY_ERR_UNSUPPORTED,
         "KyGetPartialImage: compressed IMAGEs not supported."},
        {"LINE_SUFFIX_BYTES", "2", KY_ERR_UNSUPPORTED,
         "KyGetPartialImage: LINE_PREFIX_BYTES and LINE_SUFFIX_BYTES not supported."},
        {"SAMPLE_BITS", "4", KY_ERR_INVALID_ARGUMENT, "KyGetPartialImage: SAMPLE_BITS must be a multiple of 8."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.kwd);
        PTR data = KyMalloc(16);
        Object image(KyImportImage(data, 4, 4, "UNSIGNED_INTEGER", 8));
        ASSERT_TRUE(image);
        KyStrtoKwdValue(r.kwd, image->odltree, r.value);
        ky_errno = 0;
        EXPECT_EQ(KyGetPartialImage(image.o, 1, 2, 1, 2), nullptr);
        EXPECT_EQ(ky_errno, r.code);
        EXPECT_STREQ(error_string, r.partial);
    }

    PTR data = KyMalloc(16);
    Object compressed(KyImportImage(data, 4, 4, "UNSIGNED_INTEGER", 8));
    ASSERT_TRUE(compressed);
    KyStrtoKwdValue("ENCODING_TYPE", compressed->odltree, "HUFFMAN_FIRST_DIFFERENCE");
    EXPECT_EQ(KyConvertImagetoArray(compressed.o), nullptr);
    EXPECT_STREQ(error_string, "KyConvertImagetoArray: can't convert a compressed IMAGE.");

    EXPECT_EQ(KyGetPartialImage(nullptr, 1, 1, 1, 1), nullptr);
    EXPECT_STREQ(error_string, "KyGetPartialImage: input KY_Object is NULL.");
    PTR more = KyMalloc(16);
    Object parented(KyImportImage(more, 4, 4, "UNSIGNED_INTEGER", 8));
    ASSERT_TRUE(parented);
    OdlPasteObjDesc(OdlNewObjDesc("COLUMN", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0), parented->odltree);
    EXPECT_EQ(KyGetPartialImage(parented.o, 1, 1, 1, 1), nullptr);
    EXPECT_EQ(ky_errno, KY_ERR_TREE_SHAPE);
}

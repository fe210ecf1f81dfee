// Tests of the JPEG 2000 decode driver: files made with OpenJPEG's encoder
// decode, whole or by region, into the writers chosen by suffix with the
// samples that went in; bad inputs are refused and leave no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "jp2_decoder.h"
#include "jp2_fixture.h"
#include "jp2_test_dir.h"

namespace fs = std::filesystem;
using jp2test::Spec;

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void spit(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

class Jp2DecoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = jp2test::scratch_dir("jp2");
    }
    void TearDown() override { jp2_set_thread_count(-1); }

    std::string path(const std::string& leaf) const { return (dir_ / leaf).string(); }

    std::string make(const std::string& leaf, const Spec& s)
    {
        const std::string p = path(leaf);
        EXPECT_TRUE(jp2test::encode(p, s)) << leaf;
        return p;
    }

    // Runs the decode with the standard streams captured.
    int run(const std::string& in, const std::string& out, const char* region, Jp2DecodeInfo* info = nullptr)
    {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int rc = jp2_decode(in.c_str(), out.c_str(), region, info);
        out_ = ::testing::internal::GetCapturedStdout();
        err_ = ::testing::internal::GetCapturedStderr();
        return rc;
    }

    // Names of the files now in the test's directory other than the inputs.
    std::vector<std::string> outputs() const
    {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string ext = e.path().extension().string();
            if (ext != ".jp2" && ext != ".j2k" && ext != ".bin") v.push_back(e.path().filename().string());
        }
        return v;
    }

    fs::path dir_;
    std::string out_, err_;
};

TEST_F(Jp2DecoderTest, BandsDecodeToBigEndianSamplesWithTheirOwnRange)
{
    const struct {
        const char* name;
        Spec spec;
    } cases[] = {
        {"one band 8-bit JP2", {9, 7, 1, 8, false, true}},
        {"one band 8-bit raw code-stream", {9, 7, 1, 8, false, false}},
        {"12-bit unsigned: two bytes, 0..4095", {16, 5, 1, 12, false, true}},
        {"signed 8-bit: two's complement", {6, 4, 1, 8, true, true}},
        {"signed 16-bit", {6, 4, 1, 16, true, false}},
        {"three bands", {10, 8, 3, 8, false, true}},
        {"five bands of 16 bits, tiled 4x4", {11, 9, 5, 16, false, true, 4, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = make(std::string("in") + (c.spec.jp2 ? ".jp2" : ".j2k"), c.spec);
        std::string list;
        for (int b = 1; b <= c.spec.bands; ++b) list += (b > 1 ? "," : "") + path(std::to_string(b) + "_X.IMG");
        Jp2DecodeInfo info;
        ASSERT_EQ(run(in, list, nullptr, &info), 0) << err_;
        EXPECT_EQ(info.lines, c.spec.height);
        EXPECT_EQ(info.line_samples, c.spec.width);
        EXPECT_EQ(info.components, c.spec.bands);
        for (int b = 0; b < c.spec.bands; ++b)
            EXPECT_EQ(slurp(path(std::to_string(b + 1) + "_X.IMG")),
                      jp2test::expected_raw(c.spec, b, 0, 0, c.spec.height, c.spec.width))
                << "band " << b + 1;
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
}

TEST_F(Jp2DecoderTest, OneOutputOfSeveralBandsTakesTheFirstAndLittleEndianIsOffered)
{
    const Spec s{5, 4, 3, 16, false, true};
    const std::string in = make("in.jp2", s);
    ASSERT_EQ(run(in, path("x.rawl"), nullptr), 0) << err_;
    std::string le = jp2test::expected_raw(s, 0, 0, 0, 4, 5);
    for (size_t i = 0; i + 1 < le.size(); i += 2) std::swap(le[i], le[i + 1]);
    EXPECT_EQ(slurp(path("x.rawl")), le);
    EXPECT_EQ(outputs(), std::vector<std::string>{"x.rawl"});

    // Two outputs of a five-band tiled file: only the first two bands are
    // decoded, and they are the right ones.
    const Spec five{13, 11, 5, 12, false, true, 8, 8};
    const std::string in5 = make("five.jp2", five);
    Jp2DecodeInfo info;
    ASSERT_EQ(run(in5, path("1.IMG") + "," + path("2.IMG"), "2,3,8,9", &info), 0) << err_;
    EXPECT_EQ(info.components, 5);
    for (int b = 0; b < 2; ++b)
        EXPECT_EQ(slurp(path(std::to_string(b + 1) + ".IMG")), jp2test::expected_raw(five, b, 2, 3, 8, 9));
}

TEST_F(Jp2DecoderTest, RegionsOfATiledImageDecodeOnlyTheirSamples)
{
    const Spec s{40, 30, 2, 10, false, true, 16, 8};
    const std::string in = make("in.jp2", s);
    const struct {
        const char* region;
        int top, left, height, width;  // what must come out
    } cases[] = {
        {"9,0,10,12", 9, 0, 10, 12},
        {"3,17,20,5", 3, 17, 20, 5},      // across tile rows
        {"25,33,100,100", 25, 33, 5, 7},  // past both edges: clipped
        {"0,0,30,40", 0, 0, 30, 40},
        {"-1,0,5,5", 0, 0, 30, 40},       // not usable: the whole image
        {"1,2,3", 0, 0, 30, 40},
        {"1,2,3,4x", 0, 0, 30, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.region);
        Jp2DecodeInfo info;
        ASSERT_EQ(run(in, path("1.IMG") + "," + path("2.IMG"), c.region, &info), 0) << err_;
        EXPECT_EQ(info.lines, c.height);
        EXPECT_EQ(info.line_samples, c.width);
        for (int b = 0; b < 2; ++b)
            EXPECT_EQ(slurp(path(std::to_string(b + 1) + ".IMG")),
                      jp2test::expected_raw(s, b, c.top, c.left, c.height, c.width));
        const bool whole = c.height == 30 && c.width == 40 && std::string(c.region) != "0,0,30,40";
        EXPECT_EQ(err_.find("is not four non-negative integers") != std::string::npos, whole) << err_;
    }
}

TEST_F(Jp2DecoderTest, RegionsStartingOutsideTheImageOrEmptyAreRefused)
{
    const std::string in = make("in.jp2", Spec{12, 10});
    for (const char* region : {"10,0,1,1", "0,12,1,1", "50,50,5,5", "2,2,0,4"}) {
        SCOPED_TRACE(region);
        EXPECT_EQ(run(in, path("x.IMG"), region), 1);
        EXPECT_NE(err_.find(std::string(region) == "2,2,0,4" ? "is empty" : "lies outside the image"),
                  std::string::npos)
            << err_;
        EXPECT_TRUE(outputs().empty());
    }
}

TEST_F(Jp2DecoderTest, StatisticsCountTheRegionsTilesAndTheThreads)
{
    const std::string in = make("in.jp2", Spec{32, 32, 1, 8, false, true, 8, 8});
    jp2_set_thread_count(0);
    ASSERT_EQ(run(in, path("x.IMG"), "4,4,8,8"), 0) << err_;
    EXPECT_NE(out_.find("\nConsumed 4 tile-part(s) from a total of 4 tile(s).\n"), std::string::npos) << out_;
    const auto cs_bytes = fs::file_size(in);
    EXPECT_NE(out_.find("Code-stream bytes (excluding any file format) = "), std::string::npos);
    EXPECT_LT(std::stoull(out_.substr(out_.find(" = ") + 3)), cs_bytes);
    EXPECT_NE(out_.find("bits/pel.\n"), std::string::npos);
    EXPECT_NE(out_.find("Processed using the single-threaded environment (see `-num_threads')\n"),
              std::string::npos);

    // Threaded, the line counts the calling thread with its workers: by
    // default as many as there are processors.
    jp2_set_thread_count(3);
    ASSERT_EQ(run(in, path("x.IMG"), nullptr), 0) << err_;
    EXPECT_NE(out_.find("Consumed 16 tile-part(s) from a total of 16 tile(s)."), std::string::npos) << out_;
    EXPECT_NE(out_.find("Processed using the multi-threaded environment, with\n    4 parallel threads of "
                        "execution (see `-num_threads')\n"),
              std::string::npos)
        << out_;
    const unsigned processors = std::thread::hardware_concurrency();
    if (processors > 1) {
        jp2_set_thread_count(-1);
        ASSERT_EQ(run(in, path("x.IMG"), nullptr), 0) << err_;
        EXPECT_NE(out_.find("with\n    " + std::to_string(processors) + " parallel threads of execution"),
                  std::string::npos)
            << out_;
    }
}

TEST_F(Jp2DecoderTest, WritersFollowTheSuffix)
{
    const Spec s{6, 4, 3, 8, false, true};
    const std::string in = make("in.jp2", s);
    auto px = [&](int b, int x, int y) { return char(jp2test::sample(s, b, x, y)); };

    ASSERT_EQ(run(in, path("a.pgm") + "," + path("b.PGM"), nullptr), 0) << err_;
    std::string pgm = slurp(path("b.PGM"));
    ASSERT_EQ(pgm.substr(0, 11), "P5\n6 4\n255\n");
    EXPECT_EQ(pgm[11 + 6 * 2 + 3], px(1, 3, 2));

    ASSERT_EQ(run(in, path("c.ppm"), nullptr), 0) << err_;
    std::string ppm = slurp(path("c.ppm"));
    ASSERT_EQ(ppm.substr(0, 11), "P6\n6 4\n255\n");
    EXPECT_EQ(ppm.substr(11 + (6 * 1 + 2) * 3, 3), std::string({px(0, 2, 1), px(1, 2, 1), px(2, 2, 1)}));

    // BMP rows run bottom first, colours blue, green, red, rows padded to 4.
    ASSERT_EQ(run(in, path("d.bmp"), nullptr), 0) << err_;
    std::string bmp = slurp(path("d.bmp"));
    ASSERT_EQ(bmp.substr(0, 2), "BM");
    ASSERT_EQ(bmp.size(), 54u + 20 * 4);
    EXPECT_EQ(bmp.substr(54, 3), std::string({px(2, 0, 3), px(1, 0, 3), px(0, 0, 3)}));

    ASSERT_EQ(run(in, path("e.tif"), nullptr), 0) << err_;
    std::string tif = slurp(path("e.tif"));
    ASSERT_EQ(tif.substr(0, 4), std::string("II*\0", 4));
    EXPECT_EQ(tif.substr(tif.size() - 3), std::string({px(0, 5, 3), px(1, 5, 3), px(2, 5, 3)}));

    // Unknown suffixes ("raw" included) and mixed row orders are refused
    // before anything is written.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string in2 = make("in.jp2", s);
    for (const std::string& out : {path("x.raw"), path("noext"), path("a.bmp") + "," + path("b.IMG")}) {
        EXPECT_EQ(run(in2, out, nullptr), 1) << out;
        EXPECT_FALSE(err_.empty());
        EXPECT_TRUE(outputs().empty());
    }
    EXPECT_NE(err_.find("Cannot mix output file types"), std::string::npos);
}

TEST_F(Jp2DecoderTest, BadInputsAreRefusedAndLeaveNoFile)
{
    const std::string good = make("good.jp2", Spec{64, 64, 1, 8, false, true, 16, 16});
    const std::string bytes = slurp(good);
    spit(path("text.bin"), "PDS_VERSION_ID = PDS3\r\nEND\r\n");
    spit(path("half.bin"), bytes.substr(0, bytes.size() / 2));
    spit(path("head.bin"), bytes.substr(0, 90));
    spit(path("sig.bin"), bytes.substr(0, 12));
    spit(path("empty.bin"), "");
    // A JPX file with a second code-stream: the first box sequence again.
    const size_t jp2c = bytes.find("jp2c") - 4;
    spit(path("twocs.bin"), bytes + bytes.substr(jp2c));
    const struct {
        std::string in, out;
        const char* says;
    } cases[] = {
        {path("text.bin"), path("x.IMG"), "neither a JP2 file nor a JPEG 2000 code-stream"},
        {path("empty.bin"), path("x.IMG"), "neither a JP2 file nor a JPEG 2000 code-stream"},
        {path("sig.bin"), path("x.IMG"), "no contiguous code-stream"},
        {path("half.bin"), path("x.IMG"), "Unable to decode"},
        {path("head.bin"), path("x.IMG"), "JPEG 2000 error"},
        {path("twocs.bin"), path("x.IMG"), "JPX file with several code-streams"},
        {path("missing.jp2"), path("x.IMG"), "Unable to open input file"},
        {good, "", "Output file name is required!"},
        {"", path("x.IMG"), "JP2 input file name is required!"},
        {good, path("1.IMG") + "," + path("2.IMG"), "require more image components"},
        {good, path("nodir/x.IMG"), "Unable to open output image file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in + " -> " + c.out);
        EXPECT_EQ(run(c.in, c.out, nullptr), 1);
        EXPECT_NE(err_.find(c.says), std::string::npos) << err_;
        EXPECT_TRUE(outputs().empty());
    }
    EXPECT_EQ(jp2_decoder(good.c_str(), nullptr, nullptr), 1);
}

// Tiles decode on several threads at once, each straight into its place in
// the files: every thread count, region and tile grid gives the samples
// that went in, the same as the calling thread alone.
TEST_F(Jp2DecoderTest, TiledDecodesOnAnyThreadCountGiveTheSameSamples)
{
    const struct {
        const char* name;
        Spec spec;
        const char* region;
        int top, left, height, width;
    } cases[] = {
        {"8-bit, 5 x 4 tiles of 16 x 8", {70, 30, 1, 8, false, true, 16, 8}, nullptr, 0, 0, 30, 70},
        {"12-bit raw code-stream, region across tiles", {50, 41, 2, 12, false, false, 16, 16}, "5,7,30,33", 5, 7,
         30, 33},
        {"signed 16-bit, region past the edges", {33, 29, 1, 16, true, true, 8, 8}, "20,10,100,100", 20, 10, 9, 23},
        {"one tile column", {4, 300, 1, 8, false, true, 4, 64}, "100,0,150,4", 100, 0, 150, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = make(std::string("in") + (c.spec.jp2 ? ".jp2" : ".j2k"), c.spec);
        std::string list;
        for (int b = 1; b <= c.spec.bands; ++b) list += (b > 1 ? "," : "") + path(std::to_string(b) + ".IMG");
        std::vector<std::string> first;
        for (int threads : {0, 1, 2, 7}) {
            SCOPED_TRACE(threads);
            jp2_set_thread_count(threads);
            Jp2DecodeInfo info;
            ASSERT_EQ(run(in, list, c.region, &info), 0) << err_;
            EXPECT_EQ(info.lines, c.height);
            EXPECT_EQ(info.line_samples, c.width);
            std::vector<std::string> got;
            for (int b = 0; b < c.spec.bands; ++b) {
                got.push_back(slurp(path(std::to_string(b + 1) + ".IMG")));
                EXPECT_EQ(got.back(), jp2test::expected_raw(c.spec, b, c.top, c.left, c.height, c.width))
                    << "band " << b + 1;
            }
            if (first.empty()) first = got;
            EXPECT_EQ(got, first);
        }
    }
}

// Patches a 32-bit big-endian value into a file's bytes.
void put32(std::string& bytes, size_t at, uint32_t v)
{
    for (int k = 0; k < 4; ++k) bytes[at + size_t(k)] = char(v >> (24 - 8 * k));
}

// The code-stream's size is checked before the decoder sees it: against the
// label, whose LINES and LINE_SAMPLES it must match (a JP2 file's image
// header too), and against itself, whose tiles must not be larger than the
// image.  A few hundred bytes claiming a 33-million-sample-wide image with
// 50-million-sample tiles are refused at once.
TEST_F(Jp2DecoderTest, CodeStreamSizesAreCheckedAgainstTheLabelAndTheImage)
{
    const Spec s{12, 9, 1, 8, false, true};
    const std::string good_jp2 = make("good.jp2", s);
    const std::string jp2 = slurp(good_jp2);
    const std::string cs = slurp(make("good.j2k", Spec{12, 9, 1, 8, false, false}));
    const size_t siz = jp2.find(std::string("\xFF\x4F\xFF\x51", 4));
    const size_t ihdr = jp2.find("ihdr");
    ASSERT_NE(siz, std::string::npos);
    ASSERT_NE(ihdr, std::string::npos);

    std::string huge = cs;  // Xsiz, Ysiz, tile width and height
    put32(huge, 8, 33554664);
    put32(huge, 12, 16);
    put32(huge, 24, 7072);
    put32(huge, 28, 7072);
    spit(path("huge.bin"), huge);
    std::string big_tiles = cs;
    put32(big_tiles, 24, 1 << 20);
    spit(path("tiles.bin"), big_tiles);
    std::string header = jp2;  // the JP2 image header alone says 9 x 13
    put32(header, ihdr + 8, 13);
    spit(path("ihdr.bin"), header);

    const struct {
        std::string in;
        Jp2LabelSize label;
        const char* says;  // null: decodes
    } cases[] = {
        {good_jp2, {9, 12}, nullptr},
        {good_jp2, {12, 9}, "describes an image of 9 lines and 12 samples, but the label gives LINES = 12 and "
                            "LINE_SAMPLES = 9."},
        {path("good.j2k"), {9, 13}, "but the label gives LINES = 9 and LINE_SAMPLES = 13"},
        {path("ihdr.bin"), {9, 12}, "The JP2 image header describes an image of 9 lines and 13 samples"},
        {path("huge.bin"), {16, 33554664}, "tiles of 7072 lines and 7072 samples are larger than its image of 16 "
                                           "lines and 33554664 samples"},
        {path("tiles.bin"), {9, 12}, "are larger than its image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        Jp2DecodeInfo info;
        const int rc = jp2_decode(c.in.c_str(), path("x.IMG").c_str(), nullptr, &info, &c.label);
        out_ = ::testing::internal::GetCapturedStdout();
        err_ = ::testing::internal::GetCapturedStderr();
        if (!c.says) {
            EXPECT_EQ(rc, 0) << err_;
            EXPECT_EQ(slurp(path("x.IMG")), jp2test::expected_raw(s, 0, 0, 0, 9, 12));
            fs::remove(path("x.IMG"));
            continue;
        }
        EXPECT_EQ(rc, 1);
        std::string said = err_;  // as one line: messages wrap at 79 columns
        std::replace(said.begin(), said.end(), '\n', ' ');
        EXPECT_NE(said.find(c.says), std::string::npos) << err_;
        EXPECT_TRUE(outputs().empty());
    }
    // The tiles are checked without a label too.
    EXPECT_EQ(run(path("huge.bin"), path("x.IMG"), "0,0,4,4"), 1);
    EXPECT_NE(err_.find("tiles of 7072 lines"), std::string::npos) << err_;
}

}  // namespace

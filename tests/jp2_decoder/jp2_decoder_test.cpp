// Tests of the JPEG 2000 decode driver: files made with OpenJPEG's encoder
// decode, whole or by region, into the writers chosen by suffix with the
// samples that went in; bad inputs are refused and leave no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <new>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

#include "confined_processors.h"
#include "jp2_decoder.h"
#include "jp2_fixture.h"
#include "jp2_test_dir.h"
#include "odl_processors.h"

namespace fs = std::filesystem;
using jp2test::Spec;

namespace {

using jp2test::slurp;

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

    // Decodes `in`, made from s, into the files 1.IMG, 2.IMG, ... of its
    // first `files` bands, the region (top, left, height, width) when
    // `region` is given, and checks the size told and the samples written
    // against the source; returns the files' bytes, band by band.
    std::vector<std::string> decode_bands(const std::string& in, const Spec& s, int files, const char* region,
                                          int top, int left, int height, int width)
    {
        std::string list;
        for (int b = 1; b <= files; ++b) list += (b > 1 ? "," : "") + path(std::to_string(b) + ".IMG");
        Jp2DecodeInfo info;
        EXPECT_EQ(run(in, list, region, &info), 0) << err_;
        EXPECT_EQ(info.lines, height);
        EXPECT_EQ(info.line_samples, width);
        std::vector<std::string> got;
        for (int b = 0; b < files; ++b) {
            got.push_back(slurp(path(std::to_string(b + 1) + ".IMG")));
            EXPECT_TRUE(got.back() == jp2test::expected_raw(s, b, top, left, height, width)) << "band " << b + 1;
        }
        return got;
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

    // What the decoder said on the standard error stream, its lines read as
    // one: the console wraps messages at blanks wherever a path's length
    // puts them, so phrases are matched across the line ends.
    std::string said() const
    {
        std::string text = err_;
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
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
        // Written in blocks of rows on several threads.
        {"8-bit, some blocks of rows", {1100, 700, 1, 8, false, true}},
        {"signed 16-bit, some blocks of rows", {700, 450, 1, 16, true, false}},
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
        EXPECT_EQ(said().find("is not four non-negative integers") != std::string::npos, whole) << err_;
    }
}

TEST_F(Jp2DecoderTest, RegionsStartingOutsideTheImageOrEmptyAreRefused)
{
    const std::string in = make("in.jp2", Spec{12, 10});
    for (const char* region : {"10,0,1,1", "0,12,1,1", "50,50,5,5", "2,2,0,4"}) {
        SCOPED_TRACE(region);
        EXPECT_EQ(run(in, path("x.IMG"), region), 1);
        EXPECT_NE(said().find(std::string(region) == "2,2,0,4" ? "is empty" : "lies outside the image"),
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
    // default one per processor the process may use, and more where the
    // machine has more, up to twice as many.
    const auto by_default = [] {
        const int usable = odl::usable_processors();
        return std::max(usable, int(std::min<long>(::sysconf(_SC_NPROCESSORS_ONLN), 2L * usable)));
    };
    jp2_set_thread_count(3);
    ASSERT_EQ(run(in, path("x.IMG"), nullptr), 0) << err_;
    EXPECT_NE(out_.find("Consumed 16 tile-part(s) from a total of 16 tile(s)."), std::string::npos) << out_;
    EXPECT_NE(out_.find("Processed using the multi-threaded environment, with\n    4 parallel threads of "
                        "execution (see `-num_threads')\n"),
              std::string::npos)
        << out_;
    const int processors = by_default();
    if (processors > 1) {
        jp2_set_thread_count(-1);
        ASSERT_EQ(run(in, path("x.IMG"), nullptr), 0) << err_;
        EXPECT_NE(out_.find("with\n    " + std::to_string(processors) + " parallel threads of execution"),
                  std::string::npos)
            << out_;
    }
    // Confined to two processors (as `taskset -c 4-7` confines it to
    // four), the decode runs on four threads where the machine has four or
    // more processors, so that it keeps its share of processors other work
    // shares; never on more.
    if (ConfinedProcessors::allowed() >= 3) {
        int threads = 0, status = -1;
        {
            const ConfinedProcessors two(2);
            ASSERT_TRUE(two.confined());
            jp2_set_thread_count(-1);
            threads = jp2_thread_count() + 1;
            status = run(in, path("x.IMG"), nullptr);
        }
        EXPECT_EQ(threads, std::min<long>(4, ::sysconf(_SC_NPROCESSORS_ONLN)));
        ASSERT_EQ(status, 0) << err_;
        if (threads > 1) {
            EXPECT_NE(out_.find("with\n    " + std::to_string(threads) + " parallel threads of execution"),
                      std::string::npos)
                << out_;
        }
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
    EXPECT_NE(said().find("Cannot mix output file types"), std::string::npos);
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
        // Cut short: the tile-parts before the cut are all there is.
        {path("half.bin"), path("x.IMG"), "has no data for 8 of the 16 tile(s)"},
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
        EXPECT_NE(said().find(c.says), std::string::npos) << err_;
        EXPECT_TRUE(outputs().empty());
    }
    EXPECT_EQ(jp2_decoder(good.c_str(), nullptr, nullptr), 1);

    // A path longer than a console line is written whole, to be read and
    // copied as it is.
    const std::string far = path(std::string(100, 'd') + "/missing.jp2");
    EXPECT_EQ(run(far, path("x.IMG"), nullptr), 1);
    EXPECT_NE(err_.find(far), std::string::npos) << err_;
}

// Tiles decode on several threads at once, each straight into its place in
// the files: every thread count, region and tile grid gives the samples
// that went in, the same as the calling thread alone.
TEST_F(Jp2DecoderTest, TiledDecodesOnAnyThreadCountGiveTheSameSamples)
{
    Spec by_resolution{70, 50, 2, 8, false, true, 16, 8};
    by_resolution.parts_by_resolution = true;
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
        {"a tile-part per resolution, TLM, region across tiles", by_resolution, "3,5,40,60", 3, 5, 40, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = make(std::string("in") + (c.spec.jp2 ? ".jp2" : ".j2k"), c.spec);
        std::vector<std::string> first;
        for (int threads : {0, 1, 2, 7}) {
            SCOPED_TRACE(threads);
            jp2_set_thread_count(threads);
            const std::vector<std::string> got =
                decode_bands(in, c.spec, c.spec.bands, c.region, c.top, c.left, c.height, c.width);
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

// The code-stream's size is checked before the decoder sees it against the
// label, whose LINES and LINE_SAMPLES it must match (a JP2 file's image
// header too).  Tiles larger than the image are the image's size; a few
// hundred bytes claiming a 33-million-sample-wide image are refused for
// the memory its tiles would take to set up.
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
        // 4745 tiles claimed, the file's one tile-part for the first.
        {path("huge.bin"), {16, 33554664}, "has no data for 4744 of the 4745 tile(s) of the region asked for"},
        {path("tiles.bin"), {9, 12}, nullptr},
    };
    jp2_set_memory_budget(uint64_t(1) << 30);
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
        EXPECT_NE(said().find(c.says), std::string::npos) << err_;
        EXPECT_TRUE(outputs().empty());
    }
    jp2_set_memory_budget(0);
}

// Tiles larger than the image are clipped to it, as common encoders write
// them: a 1000 x 3000 image in tiles of 1024 x 1024, and an untiled image
// offset to (5, 7), whose one tile of 905 x 1307 holds 900 x 1300 samples.
// Both decode, whole and by region, to the samples that went in.
TEST_F(Jp2DecoderTest, TilesLargerThanTheImageAndImageOffsetsDecodeToTheirSource)
{
    const struct {
        const char* name;
        Spec spec;
    } cases[] = {
        {"1000 x 3000 in tiles of 1024 x 1024", {1000, 3000, 1, 8, false, false, 1024, 1024}},
        {"900 x 1300 at offset 5, 7, untiled", jp2test::offset_by({900, 1300, 1, 8, false, false}, 5, 7)},
        {"16-bit JP2 at offset 3, 2 in tiles of 64 x 64",
         jp2test::offset_by({70, 50, 1, 16, false, true, 64, 64}, 3, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = make(std::string("in") + (c.spec.jp2 ? ".jp2" : ".j2k"), c.spec);
        const Jp2LabelSize label{c.spec.height, c.spec.width};
        for (int threads : {0, 3}) {
            jp2_set_thread_count(threads);
            Jp2DecodeInfo info;
            ::testing::internal::CaptureStdout();
            ::testing::internal::CaptureStderr();
            int rc = jp2_decode(in.c_str(), path("x.IMG").c_str(), nullptr, &info, &label);
            ::testing::internal::GetCapturedStdout();
            err_ = ::testing::internal::GetCapturedStderr();
            ASSERT_EQ(rc, 0) << err_;
            EXPECT_EQ(info.lines, c.spec.height);
            EXPECT_EQ(info.line_samples, c.spec.width);
            EXPECT_TRUE(slurp(path("x.IMG")) == jp2test::expected_raw(c.spec, 0, 0, 0, c.spec.height, c.spec.width));
            // A block from inside the image, counted from its first sample.
            ASSERT_EQ(run(in, path("x.IMG"), "20,30,25,35", &info), 0) << err_;
            EXPECT_TRUE(slurp(path("x.IMG")) == jp2test::expected_raw(c.spec, 0, 20, 30, 25, 35));
        }
    }
}

// Code-streams of 451 bytes whose label agrees with them on a huge image
// (16 x 400,000,000, 400,000,000 x 16, 16 x 33,554,664 in one tile) would
// take gigabytes for the decoder's set-up of their tile, more than the
// budget or more than a byte for each sample of the image: they are refused
// before the decoder sees them, whole or by block, with the reason kept
// for the user; nothing is written.
TEST_F(Jp2DecoderTest, HugeClaimsAreRefusedForTheMemoryTheirSetUpWouldTake)
{
    const std::string cs = slurp(make("small.j2k", Spec{12, 9, 1, 8, false, false}));
    const struct {
        uint32_t lines, samples;
    } claims[] = {{16, 400000000}, {400000000, 16}, {16, 33554664}};
    for (const auto& c : claims) {
        SCOPED_TRACE(std::to_string(c.lines) + " x " + std::to_string(c.samples));
        std::string huge = cs;  // Xsiz, Ysiz, one tile of the image's size
        put32(huge, 8, c.samples);
        put32(huge, 12, c.lines);
        put32(huge, 24, c.samples);
        put32(huge, 28, c.lines);
        spit(path("huge.bin"), huge);
        const Jp2LabelSize label{long(c.lines), long(c.samples)};
        for (const char* region : {"0,0,16,5000", static_cast<const char*>(nullptr)}) {
            ::testing::internal::CaptureStdout();
            ::testing::internal::CaptureStderr();
            const int rc = jp2_decode(path("huge.bin").c_str(), path("x.IMG").c_str(), region, nullptr, &label);
            ::testing::internal::GetCapturedStdout();
            err_ = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(rc, 1);
            const std::string first = jp2_first_error();
            EXPECT_EQ(first.rfind("Decoding this JPEG 2000 code-stream would need about ", 0), 0u) << first;
            EXPECT_NE(first.find(" MB of memory to set up one of its tiles, more than the "), std::string::npos)
                << first;
            EXPECT_TRUE(outputs().empty());
        }
    }
    // The reason of a decode that worked is gone.
    ASSERT_EQ(run(path("small.j2k"), path("x.IMG"), nullptr), 0) << err_;
    EXPECT_STREQ(jp2_first_error(), "");
}

// The budget bounds everything a decode holds at once: the coding
// parameters the header sets for every tile (refused past it), and the
// tiles decoded side by side, whose number a small budget lowers: the
// samples come out the same (how many ran at once is not seen here).
TEST_F(Jp2DecoderTest, TheMemoryBudgetBoundsTheHeaderAndTheTilesDecodedAtOnce)
{
    struct Restore {
        ~Restore() { jp2_set_memory_budget(0); }
    } restore;
    const Spec s{300, 200, 1, 8, false, true, 32, 32};
    const std::string in = make("in.jp2", s);
    jp2_set_thread_count(7);
    for (uint64_t budget : {uint64_t(0), uint64_t(3) << 20}) {
        SCOPED_TRACE(budget);
        jp2_set_memory_budget(budget);
        ASSERT_EQ(run(in, path("x.IMG"), nullptr), 0) << err_;
        EXPECT_TRUE(slurp(path("x.IMG")) == jp2test::expected_raw(s, 0, 0, 0, 200, 300));
        fs::remove(path("x.IMG"));
    }
    // One-sample tiles over 255 x 255 samples: 65,025 tiles' coding
    // parameters before a sample is decoded (the file's one tile asked
    // for: the others, missing, refuse any region of them first).
    std::string many = slurp(make("small.j2k", Spec{12, 9, 1, 8, false, false}));
    put32(many, 8, 255);
    put32(many, 12, 255);
    put32(many, 24, 1);
    put32(many, 28, 1);
    spit(path("many.bin"), many);
    jp2_set_memory_budget(64 << 20);
    EXPECT_EQ(run(path("many.bin"), path("x.IMG"), "0,0,1,1"), 1);
    EXPECT_NE(std::string(jp2_first_error()).find("for the coding parameters of its 65025 tiles of 1 component"),
              std::string::npos)
        << jp2_first_error();
    EXPECT_TRUE(outputs().empty());
}

// Encoders commonly give the lower resolutions smaller precincts (256, 256,
// then 128 halved down to 16 here).  Each resolution is weighed with its
// own: a decode that fits the budget is not refused for the small
// precincts of the lowest resolutions taken at the full one.
TEST_F(Jp2DecoderTest, PrecinctsAreWeighedAtTheirOwnResolution)
{
    struct Restore {
        ~Restore() { jp2_set_memory_budget(0); }
    } restore;
    Spec s{1024, 1024, 1, 8, false, true};
    s.precincts = {256, 256, 128};
    const std::string in = make("in.jp2", s);
    jp2_set_memory_budget(10 << 20);
    ASSERT_EQ(run(in, path("x.IMG"), nullptr), 0) << err_;
    EXPECT_TRUE(slurp(path("x.IMG")) == jp2test::expected_raw(s, 0, 0, 0, 1024, 1024));
}

// A code-stream whose every packet is empty, so that each sample decodes to
// the middle of its range: `comps` 8-bit components over w x h in tiles of
// tw x th, with the multi-component transform asked for when `mct`.  A few
// hundred bytes, which claim as much decoding as their sizes say.
std::string empty_codestream(uint32_t w, uint32_t h, uint32_t tw, uint32_t th, int comps, bool mct)
{
    std::string cs("\xFF\x4F\xFF\x51", 4);
    const auto be16 = [&](uint32_t v) { cs += char(v >> 8), cs += char(v); };
    const auto be32 = [&](uint32_t v) { be16(v >> 16), be16(v & 0xFFFF); };
    be16(38 + 3 * uint32_t(comps));
    be16(0);
    for (uint32_t v : {w, h, 0u, 0u, tw, th, 0u, 0u}) be32(v);
    be16(uint32_t(comps));
    for (int k = 0; k < comps; ++k) cs += std::string("\x07\x01\x01", 3);
    const int levels = 5;
    cs += std::string("\xFF\x52", 2);  // COD: LRCP, one layer, 64 x 64 code-blocks, 5-3 wavelet
    be16(12);
    cs += std::string("\x00\x00\x00\x01", 4) + char(mct ? 1 : 0) + char(levels) + std::string("\x04\x04\x00\x01", 4);
    cs += std::string("\xFF\x5C", 2);  // QCD: no quantization, two guard bits
    be16(3 + 3 * levels + 1);
    cs += char(0x40);
    cs += char(8 << 3);
    for (int r = 0; r < levels; ++r)
        for (int g : {1, 1, 2}) cs += char((8 + g) << 3);
    const uint32_t tiles = ((w + tw - 1) / tw) * ((h + th - 1) / th);
    const uint32_t packets = uint32_t(comps) * (levels + 1);
    for (uint32_t t = 0; t < tiles; ++t) {
        cs += std::string("\xFF\x90", 2);
        be16(10);
        be16(t);
        be32(12 + 2 + packets);
        cs += std::string("\x00\x01\xFF\x93", 4);
        cs += std::string(packets, '\0');
    }
    return cs + std::string("\xFF\xD9", 2);
}

// A JP2 file's bytes with a channel definition box of (component, type,
// association) entries put in its header box.
std::string with_channel_definitions(std::string jp2, const std::vector<std::array<uint16_t, 3>>& defs)
{
    std::string box;
    const auto be16 = [&](uint32_t v) { box += char(v >> 8), box += char(v); };
    const uint32_t length = 8 + 2 + 6 * uint32_t(defs.size());
    be16(length >> 16), be16(length & 0xFFFF);
    box += "cdef";
    be16(uint32_t(defs.size()));
    for (const auto& d : defs) be16(d[0]), be16(d[1]), be16(d[2]);
    const size_t header = jp2.find("jp2h") - 4;
    const uint32_t old_length = uint32_t(uint8_t(jp2[header])) << 24 | uint32_t(uint8_t(jp2[header + 1])) << 16 |
                                uint32_t(uint8_t(jp2[header + 2])) << 8 | uint8_t(jp2[header + 3]);
    put32(jp2, header, old_length + length);
    return jp2.insert(header + old_length, box);
}

// A file of a few hundred bytes is refused, or decoded at the cost of what
// it shows: the header's coding parameters of every tile have a bound of
// their own; only the components the outputs take are decoded, where a JP2
// file's channel definitions reorder them too (as OpenJPEG reorders them);
// the multi-component transform, which OpenJPEG applies only to a decode of
// every component, is refused where the components no output takes would
// add more samples than a fixed bound.
TEST_F(Jp2DecoderTest, SmallFilesAreRefusedOrDecodeOnlyWhatTheOutputsTake)
{
    struct Restore {
        ~Restore() { jp2_set_memory_budget(0); }
    } restore;
    jp2_set_memory_budget(uint64_t(4) << 30);
    const auto decode = [&](const std::string& bytes, const char* leaf, uint32_t h, uint32_t w) {
        spit(path(leaf), bytes);
        const Jp2LabelSize label{long(h), long(w)};
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int rc = jp2_decode(path(leaf).c_str(), path("x.IMG").c_str(), nullptr, nullptr, &label);
        ::testing::internal::GetCapturedStdout();
        err_ = ::testing::internal::GetCapturedStderr();
        return rc;
    };
    // 6,240 tiles of 14 x 14 samples in 46 components: 406 MB of coding
    // parameters in each decoder, which the tiles, each held, back, but
    // a budget of 256 MB cannot hold.
    jp2_set_memory_budget(uint64_t(256) << 20);
    EXPECT_EQ(decode(empty_codestream(1120, 1092, 14, 14, 46, false), "tiles.j2k", 1092, 1120), 1);
    EXPECT_NE(std::string(jp2_first_error())
                  .find("for the coding parameters of its 6240 tiles of 46 components, more than the 256 MB"),
              std::string::npos)
        << jp2_first_error();
    jp2_set_memory_budget(uint64_t(4) << 30);
    // Fifteen components of 4000 x 4000 under the transform, for one band:
    // the twelve no output takes are weighed in samples before anything is
    // decoded.
    EXPECT_EQ(decode(empty_codestream(4000, 4000, 4000, 4000, 15, true), "mct.j2k", 4000, 4000), 1);
    EXPECT_NE(std::string(jp2_first_error())
                  .find("multi-component transform, which OpenJPEG applies only when it decodes all 15 components; "
                        "the 12 no output takes would add 192000000 samples to the decode, more than the "
                        "134217728 a decode may spend on them."),
              std::string::npos)
        << jp2_first_error();
    EXPECT_TRUE(outputs().empty());
    // Nine components of 4100 x 4100 under channel definitions: the whole
    // decode of all nine would pass a 512 MB budget, the first one's does not.
    jp2_set_memory_budget(uint64_t(512) << 20);
    std::string jp2 = slurp(make("plain.jp2", Spec{8, 6, 1, 8, false, true}));
    const size_t codestream = jp2.find("jp2c") + 4;
    jp2 = jp2.substr(0, codestream) + empty_codestream(4100, 4100, 4100, 4100, 9, false);
    put32(jp2, codestream - 8, uint32_t(jp2.size() - codestream + 8));
    put32(jp2, jp2.find("ihdr") + 4, 4100);
    put32(jp2, jp2.find("ihdr") + 8, 4100);
    jp2[jp2.find("ihdr") + 12] = 0, jp2[jp2.find("ihdr") + 13] = 9;
    std::vector<std::array<uint16_t, 3>> defs;
    for (uint16_t k = 0; k < 9; ++k) defs.push_back({k, 0, uint16_t(k == 0 ? 1 : 0)});
    ASSERT_EQ(decode(with_channel_definitions(jp2, defs), "nine.jp2", 4100, 4100), 0) << err_;
    EXPECT_TRUE(slurp(path("x.IMG")) == std::string(size_t(4100) * 4100, char(128)));
    fs::remove(path("x.IMG"));
    // Definitions that leave a component out are refused before anything
    // is decoded, as OpenJPEG refuses them after decoding all.
    defs.pop_back();
    EXPECT_EQ(decode(with_channel_definitions(jp2, defs), "eight.jp2", 4100, 4100), 1);
    EXPECT_NE(std::string(jp2_first_error()).find("does not define each of its 9 components once"),
              std::string::npos)
        << jp2_first_error();
    jp2_set_memory_budget(0);

    // Real samples: channel definitions that put the components in the
    // opposite order, the first channel alone or all three; and the
    // transform over three bands of four, for the first.
    const Spec rgb{40, 30, 3, 8, false, true};
    const std::string reordered = with_channel_definitions(slurp(make("rgb.jp2", rgb)), {{0, 0, 3}, {1, 0, 2}, {2, 0, 1}});
    spit(path("reordered.jp2"), reordered);
    ASSERT_EQ(run(path("reordered.jp2"), path("x.IMG"), nullptr), 0) << err_;
    EXPECT_TRUE(slurp(path("x.IMG")) == jp2test::expected_raw(rgb, 2, 0, 0, 30, 40));
    ASSERT_EQ(run(path("reordered.jp2"), path("1.IMG") + "," + path("2.IMG") + "," + path("3.IMG"), nullptr), 0)
        << err_;
    for (int b = 0; b < 3; ++b)
        EXPECT_TRUE(slurp(path(std::to_string(b + 1) + ".IMG")) == jp2test::expected_raw(rgb, 2 - b, 0, 0, 30, 40))
            << "band " << b + 1;
    Spec four{40, 30, 4, 8, false, false};
    four.mct = true;
    ASSERT_EQ(run(make("four.j2k", four), path("y.IMG"), nullptr), 0) << err_;
    EXPECT_TRUE(slurp(path("y.IMG")) == jp2test::expected_raw(four, 0, 0, 0, 30, 40));
}

// A band sampled more coarsely than the image's grid decodes to fewer
// samples than the label gives: the decode says so, for one band of its
// own or one among bands of another size (4:2:0 colour).
TEST_F(Jp2DecoderTest, BandsSampledMoreCoarselyThanTheLabelsImageAreRefusedSayingSo)
{
    const struct {
        const char* name;
        Spec spec;
        const char* outputs;
        const char* reason;
    } cases[] = {
        {"one band", jp2test::last_band_every({40, 30, 1, 8, false, true}, 2), "1.IMG",
         "The JPEG 2000 code-stream samples band 1 at one sample in 1 across and one line in 2 down, so it decodes "
         "to 15 lines of 40 samples, where the label's image has 30 lines of 40 samples."},
        {"the second of two", jp2test::last_band_every({40, 30, 2, 8, false, false}, 2), "1.IMG,2.IMG",
         "The bands of the JPEG 2000 code-stream are sampled at different sizes: band 2 at one sample in 1 across and "
         "one line in 2 down"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = make(c.spec.jp2 ? "in.jp2" : "in.j2k", c.spec);
        std::string list;
        for (const char* p = c.outputs; *p; ++p) list += *p == ',' ? "," + dir_.string() + "/" : std::string(1, *p);
        list = dir_.string() + "/" + list;
        const Jp2LabelSize label{30, 40};
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(jp2_decode(in.c_str(), list.c_str(), nullptr, nullptr, &label), 1);
        ::testing::internal::GetCapturedStdout();
        err_ = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string(jp2_first_error()).find(c.reason), std::string::npos) << jp2_first_error();
        EXPECT_TRUE(outputs().empty());
        // Without a label to match, each band decodes at its own size.
        EXPECT_EQ(run(in, list, nullptr), 0) << err_;
        for (const std::string& o : outputs()) fs::remove(path(o));
    }
    // A label giving the coarsely sampled band's own size disagrees with
    // the image's grid for the sampling, which is said (not the sizes),
    // whether the band is sampled coarsely down, across or both.
    std::string cs = slurp(make("plain.j2k", Spec{40, 30, 1, 8, false, false}));
    const struct {
        int dx, dy;
        Jp2LabelSize own;
        const char* says;
    } sampled[] = {
        {1, 2, {15, 40}, "one sample in 1 across and one line in 2 down, so it decodes to 15 lines of 40 samples"},
        {2, 1, {30, 20}, "one sample in 2 across and one line in 1 down, so it decodes to 30 lines of 20 samples"},
        {2, 2, {15, 20}, "one sample in 2 across and one line in 2 down, so it decodes to 15 lines of 20 samples"},
    };
    for (const auto& c : sampled) {
        SCOPED_TRACE(std::to_string(c.dx) + " x " + std::to_string(c.dy));
        cs[43] = char(c.dx);  // the component's XRsiz and YRsiz
        cs[44] = char(c.dy);
        spit(path("in.j2k"), cs);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(jp2_decode(path("in.j2k").c_str(), path("1.IMG").c_str(), nullptr, nullptr, &c.own), 1);
        ::testing::internal::GetCapturedStdout();
        err_ = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string(jp2_first_error())
                      .find(std::string("The JPEG 2000 code-stream samples band 1 at ") + c.says +
                            ", where the image's grid has 30 lines of 40 samples."),
                  std::string::npos)
            << jp2_first_error();
        EXPECT_TRUE(outputs().empty());
    }
    EXPECT_TRUE(outputs().empty());
}


// An image of one tile whose decode the budget cannot hold at once is
// decoded in strips, each written to the files as it comes, by one decoder
// for several strips and by fresh ones in turn: strips of a few lines or
// of over a hundred, whose edges are not those of code-blocks, a last short
// strip, deep signed samples, an image offset, a region and two bands of
// three all give the samples that went in, on any thread count.  A budget that
// cannot hold a strip of one line refuses the decode and leaves no file.
TEST_F(Jp2DecoderTest, AnImageOfOneTileBeyondTheBudgetDecodesInStrips)
{
    struct Restore {
        ~Restore() { jp2_set_memory_budget(0); }
    } restore;
    const struct {
        const char* name;
        Spec spec;
        const char* region;
        int top, left, height, width;
        double budget;  // of what decoding the image whole would take
        int outputs = 2;  // the first bands decoded, at most
    } cases[] = {
        {"8-bit, strips of a few lines", {500, 300, 1, 8, false, true}, nullptr, 0, 0, 300, 500, 0.5},
        {"8-bit, several strips to a decoder", {1000, 600, 1, 8, false, true}, nullptr, 0, 0, 600, 1000, 0.75},
        {"a narrow image, strips of over a hundred lines", {64, 2000, 1, 8, false, true}, nullptr, 0, 0, 2000, 64,
         0.85},
        {"signed 16-bit raw code-stream", {300, 257, 1, 16, true, false}, nullptr, 0, 0, 257, 300, 0.5},
        {"image offset 5, 7", jp2test::offset_by({300, 211, 1, 8, false, false}, 5, 7), nullptr, 0, 0, 211, 300,
         0.75},
        {"a region of two bands of three", {400, 300, 3, 12, false, true}, "13,21,250,333", 13, 21, 250, 333, 0.5},
        {"the first band of three", {400, 300, 3, 8, false, false}, nullptr, 0, 0, 300, 400, 0.5, 1},
        // Strips of a line or so hold no line of the second band.
        {"a band sampled every second line", jp2test::last_band_every({300, 200, 2, 8, false, false}, 2), "7,0,100,300",
         7, 0, 100, 300, 0.47},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = make(std::string("in") + (c.spec.jp2 ? ".jp2" : ".j2k"), c.spec);
        jp2_set_memory_budget(uint64_t(c.budget * 4.0 * c.spec.width * c.spec.height * c.spec.bands));
        for (int threads : {0, 3}) {
            SCOPED_TRACE(threads);
            jp2_set_thread_count(threads);
            decode_bands(in, c.spec, std::min(c.spec.bands, c.outputs), c.region, c.top, c.left, c.height, c.width);
        }
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // Each strip's decode of one chosen component gets an image of all
    // three: given the last strip's, narrowed to the one, OpenJPEG wrote
    // past the end of its buffers (seen here by the sanitizer).
    spit(path("three.j2k"), empty_codestream(3000, 3000, 3000, 3000, 3, false));
    jp2_set_memory_budget(20 << 20);
    jp2_set_thread_count(3);
    ASSERT_EQ(run(path("three.j2k"), path("x.IMG"), nullptr), 0) << err_;
    EXPECT_TRUE(slurp(path("x.IMG")) == std::string(size_t(3000) * 3000, char(128)));
    fs::remove(path("x.IMG"));

    const std::string in = make("in.jp2", Spec{500, 300, 1, 8, false, true});
    jp2_set_memory_budget(64 << 10);
    EXPECT_EQ(run(in, path("x.IMG"), nullptr), 1);
    EXPECT_NE(std::string(jp2_first_error()).find("of memory for one line at a time, more than the 0.1 MB"),
              std::string::npos)
        << jp2_first_error();
    EXPECT_TRUE(outputs().empty());
}

}  // namespace

// The program's C++ allocations: counted, and failing once the count set
// runs out (negative: never).
std::atomic<long> g_allocations_left{-1};

void* operator new(std::size_t n)
{
    if (g_allocations_left >= 0 && g_allocations_left.fetch_sub(1) <= 0) throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Not inlined: the optimiser would pair the free inside with the new at the
// call and call them mismatched, not knowing the new above is malloc's.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Memory that runs out anywhere in the driver's own code, on the calling
// thread or a decoding thread, refuses the decode with a message and leaves
// no file; it never ends the program.
TEST_F(Jp2DecoderTest, ADecodeThatCannotGetItsMemoryIsRefusedWithAMessage)
{
    const Spec s{40, 30, 1, 8, false, true, 16, 16};
    const std::string in = make("in.jp2", s);
    const std::string out = path("x.IMG");
    jp2_set_thread_count(3);
    const auto decode_with = [&](long allocations) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        g_allocations_left = allocations;
        const int rc = jp2_decoder(in.c_str(), out.c_str(), nullptr);
        const long left = g_allocations_left.exchange(-1);
        ::testing::internal::GetCapturedStdout();
        err_ = ::testing::internal::GetCapturedStderr();
        return std::make_pair(rc, left);
    };
    const long enough = 1L << 30;
    const auto [ok, left] = decode_with(enough);
    ASSERT_EQ(ok, 0) << err_;
    const long needed = enough - left;
    fs::remove(out);
    for (long n = 0; n < needed; n += std::max(1L, needed / 150)) {
        SCOPED_TRACE(n);
        const int rc = decode_with(n).first;
        if (rc == 0) {
            EXPECT_TRUE(slurp(out) == jp2test::expected_raw(s, 0, 0, 0, 30, 40));
            fs::remove(out);
            continue;
        }
        EXPECT_NE(std::string(jp2_first_error()).find("Not enough memory to decode"), std::string::npos)
            << jp2_first_error();
        EXPECT_NE(said().find("Not enough memory"), std::string::npos) << err_;
        EXPECT_TRUE(outputs().empty());
    }
}

}  // namespace

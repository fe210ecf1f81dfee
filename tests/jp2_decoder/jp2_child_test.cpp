// Tests of the decode run in a child process: its files equal the
// in-process decode's, and a decode stopped at a limit or cancelled is
// refused with its reason, leaving no file and no process behind.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "jp2_decoder.h"
#include "jp2_fixture.h"
#include "jp2_test_dir.h"

namespace fs = std::filesystem;
using jp2test::Spec;

namespace {

std::string slurp(const fs::path& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// No child of this process is left, running or unreaped.
bool no_child_left()
{
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

class Jp2ChildTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = jp2test::scratch_dir("jp2child");
        jp2_set_quiet(true);
    }
    void TearDown() override
    {
        jp2_set_quiet(false);
        jp2_set_child_limits({});
        jp2_set_progress_hook(nullptr);
        jp2_set_thread_count(-1);
        jp2_set_weigh_only(false);
    }
    fs::path dir_;
};

// What the glue's three calls ask for, on tiled and untiled files: the
// child writes the same bytes and reports the same size as the decode in
// this process.
TEST_F(Jp2ChildTest, FilesAndSizeEqualTheInProcessDecode)
{
    const struct {
        const char* what;
        Spec spec;
        const char* region;
        int outputs;
    } cases[] = {
        {"untiled whole", {300, 200, 1, 8}, nullptr, 1},
        {"tiled 16-bit window", {300, 200, 1, 16, false, true, 64, 64}, "10,20,150,250", 1},
        {"three bands, window past the edge", {120, 90, 3, 8, false, false, 32, 32}, "5,7,200,50", 3},
    };
    for (int threads : {0, 3}) {
        jp2_set_thread_count(threads);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
            const fs::path in = dir_ / "x.jp2";
            ASSERT_TRUE(jp2test::encode(in.string(), c.spec));
            const Jp2LabelSize label{c.spec.height, c.spec.width, c.spec.bands};
            std::vector<std::string> here, there;
            for (int k = 1; k <= c.outputs; ++k) {
                here.push_back((dir_ / ("here" + std::to_string(k) + ".img")).string());
                there.push_back((dir_ / ("there" + std::to_string(k) + ".img")).string());
            }
            Jp2DecodeInfo a, b;
            ASSERT_EQ(jp2_decode_files(in.c_str(), here, c.region, &a, &label), 0) << jp2_first_error();
            ASSERT_EQ(jp2_decode_in_child(in.c_str(), there, c.region, &b, &label), 0) << jp2_first_error();
            EXPECT_EQ(b.lines, a.lines);
            EXPECT_EQ(b.line_samples, a.line_samples);
            EXPECT_EQ(b.components, a.components);
            for (int k = 0; k < c.outputs; ++k) {
                const std::string want = slurp(here[size_t(k)]);
                EXPECT_FALSE(want.empty());
                EXPECT_TRUE(slurp(there[size_t(k)]) == want) << "band " << k + 1;
            }
            EXPECT_TRUE(no_child_left());
        }
    }
}

// A refusal in the child is the same refusal, with the driver's reason.
TEST_F(Jp2ChildTest, TheChildsRefusalKeepsItsReason)
{
    const fs::path in = dir_ / "x.jp2";
    ASSERT_TRUE(jp2test::encode(in.string(), Spec{40, 30}));
    const Jp2LabelSize wrong{31, 40, 1};
    const std::string out = (dir_ / "x.img").string();
    ASSERT_EQ(jp2_decode_files(in.c_str(), {out}, nullptr, nullptr, &wrong), 1);
    const std::string reason = jp2_first_error();
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(jp2_decode_in_child(in.c_str(), {out}, nullptr, nullptr, &wrong), 1);
    EXPECT_EQ(std::string(jp2_first_error()), reason);
    EXPECT_FALSE(fs::exists(out));
}

// A decode that needs more memory or processor time than it was given is
// stopped and refused with the limit it passed; its file is gone and so is
// the child.  Limits far below any decode's force it on a valid file.
TEST_F(Jp2ChildTest, ADecodePastItsLimitIsRefusedWithThatLimit)
{
    const fs::path in = dir_ / "x.jp2";
    ASSERT_TRUE(jp2test::encode(in.string(), Spec{600, 400, 1, 8, false, true, 128, 128}));
    const std::string out = (dir_ / "x.img").string();
    const struct {
        Jp2ChildLimits limits;
        const char* reason;
    } cases[] = {
        {{uint64_t(1) << 20, 0}, "needed more than 1 MB of memory and was stopped."},
        {{0, 1}, "needed more than 0.001 s of processor time and was stopped."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        jp2_set_child_limits(c.limits);
        EXPECT_EQ(jp2_decode_in_child(in.c_str(), {out}, nullptr, nullptr), 1);
        EXPECT_EQ(std::string(jp2_first_error()), "The decode of " + in.string() + " " + c.reason);
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(no_child_left());
    }
    // The caller goes on decoding as before.
    jp2_set_child_limits({});
    EXPECT_EQ(jp2_decode_in_child(in.c_str(), {out}, nullptr, nullptr), 0) << jp2_first_error();
    EXPECT_EQ(slurp(out), jp2test::expected_raw(Spec{600, 400, 1, 8, false, true, 128, 128}, 0, 0, 0, 400, 600));
}

// The child limits itself to what its decode was weighed at, and a
// margin: the limits it ran under are those of the weighing's figures
// (the same decode weighed in this process), far below those it ran
// under until it was weighed, which the whole budget gives.
TEST_F(Jp2ChildTest, TheChildRunsUnderTheLimitsOfItsWeighing)
{
    const struct {
        const char* what;
        Spec spec;
        const char* region;
        int outputs;
    } cases[] = {
        {"untiled whole", {700, 500, 1, 16}, nullptr, 1},
        {"tiled, three bands, a window", {900, 700, 3, 8, false, true, 256, 256}, "100,50,500,600", 3},
    };
    const Jp2ChildLimits unweighed = jp2_child_limits(Jp2Weight{jp2_memory_budget(), 0, 0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path in = dir_ / "x.jp2";
        ASSERT_TRUE(jp2test::encode(in.string(), c.spec));
        std::vector<std::string> outs;
        for (int k = 1; k <= c.outputs; ++k) outs.push_back((dir_ / (std::to_string(k) + "_x.img")).string());
        Jp2DecodeInfo weighed;
        jp2_set_weigh_only(true);
        ASSERT_EQ(jp2_decode_files(in.c_str(), outs, c.region, &weighed), 0) << jp2_first_error();
        jp2_set_weigh_only(false);
        EXPECT_GT(weighed.weight.memory_bytes, 0u);
        EXPECT_GT(weighed.weight.read_bytes, 0u);
        EXPECT_GT(weighed.weight.samples, 0u);
        ASSERT_EQ(jp2_decode_in_child(in.c_str(), outs, c.region, nullptr), 0) << jp2_first_error();
        const Jp2ChildUse use = jp2_last_child_use();
        const Jp2ChildLimits want = jp2_child_limits(weighed.weight);
        EXPECT_EQ(use.limits.memory_bytes, want.memory_bytes);
        EXPECT_EQ(use.limits.cpu_ms, want.cpu_ms);
        EXPECT_LT(use.limits.memory_bytes, unweighed.memory_bytes);
        EXPECT_GT(use.peak_bytes, 0u);
        EXPECT_LE(use.peak_bytes, use.limits.memory_bytes);
    }
}

// The dearest valid data (full-range 16-bit noise, lossless), decoded as
// the viewer decodes it, is shown, and the processor time its weighing
// allows beyond the floor every decode has is three times what it used or
// more: on a busy machine, whose processors do less in a second, it is
// still not stopped.
TEST_F(Jp2ChildTest, TheDearestValidDataIsShownWithRoomToSpare)
{
    Spec three_bands{1024, 1024, 3, 16};
    three_bands.mct = true;
    three_bands.noise = true;
    Spec tiled{2048, 1536, 1, 16, false, true, 512, 512};
    tiled.noise = true;
    const struct {
        const char* what;
        Spec spec;
    } cases[] = {{"3 bands, untiled, the colour transform", three_bands}, {"1 band in tiles of 512", tiled}};
    const long floor_ms = jp2_child_limits(Jp2Weight{}).cpu_ms;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path in = dir_ / "x.jp2";
        ASSERT_TRUE(jp2test::encode(in.string(), c.spec));
        std::vector<std::string> outs;
        for (int k = 1; k <= c.spec.bands; ++k) outs.push_back((dir_ / (std::to_string(k) + "_x.img")).string());
        ASSERT_EQ(jp2_decode_in_child(in.c_str(), outs, nullptr, nullptr), 0) << jp2_first_error();
        const Jp2ChildUse use = jp2_last_child_use();
        EXPECT_GE(use.limits.cpu_ms - floor_ms, 3 * use.cpu_ms)
            << "limit " << use.limits.cpu_ms << " ms, used " << use.cpu_ms << " ms";
        EXPECT_TRUE(slurp(outs.back()) == jp2test::expected_raw(c.spec, c.spec.bands - 1, 0, 0, c.spec.height,
                                                                 c.spec.width));
    }
}

// The hook sees the decode from its start and once more at its end; a
// false answer stops the child at once, and nothing of the decode stays:
// no output file, no process.
std::vector<long> g_calls;
bool cancel_at_once(long elapsed_ms, const char*)
{
    g_calls.push_back(elapsed_ms);
    return false;
}

TEST_F(Jp2ChildTest, CancelStopsTheChildAndLeavesNothingBehind)
{
    const fs::path in = dir_ / "x.jp2";
    ASSERT_TRUE(jp2test::encode(in.string(), Spec{900, 700, 3, 8, false, true, 256, 256}));
    std::vector<std::string> outs;
    for (int k = 1; k <= 3; ++k) outs.push_back((dir_ / (std::to_string(k) + "_x.img")).string());
    g_calls.clear();
    jp2_set_progress_hook(cancel_at_once);
    EXPECT_EQ(jp2_decode_in_child(in.c_str(), outs, "0,0,700,900", nullptr), 1);
    EXPECT_EQ(std::string(jp2_first_error()), "The decode of " + in.string() + " was cancelled.");
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_GE(g_calls[0], 0);
    EXPECT_EQ(g_calls[1], -1);
    for (const std::string& o : outs) EXPECT_FALSE(fs::exists(o)) << o;
    EXPECT_TRUE(no_child_left());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // x.jp2 alone
}

}  // namespace

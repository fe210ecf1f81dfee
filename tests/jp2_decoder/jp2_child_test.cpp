// Tests of the decode run in a child process: its files equal the
// in-process decode's; a decode stopped at a limit, cancelled, or taking no
// processor time is refused with its reason, leaving no file and no
// process behind; the program is the one beside the viewer; and a decode
// ends with its viewer however the viewer ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "jp2_decoder.h"
#include "jp2_fixture.h"
#include "jp2_test_dir.h"
#include "ky_temp_dir.h"

namespace fs = std::filesystem;
using jp2test::Spec;

namespace {

using jp2test::slurp;

// No child of this process is left, running or unreaped.
bool no_child_left()
{
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

using jp2test::children_of;

// An executable script at dir/quorvel-jp2-decode.
void write_program(const fs::path& dir, const std::string& script)
{
    fs::create_directories(dir);
    const fs::path p = dir / "quorvel-jp2-decode";
    std::ofstream(p) << script;
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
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
        jp2_set_decode_program_dir(QUORVEL_JP2_DECODE_DIR);
        jp2_set_child_stall_ms(0);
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
    // Asked once, then only told the time until the child has ended.
    ASSERT_GE(g_calls.size(), 2u);
    EXPECT_EQ(g_calls.back(), -1);
    for (size_t k = 0; k + 1 < g_calls.size(); ++k) EXPECT_GE(g_calls[k], 0);
    for (const std::string& o : outs) EXPECT_FALSE(fs::exists(o)) << o;
    EXPECT_TRUE(no_child_left());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // x.jp2 alone
}

}  // namespace

namespace {

// The decode program is the one beside the viewer, and no other: one
// missing, one that may not be executed and one that cannot start are each
// refused with their own reason.  By default "beside the viewer" is beside
// the running executable, here the test program, where there is none.
TEST_F(Jp2ChildTest, TheDecodeProgramIsTheOneBesideTheViewerOnly)
{
    const fs::path in = dir_ / "x.jp2";
    ASSERT_TRUE(jp2test::encode(in.string(), Spec{40, 30}));
    const std::string out = (dir_ / "x.img").string();
    const std::string what = "The JPEG 2000 decode program ";
    const fs::path self = fs::read_symlink("/proc/self/exe").parent_path();
    const struct {
        const char* name;
        void (*make)(const fs::path& dir);
        std::string reason;  // DIR stands for the folder
    } cases[] = {
        {"the viewer's own folder", nullptr, what + "quorvel-jp2-decode was not found beside the viewer, in DIR."},
        {"missing", [](const fs::path& d) { fs::create_directories(d); },
         what + "quorvel-jp2-decode was not found beside the viewer, in DIR."},
        {"not executable",
         [](const fs::path& d) {
             fs::create_directories(d);
             std::ofstream(d / "quorvel-jp2-decode") << "#!/bin/sh\nexit 0\n";
             fs::permissions(d / "quorvel-jp2-decode", fs::perms::owner_read | fs::perms::owner_write);
         },
         what + "DIR/quorvel-jp2-decode is not executable."},
        {"a folder", [](const fs::path& d) { fs::create_directories(d / "quorvel-jp2-decode"); },
         what + "DIR/quorvel-jp2-decode is not executable."},
        {"not a program", [](const fs::path& d) { write_program(d, "not a program at all\n"); },
         "Could not start the JPEG 2000 decode program DIR/quorvel-jp2-decode: Exec format error."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = c.make ? dir_ / c.name : self;
        if (c.make) {
            c.make(dir);
            jp2_set_decode_program_dir(dir.c_str());
        } else {
            jp2_set_decode_program_dir(nullptr);
        }
        std::string reason = c.reason;
        reason.replace(reason.find("DIR"), 3, dir.string());
        fs::remove(out);
        EXPECT_EQ(jp2_decode_in_child(in.c_str(), {out}, nullptr, nullptr), 1);
        EXPECT_EQ(std::string(jp2_first_error()), reason);
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(no_child_left());
    }
}

// A hook that stops the decode's process (SIGSTOP) at its first look, and
// gives up after 20 s, so that a decode waited for without end still ends.
bool g_stop_child = false;
bool stop_child_then_wait(long elapsed_ms, const char*)
{
    if (elapsed_ms >= 0 && g_stop_child) {
        for (pid_t p : children_of(::getpid())) ::kill(p, SIGSTOP);
        g_stop_child = false;
    }
    return elapsed_ms < 20'000;
}

// A decode process that takes no processor time, stopped or blocked, and
// whether or not it has closed its answer, is ended once it has taken none
// for the stall limit, with that reason; nothing of it is left.
TEST_F(Jp2ChildTest, ADecodeThatTakesNoProcessorTimeIsEnded)
{
    const fs::path in = dir_ / "x.jp2";
    ASSERT_TRUE(jp2test::encode(in.string(), Spec{600, 400, 1, 8, false, true, 128, 128}));
    const std::string out = (dir_ / "x.img").string();
    const struct {
        const char* name;
        const char* script;  // null: the real program, stopped
    } cases[] = {
        {"stopped", nullptr},
        {"asleep", "#!/bin/sh\nexec sleep 20\n"},
        {"asleep with its answer closed", "#!/bin/sh\nexec 3>&-\nexec sleep 20\n"},
    };
    jp2_set_child_stall_ms(500);
    jp2_set_progress_hook(stop_child_then_wait);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.script) {
            write_program(dir_ / "program", c.script);
            jp2_set_decode_program_dir((dir_ / "program").c_str());
        } else {
            jp2_set_decode_program_dir(QUORVEL_JP2_DECODE_DIR);
        }
        g_stop_child = c.script == nullptr;
        // Not waited for to the progress hook's 20 s, which would cancel it.
        EXPECT_EQ(jp2_decode_in_child(in.c_str(), {out}, nullptr, nullptr), 1);
        EXPECT_EQ(std::string(jp2_first_error()),
                  "The decode of " + in.string() + " took no processor time for 0.5 s and was stopped.");
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(no_child_left());
    }
}

// A decode ends with the viewer that started it, however the viewer ends:
// ended by a termination signal (its handler ends the decode before it
// removes its private directory) or killed outright (the decode's
// parent-death signal).  The decode stops then, rather than running on to
// its end, and neither its outputs nor the viewer's private directory is
// left.
TEST_F(Jp2ChildTest, ADecodeEndsWithItsViewerHoweverTheViewerEnds)
{
    const fs::path in = dir_ / "x.jp2";
    // A second or more of decoding on one thread, tile by tile, its
    // outputs open from the start.
    ASSERT_TRUE(jp2test::encode(in.string(), Spec{1600, 1600, 3, 16, false, true, 256, 256}));
    const fs::path tmp = dir_ / "tmp";
    // The decode, orphaned, comes to this process, which sees how it ended.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    for (int sig : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(sig));
        fs::create_directories(tmp);
        const pid_t viewer = ::fork();
        if (viewer == 0) {
            // A thread beside the one that starts the decode, as the
            // viewer's toolkit has: killed, the viewer's threads end one
            // by one.
            std::thread([] {
                for (;;) ::pause();
            }).detach();
            ::setenv("TMPDIR", tmp.c_str(), 1);
            const char* own = KyPrivateTempDir();
            if (!own) ::_exit(2);
            jp2_set_thread_count(0);
            std::vector<std::string> outs;
            for (int k = 1; k <= 3; ++k) outs.push_back(std::string(own) + "/" + std::to_string(k) + "_X.IMG");
            jp2_decode_in_child(in.c_str(), outs, nullptr, nullptr);
            ::_exit(3);  // the decode ended before the viewer did
        }
        ASSERT_GT(viewer, 0);
        // The decode program, once it has begun writing.
        pid_t decode = 0;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (decode == 0 && std::chrono::steady_clock::now() < give_up) {
            const std::vector<pid_t> kids = children_of(viewer);
            std::error_code ec;
            for (fs::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec))
                if (kids.size() == 1 && fs::exists(it->path() / "1_X.IMG")) decode = kids[0];
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_GT(decode, 0);
        ::kill(viewer, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(viewer, &status, 0), viewer);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "viewer status " << status;
        if (decode > 0) {
            ASSERT_EQ(::waitpid(decode, &status, 0), decode);
            // Not SIGPIPE: a decode that ran on to its end meets that
            // when it answers to no one.
            EXPECT_TRUE(WIFSIGNALED(status) && (WTERMSIG(status) == SIGKILL || WTERMSIG(status) == SIGTERM))
                << "the decode ran on to its end, status " << status;
        }
        EXPECT_TRUE(fs::is_empty(tmp));
        EXPECT_TRUE(no_child_left());
        fs::remove_all(tmp);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace

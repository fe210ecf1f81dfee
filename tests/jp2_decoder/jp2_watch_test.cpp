// Tests of the watch over a decode's process on a busy machine: a decode
// that gets almost no processor time because others keep it waiting its
// turn (its threads at nice 19 beside busy loops on the one processor they
// may use) is waited for and shown; stopped as well, it is ended with the
// reason; and the viewer's progress hook goes on being called until a
// stopped decode has ended.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "jp2_decoder.h"
#include "jp2_fixture.h"
#include "jp2_test_dir.h"

namespace fs = std::filesystem;
using jp2test::Spec;

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kStallMs = 500;

long ms_since(Clock::time_point t)
{
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// A field of /proc/<pid>/stat after the command: its state, or its utime +
// stime in clock ticks.  0 / -1 when the process is gone.
char state_of(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos || line.rfind(')') + 2 >= line.size())
        return 0;
    return line[line.rfind(')') + 2];
}

long ticks_of(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return -1;
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    std::string field;
    long ticks = 0;
    for (int k = 3; k <= 15 && rest >> field; ++k)
        if (k >= 14) ticks += std::atol(field.c_str());
    return ticks;
}

// Processes that keep one processor busy at nice 0, for as long as they
// live.
class BusyLoops {
public:
    BusyLoops(int cpu, int count)
    {
        for (int k = 0; k < count; ++k) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                ::sched_setaffinity(0, sizeof one, &one);
                for (;;) asm volatile("");
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~BusyLoops() { stop(); }
    void stop()
    {
        for (pid_t p : pids_) ::kill(p, SIGKILL);
        for (pid_t p : pids_)
            while (::waitpid(p, nullptr, 0) < 0 && errno == EINTR) {
            }
        pids_.clear();
    }
    bool owns(pid_t pid) const { return std::find(pids_.begin(), pids_.end(), pid) != pids_.end(); }
    size_t size() const { return pids_.size(); }

private:
    std::vector<pid_t> pids_;
};

// What the progress hook does to the decode it is called for, and what it
// saw.  It finds the decode (this process's child that is not a busy
// loop), puts every thread of it at nice 19 on the loops' processor, and
// watches its processor time; once the decode has gone three stall limits
// without a clock tick of it (the old rule's stop thrice over) the
// starving is over: the loops end, or, with `then_stop`, the decode is
// stopped (SIGSTOP) and the loops go on.
struct Starving {
    BusyLoops* loops = nullptr;
    int cpu = 0;
    cpu_set_t mine;  // this process's processors
    bool then_stop = false;
    pid_t decode = 0;
    long ticks = -1;
    Clock::time_point ticked;
    long longest_without_a_tick_ms = 0;
    bool over = false;
    char state_at_the_end = '?';  // the decode's state at the hook's last call
    Clock::time_point start = Clock::now();
};
Starving* g_starving = nullptr;

// This process's child that is not a busy loop, from /proc; 0 for none.
pid_t decode_child(const BusyLoops& loops)
{
    for (pid_t pid : jp2test::children_of(::getpid()))
        if (!loops.owns(pid)) return pid;
    return 0;
}

// Every thread of the decode on `cpus` at `nice`.
void place(pid_t pid, const cpu_set_t& cpus, int nice)
{
    std::error_code ec;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end;
         it.increment(ec)) {
        const pid_t tid = pid_t(std::atol(it->path().filename().c_str()));
        ::sched_setaffinity(tid, sizeof cpus, &cpus);
        ::setpriority(PRIO_PROCESS, id_t(tid), nice);
    }
}

bool starving_hook(long elapsed_ms, const char*)
{
    Starving& s = *g_starving;
    if (elapsed_ms < 0) {
        s.state_at_the_end = s.decode > 0 ? state_of(s.decode) : '?';
        return true;
    }
    if (s.decode == 0) s.decode = decode_child(*s.loops);
    if (s.decode == 0) return true;
    if (s.over) {
        // Given up after two minutes, which would fail the test by its
        // reason.
        return ms_since(s.start) < 120'000;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(s.cpu, &one);
    place(s.decode, one, 19);
    const long ticks = ticks_of(s.decode);
    if (ticks != s.ticks) {
        s.ticks = ticks;
        s.ticked = Clock::now();
    }
    s.longest_without_a_tick_ms = std::max(s.longest_without_a_tick_ms, ms_since(s.ticked));
    if (s.longest_without_a_tick_ms >= 3 * kStallMs) {
        s.over = true;
        if (s.then_stop) {
            ::kill(s.decode, SIGSTOP);
        } else {
            // Let go, on this process's processors at its nice (where that
            // may be asked back), so that a busy test run does not starve
            // it on.
            s.loops->stop();
            place(s.decode, s.mine, ::getpriority(PRIO_PROCESS, 0));
        }
    }
    return ms_since(s.start) < 120'000;
}

class Jp2WatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = jp2test::scratch_dir("jp2watch");
        jp2_set_quiet(true);
    }
    void TearDown() override
    {
        jp2_set_quiet(false);
        jp2_set_progress_hook(nullptr);
        jp2_set_thread_count(-1);
        jp2_set_child_stall_ms(0);
        g_starving = nullptr;
    }
    fs::path dir_;
};

// A decode kept waiting on the run queue (nice 19 beside busy loops on its
// one processor: a clock tick of processor time now and then) is waited
// for, however long, and shown; the same decode stopped is still ended,
// with its reason.  It runs on two decoding threads, while its first
// thread waits for them: each of its threads counts.  While a stopped
// decode ends, the hook is still called, and its last call comes once the
// decode has ended (a starved process takes its time to die).
TEST_F(Jp2WatchTest, AStarvedDecodeIsWaitedForAndAStoppedOneIsEnded)
{
    cpu_set_t mine;
    ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &mine)) ++cpu;
    ASSERT_LT(cpu, CPU_SETSIZE);

    const fs::path in = dir_ / "x.jp2";
    Spec spec{1000, 1000, 1, 16, false, true};
    spec.noise = true;  // each code-block long in the decoding: its first thread waits long
    ASSERT_TRUE(jp2test::encode(in.string(), spec));
    const std::string out = (dir_ / "x.img").string();
    jp2_set_child_stall_ms(kStallMs);
    jp2_set_thread_count(1);
    jp2_set_progress_hook(starving_hook);
    for (bool then_stop : {false, true}) {
        SCOPED_TRACE(then_stop ? "starved, then stopped" : "starved");
        fs::remove(out);
        BusyLoops loops(cpu, 8);
        ASSERT_EQ(loops.size(), 8u);
        Starving s;
        s.loops = &loops;
        s.cpu = cpu;
        s.mine = mine;
        s.then_stop = then_stop;
        g_starving = &s;
        Jp2DecodeInfo info;
        const int rc = jp2_decode_in_child(in.c_str(), {out}, nullptr, &info);
        loops.stop();
        // The decode was starved: the rule that went by processor time
        // alone would have stopped it thrice over.
        EXPECT_TRUE(s.over) << "went at most " << s.longest_without_a_tick_ms << " ms without a clock tick";
        if (!then_stop) {
            EXPECT_EQ(rc, 0) << jp2_first_error();
            EXPECT_EQ(info.lines, spec.height);
            std::error_code ec;
            EXPECT_EQ(fs::file_size(out, ec), uintmax_t(spec.width) * uintmax_t(spec.height) * 2u);
        } else {
            EXPECT_EQ(rc, 1);
            EXPECT_EQ(std::string(jp2_first_error()),
                      "The decode of " + in.string() + " took no processor time for 0.5 s and was stopped.");
            EXPECT_FALSE(fs::exists(out));
            EXPECT_TRUE(s.state_at_the_end == 0 || s.state_at_the_end == 'Z') << s.state_at_the_end;
        }
    }
}

}  // namespace

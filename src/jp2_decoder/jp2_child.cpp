// jp2_child.cpp - a decode run by the decode program in a process of its own.
//
// The weighing refuses what it knows to be too dear, but a file can still
// be dearer than it judged.  In a child whose address space and processor
// time are limited, such a decode is stopped, and the caller, whose memory
// it never touched, says why.  The child is spawned (never forked: a fork of
// a threaded GUI program may hold locks no thread will ever release) and
// answers on a pipe at fd 3 (see jp2_decode_main.cpp).  It is the program
// beside the viewer's own executable, never one a path built in names: a
// viewer copied elsewhere must not run another build's decoder.  It is
// watched until it has ended, not only until it closes its answer: a child
// none of whose threads runs or waits to run for a while (stopped, or
// blocked) is ended; one that waits its turn on a busy machine, however
// long, is not.
// While it runs it is bound to the run's private directory, so that the
// viewer's exit and termination signals end it before the directory goes;
// its own parent-death signal ends it when the viewer is killed outright.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "jp2_decoder.h"
#include "jp2_driver.h"
#include "ky_temp_dir.h"

extern char** environ;

namespace {

constexpr const char* kProgramName = "quorvel-jp2-decode";
constexpr long kPollMs = 50;
// A decode works its processors all the time: one none of whose threads
// has run or waited to run for this long is stopped or blocked, not slow.
constexpr long kStallMs = 10'000;

Jp2ChildLimits g_fixed_limits;
Jp2ChildUse g_last_use;
// The resident peak the running child told ("P bytes"), 0 until it does.
// The kernel's count of the child's peak (wait4's ru_maxrss) is no use: a
// spawned process starts in a copy, or a share, of its parent's memory,
// and that count keeps the parent's peak across the exec, so a viewer
// that once held a large image would see every decode "need" as much.
uint64_t g_told_peak = 0;
Jp2ProgressHook g_progress = nullptr;
bool g_in_child = true;
long g_stall_ms = 0;
bool g_cancelled = false;

// The folder the decode program is looked for in, when one was set.
std::string& program_dir()
{
    static std::string dir;
    return dir;
}

std::string megabytes(uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

std::string seconds(long ms)
{
    char text[32];
    if (ms % 1000 == 0)
        std::snprintf(text, sizeof text, "%ld s", ms / 1000);
    else
        std::snprintf(text, sizeof text, "%.3g s", double(ms) / 1000.0);
    return text;
}

// What the child used: its resident peak and its processor time, from
// /proc while it runs.
struct Use {
    uint64_t rss_bytes = 0;
    long cpu_ms = 0;
};

Use use_of(pid_t pid)
{
    Use u;
    const std::string base = "/proc/" + std::to_string(pid);
    {
        std::ifstream statm(base + "/statm");
        unsigned long size = 0, resident = 0;
        if (statm >> size >> resident) u.rss_bytes = uint64_t(resident) * uint64_t(::sysconf(_SC_PAGESIZE));
    }
    std::ifstream stat(base + "/stat");
    std::string line;
    if (std::getline(stat, line)) {
        // The fields after the command's closing ")": state is the 3rd
        // field, utime and stime the 14th and 15th.
        const size_t close = line.rfind(')');
        if (close != std::string::npos) {
            std::istringstream rest(line.substr(close + 1));
            std::string field;
            unsigned long long utime = 0, stime = 0;
            for (int k = 3; k <= 15 && rest >> field; ++k) {
                if (k == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
                if (k == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
            }
            const long ticks = ::sysconf(_SC_CLK_TCK);
            if (ticks > 0) u.cpu_ms = long((utime + stime) * 1000ULL / static_cast<unsigned long long>(ticks));
        }
    }
    return u;
}

// Whether the child still takes its turns on the processors: one of its
// threads is runnable now (state R: running, or waiting on the run queue
// however long a busy machine keeps it there), or one of them has run or
// waited there since the last look (its schedstat counters, which a thread
// that ran between two looks moves), or is new.  A stopped (T, t) or
// blocked (D, S) decode does neither.  *seen keeps each thread's counters
// from one look to the next.  Every thread counts: the decode's first
// thread may sleep while its workers do the work.
bool takes_its_turns(pid_t pid, std::map<long, unsigned long long>* seen)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir) return false;
    bool turns = false;
    std::map<long, unsigned long long> now;
    while (const dirent* e = ::readdir(dir)) {
        const long tid = std::strtol(e->d_name, nullptr, 10);
        if (tid <= 0) continue;
        const std::string base = tasks + "/" + e->d_name;
        std::ifstream stat(base + "/stat");
        std::string line;
        if (std::getline(stat, line)) {
            const size_t close = line.rfind(')');
            if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'R') turns = true;
        }
        // "run_ns wait_ns slices": both move only when the thread is given
        // a processor, which a thread runnable all along shows by its state.
        std::ifstream schedstat(base + "/schedstat");
        unsigned long long run_ns = 0, wait_ns = 0;
        if (schedstat >> run_ns >> wait_ns) {
            now[tid] = run_ns + wait_ns;
            const auto before = seen->find(tid);
            if (before == seen->end() || before->second != run_ns + wait_ns) turns = true;
        }
    }
    ::closedir(dir);
    seen->swap(now);
    return turns;
}

// Why a child decode ended without its image, or "" when it did not.
enum class Stop { None, Memory, Time, Stalled, Cancel, Other };

std::string stop_text(Stop stop, const std::string& file, const Jp2ChildLimits& lim, const std::string& other)
{
    switch (stop) {
    case Stop::Stalled:
        return "The decode of " + file + " took no processor time for " +
               seconds(g_stall_ms > 0 ? g_stall_ms : kStallMs) + " and was stopped.";
    case Stop::Memory:
        return "The decode of " + file + " needed more than " + megabytes(lim.memory_bytes) +
               " of memory and was stopped.";
    case Stop::Time:
        return "The decode of " + file + " needed more than " + seconds(lim.cpu_ms) +
               " of processor time and was stopped.";
    case Stop::Cancel:
        return "The decode of " + file + " was cancelled.";
    case Stop::Other:
        return other;
    case Stop::None:
        break;
    }
    return "";
}

// The pipe the child answers on; both ends closed on exec, and neither at
// fd 3, which the child's end is moved to.
bool answer_pipe(int fds[2])
{
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    for (int k = 0; k < 2; ++k)
        if (fds[k] <= 3) {
            const int moved = ::fcntl(fds[k], F_DUPFD_CLOEXEC, 10);
            ::close(fds[k]);
            fds[k] = moved;
        }
    if (fds[0] < 0 || fds[1] < 0) {
        if (fds[0] >= 0) ::close(fds[0]);
        if (fds[1] >= 0) ::close(fds[1]);
        return false;
    }
    return true;
}

// The child's pid, or -1 with the reason in *error.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, int answer_fd, int* error)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, answer_fd, 3);
    posix_spawnattr_init(&attr);
    // The child starts with every signal at its default and none blocked,
    // whatever the caller set for itself.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    *error = rc;
    return rc == 0 ? pid : -1;
}

// The decode program beside the viewer (in the folder set, else in the
// running executable's), or "" with the reason in *why.
std::string find_program(std::string* why)
{
    const std::string what = std::string("The JPEG 2000 decode program ");
    std::string dir = program_dir();
    if (dir.empty()) {
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            dir.assign(self, size_t(n));
            dir.erase(std::max<size_t>(dir.find_last_of('/'), 1));
        }
    }
    if (dir.empty()) {
        *why = what + kProgramName + " was not found: the viewer's own folder is not known.";
        return "";
    }
    const std::string path = dir + (dir.back() == '/' ? "" : "/") + kProgramName;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        *why = errno == ENOENT || errno == ENOTDIR
                   ? what + kProgramName + " was not found beside the viewer, in " + dir + "."
                   : what + path + " cannot be reached: " + std::strerror(errno) + ".";
        return "";
    }
    if (!S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) {
        *why = what + path + " is not executable.";
        return "";
    }
    return path;
}

// Whether the child has ended, leaving it to be collected.
bool has_ended(pid_t pid)
{
    siginfo_t info {};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

// Reads what the answer pipe holds now into *answer; false once it is
// closed (or broken).
bool read_answer(int fd, std::string* answer)
{
    for (;;) {
        char buf[1024];
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got > 0) {
            answer->append(buf, size_t(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        return got < 0 && errno == EAGAIN;
    }
}

// Takes the limit lines ("L memory cpu_ms") at the head of what the child
// answered so far into *lim (unless the caller fixed the limits): the
// limits it set itself once its header, then its decode, was weighed; and
// the line of its resident peak ("P bytes") that comes before its answer.
void take_limits(std::string& answer, Jp2ChildLimits* lim)
{
    size_t end;
    while (answer.size() > 2 && (answer.compare(0, 2, "L ") == 0 || answer.compare(0, 2, "P ") == 0) &&
           (end = answer.find('\n')) != std::string::npos) {
        unsigned long long memory = 0;
        long cpu_ms = 0;
        if (std::sscanf(answer.c_str(), "P %llu", &memory) == 1) {
            g_told_peak = memory;
        } else if (std::sscanf(answer.c_str(), "L %llu %ld", &memory, &cpu_ms) == 2) {
            if (!g_fixed_limits.memory_bytes) lim->memory_bytes = memory;
            if (!g_fixed_limits.cpu_ms) lim->cpu_ms = cpu_ms;
        }
        answer.erase(0, end + 1);
    }
}

// Waits for a child sent SIGKILL to end.  A starved one may take long to
// (each of its threads must be given a processor to die), and the viewer
// waits all the while: the hook is still called, so that its window is
// drawn and its time goes on; it can no longer stop what is ending.
void wait_for_end(pid_t pid, std::chrono::steady_clock::time_point start, const std::string& file)
{
    int nap_ms = 1;
    while (!has_ended(pid)) {
        if (g_progress) {
            const auto d = std::chrono::steady_clock::now() - start;
            g_progress(long(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()), file.c_str());
        }
        ::usleep(useconds_t(nap_ms) * 1000);
        nap_ms = std::min<int>(nap_ms * 2, int(kPollMs));
    }
}

// Watches the child until it has ended or must be stopped: before each
// wait, what it uses against its limits, whether it still runs or waits to
// run, and the hook.  Its answer is gathered meanwhile; a child stopped
// here has been sent SIGKILL and has ended.
Stop watch(pid_t pid, int answer_fd, Jp2ChildLimits* lim, const std::string& file, std::string* answer)
{
    const long stall_ms = g_stall_ms > 0 ? g_stall_ms : kStallMs;
    const auto start = std::chrono::steady_clock::now();
    auto worked = start;  // when it last ran or waited to run
    long cpu_seen = -1;
    std::map<long, unsigned long long> turns_seen;
    bool open = true;
    int nap_ms = 1;
    for (;;) {
        const bool ended = has_ended(pid);
        if (open) {
            open = read_answer(answer_fd, answer);
            take_limits(*answer, lim);
        }
        if (ended) return Stop::None;
        const Use u = use_of(pid);
        const auto now = std::chrono::steady_clock::now();
        if (takes_its_turns(pid, &turns_seen) || u.cpu_ms != cpu_seen) {
            cpu_seen = u.cpu_ms;
            worked = now;
        }
        const auto ms = [](auto d) { return long(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); };
        Stop stop = Stop::None;
        if (u.rss_bytes > lim->memory_bytes)
            stop = Stop::Memory;
        else if (u.cpu_ms > lim->cpu_ms)
            stop = Stop::Time;
        else if (ms(now - worked) >= stall_ms)
            stop = Stop::Stalled;
        else if (g_progress && !g_progress(ms(now - start), file.c_str()))
            stop = Stop::Cancel;
        if (stop != Stop::None) {
            ::kill(pid, SIGKILL);
            wait_for_end(pid, start, file);
            return stop;
        }
        if (open) {
            // Wakes at once when the answer comes or the child ends.
            pollfd p{answer_fd, POLLIN, 0};
            ::poll(&p, 1, int(kPollMs));
        } else {
            // The answer is closed: the child is ending, or should be.
            ::usleep(useconds_t(nap_ms) * 1000);
            nap_ms = std::min<int>(nap_ms * 2, int(kPollMs));
        }
    }
}

void remove_outputs(const std::vector<std::string>& outputs)
{
    for (const std::string& o : outputs) std::remove(o.c_str());
}

std::string label_arg(const Jp2LabelSize* label)
{
    if (!label) return "-";
    return std::to_string(label->lines) + "," + std::to_string(label->line_samples) + "," +
           std::to_string(label->bands) + "," + std::to_string(label->sample_bits);
}


}  // namespace

void jp2_set_child_limits(const Jp2ChildLimits& limits) { g_fixed_limits = limits; }

Jp2ChildUse jp2_last_child_use(void) { return g_last_use; }

Jp2ProgressHook jp2_set_progress_hook(Jp2ProgressHook hook)
{
    Jp2ProgressHook before = g_progress;
    g_progress = hook;
    return before;
}

void jp2_set_decode_in_child(bool in_child) { g_in_child = in_child; }

void jp2_set_decode_program_dir(const char* dir) { program_dir() = dir ? dir : ""; }

void jp2_set_child_stall_ms(long ms) { g_stall_ms = ms; }

bool jp2_decode_was_cancelled(void) { return g_cancelled; }

int jp2_decode_in_child(const char* jp2_file, const std::vector<std::string>& output_files, const char* ROIValues,
                        Jp2DecodeInfo* info, const Jp2LabelSize* label)
{
    g_cancelled = false;
    if (!g_in_child) return jp2_decode_files(jp2_file, output_files, ROIValues, info, label);
    using jp2d::replace_first_error;
    if (info) *info = Jp2DecodeInfo{};
    replace_first_error("");
    const std::string file = jp2_file ? jp2_file : "";
    std::string why;
    const std::string program = find_program(&why);
    if (program.empty()) {
        replace_first_error(why.c_str());
        return 1;
    }
    // Until the child has weighed its decode and said what it limited
    // itself to, it runs under the limits of one weighed at the budget.
    Jp2ChildLimits lim = jp2_child_limits(Jp2Weight{jp2_memory_budget(), 0, 0});
    if (g_fixed_limits.memory_bytes) lim.memory_bytes = g_fixed_limits.memory_bytes;
    if (g_fixed_limits.cpu_ms) lim.cpu_ms = g_fixed_limits.cpu_ms;

    std::vector<std::string> args = {std::to_string(g_fixed_limits.memory_bytes),
                                     std::to_string(g_fixed_limits.cpu_ms),
                                     std::to_string(jp2_memory_budget()), std::to_string(jp2_thread_count()),
                                     jp2d::quiet() ? "quiet" : "-", file, ROIValues ? ROIValues : "-",
                                     label_arg(label)};
    args.insert(args.end(), output_files.begin(), output_files.end());
    int fds[2];
    if (!answer_pipe(fds)) {
        replace_first_error((std::string("Could not start the JPEG 2000 decode: ") + std::strerror(errno)).c_str());
        return 1;
    }
    int spawn_error = 0;
    g_told_peak = 0;
    const pid_t pid = spawn(program, args, fds[1], &spawn_error);
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        replace_first_error(
            ("Could not start the JPEG 2000 decode program " + program + ": " + std::strerror(spawn_error) + ".")
                .c_str());
        return 1;
    }
    KyBindProcessToTempDir(pid);
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    std::string answer;
    Stop stop = watch(pid, fds[0], &lim, file, &answer);
    ::close(fds[0]);
    if (g_progress) g_progress(-1, file.c_str());
    // Ended or killed: nothing may kill it by its pid once it is collected.
    KyBindProcessToTempDir(0);
    int status = 0;
    struct rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }

    // A child that went past a limit between two looks is refused as well,
    // though it finished.
    const uint64_t peak = g_told_peak;
    const long cpu = long(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
                     long(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
    g_last_use = Jp2ChildUse{lim, peak, cpu};
    std::string other;
    if (stop == Stop::None) {
        if (peak > lim.memory_bytes) stop = Stop::Memory;
        else if (cpu > lim.cpu_ms || (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)) stop = Stop::Time;
        else if (answer.size() > 2 && answer[0] == '2') stop = Stop::Memory;
        else if (!WIFEXITED(status) || answer.size() < 2 || answer[0] != '0') {
            stop = Stop::Other;
            if (answer.size() > 2 && answer[0] == '1')
                other = answer.substr(2, answer.find('\n') - 2);
            else if (WIFSIGNALED(status))
                other = "The decode of " + file + " ended with signal " + std::to_string(WTERMSIG(status)) + ".";
            else
                other = "The decode of " + file + " ended without an answer.";
        }
    }
    if (stop != Stop::None) {
        remove_outputs(output_files);
        replace_first_error(stop_text(stop, file, lim, other).c_str());
        g_cancelled = stop == Stop::Cancel;
        return 1;
    }
    long lines = 0, samples = 0;
    int components = 0;
    if (std::sscanf(answer.c_str(), "0 %ld %ld %d", &lines, &samples, &components) != 3) {
        remove_outputs(output_files);
        replace_first_error(("The decode of " + file + " gave an answer that could not be read.").c_str());
        return 1;
    }
    if (info) *info = Jp2DecodeInfo{lines, samples, components, {}};
    return 0;
}

// quorvel-jp2-decode - the decode program the viewer runs each JPEG 2000
// decode in (jp2_child.cpp starts it):
//
//   quorvel-jp2-decode MEMORY CPU_MS BUDGET THREADS QUIET INPUT REGION LABEL OUTPUT...
//
// MEMORY: the most address space in bytes, and CPU_MS the most processor
// time, each 0 for the limit the decode's weighing gives (see
// jp2_child_limits), which the program sets itself once the decode is
// weighed and tells on fd 3 as a line "L memory cpu_ms" before its answer
// (once its header is weighed, and again once the decode is); until then
// it runs under the limits of a decode weighed at the budget.
// BUDGET: the decode's memory budget; THREADS: worker
// threads (negative: the default); QUIET "quiet" for no statistics or
// messages on the standard streams, else "-"; REGION "top,left,height,width" or "-";
// LABEL "lines,samples,bands,sample_bits" or "-".  Before its answer the
// program tells its own resident peak as a line "P bytes" (the caller's
// count of a child's peak keeps the caller's own).  The answer goes to fd 3 as one line:
// "0 lines samples components", "1 reason" for a refusal, "2 reason" for a
// decode that ran out of the memory it was given.  The statistics and
// messages go to the standard streams as an in-process decode's do.
//
// The decode ends with the viewer that started it, however the viewer
// ends: the viewer's death sends it SIGTERM (a parent-death signal), on which
// it removes what it has written and, when the viewer is gone, the viewer's
// private directory its outputs were in (the viewer can no longer), then
// ends by that signal.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "jp2_decoder.h"
#include "ky_temp_dir.h"

namespace {

void limit(int resource, rlim_t soft, rlim_t hard)
{
    rlimit r{soft, hard};
    setrlimit(resource, &r);
}

void answer(const std::string& text)
{
    std::string line = text;
    for (char& c : line)
        if (c == '\n') c = ' ';
    line += '\n';
    for (size_t done = 0; done < line.size();) {
        const ssize_t n = write(3, line.data() + done, line.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
}

// This process's resident peak since its exec (VmHWM), in bytes: told
// before the answer, as the caller cannot learn it apart from its own.
uint64_t own_peak_bytes()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %llu kB", &kb) == 1) break;
    std::fclose(f);
    return uint64_t(kb) * 1024;
}

// Whether a refusal came from memory running out under the limit, rather
// than from the weighing, which refuses before it takes any.
bool out_of_memory(const char* reason)
{
    return std::strstr(reason, "memory") && !std::strstr(reason, "would need about");
}

// What the termination handler removes, set before it is installed: the
// output paths (argv's own texts) and the viewer's private directory
// holding them with the viewer's pid, when they are in one.
char** g_outputs = nullptr;
int g_output_count = 0;
std::string g_private_dir;
const char* g_private_dir_c = nullptr;
pid_t g_viewer = 0;

// Whether the viewer that started this decode has ended: its end of the
// answer pipe is closed, or this process has another parent now.
bool viewer_gone()
{
    pollfd p{3, POLLOUT, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & POLLERR)) return true;
    return g_viewer > 0 && getppid() != g_viewer;
}

// System calls only: it may run while the decode is anywhere.  The
// outputs are opened before the decode's threads start, so only a signal in
// that first instant could see one made after its unlink; the next start's
// sweep of dead runs' directories takes that.
void remove_what_was_written()
{
    for (int k = 0; k < g_output_count; ++k) unlink(g_outputs[k]);
    if (g_private_dir_c && viewer_gone()) KyRemoveDirNow(g_private_dir_c);
}

void on_termination(int sig, siginfo_t* info, void*)
{
    // Sent by the viewer as it ends (the parent-death signal comes from its
    // thread that started this decode, which may end before its others and
    // before the process lets go of its files): wait, a few seconds at most,
    // until the viewer is gone.
    if (g_viewer > 0 && info && info->si_pid == g_viewer)
        for (int k = 0; k < 300 && !viewer_gone(); ++k) {
            const timespec pause{0, 10'000'000};
            nanosleep(&pause, nullptr);
        }
    remove_what_was_written();
    signal(sig, SIG_DFL);
    raise(sig);
}

// Bound to the viewer's life: the outputs and their directory known, the
// handler in place, the parent-death signal asked for, and then the viewer
// looked at once, for it may have ended before the request.
void end_with_the_viewer(char** outputs, int count)
{
    g_outputs = outputs;
    g_output_count = count;
    if (count > 0) {
        std::string dir = outputs[0];
        const size_t cut = dir.find_last_of('/');
        dir = cut == std::string::npos ? "." : dir.substr(0, cut);
        const long owner = KyTempDirOwner(dir.c_str());
        if (owner > 0) {
            g_private_dir = dir;
            g_private_dir_c = g_private_dir.c_str();
            g_viewer = pid_t(owner);
        }
    }
    struct sigaction sa {};
    sa.sa_sigaction = on_termination;
    sa.sa_flags = SA_SIGINFO;
    sigfillset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (viewer_gone()) raise(SIGTERM);
}

// The limits the program runs under: the fixed ones where the caller gave
// them, else those of the weighing; and the most it may ever run under,
// those of a decode weighed at the whole budget.
Jp2ChildLimits g_fixed, g_now, g_most;

// The address space is the limit that holds at once, whatever the decoder
// allocates; the sanitizer's shadow reserves terabytes of it, so under the
// sanitizer the caller's watch on the resident memory stands alone.  The
// processor time in whole seconds, past the caller's own finer watch: the
// kernel's stop when the caller cannot look.  The hard limits stay those
// of g_most, so that a later weighing may raise what an earlier one set,
// but never past them.
void apply(const Jp2ChildLimits& lim)
{
    if (!kJp2UnderAsan) limit(RLIMIT_AS, rlim_t(lim.memory_bytes), rlim_t(g_most.memory_bytes));
    limit(RLIMIT_CPU, rlim_t(lim.cpu_ms / 1000 + 1), g_fixed.cpu_ms ? rlim_t(lim.cpu_ms / 1000 + 2) : RLIM_INFINITY);
}

// The header, then the decode, is weighed: the limits become the
// weighing's (never above g_most), and the caller is told.
void on_weighed(const Jp2Weight& weight)
{
    const Jp2ChildLimits weighed = jp2_child_limits(weight);
    if (!g_fixed.memory_bytes) g_now.memory_bytes = std::min(g_most.memory_bytes, weighed.memory_bytes);
    if (!g_fixed.cpu_ms) g_now.cpu_ms = weighed.cpu_ms;
    apply(g_now);
    answer("L " + std::to_string(g_now.memory_bytes) + " " + std::to_string(g_now.cpu_ms));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 10) {
        std::fprintf(stderr, "usage: %s MEMORY CPU_MS BUDGET THREADS QUIET INPUT REGION LABEL OUTPUT...\n",
                     argv[0]);
        return 2;
    }
    end_with_the_viewer(argv + 9, argc - 9);
    g_fixed.memory_bytes = std::strtoull(argv[1], nullptr, 10);
    g_fixed.cpu_ms = std::strtol(argv[2], nullptr, 10);
    jp2_set_memory_budget(std::strtoull(argv[3], nullptr, 10));
    // A stopped decode leaves no core file behind.
    limit(RLIMIT_CORE, 0, 0);
    g_most = jp2_child_limits(Jp2Weight{jp2_memory_budget(), 0, 0});
    if (g_fixed.memory_bytes) g_most.memory_bytes = g_fixed.memory_bytes;
    if (g_fixed.cpu_ms) g_most.cpu_ms = g_fixed.cpu_ms;
    g_now = g_most;
    apply(g_now);
    jp2_set_weighed_hook(on_weighed);
    jp2_set_thread_count(int(std::strtol(argv[4], nullptr, 10)));
    jp2_set_quiet(std::strcmp(argv[5], "quiet") == 0);

    const char* region = std::strcmp(argv[7], "-") == 0 ? nullptr : argv[7];
    Jp2LabelSize label;
    const bool have_label =
        std::strcmp(argv[8], "-") != 0 &&
        std::sscanf(argv[8], "%ld,%ld,%ld,%ld", &label.lines, &label.line_samples, &label.bands,
                    &label.sample_bits) == 4;
    std::vector<std::string> outputs(argv + 9, argv + argc);
    Jp2DecodeInfo info;
    const int rc = jp2_decode_files(argv[6], outputs, region, &info, have_label ? &label : nullptr);
    answer("P " + std::to_string(own_peak_bytes()));
    if (rc != 0) {
        const char* reason = jp2_first_error();
        answer(std::string(out_of_memory(reason) ? "2 " : "1 ") + reason);
        return 1;
    }
    answer("0 " + std::to_string(info.lines) + " " + std::to_string(info.line_samples) + " " +
           std::to_string(info.components));
    return 0;
}

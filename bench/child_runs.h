// child_runs.h - benches that measure each run in a fresh process of their
// own: the child prints "seconds peak_kb" (its time and its peak resident
// memory, VmHWM) on the standard output, and the parent runs it and reads
// the two figures back.
#ifndef QUORVEL_BENCH_CHILD_RUNS_H
#define QUORVEL_BENCH_CHILD_RUNS_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "floor_verdict.h"

extern char** environ;

namespace child_runs {

struct Run {
    double seconds = -1;  // negative: the run failed
    double peak_bytes = 0;
    double processor_seconds = 0;  // user and system, every thread; 0 where the child gives none
    double spread = 1;  // best_in_turns: the kind's median run over its fastest
};

// The child's side: the processor time this process has taken so far,
// user and system, all its threads, in seconds, with that of the processes
// it ran and waited for (the viewer's decodes run in one of their own).
inline double processor_seconds()
{
    double seconds = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage use{};
        getrusage(who, &use);
        seconds += double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                   1e-6 * double(use.ru_utime.tv_usec + use.ru_stime.tv_usec);
    }
    return seconds;
}

// The child's side: this process's peak resident memory since it started,
// in kB.
inline long peak_kb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// The child's side: its resident memory now, in kB.
inline long resident_kb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// The child's side, for a process that ran others and waited for them (the
// viewer decodes in a process of its own) while it held about `held_kb`:
// the most the two held at once, its own peak or what it held plus the
// largest peak of those processes.
inline long peak_kb_with_children(long held_kb)
{
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    return std::max(peak_kb(), held_kb + long(children.ru_maxrss));
}

// The child's side: f() run with the standard output sent away, and what
// it returned.  The decoders report their statistics there, where the
// child's figures go.
template <class F>
auto with_output_silenced(F f)
{
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    auto result = f();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    return result;
}

// What this program, run afresh with `args` (argv[0] first), prints on its
// standard output; false when it could not run or did not exit 0.
inline bool output_of(const std::vector<std::string>& args, std::string* text)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0)
        return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, "/proc/self/exe", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return false;
    }
    text->clear();
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        text->append(buf, size_t(n));
    close(out[0]);
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One run of this program with `args` (argv[0] first) in a fresh process.
inline Run spawn_run(const std::vector<std::string>& args)
{
    std::string text;
    if (!output_of(args, &text))
        return {};
    double seconds = -1, processor = 0;
    long kb = 0;
    if (std::sscanf(text.c_str(), "%lf %ld %lf", &seconds, &kb, &processor) < 2)
        return {};
    return {seconds, double(kb) * 1024.0, processor};
}

// Best time and highest peak of `runs` runs; seconds < 0 when one failed.
inline Run best_of(int runs, const std::vector<std::string>& args)
{
    Run best{1e30, 0};
    for (int i = 0; i < runs; ++i) {
        const Run r = spawn_run(args);
        if (r.seconds < 0)
            return {};
        best.seconds = std::min(best.seconds, r.seconds);
        best.peak_bytes = std::max(best.peak_bytes, r.peak_bytes);
    }
    return best;
}

// Best time, highest peak and least processor time of each of several kinds of run, `rounds` of
// each, the kinds taking turns (A B C A B C): on a busy machine the load
// changes from second to second, and kinds run one after the other in
// blocks meet different loads.  Empty when a run failed.
inline std::vector<Run> best_in_turns(int rounds, const std::vector<std::vector<std::string>>& kinds)
{
    std::vector<Run> best(kinds.size(), Run{1e30, 0});
    std::vector<std::vector<double>> runs(kinds.size());
    for (int i = 0; i < rounds; ++i) {
        for (size_t k = 0; k < kinds.size(); ++k) {
            const Run r = spawn_run(kinds[k]);
            if (r.seconds < 0)
                return {};
            best[k].seconds = std::min(best[k].seconds, r.seconds);
            runs[k].push_back(r.seconds);
            best[k].spread = floor_verdict::spread_of_runs(runs[k]);
            best[k].peak_bytes = std::max(best[k].peak_bytes, r.peak_bytes);
            best[k].processor_seconds =
                i == 0 ? r.processor_seconds : std::min(best[k].processor_seconds, r.processor_seconds);
        }
    }
    return best;
}


// `rounds` rounds of the floor, the timed kind and the floor again, each
// in a fresh process (see floor_verdict.h), with the highest peak of the
// floor's runs and of the timed ones; empty when a run failed.
inline floor_verdict::Rounds rounds_in_turns(int rounds, const std::vector<std::string>& floor,
                                             const std::vector<std::string>& timed, Run* floor_best = nullptr,
                                             Run* timed_best = nullptr)
{
    floor_verdict::Rounds out;
    Run f{1e30, 0}, t{1e30, 0};
    for (int i = 0; i < rounds; ++i) {
        const Run a = spawn_run(floor), r = spawn_run(timed), b = spawn_run(floor);
        if (a.seconds < 0 || r.seconds < 0 || b.seconds < 0)
            return {};
        out.add(a.seconds, r.seconds, b.seconds);
        f.seconds = std::min({f.seconds, a.seconds, b.seconds});
        f.peak_bytes = std::max({f.peak_bytes, a.peak_bytes, b.peak_bytes});
        t.seconds = std::min(t.seconds, r.seconds);
        t.peak_bytes = std::max(t.peak_bytes, r.peak_bytes);
    }
    if (floor_best)
        *floor_best = f;
    if (timed_best)
        *timed_best = t;
    return out;
}

}  // namespace child_runs

#endif

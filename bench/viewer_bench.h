// Helpers of the benches that drive the viewer headless through the toolkit
// layer's test mode: timing, the scratch directory, starting the viewer and
// opening a product in image window 101.
#ifndef QUORVEL_BENCH_VIEWER_BENCH_H
#define QUORVEL_BENCH_VIEWER_BENCH_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "child_runs.h"
#include "floor_verdict.h"
#include "image_display.h"
#include "menu_ops.h"
#include "ql_utils.h"
#include "xvt_test_hooks.h"

namespace viewer_bench {

inline double seconds_of(const std::function<void()>& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The directory named on the command line, else $TMPDIR, else /tmp.
inline std::string scratch_dir(int argc, char** argv)
{
    if (argc > 1)
        return argv[1];
    const char* tmp = std::getenv("TMPDIR");
    return tmp ? tmp : "/tmp";
}

// The viewer started as `main` starts it, in test mode; unexpected modals
// are printed.
inline void start_viewer(const char* program)
{
    static int qt_argc = 1;
    static std::string name;
    static char* qt_argv[2];
    name = program;
    qt_argv[0] = name.data();
    qt_argv[1] = nullptr;
    xvtq::init(&qt_argc, qt_argv);
    xvtq::set_failure_handler([](const std::string& what) { std::fprintf(stderr, "unexpected: %s\n", what.c_str()); });
    XVT_CONFIG config{};
    ql_startup(1, qt_argv, &config);
    xvt_app_create(1, qt_argv, 0, task_eh, &config);
    xvtq::pump();
}

// Opens the product as the user would, until its first paint is done.
inline WINDOW open_window(const std::string& path)
{
    cmdline_fname = path;
    open_object(0);
    xvtq::pump();
    return xvtq::find_window(QL_WIN_IMAGE_RID);
}

// The seconds that this program, started afresh as `program flag what
// product`, prints on its standard output; -1 when it fails.  For the first
// runs of a freshly started viewer, which meet the system as a user's first
// open does.
inline double seconds_in_child(const char* flag, const char* what, const std::string& product)
{
    std::string text;
    if (!child_runs::output_of({"viewer_bench", flag, what, product}, &text) || text.empty())
        return -1;
    return std::atof(text.c_str());
}

// `runs` rounds of first runs in fresh processes: the floor's kind, the
// timed kind and the floor's kind again; empty when one failed.
inline floor_verdict::Rounds first_rounds(const char* flag, const char* floor_kind, const char* timed_kind,
                                          const std::string& product, int runs)
{
    floor_verdict::Rounds rounds;
    for (int k = 0; k < runs; ++k) {
        const double a = seconds_in_child(flag, floor_kind, product);
        const double t = seconds_in_child(flag, timed_kind, product);
        const double b = seconds_in_child(flag, floor_kind, product);
        if (a < 0 || t < 0 || b < 0)
            return {};
        rounds.add(a, t, b);
    }
    return rounds;
}

}  // namespace viewer_bench

#endif

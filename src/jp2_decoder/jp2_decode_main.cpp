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
// LABEL "lines,samples,bands,sample_bits" or "-".  The answer goes to fd 3 as one line:
// "0 lines samples components", "1 reason" for a refusal, "2 reason" for a
// decode that ran out of the memory it was given.  The statistics and
// messages go to the standard streams as an in-process decode's do.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "jp2_decoder.h"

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

// Whether a refusal came from memory running out under the limit, rather
// than from the weighing, which refuses before it takes any.
bool out_of_memory(const char* reason)
{
    return std::strstr(reason, "memory") && !std::strstr(reason, "would need about");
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
    if (jp2_decode_files(argv[6], outputs, region, &info, have_label ? &label : nullptr) != 0) {
        const char* reason = jp2_first_error();
        answer(std::string(out_of_memory(reason) ? "2 " : "1 ") + reason);
        return 1;
    }
    answer("0 " + std::to_string(info.lines) + " " + std::to_string(info.line_samples) + " " +
           std::to_string(info.components));
    return 0;
}

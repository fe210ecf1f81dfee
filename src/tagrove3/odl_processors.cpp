// The processors this process may use (see odl_processors.h).
#include "odl_processors.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The processors of the affinity mask; 0 when it cannot be read.
int affinity_processors()
{
    // A mask as large as the system asks for: machines of more than 1024
    // processors need a set of their own size.
    for (int size = CPU_SETSIZE; size <= 1 << 16; size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (set == nullptr) return 0;
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        if (sched_getaffinity(0, bytes, set) == 0) {
            const int n = CPU_COUNT_S(bytes, set);
            CPU_FREE(set);
            return n;
        }
        CPU_FREE(set);
        if (errno != EINVAL) return 0;
    }
    return 0;
}

// Whether the comma-separated `list` names `word`.
bool lists(std::string_view list, std::string_view word)
{
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        if (list.substr(0, comma) == word) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

std::string first_line(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The folder and its parents up to the hierarchy's root (`mount`): a
// quota on any of them holds for the processes below it.
std::vector<std::string> folders_up(const std::string& mount, std::string path)
{
    std::vector<std::string> out;
    for (;;) {
        out.push_back(mount + path);
        if (path.empty() || path == "/") break;
        const std::size_t slash = path.rfind('/');
        path.resize(slash == std::string::npos ? 0 : slash);
    }
    return out;
}

// The least quota (in whole processors) of this process's control groups
// and their parents, in the unified hierarchy (cpu.max) or the older cpu
// controller's (cpu.cfs_quota_us); 0 for none.
int control_group_processors()
{
    // Where each hierarchy is mounted, from the mount table: the unified
    // one ("cgroup2"), and the older one that holds the cpu controller.
    std::string unified, cpu;
    {
        std::ifstream mounts("/proc/self/mountinfo");
        for (std::string line; std::getline(mounts, line);) {
            const std::size_t dash = line.find(" - ");
            if (dash == std::string::npos) continue;
            std::istringstream before(line.substr(0, dash)), after(line.substr(dash + 3));
            std::string id, parent, device, root, point, type, source, options;
            before >> id >> parent >> device >> root >> point;
            after >> type >> source >> options;
            if (type == "cgroup2" && unified.empty()) unified = point;
            if (type == "cgroup" && cpu.empty() && lists(options, "cpu")) cpu = point;
        }
    }
    int least = 0;
    auto take = [&least](int n) {
        if (n > 0) least = least == 0 ? n : std::min(least, n);
    };
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        // "hierarchy-id:controllers:path"
        const std::size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        const std::string_view controllers = std::string_view(line).substr(a + 1, b - a - 1);
        const std::string path = line.substr(b + 1);
        if (line.compare(0, a, "0") == 0 && controllers.empty() && !unified.empty()) {
            for (const std::string& dir : folders_up(unified, path)) {
                std::istringstream max(first_line(dir + "/cpu.max"));
                std::string quota, period;
                max >> quota >> period;
                take(odl::quota_processors(quota, period));
            }
        } else if (lists(controllers, "cpu") && !cpu.empty()) {
            for (const std::string& dir : folders_up(cpu, path))
                take(odl::quota_processors(first_line(dir + "/cpu.cfs_quota_us"),
                                           first_line(dir + "/cpu.cfs_period_us")));
        }
    }
    return least;
}

} // namespace

namespace odl {

int quota_processors(std::string_view quota, std::string_view period)
{
    auto number = [](std::string_view text, long long* n) {
        const std::string s(text);
        char* end = nullptr;
        errno = 0;
        *n = std::strtoll(s.c_str(), &end, 10);
        return !s.empty() && end != s.c_str() && *end == '\0' && errno == 0;
    };
    long long q = 0, p = 0;
    if (!number(quota, &q) || !number(period, &p) || q <= 0 || p <= 0) return 0;
    const long long whole = q / p + (q % p != 0 ? 1 : 0);
    return int(std::min<long long>(whole, 1 << 20));
}

int usable_processors()
{
    // The quota is read once: it is set when the process's group is made.
    // The affinity is asked every time, as a process may be moved.
    static int quota = 0;
    static std::once_flag once;
    std::call_once(once, [] { quota = control_group_processors(); });
    int n = affinity_processors();
    if (n <= 0) n = 1;
    if (quota > 0) n = std::min(n, quota);
    return n;
}

} // namespace odl

// Tests that measure what one open takes run it again in a fresh process
// of their own: the running test is started anew as a child, told by an
// environment variable that it is the child, and the parent reads its exit
// status and peak resident memory.
#ifndef QUORVEL_TESTS_CHILD_RUN_H
#define QUORVEL_TESTS_CHILD_RUN_H

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

#if defined(__SANITIZE_ADDRESS__)
extern "C" {
size_t __sanitizer_get_allocated_size(const volatile void* p);
size_t __sanitizer_get_current_allocated_bytes(void);
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
}
#endif

namespace child_run {

struct outcome {
    bool passed = false;  // the child ran to its end and its test passed
    long peak_kb = -1;    // its peak resident memory
};

// Runs the current test afresh as a child with var=value in its
// environment and asan_options added to AddressSanitizer's (its output
// goes where this process's goes).
inline outcome rerun_current_test(const char* var, const std::string& value, const std::string& asan_options)
{
    const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
    const std::string test =
        std::string(unit->current_test_suite()->name()) + "." + unit->current_test_info()->name();
    std::vector<std::string> env_store{std::string(var) + "=" + value};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, var, std::strlen(var)) != 0 && std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0)
            env_store.emplace_back(*e);
    const char* asan = std::getenv("ASAN_OPTIONS");
    env_store.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":" + asan_options);
    std::vector<char*> env;
    for (std::string& e : env_store)
        env.push_back(e.data());
    env.push_back(nullptr);
    std::string exe = "/proc/self/exe", filter = "--gtest_filter=" + test;
    char* const argv[] = {exe.data(), filter.data(), nullptr};
    outcome out;
    pid_t child = 0;
    if (posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv, env.data()) != 0)
        return out;
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child)
        return out;
    out.passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    out.peak_kb = usage.ru_maxrss;
    return out;
}

// The child's side: an address space `bytes` above what the process holds
// now.  AddressSanitizer's own reservations do not mix with such a limit.
inline void bound_address_space(long bytes)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) {
            const rlim_t now = rlim_t(std::atol(line.c_str() + 7)) * 1024;
            const struct rlimit limit = {now + rlim_t(bytes), now + rlim_t(bytes)};
            setrlimit(RLIMIT_AS, &limit);
        }
}

#if defined(__SANITIZE_ADDRESS__)
inline std::atomic<long long> allocated{0};
inline long long allocation_limit = 0;
#endif

// The child's side: the process ends (status 86, after a line on the
// standard error) as soon as the heap blocks it holds exceed `bytes`.
// Under AddressSanitizer they are counted as they come and go; elsewhere
// the address space is bounded that much above what the process holds.
inline void limit_allocations(long bytes)
{
#if defined(__SANITIZE_ADDRESS__)
    allocation_limit = bytes;
    allocated = (long long)__sanitizer_get_current_allocated_bytes();
    __sanitizer_install_malloc_and_free_hooks(
        [](const volatile void*, size_t size) {
            if (allocated.fetch_add((long long)size) + (long long)size > allocation_limit) {
                static const char said[] = "child_run: the allocation limit was exceeded\n";
                (void)!write(2, said, sizeof said - 1);
                _exit(86);
            }
        },
        [](const volatile void* p) { allocated.fetch_sub((long long)__sanitizer_get_allocated_size(p)); });
#else
    bound_address_space(bytes);
#endif
}

}  // namespace child_run

#endif

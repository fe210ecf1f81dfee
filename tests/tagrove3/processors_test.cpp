// The processors a process may use: its affinity, and its control group's
// processor quota.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>

#include "confined_processors.h"
#include "odl_processors.h"

namespace {

TEST(Processors, QuotaInWholeProcessors)
{
    const struct {
        const char* quota;
        const char* period;
        int processors;
    } cases[] = {
        {"max", "100000", 0},     {"-1", "100000", 0},     {"200000", "100000", 2}, {"150000", "100000", 2},
        {"50000", "100000", 1},   {"100000", "100000", 1}, {"400000", "50000", 8},  {"100000", "0", 0},
        {"100000", "", 0},        {"", "", 0},             {"12abc", "100000", 0},  {"99999999999999999999", "1", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(odl::quota_processors(c.quota, c.period), c.processors) << c.quota << " " << c.period;
}

// Confined to one and to two of the processors it may run on, the process
// counts one and two (fewer where its quota allows less).
TEST(Processors, UsableProcessorsFollowTheAffinity)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const int free_to_use = odl::usable_processors();
    EXPECT_GE(free_to_use, 1);
    EXPECT_LE(free_to_use, CPU_COUNT(&all));
    for (int n : {1, 2}) {
        if (CPU_COUNT(&all) < n) break;
        const ConfinedProcessors some(n);
        ASSERT_TRUE(some.confined());
        EXPECT_EQ(odl::usable_processors(), std::min(n, free_to_use));
    }
    EXPECT_EQ(odl::usable_processors(), free_to_use);
}

}  // namespace

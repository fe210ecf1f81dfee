// Tests of the threads that help fill a display image: kept for the whole
// filling and given its strips one after another, they run every row of
// every strip once, whether the calling thread waits or reads the next
// strip meanwhile, and the calling thread alone finishes a strip that no
// helper takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <sched.h>

#include "confined_processors.h"
#include "fill_workers.h"
#include "odl_processors.h"

namespace {

TEST(FillWorkers, EveryRowOfEveryStripRunsOnceOnTheSameThreads)
{
    constexpr long kRows = 1000, kStrips = 40;
    // Three helpers, as many as the machine has idle, and none (a small
    // image): the calling thread then does every run itself.
    for (long helpers : {3L, -1L, 0L}) {
        SCOPED_TRACE(helpers);
        QlFillWorkers workers(helpers == 0 ? 1000 : 64L << 20, helpers);
        if (helpers >= 0) {
            EXPECT_EQ(workers.helpers(), size_t(helpers));
        }
        std::vector<std::atomic<int>> runs(size_t(kRows * kStrips));
        std::mutex mutex;
        std::set<std::thread::id> threads;
        for (long s = 0; s < kStrips; ++s) {
            const std::function<void(long, long)> work = [&, s](long a, long b) {
                for (long r = a; r < b; ++r)
                    ++runs[size_t(s * kRows + r)];
                std::lock_guard<std::mutex> lock(mutex);
                threads.insert(std::this_thread::get_id());
            };
            // Half the strips left to the helpers while this thread does
            // something else, half run with it.
            if (s % 2) {
                workers.start(kRows, 7, work);
                workers.finish();
            } else {
                workers.run(kRows, 7, work);
            }
        }
        long wrong = 0;
        for (const std::atomic<int>& n : runs)
            wrong += n != 1;
        EXPECT_EQ(wrong, 0);
        // The helpers made once serve every strip: no thread beyond them
        // and this one ever ran a row.
        EXPECT_LE(threads.size(), workers.helpers() + 1);
        EXPECT_TRUE(threads.count(std::this_thread::get_id()) || workers.helpers() > 0);
    }
}

// Pages given to fault in are left as they were written: the helpers
// fault them in without writing, and a filling that ends before they are
// done stops them.
TEST(FillWorkers, PrefaultedPagesKeepWhatIsWrittenToThem)
{
    std::vector<unsigned char> image(size_t(48) << 20, 0x5A);
    {
        QlFillWorkers workers(long(image.size()), 3);
        workers.prefault(image.data(), image.data() + image.size());
        workers.run(long(image.size() >> 20), 1, [&](long a, long b) {
            for (long m = a; m < b; ++m)
                image[size_t(m) << 20] = static_cast<unsigned char>(m);
        });
    }
    long wrong = 0;
    for (size_t k = 0; k < image.size(); ++k)
        wrong += image[k] != ((k & ((size_t(1) << 20) - 1)) == 0 ? static_cast<unsigned char>(k >> 20) : 0x5A);
    EXPECT_EQ(wrong, 0);
}

}  // namespace

namespace {

// A filling counts its helpers from its size and the processors alone: on
// a machine busy with more runnable threads than processors (here, two
// spinning threads a processor), a large image still gets one a processor
// beyond the calling thread, a middling one one for each 1 M samples
// beyond the first, a small one none.
TEST(FillWorkers, HelpersDoNotGiveWayToTheMachinesLoad)
{
    const long processors = odl::usable_processors();
    std::atomic<bool> stop{false};
    std::vector<std::thread> spinners;
    for (long k = 0; k < 2 * processors; ++k)
        spinners.emplace_back([&stop] {
            while (!stop.load(std::memory_order_relaxed)) {
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // all of them running
    const struct {
        long samples;
        long helpers;
    } cases[] = {
        {100L * 1000 * 1000, processors - 1},
        {3L << 20, std::min(2L, processors - 1)},
        {1000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        EXPECT_EQ(QlFillWorkers(c.samples).helpers(), size_t(c.helpers));
    }
    stop = true;
    for (std::thread& t : spinners)
        t.join();
}


// Confined to two of the machine's processors (as `taskset -c 4-7` confines
// it to four), a large filling starts one helper, not one for each of the
// machine's processors beyond the first.
TEST(FillWorkers, HelpersCountTheProcessorsTheProcessMayUse)
{
    if (ConfinedProcessors::allowed() < 3)
        GTEST_SKIP() << "needs three processors or more";
    size_t helpers = 0;
    {
        const ConfinedProcessors two(2);
        ASSERT_TRUE(two.confined());
        QlFillWorkers workers(100L * 1000 * 1000);
        helpers = workers.helpers();
    }
    EXPECT_EQ(helpers, size_t(std::min(2, odl::usable_processors()) - 1));
}

}  // namespace

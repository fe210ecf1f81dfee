// fill_workers.cpp - the threads that help fill one display image (see
// fill_workers.h).
#include "fill_workers.h"

#include <algorithm>
#include <atomic>

#include <sys/mman.h>
#include <unistd.h>

#include "odl_processors.h"

namespace {

// Samples a helper maps at least: fewer are not worth its start.
constexpr long kSamplesPerHelper = 1L << 20;
// Queued pieces end on 2 MB boundaries, so only a range's first piece can be shorter.
constexpr uintptr_t kFaultPiece = uintptr_t(2) << 20;
constexpr uintptr_t kLeastFaulted = uintptr_t(16) << 20;

// Negative lets the constructor choose; atomic because tests may set it while a filling builds its
// workers.
std::atomic<long> g_helpers_for_tests{-1};

}  // namespace

void QlFillWorkers::set_helpers_for_tests(long helpers) { g_helpers_for_tests = helpers; }

long QlFillWorkers::helpers_for(long samples, long processors)
{
    // One helper per 1 M samples, minus one for the calling thread, capped at processors - 1: 5 M
    // samples on 8 processors gives min(5, 8) - 1 = 4; under 2 M samples gives 0.
    return std::clamp(std::min(samples / kSamplesPerHelper, processors) - 1, 0L, std::max(0L, processors - 1));
}

QlFillWorkers::QlFillWorkers(long samples, long helpers)
{
    // A negative count takes the test setting first, then the machine's choice.
    if (helpers < 0)
        helpers = g_helpers_for_tests;
    if (helpers < 0)
        helpers = helpers_for(samples, long(odl::usable_processors()));
    pool_.reserve(size_t(helpers));
    for (long k = 0; k < helpers; ++k) {
        try {
            pool_.emplace_back([this] { loop(); });
        } catch (...) {
            // If no thread can be started, fewer helpers (or none) are kept, and finish() does the
            // remaining runs on the calling thread.
            break;  // no thread to be had: those there (or this one) do the work
        }
    }
}

QlFillWorkers::~QlFillWorkers()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock so a helper between its check of stop_ and its wait cannot miss the
        // wake-up.
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : pool_)
        t.join();
}

void QlFillWorkers::prefault(unsigned char* first, unsigned char* end)
{
#ifdef MADV_POPULATE_WRITE
    // With no helpers, nobody would fault the pages in, so nothing is queued.
    if (pool_.empty() || !first || end <= first)
        return;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096);
    // The start is rounded up and the end down to whole pages, so only pages wholly inside the
    // range are advised.
    const uintptr_t begin = (uintptr_t(first) + page - 1) & ~(page - 1), stop = uintptr_t(end) & ~(page - 1);
    if (stop <= begin || stop - begin < kLeastFaulted)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (uintptr_t a = begin; a < stop;) {
            // E.g. a start 1 MB past a 2 MB boundary gives a first piece of 1 MB, then 2 MB
            // pieces.
            const uintptr_t b = std::min(stop, (a & ~(kFaultPiece - 1)) + kFaultPiece);
            fault_.push_back({a, b});
            a = b;
        }
    }
    wake_.notify_all();
#else
    (void)first;
    (void)end;
#endif
}

void QlFillWorkers::stop_prefault()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The rest of the queue counts as taken; a piece already being faulted still finishes.
    fault_next_ = fault_.size();
}

bool QlFillWorkers::take(long* a, long* b)
{
    if (!job_ || next_ >= n_)
        return false;
    *a = next_;
    *b = std::min(n_, next_ + grain_);
    next_ = *b;
    // Runs taken but not yet done, so finish() waits for the helpers' runs too.
    ++running_;
    return true;
}

void QlFillWorkers::start(long n, long grain, const std::function<void(long, long)>& work)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the pointer is kept: `work` must outlive finish().
        job_ = &work;
        n_ = n;
        grain_ = std::max(1L, grain);
        next_ = 0;
        running_ = 0;
    }
    wake_.notify_all();
}

void QlFillWorkers::finish()
{
    std::unique_lock<std::mutex> lock(mutex_);
    long a = 0, b = 0;
    while (take(&a, &b)) {
        const std::function<void(long, long)>& work = *job_;
        // Unlocked while working so that helpers can take runs meanwhile.
        lock.unlock();
        work(a, b);
        lock.lock();
        --running_;
    }
    done_.wait(lock, [this] { return running_ == 0; });
    // Cleared so that take() hands out nothing until the next start.
    job_ = nullptr;
}

void QlFillWorkers::run(long n, long grain, const std::function<void(long, long)>& work)
{
    start(n, grain, work);
    finish();
}

void QlFillWorkers::loop() noexcept
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stop_)
            return;
        long a = 0, b = 0;
        if (take(&a, &b)) {
            const std::function<void(long, long)>& work = *job_;
            lock.unlock();
            work(a, b);
            lock.lock();
            // Only the last run of an exhausted job wakes finish().
            if (--running_ == 0 && next_ >= n_)
                done_.notify_all();
            continue;
        }
#ifdef MADV_POPULATE_WRITE
        if (fault_next_ < fault_.size()) {
            const Range r = fault_[fault_next_++];
            lock.unlock();
            // A failure (no support for this advice) drops the whole queue.
            const bool faulted = madvise(reinterpret_cast<void*>(r.begin), r.end - r.begin, MADV_POPULATE_WRITE) == 0;
            lock.lock();
            if (!faulted)
                fault_next_ = fault_.size();  // the system cannot: the filling faults them in
            continue;
        }
#endif
        wake_.wait(lock);
    }
}

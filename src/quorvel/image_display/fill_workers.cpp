// fill_workers.cpp - the threads that help fill one display image (see
// fill_workers.h).
#include "fill_workers.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Samples a helper maps at least: fewer are not worth its start.
constexpr long kSamplesPerHelper = 1L << 20;
constexpr uintptr_t kFaultPiece = uintptr_t(2) << 20;
constexpr uintptr_t kLeastFaulted = uintptr_t(16) << 20;

// Threads the system runs or has ready to run, this one left out: those
// just now (the fourth field of /proc/loadavg, "running/total") and, on
// the whole, at least the last minute's average load (its first); 0 where
// it cannot tell.  Helpers beyond the idle processors would only take
// turns with this thread, which reads the samples they map: on a busy
// machine the filling then took longer than this thread alone.  The count
// of the moment swings with every burst of other work; the average keeps
// helpers off a machine busy on the whole.
long runnable_elsewhere(QlFillWorkers::Idle idle)
{
    FILE* f = std::fopen("/proc/loadavg", "r");
    if (!f)
        return 0;
    double minute = 0, b = 0, c = 0;
    long running = 0, total = 0;
    const int got = std::fscanf(f, "%lf %lf %lf %ld/%ld", &minute, &b, &c, &running, &total);
    std::fclose(f);
    if (got != 5)
        return 0;
    const long now = std::max(0L, running - 1);
    return idle == QlFillWorkers::Idle::OnTheWhole ? std::max(now, long(minute)) : now;
}

std::atomic<long> g_helpers_for_tests{-1};

}  // namespace

void QlFillWorkers::set_helpers_for_tests(long helpers) { g_helpers_for_tests = helpers; }

QlFillWorkers::QlFillWorkers(long samples, long helpers, Idle idle)
{
    const long processors = long(std::max(1u, std::thread::hardware_concurrency()));
    if (helpers < 0)
        helpers = g_helpers_for_tests;
    if (helpers < 0) {
        const long spare = processors - runnable_elsewhere(idle);
        helpers = std::clamp(std::min(samples / kSamplesPerHelper, spare) - 1, 0L, processors - 1);
    }
    pool_.reserve(size_t(helpers));
    for (long k = 0; k < helpers; ++k) {
        try {
            pool_.emplace_back([this] { loop(); });
        } catch (...) {
            break;  // no thread to be had: those there (or this one) do the work
        }
    }
}

QlFillWorkers::~QlFillWorkers()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : pool_)
        t.join();
}

void QlFillWorkers::prefault(unsigned char* first, unsigned char* end)
{
#ifdef MADV_POPULATE_WRITE
    if (pool_.empty() || !first || end <= first)
        return;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096);
    const uintptr_t begin = (uintptr_t(first) + page - 1) & ~(page - 1), stop = uintptr_t(end) & ~(page - 1);
    if (stop <= begin || stop - begin < kLeastFaulted)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (uintptr_t a = begin; a < stop;) {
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
    fault_next_ = fault_.size();
}

bool QlFillWorkers::take(long* a, long* b)
{
    if (!job_ || next_ >= n_)
        return false;
    *a = next_;
    *b = std::min(n_, next_ + grain_);
    next_ = *b;
    ++running_;
    return true;
}

void QlFillWorkers::start(long n, long grain, const std::function<void(long, long)>& work)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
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
        lock.unlock();
        work(a, b);
        lock.lock();
        --running_;
    }
    done_.wait(lock, [this] { return running_ == 0; });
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
            if (--running_ == 0 && next_ >= n_)
                done_.notify_all();
            continue;
        }
#ifdef MADV_POPULATE_WRITE
        if (fault_next_ < fault_.size()) {
            const Range r = fault_[fault_next_++];
            lock.unlock();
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

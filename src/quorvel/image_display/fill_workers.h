// fill_workers.h - the threads that help fill one display image.
//
// A large image's display values are a pass over every sample into fresh
// memory, which the other processors can share.  The helpers are started
// once for the filling and kept until it ends: the rows come a strip at a
// time, and starting and joining threads for every strip cost more than
// the strip's mapping, the more so on a busy machine, where the last
// thread to be scheduled held up every strip.  So each strip's rows are
// handed out in small runs that whichever thread is free takes, the
// calling thread among them, and no strip waits for a helper that the
// machine has not yet run beyond the run it has begun.
//
// Between strips the helpers fault in the display image's pages ahead of
// the mapping (the system clearing every fresh page took as long as the
// rest of the filling), without writing to them.
#ifndef FILL_WORKERS_H
#define FILL_WORKERS_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class QlFillWorkers {
public:
    // Helpers for a filling of `samples` samples in all: helpers_for on
    // the processors this process may use (its affinity and quota, not
    // the machine's count).  `helpers` 0 or more: that many, whatever
    // the machine and the image.
    explicit QlFillWorkers(long samples, long helpers = -1);
    // One a processor beyond the calling thread, and none for a small
    // image, whose filling takes less than starting them: a helper for
    // every 1 M samples beyond the first.  The machine's load does not
    // count: a helper the system does not run yet holds up nothing (the
    // runs go to whichever thread is free, the calling thread among them),
    // and on a busy machine one thread alone gets one share of the
    // processors where the helpers get theirs too: counting helpers off
    // the load made a 10000 x 10000 open take twice as long at load 20-51.
    static long helpers_for(long samples, long processors);
    ~QlFillWorkers();  // stops the helpers and joins them
    QlFillWorkers(const QlFillWorkers&) = delete;
    QlFillWorkers& operator=(const QlFillWorkers&) = delete;

    // The pages of [first, end) are faulted in by idle helpers, 2 MB at a
    // time from the top, until stop_prefault or the end of the filling.
    // Ranges under 16 MB are left alone (quick to fault in as they are
    // written).
    void prefault(unsigned char* first, unsigned char* end);
    void stop_prefault();

    // Runs work(a, b) over [0, n) in runs of about `grain` and returns when
    // all are done, the calling thread working too.  `work` must not throw.
    void run(long n, long grain, const std::function<void(long, long)>& work);
    // The same, started and left to the helpers: the calling thread may do
    // something else (read the next strip) and then finish() it.  One job
    // at a time.
    void start(long n, long grain, const std::function<void(long, long)>& work);
    void finish();

    size_t helpers() const { return pool_.size(); }

    // For tests: every filling made with the machine deciding takes
    // `helpers` helpers instead, whatever the machine and the image, so
    // that both ways of filling can be checked (negative: the machine
    // decides again).
    static void set_helpers_for_tests(long helpers);

private:
    struct Range {
        uintptr_t begin, end;
    };
    void loop() noexcept;
    // Takes the next run of the job under the lock: false when none is left.
    bool take(long* a, long* b);

    std::mutex mutex_;
    std::condition_variable wake_;  // a job or pages to fault, or stop
    std::condition_variable done_;  // the job's last run is done
    const std::function<void(long, long)>* job_ = nullptr;
    long n_ = 0, grain_ = 1, next_ = 0, running_ = 0;
    std::vector<Range> fault_;  // 2 MB pieces still to fault in, in order
    size_t fault_next_ = 0;
    bool stop_ = false;
    std::vector<std::thread> pool_;
};

#endif

// confined_processors.h - a test's process confined to the first n of the
// processors it may run on (as `taskset` confines a user's viewer), and
// given them all back when the test's scope ends, however it ends.
#ifndef TESTS_CONFINED_PROCESSORS_H
#define TESTS_CONFINED_PROCESSORS_H

#include <sched.h>

class ConfinedProcessors {
public:
    // The processors the process may use now.
    static int allowed()
    {
        cpu_set_t all;
        return sched_getaffinity(0, sizeof all, &all) == 0 ? CPU_COUNT(&all) : 0;
    }

    explicit ConfinedProcessors(int n)
    {
        if (sched_getaffinity(0, sizeof all_, &all_) != 0)
            return;
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < n; ++cpu)
            if (CPU_ISSET(cpu, &all_)) {
                CPU_SET(cpu, &some);
                ++taken;
            }
        confined_ = sched_setaffinity(0, sizeof some, &some) == 0;
    }
    ~ConfinedProcessors()
    {
        if (confined_)
            sched_setaffinity(0, sizeof all_, &all_);
    }
    ConfinedProcessors(const ConfinedProcessors&) = delete;
    ConfinedProcessors& operator=(const ConfinedProcessors&) = delete;

    bool confined() const { return confined_; }

private:
    cpu_set_t all_{};
    bool confined_ = false;
};

#endif

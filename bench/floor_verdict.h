// floor_verdict.h - a bench's verdict on what it times against a floor
// measured in the same run, in turns.
//
// Each round runs the floor, what is timed, and the floor again, so that a
// busy machine weighs on both alike.  The ratio is the median over the
// rounds of the time against the floors around it.  The floor's own
// spread is how far its two runs of one round differ (their ratio, 1 or
// more), the median over the rounds: a ratio within the target times that
// spread is one the floor shows against itself, and says nothing of what
// is timed.  The spread is a median as the ratio is, so one round whose
// floor stalled widens neither, and a loss of several times the target is
// a miss whatever one round did.  A bench exits 1 only on a loss beyond
// it.
#ifndef QUORVEL_BENCH_FLOOR_VERDICT_H
#define QUORVEL_BENCH_FLOOR_VERDICT_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace floor_verdict {

struct Rounds {
    std::vector<double> floor, timed, floor_again;  // seconds, one of each a round

    void add(double f, double t, double f_again)
    {
        floor.push_back(f);
        timed.push_back(t);
        floor_again.push_back(f_again);
    }
    bool empty() const { return timed.empty(); }

    static double median(std::vector<double> v)
    {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    // The floor's time: the median of all its runs.
    double floor_seconds() const
    {
        std::vector<double> all = floor;
        all.insert(all.end(), floor_again.begin(), floor_again.end());
        return median(all);
    }
    double timed_seconds() const { return median(timed); }
    // The median over the rounds of the time against the mean of the two
    // floors around it.
    double ratio() const
    {
        std::vector<double> r;
        for (size_t i = 0; i < timed.size(); ++i) {
            const double f = (floor[i] + floor_again[i]) / 2;
            if (f > 0) r.push_back(timed[i] / f);
        }
        return median(r);
    }
    // The median over the rounds of how far the floor's two runs of a
    // round differ.
    double spread() const
    {
        std::vector<double> each;
        for (size_t i = 0; i < floor.size(); ++i) each.push_back(pair_spread(floor[i], floor_again[i]));
        return each.empty() ? 1 : median(each);
    }
    // How far two runs of one thing differ: the slower over the faster, 1
    // when either took no time.
    static double pair_spread(double a, double b)
    {
        const double lo = std::min(a, b), hi = std::max(a, b);
        return lo > 0 ? hi / lo : 1;
    }
    // The target the ratio is held to: `target` times the spread.
    double allowance(double target) const { return target * spread(); }
    bool missed(double target) const { return ratio() > allowance(target); }
    // "ratio 1.07 (target 1.0 x the floor's spread 1.12 = 1.12)" and
    // " MISSED" after a miss.
    std::string verdict(double target) const
    {
        char text[160];
        std::snprintf(text, sizeof text, "ratio %.2f (target %.2f x the floor's spread %.2f = %.2f)%s", ratio(), target,
                      spread(), allowance(target), missed(target) ? " MISSED" : "");
        return text;
    }
};

// The spread of several runs of one thing judged by its fastest: the
// median run over the fastest (1 or more).  A run that stalled once moves
// the median no more than any other slow run.
inline double spread_of_runs(const std::vector<double>& seconds)
{
    if (seconds.empty()) return 1;
    const double fastest = *std::min_element(seconds.begin(), seconds.end());
    return fastest > 0 ? std::max(1.0, Rounds::median(seconds) / fastest) : 1;
}

inline double seconds_of_run(const auto& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// `rounds` rounds of the floor, `timed` and the floor again, each timed
// here.
inline Rounds in_turns(int rounds, const auto& floor, const auto& timed)
{
    Rounds out;
    for (int i = 0; i < rounds; ++i) {
        const double a = seconds_of_run(floor);
        const double t = seconds_of_run(timed);
        const double b = seconds_of_run(floor);
        out.add(a, t, b);
    }
    return out;
}

}  // namespace floor_verdict

#endif

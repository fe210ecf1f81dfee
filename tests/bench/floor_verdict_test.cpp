// The benches' verdict on a time against its floor: a ratio the floor
// shows against itself in the run is no loss, one beyond that spread is,
// and no single round, however slow its floor, widens what is allowed.
#include <gtest/gtest.h>

#include "floor_verdict.h"

namespace {

TEST(FloorVerdict, ALossIsOneBeyondTheFloorsOwnSpread)
{
    struct Round {
        double floor, timed, floor_again;
    };
    // Nine rounds of a floor of 10 ms and a timed 10 ms x `ratio`; the
    // round `stalled` has its second floor run take `stall` instead.
    const auto nine = [](double ratio, int stalled, double stall) {
        std::vector<Round> v;
        for (int k = 0; k < 9; ++k) v.push_back({0.010, 0.010 * ratio, k == stalled ? stall : 0.010});
        return v;
    };
    const struct {
        const char* name;
        std::vector<Round> rounds;
        double target;
        double ratio, spread;
        bool missed;
    } cases[] = {
        {"level, a quiet floor", {{1.0, 1.0, 1.0}, {1.0, 1.02, 1.0}, {1.0, 0.98, 1.0}}, 1.0, 1.0, 1.0, false},
        // The case a fixed allowance failed: the timed runs 1.13x, the
        // floor's runs 1.2x apart around them.
        {"noise as large as the floor's", {{1.0, 1.13, 1.2}, {1.2, 1.24, 1.0}, {1.0, 1.13, 1.0}}, 1.0, 1.13, 1.2,
         false},
        {"a loss beyond a quiet floor", {{1.0, 1.3, 1.02}, {1.0, 1.31, 1.0}, {1.01, 1.29, 1.0}}, 1.0, 1.29, 1.01, true},
        {"a loss beyond a noisy floor",
         {{1.0, 4.0, 1.5}, {1.5, 4.2, 1.0}, {1.2, 3.9, 1.2}}, 2.0, 3.25, 1.5, true},
        {"one slow round does not decide", {{1.0, 1.0, 1.0}, {1.0, 9.0, 1.0}, {1.0, 1.0, 1.0}}, 1.0, 1.0, 1.0, false},
        {"within a target above 1", {{1.0, 2.9, 1.0}, {1.0, 2.8, 1.0}, {1.0, 3.0, 1.0}}, 3.0, 2.9, 1.0, false},
        // A floor run that stalls once (35x its fellow) says nothing of the
        // other rounds: a 20x loss against a 2x target is a miss, and so is
        // 3x against 2x.
        {"a 20x loss beside one stalled floor", nine(20, 4, 0.350), 2.0, 20.0, 1.0, true},
        {"a loss of 1.5 targets beside one stalled floor", nine(3, 0, 0.350), 2.0, 3.0, 1.0, true},
        {"a stall in the first floor run", {{0.35, 0.02, 0.01}, {0.01, 0.02, 0.01}, {0.01, 0.021, 0.01}}, 1.5, 2.0,
         1.0, true},
        {"a loss within the target beside one stalled floor", nine(1.8, 8, 0.350), 2.0, 1.8, 1.0, false},
        // Floors noisy in most rounds do widen it.
        {"a floor noisy in most rounds", {{1.0, 2.5, 1.4}, {1.4, 2.6, 1.0}, {1.0, 2.4, 1.0}, {1.3, 2.8, 1.0}}, 2.0,
         2.4, 1.4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        floor_verdict::Rounds r;
        for (const Round& x : c.rounds) r.add(x.floor, x.timed, x.floor_again);
        EXPECT_NEAR(r.ratio(), c.ratio, 0.01);
        EXPECT_NEAR(r.spread(), c.spread, 0.01);
        EXPECT_NEAR(r.allowance(c.target), c.target * c.spread, 0.01);
        EXPECT_EQ(r.missed(c.target), c.missed) << r.verdict(c.target);
        EXPECT_EQ(r.verdict(c.target).find("MISSED") != std::string::npos, c.missed);
    }
}

// The spread of one kind's runs judged by its fastest (the fresh-process
// benches): the median run, so one stalled run does not widen it.
TEST(FloorVerdict, TheSpreadOfRunsIsTheirMedianOverTheFastest)
{
    const struct {
        const char* name;
        std::vector<double> runs;
        double spread;
    } cases[] = {
        {"quiet", {1.0, 1.02, 1.01, 1.0, 1.03}, 1.01},
        {"one run stalled", {1.0, 1.02, 30.0, 1.01, 1.0}, 1.01},
        {"noisy throughout", {1.0, 1.3, 1.2, 1.4, 1.25}, 1.25},
        {"one run", {2.0}, 1.0},
        {"none", {}, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(floor_verdict::spread_of_runs(c.runs), c.spread, 0.005);
    }
}

}  // namespace

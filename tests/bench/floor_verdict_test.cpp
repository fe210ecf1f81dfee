// The benches' verdict on a time against its floor: a ratio the floor
// shows against itself in the run is no loss, one beyond that spread is.
#include <gtest/gtest.h>

#include "floor_verdict.h"

namespace {

TEST(FloorVerdict, ALossIsOneBeyondTheFloorsOwnSpread)
{
    struct Round {
        double floor, timed, floor_again;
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
        // floor's runs 1.2x apart around one of them.
        {"noise as large as the floor's", {{1.0, 1.13, 1.2}, {1.1, 1.24, 1.1}, {1.0, 1.13, 1.0}}, 1.0, 1.13, 1.2,
         false},
        {"a loss beyond a quiet floor", {{1.0, 1.3, 1.02}, {1.0, 1.31, 1.0}, {1.01, 1.29, 1.0}}, 1.0, 1.29, 1.02, true},
        {"a loss beyond a noisy floor",
         {{1.0, 4.0, 1.5}, {1.0, 4.2, 1.0}, {1.2, 3.9, 1.2}}, 2.0, 3.25, 1.5, true},
        {"one slow round does not decide", {{1.0, 1.0, 1.0}, {1.0, 9.0, 1.0}, {1.0, 1.0, 1.0}}, 1.0, 1.0, 1.0, false},
        {"within a target above 1", {{1.0, 2.9, 1.0}, {1.0, 2.8, 1.0}, {1.0, 3.0, 1.0}}, 3.0, 2.9, 1.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        floor_verdict::Rounds r;
        for (const Round& x : c.rounds) r.add(x.floor, x.timed, x.floor_again);
        EXPECT_NEAR(r.ratio(), c.ratio, 0.01);
        EXPECT_NEAR(r.spread(), c.spread, 0.01);
        EXPECT_EQ(r.missed(c.target), c.missed) << r.verdict(c.target);
        EXPECT_EQ(r.verdict(c.target).find("MISSED") != std::string::npos, c.missed);
    }
}

}  // namespace

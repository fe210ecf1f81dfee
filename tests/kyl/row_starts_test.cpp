// Row places kept in as few bytes as the rows need: every kind of spacing
// reads back as it was put, across blocks, after rows are taken back, and
// an index of lines takes about a byte a row or less.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "kc_test_util.h"
#include "row_starts.h"
#include "stream_rows.h"

namespace {

TEST(KylRowStarts, EverySpacingReadsBackAsPut)
{
    std::mt19937_64 random(63);
    auto rows = [&](long count, long first, auto step) {
        std::vector<long> v;
        long at = first;
        for (long k = 0; k < count; ++k) {
            v.push_back(at);
            at += step(k);
        }
        return v;
    };
    const struct {
        const char* name;
        std::vector<long> places;
    } cases[] = {
        {"one length", rows(1000, 37, [](long) { return 32L; })},
        {"nearly one length", rows(1000, 0, [&](long) { return long(95 + random() % 11); })},
        {"lengths of 1 to 2000 bytes", rows(1000, 5, [&](long) { return long(1 + random() % 2000); })},
        {"a line of 70,000 bytes now and then",
         rows(1000, 0, [&](long k) { return k % 97 == 3 ? 70000L : long(1 + random() % 300); })},
        {"gigabytes apart", rows(300, 1, [&](long k) { return (long(1) << 32) * (k % 5) + 1; })},
        {"far apart every way", {LONG_MAX, LONG_MIN, 0, -1, LONG_MAX, 5, LONG_MIN + 1, 7, 0, 0}},
        {"one row", {42}},
        {"none", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<long> places = c.places;
        // Past a block boundary too, for the far-apart rows.
        while (c.places.size() == 10 && places.size() < 200) places.insert(places.end(), c.places.begin(), c.places.end());
        KylRowStarts starts;
        starts.reserve(places.size());
        for (long at : places) starts.push_back(at);
        ASSERT_EQ(starts.size(), places.size());
        for (size_t r = 0; r < places.size(); ++r) ASSERT_EQ(starts[r], places[r]) << "row " << r;
        // Rows taken back from the end, across a block's start, and put
        // again.
        for (size_t n = std::min<size_t>(places.size(), 70); n > 0; --n) {
            EXPECT_EQ(starts.back(), places[starts.size() - 1]);
            starts.pop_back();
        }
        for (size_t r = starts.size(); r < places.size(); ++r) starts.push_back(places[r]);
        for (size_t r = 0; r < places.size(); ++r) ASSERT_EQ(starts[r], places[r]) << "row " << r;
        starts.clear();
        EXPECT_TRUE(starts.empty());
    }
}

// The places of an index of a million lines take about a byte a row or
// less: fresh memory the first open touches page by page, where eight
// bytes a row made most of it.
TEST(KylRowStarts, AnIndexOfLinesTakesAboutAByteARow)
{
    const long lines = 1000000;
    std::mt19937 random(5);
    const struct {
        const char* name;
        bool one_length;
        double most_bytes_a_row;
    } cases[] = {
        {"lines of one length", true, 0.6},
        {"lines of 28 to 36 bytes", false, 1.6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string data;
        data.reserve(size_t(lines) * 40);
        for (long r = 0; r < lines; ++r) {
            const size_t n = c.one_length ? 30 : 26 + random() % 9;
            data.append(n, char('A' + r % 26));
            data += "\r\n";
        }
        const std::string path = kc_test::write_file(kc_test::scratch_dir("row_starts") + "/I.TAB", data.data(), data.size());
        KylRowPlaces places;
        KylPlaceStreamRows(path.c_str(), 0, 40, lines, &places);
        ASSERT_EQ(places.count(), lines);
        EXPECT_EQ(places.start[size_t(lines - 1)], long(data.rfind('\n', data.size() - 2) + 1));
        EXPECT_LT(double(places.start.bytes()) / double(lines), c.most_bytes_a_row);
    }
}

}  // namespace

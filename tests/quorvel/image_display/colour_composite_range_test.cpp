// The composite's range window (133): its mapping of a band's range onto
// the grey scale, its bars, counts and Apply, its questions about large
// bins, its help, and two such windows at once.
#include <gtest/gtest.h>

#include "colour_composite_fixture.h"

TEST_F(ColourCompositeTest, RangeMappingUsesARealGain)
{
    const struct {
        int c, l, r, a, out;
    } cases[] = {
        {77, 0, 255, 0, 77},    // full range: unchanged
        {100, 64, 191, 0, 72},  // gain 255/127
        {200, 64, 191, 0, 255},
        {100, 100, 101, 0, 0},
        {101, 100, 101, 0, 255},
        {100, 0, 200, 0, 127},  // an integer gain would leave this at 100
        {100, 0, 255, 20, 120}, // middle bar moved 20 above the peak
    };
    for (const auto& c : cases)
        EXPECT_EQ(ql_band_range_map(c.c, c.l, c.r, c.a), c.out) << c.c << " " << c.l << ".." << c.r;
}

// Window 133: the drawn panels are the mouse areas; Apply stretches each
// channel by its own bars; two windows keep their own bars.
TEST_F(ColourCompositeTest, RangeWindowBarsAndApply)
{
    // Red components 0..200 spread evenly: no bin above a quarter.
    std::vector<uint8_t> px;
    for (int b = 0; b < 3; ++b)
        for (int k = 0; k < 16; ++k)
            px.push_back(uint8_t(k * 13));
    const WINDOW w = open_composite(
        product("m.img", 4, 4, 8, "UNSIGNED_INTEGER", bytes_of(px), " MINIMUM = 0\r\n MAXIMUM = 255\r\n"), 1, 2, 3);
    ASSERT_NE(w, NULL_WIN);
    const std::vector<uint64_t> before = words(w);
    send_command(w, 1056);
    xvtq::pump();
    const WINDOW range = xvtq::find_window(kRange);
    ASSERT_NE(range, NULL_WIN);
    // Every bin holds one pixel, so each peak and middle bar sits at bin 0,
    // on the minimum bar.  A press above the drawn red panel grabs nothing:
    // the release inside the panel moves no bar.
    xvtq::mouse(range, E_MOUSE_DOWN, 75 + 255, 20);
    xvtq::mouse(range, E_MOUSE_UP, 75 + 100, 100);
    EXPECT_EQ(text(range, 6), std::string("255"));
    // The red maximum bar, grabbed on the drawn panel, moves to bin 200.
    xvtq::mouse(range, E_MOUSE_DOWN, 75 + 255, 100);
    xvtq::mouse(range, E_MOUSE_UP, 75 + 200, 100);
    EXPECT_EQ(text(range, 6), std::string("200"));
    // The blue maximum bar by its scroll bar.
    xvtq::scroll(range, HVSCROLL, SC_THUMB, 150, 21);
    EXPECT_EQ(text(range, 10), std::string("150"));
    // Nothing changes before Apply.
    EXPECT_EQ(words(w), before);
    xvtq::press(range, 13);
    xvtq::pump();
    EXPECT_FALSE(xvt_vobj_is_valid(range));
    std::vector<uint64_t> want;
    for (uint64_t p : before) {
        const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
        want.push_back(uint64_t(ql_band_range_map(r, 0, 200, 0)) << 16 |
                       uint64_t(ql_band_range_map(g, 0, 255, 0)) << 8 | ql_band_range_map(b, 0, 150, 0));
    }
    EXPECT_EQ(words(w), want);
    xvt_vobj_destroy(w);
}

// Two windows 133 at once, over composites of different data: each counts
// its own composite and moves its own bars, and each draws its bar bins
// under its panels.
TEST_F(ColourCompositeTest, TwoRangeWindowsKeepTheirOwnCountsAndBars)
{
    const std::string range = " MINIMUM = 0\r\n MAXIMUM = 255\r\n";
    const WINDOW w1 = open_composite(product("one.img", 4, 4, 8, "UNSIGNED_INTEGER", std::string(48, '\x0a'), range),
                                     1, 2, 3);
    ASSERT_NE(w1, NULL_WIN);
    const WINDOW r1 = range_window_of(w1);
    const WINDOW w2 = open_composite(product("two.img", 4, 4, 8, "UNSIGNED_INTEGER", std::string(48, '\xc8'), range),
                                     1, 2, 3);
    ASSERT_NE(w2, NULL_WIN);
    const WINDOW r2 = range_window_of(w2);
    ASSERT_TRUE(xvt_vobj_is_valid(r1));
    ASSERT_TRUE(xvt_vobj_is_valid(r2));
    ASSERT_NE(r1, r2);
    xvtq::scroll(r1, HVSCROLL, SC_THUMB, 100, 2);  // red maximum of the first
    xvtq::pump();
    EXPECT_EQ(text(r1, 6), "100");
    EXPECT_EQ(text(r2, 6), "255");
    // All 16 pixels in bin 10, respectively 200: the peak, where the middle
    // bar starts (full height from the red panel's base line, y 240, at
    // x 75 + bin), in that window only.
    EXPECT_TRUE(drew(r1, "line 85 240 85 40"));
    EXPECT_FALSE(drew(r1, "line 275 240 275 40"));
    EXPECT_TRUE(drew(r2, "line 275 240 275 40"));
    EXPECT_FALSE(drew(r2, "line 85 240 85 40"));
    // Each channel's bins under its own scroll bars.
    for (const auto& [channel, text] : std::vector<std::pair<int, std::string>>{
             {0, "Median: 10"}, {0, "Minimum: 0"}, {0, "Maximum: 100"}, {1, "Maximum: 255"}, {2, "Median: 10"},
             {2, "Maximum: 255"}})
        EXPECT_TRUE(panel_shows(r1, channel, text)) << channel << " " << text;
    EXPECT_TRUE(panel_shows(r2, 0, "Maximum: 255"));
    EXPECT_TRUE(panel_shows(r2, 0, "Median: 200"));
    xvt_vobj_destroy(w1);
    xvt_vobj_destroy(w2);
}

// A bin above 200 pixels that holds more than a quarter of them is put to
// the user: Yes leaves it out of the peak, No takes it as the peak (the
// middle bar and the count scale follow).
TEST_F(ColourCompositeTest, RangeWindowAsksAboutABinOfMoreThanAQuarter)
{
    // 250 of the 400 red components at 50; green and blue spread.
    const WINDOW w = open_composite(quarter_product("q.img"), 1, 2, 3);
    ASSERT_NE(w, NULL_WIN);
    const struct {
        int answer;
        const char* median;
        const char* scale;  // the count at the top of the red axis
    } cases[] = {{0, "Median: 100", "200"}, {1, "Median: 50", "400"},
                 // Escape and the close button answer No.
                 {-1, "Median: 50", "400"}, {-2, "Median: 50", "400"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        xvtq::clear_log();
        if (c.answer == -1)
            xvtq::answer_ask_escape();
        else if (c.answer == -2)
            xvtq::answer_ask_close();
        else
            xvtq::answer_ask(c.answer);
        const WINDOW r = range_window_of(w);
        ASSERT_TRUE(xvt_vobj_is_valid(r));
        const auto asked = xvtq::texts(xvtq::Modal::Ask);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], "Red Bin 50 contains more than 1/4 of the pixels.\nDo you want to ignore these values?");
        xvtq::pump();
        EXPECT_TRUE(panel_shows(r, 0, c.median));
        EXPECT_EQ(count_label(r, 0, 40), c.scale);
        xvt_vobj_destroy(r);
    }
    xvt_vobj_destroy(w);
}

// The label's no-data values, black in the composite, are no part of the
// counts: 250 of 400 red samples are MISSING_CONSTANT, and no bin asks.
TEST_F(ColourCompositeTest, RangeWindowLeavesTheLabelsNoDataValuesOut)
{
    std::string heavy(250, char(0xFF)), spread;
    for (int k = 0; heavy.size() < 400; ++k)
        heavy.push_back(char(100 + k % 150));
    for (int k = 0; k < 400; ++k)
        spread.push_back(char(k % 255));
    const WINDOW w = open_composite(product("m.img", 20, 20, 8, "UNSIGNED_INTEGER", heavy + spread + spread,
                                            " MINIMUM = 0\r\n MAXIMUM = 255\r\n MISSING_CONSTANT = 16#FF#\r\n"),
                                    1, 2, 3);
    ASSERT_NE(w, NULL_WIN);
    xvtq::clear_log();
    const WINDOW r = range_window_of(w);
    ASSERT_TRUE(xvt_vobj_is_valid(r));
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Ask).empty());
    xvt_vobj_destroy(r);
    xvt_vobj_destroy(w);
}

// Window 133 shows the data's minimum and maximum as soon as it opens:
// real bands with their real values, integer bands as whole numbers.
TEST_F(ColourCompositeTest, RangeWindowShowsTheDataRangeWhenItOpens)
{
    const auto reals = [](const std::vector<float>& v) {
        return std::string(reinterpret_cast<const char*>(v.data()), v.size() * 4);
    };
    std::vector<float> r32;
    for (int b = 0; b < 3; ++b)
        for (int k = 0; k < 4; ++k)
            r32.push_back(64.33f + 0.15f * float(k));  // 64.33 .. 64.78
    std::vector<int16_t> i16 = {-30000, 5, 17418, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    const struct {
        const char* leaf;
        int bits;
        const char* type;
        std::string data, extra;
        const char *lo, *hi;
    } cases[] = {
        {"r.img", 32, "PC_REAL", reals(r32), "", "64.33", "64.78"},
        {"i.img", 16, "LSB_INTEGER", bytes_of(i16), "", "-30000", "17418"},
        {"b.img", 8, "UNSIGNED_INTEGER", std::string(12, '\x05') + "\x09", " MINIMUM = 2\r\n MAXIMUM = 250\r\n", "2",
         "250"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leaf);
        const WINDOW w = open_composite(product(c.leaf, 2, 2, c.bits, c.type, c.data, c.extra), 1, 2, 3);
        ASSERT_NE(w, NULL_WIN) << (errors().empty() ? "" : errors().back());
        const WINDOW r = range_window_of(w);
        ASSERT_TRUE(xvt_vobj_is_valid(r));
        EXPECT_EQ(text(r, 11), c.lo);
        EXPECT_EQ(text(r, 12), c.hi);
        xvt_vobj_destroy(w);
    }
}

// Window 133's Help button asks for help as the Help menu does: the help
// file beside the program opens in the help viewer.
TEST_F(ColourCompositeTest, RangeWindowHelpButtonShowsHelp)
{
    const std::string help_dir = path("help");
    std::filesystem::create_directories(help_dir);
    std::filesystem::copy_file(QUORVEL_HELP_FILE, help_dir + "/quorvel.html");
    xvtq::set_default_dir(help_dir);
    const WINDOW w = open_composite(product("h.img", 2, 2, 8, "UNSIGNED_INTEGER", std::string(12, '\x07')), 1, 2, 3);
    ASSERT_NE(w, NULL_WIN);
    const WINDOW r = range_window_of(w);
    ASSERT_TRUE(xvt_vobj_is_valid(r));
    const int views = xvtq::help_views();
    ASSERT_TRUE(xvtq::press(r, 14));
    EXPECT_EQ(xvtq::help_views(), views + 1);
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::FileOpen).empty());
    EXPECT_TRUE(xvt_vobj_is_valid(r));
    xvt_vobj_destroy(w);
}

// Two colours showing the same band at the same strength have the same
// counts: a bin of more than a quarter of the pixels is asked about once,
// and the answer serves both.
TEST_F(ColourCompositeTest, RangeWindowAsksOnceForColoursOfTheSameCounts)
{
    const std::string p = quarter_product("same.img");
    const struct {
        int r, g, b;
        int answer;
        const char* median;  // every colour of band 1
    } cases[] = {{1, 1, 2, 1, "Median: 50"}, {1, 1, 1, 0, "Median: 100"}, {2, 1, 1, 1, "Median: 50"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.r) + std::to_string(c.g) + std::to_string(c.b));
        const WINDOW w = open_composite(p, c.r, c.g, c.b);
        ASSERT_NE(w, NULL_WIN);
        xvtq::clear_log();
        xvtq::answer_ask(c.answer);
        const WINDOW r = range_window_of(w);
        ASSERT_TRUE(xvt_vobj_is_valid(r));
        const auto asked = xvtq::texts(xvtq::Modal::Ask);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], std::string(c.r == 1 ? "Red" : "Green") +
                                " Bin 50 contains more than 1/4 of the pixels.\nDo you want to ignore these values?");
        xvtq::pump();
        const int bands[3] = {c.r, c.g, c.b};
        for (int k = 0; k < 3; ++k) {
            if (bands[k] == 1) {
                EXPECT_TRUE(panel_shows(r, k, c.median)) << k;
            }
        }
        xvt_vobj_destroy(w);
    }
}

// Window 133's texts can be read whole: the bars' bins clear of the plots
// and of the axis labels ("Maximum: 255" was drawn over "128"), each count
// axis's numbers clear of its frame and of the red panel's controls, for a
// tiny composite and one of a count in the thousands, with the bars at the
// ends of the plot.
TEST_F(ColourCompositeTest, RangeWindowTextsAreDrawnWholeAndClear)
{
    xvtq::set_screen_area(0, 0, 1280, 1024);  // room for the whole window
    std::string big;
    for (int k = 0; k < 3 * 200 * 100; ++k)
        big.push_back(char(k % 3 == 0 ? 9 : k % 256));
    const struct {
        const char* name;
        std::string product;
        bool asks;  // a third of each band's pixels in bin 9, taken as the peak
    } cases[] = {
        {"4 x 4", product("small.img", 4, 4, 8, "UNSIGNED_INTEGER", std::string(48, '\x0a'),
                          " MINIMUM = 0\r\n MAXIMUM = 255\r\n"), false},
        {"200 x 100", product("big.img", 100, 200, 8, "UNSIGNED_INTEGER", big, " MINIMUM = 0\r\n MAXIMUM = 255\r\n"),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WINDOW w = open_composite(c.product, 1, 2, 3);
        ASSERT_NE(w, NULL_WIN);
        xvtq::clear_log();
        for (int k = 0; c.asks && k < 3; ++k)
            xvtq::answer_ask(1);
        const WINDOW r = range_window_of(w);
        EXPECT_EQ(xvtq::texts(xvtq::Modal::Ask).size(), c.asks ? 3u : 0u);
        ASSERT_TRUE(xvt_vobj_is_valid(r));
        xvtq::pump();
        EXPECT_TRUE(panel_shows(r, 0, "Maximum: 255"));
        EXPECT_EQ(drawn::faults(r), std::vector<std::string>{});
        for (int bar : {1, 17, 20})
            xvtq::scroll(r, HVSCROLL, SC_THUMB, 254, bar);
        xvtq::pump();
        EXPECT_EQ(drawn::faults(r), std::vector<std::string>{});
        xvt_vobj_destroy(w);
    }
}

// Histogram window 107 over image windows of generated 8-bit products: the
// counts and bars it draws, the quarter-of-the-pixels question, the bar
// mapping (plain and inverted), each palette's ends, Apply and Cancel, and
// two windows over two images keeping their own state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "drawn_texts.h"
#include "image_commands_fixture.h"

namespace {

constexpr int kCancel = 1, kApply = 2, kMinBar = 3, kMaxBar = 4, kPeakBar = 5, kTopo = 9;

// 40 x 40 pixels: `peak_count` of `peak`, 100 of 9, the rest spread six at
// a time over 20 upwards.
std::vector<unsigned char> peaked(unsigned char peak, int peak_count = 300)
{
    std::vector<unsigned char> px;
    px.insert(px.end(), size_t(peak_count), peak);
    px.insert(px.end(), 100, 9);
    for (int i = 0; px.size() < 1600; ++i)
        px.push_back(static_cast<unsigned char>(20 + i / 6));
    return px;
}

// The number of the count axis drawn in the margin left of the plot,
// centred on row `row`.
std::string count_label(WINDOW w, int row)
{
    for (const auto& t : xvtq::texts_drawn(w))
        if (t.box.right <= 75 && std::abs((t.box.top + t.box.bottom) / 2 - row) <= 2)
            return t.text;
    return "(none)";
}

bool drew(WINDOW w, const std::string& op)
{
    const auto log = xvtq::draw_log(w);
    return std::find(log.begin(), log.end(), op) != log.end();
}

}  // namespace

class HistogramWindowTest : public ImageCommandsTest {
protected:
    // Opens the histogram window over image window w.
    static WINDOW histogram(WINDOW w)
    {
        xvtq::menu(w, 1050);
        xvtq::pump();
        return bundle_of(w)->lstate->vhflag;
    }
    static void scroll(WINDOW hist, int bar, SCROLL_CONTROL what, int pos = 0)
    {
        xvtq::scroll(hist, HVSCROLL, what, pos, bar);
        xvtq::pump();
    }
};

TEST_F(HistogramWindowTest, DrawsCountsBarsAndLabels)
{
    const WINDOW w = open8("h.img", 40, 40, peaked(5));
    ASSERT_NE(w, NULL_WIN);
    const WINDOW hist = histogram(w);
    ASSERT_TRUE(xvt_vobj_is_valid(hist));
    xvtq::WinInfo info;
    ASSERT_TRUE(xvtq::info(hist, &info));
    EXPECT_EQ(info.title, "Quorvel - View Histogram - " + std::string(bundle_of(w)->lstate->file_id).substr(0, 60));
    // Peak 300 (not above a quarter of 1600): scale 2, so the axis reads
    // 400 and 200.
    EXPECT_EQ(count_label(hist, 40), "400");
    EXPECT_EQ(count_label(hist, 140), "200");
    EXPECT_EQ(count_label(hist, 240), "0");
    EXPECT_TRUE(drew(hist, "line 75 240 75 40"));    // minimum bar at 0, red
    EXPECT_TRUE(drew(hist, "line 428 240 428 40"));  // maximum bar at 255
    EXPECT_TRUE(drew(hist, "line 81 240 81 40"));    // middle bar on the peak, 5
    EXPECT_TRUE(drew(hist, "line 87 240 87 190"));   // 100 pixels of 9: 50 high
    EXPECT_TRUE(drew(hist, "line 102 240 102 237")); // 6 pixels of 20: 3 high
    EXPECT_TRUE(drawn::shows(hist, "Peak: 5"));
    EXPECT_TRUE(drawn::shows(hist, "Median: 86"));
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Ask).empty());

    // The middle bar moved one bin slides the histogram with it; the
    // median of the image stays.
    scroll(hist, kPeakBar, SC_LINE_DOWN);
    EXPECT_TRUE(drew(hist, "line 88 240 88 190"));
    EXPECT_TRUE(drawn::shows(hist, "Peak: 6"));
    EXPECT_TRUE(drawn::shows(hist, "Median: 86"));
    EXPECT_EQ(xvtq::sbar(xvt_win_get_ctl(hist, kPeakBar), HVSCROLL).pos, 6);

    // The minimum dragged past the maximum stops one bin below it.
    xvtq::mouse(hist, E_MOUSE_DOWN, 75, 100);
    xvtq::mouse(hist, E_MOUSE_UP, 440, 100);
    xvtq::pump();
    EXPECT_TRUE(drawn::shows(hist, "Minimum: 254"));

    // A second View Histogram only brings the window forward.
    EXPECT_EQ(histogram(w), hist);
    EXPECT_EQ(xvtq::windows_of(QL_WIN_HISTOGRAM_RID).size(), 1u);
}

// "Median" is the middle of the image's values, not the peak the middle bar
// starts on (an image whose most common value is 10 and whose median is 13
// read "Median: 10").
TEST(HistogramMedian, IsTheLowerMiddleOfAllCountedValues)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, long long>> counts;  // value, pixels
        int median;
    } cases[] = {
        {"nothing counted", {}, 0},
        {"one value", {{200, 7}}, 200},
        {"peak 10 below the median", {{10, 40}, {13, 30}, {14, 20}, {250, 11}}, 13},
        {"an even count takes the lower middle", {{3, 2}, {8, 2}}, 3},
        {"the middle pixel is the first of a bin", {{0, 5}, {1, 1}, {255, 5}}, 1},
        {"all at the top", {{255, 1000000000000LL}}, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        long long counts[256] = {};
        for (const auto& [value, n] : c.counts)
            counts[value] = n;
        EXPECT_EQ(ql_histogram_median(counts), c.median);
    }
}

TEST_F(HistogramWindowTest, QuarterOfThePixelsIsAskedAboutOnce)
{
    struct Case {
        int answer;  // 0 Yes: leave the bin out; 1 No: take it; -1 Escape, -2 close: as No
        const char* top_label;
        const char* peak;
    };
    const Case cases[] = {{0, "200", "Peak: 9"}, {1, "1000", "Peak: 0"}, {-1, "1000", "Peak: 0"}, {-2, "1000", "Peak: 0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        xvtq::clear_log();
        const WINDOW w = open8("q.img", 40, 40, peaked(0, 800));
        if (c.answer == -1)
            xvtq::answer_ask_escape();
        else if (c.answer == -2)
            xvtq::answer_ask_close();
        else
            xvtq::answer_ask(c.answer);
        const WINDOW hist = histogram(w);
        ASSERT_TRUE(xvt_vobj_is_valid(hist));
        EXPECT_EQ(xvtq::texts(xvtq::Modal::Ask),
                  std::vector<std::string>{"Bin 0 contains more than 1/4 of the pixels.\nDo you want to ignore these values?"});
        EXPECT_EQ(count_label(hist, 40), c.top_label);
        EXPECT_TRUE(drawn::shows(hist, c.peak));
        EXPECT_TRUE(drawn::shows(hist, "Median: 0"));
        xvt_vobj_destroy(w);
        EXPECT_FALSE(xvt_vobj_is_valid(hist));
    }
}

TEST_F(HistogramWindowTest, BarMapping)
{
    struct Case {
        int l, r, m, peak;
        bool inverted;
        std::vector<std::pair<int, int>> values;  // display value -> colour index
    };
    const Case cases[] = {
        {0, 255, 40, 40, false, {{0, 0}, {128, 128}, {255, 255}}},
        // Reversed, the ends stay apart.
        {0, 255, 40, 40, true, {{0, 255}, {1, 254}, {253, 2}, {254, 1}, {255, 0}}},
        {100, 150, 7, 7, false, {{0, 0}, {99, 0}, {100, 0}, {125, 128}, {149, 250}, {150, 255}, {255, 255}}},
        {100, 150, 7, 7, true, {{99, 255}, {125, 127}, {150, 0}}},
        // The median one above the peak shifts the mapping by one value.
        {0, 255, 41, 40, false, {{0, 1}, {254, 255}, {255, 255}}},
    };
    for (const Case& c : cases) {
        unsigned char out[256];
        ql_histogram_mapping(c.l, c.r, c.m, c.peak, c.inverted, out);
        for (const auto& [v, index] : c.values)
            EXPECT_EQ(out[v], index) << c.l << ".." << c.r << (c.inverted ? " inverted" : "") << " value " << v;
    }
}

TEST_F(HistogramWindowTest, PaletteEnds)
{
    struct Case {
        short palette;
        unsigned long first, last;
    };
    const Case cases[] = {
        {GREYSCALE, 0x000000, 0xFFFFFF}, {REDORANGE, 0x000000, 0xFFFFFF}, {BGRAY, 0x000000, 0xFFFF00},
        {PRISM, 0x000000, 0xFFFFFF},     {TOPO, 0x0000A8, 0xC42C00},      {RAMP, 0x000000, 0xFFFFFF},
        {CONTOUR, 0x000080, 0xF73D00},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetPaletteColor(c.palette, 0), c.first) << c.palette;
        EXPECT_EQ(GetPaletteColor(c.palette, 255), c.last) << c.palette;
    }
    // A few rules inside the tables.
    EXPECT_EQ(GetPaletteColor(REDORANGE, 176), 0xFF6900UL);  // g = 255 * 56 / 135
    EXPECT_EQ(GetPaletteColor(PRISM, 67), 0xFF0000UL | (255UL * 3 / 64) << 8);
    EXPECT_EQ(GetPaletteColor(RAMP, 9), 0x242400UL);
    EXPECT_EQ(GetPaletteColor(CONTOUR, 16), 0x0000FFUL);  // band 0, step 16
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(GetPaletteColor(7, 0), COLOR(-1));
    EXPECT_EQ(errors(), std::vector<std::string>{"Histogram - Invalid palette requested"});
}

TEST_F(HistogramWindowTest, CancelPutsTheFirstPaletteBackAndApplyWritesThePixels)
{
    const std::vector<unsigned char> px = peaked(5);
    const WINDOW w = open8("a.img", 40, 40, px);
    ASSERT_NE(w, NULL_WIN);
    Genstate* g = bundle_of(w);

    WINDOW hist = histogram(w);
    EXPECT_TRUE(xvtq::press(hist, kTopo));
    EXPECT_EQ(clut(w)[0], 0x0000A8UL);
    EXPECT_EQ(g->istate->palette_id, TOPO);
    EXPECT_EQ(xvtq::window_palette(w), g->istate->curr_palette);
    EXPECT_TRUE(xvtq::press(hist, kCancel));
    EXPECT_FALSE(xvt_vobj_is_valid(hist));
    EXPECT_EQ(g->lstate->vhflag, NULL_WIN);
    EXPECT_EQ(g->istate->palette_id, GREYSCALE);
    EXPECT_EQ(clut(w)[0], 0UL);
    EXPECT_EQ(clut(w)[200], grey(200));
    EXPECT_EQ(pixels(w), px);

    hist = histogram(w);
    scroll(hist, kMinBar, SC_THUMB, 100);
    scroll(hist, kMaxBar, SC_THUMB, 150);
    // The preview rewrites the lookup table only.
    EXPECT_EQ(clut(w)[125], grey(128));
    EXPECT_EQ(pixels(w), px);
    EXPECT_TRUE(xvtq::press(hist, kApply));
    EXPECT_FALSE(xvt_vobj_is_valid(hist));
    const auto after = pixels(w);
    for (size_t i = 0; i < px.size(); ++i) {
        const int v = px[i];
        const float x = (v - 100) * (255.0f / 50) + 0.5f;
        ASSERT_EQ(after[i], x < 0 ? 0 : x > 255 ? 255 : int(x)) << "value " << v;
    }
    EXPECT_EQ(clut(w)[125], grey(125));
    EXPECT_TRUE(errors().empty());
}

TEST_F(HistogramWindowTest, TwoWindowsKeepTheirOwnState)
{
    const WINDOW a = open8("a.img", 40, 40, peaked(5));
    const WINDOW b = open8("b.img", 40, 40, peaked(50));
    ASSERT_NE(a, b);
    const WINDOW ha = histogram(a);
    const WINDOW hb = histogram(b);
    ASSERT_NE(ha, hb);
    scroll(ha, kPeakBar, SC_PAGE_DOWN);
    xvt_dwin_invalidate_rect(hb, nullptr);
    xvtq::pump();
    EXPECT_TRUE(drawn::shows(ha, "Peak: 21"));
    EXPECT_TRUE(drawn::shows(hb, "Peak: 50"));
    // Each draws its own image's counts, slid by its own median: the 100
    // pixels of 9 show at 9 - peak + median.
    EXPECT_TRUE(drew(ha, "line 109 240 109 190"));  // bin 25 = 9 - 5 + 21
    EXPECT_TRUE(drew(hb, "line 87 240 87 190"));    // bin 9 = 9 - 50 + 50
    // Closing a's window leaves b's working on b's image.
    xvt_vobj_destroy(ha);
    scroll(hb, kPeakBar, SC_LINE_UP);
    EXPECT_TRUE(drawn::shows(hb, "Peak: 49"));
    EXPECT_EQ(clut(b)[0], grey(0));
    EXPECT_EQ(clut(b)[254], grey(253));
}

// Every text of the window can be read whole: inside the window, clear of
// the other texts, of the controls and of the plot, whatever the counts'
// size (a count axis of seven digits, cut or run into the plot when placed
// by a guessed width per digit) and wherever the bars stand.
TEST_F(HistogramWindowTest, TextsAreDrawnWholeAndClear)
{
    struct Case {
        const char* name;
        long lines, samples;
        std::vector<unsigned char> px;
        int answer;  // to the quarter-of-the-pixels question, -1 none
        const char* top_count;
    };
    std::vector<unsigned char> small;
    for (int i = 0; i < 50; ++i)
        small.push_back(static_cast<unsigned char>(i * 5));
    std::vector<unsigned char> large(1000L * 1000L, 200);
    for (size_t i = 0; i < large.size(); i += 2)
        large[i] = static_cast<unsigned char>(i % 251);
    const Case cases[] = {
        {"10 x 5, a pixel a bin", 5, 10, small, -1, "200"},
        {"a peak of 300", 40, 40, peaked(5), -1, "400"},
        {"half a million pixels and more in one bin, taken", 1000, 1000, large, 1, "502000"},
        {"every pixel in one bin, taken", 2000, 2000, std::vector<unsigned char>(4000000, 7), 1, "4000200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WINDOW w = open8("t.img", c.lines, c.samples, c.px);
        ASSERT_NE(w, NULL_WIN);
        if (c.answer >= 0)
            xvtq::answer_ask(c.answer);
        const WINDOW hist = histogram(w);
        ASSERT_TRUE(xvt_vobj_is_valid(hist));
        EXPECT_EQ(count_label(hist, 40), c.top_count);
        EXPECT_EQ(drawn::faults(hist), std::vector<std::string>{});
        // The bars at the plot's ends and its middle.
        scroll(hist, kMinBar, SC_THUMB, 254);
        scroll(hist, kPeakBar, SC_THUMB, 128);
        EXPECT_TRUE(drawn::shows(hist, "Maximum: 255"));
        EXPECT_EQ(drawn::faults(hist), std::vector<std::string>{});
        xvt_vobj_destroy(w);
    }
}

// A small image's histogram: the count axis reads 0 at its base, 100 and
// 200 above; a bin of one or two pixels shows as a bar one or two pixels
// high on the plot's white, not hidden under the frame, and the middle bar
// starts on the fullest bin.
TEST_F(HistogramWindowTest, SmallImageShowsEveryCount)
{
    std::vector<unsigned char> px = {100, 100, 100, 150, 150, 200};
    for (int i = 0; px.size() < 50; ++i)
        px.push_back(static_cast<unsigned char>(i));
    const WINDOW w = open8("s.img", 5, 10, px);
    ASSERT_NE(w, NULL_WIN);
    const WINDOW hist = histogram(w);
    ASSERT_TRUE(xvt_vobj_is_valid(hist));
    EXPECT_EQ(count_label(hist, 40), "200");
    EXPECT_EQ(count_label(hist, 140), "100");
    EXPECT_EQ(count_label(hist, 240), "0");
    EXPECT_TRUE(drawn::shows(hist, "Peak: 100"));
    const xvtq::Capture cap = xvtq::grab(hist);
    const auto column = [](int bin) { return 75 + int(bin * 355 / 256.0); };
    const uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF;
    const struct {
        int bin, height;
    } bars[] = {{150, 2}, {200, 1}, {60, 0}, {20, 1}};
    for (const auto& b : bars) {
        SCOPED_TRACE(b.bin);
        const int x = column(b.bin);
        for (int k = 0; k < b.height; ++k)
            EXPECT_EQ(cap.at(x, 240 - k), kBlack) << "row " << 240 - k;
        EXPECT_EQ(cap.at(x, 240 - b.height), kWhite);
    }
}

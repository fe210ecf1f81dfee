// Stretch Display, Invert, Undo Display and Stretch Image on image windows
// opened from generated 8-bit products: the lookup table and pixels after
// each command sequence, the degenerate histograms, the colour composite's
// brightening, the slide show's stretch and the invalid-state refusals.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <utility>
#include <vector>

#include "image_commands_fixture.h"

namespace {

// 1000 pixels, values 1..200 five times each: low 2, high 199.
std::vector<unsigned char> spread()
{
    std::vector<unsigned char> px;
    for (int i = 0; i < 1000; ++i)
        px.push_back(static_cast<unsigned char>(1 + i % 200));
    return px;
}

// 30 pixels of 10 and 10 of 0: low and high are both 10.
std::vector<unsigned char> tens()
{
    std::vector<unsigned char> px(40, 10);
    for (int i = 0; i < 10; ++i)
        px[size_t(i) * 4] = 0;
    return px;
}

}  // namespace

class StretchCommandsTest : public ImageCommandsTest {
protected:
    void TearDown() override
    {
        timed_browse = 0;
        browse_stretch_image = 0;
        browse_interval = 0;
        ImageCommandsTest::TearDown();
    }
};

TEST_F(StretchCommandsTest, LookupTableAfterEachCommandSequence)
{
    struct Case {
        const char* what;
        std::vector<unsigned char> px;
        std::vector<MENU_TAG> commands;
        std::vector<std::pair<int, unsigned>> entries;  // lookup index -> grey level
    };
    const Case cases[] = {
        {"stretch display", spread(), {1042}, {{1, 0}, {2, 0}, {100, 127}, {199, 255}, {255, 255}}},
        {"stretch display twice", spread(), {1042, 1042}, {{2, 0}, {100, 127}, {199, 255}}},
        {"invert", spread(), {1027}, {{0, 255}, {100, 155}, {254, 1}, {255, 0}}},
        {"invert then undo", spread(), {1027, 1023}, {{0, 0}, {100, 100}, {255, 255}}},
        {"stretch then undo", spread(), {1042, 1023}, {{2, 2}, {100, 100}}},
        {"stretch image leaves the identity", spread(), {1028}, {{0, 0}, {100, 100}, {255, 255}}},
        // One index holds the whole middle: no division by zero, black up
        // to it and white above.
        {"low equals high", tens(), {1042}, {{0, 0}, {9, 0}, {10, 0}, {11, 255}, {255, 255}}},
        // No pixel above 0: no shares at all.
        {"only zeros", std::vector<unsigned char>(40, 0), {1042}, {{0, 0}, {1, 255}, {128, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WINDOW w = open8("s.img", long(c.px.size() / 40), 40, c.px);
        ASSERT_NE(w, NULL_WIN);
        for (MENU_TAG t : c.commands)
            EXPECT_TRUE(xvtq::menu(w, t));
        const auto table = clut(w);
        for (const auto& [index, level] : c.entries)
            EXPECT_EQ(table[size_t(index)], grey(level)) << "entry " << index;
        xvt_vobj_destroy(w);
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(StretchCommandsTest, OnlyStretchImageChangesPixels)
{
    const std::vector<unsigned char> px = spread();
    const WINDOW w = open8("s.img", 25, 40, px);
    ASSERT_NE(w, NULL_WIN);
    for (MENU_TAG t : {1042, 1027, 1023})
        xvtq::menu(w, t);
    EXPECT_EQ(pixels(w), px);

    xvtq::menu(w, 1028);
    const auto after = pixels(w);
    for (size_t i = 0; i < px.size(); ++i) {
        const int expect = px[i] <= 2 ? 0 : px[i] >= 199 ? 255 : int((px[i] - 2) * (255.0f / 197) + 0.5f);
        ASSERT_EQ(after[i], expect) << "pixel " << i << " was " << int(px[i]);
    }
    // A second Stretch Image stretches the stretched pixels again; Stretch
    // Display afterwards counts the new pixels.
    xvtq::menu(w, 1028);
    EXPECT_NE(pixels(w), after);
    xvtq::menu(w, 1042);
    EXPECT_EQ(clut(w)[255], grey(255));
}

TEST_F(StretchCommandsTest, SlideShowStretchesWhenAsked)
{
    timed_browse = 1;
    browse_stretch_image = 1;
    browse_interval = 6000;
    const WINDOW w = open8("s.img", 25, 40, spread());
    ASSERT_NE(w, NULL_WIN);
    EXPECT_EQ(clut(w)[100], grey(127));
}

TEST_F(StretchCommandsTest, CompositeChannelsBrightenByTheBrightestValue)
{
    struct Case {
        unsigned long brightest;
        unsigned long word, expect;
    };
    const Case cases[] = {{100, 0x643219, 0xC86432}, {128, 0x804020, 0x804020}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.brightest);
        xvtq::clear_log();
        Genstate* g = bundle(path("c.img"));
        g->lstate->bnd_sel_flag = 1;
        g->istate = static_cast<Istate*>(xvt_mem_zalloc(sizeof(Istate)));
        g->istate->curr_image = xvt_image_create(XVT_IMAGE_RGB, 2, 1, nullptr);
        unsigned char* row = xvt_image_get_scanline(g->istate->curr_image, 0);
        const unsigned long long words[2] = {c.word, c.brightest};
        for (int k = 0; k < 6; ++k)
            row[k] = static_cast<unsigned char>(words[k / 3] >> (16 - 8 * (k % 3)));
        const WINDOW w = product_window(g);
        // The channels are worked on in place, row by row: the command
        // needs no memory of its own, so a shortage cannot stop it.
        xvtq::fail_nth(xvtq::Fault::MemZalloc, 1);
        send_command(w, 1028);
        xvtq::fail_nth(xvtq::Fault::MemZalloc, 0);
        EXPECT_TRUE(errors().empty());
        EXPECT_EQ(xvt_image_get_pixel(g->istate->curr_image, 0, 0), c.expect);
        // Exports write 8-bit pixels, which a composite does not have.
        EXPECT_FALSE(ql_exports_allowed(g));
        send_command(w, 1024);
        EXPECT_EQ(errors().back(), "Save gif - only one-band images can be saved");
        xvt_vobj_destroy(w);
    }
}

// An empty share (no pixel above 0) and a single index holding the middle
// must be handled before any division: with the processor trapping on
// division by zero and invalid operations, the stretch still completes.
TEST_F(StretchCommandsTest, DegenerateHistogramsNeverDivideByZero)
{
    long long only_zeros[256] = {};
    only_zeros[0] = 40;
    long long one_index[256] = {};
    one_index[0] = 10;
    one_index[10] = 30;
    unsigned char a[256], b[256];
    feclearexcept(FE_ALL_EXCEPT);
    const int old = feenableexcept(FE_DIVBYZERO | FE_INVALID);
    ql_percentile_lookup(only_zeros, a);
    ql_percentile_lookup(one_index, b);
    fedisableexcept(FE_ALL_EXCEPT);
    feenableexcept(old);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 255);
    EXPECT_EQ(b[10], 0);
    EXPECT_EQ(b[11], 255);
}

TEST_F(StretchCommandsTest, InvalidStateIsRefusedByName)
{
    const std::pair<MENU_TAG, const char*> cases[] = {
        {1042, "Image Stretch - invalid state"}, {1027, "Image Invert - invalid state"},
        {1023, "Image Undo - invalid state"},    {1028, "Image Stretch - invalid state"},
        {1050, "View Histogram - invalid state"}, {1024, "Save gif - invalid state"},
        {1062, "Save jpeg - invalid state"},
    };
    Genstate* g = bundle(path("x.img"));
    g->lstate->vflag = 0;
    const WINDOW w = product_window(g);
    for (const auto& [tag, text] : cases) {
        xvtq::clear_log();
        send_command(w, tag);
        EXPECT_EQ(errors(), std::vector<std::string>{text}) << tag;
    }
    xvt_vobj_destroy(w);
}

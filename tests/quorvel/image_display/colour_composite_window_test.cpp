// The colour composite window's life with its band selection dialog: the
// dialog's checks, the window's bars, the strengths, a new band selection,
// the slide show's timer, and every dialog and range window closing with
// the composite; a composite writes no files.
#include <gtest/gtest.h>

#include "colour_composite_fixture.h"

// Bands run 1..BANDS: band 0, an empty entry and a band past the count are
// refused, and no window opens.
// A composite taller than its window gets the bar that scrolls down, and
// none across for rows that fit.
TEST_F(ColourCompositeTest, WindowHasABarOnlyAlongASideThatDoesNotFit)
{
    xvtq::set_screen_area(0, 0, 2560, 1600);
    const std::string p = product("tall.img", 500, 256, 8, "UNSIGNED_INTEGER", std::string(500 * 256 * 3, '\x40'));
    const WINDOW w = open_composite(p, 1, 2, 3);
    ASSERT_NE(w, NULL_WIN);
    EXPECT_EQ(xvt_vobj_get_flags(w) & (WSF_HSCROLL | WSF_VSCROLL), WSF_VSCROLL);
    RCT client{};
    xvt_vobj_get_client_rect(w, &client);
    EXPECT_EQ(client.bottom, 400);
    EXPECT_EQ(client.right, 450);
}

TEST_F(ColourCompositeTest, BandsOutsideOneToBandsAreRefused)
{
    const std::string p = product("b.img", 1, 2, 8, "UNSIGNED_INTEGER", std::string(6, '\x05'));
    EXPECT_EQ(open_composite(p, 0, 1, 2), NULL_WIN);
    EXPECT_EQ(notes().back(), "The band choices must be 1 to 3");
    const WINDOW dlg = xvtq::find_window(kDialog);
    ASSERT_NE(dlg, NULL_WIN);  // the dialog stays for another try
    for (const char* typed : {"0", "4", "abc", "0001"}) {
        SCOPED_TRACE(typed);
        xvtq::clear_log();
        set(dlg, 19, "2");
        xvtq::edit(dlg, 12, typed);
        EXPECT_EQ(notes().back(), "Entry must be an integer with a value of at least 1 and less than 4");
        EXPECT_EQ(text(dlg, 19), std::string("2"));
    }
    // Stepping down stops at band 1.
    set(dlg, 19, "1");
    xvtq::press(dlg, 5);
    EXPECT_EQ(text(dlg, 19), std::string("1"));
    xvtq::close(dlg);
    xvtq::pump();
}

TEST_F(ColourCompositeTest, StrengthStepsStickAtBothEnds)
{
    const struct {
        const char* in;
        bool up;
        const char* out;
    } cases[] = {{"0.9", true, "1.0"}, {"1.0", true, "1.0"}, {"1.0", false, "0.9"},
                 {"0.0", false, "0.0"}, {".5", true, ".5"},  {"0.3", true, "0.4"}};
    for (const auto& c : cases) {
        char s[10] = {};
        std::strcpy(s, c.in);
        c.up ? incr_the_digits(s) : decr_the_digits(s);
        EXPECT_STREQ(s, c.out) << c.in;
    }
}

// No scratch or pixel file is written anywhere: not in the start directory
// (where the user's own files live), not beside the product.
TEST_F(ColourCompositeTest, CompositeWritesNoFiles)
{
    const std::string p = product("f.img", 2, 2, 8, "UNSIGNED_INTEGER", std::string(12, '\x07'));
    write("color_image.bmp", "user's own file");
    const auto listing = [&](const std::string& d) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(d))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto before_dir = listing(path("")), before_cwd = listing(".");
    const WINDOW w = open_composite(p, 1, 2, 3);
    ASSERT_NE(w, NULL_WIN);
    EXPECT_EQ(listing(path("")), before_dir);
    EXPECT_EQ(listing("."), before_cwd);
    EXPECT_EQ(read(path("color_image.bmp")), "user's own file");
    xvt_vobj_destroy(w);
}

// A composite whose window cannot be made is dropped with the bundle: the
// boxes say so, nothing is kept for a window that never came, and the next
// composite opens.
TEST_F(ColourCompositeTest, CompositeOfAWindowThatCannotBeMadeIsDropped)
{
    const std::string p = product("d.img", 2, 2, 8, "UNSIGNED_INTEGER", std::string(12, '\x07'));
    xvtq::clear_log();
    xvtq::fail_nth(xvtq::Fault::CtlCreate, 1);  // the window's read-out
    EXPECT_EQ(open_composite(p, 1, 2, 3), NULL_WIN);
    xvtq::fail_nth(xvtq::Fault::CtlCreate, 0);
    EXPECT_EQ(xvtq::find_window(kDialog), NULL_WIN);
    EXPECT_EQ(leaks_now(), 0);
    bool said = false;
    for (const auto& m : xvtq::log())
        said = said || m.text.find("unable to create window") != std::string::npos;
    EXPECT_TRUE(said);
    const WINDOW w = open_composite(p, 1, 2, 3);
    ASSERT_NE(w, NULL_WIN);
    xvt_vobj_destroy(w);
}

// A timer that is not the slide show's (the error trap's, say) leaves the
// window up; the band commands are on, the exports off; closing the window
// closes its band dialog and window 133.
TEST_F(ColourCompositeTest, WindowLifeWithItsDialogAndRangeWindow)
{
    const std::string p = product("l.img", 2, 2, 8, "UNSIGNED_INTEGER", std::string(12, '\x07'));
    const WINDOW w = open_composite(p, 1, 2, 3);
    ASSERT_NE(w, NULL_WIN);
    EVENT tick{};
    tick.type = E_TIMER;
    xvtq::send(w, tick);
    xvtq::pump();
    ASSERT_TRUE(xvt_vobj_is_valid(w));
    for (MENU_TAG tag : {1024, 1025, 1062, 1063})
        EXPECT_FALSE(xvtq::menu_enabled(w, tag)) << tag;
    for (MENU_TAG tag : {1053, 1056})
        EXPECT_TRUE(xvtq::menu_enabled(w, tag)) << tag;
    send_command(w, 1053);
    xvtq::pump();
    const WINDOW dlg = xvtq::find_window(kDialog);
    ASSERT_NE(dlg, NULL_WIN);
    EXPECT_EQ(text(dlg, 18), std::string("3"));
    send_command(w, 1056);
    xvtq::pump();
    const WINDOW range = xvtq::find_window(kRange);
    ASSERT_NE(range, NULL_WIN);
    xvtq::close(w);
    xvtq::pump();
    EXPECT_FALSE(xvt_vobj_is_valid(dlg));
    EXPECT_FALSE(xvt_vobj_is_valid(range));
}

// Rebuilding from the window's own dialog replaces its pixels in place.
TEST_F(ColourCompositeTest, BandSelectionRebuildsIntoTheSameWindow)
{
    const std::vector<uint8_t> px = {0, 255, 100, 200, 50, 150};
    const WINDOW w = open_composite(product("r.img", 1, 2, 8, "UNSIGNED_INTEGER", bytes_of(px)), 1, 1, 1);
    ASSERT_NE(w, NULL_WIN);
    send_command(w, 1053);
    xvtq::pump();
    const WINDOW dlg = xvtq::find_window(kDialog);
    set(dlg, 19, "3");
    set(dlg, 17, "2");
    xvtq::press(dlg, 11);
    xvtq::pump();
    EXPECT_FALSE(xvt_vobj_is_valid(dlg));
    EXPECT_EQ(words(w), expected({50, 150}, {100, 200}, {0, 255}, 0, 255));
    xvt_vobj_destroy(w);
}

// During a timed slide show the composite window closes itself after twice
// the browse interval.
TEST_F(ColourCompositeTest, SlideShowCompositeClosesOnItsTimer)
{
    const std::string p = product("s.img", 2, 2, 8, "UNSIGNED_INTEGER", std::string(12, '\x07'));
    timed_browse = 1;
    browse_interval = 6000;
    const WINDOW w = open_composite(p, 1, 2, 3);
    timed_browse = 0;
    ASSERT_NE(w, NULL_WIN);
    xvtq::advance_ms(11999);
    EXPECT_TRUE(xvt_vobj_is_valid(w));
    xvtq::advance_ms(1);
    EXPECT_FALSE(xvt_vobj_is_valid(w));
}

// The windows a composite window opens on its bundle, in the orders a user
// opens them: each band selection dialog 132 and window 133 closes with
// the composite window (one dialog per composite: a second Band Selection
// brings the open one forward), and nothing left behind uses the freed
// bundle (the sanitizers would stop the run).
TEST_F(ColourCompositeTest, EveryBandDialogAndRangeWindowClosesWithTheComposite)
{
    enum Step { Range, Dialog, DialogApply };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } orders[] = {
        {"133, 132", {Range, Dialog}},
        {"132, 132", {Dialog, Dialog}},
        {"133, 132, 133", {Range, Dialog, Range}},
        {"133, 132 applied", {Range, DialogApply}},
        {"132, 133, 132", {Dialog, Range, Dialog}},
    };
    const std::string p = product("o.img", 4, 4, 8, "UNSIGNED_INTEGER", std::string(48, '\x21'),
                                  " MINIMUM = 0\r\n MAXIMUM = 255\r\n");
    for (const auto& o : orders) {
        SCOPED_TRACE(o.name);
        const WINDOW w = open_composite(p, 1, 2, 3);
        ASSERT_NE(w, NULL_WIN);
        for (Step s : o.steps) {
            xvtq::menu(w, s == Range ? 1056 : 1053);
            xvtq::pump();
            if (s == DialogApply) {
                xvtq::press(xvtq::find_window(kDialog), 11);
                xvtq::pump();
            }
            // Never two dialogs 132 or two windows 133 for one composite.
            EXPECT_LE(xvtq::windows_of(kDialog).size(), 1u);
            EXPECT_LE(xvtq::windows_of(kRange).size(), 1u);
        }
        xvtq::close(w);
        xvtq::pump();
        ASSERT_FALSE(xvt_vobj_is_valid(w));
        const std::vector<WINDOW> dialogs = xvtq::windows_of(kDialog), ranges = xvtq::windows_of(kRange);
        EXPECT_TRUE(dialogs.empty());
        EXPECT_TRUE(ranges.empty());
        // Whatever survived is pressed as a user would.
        for (WINDOW d : dialogs)
            for (int id : {6, 27, 11})
                xvtq::press(d, id);
        for (WINDOW r : ranges)
            for (int id : {14, 13})
                xvtq::press(r, id);
        xvtq::pump();
        for (WINDOW left : xvtq::windows_of(kDialog))
            xvt_vobj_destroy(left);
        for (WINDOW left : xvtq::windows_of(kRange))
            xvt_vobj_destroy(left);
    }
}

// A second Band Selection brings the composite's open dialog forward with
// what the user has put into it so far.
TEST_F(ColourCompositeTest, SecondBandSelectionKeepsTheOpenDialog)
{
    const WINDOW w = open_composite(product("k.img", 2, 2, 8, "UNSIGNED_INTEGER", std::string(12, '\x07')), 1, 2, 3);
    ASSERT_NE(w, NULL_WIN);
    xvtq::menu(w, 1053);
    xvtq::pump();
    const WINDOW dlg = xvtq::find_window(kDialog);
    ASSERT_NE(dlg, NULL_WIN);
    xvtq::press(dlg, 5);  // red one band back: 1 stays 1
    xvtq::press(dlg, 8);  // green one forward: 3
    xvtq::menu(w, 1053);
    xvtq::pump();
    EXPECT_EQ(xvtq::windows_of(kDialog), std::vector<WINDOW>{dlg});
    EXPECT_EQ(text(dlg, 17), "3");
    xvt_vobj_destroy(w);
}

// An empty band or strength field is no entry: clicking into it and out
// again says nothing.  Entries typed and not yet checked (Apply pressed
// without the focus leaving the field) are checked when Apply is pressed.
TEST_F(ColourCompositeTest, BandDialogChecksEntriesNotEmptyFields)
{
    const std::string p = product("e.img", 1, 2, 8, "UNSIGNED_INTEGER", std::string(6, '\x05'));
    cmdline_fname = p;
    open_object(0);
    xvtq::pump();
    const WINDOW dlg = xvtq::find_window(kDialog);
    ASSERT_NE(dlg, NULL_WIN);
    xvtq::clear_log();
    for (int id : {12, 13, 14, 32, 33, 34}) {
        EXPECT_TRUE(xvtq::edit(dlg, id, ""));  // in and out, nothing typed
        xvtq::edit(dlg, id, id < 32 ? "2" : "0.2");
        EXPECT_TRUE(xvtq::edit(dlg, id, ""));  // typed, then cleared
    }
    EXPECT_TRUE(notes().empty()) << notes().front();
    // A band accepted on leaving its field, then stepped: Apply keeps the
    // step.
    xvtq::edit(dlg, 12, "2");
    EXPECT_EQ(text(dlg, 19), "2");
    xvtq::press(dlg, 6);
    EXPECT_EQ(text(dlg, 19), "3");
    // A refused entry still typed in its field at Apply: the note, and the
    // dialog stays with nothing opened.
    xvtq::edit(dlg, 13, "9", false);
    xvtq::press(dlg, 11);
    xvtq::pump();
    ASSERT_EQ(notes().size(), 1u);
    EXPECT_EQ(notes()[0], "Entry must be an integer with a value of at least 1 and less than 4");
    EXPECT_TRUE(xvt_vobj_is_valid(dlg));
    EXPECT_EQ(xvtq::find_window(kWindow), NULL_WIN);
    // Valid entries still in their fields are taken at Apply.
    xvtq::edit(dlg, 13, "2", false);
    xvtq::edit(dlg, 34, "0.5", false);
    xvtq::press(dlg, 11);
    xvtq::pump();
    const WINDOW w = xvtq::find_window(kWindow);
    ASSERT_NE(w, NULL_WIN);
    const Lstate* l = bundle_of(w)->lstate;
    EXPECT_EQ(l->red_band, 3);
    EXPECT_EQ(l->green_band, 2);
    EXPECT_FLOAT_EQ(l->blue_str, 0.5f);
    EXPECT_EQ(notes().size(), 1u);
    xvt_vobj_destroy(w);
}

// Dialog 148's note fits its control, with either span limit.
TEST_F(ColourCompositeTest, BlockDialogNoteFitsItsControl)
{
    const WINDOW grey = open8("n.img", 2, 2, {1, 2, 3, 4});
    ASSERT_NE(grey, NULL_WIN);
    const WINDOW w = open_composite(product("n3.img", 2, 2, 8, "UNSIGNED_INTEGER", std::string(12, '\x07')), 1, 2, 3);
    ASSERT_NE(w, NULL_WIN);
    const struct {
        WINDOW win;
        const char* note;
    } cases[] = {{grey, "Note: Difference between start and stop values must be less than 10000"},
                 {w, "Note: Difference between start and stop values must be less than 8000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        xvtq::send(c.win, ShellTest::command(1074));
        xvtq::pump();
        const WINDOW dlg = xvtq::find_window(QL_DLG_148_RID);
        ASSERT_NE(dlg, NULL_WIN);
        EXPECT_EQ(text(dlg, 24), c.note);
        int need_w = 0, need_h = 0;
        ASSERT_TRUE(xvtq::needed_size(dlg, 24, &need_w, &need_h));
        RCT note{}, client{};
        xvt_vobj_get_outer_rect(xvt_win_get_ctl(dlg, 24), &note);
        xvt_vobj_get_client_rect(dlg, &client);
        EXPECT_LE(need_w, note.right - note.left);
        EXPECT_LE(need_h, note.bottom - note.top);
        EXPECT_LE(note.right, client.right);
        xvt_vobj_destroy(dlg);
    }
    xvt_vobj_destroy(w);
    xvt_vobj_destroy(grey);
}

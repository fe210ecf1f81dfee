// Moves of the Qube Control Center and clicks on the band image that fail,
// driven headless: each is refused in one box with its reason and leaves
// the view, the control centre and the qube state as they were, so the
// next move is refused again for its own reason, never for want of a view.
// Band moves keep the band window where the user left it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "qube_fixture.h"
#include "spectrum_windows.h"
#include "tables.h"

namespace {

const std::string kCorpus = QUORVEL_CORPUS_DIR;
const std::string kRepros = QUORVEL_REPROS_DIR;

// What the user sees of a qube and what its next move starts from.
struct Shown {
    int sample = 0, line = 0, band = 0, bar = 0;
    short view_as_image = 0, floating = 0;
    WINDOW view = NULL_WIN, image = NULL_WIN, spectrogram = NULL_WIN;
    RCT place{};  // the outer rectangle of the view, or of the band image under a floating spectrum
    std::vector<std::string> counts;
    std::vector<bool> buttons;
    std::vector<WINDOW> windows;  // every window open
};

class FailedMoveTest : public QubeTest {
protected:
    static Shown shown()
    {
        Shown s;
        const WINDOW dlg = control_centre();
        const Qstate* q = state();
        if (!q)
            return s;
        s.sample = q->sample, s.line = q->line, s.band = q->band;
        s.view_as_image = q->view_as_image, s.floating = q->floating_table;
        s.view = q->existing_win, s.image = q->curr_image_win, s.spectrogram = q->spectrogram_win;
        xvt_vobj_get_outer_rect(q->floating_table ? q->curr_image_win : q->existing_win, &s.place);
        s.bar = xvtq::sbar(xvt_win_get_ctl(dlg, 19), HVSCROLL).pos;
        s.counts = counts(dlg);
        for (int id = 1; id <= 6; ++id)
            s.buttons.push_back(xvtq::enabled(dlg, id));
        s.windows = xvtq::windows();
        std::sort(s.windows.begin(), s.windows.end());
        return s;
    }

    static void expect_as_before(const Shown& was)
    {
        ASSERT_NE(control_centre(), NULL_WIN) << "the control centre closed";
        const Shown now = shown();
        EXPECT_EQ(now.sample, was.sample);
        EXPECT_EQ(now.line, was.line);
        EXPECT_EQ(now.band, was.band);
        EXPECT_EQ(now.bar, was.bar);
        EXPECT_EQ(now.view_as_image, was.view_as_image);
        EXPECT_EQ(now.floating, was.floating);
        EXPECT_EQ(now.view, was.view);
        EXPECT_EQ(now.image, was.image);
        EXPECT_EQ(now.spectrogram, was.spectrogram);
        EXPECT_TRUE(xvt_vobj_is_valid(now.view));
        EXPECT_EQ(now.place.left, was.place.left);
        EXPECT_EQ(now.place.top, was.place.top);
        EXPECT_EQ(now.counts, was.counts);
        // The step buttons as they were, or live where the cursor, back
        // where it was, leaves room to step.
        const Qstate* q = state();
        const std::vector<bool> room{q->sample > 1, q->sample < q->last_sample, q->line > 1,
                                     q->line < q->last_line, q->band > 1,   q->band < q->last_band};
        EXPECT_TRUE(now.buttons == was.buttons || now.buttons == room) << ::testing::PrintToString(now.buttons);
        EXPECT_EQ(now.windows, was.windows);
    }

    // A qube of 4 x 3 x 2 whose band 2 lies far beyond its file's end, put
    // there by line-axis suffix rows: band 1 shows, band 2 is refused.
    std::string write_band_two_beyond(const std::string& name)
    {
        QubeSpec q;
        q.bands = 2, q.sample_suffix = 0, q.planes = 0;
        q.band_bin = " BAND_BIN_CENTER = (0.5, 0.6)\r\n BAND_BIN_UNIT = MICROMETER\r\n";
        return claim(name, q, "SUFFIX_ITEMS = (0,0,0)", "SUFFIX_ITEMS = (0,9999999,0)");
    }

    // A pixel-interleaved qube whose line 2 lies far beyond the file's end,
    // put there by sample-axis suffix items: the spectra of line 1 show,
    // those of the lines after it are refused.
    std::string write_line_two_beyond(const std::string& name)
    {
        QubeSpec q;
        q.order = QUBE_BIP, q.planes = 0;
        return claim(name, q, "SUFFIX_ITEMS = (0,0,0)", "SUFFIX_ITEMS = (0,9999999,0)");
    }

    // The qube with one keyword's text replaced, its data where they were.
    std::string claim(const std::string& name, const QubeSpec& q, const std::string& from, const std::string& to)
    {
        std::string text = read(write_qube(name, q));
        text.replace(text.find(from), from.size(), to);
        text.erase(text.find("END\r\n", text.find("END_OBJECT")) + 5, to.size() - from.size());
        return write(name + ".qub", text);
    }

    static int magnification(WINDOW image)
    {
        const Genstate* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(image));
        return g && g->tstate && g->tstate->magnification > 1 ? g->tstate->magnification : 1;
    }

    // A press of the band image at (sample, line).
    static bool click(int sample, int line)
    {
        const WINDOW image = state()->curr_image_win;
        const int m = magnification(image);
        const bool ok = xvtq::mouse(image, E_MOUSE_DOWN, (sample - 1) * m, (line - 1) * m);
        xvtq::pump();
        return ok;
    }

    static bool go_to(int field, int button, const char* to)
    {
        const WINDOW dlg = control_centre();
        return xvtq::edit(dlg, field, to) && xvtq::press(dlg, button);
    }

    void close_all()
    {
        if (control_centre())
            xvtq::close(control_centre());
        xvtq::pump();
        for (long kind : {long(QL_WIN_TABLE), long(QL_WIN_IMAGE_RID)})
            for (WINDOW w : xvtq::windows_of(kind))
                xvtq::close(w);
        xvtq::pump();
    }
};

}  // namespace

// Every move of the control centre and a click on the band image, from the
// band view, the spectrum view and the band view with a floating spectrum:
// a move whose view cannot be opened is one box with the reason, and the
// view shown, its place, the cursor, the counts, the buttons and the band
// bar stay as they were, however often it is tried.
TEST_F(FailedMoveTest, AFailedMoveLeavesEverythingAsItWas)
{
    const std::string band_two = write_band_two_beyond("bandtwo");
    const std::string line_two = write_line_two_beyond("linetwo");
    // Band 2's scale gives no finite values: the band is refused, the
    // spectra show.
    QubeSpec scaled;
    scaled.extra = " BAND_BIN_MULTIPLIER = (1, 1E400, 1, 1, 1)\r\n";
    const std::string unscalable = write_qube("unscalable", scaled);
    const std::string repro = kRepros + "/qube-spectrum-boxes-before-reason/sfxBSQ0_u32p_fx.qub";
    const std::string band_refused = "Unable to extract image from QUBE\n";
    const std::string spectrum_refused = "Unable to extract spectrum from QUBE\n";
    const std::string scale_refused = "Band 2 cannot be shown: its scale";
    const std::function<void()> band_view = [] {};
    const std::function<void()> spectrum_view = [] {
        xvtq::press(control_centre(), 2);
        xvtq::pump();
    };
    const std::function<void()> floating = [] { click(2, 1); };
    const struct {
        const char* what;
        const std::string& file;
        const std::function<void()>& from;
        std::function<bool()> move;
        const std::string& refused;  // the box begins so
    } rows[] = {
        {"band forward", band_two, band_view, [] { return xvtq::press(control_centre(), 6); }, band_refused},
        {"band bar line down", band_two, band_view,
         [] { return xvtq::scroll(control_centre(), HVSCROLL, SC_LINE_DOWN, 0, 19); }, band_refused},
        {"band bar dragged", band_two, band_view,
         [] { return xvtq::scroll(control_centre(), HVSCROLL, SC_THUMBTRACK, 2, 19); }, band_refused},
        {"Go To band", band_two, band_view, [] { return go_to(12, 18, "2"); }, band_refused},
        // A spectrum is refused where its pixel lies past the file's end.
        {"Go To line: the pixel's spectrum", line_two, band_view, [] { return go_to(11, 17, "2"); },
         spectrum_refused},
        {"a click's spectrum", line_two, band_view, [] { return click(3, 2); }, spectrum_refused},
        {"the user's qube: band forward", repro, band_view, [] { return xvtq::press(control_centre(), 6); },
         band_refused},
        {"the user's qube: a click's spectrum", repro, band_view, [] { return click(2, 3); }, spectrum_refused},
        {"spectrum view: line forward", line_two, spectrum_view, [] { return xvtq::press(control_centre(), 4); },
         spectrum_refused},
        {"spectrum view: Go To line", line_two, spectrum_view, [] { return go_to(11, 17, "3"); },
         spectrum_refused},
        {"spectrum view: Go To band", unscalable, spectrum_view, [] { return go_to(12, 18, "2"); }, scale_refused},
        {"floating spectrum: Go To band", unscalable, floating, [] { return go_to(12, 18, "2"); }, scale_refused},
        {"floating spectrum: band bar", unscalable, floating,
         [] { return xvtq::scroll(control_centre(), HVSCROLL, SC_LINE_DOWN, 0, 19); }, scale_refused},
        {"floating spectrum: a click on line 2", line_two, floating, [] { return click(1, 2); }, spectrum_refused},
    };
    xvtq::auto_dismiss_messages(true);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_NE(open(r.file), NULL_WIN);
        r.from();
        ASSERT_NE(control_centre(), NULL_WIN);
        ASSERT_TRUE(xvtq::texts(xvtq::Modal::Error).empty()) << xvtq::texts(xvtq::Modal::Error)[0];
        const Shown before = shown();
        for (int attempt = 1; attempt <= 2; ++attempt) {
            SCOPED_TRACE(attempt);
            xvtq::clear_log();
            EXPECT_TRUE(r.move());
            xvtq::pump();
            ql_show_library_reports();
            const std::vector<std::string> errors = xvtq::texts(xvtq::Modal::Error);
            ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
            EXPECT_EQ(errors[0].rfind(r.refused, 0), 0u) << errors[0];
            EXPECT_GT(errors[0].size(), r.refused.size()) << "no reason given";
            EXPECT_TRUE(xvtq::texts(xvtq::Modal::Warning).empty())
                << ::testing::PrintToString(xvtq::texts(xvtq::Modal::Warning));
            expect_as_before(before);
            // The control centre has its view: no later event closes it.
            focus_into_go_to();
            ASSERT_NE(control_centre(), NULL_WIN);
        }
        close_all();
        xvtq::clear_log();
    }
}

// The user's trial of the qube whose file cannot hold line 2 of band 1:
// each band step is refused with its reason, a click's spectrum too, and
// after it the band step is refused again rather than showing band 1 anew.
TEST_F(FailedMoveTest, TheUsersTrialOfAQubeTheFileCannotHold)
{
    xvtq::auto_dismiss_messages(true);
    const WINDOW image = open(kRepros + "/qube-spectrum-boxes-before-reason/sfxBSQ0_u32p_fx.qub");
    ASSERT_NE(image, NULL_WIN);
    const WINDOW dlg = control_centre();
    for (const char* step : {"band forward", "band forward again", "a click", "band forward after the click"}) {
        SCOPED_TRACE(step);
        xvtq::clear_log();
        if (std::string(step) == "a click")
            click(5, 2);
        else
            xvtq::press(dlg, 6);
        xvtq::pump();
        ql_show_library_reports();
        const std::vector<std::string> errors = xvtq::texts(xvtq::Modal::Error);
        ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
        EXPECT_NE(errors[0].find("beyond the end of"), std::string::npos) << errors[0];
        EXPECT_TRUE(xvtq::texts(xvtq::Modal::Warning).empty())
            << ::testing::PrintToString(xvtq::texts(xvtq::Modal::Warning));
        ASSERT_EQ(control_centre(), dlg);
        EXPECT_EQ(xvtq::windows_of(QL_WIN_IMAGE_RID), std::vector<WINDOW>{image});
        EXPECT_EQ(state()->band, 1);
        EXPECT_EQ(counts(dlg)[2], "1 of 5");
    }
    // Its close box closes the control centre only, and the band image's
    // Qube Control, which has no centre left to show, goes off.
    EXPECT_TRUE(xvtq::menu_enabled(image, 1054));
    ASSERT_TRUE(xvtq::close(dlg));
    xvtq::pump();
    EXPECT_EQ(control_centre(), NULL_WIN);
    EXPECT_TRUE(xvt_vobj_is_valid(image));
    EXPECT_FALSE(xvtq::menu_enabled(image, 1054));
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Warning).empty());
}

// A band move replaces the picture, not the window's place: the new band
// window stands where the user left the one it replaces, by every band
// move, and after a floating spectrum; a spectrum move keeps the table's
// and the spectrogram's.
TEST_F(FailedMoveTest, BandMovesKeepTheWindowWhereTheUserLeftIt)
{
    xvtq::set_screen_area(0, 0, 1600, 1000);
    QubeSpec q;
    q.samples = q.lines = 64;
    q.bands = 15;
    q.band_bin = " BAND_BIN_CENTER = (1,2,3,4,5,6,7,8,9,10,11,12,13,14,15)\r\n BAND_BIN_UNIT = NM\r\n";
    xvtq::auto_dismiss_messages(true);
    const WINDOW first = open(write_qube("place", q));
    ASSERT_NE(first, NULL_WIN);
    ASSERT_TRUE(xvtq::move_by_hand(first, -150, -120));
    xvtq::pump();
    RCT left{};
    ASSERT_TRUE(xvt_vobj_get_outer_rect(first, &left));
    const WINDOW dlg = control_centre();
    const struct {
        const char* what;
        std::function<void()> move;
        int band;
    } rows[] = {
        {"band forward", [&] { xvtq::press(dlg, 6); }, 2},
        {"band forward again", [&] { xvtq::press(dlg, 6); }, 3},
        {"band back", [&] { xvtq::press(dlg, 5); }, 2},
        {"Go To band", [] { go_to(12, 18, "9"); }, 9},
        {"band bar page down", [&] { xvtq::scroll(dlg, HVSCROLL, SC_PAGE_DOWN, 0, 19); }, 11},
        {"band bar dragged", [&] { xvtq::scroll(dlg, HVSCROLL, SC_THUMBTRACK, 4, 19); }, 4},
        {"band forward over a floating spectrum", [&] {
             click(10, 10);
             xvtq::press(dlg, 6);
         }, 4},
    };
    WINDOW shown_before = first;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        r.move();
        xvtq::pump();
        EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty());
        ASSERT_EQ(xvtq::windows_of(QL_WIN_IMAGE_RID).size(), 1u);
        const WINDOW now = xvtq::windows_of(QL_WIN_IMAGE_RID)[0];
        EXPECT_NE(now, shown_before);  // a new window for the band
        shown_before = now;
        EXPECT_EQ(state()->band, r.band);
        RCT at{};
        ASSERT_TRUE(xvt_vobj_get_outer_rect(now, &at));
        EXPECT_EQ(at.left, left.left);
        EXPECT_EQ(at.top, left.top);
        EXPECT_EQ(at.right - at.left, left.right - left.left);
        EXPECT_EQ(at.bottom - at.top, left.bottom - left.top);
    }

    // A click's spectrogram takes the place of the one before.
    click(10, 10);
    RCT plot_was{}, plot_now{};
    ASSERT_TRUE(xvt_vobj_get_outer_rect(state()->spectrogram_win, &plot_was));
    const WINDOW replaced = state()->spectrogram_win;
    click(30, 20);
    ASSERT_NE(state()->spectrogram_win, replaced);
    ASSERT_TRUE(xvt_vobj_get_outer_rect(state()->spectrogram_win, &plot_now));
    EXPECT_EQ(plot_now.left, plot_was.left);
    EXPECT_EQ(plot_now.top, plot_was.top);

    // The spectrum view: the user's place of the table, up where it covers
    // nothing, is kept by sample and line moves.
    ASSERT_TRUE(xvtq::press(dlg, 2));
    xvtq::pump();
    ASSERT_EQ(xvtq::windows_of(QL_WIN_TABLE).size(), 1u);
    const WINDOW table = xvtq::windows_of(QL_WIN_TABLE)[0];
    ASSERT_TRUE(xvtq::move_by_hand(table, 0, -30));
    xvtq::pump();
    RCT table_at{}, plot_at{};
    ASSERT_TRUE(xvt_vobj_get_outer_rect(table, &table_at));
    ASSERT_TRUE(xvt_vobj_get_outer_rect(state()->spectrogram_win, &plot_at));
    for (int button : {2, 4, 1}) {
        SCOPED_TRACE(button);
        ASSERT_TRUE(xvtq::press(dlg, button));
        xvtq::pump();
        ASSERT_EQ(xvtq::windows_of(QL_WIN_TABLE).size(), 1u);
        RCT at{};
        ASSERT_TRUE(xvt_vobj_get_outer_rect(xvtq::windows_of(QL_WIN_TABLE)[0], &at));
        EXPECT_EQ(at.left, table_at.left);
        EXPECT_EQ(at.top, table_at.top);
        // The spectrogram over it takes the place of the one before too.
        ASSERT_TRUE(xvt_vobj_get_outer_rect(state()->spectrogram_win, &at));
        EXPECT_EQ(at.left, plot_at.left);
        EXPECT_EQ(at.top, plot_at.top);
    }

    // Back to the band view and out again: each view comes back where the
    // user left the last one of its kind, the band image and the table.
    const auto expect_at = [](long rid, const RCT& was) {
        ASSERT_EQ(xvtq::windows_of(rid).size(), 1u);
        RCT at{};
        ASSERT_TRUE(xvt_vobj_get_outer_rect(xvtq::windows_of(rid)[0], &at));
        EXPECT_EQ(at.left, was.left);
        EXPECT_EQ(at.top, was.top);
    };
    ASSERT_TRUE(xvtq::press(dlg, 6));
    xvtq::pump();
    EXPECT_TRUE(xvtq::windows_of(QL_WIN_TABLE).empty());
    expect_at(QL_WIN_IMAGE_RID, left);
    ASSERT_TRUE(xvtq::press(dlg, 2));
    xvtq::pump();
    expect_at(QL_WIN_TABLE, table_at);
    close_all();
}

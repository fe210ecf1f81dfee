// Qubes the viewer cannot show, driven headless: a band step or spectrum
// that fails leaves the control centre with its view whatever handler is at
// work, and broken qubes are refused with a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qube_fixture.h"
#include "qube_viewer_fixture.h"
#include "qube_keys.h"
#include "spectrum_windows.h"
#include "tables.h"

// A band step that fails leaves the control centre with the view it had,
// so no control event closes it for want of one.  Such events come while a
// handler is still at work: a button turned off moves the focus into a Go
// To field, and a message box takes the focus from the field and gives it
// back.  Every handler goes on with the state as it was.
class FailedStepTest : public QubeTest {
protected:
    // A qube whose band 2 (and back-planes, when it has them) lie far
    // beyond its file's end, put there by line-axis suffix rows; band 1
    // lies whole inside the file.
    std::string write_failing(const std::string& name, QubeSpec q)
    {
        q.bands = 2, q.sample_suffix = 0;
        q.band_bin = " BAND_BIN_CENTER = (0.5, 0.6)\r\n BAND_BIN_UNIT = MICROMETER\r\n";
        std::string text = read(write_qube(name, q));
        const std::string planes = std::to_string(q.planes);
        const std::string from = "SUFFIX_ITEMS = (0,0," + planes + ")", to = "SUFFIX_ITEMS = (0,9999999," + planes + ")";
        text.replace(text.find(from), from.size(), to);
        text.erase(text.find("END\r\n", text.find("END_OBJECT")) + 5, to.size() - from.size());
        return write(name + ".qub", text);
    }

    // Opens the product and steps to band 2, which fails; the band image.
    WINDOW open_and_fail(const std::string& file)
    {
        xvtq::auto_dismiss_messages(true);
        const WINDOW image = open(file);
        EXPECT_NE(image, NULL_WIN);
        EXPECT_TRUE(xvtq::press(control_centre(), 6));
        xvtq::pump();
        EXPECT_EQ(state()->existing_win, image);
        EXPECT_EQ(state()->band, 1);
        EXPECT_TRUE(xvt_vobj_is_valid(image));
        xvtq::clear_log();
        return image;
    }

    // The focus stands in the Go To band field: a message box takes it away
    // and gives it back when answered, as a real box does (a box shown
    // while the focus is away changes nothing).  *closed_under_a_box is
    // set when the control centre goes while a box is up.
    static void focus_in_go_to_band(WINDOW dlg, bool* closed_under_a_box = nullptr)
    {
        auto in_field = std::make_shared<bool>(true);
        xvtq::during_messages([dlg, in_field, closed_under_a_box](const std::string&) {
            if (!*in_field)
                return;
            for (BOOLEAN active : {FALSE, TRUE}) {
                *in_field = active;
                WINDOW field = xvt_win_get_ctl(dlg, 12);
                if (field == NULL_WIN)
                    return;
                EVENT e{};
                e.type = E_CONTROL;
                e.v.ctl.id = 12;
                e.v.ctl.ci.type = WC_EDIT;
                e.v.ctl.ci.win = field;
                e.v.ctl.ci.v.edit.focus_change = TRUE;
                e.v.ctl.ci.v.edit.active = active;
                xvtq::send(dlg, e);
                if (closed_under_a_box && !xvt_vobj_is_valid(dlg))
                    *closed_under_a_box = true;
            }
        });
    }

    // Still open over the band image, never closed for want of a view.
    static void expect_kept(WINDOW image)
    {
        ASSERT_NE(control_centre(), NULL_WIN);
        EXPECT_EQ(state()->curr_image_win, image);
        EXPECT_EQ(state()->band, 1);
        EXPECT_TRUE(xvt_vobj_is_valid(image));
        const std::vector<std::string> warnings = xvtq::texts(xvtq::Modal::Warning);
        EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "No QUBE window present.  Closing Qube Control Center."),
                  0);
    }
};

// The click disables the one-sample qube's sample buttons and the focus
// moves into the Go To sample field.
TEST_F(FailedStepTest, AClickAfterAFailedStepKeepsTheControlCentre)
{
    QubeSpec q;
    q.samples = 1, q.planes = 0;
    const WINDOW image = open_and_fail(write_failing("one_sample", q));
    EXPECT_TRUE(xvtq::mouse(image, E_MOUSE_DOWN, 0, 0));
    xvtq::pump();
    expect_kept(image);
}

// Each move of the control centre that fails shows its one message, and
// the control centre keeps its view through its next control.
TEST_F(FailedStepTest, AMoveThatFailsUnderAMessageKeepsTheView)
{
    const std::string file = write_failing("moves", QubeSpec{});
    const struct {
        const char* what;
        std::function<bool(WINDOW)> move;
    } rows[] = {
        {"band forward", [](WINDOW dlg) { return xvtq::press(dlg, 6); }},
        {"band scroll bar", [](WINDOW dlg) { return xvtq::scroll(dlg, HVSCROLL, SC_LINE_DOWN, 0, 19); }},
        {"Go To band", [](WINDOW dlg) { return xvtq::edit(dlg, 12, "2") && xvtq::press(dlg, 18); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        xvtq::auto_dismiss_messages(true);
        const WINDOW image = open(file);
        ASSERT_NE(image, NULL_WIN);
        const WINDOW dlg = control_centre();
        xvtq::clear_log();
        bool closed_under_a_box = false;
        focus_in_go_to_band(dlg, &closed_under_a_box);
        EXPECT_TRUE(r.move(dlg));
        xvtq::pump();
        xvtq::during_messages(nullptr);
        // Not under the control whose press started the move.
        EXPECT_FALSE(closed_under_a_box);
        // One box refuses the band, the library's reason in it; the levels
        // above the read add no generic box of their own.
        const std::vector<std::string> errors = xvtq::texts(xvtq::Modal::Error);
        ASSERT_EQ(errors.size(), 1u) << errors.back();
        EXPECT_EQ(errors[0].rfind("Unable to extract image from QUBE\n", 0), 0u) << errors[0];
        EXPECT_NE(errors[0].find("the data start at byte "), std::string::npos) << errors[0];
        // Its view kept, it stays at its next control: the focus coming
        // back to the Go To field once the box is answered.
        if (control_centre() != NULL_WIN) {
            EXPECT_EQ(state()->existing_win, image);
            focus_into_go_to();
        }
        expect_kept(image);
        xvtq::close(control_centre());
        xvtq::close(image);
        xvtq::pump();
    }
}

// A held scroll arrow repeats while a failed move's message is up: the
// repeat starts no second move inside the first, and the control centre
// stays with the band shown and its bar back on it.
TEST_F(FailedStepTest, ARepeatUnderAMessageStartsNoMove)
{
    xvtq::auto_dismiss_messages(true);
    const WINDOW image = open(write_failing("repeat", QubeSpec{}));
    ASSERT_NE(image, NULL_WIN);
    const WINDOW dlg = control_centre();
    xvtq::clear_log();
    auto repeated = std::make_shared<bool>(false);
    xvtq::during_messages([dlg, repeated](const std::string&) {
        if (*repeated || !xvt_vobj_is_valid(dlg))
            return;
        *repeated = true;
        xvtq::scroll(dlg, HVSCROLL, SC_LINE_DOWN, 0, 19);
    });
    EXPECT_TRUE(xvtq::scroll(dlg, HVSCROLL, SC_LINE_DOWN, 0, 19));
    xvtq::pump();
    xvtq::during_messages(nullptr);
    EXPECT_TRUE(*repeated);
    const std::vector<std::string> errors = xvtq::texts(xvtq::Modal::Error);
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [](const std::string& e) { return e.rfind("Unable to extract image from QUBE", 0) == 0; }),
              1);
    ASSERT_EQ(control_centre(), dlg);
    EXPECT_EQ(xvtq::sbar(xvt_win_get_ctl(dlg, 19), HVSCROLL).pos, 1);
    expect_kept(image);
}

// A click on a pixel opens its spectrum floating over the band, with the
// spectrogram and its two windows; the back-planes past the file's end are
// told in a message, under which the control centre stays.
TEST_F(FailedStepTest, AClickWhoseBackplanesArePastTheFile)
{
    const WINDOW image = open_and_fail(write_failing("spectrum", QubeSpec{}));
    const int m = std::max<int>(1, reinterpret_cast<Genstate*>(xvt_vobj_get_data(image))->tstate->magnification);
    focus_in_go_to_band(control_centre());
    EXPECT_TRUE(xvtq::mouse(image, E_MOUSE_DOWN, 1 * m, 1 * m));
    xvtq::pump();
    xvtq::during_messages(nullptr);
    ASSERT_NE(control_centre(), NULL_WIN);
    EXPECT_TRUE(xvt_vobj_is_valid(image));
    EXPECT_EQ(state()->existing_win, image);
    EXPECT_TRUE(xvt_vobj_is_valid(state()->spectrogram_win));
    // Nothing of the qube is left that closing the control centre does not
    // close.
    xvtq::close(control_centre());
    xvtq::pump();
    for (long kind :
         {long(QL_WIN_SPECTRUM), long(QL_WIN_SECONDARY_DATA), long(QL_WIN_BACKPLANE_DATA), long(QL_WIN_TABLE)})
        EXPECT_TRUE(xvtq::windows_of(kind).empty()) << kind;
}

TEST_F(QubeTest, BrokenQubesAreRefusedWithAMessage)
{
    QubeSpec detached;
    detached.detached = true;
    const std::string gone = write_qube("gone", detached);
    std::remove(path("gone.qub").c_str());
    std::string text = read(write_qube("axes", QubeSpec{}));
    text.replace(text.find(" AXES = 3"), 9, " AXES = 2");
    const std::string axes = write("axes.qub", text);
    // Counts that the file cannot hold are refused before anything is made
    // per band or per plane (a band of this qube takes 4 x 3 items of 2
    // bytes, a back-plane 4 x 3 items of 4 bytes at least; the file holds
    // 512 bytes after the qube's start).
    auto claiming = [&](const std::string& name, const std::string& from, const std::string& to) {
        std::string t = read(write_qube(name, QubeSpec{}));
        t.replace(t.find(from), from.size(), to);
        t.erase(t.find("END\r\n", t.find("END_OBJECT")) + 5, to.size() - from.size());  // the data stay in place
        return write(name + ".qub", t);
    };
    auto planes = [&](const std::string& name, const std::string& count) {
        return claiming(name, "SUFFIX_ITEMS = (1,0,2)", "SUFFIX_ITEMS = (1,0," + count + ")");
    };
    auto core = [&](const std::string& name, const std::string& items) {
        return claiming(name, "CORE_ITEMS = (4,3,5)", "CORE_ITEMS = (" + items + ")");
    };
    // A scale that is not finite, or whose products pass the largest double
    // over the valid range, has no display scaling: refused in words.
    auto scaled = [&](const std::string& name, const std::string& keys) {
        QubeSpec q;
        q.extra = keys;
        return write_qube(name, q);
    };
    const std::string unscalable = "Band 1 cannot be shown: its scale (multiplier ";
    const std::string claim = "Open Qube - SUFFIX_ITEMS claims ";
    const std::string core_claim = "Open Qube - CORE_ITEMS claims ";
    const struct {
        std::string file;
        std::vector<std::string> errors;  // each the start of an error shown
    } rows[] = {
        // A missing data file: one box that names it, before any window.
        {gone, {"Open Object - could not open the QUBE\nThe data file gone.qub was not found beside " + gone + "."}},
        {axes, {"This QUBE does not have exactly 3 axes and therefore cannot be processed."}},
        {planes("planes22", "22"),
         {claim + "22 back-planes of 4 x 3 items; the 512 bytes of planes22.qub after the qube's start cannot "
                  "hold them."}},
        {planes("planes7", "10000000"), {claim + "10000000 back-planes"}},
        {planes("planes31", "2147483647"), {claim + "2147483647 back-planes"}},
        {planes("planes40", "1099511627776"), {claim + "1099511627776 back-planes"}},
        {std::string(QUORVEL_REPROS_DIR) + "/backplane-count/n2147483647.qub",
         {claim + "2147483647 back-planes of 1 x 46 items; the 2617 bytes of n2147483647.qub"}},
        // The same claims where the record type is one the object library
        // does not read: weighed all the same, before any plane is made.
        {std::string(QUORVEL_REPROS_DIR) + "/backplane-count-record-type/n10000000_blocked.qub",
         {claim + "10000000 back-planes of 1 x 46 items; the 2617 bytes of n10000000_blocked.qub"}},
        {std::string(QUORVEL_REPROS_DIR) + "/backplane-count-record-type/n2147483647_blocked.qub",
         {claim + "2147483647 back-planes of 1 x 46 items"}},
        {std::string(QUORVEL_REPROS_DIR) + "/qube-backplane-count-wraps/sfx4294967297_blocked.qub",
         {claim + "4294967297 back-planes of 1 x 46 items; the 2617 bytes of sfx4294967297_blocked.qub"}},
        {core("bands7", "4,3,10000000"),
         {core_claim + "10000000 bands of 4 x 3 items of 2 bytes; the 512 bytes of bands7.qub after the qube's "
                       "start cannot hold them."}},
        {core("bands31", "4,3,2147483647"), {core_claim + "2147483647 bands of 4 x 3 items"}},
        {core("pixels", "2147483647,2147483647,5"),
         {core_claim + "5 bands of 2147483647 x 2147483647 items"}},
        // Item sizes no item has, or that an int would cut (to 2).
        {claiming("bytesmin", "CORE_ITEM_BYTES = 2", "CORE_ITEM_BYTES = -9223372036854775808"),
         {"Open Qube - CORE_ITEM_BYTES is -9223372036854775808; a core item takes 1 to 2147483647 bytes."}},
        {claiming("bytes32", "CORE_ITEM_BYTES = 2", "CORE_ITEM_BYTES = 4294967298"),
         {"Open Qube - CORE_ITEM_BYTES is 4294967298"}},
        // Bands just beyond the file: 22 bands of 24 bytes are 528 bytes.
        {core("bands22", "4,3,22"), {core_claim + "22 bands of 4 x 3 items"}},
        {scaled("mult400", " CORE_MULTIPLIER = 1E400\r\n"), {unscalable + "inf, base 0,"}},
        {scaled("multmax", " CORE_MULTIPLIER = 1.7976931348623157E308\r\n"),
         {unscalable + "1.79769e+308, base 0,"}},
        {scaled("base400", " CORE_BASE = -1E400\r\n"), {unscalable + "1, base -inf,"}},
        {scaled("bandmult", " CORE_MULTIPLIER = 1E300\r\n BAND_BIN_MULTIPLIER = (1E10, 1, 1, 1, 1)\r\n"),
         {unscalable + "inf, base 0,"}},
        {std::string(QUORVEL_REPROS_DIR) + "/qube-nonfinite-multiplier/vims_core_multiplier_1e400.qub",
         {unscalable + "inf,"}},
        {std::string(QUORVEL_REPROS_DIR) + "/qube-nonfinite-multiplier/vims_core_multiplier_max.qub",
         {unscalable + "1.79769e+308,"}},
    };
    for (const auto& r : rows) {
        xvtq::clear_log();
        xvtq::auto_dismiss_messages(true);
        EXPECT_EQ(open(r.file), NULL_WIN) << r.file;
        const std::vector<std::string> errors = xvtq::texts(xvtq::Modal::Error);
        // One box says why, with no bare "failed" box after it.
        EXPECT_EQ(errors.size(), r.errors.size()) << r.file << ": " << ::testing::PrintToString(errors);
        for (const std::string& e : r.errors)
            EXPECT_NE(std::find_if(errors.begin(), errors.end(),
                                   [&](const std::string& shown) { return shown.rfind(e, 0) == 0; }),
                      errors.end())
                << r.file << ": " << e;
        EXPECT_EQ(control_centre(), NULL_WIN) << r.file;
    }
    // Planes the file holds open as before.
    xvtq::clear_log();
    EXPECT_NE(open(planes("planes2", "2")), NULL_WIN);
    EXPECT_EQ(state()->last_backplane, 2);
}

// Every count of SUFFIX_ITEMS, along every axis, in every storage order and
// record type: counts past an int, past 32 bits or at the largest long.  A
// back-plane count the file cannot hold is refused before anything is made
// for it; the other axes' counts only place items, and whatever opens shows
// its side data, spectrum and back-planes or says why not (the sanitizer
// watches every read).
TEST_F(QubeTest, SuffixCountsPastTheFileOnEveryAxisAndRecordType)
{
    const char* const counts[] = {"2147483647", "4294967295", "4294967297", "9223372036854775807"};
    // The storage order's SUFFIX_ITEMS as the fixture writes it, and which
    // element of it counts the back-planes.
    const struct {
        int order;
        const char* written;
        int planes;
    } orders[] = {{QUBE_BSQ, "(1,0,2)", 2}, {QUBE_BIL, "(1,2,0)", 1}, {QUBE_BIP, "(2,0,0)", 0}};
    xvtq::auto_dismiss_messages(true);
    int n = 0;
    for (const auto& o : orders)
        for (const char* record_type : {"FIXED_LENGTH", "BLOCKED"})
            for (int axis = 0; axis < 3; ++axis)
                for (const char* count : counts) {
                    QubeSpec q;
                    q.order = o.order;
                    const std::string name = "claim" + std::to_string(n++);
                    std::string t = read(write_qube(name, q));
                    std::string items = o.written;
                    items.replace(1 + 2 * size_t(axis), 1, count);
                    const std::string from = std::string("SUFFIX_ITEMS = ") + o.written, to = "SUFFIX_ITEMS = " + items;
                    t.replace(t.find(from), from.size(), to);
                    const std::string fixed = "RECORD_TYPE = FIXED_LENGTH",
                                      own = std::string("RECORD_TYPE = ") + record_type;
                    t.replace(t.find(fixed), fixed.size(), own);
                    // The data stay where they were.
                    t.erase(t.find("END\r\n", t.find("END_OBJECT")) + 5,
                            to.size() - from.size() + own.size() - fixed.size());
                    const std::string file = write(name + ".qub", t);
                    SCOPED_TRACE(file + " " + to + " " + record_type);
                    xvtq::pump();
                    xvtq::clear_log();
                    const WINDOW image = open(file);
                    std::vector<std::string> errors = xvtq::texts(xvtq::Modal::Error);
                    if (axis == o.planes) {
                        EXPECT_EQ(image, NULL_WIN);
                        const std::string told =
                            std::string("Open Qube - SUFFIX_ITEMS claims ") + count + " back-planes";
                        EXPECT_NE(std::find_if(errors.begin(), errors.end(),
                                               [&](const std::string& e) { return e.rfind(told, 0) == 0; }),
                                  errors.end());
                        EXPECT_EQ(control_centre(), NULL_WIN);
                        continue;
                    }
                    // Placed past the file, or beyond 64 bits: the band read
                    // refuses in words, or the band shows with the views of
                    // its pixel.
                    if (image == NULL_WIN) {
                        EXPECT_FALSE(errors.empty());
                        EXPECT_EQ(control_centre(), NULL_WIN);
                        continue;
                    }
                    ASSERT_NE(control_centre(), NULL_WIN);
                    ASSERT_TRUE(xvtq::menu(image, 1052));
                    EXPECT_NE(xvtq::find_window(QL_WIN_SIDE_DATA), NULL_WIN);
                    EXPECT_TRUE(xvtq::press(control_centre(), 2));  // the spectrum view, with window 129
                    xvtq::pump();
                    ASSERT_NE(control_centre(), NULL_WIN);
                    EXPECT_NE(state()->existing_win, image);
                    EXPECT_TRUE(xvt_vobj_is_valid(state()->backplane_win));
                    for (WINDOW w : xvtq::windows_of(QL_WIN_IMAGE_RID))
                        xvtq::close(w);
                    if (control_centre())
                        xvtq::close(control_centre());
                    xvtq::pump();
                }
}

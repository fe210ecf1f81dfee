// The spectrum view as a user reaches it: a generated qube opened through
// the shell, its control centre's sample and line buttons and a click on
// the band image, each showing the pixel's spectrum in window 106 with the
// spectrogram, spectrum data and back-plane windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "qube_fixture.h"
#include "spectrum_windows.h"
#include "table_window.h"
#include "spectrum_rows.h"
#include "tables.h"

namespace {

std::vector<std::string> expected_rows(int s, int l, int bands)
{
    std::vector<std::string> rows;
    for (int b = 1; b <= bands; ++b)
        rows.push_back("   " + std::to_string(core_value(s, l, b)));
    return rows;
}

}  // namespace

// Sample forward twice: the first press shows the current pixel's spectrum,
// the second moves on from the spectrum view to the next sample, replacing
// the table and its spectrogram; band forward goes back to the band view.
TEST_F(QubeTest, SpectrumViewMovesFromPixelToPixel)
{
    QubeSpec q;
    ASSERT_NE(open(write_qube("walk", q)), NULL_WIN);
    const WINDOW dlg = control_centre();
    Qstate* s = state();
    ASSERT_TRUE(xvtq::press(dlg, 2));
    xvtq::pump();
    ASSERT_EQ(xvtq::windows_of(QL_WIN_TABLE).size(), 1u);
    EXPECT_EQ(spectrum_rows(), expected_rows(1, 1, 5));
    ASSERT_TRUE(xvt_vobj_is_valid(s->spectrogram_win));
    EXPECT_EQ(xvtq::text(s->sec_win, 4), "Data Value: 111 ");
    EXPECT_EQ(xvtq::text(s->sec_win, 5), "Wavelength: 0.5 MICROMETER");
    const WINDOW planes = xvtcm_get_ctl_window(s->backplane_win, 1);
    ASSERT_EQ(xvtq::table_line_count(planes), 2);
    EXPECT_EQ(std::string(table_get_line(planes, 0)), "LATITUDE\t" + std::to_string(plane_value(1, 1, 1)) + "\tDEGREE\t");

    ASSERT_TRUE(xvtq::press(dlg, 2));
    xvtq::pump();
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty());
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Warning).empty());
    EXPECT_EQ(s->sample, 2);
    ASSERT_EQ(xvtq::windows_of(QL_WIN_TABLE).size(), 1u);
    EXPECT_EQ(spectrum_rows(), expected_rows(2, 1, 5));
    EXPECT_EQ(xvtq::windows_of(QL_WIN_SPECTRUM).size(), 1u);
    EXPECT_EQ(xvtq::text(s->sec_win, 1), "Sample: 2");

    ASSERT_TRUE(xvtq::press(dlg, 4));  // line forward
    xvtq::pump();
    EXPECT_EQ(spectrum_rows(), expected_rows(2, 2, 5));
    // One pair of data and back-plane windows, for the pixel shown.
    EXPECT_EQ(xvtq::windows_of(QL_WIN_SECONDARY_DATA).size(), 1u);
    EXPECT_EQ(xvtq::windows_of(QL_WIN_BACKPLANE_DATA).size(), 1u);
    EXPECT_EQ(xvtq::text(s->sec_win, 2), "Line: 2");

    ASSERT_TRUE(xvtq::press(dlg, 6));  // band forward: the band view again
    xvtq::pump();
    EXPECT_TRUE(xvtq::windows_of(QL_WIN_TABLE).empty());
    EXPECT_TRUE(xvtq::windows_of(QL_WIN_SPECTRUM).empty());
    EXPECT_EQ(xvtq::windows_of(QL_WIN_IMAGE_RID).size(), 1u);
}

// A click on the band image floats the pixel's spectrum: the table stays
// hidden behind its spectrogram, and the band image stays the current view.
TEST_F(QubeTest, ClickOnTheBandImageFloatsTheSpectrum)
{
    QubeSpec q;
    q.order = QUBE_BIL;
    const WINDOW image = open(write_qube("click", q));
    ASSERT_NE(image, NULL_WIN);
    Qstate* s = state();
    // Display pixel (row 1, column 2); a small band image is drawn enlarged.
    const Genstate* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(image));
    const int m = g->tstate && g->tstate->magnification > 1 ? g->tstate->magnification : 1;
    ASSERT_TRUE(xvtq::mouse(image, E_MOUSE_DOWN, 2 * m, 1 * m));
    xvtq::pump();
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty());
    EXPECT_EQ(s->sample, 3);
    EXPECT_EQ(s->line, 2);
    EXPECT_EQ(s->floating_table, 1);
    EXPECT_EQ(s->existing_win, image);
    ASSERT_EQ(xvtq::windows_of(QL_WIN_TABLE).size(), 1u);
    xvtq::WinInfo info;
    ASSERT_TRUE(xvtq::info(xvtq::windows_of(QL_WIN_TABLE)[0], &info));
    EXPECT_FALSE(info.visible);
    EXPECT_EQ(spectrum_rows(), expected_rows(3, 2, 5));
    EXPECT_EQ(xvtq::text(s->sec_win, 1), "Sample: 3");
    EXPECT_EQ(std::string(table_get_line(xvtcm_get_ctl_window(s->backplane_win, 1), 1)),
              "LONGITUDE\t" + std::to_string(plane_value(2, 3, 2)) + "\tDEGREE\t");

    // Closing the spectrogram closes the floating table with it.
    ASSERT_TRUE(xvtq::close(s->spectrogram_win));
    xvtq::pump();
    EXPECT_TRUE(xvtq::windows_of(QL_WIN_TABLE).empty());
    EXPECT_EQ(s->floating_table, 0);
    EXPECT_TRUE(xvt_vobj_is_valid(image));

    // So does closing the control centre: no hidden table is left behind.
    ASSERT_TRUE(xvtq::mouse(image, E_MOUSE_DOWN, 2 * m, 1 * m));
    xvtq::pump();
    ASSERT_EQ(xvtq::windows_of(QL_WIN_TABLE).size(), 1u);
    ASSERT_TRUE(xvtq::close(control_centre()));
    xvtq::pump();
    EXPECT_TRUE(xvtq::windows_of(QL_WIN_TABLE).empty());
    EXPECT_TRUE(xvtq::windows_of(QL_WIN_SPECTRUM).empty());
}

// The spectrum is read as text under a profile of its own: a click on the
// band image, a sample step and a Go To leave the library's process-wide
// profile as they found it, so what the next reader (or the next start-up,
// which takes the profile as the one to restore) gets is unchanged.
TEST_F(QubeTest, SpectrumViewsLeaveTheLibrarysProfileAsTheyFoundIt)
{
    QubeSpec q;
    const WINDOW image = open(write_qube("profile", q));
    ASSERT_NE(image, NULL_WIN);
    const unsigned char ascii = Ky_profile.dst_format_for_ASCII_src, binary = Ky_profile.dst_format_for_binary_src;
    ASSERT_NE(binary, KY_ASCII_INTERCHANGE_FORMAT);
    auto expect_unchanged = [&](const char* step) {
        EXPECT_EQ(Ky_profile.dst_format_for_ASCII_src, ascii) << step;
        EXPECT_EQ(Ky_profile.dst_format_for_binary_src, binary) << step;
    };
    ASSERT_TRUE(xvtq::mouse(image, E_MOUSE_DOWN, 1, 1));
    xvtq::pump();
    ASSERT_EQ(xvtq::windows_of(QL_WIN_SPECTRUM).size(), 1u);
    expect_unchanged("click on the band image");
    const WINDOW dlg = control_centre();
    ASSERT_TRUE(xvtq::press(dlg, 2));
    xvtq::pump();
    expect_unchanged("sample step");
    ASSERT_TRUE(xvtq::edit(dlg, 11, "2"));  // the line's Go To field and button
    ASSERT_TRUE(xvtq::press(dlg, 17));
    xvtq::pump();
    expect_unchanged("line Go To");
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty());
}

// A floating spectrum's table closes while one of its commands waits in a
// file dialog, and a click on the band image inside that dialog floats
// another pixel's spectrum.  The old table's destroy comes only once the
// command is over, after the new spectrum opened its data and back-plane
// windows: it closes its own pair, not the new one.
TEST_F(QubeTest, LateDestroyOfAFloatingTableLeavesTheNewSpectrumsWindows)
{
    QubeSpec q;
    q.order = QUBE_BIL;
    const WINDOW image = open(write_qube("late", q));
    ASSERT_NE(image, NULL_WIN);
    Qstate* s = state();
    const Genstate* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(image));
    const int m = g->tstate && g->tstate->magnification > 1 ? g->tstate->magnification : 1;
    ASSERT_TRUE(xvtq::mouse(image, E_MOUSE_DOWN, 2 * m, 1 * m));
    xvtq::pump();
    ASSERT_EQ(xvtq::windows_of(QL_WIN_TABLE).size(), 1u);
    const WINDOW old_table = xvtq::windows_of(QL_WIN_TABLE)[0];
    const WINDOW old_sec = s->sec_win, old_back = s->backplane_win;
    ASSERT_TRUE(xvt_vobj_is_valid(old_sec));
    ASSERT_TRUE(xvt_vobj_is_valid(old_back));

    WINDOW sec = NULL_WIN, back = NULL_WIN;
    bool dialog = false;
    xvtq::during_file_dialogs([&](const std::string&) {
        dialog = true;
        xvtq::close(old_table);
        xvtq::mouse(image, E_MOUSE_DOWN, 0, 2 * m);  // sample 1, line 3
        sec = s->sec_win;
        back = s->backplane_win;
        xvtq::answer_file_open_status(FL_CANCEL);
    });
    EXPECT_TRUE(xvtq::menu(old_table, 1007));
    xvtq::pump();
    xvtq::during_file_dialogs(nullptr);
    ASSERT_TRUE(dialog) << "the command posted no file dialog";
    EXPECT_FALSE(xvt_vobj_is_valid(old_table));
    EXPECT_FALSE(xvt_vobj_is_valid(old_sec));
    EXPECT_FALSE(xvt_vobj_is_valid(old_back));
    ASSERT_NE(sec, old_sec);
    ASSERT_NE(back, old_back);
    EXPECT_TRUE(xvt_vobj_is_valid(sec)) << "the new spectrum data window was closed";
    EXPECT_TRUE(xvt_vobj_is_valid(back)) << "the new back-plane window was closed";
    EXPECT_EQ(s->sec_win, sec);
    EXPECT_EQ(s->backplane_win, back);
    EXPECT_EQ(xvtq::text(s->sec_win, 2), "Line: 3");
    ASSERT_EQ(xvtq::windows_of(QL_WIN_TABLE).size(), 1u);
    EXPECT_EQ(spectrum_rows(), expected_rows(1, 3, 5));
}

namespace {

// Row number and value of each line the spectrum table shows.
std::vector<std::pair<long, long>> spectrum_lines()
{
    std::vector<std::pair<long, long>> lines;
    for (WINDOW w : xvtq::windows_of(QL_WIN_TABLE)) {
        const WINDOW ctl = xvtcm_get_ctl_window(w, 1);
        for (long i = 0; i < xvtq::table_line_count(ctl); ++i) {
            const char* text = table_get_line(ctl, i);
            char* end = nullptr;
            const long row = std::strtol(text ? text : "", &end, 10);
            lines.emplace_back(row, std::strtol(end, nullptr, 10));
        }
    }
    return lines;
}

// A 2 x 2 pixel qube of `bands` bands, centred at 1, 2, ... nm.
QubeSpec many_bands(int bands)
{
    QubeSpec q;
    q.bands = bands;
    q.samples = 2;
    q.lines = 2;
    std::string centres;
    for (int b = 1; b <= bands; ++b)
        centres += std::to_string(b) + (b < bands ? "," : "");
    q.band_bin = " BAND_BIN_CENTER = (" + centres + ")\r\n BAND_BIN_UNIT = NM\r\n";
    return q;
}

// Band b's value at pixel (1, 1): the qube holds 16-bit signed samples.
long band_value(int b) { return int16_t(core_value(1, 1, b)); }

}  // namespace

// A spectrum of more bands than a table page shows 100 bands at a time with
// the paging dialog, one column page only; the spectrogram still gets every
// band whatever page the table shows.
TEST_F(QubeTest, LongSpectrumIsPagedByHundredBands)
{
    const QubeSpec q = many_bands(352);
    ASSERT_NE(open(write_qube("long", q)), NULL_WIN);
    ASSERT_TRUE(xvtq::press(control_centre(), 2));
    xvtq::pump();
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty());
    const WINDOW dlg = xvtq::find_window(QL_DLG_PAGING);
    ASSERT_NE(dlg, NULL_WIN);
    ASSERT_EQ(xvtq::windows_of(QL_WIN_TABLE).size(), 1u);
    const WINDOW table = xvtq::windows_of(QL_WIN_TABLE)[0];
    EXPECT_EQ(xvtq::text(dlg, 3), "Page 1 of 4");
    EXPECT_EQ(xvtq::text(dlg, 8), "Page 1 of 1");
    for (int id : {6, 7, 8, 9, 10})
        EXPECT_FALSE(xvtq::enabled(dlg, id)) << "column control " << id;
    EXPECT_FALSE(xvtq::enabled(dlg, 2));
    EXPECT_TRUE(xvtq::enabled(dlg, 1));

    auto expect_page = [](long first, long last) {
        const auto lines = spectrum_lines();
        ASSERT_EQ(long(lines.size()), last - first + 1);
        for (long b = first; b <= last; ++b) {
            EXPECT_EQ(lines[size_t(b - first)].first, b);
            EXPECT_EQ(lines[size_t(b - first)].second, band_value(int(b))) << "band " << b;
        }
    };
    auto expect_every_band = [&] {
        ASSERT_NE(state()->specstate, nullptr);
        EXPECT_EQ(state()->specstate->value_s.size(), 352u);
        const Genstate* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(table));
        ASSERT_TRUE(g && g->tstate && g->tstate->spectrum_array);
        EXPECT_EQ(g->tstate->spectrum_array[0], double(band_value(1)));
        EXPECT_EQ(g->tstate->spectrum_array[351], double(band_value(352)));
    };
    expect_page(1, 100);
    expect_every_band();

    ASSERT_TRUE(xvtq::press(dlg, 1));
    xvtq::pump();
    EXPECT_EQ(xvtq::text(dlg, 3), "Page 2 of 4");
    expect_page(101, 200);
    EXPECT_TRUE(xvtq::enabled(dlg, 2));

    ASSERT_TRUE(xvtq::edit(dlg, 4, "4"));
    ASSERT_TRUE(xvtq::press(dlg, 5));
    xvtq::pump();
    EXPECT_EQ(xvtq::text(dlg, 3), "Page 4 of 4");
    expect_page(301, 352);
    EXPECT_FALSE(xvtq::enabled(dlg, 1));
    expect_every_band();
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty());
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Warning).empty());
    // A page state is kept for the first page and the one on show only.
    EXPECT_EQ(table_page_states(table), 2u);

    // The next pixel replaces the paged table: its first page again, one
    // table and one paging dialog.
    ASSERT_TRUE(xvtq::press(control_centre(), 2));
    xvtq::pump();
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty());
    ASSERT_EQ(xvtq::windows_of(QL_WIN_TABLE).size(), 1u);
    ASSERT_EQ(xvtq::windows_of(QL_DLG_PAGING).size(), 1u);
    EXPECT_EQ(xvtq::text(xvtq::find_window(QL_DLG_PAGING), 3), "Page 1 of 4");
    EXPECT_EQ(spectrum_lines().size(), 100u);
    EXPECT_EQ(spectrum_lines().back().second, long(int16_t(core_value(2, 1, 100))));

    // Back to the band view: the table, its pages and its dialog go (the
    // sanitizer build checks that nothing is left behind).
    ASSERT_TRUE(xvtq::press(control_centre(), 6));
    xvtq::pump();
    EXPECT_TRUE(xvtq::windows_of(QL_WIN_TABLE).empty());
    EXPECT_TRUE(xvtq::windows_of(QL_DLG_PAGING).empty());
    EXPECT_TRUE(xvtq::windows_of(QL_WIN_SPECTRUM).empty());
}

// The qube state's choice hides the spectrum's paging dialog when the table
// opens: a spectrum of exactly 100 bands is paged.
TEST_F(QubeTest, SpectrumPagingDialogFollowsTheQubeState)
{
    const QubeSpec q = many_bands(100);
    ASSERT_NE(open(write_qube("hidden", q)), NULL_WIN);
    state()->table_pgr_visible = 0;
    ASSERT_TRUE(xvtq::press(control_centre(), 2));
    xvtq::pump();
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty());
    EXPECT_EQ(spectrum_lines().size(), 100u);
    const WINDOW dlg = xvtq::find_window(QL_DLG_PAGING);
    ASSERT_NE(dlg, NULL_WIN);
    EXPECT_EQ(xvtq::text(dlg, 3), "Page 1 of 1");
    EXPECT_FALSE(xvtq::enabled(dlg, 1));
    xvtq::WinInfo info;
    ASSERT_TRUE(xvtq::info(dlg, &info));
    EXPECT_FALSE(info.visible);
}

// A floating spectrum of many bands keeps its paging dialog hidden with the
// table; closing the spectrogram takes the table and the dialog with it.
TEST_F(QubeTest, FloatingLongSpectrumClosesWithItsSpectrogram)
{
    QubeSpec q = many_bands(150);
    q.order = QUBE_BIL;
    const WINDOW image = open(write_qube("floatlong", q));
    ASSERT_NE(image, NULL_WIN);
    Qstate* s = state();
    ASSERT_TRUE(xvtq::mouse(image, E_MOUSE_DOWN, 0, 0));
    xvtq::pump();
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty());
    ASSERT_EQ(xvtq::windows_of(QL_WIN_TABLE).size(), 1u);
    const WINDOW dlg = xvtq::find_window(QL_DLG_PAGING);
    ASSERT_NE(dlg, NULL_WIN);
    xvtq::WinInfo info;
    ASSERT_TRUE(xvtq::info(dlg, &info));
    EXPECT_FALSE(info.visible);
    ASSERT_NE(s->specstate, nullptr);
    EXPECT_EQ(s->specstate->value_s.size(), 150u);

    ASSERT_TRUE(xvtq::close(s->spectrogram_win));
    xvtq::pump();
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty());
    EXPECT_TRUE(xvtq::windows_of(QL_WIN_TABLE).empty());
    EXPECT_TRUE(xvtq::windows_of(QL_DLG_PAGING).empty());
    EXPECT_TRUE(xvt_vobj_is_valid(image));
}

// A Go To past the qube's end, to 0, or with an empty field is refused from
// the band, floating and spectrum views alike: the view stays as it was,
// spectrogram and all, and the next step moves on from it.
TEST_F(QubeTest, RefusedGoToLeavesEveryViewAsItWas)
{
    enum View { kBand, kFloating, kSpectrum };
    for (View view : {kBand, kFloating, kSpectrum}) {
        SCOPED_TRACE("view " + std::to_string(view));
        QubeSpec q;
        const WINDOW image = open(write_qube("refused" + std::to_string(view), q));
        ASSERT_NE(image, NULL_WIN);
        const WINDOW dlg = control_centre();
        Qstate* s = state();
        xvtq::auto_dismiss_messages(true);
        if (view == kFloating) {
            ASSERT_TRUE(xvtq::mouse(image, E_MOUSE_DOWN, 0, 0));
        }
        if (view == kSpectrum) {
            ASSERT_TRUE(xvtq::press(dlg, 2));
        }
        xvtq::pump();
        const WINDOW shown = s->existing_win, spectrogram = s->spectrogram_win;
        const short as_image = s->view_as_image;
        const size_t tables = xvtq::windows_of(QL_WIN_TABLE).size();
        ASSERT_EQ(tables, view == kBand ? 0u : 1u);
        ASSERT_EQ(xvt_vobj_is_valid(spectrogram) != FALSE, view != kBand);

        for (int field : {10, 11, 12}) {
            for (const char* typed : {"999", "0", ""}) {
                SCOPED_TRACE("field " + std::to_string(field) + " \"" + typed + "\"");
                xvtq::clear_log();
                ASSERT_TRUE(xvtq::edit(dlg, field, typed));
                ASSERT_TRUE(xvtq::press(dlg, field + 6));
                xvtq::pump();
                EXPECT_EQ(xvtq::texts(xvtq::Modal::Warning),
                          std::vector<std::string>{typed[0] == '9' ? "Found end of qube; can't go forward"
                                                                   : "Found beginning of qube; can't go back"});
                EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty());
                EXPECT_EQ(s->existing_win, shown);
                EXPECT_TRUE(xvt_vobj_is_valid(shown));
                EXPECT_EQ(s->spectrogram_win, spectrogram);
                EXPECT_EQ(xvt_vobj_is_valid(spectrogram) != FALSE, view != kBand);
                EXPECT_EQ(s->view_as_image, as_image);
                EXPECT_EQ(xvtq::windows_of(QL_WIN_TABLE).size(), tables);
                EXPECT_EQ(counts(dlg), (std::vector<std::string>{"1 of 4", "1 of 3", "1 of 5"}));
            }
        }
        // The next step: line forward shows the spectrum (from the band view
        // without moving, else of the next line).
        xvtq::clear_log();
        ASSERT_TRUE(xvtq::press(dlg, 4));
        xvtq::pump();
        EXPECT_TRUE(xvtq::texts(xvtq::Modal::Warning).empty());
        EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty());
        ASSERT_TRUE(xvt_vobj_is_valid(dlg));
        const int line = view == kBand ? 1 : 2;
        EXPECT_EQ(s->line, line);
        EXPECT_EQ(spectrum_rows(), expected_rows(1, line, 5));
        EXPECT_TRUE(xvt_vobj_is_valid(s->existing_win));
        xvtq::close(dlg);
        xvtq::pump();
        for (WINDOW w : xvtq::windows())
            if (w != xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN))
                xvt_vobj_destroy(w);
        xvtq::pump();
    }
}

// Closing the spectrogram by its close box in the spectrum view takes the
// spectrum table with it; the control centre still moves from the pixel
// the table showed.
TEST_F(QubeTest, ControlCentreMovesOnAfterTheSpectrogramIsClosed)
{
    QubeSpec q;
    ASSERT_NE(open(write_qube("closedplot", q)), NULL_WIN);
    const WINDOW dlg = control_centre();
    Qstate* s = state();
    ASSERT_TRUE(xvtq::press(dlg, 2));
    xvtq::pump();
    ASSERT_TRUE(xvtq::close(s->spectrogram_win));
    xvtq::pump();
    EXPECT_TRUE(xvtq::windows_of(QL_WIN_TABLE).empty());

    ASSERT_TRUE(xvtq::press(dlg, 2));  // sample forward
    xvtq::pump();
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Warning).empty());
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty());
    ASSERT_TRUE(xvt_vobj_is_valid(dlg));
    EXPECT_EQ(s->sample, 2);
    EXPECT_EQ(spectrum_rows(), expected_rows(2, 1, 5));
    EXPECT_TRUE(xvt_vobj_is_valid(s->spectrogram_win));

    ASSERT_TRUE(xvtq::close(s->spectrogram_win));
    xvtq::pump();
    ASSERT_TRUE(xvtq::press(dlg, 6));  // band forward: the band view of band 1
    xvtq::pump();
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Warning).empty());
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty());
    ASSERT_TRUE(xvt_vobj_is_valid(dlg));
    EXPECT_EQ(s->view_as_image, 1);
    EXPECT_EQ(xvtq::windows_of(QL_WIN_IMAGE_RID).size(), 1u);
    EXPECT_EQ(s->existing_win, xvtq::find_window(QL_WIN_IMAGE_RID));
}

namespace {

// The back-plane windows open, and the rows of the one recorded.
struct PlaneRows {
    size_t windows = 0;
    std::vector<std::string> rows;
};

PlaneRows plane_rows(const Qstate* s)
{
    PlaneRows p;
    p.windows = xvtq::windows_of(QL_WIN_BACKPLANE_DATA).size();
    const WINDOW ctl = xvt_vobj_is_valid(s->backplane_win) ? xvtcm_get_ctl_window(s->backplane_win, 1) : NULL_WIN;
    for (long i = 0; ctl != NULL_WIN && i < xvtq::table_line_count(ctl); ++i)
        p.rows.push_back(table_get_line(ctl, i) ? table_get_line(ctl, i) : "");
    return p;
}

}  // namespace

// A product whose file ends partway through its back-planes: every move
// shows the planes the file holds beside the planes past its end, in one
// back-plane window that each new pixel's replaces, and the user is told
// once that the product is cut short.
TEST_F(QubeTest, BackplanesPastTheEndOfTheFileShowInOneWindow)
{
    QubeSpec q;  // BSQ: 180 core bytes, then two planes of 60 bytes
    const std::string path = write_qube("cut", q);
    // The file ends after line 1 of the second plane.
    std::filesystem::resize_file(path, 2048 + 180 + 60 + 20);
    ASSERT_NE(open(path), NULL_WIN);
    const WINDOW dlg = control_centre();
    Qstate* s = state();
    xvtq::auto_dismiss_messages(true);
    xvtq::clear_log();
    auto expected = [](int sample, int line) {
        const std::string second = line == 1 ? std::to_string(plane_value(2, sample, line)) : "past end of file";
        return std::vector<std::string>{"LATITUDE\t" + std::to_string(plane_value(1, sample, line)) + "\tDEGREE\t",
                                        "LONGITUDE\t" + second + "\tDEGREE\t"};
    };
    // The first press shows pixel (1, 1); the others move.
    for (int button : {2, 2, 4, 4, 1, 3}) {
        ASSERT_TRUE(xvtq::press(dlg, button));
        xvtq::pump();
        SCOPED_TRACE(std::to_string(s->sample) + "," + std::to_string(s->line));
        const PlaneRows p = plane_rows(s);
        EXPECT_EQ(p.windows, 1u);
        EXPECT_EQ(p.rows, expected(s->sample, s->line));
    }
    EXPECT_EQ(s->sample, 1);
    EXPECT_EQ(s->line, 2);
    // Clicks on the band image float the spectrum with the same windows.
    ASSERT_TRUE(xvtq::press(dlg, 6));
    xvtq::pump();
    const WINDOW image = xvtq::find_window(QL_WIN_IMAGE_RID);
    ASSERT_NE(image, NULL_WIN);
    const int m = std::max<int>(1, reinterpret_cast<Genstate*>(xvt_vobj_get_data(image))->tstate->magnification);
    for (const auto& [sample, line] : {std::pair{3, 1}, std::pair{4, 3}}) {
        ASSERT_TRUE(xvtq::mouse(image, E_MOUSE_DOWN, (sample - 1) * m, (line - 1) * m));
        xvtq::pump();
        const PlaneRows p = plane_rows(s);
        EXPECT_EQ(p.windows, 1u);
        EXPECT_EQ(p.rows, expected(sample, line));
    }
    // The marker shows whole in the value column, as the values do.
    expect_column_whole(xvtcm_get_ctl_window(s->backplane_win, 1), 1, 2);
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty());
    EXPECT_EQ(xvtq::texts(xvtq::Modal::Warning),
              std::vector<std::string>{
                  "The file ends inside the qube's backplanes: planes past its end show \"past end of file\""});
}

// The NIMS corpus qube is such a product: its file ends inside the third
// of its nine back-planes.
TEST_F(QubeTest, CroppedNimsQubeStepsWithOneBackplaneWindow)
{
    const std::string file = std::string(QUORVEL_CORPUS_DIR) + "/isis3/isis/tests/data/pds2isis/30i001ci_cropped.qub";
    ASSERT_NE(open(file), NULL_WIN);
    const WINDOW dlg = control_centre();
    Qstate* s = state();
    xvtq::auto_dismiss_messages(true);
    xvtq::clear_log();
    ASSERT_TRUE(xvtq::press(dlg, 2));  // the spectrum of pixel (1, 1)
    for (int move = 0; move <= 5; ++move) {
        if (move > 0) {
            ASSERT_TRUE(xvtq::press(dlg, 4));  // line forward
        }
        xvtq::pump();
        SCOPED_TRACE(s->line);
        const PlaneRows p = plane_rows(s);
        EXPECT_EQ(p.windows, 1u);
        ASSERT_EQ(p.rows.size(), 9u);
        for (size_t k = 0; k < 9; ++k) {
            const bool past = p.rows[k].find("\tpast end of file\t") != std::string::npos;
            if (k < 2) {
                EXPECT_FALSE(past) << p.rows[k];
            } else if (k > 2) {
                EXPECT_TRUE(past) << p.rows[k];
            }
        }
    }
    EXPECT_EQ(s->line, 6);
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty());
    EXPECT_EQ(xvtq::texts(xvtq::Modal::Warning).size(), 1u);
}

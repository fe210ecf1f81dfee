// The Qube Control Center driven headless: it steps, jumps and scrolls
// through the bands, asks for spectra, keeps each qube's band bar, and
// follows clicks on the band image.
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

TEST_F(QubeTest, ControlCentreStepsJumpsAndScrollsThroughBands)
{
    QubeSpec q;
    q.bands = 15;
    q.band_bin = " BAND_BIN_CENTER = (1,2,3,4,5,6,7,8,9,10,11,12,13,14,15)\r\n BAND_BIN_UNIT = NM\r\n";
    ASSERT_NE(open(write_qube("steps", q)), NULL_WIN);
    const WINDOW dlg = control_centre();
    auto image = [] { return xvtq::windows_of(QL_WIN_IMAGE_RID); };
    auto bar = [&] { return xvtq::sbar(xvt_win_get_ctl(dlg, 19), HVSCROLL); };
    EXPECT_EQ(bar().min, 1);
    EXPECT_EQ(bar().max, 16);
    EXPECT_EQ(bar().pos, 1);

    xvtq::answer_warning();
    ASSERT_TRUE(xvtq::press(dlg, 6));  // band forward
    xvtq::pump();
    ASSERT_EQ(image().size(), 1u);  // the replaced band image is gone
    EXPECT_EQ(band_values(image()[0]), expected_band(q, 2, 0.9));
    EXPECT_EQ(counts(dlg)[2], "2 of 15");
    EXPECT_TRUE(xvtq::enabled(dlg, 5));
    EXPECT_EQ(bar().pos, 2);
    EXPECT_TRUE(xvtq::press(dlg, 5));
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Warning).empty());
    EXPECT_EQ(counts(dlg)[2], "1 of 15");

    // Go To inside the qube moves and the bar follows; outside it is
    // refused and the bar stays where the band is.
    EXPECT_TRUE(xvtq::edit(dlg, 12, "12"));
    EXPECT_TRUE(xvtq::press(dlg, 18));
    EXPECT_EQ(counts(dlg)[2], "12 of 15");
    EXPECT_EQ(bar().pos, 12);
    EXPECT_EQ(state()->band_bar_pos, 12);
    EXPECT_TRUE(xvtq::edit(dlg, 12, "500"));
    EXPECT_TRUE(xvtq::press(dlg, 18));
    EXPECT_EQ(xvtq::texts(xvtq::Modal::Warning), std::vector<std::string>{"Found end of qube; can't go forward"});
    EXPECT_EQ(counts(dlg)[2], "12 of 15");
    EXPECT_EQ(bar().pos, 12);
    EXPECT_EQ(band_values(image()[0]), expected_band(q, 12, 0.9));

    // The scroll bar: a page is (15 + 5) / 10 = 2 bands.
    xvtq::clear_log();
    EXPECT_TRUE(xvtq::scroll(dlg, HVSCROLL, SC_PAGE_DOWN, 0, 19));
    EXPECT_EQ(counts(dlg)[2], "14 of 15");
    EXPECT_TRUE(xvtq::scroll(dlg, HVSCROLL, SC_PAGE_DOWN, 0, 19));
    EXPECT_EQ(counts(dlg)[2], "15 of 15");
    EXPECT_FALSE(xvtq::enabled(dlg, 6));
    EXPECT_TRUE(xvtq::scroll(dlg, HVSCROLL, SC_LINE_UP, 0, 19));
    EXPECT_EQ(counts(dlg)[2], "14 of 15");
    EXPECT_TRUE(xvtq::scroll(dlg, HVSCROLL, SC_THUMBTRACK, 3, 19));
    EXPECT_EQ(counts(dlg)[2], "3 of 15");
    EXPECT_EQ(bar().pos, 3);
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Warning).empty());
    xvtq::pump();
    EXPECT_EQ(image().size(), 1u);
    EXPECT_EQ(band_values(image()[0]), expected_band(q, 3, 0.9));

    // At band 1, band back is refused with the warning and nothing reopens.
    EXPECT_TRUE(xvtq::edit(dlg, 12, "1"));
    EXPECT_TRUE(xvtq::press(dlg, 18));
    const WINDOW first = image()[0];
    xvtq::answer_warning();
    xvtq::send(dlg, [] {
        EVENT e{};
        e.type = E_CONTROL;
        e.v.ctl.id = 5;
        return e;
    }());
    EXPECT_EQ(xvtq::texts(xvtq::Modal::Warning), std::vector<std::string>{"Found beginning of qube; can't go back"});
    EXPECT_EQ(image()[0], first);
}

TEST_F(QubeTest, SampleButtonFirstAsksForTheSpectrumOfTheCurrentPixel)
{
    QubeSpec q;
    ASSERT_NE(open(write_qube("spectrum", q)), NULL_WIN);
    const WINDOW dlg = control_centre();
    Qstate* s = state();
    xvtq::auto_dismiss_messages(true);
    EXPECT_TRUE(xvtq::press(dlg, 2));  // sample forward
    // No move: the spectrum of pixel (1, 1) is asked for, read as text
    // under a profile of its own (the library's is left binary), and the
    // replaced band image's SAMPLE_BITS is kept for the way back.
    EXPECT_EQ(s->sample, 1);
    EXPECT_EQ(s->view_as_image, 0);
    EXPECT_EQ(s->sample_bits, 16);
    EXPECT_NE(Ky_profile.dst_format_for_binary_src, KY_ASCII_INTERCHANGE_FORMAT);
}

TEST_F(QubeTest, SpectrumBundleHoldsPhysicalValuesAndTheBandBins)
{
    QubeSpec q;
    q.extra = " CORE_VALID_MAXIMUM = 330\r\n BAND_BIN_MULTIPLIER = (2, 2)\r\n BAND_BIN_BASE = (1, 1, 1, 1, 1)\r\n";
    q.band_bin = " BAND_BIN_CENTER = (0.5, 0.6, 0.7, 0.8, 0.9)\r\n BAND_BIN_UNIT = \"MICROMETERS OF LIGHT\"\r\n";
    ASSERT_NE(open(write_qube("bundle", q)), NULL_WIN);
    Qstate* s = state();
    QubeKeys k;
    ASSERT_TRUE(qube_read_keys(s->genstate->lstate->lp, s->genstate->lstate->op, &k));
    Ky_profile.dst_format_for_ASCII_src = Ky_profile.dst_format_for_binary_src = KY_ASCII_INTERCHANGE_FORMAT;
    Genstate* v = qube_spectrum_bundle(s->genstate, k, 2, 3, 1, control_centre(), 1);
    ASSERT_NE(v, nullptr);
    Tstate* t = v->tstate;
    EXPECT_EQ(t->is_from_qube, 1);
    EXPECT_EQ(t->second_paging_dialog, control_centre());
    EXPECT_EQ(t->floating_table, 1);
    EXPECT_EQ(t->bands_in_qube, 5);
    EXPECT_STREQ(t->unit_string, "\"MICROMETERS...");
    EXPECT_EQ(t->core_valid_max, 330);
    EXPECT_EQ(t->core_valid_min, -1e37);
    EXPECT_EQ(std::vector<double>(t->mult_array, t->mult_array + 5), (std::vector<double>{2, 2, 1, 1, 1}));
    EXPECT_EQ(t->center_array[4], 0.9);
    EXPECT_STREQ(v->lstate->file_id, "bundle.qub");
    // Rows of 18 characters: stored 32 + 100 b, times the multiplier plus 1;
    // stored values above the valid maximum in brackets.
    const char* rows = static_cast<const char*>(t->qube_oop->data_ptr);
    std::vector<std::string> texts;
    for (int b = 0; b < 5; ++b)
        texts.push_back(std::string(rows + 18 * b, strnlen(rows + 18 * b, 18)));
    EXPECT_EQ(texts, (std::vector<std::string>{"   265", "   465", "   [332]", "   [432]", "   [532]"}));
    char* name = nullptr;
    ASSERT_EQ(KyKwdValuetoStr("NAME", v->lstate->op->first_child, &name), 0);
    EXPECT_STREQ(name, "\"BAND   CORE VALUE\"");
    qube_free_view_bundle(v);
}

TEST_F(QubeTest, SpectrumSlotsKeepTheirExponent)
{
    const struct {
        bool real;
        double stored, m, b;
        const char* text;
    } rows[] = {
        {true, 1.5, 1, 0, "   1.5"},
        {true, -1.2345678901234567e-100, 1, 0, "   -1.23456789e-100"},
        {true, 2.0, 1, 0, "   2"},
        {true, 1.5, 1, 0, "  [1.5]"},  // valid maximum 1.0
        {false, 7, 2, 1, "   15"},
    };
    for (const auto& r : rows) {
        const bool limited = std::strchr(r.text, '[') != nullptr;
        const std::string t = qube_spectrum_slot(r.real, r.stored, r.m, r.b, -1e37, limited ? 1.0 : 1e37, false, true);
        EXPECT_EQ(t, r.text);
        EXPECT_LE(t.size(), r.real ? 19u : 18u);
    }
}

TEST_F(QubeTest, TwoQubesKeepTheirOwnBandBars)
{
    QubeSpec five, three;
    three.bands = 3;
    three.band_bin = " BAND_BIN_CENTER = (1, 2, 3)\r\n BAND_BIN_UNIT = NM\r\n";
    ASSERT_NE(open(write_qube("five", five)), NULL_WIN);
    const WINDOW dlg5 = control_centre();
    ASSERT_NE(open(write_qube("three", three)), NULL_WIN);
    const WINDOW dlg3 = control_centre();
    ASSERT_NE(dlg5, dlg3);
    EXPECT_TRUE(xvtq::edit(dlg5, 12, "4"));
    EXPECT_TRUE(xvtq::press(dlg5, 18));
    EXPECT_EQ(counts(dlg5)[2], "4 of 5");
    // The other qube's bar still runs over its own 3 bands from band 1.
    EXPECT_TRUE(xvtq::scroll(dlg3, HVSCROLL, SC_PAGE_DOWN, 0, 19));
    EXPECT_EQ(counts(dlg3)[2], "2 of 3");
    EXPECT_TRUE(xvtq::scroll(dlg3, HVSCROLL, SC_LINE_DOWN, 0, 19));
    EXPECT_TRUE(xvtq::scroll(dlg3, HVSCROLL, SC_LINE_DOWN, 0, 19));
    EXPECT_EQ(counts(dlg3)[2], "3 of 3");
    EXPECT_EQ(counts(dlg5)[2], "4 of 5");

    // Closing one control centre leaves its band image open with the
    // Qube Control item off; the other qube goes on.
    Qstate* s5 = reinterpret_cast<Qstate*>(xvt_vobj_get_data(dlg5));
    const WINDOW image5 = s5->existing_win;
    EXPECT_TRUE(xvtq::close(dlg5));
    xvtq::pump();
    EXPECT_FALSE(xvt_vobj_is_valid(dlg5));
    ASSERT_TRUE(xvt_vobj_is_valid(image5));
    EXPECT_FALSE(xvtq::menu_enabled(image5, 1054));
    EXPECT_TRUE(xvtq::press(dlg3, 5));
    EXPECT_EQ(counts(dlg3)[2], "2 of 3");

    // Qube Control hides and shows the control centre.
    const WINDOW image3 = reinterpret_cast<Qstate*>(xvt_vobj_get_data(dlg3))->existing_win;
    EXPECT_TRUE(xvtq::menu(image3, 1054));
    xvtq::WinInfo info;
    ASSERT_TRUE(xvtq::info(dlg3, &info));
    EXPECT_FALSE(info.visible);
    EXPECT_TRUE(xvtq::menu(image3, 1054));
    ASSERT_TRUE(xvtq::info(dlg3, &info));
    EXPECT_TRUE(info.visible);
    // Closing the band image with its close box takes the control centre.
    EXPECT_TRUE(xvtq::close(image3));
    xvtq::pump();
    EXPECT_FALSE(xvt_vobj_is_valid(dlg3));
}

TEST_F(QubeTest, ClickOnTheBandImageMovesTheCursor)
{
    QubeSpec q;
    const WINDOW w = open(write_qube("click", q));
    ASSERT_NE(w, NULL_WIN);
    xvtq::auto_dismiss_messages(true);
    // The band image is shown magnified to at least 200 pixels.
    const int mag = reinterpret_cast<Genstate*>(xvt_vobj_get_data(w))->tstate->magnification;
    ASSERT_GE(mag, 1);
    EXPECT_TRUE(xvtq::mouse(w, E_MOUSE_DOWN, 2 * mag + 1, 1 * mag + 1));
    xvtq::pump();
    Qstate* s = state();
    EXPECT_EQ(s->sample, 3);
    EXPECT_EQ(s->line, 2);
    EXPECT_EQ(counts(control_centre())[0], "3 of 4");
    EXPECT_EQ(counts(control_centre())[1], "2 of 3");
    EXPECT_EQ(s->view_as_image, 0);
}

// A 64 x 64 band drawn three times over fits its window whole, with the
// read-out's strip below its rows.  A click on
// it opens the spectrogram clear of the read-out that names the pixel, and
// the back-plane window only for a qube that has back-planes.
TEST_F(QubeTest, ClickedBandKeepsItsReadOutInSightAndBackplanesOnlyWhereThereAreSome)
{
    xvtq::set_screen_area(0, 0, 1600, 1000);
    xvtq::auto_dismiss_messages(true);
    for (int planes : {0, 2}) {
        SCOPED_TRACE(planes);
        QubeSpec q;
        q.samples = q.lines = 64;
        q.planes = planes;
        const WINDOW w = open(write_qube("band" + std::to_string(planes), q));
        ASSERT_NE(w, NULL_WIN);
        RCT client{};
        xvt_vobj_get_client_rect(w, &client);
        EXPECT_EQ(client.bottom, 192 + 16);
        EXPECT_EQ(xvt_vobj_get_flags(w) & (WSF_HSCROLL | WSF_VSCROLL), 0);

        ASSERT_TRUE(xvtq::mouse(w, E_MOUSE_DOWN, 10, 188));  // line 63's last pixel row
        xvtq::pump();
        EXPECT_EQ(state()->line, 63);
        const WINDOW readout = reinterpret_cast<Genstate*>(xvt_vobj_get_data(w))->istate->pixdisp;
        ASSERT_FALSE(xvt_vobj_get_flags(readout) & WSF_INVISIBLE);
        RCT ro{}, plot{};
        ASSERT_TRUE(xvt_vobj_get_outer_rect(readout, &ro));
        PNT corners[2] = {{ro.top, ro.left}, {ro.bottom, ro.right}};
        xvt_vobj_translate_points(w, xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN), corners, 2);
        ASSERT_TRUE(xvt_vobj_is_valid(state()->spectrogram_win));
        ASSERT_TRUE(xvt_vobj_get_outer_rect(state()->spectrogram_win, &plot));
        const bool apart = plot.right <= corners[0].h || plot.left >= corners[1].h || plot.bottom <= corners[0].v ||
                           plot.top >= corners[1].v;
        EXPECT_TRUE(apart) << "spectrogram " << plot.left << "," << plot.top << " " << plot.right << ","
                           << plot.bottom << " read-out " << corners[0].h << "," << corners[0].v << " "
                           << corners[1].h << "," << corners[1].v;
        EXPECT_EQ(xvtq::find_window(QL_WIN_BACKPLANE_DATA) != NULL_WIN, planes > 0);
        EXPECT_EQ(xvt_vobj_is_valid(state()->backplane_win), planes > 0);
        EXPECT_TRUE(xvtq::texts(xvtq::Modal::Warning).empty());
        // The next click's spectrogram, which replaces it, leaves the
        // read-out in sight too.
        const WINDOW before = state()->spectrogram_win;
        ASSERT_TRUE(xvtq::mouse(w, E_MOUSE_DOWN, 10, 10));
        xvtq::pump();
        ASSERT_NE(state()->spectrogram_win, before);
        ASSERT_TRUE(xvt_vobj_get_outer_rect(state()->spectrogram_win, &plot));
        EXPECT_TRUE(plot.right <= corners[0].h || plot.left >= corners[1].h || plot.bottom <= corners[0].v ||
                    plot.top >= corners[1].v);

        xvtq::close(control_centre());
        xvtq::pump();
        for (long kind : {long(QL_WIN_TABLE), long(QL_WIN_IMAGE_RID)})
            for (WINDOW left : xvtq::windows_of(kind))
                xvtq::close(left);
        xvtq::pump();
    }
}

// A click on the band image moves the cursor as a step does, so the step
// buttons follow it: a button the qube's edge disabled comes back once the
// click leaves room to step that way, and the step it makes is taken.  The
// corpus rows are the products of a user trial.
TEST_F(QubeTest, StepButtonsFollowAClickOnTheBandImage)
{
    QubeSpec q;  // 4 samples, 3 lines, 5 bands
    const std::string generated = write_qube("edges", q);
    const struct {
        std::string file;
        int go_field, go_button;  // the Go To that puts the cursor on an edge
        const char* go_to;
        int sample, line;  // the pixel clicked
        int step;          // the button the edge disabled
        int count;         // the count it moves (13 sample, 14 line)
        const char* after;
    } rows[] = {
        {generated, 11, 17, "3", 2, 1, 4, 14, "2 of 3"},
        {generated, 10, 16, "4", 1, 2, 2, 13, "2 of 4"},
        {kCorpus + "/isis3/isis/tests/data/pds2isis/30i001ci_cropped.qub", 11, 17, "46", 1, 10, 4, 14, "11 of 46"},
        // A THEMIS click moves the cursor only: the first sample press
        // shows the spectrum where the click left it.
        {kCorpus + "/isis3/isis/tests/data/thm2isis/I00831002RDR_cropped.QUB", 10, 16, "1", 4, 1, 1, 13,
         "4 of 10"},
        {kCorpus + "/rms-pdsparser/test_files/v1877838443_1.qub", 10, 16, "1", 8, 2, 3, 14, "1 of 4"},
    };
    xvtq::auto_dismiss_messages(true);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        ASSERT_TRUE(std::filesystem::exists(r.file));
        ASSERT_NE(open(r.file), NULL_WIN);
        const WINDOW dlg = control_centre();
        ASSERT_TRUE(xvtq::edit(dlg, r.go_field, r.go_to));
        ASSERT_TRUE(xvtq::press(dlg, r.go_button));
        ASSERT_TRUE(xvtq::press(dlg, 6));  // back to the band view
        xvtq::pump();
        EXPECT_FALSE(xvtq::enabled(dlg, r.step));  // the edge the Go To reached
        const WINDOW image = xvtq::find_window(QL_WIN_IMAGE_RID);
        ASSERT_NE(image, NULL_WIN);
        const int m = std::max<int>(1, reinterpret_cast<Genstate*>(xvt_vobj_get_data(image))->tstate->magnification);
        ASSERT_TRUE(xvtq::mouse(image, E_MOUSE_DOWN, (r.sample - 1) * m, (r.line - 1) * m));
        xvtq::pump();
        const Qstate* s = state();
        ASSERT_EQ(s->sample, r.sample);
        ASSERT_EQ(s->line, r.line);
        const bool room[6] = {s->sample > 1, s->sample < s->last_sample, s->line > 1,
                              s->line < s->last_line, s->band > 1,   s->band < s->last_band};
        for (int id = 1; id <= 6; ++id)
            EXPECT_EQ(xvtq::enabled(dlg, id), room[id - 1]) << "button " << id;
        EXPECT_TRUE(xvtq::press(dlg, r.step));
        xvtq::pump();
        EXPECT_EQ(xvtq::text(dlg, r.count), r.after);
        xvtq::close(dlg);
        xvtq::pump();
        for (long kind : {long(QL_WIN_TABLE), long(QL_WIN_IMAGE_RID)})
            for (WINDOW w : xvtq::windows_of(kind))
                xvtq::close(w);
        xvtq::pump();
    }
}

TEST_F(QubeTest, MovesFromTheSpectrumViewTakeTheTableBeforeTheSpectrogramCloses)
{
    QubeSpec q;
    const WINDOW band_image = open(write_qube("fromspectrum", q));
    ASSERT_NE(band_image, NULL_WIN);
    const WINDOW dlg = control_centre();
    Qstate* s = state();
    // The spectrum view as the table windows leave it: the spectrum table
    // under its spectrogram, whose bundle names the table.
    auto view_bundle = [] {
        Genstate* g = ql_bundle_create("test");
        g->tstate = static_cast<Tstate*>(xvt_mem_zalloc(sizeof(Tstate)));
        return g;
    };
    Genstate* tg = view_bundle();
    const WINDOW table = product_window(tg);
    Genstate* sg = view_bundle();
    sg->tstate->underlying_win = table;
    const WINDOW spectrogram = product_window(sg);
    // Windows of the qube hold its product bundle, as the real ones do.
    qube_window_holds(s, table, false);
    qube_window_holds(s, spectrogram, true);
    xvt_vobj_destroy(band_image);
    s->existing_win = table;
    s->spectrogram_win = spectrogram;
    s->view_as_image = 0;

    EXPECT_TRUE(xvtq::press(dlg, 6));  // back to the band view
    xvtq::pump();
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Warning).empty());
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty());
    EXPECT_FALSE(xvt_vobj_is_valid(table));
    EXPECT_FALSE(xvt_vobj_is_valid(spectrogram));
    EXPECT_EQ(s->spectrogram_win, NULL_WIN);
    EXPECT_EQ(s->view_as_image, 1);
    const WINDOW image = xvtq::find_window(QL_WIN_IMAGE_RID);
    ASSERT_NE(image, NULL_WIN);
    EXPECT_EQ(s->existing_win, image);
    EXPECT_EQ(band_values(image), expected_band(q, 1, 0.9));
}

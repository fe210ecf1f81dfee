// The spectrum view as a user reaches it: a generated qube opened through
// the shell, its control centre's sample and line buttons and a click on
// the band image, each showing the pixel's spectrum in window 106 with the
// spectrogram, spectrum data and back-plane windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qube_fixture.h"
#include "spectrum_windows.h"
#include "table_window.h"
#include "tables.h"

namespace {

std::vector<std::string> spectrum_rows()
{
    std::vector<std::string> rows;
    for (WINDOW w : xvtq::windows_of(QL_WIN_TABLE)) {
        const WINDOW ctl = xvtcm_get_ctl_window(w, 1);
        for (long i = 0; i < xvtq::table_line_count(ctl); ++i) {
            const std::string line = table_get_line(ctl, i) ? table_get_line(ctl, i) : "";
            std::string row = line.substr(line.find('\t') + 1);
            if (!row.empty() && row.back() == '\t')
                row.pop_back();
            rows.push_back(row);
        }
    }
    return rows;
}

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
}

// A spectrum of more bands than a table page holds opens whole: its rows
// are made on demand, so no paging dialog stands beside it.
TEST_F(QubeTest, LongSpectrumOpensWhole)
{
    QubeSpec q;
    q.bands = 120;
    q.samples = 2;
    q.lines = 2;
    std::string centres;
    for (int b = 1; b <= q.bands; ++b)
        centres += std::to_string(b) + (b < q.bands ? "," : "");
    q.band_bin = " BAND_BIN_CENTER = (" + centres + ")\r\n BAND_BIN_UNIT = NM\r\n";
    ASSERT_NE(open(write_qube("long", q)), NULL_WIN);
    ASSERT_TRUE(xvtq::press(control_centre(), 2));
    xvtq::pump();
    EXPECT_EQ(spectrum_rows(), expected_rows(1, 1, 120));
    EXPECT_EQ(xvtq::find_window(QL_DLG_PAGING), NULL_WIN);
    EXPECT_EQ(state()->specstate->value_s.size(), 120u);
}

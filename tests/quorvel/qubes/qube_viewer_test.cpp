// The qube viewer driven headless: the side data summarises the label,
// the corpus THEMIS and VIMS qubes open, back-plane names show whole, and
// every window of a qube is titled with the product's name.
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

TEST_F(QubeTest, SideDataSummarisesTheLabel)
{
    QubeSpec q;
    q.extra = " CORE_NAME = RADIANCE\r\n CORE_VALID_MINIMUM = N/A\r\n CORE_NULL = 0\r\n"
              " CORE_HIGH_REPR_SATURATION = -32767\r\n OBSERVATION_NOTE = \"A  note   with\r\n  blanks\"\r\n";
    q.outside = "SPACECRAFT_NAME = CASSINI\r\n";
    const WINDOW w = open(write_qube("side", q));
    ASSERT_NE(w, NULL_WIN);
    EXPECT_TRUE(xvtq::menu(w, 1052));
    const WINDOW side = xvtq::find_window(QL_WIN_SIDE_DATA);
    ASSERT_NE(side, NULL_WIN);
    xvtq::WinInfo info;
    ASSERT_TRUE(xvtq::info(side, &info));
    EXPECT_EQ(info.title, "Side Data for QUBE - side.qub");
    const std::vector<std::string> p = xvtq::tx_pars(xvt_win_get_tx(side, 1));
    ASSERT_GT(p.size(), 40u);
    const std::vector<std::string> head(p.begin(), p.begin() + 16);
    EXPECT_EQ(head, (std::vector<std::string>{"", "QUBE name: side.qub", "Axis names:  (SAMPLE,LINE,BAND)",
                                              "Core items:  (4,3,5)", "Core name:  RADIANCE",
                                              "Core unit:  (none found)", "Core item type:  SUN_INTEGER",
                                              "Core item bytes:  2", "Spacecraft name:  (none found)",
                                              "Mission phase name:  (none found)", "Instrument ID:  (none found)",
                                              "Target name:  (none found)", "Observation name:  (none found)",
                                              "Note:  (none found)", "Observation note:  \"A note with blanks\"",
                                              "Product note:  (none found)"}));
    auto has = [&](const std::string& line) { return std::find(p.begin(), p.end(), line) != p.end(); };
    EXPECT_TRUE(has("Core valid minimum:  N/A (not readable)"));
    EXPECT_TRUE(has("Core valid maximum:  (none found)"));
    EXPECT_TRUE(has("  Core null: 0"));
    EXPECT_TRUE(has("  High representation saturation: -32767"));
    EXPECT_TRUE(has("  Missing sensitivity: (none found)"));
    EXPECT_TRUE(has("Band bin centers (units: MICROMETER):"));
    EXPECT_EQ(p.back(), "  Band 5  0.9");
    EXPECT_EQ(state()->side_data_win, side);

    // Each window keeps its own scroll position.
    EXPECT_TRUE(xvtq::menu(w, 1052));
    const WINDOW second = xvtq::find_window(QL_WIN_SIDE_DATA);
    ASSERT_NE(second, side);
    EXPECT_TRUE(xvtq::scroll(side, VSCROLL, SC_PAGE_DOWN));
    EXPECT_EQ(xvtq::sbar(side, VSCROLL).pos, 16);
    EXPECT_TRUE(xvtq::scroll(second, VSCROLL, SC_LINE_DOWN));
    EXPECT_EQ(xvtq::sbar(second, VSCROLL).pos, 1);
    EXPECT_TRUE(xvtq::scroll(side, VSCROLL, SC_LINE_UP));
    EXPECT_EQ(xvtq::sbar(side, VSCROLL).pos, 15);
    // The wheel over the text moves the bar with the text, and the arrows
    // go on from there.
    TXEDIT tx = xvt_win_get_tx(second, 1);
    auto top_line = [tx] {
        T_LNUM org = 0;
        xvt_tx_get_origin(tx, &org, nullptr);
        return int(org);
    };
    EXPECT_TRUE(xvtq::wheel(second, 100, 100, -240));
    xvtq::pump();
    const int wheeled = top_line();
    EXPECT_GT(wheeled, 1);
    EXPECT_EQ(xvtq::sbar(second, VSCROLL).pos, wheeled);
    EXPECT_TRUE(xvtq::scroll(second, VSCROLL, SC_LINE_DOWN));
    EXPECT_EQ(xvtq::sbar(second, VSCROLL).pos, wheeled + 1);
    EXPECT_EQ(top_line(), wheeled + 1);
    EXPECT_TRUE(xvtq::wheel(second, 100, 100, 120));
    xvtq::pump();
    EXPECT_LT(top_line(), wheeled + 1);
    EXPECT_EQ(xvtq::sbar(second, VSCROLL).pos, top_line());
    EXPECT_EQ(xvtq::sbar(side, VSCROLL).pos, 15);
    // The side data outlives the qube.
    xvtq::close(control_centre());
    xvtq::close(w);
    xvtq::pump();
    EXPECT_TRUE(xvt_vobj_is_valid(side));
}

TEST_F(QubeTest, CorpusQubesOpen)
{
    // The VAX_REAL null and valid minimum of the NIMS qube, written in its
    // label as the integers 4294967295 and 4293918719: their bit patterns,
    // -(2^24 - 1) x 2^103 and -0xFFFFEF x 2^103.
    const double vax_null = std::ldexp(-double(0xFFFFFF), 103), vax_min = std::ldexp(-double(0xFFFFEF), 103);
    const struct {
        const char* file;
        const char* counts[3];
        const char* core_unit;
        double core_null;
        double plane_vmin = 0;  // of the first back-plane; 0: none given
    } rows[] = {
        {"/isis3/isis/tests/data/thm2isis/I00831002RDR_cropped.QUB", {"1 of 10", "1 of 5", "1 of 10"},
         "WATT*CM**-2*SR**-1*UM**-1", -32768},
        {"/isis3/isis/tests/data/thm2isis/V00821003RDR_cropped.QUB", {"1 of 1024", "1 of 200", "1 of 5"},
         "WATT*CM**-2*SR**-1*UM**-1", -32768},
        {"/rms-pdsparser/test_files/v1877838443_1.qub", {"1 of 16", "1 of 4", "1 of 352"}, "DIMENSIONLESS", -8192},
        // The detached label of the same VIMS qube points at its
        // SPECTRAL_QUBE with ^QUBE.
        {"/rms-pdsparser/test_files/v1877838443_1.lbl", {"1 of 16", "1 of 4", "1 of 352"}, "DIMENSIONLESS", -8192},
        // Its file ends inside the nine back-planes it claims (2610 bytes
        // after the qube's start for 2208 core and 1656 back-plane bytes).
        {"/isis3/isis/tests/data/pds2isis/30i001ci_cropped.qub", {"1 of 1", "1 of 46", "1 of 12"}, "DIMENSIONLESS",
         vax_null, vax_min},
        // A cropped NIMS cube whose band bins still list its 17 bands.
        {"/isis3/isis/tests/data/pds2isis/gaspra_nims_hires_radiance_cropped.lbl", {"1 of 100", "1 of 3", "1 of 3"},
         "\"uWATT*CM**-2*SR**-1*uM**-1\"", -1},
    };
    for (const auto& r : rows) {
        xvtq::clear_log();
        xvtq::auto_dismiss_messages(true);
        const WINDOW w = open(kCorpus + r.file);
        ASSERT_NE(w, NULL_WIN) << r.file;
        const WINDOW dlg = control_centre();
        EXPECT_EQ(counts(dlg), (std::vector<std::string>{r.counts[0], r.counts[1], r.counts[2]})) << r.file;
        EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty()) << r.file;
        EXPECT_STREQ(state()->core_unit, r.core_unit) << r.file;
        EXPECT_NE(std::string(state()->side_data).find(std::string("Core unit:  ") + r.core_unit), std::string::npos)
            << r.file;
        EXPECT_EQ(state()->special_vals[0], r.core_null) << r.file;
        if (r.plane_vmin != 0) {
            ASSERT_NE(state()->plane_vmin, nullptr) << r.file;
            EXPECT_EQ(state()->plane_vmin[0], r.plane_vmin) << r.file;
        }
        // Two band steps: a THEMIS qube's INSTRUMENT_ID copy is put on the
        // qube node once, not at every move.
        EXPECT_TRUE(xvtq::press(dlg, 6));
        EXPECT_TRUE(xvtq::press(dlg, 6));
        EXPECT_EQ(counts(dlg)[2].substr(0, 2), "3 ") << r.file;
        Qstate* s = state();
        int own_ids = 0;
        for (KEYWORD* k = OdlGetFirstKwd(s->genstate->lstate->op); k; k = OdlGetNextKwd(k))
            own_ids += std::strcmp(OdlGetKwdName(k), "INSTRUMENT_ID") == 0 && std::strstr(OdlGetKwdValue(k), "THEMIS");
        EXPECT_EQ(own_ids, s->themis ? 1 : 0) << r.file;
        EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty()) << r.file;
        xvtq::close(dlg);
        xvtq::close(xvtq::find_window(QL_WIN_IMAGE_RID));
        xvtq::pump();
    }
}

// The back-plane names of a real VIMS qube show whole in window 129: the
// name column is wider than the longest name as the table draws it.
TEST_F(QubeTest, BackplaneNamesShowWhole)
{
    xvtq::auto_dismiss_messages(true);
    ASSERT_NE(open(kCorpus + "/rms-pdsparser/test_files/v1877838443_1.qub"), NULL_WIN);
    ASSERT_TRUE(xvtq::press(control_centre(), 2));  // the spectrum view, with window 129
    xvtq::pump();
    ASSERT_TRUE(xvt_vobj_is_valid(state()->backplane_win));
    const WINDOW table = xvtcm_get_ctl_window(state()->backplane_win, 1);
    ASSERT_EQ(xvtq::table_line_count(table), 4);
    EXPECT_EQ(std::string(table_get_line(table, 0)).substr(0, 28), "IR_DETECTOR_TEMP_HIGH_RES_1\t");
    expect_column_whole(table, 0, 4);
}

// Every window of a qube names the product, a long name cut at 60
// characters as every title is.
TEST_F(QubeTest, LongProductNamesAreCutInEveryQubeTitle)
{
    const std::string name(70, 'n');
    const WINDOW image = open(write_qube(name, QubeSpec{}));
    ASSERT_NE(image, NULL_WIN);
    xvtq::auto_dismiss_messages(true);
    ASSERT_TRUE(xvtq::menu(image, 1052));
    ASSERT_TRUE(xvtq::press(control_centre(), 2));
    xvtq::pump();
    const std::string shown(60, 'n');
    const struct {
        WINDOW w;
        const char* prefix;
    } rows[] = {
        {control_centre(), "QUBE Control Center - "},
        {state()->existing_win, "Quorvel - Spectrum from QUBE - "},
        {state()->spectrogram_win, "Quorvel - Spectrogram - "},
        {state()->sec_win, "Spectrum Data - "},
        {state()->backplane_win, "Backplane Data - "},
        {xvtq::find_window(QL_WIN_SIDE_DATA), "Side Data for QUBE - "},
    };
    for (const auto& r : rows) {
        xvtq::WinInfo info;
        ASSERT_TRUE(xvtq::info(r.w, &info)) << r.prefix;
        EXPECT_EQ(info.title, r.prefix + shown);
    }
}

// A suffix keyword the label lacks is taken as its default and said once,
// when the qube opens: not again at each spectrum, band step or read-out.
TEST_F(QubeTest, AMissingSuffixKeywordIsSaidOnceWhenTheQubeOpens)
{
    QubeSpec q;
    std::string text = read(write_qube("nosfx", q));
    const std::string kw = "SUFFIX_BYTES = 4";
    text.replace(text.find(kw), kw.size(), std::string(kw.size(), ' '));
    const std::string p = write("nosfx.qub", text);
    xvtq::auto_dismiss_messages(true);
    const auto said = [] {
        int n = 0;
        for (const std::string& w : warnings())
            n += w.find("Couldn't find SUFFIX_BYTES keyword") != std::string::npos;
        return n;
    };
    const WINDOW image = open_from_menu(p);
    ASSERT_NE(image, NULL_WIN);
    EXPECT_EQ(said(), 1);
    xvtq::clear_log();
    ASSERT_TRUE(xvtq::press(control_centre(), 6));
    xvtq::pump();
    EXPECT_EQ(state()->band, 2);
    const WINDOW band2 = xvtq::find_window(QL_WIN_IMAGE_RID);
    ASSERT_NE(band2, NULL_WIN);
    ASSERT_TRUE(xvtq::mouse(band2, E_MOUSE_MOVE, 1, 1));
    ASSERT_TRUE(xvtq::mouse(band2, E_MOUSE_DOWN, 1, 1));
    xvtq::pump();
    EXPECT_NE(xvtq::find_window(QL_WIN_SPECTRUM), NULL_WIN);
    EXPECT_EQ(said(), 0);
}

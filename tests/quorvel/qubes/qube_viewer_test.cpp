// The qube viewer driven headless: generated qubes in each storage order
// open as band images at physical values with their Qube Control Center,
// the control centre steps, jumps and scrolls through the bands, the side
// data shows, and the corpus THEMIS and VIMS qubes open.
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
#include "qube_keys.h"
#include "spectrum_windows.h"
#include "tables.h"

namespace {

std::vector<int> expected_band(const QubeSpec& q, int band, double factor)
{
    std::vector<int> v;
    for (int l = 1; l <= q.lines; ++l)
        for (int s = 1; s <= q.samples; ++s)
            v.push_back(int(std::trunc(core_value(s, l, band) * factor)));
    return v;
}

// Big-endian integer of `bytes` bytes at `offset` of a file.
long read_msb(const std::string& file, long offset, int bytes)
{
    std::ifstream in(file, std::ios::binary);
    in.seekg(offset);
    unsigned char b[4] = {};
    in.read(reinterpret_cast<char*>(b), bytes);
    if (bytes == 2)
        return int16_t((b[0] << 8) | b[1]);
    return int32_t((uint32_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3]);
}

const std::string kCorpus = QUORVEL_CORPUS_DIR;

}  // namespace

TEST_F(QubeTest, OpensBandOneAtPhysicalValuesInEveryStorageOrder)
{
    for (int order : {QUBE_BSQ, QUBE_BIL, QUBE_BIP}) {
        for (bool detached : {false, true}) {
            SCOPED_TRACE("order " + std::to_string(order) + (detached ? " detached" : " attached"));
            QubeSpec q;
            q.order = order;
            q.detached = detached;
            q.sample_suffix = order == QUBE_BIP ? 0 : 1;
            q.extra = " CORE_NULL = 111\r\n";  // the value of pixel (1, 1) in band 1
            const std::string name = "q" + std::to_string(order) + (detached ? "d" : "a");
            const WINDOW w = open(write_qube(name, q));
            ASSERT_NE(w, NULL_WIN);
            EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty());
            // Signed 16-bit values of the default range fill 90 % of it; the
            // display spans the band's values, its null left out: 112 and
            // 134 rescaled.
            EXPECT_EQ(band_values(w), expected_band(q, 1, 0.9));
            Genstate* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(w));
            EXPECT_EQ(g->istate->mini, 100);
            EXPECT_EQ(g->istate->maxi, 120);
            xvtq::WinInfo info;
            ASSERT_TRUE(xvtq::info(w, &info));
            EXPECT_EQ(info.title, "Quorvel - Image from QUBE - " + name + (detached ? ".lbl" : ".qub"));

            const WINDOW dlg = control_centre();
            ASSERT_NE(dlg, NULL_WIN);
            ASSERT_TRUE(xvtq::info(dlg, &info));
            EXPECT_EQ(info.title, "QUBE Control Center - " + name + (detached ? ".lbl" : ".qub"));
            EXPECT_EQ(counts(dlg), (std::vector<std::string>{"1 of 4", "1 of 3", "1 of 5"}));
            EXPECT_FALSE(xvtq::enabled(dlg, 13));
            EXPECT_FALSE(xvtq::enabled(dlg, 14));
            EXPECT_FALSE(xvtq::enabled(dlg, 5));
            EXPECT_TRUE(xvtq::enabled(dlg, 6));
            EXPECT_TRUE(xvtq::menu_enabled(w, 1054));

            // The pointer names the data file, read at the right byte.
            Qstate* s = state();
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(std::string(s->data_file), path(name + ".qub"));
            EXPECT_EQ(s->qube_offset, detached ? 0 : 2048);
            EXPECT_EQ(s->last_backplane, 2);
            EXPECT_EQ(s->last_bottomplane, q.sample_suffix);
            EXPECT_STREQ(s->plane_name[1], "LONGITUDE");
            for (int k = 1; k <= 2; ++k)
                EXPECT_EQ(read_msb(s->data_file, qube_backplane_item_offset(s, 3, 2, k), 4), plane_value(k, 3, 2));
            EXPECT_EQ(read_msb(s->data_file, qube_core_item_offset(s, 4, 3, 5), 2), core_value(4, 3, 5));

            xvtq::close(dlg);
            xvtq::close(w);
            xvtq::pump();
        }
    }
}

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
    // No move: the spectrum of pixel (1, 1) is asked for, read as text, and
    // the replaced band image's SAMPLE_BITS is kept for the way back.
    EXPECT_EQ(s->sample, 1);
    EXPECT_EQ(s->view_as_image, 0);
    EXPECT_EQ(s->sample_bits, 16);
    EXPECT_EQ(Ky_profile.dst_format_for_binary_src, KY_ASCII_INTERCHANGE_FORMAT);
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

TEST_F(QubeTest, SignedRescaleSpreadsTheValidPhysicalRange)
{
    auto band = [](std::vector<int16_t> v) {
        KY_OBJECT o = reinterpret_cast<KY_OBJECT>(KyMalloc(sizeof(KY_Object)));
        o->data_ptr = static_cast<PTR>(KyMalloc(long(v.size() * 2)));
        std::memcpy(o->data_ptr, v.data(), v.size() * 2);
        o->size = long(v.size() * 2);
        return o;
    };
    auto values = [](KY_OBJECT o) {
        std::vector<int> out;
        for (long i = 0; i < o->size / 2; ++i)
            out.push_back(reinterpret_cast<int16_t*>(o->data_ptr)[i]);
        return out;
    };
    binrep_desc* host = KylFindBinrepDescrip("LSB_INT2");
    binrep_desc* wide = KylFindBinrepDescrip("LSB_INT4");
    const struct {
        double m, b;
        char vmin[30], vmax[30];
        std::vector<int16_t> in;
        std::vector<int> out;
    } rows[] = {
        {2, 0, "-32752", "32767", {1000, -5000, 32767, -32752, -32768}, {900, -4500, 29490, -29476, -32768}},
        {0.5, 100, "0", "32767", {1000, -1}, {1073, -1}},
        // A zero multiplier and base leave nothing to spread: no division by 0.
        {0, 0, "", "", {5, -7}, {0, 0}},
    };
    for (const auto& r : rows) {
        KY_OBJECT o = band(r.in);
        double m = r.m, b = r.b;
        char vmin[30], vmax[30];
        std::memcpy(vmin, r.vmin, 30);
        std::memcpy(vmax, r.vmax, 30);
        long hi = 0, lo = 0;
        EXPECT_EQ(scaler_signed(2, nullptr, o, static_cast<char*>(o->data_ptr) + o->size, host, wide, &m, 1, &b,
                                vmin[0] ? vmin : nullptr, vmax[0] ? vmax : nullptr, &hi, &lo),
                  1);
        EXPECT_EQ(values(o), r.out) << r.m;
        KyDeleteObject(o);
    }
}

// Every stored 16-bit value, and bands of only the extremes or of one
// value, rescale as the rule says: valid values to their physical value
// times the factor, truncated, others as stored.
TEST_F(QubeTest, SignedRescaleOfEveryStoredValue)
{
    binrep_desc* host = KylFindBinrepDescrip("LSB_INT2");
    binrep_desc* wide = KylFindBinrepDescrip("LSB_INT4");
    std::vector<int16_t> every;
    for (int v = 32767; v >= -32768; --v)
        every.push_back(int16_t(v));
    const struct {
        std::vector<int16_t> in;
        double m, b;
        long vmin, vmax;
    } rows[] = {
        {every, 0.37, -12.5, -30000, 31000},
        {every, -3.0, 40000.0, -32752, 32767},
        {{-32768, 32767, -32768}, 1.5, 0, -32768, 32767},
        {{-7}, 2, 1, -10, 10},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.m) + " " + std::to_string(r.in.size()));
        KY_OBJECT o = reinterpret_cast<KY_OBJECT>(KyMalloc(sizeof(KY_Object)));
        o->data_ptr = static_cast<PTR>(KyMalloc(long(r.in.size() * 2)));
        std::memcpy(o->data_ptr, r.in.data(), r.in.size() * 2);
        o->size = long(r.in.size() * 2);
        const double top = std::max(r.vmax * r.m + r.b, r.vmin * r.m + r.b);
        const double bottom = std::min(r.vmax * r.m + r.b, r.vmin * r.m + r.b);
        const double f = top >= -bottom ? 32767.0 / top * 0.9 : -32768.0 / bottom * 0.9;
        double m = r.m, b = r.b;
        std::string vmin = std::to_string(r.vmin), vmax = std::to_string(r.vmax);
        long hi = 0, lo = 0;
        ASSERT_EQ(scaler_signed(2, nullptr, o, static_cast<char*>(o->data_ptr) + o->size, host, wide, &m, 1, &b,
                                vmin.data(), vmax.data(), &hi, &lo),
                  1);
        const int16_t* out = reinterpret_cast<const int16_t*>(o->data_ptr);
        for (size_t i = 0; i < r.in.size(); ++i) {
            const int v = r.in[i];
            const int want = v < r.vmin || v > r.vmax
                                 ? v
                                 : int(std::clamp(std::trunc((v * r.m + r.b) * f), -32768.0, 32767.0));
            ASSERT_EQ(out[i], want) << "stored " << v;
        }
        KyDeleteObject(o);
    }
    KylFreeBinrepDescrip(host);
    KylFreeBinrepDescrip(wide);
}

// A band image's grey scale spans the rescaled values of the band's own
// valid items: inside the valid range and none of the special values; with
// none, the whole rescaled valid range.
TEST_F(QubeTest, DisplayRangeSpansTheBandsOwnValidItems)
{
    const std::string centres = " BAND_BIN_CENTER = (0.5, 0.6, 0.7, 0.8, 0.9)\r\n BAND_BIN_UNIT = MICROMETER\r\n";
    // Band 1 holds 111..114, 121..124 and 131..134.
    const struct {
        const char* what;
        std::string extra, band_bin;
        long lo, hi;
    } rows[] = {
        {"specials below the valid range", " CORE_VALID_MINIMUM = -32752\r\n CORE_NULL = -32768\r\n", centres, 99, 120},
        {"limits and specials inside the band",
         " CORE_VALID_MINIMUM = 113\r\n CORE_VALID_MAXIMUM = 132\r\n CORE_LOW_INSTR_SATURATION = 114\r\n"
         " CORE_HIGH_REPR_SATURATION = 132\r\n",
         centres, 25245, 29266},
        {"no valid item", " CORE_VALID_MINIMUM = 200\r\n", centres, 180, 29490},
        {"a negative multiplier", "", centres + " BAND_BIN_MULTIPLIER = (-2, -2, -2, -2, -2)\r\n", -120, -99},
    };
    int n = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        QubeSpec q;
        q.extra = r.extra;
        q.band_bin = r.band_bin;
        const WINDOW w = open(write_qube("range" + std::to_string(n++), q));
        ASSERT_NE(w, NULL_WIN);
        EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty());
        Genstate* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(w));
        EXPECT_EQ(g->istate->mini, r.lo);
        EXPECT_EQ(g->istate->maxi, r.hi);
        xvtq::close(control_centre());
        xvtq::close(w);
        xvtq::pump();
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

// A 64 x 64 band drawn three times over fits its window whole.  A click on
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
        EXPECT_EQ(client.bottom, 192);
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
        if (!std::filesystem::exists(r.file))
            continue;  // a corpus product not present here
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

// A band step that fails leaves the control centre without a view, and the
// next control event closes it and frees the qube state.  Such an event can
// come while a handler is still at work: a button turned off moves the
// focus into a Go To field, and a message box takes the focus from the
// field and gives it back.  Every handler survives it.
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
        EXPECT_EQ(state()->existing_win, NULL_WIN);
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

    // Closed, and told once.
    static void expect_closed_for_want_of_a_view()
    {
        EXPECT_EQ(control_centre(), NULL_WIN);
        const std::vector<std::string> warnings = xvtq::texts(xvtq::Modal::Warning);
        EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "No QUBE window present.  Closing Qube Control Center."),
                  1);
    }
};

// The click disables the one-sample qube's sample buttons and the focus
// moves into the Go To sample field.
TEST_F(FailedStepTest, AClickThatClosesTheControlCentreStopsThere)
{
    QubeSpec q;
    q.samples = 1, q.planes = 0;
    const WINDOW image = open_and_fail(write_failing("one_sample", q));
    EXPECT_TRUE(xvtq::mouse(image, E_MOUSE_DOWN, 0, 0));
    xvtq::pump();
    expect_closed_for_want_of_a_view();
    EXPECT_TRUE(xvt_vobj_is_valid(image));
}

// Each move of the control centre that fails shows its message with the
// control centre left without a view.
TEST_F(FailedStepTest, AMoveThatFailsUnderAMessageStopsThere)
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
        // It closes once the move is done, not under the control whose
        // press started the move.
        EXPECT_FALSE(closed_under_a_box);
        expect_closed_for_want_of_a_view();
        EXPECT_TRUE(xvt_vobj_is_valid(image));
        xvtq::close(image);
        xvtq::pump();
    }
}

// A held scroll arrow repeats while a failed move's message is up: the
// repeat starts no second move inside the first, and the control centre
// stays, without a view, until its next control.
TEST_F(FailedStepTest, ARepeatUnderAMessageStartsNoMove)
{
    xvtq::auto_dismiss_messages(true);
    ASSERT_NE(open(write_failing("repeat", QubeSpec{})), NULL_WIN);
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
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "Unable to extract image from QUBE"), 1);
    ASSERT_EQ(control_centre(), dlg);
    EXPECT_EQ(state()->band, 2);
    EXPECT_TRUE(xvtq::scroll(dlg, HVSCROLL, SC_LINE_UP, 0, 19));
    xvtq::pump();
    expect_closed_for_want_of_a_view();
}

// A click on a pixel opens its spectrum floating over the band, with the
// spectrogram and its two windows; the back-planes past the file's end are
// told in a message, under which the control centre closes.
TEST_F(FailedStepTest, AClickWhoseSpectrumOutlivesTheControlCentre)
{
    const WINDOW image = open_and_fail(write_failing("spectrum", QubeSpec{}));
    const int m = std::max<int>(1, reinterpret_cast<Genstate*>(xvt_vobj_get_data(image))->tstate->magnification);
    focus_in_go_to_band(control_centre());
    EXPECT_TRUE(xvtq::mouse(image, E_MOUSE_DOWN, 1 * m, 1 * m));
    xvtq::pump();
    xvtq::during_messages(nullptr);
    expect_closed_for_want_of_a_view();
    EXPECT_TRUE(xvt_vobj_is_valid(image));
    // Nothing of the qube is left that no later move could close.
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
        {axes, {"This QUBE does not have exactly 3 axes and therefore cannot be processed.", "Open Qube failed"}},
        {planes("planes22", "22"),
         {claim + "22 back-planes of 4 x 3 items; the 512 bytes of planes22.qub after the qube's start cannot "
                  "hold them.",
          "Open Qube failed"}},
        {planes("planes7", "10000000"), {claim + "10000000 back-planes", "Open Qube failed"}},
        {planes("planes31", "2147483647"), {claim + "2147483647 back-planes", "Open Qube failed"}},
        {planes("planes40", "1099511627776"), {claim + "1099511627776 back-planes", "Open Qube failed"}},
        {kCorpus + "/../repros/backplane-count/n2147483647.qub",
         {claim + "2147483647 back-planes of 1 x 46 items; the 2617 bytes of n2147483647.qub", "Open Qube failed"}},
        {core("bands7", "4,3,10000000"),
         {core_claim + "10000000 bands of 4 x 3 items of 2 bytes; the 512 bytes of bands7.qub after the qube's "
                       "start cannot hold them.",
          "Open Qube failed"}},
        {core("bands31", "4,3,2147483647"), {core_claim + "2147483647 bands of 4 x 3 items", "Open Qube failed"}},
        {core("pixels", "2147483647,2147483647,5"),
         {core_claim + "5 bands of 2147483647 x 2147483647 items", "Open Qube failed"}},
        // Bands just beyond the file: 22 bands of 24 bytes are 528 bytes.
        {core("bands22", "4,3,22"), {core_claim + "22 bands of 4 x 3 items", "Open Qube failed"}},
        {scaled("mult400", " CORE_MULTIPLIER = 1E400\r\n"), {unscalable + "inf, base 0,", "Open Qube failed"}},
        {scaled("multmax", " CORE_MULTIPLIER = 1.7976931348623157E308\r\n"),
         {unscalable + "1.79769e+308, base 0,", "Open Qube failed"}},
        {scaled("base400", " CORE_BASE = -1E400\r\n"), {unscalable + "1, base -inf,", "Open Qube failed"}},
        {scaled("bandmult", " CORE_MULTIPLIER = 1E300\r\n BAND_BIN_MULTIPLIER = (1E10, 1, 1, 1, 1)\r\n"),
         {unscalable + "inf, base 0,", "Open Qube failed"}},
        {kCorpus + "/../repros/qube-nonfinite-multiplier/vims_core_multiplier_1e400.qub",
         {unscalable + "inf,", "Open Qube failed"}},
        {kCorpus + "/../repros/qube-nonfinite-multiplier/vims_core_multiplier_max.qub",
         {unscalable + "1.79769e+308,", "Open Qube failed"}},
    };
    for (const auto& r : rows) {
        xvtq::clear_log();
        xvtq::auto_dismiss_messages(true);
        EXPECT_EQ(open(r.file), NULL_WIN) << r.file;
        const std::vector<std::string> errors = xvtq::texts(xvtq::Modal::Error);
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

namespace {

// Distinct colours of the band image as drawn in its window.
size_t greys_shown(WINDOW w)
{
    const Genstate* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(w));
    const int mag = g->tstate && g->tstate->magnification > 1 ? g->tstate->magnification : 1;
    short width = 0, height = 0;
    xvt_image_get_dimensions(g->istate->curr_image, &width, &height);
    const xvtq::Capture cap = xvtq::grab(w);
    std::vector<uint32_t> seen;
    for (int y = 0; y < std::min(cap.height, height * mag); ++y)
        for (int x = 0; x < std::min(cap.width, width * mag); ++x)
            seen.push_back(cap.at(x, y));
    std::sort(seen.begin(), seen.end());
    return size_t(std::unique(seen.begin(), seen.end()) - seen.begin());
}

}  // namespace

// A qube band spreads its own valid values over the grey scale: real VIMS
// and THEMIS VIS bands take a sliver of their valid range, and their
// nulls and saturation values stay out of the display range.  The samples
// keep their rescaled physical values.
TEST_F(QubeTest, CorpusBandsFillTheGreyScale)
{
    const struct {
        const char* file;
        int band;
        size_t least;
    } rows[] = {
        {"/rms-pdsparser/test_files/v1877838443_1.qub", 317, 20},
        {"/rms-pdsparser/test_files/v1877838443_1.qub", 100, 5},  // nine stored values
        {"/isis3/isis/tests/data/thm2isis/V00821003RDR_cropped.QUB", 1, 100},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.file) + " band " + std::to_string(r.band));
        xvtq::clear_log();
        xvtq::auto_dismiss_messages(true);
        ASSERT_NE(open(kCorpus + r.file), NULL_WIN);
        const WINDOW dlg = control_centre();
        if (r.band != 1) {
            ASSERT_TRUE(xvtq::edit(dlg, 12, std::to_string(r.band)));
            ASSERT_TRUE(xvtq::press(dlg, 18));
            xvtq::pump();
        }
        const WINDOW w = state()->existing_win;
        ASSERT_NE(w, NULL_WIN);
        EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty());
        EXPECT_GE(greys_shown(w), r.least);
        EXPECT_TRUE(xvtq::menu(w, 1042));  // Stretch Display
        xvtq::pump();
        EXPECT_GT(greys_shown(w), 2u);
        xvtq::close(dlg);
        xvtq::close(w);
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

// The table window's qube road with the spectrogram 124, the spectrum data
// window 125 and the back-plane window 129, over generated qubes.  The
// qube state and its control centre are stood up here by hand, so that the
// spectrum windows are tried on their own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drawn_texts.h"
#include "qube_spectrum.h"
#include "shell_fixture.h"
#include "spectrum_qube_fixture.h"
#include "spectrum_windows.h"
#include "tables.h"
#include "tagrove3.h"

namespace {

constexpr long kFakeCentre = 9117;

// Gives back what the window holds at its destroy, as every window does.
long fake_centre_eh(WINDOW w, EVENT* e)
{
    if (e->type == E_DESTROY)
        ql_window_let_go(w);
    return 0;
}

const XVT_RES_WIN kFakeCentre_res = {kFakeCentre, W_DOC, {10, 10, 60, 200}, "centre", 0, 0, nullptr, 0};

// One generated qube with its state, as the qube opening would leave them.
// The state is the qube's windows' as the opening leaves it: the centre
// holds the product's bundle, and the state goes with the last window that
// holds it.
struct OpenQube {
    std::unique_ptr<SpectrumQube> file;
    ODLTREE root = nullptr;
    Qstate* q = nullptr;
    WINDOW centre = NULL_WIN;
    std::vector<double> mult, base, centres;
    ~OpenQube()
    {
        // Every window still holding the product's bundle closes; the last
        // frees the state with it.
        if (q && ql_bundle_holders(q->genstate) > 0)
            ql_bundle_close_holders(q->genstate);
        OdlFreeTree(root);
    }
};

char* owned_text(const std::string& s)
{
    char* t = static_cast<char*>(xvt_mem_zalloc(long(s.size() + 1)));
    std::memcpy(t, s.c_str(), s.size() + 1);
    return t;
}

std::string line_text(WINDOW table, long line)
{
    const char* t = table_get_line(table, line);
    return t ? t : "";
}

// Whether the window's last drawing wrote a text ending in `piece`.
bool draws(WINDOW w, const std::string& piece)
{
    for (const std::string& op : xvtq::draw_log(w))
        if (op.rfind("text ", 0) == 0 && op.size() >= piece.size() &&
            op.compare(op.size() - piece.size(), piece.size(), piece) == 0)
            return true;
    return false;
}

class SpectrumWindowsTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        start();
        xvtq::auto_dismiss_messages(true);
        xvt_res_register_window(&kFakeCentre_res);
        dir_ = scratch_dir();
    }

    std::unique_ptr<OpenQube> qube(const SpectrumQubeSpec& spec, const char* name, double mult = 1.0)
    {
        auto o = std::make_unique<OpenQube>();
        o->file = std::make_unique<SpectrumQube>(dir_ + "/" + name, spec);
        o->root = OdlParseLabelFile(o->file->path().c_str(), nullptr, 0, 1);
        Qstate* q = o->q = static_cast<Qstate*>(xvt_mem_zalloc(sizeof(Qstate)));
        q->sample = q->line = q->band = 1;
        q->last_sample = spec.samples;
        q->last_line = spec.lines;
        q->last_band = spec.bands;
        q->suffix_bytes = 4;
        q->core_item_bytes = spec.real ? 4 : 2;
        q->last_bottomplane = spec.sample_suffix;
        q->last_sideplane = spec.line_suffix;
        q->last_backplane = spec.backplanes;
        q->storage_order = spec.order;
        q->qube_offset = o->file->qube_offset();
        std::strcpy(q->data_file, o->file->path().c_str());
        std::strcpy(q->core_unit, "\"W/m^2\"");
        std::strcpy(q->core_name, "RADIANCE");
        for (double& v : q->special_vals)
            v = 1e37;
        q->special_vals[2] = 32767;  // CORE_HIGH_INSTR_SATURATION
        q->genstate = ql_bundle_create("test");
        ql_set_bundle_file(q->genstate->lstate, o->file->path());
        if (spec.backplanes > 0) {
            const long n = long(sizeof(char*)) * spec.backplanes;
            q->plane_name = static_cast<char**>(xvt_mem_zalloc(n));
            q->plane_unit = static_cast<char**>(xvt_mem_zalloc(n));
            q->plane_type = static_cast<char**>(xvt_mem_zalloc(n));
            for (int k = 0; k < spec.backplanes; ++k) {
                q->plane_name[k] = owned_text("PLANE_" + std::to_string(k + 1));
                q->plane_unit[k] = owned_text("DEGREE");
                q->plane_type[k] = owned_text("IEEE_REAL");
            }
        }
        o->mult.assign(size_t(spec.bands), mult);
        o->base.assign(size_t(spec.bands), 0.0);
        o->centres.resize(size_t(spec.bands));
        for (int b = 0; b < spec.bands; ++b)
            o->centres[b] = 0.5 + 0.5 * (b + 1);
        WIN_DEF* def = xvt_res_get_win_def(kFakeCentre);
        o->centre = xvt_win_create_def(def, xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN), -1L, fake_centre_eh,
                                       reinterpret_cast<long>(q));
        xvt_res_free_win_def(def);
        qube_state_adopt(q, o->centre);
        return o;
    }

    // The spectrum of (sample, line) in window 106, as the qube opening
    // hands it over.
    WINDOW spectrum(OpenQube& o, int sample, int line, bool floating, double valid_min = -1e37,
                    double valid_max = 1e37)
    {
        Qstate* q = o.q;
        q->sample = sample;
        q->line = line;
        std::string error;
        int held = 0;
        KY_OBJECT t = qs_read_spectrum_table(OdlFindObjDesc(o.root, "QUBE", nullptr, nullptr, 0, 0), line, sample,
                                             int(q->last_band), o.mult.data(), o.base.data(), nullptr, nullptr,
                                             q->genstate->lstate->file_id, &error, &held);
        EXPECT_NE(t, nullptr) << error;
        if (!t)
            return NULL_WIN;
        Genstate* g = ql_bundle_create("test");
        g->tstate = static_cast<Tstate*>(xvt_mem_zalloc(sizeof(Tstate)));
        std::strcpy(g->lstate->file_id, q->genstate->lstate->file_id);
        g->lstate->lp = g->lstate->op = t->odltree;
        Tstate* ts = g->tstate;
        ts->is_from_qube = 1;
        ts->second_paging_dialog = o.centre;
        ts->qube_oop = t;
        ts->bands_in_qube = int(q->last_band);
        ts->bands_held = held;
        ts->core_valid_min = valid_min;
        ts->core_valid_max = valid_max;
        ts->floating_table = floating ? 1 : 0;
        const size_t n = size_t(q->last_band);
        auto copy = [n](const std::vector<double>& v) {
            double* a = static_cast<double*>(xvt_mem_zalloc(sizeof(double) * n));
            std::copy(v.begin(), v.end(), a);
            return a;
        };
        ts->base_array = copy(o.base);
        ts->mult_array = copy(o.mult);
        ts->center_array = copy(o.centres);
        ts->unit_string = static_cast<char*>(xvt_mem_zalloc(16));
        std::strcpy(ts->unit_string, "MICROMETER");
        const WINDOW w = open_table(g);
        qube_window_holds(q, w, false);  // as the qube opening does with a view
        q->floating_table = floating ? 1 : 0;
        xvtq::pump();
        return w;
    }

    std::string dir_;
};

}  // namespace

// In every storage order: the spectrum's rows in window 106, the spectrogram
// drawn beside it, and the pixel's data and back-plane values.
TEST_F(SpectrumWindowsTest, SpectrumWithItsThreeWindows)
{
    for (int order = 0; order < 3; ++order) {
        SCOPED_TRACE(order);
        SpectrumQubeSpec spec;
        spec.order = order;
        spec.sample_suffix = 1;
        spec.line_suffix = 2;
        spec.backplanes = 2;
        auto o = qube(spec, "SPEC.QUB");
        const WINDOW table_win = spectrum(*o, 3, 2, false);
        ASSERT_NE(table_win, NULL_WIN);
        xvtq::WinInfo info;
        ASSERT_TRUE(xvtq::info(table_win, &info));
        EXPECT_EQ(info.title, "Quorvel - Spectrum from QUBE - SPEC.QUB");
        EXPECT_TRUE(info.visible);
        const WINDOW ctl = xvtcm_get_ctl_window(table_win, 1);
        ASSERT_EQ(xvtq::table_line_count(ctl), 5);
        for (int b = 1; b <= 5; ++b)
            EXPECT_NE(line_text(ctl, b - 1).find("   32" + std::to_string(b)), std::string::npos)
                << line_text(ctl, b - 1);

        const WINDOW plot = o->q->spectrogram_win;
        ASSERT_TRUE(xvt_vobj_is_valid(plot));
        ASSERT_TRUE(xvtq::info(plot, &info));
        EXPECT_EQ(info.title, "Quorvel - Spectrogram - SPEC.QUB");
        EXPECT_TRUE(draws(plot, "Spectrum Max:"));
        EXPECT_TRUE(draws(plot, "Band (MICROMETER)"));
        EXPECT_TRUE(draws(plot, " 325"));  // the largest value
        EXPECT_TRUE(draws(plot, " 321"));  // the smallest
        EXPECT_TRUE(draws(plot, "RADIANCE"));
        // Every text reads whole: the value axis's numbers end left of its
        // ticks.
        EXPECT_EQ(drawn::faults(plot), std::vector<std::string>{});

        const WINDOW data = o->q->sec_win;
        ASSERT_TRUE(xvt_vobj_is_valid(data));
        EXPECT_EQ(xvtq::text(data, 1), "Sample: 3");
        EXPECT_EQ(xvtq::text(data, 2), "Line: 2");
        EXPECT_EQ(xvtq::text(data, 3), "Band: 1");
        EXPECT_EQ(xvtq::text(data, 4), "Data Value: 321  W/m^2 ");
        EXPECT_EQ(xvtq::text(data, 5), "Wavelength: 1 MICROMETER");

        const WINDOW planes = o->q->backplane_win;
        ASSERT_TRUE(xvt_vobj_is_valid(planes));
        const WINDOW pctl = xvtcm_get_ctl_window(planes, 1);
        ASSERT_EQ(xvtq::table_line_count(pctl), 2);
        // The fixture's plane values: 1000 (k + 1) + sample + line / 100.
        EXPECT_EQ(line_text(pctl, 0).substr(0, 8), "PLANE_1\t");
        EXPECT_NE(line_text(pctl, 0).find("1003.02"), std::string::npos) << line_text(pctl, 0);
        EXPECT_NE(line_text(pctl, 1).find("2003.02\tDEGREE"), std::string::npos) << line_text(pctl, 1);

        xvt_vobj_destroy(plot);
        xvt_vobj_destroy(table_win);
        xvt_vobj_destroy(data);
        xvt_vobj_destroy(planes);
        xvtq::pump();
    }
}

// A floating spectrum hides its table; closing the spectrogram closes that
// table and the two windows beside it, and gives the band view back.
TEST_F(SpectrumWindowsTest, FloatingSpectrumClosesWithItsSpectrogram)
{
    SpectrumQubeSpec spec;
    spec.backplanes = 1;
    auto o = qube(spec, "FLOAT.QUB");
    // A window with a bundle of its own stands for the band image.
    Genstate* image_bundle = ql_bundle_create("test");
    WIN_DEF* def = xvt_res_get_win_def(kFakeCentre);
    const WINDOW image = xvt_win_create_def(def, xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN), -1L, fake_centre_eh,
                                            reinterpret_cast<long>(image_bundle));
    xvt_res_free_win_def(def);
    o->q->curr_image_win = image;
    o->q->existing_win = image;
    const WINDOW table_win = spectrum(*o, 2, 2, true);
    ASSERT_NE(table_win, NULL_WIN);
    xvtq::WinInfo info;
    ASSERT_TRUE(xvtq::info(table_win, &info));
    EXPECT_FALSE(info.visible);
    const WINDOW plot = o->q->spectrogram_win, data = o->q->sec_win, planes = o->q->backplane_win;
    ASSERT_TRUE(xvt_vobj_is_valid(plot));
    EXPECT_TRUE(xvt_vobj_is_valid(data));
    EXPECT_TRUE(xvt_vobj_is_valid(planes));

    // A second click replaces the spectrogram and the table under it.
    const WINDOW table2 = spectrum(*o, 1, 1, true);
    EXPECT_FALSE(xvt_vobj_is_valid(table_win));
    EXPECT_FALSE(xvt_vobj_is_valid(plot));
    EXPECT_FALSE(xvt_vobj_is_valid(data));
    ASSERT_TRUE(xvt_vobj_is_valid(table2));
    const WINDOW plot2 = o->q->spectrogram_win;
    ASSERT_TRUE(xvt_vobj_is_valid(plot2));
    EXPECT_EQ(xvtq::text(o->q->sec_win, 4), "Data Value: 111  W/m^2 ");

    o->q->existing_win = table2;  // as the qube opening records a floating view
    ASSERT_TRUE(xvtq::close(plot2));
    xvtq::pump();
    EXPECT_FALSE(xvt_vobj_is_valid(plot2));
    EXPECT_FALSE(xvt_vobj_is_valid(table2));
    EXPECT_FALSE(xvt_vobj_is_valid(o->q->sec_win));
    EXPECT_FALSE(xvt_vobj_is_valid(o->q->backplane_win));
    EXPECT_EQ(o->q->existing_win, image);
    EXPECT_EQ(o->q->floating_table, 0);
    EXPECT_EQ(o->q->spectrogram_win, NULL_WIN);
    EXPECT_EQ(o->q->specstate, nullptr);
    xvt_vobj_destroy(image);
    ql_bundle_free(image_bundle);
}

// Two qubes' spectrograms at once keep their own switches and values: the
// scaling button of one changes only that one.
TEST_F(SpectrumWindowsTest, TwoSpectrogramsAreIndependent)
{
    SpectrumQubeSpec spec;
    auto a = qube(spec, "A.QUB", 2.0);
    auto b = qube(spec, "B.QUB", 2.0);
    spectrum(*a, 1, 1, false);
    spectrum(*b, 1, 1, false);
    const WINDOW pa = a->q->spectrogram_win, pb = b->q->spectrogram_win;
    ASSERT_TRUE(xvt_vobj_is_valid(pa));
    ASSERT_TRUE(xvt_vobj_is_valid(pb));
    ASSERT_NE(a->q->specstate, b->q->specstate);
    // Physical values: 2 x (111 .. 115).
    EXPECT_TRUE(draws(pa, " 230"));
    EXPECT_TRUE(draws(pb, " 230"));
    ASSERT_TRUE(xvtq::press(pa, 3));
    xvtq::pump();
    EXPECT_EQ(xvtq::text(pa, 3), "Do Scaling");
    EXPECT_TRUE(draws(pa, " 115"));  // stored values
    EXPECT_FALSE(draws(pa, " 230"));
    xvt_dwin_invalidate_rect(pb, nullptr);
    xvtq::pump();
    EXPECT_TRUE(draws(pb, " 230"));
    EXPECT_EQ(xvtq::text(pb, 3), "Descale");
    EXPECT_EQ(a->q->specstate->scale_flag, 0);
    EXPECT_EQ(b->q->specstate->scale_flag, 1);
}

// Band centres that cannot place the bands (all zero) and a zero
// multiplier: the spectrogram draws by band number and descales without
// dividing by zero.
TEST_F(SpectrumWindowsTest, ZeroCentresAndMultipliersAreGuarded)
{
    SpectrumQubeSpec spec;
    auto o = qube(spec, "ZERO.QUB", 0.0);
    std::fill(o->centres.begin(), o->centres.end(), 0.0);
    spectrum(*o, 1, 1, false);
    const WINDOW plot = o->q->spectrogram_win;
    ASSERT_TRUE(xvt_vobj_is_valid(plot));
    EXPECT_TRUE(draws(plot, "Band number"));
    ASSERT_TRUE(xvtq::press(plot, 3));
    xvtq::pump();
    for (double v : o->q->specstate->value_double)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_FALSE(draws(plot, "nan"));
    EXPECT_FALSE(draws(plot, "inf"));
}

// The bars as drawn: one a band at its centre's place, rising from the zero
// line or falling below it in proportion to the value, black inside the valid
// range and dotted green outside it; the red spectrum line joins the valid
// bands and those above the valid maximum.  The axis labels read Y and -Y.
TEST_F(SpectrumWindowsTest, SpectrogramDrawsItsBarsAndLine)
{
    SpectrumQubeSpec spec;
    spec.core = [](int, int, int b) { return 20.0 * b - 50; };  // -30, -10, 10, 30, 50
    auto o = qube(spec, "BARS.QUB");
    spectrum(*o, 1, 1, false, -20, 40);
    const WINDOW plot = o->q->spectrogram_win;
    ASSERT_TRUE(xvt_vobj_is_valid(plot));
    xvt_dwin_invalidate_rect(plot, nullptr);
    xvtq::pump();
    const xvtq::Capture cap = xvtq::grab(plot);
    // The plot frame's top-left corner is at (67, 20) of the client area,
    // its zero line 75 pixels lower; 50, the largest value, fills the upper
    // half, and band centres 1.0 .. 3.0 spread over 253 pixels.
    const int left = 67, top = 20, zero = 95;
    constexpr uint32_t kBlack = 0x000000, kGreen = 0x00FF00, kRed = 0xFF0000;
    const double values[5] = {-30, -10, 10, 30, 50};
    int x[5], end[5];
    for (int b = 0; b < 5; ++b) {
        SCOPED_TRACE("band " + std::to_string(b + 1));
        x[b] = left + int(253.44 * (1.0 + 0.5 * b) / 3.0);
        const bool valid = b != 0 && b != 4;  // -30 is below the valid minimum, 50 above the maximum
        const uint32_t colour = valid ? kBlack : kGreen;
        int painted = 0, reach = zero;
        for (int y = top + 1; y < top + 150; ++y) {
            const uint32_t c = cap.at(x[b], y);
            if (c == kBlack || c == kGreen) {
                EXPECT_EQ(c, colour) << "y " << y;
                ++painted;
                if (std::abs(y - zero) > std::abs(reach - zero))
                    reach = y;
            }
        }
        end[b] = reach;
        EXPECT_NEAR(zero - reach, 75.0 * values[b] / 50.0, 3.0);
        const int length = std::abs(reach - zero) + 1;
        if (valid)
            EXPECT_GE(painted, length - 1);  // solid (the red line may cover its end)
        else
            EXPECT_LE(painted, length / 2 + 1);  // dotted
    }
    // The red line joins bands 2 to 5 and leaves band 1 out.
    auto red_in_column = [&](int column) {
        std::vector<int> ys;
        for (int y = top; y <= top + 150; ++y)
            if (cap.at(column, y) == kRed)
                ys.push_back(y);
        return ys;
    };
    for (int b = 1; b < 4; ++b) {
        const int mid = (x[b] + x[b + 1]) / 2;
        const double expected = end[b] + double(end[b + 1] - end[b]) * (mid - x[b]) / (x[b + 1] - x[b]);
        const std::vector<int> ys = red_in_column(mid);
        ASSERT_FALSE(ys.empty()) << "between bands " << b + 1 << " and " << b + 2;
        EXPECT_NEAR(ys.front(), expected, 2.0);
    }
    EXPECT_TRUE(red_in_column((x[0] + x[1]) / 2).empty());

    // The value axis reads 50.0 at the top and -50.0 at the bottom.
    std::string top_label, bottom_label;
    for (const std::string& op : xvtq::draw_log(plot)) {
        int tx = 0, ty = 0, used = 0;
        if (std::sscanf(op.c_str(), "text %d %d %n", &tx, &ty, &used) == 2 && tx < left - 12) {
            if (ty == top + 5)
                top_label = op.substr(size_t(used));
            if (ty == top + 155)
                bottom_label = op.substr(size_t(used));
        }
    }
    EXPECT_EQ(top_label, "50.0");
    EXPECT_EQ(bottom_label, "-50.0");
}

// Bands holding the qube's special values (CORE_NULL, a saturation marker)
// are no part of the spectrum: left out of its extremes and its scaling,
// drawn as absent (no bar, the line broken there), and counted.
TEST_F(SpectrumWindowsTest, SpecialValuesAreLeftOutOfTheSpectrogram)
{
    SpectrumQubeSpec spec;
    spec.core = [](int, int, int b) { return b == 2 ? -8192.0 : b == 4 ? 32767.0 : 20.0 * b - 50; };
    auto o = qube(spec, "NULLS.QUB");
    o->q->special_vals[0] = -8192;  // CORE_NULL; [2], CORE_HIGH_INSTR_SATURATION, is 32767
    spectrum(*o, 1, 1, false, -4095, 4095);
    const WINDOW plot = o->q->spectrogram_win;
    ASSERT_TRUE(xvt_vobj_is_valid(plot));
    xvt_dwin_invalidate_rect(plot, nullptr);
    xvtq::pump();
    std::vector<std::string> texts;
    for (const std::string& op : xvtq::draw_log(plot)) {
        int tx = 0, ty = 0, used = 0;
        if (std::sscanf(op.c_str(), "text %d %d %n", &tx, &ty, &used) == 2)
            texts.push_back(op.substr(size_t(used)));
    }
    auto after = [&](const std::string& label) {
        const auto it = std::find(texts.begin(), texts.end(), label);
        return it == texts.end() || it + 1 == texts.end() ? std::string("(none)") : *(it + 1);
    };
    EXPECT_EQ(after("Spectrum Max:"), "50");
    EXPECT_EQ(after("Spectrum Min:"), "-30");
    EXPECT_TRUE(draws(plot, "50.0"));  // the value axis spans the values only
    EXPECT_FALSE(draws(plot, "8200.0"));
    EXPECT_TRUE(draws(plot, "Left out: 2 of 5 bands"));
    EXPECT_TRUE(draws(plot, "1 CORE_NULL, 1 CORE_HIGH_INSTR_SATURATION"));

    const xvtq::Capture cap = xvtq::grab(plot);
    const int left = 67, top = 20;
    constexpr uint32_t kBlack = 0x000000, kGreen = 0x00FF00, kRed = 0xFF0000;
    int x[5];
    for (int b = 0; b < 5; ++b)
        x[b] = left + int(253.44 * (1.0 + 0.5 * b) / 3.0);
    auto count_in_column = [&](int column, std::initializer_list<uint32_t> colours) {
        int n = 0;
        for (int y = top + 1; y < top + 150; ++y)
            for (uint32_t c : colours)
                n += cap.at(column, y) == c;
        return n;
    };
    for (int b : {1, 3}) {
        SCOPED_TRACE("band " + std::to_string(b + 1));
        EXPECT_EQ(count_in_column(x[b], {kBlack, kGreen}), 0);  // no bar
    }
    EXPECT_GT(count_in_column(x[2], {kBlack}), 5);  // band 3's bar, 10
    // No line runs across an absent band.
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(count_in_column((x[b] + x[b + 1]) / 2, {kRed}), 0) << "after band " << b + 1;

    // Every band special: no extremes at all.
    SpectrumQubeSpec all;
    all.core = [](int, int, int) { return -8192.0; };
    auto n = qube(all, "ALLNULL.QUB");
    n->q->special_vals[0] = -8192;
    spectrum(*n, 1, 1, false, -4095, 4095);
    ASSERT_TRUE(xvt_vobj_is_valid(n->q->spectrogram_win));
    xvt_dwin_invalidate_rect(n->q->spectrogram_win, nullptr);
    xvtq::pump();
    EXPECT_TRUE(draws(n->q->spectrogram_win, "Left out: 5 of 5 bands"));
    EXPECT_TRUE(draws(n->q->spectrogram_win, "none"));
    EXPECT_FALSE(draws(n->q->spectrogram_win, "-8192"));
}

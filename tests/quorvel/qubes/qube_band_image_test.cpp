// The qube viewer's band images, driven headless: generated qubes in each
// storage order open as band images at physical values, signed values
// rescale over the valid range, and a band's grey scale spans its own valid
// values, in generated and corpus qubes.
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

namespace {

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

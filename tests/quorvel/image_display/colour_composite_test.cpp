// Colour composites' pixels: multi-band products generated here (and real
// corpus products) composited through the band selection dialog; the
// pixels are checked against components computed here from the samples, in
// every sample type, wide and tall products and every display direction,
// and the read-out gives the bands' stored values.
#include <gtest/gtest.h>

#include <cmath>

#include "colour_composite_fixture.h"

// Each sample type is read as its SAMPLE_TYPE says and the data's range
// fills 0..255: 8-bit 255 at full strength is 255 (not 127), signed 16-bit
// negatives stay below the positives, 32-bit reals are values rather than
// bit patterns.
TEST_F(ColourCompositeTest, GeneratedBandsOfEachSampleTypeMapTheirRangeOntoFullBrightness)
{
    const long lines = 2, samples = 3, n = lines * samples;
    struct Case {
        const char* leaf;
        int bits;
        const char* type;
        std::vector<double> values;  // 3 bands of n samples, band after band
        std::string extra;
        double lo, hi;  // the range the composite must use
        double marker = std::nan("");  // a value the label names as no data: shown black
    };
    std::vector<double> v8 = {0, 10, 20, 30, 40, 255, 255, 128, 64, 32, 16, 8, 1, 2, 3, 4, 5, 6};
    std::vector<double> v16s = {-30000, -1, 0, 1, 100, 17418, -5, -6, -7, 7, 6, 5, 0, 0, 0, 0, 0, -30000};
    std::vector<double> v16u = {0, 40000, 65535, 1, 2, 3, 300, 400, 500, 600, 700, 800, 9, 8, 7, 6, 5, 4};
    std::vector<double> v32r = {-1.5, 0.25, 0.5, 0.75, 1.0, 2.5, 0, 0, 0, 1, 1, 1, -1.5, 2.5, 0.1, 0.2, 0.3, 0.4};
    std::vector<double> v32i = {-100000, 0, 100000, 5, 6, 7, -2147483648.0, 1, 2, 3, 4, 5, 9, 9, 9, 9, 9, 9};
    const Case cases[] = {
        {"c8.img", 8, "UNSIGNED_INTEGER", v8, " MINIMUM = 0\r\n MAXIMUM = 255\r\n", 0, 255},
        {"c8b.img", 8, "UNSIGNED_INTEGER", v8, "", 0, 255},
        {"c16s.img", 16, "LSB_INTEGER", v16s, "", -30000, 17418},
        {"c16u.img", 16, "LSB_UNSIGNED_INTEGER", v16u, "", 0, 65535},
        {"c16l.img", 16, "LSB_UNSIGNED_INTEGER", v16u, " MINIMUM = 5\r\n MAXIMUM = 1000\r\n", 5, 1000},
        {"c32r.img", 32, "PC_REAL", v32r, "", -1.5, 2.5},
        // A real range in the label is no integer range: the samples give
        // it, with no box for the user.
        {"c32rl.img", 32, "PC_REAL", v32r, " MINIMUM = -1.25\r\n MAXIMUM = 2.75\r\n", -1.5, 2.5},
        // The bottom value of a signed 32-bit image is a fill value: never
        // the minimum.
        {"c32i.img", 32, "LSB_INTEGER", v32i, "", -100000, 100000},
        {"c32l.img", 32, "LSB_INTEGER", v32i, " MAXIMUM = 50000\r\n", 0, 50000},
        // The label's no-data values stay out of the range, and show black
        // at the top of the range as at the bottom.
        {"c8m.img", 8, "UNSIGNED_INTEGER", v8, " MISSING_CONSTANT = 16#FF#\r\n", 0, 128, 255},
        {"c16m.img", 16, "LSB_INTEGER", v16s, " NULL = -30000\r\n", -7, 17418, -30000},
        {"c32m.img", 32, "PC_REAL", v32r, " INVALID_CONSTANT = 2.5\r\n", -1.5, 1.0, 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leaf);
        xvtq::clear_log();
        std::string data;
        for (double v : c.values) {
            if (c.bits == 8) {
                data += char(uint8_t(v));
            } else if (c.bits == 16) {
                const uint16_t u = c.type[4] == 'U' ? uint16_t(v) : uint16_t(int16_t(v));
                data.append(reinterpret_cast<const char*>(&u), 2);
            } else if (std::strcmp(c.type, "PC_REAL") == 0) {
                const float f = float(v);
                data.append(reinterpret_cast<const char*>(&f), 4);
            } else {
                const int32_t i = int32_t(int64_t(v));
                data.append(reinterpret_cast<const char*>(&i), 4);
            }
        }
        const WINDOW w = open_composite(product(c.leaf, lines, samples, c.bits, c.type, data, c.extra), 3, 1, 2,
                                        "1.0", "0.5", "0.0");
        ASSERT_NE(w, NULL_WIN) << (errors().empty() ? "" : errors().back());
        EXPECT_TRUE(errors().empty()) << errors().front();
        std::vector<double> shown_values = c.values;
        for (double& v : shown_values)
            v = v == c.marker ? c.lo : v;  // black, as the bottom of the range
        const std::vector<double> b1(shown_values.begin(), shown_values.begin() + n),
            b2(shown_values.begin() + n, shown_values.begin() + 2 * n), b3(shown_values.begin() + 2 * n, shown_values.end());
        EXPECT_EQ(words(w), expected(b3, b1, b2, c.lo, c.hi, 1.0, 0.5, 0.0));
        EXPECT_EQ(shown(w), expected(b3, b1, b2, c.lo, c.hi, 1.0, 0.5, 0.0));
        EXPECT_EQ(title_of(w), std::string("Quorvel - Image from Multi Band Image - ") + c.leaf);
        xvt_vobj_destroy(w);
    }
}

// Rows long enough for the pixels to be written and mapped many at a time,
// with a tail that is not: every pixel keeps its own three components, in
// the image and on the screen, with the range from the data and with the
// label's.  Bands that span 0 to 255 at full strength keep their codes as
// they are; at any other strength they are mapped.
TEST_F(ColourCompositeTest, WideRowsKeepEveryPixelInPlace)
{
    const long lines = 3, samples = 150, n = lines * samples;
    std::vector<uint8_t> narrow(size_t(3 * n)), full(size_t(3 * n));
    for (size_t k = 0; k < narrow.size(); ++k) {
        narrow[k] = uint8_t(20 + (k * 37) % 200);  // 20..219 over the three bands
        full[k] = uint8_t(k % 256 ^ (k / 256));     // 0..255 in every band
    }
    const struct {
        const char* leaf;
        const std::vector<uint8_t>* px;
        std::string extra;
        double lo, hi;
        const char* strength[3];
    } cases[] = {
        {"wide.img", &narrow, "", 20, 219, {"0.5", "1.0", "1.0"}},
        {"widel.img", &narrow, " MINIMUM = 0\r\n MAXIMUM = 250\r\n", 0, 250, {"0.5", "1.0", "1.0"}},
        {"widefull.img", &full, "", 0, 255, {"1.0", "1.0", "1.0"}},
        {"widehalf.img", &full, "", 0, 255, {"1.0", "1.0", "0.5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leaf);
        const std::vector<double> v(c.px->begin(), c.px->end());
        const std::vector<double> b1(v.begin(), v.begin() + n), b2(v.begin() + n, v.begin() + 2 * n),
            b3(v.begin() + 2 * n, v.end());
        const double k[3] = {std::atof(c.strength[0]), std::atof(c.strength[1]), std::atof(c.strength[2])};
        const WINDOW w = open_composite(product(c.leaf, lines, samples, 8, "UNSIGNED_INTEGER", bytes_of(*c.px), c.extra),
                                        2, 3, 1, c.strength[0], c.strength[1], c.strength[2]);
        ASSERT_NE(w, NULL_WIN) << (errors().empty() ? "" : errors().back());
        EXPECT_EQ(words(w), expected(b2, b3, b1, c.lo, c.hi, k[0], k[1], k[2]));
        EXPECT_EQ(shown(w), expected(b2, b3, b1, c.lo, c.hi, k[0], k[1], k[2]));
        xvt_vobj_destroy(w);
    }
}

// Real multi-band products: the Kaguya MI-VIS 16-bit band-sequential image
// and CRISM 32-bit real line-interleaved cubes, against the library's read
// of each band.
TEST_F(ColourCompositeTest, CorpusMultiBandProductsMatchTheirBands)
{
    const struct {
        const char* rel;
        int r, g, b;
    } products[] = {
        {"isis3/isis/tests/data/kaguyami2isis/vis_cropped.img", 2, 1, 2},
        {"isis3/isis/tests/data/crism2isis/CDR410000000000_AT0300020L_2.LBL", 10, 20, 30},
        {"isis3/isis/tests/data/crism2isis/frt0001e5c3_07_if124s_trr3_cropped.lbl", 5, 50, 100},
    };
    for (const auto& p : products) {
        SCOPED_TRACE(p.rel);
        xvtq::clear_log();
        const WINDOW w = open_composite(std::string(QUORVEL_CORPUS_DIR) + "/" + p.rel, p.r, p.g, p.b);
        ASSERT_NE(w, NULL_WIN) << (errors().empty() ? "" : errors().back());
        Genstate* g = bundle_of(w);
        Istate* i = g->istate;
        // The samples of each band as the library reads them.
        std::vector<double> band[3];
        const int bands[3] = {p.r, p.g, p.b};
        const ql_sample_kind kind = ql_sample_kind_of(g->lstate->op, i->sign);
        double lo = INFINITY, hi = -INFINITY;
        for (int c = 0; c < 3; ++c) {
            KY_OBJECT h = KyOpenImage(g->lstate->op, bands[c]);
            ASSERT_TRUE(h);
            KY_OBJECT o = KyReadPartialImage(h, 1, i->lines, 1, i->line_samples);
            ASSERT_TRUE(o);
            for (long k = 0; k < i->lines * i->line_samples; ++k) {
                const char* s = static_cast<const char*>(o->data_ptr) + k * (i->sample_bits / 8);
                double v;
                if (i->sample_bits == 16) {
                    int16_t x;
                    std::memcpy(&x, s, 2);
                    v = x;
                } else {
                    float f;
                    std::memcpy(&f, s, 4);
                    v = f;
                }
                ASSERT_NE(kind, QL_SAMPLES_UNSIGNED);
                band[c].push_back(v);
                if (std::isfinite(v)) {
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
            }
            KyDeleteObject(o);
            KyCloseImage(h);
        }
        EXPECT_EQ(words(w), expected(band[0], band[1], band[2], lo, hi));
        xvt_vobj_destroy(w);
    }
}

// A composite of more than 8000 lines shows a block of 4000 lines; the
// next block opens in a new window with the same bands and strengths.
TEST_F(ColourCompositeTest, CompositeAboveEightThousandLinesShowsInBlocks)
{
    const long lines = 8001, samples = 2, n = lines * samples;
    std::string data;
    for (int b = 0; b < 3; ++b)
        for (long k = 0; k < n; ++k)
            data.push_back(char((k / samples + 40 * b) % 256));
    const WINDOW w = open_composite(product("big.img", lines, samples, 8, "UNSIGNED_INTEGER", data,
                                            " MINIMUM = 0\r\n MAXIMUM = 255\r\n"),
                                    2, 3, 1, "1.0", "0.5", "1.0");
    ASSERT_NE(w, NULL_WIN) << (errors().empty() ? "" : errors().back());
    const auto band_lines = [&](int b, long first, long count) {
        std::vector<double> v;
        for (long y = first; y < first + count; ++y)
            for (long x = 0; x < samples; ++x)
                v.push_back(double(uint8_t(data[size_t((b - 1) * n + y * samples + x)])));
        return v;
    };
    EXPECT_EQ(words(w), expected(band_lines(2, 0, 4000), band_lines(3, 0, 4000), band_lines(1, 0, 4000), 0, 255,
                                 1.0, 0.5, 1.0));
    EXPECT_TRUE(xvtq::menu_enabled(w, 1072));   // next lines
    EXPECT_FALSE(xvtq::menu_enabled(w, 1073));  // no lines before the first
    xvtq::menu(w, 1072);
    xvtq::pump();
    const WINDOW next = xvtq::find_window(kWindow);
    ASSERT_NE(next, w);
    ASSERT_NE(next, NULL_WIN) << (errors().empty() ? "" : errors().back());
    EXPECT_EQ(words(next), expected(band_lines(2, 4000, 4000), band_lines(3, 4000, 4000), band_lines(1, 4000, 4000),
                                    0, 255, 1.0, 0.5, 1.0));
    Istate* i = bundle_of(next)->istate;
    EXPECT_EQ(i->disp_start_line, 4001);
    EXPECT_EQ(i->disp_stop_line, 8000);
    // The read-out counts the block's lines from the image's first.
    xvtq::mouse(next, E_MOUSE_DOWN, 0, 0);
    EXPECT_EQ(title_of(i->pixdisp), "sample: 1  line: 4001  DN: (200, 240, 160)  DIS: (200, 120, 160)");
    xvtq::mouse(next, E_MOUSE_UP, 0, 0);
    xvt_vobj_destroy(next);
    xvt_vobj_destroy(w);
}

// The label's display directions turn the composite: UP and LEFT give the
// half-turned image of the same size.
TEST_F(ColourCompositeTest, DisplayDirectionsTurnTheComposite)
{
    const std::vector<uint8_t> px = {0, 51, 102, 153, 204, 255};  // one band of 2 x 3, used for all three
    std::string data = bytes_of(px) + bytes_of(px) + bytes_of(px);
    const WINDOW w = open_composite(
        product("t.img", 2, 3, 8, "UNSIGNED_INTEGER", data,
                " MAXIMUM = 255\r\n LINE_DISPLAY_DIRECTION = UP\r\n SAMPLE_DISPLAY_DIRECTION = LEFT\r\n"),
        1, 1, 1);
    ASSERT_NE(w, NULL_WIN);
    std::vector<double> rev(px.rbegin(), px.rend());
    EXPECT_EQ(words(w), expected(rev, rev, rev, 0, 255));
    EXPECT_EQ(shown(w), expected(rev, rev, rev, 0, 255));
    short iw = 0, ih = 0;
    xvt_image_get_dimensions(image_of(w), &iw, &ih);
    EXPECT_EQ(iw, 3);
    EXPECT_EQ(ih, 2);
    xvt_vobj_destroy(w);
}

// After a resize the read-out sits on the client area's bottom edge, whole,
// in the composite window as in the image window.
TEST_F(ColourCompositeTest, ReadOutFollowsTheBottomEdgeAsInTheImageWindow)
{
    const WINDOW grey = open8("g.img", 600, 900, std::vector<unsigned char>(600 * 900, 9));
    ASSERT_NE(grey, NULL_WIN);
    const WINDOW w = open_composite(product("c.img", 600, 900, 8, "UNSIGNED_INTEGER", std::string(3 * 600 * 900, '\x09')),
                                    1, 2, 3);
    ASSERT_NE(w, NULL_WIN);
    for (WINDOW win : {grey, w}) {
        SCOPED_TRACE(win == w ? "window 130" : "window 101");
        RCT before{};
        xvt_vobj_get_outer_rect(bundle_of(win)->istate->pixdisp, &before);
        ASSERT_TRUE(xvtq::resize(win, 520, 333));
        xvtq::pump();
        RCT client{}, ro{};
        xvt_vobj_get_client_rect(win, &client);
        ASSERT_TRUE(xvt_vobj_get_outer_rect(bundle_of(win)->istate->pixdisp, &ro));
        EXPECT_EQ(client.bottom, 333);
        EXPECT_EQ(ro.bottom, client.bottom);
        EXPECT_EQ(ro.bottom - ro.top, before.bottom - before.top);
        EXPECT_EQ(ro.left, client.left);
    }
    xvt_vobj_destroy(w);
    xvt_vobj_destroy(grey);
}

// The composite window's read-out gives as DN the stored values of the
// three bands shown (red, green, blue), not a byte of the display colour,
// and the colour as DIS, in black on white.
TEST_F(ColourCompositeTest, ReadOutOfTheCompositeGivesTheStoredValuesOfItsBands)
{
    // 1 line x 2 samples per band, 16-bit signed, bands 1 to 3.
    const std::vector<int16_t> px = {3886, -7, 5065, 4455, 4353, 120};
    std::string data;
    for (int16_t v : px) {
        data.push_back(char(uint16_t(v) >> 8));
        data.push_back(char(uint16_t(v) & 0xFF));
    }
    const WINDOW w = open_composite(product("d.img", 1, 2, 16, "MSB_INTEGER", data), 3, 2, 1);
    ASSERT_NE(w, NULL_WIN);
    const WINDOW ro = bundle_of(w)->istate->pixdisp;
    const auto dis = [](double r, double g, double b) {
        const auto c = [](double v) { return std::to_string(expected_component(v, -7, 5065, 1)); };
        return "DIS: (" + c(r) + ", " + c(g) + ", " + c(b) + ")";
    };
    // The library's output format is shared: a click on a qube's band
    // image leaves it at ASCII.  The bands are read as stored all the same,
    // for the read-out and for a rebuilt composite.
    const auto as_a_qube_click_leaves_it = [] {
        Ky_profile.dst_format_for_ASCII_src = KY_ASCII_INTERCHANGE_FORMAT;
        Ky_profile.dst_format_for_binary_src = KY_ASCII_INTERCHANGE_FORMAT;
    };
    as_a_qube_click_leaves_it();
    xvtq::mouse(w, E_MOUSE_DOWN, 0, 0);
    EXPECT_EQ(title_of(ro), "sample: 1  line: 1  DN: (4353, 5065, 3886)  " + dis(4353, 5065, 3886));
    xvtq::mouse(w, E_MOUSE_MOVE, 1, 0);
    EXPECT_EQ(title_of(ro), "sample: 2  line: 1  DN: (120, 4455, -7)  " + dis(120, 4455, -7));
    EXPECT_EQ(xvtq::text_color(ro), 0x000000);
    EXPECT_EQ(xvtq::back_color(ro), 0xFFFFFF);
    xvtq::mouse(w, E_MOUSE_UP, 1, 0);

    // Another band choice: the read-out follows it.
    const WINDOW dlg = (xvtq::menu(w, 1053), xvtq::find_window(kDialog));
    ASSERT_NE(dlg, NULL_WIN);
    set(dlg, 19, "1");
    set(dlg, 17, "1");
    set(dlg, 18, "2");
    as_a_qube_click_leaves_it();
    xvtq::press(dlg, 11);
    xvtq::pump();
    xvtq::mouse(w, E_MOUSE_DOWN, 0, 0);
    EXPECT_EQ(title_of(ro), "sample: 1  line: 1  DN: (3886, 3886, 5065)  " + dis(3886, 3886, 5065));
    xvtq::mouse(w, E_MOUSE_UP, 0, 0);
    xvt_vobj_destroy(w);

    // Three real values are shown whole: the read-out widens for them.
    const auto real = [](int band, int k) { return -1.23456791e-30f * float(band * (k + 1)); };
    const auto g9 = [](float v) {
        char t[32];
        std::snprintf(t, sizeof t, "%.9g", double(v));
        return std::string(t);
    };
    std::string reals;
    for (int band = 1; band <= 3; ++band)
        for (int k = 0; k < 600; ++k) {
            const float v = real(band, k);
            uint32_t u;
            std::memcpy(&u, &v, 4);
            for (int b = 3; b >= 0; --b)
                reals.push_back(char(u >> (8 * b)));
        }
    const WINDOW rw = open_composite(product("r.img", 1, 600, 32, "IEEE_REAL", reals), 1, 2, 3);
    ASSERT_NE(rw, NULL_WIN);
    const WINDOW rro = bundle_of(rw)->istate->pixdisp;
    xvtq::mouse(rw, E_MOUSE_DOWN, 598, 0);
    const std::string shown = title_of(rro);
    const std::string want =
        "sample: 599  line: 1  DN: (" + g9(real(1, 598)) + ", " + g9(real(2, 598)) + ", " + g9(real(3, 598)) + ")";
    EXPECT_EQ(shown.rfind(want, 0), 0u) << shown;
    RCT r{};
    ASSERT_TRUE(xvt_vobj_get_outer_rect(rro, &r));
    EXPECT_LE(xvt_dwin_get_text_width(rro, shown.c_str(), -1), r.right - r.left);
    xvtq::mouse(rw, E_MOUSE_UP, 598, 0);
    xvt_vobj_destroy(rw);
}

// The real 9-band map: bands 9, 5 and 1 read out as the file stores them
// (big-endian 16-bit, band after band from the file's first byte).
TEST_F(ColourCompositeTest, ReadOutOfTheCorpusNineBandMapGivesItsStoredValues)
{
    const std::string dir = std::string(QUORVEL_CORPUS_DIR) + "/isis3/isis/tests/data/mimap2isis/";
    const std::string raw = read(dir + "MI_MAP_03_N51E124N50E125SC_cropped.img");
    const auto stored = [&raw](int band, int line, int sample) {
        const size_t at = size_t(((band - 1) * 25 + (line - 1) * 5 + (sample - 1)) * 2);
        return std::to_string(int16_t(uint16_t(uint8_t(raw.at(at))) << 8 | uint8_t(raw.at(at + 1))));
    };
    const WINDOW w = open_composite(dir + "MI_MAP_03_N51E124N50E125SC_cropped.lbl", 9, 5, 1);
    ASSERT_NE(w, NULL_WIN) << (errors().empty() ? "" : errors().back());
    const WINDOW ro = bundle_of(w)->istate->pixdisp;
    for (const auto& [sample, line] : {std::pair{1, 1}, std::pair{4, 2}, std::pair{5, 5}}) {
        xvtq::mouse(w, E_MOUSE_DOWN, short(sample - 1), short(line - 1));
        const std::string want = "sample: " + std::to_string(sample) + "  line: " + std::to_string(line) + "  DN: (" +
                                 stored(9, line, sample) + ", " + stored(5, line, sample) + ", " +
                                 stored(1, line, sample) + ")  DIS: (";
        EXPECT_EQ(title_of(ro).substr(0, want.size()), want);
        xvtq::mouse(w, E_MOUSE_UP, short(sample - 1), short(line - 1));
    }
    xvt_vobj_destroy(w);
}

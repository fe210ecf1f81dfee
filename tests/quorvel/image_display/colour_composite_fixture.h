// colour_composite_fixture.h - the colour composite tests' fixture:
// multi-band products written here, opened as the user opens them through
// the band selection dialog (132) into the multi-band window (130), and the
// composite's pixels as the image holds them and as the window shows them.
#ifndef QUORVEL_TESTS_COLOUR_COMPOSITE_FIXTURE_H
#define QUORVEL_TESTS_COLOUR_COMPOSITE_FIXTURE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "drawn_texts.h"
#include "image_commands_fixture.h"
#include "jp2_product_util.h"
#include "ky_image.h"
#include "ky_temp_dir.h"

constexpr long kDialog = 132, kWindow = 130, kRange = 133;

// The component a sample must get: lo..hi onto 0..255 times the strength.
inline int expected_component(double v, double lo, double hi, double k)
{
    if (!(hi > lo))
        return 0;
    v = std::min(std::max(v, lo), hi);
    return int(std::floor((v - lo) / (hi - lo) * 255.0 * k));
}

template <typename T>
std::string bytes_of(const std::vector<T>& v)
{
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}

class ColourCompositeTest : public ImageCommandsTest {
protected:
    // An attached-label band-sequential product of `bands` bands.
    std::string product(const std::string& leaf, long lines, long samples, int bits, const char* type,
                        const std::string& data, const std::string& extra = "", int bands = 3)
    {
        std::string label = "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = UNDEFINED\r\n^IMAGE = 2049 <BYTES>\r\n"
                            "OBJECT = IMAGE\r\n LINES = " + std::to_string(lines) +
                            "\r\n LINE_SAMPLES = " + std::to_string(samples) +
                            "\r\n SAMPLE_BITS = " + std::to_string(bits) + "\r\n SAMPLE_TYPE = " + type +
                            "\r\n BANDS = " + std::to_string(bands) +
                            "\r\n BAND_STORAGE_TYPE = BAND_SEQUENTIAL\r\n" + extra +
                            "END_OBJECT = IMAGE\r\nEND\r\n";
        label.resize(2048, ' ');
        return write(leaf, label + data);
    }

    static std::string title_of(WINDOW w)
    {
        char buf[512] = {};
        xvt_vobj_get_title(w, buf, sizeof buf);
        return buf;
    }
    static std::string text(WINDOW w, int id) { return title_of(xvt_win_get_ctl(w, id)); }

    static void set(WINDOW dlg, int id, const std::string& text)
    {
        xvt_vobj_set_title(xvt_win_get_ctl(dlg, id), text.c_str());
    }

    // Opens the product as the user does and applies the choice in dialog
    // 132; the multi-band window, or NULL_WIN.
    static WINDOW open_composite(const std::string& p, int r, int g, int b, const char* rs = "1.0",
                                 const char* gs = "1.0", const char* bs = "1.0")
    {
        cmdline_fname = p;
        open_object(0);
        xvtq::pump();
        const WINDOW dlg = xvtq::find_window(kDialog);
        if (dlg == NULL_WIN)
            return NULL_WIN;
        set(dlg, 19, std::to_string(r));
        set(dlg, 17, std::to_string(g));
        set(dlg, 18, std::to_string(b));
        set(dlg, 23, rs);
        set(dlg, 24, gs);
        set(dlg, 25, bs);
        xvtq::press(dlg, 11);
        xvtq::pump();
        return xvtq::find_window(kWindow);
    }

    // The composite's pixels as 0xRRGGBB values, row by row, from the
    // image's red, green and blue bytes.
    static std::vector<uint64_t> words(WINDOW w)
    {
        std::vector<uint64_t> out;
        XVT_IMAGE img = image_of(w);
        short iw = 0, ih = 0;
        xvt_image_get_dimensions(img, &iw, &ih);
        for (short y = 0; y < ih; ++y) {
            const unsigned char* row = xvt_image_get_scanline(img, y);
            for (short x = 0; x < iw; ++x)
                out.push_back(uint64_t(row[3 * x]) << 16 | uint64_t(row[3 * x + 1]) << 8 | row[3 * x + 2]);
        }
        return out;
    }

    // What the window shows: the client area's pixels that the image
    // covers from its top-left corner, row by row.
    static std::vector<uint64_t> shown(WINDOW w)
    {
        short iw = 0, ih = 0;
        xvt_image_get_dimensions(image_of(w), &iw, &ih);
        const xvtq::Capture cap = xvtq::grab(w);
        std::vector<uint64_t> out;
        for (int y = 0; y < std::min<int>(ih, cap.height); ++y)
            for (int x = 0; x < std::min<int>(iw, cap.width); ++x)
                out.push_back(cap.at(x, y));
        return out;
    }

    // A 20 x 20 product of three 8-bit bands read as they are: band 1 holds
    // 250 samples at 50 (a quarter of the pixels is 100) and the rest spread
    // thinly, bands 2 and 3 are spread.
    std::string quarter_product(const std::string& leaf)
    {
        std::string heavy(250, char(50)), spread;
        for (int k = 0; heavy.size() < 400; ++k)
            heavy.push_back(char(100 + k % 150));
        for (int k = 0; k < 400; ++k)
            spread.push_back(char(k % 256));
        return product(leaf, 20, 20, 8, "UNSIGNED_INTEGER", heavy + spread + spread,
                       " MINIMUM = 0\r\n MAXIMUM = 255\r\n");
    }

    // Expected words from three bands of sample values.
    static std::vector<uint64_t> expected(const std::vector<double>& r, const std::vector<double>& g,
                                          const std::vector<double>& b, double lo, double hi, double kr = 1,
                                          double kg = 1, double kb = 1)
    {
        std::vector<uint64_t> out;
        for (size_t i = 0; i < r.size(); ++i)
            out.push_back(uint64_t(expected_component(r[i], lo, hi, kr)) << 16 |
                          uint64_t(expected_component(g[i], lo, hi, kg)) << 8 |
                          uint64_t(expected_component(b[i], lo, hi, kb)));
        return out;
    }
};

// Whether window w's draw log holds `op`.
inline bool drew(WINDOW w, const std::string& op)
{
    const auto log = xvtq::draw_log(w);
    return std::find(log.begin(), log.end(), op) != log.end();
}

// Whether window 133 drew `text` in the column of controls beside channel
// c's panel (0 red, 1 green, 2 blue).
inline bool panel_shows(WINDOW range, int c, const std::string& text)
{
    static const drawn::Box columns[3] = {{330, 0, 500, 315}, {760, 0, 940, 315}, {330, 315, 500, 560}};
    return drawn::shows(range, text, &columns[c]);
}

// The number of channel c's count axis drawn in the margin left of its
// panel, centred on row `row` of the red and green panels (275 rows lower
// for blue).
inline std::string count_label(WINDOW range, int c, int row)
{
    const int right = c == 1 ? 500 : 75;
    const int centre = row + (c == 2 ? 275 : 0);
    for (const auto& t : xvtq::texts_drawn(range))
        if (t.box.right <= right && t.box.left >= right - 75 && std::abs((t.box.top + t.box.bottom) / 2 - centre) <= 2)
            return t.text;
    return "(none)";
}

// Window 133 of composite window w.
inline WINDOW range_window_of(WINDOW w)
{
    xvtq::menu(w, 1056);
    xvtq::pump();
    return reinterpret_cast<Genstate*>(xvt_vobj_get_data(w))->lstate->band_min_max_ptr;
}

#endif

// stretch_commands.cpp - the stretch, invert and undo commands of image window
// 101 (menu 1042 Stretch Display, 1027 Invert, 1023 Undo Display, 1028
// Stretch Image) and the slide show's automatic stretch.
//
// Stretch Display, Invert and Undo rewrite only the display image's lookup
// table; Stretch Image rewrites the pixels.  The percentile stretch spreads
// the middle 99 % of the non-zero pixel indices over 0..255.
#include <algorithm>
#include <cstring>

#include "image_display.h"
#include "menu_ops.h"

namespace {

Genstate* bundle_of(WINDOW w) { return reinterpret_cast<Genstate*>(xvt_vobj_get_data(w)); }

XVT_IMAGE display_image(Genstate* g) { return g && g->istate ? g->istate->curr_image : nullptr; }

bool valid(Genstate* g) { return g && g->lstate && g->lstate->vflag; }

COLOR grey(unsigned v) { return (COLOR(v) << 16) | (COLOR(v) << 8) | COLOR(v); }

void set_grey_table(XVT_IMAGE img, const unsigned char value[256])
{
    for (int i = 0; i < 256; ++i)
        xvt_image_set_clut(img, short(i), grey(value[i]));
}

void set_ramp(XVT_IMAGE img, bool inverted)
{
    unsigned char v[256];
    for (int i = 0; i < 256; ++i)
        v[i] = static_cast<unsigned char>(inverted ? 255 - i : i);
    set_grey_table(img, v);
}

// The percentile stretch of the image's pixels into `out`.
void stretch_lookup(XVT_IMAGE img, unsigned char out[256])
{
    long long counts[256];
    ql_count_pixels(img, counts);
    ql_percentile_lookup(counts, out);
}

void stretch_display(WINDOW w)
{
    Genstate* g = bundle_of(w);
    if (!valid(g)) {
        xvt_dm_post_error("Image Stretch - invalid state");
        return;
    }
    xvt_scr_set_busy_cursor();
    XVT_IMAGE img = display_image(g);
    if (!img || xvt_image_get_format(img) != XVT_IMAGE_CL8)
        return;
    unsigned char table[256];
    stretch_lookup(img, table);
    set_grey_table(img, table);
    xvt_dwin_invalidate_rect(w, nullptr);
}

// Invert and Undo Display: the grey ramp, reversed or not.
void ramp_command(WINDOW w, bool inverted, const char* invalid_state)
{
    Genstate* g = bundle_of(w);
    if (!valid(g)) {
        xvt_dm_post_error("%s", invalid_state);
        return;
    }
    XVT_IMAGE img = display_image(g);
    if (img && xvt_image_get_format(img) == XVT_IMAGE_CL8)
        set_ramp(img, inverted);
    xvt_dwin_invalidate_rect(w, nullptr);
}

}  // namespace

void ql_count_pixels(XVT_IMAGE img, long long counts[256])
{
    std::memset(counts, 0, 256 * sizeof counts[0]);
    if (!img || xvt_image_get_format(img) != XVT_IMAGE_CL8)
        return;
    short w = 0, h = 0;
    xvt_image_get_dimensions(img, &w, &h);
    // Four tables counted in turn keep neighbouring equal pixels from
    // waiting on one another's increment; summed at the end.
    static thread_local unsigned part[4][256];
    std::memset(part, 0, sizeof part);
    for (short y = 0; y < h; ++y) {
        const unsigned char* row = xvt_image_get_scanline(img, y);
        if (!row)
            continue;
        short x = 0;
        for (; x + 4 <= w; x += 4) {
            ++part[0][row[x]];
            ++part[1][row[x + 1]];
            ++part[2][row[x + 2]];
            ++part[3][row[x + 3]];
        }
        for (; x < w; ++x)
            ++part[0][row[x]];
        // A row holds at most 32767 pixels, so the parts cannot overflow
        // before they are folded in every row.
        for (int i = 0; i < 256; ++i) {
            counts[i] += part[0][i] + part[1][i] + part[2][i] + part[3][i];
        }
        std::memset(part, 0, sizeof part);
    }
}

void ql_percentile_lookup(const long long counts[256], unsigned char out[256])
{
    long long total = 0;
    for (int i = 0; i < 256; ++i)
        total += counts[i];
    const float n = float(total - counts[0]);
    // No pixel above index 0: every share would divide by zero.  Low and
    // high stay 0, so entry 0 is 0 and all others 255.
    int low = 0, high = 0;
    if (n > 0) {
        float s = 0;
        bool have_low = false, have_high = false;
        for (int i = 1; i < 256; ++i) {
            s += float(counts[i]) * 100.0f / n;
            if (!have_low && s > 0.5f) {
                low = i;
                have_low = true;
            }
            if (!have_high && s >= 99.5f) {
                high = i;
                have_high = true;
            }
        }
    }
    if (high == low) {
        // One index holds the whole middle: everything up to it goes black,
        // everything above white, without the infinite step.
        for (int i = 0; i < 256; ++i)
            out[i] = i <= low ? 0 : 255;
        return;
    }
    const float p = 255.0f / float(high - low);
    for (int i = 0; i < 256; ++i) {
        const float f = float(i - low) * p + 0.5f;
        out[i] = f < 0 ? 0 : f > 255 ? 255 : static_cast<unsigned char>(f);
    }
}

void menu2_stretch_display(WINDOW xdWindow) { stretch_display(xdWindow); }

void browse_display_stretch(WINDOW xdWindow) { stretch_display(xdWindow); }

void menu2_image_invert(WINDOW xdWindow) { ramp_command(xdWindow, true, "Image Invert - invalid state"); }

void menu2_undo_display(WINDOW xdWindow) { ramp_command(xdWindow, false, "Image Undo - invalid state"); }

void ql_remap_pixels(XVT_IMAGE img, const unsigned char table[256])
{
    if (!img || xvt_image_get_format(img) != XVT_IMAGE_CL8)
        return;
    short w = 0, h = 0;
    xvt_image_get_dimensions(img, &w, &h);
    for (short y = 0; y < h; ++y) {
        unsigned char* row = xvt_image_get_scanline(img, y);
        for (short x = 0; row && x < w; ++x)
            row[x] = table[row[x]];
    }
}

void ql_brighten_composite(XVT_IMAGE img)
{
    short w = 0, h = 0;
    xvt_image_get_dimensions(img, &w, &h);
    // Each pass needs one row at a time, so the channels are split from the
    // row itself rather than kept for the whole image.
    unsigned brightest = 0;
    for (short y = 0; y < h; ++y) {
        const unsigned char* row = xvt_image_get_scanline(img, y);
        if (!row)
            continue;
        for (size_t b = 0; b < 3 * size_t(w); ++b)
            brightest = std::max(brightest, unsigned(row[b]));
    }
    const unsigned k = 255 / (brightest ? brightest : 1);
    if (k <= 1)
        return;
    for (short y = 0; y < h; ++y) {
        unsigned char* row = xvt_image_get_scanline(img, y);
        if (!row)
            continue;
        // No channel is above the brightest, so none passes 255.
        for (size_t c = 0; c < 3 * size_t(w); ++c)
            row[c] = static_cast<unsigned char>(row[c] * k);
    }
}

void menu2_stretch_image(WINDOW xdWindow)
{
    Genstate* g = bundle_of(xdWindow);
    if (!g || !g->lstate || (!g->lstate->vflag && g->lstate->band_min_max_ptr == NULL_WIN)) {
        xvt_dm_post_error("Image Stretch - invalid state");
        return;
    }
    xvt_scr_set_busy_cursor();
    XVT_IMAGE img = display_image(g);
    if (img && !g->lstate->bnd_sel_flag && g->lstate->vflag && xvt_image_get_format(img) == XVT_IMAGE_CL8) {
        unsigned char table[256];
        stretch_lookup(img, table);
        ql_remap_pixels(img, table);
        set_ramp(img, false);
    } else if (img && g->lstate->bnd_sel_flag && xvt_image_get_format(img) == XVT_IMAGE_RGB) {
        ql_brighten_composite(img);
    }
    xvt_dwin_invalidate_rect(xdWindow, nullptr);
}

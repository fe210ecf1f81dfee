// palettes.cpp - the seven palettes of the histogram window 107 and the
// palette change that gives one of them to an image window.
//
// Every palette but the grey ramp is a constant table of 256 (r, g, b)
// entries, built once from the rules that define it; TOPO is stored as its
// anchor colours and filled in between them.
#include <array>
#include <cmath>

#include "image_display.h"

namespace {

using Rgb = std::array<unsigned char, 3>;
using Table = std::array<Rgb, 256>;

// Clamps to 0..255 so table arithmetic may overshoot, e.g. the grey-blue ramp's last anchor of 256
// is stored as 255.
unsigned char clip(long v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); }

// A channel piecewise linear between (entry, value) anchors, floored.
struct Anchor {
    int at;
    int value;
};
template <size_t N>
void piecewise(Table& t, int channel, const Anchor (&a)[N])
{
    // Each adjacent anchor pair fills entries from its first to its second inclusive, so a shared
    // anchor is written twice with the same value; `at` must strictly increase within 0..255, or
    // den is zero or the range empty.
    for (size_t k = 0; k + 1 < N; ++k)
        for (int i = a[k].at; i <= a[k + 1].at; ++i) {
            const long num = long(a[k + 1].value - a[k].value) * (i - a[k].at);
            const long den = a[k + 1].at - a[k].at;
            // Floor for falling lines too.
            long q = num / den;
            // C++ division truncates toward zero, so a falling line steps back one: num -20, den
            // 16 gives q -1, remainder -4, signs differ, so q becomes -2.
            if (num % den != 0 && (num < 0) != (den < 0))
                --q;
            t[i][channel] = clip(a[k].value + q);
        }
}

Table make_redorange()
{
    Table t{};
    for (int i = 0; i < 256; ++i) {
        // Red climbs to full at 176 (i 88 gives 255*88/176 = 127), green starts after 120 and blue
        // after 190, each reaching 255 at entry 255.
        t[i][0] = i <= 176 ? clip(255 * i / 176) : 255;
        t[i][1] = i <= 120 ? 0 : clip(255 * (i - 120) / 135);
        t[i][2] = i <= 190 ? 0 : clip(255 * (i - 190) / 65);
    }
    return t;
}

Table make_bgray()
{
    Table t{};
    static const Anchor red[] = {{0, 0}, {112, 0}, {128, 120}, {144, 200}, {255, 256}};
    static const Anchor green[] = {{0, 0},     {32, 0},    {80, 150}, {96, 150},
                                   {112, 140}, {128, 100}, {144, 0},  {255, 256}};
    static const Anchor blue[] = {{0, 0}, {48, 100}, {80, 100}, {112, 0}, {255, 0}};
    piecewise(t, 0, red);
    piecewise(t, 1, green);
    piecewise(t, 2, blue);
    return t;
}

// A triangle rising over a..b and falling over b..c, 0 elsewhere.
unsigned char triangle(int i, int a, int b, int c)
{
    // The peak b belongs to the rising side and yields 255; a must differ from b and b from c, or
    // the division is by zero.
    if (i >= a && i <= b)
        return clip(255L * (i - a) / (b - a));
    if (i > b && i <= c)
        return clip(255 - 255L * (i - b) / (c - b));
    return 0;
}

Table make_prism()
{
    Table t{};
    // Entry 255 is left to the line after the loop, which makes it white; blue's triangle would
    // give 0 there.
    for (int i = 0; i < 255; ++i) {
        t[i][0] = triangle(i, 0, 67, 128);
        t[i][1] = triangle(i, 64, 128, 191);
        t[i][2] = triangle(i, 126, 192, 255);
    }
    t[255] = {255, 255, 255};
    return t;
}

// Sea blues below 48, land colours from 48; between the anchors each
// channel runs straight and is rounded down to a multiple of 4, as the
// stored colours are.
Table make_topo()
{
    struct Stop {
        int at;
        int r, g, b;
    };
    // Stops 47 and 48 are one entry apart, so both keep their exact colours and the sea-to-land
    // step is abrupt; between stops, e.g. i 10 in 0..47, red is 84*10/47 = 17, stored as 16.
    static const Stop stops[] = {
        {0, 0, 0, 168},       {47, 84, 176, 248},   {48, 40, 124, 0},    {128, 124, 204, 88},
        {144, 148, 224, 108}, {180, 232, 228, 108}, {200, 232, 200, 64}, {240, 212, 100, 6},
        {255, 196, 44, 0},
    };
    Table t{};
    for (size_t k = 0; k + 1 < std::size(stops); ++k) {
        const Stop& a = stops[k];
        const Stop& b = stops[k + 1];
        for (int i = a.at; i <= b.at; ++i) {
            const int span = b.at - a.at;
            auto lerp = [&](int x, int y) {
                if (i == a.at)
                    return x;
                if (i == b.at)
                    return y;
                return (x + (y - x) * (i - a.at) / span) / 4 * 4;
            };
            t[i] = {clip(lerp(a.r, b.r)), clip(lerp(a.g, b.g)), clip(lerp(a.b, b.b))};
        }
    }
    return t;
}

Table make_ramp()
{
    Table t{};
    for (int i = 0; i < 256; ++i)
        t[i] = {clip(255 * (i % 8) / 7), clip(255 * ((i / 8) % 8) / 7), clip(85 * (i / 64))};
    return t;
}

Table make_contour()
{
    // Sixteen bands of sixteen entries each; the band picks a hue of 0..4 per channel and j
    // brightens it, e.g. hue 4 at j 1 gives 132, at j 16 gives 256, capped at 255; entry 0 is dark
    // blue and i 256 is skipped.
    static const int hue[16][3] = {{0, 0, 4}, {0, 1, 4}, {0, 2, 4}, {0, 3, 4}, {0, 4, 4}, {0, 4, 3},
                                   {0, 4, 2}, {0, 4, 1}, {0, 4, 0}, {1, 4, 0}, {2, 4, 0}, {3, 4, 0},
                                   {4, 4, 0}, {4, 3, 0}, {4, 2, 0}, {4, 1, 0}};
    Table t{};
    t[0] = {0, 0, 128};
    for (int k = 0; k < 16; ++k)
        for (int j = 1; j <= 16; ++j) {
            const int i = 16 * k + j;
            if (i > 255)
                break;
            for (int c = 0; c < 3; ++c)
                t[i][c] = clip(std::min(255L, long(hue[k][c]) * (1980 + 124 * (j - 1)) / 60));
        }
    return t;
}

const Table& table_of(int palette)
{
    // Built once on first call; indexed by palette with no check, so callers must pass a value
    // already range-checked, and the array order must match the palette numbers.
    static const Table tables[] = {Table{},       make_redorange(), make_bgray(),  make_prism(),
                                   make_topo(),   make_ramp(),      make_contour()};
    return tables[palette];
}

}  // namespace

COLOR GetPaletteColor(short palette, short index)
{
    if (palette < GREYSCALE || palette > CONTOUR) {
        xvt_dm_post_error("Histogram - Invalid palette requested");
        return COLOR(-1);
    }
    // Out-of-range indexes clamp, e.g. 300 reads entry 255.
    const int i = index < 0 ? 0 : index > 255 ? 255 : index;
    // Grey packs as 0x00RRGGBB: i 128 gives 0x808080.
    if (palette == GREYSCALE)
        return (COLOR(i) << 16) | (COLOR(i) << 8) | COLOR(i);
    const Rgb& c = table_of(palette)[i];
    return (COLOR(c[0]) << 16) | (COLOR(c[1]) << 8) | COLOR(c[2]);
}

void ChangePalette(Genstate* genstate, short newpalette)
{
    if (!genstate || !genstate->lstate || !genstate->lstate->vflag || !genstate->istate) {
        xvt_dm_post_error("Image - Initialization failed");
        return;
    }
    Istate* i = genstate->istate;
    if (!i->curr_image || newpalette < GREYSCALE || newpalette > CONTOUR)
        return;
    XVT_PALETTE pal = xvt_palet_create(XVT_PALETTE_USER, nullptr);
    if (!pal) {
        char msg[] = "Image - Change Palette - create palette";
        ql_error_no_memory(msg);
        return;
    }
    xvt_palet_set_tolerance(pal, 2);
    COLOR colours[256];
    for (int c = 0; c < 256; ++c)
        colours[c] = GetPaletteColor(newpalette, short(c));
    xvt_palet_add_colors(pal, colours, 256);
    // The old palette is destroyed only once the new one exists, so a failed create leaves the
    // window's palette in place.
    if (i->curr_palette)
        xvt_palet_destroy(i->curr_palette);
    i->curr_palette = pal;
    xvt_vobj_set_palet(genstate->lstate->iwptr, pal);
    i->palette_id = newpalette;
    // Every display value 0..255 is pointed at the chosen colour in the image's colour table, so
    // the pixels themselves are untouched.
    for (int c = 0; c < 256; ++c)
        xvt_image_set_clut(i->curr_image, short(c), colours[c]);
}

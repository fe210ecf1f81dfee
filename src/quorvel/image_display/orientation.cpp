// orientation.cpp - turning and mirroring the display image as the label's
// LINE_DISPLAY_DIRECTION and SAMPLE_DISPLAY_DIRECTION ask, and the image
// line and line sample at the turned image's top-left corner.
//
// The display image is built in file order (line 1 at the top, sample 1 at
// the left: DOWN, RIGHT).  The seven other pairs of the four words are one
// of: a transpose or not, then a flip of the rows and/or of the columns.
// Each operation is one pass over the pixels in square tiles, with every row
// of both images addressed once, so that large images turn at memory speed.
#include <algorithm>
#include <cstring>
#include <vector>

#include "image_display.h"

namespace {

struct Turn {
    bool transpose;  // new row from the old column and the other way round
    bool flip_rows;  // then the rows counted from the bottom
    bool flip_cols;  // and the columns from the right
};

constexpr Turn kTurn90{true, false, true};
constexpr Turn kTurn90Invert{true, true, true};
constexpr Turn kTurn180{false, true, true};
constexpr Turn kTurn180Invert{false, true, false};
constexpr Turn kTurn270{true, true, false};
constexpr Turn kTurn270Invert{true, false, false};
constexpr Turn kMirrorLeftRight{false, false, true};
constexpr Turn kMirrorTopBottom{false, true, false};

// A pixel of an RGB image: red, green and blue bytes.
struct RgbPixel {
    unsigned char c[3];
};
static_assert(sizeof(RgbPixel) == 3);

template <typename Pixel>
void move_pixels(const std::vector<unsigned char*>& src, short w, short h,
                 const std::vector<unsigned char*>& dst, short nw, short nh, Turn t)
{
    constexpr int kTile = 64;
    for (int y0 = 0; y0 < h; y0 += kTile) {
        const int y1 = std::min<int>(h, y0 + kTile);
        for (int x0 = 0; x0 < w; x0 += kTile) {
            const int x1 = std::min<int>(w, x0 + kTile);
            for (int y = y0; y < y1; ++y) {
                const Pixel* in = reinterpret_cast<const Pixel*>(src[size_t(y)]);
                for (int x = x0; x < x1; ++x) {
                    int r = t.transpose ? x : y;
                    int c = t.transpose ? y : x;
                    if (t.flip_rows)
                        r = nh - 1 - r;
                    if (t.flip_cols)
                        c = nw - 1 - c;
                    reinterpret_cast<Pixel*>(dst[size_t(r)])[c] = in[x];
                }
            }
        }
    }
}

XVT_IMAGE turn(XVT_IMAGE orig, Turn t)
{
    if (!orig)
        return nullptr;
    short w = 0, h = 0;
    xvt_image_get_dimensions(orig, &w, &h);
    const XVT_IMAGE_FORMAT format = xvt_image_get_format(orig);
    const short nw = t.transpose ? h : w;
    const short nh = t.transpose ? w : h;
    XVT_IMAGE made = new_xvt_image(nw, nh, format);
    if (!made) {
        ql_error_no_memory("Rotate image");
        return nullptr;
    }
    copy_image_clut(orig, made);
    std::vector<unsigned char*> src(static_cast<size_t>(h)), dst(static_cast<size_t>(nh));
    for (short y = 0; y < h; ++y)
        src[size_t(y)] = xvt_image_get_scanline(orig, y);
    for (short y = 0; y < nh; ++y)
        dst[size_t(y)] = xvt_image_get_scanline(made, y);
    if (std::find(src.begin(), src.end(), nullptr) != src.end() ||
        std::find(dst.begin(), dst.end(), nullptr) != dst.end()) {
        xvt_image_destroy(made);
        return nullptr;
    }
    if (format == XVT_IMAGE_RGB)
        move_pixels<RgbPixel>(src, w, h, dst, nw, nh, t);
    else
        move_pixels<unsigned char>(src, w, h, dst, nw, nh, t);
    return made;
}

bool same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

bool pair_is(const char* line, const char* sample, const char* want_line, const char* want_sample)
{
    if (is_null_kwds(line, sample))
        return false;
    return same(line, want_line) && same(sample, want_sample);
}

// The pair as one of the eight known ones; a missing direction or any other
// pair gives kind 0 (file order).  Quiet: callers report once.
enum PairKind { kFileOrder = 0, k90, k90Inv, k180, k180Inv, k270, k270Inv, kInvert, kUnknown };

PairKind pair_kind(const char* l, const char* s)
{
    if (!l || !s)
        return kFileOrder;
    struct Row {
        const char* line;
        const char* sample;
        PairKind kind;
    };
    static const Row rows[] = {
        {"LEFT", "DOWN", k90},      {"LEFT", "UP", k90Inv},      {"UP", "LEFT", k180},
        {"UP", "RIGHT", k180Inv},   {"RIGHT", "UP", k270},       {"RIGHT", "DOWN", k270Inv},
        {"DOWN", "LEFT", kInvert},  {"DOWN", "RIGHT", kFileOrder},
    };
    for (const Row& r : rows)
        if (same(l, r.line) && same(s, r.sample))
            return r.kind;
    return kUnknown;
}

}  // namespace

XVT_IMAGE new_xvt_image(short width, short height, XVT_IMAGE_FORMAT format)
{
    return xvt_image_create(format, width, height, nullptr);
}

void copy_image_clut(XVT_IMAGE origImage, XVT_IMAGE newImage)
{
    const short n = xvt_image_get_ncolors(origImage);
    xvt_image_set_ncolors(newImage, n);
    for (short c = 0; c < n; ++c)
        xvt_image_set_clut(newImage, c, xvt_image_get_clut(origImage, c));
}

int is_null_kwds(const char* line, const char* sample)
{
    if (!line) {
        xvt_dm_post_error("LINE_DISPLAY_DIRECTION statement is missing");
        return 1;
    }
    if (!sample) {
        xvt_dm_post_error("SAMPLE_DISPLAY_DIRECTION statement is missing");
        return 1;
    }
    return 0;
}

void print_dir_err(const char* line, const char* sample)
{
    xvt_dm_post_error("Cannot determine orientation from LINE_DISPLAY_DIRECTION = %s and "
                      "SAMPLE_DISPLAY_DIRECTION = %s",
                      line ? line : "", sample ? sample : "");
}

int is_90_deg(const char* l, const char* s) { return pair_is(l, s, "LEFT", "DOWN"); }
int is_90_deg_invert(const char* l, const char* s) { return pair_is(l, s, "LEFT", "UP"); }
int is_180_deg(const char* l, const char* s) { return pair_is(l, s, "UP", "LEFT"); }
int is_180_deg_invert(const char* l, const char* s) { return pair_is(l, s, "UP", "RIGHT"); }
int is_270_deg(const char* l, const char* s) { return pair_is(l, s, "RIGHT", "UP"); }
int is_270_deg_invert(const char* l, const char* s) { return pair_is(l, s, "RIGHT", "DOWN"); }
int is_invert(const char* l, const char* s) { return pair_is(l, s, "DOWN", "LEFT"); }

bool ql_turns_quarter(const char* line, const char* sample)
{
    // Quiet: the pair has been (or will be) reported where it is used.
    const PairKind k = pair_kind(line, sample);
    return k == k90 || k == k90Inv || k == k270 || k == k270Inv;
}

XVT_IMAGE rotate_image_90(XVT_IMAGE o) { return turn(o, kTurn90); }
XVT_IMAGE rotate_invert_image_90(XVT_IMAGE o) { return turn(o, kTurn90Invert); }
XVT_IMAGE rotate_image_180(XVT_IMAGE o) { return turn(o, kTurn180); }
XVT_IMAGE rotate_invert_image_180(XVT_IMAGE o) { return turn(o, kTurn180Invert); }
XVT_IMAGE rotate_image_270(XVT_IMAGE o) { return turn(o, kTurn270); }
XVT_IMAGE rotate_invert_image_270(XVT_IMAGE o) { return turn(o, kTurn270Invert); }
XVT_IMAGE invert_image_horizontal(XVT_IMAGE o) { return turn(o, kMirrorLeftRight); }
XVT_IMAGE invert_image_vertical(XVT_IMAGE o) { return turn(o, kMirrorTopBottom); }
XVT_IMAGE rotate_multiBandedImage_90(XVT_IMAGE o) { return turn(o, kTurn90); }
XVT_IMAGE rotate_invert_multiBandedImage_90(XVT_IMAGE o) { return turn(o, kTurn90Invert); }
XVT_IMAGE rotate_multiBandedImage_180(XVT_IMAGE o) { return turn(o, kTurn180); }
XVT_IMAGE rotate_invert_multiBandedImage_180(XVT_IMAGE o) { return turn(o, kTurn180Invert); }
XVT_IMAGE rotate_multiBandedImage_270(XVT_IMAGE o) { return turn(o, kTurn270); }
XVT_IMAGE rotate_invert_multiBandedImage_270(XVT_IMAGE o) { return turn(o, kTurn270Invert); }
XVT_IMAGE invert_multiBandedImage_horizontal(XVT_IMAGE o) { return turn(o, kMirrorLeftRight); }
XVT_IMAGE invert_multiBandedImage_vertical(XVT_IMAGE o) { return turn(o, kMirrorTopBottom); }

XVT_IMAGE rotate_image(XVT_IMAGE oldImage, const char* line, const char* sample, short isMultiBanded)
{
    // One pixel size per format: the format of the image chooses it, so
    // isMultiBanded only names which family the caller meant.
    (void)isMultiBanded;
    if (is_null_kwds(line, sample))
        return nullptr;
    switch (pair_kind(line, sample)) {
    case k90: return rotate_image_90(oldImage);
    case k90Inv: return rotate_invert_image_90(oldImage);
    case k180: return rotate_image_180(oldImage);
    case k180Inv: return rotate_invert_image_180(oldImage);
    case k270: return rotate_image_270(oldImage);
    case k270Inv: return rotate_invert_image_270(oldImage);
    case kInvert: return invert_image_horizontal(oldImage);
    case kFileOrder: return nullptr;
    case kUnknown: break;
    }
    print_dir_err(line, sample);
    xvt_dm_post_error("Image orientation will not be changed");
    return nullptr;
}

BIGPNT get_image_origin(Istate* istate)
{
    BIGPNT o{istate->disp_start_line, istate->disp_start_samples};
    switch (pair_kind(istate->line_dir, istate->sample_dir)) {
    case k90:
    case k180Inv: o.v = istate->disp_stop_line; break;
    case k90Inv:
    case k180:
        o.v = istate->disp_stop_line;
        o.h = istate->disp_stop_samples;
        break;
    case k270:
    case kInvert: o.h = istate->disp_stop_samples; break;
    default: break;
    }
    return o;
}

long get_curr_sample(const char* line, const char* sample, long x_origin, PNT mouse)
{
    const long r = mouse.v, c = mouse.h;
    switch (pair_kind(line, sample)) {
    case k90: return x_origin + r;
    case k90Inv: return x_origin - r;
    case k180: return x_origin - c;
    case k180Inv: return x_origin + c;
    case k270: return x_origin - r;
    case k270Inv: return x_origin + r;
    case kInvert: return x_origin - c;
    default: return x_origin + c;
    }
}

long get_curr_line(const char* line, const char* sample, long y_origin, PNT mouse)
{
    const long r = mouse.v, c = mouse.h;
    switch (pair_kind(line, sample)) {
    case k90:
    case k90Inv: return y_origin - c;
    case k180:
    case k180Inv: return y_origin - r;
    case k270:
    case k270Inv: return y_origin + c;
    default: return y_origin + r;
    }
}

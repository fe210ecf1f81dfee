// pixel_readout.cpp - the pixel read-out of the image window.
//
// While the first mouse button is held over the image, the one-line text
// control along the window's bottom edge says which image line and line
// sample lie under the pointer, the data number of that sample and the
// colour shown there.  The data number is the sample's own value as read
// from the file, not the display colour: the colour changes with Invert,
// stretches and palettes, the data number does not.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "ky_image.h"
#include "image_display.h"


namespace {

Genstate* bundle_of(WINDOW w) { return reinterpret_cast<Genstate*>(xvt_vobj_get_data(w)); }

template <typename T>
T load(const char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Display pixel (v row, h column) under a client point; false when the
// point lies outside the client area or the image.
bool display_pixel(WINDOW w, Genstate* g, PNT where, PNT* pixel)
{
    RCT client{};
    if (!xvt_vobj_get_client_rect(w, &client))
        return false;
    if (where.h < client.left || where.h > client.right || where.v < client.top || where.v > client.bottom)
        return false;
    long row = long(where.v) + g->lstate->org.v;
    long col = long(where.h) + g->lstate->org.h;
    const short mag = g->tstate && g->tstate->magnification > 1 ? g->tstate->magnification : 1;
    row /= mag;
    col /= mag;
    short iw = 0, ih = 0;
    xvt_image_get_dimensions(g->istate->curr_image, &iw, &ih);
    if (row < 0 || col < 0 || row >= ih || col >= iw)
        return false;
    pixel->v = short(row);
    pixel->h = short(col);
    return true;
}

// Steps shared by mouse down and mouse move: find the pixel, read its colour
// and write the read-out.  0 when nothing was written.
long show_readout(WINDOW w, EVENT* ev, const char* invalid_colour_msg)
{
    Genstate* g = bundle_of(w);
    if (!g || !g->lstate || !g->istate || !g->istate->curr_image)
        return 0;
    PNT pixel{};
    if (!display_pixel(w, g, ev->v.mouse.where, &pixel))
        return 0;
    const COLOR colour = xvt_image_get_pixel(g->istate->curr_image, pixel.h, pixel.v);
    if (colour == COLOR(-1)) {
        xvt_dm_post_error("%s", invalid_colour_msg);
        return 0;
    }
    set_pixel_window(g, pixel, colour);
    return 1;
}

}  // namespace

double getDNValue(COLOR pixel, int sample_bits, int sign)
{
    (void)sample_bits;
    (void)sign;
    return double(pixel & 0xFF);
}

std::string ql_sample_dn_text(Genstate* g, long line, long sample)
{
    if (!g || !g->lstate || !g->istate || !g->lstate->oop)
        return "";
    Istate* i = g->istate;
    KY_OBJECT oop = g->lstate->oop;
    const long bytes = i->sample_bits / 8;
    if (bytes != 1 && bytes != 2 && bytes != 4 && bytes != 8)
        return "";
    const long width = i->disp_stop_samples - i->disp_start_samples + 1;
    const long height = i->disp_stop_line - i->disp_start_line + 1;
    const long r = line - i->disp_start_line;
    const long c = sample - i->disp_start_samples;
    if (r < 0 || c < 0 || r >= height || c >= width)
        return "";
    const char* p = nullptr;
    KY_OBJECT one = nullptr;  // the one sample read through an image handle
    if (!oop->appl1 && oop->data_ptr) {
        const long at = (r * width + c) * bytes;
        if (at + bytes > oop->size)
            return "";
        p = oop->data_ptr + at;
    } else if (oop->appl1) {
        one = KyReadPartialImage(oop, line, line, sample, sample);
        if (!one || !one->data_ptr || one->size < bytes) {
            KyDeleteObject(one);
            return "";
        }
        p = one->data_ptr;
    } else {
        return "";
    }
    char value[8];
    std::memcpy(value, p, size_t(bytes));
    KyDeleteObject(one);
    p = value;
    OBJDESC* described = oop->odltree;
    char* probe = nullptr;
    if (!described || KyKwdValuetoStr("SAMPLE_TYPE", described, &probe) != 0)
        described = g->lstate->op;
    const ql_sample_kind kind = ql_sample_kind_of(described, i->sign);
    char buf[64];
    if (kind == QL_SAMPLES_REAL) {
        const double v = bytes == 4 ? double(load<float>(p)) : bytes == 8 ? load<double>(p) : 0.0;
        if (bytes != 4 && bytes != 8)
            return "";
        std::snprintf(buf, sizeof buf, "%.9g", v);
    } else if (kind == QL_SAMPLES_SIGNED) {
        int64_t v = 0;
        switch (bytes) {
        case 1: v = load<int8_t>(p); break;
        case 2: v = load<int16_t>(p); break;
        case 4: v = load<int32_t>(p); break;
        default: v = load<int64_t>(p); break;
        }
        std::snprintf(buf, sizeof buf, "%" PRId64, v);
    } else {
        uint64_t v = 0;
        switch (bytes) {
        case 1: v = load<uint8_t>(p); break;
        case 2: v = load<uint16_t>(p); break;
        case 4: v = load<uint32_t>(p); break;
        default: v = load<uint64_t>(p); break;
        }
        std::snprintf(buf, sizeof buf, "%" PRIu64, v);
    }
    return buf;
}

void set_pixel_window(Genstate* g, PNT mouse, COLOR pixel)
{
    Istate* i = g->istate;
    const long sample = get_curr_sample(i->line_dir, i->sample_dir, i->origin.h, mouse);
    const long line = get_curr_line(i->line_dir, i->sample_dir, i->origin.v, mouse);
    std::string dn = ql_sample_dn_text(g, line, sample);
    if (dn.empty()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.9g", getDNValue(pixel, int(i->sample_bits), i->sign));
        dn = buf;
    }
    char text[200];
    std::snprintf(text, sizeof text, "sample: %ld  line: %ld  DN: %s  DIS: (%d, %d, %d)", sample, line,
                  dn.c_str(), int((pixel >> 16) & 0xFF), int((pixel >> 8) & 0xFF), int(pixel & 0xFF));
    xvt_vobj_set_title(i->pixdisp, text);
}

long win_image_e_mouse_down(WINDOW xdWindow, EVENT* xdEvent)
{
    if (xdEvent->v.mouse.button != 0)
        return 0;
    Genstate* g = bundle_of(xdWindow);
    if (!g || !g->istate || g->istate->pixdisp == NULL_WIN || !xvt_vobj_is_valid(g->istate->pixdisp)) {
        xvt_dm_post_error("Image - Mouse Down - pixel display not found\nPlease report error");
        return 0;
    }
    if (!show_readout(xdWindow, xdEvent, "Image - Mouse Down - invalid color for pixel\nPlease report error"))
        return 0;
    xvt_vobj_set_visible(g->istate->pixdisp, TRUE);
    return 1;
}

long win_image_e_mouse_move(WINDOW xdWindow, EVENT* xdEvent)
{
    Genstate* g = bundle_of(xdWindow);
    if (!g || !g->istate || !xvt_vobj_is_valid(g->istate->pixdisp))
        return 0;
    if (xvt_vobj_get_flags(g->istate->pixdisp) & WSF_INVISIBLE)
        return 1;
    return show_readout(xdWindow, xdEvent, "Image - Mouse Move - invalid color for pixel\nPlease report error");
}

void win_image_e_mouse_up(WINDOW xdWindow)
{
    Genstate* g = bundle_of(xdWindow);
    if (!g || !g->istate)
        return;
    // A qube band image keeps its read-out, which follows every later move.
    if (g->tstate && g->tstate->is_from_qube)
        return;
    if (xvt_vobj_is_valid(g->istate->pixdisp))
        xvt_vobj_set_visible(g->istate->pixdisp, FALSE);
}

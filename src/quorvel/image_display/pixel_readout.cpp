// pixel_readout.cpp - the pixel read-out of the image window.
//
// While the first mouse button is held over the image, the one-line text
// control along the window's bottom edge says which image line and line
// sample lie under the pointer, the data number of that sample and the
// colour shown there.  The data number is the sample's own value as read
// from the file, not the display colour: the colour changes with Invert,
// stretches and palettes, the data number does not.  Over a colour
// composite the data numbers are the three shown bands' stored values.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "ky_image.h"
#include "image_display.h"
#include "qube_keys.h"
#include "qube_spectrum.h"
#include "qube_state.h"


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

// A qube's band image holds its band rescaled for display, so the value
// under the pointer comes from the qube itself: the stored core item at the
// pixel of the shown band, with the band's multiplier and base, as the
// spectrum shows it (a value outside the valid range stays the stored one).
bool qube_band_dn(Genstate* g, long line, long sample, double* dn, std::string* special)
{
    if (!g->tstate || !g->tstate->is_from_qube)
        return false;
    const Qstate* q = qube_state_of_dialog(g->tstate->second_paging_dialog);
    if (!q || !q->genstate || !q->genstate->lstate || q->band < 1 || q->core_item_bytes < 1 ||
        q->core_item_bytes > 8)
        return false;
    const long at = qube_core_item_offset(q, sample, line, q->band);
    if (at < 0)
        return false;
    unsigned char item[8];
    std::ifstream in(q->data_file, std::ios::binary);
    if (!in.seekg(at) || !in.read(reinterpret_cast<char*>(item), q->core_item_bytes))
        return false;
    QubeKeys k;
    if (!qube_read_keys(q->genstate->lstate->lp, q->genstate->lstate->op, &k) || !k.core_item_type ||
        q->band > k.bands)
        return false;
    double stored = 0;
    if (!qube_item_value(item, q->core_item_bytes, k.core_item_type, &stored))
        return false;
    const bool below = qube_number_text(k.core_vm_string) && stored < std::strtod(k.core_vm_string, nullptr);
    const bool above = qube_number_text(k.core_vmax_string) && stored > std::strtod(k.core_vmax_string, nullptr);
    const double m = k.mults ? k.mults[q->band - 1] : 1.0;
    const double b = k.bases ? k.bases[q->band - 1] : 0.0;
    *dn = below || above ? stored : stored * m + b;
    // The stored value may be one of the core's special values: named as an
    // image's no-data values are, by the rule the band's scans leave them
    // out by.
    const cv_detail::NoDataMarks marks = qube_special_marks(k.special_vals, k.core_item_type, k.core_item_bytes);
    const int mark = marks.of_number(stored);
    special->assign(mark != cv_detail::NoDataMarks::VALUE ? marks.name(mark) : "");
    return true;
}

// The value of a stored sample of `bytes` bytes as `kind` says: the kind
// the display maps the samples as (ql_displayed_sample_kind), so that an
// image's SUN_INTEGER byte shown as a grey of 186 reads 186, and a qube's
// signed byte -70 reads -70.
bool stored_value(const char* p, long bytes, ql_sample_kind kind, double* dn)
{
    switch (kind) {
    case QL_SAMPLES_REAL:
        if (bytes != 4 && bytes != 8)
            return false;
        *dn = bytes == 4 ? double(load<float>(p)) : load<double>(p);
        return true;
    case QL_SAMPLES_SIGNED:
        switch (bytes) {
        case 1: *dn = load<int8_t>(p); break;
        case 2: *dn = load<int16_t>(p); break;
        case 4: *dn = load<int32_t>(p); break;
        default: *dn = double(load<int64_t>(p)); break;
        }
        return true;
    default:
        switch (bytes) {
        case 1: *dn = load<uint8_t>(p); break;
        case 2: *dn = load<uint16_t>(p); break;
        case 4: *dn = load<uint32_t>(p); break;
        default: *dn = double(load<uint64_t>(p)); break;
        }
        return true;
    }
}

// The bytes of one sample read through an image handle.
bool handle_sample(KY_OBJECT handle, long line, long sample, long bytes, char* value)
{
    KY_OBJECT one = KyReadPartialImage(handle, line, line, sample, sample);
    const bool ok = one && one->data_ptr && one->size >= bytes;
    if (ok)
        std::memcpy(value, one->data_ptr, size_t(bytes));
    KyDeleteObject(one);
    return ok;
}

// The stored bytes of the sample at image line and sample of the image on
// display (bits/8 of them, host order); false where there is none.
bool sample_bytes(Genstate* g, long line, long sample, char value[8]);

// Whether image line and sample lie in the part of the image on display.
bool on_display(const Istate* i, long line, long sample)
{
    return line >= i->disp_start_line && line <= i->disp_stop_line && sample >= i->disp_start_samples &&
           sample <= i->disp_stop_samples;
}

// A data number as the read-out writes it.  Integer samples read whole:
// %.9g would turn a 32-bit count of 4000000001 into 4e+09.  Doubles hold
// integers exactly up to 2^53.  A qube's scaled value may have a fraction.
std::string dn_text(double dn, bool integers)
{
    const bool whole = integers && std::fabs(dn) < 9007199254740992.0 && dn == std::floor(dn);
    char text[64];
    std::snprintf(text, sizeof text, whole ? "%.0f" : "%.9g", dn);
    return text;
}

void write_readout(const Istate* i, PNT mouse, const std::string& dn, COLOR pixel)
{
    const long sample = get_curr_sample(i->line_dir, i->sample_dir, i->origin.h, mouse);
    const long line = get_curr_line(i->line_dir, i->sample_dir, i->origin.v, mouse);
    char text[256];
    std::snprintf(text, sizeof text, "sample: %ld  line: %ld  %s%sDIS: (%d, %d, %d)", sample, line,
                  dn.empty() ? "" : "DN: ", dn.empty() ? "" : (dn + "  ").c_str(), int((pixel >> 16) & 0xFF),
                  int((pixel >> 8) & 0xFF), int(pixel & 0xFF));
    // Three real values can outgrow the read-out: the static text widens,
    // and wraps in a narrow window, rather than cut them off.
    xvt_vobj_set_title(i->pixdisp, text);
}

// Steps shared by mouse down and mouse move: find the pixel, read its colour
// and write the read-out.  0 when nothing was written.
long show_readout(WINDOW w, EVENT* ev, const char* invalid_colour_msg, PNT* shown = nullptr)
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
    Istate* i = g->istate;
    const long sample = get_curr_sample(i->line_dir, i->sample_dir, i->origin.h, pixel);
    const long line = get_curr_line(i->line_dir, i->sample_dir, i->origin.v, pixel);
    if (xvt_image_get_format(i->curr_image) == XVT_IMAGE_RGB) {
        // A colour composite: the stored values of its red, green and blue
        // bands there; none where they cannot be read.
        double dn[3];
        std::string text;
        if (ql_composite_dn(g, line, sample, dn)) {
            const bool integers = ql_composite_sample_kind(g) != QL_SAMPLES_REAL;
            text.assign(1, '(');
            for (int k = 0; k < 3; ++k) {
                text += dn_text(dn[k], integers);
                text += k < 2 ? ", " : ")";
            }
        }
        write_readout(i, pixel, text, colour);
    } else {
        double dn = 0;
        char value[8];
        std::string special;
        if (qube_band_dn(g, line, sample, &dn, &special)) {
            std::string text = dn_text(dn, ql_istate_sample_kind(i) != QL_SAMPLES_REAL);
            if (!special.empty())
                text += " (" + special + ")";
            write_readout(i, pixel, text, colour);
        } else if (sample_bytes(g, line, sample, value) &&
                   stored_value(value, i->sample_bits / 8, ql_displayed_sample_kind(g->lstate, i), &dn)) {
            // A value the label names as no data says which.
            const ql_sample_kind kind = ql_displayed_sample_kind(g->lstate, i);
            const QlImageMarks marks = ql_image_marks(ql_displayed_image_node(g->lstate), i->sample_bits, kind, g->lstate->op);
            const int mark = ql_sample_mark(marks, value, i->sample_bits, kind);
            std::string text = dn_text(dn, kind != QL_SAMPLES_REAL);
            if (mark != QlImageMarks::VALUE)
                text += std::string(" (") + marks.name(mark) + ")";
            write_readout(i, pixel, text, colour);
        } else {
            set_pixel_window(i, pixel, getDNValue(colour, int(i->sample_bits), i->sign), colour);
        }
    }
    if (shown)
        *shown = pixel;
    return 1;
}

}  // namespace

double getDNValue(COLOR pixel, int sample_bits, int sign)
{
    (void)sample_bits;
    (void)sign;
    return double(pixel & 0xFF);
}

bool ql_sample_dn(Genstate* g, long line, long sample, double* dn)
{
    char value[8];
    return sample_bytes(g, line, sample, value) &&
           stored_value(value, g->istate->sample_bits / 8, ql_displayed_sample_kind(g->lstate, g->istate), dn);
}

namespace {

bool sample_bytes(Genstate* g, long line, long sample, char value[8])
{
    if (!g || !g->lstate || !g->istate || !g->lstate->oop)
        return false;
    Istate* i = g->istate;
    KY_OBJECT oop = g->lstate->oop;
    const long bytes = i->sample_bits / 8;
    if (bytes != 1 && bytes != 2 && bytes != 4 && bytes != 8)
        return false;
    if (!on_display(i, line, sample))
        return false;
    const long width = i->disp_stop_samples - i->disp_start_samples + 1;
    const long r = line - i->disp_start_line;
    const long c = sample - i->disp_start_samples;
    if (!oop->appl1 && oop->data_ptr) {
        const long at = (r * width + c) * bytes;
        if (at + bytes > oop->size)
            return false;
        std::memcpy(value, oop->data_ptr + at, size_t(bytes));
    } else if (oop->appl1) {
        // The image is held by an image handle: read the one sample.
        if (!handle_sample(oop, line, sample, bytes, value))
            return false;
    } else {
        return false;
    }
    return true;
}

}  // namespace

ql_sample_kind ql_composite_sample_kind(Genstate* g)
{
    const Istate* i = g->istate;
    return i->sample_bits == 8 ? QL_SAMPLES_UNSIGNED : ql_sample_kind_of(g->lstate->op, i->sign);
}

bool ql_composite_dn(Genstate* g, long line, long sample, double dn[3])
{
    if (!g || !g->lstate || !g->istate || !g->lstate->op)
        return false;
    Lstate* l = g->lstate;
    Istate* i = g->istate;
    const long bytes = i->sample_bits / 8;
    if ((bytes != 1 && bytes != 2 && bytes != 4) || !on_display(i, line, sample))
        return false;
    // The handles follow the band choice; a JPEG 2000 product's decoded
    // bands are gone once the composite is built, so it has none.  A
    // handle keeps the output format of its opening: the stored values,
    // whatever another window left in the library's profile.
    const int bands[3] = {l->red_band, l->green_band, l->blue_band};
    for (int c = 0; c < 3; ++c) {
        if (i->composite_band_no[c] == bands[c])
            continue;
        KyCloseImage(i->composite_band[c]);
        i->composite_band[c] = nullptr;
        i->composite_band_no[c] = bands[c];
        if (ql_band_in_range(bands[c], i->number_of_bands) && ql_compressed_file_encoding(l->lp) != "JP2") {
            ql_restore_profile();
            i->composite_band[c] = KyOpenImage(l->op, bands[c]);
        }
    }
    const ql_sample_kind kind = ql_composite_sample_kind(g);
    double v[3];
    for (int c = 0; c < 3; ++c) {
        char value[4];
        if (!i->composite_band[c] || !handle_sample(i->composite_band[c], line, sample, bytes, value) ||
            !stored_value(value, bytes, kind, &v[c]))
            return false;
    }
    std::copy(v, v + 3, dn);
    return true;
}

void set_pixel_window(Istate* i, PNT mouse, double dn, COLOR pixel)
{
    write_readout(i, mouse, dn_text(dn, ql_istate_sample_kind(i) != QL_SAMPLES_REAL), pixel);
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
    PNT pixel{};
    if (!show_readout(xdWindow, xdEvent, "Image - Mouse Down - invalid color for pixel\nPlease report error",
                      &pixel))
        return 0;
    xvt_vobj_set_visible(g->istate->pixdisp, TRUE);
    // A click on a qube's band image moves the qube's cursor there.
    if (g->tstate && g->tstate->is_from_qube)
        qube_band_image_click(xdWindow, pixel);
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

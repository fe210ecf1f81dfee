// histogram_window.cpp - the histogram window 107: the distribution of one
// image window's display values with minimum and maximum bars and a middle
// bar (it starts on the peak and slides the histogram with it) that map
// display values onto the colours of one of seven palettes, an invert
// switch, Apply (writes the mapping into the pixels) and Cancel (puts the
// image's first palette back).  The window shows the median of the values
// and where the middle bar stands, each under its own name.
//
// Each histogram window keeps its own counts and bars, so two windows over
// two images never disturb each other.  The image window's bundle is the
// window's data; vhflag names the histogram window of an image window.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <cstdio>
#include <iterator>
#include <map>

#include "image_display.h"
#include "menu_ops.h"

namespace {

constexpr int kCancel = 1, kApply = 2, kMinBar = 3, kMaxBar = 4, kPeakBar = 5, kInvert = 14;
constexpr int kPlotLeft = 75, kPlotTop = 40, kPlotWidth = 355, kPlotHeight = 200;
constexpr long kLabelPoints = 9;

const XVT_RES_CTL kControls[] = {
    {WC_PUSHBUTTON, kCancel, {440, 560, 466, 650}, "Cancel", 0},
    {WC_PUSHBUTTON, kApply, {440, 460, 466, 550}, "Apply", CTL_FLAG_DEFAULT},
    {WC_HSCROLL, kMinBar, {357, 75, 373, 430}, nullptr, 0},
    {WC_HSCROLL, kMaxBar, {403, 75, 419, 430}, nullptr, 0},
    {WC_HSCROLL, kPeakBar, {310, 75, 326, 430}, nullptr, 0},
    {WC_PUSHBUTTON, 6, {40, 480, 64, 640}, "Red-Orange", 0},
    {WC_PUSHBUTTON, 7, {72, 480, 96, 640}, "Blue-Green-Red-Yellow", 0},
    {WC_PUSHBUTTON, 8, {104, 480, 128, 640}, "Prism", 0},
    {WC_PUSHBUTTON, 9, {136, 480, 160, 640}, "Topographic", 0},
    {WC_PUSHBUTTON, 10, {168, 480, 192, 640}, "Colour Ramp", 0},
    {WC_PUSHBUTTON, 11, {200, 480, 224, 640}, "Greyscale", 0},
    {WC_PUSHBUTTON, 12, {232, 480, 256, 640}, "Contour", 0},
    {WC_PUSHBUTTON, kInvert, {280, 480, 304, 640}, "Invert", 0},
};

const XVT_RES_WIN kWindow = {
    QL_WIN_HISTOGRAM_RID, W_DOC, {60, 60, 540, 740}, "Quorvel - View Histogram", WSF_CLOSE, 0,
    kControls, int(std::size(kControls)),
};

// What one histogram window knows.
struct HistState {
    long long freq[256] = {};
    long long maxfreq = 200;
    long long scale = 1;
    short lbarh = 0, rbarh = 255, mbarh = 0, maxpix = 0;
    int median = 0;  // of every counted value, left-out bins included
    short lflag = 0, mflag = 0, rflag = 0;
    short orgpalette = 0;
    short inverted = 0;
};

std::map<WINDOW, HistState>& states()
{
    static std::map<WINDOW, HistState> s;
    return s;
}

HistState* state_of(WINDOW hist)
{
    auto it = states().find(hist);
    return it == states().end() ? nullptr : &it->second;
}

Genstate* bundle_of(WINDOW w) { return reinterpret_cast<Genstate*>(xvt_vobj_get_data(w)); }

bool valid(Genstate* g) { return g && g->lstate && g->lstate->vflag; }

// The bin under client column x.
int bin_at(int x) { return int(std::floor(double(x - kPlotLeft) * 256.0 / kPlotWidth)); }

void refresh(WINDOW hist, Genstate* g)
{
    xvt_dwin_invalidate_rect(hist, nullptr);
    UpdateDisplay(g);
}

void e_create(WINDOW w)
{
    Genstate* g = bundle_of(w);
    HistState& h = states()[w];
    ql_bundle_hold(g, w);
    if (g && g->lstate)
        g->lstate->vhflag = w;
    if (!valid(g)) {
        xvt_dm_post_error("Label/Text - invalid state");
        return;
    }
    xvt_vobj_set_title(w, ql_title("Quorvel - View Histogram - ", g->lstate->file_id).c_str());
    h.orgpalette = g->istate ? g->istate->palette_id : 0;

    XVT_IMAGE img = g->istate ? g->istate->curr_image : nullptr;
    long long pixels = 0;
    if (img) {
        short iw = 0, ih = 0;
        xvt_image_get_dimensions(img, &iw, &ih);
        pixels = (long long)iw * ih;
        ql_count_pixels(img, h.freq);
        // The label's no-data values, drawn as 0, are no part of the picture.
        const long long marked = g->istate->marked_pixels;
        h.freq[0] -= std::clamp(marked, 0LL, h.freq[0]);
        pixels -= std::clamp(marked, 0LL, pixels);
    }
    h.median = ql_histogram_median(h.freq);
    bool accepted = false;
    for (int b = 0; b < 256; ++b) {
        if (h.freq[b] <= h.maxfreq)
            continue;
        bool take = h.freq[b] * 4 <= pixels;
        if (!take) {
            const ASK_RESPONSE a = xvt_dm_post_ask(
                "Yes", "No", nullptr, 1, "Bin %d contains more than 1/4 of the pixels.\nDo you want to ignore these values?", b);
            // Closed under the question (its image window's slide-show
            // timer): the window goes, nothing more is made of it.
            if (!xvt_vobj_is_valid(w))
                return;
            if (a == 1)
                take = true;
            else if (a != 0)
                xvt_dm_post_error("High pixel count - invalid command");
        }
        if (take) {
            h.maxfreq = h.freq[b];
            h.maxpix = short(b);
            accepted = true;
        }
    }
    if (!accepted)
        h.maxpix = short(ql_histogram_fullest_bin(h.freq, 256, h.maxfreq));
    if (h.maxfreq > 200)
        h.scale = h.maxfreq / 200 + 1;
    h.lbarh = 0;
    h.rbarh = 255;
    h.mbarh = h.maxpix;
    for (int id : {kMinBar, kMaxBar, kPeakBar}) {
        WINDOW bar = xvt_win_get_ctl(w, id);
        xvt_sbar_set_range(bar, HVSCROLL, 0, 256);
        xvt_sbar_set_proportion(bar, HVSCROLL, 1);
    }
    xvt_dwin_invalidate_rect(w, nullptr);
}

void draw_column(WINDOW w, int x, int height, COLOR colour)
{
    CPEN pen{1, PAT_SOLID, P_SOLID, colour};
    xvt_dwin_set_cpen(w, &pen);
    const int base = kPlotTop + kPlotHeight;
    xvt_dwin_move_to(w, PNT{short(base), short(x)});
    xvt_dwin_draw_line(w, PNT{short(base - height), short(x)});
}

// The room of the plot: bin i stands in column kPlotLeft + i * 355 / 256,
// and a bar of the full height fills rows kPlotTop + 1 to kPlotTop + 200.
// The frame's 2-pixel lines lie around that room, not on its edge rows, so
// that a bin of one or two pixels shows as a bar and not as nothing.
RCT plot_frame()
{
    RCT r;
    xvt_rect_set(&r, kPlotLeft - 2, kPlotTop - 1, kPlotLeft + kPlotWidth + 2, kPlotTop + kPlotHeight + 3);
    return r;
}

// The texts: the count axis's numbers in the margin left of the frame, one
// on each of its top, middle and base rows; the pixel values under the
// frame, "0" under the first bin and "255" ending under the last; each bar's
// bin just above its own scroll bar.
void draw_texts(WINDOW w, const HistState& h, XVT_FNTID font)
{
    const RCT frame = plot_frame();
    const int ox = kPlotLeft, oy = kPlotTop;
    const long long full = h.scale * kPlotHeight;
    const struct {
        long long count;
        int row;
    } counts[] = {{full, oy}, {full / 2, oy + kPlotHeight / 2}, {0, oy + kPlotHeight}};
    for (const auto& c : counts)
        ql_draw_label(w, font, 2, frame.left - 3, ql_label_centred_on(font, c.row), QL_LABEL_RIGHT,
                      std::to_string(c.count).c_str());

    const int line = ql_label_height(font);
    int base = ql_label_below(font, frame.bottom + 2);
    const int mid = ox + int(128 * double(kPlotWidth) / 256.0);
    ql_draw_label(w, font, ox, mid - 20, base, QL_LABEL_LEFT, "0");
    ql_draw_label(w, font, mid - 20, mid + 20, base, QL_LABEL_CENTRE, "128");
    ql_draw_label(w, font, mid + 20, ox + kPlotWidth, base, QL_LABEL_RIGHT, "255");
    base += line + 1;
    ql_draw_label(w, font, ox, ox + kPlotWidth, base, QL_LABEL_CENTRE, "Pixel Value");

    // The middle bar starts on the peak, which is not the median: each is
    // shown under its own name, the median a line above the bar's bin.
    int leading = 0, ascent = 0, descent = 0;
    xvt_font_get_metrics(font, &leading, &ascent, &descent);
    const auto above = [&](int bar) {
        for (const XVT_RES_CTL& c : kControls)
            if (c.id == bar)
                return c.rct.top - descent - 2;
        return 0;
    };
    char text[64];
    const int right = ox + kPlotWidth;
    std::snprintf(text, sizeof text, "Median: %d", h.median);
    ql_draw_label(w, font, 212, right, above(kPeakBar) - line, QL_LABEL_LEFT, text);
    std::snprintf(text, sizeof text, "Peak: %d", h.mbarh);
    ql_draw_label(w, font, 212, right, above(kPeakBar), QL_LABEL_LEFT, text);
    std::snprintf(text, sizeof text, "Minimum: %d", h.lbarh);
    ql_draw_label(w, font, 212, right, above(kMinBar), QL_LABEL_LEFT, text);
    std::snprintf(text, sizeof text, "Maximum: %d", h.rbarh);
    ql_draw_label(w, font, 212, right, above(kMaxBar), QL_LABEL_LEFT, text);
}

void e_update(WINDOW w)
{
    HistState* h = state_of(w);
    if (!h)
        return;
    xvt_dwin_clear(w, COLOR(xvt_vobj_get_attr(w, ATTR_BACK_COLOR)));
    CBRUSH hollow{PAT_HOLLOW, COLOR_WHITE};
    xvt_dwin_set_cbrush(w, &hollow);
    CPEN frame{2, PAT_SOLID, P_SOLID, COLOR_BLACK};
    xvt_dwin_set_cpen(w, &frame);
    RCT r = plot_frame();
    xvt_dwin_draw_rect(w, &r);

    XVT_FNTID font = nullptr;
    set_default_font(&font);
    xvt_font_set_size(font, kLabelPoints);
    draw_texts(w, *h, font);
    xvt_font_destroy(font);

    const int ox = kPlotLeft;
    for (int i = 0; i < 256; ++i) {
        const int x = ox + int(i * double(kPlotWidth) / 256.0);
        if (i == h->lbarh || i == h->rbarh) {
            draw_column(w, x, kPlotHeight, COLOR_RED);
        } else if (i == h->mbarh) {
            draw_column(w, x, kPlotHeight, COLOR_GREEN);
        } else {
            const int j = i - h->mbarh + h->maxpix;
            long long height = 0;
            if (j >= 0 && j <= 255)
                height = h->freq[j] > h->maxfreq ? kPlotHeight : h->freq[j] / h->scale;
            if (height > 0)
                draw_column(w, x, int(height), COLOR_BLACK);
        }
    }
    xvt_sbar_set_pos(xvt_win_get_ctl(w, kPeakBar), HVSCROLL, h->mbarh);
    xvt_sbar_set_pos(xvt_win_get_ctl(w, kMinBar), HVSCROLL, h->lbarh);
    xvt_sbar_set_pos(xvt_win_get_ctl(w, kMaxBar), HVSCROLL, h->rbarh);
}

void mouse_down(WINDOW w, EVENT* ev)
{
    HistState* h = state_of(w);
    if (!h || ev->v.mouse.button != 0)
        return;
    const int b = bin_at(ev->v.mouse.where.h);
    if (std::abs(b - h->mbarh) <= 1)
        h->mflag = 1;
    else if (std::abs(b - h->lbarh) <= 1)
        h->lflag = 1;
    else if (std::abs(b - h->rbarh) <= 1)
        h->rflag = 1;
}

void mouse_up(WINDOW w, EVENT* ev)
{
    HistState* h = state_of(w);
    if (!h || ev->v.mouse.button != 0 || !(h->lflag || h->mflag || h->rflag))
        return;
    const short b = short(std::clamp(bin_at(ev->v.mouse.where.h), 0, 255));
    if (h->lflag)
        h->lbarh = b >= h->rbarh ? short(h->rbarh - 1) : b;
    else if (h->rflag)
        h->rbarh = b <= h->lbarh ? short(h->lbarh + 1) : b;
    else
        h->mbarh = b;
    h->lflag = h->mflag = h->rflag = 0;
    refresh(w, bundle_of(w));
}

// One scroll action on bar `id`; false when the step is refused.
bool scroll_bar(HistState& h, int id, SCROLL_CONTROL what, int pos)
{
    short& v = id == kMinBar ? h.lbarh : id == kMaxBar ? h.rbarh : h.mbarh;
    const short before = v;
    const int p = std::clamp(pos, 0, 255);
    switch (id) {
    case kMinBar:
        switch (what) {
        case SC_LINE_UP: if (v > 0) --v; break;
        case SC_LINE_DOWN: if (v + 1 < h.rbarh) ++v; break;
        case SC_PAGE_UP: v = short(std::max(0, v - 16)); break;
        case SC_PAGE_DOWN: v = v + 16 < h.rbarh ? short(v + 16) : short(h.rbarh - 1); break;
        case SC_THUMB: v = p < h.rbarh ? short(p) : short(h.rbarh - 1); break;
        default: return false;
        }
        break;
    case kMaxBar:
        switch (what) {
        case SC_LINE_UP: if (h.lbarh < v - 1) --v; break;
        case SC_LINE_DOWN: if (v < 255) ++v; break;
        case SC_PAGE_UP: v = h.lbarh < v - 16 ? short(v - 16) : short(h.lbarh + 1); break;
        case SC_PAGE_DOWN: v = v + 16 < 255 ? short(v + 16) : short(255); break;
        case SC_THUMB: v = p > h.lbarh ? short(p) : short(h.lbarh + 1); break;
        default: return false;
        }
        break;
    default:
        switch (what) {
        case SC_LINE_UP: if (v > 0) --v; break;
        case SC_LINE_DOWN: if (v < 255) ++v; break;
        case SC_PAGE_UP: v = short(std::max(0, v - 16)); break;
        case SC_PAGE_DOWN: v = v + 16 < 255 ? short(v + 16) : short(255); break;
        case SC_THUMB: v = short(p); break;
        default: return false;
        }
        break;
    }
    return what == SC_LINE_UP || what == SC_LINE_DOWN ? v != before : true;
}

void apply(WINDOW w, Genstate* g, HistState& h)
{
    unsigned char table[256];
    ql_histogram_mapping(h.lbarh, h.rbarh, h.mbarh, h.maxpix, h.inverted != 0, table);
    ql_remap_pixels(g->istate ? g->istate->curr_image : nullptr, table);
    ChangePalette(g, g->istate ? g->istate->palette_id : 0);
    xvt_dwin_invalidate_rect(g->lstate->iwptr, nullptr);
    xvt_vobj_destroy(w);
}

void e_control(WINDOW w, EVENT* ev)
{
    Genstate* g = bundle_of(w);
    HistState* h = state_of(w);
    if (!h || !g)
        return;
    const int id = ev->v.ctl.id;
    static const struct {
        int id;
        short palette;
    } kPaletteButtons[] = {{6, REDORANGE}, {7, BGRAY}, {8, PRISM},   {9, TOPO},
                           {10, RAMP},     {11, GREYSCALE}, {12, CONTOUR}};
    for (const auto& b : kPaletteButtons)
        if (b.id == id) {
            ChangePalette(g, b.palette);
            UpdateDisplay(g);
            return;
        }
    switch (id) {
    case kCancel:
        ChangePalette(g, h->orgpalette);
        if (g->istate)
            g->istate->palette_id = h->orgpalette;
        if (g->lstate)
            xvt_dwin_invalidate_rect(g->lstate->iwptr, nullptr);
        xvt_vobj_destroy(w);
        break;
    case kApply:
        if (valid(g))
            apply(w, g, *h);
        break;
    case kMinBar:
    case kMaxBar:
    case kPeakBar:
        if (ev->v.ctl.ci.v.scroll.what == SC_THUMBTRACK)
            break;
        if (scroll_bar(*h, id, ev->v.ctl.ci.v.scroll.what, ev->v.ctl.ci.v.scroll.pos))
            refresh(w, g);
        break;
    case kInvert:
        if (!valid(g)) {
            xvt_dm_post_error("Image Invert - invalid state");
            break;
        }
        h->inverted = h->inverted ? 0 : 1;
        UpdateDisplay(g);
        break;
    default: break;
    }
}

void e_destroy(WINDOW w)
{
    xdRemoveHelpAssoc(w);
    Genstate* g = bundle_of(w);
    states().erase(w);
    if (!valid(g))
        xvt_dm_post_error("Label/Text - invalid state");
    else if (g->lstate->vhflag == w)
        g->lstate->vhflag = NULL_WIN;
    ql_window_let_go(w);
}

}  // namespace

void ql_register_win_107(void) { xvt_res_register_window(&kWindow); }

int ql_histogram_median(const long long counts[256])
{
    long long total = 0;
    for (int v = 0; v < 256; ++v)
        total += counts[v];
    if (total <= 0)
        return 0;
    const long long middle = (total - 1) / 2;
    long long seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += counts[v];
        if (seen > middle)
            return v;
    }
    return 255;
}

int ql_histogram_fullest_bin(const long long counts[256], int bins, long long limit)
{
    int fullest = 0;
    long long most = -1;
    for (int b = 0; b < std::min(bins, 256); ++b)
        if (counts[b] <= limit && counts[b] > most) {
            most = counts[b];
            fullest = b;
        }
    return fullest;
}

void ql_histogram_mapping(int lbarh, int rbarh, int mbarh, int maxpix, bool inverted, unsigned char out[256])
{
    const float f = 255.0f / float(std::max(1, rbarh - lbarh));
    for (int v = 0; v < 256; ++v) {
        const float x = float(v + mbarh - maxpix - lbarh) * f + 0.5f;
        const unsigned char index = x < 0 ? 0 : x > 255 ? 255 : static_cast<unsigned char>(x);
        // The reversed mapping is the plain one turned around, so that the
        // two ends stay apart: 255 gives 0 and 254 gives 1.
        out[v] = inverted ? static_cast<unsigned char>(255 - index) : index;
    }
}

void UpdateDisplay(Genstate* genstate)
{
    if (!genstate || !genstate->lstate || !genstate->istate)
        return;
    HistState* h = state_of(genstate->lstate->vhflag);
    XVT_IMAGE img = genstate->istate->curr_image;
    if (!h || !img)
        return;
    unsigned char table[256];
    ql_histogram_mapping(h->lbarh, h->rbarh, h->mbarh, h->maxpix, h->inverted != 0, table);
    for (int v = 0; v < 256; ++v)
        xvt_image_set_clut(img, short(v), GetPaletteColor(genstate->istate->palette_id, table[v]));
    xvt_dwin_invalidate_rect(genstate->lstate->iwptr, nullptr);
}

long WIN_HISTOGRAM_eh(WINDOW xdWindow, EVENT* xdEvent)
{
    switch (xdEvent->type) {
    case E_CREATE: e_create(xdWindow); break;
    case E_DESTROY: e_destroy(xdWindow); break;
    case E_UPDATE: e_update(xdWindow); break;
    case E_CLOSE: xvt_vobj_destroy(xdWindow); break;
    case E_MOUSE_DOWN: mouse_down(xdWindow, xdEvent); break;
    case E_MOUSE_UP: mouse_up(xdWindow, xdEvent); break;
    case E_CONTROL: e_control(xdWindow, xdEvent); break;
    default: break;
    }
    return 0;
}

void menu2_view_histogram(WINDOW xdWindow)
{
    Genstate* g = bundle_of(xdWindow);
    if (!valid(g)) {
        xvt_dm_post_error("View Histogram - invalid state");
        return;
    }
    Lstate* l = g->lstate;
    if (l->vhflag != NULL_WIN && xvt_vobj_is_valid(l->vhflag)) {
        xvt_scr_set_focus_vobj(l->vhflag);
        return;
    }
    WIN_DEF* def = xvt_res_get_win_def(QL_WIN_HISTOGRAM_RID);
    if (!def) {
        xvt_dm_post_error("View Histogram - unable to find window definition");
        return;
    }
    if (l->iwptr == NULL_WIN || !xvt_vobj_is_valid(l->iwptr)) {
        xvt_res_free_win_def(def);
        xvt_dm_post_error("View Histogram - no valid image window found");
        return;
    }
    // The histogram asks for the place beside its image window, at the
    // window's right; the placement keeps it clear of every shown window,
    // moving it as little from there as it can.
    RCT image{};
    xvt_vobj_get_outer_rect(l->iwptr, &image);
    def->units = 0;
    xvt_rect_set(&def->rct, image.right, image.top, short(image.right + 680), short(image.top + 480));
    const WINDOW w = xvt_win_create_def(def, xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN), -1, WIN_HISTOGRAM_eh,
                                        reinterpret_cast<long>(g));
    xvt_res_free_win_def(def);
    if (w == NULL_WIN)
        xvt_dm_post_error("View Histogram - unable to create window");
    ql_window_closes_with(w, xdWindow);
}

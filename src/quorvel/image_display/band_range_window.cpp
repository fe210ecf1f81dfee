// band_range_window.cpp - the band minimum and maximum window 133 ("Multi
// Band Set Max/Min"): the histograms of the red, green and blue components
// of a colour composite, each with a minimum, a maximum and a middle bar;
// Apply stretches every channel so that its minimum..maximum fills 0..255,
// shifted by how far the middle bar moved from the histogram's peak.
//
// Counts and bars belong to each window, so two of them never disturb each
// other.  The window's data is the composite window's bundle; the composite
// window closes this one when it goes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <string>

#include "image_display.h"
#include "menu_ops.h"
#include "resources.h"

namespace {

// One channel: its counts and bars.
struct Channel {
    uint32_t freq[256] = {};
    uint64_t maxfreq = 200;
    int64_t scale = 1;
    int l = 0, r = 255, m = 0, maxpix = 0;
    bool lflag = false, rflag = false, mflag = false;
};

struct RangeState {
    Channel ch[3];  // red, green, blue
};

std::map<WINDOW, RangeState>& states()
{
    static std::map<WINDOW, RangeState> s;
    return s;
}

// Top-left corners of the drawn panels (256 x 201) and the controls of
// each channel: minimum, maximum and middle scroll bars; minimum and
// maximum texts.
// The count axis's numbers stand between label_left and the frame.
struct PanelDef {
    short left, top;
    int sb_min, sb_max, sb_mid;
    int txt_min, txt_max;
    const char* name;
    short label_left;
};
const PanelDef kPanels[3] = {
    {75, 40, 1, 2, 15, 5, 6, "Red", 2},
    {500, 40, 17, 18, 16, 7, 8, "Green", 428},
    {75, 315, 20, 21, 19, 9, 10, "Blue", 2},
};

constexpr COLOR kBlack = 0x07000000, kRed = 0x01FF0000, kGreen = 0x0200FF00, kWhite = 0x0BFFFFFF;

const XVT_RES_CTL kControls[] = {
    {WC_TEXT, 40, {60, 338, 78, 424}, "Minimum", 0},
    {WC_HSCROLL, 1, {80, 338, 96, 424}, "", 0},
    {WC_TEXT, 41, {100, 338, 118, 424}, "Maximum", 0},
    {WC_HSCROLL, 2, {120, 338, 136, 424}, "", 0},
    {WC_TEXT, 42, {140, 338, 158, 424}, "Middle", 0},
    {WC_HSCROLL, 15, {160, 338, 176, 424}, "", 0},
    {WC_TEXT, 5, {190, 338, 208, 378}, "", 0},
    {WC_TEXT, 6, {190, 384, 208, 424}, "", 0},
    {WC_TEXT, 43, {60, 770, 78, 905}, "Minimum", 0},
    {WC_HSCROLL, 17, {80, 770, 96, 905}, "", 0},
    {WC_TEXT, 44, {100, 770, 118, 905}, "Maximum", 0},
    {WC_HSCROLL, 18, {120, 770, 136, 905}, "", 0},
    {WC_TEXT, 45, {140, 770, 158, 905}, "Middle", 0},
    {WC_HSCROLL, 16, {160, 770, 176, 905}, "", 0},
    {WC_TEXT, 7, {190, 770, 208, 835}, "", 0},
    {WC_TEXT, 8, {190, 840, 208, 905}, "", 0},
    {WC_TEXT, 46, {335, 338, 353, 424}, "Minimum", 0},
    {WC_HSCROLL, 20, {355, 338, 371, 424}, "", 0},
    {WC_TEXT, 47, {375, 338, 393, 424}, "Maximum", 0},
    {WC_HSCROLL, 21, {395, 338, 411, 424}, "", 0},
    {WC_TEXT, 48, {415, 338, 433, 424}, "Middle", 0},
    {WC_HSCROLL, 19, {435, 338, 451, 424}, "", 0},
    {WC_TEXT, 9, {465, 338, 483, 378}, "", 0},
    {WC_TEXT, 10, {465, 384, 483, 424}, "", 0},
    {WC_TEXT, 49, {335, 560, 353, 680}, "Data minimum:", 0},
    {WC_TEXT, 11, {335, 690, 353, 800}, "", 0},
    {WC_TEXT, 50, {360, 560, 378, 680}, "Data maximum:", 0},
    {WC_TEXT, 12, {360, 690, 378, 800}, "", 0},
    {WC_PUSHBUTTON, 13, {420, 560, 446, 660}, "Apply", CTL_FLAG_DEFAULT},
    {WC_PUSHBUTTON, 14, {420, 680, 446, 780}, "Help", 0},
};

const XVT_RES_WIN kWindow = {
    QL_WIN_BAND_RANGE_RID, W_DOC, {60, 60, 620, 1000}, "Multi Band Set Max/Min", WSF_CLOSE, 0,
    kControls, int(std::size(kControls)),
};

Genstate* bundle_of(WINDOW w) { return reinterpret_cast<Genstate*>(xvt_vobj_get_data(w)); }

RangeState* state_of(WINDOW w)
{
    auto it = states().find(w);
    return it == states().end() ? nullptr : &it->second;
}

bool update_texts(WINDOW w, const RangeState& s)
{
    for (int c = 0; c < 3; ++c) {
        const int ids[2] = {kPanels[c].txt_min, kPanels[c].txt_max};
        const int vals[2] = {s.ch[c].l, s.ch[c].r};
        for (int k = 0; k < 2; ++k) {
            const WINDOW t = xvt_win_get_ctl(w, ids[k]);
            if (t == NULL_WIN) {
                xvt_dm_post_error("Select Band -- couldn't find label min static text window");
                return false;
            }
            xvt_vobj_set_title(t, std::to_string(vals[k]).c_str());
        }
    }
    return true;
}

// Controls 11 and 12: the composite data's minimum and maximum, as the
// builder found or took them.  Real bands show their real values, with the
// 7 significant digits a single-precision value holds (64.33, not
// 64.3300018); integer bands show whole numbers.
void show_data_range(WINDOW w, Genstate* g)
{
    const Istate* i = g->istate;
    const bool real = i->sample_bits == 32 && g->lstate->op &&
                      ql_sample_kind_of(g->lstate->op, i->sign) == QL_SAMPLES_REAL;
    const struct {
        int id;
        long whole;
        float value;
        const char* missing;
    } fields[2] = {
        {11, i->mini, i->fmin, "Select Band -- couldn't find label min static text window"},
        {12, i->maxi, i->fmax, "Select Band -- couldn't find label max static text window"},
    };
    for (const auto& f : fields) {
        const WINDOW t = xvt_win_get_ctl(w, f.id);
        if (t == NULL_WIN) {
            xvt_dm_post_error("%s", f.missing);
            continue;
        }
        char text[40];
        if (real)
            std::snprintf(text, sizeof text, "%.7g", double(f.value));
        else
            std::snprintf(text, sizeof text, "%ld", f.whole);
        xvt_vobj_set_title(t, text);
    }
}

// The peak search of one channel: the fullest bin (never 255) of more
// than 200 pixels; a bin of more than a quarter of the pixels counts only
// when the user takes it.  With none taken, the middle bar starts on the
// fullest bin of the rest, as the histogram window's does.
void find_peak(Channel& ch, const char* name, uint64_t quarter)
{
    bool taken = false;
    for (int i = 0; i < 255; ++i) {
        if (ch.freq[i] <= ch.maxfreq)
            continue;
        bool accept = true;
        if (ch.freq[i] > quarter) {
            const ASK_RESPONSE a = xvt_dm_post_ask(
                "Yes", "No", nullptr, 1,
                "%s Bin %d contains more than 1/4 of the pixels.\nDo you want to ignore these values?", name, i);
            if (a == 0) {
                accept = false;
            } else if (a != 1) {
                xvt_dm_post_error("High pixel count - invalid command");
                accept = false;
            }
        }
        if (accept) {
            ch.maxfreq = ch.freq[i];
            ch.maxpix = i;
            taken = true;
        }
    }
    if (!taken) {
        long long counts[256];
        std::copy(std::begin(ch.freq), std::end(ch.freq), counts);
        ch.maxpix = ql_histogram_fullest_bin(counts, 255, (long long)ch.maxfreq);
    }
    if (ch.maxfreq > 200)
        ch.scale = int64_t(ch.maxfreq / 200 + 1);
}

// The channel whose drawn panel holds (x, y), or -1.
int panel_at(int x, int y)
{
    for (int c = 0; c < 3; ++c) {
        const PanelDef& p = kPanels[c];
        if (x >= p.left && x <= p.left + 255 && y >= p.top && y <= p.top + 200)
            return c;
    }
    return -1;
}

void create(WINDOW w)
{
    Genstate* g = bundle_of(w);
    if (!g || !g->lstate || !g->lstate->vflag || !g->istate || !g->istate->curr_image) {
        xvt_dm_post_error("Band Min/Max - invalid state");
        return;
    }
    ql_bundle_hold(g, w);
    g->lstate->band_min_max_ptr = w;
    xvt_vobj_set_title(w, ql_title("Quorvel - Multi Band Set Max/Min - ", g->lstate->file_id).c_str());
    RangeState& s = states()[w];
    s = RangeState{};
    XVT_IMAGE img = g->istate->curr_image;
    short iw = 0, ih = 0;
    xvt_image_get_dimensions(img, &iw, &ih);
    for (short y = 0; y < ih; ++y) {
        const unsigned char* row = xvt_image_get_scanline(img, y);
        for (short x = 0; x < iw; ++x) {
            ++s.ch[0].freq[row[3 * x]];
            ++s.ch[1].freq[row[3 * x + 1]];
            ++s.ch[2].freq[row[3 * x + 2]];
        }
    }
    // The label's no-data values, drawn as 0, are no part of the picture.
    for (int c = 0; c < 3; ++c)
        s.ch[c].freq[0] -= uint32_t(std::clamp<long>(g->istate->marked_band_pixels[c], 0, s.ch[c].freq[0]));
    const uint64_t quarter = uint64_t(double(iw) * 0.25 * double(ih));
    for (int c = 0; c < 3; ++c) {
        Channel& ch = s.ch[c];
        // Two colours of the same counts (the same band at the same
        // strength) pose the same questions: the first one's answers serve
        // both, so each question is asked once.
        const Channel* same = nullptr;
        for (int p = 0; p < c && !same; ++p)
            if (std::memcmp(s.ch[p].freq, ch.freq, sizeof ch.freq) == 0)
                same = &s.ch[p];
        if (same) {
            ch.maxfreq = same->maxfreq;
            ch.maxpix = same->maxpix;
            ch.scale = same->scale;
        } else {
            find_peak(ch, kPanels[c].name, quarter);
        }
        ch.l = 0;
        ch.r = 255;
        ch.m = ch.maxpix;
        // Closed under a question (its multi-band window's slide-show
        // timer): the window goes, nothing more is made of it.
        if (!xvt_vobj_is_valid(w))
            return;
    }
    for (const PanelDef& p : kPanels) {
        for (int id : {p.sb_min, p.sb_max, p.sb_mid}) {
            const WINDOW sb = xvt_win_get_ctl(w, id);
            if (sb == NULL_WIN)
                continue;
            xvt_sbar_set_range(sb, HVSCROLL, 0, 256);
            xvt_sbar_set_proportion(sb, HVSCROLL, 1);
        }
    }
    update_texts(w, s);
    show_data_range(w, g);
    xvt_dwin_invalidate_rect(w, nullptr);
}

// A panel's frame lies around its plot, whose bins stand in columns
// left .. left + 255 and whose full bars fill rows top + 1 .. top + 200: on
// the plot's edge rows its 2-pixel lines would hide bins of one or two
// pixels.
RCT panel_frame(const PanelDef& p)
{
    RCT r;
    xvt_rect_set(&r, short(p.left - 2), short(p.top - 1), short(p.left + 258), short(p.top + 203));
    return r;
}

const XVT_RES_CTL* control(int id)
{
    for (const XVT_RES_CTL& c : kControls)
        if (c.id == id)
            return &c;
    return nullptr;
}

// One panel's axis texts: the counts in the margin left of the frame, on
// its top, middle and base rows; the pixel values under it.
void draw_axis_texts(WINDOW w, const PanelDef& p, const Channel& ch, XVT_FNTID font)
{
    const RCT frame = panel_frame(p);
    const int64_t full = ch.scale * 200;
    const struct {
        int64_t count;
        int row;
    } counts[] = {{full, p.top}, {full / 2, p.top + 100}, {0, p.top + 200}};
    for (const auto& c : counts)
        ql_draw_label(w, font, p.label_left, frame.left - 3, ql_label_centred_on(font, c.row), QL_LABEL_RIGHT,
                      std::to_string(c.count).c_str());
    int base = ql_label_below(font, frame.bottom + 2);
    const int mid = p.left + 128;
    ql_draw_label(w, font, p.left, mid - 20, base, QL_LABEL_LEFT, "0");
    ql_draw_label(w, font, mid - 20, mid + 20, base, QL_LABEL_CENTRE, "128");
    ql_draw_label(w, font, mid + 20, p.left + 256, base, QL_LABEL_RIGHT, "255");
    base += ql_label_height(font) + 1;
    ql_draw_label(w, font, p.left, p.left + 256, base, QL_LABEL_CENTRE, "Pixel Value");
}

void draw(WINDOW w)
{
    RangeState* s = state_of(w);
    xvt_dwin_clear(w, COLOR(xvt_vobj_get_attr(w, ATTR_BACK_COLOR)));
    if (!s)
        return;
    XVT_FNTID font = nullptr;
    set_default_font(&font);
    xvt_font_set_size(font, 9);
    xvt_dwin_set_font(w, font);
    xvt_dwin_set_fore_color(w, kBlack);
    for (int c = 0; c < 3; ++c) {
        const PanelDef& p = kPanels[c];
        const Channel& ch = s->ch[c];
        CBRUSH hollow{PAT_HOLLOW, kWhite};
        xvt_dwin_set_cbrush(w, &hollow);
        CPEN frame{2, PAT_SOLID, P_SOLID, kBlack};
        xvt_dwin_set_cpen(w, &frame);
        RCT r = panel_frame(p);
        xvt_dwin_draw_rect(w, &r);
        draw_axis_texts(w, p, ch, font);
        const short base = short(p.top + 200);
        for (int i = 0; i < 256; ++i) {
            CPEN pen{1, PAT_SOLID, P_SOLID, kBlack};
            long height;
            if (i == ch.l || i == ch.r) {
                pen.color = kRed;
                height = 200;
            } else if (i == ch.m) {
                pen.color = kGreen;
                height = 200;
            } else {
                const int j = i - ch.m + ch.maxpix;
                height = (j < 0 || j > 255) ? 0
                         : ch.freq[j] > ch.maxfreq ? 200
                                                    : long(ch.freq[j] / uint64_t(ch.scale));
            }
            if (height <= 0)
                continue;
            xvt_dwin_set_cpen(w, &pen);
            const short x = short(p.left + i);
            xvt_dwin_move_to(w, PNT{base, x});
            xvt_dwin_draw_line(w, PNT{short(base - height), x});
        }
        const int pos[3][2] = {{p.sb_mid, ch.m}, {p.sb_min, ch.l}, {p.sb_max, ch.r}};
        for (const auto& pp : pos) {
            const WINDOW sb = xvt_win_get_ctl(w, pp[0]);
            if (sb != NULL_WIN)
                xvt_sbar_set_pos(sb, HVSCROLL, pp[1]);
        }
    }
    // The bars' bins in the small font, under each channel's scroll bars
    // and their minimum and maximum texts: middle, minimum and maximum, a
    // line each, clear of the plot and its labels.
    xvt_font_set_size(font, 7);
    xvt_dwin_set_font(w, font);
    const int line = ql_label_height(font) + 2;
    for (int c = 0; c < 3; ++c) {
        const PanelDef& p = kPanels[c];
        const Channel& ch = s->ch[c];
        const XVT_RES_CTL* under = control(p.txt_min);
        const XVT_RES_CTL* beside = control(p.txt_max);
        if (!under || !beside)
            continue;
        const struct {
            const char* what;
            int bin;
        } rows[3] = {{"Median", ch.m}, {"Minimum", ch.l}, {"Maximum", ch.r}};
        int base = ql_label_below(font, under->rct.bottom + 4);
        for (const auto& row : rows) {
            char text[40];
            std::snprintf(text, sizeof text, "%s: %d", row.what, row.bin);
            ql_draw_label(w, font, under->rct.left, beside->rct.right, base, QL_LABEL_LEFT, text);
            base += line;
        }
    }
    xvt_font_destroy(font);
}

void mouse_down(WINDOW w, const EVENT* ev)
{
    RangeState* s = state_of(w);
    if (!s || ev->v.mouse.button != 0)
        return;
    const int x = ev->v.mouse.where.h, y = ev->v.mouse.where.v;
    const int c = panel_at(x, y);
    if (c >= 0) {
        Channel& ch = s->ch[c];
        const int b = x - kPanels[c].left;
        if (std::abs(b - ch.m) < 2)
            ch.mflag = true;
        else if (std::abs(b - ch.l) < 2)
            ch.lflag = true;
        else if (std::abs(b - ch.r) < 2)
            ch.rflag = true;
    }
    update_texts(w, *s);
}

void mouse_up(WINDOW w, const EVENT* ev)
{
    RangeState* s = state_of(w);
    if (!s)
        return;
    const int x = ev->v.mouse.where.h, y = ev->v.mouse.where.v;
    const int c = panel_at(x, y);
    if (c >= 0) {
        Channel& ch = s->ch[c];
        const int x0 = kPanels[c].left;
        if (ch.lflag)
            ch.l = x >= ch.r + x0 ? ch.r - 1 : x < x0 ? 0 : x - x0;
        else if (ch.rflag)
            ch.r = x > x0 + 255 ? 255 : x <= ch.l + x0 ? ch.l + 1 : x - x0;
        else if (ch.mflag)
            ch.m = x > x0 + 255 ? 255 : x < x0 ? 0 : x - x0;
        if (ch.lflag || ch.rflag || ch.mflag)
            xvt_dwin_invalidate_rect(w, nullptr);
        ch.lflag = ch.rflag = ch.mflag = false;
    }
    update_texts(w, *s);
}

void scroll(WINDOW w, int id, SCROLL_CONTROL what, int pos)
{
    RangeState* s = state_of(w);
    if (!s)
        return;
    for (int c = 0; c < 3; ++c) {
        Channel& ch = s->ch[c];
        const PanelDef& p = kPanels[c];
        int* bar = id == p.sb_min ? &ch.l : id == p.sb_max ? &ch.r : id == p.sb_mid ? &ch.m : nullptr;
        if (!bar)
            continue;
        const int old = *bar;
        if (bar == &ch.l) {
            switch (what) {
            case SC_LINE_UP: if (ch.l > 0) --ch.l; break;
            case SC_LINE_DOWN: if (ch.l + 1 < ch.r) ++ch.l; break;
            case SC_PAGE_UP: ch.l = std::max(0, ch.l - 16); break;
            case SC_PAGE_DOWN: ch.l = ch.l + 16 >= ch.r ? ch.r - 1 : ch.l + 16; break;
            case SC_THUMB: ch.l = pos < ch.r ? std::max(0, pos) : ch.r - 1; break;
            default: break;
            }
        } else if (bar == &ch.r) {
            switch (what) {
            case SC_LINE_UP: if (ch.r - 1 > ch.l) --ch.r; break;
            case SC_LINE_DOWN: if (ch.r <= 254) ++ch.r; break;
            case SC_PAGE_UP: ch.r = ch.r - 16 <= ch.l ? ch.l + 1 : ch.r - 16; break;
            case SC_PAGE_DOWN: ch.r = ch.r + 16 > 254 ? 255 : ch.r + 16; break;
            case SC_THUMB: ch.r = pos > ch.l ? std::min(255, pos) : ch.l + 1; break;
            default: break;
            }
        } else {
            switch (what) {
            case SC_LINE_UP: if (ch.m > 0) --ch.m; break;
            case SC_LINE_DOWN: if (ch.m <= 254) ++ch.m; break;
            case SC_PAGE_UP: ch.m = std::max(0, ch.m - 16); break;
            case SC_PAGE_DOWN: ch.m = ch.m + 16 > 254 ? 255 : ch.m + 16; break;
            case SC_THUMB: ch.m = std::clamp(pos, 0, 255); break;
            default: break;
            }
        }
        if (*bar == old)
            return;
        xvt_dwin_invalidate_rect(w, nullptr);
        if (bar != &ch.m)
            update_texts(w, *s);
        return;
    }
}

void apply(WINDOW w)
{
    Genstate* g = bundle_of(w);
    RangeState* s = state_of(w);
    if (!s || !g || !g->lstate || !g->istate || !g->istate->curr_image) {
        xvt_dm_post_error("Band Min/Max - invalid state");
        return;
    }
    unsigned char table[3][256];
    for (int c = 0; c < 3; ++c) {
        const Channel& ch = s->ch[c];
        for (int v = 0; v < 256; ++v)
            table[c][v] = ql_band_range_map(v, ch.l, ch.r, ch.m - ch.maxpix);
    }
    XVT_IMAGE img = g->istate->curr_image;
    short iw = 0, ih = 0;
    xvt_image_get_dimensions(img, &iw, &ih);
    for (short y = 0; y < ih; ++y) {
        unsigned char* row = xvt_image_get_scanline(img, y);
        for (short x = 0; x < iw; ++x)
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = table[c][row[3 * x + c]];
    }
    if (xvt_vobj_is_valid(g->lstate->iwptr))
        xvt_dwin_invalidate_rect(g->lstate->iwptr, nullptr);
    xvt_vobj_destroy(w);
}

}  // namespace

unsigned char ql_band_range_map(int c, int l, int r, int a)
{
    // A real-valued gain: an integer one would leave most ranges unstretched.
    const double gain = 255.0 / double(std::max(1, r - l));
    const double v = std::floor(gain * double(c + a - l));
    return static_cast<unsigned char>(std::clamp(v, 0.0, 255.0));
}

void ql_register_win_133(void) { xvt_res_register_window(&kWindow); }

void menu2_band_min_max(WINDOW xdWindow)
{
    Genstate* g = bundle_of(xdWindow);
    if (!g || !g->lstate || !g->lstate->vflag || !g->istate || !g->istate->curr_image) {
        xvt_dm_post_error("Band Min/Max - invalid state");
        return;
    }
    // One window 133 per composite: a second request brings up a fresh one,
    // counted afresh.
    if (g->lstate->band_min_max_ptr != NULL_WIN)
        xvt_vobj_destroy(g->lstate->band_min_max_ptr);
    const WINDOW w = xvt_win_create_res(QL_WIN_BAND_RANGE_RID, xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN), -1,
                                        WIN_133_eh, reinterpret_cast<long>(g));
    ql_window_closes_with(w, xdWindow);
}

long WIN_133_eh(WINDOW xdWindow, EVENT* xdEvent)
{
    switch (xdEvent->type) {
    case E_CREATE: create(xdWindow); break;
    case E_DESTROY: {
        xdRemoveHelpAssoc(xdWindow);
        states().erase(xdWindow);
        Genstate* g = bundle_of(xdWindow);
        if (g && g->lstate && g->lstate->band_min_max_ptr == xdWindow)
            g->lstate->band_min_max_ptr = NULL_WIN;
        ql_window_let_go(xdWindow);
        break;
    }
    case E_FOCUS:
        // A band selection applied meanwhile may have rebuilt the composite.
        if (xdEvent->v.active) {
            Genstate* g = bundle_of(xdWindow);
            if (g && g->lstate && g->istate)
                show_data_range(xdWindow, g);
        }
        break;
    case E_UPDATE: draw(xdWindow); break;
    case E_CLOSE: xvt_vobj_destroy(xdWindow); break;
    case E_MOUSE_DOWN: mouse_down(xdWindow, xdEvent); break;
    case E_MOUSE_UP: mouse_up(xdWindow, xdEvent); break;
    case E_CONTROL:
        if (xdEvent->v.ctl.id == 13) {
            apply(xdWindow);
        } else if (xdEvent->v.ctl.id == 14) {
            // Help: a help request to this window, which the help hook
            // answers with the help file as it does the Help menu's.
            EVENT help{};
            help.type = E_HELP;
            help.v.help.obj = xdWindow;
            xvt_win_dispatch_event(xdWindow, &help);
        } else if (xdEvent->v.ctl.ci.type == WC_HSCROLL || xdEvent->v.ctl.ci.type == WC_VSCROLL) {
            scroll(xdWindow, xdEvent->v.ctl.id, xdEvent->v.ctl.ci.v.scroll.what, xdEvent->v.ctl.ci.v.scroll.pos);
        }
        break;
    default: break;
    }
    return 0;
}

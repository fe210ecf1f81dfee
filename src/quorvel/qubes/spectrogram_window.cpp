// spectrogram_window.cpp - the spectrogram window 124: a qube pixel's value
// in every band plotted against the band's centre wavelength, with a
// truncation floor and ceiling that hide bars outside a value band, a user
// scale factor, and a switch between physical and stored values.  Opened by
// the table window beside a qube spectrum table; at most one per qube.
//
// The window's data is a small bundle of its own (file name, the table
// window under it, the Qube Control Center), which it holds as a window
// holds its bundle; it holds the qube's product bundle too, and closes with
// the control centre.  Its working state is its own Specstate, so that two
// spectrograms never share values or switches.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>

#include "qube_spectrum.h"
#include "spectrum_windows.h"

namespace {

constexpr int kFloor = 1, kCeiling = 2, kScaling = 3, kUserScale = 4, kResetScale = 5;
constexpr int kBarMin = -32000, kBarMax = 32000;

const XVT_RES_CTL kControls[] = {
    {WC_HSCROLL, kUserScale, {246, 112, 262, 332}, nullptr, 0},
    {WC_HSCROLL, kCeiling, {289, 112, 305, 332}, nullptr, 0},
    {WC_HSCROLL, kFloor, {321, 112, 337, 332}, nullptr, 0},
    {WC_PUSHBUTTON, kScaling, {266, 345, 290, 440}, "Descale", 0},
    {WC_PUSHBUTTON, kResetScale, {226, 345, 250, 440}, "Scale = 1", 0},
};

const XVT_RES_WIN kWindow = {
    QL_WIN_SPECTRUM, W_DOC, {120, 10, 470, 460}, "Quorvel - Spectrogram", WSF_SIZE | WSF_CLOSE, 0,
    kControls, int(std::size(kControls)),
};

std::map<WINDOW, std::unique_ptr<Specstate>>& states()
{
    static std::map<WINDOW, std::unique_ptr<Specstate>> s;
    return s;
}

Genstate* bundle_of(WINDOW w) { return reinterpret_cast<Genstate*>(xvt_vobj_get_data(w)); }

// The image window's read-out, a part of that window that reads nothing of
// the qube: whether the toolkit still shows it is all that is asked.
bool readout_shown(WINDOW w) { return w != NULL_WIN && xvt_vobj_is_valid(w); }

// The truncation limits of the state's original extremes.
void limits_of(const Specstate& s, long* lo, long* hi) { qs_trunc_limits(s.orig_min, s.orig_max, lo, hi); }

// Band values of the state's spectrum with its scaling switch; extremes and
// limits renewed.
void compute_values(Specstate& s)
{
    const int bands = int(s.spectrum.size());
    qs_band_values v = qs_compute_band_values(bands, s.spectrum.data(), s.base.data(), s.mult.data(),
                                              s.core_valid_min, s.core_valid_max, s.scale_flag != 0,
                                              &s.specials, s.held);
    s.left_out_lines = qs_left_out_lines(v);
    s.special = std::move(v.special);
    s.value_double = std::move(v.shown);
    s.cvm_flag_array = std::move(v.flag);
    s.value_s = std::move(v.value_s);
    s.min_double = v.min_double;
    s.max_double = v.max_double;
    s.norm_factor = v.norm_factor;
    s.minval_s = v.minval_s;
    s.maxval_s = v.maxval_s;
    s.scale_s = 1;
    s.orig_min = s.minval_s;
    s.orig_max = s.maxval_s;
}

void e_create(WINDOW w, Genstate* g, Qstate* q)
{
    auto s = std::make_unique<Specstate>();
    s->nav = xvt_nav_create(w, nullptr);
    Tstate* t = g->tstate;
    if (!t->is_from_qube) {
        xvt_dm_post_error("Cannot find QUBE spectrum");
        states()[w] = std::move(s);
        return;
    }
    t->specflag = w;
    if (!g->lstate->vflag) {
        xvt_dm_post_error("Spectrogram Create - Invalid state");
        states()[w] = std::move(s);
        return;
    }
    xvt_vobj_set_title(w, ql_title("Quorvel - Spectrogram - ", g->lstate->file_id).c_str());
    const int bands = int(std::max(0L, std::min<long>(q->last_band, t->bands_in_qube)));
    // At most one spectrogram a qube: the earlier one goes with its table.
    if (q->spectrogram_win != w)
        close_spec_window(q);

    auto copy = [bands](const double* from, double fill) {
        std::vector<double> v(size_t(bands), fill);
        if (from)
            std::copy(from, from + bands, v.begin());
        return v;
    };
    s->spectrum = copy(t->spectrum_array, 0.0);
    s->base = copy(t->base_array, 0.0);
    s->mult = copy(t->mult_array, 1.0);
    s->center_array = copy(t->center_array, 0.0);
    // Bands the file ends before are left out, as special values are.
    s->held = std::clamp(t->bands_held, 0, bands);
    s->core_valid_min = t->core_valid_min;
    s->core_valid_max = t->core_valid_max;
    s->unit_string = t->unit_string ? t->unit_string : "";
    s->specials = qube_special_marks(q->special_vals, q->core_item_type, q->core_item_bytes);
    s->scale_flag = 1;
    compute_values(*s);
    const long amplitude = std::max(std::labs(s->minval_s), std::labs(s->maxval_s));
    s->scale_s = qs_scale_for(amplitude);
    long lo = 0, hi = 0;
    limits_of(*s, &lo, &hi);
    s->tbarh_s = lo;
    s->mbarh_s = hi;
    s->sbarh_s = 0;
    for (int id : {kFloor, kCeiling, kUserScale}) {
        WINDOW bar = xvt_win_get_ctl(w, id);
        xvt_sbar_set_range(bar, HVSCROLL, kBarMin, kBarMax);
        xvt_sbar_set_proportion(bar, HVSCROLL, 1);
    }
    s->nat_scale_s = -1;
    xvt_dwin_invalidate_rect(w, nullptr);
    q->spectrogram_win = w;
    xvt_vobj_get_outer_rect(w, &q->old_spec_rct[0]);
    q->specstate = s.get();
    states()[w] = std::move(s);
}

void text_at(WINDOW w, int x, int y, const char* text) { xvt_dwin_draw_text(w, x, y, text, -1); }

void line(WINDOW w, int h1, int v1, int h2, int v2)
{
    xvt_dwin_move_to(w, PNT{short(v1), short(h1)});
    xvt_dwin_draw_line(w, PNT{short(v2), short(h2)});
}

void set_pen(WINDOW w, COLOR c, PEN_STYLE style = P_SOLID)
{
    CPEN pen{1, PAT_SOLID, style, c};
    xvt_dwin_set_cpen(w, &pen);
}

void set_font_size(WINDOW w, long size)
{
    XVT_FNTID font = nullptr;
    set_default_font(&font);
    xvt_font_set_size(font, size);
    xvt_dwin_set_font(w, font);
    xvt_font_destroy(font);
}

std::string fmt(const char* f, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// The y-axis label text of the value Y at the top of the plot.
std::string y_label(double Y)
{
    if (Y < 1)
        return fmt("%.2g", Y);
    if (Y < 10)
        return fmt("%.2f", Y);
    if (Y < 100000)
        return fmt("%.1f", Y);
    return fmt("%.2g", Y);
}

void e_update(WINDOW w, Specstate& s, Qstate* q)
{
    const double u = qs_user_scale(s.sbarh_s);
    xvt_dwin_clear(w, COLOR(xvt_vobj_get_attr(w, ATTR_BACK_COLOR)));
    RCT client;
    xvt_vobj_get_client_rect(w, &client);
    const int oh = client.left + 67, ov = client.top + 20, z = ov + 75;
    long lo = 0, hi = 0;
    limits_of(s, &lo, &hi);

    // Frame.
    CBRUSH hollow{PAT_HOLLOW, COLOR_WHITE};
    xvt_dwin_set_cbrush(w, &hollow);
    set_pen(w, COLOR_BLACK);
    RCT frame;
    xvt_rect_set(&frame, short(oh), short(ov), short(oh + 256), short(ov + 151));
    xvt_dwin_draw_rect(w, &frame);
    set_font_size(w, 9);

    // x axis: bands at their centres (or by number when the centres cannot
    // place them).
    const int bands = int(s.value_s.size());
    double C = 0;
    bool by_number = false;
    const std::vector<int> xs = qs_band_positions(bands, s.center_array.data(), &C, &by_number);
    // One line under the ticks: "0" at the axis's start, its end value at
    // its end, the axis's name between them, each in a room of its own.
    {
        XVT_FNTID font = nullptr;
        set_default_font(&font);
        xvt_font_set_size(font, 9);
        const int base = ql_label_below(font, ov + 157);
        const std::string name = by_number ? "Band number" : "Band (" + s.unit_string + ")";
        ql_draw_label(w, font, oh - 4, oh + 40, base, QL_LABEL_LEFT, "0");
        ql_draw_label(w, font, oh + 44, oh + 206, base, QL_LABEL_CENTRE, name.c_str());
        ql_draw_label(w, font, oh + 210, oh + 262, base, QL_LABEL_RIGHT, fmt("%g", C).c_str());
        xvt_font_destroy(font);
    }
    {
        const double f = qs_decade(C);
        double e = f;
        for (int i = 0; i < 11 && e >= 1.0; ++i)
            e -= 1.0;
        const double sp = 253.44 / f;
        const int n = int(f);
        std::vector<int> ticks;
        for (int i = 0; i < n / 2; ++i)
            ticks.push_back(int(oh + i * sp));
        const double R = oh + 253.44 - e * sp;
        for (int i = n; i >= n / 2; --i)
            ticks.push_back(int(R - (n - i) * sp));
        for (int x : ticks)
            line(w, x, ov + 150, x, ov + 156);
        line(w, oh + 253, ov + 150, oh + 253, ov + 156);
        const int stop = int((oh + 255) * 0.98);
        for (int x : ticks)
            for (int j = 1; j <= 4; ++j) {
                const int mx = int(x + j * 0.2 * sp);
                if (mx >= stop)
                    break;
                line(w, mx, ov + 150, mx, ov + 154);
            }
    }
    // y axis.
    const double Y = 0.5 / double(s.norm_factor) * double(s.scale_s) * u * 150.0;
    {
        const double f = qs_decade(Y);
        const double sp = 150.0 / (2.0 * f);
        const int n = int(f);
        std::vector<int> down, up;
        for (int i = 0; i <= n; ++i)
            down.push_back(int(z + i * sp));
        for (int i = 1; i <= n; ++i)
            up.push_back(int(z - i * sp));
        for (int y : down)
            line(w, oh - 5, y, oh, y);
        for (int y : up)
            line(w, oh - 5, y, oh, y);
        line(w, oh - 5, ov, oh, ov);
        line(w, oh - 5, ov + 150, oh, ov + 150);
        if (f < 5) {
            for (int y : down)
                for (int j = 1; j <= 4; ++j) {
                    const int my = int(y + j * 0.2 * sp);
                    if (my >= int((ov + 150) * 0.98))
                        break;
                    line(w, oh - 3, my, oh, my);
                }
            for (int y : up)
                for (int j = 1; j <= 4; ++j) {
                    const int my = int(y - j * 0.2 * sp);
                    if (my <= int(ov * 1.02))
                        break;
                    line(w, oh - 3, my, oh, my);
                }
        }
    }
    // The bottom of the plot is -Y: the same text as the top, negated.
    // Each ends left of the axis's ticks, measured in its font.
    const std::string top = y_label(Y), bottom = "-" + top;
    XVT_FNTID font = nullptr;
    set_default_font(&font);
    xvt_font_set_size(font, 9);
    const int room_left = client.left + 2, room_right = oh - 6;
    ql_draw_label(w, font, room_left, room_right, ov + 5, QL_LABEL_RIGHT, top.c_str());
    ql_draw_label(w, font, room_left, room_right, ov + 155, QL_LABEL_RIGHT, bottom.c_str());
    ql_draw_label(w, font, room_left, room_right, ov + 80, QL_LABEL_RIGHT, "0");
    xvt_font_destroy(font);

    // Side texts.
    set_font_size(w, 7);
    const int sx = oh + 265;
    // Bands holding a special value are no part of the extremes: a
    // spectrum of nothing else has none.
    const bool no_values = !s.special.empty() &&
                           std::find(s.special.begin(), s.special.end(), -1) == s.special.end();
    text_at(w, sx, ov + 5, "Spectrum Max:");
    text_at(w, sx, ov + 20, no_values ? "none" : fmt("%g", s.max_double).c_str());
    text_at(w, sx, ov + 40, "Spectrum Min:");
    text_at(w, sx, ov + 55, no_values ? "none" : fmt("%g", s.min_double).c_str());
    text_at(w, sx, ov + 75, "Core Name:");
    text_at(w, sx, ov + 90, q->core_name[0] ? q->core_name : "not found");
    text_at(w, sx, ov + 110, "Core Unit:");
    const std::string unit = q->core_unit;
    if (unit.empty()) {
        text_at(w, sx, ov + 125, "not found");
    } else if (unit.size() >= 18) {
        text_at(w, sx, ov + 125, unit.substr(0, 17).c_str());
        text_at(w, sx, ov + 135, unit.substr(17, 17).c_str());
    } else {
        text_at(w, sx, ov + 125, unit.c_str());
    }

    // Zero line.
    set_pen(w, COLOR_BLUE);
    line(w, oh, z, oh + 255, z);

    // Under the band axis: the bands left out.
    for (size_t k = 0; k < s.left_out_lines.size(); ++k)
        text_at(w, client.left + 10, ov + 188 + 12 * int(k), s.left_out_lines[k].c_str());

    // Bars, and the points of the spectrum line; a band holding a special
    // value is absent: no bar, and the line breaks there.
    std::vector<PNT> points;
    std::vector<bool> starts;  // whether a point begins a piece of the line
    bool gap = true;
    for (int i = 0; i < bands; ++i) {
        if (size_t(i) < s.special.size() && s.special[i] >= 0) {
            gap = true;
            continue;
        }
        const int x = oh + xs[i];
        const double step = double(s.scale_s) * u;
        const double d = step > 0 ? std::trunc(double(s.value_s[i]) / step) : 0.0;
        const double end = double(z) - std::clamp(d, -1e9, 1e9);
        const int held = int(std::clamp(end, double(ov), double(ov + 150)));
        const long v = s.value_s[i];
        if (v >= s.tbarh_s && v <= s.mbarh_s) {
            set_pen(w, s.cvm_flag_array[i] == 1 ? COLOR_BLACK : COLOR_GREEN,
                    s.cvm_flag_array[i] == 1 ? P_SOLID : P_DOT);
            line(w, x, z, held == z ? x + 1 : x, held);
        }
        if (s.cvm_flag_array[i] != 0) {
            points.push_back(PNT{short(std::clamp(end, -32764.0, 32765.0)), short(x)});
            starts.push_back(gap);
            gap = false;
        }
    }
    // The spectrum line, cut at the plot's top and bottom.
    set_pen(w, COLOR_RED);
    for (size_t i = 1; i < points.size(); ++i) {
        if (starts[i])
            continue;
        int h1 = points[i - 1].h, v1 = points[i - 1].v, h2 = points[i].h, v2 = points[i].v;
        const int top_v = ov, bot_v = ov + 150;
        if ((v1 < top_v && v2 < top_v) || (v1 > bot_v && v2 > bot_v))
            continue;
        auto cut = [](int& ha, int& va, int hb, int vb, int at) {
            if (vb != va)
                ha = ha + (hb - ha) * (at - va) / (vb - va);
            va = at;
        };
        if (v1 < top_v)
            cut(h1, v1, h2, v2, top_v);
        else if (v1 > bot_v)
            cut(h1, v1, h2, v2, bot_v);
        if (v2 < top_v)
            cut(h2, v2, h1, v1, top_v);
        else if (v2 > bot_v)
            cut(h2, v2, h1, v1, bot_v);
        line(w, h1, v1, h2, v2);
    }

    // Scroll bars and their texts.
    auto bar_pos = [lo, hi](long limit) {
        return lo == hi ? 0 : int(2.0 * double(limit - lo) / double(hi - lo) * 32000.0 - 32000.0);
    };
    xvt_sbar_set_pos(xvt_win_get_ctl(w, kFloor), HVSCROLL, lo == hi ? kBarMin : bar_pos(s.tbarh_s));
    xvt_sbar_set_pos(xvt_win_get_ctl(w, kCeiling), HVSCROLL, lo == hi ? kBarMax : bar_pos(s.mbarh_s));
    xvt_sbar_set_pos(xvt_win_get_ctl(w, kUserScale), HVSCROLL, int(s.sbarh_s));
    text_at(w, 112, 240, fmt("User-Applied Scaling Factor: %g", u).c_str());
    text_at(w, 112, 283, fmt("Truncation Ceiling: %g", double(s.mbarh_s) / double(s.norm_factor)).c_str());
    text_at(w, 112, 315, fmt("Truncation Floor: %g", double(s.tbarh_s) / double(s.norm_factor)).c_str());
    text_at(w, 345, 258, "Band Scaling:");
    if (s.nat_scale_s == -1)
        s.nat_scale_s = s.scale_s;
}

// One scroll action on the floor or the ceiling.
void move_limit(long* v, long lo, long hi, long norm, SCROLL_CONTROL what, int pos)
{
    const long page = (hi - lo) / 16;
    switch (what) {
    case SC_LINE_UP: *v = *v - norm > lo ? *v - norm : lo; break;
    case SC_LINE_DOWN: *v = *v + norm < hi ? *v + norm : hi; break;
    case SC_PAGE_UP: *v = *v - page > lo ? *v - page : lo; break;
    case SC_PAGE_DOWN: *v = *v + page < hi ? *v + page : hi; break;
    case SC_THUMB: {
        const double t = (double(pos) / 32000.0 + 1.0) * 0.5;
        *v = long(double(hi) * t + double(lo) * (1.0 - t));
        break;
    }
    default: break;
    }
}

void e_control(WINDOW w, EVENT* ev, Specstate& s)
{
    const int id = ev->v.ctl.id;
    long lo = 0, hi = 0;
    limits_of(s, &lo, &hi);
    if (id == kFloor || id == kCeiling || id == kUserScale) {
        const SCROLL_CONTROL what = ev->v.ctl.ci.v.scroll.what;
        const int pos = ev->v.ctl.ci.v.scroll.pos;
        if (what == SC_THUMBTRACK)
            return;
        if (id == kUserScale) {
            switch (what) {
            case SC_LINE_UP: if (s.sbarh_s > kBarMin) --s.sbarh_s; break;
            case SC_LINE_DOWN: if (s.sbarh_s < kBarMax) ++s.sbarh_s; break;
            case SC_PAGE_UP: s.sbarh_s = std::max<long>(kBarMin, s.sbarh_s - 2000); break;
            case SC_PAGE_DOWN: s.sbarh_s = std::min<long>(kBarMax, s.sbarh_s + 2000); break;
            case SC_THUMB: s.sbarh_s = std::clamp<long>(pos, kBarMin, kBarMax); break;
            default: break;
            }
        } else {
            move_limit(id == kFloor ? &s.tbarh_s : &s.mbarh_s, lo, hi, s.norm_factor, what, pos);
        }
    } else if (id == kScaling) {
        WINDOW button = xvt_win_get_ctl(w, kScaling);
        if (button == NULL_WIN) {
            xvt_dm_post_error("Can't find requested button");
            return;
        }
        xvt_vobj_set_title(button, s.scale_flag == 0 ? "Descale" : "Do Scaling");
        s.scale_flag = s.scale_flag ? 0 : 1;
        compute_values(s);
        limits_of(s, &lo, &hi);
        s.tbarh_s = lo;
        s.mbarh_s = hi;
    } else if (id == kResetScale) {
        s.sbarh_s = 0;
    } else {
        return;
    }
    UpdateSpectrumDisplay(w, int(s.value_s.size()), s.value_s.data(), s.tbarh_s, s.mbarh_s, &s.scale_s);
}

void e_close(WINDOW w, Qstate* q)
{
    if (qube_window_open(q, q->curr_image_win)) {
        Genstate* ig = bundle_of(q->curr_image_win);
        if (ig && ig->istate && readout_shown(ig->istate->pixdisp))
            xvt_vobj_set_visible(ig->istate->pixdisp, FALSE);
    }
    // This spectrogram and the table under it close as the qube's
    // spectrogram does on a move.
    const WINDOW current = q->spectrogram_win;
    q->spectrogram_win = w;
    close_spec_window(q);
    if (current != w && qube_window_open(q, current))
        q->spectrogram_win = current;
}

void e_destroy(WINDOW w, Genstate* g, Qstate* q)
{
    auto it = states().find(w);
    if (it != states().end() && it->second->nav)
        xvt_nav_destroy(it->second->nav);
    xdRemoveHelpAssoc(w);
    if (g && g->lstate && !g->lstate->vflag)
        xvt_dm_post_error("Spectrogram Destroy - Invalid state");
    if (g && g->tstate)
        g->tstate->specflag = NULL_WIN;
    if (q && it != states().end() && q->specstate == it->second.get())
        q->specstate = nullptr;
    if (q && q->spectrogram_win == w) {
        xvt_vobj_get_outer_rect(w, &q->spec_closed_rct);
        q->spectrogram_win = NULL_WIN;
        // Its hidden table closes with it: the band image is the view
        // again, as when a move closes them.
        if (g && g->tstate && g->tstate->floating_table && q->floating_table) {
            q->floating_table = 0;
            q->existing_win = q->curr_image_win;
        }
    }
    if (it != states().end())
        states().erase(it);
    xvt_vobj_set_data(w, 0);
    // Its own bundle and the qube's go with their last holders.
    ql_window_let_go(w);
}

}  // namespace

Qstate* spectrum_qstate_of(Genstate* g)
{
    return g && g->tstate ? qube_state_of_dialog(g->tstate->second_paging_dialog) : nullptr;
}

Specstate* spectrogram_state_of(WINDOW spectrogram)
{
    auto it = states().find(spectrogram);
    return it == states().end() ? nullptr : it->second.get();
}

void ql_register_win_124(void) { xvt_res_register_window(&kWindow); }

void do_data_values(int last_band_d, double* center_array_d, Genstate* genstate_d, double* value_double_d,
                    char* cvm_flag_array_d, double* max_double_p, double* min_double_p, long* norm_factor_p,
                    long* value_s_d, long* scale_s_p, long* maxval_s_p, long* minval_s_p, short scale_flag_d)
{
    const Tstate* t = genstate_d && genstate_d->tstate ? genstate_d->tstate : nullptr;
    if (!t || !t->spectrum_array || last_band_d <= 0)
        return;
    const Qstate* q = spectrum_qstate_of(genstate_d);
    const cv_detail::NoDataMarks specials =
        q ? qube_special_marks(q->special_vals, q->core_item_type, q->core_item_bytes) : cv_detail::NoDataMarks();
    const qs_band_values v = qs_compute_band_values(last_band_d, t->spectrum_array, t->base_array, t->mult_array,
                                                    t->core_valid_min, t->core_valid_max, scale_flag_d != 0,
                                                    &specials, std::clamp(t->bands_held, 0, last_band_d));
    for (int i = 0; i < last_band_d; ++i) {
        center_array_d[i] = t->center_array ? t->center_array[i] : 0.0;
        value_double_d[i] = v.shown[i];
        cvm_flag_array_d[i] = v.flag[i];
        value_s_d[i] = v.value_s[i];
    }
    *max_double_p = v.max_double;
    *min_double_p = v.min_double;
    *norm_factor_p = v.norm_factor;
    *scale_s_p = 1;
    *maxval_s_p = v.maxval_s;
    *minval_s_p = v.minval_s;
}

void do_min_max(long orig_min, long orig_max, long* trunc_min_p, long* trunc_max_p)
{
    qs_trunc_limits(orig_min, orig_max, trunc_min_p, trunc_max_p);
}

double do_user_scale(long pos) { return qs_user_scale(pos); }

void UpdateSpectrumDisplay(WINDOW win, int last_band_u, long* value_s_u, long tbarh_s_u, long mbarh_s_u,
                           long* scale_s_u)
{
    *scale_s_u = qs_refit_scale(std::vector<long>(value_s_u, value_s_u + std::max(0, last_band_u)), tbarh_s_u,
                                mbarh_s_u);
    xvt_dwin_invalidate_rect(win, nullptr);
    xvt_dwin_update(win);
    force_redraw(win);
}

void force_redraw(WINDOW win)
{
    xvt_vobj_set_visible(win, FALSE);
    xvt_vobj_set_visible(win, TRUE);
}

long WIN_SPECTRUM_eh(WINDOW xdWindow, EVENT* xdEvent)
{
    Genstate* g = bundle_of(xdWindow);
    if (xdEvent->type == E_CREATE && g) {
        // Held from its first event, whatever the create step finds: its
        // destroy gives both back.
        ql_bundle_hold(g, xdWindow);
        qube_window_holds(spectrum_qstate_of(g), xdWindow, true);
    }
    // The qube's state, whole for as long as this window holds its bundle.
    Qstate* q = qube_state_of_window(xdWindow);
    if (xdEvent->type == E_DESTROY) {
        e_destroy(xdWindow, g, q);
        return 0;
    }
    if (!q || !g->lstate)
        return 0;
    switch (xdEvent->type) {
    case E_CREATE: e_create(xdWindow, g, q); break;
    case E_CLOSE: e_close(xdWindow, q); break;
    case E_SIZE: xvt_vobj_get_outer_rect(xdWindow, &q->spec_rct[0]); break;
    case E_UPDATE:
        if (Specstate* s = spectrogram_state_of(xdWindow); s && !s->value_s.empty())
            e_update(xdWindow, *s, q);
        else
            xvt_dwin_clear(xdWindow, COLOR(xvt_vobj_get_attr(xdWindow, ATTR_BACK_COLOR)));
        break;
    case E_CONTROL:
        if (Specstate* s = spectrogram_state_of(xdWindow); s && !s->value_s.empty())
            e_control(xdWindow, xdEvent, *s);
        break;
    default: break;
    }
    return 0;
}

WINDOW open_spectrogram(WINDOW table_win)
{
    Genstate* tg = bundle_of(table_win);
    Qstate* q = spectrum_qstate_of(tg);
    if (!tg || !tg->tstate || !tg->lstate || !q)
        return NULL_WIN;
    WIN_DEF* def = xvt_res_get_win_def(QL_WIN_SPECTRUM);
    if (!def) {
        xvt_dm_post_error("Plot Qube Spectrum - unable to find window definition");
        return NULL_WIN;
    }
    def->units = 0;
    const RCT& i = q->i_rct;
    def->rct.top = short(i.top + 120);
    def->rct.left = short(i.left + 10);
    def->rct.bottom = short(def->rct.top + 450);
    def->rct.right = short(def->rct.left + 450);
    const RCT& now = q->spec_rct[0];
    const RCT& was = q->old_spec_rct[0];
    if (was.top != was.bottom) {
        def->rct.top = short(def->rct.top + now.top - was.top);
        def->rct.left = short(def->rct.left + now.left - was.left);
        def->rct.bottom = short(def->rct.bottom + now.bottom - was.bottom);
        def->rct.right = short(def->rct.right + now.right - was.right);
    }
    // A later spectrogram of the qube takes the place of the one before
    // (still open when a click replaces it, closed when the view went back
    // to the band); the first keeps clear of the read-out.
    RCT last = q->spec_closed_rct;
    if (qube_window_open(q, q->spectrogram_win)) {
        xvt_vobj_get_outer_rect(q->spectrogram_win, &last);
        // It closes with its table once this one is made: its place is free.
        const Genstate* old = bundle_of(q->spectrogram_win);
        const WINDOW leaving[2] = {q->spectrogram_win, old && old->tstate ? old->tstate->underlying_win : NULL_WIN};
        xvt_win_def_replaces(def, leaving, leaving[1] != NULL_WIN && leaving[1] != table_win ? 2 : 1);
    }
    if (last.bottom > last.top)
        xvt_win_def_place_outer(def, last.left, last.top);
    else
        spectrum_view_keep_clear(q, def, false);
    tg->tstate->underlying_win = table_win;

    // The spectrogram's own bundle: the product's name, the Qube Control
    // Center, the table under it, and for its create event the spectrum.
    Genstate* sg = ql_bundle_create("Plot Qube Spectrum");
    if (!sg) {
        xvt_res_free_win_def(def);
        return NULL_WIN;
    }
    sg->tstate = static_cast<Tstate*>(xvt_mem_zalloc(sizeof(Tstate)));
    if (!sg->tstate) {
        ql_bundle_free(sg);
        xvt_res_free_win_def(def);
        ql_error_no_memory("Plot Qube Spectrum");
        return NULL_WIN;
    }
    std::memcpy(sg->lstate->file_id, tg->lstate->file_id, sizeof sg->lstate->file_id);
    std::memcpy(sg->lstate->file_path, tg->lstate->file_path, sizeof sg->lstate->file_path);
    sg->lstate->vflag = 1;
    Tstate* st = sg->tstate;
    const Tstate* tt = tg->tstate;
    st->is_from_qube = 1;
    st->second_paging_dialog = tt->second_paging_dialog;
    st->underlying_win = table_win;
    st->floating_table = tt->floating_table;
    st->bands_in_qube = tt->bands_in_qube;
    st->bands_held = tt->bands_held;
    st->core_valid_min = tt->core_valid_min;
    st->core_valid_max = tt->core_valid_max;
    // Borrowed for the create event only: the spectrogram copies them.
    st->spectrum_array = tt->spectrum_array;
    st->base_array = tt->base_array;
    st->mult_array = tt->mult_array;
    st->center_array = tt->center_array;
    st->unit_string = tt->unit_string;
    WINDOW task = xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN);
    WINDOW w = xvt_win_create_def(def, task, -1L, WIN_SPECTRUM_eh, reinterpret_cast<long>(sg));
    // A window whose destroy ran in its create step gave its bundle back.
    if (w == NULL_WIN || !ql_window_holds(w, sg)) {
        if (w == NULL_WIN)
            ql_bundle_free(sg);  // no window took it
        xvt_res_free_win_def(def);
        xvt_dm_post_error("Plot Qube Spectrum - unable to create window");
        return NULL_WIN;
    }
    st->spectrum_array = st->base_array = st->mult_array = st->center_array = nullptr;
    st->unit_string = nullptr;
    // A floating spectrum's table is hidden under its spectrogram: nothing
    // else would ever show or close it, so it closes with the spectrogram,
    // however that goes.
    if (st->floating_table) {
        ql_window_join(table_win);
        ql_window_closes_with(table_win, w);
    }
    // Each window that said why it cannot show needs no second box.
    if (const QlStepMark step; !open_secondary_window(table_win, def) && !step.settled())
        xvt_dm_post_warning("Can't display secondary data window");
    if (const QlStepMark step; !open_backplane_window(table_win, def) && !step.settled())
        xvt_dm_post_warning("Can't display backplane data window");
    xvt_res_free_win_def(def);
    return w;
}

void spectrum_view_keep_clear(const Qstate* q, WIN_DEF* def, bool beside_spectrogram)
{
    std::vector<RCT> keep;
    const WINDOW image = q->curr_image_win;
    Genstate* ig = qube_window_open(q, image) ? bundle_of(image) : nullptr;
    RCT r{};
    if (ig && ig->istate && readout_shown(ig->istate->pixdisp) && xvt_vobj_get_outer_rect(ig->istate->pixdisp, &r)) {
        PNT corners[2] = {{r.top, r.left}, {r.bottom, r.right}};
        xvt_vobj_translate_points(image, xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN), corners, 2);
        keep.push_back(RCT{corners[0].v, corners[0].h, corners[1].v, corners[1].h});
    }
    if (beside_spectrogram)
        for (WINDOW w : {q->spectrogram_win, q->sec_win})
            if (qube_window_open(q, w) && xvt_vobj_get_outer_rect(w, &r))
                keep.push_back(r);
    xvt_win_def_keep_clear(def, keep.data(), int(keep.size()));
}

// band_selection_dialog.cpp - the band selection dialog 132: the red, green
// and blue bands of a multi-band IMAGE and a strength for each colour;
// Apply builds the colour composite into a new multi-band window, or into
// the window the dialog was opened from.
//
// The dialog's data is the product's bundle; the choice is kept in its label
// state.  Bands run from 1 to the image's BANDS.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "image_display.h"
#include "menu_ops.h"
#include "open_product.h"
#include "resources.h"

namespace {

const XVT_RES_CTL kControls[] = {
    {WC_TEXT, 1, {10, 10, 28, 120}, "Number of bands:", 0},
    {WC_TEXT, 16, {10, 130, 28, 190}, "", 0},
    {WC_TEXT, 2, {40, 80, 58, 160}, "Band", 0},
    {WC_TEXT, 35, {40, 290, 58, 380}, "Strength", 0},
    // red
    {WC_TEXT, 3, {66, 10, 84, 70}, "Red", 0},
    {WC_PUSHBUTTON, 5, {64, 80, 86, 104}, "<", 0},
    {WC_TEXT, 19, {66, 108, 84, 140}, "1", 0},
    {WC_PUSHBUTTON, 6, {64, 144, 86, 168}, ">", 0},
    {WC_EDIT, 12, {64, 176, 86, 226}, "", 0},
    {WC_TEXT, 20, {66, 234, 84, 284}, "Red", 0},
    {WC_PUSHBUTTON, 26, {64, 290, 86, 314}, "-", 0},
    {WC_TEXT, 23, {66, 318, 84, 350}, "1.0", 0},
    {WC_PUSHBUTTON, 27, {64, 354, 86, 378}, "+", 0},
    {WC_EDIT, 32, {64, 386, 86, 436}, "", 0},
    // green
    {WC_TEXT, 4, {96, 10, 114, 70}, "Green", 0},
    {WC_PUSHBUTTON, 7, {94, 80, 116, 104}, "<", 0},
    {WC_TEXT, 17, {96, 108, 114, 140}, "1", 0},
    {WC_PUSHBUTTON, 8, {94, 144, 116, 168}, ">", 0},
    {WC_EDIT, 13, {94, 176, 116, 226}, "", 0},
    {WC_TEXT, 21, {96, 234, 114, 284}, "Green", 0},
    {WC_PUSHBUTTON, 28, {94, 290, 116, 314}, "-", 0},
    {WC_TEXT, 24, {96, 318, 114, 350}, "1.0", 0},
    {WC_PUSHBUTTON, 29, {94, 354, 116, 378}, "+", 0},
    {WC_EDIT, 33, {94, 386, 116, 436}, "", 0},
    // blue
    {WC_TEXT, 15, {126, 10, 144, 70}, "Blue", 0},
    {WC_PUSHBUTTON, 9, {124, 80, 146, 104}, "<", 0},
    {WC_TEXT, 18, {126, 108, 144, 140}, "1", 0},
    {WC_PUSHBUTTON, 10, {124, 144, 146, 168}, ">", 0},
    {WC_EDIT, 14, {124, 176, 146, 226}, "", 0},
    {WC_TEXT, 22, {126, 234, 144, 284}, "Blue", 0},
    {WC_PUSHBUTTON, 30, {124, 290, 146, 314}, "-", 0},
    {WC_TEXT, 25, {126, 318, 144, 350}, "1.0", 0},
    {WC_PUSHBUTTON, 31, {124, 354, 146, 378}, "+", 0},
    {WC_EDIT, 34, {124, 386, 146, 436}, "", 0},
    {WC_PUSHBUTTON, 11, {160, 180, 186, 270}, "Apply", CTL_FLAG_DEFAULT},
};

const XVT_RES_WIN kDialog = {
    QL_DLG_BAND_SELECTION, WD_MODELESS, {200, 200, 400, 650}, "Band Selection", WSF_CLOSE, 0,
    kControls, int(std::size(kControls)),
};

Genstate* bundle_of(WINDOW w) { return reinterpret_cast<Genstate*>(xvt_vobj_get_data(w)); }

// The control's text; false after `missing` is posted.
bool get_text(WINDOW dlg, int id, std::string* out, size_t max, const char* missing)
{
    const WINDOW c = xvt_win_get_ctl(dlg, id);
    if (c == NULL_WIN) {
        xvt_dm_post_error("%s", missing);
        return false;
    }
    char buf[64] = {};
    xvt_vobj_get_title(c, buf, int(std::min(max + 1, sizeof buf)));
    *out = buf;
    return true;
}

bool set_text(WINDOW dlg, int id, const std::string& text, const char* missing)
{
    const WINDOW c = xvt_win_get_ctl(dlg, id);
    if (c == NULL_WIN) {
        xvt_dm_post_error("%s", missing);
        return false;
    }
    xvt_vobj_set_title(c, text.c_str());
    return true;
}

long leading_int(const std::string& s) { return std::strtol(s.c_str(), nullptr, 10); }

std::string missing_for(const char* fmt, const char* colour)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, colour);
    return buf;
}

void paint(WINDOW dlg, int id, COLOR c)
{
    const WINDOW ctl = xvt_win_get_ctl(dlg, id);
    if (ctl == NULL_WIN)
        return;
    XVT_COLOR_COMPONENT list[2] = {{XVT_COLOR_FOREGROUND, c}, {XVT_COLOR_TYPE(0), 0}};
    xvt_ctl_set_colors(ctl, list, XVT_COLOR_ACTION_SET);
}

bool get_float_vals(WINDOW dlg, int id, float* value)
{
    std::string s;
    if (!get_text(dlg, id, &s, 10, "Select Band -- couldn't find static text window"))
        return false;
    if (s.empty() || s[0] == '1') {
        *value = 1.0f;
    } else if (s.size() >= 3 && s[0] == '0' && s[1] == '.' && std::isdigit(static_cast<unsigned char>(s[2]))) {
        *value = float(s[2] - '0') / 10.0f;
    } else if (s.size() >= 2 && s[0] == '.' && std::isdigit(static_cast<unsigned char>(s[1]))) {
        *value = float(s[1] - '0') / 10.0f;
    } else {
        *value = 1.0f;
    }
    return true;
}

// The band number typed into an edit field: digits only, 1 to the band
// count.  An empty field is no entry and changes nothing.  False after a
// message (the band text is then unchanged).
bool color_edit(WINDOW dlg, const char* colour, int edit_id, int text_id)
{
    std::string typed, count;
    if (!get_text(dlg, edit_id, &typed, 10, missing_for("Select Band -- couldn't find %s edit window", colour).c_str()))
        return false;
    if (typed.empty())
        return true;
    if (!get_text(dlg, 16, &count, 10, "Select Band -- couldn't find static text window"))
        return false;
    const long bands = leading_int(count);
    bool ok = typed.size() <= 3;
    for (char ch : typed)
        ok = ok && std::isdigit(static_cast<unsigned char>(ch));
    ok = ok && ql_band_in_range(leading_int(typed), bands);
    if (!ok) {
        xvt_dm_post_note("Entry must be an integer with a value of at least 1 and less than %ld", bands + 1);
        return false;
    }
    return set_text(dlg, text_id, typed, missing_for("Select Band -- couldn't find %s text window", colour).c_str());
}

// The strength typed into an edit field: "1.0", ".d" or "0.d" (cut to
// that); an empty field is no entry.  False after a message.
bool strength_edit(WINDOW dlg, const char* colour, int text_id, int edit_id)
{
    std::string typed;
    if (!get_text(dlg, edit_id, &typed, 10,
                  missing_for("Select Band -- couldn't find %s strength edit window", colour).c_str()))
        return false;
    if (typed.empty())
        return true;
    const bool ok = typed.rfind("1.0", 0) == 0 || typed.rfind(".", 0) == 0 || typed.rfind("0.", 0) == 0;
    if (!ok) {
        xvt_dm_post_note("value must be at least 0 but not greater than 1.0");
        return false;
    }
    typed.resize(std::min(typed.size(), size_t(typed[0] == '.' ? 2 : 3)));
    return set_text(dlg, text_id, typed,
                    missing_for("Select Band -- couldn't find %s strength text window", colour).c_str());
}

const char* const kColour[3] = {"red", "green", "blue"};
const int kBandText[3] = {19, 17, 18};

// The edit fields (12-14 bands, 32-34 strengths) typed into and not yet
// checked, per dialog.  A field is checked when it loses the focus after
// typing; Apply checks whatever is still unchecked (a press that did not
// take the focus from the field) before it reads the choice.  A field only
// clicked into and out of holds no new entry and is not checked.
std::map<WINDOW, std::set<int>>& unchecked_entries()
{
    static std::map<WINDOW, std::set<int>> m;
    return m;
}

// Checks the entry of edit field `id` and takes it when valid.  False
// after a message.
bool check_entry(WINDOW dlg, int id)
{
    unchecked_entries()[dlg].erase(id);
    if (id >= 12 && id <= 14)
        return color_edit(dlg, kColour[id - 12], id, kBandText[id - 12]);
    return strength_edit(dlg, kColour[id - 32], id - 9, id);
}

// Every entry still unchecked; false after the first refused one.
bool check_unchecked_entries(WINDOW dlg)
{
    const std::set<int> ids = unchecked_entries()[dlg];
    for (int id : ids)
        if (!check_entry(dlg, id))
            return false;
    return true;
}

void step_band(WINDOW dlg, const char* colour, int text_id, int delta)
{
    std::string count = "0", v;
    if (delta > 0 &&
        !get_text(dlg, 16, &count, 10, "Select Band -- couldn't find static text window for the number of bands"))
        return;
    if (!get_text(dlg, text_id, &v, 10, missing_for("Select Band -- couldn't find static text window for %s band", colour).c_str()))
        return;
    long b = leading_int(v);
    if (delta < 0 && b > 1)
        --b;
    if (delta > 0 && b < leading_int(count))
        ++b;
    set_text(dlg, text_id, std::to_string(b), "Select Band -- couldn't find static text window");
}

void step_strength(WINDOW dlg, int text_id, bool up)
{
    std::string v;
    if (!get_text(dlg, text_id, &v, 8, "Select Band -- couldn't find static text window"))
        return;
    char buf[10] = {};
    std::strncpy(buf, v.c_str(), 8);
    if (up)
        incr_the_digits(buf);
    else
        decr_the_digits(buf);
    set_text(dlg, text_id, buf, "Select Band -- couldn't find static text window");
}

// Apply: true when the dialog is to close.
bool apply_selection(WINDOW dlg)
{
    Genstate* g = bundle_of(dlg);
    if (!g || !g->lstate || !g->istate) {
        xvt_dm_post_error("Band Selection - invalid state");
        return true;
    }
    Lstate* l = g->lstate;
    if (!check_unchecked_entries(dlg))
        return false;
    int* bands[3] = {&l->red_band, &l->green_band, &l->blue_band};
    float* strs[3] = {&l->red_str, &l->green_str, &l->blue_str};
    const int band_ids[3] = {19, 17, 18}, str_ids[3] = {23, 24, 25};
    std::string count;
    if (!get_text(dlg, 16, &count, 10, "Select Band -- couldn't find static text window"))
        return false;
    int chosen[3];
    float strength[3];
    for (int c = 0; c < 3; ++c) {
        std::string v;
        if (!get_text(dlg, band_ids[c], &v, 10, "Select Band -- couldn't find static text window"))
            return false;
        chosen[c] = int(leading_int(v));
        if (!get_float_vals(dlg, str_ids[c], &strength[c]))
            return false;
    }
    for (int c = 0; c < 3; ++c) {
        if (!ql_band_in_range(chosen[c], leading_int(count))) {
            xvt_dm_post_note("The band choices must be 1 to %ld", leading_int(count));
            return false;
        }
    }
    for (int c = 0; c < 3; ++c) {
        *bands[c] = chosen[c];
        *strs[c] = strength[c];
    }
    if (l->bnd_sel_flag != 1) {
        // First opening: the new window holds the bundle too; when no
        // window comes, this dialog's close frees it.
        l->bndflag = NULL_WIN;
        open_msbi(g);
        return true;
    }
    // Rebuild into the window this dialog came from.
    const WINDOW win = l->iwptr;
    if (!xvt_vobj_is_valid(win)) {
        xvt_dm_post_error("Band Selection - the multi-band window is gone");
        return true;
    }
    if (!msi_read_image(g))
        return false;
    Istate* i = g->istate;
    XVT_IMAGE img = ql_take_composite(g);
    if (!img)
        return false;
    if (i->curr_image)
        xvt_image_destroy(i->curr_image);
    i->curr_image = img;
    ql_turn_composite(i);
    if (l->lines_too_big || l->line_samples_too_big)
        set_large_menu_items(win, g);
    i->origin = get_image_origin(i);
    xvt_dwin_invalidate_rect(win, nullptr);
    return true;
}

void dlg132_create(WINDOW dlg)
{
    Genstate* g = bundle_of(dlg);
    ql_bundle_hold(g, dlg);
    if (!g || !g->lstate || !g->lstate->op)
        return;
    long bands = 0;
    if (!ql_label_long(g->lstate->op, "BANDS", &bands, "Open Image - get number of BANDS failed"))
        return;
    if (xvt_win_get_ctl(dlg, 16) == NULL_WIN) {
        xvt_dm_post_error("Select Band -- couldn't find static text window");
        return;
    }
    if (g->istate)
        g->istate->number_of_bands = bands;
    set_text(dlg, 16, std::to_string(bands), "Select Band -- couldn't find static text window");
    g->lstate->bndflag = dlg;
    g->lstate->bnd_sel_flag = 0;
    // Left unanswered in a timed show, it goes with its product.
    ql_close_with_timed_show(dlg);
}

bool lost_focus(const EVENT* ev)
{
    return ev->v.ctl.ci.v.edit.focus_change && !ev->v.ctl.ci.v.edit.active;
}

}  // namespace

void incr_the_digits(char* s)
{
    if (s[0] == '1') {
        std::strcpy(s, "1.0");
    } else if (s[0] == '0' && s[1] == '.') {
        if (s[2] == '9')
            std::strcpy(s, "1.0");
        else if (s[2] >= '0' && s[2] <= '8')
            ++s[2];
    }
}

void decr_the_digits(char* s)
{
    if (s[0] == '1')
        std::strcpy(s, "0.9");
    else if (s[0] == '0' && s[1] == '.' && s[2] >= '1' && s[2] <= '9')
        --s[2];
}

void ql_register_dlg_132(void) { xvt_res_register_window(&kDialog); }

long DLG_132_eh(WINDOW xdWindow, EVENT* xdEvent)
{
    switch (xdEvent->type) {
    case E_CREATE:
        paint(xdWindow, 3, 0xFF0000);
        paint(xdWindow, 4, 0x00FF00);
        paint(xdWindow, 15, 0x0000FF);
        paint(xdWindow, 20, 0xFF0000);
        paint(xdWindow, 21, 0x00FF00);
        paint(xdWindow, 22, 0x0000FF);
        dlg132_create(xdWindow);
        break;
    case E_DESTROY: {
        xdRemoveHelpAssoc(xdWindow);
        unchecked_entries().erase(xdWindow);
        Genstate* g = bundle_of(xdWindow);
        if (g && g->lstate && g->lstate->bndflag == xdWindow)
            g->lstate->bndflag = NULL_WIN;
        // The dialog of a first opening that goes without Apply is the
        // bundle's last holder, and frees it.
        ql_window_let_go(xdWindow);
        break;
    }
    case E_CLOSE: xvt_vobj_destroy(xdWindow); break;
    case E_TIMER: xvt_vobj_destroy(xdWindow); break;  // a timed show's close
    case E_CONTROL: {
        const int id = xdEvent->v.ctl.id;
        switch (id) {
        case 5: case 7: case 9: step_band(xdWindow, kColour[(id - 5) / 2], kBandText[(id - 5) / 2], -1); break;
        case 6: case 8: case 10: step_band(xdWindow, kColour[(id - 6) / 2], kBandText[(id - 6) / 2], +1); break;
        case 11:
            if (apply_selection(xdWindow))
                xvt_vobj_destroy(xdWindow);
            break;
        case 12: case 13: case 14:
        case 32: case 33: case 34:
            if (!xdEvent->v.ctl.ci.v.edit.focus_change)
                unchecked_entries()[xdWindow].insert(id);  // typed into
            else if (lost_focus(xdEvent) && unchecked_entries()[xdWindow].count(id))
                check_entry(xdWindow, id);
            break;
        case 26: case 28: case 30: step_strength(xdWindow, 23 + (id - 26) / 2, false); break;
        case 27: case 29: case 31: step_strength(xdWindow, 23 + (id - 27) / 2, true); break;
        default: break;
        }
        break;
    }
    default: break;
    }
    return 0;
}

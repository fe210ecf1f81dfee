// multiband_window.cpp - the multi-band image window 130: a red/green/blue
// colour composite of three bands of an IMAGE, with scroll bars, the pixel
// read-out, the image commands, Band Selection and Band Min/Max.
//
// The window keeps nothing of its own: the product's bundle holds the
// composite image (curr_image, RGB) and the band choice.  The composite is
// built before the window is created (open_msbi) and handed over in memory.
// The band selection dialog and the band minimum and maximum window work on
// this window's bundle, so they close with it.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "image_display.h"
#include "menu_ops.h"
#include "open_product.h"
#include "resources.h"

namespace {

constexpr short kReadoutHeight = 20;

const XVT_RES_WIN kWindow = {
    QL_WIN_MULTIBAND_RID, W_DOC, {413, 488, 603, 938}, "Quorvel - Image from Multi Band Image",
    WSF_SIZE | WSF_CLOSE, QL_MENUBAR_PRODUCT, nullptr, 0,
};

Genstate* bundle_of(WINDOW w) { return reinterpret_cast<Genstate*>(xvt_vobj_get_data(w)); }

bool usable(Genstate* g) { return g && g->lstate && g->lstate->vflag && g->istate; }

void multiband_update_menus(WINDOW w)
{
    struct Item {
        MENU_TAG tag;
        bool on;
    };
    const bool exports = ql_exports_allowed(bundle_of(w));
    const Item items[] = {
        {1008, false},
        {1042, menu2_stretch_display != nullptr},
        {1027, menu2_image_invert != nullptr},
        {1023, menu2_undo_display != nullptr},
        {1028, menu2_stretch_image != nullptr},
        {1050, false},
        {1052, false},
        {1054, false},
        {1032, false},
        {1057, false},
        // Exports write 8-bit pixels, which a composite lacks.
        {1024, exports},
        {1025, exports},
        {1062, exports},
        {1063, exports},
        {1051, menu2_full_label != nullptr},
        {1048, menu2_parameters != nullptr},
        {1047, menu2_hierarchy != nullptr},
        {1053, true},
        {1056, true},
    };
    for (const Item& it : items)
        xvt_menu_set_item_enabled(w, it.tag, it.on ? TRUE : FALSE);
}

char* copy_direction(OBJDESC* op, const char* kwd, const char* dflt)
{
    char* v = nullptr;
    std::string s = (KyKwdValuetoStr(kwd, op, &v) == 0 && v) ? v : dflt;
    s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
    char* out = static_cast<char*>(xvt_mem_zalloc(s.size() + 1));
    if (!out) {
        ql_error_no_memory("Open MSBI - unable to allocate the display directions");
        return nullptr;
    }
    std::memcpy(out, s.c_str(), s.size());
    return out;
}

}  // namespace

void ql_turn_composite(Istate* i)
{
    const bool turn = (i->line_dir && std::strcmp(i->line_dir, "DOWN") != 0) ||
                      (i->sample_dir && std::strcmp(i->sample_dir, "RIGHT") != 0);
    if (!turn)
        return;
    XVT_IMAGE turned = rotate_image(i->curr_image, i->line_dir, i->sample_dir, 1);
    if (turned) {
        xvt_image_destroy(i->curr_image);
        i->curr_image = turned;
    }
}

void ql_register_win_130(void) { xvt_res_register_window(&kWindow); }

// A composite built for a window that never took it: the caller frees the
// bundle, and a later bundle at the same address must not find it.
static void drop_composite(Genstate* genstate)
{
    if (XVT_IMAGE left = ql_take_composite(genstate))
        xvt_image_destroy(left);
}

WINDOW open_msbi(Genstate* genstate)
{
    ql_restore_profile();
    Lstate* l = genstate->lstate;
    Istate* i = genstate->istate;
    OBJDESC* op = l->op;
    long ls = 0, lines = 0, bits = 0, bands = 0;
    char* stype = nullptr;
    if (!ql_label_long(op, "LINE_SAMPLES", &ls, "Open MSBI - get LINE_SAMPLES failed") ||
        !ql_label_long(op, "LINES", &lines, "Open MSBI - get LINES failed") ||
        !ql_label_long(op, "SAMPLE_BITS", &bits, "Open MSBI - get SAMPLE_BITS failed") ||
        !ql_label_text(op, "SAMPLE_TYPE", &stype, "Open MSBI - get SAMPLE_TYPE failed") ||
        !ql_label_long(op, "BANDS", &bands, "Open Image - get number of BANDS failed"))
        return NULL_WIN;
    l->line_samples_too_big = ls > 8000;
    l->lines_too_big = lines > 8000;
    xvt_mem_free(i->line_dir);
    xvt_mem_free(i->sample_dir);
    i->line_dir = copy_direction(op, "LINE_DISPLAY_DIRECTION", "DOWN");
    i->sample_dir = copy_direction(op, "SAMPLE_DISPLAY_DIRECTION", "RIGHT");
    if (!i->line_dir || !i->sample_dir)
        return NULL_WIN;
    i->lines = lines;
    i->line_samples = ls;
    i->sample_bits = bits;
    i->number_of_bands = bands;
    i->sign = std::strstr(stype, "UNSIGNED") ? 0 : 1;
    if (bits != 8 && bits != 16 && bits != 32) {
        xvt_dm_post_error("Open Image - SAMPLE_BITS not equal to 8, 16, or 32");
        return NULL_WIN;
    }
    if (!msi_read_image(genstate))
        return NULL_WIN;
    l->vflag = 1;

    WIN_DEF* def = xvt_res_get_win_def(QL_WIN_MULTIBAND_RID);
    if (!def) {
        drop_composite(genstate);
        xvt_dm_post_error("Open Image - unable to find window definition");
        return NULL_WIN;
    }
    def->rct.top = 413;
    def->rct.left = 488;
    l->sbflag = ql_size_image_window(def, lines, ls, 400, 800, 600) ? 1 : 0;
    l->org.h = l->org.v = 0;
    const WINDOW w = xvt_win_create_def(def, xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN), -1, WIN_130_eh,
                                        reinterpret_cast<long>(genstate));
    xvt_res_free_win_def(def);
    if (w == NULL_WIN || !xvt_vobj_is_valid(w)) {
        drop_composite(genstate);
        xvt_dm_post_error("Open Image - unable to create window");
        return NULL_WIN;
    }
    return w;
}

static long multibanded_image_create(WINDOW xdWindow)
{
    Genstate* g = bundle_of(xdWindow);
    if (!g || !g->lstate || !g->lstate->vflag || !g->istate) {
        xvt_dm_post_error("Image Create - invalid state");
        xvt_vobj_set_data(xdWindow, 0);
        xvt_vobj_destroy(xdWindow);
        return 0;
    }
    Lstate* l = g->lstate;
    Istate* i = g->istate;
    // A create that stops leaves the bundle to the caller (open_msbi's
    // caller frees it): the window lets go of it before it closes.
    const auto give_up = [&] {
        if (l->iwptr == xdWindow)
            l->iwptr = NULL_WIN;
        if (xvt_vobj_is_valid(i->pixdisp))
            xvt_vobj_destroy(i->pixdisp);
        i->pixdisp = NULL_WIN;
        xvt_vobj_set_data(xdWindow, 0);
        xvt_vobj_destroy(xdWindow);
        return 0L;
    };
    l->iwptr = xdWindow;
    i->pixdisp = NULL_WIN;
    // The bundle has its composite window from now on: a band selection
    // rebuilds into it, and the exports (8-bit pixels only) stay off.
    l->bnd_sel_flag = 1;
    multiband_update_menus(xdWindow);
    if (g->tstate)
        g->tstate->magnification = 1;
    qlerrwin = xdWindow;
    xvt_vobj_set_title(xdWindow, ql_title("Quorvel - Image from Multi Band Image - ", l->file_id).c_str());

    RCT client{};
    xvt_vobj_get_client_rect(xdWindow, &client);
    RCT r;
    xvt_rect_set(&r, client.left, short(client.bottom - kReadoutHeight), short(client.left + 450), client.bottom);
    i->pixdisp = xvt_ctl_create(WC_TEXT, &r, "", xdWindow, 0, 0, 1);
    if (i->pixdisp == NULL_WIN) {
        xvt_dm_post_error("Image - unable to create pixel display");
        return give_up();
    }
    // Black text on white, as in the image window, whatever the image
    // under it.
    XVT_COLOR_COMPONENT colours[] = {{XVT_COLOR_FOREGROUND, COLOR_BLACK},
                                     {XVT_COLOR_BACKGROUND, COLOR_WHITE},
                                     {XVT_COLOR_NULL, 0}};
    xvt_ctl_set_colors(i->pixdisp, colours, XVT_COLOR_ACTION_SET);
    xvt_vobj_set_visible(i->pixdisp, FALSE);

    if (i->curr_image)
        xvt_image_destroy(i->curr_image);
    i->curr_image = ql_take_composite(g);
    if (!i->curr_image) {
        xvt_dm_post_error("Image Create - the colour composite was not built");
        return give_up();
    }
    // From here the window holds the bundle, and the composite goes with
    // the bundle's last holder.
    ql_bundle_hold(g, xdWindow);
    ql_bundle_on_last_release(g, drop_composite);
    if (l->lines_too_big || l->line_samples_too_big)
        set_large_menu_items(xdWindow, g);
    ql_turn_composite(i);
    i->origin = get_image_origin(i);
    xvt_dwin_invalidate_rect(xdWindow, nullptr);
    if (l->sbflag)
        scroll_sync(xdWindow, client.bottom, client.right);
    if (timed_browse == 1) {
        l->timed_start = 1;
        xvt_timer_create(xdWindow, 2L * browse_interval);
    }
    return 1;
}

static long multibanded_image_e_destroy(WINDOW xdWindow)
{
    if (qlerrwin == xdWindow)
        qlerrwin = NULL_WIN;
    // The band dialog, window 133 and the label windows opened from this
    // one go first, while the composite they read is whole.
    ql_window_close_dependants(xdWindow);
    Genstate* g = bundle_of(xdWindow);
    if (g && g->lstate && g->lstate->iwptr == xdWindow)
        g->lstate->iwptr = NULL_WIN;
    xvt_vobj_set_data(xdWindow, 0);
    // A create that stopped gave the bundle back and holds nothing.
    ql_window_let_go(xdWindow);
    return 1;
}

long WIN_130_eh(WINDOW xdWindow, EVENT* xdEvent)
{
    switch (xdEvent->type) {
    case E_CREATE:
        for (MENU_TAG tag = M_EDIT_UNDO; tag <= M_EDIT_REDO; ++tag)
            xvt_menu_set_item_enabled(xdWindow, tag, TRUE);
        multibanded_image_create(xdWindow);
        break;
    case E_DESTROY:
        xdRemoveHelpAssoc(xdWindow);
        multibanded_image_e_destroy(xdWindow);
        break;
    case E_SIZE:
        if (usable(bundle_of(xdWindow)))
            win_image_e_size(xdWindow);
        break;
    case E_UPDATE:
        if (usable(bundle_of(xdWindow)))
            win_image_e_update(xdWindow);
        break;
    case E_CLOSE: xvt_vobj_destroy(xdWindow); break;
    // Timers are dispatched as the image window does: only the slide
    // show's own timer closes the window.
    case E_TIMER: win_image_e_timer(xdWindow); break;
    case E_MOUSE_DOWN: win_image_e_mouse_down(xdWindow, xdEvent); break;
    case E_MOUSE_UP: win_image_e_mouse_up(xdWindow); break;
    case E_MOUSE_MOVE: win_image_e_mouse_move(xdWindow, xdEvent); break;
    case E_VSCROLL:
        xvt_dwin_update(xdWindow);
        do_scroll(xdWindow, VSCROLL, xdEvent->v.scroll.what, short(xdEvent->v.scroll.pos));
        break;
    case E_HSCROLL:
        xvt_dwin_update(xdWindow);
        do_scroll(xdWindow, HSCROLL, xdEvent->v.scroll.what, short(xdEvent->v.scroll.pos));
        break;
    case E_COMMAND: do_WIN_MENUBAR(xdWindow, xdEvent); break;
    default: break;
    }
    return 0;
}

void menu2_band_selection(WINDOW xdWindow)
{
    Genstate* g = bundle_of(xdWindow);
    if (!usable(g)) {
        xvt_dm_post_error("Band Selection - invalid state");
        return;
    }
    Lstate* l = g->lstate;
    // One band selection dialog per composite: the open one comes forward.
    if (l->bndflag != NULL_WIN && xvt_vobj_is_valid(l->bndflag)) {
        xvt_scr_set_focus_vobj(l->bndflag);
        return;
    }
    const int bands[3] = {l->red_band, l->green_band, l->blue_band};
    const float str[3] = {l->red_str, l->green_str, l->blue_str};
    const WINDOW dlg =
        xvt_dlg_create_res(WD_MODELESS, QL_DLG_BAND_SELECTION, -1, DLG_132_eh, reinterpret_cast<long>(g));
    l->bnd_sel_flag = 1;
    if (dlg == NULL_WIN)
        return;
    ql_window_closes_with(dlg, xdWindow);
    const int band_ids[3] = {19, 17, 18}, str_ids[3] = {23, 24, 25};
    const char* missing[3] = {"Red band window could not be found", "Green band window could not be found",
                              "Blue band window could not be found"};
    for (int c = 0; c < 3; ++c) {
        const WINDOW bt = xvt_win_get_ctl(dlg, band_ids[c]);
        const WINDOW st = xvt_win_get_ctl(dlg, str_ids[c]);
        if (bt == NULL_WIN || st == NULL_WIN) {
            xvt_dm_post_error("%s", missing[c]);
            return;
        }
        char text[32];
        std::snprintf(text, sizeof text, "%d", bands[c]);
        xvt_vobj_set_title(bt, text);
        std::snprintf(text, sizeof text, "%1.1f", double(str[c]));
        xvt_vobj_set_title(st, text);
    }
}

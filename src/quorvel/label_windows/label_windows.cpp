// label_windows.cpp - what the label windows opened from a product window
// (label/text 105, object keywords 103, object hierarchy 102) do alike:
// one of each per product, placed beside the product window; and the list
// box the keywords and hierarchy windows show their lines in.
#include "label_windows.h"

#include <algorithm>

void ql_show_label_window(WINDOW xdWindow, WINDOW Lstate::*open, int res_id, const RCT& place,
                          EVENT_HANDLER eh, const char* who)
{
    Genstate* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(xdWindow));
    if (!g || !g->lstate || !g->lstate->vflag) {
        xvt_dm_post_error("%s - invalid state", who);
        return;
    }
    if (xvt_vobj_is_valid(g->lstate->*open)) {
        xvt_scr_set_focus_vobj(g->lstate->*open);
        return;
    }
    WIN_DEF* def = xvt_res_get_win_def(res_id);
    if (!def) {
        xvt_dm_post_error("%s - unable to find window definition", who);
        return;
    }
    def->units = 0;
    RCT outer{};
    xvt_vobj_get_outer_rect(xdWindow, &outer);
    // The new window's own frame and menu bar start there, but never above
    // the product window's client area: under a window manager the outer
    // top is the title bar's, and 20 pixels below it the new frame would
    // still cover the product's menu bar.
    PNT client_top{0, 0};
    xvt_vobj_translate_points(xdWindow, xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN), &client_top, 1);
    const int top = std::max(outer.top + place.top, int(client_top.v));
    def->rct.top = short(top);
    def->rct.left = short(outer.left + place.left);
    def->rct.bottom = short(top + (place.bottom - place.top));
    def->rct.right = short(outer.left + place.right);
    // Asked for there; the toolkit moves it as little as it takes to leave
    // the bars of every open window, the product's among them, in reach.
    xvt_win_def_place_outer(def, def->rct.left, def->rct.top);
    const WINDOW w = xvt_win_create_def(def, xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN), -1, eh,
                                        reinterpret_cast<long>(g));
    xvt_res_free_win_def(def);
    if (w == NULL_WIN)
        xvt_dm_post_error("%s - unable to create window", who);
    // It closes with the window it was asked from.
    ql_window_closes_with(w, xdWindow);
}

void ql_list_fills_client(WINDOW w)
{
    const WINDOW lbox = xvt_win_get_ctl(w, 1);
    if (lbox == NULL_WIN)
        return;
    RCT client{};
    xvt_vobj_get_client_rect(w, &client);
    xvt_vobj_move(lbox, &client);
}

void ql_list_window_free_list(WINDOW w)
{
    const WINDOW lbox = xvt_win_get_ctl(w, 1);
    if (lbox != NULL_WIN) {
        xvt_slist_destroy(reinterpret_cast<SLIST>(xvt_vobj_get_data(lbox)));
        xvt_vobj_set_data(lbox, 0);
    }
}

void ql_list_window_close(WINDOW w, const char* who)
{
    const WINDOW lbox = xvt_win_get_ctl(w, 1);
    if (lbox == NULL_WIN) {
        xvt_dm_post_error("%s - missing list box", who);
        return;
    }
    if (!xvt_vobj_get_data(lbox)) {
        xvt_dm_post_error("%s - missing slist", who);
        return;
    }
    xvt_vobj_destroy(w);
}

// bit_column_text_window.cpp - the bit-column text window 134: a scrolling
// text view, sized, scrolled and set in a font as the label/text window is,
// that shows the bit columns of the object a bundle's bit-column request
// names (the table display's bit_col_create fills it).  It has no menu
// commands and no timer.  Nothing in the viewer opens it yet; its opener
// is bit_col_display.
#include <iterator>

#include "label_windows.h"
#include "resources.h"
#include "tables.h"

namespace {

const XVT_RES_CTL kControls[] = {
    {WO_TE, 1, {0, 4, 470, 634}, nullptr, 0},
};

const XVT_RES_WIN kWindow = {
    QL_WIN_BIT_COLUMN_TEXT, W_DOC, {20, 10, 490, 644}, "Quorvel - Bit Columns",
    WSF_SIZE | WSF_CLOSE | WSF_HSCROLL | WSF_VSCROLL, 0,
    kControls, int(std::size(kControls)),
};

TXEDIT text_of(WINDOW w) { return xvt_win_get_tx(w, 1); }

// The window's own scroll-bar bookkeeping: its text view is its text edit
// 1, whatever the bundle holds.
void bit_col_scroll_callback(TXEDIT tx, T_LNUM org_line, T_LNUM nlines, T_CPOS org_offset)
{
    const WINDOW win = xvt_tx_get_win(tx);
    if (win == NULL_WIN)
        return;
    ql_text_set_vscroll(win, tx, nlines != TX_NONE, org_line != TX_NONE);
    ql_text_set_hscroll_pos(win, org_offset);
}

void bit_col_destroy(WINDOW w, EVENT* ev)
{
    xdRemoveHelpAssoc(w);
    xvt_tx_process_event(w, ev);
    auto* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(w));
    if (g && g->lstate && g->lstate->tx != NULL_TXEDIT && xvt_tx_get_win(g->lstate->tx) == w)
        g->lstate->tx = NULL_TXEDIT;
    // A bundle built for this window goes with it, when the window was
    // its last holder.
    ql_window_let_go(w);
}

}  // namespace

void ql_register_win_134(void) { xvt_res_register_window(&kWindow); }

long WIN_134_eh(WINDOW xdWindow, EVENT* xdEvent)
{
    switch (xdEvent->type) {
    case E_CREATE:
        ql_bundle_hold(reinterpret_cast<Genstate*>(xvt_vobj_get_data(xdWindow)), xdWindow);
        if (bit_col_create(xdWindow))
            xvt_tx_set_scroll_callback(text_of(xdWindow), bit_col_scroll_callback);
        break;
    case E_DESTROY:
        bit_col_destroy(xdWindow, xdEvent);
        break;
    case E_SIZE:
        ql_text_view_size(xdWindow, text_of(xdWindow));
        break;
    case E_UPDATE:
        if (!xvt_tx_is_scroll_update(xdWindow))
            xvt_dwin_clear(xdWindow, COLOR_WHITE);
        break;
    case E_CLOSE:
        xvt_vobj_destroy(xdWindow);
        break;
    case E_VSCROLL:
        ql_text_view_scroll(xdWindow, text_of(xdWindow), xdEvent, true);
        break;
    case E_HSCROLL:
        ql_text_view_scroll(xdWindow, text_of(xdWindow), xdEvent, false);
        break;
    case E_FONT:
        ql_text_view_font(xdWindow, text_of(xdWindow), xdEvent);
        break;
    default:
        break;  // no menu command, no timer
    }
    return 0;
}

WINDOW bit_col_display(Genstate* genstate)
{
    if (!genstate || !genstate->lstate)
        return NULL_WIN;
    genstate->lstate->vflag = 1;
    WIN_DEF* def = xvt_res_get_win_def(QL_WIN_BIT_COLUMN_TEXT);
    if (!def) {
        xvt_dm_post_error("Bit Columns - unable to find window definition");
        ql_bundle_free(genstate);
        return NULL_WIN;
    }
    def->units = 0;
    def->rct = RCT{20, 10, 490, 644};
    // The window takes the bundle over; this reference keeps it whole
    // until the window holds it, and frees it when no window was made.
    ql_bundle_hold(genstate, NULL_WIN);
    const WINDOW w = xvt_win_create_def(def, xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN), -1, WIN_134_eh,
                                        reinterpret_cast<long>(genstate));
    xvt_res_free_win_def(def);
    if (w == NULL_WIN)
        xvt_dm_post_error("Bit Columns - unable to create window");
    ql_bundle_drop(genstate);
    return w;
}

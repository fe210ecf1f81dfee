// new_label_window.cpp - the new label window (resource 136): an editable text
// view holding a PDS3 label template or the label made for a FITS file,
// saved with Save As of the label windows' menu bar.  The window holds the
// bundle built for it (gen_state and l_state only) from its create event
// until the end of its destroy event, so the bundle goes with the window
// however its close is put off; no other window reads it.
#include <cstring>

#include "label_windows.h"
#include "menu_ops.h"
#include "new_label.h"

namespace {

Genstate* bundle_of(WINDOW w) { return reinterpret_cast<Genstate*>(xvt_vobj_get_data(w)); }

TXEDIT text_of(WINDOW w) { return xvt_win_get_tx(w, 1); }

bool is_edit_command(MENU_TAG tag) { return tag >= M_EDIT_UNDO && tag <= M_EDIT_REDO; }

// ---- events -----------------------------------------------------------------

void new_label_create(WINDOW w)
{
    ql_bundle_hold(bundle_of(w), w);
    for (MENU_TAG tag = M_EDIT_UNDO; tag <= M_EDIT_REDO; ++tag)
        xvt_menu_set_item_enabled(w, tag, TRUE);
    xvt_menu_set_item_enabled(w, M_FONT, TRUE);
    new_label_setup(w);
}

void new_label_destroy(WINDOW w, EVENT* ev)
{
    xdRemoveHelpAssoc(w);
    xvt_tx_process_event(w, ev);
    Genstate* g = bundle_of(w);
    if (g && g->lstate && g->lstate->tx != NULL_TXEDIT && xvt_tx_get_win(g->lstate->tx) == w)
        g->lstate->tx = NULL_TXEDIT;
    // The window was the bundle's last holder: it goes now.
    ql_window_let_go(w);
}

void new_label_size(WINDOW w) { ql_text_view_size(w, text_of(w)); }

void new_label_scroll(WINDOW w, const EVENT* ev, bool vertical) { ql_text_view_scroll(w, text_of(w), ev, vertical); }

// The window enables the Font item, so a chosen font is applied to the text.
void new_label_font(WINDOW w, const EVENT* ev) { ql_text_view_font(w, text_of(w), ev); }

// The Edit menu acts on the text view; every other command goes to the
// label windows' dispatcher (Save As, Close, ...).
void new_label_command(WINDOW w, EVENT* ev)
{
    if (is_edit_command(ev->v.cmd.tag))
        xvt_tx_process_event(w, ev);
    else
        do_QRVL_MENUBAR(w, ev);
}

// Creates the window on a bundle built for it; the window takes the bundle
// over.  file_path is the FITS file for a window opened by autobrowse.
WINDOW create_new_label_window(Genstate* g)
{
    WIN_DEF* def = xvt_res_get_win_def(QL_WIN_NEW_LABEL);
    if (!def) {
        xvt_dm_post_error("open new label - unable to find window definition");
        ql_bundle_free(g);
        return NULL_WIN;
    }
    def->units = 0;
    def->rct = RCT{30, 10, 400, 490};
    // This reference keeps the bundle whole until the window holds it too;
    // a window that closed itself in its create event (a refused FITS
    // file) has given its own back already, and then this one frees it.
    ql_bundle_hold(g, NULL_WIN);
    const WINDOW w = xvt_win_create_def(def, xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN), -1,
                                        WIN_FOR_NEW_LABEL_eh, reinterpret_cast<long>(g));
    xvt_res_free_win_def(def);
    if (w == NULL_WIN)
        xvt_dm_post_error("Open Label/Text - unable to create window");
    ql_bundle_drop(g);
    return w;
}

}  // namespace

// ---- public -------------------------------------------------------------------

long WIN_FOR_NEW_LABEL_eh(WINDOW xdWindow, EVENT* xdEvent)
{
    switch (xdEvent->type) {
    case E_CREATE:
        new_label_create(xdWindow);
        break;
    case E_DESTROY:
        new_label_destroy(xdWindow, xdEvent);
        break;
    case E_SIZE:
        new_label_size(xdWindow);
        break;
    case E_UPDATE:
        if (!xvt_tx_is_scroll_update(xdWindow))
            xvt_dwin_clear(xdWindow, COLOR(xvt_vobj_get_attr(xdWindow, ATTR_BACK_COLOR)));
        break;
    case E_CLOSE:
        xvt_vobj_destroy(xdWindow);
        break;
    case E_VSCROLL:
        new_label_scroll(xdWindow, xdEvent, true);
        break;
    case E_HSCROLL:
        new_label_scroll(xdWindow, xdEvent, false);
        break;
    case E_COMMAND:
        new_label_command(xdWindow, xdEvent);
        break;
    case E_FONT:
        new_label_font(xdWindow, xdEvent);
        break;
    default:
        break;
    }
    return 0;
}

void new_label_setup(WINDOW xdWindow)
{
    Genstate* g = bundle_of(xdWindow);
    if (!g || !g->lstate)
        return;
    Lstate* l = g->lstate;
    xvt_menu_set_item_enabled(xdWindow, 1004, FALSE);
    xvt_menu_set_item_enabled(xdWindow, 1005, TRUE);

    const TXEDIT tx = text_of(xdWindow);
    if (tx == NULL_TXEDIT) {
        xvt_dm_post_error("New Label - missing text edit widget");
        return;
    }
    xvt_tx_set_scroll_callback(tx, scroll_callback_nl);
    XVT_FNTID font = xvt_font_create();
    xvt_font_set_family(font, "fixed");
    xvt_font_set_size(font, 12);
    xvt_tx_set_font(tx, font);
    xvt_font_destroy(font);

    xvt_tx_clear(tx);
    l->tx = tx;
    int fits_result = 2;
    if (l->fits == 1) {
        // The file dialog comes first; the label is inserted with the
        // drawing suspended (build_pds_label).
        fits_result = new_fits_label_setup(xdWindow, tx);
    } else {
        l->show_cr_lf = 0;
        xvt_tx_suspend(tx);
        const std::vector<std::string>& text = ql_new_label_template();
        for (size_t i = 0; i < text.size(); ++i)
            xvt_tx_add_par(tx, T_PNUM(i), text[i].c_str());
        xvt_tx_resume(tx);
    }
    // An empty FITS label window would be of no use: the reason has been
    // shown, or the user chose no file.
    if (fits_result != 2)
        xvt_vobj_destroy(xdWindow);
}

void make_a_label(int label_type)
{
    Genstate* g = ql_bundle_create("Open Text - allocating generic state");
    if (!g)
        return;
    Lstate* l = g->lstate;
    l->bc_initialized = 0;
    g->fits_or_new_browse = 0;
    l->l_s_counter = 0;
    l->fits = label_type;
    // The FITS file is chosen and checked first: a refused file opens no
    // window, not even one that stands empty behind the dialog or message.
    QlFitsHeader h;
    if (label_type == 1 && (!ql_choose_fits_file(l) || !ql_fits_file_can_be_labelled(ql_bundle_path(l), &h))) {
        ql_bundle_free(g);
        return;
    }
    create_new_label_window(g);
}

WINDOW ql_open_new_label_window(int label_type, const char* file_id)
{
    Genstate* g = ql_bundle_create("Open Text - allocating generic state");
    if (!g)
        return NULL_WIN;
    Lstate* l = g->lstate;
    l->bc_initialized = 0;
    l->l_s_counter = 0;
    g->fits_or_new_browse = 1;
    l->fits = label_type;
    if (file_id && file_id[0] && !ql_set_bundle_file(l, file_id)) {
        xvt_dm_post_error("open new label - file name too long: %s", file_id);
        ql_bundle_free(g);
        return NULL_WIN;
    }
    QlFitsHeader h;
    if (label_type == 1 && !ql_fits_file_can_be_labelled(ql_bundle_path(l), &h)) {
        ql_bundle_free(g);
        return NULL_WIN;
    }
    return create_new_label_window(g);
}

// ---- scroll-bar bookkeeping on text edit 1 -----------------------------------------

int lines_in_view_nl(WINDOW win) { return ql_text_lines_in_view(text_of(win)); }

void set_vscroll_range_and_pos_nl(WINDOW win, short set_range, short set_pos)
{
    ql_text_set_vscroll(win, text_of(win), set_range, set_pos);
}

void scroll_callback_nl(TXEDIT tx, T_LNUM org_line, T_LNUM nlines, T_CPOS org_offset)
{
    const WINDOW win = xvt_tx_get_win(tx);
    if (win == NULL_WIN)
        return;
    set_vscroll_range_and_pos_nl(win, nlines != TX_NONE, org_line != TX_NONE);
    ql_text_set_hscroll_pos(win, org_offset);
}

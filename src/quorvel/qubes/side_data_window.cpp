// side_data_window.cpp - the side-data window 118: the qube's label summary
// (the qube state's side-data text) in a read-only text view, opened by the
// Side Data command of a qube view window.  A new window is made at every
// use of the command; each keeps its own copy of the text and its own scroll
// positions, and stays open when the qube's views and control centre go.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "qube_state.h"
#include "resources.h"

namespace {

const XVT_RES_CTL kControls[] = {
    {WO_TE, 1, {0, 0, 400, 560}, nullptr, CTL_FLAG_READONLY},
};

const XVT_RES_WIN kWindow = {
    QL_WIN_SIDE_DATA, W_DOC, {40, 40, 440, 600}, "Side Data for QUBE",
    WSF_SIZE | WSF_CLOSE | WSF_HSCROLL | WSF_VSCROLL, 0, kControls, int(std::size(kControls)),
};

// Lines shown at once, and the horizontal scroll steps.
constexpr int kPage = 16;
constexpr int kHorizontalEnd = 1000, kHorizontalLine = 25, kHorizontalPage = 250;

// Scroll positions of one window.
struct SideDataScroll {
    int vertical = 0;
    int horizontal = 0;
};

SideDataScroll* scroll_of(WINDOW w) { return reinterpret_cast<SideDataScroll*>(xvt_vobj_get_data(w)); }

void side_data_scroll(WINDOW w, bool vertical, SCROLL_CONTROL what, int pos)
{
    TXEDIT tx = xvt_win_get_tx(w, 1);
    if (!tx) {
        xvt_dm_post_error("Couldn't get text edit window for qube data window");
        return;
    }
    SideDataScroll* s = scroll_of(w);
    if (!s)
        return;
    int& at = vertical ? s->vertical : s->horizontal;
    const int end = vertical ? std::max(0, int(xvt_tx_get_num_lines(tx)) - kPage) : kHorizontalEnd;
    const int line = vertical ? 1 : kHorizontalLine, page = vertical ? kPage : kHorizontalPage;
    int next = at;
    switch (what) {
    case SC_LINE_UP: next = std::max(0, at - line); break;
    case SC_LINE_DOWN: next = std::min(end, at + line); break;
    case SC_PAGE_UP: next = std::max(0, at - page); break;
    case SC_PAGE_DOWN: next = std::min(end, at + page); break;
    case SC_THUMB: next = std::max(0, std::min(end, pos)); break;
    default: return;
    }
    // Positive amounts move the text toward its start.
    if (vertical)
        xvt_tx_scroll_vert(tx, at - next);
    else
        xvt_tx_scroll_hor(tx, at - next);
    at = next;
    xvt_sbar_set_range(w, vertical ? VSCROLL : HSCROLL, 0, end);
    xvt_sbar_set_pos(w, vertical ? VSCROLL : HSCROLL, at);
}

// The text moved by other means than the window's bar (the mouse wheel over
// the text): the bar and the remembered position follow the text's top line,
// so that the arrows go on from where the text is.
void side_data_text_scrolled(TXEDIT tx, T_LNUM org_line, T_LNUM nlines, T_CPOS org_offset)
{
    (void)nlines;
    (void)org_offset;
    const WINDOW w = xvt_tx_get_win(tx);
    SideDataScroll* s = w != NULL_WIN ? scroll_of(w) : nullptr;
    if (!s || org_line == TX_NONE)
        return;
    const int end = std::max(0, int(xvt_tx_get_num_lines(tx)) - kPage);
    s->vertical = std::min(int(org_line), end);
    xvt_sbar_set_pos(w, VSCROLL, s->vertical);
}

}  // namespace

void ql_register_win_118(void) { xvt_res_register_window(&kWindow); }

long WIN_SIDE_DATA_eh(WINDOW xdWindow, EVENT* xdEvent)
{
    switch (xdEvent->type) {
    case E_CREATE:
        xvt_nav_create(xdWindow, nullptr);
        xvt_vobj_set_data(xdWindow, reinterpret_cast<long>(new SideDataScroll));
        break;
    case E_DESTROY:
        if (XVT_NAV nav = xvt_win_get_nav(xdWindow))
            xvt_nav_destroy(nav);
        delete scroll_of(xdWindow);
        xvt_vobj_set_data(xdWindow, 0);
        xdRemoveHelpAssoc(xdWindow);
        break;
    case E_UPDATE:
        if (!xvt_tx_is_scroll_update(xdWindow))
            xvt_dwin_clear(xdWindow, COLOR(xvt_vobj_get_attr(xdWindow, ATTR_BACK_COLOR)));
        break;
    case E_CLOSE: xvt_vobj_destroy(xdWindow); break;
    case E_VSCROLL: side_data_scroll(xdWindow, true, xdEvent->v.scroll.what, xdEvent->v.scroll.pos); break;
    case E_HSCROLL: side_data_scroll(xdWindow, false, xdEvent->v.scroll.what, xdEvent->v.scroll.pos); break;
    default: break;
    }
    return 0;
}

void menu2_show_side_data(WINDOW xdWindow)
{
    Genstate* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(xdWindow));
    if (!g || !g->tstate || !g->tstate->is_from_qube)
        return;
    const WINDOW dlg = g->tstate->second_paging_dialog;
    const Qstate* q = qube_state_of_dialog(dlg);
    if (!q) {
        xvt_dm_post_warning("Can't show QUBE side data - no valid QUBE Control Center present.");
        return;
    }
    // The text is taken now: the control centre that owns it can close
    // while a message is up.
    const std::string side_data = q->side_data ? q->side_data : "";
    const WINDOW w = xvt_win_create_res(QL_WIN_SIDE_DATA, xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN), -1,
                                        WIN_SIDE_DATA_eh, 0);
    if (w == NULL_WIN) {
        xvt_dm_post_error("Can't open side data window");
        if (Qstate* now = qube_state_of_dialog(dlg))
            now->side_data_win = NULL_WIN;
        return;
    }
    TXEDIT tx = xvt_win_get_tx(w, 1);
    if (!tx) {
        xvt_dm_post_error("Couldn't find text edit window");
        xvt_vobj_destroy(w);
        return;
    }
    xvt_vobj_set_title(w, ql_title("Side Data for QUBE - ", g->lstate ? g->lstate->file_id : nullptr).c_str());
    // One paragraph per CR-ended line, at most 160 characters of it; text
    // after the last CR is not a line.
    const char* text = side_data.c_str();
    const size_t length = std::min(std::strlen(text), size_t(QL_SIDE_DATA_MAX));
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != '\r')
            continue;
        const std::string line(text + start, std::min<size_t>(i - start, 160));
        if (!xvt_tx_add_par(tx, TX_APPEND, line.c_str())) {
            xvt_dm_post_error("Couldn't display side data");
            xvt_vobj_destroy(w);
            return;
        }
        start = i + 1;
    }
    xvt_sbar_set_range(w, VSCROLL, 0, std::max(0, int(xvt_tx_get_num_lines(tx)) - kPage));
    xvt_sbar_set_range(w, HSCROLL, 0, kHorizontalEnd);
    xvt_tx_set_scroll_callback(tx, side_data_text_scrolled);
    if (Qstate* now = qube_state_of_dialog(dlg))
        now->side_data_win = w;
}

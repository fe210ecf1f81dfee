// text_view.cpp - the scrolling text view the label/text window and the
// new label window both show: keeping the window's scroll bars in step with
// the view, and moving the view on scroll, size and font events.  Each window
// finds its own text view and passes it here with the window.
#include <algorithm>

#include "label_windows.h"

namespace {

// The horizontal extent a text view scrolls over, in pixels.
constexpr int kTextWidth = 2000;

// How far the horizontal origin may move: the text width less the client width, never below 0; a
// client 370 pixels wide gives 1630.
int hscroll_limit(WINDOW win)
{
    RCT client{};
    xvt_vobj_get_client_rect(win, &client);
    return std::max(0, kTextWidth - (client.right - client.left));
}

}  // namespace

// Whole lines that fit the view: its height over the font's line height. A 480-pixel view with
// 16-pixel lines holds 30; no text edit or a zero height gives 0.
int ql_text_lines_in_view(TXEDIT tx)
{
    if (tx == NULL_TXEDIT)
        return 0;
    RCT view{};
    xvt_tx_get_view(tx, &view);
    XVT_FNTID font = xvt_tx_get_font(tx);
    int leading = 0, ascent = 0, descent = 0;
    xvt_font_get_metrics(font, &leading, &ascent, &descent);
    xvt_font_destroy(font);
    const int height = leading + ascent + descent;
    return height > 0 ? (view.bottom - view.top) / height : 0;
}

void ql_text_set_vscroll(WINDOW win, TXEDIT tx, short set_range, short set_pos)
{
    // Nothing is done unless at least one of range and position is asked for.
    if ((!set_range && !set_pos) || tx == NULL_TXEDIT)
        return;
    const int in_view = ql_text_lines_in_view(tx);
    const int lines = xvt_tx_get_num_lines(tx);
    // Last top line that still fills the view, or 0 when all lines fit. With 100 lines and 30 in
    // view this is 70, and the range becomes 0 to 100.
    const int max_org_line = lines - in_view >= 0 ? lines - in_view : 0;
    if (set_range) {
        const int top = max_org_line + in_view;
        xvt_sbar_set_range(win, VSCROLL, 0, top > 1 ? top : 1);
    }
    if (set_pos) {
        T_LNUM org = 0;
        xvt_tx_get_origin(tx, &org, nullptr);
        // The position is clamped to that last top line.
        xvt_sbar_set_pos(win, VSCROLL, int(std::min<unsigned>(org, unsigned(max_org_line))));
    }
}

void ql_text_set_hscroll_pos(WINDOW win, T_CPOS org_offset)
{
    if (org_offset != TX_NONE)
        xvt_sbar_set_pos(win, HSCROLL, int(std::min<unsigned>(org_offset, unsigned(hscroll_limit(win)))));
}

// The view is moved inside the client area with a 4-pixel left margin.
void ql_text_view_size(WINDOW w, TXEDIT tx)
{
    if (tx == NULL_TXEDIT)
        return;
    RCT client;
    xvt_vobj_get_client_rect(w, &client);
    client.left += 4;
    RCT before, after;
    xvt_tx_get_view(tx, &before);
    xvt_tx_move(tx, &client);
    xvt_tx_get_view(tx, &after);
    RCT strip = client;
    // Client area below both the old and the new view bottoms is repainted, since neither view
    // draws there.
    strip.top = std::max(before.bottom, after.bottom);

    ql_text_set_vscroll(w, tx, 1, 1);
    xvt_sbar_set_proportion(w, VSCROLL, ql_text_lines_in_view(tx));
    const int limit = std::max(0, kTextWidth - (client.right - client.left));
    // The thumb's proportion is added so its far end can reach the limit.
    xvt_sbar_set_range(w, HSCROLL, 0, xvt_sbar_get_proportion(w, HSCROLL) + limit);
    if (strip.top < strip.bottom)
        xvt_dwin_invalidate_rect(w, &strip);
}

void ql_text_view_scroll(WINDOW w, TXEDIT tx, const EVENT* ev, bool vertical)
{
    if (tx == NULL_TXEDIT)
        return;
    // Vertical steps are one line or a page of lines; horizontal steps are 10 and 100 units.
    const int line = vertical ? 1 : 10;
    const int page = vertical ? xvt_sbar_get_proportion(w, VSCROLL) : 100;
    T_LNUM org_line = 0;
    T_CPOS org_offset = 0;
    xvt_tx_get_origin(tx, &org_line, &org_offset);
    const int origin = vertical ? int(org_line) : int(org_offset);
    int n = 0;
    switch (ev->v.scroll.what) {
    case SC_LINE_UP: n = line; break;
    case SC_LINE_DOWN: n = -line; break;
    case SC_PAGE_UP: n = page; break;
    case SC_PAGE_DOWN: n = -page; break;
    // Thumb drags scroll by the difference: origin 5 dragged to 20 gives -15, moving 15 lines
    // down.
    case SC_THUMB: n = origin - ev->v.scroll.pos; break;
    default: return;
    }
    if (vertical)
        xvt_tx_scroll_vert(tx, n);
    else
        xvt_tx_scroll_hor(tx, n);
}

void ql_text_view_font(WINDOW w, TXEDIT tx, const EVENT* ev)
{
    if (tx == NULL_TXEDIT)
        return;
    xvt_menu_set_font_sel(w, ev->v.font.font_id);
    xvt_tx_set_font(tx, ev->v.font.font_id);
    // A new font changes the line height, so the page size is recomputed.
    xvt_sbar_set_proportion(w, VSCROLL, ql_text_lines_in_view(tx));
    xvt_dwin_invalidate_rect(w, nullptr);
}

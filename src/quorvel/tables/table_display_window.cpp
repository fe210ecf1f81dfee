// table_display_window.cpp - the table display window 146: the values of one
// column (or bit column) of the label's tables, a page of rows at a time, in
// a scrolling text view, with a table panel, a column panel and the buttons
// that move through rows, columns, items, bit columns and tables.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "label_windows.h"  // ql_text_lines_in_view
#include "menu_ops.h"
#include "resources.h"
#include "tables.h"

// One counter shared by every table display window and by the navigation commands. It holds the
// column number that the bit-column counters were last reset for. Column moves compare it with the
// current column number to decide whether to reset them. Creating a window or switching tables
// sets it back to 1.
long displayed_col_num = 1;

namespace {

// Layout: the data text on the left with its two scroll bars, the place
// indicators below it, the panels on the right, the buttons at the bottom.
// A panel line holds a caption of 24 places, " :" and a value of up to 34
// characters: 60 characters of the bold courier panel font.
const XVT_RES_CTL kControls[] = {
    {WO_TE, 5, {8, 8, 440, 400}, nullptr, 0},
    {WC_VSCROLL, 39, {8, 402, 440, 418}, nullptr, 0},
    {WC_HSCROLL, 40, {442, 8, 458, 400}, nullptr, 0},
    {WC_TEXT, 6, {464, 8, 482, 200}, "", 0},
    {WC_TEXT, 7, {464, 202, 482, 418}, "", 0},
    {WC_TEXT, 8, {484, 8, 502, 200}, "", 0},
    {WC_TEXT, 36, {484, 202, 502, 418}, "", 0},
    {WC_TEXT, 13, {8, 426, 26, 986}, "", 0},
    {WC_TEXT, 14, {26, 426, 44, 986}, "", 0},
    {WC_TEXT, 15, {44, 426, 62, 986}, "", 0},
    {WC_TEXT, 16, {62, 426, 80, 986}, "", 0},
    {WC_TEXT, 17, {80, 426, 98, 986}, "", 0},
    {WC_TEXT, 18, {98, 426, 116, 986}, "", 0},
    {WC_TEXT, 19, {116, 426, 134, 986}, "", 0},
    {WC_TEXT, 20, {134, 426, 152, 986}, "", 0},
    {WC_TEXT, 21, {152, 426, 170, 986}, "", 0},
    {WC_TEXT, 37, {170, 426, 188, 986}, "", 0},
    {WC_TEXT, 22, {204, 426, 222, 986}, "", 0},
    {WC_TEXT, 23, {222, 426, 240, 986}, "", 0},
    {WC_TEXT, 24, {240, 426, 258, 986}, "", 0},
    {WC_TEXT, 25, {258, 426, 276, 986}, "", 0},
    {WC_TEXT, 26, {276, 426, 294, 986}, "", 0},
    {WC_TEXT, 27, {294, 426, 312, 986}, "", 0},
    {WC_TEXT, 28, {312, 426, 330, 986}, "", 0},
    {WC_TEXT, 29, {330, 426, 348, 986}, "", 0},
    {WC_TEXT, QL_TD_SIZE_WARNING, {356, 426, 506, 986}, "", 0},
    {WC_PUSHBUTTON, 1, {512, 8, 538, 104}, "Next Column", 0},
    {WC_PUSHBUTTON, 2, {512, 110, 538, 206}, "Prev Column", 0},
    {WC_PUSHBUTTON, 3, {512, 212, 538, 308}, "Next Table", 0},
    {WC_PUSHBUTTON, 4, {512, 314, 538, 410}, "Prev Table", 0},
    {WC_PUSHBUTTON, 9, {544, 8, 570, 104}, "Next Rows", 0},
    {WC_PUSHBUTTON, 10, {544, 110, 570, 206}, "Prev Rows", 0},
    {WC_PUSHBUTTON, 11, {544, 212, 570, 308}, "Go To Row", 0},
    {WC_EDIT, 32, {544, 314, 570, 410}, "", 0},
    {WC_PUSHBUTTON, 12, {576, 8, 602, 104}, "Skip Columns", 0},
    {WC_EDIT, 31, {576, 110, 602, 206}, "", 0},
    {WC_PUSHBUTTON, 33, {576, 212, 602, 308}, "Find Column", 0},
    {WC_EDIT, 34, {576, 314, 602, 410}, "", 0},
    {WC_PUSHBUTTON, 30, {512, 426, 538, 536}, "Summary", 0},
    {WC_CHECKBOX, 35, {544, 426, 566, 630}, "Show Bit Columns", 0},
    {WC_CHECKBOX, 38, {572, 426, 594, 630}, "Show Items", 0},
};

// The window can be resized and closed and carries the product menubar. Control ids in this table
// are the ids that the event handler, td_fit_value_pane and the navigation panels look up.
const XVT_RES_WIN kWindow = {
    QL_WIN_TABLE_DISPLAY, W_DOC, {20, 20, 630, 1014}, "Quorvel - Table Display",
    WSF_SIZE | WSF_CLOSE, QL_MENUBAR_PRODUCT, kControls, int(std::size(kControls)),
};

// The data text is taken to be at most this wide.
constexpr int kTextWidth = 2000;
// The value pane's right edge as laid out above; controls from there on
// stand to its right.
constexpr short kPaneRight = 400;

// Declared here because table_display_create and table_display_size call these two, while their
// bodies come later in the same unnamed namespace of this file.
void td_set_vscroll(WINDOW sb, TXEDIT text, short set_range, short set_pos);
void td_scroll_callback(TXEDIT tx, T_LNUM org_line, T_LNUM nlines, T_CPOS org_offset);

// The window's data is the Genstate pointer given to xvt_win_create_def by open_table_for_display.
// cleanup sets it to 0, so after that this returns null and every command that checks it does
// nothing.
Genstate* bundle_of(WINDOW w) { return reinterpret_cast<Genstate*>(xvt_vobj_get_data(w)); }

// Builds a font from its serialized spec, applies it to the control, then destroys this local font
// id. Nothing outside the call holds that id.
void set_font(WINDOW ctl, const char* spec)
{
    XVT_FNTID font = xvt_font_create();
    xvt_font_deserialize(font, spec);
    xvt_ctl_set_font(ctl, font);
    xvt_font_destroy(font);
}

// Runs on E_CREATE. It enables menu tags 32041 to 32047 first, but win_table_display_e_create ends
// in set_menu_items_for_tables on most paths, and that disables the same range again. Fonts and
// colours are set before the state is read, so panels filled during e_create already use them. The
// scroll callback is installed last, after the text has its first content.
void table_display_create(WINDOW w)
{
    for (MENU_TAG tag = 32041; tag <= 32047; ++tag)
        xvt_menu_set_item_enabled(w, tag, TRUE);
    if (TXEDIT tx = xvt_win_get_tx(w, 5); tx != NULL_TXEDIT) {
        XVT_FNTID font = xvt_font_create();
        xvt_font_deserialize(font, "01\\system\\0\\12\\");
        xvt_tx_set_font(tx, font);
        xvt_font_destroy(font);
    }
    for (int id = 13; id <= 29; ++id)
        if (WINDOW c = xvt_win_get_ctl(w, id); c != NULL_WIN)
            set_font(c, "01\\courier\\1\\11\\");
    if (WINDOW c = xvt_win_get_ctl(w, 37); c != NULL_WIN)
        set_font(c, "01\\courier\\1\\11\\");
    if (WINDOW c = xvt_win_get_ctl(w, 10); c != NULL_WIN) {
        XVT_COLOR_COMPONENT colors[] = {{XVT_COLOR_FOREGROUND, COLOR(0xC000C0UL)}, {XVT_COLOR_NULL, 0}};
        xvt_ctl_set_colors(c, colors, XVT_COLOR_ACTION_SET);
    }
    if (WINDOW c = xvt_win_get_ctl(w, QL_TD_SIZE_WARNING); c != NULL_WIN) {
        XVT_COLOR_COMPONENT colors[] = {{XVT_COLOR_FOREGROUND, COLOR(0xC00000UL)}, {XVT_COLOR_NULL, 0}};
        xvt_ctl_set_colors(c, colors, XVT_COLOR_ACTION_SET);
    }
    win_table_display_e_create(w);
    ql_close_with_timed_show(w);
    TXEDIT tx = xvt_win_get_tx(w, 5);
    if (tx == NULL_TXEDIT)
        xvt_dm_post_error("Missing table data display window");
    else
        xvt_tx_set_scroll_callback(tx, td_scroll_callback);
}

void table_display_scroll(WINDOW w, const EVENT* ev, bool vertical)
{
    TXEDIT tx = xvt_win_get_tx(w, 5);
    if (tx == NULL_TXEDIT) {
        xvt_dm_post_error("Missing table data display window");
        return;
    }
    const SCROLL_CONTROL what = ev->v.ctl.ci.v.scroll.what;
    const int pos = ev->v.ctl.ci.v.scroll.pos;
    WINDOW sb = ev->v.ctl.ci.win;
    T_LNUM org_line = 0;
    T_CPOS org_offset = 0;
    xvt_tx_get_origin(tx, &org_line, &org_offset);
    int amount = 0;
    switch (what) {
    case SC_LINE_UP: amount = vertical ? 1 : 10; break;
    case SC_LINE_DOWN: amount = vertical ? -1 : -10; break;
    case SC_PAGE_UP: amount = vertical ? xvt_sbar_get_proportion(sb, HVSCROLL) : 100; break;
    case SC_PAGE_DOWN: amount = vertical ? -xvt_sbar_get_proportion(sb, HVSCROLL) : -100; break;
    case SC_THUMB: amount = vertical ? int(org_line) - pos : int(org_offset) - pos; break;
    default: return;
    }
    if (vertical)
        xvt_tx_scroll_vert(tx, amount);
    else
        xvt_tx_scroll_hor(tx, amount);
}

// Recomputes both bars after a resize. The vertical bar gets the range and position from
// td_set_vscroll and a proportion equal to the lines in view. The horizontal range is the
// proportion plus the text width (2000) not in view: a 392-wide view adds 1608. If the view cannot
// be read it stays empty and the whole 2000 is added.
void table_display_size(WINDOW w)
{
    WINDOW vs = xvt_win_get_ctl(w, 39);
    WINDOW hs = xvt_win_get_ctl(w, 40);
    TXEDIT tx = xvt_win_get_tx(w, 5);
    if (tx == NULL_TXEDIT) {
        xvt_dm_post_error("Missing table data display window");
        return;
    }
    RCT view{};
    xvt_tx_get_view(tx, &view);
    if (vs != NULL_WIN) {
        td_set_vscroll(vs, tx, 1, 1);
        xvt_sbar_set_proportion(vs, HVSCROLL, ql_text_lines_in_view(tx));
    }
    if (hs != NULL_WIN)
        xvt_sbar_set_range(hs, HVSCROLL, 0,
                           xvt_sbar_get_proportion(hs, HVSCROLL) + std::max(0, kTextWidth - (view.right - view.left)));
}

}  // namespace

// The data text's scroll bars (controls 39 and 40) follow the text.
namespace {

// Either flag may be zero to skip that part. The largest useful origin is lines minus lines in
// view, never below 0. With 100 lines and 20 in view, the range is 0 to 100 and an origin of 90 is
// shown as 80. The range is at least 1, so an empty text with nothing in view still gets a
// non-empty range.
void td_set_vscroll(WINDOW sb, TXEDIT text, short set_range, short set_pos)
{
    if (!set_range && !set_pos)
        return;
    const int n = int(xvt_tx_get_num_lines(text));
    const int v = ql_text_lines_in_view(text);
    const int largest = std::max(n - v, 0);
    if (set_range)
        xvt_sbar_set_range(sb, HVSCROLL, 0, std::max(largest + v, 1));
    if (set_pos) {
        T_LNUM org = 0;
        xvt_tx_get_origin(text, &org, nullptr);
        xvt_sbar_set_pos(sb, HVSCROLL, std::min(int(org), largest));
    }
}

// Keeps the bars in step after the text scrolls. Each part is updated only when its argument is
// not 65535. The horizontal position is clamped the same way table_display_size sizes the range:
// to at most 2000 minus the view width. If either bar is missing, an error is posted and neither
// is touched.
void td_scroll_callback(TXEDIT tx, T_LNUM org_line, T_LNUM nlines, T_CPOS org_offset)
{
    WINDOW w = xvt_tx_get_win(tx);
    WINDOW vs = w != NULL_WIN ? xvt_win_get_ctl(w, 39) : NULL_WIN;
    WINDOW hs = w != NULL_WIN ? xvt_win_get_ctl(w, 40) : NULL_WIN;
    if (vs == NULL_WIN || hs == NULL_WIN) {
        xvt_dm_post_error("Cannot get scrollbar control ID");
        return;
    }
    td_set_vscroll(vs, tx, nlines != 65535, org_line != 65535);
    if (org_offset != 65535) {
        RCT view{};
        xvt_tx_get_view(tx, &view);
        xvt_sbar_set_pos(hs, HVSCROLL, std::min(int(org_offset), std::max(0, kTextWidth - (view.right - view.left))));
    }
}

}  // namespace

void ql_register_win_146(void) { xvt_res_register_window(&kWindow); }

// Widens the value pane to the width the text needs. Positions are always computed from the
// resource rectangles in kControls, not from where controls stand now, so repeated calls with the
// same need give the same layout. With a need of 600 against a 392-wide pane, grow is 208. If the
// widened client only reaches 100 past the window's resource width, grow becomes 100.
void td_fit_value_pane(WINDOW w)
{
    TXEDIT tx = xvt_win_get_tx(w, 5);
    if (tx == NULL_TXEDIT)
        return;
    const XVT_RES_CTL& pane = kControls[0];
    int grow = std::max(0, xvt_tx_get_width_needed(tx) - (pane.rct.right - pane.rct.left));
    const int base = kWindow.rct.right - kWindow.rct.left;
    RCT client{};
    if (!xvt_vobj_get_client_rect(w, &client))
        return;
    // A window that is already wide enough is not resized, and grow stays at the full need.
    if (grow > 0 && client.right - client.left < base + grow) {
        // The window widens as far as the pane needs; narrower pages leave
        // it as wide as it is (the user's width too).  The toolkit keeps it
        // inside the screen: what that allows is the width the pane gets.
        xvt_vobj_widen(w, base + grow);
        if (!xvt_vobj_get_client_rect(w, &client))
            return;
        // The toolkit may give less than asked; the clamp keeps grow between 0 and the asked
        // amount.
        grow = std::clamp(client.right - client.left - base, 0, grow);
    }
    for (const XVT_RES_CTL& c : kControls) {
        RCT r = c.rct;
        // The text and the horizontal bar only stretch to the right. Controls starting at x 400 or
        // more (the vertical bar, panels, Summary and the checkboxes) move right by grow.
        // Everything else keeps its place.
        if (c.id == 5 || c.id == 40) {
            r.right = short(r.right + grow);
        } else if (c.rct.left >= kPaneRight) {
            r.left = short(r.left + grow);
            r.right = short(r.right + grow);
        } else {
            continue;
        }
        if (c.id == 5) {
            RCT now{};
            // The text is moved only when its right edge actually changes.
            if (xvt_tx_get_view(tx, &now) && now.right != r.right)
                xvt_tx_move(tx, &r);
        } else if (WINDOW ctl = xvt_win_get_ctl(w, c.id); ctl != NULL_WIN) {
            xvt_vobj_move(ctl, &r);
        }
    }
}

// Copies six file fields. The record-type and blocking-type pointers are shared with the O_C_S,
// and free_display_parts frees them, so the copy must not be used after that.
cv_file_values cv_file_values_of(const O_C_S* o)
{
    cv_file_values v{};
    v.cv_record_type = o->cv_record_type;
    v.cv_blocking_type = o->cv_blocking_type;
    v.cv_block_bytes = o->cv_block_bytes;
    v.cv_block_records = o->cv_block_records;
    v.cv_record_bytes = o->cv_record_bytes;
    v.cv_file_records = o->cv_file_records;
    return v;
}

// A snapshot of the row and column view settings. Bit-column offset and current bit column are not
// part of it.
cv_view cv_view_of(const O_C_S* o)
{
    cv_view v;
    v.row_offset = o->cv_row_offset;
    v.display_rows = o->cv_display_rows;
    v.current_column = o->cv_current_column;
    v.column_offset = o->cv_column_offset;
    v.item_count = o->cv_item_count;
    v.bit_item_count = o->cv_bit_item_count;
    v.show_bit_column = o->cv_show_bit_column;
    v.show_items = o->cv_show_items;
    return v;
}

// The Genstate pointer becomes the window's data, read back by bundle_of. E_CREATE, and with it
// win_table_display_e_create, runs inside xvt_win_create_def. The definition is freed whether or
// not creation succeeds. The vflag is set only when a window exists.
WINDOW open_table_for_display(Genstate* genstate)
{
    WIN_DEF* def = xvt_res_get_win_def(QL_WIN_TABLE_DISPLAY);
    if (!def) {
        xvt_dm_post_error("couldn't get win def for table_display");
        return NULL_WIN;
    }
    WINDOW task = xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN);
    WINDOW w = xvt_win_create_def(def, task, -1L, Table_Display_eh, reinterpret_cast<long>(genstate));
    xvt_res_free_win_def(def);
    if (w == NULL_WIN) {
        xvt_dm_post_error("Unable to create table display window");
        return NULL_WIN;
    }
    genstate->lstate->vflag = 1;
    return w;
}

// Every branch returns 0. The Show Bit Columns (35) and Show Items (38) boxes are flipped here by
// hand before their flag is toggled; the toggles themselves never touch the box.
long Table_Display_eh(WINDOW xdWindow, EVENT* xdEvent)
{
    switch (xdEvent->type) {
    case E_CREATE: table_display_create(xdWindow); break;
    case E_DESTROY:
        xdRemoveHelpAssoc(xdWindow);
        cleanup(xdWindow);
        break;
    case E_CLOSE: xvt_vobj_destroy(xdWindow); break;
    case E_TIMER: xvt_vobj_destroy(xdWindow); break;  // a timed show's close
    case E_SIZE: table_display_size(xdWindow); break;
    case E_UPDATE:
        xvt_dwin_clear(xdWindow, COLOR(xvt_vobj_get_attr(xdWindow, 100)));
        if (xvt_tx_is_scroll_update(xdWindow))
            xvt_tx_process_event(xdWindow, xdEvent);
        break;
    case E_COMMAND: do_WIN_MENUBAR(xdWindow, xdEvent); break;
    case E_CONTROL:
        switch (xdEvent->v.ctl.id) {
        case 1: colvane_next_cols(xdWindow); break;
        case 2: colvane_prev_cols(xdWindow); break;
        case 3: colvane_next_table(xdWindow); break;
        case 4: colvane_prev_table(xdWindow); break;
        case 9: colvane_next_rows(xdWindow); break;
        case 10: colvane_prev_rows(xdWindow); break;
        case 11: colvane_go_to_row(xdWindow); break;
        case 12: colvane_skip_x_cols(xdWindow); break;
        case 30: colvane_get_summary(xdWindow); break;
        case 33: cv_move_by_col_name(xdWindow); break;
        case 35:
        case 38: {
            WINDOW box = xvt_win_get_ctl(xdWindow, xdEvent->v.ctl.id);
            if (box != NULL_WIN)
                xvt_ctl_set_checked(box, !xvt_ctl_is_checked(box));
            if (xdEvent->v.ctl.id == 35)
                toggle_show_bit_col_flag(xdWindow);
            else
                toggle_show_items_flag(xdWindow);
            break;
        }
        case 39: table_display_scroll(xdWindow, xdEvent, true); break;
        case 40: table_display_scroll(xdWindow, xdEvent, false); break;
        default: break;
        }
        break;
    default: break;
    }
    return 0;
}

// Holding the bundle before any check means cleanup's release always has a matching hold, even
// when creation finds bad state. The settings block comes from calloc, so every field not set
// below (offsets, show flags, counts) starts at 0. The function returns 1 only when a column page
// was drawn.
int win_table_display_e_create(WINDOW xdWindow)
{
    Genstate* g = bundle_of(xdWindow);
    // The window holds its bundle whatever its create step finds; the
    // table list and the view go with the bundle's last holder.
    ql_bundle_hold(g, xdWindow);
    ql_bundle_on_last_release(g, free_display_parts);
    if (!g || !g->lstate || !g->tstate) {
        xvt_dm_post_error("Table Display - invalid state");
        return 0;
    }
    auto* o = static_cast<O_C_S*>(std::calloc(1, sizeof(O_C_S)));
    if (!o)
        Exit_System("win_table_display_e_create, old_colvane_stuff ran out of memory");
    g->tstate->old_colvane_stuff = o;
    // cv_setup runs after the new settings block is in the tstate.
    cv_setup();
    o->cv_bit_item_count = 1;
    o->cv_display_rows = 15;
    o->cv_current_column = 1;
    o->cv_current_bit_column = 1;
    o->cv_item_count = 1;
    o->cv_show_column = 1;
    o->xdWindow = xdWindow;
    displayed_col_num = 1;

    xvt_vobj_set_title(xdWindow, ql_title("Quorvel - Table Display - ", g->lstate->file_id).c_str());

    cv_get_file_info(g);
    cv_get_table_info(g);
    TABLE_INFO* t = g->tstate->table_info;
    if (t)
        display_table_keywords(xdWindow, g);
    o->cv_disp_win = xvt_win_get_tx(xdWindow, 5);
    if (o->cv_disp_win == NULL_TXEDIT) {
        xvt_dm_post_error("Missing table data display window");
        return 0;
    }
    if (!t) {
        // Selection found a table-type object, yet none could be listed.
        if (timed_browse != 1)
            xvt_dm_post_note("Table Display - the label describes no table that can be shown");
        set_menu_items_for_tables(xdWindow);
        return 0;
    }
    // A table with 15 rows or fewer shows all its rows on one page: 8 rows give 8. A negative row
    // count gives 0.
    if (t->row_count <= o->cv_display_rows)
        o->cv_display_rows = std::max(0L, t->row_count);
    cv_show_size_warnings(xdWindow, g);
    if (!t->columns) {
        if (timed_browse != 1)
            xvt_dm_post_note("There are no columns to display");
        set_menu_items_for_tables(xdWindow);
        return 0;
    }
    cv_display_column_2(g, t, t->columns, t->columns->bit_columns);
    display_column_keywords(xdWindow, g);
    set_menu_items_for_tables(xdWindow);
    return 1;
}

// Enables three menu tags and disables fifteen others. These include the 32041 to 32047 range that
// table_display_create enabled.
void set_menu_items_for_tables(WINDOW w)
{
    for (MENU_TAG tag : {1051, 1047, 1048})
        xvt_menu_set_item_enabled(w, tag, TRUE);
    for (MENU_TAG tag : {1056, 1053, 1042, 1027, 1023, 1028, 1050, 1052, 1062, 1063, 1024, 1025})
        xvt_menu_set_item_enabled(w, tag, FALSE);
    for (MENU_TAG tag = 32041; tag <= 32047; ++tag)
        xvt_menu_set_item_enabled(w, tag, FALSE);
}

// Registered as the bundle's last-release action. It frees the table list and the settings block
// with its two strings, and nulls both pointers, so a second call finds nothing to free. g itself
// is not checked for null.
void free_display_parts(Genstate* g)
{
    Tstate* t = g->tstate;
    if (!t)
        return;
    cv_free_table_list(t->table_info);
    t->table_info = nullptr;
    if (O_C_S* o = t->old_colvane_stuff) {
        std::free(o->cv_record_type);
        std::free(o->cv_blocking_type);
        std::free(o);
        t->old_colvane_stuff = nullptr;
    }
}

// Clearing the data first makes bundle_of return null. Any command that still arrives while the
// window goes then stops at its state check.
void cleanup(WINDOW xdWindow)
{
    // The keyword, hierarchy and label/text windows opened from this one
    // close first; the bundle goes with its last holder.
    xvt_vobj_set_data(xdWindow, 0);
    ql_window_let_go(xdWindow);
}

void colvane_get_summary(WINDOW xdWindow)
{
    Genstate* g = bundle_of(xdWindow);
    if (g)
        ts_summarize_column_1(g, xdWindow);
}

// Redraws the current column page. It does nothing for tables from a qube or when the tstate,
// table list or settings are missing.
void int_to_hex(WINDOW xdWindow)
{
    Genstate* g = bundle_of(xdWindow);
    if (!g || !g->tstate || g->tstate->is_from_qube || !g->tstate->table_info || !g->tstate->old_colvane_stuff)
        return;
    TABLE_INFO* t = g->tstate->table_info;
    if (t->columns)
        cv_display_column_2(g, t, t->columns, t->columns->bit_columns);
}


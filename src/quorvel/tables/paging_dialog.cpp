// paging_dialog.cpp - the paging dialog 116 of the table window 106: turns
// a long table's pages of 100 rows and a wide table's pages of 30 columns,
// one step at a time or to a page number typed in.  Each turn makes a new
// page state over the same table and refills the window's table control
// from it; the window itself stays, with its rectangle and title.
//
// The dialog's data names the table window until the first turn, then the
// table control; either way the newest page state is the data of what it
// names.  Closing the dialog destroys what its data names.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "ky_keywords.h"
#include "open_product.h"
#include "spectrum_table.h"
#include "table_pages.h"
#include "table_utils.h"
#include "table_window.h"

namespace {

const XVT_RES_CTL kControls[] = {
    {WC_TEXT, 11, {12, 10, 30, 80}, "Rows:", 0},
    {WC_PUSHBUTTON, 2, {8, 84, 34, 164}, "Previous", 0},
    {WC_PUSHBUTTON, 1, {8, 170, 34, 250}, "Next", CTL_FLAG_DEFAULT},
    {WC_TEXT, 3, {12, 258, 30, 420}, "Page 1 of 1", 0},
    {WC_EDIT, 4, {8, 426, 34, 506}, "", 0},
    {WC_PUSHBUTTON, 5, {8, 512, 34, 582}, "Go To", 0},
    {WC_TEXT, 12, {48, 10, 66, 80}, "Columns:", 0},
    {WC_PUSHBUTTON, 7, {44, 84, 70, 164}, "Previous", 0},
    {WC_PUSHBUTTON, 6, {44, 170, 70, 250}, "Next", 0},
    {WC_TEXT, 8, {48, 258, 66, 420}, "Page 1 of 1", 0},
    {WC_EDIT, 9, {44, 426, 70, 506}, "", 0},
    {WC_PUSHBUTTON, 10, {44, 512, 70, 582}, "Go To", 0},
    {WC_PUSHBUTTON, 13, {84, 512, 110, 582}, "Hide", 0},
};

const XVT_RES_WIN kDialog = {
    QL_DLG_PAGING, WD_MODELESS, {262, 488, 378, 1080}, "Table Pages", WSF_CLOSE, 0,
    kControls, int(std::size(kControls)),
};

// The row page and column page shown last, for the large-number warnings.
long last_row_page_shown = 0;
long last_col_page_shown = 0;

void warn(const char* text)
{
    if (table_messages_shown())
        xvt_dm_post_warning("%s", text);
}

// "Page %ld of %ld" into control id, the numbers cut to their last seven
// digits; the warning when the page number first passes seven digits.
bool page_text(WINDOW dlg, int id, long page, long pages, long* last_shown, const char* large)
{
    WINDOW c = xvt_win_get_ctl(dlg, id);
    if (c == NULL_WIN)
        return false;
    bool cut = false;
    const long shown = table_page_shown(page, &cut);
    if (cut && *last_shown <= kTablePageShownMax)
        warn(large);
    *last_shown = page;
    char text[64];
    std::snprintf(text, sizeof text, "Page %ld of %ld", shown, table_page_shown(pages, nullptr));
    xvt_vobj_set_title(c, text);
    return true;
}

// The page number typed into control id; false after a message.
bool typed_page(WINDOW dlg, int id, long* page)
{
    WINDOW c = xvt_win_get_ctl(dlg, id);
    if (c == NULL_WIN) {
        xvt_dm_post_error("Couldn't find Go To control");
        return false;
    }
    char text[13] = {0};
    if (!xvt_vobj_get_title(c, text, sizeof text)) {
        xvt_dm_post_error("Couldn't find page number in Go To control");
        return false;
    }
    *page = std::strtol(text, nullptr, 10);
    return true;
}

WINDOW window_of(const Genstate* g) { return xvt_vobj_get_parent(g->tstate->curr_table); }

void dlg_paging_control(WINDOW dlg, int id)
{
    const WINDOW target = WINDOW(xvt_vobj_get_data(dlg));
    Genstate* g = xvt_vobj_is_valid(target) ? reinterpret_cast<Genstate*>(xvt_vobj_get_data(target)) : nullptr;
    if (!g || !g->tstate) {
        warn("No valid table present.  Closing Paging dialog.");
        xvt_vobj_destroy(dlg);
        return;
    }
    const Tstate* t = g->tstate;
    long page = 0;
    switch (id) {
    case 1:
    case 2:
        if (!page_turn(g, dlg, id == 1 ? 1 : -1))
            xvt_dm_post_error("Error: couldn't turn page in table");
        break;
    case 5:
        if (typed_page(dlg, 4, &page) &&
            !page_turn(g, dlg, page - t->first_displ_row / kTablePageRows - 1))
            xvt_dm_post_error("Error: couldn't go to page in table");
        break;
    case 6:
    case 7:
        if (!col_page_turn(g, dlg, id == 6 ? 1 : -1))
            xvt_dm_post_error("Error: couldn't turn page in table");
        break;
    case 10:
        if (typed_page(dlg, 9, &page) &&
            !col_page_turn(g, dlg, page - t->first_displ_col / kTablePageColumns - 1))
            xvt_dm_post_error("Error: couldn't go to page in table");
        break;
    case 13: xvt_vobj_set_visible(dlg, FALSE); break;
    default: break;
    }
}

// What a turn does once its page state is made: the page texts, the
// control refilled, the dialog's data and buttons, and the state turned
// away from released.  The new state, or null after a message.
Genstate* finish_turn(Genstate* g, Genstate* p, WINDOW dlg, bool rows)
{
    const WINDOW w = window_of(g);
    table_adopt_page(w, p);
    const WINDOW ctl = open_page_table(p);
    if (ctl == NULL_WIN) {
        xvt_dm_post_error("Page turn failed");
        table_release_page(w, p);
        return nullptr;
    }
    // A page whose columns cannot be shown closes the window, and its
    // states with it.
    if (!xvt_vobj_is_valid(w))
        return nullptr;
    xvt_vobj_set_data(dlg, long(ctl));
    if (!(rows ? table_set_row_buttons(p, dlg) : table_set_col_buttons(p, dlg)))
        return nullptr;
    g->tstate->keep_side_data = 1;
    table_release_page(w, g);
    return p;
}

}  // namespace

void ql_register_dlg_116(void) { xvt_res_register_window(&kDialog); }

bool table_messages_shown() { return timed_browse != 1; }

bool table_dlg_text(WINDOW dlg, int id, const std::string& text)
{
    WINDOW c = xvt_win_get_ctl(dlg, id);
    if (c == NULL_WIN)
        return false;
    xvt_vobj_set_title(c, text.c_str());
    return true;
}

bool table_dlg_enable(WINDOW dlg, int id, bool on)
{
    WINDOW c = xvt_win_get_ctl(dlg, id);
    if (c == NULL_WIN)
        return false;
    xvt_vobj_set_enabled(c, on ? TRUE : FALSE);
    return true;
}

Genstate* create_substate(Genstate* genstate)
{
    if (!genstate || !genstate->lstate || !genstate->tstate)
        return nullptr;
    auto* p = static_cast<Genstate*>(xvt_mem_zalloc(sizeof(Genstate)));
    if (!p) {
        xvt_dm_post_error("Can't allocate memory.");
        return nullptr;
    }
    p->lstate = static_cast<Lstate*>(xvt_mem_zalloc(sizeof(Lstate)));
    if (!p->lstate) {
        xvt_dm_post_error("Couldn't allocate memory");
        free_substate(p);
        return nullptr;
    }
    p->tstate = static_cast<Tstate*>(xvt_mem_zalloc(sizeof(Tstate)));
    if (p->tstate)
        p->tstate->dir = static_cast<DIRECTORY*>(xvt_mem_zalloc(sizeof(DIRECTORY)));
    if (!p->tstate || !p->tstate->dir) {
        xvt_dm_post_error("Can't allocate memory.");
        free_substate(p);
        return nullptr;
    }
    const Lstate* gl = genstate->lstate;
    const Tstate* gt = genstate->tstate;
    Lstate* l = p->lstate;
    Tstate* t = p->tstate;
    // A qube's spectrum tables are rebuilt from their own tree; every other
    // table's pages share the opener's label.
    t->is_from_qube = gt->is_from_qube;
    l->lp = gl->lp && gt->is_from_qube ? KyCopyTree(gl->lp, 0) : gl->lp;
    if (!l->lp) {
        xvt_dm_post_error("Couldn't copy ODLtree, or ODLtree null");
        free_substate(p);
        return nullptr;
    }
    l->op = FindTableObj(l->lp, nullptr, nullptr, 1, ODL_SCOPE_SUBTREE);
    if (!l->op) {
        xvt_dm_post_warning("Table-type object not found");
        free_substate(p);
        return nullptr;
    }
    std::memcpy(l->file_id, gl->file_id, sizeof l->file_id);
    std::memcpy(l->file_path, gl->file_path, sizeof l->file_path);
    std::memcpy(l->data_file_id, gl->data_file_id, sizeof l->data_file_id);
    std::memcpy(p->cur_dir, genstate->cur_dir, sizeof p->cur_dir);
    l->index_table_type = gl->index_table_type;
    l->index_pn = gl->index_pn;
    l->index_fn = gl->index_fn;
    l->index_fsn = gl->index_fsn;
    l->vflag = 1;
    l->org = PNT{0, 0};
    l->l_s_counter = 0;
    l->timed_start = gl->timed_start;

    t->rows = gt->rows;
    t->columns = gt->columns;
    t->row_bytes = gt->row_bytes;
    t->first_displ_row = gt->first_displ_row;
    t->last_displ_row = gt->last_displ_row;
    t->first_displ_col = gt->first_displ_col;
    t->last_displ_col = gt->last_displ_col;
    t->actual_columns = gt->actual_columns;
    t->curr_table = gt->curr_table;
    t->paging_dialog = gt->paging_dialog;
    t->second_paging_dialog = gt->second_paging_dialog;
    t->side_data_win = gt->side_data_win;
    t->close_win = gt->close_win;
    t->underlying_win = gt->underlying_win;
    t->dialog_is_visible = gt->dialog_is_visible;
    t->floating_table = gt->floating_table;
    t->rct = gt->rct;
    t->orct = gt->orct;
    t->init_rct = gt->init_rct;
    t->qube_oop = gt->qube_oop;
    t->side_data = gt->side_data;
    t->nick_data = gt->nick_data;
    t->unit_string = gt->unit_string;
    // Each page builds its own column list; sharing the old one would tie
    // the page to the state it came from.
    t->colinfolist = nullptr;
    t->spectrum_array = gt->spectrum_array;
    t->base_array = gt->base_array;
    t->mult_array = gt->mult_array;
    t->center_array = gt->center_array;
    t->core_valid_min = gt->core_valid_min;
    t->core_valid_max = gt->core_valid_max;
    t->bands_in_qube = gt->bands_in_qube;
    t->bands_held = gt->bands_held;
    if (gt->dir)
        *t->dir = *gt->dir;
    if (gl->bc_initialized == 1) {
        p->bcstate = genstate->bcstate;
        l->bc_initialized = 1;
    }
    return p;
}

namespace {

// What a page state owns: its table state and, for a spectrum page, the
// tree copy and the rows it read.  The label tree and the request it
// shares with the table's bundle stay.
void free_page_parts(Genstate* page)
{
    if (Tstate* t = page->tstate) {
        table_free_columns(t->colinfolist);
        xvt_mem_free(t->dir);
        // A spectrum page owns its tree copy and the rows it read.
        if (t->is_from_qube && page->lstate) {
            OdlFreeTree(page->lstate->lp);
            KyDeleteObject(page->lstate->oop);
        }
        xvt_mem_free(t);
    }
    page->tstate = nullptr;
    if (page->lstate) {
        page->lstate->lp = nullptr;
        page->lstate->oop = nullptr;
    }
    page->bcstate = nullptr;
}

}  // namespace

void table_hold_page(WINDOW w, Genstate* page)
{
    ql_bundle_hold(page, w);
    ql_bundle_on_last_release(page, free_page_parts);
}

void table_drop_page(WINDOW w, Genstate* page)
{
    if (!ql_window_holds(w, page)) {
        free_substate(page);
        return;
    }
    // The windows opened on this page (its label windows) close; the page
    // goes with the last holder.
    ql_window_drop(w, page);
    ql_bundle_close_holders(page);
}

void free_substate(Genstate* page)
{
    if (!page)
        return;
    if (ql_bundle_holders(page) > 0) {
        // Windows opened on this page still read it: they close, and the
        // page goes with the last of them.
        ql_bundle_on_last_release(page, free_page_parts);
        ql_bundle_close_holders(page);
        return;
    }
    free_page_parts(page);
    xvt_mem_free(page->lstate);
    xvt_mem_free(page);
}

int table_set_page_texts(Genstate* p, WINDOW dlg, const char* missing)
{
    const Tstate* t = p->tstate;
    const long row_pages = table_page_count(t->rows, kTablePageRows);
    const long col_pages = table_page_count(t->actual_columns, kTablePageColumns);
    if (!page_text(dlg, 3, table_page_of(t->first_displ_row, kTablePageRows), row_pages, &last_row_page_shown,
                   "Warning: Large page number.  Will display last 7 digits with leading zeros omitted.") ||
        (!t->is_from_qube &&
         !page_text(dlg, 8, table_page_of(t->first_displ_col, kTablePageColumns), col_pages, &last_col_page_shown,
                    "Warning: Large page number.  Will display last 7 digits (with leading zeros omitted)."))) {
        xvt_dm_post_error("%s", missing);
        return 0;
    }
    return 1;
}

int table_set_row_buttons(Genstate* p, WINDOW dlg)
{
    const Tstate* t = p->tstate;
    const bool more = t->first_displ_row <= t->rows - kTablePageRows;
    if (!table_dlg_enable(dlg, 2, t->first_displ_row >= kTablePageRows) || !table_dlg_enable(dlg, 1, more)) {
        xvt_dm_post_error("Couldn't get control window");
        return 0;
    }
    return 1;
}

int table_set_col_buttons(Genstate* p, WINDOW dlg)
{
    const Tstate* t = p->tstate;
    const bool more = t->first_displ_col <= t->actual_columns - kTablePageColumns;
    if (!table_dlg_enable(dlg, 7, t->first_displ_col > kTablePageColumns) || !table_dlg_enable(dlg, 6, more)) {
        xvt_dm_post_error("Couldn't get control window");
        return 0;
    }
    return 1;
}

WINDOW open_page_table(Genstate* p)
{
    Tstate* t = p->tstate;
    const long row_pages = table_page_count(t->rows, kTablePageRows);
    const long col_pages = table_page_count(t->actual_columns, kTablePageColumns);
    if (row_pages > kTablePageShownMax)
        warn(cv_printf("This table contains %ld pages of rows.  Will display only trailing digits of this number.",
                       row_pages)
                 .c_str());
    if (col_pages > kTablePageShownMax)
        warn(cv_printf("This table contains %ld pages of columns.  Will display only trailing digits of this "
                       "number.",
                       col_pages)
                 .c_str());
    p->lstate->vflag = 1;
    p->lstate->org = PNT{0, 0};
    if (!table_set_page_texts(p, t->paging_dialog, "Open Page Table - couldn't find static text"))
        return NULL_WIN;
    // Taken first: a window that closes while the rebuild shows a message
    // frees p with it (the caller then finds the window gone).
    const WINDOW ctl = t->curr_table;
    rebuild_table(p);
    return ctl;
}

void rebuild_table(Genstate* p)
{
    if (spectrum_table_bundle(p))
        spectrum_table_rebuild(p);
    else
        table_fill_control(p, true);
}

Genstate* page_turn(Genstate* g, WINDOW dlg, long n)
{
    Tstate* t = g->tstate;
    long first = 0;
    bool past_end = false;
    if (!table_page_move(t->first_displ_row, n, kTablePageRows, t->rows, &first, &past_end)) {
        warn(past_end ? "Can't page rows past end of table" : "Can't page rows past beginning of table");
        return g;
    }
    t->first_displ_row = first;
    Genstate* p = create_substate(g);
    if (!p) {
        xvt_dm_post_error("Couldn't create substate");
        return nullptr;
    }
    p->tstate->first_displ_row = first;
    p->tstate->last_displ_row = first + std::min(kTablePageRows - 1, t->rows - first);
    return finish_turn(g, p, dlg, true);
}

Genstate* col_page_turn(Genstate* g, WINDOW dlg, long n)
{
    const Tstate* t = g->tstate;
    long first = 0;
    bool past_end = false;
    if (!table_page_move(t->first_displ_col, n, kTablePageColumns, t->actual_columns, &first, &past_end)) {
        warn(past_end ? "Can't page columns past end of table" : "Can't page columns past beginning of table");
        return g;
    }
    Genstate* p = create_substate(g);
    if (!p) {
        xvt_dm_post_error("Couldn't create substate");
        return nullptr;
    }
    p->tstate->first_displ_col = first;
    p->tstate->last_displ_col = first + std::min(kTablePageColumns - 1, t->actual_columns - first);
    return finish_turn(g, p, dlg, false);
}

long DLG_PAGING_eh(WINDOW xdWindow, EVENT* xdEvent)
{
    switch (xdEvent->type) {
    case E_DESTROY:
        xdRemoveHelpAssoc(xdWindow);
        table_select_destroy_window(WINDOW(xvt_vobj_get_data(xdWindow)));
        ql_window_let_go(xdWindow);
        break;
    case E_CLOSE: xvt_vobj_destroy(xdWindow); break;
    case E_CONTROL: dlg_paging_control(xdWindow, xdEvent->v.ctl.id); break;
    default: break;
    }
    return 0;
}

// table_window.cpp - the table window 106: a table in the toolkit's table
// control, one line a row.  The label's description is flattened into plain
// columns first; each line's text is built from the data file only when the
// control asks for it.  A table of 100 rows or more is shown 100 rows at a
// time and one of more than 30 columns 30 columns at a time, paged with the
// paging dialog 116 (paging_dialog.cpp).  Double-clicking a row of a PDS
// index table opens the product the row names.
#include "table_window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ky_keywords.h"
#include "menu_ops.h"
#include "open_product.h"
#include "resources.h"
#include "file_stamp.h"
#include "flat_columns.h"
#include "side_data.h"
#include "spectrum_table.h"
#include "table_flattening.h"
#include "table_pages.h"
#include "table_records.h"

namespace {

const XVT_RES_WIN kWindow = {
    QL_WIN_TABLE, W_DOC, {413, 488, 763, 1063}, "Quorvel - Table", WSF_SIZE | WSF_CLOSE, QL_MENUBAR_PRODUCT,
    nullptr, 0,
};

// What one window 106 shows, beside its states.
struct table_window {
    Genstate* opener = nullptr;        // paged: the bundle open_table was given (the window's data is
                                       // then the first page state); null when that bundle is the data
    std::vector<Genstate*> pages;      // page states the window owns
    Genstate* current = nullptr;       // the state whose page the control shows
    flat_table flat;                   // every column of the flattened table, in display order; the
                                       // page states' column lists point into it
    std::string data_file, label_file;
    table_rows_layout layout;          // where the rows lie in the data file
    cv_row_source records;             // STREAM lines or variable-length records: how to find the rows
    cv_row_places places;              // and where they were found (kind CV_ROWS_FIXED: at equal steps)
    file_stamp placed_from;            // the data file as it was when `places` were found
    long present = 0;                  // whole rows the data file holds
    FILE* f = nullptr;
    std::string line;                  // the text handed to the control
    std::vector<unsigned char> row;
    std::vector<cv_message> pending;   // shown once the control has its lines
    bool post_scheduled = false;
    long close_timer = 0;              // a timed slide show's window closes on it
    ~table_window()
    {
        if (f)
            std::fclose(f);
    }
};

std::map<WINDOW, std::unique_ptr<table_window>> windows;
unsigned char selection[256];

Genstate* bundle_of(WINDOW w) { return reinterpret_cast<Genstate*>(xvt_vobj_get_data(w)); }

table_window* state_of(WINDOW w)
{
    auto it = windows.find(w);
    return it == windows.end() ? nullptr : it->second.get();
}

// Shows the messages the row texts collected, one box for all of them.
void post_pending(table_window* s)
{
    s->post_scheduled = false;
    if (s->pending.empty())
        return;
    std::string text;
    for (const cv_message& m : s->pending)
        if (text.find(m.text) == std::string::npos)
            text += (text.empty() ? "" : "\n\n") + m.text;
    s->pending.clear();
    if (table_messages_shown())
        xvt_dm_post_warning("%s", text.c_str());
}

// Opens the data file afresh and counts the whole rows it holds: a page is
// read from the file as it is when the page is shown.  Lines or records
// are found again only when the file changed since they were found: a
// million-line STREAM index is not scanned on every page turn.
bool open_rows(table_window* s)
{
    if (s->f)
        std::fclose(s->f);
    s->f = OdlOpenRegularFile(s->data_file.c_str(), "rb");
    s->present = 0;
    if (!s->f)
        return false;
    std::fseek(s->f, 0, SEEK_END);
    s->present = table_rows_present(s->layout, std::ftell(s->f));
    if (s->records.kind != CV_ROWS_FIXED) {
        const file_stamp now = file_stamp_of(s->f);
        if (!now.known || !(now == s->placed_from)) {
            cv_place_rows(s->records, &s->places);
            s->placed_from = now;
        }
        if (!s->places.problem.empty())
            return false;
        s->present = s->places.count();
    }
    return true;
}

// The text of line lnum of page state p on window w's control.
char* row_line(WINDOW w, Genstate* p, long lnum, bool later_page)
{
    static char empty[] = "";
    table_window* s = state_of(w);
    if (!s || !p || !p->tstate || !s->f)
        return empty;
    const Tstate* t = p->tstate;
    const long row = t->first_displ_row - 1 + lnum;
    if (lnum < 0 || row < 0 || row >= s->present || row >= t->last_displ_row)
        return empty;
    // The buffer holds the bytes of the row the file holds, never ROW_BYTES
    // as such: a line shorter than the row is its text, and the rest of the
    // row blanks that the row's text puts in where a column reaches them.
    size_t got = 0;
    long held = 0;
    const long at = table_row_place(s->layout, s->records.kind != CV_ROWS_FIXED ? &s->places : nullptr, row, &held);
    s->row.assign(size_t(std::max(held, 1L)), 0);
    if (at >= 0 && std::fseek(s->f, at, SEEK_SET) == 0)
        got = std::fread(s->row.data(), 1, size_t(held), s->f);
    const bool whole = got == size_t(held);
    bool time_off = false;
    s->line = table_row_text(t->colinfolist, s->row.data(), whole ? s->layout.row_bytes : long(got), row + 1,
                             t->is_from_qube, &s->pending, &time_off, later_page ? GetDataType2 : GetDataType1,
                             whole ? held : -1);
    if (time_off)
        xvt_menu_set_item_checked(w, 1032, FALSE);
    if (!s->pending.empty() && !s->post_scheduled) {
        s->post_scheduled = true;
        xvt_timer_create(w, 0);
    }
    return s->line.data();
}

// True when the user stops the open: Abort, or Escape or the close button,
// which give Abort too.  The open then ends without a word.
bool ask_abort(const std::string& question)
{
    if (xvt_dm_post_ask("Abort", "Continue", nullptr, 0, "%s", question.c_str()) != 0)
        return false;
    ql_user_stopped();
    return true;
}

// Flattens the label and finds the data: the part of the create step that
// every page of the window uses.  0 after a message.
int win_table_load(Genstate* g, table_window* s)
{
    OBJDESC* table = table_select_find_table(g->lstate->lp);
    const long reps = table_largest_container(table);
    if (reps >= kTableContainerAsk &&
        ask_abort(cv_printf("WARNING!\nThis table has a large container (%ld repetitions) and may possibly take a "
                            "long time to load.  To abort, press Abort. To continue, press Continue.",
                            reps)))
        return 0;
    // The columns are laid out as places in the row, whatever the label's
    // objects carry: a column's keywords are kept once, not once a
    // repetition.
    if (!table_flat_columns(g->lstate->lp, &s->flat))
        return 0;
    // Sizes no row can hold are refused before anything is asked.
    if (const std::string problem = table_columns_problem(s->flat, -1); !problem.empty()) {
        xvt_dm_post_error("%s", problem.c_str());
        return 0;
    }
    const long count = long(s->flat.columns.size());
    const long largest = s->flat.largest_bytes();
    if (count > kTableColumnsAsk) {
        if (ask_abort(cv_printf("WARNING!\nThis table has many columns (%ld) and may possibly take a long time to "
                                "load. To abort, press Abort. To continue, press Continue.",
                                count)))
            return 0;
    } else if (largest > kTableColumnBytesAsk &&
               ask_abort(cv_printf("WARNING!\nThis table has a large column (%ld bytes) which may possibly cause a "
                                   "crash or other problems. To abort, press Abort. To continue (which is risky), "
                                   "press Continue.",
                                   largest)))
        return 0;
    if (s->flat.columns.empty()) {
        xvt_dm_post_error("Couldn't find child nodes of table");
        return 0;
    }

    // Where the rows lie: the table's description from the original label.
    cv_file_values fv{};
    cv_read_file_values(g->lstate->lp, &fv);
    TABLE_INFO* list = cv_build_table_list(g->lstate->lp, ql_bundle_path(g->lstate), &fv);
    TABLE_INFO* t = list;
    while (t && t->table != table)
        t = t->next;
    const std::string problem = table_placement_problem(t, s->flat, &s->layout);
    if (!problem.empty()) {
        cv_free_table_list(list);
        cv_free_file_values(&fv);
        xvt_dm_post_error("%s", problem.c_str());
        return 0;
    }
    // Rows in STREAM lines or variable-length records are found record by
    // record; a layout they do not fit is refused, never read from other
    // bytes.  The file is scanned once: the window keeps the places found
    // here, stamped with the file as it was before the scan began, so that
    // a file changed meanwhile is scanned again.
    const file_stamp before_scan = t ? file_stamp_of(t->fname) : file_stamp{};
    if (const cv_row_places* places = cv_table_row_places(t)) {
        if (!places->problem.empty()) {
            xvt_dm_post_error("%s", places->problem.c_str());
            cv_free_table_list(list);
            cv_free_file_values(&fv);
            return 0;
        }
        s->records.file = t->fname;
        s->records.kind = t->row_kind;
        s->records.first = t->data_location - 1;
        s->records.row_len = s->layout.stride;
        s->records.rows = std::max(t->row_count, g->tstate->rows);
    }
    // The rows as the label declares them; a ROWS the window took from
    // elsewhere asks for more, which only a scan of its own finds.
    const bool places_kept = t->places && t->row_count >= g->tstate->rows;
    s->data_file = t->fname;
    s->label_file = ql_bundle_path(g->lstate);
    // ROWS as the opener found it, with what stands in for a missing one.
    const long rows = g->tstate->rows;
    // Rows that do not lie where the label puts them are shown as the label
    // says, after telling the user.
    std::string size_note;
    for (const std::string& text : cv_table_size_warnings(fv, t))
        size_note += (size_note.empty() ? "" : "\n\n") + text;
    if (places_kept) {
        s->places = std::move(*t->places);
        s->placed_from = before_scan;
    }
    cv_free_table_list(list);
    cv_free_file_values(&fv);

    if (!open_rows(s)) {
        if (table_messages_shown())
            xvt_dm_post_error("Unable to load subtable, 5");
        return 0;
    }
    // What the file holds against the label is one box, however many ways
    // it falls short.
    const long shown = std::min(rows, s->present);
    if (shown < rows)
        size_note = cv_printf("The data file holds %ld of the %ld rows the label declares; %ld are shown.",
                              s->present, rows, shown) +
                    (size_note.empty() ? "" : "\n\n") + size_note;
    if (!size_note.empty() && table_messages_shown())
        xvt_dm_post_warning("%s", size_note.c_str());
    Tstate* ts = g->tstate;
    ts->rows = shown;
    ts->row_bytes = s->layout.row_bytes;
    ts->actual_columns = long(s->flat.columns.size());
    ts->first_displ_row = std::max(1L, ts->first_displ_row);
    ts->last_displ_row = std::min(ts->last_displ_row, shown);
    return 1;
}

// The window widens to show its rows whole, up to the screen (the toolkit
// keeps it inside), so no column is cut at its edge while there is room.
void fit_window_to_rows(WINDOW ctl)
{
    const WINDOW w = xvt_vobj_get_parent(ctl);
    RCT client{}, shown{};
    if (w == NULL_WIN || !xvt_vobj_get_client_rect(w, &client) || !xvt_vobj_get_outer_rect(ctl, &shown))
        return;
    const int grow = table_get_width_needed(ctl) - (shown.right - shown.left);
    if (grow <= 0)
        return;
    xvt_vobj_widen(w, client.right - client.left + grow);
    table_resize(ctl);
}

// Shows columns 1 to 30 of a wider table and pages the rest with dialog 116,
// made here when the table had too few rows to need it.  0 after a message.
int win_table_column_pages(WINDOW w, Genstate* g)
{
    Tstate* t = g->tstate;
    t->first_displ_col = 1;
    t->last_displ_col = kTablePageColumns;
    if (!xvt_vobj_is_valid(t->paging_dialog)) {
        t->paging_dialog = xvt_dlg_create_res(WD_MODELESS, QL_DLG_PAGING, -1L, DLG_PAGING_eh, long(w));
        if (t->paging_dialog == NULL_WIN) {
            xvt_dm_post_error("Can't open paging dialog");
            return 0;
        }
        xvt_vobj_set_title(t->paging_dialog, ql_title("", g->lstate->file_id).c_str());
        ql_window_join(w);
        ql_window_join(t->paging_dialog);
        ql_window_closes_with(t->paging_dialog, w);
    }
    bool cut = false;
    const long pages = table_page_shown(table_page_count(t->actual_columns, kTablePageColumns), &cut);
    if (cut && table_messages_shown())
        xvt_dm_post_warning("This table contains %ld pages of columns.  Will display only trailing digits of this "
                            "number.",
                            table_page_count(t->actual_columns, kTablePageColumns));
    if (!table_dlg_text(t->paging_dialog, 8, cv_printf("Page 1 of %ld", pages))) {
        xvt_dm_post_error("Couldn't find static text");
        return 0;
    }
    t->dialog_is_visible = 1;
    if (!table_dlg_enable(t->paging_dialog, 7, false)) {
        xvt_dm_post_error("Couldn't find control window");
        return 0;
    }
    xvt_vobj_set_data(t->paging_dialog, long(w));
    if (t->rows <= kTablePageRows) {
        for (int id : {1, 2, 5, 3})
            if (!table_dlg_enable(t->paging_dialog, id, false)) {
                xvt_dm_post_error("Couldn't get control window");
                return 0;
            }
        table_dlg_text(t->paging_dialog, 3, "Page 1 of 1");
    }
    return 1;
}

}  // namespace

void ql_register_win_106(void) { xvt_res_register_window(&kWindow); }

void table_free_columns(col_info* first)
{
    if (!first)
        return;
    free_col_list(first);
    std::free(first);
}

char* data_req(WINDOW ctl, TABLE_PROPERTIES*, long lnum, char*)
{
    const WINDOW w = xvt_vobj_get_parent(ctl);
    return row_line(w, bundle_of(w), lnum, false);
}

char* data_req2(WINDOW ctl, TABLE_PROPERTIES*, long lnum, char*)
{
    return row_line(xvt_vobj_get_parent(ctl), reinterpret_cast<Genstate*>(xvt_vobj_get_data(ctl)), lnum, true);
}

char sel_req(WINDOW, TABLE_PROPERTIES*, long lnum) { return lnum >= 0 && lnum < 256 ? char(selection[lnum]) : 0; }

char sel_req2(WINDOW, TABLE_PROPERTIES*, long) { return 0; }

int table_get_title(Genstate* genstate, char* title, WINDOW xdWindow)
{
    if (!genstate || !genstate->lstate || !genstate->lstate->vflag)
        return 0;
    const std::string text = ql_title("Quorvel - Table - ", genstate->lstate->file_id);
    if (title)
        std::snprintf(title, QL_PATH_MAX, "%s", text.c_str());
    xvt_vobj_set_title(xdWindow, text.c_str());
    if (genstate->tstate && xvt_vobj_is_valid(genstate->tstate->paging_dialog))
        xvt_vobj_set_title(genstate->tstate->paging_dialog, ql_title("", genstate->lstate->file_id).c_str());
    return 1;
}

int tbl_less_max_cols(Genstate* genstate)
{
    Tstate* t = genstate->tstate;
    t->first_displ_col = 1;
    t->last_displ_col = t->actual_columns;
    if (!xvt_vobj_is_valid(t->paging_dialog))
        return 1;
    for (int id : {6, 7, 10, 8, 9})
        if (!table_dlg_enable(t->paging_dialog, id, false)) {
            xvt_dm_post_error("Couldn't get control window");
            return 0;
        }
    table_dlg_text(t->paging_dialog, 8, "Page 1 of 1");
    return 1;
}

void table_select_destroy_window(WINDOW w)
{
    if (w != NULL_WIN && xvt_vobj_is_valid(w))
        xvt_vobj_destroy(w);
}

ODLTREE table_select_refresh_op(ODLTREE lp) { return FindTableObj(lp, nullptr, nullptr, 1, ODL_SCOPE_SUBTREE); }

void table_adopt_page(WINDOW xdWindow, Genstate* p)
{
    if (table_window* s = state_of(xdWindow)) {
        s->pages.push_back(p);
        table_hold_page(xdWindow, p);
    }
}

void table_release_page(WINDOW xdWindow, Genstate* p)
{
    table_window* s = state_of(xdWindow);
    if (!s || !p || p == bundle_of(xdWindow) || p == s->current)
        return;
    auto it = std::find(s->pages.begin(), s->pages.end(), p);
    if (it == s->pages.end())
        return;
    s->pages.erase(it);
    table_drop_page(xdWindow, p);
}

size_t table_page_states(WINDOW xdWindow)
{
    const table_window* s = state_of(xdWindow);
    return s ? s->pages.size() : 0;
}

int table_fill_control(Genstate* p, bool later_page)
{
    Tstate* t = p->tstate;
    const WINDOW ctl = t->curr_table;
    const WINDOW w = xvt_vobj_get_parent(ctl);
    table_window* s = state_of(w);
    if (!s || ctl == NULL_WIN)
        return 0;
    if (later_page) {
        // From here on the control's lines are this page's, or none.
        table_clear(ctl);
        xvt_vobj_set_data(ctl, long(p));
    }
    s->current = p;
    if (later_page && (!open_rows(s) || t->first_displ_row > s->present)) {
        if (table_messages_shown())
            xvt_dm_post_error("Unable to load subtable, 3");
        return 0;
    }

    const long total = long(s->flat.columns.size());
    const long first_col = std::clamp(t->first_displ_col, 1L, std::max(1L, total));
    const long last_col = std::clamp(t->last_displ_col, first_col, total);
    const int shown = int(std::max(0L, last_col - first_col + 1));
    if (!later_page) {
        // The label's COLUMNS against the columns found, but for a first
        // page that shows 30 of more.
        const long found = shown;
        if (found < t->columns && table_messages_shown() && !(found == kTablePageColumns && t->columns > found))
            xvt_dm_post_warning("Column Discrepancy\n\nOnly %ld columns were found, though %ld were inferred from "
                                "the label.  The %ld columns will be displayed.",
                                found, t->columns, found);
    }
    t->columns = shown;

    auto* first = static_cast<col_info*>(cv_zalloc(sizeof(col_info), later_page
                                                                          ? "Page Table Create - column list"
                                                                          : "Table Create - column list"));
    column_setup setup;
    const bool side = !t->is_from_qube;
    const size_t headings_length = size_t(std::clamp(s->layout.row_bytes, 1L, kTableColumnBytesMax)) * 7 - 1;
    const int ok = column_odds_ends(s->flat, size_t(first_col - 1), shown, t->is_from_qube, side, headings_length,
                                    first, &setup, later_page);
    table_free_columns(t->colinfolist);
    t->colinfolist = first;
    if (!ok) {
        for (const cv_message& m : setup.messages)
            xvt_dm_post_error("%s", m.text.c_str());
        return 0;
    }
    mark_columns_outside(s->flat, size_t(first_col - 1), first, s->layout.row_bytes, &setup.messages);
    for (const cv_message& m : setup.messages)
        xvt_dm_post_warning("%s", m.text.c_str());
    // A timed slide show's window closes itself on its timer, which can
    // fire while a message is up: its page states went with it.
    if (state_of(w) != s)
        return 0;
    if (side && t->nick_data) {
        t->nick_data[0] = '\0';
        safecat(t->nick_data, "ABBREVIATED NAMES IN DISPLAY:\r \r", kTableSideDataMax);
        safecat(t->nick_data, setup.nick_data.c_str(), kTableSideDataMax);
        safecat(t->nick_data, "[End of abbreviated names]\r", kTableSideDataMax);
    }
    Lstate* l = p->lstate;
    l->index_table_type = setup.index.type;
    l->index_pn = setup.index.pn;
    l->index_fn = setup.index.fn;
    l->index_fsn = setup.index.fsn;

    std::vector<int> widths{10};
    widths.insert(widths.end(), setup.widths.begin(), setup.widths.end());
    const std::string headings = "  Line/Row No.  \t" + setup.headings;
    table_headings(ctl, headings.c_str());
    table_widths(ctl, int(widths.size()), widths.data(), 0);
    fit_window_to_rows(ctl);
    const long lines = std::max(0L, std::min(t->last_displ_row, s->present) - t->first_displ_row + 1);
    if (later_page) {
        table_display(ctl, lines, data_req2, sel_req2);
    } else {
        std::memset(selection, 0, sizeof selection);
        table_display(ctl, lines, data_req, sel_req);
    }
    return 1;
}

// The create step: flattened columns, the data file, the first page.
int win_table_create(WINDOW xdWindow)
{
    for (MENU_TAG tag = 32041; tag <= 32047; ++tag)
        xvt_menu_set_item_enabled(xdWindow, tag, TRUE);
    xvt_menu_set_item_enabled(xdWindow, 32450, TRUE);
    for (MENU_TAG tag : {1008, 1024, 1025, 1042, 1027, 1023, 1028, 1050, 1052, 1053, 1056})
        xvt_menu_set_item_enabled(xdWindow, tag, FALSE);
    Genstate* g = bundle_of(xdWindow);
    if (!g || !g->tstate || !table_get_title(g, nullptr, xdWindow)) {
        xvt_dm_post_error("Table Create - invalid state");
        return 0;
    }
    // A spectrum's rows come from memory, but its page states are kept here
    // like any table's.
    windows[xdWindow] = std::make_unique<table_window>();
    if (spectrum_table_bundle(g))
        return spectrum_table_create(xdWindow);
    Tstate* t = g->tstate;
    t->keep_side_data = 0;
    table_window* s = windows[xdWindow].get();
    if (!win_table_load(g, s))
        return 0;
    if (t->actual_columns > kTablePageColumns) {
        if (!win_table_column_pages(xdWindow, g))
            return 0;
    } else if (!tbl_less_max_cols(g)) {
        return 0;
    }

    if (!t->is_from_qube && !t->nick_data) {
        t->nick_data = static_cast<char*>(xvt_mem_zalloc(kTableSideDataMax + 1));
        if (!t->nick_data) {
            xvt_dm_post_error("Couldn't allocate memory.");
            return 0;
        }
    }
    t->curr_table = xvtcm_get_ctl_window(xdWindow, 1);
    if (t->curr_table == NULL_WIN) {
        xvt_dm_post_error("Table Create - missing table object");
        return 0;
    }
    TABLE_PROPERTIES props;
    table_get_properties(t->curr_table, &props);
    props.flags &= ~TABLE_FLAG_USE_ROW_SEL;
    props.flags |= TABLE_FLAG_GROW_BUFFER | TABLE_FLAG_ANCHOR_ALL;
    table_set_properties(t->curr_table, &props);
    table_resize(t->curr_table);
    if (!table_fill_control(g, false))
        return 0;
    if (xvt_vobj_is_valid(t->paging_dialog) &&
        (!table_set_page_texts(g, t->paging_dialog, "Couldn't find static text") ||
         !table_set_row_buttons(g, t->paging_dialog) ||
         (t->actual_columns > kTablePageColumns && !table_set_col_buttons(g, t->paging_dialog))))
        return 0;

    xvt_menu_set_item_enabled(xdWindow, 1024, FALSE);
    xvt_menu_set_item_enabled(xdWindow, 1025, FALSE);
    xvt_menu_set_item_enabled(xdWindow, 1032, TRUE);
    xvt_menu_set_item_enabled(xdWindow, 1057, TRUE);
    xvt_menu_set_item_checked(xdWindow, 1032, timeparse ? TRUE : FALSE);
    xvt_menu_set_item_checked(xdWindow, 1057, hexparse ? TRUE : FALSE);
    if (timed_browse == 1) {
        g->lstate->timed_start = 1;
        s->close_timer = xvt_timer_create(xdWindow, 2L * browse_interval);
    }
    return 1;
}

void win_table_destroy(WINDOW xdWindow)
{
    // Its paging dialog and the windows opened from it go first, while the
    // pages they read are whole.
    ql_window_close_dependants(xdWindow);
    auto it = windows.find(xdWindow);
    std::unique_ptr<table_window> s;
    if (it != windows.end()) {
        s = std::move(it->second);
        windows.erase(it);
    }
    Genstate* data = bundle_of(xdWindow);
    xvt_vobj_set_data(xdWindow, 0);
    if (!data && !s) {
        ql_window_let_go(xdWindow);
        return;
    }
    std::vector<Genstate*> pages = s ? s->pages : std::vector<Genstate*>{};
    // The window's data is the opener's bundle, or (paged) its first page
    // state, the opener then being kept apart.
    Genstate* opener = s && s->opener ? s->opener : data;
    if (std::find(pages.begin(), pages.end(), opener) != pages.end())
        opener = nullptr;
    // The texts the page states share with the bundle they came from, once.
    std::set<char*> shared;
    for (Genstate* p : pages)
        if (p && p->tstate) {
            shared.insert(p->tstate->side_data);
            shared.insert(p->tstate->nick_data);
        }
    if (opener && opener->tstate) {
        shared.insert(opener->tstate->side_data);
        shared.insert(opener->tstate->nick_data);
        opener->tstate->side_data = opener->tstate->nick_data = nullptr;
        table_free_columns(opener->tstate->colinfolist);
        opener->tstate->colinfolist = nullptr;
    }
    for (Genstate* p : pages)
        table_drop_page(xdWindow, p);
    for (char* text : shared)
        if (text)
            xvt_mem_free(text);
    // The table's bundle goes with its last holder; a window that never
    // took it (its opener failed) leaves it to the opener.
    ql_window_let_go(xdWindow);
}

void win_table_e_size(WINDOW xdWindow)
{
    Genstate* g = bundle_of(xdWindow);
    if (g && g->tstate) {
        Tstate* t = g->tstate;
        RCT now{};
        if (xvt_vobj_get_outer_rect(xdWindow, &now)) {
            const RCT before = t->orct;
            if (before.top || before.left || before.bottom || before.right) {
                t->rct.top += now.top - before.top;
                t->rct.left += now.left - before.left;
                t->rct.bottom += now.bottom - before.bottom;
                t->rct.right += now.right - before.right;
            }
            t->orct = now;
        }
    }
    if (WINDOW ctl = xvtcm_get_ctl_window(xdWindow, 1))
        table_resize(ctl);
}

void win_table_e_close(WINDOW xdWindow) { xvt_vobj_destroy(xdWindow); }

namespace {

void win_table_n_table_dbl_click(WINDOW w, long lnum)
{
    table_window* s = state_of(w);
    // The columns of the page on show name the product.
    Genstate* g = s && s->current ? s->current : bundle_of(w);
    if (!g || !s || (g->lstate->index_table_type != 1 && g->lstate->index_table_type != 2))
        return;
    const char* text = table_get_line(xvtcm_get_ctl_window(w, 1), lnum);
    std::vector<cv_message> m;
    const std::string path = index_product_path(s->label_file, text ? text : "", g->lstate->index_table_type,
                                                g->lstate->index_pn, g->lstate->index_fn, g->lstate->index_fsn, &m);
    if (path.empty()) {
        if (!m.empty())
            xvt_dm_post_error("%s", m[0].text.c_str());
        return;
    }
    cmdline_fname = path;
    open_object(0);
}

void win_table_user(WINDOW w, EVENT* ev)
{
    if (ev->v.user.id == -1 || !ev->v.user.ptr)
        return;
    const TABLE_DATA* d = static_cast<const TABLE_DATA*>(ev->v.user.ptr);
    if (d->ci.notice == TABLE_NOTICE_UNSELECT_ALL)
        std::memset(selection, 0, sizeof selection);
    else if (d->ci.notice == TABLE_NOTICE_DBL_CLICK)
        win_table_n_table_dbl_click(w, d->lnum);
    else if (d->ci.notice == TABLE_NOTICE_SELECT && d->lnum >= 0 && d->lnum < 256)
        selection[d->lnum] = (unsigned char)d->state;
}

void win_table_timer(WINDOW w, long id)
{
    table_window* s = state_of(w);
    if (s && id == s->close_timer) {
        xvt_vobj_destroy(w);
        return;
    }
    xvt_timer_destroy(id);
    if (s)
        post_pending(s);
}

}  // namespace

long WIN_TABLE_eh(WINDOW xdWindow, EVENT* xdEvent)
{
    xvtcm_parent_event(xdWindow, xdEvent);
    switch (xdEvent->type) {
    case E_CREATE: {
        for (MENU_TAG tag = 32041; tag <= 32047; ++tag)
            xvt_menu_set_item_enabled(xdWindow, tag, TRUE);
        char* props[] = {const_cast<char*>("Table"),           const_cast<char*>("INVISIBLE=FALSE"),
                         const_cast<char*>("NOHORZSCROLL=FALSE"), const_cast<char*>("NOVERTSCROLL=FALSE"),
                         const_cast<char*>("POS=\"AUTO\""),    const_cast<char*>("SCALED=FALSE"),
                         const_cast<char*>("SIZE=\"AUTO\""),   const_cast<char*>("TRANSLATED=FALSE")};
        table_create(1, 40, -95, 432, 257, 8, props, xdWindow, 0, 0, "");
        if (!win_table_create(xdWindow)) {
            // The opener frees the states of a window that did not open; a
            // paging dialog made here goes with it.
            Genstate* g = bundle_of(xdWindow);
            windows.erase(xdWindow);
            xvt_vobj_set_data(xdWindow, 0);
            // The column list made for it goes too: the opener's bundle
            // has no use for it (index-column-list-leak).
            if (g && g->tstate) {
                table_free_columns(g->tstate->colinfolist);
                g->tstate->colinfolist = nullptr;
            }
            if (g && g->tstate && xvt_vobj_get_data(g->tstate->paging_dialog) == long(xdWindow))
                table_select_destroy_window(g->tstate->paging_dialog);
            xvt_vobj_destroy(xdWindow);
        }
        break;
    }
    case E_DESTROY:
        xdRemoveHelpAssoc(xdWindow);
        if (spectrum_table_bundle(bundle_of(xdWindow)))
            spectrum_table_destroy(xdWindow);
        win_table_destroy(xdWindow);
        break;
    case E_SIZE: win_table_e_size(xdWindow); break;
    case E_CLOSE: win_table_e_close(xdWindow); break;
    case E_UPDATE: xvt_dwin_clear(xdWindow, COLOR(xvt_vobj_get_attr(xdWindow, 100))); break;
    case E_COMMAND: do_WIN_MENUBAR(xdWindow, xdEvent); break;
    case E_TIMER: win_table_timer(xdWindow, xdEvent->v.timer.id); break;
    case E_USER: win_table_user(xdWindow, xdEvent); break;
    default: break;
    }
    return 0;
}

namespace {

bool keyword_long(ODLTREE node, const char* name, long* v) { return node && KyKwdValuetoLong(name, node, v) == 0; }

// ROWS, COLUMNS and ROW_BYTES of the table as the label gives them, with
// what stands in for a missing one.  0 after a message.
int open_table_size(Genstate* g, ODLTREE table)
{
    Lstate* l = g->lstate;
    Tstate* t = g->tstate;
    const bool say = table_messages_shown();
    const cv_row_count rows = cv_table_rows(table, l->lp, l->op);
    t->rows = rows.rows;
    if (!rows.said.empty() && say)
        xvt_dm_post_warning("Open Table - %s", rows.said.c_str());
    if (rows.missing && say)
        xvt_dm_post_warning("This table has no ROWS keyword.  Will use RECORDS value, or if no RECORDS keyword "
                            "present, will assume 1 row.");
    if (rows.no_records)
        xvt_dm_post_warning("No ROWS or RECORDS keyword found.  Will assume 1 row.");
    if (!keyword_long(table, "COLUMNS", &t->columns) && !keyword_long(l->op, "COLUMNS", &t->columns)) {
        if (say)
            xvt_dm_post_warning("This table has no COLUMNS keyword.  Will assume 1 column.");
        t->columns = 1;
    }
    bool row_bytes = false;
    {
        // A ROW_BYTES or BYTES that cannot be read is said below in the
        // label's terms, not in the library's.
        QlQuietLibrary quiet;
        row_bytes = keyword_long(table, "ROW_BYTES", &t->row_bytes) || keyword_long(l->op, "ROW_BYTES", &t->row_bytes);
    }
    if (!row_bytes) {
        if (say)
            xvt_dm_post_warning("This table has no ROW_BYTES keyword.  Will use BYTES keyword if one exists.");
        if (!ql_label_long(l->op, "BYTES", &t->row_bytes, ("Open Table - get ROW_BYTES and BYTES failed\n" +
                                                            KylKeywordFault(table ? table : l->op, "ROW_BYTES"))
                                                               .c_str()))
            return 0;
    }
    t->rows = std::max(0L, t->rows);
    return 1;
}

// The summary of the table's named parts, kept beside its rows.
void open_table_side_data(Genstate* g, ODLTREE table)
{
    Tstate* t = g->tstate;
    char* d = t->side_data;
    safecat(d, cv_printf("TABLE NAME:  %s\r", g->lstate->file_id).c_str(), kTableSideDataMax);
    safecat(d, cv_printf("Rows:  %ld   Columns:  %ld\r", t->rows, t->columns).c_str(), kTableSideDataMax);
    safecat(d,
            "(see below for repetitions of columns or items)\r\r"
            "------------------------------------------------------------\r",
            kTableSideDataMax);
    safecat(d, "   SUMMARY OF NAMED PARTS\r", kTableSideDataMax);
    safecat(d, "------------------------------------------------------------\r \r", kTableSideDataMax);
    if (node_data_search(d, table ? table : g->lstate->op, kTableSideDataMax, "", 0) < 0)
        xvt_dm_post_warning("Side data search error.  Side data may be wrong.");
}

// The window from its definition with `data` as its state; NULL_WIN when it
// was not made or did not live through its create event.
WINDOW open_table_window(Genstate* data)
{
    WIN_DEF* def = xvt_res_get_win_def(QL_WIN_TABLE);
    if (!def) {
        if (table_messages_shown())
            xvt_dm_post_error("Open Table - unable to find window definition");
        return NULL_WIN;
    }
    def->units = 0;
    def->rct = RCT{413, 488, 763, 1063};
    // Kept as where the window will stand, as the toolkit places it.  A
    // qube's spectrum table is asked for its own place below.
    if (!spectrum_table_bundle(data))
        xvt_win_def_keep_clear(def, nullptr, 0);
    data->tstate->rct = def->rct;
    data->lstate->org = PNT{0, 0};
    if (spectrum_table_bundle(data))
        spectrum_table_place(data, def);
    WINDOW task = xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN);
    // The window's create step says why it refuses a table, or the user
    // stopped it there; these words only where neither happened.
    const QlStepMark step;
    WINDOW w = xvt_win_create_def(def, task, -1L, WIN_TABLE_eh, long(data));
    xvt_res_free_win_def(def);
    if (w == NULL_WIN || !xvt_vobj_is_valid(w)) {
        step.refuse("Open Table - unable to create window");
        return NULL_WIN;
    }
    if (spectrum_table_bundle(data))
        spectrum_table_opened(data, w);
    return w;
}

// Dialog 116 for the first page state of a long table.  NULL_WIN after a
// message.
WINDOW open_table_pager(Genstate* p)
{
    WINDOW dlg = xvt_dlg_create_res(WD_MODELESS, QL_DLG_PAGING, -1L, DLG_PAGING_eh, 0);
    if (dlg == NULL_WIN) {
        if (table_messages_shown())
            xvt_dm_post_error("Open Table - can't open paging dialog");
        return NULL_WIN;
    }
    p->tstate->paging_dialog = dlg;
    // A spectrum is one column: its column paging stays off.
    if (p->tstate->is_from_qube) {
        bool found = true;
        for (int id : {7, 6, 10, 8})
            found = table_dlg_enable(dlg, id, false) && found;
        found = table_dlg_text(dlg, 8, "Page 1 of 1") && table_dlg_enable(dlg, 9, false) && found;
        if (!found) {
            if (table_messages_shown())
                xvt_dm_post_error("Open Table - couldn't find control window");
            xvt_vobj_destroy(dlg);
            return NULL_WIN;
        }
    }
    bool cut = false;
    const long pages = table_page_shown(table_page_count(p->tstate->rows, kTablePageRows), &cut);
    if (!table_dlg_text(dlg, 3, cv_printf("Page 1 of %ld", pages))) {
        if (table_messages_shown())
            xvt_dm_post_error("Open Table -- couldn't find static text");
        xvt_vobj_destroy(dlg);
        return NULL_WIN;
    }
    p->tstate->dialog_is_visible = 1;
    if (!table_dlg_enable(dlg, 2, false)) {
        if (table_messages_shown())
            xvt_dm_post_error("Open Table - couldn't find control window");
        xvt_vobj_destroy(dlg);
        return NULL_WIN;
    }
    return dlg;
}

// Frees the summary and abbreviation texts of a table window that did not
// open: the bundle goes back to an opener that knows nothing of them.  A
// page state shares the bundle's summary text.
void open_table_release_texts(Genstate* g, Genstate* page = nullptr)
{
    std::set<char*> texts;
    for (Genstate* s : {g, page})
        if (s && s->tstate) {
            texts.insert(s->tstate->side_data);
            texts.insert(s->tstate->nick_data);
            s->tstate->side_data = s->tstate->nick_data = nullptr;
        }
    for (char* text : texts)
        if (text)
            xvt_mem_free(text);
}

// The window was made and destroyed again: its destroy freed the texts it
// shared with the bundle.
void open_table_forget_texts(Genstate* g)
{
    g->tstate->side_data = g->tstate->nick_data = nullptr;
}

}  // namespace

WINDOW open_table(Genstate* genstate)
{
    if (!genstate || !genstate->lstate || !genstate->tstate)
        return NULL_WIN;
    Tstate* t = genstate->tstate;
    if (!t->is_from_qube && !t->side_data) {
        t->side_data = static_cast<char*>(xvt_mem_zalloc(kTableSideDataMax + 1));
        if (!t->side_data) {
            if (table_messages_shown())
                xvt_dm_post_error("Open Table - unable to allocate side data memory");
            return NULL_WIN;
        }
    }
    ODLTREE table = table_select_find_table(genstate->lstate->lp);
    if (!open_table_size(genstate, table)) {
        open_table_release_texts(genstate);
        return NULL_WIN;
    }
    const long pages = table_page_count(t->rows, kTablePageRows);
    if (pages > kTablePageShownMax && table_messages_shown())
        xvt_dm_post_warning("This table contains %ld pages.  Will display only trailing digits of this number.",
                            pages);
    if (!t->is_from_qube)
        open_table_side_data(genstate, table);
    genstate->lstate->vflag = 1;

    if (t->rows < kTablePageRows || timed_browse == 1) {
        t->first_displ_row = 1;
        t->last_displ_row = t->rows;
        WINDOW w = open_table_window(genstate);
        if (w != NULL_WIN && genstate->tstate->lost_win_flag) {
            xvt_vobj_destroy(w);
            open_table_release_texts(genstate);
            return NULL_WIN;
        }
        if (w == NULL_WIN) {
            open_table_release_texts(genstate);
            return NULL_WIN;
        }
        ql_bundle_hold(genstate, w);
        if (WINDOW pager = genstate->tstate->paging_dialog; pager != NULL_WIN) {
            ql_window_join(pager);
            ql_window_closes_with(pager, w);
        }
        xvt_vobj_get_outer_rect(w, &t->orct);
        return w;
    }

    // A long table (a qube spectrum of many bands too): its first page state
    // is the window's data, the dialog turns the pages.
    Genstate* p = create_substate(genstate);
    if (!p) {
        xvt_dm_post_error("Couldn't create substate");
        open_table_release_texts(genstate);
        return NULL_WIN;
    }
    p->tstate->first_displ_row = 1;
    p->tstate->last_displ_row = kTablePageRows;
    WINDOW dlg = open_table_pager(p);
    if (dlg == NULL_WIN) {
        open_table_release_texts(genstate, p);
        free_substate(p);
        return NULL_WIN;
    }
    WINDOW w = open_table_window(p);
    if (w == NULL_WIN) {
        table_select_destroy_window(dlg);
        open_table_release_texts(genstate, p);
        free_substate(p);
        return NULL_WIN;
    }
    table_window* s = state_of(w);
    s->pages.push_back(p);
    table_hold_page(w, p);
    if (!xvt_vobj_is_valid(dlg)) {
        if (table_messages_shown())
            xvt_dm_post_error("Open Table - paging dialog lost");
        xvt_vobj_destroy(w);  // frees p; the opener's caller frees genstate
        open_table_forget_texts(genstate);
        return NULL_WIN;
    }
    if (p->tstate->lost_win_flag) {
        xvt_vobj_destroy(w);
        open_table_forget_texts(genstate);
        return NULL_WIN;
    }
    xvt_vobj_set_data(dlg, long(w));
    s->opener = genstate;
    // The window holds the table's bundle, and its paging dialog closes
    // with it.
    ql_bundle_hold(genstate, w);
    ql_window_join(dlg);
    ql_window_closes_with(dlg, w);
    xvt_vobj_get_outer_rect(w, &p->tstate->orct);
    return w;
}

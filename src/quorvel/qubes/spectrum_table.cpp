// spectrum_table.cpp - the qube road of the table window 106: a pixel's
// spectrum in the table control, its values parsed back out of the table
// text for the spectrogram (see spectrum_table.h).
#include "spectrum_table.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ky_keywords.h"
#include "ky_table.h"
#include "qube_spectrum.h"
#include "spectrum_windows.h"
#include "table_rows.h"
#include "table_window.h"

namespace {

// What one qube table window shows.
struct spectrum_table {
    flat_table columns;  // the spectrum's columns; the list's data types point into it
    col_info first{};
    column_setup setup;
    std::string line;
    long lines = 0, row_bytes = 0;
    std::vector<cv_message> pending;
    ~spectrum_table() { free_col_list(&first); }
};

std::map<WINDOW, std::unique_ptr<spectrum_table>>& tables()
{
    static std::map<WINDOW, std::unique_ptr<spectrum_table>> t;
    return t;
}

Genstate* bundle_of(WINDOW w) { return reinterpret_cast<Genstate*>(xvt_vobj_get_data(w)); }

// The table's own paging dialog, a window of the table's that reads
// nothing of the qube: whether the toolkit still shows it is all that is
// asked.
bool pager_shown(WINDOW w) { return w != NULL_WIN && xvt_vobj_is_valid(w); }

// The spectrum data and back-plane windows opened beside each table window.
// The control centre's state names only the newest pair; a table's destroy
// can come late (after a nested loop of one of its handlers), when a newer
// spectrum of the qube has put its own pair there.
std::map<WINDOW, std::vector<WINDOW>>& beside()
{
    static std::map<WINDOW, std::vector<WINDOW>> b;
    return b;
}

char* data_req(WINDOW ctl, TABLE_PROPERTIES*, long lnum, char* sel)
{
    if (sel)
        *sel = 0;
    const WINDOW w = xvt_vobj_get_parent(ctl);
    auto it = tables().find(w);
    static char empty[] = "";
    // After a page turn the control's data is the page state on show.
    Genstate* g = xvt_vobj_get_data(ctl) ? reinterpret_cast<Genstate*>(xvt_vobj_get_data(ctl)) : bundle_of(w);
    if (it == tables().end() || !g || !g->lstate || !g->lstate->oop || !g->tstate)
        return empty;
    spectrum_table& s = *it->second;
    const KY_OBJECT oop = g->lstate->oop;
    if (lnum < 0 || lnum >= s.lines || (lnum + 1) * s.row_bytes > oop->size)
        return empty;
    const auto* row = reinterpret_cast<const unsigned char*>(oop->data_ptr) + lnum * s.row_bytes;
    bool time_off = false;
    s.line = table_row_text(&s.first, row, s.row_bytes, g->tstate->first_displ_row + lnum, true, &s.pending,
                            &time_off);
    s.pending.clear();
    return s.line.data();
}

char sel_req(WINDOW, TABLE_PROPERTIES*, long) { return 0; }

std::vector<ODLTREE> column_nodes(ODLTREE table)
{
    std::vector<ODLTREE> nodes;
    for (ODLTREE c = table ? table->first_child : nullptr; c; c = c->right_sibling)
        if (c->class_name && std::strstr(c->class_name, "COLUMN"))
            nodes.push_back(c);
    return nodes;
}

// The spectrum values out of the spectrum object's text, one per band; the
// bands the file ends before stay 0, and are shown as past its end.
void extract_spectrum(Tstate* t, Qstate* q)
{
    const int bands = int(q ? q->last_band : t->bands_in_qube);
    if (bands <= 0 || !t->qube_oop || !t->qube_oop->data_ptr)
        return;
    t->spectrum_array = static_cast<double*>(xvt_mem_zalloc(sizeof(double) * size_t(bands)));
    if (!t->spectrum_array) {
        xvt_dm_post_error("Couldn't allocate memory.  Spectra will not plot.");
        return;
    }
    bool stopped = false;
    qs_parse_spectrum(static_cast<const char*>(t->qube_oop->data_ptr), t->qube_oop->size,
                      std::clamp(t->bands_held, 0, bands), t->spectrum_array, &stopped);
    if (stopped)
        xvt_dm_post_warning("Error in processing QUBE spectrum.  Spectrum may be incomplete or wrong.");
}

// Reads rows first..last of the spectrum in memory into g's oop and shows
// them on the control: columns, headings, widths and lines.  0 after a
// message naming `failed` when the rows cannot be taken.
int show_rows(WINDOW w, WINDOW ctl, Genstate* g, const char* failed, bool later_page)
{
    Tstate* t = g->tstate;
    KY_OBJECT spectrum = t->qube_oop;
    std::vector<ODLTREE> nodes = column_nodes(spectrum ? spectrum->odltree : nullptr);
    if (nodes.empty()) {
        xvt_dm_post_error("Couldn't find child nodes of table");
        return 0;
    }
    KyDeleteObject(g->lstate->oop);
    g->lstate->oop =
        KyGetSubTable(spectrum, t->first_displ_row, t->last_displ_row, nodes.data(), int(nodes.size()));
    if (!g->lstate->oop) {
        if (table_messages_shown())
            xvt_dm_post_error("%s", failed);
        return 0;
    }
    auto s = std::make_unique<spectrum_table>();
    s->lines = t->last_displ_row - t->first_displ_row + 1;
    const char* const row_bytes_failed =
        later_page ? "Page Table Create - get ROW_BYTES failed" : "Table Create - get ROW_BYTES failed";
    if (!ql_label_long(g->lstate->oop->odltree, "ROW_BYTES", &s->row_bytes, row_bytes_failed))
        return 0;
    if (s->row_bytes < 1) {
        xvt_dm_post_error("%s\nThe spectrum's rows are %ld bytes long.", row_bytes_failed, s->row_bytes);
        return 0;
    }
    t->row_bytes = s->row_bytes;
    const std::vector<ODLTREE> read_nodes = column_nodes(g->lstate->oop->odltree);
    t->columns = long(read_nodes.size());
    s->columns = flat_table_of_nodes(read_nodes);
    if (!column_odds_ends(s->columns, 0, int(read_nodes.size()), true, false, 25, &s->first, &s->setup, later_page)) {
        for (const cv_message& m : s->setup.messages)
            xvt_dm_post_error("%s", m.text.c_str());
        return 0;
    }
    std::vector<int> widths{10};
    widths.insert(widths.end(), s->setup.widths.begin(), s->setup.widths.end());
    const std::string headings = "  Line/Row No.  \t" + s->setup.headings;
    table_headings(ctl, headings.c_str());
    table_widths(ctl, int(widths.size()), widths.data(), 0);
    const long lines = s->lines;
    tables()[w] = std::move(s);
    if (later_page)
        xvt_vobj_set_data(ctl, long(g));
    table_display(ctl, lines, data_req, sel_req);
    return 1;
}

}  // namespace

void spectrum_table_control(WINDOW ctl, long font_size)
{
    TABLE_PROPERTIES p;
    table_get_properties(ctl, &p);
    p.flags &= ~TABLE_FLAG_USE_ROW_SEL;
    p.flags |= TABLE_FLAG_GROW_BUFFER | TABLE_FLAG_ANCHOR_ALL;
    XVT_FNTID font = nullptr;
    set_default_font(&font);
    if (font_size > 0) {
        xvt_font_set_size(font, font_size);
        p.heading_font = font;
    }
    p.text_font = font;
    table_set_properties(ctl, &p);
    xvt_font_destroy(font);
    table_resize(ctl);
}

bool spectrum_table_bundle(const Genstate* g) { return g && g->tstate && g->tstate->is_from_qube; }

void spectrum_table_place(Genstate* g, WIN_DEF* def)
{
    Qstate* q = spectrum_qstate_of(g);
    if (q) {
        if (q->first_table_open)
            def->rct = q->t_win_rct;
        else
            q->t_win_rct = def->rct;
        qube_view_place(g, def, false);
    }
    g->tstate->rct = def->rct;
    g->lstate->org = PNT{0, 0};
}

void spectrum_table_opened(Genstate* g, WINDOW w)
{
    xvt_vobj_get_outer_rect(w, &g->tstate->orct);
    if (Qstate* q = spectrum_qstate_of(g)) {
        q->t_rct = g->tstate->orct;
        q->first_table_open = 1;
    }
}

int spectrum_table_create(WINDOW w)
{
    Genstate* g = bundle_of(w);
    Tstate* t = g->tstate;
    for (MENU_TAG tag : {1008, 1024, 1025, 1042, 1027, 1023, 1028, 1050, 1052, 1053, 1056})
        xvt_menu_set_item_enabled(w, tag, FALSE);
    xvt_menu_set_item_enabled(w, 32450, TRUE);
    xvt_vobj_set_title(w, ql_title("Quorvel - Spectrum from QUBE - ", g->lstate->file_id).c_str());
    t->keep_side_data = 0;
    KY_OBJECT spectrum = t->qube_oop;
    if (!spectrum || !spectrum->odltree) {
        xvt_dm_post_error("Unable to load subtable, 6");
        return 0;
    }
    long rows = 0;
    if (KyKwdValuetoLong("ROWS", spectrum->odltree, &rows) != 0 || rows < 1) {
        xvt_dm_post_error("Unable to load subtable, 6");
        return 0;
    }
    // Every row, or the first page's when the dialog pages them.
    t->rows = rows;
    t->first_displ_row = std::clamp(t->first_displ_row, 1L, rows);
    t->last_displ_row = t->last_displ_row < 1 ? rows : std::clamp(t->last_displ_row, t->first_displ_row, rows);
    const long columns = long(column_nodes(spectrum->odltree).size());
    t->first_displ_col = 1;
    t->last_displ_col = t->actual_columns = columns;
    WINDOW ctl = xvtcm_get_ctl_window(w, 1);
    if (ctl == NULL_WIN) {
        xvt_dm_post_error("Table Create - missing table object");
        return 0;
    }
    t->curr_table = ctl;
    spectrum_table_control(ctl, 0);
    if (!show_rows(w, ctl, g, "Unable to load subtable, 6", false) ||
        (pager_shown(t->paging_dialog) && !table_set_row_buttons(g, t->paging_dialog)))
        return 0;
    // Last, so that a create step that stops leaves nothing the opener
    // does not free.  The spectrogram gets every band, whatever page the
    // table shows: the values come from the whole spectrum in memory.
    // The qube state is taken after each step that may show a message:
    // the control centre can close while one is up (see
    // qube_state_of_dialog).
    extract_spectrum(t, spectrum_qstate_of(g));
    // The qube state remembers whether the user hid the paging dialog.
    Qstate* q = spectrum_qstate_of(g);
    if (q && pager_shown(t->paging_dialog)) {
        t->dialog_is_visible = q->table_pgr_visible;
        xvt_vobj_set_visible(t->paging_dialog, q->table_pgr_visible ? TRUE : FALSE);
    }
    xvt_menu_set_item_enabled(w, 1024, FALSE);
    xvt_menu_set_item_enabled(w, 1025, FALSE);
    // The time and hexadecimal options do not apply to a spectrum.
    xvt_menu_set_item_checked(w, 1032, FALSE);
    xvt_menu_set_item_checked(w, 1057, FALSE);
    xvt_menu_set_item_enabled(w, 1032, FALSE);
    xvt_menu_set_item_enabled(w, 1057, FALSE);

    // A floating spectrum stays hidden behind its spectrogram.
    if (t->floating_table) {
        xvt_vobj_set_visible(w, FALSE);
        if (pager_shown(t->paging_dialog))
            xvt_vobj_set_visible(t->paging_dialog, FALSE);
    }
    if (qube_window_open(spectrum_qstate_of(g), t->specflag)) {
        xvt_scr_set_focus_vobj(t->specflag);
        return 1;
    }
    if (spectrum_qstate_of(g))
        open_spectrogram(w);
    return 1;
}

void spectrum_table_rebuild(Genstate* p)
{
    const WINDOW ctl = p->tstate->curr_table;
    if (ctl == NULL_WIN)
        return;
    table_clear(ctl);
    xvt_vobj_set_data(ctl, long(p));
    show_rows(xvt_vobj_get_parent(ctl), ctl, p, "Unable to load subtable, 4", true);
}

void spectrum_table_note_beside(WINDOW table, WINDOW w)
{
    if (table != NULL_WIN && w != NULL_WIN)
        beside()[table].push_back(w);
}

void spectrum_table_destroy(WINDOW w)
{
    tables().erase(w);
    std::vector<WINDOW> own;
    if (auto it = beside().find(w); it != beside().end()) {
        own = std::move(it->second);
        beside().erase(it);
    }
    Genstate* g = bundle_of(w);
    if (!g || !g->tstate)
        return;
    Tstate* t = g->tstate;
    // Found through the product's bundle the table holds until its destroy
    // is over, whether or not the control centre is still open.
    Qstate* q = qube_state_of_window(w);
    if (t->floating_table && q) {
        // Only this table's own pair goes with it, and only its own handles
        // are cleared from the control centre's state.
        for (WINDOW* field : {&q->sec_win, &q->backplane_win}) {
            const WINDOW v = *field;
            if (v == NULL_WIN || std::find(own.begin(), own.end(), v) == own.end())
                continue;
            *field = NULL_WIN;
            if (qube_window_open(q, v))
                xvt_vobj_destroy(v);
        }
    }
    if (t->qube_oop) {
        // The view's label tree is the spectrum's own: it goes with it.
        if (g->lstate && g->lstate->lp == t->qube_oop->odltree) {
            g->lstate->lp = nullptr;
            g->lstate->op = nullptr;
        }
        KyDeleteObject(t->qube_oop);
        t->qube_oop = nullptr;
    }
    for (double** a : {&t->spectrum_array, &t->base_array, &t->mult_array, &t->center_array}) {
        xvt_mem_free(reinterpret_cast<char*>(*a));
        *a = nullptr;
    }
    xvt_mem_free(t->unit_string);
    t->unit_string = nullptr;
}

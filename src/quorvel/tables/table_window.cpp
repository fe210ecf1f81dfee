// table_window.cpp - the table window 106: a PDS index table in the
// toolkit's table control, one line a row.  The label's description is
// flattened into plain columns first; each line's text is built from the
// data file only when the control asks for it, so a table of any length
// scrolls without being read whole.  Double-clicking a row opens the
// product the row names.
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "menu_ops.h"
#include "resources.h"
#include "spectrum_table.h"
#include "table_flattening.h"
#include "table_rows.h"
#include "tables.h"

namespace {

const XVT_RES_WIN kWindow = {
    QL_WIN_TABLE, W_DOC, {413, 488, 763, 1063}, "Quorvel - Table", WSF_SIZE | WSF_CLOSE, QL_MENUBAR_PRODUCT,
    nullptr, 0,
};

// What one window 106 shows.
struct table_window {
    OBJDESC* flat = nullptr;  // flattened copy of the label; the columns point into it
    col_info first{};
    column_setup setup;
    std::string data_file, label_file;
    long data_offset = 0;  // byte offset of the first row
    long stride = 0;       // bytes from one row to the next
    long row_bytes = 0;
    long lines = 0;
    FILE* f = nullptr;
    std::string line;                  // the text handed to the control
    std::vector<unsigned char> row;
    std::vector<cv_message> pending;   // shown once the control has its lines
    bool post_scheduled = false;
    ~table_window()
    {
        free_col_list(&first);
        if (f)
            std::fclose(f);
        OdlFreeTree(flat);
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
void post_pending(WINDOW w, table_window* s)
{
    s->post_scheduled = false;
    if (s->pending.empty())
        return;
    std::string text;
    for (const cv_message& m : s->pending)
        if (text.find(m.text) == std::string::npos)
            text += (text.empty() ? "" : "\n\n") + m.text;
    s->pending.clear();
    if (timed_browse != 1)
        xvt_dm_post_warning("%s", text.c_str());
    (void)w;
}

char* data_req(WINDOW ctl, TABLE_PROPERTIES*, long lnum, char*)
{
    WINDOW w = xvt_vobj_get_parent(ctl);
    table_window* s = state_of(w);
    static char empty[] = "";
    if (!s || lnum < 0 || lnum >= s->lines)
        return s ? s->line.data() : empty;
    s->row.assign(size_t(s->row_bytes), 0);
    const long at = s->data_offset + lnum * s->stride;
    size_t got = 0;
    if (s->f && std::fseek(s->f, at, SEEK_SET) == 0)
        got = std::fread(s->row.data(), 1, s->row.size(), s->f);
    bool time_off = false;
    s->line = table_row_text(&s->first, s->row.data(), long(got), lnum + 1, false, &s->pending, &time_off);
    if (time_off)
        xvt_menu_set_item_checked(w, 1032, FALSE);
    if (!s->pending.empty() && !s->post_scheduled) {
        s->post_scheduled = true;
        xvt_timer_create(w, 0);
    }
    return s->line.data();
}

char sel_req(WINDOW, TABLE_PROPERTIES*, long lnum) { return lnum >= 0 && lnum < 256 ? char(selection[lnum]) : 0; }

bool ask_abort(const std::string& question)
{
    return xvt_dm_post_ask("Abort", "Continue", nullptr, "%s", question.c_str()) == 0;
}

// The create step: flattened columns, headings, widths and the data file.
int win_table_create(WINDOW w)
{
    Genstate* g = bundle_of(w);
    if (!g || !g->lstate || !g->lstate->vflag) {
        xvt_dm_post_error("Table Create - invalid state");
        return 0;
    }
    if (spectrum_table_bundle(g))
        return spectrum_table_create(w);
    xvt_vobj_set_title(w, ql_title("Quorvel - Table - ", g->lstate->file_id).c_str());

    auto s = std::make_unique<table_window>();
    OBJDESC* table = table_select_find_table(g->lstate->lp);
    const long reps = table_largest_container(table);
    if (reps >= kTableContainerAsk &&
        ask_abort(cv_printf("WARNING!\nThis table has a large container (%ld repetitions) and may possibly take a "
                            "long time to load.  To abort, press Abort. To continue, press Continue.",
                            reps)))
        return 0;
    long n = 0;
    s->flat = table_flatten(g->lstate->lp, &n, true);
    if (!s->flat)
        return 0;
    OBJDESC* ftable = table_select_find_table(s->flat);
    long largest = 0;
    const long count = table_count_columns(ftable, &largest);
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
    std::vector<ODLTREE> nodes;
    for (ODLTREE c = ftable ? ftable->first_child : nullptr; c; c = c->right_sibling)
        if (c->class_name && std::strlen(c->class_name) >= 6 &&
            !std::strcmp(c->class_name + std::strlen(c->class_name) - 6, "COLUMN"))
            nodes.push_back(c);
    if (nodes.empty()) {
        xvt_dm_post_error("Couldn't find child nodes of table");
        return 0;
    }
    // The control shows at most 30 columns beside the row numbers.
    const int shown = int(std::min<size_t>(nodes.size(), TABLE_MAX_COLS - 1));

    // Where the rows lie: the table's description from the original label.
    cv_file_values fv{};
    cv_read_file_values(g->lstate->lp, &fv);
    TABLE_INFO* list = cv_build_table_list(g->lstate->lp, ql_bundle_path(g->lstate), &fv);
    TABLE_INFO* t = list;
    while (t && t->table != table)
        t = t->next;
    if (!t || !t->has_data_file || t->data_location < 1 || t->row_bytes <= 0) {
        cv_free_table_list(list);
        cv_free_file_values(&fv);
        xvt_dm_post_error("Open Table - the table's data file or ROW_BYTES cannot be found");
        return 0;
    }
    s->data_file = t->fname;
    s->label_file = ql_bundle_path(g->lstate);
    s->row_bytes = t->row_bytes;
    s->stride = t->prefix_bytes + t->row_bytes + t->suffix_bytes;
    s->data_offset = t->data_location - 1 + t->prefix_bytes;
    const long rows = t->row_count;
    // Rows that do not lie where the label puts them are shown as the label
    // says, after telling the user.
    std::string size_note;
    for (const std::string& text : cv_table_size_warnings(fv, t))
        size_note += (size_note.empty() ? "" : "\n\n") + text;
    cv_free_table_list(list);
    cv_free_file_values(&fv);

    s->f = std::fopen(s->data_file.c_str(), "rb");
    if (!s->f) {
        xvt_dm_post_error("Open Table - cannot open %s", s->data_file.c_str());
        return 0;
    }
    std::fseek(s->f, 0, SEEK_END);
    const long size = std::ftell(s->f);
    // Whole rows only: a row cut by the end of the file is not shown.
    long present = size > s->data_offset ? (size - s->data_offset) / s->stride : 0;
    if (size > s->data_offset && (size - s->data_offset) % s->stride >= s->row_bytes)
        ++present;
    s->lines = std::min(rows, present);
    if (s->lines < rows && timed_browse != 1)
        xvt_dm_post_warning("The data file holds %ld of the %ld rows the label declares; %ld are shown.", present,
                            rows, s->lines);

    if (!size_note.empty() && timed_browse != 1)
        xvt_dm_post_warning("%s", size_note.c_str());
    g->lstate->index_table_type = 0;
    if (!column_odds_ends(nodes, shown, false, true, size_t(s->row_bytes) * 7 - 1, &s->first, &s->setup)) {
        for (const cv_message& m : s->setup.messages)
            xvt_dm_post_error("%s", m.text.c_str());
        return 0;
    }
    for (const cv_message& m : s->setup.messages)
        xvt_dm_post_warning("%s", m.text.c_str());
    g->lstate->index_table_type = s->setup.index.type;
    g->lstate->index_pn = s->setup.index.pn;
    g->lstate->index_fn = s->setup.index.fn;
    g->lstate->index_fsn = s->setup.index.fsn;

    WINDOW ctl = xvtcm_get_ctl_window(w, 1);
    if (ctl == NULL_WIN) {
        xvt_dm_post_error("Table Create - missing table object");
        return 0;
    }
    TABLE_PROPERTIES p;
    table_get_properties(ctl, &p);
    p.flags &= ~TABLE_FLAG_USE_ROW_SEL;
    p.flags |= TABLE_FLAG_GROW_BUFFER | TABLE_FLAG_ANCHOR_ALL;
    table_set_properties(ctl, &p);
    table_resize(ctl);
    std::vector<int> widths{10};
    widths.insert(widths.end(), s->setup.widths.begin(), s->setup.widths.end());
    const std::string headings = "  Line/Row No.  \t" + s->setup.headings;
    table_headings(ctl, headings.c_str());
    table_widths(ctl, int(widths.size()), widths.data(), 0);
    windows[w] = std::move(s);
    std::memset(selection, 0, sizeof selection);
    table_display(ctl, windows[w]->lines, data_req, sel_req);
    xvt_menu_set_item_enabled(w, 1032, TRUE);
    xvt_menu_set_item_enabled(w, 1057, TRUE);
    xvt_menu_set_item_checked(w, 1032, timeparse ? TRUE : FALSE);
    xvt_menu_set_item_checked(w, 1057, hexparse ? TRUE : FALSE);
    return 1;
}

void win_table_n_table_dbl_click(WINDOW w, long lnum)
{
    Genstate* g = bundle_of(w);
    table_window* s = state_of(w);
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

}  // namespace

void ql_register_win_106(void) { xvt_res_register_window(&kWindow); }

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
            // The opener frees the bundle of a window that did not open.
            windows.erase(xdWindow);
            xvt_vobj_set_data(xdWindow, 0);
            xvt_vobj_destroy(xdWindow);
        }
        break;
    }
    case E_DESTROY: {
        xdRemoveHelpAssoc(xdWindow);
        windows.erase(xdWindow);
        if (spectrum_table_bundle(bundle_of(xdWindow)))
            spectrum_table_destroy(xdWindow);
        Genstate* g = bundle_of(xdWindow);
        if (g && g->lstate && g->lstate->l_s_counter > 0)
            g->lstate->l_s_counter -= 1;
        else if (g)
            ql_bundle_free(g);
        break;
    }
    case E_CLOSE: xvt_vobj_destroy(xdWindow); break;
    case E_UPDATE: xvt_dwin_clear(xdWindow, COLOR(xvt_vobj_get_attr(xdWindow, 100))); break;
    case E_COMMAND: do_WIN_MENUBAR(xdWindow, xdEvent); break;
    case E_TIMER:
        xvt_timer_destroy(xdEvent->v.timer.id);
        if (table_window* s = state_of(xdWindow))
            post_pending(xdWindow, s);
        break;
    case E_USER:
        if (xdEvent->v.user.id != -1 && xdEvent->v.user.ptr) {
            const TABLE_DATA* d = static_cast<const TABLE_DATA*>(xdEvent->v.user.ptr);
            if (d->ci.notice == TABLE_NOTICE_UNSELECT_ALL)
                std::memset(selection, 0, sizeof selection);
            else if (d->ci.notice == TABLE_NOTICE_DBL_CLICK)
                win_table_n_table_dbl_click(xdWindow, d->lnum);
            else if (d->ci.notice == TABLE_NOTICE_SELECT && d->lnum >= 0 && d->lnum < 256)
                selection[d->lnum] = (unsigned char)d->state;
        }
        break;
    default: break;
    }
    return 0;
}

WINDOW open_table(Genstate* genstate)
{
    WIN_DEF* def = xvt_res_get_win_def(QL_WIN_TABLE);
    if (!def) {
        xvt_dm_post_error("Open Table - unable to find window definition");
        return NULL_WIN;
    }
    genstate->lstate->vflag = 1;
    if (spectrum_table_bundle(genstate))
        spectrum_table_place(genstate, def);
    WINDOW task = xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN);
    WINDOW w = xvt_win_create_def(def, task, -1L, WIN_TABLE_eh, reinterpret_cast<long>(genstate));
    xvt_res_free_win_def(def);
    if (w == NULL_WIN || !xvt_vobj_is_valid(w)) {
        xvt_dm_post_error("Open Table - unable to create window");
        return NULL_WIN;
    }
    if (spectrum_table_bundle(genstate))
        spectrum_table_opened(genstate, w);
    return w;
}

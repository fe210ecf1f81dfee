// backplane_window.cpp - the back-plane window 129: beside a qube's
// spectrogram, a three-column table of every back-plane of the qube with
// its name, its value at the cursor's pixel and its unit.  The values are
// read straight from the qube's data file at their places in the layout.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "qube_spectrum.h"
#include "spectrum_windows.h"

namespace {

const XVT_RES_WIN kWindow = {
    QL_WIN_BACKPLANE_DATA, W_DOC, {280, 500, 436, 848}, "Backplane Data", WSF_CLOSE, 0, nullptr, 0,
};

// What one window 129 shows: name, value and unit of each back-plane.
struct back_data {
    long long backplanes = 0;
    std::vector<std::string> strings;  // 3 per plane
    std::string row;                   // the text handed to the control
};

back_data* data_of(WINDOW w) { return reinterpret_cast<back_data*>(xvt_vobj_get_data(w)); }

char* data_req(WINDOW ctl, TABLE_PROPERTIES*, long lnum, char* sel)
{
    if (sel)
        *sel = 0;
    back_data* d = data_of(xvt_vobj_get_parent(ctl));
    static char blank[] = " ";
    if (!d || lnum < 0 || lnum >= d->backplanes)
        return blank;
    d->row.clear();
    for (int i = 0; i < 3; ++i)
        d->row += d->strings[size_t(3 * lnum + i)] + "\t";
    if (d->row.size() > 94)
        d->row.resize(94);
    return d->row.data();
}

char sel_req(WINDOW, TABLE_PROPERTIES*, long) { return 0; }

}  // namespace

void ql_register_win_129(void) { xvt_res_register_window(&kWindow); }

int fill_backplane_window(Qstate* qstate, Genstate* genstate, WINDOW win)
{
    (void)genstate;
    back_data* d = data_of(win);
    if (!d) {
        xvt_dm_post_error("Couldn't process backplane data");
        return 0;
    }
    const long long bs = std::max(0L, qstate->last_backplane);
    if (qstate->storage_order < QUBE_BSQ || qstate->storage_order > QUBE_BIP) {
        xvt_dm_post_error("QUBE storage order not identifiable");
        return 0;
    }
    std::vector<long long> offsets;
    for (long long k = 1; k <= bs; ++k)
        offsets.push_back(qube_backplane_item_offset(qstate, qstate->sample, qstate->line, long(k)));
    std::vector<qs_plane> planes(static_cast<size_t>(bs));
    for (long long k = 0; k < bs; ++k) {
        qs_plane& p = planes[size_t(k)];
        p.name = qstate->plane_name ? qstate->plane_name[k] : nullptr;
        p.unit = qstate->plane_unit ? qstate->plane_unit[k] : nullptr;
        p.type = qstate->plane_type ? qstate->plane_type[k] : nullptr;
        p.format = qstate->plane_fmt ? int(qstate->plane_fmt[k]) : 2;
        p.mult = qstate->plane_multiplier ? qstate->plane_multiplier[k] : 1.0;
        p.base = qstate->plane_base ? qstate->plane_base[k] : 0.0;
        p.vmin = qstate->plane_vmin ? &qstate->plane_vmin[k] : nullptr;
        p.vmax = qstate->plane_vmax ? &qstate->plane_vmax[k] : nullptr;
        p.null = qstate->plane_nulls ? &qstate->plane_nulls[k] : nullptr;
        p.lis = qstate->plane_lis ? &qstate->plane_lis[k] : nullptr;
        p.his = qstate->plane_his ? &qstate->plane_his[k] : nullptr;
        p.lrs = qstate->plane_lrs ? &qstate->plane_lrs[k] : nullptr;
        p.hrs = qstate->plane_hrs ? &qstate->plane_hrs[k] : nullptr;
    }
    WINDOW ctl = xvtcm_get_ctl_window(win, 1);
    if (ctl == NULL_WIN) {
        xvt_dm_post_error("Couldn't find table control on backplane data window");
        return 0;
    }
    std::vector<qs_backplane_row> rows;
    std::string error;
    const bool ok = qs_read_backplanes(qstate->data_file, offsets, qstate->suffix_bytes, planes, &rows, &error);
    // A product cropped inside its back-planes is told once per opening, not
    // at every pixel: each move would otherwise repeat the same news.  The
    // state is done with before any message: the control centre that owns
    // it can close while one is up.
    const bool cut = std::any_of(rows.begin(), rows.end(), [](const qs_backplane_row& r) { return r.past_end; });
    const bool tell_cut = cut && !qstate->planes_cut_told;
    if (cut)
        qstate->planes_cut_told = 1;
    d->backplanes = (long long)rows.size();
    d->strings.clear();
    int widths[3] = {10, 6, 5};
    for (const qs_backplane_row& r : rows) {
        for (const std::string* s : {&r.name, &r.value, &r.unit})
            d->strings.push_back(s->empty() ? " " : *s);
        // Widths count average characters; a name in capitals runs wider,
        // and one more keeps its last character in the column.  A value's
        // digits and the marker of a plane past the end of the file run
        // wider than the average too.
        widths[0] = std::max(widths[0], int(r.name.size()) + 1);
        widths[1] = std::max(widths[1], int(r.value.size()) + 1);
        widths[2] = std::max(widths[2], int(r.unit.size()));
    }
    if (!error.empty())
        xvt_dm_post_warning("%s", error.c_str());
    if (tell_cut) {
        xvt_dm_post_warning("The file ends inside the qube's backplanes: planes past its end show \"%s\"",
                            qs_past_end_text);
    }
    spectrum_table_control(ctl, 9);
    table_headings(ctl, "Backplane\tValue\tUnit");
    table_widths(ctl, 3, widths, 0);
    table_display(ctl, long(d->backplanes), data_req, sel_req);
    return ok ? 1 : 0;
}

int open_backplane_window(WINDOW Window, WIN_DEF* win_def_spec)
{
    // The spectrum table being made (a table whose destroy has run has no
    // data left) and its open control centre.
    Genstate* g = Window != NULL_WIN ? reinterpret_cast<Genstate*>(xvt_vobj_get_data(Window)) : nullptr;
    if (!g || !g->tstate || !g->tstate->is_from_qube || g->tstate->second_paging_dialog == NULL_WIN)
        return 0;
    Qstate* q = spectrum_qstate_of(g);
    if (!q) {
        xvt_dm_post_error("Can't process QUBE properties");
        return 0;
    }
    if (qube_window_open(q, q->backplane_win))
        xvt_vobj_destroy(q->backplane_win);
    q->backplane_win = NULL_WIN;
    // A qube without back-planes has nothing to show here: no window, and
    // nothing failed.
    if (q->last_backplane <= 0)
        return 1;
    WIN_DEF* def = xvt_res_get_win_def(QL_WIN_BACKPLANE_DATA);
    if (!def) {
        xvt_dm_post_error("Unable to find window definition for backplane window");
        return 0;
    }
    def->units = 0;
    def->rct.top = short(win_def_spec->rct.top + 180);
    def->rct.bottom = short(def->rct.top + 156);
    def->rct.left = short(win_def_spec->rct.right + 5);
    def->rct.right = short(def->rct.left + 348);
    spectrum_view_keep_clear(q, def, true);
    auto* d = new back_data;
    d->backplanes = std::max(0L, q->last_backplane);
    WINDOW task = xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN);
    WINDOW w = xvt_win_create_def(def, task, -1L, WIN_BACKPLANE_DATA_eh, reinterpret_cast<long>(d));
    xvt_res_free_win_def(def);
    if (w == NULL_WIN) {
        delete d;
        xvt_dm_post_error("Can't open backplane data window");
        return 0;
    }
    // It shows the qube's state, and closes with the control centre.
    qube_window_holds(q, w, true);
    if (q->genstate && q->genstate->lstate)
        xvt_vobj_set_title(w, ql_title("Backplane Data - ", q->genstate->lstate->file_id).c_str());
    // A window whose planes cannot be shown goes at once: left open
    // unrecorded, no later move would close it.
    const QlStepMark step;
    if (!fill_backplane_window(q, g, w)) {
        xvt_vobj_destroy(w);
        step.refuse("Can't process backplane data");
        return 0;
    }
    // Filling may show messages, and the control centre can close while one
    // is up: its own destroy then closes no window it never heard of.
    q = spectrum_qstate_of(g);
    if (!q) {
        xvt_vobj_destroy(w);
        return 0;
    }
    q->backplane_win = w;
    spectrum_table_note_beside(Window, w);
    return 1;
}

long WIN_BACKPLANE_DATA_eh(WINDOW xdWindow, EVENT* xdEvent)
{
    xvtcm_parent_event(xdWindow, xdEvent);
    switch (xdEvent->type) {
    case E_CREATE: {
        char* props[] = {const_cast<char*>("Backplane Data Table Control"),
                         const_cast<char*>("INVISIBLE=FALSE"),
                         const_cast<char*>("NOHORZSCROLL=FALSE"),
                         const_cast<char*>("NOVERTSCROLL=FALSE"),
                         const_cast<char*>("POS=\"AUTO\""),
                         const_cast<char*>("SCALED=FALSE"),
                         const_cast<char*>("SIZE=\"AUTO\""),
                         const_cast<char*>("TRANSLATED=FALSE")};
        table_create(1, 8, 5, 337, 142, 8, props, xdWindow, 129, 2178, "");
        break;
    }
    case E_DESTROY:
        xdRemoveHelpAssoc(xdWindow);
        delete data_of(xdWindow);
        xvt_vobj_set_data(xdWindow, 0);
        ql_window_let_go(xdWindow);
        break;
    case E_UPDATE: xvt_dwin_clear(xdWindow, COLOR(xvt_vobj_get_attr(xdWindow, ATTR_BACK_COLOR))); break;
    case E_CLOSE: xvt_vobj_destroy(xdWindow); break;
    default: break;
    }
    return 0;
}

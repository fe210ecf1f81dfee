// plot_setup_dialog.cpp - the plot set-up dialog 143: the columns of the
// table chosen in the object hierarchy window in a list whose clicks set the
// X and then the Y column in turn, and the first and last row to plot.  Plot
// checks the choice, closes the dialog, reads and converts the two columns
// and opens the plot window 144 on them.
//
// The dialog's data is the plot state, which the dialog owns until a valid
// Plot hands it to the plot window.
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "table_flattening.h"
#include "table_plot.h"
#include "tables.h"

namespace {

constexpr int kList = 1, kCancel = 2, kPlot = 3, kXText = 4, kYText = 5, kFirstRow = 6, kLastRow = 7;

const XVT_RES_CTL kControls[] = {
    {WC_TEXT, 8, {10, 10, 28, 330}, "Click the X column, then the Y column:", 0},
    {WC_LBOX, kList, {32, 10, 232, 330}, nullptr, 0},
    {WC_TEXT, kXText, {240, 10, 258, 330}, "X-Axis is: ", 0},
    {WC_TEXT, kYText, {262, 10, 280, 330}, "Y-Axis is: ", 0},
    {WC_TEXT, 9, {292, 10, 310, 90}, "First row:", 0},
    {WC_EDIT, kFirstRow, {290, 94, 312, 164}, "1", 0},
    {WC_TEXT, 10, {292, 176, 310, 256}, "Last row:", 0},
    {WC_EDIT, kLastRow, {290, 260, 312, 330}, "1", 0},
    {WC_PUSHBUTTON, kPlot, {326, 60, 352, 150}, "Plot", CTL_FLAG_DEFAULT},
    {WC_PUSHBUTTON, kCancel, {326, 190, 352, 280}, "Cancel", 0},
};

const XVT_RES_WIN kDialog = {
    QL_DLG_PLOT_SET_UP, WD_MODELESS, {120, 160, 484, 500}, "Plot Set Up", WSF_CLOSE, 0,
    kControls, int(std::size(kControls)),
};

Pstate* pstate_of(WINDOW w) { return reinterpret_cast<Pstate*>(xvt_vobj_get_data(w)); }

// The text of one of the dialog's controls; false when it is missing.
bool control_text(WINDOW dlg, int id, char* buf, int size)
{
    const WINDOW c = xvt_win_get_ctl(dlg, id);
    if (c == NULL_WIN)
        return false;
    if (!xvt_vobj_get_title(c, buf, size))
        buf[0] = '\0';
    return true;
}

// Rows of the table: ROWS, else RECORDS, else 1, with the warnings that say
// which was taken (the same rule as the table windows').
long table_rows_of(OBJDESC* op)
{
    const cv_row_count rows = cv_table_rows(op, nullptr, op);
    if (!rows.said.empty())
        xvt_dm_post_warning("Table Plot - %s", rows.said.c_str());
    if (rows.missing)
        xvt_dm_post_warning("This table has no ROWS keyword.  Will use RECORDS value, or if no RECORDS keyword "
                            "present, will assume 1 row.");
    if (rows.no_records)
        xvt_dm_post_warning("No ROWS or RECORDS keyword found.  Will assume 1 row.");
    return rows.rows;
}

// Fills the column list and the row fields; false after a message.
bool fill_dialog(WINDOW dlg, Pstate* p)
{
    const WINDOW lbox = xvt_win_get_ctl(dlg, kList);
    if (lbox == NULL_WIN) {
        xvt_dm_post_error("Plot Object - missing list box");
        return false;
    }
    SLIST list = xvt_slist_create();
    if (!list) {
        ql_error_no_memory("Object Hierarchy - create slist");
        return false;
    }
    xvt_vobj_set_data(lbox, reinterpret_cast<long>(list));
    p->op = OdlFindObjDesc(p->lp, p->table_class_name, const_cast<char*>("*"), nullptr, 0, ODL_SCOPE_SUBTREE);
    if (!p->op) {
        xvt_dm_post_error("Plot Object - the table %s cannot be found", p->table_class_name);
        return false;
    }
    const long rows = table_rows_of(p->op);
    p->start_row_num = p->end_row_num = 1;
    const WINDOW first = xvt_win_get_ctl(dlg, kFirstRow), last = xvt_win_get_ctl(dlg, kLastRow);
    if (first == NULL_WIN || last == NULL_WIN) {
        xvt_dm_post_error("Open Table - couldn't find control window");
    } else {
        xvt_vobj_set_title(first, "1");
        xvt_vobj_set_title(last, std::to_string(rows).c_str());
    }
    for (unsigned long n = 1;; ++n) {
        OBJDESC* column = OdlFindObjDesc(p->op, "COLUMN", nullptr, nullptr, n, ODL_SCOPE_CHILDREN);
        if (!column)
            break;
        KEYWORD* name = OdlFindKwd(column, "NAME", "*", 1, ODL_SCOPE_THIS_OBJECT);
        const char* text = name ? OdlGetKwdValue(name) : nullptr;
        // The name as the user knows it: the label's quotes are syntax.
        char shown[1024];
        plot_axis_name(shown, sizeof shown, text ? text : "");
        if (!xvt_slist_add_at_elt(list, nullptr, shown, long(n))) {
            ql_error_no_memory("Table Plot - unable to add new add element");
            return false;
        }
    }
    if (!xvt_list_add(lbox, -1, list)) {
        xvt_dm_post_error("Object plot set up - list add failed");
        return false;
    }
    return true;
}

void free_list(WINDOW dlg)
{
    const WINDOW lbox = xvt_win_get_ctl(dlg, kList);
    if (lbox == NULL_WIN)
        return;
    xvt_slist_destroy(reinterpret_cast<SLIST>(xvt_vobj_get_data(lbox)));
    xvt_vobj_set_data(lbox, 0);
}

}  // namespace

void ql_register_dlg_143(void) { xvt_res_register_window(&kDialog); }

void plot_set_up(Genstate* genstate)
{
    ql_restore_profile();
    if (!genstate || !genstate->lstate || !genstate->lstate->lp || !genstate->bcstate ||
        !genstate->bcstate->table_class_name) {
        xvt_dm_post_error("Table Plot - invalid state");
        return;
    }
    Pstate* p = plot_state_new();
    if (!p) {
        ql_error_no_memory("Table Plot - insufficient memory");
        return;
    }
    p->lp = KyCopyTree(genstate->lstate->lp, 0);
    if (!p->lp) {
        plot_state_free(p);
        ql_error_no_memory("Table Plot - insufficient memory");
        return;
    }
    p->columns = genstate->tstate ? genstate->tstate->columns : 0;
    plot_copy_text(p->column_name, sizeof p->column_name, genstate->bcstate->column_name);
    plot_copy_text(p->table_class_name, sizeof p->table_class_name, genstate->bcstate->table_class_name);
    plot_copy_text(p->file_id, sizeof p->file_id, genstate->lstate->file_id);
    plot_copy_text(p->label_file, sizeof p->label_file, ql_bundle_path(genstate->lstate));
    p->axis_to_select = 'x';

    const WINDOW dlg = xvt_dlg_create_res(WD_MODELESS, QL_DLG_PLOT_SET_UP, -1, DLG_143_eh, reinterpret_cast<long>(p));
    if (dlg == NULL_WIN) {
        plot_state_free(p);
        xvt_dm_post_error("Could not open plot set up dialog");
        return;
    }
    xvt_vobj_set_title(dlg, ql_title("Quorvel - Plot Set Up - ", p->file_id).c_str());
    // A set-up that cannot list the columns is of no use: it goes.
    if (!fill_dialog(dlg, p))
        xvt_vobj_destroy(dlg);
}

void plot_axis_selection(WINDOW xdWindow)
{
    Pstate* p = pstate_of(xdWindow);
    const WINDOW lbox = xvt_win_get_ctl(xdWindow, kList);
    if (!p || lbox == NULL_WIN)
        return;
    SLIST sel = xvt_list_get_sel(lbox);
    if (!sel)
        return;
    long number = 0;
    std::string name;
    if (SLIST_ELT first = xvt_slist_get_first(sel)) {
        const char* text = xvt_slist_get(sel, first, &number);
        name = text ? text : "";
    }
    xvt_slist_destroy(sel);
    const bool x = p->axis_to_select == 'x';
    const WINDOW shown = xvt_win_get_ctl(xdWindow, x ? kXText : kYText);
    if (shown == NULL_WIN) {
        if (timed_browse != 1)
            xvt_dm_post_error("Open Table - couldn't find control window");
    } else {
        // The whole name: the toolkit shows what the dialog has room for.
        xvt_vobj_set_title(shown, ((x ? "X-Axis is: " : "Y-Axis is: ") + name).c_str());
    }
    if (x) {
        p->axis_to_select = 'y';
        p->x_col_no = number;
        plot_axis_name(p->x_axis, sizeof p->x_axis, name.c_str());
    } else {
        p->axis_to_select = 'x';
        p->y_col_no = number;
        plot_axis_name(p->y_axis, sizeof p->y_axis, name.c_str());
    }
}

int validate_plot_selections(Pstate* pstate, WINDOW plot_set_up)
{
    char first[101] = "", last[101] = "";
    if (!control_text(plot_set_up, kFirstRow, first, int(sizeof first)) ||
        !control_text(plot_set_up, kLastRow, last, int(sizeof last))) {
        xvt_dm_post_error("Validate Selections - couldn't find control window");
        return 0;
    }
    const std::string problem = plot_check_selections(pstate, first, last);
    if (!problem.empty()) {
        xvt_dm_post_note("%s", problem.c_str());
        return 0;
    }
    return 1;
}

void plot_the_table(WINDOW xdWindow)
{
    Pstate* p = pstate_of(xdWindow);
    if (!p || !validate_plot_selections(p, xdWindow))
        return;
    // The plot state leaves the dialog with the plot.
    xvt_vobj_set_data(xdWindow, 0);
    xvt_vobj_destroy(xdWindow);
    if (!open_plot_window(p))
        plot_state_free(p);
}

long DLG_143_eh(WINDOW xdWindow, EVENT* xdEvent)
{
    switch (xdEvent->type) {
    case E_CONTROL:
        switch (xdEvent->v.ctl.id) {
        case kList:
            if (!xdEvent->v.ctl.ci.v.lbox.dbl_click)
                plot_axis_selection(xdWindow);
            break;
        case kCancel: xvt_vobj_destroy(xdWindow); break;
        case kPlot: plot_the_table(xdWindow); break;
        default: break;
        }
        break;
    case E_CLOSE: xvt_vobj_destroy(xdWindow); break;
    case E_DESTROY:
        xdRemoveHelpAssoc(xdWindow);
        free_list(xdWindow);
        plot_state_free(pstate_of(xdWindow));
        xvt_vobj_set_data(xdWindow, 0);
        break;
    default: break;
    }
    return 0;
}

// column_summary.cpp - the column summary of the table display window
// (button 30): minimum, maximum and average of a numeric item, or a count
// of every distinct value of a character item, over all rows, written into
// the window's data text in place of the page.
#include "tables.h"

int ts_map_type_1(COLUMN_INFO* column_info, Genstate* g)
{
    O_C_S* o = g && g->tstate ? g->tstate->old_colvane_stuff : nullptr;
    TABLE_INFO* t = g && g->tstate ? g->tstate->table_info : nullptr;
    if (!o || (!o->cv_show_column && !o->cv_show_bit_column))
        return CV_SUM_NONE;
    return cv_summary_kind_of(column_info, o->cv_show_bit_column, t ? t->interchange_format : nullptr);
}

void ts_summarize_column_1(Genstate* g, WINDOW xdWindow)
{
    O_C_S* o = g && g->tstate ? g->tstate->old_colvane_stuff : nullptr;
    if (!o)
        return;
    TABLE_INFO* t = g->tstate->table_info;
    COLUMN_INFO* c = t ? t->columns : nullptr;
    cv_summary s;
    cv_summarize(cv_file_values_of(o), t, c, c ? c->bit_columns : nullptr, cv_view_of(o), &s);
    cv_post_messages(s.messages);
    TXEDIT tx = o->cv_disp_win;
    if (s.clear_text && tx != NULL_TXEDIT) {
        xvt_tx_clear(tx);
        for (const std::string& line : s.lines)
            xvt_tx_add_par(tx, TX_APPEND, line.c_str());
        display_column_keywords(xdWindow, g);
    }
}

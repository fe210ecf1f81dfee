// column_display.cpp - the table display window's column display: the
// label read into the window's table list, and one page of the current
// column (or bit column) written into its data text.  The reading and
// formatting are the core's; this file posts its messages and fills the
// text view.
#include <cstdlib>
#include <cstring>
#include <string>

#include "tables.h"

namespace {

O_C_S* settings_of(Genstate* g) { return g && g->tstate ? g->tstate->old_colvane_stuff : nullptr; }

}  // namespace

void cv_post_messages(const std::vector<cv_message>& messages)
{
    if (timed_browse == 1)
        return;
    for (const cv_message& m : messages) {
        if (m.kind == CV_ERROR)
            xvt_dm_post_error("%s", m.text.c_str());
        else if (m.kind == CV_WARNING)
            xvt_dm_post_warning("%s", m.text.c_str());
        else
            xvt_dm_post_note("%s", m.text.c_str());
    }
}

void cv_get_file_info(Genstate* g)
{
    O_C_S* o = settings_of(g);
    if (!o || !g->lstate)
        return;
    cv_file_values v{};
    cv_read_file_values(g->lstate->lp, &v);
    std::free(o->cv_record_type);
    std::free(o->cv_blocking_type);
    o->cv_record_type = v.cv_record_type;
    o->cv_blocking_type = v.cv_blocking_type;
    o->cv_block_bytes = v.cv_block_bytes;
    o->cv_block_records = v.cv_block_records;
    o->cv_record_bytes = v.cv_record_bytes;
    o->cv_file_records = v.cv_file_records;
}

void cv_get_table_info(Genstate* g)
{
    O_C_S* o = settings_of(g);
    if (!o || !g->lstate)
        return;
    cv_free_table_list(g->tstate->table_info);
    cv_file_values v = cv_file_values_of(o);
    g->tstate->table_info = cv_build_table_list(g->lstate->lp, ql_bundle_path(g->lstate), &v);
    for (TABLE_INFO* t = g->tstate->table_info; t; t = t->next) {
        // What stands in for a ROWS that gives no count is said as the
        // table is listed, with the rows shown.
        const cv_row_count rows = cv_table_rows(t->table, nullptr, t->table);
        if (!rows.said.empty() && timed_browse != 1)
            xvt_dm_post_warning("Table Display - %s", rows.said.c_str());
        if (t->columns_not_listed && timed_browse != 1)
            xvt_dm_post_note("Table Display - %s describes more columns than can be listed; the first %ld are shown",
                             t->name, t->column_count);
    }
}

int lt_get_pointer(Genstate* g, char* pointer_name, int pointer_position, POINTER_INFO* pointer_info)
{
    const int found = cv_get_pointer(g && g->lstate ? g->lstate->lp : nullptr, pointer_name, pointer_position,
                                     pointer_info);
    return found == 1;
}

void cv_show_size_warnings(WINDOW w, Genstate* g)
{
    WINDOW c = xvt_win_get_ctl(w, QL_TD_SIZE_WARNING);
    O_C_S* o = settings_of(g);
    if (c == NULL_WIN || !o)
        return;
    // The static text does not wrap by itself: lines of at most kWidth
    // characters, broken at blanks.
    constexpr size_t kWidth = 52;
    std::string text, line;
    for (const std::string& s : cv_table_size_warnings(cv_file_values_of(o), g->tstate->table_info, true)) {
        size_t at = 0;
        while (at < s.size()) {
            const size_t end = s.find(' ', at);
            const std::string word = s.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (!line.empty() && line.size() + 1 + word.size() > kWidth) {
                text += line + "\n";
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
            at = end == std::string::npos ? s.size() : end + 1;
        }
        // Each warning starts a line of its own, so one does not read on
        // into the next.
        if (!text.empty() || !line.empty())
            text += line + "\n";
        line.clear();
    }
    if (!text.empty())
        text.pop_back();
    xvt_vobj_set_title(c, text.c_str());
}

void cv_display_column_2(Genstate* g, TABLE_INFO* table, COLUMN_INFO* column, COLUMN_INFO* bit_column)
{
    O_C_S* o = settings_of(g);
    if (!o)
        return;
    cv_page page;
    cv_read_page(cv_file_values_of(o), table, column, bit_column, cv_view_of(o), &page);
    TXEDIT tx = o->cv_disp_win;
    if (!page.shown) {
        cv_post_messages(page.messages);
        if (page.clear_text && tx != NULL_TXEDIT)
            xvt_tx_clear(tx);
        return;
    }
    if (tx != NULL_TXEDIT) {
        xvt_tx_suspend(tx);
        xvt_tx_clear(tx);
        for (const std::string& line : page.lines) {
            if (!xvt_tx_add_par(tx, TX_APPEND, line.c_str())) {
                xvt_tx_resume(tx);
                xvt_dm_post_error("column display - error adding paragraph.");
                return;
            }
        }
        xvt_tx_resume(tx);
        td_fit_value_pane(o->xdWindow);
    }
    cv_post_messages(page.messages);
}

unsigned char* cv_read_column_2(Genstate* g, TABLE_INFO* table, COLUMN_INFO* column, FILE* data_file,
                                long row_offset, long* size, long item_count)
{
    O_C_S* o = settings_of(g);
    const cv_file_values fv = o ? cv_file_values_of(o) : cv_file_values{};
    const long offset = cv_value_offset(fv, table, column, row_offset, item_count);
    long got = 0;
    unsigned char* value = cv_read_value(offset < 0 ? nullptr : data_file, offset, *size, &got);
    if (got == 0 && *size > 0 && timed_browse != 1)
        xvt_dm_post_error("0 bytes read. Current byte location in data file is %ld", offset);
    return value;
}

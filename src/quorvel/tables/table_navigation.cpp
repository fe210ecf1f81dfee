// table_navigation.cpp - the table and column keyword panels of the table
// display window 146, and its movement commands: pages of rows, a typed
// row, columns, items and bit columns one at a time, a typed number of
// them, a column by the beginning of its name, and the tables of the label.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tables.h"

namespace {

// The same lookup as in the display window's file: the window data is its Genstate.
Genstate* bundle_of(WINDOW w) { return reinterpret_cast<Genstate*>(xvt_vobj_get_data(w)); }

// The bundle and settings of a table display window with a current table.
bool state_of(WINDOW w, Genstate** g, O_C_S** o)
{
    *g = bundle_of(w);
    *o = *g && (*g)->tstate ? (*g)->tstate->old_colvane_stuff : nullptr;
    // Only the settings block is checked. table_info may still be null, so the callers test it
    // themselves.
    return *o != nullptr;
}

// A missing control posts the given message as an error; nothing is set.
void set_text(WINDOW w, int id, const std::string& text, const char* missing)
{
    WINDOW c = xvt_win_get_ctl(w, id);
    if (c == NULL_WIN) {
        xvt_dm_post_error("%s", missing);
        return;
    }
    xvt_vobj_set_title(c, text.c_str());
}

// A panel line: the caption in 24 places, " :" and the value, whole.  The
// toolkit shows as much of it as the window has room for and the whole in
// the line's tooltip: names that differ only past a fixed count of
// characters (two columns of one table, two data files) must not read alike.
std::string text_line(const char* caption, const char* value)
{
    // Captions shorter than 24 are padded and longer ones are kept whole. "2) Rows " (8
    // characters) gets 16 spaces, then " :" and "120": 29 characters in all. A null value shows as
    // nothing after the colon.
    std::string line = caption ? caption : "";
    if (line.size() < 24)
        line.resize(24, ' ');
    return line + " :" + (value ? value : "");
}

std::string number_line(const char* caption, long value)
{
    return text_line(caption, std::to_string(value).c_str());
}

// The text of an edit, at most `limit` characters.
std::string edit_text(WINDOW w, int id, size_t limit, const char* missing, bool empty_it)
{
    WINDOW c = xvt_win_get_ctl(w, id);
    if (c == NULL_WIN) {
        xvt_dm_post_error("%s", missing);
        return std::string();
    }
    // The 256-byte buffer caps the read at 255 characters before `limit` cuts it further. When
    // empty_it is set the edit is cleared after the read, so the user types afresh next time.
    char buf[256] = "";
    xvt_vobj_get_title(c, buf, int(sizeof buf));
    if (empty_it)
        xvt_vobj_set_title(c, "");
    return std::string(buf).substr(0, limit);
}

// A decimal integer at the start of the text; 0 when there is none.
long leading_number(const std::string& text)
{
    // strtol skips leading blanks and accepts a sign: " -3x" gives -3 and "12abc" gives 12. Text
    // with no digits at the start gives 0.
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    return end == text.c_str() ? 0 : v;
}

// Zeroes the table, label, file and summary show flags before a column move, so the move and the
// redraw work on the column view.
void clear_view_flags(O_C_S* o) { o->cv_show_table = o->cv_show_label = o->cv_show_file = o->cv_show_summary = 0; }

// t->columns is the current column, not the head of the list. The move functions take its address
// and advance it, and switch_table rewinds it.
COLUMN_INFO* current_column(Genstate* g)
{
    TABLE_INFO* t = g->tstate->table_info;
    return t ? t->columns : nullptr;
}

void show_page(Genstate* g)
{
    TABLE_INFO* t = g->tstate->table_info;
    if (!t)
        return;
    // The current column's bit_columns pointer likewise marks the current bit column.
    cv_display_column_2(g, t, t->columns, t->columns ? t->columns->bit_columns : nullptr);
}

// Steps on the current list: the bit-column list in bit-column mode, else
// the column list.  `n` negative goes left.
void column_steps(WINDOW w, Genstate* g, O_C_S* o, long n)
{
    // With n of 0 nothing moves, but the page and panel are still redrawn. In bit-column mode, a
    // column without bit columns returns with no redraw.
    TABLE_INFO* t = g->tstate->table_info;
    if (!t || !t->columns)
        return;
    if (o->cv_show_bit_column) {
        COLUMN_INFO* c = t->columns;
        if (!c->bit_columns)
            return;
        if (n > 0)
            cv_move_right(&c->bit_columns, &o->cv_bit_item_count, &o->cv_bit_column_offset, n,
                          &o->cv_current_bit_column, o->cv_show_items, o->cv_show_label);
        else if (n < 0)
            cv_move_left(&c->bit_columns, &o->cv_bit_item_count, &o->cv_bit_column_offset, -n,
                         &o->cv_current_bit_column, o->cv_show_items, o->cv_show_label);
    } else {
        if (n > 0)
            cv_move_right(&t->columns, &o->cv_item_count, &o->cv_column_offset, n, &o->cv_current_column,
                          o->cv_show_items, o->cv_show_label);
        else if (n < 0)
            cv_move_left(&t->columns, &o->cv_item_count, &o->cv_column_offset, -n, &o->cv_current_column,
                         o->cv_show_items, o->cv_show_label);
        // Moving to another column resets the bit-column counters, so its bit columns start at the
        // first one.
        if (o->cv_current_column != displayed_col_num)
            init_bit_col_counters(o);
    }
    cv_redisplay(w, g);
}

// The table being left is rewound to its first column, so coming back to it starts at column 1.
// All row, column, item and bit counters reset. Tables of 14 rows or fewer show all their rows,
// and others show 15 per page. The show-bit-column and show-items flags carry over unchanged.
// Nothing happens at either end of the list.
void switch_table(WINDOW w, bool forward)
{
    Genstate* g;
    O_C_S* o;
    if (!state_of(w, &g, &o))
        return;
    TABLE_INFO* t = g->tstate->table_info;
    TABLE_INFO* to = t ? (forward ? t->next : t->prev) : nullptr;
    if (!to)
        return;
    t->columns = cv_first_column(t->columns);
    g->tstate->table_info = to;
    o->cv_bit_column_offset = 0;
    o->cv_bit_item_count = 1;
    o->cv_column_offset = 0;
    o->cv_row_offset = 0;
    o->cv_display_rows = to->row_count <= 14 ? std::max(0L, to->row_count) : 15;
    o->cv_current_column = 1;
    o->cv_current_bit_column = 1;
    o->cv_item_count = 1;
    o->cv_table_count = 0;
    o->cv_table_number = 0;
    displayed_col_num = 1;
    o->xdWindow = w;
    display_table_keywords(w, g);
    cv_show_size_warnings(w, g);
    show_page(g);
    display_column_keywords(w, g);
}

}  // namespace

// Redraws the data page and then the column panel, which reads the counters the page drawing may
// use.
void cv_redisplay(WINDOW w, Genstate* g)
{
    show_page(g);
    display_column_keywords(w, g);
}

void display_table_keywords(WINDOW w, Genstate* g)
{
    TABLE_INFO* t = g && g->tstate ? g->tstate->table_info : nullptr;
    if (!t)
        return;
    set_text(w, 13, text_line("1) Table Name ", t->name), "Couldn't find static text window for the Table Name");
    set_text(w, 14, number_line("2) Rows ", t->row_count), "Couldn't find static text window for Rows");
    set_text(w, 15, number_line("3) Columns ", t->column_count), "Couldn't find static text window for Columns");
    set_text(w, 16, number_line("4) Row Bytes ", t->row_bytes), "Couldn't find static text window for Row Bytes");
    set_text(w, 17, number_line("5) Prefix Bytes ", t->prefix_bytes), "Couldn't find static text window for Prefix Bytes");
    set_text(w, 18, number_line("6) Suffix Bytes ", t->suffix_bytes), "Couldn't find static text window for Suffix Bytes");
    set_text(w, 19, text_line("7) Interchange Format ", t->interchange_format),
             "Couldn't find static text window for Interchange Format");
    set_text(w, 20, text_line("8) Data File ", t->data_file_name), "Couldn't find static text window for Data File");
    // A pointer that names no place the data can start from (the warning
    // below says why) has no location to show, not a byte -1.
    set_text(w, 21,
             t->data_location >= 1 ? number_line("9) Data Byte Location ", t->data_location)
                                   : text_line("9) Data Byte Location ", "none"),
             "Couldn't find static text window for Data Byte Location");
    set_text(w, 37, number_line("10) Containers in Table ", t->container_count),
             "Couldn't find static text window for Containers in Table");
}

void display_column_keywords(WINDOW w, Genstate* g)
{
    O_C_S* o = g && g->tstate ? g->tstate->old_colvane_stuff : nullptr;
    TABLE_INFO* t = g && g->tstate ? g->tstate->table_info : nullptr;
    if (!o || !t || !t->columns)
        return;
    const bool bits = o->cv_show_bit_column;
    // In bit mode the panel shows the current bit column of the current column and its size in
    // bits; otherwise the column itself, in bytes.
    COLUMN_INFO* c = bits ? t->columns->bit_columns : t->columns;
    if (!c)
        return;
    set_text(w, 22, text_line("1) Column Name ", c->name), "Couldn't find static text window for the Column Name");
    set_text(w, 23, text_line("2) Displayed Format ", c->display_format),
             "Couldn't find static text window for Displayed Format");
    set_text(w, 24, text_line("3) Data Type ", c->data_type), "Couldn't find static text window for Data Type");
    set_text(w, 25, number_line(bits ? "4) Bits " : "4) Bytes ", c->size), "Couldn't find static text window for the Size");
    const char* start_caption = bits ? "5) Start Bit " : "5) Start Byte ";
    // SPREADSHEET tables show "N/A" as the start position instead of a number.
    set_text(w, 26,
             t->cv_class && std::strcmp(t->cv_class, "SPREADSHEET") == 0 ? text_line(start_caption, "N/A")
                                                                        : number_line(start_caption, c->start),
             "Couldn't find static text window for Start Byte");
    set_text(w, 27, number_line("6) Items ", c->items), "Couldn't find static text window for Items");
    set_text(w, 28, number_line("7) Items Offset ", c->item_offset), "Couldn't find static text window for Items Offset");
    set_text(w, 29, number_line("8) Has Bit Columns ", c->bit_column_count),
             "Couldn't find static text window for the Bit Columns");
    // snprintf keeps each indicator within 160 characters, cutting it if longer.
    char line[160];
    if (bits)
        std::snprintf(line, sizeof line, "Bit Column Number : %ld of %ld", o->cv_current_bit_column,
                      t->columns->bit_column_count);
    else
        std::snprintf(line, sizeof line, "Column Number : %ld of %ld", o->cv_current_column, t->column_count);
    set_text(w, 6, line, "Couldn't find static text window for Column Number");
    std::string container, repetition;
    // The two container lines are set to empty text when the column is in no container or its
    // container is not found. That clears what the previous column showed.
    if (c->is_in_container) {
        if (CONTAINER_INFO* k = cv_container_of(t, c->which_container)) {
            container = std::string(k->name ? k->name : "") + " Column " + std::to_string(c->col_num) + " of " +
                        std::to_string(k->columns);
            repetition = "Repetition Number " + std::to_string(c->rep_num) + " of " + std::to_string(k->repetitions);
        }
    }
    set_text(w, 7, container, "Couldn't find static text window for Container Indicator");
    set_text(w, 36, repetition, "Couldn't find static text window for Repetition Number");
    std::snprintf(line, sizeof line, "Item Number : %ld of %ld", bits ? o->cv_bit_item_count : o->cv_item_count,
                  c->items);
    set_text(w, 8, line, "Couldn't find static text window for Items Count");
}

// Records the current column as the one the bit counters belong to, then starts its bit view at
// the first bit column.
void init_bit_col_counters(O_C_S* o)
{
    displayed_col_num = o->cv_current_column;
    o->cv_bit_item_count = 1;
    o->cv_bit_column_offset = 0;
    o->cv_current_bit_column = 1;
}

void cv_jump_to_row_2(Genstate* g, long row)
{
    O_C_S* o = g && g->tstate ? g->tstate->old_colvane_stuff : nullptr;
    TABLE_INFO* t = g && g->tstate ? g->tstate->table_info : nullptr;
    if (!o || !t)
        return;
    // The page start comes from cv_page_start, given the asked row, the page size and the table's
    // row count.
    o->cv_row_offset = cv_page_start(row, o->cv_display_rows, t->row_count);
}

void colvane_next_rows(WINDOW w)
{
    Genstate* g;
    O_C_S* o;
    if (!state_of(w, &g, &o))
        return;
    // At offset 30 with 15 rows per page this asks for row 46. Prev Rows asks for row 16 from the
    // same place.
    cv_jump_to_row_2(g, o->cv_row_offset + o->cv_display_rows + 1);
    show_page(g);
}

void colvane_prev_rows(WINDOW w)
{
    Genstate* g;
    O_C_S* o;
    if (!state_of(w, &g, &o))
        return;
    cv_jump_to_row_2(g, o->cv_row_offset - o->cv_display_rows + 1);
    show_page(g);
}

void colvane_go_to_row(WINDOW w)
{
    Genstate* g;
    O_C_S* o;
    if (!state_of(w, &g, &o))
        return;
    const std::string text =
        edit_text(w, 32, 10, "Select Band -- couldn't find static text window for the row number", false);
    // At most 10 characters are read and the edit keeps its text. Text without a leading number
    // asks for row 0.
    cv_jump_to_row_2(g, leading_number(text));
    show_page(g);
}

void colvane_next_cols(WINDOW w)
{
    Genstate* g;
    O_C_S* o;
    if (!state_of(w, &g, &o))
        return;
    clear_view_flags(o);
    column_steps(w, g, o, 1);
}

void colvane_prev_cols(WINDOW w)
{
    Genstate* g;
    O_C_S* o;
    if (!state_of(w, &g, &o))
        return;
    clear_view_flags(o);
    column_steps(w, g, o, -1);
}

void colvane_skip_x_cols(WINDOW w)
{
    Genstate* g;
    O_C_S* o;
    if (!state_of(w, &g, &o))
        return;
    clear_view_flags(o);
    // At most 7 characters are read and the edit is emptied. A negative count goes left, and 0
    // only redraws.
    const std::string text =
        edit_text(w, 31, 7, "Select Band -- couldn't find static text window for the row number", true);
    column_steps(w, g, o, leading_number(text));
}

void cv_move_by_col_name(WINDOW w)
{
    Genstate* g;
    O_C_S* o;
    if (!state_of(w, &g, &o))
        return;
    clear_view_flags(o);
    // At most 59 characters are read and the edit is emptied. Empty text returns after the view
    // flags are already cleared, without a redraw.
    std::string typed = edit_text(w, 34, 59, "Select Band -- couldn't find static text window for Column Name", true);
    if (typed.empty())
        return;
    TABLE_INFO* t = g->tstate->table_info;
    if (!t || !t->columns)
        return;
    const std::string searched = cv_name_search_text(typed.c_str());
    LOGICAL found = 0;
    if (o->cv_show_bit_column) {
        COLUMN_INFO* c = t->columns;
        // Bit mode without bit columns counts as not found and posts the bit-column error.
        found = c->bit_columns && cv_move_by_column_name_2(typed.data(), &c->bit_columns, &o->cv_bit_item_count,
                                                           &o->cv_bit_column_offset, &o->cv_current_bit_column, 1,
                                                           o->cv_show_items, o->cv_show_label);
        if (!found)
            xvt_dm_post_error("Can't find BIT_COLUMN NAME like \"%s\" in current column", searched.c_str());
    } else {
        found = cv_move_by_column_name_2(typed.data(), &t->columns, &o->cv_item_count, &o->cv_column_offset,
                                         &o->cv_current_column, 0, o->cv_show_items, o->cv_show_label);
        if (!found)
            xvt_dm_post_error("Can't find COLUMN NAME like \"%s\" in current object", searched.c_str());
        if (o->cv_current_column != displayed_col_num)
            init_bit_col_counters(o);
    }
    // The view is redrawn whether or not the name was found.
    cv_redisplay(w, g);
}

// Moves to the table after the current one in the label's list, if any.
void colvane_next_table(WINDOW w) { switch_table(w, true); }
// Moves to the table before the current one, if any.
void colvane_prev_table(WINDOW w) { switch_table(w, false); }

void toggle_show_bit_col_flag(WINDOW w)
{
    Genstate* g;
    O_C_S* o;
    if (!state_of(w, &g, &o))
        return;
    clear_view_flags(o);
    o->cv_show_bit_column = !o->cv_show_bit_column;
    // show_column is always kept opposite to show_bit_column.
    o->cv_show_column = !o->cv_show_bit_column;
    COLUMN_INFO* c = current_column(g);
    // Redraws only when the current column has bit columns. Otherwise the new mode shows at the
    // next redraw.
    if (c && c->bit_columns)
        cv_redisplay(w, g);
}

void toggle_show_items_flag(WINDOW w)
{
    Genstate* g;
    O_C_S* o;
    if (!state_of(w, &g, &o))
        return;
    // No redraw here. The flag is passed to the next column, bit-column or name move.
    o->cv_show_items = !o->cv_show_items;
}

// tables.h - the table display window 146 and its companions: the window's
// settings record, the column display into its text view, the keyword
// panels and movement commands, the column summary, and table selection.
// The descriptions, formatters and page reading they show come from
// tables/core, which has no toolkit calls.
#ifndef QUORVEL_TABLES_H
#define QUORVEL_TABLES_H

#include "column_values.h"
#include "ql_utils.h"
#include "table_descriptions.h"
#include "table_position.h"

#define QL_WIN_TABLE_DISPLAY 146
// Static text of window 146 that says when the data file's rows do not lie
// where the label puts them.
#define QL_TD_SIZE_WARNING 41

// The table display window's settings and position record.
typedef struct Old_Colvane_Stuff {
    long cv_bit_column_offset;   // bit-column items before the current bit column
    long cv_bit_item_count;      // item (from 1) of the current bit column
    long cv_column_offset;       // column items before the current column
    long cv_row_offset;          // first row shown, from 0
    long cv_display_rows;        // rows per page
    long cv_current_column;      // current column, from 1
    long cv_current_bit_column;  // current bit column, from 1
    long cv_item_count;          // item (from 1) of the current column
    long cv_table_count;         // kept at 0
    long cv_table_number;        // kept at 0
    char* cv_record_type;        // owned: normalised RECORD_TYPE
    char* cv_blocking_type;      // owned: normalised BLOCKING_TYPE
    long cv_block_bytes;
    long cv_block_records;
    long cv_record_bytes;
    long cv_file_records;
    LOGICAL cv_show_bit_column;  // check box 35
    TXEDIT cv_disp_win;          // the data text (text edit 5)
    LOGICAL cv_show_column;      // the opposite of cv_show_bit_column
    LOGICAL cv_show_items;       // check box 38
    LOGICAL cv_show_table, cv_show_label, cv_show_file, cv_show_summary;  // cleared by moves
    WINDOW xdWindow;             // the window itself
} O_C_S;

// Number of the column for which the bit-column position is current; one
// value shared by every table display window.
extern long displayed_col_num;

// Window 146.
void ql_register_win_146(void);
WINDOW open_table_for_display(Genstate* genstate);
long Table_Display_eh(WINDOW xdWindow, EVENT* xdEvent);
int win_table_display_e_create(WINDOW xdWindow);
void set_menu_items_for_tables(WINDOW xdWindow);
void cleanup(WINDOW xdWindow);
// What a table display window adds to its bundle (the table list and the
// view), freed with the bundle.
void free_display_parts(Genstate* g);
void colvane_get_summary(WINDOW xdWindow);
void int_to_hex(WINDOW xdWindow);
// Makes the value pane (text edit 5) as wide as its widest line, up to the
// screen: the window widens where it needs to and the panels beside it
// move over, so no line of a page is cut at the pane's edge.
void td_fit_value_pane(WINDOW xdWindow);

// The file values of the window's record, as the core reads them (the
// strings stay the record's).
cv_file_values cv_file_values_of(const O_C_S* ocs);
// Where the window stands, as the core reads it.
cv_view cv_view_of(const O_C_S* ocs);

// Descriptions and column display over a bundle.
void cv_get_file_info(Genstate* genstate);
void cv_get_table_info(Genstate* genstate);
int lt_get_pointer(Genstate* genstate, char* pointer_name, int pointer_position, POINTER_INFO* pointer_info);
void cv_display_column_2(Genstate* genstate, TABLE_INFO* cv_table_info, COLUMN_INFO* cv_column_info,
                         COLUMN_INFO* cv_bit_column_info);
unsigned char* cv_read_column_2(Genstate* genstate, TABLE_INFO* cv_table_info, COLUMN_INFO* column_info,
                                FILE* data_file, long row_offset, long* size, long item_count);
// Shows the current table's size warnings (static text 41), empty when none.
void cv_show_size_warnings(WINDOW xdWindow, Genstate* genstate);
// Posts the core's messages in order (none during a timed slide show).
void cv_post_messages(const std::vector<cv_message>& messages);

// Keyword panels and navigation.
void display_table_keywords(WINDOW xdWindow, Genstate* genstate);
void display_column_keywords(WINDOW xdWindow, Genstate* genstate);
void init_bit_col_counters(O_C_S* old_colvane_stuff);
void cv_jump_to_row_2(Genstate* genstate, long row_movement);
void colvane_next_rows(WINDOW xdWindow);
void colvane_prev_rows(WINDOW xdWindow);
void colvane_go_to_row(WINDOW xdWindow);
void colvane_next_cols(WINDOW xdWindow);
void colvane_prev_cols(WINDOW xdWindow);
void colvane_skip_x_cols(WINDOW xdWindow);
void cv_move_by_col_name(WINDOW xdWindow);
void colvane_next_table(WINDOW xdWindow);
void colvane_prev_table(WINDOW xdWindow);
void toggle_show_bit_col_flag(WINDOW xdWindow);
void toggle_show_items_flag(WINDOW xdWindow);
// Shows the current column's page again and refills the column panel.
void cv_redisplay(WINDOW xdWindow, Genstate* genstate);

// The create step of the bit-column text window 134: takes the window's
// text edit 1 into the bundle's tx, titles the window and fills the text
// with the bundle's bit-column request and the bit columns of the object it
// names in the label.  1 when the text is filled, 0 after a reported
// failure.
long bit_col_create(WINDOW xdWindow);

// Column summary.
void ts_summarize_column_1(Genstate* genstate, WINDOW xdWindow);
int ts_map_type_1(COLUMN_INFO* column_info, Genstate* genstate);

// Window 106, the table control window (PDS index tables), and its paging
// dialog 116.
#define QL_WIN_TABLE 106
void ql_register_win_106(void);
void ql_register_dlg_116(void);
WINDOW open_table(Genstate* genstate);
long WIN_TABLE_eh(WINDOW xdWindow, EVENT* xdEvent);

// Table plots: set-up dialog 143 and plot window 144 (plot state in
// table_plot.h).
#define QL_DLG_PLOT_SET_UP 143
#define QL_WIN_PLOT 144
typedef struct p_state Pstate;
void ql_register_dlg_143(void);
void ql_register_win_144(void);
void plot_set_up(Genstate* genstate);
long DLG_143_eh(WINDOW xdWindow, EVENT* xdEvent);
void plot_axis_selection(WINDOW xdWindow);
void plot_the_table(WINDOW xdWindow);
int validate_plot_selections(Pstate* pstate, WINDOW plot_set_up);
// Reads and converts the two columns and opens window 144, which then owns
// the plot state; NULL_WIN after the messages (the state stays the caller's).
WINDOW open_plot_window(Pstate* pstate);
long WIN_144_eh(WINDOW xdWindow, EVENT* xdEvent);
void build_plot(WINDOW xdWindow);

// Table selection (FindTableObj is the shell's).
WINDOW table_selector(Genstate* genstate);

#endif

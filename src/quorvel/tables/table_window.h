// table_window.h - what the table window 106 and its paging dialog 116
// share.  A table of 100 rows or more is shown a page of 100 rows at a
// time, and one of more than 30 columns 30 columns at a time; each page has
// its own page state (a state bundle over the same table, made by
// create_substate) and the same table control is refilled for it.
//
// Who owns what: the window owns the bundle open_table was given and every
// page state made for it, and frees them all when it goes.  A page state
// turned away from is freed at once (unless it is the window's own data,
// which the menus use for the rest of the window's life).  The label tree,
// the side-data and abbreviation texts are the opener's bundle's and are
// shared by the page states.
#ifndef QUORVEL_TABLE_WINDOW_H
#define QUORVEL_TABLE_WINDOW_H

#include <string>

#include "table_rows.h"
#include "tables.h"

#define QL_DLG_PAGING 116

// The side-data and abbreviation texts hold at most this many characters.
constexpr int kTableSideDataMax = 20000;

// Window 106.
int win_table_create(WINDOW xdWindow);
void win_table_destroy(WINDOW xdWindow);
void win_table_e_size(WINDOW xdWindow);
void win_table_e_close(WINDOW xdWindow);
// Window and paging dialog titles; 0 when the bundle is not valid.
int table_get_title(Genstate* genstate, char* title, WINDOW xdWindow);
// Shows every column (a table of at most 30) and turns the dialog's column
// paging off.  0 after "Couldn't get control window".
int tbl_less_max_cols(Genstate* genstate);
// Destroys w when it is a live window.
void table_select_destroy_window(WINDOW w);
// The first table-type object of the label.
ODLTREE table_select_refresh_op(ODLTREE lp);

// Row text and selection callbacks: the first page (the state is the
// window's data) and later pages (the state is the control's data).
char* data_req(WINDOW ctl, TABLE_PROPERTIES* props, long lnum, char* sel);
char* data_req2(WINDOW ctl, TABLE_PROPERTIES* props, long lnum, char* sel);
char sel_req(WINDOW ctl, TABLE_PROPERTIES* props, long lnum);
char sel_req2(WINDOW ctl, TABLE_PROPERTIES* props, long lnum);

// Refills the control of page state p for its rows and columns (the first
// page when later_page is false).  1 when the control shows the page; 0
// after a message, the control then empty (a failed column set-up that
// closes the window also returns 0: check the window before using p).
int table_fill_control(Genstate* p, bool later_page);
// Frees a column list (its first element too).
void table_free_columns(col_info* first);
// The window now owns page state p.
void table_adopt_page(WINDOW xdWindow, Genstate* p);
// Frees page state p unless it is the window's own data.
void table_release_page(WINDOW xdWindow, Genstate* p);
// The page states the window holds now (the first page's and the one on
// show; more only while a turn is under way).
size_t table_page_states(WINDOW xdWindow);

// Dialog 116 (paging_dialog.cpp).
void ql_register_dlg_116(void);
// False during a timed slide show, which shows only the messages it must.
bool table_messages_shown();
// Sets the text of (enables) the dialog's control id; false when missing.
bool table_dlg_text(WINDOW dlg, int id, const std::string& text);
bool table_dlg_enable(WINDOW dlg, int id, bool on);
long DLG_PAGING_eh(WINDOW xdWindow, EVENT* xdEvent);
// A new page state over the same table as genstate; null after a message.
Genstate* create_substate(Genstate* genstate);
// Frees what a page state owns (its column list, directory, states), not
// what it shares.
void free_substate(Genstate* page);
// Table window `w` holds a page state it shows; the page goes with its
// last holder (the windows opened on it hold it too).
void table_hold_page(WINDOW w, Genstate* page);
// `w` is done with the page: the windows opened on it close, and it goes
// with the last of them (at once when `w` was the only holder).
void table_drop_page(WINDOW w, Genstate* page);
// Turns by n row (column) pages: the new page state, g itself when the turn
// would leave the table (after a warning), or null after an error.
Genstate* page_turn(Genstate* g, WINDOW dlg, long n);
Genstate* col_page_turn(Genstate* g, WINDOW dlg, long n);
// Sets the dialog's page texts for p and rebuilds the control; the control,
// or NULL_WIN when a page text control is missing.
WINDOW open_page_table(Genstate* p);
void rebuild_table(Genstate* p);
// The page texts alone ("Page %ld of %ld" of rows and of columns).  0 after
// a message when a text control is missing.
int table_set_page_texts(Genstate* p, WINDOW dlg, const char* missing);
// Enables the row (column) paging buttons as p's page allows.  0 after
// "Couldn't get control window".
int table_set_row_buttons(Genstate* p, WINDOW dlg);
int table_set_col_buttons(Genstate* p, WINDOW dlg);

#endif

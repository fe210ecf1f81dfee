// table_position.h - moving through the columns, items and bit columns of
// a table and through its rows: the steps the table display window's
// buttons take.  A list's current pointer, its number and its item offset
// move together.  No toolkit calls.
#ifndef QUORVEL_TABLE_POSITION_H
#define QUORVEL_TABLE_POSITION_H

#include <string>

#include "table_descriptions.h"

// col_movement steps right (left) on a column or bit-column list; a step
// that finds no further record does nothing.  cv_show_label is unused.
void cv_move_right(COLUMN_INFO** column_info, long* item_count, long* column_offset, long col_movement,
                   long* column_number, LOGICAL cv_show_items, LOGICAL cv_show_label);
void cv_move_left(COLUMN_INFO** column_info, long* item_count, long* column_offset, long col_movement,
                  long* column_number, LOGICAL cv_show_items, LOGICAL cv_show_label);

// The text a typed column name is searched by: blanks off its ends; with a
// double quote in it, quotes off its ends and its case kept, else upper
// case.
std::string cv_name_search_text(const char* typed);

// Moves to the first record whose name begins with the (searched) text:
// the current one, else forward, else backward.  1 when found; 0 leaves the
// position as it was.
LOGICAL cv_move_by_column_name_2(char* column_name, COLUMN_INFO** column_info, long* item_count,
                                 long* column_offset, long* current_column, LOGICAL show_bit_cols,
                                 LOGICAL show_items, LOGICAL show_label);
COLUMN_INFO* cv_move_forward_by_column_name(char* column_name, COLUMN_INFO** column_info, long* item_count,
                                            long* column_offset, long* current_column, LOGICAL show_items,
                                            LOGICAL show_label);
COLUMN_INFO* cv_move_backward_by_column_name(char* column_name, COLUMN_INFO** column_info, long* item_count,
                                             long* column_offset, long* current_column, LOGICAL show_items,
                                             LOGICAL show_label);

// First row (from 0) of the page that starts at row `row` (from 1),
// clamped into the table.
long cv_page_start(long row, long display_rows, long row_count);

#endif

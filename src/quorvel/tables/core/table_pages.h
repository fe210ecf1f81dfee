// table_pages.h - page arithmetic of the table window: a long table is shown
// 100 rows at a time and a wide one 30 columns at a time.  Counts and moves
// are done without overflow for any row count a label can declare.  No
// toolkit calls.
#ifndef QUORVEL_TABLE_PAGES_H
#define QUORVEL_TABLE_PAGES_H

constexpr long kTablePageRows = 100;
constexpr long kTablePageColumns = 30;
// Page numbers and counts above this are shown by their last seven digits.
constexpr long kTablePageShownMax = 9999999;

// Pages of per_page items needed for `items` (rounded up); 0 for none.
long table_page_count(long items, long per_page);
// The page holding item `first` (from 1).
long table_page_of(long first, long per_page);
// A page number or count as the dialog shows it: its last seven digits when
// it is above kTablePageShownMax (*cut then true).
long table_page_shown(long page, bool* cut);
// The first item of the page `n` pages away from the one starting at
// `first`: false (and *moved untouched) when that lies before item 1 or past
// `items`.  *past_end tells which end was hit.
bool table_page_move(long first, long n, long per_page, long items, long* moved, bool* past_end);

#endif

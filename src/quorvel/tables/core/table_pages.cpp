// table_pages.cpp - page arithmetic of the table window (see table_pages.h).
#include "table_pages.h"

long table_page_count(long items, long per_page)
{
    if (items <= 0 || per_page <= 0)
        return 0;
    // Rounds up without adding first: 250 items at 100 per page give 2 + 1 = 3.
    return items / per_page + (items % per_page != 0);
}

long table_page_of(long first, long per_page)
{
    if (first < 1 || per_page <= 0)
        return 1;
    // Item 100 is on page 1 and item 101 on page 2; bad input gives page 1.
    return (first - 1) / per_page + 1;
}

long table_page_shown(long page, bool* cut)
{
    const bool over = page > kTablePageShownMax;
    if (cut)
        *cut = over;
    // 12345678 shows as 2345678; 9999999 itself is not cut.
    return over ? page % (kTablePageShownMax + 1) : page;
}

bool table_page_move(long first, long n, long per_page, long items, long* moved, bool* past_end)
{
    long step = 0, to = 0;
    const bool overflow = __builtin_mul_overflow(n, per_page, &step) || __builtin_add_overflow(first, step, &to);
    if (past_end)
        *past_end = overflow ? n > 0 : to > items;
    if (overflow || to > items || to < 1)
        return false;
    *moved = to;
    return true;
}

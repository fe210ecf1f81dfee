// table_options.cpp - the two display options of the table windows' menu:
// Time Parser (1032) shows numeric columns named for a time as day and
// clock time; Integers as Hex (1057) shows integers in hexadecimal.  The
// options exclude each other and hold for every table window.
#include "menu_ops.h"
#include "table_rows.h"
#include "tables.h"

namespace {

// Turns one option over; switching it on switches the other one off.
void toggle(WINDOW w, short& option, MENU_TAG tag, short& other, MENU_TAG other_tag)
{
    option = !option;
    xvt_menu_set_item_checked(w, tag, option ? TRUE : FALSE);
    if (option) {
        other = 0;
        xvt_menu_set_item_checked(w, other_tag, FALSE);
    }
}

}  // namespace

void menu2_time_parser(WINDOW xdWindow) { toggle(xdWindow, timeparse, 1032, hexparse, 1057); }

void menu2_ints_as_hex(WINDOW xdWindow)
{
    toggle(xdWindow, hexparse, 1057, timeparse, 1032);
    int_to_hex(xdWindow);
}

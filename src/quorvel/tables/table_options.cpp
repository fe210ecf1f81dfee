// table_options.cpp - the two display options of the table windows' menu:
// Time Parser (1032) shows numeric columns named for a time as day and
// clock time; Integers as Hex (1057) shows integers in hexadecimal.  The
// options exclude each other and hold for every table window.
#include "menu_ops.h"
#include "table_rows.h"
#include "tables.h"

void menu2_time_parser(WINDOW xdWindow)
{
    timeparse = !timeparse;
    xvt_menu_set_item_checked(xdWindow, 1032, timeparse ? TRUE : FALSE);
    if (timeparse) {
        hexparse = 0;
        xvt_menu_set_item_checked(xdWindow, 1057, FALSE);
    }
}

void menu2_ints_as_hex(WINDOW xdWindow)
{
    hexparse = !hexparse;
    xvt_menu_set_item_checked(xdWindow, 1057, hexparse ? TRUE : FALSE);
    if (hexparse) {
        timeparse = 0;
        xvt_menu_set_item_checked(xdWindow, 1032, FALSE);
    }
    int_to_hex(xdWindow);
}

// ql_resources.cpp - registers every resource table of the application with
// the toolkit; each window, dialog and menu bar file keeps its own table.
#include "ql_resources.h"
#include "ql_utils.h"

void ql_register_resources(void)
{
    ql_register_menubar_1022();
    ql_register_menubar_qrvl();
    ql_register_dlg_104();
}

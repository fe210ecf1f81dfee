// resources.cpp - registers every resource table of the application with
// the toolkit; each window, dialog and menu bar file keeps its own table.
#include "image_display.h"
#include "label_windows.h"
#include "resources.h"
#include "ql_utils.h"
#include "autobrowse.h"
#include "tables.h"
#include "qube_state.h"
#include "spectrum_windows.h"

void ql_register_resources(void)
{
    ql_register_menubar_1022();
    ql_register_menubar_qrvl();
    ql_register_dlg_104();
    ql_register_win_101();
    ql_register_win_107();
    ql_register_dlg_148();
    ql_register_dlg_decode_progress();
    ql_register_win_102();
    ql_register_win_103();
    ql_register_win_105();
    ql_register_win_136();
    ql_register_win_134();
    ql_register_dlg_145();
    ql_register_dlg_137();
    ql_register_dlg_138();
    ql_register_dlg_139();
    ql_register_dlg_140();
    ql_register_dlg_141();
    ql_register_win_146();
    ql_register_win_106();
    ql_register_dlg_143();
    ql_register_win_144();
    ql_register_dlg_116();
    ql_register_dlg_132();
    ql_register_win_130();
    ql_register_win_133();
    ql_register_dlg_117();
    ql_register_win_118();
    ql_register_win_124();
    ql_register_win_125();
    ql_register_win_129();
}

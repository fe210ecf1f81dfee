// task_window.cpp - the task window: the application's main window, which lives
// for the whole run.  Closing it ends the application.
#include "menu_ops.h"
#include "ql_utils.h"

short is_quit_OK(void) { return 1; }

namespace {

void task_create(WINDOW w)
{
    for (MENU_TAG tag = M_EDIT_UNDO; tag <= M_EDIT_REDO; ++tag)
        xvt_menu_set_item_enabled(w, tag, TRUE);
    xdInitHelp();
    main_set_menu(w);
    qlerrtime = 0;
    if (!ql_start_dir_problem.empty())
        xvt_dm_post_error("Start-up - no start directory: %s\n"
                          "Scratch files will be written to the current directory.",
                          ql_start_dir_problem.c_str());
    if (!cmdline_fname.empty() && open_object)
        open_object(0);
}

void task_close(void)
{
    if (is_quit_OK())
        xvt_app_destroy();
}

void task_quit(const EVENT* ev)
{
    if (!ev->v.query)
        xvt_app_destroy();
    else if (is_quit_OK())
        xvt_app_allow_quit();
}

}  // namespace

long task_eh(WINDOW xdWindow, EVENT* xdEvent)
{
    switch (xdEvent->type) {
    case E_CREATE:
        task_create(xdWindow);
        break;
    case E_DESTROY:
        xdCleanupHelp();
        break;
    case E_CLOSE:
        task_close();
        break;
    case E_COMMAND:
        do_WIN_MENUBAR(xdWindow, xdEvent);
        break;
    case E_QUIT:
        task_quit(xdEvent);
        break;
    case E_TIMER:
        // The only timer on this window is the error trap's report.
        ql_report_trapped_error();
        break;
    default:
        break;
    }
    return 0;
}

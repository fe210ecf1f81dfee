// error_trap.cpp - the toolkit error trap and the out-of-memory end of the
// program.
//
// The toolkit reports its own failures through the handler installed as
// attribute 706.  A shortage of memory inside the toolkit (major class 5,
// minor class 1) must not end the program inside the failing toolkit call,
// so the handler only arms a 500 ms timer; the timer's event finishes the
// report from the event loop.  The timer goes to the task window, which
// lives as long as the application: an image window could close before the
// timer fires, and the report with it, leaving the pending timer id set so
// that every later report would be lost too.
#include "ql_utils.h"

XVT_ERRMSG qlerrmsg = nullptr;
XVT_ERRID qlerrid = 0;
int qlerrmjr = 0;
int qlerrmnr = 0;
long qlerrtime = 0;
WINDOW qlerrwin = NULL_WIN;

namespace {
constexpr int kFatalSeverity = 3;
constexpr long kReportDelayMs = 500;
}  // namespace

void app_perform_cleanup(void) {}

short ql_err_handler(XVT_ERRMSG msg, DATA_PTR context)
{
    qlerrmsg = msg;
    if (xvt_errmsg_get_sev_id(msg) == kFatalSeverity) {
        app_perform_cleanup();
        return 0;
    }
    qlerrid = xvt_errmsg_get_msg_id(msg);
    if (qlerrid == 0)
        return 1;
    qlerrmjr = static_cast<int>((qlerrid >> 20) & 15);
    qlerrmnr = static_cast<int>((qlerrid >> 16) & 15);
    if (qlerrmjr == 5 && qlerrmnr == 1 && qlerrtime == 0)
        qlerrtime = xvt_timer_create(xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN), kReportDelayMs);
    return 1;
}

void ql_report_trapped_error(void)
{
    if (qlerrmjr != 5 || qlerrmnr != 1)
        return;
    if (qlerrtime != 0) {
        xvt_timer_destroy(qlerrtime);
        qlerrtime = 0;
    }
    ql_error_no_memory("Trapped Error");
    qlerrmjr = 0;
}

void ql_error_no_memory(char* msg)
{
    xvt_dm_post_error("%s\nOut of Memory\nprogram aborting\nincrease available memory",
                      msg ? msg : "");
    xvt_app_destroy();
}

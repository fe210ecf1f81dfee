// slide_show_dialog.cpp - the slide show's dialog 141: it owns the timer whose ticks bring
// the next file, shows the interval and takes a new one, pauses, goes on
// and ends the browse (also when it is closed).  Its data is the browse
// state.
#include <iterator>

#include "autobrowse.h"

namespace {

const XVT_RES_CTL kControls[] = {
    {WC_TEXT, 11, {14, 12, 34, 150}, "Interval (seconds):", 0},
    {WC_EDIT, 1, {12, 154, 36, 210}, "", 0},
    {WC_PUSHBUTTON, 2, {12, 220, 40, 330}, "Set Interval", 0},
    {WC_PUSHBUTTON, 5, {50, 12, 78, 112}, "Pause", 0},
    {WC_PUSHBUTTON, 6, {50, 120, 78, 220}, "Go On", 0},
    {WC_PUSHBUTTON, 3, {50, 230, 78, 330}, "Exit", 0},
};

const XVT_RES_WIN kDialog = {
    QL_DLG_BROWSE_TIMED, WD_MODELESS, {60, 660, 150, 1002}, "Slide Show", WSF_CLOSE, 0,
    kControls, int(std::size(kControls)),
};

void timed_control(WINDOW w, int id)
{
    switch (id) {
    case 2: browse_timer_reset(w); break;
    case 3: browse_exit(w); break;
    case 5: browse_pause(w, 0); break;
    case 6: browse_pause(w, 1); break;
    default: break;
    }
}

}  // namespace

void ql_register_dlg_141(void) { xvt_res_register_window(&kDialog); }

long DLG_141_eh(WINDOW xdWindow, EVENT* xdEvent)
{
    switch (xdEvent->type) {
    case E_CREATE:
        browse_timed_created(xdWindow);
        break;
    case E_DESTROY:
        xdRemoveHelpAssoc(xdWindow);
        browse_continue_window_gone(xdWindow);
        break;
    case E_CLOSE:
        xvt_vobj_destroy(xdWindow);
        break;
    case E_TIMER:
        browse_timed_tick();
        break;
    case E_CONTROL:
        timed_control(xdWindow, xdEvent->v.ctl.id);
        break;
    default:
        break;
    }
    return 0;
}

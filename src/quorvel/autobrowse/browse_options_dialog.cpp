// browse_options_dialog.cpp - the autobrowse options dialog 137: subdirectories, timed slide
// show and its interval, one extension only, stretch and size of browsed
// images; Browse Now starts the walk.  Its data is the browse state.
#include <iterator>

#include "autobrowse.h"

namespace {

const XVT_RES_CTL kControls[] = {
    {WC_CHECKBOX, 1, {12, 16, 32, 300}, "Skip subdirectories", 0},
    {WC_CHECKBOX, 4, {40, 16, 60, 300}, "Timed slide show", 0},
    {WC_TEXT, 11, {70, 36, 90, 220}, "Interval (3 to 30 seconds):", 0},
    {WC_EDIT, 6, {68, 224, 92, 300}, "6", 0},
    {WC_TEXT, 12, {104, 16, 124, 220}, "Only files with the extension:", 0},
    {WC_EDIT, 8, {102, 224, 126, 300}, "", 0},
    {WC_CHECKBOX, 9, {136, 16, 156, 300}, "Stretch browsed images", 0},
    {WC_CHECKBOX, 10, {164, 16, 184, 300}, "Size windows to the image", 0},
    {WC_PUSHBUTTON, 2, {200, 40, 228, 150}, "Browse Now", CTL_FLAG_DEFAULT},
    {WC_PUSHBUTTON, 3, {200, 170, 228, 280}, "Exit", 0},
};

const XVT_RES_WIN kDialog = {
    QL_DLG_BROWSE_OPTIONS, WD_MODAL, {120, 200, 360, 520}, "Browser", WSF_CLOSE, 0,
    kControls, int(std::size(kControls)),
};

// Sends each control to its own browse handler. Only Exit destroys the dialog here; Browse Now and
// the checkboxes leave it to their handlers.
void options_control(WINDOW w, const EVENT* ev)
{
    switch (ev->v.ctl.id) {
    case 1: browse_subs(w); break;
    case 2: browse_now(w); break;
    case 3:
        browse_choose(QL_BROWSE_EXIT);
        xvt_vobj_destroy(w);
        break;
    case 4: browse_timed(w); break;
    // Control 6 is the interval field.
    case 6:
        // The interval is taken only when the field loses the focus, not on each keystroke, so a
        // partial entry such as "1" on the way to "12" is never read.
        if (ev->v.ctl.ci.v.edit.focus_change && !ev->v.ctl.ci.v.edit.active)
            browse_set_at_in_ctl(w);
        break;
    case 9: browse_stretch(w); break;
    case 10: browse_max_size(w); break;
    default: break;
    }
}

}  // namespace

void ql_register_dlg_137(void) { xvt_res_register_window(&kDialog); }

long DLG_Browse_Path_Dialog_eh(WINDOW xdWindow, EVENT* xdEvent)
{
    switch (xdEvent->type) {
    case E_CREATE:
        browse_show_options(xdWindow);
        break;
    case E_DESTROY:
        xdRemoveHelpAssoc(xdWindow);
        break;
    // The close box destroys the dialog without posting QL_BROWSE_EXIT, unlike the Exit button.
    case E_CLOSE:
        xvt_vobj_destroy(xdWindow);
        break;
    case E_CONTROL:
        options_control(xdWindow, xdEvent);
        break;
    default:
        break;
    }
    return 0;
}

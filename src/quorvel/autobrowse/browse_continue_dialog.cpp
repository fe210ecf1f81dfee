// browse_continue_dialog.cpp - the autobrowse continue dialog 140: stays up while the browse
// waits and offers the next file.  Closing it ends the browse.  Its data is
// the browse state.
#include <iterator>

#include "autobrowse.h"

namespace {

const XVT_RES_CTL kControls[] = {
    {WC_PUSHBUTTON, 1, {12, 20, 40, 160}, "Next File", CTL_FLAG_DEFAULT},
};

const XVT_RES_WIN kDialog = {
    QL_DLG_BROWSE_CONTINUE, WD_MODELESS, {60, 660, 112, 840}, "Autobrowse", WSF_CLOSE, 0,
    kControls, int(std::size(kControls)),
};

}  // namespace

void ql_register_dlg_140(void) { xvt_res_register_window(&kDialog); }

long DLG_140_continue_browse_eh(WINDOW xdWindow, EVENT* xdEvent)
{
    switch (xdEvent->type) {
    case E_DESTROY:
        xdRemoveHelpAssoc(xdWindow);
        browse_continue_window_gone(xdWindow);
        break;
    case E_CLOSE:
        xvt_vobj_destroy(xdWindow);
        break;
    case E_CONTROL:
        if (xdEvent->v.ctl.id == 1)
            browse_continue(reinterpret_cast<Bstate*>(xvt_vobj_get_data(xdWindow)));
        break;
    default:
        break;
    }
    return 0;
}

// about_dialog.cpp - the About dialog 104: the program's name, version and purpose.
#include <iterator>

#include "resources.h"
#include "ql_utils.h"

#ifndef QUORVEL_VERSION
#define QUORVEL_VERSION "0"
#endif

namespace {

const XVT_RES_CTL kAboutControls[] = {
    {WC_TEXT, 2, {16, 16, 36, 344}, "Quorvel " QUORVEL_VERSION, 0},
    {WC_TEXT, 3, {44, 16, 64, 344}, "A viewer for planetary-science PDS3 data products:", 0},
    {WC_TEXT, 4, {64, 16, 84, 344}, "labels, images, qubes and tables.", 0},
    {WC_PUSHBUTTON, 1, {100, 140, 128, 220}, "OK", CTL_FLAG_DEFAULT},
};

const XVT_RES_WIN kAbout = {
    QL_DLG_ABOUT, WD_MODELESS, {120, 200, 260, 560}, "About Quorvel", WSF_CLOSE, 0,
    kAboutControls, int(std::size(kAboutControls)),
};

}  // namespace

void ql_register_dlg_104(void) { xvt_res_register_window(&kAbout); }

// A dialog that cannot be made is not worth a message: the user only asked
// for the About box.
void show_about_quorvel(WINDOW xdWindow)
{
    xvt_dlg_create_res(WD_MODELESS, QL_DLG_ABOUT, -1, DLG_ABOUT_eh, 0);
}

long DLG_ABOUT_eh(WINDOW xdWindow, EVENT* xdEvent)
{
    switch (xdEvent->type) {
    case E_DESTROY:
        xdRemoveHelpAssoc(xdWindow);
        break;
    case E_CONTROL:
        if (xdEvent->v.ctl.id == 1)
            xvt_vobj_destroy(xdWindow);
        break;
    case E_CLOSE:
        xvt_vobj_destroy(xdWindow);
        break;
    default:
        break;
    }
    return 0;
}

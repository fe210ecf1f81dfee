// browse_label_dialog.cpp - dialog 139: autobrowse offers a PDS label (or a file it cannot read):
// display it, skip it, its extension or its directory, or end the browse.
// Its data is the browse state.
#include <iterator>

#include "autobrowse.h"

namespace {

const XVT_RES_CTL kControls[] = {
    {WC_TEXT, 11, {10, 12, 30, 460}, "PDS label:", 0},
    {WC_TEXT, 2, {32, 12, 52, 460}, "", 0},
    {WC_PUSHBUTTON, 3, {66, 12, 94, 152}, "Display", CTL_FLAG_DEFAULT},
    {WC_PUSHBUTTON, 4, {66, 162, 94, 302}, "Skip File", 0},
    {WC_PUSHBUTTON, 5, {66, 312, 94, 452}, "Skip Extension", 0},
    {WC_PUSHBUTTON, 6, {104, 12, 132, 152}, "Skip Directory", 0},
    {WC_PUSHBUTTON, 7, {104, 312, 132, 452}, "Exit", 0},
};

const XVT_RES_WIN kDialog = {
    QL_DLG_BROWSE_LABEL, WD_MODAL, {160, 160, 304, 632}, "Browser", WSF_CLOSE, 0,
    kControls, int(std::size(kControls)),
};

// Turns a button into the browse's next step; the skip buttons first record the extension or
// directory in the browse state b, then move on to the next file.
void label_control(WINDOW w, int id)
{
    Bstate* b = reinterpret_cast<Bstate*>(xvt_vobj_get_data(w));
    switch (id) {
    case 3: browse_choose(QL_BROWSE_DISPLAY); break;
    case 4: browse_choose(QL_BROWSE_NEXT); break;
    case 5:
        browse_skip_ext(b);
        browse_choose(QL_BROWSE_NEXT);
        break;
    case 6:
        browse_skip_dir(b);
        browse_choose(QL_BROWSE_NEXT);
        break;
    case 7: browse_choose(QL_BROWSE_EXIT); break;
    // Any other id, such as the two texts 11 and 2, returns here and leaves the dialog open.
    default: return;
    }
    // Every handled button closes this modal dialog once its choice is made.
    xvt_vobj_destroy(w);
}

}  // namespace

void ql_register_dlg_139(void) { xvt_res_register_window(&kDialog); }

long DLG_139_eh(WINDOW xdWindow, EVENT* xdEvent)
{
    switch (xdEvent->type) {
    case E_CREATE:
        browse_set_file_name_2(xdWindow);
        break;
    case E_DESTROY:
        xdRemoveHelpAssoc(xdWindow);
        break;
    // The close box destroys the dialog without calling browse_choose, unlike the Exit button.
    case E_CLOSE:
        xvt_vobj_destroy(xdWindow);
        break;
    case E_CONTROL:
        label_control(xdWindow, xdEvent->v.ctl.id);
        break;
    default:
        break;
    }
    return 0;
}

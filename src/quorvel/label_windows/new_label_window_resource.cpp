// new_label_window_resource.cpp - the resource of the new label window 136: an editable text view
// under the label windows' menu bar.  The window's handler and its openers
// live with the new label builder.
#include <iterator>

#include "label_windows.h"
#include "resources.h"

namespace {

const XVT_RES_CTL kControls[] = {
    {WO_TE, 1, {0, 4, 370, 480}, nullptr, 0},
};

const XVT_RES_WIN kWindow = {
    QL_WIN_NEW_LABEL, W_DOC, {30, 10, 400, 490}, "Quorvel - New Label",
    WSF_SIZE | WSF_CLOSE | WSF_HSCROLL | WSF_VSCROLL, QL_MENUBAR_QRVL,
    kControls, int(std::size(kControls)),
};

}  // namespace

void ql_register_win_136(void) { xvt_res_register_window(&kWindow); }

// plot_or_table_dialog.cpp - dialog 145, the plot-or-table question of the object hierarchy window:
// a table-type object chosen there opens as a plot (first button) or as a
// table display (second).  Its data is the hierarchy window.
#include <iterator>

#include "label_windows.h"

namespace {

const XVT_RES_CTL kDlgControls[] = {
    {WC_TEXT, 3, {12, 12, 32, 300}, "Show the object as a plot or as a table?", 0},
    {WC_PUSHBUTTON, 1, {48, 40, 76, 140}, "Plot", 0},
    {WC_PUSHBUTTON, 2, {48, 172, 76, 272}, "Table", CTL_FLAG_DEFAULT},
};

const XVT_RES_WIN kDialog = {
    QL_DLG_PLOT_OR_TABLE, WD_MODAL, {200, 240, 292, 552}, "Plot or Table", WSF_CLOSE, 0,
    kDlgControls, int(std::size(kDlgControls)),
};

}  // namespace

void ql_register_dlg_145(void) { xvt_res_register_window(&kDialog); }

long DLG_145_eh(WINDOW xdWindow, EVENT* xdEvent)
{
    switch (xdEvent->type) {
    case E_CONTROL: {
        const int id = xdEvent->v.ctl.id;
        if (id != 1 && id != 2)
            break;
        const WINDOW hier = static_cast<WINDOW>(xvt_vobj_get_data(xdWindow));
        if (xvt_vobj_is_valid(hier) && open_object_h)
            open_object_h(hier, id == 1 ? 1 : 0);
        xvt_vobj_destroy(xdWindow);
        break;
    }
    case E_CLOSE:
        xvt_vobj_destroy(xdWindow);
        break;
    case E_DESTROY:
        xdRemoveHelpAssoc(xdWindow);
        break;
    default:
        break;
    }
    return 0;
}

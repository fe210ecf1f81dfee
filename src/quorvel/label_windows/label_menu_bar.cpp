// label_menu_bar.cpp - the menu bar of the label/text, object keywords, object
// hierarchy and new label windows.  Its commands go to those windows'
// dispatcher, which hands every tag it does not handle to the task window.
#include <iterator>

#include "resources.h"
#include "ql_utils.h"

namespace {

const XVT_RES_MENU kFileMenu[] = {
    {1002, "&Open Product...", 0, nullptr, 0},
    {1031, "Open &Text File...", 0, nullptr, 0},
    {0, "-", 0, nullptr, 0},
    {1070, "&New PDS Label", 0, nullptr, 0},
    {1069, "New Label from &FITS File...", 0, nullptr, 0},
    {0, "-", 0, nullptr, 0},
    // Only a window with a text view can save; those enable the two.
    {1004, "&Save", MF_DISABLED, nullptr, 0},
    {1005, "Save &As...", MF_DISABLED, nullptr, 0},
    {0, "-", 0, nullptr, 0},
    {1033, "A&utobrowse...", 0, nullptr, 0},
    {0, "-", 0, nullptr, 0},
    {1003, "&Close", 0, nullptr, 0},
    {1026, "&Quit", 0, nullptr, 0},
};

const XVT_RES_MENU kEditMenu[] = {
    {M_EDIT_UNDO, "&Undo", 0, nullptr, 0},
    {M_EDIT_REDO, "&Redo", 0, nullptr, 0},
    {0, "-", 0, nullptr, 0},
    {M_EDIT_CUT, "Cu&t", 0, nullptr, 0},
    {M_EDIT_COPY, "&Copy", 0, nullptr, 0},
    {M_EDIT_PASTE, "&Paste", 0, nullptr, 0},
    {M_EDIT_CLEAR, "C&lear", 0, nullptr, 0},
    {0, "-", 0, nullptr, 0},
    {M_EDIT_SEL_ALL, "Select &All", 0, nullptr, 0},
};

const XVT_RES_MENU kViewMenu[] = {
    {1059, "&CR/LF Markers", MF_CHECKABLE, nullptr, 0},
    {M_FONT, "&Font...", 0, nullptr, 0},
};

const XVT_RES_MENU kHelpMenu[] = {
    {M_HELP_FIRST, "Quorvel &Help", 0, nullptr, 0},
    {0, "-", 0, nullptr, 0},
    {1021, "&About Quorvel...", 0, nullptr, 0},
};

const XVT_RES_MENU kMenuBar[] = {
    {QL_MENU_FILE, "&File", 0, kFileMenu, int(std::size(kFileMenu))},
    {M_EDIT, "&Edit", 0, kEditMenu, int(std::size(kEditMenu))},
    {QL_MENU_VIEW, "&View", 0, kViewMenu, int(std::size(kViewMenu))},
    {QL_MENU_HELP, "&Help", 0, kHelpMenu, int(std::size(kHelpMenu))},
};

}  // namespace

void ql_register_menubar_qrvl(void)
{
    xvt_res_register_menubar(QL_MENUBAR_QRVL, kMenuBar, int(std::size(kMenuBar)));
}

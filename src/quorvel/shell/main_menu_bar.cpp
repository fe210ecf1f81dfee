// main_menu_bar.cpp - the main menu bar 1022: its resource, its initial state
// and the dispatcher of its commands.
//
// The product windows (image, multi-band image, table, table display) carry
// the same bar under QL_MENUBAR_PRODUCT and pass their commands to the same
// dispatcher with their own window, so each command acts on the window whose
// menu was used.
#include <iterator>

#include "menu_ops.h"
#include "resources.h"
#include "ql_utils.h"

namespace {

// ---- resource -----------------------------------------------------------

const XVT_RES_MENU kFileMenu[] = {
    {1007, "&Open Product...", 0, nullptr, 0},
    {1030, "Open &Text File...", 0, nullptr, 0},
    {1060, "Open &MOC Product...", 0, nullptr, 0},
    {0, "-", 0, nullptr, 0},
    {1067, "&New PDS Label", 0, nullptr, 0},
    {1066, "New Label from &FITS File...", 0, nullptr, 0},
    {0, "-", 0, nullptr, 0},
    {1061, "&Autobrowse...", 0, nullptr, 0},
    {0, "-", 0, nullptr, 0},
    {1008, "&Close Window", 0, nullptr, 0},
    {1011, "&Quit", 0, nullptr, 0},
};

// The Edit items carry the toolkit's M_EDIT tags; main_set_menu turns off, in each window, every
// tag numbered from M_EDIT_UNDO through M_EDIT_REDO, and kCommands has no entry for them.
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

// Shown only while a window displays one block of a very large image; the
// image window enables what applies.
const XVT_RES_MENU kLargeImageMenu[] = {
    {1072, "Next &Lines", MF_DISABLED, nullptr, 0},
    {1073, "&Previous Lines", MF_DISABLED, nullptr, 0},
    {1064, "Next &Samples", MF_DISABLED, nullptr, 0},
    {1071, "P&revious Samples", MF_DISABLED, nullptr, 0},
    {1074, "S&elect Lines and Samples...", MF_DISABLED, nullptr, 0},
};

// Each submenu's count comes from std::size of its own table, so adding or removing a row cannot
// leave the count stale. The Large Image entry is itself disabled, so its whole submenu stays
// closed until it is enabled.
const XVT_RES_MENU kImageMenu[] = {
    {1023, "&Undo Display", 0, nullptr, 0},
    {1027, "&Invert", 0, nullptr, 0},
    {1028, "Stretch &Image", 0, nullptr, 0},
    {1042, "Stretch &Display", 0, nullptr, 0},
    {1050, "View &Histogram", 0, nullptr, 0},
    {0, "-", 0, nullptr, 0},
    {1024, "Save &GIF", 0, nullptr, 0},
    {1025, "Save GIF &As...", 0, nullptr, 0},
    {1062, "Save &JPEG", 0, nullptr, 0},
    {1063, "Save JPEG As...", 0, nullptr, 0},
    {0, "-", 0, nullptr, 0},
    {QL_MENU_LARGE_IMAGE, "&Large Image", MF_DISABLED, kLargeImageMenu,
     int(std::size(kLargeImageMenu))},
};

// Qube Control is disabled in the resource itself, so it is off in every window that uses this
// bar. The entries in kDisabledAtStart are switched off per window by main_set_menu.
const XVT_RES_MENU kQubeMenu[] = {
    {1053, "&Band Selection...", 0, nullptr, 0},
    {1056, "Band &Min/Max...", 0, nullptr, 0},
    {1054, "&Qube Control", MF_DISABLED, nullptr, 0},
    {1052, "&Side Data", 0, nullptr, 0},
};

// These two checkable items are not in kDisabledAtStart, so they stay enabled in the task window
// as well.
const XVT_RES_MENU kTableMenu[] = {
    {1032, "&Time Parser", MF_CHECKABLE, nullptr, 0},
    {1057, "&Integers as Hex", MF_CHECKABLE, nullptr, 0},
};

const XVT_RES_MENU kLabelMenu[] = {
    {1051, "&Full Label", 0, nullptr, 0},
    {1048, "Object &Keywords", 0, nullptr, 0},
    {1047, "Object &Hierarchy", 0, nullptr, 0},
};

// The first item uses M_HELP_FIRST, which falls in the range the help hook treats as a help
// request; About has its own entry in kCommands.
const XVT_RES_MENU kHelpMenu[] = {
    {M_HELP_FIRST, "Quorvel &Help", 0, nullptr, 0},
    {0, "-", 0, nullptr, 0},
    {1076, "&About Quorvel...", 0, nullptr, 0},
};

// The order of the rows is the order of the menus on the bar.
const XVT_RES_MENU kMenuBar[] = {
    {QL_MENU_FILE, "&File", 0, kFileMenu, int(std::size(kFileMenu))},
    {M_EDIT, "&Edit", 0, kEditMenu, int(std::size(kEditMenu))},
    {QL_MENU_IMAGE, "&Image", 0, kImageMenu, int(std::size(kImageMenu))},
    {QL_MENU_QUBE, "&Qube", 0, kQubeMenu, int(std::size(kQubeMenu))},
    {QL_MENU_TABLE, "&Table", 0, kTableMenu, int(std::size(kTableMenu))},
    {QL_MENU_LABEL, "&Label", 0, kLabelMenu, int(std::size(kLabelMenu))},
    {QL_MENU_HELP, "&Help", 0, kHelpMenu, int(std::size(kHelpMenu))},
};

// ---- commands -------------------------------------------------------------

// The task window has nothing to show, so the commands that act on a shown
// product start disabled there.
const MENU_TAG kDisabledAtStart[] = {1008, 1024, 1025, 1042, 1027, 1023, 1028, 1050,
                                     1052, 1051, 1047, 1048, 1053, 1056, 1062, 1063};

// Every tag value in the inclusive range is switched, whatever item holds it.
void set_edit_items(WINDOW w, BOOLEAN on)
{
    for (MENU_TAG tag = M_EDIT_UNDO; tag <= M_EDIT_REDO; ++tag)
        xvt_menu_set_item_enabled(w, tag, on);
}

// The window is ignored: the product is chosen by the user, not taken from the window the menu was
// used in.
void open_product(WINDOW)
{
    if (!open_object)
        return;
    xvt_scr_set_busy_cursor();
    open_object(0);
}

// This closes the window whose menu was used; in the task window the command starts disabled.
void close_window(WINDOW w) { xvt_vobj_destroy(w); }

void quit(WINDOW)
{
    // When is_quit_OK refuses, the command does nothing.
    if (is_quit_OK())
        xvt_app_destroy();
}

// Dialog 148 reads the window's bundle: it holds it, and closes with the
// window it was asked from; one dialog per bundle, brought to the front when
// the command comes again.
void line_sample_dialog(WINDOW w)
{
    // Without the dialog's handler linked in, the command does nothing.
    if (!LINE_AND_LINE_SAMPLES_SEL_eh)
        return;
    // A window with no bundle, or a bundle with no Lstate, still gets a dialog, but nothing
    // records it, so each repeat of the command opens another one.
    auto* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(w));
    Lstate* l = g ? g->lstate : nullptr;
    // The validity check keeps a stale id, left behind after the dialog closed, from being
    // focused.
    if (l && xvt_vobj_is_valid(l->line_ls_sel_ptr)) {
        xvt_scr_set_focus_vobj(l->line_ls_sel_ptr);
        return;
    }
    // The bundle travels to the dialog's handler as its long application data.
    WINDOW dlg = xvt_dlg_create_res(WD_MODELESS, QL_DLG_LINE_SAMPLE_SEL, -1,
                                    LINE_AND_LINE_SAMPLES_SEL_eh, reinterpret_cast<long>(g));
    if (dlg == NULL_WIN) {
        xvt_dm_post_error("Can't open dialog");
        return;
    }
    if (l)
        l->line_ls_sel_ptr = dlg;
    // The dialog is tied to w, so closing the product window also closes the dialog.
    ql_window_closes_with(dlg, w);
}

// Calls an operation with the window when the operation is linked in.
#define QL_ON_WINDOW(op) [](WINDOW w) { if (op) op(w); }
// The five flags follow menu_ops.h: user ranges, previous lines, next lines, previous samples,
// next samples. For example, tag 1072 (Next Lines) passes 0,0,1,0,0.
#define QL_PARTIAL(...)                                    \
    [](WINDOW w) {                                         \
        if (get_user_selected_partial_image)               \
            get_user_selected_partial_image(w, __VA_ARGS__); \
    }

// Both macros expand to lambdas without captures, which convert to this plain function pointer.
struct Command {
    MENU_TAG tag;
    void (*run)(WINDOW);
};

// 1066 calls make_a_label(1), a label from a FITS file, and 1067 calls make_a_label(0), a plain
// one. Tags with no row here, such as Edit and Help, reach no action.
const Command kCommands[] = {
    {1007, open_product},
    {1008, close_window},
    {1011, quit},
    {1023, QL_ON_WINDOW(menu2_undo_display)},
    {1024, QL_ON_WINDOW(menu2_save_gif)},
    {1025, QL_ON_WINDOW(menu2_save_gif_as)},
    {1027, QL_ON_WINDOW(menu2_image_invert)},
    {1028, QL_ON_WINDOW(menu2_stretch_image)},
    {1030, QL_ON_WINDOW(menu2_file_open_text)},
    {1032, QL_ON_WINDOW(menu2_time_parser)},
    {1042, QL_ON_WINDOW(menu2_stretch_display)},
    {1047, QL_ON_WINDOW(menu2_hierarchy)},
    {1048, QL_ON_WINDOW(menu2_parameters)},
    {1050, QL_ON_WINDOW(menu2_view_histogram)},
    {1051, QL_ON_WINDOW(menu2_full_label)},
    {1052, QL_ON_WINDOW(menu2_show_side_data)},
    {1053, QL_ON_WINDOW(menu2_band_selection)},
    {1054, QL_ON_WINDOW(menu2_qube_control)},
    {1056, QL_ON_WINDOW(menu2_band_min_max)},
    {1057, QL_ON_WINDOW(menu2_ints_as_hex)},
    {1060, [](WINDOW) { if (open_moc_object) open_moc_object(); }},
    {1061, [](WINDOW) { if (autobros) autobros(); }},
    {1062, QL_ON_WINDOW(pds2jpeg)},
    {1063, QL_ON_WINDOW(pds2jpeg_2)},
    {1064, QL_PARTIAL(0, 0, 0, 0, 1)},
    {1066, [](WINDOW) { if (make_a_label) make_a_label(1); }},
    {1067, [](WINDOW) { if (make_a_label) make_a_label(0); }},
    {1071, QL_PARTIAL(0, 0, 0, 1, 0)},
    {1072, QL_PARTIAL(0, 0, 1, 0, 0)},
    {1073, QL_PARTIAL(0, 1, 0, 0, 0)},
    {1074, line_sample_dialog},
    {1076, [](WINDOW w) { show_about_quorvel(w); }},
};

#undef QL_ON_WINDOW
#undef QL_PARTIAL

}  // namespace

void ql_register_menubar_1022(void)
{
    // Both ids get the same table, so product windows show exactly the main bar.
    xvt_res_register_menubar(QL_MENUBAR_MAIN, kMenuBar, int(std::size(kMenuBar)));
    xvt_res_register_menubar(QL_MENUBAR_PRODUCT, kMenuBar, int(std::size(kMenuBar)));
}

// This only turns items off; turning them on again is left to the windows that show a product.
void main_set_menu(WINDOW xdWindow)
{
    for (MENU_TAG tag : kDisabledAtStart)
        xvt_menu_set_item_enabled(xdWindow, tag, FALSE);
    set_edit_items(xdWindow, FALSE);
}

void do_WIN_MENUBAR(WINDOW xdWindow, EVENT* xdEvent)
{
    // A null event is ignored.
    if (!xdEvent)
        return;
    // The event is read as a command without checking its type.
    const MENU_TAG tag = xdEvent->v.cmd.tag;
    // The search is linear and the first row with a matching tag wins.
    for (const Command& c : kCommands)
        if (c.tag == tag) {
            c.run(xdWindow);
            return;
        }
}

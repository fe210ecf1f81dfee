// block_dialog.cpp - dialog 148, the line and line sample selection of a large
// image (menu 1074): shows the image's size and the block on display, and
// opens the block the user types in a new image window.
//
// The dialog's data is the image window's bundle, which closes the dialog
// when it is freed.
#include <cstdio>
#include <iterator>

#include "image_display.h"
#include "menu_ops.h"
#include "resources.h"

namespace {

// Control ids tie this table to the code: 15 and 16 show the image size, 18 to 21 show the block
// on display, 1 to 4 are the edit fields read back by get_user_image_ranges, 24 holds the span
// note, and 9 is the Open button handled under E_CONTROL.
const XVT_RES_CTL kControls[] = {
    {WC_TEXT, 30, {10, 10, 28, 150}, "Total lines:", 0},
    {WC_TEXT, 16, {10, 160, 28, 260}, "", 0},
    {WC_TEXT, 31, {34, 10, 52, 150}, "Total line samples:", 0},
    {WC_TEXT, 15, {34, 160, 52, 260}, "", 0},
    {WC_TEXT, 32, {64, 10, 82, 150}, "Shown lines:", 0},
    {WC_TEXT, 18, {64, 160, 82, 240}, "", 0},
    {WC_TEXT, 19, {64, 250, 82, 330}, "", 0},
    {WC_TEXT, 33, {88, 10, 106, 150}, "Shown line samples:", 0},
    {WC_TEXT, 20, {88, 160, 106, 240}, "", 0},
    {WC_TEXT, 21, {88, 250, 106, 330}, "", 0},
    {WC_TEXT, 34, {120, 160, 138, 240}, "Start", 0},
    {WC_TEXT, 35, {120, 250, 138, 330}, "Stop", 0},
    {WC_TEXT, 36, {144, 10, 166, 150}, "Lines:", 0},
    {WC_EDIT, 1, {144, 160, 166, 240}, "", 0},
    {WC_EDIT, 2, {144, 250, 166, 330}, "", 0},
    {WC_TEXT, 37, {172, 10, 194, 150}, "Line samples:", 0},
    {WC_EDIT, 3, {172, 160, 194, 240}, "", 0},
    {WC_EDIT, 4, {172, 250, 194, 330}, "", 0},
    // The note names the span limit: room for its whole line.
    {WC_TEXT, 24, {204, 10, 240, 550}, "", 0},
    {WC_PUSHBUTTON, 9, {250, 230, 276, 330}, "Open", CTL_FLAG_DEFAULT},
};

// Registered by ql_register_dlg_148 as a modeless window under QL_DLG_LINE_SAMPLE_SEL, with every
// entry of kControls as its controls.
const XVT_RES_WIN kDialog = {
    QL_DLG_LINE_SAMPLE_SEL, WD_MODELESS, {200, 200, 490, 760}, "Select Lines and Line Samples", WSF_CLOSE, 0,
    kControls, int(std::size(kControls)),
};

// The window's data pointer read as the bundle; it can be null, so each caller checks it before
// use.
Genstate* bundle_of(WINDOW w) { return reinterpret_cast<Genstate*>(xvt_vobj_get_data(w)); }

// Sets control id to text; false after the control's own message.
bool set_text(WINDOW dlg, int id, const char* text, const char* missing)
{
    WINDOW c = xvt_win_get_ctl(dlg, id);
    if (c == NULL_WIN) {
        xvt_dm_post_error("%s", missing);
        return false;
    }
    xvt_vobj_set_title(c, text);
    return true;
}

// Writes v in decimal into a 32-byte buffer, which is room for any long, then sets it through
// set_text.
bool set_number(WINDOW dlg, int id, long v, const char* missing)
{
    char text[32];
    std::snprintf(text, sizeof text, "%ld", v);
    return set_text(dlg, id, text, missing);
}

}  // namespace

void ql_register_dlg_148(void) { xvt_res_register_window(&kDialog); }

void e_create_line_and_line_samples(WINDOW xdWindow)
{
    Genstate* g = bundle_of(xdWindow);
    ql_bundle_hold(g, xdWindow);
    if (!g || !g->istate)
        return;
    const Istate* i = g->istate;
    // 128 bytes hold the fixed text plus the digits of any long.
    char note[128];
    std::snprintf(note, sizeof note, "Note: Difference between start and stop values must be less than %ld",
                  ql_span_limit(g));
    // The && chain stops at the first control that is missing, so at most one error box is posted
    // and the fields after it stay blank; if control 24 is missing, for example, neither the line
    // samples nor the shown block get filled in.
    set_number(xdWindow, 16, i->lines, "Could Not Find Total Lines Window") &&
        set_text(xdWindow, 24, note, "Line and Line Sample Selection Screen -- Could Not Find Text Window") &&
        set_number(xdWindow, 15, i->line_samples, "Could Not Find Total Line Samples Window") &&
        set_number(xdWindow, 19, i->disp_stop_line, "Could Not Find Current Stop Line Window") &&
        set_number(xdWindow, 21, i->disp_stop_samples, "Could Not Find Current Stop Line Sample Window") &&
        set_number(xdWindow, 18, i->disp_start_line, "Could Not Find Current Start Line Window") &&
        set_number(xdWindow, 20, i->disp_start_samples, "Could Not Find Current Start Line Sample Window");
}

// Returns 0 on a missing window or control, or when a field converts to 0; otherwise it returns
// what check_for_valid_ranges returns. Each field is stored into the istate as it is read, so a
// failure at the third field leaves the new start and stop lines already in place.
short get_user_image_ranges(WINDOW xdWindow, Genstate* genstate)
{
    if (xdWindow == NULL_WIN || !xvt_vobj_is_valid(xdWindow)) {
        xvt_dm_post_error("Select Line and Line Samples -- Could Not Find Line and Line Sample Selection Window");
        return 0;
    }
    Istate* i = genstate->istate;
    struct Field {
        int id;
        const char* name;
        const char* missing;
        long* into;
    };
    const Field fields[] = {
        {1, "Start Line", "Could Not Find Static Start Line Window", &i->disp_start_line},
        {2, "Stop Line", "Could Not Find Static Stop Line Window", &i->disp_stop_line},
        {3, "Start Line Sample", "Could Not Find Static Start Line Sample Window", &i->disp_start_samples},
        {4, "Stop Line Sample", "Could Not Find Static Stop Line Sample Window", &i->disp_stop_samples},
    };
    for (const Field& f : fields) {
        WINDOW c = xvt_win_get_ctl(xdWindow, f.id);
        if (c == NULL_WIN) {
            xvt_dm_post_error("%s", f.missing);
            return 0;
        }
        // The buffer is 10 bytes and its size is passed, so a longer entry is never read whole.
        char text[10] = "";
        xvt_vobj_get_title(c, text, sizeof text);
        char name[32];
        std::snprintf(name, sizeof name, "%s", f.name);
        *f.into = convert_to_long(text, name);
        // A result of 0 ends the read, so a typed 0 is refused along with any text that
        // convert_to_long turns into 0.
        if (*f.into == 0)
            return 0;
    }
    // The limit is the same ql_span_limit value that the note on control 24 names.
    return check_for_valid_ranges(i->disp_start_line, i->disp_stop_line, i->disp_start_samples, i->disp_stop_samples,
                                  i->lines, i->line_samples, ql_span_limit(genstate));
}

long LINE_AND_LINE_SAMPLES_SEL_eh(WINDOW xdWindow, EVENT* xdEvent)
{
    switch (xdEvent->type) {
    case E_CREATE: e_create_line_and_line_samples(xdWindow); break;
    case E_DESTROY: {
        xdRemoveHelpAssoc(xdWindow);
        Genstate* g = bundle_of(xdWindow);
        // The pointer is cleared only while it still names this dialog, so another selection
        // window stored there is left alone.
        if (g && g->lstate && g->lstate->line_ls_sel_ptr == xdWindow)
            g->lstate->line_ls_sel_ptr = NULL_WIN;
        ql_window_let_go(xdWindow);
        break;
    }
    case E_CONTROL:
        if (xdEvent->v.ctl.id == 9) {
            // The validity check comes after the call so that a dialog which is no longer valid is
            // not destroyed a second time.
            get_user_selected_partial_image(xdWindow, 1, 0, 0, 0, 0);
            if (xvt_vobj_is_valid(xdWindow))
                xvt_vobj_destroy(xdWindow);
        }
        break;
    // Closing destroys the dialog, which leads to the E_DESTROY cleanup above.
    case E_CLOSE: xvt_vobj_destroy(xdWindow); break;
    default: break;
    }
    return 0;
}

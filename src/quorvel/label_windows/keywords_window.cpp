// keywords_window.cpp - the object keywords window 103: the class of the object a
// product window shows, then one line per keyword with its name and the
// beginning of its value.  It shares the product window's bundle and is
// built once; it is read-only.
#include <cstring>
#include <iterator>

#include "label_windows.h"
#include "menu_ops.h"
#include "resources.h"

namespace {

// The one list box, id 1, covers the whole 390 by 350 client area and uses a fixed font, so the
// keyword lines stay aligned.
const XVT_RES_CTL kControls[] = {
    {WC_LBOX, 1, {0, 0, 390, 350}, nullptr, CTL_FLAG_FIXED_FONT},
};

const XVT_RES_WIN kWindow = {
    QL_WIN_KEYWORDS, W_DOC, {20, 10, 410, 360}, "Quorvel - Image Attributes",
    WSF_SIZE | WSF_CLOSE, QL_MENUBAR_QRVL, kControls, int(std::size(kControls)),
};

// Values are shown up to this many characters.
constexpr size_t kShownValue = 35;

// The window's data holds the product window's bundle, so this window reads and changes the same
// Lstate as that window.
Genstate* bundle_of(WINDOW w) { return reinterpret_cast<Genstate*>(xvt_vobj_get_data(w)); }

Lstate* valid_lstate(WINDOW w)
{
    Genstate* g = bundle_of(w);
    // The state counts only while vflag is set; a missing bundle, missing lstate or cleared flag
    // all give null.
    return g && g->lstate && g->lstate->vflag ? g->lstate : nullptr;
}

void objkwd_fill(WINDOW w)
{
    // Enables every tag from Undo to Redo, so any tag numbered between them is enabled too.
    for (MENU_TAG tag = M_EDIT_UNDO; tag <= M_EDIT_REDO; ++tag)
        xvt_menu_set_item_enabled(w, tag, TRUE);
    xvt_menu_set_item_enabled(w, M_FONT, TRUE);
    xvt_menu_set_item_enabled(w, 1003, FALSE);
    xvt_menu_set_item_enabled(w, 1059, FALSE);

    Genstate* g = bundle_of(w);
    ql_bundle_hold(g, w);
    // ikflag is set before the validity check, so even an invalid state records this window as the
    // bundle's keywords window.
    if (g && g->lstate)
        g->lstate->ikflag = w;
    Lstate* l = valid_lstate(w);
    if (!l) {
        xvt_dm_post_error("Object Keywords - invalid state");
        return;
    }
    xvt_vobj_set_title(w, ql_title("Quorvel - Image Attributes - ", l->file_id).c_str());

    const WINDOW lbox = xvt_win_get_ctl(w, 1);
    if (lbox == NULL_WIN) {
        xvt_dm_post_error("Object Keywords - missing list box");
        return;
    }
    SLIST list = xvt_slist_create();
    if (!list) {
        ql_error_no_memory("Object Keywords - can not create slist");
        return;
    }
    // The list is attached to the list box before any later step can fail, so the list freed on
    // destroy is always reachable.
    xvt_vobj_set_data(lbox, reinterpret_cast<long>(list));

    if (!l->op) {
        xvt_dm_post_error("Object Keywords - missing image pointer");
        return;
    }
    // The OBJECT line comes first; a null class name gives "OBJECT = ".
    const std::string head = std::string("OBJECT = ") + (l->op->class_name ? l->op->class_name : "");
    if (!xvt_slist_add_at_elt(list, nullptr, head.c_str(), 0)) {
        ql_error_no_memory("Object Keywords - unable to add new element");
        return;
    }
    KEYWORD* kw = OdlGetFirstKwd(l->op);
    // An object with no keywords counts as a failure: an error is shown and the list box stays
    // empty.
    if (!kw) {
        xvt_dm_post_error("Object Keywords - find first keyword failed");
        return;
    }
    for (; kw; kw = OdlGetNextKwd(kw)) {
        const std::string line = ql_keyword_line(OdlGetKwdName(kw), OdlGetKwdValue(kw));
        if (!xvt_slist_add_at_elt(list, nullptr, line.c_str(), 0)) {
            ql_error_no_memory("Object Keywords - unable to add new element");
            return;
        }
    }
    if (!xvt_list_add(lbox, -1, list)) {
        xvt_dm_post_error("Object Keywords - list add failed");
        return;
    }
    // The Edit and Font menus are disabled only after the list has been filled.
    xvt_menu_set_item_enabled(w, M_EDIT, FALSE);
    xvt_menu_set_item_enabled(w, M_FONT, FALSE);
    xvt_menu_set_item_enabled(w, M_FONT_OTHER, FALSE);
}

// The string list goes with the window however the window ends (its close
// box, or the product window closing it), so it is freed here rather than
// on the close event alone.
void objkwd_destroy(WINDOW w)
{
    xdRemoveHelpAssoc(w);
    ql_list_window_free_list(w);
    Genstate* g = bundle_of(w);
    // The window is still let go below even when the state is invalid; ikflag is cleared only if
    // it still names this window.
    if (!g || !g->lstate || !g->lstate->vflag)
        xvt_dm_post_error("Object Keywords - invalid state");
    else if (g->lstate->ikflag == w)
        g->lstate->ikflag = NULL_WIN;
    ql_window_let_go(w);
}

void objkwd_close(WINDOW w)
{
    ql_list_window_close(w, "Object Keywords");
}

}  // namespace

void ql_register_win_103(void) { xvt_res_register_window(&kWindow); }

// For example, a value of 40 printable characters shows its first 35 followed by " ...". "AB\tC"
// shows "AB ...". A value of exactly 35 printable characters shows with no marker.
std::string ql_keyword_line(const char* name, const char* value)
{
    const std::string v = value ? value : "";
    bool cut = v.size() > kShownValue;
    std::string shown = v.substr(0, kShownValue);
    for (size_t i = 0; i < shown.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(shown[i]);
        if (c < 32 || c > 126) {
            // The value is cut at the first byte outside printable ASCII (32 to 126), so tabs,
            // line ends and any byte above 126 end the shown text.
            shown.erase(i);
            cut = true;
            break;
        }
    }
    if (cut)
        shown += " ...";
    // Three leading spaces indent each keyword under the OBJECT line.
    return std::string("   ") + (name ? name : "") + " = " + shown;
}

void menu2_parameters(WINDOW xdWindow)
{
    // The rectangle matches kWindow's. ikflag is passed so ql_show_label_window can find this
    // product's keywords window.
    ql_show_label_window(xdWindow, &Lstate::ikflag, QL_WIN_KEYWORDS, RCT{20, 10, 410, 360}, WIN_OBJKWD_eh,
                         "Object Keywords");
}

long WIN_OBJKWD_eh(WINDOW xdWindow, EVENT* xdEvent)
{
    switch (xdEvent->type) {
    case E_CREATE:
        objkwd_fill(xdWindow);
        break;
    case E_DESTROY:
        objkwd_destroy(xdWindow);
        break;
    case E_SIZE:
        ql_list_fills_client(xdWindow);
        break;
    case E_UPDATE:
        xvt_dwin_clear(xdWindow, COLOR(xvt_vobj_get_attr(xdWindow, ATTR_BACK_COLOR)));
        break;
    case E_CLOSE:
        objkwd_close(xdWindow);
        break;
    case E_COMMAND:
        do_QRVL_MENUBAR(xdWindow, xdEvent);
        break;
    default:
        break;
    }
    // Every event returns 0, including the ones handled above.
    return 0;
}

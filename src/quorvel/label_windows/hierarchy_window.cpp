// hierarchy_window.cpp - the object hierarchy window 102: every object of a product's
// label as a numbered, indented line; a double-click opens the object of
// that line.
//
// The window loads the label again into a bundle of its own, so the list
// shows the whole label even when the product window's tree was pruned to
// one object.  Each list line carries its label node as the line's datum:
// the object opened is the node of the line clicked, never one found again
// from the line's text (nested levels and columns before the object would
// otherwise select another one).
#include <cstring>
#include <iterator>
#include <map>

#include "label_windows.h"
#include "menu_ops.h"
#include "resources.h"

namespace {

const XVT_RES_CTL kControls[] = {
    {WC_LBOX, 1, {0, 0, 350, 640}, nullptr, CTL_FLAG_FIXED_FONT},
};

const XVT_RES_WIN kWindow = {
    QL_WIN_HIERARCHY, W_DOC, {60, 10, 410, 650}, "Quorvel - Object Hierarchy",
    WSF_SIZE | WSF_CLOSE, QL_MENUBAR_QRVL, kControls, int(std::size(kControls)),
};

// Deepest indentation shown, in levels.
constexpr unsigned long kMaxIndentLevels = 10;
// Width of a line's number with the blanks that follow it.
constexpr size_t kNumberColumns = 11;

// The bundles of one hierarchy window.
struct HierWindow {
    Genstate* own = nullptr;      // built by the window for its own parse; freed with it
    Genstate* product = nullptr;  // the product's, whose ohflag names this window
};
std::map<WINDOW, HierWindow> g_windows;

Genstate* bundle_of(WINDOW w) { return reinterpret_cast<Genstate*>(xvt_vobj_get_data(w)); }

// Classes whose objects are parts of another object's record and are not
// listed.
bool is_unlisted(const char* cls)
{
    for (const char* pattern : {"*COLUMN", "*CONTAINER", "*FIELD", "*ELEMENT"})
        if (OdlWildCardCompare(pattern, cls))
            return true;
    return false;
}

bool class_matches(const char* cls, std::initializer_list<const char*> patterns)
{
    for (const char* p : patterns)
        if (OdlWildCardCompare(p, cls))
            return true;
    return false;
}

// Parses the label file `path` into the bundle through the opener's label
// step, which the hierarchy opener repeats, so both see the same tree.
bool load_label_into(Genstate* g, const char* path)
{
    if (!setup_open_object_2) {
        xvt_dm_post_error("Object Hierarchy - the label loader is not available");
        return false;
    }
    FILE_SPEC fs{};
    char dir[sizeof fs.dir.path] = "";
    char leaf[sizeof fs.name] = "";
    char ext[sizeof fs.name] = "";
    if (xvt_fsys_parse_pathname(path, nullptr, dir, leaf, ext, nullptr)) {
        static_assert(sizeof dir == sizeof fs.dir.path);
        dir[sizeof dir - 1] = '\0';
        std::memcpy(fs.dir.path, dir, sizeof dir);
        xvt_fsys_build_pathname(fs.name, nullptr, nullptr, leaf, ext, nullptr);
    }
    std::string name = path;
    char label[] = "open_object";
    const QlRepeatedLabelLoad once_per_product;
    return setup_open_object_2(0, label, g, name.data(), &fs) != 0;
}

// Loads the product's label into a new bundle.  NULL after a reported
// failure.
Genstate* load_own_bundle(WINDOW w, const Lstate* product)
{
    Genstate* own = ql_bundle_create("Open Object - allocating generic state");
    if (!own)
        return nullptr;
    own->browse_call[0] = '\0';
    own->fits_or_new_browse = 0;
    Lstate* l = own->lstate;
    l->bc_initialized = 0;
    l->show_cr_lf = 0;
    l->l_s_counter = 0;
    l->ohflag = w;
    if (!load_label_into(own, ql_bundle_path(product))) {
        l->ohflag = NULL_WIN;
        ql_bundle_free(own);
        return nullptr;
    }
    // The objects opened from here are titled with the product's name as
    // the user chose it, not with its label file's.
    std::memcpy(l->file_id, product->file_id, sizeof l->file_id);
    l->vflag = 1;
    return own;
}

void fill_list(WINDOW w, Genstate* own)
{
    const WINDOW lbox = xvt_win_get_ctl(w, 1);
    if (lbox == NULL_WIN) {
        xvt_dm_post_error("Object Hierarchy - missing list box");
        return;
    }
    SLIST list = xvt_slist_create();
    if (!list) {
        ql_error_no_memory("Object Hierarchy - create slist");
        return;
    }
    xvt_vobj_set_data(lbox, reinterpret_cast<long>(list));
    OBJDESC* root = own->lstate->lp;
    if (!root) {
        xvt_dm_post_error("Object Hierarchy - missing label pointer");
        return;
    }
    if (!OdlFindObjDesc(root, nullptr, nullptr, nullptr, 0, ODL_SCOPE_SUBTREE)) {
        xvt_dm_post_error("Object Hierarchy - find first object failed");
        return;
    }
    for (const QlHierLine& line : ql_hier_list(root))
        if (!xvt_slist_add_at_elt(list, nullptr, line.text.c_str(), reinterpret_cast<long>(line.object))) {
            ql_error_no_memory("Object Hierarchy - unable to add new add element");
            return;
        }
    if (!xvt_list_add(lbox, -1, list)) {
        xvt_dm_post_error("Object Hierarchy - list add failed");
        return;
    }
    xvt_menu_set_item_enabled(w, M_EDIT, FALSE);
    xvt_menu_set_item_enabled(w, M_FONT, FALSE);
    xvt_menu_set_item_enabled(w, M_FONT_OTHER, FALSE);
}

}  // namespace

void ql_register_win_102(void) { xvt_res_register_window(&kWindow); }

std::string ql_hier_line(int n, OBJDESC* object, bool is_root)
{
    // The list is in a fixed-width font: the number and the blanks after it
    // take the same width on every line (at least two blanks), so that the
    // indentation shows the depth whatever the number's width.
    std::string line = std::to_string(n);
    line.append(line.size() + 2 < kNumberColumns ? kNumberColumns - line.size() : 2, ' ');
    const unsigned long level = is_root ? 1 : std::min(object->level, kMaxIndentLevels);
    line.append(2 * level, ' ');
    line += object->class_name ? object->class_name : "";
    line += "   ";
    if (is_root) {
        line += ' ';
        return line;
    }
    KEYWORD* name = OdlFindKwd(object, "NAME", nullptr, 1, ODL_SCOPE_THIS_OBJECT);
    if (!name) {
        line += "No NAME KEYWORD";
        return line;
    }
    std::string value = OdlGetKwdValue(name) ? OdlGetKwdValue(name) : "";
    const size_t first = value.find_first_not_of('"');
    const size_t last = value.find_last_not_of('"');
    value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    line += value;
    return line;
}

std::vector<QlHierLine> ql_hier_list(OBJDESC* root)
{
    std::vector<QlHierLine> lines;
    int n = 0;
    for (OBJDESC* obj = root; obj;
         obj = OdlFindObjDesc(obj, nullptr, nullptr, nullptr, 2, ODL_SCOPE_TO_END)) {
        if (obj != root && is_unlisted(obj->class_name))
            continue;
        lines.push_back({ql_hier_line(++n, obj, obj == root), obj});
    }
    return lines;
}

OBJDESC* hier_selected_object(WINDOW xdWindow)
{
    const WINDOW lbox = xvt_win_get_ctl(xdWindow, 1);
    if (lbox == NULL_WIN)
        return nullptr;
    SLIST sel = xvt_list_get_sel(lbox);
    if (!sel)
        return nullptr;
    long data = 0;
    if (SLIST_ELT first = xvt_slist_get_first(sel))
        xvt_slist_get(sel, first, &data);
    xvt_slist_destroy(sel);
    return reinterpret_cast<OBJDESC*>(data);
}

std::string ql_node_path(OBJDESC* node)
{
    std::string path;
    for (OBJDESC* o = node; o && o->parent; o = o->parent) {
        int index = 0;
        for (OBJDESC* s = o->parent->first_child; s && s != o; s = s->right_sibling)
            ++index;
        path.insert(0, path.empty() ? std::to_string(index) : std::to_string(index) + "/");
    }
    return path;
}

OBJDESC* ql_node_at_path(OBJDESC* root, const std::string& path)
{
    OBJDESC* o = root;
    size_t pos = 0;
    while (o && pos < path.size()) {
        const size_t end = path.find('/', pos);
        const std::string part = path.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos || part.size() > 9)
            return nullptr;
        int index = std::stoi(part);
        OBJDESC* child = o->first_child;
        while (child && index-- > 0)
            child = child->right_sibling;
        o = child;
        pos = end == std::string::npos ? path.size() : end + 1;
    }
    return o;
}

void menu2_hierarchy(WINDOW xdWindow)
{
    ql_show_label_window(xdWindow, &Lstate::ohflag, QL_WIN_HIERARCHY, RCT{60, 10, 410, 650}, WIN_OBJHIER_eh,
                         "Object Hierarchy");
}

void hier_create(WINDOW xdWindow)
{
    Genstate* product = bundle_of(xdWindow);
    ql_bundle_hold(product, xdWindow);
    if (!product || !product->lstate || !product->lstate->vflag) {
        xvt_dm_post_error("Object Hierarchy - invalid state");
        return;
    }
    xvt_vobj_set_title(xdWindow, ql_title("Quorvel - Object Hierarchy - ", product->lstate->file_id).c_str());

    // The product's bundle names this window too, so that the product
    // finds it again and closes it when it goes.
    HierWindow& hw = g_windows[xdWindow];
    hw.product = product;
    product->lstate->ohflag = xdWindow;

    Genstate* own = load_own_bundle(xdWindow, product->lstate);
    if (!own)
        return;
    hw.own = own;
    ql_bundle_hold(own, xdWindow);
    xvt_vobj_set_data(xdWindow, reinterpret_cast<long>(own));
    fill_list(xdWindow, own);
}

void hier_destroy(WINDOW xdWindow)
{
    ql_list_window_free_list(xdWindow);
    auto it = g_windows.find(xdWindow);
    if (it != g_windows.end()) {
        const HierWindow hw = it->second;
        g_windows.erase(it);
        if (hw.product && hw.product->lstate && hw.product->lstate->ohflag == xdWindow)
            hw.product->lstate->ohflag = NULL_WIN;
        if (hw.own)
            hw.own->lstate->ohflag = NULL_WIN;
    }
    // The bundle of its own listing goes with it, the product's when it
    // was the last holder.
    ql_window_let_go(xdWindow);
}

void hier_close(WINDOW xdWindow)
{
    ql_list_window_close(xdWindow, "Object Hierarchy");
}

// The window's label file is handed to the opener as the file to open for
// this one double-click and taken back afterwards, so a refused or failed
// open leaves nothing behind for the next Open command.
void hier_lbx3_dbl_click(WINDOW xdWindow)
{
    OBJDESC* obj = hier_selected_object(xdWindow);
    Genstate* g = bundle_of(xdWindow);
    if (!obj || !obj->class_name || !g || !g->lstate)
        return;
    const char* cls = obj->class_name;
    cmdline_fname = ql_bundle_path(g->lstate);
    if (OdlWildCardCompare("*COLLECTION", cls)) {
        xvt_dm_post_note("COLLECTION objects are not supported by Quorvel at this time");
    } else if (OdlWildCardCompare("*HEADER", cls)) {
        xvt_dm_post_note("HEADER objects may not be selected for display.");
    } else if (timed_browse == 1 || class_matches(cls, {"*IMAGE", "*QUBE", "*SERIES", "*SPREADSHEET"})) {
        if (open_object_h)
            open_object_h(xdWindow, 0);
    } else if (class_matches(cls, {"*TABLE", "*SPECTRUM", "*PALETTE", "*GAZETTEER"})) {
        // The dialog is modal: its buttons open the object before this
        // call returns.
        const WINDOW dlg = xvt_dlg_create_res(WD_MODAL, QL_DLG_PLOT_OR_TABLE, -1, DLG_145_eh,
                                              static_cast<long>(xdWindow));
        if (dlg == NULL_WIN)
            xvt_dm_post_error("Could not open plot/open dialog");
    }
    cmdline_fname.clear();
}

long WIN_OBJHIER_eh(WINDOW xdWindow, EVENT* xdEvent)
{
    switch (xdEvent->type) {
    case E_CREATE:
        for (MENU_TAG tag = M_EDIT_UNDO; tag <= M_EDIT_REDO; ++tag)
            xvt_menu_set_item_enabled(xdWindow, tag, TRUE);
        xvt_menu_set_item_enabled(xdWindow, M_FONT, TRUE);
        hier_create(xdWindow);
        break;
    case E_DESTROY:
        xdRemoveHelpAssoc(xdWindow);
        hier_destroy(xdWindow);
        break;
    case E_SIZE:
        ql_list_fills_client(xdWindow);
        break;
    case E_UPDATE:
        xvt_dwin_clear(xdWindow, COLOR(xvt_vobj_get_attr(xdWindow, ATTR_BACK_COLOR)));
        break;
    case E_CLOSE:
        hier_close(xdWindow);
        break;
    case E_COMMAND:
        do_QRVL_MENUBAR(xdWindow, xdEvent);
        break;
    case E_CONTROL:
        if (xdEvent->v.ctl.id == 1 && xdEvent->v.ctl.ci.v.lbox.dbl_click)
            hier_lbx3_dbl_click(xdWindow);
        break;
    default:
        break;
    }
    return 0;
}


// open_object.cpp - opening one object of a label (a line double-clicked in
// an object hierarchy window) and the product an index-table row names.
//
// The hierarchy window keeps the label node of each line.  The opener loads
// the label again into a bundle of its own, finds the same node there by its
// position among its siblings, and cuts the objects before it, so that the
// object opened is the one clicked whatever its nesting, its line text or
// the columns listed before it.
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "label_windows.h"
#include "open_product.h"
#include "open_internal.h"

namespace fs = std::filesystem;

namespace {

bool holds(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

bool holds_any(const std::string& text, std::initializer_list<const char*> parts)
{
    for (const char* p : parts)
        if (holds(text, p))
            return true;
    return false;
}

// Whether an object of class `cls` chosen in a hierarchy opens as a table,
// image or qube (else as text).
bool is_table_type(const std::string& cls)
{
    if (!holds_any(cls, {"TABLE", "SERIES", "SPECTRUM", "IMAGE", "QUBE", "PALETTE", "GAZETTEER", "SPREADSHEET"}))
        return false;
    if (holds(cls, "INDEX_TABLE"))
        return false;
    const size_t us = cls.find_last_of('_');
    if (us == std::string::npos)
        return true;
    const std::string tail = cls.substr(us);
    return holds_any(tail, {"TABLE", "SERIES", "SPECTRUM", "IMAGE", "SPREADSHEET", "QUBE"}) ||
           holds_any(cls, {"PALETTE", "GAZETTEER"});
}

// The name part of an object's hierarchy line.
std::string name_part(OBJDESC* obj)
{
    KEYWORD* name = OdlFindKwd(obj, "NAME", nullptr, 1, ODL_SCOPE_THIS_OBJECT);
    if (!name)
        return "No NAME KEYWORD";
    std::string v = OdlGetKwdValue(name) ? OdlGetKwdValue(name) : "";
    const size_t b = v.find_first_not_of('"');
    if (b == std::string::npos)
        return std::string();
    return v.substr(b, v.find_last_not_of('"') - b + 1);
}

// An owned 256-byte text holding as much of `s` as fits.
char* owned_256(const std::string& s)
{
    char* out = static_cast<char*>(xvt_mem_zalloc(256));
    if (!out) {
        xvt_dm_post_error("Open Object - can't allocate memory");
        return nullptr;
    }
    std::memcpy(out, s.data(), std::min<size_t>(s.size(), 255));
    return out;
}

bool unlisted(const char* cls)
{
    for (const char* p : {"*COLUMN", "*CONTAINER", "*FIELD", "*ELEMENT"})
        if (OdlWildCardCompare(p, cls))
            return true;
    return false;
}

bool is_ancestor(OBJDESC* a, OBJDESC* node)
{
    for (OBJDESC* o = node ? node->parent : nullptr; o; o = o->parent)
        if (o == a)
            return true;
    return false;
}

// Fields of an index row after its first tab.
std::vector<std::string> row_fields(const char* line)
{
    std::vector<std::string> fields;
    const char* p = line ? std::strchr(line, '\t') : nullptr;
    while (p) {
        ++p;
        const char* end = std::strchr(p, '\t');
        fields.emplace_back(p, end ? size_t(end - p) : std::strlen(p));
        p = end;
    }
    return fields;
}

// A field's value: cut at its first blank or tab, enclosing quotes off,
// backslashes made slashes.
std::string field_value(const std::vector<std::string>& fields, int k)
{
    if (k < 0 || size_t(k) >= fields.size())
        return std::string();
    std::string v = fields[size_t(k)];
    const size_t b = v.find_first_not_of(" \t\"");
    if (b == std::string::npos)
        return std::string();
    v = v.substr(b);
    v = v.substr(0, v.find_first_of(" \t"));
    while (!v.empty() && v.back() == '"')
        v.pop_back();
    for (char& c : v)
        if (c == '\\')
            c = '/';
    return v;
}

// The volume root for `relative`: the first of start_dir and its ancestors
// under which `relative` exists; start_dir itself when none.
std::string volume_root(const std::string& start_dir, const std::string& relative)
{
    std::string rel = relative;
    while (!rel.empty() && rel.front() == '/')
        rel.erase(0, 1);
    fs::path d = fs::path(start_dir).lexically_normal();
    for (;;) {
        std::error_code ec;
        if (!rel.empty() && fs::exists(d / rel, ec))
            return d.string();
        const fs::path up = d.parent_path();
        if (up == d || up.empty())
            break;
        d = up;
    }
    return start_dir;
}

std::string join(const std::string& root, const std::string& rel)
{
    std::string r = root;
    if (r.empty() || r.back() != '/')
        r += '/';
    return r + (!rel.empty() && rel.front() == '/' ? rel.substr(1) : rel);
}

// The names of an index row with the volume root found from start_dir:
// *one the product's name (type 1: its whole path), *two (type 2) its
// directory ending in '/'.  false when the row names nothing.
bool index_names(const char* line, const std::string& start_dir, int itt, int pn, int fn, int fsn,
                 std::string* one, std::string* two)
{
    const std::vector<std::string> fields = row_fields(line);
    one->clear();
    two->clear();
    if (itt == 1) {
        const std::string v = field_value(fields, fsn);
        if (v.empty())
            return false;
        *one = join(volume_root(start_dir, v), v);
        return true;
    }
    if (itt == 2) {
        const std::string name = field_value(fields, fn);
        std::string dir = field_value(fields, pn);
        if (name.empty())
            return false;
        if (!dir.empty() && dir.back() != '/')
            dir += '/';
        *one = name;
        *two = join(volume_root(start_dir, dir + name), dir);
        if (two->back() != '/')
            *two += '/';
        return true;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Pruning

void ql_prune_before(OBJDESC* root, OBJDESC* chosen)
{
    if (!root || !chosen)
        return;
    // Collect first, cut afterwards: cutting while walking would lose the
    // walk's place.  An object is cut with its sub-tree, so only the
    // outermost objects before the chosen one are collected.
    std::vector<OBJDESC*> cut;
    for (OBJDESC* o = root->first_child; o && o != chosen;) {
        if (is_ancestor(o, chosen)) {
            o = o->first_child;  // the chosen object lies inside: descend
            continue;
        }
        cut.push_back(o);
        while (o && !o->right_sibling)
            o = o->parent;
        o = o ? o->right_sibling : nullptr;
    }
    for (OBJDESC* o : cut)
        OdlFreeTree(OdlCutObjDesc(o));
}

void prune_tree(OBJDESC* op, int* selected_obj, int start_position)
{
    if (!op || !selected_obj)
        return;
    // The listed objects are numbered from start_position for op itself; the
    // chosen one is number *selected_obj.
    int n = start_position;
    OBJDESC* chosen = nullptr;
    for (OBJDESC* o = op; o; o = OdlFindObjDesc(o, nullptr, nullptr, nullptr, 2, ODL_SCOPE_TO_END)) {
        if (o != op && unlisted(o->class_name))
            continue;
        if (n == *selected_obj) {
            chosen = o;
            break;
        }
        ++n;
    }
    if (!chosen || chosen == op)
        return;
    ql_prune_before(op, chosen);
    // Its number in the pruned tree.
    n = start_position;
    for (OBJDESC* o = op; o && o != chosen; o = OdlFindObjDesc(o, nullptr, nullptr, nullptr, 2, ODL_SCOPE_TO_END))
        if (o == op || !unlisted(o->class_name))
            ++n;
    *selected_obj = n;
}

// ---------------------------------------------------------------------------
// Opening from the hierarchy

void open_object_h(WINDOW xdWindow, int plot_or_table)
{
    const WINDOW lbox = xvt_win_get_ctl(xdWindow, 1);
    char line[512] = "";
    if (lbox == NULL_WIN || !xvt_list_get_first_sel(lbox, line, int(sizeof line))) {
        cmdline_fname.clear();
        return;
    }
    // The line's number: at most 9 digits, else nothing opens.
    size_t digits = 0;
    while (line[digits] && line[digits] != ' ')
        ++digits;
    bool numeric = digits > 0 && digits <= 9;
    for (size_t k = 0; numeric && k < digits; ++k)
        numeric = std::isdigit(static_cast<unsigned char>(line[k])) != 0;
    OBJDESC* clicked = hier_selected_object(xdWindow);
    if (!numeric || !clicked || !clicked->class_name) {
        cmdline_fname.clear();
        return;
    }
    const int actual_num = std::atoi(std::string(line, digits).c_str());
    const std::string cls = clicked->class_name;
    const std::string node_path = ql_node_path(clicked);
    const std::string name = name_part(clicked);

    ql_restore_profile();
    char file[QL_PATH_MAX] = "";
    FILE_SPEC fs{};
    char lab[] = "open_object_h";
    if (!setup_open_object_1(0, lab, file, &fs))
        return;

    Genstate* g = ql_bundle_create("Open Object - allocating generic state");
    if (!g)
        return;
    g->browse_call[0] = '\0';
    g->bcstate = static_cast<BCstate*>(xvt_mem_zalloc(sizeof(BCstate)));
    if (!g->bcstate) {
        ql_bundle_free(g);
        ql_error_no_memory("Open Object - unable to allocate bcstate");
        return;
    }
    if (!(g->bcstate->column_name = owned_256("\"" + name + "\""))) {
        ql_bundle_free(g);
        return;
    }
    g->bcstate->item_no = actual_num;

    bool loaded = false;
    {
        const QlRepeatedLabelLoad once_per_product;
        loaded = setup_open_object_2(0, lab, g, file, &fs) != 0;
    }
    if (!loaded || !ql_build_tstate(g)) {
        ql_bundle_free(g);
        return;
    }
    // The file opened is the hierarchy's label file; the windows keep the
    // name the user chose the product by.
    const Genstate* listing = reinterpret_cast<Genstate*>(xvt_vobj_get_data(xdWindow));
    if (listing && listing->lstate && listing->lstate->file_id[0])
        std::memcpy(g->lstate->file_id, listing->lstate->file_id, sizeof g->lstate->file_id);
    OBJDESC* root = g->lstate->lp;
    if (!root->first_child) {
        xvt_dm_post_error("Object Hierarchy - find first object failed");
        ql_bundle_free(g);
        return;
    }
    OBJDESC* target = ql_node_at_path(root, node_path);
    if (!target || !target->class_name || cls != target->class_name) {
        xvt_dm_post_error("Object Hierarchy - the label of %s has changed since it was listed", g->lstate->file_path);
        ql_bundle_free(g);
        return;
    }
    ql_prune_before(root, target);
    g->tstate->hier_obj_count = actual_num;
    ql_clear_table_fields(g);

    const bool table_type = is_table_type(cls);
    if (table_type && !(g->bcstate->table_class_name = owned_256(cls))) {
        ql_bundle_free(g);
        return;
    }
    if (holds_any(cls, {"QUBE", "IMAGE"}) && ql_label_has_many_bands(root) &&
        OdlFindObjDesc(root, "IMAGE", nullptr, nullptr, 1, ODL_SCOPE_SUBTREE)) {
        g->lstate->op = target;
        if (!ql_data_file_found(g) || !ql_open_band_selection(g))
            ql_bundle_free(g);
        return;
    }
    if (!table_type) {
        if (holds_any(cls, {"COLUMN", "CONTAINER"})) {
            ql_bundle_free(g);
            return;
        }
        g->lstate->op = target;
        open_text(g);  // the window takes the bundle
        return;
    }
    g->lstate->op = target;
    bool shown = false;
    if (holds(cls, "QUBE")) {
        shown = ql_show_product(g, QL_SHOW_QUBE);
    } else if (holds(cls, "IMAGE")) {
        shown = ql_show_product(g, QL_SHOW_IMAGE);
    } else if (!ql_data_file_found(g)) {
        shown = false;
    } else if (plot_or_table) {
        // The plot set-up copies what it needs; the bundle stays here.
        plot_set_up(g);
    } else if (!open_table_for_display) {
        ql_report_cannot_show_yet("Open Object - tables (TABLE, SERIES, SPECTRUM, PALETTE, GAZETTEER, "
                                  "INDEX and SPREADSHEET objects)");
    } else {
        shown = open_table_for_display(g) != NULL_WIN;
    }
    if (!shown)
        ql_bundle_free(g);
}

// ---------------------------------------------------------------------------
// Index tables

int get_the_names(char* table_line, char* field_one, char* field_two, int itt, int pn, int fn, int fsn)
{
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (ec)
        return 0;
    std::string one, two;
    if (!index_names(table_line, cwd.string(), itt, pn, fn, fsn, &one, &two))
        return 0;
    if ((field_one && !ql_copy_path(field_one, 256, one)) || (field_two && !ql_copy_path(field_two, 256, two))) {
        xvt_dm_post_error("Index Table - product path too long: %s%s", two.c_str(), one.c_str());
        return 0;
    }
    return 1;
}

std::string ql_index_row_path(const char* table_line, const char* index_file, int itt, int pn, int fn, int fsn)
{
    const std::string start = ql_parent_dir(ql_absolute_path(index_file ? index_file : "", std::string()));
    std::string one, two;
    if (!index_names(table_line, start, itt, pn, fn, fsn, &one, &two))
        return std::string();
    return itt == 2 ? two + one : one;
}

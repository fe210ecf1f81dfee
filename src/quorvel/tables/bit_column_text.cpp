// bit_column_text.cpp - the text of the bit-column text window 134: the
// bundle's bit-column request (the class, number and name of the object
// chosen in a hierarchy) and the bit columns of that object in the label,
// column by column, each with its type, start bit, bits and items as the
// label writes them.
#include <cstring>
#include <string>
#include <vector>

#include "label_windows.h"
#include "tables.h"

namespace {

// A keyword's value on the object itself, as written; empty when absent.
std::string value_of(OBJDESC* obj, const char* name)
{
    KEYWORD* kw = OdlFindKwd(obj, name, nullptr, 1, ODL_SCOPE_THIS_OBJECT);
    return kw && kw->value ? kw->value : "";
}

std::string unquoted(std::string s)
{
    while (!s.empty() && s.front() == '"')
        s.erase(0, 1);
    while (!s.empty() && s.back() == '"')
        s.pop_back();
    return s;
}

bool is_bit_column(const OBJDESC* obj) { return obj->class_name && std::strstr(obj->class_name, "BIT_COLUMN"); }

// The object the request names: the request's own tree when it has one,
// else the first object of the label of the request's class (any class
// when it has none) whose NAME is the request's name, else the first of
// that class.
OBJDESC* requested_object(Genstate* g, const BCstate* bc)
{
    if (bc->table_with_bc && *bc->table_with_bc)
        return *bc->table_with_bc;
    OBJDESC* root = g->lstate->lp;
    if (!root)
        return nullptr;
    const char* cls = bc->table_class_name && bc->table_class_name[0] ? bc->table_class_name : nullptr;
    const std::string name = unquoted(bc->column_name ? bc->column_name : "");
    OBJDESC* first_of_class = nullptr;
    for (OBJDESC* obj = root; obj; obj = OdlTraverseTree(obj, 0)) {
        if (obj == root || !obj->class_name || (cls && std::strcmp(obj->class_name, cls) != 0))
            continue;
        if (!name.empty() && unquoted(value_of(obj, "NAME")) == name)
            return obj;
        if (!first_of_class && cls)
            first_of_class = obj;
    }
    return first_of_class;
}

// One paragraph per bit column under `obj`, each after a paragraph naming
// the column that holds it.
void bit_column_lines(OBJDESC* obj, std::vector<std::string>* lines)
{
    const unsigned long level = obj->level;
    for (OBJDESC* o = obj; o; o = OdlTraverseTree(o, level)) {
        bool named = false;
        for (OBJDESC* b = o->first_child; b; b = b->right_sibling) {
            if (is_bit_column(o) || !is_bit_column(b))
                continue;
            if (!named) {
                lines->push_back(std::string(o->class_name) + " " + unquoted(value_of(o, "NAME")));
                named = true;
            }
            std::string line = "    " + std::string(b->class_name) + " " + unquoted(value_of(b, "NAME"));
            for (const char* kw : {"BIT_DATA_TYPE", "START_BIT", "BITS", "ITEMS"}) {
                const std::string v = value_of(b, kw);
                if (!v.empty())
                    line += std::string(", ") + kw + " = " + v;
            }
            lines->push_back(line);
        }
    }
}

}  // namespace

long bit_col_create(WINDOW xdWindow)
{
    auto* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(xdWindow));
    Lstate* l = g ? g->lstate : nullptr;
    if (!l || !l->vflag) {
        xvt_dm_post_error("Bit Columns - invalid state");
        return 0;
    }
    l->tx = xvt_win_get_tx(xdWindow, 1);
    if (l->tx == NULL_TXEDIT) {
        xvt_dm_post_error("Label/Text - missing text edit widget");
        return 0;
    }
    xvt_vobj_set_title(xdWindow, ql_title("Quorvel - Bit Columns - ", l->file_id).c_str());
    XVT_FNTID font = nullptr;
    set_default_font(&font);
    xvt_tx_set_font(l->tx, font);
    xvt_font_destroy(font);

    const BCstate* bc = g->bcstate;
    std::vector<std::string> lines;
    if (!bc) {
        lines.push_back("No bit-column request.");
    } else {
        lines.push_back("Bit-column request");
        lines.push_back(std::string("    Object class:  ") +
                        (bc->table_class_name && bc->table_class_name[0] ? bc->table_class_name : "(none)"));
        lines.push_back("    Object number: " + std::to_string(bc->item_no));
        lines.push_back(std::string("    Object name:   ") + (bc->column_name ? bc->column_name : ""));
        lines.push_back("");
        OBJDESC* obj = requested_object(g, bc);
        const size_t before = lines.size();
        if (obj)
            bit_column_lines(obj, &lines);
        if (!obj)
            lines.push_back("The label holds no such object.");
        else if (lines.size() == before)
            lines.push_back("The object has no bit columns.");
    }
    xvt_tx_suspend(l->tx);
    if (!xvt_tx_clear(l->tx)) {
        xvt_tx_resume(l->tx);
        xvt_dm_post_error("Label/Text - clear text");
        return 0;
    }
    for (const std::string& line : lines) {
        if (!xvt_tx_add_par(l->tx, TX_APPEND, line.c_str())) {
            xvt_tx_resume(l->tx);
            xvt_dm_post_error("Label/Text - error adding paragraph.");
            return 0;
        }
    }
    xvt_tx_resume(l->tx);
    return 1;
}

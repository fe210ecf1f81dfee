// table_selection.cpp - the shell's road to the table display: a PDS index
// table opens the table window 106, where a row leads to its product; any
// other table-type object opens the table display window 146.
#include <cstring>

#include "open_product.h"
#include "table_flattening.h"
#include "tables.h"

namespace {

bool is_index_table(OBJDESC* table)
{
    const char* c = table ? table->class_name : nullptr;
    if (!c)
        return false;
    const size_t n = std::strlen(c);
    return !std::strcmp(c, "INDEX") || (n >= 11 && !std::strcmp(c + n - 11, "INDEX_TABLE"));
}

}  // namespace

WINDOW table_selector(Genstate* genstate)
{
    if (genstate && genstate->lstate && FindTableObj(genstate->lstate->lp, nullptr, nullptr, 1, ODL_SCOPE_SUBTREE))
        return is_index_table(table_select_find_table(genstate->lstate->lp)) ? open_table(genstate)
                                                                              : open_table_for_display(genstate);
    xvt_dm_post_error("Table selector:  Table-type object not found");
    return NULL_WIN;
}

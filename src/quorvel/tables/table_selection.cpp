// table_selection.cpp - the shell's road to the table display: a label
// holding a table-type object opens the table display window 146.
#include "open_product.h"
#include "tables.h"

WINDOW table_selector(Genstate* genstate)
{
    if (genstate && genstate->lstate && FindTableObj(genstate->lstate->lp, nullptr, nullptr, 1, ODL_SCOPE_SUBTREE))
        return open_table_for_display(genstate);
    xvt_dm_post_error("Table selector:  Table-type object not found");
    return NULL_WIN;
}

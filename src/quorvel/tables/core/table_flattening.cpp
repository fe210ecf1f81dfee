// table_flattening.cpp - label tree rewriting that lays a table's
// description out as plain columns (see table_flattening.h).
#include "table_flattening.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "flattening_steps.h"
#include "ky_keywords.h"
#include "table_descriptions.h"
#include "table_utils.h"

using namespace flat_steps;

namespace {

// Snapshots a node's direct children into a vector, so callers can cut, free or paste them while
// looping without following a broken sibling link. A null node gives an empty vector.
std::vector<ODLTREE> children(ODLTREE node)
{
    std::vector<ODLTREE> out;
    for (ODLTREE c = node ? node->first_child : nullptr; c; c = c->right_sibling)
        out.push_back(c);
    return out;
}

// Looks one level down only, so a CONTAINER inside another container is not found here. Returns
// null when no child's class ends in suffix.
ODLTREE first_child_ending(ODLTREE node, const char* suffix)
{
    for (ODLTREE c : children(node))
        if (class_ends_with(c, suffix))
            return c;
    return nullptr;
}

// About the bytes a deep copy of node and everything under it takes: each
// object's and keyword's record and texts, with the allocator's own share.
long long copy_bytes(ODLTREE node)
{
    constexpr long long kBlock = 16;  // what the allocator adds to each block
    // A null or empty text counts nothing. For example, "TABLE" counts 5 + 1 + 16 = 22 bytes.
    auto text = [](const char* t) { return t && *t ? (long long)std::strlen(t) + 1 + kBlock : 0; };
    long long total = 0;
    // The traversal is bounded by node's level, so only node and its descendants are counted, not
    // the siblings that follow it.
    for (ODLTREE n = node; n; n = OdlTraverseTree(n, node->level)) {
        total += (long long)sizeof(OBJDESC) + kBlock + text(n->class_name) + text(n->pre_comment) +
                 text(n->line_comment) + text(n->post_comment) + text(n->end_comment);
        for (KEYWORD* k = n->first_keyword; k; k = k->right_sibling)
            total += (long long)sizeof(KEYWORD) + kBlock + text(k->name) + text(k->value) + text(k->pre_comment) +
                     text(k->line_comment);
    }
    return total;
}

// Divides by 1000 until the value is under 1000 or TB is reached. For example, 128000000 becomes
// 128000 (KB), then 128 (MB), and prints as "128.0 MB". Values under 1000 print as whole bytes,
// such as "512 bytes".
std::string size_text(long double bytes)
{
    static const char* const units[] = {"bytes", "KB", "MB", "GB", "TB"};
    int u = 0;
    while (bytes >= 1000 && u < 4) {
        bytes /= 1000;
        ++u;
    }
    return u ? cv_printf("%.1Lf %s", bytes, units[u]) : cv_printf("%.0Lf bytes", bytes);
}

// Whether copies of `bytes` in all may be made of a table's description:
// the label-tree form copies every keyword of a container's members once
// per repetition, DESCRIPTION and all.  False after the message naming what
// the copies would take.
bool copies_fit(long double bytes, const char* what)
{
    // A total exactly at the limit is accepted.
    if (bytes <= kTableCopyBytesMax)
        return true;
    note(cv_printf("%s would take %s of copied label objects; a table's description is laid out in at most %s.",
                   what, size_text(bytes).c_str(), size_text(kTableCopyBytesMax).c_str())
             .c_str());
    return false;
}

}  // namespace

// Works in place and keeps the length: each quote becomes a blank. A null text is left alone.
void unquote_string(char* text)
{
    for (char* p = text; p && *p; ++p)
        if (*p == '"' || *p == '\'')
            *p = ' ';
}

// Works in place: surrounding blanks go and inner blanks become underscores, so "  MSB INTEGER "
// becomes "MSB_INTEGER". Only ' ' counts as a blank, not tabs. The result is never longer than the
// input, which lets the memcpy write over the input. An all-blank text becomes empty.
void name_shrink(char* text)
{
    if (!text)
        return;
    std::string s(text);
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) {
        text[0] = '\0';
        return;
    }
    s = s.substr(b, s.find_last_not_of(' ') - b + 1);
    std::replace(s.begin(), s.end(), ' ', '_');
    std::memcpy(text, s.c_str(), s.size() + 1);
}

// Removes every blank, in place: "A B C" becomes "ABC".
void shrink(char* text)
{
    if (!text)
        return;
    char* out = text;
    for (char* p = text; *p; ++p)
        if (*p != ' ')
            *out++ = *p;
    *out = '\0';
}

ODLTREE table_select_find_table(ODLTREE root)
{
    if (!root)
        return nullptr;
    // The kind order outranks the order of the children: a TABLE child wins over a SERIES child
    // that comes before it in the label.
    static const char* const kinds[] = {"TABLE", "SERIES", "SPECTRUM", "PALETTE", "GAZETTEER", "HEADER", "INDEX"};
    for (const char* kind : kinds)
        for (ODLTREE c : children(root))
            if (class_ends_with(c, kind))
                return c;
    // The root itself qualifies only for the first five kinds; HEADER and INDEX are never returned
    // as the root.
    for (const char* kind : kinds)
        if (std::strcmp(kind, "HEADER") && std::strcmp(kind, "INDEX") && class_is(root, kind))
            return root;
    return nullptr;
}

int remove_bitcols(ODLTREE op)
{
    if (!op)
        return 1;
    std::vector<ODLTREE> found;
    // Walks op's subtree; op itself is never collected, even when it is a bit column.
    for (ODLTREE n = op; n; n = OdlTraverseTree(n, op->level)) {
        if (n != op && class_ends_with(n, "BIT_COLUMN"))
            found.push_back(n);
        // Collecting stops once more than 50000 have been found; only those found are removed.
        if (found.size() > 50000)
            break;
    }
    // A bit column inside another bit column goes with its outer one: the
    // inner ones are left out before anything is freed, since freeing the
    // outer one frees them too.
    std::vector<ODLTREE> outer;
    for (ODLTREE b : found) {
        bool inner = false;
        for (ODLTREE p = b->parent; p && p != op; p = p->parent)
            inner = inner || class_ends_with(p, "BIT_COLUMN");
        if (!inner)
            outer.push_back(b);
    }
    for (ODLTREE b : outer) {
        // A cut that does not return b stops the removal with 0, leaving any bit columns already
        // freed removed.
        if (OdlCutObjDesc(b) != b) {
            note("Could not process bit column.");
            return 0;
        }
        OdlFreeTree(b);
    }
    return 1;
}

namespace {

// What an expansion needs to know of the table's children: how many, its
// own named COLUMN children, and what copies of them all take.  Kept up to
// date across the expansions of a pass, so a pass over many containers
// does not walk the table for each.
struct table_counts {
    // Direct children of the table.
    long children = 0;
    // Direct COLUMN children that have a NAME keyword.
    long own_columns = 0;
    // Sum of copy_bytes over the direct children.
    long double bytes = 0;
};

table_counts count_children(ODLTREE table)
{
    table_counts n;
    for (ODLTREE c : children(table)) {
        ++n.children;
        n.own_columns += class_is(c, "COLUMN") && has_kwd(c, "NAME");
        n.bytes += copy_bytes(c);
    }
    return n;
}

// Replaces one container with REPETITIONS copies of its members and keeps counts in step, so the
// next container in the same pass is weighed against the table as it now stands.
ODLTREE redo_container_counted(ODLTREE container, ODLTREE table, table_counts* counts)
{
    if (!container || !table)
        return nullptr;
    container_shape shape;
    if (!container_shape_of(container, &shape) || !container_fits(container, shape, counts->children))
        return nullptr;
    // What the copies take is weighed before the first: each repeats its
    // member's every keyword.
    long double member_bytes = 0;
    for (ODLTREE m : shape.members)
        member_bytes += copy_bytes(m);
    // The container's own bytes leave with it; its members come back reps times, and a negative
    // reps counts as 0. For example, children of 10000 bytes, a container of 2000, members of 1500
    // and 4 reps give 10000 - 2000 + 6000 = 14000.
    const long double after = counts->bytes - copy_bytes(container) + member_bytes * std::max(shape.reps, 0L);
    if (!copies_fit(after, cv_printf("Container handling:  %ld repetitions of a container", shape.reps).c_str()))
        return nullptr;
    long start = 0, columns = 0;
    // Taken before counts change, so it already includes the columns added by earlier containers
    // of this pass.
    const long own = counts->own_columns;
    if (!get_long(table, "COLUMNS", &columns)) {
        note("Container handling:  COLUMNS read failed");
        return nullptr;
    }
    if (!get_long(container, "START_BYTE", &start)) {
        note("Container handling:  START_BYTE read failed");
        return nullptr;
    }
    // The container leaves the table before its copies go in; a failed cut posts a note and the
    // copying still goes ahead.
    if (OdlCutObjDesc(container) != container)
        note("Couldn't process containers");
    // Member starts count from the container's start whether or not the
    // container is named.
    for (long r = 0; r < shape.reps; ++r)
        for (ODLTREE m : shape.members) {
            // sb starts at 0 before the read.
            long sb = 0, at = 0;
            get_long(m, "START_BYTE", &sb);
            // member_start places repetition r's copy of this member from the shape and the two
            // starts. When it refuses, the container is freed and null is returned.
            if (!member_start(shape, r, sb, start, &at)) {
                OdlFreeTree(container);
                return nullptr;
            }
            // Each copy takes every keyword of its member; only START_BYTE is rewritten.
            ODLTREE copy = KyCopyTree(m, 0);
            if (!copy || KyLongtoKwdValue("START_BYTE", copy, at) != 0) {
                note("Container handling:  START_BYTE set failed");
                OdlFreeTree(copy);
                OdlFreeTree(container);
                return nullptr;
            }
            // A copy that cannot be pasted is freed, and the loop goes on with the rest.
            if (!OdlPasteObjDesc(copy, table)) {
                note("Container handling: couldn't rebuild ODLtree");
                OdlFreeTree(copy);
            }
        }
    OdlFreeTree(container);
    // Minus the container, plus each member once per repetition. For example, 3 members and 4 reps
    // add 12 - 1 = 11.
    counts->children += long(shape.members.size()) * shape.reps - 1;
    counts->own_columns += shape.real_columns * shape.reps;
    counts->bytes = after;
    // COLUMNS becomes the expanded columns plus the earlier ones. For example, own 5, real_columns
    // 2 and reps 3 give 11.
    if (KyLongtoKwdValue("COLUMNS", table, shape.real_columns * shape.reps + own) != 0) {
        note("Container handling:  COLUMNS reset failed");
        return nullptr;
    }
    return table;
}

}  // namespace

// Counts the table afresh on each call; a pass over many containers uses ctr_to_cols instead.
ODLTREE redo_container(ODLTREE container, ODLTREE table)
{
    table_counts counts = count_children(table);
    return redo_container_counted(container, table, &counts);
}

// With no table, or no direct CONTAINER child, *flag stays 0 and root itself comes back, which
// ends the caller's loop.
ODLTREE ctr_to_cols(ODLTREE root, long* columns, short* flag)
{
    *flag = 0;
    ODLTREE table = table_select_find_table(root);
    if (!table || !first_child_ending(table, "CONTAINER"))
        return root;
    *flag = 1;
    // The whole label is weighed before it is copied, since every pass copies all of it.
    if (!copies_fit(copy_bytes(root), "CONTAINER handling:  a copy of the label"))
        return nullptr;
    // A failed copy gives null, which table_select_find_table turns into the not-found note below.
    ODLTREE copy = KyCopyTree(root, 0);
    ODLTREE ctable = table_select_find_table(copy);
    if (!ctable) {
        note("CONTAINER handling: couldn't find table object");
        OdlFreeTree(copy);
        return nullptr;
    }
    // The containers present at the start of the pass; those their copies
    // bring up are expanded by the next pass.
    std::vector<ODLTREE> containers;
    for (ODLTREE c : children(ctable))
        if (class_ends_with(c, "CONTAINER"))
            containers.push_back(c);
    // Counted once for the pass; redo_container_counted keeps the counts current after each
    // container.
    table_counts counts = count_children(ctable);
    for (ODLTREE c : containers)
        if (!redo_container_counted(c, ctable, &counts)) {
            note("Container handling failure");
            OdlFreeTree(copy);
            return nullptr;
        }
    if (!get_long(ctable, "COLUMNS", columns)) {
        note("CONTAINER object handling:  couldn't count columns in table");
        OdlFreeTree(copy);
        return nullptr;
    }
    return copy;
}

// Only the children named_children yields that also have a readable START_BYTE take part; the
// other children stay where they are.
int sort_subobjects(ODLTREE root)
{
    ODLTREE table = table_select_find_table(root);
    if (!table) {
        note("Couldn't find table object");
        return 0;
    }
    std::vector<std::pair<long, ODLTREE>> items;
    for (ODLTREE c : named_children(table)) {
        long sb = 0;
        if (get_long(c, "START_BYTE", &sb))
            items.emplace_back(sb, c);
    }
    auto by_start = [](const auto& a, const auto& b) { return a.first < b.first; };
    // An order that is already sorted is left untouched.
    if (std::is_sorted(items.begin(), items.end(), by_start))
        return 1;
    // The sort is stable, so equal START_BYTE values keep their label order.
    std::stable_sort(items.begin(), items.end(), by_start);
    // All are cut before any is pasted, so they go back under the table in sorted order.
    for (auto& it : items)
        OdlCutObjDesc(it.second);
    for (auto& it : items)
        OdlPasteObjDesc(it.second, table);
    return 1;
}

// Builds one CHARACTER column covering the array's whole size, with the array's NAME and
// START_BYTE text. The ARRAY object itself stays in the table beside the new column, over the same
// bytes.
ODLTREE redo_array(ODLTREE array, ODLTREE table)
{
    long size = 0;
    if (!array_column_bytes(array, &size))
        return nullptr;
    char *name = nullptr, *start = nullptr;
    if (KyKwdValuetoStr("NAME", array, &name) != 0 || KyKwdValuetoStr("START_BYTE", array, &start) != 0) {
        note("Array handling:  copying array data failed");
        return nullptr;
    }
    // The new column carries over the array's comments, file name, group flag and line number.
    ODLTREE column = OdlNewObjDesc("COLUMN", array->pre_comment, array->line_comment, array->post_comment,
                                   array->end_comment, array->file_name, array->is_a_group, array->line_number);
    KyStrtoKwdValue("NAME", column, name);
    KyStrtoKwdValue("START_BYTE", column, start);
    KyStrtoKwdValue("DESCRIPTION", column, "\"From array\"");
    KyStrtoKwdValue("DATA_TYPE", column, "CHARACTER");
    KyLongtoKwdValue("BYTES", column, size);
    // When the paste fails, the column is freed and the table is still returned.
    if (!OdlPasteObjDesc(column, table)) {
        note("Array handling:  rebuilding of table failed");
        OdlFreeTree(column);
    }
    return table;
}

ODLTREE array_to_column(ODLTREE root, long* columns)
{
    ODLTREE table = table_select_find_table(root);
    // Looks for an ARRAY anywhere under the table, although only direct ARRAY children are
    // converted below.
    if (!table || !OdlFindObjDesc(table, "*ARRAY", nullptr, nullptr, 0, ODL_SCOPE_SUBTREE))
        return root;
    // A failed copy leaves root in use (not null), with the array unprocessed.
    ODLTREE copy = KyCopyTree(root, 0);
    if (!copy) {
        note("Array handling:  ODLtree could not be copied.  Array not processed.");
        return root;
    }
    ODLTREE ctable = table_select_find_table(copy);
    std::vector<ODLTREE> arrays;
    for (ODLTREE c : children(ctable))
        if (class_ends_with(c, "ARRAY"))
            arrays.push_back(c);
    // With arrays only deeper down, the note is posted and COLUMNS is rewritten unchanged.
    if (arrays.empty())
        note("ARRAY object:  array not child of table");
    for (ODLTREE a : arrays)
        if (!redo_array(a, ctable)) {
            note("ARRAY object:  couldn't process ARRAY object");
            OdlFreeTree(copy);
            return nullptr;
        }
    long n = 0;
    if (!get_long(ctable, "COLUMNS", &n)) {
        note("ARRAY object handling:  couldn't find number of columns in table");
        OdlFreeTree(copy);
        return nullptr;
    }
    // Each array adds one column: for example, COLUMNS 12 with 2 arrays gives 14.
    n += (long)arrays.size();
    if (KyLongtoKwdValue("COLUMNS", ctable, n) != 0) {
        note("ARRAY object handling:  couldn't reset number of columns in table");
        OdlFreeTree(copy);
        return nullptr;
    }
    *columns = n;
    return copy;
}

int table_select_divide_columns(ODLTREE table, long width)
{
    // Summed in 128 bits, so many large item counts cannot overflow before divided_total_fits
    // judges the total.
    __int128 total = 0;
    long double bytes = 0;
    for (ODLTREE col : children(table)) {
        const long n = divided_count_of(col, width);
        total += n;
        bytes += (long double)n * copy_bytes(col);
    }
    if (!divided_total_fits(total) || !copies_fit(bytes, "Laid out one item a column, this table"))
        return 0;
    for (ODLTREE col : children(table)) {
        long s = 0;
        const bool has_start = get_long(col, "START_BYTE", &s);
        item_layout items;
        // Negative means failure, 0 means the column is left as it is, and positive means the
        // column is divided as items describes.
        const int laid = item_layout_of(col, has_start, s, width, &items);
        if (laid < 0)
            return 0;
        if (laid == 0)
            continue;
        // The column becomes a one-item template: the ITEM_BYTES and ITEM_OFFSET keywords go,
        // BYTES becomes one item's size and ITEMS becomes 1, so every copy is a plain column.
        KyDeleteKwd("ITEM_BYTES", col);
        KyDeleteKwd("ITEM_OFFSET", col);
        if (KyLongtoKwdValue("BYTES", col, items.size) || KyLongtoKwdValue("ITEMS", col, 1)) {
            note("Can't process wide column");
            return 0;
        }
        ODLTREE prev = col;
        // Each copy goes right after the one before, keeping the label's order. For example, first
        // 10, step 4 and count 3 give starts 10, 14 and 18.
        for (long k = 0; k < items.count; ++k) {
            ODLTREE copy = KyCopyTree(col, 0);
            if (!copy || KyLongtoKwdValue("START_BYTE", copy, items.first + k * items.step) ||
                !OdlPasteObjDescAfter(copy, prev)) {
                OdlFreeTree(copy);
                note("Can't process wide column");
                return 0;
            }
            prev = copy;
        }
        // The template leaves once its copies stand in its place.
        OdlCutObjDesc(col);
        OdlFreeTree(col);
    }
    return 1;
}

ODLTREE* table_select_do_subnodes(ODLTREE lp, int* count, short kind)
{
    *count = 0;
    if (!lp) {
        note("Could not find label pointer");
        return nullptr;
    }
    // Only a root node is accepted.
    if (lp->parent) {
        note("Label pointer is not a root node");
        return nullptr;
    }
    ODLTREE table = table_select_find_table(lp);
    if (!table) {
        note("Table-type object not found");
        return nullptr;
    }
    std::vector<ODLTREE> list;
    for (ODLTREE c : children(table)) {
        const char* cls = c->class_name ? c->class_name : "";
        // Keeps children whose class contains "CO" (COLUMN, CONTAINER and BIT_COLUMN among them),
        // except a class exactly COLLECTION. With kind 1, containers are also left out.
        if (std::strstr(cls, "CO") && std::strcmp(cls, "COLLECTION") && !(kind == 1 && class_ends_with(c, "CONTAINER")))
            list.push_back(c);
    }
    // One extra zeroed slot ends the array with null, even when the list is empty.
    auto* out = static_cast<ODLTREE*>(std::calloc(list.size() + 1, sizeof(ODLTREE)));
    if (!out) {
        note("Unable to allocate memory");
        return nullptr;
    }
    std::copy(list.begin(), list.end(), out);
    *count = (int)list.size();
    return out;
}

int table_select_fix_data_types(ODLTREE table, bool warn)
{
    // Whether the table is ASCII is judged once, from the table, and applies to every node.
    const bool ascii = ascii_table(table);
    std::vector<ODLTREE> nodes{table};
    for (ODLTREE c : children(table))
        nodes.push_back(c);
    for (ODLTREE n : nodes) {
        char* value = nullptr;
        // Nodes without a readable DATA_TYPE are skipped.
        if (KyKwdValuetoStr("DATA_TYPE", n, &value) != 0 || !value)
            continue;
        // The first node whose value cannot be set stops the walk with 0.
        if (KyStrtoKwdValue("DATA_TYPE", n, normal_data_type(value, ascii).c_str()) != 0) {
            if (warn)
                note("Couldn't set DATA_TYPE keyword");
            return 0;
        }
    }
    return 1;
}

long table_largest_container(ODLTREE op)
{
    long largest = 0;
    long seen = 0;
    // Traversing with level 0 goes on past op's subtree through the rest of the label, up to 50000
    // nodes. With no container found, the result is 0.
    for (ODLTREE n = op; n && seen < 50000; n = OdlTraverseTree(n, 0), ++seen) {
        long r = 0;
        if (class_ends_with(n, "CONTAINER") && n->first_keyword && get_long(n, "REPETITIONS", &r))
            largest = std::max(largest, r);
    }
    return largest;
}

long table_count_columns(ODLTREE table, long* largest_bytes)
{
    long count = 0;
    *largest_bytes = 0;
    // Counts direct children whose class ends in COLUMN, BIT_COLUMN included; columns without a
    // readable BYTES add nothing to the largest.
    for (ODLTREE c : children(table)) {
        if (!class_ends_with(c, "COLUMN"))
            continue;
        ++count;
        long b = 0;
        if (get_long(c, "BYTES", &b))
            *largest_bytes = std::max(*largest_bytes, b);
    }
    return count;
}

namespace {

// Nesting deeper than 64 counts as over cap. Because a nested count over cap comes back as cap +
// 1, the product pushes the total past cap as well. For example, 3 REPETITIONS of a container
// holding a plain column and a 4-item column count 3 × (1 + 4) = 15.
long flat_count(ODLTREE node, long cap, int depth)
{
    if (depth > 64)
        return cap + 1;
    __int128 total = 0;
    for (ODLTREE c : children(node)) {
        long n = 1;
        if (class_ends_with(c, "CONTAINER")) {
            // Starts at 1; a value below 1 is counted as 1.
            long reps = 1;
            get_long(c, "REPETITIONS", &reps);
            total += __int128(std::max(reps, 1L)) * flat_count(c, cap, depth + 1);
        } else {
            if (class_ends_with(c, "COLUMN") && get_long(c, "ITEMS", &n) && n > 1)
                total += n;
            else
                total += 1;
        }
        // Stops as soon as the running total passes cap, so huge products are never added further.
        if (total > cap)
            return cap + 1;
    }
    return long(total);
}

}  // namespace

// A null table counts 0.
long table_flat_column_count(ODLTREE table, long cap) { return table ? flat_count(table, cap, 0) : 0; }

ODLTREE table_flatten(ODLTREE root, long* columns, bool warn)
{
    // All work is done on a copy; root is never changed.
    ODLTREE tree = KyCopyTree(root, 0);
    ODLTREE table = table_select_find_table(tree);
    if (!table) {
        note("Table-type object not found");
        OdlFreeTree(tree);
        return nullptr;
    }
    if (!remove_bitcols(table)) {
        OdlFreeTree(tree);
        return nullptr;
    }
    // Sets *columns from the table's COLUMNS before the passes; the read's result is not checked.
    get_long(table, "COLUMNS", columns);
    // Each pass may return a new copy, and the previous tree is then freed. Containers brought up
    // by one pass's copies are expanded by the next, until a pass finds none and returns the tree
    // itself.
    for (short flag = 1; flag;) {
        ODLTREE next = ctr_to_cols(tree, columns, &flag);
        if (next != tree)
            OdlFreeTree(tree);
        if (!next)
            return nullptr;
        tree = next;
    }
    if (!sort_subobjects(tree)) {
        OdlFreeTree(tree);
        return nullptr;
    }
    // Same rule as the passes: a new tree replaces the old one, and the old one is freed.
    ODLTREE next = array_to_column(tree, columns);
    if (next != tree)
        OdlFreeTree(tree);
    if (!next)
        return nullptr;
    tree = next;
    // The tree was replaced, so the table is looked up again in it.
    table = table_select_find_table(tree);
    // Width 1 divides every multi-item column into single-item columns.
    if (!table_select_divide_columns(table, 1) || !table_select_fix_data_types(table, warn)) {
        OdlFreeTree(tree);
        return nullptr;
    }
    long largest = 0;
    *columns = table_count_columns(table, &largest);
    return tree;
}

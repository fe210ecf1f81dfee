// table_flattening.cpp - label tree rewriting that gives the table control
// plain columns (see table_flattening.h).
#include "table_flattening.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ky_keywords.h"
#include "table_descriptions.h"
#include "table_utils.h"

namespace {

bool class_ends_with(ODLTREE node, const char* suffix)
{
    const char* c = node ? node->class_name : nullptr;
    if (!c)
        return false;
    const size_t n = std::strlen(c), m = std::strlen(suffix);
    return n >= m && std::strcmp(c + n - m, suffix) == 0;
}

bool class_is(ODLTREE node, const char* name) { return node && node->class_name && !std::strcmp(node->class_name, name); }

bool has_kwd(ODLTREE node, const char* name) { return OdlFindKwd(node, name, nullptr, 0, ODL_SCOPE_THIS_OBJECT) != nullptr; }

bool get_long(ODLTREE node, const char* name, long* value) { return KyKwdValuetoLong(name, node, value) == 0; }

std::vector<ODLTREE> children(ODLTREE node)
{
    std::vector<ODLTREE> out;
    for (ODLTREE c = node ? node->first_child : nullptr; c; c = c->right_sibling)
        out.push_back(c);
    return out;
}

std::vector<ODLTREE> named_children(ODLTREE node)
{
    std::vector<ODLTREE> out;
    for (ODLTREE c : children(node))
        if (has_kwd(c, "NAME"))
            out.push_back(c);
    return out;
}

ODLTREE first_child_ending(ODLTREE node, const char* suffix)
{
    for (ODLTREE c : children(node))
        if (class_ends_with(c, suffix))
            return c;
    return nullptr;
}

// Fits a long once the arithmetic is done in a wider type (128 bits: a
// long long is no wider than a long here).
bool fits(__int128 v) { return v >= LONG_MIN && v <= LONG_MAX; }

void note(const char* text) { cv_post_note(text); }

}  // namespace

void unquote_string(char* text)
{
    for (char* p = text; p && *p; ++p)
        if (*p == '"' || *p == '\'')
            *p = ' ';
}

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
    static const char* const kinds[] = {"TABLE", "SERIES", "SPECTRUM", "PALETTE", "GAZETTEER", "HEADER", "INDEX"};
    for (const char* kind : kinds)
        for (ODLTREE c : children(root))
            if (class_ends_with(c, kind))
                return c;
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
    for (ODLTREE n = op; n; n = OdlTraverseTree(n, op->level)) {
        if (n != op && class_ends_with(n, "BIT_COLUMN"))
            found.push_back(n);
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
        if (OdlCutObjDesc(b) != b) {
            note("Could not process bit column.");
            return 0;
        }
        OdlFreeTree(b);
    }
    return 1;
}

namespace {

// What an expansion needs to know of the table's children: all of them, and
// its own named COLUMN children.  Kept up to date across the expansions of
// a pass, so a pass over many containers does not walk the table for each.
struct table_counts {
    long children = 0;
    long own_columns = 0;
};

table_counts count_children(ODLTREE table)
{
    table_counts n;
    for (ODLTREE c : children(table)) {
        ++n.children;
        n.own_columns += class_is(c, "COLUMN") && has_kwd(c, "NAME");
    }
    return n;
}

ODLTREE redo_container_counted(ODLTREE container, ODLTREE table, table_counts* counts);

// The nodes a container turns into once it and every container nested in
// it are expanded: REPETITIONS times its named children, each nested
// container counted the same way.  Saturates above `cap`, so a label of
// deep nesting is measured without being expanded.
long expanded_size(ODLTREE container, long cap, int depth = 0)
{
    long reps = 0;
    if (!get_long(container, "REPETITIONS", &reps) || reps <= 0)
        return 0;
    if (depth > 64)
        return cap + 1;
    long inside = 0;
    for (ODLTREE m : named_children(container)) {
        inside += class_ends_with(m, "CONTAINER") ? expanded_size(m, cap, depth + 1) : 1;
        if (inside > cap)
            return cap + 1;
    }
    return __int128(inside) * reps > cap ? cap + 1 : inside * reps;
}

}  // namespace

ODLTREE redo_container(ODLTREE container, ODLTREE table)
{
    table_counts counts = count_children(table);
    return redo_container_counted(container, table, &counts);
}

namespace {

ODLTREE redo_container_counted(ODLTREE container, ODLTREE table, table_counts* counts)
{
    if (!container || !table)
        return nullptr;
    long reps = 0, bytes = 0, start = 0, columns = 0;
    if (!get_long(container, "REPETITIONS", &reps)) {
        note("Container handling:  REPETITIONS read failed");
        return nullptr;
    }
    if (!get_long(container, "BYTES", &bytes)) {
        note("Container handling:  BYTES read failed");
        return nullptr;
    }
    std::vector<ODLTREE> members = named_children(container);
    long real_columns = 0;
    for (ODLTREE m : members) {
        long v = 0;
        if (class_is(m, "COLUMN"))
            ++real_columns;
        if (class_ends_with(m, "CONTAINER")) {
            if (!get_long(m, "REPETITIONS", &v)) {
                note("Container handling:  REPETITIONS read failed");
                return nullptr;
            }
            if (!get_long(m, "BYTES", &v)) {
                note("Container handling:  BYTES read failed");
                return nullptr;
            }
        }
        if (!get_long(m, "START_BYTE", &v)) {
            note("Container handling:  START_BYTE read failed");
            return nullptr;
        }
    }
    // Containers nested in containers multiply: the table as a whole holds
    // no more columns than a table can list.  The whole expansion is
    // weighed before the first copy: sixteen nested containers of three
    // repetitions (a fuzzed label) would otherwise be copied level by
    // level for seconds before the count of the table's children told.
    const __int128 after = __int128(counts->children) +
                           std::max<__int128>(__int128(members.size()) * std::max(reps, 0L),
                                              expanded_size(container, kCvMaxColumnRecords));
    if (reps < 0 || bytes < 0 || after > kCvMaxColumnRecords) {
        note(cv_printf("Container handling:  a container of %ld repetitions of %ld bytes cannot be shown", reps,
                       bytes)
                 .c_str());
        return nullptr;
    }
    const long own = counts->own_columns;
    if (!get_long(table, "COLUMNS", &columns)) {
        note("Container handling:  COLUMNS read failed");
        return nullptr;
    }
    if (!get_long(container, "START_BYTE", &start)) {
        note("Container handling:  START_BYTE read failed");
        return nullptr;
    }
    if (OdlCutObjDesc(container) != container)
        note("Couldn't process containers");
    // Member starts count from the container's start whether or not the
    // container is named.
    for (long r = 0; r < reps; ++r)
        for (ODLTREE m : members) {
            long sb = 0;
            get_long(m, "START_BYTE", &sb);
            const __int128 at = __int128(bytes) * r + sb + start - 1;
            if (!fits(at)) {
                note("Container handling:  START_BYTE set failed");
                OdlFreeTree(container);
                return nullptr;
            }
            ODLTREE copy = KyCopyTree(m, 0);
            if (!copy || KyLongtoKwdValue("START_BYTE", copy, (long)at) != 0) {
                note("Container handling:  START_BYTE set failed");
                OdlFreeTree(copy);
                OdlFreeTree(container);
                return nullptr;
            }
            if (!OdlPasteObjDesc(copy, table)) {
                note("Container handling: couldn't rebuild ODLtree");
                OdlFreeTree(copy);
            }
        }
    OdlFreeTree(container);
    counts->children += long(members.size()) * reps - 1;
    counts->own_columns += real_columns * reps;
    if (KyLongtoKwdValue("COLUMNS", table, real_columns * reps + own) != 0) {
        note("Container handling:  COLUMNS reset failed");
        return nullptr;
    }
    return table;
}

}  // namespace

ODLTREE ctr_to_cols(ODLTREE root, long* columns, short* flag)
{
    *flag = 0;
    ODLTREE table = table_select_find_table(root);
    if (!table || !first_child_ending(table, "CONTAINER"))
        return root;
    *flag = 1;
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
    if (std::is_sorted(items.begin(), items.end(), by_start))
        return 1;
    std::stable_sort(items.begin(), items.end(), by_start);
    for (auto& it : items)
        OdlCutObjDesc(it.second);
    for (auto& it : items)
        OdlPasteObjDesc(it.second, table);
    return 1;
}

ODLTREE redo_array(ODLTREE array, ODLTREE table)
{
    ODLTREE element = nullptr;
    for (ODLTREE c : children(array))
        if (class_is(c, "ELEMENT")) {
            element = c;
            break;
        }
    if (!element) {
        note("Array handling:  Element not found");
        return nullptr;
    }
    long offset = 0, axes = 0;
    if (!get_long(element, "OFFSET", &offset)) {
        note("Array handling:  OFFSET read failed");
        return nullptr;
    }
    if (!get_long(array, "AXES", &axes)) {
        note("Array handling:  AXES read failed");
        return nullptr;
    }
    char* items_text = nullptr;
    if (KyKwdValuetoStr("AXIS_ITEMS", array, &items_text) != 0 || !items_text) {
        note("Array handling:  AXIS_ITEMS read failed");
        return nullptr;
    }
    // The product of the first AXES values of "n" or "(n, m, ...)".
    __int128 count = 1;
    const char* p = items_text;
    for (long a = 0; a < axes; ++a) {
        while (*p && !(*p >= '0' && *p <= '9') && *p != '-')
            ++p;
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        if (end == p || v < 0) {
            note("Array handling:  AXIS_ITEMS read failed");
            return nullptr;
        }
        p = end;
        count *= v;
        if (count > LONG_MAX)
            break;
    }
    const __int128 size = count * offset;
    if (offset < 0 || count > LONG_MAX || !fits(size)) {
        note("Array handling:  new column set-up failed");
        return nullptr;
    }
    char *name = nullptr, *start = nullptr;
    if (KyKwdValuetoStr("NAME", array, &name) != 0 || KyKwdValuetoStr("START_BYTE", array, &start) != 0) {
        note("Array handling:  copying array data failed");
        return nullptr;
    }
    ODLTREE column = OdlNewObjDesc("COLUMN", array->pre_comment, array->line_comment, array->post_comment,
                                   array->end_comment, array->file_name, array->is_a_group, array->line_number);
    KyStrtoKwdValue("NAME", column, name);
    KyStrtoKwdValue("START_BYTE", column, start);
    KyStrtoKwdValue("DESCRIPTION", column, "\"From array\"");
    KyStrtoKwdValue("DATA_TYPE", column, "CHARACTER");
    KyLongtoKwdValue("BYTES", column, (long)size);
    if (!OdlPasteObjDesc(column, table)) {
        note("Array handling:  rebuilding of table failed");
        OdlFreeTree(column);
    }
    return table;
}

ODLTREE array_to_column(ODLTREE root, long* columns)
{
    ODLTREE table = table_select_find_table(root);
    if (!table || !OdlFindObjDesc(table, "*ARRAY", nullptr, nullptr, 0, ODL_SCOPE_SUBTREE))
        return root;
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
    n += (long)arrays.size();
    if (KyLongtoKwdValue("COLUMNS", ctable, n) != 0) {
        note("ARRAY object handling:  couldn't reset number of columns in table");
        OdlFreeTree(copy);
        return nullptr;
    }
    *columns = n;
    return copy;
}

namespace {

// The children dividing would leave: one per item of each column of more
// than `width` items, one for every other child.
__int128 divided_count(ODLTREE table, long width)
{
    __int128 total = 0;
    for (ODLTREE col : children(table)) {
        long n = 1;
        // A column of more items than a table can list is refused on its
        // own, with its own message, before any copy of it is made.
        if (!class_ends_with(col, "COLUMN") || !get_long(col, "ITEMS", &n) || n <= width ||
            n > kCvMaxColumnRecords)
            n = 1;
        total += n;
    }
    return total;
}

}  // namespace

int table_select_divide_columns(ODLTREE table, long width)
{
    // Each column of many items is bounded on its own below; together they
    // are bounded here, before a single copy is made: 500 columns of 6,444
    // items each would copy 3.2 million column objects.
    const __int128 total = divided_count(table, width);
    if (total > kCvMaxColumnRecords) {
        note(cv_printf("This table would have %lld columns once its items are laid out, one a column: the table "
                       "window shows at most %ld.",
                       total > __int128(LLONG_MAX) ? LLONG_MAX : (long long)total, kCvMaxColumnRecords)
                 .c_str());
        return 0;
    }
    for (ODLTREE col : children(table)) {
        long n = 0;
        if (!class_ends_with(col, "COLUMN") || !get_long(col, "ITEMS", &n) || n <= width)
            continue;
        long s = 0, bytes = 0, item_bytes = 0, o = 0;
        if (!get_long(col, "START_BYTE", &s)) {
            note("Can't find start byte for wide column");
            return 0;
        }
        if (!get_long(col, "BYTES", &bytes)) {
            note("Bytes value not found.  Will try to use item bytes to format column.");
            bytes = 0;
        }
        const bool has_offset = get_long(col, "ITEM_OFFSET", &o);
        // Worked in 128 bits: ITEMS x ITEM_BYTES of a label can be anything
        // a long holds.
        typedef __int128 wide;
        wide size = 0, extent = 0;
        if (!get_long(col, "ITEM_BYTES", &item_bytes)) {
            if (bytes == 0) {
                note("Cannot find bytes or item bytes for column.  Cannot read column.");
                return 0;
            }
            size = bytes;
            extent = wide(n) * (has_offset ? std::max(bytes, o) : bytes);
        } else {
            size = std::max<wide>(item_bytes, bytes / n);
            extent = wide(n) * size;
            if (bytes > extent)
                extent = bytes;
            if (has_offset && wide(n) * o > extent)
                extent = wide(n) * o;
            if (bytes == 0 && has_offset)
                extent = wide(n) * std::max<wide>(o, size);
        }
        const wide step = has_offset ? o : size;
        // A step that does not move on would never finish; items beyond
        // what a table can list, or bytes beyond what a row can hold, are
        // refused as well.
        if (step <= 0 || size <= 0 || size > LONG_MAX || extent / step > kCvMaxColumnRecords ||
            wide(s) + extent > LONG_MAX) {
            note(cv_printf("Can't process wide column: item step %lld of %ld items cannot be shown",
                           (long long)std::clamp<wide>(step, LLONG_MIN, LLONG_MAX), n)
                     .c_str());
            return 0;
        }
        KyDeleteKwd("ITEM_BYTES", col);
        KyDeleteKwd("ITEM_OFFSET", col);
        if (KyLongtoKwdValue("BYTES", col, (long)size) || KyLongtoKwdValue("ITEMS", col, 1)) {
            note("Can't process wide column");
            return 0;
        }
        const wide last = s + extent - 1;
        ODLTREE prev = col;
        for (wide at = s; at <= last; at += step) {
            ODLTREE copy = KyCopyTree(col, 0);
            if (!copy || KyLongtoKwdValue("START_BYTE", copy, (long)at) || !OdlPasteObjDescAfter(copy, prev)) {
                OdlFreeTree(copy);
                note("Can't process wide column");
                return 0;
            }
            prev = copy;
        }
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
        if (std::strstr(cls, "CO") && std::strcmp(cls, "COLLECTION") && !(kind == 1 && class_ends_with(c, "CONTAINER")))
            list.push_back(c);
    }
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
    char* format = nullptr;
    const bool ascii = KyKwdValuetoStr("INTERCHANGE_FORMAT", table, &format) == 0 && cv_value_is(format, "ASCII");
    for (ODLTREE n : [&] {
             std::vector<ODLTREE> v{table};
             for (ODLTREE c : children(table))
                 v.push_back(c);
             return v;
         }()) {
        char* value = nullptr;
        if (KyKwdValuetoStr("DATA_TYPE", n, &value) != 0 || !value)
            continue;
        std::string s(value);
        unquote_string(s.data());
        name_shrink(s.data());
        s.resize(std::strlen(s.c_str()));
        // msb_integer and 'MSB_INTEGER' name the type MSB_INTEGER does.
        for (char& ch : s)
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
        // In a table of text rows the generic names can only mean text
        // numbers: read as binary they would show the digits' bytes.
        if (ascii && (s == "INTEGER" || s == "UNSIGNED_INTEGER"))
            s = "ASCII_INTEGER";
        else if (ascii && s == "REAL")
            s = "ASCII_REAL";
        if (s == "UNSIGNED_ASCII_INTEGER")
            s = "ASCII_INTEGER";
        else if (s == "BINARY_CODED_DECIMAL")
            s = "MSB_BIT_STRING";
        if (KyStrtoKwdValue("DATA_TYPE", n, s.c_str()) != 0) {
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

long flat_count(ODLTREE node, long cap, int depth)
{
    if (depth > 64)
        return cap + 1;
    __int128 total = 0;
    for (ODLTREE c : children(node)) {
        long n = 1;
        if (class_ends_with(c, "CONTAINER")) {
            long reps = 1;
            get_long(c, "REPETITIONS", &reps);
            total += __int128(std::max(reps, 1L)) * flat_count(c, cap, depth + 1);
        } else {
            if (class_ends_with(c, "COLUMN") && get_long(c, "ITEMS", &n) && n > 1)
                total += n;
            else
                total += 1;
        }
        if (total > cap)
            return cap + 1;
    }
    return long(total);
}

}  // namespace

long table_flat_column_count(ODLTREE table, long cap) { return table ? flat_count(table, cap, 0) : 0; }

ODLTREE table_flatten(ODLTREE root, long* columns, bool warn)
{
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
    get_long(table, "COLUMNS", columns);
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
    ODLTREE next = array_to_column(tree, columns);
    if (next != tree)
        OdlFreeTree(tree);
    if (!next)
        return nullptr;
    tree = next;
    table = table_select_find_table(tree);
    if (!table_select_divide_columns(table, 1) || !table_select_fix_data_types(table, warn)) {
        OdlFreeTree(tree);
        return nullptr;
    }
    long largest = 0;
    *columns = table_count_columns(table, &largest);
    return tree;
}

// flattening_steps.cpp - the decisions both forms of the table flattening
// take (see flattening_steps.h).
#include "flattening_steps.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "ky_keywords.h"
#include "table_descriptions.h"
#include "table_flattening.h"
#include "table_utils.h"

namespace flat_steps {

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

void note(const char* text) { cv_post_note(text); }

std::vector<ODLTREE> kept_children(ODLTREE node)
{
    std::vector<ODLTREE> out;
    for (ODLTREE c = node ? node->first_child : nullptr; c; c = c->right_sibling)
        if (!class_ends_with(c, "BIT_COLUMN"))
            out.push_back(c);
    return out;
}

std::vector<ODLTREE> named_children(ODLTREE node)
{
    std::vector<ODLTREE> out;
    for (ODLTREE c : kept_children(node))
        if (has_kwd(c, "NAME"))
            out.push_back(c);
    return out;
}

bool container_shape_of(ODLTREE container, container_shape* out)
{
    *out = container_shape{};
    if (!get_long(container, "REPETITIONS", &out->reps)) {
        note("Container handling:  REPETITIONS read failed");
        return false;
    }
    if (!get_long(container, "BYTES", &out->bytes)) {
        note("Container handling:  BYTES read failed");
        return false;
    }
    out->members = named_children(container);
    for (ODLTREE m : out->members) {
        long v = 0;
        if (class_is(m, "COLUMN"))
            ++out->real_columns;
        if (class_ends_with(m, "CONTAINER")) {
            if (!get_long(m, "REPETITIONS", &v)) {
                note("Container handling:  REPETITIONS read failed");
                return false;
            }
            if (!get_long(m, "BYTES", &v)) {
                note("Container handling:  BYTES read failed");
                return false;
            }
        }
        if (!get_long(m, "START_BYTE", &v)) {
            note("Container handling:  START_BYTE read failed");
            return false;
        }
    }
    return true;
}

namespace {

// Beyond any count the table window could take.
constexpr __int128 kHuge = __int128(1) << 100;

// The objects a container turns into once it and every container nested
// in it are expanded: REPETITIONS times its named members, each nested
// container counted the same way.  Each object of the label is visited
// once; the count saturates far above any table's.
__int128 expanded_size(ODLTREE container, int depth)
{
    long reps = 0;
    if (!get_long(container, "REPETITIONS", &reps) || reps <= 0)
        return 0;
    if (depth > 64)
        return kHuge;
    __int128 inside = 0;
    for (ODLTREE m : named_children(container))
        inside = std::min(kHuge, inside + (class_ends_with(m, "CONTAINER") ? expanded_size(m, depth + 1) : 1));
    return inside > kHuge / reps ? kHuge : inside * reps;
}

long long shown(__int128 v) { return v > __int128(LLONG_MAX) ? LLONG_MAX : (long long)v; }

}  // namespace

bool container_fits(ODLTREE container, const container_shape& s, long children)
{
    // Containers nested in containers multiply: the table as a whole holds
    // no more columns than a table can list.  The whole expansion is
    // weighed before the first copy: sixteen nested containers of three
    // repetitions (a fuzzed label) would otherwise be copied level by
    // level for seconds before the count of the table's children told.
    const __int128 after = __int128(children) - 1 +
                           std::max<__int128>(__int128(s.members.size()) * std::max(s.reps, 0L),
                                              expanded_size(container, 0));
    if (s.reps < 0 || s.bytes < 0 || after > kCvMaxColumnRecords) {
        note(cv_printf("Container handling:  a container of %ld repetitions of %ld bytes cannot be shown: the "
                       "table would have %lld columns once it is laid out, and the table window shows at most %ld.",
                       s.reps, s.bytes, shown(after), kCvMaxColumnRecords)
                 .c_str());
        return false;
    }
    return true;
}

bool member_start(const container_shape& s, long r, long member_start, long start, long* out)
{
    const __int128 at = __int128(s.bytes) * r + member_start + start - 1;
    if (at < LONG_MIN || at > LONG_MAX) {
        note("Container handling:  START_BYTE set failed");
        return false;
    }
    *out = long(at);
    return true;
}

long divided_count_of(ODLTREE child, long width)
{
    long n = 1;
    // A column of more items than a table can list is refused on its
    // own, with its own message, before any copy of it is made.
    if (!class_ends_with(child, "COLUMN") || !get_long(child, "ITEMS", &n) || n <= width || n > kCvMaxColumnRecords)
        return 1;
    return n;
}

bool divided_total_fits(__int128 total)
{
    // Each column of many items is bounded on its own; together they are
    // bounded here, before a single copy is made: 500 columns of 6,444
    // items each would copy 3.2 million column objects.
    if (total <= kCvMaxColumnRecords)
        return true;
    note(cv_printf("This table would have %lld columns once its items are laid out, one a column: the table "
                   "window shows at most %ld.",
                   shown(total), kCvMaxColumnRecords)
             .c_str());
    return false;
}

int item_layout_of(ODLTREE col, bool has_start, long s, long width, item_layout* out)
{
    long n = 0;
    if (!class_ends_with(col, "COLUMN") || !get_long(col, "ITEMS", &n) || n <= width)
        return 0;
    long bytes = 0, item_bytes = 0, o = 0;
    if (!has_start) {
        note("Can't find start byte for wide column");
        return -1;
    }
    if (!get_long(col, "BYTES", &bytes)) {
        note("Bytes value not found.  Will try to use item bytes to format column.");
        bytes = 0;
    }
    const bool has_offset = get_long(col, "ITEM_OFFSET", &o);
    // Worked in 128 bits: ITEMS x ITEM_BYTES of a label can be anything a
    // long holds.
    typedef __int128 wide;
    wide size = 0, extent = 0;
    if (!get_long(col, "ITEM_BYTES", &item_bytes)) {
        if (bytes == 0) {
            note("Cannot find bytes or item bytes for column.  Cannot read column.");
            return -1;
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
    // A step that does not move on would never finish; items beyond what a
    // table can list, or bytes beyond what a row can hold, are refused as
    // well.
    if (step <= 0 || size <= 0 || size > LONG_MAX || extent / step > kCvMaxColumnRecords ||
        wide(s) + extent > LONG_MAX) {
        note(cv_printf("Can't process wide column: item step %lld of %ld items cannot be shown",
                       (long long)std::clamp<wide>(step, LLONG_MIN, LLONG_MAX), n)
                 .c_str());
        return -1;
    }
    out->size = long(size);
    out->first = s;
    out->step = long(step);
    // Items at s, s + step, ... up to the extent's last byte.
    out->count = extent > 0 ? long((extent - 1) / step + 1) : 0;
    return 1;
}

bool array_column_bytes(ODLTREE array, long* bytes)
{
    ODLTREE element = nullptr;
    for (ODLTREE c : kept_children(array))
        if (class_is(c, "ELEMENT")) {
            element = c;
            break;
        }
    if (!element) {
        note("Array handling:  Element not found");
        return false;
    }
    long offset = 0, axes = 0;
    if (!get_long(element, "OFFSET", &offset)) {
        note("Array handling:  OFFSET read failed");
        return false;
    }
    if (!get_long(array, "AXES", &axes)) {
        note("Array handling:  AXES read failed");
        return false;
    }
    char* items_text = nullptr;
    if (KyKwdValuetoStr("AXIS_ITEMS", array, &items_text) != 0 || !items_text) {
        note("Array handling:  AXIS_ITEMS read failed");
        return false;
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
            return false;
        }
        p = end;
        count *= v;
        if (count > LONG_MAX)
            break;
    }
    const __int128 size = count * offset;
    if (offset < 0 || count > LONG_MAX || size < LONG_MIN || size > LONG_MAX) {
        note("Array handling:  new column set-up failed");
        return false;
    }
    *bytes = long(size);
    return true;
}

std::string normal_data_type(const char* value, bool ascii)
{
    std::string s(value ? value : "");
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
    return s;
}

bool ascii_table(ODLTREE table)
{
    char* format = nullptr;
    return KyKwdValuetoStr("INTERCHANGE_FORMAT", table, &format) == 0 && cv_value_is(format, "ASCII");
}

}  // namespace flat_steps

// side_data.cpp - bounded text building for the side-data texts (see
// side_data.h).
#include "side_data.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ky_keywords.h"
#include "table_utils.h"

namespace {

// The bound parse_for_window gives safecat for its base string.
constexpr int kSideDataMax = 20000;
// A cap on both the child position tried and the objects counted across the whole recursion; past
// it node_data_search posts its message and returns -1.
constexpr long kSearchLimit = 50000;

bool int_keyword(ODLTREE node, const char* name, long* v)
{
    // True only when the keyword is present and reads as an integer (a return of 0); callers use v
    // only after true.
    return KyKwdValuetoLong(name, node, v) == 0;
}

}  // namespace

char* safecat(char* dest, const char* source, int dest_max_chars)
{
    if (!dest || !source || dest_max_chars <= 0)
        return dest;
    // The length already held decides the room: a dest already at or past dest_max_chars is left
    // as it is.
    const size_t have = std::strlen(dest);
    if (have >= size_t(dest_max_chars))
        return dest;
    const size_t room = size_t(dest_max_chars) - have;
    // At most the room left is copied, so the terminator lands at index dest_max_chars at most.
    // Example: bound 10, dest "abcdefgh", source "xyz": room 2, and dest becomes "abcdefghxy".
    const size_t n = std::min(room, std::strlen(source));
    std::memcpy(dest + have, source, n);
    dest[have + n] = '\0';
    return dest;
}

char* safecat2(char* dest, const char* source, int dest_max_chars)
{
    return safecat(dest, source ? source : "(none found)", dest_max_chars);
}

namespace {

// A description cleaned, cut and wrapped as parse_for_window appends it.
std::string wrapped_description(const char* added_string)
{
    std::string work = added_string ? added_string : "";
    // Over 800 characters: the first 756 are kept and the 44-character note is appended, 800 in
    // all.
    if (work.size() > 800)
        work = work.substr(0, 756) + "[...See format file for rest of description]";
    // Repeated until a pass changes nothing, over the first 800 positions that still have two
    // characters after them: a line end becomes a blank, and of two blanks after any character but
    // a period the second is erased, so "a   b" becomes "a b" while two blanks after a period both
    // stay.
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i <= 799 && i + 2 < work.size(); ++i) {
            if (work[i] == '\r' || work[i] == '\n') {
                work[i] = ' ';
                changed = true;
            }
            if (work[i] != '.' && work[i + 1] == ' ' && work[i + 2] == ' ') {
                work.erase(i + 1, 1);
                changed = true;
            }
        }
    }
    // Each line runs to the first blank at least 35 characters past its start, and that blank
    // becomes a CR; wrapping stops once the rest is 35 characters or fewer, or has no such blank.
    // Example: blanks at 30 and 40 of a 100-character text: the blank at 40 ends the first line,
    // and the next search starts at 76.
    for (size_t line_start = 0;;) {
        const size_t at = work.find(' ', line_start + 35);
        if (at == std::string::npos || line_start + 35 >= work.size())
            break;
        work[at] = '\r';
        line_start = at + 1;
    }
    return work + '\r';
}

}  // namespace

void parse_for_window(char* base_string, const char* added_string, const char* /*line_prefix*/)
{
    // The description is formatted in full first, then appended within kSideDataMax.
    safecat(base_string, wrapped_description(added_string).c_str(), kSideDataMax);
}

int node_data_search(char* data, ODLTREE odltree, int max_chars, const char* line_prefix, int init_nodes_searched)
{
    // visited carries the count from the levels above, so kSearchLimit bounds the whole tree, not
    // one level.
    const std::string prefix = line_prefix ? line_prefix : "";
    int visited = init_nodes_searched;
    auto put = [&](const std::string& text) { safecat(data, text.c_str(), max_chars); };
    // Children are taken by position, from 1: the i-th child object OdlFindObjDesc finds with
    // class "*" and keyword NAME; the first position with none ends this level and returns the
    // count.
    for (long i = 1;; ++i) {
        if (i > kSearchLimit || visited > kSearchLimit) {
            cv_post_error("Error:  probable infinite loop.  Side data may be wrong.");
            return -1;
        }
        ODLTREE child = OdlFindObjDesc(odltree, "*", "NAME", nullptr, (unsigned long)i, ODL_SCOPE_CHILDREN);
        if (!child)
            return visited;
        ++visited;
        // The object searched from is counted when it comes back, but it is not listed.
        if (child == odltree)
            continue;
        char* name = nullptr;
        KyKwdValuetoStr("NAME", child, &name);
        const char* cls = OdlGetObjDescClassName(child);
        put(prefix + "Object Name:  " + (name ? name : "") + "\r");
        put(prefix + "Class of Object:  " + (cls && *cls ? cls : "[not found]") + "\r");
        long v = 0;
        if (int_keyword(child, "REPETITIONS", &v))
            put(prefix + cv_printf("Repetitions: %ld", v) + "\r");
        // Only the first of ITEMS, ITEM_BYTES and ITEM_OFFSET that is present is shown; every
        // branch ends the block with a prefixed blank line.
        if (int_keyword(child, "ITEMS", &v))
            put(prefix + cv_printf("Items: %ld", v) + "\r" + prefix + " \r");
        else if (int_keyword(child, "ITEM_BYTES", &v))
            put(prefix + cv_printf("Item bytes: %ld", v) + "\r" + prefix + " \r");
        else if (int_keyword(child, "ITEM_OFFSET", &v))
            put(prefix + cv_printf("Item offset: %ld", v) + "\r" + prefix + " \r");
        else
            put(prefix + " \r");
        char* description = nullptr;
        if (KyKwdValuetoStr("DESCRIPTION", child, &description) == 0 && description) {
            // Within this summary's own bound, which may be below the
            // descriptions' usual one.
            put(prefix + "Description:  " + wrapped_description(description) + prefix + " \r");
        } else {
            put(prefix + "Description:  [not found]\r" + prefix + " \r");
        }
        if (child->first_child) {
            put(prefix + "Subobjects:\r" + prefix + " \r");
            // Sub-objects are indented three more blanks, cut to 12 characters: from an empty
            // prefix the levels go 3, 6, 9 and 12, and deeper ones stay at 12.
            const std::string inner = (prefix + "   ").substr(0, 12);
            // The count comes back from the sub-object search so that the cap keeps counting; a -1
            // from it ends every level above.
            visited = node_data_search(data, child, max_chars, inner.c_str(), visited);
            if (visited < 0)
                return -1;
            put(prefix + "[end of subobject list for " + (name ? name : "") + "]\r\r");
        }
    }
}

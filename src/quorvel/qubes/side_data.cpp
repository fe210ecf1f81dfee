// side_data.cpp - the bounded appends that build side-data texts, the
// description wrapper, and the summary of a label node's named sub-objects
// that table windows put into their side data.
//
// Side-data texts end every line with a carriage return (13) and never pass
// their bound: what would pass it is cut off.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "qube_state.h"

char* safecat(char* dest, const char* source, int dest_max_chars)
{
    if (!dest || !source || dest_max_chars <= 0)
        return dest;
    const size_t have = std::strlen(dest);
    if (have >= size_t(dest_max_chars))
        return dest;
    const size_t room = size_t(dest_max_chars) - have;
    const size_t n = std::min(room, std::strlen(source));
    std::memcpy(dest + have, source, n);
    dest[have + n] = 0;
    return dest;
}

char* safecat2(char* dest, const char* source, int dest_max_chars)
{
    return safecat(dest, source ? source : "(none found)", dest_max_chars);
}

void parse_for_window(char* base_string, const char* added_string, const char* line_prefix)
{
    (void)line_prefix;
    if (!base_string || !added_string)
        return;
    static const char kMore[] = "[...See format file for rest of description]";
    std::string s = added_string;
    if (s.size() > 800)
        s = s.substr(0, 756) + kMore;

    // Line ends become blanks and runs of blanks shrink to one, except the
    // two blanks that may follow a period.
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i <= 799 && i + 2 < s.size(); ++i) {
            if (s[i] == '\r' || s[i] == '\n') {
                s[i] = ' ';
                changed = true;
            }
            if (s[i] != '.' && s[i + 1] == ' ' && s[i + 2] == ' ') {
                s.erase(i + 1, 1);
                changed = true;
            }
        }
    }
    // Lines break at the first blank from the 36th character on.
    size_t line_start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == ' ' && i - line_start >= 35) {
            s[i] = '\r';
            line_start = i + 1;
        }
    }
    s += '\r';
    safecat(base_string, s.c_str(), QL_SIDE_DATA_MAX);
}

namespace {

constexpr int kVisitLimit = 50000;

// Appends the summary of the named children of `node`; visited counts every
// object found.  false after the message.
bool summarise(char* data, ODLTREE node, int max_chars, const std::string& prefix, int* visited)
{
    for (unsigned long i = 1;; ++i) {
        if (i > kVisitLimit || *visited > kVisitLimit) {
            xvt_dm_post_error("Error:  probable infinite loop.  Side data may be wrong.");
            return false;
        }
        ODLTREE child = OdlFindObjDesc(node, "*", "NAME", "*", i, ODL_SCOPE_CHILDREN);
        if (!child)
            return true;
        ++*visited;
        if (child == node)
            continue;
        auto line = [&](const std::string& text) {
            safecat(data, prefix.c_str(), max_chars);
            safecat(data, text.c_str(), max_chars);
        };
        char* name = nullptr;
        KyKwdValuetoStr("NAME", child, &name);
        line(std::string("Object Name:  ") + (name ? name : "") + "\r");
        const char* cls = OdlGetObjDescClassName(child);
        line(std::string("Class of Object:  ") + (cls && *cls ? cls : "[not found]") + "\r");
        char num[64];
        long v = 0;
        if (KyKwdValuetoLong("REPETITIONS", child, &v) == 0) {
            std::snprintf(num, sizeof num, "Repetitions: %ld\r", v);
            line(num);
        }
        if (KyKwdValuetoLong("ITEMS", child, &v) == 0)
            std::snprintf(num, sizeof num, "Items: %ld\r \r", v), line(num);
        else if (KyKwdValuetoLong("ITEM_BYTES", child, &v) == 0)
            std::snprintf(num, sizeof num, "Item bytes: %ld\r \r", v), line(num);
        else if (KyKwdValuetoLong("ITEM_OFFSET", child, &v) == 0)
            std::snprintf(num, sizeof num, "Item offset: %ld\r \r", v), line(num);
        else
            line(" \r");
        char* description = nullptr;
        if (KyKwdValuetoStr("DESCRIPTION", child, &description) == 0 && description) {
            line("Description:  ");
            parse_for_window(data, description, prefix.c_str());
            line(" \r");
        } else {
            line("Description:  [not found]\r \r");
        }
        if (child->first_child) {
            line("Subobjects:\r \r");
            const std::string inner = (prefix + "   ").substr(0, 12);
            if (!summarise(data, child, max_chars, inner, visited))
                return false;
            line(std::string("[end of subobject list for ") + (name ? name : "") + "]\r\r");
        }
    }
}

}  // namespace

int node_data_search(char* data, ODLTREE odltree, int max_chars, const char* line_prefix, int init_nodes_searched)
{
    if (!data || !odltree)
        return init_nodes_searched;
    int visited = 0;
    if (!summarise(data, odltree, max_chars, line_prefix ? line_prefix : "", &visited))
        return -1;
    return init_nodes_searched + visited;
}

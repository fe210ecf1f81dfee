// occurrences.cpp - the occurrence tree of a column summary: each distinct
// text of a character or date/time column with the number of rows that
// hold it, listed in byte order.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "column_values.h"

long ts_occurrence_count_1 = 0;
long ts_line_count_1 = 0;

OCCURRENCE_ENTRY* ts_insert_occurrence_1(OCCURRENCE_ENTRY* root, const char* string)
{
    OCCURRENCE_ENTRY** at = &root;
    while (*at) {
        const int cmp = std::strcmp((*at)->string, string);
        if (cmp == 0) {
            ++(*at)->count;
            return root;
        }
        at = cmp > 0 ? &(*at)->left_child : &(*at)->right_child;
    }
    auto* node = static_cast<OCCURRENCE_ENTRY*>(std::calloc(1, sizeof(OCCURRENCE_ENTRY)));
    if (!node)
        cv_check_malloc_failed();
    node->string = cv_strdup(string);
    node->count = 1;
    *at = node;
    ++ts_occurrence_count_1;
    return root;
}

void ts_occurrence_lines(OCCURRENCE_ENTRY* root, std::vector<std::string>* lines)
{
    // In order without recursion: a degenerate tree of sorted values is deep.
    std::vector<OCCURRENCE_ENTRY*> stack;
    OCCURRENCE_ENTRY* n = root;
    while (n || !stack.empty()) {
        while (n) {
            stack.push_back(n);
            n = n->left_child;
        }
        n = stack.back();
        stack.pop_back();
        if (ts_line_count_1 == -1)
            return;
        lines->push_back(n->count == 1 ? std::string("     ") + n->string + " -- 1 occurrence"
                                       : std::string("     ") + n->string + " -- " + std::to_string(n->count) +
                                             " occurrences");
        ++ts_line_count_1;
        n = n->right_child;
    }
}

OCCURRENCE_ENTRY* ts_cleanup_occurrence_1(OCCURRENCE_ENTRY* root)
{
    std::vector<OCCURRENCE_ENTRY*> stack;
    if (root)
        stack.push_back(root);
    while (!stack.empty()) {
        OCCURRENCE_ENTRY* n = stack.back();
        stack.pop_back();
        if (n->left_child)
            stack.push_back(n->left_child);
        if (n->right_child)
            stack.push_back(n->right_child);
        std::free(n->string);
        std::free(n);
    }
    return nullptr;
}

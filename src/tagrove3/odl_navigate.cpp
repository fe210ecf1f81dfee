// Walking, searching and rearranging label trees.
//
// Every walk here is a loop over the links (pre-order with an explicit
// climb), so neither deep nesting nor long sibling lists use the call stack.
//
// Search scopes, after the start object itself:
//   0 subtree in pre-order     1 everything after it to the end of the tree
//   2 direct children          3 right siblings      4 nothing further
//   any other value            as 1
#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tagrove3.h"

namespace {

bool is_ancestor_or_self(const OBJDESC* candidate, const OBJDESC* node)
{
    for (const OBJDESC* n = node; n != nullptr; n = n->parent)
        if (n == candidate) return true;
    return false;
}

// A keyword matches when its name matches the name pattern and its value
// the value pattern; a null pattern matches anything, but a keyword without
// value never matches a value pattern.
bool keyword_matches(const KEYWORD* keyword, const char* name, const char* value)
{
    if (name != nullptr && !OdlWildCardCompare(name, keyword->name)) return false;
    if (value != nullptr && !OdlWildCardCompare(value, keyword->value)) return false;
    return true;
}

bool object_matches(const OBJDESC* object, const char* object_class,
                    const char* keyword_name, const char* keyword_value)
{
    if (object_class != nullptr && !OdlWildCardCompare(object_class, object->class_name))
        return false;
    if (keyword_name == nullptr) return true;
    for (const KEYWORD* k = object->first_keyword; k != nullptr; k = k->right_sibling) {
        if (OdlWildCardCompare(keyword_name, k->name)) {
            // Only the first keyword of a matching name decides.
            return keyword_value == nullptr || OdlWildCardCompare(keyword_value, k->value);
        }
    }
    return false;
}

// Keyword search over the scope's objects, entering the first object at
// `first`.  `position` 0 and 1 both ask for the first match.
KEYWORD* keyword_search(OBJDESC* start_object, KEYWORD* first, const char* keyword_name,
                        const char* keyword_value, unsigned long position,
                        unsigned short scope)
{
    unsigned long wanted = position == 0 ? 1 : position;
    unsigned long found = 0;
    unsigned long root_level = start_object != nullptr ? start_object->level : 0;
    OBJDESC* object = start_object;
    KEYWORD* keyword = first;
    for (;;) {
        for (; keyword != nullptr; keyword = keyword->right_sibling) {
            if (keyword_matches(keyword, keyword_name, keyword_value) && ++found == wanted)
                return keyword;
        }
        if (object == nullptr) return nullptr;
        object = OdlNextObjDesc(object, root_level, &scope);
        if (object == nullptr) return nullptr;
        keyword = object->first_keyword;
    }
}

// Detaches an object that is still linked somewhere before it is pasted, so
// that the list it came from stays consistent.
void detach_if_attached(OBJDESC* object)
{
    if (object->parent != nullptr) OdlCutObjDesc(object);
}

void detach_if_attached(KEYWORD* keyword)
{
    if (keyword->parent != nullptr || keyword->left_sibling != nullptr ||
        keyword->right_sibling != nullptr)
        OdlCutKwd(keyword);
}

} // namespace

// Walking ---------------------------------------------------------------------

OBJDESC* OdlTraverseTree(OBJDESC* curr_object, unsigned long root_level)
{
    if (curr_object == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return nullptr;
    }
    if (curr_object->first_child != nullptr) return curr_object->first_child;
    for (OBJDESC* n = curr_object; n != nullptr && n->level > root_level; n = n->parent) {
        if (n->right_sibling != nullptr) return n->right_sibling;
    }
    return nullptr;
}

OBJDESC* OdlNextObjDesc(OBJDESC* object, unsigned long root_level,
                        unsigned short* search_scope)
{
    if (object == nullptr || search_scope == nullptr) return nullptr;
    switch (*search_scope) {
    case ODL_SCOPE_SUBTREE:
        return OdlTraverseTree(object, root_level);
    case ODL_SCOPE_CHILDREN:
        // The first child, then its right siblings: the rest of the walk is
        // a sibling walk.
        *search_scope = ODL_SCOPE_SIBLINGS;
        return object->first_child;
    case ODL_SCOPE_SIBLINGS:
        return object->right_sibling;
    case ODL_SCOPE_THIS_OBJECT:
        return nullptr;
    default:
        return OdlTraverseTree(object, 0);
    }
}

// Matching --------------------------------------------------------------------

// The match, on pattern p[i..] against text t[j..]:
//   both at their ends                                    -> match
//   p[i] is '*' (not the pattern's last) and t at its end  -> no match
//   p[i] == t[j]  (so a '*' facing a '*' takes only it)     -> M(i+1, j+1)
//   p[i] is '*'                                           -> M(i+1, j) or M(i, j+1)
//   otherwise                                             -> no match
// Evaluated bottom-up, one pattern position at a time, so that long texts
// and many stars cost time proportional to their product and no recursion.
int OdlWildCardCompare(const char* wildcard_text, const char* plain_text)
{
    if (wildcard_text == nullptr || plain_text == nullptr) return 0;
    if (std::strchr(wildcard_text, '*') == nullptr)
        return std::strcmp(wildcard_text, plain_text) == 0 ? 1 : 0;

    const size_t m = std::strlen(wildcard_text);
    const size_t n = std::strlen(plain_text);
    const char* p = wildcard_text;
    const char* t = plain_text;
    // next[j] = M(i+1, j), cur[j] = M(i, j); both of size n + 1.  Names and
    // most values are short: keep their rows on the stack.
    unsigned char small_rows[2][128];
    std::vector<unsigned char> big_rows;
    unsigned char* next = small_rows[0];
    unsigned char* cur = small_rows[1];
    if (n + 1 > sizeof small_rows[0]) {
        big_rows.assign(2 * (n + 1), 0);
        next = big_rows.data();
        cur = next + n + 1;
    }
    std::memset(next, 0, n + 1);
    next[n] = 1;  // M(m, j): the pattern's end matches only the text's end
    for (size_t i = m; i-- > 0;) {
        const bool star = p[i] == '*';
        for (size_t j = n + 1; j-- > 0;) {
            unsigned char r;
            if (j == n) {
                // Text at its end: only a final '*' can still match.
                r = (star && i + 1 == m) ? next[j] : 0;
            } else if (p[i] == t[j]) {
                r = next[j + 1];
            } else if (star) {
                r = next[j] || cur[j + 1];
            } else {
                r = 0;
            }
            cur[j] = r;
        }
        std::swap(next, cur);
    }
    return next[0] ? 1 : 0;
}

// Searching -------------------------------------------------------------------

OBJDESC* OdlFindObjDesc(OBJDESC* start_object, const char* object_class,
                        const char* keyword_name, const char* keyword_value,
                        unsigned long object_position, unsigned short search_scope)
{
    if (start_object == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return nullptr;
    }
    // A value pattern without a keyword name can never be satisfied.
    if (keyword_value != nullptr && keyword_name == nullptr) return nullptr;
    unsigned long wanted = object_position == 0 ? 1 : object_position;
    unsigned long found = 0;
    unsigned long root_level = start_object->level;
    for (OBJDESC* candidate = start_object; candidate != nullptr;
         candidate = OdlNextObjDesc(candidate, root_level, &search_scope)) {
        if (object_matches(candidate, object_class, keyword_name, keyword_value) &&
            ++found == wanted)
            return candidate;
    }
    return nullptr;
}

KEYWORD* OdlFindKwd(OBJDESC* start_object, const char* keyword_name,
                    const char* keyword_value, unsigned long keyword_position,
                    unsigned short search_scope)
{
    if (start_object == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return nullptr;
    }
    return keyword_search(start_object, start_object->first_keyword, keyword_name,
                          keyword_value, keyword_position, search_scope);
}

KEYWORD* OdlNextKwd(KEYWORD* start_keyword, const char* keyword_name,
                    const char* keyword_value, unsigned long keyword_position,
                    unsigned short search_scope)
{
    if (start_keyword == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return nullptr;
    }
    return keyword_search(start_keyword->parent, start_keyword, keyword_name,
                          keyword_value, keyword_position, search_scope);
}

// Editing objects ---------------------------------------------------------------

OBJDESC* OdlCutObjDesc(OBJDESC* object)
{
    if (object == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return nullptr;
    }
    OBJDESC* parent = object->parent;
    if (parent == nullptr) return object;
    if (object->left_sibling != nullptr)
        object->left_sibling->right_sibling = object->right_sibling;
    if (object->right_sibling != nullptr)
        object->right_sibling->left_sibling = object->left_sibling;
    if (parent->first_child == object) parent->first_child = object->right_sibling;
    if (parent->last_child == object) parent->last_child = object->left_sibling;
    object->parent = nullptr;
    object->left_sibling = nullptr;
    object->right_sibling = nullptr;
    return object;
}

OBJDESC* OdlPasteObjDesc(OBJDESC* new_object, OBJDESC* parent_object)
{
    if (new_object == nullptr || parent_object == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return nullptr;
    }
    // Pasting an object under itself or one of its descendants would make a
    // cycle that every later walk would loop in.
    if (is_ancestor_or_self(new_object, parent_object)) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return nullptr;
    }
    detach_if_attached(new_object);
    new_object->parent = parent_object;
    new_object->left_sibling = parent_object->last_child;
    new_object->right_sibling = nullptr;
    if (parent_object->last_child != nullptr)
        parent_object->last_child->right_sibling = new_object;
    else
        parent_object->first_child = new_object;
    parent_object->last_child = new_object;
    OdlAdjustObjDescLevel(new_object);
    return new_object;
}

OBJDESC* OdlPasteObjDescBefore(OBJDESC* new_object, OBJDESC* old_object)
{
    if (new_object == nullptr || old_object == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return new_object;
    }
    OBJDESC* parent = old_object->parent;
    if (parent == nullptr) {
        odl_errno = ODL_ERR_NO_PARENT;
        return nullptr;
    }
    if (is_ancestor_or_self(new_object, old_object)) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return nullptr;
    }
    detach_if_attached(new_object);
    new_object->parent = parent;
    new_object->right_sibling = old_object;
    new_object->left_sibling = old_object->left_sibling;
    if (old_object->left_sibling != nullptr)
        old_object->left_sibling->right_sibling = new_object;
    else
        parent->first_child = new_object;
    old_object->left_sibling = new_object;
    OdlAdjustObjDescLevel(new_object);
    return new_object;
}

OBJDESC* OdlPasteObjDescAfter(OBJDESC* new_object, OBJDESC* old_object)
{
    if (new_object == nullptr || old_object == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return new_object;
    }
    OBJDESC* parent = old_object->parent;
    if (parent == nullptr) {
        odl_errno = ODL_ERR_NO_PARENT;
        return nullptr;
    }
    if (is_ancestor_or_self(new_object, old_object)) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return nullptr;
    }
    detach_if_attached(new_object);
    new_object->parent = parent;
    new_object->left_sibling = old_object;
    new_object->right_sibling = old_object->right_sibling;
    if (old_object->right_sibling != nullptr)
        old_object->right_sibling->left_sibling = new_object;
    else
        parent->last_child = new_object;
    old_object->right_sibling = new_object;
    OdlAdjustObjDescLevel(new_object);
    return new_object;
}

OBJDESC* OdlAdjustObjDescLevel(OBJDESC* object)
{
    if (object == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return nullptr;
    }
    // Pre-order over the subtree only: descend to first children, and when
    // a node has none, climb until a right sibling is found below `object`.
    OBJDESC* node = object;
    while (node != nullptr) {
        node->level = node->parent != nullptr ? node->parent->level + 1 : 0;
        if (node->first_child != nullptr) {
            node = node->first_child;
            continue;
        }
        while (node != object && node->right_sibling == nullptr) node = node->parent;
        node = node == object ? nullptr : node->right_sibling;
    }
    return object;
}

// Editing keywords --------------------------------------------------------------

KEYWORD* OdlCutKwd(KEYWORD* keyword)
{
    if (keyword == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return nullptr;
    }
    if (keyword->left_sibling != nullptr)
        keyword->left_sibling->right_sibling = keyword->right_sibling;
    if (keyword->right_sibling != nullptr)
        keyword->right_sibling->left_sibling = keyword->left_sibling;
    if (OBJDESC* parent = keyword->parent) {
        if (parent->first_keyword == keyword) parent->first_keyword = keyword->right_sibling;
        if (parent->last_keyword == keyword) parent->last_keyword = keyword->left_sibling;
    }
    keyword->parent = nullptr;
    keyword->left_sibling = nullptr;
    keyword->right_sibling = nullptr;
    return keyword;
}

KEYWORD* OdlPasteKwd(KEYWORD* keyword, OBJDESC* object)
{
    if (keyword == nullptr || object == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return nullptr;
    }
    detach_if_attached(keyword);
    keyword->parent = object;
    keyword->left_sibling = object->last_keyword;
    if (object->last_keyword != nullptr)
        object->last_keyword->right_sibling = keyword;
    else
        object->first_keyword = keyword;
    object->last_keyword = keyword;
    return keyword;
}

KEYWORD* OdlPasteKwdBefore(KEYWORD* new_keyword, KEYWORD* old_keyword)
{
    if (new_keyword == nullptr || old_keyword == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return new_keyword;
    }
    OBJDESC* object = old_keyword->parent;
    if (object == nullptr) {
        odl_errno = ODL_ERR_NO_PARENT;
        return nullptr;
    }
    if (new_keyword == old_keyword) return new_keyword;
    detach_if_attached(new_keyword);
    new_keyword->parent = object;
    new_keyword->right_sibling = old_keyword;
    new_keyword->left_sibling = old_keyword->left_sibling;
    if (old_keyword->left_sibling != nullptr)
        old_keyword->left_sibling->right_sibling = new_keyword;
    else
        object->first_keyword = new_keyword;
    old_keyword->left_sibling = new_keyword;
    return new_keyword;
}

KEYWORD* OdlPasteKwdAfter(KEYWORD* new_keyword, KEYWORD* old_keyword)
{
    if (new_keyword == nullptr || old_keyword == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return new_keyword;
    }
    OBJDESC* object = old_keyword->parent;
    if (object == nullptr) {
        odl_errno = ODL_ERR_NO_PARENT;
        return nullptr;
    }
    if (new_keyword == old_keyword) return new_keyword;
    detach_if_attached(new_keyword);
    new_keyword->parent = object;
    new_keyword->left_sibling = old_keyword;
    new_keyword->right_sibling = old_keyword->right_sibling;
    if (old_keyword->right_sibling != nullptr)
        old_keyword->right_sibling->left_sibling = new_keyword;
    else
        object->last_keyword = new_keyword;
    old_keyword->right_sibling = new_keyword;
    return new_keyword;
}

// Readings --------------------------------------------------------------------

unsigned long OdlGetObjDescChildCount(OBJDESC* object)
{
    if (object == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return 0;
    }
    unsigned long count = 0;
    for (OBJDESC* child = object->first_child; child != nullptr; child = child->right_sibling)
        ++count;
    return count;
}

unsigned long OdlGetObjDescLevel(OBJDESC* object)
{
    if (object == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return 0;
    }
    unsigned long level = 0;
    for (OBJDESC* n = object->parent; n != nullptr; n = n->parent) ++level;
    return level;
}

char* OdlGetLabelVersion(OBJDESC* object)
{
    if (object == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return nullptr;
    }
    static const char* const names[] = {"PDS_VERSION_ID", "ODL_VERSION_NUMBER",
                                        "ODL_VERSION_ID"};
    for (const char* name : names) {
        KEYWORD* keyword = OdlFindKwd(object, name, nullptr, 1, ODL_SCOPE_THIS_OBJECT);
        if (keyword != nullptr) return keyword->value;
    }
    return nullptr;
}

char* OdlGetKwdUnit(KEYWORD* keyword)
{
    if (keyword == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return nullptr;
    }
    if (keyword->value == nullptr) return nullptr;
    const char* open = std::strchr(keyword->value, '<');
    if (open == nullptr) return nullptr;
    std::string unit(open);
    size_t close = unit.find('>');
    if (close != std::string::npos) unit.erase(close + 1);
    for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return OdlDupText(unit.c_str());
}

CV_STRING_LIST* OdlGetAllKwdValues(KEYWORD* keyword)
{
    if (keyword == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return nullptr;
    }
    if (keyword->value == nullptr) return nullptr;
    CV_STRING_LIST* head = nullptr;
    CV_STRING_LIST* tail = nullptr;
    char* p = OdlValueStart(keyword->value);
    while (*p != '\0') {
        char* last = OdlValueEnd(p);
        size_t len = static_cast<size_t>(last - p) + 1;
        auto* node = reinterpret_cast<CV_STRING_LIST*>(
            KyMalloc(static_cast<long>(sizeof(CV_STRING_LIST))));
        char* text = KyMalloc(static_cast<long>(len + 1));
        if (node == nullptr || text == nullptr) OdlOutOfMemory();
        std::memcpy(text, p, len);
        node->text = text;
        if (tail != nullptr)
            tail->next = node;
        else
            head = node;
        tail = node;
        p = OdlValueStart(last + 1);
    }
    return head;
}

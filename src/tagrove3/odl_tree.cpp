// Label tree nodes: construction, copies, freeing, field access.
//
// Nodes live on the heap (KyMalloc) and own their class, name and value
// texts and their non-empty comments.  File names are shared per file and
// empty comments are one static text (see odl_internal.h): a tree costs a
// few times its label, whatever the length of the path it came from.
// Freeing walks with an explicit work list, never by recursion, so labels
// with hundreds of thousands of sibling objects free without touching the
// call stack's limits.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "odl_internal.h"
#include "tagrove3.h"

namespace {

// Node allocation failure is fatal (OdlOutOfMemory notes it in odl_errno).
template <typename T> T* new_node()
{
    T* node = reinterpret_cast<T*>(KyMalloc(static_cast<long>(sizeof(T))));
    if (node == nullptr) OdlOutOfMemory();
    return node;
}

void free_object_fields(OBJDESC* object)
{
    OdlFreeAllKwds(object);
    KyFree(object->class_name);
    odl::free_comment(object->pre_comment);
    odl::free_comment(object->line_comment);
    odl::free_comment(object->post_comment);
    odl::free_comment(object->end_comment);
    odl::release_file_name(object->file_name);
    KyFree(object);
}

// One shared file name: its users and its text, in one block.
struct SharedName {
    std::size_t users;
    std::size_t length;
    char text[1];  // `length` characters and a NUL
};

// The shared file names by text.  Made once and never destroyed, so that
// trees freed while the process ends still find it.  Parsers make their
// nodes one after another from one file, so the name used last is tried
// before the table.
struct NameTable {
    std::unordered_map<std::string_view, SharedName*> names;
    SharedName* last = nullptr;
};

NameTable& name_table()
{
    static NameTable* table = new NameTable;
    return *table;
}

// The empty text of every empty comment.  Writable like any comment (a
// caller may end it at its first character), but never freed.
char empty_comment[1] = {'\0'};

} // namespace

namespace odl {

char* share_file_name(std::string_view name)
{
    if (name.data() == nullptr) return nullptr;
    NameTable& table = name_table();
    SharedName* shared = table.last;
    if (shared == nullptr || shared->length != name.size() ||
        std::memcmp(shared->text, name.data(), name.size()) != 0) {
        auto found = table.names.find(name);
        if (found != table.names.end()) {
            shared = found->second;
        } else {
            shared = static_cast<SharedName*>(
                std::malloc(offsetof(SharedName, text) + name.size() + 1));
            if (shared == nullptr) OdlOutOfMemory();
            shared->users = 0;
            shared->length = name.size();
            if (!name.empty()) std::memcpy(shared->text, name.data(), name.size());
            shared->text[name.size()] = '\0';
            table.names.emplace(std::string_view(shared->text, shared->length), shared);
        }
        table.last = shared;
    }
    ++shared->users;
    return shared->text;
}

void release_file_name(char* name)
{
    if (name == nullptr) return;
    NameTable& table = name_table();
    SharedName* shared = table.last;
    if (shared == nullptr || shared->text != name) {
        auto found = table.names.find(std::string_view(name));
        shared = found != table.names.end() && found->second->text == name ? found->second
                                                                             : nullptr;
    }
    if (shared == nullptr) {
        KyFree(name);  // not one of ours: a copy of its own
        return;
    }
    if (--shared->users > 0) return;
    table.names.erase(std::string_view(shared->text, shared->length));
    if (table.last == shared) table.last = nullptr;
    std::free(shared);
}

char* comment_text(std::string_view text)
{
    if (text.data() != nullptr && text.empty()) return empty_comment;
    return dup_text(text);
}

void free_comment(char* text)
{
    if (text != empty_comment) KyFree(text);
}

void replace_comment(char** field, std::string_view text)
{
    char* made = comment_text(text);
    free_comment(*field);
    *field = made;
}

char* dup_text(std::string_view text)
{
    if (text.data() == nullptr) return nullptr;
    // KyMalloc zero-fills, so the copy is ended by the block's last byte.
    char* copy = KyMalloc(static_cast<long>(text.size() + 1));
    if (copy == nullptr) OdlOutOfMemory();
    if (!text.empty()) std::memcpy(copy, text.data(), text.size());
    return copy;
}


OBJDESC* new_object(std::string_view object_class, std::string_view pre_comment,
                    std::string_view line_comment, std::string_view post_comment,
                    std::string_view end_comment, std::string_view file_name,
                    short is_a_group, long line_number)
{
    OBJDESC* object = new_node<OBJDESC>();
    object->class_name = dup_text(object_class);
    object->pre_comment = comment_text(pre_comment);
    object->line_comment = comment_text(line_comment);
    object->post_comment = comment_text(post_comment);
    object->end_comment = comment_text(end_comment);
    object->file_name = share_file_name(file_name);
    object->is_a_group = static_cast<unsigned short>(is_a_group);
    object->line_number = static_cast<unsigned long>(line_number);
    return object;  // KyMalloc zero-filled: level, counts, links, appl pointers
}

KEYWORD* new_keyword(std::string_view keyword_name, std::string_view value_text,
                     std::string_view pre_comment, std::string_view line_comment,
                     std::string_view file_name, long line_number)
{
    KEYWORD* keyword = new_node<KEYWORD>();
    keyword->name = dup_text(keyword_name);
    keyword->value = dup_text(value_text);
    keyword->pre_comment = comment_text(pre_comment);
    keyword->line_comment = comment_text(line_comment);
    keyword->file_name = share_file_name(file_name);
    keyword->is_a_pointer = (!keyword_name.empty() && keyword_name[0] == '^') ? 1 : 0;
    if (value_text.data() != nullptr) {
        keyword->size = value_text.size();
        const char first = value_text.empty() ? '\0' : value_text[0];
        keyword->is_a_list = (first == '{' || first == '(') ? 1 : 0;
    }
    keyword->line_number = static_cast<unsigned long>(line_number);
    return keyword;
}

} // namespace odl

OBJDESC* OdlNewObjDesc(const char* object_class, const char* pre_comment,
                       const char* line_comment, const char* post_comment,
                       const char* end_comment, const char* file_name,
                       short is_a_group, long line_number)
{
    using odl::text_view;
    return odl::new_object(text_view(object_class), text_view(pre_comment),
                           text_view(line_comment), text_view(post_comment),
                           text_view(end_comment), text_view(file_name), is_a_group,
                           line_number);
}

KEYWORD* OdlNewKwd(const char* keyword_name, const char* value_text,
                   const char* pre_comment, const char* line_comment,
                   const char* file_name, long line_number)
{
    using odl::text_view;
    return odl::new_keyword(text_view(keyword_name), text_view(value_text),
                            text_view(pre_comment), text_view(line_comment),
                            text_view(file_name), line_number);
}

OBJDESC* OdlCopyObjDesc(OBJDESC* object)
{
    if (object == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return nullptr;
    }
    return OdlNewObjDesc(object->class_name, object->pre_comment, object->line_comment,
                         object->post_comment, object->end_comment, object->file_name,
                         static_cast<short>(object->is_a_group),
                         static_cast<long>(object->line_number));
}

KEYWORD* OdlCopyKwd(KEYWORD* keyword)
{
    if (keyword == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return nullptr;
    }
    return OdlNewKwd(keyword->name, keyword->value, keyword->pre_comment,
                     keyword->line_comment, keyword->file_name,
                     static_cast<long>(keyword->line_number));
}

OBJDESC* OdlFreeTree(OBJDESC* object)
{
    // Work list instead of recursion: each node's right sibling and first
    // child are taken before the node itself goes, which covers the whole
    // subtree and every right sibling with a list as deep as the tree.
    std::vector<OBJDESC*> pending;
    if (object != nullptr) pending.push_back(object);
    while (!pending.empty()) {
        OBJDESC* node = pending.back();
        pending.pop_back();
        if (node->right_sibling != nullptr) pending.push_back(node->right_sibling);
        if (node->first_child != nullptr) pending.push_back(node->first_child);
        free_object_fields(node);
    }
    return nullptr;
}

KEYWORD* OdlFreeAllKwds(OBJDESC* object)
{
    if (object == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return nullptr;
    }
    KEYWORD* keyword = object->first_keyword;
    while (keyword != nullptr) keyword = OdlFreeKwd(keyword);
    object->first_keyword = nullptr;
    object->last_keyword = nullptr;
    return nullptr;
}

KEYWORD* OdlFreeKwd(KEYWORD* keyword)
{
    if (keyword == nullptr) return nullptr;
    KEYWORD* next = keyword->right_sibling;
    KyFree(keyword->name);
    odl::release_file_name(keyword->file_name);
    KyFree(keyword->value);
    odl::free_comment(keyword->pre_comment);
    odl::free_comment(keyword->line_comment);
    KyFree(keyword);
    return next;
}

// Accessors -----------------------------------------------------------------

#define ODL_FIELD_GETTER(fn, type, field)     \
    char* fn(type* node)                      \
    {                                         \
        if (node == nullptr) {                \
            odl_errno = ODL_ERR_NULL_ARGUMENT; \
            return nullptr;                   \
        }                                     \
        return node->field;                   \
    }

ODL_FIELD_GETTER(OdlGetObjDescClassName, OBJDESC, class_name)
ODL_FIELD_GETTER(OdlGetObjPreComment, OBJDESC, pre_comment)
ODL_FIELD_GETTER(OdlGetObjLineComment, OBJDESC, line_comment)
ODL_FIELD_GETTER(OdlGetObjPostComment, OBJDESC, post_comment)
ODL_FIELD_GETTER(OdlGetObjEndComment, OBJDESC, end_comment)
ODL_FIELD_GETTER(OdlGetObjFilename, OBJDESC, file_name)
ODL_FIELD_GETTER(OdlGetKwdName, KEYWORD, name)
ODL_FIELD_GETTER(OdlGetKwdValue, KEYWORD, value)
ODL_FIELD_GETTER(OdlGetKwdPreComment, KEYWORD, pre_comment)
ODL_FIELD_GETTER(OdlGetKwdLineComment, KEYWORD, line_comment)
ODL_FIELD_GETTER(OdlGetKwdFilename, KEYWORD, file_name)

#undef ODL_FIELD_GETTER

void OdlGetObjComments(OBJDESC* object, char** pre_comment, char** line_comment,
                       char** post_comment, char** end_comment)
{
    bool known = object != nullptr;
    if (!known) odl_errno = ODL_ERR_NULL_ARGUMENT;
    if (pre_comment) *pre_comment = known ? object->pre_comment : nullptr;
    if (line_comment) *line_comment = known ? object->line_comment : nullptr;
    if (post_comment) *post_comment = known ? object->post_comment : nullptr;
    if (end_comment) *end_comment = known ? object->end_comment : nullptr;
}

OBJDESC* OdlGetObjDescParent(OBJDESC* object)
{
    return object != nullptr ? object->parent : nullptr;
}

KEYWORD* OdlGetFirstKwd(OBJDESC* object)
{
    if (object == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return nullptr;
    }
    return object->first_keyword;
}

KEYWORD* OdlGetNextKwd(KEYWORD* keyword)
{
    if (keyword == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return nullptr;
    }
    return keyword->right_sibling;
}

// Setters ---------------------------------------------------------------------

// Each setter makes the new text first and then lets the old one go, so
// the node's own current text may be passed.
#define ODL_FIELD_SETTER(fn, type, field, make, let_go) \
    void fn(type* node, const char* text)               \
    {                                                   \
        if (node == nullptr) {                          \
            odl_errno = ODL_ERR_NULL_ARGUMENT;          \
            return;                                     \
        }                                               \
        char* made = make(odl::text_view(text));        \
        let_go(node->field);                            \
        node->field = made;                             \
    }

ODL_FIELD_SETTER(OdlSetObjPreComment, OBJDESC, pre_comment, odl::comment_text, odl::free_comment)
ODL_FIELD_SETTER(OdlSetObjLineComment, OBJDESC, line_comment, odl::comment_text, odl::free_comment)
ODL_FIELD_SETTER(OdlSetObjPostComment, OBJDESC, post_comment, odl::comment_text, odl::free_comment)
ODL_FIELD_SETTER(OdlSetObjEndComment, OBJDESC, end_comment, odl::comment_text, odl::free_comment)
ODL_FIELD_SETTER(OdlSetObjFilename, OBJDESC, file_name, odl::share_file_name,
                 odl::release_file_name)
ODL_FIELD_SETTER(OdlSetKwdPreComment, KEYWORD, pre_comment, odl::comment_text, odl::free_comment)
ODL_FIELD_SETTER(OdlSetKwdLineComment, KEYWORD, line_comment, odl::comment_text,
                 odl::free_comment)
ODL_FIELD_SETTER(OdlSetKwdFilename, KEYWORD, file_name, odl::share_file_name,
                 odl::release_file_name)

#undef ODL_FIELD_SETTER

void OdlSetObjComments(OBJDESC* object, const char* pre_comment,
                       const char* line_comment, const char* post_comment,
                       const char* end_comment)
{
    OdlSetObjPreComment(object, pre_comment);
    OdlSetObjLineComment(object, line_comment);
    OdlSetObjPostComment(object, post_comment);
    OdlSetObjEndComment(object, end_comment);
}

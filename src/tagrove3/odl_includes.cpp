// Include expansion: ^*STRUCTURE and ^*CATALOG pointers bring the keywords
// and objects of the file they name into the label, and the reverse
// operations that collect or retarget what one include brought in.
//
//   OBJECT = TABLE                       OBJECT = TABLE
//     ROWS = 10                            ROWS = 10
//     ^STRUCTURE = "ROW.FMT"      ==>      ^STRUCTURE = "ROW.FMT"
//     OBJECT = COLUMN                      (keywords of ROW.FMT)
//       ...                                (objects of ROW.FMT)
//                                          OBJECT = COLUMN ...
//
// Included objects go before the pointer's object's first COLUMN (else its
// first CONTAINER, else at the end).  Every included node keeps the path of
// its file; pointers that arrive with included text are expanded in the
// same pass.  A file already on a pointer's include chain is not included
// again, which ends self- and mutual inclusion.
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

#include "odl_internal.h"
#include "odl_lexer.h"
#include "tagrove3.h"

namespace {

// More inclusions than this in one expansion are refused: a volume whose
// files include each other several times over would otherwise multiply
// without end even though no file includes itself.
constexpr std::size_t kMaxIncludes = 10000;

// A file as the recursion guard compares it: by device and inode when the
// file can be found, else by its path as written.
struct FileId {
    bool known = false;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string path;

    explicit FileId(const char* name)
    {
        if (name == nullptr) return;
        path = name;
        struct stat st;
        if (stat(name, &st) == 0) {
            known = true;
            dev = st.st_dev;
            ino = st.st_ino;
        }
    }

    bool same(const FileId& other) const
    {
        if (known && other.known) return dev == other.dev && ino == other.ino;
        return !path.empty() && path == other.path;
    }
};

struct Expansion {
    // One per file included: the include chain of the pointer that brought
    // it in, with the file itself.
    std::vector<std::vector<FileId>> chains;
    // The nodes an include grafted (the included root's keywords and
    // children) and the include they came with.
    std::unordered_map<const void*, std::size_t> origin;
    const char* message_fname = nullptr;
    unsigned short suppress = 1;
};

void add_origin_chain(const Expansion& ex, const void* node, std::vector<FileId>& chain)
{
    auto it = ex.origin.find(node);
    if (it == ex.origin.end()) return;
    const std::vector<FileId>& from = ex.chains[it->second];
    chain.insert(chain.end(), from.begin(), from.end());
}

// The include chain of a pointer: its own file, the files of the objects
// that enclose it, and the chains of the includes that brought any of them.
std::vector<FileId> chain_of(const Expansion& ex, KEYWORD* pointer)
{
    std::vector<FileId> chain;
    chain.emplace_back(pointer->file_name);
    add_origin_chain(ex, pointer, chain);
    for (OBJDESC* o = pointer->parent; o != nullptr; o = o->parent) {
        chain.emplace_back(o->file_name);
        add_origin_chain(ex, o, chain);
    }
    return chain;
}

OBJDESC* first_child_of_class(OBJDESC* object, const char* class_name)
{
    for (OBJDESC* c = object->first_child; c != nullptr; c = c->right_sibling)
        if (c->class_name != nullptr && std::strcmp(c->class_name, class_name) == 0) return c;
    return nullptr;
}

// Moves the keywords and objects of an included tree into the pointer's
// object and frees the emptied root.
void graft(Expansion& ex, OBJDESC* included, KEYWORD* pointer, std::size_t include)
{
    OBJDESC* object = pointer->parent;
    KEYWORD* after = pointer;
    while (KEYWORD* k = included->first_keyword) {
        OdlCutKwd(k);
        OdlPasteKwdAfter(k, after);
        after = k;
        ex.origin[k] = include;
    }
    OBJDESC* insert = first_child_of_class(object, "COLUMN");
    if (insert == nullptr) insert = first_child_of_class(object, "CONTAINER");
    unsigned long moved = 0;
    while (OBJDESC* c = included->first_child) {
        OdlCutObjDesc(c);
        if (insert != nullptr) OdlPasteObjDescBefore(c, insert);
        else OdlPasteObjDesc(c, object);
        ex.origin[c] = include;
        ++moved;
    }
    object->child_count += moved;
    OdlFreeTree(included);
}

void expand_pointer(Expansion& ex, KEYWORD* pointer, const char* pattern)
{
    unsigned long start = 1;
    unsigned short type = 0;
    char* name = OdlGetFileName(pointer, &start, &type);
    char* found = name != nullptr ? OdlGetFileSpec(name, pointer->file_name, pattern) : nullptr;
    if (found == nullptr) {
        odl_errno = ODL_ERR_FILE;
        const char* shown = name != nullptr ? name : (pointer->value ? pointer->value : "");
        OdlPostMessage(ODL_MESSAGE_NOTE,
                       odl::format("Line %lu: Unable to locate required format file: %s",
                                   pointer->line_number, shown)
                           .c_str());
        KyFree(name);
        return;
    }
    KyFree(name);

    FileId file(found);
    std::vector<FileId> chain = chain_of(ex, pointer);
    for (const FileId& f : chain) {
        if (f.same(file)) {
            KyFree(found);
            return;  // already on the include chain: not included again
        }
    }
    if (ex.chains.size() >= kMaxIncludes) {
        odl_errno = ODL_ERR_FILE;
        OdlPostMessage(ODL_MESSAGE_NOTE,
                       odl::format("Line %lu: Too many included files; %s was not included",
                                   pointer->line_number, found)
                           .c_str());
        KyFree(found);
        return;
    }

    FILE* stream = OdlLocateStart(found, start, type);
    OBJDESC* included = OdlParseFile(found, stream, nullptr, ex.message_fname, nullptr,
                                     ex.suppress, 1, 1, 1);
    if (stream != nullptr) std::fclose(stream);
    if (included != nullptr) {
        chain.push_back(file);
        ex.chains.push_back(std::move(chain));
        graft(ex, included, pointer, ex.chains.size() - 1);
    }
    KyFree(found);
}

// One pass: every keyword matching `pattern`, in the order of a scope-0
// search from `object`.  The walk goes forward only: what an include brings
// in lands after its pointer (keywords) or among the children of the
// pointer's object, so a pointer that arrives with included text is met
// later in the same walk, and a pointer once expanded is never met again.
void expand_pass(Expansion& ex, OBJDESC* object, const char* pattern)
{
    unsigned long bound = object->level;
    for (OBJDESC* o = object; o != nullptr; o = OdlTraverseTree(o, bound)) {
        for (KEYWORD* k = o->first_keyword; k != nullptr; k = k->right_sibling)
            if (k->name != nullptr && OdlWildCardCompare(pattern, k->name)) expand_pointer(ex, k, pattern);
    }
}

// Whether a pointer's value begins with a quoted file name.
bool names_own_file(const KEYWORD* pointer)
{
    if (pointer->value == nullptr) return false;
    for (const char* p = pointer->value; *p != '\0'; ++p) {
        char c = *p;
        if (c == '(' || c == ')' || c == '{' || c == '}' || c == ',' || !odl::is_word_char(c))
            continue;
        return c == '"' || c == '\'';
    }
    return false;
}

} // namespace

namespace odl {

std::string include_file_key(KEYWORD* pointer)
{
    if (pointer == nullptr || !names_own_file(pointer)) return std::string();
    char* name = OdlGetFileName(pointer, nullptr, nullptr);
    if (name == nullptr) return std::string();
    std::string key = to_upper(name);
    KyFree(name);
    return key;
}

std::string node_file_key(const char* file_name)
{
    if (file_name == nullptr) return std::string();
    std::string copy(file_name);
    return to_upper(OdlExtractFilename(copy.data()));
}

} // namespace odl

OBJDESC* OdlExpandLabelFile(OBJDESC* object, const char* message_fname, MASK expand,
                            unsigned short suppress_messages)
{
    odl_suppress_messages = static_cast<short>(suppress_messages);
    if (object == nullptr) return nullptr;
    Expansion ex;
    ex.message_fname = message_fname;
    ex.suppress = suppress_messages;
    if (expand & ODL_EXPAND_STRUCTURE) expand_pass(ex, object, "^*STRUCTURE");
    if (expand & ODL_EXPAND_CATALOG) expand_pass(ex, object, "^*CATALOG");
    return object;
}

int ExpandIsRecursive(KEYWORD* keyword, const char* exp_fname)
{
    if (keyword == nullptr || exp_fname == nullptr) return 0;
    FileId file(exp_fname);
    if (FileId(keyword->file_name).same(file)) return 1;
    for (OBJDESC* o = keyword->parent; o != nullptr; o = o->parent)
        if (FileId(o->file_name).same(file)) return 1;
    return 0;
}

OBJDESC* OdlExtractExpansionTree(KEYWORD* expand_kwd)
{
    if (expand_kwd == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return nullptr;
    }
    std::string key = odl::include_file_key(expand_kwd);
    OBJDESC* object = expand_kwd->parent;
    if (key.empty() || object == nullptr) return nullptr;

    OBJDESC* root = OdlNewObjDesc("ROOT", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    for (KEYWORD* k = expand_kwd->right_sibling; k != nullptr;) {
        KEYWORD* next = k->right_sibling;
        if (odl::node_file_key(k->file_name) == key) OdlPasteKwd(OdlCutKwd(k), root);
        k = next;
    }
    for (OBJDESC* c = object->first_child; c != nullptr;) {
        OBJDESC* next = c->right_sibling;
        if (odl::node_file_key(c->file_name) == key) OdlPasteObjDesc(OdlCutObjDesc(c), root);
        c = next;
    }
    if (root->first_keyword == nullptr && root->first_child == nullptr) {
        OdlFreeTree(root);
        return nullptr;
    }
    if (root->first_child != nullptr) OdlSetObjFilename(root, root->first_child->file_name);
    if (root->first_keyword != nullptr) OdlSetObjFilename(root, root->first_keyword->file_name);
    return root;
}

void OdlChangeExpandFile(OBJDESC* object, KEYWORD* expand_kwd, const char* old_expand_fname,
                         const char* new_expand_path)
{
    if (object == nullptr || old_expand_fname == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return;
    }
    std::string old_key(old_expand_fname);
    auto rename_keywords = [&](KEYWORD* from) {
        for (KEYWORD* k = from; k != nullptr; k = k->right_sibling)
            if (odl::node_file_key(k->file_name) == old_key) OdlSetKwdFilename(k, new_expand_path);
    };
    bool pointer_here = expand_kwd != nullptr && expand_kwd->parent == object;
    rename_keywords(pointer_here ? expand_kwd : object->first_keyword);

    // Matching children, then the keywords and children of each of them,
    // with a work list in place of recursion.
    std::vector<OBJDESC*> pending;
    for (OBJDESC* c = object->first_child; c != nullptr; c = c->right_sibling) pending.push_back(c);
    for (std::size_t i = 0; i < pending.size(); ++i) {
        OBJDESC* c = pending[i];
        if (odl::node_file_key(c->file_name) != old_key) continue;
        OdlSetObjFilename(c, new_expand_path);
        rename_keywords(c->first_keyword);
        for (OBJDESC* g = c->first_child; g != nullptr; g = g->right_sibling) pending.push_back(g);
    }
}

int OdlChangeExpansionFile(KEYWORD* expand_kwd, const char* filename)
{
    if (expand_kwd == nullptr || expand_kwd->parent == nullptr || filename == nullptr) {
        if (expand_kwd == nullptr || filename == nullptr) odl_errno = ODL_ERR_NULL_ARGUMENT;
        return 1;
    }
    std::string old_key = odl::include_file_key(expand_kwd);
    if (old_key.empty()) return 1;
    OdlChangeExpandFile(expand_kwd->parent, expand_kwd, old_key.c_str(), filename);
    std::string path(filename);
    std::string value = "\"";
    value += OdlExtractFilename(path.data());
    value += '"';
    KyFree(expand_kwd->value);
    expand_kwd->value = OdlDupText(value.c_str());
    expand_kwd->size = value.size();
    expand_kwd->is_a_list = 0;
    return 0;
}

namespace {

// Whether the file that `pointer` names was brought into its object: one of
// the object's other keywords or one of its children came from it.
bool include_present(KEYWORD* pointer)
{
    const std::string key = odl::include_file_key(pointer);
    OBJDESC* object = pointer->parent;
    if (key.empty() || object == nullptr) return false;
    for (KEYWORD* k = object->first_keyword; k != nullptr; k = k->right_sibling)
        if (k != pointer && odl::node_file_key(k->file_name) == key) return true;
    for (OBJDESC* c = object->first_child; c != nullptr; c = c->right_sibling)
        if (odl::node_file_key(c->file_name) == key) return true;
    return false;
}

} // namespace

int OdlDropExpandedPointers(OBJDESC* object, const char* pattern)
{
    if (object == nullptr || pattern == nullptr) return 0;
    int dropped = 0;
    const unsigned long bound = object->level;
    for (OBJDESC* o = object; o != nullptr; o = OdlTraverseTree(o, bound)) {
        for (KEYWORD* k = o->first_keyword; k != nullptr;) {
            KEYWORD* next = k->right_sibling;
            if (k->name != nullptr && OdlWildCardCompare(pattern, k->name) && include_present(k)) {
                OdlFreeKwd(OdlCutKwd(k));
                ++dropped;
            }
            k = next;
        }
    }
    return dropped;
}

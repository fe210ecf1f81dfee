// Label tree nodes and the shared allocator: construction, copies, field
// ownership, freeing (including trees too wide or deep for recursion), and
// the message hook.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstring>
#include <string>
#include <vector>

#include "tagrove3.h"

namespace {

OBJDESC* new_object(const char* cls)
{
    return OdlNewObjDesc(cls, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
}

KEYWORD* new_keyword(const char* name, const char* value)
{
    return OdlNewKwd(name, value, nullptr, nullptr, nullptr, 0);
}

} // namespace

// KyMalloc returns zeroed memory and gives null for a size of zero or less. KyRealloc takes the
// block, its old size and the new size; a null block or a new size of 0 gives null and leaves the
// block alone, and growing keeps its contents.
TEST(Allocator, SizesAndNullHandling)
{
    EXPECT_EQ(KyMalloc(0), nullptr);
    EXPECT_EQ(KyMalloc(-5), nullptr);

    // Even a one-byte block comes back zeroed.
    char* one = KyMalloc(1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one[0], 0);

    char* block = KyMalloc(64);
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], 0) << "byte " << i;
    std::strcpy(block, "kept");

    EXPECT_EQ(KyRealloc(nullptr, 0, 10), nullptr);
    // A failed resize leaves the block alone and valid.
    EXPECT_EQ(KyRealloc(block, 64, 0), nullptr);
    EXPECT_STREQ(block, "kept");

    char* grown = KyRealloc(block, 64, 4096);
    ASSERT_NE(grown, nullptr);
    EXPECT_STREQ(grown, "kept");

    KyFree(nullptr);  // ignored
    KyFree(grown);
    KyFree(one);
}

// OdlOutOfMemory writes its message to standard output and exits with status 1; the death test
// checks both.
TEST(Allocator, OutOfMemoryMessageText)
{
    // Run in a child so that exit(1) does not end the test program; the
    // child's standard output is redirected to its standard error, which
    // the death test matches.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            OdlOutOfMemory();
        },
        ::testing::ExitedWithCode(1), "I'm out of memory and I can't get up!");
}

TEST(TreeNodes, NewObjectCopiesTextsAndStartsUnlinked)
{
    std::string cls = "IMAGE";
    // Arguments: class, pre, line, post and end comments, file name, group flag and line number; a
    // new node starts at level 0 with no links and empty application slots.
    OBJDESC* o = OdlNewObjDesc(cls.c_str(), "/* pre */", "/* line */", nullptr, "/* end */",
                               "a.lbl", 1, 42);
    // Changing the caller's buffer afterwards must not reach the node.
    cls[0] = 'X';  // the node holds its own copy
    EXPECT_STREQ(o->class_name, "IMAGE");
    EXPECT_STREQ(o->pre_comment, "/* pre */");
    EXPECT_STREQ(o->line_comment, "/* line */");
    EXPECT_EQ(o->post_comment, nullptr);
    EXPECT_STREQ(o->end_comment, "/* end */");
    EXPECT_STREQ(o->file_name, "a.lbl");
    EXPECT_EQ(o->is_a_group, 1);
    EXPECT_EQ(o->line_number, 42u);
    EXPECT_EQ(o->level, 0u);
    EXPECT_EQ(o->child_count, 0u);
    EXPECT_EQ(o->parent, nullptr);
    EXPECT_EQ(o->left_sibling, nullptr);
    EXPECT_EQ(o->right_sibling, nullptr);
    EXPECT_EQ(o->first_child, nullptr);
    EXPECT_EQ(o->last_child, nullptr);
    EXPECT_EQ(o->first_keyword, nullptr);
    EXPECT_EQ(o->last_keyword, nullptr);
    EXPECT_EQ(o->appl1, nullptr);
    EXPECT_EQ(o->appl2, nullptr);
    OdlFreeTree(o);
}

// is_a_pointer is set when the name starts with '^'; is_a_list only when the first character of
// the value is '(' or '{', so a leading space clears it. size is the value length, 12 for
// "(\"A.IMG\", 5)" and 13 with the space; a null value gives 0.
TEST(TreeNodes, KeywordFlagsAndSize)
{
    struct Row {
        const char* name;
        const char* value;
        unsigned short pointer, list;
        unsigned long size;
    } rows[] = {
        {"^IMAGE", "(\"A.IMG\", 5)", 1, 1, 12},
        {"^IMAGE", " (\"A.IMG\", 5)", 1, 0, 13},  // only the first character counts
        {"BANDS", "{1, 2}", 0, 1, 6},
        {"LINES", "5", 0, 0, 1},
        {"CCSD3ZF0000100000001NJPL3IF0PDSX00000001", nullptr, 0, 0, 0},
        {"EMPTY", "", 0, 0, 0},
    };
    for (const Row& r : rows) {
        // Arguments: name, value, pre and line comments, file name and line number.
        KEYWORD* k = OdlNewKwd(r.name, r.value, "/* c */", nullptr, "f.lbl", 7);
        SCOPED_TRACE(std::string(r.name) + " = " + (r.value ? r.value : "(none)"));
        EXPECT_EQ(k->is_a_pointer, r.pointer);
        EXPECT_EQ(k->is_a_list, r.list);
        EXPECT_EQ(k->size, r.size);
        EXPECT_EQ(k->line_number, 7u);
        EXPECT_STREQ(k->pre_comment, "/* c */");
        EXPECT_EQ(k->line_comment, nullptr);
        EXPECT_EQ(k->parent, nullptr);
        // OdlFreeKwd returns the next keyword, and null for one not in a list.
        EXPECT_EQ(OdlFreeKwd(k), nullptr);
    }
}

// OdlCopyObjDesc copies the node's fields and texts but not its keywords or children, and the copy
// starts at level 0. The sources are freed before the checks, so any text still shared would be
// reported by ASan.
TEST(TreeNodes, CopiesShareNoTextWithTheirSource)
{
    OBJDESC* src = OdlNewObjDesc("TABLE", "p", "l", "q", "e", "t.lbl", 1, 9);
    OdlPasteKwd(new_keyword("ROWS", "10"), src);
    OdlPasteObjDesc(new_object("COLUMN"), src);
    KEYWORD* ksrc = OdlNewKwd("^TABLE", "\"T.TAB\"", "pre", "line", "t.lbl", 3);

    OBJDESC* ocopy = OdlCopyObjDesc(src);
    KEYWORD* kcopy = OdlCopyKwd(ksrc);
    OdlFreeTree(src);
    OdlFreeKwd(ksrc);

    EXPECT_STREQ(ocopy->class_name, "TABLE");
    EXPECT_STREQ(ocopy->pre_comment, "p");
    EXPECT_STREQ(ocopy->line_comment, "l");
    EXPECT_STREQ(ocopy->post_comment, "q");
    EXPECT_STREQ(ocopy->end_comment, "e");
    EXPECT_STREQ(ocopy->file_name, "t.lbl");
    EXPECT_EQ(ocopy->is_a_group, 1);
    EXPECT_EQ(ocopy->line_number, 9u);
    EXPECT_EQ(ocopy->first_keyword, nullptr);  // no keywords, no children
    EXPECT_EQ(ocopy->first_child, nullptr);
    EXPECT_EQ(ocopy->level, 0u);

    EXPECT_STREQ(kcopy->name, "^TABLE");
    EXPECT_STREQ(kcopy->value, "\"T.TAB\"");
    EXPECT_EQ(kcopy->size, 7u);
    EXPECT_EQ(kcopy->is_a_pointer, 1);
    EXPECT_STREQ(kcopy->pre_comment, "pre");
    EXPECT_STREQ(kcopy->line_comment, "line");
    EXPECT_STREQ(kcopy->file_name, "t.lbl");
    EXPECT_EQ(kcopy->line_number, 3u);
    EXPECT_EQ(kcopy->parent, nullptr);

    OdlFreeTree(ocopy);
    OdlFreeKwd(kcopy);

    odl_errno = 0;
    EXPECT_EQ(OdlCopyObjDesc(nullptr), nullptr);
    // A null source sets odl_errno to 1.
    EXPECT_EQ(odl_errno, 1);
}

// Accessors return the node's stored pointers, not copies; for a null node each gives null with
// odl_errno 1, except OdlGetObjDescParent.
TEST(TreeNodes, AccessorsReturnFieldsAndFlagNullNodes)
{
    OBJDESC* o = OdlNewObjDesc("IMAGE", "pre", "line", "post", "end", "i.lbl", 0, 1);
    KEYWORD* k1 = OdlPasteKwd(OdlNewKwd("LINES", "5", "kp", "kl", "i.lbl", 2), o);
    KEYWORD* k2 = OdlPasteKwd(new_keyword("LINE_SAMPLES", "6"), o);

    EXPECT_EQ(OdlGetObjDescClassName(o), o->class_name);
    EXPECT_EQ(OdlGetObjPreComment(o), o->pre_comment);
    EXPECT_EQ(OdlGetObjLineComment(o), o->line_comment);
    EXPECT_EQ(OdlGetObjPostComment(o), o->post_comment);
    EXPECT_EQ(OdlGetObjEndComment(o), o->end_comment);
    EXPECT_EQ(OdlGetObjFilename(o), o->file_name);
    char *pre, *line, *post, *end;
    // Fills all four outputs with the object's stored comments.
    OdlGetObjComments(o, &pre, &line, &post, &end);
    EXPECT_STREQ(pre, "pre");
    EXPECT_STREQ(line, "line");
    EXPECT_STREQ(post, "post");
    EXPECT_STREQ(end, "end");
    EXPECT_EQ(OdlGetFirstKwd(o), k1);
    EXPECT_EQ(OdlGetNextKwd(k1), k2);
    EXPECT_EQ(OdlGetNextKwd(k2), nullptr);
    EXPECT_STREQ(OdlGetKwdName(k1), "LINES");
    EXPECT_STREQ(OdlGetKwdValue(k1), "5");
    EXPECT_STREQ(OdlGetKwdPreComment(k1), "kp");
    EXPECT_STREQ(OdlGetKwdLineComment(k1), "kl");
    EXPECT_STREQ(OdlGetKwdFilename(k1), "i.lbl");

    odl_errno = 0;
    EXPECT_EQ(OdlGetObjDescParent(nullptr), nullptr);
    EXPECT_EQ(odl_errno, 0);  // the one accessor that stays silent

    using ObjGetter = char* (*)(OBJDESC*);
    for (ObjGetter get : {OdlGetObjDescClassName, OdlGetObjPreComment, OdlGetObjLineComment,
                          OdlGetObjPostComment, OdlGetObjEndComment, OdlGetObjFilename}) {
        odl_errno = 0;
        EXPECT_EQ(get(nullptr), nullptr);
        EXPECT_EQ(odl_errno, 1);
    }
    using KwdGetter = char* (*)(KEYWORD*);
    for (KwdGetter get : {OdlGetKwdName, OdlGetKwdValue, OdlGetKwdPreComment,
                          OdlGetKwdLineComment, OdlGetKwdFilename}) {
        odl_errno = 0;
        EXPECT_EQ(get(nullptr), nullptr);
        EXPECT_EQ(odl_errno, 1);
    }
    odl_errno = 0;
    EXPECT_EQ(OdlGetFirstKwd(nullptr), nullptr);
    EXPECT_EQ(odl_errno, 1);
    OdlFreeTree(o);
}

// Every node read from one file points at one copy of the file's name;
// the copy lives while any node of any tree uses it, across cut, paste and
// copy between trees.  (ASan reports any early or double free.)
TEST(TreeNodes, FileNamesAreSharedUntilTheirLastUserGoes)
{
    // A path longer than 80 characters.
    const std::string path = "/archive/volume/" + std::string(80, 'd') + "/LABEL.LBL";
    auto parse = [&](const char* text) {
        std::string buffer = text;
        // The text is copied into a writable buffer for each call; both parses use the same path.
        return OdlParseFile(path.c_str(), nullptr, buffer.data(), nullptr, nullptr, 1, 1, 1, 0);
    };
    OBJDESC* one = parse("A = 1\nOBJECT = T\n  B = 2\nEND_OBJECT\nEND\n");
    OBJDESC* two = parse("C = 3\nEND\n");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    // Nodes of both trees point at this one text, so the sharing spans trees parsed separately.
    char* shared = one->file_name;
    EXPECT_EQ(path, shared);
    EXPECT_EQ(one->first_keyword->file_name, shared);
    EXPECT_EQ(one->first_child->file_name, shared);
    EXPECT_EQ(one->first_child->first_keyword->file_name, shared);
    EXPECT_EQ(two->first_keyword->file_name, shared);

    // An application's own copy of the same text stays its node's own.
    KEYWORD* own = OdlNewKwd("D", "4", nullptr, nullptr, nullptr, 0);
    // OdlDupText gives this keyword a private copy of the same text; freeing it must not release
    // the shared one.
    own->file_name = OdlDupText(path.c_str());

    // Moves a subtree from one tree to the other, copies a keyword out of one, and copies the
    // moved object; the shared name must outlive the tree it first came from.
    OBJDESC* moved = OdlPasteObjDesc(OdlCutObjDesc(one->first_child), two);
    KEYWORD* copy = OdlCopyKwd(one->first_keyword);
    OBJDESC* renamed = OdlCopyObjDesc(moved);
    // Renaming the copy replaces only that node's name.
    OdlSetObjFilename(renamed, "/other/place.lbl");
    OdlFreeKwd(own);
    OdlFreeTree(one);
    EXPECT_EQ(path, moved->file_name);
    EXPECT_EQ(path, moved->first_keyword->file_name);
    EXPECT_EQ(path, two->file_name);
    OdlFreeTree(two);
    EXPECT_EQ(path, copy->file_name);
    EXPECT_STREQ(renamed->file_name, "/other/place.lbl");
    OdlFreeKwd(copy);

    // Once its last user is gone a name is made afresh.
    OBJDESC* again = parse("E = 5\nEND\n");
    EXPECT_EQ(path, again->first_keyword->file_name);
    OdlFreeTree(again);
    OdlFreeTree(renamed);
}

TEST(TreeNodes, SettersCopyAndAcceptTheirOwnText)
{
    OBJDESC* o = OdlNewObjDesc("IMAGE", nullptr, nullptr, nullptr, nullptr, "old.lbl", 0, 0);
    // Passing a node's own field works because the new text is copied before the old one is freed.
    OdlSetObjFilename(o, OdlGetObjFilename(o));  // own text: copied before freed
    EXPECT_STREQ(o->file_name, "old.lbl");

    std::string text = "/* note */";
    OdlSetObjComments(o, text.c_str(), "l", "p", "e");
    text[0] = 'X';
    EXPECT_STREQ(o->pre_comment, "/* note */");
    EXPECT_STREQ(o->line_comment, "l");
    EXPECT_STREQ(o->post_comment, "p");
    EXPECT_STREQ(o->end_comment, "e");
    // A null comment clears the field.
    OdlSetObjLineComment(o, nullptr);
    EXPECT_EQ(o->line_comment, nullptr);

    KEYWORD* k = new_keyword("A", "1");
    OdlSetKwdPreComment(k, "kp");
    OdlSetKwdLineComment(k, "kl");
    OdlSetKwdFilename(k, "k.lbl");
    OdlSetKwdFilename(k, k->file_name);
    EXPECT_STREQ(k->pre_comment, "kp");
    EXPECT_STREQ(k->line_comment, "kl");
    EXPECT_STREQ(k->file_name, "k.lbl");

    odl_errno = 0;
    // Setters on a null node set odl_errno to 1.
    OdlSetObjPreComment(nullptr, "x");
    EXPECT_EQ(odl_errno, 1);
    OdlFreeKwd(k);
    OdlFreeTree(o);
}

TEST(TreeNodes, FreeKeywordReturnsTheNextOne)
{
    OBJDESC* o = new_object("IMAGE");
    KEYWORD* first = OdlPasteKwd(new_keyword("A", "1"), o);
    KEYWORD* second = OdlPasteKwd(new_keyword("B", "2"), o);
    OdlPasteKwd(new_keyword("C", "3"), o);

    // Cutting unlinks first from o, so o->first_keyword moves on to second.
    OdlCutKwd(first);
    EXPECT_EQ(OdlFreeKwd(nullptr), nullptr);
    // An unlinked keyword has no next one; a linked one returns its sibling.
    EXPECT_EQ(OdlFreeKwd(first), nullptr);
    EXPECT_EQ(o->first_keyword, second);

    // Frees every keyword of o, returns null and empties both of its keyword links.
    EXPECT_EQ(OdlFreeAllKwds(o), nullptr);
    EXPECT_EQ(o->first_keyword, nullptr);
    EXPECT_EQ(o->last_keyword, nullptr);
    OdlFreeTree(o);

    // Freeing a list by repeated calls from its first member.
    OBJDESC* p = new_object("P");
    KEYWORD* a = OdlPasteKwd(new_keyword("A", "1"), p);
    KEYWORD* b = OdlPasteKwd(new_keyword("B", "2"), p);
    // Freeing a keyword still linked returns its right sibling, so a list can be freed by calling
    // on each result in turn.
    EXPECT_EQ(OdlFreeKwd(a), b);
    EXPECT_EQ(OdlFreeKwd(b), nullptr);
    // Both keywords are already freed, so the object's links are cleared before the tree is freed,
    // or it would reach them again.
    p->first_keyword = p->last_keyword = nullptr;
    OdlFreeTree(p);
}

TEST(TreeNodes, FreeingACutChildLeavesTheRestIntact)
{
    OBJDESC* root = new_object("ROOT");
    OBJDESC* a = OdlPasteObjDesc(new_object("A"), root);
    OBJDESC* b = OdlPasteObjDesc(new_object("B"), root);
    OBJDESC* c = OdlPasteObjDesc(new_object("C"), root);
    OdlPasteObjDesc(new_object("B1"), b);
    OdlPasteKwd(new_keyword("K", "1"), b);

    // The cut removes B from the root's children and relinks A and C; freeing it takes B1 and K
    // with it.
    EXPECT_EQ(OdlFreeTree(OdlCutObjDesc(b)), nullptr);
    EXPECT_EQ(root->first_child, a);
    EXPECT_EQ(a->right_sibling, c);
    EXPECT_EQ(c->left_sibling, a);
    EXPECT_STREQ(a->class_name, "A");  // still readable under ASan
    EXPECT_STREQ(c->class_name, "C");
    OdlFreeTree(root);
}

// A label with 200,000 sibling objects, each holding a keyword and a child,
// under a chain nested 2,000 deep: freeing must not recurse per node.
TEST(TreeNodes, FreesVeryWideAndDeepTrees)
{
    OBJDESC* root = new_object("ROOT");
    OBJDESC* deep = root;
    // Each node is one level below the last, counting from the root at 0, so the 2000th is at
    // level 2000.
    for (int i = 0; i < 2000; ++i) deep = OdlPasteObjDesc(new_object("GROUP_X"), deep);
    EXPECT_EQ(deep->level, 2000u);

    OBJDESC* table = OdlPasteObjDesc(new_object("TABLE"), root);
    // Adds 400,001 objects and 200,000 keywords under a single table.
    for (int i = 0; i < 200000; ++i) {
        OBJDESC* column = OdlPasteObjDesc(new_object("COLUMN"), table);
        OdlPasteKwd(new_keyword("NAME", "X"), column);
        OdlPasteObjDesc(new_object("BIT_COLUMN"), column);
    }
    // Only direct children are counted, not the BIT_COLUMNs beneath them.
    EXPECT_EQ(OdlGetObjDescChildCount(table), 200000u);
    EXPECT_EQ(OdlFreeTree(root), nullptr);  // ASan's leak check covers the rest
}

// The default hook writes the text plus a newline to standard error. Installed hooks get the kind,
// a null title and the text; a null text posts nothing.
TEST(MessageHook, DefaultWritesToStandardErrorAndHooksRecord)
{
    testing::internal::CaptureStderr();
    OdlPostMessage(ODL_MESSAGE_NOTE, "Line 3: Unable to locate required format file: X.FMT");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Line 3: Unable to locate required format file: X.FMT\n");

    // Static because a lambda with no captures is needed to convert to the hook's function-pointer
    // type.
    static std::vector<std::pair<int, std::string>> seen;
    seen.clear();
    OdlMessageHook previous = OdlSetMessageHook(
        [](int kind, const char* title, const char* text) {
            EXPECT_EQ(title, nullptr);
            seen.emplace_back(kind, text);
        });
    OdlPostMessage(ODL_MESSAGE_NOTE, "first");
    OdlPostMessage(ODL_MESSAGE_ERROR, "second");
    OdlPostMessage(ODL_MESSAGE_ERROR, nullptr);  // nothing to show
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(ODL_MESSAGE_NOTE, std::string("first")));
    EXPECT_EQ(seen[1], std::make_pair(ODL_MESSAGE_ERROR, std::string("second")));

    // Restoring: setting returns the hook it replaces; null means default.
    OdlMessageHook mine = OdlSetMessageHook(nullptr);
    EXPECT_NE(mine, nullptr);
    // Setting null restored the default that was in force at the start, so installing previous
    // returns that same pointer.
    EXPECT_EQ(OdlSetMessageHook(previous), previous);
}

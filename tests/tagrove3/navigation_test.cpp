// Tree navigation and editing: the walk, the five search scopes, wildcard
// matching, keyword searches, cut and paste, and the value readings and
// word scanners.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tagrove3.h"

namespace {

OBJDESC* object(const char* cls, OBJDESC* parent = nullptr)
{
    OBJDESC* o = OdlNewObjDesc(cls, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    if (parent != nullptr) OdlPasteObjDesc(o, parent);
    return o;
}

KEYWORD* keyword(const char* name, const char* value, OBJDESC* owner = nullptr)
{
    KEYWORD* k = OdlNewKwd(name, value, nullptr, nullptr, nullptr, 0);
    if (owner != nullptr) OdlPasteKwd(k, owner);
    return k;
}

std::string name_of(const OBJDESC* o)
{
    for (KEYWORD* k = o->first_keyword; k != nullptr; k = k->right_sibling)
        if (std::string(k->name) == "ID") return k->value;
    return "?";
}

// ROOT
//   A IMAGE          (NAME = "A")
//     A1 COLUMN
//   B TABLE          (NAME = "B")
//     B1 COLUMN      (NAME = OTHER, NAME = WANTED)
//     B2 COLUMN      (NAME = WANTED)
//     B3 COLUMN      (NAME without value)
//   C SPECTRUM
//     C1 COLUMN
// Each object carries ID = its short name for the visit lists.
class LabelTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = object("ROOT");
        keyword("ID", "ROOT", root);
        keyword("PDS_VERSION_ID", "PDS3", root);
        a = make("A", "IMAGE", root);
        keyword("NAME", "A", a);
        a1 = make("A1", "COLUMN", a);
        b = make("B", "TABLE", root);
        keyword("NAME", "B", b);
        b1 = make("B1", "COLUMN", b);
        keyword("NAME", "OTHER", b1);
        keyword("NAME", "WANTED", b1);
        b2 = make("B2", "COLUMN", b);
        keyword("NAME", "WANTED", b2);
        b3 = make("B3", "COLUMN", b);
        keyword("NAME", nullptr, b3);
        c = make("C", "SPECTRUM", root);
        c1 = make("C1", "COLUMN", c);
    }
    void TearDown() override { OdlFreeTree(root); }

    OBJDESC* make(const char* id, const char* cls, OBJDESC* parent)
    {
        OBJDESC* o = object(cls, parent);
        keyword("ID", id, o);
        return o;
    }

    // Every object a search visits, in order: with no patterns every
    // candidate passes, so positions 1, 2, ... enumerate them.
    std::string visits(OBJDESC* start, unsigned short scope)
    {
        std::string out;
        for (unsigned long pos = 1;; ++pos) {
            OBJDESC* o = OdlFindObjDesc(start, nullptr, nullptr, nullptr, pos, scope);
            if (o == nullptr) break;
            if (!out.empty()) out += ' ';
            out += name_of(o);
        }
        return out;
    }

    OBJDESC *root, *a, *a1, *b, *b1, *b2, *b3, *c, *c1;
};

} // namespace

TEST_F(LabelTree, TraverseWalksPreOrderWithinTheBound)
{
    std::string order;
    for (OBJDESC* o = root; o != nullptr; o = OdlTraverseTree(o, 0))
        order += name_of(o) + " ";
    EXPECT_EQ(order, "ROOT A A1 B B1 B2 B3 C C1 ");

    order.clear();
    for (OBJDESC* o = b; o != nullptr; o = OdlTraverseTree(o, b->level))
        order += name_of(o) + " ";
    EXPECT_EQ(order, "B B1 B2 B3 ");

    odl_errno = 0;
    EXPECT_EQ(OdlTraverseTree(nullptr, 0), nullptr);
    EXPECT_EQ(odl_errno, 1);
}

TEST_F(LabelTree, SearchScopesVisitTheirCandidatesInOrder)
{
    struct Row {
        OBJDESC* start;
        unsigned short scope;
        const char* visits;
    } rows[] = {
        {root, 0, "ROOT A A1 B B1 B2 B3 C C1"},
        {b, 0, "B B1 B2 B3"},
        {a1, 0, "A1"},  // no children: the start object alone
        {b, 1, "B B1 B2 B3 C C1"},  // never the root or A
        {b2, 1, "B2 B3 C C1"},
        {root, 2, "ROOT A B C"},
        {b, 2, "B B1 B2 B3"},
        {a1, 2, "A1"},
        {b1, 3, "B1 B2 B3"},  // from the first child: all children
        {b3, 3, "B3"},        // from the last: itself only
        {b, 4, "B"},
        {b, 77, "B B1 B2 B3 C C1"},  // unknown scopes search like 1
    };
    for (const Row& r : rows) {
        EXPECT_EQ(visits(r.start, r.scope), r.visits)
            << "from " << name_of(r.start) << " scope " << r.scope;
    }
}

TEST_F(LabelTree, FindObjectByClassKeywordAndPosition)
{
    EXPECT_EQ(OdlFindObjDesc(root, "*TABLE", nullptr, nullptr, 0, 1), b);
    EXPECT_EQ(OdlFindObjDesc(root, "COLUMN", nullptr, nullptr, 0, 1), a1);
    EXPECT_EQ(OdlFindObjDesc(root, "COLUMN", nullptr, nullptr, 3, 1), b2);
    EXPECT_EQ(OdlFindObjDesc(root, "COLUMN", nullptr, nullptr, 6, 1), nullptr);

    // The start object is a candidate: positions 0 and 1 return it.
    EXPECT_EQ(OdlFindObjDesc(b1, "COLUMN", nullptr, nullptr, 0, 3), b1);
    EXPECT_EQ(OdlFindObjDesc(b1, "COLUMN", nullptr, nullptr, 1, 3), b1);
    EXPECT_EQ(OdlFindObjDesc(b1, "COLUMN", nullptr, nullptr, 2, 3), b2);

    // Only the first NAME keyword of an object is compared with the value.
    EXPECT_EQ(OdlFindObjDesc(root, "COLUMN", "NAME", "WANTED", 0, 1), b2);
    EXPECT_EQ(OdlFindObjDesc(root, "COLUMN", "NAME", "OTHER", 0, 1), b1);
    EXPECT_EQ(OdlFindObjDesc(root, "COLUMN", "NAME", "*", 3, 1), nullptr);  // B3 has no value
    EXPECT_EQ(OdlFindObjDesc(root, "COLUMN", "NAME", nullptr, 3, 1), b3);
    // A value pattern without a keyword name matches nothing.
    EXPECT_EQ(OdlFindObjDesc(root, nullptr, nullptr, "WANTED", 0, 1), nullptr);
    // Keywords of descendants do not count for their ancestors.
    EXPECT_EQ(OdlFindObjDesc(root, "TABLE", "NAME", "WANTED", 0, 1), nullptr);

    // An object without class never matches a class pattern.
    OBJDESC* nameless = object(nullptr, c);
    EXPECT_EQ(OdlFindObjDesc(c, "*", nullptr, nullptr, 3, 0), nullptr);
    EXPECT_EQ(OdlFindObjDesc(c, nullptr, nullptr, nullptr, 3, 0), nameless);

    odl_errno = 0;
    EXPECT_EQ(OdlFindObjDesc(nullptr, "X", nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(odl_errno, 1);
}

TEST_F(LabelTree, FindAndStepThroughKeywords)
{
    KEYWORD* k = OdlFindKwd(root, "NAME", nullptr, 0, 1);
    EXPECT_STREQ(k->value, "A");
    k = OdlFindKwd(root, "NAME", "WANTED", 2, 1);  // counted over all objects
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->parent, b2);
    EXPECT_EQ(OdlFindKwd(b3, "NAME", "*", 0, 4), nullptr);  // no value: no match
    EXPECT_EQ(OdlFindKwd(b3, "NAME", nullptr, 0, 4), b3->last_keyword);
    EXPECT_EQ(OdlFindKwd(root, "NAME", nullptr, 0, 4), nullptr);  // own keywords only
    EXPECT_EQ(OdlFindKwd(root, "*VERSION*", nullptr, 0, 4)->value, std::string("PDS3"));
    EXPECT_EQ(OdlFindKwd(b, "ID", nullptr, 3, 2)->parent, b2);  // B, then its children

    // Stepping through the matches of one object with the right sibling of
    // the last match.
    std::vector<std::string> values;
    for (KEYWORD* m = OdlNextKwd(b1->first_keyword, "NAME", nullptr, 0, 4); m != nullptr;
         m = m->right_sibling ? OdlNextKwd(m->right_sibling, "NAME", nullptr, 0, 4) : nullptr)
        values.push_back(m->value);
    EXPECT_EQ(values, (std::vector<std::string>{"OTHER", "WANTED"}));

    // From a keyword, the search goes on into the objects after its own.
    KEYWORD* next = OdlNextKwd(b1->last_keyword, "NAME", "WANTED", 2, 1);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->parent, b2);

    odl_errno = 0;
    EXPECT_EQ(OdlNextKwd(nullptr, "NAME", nullptr, 0, 4), nullptr);
    EXPECT_EQ(odl_errno, 1);
    odl_errno = 0;
    EXPECT_EQ(OdlFindKwd(nullptr, "NAME", nullptr, 0, 4), nullptr);
    EXPECT_EQ(odl_errno, 1);
}

TEST(WildCard, PatternTable)
{
    struct Row {
        const char* pattern;
        const char* text;
        int match;
    } rows[] = {
        {"*", "", 1},
        {"*", "ANYTHING", 1},
        {"", "", 1},
        {"", "A", 0},
        {"IMAGE", "IMAGE", 1},
        {"IMAGE", "image", 0},  // case-sensitive
        {"*IMAGE", "IMAGE", 1},
        {"*IMAGE", "BROWSE_IMAGE", 1},
        {"*IMAGE", "IMAGE_HEADER", 0},
        {"ROW*PREFIX*BYTES", "ROW_PREFIX_BYTES", 1},
        {"ROW*PREFIX*BYTES", "ROWPREFIXBYTES", 1},
        {"ROW*PREFIX*BYTES", "ROW_SUFFIX_BYTES", 0},
        {"^*STRUCTURE", "^TABLE_STRUCTURE", 1},
        {"^*STRUCTURE", "^STRUCTURE", 1},
        {"^*STRUCTURE", "TABLE_STRUCTURE", 0},
        {"A*", "AXB", 1},
        {"A*", "A*B", 0},  // a '*' facing a '*' takes that character only
        {"A*", "A*", 1},
        {"*B", "A*B", 1},
        {"A*C*E", "ABCDE", 1},
        {"A*C*E", "ABCDEF", 0},
        {"*A", "", 0},
        {"**", "", 0},  // a '*' that is not last never meets the text's end
        {"A*", "A", 1},
        {"A**", "A", 0},
        {"A*A*A*A*A*B", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAC", 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(OdlWildCardCompare(r.pattern, r.text), r.match)
            << "\"" << r.pattern << "\" vs \"" << r.text << "\"";
    EXPECT_EQ(OdlWildCardCompare(nullptr, "A"), 0);
    EXPECT_EQ(OdlWildCardCompare("*", nullptr), 0);
}

TEST(WildCard, LongTextsNeedNoRecursion)
{
    std::string text(2000000, 'x');
    text[1000000] = 'Q';
    EXPECT_EQ(OdlWildCardCompare("*Q*", text.c_str()), 1);
    EXPECT_EQ(OdlWildCardCompare("*Z*", text.c_str()), 0);
    EXPECT_EQ(OdlWildCardCompare("x*x", text.c_str()), 1);
    // Around the size where the work rows move from the stack to the heap.
    for (size_t n : {126u, 127u, 128u, 129u}) {
        std::string t = std::string(n - 1, 'x') + "Q";
        EXPECT_EQ(OdlWildCardCompare("*Q", t.c_str()), 1) << n;
        EXPECT_EQ(OdlWildCardCompare("x*x", t.c_str()), 0) << n;
    }
}

TEST_F(LabelTree, CutKeepsNeighboursLinkedAndStoredCountUnchanged)
{
    b->child_count = 3;  // as the parser stores it
    EXPECT_EQ(OdlCutObjDesc(b2), b2);
    EXPECT_EQ(b1->right_sibling, b3);
    EXPECT_EQ(b3->left_sibling, b1);
    EXPECT_EQ(b2->parent, nullptr);
    EXPECT_EQ(b2->left_sibling, nullptr);
    EXPECT_EQ(b2->right_sibling, nullptr);
    EXPECT_EQ(b2->first_keyword->value, std::string("B2"));  // keeps its keywords
    EXPECT_EQ(b->child_count, 3u);
    EXPECT_EQ(OdlGetObjDescChildCount(b), 2u);

    // Cutting the first and last child moves the parent's ends on.
    OdlCutObjDesc(b1);
    EXPECT_EQ(b->first_child, b3);
    OdlCutObjDesc(b3);
    EXPECT_EQ(b->first_child, nullptr);
    EXPECT_EQ(b->last_child, nullptr);
    EXPECT_EQ(OdlCutObjDesc(b1), b1);  // no parent: unchanged
    odl_errno = 0;
    EXPECT_EQ(OdlCutObjDesc(nullptr), nullptr);
    EXPECT_EQ(odl_errno, 1);
    OdlFreeTree(b1);
    OdlFreeTree(b2);
    OdlFreeTree(b3);
}

TEST_F(LabelTree, PasteSetsLevelsAndEnds)
{
    // A subtree three levels deep pasted under a level-2 object.
    OBJDESC* top = object("X");
    OBJDESC* mid = object("Y", top);
    OBJDESC* low = object("Z", mid);
    EXPECT_EQ(OdlPasteObjDesc(top, b1), top);
    EXPECT_EQ(b1->level, 2u);
    EXPECT_EQ(top->level, 3u);
    EXPECT_EQ(mid->level, 4u);
    EXPECT_EQ(low->level, 5u);
    EXPECT_EQ(OdlGetObjDescLevel(low), 5u);

    OBJDESC* first = object("FIRST");
    EXPECT_EQ(OdlPasteObjDescBefore(first, b1), first);
    EXPECT_EQ(b->first_child, first);
    EXPECT_EQ(first->right_sibling, b1);
    EXPECT_EQ(b1->left_sibling, first);
    EXPECT_EQ(first->level, 2u);

    OBJDESC* last = object("LAST");
    EXPECT_EQ(OdlPasteObjDescAfter(last, b3), last);
    EXPECT_EQ(b->last_child, last);
    EXPECT_EQ(b3->right_sibling, last);

    OBJDESC* middle = object("MIDDLE");
    OdlPasteObjDescAfter(middle, b1);
    EXPECT_EQ(b1->right_sibling, middle);
    EXPECT_EQ(middle->right_sibling, b2);
    EXPECT_EQ(b2->left_sibling, middle);
    EXPECT_EQ(OdlGetObjDescChildCount(b), 6u);
}

TEST_F(LabelTree, PasteRefusalsLeaveTheTreeAsItWas)
{
    OBJDESC* loose = object("LOOSE");
    odl_errno = 0;
    EXPECT_EQ(OdlPasteObjDescBefore(loose, root), nullptr);
    EXPECT_EQ(odl_errno, 10);
    odl_errno = 0;
    EXPECT_EQ(OdlPasteObjDescAfter(loose, root), nullptr);
    EXPECT_EQ(odl_errno, 10);
    EXPECT_EQ(root->right_sibling, nullptr);

    odl_errno = 0;
    EXPECT_EQ(OdlPasteObjDesc(loose, nullptr), nullptr);
    EXPECT_EQ(odl_errno, 1);
    odl_errno = 0;
    EXPECT_EQ(OdlPasteObjDescBefore(loose, nullptr), loose);
    EXPECT_EQ(odl_errno, 1);
    OdlFreeTree(loose);

    // Pasting an object into its own subtree would make a cycle.
    odl_errno = 0;
    EXPECT_EQ(OdlPasteObjDesc(b, b2), nullptr);
    EXPECT_EQ(odl_errno, 1);
    EXPECT_EQ(OdlPasteObjDesc(b, b), nullptr);
    EXPECT_EQ(OdlPasteObjDescAfter(b, b1), nullptr);
    EXPECT_EQ(b->parent, root);
    EXPECT_EQ(b2->parent, b);
    EXPECT_EQ(visits(root, 0), "ROOT A A1 B B1 B2 B3 C C1");
}

TEST_F(LabelTree, PastingAnAttachedObjectMovesIt)
{
    EXPECT_EQ(OdlPasteObjDesc(b2, c), b2);
    EXPECT_EQ(visits(root, 0), "ROOT A A1 B B1 B3 C C1 B2");
    EXPECT_EQ(b1->right_sibling, b3);
    EXPECT_EQ(b2->level, 2u);
    OdlPasteObjDescBefore(b1, a1);
    EXPECT_EQ(visits(root, 0), "ROOT A B1 A1 B B3 C C1 B2");
    EXPECT_EQ(b->first_child, b3);
}

TEST_F(LabelTree, KeywordCutAndPaste)
{
    KEYWORD* id = b1->first_keyword;
    KEYWORD* other = id->right_sibling;
    KEYWORD* wanted = b1->last_keyword;

    EXPECT_EQ(OdlCutKwd(other), other);
    EXPECT_EQ(id->right_sibling, wanted);
    EXPECT_EQ(wanted->left_sibling, id);
    EXPECT_EQ(other->parent, nullptr);

    EXPECT_EQ(OdlPasteKwdBefore(other, id), other);
    EXPECT_EQ(b1->first_keyword, other);
    EXPECT_EQ(other->parent, b1);
    KEYWORD* tail = keyword("TAIL", "1");
    EXPECT_EQ(OdlPasteKwdAfter(tail, wanted), tail);
    EXPECT_EQ(b1->last_keyword, tail);
    KEYWORD* mid = keyword("MID", "2");
    OdlPasteKwdAfter(mid, other);
    std::string names;
    for (KEYWORD* k = b1->first_keyword; k; k = k->right_sibling) names += std::string(k->name) + " ";
    EXPECT_EQ(names, "NAME MID ID NAME TAIL ");

    // Cutting the ends moves the object's first and last keyword on.
    OdlCutKwd(other);
    OdlCutKwd(tail);
    EXPECT_EQ(b1->first_keyword, mid);
    EXPECT_EQ(b1->last_keyword, wanted);
    OdlFreeKwd(other);

    // A keyword still in another list is moved, not linked twice.
    OdlPasteKwd(mid, c1);
    EXPECT_EQ(b1->first_keyword, id);
    EXPECT_EQ(c1->last_keyword, mid);
    EXPECT_EQ(mid->parent, c1);

    odl_errno = 0;
    EXPECT_EQ(OdlPasteKwd(tail, nullptr), nullptr);
    EXPECT_EQ(odl_errno, 1);
    odl_errno = 0;
    EXPECT_EQ(OdlPasteKwdBefore(nullptr, id), nullptr);
    EXPECT_EQ(odl_errno, 1);
    odl_errno = 0;
    KEYWORD* loose = keyword("LOOSE", "1");
    EXPECT_EQ(OdlPasteKwdAfter(tail, loose), nullptr);  // beside a keyword of no object
    EXPECT_EQ(odl_errno, 10);
    OdlFreeKwd(loose);
    OdlFreeKwd(tail);
    odl_errno = 0;
    EXPECT_EQ(OdlCutKwd(nullptr), nullptr);
    EXPECT_EQ(odl_errno, 1);
}

TEST(Readings, LabelVersionPrefersPdsVersionId)
{
    OBJDESC* root = object("ROOT");
    OBJDESC* child = object("IMAGE", root);
    keyword("PDS_VERSION_ID", "PDS3", child);
    EXPECT_EQ(OdlGetLabelVersion(root), nullptr);  // own keywords only
    keyword("ODL_VERSION_ID", "ODL1", root);
    EXPECT_STREQ(OdlGetLabelVersion(root), "ODL1");
    keyword("ODL_VERSION_NUMBER", "2", root);
    EXPECT_STREQ(OdlGetLabelVersion(root), "2");
    keyword("PDS_VERSION_ID", "PDS3", root);
    EXPECT_STREQ(OdlGetLabelVersion(root), "PDS3");
    odl_errno = 0;
    EXPECT_EQ(OdlGetLabelVersion(nullptr), nullptr);
    EXPECT_EQ(odl_errno, 1);
    OdlFreeTree(root);
}

TEST(Readings, KeywordUnits)
{
    struct Row {
        const char* value;
        const char* unit;
    } rows[] = {
        {"5 <km>", "<KM>"},
        {"5.2 <m/s> trailing", "<M/S>"},
        {"(1 <deg>, 2 <rad>)", "<DEG>"},
        {"5 <km", "<KM"},
        {"5", nullptr},
    };
    for (const Row& r : rows) {
        KEYWORD* k = keyword("X", r.value);
        char* unit = OdlGetKwdUnit(k);
        if (r.unit == nullptr) {
            EXPECT_EQ(unit, nullptr) << r.value;
        } else {
            EXPECT_STREQ(unit, r.unit) << r.value;
        }
        EXPECT_STREQ(k->value, r.value);  // the value stays
        KyFree(unit);
        OdlFreeKwd(k);
    }
    KEYWORD* none = keyword("X", nullptr);
    EXPECT_EQ(OdlGetKwdUnit(none), nullptr);
    OdlFreeKwd(none);
    odl_errno = 0;
    EXPECT_EQ(OdlGetKwdUnit(nullptr), nullptr);
    EXPECT_EQ(odl_errno, 1);
}

TEST(Readings, AllKeywordValuesAsAFlatList)
{
    struct Row {
        const char* value;
        std::vector<std::string> elements;
    } rows[] = {
        {"{(1, 2), (3, 4)}", {"1", "2", "3", "4"}},
        {"512", {"512"}},
        {"(\"A.IMG\" , 5 <BYTES>)", {"\"A.IMG\"", "5 <BYTES>"}},
        {"(A,\n     B)", {"A", "B"}},
        {"{}", {}},
        {"", {}},
    };
    for (const Row& r : rows) {
        KEYWORD* k = keyword("X", r.value);
        std::vector<std::string> got;
        CV_STRING_LIST* list = OdlGetAllKwdValues(k);
        if (r.elements.empty()) {
            EXPECT_EQ(list, nullptr) << r.value;
        }
        while (list != nullptr) {
            got.emplace_back(list->text);
            CV_STRING_LIST* next = list->next;
            KyFree(list->text);
            KyFree(list);
            list = next;
        }
        EXPECT_EQ(got, r.elements) << r.value;
        EXPECT_STREQ(k->value, r.value);
        OdlFreeKwd(k);
    }
    odl_errno = 0;
    EXPECT_EQ(OdlGetAllKwdValues(nullptr), nullptr);
    EXPECT_EQ(odl_errno, 1);
}

TEST(Scanners, WordsAndListElements)
{
    char text[] = "  NAME\t= \x7F\xE9VALUE";
    EXPECT_EQ(OdlFirstWord(text), text + 2);
    EXPECT_EQ(OdlNextWord(text + 2), text + 7);  // the '='
    EXPECT_EQ(OdlNextWord(text + 7), text + 11);  // DEL and 0xE9 separate words
    char empty[] = "   ";
    EXPECT_EQ(*OdlFirstWord(empty), '\0');
    EXPECT_EQ(OdlFirstWord(nullptr), nullptr);

    struct Row {
        const char* text;
        size_t start, end;             // OdlValueStart, OdlValueEnd from there
        size_t row_start, row_end;     // OdlValueRowStart, OdlValueRowEnd from there
    } rows[] = {
        {"{(1 , 2), (3)}", 2, 2, 2, 6},
        {" \n,  ABC  ", 5, 7, 0, 0},
        {"(A, B\n)", 1, 1, 1, 4},
        {"XYZ", 0, 2, 0, 2},
        {"", 0, 0, 0, 0},
        {")", 1, 1, 1, 1},
    };
    for (const Row& r : rows) {
        std::string buf = r.text;
        char* t = buf.data();
        char* s = OdlValueStart(t);
        EXPECT_EQ(s - t, static_cast<long>(r.start)) << "ValueStart " << r.text;
        EXPECT_EQ(OdlValueEnd(s) - t, static_cast<long>(r.end)) << "ValueEnd " << r.text;
        char* rs = OdlValueRowStart(t);
        EXPECT_EQ(rs - t, static_cast<long>(r.row_start)) << "RowStart " << r.text;
        EXPECT_EQ(OdlValueRowEnd(rs) - t, static_cast<long>(r.row_end)) << "RowEnd " << r.text;
    }
}

// 200,000 sibling objects and a 5,000-deep chain: searches, walks, level
// adjustment and counting are loops, not recursion.
TEST(LargeTrees, SearchAndAdjustWithoutRecursion)
{
    OBJDESC* root = object("ROOT");
    OBJDESC* table = object("TABLE", root);
    OBJDESC* last = nullptr;
    for (int i = 0; i < 200000; ++i) last = object("COLUMN", table);
    keyword("NAME", "LAST", last);
    OBJDESC* chain = object("GROUP_TOP");
    OBJDESC* deep = chain;
    for (int i = 0; i < 5000; ++i) deep = object("LEVEL", deep);
    keyword("NAME", "DEEP", deep);

    EXPECT_EQ(OdlFindObjDesc(root, "COLUMN", "NAME", "LAST", 0, 1), last);
    EXPECT_EQ(OdlFindObjDesc(table->first_child, "*", "NAME", "*", 0, 3), last);
    EXPECT_EQ(OdlFindObjDesc(root, "COLUMN", nullptr, nullptr, 200000, 0), last);

    OdlPasteObjDesc(chain, last);  // levels of the whole chain move down by 3
    EXPECT_EQ(deep->level, 5002u + 1);
    EXPECT_EQ(OdlGetObjDescLevel(deep), deep->level);
    EXPECT_EQ(OdlFindKwd(root, "NAME", "DEEP", 0, 0)->parent, deep);
    EXPECT_EQ(OdlGetObjDescChildCount(table), 200000u);
    OdlFreeTree(root);
}

// Flattening of generated table labels: containers, arrays, multi-item
// columns and bit columns into plain columns, then the column set-up's
// widths and headings.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "flat_columns.h"
#include "ky_keywords.h"
#include "table_flattening.h"
#include "table_rows.h"

namespace {

// Each fixture clears this before the step whose first message it reads, so `posted[0]` is always
// that step's own first message.
std::vector<std::string> posted;
// A null text is stored as an empty string, so every captured entry can be printed or compared as
// a string.
void capture(int, const char*, const char* text) { posted.push_back(text ? text : ""); }

// Parses label text held in memory, with the capture hook installed for the whole life of the
// object; the hook that was there before is put back after the tree is freed.
struct Label {
    OBJDESC* root;
    OdlMessageHook old;
    explicit Label(std::string text)
    {
        posted.clear();
        // The hook is set before the parse so that messages posted while reading the label also
        // land in `posted`.
        old = OdlSetMessageHook(capture);
        // The file name is null and the label text is passed in its place, so no label file is
        // written for these tests.
        root = OdlParseFile(nullptr, nullptr, text.data(), nullptr, nullptr, 1, 1, 1, 0);
        EXPECT_NE(root, nullptr);
    }
    ~Label()
    {
        OdlFreeTree(root);
        OdlSetMessageHook(old);
    }
};

// Builds one COLUMN object; `extra` goes in verbatim before END_OBJECT, so item keywords or nested
// BIT_COLUMN objects can be added. For example, `col("A", 1, 3)` gives NAME = A, DATA_TYPE =
// CHARACTER, START_BYTE = 1 and BYTES = 3.
std::string col(const char* name, long start, long bytes, const char* type = "CHARACTER", const char* extra = "")
{
    return "OBJECT = COLUMN\nNAME = " + std::string(name) + "\nDATA_TYPE = " + type +
           "\nSTART_BYTE = " + std::to_string(start) + "\nBYTES = " + std::to_string(bytes) + "\n" + extra +
           "END_OBJECT = COLUMN\n";
}

// "NAME@START+BYTES" of every column, in order.
std::string places(const flat_table& t)
{
    // A column whose source has no NAME prints as "?". Every entry ends in a space: an unnamed
    // one-byte column at byte 20 gives "?@20+1 ", which is why the expected strings end with a
    // space.
    std::string out;
    for (const flat_column& c : t.columns)
        out += (t.source_of(c).has_name ? t.source_of(c).name : "?") + "@" + std::to_string(c.start) + "+" +
               std::to_string(c.bytes) + " ";
    return out;
}

// The DATA_TYPE of every column, in order.
std::string types(const flat_table& t)
{
    // Reads the type from each column's source, so columns expanded from one source show that
    // source's type once per column.
    std::string out;
    for (const flat_column& c : t.columns)
        out += t.source_of(c).data_type + " ";
    return out;
}

// The class, NAME and START_BYTE of every child of the label's table: the
// label as it was read.
std::string children_of(OBJDESC* root)
{
    std::string out;
    // If no table is found the loop never runs and the result is empty; a child with no NAME or
    // START_BYTE leaves the pointer null and prints "?".
    ODLTREE table = table_select_find_table(root);
    for (ODLTREE c = table ? table->first_child : nullptr; c; c = c->right_sibling) {
        char* name = nullptr;
        char* start = nullptr;
        KyKwdValuetoStr("NAME", c, &name);
        KyKwdValuetoStr("START_BYTE", c, &start);
        out += std::string(c->class_name) + ":" + (name ? name : "?") + "@" + (start ? start : "?") + " ";
    }
    return out;
}

// A label's table laid out both ways, as the table window lays it out
// (flat) and as a label tree whose COLUMN children are then read back, with
// the first message each posted.  The two decide through the same steps:
// every case below asserts they agree.
struct BothForms {
    bool flat_ok = false, tree_ok = false;
    flat_table flat, tree;
    // Stays -1 until `table_flatten` sets it; it is compared only when the tree form succeeded.
    long tree_count = -1;
    std::string flat_note, tree_note;
    explicit BothForms(OBJDESC* root)
    {
        // Cleared before each form, so each note holds only that form's own first message.
        posted.clear();
        flat_ok = table_flat_columns(root, &flat);
        flat_note = posted.empty() ? "" : posted[0];
        posted.clear();
        // Returns a new tree, or null when the layout is refused; the Flatten tests check with
        // `children_of` that the label's own tree is unchanged.
        OBJDESC* laid = table_flatten(root, &tree_count, true);
        tree_note = posted.empty() ? "" : posted[0];
        tree_ok = laid != nullptr;
        std::vector<ODLTREE> nodes;
        // Only children whose class name ends in COLUMN are taken from the laid-out table.
        for (ODLTREE c = laid ? table_select_find_table(laid)->first_child : nullptr; c; c = c->right_sibling) {
            const std::string cls = c->class_name;
            // The size check comes first, so `compare` is never asked for six characters of a
            // shorter name.
            if (cls.size() >= 6 && cls.compare(cls.size() - 6, 6, "COLUMN") == 0)
                nodes.push_back(c);
        }
        // Builds the same structure the flat form gives, so `places` and `types` can compare the
        // two forms directly.
        tree = flat_table_of_nodes(nodes);
        OdlFreeTree(laid);
    }
    // Both laid the table out alike: its places and types.
    void expect_same(const std::string& what) const
    {
        // Both must succeed or both must refuse; on a mismatch the first message of each form is
        // printed.
        EXPECT_EQ(flat_ok, tree_ok) << what << ": " << flat_note << " / " << tree_note;
        EXPECT_EQ(places(flat), places(tree)) << what;
        EXPECT_EQ(types(flat), types(tree)) << what;
        if (tree_ok) {
            // The count `table_flatten` reports must equal the number of columns the flat form
            // produced.
            EXPECT_EQ(tree_count, long(flat.columns.size())) << what;
        }
    }
};

struct FlatCase {
    const char* what;
    std::string body;  // the table's children
    // Written into the label only; in the named container case it is 2 while seven columns result,
    // so the layout does not follow it.
    long columns;      // COLUMNS of the table in the label
    std::string expected;
};

class Flatten : public ::testing::TestWithParam<FlatCase> {};

// Each body is wrapped in a one-row TABLE of 60 bytes, wide enough for every case's columns.
TEST_P(Flatten, GivesPlainColumnsInStartOrder)
{
    const FlatCase& c = GetParam();
    Label l("OBJECT = TABLE\nROWS = 1\nROW_BYTES = 60\nCOLUMNS = " + std::to_string(c.columns) + "\n" + c.body +
            "END_OBJECT = TABLE\nEND\n");
    // Captured before flattening, so that the last check can prove the tree was only read.
    const std::string before = children_of(l.root);
    const BothForms laid(l.root);
    ASSERT_TRUE(laid.flat_ok) << c.what << ": " << laid.flat_note;
    EXPECT_EQ(places(laid.flat), c.expected) << c.what;
    laid.expect_same(c.what);
    EXPECT_EQ(children_of(l.root), before) << "the label's own tree is left alone";
}

// Repetition k starts at 11 + 6k, and member starts count from 1 within it. A at 1 lands on 11, 17
// and 23, and B at 4 lands on 14, 20 and 26.
const std::string kContainer = "OBJECT = CONTAINER\nNAME = C\nSTART_BYTE = 11\nBYTES = 6\nREPETITIONS = 3\n" +
                               col("A", 1, 3) + col("B", 4, 3) + "END_OBJECT = CONTAINER\n";
// The same members in two repetitions: A at 11 and 17, B at 14 and 20.
const std::string kUnnamed = "OBJECT = CONTAINER\nSTART_BYTE = 11\nBYTES = 6\nREPETITIONS = 2\n" + col("A", 1, 3) +
                             col("B", 4, 3) + "END_OBJECT = CONTAINER\n";
// OUT repeats every 10 bytes from byte 1. In each repetition H sits at its start and IN puts V at
// offsets 3 and 7, giving H@1, V@3, V@7, then H@11, V@13, V@17.
const std::string kNested = "OBJECT = CONTAINER\nNAME = OUT\nSTART_BYTE = 1\nBYTES = 10\nREPETITIONS = 2\n" +
                            col("H", 1, 2) +
                            "OBJECT = CONTAINER\nNAME = IN\nSTART_BYTE = 3\nBYTES = 4\nREPETITIONS = 2\n" +
                            col("V", 1, 4) + "END_OBJECT = CONTAINER\nEND_OBJECT = CONTAINER\n";

// Worked layouts: ITEM_OFFSET is the step between items (5, 11, 17 rather than 5, 9, 13). An array
// is one column of AXIS_ITEMS product times OFFSET bytes, so 2 × 3 × 4 = 24. Items in a container
// repeat per repetition: 1, 3, 5, then 7, 9, 11.
INSTANTIATE_TEST_SUITE_P(
    Labels, Flatten,
    ::testing::Values(
        FlatCase{"named container", col("ID", 1, 10) + kContainer, 2,
                 "ID@1+10 A@11+3 B@14+3 A@17+3 B@20+3 A@23+3 "
                 "B@26+3 "},
        // Members count from the container's start whether it is named or
        // not (an unnamed one used to put them one byte early).
        FlatCase{"unnamed container", col("ID", 1, 10) + kUnnamed, 2,
                 "ID@1+10 A@11+3 B@14+3 A@17+3 B@20+3 "},
        FlatCase{"nested containers", kNested, 1,
                 "H@1+2 V@3+4 V@7+4 H@11+2 V@13+4 V@17+4 "},
        FlatCase{"multi-item column", col("M", 5, 12, "CHARACTER", "ITEMS = 3\nITEM_BYTES = 4\n"), 1,
                 "M@5+4 M@9+4 M@13+4 "},
        FlatCase{"multi-item column with offset",
                 col("M", 5, 12, "CHARACTER", "ITEMS = 3\nITEM_BYTES = 4\nITEM_OFFSET = 6\n"), 1,
                 "M@5+4 M@11+4 M@17+4 "},
        FlatCase{"array of two axes",
                 "OBJECT = ARRAY\nNAME = ARR\nSTART_BYTE = 3\nAXES = 2\nAXIS_ITEMS = (2,3)\n"
                 "OBJECT = ELEMENT\nOFFSET = 4\nEND_OBJECT = ELEMENT\nEND_OBJECT = ARRAY\n",
                 0, "ARR@3+24 "},
        FlatCase{"array of one axis",
                 "OBJECT = ARRAY\nNAME = ARR\nSTART_BYTE = 1\nAXES = 1\nAXIS_ITEMS = 5\n"
                 "OBJECT = ELEMENT\nOFFSET = 4\nEND_OBJECT = ELEMENT\nEND_OBJECT = ARRAY\n",
                 0, "ARR@1+20 "},
        FlatCase{"unsorted columns", col("C9", 9, 1) + col("C1", 1, 1) + col("C5", 5, 1), 3,
                 "C1@1+1 C5@5+1 C9@9+1 "},
        // Children without a NAME stay before the sorted ones.
        FlatCase{"unnamed column stays first",
                 "OBJECT = COLUMN\nDATA_TYPE = CHARACTER\nSTART_BYTE = 20\nBYTES = 1\nEND_OBJECT = COLUMN\n" +
                     col("C9", 9, 1) + col("C1", 1, 1),
                 3, "?@20+1 C1@1+1 C9@9+1 "},
        FlatCase{"items in a container",
                 "OBJECT = CONTAINER\nNAME = C\nSTART_BYTE = 1\nBYTES = 6\nREPETITIONS = 2\n" +
                     col("M", 1, 6, "CHARACTER", "ITEMS = 3\nITEM_BYTES = 2\n") + "END_OBJECT = CONTAINER\n",
                 1, "M@1+2 M@3+2 M@5+2 M@7+2 M@9+2 M@11+2 "},
        // An array's column comes after the sorted columns, one for each
        // repetition of its container.
        FlatCase{"array in a container",
                 col("ID", 9, 1) + "OBJECT = CONTAINER\nNAME = C\nSTART_BYTE = 1\nBYTES = 4\nREPETITIONS = 2\n"
                                   "OBJECT = ARRAY\nNAME = ARR\nSTART_BYTE = 1\nAXES = 1\nAXIS_ITEMS = 2\n"
                                   "OBJECT = ELEMENT\nOFFSET = 2\nEND_OBJECT = ELEMENT\nEND_OBJECT = ARRAY\n"
                                   "END_OBJECT = CONTAINER\n",
                 1, "ID@9+1 ARR@1+4 ARR@5+4 "},
        // Columns at the same START_BYTE keep the order their containers
        // were expanded in.
        FlatCase{"tied starts",
                 "OBJECT = CONTAINER\nNAME = X\nSTART_BYTE = 1\nBYTES = 1\nREPETITIONS = 2\n" + col("A", 1, 1) +
                     "END_OBJECT = CONTAINER\nOBJECT = CONTAINER\nNAME = Y\nSTART_BYTE = 1\nBYTES = 1\n"
                     "REPETITIONS = 2\n" +
                     col("B", 1, 1) + "END_OBJECT = CONTAINER\n",
                 0, "A@1+1 B@1+1 A@2+1 B@2+1 "},
        FlatCase{"bit columns removed",
                 col("F", 1, 2, "MSB_INTEGER",
                     "OBJECT = BIT_COLUMN\nNAME = X\nSTART_BIT = 1\nBITS = 3\nEND_OBJECT = BIT_COLUMN\n"),
                 1, "F@1+2 "}),
    [](const ::testing::TestParamInfo<FlatCase>& info) {
        // Test names may hold only letters, digits and underscores, so "named container" becomes
        // "named_container".
        std::string name = info.param.what;
        for (char& ch : name)
            ch = std::isalnum((unsigned char)ch) ? ch : '_';
        return name;
    });

// One ID column, six from the container and U make eight columns. The quoted "MSB INTEGER" comes
// out as MSB_INTEGER, and UNSIGNED_ASCII_INTEGER comes out as ASCII_INTEGER.
TEST(Flatten, ColumnCountAndTypesFollowTheExpansion)
{
    Label l("OBJECT = TABLE\nROWS = 1\nROW_BYTES = 40\nCOLUMNS = 2\n" + col("ID", 1, 10, "\"MSB INTEGER\"") +
            kContainer + col("U", 30, 2, "UNSIGNED_ASCII_INTEGER") + "END_OBJECT = TABLE\nEND\n");
    const BothForms laid(l.root);
    ASSERT_TRUE(laid.flat_ok);
    EXPECT_EQ(laid.flat.columns.size(), 8u);
    EXPECT_EQ(types(laid.flat), "MSB_INTEGER CHARACTER CHARACTER CHARACTER CHARACTER CHARACTER CHARACTER "
                                "ASCII_INTEGER ");
    laid.expect_same("expanded");

    // Quoted or bare, in any case: the same types; in a table of text rows
    // the generic names are the text forms.
    Label lower("OBJECT = TABLE\nROWS = 1\nROW_BYTES = 4\nCOLUMNS = 2\n" + col("I", 1, 2, "'msb_integer'") +
                col("U", 3, 2, "unsigned_ascii_integer") + "END_OBJECT = TABLE\nEND\n");
    // Single-quoted and lower-case type names give the same upper-case types as bare ones.
    const BothForms cased(lower.root);
    EXPECT_EQ(types(cased.flat), "MSB_INTEGER ASCII_INTEGER ");
    cased.expect_same("cased");
    // With INTERCHANGE_FORMAT = ASCII, plain INTEGER and REAL are read as their text forms.
    Label ascii("OBJECT = TABLE\nINTERCHANGE_FORMAT = ASCII\nROWS = 1\nROW_BYTES = 4\nCOLUMNS = 2\n" +
                col("I", 1, 2, "INTEGER") + col("R", 3, 2, "REAL") + "END_OBJECT = TABLE\nEND\n");
    const BothForms text(ascii.root);
    EXPECT_EQ(types(text.flat), "ASCII_INTEGER ASCII_REAL ");
    text.expect_same("ascii");
}

TEST(Flatten, BitColumnsOfLaterObjectsStay)
{
    const std::string bits = col("F", 1, 1, "MSB_INTEGER",
                                 "OBJECT = BIT_COLUMN\nNAME = X\nSTART_BIT = 1\nBITS = 3\nEND_OBJECT = BIT_COLUMN\n");
    // Two tables each hold one bit column, so the check can tell whether removal stays within the
    // table it is given.
    Label l("OBJECT = TABLE\nCOLUMNS = 1\n" + bits + "END_OBJECT = TABLE\nOBJECT = TABLE\nCOLUMNS = 1\n" + bits +
            "END_OBJECT = TABLE\nEND\n");
    // The first TABLE found is used; its right sibling in this label is the second TABLE.
    ODLTREE first = table_select_find_table(l.root);
    ASSERT_EQ(remove_bitcols(first), 1);
    // The "*BIT_COLUMN" pattern with subtree scope searches the whole table, nested objects
    // included.
    EXPECT_EQ(OdlFindObjDesc(first, "*BIT_COLUMN", nullptr, nullptr, 0, ODL_SCOPE_SUBTREE), nullptr);
    EXPECT_NE(OdlFindObjDesc(first->right_sibling, "*BIT_COLUMN", nullptr, nullptr, 0, ODL_SCOPE_SUBTREE), nullptr);
}

// A bit column inside a bit column is removed once, with its outer one:
// freeing the outer one frees it too.
TEST(Flatten, NestedBitColumnsGoOnceWithEverythingUnderThem)
{
    // B1 holds B2, which holds B3; B4 sits beside B1 under the same column C.
    const std::string nested =
        "OBJECT = BIT_COLUMN\nNAME = B1\nSTART_BIT = 1\nBITS = 4\n"
        "OBJECT = BIT_COLUMN\nNAME = B2\nSTART_BIT = 1\nBITS = 2\n"
        "OBJECT = BIT_COLUMN\nNAME = B3\nSTART_BIT = 1\nBITS = 1\nEND_OBJECT = BIT_COLUMN\n"
        "END_OBJECT = BIT_COLUMN\nEND_OBJECT = BIT_COLUMN\n"
        "OBJECT = BIT_COLUMN\nNAME = B4\nSTART_BIT = 5\nBITS = 4\nEND_OBJECT = BIT_COLUMN\n";
    const std::string text = "OBJECT = INDEX_TABLE\nCOLUMNS = 2\n" +
                             col("C", 1, 4, "MSB_UNSIGNED_INTEGER", nested.c_str()) +
                             col("D", 5, 4, "MSB_UNSIGNED_INTEGER") + "END_OBJECT = INDEX_TABLE\nEND\n";
    Label l(text);
    ODLTREE table = table_select_find_table(l.root);
    // The result is 1 here, with two top-level bit columns (B1 and B4), just as with one in the
    // test above, so it is not a count of them.
    ASSERT_EQ(remove_bitcols(table), 1);
    EXPECT_EQ(OdlFindObjDesc(table, "*BIT_COLUMN", nullptr, nullptr, 0, ODL_SCOPE_SUBTREE), nullptr);
    // Only the two plain columns are left, at their original starts.
    EXPECT_EQ(children_of(l.root), "COLUMN:C@1 COLUMN:D@5 ");

    // The same through the whole flattening, and a bare label of the same
    // shape without keywords.
    Label again(text);
    const BothForms laid(again.root);
    EXPECT_EQ(places(laid.flat), "C@1+4 D@5+4 ");
    laid.expect_same("nested bit columns");
    // Bit columns with no keywords at all, directly under the table, are removed just the same.
    Label bare("OBJECT = INDEX_TABLE\nOBJECT = BIT_COLUMN\nOBJECT = BIT_COLUMN\nEND_OBJECT = BIT_COLUMN\n"
               "END_OBJECT = BIT_COLUMN\nEND_OBJECT = INDEX_TABLE\nEND\n");
    EXPECT_EQ(remove_bitcols(table_select_find_table(bare.root)), 1);
    EXPECT_EQ(OdlFindObjDesc(bare.root, "*BIT_COLUMN", nullptr, nullptr, 0, ODL_SCOPE_SUBTREE), nullptr);
}

TEST(Flatten, RefusesWhatWouldNeverFinishOrExhaustMemory)
{
    // Each body must make both forms refuse and must start the flat form's first message with the
    // given text.
    struct {
        std::string body;
        const char* message;
    } cases[] = {
        {col("M", 5, 4, "CHARACTER", "ITEMS = 3\nITEM_OFFSET = 0\n"), "Can't process wide column"},
        {col("M", 5, 4, "CHARACTER", "ITEMS = 3\nITEM_OFFSET = -4\n"), "Can't process wide column"},
        {col("M", 5, 0, "CHARACTER", "ITEMS = 3\n"), "Cannot find bytes or item bytes for column.  Cannot read column."},
        // ITEMS x ITEM_BYTES beyond what a long holds.
        {col("M", 1, 8, "CHARACTER", "ITEMS = 9223372036854775807\nITEM_BYTES = 2\n"), "Can't process wide column"},
        {col("M", 1, 8, "CHARACTER", "ITEMS = 4611686018427387904\nITEM_OFFSET = 4\n"), "Can't process wide column"},
        {"OBJECT = CONTAINER\nNAME = C\nSTART_BYTE = 1\nBYTES = 1\nREPETITIONS = 999999999\n" + col("A", 1, 1) +
             "END_OBJECT = CONTAINER\n",
         "Container handling:  a container"},
        {"OBJECT = CONTAINER\nNAME = C\nSTART_BYTE = 1\nREPETITIONS = 2\n" + col("A", 1, 1) + "END_OBJECT = CONTAINER\n",
         "Container handling:  BYTES read failed"},
        // Nested containers multiply: 400 x 300 columns, though each alone
        // repeats fewer than a table can list.
        {"OBJECT = CONTAINER\nNAME = O\nSTART_BYTE = 1\nBYTES = 300\nREPETITIONS = 400\n"
         "OBJECT = CONTAINER\nNAME = I\nSTART_BYTE = 1\nBYTES = 1\nREPETITIONS = 300\n" +
             col("A", 1, 1) + "END_OBJECT = CONTAINER\nEND_OBJECT = CONTAINER\n",
         "Container handling:  a container"},
        // Deep nesting is weighed whole, before anything is copied: two
        // repetitions of eleven levels of three are 354294 columns, refused
        // at the outer container.
        {"OBJECT = CONTAINER\nNAME = O\nSTART_BYTE = 1\nBYTES = 100\nREPETITIONS = 2\n" + [] {
             // Built from the inside out: each pass wraps the previous text in a new
             // three-repetition container that also holds a column B.
             std::string inner = col("A", 1, 1);
             for (int level = 0; level < 11; ++level)
                 inner = "OBJECT = CONTAINER\nNAME = I\nSTART_BYTE = 1\nBYTES = 1\nREPETITIONS = 3\n" + col("B", 1, 1) +
                         inner + "END_OBJECT = CONTAINER\n";
             return inner;
         }() + "END_OBJECT = CONTAINER\n",
         "Container handling:  a container of 2 repetitions of 100 bytes"},
    };
    for (auto& c : cases) {
        Label l("OBJECT = TABLE\nCOLUMNS = 1\n" + c.body + "END_OBJECT = TABLE\nEND\n");
        const BothForms laid(l.root);
        EXPECT_FALSE(laid.flat_ok) << c.body;
        EXPECT_FALSE(laid.tree_ok) << c.body;
        // `rfind` at position 0 is a starts-with test, so the expected text need only be a prefix
        // of the note.
        EXPECT_EQ(laid.flat_note.rfind(c.message, 0), 0u) << laid.flat_note;
        // The tree form must refuse with exactly the same first message as the flat form.
        EXPECT_EQ(laid.tree_note, laid.flat_note);
    }
}

// The label-tree form copies a container's members whole, once per
// repetition, and a multi-item column once per item: what the copies would
// take is weighed before the first, and a table that needs more is refused
// with that size.  The window's flat form lays the same columns out.
TEST(Flatten, TreeFormWeighsItsCopiesInBytes)
{
    // A 100 KB DESCRIPTION is put into one column, so each copy of that column is large while the
    // column count stays small.
    const std::string words = "DESCRIPTION = \"" + std::string(100 * 1024, 'w') + "\"\n";
    const struct {
        std::string body;
        const char* message;
    } cases[] = {
        {"OBJECT = CONTAINER\nNAME = C\nSTART_BYTE = 1\nBYTES = 1\nREPETITIONS = 2000\n" +
             col("A", 1, 1, "CHARACTER", words.c_str()) + "END_OBJECT = CONTAINER\n",
         "Container handling:  2000 repetitions of a container would take 20"},
        {col("M", 1, 2000, "CHARACTER", ("ITEMS = 2000\nITEM_BYTES = 1\n" + words).c_str()),
         "Laid out one item a column, this table would take 20"},
    };
    for (const auto& c : cases) {
        Label l("OBJECT = TABLE\nCOLUMNS = 1\n" + c.body + "END_OBJECT = TABLE\nEND\n");
        const BothForms laid(l.root);
        // About 2000 copies of 100 KB.
        EXPECT_FALSE(laid.tree_ok);
        EXPECT_EQ(laid.tree_note.rfind(c.message, 0), 0u) << laid.tree_note;
        EXPECT_NE(laid.tree_note.find(" MB of copied label objects; a table's description is laid out in at most "
                                      "128.0 MB."),
                  std::string::npos)
            << laid.tree_note;
        // The flat form accepts the same table, because its 2000 columns all point at one source
        // rather than at copies.
        ASSERT_TRUE(laid.flat_ok) << laid.flat_note;
        EXPECT_EQ(laid.flat.columns.size(), 2000u);
        EXPECT_EQ(laid.flat.sources.size(), 1u);
    }
}

// The table has two plain columns of 750 and 3 bytes, plus one container repeated 21 times.
TEST(Flatten, GuardsCountRepetitionsColumnsAndBytes)
{
    Label l("OBJECT = TABLE\nCOLUMNS = 2\n" + col("A", 1, 750) + col("B", 751, 3) +
            "OBJECT = CONTAINER\nNAME = C\nSTART_BYTE = 1\nBYTES = 1\nREPETITIONS = 21\n" + col("X", 1, 1) +
            "END_OBJECT = CONTAINER\nEND_OBJECT = TABLE\nEND\n");
    ODLTREE table = table_select_find_table(l.root);
    // This is the largest REPETITIONS of any container, here the single one with 21.
    EXPECT_EQ(table_largest_container(table), 21);
    long largest = 0;
    // Returns 2 with the container present, so the container is not counted as a column; `largest`
    // receives the widest column's BYTES.
    EXPECT_EQ(table_count_columns(table, &largest), 2);
    EXPECT_EQ(largest, 750);
}

TEST(Flatten, StringHelpers)
{
    // After unquoting and `name_shrink`, the quotes and outer blanks are gone and each inner blank
    // becomes an underscore, so two blanks become two underscores.
    char a[] = "  \"MSB  INTEGER\" ";
    unquote_string(a);
    name_shrink(a);
    EXPECT_STREQ(a, "MSB__INTEGER");
    // A name of only blanks shrinks to an empty string.
    char b[] = "   ";
    name_shrink(b);
    EXPECT_STREQ(b, "");
    char c[] = " a b  c ";
    // `shrink` drops every blank rather than replacing it.
    shrink(c);
    EXPECT_STREQ(c, "abc");
}

// Column set-up over the nodes of a flattened table.
struct ColumnsOf {
    // Declared first so the label is parsed before `nodes` and the set-up below read its tree.
    Label label;
    std::vector<ODLTREE> nodes;
    flat_table columns;
    col_info first{};
    column_setup out;
    int rc = 0;
    // Takes the table's children as they stand, unflattened; `headings` is the longest headings
    // line allowed.
    ColumnsOf(const std::string& body, bool qube = false, size_t headings = 1000)
        : label("OBJECT = TABLE\nCOLUMNS = 1\n" + body + "END_OBJECT = TABLE\nEND\n")
    {
        ODLTREE t = table_select_find_table(label.root);
        for (ODLTREE c = t->first_child; c; c = c->right_sibling)
            nodes.push_back(c);
        columns = flat_table_of_nodes(nodes);
        // Sets up every node from index 0; `first` heads a column list that the destructor frees.
        rc = column_odds_ends(columns, 0, (int)nodes.size(), qube, true, headings, &first, &out);
    }
    ~ColumnsOf() { free_col_list(&first); }
};

// A 20-character name is shortened to "ABCDEFGH 1", and `nick_data` records what it stands for;
// the 15-character name is kept whole.
TEST(ColumnSetup, WidthsHeadingsAndAbbreviations)
{
    ColumnsOf s(col("ABCDEFGHIJKLMNOPQRST", 1, 7) + col("FIFTEEN_CHARS_X", 8, 7) + col("M4", 15, 4, "MSB_INTEGER") +
            col("M2", 19, 2, "MSB_INTEGER") + col("R", 21, 8, "IEEE_REAL") + col("B", 29, 2, "BOOLEAN"));
    ASSERT_EQ(s.rc, 1);
    EXPECT_EQ(s.out.headings, "ABCDEFGH 1\tFIFTEEN_CHARS_X\tM4\tM2\tR\tB\t");
    EXPECT_EQ(s.out.widths, (std::vector<int>{12, 17, 14, 8, 16, 18}));
    EXPECT_EQ(s.out.nick_data, "ABCDEFGH 1 for ABCDEFGHIJKLMNOPQRST\r");
    EXPECT_EQ(s.first.width, 8);
    EXPECT_EQ(s.out.iw, 5);

    // `hexparse` is a global, so it is reset right after use and later set-ups see it off; with it
    // on, the two integer widths become 16 and 10.
    hexparse = 1;
    ColumnsOf h(col("M4", 15, 4, "MSB_INTEGER") + col("M2", 19, 2, "MSB_INTEGER"));
    hexparse = 0;
    EXPECT_EQ(h.out.widths, (std::vector<int>{16, 10}));
}

TEST(ColumnSetup, QubeIndexTableAndRefusals)
{
    // With `qube` set, the one column is 25 wide and no abbreviation entry is written.
    ColumnsOf q(col("SPECTRUM_VALUES", 1, 7), true);
    EXPECT_EQ(q.out.widths, (std::vector<int>{25}));
    EXPECT_EQ(q.out.nick_data, "");

    // The index columns are the headings named so exactly; PATH_NAME with
    // FILE_NAME name the product, else FILE_SPECIFICATION_NAME does.
    struct {
        std::string columns;
        int type, pn, fn, fsn;
    } shapes[] = {
        {col("VOLUME_ID", 1, 5) + col("X", 6, 1) + col("PATH_NAME", 7, 20) + col("Y", 27, 1) + col("FILE_NAME", 28, 12),
         2, 2, 4, -1},
        {col("FILE_SPECIFICATION_NAME", 1, 30) + col("FILE_NAME", 31, 12), 1, -1, 1, 0},
        {col("FILE_NAME", 1, 12) + col("\"FILE_SPECIFICATION_NAME\"", 13, 30), 1, -1, 0, 1},
        {col("PATH_NAME", 1, 20) + col("FILE_NAME", 21, 12) + col("COMMAND_FILE_NAME", 33, 12) +
             col("PRODUCT_FILE_NAME", 45, 12) + col("FILE_SPECIFICATION_NAME", 57, 30),
         2, 0, 1, 4},
        {col("FILE_SPECIFICATION_NAME", 1, 30) + col("COMMAND_FILE_NAME", 31, 12), 1, -1, -1, 0},
        {col("COMMAND_FILE_NAME", 1, 12) + col("SOURCE_PATH_NAME", 13, 12), 0, -1, -1, -1},
    };
    // The rows show that COMMAND_FILE_NAME, PRODUCT_FILE_NAME and SOURCE_PATH_NAME never match,
    // and that a quoted FILE_SPECIFICATION_NAME still does.
    for (const auto& c : shapes) {
        ColumnsOf idx(c.columns);
        ASSERT_EQ(idx.rc, 1);
        EXPECT_EQ(idx.out.index.type, c.type) << c.columns;
        EXPECT_EQ(idx.out.index.pn, c.pn) << c.columns;
        EXPECT_EQ(idx.out.index.fn, c.fn) << c.columns;
        EXPECT_EQ(idx.out.index.fsn, c.fsn) << c.columns;
    }

    // Types the row text cannot format are shown as their characters; the
    // binary ones are named once.
    ColumnsOf odd(col("D", 1, 10, "DATE") + col("L", 11, 2, "LSB_BIT_STRING") + col("V", 13, 4, "VAX_REAL") +
                  col("U", 17, 2, "UNSIGNED_INTEGER"));
    ASSERT_EQ(odd.rc, 1);
    EXPECT_EQ(odd.out.widths, (std::vector<int>{11, 18, 5, 3}));
    // DATE is one of the types shown as characters, unlike the bit string that follows it.
    EXPECT_EQ(odd.first.as_text, 1);
    EXPECT_EQ(odd.first.next->as_text, 0);  // LSB_BIT_STRING is a bit string
    // VAX_REAL and UNSIGNED_INTEGER share a single message rather than one each.
    ASSERT_EQ(odd.out.messages.size(), 1u);
    EXPECT_EQ(odd.out.messages[0].text, "The table window cannot format the data type of V (VAX_REAL), U "
                                        "(UNSIGNED_INTEGER); the bytes are shown as characters.");

    // With a limit of 7, the headings line stops after "AAAA\tBB" (seven characters), and the
    // set-up's last message reports it.
    ColumnsOf cut(col("AAAA", 1, 2) + col("BBBB", 3, 2) + col("CCCC", 5, 2), false, 7);
    EXPECT_EQ(cut.out.headings, "AAAA\tBB");
    ASSERT_FALSE(cut.out.messages.empty());
    EXPECT_EQ(cut.out.messages.back().text, "Headings line too long; display may be wrong");
}

}  // namespace

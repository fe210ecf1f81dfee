// Flattening of generated table labels: containers, arrays, multi-item
// columns and bit columns into plain columns, then the column set-up's
// widths and headings.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "ky_keywords.h"
#include "table_flattening.h"
#include "table_rows.h"

namespace {

std::vector<std::string> posted;
void capture(int, const char*, const char* text) { posted.push_back(text ? text : ""); }

struct Label {
    OBJDESC* root;
    OdlMessageHook old;
    explicit Label(std::string text)
    {
        posted.clear();
        old = OdlSetMessageHook(capture);
        root = OdlParseFile(nullptr, nullptr, text.data(), nullptr, nullptr, 1, 1, 1, 0);
        EXPECT_NE(root, nullptr);
    }
    ~Label()
    {
        OdlFreeTree(root);
        OdlSetMessageHook(old);
    }
};

std::string col(const char* name, long start, long bytes, const char* type = "CHARACTER", const char* extra = "")
{
    return "OBJECT = COLUMN\nNAME = " + std::string(name) + "\nDATA_TYPE = " + type +
           "\nSTART_BYTE = " + std::to_string(start) + "\nBYTES = " + std::to_string(bytes) + "\n" + extra +
           "END_OBJECT = COLUMN\n";
}

// "NAME@START+BYTES" of every column of the table, in order.
std::string columns_of(OBJDESC* tree)
{
    std::string out;
    ODLTREE table = table_select_find_table(tree);
    for (ODLTREE c = table ? table->first_child : nullptr; c; c = c->right_sibling) {
        char* name = nullptr;
        long sb = 0, nb = 0;
        KyKwdValuetoStr("NAME", c, &name);
        KyKwdValuetoLong("START_BYTE", c, &sb);
        KyKwdValuetoLong("BYTES", c, &nb);
        out += std::string(c->class_name) + ":" + (name ? name : "?") + "@" + std::to_string(sb) + "+" +
               std::to_string(nb) + " ";
    }
    return out;
}

struct FlatCase {
    const char* what;
    std::string body;  // the table's children
    long columns;      // COLUMNS of the table in the label
    std::string expected;
};

class Flatten : public ::testing::TestWithParam<FlatCase> {};

TEST_P(Flatten, GivesPlainColumnsInStartOrder)
{
    const FlatCase& c = GetParam();
    Label l("OBJECT = TABLE\nROWS = 1\nROW_BYTES = 60\nCOLUMNS = " + std::to_string(c.columns) + "\n" + c.body +
            "END_OBJECT = TABLE\nEND\n");
    const std::string before = columns_of(l.root);
    long n = -1;
    OBJDESC* flat = table_flatten(l.root, &n, true);
    ASSERT_NE(flat, nullptr) << c.what << (posted.empty() ? "" : posted[0]);
    EXPECT_EQ(columns_of(flat), c.expected) << c.what;
    EXPECT_EQ(columns_of(l.root), before) << "the label's own tree is left alone";
    OdlFreeTree(flat);
}

const std::string kContainer = "OBJECT = CONTAINER\nNAME = C\nSTART_BYTE = 11\nBYTES = 6\nREPETITIONS = 3\n" +
                               col("A", 1, 3) + col("B", 4, 3) + "END_OBJECT = CONTAINER\n";
const std::string kUnnamed = "OBJECT = CONTAINER\nSTART_BYTE = 11\nBYTES = 6\nREPETITIONS = 2\n" + col("A", 1, 3) +
                             col("B", 4, 3) + "END_OBJECT = CONTAINER\n";
const std::string kNested = "OBJECT = CONTAINER\nNAME = OUT\nSTART_BYTE = 1\nBYTES = 10\nREPETITIONS = 2\n" +
                            col("H", 1, 2) +
                            "OBJECT = CONTAINER\nNAME = IN\nSTART_BYTE = 3\nBYTES = 4\nREPETITIONS = 2\n" +
                            col("V", 1, 4) + "END_OBJECT = CONTAINER\nEND_OBJECT = CONTAINER\n";

INSTANTIATE_TEST_SUITE_P(
    Labels, Flatten,
    ::testing::Values(
        FlatCase{"named container", col("ID", 1, 10) + kContainer, 2,
                 "COLUMN:ID@1+10 COLUMN:A@11+3 COLUMN:B@14+3 COLUMN:A@17+3 COLUMN:B@20+3 COLUMN:A@23+3 "
                 "COLUMN:B@26+3 "},
        // Members count from the container's start whether it is named or
        // not (an unnamed one used to put them one byte early).
        FlatCase{"unnamed container", col("ID", 1, 10) + kUnnamed, 2,
                 "COLUMN:ID@1+10 COLUMN:A@11+3 COLUMN:B@14+3 COLUMN:A@17+3 COLUMN:B@20+3 "},
        FlatCase{"nested containers", kNested, 1,
                 "COLUMN:H@1+2 COLUMN:V@3+4 COLUMN:V@7+4 COLUMN:H@11+2 COLUMN:V@13+4 COLUMN:V@17+4 "},
        FlatCase{"multi-item column", col("M", 5, 12, "CHARACTER", "ITEMS = 3\nITEM_BYTES = 4\n"), 1,
                 "COLUMN:M@5+4 COLUMN:M@9+4 COLUMN:M@13+4 "},
        FlatCase{"multi-item column with offset",
                 col("M", 5, 12, "CHARACTER", "ITEMS = 3\nITEM_BYTES = 4\nITEM_OFFSET = 6\n"), 1,
                 "COLUMN:M@5+4 COLUMN:M@11+4 COLUMN:M@17+4 "},
        FlatCase{"array of two axes",
                 "OBJECT = ARRAY\nNAME = ARR\nSTART_BYTE = 3\nAXES = 2\nAXIS_ITEMS = (2,3)\n"
                 "OBJECT = ELEMENT\nOFFSET = 4\nEND_OBJECT = ELEMENT\nEND_OBJECT = ARRAY\n",
                 0, "ARRAY:ARR@3+0 COLUMN:ARR@3+24 "},
        FlatCase{"array of one axis",
                 "OBJECT = ARRAY\nNAME = ARR\nSTART_BYTE = 1\nAXES = 1\nAXIS_ITEMS = 5\n"
                 "OBJECT = ELEMENT\nOFFSET = 4\nEND_OBJECT = ELEMENT\nEND_OBJECT = ARRAY\n",
                 0, "ARRAY:ARR@1+0 COLUMN:ARR@1+20 "},
        FlatCase{"unsorted columns", col("C9", 9, 1) + col("C1", 1, 1) + col("C5", 5, 1), 3,
                 "COLUMN:C1@1+1 COLUMN:C5@5+1 COLUMN:C9@9+1 "},
        FlatCase{"bit columns removed",
                 col("F", 1, 2, "MSB_INTEGER",
                     "OBJECT = BIT_COLUMN\nNAME = X\nSTART_BIT = 1\nBITS = 3\nEND_OBJECT = BIT_COLUMN\n"),
                 1, "COLUMN:F@1+2 "}),
    [](const ::testing::TestParamInfo<FlatCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            ch = std::isalnum((unsigned char)ch) ? ch : '_';
        return name;
    });

TEST(Flatten, ColumnCountAndTypesFollowTheExpansion)
{
    Label l("OBJECT = TABLE\nROWS = 1\nROW_BYTES = 40\nCOLUMNS = 2\n" + col("ID", 1, 10, "\"MSB INTEGER\"") +
            kContainer + col("U", 30, 2, "UNSIGNED_ASCII_INTEGER") + "END_OBJECT = TABLE\nEND\n");
    long n = 0;
    OBJDESC* flat = table_flatten(l.root, &n, true);
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(n, 8);
    ODLTREE table = table_select_find_table(flat);
    char* type = nullptr;
    KyKwdValuetoStr("DATA_TYPE", table->first_child, &type);
    EXPECT_STREQ(type, "MSB_INTEGER");
    KyKwdValuetoStr("DATA_TYPE", table->last_child, &type);
    EXPECT_STREQ(type, "ASCII_INTEGER");
    OdlFreeTree(flat);

    // Quoted or bare, in any case: the same types.
    Label lower("OBJECT = TABLE\nROWS = 1\nROW_BYTES = 4\nCOLUMNS = 2\n" + col("I", 1, 2, "'msb_integer'") +
                col("U", 3, 2, "unsigned_ascii_integer") + "END_OBJECT = TABLE\nEND\n");
    flat = table_flatten(lower.root, &n, true);
    ASSERT_NE(flat, nullptr);
    table = table_select_find_table(flat);
    KyKwdValuetoStr("DATA_TYPE", table->first_child, &type);
    EXPECT_STREQ(type, "MSB_INTEGER");
    KyKwdValuetoStr("DATA_TYPE", table->last_child, &type);
    EXPECT_STREQ(type, "ASCII_INTEGER");
    OdlFreeTree(flat);
}

TEST(Flatten, BitColumnsOfLaterObjectsStay)
{
    const std::string bits = col("F", 1, 1, "MSB_INTEGER",
                                 "OBJECT = BIT_COLUMN\nNAME = X\nSTART_BIT = 1\nBITS = 3\nEND_OBJECT = BIT_COLUMN\n");
    Label l("OBJECT = TABLE\nCOLUMNS = 1\n" + bits + "END_OBJECT = TABLE\nOBJECT = TABLE\nCOLUMNS = 1\n" + bits +
            "END_OBJECT = TABLE\nEND\n");
    ODLTREE first = table_select_find_table(l.root);
    ASSERT_EQ(remove_bitcols(first), 1);
    EXPECT_EQ(OdlFindObjDesc(first, "*BIT_COLUMN", nullptr, nullptr, 0, ODL_SCOPE_SUBTREE), nullptr);
    EXPECT_NE(OdlFindObjDesc(first->right_sibling, "*BIT_COLUMN", nullptr, nullptr, 0, ODL_SCOPE_SUBTREE), nullptr);
}

// A bit column inside a bit column is removed once, with its outer one:
// freeing the outer one frees it too.
TEST(Flatten, NestedBitColumnsGoOnceWithEverythingUnderThem)
{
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
    ASSERT_EQ(remove_bitcols(table), 1);
    EXPECT_EQ(OdlFindObjDesc(table, "*BIT_COLUMN", nullptr, nullptr, 0, ODL_SCOPE_SUBTREE), nullptr);
    EXPECT_EQ(columns_of(l.root), "COLUMN:C@1+4 COLUMN:D@5+4 ");

    // The same through the whole flattening, and a bare label of the same
    // shape without keywords.
    Label again(text);
    long n = 0;
    OBJDESC* flat = table_flatten(again.root, &n, false);
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(columns_of(flat), "COLUMN:C@1+4 COLUMN:D@5+4 ");
    OdlFreeTree(flat);
    Label bare("OBJECT = INDEX_TABLE\nOBJECT = BIT_COLUMN\nOBJECT = BIT_COLUMN\nEND_OBJECT = BIT_COLUMN\n"
               "END_OBJECT = BIT_COLUMN\nEND_OBJECT = INDEX_TABLE\nEND\n");
    EXPECT_EQ(remove_bitcols(table_select_find_table(bare.root)), 1);
    EXPECT_EQ(OdlFindObjDesc(bare.root, "*BIT_COLUMN", nullptr, nullptr, 0, ODL_SCOPE_SUBTREE), nullptr);
}

TEST(Flatten, RefusesWhatWouldNeverFinishOrExhaustMemory)
{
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
        long n = 0;
        EXPECT_EQ(table_flatten(l.root, &n, true), nullptr) << c.body;
        ASSERT_FALSE(posted.empty());
        EXPECT_EQ(posted[0].rfind(c.message, 0), 0u) << posted[0];
    }
}

TEST(Flatten, GuardsCountRepetitionsColumnsAndBytes)
{
    Label l("OBJECT = TABLE\nCOLUMNS = 2\n" + col("A", 1, 750) + col("B", 751, 3) +
            "OBJECT = CONTAINER\nNAME = C\nSTART_BYTE = 1\nBYTES = 1\nREPETITIONS = 21\n" + col("X", 1, 1) +
            "END_OBJECT = CONTAINER\nEND_OBJECT = TABLE\nEND\n");
    ODLTREE table = table_select_find_table(l.root);
    EXPECT_EQ(table_largest_container(table), 21);
    long largest = 0;
    EXPECT_EQ(table_count_columns(table, &largest), 2);
    EXPECT_EQ(largest, 750);
}

TEST(Flatten, StringHelpers)
{
    char a[] = "  \"MSB  INTEGER\" ";
    unquote_string(a);
    name_shrink(a);
    EXPECT_STREQ(a, "MSB__INTEGER");
    char b[] = "   ";
    name_shrink(b);
    EXPECT_STREQ(b, "");
    char c[] = " a b  c ";
    shrink(c);
    EXPECT_STREQ(c, "abc");
}

// Column set-up over the nodes of a flattened table.
struct ColumnsOf {
    Label label;
    std::vector<ODLTREE> nodes;
    col_info first{};
    column_setup out;
    int rc = 0;
    ColumnsOf(const std::string& body, bool qube = false, size_t headings = 1000)
        : label("OBJECT = TABLE\nCOLUMNS = 1\n" + body + "END_OBJECT = TABLE\nEND\n")
    {
        ODLTREE t = table_select_find_table(label.root);
        for (ODLTREE c = t->first_child; c; c = c->right_sibling)
            nodes.push_back(c);
        rc = column_odds_ends(nodes, (int)nodes.size(), qube, true, headings, &first, &out);
    }
    ~ColumnsOf() { free_col_list(&first); }
};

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

    hexparse = 1;
    ColumnsOf h(col("M4", 15, 4, "MSB_INTEGER") + col("M2", 19, 2, "MSB_INTEGER"));
    hexparse = 0;
    EXPECT_EQ(h.out.widths, (std::vector<int>{16, 10}));
}

TEST(ColumnSetup, QubeIndexTableAndRefusals)
{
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
    EXPECT_EQ(odd.first.as_text, 1);
    EXPECT_EQ(odd.first.next->as_text, 0);  // LSB_BIT_STRING is a bit string
    ASSERT_EQ(odd.out.messages.size(), 1u);
    EXPECT_EQ(odd.out.messages[0].text, "The table window cannot format the data type of V (VAX_REAL), U "
                                        "(UNSIGNED_INTEGER); the bytes are shown as characters.");

    ColumnsOf cut(col("AAAA", 1, 2) + col("BBBB", 3, 2) + col("CCCC", 5, 2), false, 7);
    EXPECT_EQ(cut.out.headings, "AAAA\tBB");
    ASSERT_FALSE(cut.out.messages.empty());
    EXPECT_EQ(cut.out.messages.back().text, "Headings line too long; display may be wrong");
}

}  // namespace

// Construction of stream decomposition trees from generated labels: gaps and
// trailing bytes, prefixes and suffixes, image lines, spaced items, complex
// items, column-major folding, alignment, bit elements, arrays, and the
// refusals (overlaps, counts below 1, partial-byte samples, failed format
// lookups, sizes that overflow).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kyl.h"
#include "object_fixtures.h"
#include "sdt_fixtures.h"

namespace {

using namespace sdt_test;

using SdtBuildTest = kc_test::PcProfileTest;

constexpr int B = KY_BINARY_INTERCHANGE_FORMAT;
constexpr int A = KY_ASCII_INTERCHANGE_FORMAT;

ODLTREE table(long rows, long row_bytes, std::vector<ODLTREE> cols, std::vector<Kw> more = {}) {
    std::vector<Kw> k = {{"ROWS", std::to_string(rows)}, {"ROW_BYTES", std::to_string(row_bytes)}};
    k.insert(k.end(), more.begin(), more.end());
    return obj("TABLE", k, cols);
}

// Column A covers source bytes 0 to 1 and B covers bytes 4 to 7 of a 12-byte row, so SPAREs are
// expected for the gap at 2 to 3 and the tail at 8 to 11. The spares take source bytes but no
// destination bytes, so B lands at destination offset 2 and a row writes 2 + 4 = 6 bytes.
TEST_F(SdtBuildTest, GapsAndTrailingBytesBecomeSpares) {
    Tree t(table(2, 12, {column("A", 1, 2, "MSB_INTEGER"), column("B", 5, 4, "IEEE_REAL")}));
    // On success KylCreateSDT gives back the very node it was handed, here the TABLE itself.
    ASSERT_EQ(KylCreateSDT(t.t, B), t.t);
    EXPECT_EQ(child_names(t.t), (std::vector<std::string>{"A", "SPARE", "B", "SPARE"}));
    // The trailing SPARE (row terminator) is a silent warning.
    EXPECT_EQ(ky_errno, KY_WARNING);
    ODLTREE gap = t.t->first_child->right_sibling;
    ODLTREE tail = t.t->last_child;
    EXPECT_EQ(KylSDTOf(gap)->src.start_offset, 2);
    EXPECT_EQ(KylSDTOf(gap)->src.size, 2);
    EXPECT_EQ(KylSDTOf(gap)->dst.size, 0);
    EXPECT_EQ(KylSDTOf(tail)->src.start_offset, 8);
    EXPECT_EQ(KylSDTOf(tail)->src.size, 4);
    // No gap in the destination.
    EXPECT_EQ(KylSDTOf(find(t.t, "B"))->dst.start_offset, 2);
    SDT_node* top = KylSDTOf(t.t);
    EXPECT_EQ(top->total_repetitions, 2);
    EXPECT_EQ(top->src.size, 12);
    EXPECT_EQ(top->dst.size, 6);
}

// START_BYTE values are moved past the 4 prefix bytes, so A's 1 reads back as 5. The source row
// grows to 4 + 10 + 2 = 16 bytes. B then ends at offset 10, the row body ends at 14, and the
// suffix runs from 14 to 16.
TEST_F(SdtBuildTest, RowPrefixAndSuffix) {
    Tree t(table(2, 10, {column("A", 1, 2, "MSB_INTEGER"), column("B", 3, 4, "MSB_INTEGER")},
                 {{"ROW_PREFIX_BYTES", "4"}, {"ROW_SUFFIX_BYTES", "2"}}));
    ASSERT_NE(KylCreateSDT(t.t, B), nullptr);
    EXPECT_EQ(kwd_long(find(t.t, "A"), "START_BYTE"), 5);
    EXPECT_EQ(KylSDTOf(t.t)->src.size, 16);
    // The last column ends 3 bytes before ROW_BYTES: a gap SPARE before the suffix.
    EXPECT_EQ(child_names(t.t), (std::vector<std::string>{"SPARE", "A", "B", "SPARE", "SPARE"}));
    ODLTREE gap = t.t->last_child->left_sibling;
    EXPECT_EQ(KylSDTOf(gap)->src.start_offset, 10);
    EXPECT_EQ(KylSDTOf(gap)->src.size, 4);
    EXPECT_EQ(KylSDTOf(t.t->last_child)->src.start_offset, 14);
    // Prefix, gap and suffix SPAREs write nothing, so only A's 2 bytes and B's 4 bytes reach the
    // destination.
    EXPECT_EQ(KylSDTOf(t.t)->dst.size, 6);
}

// The builder makes an IMAGE_LINE child of 100 samples of 2 bytes, which is 200 bytes, starting
// past the 12 prefix bytes at byte 13. The line is the repeated unit: 212 source bytes read and
// 200 written, three times, once for each of the LINES.
TEST_F(SdtBuildTest, ImageLinePrefix) {
    Tree t(obj("IMAGE", {{"LINES", "3"},
                         {"LINE_SAMPLES", "100"},
                         {"SAMPLE_BITS", "16"},
                         {"SAMPLE_TYPE", "MSB_INTEGER"},
                         {"LINE_PREFIX_BYTES", "12"}}));
    ASSERT_NE(KylCreateSDT(t.t, B), nullptr);
    ODLTREE line = find(t.t, "IMAGE_LINE");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(kwd_long(line, "START_BYTE"), 13);
    EXPECT_EQ(kwd_long(line, "BYTES"), 200);
    EXPECT_EQ(kwd_long(line, "ITEMS"), 100);
    EXPECT_EQ(kwd_long(line, "ITEM_BYTES"), 2);
    SDT_node* top = KylSDTOf(t.t);
    EXPECT_EQ(top->src.size, 212);
    EXPECT_EQ(top->total_repetitions, 3);
    EXPECT_EQ(top->dst.size, 200);
}

TEST_F(SdtBuildTest, SpacedItemsComplexItemsAndArrays) {
    {
        // Three 2-byte items start every 4 bytes (offsets 0, 4, 8), so 10 source bytes hold them.
        // The destination packs them into 6 bytes with no gaps.
        Tree t(table(1, 10, {column("X", 1, 10, "MSB_INTEGER",
                                   {{"ITEMS", "3"}, {"ITEM_BYTES", "2"}, {"ITEM_OFFSET", "4"}})}));
        ASSERT_NE(KylCreateSDT(t.t, B), nullptr);
        SDT_node* x = KylSDTOf(find(t.t, "X"));
        EXPECT_EQ(x->src.size, 10);
        EXPECT_EQ(x->dst.size, 6);
        EXPECT_EQ(KylSDTOf(t.t)->dst.size, 6);
    }
    {
        // An 8-byte IEEE_COMPLEX becomes one 4-byte real repeated twice, converted to the
        // profile's PC real type.
        Tree t(table(1, 8, {column("C", 1, 8, "IEEE_COMPLEX")}));
        ASSERT_NE(KylCreateSDT(t.t, B), nullptr);
        SDT_node* c = KylSDTOf(find(t.t, "C"));
        EXPECT_EQ(c->total_repetitions, 2);
        EXPECT_EQ(c->src.size, 4);
        EXPECT_EQ(c->dst.size, 4);
        EXPECT_EQ(c->dst.PDS_data_type, KY_PC_REAL);
    }
    {
        // AXIS_ITEMS (3,4) gives 3 × 4 = 12 repetitions of the single 8-byte ELEMENT; the array
        // node's own sizes are those of one element.
        Tree t(obj("ARRAY", {{"AXES", "2"}, {"AXIS_ITEMS", "(3,4)"}},
                   {obj("ELEMENT", {{"BYTES", "8"}, {"DATA_TYPE", "IEEE_REAL"}})}));
        ASSERT_NE(KylCreateSDT(t.t, B), nullptr);
        EXPECT_EQ(KylSDTOf(t.t)->total_repetitions, 12);
        EXPECT_EQ(KylSDTOf(t.t)->src.size, 8);
        EXPECT_EQ(KylSDTOf(t.t)->dst.size, 8);
    }
}

// Column-major storage is refolded into one row holding every row of each column: ROW_BYTES
// becomes 3 × 6 = 18 and OLD_ROWS keeps the 3. A fills bytes 1 to 6, so B starts at 7 as 3 items
// of 4 bytes, 12 bytes in all.
TEST_F(SdtBuildTest, ColumnMajorTableIsFoldedIntoOneRow) {
    Tree t(table(3, 6, {column("A", 1, 2, "MSB_INTEGER"), column("B", 3, 4, "IEEE_REAL")},
                 {{"TABLE_STORAGE_TYPE", "\"COLUMN_MAJOR\""}}));
    ASSERT_NE(KylCreateSDT(t.t, B), nullptr);
    EXPECT_EQ(kwd_long(t.t, "ROWS"), 1);
    EXPECT_EQ(kwd_long(t.t, "OLD_ROWS"), 3);
    EXPECT_EQ(kwd_long(t.t, "ROW_BYTES"), 18);
    ODLTREE b = find(t.t, "B");
    EXPECT_EQ(kwd_long(b, "START_BYTE"), 7);
    EXPECT_EQ(kwd_long(b, "BYTES"), 12);
    EXPECT_EQ(kwd_long(b, "ITEMS"), 3);
    EXPECT_EQ(kwd_long(b, "ITEM_BYTES"), 4);
}

TEST_F(SdtBuildTest, AlignmentOfItemsAndRepetitionNodes) {
    // The test writes the global profile directly, and each pass builds a fresh tree under the
    // alignment it sets.
    for (int align : {KY_NO_ALIGN, KY_ALIGN_RISC}) {
        SCOPED_TRACE(align);
        Ky_profile.dst_alignment_type = static_cast<unsigned char>(align);
        Tree t(table(1, 13,
                     {column("C", 1, 1, "CHARACTER"), column("I", 2, 4, "MSB_INTEGER"), column("D", 6, 1, "CHARACTER"),
                      obj("CONTAINER", {{"NAME", "K"}, {"START_BYTE", "7"}, {"BYTES", "6"}, {"REPETITIONS", "1"}},
                          {column("R", 1, 4, "IEEE_REAL"), column("S", 5, 2, "MSB_INTEGER")})}));
        ASSERT_NE(KylCreateSDT(t.t, B), nullptr);
        EXPECT_EQ(KylSDTOf(find(t.t, "I"))->dst.start_offset, align == KY_NO_ALIGN ? 1 : 4);
        ODLTREE k = find(t.t, "K");
        EXPECT_EQ(KylSDTOf(k)->dst.start_offset, align == KY_NO_ALIGN ? 6 : 12);
        if (align == KY_ALIGN_RISC) {
            // Repetition nodes are padded by an explicit SPARE (bytes 9 to 11).
            ODLTREE pad = k->left_sibling;
            ASSERT_EQ(name_of(pad), "SPARE");
            EXPECT_EQ(KylSDTOf(pad)->dst.size, 3);
            EXPECT_EQ(KylSDTOf(pad)->src.size, 0);
        } else {
            EXPECT_EQ(name_of(k->left_sibling), "D");
        }
    }
}

TEST_F(SdtBuildTest, SparesBitElementsAndIgnoredClasses) {
    // The three bit elements span 4 + 8 + 4 = 16 bits. The asserts expect only the last of them to
    // carry a node, one 2-byte MSB bit string from source offset 0; the first two have none.
    Tree t(obj("COLLECTION", {{"BYTES", "3"}},
               {obj("BIT_ELEMENT", {{"START_BIT", "1"}, {"BITS", "4"}}),
                obj("BIT_ELEMENT", {{"START_BIT", "5"}, {"BITS", "8"}}),
                obj("BIT_ELEMENT", {{"START_BIT", "13"}, {"BITS", "4"}}),
                obj("ELEMENT", {{"NAME", "SPARE"}, {"START_BYTE", "3"}, {"BYTES", "1"}, {"DATA_TYPE", "FILLER"}})}));
    ASSERT_NE(KylCreateSDT(t.t, B), nullptr);
    ODLTREE e1 = t.t->first_child, e2 = e1->right_sibling, e3 = e2->right_sibling;
    EXPECT_EQ(e1->appl1, nullptr);
    EXPECT_EQ(e2->appl1, nullptr);
    ASSERT_NE(e3->appl1, nullptr);
    EXPECT_EQ(KylSDTOf(e3)->src.start_offset, 0);
    EXPECT_EQ(KylSDTOf(e3)->src.size, 2);
    EXPECT_EQ(KylSDTOf(e3)->src.PDS_data_type, KY_MSB_BIT_STRING);

    // A column named FILLER with an unknown DATA_TYPE still fails the whole build, and the message
    // identifies the object by its NAME.
    Tree filler(table(1, 4, {column("FILLER", 1, 4, "NOT_A_TYPE"),
                             obj("BIT_COLUMN", {{"NAME", "FLAGS"}, {"START_BIT", "1"}, {"BITS", "3"}})}));
    EXPECT_EQ(KylCreateSDT(filler.t, B), nullptr);
    EXPECT_EQ(ky_errno, KY_ERR_KEYWORD);
    EXPECT_NE(std::string(error_string).find("NAME = FILLER"), std::string::npos);
}

// A label that cannot be read gets a clear error and no tree.
struct Refusal {
    const char* what;
    ODLTREE (*make)();
    int code;
    const char* text;  // part of the message
};

// Notes on some rows: 2^62 rows of 8 bytes is 2^65 bytes, past a 64-bit long. A START_BYTE of
// LONG_MAX cannot be moved past a 16-byte prefix. AXES 3 conflicts with the two AXIS_ITEMS values.
// A 200-byte bit string asks for an unsigned format of that width, which the format table does not
// have. 12-bit samples and 12-bit bit elements are refused because they are not whole bytes.
TEST_F(SdtBuildTest, Refusals) {
    const Refusal rows[] = {
        {"overlapping columns", [] { return table(1, 8, {column("A", 1, 4, "MSB_INTEGER"), column("B", 3, 4, "MSB_INTEGER")}); },
         KY_ERR_OVERLAP, "overlapping source data"},
        {"column past the row", [] { return table(1, 4, {column("A", 1, 8, "MSB_INTEGER")}); }, KY_ERR_OVERLAP,
         "overlapping source data"},
        {"ITEMS 0", [] { return table(1, 4, {column("A", 1, 4, "MSB_INTEGER", {{"ITEMS", "0"}})}); }, KY_ERR_KEYWORD,
         "ITEMS keyword value 0 must be at least 1"},
        {"ROWS 0", [] { return table(0, 4, {column("A", 1, 4, "MSB_INTEGER")}); }, KY_ERR_KEYWORD,
         "ROWS keyword value 0"},
        {"REPETITIONS -2",
         [] {
             return table(1, 4, {obj("CONTAINER", {{"START_BYTE", "1"}, {"BYTES", "4"}, {"REPETITIONS", "-2"}},
                                     {column("A", 1, 4, "MSB_INTEGER")})});
         },
         KY_ERR_KEYWORD, "REPETITIONS keyword value -2"},
        {"ITEM_OFFSET below ITEM_BYTES",
         [] {
             return table(1, 8, {column("A", 1, 8, "MSB_INTEGER",
                                        {{"ITEMS", "3"}, {"ITEM_BYTES", "4"}, {"ITEM_OFFSET", "2"}})});
         },
         KY_ERR_OVERLAP, "ITEM_OFFSET 2 is smaller than ITEM_BYTES 4"},
        {"SAMPLE_BITS 12",
         [] {
             return obj("IMAGE", {{"LINES", "2"}, {"LINE_SAMPLES", "2"}, {"SAMPLE_BITS", "12"},
                                  {"SAMPLE_TYPE", "MSB_UNSIGNED_INTEGER"}});
         },
         KY_ERR_INVALID_ARGUMENT, "SAMPLE_BITS = 12"},
        {"SAMPLE_BITS 12 with a prefix",
         [] {
             return obj("IMAGE", {{"LINES", "2"}, {"LINE_SAMPLES", "2"}, {"SAMPLE_BITS", "12"},
                                  {"SAMPLE_TYPE", "MSB_UNSIGNED_INTEGER"}, {"LINE_PREFIX_BYTES", "2"}});
         },
         KY_ERR_INVALID_ARGUMENT, "SAMPLE_BITS = 12"},
        {"AXIS_ITEMS count",
         [] {
             return obj("ARRAY", {{"AXES", "3"}, {"AXIS_ITEMS", "(3,4)"}},
                        {obj("ELEMENT", {{"BYTES", "2"}, {"DATA_TYPE", "MSB_INTEGER"}})});
         },
         KY_ERR_KEYWORD_CONFLICT, "AXIS_ITEMS: 2"},
        {"too large", [] { return table(4611686018427387904L, 8, {column("A", 1, 8, "IEEE_REAL")}); }, KY_ERR_KEYWORD,
         "too large"},
        {"START_BYTE beyond any file",
         [] {
             return table(1, 8, {column("A", 9223372036854775807L, 8, "IEEE_REAL")}, {{"ROW_PREFIX_BYTES", "16"}});
         },
         KY_ERR_KEYWORD, "START_BYTE keyword value 9223372036854775807 is out of range"},
        {"missing DATA_TYPE", [] { return table(1, 4, {obj("COLUMN", {{"NAME", "A"}, {"START_BYTE", "1"}, {"BYTES", "4"}})}); },
         KY_ERR_KEYWORD, "DATA_TYPE keyword not found for COLUMN object\nwith NAME = A."},
        {"prefix on a histogram",
         [] {
             return obj("HISTOGRAM", {{"ITEMS", "4"}, {"ITEM_BYTES", "4"}, {"DATA_TYPE", "MSB_INTEGER"},
                                      {"ROW_PREFIX_BYTES", "2"}});
         },
         KY_ERR_TREE_SHAPE, "prefix and/or suffix bytes are not allowed for HISTOGRAM object."},
        {"table without columns", [] { return table(1, 4, {}); }, KY_ERR_TREE_SHAPE, "has no sub-object"},
        {"bit string wider than any number format",
         [] { return table(1, 200, {column("B", 1, 200, "MSB_BIT_STRING")}); }, KY_ERR_NO_TABLE_ENTRY,
         "couldn't find q_code: MSB_UINT200"},
        {"bit elements of 12 bits",
         [] {
             return obj("COLLECTION", {{"BYTES", "2"}}, {obj("BIT_ELEMENT", {{"START_BIT", "1"}, {"BITS", "12"}})});
         },
         KY_ERR_TREE_SHAPE, "multiple of 8"},
    };
    for (const Refusal& r : rows) {
        SCOPED_TRACE(r.what);
        Tree t(r.make());
        // The error code is cleared so that the value checked comes from this build and not from
        // an earlier row.
        ky_errno = 0;
        EXPECT_EQ(KylCreateSDT(t.t, B), nullptr);
        EXPECT_EQ(ky_errno, r.code);
        EXPECT_NE(std::string(error_string).find(r.text), std::string::npos) << error_string;
    }
}

TEST_F(SdtBuildTest, ProfileProblemsFailTheBuild) {
    // A number format that cannot be looked up fails the tree, not the read.
    Ky_profile.data_translation_profile = 7;
    {
        Tree t(table(1, 4, {column("A", 1, 4, "MSB_INTEGER")}));
        EXPECT_EQ(KylCreateSDT(t.t, B), nullptr);
        EXPECT_EQ(ky_errno, KY_ERR_NO_TABLE_ENTRY);
    }
    Ky_profile.data_translation_profile = KY_IBM_PC;
    Ky_profile.dst_alignment_type = 3;
    Tree t(table(1, 4, {column("A", 1, 4, "MSB_INTEGER")}));
    EXPECT_EQ(KylCreateSDT(t.t, B), nullptr);
    EXPECT_EQ(ky_errno, KY_ERR_CONVERSION_REQUEST);
    // The asserts expect a failed build to leave the column with no SDT node attached.
    EXPECT_EQ(t.t->first_child->appl1, nullptr);  // nothing built
}

TEST_F(SdtBuildTest, RepetitionNodeWhoseOnlyChildWritesNothing) {
    // A binary SPARE of unknown type written to ASCII has no destination.
    Ky_profile.dst_format_for_binary_src = A;
    // Because the only child writes no bytes, both the container and the table above it end up
    // with a destination size of 0.
    Tree t(table(2, 4, {obj("CONTAINER", {{"START_BYTE", "1"}, {"BYTES", "4"}, {"REPETITIONS", "1"}},
                            {column("SPARE", 1, 4, "\"N/A\"")})}));
    ASSERT_NE(KylCreateSDT(t.t, B), nullptr);
    EXPECT_EQ(KylSDTOf(t.t)->dst.size, 0);
    EXPECT_EQ(KylSDTOf(t.t->first_child)->dst.size, 0);
}

// Building from a node that has a parent detaches it: the table's parent link is cleared and the
// root loses it as first child. The test then frees the detached tree and the root separately.
TEST_F(SdtBuildTest, NodeWithParentIsCutOff) {
    ODLTREE root = obj("ROOT", {}, {table(1, 2, {column("A", 1, 2, "MSB_INTEGER")})});
    ODLTREE tab = root->first_child;
    ASSERT_EQ(KylCreateSDT(tab, B), tab);
    EXPECT_EQ(tab->parent, nullptr);
    EXPECT_EQ(root->first_child, nullptr);
    KylFreeSDT(tab);
    OdlFreeTree(root);
}

} // namespace

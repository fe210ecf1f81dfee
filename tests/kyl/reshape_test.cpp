// Reshaping tables and collections in memory: every operation is checked on
// its label and its data together, and every one that reads data refuses a
// label that promises more bytes than the object holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kyl.h"
#include "write_fixtures.h"

using namespace write_test;

namespace {

// Only direct children are searched, so a column nested inside a CONTAINER is not found through
// its table.
ODLTREE child_named(ODLTREE node, const char* name)
{
    return OdlFindObjDesc(node, nullptr, "NAME", name, 0, ODL_SCOPE_CHILDREN);
}

// The object's data run through a decomposition tree built from its label,
// with the formats kept: equal to the data only when the label describes
// them.
std::string data_through_label(KY_OBJECT o)
{
    // The converted copy gets its own data built from the label; it is deleted here so the test
    // keeps only the bytes.
    KY_OBJECT copy = KyConvertObject(o);
    std::string d = data_of(copy);
    KyDeleteObject(copy);
    return d;
}

// Bytes [start, start + n) of each `row_bytes`-long row.
std::string columns_of(const std::string& data, long row_bytes, std::vector<std::pair<long, long>> parts)
{
    std::string out;
    // Only whole rows are taken; trailing bytes shorter than a row are dropped.
    for (size_t r = 0; r + row_bytes <= data.size(); r += static_cast<size_t>(row_bytes))
        for (auto [start, n] : parts) out += data.substr(r + static_cast<size_t>(start), static_cast<size_t>(n));
    return out;
}

// A table whose label claims more rows than the buffer holds.
KY_OBJECT overstated(const std::string& label_rows_text, long real_rows)
{
    // The buffer holds `real_rows` rows of ascii_table_data while the label text may claim any
    // number of rows.
    return make_object(label_rows_text, ascii_table_data(real_rows));
}

}  // namespace

TEST(KyReshapeTest, ContainerWrapsAndUnwrapsTheColumns)
{
    ProfileGuard profile;
    const std::string data = ascii_table_data(10);
    KY_OBJECT t = make_object(ascii_table_label(10), data);
    // Ten 20-byte rows become one 200-byte row holding one CONTAINER of BYTES 20 repeated 10
    // times, with the columns moved under it; the bytes stay as they were.
    ASSERT_EQ(KyAddContainerAroundTable(t), t);
    EXPECT_EQ(kwd_long(t->odltree, "ROWS"), 1);
    EXPECT_EQ(kwd_long(t->odltree, "ROW_BYTES"), 200);
    EXPECT_EQ(kwd_long(t->odltree, "COLUMNS"), 1);
    ODLTREE container = t->odltree->first_child;
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container, t->odltree->last_child);
    EXPECT_EQ(kwd_long(container, "BYTES"), 20);
    EXPECT_EQ(kwd_long(container, "REPETITIONS"), 10);
    EXPECT_EQ(kwd_text(container, "DESCRIPTION"),
              "\"This container was created from TABLE by KyAddContainerAroundTable.\"");
    EXPECT_EQ(child_names(container), "A B C");
    EXPECT_EQ(data_of(t), data);
    EXPECT_EQ(data_through_label(t), data);

    // Unwrapping restores 10 rows of 20 bytes and three columns, and the table takes the
    // container's NAME.
    ASSERT_EQ(KyUnravelContainer(t), t);
    EXPECT_EQ(kwd_long(t->odltree, "ROWS"), 10);
    EXPECT_EQ(kwd_long(t->odltree, "ROW_BYTES"), 20);
    EXPECT_EQ(kwd_long(t->odltree, "COLUMNS"), 3);
    EXPECT_EQ(kwd_text(t->odltree, "NAME"), "CONTAINER");
    EXPECT_EQ(child_names(t->odltree), "A B C");
    EXPECT_EQ(data_through_label(t), data);

    // Unravelling needs one CONTAINER that fills the rows exactly.
    EXPECT_EQ(KyUnravelContainer(t), nullptr);
    EXPECT_EQ(ky_errno, 530);
    KyAddContainerAroundTable(t);
    // 9 repetitions of 20 bytes are 180, short of the 200-byte row, so this unwrap is refused with
    // a different code and ROW_BYTES stays 200.
    KyLongtoKwdValue("REPETITIONS", t->odltree->first_child, 9);
    EXPECT_EQ(KyUnravelContainer(t), nullptr);
    EXPECT_EQ(ky_errno, 532);
    EXPECT_EQ(kwd_long(t->odltree, "ROW_BYTES"), 200);
    KyDeleteObject(t);
}

TEST(KyReshapeTest, DeleteRowMovesTheRowsBelowUp)
{
    ProfileGuard profile;
    const std::string data = ascii_table_data(4);
    struct Case {
        long row;
        std::string expected;
    } cases[] = {{1, data.substr(20)}, {2, data.substr(0, 20) + data.substr(40)}, {4, data.substr(0, 60)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        KY_OBJECT t = make_object(ascii_table_label(4), data);
        ASSERT_EQ(KyDeleteRow(t, c.row), t);
        EXPECT_EQ(data_of(t), c.expected);
        EXPECT_EQ(kwd_long(t->odltree, "ROWS"), 3);
        KyDeleteObject(t);
    }
    KY_OBJECT t = make_object(ascii_table_label(1), ascii_table_data(1));
    // Rows 0 and 2 lie outside a one-row table.
    for (long row : {0L, 2L}) {
        EXPECT_EQ(KyDeleteRow(t, row), nullptr);
        EXPECT_EQ(ky_errno, 502);
    }
    // Row 1 is in range, but it is the table's only row, and that is refused with a different
    // code.
    EXPECT_EQ(KyDeleteRow(t, 1), nullptr);
    EXPECT_EQ(ky_errno, 520);
    KyDeleteObject(t);

    // ROWS 50 over a buffer of 3 rows: nothing is moved.
    KY_OBJECT liar = overstated(ascii_table_label(50), 3);
    EXPECT_EQ(KyDeleteRow(liar, 2), nullptr);
    EXPECT_EQ(ky_errno, 511);
    EXPECT_EQ(data_of(liar), ascii_table_data(3));
    EXPECT_EQ(kwd_long(liar->odltree, "ROWS"), 50);
    KyDeleteObject(liar);
}

TEST(KyReshapeTest, DeleteColumnRebuildsTheTable)
{
    ProfileGuard profile;
    const std::string data = ascii_table_data(3);
    KY_OBJECT t = make_object(ascii_table_label(3), data);
    // Column A holds bytes 1 to 6, B bytes 7 to 18 and C bytes 19 to 20 of each 20-byte row;
    // removing B leaves 6 + 2 = 8 bytes per row, and C moves from START_BYTE 19 to 7.
    ASSERT_EQ(KyDeleteColumn(t, child_named(t->odltree, "B")), t);
    EXPECT_EQ(child_names(t->odltree), "A C");
    EXPECT_EQ(kwd_long(t->odltree, "ROW_BYTES"), 8);
    EXPECT_EQ(kwd_long(child_named(t->odltree, "C"), "START_BYTE"), 7);
    EXPECT_EQ(data_of(t), columns_of(data, 20, {{0, 6}, {18, 2}}));
    EXPECT_EQ(data_through_label(t), data_of(t));

    KY_OBJECT other = make_object(ascii_table_label(3), data);
    // A column node from another table's tree is refused.
    EXPECT_EQ(KyDeleteColumn(t, other->odltree->first_child), nullptr);
    EXPECT_EQ(ky_errno, 530);
    ASSERT_EQ(KyDeleteColumn(t, child_named(t->odltree, "A")), t);
    // With A gone, C is the table's only column, and removing it is refused; the data keep C's 2
    // bytes per row.
    EXPECT_EQ(KyDeleteColumn(t, t->odltree->first_child), nullptr);
    EXPECT_EQ(ky_errno, 520);
    EXPECT_EQ(data_of(t), columns_of(data, 20, {{18, 2}}));

    KY_OBJECT liar = overstated(ascii_table_label(30), 3);
    // The overstated table is refused before any column is removed from its label.
    EXPECT_EQ(KyDeleteColumn(liar, child_named(liar->odltree, "A")), nullptr);
    EXPECT_EQ(ky_errno, 511);
    EXPECT_EQ(child_names(liar->odltree), "A B C");
    for (KY_OBJECT o : {t, other, liar}) KyDeleteObject(o);
}

TEST(KyReshapeTest, JoinByRowsKeepsTheFirstTablesLabel)
{
    ProfileGuard profile;
    KY_OBJECT a = make_object(ascii_table_label(3), ascii_table_data(3));
    std::string b_label = ascii_table_label(2);
    // Renaming B's first column to Z: the join by rows keeps table A's column names, and Z shows
    // up nowhere.
    b_label.replace(b_label.find("NAME = A"), 8, "NAME = Z");
    KY_OBJECT b = make_object(b_label, ascii_table_data(2));
    ASSERT_EQ(KyJoinTables(a, b, KY_ADD_ROWS), a);
    EXPECT_EQ(kwd_long(a->odltree, "ROWS"), 5);
    EXPECT_EQ(child_names(a->odltree), "A B C");
    // A's 3 rows are followed by B's 2, while B keeps its own data.
    EXPECT_EQ(data_of(a), ascii_table_data(3) + ascii_table_data(2));
    EXPECT_EQ(data_of(b), ascii_table_data(2));

    KY_OBJECT binary = make_object(binary_table_label(2), binary_table_data(2));
    KY_OBJECT liar = overstated(ascii_table_label(9), 2);
    struct Case {
        KY_OBJECT b;
        int option;
        int code;
    } refusals[] = {{binary, KY_ADD_ROWS, 520}, {liar, KY_ADD_ROWS, 511}, {b, 7, 502}, {nullptr, KY_ADD_ROWS, 501}};
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(KyJoinTables(a, c.b, c.option), nullptr);
        EXPECT_EQ(ky_errno, c.code);
    }
    // None of the refused joins changed A's five rows.
    EXPECT_EQ(data_of(a), ascii_table_data(3) + ascii_table_data(2));
    for (KY_OBJECT o : {a, b, binary, liar}) KyDeleteObject(o);
}

TEST(KyReshapeTest, JoinByColumnsPutsTheRowsSideBySide)
{
    ProfileGuard profile;
    struct Case {
        std::string a_label, a_data, b_label, b_data;
        long a_row, b_row;
    } cases[] = {
        {ascii_table_label(4), ascii_table_data(4), ascii_table_label(4), ascii_table_data(4), 20, 20},
        {binary_table_label(4), binary_table_data(4), binary_table_label(4), binary_table_data(4), 14, 14},
    };
    for (Case& c : cases) {
        // B's rows differ from A's so a swap would show.
        std::reverse(c.b_data.begin(), c.b_data.end());
        KY_OBJECT a = make_object(c.a_label, c.a_data);
        KY_OBJECT b = make_object(c.b_label, c.b_data);
        ASSERT_EQ(KyJoinTables(a, b, KY_ADD_COLUMNS), a);
        EXPECT_EQ(kwd_long(a->odltree, "ROW_BYTES"), c.a_row + c.b_row);
        EXPECT_EQ(kwd_long(a->odltree, "COLUMNS"), 6);
        // B's columns are shifted by A's row length: for the ASCII case C moves from START_BYTE 19
        // to 20 + 19 = 39.
        EXPECT_EQ(kwd_long(a->odltree->last_child, "START_BYTE"), c.a_row + kwd_long(b->odltree->last_child, "START_BYTE"));
        // Each joined row is A's row followed by B's row of the same index.
        std::string expected;
        for (long r = 0; r < 4; ++r)
            expected += c.a_data.substr(static_cast<size_t>(r * c.a_row), static_cast<size_t>(c.a_row)) +
                        c.b_data.substr(static_cast<size_t>(r * c.b_row), static_cast<size_t>(c.b_row));
        EXPECT_EQ(data_of(a), expected);
        EXPECT_EQ(data_through_label(a), expected);
        KyDeleteObject(a);
        KyDeleteObject(b);
    }
    KY_OBJECT a = make_object(ascii_table_label(4), ascii_table_data(4));
    KY_OBJECT b = make_object(ascii_table_label(3), ascii_table_data(3));
    // A has 4 rows and B 3, so the join by columns is refused and the message names both counts.
    EXPECT_EQ(KyJoinTables(a, b, KY_ADD_COLUMNS), nullptr);
    EXPECT_EQ(ky_errno, 520);
    EXPECT_STREQ(error_string, "KyJoinTables: input table_A rows: 4 must equal table_B rows: 3.");
    KyDeleteObject(a);
    KyDeleteObject(b);
}

TEST(KyReshapeTest, LineTerminatorsEndEveryRow)
{
    ProfileGuard profile;
    // The second table's columns leave its last two bytes undescribed; they
    // stay in place, so the columns keep their positions.
    std::string partial = ascii_table_label(3);
    // Column C's description is cut out of the label, leaving bytes 19 and 20 of each row
    // described by no column.
    partial.erase(partial.find(" OBJECT = COLUMN\n  NAME = C"), partial.find("END_OBJECT = TABLE") -
                                                                    partial.find(" OBJECT = COLUMN\n  NAME = C"));
    for (const std::string& label : {ascii_table_label(3), partial}) {
        const std::string data = ascii_table_data(3);
        KY_OBJECT t = make_object(label, data);
        const std::string names = child_names(t->odltree);
        ASSERT_EQ(KyAddLineTerminatorstoTable(t), t);
        // Each 20-byte row gains "\r\n", so ROW_BYTES goes from 20 to 22 and the column list is
        // unchanged.
        EXPECT_EQ(kwd_long(t->odltree, "ROW_BYTES"), 22);
        EXPECT_EQ(child_names(t->odltree), names);
        std::string expected;
        for (int r = 0; r < 3; ++r) expected += data.substr(static_cast<size_t>(r * 20), 20) + "\r\n";
        EXPECT_EQ(data_of(t), expected);
        KyDeleteObject(t);
    }
    KY_OBJECT binary = make_object(binary_table_label(2), binary_table_data(2));
    // A binary table is refused and its ROW_BYTES stays 14.
    EXPECT_EQ(KyAddLineTerminatorstoTable(binary), nullptr);
    EXPECT_EQ(ky_errno, 520);
    EXPECT_EQ(kwd_long(binary->odltree, "ROW_BYTES"), 14);
    KY_OBJECT liar = overstated(ascii_table_label(8), 2);
    EXPECT_EQ(KyAddLineTerminatorstoTable(liar), nullptr);
    EXPECT_EQ(ky_errno, 511);
    KyDeleteObject(binary);
    KyDeleteObject(liar);
}

TEST(KyReshapeTest, TransposeTwiceRestoresTheTable)
{
    ProfileGuard profile;
    const std::string data = binary_table_data(5);
    KY_OBJECT t = make_object(binary_table_label(5), data);
    ASSERT_EQ(KyTransposeTable(t), t);
    EXPECT_EQ(kwd_text(t->odltree, "TABLE_STORAGE_TYPE"), "COLUMN_MAJOR");
    EXPECT_EQ(kwd_long(t->odltree, "ROWS"), 5);
    EXPECT_EQ(kwd_long(t->odltree, "ROW_BYTES"), 14);
    // All values of I, then all of R, then all of U.
    EXPECT_EQ(data_of(t), columns_of(data, 14, {{0, 4}}) + columns_of(data, 14, {{4, 8}}) +
                              columns_of(data, 14, {{12, 2}}));
    // A column-major table is refused where rows are needed.
    EXPECT_EQ(KyDeleteRow(t, 1), nullptr);
    // A second transpose turns the column-major data back into the original rows, with the same
    // column order.
    ASSERT_EQ(KyTransposeTable(t), t);
    EXPECT_EQ(kwd_text(t->odltree, "TABLE_STORAGE_TYPE"), "ROW_MAJOR");
    EXPECT_EQ(data_of(t), data);
    EXPECT_EQ(child_names(t->odltree), "I R U");
    EXPECT_EQ(data_through_label(t), data);
    KyDeleteObject(t);

    // A SERIES label is refused, and so is a table with ROW_PREFIX_BYTES, each with its own code.
    KY_OBJECT series = make_object(binary_table_label(2, "SERIES"), binary_table_data(2));
    EXPECT_EQ(KyTransposeTable(series), nullptr);
    EXPECT_EQ(ky_errno, 530);
    std::string prefixed = binary_table_label(2);
    prefixed.insert(prefixed.find(" COLUMNS"), " ROW_PREFIX_BYTES = 2\n");
    KY_OBJECT with_prefix = make_object(prefixed, binary_table_data(2));
    EXPECT_EQ(KyTransposeTable(with_prefix), nullptr);
    EXPECT_EQ(ky_errno, 520);
    // A label of 40 rows over data of 2 is refused with the same code as every overstated table in
    // this file.
    KY_OBJECT liar = make_object(binary_table_label(40), binary_table_data(2));
    EXPECT_EQ(KyTransposeTable(liar), nullptr);
    EXPECT_EQ(ky_errno, 511);
    for (KY_OBJECT o : {series, with_prefix, liar}) KyDeleteObject(o);
}

TEST(KyReshapeTest, SubCollectionKeepsOnlyThePath)
{
    ProfileGuard profile;
    const std::string collection =
        "OBJECT = COLLECTION\n NAME = PAIR\n BYTES = 6\n START_BYTE = 1\n"
        " OBJECT = ELEMENT\n  NAME = X\n  DATA_TYPE = LSB_INTEGER\n  START_BYTE = 1\n  BYTES = 4\n END_OBJECT = ELEMENT\n"
        " OBJECT = ELEMENT\n  NAME = Y\n  DATA_TYPE = LSB_UNSIGNED_INTEGER\n  START_BYTE = 5\n  BYTES = 2\n"
        " END_OBJECT = ELEMENT\n"
        "END_OBJECT = COLLECTION";
    // Three 6-byte pairs, each an X of 4 bytes followed by a Y of 2 bytes.
    const std::string bytes = "\x01\x02\x03\x04\x05\x06\x11\x12\x13\x14\x15\x16\x21\x22\x23\x24\x25\x26";

    // An ELEMENT of a root COLLECTION: an ARRAY of that one element.
    KY_OBJECT pair = make_object(collection, bytes.substr(0, 6));
    // Y's bytes are 5 and 6 of the pair, so the result holds 2 bytes with Y starting at byte 1 of
    // the new ARRAY of one item.
    KY_OBJECT y = KyGetSubCollection(pair, child_named(pair->odltree, "Y"));
    ASSERT_NE(y, nullptr);
    EXPECT_STREQ(y->odltree->class_name, "ARRAY");
    EXPECT_EQ(kwd_text(y->odltree, "AXES"), "1");
    EXPECT_EQ(kwd_text(y->odltree, "AXIS_ITEMS"), "(1)");
    EXPECT_EQ(child_names(y->odltree), "Y");
    EXPECT_EQ(kwd_long(y->odltree->first_child, "START_BYTE"), 1);
    EXPECT_EQ(data_of(y), bytes.substr(4, 2));
    // The source object keeps both of its elements.
    EXPECT_EQ(child_names(pair->odltree), "X Y");

    // Under an ARRAY of three: the collection goes, the ARRAY stays.
    std::string nested = collection;
    // A space is put after every newline to indent the collection one level; the step of 2 moves
    // past the newline and the space just put in.
    for (size_t at = 0; (at = nested.find('\n', at)) != std::string::npos; at += 2) nested.insert(at + 1, " ");
    nested = "OBJECT = ARRAY\n NAME = PAIRS\n AXES = 1\n AXIS_ITEMS = 3\n " + nested + "\nEND_OBJECT = ARRAY";
    KY_OBJECT pairs = make_object(nested, bytes);
    ODLTREE x_node = child_named(pairs->odltree->first_child, "X");
    KY_OBJECT x = KyGetSubCollection(pairs, x_node);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(kwd_text(x->odltree, "NAME"), "PAIRS");
    EXPECT_EQ(child_names(x->odltree), "X");
    // From each 6-byte pair only its first 4 bytes, X, at offsets 0, 6 and 12, with the ARRAY's
    // NAME kept.
    EXPECT_EQ(data_of(x), bytes.substr(0, 4) + bytes.substr(6, 4) + bytes.substr(12, 4));

    // A node of another tree, and a label larger than the data.
    EXPECT_EQ(KyGetSubCollection(pairs, child_named(pair->odltree, "X")), nullptr);
    EXPECT_EQ(ky_errno, 530);
    // 12 bytes hold only two of the label's three pairs.
    KY_OBJECT short_pairs = make_object(nested, bytes.substr(0, 12));
    EXPECT_EQ(KyGetSubCollection(short_pairs, child_named(short_pairs->odltree->first_child, "X")), nullptr);
    EXPECT_EQ(ky_errno, 511);
    for (KY_OBJECT o : {pair, y, pairs, x, short_pairs}) KyDeleteObject(o);
}

// Reshaped tables written as products read back unchanged.
TEST(KyReshapeTest, ReshapedTablesWriteAndReadBack)
{
    ProfileGuard profile;
    const std::string dir = scratch_dir("reshaped");
    // t keeps A, B and C; b loses B and its columns are renamed BA and BC, so the join gives 20 +
    // 8 = 28-byte rows.
    KY_OBJECT t = make_object(ascii_table_label(6), ascii_table_data(6));
    KY_OBJECT b = make_object(ascii_table_label(6), ascii_table_data(6));
    ASSERT_NE(KyDeleteColumn(b, child_named(b->odltree, "B")), nullptr);
    for (ODLTREE c = b->odltree->first_child; c; c = c->right_sibling) {
        std::string name = "B" + kwd_text(c, "NAME");
        KyStrtoKwdValue("NAME", c, name.c_str());
    }
    ASSERT_NE(KyJoinTables(t, b, KY_ADD_COLUMNS), nullptr);
    // After a row is dropped and the terminators are added there are five 30-byte rows, which
    // match the 30-byte fixed records of the output file.
    ASSERT_NE(KyDeleteRow(t, 3), nullptr);
    ASSERT_NE(KyAddLineTerminatorstoTable(t), nullptr);
    const std::string expected = data_of(t);
    KY_OBJECT out = KyOpenOutputFile((dir + "/r.tab").c_str(), KY_FIXED_LENGTH, 30);
    ASSERT_EQ(KyWriteObject(out, t), 0);
    ASSERT_EQ(KyCloseOutputFile(out, (dir + "/r.lbl").c_str()), 0);
    // The same product gets a detached label (r.lbl) and an attached one (r.img), and both are
    // read back below.
    ASSERT_EQ(KyCreateAttachedLabel(out->odltree, nullptr, (dir + "/r.img").c_str()), 0);
    for (const char* name : {"/r.lbl", "/r.img"}) {
        SCOPED_TRACE(name);
        const std::string path = dir + name;
        // A writable copy of the path, ended by a NUL.
        std::vector<char> spec(path.begin(), path.end());
        spec.push_back('\0');
        ODLTREE root = KyParseLabelFile(spec.data(), nullptr, 0, 1);
        ASSERT_NE(root, nullptr);
        ODLTREE node = OdlFindObjDesc(root, "TABLE", nullptr, nullptr, 0, ODL_SCOPE_CHILDREN);
        EXPECT_EQ(child_names(node), "A B C BA BC");
        KY_OBJECT back = KyReadTable(node);
        ASSERT_NE(back, nullptr);
        // The terminators are undescribed bytes: the read drops them.
        EXPECT_EQ(data_of(back), columns_of(expected, 30, {{0, 28}}));
        KyDeleteObject(back);
        OdlFreeTree(root);
    }
    for (KY_OBJECT o : {t, b, out}) KyDeleteObject(o);
}

// Table descriptions read from labels, pages of generated tables of every
// structure read and formatted, and the column summary, without windows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "table_fixture.h"
#include "table_position.h"
#include "value_formatters.h"

namespace {

std::string be16(int v) { return {char((v >> 8) & 0xFF), char(v & 0xFF)}; }

// The label mixes table-type objects with an IMAGE and repeats SERIES three times. The data string
// is empty because only the descriptions are checked, not the rows.
TEST(TableDescriptions, EveryTableTypeObjectInLabelOrder)
{
    // Positions counted per class pattern listed three tables here.
    TableProduct p(test_dir("order"),
                   "OBJECT = SERIES\nEND_OBJECT = SERIES\nOBJECT = TABLE\nEND_OBJECT = TABLE\n"
                   "OBJECT = SERIES\nEND_OBJECT = SERIES\nOBJECT = INDEX_TABLE\nEND_OBJECT = INDEX_TABLE\n"
                   "OBJECT = SERIES\nEND_OBJECT = SERIES\nOBJECT = PALETTE\nEND_OBJECT = PALETTE\n"
                   "OBJECT = SPREADSHEET\nEND_OBJECT = SPREADSHEET\nOBJECT = IMAGE\nEND_OBJECT = IMAGE\nEND\n",
                   "");
    std::string classes;
    // Walks the descriptions through next. A space follows each class, so the expected string ends
    // in a space.
    for (TABLE_INFO* t = p.tables; t; t = t->next)
        classes += std::string(t->cv_class) + " ";
    // IMAGE makes no description. The rest keep the label's order, with each SERIES in its own
    // place rather than grouped by class.
    EXPECT_EQ(classes, "SERIES TABLE SERIES INDEX_TABLE SERIES PALETTE SPREADSHEET ");
}

TEST(TableDescriptions, PointersLocationsAndDataFile)
{
    // The byte pointer's file t2.dat is written first so that it exists beside the label when the
    // descriptions are built.
    const std::string dir = test_dir("ptr");
    std::filesystem::create_directories(dir);
    TableProduct::write(dir + "/t2.dat", "y");
    TableProduct p(dir,
                   "RECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 100\n^TABLE = (\"T.DAT\", 3)\n"
                   "^TABLE = (\"t2.dat\", 5 <BYTES>)\n"
                   "OBJECT = TABLE\n NAME = \"FIRST\"\n ROWS = 2\n ROW_BYTES = 10\n INTERCHANGE_FORMAT = binary\n"
                   "END_OBJECT = TABLE\n"
                   "OBJECT = TABLE\n RECORDS = 4\n BYTES = 8\n INTERCHANGE_FORMAT = EBCDIC\nEND_OBJECT = TABLE\n"
                   "OBJECT = TABLE\nEND_OBJECT = TABLE\nEND\n",
                   "x");
    TABLE_INFO* t1 = p.table(0);
    TABLE_INFO* t2 = p.table(1);
    TABLE_INFO* t3 = p.table(2);
    ASSERT_TRUE(t1 && t2 && t3);
    EXPECT_STREQ(t1->name, "FIRST");
    // The record pointer 3 with RECORD_BYTES 100 becomes a 1-based byte: (3 - 1) * 100 + 1 = 201.
    EXPECT_EQ(t1->data_location, 201);
    EXPECT_EQ(t1->fname, dir + "/T.DAT");
    // The lower-case "binary" of the label comes back upper-cased.
    EXPECT_STREQ(t1->interchange_format, "BINARY");
    EXPECT_EQ(t1->row_count, 2);
    EXPECT_EQ(t1->row_bytes, 10);
    // A <BYTES> pointer is taken as the byte itself, with no record arithmetic.
    EXPECT_EQ(t2->data_location, 5);
    EXPECT_EQ(t2->fname, dir + "/t2.dat");
    // EBCDIC is not one of the recognised formats, so the description holds "Unknown".
    EXPECT_STREQ(t2->interchange_format, "Unknown");
    // With no ROWS or ROW_BYTES, the second table's RECORDS and BYTES give its row count and row
    // size.
    EXPECT_EQ(t2->row_count, 4);
    EXPECT_EQ(t2->row_bytes, 8);
    // The third takes the last pointer before it, and RECORD_BYTES as its rows.
    EXPECT_EQ(t3->data_location, 5);
    // The third object has neither ROW_BYTES nor BYTES, so its rows are the label's 100-byte
    // records.
    EXPECT_EQ(t3->row_bytes, 100);
    // An object with no NAME is named by its class.
    EXPECT_STREQ(t3->name, "TABLE");
    EXPECT_EQ(p.fv.cv_record_bytes, 100);
    // The record type keeps its words but loses the underscore.
    EXPECT_STREQ(p.fv.cv_record_type, "FIXED LENGTH");
}

TEST(TableDescriptions, DataFileInTheLabelsDirectoryBeforeTheWorkingOne)
{
    const std::string dir = test_dir("dir");
    // The working directory gets its own T.DAT with other contents, so the test can tell which
    // directory the file was taken from.
    const std::string other = test_dir("cwd");
    std::filesystem::create_directories(other);
    TableProduct::write(other + "/T.DAT", "wrong");
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    // The table is opened from inside that other directory. A lookup that tried the working
    // directory first would find "wrong" there.
    ASSERT_EQ(chdir(other.c_str()), 0);
    {
        // Stored in lower case beside the label: found on the second spelling.
        TableProduct p(dir, "^TABLE = \"T.DAT\"\nOBJECT = TABLE\nEND_OBJECT = TABLE\nEND\n", "right", "t.dat");
        ASSERT_NE(p.tables, nullptr);
        // The path found is the label's directory with the lower-case name the file is stored
        // under.
        EXPECT_EQ(std::string(p.tables->fname), dir + "/t.dat");
    }
    // Goes back to the first working directory before the next test, whose relative paths depend
    // on it.
    ASSERT_EQ(chdir(old), 0);
    std::filesystem::remove_all(other);
}

TEST(TableDescriptions, LongPointerFileNameIsRefusedWithoutOverrun)
{
    // The 400-character file name is longer than any name field the pointer is read into.
    const std::string name(400, 'A');
    TableProduct p(test_dir("long"), "^TABLE = \"" + name + "\"\nOBJECT = TABLE\nEND_OBJECT = TABLE\nEND\n", "");
    ASSERT_NE(p.tables, nullptr);
    // The table is still described, but it is marked as having no data file, and its file name is
    // "Unknown".
    EXPECT_EQ(p.tables->has_data_file, 0);
    EXPECT_STREQ(p.tables->fname, "Unknown");
    POINTER_INFO info;
    // cv_get_pointer reports -1 for the pointer and leaves file_name empty rather than holding a
    // cut-off name.
    EXPECT_EQ(cv_get_pointer(p.root, "TABLE", 1, &info), -1);
    EXPECT_STREQ(info.file_name, "");
    cv_page page;
    cv_view v;
    // A page read of that table shows nothing. Its first message says why, with a leading indent
    // and a trailing newline.
    cv_read_page(p.fv, p.tables, nullptr, nullptr, v, &page);
    EXPECT_FALSE(page.shown);
    ASSERT_FALSE(page.messages.empty());
    EXPECT_EQ(page.messages[0].text, "  The name of the data file is invalid or missing\n");
}

TEST(TableDescriptions, ContainersColumnsAndBitColumns)
{
    // T carries one BIT_COLUMN. DETECTOR, repeated three times every 8 bytes from byte 10, holds V
    // and the container IN. IN is repeated twice every 2 bytes and holds the field W.
    TableProduct p(test_dir("cont"),
                   "^TABLE = \"T.DAT\"\nOBJECT = TABLE\n ROW_BYTES = 40\n"
                   " OBJECT = COLUMN\n  NAME = \"T\"\n DATA_TYPE = lsb_unsigned_integer\n START_BYTE = 1\n BYTES = 2\n"
                   "  OBJECT = BIT_COLUMN\n   NAME = B\n BITS = 3\n START_BIT = 5\n ITEMS = 2\n BIT_DATA_TYPE = INTEGER\n"
                   "  END_OBJECT = BIT_COLUMN\n END_OBJECT = COLUMN\n"
                   " OBJECT = CONTAINER\n  NAME = DETECTOR\n START_BYTE = 10\n BYTES = 8\n REPETITIONS = 3\n"
                   "  OBJECT = COLUMN\n   NAME = V\n DATA_TYPE = CHARACTERS\n START_BYTE = 1\n BYTES = 4\n"
                   "  END_OBJECT = COLUMN\n"
                   "  OBJECT = CONTAINER\n   NAME = IN\n START_BYTE = 5\n BYTES = 2\n REPETITIONS = 2\n"
                   "   OBJECT = FIELD\n    NAME = W\n START_BYTE = 1\n BYTES = 2\n END_OBJECT = FIELD\n"
                   "  END_OBJECT = CONTAINER\n END_OBJECT = CONTAINER\nEND_OBJECT = TABLE\nEND\n",
                   std::string(40, '\0'));
    TABLE_INFO* t = p.tables;
    ASSERT_NE(t, nullptr);
    // There is one column for T, and each DETECTOR repetition adds V and two W's, one per IN
    // repetition: 1 + 3 * (1 + 2) = 10. The BIT_COLUMN is not counted among them.
    EXPECT_EQ(t->column_count, 1 + 3 * (1 + 2));
    COLUMN_INFO* c = TableProduct::column(t, 0);
    EXPECT_STREQ(c->data_type, "LSB UNSIGNED INTEGER");
    ASSERT_NE(c->bit_columns, nullptr);
    EXPECT_EQ(c->bit_column_count, 1);
    // No ITEM_OFFSET is given, and the expected 3 equals the bit column's BITS.
    EXPECT_EQ(c->bit_columns->item_offset, 3);
    EXPECT_STREQ(c->bit_columns->data_type, "INTEGER");
    // Repetitions of DETECTOR at 10, 18, 26; IN within each at +4 and +6.
    const long starts[] = {10, 14, 16, 18, 22, 24, 26, 30, 32};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        COLUMN_INFO* k = TableProduct::column(t, i + 1);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->start, starts[i]);
        EXPECT_EQ(k->is_in_container, 1);
    }
    // Column 4 follows T, V, W, W, so it is V of DETECTOR's second repetition.
    COLUMN_INFO* v2 = TableProduct::column(t, 4);
    EXPECT_STREQ(v2->name, "V");
    // CHARACTERS, with an S, is not a recognised type, so the description holds "Unknown".
    EXPECT_STREQ(v2->data_type, "Unknown");
    EXPECT_EQ(v2->rep_num, 2);
    EXPECT_EQ(v2->col_num, 1);
    // which_container leads back to DETECTOR. DETECTOR's count of 1 is its own direct column, V.
    CONTAINER_INFO* det = cv_container_of(t, v2->which_container);
    ASSERT_NE(det, nullptr);
    EXPECT_STREQ(det->name, "DETECTOR");
    EXPECT_EQ(det->columns, 1);
    EXPECT_EQ(t->container_count, 4);  // DETECTOR and one IN per repetition
}

// Repetitions are bounded by the records they make: a container repeated
// 2^62 times over an object that makes none is gone through once, and
// containers nested sixteen deep of three repetitions stop at the cap of
// container records, with the note's count.
TEST(TableDescriptions, RepeatedContainersStayWithinTheirBounds)
{
    // Builds sixteen nested containers of three repetitions each. Gone through in full, they would
    // make 3^16 = 43,046,721 container records.
    std::string nested = "OBJECT = ELEMENT\nNAME = E\nEND_OBJECT = ELEMENT\n";
    for (int level = 0; level < 16; ++level)
        nested = "OBJECT = CONTAINER\nNAME = N\nSTART_BYTE = 1\nBYTES = 1\nREPETITIONS = 3\n" + nested +
                 "END_OBJECT = CONTAINER\n";
    // The TABLE repeats C 2^62 times, but C holds only an ELEMENT, which adds no columns. The
    // SERIES holds the deep nesting.
    TableProduct p(test_dir("reps"),
                   "^TABLE = \"T.DAT\"\nOBJECT = TABLE\n ROWS = 1\n ROW_BYTES = 4\n"
                   " OBJECT = COLUMN\n NAME = A\n DATA_TYPE = CHARACTER\n START_BYTE = 1\n BYTES = 1\n END_OBJECT = COLUMN\n"
                   " OBJECT = CONTAINER\n NAME = C\n START_BYTE = 2\n BYTES = 1\n REPETITIONS = 4611686018427387904\n"
                   "  OBJECT = ELEMENT\n NAME = E\n END_OBJECT = ELEMENT\n END_OBJECT = CONTAINER\n"
                   "END_OBJECT = TABLE\n"
                   "OBJECT = SERIES\n ROWS = 1\n ROW_BYTES = 4\n" + nested + "END_OBJECT = SERIES\nEND\n",
                   "abcd");
    TABLE_INFO* t = p.table(0);
    ASSERT_NE(t, nullptr);
    // C is gone through once: A stays the only column, C is the only container, and no column is
    // counted as unlisted.
    EXPECT_EQ(t->column_count, 1);
    EXPECT_EQ(t->container_count, 1);
    EXPECT_EQ(t->columns_not_listed, 0);
    TABLE_INFO* s = p.table(1);
    ASSERT_NE(s, nullptr);
    // The SERIES stops at the cap and records that columns were left unlisted.
    EXPECT_EQ(s->container_count, kCvMaxColumnRecords);
    EXPECT_GT(s->columns_not_listed, 0);
    long listed = 0;
    // Container ids run 1, 2, 3, ... with no gap up to the cap.
    for (CONTAINER_INFO* c = s->container; c; c = c->next_container)
        EXPECT_EQ(c->container_id, ++listed);
    EXPECT_EQ(listed, kCvMaxColumnRecords);
}

TEST(TableUtils, PathsStringsAndSearch)
{
    // The lists and their ends searched below are used only after cv_setup.
    cv_setup();
    // "UNKNOWN" is found at index 2 of record type list 1, and "FIXED_LENGTH" is not in that list,
    // which gives -1.
    EXPECT_EQ(search_string_array(cv_record_type_list_1, cv_record_type_end_1, "UNKNOWN"), 2);
    EXPECT_EQ(search_string_array(cv_record_type_list_1, cv_record_type_end_1, "FIXED_LENGTH"), -1);
    EXPECT_EQ(cv_type_end_1, 46);
    struct {
        const char* in;
        const char* dir;
    } paths[] = {{"/data/vol1/TABLE.LBL", "/data/vol1/"}, {"TABLE.LBL", nullptr}, {"DISK:[DIR]FILE.DAT", "DISK:[DIR]"}};
    for (auto& c : paths) {
        char* d = sys_get_path_1(c.in);
        if (c.dir)
            EXPECT_STREQ(d, c.dir);
        else
            EXPECT_EQ(d, nullptr);
        // Each result is freed with std::free.
        std::free(d);
    }
    struct {
        const char* dir;
        const char* name;
        const char* out;
    } joins[] = {{"/data", "t.dat", "/data/t.dat"}, {"/data/", "t.dat", "/data/t.dat"}, {nullptr, "t.dat", "t.dat"},
                 {"   ", "", nullptr}};
    for (auto& c : joins) {
        char* j = util_create_file_spec_1(c.dir, c.name);
        if (c.out)
            EXPECT_STREQ(j, c.out);
        else
            EXPECT_EQ(j, nullptr);
        std::free(j);
    }
    char a[] = "  A B  ";
    // Only leading and trailing copies of the character are removed; the space inside "A B" stays.
    EXPECT_STREQ(util_strip_lead_and_trail(a, ' '), "A B");
    char q[] = "\"\"\"";
    // A string made only of the stripped character becomes empty.
    EXPECT_STREQ(util_strip_lead_and_trail(q, '"'), "");
    char r[] = "A__B___C";
    // Each run of '_' shrinks to one '_'.
    EXPECT_STREQ(util_compress_char(r, '_'), "A_B_C");
    EXPECT_TRUE(util_string_is_empty_1("   "));
    EXPECT_FALSE(util_string_is_empty_1(" x"));
    // The doubled underscore, the underscores and the trailing space all go, and the words are
    // upper-cased. The result is freed with std::free.
    char* n = cv_normalise("msb_unsigned__integer ", true);
    EXPECT_STREQ(n, "MSB UNSIGNED INTEGER");
    std::free(n);
}

// A binary table of 40 rows: one column of each kind the display formats.
struct BinaryTable : ::testing::Test {
    // The 24-byte rows hold: I, a 2-byte MSB integer at byte 1; R, a PC_REAL at 3; S, a 3-byte LSB
    // bit string at 7 with bit columns LOW (17-24), PAST (20-27, past the 24 bits) and WIDE (65
    // bits); C, two 3-byte items 4 apart from byte 10; and BIG, 100 bytes at 18.
    static std::string label()
    {
        return "RECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 24\nFILE_RECORDS = 40\n^TABLE = \"T.DAT\"\n"
               "OBJECT = TABLE\n INTERCHANGE_FORMAT = BINARY\n ROWS = 40\n ROW_BYTES = 24\n"
               " OBJECT = COLUMN\n NAME = I\n DATA_TYPE = MSB_INTEGER\n START_BYTE = 1\n BYTES = 2\n END_OBJECT = COLUMN\n"
               " OBJECT = COLUMN\n NAME = R\n DATA_TYPE = PC_REAL\n START_BYTE = 3\n BYTES = 4\n END_OBJECT = COLUMN\n"
               " OBJECT = COLUMN\n NAME = S\n DATA_TYPE = LSB_BIT_STRING\n START_BYTE = 7\n BYTES = 3\n"
               "  OBJECT = BIT_COLUMN\n NAME = LOW\n BIT_DATA_TYPE = UNSIGNED_INTEGER\n START_BIT = 17\n BITS = 8\n"
               "  END_OBJECT = BIT_COLUMN\n"
               "  OBJECT = BIT_COLUMN\n NAME = PAST\n BIT_DATA_TYPE = UNSIGNED_INTEGER\n START_BIT = 20\n BITS = 8\n"
               "  END_OBJECT = BIT_COLUMN\n"
               "  OBJECT = BIT_COLUMN\n NAME = WIDE\n BIT_DATA_TYPE = UNSIGNED_INTEGER\n START_BIT = 1\n BITS = 65\n"
               "  END_OBJECT = BIT_COLUMN\n END_OBJECT = COLUMN\n"
               " OBJECT = COLUMN\n NAME = C\n DATA_TYPE = CHARACTER\n START_BYTE = 10\n BYTES = 3\n ITEMS = 2\n"
               " ITEM_OFFSET = 4\n END_OBJECT = COLUMN\n"
               " OBJECT = COLUMN\n NAME = BIG\n DATA_TYPE = CHARACTER\n START_BYTE = 18\n BYTES = 100\n END_OBJECT = COLUMN\n"
               "END_OBJECT = TABLE\nEND\n";
    }
    // Row r holds be16(-r), the float r + 0.5, the byte r followed by two zeros, and "abX-cdx-"
    // with X and x the r-th letters. That makes 17 bytes, padded with dots to 24.
    static std::string data()
    {
        std::string d;
        for (int r = 0; r < 40; ++r) {
            std::string row = be16(-r);
            const float f = r + 0.5f;
            unsigned char fb[4];
            std::memcpy(fb, &f, 4);  // the host is little-endian, as PC_REAL is
            row.append(reinterpret_cast<char*>(fb), 4);
            // r is below 40, so it fits in one byte. In an LSB string this byte is the least
            // significant, which puts r in bits 17-24.
            row += char(r);  // LSB bit string: least significant byte first
            row += char(0);
            row += char(0);
            row += "ab" + std::string(1, char('A' + r % 26)) + "-" + "cd" + std::string(1, char('a' + r % 26)) + "-";
            // Pads the 17 bytes to the 24-byte row.
            row += std::string(24 - row.size(), '.');
            d += row;
        }
        return d;
    }
};

TEST_F(BinaryTable, PagesOfEveryColumnKind)
{
    TableProduct p(test_dir("bin"), label(), data());
    TABLE_INFO* t = p.tables;
    ASSERT_NE(t, nullptr);
    cv_view v;
    // From row offset 25 of 40 rows, the page is rows 26 to 40, which is 15 values.
    v.row_offset = 25;
    auto ints = p.page(t, TableProduct::column(t, 0), nullptr, v);
    ASSERT_EQ(ints.size(), 15u);
    EXPECT_EQ(ints[0], "-25");
    EXPECT_EQ(ints[14], "-39");
    auto reals = p.page(t, TableProduct::column(t, 1), nullptr, v);
    // 25.5 is exact in a float, so all ten decimals are zero.
    EXPECT_EQ(reals[0], "25.5000000000");
    COLUMN_INFO* chars = TableProduct::column(t, 3);
    // item_count 2 selects C's second item. It starts 4 bytes after the first, at "cd" plus the
    // row's letter, which is 'z' for row 26.
    v.item_count = 2;
    auto item2 = p.page(t, chars, nullptr, v);
    EXPECT_EQ(item2[0], std::string("cd") + char('a' + 25));
    // The whole line layout of a row.
    cv_page page;
    p.page(t, chars, nullptr, v, &page);
    // The line starts with the 1-based row number, right-aligned, then ")" and a tab before the
    // value.
    EXPECT_EQ(page.lines[0], "   26)\tcd" + std::string(1, char('a' + 25)));
}

TEST_F(BinaryTable, BitFieldsOfAnLsbBitStringOfThreeBytes)
{
    TableProduct p(test_dir("bits"), label(), data());
    TABLE_INFO* t = p.tables;
    COLUMN_INFO* s = TableProduct::column(t, 2);
    ASSERT_NE(s, nullptr);
    COLUMN_INFO* low = s->bit_columns;
    cv_view v;
    v.show_bit_column = 1;
    // In row 6, at offset 5, the bit string's first byte is 5.
    v.row_offset = 5;
    // Bytes 05 00 00 stored LSB first are 00 00 05: bits 17-24 hold 5.
    // Reordering two- and four-byte values only left them as 05 00 00.
    auto values = p.page(t, s, low, v);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values[0], "5");
    // Beyond the value's three bytes, and wider than 64 bits: asterisks.
    EXPECT_EQ(p.page(t, s, low->next, v)[0], "********");
    EXPECT_EQ(p.page(t, s, low->next->next, v)[0], "********");
    // The justification itself: BITS 4 at START_BIT 3 of 3C.
    COLUMN_INFO b{};
    b.size = 4;
    b.start = 3;
    unsigned char x[] = {0x3C};
    unsigned char out[8];
    // The fifth argument, 1 here and 0 below, pairs with ft_msb_integer's flag. Together they turn
    // the same four bits into -1 or 15 in the 8-byte output.
    ASSERT_TRUE(cv_justify_bits(&b, 1, x, 1, 1, out));
    char* text = ft_msb_integer(out, 8, 1);
    EXPECT_STREQ(text, "-1");
    std::free(text);
    ASSERT_TRUE(cv_justify_bits(&b, 1, x, 1, 0, out));
    text = ft_msb_integer(out, 8, 0);
    EXPECT_STREQ(text, "15");
    std::free(text);
}

TEST_F(BinaryTable, ColumnLongerThanItsRowIsRefused)
{
    // A column of 100 bytes in 24-byte rows would be made of the rows after
    // its own: it is not shown, and the reason is said, as the library says
    // it.
    TableProduct p(test_dir("big"), label(), data());
    TABLE_INFO* t = p.tables;
    cv_view v;
    // The offset is near the end of the table, but the refusal comes from the column's size
    // against the row, not from which rows are shown.
    v.row_offset = 38;
    cv_page page;
    auto values = p.page(t, TableProduct::column(t, 4), nullptr, v, &page);
    EXPECT_FALSE(page.shown);
    EXPECT_TRUE(values.empty());
    ASSERT_FALSE(page.messages.empty());
    // The message has a two-space indent and a trailing newline, as the page's other messages do.
    EXPECT_EQ(page.messages[0].text, "  The column BIG at byte 18 of 100 bytes lies outside the 24-byte row.\n");
}

// A quoted keyword value means what the bare one does: the record type and
// interchange format are recognised either way, so the row-size checks run
// and text numbers are read as text.
TEST(TableSizeWarnings, RowsLongerThanTheLabelSays)
{
    std::string rows;
    for (int i = 0; i < 3; ++i)
        rows += "\"row" + std::to_string(i) + "\", 1.5\r\n";  // 13 bytes each
    // The same label is tried bare, in double quotes and in single quotes.
    for (const std::string& q : {std::string(), std::string("\""), std::string("'")}) {
        SCOPED_TRACE("quote " + q);
        TableProduct p(test_dir("rows"),
                       "RECORD_TYPE = " + q + "FIXED_LENGTH" + q +
                           "\nRECORD_BYTES = 12\nFILE_RECORDS = 3\n^TABLE = \"T.DAT\"\n"
                           "OBJECT = TABLE\n INTERCHANGE_FORMAT = " + q + "ASCII" + q + "\n ROWS = 3\n ROW_BYTES = 12\n"
                           " OBJECT = COLUMN\n NAME = N\n DATA_TYPE = CHARACTER\n START_BYTE = 2\n BYTES = 4\n"
                           " END_OBJECT = COLUMN\n"
                           " OBJECT = COLUMN\n NAME = V\n DATA_TYPE = INTEGER\n START_BYTE = 9\n BYTES = 1\n"
                           " END_OBJECT = COLUMN\n"
                           "END_OBJECT = TABLE\nEND\n",
                       rows);
        EXPECT_STREQ(p.fv.cv_record_type, "FIXED LENGTH");
        EXPECT_STREQ(p.tables->interchange_format, "ASCII");
        const auto warnings = cv_table_size_warnings(p.fv, p.tables);
        ASSERT_EQ(warnings.size(), 2u);
        // The first warning compares the 39 bytes the file holds with the 3 * 12 = 36 the label
        // declares.
        EXPECT_NE(warnings[0].find("39 bytes"), std::string::npos);
        EXPECT_NE(warnings[0].find("36 bytes"), std::string::npos);
        // Lines one byte longer than the row, by the CR of their CR LF: the
        // rows are read from the lines.
        EXPECT_NE(warnings[1].find("lines of 13 bytes ended by a CR LF"), std::string::npos);
        EXPECT_NE(warnings[1].find("12-byte row"), std::string::npos);
        // N starts at byte 2, after the opening quote, so it reads "row0". Row 2 gives "row1" only
        // because rows follow the 13-byte lines: with 12-byte rows it would start one byte early.
        auto values = p.page(p.tables, p.tables->columns, nullptr, cv_view{});
        ASSERT_EQ(values.size(), 3u);
        EXPECT_EQ(values[0], "row0");
        EXPECT_EQ(values[1], "row1");
        // An INTEGER of a text table is its characters, not a binary number.
        values = p.page(p.tables, TableProduct::column(p.tables, 1), nullptr, cv_view{});
        ASSERT_FALSE(values.empty());
        EXPECT_EQ(values[0], "1");
    }
    // cv_value_is ignores quotes on either argument, surrounding spaces and case, and takes an
    // underscore and a space as the same character.
    EXPECT_TRUE(cv_value_is("\"FIXED_LENGTH\"", "FIXED_LENGTH"));
    EXPECT_TRUE(cv_value_is(" 'ascii' ", "ASCII"));
    EXPECT_TRUE(cv_value_is("FIXED LENGTH", "\"FIXED_LENGTH\""));
    // A value that only begins with the word does not match it, and a null value matches nothing.
    EXPECT_FALSE(cv_value_is("\"ASCII_BINARY\"", "ASCII"));
    EXPECT_FALSE(cv_value_is(nullptr, "ASCII"));
}

// FIELD_DELIMITER reads alike quoted or bare, in any case; a word that
// names no delimiter is refused on the page, with its message.
TEST(Spreadsheet, DelimiterQuotedOrBareInAnyCase)
{
    // Each case labels the same two-field file with one FIELD_DELIMITER spelling, and the record
    // uses that delimiter.
    const struct {
        const char* value;
        const char* record;
        const char* second;  // the second field; null: refused
    } cases[] = {
        {"\"COMMA\"", "1,b,c", "b"},          {"'COMMA'", "1,b,c", "b"},
        {"COMMA", "1,b,c", "b"},              {"\"comma\"", "1,b,c", "b"},
        {"'semicolon'", "1;b;c", "b"},        {"Vertical_Bar", "1|b|c", "b"},
        {"\"TAB\"", "1\tb\tc", "b"},          {"'COLON'", "1:b:c", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        TableProduct p(test_dir("delim"),
                       std::string("RECORD_TYPE = STREAM\n^SPREADSHEET = \"T.DAT\"\nOBJECT = SPREADSHEET\n ROWS = 2\n"
                                   " ROW_BYTES = 8\n FIELD_DELIMITER = ") +
                           c.value +
                           "\n OBJECT = FIELD\n NAME = A\n DATA_TYPE = ASCII_INTEGER\n BYTES = 2\n END_OBJECT = FIELD\n"
                           " OBJECT = FIELD\n NAME = B\n DATA_TYPE = CHARACTER\n BYTES = 2\n END_OBJECT = FIELD\n"
                           "END_OBJECT = SPREADSHEET\nEND\n",
                       std::string(c.record) + "\r\n" + c.record + "\r\n");
        TABLE_INFO* t = p.tables;
        cv_view v;
        // The view is moved to the second column, B, so the page below reads field B of each
        // record.
        v.current_column = 2;
        v.column_offset = 1;
        cv_page page;
        const auto values = p.page(t, t->columns->next, nullptr, v, &page);
        if (c.second) {
            // Both records give "b", and the page carries no message.
            EXPECT_EQ(values, (std::vector<std::string>{c.second, c.second}));
            EXPECT_TRUE(page.messages.empty());
        } else {
            EXPECT_TRUE(values.empty());
            ASSERT_FALSE(page.messages.empty());
            // COLON is not a delimiter that is recognised. The page is empty and carries this
            // message rather than showing the record whole.
            EXPECT_EQ(page.messages[0].text, "Unknown FIELD_DELIMITER value in the label");
        }
    }
}

TEST(Spreadsheet, FieldsItemsAndPagesByRecord)
{
    std::string rows;
    for (int i = 1; i <= 20; ++i)
        rows += std::to_string(i) + "," + std::to_string(i * 10) + ",\"n," + std::to_string(i) + "\"\r\n";
    TableProduct p(test_dir("sheet"),
                   "RECORD_TYPE = STREAM\n^SPREADSHEET = \"T.DAT\"\nOBJECT = SPREADSHEET\n ROWS = 20\n ROW_BYTES = 30\n"
                   " FIELD_DELIMITER = \"COMMA\"\n"
                   " OBJECT = FIELD\n NAME = X\n DATA_TYPE = ASCII_INTEGER\n BYTES = 4\n ITEMS = 2\n END_OBJECT = FIELD\n"
                   " OBJECT = FIELD\n NAME = NAME\n DATA_TYPE = CHARACTER\n BYTES = 10\n END_OBJECT = FIELD\n"
                   "END_OBJECT = SPREADSHEET\nEND\n",
                   rows);
    TABLE_INFO* t = p.tables;
    ASSERT_NE(t, nullptr);
    cv_view v;
    v.show_items = 1;
    v.item_count = 2;
    // From row offset 16 of 20 rows, the page is rows 17 to 20, so four values.
    v.row_offset = 16;
    auto x2 = p.page(t, t->columns, nullptr, v);
    ASSERT_EQ(x2.size(), 4u);
    EXPECT_EQ(x2[0], "170");  // item 2 of row 17, from the record's start
    // Column 2 after a column of two items: field 3, the quoted comma kept.
    v = cv_view{};
    v.current_column = 2;
    v.column_offset = 2;
    v.row_offset = 3;
    auto names = p.page(t, t->columns->next, nullptr, v);
    // From row offset 3, the page is rows 4 to 18, which is 15 values, and the first is row 4's
    // "n,4".
    ASSERT_EQ(names.size(), 15u);
    EXPECT_EQ(names[0], "n,4");
}

TEST(ColumnSummary, ItemShownScannableValuesAndRowsRead)
{
    std::string d;
    const char* vals[] = {"  1.0", "  2.0", "  ***", "  3.0"};
    for (const char* s : vals)
        d += std::string(s) + std::string(1, char(0x0A)) + "\r\n";  // 8-byte rows
    TableProduct p(test_dir("sum"),
                   "^TABLE = \"T.DAT\"\nOBJECT = TABLE\n INTERCHANGE_FORMAT = BINARY\n ROWS = 10\n ROW_BYTES = 8\n"
                   " OBJECT = COLUMN\n NAME = V\n DATA_TYPE = ASCII_REAL\n START_BYTE = 1\n BYTES = 5\n END_OBJECT = COLUMN\n"
                   " OBJECT = COLUMN\n NAME = F\n DATA_TYPE = CHARACTER\n START_BYTE = 6\n BYTES = 1\n"
                   "  OBJECT = BIT_COLUMN\n NAME = B\n BIT_DATA_TYPE = UNSIGNED_INTEGER\n START_BIT = 5\n BITS = 4\n"
                   "  END_OBJECT = BIT_COLUMN\n END_OBJECT = COLUMN\nEND_OBJECT = TABLE\nEND\n",
                   d);
    TABLE_INFO* t = p.tables;
    cv_summary s;
    cv_summarize(p.fv, t, t->columns, nullptr, cv_view{}, &s);
    // Four rows of the ten the label claims; "***" is not counted.
    EXPECT_EQ(s.rows_read, 4);
    // "***" does not scan as a number, so three of the four rows read are counted. The summary
    // lines use exponent format for ASCII_REAL.
    EXPECT_EQ(s.values_counted, 3);
    ASSERT_EQ(s.lines.size(), 3u);
    EXPECT_EQ(s.lines[0], "     Minimum:             1.000000e+00");
    EXPECT_EQ(s.lines[1], "     Maximum:             3.000000e+00");
    EXPECT_EQ(s.lines[2], "     Approximate Average: 2.000000e+00");
    // In bit-column mode the bit column of the shown column is summarised.
    cv_view bits;
    bits.show_bit_column = 1;
    COLUMN_INFO* f = t->columns->next;
    // F's byte is 0x0A, 0000 1010. Its bits 5-8 are 1010, which is 10 in every row, so both the
    // minimum and the maximum are 10.
    cv_summarize(p.fv, t, f, f->bit_columns, bits, &s);
    ASSERT_EQ(s.lines.size(), 3u);
    EXPECT_EQ(s.lines[0], "     Minimum:             10");
    EXPECT_EQ(s.lines[1], "     Maximum:             10");
}

TEST(ColumnSummary, CharacterOccurrencesInByteOrder)
{
    TableProduct p(test_dir("occ"),
                   "^TABLE = \"T.DAT\"\nOBJECT = TABLE\n INTERCHANGE_FORMAT = ASCII\n ROWS = 3\n ROW_BYTES = 3\n"
                   " OBJECT = COLUMN\n NAME = V\n DATA_TYPE = CHARACTER\n START_BYTE = 1\n BYTES = 1\n END_OBJECT = COLUMN\n"
                   "END_OBJECT = TABLE\nEND\n",
                   "B\r\nA\r\nB\r\n");
    cv_summary s;
    // The file holds B, A, B, but A is listed first. A count of 1 is "occurrence", and more is
    // "occurrences".
    cv_summarize(p.fv, p.tables, p.tables->columns, nullptr, cv_view{}, &s);
    ASSERT_EQ(s.lines.size(), 3u);
    EXPECT_EQ(s.lines[0], "     Column contains: ");
    EXPECT_EQ(s.lines[1], "     A -- 1 occurrence");
    EXPECT_EQ(s.lines[2], "     B -- 2 occurrences");
}

TEST(TablePosition, ItemsNamesAndRows)
{
    TableProduct p(test_dir("pos"),
                   "^TABLE = \"T.DAT\"\nOBJECT = TABLE\n ROW_BYTES = 9\n"
                   " OBJECT = COLUMN\n NAME = A\n ITEMS = 3\n END_OBJECT = COLUMN\n"
                   " OBJECT = COLUMN\n NAME = TIME_OF_DAY\n END_OBJECT = COLUMN\n"
                   " OBJECT = COLUMN\n NAME = Time\n END_OBJECT = COLUMN\nEND_OBJECT = TABLE\nEND\n",
                   "");
    COLUMN_INFO* c = p.tables->columns;
    long item = 1, offset = 0, number = 1;
    // A has three items. Each move right steps to its next item while items remain.
    for (long expect : {2, 3}) {
        cv_move_right(&c, &item, &offset, 1, &number, 1, 0);
        EXPECT_EQ(item, expect);
    }
    // Past A's third item, the position moves to column 2. The offset becomes 3, one for each of
    // A's items.
    cv_move_right(&c, &item, &offset, 1, &number, 1, 0);
    EXPECT_EQ(number, 2);
    EXPECT_EQ(offset, 3);
    // A move left goes back to A at its last item.
    cv_move_left(&c, &item, &offset, 1, &number, 1, 0);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(item, 3);
    // Moving five columns left from the first column stays at column 1.
    cv_move_left(&c, &item, &offset, 5, &number, 0, 0);
    EXPECT_EQ(number, 1);
    char time[] = " time ";
    // The name is matched with its spaces trimmed and in another case, and it lands on
    // TIME_OF_DAY.
    ASSERT_TRUE(cv_move_by_column_name_2(time, &c, &item, &offset, &number, 0, 0, 0));
    EXPECT_STREQ(c->name, "TIME_OF_DAY");
    char quoted[] = "\"Time\"";
    // The quotes are dropped, and the search from TIME_OF_DAY finds the column Time, number 3.
    ASSERT_TRUE(cv_move_by_column_name_2(quoted, &c, &item, &offset, &number, 0, 0, 0));
    EXPECT_EQ(number, 3);
    char a[] = "a";
    ASSERT_TRUE(cv_move_by_column_name_2(a, &c, &item, &offset, &number, 0, 0, 0));  // backward
    EXPECT_EQ(number, 1);
    char none[] = "NOPE";
    // A name that matches no column leaves the position where it was.
    EXPECT_FALSE(cv_move_by_column_name_2(none, &c, &item, &offset, &number, 0, 0, 0));
    EXPECT_EQ(number, 1);
    EXPECT_EQ(cv_page_start(0, 15, 40), 0);
    // A negative row starts the first page.
    EXPECT_EQ(cv_page_start(-5, 15, 40), 0);
    // No page runs past the last row. With 15 rows in 40, the last page starts at 40 - 15 = 25, so
    // row 39 and row 31 both give 25.
    EXPECT_EQ(cv_page_start(39, 15, 40), 25);
    EXPECT_EQ(cv_page_start(31, 15, 40), 25);
}

}  // namespace

namespace {

TEST(ColumnSummary, ClaimOfManyRowsOfNoBytesIsRefusedAtOnce)
{
    // Two billion rows of no bytes hold no column: the summary says so
    // without reading the file two billion times over.
    TableProduct p(test_dir("norow"),
                   "^TABLE = \"T.DAT\"\nOBJECT = TABLE\n INTERCHANGE_FORMAT = BINARY\n ROWS = 2000000000\n ROW_BYTES = 0\n"
                   " OBJECT = COLUMN\n NAME = V\n DATA_TYPE = MSB_INTEGER\n START_BYTE = 1\n BYTES = 2\n END_OBJECT = COLUMN\n"
                   "END_OBJECT = TABLE\nEND\n",
                   std::string("\x00\x07", 2));
    cv_summary s;
    cv_summarize(p.fv, p.tables, p.tables->columns, nullptr, cv_view{}, &s);
    // No row is read, and the refusal comes before any pass over the file.
    EXPECT_EQ(s.rows_read, 0);
    ASSERT_FALSE(s.messages.empty());
    EXPECT_EQ(s.messages[0].text, "  The column V at byte 1 of 2 bytes lies outside the 0-byte row.\n");
}

}  // namespace

namespace {

TEST(TableSizeWarnings, HugeRecordClaimIsReportedNotAllocated)
{
    // The label declares 2 records of 10^15 bytes, 2 * 10^15 in all, against an 8-byte file.
    TableProduct p(test_dir("huge"),
                   "RECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 1000000000000000\nFILE_RECORDS = 2\n^TABLE = \"T.DAT\"\n"
                   "OBJECT = TABLE\n INTERCHANGE_FORMAT = BINARY\n ROWS = 2\n ROW_BYTES = 4\nEND_OBJECT = TABLE\nEND\n",
                   "abcdefgh");
    const auto warnings = cv_table_size_warnings(p.fv, p.tables);
    ASSERT_FALSE(warnings.empty());
    // The warning gives both sizes, the 8 bytes held and the 2 * 10^15 declared. Building it must
    // not allocate the declared records, as the test's name says.
    EXPECT_NE(warnings[0].find("holds 8 bytes"), std::string::npos);
    EXPECT_NE(warnings[0].find("2000000000000000 bytes"), std::string::npos);
}

}  // namespace

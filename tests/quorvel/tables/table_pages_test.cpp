// Page arithmetic of the table window at the edges of a long's range, and
// the side-data summary of a table's named parts.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "side_data.h"
#include "table_pages.h"

namespace {

// The expected page counts are ceilings of items over per_page: 0 items give 0 pages, 100 give 1,
// 101 give 2, and 61 over 30 give 3. The LONG_MAX row expects LONG_MAX / 100 + 1, so the count has
// to come out right at the very top of a long's range.
TEST(TablePages, CountsAndMovesWithoutOverflow)
{
    struct {
        long items, per_page, pages;
    } counts[] = {{0, 100, 0}, {1, 100, 1}, {99, 100, 1}, {100, 100, 1}, {101, 100, 2}, {61, 30, 3},
                  {LONG_MAX, 100, LONG_MAX / 100 + 1}};
    for (const auto& c : counts)
        EXPECT_EQ(table_page_count(c.items, c.per_page), c.pages) << c.items;

    // Each move starts at row `first`, turns `n` pages of 100 over `items` rows, and expects `ok`,
    // the new first row `moved` and the `past_end` flag. For example, 1 + 100 gives 101. From 201,
    // the next page would start at row 301 of 250, so the move fails with past_end set. A move
    // before row 1 also fails, but with past_end clear. The LONG_MAX cases must report past the
    // end rather than wrap around.
    struct {
        long first, n, items;
        bool ok;
        long moved;
        bool past_end;
    } moves[] = {
        {1, 1, 250, true, 101, false},       {201, 1, 250, false, 0, true},
        {1, -1, 250, false, 0, false},       {101, -1, 250, true, 1, false},
        {1, 2, 201, true, 201, false},       {1, LONG_MAX, LONG_MAX, false, 0, true},
        {LONG_MAX - 50, 1, LONG_MAX, false, 0, true}, {1, LONG_MIN, 250, false, 0, false},
    };
    for (const auto& m : moves) {
        long moved = 0;
        bool past_end = false;
        EXPECT_EQ(table_page_move(m.first, m.n, 100, m.items, &moved, &past_end), m.ok) << m.first << " " << m.n;
        EXPECT_EQ(past_end, m.past_end) << m.first << " " << m.n;
        // `moved` is checked only when the move succeeds.
        if (m.ok) {
            EXPECT_EQ(moved, m.moved);
        }
    }

    // cut starts true, so the first check proves that table_page_shown clears it. Numbers of up to
    // seven digits show whole. Larger ones keep their last seven digits: 10000001 shows as 1 and
    // 100000000000 as 0.
    bool cut = true;
    EXPECT_EQ(table_page_shown(9999999, &cut), 9999999);
    EXPECT_FALSE(cut);
    EXPECT_EQ(table_page_shown(10000001, &cut), 1);
    EXPECT_TRUE(cut);
    EXPECT_EQ(table_page_shown(100000000000L, &cut), 0);
    // Row 1 lies on page 1, and row 1000000001 on page (1000000001 - 1) / 100 + 1 = 10000001.
    EXPECT_EQ(table_page_of(1, 100), 1);
    EXPECT_EQ(table_page_of(1000000001L, 100), 10000001);
}

TEST(SideData, SummaryOfAContainerIndentsItsColumns)
{
    const std::string label =
        "OBJECT = TABLE\n"
        "  OBJECT = CONTAINER\n    NAME = BOX\n    REPETITIONS = 2\n    BYTES = 8\n    START_BYTE = 1\n"
        "    DESCRIPTION = \"Two  values.  One\n    per  line\"\n"
        "    OBJECT = COLUMN\n      NAME = A\n      ITEMS = 3\n    END_OBJECT = COLUMN\n"
        "    OBJECT = COLUMN\n      NAME = B\n    END_OBJECT = COLUMN\n"
        "  END_OBJECT = CONTAINER\nEND_OBJECT = TABLE\nEND\n";
    // The parser takes a writable char*, so it is given a buffer of its own.
    std::string copy = label;
    OBJDESC* root = OdlParseLabelString(copy.data(), nullptr, 0, 1);
    ASSERT_NE(root, nullptr);
    OBJDESC* table = OdlFindObjDesc(root, "TABLE", nullptr, nullptr, 0, ODL_SCOPE_SUBTREE);
    ASSERT_NE(table, nullptr);
    char text[20001] = "";
    // Runs of blanks collapse to one, except the two after a period. The description's line break
    // and its indent become one space. The columns are indented three spaces, and column B, which
    // has no ITEMS, gets no Items line.
    EXPECT_EQ(node_data_search(text, table, 20000, "", 0), 4);
    EXPECT_EQ(std::string(text),
              "Object Name:  BOX\rClass of Object:  CONTAINER\rRepetitions: 2\r \r"
              "Description:  \"Two values.  One per line\"\r \r"
              "Subobjects:\r \r"
              "   Object Name:  A\r   Class of Object:  COLUMN\r   Items: 3\r    \r"
              "   Description:  [not found]\r    \r"
              "   Object Name:  B\r   Class of Object:  COLUMN\r    \r"
              "   Description:  [not found]\r    \r"
              "[end of subobject list for BOX]\r\r");

    // The bound holds however much there is to say.
    char small[41] = "";
    // With a bound of 40, the output is exactly the first 40 characters of the full summary. small
    // holds 41 bytes to leave room for the terminator.
    node_data_search(small, table, 40, "", 0);
    EXPECT_EQ(std::string(small), std::string(text).substr(0, 40));
    OdlFreeTree(root);
}

TEST(SideData, DescriptionsAreCutAndWrapped)
{
    const std::string blankless(100, 'x');
    std::string long_words;
    for (int i = 0; i < 200; ++i)
        long_words += "word ";
    struct {
        std::string in, out;
    } cases[] = {
        {blankless, blankless + "\r"},
        {"a  b   c.  d\r\ne and more", "a b c.  d e and more\r"},
        {std::string(40, 'y') + " tail of the line " + std::string(10, 'z'),
         std::string(40, 'y') + "\rtail of the line " + std::string(10, 'z') + "\r"},
    };
    for (const auto& c : cases) {
        char out[20001] = "";
        parse_for_window(out, c.in.c_str(), "");
        EXPECT_EQ(std::string(out), c.out) << c.in;
    }
    // 200 copies of "word " make 1000 characters. The result keeps 756 of them and adds a
    // 44-character note and a final CR, 801 in all.
    char out[20001] = "";
    parse_for_window(out, long_words.c_str(), "");
    const std::string cut = out;
    EXPECT_EQ(cut.rfind("word word", 0), 0u);
    EXPECT_NE(cut.find("[...See"), std::string::npos);
    EXPECT_EQ(cut.size(), 801u);  // 756 characters, the note, the last CR
}

}  // namespace

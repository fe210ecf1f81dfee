// Row text of the table control per data type, with the hexadecimal and
// time display options, and its limits.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "table_rows.h"

namespace {

// A list of columns over one row's bytes.
struct Row {
    std::vector<col_info> cols;
    std::string bytes;
    void add(const char* type, const std::string& field, int width = 0, short time = 0)
    {
        col_info c{};
        c.data_type = const_cast<char*>(type);
        c.sb = (long)bytes.size() + 1;
        c.nb = (long)field.size();
        c.width = width ? width : 40;
        c.time_parse = time;
        cols.push_back(c);
        bytes += field;
    }
    std::string text(long number = 1, std::vector<cv_message>* m = nullptr, bool* off = nullptr)
    {
        for (size_t i = 0; i + 1 < cols.size(); ++i)
            cols[i].next = &cols[i + 1];
        std::vector<cv_message> local;
        return table_row_text(cols.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                              (long)bytes.size(), number, false, m ? m : &local, off);
    }
};

struct Options {
    Options(short hex, short time) { hexparse = hex, timeparse = time; }
    ~Options() { hexparse = timeparse = 0; }
};

std::string B(std::initializer_list<int> v)
{
    std::string s;
    for (int b : v)
        s += char(b);
    return s;
}

struct TypeCase {
    const char* type;
    std::string field;
    short hex;
    std::string expected;
};

TEST(RowText, EachTypeReadByItsOwnBytes)
{
    const TypeCase cases[] = {
        {"CHARACTER", "ab\0z", 0, "ab"},
        {"MSB_INTEGER", B({0xFF, 0xFE}), 0, "-2"},
        {"LSB_INTEGER", B({0xFE, 0xFF}), 0, "-2"},
        {"MSB_INTEGER", B({0x80}), 0, "-128"},
        {"MSB_UNSIGNED_INTEGER", B({0xFF, 0xFE}), 0, "65534"},
        {"LSB_UNSIGNED_INTEGER", B({0x01, 0x02, 0x03, 0x04}), 0, "67305985"},
        {"MSB_UNSIGNED_INTEGER", B({0, 0, 0, 0, 0, 0, 1, 0}), 0, "256"},
        {"LSB_UNSIGNED_INTEGER", B({0, 0, 0, 0, 0, 0, 1, 0}), 0, "281474976710656"},
        {"MSB_INTEGER", B({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}), 0, "-2"},
        {"MSB_UNSIGNED_INTEGER", B({0x00, 0xFF}), 1, "0xFF"},
        {"ASCII_INTEGER", "255", 1, "0xFF"},
        {"IEEE_REAL", B({0x40, 0x49, 0x0F, 0xDB}), 0, "3.141593"},
        {"PC_REAL", B({0xDB, 0x0F, 0x49, 0x40}), 0, "3.141593"},
        {"IEEE_REAL", B({0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18}), 0, "3.141593"},
        {"BOOLEAN", B({0x05}), 0, "00000101"},
        {"MSB_BIT_STRING", B({0x00, 0x05}), 0, "0000010100000000"},
        {"BIT_STRING", B({0x01, 0x02}), 0, "0000001000000001"},
    };
    for (const TypeCase& c : cases) {
        Options o(c.hex, 0);
        Row r;
        r.add(c.type, c.field);
        // A trailing one-byte column: a short integer must not read into it.
        r.add("CHARACTER", "Q");
        EXPECT_EQ(r.text(), "1\t" + c.expected + "\tQ\t") << c.type;
    }
}

TEST(RowText, AsciiColumnsAndRowNumbers)
{
    Row r;
    r.add("ASCII_INTEGER", "42", 4);
    r.add("ASCII_REAL", "   3.25", 8);
    EXPECT_EQ(r.text(), "1\t42\t   3.25\t");
    Row e;
    e.add("ASCII_REAL", "     1.5E+02", 13);
    EXPECT_EQ(e.text(101), "101\t 1.5E+02\t");
}

TEST(RowText, TimeDisplay)
{
    Options o(0, 1);
    const long day = 86400 + 3600 + 60 + 1;
    Row r;
    r.add("ASCII_INTEGER", std::to_string(day), 19, 1);
    r.add("ASCII_REAL", std::to_string(day) + ".5", 19, 1);
    r.add("ASCII_REAL", "59.9999", 19, 1);  // rounds into the next minute
    r.add("ASCII_INTEGER", std::to_string(day), 19, 0);
    EXPECT_EQ(r.text(), "1\t1d 01:01:01\t1d 01:01:01.500\t0d 00:01:00.000\t" + std::to_string(day) + "\t");

    Row neg;
    neg.add("ASCII_REAL", "  -5.5", 19, 1);
    neg.add("ASCII_INTEGER", "61", 19, 1);
    bool off = false;
    std::vector<cv_message> m;
    EXPECT_EQ(neg.text(1, &m, &off), "1\t  -5.5\t61\t");
    EXPECT_TRUE(off);
    EXPECT_EQ(timeparse, 0);
}

TEST(RowText, MessagesAreCollectedOncePerLineAndTheLineIsBounded)
{
    Row r;
    r.add("CHARACTER", "TOO_WIDE_A", 4);
    r.add("CHARACTER", "ALSO_TOO_WIDE", 4);
    r.add("NO_SUCH_TYPE", "x");
    std::vector<cv_message> m;
    r.text(1, &m);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].text, "Column Width Discrepancy\nSome data items may be truncated.  Display may be inaccurate.");
    EXPECT_EQ(m[1].text, "Table Data - Unknown Type: NO_SUCH_TYPE");
    EXPECT_EQ(m[2].text, "Table - data_req - Unknown Data Type");

    Row big;
    for (int i = 0; i < 3; ++i)
        big.add("CHARACTER", std::string(2000, 'a' + i), 2001);
    m.clear();
    const std::string line = big.text(1, &m);
    EXPECT_EQ(line.size(), kRowTextMax);
    EXPECT_EQ(line.substr(0, 6), "1\taaaa");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].text, "Data line too long.  May cause errors in data or program operation.");

    // Columns lying outside the row after the line is full add nothing:
    // the cap holds on that road too.
    Row outside;
    outside.add("CHARACTER", std::string(4990, 'x'), 4991);
    for (int i = 0; i < 20; ++i) {
        outside.add("CHARACTER", "y");
        outside.cols.back().sb = 100000;  // beyond the row
    }
    m.clear();
    EXPECT_EQ(outside.text(1, &m).size(), kRowTextMax);

    // A wide bit string (its own buffer used to be 4500 characters).
    Row bits;
    bits.add("BIT_STRING", std::string(600, '\xFF'), 4802);
    EXPECT_EQ(bits.text().size(), 2 + 4800 + 1u);
}

// A field is one cell of the line: control characters that would end it
// or the line become blanks, in every kind of field.
TEST(RowText, TabsAndLineEndsInsideAFieldStayInItsCell)
{
    Row r;
    r.add("CHARACTER", "MER\tNAVCAM\r\nX");
    r.add("CHARACTER", "next");
    r.add("ASCII_REAL", "\t1.5\r");
    r.add("DATE", "2004-01-04\t");
    r.cols[3].as_text = 1;
    std::vector<cv_message> m;
    EXPECT_EQ(r.text(3, &m), "3\tMER NAVCAM  X\tnext\t 1.5 \t2004-01-04 \t");
    EXPECT_TRUE(m.empty()) << m[0].text;
}

TEST(RowText, ColumnOutsideTheRowIsAnErrorNotARead)
{
    // BYTES beyond the row, and START_BYTE before it, down to the least
    // long a label can give (checked before any arithmetic on it).
    const struct {
        long sb, nb;
    } cases[] = {{1, 4}, {0, 2}, {-5, 2}, {LONG_MIN, 2}, {LONG_MAX, 2}, {2, LONG_MAX}};
    for (const auto& c : cases) {
        Row r;
        r.add("MSB_INTEGER", B({1, 2}));
        r.cols[0].sb = c.sb;
        r.cols[0].nb = c.nb;
        std::vector<cv_message> m;
        EXPECT_EQ(r.text(1, &m), "1\t\t") << c.sb << " " << c.nb;
        ASSERT_EQ(m.size(), 1u);
        EXPECT_NE(m[0].text.find("lies outside the 2-byte row"), std::string::npos) << m[0].text;
    }
}

}  // namespace

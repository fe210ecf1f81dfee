// The column summary over generated binary (MSB and LSB) and ASCII tables:
// every summarised type, multi-item columns and bit columns, the item shown,
// SPREADSHEET fields longer than the label says, and the numbers taken from
// an item's bytes against those its formatted text gives.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "table_fixture.h"
#include "value_formatters.h"

namespace {

// A small deterministic generator, so the tables are the same in every run.
struct Lcg {
    uint64_t s;
    uint32_t next()
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(s >> 32);
    }
    uint64_t next64() { return (uint64_t(next()) << 32) | next(); }
};

void put_be(std::string* row, size_t at, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        (*row)[at + i] = char((v >> (8 * (n - 1 - i))) & 0xFF);
}
void put_le(std::string* row, size_t at, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        (*row)[at + i] = char((v >> (8 * i)) & 0xFF);
}
uint64_t bits_of(double d)
{
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}
uint32_t bits_of(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Reals that are mostly of an everyday size, now and then any bit pattern
// at all (huge, tiny, subnormal, the exponents the formatters refuse).
double real_of(Lcg& g, int row)
{
    if (row % 7 == 3) {
        const uint64_t b = g.next64();
        double d;
        std::memcpy(&d, &b, 8);
        return d;
    }
    return (double(int32_t(g.next())) / 65536.0) * (row % 2 ? 1 : -1) / double(1 + row % 13);
}

std::string joined(const cv_summary& s)
{
    std::string out;
    for (const std::string& l : s.lines)
        out += l + "|";
    for (const cv_message& m : s.messages)
        out += "#" + std::to_string(m.kind) + m.text;
    return out;
}

constexpr int kRows = 700;

const char* kMsbLabel =
    "^TABLE = \"T.DAT\"\nOBJECT = TABLE\n INTERCHANGE_FORMAT = BINARY\n ROWS = 700\n ROW_BYTES = 60\n"
    " OBJECT = COLUMN\n NAME = I1\n DATA_TYPE = MSB_INTEGER\n START_BYTE = 1\n BYTES = 1\n END_OBJECT = COLUMN\n"
    " OBJECT = COLUMN\n NAME = I2\n DATA_TYPE = MSB_INTEGER\n START_BYTE = 2\n BYTES = 2\n END_OBJECT = COLUMN\n"
    " OBJECT = COLUMN\n NAME = I4\n DATA_TYPE = INTEGER\n START_BYTE = 4\n BYTES = 4\n END_OBJECT = COLUMN\n"
    " OBJECT = COLUMN\n NAME = U4\n DATA_TYPE = MSB_UNSIGNED_INTEGER\n START_BYTE = 8\n BYTES = 4\n END_OBJECT = COLUMN\n"
    " OBJECT = COLUMN\n NAME = U2\n DATA_TYPE = UNSIGNED_INTEGER\n START_BYTE = 12\n BYTES = 2\n END_OBJECT = COLUMN\n"
    " OBJECT = COLUMN\n NAME = R4\n DATA_TYPE = IEEE_REAL\n START_BYTE = 14\n BYTES = 4\n END_OBJECT = COLUMN\n"
    " OBJECT = COLUMN\n NAME = R8\n DATA_TYPE = REAL\n START_BYTE = 18\n BYTES = 8\n END_OBJECT = COLUMN\n"
    " OBJECT = COLUMN\n NAME = ITEMS\n DATA_TYPE = MSB_INTEGER\n START_BYTE = 26\n BYTES = 2\n ITEMS = 3\n"
    " END_OBJECT = COLUMN\n"
    " OBJECT = COLUMN\n NAME = FLAGS\n DATA_TYPE = MSB_UNSIGNED_INTEGER\n START_BYTE = 32\n BYTES = 4\n"
    "  OBJECT = BIT_COLUMN\n NAME = COUNTER\n BIT_DATA_TYPE = MSB_UNSIGNED_INTEGER\n START_BIT = 2\n BITS = 23\n"
    "  END_OBJECT = BIT_COLUMN\n"
    "  OBJECT = BIT_COLUMN\n NAME = TRIO\n BIT_DATA_TYPE = INTEGER\n START_BIT = 25\n BITS = 2\n ITEMS = 3\n"
    "  END_OBJECT = BIT_COLUMN\n"
    "  OBJECT = BIT_COLUMN\n NAME = OK\n BIT_DATA_TYPE = BOOLEAN\n START_BIT = 1\n BITS = 1\n"
    "  END_OBJECT = BIT_COLUMN\n END_OBJECT = COLUMN\n"
    " OBJECT = COLUMN\n NAME = I3\n DATA_TYPE = MSB_INTEGER\n START_BYTE = 36\n BYTES = 3\n END_OBJECT = COLUMN\n"
    " OBJECT = COLUMN\n NAME = C\n DATA_TYPE = CHARACTER\n START_BYTE = 39\n BYTES = 3\n END_OBJECT = COLUMN\n"
    " OBJECT = COLUMN\n NAME = V4\n DATA_TYPE = VAX_REAL\n START_BYTE = 42\n BYTES = 4\n END_OBJECT = COLUMN\n"
    " OBJECT = COLUMN\n NAME = W8\n DATA_TYPE = MSB_IEEE_REAL\n START_BYTE = 46\n BYTES = 8\n END_OBJECT = COLUMN\n"
    " OBJECT = COLUMN\n NAME = AI\n DATA_TYPE = ASCII_INTEGER\n START_BYTE = 54\n BYTES = 5\n END_OBJECT = COLUMN\n"
    "END_OBJECT = TABLE\nEND\n";

std::string msb_data()
{
    Lcg g{7};
    std::string d;
    for (int r = 0; r < kRows; ++r) {
        std::string row(60, '\0');
        put_be(&row, 0, g.next(), 1);
        put_be(&row, 1, g.next(), 2);
        put_be(&row, 3, r == 5 ? 0x80000000u : g.next(), 4);
        put_be(&row, 7, r == 9 ? 0xFFFFFFFFu : g.next(), 4);
        put_be(&row, 11, g.next(), 2);
        float f = float(real_of(g, r));
        uint32_t fb = bits_of(f);
        if (r == 11)
            fb = 0x7F800000u;  // exponent field all ones: a number, not infinity
        if (r == 12)
            fb = 0x00000001u;  // the smallest subnormal
        if (r == 13)
            fb = 0x80000000u;  // minus zero
        put_be(&row, 13, fb, 4);
        uint64_t db = bits_of(real_of(g, r));
        if (r == 17)
            db = 0x7FF0000000000000ull;  // refused: shown as asterisks
        put_be(&row, 17, db, 8);
        for (int k = 0; k < 3; ++k)
            put_be(&row, 25 + 2 * k, uint64_t(int16_t((k + 1) * 1000 + r % 50 - (k == 2 ? 4000 : 0))), 2);
        put_be(&row, 31, g.next(), 4);
        put_be(&row, 35, g.next(), 3);
        const char* words[] = {"ABC", "abd", "A C", "\x01zz", "   "};
        row.replace(38, 3, words[r % 5]);
        put_be(&row, 41, g.next(), 4);
        put_be(&row, 45, bits_of(r % 3 ? double(r) * 0.25 : -1e300 / (r + 1)), 8);
        char ai[8];
        std::snprintf(ai, sizeof ai, "%5d", r % 9 == 4 ? 0 : r * 37 - 9000);
        row.replace(53, 5, r % 9 == 4 ? " 1x2 " : ai);
        d += row;
    }
    return d;
}

const char* kLsbLabel =
    "^TABLE = \"T.DAT\"\nOBJECT = TABLE\n INTERCHANGE_FORMAT = BINARY\n ROWS = 700\n ROW_BYTES = 40\n"
    " ROW_PREFIX_BYTES = 3\n ROW_SUFFIX_BYTES = 1\n"
    " OBJECT = COLUMN\n NAME = I1\n DATA_TYPE = LSB_INTEGER\n START_BYTE = 1\n BYTES = 1\n END_OBJECT = COLUMN\n"
    " OBJECT = COLUMN\n NAME = I2\n DATA_TYPE = PC_INTEGER\n START_BYTE = 2\n BYTES = 2\n END_OBJECT = COLUMN\n"
    " OBJECT = COLUMN\n NAME = I4\n DATA_TYPE = VAX_INTEGER\n START_BYTE = 4\n BYTES = 4\n END_OBJECT = COLUMN\n"
    " OBJECT = COLUMN\n NAME = U4\n DATA_TYPE = LSB_UNSIGNED_INTEGER\n START_BYTE = 8\n BYTES = 4\n END_OBJECT = COLUMN\n"
    " OBJECT = COLUMN\n NAME = U2\n DATA_TYPE = PC_UNSIGNED_INTEGER\n START_BYTE = 12\n BYTES = 2\n END_OBJECT = COLUMN\n"
    " OBJECT = COLUMN\n NAME = R4\n DATA_TYPE = PC_REAL\n START_BYTE = 14\n BYTES = 4\n END_OBJECT = COLUMN\n"
    " OBJECT = COLUMN\n NAME = R8\n DATA_TYPE = LSB_IEEE_REAL\n START_BYTE = 18\n BYTES = 8\n END_OBJECT = COLUMN\n"
    " OBJECT = COLUMN\n NAME = ITEMS\n DATA_TYPE = LSB_UNSIGNED_INTEGER\n START_BYTE = 26\n BYTES = 2\n ITEMS = 4\n"
    " ITEM_OFFSET = 3\n END_OBJECT = COLUMN\n"
    " OBJECT = COLUMN\n NAME = S\n DATA_TYPE = LSB_BIT_STRING\n START_BYTE = 38\n BYTES = 3\n"
    "  OBJECT = BIT_COLUMN\n NAME = LOW\n BIT_DATA_TYPE = UNSIGNED_INTEGER\n START_BIT = 9\n BITS = 16\n"
    "  END_OBJECT = BIT_COLUMN\n END_OBJECT = COLUMN\n"
    "END_OBJECT = TABLE\nEND\n";

std::string lsb_data()
{
    Lcg g{11};
    std::string d;
    for (int r = 0; r < kRows; ++r) {
        std::string row(44, '\0');
        const size_t p = 3;  // after the prefix
        put_le(&row, p + 0, g.next(), 1);
        put_le(&row, p + 1, g.next(), 2);
        put_le(&row, p + 3, g.next(), 4);
        put_le(&row, p + 7, g.next(), 4);
        put_le(&row, p + 11, g.next(), 2);
        put_le(&row, p + 13, bits_of(float(real_of(g, r))), 4);
        double v = real_of(g, r);
        if (r == 21)
            v = 0.00048828125;  // 2^-11: the eleventh decimal is a tie
        if (r == 22)
            v = -1e-12;  // rounds to minus zero at ten decimals
        if (r == 23)
            v = 123456789.123456789;
        put_le(&row, p + 17, bits_of(v), 8);
        for (int k = 0; k < 4; ++k)
            put_le(&row, p + 25 + 3 * k, uint64_t(k * 10000 + r), 2);
        put_le(&row, p + 37, g.next(), 3);
        d += row;
    }
    return d;
}

const char* kAsciiLabel =
    "^TABLE = \"T.DAT\"\nOBJECT = TABLE\n INTERCHANGE_FORMAT = ASCII\n ROWS = 700\n ROW_BYTES = 46\n"
    " OBJECT = COLUMN\n NAME = N\n DATA_TYPE = ASCII_INTEGER\n START_BYTE = 1\n BYTES = 7\n END_OBJECT = COLUMN\n"
    " OBJECT = COLUMN\n NAME = X\n DATA_TYPE = ASCII_REAL\n START_BYTE = 9\n BYTES = 12\n ITEMS = 2\n ITEM_OFFSET = 12\n"
    " END_OBJECT = COLUMN\n"
    " OBJECT = COLUMN\n NAME = T\n DATA_TYPE = TIME\n START_BYTE = 34\n BYTES = 8\n END_OBJECT = COLUMN\n"
    " OBJECT = COLUMN\n NAME = U\n DATA_TYPE = ASCII_INTEGER\n START_BYTE = 43\n BYTES = 2\n END_OBJECT = COLUMN\n"
    "END_OBJECT = TABLE\nEND\n";

std::string ascii_data()
{
    Lcg g{3};
    std::string d;
    for (int r = 0; r < kRows; ++r) {
        char row[64];
        const double x = double(int32_t(g.next())) / 100000.0;
        const int n = int(g.next() % 200001) - 100000;
        char number[16];
        std::snprintf(number, sizeof number, "%7d", n);
        std::snprintf(row, sizeof row, "%7s,%12.4f%12.3e,%8s,%2s\r\n", r % 13 == 5 ? "1x2" : number, x, x * 1e-30,
                      r % 11 == 0 ? "UNK" : (r % 2 ? "12:00:01" : "09:30:00"), r % 5 ? "7" : "-");
        d += row;
    }
    return d;
}

// The summaries these tables gave before the summary read its rows in
// blocks and took numbers from the bytes: the lines, then each message
// (#kind text), for each item.  The averages of the 4-byte unsigned columns
// are their exact means (the sum of such integers is exact), where a running
// average was off in the last decimal.
struct Expected {
    const char* table;   // "msb", "lsb" or "ascii"
    int column;          // from 0
    int bit_column;      // from 0; -1 in column mode
    long item;           // item of the column (or bit column) shown
    const char* summary;
};

const Expected kExpected[] = {
#include "column_summary_expected.inc"
};

TEST(ColumnSummary, SameValuesAsTheFormattedTexts)
{
    TableProduct msb(test_dir("sum_msb"), kMsbLabel, msb_data());
    TableProduct lsb(test_dir("sum_lsb"), kLsbLabel, lsb_data());
    TableProduct ascii(test_dir("sum_ascii"), kAsciiLabel, ascii_data());
    for (const Expected& e : kExpected) {
        const TableProduct& p = std::string(e.table) == "msb" ? msb : std::string(e.table) == "lsb" ? lsb : ascii;
        COLUMN_INFO* c = TableProduct::column(p.tables, e.column);
        ASSERT_NE(c, nullptr);
        COLUMN_INFO* b = c->bit_columns;
        for (int k = 0; k < e.bit_column && b; ++k)
            b = b->next;
        cv_view v;
        v.show_bit_column = e.bit_column >= 0;
        (v.show_bit_column ? v.bit_item_count : v.item_count) = e.item;
        cv_summary s;
        cv_summarize(p.fv, p.tables, c, b, v, &s);
        SCOPED_TRACE(std::string(e.table) + " column " + std::to_string(e.column) + " bit " +
                     std::to_string(e.bit_column) + " item " + std::to_string(e.item));
        EXPECT_EQ(joined(s), e.summary);
    }
}

TEST(ColumnSummary, TheItemShownAndBitColumnsOfUpTo64Bits)
{
    // Column A: three items of 2 bytes, item k of row r holding 100 k + r.
    // Column F: bit column COUNTER of 23 bits (a line counter above 2^20)
    // and bit column Q of 3 bits with three items, item k holding k + r
    // (item 1 of row 2 holds 6, which sets the sign of the whole 64 bits).
    std::string d;
    int64_t whole[3];
    for (int r = 0; r < 3; ++r) {
        std::string row(14, '\0');
        for (int k = 1; k <= 3; ++k)
            put_be(&row, size_t(2 * (k - 1)), uint64_t(100 * k + r), 2);
        const uint64_t q = (uint64_t(r == 1 ? 6 : 1 + r) << 6) | (uint64_t(2 + r) << 3) | uint64_t(3 + r);
        const uint64_t bits = (q << 55) | (uint64_t(5000000 + r) << 32);
        put_be(&row, 6, bits, 8);
        whole[r] = int64_t(bits);
        d += row;
    }
    TableProduct p(test_dir("sum_item"),
                   "^TABLE = \"T.DAT\"\nOBJECT = TABLE\n INTERCHANGE_FORMAT = BINARY\n ROWS = 3\n ROW_BYTES = 14\n"
                   " OBJECT = COLUMN\n NAME = A\n DATA_TYPE = MSB_INTEGER\n START_BYTE = 1\n BYTES = 2\n ITEMS = 3\n"
                   " END_OBJECT = COLUMN\n"
                   " OBJECT = COLUMN\n NAME = F\n DATA_TYPE = MSB_UNSIGNED_INTEGER\n START_BYTE = 7\n BYTES = 8\n"
                   "  OBJECT = BIT_COLUMN\n NAME = Q\n BIT_DATA_TYPE = MSB_UNSIGNED_INTEGER\n START_BIT = 1\n BITS = 3\n"
                   "  ITEMS = 3\n END_OBJECT = BIT_COLUMN\n"
                   "  OBJECT = BIT_COLUMN\n NAME = COUNTER\n BIT_DATA_TYPE = MSB_UNSIGNED_INTEGER\n START_BIT = 10\n"
                   "  BITS = 23\n END_OBJECT = BIT_COLUMN\n"
                   "  OBJECT = BIT_COLUMN\n NAME = WHOLE\n BIT_DATA_TYPE = MSB_INTEGER\n START_BIT = 1\n BITS = 64\n"
                   "  END_OBJECT = BIT_COLUMN\n"
                   "  OBJECT = BIT_COLUMN\n NAME = TOO_WIDE\n BIT_DATA_TYPE = MSB_INTEGER\n START_BIT = 1\n BITS = 65\n"
                   "  END_OBJECT = BIT_COLUMN\n END_OBJECT = COLUMN\n"
                   "END_OBJECT = TABLE\nEND\n",
                   d);
    COLUMN_INFO* a = TableProduct::column(p.tables, 0);
    COLUMN_INFO* f = TableProduct::column(p.tables, 1);
    ASSERT_TRUE(a && f && f->bit_columns);
    COLUMN_INFO* q = f->bit_columns;
    COLUMN_INFO* counter = q->next;
    struct Case {
        COLUMN_INFO* bit;  // null: column mode
        long item;
        std::string min;
        std::string max;
    } cases[] = {
        {nullptr, 3, "300", "302"},
        {nullptr, 2, "200", "202"},
        {q, 3, "3", "5"},
        {q, 1, "1", "6"},
        {counter, 1, "5000000", "5000002"},
        // All 64 bits, the sign bit set in row 2.
        {counter->next, 1, std::to_string(whole[1]), std::to_string(whole[2])},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bit ? c.bit->name : a->name) + " item " + std::to_string(c.item));
        cv_view v;
        v.show_bit_column = c.bit != nullptr;
        (c.bit ? v.bit_item_count : v.item_count) = c.item;
        cv_summary s;
        cv_summarize(p.fv, p.tables, c.bit ? f : a, c.bit, v, &s);
        ASSERT_EQ(s.lines.size(), 3u) << joined(s);
        EXPECT_EQ(s.lines[0], "     Minimum:             " + c.min);
        EXPECT_EQ(s.lines[1], "     Maximum:             " + c.max);
    }
    // Beyond 64 bits the field does not fit: no summary.
    cv_view v;
    v.show_bit_column = 1;
    cv_summary s;
    cv_summarize(p.fv, p.tables, f, counter->next->next, v, &s);
    EXPECT_TRUE(s.lines.empty());
    ASSERT_EQ(s.messages.size(), 1u);
    EXPECT_EQ(s.messages[0].text, "     Unable to display a summary for this data type and/or column size.\n");
}

TEST(ColumnSummary, OverLongSpreadsheetFieldsAreToldOnce)
{
    // 2000 records whose second field is longer than its BYTES from record
    // 3 on: one note names the first such record and the count, not one
    // box per record.
    std::string rows;
    for (int i = 1; i <= 2000; ++i)
        rows += std::to_string(i) + "," + (i < 3 ? "AB" : i % 2 ? "ABCDE" : "ABXYZ") + "\r\n";
    TableProduct p(test_dir("sum_sheet"),
                   "RECORD_TYPE = STREAM\n^SPREADSHEET = \"T.DAT\"\nOBJECT = SPREADSHEET\n ROWS = 2000\n ROW_BYTES = 12\n"
                   " FIELD_DELIMITER = \"COMMA\"\n"
                   " OBJECT = FIELD\n NAME = N\n DATA_TYPE = ASCII_INTEGER\n BYTES = 5\n END_OBJECT = FIELD\n"
                   " OBJECT = FIELD\n NAME = S\n DATA_TYPE = CHARACTER\n BYTES = 3\n END_OBJECT = FIELD\n"
                   "END_OBJECT = SPREADSHEET\nEND\n",
                   rows);
    cv_view v;
    v.current_column = 2;
    v.column_offset = 1;
    cv_summary s;
    cv_summarize(p.fv, p.tables, TableProduct::column(p.tables, 1), nullptr, v, &s);
    EXPECT_EQ(s.rows_read, 2000);
    ASSERT_EQ(s.messages.size(), 1u);
    EXPECT_EQ(s.messages[0].kind, CV_NOTE);
    EXPECT_EQ(s.messages[0].text,
              "WARNING: field 2, record 3 has a value greater than the max size of 3 (1998 records in all)");
    // The fields are counted cut to their BYTES, as the page shows them.
    ASSERT_EQ(s.lines.size(), 4u);
    EXPECT_EQ(s.lines[1], "     AB -- 2 occurrences");
    EXPECT_EQ(s.lines[2], "     ABC -- 999 occurrences");
    EXPECT_EQ(s.lines[3], "     ABX -- 999 occurrences");
    // A page of the same column still says it for each of its rows.
    v.row_offset = 10;
    cv_page page;
    cv_read_page(p.fv, p.tables, TableProduct::column(p.tables, 1), nullptr, v, &page);
    EXPECT_EQ(page.messages.size(), 15u);
}

// A text table whose file holds fewer records than ROWS: a page that starts
// at the file's end, or far past it, says where the file ends.
TEST(ColumnSummary, SpreadsheetPagesPastTheEndOfTheirFileSaySo)
{
    TableProduct p(test_dir("sheet_end"),
                   "RECORD_TYPE = STREAM\n^SPREADSHEET = \"T.DAT\"\nOBJECT = SPREADSHEET\n ROWS = 40\n ROW_BYTES = 12\n"
                   " FIELD_DELIMITER = \"COMMA\"\n"
                   " OBJECT = FIELD\n NAME = N\n DATA_TYPE = ASCII_INTEGER\n BYTES = 5\n END_OBJECT = FIELD\n"
                   "END_OBJECT = SPREADSHEET\nEND\n",
                   "1\r\n2\r\n");
    for (long offset : {2L, 15L}) {
        SCOPED_TRACE(offset);
        cv_view v;
        v.row_offset = offset;
        cv_page page;
        cv_read_page(p.fv, p.tables, TableProduct::column(p.tables, 0), nullptr, v, &page);
        EXPECT_TRUE(page.lines.empty());
        ASSERT_EQ(page.messages.size(), 1u);
        EXPECT_EQ(page.messages[0].text,
                  "Row 3 lies past the end of the data file: the file holds 2 rows of the table.");
    }
}

// The number a formatted text scans to, as the summary scans it: the whole
// text (blanks aside) or nothing.
bool scanned(const char* text, bool integer, bool is_signed, double* value)
{
    char* end = nullptr;
    errno = 0;
    double v = 0;
    if (!integer)
        v = std::strtod(text, &end);
    else if (is_signed)
        v = double(std::strtol(text, &end, 10));
    else
        v = double(std::strtoul(text, &end, 10));
    if (end == text || errno == ERANGE)
        return false;
    while (*end == ' ')
        ++end;
    if (*end)
        return false;
    *value = v;
    return true;
}

// The number the summary takes from an item of `c` holding `bits` (in the
// byte order `lsb` says) against the number its formatted text scans to:
// both or neither, and then the same bit for bit.  *checked counts the
// numbers compared.
testing::AssertionResult number_is_that_of_text(COLUMN_INFO* c, TABLE_INFO* t, uint64_t bits, bool lsb,
                                                bool integer, bool is_signed, long* checked)
{
    const long size = c->size;
    std::string row(size_t(size) + 1, '\0');
    if (lsb)
        put_le(&row, 0, bits, int(size));
    else
        put_be(&row, 0, bits, int(size));
    auto* bytes = reinterpret_cast<unsigned char*>(row.data());
    char* text = cv_format_column_value_1(c, bytes, size, t);
    const std::string shown = text ? text : "(none)";
    std::free(text);
    double want = 0, got = 0;
    const bool want_ok = scanned(shown.c_str(), integer, is_signed, &want);
    const bool got_ok = cv_summary_item_number(c, t, bytes, &got);
    if (got_ok != want_ok || (want_ok && std::memcmp(&got, &want, 8) != 0)) {
        char hex[32], number[40] = "none";
        std::snprintf(hex, sizeof hex, "%0*llx", int(2 * size),
                      static_cast<unsigned long long>(size < 8 ? bits & ((uint64_t(1) << (8 * size)) - 1) : bits));
        if (got_ok)
            std::snprintf(number, sizeof number, "%.17g", got);
        return testing::AssertionFailure() << c->data_type << " " << size << " bits " << hex << " text " << shown
                                           << " got " << number;
    }
    *checked += want_ok;
    return testing::AssertionSuccess();
}

TEST(ColumnSummary, NumbersFromTheBytesAreThoseOfTheFormattedTexts)
{
    struct Type {
        const char* name;
        std::vector<long> sizes;
        bool integer, is_signed;
    } types[] = {
        {"MSB INTEGER", {1, 2, 4, 8}, true, true},         {"INTEGER", {2}, true, true},
        {"MSB UNSIGNED INTEGER", {1, 2, 4, 8}, true, false}, {"UNSIGNED INTEGER", {4}, true, false},
        {"LSB INTEGER", {1, 2, 4, 8}, true, true},         {"VAX INTEGER", {4}, true, true},
        {"LSB UNSIGNED INTEGER", {1, 2, 4, 8}, true, false}, {"PC UNSIGNED INTEGER", {2}, true, false},
        {"IEEE REAL", {4, 8}, false, false},            {"MSB IEEE REAL", {4, 8}, false, false},
        {"REAL", {8}, false, false},                    {"LSB IEEE REAL", {4, 8}, false, false},
        {"PC REAL", {4, 8}, false, false},
    };
    char binary[] = "BINARY", text_format[] = "TEXT";
    TABLE_INFO t{};
    t.interchange_format = binary;
    Lcg g{42};
    long checked = 0;
    for (const Type& type : types) {
        for (long size : type.sizes) {
            std::string name = type.name;
            COLUMN_INFO c{};
            c.data_type = name.data();
            c.display_format = text_format;
            c.size = size;
            ASSERT_TRUE(cv_summary_reads_bytes(&c, &t)) << name << " " << size;
            const bool lsb = name.rfind("LSB", 0) == 0 || name.rfind("PC", 0) == 0 || name.rfind("VAX", 0) == 0;
            for (int i = 0; i < 20000; ++i) {
                uint64_t bits = g.next64();
                if (!type.integer && i % 2) {
                    // Reals of every size around and below 2^19, where the
                    // LSB text's ten decimals are worked out, ties among them.
                    double v = i % 6 == 1 ? double(2 * (g.next() % 500000000) + 1) / 2048.0
                                          : std::ldexp(double(g.next() % 1000000007), int(g.next() % 80) - 90);
                    if (i % 10 == 3)
                        v = std::ldexp(v, -1000);  // subnormal and tiny
                    if (i % 4 == 3)
                        v = -v;
                    if (size == 4) {
                        const float f = float(v);
                        uint32_t fb;
                        std::memcpy(&fb, &f, 4);
                        bits = fb;
                    } else {
                        bits = bits_of(v);
                    }
                } else if (!type.integer && size == 8 && i % 50 == 25) {
                    // About the smallest normal double.
                    const uint64_t edges[] = {0x0010000000000000ull, 0x0010000000000001ull, 0x000FFFFFFFFFFFFFull,
                                              0x001FFFFFFFFFFFFFull, 0x0000000000000001ull, 0x0020000000000000ull};
                    bits = edges[g.next() % 6] | (g.next() % 2 ? 0x8000000000000000ull : 0);
                } else if (!type.integer && i % 50 == 0) {
                    bits = size == 4 ? (0x7F800000ull | (bits & 0x807FFFFFull)) : (bits | 0x7FF0000000000000ull);
                }
                ASSERT_TRUE(number_is_that_of_text(&c, &t, bits, lsb, type.integer, type.is_signed, &checked));
            }
        }
    }
    EXPECT_GT(checked, 300000);
    // Characters, VAX reals and integers of other sizes keep their texts.
    std::string vax = "VAX REAL", three = "MSB INTEGER";
    COLUMN_INFO c{};
    c.display_format = text_format;
    c.data_type = vax.data();
    c.size = 4;
    EXPECT_FALSE(cv_summary_reads_bytes(&c, &t));
    c.data_type = three.data();
    c.size = 3;
    EXPECT_FALSE(cv_summary_reads_bytes(&c, &t));
}

TEST(ColumnSummary, LsbRealsKeepTheirTenDecimalsAtEveryExponent)
{
    // LSB reals are rounded to their ten decimals without their texts:
    // floats in integers of their own, doubles in 128 bits below 2^19 and
    // as they are from there on.  Every exponent, the exponents where the
    // ways part, every kind of tie, and the reals either side of each tie.
    char binary[] = "BINARY", text_format[] = "TEXT", pc_real[] = "PC REAL";
    TABLE_INFO t{};
    t.interchange_format = binary;
    COLUMN_INFO c{};
    c.data_type = pc_real;
    c.display_format = text_format;
    long checked = 0;
    auto check = [&](uint64_t bits) {
        const uint64_t sign = uint64_t(1) << (8 * c.size - 1);
        return number_is_that_of_text(&c, &t, bits, true, false, false, &checked) &&
               number_is_that_of_text(&c, &t, bits ^ sign, true, false, false, &checked);
    };
    Lcg g{11};

    c.size = 4;
    // A sweep through every exponent, a few hundred significands each.
    for (uint64_t u = 12345; u < (uint64_t(1) << 31); u += 32749)
        ASSERT_TRUE(check(u));
    // The edges of the exponents: subnormals, the smallest normals, where
    // the shift reaches 63 (exponent fields 87 to 92), 2^19 (146), where
    // the quotient may pass 2^53 (147 to 149), whole numbers (150 on) and
    // the all-ones field.
    for (uint32_t e : {0u, 1u, 2u, 86u, 87u, 88u, 89u, 90u, 91u, 92u, 93u, 116u, 117u, 139u, 140u, 145u, 146u, 147u,
                       148u, 149u, 150u, 151u, 254u, 255u})
        for (uint32_t m : {0u, 1u, 2u, 0x400000u, 0x7FFFFEu, 0x7FFFFFu, g.next() & 0x7FFFFFu, g.next() & 0x7FFFFFu})
            ASSERT_TRUE(check((e << 23) | m)) << "exponent field " << e;
    // Ties lie at the odd multiples of 2^-11, which a float holds below
    // 2^13: k / 2048 for odd k of every length, and its neighbours.
    for (int i = 0; i < 6000; ++i) {
        const int length = 1 + i % 24;
        const uint32_t k = ((g.next() & ((1u << length) - 1)) | (1u << (length - 1))) | 1u;
        const float v = float(k) / 2048.0f;
        ASSERT_EQ(double(v) * 2048.0, double(k));
        for (float w : {v, std::nextafter(v, 0.0f), std::nextafter(v, 1e9f)})
            ASSERT_TRUE(check(bits_of(w))) << k << "/2048";
    }

    c.size = 8;
    // Every exponent field, with significands of every kind; the most
    // about 2^19, where a double is taken as it is from, and just above
    // it the decimal is nearest to half a unit in the last place.
    const uint64_t fraction = (uint64_t(1) << 52) - 1;
    for (uint64_t e = 0; e < 2048; ++e) {
        const int many = e == 1041 || e == 1042 ? 4000 : 6;
        for (int i = 0; i < many; ++i)
            ASSERT_TRUE(check((e << 52) | (g.next64() & fraction))) << "exponent field " << e;
        for (uint64_t m : {uint64_t(0), uint64_t(1), fraction - 1, fraction})
            ASSERT_TRUE(check((e << 52) | m)) << "exponent field " << e;
    }
    // A double holds the ties below 2^42: k / 2048 for odd k of every
    // length, and its neighbours.
    for (int i = 0; i < 6000; ++i) {
        const int length = 1 + i % 53;
        const uint64_t k = ((g.next64() & ((uint64_t(1) << length) - 1)) | (uint64_t(1) << (length - 1))) | 1u;
        const double v = double(k) / 2048.0;
        for (double w : {v, std::nextafter(v, 0.0), std::nextafter(v, 1e300)})
            ASSERT_TRUE(check(bits_of(w))) << k << "/2048";
    }
    EXPECT_GT(checked, 150000);
}

TEST(ColumnSummary, TablesPastTheEndOfTheirFile)
{
    // A pointer beyond the file, far beyond it, and a last row cut short by
    // the file's end: one message, and only the rows the file holds whole.
    struct Case {
        const char* pointer;
        long rows_read;
        const char* message;
    } cases[] = {
        {"(\"T.DAT\", 100 <BYTES>)", 0,
         "The summary is of the rows the data file holds: 0 of the label's 5.  Row 1 lies past the end of the data "
         "file: the label places its value at byte 100, and the file holds 14 bytes."},
        {"(\"T.DAT\", 9223372036854775000 <BYTES>)", 0,
         "The summary is of the rows the data file holds: 0 of the label's 5.  Row 1 lies past the end of the data "
         "file: the label places its value at byte 9223372036854775000, and the file holds 14 bytes."},
        {"\"T.DAT\"", 3,
         "The summary is of the rows the data file holds: 3 of the label's 5.  The data file ends inside row 4, 2 "
         "of its 4 bytes: the label places its value at byte 13, past the file's 14 bytes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointer);
        TableProduct p(test_dir("sum_end"),
                       std::string("^TABLE = ") + c.pointer +
                           "\nOBJECT = TABLE\n INTERCHANGE_FORMAT = BINARY\n ROWS = 5\n ROW_BYTES = 4\n"
                           " OBJECT = COLUMN\n NAME = V\n DATA_TYPE = MSB_INTEGER\n START_BYTE = 1\n BYTES = 4\n"
                           " END_OBJECT = COLUMN\nEND_OBJECT = TABLE\nEND\n",
                       std::string("\0\0\0\1\0\0\0\2\0\0\0\3\0\0", 14));
        cv_summary s;
        cv_summarize(p.fv, p.tables, p.tables->columns, nullptr, cv_view{}, &s);
        EXPECT_EQ(s.rows_read, c.rows_read);
        std::string messages;
        for (const cv_message& m : s.messages)
            messages += m.text;
        EXPECT_EQ(messages, c.message);
        if (c.rows_read == 3) {
            // The fourth row's two bytes are no value: not a 0.
            ASSERT_EQ(s.lines.size(), 3u);
            EXPECT_EQ(s.lines[0], "     Minimum:             1");
            EXPECT_EQ(s.lines[1], "     Maximum:             3");
            EXPECT_EQ(s.values_counted, 3);
        }
    }
}

TEST(ColumnSummary, BitFieldsTakenWholeAreThoseTakenBitByBit)
{
    // Every start, width and item of fields in a 12-byte value, against
    // the bits counted one at a time from the first byte's top bit.
    Lcg g{5};
    unsigned char value[12];
    for (unsigned char& b : value)
        b = static_cast<unsigned char>(g.next());
    for (long start = 1; start <= 96; ++start) {
        for (long bits = 1; bits <= 64; ++bits) {
            for (long item = 1; item <= 2; ++item) {
                COLUMN_INFO c{};
                c.start = start;
                c.size = bits;
                const long first = start + bits * (item - 1);
                const bool fits = first + bits - 1 <= 96;
                for (LOGICAL sign : {0, 1}) {
                    unsigned char out[8];
                    ASSERT_EQ(cv_justify_bits(&c, item, value, 12, sign, out), fits) << start << " " << bits;
                    if (!fits)
                        continue;
                    uint64_t want = 0;
                    for (long p = first - 1; p < first - 1 + bits; ++p)
                        want = (want << 1) | ((value[p / 8] >> (7 - p % 8)) & 1u);
                    if (sign && bits < 64 && (want >> (bits - 1)) & 1u)
                        want |= ~uint64_t(0) << bits;
                    uint64_t got = 0;
                    for (unsigned char b : out)
                        got = (got << 8) | b;
                    ASSERT_EQ(got, want) << start << " " << bits << " " << item << " " << sign;
                }
            }
        }
    }
}

}  // namespace

namespace {

// The shape of a real housekeeping table: 330 rows of text, an ASCII_REAL
// column whose MISSING_CONSTANT = 1.E32 stands in 77 of them.  The marker
// is no value: the summary is of the 253 values present, and says how many
// it left out.  Its ASCII_INTEGER column counts an INVALID_CONSTANT apart.
TEST(ColumnSummary, MissingConstantOfAnAsciiTableIsLeftOut)
{
    std::string data;
    long sum = 0, present = 0;  // thousandths
    long isum = 0, icount = 0;
    for (int r = 0; r < 330; ++r) {
        const bool missing = r % 30 < 7;
        const long v = 5225 + 5 * (present % 26);  // 5.225 to 5.350
        if (!missing) {
            sum += v;
            ++present;
        }
        const long i = missing ? -9999 : r == 100 ? 99999 : r;
        if (!missing && r != 100)
            isum += i, ++icount;
        data += cv_printf("%10s,%6ld\r\n", missing ? "1.E32" : cv_printf("%.3f", v / 1000.0).c_str(), i);
    }
    ASSERT_EQ(present, 253);
    TableProduct p(test_dir("hk"),
                   "RECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 19\nFILE_RECORDS = 330\n^TABLE = \"T.DAT\"\n"
                   "OBJECT = TABLE\n INTERCHANGE_FORMAT = ASCII\n ROWS = 330\n ROW_BYTES = 19\n"
                   " OBJECT = COLUMN\n NAME = TEMPERATURE\n DATA_TYPE = ASCII_REAL\n START_BYTE = 1\n BYTES = 10\n"
                   "  MISSING_CONSTANT = 1.E32\n END_OBJECT = COLUMN\n"
                   " OBJECT = COLUMN\n NAME = COUNT\n DATA_TYPE = ASCII_INTEGER\n START_BYTE = 12\n BYTES = 6\n"
                   "  MISSING_CONSTANT = -9999\n  INVALID_CONSTANT = \"99999\"\n END_OBJECT = COLUMN\n"
                   "END_OBJECT = TABLE\nEND\n",
                   data);
    cv_summary s;
    cv_summarize(p.fv, p.tables, p.tables->columns, nullptr, cv_view{}, &s);
    std::vector<std::string> expected = {
        "     Minimum:             5.225000e+00", "     Maximum:             5.350000e+00",
        cv_printf("     Approximate Average: %e", double(sum) / 1000.0 / 253.0),
        "     Left Out:            77 values", "       77 equal to MISSING_CONSTANT (1.E32)"};
    EXPECT_EQ(s.lines, expected);
    EXPECT_EQ(s.values_counted, 253);
    EXPECT_EQ(s.values_left_out, 77);
    EXPECT_EQ(s.rows_read, 330);
    // Values that come back near the running average lose nothing in it.
    EXPECT_TRUE(s.messages.empty()) << joined(s);

    cv_summarize(p.fv, p.tables, p.tables->columns->next, nullptr, cv_view{}, &s);
    expected = {"     Minimum:             7", "     Maximum:             329",
                cv_printf("     Approximate Average: %.6f", double(isum) / double(icount)),
                "     Left Out:            78 values", "       77 equal to MISSING_CONSTANT (-9999)",
                "       1 equal to INVALID_CONSTANT (99999)"};
    EXPECT_EQ(s.lines, expected);
}

// A million values whose exact mean, 487.499550002, lies just past a
// rounding edge of the six decimals the average shows: an average kept as a
// running mean drifts to 4.874995e+02; a sum divided once keeps the digit.
TEST(ColumnSummary, AverageOfAMillionValuesKeepsItsDigits)
{
    constexpr long kRows = 1000000;
    std::string data(size_t(kRows) * 8, '\0');
    for (long r = 0; r < kRows; ++r)
        put_be(&data, size_t(r) * 8, bits_of(double(r) * 0.001 - 12.5 + 5.0002e-5), 8);
    TableProduct p(test_dir("million"),
                   "^TABLE = \"T.DAT\"\nOBJECT = TABLE\n INTERCHANGE_FORMAT = BINARY\n ROWS = 1000000\n ROW_BYTES = 8\n"
                   " OBJECT = COLUMN\n NAME = V\n DATA_TYPE = IEEE_REAL\n START_BYTE = 1\n BYTES = 8\n END_OBJECT = COLUMN\n"
                   "END_OBJECT = TABLE\nEND\n",
                   data);
    cv_summary s;
    cv_summarize(p.fv, p.tables, p.tables->columns, nullptr, cv_view{}, &s);
    EXPECT_EQ(s.values_counted, kRows);
    ASSERT_EQ(s.lines.size(), 3u);
    EXPECT_EQ(s.lines[0], "     Minimum:             -1.249995e+01");
    EXPECT_EQ(s.lines[1], "     Maximum:             9.874991e+02");
    EXPECT_EQ(s.lines[2], "     Approximate Average: 4.874996e+02");
    EXPECT_TRUE(s.messages.empty()) << joined(s);
}

// PC_REAL items are made two rows at a time, runs of up to 16 rows ahead of
// the sums: tables of every length from 1 to 40 rows, the least value in
// the first row and the greatest in the last, so that a row left out or
// taken twice at the end of a run or of the table shows.
TEST(ColumnSummary, PcRealsOfEveryRunLength)
{
    for (int rows = 1; rows <= 40; ++rows) {
        SCOPED_TRACE(rows);
        std::string data;
        double sum = 0;  // exact: quarters
        for (int r = 0; r < rows; ++r) {
            const float v = r == 0 ? -3.5f : r == rows - 1 ? 1000.25f : float(r) + 0.75f;
            sum += v;
            std::string row(4, '\0');
            put_le(&row, 0, bits_of(v), 4);
            data += row;
        }
        TableProduct p(test_dir("pc_runs"),
                       cv_printf("^TABLE = \"T.DAT\"\nOBJECT = TABLE\n INTERCHANGE_FORMAT = BINARY\n ROWS = %d\n"
                                 " ROW_BYTES = 4\n OBJECT = COLUMN\n NAME = V\n DATA_TYPE = PC_REAL\n START_BYTE = 1\n"
                                 " BYTES = 4\n END_OBJECT = COLUMN\nEND_OBJECT = TABLE\nEND\n",
                                 rows),
                       data);
        cv_summary s;
        cv_summarize(p.fv, p.tables, p.tables->columns, nullptr, cv_view{}, &s);
        const std::vector<std::string> expected = {
            "     Minimum:             -3.500000e+00",
            cv_printf("     Maximum:             %e", rows == 1 ? -3.5 : 1000.25),
            cv_printf("     Approximate Average: %e", sum / rows)};
        EXPECT_EQ(s.lines, expected) << joined(s);
        EXPECT_EQ(s.values_counted, rows);
    }
}

// Integers are summed exactly and the sum divided once, so the average is
// their exact mean rounded to the nearest double, however large they are.
// 2^60 + 120 and 2^60 + 140 lie on either side of the doubles 2^60 and
// 2^60 + 256: added as doubles, even with every rounding carried, they give
// 2^60, where their mean 2^60 + 130 rounds to 2^60 + 256.  Two values past
// 2^63 sum beyond 64 bits.  Bit columns of 64 bits and ASCII integers alike.
TEST(ColumnSummary, AverageOfLargeIntegersIsTheirExactMean)
{
    const uint64_t big[2] = {(uint64_t(1) << 60) + 120, (uint64_t(1) << 60) + 140};
    const uint64_t huge[2] = {(uint64_t(1) << 63) + 1000, (uint64_t(1) << 63) + 3100};
    std::string binary, ascii;
    for (int r = 0; r < 2; ++r) {
        std::string row(24, '\0');
        put_be(&row, 0, big[r], 8);
        put_be(&row, 8, uint64_t(-int64_t(big[r])), 8);
        put_be(&row, 16, huge[r], 8);
        binary += row;
        ascii += cv_printf("%20lu\r\n", (unsigned long)big[r]);
    }
    auto bits64 = [](const char* name, const char* type, int start, const char* bit_type) {
        return cv_printf(" OBJECT = COLUMN\n NAME = %s\n DATA_TYPE = %s\n START_BYTE = %d\n BYTES = 8\n"
                         "  OBJECT = BIT_COLUMN\n NAME = %s_BITS\n BIT_DATA_TYPE = %s\n START_BIT = 1\n BITS = 64\n"
                         "  END_OBJECT = BIT_COLUMN\n END_OBJECT = COLUMN\n",
                         name, type, start, name, bit_type);
    };
    TableProduct bin(test_dir("exact_bin"),
                     "^TABLE = \"T.DAT\"\nOBJECT = TABLE\n INTERCHANGE_FORMAT = BINARY\n ROWS = 2\n ROW_BYTES = 24\n" +
                         bits64("U", "MSB_UNSIGNED_INTEGER", 1, "MSB_UNSIGNED_INTEGER") +
                         bits64("S", "MSB_INTEGER", 9, "MSB_INTEGER") +
                         bits64("H", "MSB_UNSIGNED_INTEGER", 17, "MSB_UNSIGNED_INTEGER") + "END_OBJECT = TABLE\nEND\n",
                     binary);
    TableProduct text(test_dir("exact_ascii"),
                      "^TABLE = \"T.DAT\"\nOBJECT = TABLE\n INTERCHANGE_FORMAT = ASCII\n ROWS = 2\n ROW_BYTES = 22\n"
                      " OBJECT = COLUMN\n NAME = N\n DATA_TYPE = ASCII_INTEGER\n START_BYTE = 1\n BYTES = 20\n"
                      " END_OBJECT = COLUMN\nEND_OBJECT = TABLE\nEND\n",
                      ascii);
    const struct {
        const TableProduct* p;
        int column;
        bool bits;
        std::vector<std::string> lines;
    } cases[] = {
        {&bin, 0, true,
         {"     Minimum:             1152921504606847096", "     Maximum:             1152921504606847116",
          "     Approximate Average: 1152921504606847232.000000"}},
        {&bin, 1, true,
         {"     Minimum:             -1152921504606847116", "     Maximum:             -1152921504606847096",
          "     Approximate Average: -1152921504606847232.000000"}},
        {&bin, 2, true,
         {"     Minimum:             9223372036854776808", "     Maximum:             9223372036854778908",
          "     Approximate Average: 9223372036854777856.000000"}},
        {&text, 0, false,
         {"     Minimum:             1152921504606847096", "     Maximum:             1152921504606847116",
          "     Approximate Average: 1152921504606847232.000000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + (c.bits ? " bits" : ""));
        COLUMN_INFO* column = TableProduct::column(c.p->tables, c.column);
        ASSERT_TRUE(column && (!c.bits || column->bit_columns));
        cv_view v;
        v.show_bit_column = c.bits;
        cv_summary s;
        cv_summarize(c.p->fv, c.p->tables, column, c.bits ? column->bit_columns : nullptr, v, &s);
        EXPECT_EQ(s.lines, c.lines) << joined(s);
        EXPECT_EQ(s.values_counted, 2);
    }
}

// Constants of binary columns, read from their bytes: a based integer is the item's bit pattern (16#8000#
// in two bytes is -32768), a real one is compared in the column's own
// precision, an INVALID_CONSTANT is counted apart, and a constant that is
// no number leaves every value in.
TEST(ColumnSummary, NoDataConstantsOfBinaryColumnsAndBitColumns)
{
    constexpr int kN = 20;
    auto missing = [](int r) { return r % 5 == 0; };
    auto invalid = [](int r) { return r == 7; };
    std::string data;
    for (int r = 0; r < kN; ++r) {
        std::string row(23, '\0');
        const double v = invalid(r) ? 1e30 : r + 0.5;
        put_be(&row, 0, missing(r) ? 0x8000 : invalid(r) ? 32767 : uint64_t(r), 2);  // I2
        put_le(&row, 2, bits_of(float(missing(r) ? -1e32 : r + 0.5)), 4);            // R4, PC_REAL
        put_be(&row, 6, bits_of(missing(r) ? 1e32 : v), 8);                           // R8
        put_be(&row, 14, missing(r) ? 0xF5 : uint64_t(r), 1);                         // FLAGS, bits 1-4
        put_be(&row, 15, bits_of(double(r)), 8);                                      // NA
        data += row;
    }
    TableProduct p(test_dir("nodata"),
                   "^TABLE = \"T.DAT\"\nOBJECT = TABLE\n INTERCHANGE_FORMAT = BINARY\n ROWS = 20\n ROW_BYTES = 23\n"
                   " OBJECT = COLUMN\n NAME = I2\n DATA_TYPE = MSB_INTEGER\n START_BYTE = 1\n BYTES = 2\n"
                   "  MISSING_CONSTANT = 16#8000#\n  INVALID_CONSTANT = 32767\n END_OBJECT = COLUMN\n"
                   " OBJECT = COLUMN\n NAME = R4\n DATA_TYPE = PC_REAL\n START_BYTE = 3\n BYTES = 4\n"
                   "  MISSING_CONSTANT = -1.E32\n END_OBJECT = COLUMN\n"
                   " OBJECT = COLUMN\n NAME = R8\n DATA_TYPE = IEEE_REAL\n START_BYTE = 7\n BYTES = 8\n"
                   "  MISSING_CONSTANT = 1.0E+32\n END_OBJECT = COLUMN\n"
                   " OBJECT = COLUMN\n NAME = FLAGS\n DATA_TYPE = MSB_UNSIGNED_INTEGER\n START_BYTE = 15\n BYTES = 1\n"
                   "  OBJECT = BIT_COLUMN\n NAME = TOP\n BIT_DATA_TYPE = UNSIGNED_INTEGER\n START_BIT = 1\n BITS = 4\n"
                   "   MISSING_CONSTANT = 16#F#\n  END_OBJECT = BIT_COLUMN\n END_OBJECT = COLUMN\n"
                   " OBJECT = COLUMN\n NAME = NA\n DATA_TYPE = IEEE_REAL\n START_BYTE = 16\n BYTES = 8\n"
                   "  INVALID_CONSTANT = \"N/A\"\n END_OBJECT = COLUMN\n"
                   "END_OBJECT = TABLE\nEND\n",
                   data);
    TABLE_INFO* t = p.tables;
    // The values present: rows that hold neither constant.
    long lo = kN, hi = -1, sum = 0, n = 0;
    for (int r = 0; r < kN; ++r)
        if (!missing(r) && !invalid(r))
            lo = std::min<long>(lo, r), hi = std::max<long>(hi, r), sum += r, ++n;
    const double mean = double(sum) / double(n);
    const struct {
        int column;
        bool bits;
        std::vector<std::string> lines;
    } cases[] = {
        {0, false,
         {cv_printf("     Minimum:             %ld", lo), cv_printf("     Maximum:             %ld", hi),
          cv_printf("     Approximate Average: %.6f", mean),
          "     Left Out:            5 values", "       4 equal to MISSING_CONSTANT (16#8000#)",
          "       1 equal to INVALID_CONSTANT (32767)"}},
        {1, false,
         {"     Minimum:             1.500000e+00", "     Maximum:             1.950000e+01",
          cv_printf("     Approximate Average: %e", (sum + 0.5 * (n + 1) + 7) / double(n + 1)),
          "     Left Out:            4 values", "       4 equal to MISSING_CONSTANT (-1.E32)"}},
        {2, false,
         {"     Minimum:             1.500000e+00", "     Maximum:             1.000000e+30",
          cv_printf("     Approximate Average: %e", (sum + 0.5 * n + 1e30) / double(n + 1)),
          "     Left Out:            4 values", "       4 equal to MISSING_CONSTANT (1.0E+32)"}},
        {3, true,
         {"     Minimum:             0", "     Maximum:             1",
          cv_printf("     Approximate Average: %.6f", 4.0 / 16.0),
          "     Left Out:            4 values", "       4 equal to MISSING_CONSTANT (16#F#)"}},
        {4, false,
         {"     Minimum:             0.000000e+00", "     Maximum:             1.900000e+01",
          "     Approximate Average: 9.500000e+00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        COLUMN_INFO* col = TableProduct::column(t, c.column);
        cv_view v;
        v.show_bit_column = c.bits;
        cv_summary s;
        cv_summarize(p.fv, t, col, col->bit_columns, v, &s);
        EXPECT_EQ(s.lines, c.lines) << joined(s);
        EXPECT_EQ(s.values_counted + s.values_left_out, kN);
    }
}

}  // namespace

namespace {

// A column whose every value is its MISSING_CONSTANT, and the columns of a
// table of no rows, have no value: the summary says so and makes up no
// minimum, maximum or average of 0.
TEST(ColumnSummary, NoValuesToSummariseIsSaid)
{
    std::string data;
    for (int r = 0; r < 10; ++r)
        data += std::string("\x80\x00", 2) + char('A' + r % 2);
    const std::string columns =
        " OBJECT = COLUMN\n NAME = ALLM\n DATA_TYPE = MSB_INTEGER\n START_BYTE = 1\n BYTES = 2\n"
        "  MISSING_CONSTANT = -32768\n END_OBJECT = COLUMN\n"
        " OBJECT = COLUMN\n NAME = C\n DATA_TYPE = CHARACTER\n START_BYTE = 3\n BYTES = 1\n END_OBJECT = COLUMN\n"
        "END_OBJECT = TABLE\nEND\n";
    TableProduct all(test_dir("allm"),
                     "^TABLE = \"T.DAT\"\nOBJECT = TABLE\n INTERCHANGE_FORMAT = BINARY\n ROWS = 10\n ROW_BYTES = 3\n" +
                         columns,
                     data);
    TableProduct none(test_dir("norows"),
                      "^TABLE = \"T.DAT\"\nOBJECT = TABLE\n INTERCHANGE_FORMAT = BINARY\n ROWS = 0\n ROW_BYTES = 3\n" +
                          columns,
                      data);
    const struct {
        const TableProduct* p;
        int column;
        std::vector<std::string> lines;
    } cases[] = {
        {&all, 0,
         {cv_summary_no_values, "     Left Out:            10 values", "       10 equal to MISSING_CONSTANT (-32768)"}},
        {&all, 1, {"     Column contains: ", "     A -- 5 occurrences", "     B -- 5 occurrences"}},
        {&none, 0, {cv_summary_no_values}},  // nothing was left out: no line says so
        {&none, 1, {cv_summary_no_values}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        cv_summary s;
        cv_summarize(c.p->fv, c.p->tables, TableProduct::column(c.p->tables, c.column), nullptr, cv_view{}, &s);
        EXPECT_EQ(s.lines, c.lines) << joined(s);
        EXPECT_TRUE(s.clear_text);
    }
}

}  // namespace

namespace {

// A declared constant is left out of every column's summary, a text
// column's too ("-" is no name), and counted as a numeric column's is; the
// left-out lines stand only where something was left out.
TEST(ColumnSummary, DeclaredConstantsAreLeftOutOfEveryColumn)
{
    TableProduct p(test_dir("textmarks"),
                   "^TABLE = \"T.TAB\"\nOBJECT = TABLE\n INTERCHANGE_FORMAT = ASCII\n ROWS = 5\n ROW_BYTES = 45\n"
                   " OBJECT = COLUMN\n NAME = TARGET_NAME\n DATA_TYPE = CHARACTER\n START_BYTE = 2\n BYTES = 8\n"
                   "  MISSING_CONSTANT = \"-\"\n END_OBJECT = COLUMN\n"
                   " OBJECT = COLUMN\n NAME = REFLECTANCE\n DATA_TYPE = ASCII_REAL\n START_BYTE = 12\n BYTES = 6\n"
                   "  MISSING_CONSTANT = -.9999\n END_OBJECT = COLUMN\n"
                   " OBJECT = COLUMN\n NAME = COUNT\n DATA_TYPE = ASCII_INTEGER\n START_BYTE = 19\n BYTES = 4\n"
                   " END_OBJECT = COLUMN\n"
                   " OBJECT = COLUMN\n NAME = WHEN\n DATA_TYPE = DATE\n START_BYTE = 24\n BYTES = 10\n"
                   "  INVALID_CONSTANT = \"0000-00-00\"\n MISSING_CONSTANT = \"UNK\"\n END_OBJECT = COLUMN\n"
                   " OBJECT = COLUMN\n NAME = FLAG\n DATA_TYPE = CHARACTER\n START_BYTE = 35\n BYTES = 3\n"
                   "  MISSING_CONSTANT = \"N/A\"\n END_OBJECT = COLUMN\n"
                   "END_OBJECT = TABLE\nEND\n",
                   "\"ALPHA   \",  1.25,  10,2001-01-02,N/A      \r\n"
                   "\"-       \",  2.50,  20,0000-00-00,N/A      \r\n"
                   "\"GAMMA   \",  3.75,  30,UNK       ,N/A      \r\n"
                   "\"-       \",  5.00,  40,1999-12-31,N/A      \r\n"
                   "\"EPSILON \",  6.25,  50,UNK       ,N/A      \r\n",
                   "T.TAB");
    const struct {
        int column;
        std::vector<std::string> lines;
    } cases[] = {
        {0,
         {"     Column contains: ", "     ALPHA -- 1 occurrence", "     EPSILON -- 1 occurrence",
          "     GAMMA -- 1 occurrence", "     Left Out:            2 values", "       2 equal to MISSING_CONSTANT (-)"}},
        {1,
         {"     Minimum:             1.250000e+00", "     Maximum:             6.250000e+00",
          "     Approximate Average: 3.750000e+00"}},
        {2, {"     Minimum:             10", "     Maximum:             50", "     Approximate Average: 30.000000"}},
        {3,
         {"     Minimum: 1999-12-31", "     Maximum: 2001-01-02", "     Left Out:            3 values",
          "       2 equal to MISSING_CONSTANT (UNK)", "       1 equal to INVALID_CONSTANT (0000-00-00)"}},
        {4, {cv_summary_no_values, "     Left Out:            5 values", "       5 equal to MISSING_CONSTANT (N/A)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        cv_summary s;
        cv_summarize(p.fv, p.tables, TableProduct::column(p.tables, c.column), nullptr, cv_view{}, &s);
        EXPECT_EQ(s.lines, c.lines) << joined(s);
    }
}

}  // namespace

// The lines of a STREAM table (its rows, and the lines a record pointer
// counts) found where a plain split of the file at its line ends (LF, CR
// LF, CR alone, mixed as they come) finds them, wherever a line end falls
// against the blocks the file is read in and the stretches they are
// searched in.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data_start.h"
#include "kc_test_util.h"
#include "kyl.h"
#include "stream_rows.h"
#include "text_lines.h"

namespace {

// What the placement must give for lines that each end in LF, CR LF or a
// CR alone, none empty and none longer than the row: a row a line, short
// rows holding their text.
KylRowPlaces split_at_line_ends(const std::string& data, long first, long row_len) {
    KylRowPlaces want;
    for (long at = first; at < long(data.size());) {
        const size_t end = data.find_first_of("\r\n", size_t(at));
        const size_t ends = data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n' ? 2 : 1;
        const long n = long(end + ends) - at;
        const long content = n - long(ends);
        if (content < row_len) want.short_rows.emplace_back(want.count(), content);
        want.start.push_back(at);
        want.end = at + n;
        at += n;
    }
    return want;
}

TEST(KylStreamRowPlaces, LinesAreFoundWhereverTheirEndsFall) {
    const long row_len = 100000;
    std::mt19937 random(53);
    std::string mixed;
    while (mixed.size() < 300000) {
        const size_t n = 1 + random() % 200;
        const char* ends[] = {"\r\n", "\n", "\r"};
        mixed += std::string(n, char('A' + random() % 26)) + ends[random() % 3];
        if (mixed.size() > 130000 && mixed.size() < 131000) mixed += std::string(70000, 'L') + "\r\n";
    }
    // Lines of `length` bytes, then one without its line end that stops
    // just before byte end_at.
    const auto lines_to = [](size_t length, size_t end_at) {
        std::string s;
        while (s.size() + length + 1 < end_at) s += std::string(length - 1, 'x') + "\n";
        return s + std::string(end_at - 1 - s.size(), 'y');
    };
    std::string one_byte_lines;
    for (int k = 0; k < 2500; ++k) one_byte_lines += "q\n";
    const struct {
        const char* name;
        std::string data;
        long first;
    } cases[] = {
        {"lines of every length, one longer than a block", mixed, 0},
        {"the same from byte 37", mixed, 37},
        {"CR as a block's last byte, its LF the next block's first", lines_to(30, 65536) + "\r\n" + "tail\r\n", 0},
        {"LF as a stretch's last byte and as a block's",
         lines_to(63, 64) + "\n" + lines_to(63, 65536 - 64) + "\n" + "z\n", 0},
        {"lines of one byte", one_byte_lines, 0},
        {"CR alone as a block's last byte, a line the next block's first",
         lines_to(30, 65536) + "\r" + "tail\r\n", 0},
        {"CR alone as the file's last byte", mixed + "last\r", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& data = c.data;
        ASSERT_TRUE(data.back() == '\n' || data.back() == '\r');
        const std::string path =
            kc_test::write_file(kc_test::scratch_dir("stream_row_places") + "/T.TAB", data.data(), data.size());
        const KylRowPlaces want = split_at_line_ends(data, c.first, row_len);
        KylRowPlaces got;
        KylPlaceStreamRows(path.c_str(), c.first, row_len, want.count() + 10, &got);
        EXPECT_EQ(got.count(), want.count());
        EXPECT_EQ(got.start, want.start);
        EXPECT_EQ(got.short_rows, want.short_rows);
        EXPECT_EQ(got.end, want.end);
        EXPECT_EQ(got.empty_lines, 0);
        EXPECT_EQ(got.cut_row, 0);
        if (c.first != 0) continue;
        // A record pointer into the file names the same lines: line N
        // starts where row N does, and the line after the last is the
        // file's end.
        const long lines = want.count();
        for (long line : {2L, 3L, lines / 3, lines / 2, lines - 1, lines, lines + 1}) {
            SCOPED_TRACE(line);
            const KylDataStart start = KylLocateDataStart(path.c_str(), KY_STREAM, 0, (unsigned long)line, false);
            EXPECT_EQ(start.problem, "");
            EXPECT_EQ(start.byte, line <= lines ? want.start[size_t(line - 1)] : long(data.size()));
        }
        const KylDataStart past = KylLocateDataStart(path.c_str(), KY_STREAM, 0, (unsigned long)(lines + 2), false);
        EXPECT_NE(past.problem.find("the file holds " + std::to_string(lines) + " lines"), std::string::npos)
            << past.problem;
    }
}

// The rows of delimited fields short of the label's, as a plain split of
// the file at its line ends finds them: each line's first row_len bytes
// split by the quote rule.  A last line without its line end is a row only
// when it holds every field.
struct ShortFields {
    long rows = 0, short_rows = 0, first = 0, first_fields = 0;
    bool first_quoted = false;
};
ShortFields short_fields_by_split(const std::string& data, long row_len, const KylDelimitedRows& d) {
    ShortFields want;
    for (size_t at = 0; at < data.size();) {
        const size_t end = std::min(data.find_first_of("\r\n", at), data.size());
        const size_t ends = end == data.size() ? 0 : data[end] == '\r' && data[end + 1] == '\n' ? 2 : 1;
        const std::string_view line(data.data() + at, size_t(std::min(long(end - at), row_len)));
        const bool empty = end == at && ends > 0;
        at = end + ends;
        if (empty) continue;  // an empty line is no row
        bool quoted = false;
        const long fields = KylCountFields(line, d.delimiter, &quoted);
        const bool whole = !quoted && fields >= d.fields;
        if (ends == 0 && !whole && long(line.size()) < row_len) break;  // cut, no row
        ++want.rows;
        if (!whole && want.short_rows++ == 0) {
            want.first = want.rows;
            want.first_fields = fields;
            want.first_quoted = quoted;
        }
    }
    return want;
}

TEST(KylStreamRowPlaces, RowsShortOfTheirFieldsAreCountedWhereverTheyLie) {
    const KylDelimitedRows d{',', 4};
    const long row_len = 60;
    // Rows of 1-6 fields, some with a quote, some longer than the row
    // (their fields past it not counted), every kind of line end.
    std::mt19937 random(71);
    std::string mixed;
    while (mixed.size() < 300000) {
        std::string line;
        const int fields = 1 + int(random() % 6);
        for (int f = 0; f < fields; ++f) {
            if (f) line += ',';
            line += std::string(random() % 5 == 0 ? 20 : 1 + random() % 6, 'a');
            if (random() % 40 == 0) line += '"';
        }
        const char* ends[] = {"\r\n", "\n", "\r"};
        mixed += line + ends[random() % 3];
    }
    // Whole rows, then a row whose line end's first byte is byte end_at of
    // the file (around the end of the 64 KiB block it is read in), then
    // whole rows again.
    const auto row_ending_at = [](const std::string& row, const char* end, size_t end_at) {
        std::string s;
        while (s.size() + 27 + row.size() <= end_at) s += "1,2,3,4.5678\n";
        s += std::string(end_at - s.size() - 1 - row.size(), 'p') + "," + row + end;
        for (int k = 0; k < 50; ++k) s += "1,2,3,4.5678\n";
        return s;
    };
    const std::string whole = "1,2,3,4\r\n5,6,7,8\r\n";
    const struct {
        const char* name;
        std::string data;
    } cases[] = {
        {"rows of every length and line end", mixed},
        {"a row short of a field across a block", row_ending_at("x,y", "\r\n", 65540)},
        {"a row with an open quote across a block", row_ending_at("\"x,y,z", "\n", 65539)},
        {"a short row whose CR alone is its block's last byte", row_ending_at("x", "\r", 65535)},
        {"a short row whose CR LF is split by its block's end", row_ending_at("x,y", "\r\n", 65535)},
        {"a whole last row without its line end", whole + "9,1\"0\",11,12"},
        {"a last row short of a field without its line end", whole + "9,10,11"},
        {"a last row open in quotes without its line end", whole + "9,\"10,11,12"},
        {"empty lines among the rows", whole + "\r\n\r\n9,10\n\n" + whole},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            kc_test::write_file(kc_test::scratch_dir("stream_row_fields") + "/S.CSV", c.data.data(), c.data.size());
        const ShortFields want = short_fields_by_split(c.data, row_len, d);
        ASSERT_GE(want.rows, 2);
        KylRowPlaces got;
        KylPlaceStreamRows(path.c_str(), 0, row_len, want.rows + 10, &got, &d);
        EXPECT_EQ(got.count(), want.rows);
        EXPECT_EQ(got.short_field_rows, want.short_rows);
        EXPECT_EQ(got.first_short_row, want.first);
        EXPECT_EQ(got.first_short_fields, want.first_fields);
        EXPECT_EQ(got.first_short_quoted, want.first_quoted);
    }
}

} // namespace

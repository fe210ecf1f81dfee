// The lines of a STREAM table (its rows, and the lines a record pointer
// counts) found where a plain split of the file at its line ends (LF, CR
// LF, CR alone, mixed as they come) finds them, wherever a line end falls
// against the blocks the file is read in and the stretches they are
// searched in.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "data_start.h"
#include "kc_test_util.h"
#include "kyl.h"
#include "stream_rows.h"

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

} // namespace

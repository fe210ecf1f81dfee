// Placing the rows of a 1,000,000-row SPREADSHEET (some 23 MB of lines of
// delimited fields) as its table window opens it: the rows placed a line
// each and those short of the label's fields counted (cv_place_rows),
// against the placement of the same lines alone (KylPlaceStreamRows, no
// fields counted), measured in the same run, in turns.  The fields are
// counted in the placement's own pass over the lines, so the open costs the
// placement plus the look at each row's bytes already in hand, not a
// second read of the file.  The placement finds line ends 64 bytes at a
// time; the fields' walk looks at every byte of a row for a quote or a
// delimiter, one test a byte, and measures 1.2-1.4x the placement itself:
// the target is 2.5x the placement.
//
// One row in 1000 lacks a field, so the count is checked against the rows
// written and the open timed real work.
//
// Usage: spreadsheet_rows_bench [scratch directory]   (default: $TMPDIR or /tmp)
// Exit status 0 when the target is met and the rows are right, 1 otherwise;
// the ratio is printed either way.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "floor_verdict.h"
#include "stream_rows.h"
#include "table_records.h"

namespace {

constexpr long kRows = 1000000;
constexpr long kFields = 3;
constexpr long kRowBytes = 23;  // the longest line, CR LF included
constexpr long kShortEvery = 1000;
constexpr int kRuns = 9;
constexpr double kTarget = 2.5;

// Row r (from 0): three fields, the first quoted; every kShortEvery-th row
// (from 1) lacks its last.
bool write_rows(const std::string& data)
{
    FILE* f = std::fopen(data.c_str(), "wb");
    if (!f)
        return false;
    for (long r = 0; r < kRows; ++r) {
        if ((r + 1) % kShortEvery == 0)
            std::fprintf(f, "\"N%06ld\",%6ld\r\n", r % 1000000, r % 1000000);
        else
            std::fprintf(f, "\"N%06ld\",%6ld,1.75\r\n", r % 1000000, r % 1000000);
    }
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* tmp = argc > 1 ? argv[1] : std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvel_spreadsheet_rows_bench_XXXXXX";
    if (!mkdtemp(dir.data()))
        return 1;
    const std::string data = dir + "/S.CSV";
    if (!write_rows(data)) {
        std::fprintf(stderr, "cannot write %s\n", data.c_str());
        return 1;
    }
    cv_row_source source;
    source.file = data;
    source.kind = CV_ROWS_LINES;
    source.first = 0;
    source.row_len = kRowBytes;
    source.rows = kRows;
    source.delimited = KylDelimitedRows{',', kFields};

    KylRowPlaces placed;
    cv_row_places opened;
    const floor_verdict::Rounds rounds = floor_verdict::in_turns(
        kRuns, [&] { KylPlaceStreamRows(data.c_str(), source.first, source.row_len, source.rows, &placed); },
        [&] { cv_place_rows(source, &opened); });

    const bool right = placed.count() == kRows && opened.count() == kRows &&
                       opened.short_field_rows == kRows / kShortEvery && opened.first_short_row == kShortEvery &&
                       opened.first_short_fields == kFields - 1 && !opened.first_short_quoted;
    std::printf("SPREADSHEET of %ld rows: rows placed, short rows counted %.1f ms; the placement alone %.1f ms; "
                "%s; %ld rows, %ld short of their fields (first row %ld): %s\n",
                kRows, 1e3 * rounds.timed_seconds(), 1e3 * rounds.floor_seconds(), rounds.verdict(kTarget).c_str(),
                opened.count(), opened.short_field_rows, opened.first_short_row, right ? "right" : "WRONG");
    std::remove(data.c_str());
    std::remove(dir.c_str());
    return right && !rounds.missed(kTarget) ? 0 : 1;
}

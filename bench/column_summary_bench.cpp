// The column summary of the table display window over a 1,000,000-row
// binary table, against two baselines measured in the same run:
//  (a) a plain read of the data file's bytes, fread in blocks of 1 MiB;
//  (b) a hand-written minimum, maximum and mean of the column decoded from
//      those bytes: the best an SQL engine's MIN/MAX/AVG can do (the peer,
//      ogrinfo, needed 1.7x the old summary's 2.3 s on such a table).
// Target: the summary within 10x of (a), read before and after it in
// turns, times the spread (a) shows against itself in the run.  The ratio
// to (b) is printed beside it for the record.
//
// Two shapes of binary table: rows of 16 bytes, where reading the file
// costs least beside the summary's work per row, and rows of 128 bytes.
// The summary's average is an exact 128-bit sum divided once for integer
// columns and a compensated sum divided once for reals, an addition or two
// a value; LSB reals add the rounding to the ten decimals their text shows.
// An ASCII table's summary is printed beside a hand-written strtod summary,
// without a target.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "column_values.h"
#include "floor_verdict.h"
#include "table_descriptions.h"

namespace {

constexpr long kRows = 1000000;

double best_seconds(int runs, const std::function<void()>& f)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

struct Column {
    const char* data_type;
    long start;  // from 1
};

// Columns of the table: the values of row r are r-dependent and mixed in
// sign and size.
const Column kColumns[] = {{"MSB_IEEE_REAL", 1}, {"MSB_INTEGER", 5}, {"PC_REAL", 9}, {"LSB_UNSIGNED_INTEGER", 13}};

void write_table(const std::string& data, const std::string& label, long kRowBytes)
{
    FILE* f = std::fopen(data.c_str(), "wb");
    std::vector<unsigned char> rows(size_t(kRows) * kRowBytes);
    for (long r = 0; r < kRows; ++r) {
        unsigned char* row = rows.data() + r * kRowBytes;
        const float v = float((r % 1000) - 500) * 0.37f + float(r) * 1e-3f;
        uint32_t b;
        std::memcpy(&b, &v, 4);
        for (int i = 0; i < 4; ++i)
            row[i] = static_cast<unsigned char>(b >> (8 * (3 - i)));  // MSB
        const int32_t n = int32_t(r * 2654435761u);
        for (int i = 0; i < 4; ++i)
            row[4 + i] = static_cast<unsigned char>(uint32_t(n) >> (8 * (3 - i)));
        std::memcpy(row + 8, &v, 4);  // the host is little-endian, as PC_REAL is
        const uint32_t u = uint32_t(r) * 7u;
        std::memcpy(row + 12, &u, 4);
    }
    std::fwrite(rows.data(), 1, rows.size(), f);
    std::fclose(f);
    f = std::fopen(label.c_str(), "wb");
    std::fprintf(f, "^TABLE = \"T.DAT\"\nOBJECT = TABLE\n INTERCHANGE_FORMAT = BINARY\n ROWS = %ld\n ROW_BYTES = %ld\n",
                 kRows, kRowBytes);
    // The MSB_INTEGER column holds a bit column of 23 bits, as a line
    // counter in a line prefix does.
    for (const Column& c : kColumns)
        std::fprintf(f, " OBJECT = COLUMN\n NAME = %s\n DATA_TYPE = %s\n START_BYTE = %ld\n BYTES = 4\n%s END_OBJECT = COLUMN\n",
                     c.data_type, c.data_type, c.start,
                     std::strcmp(c.data_type, "MSB_INTEGER") == 0
                         ? "  OBJECT = BIT_COLUMN\n NAME = COUNTER\n BIT_DATA_TYPE = MSB_UNSIGNED_INTEGER\n START_BIT = 10\n"
                           "  BITS = 23\n  END_OBJECT = BIT_COLUMN\n"
                         : "");
    std::fprintf(f, "END_OBJECT = TABLE\nEND\n");
    std::fclose(f);
}

// Baseline (a): every byte of the file, read in large blocks.
size_t read_file(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<unsigned char> buf(size_t(1) << 20);
    size_t total = 0, n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0)
        total += n + buf[0];
    std::fclose(f);
    return total;
}

// Baseline (b): the file read as in (a), the MSB float of each row decoded
// and summed into minimum, maximum and mean.
double hand_summary(const std::string& path, long start, long kRowBytes)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<unsigned char> buf(size_t(1) << 20);  // a whole number of rows
    double lo = INFINITY, hi = -INFINITY, sum = 0;
    size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size() - buf.size() % kRowBytes, f)) > 0) {
        for (size_t at = size_t(start - 1); at + 4 <= n; at += kRowBytes) {
            const uint32_t b = uint32_t(buf[at]) << 24 | uint32_t(buf[at + 1]) << 16 | uint32_t(buf[at + 2]) << 8 |
                               buf[at + 3];
            float v;
            std::memcpy(&v, &b, 4);
            lo = std::min(lo, double(v));
            hi = std::max(hi, double(v));
            sum += v;
        }
    }
    std::fclose(f);
    return lo + hi + sum / kRows;
}


// An ASCII table of 24-byte rows: a real of 12 characters, a comma, an
// integer of 9, CR LF.
void write_ascii_table(const std::string& data, const std::string& label)
{
    FILE* f = std::fopen(data.c_str(), "wb");
    std::vector<char> rows(size_t(kRows) * 24 + 1);
    for (long r = 0; r < kRows; ++r)
        std::snprintf(rows.data() + r * 24, 25, "%12.5f,%9ld\r\n", double((r % 1000) - 500) * 0.37 + r * 1e-3,
                      (r * 7919) % 1000003 - 500000);
    std::fwrite(rows.data(), 1, size_t(kRows) * 24, f);
    std::fclose(f);
    f = std::fopen(label.c_str(), "wb");
    std::fprintf(f, "^TABLE = \"T.DAT\"\nOBJECT = TABLE\n INTERCHANGE_FORMAT = ASCII\n ROWS = %ld\n ROW_BYTES = 24\n"
                    " OBJECT = COLUMN\n NAME = X\n DATA_TYPE = ASCII_REAL\n START_BYTE = 1\n BYTES = 12\n END_OBJECT = COLUMN\n"
                    " OBJECT = COLUMN\n NAME = N\n DATA_TYPE = ASCII_INTEGER\n START_BYTE = 14\n BYTES = 9\n END_OBJECT = COLUMN\n"
                    "END_OBJECT = TABLE\nEND\n",
                 kRows);
    std::fclose(f);
}

// Baseline (b) of the ASCII table: its real column scanned with strtod.
double hand_ascii_summary(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<char> buf((size_t(1) << 20) - (size_t(1) << 20) % 24 + 1);
    double lo = INFINITY, hi = -INFINITY, sum = 0;
    size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size() - 1, f)) > 0) {
        for (size_t at = 0; at + 24 <= n; at += 24) {
            const double v = std::strtod(buf.data() + at, nullptr);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            sum += v;
        }
    }
    std::fclose(f);
    return lo + hi + sum / kRows;
}

// A table product described as the table display describes it, with its
// two baselines measured.
struct Described {
    OBJDESC* root = nullptr;
    cv_file_values fv{};
    TABLE_INFO* t = nullptr;
    double read_s = 0, hand_s = 0;

    Described(const std::string& data, const std::string& label, int runs, const std::function<double()>& hand)
    {
        root = OdlParseLabelFile(label.c_str(), nullptr, 0, 1);
        cv_read_file_values(root, &fv);
        t = cv_build_table_list(root, label.c_str(), &fv);
        size_t sink = 0;
        read_s = best_seconds(runs, [&] { sink += read_file(data); });
        double value = 0;
        hand_s = best_seconds(runs, [&] { value += hand(); });
        if (sink == 0 || value == 0)
            std::printf("(the baselines read nothing)\n");
    }
    ~Described()
    {
        cv_free_table_list(t);
        cv_free_file_values(&fv);
        OdlFreeTree(root);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    const std::string dir = std::string(argc > 1 ? argv[1] : "/tmp") + "/quorvel_column_summary_bench";
    const std::string mk = "mkdir -p " + dir;
    if (std::system(mk.c_str()) != 0)
        return 1;
    const std::string data = dir + "/T.DAT", label = dir + "/T.LBL";
    bool all_met = true;
    for (long row_bytes : {16L, 128L}) {
        write_table(data, label, row_bytes);
        const int runs = 5;
        Described d(data, label, runs, [&] { return hand_summary(data, kColumns[0].start, row_bytes); });
        TABLE_INFO* t = d.t;
        if (!t || !t->columns) {
            std::fprintf(stderr, "the bench table was not described\n");
            return 1;
        }
        const double read_s = d.read_s, hand_s = d.hand_s;
        std::printf("table of %ld rows of %ld bytes; baselines: (a) fread of the file %.2f ms, (b) hand-written "
                    "min/max/mean of the MSB_IEEE_REAL column %.2f ms\n",
                    kRows, row_bytes, read_s * 1e3, hand_s * 1e3);
        int i = 0;
        for (COLUMN_INFO* c = t->columns; c; c = c->next, ++i) {
          for (int bits = 0; bits <= (c->bit_columns ? 1 : 0); ++bits) {
            cv_view view;
            view.show_bit_column = bits;
            cv_summary s;
            // The summary between two reads of the file, in turns.
            size_t sink = 0;
            const floor_verdict::Rounds rounds = floor_verdict::in_turns(
                runs, [&] { sink += read_file(data); },
                [&] { cv_summarize(d.fv, t, c, bits ? c->bit_columns : nullptr, view, &s); });
            const double sum_s = rounds.timed_seconds();
            const bool met = !rounds.missed(10.0) && s.rows_read == kRows && sink > 0;
            all_met = all_met && met;
            const std::string what = bits ? std::string("its 23-bit COUNTER") : kColumns[i].data_type;
            std::printf("  summary of %-20s %7.2f ms  to (a) reading the file: %s  "
                        "ratio to (b) hand-written min/max/mean %5.2fx (no target)\n",
                        what.c_str(), sum_s * 1e3, rounds.verdict(10.0).c_str(), sum_s / hand_s);
            if (row_bytes == 16 && s.lines.size() == 3)
                std::printf("      %s\n      %s\n      %s\n", s.lines[0].c_str(), s.lines[1].c_str(),
                            s.lines[2].c_str());
          }
        }
    }
    {
        write_ascii_table(data, label);
        const int runs = 3;
        Described d(data, label, runs, [&] { return hand_ascii_summary(data); });
        TABLE_INFO* t = d.t;
        if (!t || !t->columns) {
            std::fprintf(stderr, "the bench table was not described\n");
            return 1;
        }
        const double read_s = d.read_s, hand_s = d.hand_s;
        std::printf("ASCII table of %ld rows of 24 bytes; baselines: (a) fread of the file %.2f ms, (b) hand-written "
                    "min/max/mean of the ASCII_REAL column (strtod) %.2f ms\n",
                    kRows, read_s * 1e3, hand_s * 1e3);
        for (COLUMN_INFO* c = t->columns; c; c = c->next) {
            cv_summary s;
            const double sum_s = best_seconds(runs, [&] { cv_summarize(d.fv, t, c, nullptr, cv_view{}, &s); });
            std::printf("  summary of %-20s %7.2f ms  ratio to (a) reading the file %5.2fx (no target)  ratio to (b) "
                        "hand-written min/max/mean %5.2fx (no target)\n",
                        c->data_type, sum_s * 1e3, sum_s / read_s, sum_s / hand_s);
        }
    }
    std::remove(data.c_str());
    std::remove(label.c_str());
    return all_met ? 0 : 1;
}

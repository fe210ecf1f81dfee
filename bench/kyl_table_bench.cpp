// Speed of the conversion engine on big-endian products read on this
// little-endian host, against the plainest code that does the same job in
// the same run (the floor): the file read in pieces of 64 KiB into one
// buffer, and every value swapped from that buffer straight into a fresh
// output of the object's size.
//
//   table  KyReadTable of 1,000,000 rows of 100 bytes (MSB integers of 2 and
//          4 bytes, IEEE reals of 4 and 8 bytes) into host binary, in
//          fixed-length and undefined records; target within 3x of the
//          floor. The same with narrow rows of 54 bytes, where the cost
//          per record shows: target within 1.0x, in every record format:
//          fixed-length and undefined records, fixed-length records that
//          lost their last byte (an LF, given back by the reader), text
//          lines (STREAM, each row ending in an LF) and variable-length
//          records (a row each, after its length field). The floor reads
//          the same file and swaps the same rows, a row that straddles two
//          pieces carried over to the next.
//   image  KyReadArray of a 4000 x 4000 MSB IEEE_REAL (4-byte) array, one
//          line per record, and KyReadImage of the same samples labelled as
//          an IMAGE; target within 2x.
//
// Each case runs the floor, the engine and the floor again in turns,
// several times, so that the page cache, the first touch of the buffers
// and a busy machine weigh on both alike; the engine's output is compared
// with the floor's byte for byte.  The ratio is the median over the turns
// of the engine against the floors around it, and every target stands
// with the floor's own spread in the run (how far its two runs of a turn
// differ, the median over the turns): medians of the floor's runs told a spread of 1.01-1.03 at
// load 11 while the 54-byte UNDEFINED case read 1.13 against its 1.0 on
// noise alone.  A run fails only on a loss beyond that spread.
//
// Usage: kyl_table_bench [scratch directory]   (default: $TMPDIR or /tmp)
// Exit status 0 when every result equals its floor's and meets its target,
// 1 otherwise; the ratios are printed either way.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "floor_verdict.h"
#include "kyl.h"

namespace {

constexpr int kRuns = 7;

bool write_file(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// The floor's read: the file in pieces of 64 KiB into one buffer, each
// whole unit of `stride` bytes handed to `take` as it arrives (a unit split
// between two pieces is moved to the buffer's start and completed by the
// next).  Returns the units taken.
constexpr size_t kPiece = 64 * 1024;

template <typename Take>
long read_units(const std::string& path, long stride, const Take& take) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::vector<unsigned char> buffer(kPiece + static_cast<size_t>(stride));
    size_t held = 0;
    long units = 0;
    for (;;) {
        const size_t got = std::fread(buffer.data() + held, 1, kPiece, f);
        if (got == 0) break;
        held += got;
        size_t at = 0;
        for (; at + static_cast<size_t>(stride) <= held; at += static_cast<size_t>(stride)) take(buffer.data() + at, units++);
        std::memmove(buffer.data(), buffer.data() + at, held - at);
        held -= at;
    }
    std::fclose(f);
    return units;
}

// A fresh output of `bytes`, as a reader allocates it: not filled.
struct Output {
    unsigned char* data = nullptr;
    size_t size = 0;
    void fresh(size_t bytes) {
        std::free(data);
        data = static_cast<unsigned char*>(std::malloc(bytes));
        size = bytes;
    }
    ~Output() { std::free(data); }
};

// One column of the benchmark table.
struct Col {
    const char* name;
    const char* type;
    int bytes;
};

// 4 + 4 x 4 + 2 x 2 + 5 x 8 + 9 x 4 = 100 bytes.
const std::vector<Col> kWideColumns = {
    {"ID", "MSB_UNSIGNED_INTEGER", 4}, {"I1", "MSB_INTEGER", 4}, {"I2", "MSB_INTEGER", 4},
    {"I3", "MSB_INTEGER", 4},          {"I4", "MSB_INTEGER", 4}, {"S1", "MSB_INTEGER", 2},
    {"S2", "MSB_INTEGER", 2},          {"D1", "IEEE_REAL", 8},   {"D2", "IEEE_REAL", 8},
    {"D3", "IEEE_REAL", 8},            {"D4", "IEEE_REAL", 8},   {"D5", "IEEE_REAL", 8},
    {"F1", "IEEE_REAL", 4},            {"F2", "IEEE_REAL", 4},   {"F3", "IEEE_REAL", 4},
    {"F4", "IEEE_REAL", 4},            {"F5", "IEEE_REAL", 4},   {"F6", "IEEE_REAL", 4},
    {"F7", "IEEE_REAL", 4},            {"F8", "IEEE_REAL", 4},   {"F9", "IEEE_REAL", 4},
};
// 4 + 2 x 4 + 3 x 2 + 3 x 8 + 3 x 4 = 54 bytes.
const std::vector<Col> kNarrowColumns = {
    {"ID", "MSB_UNSIGNED_INTEGER", 4}, {"I1", "MSB_INTEGER", 4}, {"I2", "MSB_INTEGER", 4},
    {"S1", "MSB_INTEGER", 2},          {"S2", "MSB_INTEGER", 2}, {"S3", "MSB_INTEGER", 2},
    {"D1", "IEEE_REAL", 8},            {"D2", "IEEE_REAL", 8},   {"D3", "IEEE_REAL", 8},
    {"F1", "IEEE_REAL", 4},            {"F2", "IEEE_REAL", 4},   {"F3", "IEEE_REAL", 4},
};
constexpr long kRows = 1000000;

long row_bytes_of(const std::vector<Col>& columns) {
    long n = 0;
    for (const Col& c : columns) n += c.bytes;
    return n;
}

// Reverses the bytes of one value of n bytes from `from` into `to`.
inline void swap_into(unsigned char* to, const unsigned char* from, int n) {
    switch (n) {
    case 2: {
        uint16_t v;
        std::memcpy(&v, from, 2);
        v = __builtin_bswap16(v);
        std::memcpy(to, &v, 2);
        break;
    }
    case 4: {
        uint32_t v;
        std::memcpy(&v, from, 4);
        v = __builtin_bswap32(v);
        std::memcpy(to, &v, 4);
        break;
    }
    case 8: {
        uint64_t v;
        std::memcpy(&v, from, 8);
        v = __builtin_bswap64(v);
        std::memcpy(to, &v, 8);
        break;
    }
    default:
        for (int k = 0; k < n; ++k) to[k] = from[n - 1 - k];
    }
}

// Reads the label file and returns its first object, or exits.
ODLTREE parse(const std::string& path) {
    ODLTREE root = KyParseLabelFile(const_cast<char*>(path.c_str()), nullptr, 0, 1);
    if (!root || !root->first_child) {
        std::fprintf(stderr, "cannot parse %s\n", path.c_str());
        std::exit(2);
    }
    return root;
}

// How the rows of a table lie in its data file.
struct Layout {
    const char* record_type;  // RECORD_TYPE
    const char* name;         // as printed
    long lead;                // bytes before each row (a variable-length record's length field)
    long tail;                // bytes after each row on disk (a text line's LF)
    bool lost_lf;             // fixed-length records of row + 1 bytes stored without their last byte (an LF)
};

const Layout kFixed = {"FIXED_LENGTH", "FIXED_LENGTH", 0, 0, false};
const Layout kUndefined = {"UNDEFINED", "UNDEFINED", 0, 0, false};
const Layout kLostLf = {"FIXED_LENGTH", "FIXED, LF lost", 0, 0, true};
const Layout kStream = {"STREAM", "STREAM", 0, 1, false};
const Layout kVariable = {"VARIABLE_LENGTH", "VARIABLE_LENGTH", 2, 0, false};

// The bytes of row r, byte k: never an LF, so that a row is one text line.
unsigned char row_byte(long r, long k) {
    const auto b = static_cast<unsigned char>(r * 31 + k * 7);
    return b == '\n' ? 0x0B : b;
}

bool table_case(const std::string& dir, const std::vector<Col>& columns, const Layout& layout, double target,
                double* ratio, double* met_target) {
    const long row_bytes = row_bytes_of(columns);
    const long stride = layout.lead + row_bytes + layout.tail;  // bytes of a row on disk
    // Read with its LF back, each record of a file that lost them holds a
    // row and that LF, which the label describes as the row's suffix.
    const long suffix = layout.tail + (layout.lost_lf ? 1 : 0);
    const long record_bytes = layout.lead > 0 ? row_bytes : row_bytes + suffix;
    const std::string data_path = dir + "/bench_table.dat";
    const std::string label_path = dir + "/bench_table.lbl";
    {
        std::vector<unsigned char> row(static_cast<size_t>(stride));
        if (layout.lead > 0) {
            row[0] = static_cast<unsigned char>(row_bytes & 0xFF);
            row[1] = static_cast<unsigned char>(row_bytes >> 8);
        }
        if (layout.tail > 0) row[static_cast<size_t>(stride - 1)] = '\n';
        FILE* f = std::fopen(data_path.c_str(), "wb");
        if (!f) return false;
        for (long r = 0; r < kRows; ++r) {
            for (long k = 0; k < row_bytes; ++k) row[static_cast<size_t>(layout.lead + k)] = row_byte(r, k);
            std::fwrite(row.data(), 1, row.size(), f);
        }
        std::fclose(f);
    }
    std::string label = "PDS_VERSION_ID = PDS3\nRECORD_TYPE = " + std::string(layout.record_type) + "\n";
    if (std::strcmp(layout.record_type, "FIXED_LENGTH") == 0)
        label += "RECORD_BYTES = " + std::to_string(record_bytes) + "\nFILE_RECORDS = " + std::to_string(kRows) + "\n";
    else if (layout.lead > 0)
        label += "RECORD_BYTES = " + std::to_string(record_bytes) + "\n";
    label += "^TABLE = \"bench_table.dat\"\nOBJECT = TABLE\n  INTERCHANGE_FORMAT = BINARY\n  ROWS = " +
             std::to_string(kRows) + "\n  ROW_BYTES = " + std::to_string(row_bytes) + "\n  COLUMNS = " +
             std::to_string(columns.size()) + "\n";
    if (suffix > 0) label += "  ROW_SUFFIX_BYTES = " + std::to_string(suffix) + "\n";
    int start = 1;
    for (const Col& c : columns) {
        label += "  OBJECT = COLUMN\n    NAME = " + std::string(c.name) + "\n    DATA_TYPE = " + c.type +
                 "\n    START_BYTE = " + std::to_string(start) + "\n    BYTES = " + std::to_string(c.bytes) +
                 "\n  END_OBJECT = COLUMN\n";
        start += c.bytes;
    }
    label += "END_OBJECT = TABLE\nEND\n";
    if (!write_file(label_path, label)) return false;
    ODLTREE root = parse(label_path);

    Output expected;
    KY_OBJECT object = nullptr;
    const floor_verdict::Rounds rounds = floor_verdict::in_turns(kRuns, [&] {
        expected.fresh(static_cast<size_t>(kRows * row_bytes));
        read_units(data_path, stride, [&](const unsigned char* unit, long r) {
            if (r >= kRows) return;
            const unsigned char* from = unit + layout.lead;
            unsigned char* to = expected.data + r * row_bytes;
            int at = 0;
            for (const Col& c : columns) {
                swap_into(to + at, from + at, c.bytes);
                at += c.bytes;
            }
        });
    }, [&] {
        KyDeleteObject(object);
        object = KyReadTable(root->first_child);
    });
    const double base = rounds.floor_seconds(), engine = rounds.timed_seconds();
    const bool same = object && object->size == static_cast<long>(expected.size) &&
                      std::memcmp(object->data_ptr, expected.data, expected.size) == 0;
    *ratio = rounds.ratio();
    *met_target = rounds.allowance(target);
    const bool met = !rounds.missed(target);
    std::printf("table %-16s 1,000,000 x %3ld bytes: floor %.3f s, KyReadTable %.3f s, %s %s\n", layout.name,
                row_bytes, base, engine, rounds.verdict(target).c_str(), same ? "identical" : "DIFFERENT");
    KyDeleteObject(object);
    OdlFreeTree(root);
    std::remove(data_path.c_str());
    std::remove(label_path.c_str());
    return same && met;
}

bool image_case(const std::string& dir, double* ratio, double* image_ratio) {
    constexpr long kSide = 4000;
    const std::string data_path = dir + "/bench_image.dat";
    const std::string label_path = dir + "/bench_image.lbl";
    {
        std::vector<unsigned char> line(kSide * 4);
        FILE* f = std::fopen(data_path.c_str(), "wb");
        if (!f) return false;
        for (long l = 0; l < kSide; ++l) {
            for (long s = 0; s < kSide; ++s) {
                const float v = static_cast<float>(l) * 0.5f - static_cast<float>(s) * 0.25f;
                uint32_t u;
                std::memcpy(&u, &v, 4);
                u = __builtin_bswap32(u);
                std::memcpy(&line[static_cast<size_t>(4 * s)], &u, 4);
            }
            std::fwrite(line.data(), 1, line.size(), f);
        }
        std::fclose(f);
    }
    const std::string side = std::to_string(kSide);
    const std::string label = "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = " +
                              std::to_string(kSide * 4) + "\nFILE_RECORDS = " + side +
                              "\n^ARRAY = \"bench_image.dat\"\n^IMAGE = \"bench_image.dat\"\n"
                              "OBJECT = ARRAY\n  AXES = 2\n  AXIS_ITEMS = (" + side + "," + side +
                              ")\n  OBJECT = ELEMENT\n    NAME = PIXEL\n    DATA_TYPE = IEEE_REAL\n    BYTES = 4\n"
                              "  END_OBJECT = ELEMENT\nEND_OBJECT = ARRAY\n"
                              "OBJECT = IMAGE\n  LINES = " + side + "\n  LINE_SAMPLES = " + side +
                              "\n  SAMPLE_TYPE = IEEE_REAL\n  SAMPLE_BITS = 32\nEND_OBJECT = IMAGE\nEND\n";
    if (!write_file(label_path, label)) return false;
    ODLTREE root = parse(label_path);

    Output expected;
    auto floor = [&] {
        expected.fresh(static_cast<size_t>(kSide * kSide * 4));
        read_units(data_path, 4, [&](const unsigned char* unit, long k) {
            if (k < kSide * kSide) swap_into(expected.data + 4 * k, unit, 4);
        });
    };
    KY_OBJECT object = nullptr;
    const floor_verdict::Rounds array_rounds = floor_verdict::in_turns(kRuns, floor, [&] {
        KyDeleteObject(object);
        object = KyReadArray(root->first_child);
    });
    const double base = array_rounds.floor_seconds(), engine = array_rounds.timed_seconds();
    bool same = object && object->size == static_cast<long>(expected.size) &&
                std::memcmp(object->data_ptr, expected.data, expected.size) == 0;
    *ratio = array_rounds.ratio();
    std::printf("image 4000 x 4000 IEEE_REAL 4: floor %.3f s, KyReadArray %.3f s, %s %s\n", base, engine,
                array_rounds.verdict(2).c_str(), same ? "identical" : "DIFFERENT");
    KyDeleteObject(object);
    object = nullptr;

    // The same samples as an IMAGE, through the image reader, against the
    // floor again in turns.
    const floor_verdict::Rounds image_rounds = floor_verdict::in_turns(kRuns, floor, [&] {
        KyDeleteObject(object);
        object = KyReadImage(root->first_child->right_sibling, 1);
    });
    const double image_base = image_rounds.floor_seconds(), image = image_rounds.timed_seconds();
    const bool image_same = object && object->size == static_cast<long>(expected.size) &&
                            std::memcmp(object->data_ptr, expected.data, expected.size) == 0;
    *image_ratio = image_rounds.ratio();
    std::printf("image 4000 x 4000 IEEE_REAL 4: floor %.3f s, KyReadImage %.3f s, %s %s\n", image_base, image,
                image_rounds.verdict(2).c_str(), image_same ? "identical" : "DIFFERENT");
    same = same && image_same && !array_rounds.missed(2) && !image_rounds.missed(2);
    KyDeleteObject(object);
    OdlFreeTree(root);
    std::remove(data_path.c_str());
    std::remove(label_path.c_str());
    return same;
}

} // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = argc > 1 ? argv[1] : tmp && *tmp ? tmp : "/tmp";
    Ky_profile.dst_format_for_binary_src = KY_BINARY_INTERCHANGE_FORMAT;
    struct Case {
        const std::vector<Col>* columns;
        const Layout* layout;
        double target;
    } cases[] = {
        {&kWideColumns, &kFixed, 3.0},      {&kWideColumns, &kUndefined, 3.0},  {&kNarrowColumns, &kFixed, 1.0},
        {&kNarrowColumns, &kUndefined, 1.0}, {&kNarrowColumns, &kLostLf, 1.0},  {&kNarrowColumns, &kStream, 1.0},
        {&kNarrowColumns, &kVariable, 1.0},
    };
    bool ok = true;
    std::string summary;
    for (const Case& c : cases) {
        double ratio = 0, target = c.target;
        ok = table_case(dir, *c.columns, *c.layout, c.target, &ratio, &target) && ok;
        char part[160];
        std::snprintf(part, sizeof part, "%s%ld-byte rows %s %.2f (target %.1f x the floor's spread = %.2f)",
                      summary.empty() ? "" : "; ", row_bytes_of(*c.columns), c.layout->name, ratio, c.target, target);
        summary += part;
    }
    double array = 0, image = 0;
    ok = image_case(dir, &array, &image) && ok;
    std::printf("ratios: table %s; 4000x4000 array %.2f, 4000x4000 image %.2f (target 2)\n", summary.c_str(), array,
                image);
    return ok ? 0 : 1;
}

// Conversions that only reorder bytes are cut into runs (byte-swapped items
// of 2, 4 and 8 bytes, straight copies, the rest byte by byte) that tight
// loops move.  The runs must give exactly what the per-atom conversion of the
// uncompressed tree gives: for item counts that are not a multiple of any
// vector width, for source and destination buffers at every misalignment,
// and for chunks that end inside an item, between items and between rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kyl.h"
#include "sdt_fixtures.h"

namespace {

using namespace sdt_test;

constexpr int B = KY_BINARY_INTERCHANGE_FORMAT;

class SdtByteRunsTest : public ::testing::Test {
protected:
    ky_profile saved_ = Ky_profile;
    void SetUp() override { Ky_profile = ky_profile{2, 2, KY_NO_ALIGN, KY_IBM_PC, 1}; }
    void TearDown() override { Ky_profile = saved_; }
};

// Drives a compressed copy of `built` over src in chunks of `chunk` bytes,
// the source starting src_shift bytes and the destination dst_shift bytes
// into their buffers; returns the destination bytes.
Bytes process_shifted(ODLTREE built, const Bytes& src, size_t chunk, size_t src_shift, size_t dst_shift) {
    const SDT_node* top = KylSDTOf(built);
    const size_t out_bytes = static_cast<size_t>(top->dst.size * top->total_repetitions);
    Bytes in(src_shift + src.size());
    std::copy(src.begin(), src.end(), in.begin() + static_cast<long>(src_shift));
    Bytes out(dst_shift + out_bytes, 0);
    ODLTREE c = KylCompressSDT(built);
    ODLTREE node = KylInitializeSDT(c, reinterpret_cast<PTR>(out.data() + dst_shift));
    int rc = KY_READY_FOR_NEXT_SLICE;
    for (size_t pos = 0; pos < src.size() && rc != KY_REACHED_END_OF_SDT; pos += chunk) {
        const size_t n = std::min(chunk, src.size() - pos);
        rc = KylProcessSDT(reinterpret_cast<PTR>(in.data() + src_shift + pos), static_cast<long>(n), &node);
    }
    EXPECT_EQ(rc, KY_REACHED_END_OF_SDT);
    KylFreeSDT(c);
    return Bytes(out.begin() + static_cast<long>(dst_shift), out.end());
}

// The uncompressed tree converts atom by atom through the descriptors.
Bytes process_per_atom(ODLTREE built, const Bytes& src) {
    const SDT_node* top = KylSDTOf(built);
    Bytes out(static_cast<size_t>(top->dst.size * top->total_repetitions), 0);
    Bytes copy = src;
    ODLTREE node = KylInitializeSDT(built, reinterpret_cast<PTR>(out.data()));
    EXPECT_EQ(KylProcessSDT(reinterpret_cast<PTR>(copy.data()), static_cast<long>(copy.size()), &node),
              KY_REACHED_END_OF_SDT);
    return out;
}

struct Stretch {
    unsigned kind, src, dst, count;
    bool operator==(const Stretch& o) const { return kind == o.kind && src == o.src && dst == o.dst && count == o.count; }
};

void PrintTo(const Stretch& r, std::ostream* os) {
    *os << "{" << r.kind << "," << r.src << "," << r.dst << "," << r.count << "}";
}

// The runs of the only data node of a compressed copy of `built`.
std::vector<Stretch> runs_of(ODLTREE built) {
    ODLTREE c = KylCompressSDT(built);
    ODLTREE leaf = c;
    while (leaf->first_child) leaf = leaf->first_child;
    std::vector<Stretch> runs;
    const SDT_node* n = KylSDTOf(leaf);
    EXPECT_EQ(leaf->right_sibling, nullptr) << "more than one data node";
    if (n && n->byte_perm_len > 0)
        for (long i = 0; i < n->byte_runs_len; ++i)
            runs.push_back({n->byte_runs[i].kind, n->byte_runs[i].src, n->byte_runs[i].dst, n->byte_runs[i].count});
    KylFreeSDT(c);
    return runs;
}

TEST_F(SdtByteRunsTest, RunsEqualPerAtomConversionAtAnyAlignmentAndChunking) {
    // One row of a table: every kind of run, and rows of an odd length so
    // that the items of most rows are unaligned in the source.
    auto table = [] {
        return obj("TABLE", {{"ROWS", "37"}, {"ROW_BYTES", "35"}},
                   {column("A", 1, 12, "MSB_INTEGER", {{"ITEMS", "3"}}), column("B", 13, 8, "IEEE_REAL"),
                    column("E", 21, 2, "LSB_INTEGER"), column("C", 23, 2, "MSB_INTEGER"),
                    column("D", 25, 5, "CHARACTER"), column("G", 32, 4, "MSB_UNSIGNED_INTEGER")});
    };
    auto image = [](const char* type, int bits, long lines, long samples, long prefix, long suffix) {
        return [=] {
            std::vector<Kw> k = {{"LINES", std::to_string(lines)},
                                 {"LINE_SAMPLES", std::to_string(samples)},
                                 {"SAMPLE_BITS", std::to_string(bits)},
                                 {"SAMPLE_TYPE", type}};
            if (prefix) k.push_back({"LINE_PREFIX_BYTES", std::to_string(prefix)});
            if (suffix) k.push_back({"LINE_SUFFIX_BYTES", std::to_string(suffix)});
            return obj("IMAGE", k);
        };
    };
    struct Case {
        const char* what;
        std::function<ODLTREE()> make;
        long src_bytes;
        std::vector<Stretch> runs;  // of the one data node left after compression
    } cases[] = {
        {"table", table, 37 * 35,
         {{KY_RUN_SWAP4, 0, 0, 3},
          {KY_RUN_SWAP8, 12, 12, 1},
          {KY_RUN_GATHER, 0, 20, 2},  // a 2-byte copy between swaps
          {KY_RUN_SWAP2, 22, 22, 1},
          {KY_RUN_COPY, 24, 24, 5},
          {KY_RUN_SWAP4, 31, 29, 1}}},  // after the 2-byte gap
        // Whole images: the atom is one sample, which repeats back to back,
        // so a chunk's samples go through one loop.
        {"MSB 16-bit image", image("MSB_INTEGER", 16, 7, 131, 0, 0), 7 * 131 * 2, {{KY_RUN_SWAP2, 0, 0, 1}}},
        {"MSB 32-bit image", image("MSB_UNSIGNED_INTEGER", 32, 5, 67, 0, 0), 5 * 67 * 4, {{KY_RUN_SWAP4, 0, 0, 1}}},
        {"IEEE 64-bit image", image("IEEE_REAL", 64, 3, 29, 0, 0), 3 * 29 * 8, {{KY_RUN_SWAP8, 0, 0, 1}}},
        // Line prefix and suffix: one run per line, off the line's start.
        {"16-bit image with prefix and suffix", image("MSB_INTEGER", 16, 9, 101, 3, 1), 9 * (3 + 202 + 1),
         {{KY_RUN_SWAP2, 3, 0, 101}}},
        {"IEEE 32-bit image with prefix", image("IEEE_REAL", 32, 4, 33, 5, 0), 4 * (5 + 132),
         {{KY_RUN_SWAP4, 5, 0, 33}}},
    };
    std::mt19937 rng(1214);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t(c.make());
        ASSERT_NE(KylCreateSDT(t.t, B), nullptr);
        const std::vector<Stretch> runs = runs_of(t.t);
        EXPECT_EQ(runs, c.runs);
        Bytes src(static_cast<size_t>(c.src_bytes));
        for (auto& b : src) b = static_cast<unsigned char>(rng());
        const Bytes expected = process_per_atom(t.t, src);
        const size_t row = static_cast<size_t>(KylSDTOf(t.t)->src.size);
        for (size_t chunk : {size_t{1}, size_t{3}, size_t{7}, row, row + 1, size_t{64}, size_t{4093}, src.size()}) {
            for (size_t src_shift = 0; src_shift < 8; ++src_shift) {
                const size_t dst_shift = (src_shift * 3) % 8;  // every pairing of misalignments over the loop
                EXPECT_EQ(process_shifted(t.t, src, chunk, src_shift, dst_shift), expected)
                    << "chunk " << chunk << ", source +" << src_shift << ", destination +" << dst_shift;
            }
        }
    }
}

// Swapped items whose sources do not follow one another (a skipped byte
// between them) are separate runs; a copy of 4 bytes or more is a copy run,
// shorter copies join the bytes moved one by one.
TEST_F(SdtByteRunsTest, RunBoundaries) {
    Tree t(obj("TABLE", {{"ROWS", "3"}, {"ROW_BYTES", "19"}},
               {column("P", 1, 2, "MSB_INTEGER"), column("Q", 4, 2, "MSB_INTEGER"), column("R", 6, 4, "LSB_INTEGER"),
                column("S", 10, 1, "MSB_INTEGER"), column("T", 11, 1, "CHARACTER"), column("U", 12, 8, "IEEE_REAL")}));
    ASSERT_NE(KylCreateSDT(t.t, B), nullptr);
    const std::vector<Stretch> runs = runs_of(t.t);
    const std::vector<Stretch> expected = {{KY_RUN_SWAP2, 0, 0, 1},
                                       {KY_RUN_SWAP2, 3, 2, 1},
                                       {KY_RUN_COPY, 5, 4, 6},  // R, S and T lie back to back
                                       {KY_RUN_SWAP8, 11, 10, 1}};
    EXPECT_EQ(runs, expected);
    Bytes src(3 * 19);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i * 7 + 1);
    const Bytes expected_bytes = process_per_atom(t.t, src);
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{19}, src.size()})
        EXPECT_EQ(process_shifted(t.t, src, chunk, 1, 0), expected_bytes) << "chunk " << chunk;
}

}  // namespace

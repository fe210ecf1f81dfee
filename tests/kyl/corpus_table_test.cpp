// Real tables from the read-only corpus (see its MANIFEST.md): the Cassini
// VIMS index table (cut by its source to 10 of 2256 rows), the HiRISE EDR
// line prefix and suffix tables (bit columns, row prefix and suffix bytes,
// an empty GAP_TABLE at the end of the file), the Chandrayaan-1 M3 timing
// table, and the Voyager Huffman image's histograms.  Values are those the
// MANIFEST gives, or the file's own bytes at offsets computed here
// independently of the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kyl.h"
#include "object_fixtures.h"
#include "table_fixtures.h"

namespace {

using namespace table_test;

const std::string kData = std::string(QUORVEL_CORPUS_DIR) + "/isis3/isis/tests/data/";

class CorpusTableTest : public kc_test::PcProfileTest {
protected:
    void SetUp() override {
        kc_test::PcProfileTest::SetUp();
    }
};

using kc_test::Label;
using kc_test::Owned;

ODLTREE parse(const std::string& path) { return KyParseLabelFile(const_cast<char*>(path.c_str()), nullptr, 0, 1); }

ODLTREE object_named(ODLTREE root, const char* cls) {
    return root ? OdlFindObjDesc(root, cls, nullptr, nullptr, 1, ODL_SCOPE_SUBTREE) : nullptr;
}

std::vector<unsigned char> file_bytes(const std::string& path) {
    std::vector<unsigned char> d;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return d;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) d.insert(d.end(), buf, buf + n);
    std::fclose(f);
    return d;
}

std::string text_cell(KY_OBJECT o, const char* column, long row) {
    Decoded d = cell(o, o->odltree, column, row);
    return d.ok && d.kind == Kind::Text ? d.s : "<" + d.why + ">";
}

// The index table's data file holds 10 whole rows (and 9 bytes) of the
// 2256 its label declares: the object comes back with those rows and a
// warning that says so; row 1 is the MANIFEST's.
TEST_F(CorpusTableTest, VimsIndexTable) {
    const std::string path = kData + "isisminer/pdstablereader/index.lbl";
    Label label(parse(path));
    ODLTREE table = object_named(label.t, "INDEX_TABLE");
    ASSERT_NE(table, nullptr);
    for (int dst : {KY_BINARY_INTERCHANGE_FORMAT, KY_ASCII_INTERCHANGE_FORMAT}) {
        SCOPED_TRACE(dst);
        Ky_profile.dst_format_for_ASCII_src = static_cast<unsigned char>(dst);
        ky_errno = 0;
        Owned o(KyReadTable(table));
        ASSERT_NE(o.o, nullptr) << error_string;
        EXPECT_EQ(ky_errno, KY_WARN_DATA_SHORT);
        EXPECT_EQ(std::string(error_string),
                  "KyReadTable: the data end early: 10870 of 2452272 bytes read (10 of 2256 rows).");
        EXPECT_EQ(kwd_long(o.o->odltree, "ROWS"), 2256);
        EXPECT_EQ(kwd_long(o.o->odltree, "COLUMNS"), 61);
        EXPECT_EQ(text_cell(o.o, "FILE_NAME", 0), "v1787814151_1.qub");
        EXPECT_EQ(text_cell(o.o, "START_TIME", 0), "2014-08-27T06:03:02.045");
        Decoded width = cell(o.o, o.o->odltree, "SWATH_WIDTH", 0);
        ASSERT_TRUE(width.ok) << width.why;
        EXPECT_EQ(width.i, 64);
        Decoded exposure = cell(o.o, o.o->odltree, "IR_EXPOSURE", 0);
        ASSERT_TRUE(exposure.ok) << exposure.why;
        EXPECT_EQ(exposure.d[0], 160.0);
        EXPECT_EQ(text_cell(o.o, "FILE_NAME", 9), "v1787930952_1.qub");  // the file's tenth line
        EXPECT_EQ(text_cell(o.o, "FILE_NAME", 10), "");  // rows that never arrived keep the fill
        if (dst == KY_ASCII_INTERCHANGE_FORMAT) {
            // Kept as text: every item of the rows that arrived holds the
            // file's bytes at the item's place in the file's row (spaced
            // items lie back to back in memory).  The rows are the file's
            // lines of 1088 bytes, a CR LF each, where ROW_BYTES counts 1087.
            const std::vector<unsigned char> raw = file_bytes(kData + "isisminer/pdstablereader/index.tab");
            ASSERT_GE(raw.size(), 10 * 1088u - 1);
            const long row_bytes = kwd_long(o.o->odltree, "ROW_BYTES");
            int columns = 0;
            for (ODLTREE c = table->first_child; c; c = c->right_sibling, ++columns) {
                const long file_start = kwd_long(c, "START_BYTE") - 1;
                const long items = std::max(1L, kwd_long(c, "ITEMS"));
                const long item_bytes = items > 1 ? kwd_long(c, "ITEM_BYTES") : kwd_long(c, "BYTES");
                const long spacing = kwd_long(c, "ITEM_OFFSET") > 0 ? kwd_long(c, "ITEM_OFFSET") : item_bytes;
                ODLTREE m = OdlFindObjDesc(o.o->odltree, nullptr, "NAME", kwd(c, "NAME").c_str(), 1, ODL_SCOPE_CHILDREN);
                ASSERT_NE(m, nullptr) << kwd(c, "NAME");
                ASSERT_EQ(kwd_long(m, "BYTES"), items * item_bytes) << kwd(c, "NAME");
                for (long r : {0L, 9L})
                    for (long i = 0; i < items; ++i)
                        EXPECT_EQ(std::memcmp(o.o->data_ptr + r * row_bytes + kwd_long(m, "START_BYTE") - 1 + i * item_bytes,
                                              &raw[static_cast<size_t>(r * 1088 + file_start + i * spacing)],
                                              static_cast<size_t>(item_bytes)),
                                  0)
                            << kwd(c, "NAME") << " row " << r << " item " << i;
            }
            EXPECT_EQ(columns, 61);
        }
    }
}

// HiRISE EDR: each image line is an 18-byte prefix, 256 pixels and a 16-byte
// suffix (290 bytes) from byte 61903.  The prefix table (ROW_SUFFIX_BYTES
// 272, a 6-byte column carrying BIT_COLUMNs) and the suffix table
// (ROW_PREFIX_BYTES 274) must be the file's bytes at those places, row by
// row; a sub-table equals the slice; the GAP_TABLE has ROWS = 0.
TEST_F(CorpusTableTest, HiriseLineTables) {
    const std::string path = kData + "hi2isis/PSP_001446_1790_BG12_0.IMG";
    Label label(parse(path));
    ASSERT_NE(label.t, nullptr);
    const std::vector<unsigned char> raw = file_bytes(path);
    ASSERT_EQ(raw.size(), 1511902u);
    const long image_start = 61902, line_bytes = 290;

    ODLTREE prefix_table = object_named(label.t, "LINE_PREFIX_TABLE");
    ODLTREE suffix_table = object_named(label.t, "LINE_SUFFIX_TABLE");
    ASSERT_NE(prefix_table, nullptr);
    ASSERT_NE(suffix_table, nullptr);
    Owned prefixes(KyReadTable(prefix_table));
    ASSERT_NE(prefixes.o, nullptr) << error_string;
    Owned suffixes(KyReadTable(suffix_table));
    ASSERT_NE(suffixes.o, nullptr) << error_string;
    ASSERT_EQ(prefixes.o->size, 5000 * 18);
    ASSERT_EQ(suffixes.o->size, 5000 * 16);
    EXPECT_EQ(kwd_long(prefixes.o->odltree, "ROW_BYTES"), 18);
    EXPECT_EQ(kwd(prefixes.o->odltree, "ROW_SUFFIX_BYTES"), "<none>");
    EXPECT_EQ(kwd(suffixes.o->odltree, "ROW_PREFIX_BYTES"), "<none>");
    // The bit columns stay in the label, below the column they describe.
    EXPECT_NE(OdlFindObjDesc(prefixes.o->odltree, "BIT_COLUMN", nullptr, nullptr, 4, ODL_SCOPE_SUBTREE), nullptr);
    long prefix_mismatch = 0, suffix_mismatch = 0;
    for (long r = 0; r < 5000; ++r) {
        prefix_mismatch += std::memcmp(prefixes.o->data_ptr + r * 18, &raw[image_start + r * line_bytes], 18) != 0;
        suffix_mismatch +=
            std::memcmp(suffixes.o->data_ptr + r * 16, &raw[image_start + r * line_bytes + 274], 16) != 0;
    }
    EXPECT_EQ(prefix_mismatch, 0);
    EXPECT_EQ(suffix_mismatch, 0);

    ODLTREE buffer_pixels = prefix_table->first_child->right_sibling;
    ASSERT_NE(buffer_pixels, nullptr);
    Owned sub(KyReadSubTable(prefix_table, 4990, 5000, &buffer_pixels, 1));
    ASSERT_NE(sub.o, nullptr) << error_string;
    ASSERT_EQ(sub.o->size, 11 * 12);
    for (long r = 0; r < 11; ++r)
        EXPECT_EQ(std::memcmp(sub.o->data_ptr + r * 12, prefixes.o->data_ptr + (4989 + r) * 18 + 6, 12), 0) << r;

    // Rows 10..12 of the suffix table, each behind a 274-byte row prefix.
    ODLTREE dark = suffix_table->first_child;
    Owned sub_suffix(KyReadSubTable(suffix_table, 10, 12, &dark, 1));
    ASSERT_NE(sub_suffix.o, nullptr) << error_string;
    ASSERT_EQ(sub_suffix.o->size, 3 * 16);
    EXPECT_EQ(std::memcmp(sub_suffix.o->data_ptr, suffixes.o->data_ptr + 9 * 16, 48), 0);

    ODLTREE calibration = object_named(label.t, "CALIBRATION_LINE_PREFIX_TABLE");
    ASSERT_NE(calibration, nullptr);
    Owned cal(KyReadTable(calibration));
    ASSERT_NE(cal.o, nullptr);
    ASSERT_EQ(cal.o->size, 41 * 18);
    EXPECT_EQ(std::memcmp(cal.o->data_ptr + 40 * 18, &raw[50012 + 40 * line_bytes], 18), 0);

    // A one-byte lookup table: the file's bytes from its pointer on.
    ODLTREE lookup = object_named(label.t, "LOOKUP_TABLE");
    ASSERT_NE(lookup, nullptr);
    Owned lut(KyReadTable(lookup));
    ASSERT_NE(lut.o, nullptr) << error_string;
    ASSERT_EQ(lut.o->size, 16384);
    EXPECT_EQ(std::memcmp(lut.o->data_ptr, &raw[33568], 16384), 0);

    // Its columns are in a ^STRUCTURE file that is not here: a clear error.
    ODLTREE science = object_named(label.t, "SCIENCE_CHANNEL_TABLE");
    ASSERT_NE(science, nullptr);
    ky_errno = 0;
    EXPECT_EQ(KyReadTable(science), nullptr);
    EXPECT_GT(ky_errno, 0);
    EXPECT_LT(ky_errno, KY_WARNING);
    EXPECT_NE(std::string(error_string).find("KyReadTable: CreateSDT returned error."), std::string::npos)
        << error_string;

    ODLTREE gaps = object_named(label.t, "GAP_TABLE");
    ASSERT_NE(gaps, nullptr);
    Owned empty(KyReadTable(gaps));
    ASSERT_NE(empty.o, nullptr) << error_string;
    EXPECT_EQ(empty.o->size, 0);
    EXPECT_EQ(kwd_long(empty.o->odltree, "ROWS"), 0);
}

// The M3 timing table (ASCII, 5 rows of 57 bytes, FIXED_LENGTH records):
// line numbers 1 to 5 and the times the file holds.
TEST_F(CorpusTableTest, M3TimingTable) {
    Label label(parse(kData + "chan1m32isis/forwardDescending/M3G20081129T171431_V03_L1B_cropped.LBL"));
    ODLTREE table = object_named(label.t, "UTC_TIME_TABLE");  // a mixed-case ISIS label (Object/End_Object)
    ASSERT_NE(table, nullptr);
    Owned o(KyReadTable(table));  // ^UTC_TIME_TABLE names its file unquoted
    ASSERT_NE(o.o, nullptr) << error_string;
    EXPECT_NE(ky_errno, KY_WARN_DATA_SHORT);  // the file's records lost their LFs: 56 of 57 bytes each
    EXPECT_EQ(kwd_long(o.o->odltree, "ROWS"), 5);
    const char* times[] = {"2008-11-29T17:14:29.780687", "2008-11-29T17:14:29.882447", "2008-11-29T17:14:29.984207",
                           "2008-11-29T17:14:30.085967", "2008-11-29T17:14:30.187727"};
    for (long r = 0; r < 5; ++r) {
        Decoded line = cell(o.o, o.o->odltree, "*LINE NUMBER*", r);
        ASSERT_TRUE(line.ok) << line.why;
        EXPECT_EQ(line.i, r + 1);
        EXPECT_EQ(text_cell(o.o, "UTC_TIME", r), times[r]);
        EXPECT_EQ(text_cell(o.o, "YEAR", r), "2008");
    }
    EXPECT_EQ(text_cell(o.o, "DDOY", 4), "333.718404940670");
}

// The Voyager image's histograms (VAX_INTEGER counts in a variable-length
// file with a pre-PDS3 label): IMAGE_HISTOGRAM sums to 800 x 800 = 640000
// with 165 pixels at DN 0, ENCODING_HISTOGRAM to 668000, counted per item
// as longs.
TEST_F(CorpusTableTest, VoyagerHistograms) {
    Label label(KyParseLabelFile(const_cast<char*>((std::string(QUORVEL_CORPUS_DIR) +
                                                     "/rms-pdsparser/test_files/C3438954.IMQ")
                                                        .c_str()),
                                 nullptr, 0, 1));
    ASSERT_NE(label.t, nullptr);
    ASSERT_NE(KyConvertLabel(label.t), nullptr) << error_string;
    const struct {
        const char* name;
        long items;
        long sum;
        long first;
    } rows[] = {{"IMAGE_HISTOGRAM", 256, 640000, 165}, {"ENCODING_HISTOGRAM", 511, 668000, -1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ODLTREE node = object_named(label.t, r.name);
        ASSERT_NE(node, nullptr);
        Owned h(KyReadHistogram(node));
        ASSERT_NE(h.o, nullptr) << error_string;
        Owned longs(KyConvertObjecttoOneType(h.o, "long", 0, 0));
        ASSERT_NE(longs.o, nullptr) << error_string;
        ASSERT_EQ(longs.o->size, r.items * 8);
        std::vector<long> counts(static_cast<size_t>(r.items));
        std::memcpy(counts.data(), longs.o->data_ptr, counts.size() * 8);
        long sum = 0;
        for (long c : counts) sum += c;
        EXPECT_EQ(sum, r.sum);
        if (r.first >= 0) {
            EXPECT_EQ(counts[0], r.first);
        }
    }
}

} // namespace

// Qube reads: band images and spectra of generated qubes in the three
// storage orders with suffix items on every axis, the refusals, truncated
// data, and a spectrum that reads one item per band plane.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "kyl.h"

using namespace img_test;

namespace {

struct QubeLayout {
    const char* axes[3];  // storage order, fastest first
    long core[3];
    long suffix[3];
    const char* item_type = "MSB_INTEGER";
    long item_bytes = 2;
};

int16_t core_value(long s, long l, long b) { return int16_t(b * 1000 + l * 37 - s * 5 - 9000); }

// Writes the qube (core items from core_value, suffix items 0xEE) after one
// 512-byte record of junk, in 512-byte records: RECORD_BYTES is never a
// pixel or a line of this qube. `cut` drops that many bytes from the end;
// `extra` goes into the QUBE object (SUFFIX_ITEMS is then left out when all
// suffix counts are 0).
std::string write_qube(const std::string& dir, const QubeLayout& q, long cut = 0, const std::string& extra = "")
{
    Bytes data(512, 0x5A);
    long k[3];
    for (k[2] = 0; k[2] < q.core[2] + q.suffix[2]; ++k[2])
        for (k[1] = 0; k[1] < q.core[1] + q.suffix[1]; ++k[1])
            for (k[0] = 0; k[0] < q.core[0] + q.suffix[0]; ++k[0]) {
                if (k[0] >= q.core[0] || k[1] >= q.core[1] || k[2] >= q.core[2]) {
                    data.insert(data.end(), 4, 0xEE);
                    continue;
                }
                long s = 0, l = 0, b = 0;
                for (int i = 0; i < 3; ++i) {
                    std::string a = q.axes[i];
                    (a == "SAMPLE" ? s : a == "LINE" ? l : b) = k[i] + 1;
                }
                put_int(data, core_value(s, l, b), int(q.item_bytes), true);
            }
    while (data.size() % 512) data.push_back(0);
    data.resize(data.size() - size_t(cut));
    write_file(dir + "/qube.dat", data);
    auto seq = [](const long* v) {
        return "(" + std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]) + ")";
    };
    std::string label = "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 512\n"
                        "^QUBE = (\"qube.dat\", 2)\nOBJECT = QUBE\n" + extra + "AXES = 3\nAXIS_NAME = (" + q.axes[0] + "," +
                        q.axes[1] + "," + q.axes[2] + ")\nCORE_ITEMS = " + seq(q.core) +
                        "\nCORE_ITEM_BYTES = " + std::to_string(q.item_bytes) + "\nCORE_ITEM_TYPE = " + q.item_type +
                        "\n";
    if (q.suffix[0] || q.suffix[1] || q.suffix[2] || extra.empty())
        label += "SUFFIX_ITEMS = " + seq(q.suffix) + "\nSUFFIX_BYTES = 4\n";
    label += "END_OBJECT = QUBE\nEND\n";
    write_file(dir + "/qube.lbl", label);
    return dir + "/qube.lbl";
}

// Samples, lines and bands of a qube by its storage order.
void dims(const QubeLayout& q, long* N, long* L, long* B)
{
    for (int i = 0; i < 3; ++i) {
        std::string a = q.axes[i];
        (a == "SAMPLE" ? *N : a == "LINE" ? *L : *B) = q.core[i];
    }
}

// A count of the kernel's read accounting for this process ("rchar:" bytes,
// "syscr:" reads), or -1 without /proc/self/io.
long proc_io(const std::string& key)
{
    std::ifstream f("/proc/self/io");
    std::string name;
    long value = 0;
    while (f >> name >> value)
        if (name == key) return value;
    return -1;
}

const QubeLayout kOrders[] = {
    {{"SAMPLE", "LINE", "BAND"}, {9, 7, 4}, {1, 2, 1}},
    {{"SAMPLE", "BAND", "LINE"}, {9, 4, 7}, {2, 1, 1}},
    {{"BAND", "SAMPLE", "LINE"}, {4, 9, 7}, {2, 3, 1}},
};

}  // namespace

// Every band of each storage order is the core as written, with the suffix
// items left out; spectra at the corners and inside hold every band.
TEST(QubeRead, BandsAndSpectraOfEveryStorageOrder)
{
    for (const QubeLayout& q : kOrders) {
        SCOPED_TRACE(std::string(q.axes[0]) + "," + q.axes[1] + "," + q.axes[2]);
        long N = 0, L = 0, B = 0;
        dims(q, &N, &L, &B);
        Label label(write_qube(scratch_dir("orders"), q));
        ASSERT_NE(label.root, nullptr);
        ODLTREE node = label.find("QUBE");
        for (long b = 1; b <= B; ++b) {
            Object image(KyReadImageFromQube(node, int(b)));
            ASSERT_TRUE(image) << "band " << b;
            ASSERT_EQ(image->size, N * L * 2);
            EXPECT_EQ(kwd_long(image->odltree, "LINES"), L);
            EXPECT_EQ(kwd_long(image->odltree, "LINE_SAMPLES"), N);
            EXPECT_EQ(kwd_long(image->odltree, "SAMPLE_BITS"), 16);
            const int16_t* p = reinterpret_cast<const int16_t*>(image->data_ptr);
            for (long l = 1; l <= L; ++l)
                for (long s = 1; s <= N; ++s) ASSERT_EQ(p[(l - 1) * N + s - 1], core_value(s, l, b)) << b << l << s;
        }
        for (auto [l, s] : {std::pair<long, long>{1, 1}, {L, N}, {3, 5}, {L, 1}}) {
            Object spectrum(KyReadSpectrumFromQube(node, int(l), int(s), 2));
            ASSERT_TRUE(spectrum);
            ASSERT_EQ(spectrum->size, B * 2);
            EXPECT_EQ(kwd_long(spectrum->odltree, "ROWS"), B);
            ODLTREE column = OdlFindObjDesc(spectrum->odltree, "COLUMN", nullptr, nullptr, 0, ODL_SCOPE_CHILDREN);
            ASSERT_NE(column, nullptr);
            EXPECT_NE(kwd(column, "NAME").find("SAMPLE"), std::string::npos);
            const int16_t* p = reinterpret_cast<const int16_t*>(spectrum->data_ptr);
            for (long b = 1; b <= B; ++b) ASSERT_EQ(p[b - 1], core_value(s, l, b)) << "line " << l << " sample " << s;
        }
    }
}

// Lines that one read cannot carry whole: a pixel-interleaved line of more
// than 1 MiB (read in runs, its samples picked out in memory), one whose
// pixels lie more than 64 KiB apart (read sample by sample), and
// line-interleaved and band-sequential lines above 256 KiB; with sample and
// line suffix items.  Each band is the core as written.
TEST(QubeRead, BandsOfLinesBeyondOneRead)
{
    const QubeLayout layouts[] = {
        {{"BAND", "SAMPLE", "LINE"}, {700, 800, 2}, {2, 1, 0}},   // 1408-byte pixels, 1.1 MB lines
        {{"BAND", "SAMPLE", "LINE"}, {33000, 3, 2}, {1, 1, 0}},   // 66 KB pixels
        {{"SAMPLE", "BAND", "LINE"}, {132000, 3, 2}, {1, 1, 0}},  // 264 KB band lines
        {{"SAMPLE", "LINE", "BAND"}, {132000, 2, 2}, {1, 1, 0}},
    };
    for (const QubeLayout& q : layouts) {
        SCOPED_TRACE(std::string(q.axes[0]) + "," + q.axes[1] + "," + q.axes[2] + " " + std::to_string(q.core[0]));
        long N = 0, L = 0, B = 0;
        dims(q, &N, &L, &B);
        Label label(write_qube(scratch_dir("long_lines"), q));
        ODLTREE node = label.find("QUBE");
        for (long b : {1L, 2L, B / 2 + 1, B}) {
            Object image(KyReadImageFromQube(node, int(b)));
            ASSERT_TRUE(image) << "band " << b;
            ASSERT_EQ(image->size, N * L * 2);
            const int16_t* p = reinterpret_cast<const int16_t*>(image->data_ptr);
            for (long l = 1; l <= L; ++l)
                for (long s = 1; s <= N; ++s)
                    ASSERT_EQ(p[(l - 1) * N + s - 1], core_value(s, l, b)) << "band " << b << " line " << l << " sample " << s;
        }
    }

    // The pixel-interleaved band took a read per run, not one per sample
    // (counted by the kernel's read accounting).
    auto reads = [] { return proc_io("syscr:"); };
    {
        Label label(write_qube(scratch_dir("long_lines_reads"), layouts[0]));
        const long before = reads();
        Object image(KyReadImageFromQube(label.find("QUBE"), 3));
        ASSERT_TRUE(image);
        if (before >= 0) {
            EXPECT_LE(reads() - before, 50) << "reads for a band of 2 x 800 samples";
        }
    }

    // The file ends inside the second run of the last line: the samples
    // whose bytes arrived are kept, the rest stay 0.
    const QubeLayout& bip = layouts[0];
    const long V = 700 * 2 + 4 * 2, line = 800 * V + 4 * 1 * (700 + 2);
    const long end = 512 + (2 * line + 511) / 512 * 512 - 300000;  // junk record, two lines padded, cut
    Label label(write_qube(scratch_dir("long_lines_cut"), bip, 300000));
    const long band = 5;
    Object image(KyReadImageFromQube(label.find("QUBE"), int(band)));
    ASSERT_TRUE(image);
    EXPECT_EQ(ky_errno, KY_WARN_DATA_SHORT);
    const int16_t* p = reinterpret_cast<const int16_t*>(image->data_ptr);
    for (long s = 1; s <= 800; ++s) {
        const bool arrived = 512 + line + (s - 1) * V + (band - 1) * 2 + 2 <= end;
        ASSERT_EQ(p[800 + s - 1], arrived ? core_value(s, 2, band) : 0) << "sample " << s;
    }
}

// The checks before any read: storage orders, bands, pixels, and a qube
// without SUFFIX_ITEMS (THEMIS) read as one without suffixes.
TEST(QubeRead, RefusalsAndMissingSuffixItems)
{
    const std::string dir = scratch_dir("refusals");
    Label other(write_qube(dir, QubeLayout{{"LINE", "SAMPLE", "BAND"}, {3, 3, 2}, {0, 0, 0}}));
    EXPECT_EQ(KyReadImageFromQube(other.find("QUBE"), 1), nullptr);
    EXPECT_EQ(ky_errno, KY_ERR_UNSUPPORTED);
    EXPECT_STREQ(error_string, "KyReadImageFromQube: Cannot handle this storage order: LINE SAMPLE BAND");
    EXPECT_EQ(KyReadSpectrumFromQube(other.find("QUBE"), 1, 1, 1), nullptr);
    EXPECT_EQ(ky_errno, KY_ERR_UNSUPPORTED);

    Label bsq(write_qube(dir, kOrders[0]));
    ODLTREE node = bsq.find("QUBE");
    for (int band : {0, 5}) {
        EXPECT_EQ(KyReadImageFromQube(node, band), nullptr);
        EXPECT_EQ(ky_errno, KY_ERR_INVALID_ARGUMENT);
        EXPECT_STREQ(error_string, "KyReadImageFromQube: input band is out-of-range");
    }
    for (auto [l, s] : {std::pair<int, int>{0, 1}, {8, 1}, {1, 10}, {1, 0}}) {
        EXPECT_EQ(KyReadSpectrumFromQube(node, l, s, 1), nullptr);
        EXPECT_STREQ(error_string, "KyReadSpectrumFromQube: input line or sample is out-of-range");
    }

    // Sizes that do not fit 64 bits are refused before anything is read:
    // core items, an item size, and suffix counts along each of the first
    // two axes in every storage order.
    const struct {
        const char* keyword;
        const char* value;
        int order;  // of kOrders
    } huge_rows[] = {
        {"CORE_ITEMS", "(4611686018427387904,4,2)", 0},
        {"CORE_ITEM_BYTES", "-9223372036854775808", 0},
        {"CORE_ITEM_BYTES", "1152921504606846977", 1},
        {"SUFFIX_ITEMS", "(9223372036854775807,0,0)", 0},
        {"SUFFIX_ITEMS", "(0,9223372036854775807,0)", 0},
        {"SUFFIX_ITEMS", "(9223372036854775807,0,0)", 1},
        {"SUFFIX_ITEMS", "(0,2305843009213693952,0)", 1},
        {"SUFFIX_ITEMS", "(9223372036854775807,0,0)", 2},
        {"SUFFIX_ITEMS", "(0,9223372036854775807,0)", 2},
    };
    for (const auto& r : huge_rows) {
        SCOPED_TRACE(std::string(r.keyword) + " = " + r.value + " in " + kOrders[r.order].axes[0]);
        Label huge(write_qube(dir, kOrders[r.order]));
        KyStrtoKwdValue(r.keyword, huge.find("QUBE"), r.value);
        EXPECT_EQ(KyReadImageFromQube(huge.find("QUBE"), 2), nullptr);
        EXPECT_EQ(ky_errno, KY_ERR_INVALID_ARGUMENT);
        EXPECT_NE(std::string(error_string).find("give sizes beyond 64 bits"), std::string::npos) << error_string;
        // The message names the numbers at fault as the label gives them.
        EXPECT_NE(std::string(error_string).find(r.value), std::string::npos) << error_string;
        EXPECT_EQ(KyReadSpectrumFromQube(huge.find("QUBE"), 1, 1, 1), nullptr);
        EXPECT_NE(std::string(error_string).find("give sizes beyond 64 bits"), std::string::npos) << error_string;
    }

    const QubeLayout themis{{"SAMPLE", "LINE", "BAND"}, {5, 3, 2}, {0, 0, 0}};
    Label no_suffix(write_qube(dir, themis, 0, "INSTRUMENT_ID = THEMIS\n"));
    Object image(KyReadImageFromQube(no_suffix.find("QUBE"), 2));
    ASSERT_TRUE(image);
    EXPECT_EQ(reinterpret_cast<const int16_t*>(image->data_ptr)[14], core_value(5, 3, 2));
}

// A data file that ends inside the core keeps what arrived; the warning
// says how much of how much.
TEST(QubeRead, TruncatedDataKeepWhatArrived)
{
    const QubeLayout q{{"SAMPLE", "LINE", "BAND"}, {10, 6, 3}, {0, 0, 0}};
    // 512 junk bytes, then 3 planes of 120 bytes (padded to 1024 in all): cut
    // to the first plane and 4 lines of the second.
    Label label(write_qube(scratch_dir("truncated"), q, 1024 - 512 - 120 - 80));
    ODLTREE node = label.find("QUBE");
    Object band2(KyReadImageFromQube(node, 2));
    ASSERT_TRUE(band2);
    EXPECT_EQ(ky_errno, KY_WARN_DATA_SHORT);
    EXPECT_STREQ(error_string, "KyReadImageFromQube: the data end early: 80 of 120 bytes read (4 of 6 lines).");
    // The counts as the viewer takes them from the warning.
    long got = 0, of = 0;
    EXPECT_TRUE(KyDataShortUnits(&got, &of));
    EXPECT_EQ(got, 4);
    EXPECT_EQ(of, 6);
    const int16_t* p = reinterpret_cast<const int16_t*>(band2->data_ptr);
    EXPECT_EQ(p[39], core_value(10, 4, 2));
    for (int i = 40; i < 60; ++i) EXPECT_EQ(p[i], 0);

    Object spectrum(KyReadSpectrumFromQube(node, 2, 1, 1));
    ASSERT_TRUE(spectrum);
    EXPECT_EQ(ky_errno, KY_WARN_DATA_SHORT);
    EXPECT_STREQ(error_string, "KyReadSpectrumFromQube: the data end early: 4 of 6 bytes read (2 of 3 bands).");
    EXPECT_TRUE(KyDataShortUnits(&got, &of));
    EXPECT_EQ(got, 2);
    EXPECT_EQ(of, 3);
    EXPECT_EQ(reinterpret_cast<const int16_t*>(spectrum->data_ptr)[1], core_value(1, 2, 2));

    // A band that starts past the end of the file is an error, and no
    // read that ended early.
    EXPECT_EQ(KyReadImageFromQube(node, 3), nullptr);
    EXPECT_NE(std::string(error_string).find("beyond the end"), std::string::npos) << error_string;
    EXPECT_FALSE(KyDataShortUnits(&got, &of));
    EXPECT_EQ(got, 0);
}

// A spectrum of a band-sequential qube reads one small block per band plane
// and none of the planes between (counted by the kernel's read accounting).
TEST(QubeRead, SpectrumReadsOnlyItsItems)
{
    std::ifstream io("/proc/self/io");
    if (!io) GTEST_SKIP() << "no /proc/self/io to count the bytes read";
    auto rchar = [] { return proc_io("rchar:"); };
    const QubeLayout q{{"SAMPLE", "LINE", "BAND"}, {128, 128, 32}, {0, 0, 0}};  // 32 KiB planes, 1 MiB core
    Label label(write_qube(scratch_dir("spectrum_bytes"), q));
    ODLTREE node = label.find("QUBE");
    const long before = rchar();
    Object spectrum(KyReadSpectrumFromQube(node, 100, 77, 1));
    const long read = rchar() - before;
    ASSERT_TRUE(spectrum);
    EXPECT_EQ(reinterpret_cast<const int16_t*>(spectrum->data_ptr)[31], core_value(77, 100, 32));
    // At most 4 KiB per band plane (reading /proc/self/io itself included);
    // the planes between hold 1 MiB.
    EXPECT_LE(read, 32 * 4096L) << "bytes read for one spectrum";
}

// A band whose lines lie far apart (interleaved by line, many bands) reads
// its own lines and none of the other bands' bytes around them, whatever the
// stream's buffer would have carried with each line.
TEST(QubeRead, BandOfFarLinesReadsOnlyItsLines)
{
    std::ifstream io("/proc/self/io");
    if (!io) GTEST_SKIP() << "no /proc/self/io to count the bytes read";
    // Lines of 100 items (200 bytes) of one band, 80 KB apart.
    const QubeLayout q{{"SAMPLE", "BAND", "LINE"}, {100, 400, 10}, {0, 0, 0}};
    Label label(write_qube(scratch_dir("far_lines"), q));
    ODLTREE node = label.find("QUBE");
    const long before = proc_io("rchar:");
    Object band(KyReadImageFromQube(node, 123));
    const long read = proc_io("rchar:") - before;
    ASSERT_TRUE(band);
    for (long l = 1; l <= 10; ++l)
        for (long s : {1L, 100L})
            ASSERT_EQ(reinterpret_cast<const int16_t*>(band->data_ptr)[(l - 1) * 100 + s - 1], core_value(s, l, 123));
    // The band's 2,000 bytes, the label's record and the reading of
    // /proc/self/io itself; a buffered line alone would bring 4 KiB.
    EXPECT_LE(read, 10 * 200L + 8192) << "bytes read for one band";
}

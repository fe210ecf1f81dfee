// Real products: the images that the corpus manifest marks safe for pixel
// checks read with the manifest's GDAL-style checksums and ranges, the
// Voyager HFD image decodes to the histogram stored in its own label, and
// the qubes' band images and spectra agree with each other.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "kyl.h"

using namespace img_test;

namespace {

std::string corpus(const std::string& rel) { return std::string(QUORVEL_CORPUS_DIR) + "/" + rel; }

bool exists(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

// The samples of an image object as doubles, by its label's type and size.
std::vector<double> samples_of(KY_OBJECT o)
{
    const std::string type = kwd(o->odltree, "SAMPLE_TYPE");
    const long bytes = kwd_long(o->odltree, "SAMPLE_BITS") / 8;
    const bool real = type.find("REAL") != std::string::npos;
    const bool is_unsigned = type.find("UNSIGNED") != std::string::npos;
    std::vector<double> v;
    for (long i = 0; i + bytes <= o->size; i += bytes) {
        const char* p = o->data_ptr + i;
        if (real && bytes == 4) {
            float f;
            std::memcpy(&f, p, 4);
            v.push_back(f);
        } else if (real) {
            double d;
            std::memcpy(&d, p, 8);
            v.push_back(d);
        } else {
            uint64_t u = 0;
            std::memcpy(&u, p, size_t(bytes));
            if (!is_unsigned && bytes < 8 && (u >> (8 * bytes - 1)) & 1) u |= ~uint64_t(0) << (8 * bytes);
            v.push_back(is_unsigned ? double(u) : double(int64_t(u)));
        }
    }
    return v;
}

// GDAL's band checksum: each value (reals rounded as GDAL copies them to
// 32-bit integers) modulo the next of 11 primes, summed in 16 bits.
long gdal_checksum(const std::vector<double>& v)
{
    static const int primes[11] = {7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43};
    int64_t sum = 0;
    int k = 0;
    for (double d : v) {
        int64_t n = std::isfinite(d) ? int64_t(std::floor(d + 0.5)) : INT32_MIN;
        sum = (sum + n % primes[k]) & 0xFFFF;
        k = (k + 1) % 11;
    }
    return long(sum);
}

struct ImageRow {
    const char* path;
    const char* object;
    int band;
    long checksum;  // -1: not compared (reals below 1)
    double min, max;
};

// Rows of the manifest's pixel-plausibility table judged plausible, with the
// GDAL oracle (the HiRISE EDR with the manifest's corrected stride-290 read).
const ImageRow kImages[] = {
    {"isis3/isis/tests/data/pds2isis/ab102401_cropped.img", "IMAGE", 1, 37873, 10, 165},
    {"isis3/isis/tests/data/hi2isis/PSP_001446_1790_BG12_0.IMG", "IMAGE", 1, 30714, 129, 196},
    {"isis3/isis/tests/data/hrsc2isis/default/h0279_0000_re2_cropped.img", "IMAGE", 1, 12772, 0, 85},
    {"isis3/isis/tests/data/kaguyatc2isis/TC1S2B0_01_00811N526E0443_mini.lbl", "IMAGE", 1, 62904, 118, 1305},
    {"isis3/isis/tests/data/kaguyami2isis/vis_cropped.img", "IMAGE", 1, 28792, -30000, 17418},
    {"isis3/isis/tests/data/kaguyami2isis/vis_cropped.img", "IMAGE", 2, 28790, NAN, NAN},
    {"isis3/isis/tests/data/lronac/nacl.img", "IMAGE", 1, 18897, 10, 78},
    {"isis3/isis/tests/data/lrowac2isis/wac0000a1c4_cropped.img", "IMAGE", 1, 44438, 10, 255},
    {"isis3/isis/tests/data/mimap2isis/MI_MAP_03_N51E124N50E125SC_cropped.lbl", "IMAGE", 1, 245, 2699, 3371},
    {"isis3/isis/tests/data/mimap2isis/MI_MAP_03_N51E124N50E125SC_cropped.lbl", "IMAGE", 2, 224, NAN, NAN},
    {"isis3/isis/tests/data/mimap2isis/MI_MAP_03_N51E124N50E125SC_cropped.lbl", "IMAGE", 4, 297, NAN, NAN},
    {"isis3/isis/tests/data/crism2isis/CDR410000000000_AT0300020L_2.LBL", "IMAGE", 1, 436, 65535, 65535},
    {"isis3/isis/tests/data/crism2isis/CDR410000000000_AT0300020L_2.LBL", "IMAGE", 2, 79, NAN, NAN},
    {"planetaryimage/tests/data/pds3_1band.IMG", "IMAGE", 1, 989, 0, 99},
    {"planetaryimage/tests/data/pds3_1band_float.IMG", "IMAGE", 1, 1079, 0, 148.5},
    {"isis3/isis/tests/data/near/msi2isis/m0126865998f4_2p_iof.lbl", "IMAGE", 1, -1, -0.0005, 0.0585},
};

}  // namespace

TEST(ImageCorpus, PlausibleImagesMatchTheManifest)
{
    for (const ImageRow& row : kImages) {
        SCOPED_TRACE(std::string(row.path) + " band " + std::to_string(row.band));
        const std::string path = corpus(row.path);
        ASSERT_TRUE(exists(path)) << path;
        Label label(path);
        ASSERT_NE(label.root, nullptr);
        ODLTREE node = OdlFindObjDesc(label.root, row.object, nullptr, nullptr, 0, ODL_SCOPE_SUBTREE);
        ASSERT_NE(node, nullptr);
        Object image(KyReadImage(node, row.band));
        ASSERT_TRUE(image) << error_string;
        std::vector<double> v = samples_of(image.o);
        ASSERT_EQ(long(v.size()), kwd_long(image->odltree, "LINES") * kwd_long(image->odltree, "LINE_SAMPLES"));
        if (row.checksum >= 0) {
            EXPECT_EQ(gdal_checksum(v), row.checksum);
        }
        if (!std::isnan(row.min)) {
            // GDAL's ranges leave out its no-data value: 0 for 8-bit
            // samples, -32768 for signed 16-bit ones.
            const long bits = kwd_long(image->odltree, "SAMPLE_BITS");
            const bool is_signed = kwd(image->odltree, "SAMPLE_TYPE").find("UNSIGNED") == std::string::npos;
            const double nodata = bits == 8 ? 0.0 : bits == 16 && is_signed ? -32768.0 : NAN;
            double lo = INFINITY, hi = -INFINITY;
            for (double d : v)
                if (d != nodata) lo = std::min(lo, d), hi = std::max(hi, d);
            if (row.checksum >= 0) {
                EXPECT_EQ(lo, row.min);
                EXPECT_EQ(hi, row.max);
            } else {
                EXPECT_GE(lo, row.min);
                EXPECT_LE(hi, row.max);
                EXPECT_GT(hi, 0.057);
            }
        }
    }
}

// The HiRISE EDR (5000 lines of 18 + 256 + 16 bytes): a window through a
// handle equals the matching slice of the whole read.
TEST(ImageCorpus, HiriseWindowsEqualTheWholeRead)
{
    const std::string path = corpus("isis3/isis/tests/data/hi2isis/PSP_001446_1790_BG12_0.IMG");
    ASSERT_TRUE(exists(path)) << path;
    Label label(path);
    ODLTREE node = label.find("IMAGE");
    Object whole(KyReadImage(node, 1));
    ASSERT_TRUE(whole);
    Handle h(KyOpenImage(node, 1));
    ASSERT_NE(h.h, nullptr);
    Object w(KyReadPartialImage(h.h, 4001, 4100, 17, 200));
    ASSERT_TRUE(w);
    for (long l = 0; l < 100; ++l)
        ASSERT_EQ(0, std::memcmp(w->data_ptr + l * 184, whole->data_ptr + (4000 + l) * 256 + 16, 184)) << l;
}

// The Voyager Huffman first-difference image read through its own label:
// the decoded pixels' histogram is the IMAGE_HISTOGRAM stored beside it.
TEST(ImageCorpus, VoyagerHfdImageMatchesItsHistogram)
{
    const std::string path = corpus("rms-pdsparser/test_files/C3438954.IMQ");
    ASSERT_TRUE(exists(path)) << path;
    Label label(path);
    ASSERT_NE(label.root, nullptr);
    KyConvertLabel(label.root);
    ODLTREE image_node = label.find("IMAGE");
    ODLTREE hist_node = label.find("IMAGE_HISTOGRAM");
    ASSERT_NE(image_node, nullptr);
    ASSERT_NE(hist_node, nullptr);
    Object image(KyReadImage(image_node, 1));
    ASSERT_TRUE(image) << error_string;
    ASSERT_EQ(image->size, 800 * 800);
    Object hist(KyReadHistogram(hist_node));
    ASSERT_TRUE(hist);
    Object counts(KyConvertObjecttoOneType(hist.o, "long", 0, 0));
    ASSERT_TRUE(counts);
    ASSERT_EQ(counts->size, long(256 * sizeof(long)));
    std::vector<long> expected(reinterpret_cast<long*>(counts->data_ptr), reinterpret_cast<long*>(counts->data_ptr) + 256);
    std::vector<long> got(256, 0);
    for (long i = 0; i < image->size; ++i) ++got[uint8_t(image->data_ptr[i])];
    EXPECT_EQ(got, expected);

    // Windows through a handle decode the same lines, into a new object or
    // into the caller's buffer.
    Handle h(KyOpenImage(image_node, 1));
    ASSERT_NE(h.h, nullptr);
    std::vector<char> buffer(5 * 600);
    for (long l0 : {600L, 10L}) {
        Object w(KyReadPartialImage(h.h, l0, l0 + 4, 101, 700));
        ASSERT_TRUE(w);
        ASSERT_EQ(KyReadPartialImageInto(h.h, l0, l0 + 4, 101, 700, buffer.data(), long(buffer.size())), 5 * 600);
        for (long l = 0; l < 5; ++l) {
            ASSERT_EQ(0, std::memcmp(w->data_ptr + l * 600, image->data_ptr + (l0 - 1 + l) * 800 + 100, 600));
            ASSERT_EQ(0, std::memcmp(buffer.data() + l * 600, w->data_ptr + l * 600, 600));
        }
    }
}

// The qubes: every band image at a pixel agrees with the spectrum there, and
// the values lie in the manifest's ranges (VIMS core -8192..1167).
TEST(ImageCorpus, QubeBandsAgreeWithSpectra)
{
    struct QubeRow {
        const char* path;
        long line, sample;
        double min, max;
    };
    const QubeRow rows[] = {
        {"rms-pdsparser/test_files/v1877838443_1.qub", 3, 11, -8192, 1167},
        {"isis3/isis/tests/data/thm2isis/I00831002RDR_cropped.QUB", 4, 7, -32768, 32767},
        {"isis3/isis/tests/data/thm2isis/V00821003RDR_cropped.QUB", 150, 1000, -32768, 32767},
        {"isis3/isis/tests/data/pds2isis/30i001ci_cropped.qub", 40, 1, -1e38, 1e38},
    };
    for (const QubeRow& row : rows) {
        SCOPED_TRACE(row.path);
        const std::string path = corpus(row.path);
        ASSERT_TRUE(exists(path)) << path;
        Label label(path);
        ODLTREE node = label.root ? OdlFindObjDesc(label.root, "*QUBE", nullptr, nullptr, 0, ODL_SCOPE_SUBTREE) : nullptr;
        ASSERT_NE(node, nullptr);
        Object spectrum(KyReadSpectrumFromQube(node, int(row.line), int(row.sample), 1));
        ASSERT_TRUE(spectrum) << error_string;
        const long bands = kwd_long(spectrum->odltree, "ROWS");
        ASSERT_GT(bands, 0);
        Object first(KyReadImageFromQube(node, 1));
        ASSERT_TRUE(first);
        const long item = kwd_long(first->odltree, "SAMPLE_BITS") / 8;
        const long N = kwd_long(first->odltree, "LINE_SAMPLES");
        for (long b = 1; b <= bands; b += (bands > 12 ? bands / 7 : 1)) {
            Object image(KyReadImageFromQube(node, int(b)));
            ASSERT_TRUE(image) << "band " << b;
            const long at = ((row.line - 1) * N + row.sample - 1) * item;
            ASSERT_EQ(0, std::memcmp(image->data_ptr + at, spectrum->data_ptr + (b - 1) * item, size_t(item)))
                << "band " << b;
            std::vector<double> v = samples_of(image.o);
            for (double d : v) {
                if (std::isnan(d)) continue;  // VAX reserved operands
                ASSERT_GE(d, row.min);
                ASSERT_LE(d, row.max);
            }
        }
    }
}

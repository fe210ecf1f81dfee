// Huffman first-difference decoding: tree construction rules, line decoding,
// a round trip through an encoder written from the format, the encoding
// histogram search, and the Voyager product whose own label carries the
// histogram its decoded image must have.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "hfd_fixture.h"
#include "kyl.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct TreeOwner {
    NODE* root;
    explicit TreeOwner(NODE* r) : root(r) {}
    ~TreeOwner() { KylFreeHFDTree(root); }
};

std::vector<long> counts_with(std::initializer_list<std::pair<int, long>> entries)
{
    std::vector<long> counts(KY_HFD_HISTOGRAM_COUNTS, 0);
    for (auto [k, c] : entries) counts[size_t(k)] = c;
    return counts;
}

using hfd_fixture::collect_codes;
using hfd_fixture::encode_line;

long decode(const Bytes& line, unsigned char* out, long capacity, const NODE* root)
{
    long nin = long(line.size());
    return KylHFDDecodeLine(line.data(), out, &nin, &capacity, root);
}

}  // namespace

TEST(HfdTree, TwoLeavesDecodeTheWorkedLine)
{
    TreeOwner t(KylCreateHFDTree(counts_with({{255, 5}, {256, 3}}).data()));
    ASSERT_NE(t.root, nullptr);
    EXPECT_EQ(t.root->dn, -1);
    ASSERT_NE(t.root->right, nullptr);
    ASSERT_NE(t.root->left, nullptr);
    EXPECT_EQ(t.root->right->dn, 257);  // smaller count, a 0 bit: pixel = previous - 1
    EXPECT_EQ(t.root->left->dn, 256);   // a 1 bit: pixel = previous

    // 100, then 0x5F = 0101 1111: -1, 0, -1, and the fourth leaf is past the
    // output's capacity of 4.
    unsigned char out[8] = {0};
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(decode({100, 0x5F}, out, 4, t.root), 4);
    EXPECT_EQ((Bytes{out, out + 5}), (Bytes{100, 99, 99, 98, 0xEE}));

    char cout[4];
    long nin = 2, nout = 4;
    const char in[2] = {100, 0x5F};
    EXPECT_EQ(KylHFDDecompress(in, cout, &nin, &nout, t.root), 1);
}

TEST(HfdTree, MergeOrderFollowsCountsThenLeafValue)
{
    {
        // Equal counts: the lower leaf value is taken first, as `right`.
        TreeOwner t(KylCreateHFDTree(counts_with({{20, 2}, {10, 2}}).data()));
        ASSERT_NE(t.root, nullptr);
        EXPECT_EQ(t.root->right->dn, 11);
        EXPECT_EQ(t.root->left->dn, 21);
    }
    {
        // 1 + 1 merges into a node of count 2 that goes before the waiting
        // leaf of count 2, so it is the right child of the root.
        TreeOwner t(KylCreateHFDTree(counts_with({{0, 1}, {1, 1}, {2, 2}}).data()));
        ASSERT_NE(t.root, nullptr);
        EXPECT_EQ(t.root->right->dn, -1);
        EXPECT_EQ(t.root->right->right->dn, 1);
        EXPECT_EQ(t.root->right->left->dn, 2);
        EXPECT_EQ(t.root->left->dn, 3);
    }
}

TEST(HfdTree, DegenerateHistograms)
{
    // No count: no tree, and the probe says why.
    std::vector<long> zeros(KY_HFD_HISTOGRAM_COUNTS, 0);
    EXPECT_EQ(KylCreateHFDTree(zeros.data()), nullptr);
    EXPECT_EQ(KylHFDProbe(zeros.data()), 1);
    EXPECT_EQ(ky_errno, KY_ERR_DECOMPRESSED);
    EXPECT_NE(std::string(error_string).find("KylHFDProbe"), std::string::npos);
    // Negative counts count as zero.
    EXPECT_EQ(KylCreateHFDTree(counts_with({{3, -7}}).data()), nullptr);

    // One count: a lone leaf with no code. Every pixel repeats its
    // difference (k = 258: previous - pixel = 3), whatever the bits say.
    TreeOwner t(KylCreateHFDTree(counts_with({{258, 40}}).data()));
    ASSERT_NE(t.root, nullptr);
    EXPECT_EQ(t.root->dn, 259);
    EXPECT_EQ(KylHFDProbe(counts_with({{258, 40}}).data()), 0);
    unsigned char out[5];
    EXPECT_EQ(decode({10, 0xFF, 0x00}, out, 5, t.root), 5);
    EXPECT_EQ((Bytes{out, out + 5}), (Bytes{10, 7, 4, 1, 254}));

    // Counts that would overflow a sum still build a finite tree.
    TreeOwner big(KylCreateHFDTree(counts_with({{0, LONG_MAX}, {1, LONG_MAX}, {2, LONG_MAX}}).data()));
    ASSERT_NE(big.root, nullptr);
    EXPECT_EQ(big.root->dn, -1);
}

TEST(HfdDecode, RefusesEmptyInputOrOutput)
{
    TreeOwner t(KylCreateHFDTree(counts_with({{255, 5}, {256, 3}}).data()));
    const char in[1] = {5};
    char out[4];
    struct Row {
        long nin, nout;
    } rows[] = {{0, 4}, {1, 0}, {-3, 4}};
    for (const Row& r : rows) {
        ky_errno = 0;
        EXPECT_EQ(KylHFDDecompress(in, out, &r.nin, &r.nout, t.root), 0) << r.nin << " " << r.nout;
        EXPECT_EQ(ky_errno, KY_ERR_INVALID_ARGUMENT);
        EXPECT_STREQ(error_string, "KylHFDDecompress: invalid inputs!");
    }
    // A one-byte line yields just its first pixel.
    long nin = 1, nout = 4;
    EXPECT_EQ(KylHFDDecodeLine(reinterpret_cast<const unsigned char*>(in), reinterpret_cast<unsigned char*>(out),
                               &nin, &nout, t.root),
              1);
    EXPECT_EQ(out[0], 5);
}

TEST(HfdDecode, RoundTripOfAnEncodedImage)
{
    // A random walk: small differences are frequent, large ones rare, as in
    // real images, so codes run from short to long.
    const int lines = 40, samples = 97;
    std::mt19937 rng(6);
    std::normal_distribution<double> step(0.0, 6.0);
    std::vector<uint8_t> image(size_t(lines * samples));
    for (int l = 0; l < lines; ++l) {
        int v = int(rng() % 256);
        for (int s = 0; s < samples; ++s) {
            if (s) v = (v + int(std::lround(step(rng)))) & 0xFF;
            image[size_t(l * samples + s)] = uint8_t(v);
        }
    }
    std::vector<long> counts(KY_HFD_HISTOGRAM_COUNTS, 0);
    for (int l = 0; l < lines; ++l)
        for (int s = 1; s < samples; ++s) {
            int diff = image[size_t(l * samples + s - 1)] - image[size_t(l * samples + s)];
            ++counts[size_t(diff + 255)];
        }
    TreeOwner t(KylCreateHFDTree(counts.data()));
    ASSERT_NE(t.root, nullptr);
    std::map<int, std::string> codes;
    collect_codes(t.root, "", codes);

    std::vector<unsigned char> decoded(image.size(), 0);
    for (int l = 0; l < lines; ++l) {
        Bytes rec = encode_line(&image[size_t(l * samples)], samples, codes);
        EXPECT_EQ(decode(rec, &decoded[size_t(l * samples)], samples, t.root), samples) << "line " << l + 1;
    }
    EXPECT_EQ(decoded, image);

    // A record cut short decodes the pixels its codes reach and says how
    // many: the caller can tell a truncated line.
    Bytes rec = encode_line(&image[0], samples, codes);
    rec.resize(rec.size() / 2);
    std::vector<unsigned char> line(samples, 0);
    long got = decode(rec, line.data(), samples, t.root);
    EXPECT_GT(got, 1);
    EXPECT_LT(got, samples);
    EXPECT_TRUE(std::equal(line.begin(), line.begin() + got, image.begin()));
    EXPECT_EQ(line[size_t(samples - 1)], 0);
}

namespace {

struct Label {
    ODLTREE root = nullptr;
    explicit Label(std::string text) { root = OdlParseLabelString(text.data(), nullptr, 0, 1); }
    ~Label() { OdlFreeTree(root); }
};

const char* name_of(ODLTREE node)
{
    char* value = nullptr;
    if (node == nullptr || KyKwdValuetoStr("NAME", node, &value) != 0) return "";
    return value;
}

}  // namespace

TEST(HfdHistogram, FindsTheEncodingHistogramBesideTheImage)
{
    struct Row {
        const char* label;
        const char* expected_name;  // "" = none found
    } rows[] = {
        // ITEMS must exceed 510.
        {"OBJECT = HISTOGRAM\n NAME = ENCODING_HISTOGRAM\n ITEMS = 510\nEND_OBJECT = HISTOGRAM\n"
         "OBJECT = IMAGE\n LINES = 1\nEND_OBJECT = IMAGE\nEND\n",
         ""},
        {"OBJECT = HISTOGRAM\n NAME = ENCODING_HISTOGRAM\n ITEMS = 511\nEND_OBJECT = HISTOGRAM\n"
         "OBJECT = IMAGE\n LINES = 1\nEND_OBJECT = IMAGE\nEND\n",
         "ENCODING_HISTOGRAM"},
        // The first fitting one in label order, also after the IMAGE; a
        // plain image histogram is passed over.
        {"OBJECT = IMAGE\n LINES = 1\nEND_OBJECT = IMAGE\n"
         "OBJECT = HISTOGRAM\n NAME = IMAGE_HISTOGRAM\n ITEMS = 600\nEND_OBJECT = HISTOGRAM\n"
         "OBJECT = HISTOGRAM\n NAME = HFD_ENCODING\n ITEMS = 511\nEND_OBJECT = HISTOGRAM\n"
         "OBJECT = HISTOGRAM\n NAME = ENCODING_2\n ITEMS = 511\nEND_OBJECT = HISTOGRAM\nEND\n",
         "HFD_ENCODING"},
        // The class name may say it instead of NAME (the Voyager labels).
        {"OBJECT = ENCODING_HISTOGRAM\n ITEMS = 511\n NAME = X\nEND_OBJECT = ENCODING_HISTOGRAM\n"
         "OBJECT = IMAGE\n LINES = 1\nEND_OBJECT = IMAGE\nEND\n",
         "X"},
        // An ITEMS value that is no integer is passed over.
        {"OBJECT = HISTOGRAM\n NAME = ENCODING\n ITEMS = 'many'\nEND_OBJECT = HISTOGRAM\n"
         "OBJECT = IMAGE\n LINES = 1\nEND_OBJECT = IMAGE\nEND\n",
         ""},
    };
    for (const Row& r : rows) {
        Label label(r.label);
        ASSERT_NE(label.root, nullptr) << r.label;
        ODLTREE image = OdlFindObjDesc(label.root, "IMAGE", nullptr, nullptr, 0, ODL_SCOPE_SUBTREE);
        ASSERT_NE(image, nullptr);
        ODLTREE found = KyFindEncodingHistogram(image);
        EXPECT_STREQ(name_of(found), r.expected_name) << r.label;
    }

    Label label("OBJECT = TABLE\n ROWS = 1\nEND_OBJECT = TABLE\nEND\n");
    ky_errno = 0;
    EXPECT_EQ(KyFindEncodingHistogram(label.root->first_child), nullptr);
    EXPECT_EQ(ky_errno, KY_ERR_MISSING_ARGUMENT);
    ODLTREE lone = OdlNewObjDesc("IMAGE", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    EXPECT_EQ(KyFindEncodingHistogram(lone), nullptr);
    EXPECT_EQ(ky_errno, KY_ERR_TREE_SHAPE);
    OdlFreeTree(lone);
}

// The Voyager 1 narrow-angle image C3438954.IMQ: 861 variable-length
// records; the encoding histogram (511 little-endian 32-bit counts) in
// records 58-60, the image histogram (256 counts) in records 56-57 and the
// 800 image lines, 800 pixels plus a 36-byte suffix each, from record 62.
TEST(HfdCorpus, VoyagerImageHistogramMatchesItsLabel)
{
    std::string path = std::string(QUORVEL_CORPUS_DIR) + "/rms-pdsparser/test_files/C3438954.IMQ";
    KyStreamStruct* s = KylOpenStream(path.c_str(), KY_VARIABLE_LENGTH, 836, 861, "r");
    ASSERT_NE(s, nullptr);
    std::vector<Bytes> records;
    for (;;) {
        char* buf = nullptr;
        long n = 0;
        int rc = KylReadStream(s, 0, &buf, -1, &n);
        if (rc != 0) break;
        records.emplace_back(buf, buf + n);
    }
    KylCloseStream(s);
    ASSERT_EQ(records.size(), 861u);

    auto counts_from = [&](int first_record, int last_record, size_t items) {
        Bytes bytes;
        for (int r = first_record; r <= last_record; ++r)
            bytes.insert(bytes.end(), records[size_t(r - 1)].begin(), records[size_t(r - 1)].end());
        std::vector<long> counts(items);
        for (size_t i = 0; i < items; ++i)
            counts[i] = long(uint32_t(bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                                      uint32_t(bytes[4 * i + 3]) << 24));
        return counts;
    };
    std::vector<long> encoding = counts_from(58, 60, 511);
    std::vector<long> expected = counts_from(56, 57, 256);

    ASSERT_EQ(KylHFDProbe(encoding.data()), 0);
    TreeOwner t(KylCreateHFDTree(encoding.data()));
    ASSERT_NE(t.root, nullptr);
    std::vector<long> histogram(256, 0);
    std::vector<unsigned char> line(836);
    for (int l = 0; l < 800; ++l) {
        const Bytes& rec = records[size_t(61 + l)];
        long got = decode(rec, line.data(), long(line.size()), t.root);
        ASSERT_EQ(got, 836) << "line " << l + 1 << " decodes short";
        for (int x = 0; x < 800; ++x) ++histogram[line[size_t(x)]];
    }
    long total = 0;
    for (long c : histogram) total += c;
    EXPECT_EQ(total, 640000);
    EXPECT_EQ(histogram, expected);
}

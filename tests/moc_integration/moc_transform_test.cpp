// Transform decoding: the two inverse transforms, fragments whose blocks
// carry their mean value alone (which need no coefficient table), block
// order and groups, and the coefficient machinery (trees, escapes, spacing,
// sending order) driven through a small code table made up here.
#include <cmath>

#include "moc_fixture.h"

using mocenc::Bytes;

namespace {

int16_t coef0_only_sample(void (*inv)(const int16_t*, int16_t*), int coef0)
{
    int16_t b[256] = {};
    b[0] = int16_t(uint16_t(coef0));
    inv(b, b);
    for (int i = 1; i < 256; ++i)
        EXPECT_EQ(b[i], b[0]) << i;
    return b[0];
}

std::vector<uint8_t> run(const Bytes& data, long h, long w, int transform, int spacing, int levels, int* err,
                         const moc_coef_table* tables = nullptr)
{
    return transform_decomp_main(data.data(), data.size(), h, w, transform, spacing, levels, err, 0, tables);
}

}  // namespace

TEST_F(MocTest, InverseTransformsOfAMeanValue)
{
    EXPECT_EQ(coef0_only_sample(invFwht16x16, 256 * 100), 100);
    EXPECT_EQ(coef0_only_sample(invFdct16x16, 256 * 100), 101);
    EXPECT_EQ(coef0_only_sample(invFwht16x16, 65535), 255);  // clamped

    // One sequency step: coefficient (0, 1) alone changes sign once along
    // each row, half way.
    int16_t b[256] = {};
    b[0] = 256 * 100;
    b[1] = 256 * 10;
    invFwht16x16(b, b);
    EXPECT_EQ(b[0], 110);
    EXPECT_EQ(b[7], 110);
    EXPECT_EQ(b[8], 90);
    EXPECT_EQ(b[16 * 15 + 15], 90);
}

// Mean-only blocks through each transform kind, d the scaled mean of each
// block; blocks go down each block column, then to the next column.
TEST_F(MocTest, MeanOnlyFragmentsDecodeInEveryKind)
{
    const long h = 32, w = 48;  // 2 block rows, 3 block columns
    const Bytes d = {0, 255, 40, 41, 128, 7};
    const uint16_t minDC = 1000, maxDC = 1000 + 200 * 256;
    const Bytes data = mocenc::encode_dc_only(h, w, d, minDC, maxDC);
    for (int kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        int err = -1;
        const auto img = run(data, h, w, kind, 1, 1, &err);
        ASSERT_EQ(err, 0);
        ASSERT_EQ(img.size(), size_t(h * w));
        for (long k = 0; k < 6; ++k) {
            const long bx = k / 2, by = k % 2;
            const int coef0 = (d[size_t(k)] * (maxDC - minDC)) / 255 + minDC;
            int want0;
            if (kind == 0)
                want0 = std::min(255, coef0 >> 8);
            else if (kind == 1)
                want0 = std::min(255, int(coef0 / 2.0 / 127.0 + 0.5));
            else
                want0 = coef0 & 0xFF;
            const uint8_t* top_left = &img[size_t(by * 16 * w + bx * 16)];
            EXPECT_EQ(top_left[0], want0) << k;
            EXPECT_EQ(top_left[15 * w + 15], kind == 2 ? 0 : want0) << k;
        }
    }
}

TEST_F(MocTest, GroupsOutsideTheCountGiveAZeroFragment)
{
    mocenc::BitWriter bw;
    bw.field(0, 3);
    bw.field(1, 3);  // group 1 with one group only
    int err = -1;
    const auto img = run(bw.bytes, 16, 32, 0, 1, 1, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(img, std::vector<uint8_t>(16 * 32, 0));

    // Data that end inside the stream: 1031 and no image.
    const Bytes cut = mocenc::encode_dc_only(16, 32, {9, 9}, 0, 65280);
    err = -1;
    EXPECT_TRUE(run(Bytes(cut.begin(), cut.end() - 1), 16, 32, 0, 1, 1, &err).empty());
    EXPECT_EQ(err, MOC_ERR_XFORM_EXHAUSTED);
    EXPECT_EQ(notes().back(), "read_moc readbits: Unable to read 8 bits, error 1031");
}

// A complete code of 25 entries made up for the test (7 of 4 bits, 18 of
// 5), standing in for table 0: the tree, escapes, spacing and the sending
// order of the coefficients.
TEST_F(MocTest, CoefficientsDecodeThroughAGivenTable)
{
    uint8_t lens[25];
    uint32_t codes[25];
    std::string sent[25];
    for (int n = 0, canon = 0; n < 25; ++n) {
        lens[n] = n < 7 ? 4 : 5;
        if (n == 7)
            canon <<= 1;
        codes[n] = 0;
        for (int i = 0; i < lens[n]; ++i) {
            const int b = (canon >> (lens[n] - 1 - i)) & 1;  // first bit sent first
            sent[n] += b ? '1' : '0';
            codes[n] |= uint32_t(b) << i;
        }
        ++canon;
    }
    moc_coef_table tables[MOC_COEF_TABLES] = {{25, lens, codes}};
    for (int t = 1; t < MOC_COEF_TABLES; ++t)
        tables[t] = moc_coef_tables[t];

    mocenc::BitWriter bw;
    bw.field(0, 3);      // the block's group
    bw.field(0, 16);     // minDC
    bw.field(255, 16);   // maxDC
    for (int k = 1; k < 256; ++k)
        bw.field(0, 3);  // every place uses table 0
    bw.field(77, 8);     // d: coefficient 0 = 77
    bw.field(250, 8);    // z: places 1 to 5 are sent
    bw.code(sent[12 + 3]);   // +3
    bw.code(sent[12 - 11]);  // -11
    bw.code(sent[0]);        // escape negative, then 15 bits of 1
    bw.field(1, 15);
    bw.code(sent[24]);       // escape positive, then 1000
    bw.field(1000, 15);
    bw.code(sent[12]);       // 0
    int err = -1;
    const auto img = run(bw.bytes, 16, 16, 2, 2, 1, &err, tables);
    ASSERT_EQ(err, 0);
    ASSERT_EQ(img.size(), 256u);
    EXPECT_EQ(img[0], 77);
    EXPECT_EQ(img[1], 6);                       // (0, 1): place 1
    EXPECT_EQ(img[16], uint8_t(-22));           // (1, 0): place 2
    EXPECT_EQ(img[17], uint8_t(-32767 * 2));    // (1, 1): place 3, low byte
    EXPECT_EQ(img[2], uint8_t(2000 & 0xFF));    // (0, 2): place 4
    EXPECT_EQ(img[32], 0);                      // (2, 0): place 5
    for (int i : {3, 18, 33, 255})
        EXPECT_EQ(img[size_t(i)], 0) << i;

    // The built-in tables are refused by name instead.
    err = -1;
    EXPECT_TRUE(run(bw.bytes, 16, 16, 2, 2, 1, &err).empty());
    EXPECT_EQ(err, MOC_ERR_TABLE_MISSING);
    EXPECT_NE(notes().back().find("transform coefficient table 0 (25 entries)"), std::string::npos);
}

TEST_F(MocTest, SendingOrderRisesWithDistance)
{
    EXPECT_EQ(moc_trans[0], 0);
    EXPECT_EQ(moc_trans[1], 1);        // (0, 1)
    EXPECT_EQ(moc_trans[16], 2);       // (1, 0)
    EXPECT_EQ(moc_trans[17], 3);       // (1, 1)
    EXPECT_EQ(moc_trans[2], 4);        // (0, 2) before (2, 0)
    EXPECT_EQ(moc_trans[32], 5);
    EXPECT_EQ(moc_trans[255], 255);    // (15, 15)
}

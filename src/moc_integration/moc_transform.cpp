// moc_transform.cpp - MOC transform decompression.
//
// Format: one fragment of height x width samples (multiples of 16) cut into
// 16 x 16 blocks.  The stream, least significant bit of each byte first:
// the group (3 bits) of every block, block columns left to right, each top
// to bottom; then for each group that has blocks its mean-value range
// (minDC, maxDC, 16 bits each) and the code table (3 bits) of each
// coefficient place 1 to 255; then its blocks, in the same column order:
// the scaled mean d (8 bits), the count z of trailing zero coefficients
// (8 bits) and the coefficients of places 1 to 255 - z, each a prefix code of
// the group's table for that place (or an escape and 15 bits).  The
// coefficients, times the spacing, go back through the inverse Walsh-
// Hadamard or cosine transform (or none).
//
// Limits: the bit reader never reads past the data (error 1031); a group
// number at or above the number of groups gives an all-zero fragment.  A
// coefficient from a table this decoder does not have (moc_tables.cpp)
// refuses the fragment with error 1032 naming the table; blocks that carry
// their mean value alone need no table and decode.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <new>

#include "moc_internal.h"

namespace {

constexpr uint32_t kEscapeNegative = 1u << 24;
constexpr uint32_t kEscapePositive = 1u << 25;

// Bits are fetched least significant first.  After the end of the data a
// request that the queue cannot serve fails with 1031; nothing is read
// again from the start.
struct bitStruct {
    const uint8_t* byteQueue;
    uint32_t queueSize;
    uint32_t byteCount = 0;
    uint32_t bitQueue = 0;
    uint8_t bitCount = 0;
};

// The error of the fragment so far: the first one sticks and stops the
// reads.
struct Status {
    int* ql_error;
    int auto_browse;
    bool failed() const { return *ql_error != 0; }
};

uint32_t readBits(int n, bitStruct* b, Status& st)
{
    if (st.failed())
        return 0;
    if (n > 24) {
        *st.ql_error = MOC_ERR_BITS_TOO_MANY;
        moc_note(st.auto_browse, true, "read_moc readBits: Was asked for more than 24 bits: %d, error %d", n,
                 *st.ql_error);
        return 0;
    }
    while (b->bitCount < n && b->bitCount <= 24 && b->byteCount < b->queueSize) {
        b->bitQueue |= uint32_t(b->byteQueue[b->byteCount++]) << b->bitCount;
        b->bitCount = uint8_t(b->bitCount + 8);
    }
    if (b->bitCount < n) {
        *st.ql_error = MOC_ERR_XFORM_EXHAUSTED;
        moc_note(st.auto_browse, true, "read_moc readbits: Unable to read %d bits, error %d", n, *st.ql_error);
        return 0;
    }
    const uint32_t r = n ? b->bitQueue & ((1u << n) - 1) : 0;
    b->bitQueue = n < 32 ? b->bitQueue >> n : 0;
    b->bitCount = uint8_t(b->bitCount - n);
    return r;
}

// Coefficient code tree.  Nodes live in one pool per table.
struct bittree {
    uint32_t value = 0;
    uint8_t count = 0;
    uint32_t code = 0;
    bittree* zero = nullptr;
    bittree* one = nullptr;
};
struct Tree {
    std::vector<bittree> leaves;   // one per table entry, sorted
    std::vector<std::unique_ptr<bittree>> inner;
    bittree* root = nullptr;
};

uint32_t bitReverse(uint32_t num)
{
    uint32_t r = 0;
    for (int i = 0; i < 32; ++i)
        r |= ((num >> i) & 1u) << (31 - i);
    return r;
}

// The run [start, start + size) of entries sorted by their reversed codes;
// those whose code has `bit` clear come first and form the zero side.  An
// empty side (a code that is not complete) stays absent.
bittree* makeTree(Tree& t, size_t start, size_t size, int bit)
{
    if (size == 0)
        return nullptr;
    if (size == 1 || bit >= 32)
        return &t.leaves[start];
    size_t zeros = 0;
    while (zeros < size && !((t.leaves[start + zeros].code >> bit) & 1u))
        ++zeros;
    t.inner.push_back(std::make_unique<bittree>());
    bittree* n = t.inner.back().get();
    n->zero = makeTree(t, start, zeros, bit + 1);
    n->one = makeTree(t, start + zeros, size - zeros, bit + 1);
    return n;
}

void initBlock(const moc_coef_table* tables, std::array<Tree, MOC_COEF_TABLES>& trees)
{
    for (int i = 0; i < MOC_COEF_TABLES; ++i) {
        const moc_coef_table& c = tables[i];
        if (!c.lens || !c.codes || c.size < 2)
            continue;
        Tree& t = trees[size_t(i)];
        t.leaves.resize(size_t(c.size));
        for (int n = 0; n < c.size; ++n) {
            bittree& e = t.leaves[size_t(n)];
            e.value = n == 0 ? kEscapeNegative : n == c.size - 1 ? kEscapePositive : uint32_t(n - c.size / 2);
            e.count = c.lens[n];
            e.code = c.codes[n];
        }
        std::sort(t.leaves.begin(), t.leaves.end(),
                  [](const bittree& a, const bittree& b) { return bitReverse(a.code) < bitReverse(b.code); });
        t.root = makeTree(t, 0, t.leaves.size(), 0);
    }
}

int16_t readCoef(int encoding, const std::array<Tree, MOC_COEF_TABLES>& trees, bitStruct* b, Status& st)
{
    const bittree* n = trees[size_t(encoding)].root;
    if (!n) {
        if (!st.failed()) {
            *st.ql_error = MOC_ERR_TABLE_MISSING;
            moc_note(st.auto_browse, true,
                     "read_moc: transform coefficient table %d (%d entries) is not built into this decoder; the "
                     "fragment cannot be decoded, error %d",
                     encoding, moc_coef_tables[encoding].size, *st.ql_error);
        }
        return 0;
    }
    while (n->zero || n->one) {
        const uint32_t bit = readBits(1, b, st);
        if (st.failed())
            return 0;
        n = bit ? n->one : n->zero;
        if (!n) {  // a gap in an incomplete code: the data do not fit it
            *st.ql_error = MOC_ERR_XFORM_EXHAUSTED;
            return 0;
        }
    }
    if (n->value == kEscapeNegative)
        return int16_t(uint16_t(readBits(15, b, st) | 0x8000u));
    if (n->value == kEscapePositive)
        return int16_t(readBits(15, b, st));
    return int16_t(int32_t(n->value));
}

// Walsh matrix in sequency order: row k is natural-order Hadamard row
// bitreverse4(gray(k)).
struct Walsh {
    int m[16][16];
    Walsh()
    {
        for (int k = 0; k < 16; ++k) {
            const int g = k ^ (k >> 1);
            const int h = ((g & 1) << 3) | ((g & 2) << 1) | ((g & 4) >> 1) | ((g & 8) >> 3);
            for (int b = 0; b < 16; ++b)
                m[k][b] = __builtin_popcount(unsigned(h & b)) % 2 ? -1 : 1;
        }
    }
};
const Walsh kWalsh;

void invFwht16_row(int32_t* v)
{
    int32_t out[16];
    for (int k = 0; k < 16; ++k) {
        int32_t s = 0;
        for (int j = 0; j < 16; ++j)
            s += kWalsh.m[k][j] * v[j];
        out[k] = s;
    }
    std::copy(out, out + 16, v);
}

void invFwht16_col(int32_t* block, int col)
{
    int32_t v[16];
    for (int r = 0; r < 16; ++r)
        v[r] = block[r * 16 + col];
    invFwht16_row(v);
    for (int r = 0; r < 16; ++r)
        block[r * 16 + col] = v[r];
}

struct Cosines {
    double c[16];  // cosineDouble: cos(k pi / 32)
    Cosines()
    {
        for (int k = 0; k < 16; ++k)
            c[k] = std::cos(k * M_PI / 32.0);
    }
    // cos(m pi / 32) for any m >= 0, from the 16 entries.
    double at(int m) const
    {
        m %= 64;
        const double sign = m >= 32 ? -1.0 : 1.0;
        m %= 32;
        return m <= 16 ? sign * (m == 16 ? 0.0 : c[m]) : -sign * c[32 - m];
    }
};
const Cosines kCos;

void DCTinv16Double(double* v)
{
    double out[16];
    for (int n = 0; n < 16; ++n) {
        double s = v[0] / std::sqrt(2.0);
        for (int k = 1; k < 16; ++k)
            s += v[k] * kCos.at((2 * n + 1) * k);
        out[n] = s;
    }
    std::copy(out, out + 16, v);
}

uint8_t clamp_sample(long v) { return uint8_t(std::clamp(v, 0L, 255L)); }

// One 16 x 16 block with its top left sample at (x, y).  Nothing is stored
// when a read fails.
void readBlock(int transform, int spacing, uint16_t minDC, uint16_t rangeDC, const uint8_t* var, long x, long y,
               long xSize, uint8_t* image, const std::array<Tree, MOC_COEF_TABLES>& trees, bitStruct* b, Status& st)
{
    int16_t sent[256] = {};
    const uint32_t d = readBits(8, b, st);
    sent[0] = int16_t(uint16_t(d * rangeDC / 255 + minDC));
    const uint32_t z = readBits(8, b, st);
    for (uint32_t k = 1; k + z <= 255 && !st.failed(); ++k) {
        const int16_t c = readCoef(var[k], trees, b, st);
        sent[k] = int16_t(uint16_t(int64_t(c) * spacing));
    }
    if (st.failed())
        return;
    int16_t block[256];
    for (int p = 0; p < 256; ++p)  // reorder
        block[p] = sent[moc_trans[p]];
    if (transform == 0)
        invFwht16x16(block, block);
    else if (transform == 1)
        invFdct16x16(block, block);
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i)
            image[size_t(y + j) * size_t(xSize) + size_t(x + i)] = uint8_t(block[j * 16 + i] & 0xFF);
}

}  // namespace

void invFwht16x16(const int16_t* in, int16_t* out)
{
    int32_t b[256];
    b[0] = uint16_t(in[0]);
    for (int p = 1; p < 256; ++p)
        b[p] = in[p];
    for (int r = 0; r < 16; ++r)
        invFwht16_row(b + r * 16);
    for (int c = 0; c < 16; ++c)
        invFwht16_col(b, c);
    for (int p = 0; p < 256; ++p)
        out[p] = clamp_sample(b[p] >> 8);
}

void invFdct16x16(const int16_t* in, int16_t* out)
{
    double b[256], t[256];
    b[0] = uint16_t(in[0]);
    for (int p = 1; p < 256; ++p)
        b[p] = in[p];
    for (int r = 0; r < 16; ++r)
        DCTinv16Double(b + r * 16);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            t[c * 16 + r] = b[r * 16 + c];
    for (int r = 0; r < 16; ++r)
        DCTinv16Double(t + r * 16);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            out[r * 16 + c] = clamp_sample(long(t[c * 16 + r] / 127.0 + 0.5));
}

std::vector<uint8_t> transform_decomp_main(const uint8_t* data, size_t len, long height, long width,
                                           int transform, int spacing, int numLevels, int* ql_error,
                                           int auto_browse, const moc_coef_table* tables)
{
    *ql_error = 0;
    if (!tables)
        tables = moc_coef_tables;
    Status st{ql_error, auto_browse};
    std::vector<uint8_t> none;
    if (height <= 0 || width <= 0 || height % 16 || width % 16 || numLevels < 1 || numLevels > 8)
        return none;
    bitStruct b{data, uint32_t(std::min<size_t>(len, UINT32_MAX))};
    const long cols = width / 16, rows = height / 16;
    const size_t numBlocks = size_t(cols) * size_t(rows);
    // The group list alone takes 3 bits a block: a shorter stream cannot
    // hold the fragment, and the image need not be made for it.
    if (numBlocks * 3 > uint64_t(b.queueSize) * 8) {
        *ql_error = MOC_ERR_XFORM_EXHAUSTED;
        moc_note(auto_browse, true, "read_moc readbits: Unable to read %d bits, error %d", 3, *ql_error);
        return none;
    }
    std::vector<uint8_t> image;
    try {
        image.assign(size_t(width) * size_t(height), 0);
    } catch (const std::bad_alloc&) {
        *ql_error = MOC_ERR_XFORM_IMAGE;
        moc_note(auto_browse, false, "transform_decomp_main: Not enough memory for image, error %d", *ql_error);
        return none;
    }
    std::vector<long> counts(size_t(numLevels), 0);
    std::vector<uint8_t> groups;
    try {
        groups.resize(numBlocks);
    } catch (const std::bad_alloc&) {
        *ql_error = MOC_ERR_GROUP_LIST;
        moc_note(auto_browse, true, "read_moc readGroups: Not enough memory for decoding of image, error %d",
                 *ql_error);
        return none;
    }
    for (size_t k = 0; k < numBlocks; ++k)  // readGroups
        groups[k] = uint8_t(readBits(3, &b, st));
    if (st.failed())
        return none;
    // A block's group names one of the fragment's numLevels groups; a group
    // number at or above that count is no group the stream describes, and
    // the format ends the fragment there: it stands, all zero, as decoded.
    for (uint8_t g : groups) {
        if (g >= numLevels)
            return image;
        ++counts[g];
    }

    std::array<Tree, MOC_COEF_TABLES> trees;
    initBlock(tables, trees);
    for (int g = 0; g < numLevels && !st.failed(); ++g) {
        if (!counts[size_t(g)])
            continue;
        const uint16_t minDC = uint16_t(readBits(16, &b, st));
        const uint16_t maxDC = uint16_t(readBits(16, &b, st));
        const uint16_t rangeDC = uint16_t(maxDC - minDC);
        uint8_t var[256] = {};
        for (int k = 1; k < 256; ++k)
            var[k] = uint8_t(readBits(3, &b, st));
        size_t k = 0;
        for (long bx = 0; bx < cols && !st.failed(); ++bx)
            for (long by = 0; by < rows && !st.failed(); ++by, ++k)
                if (groups[k] == g)
                    readBlock(transform, spacing, minDC, rangeDC, var, 16 * bx, 16 * by, width, image.data(), trees,
                              &b, st);
    }
    if (st.failed())
        return none;
    return image;
}

// Clementine compressed images: 8-bit images coded with a JPEG-like block
// transform (8x8 blocks, zig-zag order, DC prediction, run/size Huffman
// coding) but without markers or byte stuffing, with the tables in a fixed
// header, and reconstructed at estimated bin centroids rather than at bin
// centres: the data are decoded twice, once to gather a histogram of every
// quantised level at every coefficient position and once to reconstruct.
//
// Layout (16-bit words little-endian):
//   0    scale factor S
//   2    64 quantiser words, natural order (low byte used)
//   130  16 DC code-length counts (lengths 1..16), at most 12 codes in all
//   162  12 DC symbols (magnitude categories)
//   174  16 AC code-length counts, at most 162 codes in all
//   206  162 AC symbols (run/size bytes)
//   368  entropy-coded bits to the end of the file, MSB first
// The image is coded in panels of 32 lines from the top; each panel holds 4
// rows of ceil(samples / 8) blocks in raster order; the DC predictor starts
// at 0 in every panel. Lines below the last whole panel are not coded.
//
// Limits: 1..32767 lines and samples; a header that would make the decoder
// leave its tables (code counts above 12 or 162, lengths that are not a
// prefix code, DC categories above 16, a zero quantiser step) is refused;
// data that end before the last panel, or hold a bit string that matches no
// code, fail with the line where it happened. Quantised levels outside
// -256..256 are not counted and are reconstructed as themselves; runs past
// the 63rd coefficient are dropped.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ky_decomp.h"

namespace {

constexpr const char* kName = "clmdcmp";
constexpr int kPanelLines = 32;
constexpr int kLevelLimit = 256;  // histogram and reconstruction levels -256..256
constexpr int kLevels = 2 * kLevelLimit + 1;
constexpr int kMaxDCCodes = 12;
constexpr int kMaxACCodes = 162;
constexpr int kMaxDCCategory = 16;

// Zig-zag index to natural (8 x row + column) index.
constexpr int zzseq[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                           12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                           35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                           58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Decoding table of one canonical Huffman code; lengths without codes have
// maxcode -1.
struct HuffTable {
    int mincode[17];
    int maxcode[17];
    int valptr[17];
    unsigned char vals[kMaxACCodes];
    int count;  // codes in all
};

// Bit source over the entropy-coded bytes. Past the end it delivers zero
// bits and sets `overrun`, which the panels check after every block row.
struct BitStream {
    const unsigned char* outstring;
    long size;
    long bytesout;
    unsigned BitBuffer;
    unsigned BitBuffMask;
    bool overrun;
};

// All state of one decoding.
struct Decoder {
    float Q[64];       // quantiser steps, zig-zag order
    float qtable[64];  // steps with the inverse transform's factors folded in
    HuffTable dc, ac;
    std::vector<int64_t> DCTHist;  // 64 x kLevels counters
    std::vector<float> Rn;         // 64 x kLevels reconstruction levels (quantiser steps)
    int ULS[64];                   // quantised levels of the block in hand, zig-zag order
    float U[64];                   // the block in hand, natural order
};

unsigned word_at(const unsigned char* p, int index)
{
    return static_cast<unsigned>(p[2 * index]) | static_cast<unsigned>(p[2 * index + 1]) << 8;
}

unsigned BitStream_read(BitStream* bs, int w)
{
    unsigned result = 0;
    for (int i = 0; i < w; ++i) {
        if (bs->BitBuffMask == 0) {
            if (bs->bytesout < bs->size) {
                bs->BitBuffer = bs->outstring[bs->bytesout];
            } else {
                bs->BitBuffer = 0;
                bs->overrun = true;
            }
            ++bs->bytesout;
            bs->BitBuffMask = 0x80;
        }
        result = (result << 1) | ((bs->BitBuffer & bs->BitBuffMask) ? 1u : 0u);
        bs->BitBuffMask >>= 1;
    }
    return result;
}

// Builds the decoding table of one code from its 16 counts and symbols
// (genhuffsize, genhuffcode, gendectbls). Returns 0, or 1 after a report when
// the counts exceed `max_codes` or do not form a prefix code.
int inithuffcode(HuffTable* t, const unsigned char* counts, const unsigned char* symbols, int max_codes,
                 const char* which)
{
    long total = 0;
    for (int l = 1; l <= 16; ++l) total += word_at(counts, l - 1);
    if (total > max_codes) {
        KylReportError(KY_ERR_DECOMPRESSED, "%s: the %s code-length counts add up to %ld codes; at most %d fit.",
                       kName, which, total, max_codes);
        return 1;
    }
    if (total == 0) {
        KylReportError(KY_ERR_DECOMPRESSED, "%s: the %s code-length counts define no code.", kName, which);
        return 1;
    }
    t->count = static_cast<int>(total);
    std::memcpy(t->vals, symbols, static_cast<size_t>(max_codes));
    int code = 0, k = 0;
    for (int l = 1; l <= 16; ++l) {
        int n = static_cast<int>(word_at(counts, l - 1));
        if (n == 0) {
            t->maxcode[l] = -1;
            t->mincode[l] = 0;
            t->valptr[l] = 0;
        } else {
            t->valptr[l] = k;
            t->mincode[l] = code;
            code += n;
            // A canonical code of length l must fit l bits.
            if (code > (1 << l)) {
                KylReportError(KY_ERR_DECOMPRESSED,
                               "%s: the %s code-length counts are not a prefix code (%d codes of length %d "
                               "do not fit).",
                               kName, which, n, l);
                return 1;
            }
            t->maxcode[l] = code - 1;
            k += n;
        }
        code <<= 1;
    }
    return 0;
}

// Reads and checks the header; fills the quantiser and Huffman tables.
int read_header(Decoder* d, const unsigned char* data, long size)
{
    if (size < KY_CLEMENTINE_HEADER_BYTES) {
        KylReportError(KY_ERR_DECOMPRESSED, "%s: the compressed image header is %ld bytes long; %d are needed.",
                       kName, size, KY_CLEMENTINE_HEADER_BYTES);
        return 1;
    }
    // init_qt: steps from the scale factor and the table.
    const unsigned scalef = word_at(data, 0);
    float step[64];
    for (int k = 0; k < 64; ++k) {
        unsigned t = word_at(data + 2, k) & 0xFF;
        float product = static_cast<float>(t) * static_cast<float>(scalef);
        float divisor = std::floor(static_cast<float>(product / 64.0 + 0.5));
        if (divisor <= 0.0f) {
            KylReportError(KY_ERR_DECOMPRESSED,
                           "%s: quantiser entry %d (%u) with scale factor %u gives a zero quantiser step.", kName, k,
                           t, scalef);
            return 1;
        }
        step[k] = 4096.0f / divisor;
    }
    // The inverse transform below sums plain cosines, so the factors
    // C(u) C(v) / 4 of the orthonormal inverse DCT are folded in here.
    const float c0 = static_cast<float>(1.0 / std::sqrt(2.0));
    for (int i = 0; i < 64; ++i) {
        int k = zzseq[i];
        int v = k / 8, u = k % 8;
        float cu = u == 0 ? c0 : 1.0f, cv = v == 0 ? c0 : 1.0f;
        d->Q[i] = step[k];
        d->qtable[i] = step[k] * cu * cv / 4.0f;
    }
    // readhufftbls
    if (inithuffcode(&d->dc, data + 130, data + 162, kMaxDCCodes, "DC") != 0) return 1;
    if (inithuffcode(&d->ac, data + 174, data + 206, kMaxACCodes, "AC") != 0) return 1;
    for (int i = 0; i < d->dc.count; ++i) {
        if (d->dc.vals[i] > kMaxDCCategory) {
            KylReportError(KY_ERR_DECOMPRESSED, "%s: DC symbol %d is the category %d; at most %d is possible.", kName,
                           i, d->dc.vals[i], kMaxDCCategory);
            return 1;
        }
    }
    return 0;
}

// One Huffman symbol, or -1 when no code of up to 16 bits matches.
int decode_symbol(const HuffTable& t, BitStream* bs)
{
    int code = static_cast<int>(BitStream_read(bs, 1));
    int l = 1;
    while (code > t.maxcode[l]) {
        if (++l > 16) return -1;
        code = 2 * code + static_cast<int>(BitStream_read(bs, 1));
    }
    int index = t.valptr[l] + code - t.mincode[l];
    if (index < 0 || index >= t.count) return -1;
    return t.vals[index];
}

int extend(unsigned v, int c)
{
    if (c == 0) return 0;
    if (v & (1u << (c - 1))) return static_cast<int>(v);
    return static_cast<int>(v) - ((1 << c) - 1);
}

// Decodes one block's 64 levels into d->ULS (the DC entry is the
// difference). Returns false when a bit string matches no code.
bool decode(Decoder* d, BitStream* bs)
{
    int* u = d->ULS;
    std::memset(u, 0, sizeof d->ULS);
    int c = decode_symbol(d->dc, bs);
    if (c < 0) return false;
    u[0] = extend(BitStream_read(bs, c), c);
    for (int k = 1; k < 64;) {
        int rs = decode_symbol(d->ac, bs);
        if (rs < 0) return false;
        if (rs == 0x00) break;
        if (rs == 0xF0) {
            k += 16;
            continue;
        }
        int run = rs >> 4, s = rs & 15;
        k += run;
        int value = extend(BitStream_read(bs, s), s);
        if (k < 64) u[k] = value;  // a run past the last coefficient is dropped
        ++k;
    }
    return true;
}

// Adds the difference to the panel's 16-bit predictor and makes the DC
// entry the absolute level.
void apply_dc_prediction(Decoder* d, int16_t* predictor)
{
    *predictor = static_cast<int16_t>(static_cast<uint16_t>(*predictor + d->ULS[0]));
    d->ULS[0] = *predictor;
}

int level_index(int level) { return level + kLevelLimit; }

bool in_table(int level) { return level >= -kLevelLimit && level <= kLevelLimit; }

// Reports why a panel stopped: data ended or a code matched nothing.
int panel_failure(const BitStream* bs, long line, const char* pass)
{
    if (bs->overrun)
        return KylReportError(KY_ERR_DECOMPRESSED, "%s: the compressed data end before line %ld (%s pass).", kName,
                              line, pass);
    return KylReportError(KY_ERR_DECOMPRESSED, "%s: the compressed data hold an invalid code near line %ld (%s pass).",
                          kName, line, pass);
}

// First pass over one panel: the histogram of every level at every position.
int getDCTHist(Decoder* d, BitStream* bs, long first_line, long cols)
{
    const long blocks = (cols + 7) / 8;
    int16_t predictor = 0;
    for (int r = 0; r < kPanelLines / 8; ++r) {
        for (long c = 0; c < blocks; ++c) {
            if (!decode(d, bs)) return panel_failure(bs, first_line + 8 * r + 1, "first") + 1;
            apply_dc_prediction(d, &predictor);
            for (int i = 0; i < 64; ++i)
                if (in_table(d->ULS[i])) ++d->DCTHist[static_cast<size_t>(i * kLevels + level_index(d->ULS[i]))];
        }
        if (bs->overrun) return panel_failure(bs, first_line + 8 * r + 1, "first") + 1;
    }
    return 0;
}

// Reconstruction levels: the centroid of each bin under a density
// interpolated linearly between neighbouring bin counts.
void getRn(Decoder* d)
{
    for (int i = 0; i < 64; ++i) {
        const float q = d->Q[i];
        const int64_t* h = &d->DCTHist[static_cast<size_t>(i * kLevels)];
        float* rn = &d->Rn[static_cast<size_t>(i * kLevels)];
        rn[level_index(-kLevelLimit)] = -kLevelLimit;
        rn[level_index(kLevelLimit)] = kLevelLimit;
        for (int j = -kLevelLimit + 1; j < kLevelLimit; ++j) {
            const float hj = static_cast<float>(h[level_index(j)]);
            const float jf = static_cast<float>(j);
            if (hj <= 0.0f) {
                rn[level_index(j)] = jf;
                continue;
            }
            const float hm = static_cast<float>(h[level_index(j - 1)]);
            const float hp = static_cast<float>(h[level_index(j + 1)]);
            const float lb = q * (jf - 0.5f), ub = q * (jf + 0.5f), m = jf * q;
            const float pm = hj, pmp = m * pm;
            const float a = std::ceil(lb);
            float phi = a / q - (jf - 1.0f);
            const float pa = hj * phi + hm * (1.0f - phi);
            const float pap = q * (jf * pa - hm * (1.0f - phi));
            const float b = std::ceil(ub);
            phi = b / q - jf;
            const float pb = hp * phi + hj * (1.0f - phi);
            const float pbp = q * (jf * pb + hp * phi);
            const float num = (m - a) * (pap + pmp) + (b - m) * (pbp + pmp);
            const float den = (m - a) * (pa + pm) + (b - m) * (pb + pm);
            const float level = num / den / q;
            // Steps so fine that the bin has no width define nothing better
            // than the level itself.
            rn[level_index(j)] = (den != 0.0f && std::isfinite(level)) ? level : jf;
        }
    }
}

// cos((2x + 1) u pi / 16), [x][u].
struct CosineTable {
    float c[8][8];
    CosineTable()
    {
        for (int x = 0; x < 8; ++x)
            for (int u = 0; u < 8; ++u) c[x][u] = static_cast<float>(std::cos((2 * x + 1) * u * M_PI / 16.0));
    }
};

// Inverse transform of d->U in place: with qtable's folded factors this is
// the orthonormal 8x8 inverse DCT, computed separably in single precision.
void core(Decoder* d)
{
    static const CosineTable cosines;
    float rows[64];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            float sum = 0.0f;
            for (int v = 0; v < 8; ++v) sum += cosines.c[y][v] * d->U[8 * v + u];
            rows[8 * y + u] = sum;
        }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            float sum = 0.0f;
            for (int u = 0; u < 8; ++u) sum += cosines.c[x][u] * rows[8 * y + u];
            d->U[8 * y + x] = sum;
        }
}

unsigned char to_pixel(float value)
{
    float x = std::floor(value + 128.0f + 0.5f);
    if (!(x > 0.0f)) return 0;  // also NaN
    if (x > 255.0f) return 255;
    return static_cast<unsigned char>(x);
}

// Second pass over one panel: reconstruct, transform and place the blocks.
int decomp(Decoder* d, BitStream* bs, unsigned char* Image, long first_line, long cols)
{
    const long blocks = (cols + 7) / 8;
    int16_t predictor = 0;
    for (int r = 0; r < kPanelLines / 8; ++r) {
        for (long c = 0; c < blocks; ++c) {
            if (!decode(d, bs)) return panel_failure(bs, first_line + 8 * r + 1, "second") + 1;
            apply_dc_prediction(d, &predictor);
            for (int i = 0; i < 64; ++i) {
                int level = d->ULS[i];
                float reconstructed = in_table(level) ? d->Rn[static_cast<size_t>(i * kLevels + level_index(level))]
                                                      : static_cast<float>(level);
                d->U[zzseq[i]] = d->qtable[i] * reconstructed;
            }
            core(d);
            const long x0 = 8 * c;
            const long width = cols - x0 < 8 ? cols - x0 : 8;  // the last block's surplus columns are dropped
            for (int y = 0; y < 8; ++y) {
                unsigned char* out = Image + (8L * r + y) * cols + x0;
                for (long x = 0; x < width; ++x) out[x] = to_pixel(d->U[8 * y + x]);
            }
        }
        if (bs->overrun) return panel_failure(bs, first_line + 8 * r + 1, "second") + 1;
    }
    return 0;
}

}  // namespace

int KylClementineProbe(const unsigned char* data, long size)
{
    if (data == nullptr) {
        KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: no compressed data.", kName);
        return 1;
    }
    Decoder d;
    return read_header(&d, data, size);
}

int KylClementineDecodeMemory(const unsigned char* data, long size, char* data_ptr, long lines, long samples)
{
    if (data == nullptr || data_ptr == nullptr) {
        KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: compressed data or image buffer is NULL.", kName);
        return 1;
    }
    if (lines < 1 || samples < 1 || lines > KY_CLEMENTINE_MAX_SIDE || samples > KY_CLEMENTINE_MAX_SIDE) {
        KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: an image of %ld lines and %ld samples cannot be decoded.", kName,
                       lines, samples);
        return 1;
    }
    Decoder d;
    if (read_header(&d, data, size) != 0) return 1;
    if (size == KY_CLEMENTINE_HEADER_BYTES) {
        KylReportError(KY_ERR_DECOMPRESSED, "%s: no compressed data follow the %d-byte header.", kName,
                       KY_CLEMENTINE_HEADER_BYTES);
        return 1;
    }
    BitStream bs{data + KY_CLEMENTINE_HEADER_BYTES, size - KY_CLEMENTINE_HEADER_BYTES, 0, 0, 0, false};
    const long panels = lines / kPanelLines;
    d.DCTHist.assign(static_cast<size_t>(64 * kLevels), 0);
    d.Rn.assign(static_cast<size_t>(64 * kLevels), 0.0f);
    for (long p = 0; p < panels; ++p)
        if (getDCTHist(&d, &bs, p * kPanelLines, samples) != 0) return 1;
    getRn(&d);
    bs.bytesout = 0;
    bs.BitBuffer = 0;
    bs.BitBuffMask = 0;
    unsigned char* out = reinterpret_cast<unsigned char*>(data_ptr);
    for (long p = 0; p < panels; ++p)
        if (decomp(&d, &bs, out + p * kPanelLines * samples, p * kPanelLines, samples) != 0) return 1;
    return 0;
}

int KylClementineJPEGDecompress(char* data_ptr, long lines, long samples, FILE* fp)
{
    if (fp == nullptr) {
        KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: no open file.", kName);
        return 1;
    }
    const off_t start = ftello(fp);
    if (start < 0 || fseeko(fp, 0, SEEK_END) != 0) {
        KylReportError(KY_ERR_FILE, "%s: Error reading data string.", kName);
        return 1;
    }
    const off_t end = ftello(fp);
    if (end < 0 || fseeko(fp, start, SEEK_SET) != 0) {
        KylReportError(KY_ERR_FILE, "%s: Error reading data string.", kName);
        return 1;
    }
    const long size = end > start ? static_cast<long>(end - start) : 0;
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    if (size > 0 && std::fread(bytes.data(), 1, bytes.size(), fp) != bytes.size()) {
        KylReportError(KY_ERR_FILE, "%s: Error reading data string.", kName);
        return 1;
    }
    static const unsigned char nothing = 0;  // an empty remainder still gets the header's message
    return KylClementineDecodeMemory(bytes.empty() ? &nothing : bytes.data(), size, data_ptr, lines, samples);
}

// moc_predictive.cpp - MOC predictive decompression.
//
// Format: the data of all predictive fragments of one image, joined.  Lines
// follow each other without byte alignment; each sample is a prefix code
// (least significant bit of each byte first) for its difference, modulo 256,
// from the sample to its left (xpred), the one above (ypred) or both.  Every
// 128th line, from line 0, is a sync line: byte-aligned, at an even offset
// from the start of the data, the sync word 0xF0CA (low byte first) and then
// the line's samples raw.  A decoder that loses its place searches forward
// for the next sync word followed by a smooth line and goes on there.
//
// Limits: the decoder never reads past the data; when they end inside a
// line, or no sync word is found again, the lines completed are returned
// with error 1033.  The image holds only as many rows as the data could
// possibly fill (every code takes at least one bit), so a header that claims
// a huge height over a few bytes costs nothing.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "moc_internal.h"

namespace {

constexpr long kSyncInterval = 128;
constexpr int kMaxDelta = 64;  // largest step accepted in a line after a found sync word

// Code tree while it is built.
struct ht_node {
    int value = 0;
    std::unique_ptr<ht_node> zero, one;
    bool leaf() const { return !zero && !one; }
};

// Adds a leaf for `value` at the end of `len` code bits, least significant
// first; a 1 bit goes to the one side.
void ht_insert(ht_node* root, int value, unsigned code, int len)
{
    ht_node* n = root;
    for (int i = 0; i < len; ++i) {
        auto& next = (code >> i) & 1 ? n->one : n->zero;
        if (!next)
            next = std::make_unique<ht_node>();
        n = next.get();
    }
    n->value = value;
}

// The tree of table i: each requantised value once, with the code of the
// byte value nearest the middle of its run.
std::unique_ptr<ht_node> ht_tree_gen(const moc_pred_table& t)
{
    auto root = std::make_unique<ht_node>();
    auto put = [&](int j) { ht_insert(root.get(), t.requant[j], t.bits[j], t.lens[j]); };
    put(0);
    for (int j = 1; j <= 127; ++j)
        if (t.requant[j] != t.requant[j - 1])
            put(j);
    put(255);
    for (int j = 254; j >= 128; --j)
        if (t.requant[j] != t.requant[j + 1])
            put(j);
    return root;
}

// Numbers the inner nodes in preorder (zero side first) into the three
// tables; returns the last number used.  A tree deeper than the tables can
// hold is cut (no built-in table comes near it).
int ht_tablefy(const ht_node* n, moc_pred_decoder* dec, int index)
{
    int last = index;
    auto side = [&](const std::unique_ptr<ht_node>& child, uint8_t bit, uint8_t* entry) {
        if (!child)
            return;
        if (child->leaf()) {
            dec->code[index] &= uint8_t(~bit);
            *entry = uint8_t(child->value);
        } else if (last + 1 < 256) {
            dec->code[index] |= bit;
            *entry = uint8_t(last + 1);
            last = ht_tablefy(child.get(), dec, last + 1);
        }
    };
    side(n->zero, 1, &dec->left[index]);
    side(n->one, 2, &dec->right[index]);
    return last;
}

// Bit cursor over the collected data; bits of each byte least significant
// first.  `overrun` is set by the first read past the end.
struct bitStruct {
    const uint8_t* data;
    size_t len;
    size_t output = 0;  // next byte
    int bitCount = 0;   // bits of that byte used
    bool overrun = false;

    int bit()
    {
        if (output >= len) {
            overrun = true;
            return 0;
        }
        const int b = (data[output] >> bitCount) & 1;
        if (++bitCount == 8) {
            bitCount = 0;
            ++output;
        }
        return b;
    }
    // The next symbol through the flattened tables.
    uint8_t symbol(const moc_pred_decoder& d)
    {
        int n = 0;
        for (;;) {
            const int b = bit();
            if (overrun)
                return 0;
            const uint8_t e = b ? d.right[n] : d.left[n];
            if (!(d.code[n] & (b ? 2 : 1)))
                return e;
            n = e;
        }
    }
};

unsigned word_at(const uint8_t* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }

// The line at q passes when no two neighbours among its bytes 1 to 32 differ
// by more than kMaxDelta.
bool delta_ok(const uint8_t* q)
{
    int worst = 0;
    for (int i = 1; i <= 31; ++i)
        worst = std::max(worst, std::abs(int(q[i]) - int(q[i + 1])));
    return worst <= kMaxDelta;
}

// Offset of the next plausible sync word after `from`: a candidate whose word
// and the 33 bytes after it lie in the data.  -1 when none.
long findsync(const uint8_t* data, size_t len, size_t from, unsigned sync)
{
    for (size_t c = from + 2; c + 2 + 33 <= len; ++c)
        if (word_at(data + c) == sync && delta_ok(data + c + 2))
            return long(c);
    return -1;
}

// One line of `size` samples by type (2 along the line, 4 down the
// columns, 6 both; 8 and above a sync line).  False when the data ended
// inside it.
bool predictiveDecompressor(uint8_t* cur, uint8_t* prev, long size, int type, const moc_pred_decoder& d,
                            bitStruct* bs)
{
    if (type >= 8) {
        if (bs->output + 2 + size_t(size) > bs->len)
            return false;
        const uint8_t* raw = bs->data + bs->output + 2;
        std::copy(raw, raw + size, cur);
        std::copy(raw, raw + size, prev);
        bs->output += 2 + size_t(size);
        bs->bitCount = 0;
        return true;
    }
    uint8_t s = 0;
    for (long x = 0; x < size; ++x) {
        const uint8_t v = bs->symbol(d);
        if (bs->overrun)
            return false;
        switch (type) {
        case 2:  // decompXPRED
            s = uint8_t(s + v);
            cur[x] = s;
            break;
        case 4:  // decompYPRED
            cur[x] = uint8_t(prev[x] + v);
            prev[x] = cur[x];
            break;
        case 6:  // decompXPREDYPRED
            s = uint8_t(s + v);
            cur[x] = uint8_t(prev[x] + s);
            prev[x] = cur[x];
            break;
        default:  // no prediction: the symbols themselves
            cur[x] = v;
            break;
        }
    }
    return true;
}

}  // namespace

bool decodeInit(int n, moc_pred_decoder* dec)
{
    if (n < 0 || n >= MOC_PRED_TABLES || !moc_pred_tables[n].bits)
        return false;
    // An absent side of an incomplete tree reads as symbol 0, never as a
    // stale entry of an earlier table.
    *dec = moc_pred_decoder{};
    const auto root = ht_tree_gen(moc_pred_tables[n]);
    ht_tablefy(root.get(), dec, 0);
    return true;
}

std::vector<uint8_t> predictive_decomp_main(const uint8_t* data, size_t len, long height, long width,
                                            int doSync, unsigned sync, int xpred, int ypred,
                                            const moc_pred_decoder& dec, long* got_height, int* ql_error,
                                            int* errors1, int auto_browse)
{
    *ql_error = 0;
    *got_height = 0;
    std::vector<uint8_t> image;
    if (height <= 0 || width <= 0)
        return image;
    std::vector<uint8_t> prev, cur;
    try {
        prev.assign(size_t(width), 0);
    } catch (const std::bad_alloc&) {
        *ql_error = MOC_ERR_LINE_BUFFER_1;
    }
    if (!*ql_error) {
        try {
            cur.assign(size_t(width), 0);
        } catch (const std::bad_alloc&) {
            *ql_error = MOC_ERR_LINE_BUFFER_2;
        }
    }
    if (*ql_error) {
        moc_note(auto_browse, true,
                 "read_moc predictive_decomp_main: Unable to get enough memory for line buffers, error %d", *ql_error);
        return image;
    }
    // Each sample takes at least one bit, a sync line 2 + width bytes.
    const long possible = long(std::min<uint64_t>(uint64_t(height), uint64_t(len) * 8 / uint64_t(width) + 2));
    try {
        image.reserve(size_t(possible) * size_t(width));
    } catch (const std::bad_alloc&) {
        *ql_error = MOC_ERR_PRED_IMAGE;
        moc_note(auto_browse, false, "read_moc predictive_decomp_main: can't get memory for output image, error %d",
                 *ql_error);
        return image;
    }

    const int type = (xpred ? 2 : 0) + (ypred ? 4 : 0);
    bitStruct bs{data, len};
    size_t last_sync = 0;
    auto ran_out = [&](long y) {
        *got_height = y;
        *ql_error = MOC_ERR_PRED_EXHAUSTED;
        moc_note(auto_browse, true, "predictive_decomp_main tried to read past EOF, error %d", *ql_error);
        return image;
    };
    for (long y = 0; y < height; ++y) {
        int line_type = type;
        if (y % kSyncInterval == 0 && doSync == 1) {
            if (bs.bitCount) {
                bs.bitCount = 0;
                ++bs.output;
            }
            if (bs.output % 2)
                ++bs.output;
            if (bs.output + 2 <= len && word_at(data + bs.output) == sync) {
                last_sync = bs.output;
            } else {
                moc_note(auto_browse, true, "lost sync, line %ld -- ", y);
                ++*errors1;
                const long found = findsync(data, len, last_sync, sync);
                if (found < 0)
                    return ran_out(y);
                last_sync = size_t(found);
                bs.output = last_sync;
                bs.bitCount = 0;
                moc_note(auto_browse, true, "restart at %lx\n", found);
            }
            line_type = type + 8;
        }
        if (!predictiveDecompressor(cur.data(), prev.data(), width, line_type, dec, &bs))
            return ran_out(y);
        image.insert(image.end(), cur.begin(), cur.end());
        *got_height = y + 1;
    }
    return image;
}

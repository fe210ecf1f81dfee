// Huffman first-difference (HFD) decoding, the encoding of Voyager-era
// images.
//
// Format: one variable-length record per image line. Byte 0 of a record is
// the line's first pixel; the following bytes hold, most significant bit
// first, the Huffman codes of the first differences (previous - pixel) of
// the remaining pixels, modulo 256. Bits left in the last byte are padding.
// The code comes from the 511 counts of the label's encoding histogram: count
// k is the frequency of the difference k - 255.
//
// Limits: 8-bit pixels only; at most 511 + 1 leaves, so at most 511 inner
// nodes and a depth of at most 511. A histogram with one non-zero count has
// no codes at all: its lines repeat the one difference without spending
// bits. Counts below zero are taken as zero, and sums saturate, so any count
// values build a finite tree.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ky_decomp.h"

namespace {

constexpr int kEntries = KY_HFD_HISTOGRAM_COUNTS + 1;  // the 512th entry is always 0

long saturating_add(long a, long b)
{
    long sum;
    if (__builtin_add_overflow(a, b, &sum)) return LONG_MAX;
    return sum;
}

}  // namespace

// A node with value `value` and no children. Ends the program when memory is
// out, as a tree cannot be half built.
static NODE* new_node(short value)
{
    NODE* node = reinterpret_cast<NODE*>(KyMalloc(sizeof(NODE)));
    if (node == nullptr) {
        KylReportError(KY_ERR_NO_MEMORY, "KylCreateHFDTree: new_node out of memory!");
        std::exit(1);
    }
    node->dn = value;
    return node;
}

// Stable insertion sort of both lists by ascending count: an entry moves left
// only past entries of strictly greater count.
static void sort_freq(long* freq_list, NODE** node_list, int num_freq)
{
    for (int i = 1; i < num_freq; ++i) {
        long f = freq_list[i];
        NODE* n = node_list[i];
        int j = i - 1;
        while (j >= 0 && freq_list[j] > f) {
            freq_list[j + 1] = freq_list[j];
            node_list[j + 1] = node_list[j];
            --j;
        }
        freq_list[j + 1] = f;
        node_list[j + 1] = n;
    }
}

ODLTREE KyFindEncodingHistogram(ODLTREE input_node)
{
    if (KyGetObjectClass(input_node) != KY_IMAGE) {
        KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input node must be an IMAGE.", "KyFindEncodingHistogram");
        return nullptr;
    }
    if (input_node->parent == nullptr) {
        KylReportError(KY_ERR_TREE_SHAPE, "%s: couldn't find HFD decoding HISTOGRAM.", "KyFindEncodingHistogram");
        return nullptr;
    }
    for (ODLTREE node = input_node->parent->first_child; node != nullptr; node = node->right_sibling) {
        if (KyGetObjectClass(node) != KY_HISTOGRAM) continue;
        // Reading ITEMS must not leave a report behind for a histogram that
        // simply is not the encoding one.
        KEYWORD* items_kwd = OdlFindKwd(node, "ITEMS", nullptr, 0, ODL_SCOPE_THIS_OBJECT);
        long items = 0;
        if (items_kwd == nullptr || items_kwd->value == nullptr ||
            KylParseLong(items_kwd->value, &items) != 0 || items <= KY_HFD_HISTOGRAM_COUNTS - 1)
            continue;
        KEYWORD* name = OdlFindKwd(node, "NAME", "*ENCOD*", 0, ODL_SCOPE_THIS_OBJECT);
        const char* class_name = node->class_name;
        if (name != nullptr || (class_name != nullptr && std::strstr(class_name, "ENCOD") != nullptr))
            return node;
    }
    return nullptr;
}

int KylHFDProbe(const long* input_histogram)
{
    if (input_histogram == nullptr) {
        KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input histogram is NULL.", "KylHFDProbe");
        return 1;
    }
    for (int k = 0; k < KY_HFD_HISTOGRAM_COUNTS; ++k)
        if (input_histogram[k] > 0) return 0;
    KylReportError(KY_ERR_DECOMPRESSED, "%s: every count of the HFD encoding histogram is zero; it defines no code.",
                   "KylHFDProbe");
    return 1;
}

NODE* KylCreateHFDTree(const long* input_histogram)
{
    if (input_histogram == nullptr) return nullptr;
    // Entries of count zero would sort to the front and be skipped; leaves
    // are made only for the others, in entry order, so that equal counts keep
    // the lower leaf value first and nothing is left over to free.
    long freq[kEntries];
    NODE* nodes[kEntries];
    int m = 0;
    for (int k = 0; k < KY_HFD_HISTOGRAM_COUNTS; ++k) {
        if (input_histogram[k] <= 0) continue;
        freq[m] = input_histogram[k];
        nodes[m] = new_node(static_cast<short>(k + 1));
        ++m;
    }
    if (m == 0) return nullptr;
    long* f = freq;
    NODE** n = nodes;
    sort_freq(f, n, m);
    while (m >= 2) {
        NODE* inner = new_node(-1);
        inner->right = n[0];
        inner->left = n[1];
        n[1] = inner;
        f[1] = saturating_add(f[0], f[1]);
        ++f;
        ++n;
        --m;
        sort_freq(f, n, m);
    }
    return n[0];
}

void KylFreeHFDTree(NODE* input_root)
{
    // Iterative: a tree of skewed counts is up to 511 levels deep.
    std::vector<NODE*> pending;
    if (input_root != nullptr) pending.push_back(input_root);
    while (!pending.empty()) {
        NODE* node = pending.back();
        pending.pop_back();
        if (node->right != nullptr) pending.push_back(node->right);
        if (node->left != nullptr) pending.push_back(node->left);
        KyFree(node);
    }
}

long KylHFDDecodeLine(const unsigned char* ibuf, unsigned char* obuf, const long* nin, const long* nout,
                      const NODE* input_root)
{
    if (ibuf == nullptr || obuf == nullptr || nin == nullptr || nout == nullptr || input_root == nullptr ||
        *nin <= 0 || *nout <= 0) {
        KylReportError(KY_ERR_INVALID_ARGUMENT, "KylHFDDecompress: invalid inputs!");
        return -1;
    }
    const long in_bytes = *nin, capacity = *nout;
    unsigned char v = ibuf[0];
    obuf[0] = v;
    long written = 1;
    if (input_root->dn != -1) {
        // A lone leaf has an empty code: every pixel repeats its difference.
        for (; written < capacity; ++written) {
            v = static_cast<unsigned char>(v - input_root->dn);
            obuf[written] = v;
        }
        return written;
    }
    const NODE* node = input_root;
    for (long i = 1; i < in_bytes; ++i) {
        unsigned byte = ibuf[i];
        for (unsigned mask = 0x80; mask != 0; mask >>= 1) {
            node = (byte & mask) ? node->left : node->right;
            if (node->dn == -1) continue;
            if (written >= capacity) return written;
            v = static_cast<unsigned char>(v - node->dn);
            obuf[written++] = v;
            node = input_root;
        }
    }
    return written;
}

int KylHFDDecompress(const char* ibuf, char* obuf, const long* nin, const long* nout, const NODE* input_root)
{
    long n = KylHFDDecodeLine(reinterpret_cast<const unsigned char*>(ibuf), reinterpret_cast<unsigned char*>(obuf),
                              nin, nout, input_root);
    return n < 0 ? 0 : 1;
}

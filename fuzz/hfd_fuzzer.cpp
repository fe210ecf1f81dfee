// Fuzz target for Huffman first-difference decoding: any 511 counts either
// build a tree or none, and any line bytes decode within the output's
// capacity, without a crash, hang or read past the line.
//
// Input layout: 511 16-bit little-endian counts (the top bit makes a count
// negative), byte 1022 the output capacity (1..256); the rest are lines, each
// a length byte and that many bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fuzz_common.h"
#include "kyl.h"

namespace {

constexpr size_t kCountBytes = 2 * KY_HFD_HISTOGRAM_COUNTS;
constexpr size_t kMaxInput = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kCountBytes + 1 || size > kMaxInput) return 0;
    fuzz::quiet();
    std::vector<long> counts(KY_HFD_HISTOGRAM_COUNTS);
    for (size_t k = 0; k < counts.size(); ++k) counts[k] = int16_t(data[2 * k] | data[2 * k + 1] << 8);
    if (KylHFDProbe(counts.data()) != 0) {
        if (KylCreateHFDTree(counts.data()) != nullptr) __builtin_trap();
        return 0;
    }
    NODE* root = KylCreateHFDTree(counts.data());
    if (root == nullptr) __builtin_trap();
    const long capacity = 1 + data[kCountBytes] % 256;
    std::vector<unsigned char> out(size_t(capacity) + 16, 0xA5);
    size_t pos = kCountBytes + 1;
    while (pos < size) {
        long n = data[pos++];
        if (long(size - pos) < n) n = long(size - pos);
        if (n > 0) {
            // The line is copied so that a read past its end is caught.
            std::vector<unsigned char> line(data + pos, data + pos + n);
            long got = KylHFDDecodeLine(line.data(), out.data(), &n, &capacity, root);
            if (got < 1 || got > capacity) __builtin_trap();
            for (size_t i = size_t(capacity); i < out.size(); ++i)
                if (out[i] != 0xA5) __builtin_trap();
        }
        pos += size_t(n);
    }
    KylFreeHFDTree(root);
    return 0;
}

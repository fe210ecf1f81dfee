// A Huffman first-difference encoder written from the format, for the HFD
// decoding and image reading tests: codes read off a decoder tree, and lines
// encoded with them.
#ifndef KYL_TESTS_HFD_FIXTURE_H
#define KYL_TESTS_HFD_FIXTURE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kyl.h"

namespace hfd_fixture {

// Codes of every leaf of the tree under `node`, with `prefix` before them
// (0 = right, 1 = left).
inline void collect_codes(const NODE* node, const std::string& prefix, std::map<int, std::string>& codes)
{
    if (node->dn != -1) {
        codes[node->dn] = prefix;
        return;
    }
    collect_codes(node->right, prefix + "0", codes);
    collect_codes(node->left, prefix + "1", codes);
}

// Encodes one line of n pixels: the first pixel raw, then the code of each
// difference (previous - pixel, leaf value = difference + 256), most
// significant bit first, padded with zero bits.
inline std::vector<uint8_t> encode_line(const uint8_t* pixels, size_t n, const std::map<int, std::string>& codes)
{
    std::vector<uint8_t> out{pixels[0]};
    std::string bits;
    for (size_t i = 1; i < n; ++i) {
        int diff = int(pixels[i - 1]) - int(pixels[i]);
        bits += codes.at(diff + 256);
    }
    while (bits.size() % 8) bits += '0';
    for (size_t i = 0; i < bits.size(); i += 8) {
        uint8_t b = 0;
        for (int j = 0; j < 8; ++j) b = uint8_t(b << 1 | (bits[i + j] == '1'));
        out.push_back(b);
    }
    return out;
}

}  // namespace hfd_fixture

#endif

// Builds small GIF files for the tests: a plain LZW encoder (variable code
// width up to 12 bits, clear code when the table fills) and the block layout.
#ifndef KYL_TESTS_GIF_FIXTURE_H
#define KYL_TESTS_GIF_FIXTURE_H

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace gif_fixture {

using Bytes = std::vector<uint8_t>;

struct BitWriter {
    Bytes out;
    uint32_t acc = 0;
    int nbits = 0;
    void put(int code, int width)
    {
        acc |= uint32_t(code) << nbits;
        nbits += width;
        while (nbits >= 8) {
            out.push_back(uint8_t(acc & 0xFF));
            acc >>= 8;
            nbits -= 8;
        }
    }
    Bytes finish()
    {
        if (nbits > 0) out.push_back(uint8_t(acc & 0xFF));
        acc = 0;
        nbits = 0;
        return out;
    }
};

// LZW code stream (without sub-block framing) of `pixels`, ending with the
// end code unless `with_end` is false.
inline Bytes lzw_encode(const Bytes& pixels, int min_code_size, bool with_end = true)
{
    const int clear = 1 << min_code_size, eoi = clear + 1;
    int next = clear + 2, width = min_code_size + 1;
    BitWriter bw;
    bw.put(clear, width);
    std::map<std::pair<int, int>, int> dict;
    if (!pixels.empty()) {
        int cur = pixels[0];
        for (size_t i = 1; i < pixels.size(); ++i) {
            int k = pixels[i];
            auto it = dict.find({cur, k});
            if (it != dict.end()) {
                cur = it->second;
                continue;
            }
            bw.put(cur, width);
            dict[{cur, k}] = next++;
            if (next > (1 << width) && width < 12) ++width;
            if (next == 4096) {
                bw.put(clear, width);
                dict.clear();
                next = clear + 2;
                width = min_code_size + 1;
            }
            cur = k;
        }
        bw.put(cur, width);
    }
    if (with_end) bw.put(eoi, width);
    return bw.finish();
}

// Frames bytes as data sub-blocks of at most `chunk` bytes and the empty
// terminating sub-block (left out when `terminate` is false).
inline Bytes sub_blocks(const Bytes& data, size_t chunk = 255, bool terminate = true)
{
    Bytes out;
    for (size_t i = 0; i < data.size(); i += chunk) {
        size_t n = std::min(chunk, data.size() - i);
        out.push_back(uint8_t(n));
        out.insert(out.end(), data.begin() + long(i), data.begin() + long(i + n));
    }
    if (terminate) out.push_back(0);
    return out;
}

inline void put16(Bytes& b, unsigned v)
{
    b.push_back(uint8_t(v & 0xFF));
    b.push_back(uint8_t(v >> 8));
}

// Rows of an interlaced image in the order they are stored.
inline std::vector<int> interlace_order(int height)
{
    std::vector<int> rows;
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p)
        for (int y = start[p]; y < height; y += step[p]) rows.push_back(y);
    return rows;
}

struct Image {
    int width = 1, height = 1;
    Bytes pixels;              // row-major, width x height
    bool interlace = false;
    int local_table_bits = -1;  // -1: none; else 2^(bits+1) entries
    int min_code_size = 8;
    Bytes extension;           // raw bytes written before the image (e.g. a graphic control block)
    Bytes codes;               // when not empty: the LZW code stream to store instead of encoding pixels
};

struct Gif {
    std::string version = "89a";
    int width = 1, height = 1;
    int global_table_bits = -1;  // -1: none
    uint8_t aspect = 0;
    std::vector<Image> images;
    bool trailer = true;
};

inline Bytes color_table(int bits)
{
    Bytes t;
    for (int i = 0; i < (2 << bits); ++i) {
        t.push_back(uint8_t(i));
        t.push_back(uint8_t(255 - i));
        t.push_back(uint8_t(i * 7));
    }
    return t;
}

// The LZW data of one image: pixels in stored order.
inline Bytes image_data(const Image& im)
{
    if (!im.codes.empty()) return im.codes;
    Bytes stored;
    if (im.interlace) {
        for (int y : interlace_order(im.height))
            stored.insert(stored.end(), im.pixels.begin() + long(y) * im.width,
                          im.pixels.begin() + long(y + 1) * im.width);
    } else {
        stored = im.pixels;
    }
    return lzw_encode(stored, im.min_code_size);
}

inline Bytes build(const Gif& g)
{
    const std::string signature = std::string("GIF").append(g.version);
    Bytes b(signature.begin(), signature.end());
    put16(b, unsigned(g.width));
    put16(b, unsigned(g.height));
    b.push_back(g.global_table_bits >= 0 ? uint8_t(0x80 | 0x70 | g.global_table_bits) : 0x70);
    b.push_back(0);
    b.push_back(g.aspect);
    if (g.global_table_bits >= 0) {
        Bytes t = color_table(g.global_table_bits);
        b.insert(b.end(), t.begin(), t.end());
    }
    for (const Image& im : g.images) {
        b.insert(b.end(), im.extension.begin(), im.extension.end());
        b.push_back(',');
        put16(b, 0);
        put16(b, 0);
        put16(b, unsigned(im.width));
        put16(b, unsigned(im.height));
        uint8_t packed = 0;
        if (im.local_table_bits >= 0) packed |= uint8_t(0x80 | im.local_table_bits);
        if (im.interlace) packed |= 0x40;
        b.push_back(packed);
        if (im.local_table_bits >= 0) {
            Bytes t = color_table(im.local_table_bits);
            b.insert(b.end(), t.begin(), t.end());
        }
        b.push_back(uint8_t(im.min_code_size));
        Bytes framed = sub_blocks(image_data(im));
        b.insert(b.end(), framed.begin(), framed.end());
    }
    if (g.trailer) b.push_back(';');
    return b;
}

// A graphic control extension (skipped by the reader).
inline Bytes graphic_control()
{
    return {'!', 0xF9, 4, 0, 10, 0, 0, 0};
}

inline Bytes ramp(int width, int height, int modulo = 256)
{
    Bytes p(size_t(width) * height);
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t((i * 7 + i / size_t(width)) % size_t(modulo));
    return p;
}

}  // namespace gif_fixture

#endif

// jp2_real_shapes.h - code-streams shaped as archive JPEG 2000 products
// are (their size, tiling, components, precincts, code-blocks, layers,
// levels, progression and length markers) that cost little to store: every
// packet is empty, one byte of header, so the image is constant (zero) and
// a product of 120,000 lines takes a few hundred kilobytes.  Decoders set
// up and walk them as they do the real products, which is what weighing a
// decode before it starts is about.
#ifndef JP2_REAL_SHAPES_H
#define JP2_REAL_SHAPES_H

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace jp2test {

struct RealShape {
    const char* name = "";
    uint32_t width = 0, height = 0;  // samples and lines
    uint32_t tile_w = 0, tile_h = 0;  // 0: one tile
    int components = 1;
    int prec = 8;  // bits in SIZ
    int levels = 5;
    int layers = 1;
    // log2 of the precincts at the full resolution and the next lower
    // ones, the last repeated down to the lowest (empty: none given).
    std::vector<int> precincts = {};
    int cblk = 6;  // log2 of the code-blocks' side
    int progression = 0;  // 0 LRCP, 1 RLCP, 2 RPCL, 3 PCRL, 4 CPRL
    bool mct = false;
    bool plt = false;  // packet lengths in each tile-part header
    bool tlm = false;  // tile-part lengths in the main header
    bool jp2 = true;   // wrapped in a JP2 file, else a raw code-stream
    // A byte for every packet, else one for each tile, whose other packets
    // the decoder then reads as empty too: how a hostile file stays small.
    bool every_packet = true;
    // Bytes that stand for a real product's code-block data: one for every
    // `data_per` samples of each tile (0: none), after its packets, where
    // the decoder reads nothing and the weighing counts them as data (they
    // are not zero).  Archive products hold a bit or more for each sample
    // of their image; a byte for every 128 samples is far below any.
    uint64_t data_per = 0;
};

namespace shape_detail {

inline void be16(std::string& s, uint32_t v) { s += char(v >> 8), s += char(v); }
inline void be32(std::string& s, uint32_t v) { be16(s, v >> 16), be16(s, v & 0xFFFF); }

inline uint64_t ceil_shift(uint64_t v, int e) { return (v + (uint64_t(1) << e) - 1) >> e; }

// Cells of 2^e that [a, b) touches.
inline uint64_t cells(uint64_t a, uint64_t b, int e) { return b > a ? ((b - 1) >> e) - (a >> e) + 1 : 0; }

// Precinct exponent at resolution r (0 the lowest) of `levels`.
inline int precinct_exp(const RealShape& s, int r)
{
    if (s.precincts.empty()) return 15;
    const size_t from_top = size_t(s.levels - r);
    return s.precincts[std::min(from_top, s.precincts.size() - 1)];
}

// Packets of the tile [x0, x1) x [y0, y1): every layer of every precinct
// of every resolution of every component.
inline uint64_t tile_packets(const RealShape& s, uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1)
{
    uint64_t precincts = 0;
    for (int r = 0; r <= s.levels; ++r) {
        const int scale = s.levels - r, e = precinct_exp(s, r);
        precincts += cells(ceil_shift(x0, scale), ceil_shift(x1, scale), e) *
                     cells(ceil_shift(y0, scale), ceil_shift(y1, scale), e);
    }
    return precincts * uint64_t(s.layers) * uint64_t(s.components);
}

}  // namespace shape_detail

// The code-stream (SOC ... EOC) of the shape.
inline std::string real_shape_codestream(const RealShape& s)
{
    using namespace shape_detail;
    const uint32_t tw = s.tile_w ? s.tile_w : s.width, th = s.tile_h ? s.tile_h : s.height;
    const uint32_t across = (s.width + tw - 1) / tw, down = (s.height + th - 1) / th;
    std::string cs("\xFF\x4F\xFF\x51", 4);
    be16(cs, uint32_t(38 + 3 * s.components));
    be16(cs, 0);
    for (uint32_t v : {s.width, s.height, 0u, 0u, tw, th, 0u, 0u}) be32(cs, v);
    be16(cs, uint32_t(s.components));
    for (int c = 0; c < s.components; ++c) cs += char(s.prec - 1), cs += char(1), cs += char(1);
    // COD: the 5-3 wavelet, no code-block style.
    cs += std::string("\xFF\x52", 2);
    const bool given = !s.precincts.empty();
    be16(cs, uint32_t(12 + (given ? s.levels + 1 : 0)));
    cs += char(given ? 1 : 0), cs += char(s.progression);
    be16(cs, uint32_t(s.layers));
    cs += char(s.mct ? 1 : 0), cs += char(s.levels), cs += char(s.cblk - 2), cs += char(s.cblk - 2);
    cs += char(0), cs += char(1);
    if (given)
        for (int r = 0; r <= s.levels; ++r) cs += char(precinct_exp(s, r) * 17);
    // QCD: no quantization, two guard bits.
    cs += std::string("\xFF\x5C", 2);
    be16(cs, uint32_t(3 + 3 * s.levels + 1));
    cs += char(0x40), cs += char(s.prec << 3);
    for (int r = 0; r < s.levels; ++r)
        for (int g : {1, 1, 2}) cs += char((s.prec + g) << 3);

    // Each tile's one tile-part: SOT, PLT segments of a one-byte length
    // per packet, SOD, a zero byte per packet.
    std::vector<std::string> parts;
    parts.reserve(size_t(across) * down);
    for (uint32_t ty = 0; ty < down; ++ty)
        for (uint32_t tx = 0; tx < across; ++tx) {
            const uint64_t x0 = uint64_t(tx) * tw, y0 = uint64_t(ty) * th;
            const uint64_t packets = s.every_packet ? tile_packets(s, x0, y0, std::min<uint64_t>(x0 + tw, s.width),
                                                                   std::min<uint64_t>(y0 + th, s.height))
                                                    : 1;
            std::string head;
            if (s.plt)
                for (uint64_t left = packets, z = 0; left > 0; ++z) {
                    const uint64_t n = std::min<uint64_t>(left, 65532);
                    head += std::string("\xFF\x58", 2);
                    be16(head, uint32_t(3 + n));
                    head += char(z);
                    head.append(size_t(n), '\x01');
                    left -= n;
                }
            const uint64_t data = s.data_per ? (std::min<uint64_t>(x0 + tw, s.width) - x0) *
                                                   (std::min<uint64_t>(y0 + th, s.height) - y0) * s.components /
                                                   s.data_per
                                             : 0;
            std::string part("\xFF\x90", 2);
            be16(part, 10);
            be16(part, ty * across + tx);
            be32(part, uint32_t(12 + head.size() + 2 + packets + data));
            part += char(0), part += char(1);
            part += head;
            part += std::string("\xFF\x93", 2);
            part.append(size_t(packets), '\0');
            part.append(size_t(data), '\x55');
            parts.push_back(std::move(part));
        }
    if (s.tlm)
        for (size_t first = 0, z = 0; first < parts.size(); ++z) {
            const size_t n = std::min<size_t>(parts.size() - first, 10921);
            cs += std::string("\xFF\x55", 2);
            be16(cs, uint32_t(4 + 6 * n));
            cs += char(z), cs += char(0x60);  // 16-bit tile indices, 32-bit lengths
            for (size_t k = first; k < first + n; ++k) be16(cs, uint32_t(k)), be32(cs, uint32_t(parts[k].size()));
            first += n;
        }
    for (const std::string& p : parts) cs += p;
    return cs + std::string("\xFF\xD9", 2);
}

// The shape as a file: a JP2 file (signature, file type, image header and
// colour specification, code-stream) or the raw code-stream.
inline std::string real_shape_file(const RealShape& s)
{
    using namespace shape_detail;
    const std::string cs = real_shape_codestream(s);
    if (!s.jp2) return cs;
    const auto box = [](const char* type, const std::string& body) {
        std::string b;
        be32(b, uint32_t(8 + body.size()));
        return b + std::string(type, 4) + body;
    };
    std::string ihdr;
    be32(ihdr, s.height), be32(ihdr, s.width), be16(ihdr, uint32_t(s.components));
    ihdr += char(s.prec - 1), ihdr += char(7), ihdr += char(0), ihdr += char(0);
    std::string colr("\x01\x00\x00", 3);
    be32(colr, s.components >= 3 ? 16 : 17);  // sRGB, greyscale
    std::string ftyp("jp2 ");
    be32(ftyp, 0);
    ftyp += "jp2 ";
    return box("jP  ", "\r\n\x87\n") + box("ftyp", ftyp) + box("jp2h", box("ihdr", ihdr) + box("colr", colr)) +
           box("jp2c", cs);
}

inline void write_real_shape(const std::string& path, const RealShape& s)
{
    std::ofstream(path, std::ios::binary) << real_shape_file(s);
}

}  // namespace jp2test

#endif

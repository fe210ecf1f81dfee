// jp2_codestream.cpp - what the JPEG 2000 driver learns of a file before
// the decoder sees it, and the cost model its decodes are weighed by.
//
// The scan: a JP2 file's top-level boxes (where the code-stream lies, its
// image header, palette and channel boxes, JPX layouts that cannot be
// decoded), the code-stream's SIZ segment (image, tile and component
// sizes) checked against the label, and its markers (the most costly
// coding style of any COD/COC segment, and each tile's tile-parts and
// bytes).  The cost model: what OpenJPEG's set-up of a tile takes, what a
// decode of a region holds at once, and from that how many decoders run
// at once or in which strips a region within one tile is decoded.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "jp2_driver.h"
#include "tagrove3.h"

namespace jp2d {

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

bool read_at(FILE* f, uint64_t at, void* buf, size_t n)
{
    return fseeko(f, off_t(at), SEEK_SET) == 0 && std::fread(buf, 1, n, f) == n;
}

uint64_t file_size(FILE* f)
{
    if (fseeko(f, 0, SEEK_END) != 0) return 0;
    off_t n = ftello(f);
    return n < 0 ? 0 : uint64_t(n);
}

// Walks the JP2 family file's top-level boxes.  False after a report.
bool scan_boxes(FILE* f, uint64_t size, Source* s)
{
    int codestreams = 0, layer_headers = 0, fragment_tables = 0;
    bool pclr_ok = false, cmap_ok = false;
    uint64_t at = 0;
    while (at + 8 <= size) {
        uint8_t h[16];
        if (!read_at(f, at, h, 8)) break;
        uint64_t len = be32(h);
        const uint32_t type = be32(h + 4);
        uint64_t head = 8;
        if (len == 1) {
            if (!read_at(f, at + 8, h + 8, 8)) break;
            len = uint64_t(be32(h + 8)) << 32 | be32(h + 12);
            head = 16;
        } else if (len == 0) {
            len = size - at;
        }
        if (len < head || len > size - at) len = size - at;  // a damaged last box
        if (type == 0x6A703263) {  // "jp2c"
            if (++codestreams == 1) {
                s->cs_offset = at + head;
                s->cs_length = len - head;
            }
        } else if (type == 0x6A703268) {  // "jp2h": the image header, palette and channel boxes
            for (uint64_t sub = at + head; sub + 8 <= at + len;) {
                uint8_t b[16];
                if (!read_at(f, sub, b, 8) || be32(b) < 8) break;
                const uint32_t t = be32(b + 4);
                if (t == 0x70636C72 || t == 0x636D6170) {  // "pclr", "cmap"
                    s->colour_mapping = true;
                    // At most 1024 entries of 255 columns of 4 bytes.
                    std::vector<uint8_t> body(std::min<size_t>(be32(b) - 8, size_t(2) << 20));
                    const bool read = read_at(f, sub + 8, body.data(), body.size());
                    if (t == 0x70636C72)
                        pclr_ok = read && read_palette(body.data(), body.size(), &s->palette);
                    else
                        cmap_ok = read && read_mapping(body.data(), body.size(), &s->mapping);
                }
                if (t == 0x63646566 && !s->have_cdef) {  // "cdef": N, then N x (Cn, Typ, Asoc)
                    s->have_cdef = true;
                    const uint64_t body = be32(b) - 8;
                    uint8_t n[2];
                    if (body >= 2 && read_at(f, sub + 8, n, 2)) {
                        const size_t count = std::min<uint64_t>(be16(n), (body - 2) / 6);
                        std::vector<uint8_t> e(count * 6);
                        if (read_at(f, sub + 10, e.data(), e.size()))
                            for (size_t i = 0; i < count; ++i)
                                s->channel_defs.push_back({be16(&e[6 * i]), be16(&e[6 * i + 2]), be16(&e[6 * i + 4])});
                    }
                }
                if (t == 0x69686472 && !s->have_ihdr && be32(b) >= 16 && read_at(f, sub + 8, b + 8, 8)) {
                    s->have_ihdr = true;  // "ihdr": HEIGHT, WIDTH, ...
                    s->ihdr_height = be32(b + 8);
                    s->ihdr_width = be32(b + 12);
                }
                sub += be32(b);
            }
        } else if (type == 0x6A706C68 || type == 0x6A706368) {  // "jplh", "jpch"
            ++layer_headers;
        } else if (type == 0x6674626C) {  // "ftbl"
            ++fragment_tables;
        } else if (type == 0x66747970 && len >= head + 8) {  // "ftyp"
            std::vector<uint8_t> body(size_t(std::min<uint64_t>(len - head, 4096)));
            if (read_at(f, at + head, body.data(), body.size())) {
                bool jp2 = be32(body.data()) == 0x6A703220;  // "jp2 "
                for (size_t i = 8; i + 4 <= body.size(); i += 4) jp2 = jp2 || be32(&body[i]) == 0x6A703220;
                s->jp2_compatible = jp2;
            }
        }
        at += len;
    }
    // A mapping lists a channel for each palette column (as OpenJPEG reads it).
    if (pclr_ok && cmap_ok && s->mapping.size() >= s->palette.prec.size()) {
        s->mapping.resize(s->palette.prec.size());
        s->have_palette = true;
    }
    if (codestreams > 1 || layer_headers > 0 || fragment_tables > 0) {
        report_error("This is a JPX file with several code-streams, compositing layers or fragmented "
                     "code-streams; only JP2 files, JPX files with a single code-stream and raw "
                     "JPEG 2000 code-streams can be decoded.");
        return false;
    }
    if (codestreams == 0) {
        report_error("The JP2 file holds no contiguous code-stream box.");
        return false;
    }
    return true;
}

// Reads the SIZ segment that follows the code-stream's SOC marker.  False
// when the code-stream does not begin so, or the segment is cut short or
// describes no image, tile or component.
bool read_siz(FILE* f, const Source& s, Siz* siz)
{
    uint8_t m[42];
    if (s.cs_length < sizeof m || !read_at(f, s.cs_offset, m, sizeof m)) return false;
    if (be16(m) != 0xFF4F || be16(m + 2) != 0xFF51) return false;
    siz->x1 = be32(m + 8);
    siz->y1 = be32(m + 12);
    siz->x0 = be32(m + 16);
    siz->y0 = be32(m + 20);
    siz->tdx = be32(m + 24);
    siz->tdy = be32(m + 28);
    siz->tx0 = be32(m + 32);
    siz->ty0 = be32(m + 36);
    const uint16_t n = be16(m + 40);
    if (n == 0 || uint64_t(be16(m + 4)) < 38u + 3u * n || s.cs_length < sizeof m + 3u * n) return false;
    std::vector<uint8_t> c(size_t(n) * 3);
    if (!read_at(f, s.cs_offset + sizeof m, c.data(), c.size())) return false;
    siz->comps.resize(n);
    for (size_t k = 0; k < n; ++k) {
        siz->comps[k].prec = (c[3 * k] & 0x7F) + 1;
        siz->comps[k].sgnd = (c[3 * k] & 0x80) != 0;
        siz->comps[k].dx = c[3 * k + 1];
        siz->comps[k].dy = c[3 * k + 2];
        if (siz->comps[k].dx == 0 || siz->comps[k].dy == 0) return false;
    }
    return siz->x1 > siz->x0 && siz->y1 > siz->y0 && siz->tdx > 0 && siz->tdy > 0 && siz->tx0 <= siz->x0 &&
           siz->ty0 <= siz->y0 && uint64_t(siz->tx0) + siz->tdx > siz->x0 && uint64_t(siz->ty0) + siz->tdy > siz->y0;
}

// The code-stream's size against the label and, for a JP2 file, against its
// image header: both must be the label's LINES and LINE_SAMPLES.  Tiles may
// be larger than the image (the image clips them, as encoders commonly
// write a last row and column of tiles, or one tile of an image with an
// offset); what a tile really costs is weighed in decode_cost.  False after
// a report.
bool size_is_believable(const Source& s, const Siz& siz, const Jp2LabelSize* label)
{
    if (!label) return true;
    // A label that gives a coarsely sampled band's own size disagrees with
    // the image's grid for that reason, which is the one to tell.
    const Region grid{siz.x0, siz.y0, siz.x1, siz.y1};
    for (size_t k = 0; k < siz.comps.size(); ++k) {
        const Siz::Comp& c = siz.comps[k];
        const bool label_differs =
            uint64_t(label->lines) != siz.height() || uint64_t(label->line_samples) != siz.width();
        if ((c.dx != 1 || c.dy != 1) && label_differs &&
            label->lines == ceil_div(siz.y1, c.dy) - ceil_div(siz.y0, c.dy) &&
            label->line_samples == ceil_div(siz.x1, c.dx) - ceil_div(siz.x0, c.dx)) {
            report_sampling(siz, k, grid, "the image's grid has");
            return false;
        }
    }
    const auto disagree = [&](const char* what, uint64_t lines, uint64_t samples) {
        report_error(std::string(what) + " describes an image of " + std::to_string(lines) + " lines and " +
                     std::to_string(samples) + " samples, but the label gives LINES = " +
                     std::to_string(label->lines) + " and LINE_SAMPLES = " + std::to_string(label->line_samples) +
                     ".");
        return false;
    };
    if (s.have_ihdr && (uint64_t(label->lines) != s.ihdr_height || uint64_t(label->line_samples) != s.ihdr_width))
        return disagree("The JP2 image header", s.ihdr_height, s.ihdr_width);
    if (uint64_t(label->lines) != siz.height() || uint64_t(label->line_samples) != siz.width())
        return disagree("The JPEG 2000 code-stream", siz.height(), siz.width());
    return true;
}

}  // namespace

void report_sampling(const Siz& siz, size_t k, const Region& region, const char* whose)
{
    const Siz::Comp& c = siz.comps[k];
    const bool others_differ = std::any_of(siz.comps.begin(), siz.comps.end(), [&](const Siz::Comp& o) {
        return o.dx != c.dx || o.dy != c.dy;
    });
    const int64_t lines = ceil_div(region.y1, c.dy) - ceil_div(region.y0, c.dy);
    const int64_t samples = ceil_div(region.x1, c.dx) - ceil_div(region.x0, c.dx);
    report_error(std::string(others_differ ? "The bands of the JPEG 2000 code-stream are sampled at different "
                                             "sizes: band "
                                           : "The JPEG 2000 code-stream samples band ") +
                 std::to_string(k + 1) + " at one sample in " + std::to_string(c.dx) + " across and one line in " +
                 std::to_string(c.dy) + " down, so it decodes to " + std::to_string(lines) + " lines of " +
                 std::to_string(samples) + " samples, where " + whose + " " + std::to_string(region.y1 - region.y0) +
                 " lines of " + std::to_string(region.x1 - region.x0) + " samples.");
}

namespace {

// Takes the coding style of a COD (is_coc false) or COC segment's body into
// s, keeping the most costly values.  Csiz decides the width of COC's
// component index.
void take_coding_style(const uint8_t* b, size_t n, bool is_coc, size_t components, Source* s)
{
    size_t at = is_coc ? (components < 257 ? 1 : 2) : 0;
    if (n < at + 1) return;
    const bool precincts = b[at] & 1;  // Scod / Scoc: precinct sizes follow
    if (!is_coc && n >= 5 && b[4] != 0) s->mct = true;
    if (!is_coc && n >= 4) s->layers = std::max(s->layers, int(be16(b + 2)));
    at += is_coc ? 1 : 5;              // COD: Scod, progression, layers, MCT
    if (n < at + 5) return;
    const int levels = b[at];
    s->levels = std::max(s->levels, std::min(levels, 32));
    s->cblk_w = std::min(s->cblk_w, (b[at + 1] & 0x0F) + 2);
    s->cblk_h = std::min(s->cblk_h, (b[at + 2] & 0x0F) + 2);
    // The sizes come lowest resolution first.
    if (precincts)
        for (size_t r = 0; r <= size_t(std::min(levels, 32)) && at + 5 + r < n; ++r) {
            const size_t scale = size_t(std::min(levels, 32)) - r;
            s->prec_w[scale] = std::min(s->prec_w[scale], b[at + 5 + r] & 0x0F);
            s->prec_h[scale] = std::min(s->prec_h[scale], b[at + 5 + r] >> 4);
        }
}

// Markers the walk reads at most: far more than any code-stream of 65,535
// tiles has (each tile-part takes two or three), so that only a file of
// hundreds of megabytes of markers stops it early.
constexpr int kMostMarkers = 1 << 24;

// Walks the code-stream's markers: the coding styles of the main header
// and of every tile-part header, and the tile index, place and bytes of
// every tile-part (for the statistics, the memory a decode needs, and the
// decoders of some of the `tiles` tiles).  Stops quietly where the
// code-stream is damaged, which the decoder itself reports: the decoder
// stops there too, so the tile-parts found before are all it can decode.
void scan_codestream(FILE* f, size_t components, uint64_t tiles, Source* s)
{
    const uint64_t end = s->cs_offset + s->cs_length;
    uint64_t at = s->cs_offset + 2;  // after SOC
    uint64_t tile_part_end = 0;      // inside a tile-part header: where the tile-part ends
    std::map<int, uint64_t> tile_bytes;
    std::vector<uint8_t> body;
    bool whole = false, cut = false;  // whole: the walk reached the end
    int guard = 0;
    for (; guard < kMostMarkers && at + 4 <= end; ++guard) {
        uint8_t m[12];
        if (!read_at(f, at, m, 4)) break;
        const uint16_t marker = be16(m);
        if (marker == 0xFFD9 || marker < 0xFF00) {  // EOC or not a marker
            whole = marker == 0xFFD9;
            break;
        }
        if (marker == 0xFF93) {                          // SOD: the tile-part's data
            if (tile_part_end == 0) break;
            at = tile_part_end;
            tile_part_end = 0;
            continue;
        }
        if (marker == 0xFF90) {  // SOT
            if (at + 12 > end || !read_at(f, at, m, 12)) break;
            const int tile = be16(m + 4);
            const uint32_t psot = be32(m + 6);
            if (psot != 0 && psot < 12) break;
            const uint64_t part_end = psot == 0 ? end : std::min(end, at + psot);  // 0: runs to the end
            if (s->main_header_end == 0) s->main_header_end = at;
            s->tile_parts.push_back({tile, at, part_end - at, m[10], m[11]});
            tile_bytes[tile] += part_end - at;
            if (psot != 0 && at + psot > end) cut = true;  // the code-stream ends inside it
            if (part_end == end) whole = true;
            tile_part_end = part_end;
            at += 12;
            continue;
        }
        const uint16_t len = be16(m + 2);
        if (len < 2) break;
        if (marker == 0xFF60) s->packed_headers = true;  // PPM
        if (marker == 0xFF52 || marker == 0xFF53) {  // COD, COC
            body.resize(len - 2u);
            if (!read_at(f, at + 4, body.data(), body.size())) break;
            take_coding_style(body.data(), body.size(), marker == 0xFF53, components, s);
        }
        at += 2u + len;
    }
    // The walk ends with the last tile-part, or with EOC, whose two bytes
    // the loop does not read.
    uint8_t eoc[2];
    if (!whole && (at == end || (at + 2 == end && read_at(f, at, eoc, 2) && be16(eoc) == 0xFFD9))) whole = true;
    for (const auto& [tile, bytes] : tile_bytes) {
        s->largest_tile_bytes = std::max(s->largest_tile_bytes, bytes);
        if (tile < 0 || uint64_t(tile) >= tiles) continue;  // no tile of the grid: the decoder's to report
        s->tiles_held.push_back(tile);
    }
    s->tiles_listed = guard < kMostMarkers;
    // Every tile has a tile-part, each whole and of a length its SOT
    // segment can give, and the walk went through to the end of the
    // code-stream.  (A code-stream cut short is left to the decoder of the
    // whole, which refuses it.)
    bool lengths_fit = true;
    for (const Source::TilePart& p : s->tile_parts) lengths_fit = lengths_fit && p.length <= UINT32_MAX;
    s->tiles_separable = whole && !cut && !s->packed_headers && s->main_header_end > 0 && lengths_fit &&
                         tile_bytes.size() == tiles && tile_bytes.rbegin()->first < int(tiles);
}

}  // namespace

// ---- memory --------------------------------------------------------------------

// OpenJPEG sets up the whole of a tile (every precinct and code-block of
// every resolution, whatever region of it is decoded) before it reads the
// tile's data, so a code-stream of a few hundred bytes can claim tiles
// whose set-up alone takes gigabytes.  Each decode is therefore weighed
// before it starts, from the sizes the code-stream gives, against two
// kinds of bound:
//
// - what the header makes the decoder do (the coding parameters of every
//   tile, a tile's set-up, its code-blocks, the packets walked, a tile
//   decoded whole) has a bound of its own (see Cap): a floor, which keeps
//   small images from any shape they care to ask for, or a share of the
//   samples shown where that is more, and beyond that what the file's own
//   code-block data back, in the tiles of the region shown.  Never the
//   area a header claims: a tile of 100,000 x 100,000 whose bytes are a
//   few dozen shows a window of it at the cost of the window.  Components
//   the decoder sets up but no output takes get no share of their own,
//   whatever the label's BANDS claims: a header of a few hundred bytes may
//   claim 255 of them, and a label may say so too.  Real products are
//   large single tiles that hold their bytes: a HiRISE image of 30,000 x
//   120,000 samples in precincts of 128 needs some 750 MB to set up (0.21
//   bytes a sample), one of three bands 2.2 GB, with code-blocks of 32 x
//   32 about four times as much, where its code-stream holds a bit or more
//   for every sample of the image it covers;
// - everything the decode holds at once (set-ups, decoded samples, the
//   compressed data and the bands of rows waiting for their file) at most
//   the decode budget: a quarter of the machine's memory, between 512 MB
//   and 4 GB, unless the program set another (jp2_set_memory_budget).
//
// The figures per code-block, precinct and sample are OpenJPEG 2.5's,
// measured and rounded up; the estimate is a little above what the decoder
// takes.  Tiled raw decodes run as many tiles at once as fit the budget.
namespace {

// A bound on a cost the header fixes: `floor`, or `per_sample` for each
// sample the decode is to show where that is more, and `per_byte` for
// each byte of code-block data the file holds for it (see data_bytes).  A
// cost in proportion to the image the user asked to see, or to what the
// file holds, is not hostile; one far beyond both from a tiny file is.
// Each byte buys about what a byte of real data costs to decode.
struct Cap {
    uint64_t floor;
    double per_sample;
    double per_byte;
};

uint64_t cap_for(const Cap& cap, uint64_t samples, uint64_t data = 0)
{
    const double share = std::max(double(cap.floor), double(samples) * cap.per_sample) + double(data) * cap.per_byte;
    return share >= 1.8e19 ? UINT64_MAX : uint64_t(share);
}

// The data bytes a cost above its cap's floor and share of the samples
// needs, to be backed.
uint64_t data_wanted(const Cap& cap, uint64_t samples, uint64_t cost)
{
    const uint64_t base = cap_for(cap, samples);
    if (cost <= base) return 0;
    const double wanted = std::ceil(double(cost - base) / cap.per_byte);
    return wanted >= 1.8e19 ? UINT64_MAX : uint64_t(wanted);
}

// A tile's set-up: 384 MB, or a byte for each sample shown of the
// components decoded, and 32 bytes for each byte of its data (the records
// of the sixteenth of a code-block that a byte of data backs, below).
constexpr Cap kSetUpCap{uint64_t(384) << 20, 1.0, 32.0};
// The header's coding parameters of the tiles it claims and the file does
// not hold, which every decoder holds whatever it decodes, may take 192 MB
// (19,000 tiles of one component, or 16,000 of three), and 16 bytes for
// each byte of data the tiles of the file hold (the tiles held back their
// own, within the budget): a mosaic of 40,000 x 40,000 in tiles of 256
// with a few thousand tiles left out has the parameters of those, which a
// few megabytes of its data back, where 12,544 tiles of 20 components
// over 1568 x 1568 samples (386 MB) with one tile-part present, or 65,535
// tiles of 16384 x 16384 with three empty ones, back nothing.  Reading
// them takes time as well as memory, about 0.1 ms a tile of one
// component: 24,414 tiles took OpenJPEG 2.8-2.9 s.
constexpr Cap kHeaderCap{uint64_t(192) << 20, 0.0, 16.0};
constexpr uint64_t kCodeBlockBytes = 512;      // a code-block's records, segments and tag-tree nodes
constexpr uint64_t kPrecinctBytes = 256;       // a precinct band's record and tag trees
constexpr uint64_t kTileBytes = 9 << 10;       // a tile's coding parameters, set for every tile
constexpr uint64_t kTileComponentBytes = 1152; // ... and for each of its components
constexpr uint64_t kWholeTileSampleBytes = 4;  // a tile decoded whole: its samples, in place
constexpr uint64_t kWindowSampleBytes = 24;    // a window of a tile: its samples and sparse sub-bands
constexpr uint64_t kMiB = uint64_t(1) << 20;
// A window of a tile decoded in one go holds kWindowSampleBytes for each
// of its samples and runs its wavelet on the calling thread alone: above
// kWholeWorkAtMost (at four bytes a sample) a region within one tile is
// decoded in strips, which hold a fraction of that and take about half as
// long, the memory of one strip serving the next.  The whole image of one
// tile goes further: OpenJPEG then decodes the tile at four bytes a sample
// with its wavelet on all its threads, and strips of it, whose wavelets
// still run on one thread each, took a few tenths longer on images of
// 5000 x 5000 (1.02-1.21x, busy machine); so it is decoded whole up to
// kWholeImageAtMost.  Past that the strips lose nothing: at 10000 x 10000
// they took 0.86-1.26x its time at a third of its memory (141 MB against
// 456 MB), and a file of a few hundred bytes can ask for a tile of any
// size, whatever it shows.  Strips span kLeastStripRows lines at
// least: OpenJPEG decodes a window by whole code-block rows, 128 lines of
// the finest resolution for its usual code-blocks, and a thinner strip
// decodes them several times over.
constexpr uint64_t kWholeWorkAtMost = uint64_t(64) << 20;
constexpr uint64_t kWholeImageAtMost = uint64_t(256) << 20;
constexpr uint64_t kLeastStripRows = 128;
// OpenJPEG shares a tile among a decoder's threads code-block by
// code-block; below kSharedTileSamples (the components decoded) the sharing
// costs more than it saves: on a busy machine a 4000 x 4000 image in
// 64 x 64 tiles took 5x as long on one decoder with 8 threads as on one
// thread alone, tiles of 256 x 256 1.5x, and only tiles of 512 x 512
// gained (0.7x).
constexpr uint64_t kSharedTileSamples = uint64_t(512) * 512;
// What one decode of a strip adds to the decoder, over every code-block of
// the tile, on average: a sixteenth of the tile's set-up, and 64 kB at least.
constexpr uint64_t kStripGrowthShare = 16;
constexpr uint64_t kLeastStripGrowth = 64 << 10;
// What it adds is mostly OpenJPEG's list of each code-block's pieces of
// the code-stream: every decode of the tile adds a piece to the list of
// every code-block of the tile, and a full list doubles, on the 16th, 32nd,
// 64th ... decode.  So a decoder serves kStripsPerDecoder strips at most
// and is then opened afresh, before its lists, by then about half the
// tile's set-up, double.  Opening it again reads the tile's code-stream and
// sets the tile up again, into the memory the last one freed (see
// HeapKept): about as long as one strip's decode.
constexpr int64_t kStripsPerDecoder = 15;

uint64_t g_budget = 0;  // 0: from the machine's memory

// The tiles of a chunk, for a decode of `tiles` tiles of `tile_samples`
// samples each (the components decoded), `across` to a row, on up to
// `threads` threads.  A chunk stays within a tile row, so that its
// decoder's code-stream is a rectangle of tiles and the band of rows it
// fills is mostly its own.  Each chunk's decoder reads the main header
// again and sets up afresh, well under a millisecond: a chunk holds tiles
// of kChunkSamples samples or more (a tile of 64 x 64 takes about half a
// millisecond to decode), but no more than gives kChunksPerThread chunks a
// thread, so that the threads finish close together however unevenly the
// machine serves them, and at most kChunkTilesAtMost tiles, whose coding
// parameters are a few megabytes.  Large tiles go one to a chunk.
constexpr uint64_t kChunkSamples = uint64_t(1) << 20;
constexpr uint64_t kChunksPerThread = 4;
constexpr uint64_t kChunkTilesAtMost = 256;

uint64_t chunk_tiles(uint64_t tiles, uint64_t tile_samples, uint64_t across, int threads)
{
    const uint64_t chunks = kChunksPerThread * uint64_t(std::max(threads, 1));
    const uint64_t by_work = (kChunkSamples + tile_samples - 1) / std::max<uint64_t>(tile_samples, 1);
    const uint64_t by_balance = (tiles + chunks - 1) / chunks;
    return std::clamp<uint64_t>(std::min(by_work, by_balance), 1, std::min(across, kChunkTilesAtMost));
}

uint64_t machine_budget()
{
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    const uint64_t physical = pages > 0 && page > 0 ? uint64_t(pages) * uint64_t(page) : 0;
    return std::clamp<uint64_t>(physical / 4, 512 * kMiB, 4096 * kMiB);
}

// Products and sums that stop at the largest value rather than wrap: a
// header may claim sizes whose costs pass 2^64.
uint64_t mul_sat(uint64_t a, uint64_t b) { return a && b > UINT64_MAX / a ? UINT64_MAX : a * b; }
uint64_t add_sat(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// Grid cells of size 2^e that the range [a, b) touches.
uint64_t cells(uint64_t a, uint64_t b, int e) { return b > a ? ((b - 1) >> e) - (a >> e) + 1 : 0; }

uint64_t ceil_shift(uint64_t v, int e) { return e >= 64 ? (v ? 1 : 0) : (v + (uint64_t(1) << e) - 1) >> e; }

// A rectangle of the reference grid.
struct Rect {
    uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// What OpenJPEG's set-up of the tile `t` (clipped to the image) takes for
// one component sampled every dx, dy: its bytes, code-blocks and
// precincts (over every resolution), and the most precincts of one
// resolution.
struct TileShape {
    uint64_t bytes = 0;
    uint64_t blocks = 0;  // code-blocks and precinct sub-bands
    uint64_t precincts = 0, most_precincts = 0;
};

TileShape tile_shape(const Source& s, const Rect& t, uint32_t dx, uint32_t dy)
{
    const Rect c{(t.x0 + dx - 1) / dx, (t.y0 + dy - 1) / dy, (t.x1 + dx - 1) / dx, (t.y1 + dy - 1) / dy};
    TileShape shape;
    for (int r = 0; r <= s.levels; ++r) {
        const int scale = s.levels - r;
        const Rect res{ceil_shift(c.x0, scale), ceil_shift(c.y0, scale), ceil_shift(c.x1, scale),
                       ceil_shift(c.y1, scale)};
        if (res.x1 <= res.x0 || res.y1 <= res.y0) continue;
        const int pw = s.prec_w[size_t(scale)], ph = s.prec_h[size_t(scale)];
        const uint64_t precincts = mul_sat(cells(res.x0, res.x1, pw), cells(res.y0, res.y1, ph));
        // Code-blocks stay within their precinct, whose sub-bands are half
        // its size above the lowest resolution.
        const int down = r > 0 ? 1 : 0;
        const int cw = std::max(0, std::min(s.cblk_w, pw - down));
        const int ch = std::max(0, std::min(s.cblk_h, ph - down));
        const Rect band = r > 0 ? Rect{res.x0 >> 1, res.y0 >> 1, ceil_shift(res.x1, 1), ceil_shift(res.y1, 1)} : res;
        const uint64_t bands = r > 0 ? 3 : 1;
        const uint64_t blocks = mul_sat(cells(band.x0, band.x1, cw), cells(band.y0, band.y1, ch));
        shape.bytes = add_sat(shape.bytes, mul_sat(bands, add_sat(mul_sat(precincts, kPrecinctBytes),
                                                                  mul_sat(blocks, kCodeBlockBytes))));
        // Each precinct sets up tag trees for each of its sub-bands, as
        // costly as a code-block's records.
        shape.blocks = add_sat(shape.blocks, mul_sat(bands, add_sat(blocks, precincts)));
        shape.precincts = add_sat(shape.precincts, precincts);
        shape.most_precincts = std::max(shape.most_precincts, precincts);
    }
    return shape;
}

// Samples of the components `comps` within rectangle r of the reference grid.
uint64_t samples_in(const Siz& siz, const std::vector<OPJ_UINT32>& comps, const Rect& r)
{
    uint64_t n = 0;
    for (OPJ_UINT32 k : comps) {
        const Siz::Comp& c = siz.comps[k];
        n += (ceil_div(int64_t(r.x1), c.dx) - ceil_div(int64_t(r.x0), c.dx)) *
             uint64_t(ceil_div(int64_t(r.y1), c.dy) - ceil_div(int64_t(r.y0), c.dy));
    }
    return n;
}

// The tile (column tc, row tr) clipped to the image.
Rect tile_rect(const Siz& siz, uint64_t tc, uint64_t tr)
{
    const uint64_t x0 = uint64_t(siz.tx0) + tc * siz.tdx, y0 = uint64_t(siz.ty0) + tr * siz.tdy;
    return {std::max<uint64_t>(x0, siz.x0), std::max<uint64_t>(y0, siz.y0), std::min<uint64_t>(x0 + siz.tdx, siz.x1),
            std::min<uint64_t>(y0 + siz.tdy, siz.y1)};
}

// What a decode of the region will hold, and how many tiles it may decode
// at once.  OpenJPEG sets up, and walks the packets of, every component of
// a tile, whichever it decodes: those figures count them all.
struct Cost {
    uint64_t header = 0;     // one decoder's coding parameters of every tile
    uint64_t set_up = 0;     // the costliest tile's set-up
    uint64_t tile_work = 0;  // a whole tile's samples being decoded (the components decoded)
    uint64_t blocks = 0;     // the costliest tile's code-blocks
    uint64_t packets = 0;    // the packets of the costliest tile, walked at each decode of it
};

Cost decode_cost(const Source& s, const Siz& siz, const std::vector<OPJ_UINT32>& comps, uint64_t c0, uint64_t r0,
                 uint64_t c1, uint64_t r1)
{
    Cost cost;
    const uint64_t tiles = siz.tiles_across() * siz.tiles_down();
    cost.header = tiles * (kTileBytes + siz.comps.size() * kTileComponentBytes);
    // Tiles differ only where the image clips them: the region's first
    // tile and its neighbours stand for all.
    std::map<std::pair<uint32_t, uint32_t>, uint64_t> per_sampling;  // components sampled alike
    for (const Siz::Comp& c : siz.comps) ++per_sampling[{c.dx, c.dy}];
    const uint64_t layers = uint64_t(s.layers);
    for (uint64_t tr = r0; tr <= std::min(r0 + 1, r1); ++tr)
        for (uint64_t tc = c0; tc <= std::min(c0 + 1, c1); ++tc) {
            const Rect t = tile_rect(siz, tc, tr);
            uint64_t set_up = 0, blocks = 0, precincts = 0, most_precincts = 0;
            for (const auto& [d, n] : per_sampling) {
                const TileShape shape = tile_shape(s, t, d.first, d.second);
                set_up = add_sat(set_up, mul_sat(n, shape.bytes));
                blocks = add_sat(blocks, mul_sat(n, shape.blocks));
                precincts = add_sat(precincts, mul_sat(n, shape.precincts));
                most_precincts = std::max(most_precincts, shape.most_precincts);
            }
            // The packet walk's table of what each packet has included:
            // two bytes for each layer (and one more), resolution,
            // component and the most precincts of a resolution.
            const uint64_t include = mul_sat(mul_sat(layers + 1, uint64_t(s.levels) + 1),
                                             mul_sat(uint64_t(siz.comps.size()), mul_sat(most_precincts, 2)));
            cost.set_up = std::max(cost.set_up, add_sat(set_up, include));
            cost.blocks = std::max(cost.blocks, blocks);
            cost.packets = std::max(cost.packets, mul_sat(layers, precincts));
            cost.tile_work = std::max(cost.tile_work, samples_in(siz, comps, t) * kWholeTileSampleBytes);
        }
    return cost;
}

// "12 MB", or "0.6 MB" below 10 MB.
std::string megabytes(uint64_t bytes)
{
    char text[32];
    if (bytes >= 10 * kMiB)
        std::snprintf(text, sizeof text, "%llu MB", static_cast<unsigned long long>((bytes + kMiB / 2) / kMiB));
    else
        std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / double(kMiB));
    return text;
}

// Bounds on what a header alone makes the decoder do, whatever the
// machine: a file of a hundred bytes can ask for any amount of it.
// OpenJPEG takes some 10 us for each code-block (or precinct sub-band) of
// a tile it sets up and decodes, empty or not (the 490,000 of 2800 x 2800
// in code-blocks of 4 x 4 took 5-8 s of processor time): 2^18 about 2.5 s,
// which nine components of 10000 x 10000 in code-blocks of 64 x 64 need.
// A larger region shown may have one for each 512 samples of the
// components decoded, as its set-up may take a byte a sample: real
// encoders write code-blocks of 64 x 64 (one for 4096 samples, about
// twice that with precincts of a code-block each, four times with
// code-blocks of 32 x 32), the small hostile files one for every 16
// samples or fewer.  And a tile may have one for each 16 bytes of its
// code-block data (some 0.6 us a byte, a few times what a byte of real
// data takes to decode): a code-block of 64 x 64 with samples to show
// takes hundreds of bytes at a bit a sample, one of 32 x 32 tens, so the
// file's own data backs the code-blocks of a real product beyond the
// region shown, where its nodata margins hold none, and a header alone,
// or zeros after it, do not.
// Each packet walked takes some 60-130 ns, and its table of inclusions
// two bytes: 2^24 about 1-2 s.  A decode may walk one packet for each 16
// samples shown, and one for each byte the region's tiles hold (an empty
// packet takes one), every strip counted (each strip walks every packet
// of the tile again, whatever the progression: a later strip of a HiRISE
// image of 30,000 x 120,000 in precincts of 128 took OpenJPEG 1.2 s with
// 20 layers, 0.5 s with one): that image has 5.9 million packets.
constexpr Cap kCodeBlockCap{uint64_t(1) << 18, 1.0 / 512, 1.0 / 16};
constexpr Cap kPacketCap{uint64_t(1) << 24, 1.0 / 16, 1.0};
// A tile decoded whole (the tile-wise decode of a region of several
// tiles) holds its samples at four bytes each and runs its wavelet over
// all of them, whatever part of it the region shows: 2^26 samples (256 MB,
// a tile of 8192 x 8192), or the tile's share of the samples shown, and
// 32 for each byte of the tile's data (what a tile coded at a quarter of
// a bit a sample holds).
constexpr Cap kWholeTileCap{uint64_t(1) << 26, 1.0, 32.0};

// The bytes of code-block data the tile-parts of the tiles `wanted` hold,
// counted up to `enough` (the count stops there, so that a file whose data
// back its costs early is not read to its end): their bytes that are not
// zero.  A zero byte backs nothing: in a packet header it is an empty
// packet, and zeros are what a tile-part padded after its data, or a hole
// in a sparse file, hold.  Holes are skipped unread.  Within their tiles'
// bytes, as a file that cannot be read backs nothing.
// The bytes of p[0..n) that are not zero, eight at a time: a byte's high
// bit is set in `t` where the byte is not zero.
uint64_t nonzero_bytes(const uint8_t* p, size_t n)
{
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    uint64_t count = 0;
    size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        uint64_t w;
        std::memcpy(&w, p + k, 8);
        if (w == 0) continue;
        const uint64_t t = (((w & kLow7) + kLow7) | w) & ~kLow7;
        count += uint64_t(__builtin_popcountll(t));
    }
    for (; k < n; ++k) count += p[k] != 0;
    return count;
}

template <class Wanted>
uint64_t data_bytes(const Source& s, Wanted wanted, uint64_t enough)
{
    if (enough == 0) return 0;
    const int fd = ::open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::vector<uint8_t> buf(size_t(1) << 20);
    uint64_t n = 0;
    for (const Source::TilePart& p : s.tile_parts) {
        if (!wanted(p.tile)) continue;
        for (uint64_t at = p.at + 12, end = p.at + p.length; at < end && n < enough;) {
            const off_t data = ::lseek(fd, off_t(at), SEEK_DATA);
            if (data < 0 && errno == ENXIO) break;  // a hole to the file's end
            if (data > 0) at = std::max(at, uint64_t(data));
            if (at >= end) break;
            const ssize_t got = ::pread(fd, buf.data(), size_t(std::min<uint64_t>(buf.size(), end - at)), off_t(at));
            if (got <= 0) break;
            n += nonzero_bytes(buf.data(), size_t(got));
            at += uint64_t(got);
        }
        if (n >= enough) break;
    }
    ::close(fd);
    return n;
}

// False after a report when `n` passes the cap; `what` says what n counts.
bool within_count(uint64_t n, uint64_t cap, const std::string& what, const char* cap_what)
{
    if (n <= cap) return true;
    report_error("Decoding this JPEG 2000 code-stream would " + what + ", more than the " + std::to_string(cap) +
                 " " + cap_what + ".");
    return false;
}

// False after a report when `need` passes the budget.
bool within_budget(uint64_t need, uint64_t budget, const char* what)
{
    if (need <= budget) return true;
    report_error("Decoding this JPEG 2000 code-stream would need about " + megabytes(need) + " of memory" +
                 (*what ? " " : "") + what + ", more than the " + megabytes(budget) + " a decode may use.");
    return false;
}

}  // namespace

bool read_source(const char* path, const Jp2LabelSize* label, Source* src, Siz* siz)
{
    File f(OdlOpenRegularFile(path, "rb"));
    if (!f) {
        report_error(std::string("Unable to open input file \"") + path + "\": " + std::strerror(errno));
        return false;
    }
    const uint64_t size = file_size(f.get());
    src->path = path;
    uint8_t sig[12] = {};
    const bool have_sig = read_at(f.get(), 0, sig, sizeof sig);
    static const uint8_t kJp2Signature[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    if (have_sig && std::memcmp(sig, kJp2Signature, sizeof sig) == 0) {
        src->jp2 = true;
        if (!scan_boxes(f.get(), size, src)) return false;
    } else {
        src->cs_offset = 0;
        src->cs_length = size;
    }
    uint8_t soc_siz[4] = {};
    if (!read_at(f.get(), src->cs_offset, soc_siz, 4) || be16(soc_siz) != 0xFF4F || be16(soc_siz + 2) != 0xFF51) {
        report_error(std::string("\"") + path +
                     "\" is neither a JP2 file nor a JPEG 2000 code-stream: its code-stream does not begin "
                     "with an SOC marker followed by a SIZ segment.");
        return false;
    }
    if (!read_siz(f.get(), *src, siz)) {
        report_error(std::string("The SIZ segment of \"") + path + "\" is damaged or describes no image.");
        return false;
    }
    if (!size_is_believable(*src, *siz, label)) return false;
    scan_codestream(f.get(), siz->comps.size(), siz->tiles_across() * siz->tiles_down(), src);
    return true;
}

uint64_t header_weight(const Source& s, const Siz& siz)
{
    const uint64_t all_tiles = siz.tiles_across() * siz.tiles_down();
    const uint64_t main_header = s.main_header_end > s.cs_offset ? s.main_header_end - s.cs_offset : s.cs_length;
    return add_sat(mul_sat(all_tiles, kTileBytes + siz.comps.size() * kTileComponentBytes), 2 * main_header);
}

bool header_fits(const Source& s, const Siz& siz)
{
    // Reading the header sets up the coding parameters of every tile the
    // grid claims, present or not.  A tile whose tile-parts the file holds
    // backs its own: a code-stream of many small tiles (150 x 150 in tiles
    // of 1 x 1 is 22,500 of them, 220 MB) is weighed against the decode's
    // budget alone.  The tiles claimed that the file does not hold have a
    // bound of their own, which grows with the data the file holds in its
    // tiles, not with the grid or the size a header gives its tiles.
    const uint64_t all_tiles = siz.tiles_across() * siz.tiles_down();
    const uint64_t per_tile = kTileBytes + siz.comps.size() * kTileComponentBytes;
    const uint64_t need = mul_sat(all_tiles, per_tile);
    const uint64_t absent = all_tiles - std::min<uint64_t>(s.tiles_held.size(), all_tiles);
    const uint64_t claimed = mul_sat(absent, per_tile);
    const std::string tiles = "for the coding parameters of its " + std::to_string(all_tiles) +
                              (all_tiles == 1 ? " tile of " : " tiles of ") + std::to_string(siz.comps.size()) +
                              (siz.comps.size() == 1 ? " component" : " components");
    const uint64_t wanted = data_wanted(kHeaderCap, 0, claimed);
    uint64_t total = 0;
    for (const Source::TilePart& p : s.tile_parts) total = add_sat(total, p.length);
    // Data the file cannot hold are not looked for.
    const uint64_t data = wanted > total ? 0 : data_bytes(s, [](int) { return true; }, wanted);
    const uint64_t cap = cap_for(kHeaderCap, 0, data);
    if (claimed > cap) {
        report_error("Decoding this JPEG 2000 code-stream would need about " + megabytes(claimed) + " of memory " +
                     tiles + ", " + std::to_string(absent) + " of which the file does not hold: more than the " +
                     megabytes(cap) + " a decode may give to tiles that are not there.");
        return false;
    }
    return within_budget(need, jp2_memory_budget(), tiles.c_str());
}

bool region_is_held(const Source& src, const Siz& siz, const Region& region)
{
    if (!src.tiles_listed) return true;
    const uint64_t across = siz.tiles_across(), c0 = region.c0(siz), c1 = region.c1(siz), r0 = region.r0(siz),
                   r1 = region.r1(siz);
    const uint64_t tiles = mul_sat(c1 - c0 + 1, r1 - r0 + 1);
    uint64_t held = 0;
    for (int t : src.tiles_held) {
        const uint64_t c = uint64_t(t) % across, r = uint64_t(t) / across;
        if (c >= c0 && c <= c1 && r >= r0 && r <= r1) ++held;
    }
    if (held == tiles) return true;
    report_error("The JPEG 2000 code-stream has no data for " + std::to_string(tiles - held) + " of the " +
                 std::to_string(tiles) + " tile(s) of the region asked for (the file holds " +
                 std::to_string(src.tiles_held.size()) + " of its " +
                 std::to_string(siz.tiles_across() * siz.tiles_down()) +
                 " tiles): a tile without a tile-part cannot be decoded.");
    return false;
}

bool weigh_decode(const Source& src, const Siz& siz, const std::vector<OPJ_UINT32>& comps, const Region& region,
                  const std::vector<RawOut>* raw_outs, bool tiled, int threads, Plan* plan, uint64_t built)
{
    // What the decode will hold: the costliest tile's set-up must fit its
    // own bound, and everything at once the budget.
    const uint64_t budget = jp2_memory_budget();
    const uint64_t c0 = region.c0(siz), c1 = region.c1(siz), r0 = region.r0(siz), r1 = region.r1(siz);
    const Cost cost = decode_cost(src, siz, comps, c0, r0, c1, r1);
    const uint64_t tile_samples = cost.tile_work / kWholeTileSampleBytes;
    const uint64_t tiles = (c1 - c0 + 1) * (r1 - r0 + 1);
    const Rect rect{uint64_t(region.x0), uint64_t(region.y0), uint64_t(region.x1), uint64_t(region.y1)};
    // The samples shown, and each tile's share of them: what the caps grow
    // with beside the tiles' data.
    const uint64_t shown = samples_in(siz, comps, rect) + built;
    const uint64_t own = std::max<uint64_t>(shown / tiles, 1);
    const uint64_t across_all = siz.tiles_across(), all_tiles = across_all * siz.tiles_down();
    const auto in_region = [&](int t) {
        const uint64_t c = uint64_t(t) % across_all, r = uint64_t(t) / across_all;
        return c >= c0 && c <= c1 && r >= r0 && r <= r1;
    };
    uint64_t region_bytes = 0;  // everything the region's tile-parts hold
    for (const Source::TilePart& p : src.tile_parts)
        if (in_region(p.tile)) region_bytes = add_sat(region_bytes, p.length);
    // Each tile's share of its data, read only as far as the costs beyond
    // their floors and shares need it, and not at all where the file
    // cannot hold as much.
    uint64_t wanted = std::max(data_wanted(kSetUpCap, own, cost.set_up), data_wanted(kCodeBlockCap, own, cost.blocks));
    if (tiled) wanted = std::max(wanted, data_wanted(kWholeTileCap, own, tile_samples));
    const uint64_t wanted_all = mul_sat(wanted, tiles);
    const uint64_t data = wanted_all > region_bytes ? 0 : data_bytes(src, in_region, wanted_all) / tiles;
    if (!within_budget(cost.set_up, std::min(cap_for(kSetUpCap, own, data), budget), "to set up one of its tiles"))
        return false;
    if (!within_count(cost.blocks, cap_for(kCodeBlockCap, own, data),
                      "set up " + std::to_string(cost.blocks) + " code-blocks and precincts for one of its tiles (" +
                          std::to_string(siz.comps.size()) + " component(s), code-blocks of " +
                          std::to_string(1 << src.cblk_w) + " x " + std::to_string(1 << src.cblk_h) +
                          " samples at most)",
                      "one tile may have"))
        return false;
    // Every decode of a tile walks all its packets; strips decode the tile
    // once each, and the walks of all of them are weighed together.
    const auto walk_fits = [&](uint64_t decodes) {
        const uint64_t packets = mul_sat(cost.packets, decodes);
        return within_count(packets, cap_for(kPacketCap, shown, region_bytes),
                            "walk " + std::to_string(packets) + " packets (" + std::to_string(src.layers) +
                                " layer(s) over the precincts of " + std::to_string(siz.comps.size()) +
                                " component(s) and " + std::to_string(src.levels + 1) + " resolutions, " +
                                std::to_string(decodes) + " time(s))",
                            "a decode may walk");
    };
    if (!walk_fits(tiles)) return false;
    if (tiled) {
        if (!within_count(tile_samples, cap_for(kWholeTileCap, own, data),
                          "decode whole tiles of " + std::to_string(tile_samples) + " samples (" +
                              std::to_string(comps.size()) + " component(s)) for a region of " +
                              std::to_string(shown) + " samples",
                          "samples a tile decoded whole may have"))
            return false;
        // Each decoder holds its header, one tile's set-up, data and
        // samples (twice: the decoder's and the tile image's); the rows of
        // a row of tiles wait for its last tile.  Where the tiles can be
        // read apart, each chunk of them gets a decoder whose header holds
        // its own tiles' coding parameters alone; otherwise every decoder
        // reads the whole header for itself, and where that is large beside
        // the image (many small tiles), their copies together may hold at
        // most the image's bytes, and fewer decoders run.
        const uint64_t across = c1 - c0 + 1, region_tiles = across * (r1 - r0 + 1);
        plan->chunk_tiles =
            src.tiles_separable ? int64_t(chunk_tiles(region_tiles, tile_samples, across, threads)) : 0;
        const uint64_t per_chunk = plan->chunk_tiles > 0 ? uint64_t(plan->chunk_tiles) : 1;
        const uint64_t header = plan->chunk_tiles > 0 ? cost.header / all_tiles * per_chunk : cost.header;
        uint64_t band = 0, image = 0;
        for (const RawOut& o : *raw_outs) {
            band += uint64_t(std::min(ceil_div(siz.tdy, siz.comps[size_t(o.component)].dy), o.h) * o.w * o.bytes);
            image += uint64_t(o.w * o.h * o.bytes);
        }
        // Decoders at work on chunks of as many tile rows as their tiles
        // span, and the band of the next row begun.
        const auto need = [&](uint64_t k) {
            return k * (header + cost.set_up + 2 * cost.tile_work + src.largest_tile_bytes) +
                   ((k * per_chunk + across - 1) / across + 1) * band;
        };
        const auto headers_fit = [&](uint64_t k) { return k * header <= image; };
        // Tiles that cannot be read apart are walked in order by one
        // decoder: several would each read the coding parameters and
        // tile-part headers of every tile again, and where the main header
        // packs the packet headers, take other tiles' headers for their own.
        while (plan->chunk_tiles > 0 && plan->decoders < threads && need(uint64_t(plan->decoders) + 1) <= budget &&
               headers_fit(uint64_t(plan->decoders) + 1))
            ++plan->decoders;
        // Where fewer decoders than threads run, the rest share out each
        // decoder's tile, unless the tile is too small to share.
        if (cost.tile_work / kWholeTileSampleBytes < kSharedTileSamples) plan->threads = plan->decoders;
        // Chunks each read the main header again; a decoder of the whole
        // code-stream reads it up to the region's last tile.
        const uint64_t main_header = src.main_header_end > src.cs_offset ? src.main_header_end - src.cs_offset : 0;
        const uint64_t chunks = plan->chunk_tiles > 0 ? (region_tiles + per_chunk - 1) / per_chunk : 0;
        plan->weight = {add_sat(cost.header, need(uint64_t(plan->decoders))),
                        plan->chunk_tiles > 0 ? add_sat(region_bytes, mul_sat(chunks, main_header)) : src.cs_length,
                        mul_sat(tile_samples, region_tiles), mul_sat(cost.blocks, region_tiles),
                        add_sat(all_tiles, region_tiles)};
        return within_budget(need(1), budget, "for one tile at a time");
    }
    const uint64_t samples = shown;
    const uint64_t fixed = cost.header + cost.set_up + src.cs_length;
    const uint64_t work = region.whole ? samples * kWholeTileSampleBytes + (c1 > c0 || r1 > r0 ? cost.tile_work : 0)
                                       : samples * kWindowSampleBytes;
    const uint64_t in_one_go = region.whole ? kWholeImageAtMost : kWholeWorkAtMost;
    if (!raw_outs || (fixed + work <= budget && samples * kWholeTileSampleBytes <= in_one_go)) {
        plan->weight = {fixed + work, src.cs_length, samples, cost.blocks, add_sat(all_tiles, 1)};
        return within_budget(fixed + work, budget, "");
    }
    // Raw outputs of a large part of one tile, or of a region the budget
    // cannot hold at once: decoded in strips.  Of the room the decode has
    // beside the tile's data and set-up, at most three quarters go to a
    // strip's work; the rest holds what the decoder keeps from strip to
    // strip, and when that is full the decoder is opened afresh, as it is
    // after kStripsPerDecoder strips in any case.
    const int64_t lines_in = region.y1 - region.y0;
    const uint64_t row_samples = std::max<uint64_t>(uint64_t(ceil_div(int64_t(samples), lines_in)), 1);
    const uint64_t row_bytes = row_samples * kWindowSampleBytes;
    const uint64_t per_strip = std::max(cost.set_up / kStripGrowthShare, kLeastStripGrowth);
    const uint64_t room = budget > fixed ? budget - fixed : 0;
    // A strip's work grows with its lines, and with fewer lines the
    // strips' count, each one a pass over the tile's packets that adds to
    // what the decoder keeps: for one decoder over the region the sum is
    // least where the two are equal.
    const double lines = double(lines_in);
    const uint64_t rows_wanted =
        std::max(uint64_t(std::sqrt(lines * double(per_strip) / double(row_bytes))), kLeastStripRows);
    const uint64_t rows = std::max<uint64_t>(std::min(room / 4 * 3 / row_bytes, rows_wanted), 1);
    const uint64_t kept_room = room - std::min(room, rows * row_bytes);
    Strips& strips = plan->strips;
    strips.rows = int64_t(rows);
    strips.per_decoder = std::min(int64_t(std::max<uint64_t>(kept_room / per_strip, 1)), kStripsPerDecoder);
    strips.heap = fixed + rows * row_bytes + uint64_t(strips.per_decoder) * per_strip;
    // Each decoder opened reads the code-stream again.
    const uint64_t count = uint64_t(ceil_div(lines_in, int64_t(rows)));
    const uint64_t opened = (count + uint64_t(strips.per_decoder) - 1) / uint64_t(strips.per_decoder);
    plan->weight = {strips.heap, mul_sat(src.cs_length, opened), samples, mul_sat(cost.blocks, count),
                    add_sat(mul_sat(all_tiles, opened), count)};
    if (!within_budget(fixed + row_bytes + per_strip, budget, "for one line at a time")) return false;
    return walk_fits(count + 1);
}

}  // namespace jp2d

void jp2_set_memory_budget(uint64_t bytes) { jp2d::g_budget = bytes; }

uint64_t jp2_memory_budget(void) { return jp2d::g_budget ? jp2d::g_budget : jp2d::machine_budget(); }

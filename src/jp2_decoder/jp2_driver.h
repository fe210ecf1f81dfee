// jp2_driver.h - what the JPEG 2000 decode driver's files share, and
// nothing else includes: its messages (jp2_decoder.cpp), the output writers
// (jp2_writers.cpp), the code-stream scan and cost model
// (jp2_codestream.cpp), and the tile and strip decodes (jp2_tile_decode.cpp).
// The public entries are in jp2_decoder.h.
#ifndef JP2_DRIVER_H
#define JP2_DRIVER_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <openjpeg.h>

#include "jp2_decoder.h"

namespace jp2d {

// ---- messages (jp2_decoder.cpp) ------------------------------------------------

// Messages reach the standard streams wrapped at 79 columns, and the first
// error of a decode is kept for the caller's message box.  The noexcept
// ones are called from OpenJPEG's callbacks, whose C frames no exception
// may cross, and when memory has run out: they neither allocate nor throw.
void pretty(FILE* f, const char* text) noexcept;
void note_error(const char* heading, const char* text) noexcept;
void report_error(const std::string& text);
// The decode's first error becomes text (its first line), printed nowhere:
// a child decode's, which the child has printed.
void replace_first_error(const char* text) noexcept;
// Whether the standard streams get nothing (jp2_set_quiet).
bool quiet() noexcept;
void opj_error(const char* msg, void*) noexcept;
void opj_warning(const char* msg, void*) noexcept;
void opj_quiet(const char*, void*) noexcept;

// ---- output files (jp2_writers.cpp) ---------------------------------------------

enum class Format { RawBig, RawLittle, Pgm, Ppm, Bmp, Tiff };

// One output name, its writer and the channels it takes.
struct Binding {
    std::string fname;
    Format format = Format::RawBig;
    int first_channel = 0;
    int num_channels = 0;
};

// The writer for a name, by the text after its last "." (exactly as listed).
bool format_for(const std::string& name, Format* format);
bool bottom_first(Format f);
bool is_raw(Format f);
// How many of the `remaining` channels a writer takes.
int channels_taken(Format f, int remaining);

// A component's samples clipped to its range.
struct Range {
    int64_t lo, hi, shift;  // shift: what makes the value unsigned
};
Range range_of(const opj_image_comp_t& c);

// One output file under construction; closed (and removed unless kept) when
// it goes out of scope.
class OutFile {
public:
    explicit OutFile(const std::string& name) : name_(name), f_(std::fopen(name.c_str(), "wb")) {}
    ~OutFile()
    {
        if (f_) std::fclose(f_);
        if (f_ && !keep_) std::remove(name_.c_str());
    }
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    bool is_open() const { return f_ != nullptr; }
    void put(const void* data, size_t n)
    {
        if (ok_ && n && std::fwrite(data, 1, n, f_) != n) ok_ = false;
    }
    void put(const std::vector<uint8_t>& v) { put(v.data(), v.size()); }
    // Writes at a place of the file, from any thread, bypassing the stream's
    // buffer (for a file written by put_at alone); false when it failed.
    bool put_at(const void* data, size_t n, uint64_t at) const;
    void fail() { ok_ = false; }
    // Flushes and closes; false when any write failed.
    bool finish()
    {
        bool good = ok_;
        if (std::fclose(f_) != 0) good = false;
        f_ = nullptr;
        if (!good) std::remove(name_.c_str());
        keep_ = good;
        return good;
    }
    // An output written earlier in a call that later fails.
    static void discard(const std::string& name) { std::remove(name.c_str()); }

private:
    std::string name_;
    FILE* f_;
    bool ok_ = true;
    bool keep_ = false;
};

void put_be(uint8_t* dst, uint32_t u, int bytes);
void put_le(uint8_t* dst, uint32_t u, int bytes);
// A decoded image's channels into one file of the binding's format.
// Its rows are packed and written in bands on up to `threads` threads.
void write_raw(OutFile& out, const opj_image_comp_t& c, bool big_endian, int threads);
void write_pnm(OutFile& out, const opj_image_t* img, const Binding& b);
void write_bmp(OutFile& out, const opj_image_t* img, const Binding& b);
void write_tiff(OutFile& out, const opj_image_t* img, const Binding& b);
// Headerless samples of one component row: clipped to its range, ceil(bits
// / 8) bytes each in the chosen order, signed values in two's complement.
// d may lie over src's own bytes, as long as it does not start past them:
// each sample is read before its bytes are written.
void pack_row(const opj_image_comp_t& c, const OPJ_INT32* src, size_t n, int bytes, bool big_endian, uint8_t* d);

// ---- the source and the cost model (jp2_codestream.cpp) --------------------------

// The code-stream's size parameters (its SIZ segment).
struct Siz {
    uint32_t x1 = 0, y1 = 0, x0 = 0, y0 = 0;      // image area on the reference grid
    uint32_t tdx = 0, tdy = 0, tx0 = 0, ty0 = 0;  // tile size and tile grid origin
    struct Comp {
        int prec = 0;
        bool sgnd = false;
        uint32_t dx = 1, dy = 1;
    };
    std::vector<Comp> comps;

    uint64_t width() const { return uint64_t(x1) - x0; }
    uint64_t height() const { return uint64_t(y1) - y0; }
    // Tile columns and rows over the whole image.
    uint64_t tiles_across() const { return (uint64_t(x1) - tx0 + tdx - 1) / tdx; }
    uint64_t tiles_down() const { return (uint64_t(y1) - ty0 + tdy - 1) / tdy; }
};

// Precinct sizes (log2) as a code-stream without any gives them: 2^15.
constexpr std::array<int, 33> kLargestPrecincts = [] {
    std::array<int, 33> a{};
    a.fill(15);
    return a;
}();

struct Source {
    bool jp2 = false;            // JP2 family file (else a raw code-stream)
    bool jp2_compatible = true;  // brand or compatibility list names JP2
    bool colour_mapping = false;  // JP2 palette or component mapping boxes make channels of their own
    // A JP2 channel definition box, one entry per channel: the component it
    // is (cn), its type and its association (the colour it is, from 1).
    struct ChannelDef {
        uint16_t cn = 0, type = 0, asoc = 0;
    };
    std::vector<ChannelDef> channel_defs;
    bool have_cdef = false;
    // A JP2 palette box (pclr) and component mapping box (cmap), both read
    // whole: the driver maps the channels itself (see jp2_palette.cpp).
    struct Palette {
        int entries = 0;
        std::vector<int> prec;          // per column
        std::vector<bool> sgnd;
        std::vector<int32_t> values;    // entry by entry, a value per column
    };
    struct Mapping {
        uint16_t cmp = 0;               // the component
        uint8_t mtyp = 0, pcol = 0;     // 0: the component itself; 1: through palette column pcol
    };
    bool have_palette = false;
    Palette palette;
    // Whether the driver makes the channels itself, the decoder told to
    // leave the palette, mapping and channel definitions alone: a valid
    // palette, or channel definitions without one (a damaged palette or
    // mapping is left to OpenJPEG, which reports it).
    bool driver_channels() const { return have_palette || (have_cdef && !colour_mapping); }
    std::vector<Mapping> mapping;       // one per channel
    // Once chosen: the channels the outputs take (mapping indices, in
    // output order), and the components decoded for them, in the decoded
    // image's order (empty: all).
    std::vector<int> shown;
    std::vector<OPJ_UINT32> shown_from;
    bool mct = false;            // some COD segment asks for the multi-component transform
    bool have_ihdr = false;      // the JP2 image header box, when there is one
    uint32_t ihdr_height = 0, ihdr_width = 0;
    uint64_t cs_offset = 0;      // the code-stream within the file
    uint64_t cs_length = 0;
    // Each tile-part in code-stream order: its tile, where its SOT marker
    // lies in the file, its bytes (SOT included), and its index and the
    // count of its tile's tile-parts as its SOT gives them.
    struct TilePart {
        int tile = 0;
        uint64_t at = 0, length = 0;
        uint8_t part_index = 0, part_count = 0;
    };
    std::vector<TilePart> tile_parts;
    // Where the main header ends in the file (its first SOT marker), and
    // whether any tile's tile-parts can be read without the rest: not where
    // the main header packs every tile-part's packet headers (PPM), a
    // tile-part's length does not fit its SOT segment, or the scan of the
    // tile-parts stopped short of a tile.  See TileSubset in
    // jp2_tile_decode.cpp.
    uint64_t main_header_end = 0;
    bool tiles_separable = false;
    // The main header packs every tile-part's packet headers (PPM).  OpenJPEG
    // hands them out in the order it decodes tile-parts, skipped ones
    // getting none: a decoder must decode every tile from the first, in
    // the file's order, up to the last it wants, and a window that skips
    // one (OpenJPEG's own decode of an area among them) pairs the tiles
    // after it with the skipped one's headers.
    bool packed_headers = false;
    uint64_t largest_tile_bytes = 0;  // the most code-stream bytes one tile has
    // The tiles of the grid that have a tile-part in the file, ascending,
    // and whether that list is all the decoder can find: the scan stops
    // where the code-stream ends, is cut short or is damaged, as the
    // decoder does, and only a walk of more markers than it reads leaves
    // tiles unlisted.
    std::vector<int> tiles_held;
    bool tiles_listed = false;
    std::string path;  // the file, whose tile-parts' bytes the weighing reads
    // The coding style at its most costly over the main header and every
    // tile-part header (COD and COC segments): the most decomposition
    // levels, the smallest code-blocks, and for each resolution the
    // smallest precincts, as log2 sizes.  Precincts are kept by their
    // resolution's distance from the full one (index 0), since encoders
    // commonly give the lower resolutions smaller precincts and a segment
    // with fewer levels lists fewer of them.
    int levels = 5;
    int layers = 1;  // quality layers
    int cblk_w = 6, cblk_h = 6;
    std::array<int, 33> prec_w = kLargestPrecincts, prec_h = kLargestPrecincts;
};

// Reads the file's boxes (a JP2 file) and the code-stream's SIZ segment,
// checks the size against the label's (when given), and scans the
// code-stream's markers.  False after a report.
bool read_source(const char* path, const Jp2LabelSize* label, Source* src, Siz* siz);

inline int64_t ceil_div(int64_t a, int64_t b) { return (a + b - 1) / b; }

// A region of the image on the reference grid, and whether it is all of it.
struct Region {
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool whole = true;
    // Its tile columns c0..c1 and rows r0..r1.
    uint64_t c0(const Siz& siz) const { return uint64_t(x0 - siz.tx0) / siz.tdx; }
    uint64_t c1(const Siz& siz) const { return uint64_t(x1 - 1 - siz.tx0) / siz.tdx; }
    uint64_t r0(const Siz& siz) const { return uint64_t(y0 - siz.ty0) / siz.tdy; }
    uint64_t r1(const Siz& siz) const { return uint64_t(y1 - 1 - siz.ty0) / siz.tdy; }
};

// Whether the decoder's reading of the header fits: it sets up the coding
// parameters of every tile the grid claims, which may take what the tiles
// the file holds back, no more.  False after a report.
bool header_fits(const Source& src, const Siz& siz);
// What reading the header takes: the coding parameters of every tile the
// grid claims, and the main header's own bytes (twice: read, and what
// the decoder keeps of its markers).
uint64_t header_weight(const Source& src, const Siz& siz);

// Whether every tile of `region` has a tile-part in the file: a tile
// without one has no samples to decode, and OpenJPEG only finds that out
// after reading the header of every tile the header claims.  False after
// a report.
bool region_is_held(const Source& src, const Siz& siz, const Region& region);

// Reports that component k is sampled more coarsely than the image's grid,
// and so decodes to fewer samples over `region` than `whose` (e.g. "the
// label's image has") that region's size.
void report_sampling(const Siz& siz, size_t k, const Region& region, const char* whose);

// How a region within one tile is decoded in strips.
struct Strips {
    int64_t rows = 0;         // lines of the reference grid in a strip (0: no strips)
    int64_t per_decoder = 1;  // strips one decoder decodes before it is opened afresh
    uint64_t heap = 0;        // what the decode is expected to hold
};

struct RawOut;

// How a decode runs: how many decoders at once (a decode of several tiles)
// and how many threads may run in all (`threads`, 0: as many as the caller
// has; each decoder shares its tiles' code-blocks among threads / decoders
// of them), or in which strips (raw outputs of a region within one tile).
// A decode of several tiles shares them out in chunks: runs of up to
// `chunk_tiles` tiles of one tile row, each decoded by a decoder of its own
// that reads the main header and those tiles' tile-parts alone, so that no
// decoder holds every tile's coding parameters (`chunk_tiles` 0: the tiles
// cannot be read apart, and each decoder reads the whole code-stream).
struct Plan {
    int decoders = 1;
    int threads = 0;
    int64_t chunk_tiles = 0;
    Strips strips;
    // What the decode so planned takes (see Jp2Weight).
    Jp2Weight weight;
};

// Weighs the decode of `region` (of the components `comps`) against the
// set-up cap and the budget, and plans it: `raw_outs` are the outputs when
// all are raw (else null), `tiled` whether they go tile by tile, `threads`
// what may run at once.  False after a report.
// `built`: samples of channels made beside the decoded components (a
// palette's), held with them.
bool weigh_decode(const Source& src, const Siz& siz, const std::vector<OPJ_UINT32>& comps, const Region& region,
                  const std::vector<RawOut>* raw_outs, bool tiled, int threads, Plan* plan, uint64_t built = 0);

// ---- the decodes (jp2_tile_decode.cpp) -------------------------------------------

struct CodecDeleter {
    void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
    void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using Codec = std::unique_ptr<opj_codec_t, CodecDeleter>;
using Stream = std::unique_ptr<opj_stream_t, StreamDeleter>;
using Image = std::unique_ptr<opj_image_t, ImageDeleter>;

// A code-stream of a rectangle of the file's tiles, read as one: the main
// header with its SIZ segment narrowed to them (the image area their tiles
// clip and the tile grid's origin at their first, every coordinate still
// the reference grid's, so that precincts, code-blocks and components'
// samples lie where they lie in the whole), then their tile-parts in the
// file's order, each SOT segment renumbered to its tile's place in the
// rectangle (row by row from 0), then EOC.  A decoder of it sets up the
// coding parameters of these tiles alone, where one of the whole
// code-stream holds every tile's: tens of megabytes with many small tiles.
class TileSubset {
public:
    // `main`: the main header as main_header_of gives it; the rectangle's
    // tile columns c0..c1 and rows r0..r1; `parts`: indices into
    // src.tile_parts of the rectangle's tile-parts, in the file's order.
    // The file's descriptor `fd` must stay open while the subset is read.
    TileSubset(int fd, const Source& src, const Siz& siz, const std::vector<uint8_t>& main, int64_t c0, int64_t c1,
               int64_t r0, int64_t r1, const std::vector<size_t>& parts);
    TileSubset(const TileSubset&) = delete;
    TileSubset& operator=(const TileSubset&) = delete;
    // A stream over it; the subset must outlive it.
    Stream stream();
    uint64_t length() const { return length_; }

    // The main header of the file's code-stream without its markers of
    // tile-part and packet lengths (TLM, PLM), which count every tile-part
    // of the file and only help a decoder find its way; empty when it
    // cannot be read or packs the tile-parts' packet headers (PPM), which
    // no subset can share out.
    static std::vector<uint8_t> main_header_of(int fd, const Source& src);

private:
    // A stretch of the subset: bytes of its own from `mem_at`, or the
    // file's from `file_at`.
    struct Piece {
        uint64_t start = 0, length = 0, file_at = 0;
        size_t mem_at = 0;
        bool memory = false;
    };
    void add_memory(const std::vector<uint8_t>& bytes);
    static OPJ_SIZE_T read(void* buf, OPJ_SIZE_T n, void* user) noexcept;
    static OPJ_OFF_T skip(OPJ_OFF_T n, void* user) noexcept;
    static OPJ_BOOL seek(OPJ_OFF_T to, void* user) noexcept;

    int fd_;
    std::vector<uint8_t> memory_;
    std::vector<Piece> pieces_;
    uint64_t length_ = 0, pos_ = 0;
    size_t at_ = 0;  // the piece last read
};

// ---- palettes (jp2_palette.cpp) ---------------------------------------------------

// The bodies of a pclr and a cmap box; false when damaged (OpenJPEG then
// reports them itself).
bool read_palette(const uint8_t* b, size_t n, Source::Palette* p);
bool read_mapping(const uint8_t* b, size_t n, std::vector<Source::Mapping>* m);

// Checks the mapping against the code-stream's components and takes the
// channels `shown` (mapping indices, in output order) into src.shown;
// *from: the components they come from, sorted, each once.  False after a
// report.
bool choose_palette_channels(Source& src, const Siz& siz, const std::vector<OPJ_UINT32>& shown,
                             std::vector<OPJ_UINT32>* from);

// The image of the channels shown, made from the decoded image, whose
// buffers it may take over (null when memory runs out).
Image map_palette(const Source& src, opj_image_t* decoded);

// One raw output ("img", "rawl") of the tile-wise decode: its component's
// part of the region, in the component's own sample grid.
struct RawOut {
    std::string fname;
    bool big_endian = true;
    int channel = 0;                       // its place among the components decoded
    int component = 0;                     // and its component in the code-stream
    int64_t x0 = 0, y0 = 0, w = 0, h = 0;  // the region in the component's grid
    int bytes = 1;                         // per sample
    int fd = -1;
    // A channel made through a palette column: the column's entries, one
    // every `palette_stride` values, the last entry's index, and the
    // column's bits and sign, which its samples are clipped to (null: the
    // component's own samples).
    const int32_t* palette = nullptr;
    size_t palette_stride = 0;
    int32_t palette_top = 0;
    int palette_prec = 0;
    bool palette_sgnd = false;
};

// Output o's channel `ch` (a mapping index of src) through its palette
// column, when the mapping takes it through one.
void take_palette_column(const Source& src, int ch, RawOut* o);

// Packs n samples of a row of output o's component as pack_row does, each
// first taken through the output's palette column where it has one.  d
// may lie over src's own bytes as pack_row allows.
void pack_out(const RawOut& o, const opj_image_comp_t& c, const OPJ_INT32* src, size_t n, uint8_t* d);

// Decodes a region of several tiles into raw outputs, tile by tile on up
// to `threads` threads with up to `plan.decoders` decoders at once, in the
// plan's chunks (see jp2_tile_decode.cpp).  `comps`: the components
// decoded, their index the outputs' channel.  False after a report.
bool decode_tiles(const Source& src, const Siz& siz, std::vector<RawOut>& outs, const std::vector<OPJ_UINT32>& comps,
                  const Region& region, const char* path, int threads, const Plan& plan);

// A decoder open on a file: its header read, ready to decode.
struct Opened {
    Codec codec;
    Stream stream;
    Image image;
};

// Opens a decoder on the file with `threads` threads of its own, limited
// to the components `decoded` (empty: all); `raw_channels`: a JP2 file's
// palette and channel boxes left to the driver.  False after a report.
bool open_decoder(const char* path, bool jp2, int threads, const std::vector<OPJ_UINT32>& decoded, Opened* d,
                  bool raw_channels = false);

// Limits a decoder whose header is read to the components `comps` (empty:
// all), unless they are all of them in order.  False when OpenJPEG
// refuses them.
bool narrow_to_components(opj_codec_t* codec, const opj_image_t* header, const std::vector<OPJ_UINT32>& comps);

// The decode of a region within one tile into raw outputs, in strips of
// lines, top first (see jp2_tile_decode.cpp); `raw_channels` as for
// open_decoder, for the decoders it opens afresh.  False after a report.
bool decode_strips(Opened& d, std::vector<RawOut>& outs, int64_t rx0, int64_t ry0, int64_t rx1, int64_t ry1,
                   const Strips& strips, const char* path, bool jp2, int threads,
                   const std::vector<OPJ_UINT32>& decoded, bool raw_channels);

}  // namespace jp2d

#endif

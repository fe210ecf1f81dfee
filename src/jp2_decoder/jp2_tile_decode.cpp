// jp2_tile_decode.cpp - the JPEG 2000 driver's decodes that write raw
// outputs as they go: a region of several tiles tile by tile on several
// threads, each tile's rows into a band that is written once its row of
// tiles is in; and a large region within one tile strip by strip, each
// strip's rows written as it comes, with the process heap kept (not
// trimmed, no buffer of its own mapping) while the strips run.  Also the
// decoder's set-up shared with the whole-image decode: a codec with our
// message handlers, and a decoder opened on a file.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#endif
#include <unistd.h>

#include "jp2_driver.h"

namespace jp2d {

// Limits a decoder whose header is read to the components `comps` (empty:
// all).  OpenJPEG 2.5 skips the multi-component transform in any decode
// of chosen components, even of all of them: the decoder is narrowed only
// when some component is left out or the order differs, so that a decode
// of every component, tiled or not, gets the transform the code-stream
// asks for.  False when OpenJPEG refuses the components.
bool narrow_to_components(opj_codec_t* codec, const opj_image_t* header, const std::vector<OPJ_UINT32>& comps)
{
    bool all = comps.size() == header->numcomps;
    for (size_t k = 0; k < comps.size() && all; ++k) all = comps[k] == OPJ_UINT32(k);
    return comps.empty() || all ||
           opj_set_decoded_components(codec, OPJ_UINT32(comps.size()), comps.data(), OPJ_FALSE);
}

namespace {

// A decoder with our message handlers; `raw_channels`: the components as
// decoded, a JP2 file's palette, mapping and channel definitions left
// for the driver to apply.
Codec new_codec(bool jp2, int threads, bool raw_channels = false)
{
    Codec codec(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec) return codec;
    opj_set_error_handler(codec.get(), opj_error, nullptr);
    opj_set_warning_handler(codec.get(), opj_warning, nullptr);
    opj_set_info_handler(codec.get(), opj_quiet, nullptr);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    if (raw_channels) params.flags |= OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;
    if (!opj_setup_decoder(codec.get(), &params)) return nullptr;
    opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE);
    if (threads > 1 && opj_has_thread_support()) opj_codec_set_threads(codec.get(), threads);
    return codec;
}

// The code-stream's bytes of the input, read with pread: each decoding
// thread has its own stream over the same descriptor.  OpenJPEG calls
// these from its C frames: they cannot throw.
struct Span {
    int fd;
    uint64_t offset, length, pos = 0;
};

OPJ_SIZE_T span_read(void* buf, OPJ_SIZE_T n, void* user) noexcept
{
    Span* s = static_cast<Span*>(user);
    if (s->pos >= s->length) return OPJ_SIZE_T(-1);
    n = OPJ_SIZE_T(std::min<uint64_t>(n, s->length - s->pos));
    const ssize_t got = pread(s->fd, buf, n, off_t(s->offset + s->pos));
    if (got <= 0) return OPJ_SIZE_T(-1);
    s->pos += uint64_t(got);
    return OPJ_SIZE_T(got);
}

OPJ_OFF_T span_skip(OPJ_OFF_T n, void* user) noexcept
{
    Span* s = static_cast<Span*>(user);
    const int64_t to = std::clamp<int64_t>(int64_t(s->pos) + n, 0, int64_t(s->length));
    const OPJ_OFF_T moved = OPJ_OFF_T(to - int64_t(s->pos));
    s->pos = uint64_t(to);
    return moved;
}

OPJ_BOOL span_seek(OPJ_OFF_T to, void* user) noexcept
{
    Span* s = static_cast<Span*>(user);
    if (to < 0 || uint64_t(to) > s->length) return OPJ_FALSE;
    s->pos = uint64_t(to);
    return OPJ_TRUE;
}

Stream span_stream(Span* span)
{
    Stream st(opj_stream_create(1 << 20, OPJ_TRUE));
    if (!st) return st;
    opj_stream_set_user_data(st.get(), span, nullptr);
    opj_stream_set_user_data_length(st.get(), span->length);
    opj_stream_set_read_function(st.get(), span_read);
    opj_stream_set_skip_function(st.get(), span_skip);
    opj_stream_set_seek_function(st.get(), span_seek);
    return st;
}

// Writes the n bytes at p at `at` in the file; false after a report.
bool write_at(const RawOut& o, const uint8_t* p, size_t n_bytes, off_t at)
{
    for (size_t done = 0; done < n_bytes;) {
        const ssize_t n = pwrite(o.fd, p + done, n_bytes - done, at + off_t(done));
        if (n <= 0) {
            report_error("Unable to write output image file, \"" + o.fname + "\": " + std::strerror(errno));
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// The components' shape of the image a header describes.
std::vector<opj_image_cmptparm_t> shape_of(const opj_image_t* image)
{
    std::vector<opj_image_cmptparm_t> shape(image->numcomps);
    for (OPJ_UINT32 k = 0; k < image->numcomps; ++k) {
        const opj_image_comp_t& c = image->comps[k];
        shape[k] = opj_image_cmptparm_t{};
        shape[k].dx = c.dx;
        shape[k].dy = c.dy;
        shape[k].w = c.w;
        shape[k].h = c.h;
        shape[k].x0 = c.x0;
        shape[k].y0 = c.y0;
        shape[k].prec = c.prec;
        shape[k].sgnd = c.sgnd;
    }
    return shape;
}

// A fresh image of that shape over the header's image area, its samples
// not yet allocated (null when memory runs out).
Image image_of(std::vector<opj_image_cmptparm_t> shape, const opj_image_t* header)
{
    Image image(opj_image_tile_create(OPJ_UINT32(shape.size()), shape.data(), header->color_space));
    if (image) {
        image->x0 = header->x0;
        image->y0 = header->y0;
        image->x1 = header->x1;
        image->y1 = header->y1;
    }
    return image;
}

// The decode of a region of several tiles into raw outputs, tile by tile
// on up to `threads` threads at once (the calling thread among them).  The
// threads take chunks of tiles in turn, row after row, each chunk with a
// decoder of its own over a TileSubset of the chunk's tiles (or, where the
// tiles cannot be read apart, one decoder over the whole code-stream walks
// them in order, its threads sharing out each tile; with packed packet
// headers it decodes every tile before the region's last, keeping only the
// region's).  A tile's samples go into the band of rows of its tile
// row, which is written to every output with one write once all of its
// tiles are in, so neither the image nor a whole component is ever held at
// four bytes a sample.  False after a report.
class TileDecode {
public:
    TileDecode(const Source& src, const Siz& siz, std::vector<RawOut>& outs, const std::vector<OPJ_UINT32>& comps,
               int64_t rx0, int64_t ry0, int64_t rx1, int64_t ry1)
        : src_(src), siz_(siz), outs_(outs), comps_(comps), ry0_(ry0), ry1_(ry1)
    {
        c0_ = (rx0 - siz.tx0) / siz.tdx;
        c1_ = (rx1 - 1 - siz.tx0) / siz.tdx;
        r0_ = (ry0 - siz.ty0) / siz.tdy;
        r1_ = (ry1 - 1 - siz.ty0) / siz.tdy;
    }

    int64_t tiles() const { return (c1_ - c0_ + 1) * (r1_ - r0_ + 1); }

    // Decodes the tiles with up to `decoders` decoders at once, in chunks
    // of `chunk_tiles` tiles of a row (0: tile by tile, every decoder over
    // the whole code-stream).
    bool run(const char* path, int threads, int decoders, int64_t chunk_tiles)
    {
        fd_ = open(path, O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            report_error(std::string("Unable to open input file \"") + path + "\": " + std::strerror(errno));
            return false;
        }
        if (chunk_tiles > 0) main_ = TileSubset::main_header_of(fd_, src_);
        if (!main_.empty()) {
            per_chunk_ = std::clamp<int64_t>(chunk_tiles, 1, c1_ - c0_ + 1);
            // Each row's tile-parts, in the file's order.
            const int64_t across = int64_t(siz_.tiles_across());
            row_parts_.resize(size_t(r1_ - r0_ + 1));
            for (size_t k = 0; k < src_.tile_parts.size(); ++k) {
                const int64_t t = src_.tile_parts[k].tile, r = t / across, c = t % across;
                if (r >= r0_ && r <= r1_ && c >= c0_ && c <= c1_) row_parts_[size_t(r - r0_)].push_back(k);
            }
        }
        decoders = main_.empty() ? 1
                                 : int(std::clamp<int64_t>(chunks(), 1, std::clamp(decoders, 1, std::max(threads, 1))));
        // Fewer tiles than threads: each decoder shares out its own tile.
        const int inner = std::max(threads / decoders, 1);
        std::vector<std::thread> pool;
        pool.reserve(size_t(decoders));
        for (int k = 1; k < decoders; ++k) {
            try {
                pool.emplace_back([this, inner] { guarded_work(inner); });
            } catch (...) {
                break;  // no thread to be had: the ones there do the work
            }
        }
        guarded_work(inner);
        for (std::thread& t : pool) t.join();
        close(fd_);
        return !failed_;
    }

private:
    // The rows of one tile row, per output, waiting for the rest of its tiles.
    struct Band {
        int64_t pending = 0;
        std::vector<std::vector<uint8_t>> rows;  // per output
        std::vector<int64_t> first, count;       // its rows, in each component's grid
    };

    // The rows of tile row r within the region, in output k's grid.
    void band_rows(int64_t r, const RawOut& o, int64_t* first, int64_t* count) const
    {
        const Siz::Comp& c = siz_.comps[size_t(comps_[size_t(o.channel)])];
        const int64_t ty0 = std::max<int64_t>(siz_.ty0 + r * int64_t(siz_.tdy), ry0_);
        const int64_t ty1 = std::min<int64_t>(siz_.ty0 + (r + 1) * int64_t(siz_.tdy), ry1_);
        const int64_t a = std::max(ceil_div(ty0, c.dy), o.y0), b = std::min(ceil_div(ty1, c.dy), o.y0 + o.h);
        *first = a;
        *count = std::max<int64_t>(b - a, 0);
    }

    // Chunks of per_chunk_ tiles of a row (the last of a row may be short).
    int64_t chunks_per_row() const { return (c1_ - c0_ + per_chunk_) / per_chunk_; }
    int64_t chunks() const { return chunks_per_row() * (r1_ - r0_ + 1); }

    void fail()
    {
        failed_ = true;
        next_ = chunks();
    }

    // A worker's decode; nothing it throws may leave its thread.
    void guarded_work(int inner) noexcept
    {
        try {
            work(inner);
        } catch (const std::bad_alloc&) {
            note_error("JPEG 2000 error:\n", "Not enough memory to decode a tile of the JPEG 2000 code-stream.");
            failed_ = true;
            next_ = chunks();
        } catch (const std::exception& e) {
            note_error("JPEG 2000 error:\n", e.what());
            failed_ = true;
            next_ = chunks();
        }
    }

    // A decoder over a code-stream and the header's image, limited to the
    // components decoded.  False after a report.
    bool open_on(opj_stream_t* st, int inner, Codec* codec, Image* image)
    {
        *codec = new_codec(false, inner);
        opj_image_t* raw = nullptr;
        if (!st || !*codec || !opj_read_header(st, codec->get(), &raw)) {
            opj_image_destroy(raw);
            std::lock_guard<std::mutex> lock(mutex_);
            if (!failed_) report_error("Unable to read the JPEG 2000 header for a decoding thread.");
            fail();
            return false;
        }
        image->reset(raw);
        if (!narrow_to_components(codec->get(), image->get(), comps_)) {
            std::lock_guard<std::mutex> lock(mutex_);
            fail();
            return false;
        }
        return true;
    }

    // Decodes the chunk's tiles, columns ca..cb of tile row r, into their
    // bands; tile ca is the decoder's tile `first_index`, and the rest
    // follow it.  The decoder narrows the image it is given
    // to the components it decodes, and then refuses it for the next tile:
    // each tile gets a fresh one of the header's shape.  False after a
    // report.
    bool decode_chunk(opj_codec_t* codec, opj_stream_t* st, const opj_image_t* header, int64_t r, int64_t ca,
                      int64_t cb, int64_t first_index)
    {
        const std::vector<opj_image_cmptparm_t> shape = shape_of(header);
        for (int64_t c = ca; c <= cb && !failed_; ++c) {
            const OPJ_UINT32 index = OPJ_UINT32(first_index + (c - ca));
            Image tile = image_of(shape, header);
            if (!tile || !opj_get_decoded_tile(codec, st, tile.get(), index) || !take(tile.get(), r)) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!failed_)
                    report_error(std::string("Unable to decode tile ") +
                                 std::to_string(r * int64_t(siz_.tiles_across()) + c) +
                                 " of the JPEG 2000 code-stream.");
                fail();
                return false;
            }
        }
        return true;
    }

    // Decodes, and drops, the tiles from the next one the walk has not
    // decoded up to tile `index` (not included): with the packet headers in
    // the main header, a tile decoded takes the next tile-part's headers.
    // False after a report.
    bool walk_to(opj_codec_t* codec, opj_stream_t* st, const opj_image_t* header, int64_t index)
    {
        const std::vector<opj_image_cmptparm_t> shape = shape_of(header);
        for (; walked_ < index && !failed_; ++walked_) {
            Image tile = image_of(shape, header);
            if (!tile || !opj_get_decoded_tile(codec, st, tile.get(), OPJ_UINT32(walked_))) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!failed_)
                    report_error("Unable to decode tile " + std::to_string(walked_) +
                                 " of the JPEG 2000 code-stream, whose packet headers the tiles after it follow.");
                fail();
                return false;
            }
        }
        return !failed_;
    }

    void work(int inner)
    {
        // Without chunks of their own, one decoder over the whole
        // code-stream serves all of this worker's tiles.
        Span span{fd_, src_.cs_offset, src_.cs_length};
        Stream whole_stream;
        Codec whole_codec;
        Image whole_header;
        const int64_t per_row = chunks_per_row();
        for (int64_t i; (i = next_.fetch_add(1)) < chunks();) {
            const int64_t r = r0_ + i / per_row, ca = c0_ + (i % per_row) * per_chunk_;
            const int64_t cb = std::min(c1_, ca + per_chunk_ - 1);
            if (main_.empty()) {
                if (!whole_codec) {
                    whole_stream = span_stream(&span);
                    if (!open_on(whole_stream.get(), inner, &whole_codec, &whole_header)) return;
                }
                const int64_t first = r * int64_t(siz_.tiles_across()) + ca;
                if (src_.packed_headers && !walk_to(whole_codec.get(), whole_stream.get(), whole_header.get(), first))
                    return;
                if (!decode_chunk(whole_codec.get(), whole_stream.get(), whole_header.get(), r, ca, cb, first))
                    return;
                walked_ = first + (cb - ca) + 1;
                continue;
            }
            std::vector<size_t> parts;
            for (size_t k : row_parts_[size_t(r - r0_)]) {
                const int64_t c = src_.tile_parts[k].tile % int64_t(siz_.tiles_across());
                if (c >= ca && c <= cb) parts.push_back(k);
            }
            TileSubset subset(fd_, src_, siz_, main_, ca, cb, r, r, parts);
            Stream st = subset.stream();
            Codec codec;
            Image header;
            if (!open_on(st.get(), inner, &codec, &header) ||
                !decode_chunk(codec.get(), st.get(), header.get(), r, ca, cb, 0))
                return;
        }
    }

    // Copies the decoded tile into its band; the last tile of a band writes it.
    bool take(const opj_image_t* img, int64_t r)
    {
        Band* band = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (failed_) return true;
            auto it = bands_.find(r);
            if (it == bands_.end()) {
                // Made whole before it is shared: memory that runs out
                // leaves no half-made band for another tile to fill.
                Band fresh;
                fresh.pending = c1_ - c0_ + 1;
                fresh.rows.resize(outs_.size());
                fresh.first.resize(outs_.size());
                fresh.count.resize(outs_.size());
                for (size_t k = 0; k < outs_.size(); ++k) {
                    band_rows(r, outs_[k], &fresh.first[k], &fresh.count[k]);
                    fresh.rows[k].resize(size_t(fresh.count[k] * outs_[k].w * outs_[k].bytes));
                }
                it = bands_.emplace(r, std::move(fresh)).first;
            }
            band = &it->second;
        }
        for (size_t k = 0; k < outs_.size(); ++k) {
            const RawOut& o = outs_[k];
            if (size_t(o.channel) >= img->numcomps) return false;
            const opj_image_comp_t& c = img->comps[o.channel];
            if (!c.data) return false;
            const int64_t x0 = std::max<int64_t>(c.x0, o.x0), x1 = std::min<int64_t>(int64_t(c.x0) + c.w, o.x0 + o.w);
            const int64_t y0 = std::max<int64_t>(c.y0, band->first[k]);
            const int64_t y1 = std::min<int64_t>(int64_t(c.y0) + c.h, band->first[k] + band->count[k]);
            for (int64_t y = y0; y < y1 && x0 < x1; ++y)
                pack_out(o, c, c.data + size_t(y - c.y0) * c.w + size_t(x0 - c.x0), size_t(x1 - x0),
                         band->rows[k].data() + size_t(((y - band->first[k]) * o.w + (x0 - o.x0)) * o.bytes));
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (--band->pending > 0) return true;
        }
        for (size_t k = 0; k < outs_.size(); ++k) {
            const off_t at = off_t((band->first[k] - outs_[k].y0) * outs_[k].w * outs_[k].bytes);
            if (!write_at(outs_[k], band->rows[k].data(), band->rows[k].size(), at)) {
                std::lock_guard<std::mutex> lock(mutex_);
                fail();
                return true;
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        bands_.erase(r);
        return true;
    }

    const Source& src_;
    const Siz& siz_;
    std::vector<RawOut>& outs_;
    const std::vector<OPJ_UINT32>& comps_;
    const int64_t ry0_, ry1_;  // the region's rows on the reference grid
    int64_t c0_ = 0, c1_ = 0, r0_ = 0, r1_ = 0;
    int fd_ = -1;
    int64_t per_chunk_ = 1;
    std::vector<uint8_t> main_;                // the main header for the chunks' code-streams; empty: none
    std::vector<std::vector<size_t>> row_parts_;  // each region row's tile-parts
    int64_t walked_ = 0;  // one decoder over the whole code-stream: the tiles it has decoded, in order
    std::atomic<int64_t> next_{0};
    std::mutex mutex_;
    std::map<int64_t, Band> bands_;
    std::atomic<bool> failed_{false};
};

}  // namespace

// ---- a code-stream of some of the tiles -----------------------------------------

namespace {

void put32(uint8_t* d, uint32_t v)
{
    d[0] = uint8_t(v >> 24);
    d[1] = uint8_t(v >> 16);
    d[2] = uint8_t(v >> 8);
    d[3] = uint8_t(v);
}

}  // namespace

TileSubset::TileSubset(int fd, const Source& src, const Siz& siz, const std::vector<uint8_t>& main, int64_t c0,
                       int64_t c1, int64_t r0, int64_t r1, const std::vector<size_t>& parts)
    : fd_(fd)
{
    // SIZ's fields at their places after SOC: Xsiz, Ysiz, XOsiz, YOsiz,
    // then XTsiz, YTsiz (kept), XTOsiz, YTOsiz.
    std::vector<uint8_t> head = main;
    const uint64_t tx0 = siz.tx0 + uint64_t(c0) * siz.tdx, ty0 = siz.ty0 + uint64_t(r0) * siz.tdy;
    put32(&head[8], uint32_t(std::min<uint64_t>(siz.tx0 + uint64_t(c1 + 1) * siz.tdx, siz.x1)));
    put32(&head[12], uint32_t(std::min<uint64_t>(siz.ty0 + uint64_t(r1 + 1) * siz.tdy, siz.y1)));
    put32(&head[16], uint32_t(std::max<uint64_t>(tx0, siz.x0)));
    put32(&head[20], uint32_t(std::max<uint64_t>(ty0, siz.y0)));
    put32(&head[32], uint32_t(tx0));
    put32(&head[36], uint32_t(ty0));
    add_memory(head);
    const int64_t across = int64_t(siz.tiles_across()), width = c1 - c0 + 1;
    for (size_t k : parts) {
        const Source::TilePart& p = src.tile_parts[k];
        const int64_t index = (p.tile / across - r0) * width + (p.tile % across - c0);
        std::vector<uint8_t> sot = {0xFF, 0x90, 0x00, 0x0A, uint8_t(index >> 8), uint8_t(index), 0, 0, 0, 0,
                                    p.part_index, p.part_count};
        put32(&sot[6], uint32_t(p.length));
        add_memory(sot);
        pieces_.push_back({length_, p.length - 12, p.at + 12, 0, false});
        length_ += p.length - 12;
    }
    add_memory({0xFF, 0xD9});
}

Stream TileSubset::stream()
{
    Stream st(opj_stream_create(1 << 20, OPJ_TRUE));
    if (!st) return st;
    opj_stream_set_user_data(st.get(), this, nullptr);
    opj_stream_set_user_data_length(st.get(), length_);
    opj_stream_set_read_function(st.get(), read);
    opj_stream_set_skip_function(st.get(), skip);
    opj_stream_set_seek_function(st.get(), seek);
    return st;
}

std::vector<uint8_t> TileSubset::main_header_of(int fd, const Source& src)
{
    if (src.main_header_end < src.cs_offset + 4) return {};
    std::vector<uint8_t> all(size_t(src.main_header_end - src.cs_offset)), kept;
    if (pread(fd, all.data(), all.size(), off_t(src.cs_offset)) != ssize_t(all.size())) return {};
    kept.assign(all.begin(), all.begin() + 2);  // SOC
    for (size_t at = 2; at + 4 <= all.size();) {
        const uint16_t marker = uint16_t(all[at] << 8 | all[at + 1]);
        const size_t end = at + 2 + size_t(all[at + 2] << 8 | all[at + 3]);
        if (end > all.size() || marker == 0xFF60) return {};  // cut short, or PPM
        if (marker != 0xFF55 && marker != 0xFF57)             // TLM, PLM
            kept.insert(kept.end(), all.begin() + ptrdiff_t(at), all.begin() + ptrdiff_t(end));
        at = end;
    }
    // SIZ first and whole: its fields are rewritten in place.
    if (kept.size() < 42 || kept[2] != 0xFF || kept[3] != 0x51) return {};
    return kept;
}

void TileSubset::add_memory(const std::vector<uint8_t>& bytes)
{
    pieces_.push_back({length_, bytes.size(), 0, memory_.size(), true});
    memory_.insert(memory_.end(), bytes.begin(), bytes.end());
    length_ += bytes.size();
}

// OpenJPEG calls these from its C frames: they cannot throw.
OPJ_SIZE_T TileSubset::read(void* buf, OPJ_SIZE_T n, void* user) noexcept
{
    TileSubset* s = static_cast<TileSubset*>(user);
    if (s->pos_ >= s->length_) return OPJ_SIZE_T(-1);
    uint8_t* out = static_cast<uint8_t*>(buf);
    OPJ_SIZE_T done = 0;
    while (done < n && s->pos_ < s->length_) {
        // The piece that holds pos_: the last one that starts at or before it.
        while (s->at_ + 1 < s->pieces_.size() && s->pieces_[s->at_ + 1].start <= s->pos_) ++s->at_;
        while (s->at_ > 0 && s->pieces_[s->at_].start > s->pos_) --s->at_;
        const Piece& p = s->pieces_[s->at_];
        const uint64_t off = s->pos_ - p.start;
        const size_t take = size_t(std::min<uint64_t>(n - done, p.length - off));
        if (p.memory) {
            std::memcpy(out + done, s->memory_.data() + p.mem_at + off, take);
        } else {
            const ssize_t got = pread(s->fd_, out + done, take, off_t(p.file_at + off));
            if (got <= 0) return done ? done : OPJ_SIZE_T(-1);
            if (size_t(got) < take) {
                s->pos_ += uint64_t(got);
                return done + size_t(got);
            }
        }
        done += take;
        s->pos_ += take;
    }
    return done;
}

OPJ_OFF_T TileSubset::skip(OPJ_OFF_T n, void* user) noexcept
{
    TileSubset* s = static_cast<TileSubset*>(user);
    const int64_t to = std::clamp<int64_t>(int64_t(s->pos_) + n, 0, int64_t(s->length_));
    const OPJ_OFF_T moved = OPJ_OFF_T(to - int64_t(s->pos_));
    s->pos_ = uint64_t(to);
    return moved;
}

OPJ_BOOL TileSubset::seek(OPJ_OFF_T to, void* user) noexcept
{
    TileSubset* s = static_cast<TileSubset*>(user);
    if (to < 0 || uint64_t(to) > s->length_) return OPJ_FALSE;
    s->pos_ = uint64_t(to);
    return OPJ_TRUE;
}

bool decode_tiles(const Source& src, const Siz& siz, std::vector<RawOut>& outs, const std::vector<OPJ_UINT32>& comps,
                  const Region& region, const char* path, int threads, const Plan& plan)
{
    TileDecode tiles(src, siz, outs, comps, region.x0, region.y0, region.x1, region.y1);
    return tiles.run(path, threads, plan.decoders, plan.chunk_tiles);
}

// Opens a decoder on the file with `threads` threads of its own, limited
// to the components `decoded` (empty: all).  False after a report.
bool open_decoder(const char* path, bool jp2, int threads, const std::vector<OPJ_UINT32>& decoded, Opened* d,
                  bool raw_channels)
{
    // The decoder's own threads must be set before its header is read.
    d->codec = new_codec(jp2, threads, raw_channels);
    if (!d->codec) {
        report_error("Unable to create the JPEG 2000 decoder.");
        return false;
    }
    d->stream.reset(opj_stream_create_default_file_stream(path, OPJ_TRUE));
    if (!d->stream) {
        report_error(std::string("Unable to open input file \"") + path + "\".");
        return false;
    }
    opj_image_t* raw = nullptr;
    if (!opj_read_header(d->stream.get(), d->codec.get(), &raw)) {
        opj_image_destroy(raw);
        report_error(std::string("Unable to read the JPEG 2000 header of \"") + path + "\".");
        return false;
    }
    d->image.reset(raw);
    if (!narrow_to_components(d->codec.get(), d->image.get(), decoded)) {
        report_error("Unable to restrict the decode to the components in use.");
        return false;
    }
    return true;
}

namespace {

// While it lives, memory freed stays with the process: a decode in strips
// frees and takes again the same buffers for every strip, and a decoder
// opened afresh takes again the tile's code-stream and set-up that the last
// one freed.  Giving them back to the system each time, to fault them in
// again (zeroed) on the next use, costs more than the decode's own work
// between, and more than reading the code-stream again.  So nothing is
// trimmed, and no buffer is given its own mapping, which would go back to
// the system when it is freed.  What was kept is given back at the end.
//
// The settings hold for every heap of the process alike, the decoder's
// worker threads' own among them, and those keep the most their thread
// ever held: OpenJPEG's workers take each code-block's samples of a window
// from their own heaps, and the calling thread frees them back there when
// a later strip leaves them behind.  So the workers' heaps together hold
// more than the strips ever use at once, the more so the less evenly the
// workers share the code-blocks (a busy machine): in the 10000 x 10000
// strips, 19 MiB on one processor, 28-33 MiB on eight busy ones, against 19
// MiB in use at most.  Trimming them after each strip gives that back, but
// faults it and the strip's buffers in again on the next one and doubled
// the strips' time; glibc trims no one heap alone.
//
// Faulting the decode's memory in at all costs a good share of its time,
// page by page: the heap is first grown by the `reserve` bytes the decode
// is expected to hold, and that stretch is offered huge pages.  Nothing of
// it is touched here; what the decode never uses costs address space only.
// (Not under AddressSanitizer, whose allocator keeps no such heap and
// would write the shadow of the whole stretch.)
#if defined(__SANITIZE_ADDRESS__)
#define QUORVEL_JP2_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEL_JP2_ASAN 1
#endif
#endif
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE) && !defined(QUORVEL_JP2_ASAN)
#define QUORVEL_JP2_HUGE_HEAP 1
#endif
class HeapKept {
public:
    explicit HeapKept(uint64_t reserve)
    {
#if defined(__GLIBC__)
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        mallopt(M_MMAP_MAX, 0);
#endif
#if defined(QUORVEL_JP2_HUGE_HEAP)
        const long page = sysconf(_SC_PAGE_SIZE);
        void* p = page > 0 && reserve <= SIZE_MAX ? std::malloc(size_t(reserve)) : nullptr;
        if (p) {
            const uintptr_t mask = ~(uintptr_t(page) - 1);
            const uintptr_t a = (uintptr_t(p) + uintptr_t(page) - 1) & mask, b = (uintptr_t(p) + reserve) & mask;
            if (b > a) madvise(reinterpret_cast<void*>(a), b - a, MADV_HUGEPAGE);  // a hint only
            std::free(p);
        }
#else
        (void)reserve;
#endif
    }
    ~HeapKept()
    {
#if defined(__GLIBC__)
        mallopt(M_MMAP_MAX, 65536);            // glibc's default
        mallopt(M_TRIM_THRESHOLD, 128 << 10);  // glibc's default
        malloc_trim(0);
#endif
    }
    HeapKept(const HeapKept&) = delete;
    HeapKept& operator=(const HeapKept&) = delete;
};

}  // namespace

// The decode of a region within one tile into raw outputs, in strips of
// lines, top first.  OpenJPEG decodes a tile whole at four bytes a sample,
// but a window of it with buffers of the window's size: strip by strip, the
// decode holds the tile's data and set-up and one strip's work, and each
// strip's rows go to their places in the files as they come.  A decoder
// serves several strips in turn, keeping the tile's data and set-up between
// them and not decoding twice the code-blocks a strip shares with the next;
// but each of its decodes adds to what it holds for every code-block of the
// tile, so after `per_decoder` strips it is opened afresh.  False after a
// report.
bool decode_strips(Opened& d, std::vector<RawOut>& outs, int64_t rx0, int64_t ry0, int64_t rx1, int64_t ry1,
                   const Strips& strips, const char* path, bool jp2, int threads,
                   const std::vector<OPJ_UINT32>& decoded, bool raw_channels)
{
    const HeapKept kept(strips.heap);
    // OpenJPEG refuses a window that holds no line of a component it
    // decodes: a strip spans at least as many lines of the grid as the
    // sparsest component steps, and a shorter rest joins the strip before.
    int64_t step = 1;
    for (OPJ_UINT32 k = 0; k < d.image->numcomps; ++k) step = std::max<int64_t>(step, d.image->comps[k].dy);
    int64_t done_here = 0;  // strips the open decoder has decoded
    // A decode of chosen components narrows the image it is given to them,
    // and OpenJPEG would take the narrowed image's shape for the next
    // strip's and write the other components' samples past its end: each
    // strip gets a fresh image of the header's shape.
    const std::vector<opj_image_cmptparm_t> shape = shape_of(d.image.get());
    Image header = image_of(shape, d.image.get());
    if (!header) throw std::bad_alloc();
    // Channels of a palette may share a component: all but the last
    // output of a component are packed beside its samples, not over them.
    std::vector<bool> shares(outs.size());
    for (size_t k = 0; k < outs.size(); ++k)
        for (size_t j = k + 1; j < outs.size(); ++j) shares[k] = shares[k] || outs[j].channel == outs[k].channel;
    std::vector<uint8_t> beside;
    for (int64_t y0 = ry0; y0 < ry1;) {
        if (done_here++ == strips.per_decoder) {
            done_here = 1;
            d = Opened{};
            if (!open_decoder(path, jp2, threads, decoded, &d, raw_channels)) return false;
        }
        // Strips end on multiples of their height from the grid's origin.
        int64_t y1 = std::min(ry1, std::max((y0 / strips.rows + 1) * strips.rows, y0 + step));
        if (ry1 - y1 < step) y1 = ry1;
        if (!decoded.empty() && d.image->numcomps != shape.size()) {
            d.image = image_of(shape, header.get());
            if (!d.image) throw std::bad_alloc();
        }
        if (!opj_set_decode_area(d.codec.get(), d.image.get(), OPJ_INT32(rx0), OPJ_INT32(y0), OPJ_INT32(rx1),
                                 OPJ_INT32(y1))) {
            report_error("Unable to restrict the decode to the region.");
            return false;
        }
        if (!opj_decode(d.codec.get(), d.stream.get(), d.image.get())) {
            report_error(std::string("Unable to decode \"") + path + "\".");
            return false;
        }
        for (size_t k = 0; k < outs.size(); ++k) {
            const RawOut& o = outs[k];
            const opj_image_comp_t* c = size_t(o.channel) < d.image->numcomps ? &d.image->comps[o.channel] : nullptr;
            // The strip's rows of the component, all of the region's width.
            if (!c || !c->data || int64_t(c->x0) != o.x0 || int64_t(c->w) != o.w || int64_t(c->y0) < o.y0 ||
                int64_t(c->y0) + int64_t(c->h) > o.y0 + o.h) {
                report_error("The decoder returned no samples for lines " + std::to_string(y0 - ry0) + " to " +
                             std::to_string(y1 - ry0 - 1) + " of the region.");
                return false;
            }
            // Packed over the samples it is made from, which are freed
            // once written: a packed row is never longer than the samples
            // before it (at most four bytes a sample), so no sample is
            // overwritten before it is read, and no second buffer of the
            // strip is held while OpenJPEG decodes the next one.
            const size_t row = size_t(o.w) * size_t(o.bytes);
            uint8_t* packed = reinterpret_cast<uint8_t*>(c->data);
            if (shares[k]) {
                beside.resize(size_t(c->h) * row);
                packed = beside.data();
            }
            for (OPJ_UINT32 y = 0; y < c->h; ++y)
                pack_out(o, *c, c->data + size_t(y) * c->w, size_t(o.w), packed + y * row);
            if (!write_at(o, packed, size_t(c->h) * row, off_t((int64_t(c->y0) - o.y0) * int64_t(row)))) return false;
        }
        // Written: the strip's samples need not wait for the next decode
        // to replace them.
        for (OPJ_UINT32 k = 0; k < d.image->numcomps; ++k) {
            opj_image_data_free(d.image->comps[k].data);
            d.image->comps[k].data = nullptr;
        }
        y0 = y1;
    }
    return true;
}

}  // namespace jp2d

// jp2_decoder.cpp - the JPEG 2000 decode driver on OpenJPEG: one JP2 file
// or raw code-stream, optionally one region of it, into plain image files
// whose format follows each output name's suffix.
//
// The code-stream's size is read and checked before the decoder sees it.
// Raw outputs of a region of several tiles are decoded tile by tile on
// several threads, and those of a large region within one tile, or of one
// the memory budget cannot hold at once, strip by strip, each tile's or
// strip's samples going straight to their places in the files at their own
// size; every other decode runs wholly in memory first, and its files are
// created only after it succeeded and every output name, channel count and
// region was found usable.  The files of a call that fails are removed
// again, so a bad input never leaves a file behind.
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#endif
#include <openjpeg.h>
#include <unistd.h>

#include "jp2_decoder.h"

namespace {

int g_threads = -1;  // negative: one per processor beyond the first

// ---- messages ----------------------------------------------------------------

// Messages reach the standard streams wrapped at 79 columns, and the first
// error of a decode is kept for the caller's message box.  The functions
// here are called from OpenJPEG's callbacks, whose C frames no exception may
// cross, and when memory has run out: they neither allocate nor throw.
std::mutex g_message_mutex;
char g_first_error[512];  // the first line of the decode's first error; "" when none

// Writes text to f, wrapping lines longer than 79 columns at blanks.
void pretty(FILE* f, const char* text) noexcept
{
    constexpr size_t kWidth = 79;
    for (const char* line = text; *line;) {
        const char* nl = std::strchr(line, '\n');
        const char* end = nl ? nl : line + std::strlen(line);
        while (size_t(end - line) > kWidth) {
            const char* cut = line + kWidth;
            while (cut > line && *cut != ' ') --cut;
            if (cut == line) cut = line + kWidth;
            std::fwrite(line, 1, size_t(cut - line), f);
            std::fputc('\n', f);
            line = cut;
            while (line < end && *line == ' ') ++line;
        }
        std::fwrite(line, 1, size_t(end - line), f);
        if (!nl) break;
        std::fputc('\n', f);
        line = nl + 1;
    }
    std::fflush(f);
}

void keep_first_error(const char* text) noexcept
{
    try {
        std::lock_guard<std::mutex> lock(g_message_mutex);
        if (g_first_error[0]) return;
        size_t n = std::strcspn(text, "\n");
        n = std::min(n, sizeof g_first_error - 1);
        std::memcpy(g_first_error, text, n);
        g_first_error[n] = '\0';
    } catch (...) {
        // A lock that cannot be taken loses the text for the box only.
    }
}

void note_error(const char* heading, const char* text) noexcept
{
    keep_first_error(text);
    try {
        std::lock_guard<std::mutex> lock(g_message_mutex);
        pretty(stderr, heading);
        pretty(stderr, text);
        const size_t n = std::strlen(text);
        if (n == 0 || text[n - 1] != '\n') std::fputc('\n', stderr);
    } catch (...) {
    }
}

void report_error(const std::string& text) { note_error("JPEG 2000 error:\n", text.c_str()); }

void opj_error(const char* msg, void*) noexcept { note_error("JPEG 2000 error: ", msg ? msg : ""); }
void opj_warning(const char* msg, void*) noexcept
{
    try {
        std::lock_guard<std::mutex> lock(g_message_mutex);
        pretty(stdout, "JPEG 2000 warning: ");
        pretty(stdout, msg ? msg : "");
    } catch (...) {
    }
}
void opj_quiet(const char*, void*) noexcept {}

// ---- output files ---------------------------------------------------------------

enum class Format { RawBig, RawLittle, Pgm, Ppm, Bmp, Tiff };

struct Binding {
    std::string fname;
    Format format = Format::RawBig;
    int first_channel = 0;
    int num_channels = 0;
};

// The writer for a name, by the text after its last "." (exactly as listed).
bool format_for(const std::string& name, Format* format)
{
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string s = name.substr(dot + 1);
    struct Row {
        const char* suffix;
        Format format;
    };
    static const Row kTable[] = {
        {"pgm", Format::Pgm},   {"PGM", Format::Pgm},   {"ppm", Format::Ppm},         {"PPM", Format::Ppm},
        {"bmp", Format::Bmp},   {"BMP", Format::Bmp},   {"img", Format::RawBig},      {"IMG", Format::RawBig},
        {"rawl", Format::RawLittle}, {"RAWL", Format::RawLittle}, {"tif", Format::Tiff}, {"TIF", Format::Tiff},
        {"tiff", Format::Tiff}, {"TIFF", Format::Tiff},
    };
    for (const Row& r : kTable) {
        if (s == r.suffix) {
            *format = r.format;
            return true;
        }
    }
    return false;
}

bool bottom_first(Format f) { return f == Format::Bmp; }

// How many of the `remaining` channels a writer takes.
int channels_taken(Format f, int remaining)
{
    switch (f) {
    case Format::Ppm: return 3;
    case Format::Bmp: return remaining >= 3 ? 3 : 1;
    case Format::Tiff: return std::clamp(remaining, 1, 4);
    default: return 1;
    }
}

// A component's samples clipped to its range.
struct Range {
    int64_t lo, hi, shift;  // shift: what makes the value unsigned
};

Range range_of(const opj_image_comp_t& c)
{
    const int p = std::clamp<int>(int(c.prec), 1, 32);
    if (c.sgnd) return {-(int64_t(1) << (p - 1)), (int64_t(1) << (p - 1)) - 1, int64_t(1) << (p - 1)};
    return {0, (int64_t(1) << p) - 1, 0};
}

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

// The value of sample (x, y) of component c made unsigned and scaled to
// 8 bits (for the 8-bit formats).
inline uint8_t to_byte(const opj_image_comp_t& c, const Range& r, int32_t v)
{
    int64_t u = std::clamp<int64_t>(v, r.lo, r.hi) + r.shift;
    const int p = std::clamp<int>(int(c.prec), 1, 32);
    return uint8_t(p > 8 ? (u >> (p - 8)) : (u << (8 - p)));
}

void put_be(uint8_t* dst, uint32_t u, int bytes)
{
    for (int b = bytes - 1; b >= 0; --b) {
        dst[b] = uint8_t(u);
        u >>= 8;
    }
}

void put_le(uint8_t* dst, uint32_t u, int bytes)
{
    for (int b = 0; b < bytes; ++b) {
        dst[b] = uint8_t(u);
        u >>= 8;
    }
}

// Headerless samples of one component, rows top first, ceil(bits / 8)
// bytes each in the chosen byte order; signed values in two's complement.
void write_raw(OutFile& out, const opj_image_comp_t& c, bool big_endian)
{
    const Range r = range_of(c);
    const int bytes = (std::clamp<int>(int(c.prec), 1, 32) + 7) / 8;
    std::vector<uint8_t> row(size_t(c.w) * bytes);
    for (OPJ_UINT32 y = 0; y < c.h; ++y) {
        const OPJ_INT32* src = c.data + size_t(y) * c.w;
        uint8_t* d = row.data();
        for (OPJ_UINT32 x = 0; x < c.w; ++x, d += bytes) {
            const uint32_t u = uint32_t(int32_t(std::clamp<int64_t>(src[x], r.lo, r.hi)));
            big_endian ? put_be(d, u, bytes) : put_le(d, u, bytes);
        }
        out.put(row);
    }
}

// PGM (one channel) and PPM (three): unsigned samples, one byte each up to
// 8 bits, else two bytes most significant first (deeper samples keep their
// top 16 bits).
void write_pnm(OutFile& out, const opj_image_t* img, const Binding& b)
{
    const opj_image_comp_t& c0 = img->comps[b.first_channel];
    const int p = std::clamp<int>(int(c0.prec), 1, 32);
    const int out_bits = std::min(p, 16);
    const int bytes = out_bits > 8 ? 2 : 1;
    char head[64];
    std::snprintf(head, sizeof head, "P%c\n%u %u\n%lld\n", b.num_channels == 1 ? '5' : '6', c0.w, c0.h,
                  (1LL << out_bits) - 1);
    out.put(head, std::strlen(head));
    std::vector<uint8_t> row(size_t(c0.w) * b.num_channels * bytes);
    for (OPJ_UINT32 y = 0; y < c0.h; ++y) {
        uint8_t* d = row.data();
        for (OPJ_UINT32 x = 0; x < c0.w; ++x) {
            for (int k = 0; k < b.num_channels; ++k, d += bytes) {
                const opj_image_comp_t& c = img->comps[b.first_channel + k];
                const Range r = range_of(c);
                const int pc = std::clamp<int>(int(c.prec), 1, 32);
                int64_t u = std::clamp<int64_t>(c.data[size_t(y) * c.w + x], r.lo, r.hi) + r.shift;
                if (pc > out_bits) u >>= (pc - out_bits);
                put_be(d, uint32_t(u), bytes);
            }
        }
        out.put(row);
    }
}

// BMP: 8-bit grey with a grey palette (one channel) or 24-bit colour
// (three); rows bottom first, padded to four bytes.
void write_bmp(OutFile& out, const opj_image_t* img, const Binding& b)
{
    const opj_image_comp_t& c0 = img->comps[b.first_channel];
    const int n = b.num_channels;
    const uint32_t stride = (c0.w * n + 3) & ~3u;
    const uint32_t palette = n == 1 ? 1024 : 0;
    const uint32_t offset = 14 + 40 + palette;
    std::vector<uint8_t> h(offset, 0);
    h[0] = 'B';
    h[1] = 'M';
    put_le(&h[2], offset + stride * c0.h, 4);
    put_le(&h[10], offset, 4);
    put_le(&h[14], 40, 4);
    put_le(&h[18], c0.w, 4);
    put_le(&h[22], c0.h, 4);
    put_le(&h[26], 1, 2);
    put_le(&h[28], uint32_t(8 * n), 2);
    put_le(&h[34], stride * c0.h, 4);
    if (n == 1) {
        put_le(&h[46], 256, 4);
        for (int i = 0; i < 256; ++i) h[54 + 4 * i] = h[55 + 4 * i] = h[56 + 4 * i] = uint8_t(i);
    }
    out.put(h);
    std::vector<uint8_t> row(stride, 0);
    // The decode's rows come top first; a BMP stores them bottom first.
    for (OPJ_UINT32 yy = c0.h; yy-- > 0;) {
        for (OPJ_UINT32 x = 0; x < c0.w; ++x) {
            for (int k = 0; k < n; ++k) {
                const opj_image_comp_t& c = img->comps[b.first_channel + k];
                // BMP colour order is blue, green, red.
                row[size_t(x) * n + (n - 1 - k)] = to_byte(c, range_of(c), c.data[size_t(yy) * c.w + x]);
            }
        }
        out.put(row);
    }
}

// Baseline TIFF, little-endian, uncompressed, one strip: 8- or 16-bit
// samples, 1 to 4 per pixel (grey, grey + alpha, RGB, RGB + alpha).
void write_tiff(OutFile& out, const opj_image_t* img, const Binding& b)
{
    const opj_image_comp_t& c0 = img->comps[b.first_channel];
    const int n = b.num_channels;
    const int bits = std::clamp<int>(int(c0.prec), 1, 32) > 8 ? 16 : 8;
    const bool is_signed = c0.sgnd != 0;
    const uint32_t data_bytes = c0.w * c0.h * uint32_t(n) * (bits / 8);
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    std::vector<Entry> e;
    const uint32_t array_at = 8;  // per-sample arrays right after the header
    const uint32_t arrays = n > 2 ? 2 * 2 * n : 0;
    const uint32_t ifd_at = array_at + arrays + (arrays % 4);
    auto per_sample = [&](uint16_t tag, uint16_t v, uint32_t index) {
        if (n <= 2) {
            e.push_back({tag, 3, uint32_t(n), uint32_t(v) | (n == 2 ? uint32_t(v) << 16 : 0)});
        } else {
            e.push_back({tag, 3, uint32_t(n), array_at + index * 2 * n});
        }
    };
    const int entries = 10 + (n == 2 || n == 4 ? 1 : 0) + 1;
    const uint32_t data_at = ifd_at + 2 + 12 * entries + 4;
    e.push_back({256, 4, 1, c0.w});
    e.push_back({257, 4, 1, c0.h});
    per_sample(258, uint16_t(bits), 0);
    e.push_back({259, 3, 1, 1});
    e.push_back({262, 3, 1, n >= 3 ? 2u : 1u});
    e.push_back({273, 4, 1, data_at});
    e.push_back({277, 3, 1, uint32_t(n)});
    e.push_back({278, 4, 1, c0.h});
    e.push_back({279, 4, 1, data_bytes});
    e.push_back({284, 3, 1, 1});
    if (n == 2 || n == 4) e.push_back({338, 3, 1, 2});
    per_sample(339, is_signed ? 2 : 1, 1);

    std::vector<uint8_t> head(data_at, 0);
    head[0] = head[1] = 'I';
    put_le(&head[2], 42, 2);
    put_le(&head[4], ifd_at, 4);
    if (n > 2) {
        for (int k = 0; k < n; ++k) {
            put_le(&head[array_at + 2 * k], uint32_t(bits), 2);
            put_le(&head[array_at + 2 * n + 2 * k], is_signed ? 2u : 1u, 2);
        }
    }
    put_le(&head[ifd_at], uint32_t(e.size()), 2);
    for (size_t i = 0; i < e.size(); ++i) {
        uint8_t* d = &head[ifd_at + 2 + 12 * i];
        put_le(d, e[i].tag, 2);
        put_le(d + 2, e[i].type, 2);
        put_le(d + 4, e[i].count, 4);
        put_le(d + 8, e[i].value, e[i].type == 3 && e[i].count == 1 ? 2 : 4);
    }
    out.put(head);
    const int bytes = bits / 8;
    std::vector<uint8_t> row(size_t(c0.w) * n * bytes);
    for (OPJ_UINT32 y = 0; y < c0.h; ++y) {
        uint8_t* d = row.data();
        for (OPJ_UINT32 x = 0; x < c0.w; ++x) {
            for (int k = 0; k < n; ++k, d += bytes) {
                const opj_image_comp_t& c = img->comps[b.first_channel + k];
                const Range r = range_of(c);
                const int pc = std::clamp<int>(int(c.prec), 1, 32);
                int64_t v = std::clamp<int64_t>(c.data[size_t(y) * c.w + x], r.lo, r.hi);
                if (pc > bits) v >>= (pc - bits);  // arithmetic shift keeps the sign
                put_le(d, uint32_t(int32_t(v)), bytes);
            }
        }
        out.put(row);
    }
}

// ---- the source -------------------------------------------------------------------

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
    bool colour_mapping = false;  // JP2 palette or channel boxes remap components
    bool have_ihdr = false;      // the JP2 image header box, when there is one
    uint32_t ihdr_height = 0, ihdr_width = 0;
    uint64_t cs_offset = 0;      // the code-stream within the file
    uint64_t cs_length = 0;
    std::vector<int> tile_parts;  // the tile index of each tile-part
    uint64_t largest_tile_bytes = 0;  // the most code-stream bytes one tile has
    // The coding style at its most costly over the main header and every
    // tile-part header (COD and COC segments): the most decomposition
    // levels, the smallest code-blocks, and for each resolution the
    // smallest precincts, as log2 sizes.  Precincts are kept by their
    // resolution's distance from the full one (index 0), since encoders
    // commonly give the lower resolutions smaller precincts and a segment
    // with fewer levels lists fewer of them.
    int levels = 5;
    int cblk_w = 6, cblk_h = 6;
    std::array<int, 33> prec_w = kLargestPrecincts, prec_h = kLargestPrecincts;
};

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
                if (t == 0x70636C72 || t == 0x636D6170 || t == 0x63646566)  // "pclr", "cmap", "cdef"
                    s->colour_mapping = true;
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

// Takes the coding style of a COD (is_coc false) or COC segment's body into
// s, keeping the most costly values.  Csiz decides the width of COC's
// component index.
void take_coding_style(const uint8_t* b, size_t n, bool is_coc, size_t components, Source* s)
{
    size_t at = is_coc ? (components < 257 ? 1 : 2) : 0;
    if (n < at + 1) return;
    const bool precincts = b[at] & 1;  // Scod / Scoc: precinct sizes follow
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

// Walks the code-stream's markers: the coding styles of the main header
// and of every tile-part header, and the tile index and bytes of every
// tile-part (for the statistics and the memory a decode needs).  Stops
// quietly where the code-stream is damaged, which the decoder itself
// reports.
void scan_codestream(FILE* f, size_t components, Source* s)
{
    const uint64_t end = s->cs_offset + s->cs_length;
    uint64_t at = s->cs_offset + 2;  // after SOC
    uint64_t tile_part_end = 0;      // inside a tile-part header: where the tile-part ends
    std::map<int, uint64_t> tile_bytes;
    std::vector<uint8_t> body;
    for (int guard = 0; guard < 1 << 20 && at + 4 <= end; ++guard) {
        uint8_t m[12];
        if (!read_at(f, at, m, 4)) break;
        const uint16_t marker = be16(m);
        if (marker == 0xFFD9 || marker < 0xFF00) break;  // EOC or not a marker
        if (marker == 0xFF93) {                          // SOD: the tile-part's data
            if (tile_part_end == 0) break;
            at = tile_part_end;
            tile_part_end = 0;
            continue;
        }
        if (marker == 0xFF90) {  // SOT
            if (at + 12 > end || !read_at(f, at, m, 12)) break;
            const int tile = be16(m + 4);
            s->tile_parts.push_back(tile);
            const uint32_t psot = be32(m + 6);
            if (psot != 0 && psot < 12) break;
            const uint64_t part_end = psot == 0 ? end : std::min(end, at + psot);  // 0: runs to the end
            tile_bytes[tile] += part_end - at;
            tile_part_end = part_end;
            at += 12;
            continue;
        }
        const uint16_t len = be16(m + 2);
        if (len < 2) break;
        if (marker == 0xFF52 || marker == 0xFF53) {  // COD, COC
            body.resize(len - 2u);
            if (!read_at(f, at + 4, body.data(), body.size())) break;
            take_coding_style(body.data(), body.size(), marker == 0xFF53, components, s);
        }
        at += 2u + len;
    }
    for (const auto& [tile, bytes] : tile_bytes) s->largest_tile_bytes = std::max(s->largest_tile_bytes, bytes);
}

int64_t ceil_div(int64_t a, int64_t b) { return (a + b - 1) / b; }

// ---- memory --------------------------------------------------------------------

// OpenJPEG sets up the whole of a tile (every precinct and code-block of
// every resolution, whatever region of it is decoded) before it reads the
// tile's data, so a code-stream of a few hundred bytes can claim tiles
// whose set-up alone takes gigabytes.  Each decode is therefore weighed
// before it starts, from the sizes the code-stream gives, against two
// bounds:
//
// - a tile's set-up may take at most kSetUpBudget (a square single-tile
//   product of about 2 G samples needs some 350 MB; a tile of 16 lines of
//   33 million samples needs more, with its code-blocks cut to 8 lines);
// - everything the decode holds at once (set-ups, decoded samples, the
//   compressed data and the bands of rows waiting for their file) at most
//   the decode budget: a quarter of the machine's memory, between 512 MB
//   and 4 GB, unless the program set another (jp2_set_memory_budget).
//
// The figures per code-block, precinct and sample are OpenJPEG 2.5's,
// measured and rounded up; the estimate is a little above what the decoder
// takes.  Tiled raw decodes run as many tiles at once as fit the budget.
constexpr uint64_t kSetUpBudget = uint64_t(384) << 20;
constexpr uint64_t kCodeBlockBytes = 512;      // a code-block's records, segments and tag-tree nodes
constexpr uint64_t kPrecinctBytes = 256;       // a precinct band's record and tag trees
constexpr uint64_t kTileBytes = 6 << 10;       // a tile's coding parameters, set for every tile
constexpr uint64_t kTileComponentBytes = 1280; // ... and for each of its components
constexpr uint64_t kWholeTileSampleBytes = 4;  // a tile decoded whole: its samples, in place
constexpr uint64_t kWindowSampleBytes = 24;    // a window of a tile: its samples and sparse sub-bands
constexpr uint64_t kMiB = uint64_t(1) << 20;
// A region within one tile decoded whole holds four bytes for each of its
// samples, four times an 8-bit image: above kWholeWorkAtMost it is decoded
// in strips, which hold well under half as much and take a tenth or so
// longer (OpenJPEG runs the wavelet of a window on the calling thread
// alone).  Strips span kLeastStripRows lines at least: OpenJPEG decodes a
// window by whole code-block rows, 128 lines of the finest resolution for
// its usual code-blocks, and a thinner strip decodes them several times
// over.
constexpr uint64_t kWholeWorkAtMost = uint64_t(64) << 20;
constexpr uint64_t kLeastStripRows = 128;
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

uint64_t machine_budget()
{
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    const uint64_t physical = pages > 0 && page > 0 ? uint64_t(pages) * uint64_t(page) : 0;
    return std::clamp<uint64_t>(physical / 4, 512 * kMiB, 4096 * kMiB);
}

// Grid cells of size 2^e that the range [a, b) touches.
uint64_t cells(uint64_t a, uint64_t b, int e) { return b > a ? ((b - 1) >> e) - (a >> e) + 1 : 0; }

uint64_t ceil_shift(uint64_t v, int e) { return e >= 64 ? (v ? 1 : 0) : (v + (uint64_t(1) << e) - 1) >> e; }

// A rectangle of the reference grid.
struct Rect {
    uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// What OpenJPEG's set-up of the tile `t` (clipped to the image) takes for
// one component sampled every dx, dy.
uint64_t tile_set_up(const Source& s, const Rect& t, uint32_t dx, uint32_t dy)
{
    const Rect c{(t.x0 + dx - 1) / dx, (t.y0 + dy - 1) / dy, (t.x1 + dx - 1) / dx, (t.y1 + dy - 1) / dy};
    uint64_t bytes = 0;
    for (int r = 0; r <= s.levels; ++r) {
        const int scale = s.levels - r;
        const Rect res{ceil_shift(c.x0, scale), ceil_shift(c.y0, scale), ceil_shift(c.x1, scale),
                       ceil_shift(c.y1, scale)};
        if (res.x1 <= res.x0 || res.y1 <= res.y0) continue;
        const int pw = s.prec_w[size_t(scale)], ph = s.prec_h[size_t(scale)];
        const uint64_t precincts = cells(res.x0, res.x1, pw) * cells(res.y0, res.y1, ph);
        // Code-blocks stay within their precinct, whose sub-bands are half
        // its size above the lowest resolution.
        const int down = r > 0 ? 1 : 0;
        const int cw = std::max(0, std::min(s.cblk_w, pw - down));
        const int ch = std::max(0, std::min(s.cblk_h, ph - down));
        const Rect band = r > 0 ? Rect{res.x0 >> 1, res.y0 >> 1, ceil_shift(res.x1, 1), ceil_shift(res.y1, 1)} : res;
        const uint64_t bands = r > 0 ? 3 : 1;
        const uint64_t blocks = cells(band.x0, band.x1, cw) * cells(band.y0, band.y1, ch);
        bytes += bands * (precincts * kPrecinctBytes + blocks * kCodeBlockBytes);
    }
    return bytes;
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
// at once.
struct Cost {
    uint64_t header = 0;     // one decoder's coding parameters of every tile
    uint64_t set_up = 0;     // the costliest tile's set-up (the components decoded)
    uint64_t tile_work = 0;  // a whole tile's samples being decoded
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
    for (OPJ_UINT32 k : comps) ++per_sampling[{siz.comps[k].dx, siz.comps[k].dy}];
    for (uint64_t tr = r0; tr <= std::min(r0 + 1, r1); ++tr)
        for (uint64_t tc = c0; tc <= std::min(c0 + 1, c1); ++tc) {
            const Rect t = tile_rect(siz, tc, tr);
            uint64_t set_up = 0;
            for (const auto& [d, n] : per_sampling) set_up += n * tile_set_up(s, t, d.first, d.second);
            cost.set_up = std::max(cost.set_up, set_up);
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

// False after a report when `need` passes the budget.
bool within_budget(uint64_t need, uint64_t budget, const char* what)
{
    if (need <= budget) return true;
    report_error("Decoding this JPEG 2000 code-stream would need about " + megabytes(need) + " of memory" +
                 (*what ? " " : "") + what + ", more than the " + megabytes(budget) + " a decode may use.");
    return false;
}

// ---- the decode -------------------------------------------------------------------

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

// "top,left,height,width": four integers and nothing else.
bool parse_region(const char* text, long v[4])
{
    int used = 0;
    if (std::sscanf(text, " %ld , %ld , %ld , %ld %n", &v[0], &v[1], &v[2], &v[3], &used) != 4) return false;
    return text[used] == '\0';
}

int default_threads()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n > 1 ? int(n) - 1 : 0;
}

std::vector<std::string> split_outputs(const char* output_file)
{
    std::vector<std::string> out;
    std::string all = output_file;
    size_t start = 0;
    while (start < all.size()) {
        size_t comma = all.find(',', start);
        if (comma == std::string::npos) comma = all.size();
        out.push_back(all.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

Codec new_codec(bool jp2, int threads)
{
    Codec codec(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec) return codec;
    opj_set_error_handler(codec.get(), opj_error, nullptr);
    opj_set_warning_handler(codec.get(), opj_warning, nullptr);
    opj_set_info_handler(codec.get(), opj_quiet, nullptr);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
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

// One raw output ("img", "rawl") of the tile-wise decode: its component's
// part of the region, in the component's own sample grid.
struct RawOut {
    std::string fname;
    bool big_endian = true;
    int channel = 0;
    int64_t x0 = 0, y0 = 0, w = 0, h = 0;  // the region in the component's grid
    int bytes = 1;                         // per sample
    int fd = -1;
};

// Headerless samples of one component row: clipped to its range, ceil(bits
// / 8) bytes each in the chosen order, signed values in two's complement.
void pack_row(const opj_image_comp_t& c, const OPJ_INT32* src, size_t n, int bytes, bool big_endian, uint8_t* d)
{
    const Range r = range_of(c);
    if (bytes == 1) {
        for (size_t x = 0; x < n; ++x) d[x] = uint8_t(std::clamp<int64_t>(src[x], r.lo, r.hi));
        return;
    }
    for (size_t x = 0; x < n; ++x, d += bytes) {
        const uint32_t u = uint32_t(int32_t(std::clamp<int64_t>(src[x], r.lo, r.hi)));
        big_endian ? put_be(d, u, bytes) : put_le(d, u, bytes);
    }
}

// Writes all of v at `at` in the file; false after a report.
bool write_at(const RawOut& o, const std::vector<uint8_t>& v, off_t at)
{
    for (size_t done = 0; done < v.size();) {
        const ssize_t n = pwrite(o.fd, v.data() + done, v.size() - done, at + off_t(done));
        if (n <= 0) {
            report_error("Unable to write output image file, \"" + o.fname + "\": " + std::strerror(errno));
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// The decode of a region of several tiles into raw outputs, tile by tile
// on up to `threads` threads at once (the calling thread among them), each
// with a decoder of its own.  A tile's samples go into the band of rows of
// its tile row, which is written to every output with one write once all
// of its tiles are in, so neither the image nor a whole component is ever
// held at four bytes a sample.  False after a report.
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

    // Decodes the tiles with up to `decoders` decoders at once.
    bool run(const char* path, int threads, int decoders)
    {
        fd_ = open(path, O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            report_error(std::string("Unable to open input file \"") + path + "\": " + std::strerror(errno));
            return false;
        }
        decoders = int(std::clamp<int64_t>(tiles(), 1, std::clamp(decoders, 1, std::max(threads, 1))));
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

    void fail()
    {
        failed_ = true;
        next_ = tiles();
    }

    // A worker's decode; nothing it throws may leave its thread.
    void guarded_work(int inner) noexcept
    {
        try {
            work(inner);
        } catch (const std::bad_alloc&) {
            note_error("JPEG 2000 error:\n", "Not enough memory to decode a tile of the JPEG 2000 code-stream.");
            failed_ = true;
            next_ = tiles();
        } catch (const std::exception& e) {
            note_error("JPEG 2000 error:\n", e.what());
            failed_ = true;
            next_ = tiles();
        }
    }

    void work(int inner)
    {
        Span span{fd_, src_.cs_offset, src_.cs_length};
        Stream st = span_stream(&span);
        Codec codec = new_codec(false, inner);
        opj_image_t* raw = nullptr;
        if (!st || !codec || !opj_read_header(st.get(), codec.get(), &raw)) {
            opj_image_destroy(raw);
            std::lock_guard<std::mutex> lock(mutex_);
            if (!failed_) report_error("Unable to read the JPEG 2000 header for a decoding thread.");
            fail();
            return;
        }
        Image image(raw);
        if (!comps_.empty() &&
            !opj_set_decoded_components(codec.get(), OPJ_UINT32(comps_.size()), comps_.data(), OPJ_FALSE)) {
            std::lock_guard<std::mutex> lock(mutex_);
            fail();
            return;
        }
        // The decoder narrows the image it is given to the components it
        // decodes, and then refuses it for the next tile: each tile gets a
        // fresh one of the header's shape.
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
        const int64_t across = c1_ - c0_ + 1;
        for (int64_t i; (i = next_.fetch_add(1)) < tiles();) {
            const int64_t r = r0_ + i / across, c = c0_ + i % across;
            const OPJ_UINT32 index = OPJ_UINT32(r * int64_t(siz_.tiles_across()) + c);
            Image tile(opj_image_tile_create(OPJ_UINT32(shape.size()), shape.data(), image->color_space));
            if (tile) {
                tile->x0 = image->x0;
                tile->y0 = image->y0;
                tile->x1 = image->x1;
                tile->y1 = image->y1;
            }
            if (!tile || !opj_get_decoded_tile(codec.get(), st.get(), tile.get(), index) || !take(tile.get(), r)) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!failed_)
                    report_error(std::string("Unable to decode tile ") + std::to_string(index) +
                                 " of the JPEG 2000 code-stream.");
                fail();
                return;
            }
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
                pack_row(c, c.data + size_t(y - c.y0) * c.w + size_t(x0 - c.x0), size_t(x1 - x0), o.bytes,
                         o.big_endian,
                         band->rows[k].data() + size_t(((y - band->first[k]) * o.w + (x0 - o.x0)) * o.bytes));
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (--band->pending > 0) return true;
        }
        for (size_t k = 0; k < outs_.size(); ++k) {
            const off_t at = off_t((band->first[k] - outs_[k].y0) * outs_[k].w * outs_[k].bytes);
            if (!write_at(outs_[k], band->rows[k], at)) {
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
    std::atomic<int64_t> next_{0};
    std::mutex mutex_;
    std::map<int64_t, Band> bands_;
    std::atomic<bool> failed_{false};
};

// A decoder open on a file: its header read, ready to decode.
struct Opened {
    Codec codec;
    Stream stream;
    Image image;
};

// Opens a decoder on the file with `threads` threads of its own, limited
// to the components `decoded` (empty: all).  False after a report.
bool open_decoder(const char* path, bool jp2, int threads, const std::vector<OPJ_UINT32>& decoded, Opened* d)
{
    // The decoder's own threads must be set before its header is read.
    d->codec = new_codec(jp2, threads);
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
    if (!decoded.empty() &&
        !opj_set_decoded_components(d->codec.get(), OPJ_UINT32(decoded.size()), decoded.data(), OPJ_FALSE)) {
        report_error("Unable to restrict the decode to the components in use.");
        return false;
    }
    return true;
}

// While it lives, memory freed stays with the process: a decode in strips
// frees and takes again the same buffers for every strip, and a decoder
// opened afresh takes again the tile's code-stream and set-up that the last
// one freed.  Giving them back to the system each time, to fault them in
// again (zeroed) on the next use, costs more than the decode's own work
// between, and more than reading the code-stream again.  So nothing is
// trimmed, and no buffer is given its own mapping, which would go back to
// the system when it is freed.  What was kept is given back at the end.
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

// How a region within one tile is decoded in strips.
struct Strips {
    int64_t rows = 0;         // lines of the reference grid in a strip (0: no strips)
    int64_t per_decoder = 1;  // strips one decoder decodes before it is opened afresh
    uint64_t heap = 0;        // what the decode is expected to hold
};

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
                   const std::vector<OPJ_UINT32>& decoded)
{
    const HeapKept kept(strips.heap);
    std::vector<uint8_t> packed;
    // OpenJPEG refuses a window that holds no line of a component it
    // decodes: a strip spans at least as many lines of the grid as the
    // sparsest component steps, and a shorter rest joins the strip before.
    int64_t step = 1;
    for (OPJ_UINT32 k = 0; k < d.image->numcomps; ++k) step = std::max<int64_t>(step, d.image->comps[k].dy);
    int64_t done_here = 0;  // strips the open decoder has decoded
    for (int64_t y0 = ry0; y0 < ry1;) {
        if (done_here++ == strips.per_decoder) {
            done_here = 1;
            d = Opened{};
            if (!open_decoder(path, jp2, threads, decoded, &d)) return false;
        }
        // Strips end on multiples of their height from the grid's origin.
        int64_t y1 = std::min(ry1, std::max((y0 / strips.rows + 1) * strips.rows, y0 + step));
        if (ry1 - y1 < step) y1 = ry1;
        if (!opj_set_decode_area(d.codec.get(), d.image.get(), OPJ_INT32(rx0), OPJ_INT32(y0), OPJ_INT32(rx1),
                                 OPJ_INT32(y1))) {
            report_error("Unable to restrict the decode to the region.");
            return false;
        }
        if (!opj_decode(d.codec.get(), d.stream.get(), d.image.get())) {
            report_error(std::string("Unable to decode \"") + path + "\".");
            return false;
        }
        for (const RawOut& o : outs) {
            const opj_image_comp_t* c = size_t(o.channel) < d.image->numcomps ? &d.image->comps[o.channel] : nullptr;
            // The strip's rows of the component, all of the region's width.
            if (!c || !c->data || int64_t(c->x0) != o.x0 || int64_t(c->w) != o.w || int64_t(c->y0) < o.y0 ||
                int64_t(c->y0) + int64_t(c->h) > o.y0 + o.h) {
                report_error("The decoder returned no samples for lines " + std::to_string(y0 - ry0) + " to " +
                             std::to_string(y1 - ry0 - 1) + " of the region.");
                return false;
            }
            const size_t row = size_t(o.w) * size_t(o.bytes);
            packed.resize(size_t(c->h) * row);
            for (OPJ_UINT32 y = 0; y < c->h; ++y)
                pack_row(*c, c->data + size_t(y) * c->w, size_t(o.w), o.bytes, o.big_endian, packed.data() + y * row);
            if (!write_at(o, packed, off_t((int64_t(c->y0) - o.y0) * int64_t(row)))) return false;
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

bool is_raw(Format f) { return f == Format::RawBig || f == Format::RawLittle; }

}  // namespace

int jp2_thread_count(void) { return g_threads < 0 ? default_threads() : g_threads; }

void jp2_set_thread_count(int threads) { g_threads = threads; }

namespace {

// The decode itself; the public entries run it guarded.
int decode_files(const char* jp2_file, const std::vector<std::string>& output_files, const char* ROIValues,
                 Jp2DecodeInfo* info, const Jp2LabelSize* label)
{
    if (info) *info = Jp2DecodeInfo{};
    if (output_files.empty()) {
        report_error("Output file name is required!");
        return 1;
    }
    if (!jp2_file || !*jp2_file) {
        report_error("JP2 input file name is required!");
        return 1;
    }

    // Every output name must have a writer, and all must store their rows
    // the same way up, before anything is decoded.
    std::vector<Binding> bindings;
    for (const std::string& name : output_files) {
        Binding b;
        b.fname = name;
        if (!format_for(b.fname, &b.format)) {
            report_error("The output file \"" + b.fname +
                         "\" has no known image file suffix (img, IMG, rawl, RAWL, pgm, PGM, ppm, PPM, "
                         "bmp, BMP, tif, TIF, tiff, TIFF).");
            return 1;
        }
        if (!bindings.empty() && bottom_first(b.format) != bottom_first(bindings.front().format)) {
            report_error("Cannot mix output file types which have different vertical ordering conventions "
                         "(i.e., top-to-bottom and bottom-to-top).");
            return 1;
        }
        bindings.push_back(b);
    }

    File f(std::fopen(jp2_file, "rb"));
    if (!f) {
        report_error(std::string("Unable to open input file \"") + jp2_file + "\": " + std::strerror(errno));
        return 1;
    }
    Source src;
    const uint64_t size = file_size(f.get());
    uint8_t sig[12] = {};
    const bool have_sig = read_at(f.get(), 0, sig, sizeof sig);
    static const uint8_t kJp2Signature[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    if (have_sig && std::memcmp(sig, kJp2Signature, sizeof sig) == 0) {
        src.jp2 = true;
        if (!scan_boxes(f.get(), size, &src)) return 1;
    } else {
        src.cs_offset = 0;
        src.cs_length = size;
    }
    uint8_t soc_siz[4] = {};
    if (!read_at(f.get(), src.cs_offset, soc_siz, 4) || be16(soc_siz) != 0xFF4F || be16(soc_siz + 2) != 0xFF51) {
        report_error(std::string("\"") + jp2_file +
                     "\" is neither a JP2 file nor a JPEG 2000 code-stream: its code-stream does not begin "
                     "with an SOC marker followed by a SIZ segment.");
        return 1;
    }
    Siz siz;
    if (!read_siz(f.get(), src, &siz)) {
        report_error(std::string("The SIZ segment of \"") + jp2_file + "\" is damaged or describes no image.");
        return 1;
    }
    if (!size_is_believable(src, siz, label)) return 1;
    scan_codestream(f.get(), siz.comps.size(), &src);
    f.reset();
    // Reading the header sets up every tile's coding parameters.
    const uint64_t budget = jp2_memory_budget();
    const uint64_t all_tiles = siz.tiles_across() * siz.tiles_down();
    if (!within_budget(all_tiles * (kTileBytes + siz.comps.size() * kTileComponentBytes), budget,
                       ("for the coding parameters of its " + std::to_string(all_tiles) + " tiles of " +
                        std::to_string(siz.comps.size()) + " components")
                           .c_str()))
        return 1;

    const int workers = jp2_thread_count();
    const int threads = workers > 0 ? workers + 1 : 1;  // the calling thread works too
    Opened opened;
    if (!open_decoder(jp2_file, src.jp2, threads, {}, &opened)) return 1;
    Codec& codec = opened.codec;
    Stream& stream = opened.stream;
    Image& image = opened.image;
    if (image->numcomps == 0 || image->x1 <= image->x0 || image->y1 <= image->y0) {
        report_error("The JPEG 2000 image has no samples.");
        return 1;
    }
    // The decode narrows the image's bounds to the region: the full image's
    // are kept for the statistics.
    const long ix0 = long(image->x0), iy0 = long(image->y0);
    const long full_w = long(image->x1) - ix0, full_h = long(image->y1) - iy0;
    uint64_t max_w = 0, max_h = 0;  // the largest component, in samples
    for (OPJ_UINT32 k = 0; k < image->numcomps; ++k) {
        const opj_image_comp_t& c = image->comps[k];
        const uint64_t dx = std::max<OPJ_UINT32>(c.dx, 1), dy = std::max<OPJ_UINT32>(c.dy, 1);
        max_w = std::max<uint64_t>(max_w, (image->x1 + dx - 1) / dx - (image->x0 + dx - 1) / dx);
        max_h = std::max<uint64_t>(max_h, (image->y1 + dy - 1) / dy - (image->y0 + dy - 1) / dy);
    }

    // Only the components the outputs take are decoded, where the file's
    // components map straight to channels (no multi-component transform,
    // palette or channel definitions, which need them all).
    const int file_components = int(image->numcomps);
    int used = 0;
    for (const Binding& b : bindings) used += channels_taken(b.format, std::max(file_components - used, 0));
    std::vector<OPJ_UINT32> decoded;  // empty: all
    if (used < file_components && !src.colour_mapping) {
        bool mct = true;
        if (opj_codestream_info_v2_t* ci = opj_get_cstr_info(codec.get())) {
            mct = ci->m_default_tile_info.mct != 0;
            opj_destroy_cstr_info(&ci);
        }
        if (!mct) {
            for (int k = 0; k < used; ++k) decoded.push_back(OPJ_UINT32(k));
            if (!opj_set_decoded_components(codec.get(), OPJ_UINT32(used), decoded.data(), OPJ_FALSE)) {
                report_error("Unable to restrict the decode to the components in use.");
                return 1;
            }
        }
    }
    const int channels = decoded.empty() ? file_components : int(decoded.size());

    // The region, within the image.
    long top = 0, left = 0, height = full_h, width = full_w;
    if (ROIValues) {
        long v[4];
        if (!parse_region(ROIValues, v) || v[0] < 0 || v[1] < 0 || v[2] < 0 || v[3] < 0) {
            report_error(std::string("The region \"") + ROIValues +
                         "\" is not four non-negative integers (top,left,height,width); the whole image "
                         "is decoded.");
        } else if (v[0] >= full_h || v[1] >= full_w) {
            report_error("The region starting at line " + std::to_string(v[0]) + ", sample " +
                         std::to_string(v[1]) + " (from 0) lies outside the image of " + std::to_string(full_h) +
                         " lines and " + std::to_string(full_w) + " samples.");
            return 1;
        } else if (v[2] == 0 || v[3] == 0) {
            report_error(std::string("The region \"") + ROIValues + "\" is empty.");
            return 1;
        } else {
            top = v[0];
            left = v[1];
            height = std::min(v[2], full_h - top);
            width = std::min(v[3], full_w - left);
        }
    }

    // Channels to files: each writer takes the next channels, as many as
    // its format holds.  A palette or channel definitions make channels of
    // their own, known once decoded; the components map straight otherwise.
    int next = 0;
    for (Binding& b : bindings) {
        b.first_channel = next;
        b.num_channels = channels_taken(b.format, channels - next);
        next += b.num_channels;
        if (src.colour_mapping) continue;
        if (b.first_channel + b.num_channels > channels) {
            report_error("Output image files require more image components (or mapped colour channels) than "
                         "are available!");
            return 1;
        }
        for (int k = 1; k < b.num_channels; ++k) {
            const Siz::Comp& a = siz.comps[size_t(b.first_channel)];
            const Siz::Comp& c = siz.comps[size_t(b.first_channel + k)];
            if (a.dx != c.dx || a.dy != c.dy) {
                report_error("The channels of \"" + b.fname + "\" differ in size and cannot share one file.");
                return 1;
            }
        }
    }

    const int64_t rx0 = ix0 + left, ry0 = iy0 + top, rx1 = rx0 + width, ry1 = ry0 + height;
    std::vector<OPJ_UINT32> tile_comps = decoded;
    TileDecode* tiled = nullptr;
    std::vector<RawOut> raw_outs;
    const bool all_raw =
        std::all_of(bindings.begin(), bindings.end(), [](const Binding& b) { return is_raw(b.format); });
    std::unique_ptr<TileDecode> tile_decode;
    if (all_raw && !src.colour_mapping) {
        for (const Binding& b : bindings) {
            const Siz::Comp& c = siz.comps[size_t(b.first_channel)];
            RawOut o;
            o.fname = b.fname;
            o.big_endian = b.format == Format::RawBig;
            o.channel = b.first_channel;
            o.x0 = ceil_div(rx0, c.dx);
            o.y0 = ceil_div(ry0, c.dy);
            o.w = ceil_div(rx1, c.dx) - o.x0;
            o.h = ceil_div(ry1, c.dy) - o.y0;
            o.bytes = (std::clamp(c.prec, 1, 32) + 7) / 8;
            raw_outs.push_back(o);
        }
        if (decoded.empty())
            for (int k = 0; k < file_components; ++k) tile_comps.push_back(OPJ_UINT32(k));
        tile_decode = std::make_unique<TileDecode>(src, siz, raw_outs, tile_comps, rx0, ry0, rx1, ry1);
        if (tile_decode->tiles() > 1) tiled = tile_decode.get();
    }

    // What the decode will hold: the costliest tile's set-up must fit its
    // own bound, and everything at once the budget.
    const uint64_t c0 = uint64_t(rx0 - siz.tx0) / siz.tdx, c1 = uint64_t(rx1 - 1 - siz.tx0) / siz.tdx;
    const uint64_t r0 = uint64_t(ry0 - siz.ty0) / siz.tdy, r1 = uint64_t(ry1 - 1 - siz.ty0) / siz.tdy;
    std::vector<OPJ_UINT32> cost_comps = decoded;
    if (cost_comps.empty())
        for (int k = 0; k < file_components; ++k) cost_comps.push_back(OPJ_UINT32(k));
    const Cost cost = decode_cost(src, siz, cost_comps, c0, r0, c1, r1);
    if (!within_budget(cost.set_up, std::min(kSetUpBudget, budget), "to set up one of its tiles")) return 1;
    int decoders = 1;
    Strips strips;
    if (tiled) {
        // Each decoder holds the header, one tile's set-up, data and
        // samples (twice: the decoder's and the tile image's); the rows of
        // a row of tiles wait for its last tile.
        const uint64_t across = c1 - c0 + 1;
        uint64_t band = 0;
        for (const RawOut& o : raw_outs)
            band += uint64_t(std::min(ceil_div(siz.tdy, siz.comps[size_t(o.channel)].dy), o.h) * o.w * o.bytes);
        const auto need = [&](uint64_t k) {
            return k * (cost.header + cost.set_up + 2 * cost.tile_work + src.largest_tile_bytes) +
                   ((k + across - 1) / across + 1) * band;
        };
        while (decoders < threads && need(uint64_t(decoders) + 1) <= budget) ++decoders;
        if (!within_budget(need(1), budget, "for one tile at a time")) return 1;
    } else {
        const bool whole = top == 0 && left == 0 && height == full_h && width == full_w;
        const Rect region{uint64_t(rx0), uint64_t(ry0), uint64_t(rx1), uint64_t(ry1)};
        const uint64_t samples = samples_in(siz, cost_comps, region);
        const uint64_t fixed = cost.header + cost.set_up + src.cs_length;
        const uint64_t work = whole ? samples * kWholeTileSampleBytes + (c1 > c0 || r1 > r0 ? cost.tile_work : 0)
                                    : samples * kWindowSampleBytes;
        if (tile_decode && (fixed + work > budget || samples * kWholeTileSampleBytes > kWholeWorkAtMost)) {
            // Raw outputs of a large region within one tile, or of one the
            // budget cannot hold at once: decoded in strips.  Of the room
            // the decode has beside the tile's data and set-up, at most
            // three quarters go to a strip's work; the rest holds what the
            // decoder keeps from strip to strip, and when that is full the
            // decoder is opened afresh, as it is after kStripsPerDecoder
            // strips in any case.
            const uint64_t row_samples = std::max<uint64_t>(uint64_t(ceil_div(int64_t(samples), ry1 - ry0)), 1);
            const uint64_t row_bytes = row_samples * kWindowSampleBytes;
            const uint64_t per_strip = std::max(cost.set_up / kStripGrowthShare, kLeastStripGrowth);
            const uint64_t room = budget > fixed ? budget - fixed : 0;
            // A strip's work grows with its lines, and with fewer lines
            // the strips' count, each one a pass over the tile's packets
            // that adds to what the decoder keeps: for one decoder over
            // the region the sum is least where the two are equal.
            const double lines = double(ry1 - ry0);
            const uint64_t wanted =
                std::max(uint64_t(std::sqrt(lines * double(per_strip) / double(row_bytes))), kLeastStripRows);
            const uint64_t rows = std::max<uint64_t>(std::min(room / 4 * 3 / row_bytes, wanted), 1);
            const uint64_t kept_room = room - std::min(room, rows * row_bytes);
            strips.rows = int64_t(rows);
            strips.per_decoder =
                std::min(int64_t(std::max<uint64_t>(kept_room / per_strip, 1)), kStripsPerDecoder);
            strips.heap = fixed + rows * row_bytes + uint64_t(strips.per_decoder) * per_strip;
            if (!within_budget(fixed + row_bytes + per_strip, budget, "for one line at a time")) return 1;
        } else if (!within_budget(fixed + work, budget, "")) {
            return 1;
        }
    }

    // Outputs written so far, removed again unless the decode succeeds.
    struct Written {
        std::vector<std::string> names;
        bool keep = false;
        ~Written()
        {
            if (!keep)
                for (const std::string& w : names) OutFile::discard(w);
        }
    } written;
    written.names.reserve(bindings.size());
    if (tiled || strips.rows > 0) {
        // Every tile's or strip's samples go straight to the files, at their
        // places.
        if (tiled) {
            image.reset();
            codec.reset();
            stream.reset();
        }
        // The descriptors close however the decode ends.
        struct Descriptors {
            std::vector<RawOut>& outs;
            ~Descriptors()
            {
                for (RawOut& o : outs)
                    if (o.fd >= 0) close(o.fd);
            }
        } descriptors{raw_outs};
        for (RawOut& o : raw_outs) {
            // Noted before it exists: nothing may fail between the two.
            written.names.push_back(o.fname);
            o.fd = open(o.fname.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (o.fd < 0) {
                written.names.pop_back();
                report_error("Unable to open output image file, \"" + o.fname + "\".");
                return 1;
            }
        }
        bool ok = tiled ? tiled->run(jp2_file, threads, decoders)
                        : decode_strips(opened, raw_outs, rx0, ry0, rx1, ry1, strips, jp2_file, src.jp2, threads,
                                        decoded);
        for (RawOut& o : raw_outs) {
            // A band that was never written leaves a hole: the file must
            // still hold every row.
            if (ok && ftruncate(o.fd, off_t(o.w * o.h * o.bytes)) != 0) ok = false;
            if (close(o.fd) != 0) ok = false;
            o.fd = -1;
        }
        if (!ok) return 1;
    } else {
        const bool whole = top == 0 && left == 0 && height == full_h && width == full_w;
        if (!whole && !opj_set_decode_area(codec.get(), image.get(), OPJ_INT32(rx0), OPJ_INT32(ry0),
                                           OPJ_INT32(rx1), OPJ_INT32(ry1))) {
            report_error("Unable to restrict the decode to the region.");
            return 1;
        }
        if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get())) {
            report_error(std::string("Unable to decode \"") + jp2_file + "\".");
            return 1;
        }
        for (OPJ_UINT32 k = 0; k < image->numcomps; ++k) {
            if (!image->comps[k].data) {
                report_error("The decoder returned no samples for component " + std::to_string(k) + ".");
                return 1;
            }
        }
        int taken = 0;
        for (Binding& b : bindings) {
            if (src.colour_mapping) {
                b.first_channel = taken;
                b.num_channels = channels_taken(b.format, int(image->numcomps) - taken);
                taken += b.num_channels;
            }
            if (b.first_channel + b.num_channels > int(image->numcomps)) {
                report_error("Output image files require more image components (or mapped colour channels) "
                             "than are available!");
                return 1;
            }
            for (int k = 1; k < b.num_channels; ++k) {
                const opj_image_comp_t& a = image->comps[b.first_channel];
                const opj_image_comp_t& c = image->comps[b.first_channel + k];
                if (a.w != c.w || a.h != c.h) {
                    report_error("The channels of \"" + b.fname + "\" differ in size and cannot share one file.");
                    return 1;
                }
            }
        }
        for (const Binding& b : bindings) {
            written.names.push_back(b.fname);
            OutFile out(b.fname);
            if (!out.is_open()) {
                written.names.pop_back();
                report_error("Unable to open output image file, \"" + b.fname + "\".");
                return 1;
            }
            switch (b.format) {
            case Format::RawBig: write_raw(out, image->comps[b.first_channel], true); break;
            case Format::RawLittle: write_raw(out, image->comps[b.first_channel], false); break;
            case Format::Pgm:
            case Format::Ppm: write_pnm(out, image.get(), b); break;
            case Format::Bmp: write_bmp(out, image.get(), b); break;
            case Format::Tiff: write_tiff(out, image.get(), b); break;
            }
            if (!out.finish()) {
                report_error("Unable to write output image file, \"" + b.fname + "\": " + std::strerror(errno));
                return 1;
            }
        }
    }

    // Statistics.
    const uint64_t tiles = (c1 - c0 + 1) * (r1 - r0 + 1), across = siz.tiles_across();
    long parts = 0;
    for (int t : src.tile_parts) {
        const uint64_t c = uint64_t(t) % across, r = uint64_t(t) / across;
        if (c >= c0 && c <= c1 && r >= r0 && r <= r1) ++parts;
    }
    std::ostringstream stats;
    stats << "\nConsumed " << parts << " tile-part(s) from a total of " << tiles << " tile(s).\n";
    stats << "Code-stream bytes (excluding any file format) = " << src.cs_length << " = "
          << double(src.cs_length) * 8.0 / double(std::max<uint64_t>(max_w * max_h, 1)) << " bits/pel.\n";
    if (src.jp2 && !src.jp2_compatible) {
        stats << "Decompressed channels are based on JPX compositing layer 0.\n";
        stats << "Decompressed codestream 0 of JPX file.\n";
    }
    if (threads > 1)
        stats << "Processed using the multi-threaded environment, with\n    " << threads
              << " parallel threads of execution (see `-num_threads')\n";
    else
        stats << "Processed using the single-threaded environment (see `-num_threads')\n";
    pretty(stdout, stats.str().c_str());

    if (info) {
        info->lines = height;
        info->line_samples = width;
        info->components = file_components;
    }
    written.keep = true;
    return 0;
}

// Runs one decode: its first error starts empty, nothing it throws leaves
// the call (memory that runs out in our own code refuses the decode as it
// does in OpenJPEG's), and the memory the decoder freed goes back to the
// system, rather than staying with the process beside the image that the
// caller reads next.
template <typename Decode>
int guarded(Decode&& decode) noexcept
{
#if defined(__GLIBC__)
    // The decoder's large buffers (a tile's samples, a band of rows) come
    // and go by the dozen on every thread.  glibc raises its mmap threshold
    // after the first such buffer is freed and serves the later ones from
    // its heaps, which then keep them: a fixed threshold gives each back to
    // the system as it is freed, and the process holds what is in use.
    static const bool fixed_threshold = mallopt(M_MMAP_THRESHOLD, 1 << 20) != 0;
    (void)fixed_threshold;
#endif
    try {
        std::lock_guard<std::mutex> lock(g_message_mutex);
        g_first_error[0] = '\0';
    } catch (...) {
    }
    int rc = 1;
    try {
        rc = decode();
    } catch (const std::bad_alloc&) {
        note_error("JPEG 2000 error:\n", "Not enough memory to decode the JPEG 2000 file.");
    } catch (const std::exception& e) {
        note_error("JPEG 2000 error:\n", e.what());
    }
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    return rc;
}

}  // namespace

int jp2_decode_files(const char* jp2_file, const std::vector<std::string>& output_files, const char* ROIValues,
                     Jp2DecodeInfo* info, const Jp2LabelSize* label)
{
    return guarded([&] { return decode_files(jp2_file, output_files, ROIValues, info, label); });
}

const char* jp2_first_error(void) { return g_first_error; }

void jp2_set_memory_budget(uint64_t bytes) { g_budget = bytes; }

uint64_t jp2_memory_budget(void) { return g_budget ? g_budget : machine_budget(); }

int jp2_decoder(const char* jp2_file, const char* output_file, const char* ROIValues)
{
    return jp2_decode(jp2_file, output_file, ROIValues, nullptr);
}

int jp2_decode(const char* jp2_file, const char* output_file, const char* ROIValues, Jp2DecodeInfo* info,
               const Jp2LabelSize* label)
{
    return guarded([&] {
        if (info) *info = Jp2DecodeInfo{};
        if (!output_file || !*output_file) {
            report_error("Output file name is required!");
            return 1;
        }
        return decode_files(jp2_file, split_outputs(output_file), ROIValues, info, label);
    });
}

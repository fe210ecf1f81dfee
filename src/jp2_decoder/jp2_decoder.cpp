// jp2_decoder.cpp - the JPEG 2000 decode driver on OpenJPEG: one JP2 file
// or raw code-stream, optionally one region of it, into plain image files
// whose format follows each output name's suffix.
//
// The decode runs first, wholly in memory; the output files are created
// only after it succeeded and every output name, channel count and region
// was found usable, and the files of a call that fails are removed again,
// so a bad input never leaves a file behind.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <openjpeg.h>

#include "jp2_decoder.h"

namespace {

int g_threads = -1;  // negative: one per processor beyond the first

// ---- messages ----------------------------------------------------------------

// Writes text to f, wrapping lines longer than 79 columns at blanks.
void pretty(FILE* f, const std::string& text)
{
    constexpr size_t kWidth = 79;
    size_t start = 0;
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        while (line.size() > kWidth) {
            size_t cut = line.rfind(' ', kWidth);
            if (cut == std::string::npos || cut == 0) cut = kWidth;
            std::fprintf(f, "%s\n", line.substr(0, cut).c_str());
            line.erase(0, cut);
            line.erase(0, line.find_first_not_of(' ') == std::string::npos ? line.size()
                                                                           : line.find_first_not_of(' '));
        }
        std::fputs(line.c_str(), f);
        if (nl == std::string::npos) break;
        std::fputc('\n', f);
        start = nl + 1;
    }
    std::fflush(f);
}

void report_error(const std::string& text) { pretty(stderr, "JPEG 2000 error:\n" + text + "\n"); }

void opj_error(const char* msg, void*) { pretty(stderr, std::string("JPEG 2000 error: ") + msg); }
void opj_warning(const char* msg, void*) { pretty(stdout, std::string("JPEG 2000 warning: ") + msg); }
void opj_quiet(const char*, void*) {}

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

struct Source {
    bool jp2 = false;            // JP2 family file (else a raw code-stream)
    bool jp2_compatible = true;  // brand or compatibility list names JP2
    bool colour_mapping = false;  // JP2 palette or channel boxes remap components
    uint64_t cs_offset = 0;      // the code-stream within the file
    uint64_t cs_length = 0;
    std::vector<int> tile_parts;  // the tile index of each tile-part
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
        } else if (type == 0x6A703268) {  // "jp2h": look for palette and channel boxes
            for (uint64_t sub = at + head; sub + 8 <= at + len;) {
                uint8_t b[8];
                if (!read_at(f, sub, b, 8) || be32(b) < 8) break;
                const uint32_t t = be32(b + 4);
                if (t == 0x70636C72 || t == 0x636D6170 || t == 0x63646566)  // "pclr", "cmap", "cdef"
                    s->colour_mapping = true;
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

// Notes the tile index of every tile-part of the code-stream (for the
// statistics); stops quietly where the code-stream is damaged, which the
// decoder itself reports.
void scan_tile_parts(FILE* f, Source* s)
{
    const uint64_t end = s->cs_offset + s->cs_length;
    uint64_t at = s->cs_offset + 2;  // after SOC
    for (int guard = 0; guard < 1 << 20 && at + 4 <= end; ++guard) {
        uint8_t m[12];
        if (!read_at(f, at, m, 4)) return;
        const uint16_t marker = be16(m);
        if (marker == 0xFFD9 || marker < 0xFF00) return;  // EOC or not a marker
        if (marker == 0xFF90) {                           // SOT
            if (at + 12 > end || !read_at(f, at, m, 12)) return;
            s->tile_parts.push_back(be16(m + 4));
            const uint32_t psot = be32(m + 6);
            if (psot == 0) return;  // the last tile-part runs to the end
            if (psot < 12) return;
            at += psot;
        } else {
            at += 2 + be16(m + 2);
        }
    }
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

std::vector<Binding> split_outputs(const char* output_file)
{
    std::vector<Binding> out;
    std::string all = output_file;
    size_t start = 0;
    while (start < all.size()) {
        size_t comma = all.find(',', start);
        if (comma == std::string::npos) comma = all.size();
        Binding b;
        b.fname = all.substr(start, comma - start);
        out.push_back(b);
        start = comma + 1;
    }
    return out;
}

}  // namespace

int jp2_thread_count(void) { return g_threads < 0 ? default_threads() : g_threads; }

void jp2_set_thread_count(int threads) { g_threads = threads; }

int jp2_decoder(const char* jp2_file, const char* output_file, const char* ROIValues)
{
    return jp2_decode(jp2_file, output_file, ROIValues, nullptr);
}

int jp2_decode(const char* jp2_file, const char* output_file, const char* ROIValues, Jp2DecodeInfo* info)
{
    if (info) *info = Jp2DecodeInfo{};
    if (!output_file || !*output_file) {
        report_error("Output file name is required!");
        return 1;
    }
    if (!jp2_file || !*jp2_file) {
        report_error("JP2 input file name is required!");
        return 1;
    }

    // Every output name must have a writer, and all must store their rows
    // the same way up, before anything is decoded.
    std::vector<Binding> bindings = split_outputs(output_file);
    for (Binding& b : bindings) {
        if (!format_for(b.fname, &b.format)) {
            report_error("The output file \"" + b.fname +
                         "\" has no known image file suffix (img, IMG, rawl, RAWL, pgm, PGM, ppm, PPM, "
                         "bmp, BMP, tif, TIF, tiff, TIFF).");
            return 1;
        }
        if (bottom_first(b.format) != bottom_first(bindings.front().format)) {
            report_error("Cannot mix output file types which have different vertical ordering conventions "
                         "(i.e., top-to-bottom and bottom-to-top).");
            return 1;
        }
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
    scan_tile_parts(f.get(), &src);
    f.reset();

    std::unique_ptr<opj_codec_t, CodecDeleter> codec(opj_create_decompress(src.jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec) {
        report_error("Unable to create the JPEG 2000 decoder.");
        return 1;
    }
    opj_set_error_handler(codec.get(), opj_error, nullptr);
    opj_set_warning_handler(codec.get(), opj_warning, nullptr);
    opj_set_info_handler(codec.get(), opj_quiet, nullptr);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    if (!opj_setup_decoder(codec.get(), &params)) return 1;
    opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE);
    int threads = jp2_thread_count();
    if (threads > 0 && (!opj_has_thread_support() || !opj_codec_set_threads(codec.get(), threads))) threads = 0;

    std::unique_ptr<opj_stream_t, StreamDeleter> stream(opj_stream_create_default_file_stream(jp2_file, OPJ_TRUE));
    if (!stream) {
        report_error(std::string("Unable to open input file \"") + jp2_file + "\".");
        return 1;
    }
    opj_image_t* raw_image = nullptr;
    if (!opj_read_header(stream.get(), codec.get(), &raw_image)) {
        opj_image_destroy(raw_image);
        report_error(std::string("Unable to read the JPEG 2000 header of \"") + jp2_file + "\".");
        return 1;
    }
    std::unique_ptr<opj_image_t, ImageDeleter> image(raw_image);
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
    if (used < file_components && !src.colour_mapping) {
        bool mct = true;
        if (opj_codestream_info_v2_t* ci = opj_get_cstr_info(codec.get())) {
            mct = ci->m_default_tile_info.mct != 0;
            opj_destroy_cstr_info(&ci);
        }
        std::vector<OPJ_UINT32> first(static_cast<size_t>(used));
        for (int k = 0; k < used; ++k) first[size_t(k)] = OPJ_UINT32(k);
        if (!mct && !opj_set_decoded_components(codec.get(), OPJ_UINT32(used), first.data(), OPJ_FALSE)) {
            report_error("Unable to restrict the decode to the components in use.");
            return 1;
        }
    }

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
    const bool whole = top == 0 && left == 0 && height == full_h && width == full_w;
    if (!whole && !opj_set_decode_area(codec.get(), image.get(), OPJ_INT32(ix0 + left), OPJ_INT32(iy0 + top),
                                       OPJ_INT32(ix0 + left + width), OPJ_INT32(iy0 + top + height))) {
        report_error("Unable to restrict the decode to the region.");
        return 1;
    }
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get())) {
        report_error(std::string("Unable to decode \"") + jp2_file + "\".");
        return 1;
    }

    // Channels to files: each writer takes the next channels, as many as
    // its format holds.
    const int channels = int(image->numcomps);
    for (OPJ_UINT32 k = 0; k < image->numcomps; ++k) {
        if (!image->comps[k].data) {
            report_error("The decoder returned no samples for component " + std::to_string(k) + ".");
            return 1;
        }
    }
    int next = 0;
    for (Binding& b : bindings) {
        b.first_channel = next;
        b.num_channels = channels_taken(b.format, channels - next);
        if (next + b.num_channels > channels) {
            report_error("Output image files require more image components (or mapped colour channels) than "
                         "are available!");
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
        next += b.num_channels;
    }

    std::vector<std::string> written;
    for (const Binding& b : bindings) {
        OutFile out(b.fname);
        if (!out.is_open()) {
            report_error("Unable to open output image file, \"" + b.fname + "\".");
            for (const std::string& w : written) OutFile::discard(w);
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
            for (const std::string& w : written) OutFile::discard(w);
            return 1;
        }
        written.push_back(b.fname);
    }

    // Statistics.
    long tiles = 1, parts = long(src.tile_parts.size());
    if (opj_codestream_info_v2_t* ci = opj_get_cstr_info(codec.get())) {
        if (ci->tdx > 0 && ci->tdy > 0 && ci->tw > 0) {
            const long c0 = (ix0 + left - long(ci->tx0)) / long(ci->tdx);
            const long c1 = (ix0 + left + width - 1 - long(ci->tx0)) / long(ci->tdx);
            const long r0 = (iy0 + top - long(ci->ty0)) / long(ci->tdy);
            const long r1 = (iy0 + top + height - 1 - long(ci->ty0)) / long(ci->tdy);
            tiles = (c1 - c0 + 1) * (r1 - r0 + 1);
            parts = 0;
            for (int t : src.tile_parts) {
                const long c = t % long(ci->tw), r = t / long(ci->tw);
                if (c >= c0 && c <= c1 && r >= r0 && r <= r1) ++parts;
            }
        }
        opj_destroy_cstr_info(&ci);
    }
    std::ostringstream stats;
    stats << "\nConsumed " << parts << " tile-part(s) from a total of " << tiles << " tile(s).\n";
    stats << "Code-stream bytes (excluding any file format) = " << src.cs_length << " = "
          << double(src.cs_length) * 8.0 / double(std::max<uint64_t>(max_w * max_h, 1)) << " bits/pel.\n";
    if (src.jp2 && !src.jp2_compatible) {
        stats << "Decompressed channels are based on JPX compositing layer 0.\n";
        stats << "Decompressed codestream 0 of JPX file.\n";
    }
    if (threads > 0)
        stats << "Processed using the multi-threaded environment, with\n    " << threads
              << " parallel threads of execution (see `-num_threads')\n";
    else
        stats << "Processed using the single-threaded environment (see `-num_threads')\n";
    pretty(stdout, stats.str());

    if (info) {
        info->lines = height;
        info->line_samples = width;
        info->components = file_components;
    }
    return 0;
}

// jp2_writers.cpp - the JPEG 2000 driver's output writers: the decoded
// samples of one or more components into a headerless raw file ("img"
// big-endian, "rawl" little-endian), PGM/PPM, BMP or baseline TIFF, chosen
// by the output name's suffix.  Samples are clipped to their component's
// range; the 8-bit formats scale deeper samples down.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "jp2_driver.h"

namespace jp2d {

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

bool is_raw(Format f) { return f == Format::RawBig || f == Format::RawLittle; }

Range range_of(const opj_image_comp_t& c)
{
    const int p = std::clamp<int>(int(c.prec), 1, 32);
    if (c.sgnd) return {-(int64_t(1) << (p - 1)), (int64_t(1) << (p - 1)) - 1, int64_t(1) << (p - 1)};
    return {0, (int64_t(1) << p) - 1, 0};
}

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

bool OutFile::put_at(const void* data, size_t n, uint64_t at) const
{
    const int fd = fileno(f_);
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t done = 0; done < n;) {
        const ssize_t k = pwrite(fd, p + done, n - done, off_t(at + done));
        if (k < 0 && errno == EINTR) continue;
        if (k == 0) errno = ENOSPC;
        if (k <= 0) return false;
        done += size_t(k);
    }
    return true;
}

// Headerless samples of one component, rows top first, ceil(bits / 8)
// bytes each in the chosen byte order; signed values in two's complement.
// The image is whole in memory here, and the viewer waits on this pass
// over every sample: bands of rows are packed and written side by side,
// each band in blocks of about kRawBlockBytes.
void write_raw(OutFile& out, const opj_image_comp_t& c, bool big_endian, int threads)
{
    constexpr size_t kRawBlockBytes = size_t(256) << 10;
    const int bytes = (std::clamp<int>(int(c.prec), 1, 32) + 7) / 8;
    const size_t row_bytes = size_t(c.w) * size_t(bytes);
    if (row_bytes == 0 || c.h == 0) return;
    const size_t block_rows = std::max<size_t>(kRawBlockBytes / row_bytes, 1);
    const size_t blocks = (size_t(c.h) + block_rows - 1) / block_rows;
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::atomic<int> error{0};  // the failed write's errno, for the caller's report
    const auto work = [&]() noexcept {
        try {
            std::vector<uint8_t> buf(block_rows * row_bytes);
            for (size_t b; !failed && (b = next.fetch_add(1)) < blocks;) {
                const size_t y0 = b * block_rows, n = std::min(block_rows, size_t(c.h) - y0);
                for (size_t y = 0; y < n; ++y)
                    pack_row(c, c.data + (y0 + y) * c.w, c.w, bytes, big_endian, buf.data() + y * row_bytes);
                if (!out.put_at(buf.data(), n * row_bytes, uint64_t(y0) * row_bytes)) {
                    error = errno;
                    failed = true;
                }
            }
        } catch (...) {
            error = ENOMEM;  // no memory for a block
            failed = true;
        }
    };
    std::vector<std::thread> pool;
    const size_t helpers = std::min<size_t>(size_t(std::max(threads, 1)), blocks) - 1;
    for (size_t k = 0; k < helpers; ++k) {
        try {
            pool.emplace_back(work);
        } catch (...) {
            break;  // no thread to be had: the ones there do the work
        }
    }
    work();
    for (std::thread& t : pool) t.join();
    if (failed) {
        errno = error;
        out.fail();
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

// Headerless samples of one component row: clipped to its range, ceil(bits
// / 8) bytes each in the chosen order, signed values in two's complement.
void pack_row(const opj_image_comp_t& c, const OPJ_INT32* src, size_t n, int bytes, bool big_endian, uint8_t* d)
{
    const Range r = range_of(c);
    if (bytes == 1) {
        const int32_t lo = int32_t(r.lo), hi = int32_t(r.hi);
        for (size_t x = 0; x < n; ++x) d[x] = uint8_t(std::clamp<int32_t>(src[x], lo, hi));
        return;
    }
    if (bytes == 2) {
        // One loop for each order, which the compiler runs on vectors.
        const int32_t lo = int32_t(r.lo), hi = int32_t(r.hi);
        if (big_endian)
            for (size_t x = 0; x < n; ++x) {
                const uint16_t u = uint16_t(std::clamp<int32_t>(src[x], lo, hi));
                d[2 * x] = uint8_t(u >> 8);
                d[2 * x + 1] = uint8_t(u);
            }
        else
            for (size_t x = 0; x < n; ++x) {
                const uint16_t u = uint16_t(std::clamp<int32_t>(src[x], lo, hi));
                d[2 * x] = uint8_t(u);
                d[2 * x + 1] = uint8_t(u >> 8);
            }
        return;
    }
    for (size_t x = 0; x < n; ++x, d += bytes) {
        const uint32_t u = uint32_t(int32_t(std::clamp<int64_t>(src[x], r.lo, r.hi)));
        big_endian ? put_be(d, u, bytes) : put_le(d, u, bytes);
    }
}

}  // namespace jp2d

// GIF writer: one 8-bit image as a greyscale GIF87a file.
//
// Layout: "GIF87a", logical screen (width, height, 0xF7: global table of 256
// entries at 8 bits, background 0, aspect 0), the grey table (entry i is
// i, i, i), one image descriptor at (0, 0) without local table or
// interlace, LZW minimum code size 8, the code stream in sub-blocks of 251
// bytes (the last may be shorter), the block terminator and the trailer ';'.
//
// LZW: clear code 256, end code 257, string codes from 258; codes are 9 bits
// after every clear and grow to 12; codes are packed least significant bit
// first. A string is known by the code of its prefix and its last byte, so
// the table is a hash of (prefix code, byte) pairs; it is emptied when code
// 4096 has been assigned, by moving to a new generation rather than by
// clearing its slots.
//
// Limits: width and height are 16-bit fields, so each side is 1..65535; an
// image outside that is refused before anything is written.
#include <cstdint>
#include <cstring>

#include "ky_gif_write.h"

namespace {

constexpr int kClearCode = 256;
constexpr int kEndCode = 257;
constexpr int kFirstStringCode = 258;
constexpr int kMaxCodeBits = 12;
constexpr int kSubBlockBytes = 251;

// Strings of the current generation: at most 3839 between clears in 8192
// slots, so every probe run is short and ends.
constexpr unsigned kSlotBits = 13;
constexpr unsigned kSlots = 1u << kSlotBits;

// A slot holds generation << 34 | key << 13 | code, key being
// prefix << 8 | byte (21 bits) and code below 8192.  A slot of another
// generation is empty.
class StringTable {
public:
    void clear() { ++gen_; }
    // The code of the string `key`; when it is not there, -1, and `code`
    // is entered for it in the slot where the search ended, so that a
    // string new to the table is looked for once, not once to miss and
    // again to find its slot.
    int find_or_put(uint32_t key, int code)
    {
        for (uint32_t h = slot(key);; h = (h + 1) & (kSlots - 1)) {
            const uint64_t s = slots_[h];
            if ((s >> 34) != gen_) {
                slots_[h] = (gen_ << 34) | (uint64_t(key) << 13) | uint64_t(code);
                return -1;
            }
            if (((s >> 13) & 0x1FFFFF) == key) return int(s & 0x1FFF);
        }
    }

private:
    static uint32_t slot(uint32_t key) { return (key * 2654435761u) >> (32 - kSlotBits); }
    uint64_t gen_ = 1;
    uint64_t slots_[kSlots] = {};
};

// Codes packed LSB first into sub-blocks of 251 bytes, each written with
// its count in one call.
class Packer {
public:
    explicit Packer(FILE* f) : f_(f) {}
    int put(unsigned code, int bits)
    {
        acc_ |= uint64_t(code) << nbits_;
        nbits_ += bits;
        while (nbits_ >= 8) {
            if (byte(unsigned(acc_ & 0xFF)) != 0) return -1;
            acc_ >>= 8;
            nbits_ -= 8;
        }
        return 0;
    }
    // The pending byte always goes out, also when no bit of it is used;
    // then the last sub-block and the terminator.
    int finish()
    {
        if (byte(unsigned(acc_ & 0xFF)) != 0) return -1;
        if (count_ > 0 && flush() != 0) return -1;
        return std::fputc(0, f_) == EOF ? -1 : 0;
    }

private:
    int byte(unsigned b)
    {
        block_[1 + count_++] = static_cast<unsigned char>(b);
        return count_ == kSubBlockBytes ? flush() : 0;
    }
    int flush()
    {
        block_[0] = static_cast<unsigned char>(count_);
        const size_t n = size_t(count_) + 1;
        count_ = 0;
        return std::fwrite(block_, 1, n, f_) == n ? 0 : -1;
    }
    FILE* f_;
    uint64_t acc_ = 0;
    int nbits_ = 0;
    int count_ = 0;
    unsigned char block_[kSubBlockBytes + 1];
};

int WriteGIFdata8(FILE* GIFfile, unsigned value)
{
    unsigned char byte = static_cast<unsigned char>(value);
    if (std::fwrite(&byte, 1, 1, GIFfile) != 1 || std::ferror(GIFfile)) return -1;
    return 0;
}

int WriteGIFdata16(FILE* GIFfile, unsigned value)
{
    if (WriteGIFdata8(GIFfile, value & 0xFF) != 0) return -1;
    return WriteGIFdata8(GIFfile, (value >> 8) & 0xFF);
}

int WriteHeader(FILE* GIFfile)
{
    for (const char* p = "GIF87a"; *p; ++p)
        if (WriteGIFdata8(GIFfile, static_cast<unsigned char>(*p)) != 0) return -1;
    return 0;
}

int WriteLogicalScreenDescriptor(FILE* GIFfile, long Lines, long Samples)
{
    if (WriteGIFdata16(GIFfile, static_cast<unsigned>(Samples)) != 0) return -1;
    if (WriteGIFdata16(GIFfile, static_cast<unsigned>(Lines)) != 0) return -1;
    if (WriteGIFdata8(GIFfile, 0xF7) != 0) return -1;
    if (WriteGIFdata8(GIFfile, 0) != 0) return -1;
    return WriteGIFdata8(GIFfile, 0);
}

int WriteGlobalColorTable(FILE* GIFfile)
{
    for (unsigned i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            if (WriteGIFdata8(GIFfile, i) != 0) return -1;
    return 0;
}

int WriteImageDescriptor(FILE* GIFfile, long Lines, long Samples)
{
    if (WriteGIFdata8(GIFfile, 0x2C) != 0) return -1;
    if (WriteGIFdata16(GIFfile, 0) != 0 || WriteGIFdata16(GIFfile, 0) != 0) return -1;
    if (WriteGIFdata16(GIFfile, static_cast<unsigned>(Samples)) != 0) return -1;
    if (WriteGIFdata16(GIFfile, static_cast<unsigned>(Lines)) != 0) return -1;
    return WriteGIFdata8(GIFfile, 0);
}

StringTable table;

int WriteImageDataBlock(FILE* GIFfile, const unsigned char* ImageBuffer, long Lines, long Samples)
{
    const long total = Lines * Samples;
    if (WriteGIFdata8(GIFfile, 8) != 0) return -1;
    Packer pk(GIFfile);
    int prefix = ImageBuffer[0];  // code of the longest known string
    int next_code = kFirstStringCode;
    int width = 9;
    if (pk.put(kClearCode, width) != 0) return -1;
    table.clear();
    for (long i = 1; i < total; ++i) {
        const unsigned c = ImageBuffer[i];
        const uint32_t key = (uint32_t(prefix) << 8) | c;
        // Every string new to the table is entered, with the next code.
        const int code = table.find_or_put(key, next_code);
        if (code >= 0) {
            prefix = code;
            continue;
        }
        if (pk.put(unsigned(prefix), width) != 0) return -1;
        if (next_code >= (1 << width)) ++width;
        ++next_code;
        prefix = int(c);
        if (next_code > (1 << kMaxCodeBits)) {
            if (pk.put(kClearCode, width - 1) != 0) return -1;
            next_code = kFirstStringCode;
            width = 9;
            table.clear();
        }
    }
    if (pk.put(unsigned(prefix), width) != 0) return -1;
    if (pk.put(kEndCode, width) != 0) return -1;
    return pk.finish();
}

int WriteImage(FILE* GIFfile, const unsigned char* ImageBuffer, long Lines, long Samples)
{
    if (WriteImageDescriptor(GIFfile, Lines, Samples) != 0) return -1;
    return WriteImageDataBlock(GIFfile, ImageBuffer, Lines, Samples);
}

}  // namespace

int writegif(FILE* GIFfile, long Lines, long Samples, const unsigned char* ImageBuffer)
{
    // The size fields hold 16 bits: a larger side would be written wrapped
    // and the file would describe another image than its data.
    if (GIFfile == nullptr || ImageBuffer == nullptr || Lines < 1 || Samples < 1 || Lines > KY_GIF_MAX_SIDE ||
        Samples > KY_GIF_MAX_SIDE)
        return -1;
    if (WriteHeader(GIFfile) != 0) return -1;
    if (WriteLogicalScreenDescriptor(GIFfile, Lines, Samples) != 0) return -1;
    if (WriteGlobalColorTable(GIFfile) != 0) return -1;
    if (WriteImage(GIFfile, ImageBuffer, Lines, Samples) != 0) return -1;
    return WriteGIFdata8(GIFfile, 0x3B);
}

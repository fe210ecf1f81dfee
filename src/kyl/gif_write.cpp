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
// first. The string table refers to runs of the image itself (no string is
// copied) and is emptied when code 4096 has been assigned.
//
// Limits: width and height are 16-bit fields, so each side is 1..65535; an
// image outside that is refused before anything is written.
#include <cstring>

#include "ky_gif_write.h"

namespace {

constexpr int kClearCode = 256;
constexpr int kEndCode = 257;
constexpr int kFirstStringCode = 258;
constexpr int kMaxCodeBits = 12;
constexpr int kTableSize = 8191;
constexpr int kHashModulus = 4095;
constexpr int kSubBlockBytes = 251;

// One stored string: a run of the image buffer and its code.
typedef struct StrTabNode {
    const unsigned char* StartString;  // first byte, inside the image buffer
    int StringSize;                    // bytes; 0 marks an empty entry
    int StringCode;
} StringTabNode;

// At most 3839 strings are stored between clears and hash positions stay
// below 4095, so every probe run ends inside the table.
StringTabNode HashTable[kTableSize];

// The packer's pending bits and the sub-block being filled.
struct Packer {
    unsigned LeftOver = 0;  // bits not yet forming a whole byte
    int LastPos = 0;        // how many of them (0..7)
    int ByteCount = 0;      // bytes in GIFBuffer
    unsigned char GIFBuffer[kSubBlockBytes];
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

void InitTable(StringTabNode* table)
{
    for (int i = 0; i < kTableSize; ++i) table[i].StringSize = 0;
}

int hash_position(const unsigned char* s, int n)
{
    return static_cast<int>((static_cast<long>(s[0] + s[1]) * n * 101) % kHashModulus);
}

char CompareStringX(const unsigned char* String1, int Size1, const unsigned char* String2, int Size2)
{
    if (Size1 != Size2 || String2 == nullptr) return 0;
    return std::memcmp(String1, String2, static_cast<size_t>(Size1)) == 0 ? 1 : 0;
}

int FindInTable(const unsigned char* StringToFind, int StringSize, const StringTabNode* table)
{
    if (StringSize == 1) return StringToFind[0];
    for (int i = hash_position(StringToFind, StringSize); i < kTableSize; ++i) {
        if (table[i].StringSize == 0) return -1;
        if (CompareStringX(StringToFind, StringSize, table[i].StartString, table[i].StringSize))
            return table[i].StringCode;
    }
    return -1;
}

void PutInTable(const unsigned char* StringToPut, int StringSize, int StringCode, StringTabNode* table)
{
    for (int i = hash_position(StringToPut, StringSize); i < kTableSize; ++i) {
        if (table[i].StringSize != 0) continue;
        table[i].StartString = StringToPut;
        table[i].StringSize = StringSize;
        table[i].StringCode = StringCode;
        return;
    }
}

int PutInGIFBuffer(FILE* GIFfile, Packer& pk, unsigned ByteToPut)
{
    pk.GIFBuffer[pk.ByteCount++] = static_cast<unsigned char>(ByteToPut);
    if (pk.ByteCount < kSubBlockBytes) return 0;
    pk.ByteCount = 0;
    if (WriteGIFdata8(GIFfile, kSubBlockBytes) != 0) return -1;
    for (int i = 0; i < kSubBlockBytes; ++i)
        if (WriteGIFdata8(GIFfile, pk.GIFBuffer[i]) != 0) return -1;
    return 0;
}

// Packs one code of `CodeBitSize` bits after the pending bits.
int WriteToGIF(FILE* GIFfile, Packer& pk, int NewData, int CodeBitSize)
{
    unsigned v = (static_cast<unsigned>(NewData) << pk.LastPos) | pk.LeftOver;
    if (PutInGIFBuffer(GIFfile, pk, v & 0xFF) != 0) return -1;
    if (pk.LastPos + CodeBitSize >= 16) {
        if (PutInGIFBuffer(GIFfile, pk, (v >> 8) & 0xFF) != 0) return -1;
        pk.LeftOver = (v >> 16) & 0xFF;
    } else {
        pk.LeftOver = (v >> 8) & 0xFF;
    }
    pk.LastPos = (pk.LastPos + CodeBitSize) % 8;
    return 0;
}

int WriteImageDataBlock(FILE* GIFfile, const unsigned char* ImageBuffer, long Lines, long Samples)
{
    const long total = Lines * Samples;
    if (WriteGIFdata8(GIFfile, 8) != 0) return -1;
    Packer pk;
    long start = 0;       // the current string is ImageBuffer[start .. start + size)
    int size = 1;
    int prefix = ImageBuffer[0];  // code of the longest known prefix
    int next_code = kFirstStringCode;
    int width = 9;
    if (WriteToGIF(GIFfile, pk, kClearCode, width) != 0) return -1;
    InitTable(HashTable);
    while (start + size <= total) {
        int code = FindInTable(ImageBuffer + start, size, HashTable);
        if (code >= 0) {
            prefix = code;
            ++size;
            continue;
        }
        if (WriteToGIF(GIFfile, pk, prefix, width) != 0) return -1;
        if (next_code >= (1 << width)) ++width;
        PutInTable(ImageBuffer + start, size, next_code, HashTable);
        ++next_code;
        start += size - 1;
        size = 1;
        if (next_code > (1 << kMaxCodeBits)) {
            if (WriteToGIF(GIFfile, pk, kClearCode, width - 1) != 0) return -1;
            next_code = kFirstStringCode;
            width = 9;
            InitTable(HashTable);
        }
    }
    if (WriteToGIF(GIFfile, pk, prefix, width) != 0) return -1;
    if (WriteToGIF(GIFfile, pk, kEndCode, width) != 0) return -1;
    // The pending byte always goes out, also when no bit of it is used.
    if (PutInGIFBuffer(GIFfile, pk, pk.LeftOver) != 0) return -1;
    if (pk.ByteCount > 0) {
        if (WriteGIFdata8(GIFfile, static_cast<unsigned>(pk.ByteCount)) != 0) return -1;
        for (int i = 0; i < pk.ByteCount; ++i)
            if (WriteGIFdata8(GIFfile, pk.GIFBuffer[i]) != 0) return -1;
    }
    return WriteGIFdata8(GIFfile, 0);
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

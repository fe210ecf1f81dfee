// GIF reader: GIF 87a and 89a files read as PDS products.
//
// Accepted: the signature "GIF" with any version (a version other than 87a
// or 89a is reported and reading goes on), global and local colour tables of
// 2..256 entries, interlaced and sequential images, any extension (skipped
// sub-block by sub-block), stray bytes between blocks (skipped). The LZW
// minimum code size must be 0..11 (codes have at most 12 bits); larger values
// are refused rather than let the decoder index past its 4096-entry table.
//
// Limits: the code table holds 4096 entries and the expansion stack 8192;
// every code is checked against the next free entry before it is used, so a
// corrupt stream ends the image with an error instead of running the stack or
// the table out of bounds. A truncated file ends the data (no re-reading of a
// failed sub-block, no codes from stale bytes).
//
// Reader state is process-wide, as the rest of the library's state: one GIF
// file is read at a time.
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "ky_gif.h"
#include "ky_object_io.h"
#include "kyl.h"

namespace {

constexpr int kMaxCodeBits = 12;
constexpr int kTableSize = 1 << kMaxCodeBits;  // 4096 codes
constexpr int kStackSize = 2 * kTableSize;     // expansion of one code
constexpr int kMaxMinCodeSize = kMaxCodeBits - 1;

// Code reader: bits are taken least significant first from the concatenated
// data sub-blocks.
struct CodeReader {
    unsigned char block[256];  // current sub-block
    int block_len;             // bytes in block
    int block_pos;             // next unread byte of block
    uint32_t bits;             // bits read ahead, lowest first
    int nbits;                 // number of valid bits in `bits`
    bool at_end;               // empty sub-block or read failure met
};

struct LzwState {
    int set_code_size;  // LZW minimum code size
    int code_size;      // current code width in bits
    int clear_code;
    int end_code;
    int max_code;       // next free table entry
    int max_code_size;  // width limit: the code width grows when max_code reaches it
    int firstcode;
    int oldcode;
    bool fresh;         // next call is the first after initialisation
    bool broken;        // end code or corrupt data met: no more codes are decoded
    bool corrupt;       // the data held a code the table cannot expand
    uint16_t prefix[kTableSize];
    uint16_t suffix[kTableSize];
    uint16_t stack[kStackSize];
    int sp;             // number of values on the stack
};

struct GifReaderState {
    long total_bytes_read;  // bytes read since the tree builder started
    bool zero_data_block;   // the last sub-block read was empty
    CodeReader cr;
    LzwState lzw;
};

GifReaderState g;

int report(int code, const char* op, const char* fmt, ...)
{
    char text[sizeof error_string];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return KylReportError(code, "%s: %s", op, text);
}

unsigned read_le16(const unsigned char* p) { return unsigned(p[0]) | (unsigned(p[1]) << 8); }

// Reads and drops sub-blocks up to the empty one or a read failure, so that
// the file is positioned after the image data. False after a read failure.
bool skip_sub_blocks(FILE* fd)
{
    unsigned char buf[256];
    int n;
    while ((n = KylGifGetDataBlock(fd, buf)) > 0) {
    }
    return n == 0;
}

// Ends decoding of a stream found corrupt: the rest of its data is passed
// over so that a caller walking the file finds the next block.
int lzw_fail(FILE* fd, const char* why, int code)
{
    report(700, "KylGifLWZReadByte", why, code);
    g.lzw.broken = true;
    g.lzw.corrupt = true;
    g.lzw.sp = 0;
    if (!g.cr.at_end) skip_sub_blocks(fd);
    g.cr.at_end = true;
    return -1;
}

// The end code: the data sub-blocks end with an empty one; drop whatever the
// encoder left between the end code and it.
int lzw_end(FILE* fd)
{
    g.lzw.broken = true;  // nothing follows the end code
    if (g.zero_data_block || g.cr.at_end) return -2;
    if (!skip_sub_blocks(fd)) report(700, "KylGifLWZReadByte", "missing EOD in data stream (common occurence)");
    g.cr.at_end = true;
    return -2;
}

// First code after an initialisation or a clear code: it must be a literal.
int lzw_first_code(FILE* fd)
{
    LzwState& s = g.lzw;
    int code;
    do {
        code = KylGifGetCode(fd, s.code_size, 0);
    } while (code == s.clear_code);
    if (code < 0) return code;
    if (code == s.end_code) return lzw_end(fd);
    if (code > s.clear_code) return lzw_fail(fd, "invalid code %d after a clear code", code);
    s.firstcode = s.oldcode = code;
    return code;
}

void lzw_reset_table()
{
    LzwState& s = g.lzw;
    for (int i = 0; i < s.clear_code; ++i) {
        s.prefix[i] = 0;
        s.suffix[i] = uint16_t(i);
    }
    for (int i = s.clear_code; i < kTableSize; ++i) s.prefix[i] = s.suffix[i] = 0;
    s.code_size = s.set_code_size + 1;
    s.max_code_size = 2 * s.clear_code;
    s.max_code = s.clear_code + 2;
    s.sp = 0;
}

// Appends ^NAME = ("file",N<BYTES>) to the root. Every name is new (objects
// are counted), so the keyword is appended without the search that setting
// a keyword makes: a file of many thousands of tiny images must not take
// quadratic time.
void add_pointer(ODLTREE root, const std::string& pointer, const char* filename, long byte_offset)
{
    std::string value = "(\"" + std::string(filename ? filename : "") + "\"," + std::to_string(byte_offset) + "<BYTES>)";
    OdlPasteKwd(OdlNewKwd(pointer.c_str(), value.c_str(), nullptr, nullptr, nullptr, 0), root);
}

}  // namespace

void KylGifError(char* string)
{
    ky_errno = 700;
    KyReportError(string);
}

void KylGifMsg(char* string)
{
    ky_errno = 950;
    KyReportError(string);
}

int KylGifReadOK(FILE* fd, unsigned char* buf, long len)
{
    if (len <= 0) return 1;
    size_t got = std::fread(buf, 1, size_t(len), fd);
    g.total_bytes_read += long(got);
    return got == size_t(len);
}

int KylGifGetDataBlock(FILE* fd, unsigned char* buf)
{
    unsigned char count;
    if (!KylGifReadOK(fd, &count, 1)) {
        report(700, "KylGifGetDataBlock", "error in getting DataBlock size");
        return -1;
    }
    g.zero_data_block = count == 0;
    if (count != 0 && !KylGifReadOK(fd, buf, count)) {
        report(950, "KylGifGetDataBlock", "error in reading DataBlock");
        return -1;
    }
    return count;
}

int KylGifGetCode(FILE* fd, int code_size, int flag)
{
    CodeReader& cr = g.cr;
    if (flag) {
        cr.block_len = cr.block_pos = 0;
        cr.bits = 0;
        cr.nbits = 0;
        cr.at_end = false;
        return 0;
    }
    if (code_size < 1 || code_size > kMaxCodeBits) return -1;
    while (cr.nbits < code_size) {
        if (cr.block_pos < cr.block_len) {
            cr.bits |= uint32_t(cr.block[cr.block_pos++]) << cr.nbits;
            cr.nbits += 8;
            continue;
        }
        if (cr.at_end) {
            if (cr.nbits == 0) report(700, "KylGifGetCode", "ran off the end of my bits");
            return -1;
        }
        int count = KylGifGetDataBlock(fd, cr.block);
        if (count <= 0) {
            // The empty sub-block ends the data; a failed read ends it too,
            // and is never retried.
            cr.at_end = true;
            continue;
        }
        cr.block_len = count;
        cr.block_pos = 0;
    }
    int code = int(cr.bits & ((1u << code_size) - 1));
    cr.bits >>= code_size;
    cr.nbits -= code_size;
    return code;
}

int KylGifLWZReadByte(FILE* fd, int flag, int input_code_size)
{
    LzwState& s = g.lzw;
    if (flag) {
        if (input_code_size < 0 || input_code_size > kMaxMinCodeSize) {
            // Refused here too, so that no caller can size the table past 4096.
            s.broken = true;
            s.sp = 0;
            return 0;
        }
        s.set_code_size = input_code_size;
        s.clear_code = 1 << input_code_size;
        s.end_code = s.clear_code + 1;
        lzw_reset_table();
        KylGifGetCode(fd, 0, 1);
        s.fresh = true;
        s.broken = false;
        s.corrupt = false;
        return 0;
    }
    if (s.sp > 0) return s.stack[--s.sp];
    if (s.broken) return -1;
    if (s.fresh) {
        s.fresh = false;
        return lzw_first_code(fd);
    }

    int code;
    while ((code = KylGifGetCode(fd, s.code_size, 0)) >= 0) {
        if (code == s.clear_code) {
            lzw_reset_table();
            return lzw_first_code(fd);
        }
        if (code == s.end_code) return lzw_end(fd);

        // A code beyond the next free entry names nothing: corrupt data.
        if (code > s.max_code) return lzw_fail(fd, "invalid code %d in data stream", code);
        int incode = code;
        if (code == s.max_code) {
            s.stack[s.sp++] = uint16_t(s.firstcode);
            code = s.oldcode;
        }
        while (code >= s.clear_code) {
            if (s.sp >= kStackSize - 1 || code == s.prefix[code]) {
                report(700, "KylGifLWZReadByte", "circular table entry BIG ERROR");
                return lzw_fail(fd, "decoding of code %d stopped", incode);
            }
            s.stack[s.sp++] = s.suffix[code];
            code = s.prefix[code];
        }
        s.firstcode = s.suffix[code];
        s.stack[s.sp++] = uint16_t(s.firstcode);

        if (s.max_code < kTableSize) {
            s.prefix[s.max_code] = uint16_t(s.oldcode);
            s.suffix[s.max_code] = uint16_t(s.firstcode);
            ++s.max_code;
            if (s.max_code >= s.max_code_size && s.max_code_size < kTableSize) {
                s.max_code_size *= 2;
                ++s.code_size;
            }
        }
        s.oldcode = incode;
        if (s.sp > 0) return s.stack[--s.sp];
    }
    return code;
}

int KylGifReadColorMap(FILE* fd, int number, unsigned char buffer[3][256])
{
    if (number < 0 || number > 256) {
        report(700, "KylGifReadColorMap", "bad colormap");
        return 1;
    }
    unsigned char rgb[3];
    for (int i = 0; i < number; ++i) {
        if (!KylGifReadOK(fd, rgb, 3)) {
            report(700, "KylGifReadColorMap", "bad colormap");
            return 1;
        }
        buffer[0][i] = rgb[0];
        buffer[1][i] = rgb[1];
        buffer[2][i] = rgb[2];
    }
    return 0;
}

int KylGifDoExtension(FILE* fd, int label)
{
    // No extension's content is used; a read failure ends the skip (the
    // caller then meets the end of the file).
    skip_sub_blocks(fd);
    return 0;
}

unsigned char* KylGifReadImage(FILE* fd, int len, int height, int interlace, int ignore)
{
    static const char* op = "KylGifReadImage";
    unsigned char c;
    if (!KylGifReadOK(fd, &c, 1)) {
        report(700, op, "EOF or read error on image data");
        return nullptr;
    }
    if (c > kMaxMinCodeSize) {
        report(700, op, "LZW minimum code size %d is above %d", int(c), kMaxMinCodeSize);
        g.cr.at_end = false;
        skip_sub_blocks(fd);
        return nullptr;
    }
    KylGifLWZReadByte(fd, 1, c);

    if (ignore) {
        while (KylGifLWZReadByte(fd, 0, c) >= 0) {
        }
        return nullptr;
    }

    if (len <= 0 || height <= 0) {
        report(700, op, "image of %d lines of %d samples has no pixels", height, len);
        return nullptr;
    }
    long long total = (long long)len * height;
    unsigned char* image = reinterpret_cast<unsigned char*>(KyMalloc(long(total)));
    if (!image) {
        report(700, op, "couldn't alloc space for image");
        return nullptr;
    }

    static const int kStep[4] = {8, 8, 4, 2};
    static const int kStart[4] = {0, 4, 2, 1};
    int xpos = 0, ypos = 0, pass = 0;
    bool full = false;
    int v;
    while ((v = KylGifLWZReadByte(fd, 0, c)) >= 0) {
        image[(long long)ypos * len + xpos] = static_cast<unsigned char>(v);
        if (++xpos < len) continue;
        xpos = 0;
        if (interlace) {
            ypos += kStep[pass];
            while (ypos >= height) {
                if (++pass > 3) break;
                ypos = kStart[pass];
            }
            if (pass > 3) {
                full = true;
                break;
            }
        } else if (++ypos >= height) {
            full = true;
            break;
        }
    }
    // Only a complete image can have data left over; a stream that already
    // ended has nothing more to give.
    if (full && KylGifLWZReadByte(fd, 0, c) >= 0) report(950, op, "too much input data, ignoring extra...");
    // Data that end early leave zeros; data that are corrupt (already
    // reported) give no image at all rather than a wrong one.
    if (g.lzw.corrupt) {
        KyFree(image);
        return nullptr;
    }
    return image;
}

void KylGifAddTableObj(ODLTREE root_node, char* table_name, char* filename, long byte_offset, long rows)
{
    std::string pointer = std::string("^") + table_name;
    for (char& ch : pointer) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    add_pointer(root_node, pointer, filename, byte_offset);

    ODLTREE table = OdlNewObjDesc(table_name, nullptr, nullptr, nullptr, nullptr, filename, 0, 0);
    KyLongtoKwdValue(const_cast<char*>("ROWS"), table, rows);
    KyStrtoKwdValue(const_cast<char*>("COLUMNS"), table, const_cast<char*>("3"));
    KyStrtoKwdValue(const_cast<char*>("ROW_BYTES"), table, const_cast<char*>("3"));
    KyStrtoKwdValue(const_cast<char*>("INTERCHANGE_FORMAT"), table, const_cast<char*>("BINARY"));

    ODLTREE red = OdlNewObjDesc(const_cast<char*>("COLUMN"), nullptr, nullptr, nullptr, nullptr, filename, 0, 0);
    KyStrtoKwdValue(const_cast<char*>("NAME"), red, const_cast<char*>("RED"));
    KyStrtoKwdValue(const_cast<char*>("DATA_TYPE"), red, const_cast<char*>("UNSIGNED_INTEGER"));
    KyStrtoKwdValue(const_cast<char*>("START_BYTE"), red, const_cast<char*>("1"));
    KyStrtoKwdValue(const_cast<char*>("BYTES"), red, const_cast<char*>("1"));
    OdlPasteObjDesc(red, table);
    static const char* const kNames[2] = {"GREEN", "BLUE"};
    static const char* const kStarts[2] = {"2", "3"};
    for (int i = 0; i < 2; ++i) {
        ODLTREE column = KyCopyTree(red, 0);
        KyStrtoKwdValue(const_cast<char*>("NAME"), column, const_cast<char*>(kNames[i]));
        KyStrtoKwdValue(const_cast<char*>("START_BYTE"), column, const_cast<char*>(kStarts[i]));
        OdlPasteObjDesc(column, table);
    }
    OdlPasteObjDesc(table, root_node);
}

void KylGifAddImageObj(ODLTREE root_node, char* image_name, char* filename, long byte_offset, long lines,
                       long line_samples, int interlace)
{
    std::string pointer = std::string("^") + image_name;
    for (char& ch : pointer) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    add_pointer(root_node, pointer, filename, byte_offset);

    ODLTREE image = OdlNewObjDesc(image_name, nullptr, nullptr, nullptr, nullptr, filename, 0, 0);
    KyLongtoKwdValue(const_cast<char*>("LINES"), image, lines);
    KyLongtoKwdValue(const_cast<char*>("LINE_SAMPLES"), image, line_samples);
    KyStrtoKwdValue(const_cast<char*>("SAMPLE_BITS"), image, const_cast<char*>("8"));
    KyStrtoKwdValue(const_cast<char*>("SAMPLE_TYPE"), image, const_cast<char*>("UNSIGNED_INTEGER"));
    KyStrtoKwdValue(const_cast<char*>("ENCODING_TYPE"), image, const_cast<char*>("GIF"));
    if (interlace) KyLongtoKwdValue(const_cast<char*>("INTERLACE"), image, 1);
    OdlPasteObjDesc(image, root_node);
}

ODLTREE KylCreateODLTreeFromGif(FILE* fd, char* filename)
{
    static const char* op = "KylCreateODLTreeFromGif";
    g.total_bytes_read = 0;
    if (!fd) {
        report(501, op, "input file is NULL");
        return nullptr;
    }
    ODLTREE root = OdlNewObjDesc(const_cast<char*>("ROOT"), nullptr, nullptr, nullptr, nullptr, filename, 0, 0);
    KyStrtoKwdValue(const_cast<char*>("PDS_VERSION_ID"), root, const_cast<char*>("PDS3"));
    KyStrtoKwdValue(const_cast<char*>("RECORD_TYPE"), root, const_cast<char*>("UNDEFINED"));
    auto fail = [&](const char* text) -> ODLTREE {
        report(700, op, "%s", text);
        OdlFreeTree(root);
        return nullptr;
    };

    unsigned char buf[16];
    if (!KylGifReadOK(fd, buf, 6)) return fail("error reading magic number");
    if (std::memcmp(buf, "GIF", 3) != 0) return fail("not a GIF file");
    if (std::memcmp(buf + 3, "87a", 3) != 0 && std::memcmp(buf + 3, "89a", 3) != 0)
        report(700, op, "bad version number, not '87a' or '89a'");

    if (!KylGifReadOK(fd, buf, 7)) return fail("failed to read screen descriptor");
    unsigned char colormap[3][256];
    if (buf[4] & 0x80) {
        long entries = 2L << (buf[4] & 0x07);
        KylGifAddTableObj(root, const_cast<char*>("GLOBAL_COLOR_TABLE"), filename, g.total_bytes_read + 1, entries);
        if (KylGifReadColorMap(fd, int(entries), colormap)) return fail("error reading global colormap");
    }
    if (buf[6] != 0 && buf[6] != 49) report(950, op, "warning - non-square pixels");

    int image_count = 0, local_count = 0;
    for (;;) {
        unsigned char c;
        if (!KylGifReadOK(fd, &c, 1)) return fail("EOF or read error on image data");
        if (c == ';') return root;
        if (c == '!') {
            if (!KylGifReadOK(fd, &c, 1)) return fail("EOF or read error on extension function code");
            KylGifDoExtension(fd, c);
            continue;
        }
        if (c != ',') {
            report(950, op, "bogus character 0x%02x, ignoring", unsigned(c));
            continue;
        }
        ++image_count;
        if (!KylGifReadOK(fd, buf, 9)) return fail("couldn't read left/top/width/height");
        long width = long(read_le16(buf + 4));
        long height = long(read_le16(buf + 6));
        if (buf[8] & 0x80) {
            ++local_count;
            std::string name = local_count == 1 ? "LOCAL_COLOR_TABLE" : "LOCAL_" + std::to_string(local_count) + "_COLOR_TABLE";
            long entries = 2L << (buf[8] & 0x07);
            KylGifAddTableObj(root, name.data(), filename, g.total_bytes_read + 1, entries);
            if (KylGifReadColorMap(fd, int(entries), colormap)) return fail("error reading local colormap");
        }
        std::string name = image_count == 1 ? "GIF_IMAGE" : "GIF_" + std::to_string(image_count) + "_IMAGE";
        int interlace = (buf[8] & 0x40) != 0;
        KylGifAddImageObj(root, name.data(), filename, g.total_bytes_read + 1, height, width, interlace);
        KylGifReadImage(fd, int(width), int(height), interlace, 1);
    }
}

KY_OBJECT KylReadImageFromGif(char* data_filename, long file_offset, long lines, long line_samples,
                              ODLTREE image_node)
{
    static const char* op = "KylReadImageFromGif";
    long interlace = 0;
    if (KyKwdValuetoLong(const_cast<char*>("INTERLACE"), image_node, &interlace) != 0) interlace = 0;
    char* encoding = nullptr;
    if (KyKwdValuetoStr(const_cast<char*>("ENCODING_TYPE"), image_node, &encoding) != 0) {
        report(531, op, "Couldn't find ENCODING_TYPE = GIF!");
        return nullptr;
    }
    if (!encoding || std::strcmp(encoding, "GIF") != 0) {
        report(520, op, "ENCODING_TYPE must be GIF!");
        return nullptr;
    }
    // A GIF image is at most 65535 x 65535; anything else in the label
    // cannot describe GIF data.
    if (lines < 1 || lines > 65535 || line_samples < 1 || line_samples > 65535) {
        report(502, op, "LINES (%ld) and LINE_SAMPLES (%ld) must be 1 to 65535", lines, line_samples);
        return nullptr;
    }
    if (!data_filename) {
        report(501, op, "data file name is NULL");
        return nullptr;
    }
    FILE* fd = OdlOpenRegularFile(data_filename, "rb");
    if (!fd) {
        report(700, op, "couldn't open %s ", data_filename);
        return nullptr;
    }
    if (file_offset < 0 || std::fseek(fd, file_offset, SEEK_SET) != 0) {
        report(700, op, "fseek returned error!");
        std::fclose(fd);
        return nullptr;
    }
    unsigned char* pixels = KylGifReadImage(fd, int(line_samples), int(lines), interlace != 0, 0);
    std::fclose(fd);
    if (!pixels) return nullptr;

    ODLTREE label = KyCopyTree(image_node, 0);
    KyDeleteKwd(const_cast<char*>("INTERLACE"), label);
    KyDeleteKwd(const_cast<char*>("ENCODING_TYPE"), label);
    return KylNewMemoryObject(label, reinterpret_cast<PTR>(pixels), lines * line_samples);
}

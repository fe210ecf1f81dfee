// A small MOC encoder for the tests: fragment files written from the format's
// description (label, 62-byte headers, checksums), predictive streams coded
// with tables 0 and 7 as the format gives them, and transform fragments whose
// blocks carry their mean value alone.  It shares no table or code with the
// decoder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "moc_internal.h"

namespace mocenc {

using Bytes = std::vector<uint8_t>;

// Bits, least significant bit of each byte first.
struct BitWriter {
    Bytes bytes;
    int used = 0;  // bits of the last byte in use (0: a fresh byte is next)
    void bit(int b)
    {
        if (used == 0)
            bytes.push_back(0);
        if (b)
            bytes.back() |= uint8_t(1u << used);
        used = (used + 1) % 8;
    }
    // A field of n bits, its least significant bit first.
    void field(uint32_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            bit((v >> i) & 1);
    }
    // A code written as the bits are sent, e.g. "1010".
    void code(const std::string& sent)
    {
        for (char ch : sent)
            bit(ch == '1');
    }
    void align() { used = 0; }
};

// Predictive codes, as sent, of each difference a table can carry.
inline std::map<int, std::string> pred_codes(int table)
{
    std::map<int, std::string> m;
    if (table == 0) {
        for (int d = 0; d < 256; ++d) {
            std::string s;
            for (int i = 0; i < 8; ++i)
                s += (d >> i) & 1 ? '1' : '0';
            m[d] = s;
        }
    } else if (table == 7) {
        m = {{0, "1010"}, {1, "00"}, {10, "100"}, {100, "10111"}, {255, "01"}, {246, "11"}, {156, "10110"}};
    }
    return m;
}

// Codes an image of h lines of w samples; mode bit 0 predicts along the
// line, bit 1 down the columns.  Every 128th line is a sync line.  Each
// difference the image needs must be one the table carries.
inline Bytes encode_predictive(const Bytes& img, long h, long w, int table, int mode)
{
    const auto codes = pred_codes(table);
    BitWriter bw;
    Bytes prev(size_t(w), 0);
    for (long y = 0; y < h; ++y) {
        const uint8_t* cur = img.data() + y * w;
        if (y % 128 == 0) {
            bw.align();
            if (bw.bytes.size() % 2)
                bw.bytes.push_back(0);
            bw.bytes.push_back(0xCA);
            bw.bytes.push_back(0xF0);
            bw.bytes.insert(bw.bytes.end(), cur, cur + w);
        } else {
            uint8_t s_prev = 0;
            for (long x = 0; x < w; ++x) {
                const uint8_t base = (mode & 2) ? prev[size_t(x)] : 0;
                const uint8_t s = uint8_t(cur[x] - base);  // running sum (x) or the sample's own step
                const uint8_t v = (mode & 1) ? uint8_t(s - s_prev) : s;
                s_prev = s;
                bw.code(codes.at(v));
            }
        }
        prev.assign(cur, cur + w);
    }
    return bw.bytes;
}

// A transform fragment of h x w samples whose blocks are all in group 0 and
// carry only their mean: d[k] for block k in column order.
inline Bytes encode_dc_only(long h, long w, const Bytes& d, uint16_t minDC, uint16_t maxDC, int levels = 1)
{
    BitWriter bw;
    const size_t blocks = size_t(h / 16) * size_t(w / 16);
    for (size_t k = 0; k < blocks; ++k)
        bw.field(0, 3);
    bw.field(minDC, 16);
    bw.field(maxDC, 16);
    for (int k = 1; k < 256; ++k)
        bw.field(uint32_t(k % 8), 3);  // tables named, never used
    for (size_t k = 0; k < blocks; ++k) {
        bw.field(d[k], 8);
        bw.field(255, 8);
    }
    (void)levels;
    return bw.bytes;
}

// The label of a test product, 2048 bytes, CR LF lines.
inline std::string label(const std::string& image_keywords = "  LINES = 32\r\n  LINE_SAMPLES = 64\r\n"
                                                              "  SAMPLE_TYPE = UNSIGNED_INTEGER\r\n"
                                                              "  SAMPLE_BITS = 8\r\n")
{
    std::string s = "PDS_VERSION_ID = PDS3\r\n"
                    "FILE_NAME = \"AB000001.IMQ\"\r\n"
                    "RECORD_TYPE = UNDEFINED\r\n"
                    "RECORD_BYTES = 2048\r\n"
                    "FILE_RECORDS = 3\r\n"
                    "LABEL_RECORDS = 1\r\n"
                    "^IMAGE = 2049 <BYTES>\r\n"
                    "SPACECRAFT_NAME = MARS_GLOBAL_SURVEYOR\r\n"
                    "INSTRUMENT_ID = MOC\r\n"
                    "OBJECT = IMAGE\r\n" +
                    image_keywords +
                    "  ENCODING_TYPE = \"MOC-PRED-X-0\"\r\n"
                    "END_OBJECT = IMAGE\r\n"
                    "END\r\n";
    s.resize(2048, ' ');
    return s;
}

struct Fragment {
    msdp_header h{};
    Bytes data;
    bool bad_checksum = false;
    bool no_checksum = false;  // the file ends before it
};

inline Fragment fragment(uint16_t number, long lines, long width, const Bytes& data, bool last)
{
    Fragment f;
    f.h.fragment = number;
    f.h.down_length = uint16_t(lines / 16);
    f.h.edit_length = uint8_t(width / 16);
    f.h.status = last ? 2 : 0;
    f.data = data;
    return f;
}

// Header, data and checksum byte of a fragment.
inline Bytes fragment_bytes(const Fragment& f)
{
    Bytes b(62);
    msdp_header h = f.h;
    h.len = uint32_t(f.data.size());
    moc_format_header(h, b.data());
    b.insert(b.end(), f.data.begin(), f.data.end());
    unsigned sum = 0;
    for (uint8_t x : b)
        sum += x;
    while (sum >= 256)
        sum = (sum >> 8) + (sum & 255);
    // The byte that brings the end-around-carry sum to 255.
    uint8_t check = uint8_t(255 - sum);
    if (f.bad_checksum)
        check = uint8_t(check + 1);
    if (!f.no_checksum)
        b.push_back(check);
    return b;
}

inline std::string file_bytes(const std::string& lbl, const std::vector<Fragment>& frags)
{
    std::string s = lbl;
    for (const Fragment& f : frags) {
        const Bytes b = fragment_bytes(f);
        s.append(b.begin(), b.end());
    }
    return s;
}

inline void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace mocenc

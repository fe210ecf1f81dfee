// moc_decompress.cpp - the MOC fragment-file driver and its output product.
//
// Input, a MOC fragment file: a PDS label in the first 2048 bytes (CR LF
// lines, ending with a line "END" CR), then fragments: a 62-byte header
// (moc_internal.h), `len` data bytes and a checksum byte that brings the
// 8-bit end-around-carry sum of header, data and itself to 255.  The header's
// compression byte 0 holds the predictive mode (bits 0-1: 1 along the line,
// 2 down the columns, 3 both) and the transform kind (bits 2-3: 1 Walsh-
// Hadamard, 2 cosine, 3 none applied); byte 1 the predictive table (bits
// 0-3) and the number of block groups minus 1 (bits 5-7); bytes 4-5 the
// coefficient spacing.  Raw fragments (neither set) hold their samples.
// A product whose first command byte is 21 or 22 (mbr) is raw, 512 samples
// by 480 lines a fragment.
//
// Output: the label rewritten for W = edit_length x 16 samples (512 for
// mbr) in L = ceil(2048 / W) records of W bytes, blank-padded, then the
// rows, one byte a sample.  Missing fragments of raw and transform files are
// zero rows of the width and fragment height; predictive data of all
// fragments are decoded at the last one (or at the end of the data, or of a
// short file).  When the rows differ from what the first label announced the
// label is rewritten in place.
//
// Limits: the width comes from a nonzero edit_length; fragment data never
// exceed the file; every image size is computed in 64 bits and held to
// moc_max_image_bytes.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "moc_internal.h"
#include "tagrove3.h"

int64_t moc_max_image_bytes = int64_t(1) << 28;

namespace {

constexpr unsigned kSyncWord = 0xF0CA;
constexpr long kMbrWidth = 512;
constexpr long kMbrFragmentLines = 480;
constexpr long kMbrLabelLines = 512;
constexpr size_t kLabelLineMax = 255;

uint16_t le16(const uint8_t* b) { return uint16_t(b[0] | b[1] << 8); }
uint32_t le32(const uint8_t* b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; }
void put16(uint8_t* b, uint16_t v) { b[0] = uint8_t(v); b[1] = uint8_t(v >> 8); }
void put32(uint8_t* b, uint32_t v) { for (int i = 0; i < 4; ++i) b[i] = uint8_t(v >> (8 * i)); }

struct FileCloser {
    void operator()(FILE* f) const { if (f) std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

bool prefix(const char* s, const char* pre) { return std::strncmp(s, pre, std::strlen(pre)) == 0; }

// Growable byte array that gathers the predictive data of an image.
struct Array {
    int32_t len = 0;
    int32_t free = 0;
    std::vector<uint8_t> data;
};

std::unique_ptr<Array> array_new(int64_t len)
{
    auto a = std::make_unique<Array>();
    a->free = int32_t(std::clamp<int64_t>(len, 0, INT32_MAX / 4));
    return a;
}

// Appends n bytes; n, or 0 when the block cannot grow.
int64_t array_append(Array* a, const uint8_t* data, int64_t n)
{
    if (n <= 0)
        return n;
    if (a->free < n) {
        const int64_t size = 2 * (int64_t(a->len) + a->free) + n;
        if (size > INT32_MAX)
            return 0;
        a->free = int32_t(size - a->len);
    }
    try {
        if (a->data.size() < size_t(a->len) + size_t(a->free))
            a->data.resize(size_t(a->len) + size_t(a->free));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    std::memcpy(a->data.data() + a->len, data, size_t(n));
    a->len += int32_t(n);
    a->free -= int32_t(n);
    return n;
}

// The state of one read_moc call.
struct MocCall {
    int auto_browse = 0;
    std::string in_path, out_path;
    File in, out;
    int64_t in_size = 0;
    int compress = 0;                  // 0 none, 1 predictive, 2 transform
    std::unique_ptr<Array> tbuf;       // predictive collector
    bool have_pred_header = false;     // a predictive fragment was met
    msdp_header pred_header{};         // the latest one
    bool pred_decoded = false;
    bool pred_refused = false;         // a predictive fragment was refused
    int64_t out_count = 0;             // bytes of rows written
    bool mbr = false;
    long width = 0;                    // W
    long label_height = 0;
    int flags = 0;
    int errors1 = 0;                   // problems met
    int first_error = 0;               // first fragment's error
    bool write_failed = false;
};

// --------------------------------------------------------------------------
// Output label

// One label line of at most kLabelLineMax bytes from the input, line end
// kept; false at the end of the file.
bool read_label_line(FILE* f, std::string* line)
{
    line->clear();
    int c;
    while (line->size() < kLabelLineMax && (c = std::fgetc(f)) != EOF) {
        line->push_back(char(c));
        if (c == '\n')
            break;
    }
    return !line->empty();
}

// The keyword of a line whose first non-blank word is `kwd` exactly
// (followed by a blank or '='): the blanks before it, else npos.
size_t keyword_indent(const std::string& line, const char* kwd)
{
    const size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, std::strlen(kwd), kwd) != 0)
        return std::string::npos;
    const size_t after = at + std::strlen(kwd);
    if (after < line.size() && line[after] != ' ' && line[after] != '\t' && line[after] != '=')
        return std::string::npos;
    return at;
}

std::string fmt(const char* f, long v)
{
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

// The label for width x height, from the input label: the record keywords
// replaced, ENCODING_TYPE dropped, the image geometry (wherever its keyword
// stands) set to what is written.  Stops once longer than `limit`.
std::string compose_label(FILE* in, long width, long height, long records, const std::string& out_file,
                          size_t limit)
{
    std::string label, line;
    std::rewind(in);
    while (label.size() <= limit && read_label_line(in, &line)) {
        const char* s = line.c_str();
        size_t ind;
        if (prefix(s, "RECORD_BYTES"))
            label += fmt("RECORD_BYTES = %ld\r\n", width);
        else if (prefix(s, "FILE_RECORDS"))
            label += fmt("FILE_RECORDS = %ld\r\n", records + height);
        else if (prefix(s, "^IMAGE"))
            label += fmt("^IMAGE = %ld\r\n", records + 1);
        else if (prefix(s, "LABEL_RECORDS"))
            label += fmt("LABEL_RECORDS = %ld\r\n", records);
        else if (prefix(s, "ENCODING_TYPE") || keyword_indent(line, "ENCODING_TYPE") != std::string::npos)
            continue;  // the output is not encoded, wherever the keyword stood
        else if (prefix(s, "FILE_NAME"))
            label += "FILE_NAME = \"" + out_file + "\"\r\n";
        else if (prefix(s, "LINES"))
            label += fmt("LINES = %ld\r\n", height);
        else if (prefix(s, "END\r")) {
            label += line;
            break;
        }
        // The decoded image is W unsigned bytes a line in fixed records,
        // whatever the compressed product's label said.
        else if ((ind = keyword_indent(line, "LINES")) != std::string::npos)
            label += line.substr(0, ind) + fmt("LINES = %ld\r\n", height);
        else if ((ind = keyword_indent(line, "LINE_SAMPLES")) != std::string::npos)
            label += line.substr(0, ind) + fmt("LINE_SAMPLES = %ld\r\n", width);
        else if ((ind = keyword_indent(line, "SAMPLE_BITS")) != std::string::npos)
            label += line.substr(0, ind) + "SAMPLE_BITS = 8\r\n";
        else if ((ind = keyword_indent(line, "SAMPLE_TYPE")) != std::string::npos)
            label += line.substr(0, ind) + "SAMPLE_TYPE = UNSIGNED_INTEGER\r\n";
        else if ((ind = keyword_indent(line, "RECORD_TYPE")) != std::string::npos)
            label += line.substr(0, ind) + "RECORD_TYPE = FIXED_LENGTH\r\n";
        else
            label += line;
    }
    return label;
}

// Writes (or rewrites) the output label for width x height.  The label is
// made whole first and written only when it fits its records, so a rewrite
// never runs into the rows.  0, MOC_ERR_HEADER_TOO_LARGE or MOC_ERR_OUTPUT.
int write_header(MocCall& c, long width, long height)
{
    if (!c.out) {
        c.out.reset(std::fopen(c.out_path.c_str(), "w+b"));
        if (!c.out) {
            moc_note(c.auto_browse, true, "read_moc: can't create output file %s, error %d", c.out_path.c_str(),
                     MOC_ERR_OUTPUT);
            return MOC_ERR_OUTPUT;
        }
    }
    const long records = (MOC_LABEL_BYTES + width - 1) / width;
    const size_t room = size_t(records) * size_t(width);
    const long in_pos = std::ftell(c.in.get());
    std::string label = compose_label(c.in.get(), width, height, records, c.out_path, room);
    std::fseek(c.in.get(), in_pos, SEEK_SET);
    if (label.size() > room) {
        moc_note(c.auto_browse, true, "read_moc write_header: Error: header too large, error %d",
                 MOC_ERR_HEADER_TOO_LARGE);
        return MOC_ERR_HEADER_TOO_LARGE;
    }
    label.resize(room, ' ');
    const long out_pos = std::ftell(c.out.get());
    std::fseek(c.out.get(), 0, SEEK_SET);
    const bool ok = std::fwrite(label.data(), 1, room, c.out.get()) == room;
    std::fseek(c.out.get(), std::max<long>(out_pos, long(room)), SEEK_SET);
    if (!ok) {
        moc_note(c.auto_browse, true, "read_moc: can't write output file %s, error %d", c.out_path.c_str(),
                 MOC_ERR_OUTPUT);
        return MOC_ERR_OUTPUT;
    }
    return 0;
}

// The first fragment fixes the width and writes the first label.
int init_output(MocCall& c, const msdp_header& h)
{
    c.mbr = h.cmd[0] == 21 || h.cmd[0] == 22;
    long height;
    if (c.mbr) {
        c.width = kMbrWidth;
        height = kMbrLabelLines;
    } else {
        if (h.edit_length == 0) {
            moc_note(c.auto_browse, true,
                     "read_moc: fragment %u has edit_length 0 (no samples per line), error %d", unsigned(h.fragment),
                     MOC_ERR_NO_WIDTH);
            return MOC_ERR_NO_WIDTH;
        }
        c.width = long(h.edit_length) * 16;
        height = long(h.down_total) * 16;
    }
    const int rc = write_header(c, c.width, height);
    if (rc == 0)
        c.label_height = height;
    return rc;
}

// Refuses rows that would take the output past the size limit, with its
// note; false.
bool refuse_too_large(MocCall& c)
{
    moc_note(c.auto_browse, true, "read_moc: the image would exceed %lld bytes; decoding stops, error %d",
             static_cast<long long>(moc_max_image_bytes), MOC_ERR_TOO_LARGE);
    if (!c.first_error)
        c.first_error = MOC_ERR_TOO_LARGE;
    return false;
}

// Appends decoded rows to the output, held to the size limit.
bool write_rows(MocCall& c, const uint8_t* data, int64_t n)
{
    if (n <= 0)
        return true;
    if (c.out_count + n > moc_max_image_bytes)
        return refuse_too_large(c);
    if (std::fwrite(data, 1, size_t(n), c.out.get()) != size_t(n)) {
        moc_note(c.auto_browse, true, "read_moc: can't write output file %s, error %d", c.out_path.c_str(),
                 MOC_ERR_OUTPUT);
        c.write_failed = true;
        return false;
    }
    c.out_count += n;
    return true;
}

// Zero rows for n missing fragments of `lines` lines each.
bool pad_fragments(MocCall& c, long n, long lines)
{
    const int64_t block = int64_t(lines) * c.width;
    if (c.out_count + int64_t(n) * block > moc_max_image_bytes)
        return refuse_too_large(c);
    std::fprintf(stderr, "padding %ld frags\n", n);
    const std::vector<uint8_t> zeros(size_t(block), 0);
    for (long i = 0; i < n; ++i)
        if (!write_rows(c, zeros.data(), block))
            return false;
    return true;
}

bool refuse_size(MocCall& c, const msdp_header& h, int64_t lines, int64_t width, int* ql_error)
{
    if (lines * width <= moc_max_image_bytes)
        return false;
    *ql_error = MOC_ERR_TOO_LARGE;
    moc_note(c.auto_browse, true, "read_moc: fragment %u claims %lld x %lld samples, more than %lld, error %d",
             unsigned(h.fragment), static_cast<long long>(lines), static_cast<long long>(width),
             static_cast<long long>(moc_max_image_bytes), *ql_error);
    return true;
}

// Decodes the collected predictive data with header h (its total height,
// width and table).
std::vector<uint8_t> decode_predictive(MocCall& c, const msdp_header& h, int* ql_error)
{
    std::vector<uint8_t> none;
    c.pred_decoded = true;
    const long width = long(h.edit_length) * 16;
    const long height = long(h.down_total) * 16;
    if (c.pred_refused || !c.tbuf || c.tbuf->len == 0 || refuse_size(c, h, height, width, ql_error))
        return none;
    moc_pred_decoder dec;
    decodeInit(h.compression[1] & 0x0F, &dec);  // checked when the data were collected
    long got = 0;
    const int mode = h.compression[0] & 3;
    std::vector<uint8_t> image =
        predictive_decomp_main(c.tbuf->data.data(), size_t(c.tbuf->len), height, width, 1, kSyncWord, mode & 1,
                               mode & 2, dec, &got, ql_error, &c.errors1, c.auto_browse);
    image.resize(std::min(image.size(), size_t(got) * size_t(width)));
    // Lines decoded before the data ran out are the image's: keep them.
    if (*ql_error == MOC_ERR_PRED_EXHAUSTED && !image.empty())
        *ql_error = 0;
    return image;
}

// Decodes one fragment.  Returns the bytes to write (none for an error or a
// predictive fragment before the last); *raw set when they are the data
// themselves.
std::vector<uint8_t> moc_decode(MocCall& c, msdp_header h, const std::vector<uint8_t>& data, bool* raw,
                                int* ql_error)
{
    std::vector<uint8_t> none;
    *raw = false;
    *ql_error = 0;
    int64_t height, width;
    int pmode = 0, xform = 0;
    if (c.mbr) {
        height = kMbrFragmentLines;
        width = kMbrWidth;
    } else {
        height = int64_t(h.down_length) * 16;
        width = int64_t(h.edit_length) * 16;
        pmode = h.compression[0] & 3;
        xform = (h.compression[0] >> 2) & 3;
    }
    if (pmode && xform) {
        *ql_error = MOC_ERR_BOTH_MODES;
        moc_note(c.auto_browse, false, "readmoc: error: both pcomp and xcomp set, error %d", *ql_error);
        return none;
    }
    if (!pmode && !xform) {
        if (int64_t(data.size()) < height * width) {
            *ql_error = MOC_ERR_RAW_SHORT;
            moc_note(c.auto_browse, true,
                     "read_moc: raw fragment %u holds %zu bytes, fewer than its %lld lines of %lld samples, error %d",
                     unsigned(h.fragment), data.size(), static_cast<long long>(height),
                     static_cast<long long>(width), *ql_error);
            return none;
        }
        *raw = true;
        return none;
    }
    if (xform) {
        c.compress = 2;
        if (refuse_size(c, h, height, width, ql_error))
            return none;
        return transform_decomp_main(data.data(), data.size(), long(height), long(width), xform - 1,
                                     le16(h.compression + 4), (h.compression[1] >> 5) + 1, ql_error, c.auto_browse);
    }
    c.compress = 1;
    const int table = h.compression[1] & 0x0F;
    if (table >= MOC_PRED_TABLES) {
        *ql_error = MOC_ERR_TABLE_INDEX;
        moc_note(c.auto_browse, true,
                 "read_moc: fragment %u names predictive code table %d; only tables 0 to 7 exist, error %d",
                 unsigned(h.fragment), table, *ql_error);
    } else if (!moc_pred_tables[table].bits) {
        *ql_error = MOC_ERR_TABLE_MISSING;
        moc_note(c.auto_browse, true,
                 "read_moc: predictive code table %d is not built into this decoder; fragment %u cannot be "
                 "decoded, error %d",
                 table, unsigned(h.fragment), *ql_error);
    }
    c.have_pred_header = true;
    c.pred_header = h;
    if (*ql_error) {
        c.pred_refused = true;
        return none;
    }
    if (!c.tbuf)
        c.tbuf = array_new(8 * int64_t(data.size()));
    if (array_append(c.tbuf.get(), data.data(), int64_t(data.size())) != int64_t(data.size())) {
        *ql_error = MOC_ERR_COLLECTOR;
        moc_note(c.auto_browse, false, "Read_moc decode: can't allocate temp space (%d bytes), error %d",
                 int(data.size()), *ql_error);
        c.pred_refused = true;
        return none;
    }
    if (!(h.status & 2))
        return none;
    return decode_predictive(c, h, ql_error);
}

void note_fragment_error(MocCall& c, int ql_error)
{
    if (!ql_error)
        return;
    ++c.errors1;
    if (!c.first_error)
        c.first_error = ql_error;
}

}  // namespace

msdp_header moc_parse_header(const uint8_t* b)
{
    msdp_header h{};
    h.id = le16(b);
    h.fragment = le16(b + 2);
    h.down_offset = le16(b + 4);
    h.down_length = le16(b + 6);
    std::memcpy(h.time, b + 8, 5);
    h.status = b[13];
    std::memcpy(h.cmd, b + 14, 17);
    std::memcpy(h.context, b + 31, 5);
    h.gain = b[36];
    h.offset = b[37];
    h.gain_count = le16(b + 38);
    h.down_total = le16(b + 40);
    h.edit_start = b[42];
    h.edit_length = b[43];
    std::memcpy(h.compression, b + 44, 8);
    h.sensors = le16(b + 52);
    std::memcpy(h.other, b + 54, 4);
    h.len = le32(b + 58);
    return h;
}

void moc_format_header(const msdp_header& h, uint8_t* b)
{
    put16(b, h.id);
    put16(b + 2, h.fragment);
    put16(b + 4, h.down_offset);
    put16(b + 6, h.down_length);
    std::memcpy(b + 8, h.time, 5);
    b[13] = h.status;
    std::memcpy(b + 14, h.cmd, 17);
    std::memcpy(b + 31, h.context, 5);
    b[36] = h.gain;
    b[37] = h.offset;
    put16(b + 38, h.gain_count);
    put16(b + 40, h.down_total);
    b[42] = h.edit_start;
    b[43] = h.edit_length;
    std::memcpy(b + 44, h.compression, 8);
    put16(b + 52, h.sensors);
    std::memcpy(b + 54, h.other, 4);
    put32(b + 58, h.len);
}

int CS8EAC(const uint8_t* d, size_t l)
{
    uint64_t total = 0;
    for (size_t i = 0; i < l; ++i)
        total += d[i];
    while (total >= 256)
        total = (total >> 8) + (total & 255);
    return int(total);
}

int CS8EACC2(const uint8_t* dat, size_t len) { return CS8EAC(dat, len) == 255 ? 1 : 0; }

void moc_note(int auto_browse, bool withheld, const char* f, ...)
{
    if (withheld && auto_browse == 1)
        return;
    char text[1024];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(text, sizeof text, f, ap);
    va_end(ap);
    OdlPostMessage(ODL_MESSAGE_NOTE, text);
}

int read_moc(char* in_file, char* out_file, int auto_browse)
{
    MocCall c;
    c.auto_browse = auto_browse;
    if (!in_file || !out_file) {
        moc_note(auto_browse, false, "read moc can't open input file %s, error %d", in_file ? in_file : "(none)",
                 MOC_ERR_OPEN_INPUT);
        return MOC_ERR_OPEN_INPUT;
    }
    c.in_path = in_file;
    c.out_path = out_file;
    c.in.reset(OdlOpenRegularFile(in_file, "rb"));
    if (!c.in || std::fseek(c.in.get(), 0, SEEK_END) != 0 || (c.in_size = std::ftell(c.in.get())) < 0) {
        moc_note(auto_browse, false, "read moc can't open input file %s, error %d", in_file, MOC_ERR_OPEN_INPUT);
        return MOC_ERR_OPEN_INPUT;
    }

    int64_t offset = 0;         // bytes of fragments consumed
    long last_fragment = -1;
    long last_lines = 0;        // height of the fragment before
    bool first = true, complete = false;
    uint8_t raw_header[MOC_HEADER_BYTES];
    std::vector<uint8_t> data;
    for (;;) {
        const int64_t at = MOC_LABEL_BYTES + offset;
        if (at + int64_t(MOC_HEADER_BYTES) > c.in_size)
            break;
        std::fseek(c.in.get(), long(at), SEEK_SET);
        if (std::fread(raw_header, 1, MOC_HEADER_BYTES, c.in.get()) != MOC_HEADER_BYTES)
            break;
        msdp_header h = moc_parse_header(raw_header);
        if (h.len == 0)
            break;
        if (first) {
            first = false;
            if (const int rc = init_output(c, h))
                return rc;
        }
        h.edit_length = uint8_t(c.width / 16);
        const bool predictive = !c.mbr && (h.compression[0] & 3);

        const long lines = c.mbr ? kMbrFragmentLines : long(h.down_length) * 16;
        if (long(h.fragment) != last_fragment + 1) {
            const long n = long(h.fragment) - last_fragment - 1;
            if (!predictive && n > 0) {
                ++c.errors1;
                c.flags |= MOC_FLAG_PADDED;
                if (!pad_fragments(c, n, last_fragment >= 0 ? last_lines : lines))
                    break;
            }
        }
        last_fragment = h.fragment;
        last_lines = lines;

        // The data, never more than the file holds.
        const int64_t avail = std::max<int64_t>(0, c.in_size - at - int64_t(MOC_HEADER_BYTES));
        const int64_t take = std::min<int64_t>(h.len, avail);
        data.resize(size_t(take));
        const size_t got = take ? std::fread(data.data(), 1, size_t(take), c.in.get()) : 0;
        if (int64_t(got) < int64_t(h.len)) {
            ++c.errors1;
            // What did arrive of a predictive fragment still belongs to the
            // image: collect it, to be decoded with the rest below.
            if (predictive && got) {
                data.resize(got);
                h.status = uint8_t(h.status & ~2);
                bool raw;
                int err;
                moc_decode(c, h, data, &raw, &err);
                note_fragment_error(c, err);
            }
            break;
        }
        int check = std::fgetc(c.in.get());
        std::vector<uint8_t> all(raw_header, raw_header + MOC_HEADER_BYTES);
        all.insert(all.end(), data.begin(), data.end());
        all.push_back(uint8_t(check == EOF ? 0 : check));
        if (check == EOF || !CS8EACC2(all.data(), all.size())) {
            c.flags |= MOC_FLAG_CHECKSUM;
            ++c.errors1;
        }

        bool raw;
        int err;
        std::vector<uint8_t> out = moc_decode(c, h, data, &raw, &err);
        note_fragment_error(c, err);
        if (raw) {
            if (!write_rows(c, data.data(), int64_t(data.size())))
                break;
        } else if (!write_rows(c, out.data(), int64_t(out.size()))) {
            break;
        }
        if (h.status & 2) {
            complete = true;
            break;
        }
        offset += int64_t(h.len) + 63;
    }

    // Predictive data whose last fragment never came are decoded now.
    if (c.have_pred_header && !c.pred_decoded && !complete && !c.write_failed) {
        int err = 0;
        std::vector<uint8_t> out = decode_predictive(c, c.pred_header, &err);
        note_fragment_error(c, err);
        write_rows(c, out.data(), int64_t(out.size()));
    }

    if (first) {
        moc_note(auto_browse, true, "read_moc: %s holds no image fragment, error %d", in_file, MOC_ERR_NO_ROWS);
        return MOC_ERR_NO_ROWS;
    }
    if (c.write_failed)
        return MOC_ERR_OUTPUT;
    const long rows = long(c.out_count / c.width);
    if (rows != c.label_height) {
        write_header(c, c.width, rows);
        ++c.errors1;
        c.flags |= MOC_FLAG_ROWS_DIFFER;
    }
    if (std::fflush(c.out.get()) != 0)
        return MOC_ERR_OUTPUT;
    if (rows == 0)
        return c.first_error ? c.first_error : MOC_ERR_NO_ROWS;
    if (c.errors1 == 0)
        return 0;
    return (c.compress * 16) | c.flags | MOC_FLAG_PROBLEM;
}

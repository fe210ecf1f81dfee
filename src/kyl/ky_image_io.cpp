// Band geometry, sample formats and the windowed band read shared by the
// image and qube readers.
#include "ky_image_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ky_keywords.h"
#include "kyl_convert.h"
#include "sdt.h"

namespace {

// Whole-width reads of contiguous lines are batched up to this many bytes: a
// batch stays in the cache while the tree converts it.
constexpr long kBatchBytes = 256L << 10;

// Samples a stride apart (the bands of a pixel-interleaved qube) are read in
// runs of whole samples up to this many bytes, the bytes between them
// included, and picked out in memory: one large read costs far less than a
// seek and a read for each sample.
constexpr long kRunBytes = 1L << 20;
// Samples further apart than this are read one by one: the bytes between
// them would cost more to carry than a read of their own.
constexpr long kReadThroughStride = 64L << 10;

bool mul(long a, long b, long* r) { return !__builtin_mul_overflow(a, b, r); }
bool add(long a, long b, long* r) { return !__builtin_add_overflow(a, b, r); }

}  // namespace

bool KylImageBandGeometry(const char* name, long start, long lines, long samples, long sample_bytes, long bands,
                          int band, int storage, long prefix, long suffix, KylBandGeometry* g)
{
    g->lines = lines;
    g->samples = samples;
    g->item_bytes = sample_bytes;
    g->item_stride = sample_bytes;
    long line_bytes = 0, all_bands = 0, offset = 0, t = 0;
    bool ok = mul(samples, sample_bytes, &line_bytes);
    const long b = band - 1;
    if (ok && bands > 1 && storage != KY_UNKNOWN_BAND_STORAGE_TYPE) {
        ok = mul(line_bytes, bands, &all_bands);
        switch (storage) {
        case KY_BAND_SEQUENTIAL:
            g->line_stride = line_bytes;
            ok = ok && mul(line_bytes, lines, &t) && mul(t, b, &offset);
            break;
        case KY_LINE_INTERLEAVED:
            g->line_stride = all_bands;
            ok = ok && mul(line_bytes, b, &offset);
            break;
        default:  // KY_SAMPLE_INTERLEAVED
            g->line_stride = all_bands;
            ok = ok && mul(sample_bytes, bands, &g->item_stride) && mul(sample_bytes, b, &offset);
            break;
        }
    } else {
        ok = ok && add(prefix, line_bytes, &t) && add(t, suffix, &g->line_stride);
        offset = prefix;
    }
    // The last byte of the band must be addressable too.
    long last = 0;
    ok = ok && add(start, offset, &g->first) && mul(lines - 1, g->line_stride, &t) && add(g->first, t, &last) &&
         mul(samples, g->item_stride, &t) && add(last, t, &last);
    if (!ok)
        KylReportError(KY_ERR_INVALID_ARGUMENT,
                       "%s: LINES %ld, LINE_SAMPLES %ld, SAMPLE_BITS %ld and BANDS %ld give sizes beyond 64 bits.",
                       name, lines, samples, sample_bytes * 8, bands);
    return ok;
}

std::string KylImageSampleType(const char* name, const char* sample_type, long bits, KylSampleOwner owner)
{
    std::string text = sample_type ? sample_type : "";
    const int type = KyStrtoPDSDataType(text.data(), KY_BINARY_INTERCHANGE_FORMAT);
    const ky_type_conversion_info* row =
        type != 0 && bits > 0 && bits % 8 == 0 ? KylGetTypeConversionFromProfile(type, bits / 8) : nullptr;
    // Rows of size 0 are bit strings and BCD: not samples.
    if (!row || row->size == 0 || !row->native_binrep_q_code) {
        KylReportError(KY_ERR_UNSUPPORTED, "%s: SAMPLE_TYPE %s with SAMPLE_BITS %ld is not a sample format that can be read.",
                       name, sample_type ? sample_type : "(none)", bits);
        return {};
    }
    if (bits == 8 && owner == KYL_IMAGE_SAMPLES) return KylImageByteType(text.c_str());
    return text;  // unquoted
}

std::string KylImageByteType(const char* sample_type)
{
    std::string text = sample_type ? sample_type : "";
    const int type = KyStrtoPDSDataType(text.data(), KY_BINARY_INTERCHANGE_FORMAT);  // unquotes in place
    text.resize(std::strlen(text.c_str()));
    switch (type) {
    case KY_LSB_INTEGER:
    case KY_MSB_INTEGER:
    case KY_IBM_INTEGER: return "UNSIGNED_INTEGER";
    default: return text;
    }
}

long KylStreamFileSize(KyStreamStruct* stream)
{
    struct stat st;
    if (!stream || !stream->fp || fstat(fileno(stream->fp), &st) != 0) return -1;
    return static_cast<long>(st.st_size);
}

ODLTREE KylNewImageSDT(const char* name, long lines, long samples, const char* sample_type, long sample_bits,
                       int src_format)
{
    ODLTREE node = OdlNewObjDesc("IMAGE", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    KyLongtoKwdValue("LINES", node, lines);
    KyLongtoKwdValue("LINE_SAMPLES", node, samples);
    KyStrtoKwdValue("SAMPLE_TYPE", node, sample_type);
    KyLongtoKwdValue("SAMPLE_BITS", node, sample_bits);
    if (!KylCreateSDT(node, src_format)) {
        KylFreeSDT(node);
        KylReportError(ky_errno, "%s: CreateSDT returned error.", name);
        return nullptr;
    }
    return node;
}

namespace {

// Whether the reads of a whole band of g lie far apart: samples a stride
// apart beyond kReadThroughStride, or lines with more than that between
// them.
bool far_reads(const KylBandGeometry& g)
{
    long line_bytes = 0, gap = 0;
    return g.item_stride != g.item_bytes
               ? g.item_stride > kReadThroughStride
               : g.lines > 1 && mul(g.samples, g.item_bytes, &line_bytes) &&
                     !__builtin_sub_overflow(g.line_stride, line_bytes, &gap) && gap > kReadThroughStride;
}

// A stream whose byte offsets are file offsets, read without error so far:
// its bytes can be read in place with one positioned read each.
bool byte_addressed(const KyStreamStruct* s)
{
    return s && s->fp && s->failed == 0 && (s->flags & KY_IS_SEEKABLE) && !(s->flags & KY_MISSING_LAST_RECORD_BYTE) &&
           (s->record_type == KY_UNDEFINED_RECORD_TYPE || s->record_type == KY_FIXED_LENGTH);
}

// `bytes` at file offset `at` with one positioned read, the stream's own
// position left alone; 0 when all arrived, 1 at the end of the file, -1 on
// an error, as KylReadStream answers.
int read_in_place(KyStreamStruct* s, long at, long bytes, char* buf, long* got)
{
    *got = 0;
    while (*got < bytes) {
        const ssize_t n = ::pread(fileno(s->fp), buf + *got, static_cast<size_t>(bytes - *got), off_t(at + *got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) return 1;
        *got += long(n);
    }
    return 0;
}

}  // namespace

void KylUnbufferFarReads(KyStreamStruct* stream, const KylBandGeometry& g)
{
    if (stream && stream->fp && far_reads(g)) std::setvbuf(stream->fp, nullptr, _IONBF, 0);
}

long KylFeedBandWindow(KyStreamStruct* stream, const KylBandGeometry& g, long l0, long l1, long s0, long s1,
                       ODLTREE* current, std::vector<char>& scratch, bool* complete)
{
    *complete = false;
    const long ns = s1 - s0 + 1;
    const long ib = g.item_bytes;
    const long want_line = ns * ib;  // wanted bytes of one line
    const bool contiguous = g.item_stride == ib && ns == g.samples && g.line_stride == want_line;
    const bool strided = g.item_stride != ib;
    long batch = 1;
    if (contiguous) batch = std::max(1L, std::min(l1 - l0 + 1, kBatchBytes / std::max(1L, want_line)));
    // Samples of one run of a strided line.
    long run = ns;
    if (strided)
        run = g.item_stride > kReadThroughStride ? 1 : std::min(ns, std::max(1L, (kRunBytes - ib) / g.item_stride + 1));
    const long read_bytes = contiguous ? batch * want_line : strided ? (run - 1) * g.item_stride + ib : want_line;
    if (static_cast<long>(scratch.size()) < read_bytes) scratch.resize(static_cast<size_t>(read_bytes));
    // Lines far apart are read in place, one system call each rather than a
    // seek and a read; the stream is put where the last read ended when the
    // window is done.
    const bool in_place = !contiguous && !strided && far_reads(g) && byte_addressed(stream);
    long end_of_last = -1;
    struct Resync {
        KyStreamStruct* stream;
        const long& at;
        ~Resync()
        {
            if (at < 0) return;
            stream->current_position = -1;  // unknown: the seek below is made
            KylSeek(stream, at);
        }
    } resync{stream, end_of_last};

    long arrived = 0;
    for (long l = l0; l <= l1;) {
        const long n_lines = contiguous ? std::min(batch, l1 - l + 1) : 1;
        const long line_start = g.first + (l - 1) * g.line_stride;
        // A line is one read, or (strided) runs of `run` samples.
        for (long s = s0; s <= s1;) {
            const long n = contiguous ? ns : strided ? std::min(run, s1 - s + 1) : ns;
            const long bytes = contiguous ? n_lines * want_line : (n - 1) * g.item_stride + ib;
            char* buf = scratch.data();
            long got = 0;
            const long at = line_start + (s - 1) * g.item_stride;
            const int result = in_place ? read_in_place(stream, at, bytes, buf, &got)
                                        : KylReadStream(stream, bytes, &buf, at, &got);
            if (in_place) end_of_last = at + got;
            if (got < 0) got = 0;
            if (got > bytes) got = bytes;
            long items = 0;
            if (!strided) {
                items = got / ib;
            } else {
                // Gather the samples of the run to the front, one stride apart.
                items = got >= ib ? std::min(n, (got - ib) / g.item_stride + 1) : 0;
                for (long i = 1; i < items; ++i)
                    std::memmove(buf + i * ib, buf + i * g.item_stride, static_cast<size_t>(ib));
            }
            arrived += items * ib;
            if (items > 0) KylProcessSDT(buf, items * ib, current);
            if (result != 0 || got < bytes) return arrived;
            s += n;
        }
        l += n_lines;
    }
    *complete = true;
    return arrived;
}

void KylReportShortData(const char* name, long got, long want, long unit_bytes, const char* unit_name)
{
    KylReportError(KY_ERR_FILE, "%s: KylReadStream returned error, aborting.", name);
    const long units = unit_bytes > 0 ? want / unit_bytes : 0;
    const long units_got = unit_bytes > 0 ? got / unit_bytes : 0;
    KylReportError(KY_WARN_DATA_SHORT, "%s: the data end early: %ld of %ld bytes read (%ld of %ld %s).", name, got,
                   want, units_got, units, unit_name);
}

void KylReportBandEnd(const char* name, KyStreamStruct* stream, const KylBandGeometry& g, int band, long l0, long s0,
                      long s1, long arrived)
{
    const long size = KylStreamFileSize(stream);
    const long want_line = (s1 - s0 + 1) * g.item_bytes;
    const long line = l0 + (want_line > 0 ? arrived / want_line : 0);
    long start = 0, end = 0, t = 0;
    const bool placed = !__builtin_mul_overflow(line - 1, g.line_stride, &t) && !__builtin_add_overflow(g.first, t, &start) &&
                        !__builtin_mul_overflow(s0 - 1, g.item_stride, &t) && !__builtin_add_overflow(start, t, &start) &&
                        !__builtin_mul_overflow(s1 - s0, g.item_stride, &t) && !__builtin_add_overflow(start, t, &end) &&
                        !__builtin_add_overflow(end, g.item_bytes, &end);
    const char* file = stream && stream->filename ? stream->filename : "the data file";
    // Bytes are counted from 0, as every other report of a band's place.
    if (size < 0 || !placed || end <= size) {
        KylReportError(KY_ERR_FILE, "%s: KylReadStream returned error, aborting.", name);
        return;
    }
    if (line == 1 && s0 == 1 && start >= size)
        KylReportError(KY_ERR_FILE, "%s: band %d starts at byte %ld, beyond the end of %s (%ld bytes).", name, band, start,
                       file, size);
    else
        KylReportError(KY_ERR_FILE, "%s: band %d, line %ld %s at byte %ld, beyond the end of %s (%ld bytes).", name, band,
                       line, start >= size ? "starts" : "ends", start >= size ? start : end - 1, file, size);
}

KyStreamStruct* KylOpenByteStream(const char* data_file, int record_type, long record_bytes, long file_records)
{
    // Byte counts are honoured by FIXED_LENGTH and UNDEFINED reads only; the
    // positions of STREAM files are bytes as well.
    if (record_type != KY_FIXED_LENGTH) record_type = KY_UNDEFINED_RECORD_TYPE;
    return KylOpenStream(data_file, record_type, record_bytes, file_records, "r");
}

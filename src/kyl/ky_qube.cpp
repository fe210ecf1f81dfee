// Qube reads: one band of a QUBE's core as an image, and the values of every
// band at one pixel as a spectrum.
//
// Layout (PDS qube): three axes in storage order, the first varying fastest;
// CORE_ITEMS (K1, K2, K3) core items of CORE_ITEM_BYTES c each, SUFFIX_ITEMS
// (X1, X2, X3) suffix items of 4 bytes each. A row is K1 core items and X1
// suffix items; a plane is K2 rows and X2 suffix rows of K1 + X1 items; the
// core is K3 planes, followed by X3 suffix planes that are never read here.
// Storage orders accepted: (SAMPLE,LINE,BAND) band sequential,
// (SAMPLE,BAND,LINE) band interleaved by line, (BAND,SAMPLE,LINE) band
// interleaved by pixel. Sample suffixes of a pixel-interleaved qube are
// stepped over by the pixel size, whatever RECORD_BYTES says.
//
// Only the wanted items are read: a band line by line (gathered from its
// pixels when the bands interleave by pixel), a spectrum item by item, one
// unbuffered read of one item per band plane.
#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "ky_image.h"
#include "ky_image_io.h"
#include "ky_keywords.h"
#include "ky_object_io.h"
#include "sdt.h"

namespace {

const char* const kBand = "KyReadImageFromQube";
const char* const kSpectrum = "KyReadSpectrumFromQube";

enum Order { kBSQ, kBIL, kBIP };

bool mul(long a, long b, long* r) { return !__builtin_mul_overflow(a, b, r); }
bool add(long a, long b, long* r) { return !__builtin_add_overflow(a, b, r); }

// The refusal of a qube whose sizes do not fit 64 bits, naming every
// number they are made of: the suffix counts are as likely the culprit as
// the core's.  false.
bool sizes_beyond(const char* name, const long core[3], long item_bytes, const long suffix[3])
{
    KylReportError(KY_ERR_INVALID_ARGUMENT,
                   "%s: CORE_ITEMS (%ld,%ld,%ld) of %ld bytes with SUFFIX_ITEMS (%ld,%ld,%ld) give sizes beyond 64 "
                   "bits.",
                   name, core[0], core[1], core[2], item_bytes, suffix[0], suffix[1], suffix[2]);
    return false;
}

std::string axis_word(const char* text)
{
    std::string s;
    for (const char* p = text ? text : ""; *p; ++p)
        if (!std::isspace(static_cast<unsigned char>(*p)) && *p != '"' && *p != '\'')
            s += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return s;
}

// Everything about a qube that its reads need.
struct Qube {
    char* label_file = nullptr;
    char* data_file = nullptr;
    int record_type = 0, format = 0;
    long record_bytes = 0, file_records = 0, start = 0;
    long core[3] = {}, suffix[3] = {};
    long c = 0;                  // CORE_ITEM_BYTES
    std::string item_type;       // CORE_ITEM_TYPE
    Order order = kBSQ;
    long bands = 0, lines = 0, samples = 0;
    long X1 = 0, X2 = 0;         // suffix items along axes 1 and 2
    ~Qube()
    {
        KyFree(label_file);
        KyFree(data_file);
    }
};

// Reads the keywords and the data location and checks the geometry. false
// after a report under `name`.
bool load(const char* name, ODLTREE node, Qube* q)
{
    long* core = nullptr;
    long* suffix = nullptr;
    char** axes = nullptr;
    char* item_type = nullptr;
    if (KyGetQubeKeywords(node, &core, &axes, &suffix, &q->c, &item_type) != 0) return false;
    std::string names[3];
    for (int i = 0; i < 3; ++i) {
        q->core[i] = core[i];
        q->suffix[i] = suffix[i];
        names[i] = axis_word(axes[i]);
        KyFree(axes[i]);
    }
    KyFree(reinterpret_cast<char*>(core));
    KyFree(reinterpret_cast<char*>(suffix));
    KyFree(reinterpret_cast<char*>(axes));
    q->item_type = item_type;
    if (KyGetFileKeywords(node, &q->label_file, &q->data_file, &q->record_type, &q->record_bytes, &q->file_records,
                          &q->start, &q->format) != 0)
        return false;

    if (names[0] == "SAMPLE" && names[1] == "LINE" && names[2] == "BAND")
        q->order = kBSQ;
    else if (names[0] == "SAMPLE" && names[1] == "BAND" && names[2] == "LINE")
        q->order = kBIL;
    else if (names[0] == "BAND" && names[1] == "SAMPLE" && names[2] == "LINE")
        q->order = kBIP;
    else
        return KylReportError(KY_ERR_UNSUPPORTED, "%s: Cannot handle this storage order: %s %s %s", name,
                              names[0].c_str(), names[1].c_str(), names[2].c_str()),
               false;
    // Every size below is a product of these.
    for (int i = 0; i < 3; ++i)
        if (q->core[i] < 1 || q->suffix[i] < 0)
            return KylReportError(KY_ERR_INVALID_ARGUMENT,
                                  "%s: CORE_ITEMS (%ld,%ld,%ld) and SUFFIX_ITEMS (%ld,%ld,%ld) do not describe a qube.",
                                  name, q->core[0], q->core[1], q->core[2], q->suffix[0], q->suffix[1], q->suffix[2]),
                   false;
    long bits = 0;
    if (!mul(q->c, 8, &bits)) return sizes_beyond(name, q->core, q->c, q->suffix);
    q->item_type = KylImageSampleType(name, q->item_type.c_str(), bits, KYL_QUBE_ITEMS);
    if (q->item_type.empty()) return false;
    if (q->record_type == KY_VARIABLE_LENGTH)
        return KylReportError(KY_ERR_UNSUPPORTED, "%s does not support variable-length record files.", name), false;
    q->X1 = q->suffix[0];
    q->X2 = q->suffix[1];
    switch (q->order) {
    case kBSQ: q->samples = q->core[0], q->lines = q->core[1], q->bands = q->core[2]; break;
    case kBIL: q->samples = q->core[0], q->bands = q->core[1], q->lines = q->core[2]; break;
    case kBIP: q->bands = q->core[0], q->samples = q->core[1], q->lines = q->core[2]; break;
    }
    return true;
}

// Geometry of band b (1-based) and the distance between the items of
// consecutive bands at one pixel. false after a report (sizes beyond 64
// bits).
bool band_geometry(const char* name, const Qube& q, long b, KylBandGeometry* g, long* band_stride)
{
    const long c = q.c, N = q.samples, L = q.lines, B = q.bands;
    long R = 0, P = 0, V = 0, t = 0, u = 0, offset = 0;
    // Suffix items are 4 bytes each: S1 and S2 are the bytes of those
    // along axes 1 and 2.
    long S1 = 0, S2 = 0;
    bool ok = mul(4, q.X1, &S1) && mul(4, q.X2, &S2);
    g->lines = L;
    g->samples = N;
    g->item_bytes = c;
    g->item_stride = c;
    switch (q.order) {
    case kBSQ:  // R = c N + 4 X1; P = R L + 4 X2 (N + X1)
        ok = ok && mul(c, N, &R) && add(R, S1, &R) && mul(R, L, &P) && add(N, q.X1, &t) && mul(S2, t, &t) &&
             add(P, t, &P) && mul(P, b - 1, &offset);
        g->line_stride = R;
        *band_stride = P;
        break;
    case kBIL:  // whole line = R B + 4 X2 (N + X1)
        ok = ok && mul(c, N, &R) && add(R, S1, &R) && mul(R, B, &u) && add(N, q.X1, &t) && mul(S2, t, &t) &&
             add(u, t, &g->line_stride) && mul(R, b - 1, &offset);
        *band_stride = R;
        break;
    case kBIP:  // V = c B + 4 X1; whole line = N V + 4 X2 (B + X1)
        ok = ok && mul(c, B, &V) && add(V, S1, &V) && mul(N, V, &u) && add(B, q.X1, &t) && mul(S2, t, &t) &&
             add(u, t, &g->line_stride) && mul(c, b - 1, &offset);
        g->item_stride = V;
        *band_stride = c;
        break;
    }
    long last = 0;
    ok = ok && add(q.start, offset, &g->first) && mul(L, g->line_stride, &t) && add(g->first, t, &last) &&
         mul(B, *band_stride, &t) && add(last, t, &last);
    return ok || sizes_beyond(name, q.core, c, q.suffix);
}

KyStreamStruct* open_qube(const char* name, const Qube& q)
{
    KyStreamStruct* s = KylOpenByteStream(q.data_file, q.record_type, q.record_bytes, q.file_records);
    if (!s) KylReportError(ky_errno, "%s: KylOpenStream returned error.", name);
    return s;
}

// NULL after the report that nothing of the object lies inside the file.
bool starts_inside(const char* name, KyStreamStruct* s, long first)
{
    const long size = KylStreamFileSize(s);
    if (size < 0 || first < size) return true;
    KylReportError(KY_ERR_FILE, "%s: the data start at byte %ld, beyond the end of %s (%ld bytes).", name, first,
                   s->filename, size);
    return false;
}

// The destination buffer of a read of `size` bytes through `tree`, in the
// fill of dst_format. Out of memory ends the program.
PTR new_data_buffer(const char* name, ODLTREE tree, long size, int dst_format)
{
    PTR data = KyMalloc(size);
    if (!data) {
        KylFreeSDT(tree);
        KylReportError(KY_ERR_NO_MEMORY, "%s: KyMalloc failed to allocate %ld bytes for image! Out of memory!", name,
                       size);
        KylOutOfMemory();
    }
    if (dst_format == KY_ASCII_INTERCHANGE_FORMAT) std::memset(data, ' ', static_cast<size_t>(size));
    return data;
}

}  // namespace

KY_OBJECT KyReadImageFromQube(ODLTREE input_node, int band)
{
    Qube q;
    if (!load(kBand, input_node, &q)) return nullptr;
    if (band < 1 || band > q.bands)
        return KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: input band is out-of-range", kBand), nullptr;
    KylBandGeometry g;
    long band_stride = 0;
    if (!band_geometry(kBand, q, band, &g, &band_stride)) return nullptr;

    ODLTREE image = KylNewImageSDT(kBand, q.lines, q.samples, q.item_type.c_str(), q.c * 8, q.format);
    if (!image) return nullptr;
    const SDT_node* top = KylSDTOf(image);
    const long size = top->dst.size * top->total_repetitions;
    const int dst_format = KylDstFormat(q.format);
    long claimed = 0;
    if (__builtin_mul_overflow(q.lines, q.samples, &claimed) || __builtin_mul_overflow(claimed, q.c, &claimed))
        claimed = LONG_MAX;
    if (!KylClaimFitsFile(kBand, q.data_file, g.first, claimed)) {
        KylFreeSDT(image);
        return nullptr;
    }
    PTR data = new_data_buffer(kBand, image, size, dst_format);
    KyStreamStruct* stream = open_qube(kBand, q);
    KylUnbufferFarReads(stream, g);
    if (!stream || !starts_inside(kBand, stream, g.first)) {
        KylCloseStream(stream);
        KylFreeSDT(image);
        KyFree(data);
        return nullptr;
    }
    ODLTREE pass = KylCompressSDT(image);
    ODLTREE current = KylInitializeSDT(pass, data);
    std::vector<char> scratch;
    bool complete = false;
    const long got = KylFeedBandWindow(stream, g, 1, q.lines, 1, q.samples, &current, scratch, &complete);
    KylCloseStream(stream);
    KylFreeSDT(pass);
    KylSavedWarning w;  // a data-short warning, kept across the label rewrite
    if (!complete) {
        KylReportShortData(kBand, got, q.lines * q.samples * q.c, q.samples * q.c, "lines");
        w.keep();
    }
    KylSDTtoODLTree(image, dst_format);
    KY_OBJECT object = KylNewMemoryObject(image, data, size);
    w.restore();
    return object;
}

namespace {

// Where the items of one spectrum lie and what they are.
struct SpectrumSource {
    const char* data_file;
    int record_type;
    long record_bytes, file_records;
    int format;              // source interchange format
    long first;              // byte offset of the first band's item
    long band_stride;        // bytes from one band's item to the next
    long bands;
    long item_bytes;
    const char* item_type;   // PDS data type name
};

// Reads the spectrum into a SPECTRUM object (ROWS = bands, one COLUMN
// "SAMPLE"): one small read per band, or one read when the items are
// neighbours. NULL after a report; data that end early keep what arrived.
KY_OBJECT read_spectrum(const char* name, const SpectrumSource& src)
{
    ODLTREE spectrum = OdlNewObjDesc("SPECTRUM", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    KyStrtoKwdValue("INTERCHANGE_FORMAT", spectrum, "BINARY");
    KyLongtoKwdValue("ROWS", spectrum, src.bands);
    KyLongtoKwdValue("ROW_BYTES", spectrum, src.item_bytes);
    KyLongtoKwdValue("COLUMNS", spectrum, 1);
    ODLTREE column = OdlNewObjDesc("COLUMN", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    KyStrtoKwdValue("NAME", column, "SAMPLE");
    KyStrtoKwdValue("DATA_TYPE", column, src.item_type);
    KyLongtoKwdValue("START_BYTE", column, 1);
    KyLongtoKwdValue("BYTES", column, src.item_bytes);
    OdlPasteObjDesc(column, spectrum);
    if (!KylCreateSDT(spectrum, src.format)) {
        KylFreeSDT(spectrum);
        return KylReportError(ky_errno, "%s: CreateSDT returned error.", name), nullptr;
    }
    const SDT_node* top = KylSDTOf(spectrum);
    const long size = top->dst.size * top->total_repetitions;
    const int dst_format = KylDstFormat(src.format);
    long claimed = 0;
    if (__builtin_mul_overflow(src.bands, src.item_bytes, &claimed)) claimed = LONG_MAX;
    if (!KylClaimFitsFile(name, src.data_file, src.first, claimed)) {
        KylFreeSDT(spectrum);
        return nullptr;
    }
    PTR data = new_data_buffer(name, spectrum, size, dst_format);
    KyStreamStruct* stream = KylOpenByteStream(src.data_file, src.record_type, src.record_bytes, src.file_records);
    if (!stream) KylReportError(ky_errno, "%s: KylOpenStream returned error.", name);
    // Items a plane or a row apart are read unbuffered: each read then
    // transfers the item alone, not a buffer's worth of the plane around it.
    if (stream && src.band_stride != src.item_bytes) std::setvbuf(stream->fp, nullptr, _IONBF, 0);
    if (!stream || !starts_inside(name, stream, src.first)) {
        KylCloseStream(stream);
        KylFreeSDT(spectrum);
        KyFree(data);
        return nullptr;
    }
    ODLTREE pass = KylCompressSDT(spectrum);
    ODLTREE current = KylInitializeSDT(pass, data);
    KylBandGeometry items;
    items.first = src.first;
    items.lines = 1;
    items.samples = src.bands;
    items.item_bytes = src.item_bytes;
    items.item_stride = src.band_stride;
    items.line_stride = 0;  // one line only
    std::vector<char> scratch;
    bool complete = true;
    long got = 0;
    if (src.band_stride == src.item_bytes) {
        got = KylFeedBandWindow(stream, items, 1, 1, 1, src.bands, &current, scratch, &complete);
    } else {
        for (long b = 1; b <= src.bands && complete; ++b)
            got += KylFeedBandWindow(stream, items, 1, 1, b, b, &current, scratch, &complete);
    }
    KylCloseStream(stream);
    KylFreeSDT(pass);
    KylSavedWarning w;  // a data-short warning, kept across the label rewrite
    if (!complete) {
        KylReportShortData(name, got, src.bands * src.item_bytes, src.item_bytes, "bands");
        w.keep();
    }
    KylSDTtoODLTree(spectrum, dst_format);
    KY_OBJECT object = KylNewMemoryObject(spectrum, data, size);
    w.restore();
    return object;
}

}  // namespace

KY_OBJECT KyReadSpectrumFromQube(ODLTREE input_node, int line, int sample, int band)
{
    (void)band;  // a spectrum holds every band
    Qube q;
    if (!load(kSpectrum, input_node, &q)) return nullptr;
    if (line < 1 || line > q.lines || sample < 1 || sample > q.samples)
        return KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: input line or sample is out-of-range", kSpectrum), nullptr;
    KylBandGeometry g;
    long band_stride = 0;
    if (!band_geometry(kSpectrum, q, 1, &g, &band_stride)) return nullptr;
    const SpectrumSource src{q.data_file, q.record_type, q.record_bytes, q.file_records, q.format,
                             g.first + (line - 1) * g.line_stride + (sample - 1) * g.item_stride,
                             band_stride, q.bands, q.c, q.item_type.c_str()};
    return read_spectrum(kSpectrum, src);
}

KY_OBJECT KyReadSpectrumFromImage(ODLTREE input_node, int line, int sample)
{
    static const char* const name = "KyReadSpectrumFromImage";
    long lines = 0, samples = 0, bits = 0, bands = 1, prefix = 0, suffix = 0;
    char* sample_type = nullptr;
    int storage = 0, encoding = 0;
    if (KyGetImageKeywords(input_node, &lines, &samples, &bits, &sample_type, &bands, &storage, &prefix, &suffix,
                           &encoding) != 0)
        return nullptr;
    if (line < 1 || line > lines || sample < 1 || sample > samples)
        return KylReportError(KY_ERR_UNSUPPORTED, "%s: out of range line or sample argument.", name), nullptr;
    if (encoding == KY_UNKNOWN_ENCODING_TYPE) {
        ky_errno = KY_ERR_UNSUPPORTED;
        return nullptr;
    }
    if (bands <= 1) return KylReportError(KY_ERR_UNSUPPORTED, "%s: image has only one band!", name), nullptr;
    if (encoding != KY_UNCOMPRESSED)
        return KylReportError(KY_ERR_UNSUPPORTED, "%s: compressed multi-band images not supported!", name), nullptr;
    if (prefix != 0 || suffix != 0)
        return KylReportError(KY_ERR_UNSUPPORTED,
                              "%s: LINE_PREFIX_BYTES and LINE_SUFFIX_BYTES are not supported for multiband images.",
                              name),
               nullptr;
    // Without a storage type the bands' places are unknown.
    if (storage == KY_UNKNOWN_BAND_STORAGE_TYPE)
        return KylReportError(KY_ERR_UNSUPPORTED, "%s: the band storage type is unknown.", name), nullptr;
    const std::string item_type = KylImageSampleType(name, sample_type, bits, KYL_IMAGE_SAMPLES);
    if (item_type.empty()) return nullptr;
    KyCheckODLTree(input_node);
    KylFileFacts f;
    if (f.get(input_node) != 0) return nullptr;
    if (f.record_type == KY_VARIABLE_LENGTH)
        return KylReportError(KY_ERR_UNSUPPORTED, "%s does not support variable-length record files!", name), nullptr;
    KylBandGeometry g;
    const long sb = bits / 8;
    if (!KylImageBandGeometry(name, f.offset, lines, samples, sb, bands, 1, storage, 0, 0, &g)) return nullptr;
    // Band 2's first sample less band 1's: the distance between bands.
    KylBandGeometry g2;
    KylImageBandGeometry(name, f.offset, lines, samples, sb, bands, 2, storage, 0, 0, &g2);
    const SpectrumSource src{f.data_file, f.record_type, f.record_bytes, f.file_records, f.src_format,
                             g.first + (line - 1) * g.line_stride + (sample - 1) * g.item_stride,
                             g2.first - g.first, bands, sb, item_type.c_str()};
    return read_spectrum(name, src);
}

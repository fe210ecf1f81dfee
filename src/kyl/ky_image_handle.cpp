// Windowed image access: an image opened once in a handle, windows cut out
// of it in any order without holding the whole image.
//
// Uncompressed windows are read band-wise and converted by a tree built for
// the window alone, so only the window's part of each line is read and
// converted. HFD lines are decoded whole (a record is one line) and the last
// decoded line is kept; previous-pixel data are decoded record by record with
// restart checkpoints (prev_pixel.cpp), so moving back resumes near the
// request rather than at the image start.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "ky_image.h"
#include "ky_image_io.h"
#include "ky_keywords.h"
#include "ky_label.h"
#include "ky_object_convert.h"
#include "ky_object_io.h"
#include "ky_table.h"
#include "sdt.h"

namespace {

// The three names open every report, so a message tells which entry point failed;
// KyReadPartialImageInto also reports as kWindow, because it shares window_handle, plan_window and
// fill_window with KyReadPartialImage.
const char* const kOpen = "KyOpenImage";
const char* const kPixels = "KyReadImagePixels";
const char* const kWindow = "KyReadPartialImage";

// What the handle keeps beyond its public bookkeeping.
struct Reader {
    std::string data_file;  // to reopen the stream after a failed read
    // The record layout from KyGetFileKeywords, kept so that fresh_stream can reopen the data file
    // exactly as KyOpenImage first opened it.
    int record_type = 0;
    long record_bytes = 0;
    long file_records = 0;
    // src_format is the FORMAT of the file; dst_format is what KylDstFormat derives from it and
    // decides whether fill_window pre-fills an uncompressed window with spaces.
    int src_format = KY_BINARY_INTERCHANGE_FORMAT;
    int dst_format = KY_BINARY_INTERCHANGE_FORMAT;
    std::string sample_type;     // SAMPLE_TYPE in the file
    long sample_bits = 0;        // SAMPLE_BITS in the file
    KylBandGeometry g;           // uncompressed: where the band's samples lie
    int band = 1;                // the band read, for the reports
    long prefix = 0, suffix = 0; // HFD: bytes around the samples of a decoded line
    ODLTREE line_tree = nullptr; // one-line tree (uncompressed, HFD)
    ODLTREE line_pass = nullptr; // its compressed copy
    long buffered_line = 0;      // uncompressed, HFD: the line converted in buf (0: none)
    // One vector handed to every KylFeedBandWindow call of this handle, both for single lines and
    // for whole windows.
    std::vector<char> scratch;
    // Frees only the two trees; the stream belongs to the handle object, and buf and the decoder
    // states belong to the handle itself.
    ~Reader()
    {
        KylFreeSDT(line_pass);
        KylFreeSDT(line_tree);
    }
};

// KyOpenImage sets h->reader right after allocating the handle, before any failure path can call
// free_handle, so every handle here carries a Reader.
Reader* reader_of(ky_image_handle* h) { return static_cast<Reader*>(h->reader); }

// Releases the decoder state, then the Reader and its trees, then buf and the handle. A null
// handle is accepted, so KyCloseImage can pass appl1 unchecked.
void free_handle(ky_image_handle* h)
{
    if (!h) return;
    // Only the union member that matches compression_type was ever set up, so compression_type
    // picks which one to release; uncompressed and unreadable handles have nothing there to
    // release.
    if (h->compression_type == KY_HUFFMAN_FIRST_DIFFERENCE) {
        KylFreeHFDTree(h->decomp.HFD.decoding_tree);
        KyFree(h->decomp.HFD.line_buffer);
    } else if (h->compression_type == KY_PREVIOUS_PIXEL) {
        KylPPRelease(&h->decomp.PP);
    }
    delete reader_of(h);
    KyFree(h->buf);
    KyFree(reinterpret_cast<char*>(h));
}

// The handle of an object, or NULL after the report `missing` (501).
ky_image_handle* handle_of(KY_OBJECT object, const char* name, const char* missing)
{
    // The comma operator makes the report and the NULL return a single statement; the same pattern
    // recurs in every function below.
    if (!object) return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input image_handle_object is NULL.", name), nullptr;
    if (!object->appl1) return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: %s", name, missing), nullptr;
    return static_cast<ky_image_handle*>(object->appl1);
}

// A stream that failed stays failed (stream_l.h); a handle serves many
// windows, so it starts the next one on a fresh stream.
bool fresh_stream(KY_OBJECT object, const Reader& r)
{
    // A live stream that has not failed is reused; otherwise the old one is closed and a new one
    // is opened on the same file.
    if (object->stream_id && !object->stream_id->failed) return true;
    KylCloseStream(object->stream_id);
    // Variable-length records (HFD lines) are read as records; everything
    // else is addressed by bytes.
    object->stream_id = r.record_type == KY_VARIABLE_LENGTH
                            ? KylOpenStream(r.data_file.c_str(), r.record_type, r.record_bytes, r.file_records, "r")
                            : KylOpenByteStream(r.data_file.c_str(), r.record_type, r.record_bytes, r.file_records);
    // False when the reopen failed; every caller reports with ky_errno as the open left it.
    return object->stream_id != nullptr;
}

// Uncompressed: converts line `line` of the band into buf.
bool fill_uncompressed(KY_OBJECT object, ky_image_handle* h, Reader& r, long line)
{
    // Restarts the one-line tree at the start of buf, so each fill overwrites the previous line.
    // That is why only one line is ever cached.
    ODLTREE current = KylInitializeSDT(r.line_pass, h->buf);
    bool complete = false;
    // Feeds the whole line, samples 1..source_line_samples, even when the caller wants a single
    // sample, because KyReadImagePixels caches buf by line number alone.
    const long got =
        KylFeedBandWindow(object->stream_id, r.g, line, line, 1, h->source_line_samples, &current, r.scratch, &complete);
    // An incomplete feed means the file ended inside this line; KylReportBandEnd says how much
    // arrived, and the caller leaves buffered_line at 0.
    if (!complete) {
        KylReportBandEnd(kPixels, object->stream_id, r.g, r.band, line, 1, h->source_line_samples, got);
        return false;
    }
    return true;
}

// HFD: decodes record `line` (one record per line) and converts its samples into buf.
bool fill_hfd(KY_OBJECT object, ky_image_handle* h, Reader& r, long line)
{
    char* record = nullptr;
    long n = 0;
    if (KylReadStream(object->stream_id, 0, &record, h->image_start_offset + line - 1, &n) != 0 || n <= 0)
        return KylReportError(KY_ERR_FILE, "%s: KylReadStream returned error, aborting.", kPixels), false;
    ky_HFD_struct& d = h->decomp.HFD;
    // Zeroed first, so a record that decodes short leaves zeros behind it rather than samples of
    // the previous line.
    std::memset(d.line_buffer, 0, static_cast<size_t>(d.line_buffer_bytes));
    if (KylHFDDecompress(record, d.line_buffer, &n, &d.line_buffer_bytes, d.decoding_tree) == 0) return false;
    ODLTREE current = KylInitializeSDT(r.line_pass, h->buf);
    // Skips the prefix bytes and converts source_line_samples samples; with 8-bit HFD samples,
    // line_buffer holds one byte per sample.
    KylProcessSDT(d.line_buffer + r.prefix, h->source_line_samples, &current);
    return true;
}

}  // namespace

KY_OBJECT KyOpenImage(ODLTREE input_node, int band)
{
    // Runs before the keyword reads, so those reads see the checked tree, including any
    // SAMPLE_BITS it added.
    KyCheckODLTree(input_node);
    long lines = 0, samples = 0, bits = 0, bands = 1, prefix = 0, suffix = 0;
    char* sample_type = nullptr;
    int storage = 0, encoding = 0;
    if (KyGetImageKeywords(input_node, &lines, &samples, &bits, &sample_type, &bands, &storage, &prefix, &suffix,
                           &encoding) != 0)
        return nullptr;
    if (bands >= 2 && storage == KY_UNKNOWN_BAND_STORAGE_TYPE)
        return KylReportError(KY_ERR_UNSUPPORTED, "%s: the band storage type is unknown.", kOpen), nullptr;
    // Sets ky_errno to KY_ERR_KEYWORD and returns without a message of its own.
    if (encoding == KY_UNKNOWN_ENCODING_TYPE) {
        ky_errno = KY_ERR_KEYWORD;
        return nullptr;
    }
    if (lines < 1 || samples < 1 || prefix < 0 || suffix < 0)
        return KylReportError(KY_ERR_INVALID_ARGUMENT,
                              "%s: LINES %ld, LINE_SAMPLES %ld, LINE_PREFIX_BYTES %ld and LINE_SUFFIX_BYTES %ld do not "
                              "describe an image.",
                              kOpen, lines, samples, prefix, suffix),
               nullptr;
    // Any other band would address bytes of another object.
    if (band < 1 || band > (bands < 1 ? 1 : bands))
        return KylReportError(KY_ERR_UNSUPPORTED, "%s: out of range band value.", kOpen), nullptr;

    char* label_file = nullptr;
    char* data_file = nullptr;
    int record_type = 0, format = 0;
    long record_bytes = 0, file_records = 0, offset = 0;
    const int located = KyGetFileKeywords(input_node, &label_file, &data_file, &record_type, &record_bytes,
                                          &file_records, &offset, &format);
    // The data file name is copied before both strings are freed, so the early return on located
    // != 0 leaks neither.
    std::string data_name = data_file ? data_file : "";
    KyFree(label_file);
    KyFree(data_file);
    if (located != 0) return nullptr;
    // The checks from here to the SAMPLE_BITS test narrow what a handle supports. Uncompressed and
    // previous-pixel images need addressable records, HFD needs variable-length ones, prefix or
    // suffix bytes only go with single-band images that are not previous-pixel, and multiple bands
    // only with uncompressed data.
    if ((encoding == KY_UNCOMPRESSED || encoding == KY_PREVIOUS_PIXEL) && record_type == KY_VARIABLE_LENGTH)
        return KylReportError(KY_ERR_UNSUPPORTED,
                              "%s does not support variable-length record files  except for HFD compressed images.",
                              kOpen),
               nullptr;
    if (encoding == KY_HUFFMAN_FIRST_DIFFERENCE && record_type != KY_VARIABLE_LENGTH)
        return KylReportError(KY_ERR_UNSUPPORTED,
                              "%s: HFD compressed images are only supported in variable-length record files.", kOpen),
               nullptr;
    if ((encoding == KY_PREVIOUS_PIXEL || bands >= 2) && (prefix != 0 || suffix != 0))
        return KylReportError(KY_ERR_UNSUPPORTED,
                              "%s: LINE_PREFIX_BYTES and LINE_SUFFIX_BYTES are not supported for multiband or "
                              "Previous Pixel compressed images.",
                              kOpen),
               nullptr;
    if (encoding != KY_UNCOMPRESSED && bands >= 2)
        return KylReportError(KY_ERR_UNSUPPORTED, "%s Compressed multi-band images not supported!", kOpen), nullptr;
    // Only uncompressed and HFD samples go through conversion trees; previous-pixel data are
    // decoded by KylPPFill. Any other encoding gets a handle with no stream and no buffer, which
    // KyReadImagePixels refuses by type.
    const bool readable = encoding == KY_UNCOMPRESSED || encoding == KY_HUFFMAN_FIRST_DIFFERENCE;
    const std::string sample_format =
        readable ? KylImageSampleType(kOpen, sample_type, bits, KYL_IMAGE_SAMPLES) : std::string();
    if (readable && sample_format.empty()) return nullptr;
    if (encoding == KY_HUFFMAN_FIRST_DIFFERENCE && bits != 8)
        return KylReportError(KY_ERR_UNSUPPORTED, "%s: HFD compressed images have 8-bit samples, not SAMPLE_BITS %ld.",
                              kOpen, bits),
               nullptr;
    // The handle keeps a buffer of one line: a line the file cannot nearly
    // hold is refused before it is allocated (a Huffman code takes at least
    // one bit a pixel, and its records are counted, not addressed).
    long line_bytes = 0;
    // Any overflow saturates to LONG_MAX, so KylClaimFitsFile refuses the size instead of checking
    // a wrapped one. With 1000 16-bit samples and 12 prefix bytes, a line is 2012 bytes.
    if (__builtin_mul_overflow(samples, bits / 8, &line_bytes) || __builtin_add_overflow(line_bytes, prefix, &line_bytes) ||
        __builtin_add_overflow(line_bytes, suffix, &line_bytes))
        line_bytes = LONG_MAX;
    // For HFD, 1000 8-bit samples need at least 125 bytes of file, counted from offset 0 because
    // the offset counts records. For uncompressed data, one full line must fit after offset.
    // Previous-pixel data are not checked here.
    if (encoding == KY_HUFFMAN_FIRST_DIFFERENCE ? !KylClaimFitsFile(kOpen, data_name.c_str(), 0, line_bytes / 8)
        : encoding == KY_UNCOMPRESSED           ? !KylClaimFitsFile(kOpen, data_name.c_str(), offset, line_bytes)
                                                : false)
        return nullptr;

    auto* h = reinterpret_cast<ky_image_handle*>(KyMalloc(sizeof(ky_image_handle)));
    if (!h) {
        KylReportError(KY_ERR_NO_MEMORY, "%s: KyMalloc failed to allocate space for image_handle. Out of memory!", kOpen);
        KylOutOfMemory();
    }
    auto* r = new Reader();
    r->band = band;
    h->reader = r;
    h->image_start_offset = offset;
    h->compression_type = static_cast<char>(encoding);
    // Both positions start at 1. KylPPFill advances them for previous pixel; the other decoders
    // only ever set next_line.
    h->next_line = 1;
    h->next_sample = 1;
    h->source_lines = lines;
    h->source_line_samples = samples;
    // sample_bytes starts as the file's sample size and is overwritten below with the delivered
    // size, once the conversion is known.
    h->bands = static_cast<int>(bands < 1 ? 1 : bands);
    h->band = band;
    h->band_storage_type = storage;
    h->sample_bytes = static_cast<char>(bits / 8);
    r->data_file = data_name;
    r->record_type = record_type;
    r->record_bytes = record_bytes;
    r->file_records = file_records;
    r->src_format = format;
    r->dst_format = KylDstFormat(format);
    r->sample_type = sample_format;
    r->sample_bits = bits;
    r->prefix = prefix;
    r->suffix = suffix;

    if (encoding == KY_HUFFMAN_FIRST_DIFFERENCE) {
        // HFD decoding needs the Huffman tree built from the label's encoding histogram, read as
        // longs. Without it no record can be decoded, so the open fails.
        ODLTREE hist_node = KyFindEncodingHistogram(input_node);
        if (!hist_node) {
            free_handle(h);
            return KylReportError(KY_ERR_TREE_SHAPE, "%s: couldn't find encoding histogram for HFD compressed image.",
                                  kOpen),
                   nullptr;
        }
        KY_OBJECT hist = KyReadHistogram(hist_node);
        KY_OBJECT counts = hist ? KyConvertObjecttoOneType(hist, "long", 0, 0) : nullptr;
        KyDeleteObject(hist);
        // The converted histogram must hold at least KY_HFD_HISTOGRAM_COUNTS longs before its data
        // are handed to KylCreateHFDTree.
        if (!counts || counts->size < KY_HFD_HISTOGRAM_COUNTS * static_cast<long>(sizeof(long))) {
            KyDeleteObject(counts);
            free_handle(h);
            return KylReportError(KY_ERR_DECOMPRESSED, "%s: couldn't read encoding histogram for HFD compressed image.",
                                  kOpen),
                   nullptr;
        }
        h->decomp.HFD.decoding_tree = KylCreateHFDTree(reinterpret_cast<const long*>(counts->data_ptr));
        // The counts object is deleted right after the tree is built; only the tree is kept on the
        // handle.
        KyDeleteObject(counts);
        if (!h->decomp.HFD.decoding_tree) {
            free_handle(h);
            return KylReportError(KY_ERR_DECOMPRESSED, "%s: KylCreateHFDTree returned NULL.", kOpen), nullptr;
        }
    }

    // The working label: the image described one run at a time.
    ODLTREE label = KyCopyTree(input_node, KY_COPY_NO_COMMENTS | KY_COPY_NO_SDT);
    while (ODLTREE child = label->first_child) OdlFreeTree(OdlCutObjDesc(child));
    KyLongtoKwdValue("LINES", label, 1);
    KyLongtoKwdValue("LINE_SAMPLES", label, 0);
    KyLongtoKwdValue("FIRST_LINE", label, 1);
    KyLongtoKwdValue("FIRST_SAMPLE", label, 1);
    KyLongtoKwdValue("SOURCE_LINES", label, lines);
    KyLongtoKwdValue("SOURCE_LINE_SAMPLES", label, samples);
    // These keywords describe the file's layout (prefix, suffix, bands, encoding), which the
    // delivered single-band decoded samples no longer have.
    for (const char* name : {"ENCODING_TYPE", "LINE*PREFIX*BYTES", "LINE*SUFFIX*BYTES", "^LINE*PREFIX*STRUCTURE",
                             "^LINE*SUFFIX*STRUCTURE", "BANDS", "BAND_STORAGE_TYPE", "BAND_SEQUENCE"})
        KyDeleteKwd(name, label);

    if (encoding == KY_PREVIOUS_PIXEL) {
        // Decoded samples are host-order signed 16-bit integers, whatever the
        // label's SAMPLE_BITS says.
        KyStrtoKwdValue("SAMPLE_TYPE", label, "LSB_INTEGER");
        KyLongtoKwdValue("SAMPLE_BITS", label, 16);
        h->sample_bytes = 2;
    } else if (readable) {
        // A tree for one line in the file's sample format. Its top node's destination type and
        // size become the label's SAMPLE_TYPE and SAMPLE_BITS and the delivered sample_bytes.
        r->line_tree = KylNewImageSDT(kOpen, 1, samples, sample_format.c_str(), bits, format);
        if (!r->line_tree) {
            OdlFreeTree(label);
            free_handle(h);
            return nullptr;
        }
        r->line_pass = KylCompressSDT(r->line_tree);
        const SDT_node* top = KylSDTOf(r->line_tree);
        KyStrtoKwdValue("SAMPLE_TYPE", label, KyPDSDataTypetoStr(top->dst.PDS_data_type));
        KyLongtoKwdValue("SAMPLE_BITS", label, top->dst.size * 8);
        // From here on buf offsets and data_ptr steps count converted bytes. For example, 8-bit
        // unsigned input converted to 1-byte samples gives 1.
        h->sample_bytes = static_cast<char>(top->dst.size);
        // Only uncompressed reads need the band geometry; HFD uses the prefix directly on the
        // decoded record.
        if (encoding == KY_UNCOMPRESSED &&
            !KylImageBandGeometry(kOpen, offset, lines, samples, bits / 8, bands, band, storage, prefix, suffix,
                                  &r->g)) {
            OdlFreeTree(label);
            free_handle(h);
            return nullptr;
        }
    }
    if (encoding == KY_HUFFMAN_FIRST_DIFFERENCE) {
        // One decoded HFD record is prefix + samples + suffix bytes, one byte per 8-bit sample.
        // With 800 samples and a 12-byte prefix it is 812 bytes.
        h->decomp.HFD.line_buffer_bytes = prefix + samples + suffix;
        h->decomp.HFD.line_buffer = KyMalloc(h->decomp.HFD.line_buffer_bytes);
        if (!h->decomp.HFD.line_buffer) {
            KylReportError(KY_ERR_NO_MEMORY, "%s: KyMalloc failed to allocate space for HFD line_buffer. Out of memory!",
                           kOpen);
            KylOutOfMemory();
        }
    }

    KY_OBJECT object = KyNewKyObject();
    object->odltree = label;
    // The handle rides on appl1. Every error path below detaches it before KyDeleteObject and
    // releases it separately through free_handle.
    object->appl1 = h;
    if (readable || encoding == KY_PREVIOUS_PIXEL) {
        if (!fresh_stream(object, *r)) {
            object->appl1 = nullptr;
            KyDeleteObject(object);
            free_handle(h);
            return KylReportError(ky_errno, "%s: KylOpenStream returned error.", kOpen), nullptr;
        }
        // Positions the new stream at the image's start offset before the first read.
        if (KylSeek(object->stream_id, offset) != 0) {
            object->appl1 = nullptr;
            KyDeleteObject(object);
            free_handle(h);
            return KylReportError(KY_ERR_FILE, "%s: KylSeek returned error, aborting.", kOpen), nullptr;
        }
        // Previous-pixel buf is twice the stream's buffer size; the others hold one converted
        // line, e.g. 1000 samples of 4 bytes give 4000.
        h->buf_siz = encoding == KY_PREVIOUS_PIXEL ? 2 * object->stream_id->buf_siz : samples * h->sample_bytes;
        h->buf = KyMalloc(h->buf_siz);
        if (!h->buf) {
            KylReportError(KY_ERR_NO_MEMORY, "%s: KyMalloc failed to allocate space for image_handle->buf. Out of memory!",
                           kOpen);
            KylOutOfMemory();
        }
    }
    return object;
}

int KyReadImagePixels(KY_OBJECT image_handle_object, long start_line, long start_sample)
{
    ky_image_handle* h = handle_of(image_handle_object, kPixels,
                                   "input image_handle_object must have an image_handle structure attached via appl1.");
    if (!h) return 0;
    // Both coordinates are 1-based and must lie inside the image; a run never starts outside it.
    if (start_line < 1 || start_line > h->source_lines || start_sample < 1 || start_sample > h->source_line_samples)
        return KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: invalid start_line or start_sample.", kPixels);
    const int type = h->compression_type;
    if (type != KY_UNCOMPRESSED && type != KY_HUFFMAN_FIRST_DIFFERENCE && type != KY_PREVIOUS_PIXEL)
        return KylReportError(KY_ERR_UNSUPPORTED, "%s: unsupported compression type: %d.", kPixels, type);
    Reader& r = *reader_of(h);
    // Reopens the stream if an earlier read left it failed, so one failed window does not disable
    // the handle.
    if (!fresh_stream(image_handle_object, r))
        return KylReportError(ky_errno, "%s: KylOpenStream returned error.", kPixels);

    long available = 0;
    if (type == KY_PREVIOUS_PIXEL) {
        char* at = nullptr;
        // KylPPFill keeps buf_samples, next_line and next_sample current across calls, points `at`
        // at the requested sample in buf, and returns how many decoded samples follow from there.
        available = KylPPFill(image_handle_object->stream_id, h->image_start_offset, h->source_line_samples,
                              &h->decomp.PP, h->buf, h->buf_siz, &h->buf_samples, &h->next_line, &h->next_sample,
                              start_line, start_sample, &at);
        if (available <= 0) return 0;
        image_handle_object->data_ptr = at;
    } else {
        // Asking for the same line again reuses buf without reading; this is what lets fill_window
        // step through one line run by run cheaply.
        if (r.buffered_line != start_line) {
            // Cleared before the fill, so a failed fill never leaves a half-written buf marked as
            // the cached line.
            r.buffered_line = 0;
            const bool ok = type == KY_UNCOMPRESSED ? fill_uncompressed(image_handle_object, h, r, start_line)
                                                    : fill_hfd(image_handle_object, h, r, start_line);
            if (!ok) return 0;
            r.buffered_line = start_line;
        }
        h->next_line = start_line + 1;
        // Runs to the end of the line. With 1000 samples and start_sample 998, three samples are
        // available.
        available = h->source_line_samples - start_sample + 1;
        // With 2-byte samples and start_sample 998, data_ptr sits (998-1)*2 = 1994 bytes into buf.
        image_handle_object->data_ptr = h->buf + (start_sample - 1) * h->sample_bytes;
    }
    // The object's size and label now describe just this run, and they change again with the next
    // call; window reads depend on this too.
    image_handle_object->size = available * h->sample_bytes;
    image_handle_object->is_in_memory = 1;
    KyLongtoKwdValue("LINE_SAMPLES", image_handle_object->odltree, available);
    KyLongtoKwdValue("FIRST_LINE", image_handle_object->odltree, start_line);
    KyLongtoKwdValue("FIRST_SAMPLE", image_handle_object->odltree, start_sample);
    return static_cast<int>(available);
}

namespace {

// What a window converts to: its size in bytes and, for uncompressed
// images, the tree that converts it (whose rewritten label gives the
// window's sample type).
struct WindowPlan {
    // Set only for uncompressed images; the caller frees it once the window is done.
    ODLTREE tree = nullptr;
    long size = 0;
};

// The handle of a window read, or NULL after a report (502 for a window
// outside the image or reversed).
ky_image_handle* window_handle(KY_OBJECT image_handle_object, long start_line, long stop_line, long start_sample,
                               long stop_sample)
{
    ky_image_handle* h = handle_of(image_handle_object, kWindow,
                                   "input image_handle_object must have image_handle attached to appl1, as\n"
                                   "returned by KyOpenImage.");
    if (!h) return nullptr;
    // A reversed window would give negative LINES or LINE_SAMPLES.
    if (start_line < 1 || stop_line < start_line || stop_line > h->source_lines || start_sample < 1 ||
        stop_sample < start_sample || stop_sample > h->source_line_samples)
        return KylReportError(KY_ERR_INVALID_ARGUMENT,
                              "%s: invalid inputs.start_line = %ld, stop_line = %ld\nstart_sample = %ld, stop_sample = %ld",
                              kWindow, start_line, stop_line, start_sample, stop_sample),
               nullptr;
    return h;
}

// The size of a window of nl lines of ns samples, and its tree for
// uncompressed images (only the window's samples are read and converted).
// A window of a label that claims far more than the file holds is refused
// before anything is allocated for it. False after a report.
bool plan_window(ky_image_handle* h, Reader& r, long nl, long ns, WindowPlan* plan)
{
    // Uncompressed windows get their own tree of nl lines by ns samples. Its converted size is the
    // destination sample size times the total repetitions, e.g. 10 x 20 samples of 4 bytes give
    // 800.
    if (h->compression_type == KY_UNCOMPRESSED) {
        plan->tree = KylNewImageSDT(kWindow, nl, ns, r.sample_type.c_str(), r.sample_bits, r.src_format);
        if (!plan->tree) return false;
        const SDT_node* top = KylSDTOf(plan->tree);
        plan->size = top->dst.size * top->total_repetitions;
        // The window's samples in the file, from the band's first.
        long claimed = 0;
        // The window's stored bytes counted from the band's first byte, saturating on overflow.
        // For example, 10 lines x 20 samples x 2 bytes = 400 must fit in the file from r.g.first
        // on.
        if (__builtin_mul_overflow(nl, ns, &claimed) || __builtin_mul_overflow(claimed, r.g.item_bytes, &claimed))
            claimed = LONG_MAX;
        if (!KylClaimFitsFile(kWindow, r.data_file.c_str(), r.g.first, claimed)) {
            KylFreeSDT(plan->tree);
            plan->tree = nullptr;
            return false;
        }
        return true;
    }
    // Decoded windows are nl x ns x sample_bytes bytes; an overflowing product is reported as an
    // allocation of LONG_MAX bytes.
    if (__builtin_mul_overflow(nl, ns, &plan->size) || __builtin_mul_overflow(plan->size, long(h->sample_bytes), &plan->size))
        return KylReportError(KY_ERR_NO_MEMORY, "%s: KyMalloc failed to allocate %ld bytes for output image.", kWindow,
                              LONG_MAX),
               false;
    return true;
}

// Converts the window into data (plan.size bytes). False after a report;
// the handle stays usable.
bool fill_window(KY_OBJECT image_handle_object, ky_image_handle* h, Reader& r, const WindowPlan& plan,
                 long start_line, long stop_line, long start_sample, long stop_sample, PTR data)
{
    if (h->compression_type == KY_UNCOMPRESSED) {
        if (r.dst_format == KY_ASCII_INTERCHANGE_FORMAT) std::memset(data, ' ', static_cast<size_t>(plan.size));
        if (!fresh_stream(image_handle_object, r))
            return KylReportError(ky_errno, "%s: KylOpenStream returned error.", kWindow), false;
        // A compressed copy of the window tree is made for this pass and freed right after the
        // feed; the plan's tree itself is kept for the label.
        ODLTREE pass = KylCompressSDT(plan.tree);
        ODLTREE current = KylInitializeSDT(pass, data);
        bool complete = false;
        const long got = KylFeedBandWindow(image_handle_object->stream_id, r.g, start_line, stop_line, start_sample,
                                           stop_sample, &current, r.scratch, &complete);
        KylFreeSDT(pass);
        if (!complete) {
            KylReportBandEnd(kWindow, image_handle_object->stream_id, r.g, r.band, start_line, start_sample, stop_sample,
                             got);
            return false;
        }
        return true;
    }
    // Decoded images are assembled run by run from KyReadImagePixels. This moves the handle's
    // data_ptr, size and label to the last run, and a run may end anywhere in the line.
    const long sb = h->sample_bytes;
    PTR out = data;
    for (long l = start_line; l <= stop_line; ++l) {
        for (long s = start_sample; s <= stop_sample;) {
            const long n = KyReadImagePixels(image_handle_object, l, s);
            if (n <= 0)
                return KylReportError(ky_errno < KY_WARNING && ky_errno > 0 ? ky_errno : KY_ERR_FILE,
                                      "%s: KyReadImagePixels returned error", kWindow),
                       false;
            // A previous-pixel run can reach past the window's right edge or into the next line,
            // so only what fits is copied. A run of 50 at s = 10 with stop 30 copies 21.
            const long take = n < stop_sample - s + 1 ? n : stop_sample - s + 1;
            std::memcpy(out, image_handle_object->data_ptr, static_cast<size_t>(take * sb));
            out += take * sb;
            s += take;
        }
    }
    return true;
}

}  // namespace

KY_OBJECT KyReadPartialImage(KY_OBJECT image_handle_object, long start_line, long stop_line, long start_sample,
                             long stop_sample)
{
    ky_image_handle* h = window_handle(image_handle_object, start_line, stop_line, start_sample, stop_sample);
    if (!h) return nullptr;
    const long nl = stop_line - start_line + 1, ns = stop_sample - start_sample + 1;
    Reader& r = *reader_of(h);

    // Starts from the handle's working label, so the window inherits SOURCE_LINES,
    // SOURCE_LINE_SAMPLES and the delivered sample type.
    ODLTREE label = KyCopyTree(image_handle_object->odltree, KY_COPY_NO_SDT);
    while (ODLTREE child = label->first_child) OdlFreeTree(OdlCutObjDesc(child));
    WindowPlan plan;
    if (!plan_window(h, r, nl, ns, &plan)) {
        OdlFreeTree(label);
        return nullptr;
    }
    PTR data = KyMalloc(plan.size);
    // Short-circuit: fill_window runs only when the buffer was allocated, and one cleanup path
    // serves both failures.
    if (!data || !fill_window(image_handle_object, h, r, plan, start_line, stop_line, start_sample, stop_sample, data)) {
        if (!data)
            KylReportError(KY_ERR_NO_MEMORY, "%s: KyMalloc failed to allocate %ld bytes for output image.", kWindow,
                           plan.size);
        KylFreeSDT(plan.tree);
        OdlFreeTree(label);
        KyFree(data);
        return nullptr;
    }
    // For uncompressed windows, the rewritten window tree supplies the output SAMPLE_TYPE and
    // SAMPLE_BITS; decoded windows keep the values KyOpenImage wrote.
    if (plan.tree) {
        KylSDTtoODLTree(plan.tree, r.dst_format);
        char* value = nullptr;
        if (KyKwdValuetoStr("SAMPLE_TYPE", plan.tree, &value) == 0) KyStrtoKwdValue("SAMPLE_TYPE", label, value);
        if (KyKwdValuetoStr("SAMPLE_BITS", plan.tree, &value) == 0) KyStrtoKwdValue("SAMPLE_BITS", label, value);
        KylFreeSDT(plan.tree);
    }
    KyLongtoKwdValue("LINES", label, nl);
    KyLongtoKwdValue("LINE_SAMPLES", label, ns);
    KyLongtoKwdValue("FIRST_LINE", label, start_line);
    KyLongtoKwdValue("FIRST_SAMPLE", label, start_sample);
    // The new object takes over label and data; the handle keeps nothing of this window.
    return KylNewMemoryObject(label, data, plan.size);
}

long KyReadPartialImageInto(KY_OBJECT image_handle_object, long start_line, long stop_line, long start_sample,
                            long stop_sample, PTR dst, long dst_bytes)
{
    ky_image_handle* h = window_handle(image_handle_object, start_line, stop_line, start_sample, stop_sample);
    if (!h) return -1;
    Reader& r = *reader_of(h);
    WindowPlan plan;
    // The same checks and plan as KyReadPartialImage, but without a label or an allocation, so one
    // caller buffer can serve many windows.
    if (!plan_window(h, r, stop_line - start_line + 1, stop_sample - start_sample + 1, &plan)) return -1;
    // A null dst counts as not fitting and is reported with a size of 0.
    bool ok = dst && plan.size <= dst_bytes;
    if (!ok)
        KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: the window's %ld bytes do not fit in a buffer of %ld bytes.",
                       kWindow, plan.size, dst ? dst_bytes : 0L);
    else
        ok = fill_window(image_handle_object, h, r, plan, start_line, stop_line, start_sample, stop_sample, dst);
    KylFreeSDT(plan.tree);
    return ok ? plan.size : -1;
}

int KyCloseImage(KY_OBJECT image_handle_object)
{
    // A null object is accepted and still gives 0.
    if (!image_handle_object) return 0;
    free_handle(static_cast<ky_image_handle*>(image_handle_object->appl1));
    // appl1 and data_ptr are cleared after free_handle has released the handle and its buffer, so
    // KyDeleteObject sees neither.
    image_handle_object->appl1 = nullptr;
    image_handle_object->data_ptr = nullptr;  // points into the handle's buffer
    KyDeleteObject(image_handle_object);
    return 0;
}

// Whole-image reads: one band of an IMAGE object into memory, whatever its
// encoding, and windows of images already in memory.
//
// Uncompressed samples are read band-wise (ky_image_io.h gives where each
// sample lies) and converted by a stream decomposition tree built for a plain
// LINES x LINE_SAMPLES image, so prefixes, suffixes and other bands are never
// converted and a contiguous band streams in large blocks through the tree's
// byte-permutation path. HFD lines are decoded record by record and take the
// same tree; previous-pixel images go through an image handle; Clementine and
// GIF images have whole-image decoders.
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "ky_image.h"
#include "ky_image_io.h"
#include "ky_keywords.h"
#include "ky_label.h"
#include "ky_object_io.h"
#include "ky_object_convert.h"
#include "ky_table.h"
#include "sdt.h"

namespace {

const char* const kRead = "KyReadImage";

// Releases a built tree (and its label copy) on every way out.
struct TreeGuard {
    // Owns the label copy and its SDT until `release()` hands them over; `KyReadImage` relies on
    // this so that each early return frees the copy, while the successful path releases it into
    // the new object.
    ODLTREE tree = nullptr;
    ~TreeGuard() { KylFreeSDT(tree); }
    // Returns the held tree and clears the member, so the destructor no longer frees what the
    // caller now owns.
    ODLTREE release()
    {
        ODLTREE t = tree;
        tree = nullptr;
        return t;
    }
};

// Closes the stream when the reading function returns, whichever return it takes, in both
// `read_clementine` and `KyReadImage`.
struct StreamGuard {
    KyStreamStruct* stream = nullptr;
    ~StreamGuard() { KylCloseStream(stream); }
};

// Keywords that describe the file's layout rather than the samples in memory.
void delete_layout_keywords(ODLTREE node)
{
    // The working copy keeps only what describes one band of `LINES` x `LINE_SAMPLES` samples, so
    // the SDT built from it never converts prefixes, suffixes or other bands.
    for (const char* name : {"ENCODING_TYPE", "LINE*PREFIX*BYTES", "LINE*SUFFIX*BYTES", "^LINE*PREFIX*STRUCTURE",
                             "^LINE*SUFFIX*STRUCTURE", "BANDS", "BAND_STORAGE_TYPE", "BAND_SEQUENCE"})
        KyDeleteKwd(name, node);
}

// The 511 counts of the HFD encoding histogram beside `image`, each item
// converted from its own type and size. NULL-equivalent (empty) after a
// report.
std::vector<long> encoding_counts(const char* name, ODLTREE image)
{
    // Failure is signalled by an empty vector, which `KyReadImage` tests with `empty()`.
    ODLTREE hist_node = KyFindEncodingHistogram(image);
    if (!hist_node) {
        KylReportError(KY_ERR_TREE_SHAPE, "%s: couldn't find encoding histogram for HFD compressed image.", name);
        return {};
    }
    KY_OBJECT hist = KyReadHistogram(hist_node);
    KY_OBJECT counts = hist ? KyConvertObjecttoOneType(hist, "long", 0, 0) : nullptr;
    KyDeleteObject(hist);
    // The converted object must hold at least 511 longs in bytes, e.g. 4088 bytes with 8-byte
    // longs; a histogram with fewer items is rejected here, and items beyond 511 are ignored.
    if (!counts || counts->size < KY_HFD_HISTOGRAM_COUNTS * static_cast<long>(sizeof(long))) {
        KyDeleteObject(counts);
        // An error code left by the failing read is kept; a warning or no code at all is replaced
        // by `KY_ERR_DECOMPRESSED`.
        KylReportError(ky_errno >= KY_WARNING || ky_errno == 0 ? KY_ERR_DECOMPRESSED : ky_errno,
                       "%s: couldn't read encoding histogram for HFD compressed image.", name);
        return {};
    }
    std::vector<long> v(KY_HFD_HISTOGRAM_COUNTS);
    std::memcpy(v.data(), counts->data_ptr, v.size() * sizeof(long));
    KyDeleteObject(counts);
    return v;
}

// Decodes the whole Clementine image into one `lines` x `samples` byte block, so only 8-bit
// samples are accepted.
KY_OBJECT read_clementine(ODLTREE input_node, const KylFileFacts& fk, long lines, long samples, long bits)
{
    if (bits != 8)
        return KylReportError(KY_ERR_UNSUPPORTED, "%s: Clementine decompression software does not support %ld SAMPLE_BITS",
                              kRead, bits),
               nullptr;
    StreamGuard sg;
    sg.stream = KylOpenStream(fk.data_file, fk.record_type, fk.record_bytes, fk.file_records, "r");
    if (!sg.stream) return KylReportError(ky_errno, "%s: KylOpenStream returned error.", kRead), nullptr;
    // The decompressor reads from the stream's current position to the end of the file, so the
    // seek to the header at `fk.offset` must come first.
    if (KylSeek(sg.stream, fk.offset) != 0)
        return KylReportError(KY_ERR_FILE, "%s: KylSeek returned error, aborting.", kRead), nullptr;
    long size = 0;
    // The product is the byte size of the block; overflow or a non-positive result stops before
    // allocating.
    if (__builtin_mul_overflow(lines, samples, &size) || size < 1)
        return KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: LINES %ld x LINE_SAMPLES %ld is not an image size.", kRead,
                              lines, samples),
               nullptr;
    PTR data = KyMalloc(size);
    if (!data) return KylReportError(KY_ERR_NO_MEMORY, "%s: KyMalloc failed to allocate %ld bytes for image! Out of memory!", kRead, size), nullptr;
    // On failure the decoder has already reported, so only the buffer is released here.
    if (KylClementineJPEGDecompress(data, lines, samples, sg.stream->fp) != 0) {
        KyFree(data);
        return nullptr;
    }
    // The returned label describes the decoded bytes: no `ENCODING_TYPE`, a ratio of `1.00`, and a
    // `SAMPLE_TYPE` rewritten by `KylImageByteType`.
    ODLTREE label = KyCopyTree(input_node, KY_COPY_NO_COMMENTS | KY_COPY_NO_SDT);
    KyDeleteKwd("ENCODING_TYPE", label);
    KyStrtoKwdValue("ENCODING_COMPRESSION_RATIO", label, "1.00");
    // The decoded bytes are delivered as every image's 8-bit samples are.
    char* sample_type = nullptr;
    if (KyKwdValuetoStr("SAMPLE_TYPE", label, &sample_type) == 0 && sample_type)
        KyStrtoKwdValue("SAMPLE_TYPE", label, KylImageByteType(sample_type).c_str());
    return KylNewMemoryObject(label, data, size);
}

// Reads the full window 1..lines by 1..samples through an image handle and then deletes the window
// keywords, so the object's label looks like that of a whole image.
KY_OBJECT read_previous_pixel(ODLTREE input_node, long lines, long samples)
{
    KY_OBJECT handle = KyOpenImage(input_node, 1);
    if (!handle) return nullptr;
    KY_OBJECT image = KyReadPartialImage(handle, 1, lines, 1, samples);
    KyCloseImage(handle);
    if (image)
        for (const char* name : {"FIRST_LINE", "FIRST_SAMPLE", "SOURCE_LINES", "SOURCE_LINE_SAMPLES"})
            KyDeleteKwd(name, image->odltree);
    return image;
}

// Decodes the HFD records (one per line, from fk.offset) through the tree at
// *current. Lines whose codes end early keep zeros where nothing was decoded;
// they are counted in a warning, as are lines after the records end, and
// *short_data tells whether a warning was left. false after the report that
// not even the first record could be read.
bool feed_hfd(KyStreamStruct* stream, const KylFileFacts& fk, const NODE* tree, long lines, long samples,
              long prefix, long suffix, ODLTREE* current, bool* short_data)
{
    *short_data = false;
    // Each record decodes to prefix, samples and suffix together; e.g. prefix 2, samples 100,
    // suffix 0 gives 102 bytes, and a line counts as short when fewer than 102 bytes decode.
    const long line_bytes = prefix + samples + suffix;
    std::vector<unsigned char> line(static_cast<size_t>(line_bytes));
    long short_lines = 0, first_short = 0;
    for (long l = 1; l <= lines; ++l) {
        char* record = nullptr;
        long n = 0;
        // Only the first line passes `fk.offset`; later lines pass -1 instead of a position,
        // taking the records in sequence. An empty record is treated like a read failure.
        if (KylReadStream(stream, 0, &record, l == 1 ? fk.offset : -1, &n) != 0 || n <= 0) {
            // Failing on the first record is fatal; failing later keeps the lines already fed and
            // reports (l - 1) x samples of lines x samples samples.
            if (l == 1) return KylReportError(KY_ERR_FILE, "%s: KylReadStream returned error, aborting.", kRead), false;
            KylReportShortData(kRead, (l - 1) * samples, lines * samples, samples, "lines");
            *short_data = true;
            return true;
        }
        // Zeroing before each decode is what makes samples the codes never reach come out as 0
        // instead of the previous line's values.
        std::memset(line.data(), 0, line.size());
        const long decoded = KylHFDDecodeLine(reinterpret_cast<unsigned char*>(record), line.data(), &n, &line_bytes, tree);
        // The post-increment is 0 only on the first short line, so `first_short` records that line
        // and later ones only add to the count.
        if (decoded < prefix + samples && short_lines++ == 0) first_short = l;
        // Only the sample bytes reach the SDT; the prefix bytes are skipped and the suffix is
        // never fed.
        KylProcessSDT(reinterpret_cast<PTR>(line.data() + prefix), samples, current);
    }
    if (short_lines > 0)
        KylReportError(KY_WARN_DATA_SHORT, "%s: %ld HFD lines end before their last sample, the first at line %ld; "
                       "their missing samples are 0.", kRead, short_lines, first_short);
    *short_data = short_lines > 0;
    return true;
}

}  // namespace

// Validates the keywords, then dispatches: previous-pixel, GIF and Clementine images go to their
// own decoders, while uncompressed and HFD images share one SDT-driven path into a single block of
// converted samples.
KY_OBJECT KyReadImage(ODLTREE input_node, int band)
{
    long lines = 0, samples = 0, bits = 0, bands = 1, prefix = 0, suffix = 0;
    char* sample_type = nullptr;
    int storage = 0, encoding = 0;
    if (KyGetImageKeywords(input_node, &lines, &samples, &bits, &sample_type, &bands, &storage, &prefix, &suffix,
                           &encoding) != 0)
        return nullptr;
    // For a single-band image any `band` argument is taken as 1.
    if (bands < 2)
        band = 1;
    else if (band < 1 || band > bands)
        return KylReportError(KY_ERR_UNSUPPORTED, "%s: out of range band value.", kRead), nullptr;
    // An unknown encoding only sets `ky_errno`; no message is added here.
    if (encoding == KY_UNKNOWN_ENCODING_TYPE) {
        ky_errno = KY_ERR_UNSUPPORTED;
        return nullptr;
    }
    if ((encoding == KY_PREVIOUS_PIXEL || bands >= 2) && (prefix != 0 || suffix != 0))
        return KylReportError(KY_ERR_UNSUPPORTED,
                              "%s: LINE_PREFIX_BYTES and LINE_SUFFIX_BYTES are not supported for multiband or "
                              "Previous Pixel compressed images.",
                              kRead),
               nullptr;
    // Checked before any arithmetic: every size below is a product of these.
    if (lines < 1 || samples < 1 || prefix < 0 || suffix < 0)
        return KylReportError(KY_ERR_INVALID_ARGUMENT,
                              "%s: LINES %ld, LINE_SAMPLES %ld, LINE_PREFIX_BYTES %ld and LINE_SUFFIX_BYTES %ld do not "
                              "describe an image.",
                              kRead, lines, samples, prefix, suffix),
               nullptr;
    if (bands >= 2 && storage == KY_UNKNOWN_BAND_STORAGE_TYPE && band != 1)
        return KylReportError(KY_ERR_UNSUPPORTED, "%s: the band storage type is unknown; only band 1 can be read.",
                              kRead),
               nullptr;
    // Handled before the file facts are read, because the image handle does its own file access.
    if (encoding == KY_PREVIOUS_PIXEL) return read_previous_pixel(input_node, lines, samples);

    KylFileFacts fk;
    if (fk.get(input_node) != 0) return nullptr;
    if (encoding == KY_UNCOMPRESSED && fk.record_type == KY_VARIABLE_LENGTH)
        return KylReportError(KY_ERR_UNSUPPORTED,
                              "%s does not support variable-length record files  except for HFD compressed images.",
                              kRead),
               nullptr;
    if (encoding == KY_HUFFMAN_FIRST_DIFFERENCE && fk.record_type != KY_VARIABLE_LENGTH)
        return KylReportError(KY_ERR_UNSUPPORTED,
                              "%s: HFD compressed images are only supported in variable-length record files.", kRead),
               nullptr;
    if (encoding != KY_UNCOMPRESSED && bands >= 2)
        return KylReportError(KY_ERR_UNSUPPORTED, "%s Compressed multi-band images not supported!", kRead), nullptr;
    // The most pixels a byte of the coded data can give: an LZW code of one
    // bit or more stands for up to 4096 pixels; a Clementine block of 64
    // pixels takes at least one bit (counted eight times over).
    const long pixels_per_byte = encoding == KY_GIF ? 8 * 4096 : 8 * 64 * 8;
    if ((encoding == KY_GIF || encoding == KY_CLEMENTINE_JPEG) &&
        !KylCodedClaimFitsFile(kRead, fk.data_file, fk.offset, lines > LONG_MAX / samples ? LONG_MAX : lines * samples,
                               pixels_per_byte))
        return nullptr;
    if (encoding == KY_GIF) return KylReadImageFromGif(fk.data_file, fk.offset, lines, samples, input_node);
    if (encoding == KY_CLEMENTINE_JPEG) return read_clementine(input_node, fk, lines, samples, bits);

    // Uncompressed and HFD: a working copy described as the plain band.
    const std::string sample_format = KylImageSampleType(kRead, sample_type, bits, KYL_IMAGE_SAMPLES);
    if (sample_format.empty()) return nullptr;
    // The bit-depth check comes after `KylImageSampleType`, so an unusable sample type is reported
    // first.
    if (encoding == KY_HUFFMAN_FIRST_DIFFERENCE && bits != 8)
        return KylReportError(KY_ERR_UNSUPPORTED, "%s: HFD compressed images have 8-bit samples, not SAMPLE_BITS %ld.",
                              kRead, bits),
               nullptr;
    KylBandGeometry g;
    // Works out where the requested band's samples lie in the file (`g.first`, `g.item_bytes`)
    // from the band storage, the prefixes and suffixes, and bits/8 bytes a sample.
    if (!KylImageBandGeometry(kRead, fk.offset, lines, samples, bits / 8, bands, band, storage, prefix, suffix, &g))
        return nullptr;
    std::vector<long> counts;
    if (encoding == KY_HUFFMAN_FIRST_DIFFERENCE && (counts = encoding_counts(kRead, input_node)).empty())
        return nullptr;
    // The deleter frees the HFD tree on every return; for other encodings the pointer stays null.
    std::unique_ptr<NODE, void (*)(NODE*)> tree(nullptr, KylFreeHFDTree);
    if (encoding == KY_HUFFMAN_FIRST_DIFFERENCE) {
        tree.reset(KylCreateHFDTree(counts.data()));
        if (!tree) return KylReportError(KY_ERR_DECOMPRESSED, "%s: KylCreateHFDTree returned NULL.", kRead), nullptr;
    }

    TreeGuard copy;
    copy.tree = KyCopyTree(input_node, KY_COPY_NO_COMMENTS | KY_COPY_NO_SDT);
    if (!copy.tree) return KylReportError(KY_ERR_TREE_SHAPE, "%s: input ODL tree is NULL.", kRead), nullptr;
    // From here on, the copy is changed so that it describes the plain band, with the source
    // format and sample type `KylCreateSDT` needs.
    KyCheckODLTree(copy.tree);
    delete_layout_keywords(copy.tree);
    KyStrtoKwdValue("SAMPLE_TYPE", copy.tree, sample_format.c_str());
    if (!KylCreateSDT(copy.tree, fk.src_format))
        return KylReportError(ky_errno, "%s: CreateSDT returned error.", kRead), nullptr;
    SDT_node* top = KylSDTOf(copy.tree);
    long size = 0;
    // The size is the converted output size, i.e. bytes per converted item times repetitions, so
    // it can differ from the file's byte count when conversion changes the item size.
    if (__builtin_mul_overflow(top->dst.size, top->total_repetitions, &size) || size < 1)
        return KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: the image holds no samples.", kRead), nullptr;
    // The samples the band takes from the file; a Huffman code takes at
    // least one bit a pixel, and its records are counted, not addressed.
    long claimed = 0;
    // For example, 1000 x 1000 samples of 2 bytes claim 2,000,000 bytes from `g.first`. An HFD
    // image with 1000 x 1000 one-byte samples claims only 1000000 / 8 = 125000 bytes, counted from
    // the file start since its records are read in sequence.
    if (__builtin_mul_overflow(lines, samples, &claimed) || __builtin_mul_overflow(claimed, g.item_bytes, &claimed))
        claimed = LONG_MAX;
    if (encoding == KY_HUFFMAN_FIRST_DIFFERENCE ? !KylClaimFitsFile(kRead, fk.data_file, 0, claimed / 8)
                                                : !KylClaimFitsFile(kRead, fk.data_file, g.first, claimed))
        return nullptr;
    PTR data = KyMalloc(size);
    if (!data)
        return KylReportError(KY_ERR_NO_MEMORY, "%s: KyMalloc failed to allocate %ld bytes for image! Out of memory!",
                              kRead, size),
               nullptr;
    const int dst_format = KylDstFormat(fk.src_format);
    // An ASCII destination starts as spaces instead of uninitialised bytes.
    if (dst_format == KY_ASCII_INTERCHANGE_FORMAT) std::memset(data, ' ', static_cast<size_t>(size));

    StreamGuard sg;
    // HFD needs whole records for `KylReadStream`; uncompressed bands are read through a byte
    // stream.
    if (encoding == KY_HUFFMAN_FIRST_DIFFERENCE)
        sg.stream = KylOpenStream(fk.data_file, fk.record_type, fk.record_bytes, fk.file_records, "r");
    else
        sg.stream = KylOpenByteStream(fk.data_file, fk.record_type, fk.record_bytes, fk.file_records);
    if (!sg.stream) {
        KyFree(data);
        return KylReportError(ky_errno, "%s: KylOpenStream returned error.", kRead), nullptr;
    }
    // `current` is the cursor that both feed paths advance as they hand samples to the tree; it
    // writes into `data`.
    ODLTREE compressed = KylCompressSDT(copy.tree);
    ODLTREE current = KylInitializeSDT(compressed, data);
    bool short_data = false;
    if (encoding == KY_HUFFMAN_FIRST_DIFFERENCE) {
        if (!feed_hfd(sg.stream, fk, tree.get(), lines, samples, prefix, suffix, &current, &short_data)) {
            KylFreeSDT(compressed);
            KyFree(data);
            return nullptr;
        }
    } else {
        std::vector<char> scratch;
        bool complete = false;
        const long file_size = KylStreamFileSize(sg.stream);
        // A band starting at or past the end of the file feeds nothing, so `got` is 0 and
        // `complete` stays false, which leads to the band-end report below.
        const long got = file_size >= 0 && g.first >= file_size
                             ? 0
                             : KylFeedBandWindow(sg.stream, g, 1, lines, 1, samples, &current, scratch, &complete);
        if (!complete && got == 0) {
            KylFreeSDT(compressed);
            KyFree(data);
            KylReportBandEnd(kRead, sg.stream, g, band, 1, 1, samples, 0);
            return nullptr;
        }
        // Partial uncompressed data still yields an object, with a short-data warning naming how
        // many bytes arrived.
        short_data = !complete;
        if (!complete) KylReportShortData(kRead, got, lines * samples * g.item_bytes, samples * g.item_bytes, "lines");
    }
    KylFreeSDT(compressed);
    // A short-data warning is kept across rebuilding the label and creating the object, then
    // restored, so it is still the state the caller sees after a successful return.
    KylSavedWarning warning;
    if (short_data) warning.keep();
    KylSDTtoODLTree(copy.tree, dst_format);
    // The label copy passes to the object here; after `release()` the guard frees nothing.
    KY_OBJECT object = KylNewMemoryObject(copy.release(), data, size);
    warning.restore();
    return object;
}

// Accepts only a stand-alone, single-band, uncompressed IMAGE with no line prefixes or suffixes
// and whole-byte samples; each caller supplies its own message for the compressed case. For
// example, `SAMPLE_BITS` 12 is rejected, 16 passes.
bool KylGetSimpleImage(KY_OBJECT image, const char* name, const char* compressed_message, KylSimpleImage* out)
{
    if (!image) return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input KY_Object is NULL.", name), false;
    ODLTREE label = image->odltree;
    if (!label) return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input KY_Object's odltree is NULL.", name), false;
    if (label->parent || label->first_child)
        return KylReportError(KY_ERR_TREE_SHAPE,
                              "%s: input KY_Object's odltree must be a stand-alone IMAGE without parent or sub-objects.",
                              name),
               false;
    long lines = 0, samples = 0, bits = 0, bands = 1, prefix = 0, suffix = 0;
    char* sample_type = nullptr;
    int storage = 0, encoding = 0;
    if (KyGetImageKeywords(label, &lines, &samples, &bits, &sample_type, &bands, &storage, &prefix, &suffix,
                           &encoding) != 0)
        return false;
    if (bands >= 2) return KylReportError(KY_ERR_UNSUPPORTED, "%s: multi-banded images not supported.", name), false;
    if (encoding != KY_UNCOMPRESSED) return KylReportError(KY_ERR_UNSUPPORTED, "%s: %s", name, compressed_message), false;
    if (prefix != 0 || suffix != 0)
        return KylReportError(KY_ERR_UNSUPPORTED, "%s: LINE_PREFIX_BYTES and LINE_SUFFIX_BYTES not supported.", name),
               false;
    if (bits < 8 || bits % 8 != 0)
        return KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: SAMPLE_BITS must be a multiple of 8.", name), false;
    *out = KylSimpleImage{label, lines, samples, bits, sample_type};
    return true;
}

// Copies the window of lines start_line..stop_line and samples start_sample..stop_sample, all
// 1-based and inclusive, of an in-memory image into a new object.
KY_OBJECT KyGetPartialImage(KY_OBJECT simple_image, long start_line, long stop_line, long start_sample,
                            long stop_sample)
{
    static const char* const name = "KyGetPartialImage";
    KylSimpleImage si;
    if (!KylGetSimpleImage(simple_image, name, "compressed IMAGEs not supported.", &si)) return nullptr;
    const long lines = si.lines, samples = si.samples, bits = si.bits;
    const char* sample_type = si.sample_type;
    if (start_line < 1 || start_line > stop_line || stop_line > lines)
        return KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: invalid start_line or stop_line.", name), nullptr;
    if (start_sample < 1 || start_sample > stop_sample || stop_sample > samples)
        return KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: invalid start_sample or stop_sample.", name), nullptr;
    const long sb = bits / 8;
    long whole = 0;
    // Requiring the object's size to equal lines x samples x bytes keeps every row copied below
    // inside `data_ptr`.
    if (__builtin_mul_overflow(lines, samples, &whole) || __builtin_mul_overflow(whole, sb, &whole) ||
        whole != simple_image->size || !simple_image->data_ptr)
        return KylReportError(KY_ERR_SIZE_MISMATCH,
                              "%s: Error! LINES*LINE_SAMPLES*SAMPLE_BITS/8 is unequal to simple_image->size.", name),
               nullptr;
    const long nl = stop_line - start_line + 1, ns = stop_sample - start_sample + 1;
    // Cannot overflow: nl, ns and sb are each no larger than their factor of `whole`, which was
    // checked above.
    const long size = nl * ns * sb;
    PTR data = KyMalloc(size);
    if (!data) {
        KylReportError(KY_ERR_NO_MEMORY, "%s: KyMalloc failed! Out of memory!", name);
        KylOutOfMemory();
    }
    // Row l starts at ((start_line - 1 + l) x samples + start_sample - 1) x sb; e.g. start_line 3,
    // start_sample 5, samples 100 and sb 2 give byte 408 for l = 0.
    for (long l = 0; l < nl; ++l)
        std::memcpy(data + l * ns * sb, simple_image->data_ptr + ((start_line - 1 + l) * samples + start_sample - 1) * sb,
                    static_cast<size_t>(ns * sb));
    ODLTREE out = OdlNewObjDesc("IMAGE", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    KyLongtoKwdValue("LINES", out, nl);
    KyLongtoKwdValue("LINE_SAMPLES", out, ns);
    KyStrtoKwdValue("SAMPLE_TYPE", out, sample_type);
    KyLongtoKwdValue("SAMPLE_BITS", out, bits);
    KyLongtoKwdValue("FIRST_LINE", out, start_line);
    KyLongtoKwdValue("FIRST_LINE_SAMPLE", out, start_sample);
    KyLongtoKwdValue("SOURCE_LINES", out, nl);
    KyLongtoKwdValue("SOURCE_LINE_SAMPLES", out, ns);
    KyLongtoKwdValue("SOURCE_SAMPLE_BITS", out, bits);
    KY_OBJECT object = KylNewMemoryObject(out, data, size);
    // The new object takes the same `profile` value as the source image.
    object->profile = simple_image->profile;
    return object;
}

// Image and qube access of the object access library: whole images (one band
// at a time), rectangular windows through an open image handle, qube bands as
// images and qube spectra, and the read of any object by its class.
//
// Lines, samples and bands are counted from 1; every window (start, stop)
// includes both ends. Objects returned here own their label and data and are
// released with KyDeleteObject; handles are released with KyCloseImage.
//
// Data that end before the object does are not a failure: the object comes
// back with what arrived (the rest zero), after "<reader>: KylReadStream
// returned error, aborting." is printed, and ky_errno is left at
// KY_WARN_DATA_SHORT (905, reported as a warning) with error_string saying how many
// bytes and lines arrived of how many.
// kyl.h pulls this header in; when ky_decomp.h is still in progress at that
// point, the body waits for the next inclusion (the handle needs its
// decoder states complete).
#include "kyl.h"
#include "ky_decomp.h"
#if !defined(KY_IMAGE_H) && defined(KY_CLEMENTINE_HEADER_BYTES)
#define KY_IMAGE_H

// The state of one image opened for windowed reads, kept on appl1 of the
// handle object that KyOpenImage returns. The fields up to `decomp` are the
// public bookkeeping; the last one is the reader's private state.
typedef struct ky_image_handle {
    long image_start_offset;  // start of band 1 as KyGetFileKeywords gives it (bytes; records for VARIABLE_LENGTH)
    char* buf;                // owned sample buffer; the handle object's data_ptr points into it after a fill
    long buf_siz;             // bytes of buf
    long next_line;           // the line a sequential read would deliver next; 1 after opening
    long next_sample;         // previous pixel: the sample after the last one in buf; 1 after opening
    long buf_samples;         // previous pixel: samples decoded into buf (0 = empty); 0 otherwise
    long source_lines;        // LINES of the image
    long source_line_samples; // LINE_SAMPLES of the image
    int bands;                // BANDS (1 when absent)
    int band;                 // the band opened, 1-based
    int band_storage_type;    // ky_band_storage_types_enum
    char sample_bytes;        // bytes of one delivered sample
    char compression_type;    // ky_compression_types_enum
    union {
        ky_PP_struct PP;      // previous pixel
        ky_HFD_struct HFD;    // Huffman first difference
    } decomp;
    void* reader;             // owned private state of the reader (geometry, conversion tree)
} ky_image_handle;

// ---------------------------------------------------------------------------
// Whole images

// Reads one band (1-based; taken as 1 when BANDS < 2) of the IMAGE node of a
// parsed label into a new in-memory IMAGE object whose label describes the
// converted samples (no prefix, suffix, bands or encoding keywords). The
// decoding follows ENCODING_TYPE: uncompressed, Huffman first difference,
// previous pixel (2-byte host-order samples), Clementine or GIF. The
// caller's node is not changed. NULL after a report.
KY_OBJECT KyReadImage(ODLTREE input_node, int band);

// A window of an image already in memory (single band, uncompressed, no
// prefix or suffix, LINES x LINE_SAMPLES x SAMPLE_BITS/8 bytes). NULL after
// a report; reversed ranges are refused (502).
KY_OBJECT KyGetPartialImage(KY_OBJECT simple_image, long start_line, long stop_line, long start_sample,
                            long stop_sample);

// ---------------------------------------------------------------------------
// Windowed access through an image handle

// Opens band `band` (1-based, 1..BANDS) of the IMAGE node for windowed
// reads. Runs KyCheckODLTree on the caller's node in place first (child
// objects of the IMAGE are cut off; SAMPLE_BITS = 8 is added when missing).
// Clementine and GIF images open but cannot be read through the handle.
// Returns the handle object (release it with KyCloseImage), or NULL after a
// report.
KY_OBJECT KyOpenImage(ODLTREE input_node, int band);

// Fills the handle so that its data_ptr points at sample (start_line,
// start_sample) and returns how many consecutive samples are available from
// there: to the end of the line (uncompressed, HFD), to the end of the
// decoded record (previous pixel; the run may reach into following lines).
// 0 after a report; the handle stays usable.
int KyReadImagePixels(KY_OBJECT image_handle_object, long start_line, long start_sample);

// The window start_line..stop_line x start_sample..stop_sample (1-based,
// inclusive, start <= stop, inside the image) as a new in-memory IMAGE
// object with LINES, LINE_SAMPLES, FIRST_LINE, FIRST_SAMPLE, SOURCE_LINES and
// SOURCE_LINE_SAMPLES in its label. Windows may be read in any order; the
// handle stays open. NULL after a report (502 for a window outside the image
// or reversed).
KY_OBJECT KyReadPartialImage(KY_OBJECT image_handle_object, long start_line, long stop_line, long start_sample,
                             long stop_sample);

// The same window converted into the caller's buffer dst of dst_bytes
// bytes, so that a reader of many windows reuses one buffer. Returns the
// bytes written (the window's converted size), or -1 after a report (502
// also when the window does not fit in dst).
long KyReadPartialImageInto(KY_OBJECT image_handle_object, long start_line, long stop_line, long start_sample,
                            long stop_sample, PTR dst, long dst_bytes);

// Releases the handle object and everything it owns. Always 0, also for
// NULL.
int KyCloseImage(KY_OBJECT image_handle_object);

// ---------------------------------------------------------------------------
// Qubes

// One band (1-based) of the core of a three-axis QUBE as a stand-alone IMAGE
// object (LINES, LINE_SAMPLES, SAMPLE_BITS and SAMPLE_TYPE of the converted
// core items). Storage orders (SAMPLE,LINE,BAND), (SAMPLE,BAND,LINE) and
// (BAND,SAMPLE,LINE); suffix items are skipped and never read. NULL after a
// report (520 other orders, 502 band out of range).
KY_OBJECT KyReadImageFromQube(ODLTREE input_node, int band);

// The core values of every band at (line, sample) as a one-column SPECTRUM
// object (ROWS = bands, one COLUMN "SAMPLE"). `band` plays no part. Only the
// items of the spectrum are read from the file. NULL after a report (502 for
// a pixel outside the core).
KY_OBJECT KyReadSpectrumFromQube(ODLTREE input_node, int line, int sample, int band);

// The values of every band at (line, sample) of a multi-band, uncompressed
// IMAGE without prefix or suffix bytes, as a SPECTRUM object like the
// qube's. Runs KyCheckODLTree on the caller's node. NULL after a report
// (520: pixel outside the image, one band, compressed, prefix or suffix
// bytes, unknown storage type, variable-length file).
KY_OBJECT KyReadSpectrumFromImage(ODLTREE input_node, int line, int sample);

// ---------------------------------------------------------------------------
// Reading by class

// Reads the object of a label node whatever its class: ARRAY (KyReadArray),
// COLLECTION, GAZETTEER, PALETTE, SERIES, SPECTRUM, TABLE (KyReadTable),
// HISTOGRAM (KyReadHistogram), IMAGE (KyReadImage, band 1), QUBE
// (KyReadImageFromQube, band 1). Any other class: 520 and NULL. The node
// stays the caller's.
KY_OBJECT KyReadObject(ODLTREE object_node);

#endif

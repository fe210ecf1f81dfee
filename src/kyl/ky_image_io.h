// Internal to the image and qube readers (ky_image.cpp, ky_image_handle.cpp,
// ky_qube.cpp): where the samples of one band lie in a data file, the sample
// formats an image may have, and the read that carries a window of a band
// through a stream decomposition tree.
#ifndef KY_IMAGE_IO_H
#define KY_IMAGE_IO_H

#include <string>
#include <vector>

#include "kyl.h"

// The samples of one band in its data file: sample (l, s) starts at byte
// first + (l - 1) x line_stride + (s - 1) x item_stride and is item_bytes
// long. Every layout the readers serve fits this form:
//
//   layout                         first (from the object's start)  line_stride          item_stride
//   one band, prefix P, suffix X   P                                P + N x sb + X       sb
//   image BAND_SEQUENTIAL          (b - 1) x N x L x sb             N x sb               sb
//   image LINE_INTERLEAVED         (b - 1) x N x sb                 B x N x sb           sb
//   image SAMPLE_INTERLEAVED       (b - 1) x sb                     B x N x sb           B x sb
//   qube (SAMPLE,LINE,BAND)        (b - 1) x P                      R                    c
//   qube (SAMPLE,BAND,LINE)        (b - 1) x R                      R x B + 4 X2 (N+X1)  c
//   qube (BAND,SAMPLE,LINE)        (b - 1) x c                      N x V + 4 X2 (B+X1)  V
//
// (N line samples, L lines, B bands, b the band, sb and c the sample bytes;
// qube rows R = c N + 4 X1, planes P = R L + 4 X2 (N + X1), pixels
// V = c B + 4 X1.) All of it is computed in 64 bits with overflow checks.
struct KylBandGeometry {
    long first = 0;        // byte offset of sample (1, 1) in the file
    long line_stride = 0;  // bytes from a line's first sample to the next line's
    long item_stride = 0;  // bytes from one sample to the next in a line
    long item_bytes = 0;   // bytes of one sample in the file
    long lines = 0;
    long samples = 0;
};

// The image geometry of band `band` for the layouts of the table above
// (storage type KY_UNKNOWN_BAND_STORAGE_TYPE: one band with prefix and
// suffix). `start` is the object's byte offset. false after a report under
// `name` (502) when a size overflows.
bool KylImageBandGeometry(const char* name, long start, long lines, long samples, long sample_bytes, long bands,
                          int band, int storage, long prefix, long suffix, KylBandGeometry* g);

// Whose values a sample format describes.  An IMAGE's 8-bit integer
// samples are bytes 0..255 whatever sign SAMPLE_TYPE gives them (LROC,
// Cassini ISS and other products label their 0..255 bytes LSB_INTEGER or
// SUN_INTEGER).  A QUBE's core items are what CORE_ITEM_TYPE says, signed
// bytes included: its special values and valid range are written in that
// type (CORE_NULL = -128), and its spectra are read back in it.
enum KylSampleOwner { KYL_IMAGE_SAMPLES, KYL_QUBE_ITEMS };

// The SAMPLE_TYPE under which samples of `sample_type` and `bits` are
// converted, decided from the two together: the name must be known and the
// conversion table must hold a numeric row of that size (a 32-bit
// MSB_INTEGER is an integer, never a float); 8-bit samples then as `owner`
// says (KylImageByteType for an image's). Empty after a report under
// `name` (520).
std::string KylImageSampleType(const char* name, const char* sample_type, long bits, KylSampleOwner owner);

// The SAMPLE_TYPE under which an image's 8-bit samples named `sample_type`
// are delivered: "UNSIGNED_INTEGER" for a name of signed integers, the name
// itself (unquoted) otherwise. No checks, no report.
std::string KylImageByteType(const char* sample_type);

// Size of the open file in bytes, or -1 when it cannot be known.
long KylStreamFileSize(KyStreamStruct* stream);

// A stand-alone IMAGE node of lines x samples samples of sample_type and
// sample_bits, with its stream decomposition tree built for the source
// interchange format. NULL after a report ("<name>: CreateSDT returned
// error."). Free it with KylFreeSDT.
ODLTREE KylNewImageSDT(const char* name, long lines, long samples, const char* sample_type, long sample_bits,
                       int src_format);

// Makes `stream` unbuffered, before its first read, when the reads of a
// whole band of g lie far apart (the lines of a band interleaved by line,
// the samples of one interleaved by pixel): each then transfers the band's
// own bytes alone, not a stream buffer's worth of the other bands around
// them (a buffer is a file system block, which may be a megabyte).
void KylUnbufferFarReads(KyStreamStruct* stream, const KylBandGeometry& g);

// Reads lines l0..l1 and samples s0..s1 of the band described by g from
// `stream` (byte-addressed: FIXED_LENGTH or UNDEFINED records) and feeds the
// samples, line after line and contiguous, to the compressed tree at
// *current. `scratch` is reused between calls. Returns the number of wanted
// source bytes that arrived; *complete tells whether all did. Nothing is
// reported.
long KylFeedBandWindow(KyStreamStruct* stream, const KylBandGeometry& g, long l0, long l1, long s0, long s1,
                       ODLTREE* current, std::vector<char>& scratch, bool* complete);

// Reports data that ended early: "<name>: KylReadStream returned error,
// aborting." (printed), then the warning 905 "<name>: the data end early:
// <got> of <want> bytes read (<units got> of <units> <unit_name>)." (not
// printed), which stays in ky_errno and error_string.
void KylReportShortData(const char* name, long got, long want, long unit_bytes, const char* unit_name);

// Reports why a read of band `band` over lines from l0, samples s0..s1 of g
// stopped after `arrived` bytes, in the file's terms: the band, or its
// first line not whole, starts or ends at byte N, beyond the end of FILE (M
// bytes).  A read that failed within the file is "<name>: KylReadStream
// returned error, aborting."  Every reader of a band says it this way, so a
// cut product gives the same reason for one band and for three.
void KylReportBandEnd(const char* name, KyStreamStruct* stream, const KylBandGeometry& g, int band, long l0, long s0,
                      long s1, long arrived);

// Opens the data file for byte-addressed reads: FIXED_LENGTH as labelled,
// STREAM and UNDEFINED as a plain byte stream. VARIABLE_LENGTH files are the
// caller's concern. NULL after a report.
KyStreamStruct* KylOpenByteStream(const char* data_file, int record_type, long record_bytes, long file_records);

#endif

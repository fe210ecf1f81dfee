// Compressed-image decoders of the object access library: Huffman first
// difference (HFD), previous pixel and Clementine. Image access (KyReadImage,
// KyOpenImage, KyReadImagePixels) chooses the decoder from ENCODING_TYPE and
// calls the entries declared here.
//
// Every decoder offers the same pair of entries: a probe that checks what
// comes before the pixel data (the HFD encoding histogram, the previous-pixel
// opening escape, the Clementine header) and reports what is wrong with it,
// and the decode itself. Every bit or byte source knows where its input
// ends: running out of input is a reported failure naming the line, never a
// silent zero.
#ifndef KY_DECOMP_H
#define KY_DECOMP_H

#include <cstdio>

#include "kyl.h"

// ---------------------------------------------------------------------------
// Huffman first difference (huffman_first_diff.cpp)

// One node of an HFD decoding tree. Inner nodes have dn == -1 and two
// children; a leaf has dn = k + 1 for histogram entry k (first difference
// k - 255) and no children.
typedef struct leaf {
    struct leaf* right;  // child reached by a 0 bit
    short dn;            // leaf value 1..512, -1 for inner nodes
    struct leaf* left;   // child reached by a 1 bit
} NODE;

// Per-image HFD state kept by an image handle.
typedef struct ky_HFD_struct {
    NODE* decoding_tree;     // owned; KylFreeHFDTree
    char* line_buffer;       // owned (KyMalloc): one decompressed source line
    long line_buffer_bytes;  // its size
} ky_HFD_struct;

// Number of counts of an HFD encoding histogram that build the code.
#define KY_HFD_HISTOGRAM_COUNTS 511

// The encoding histogram of an IMAGE node: the first object under the
// IMAGE's parent, in label order, of class HISTOGRAM with ITEMS > 510 and a
// NAME matching "*ENCOD*" or a class name holding "ENCOD". NULL when none
// (reported only when the node is not an IMAGE or has no parent). The
// result points into the caller's tree.
ODLTREE KyFindEncodingHistogram(ODLTREE input_node);

// Header probe of HFD data: checks the 511 counts. Returns 0 when they build
// a code (at least one count above zero), else 1 after a report.
int KylHFDProbe(const long* input_histogram);

// Builds the decoding tree from the 511 counts (negative counts count as
// zero). Returns the root, owned by the caller (KylFreeHFDTree), or NULL
// when every count is zero (nothing reported: the caller reports). A single
// non-zero count gives a lone leaf: every pixel of a line then differs from
// the one before by that leaf's difference, with no bits spent.
NODE* KylCreateHFDTree(const long* input_histogram);

// Releases a decoding tree; NULL is allowed.
void KylFreeHFDTree(NODE* input_root);

// Decodes one line: ibuf[0] is the first pixel, the following bytes hold the
// codes of the first differences, most significant bit first. Writes at most
// *nout pixels to obuf and returns how many it wrote; pixels the codes do not
// reach are left as they were, so a result below *nout is a line whose data
// end early (the caller reports it with the line number). Returns -1 after a
// report (ky_errno 502) when *nin or *nout is not positive or an argument is
// NULL.
long KylHFDDecodeLine(const unsigned char* ibuf, unsigned char* obuf, const long* nin, const long* nout,
                      const NODE* input_root);

// KylHFDDecodeLine with the classic result: 1 when done (also for a line
// whose codes end early), 0 after a reported invalid input.
int KylHFDDecompress(const char* ibuf, char* obuf, const long* nin, const long* nout, const NODE* input_root);

// ---------------------------------------------------------------------------
// Previous pixel (prev_pixel.cpp)
//
// Data: one byte d != 255 per sample (sample = previous + d - 127, 16-bit
// wrap-around), or the escape 255 followed by the sample's high and low
// byte. Samples run line after line across record boundaries; the data open
// with an escape. Decoded samples are host-order signed 16-bit integers.

// Decoder state of an open previous-pixel image. The first four fields carry
// the byte stream's state between records; `checkpoints` keeps restart
// points (record position, sample index and these four fields) so that a
// request behind the buffer resumes at the nearest earlier point instead of
// the image start. A zero-filled struct is a valid starting state; release
// it with KylPPRelease.
typedef struct ky_PP_struct {
    short previous_pixel;       // the last decoded sample
    char found_255;             // an escape was read; its value bytes are awaited
    char previous_byte_exists;  // the escape's high byte is held
    unsigned char previous_byte;  // that byte
    void* checkpoints;          // owned restart points; NULL until the first record
} ky_PP_struct;

// Header probe: 0 when `data` (size bytes) opens with the escape 255, else 1
// after the report "%s: first byte in Previous Pixel compressed data was not
// a 255." (710) under `caller`.
int KylPPProbe(const unsigned char* data, long size, const char* caller);

// Decodes `nin` bytes of one record into `out` (room for `out_capacity`
// samples), carrying the escape state in `pp`. Returns the number of samples
// decoded, or -1 when they would not fit (nothing reported).
long KylPPDecodeRecord(ky_PP_struct* pp, const unsigned char* in, long nin, short* out, long out_capacity);

// The previous-pixel fill of an image handle: makes the sample (start_line,
// start_sample) available in `buf` and returns how many samples are buffered
// from it on (the run may reach into following lines); *data_ptr points at
// it. `buf` holds `buf_bytes` bytes; *buf_samples, *next_line and
// *next_sample are the handle's bookkeeping (0, 1, 1 after opening: the
// buffer holds the samples before (next_line, next_sample)). A request
// behind the buffer restarts at the nearest checkpoint at or before it.
// Returns 0 after a report under "KyReadImagePixels" (read or seek failure,
// end of data, data not opening with an escape, a record too large for the
// buffer); the handle stays usable.
long KylPPFill(KyStreamStruct* stream, long image_start_offset, long line_samples, ky_PP_struct* pp,
               char* buf, long buf_bytes, long* buf_samples, long* next_line, long* next_sample,
               long start_line, long start_sample, char** data_ptr);

// Frees the checkpoints and clears the state. NULL is allowed.
void KylPPRelease(ky_PP_struct* pp);

// ---------------------------------------------------------------------------
// Clementine compressed images (clementine.cpp)

// Size of the fixed header in front of the entropy-coded data.
#define KY_CLEMENTINE_HEADER_BYTES 368
// Largest number of lines or samples of a Clementine image.
#define KY_CLEMENTINE_MAX_SIDE 32767L

// Header probe: checks the 368-byte header (`size` bytes available at
// `data`): DC counts at most 12 and AC counts at most 162 symbols forming a
// valid prefix code, DC categories of at most 16, quantiser steps that are
// not zero. Returns 0, or 1 after a report naming the field.
int KylClementineProbe(const unsigned char* data, long size);

// Decodes a whole compressed image held in memory (header and data,
// `size` bytes) into `data_ptr`, `lines` x `samples` bytes. Lines below the
// last whole 32-line panel keep what the caller put there. Returns 0, or 1
// after a report (bad sizes, bad header, no data after the header, data
// ending early or holding a code that matches nothing, with the line).
int KylClementineDecodeMemory(const unsigned char* data, long size, char* data_ptr, long lines, long samples);

// Decodes the compressed image that starts at the current position of `fp`
// and runs to the end of the file, as KylClementineDecodeMemory does.
// Returns 0, or 1 after a report ("clmdcmp: Error reading data string." when
// the file cannot be read).
int KylClementineJPEGDecompress(char* data_ptr, long lines, long samples, FILE* fp);

#endif

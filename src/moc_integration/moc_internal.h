// moc_internal.h - the pieces the MOC driver, its two decoders and their
// tests share: the fragment header, the built-in code tables, the notes and
// the decoder entry points.
#ifndef MOC_INTERNAL_H
#define MOC_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "moc_integration.h"

// ---------------------------------------------------------------------------
// Fragment header: 62 bytes on file, multi-byte numbers little-endian.

constexpr size_t MOC_HEADER_BYTES = 62;
constexpr long MOC_LABEL_BYTES = 2048;

struct msdp_header {
    uint16_t id;
    uint16_t fragment;      // number within the image, the first is 0
    uint16_t down_offset;
    uint16_t down_length;   // lines in this fragment / 16
    uint8_t time[5];
    uint8_t status;         // bit 1: last fragment of the image
    uint8_t cmd[17];        // cmd[0] 21 or 22: an mbr product
    uint8_t context[5];
    uint8_t gain;
    uint8_t offset;
    uint16_t gain_count;
    uint16_t down_total;    // lines of the whole image / 16
    uint8_t edit_start;
    uint8_t edit_length;    // samples per line / 16
    uint8_t compression[8]; // see moc_decompress.cpp
    uint16_t sensors;
    uint8_t other[4];
    uint32_t len;           // bytes of fragment data
};

// The header in its 62 file bytes, and back.
msdp_header moc_parse_header(const uint8_t* b);
void moc_format_header(const msdp_header& h, uint8_t* b);

// 8-bit end-around-carry sum of l bytes; CS8EACC2 is 1 when that sum is 255.
int CS8EAC(const uint8_t* d, size_t l);
int CS8EACC2(const uint8_t* dat, size_t len);

// Posts a note (through the label library's message hook) unless the
// message is one a slide show withholds and auto_browse is 1.
void moc_note(int auto_browse, bool withheld, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// ---------------------------------------------------------------------------
// Built-in code tables (moc_tables.cpp).

// Predictive code table i: the code of each byte value, sent least
// significant bit first, its length and its requantisation.  A table the
// decoder does not have has null pointers.
struct moc_pred_table {
    const uint16_t* bits;
    const uint8_t* lens;
    const uint8_t* requant;
};
constexpr int MOC_PRED_TABLES = 8;
extern const moc_pred_table moc_pred_tables[MOC_PRED_TABLES];

// Transform coefficient table: size entries (entry 0 the negative escape,
// size - 1 the positive one, n the coefficient n - size / 2), their code
// lengths and codes (sent least significant bit first).  Null lens and codes:
// the decoder does not have the table.
struct moc_coef_table {
    int size;
    const uint8_t* lens;
    const uint32_t* codes;
};
constexpr int MOC_COEF_TABLES = 8;
extern const moc_coef_table moc_coef_tables[MOC_COEF_TABLES];

// trans[u * 16 + v]: the place of coefficient (u, v) of a block in sending
// order (rising u^2 + v^2, the smaller row first on a tie).
extern const uint8_t* const moc_trans;  // 256 entries

// ---------------------------------------------------------------------------
// Predictive decoding (moc_predictive.cpp).

// The flattened decode tables of one code table.
struct moc_pred_decoder {
    uint8_t code[256];   // bit 0 / bit 1: the zero / one side is an inner node
    uint8_t left[256];   // zero side: inner node number or symbol
    uint8_t right[256];  // one side: likewise
};

// Builds the decode tables of predictive table n; false when the decoder
// does not have that table (or n is outside 0 to 7).
bool decodeInit(int n, moc_pred_decoder* dec);

// Decodes the collected predictive data into height lines of width samples
// with the decoder dec.  Returns the image rows decoded (got_height of them,
// width each; at most height); ql_error 0, or 1033 when the data ended or no
// sync word was found again (the lines before it are kept).  errors1 grows by
// one for every lost sync.  Memory failures set ql_error 1019 to 1021.
std::vector<uint8_t> predictive_decomp_main(const uint8_t* data, size_t len, long height, long width,
                                            int doSync, unsigned sync, int xpred, int ypred,
                                            const moc_pred_decoder& dec, long* got_height, int* ql_error,
                                            int* errors1, int auto_browse);

// ---------------------------------------------------------------------------
// Transform decoding (moc_transform.cpp).

// Decodes one transform-coded fragment of height x width samples (both
// multiples of 16) with the coefficient tables `tables` (the built-in ones
// when null).  transform: 0 Walsh-Hadamard, 1 cosine, 2 none.  On success
// ql_error is 0 and the image has height x width bytes; otherwise the error
// code is set (a missing table 1032, data exhausted 1031) and the result is
// empty.
std::vector<uint8_t> transform_decomp_main(const uint8_t* data, size_t len, long height, long width,
                                           int transform, int spacing, int numLevels, int* ql_error,
                                           int auto_browse, const moc_coef_table* tables = nullptr);

// The two inverse transforms of one 16 x 16 block, in place: 256
// coefficients (position 0 unsigned) become 256 samples 0 to 255.
void invFwht16x16(const int16_t* in, int16_t* out);
void invFdct16x16(const int16_t* in, int16_t* out);

#endif

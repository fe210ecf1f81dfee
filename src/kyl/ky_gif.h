// GIF reader of the object access library: GIF 87a and 89a files open as
// products with a label tree made for them, and their images decode.
//
// Reader state (byte count, code reader, LZW tables) is process-wide: one
// GIF is read at a time, from one thread.
#ifndef KY_GIF_H
#define KY_GIF_H

#include <cstdio>

#include "kyl.h"

// Builds a PDS3-style label tree for the GIF file open at `fd` (positioned at
// its first byte). Every colour table becomes a TABLE-like object, every
// image an image object with ENCODING_TYPE = GIF, each with a pointer
// keyword in the root giving its 1-based byte position in `filename`.
// Returns a new tree (the caller frees it with OdlFreeTree) or NULL after a
// reported error. The caller closes `fd`.
ODLTREE KylCreateODLTreeFromGif(FILE* fd, char* filename);

// Decodes the image whose LZW minimum code size byte lies at the 0-based
// `file_offset` of `data_filename` into `lines` x `line_samples` colour
// indices. `image_node` must carry ENCODING_TYPE = GIF (exact text).
// Returns a new in-memory object (free with KyDeleteObject) or NULL after a
// reported error. Pixels the data do not reach stay 0.
KY_OBJECT KylReadImageFromGif(char* data_filename, long file_offset, long lines, long line_samples,
                              ODLTREE image_node);

// Reads the LZW minimum code size byte at the current position and decodes
// `len` x `height` pixels into a new KyMalloc block (caller frees it with
// KyFree). With `ignore` nonzero the data are only passed over, up to and
// including their terminating empty sub-block, and NULL is returned.
unsigned char* KylGifReadImage(FILE* fd, int len, int height, int interlace, int ignore);

// Reads `number` (at most 256) RGB triplets into buffer[0..2][i].
// Returns 0, or nonzero after a reported short read.
int KylGifReadColorMap(FILE* fd, int number, unsigned char buffer[3][256]);

// Skips an extension's data sub-blocks up to the empty one (or a read
// failure). Returns 0.
int KylGifDoExtension(FILE* fd, int label);

// Reads one data sub-block into `buf` (room for 255 bytes). Returns its
// size, 0 for the empty sub-block, -1 after a read failure.
int KylGifGetDataBlock(FILE* fd, unsigned char* buf);

// Returns the next `code_size`-bit code (LSB first), or -1 when the data
// have no more bits. With `flag` nonzero resets the code reader, returns 0.
int KylGifGetCode(FILE* fd, int code_size, int flag);

// Returns the next pixel index, -2 at the end code, -1 when no more codes
// can be had (end of data, read failure or corrupt data). With `flag`
// nonzero initialises the decoder for `input_code_size` and returns 0.
int KylGifLWZReadByte(FILE* fd, int flag, int input_code_size);

// Reads `len` bytes; nonzero when all arrived. Counts what arrived.
int KylGifReadOK(FILE* fd, unsigned char* buf, long len);

// Reports `string` as an error (ky_errno 700, printed).
void KylGifError(char* string);
// Reports `string` as information (ky_errno 950, not printed).
void KylGifMsg(char* string);

// Helpers of the tree builder: append the pointer keyword to `root_node` and
// paste the new object as its last child.
void KylGifAddTableObj(ODLTREE root_node, char* table_name, char* filename, long byte_offset, long rows);
void KylGifAddImageObj(ODLTREE root_node, char* image_name, char* filename, long byte_offset, long lines,
                       long line_samples, int interlace);

#endif

// GIF writer of the object access library: saves an 8-bit image held in
// memory as a greyscale GIF87a file (one image, a 256-entry grey colour
// table, LZW-compressed pixels).
//
// The LZW string table is process-wide: one GIF is written at a time.
#ifndef KY_GIF_WRITE_H
#define KY_GIF_WRITE_H

#include <cstdio>

// Largest width or height a GIF can record (its size fields are 16 bits).
#define KY_GIF_MAX_SIDE 65535L

// Writes `Lines` x `Samples` bytes of ImageBuffer (colour index = grey level,
// line after line) to GIFfile, which the caller opened for binary writing
// and closes. Returns 0, or -1 when a byte cannot be written (what was
// written stays) or when the image cannot be a GIF: no pixels, a side above
// 65535, or a NULL stream or buffer (then nothing is written). Nothing is
// reported: the caller tells the user.
int writegif(FILE* GIFfile, long Lines, long Samples, const unsigned char* ImageBuffer);

#endif

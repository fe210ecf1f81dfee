// moc_integration.h - the MOC fragment-file decompressor: turns a compressed
// Mars Orbiter Camera product (a PDS label in its first 2048 bytes, then a
// run of fragments, each a 62-byte header, its data and a checksum byte)
// into an ordinary PDS image file with an attached label and 8-bit samples.
#ifndef MOC_INTEGRATION_H
#define MOC_INTEGRATION_H

#include <cstdint>

// Error codes.  read_moc returns one of the failure codes (all 1000 and
// above) when it produced no usable product; the per-fragment codes are the
// notes a fragment that yields nothing leaves behind.
enum moc_error_code {
    MOC_ERR_HEADER_TOO_LARGE = 1009,  // the label does not fit its records
    MOC_ERR_TREE_NODE = 1017,
    MOC_ERR_TREE_TABLE = 1018,
    MOC_ERR_LINE_BUFFER_1 = 1019,
    MOC_ERR_LINE_BUFFER_2 = 1020,
    MOC_ERR_PRED_IMAGE = 1021,
    MOC_ERR_BITS_TOO_MANY = 1022,
    MOC_ERR_GROUP_LIST = 1023,
    MOC_ERR_NO_ROWS = 1024,           // no fragment, or no fragment decoded
    MOC_ERR_OPEN_INPUT = 1025,
    MOC_ERR_BOTH_MODES = 1026,
    MOC_ERR_COLLECTOR = 1027,
    MOC_ERR_BIT_READER = 1028,
    MOC_ERR_XFORM_IMAGE = 1029,
    MOC_ERR_XFORM_COUNTS = 1030,
    MOC_ERR_XFORM_EXHAUSTED = 1031,
    MOC_ERR_TABLE_MISSING = 1032,     // a code table this decoder does not have
    MOC_ERR_PRED_EXHAUSTED = 1033,
    MOC_ERR_NO_WIDTH = 1034,          // edit_length 0: no samples per line
    MOC_ERR_TABLE_INDEX = 1035,       // predictive table index 8 to 15
    MOC_ERR_RAW_SHORT = 1036,         // raw fragment shorter than its samples
    MOC_ERR_TOO_LARGE = 1037,         // image above moc_max_image_bytes
    MOC_ERR_OUTPUT = 1038             // output file cannot be created or written
};

// The result flags of a decode that produced a product but met problems:
// read_moc then returns (compression kind x 16) | flags | 1, at most 47.
enum moc_result_flag {
    MOC_FLAG_PROBLEM = 1,
    MOC_FLAG_ROWS_DIFFER = 2,      // the label was rewritten with the rows decoded
    MOC_FLAG_PADDED = 4,           // missing fragments were filled with zero rows
    MOC_FLAG_CHECKSUM = 8          // a fragment failed its checksum
};

// True for a read_moc result that left no product to open.
inline bool moc_result_failed(int result) { return result >= 1000; }

// Largest decoded image, in bytes, of one fragment, of the predictive image
// and of the whole output; larger claims are refused with
// MOC_ERR_TOO_LARGE.  256 MiB holds the largest MOC images many times over.
extern int64_t moc_max_image_bytes;

// Decompresses the MOC fragment file in_file into the PDS product out_file
// (which must name another file; it is created or emptied).  auto_browse 1
// withholds most message boxes (a timed slide show).  Returns 0 when nothing
// went wrong; a code of 1000 or above when no product was made
// (MOC_ERR_OPEN_INPUT, MOC_ERR_OUTPUT, MOC_ERR_NO_WIDTH, the label error,
// or, when no row could be decoded, the first fragment's error or
// MOC_ERR_NO_ROWS); otherwise the problem result described above.
int read_moc(char* in_file, char* out_file, int auto_browse);

#endif

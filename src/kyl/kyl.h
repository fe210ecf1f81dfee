// The object access library: reads the objects that a PDS label describes
// (images, tables, qubes, histograms, arrays) into memory through the record
// streams of stream_l.h, converting their items to the host's representation.
//
// This header holds what every part of the library shares: the in-memory
// object, the conversion profile, the enumerations, the vocabulary tables and
// the error convention. Every failing operation composes its message in
// `error_string` ("Name: text"), sets `ky_errno` and calls KyReportError, then
// returns its failure value; callers stop without retrying.
#ifndef KYL_H
#define KYL_H

#include <cstdio>

#include "kyl_sys.h"
#include "stream_l.h"
#include "tagrove3.h"

// ---------------------------------------------------------------------------
// Enumerations (values are compared and stored by the application too)

enum ky_object_class_enum {
    KY_UNKNOWN_CLASS = 0,
    KY_ALIAS = 1,
    KY_ARRAY = 2,
    KY_BIT_COLUMN = 3,
    KY_BIT_ELEMENT = 4,
    KY_COLLECTION = 5,
    KY_COLUMN = 6,
    KY_CONTAINER = 7,
    KY_ELEMENT = 8,
    KY_GAZETTEER = 9,
    KY_HISTOGRAM = 10,
    KY_HISTORY = 11,
    KY_IMAGE = 12,
    KY_PALETTE = 13,
    KY_QUBE = 14,
    KY_SERIES = 15,
    KY_SPECTRUM = 16,
    KY_TABLE = 17
};

enum ky_interchange_format_enum {
    KY_UNKNOWN_INTERCHANGE_FORMAT = 0,
    KY_ASCII_INTERCHANGE_FORMAT = 1,
    KY_BINARY_INTERCHANGE_FORMAT = 2
};

enum ky_table_storage_type_enum {
    KY_UNKNOWN_TABLE_STORAGE_TYPE = 0,
    KY_ROW_MAJOR = 1,
    KY_COLUMN_MAJOR = 2
};

enum ky_compression_types_enum {
    KY_UNKNOWN_ENCODING_TYPE = 0,
    KY_UNCOMPRESSED = 1,
    KY_HUFFMAN_FIRST_DIFFERENCE = 2,
    KY_PREVIOUS_PIXEL = 3,
    KY_CLEMENTINE_JPEG = 4,
    KY_GIF = 5
};

enum ky_band_storage_types_enum {
    KY_UNKNOWN_BAND_STORAGE_TYPE = 0,
    KY_BAND_SEQUENTIAL = 1,
    KY_LINE_INTERLEAVED = 2,
    KY_SAMPLE_INTERLEAVED = 3
};

enum ky_conversion_types_enum {
    KY_NOT_APPLICABLE = 0,
    KY_BINREP = 1,
    KY_MEMCPY = 2,
    KY_ASCII_TO_BINARY = 3,
    KY_BINARY_TO_ASCII = 4
};

enum ky_alignment_type_enum {
    KY_NO_ALIGN = 0,
    KY_ALIGN_EVEN = 1,
    KY_ALIGN_RISC = 2
};

// Machine families whose binary formats count as native.
enum ky_data_type_profiles_enum {
    KY_VAX = 0,
    KY_SUN3 = 1,  // big-endian IEEE
    KY_SUN4 = 1,
    KY_SGI = 1,
    KY_IBM_PC = 2,  // little-endian IEEE
    KY_ULTRIX = 2,
    KY_ALPHA_OSF = 2,
    KY_MAC_IEEE = 2,
    KY_ALPHA_VMS = 3
};

enum ky_join_tables_enum {
    KY_ADD_ROWS = 0,
    KY_ADD_COLUMNS = 1
};

enum ky_process_slice_enum {
    KY_READY_FOR_NEXT_SLICE = 0,
    KY_REACHED_END_OF_SDT = 1
};

enum ky_operation_enum {
    KY_BUILD_SDT_NODE = 0,
    KY_ADJUST_KWDS_TO_MATCH_SDT = 1
};

// PDS data type codes; several names share a code. Codes 12, 23 and 24 are
// not used.
enum ky_PDS_data_types_enum {
    KY_UNKNOWN_DATA_TYPE = 0,
    KY_ASCII_INTEGER = 1,
    KY_ASCII_COMPLEX = 2,
    KY_MSB_BIT_STRING = 3,
    KY_BIT_STRING = 3,
    KY_BOOLEAN = 4,
    KY_CHARACTER = 5,
    KY_IEEE_COMPLEX = 6,
    KY_COMPLEX = 6,
    KY_MAC_COMPLEX = 6,
    KY_SUN_COMPLEX = 6,
    KY_DATE = 7,
    KY_IEEE_REAL = 8,
    KY_FLOAT = 8,
    KY_MAC_REAL = 8,
    KY_REAL = 8,
    KY_SUN_REAL = 8,
    KY_IBM_COMPLEX = 9,
    KY_IBM_INTEGER = 10,
    KY_IBM_UNSIGNED_INTEGER = 11,
    KY_LSB_BIT_STRING = 13,
    KY_VAX_BIT_STRING = 13,
    KY_LSB_INTEGER = 14,
    KY_PC_INTEGER = 14,
    KY_VAX_INTEGER = 14,
    KY_LSB_UNSIGNED_INTEGER = 15,
    KY_PC_UNSIGNED_INTEGER = 15,
    KY_VAX_UNSIGNED_INTEGER = 15,
    KY_MSB_INTEGER = 16,
    KY_INTEGER = 16,
    KY_MAC_INTEGER = 16,
    KY_SUN_INTEGER = 16,
    KY_MSB_UNSIGNED_INTEGER = 17,
    KY_UNSIGNED_INTEGER = 17,
    KY_MAC_UNSIGNED_INTEGER = 17,
    KY_SUN_UNSIGNED_INTEGER = 17,
    KY_PC_COMPLEX = 18,
    KY_PC_REAL = 19,
    KY_TIME = 20,
    KY_VAX_COMPLEX = 21,
    KY_VAX_REAL = 22,
    KY_VAX_DOUBLE = 22,
    KY_VAXG_COMPLEX = 25,
    KY_VAXG_REAL = 26,
    KY_IBM_REAL = 27,
    KY_ASCII_BIT_STRING = 28,
    KY_BCD = 29,
    KY_ASCII_REAL = 99
};

// ---------------------------------------------------------------------------
// Error codes: the value of ky_errno when a condition is reported. Codes of
// KY_WARNING (900) and above are kept in error_string but never printed,
// except KY_WARN_DATA_SHORT.

enum ky_error_codes {
    KY_ERR_MISSING_ARGUMENT = 501,   // null object, node, buffer, name or output pointer
    KY_ERR_INVALID_ARGUMENT = 502,   // argument value invalid or out of range
    KY_ERR_INCONSISTENT_OBJECT = 510,  // is_in_memory, data_ptr and size disagree
    KY_ERR_SIZE_MISMATCH = 511,      // object size disagrees with its keywords
    KY_ERR_UNSUPPORTED = 520,        // class, storage order, compression, format...
    KY_ERR_TREE_SHAPE = 530,         // the tree is not shaped as the operation needs
    KY_ERR_KEYWORD = 531,            // required keyword missing or value unknown
    KY_ERR_KEYWORD_CONFLICT = 532,   // keyword values disagree
    KY_ERR_OVERLAP = 534,            // two data items of one object overlap
    KY_ERR_CONVERSION_REQUEST = 535, // invalid conversion request or profile setting
    KY_ERR_COMPRESSED_FILE = 551,    // data in a compressed file to unpack first
    KY_ERR_KWD_VALUE = 600,          // keyword value cannot be converted
    KY_ERR_FORMAT_KWD = 601,         // unusable FORMAT keyword; default used
    KY_ERR_FILE = 700,               // file cannot be opened, read, written, examined
    KY_ERR_DECOMPRESSED = 710,       // decompressed data disagree with their description
    KY_ERR_NO_MEMORY = 720,
    KY_ERR_NO_TABLE_ENTRY = 730,     // internal table has no entry for the request
    KY_WARNING = 900,
    KY_WARN_FILE_SIZE = 901,         // fixed-length file size != FILE_RECORDS x RECORD_BYTES
    KY_WARN_EMPTY_READ = 902,        // a read returned no bytes before end of file
    KY_WARN_NOT_PDS3 = 903,          // label version is not PDS3
    KY_INFO_BINREP_COUNTERS = 904,   // report of the binary conversion counters
    // The data ended before the object did: the message says how many bytes
    // (and rows or lines) arrived of how many; the object keeps what was read
    // and the fill elsewhere. Also the rows of a STREAM table cut from lines
    // longer than the row. Printed although it is 900 or more, because
    // missing, cut or shifted rows otherwise look like real data.
    KY_WARN_DATA_SHORT = 905,
    KY_INFO = 950,                   // information only
    KY_ERR_LABEL_LIBRARY = 1000      // the label library failed
};

// ---------------------------------------------------------------------------
// The conversion profile: what read data become in memory. Five one-byte
// fields, each holding a value of the enumeration named beside it.

typedef struct ky_profile {
    unsigned char dst_format_for_ASCII_src;   // ky_interchange_format_enum: 1 keep ASCII, 2 to native binary
    unsigned char dst_format_for_binary_src;  // ky_interchange_format_enum
    unsigned char dst_alignment_type;         // ky_alignment_type_enum
    unsigned char data_translation_profile;   // ky_data_type_profiles_enum of the host
    unsigned char check_ASCII_writes;         // 1: check ASCII objects byte by byte before writing
} ky_profile;

// The process-wide profile, starting as {2, 2, 0, 2, 1}. The library only
// reads it, apart from conversions that set it for their own duration.
extern ky_profile Ky_profile;

// ---------------------------------------------------------------------------
// An object read into memory (or a handle for piecewise access).

typedef struct KY_Object {
    ODLTREE odltree;             // owned copy of the label subtree describing data_ptr
    PTR data_ptr;                // owned data block (KyMalloc)
    long size;                   // bytes at data_ptr
    KyStreamStruct* stream_id;   // open stream of handles and output files, else NULL
    int is_in_memory;            // 1: the whole object is at data_ptr
    void* appl1;                 // private state of the operation that made the object
    ky_profile profile;          // the profile in force when the data were converted
} KY_Object;

typedef KY_Object* KY_OBJECT;

// ---------------------------------------------------------------------------
// Vocabulary tables

#define KY_CLASS_TABLE_SIZE 17

// Object class names and their codes, searched in this order (BIT_COLUMN
// before COLUMN, so that a name ending in BIT_COLUMN takes the first).
extern const char* const ky_class_names[KY_CLASS_TABLE_SIZE];
extern const int ky_class_types[KY_CLASS_TABLE_SIZE];

typedef struct ky_alias_translations {
    const char* aliased_name;
    const char* translated_name;
} ky_alias_translations;

#define KY_ALIAS_TABLE_SIZE 2

// IMAGE_LINES and IMAGE_RECORDS are aliases of LINES.
extern const ky_alias_translations Ky_alias_translations[KY_ALIAS_TABLE_SIZE];

// ---------------------------------------------------------------------------
// Error state and reporting

#define KY_ERROR_STRING_SIZE 400

extern int ky_errno;                              // code of the last condition; never reset
extern char error_string[KY_ERROR_STRING_SIZE];   // the message of the last condition
extern FILE* Ky_message_fptr;                     // message stream; NULL: the label library's message hook

// The single exit of every message. Codes of 900 and above return at once
// (KY_WARN_DATA_SHORT excepted). With no message stream chosen the text goes
// to the label library's message hook (OdlPostMessage; ODL_MESSAGE_WARNING
// for warnings, ODL_MESSAGE_ERROR otherwise), whose default writes it and a
// newline to standard error and which the application turns into a box.
// A chosen stream gets the text and one newline (standard error again when
// that write fails). Returns 0, so that a failing check reads
// `return KyReportError(error_string);` where 0 is the failure value.
int KyReportError(const char* input_error_string);

// Composes "fmt" into error_string (cut at the buffer's end), sets ky_errno
// to `code` and reports through KyReportError. Returns 0. The library's
// messages begin with the reporting operation's name: "%s: ...".
int KylReportError(int code, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// After a read whose data ended early (ky_errno KY_WARN_DATA_SHORT): how
// many of the object's units (lines of an image or a band, bands of a
// spectrum, rows of a table) arrived whole, and how many it has, as the
// warning in error_string gives them. false, with both 0, when the last
// report is no such warning or names no units.
bool KyDataShortUnits(long* got, long* wanted);

// Chooses the message stream: message_fptr when given; else message_fname
// opened for appending (on failure standard error, with a notice there);
// else none, so that messages go to the message hook (by default standard
// error). A stream chosen before is not closed. Returns 0.
int KyRouteErrorMessages(const char* message_fname, FILE* message_fptr);

// Ends the program after a failed allocation of a small copy (a name, a
// value, a small array): prints "I'm out of memory and I can't get up!" on
// standard output and exits with status 1.
[[noreturn]] void KylOutOfMemory(void);

// ---------------------------------------------------------------------------
// Objects

// A new object with every field zero, the profile included. Ends the program
// (after reporting 720) when memory is out.
KY_OBJECT KyNewKyObject(void);

// Frees the description tree, the data block, the stream (KylCloseStream: its
// file is closed, its name and buffer freed) and the object. An operation
// that closes the stream itself (KyCloseOutputFile, KyCloseImage) sets
// stream_id to NULL first. appl1 is not freed: the operation that set it
// releases it first. Returns 0, also for NULL.
int KyDeleteObject(KY_OBJECT object);

// ---------------------------------------------------------------------------
// Locating object data

// Where the data of a top-level object (ARRAY, COLLECTION, GAZETTEER,
// HISTOGRAM, HISTORY, IMAGE, PALETTE, QUBE, SERIES, SPECTRUM, TABLE) lie:
// label and data file names (new KyMalloc texts the caller frees, also after
// a failure once they were set), record type (ky_record_type_enum), record
// size (0 for STREAM and UNDEFINED), FILE_RECORDS (0 when absent), the 0-based
// offset of the data for the stream layer (a record index for variable-length
// files) and the interchange format (1 ASCII, 2 binary). The tree is not
// changed. Returns 0, or 1 after a reported failure.
int KyGetFileKeywords(ODLTREE odltreenode, char** label_filename, char** data_filename,
                      int* record_type, long* record_bytes, long* file_records,
                      long* file_offset, int* object_interchange_format);

// Formats the facts KyGetFileKeywords returns into error_string and reports
// them as information (950: nothing printed). Returns 0.
int KyReportFileAttributes(const char* label_filename, const char* data_filename,
                           int record_type, long record_bytes, long file_offset,
                           int object_interchange_format);

// ---------------------------------------------------------------------------
// Companion headers: each part of the library declares its own functions in
// its own header; add one #include line per header here.
// Companion headers
#include "ky_gif.h"
#include "ky_label.h"
#include "binrep.h"
#include "ky_keywords.h"
#include "sdt.h"
#include "kyl_convert.h"
#include "ky_decomp.h"
#include "ky_gif_write.h"
#include "ky_table.h"
#include "ky_object_convert.h"
#include "ky_write.h"
#include "ky_reshape.h"
#include "ky_image.h"
// (end of companion headers)

#endif

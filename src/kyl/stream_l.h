// Record streams: the one door through which the object access library reads
// and writes PDS files (labels, image, table and qube data).
//
// On-disk record formats (what one whole-record read returns):
//   KY_FIXED_LENGTH     records of record_bytes bytes back to back; the rest of
//                       the current record. A file holding record_bytes - 1
//                       bytes per record (its LFs stripped by a binary-mode
//                       transfer) is accepted: whole-record reads add the LF.
//   KY_STREAM           LF-ended text lines; one line with its LF, plus one
//                       directly following CR or LF.
//   KY_VARIABLE_LENGTH  VMS records: 2-byte little-endian signed length n,
//                       n data bytes, one pad byte when n is odd; the n bytes.
//   KY_UNDEFINED_RECORD_TYPE  a plain byte stream; up to buf_siz bytes.
//   KY_GIF_FILE         found only by sniffing; reads deliver nothing.
//
// Positions (current_position, file_offset) count bytes, except for
// VARIABLE_LENGTH, where they count whole records.
//
// Error state is sticky: the first read or seek that fails, or that stops
// inside a record, records its result in `failed`; every later read or seek
// returns that result at once, delivers nothing and leaves the position where
// the failure left it. The caller checks once per object and reports the
// failure with `failed_position`. A clean end of file (no byte of a new record
// read) is not a failure.
#ifndef KYL_STREAM_L_H
#define KYL_STREAM_L_H

#include <cstdio>

// Record format of a stream; the label's RECORD_TYPE names it.
enum ky_record_type_enum {
    KY_UNKNOWN_RECORD_TYPE = 0,  // open for reading: decide from the first 6 bytes
    KY_FIXED_LENGTH = 1,
    KY_STREAM = 2,
    KY_VARIABLE_LENGTH = 3,
    KY_UNDEFINED_RECORD_TYPE = 4,
    KY_GIF_FILE = 5
};

// Bits of KyStreamStruct::flags.
enum ky_stream_flags_enum {
    KY_IS_SEEKABLE = 1,
    KY_MISSING_LAST_RECORD_BYTE = 2
};

// Largest data length a variable-length record can carry: its length field is
// a signed 16-bit number.
#define KY_MAX_VARIABLE_RECORD_BYTES 32767L

// The buffer size of STREAM, UNDEFINED and sniffed streams.
#define KY_STREAM_BUFFER_BYTES 8192L

typedef struct KyStreamStruct {
    char* filename;         // owned; the name under which the file opened
    int record_type;        // ky_record_type_enum in force (the sniffed one after type 0)
    int VMS_record_type;    // always 0
    long record_bytes;      // FIXED: record length; VARIABLE: largest record accepted
    FILE* fp;               // owned open file
    char* buf;              // owned, zero-filled block of buf_siz + 20 bytes
    long buf_siz;           // usable size of buf
    long current_position;  // bytes from the start (VARIABLE: records read)
    int flags;              // ky_stream_flags_enum bits
    int failed;             // 0, or the result (1 or -1) of the first failed read or seek
    long failed_position;   // current_position when that failure happened
    char* io_buf;           // owned stdio buffer of text and variable-length reads, or NULL
    int write_errno;        // 0, or errno of the first failed write (stdio keeps only a flag)
} KyStreamStruct;

// Opens `filename` for reading ("r...", binary) or writing ("w...", created or
// truncated). record_type is 0-4; 0 (read only) sniffs the format from the
// first 6 bytes. record_bytes is the label's RECORD_BYTES (FIXED and
// VARIABLE, at least 1; ignored for STREAM and UNDEFINED); file_records the
// label's FILE_RECORDS or 0 (it only feeds the size check of fixed-length
// files). When the name does not open for reading, the ";1"-suffixed and
// lower-cased spellings of its file-name part are tried. Returns a new
// descriptor positioned at the start, owned by the caller and released with
// KylCloseStream, or NULL after a reported failure.
KyStreamStruct* KylOpenStream(const char* filename, int record_type, long record_bytes,
                              long file_records, const char* read_write_mode);

// Reads one record (bytes_to_read <= 0) or a byte count (honoured by FIXED and
// UNDEFINED only). With *buf_ptr NULL the data go to the stream's own buffer
// and *buf_ptr is set to it; else the caller's buffer must hold what the read
// can deliver (STREAM: buf_siz + 1 bytes; the data are NUL-terminated there).
// file_offset >= 0 seeks first (a record number for VARIABLE); -1 reads on.
// Returns 0, 1 at end of file, -1 on error; *bytes_read holds the bytes
// delivered (STREAM counts every byte, NULs included).
int KylReadStream(KyStreamStruct* stream_id, long bytes_to_read, char** buf_ptr,
                  long file_offset, long* bytes_read);

// Reads on from the current position as many whole records as fit in `room`
// bytes of dst (at least one; the first is the rest of the current record):
// what the same records read one by one through KylReadStream would
// deliver, back to back. FIXED_LENGTH records come with one stdio call
// (records stored without their last byte get their LF back); UNDEFINED
// streams read `room` bytes; STREAM lines and VARIABLE_LENGTH records are
// read one after another while the room left is more than the longest
// record (KylLongestRecord). A record cut short or a failed read ends the run at
// that record, as its own read would: the whole records before it are
// delivered with 0 and the result is returned by the next call (a failure
// sticks), or at once, with any partial bytes of a fixed-length record,
// when no record arrived whole. dst must hold KylLongestRecord bytes at
// least. Returns 0, 1 at end of file, -1 on error.
int KylReadRecords(KyStreamStruct* stream_id, char* dst, long room, long* bytes_read);

// The most bytes one whole-record read (bytes_to_read <= 0) can deliver into
// a caller's buffer: FIXED record_bytes, STREAM buf_siz + 1 (the line's NUL
// included), VARIABLE the longest record accepted, UNDEFINED buf_siz; 0 for a
// GIF stream or NULL.
long KylLongestRecord(const KyStreamStruct* stream_id);

// Writes one record (or run of bytes) in the stream's format: FIXED pads the
// write with zeros to a record boundary; VARIABLE adds the length field and the
// pad byte. Returns 0 or -1.
int KylWriteStream(KyStreamStruct* stream_id, long bytes_to_write, const char* buf,
                   long* bytes_written);

// Writes `count` bytes as they stand, with no record framing; returns the
// bytes written. Every write of a stream goes through here, so that the
// first failure's errno stays in write_errno for the close to name: a full
// disk or a file-size limit, not the bare error flag stdio keeps.
long KylPutBytes(KyStreamStruct* stream_id, const void* bytes, long count);

// Moves to a byte offset (VARIABLE: a record number). For a fixed-length file
// flagged KY_MISSING_LAST_RECORD_BYTE the offset counts RECORD_BYTES-long
// records, as offsets computed from the label do, and is mapped onto the
// shorter records on disk. Returns 0, 1 at end of file, -1 on error.
int KylSeek(KyStreamStruct* stream_id, long file_offset);

// Closes the file and frees name, buffer and descriptor; returns 0. A NULL
// descriptor is ignored.
int KylCloseStream(KyStreamStruct* stream_id);

// A zero-filled descriptor from KyMalloc; ends the program when memory is out.
KyStreamStruct* KylNewStreamDescriptor(void);

#endif

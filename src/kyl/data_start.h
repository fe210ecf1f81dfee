// Where an object's data start in their file: one answer for every record
// format and pointer form, taken by every reader -- the library's reads
// (KyGetFileKeywords), both table windows, the column summary and the plot
// -- so that all of them read an object from the same byte.
//
//   pointer                         FIXED_LENGTH        STREAM            VARIABLE_LENGTH          UNDEFINED
//   ^T = N (a record)               (N-1) x RECORD_BYTES  line N          the data of record N     (N-1) x RECORD_BYTES
//   ^T = ("F", N)                   (the same, in F)
//   ^T = B <BYTES>                  byte B              byte B            byte B, which must be a  byte B
//   ^T = ("F", B <BYTES>)                                                 record's length word or
//                                                                         the first of its data
//
// The records of a STREAM file are its lines, whatever RECORD_BYTES says:
// where the lines are padded to RECORD_BYTES, line N and byte
// (N-1) x RECORD_BYTES + 1 are the same place; where they are not (a
// detached file of header lines of their own lengths), only line N is the
// record the pointer names.  An UNDEFINED file has records only where the
// label gives RECORD_BYTES; without it only record 1 has a place.
#ifndef KYL_DATA_START_H
#define KYL_DATA_START_H

#include <string>

struct KylDataStart {
    long byte = -1;       // byte (from 0) of the object's first data byte; -1 when it has no place
    long record = -1;     // VARIABLE_LENGTH: the record (from 0) whose data begin there
    std::string problem;  // why the start has no place; empty when it has one
};

// The start of the data that a pointer of start location `start` (from 1;
// bytes when `in_bytes`, else records) names in `data_file`, whose records
// are of `record_type` (ky_record_type_enum) and, for FIXED_LENGTH and
// UNDEFINED, `record_bytes` long (RECORD_BYTES; 0 or less when the label
// gives none).  Reads the file only where the place depends on its bytes
// (a STREAM line after the first, any VARIABLE_LENGTH start); a file that
// is not a regular file is then refused, never read.  The problem is a
// sentence that names the pointer's place and the file.
KylDataStart KylLocateDataStart(const char* data_file, int record_type, long record_bytes, unsigned long start,
                                bool in_bytes);

// Empty when `path` is a regular file or is not there; otherwise the
// sentence every reader gives for refusing it (a FIFO, a device, a
// directory).
std::string KylNotRegularFile(const char* path);

#endif

// Writing PDS products: objects held in memory go into a new data file of a
// chosen record format, each with a pointer keyword, and a detached label
// that describes them is written beside it; a detached label and its data
// file can then be joined into one file with an attached label.
//
// Calling order: KyOpenOutputFile; KyWriteObject once per object;
// KyCloseOutputFile; KyDeleteObject on the file object; optionally
// KyCreateAttachedLabel on the label just written.
//
// Files appear only under the names the caller gives, and only complete:
// every output is written through the label library's replacement file
// (odl_replace.h), under a temporary name in its own directory
// (".<name>.XXXXXX") renamed when it is whole, with that class's rules for
// links, files that may not be written and devices.  A failure reports its
// message, removes the temporary file and leaves any older file of the
// output's name as it was.  The data file of an output object goes in place
// together with its label in KyCloseOutputFile, both or neither; a file
// object deleted without being closed leaves nothing behind.
#ifndef KY_WRITE_H
#define KY_WRITE_H

#include "kyl.h"

// A new output file object for `data_filename` in records of record_type
// (1 FIXED_LENGTH, 2 STREAM, 3 VARIABLE_LENGTH, 4 UNDEFINED) of
// record_bytes bytes (above 0 for fixed and variable length; at most 32767
// for variable length).  Its odltree is a FILE node holding PDS_VERSION_ID,
// RECORD_TYPE and, for fixed and variable length, RECORD_BYTES and
// FILE_RECORDS = 0; its stream_id the open (temporary) data stream.  NULL
// after a report (501, 502, or the stream layer's 700).
KY_OBJECT KyOpenOutputFile(const char* data_filename, int record_type, long record_bytes);

// Appends the data of the in-memory `object` to the file and describes it in
// the FILE node: a pointer "^" + the object's class name, ("data file",start)
// with the start in records (fixed, variable) or followed by <BYTES> (stream,
// undefined), and a copy of the object's label as the node's last child (a
// HISTORY object is written as its label text and gets no copy).  The copy
// leaves out structure pointers (^*STRUCTURE): the object's tree describes
// it whole, what they brought in included.  0; 1 when
// the file already holds an object of that class (520); -1 after any other
// reported failure, with the FILE node unchanged.  Binary objects are refused
// in STREAM files; ASCII objects are checked byte by byte when
// Ky_profile.check_ASCII_writes is 1 (printable characters, CR and LF only).
// The object stays the caller's.
int KyWriteObject(KY_OBJECT file_object, KY_OBJECT object);

// Sets FILE_RECORDS (fixed and variable length), closes the data stream
// (stream_id becomes NULL), writes the FILE node as the detached label
// `label_filename` and only then puts the data file and the label under
// their names, both or neither.  0, or -1 after a report; after a failure
// both names hold what they held before.
// label_filename must not name the data file.  The file object stays and is
// freed with KyDeleteObject.
int KyCloseOutputFile(KY_OBJECT file_object, const char* label_filename);

// Writes attached_label_filespec: the label, padded to whole records for a
// fixed-length file, then the whole data file that its object pointers name,
// in the data file's record format.  The label is a copy of `odltree` (not
// changed) or, when odltree is NULL, the label file label_filespec with its
// structure files expanded; a structure pointer whose file is expanded in
// the label gives way to the description it brought in, so that the new
// file reads wherever it is put.  Object
// pointers (those naming a child object of the label's root) become plain
// starts moved past the label; LABEL_RECORDS, when present, and FILE_RECORDS
// count the label's final size, its own growth included.  The output must
// not be the label file or the data file (compared by device and inode), and
// all object pointers must name one data file.  0, or 1 after a report; on
// failure no file is written.
int KyCreateAttachedLabel(ODLTREE odltree, const char* label_filespec, const char* attached_label_filespec);

// Frees the object's tree, its stream (closed) and the object itself, and
// returns its data block, which the caller now owns (KyFree).  NULL for a
// NULL object or one without data.
PTR KyExportObject(KY_OBJECT object);

#endif

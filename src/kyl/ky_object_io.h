// Internal to the object readers (images, qubes, tables, whole-object reads
// and conversions): the in-memory object they hand back, the interchange
// format its data take under the profile, and the file facts of a label
// node with the two names they own.
#ifndef KY_OBJECT_IO_H
#define KY_OBJECT_IO_H

#include <cstring>

#include "kyl.h"

// A new in-memory object over `data` of `size` bytes, labelled by `label`;
// the object owns both from now on (KyDeleteObject frees them). `profile` is
// the one the data were converted under. Never NULL (KyNewKyObject ends the
// program when memory runs out).
KY_OBJECT KylNewMemoryObject(ODLTREE label, PTR data, long size, const ky_profile& profile = Ky_profile);

// The interchange format data of `src_format` take once converted under the
// current profile.
int KylDstFormat(int src_format);

// A new destination buffer of `size` bytes holding the fill of dst_format:
// blanks for ASCII, zeros for binary, so that bytes no atom writes are
// defined. NULL after a report under `name` (720) when memory runs out.
PTR KylNewFilledBuffer(long size, int dst_format, const char* name);

// Whether a label's claim of `claimed` source bytes, starting at byte
// `start` of the file `filename`, is close enough to what the file holds to
// be read. A file that ends early is still read (the missing part keeps the
// fill, with the data-short warning), but the buffer for the claim must stay
// in proportion to the data: up to four times the bytes the file has from
// `start`, plus 64 MiB, are accepted. Beyond that: false after a report under
// `name` (511) naming both sizes. Claims of 64 MiB or less pass unexamined;
// a larger claim on a file that cannot be examined is refused (700).
bool KylClaimFitsFile(const char* name, const char* filename, long start, long claimed);

// Whether `pixels` decoded pixels can come from the bytes the file
// `filename` holds from byte `start`, for an encoding that gives at most
// `pixels_per_byte` pixels for a byte of its data (LZW: a code of at least
// one bit stands for at most 4096 pixels). false after a report under `name`
// (511); a file that cannot be examined is let through (the coded readers
// open it, and report its absence, before they allocate).
bool KylCodedClaimFitsFile(const char* name, const char* filename, long start, long pixels, long pixels_per_byte);

// What KyGetFileKeywords says about the file holding an object. Owns the two
// names it hands out and frees them when it goes.
struct KylFileFacts {
    char* label_file = nullptr;
    char* data_file = nullptr;
    int record_type = 0;
    long record_bytes = 0;
    long file_records = 0;
    long offset = 0;  // start of the object in the data file
    int src_format = 0;
    KylFileFacts() = default;
    KylFileFacts(const KylFileFacts&) = delete;
    KylFileFacts& operator=(const KylFileFacts&) = delete;
    ~KylFileFacts()
    {
        KyFree(label_file);
        KyFree(data_file);
    }
    // KyGetFileKeywords for `node`: 0, or nonzero after its report.
    int get(ODLTREE node)
    {
        return KyGetFileKeywords(node, &label_file, &data_file, &record_type, &record_bytes, &file_records, &offset,
                                 &src_format);
    }
};

// Keeps a warning (ky_errno and error_string) across later steps whose
// messages would replace it: keep() after the warning, restore() once the
// last of those steps is done (nothing when none was kept).
struct KylSavedWarning {
    int code = 0;
    char text[KY_ERROR_STRING_SIZE] = {};
    void keep()
    {
        code = ky_errno;
        std::memcpy(text, error_string, sizeof text);
    }
    void restore() const
    {
        if (!code) return;
        std::memcpy(error_string, text, sizeof text);
        ky_errno = code;
    }
};

// The label facts of a simple image: a stand-alone IMAGE (no parent, no
// sub-objects) of one band, uncompressed, without line prefix or suffix,
// whose samples are whole bytes.
struct KylSimpleImage {
    ODLTREE label = nullptr;     // the object's own label
    long lines = 0;
    long samples = 0;
    long bits = 0;               // SAMPLE_BITS, a multiple of 8
    char* sample_type = nullptr; // points into label
};

// Checks that `image` is a simple image and fills *out. false after a
// report under `name`; a compressed image is refused with
// "<name>: <compressed_message>".
bool KylGetSimpleImage(KY_OBJECT image, const char* name, const char* compressed_message, KylSimpleImage* out);

// Builds the decomposition tree of `copy` for source `format` under
// `profile`, with the destination format of the source's kind set to the
// source format, so that nothing is converted; Ky_profile is as before on
// return. false after the report "<name>: CreateSDT returned error.", with
// the copy then released (KylFreeSDT).
bool KylBuildUnconvertedSDT(ODLTREE copy, int format, const ky_profile& profile, const char* name);

// The stream step of a whole-object read, once the tree is built on `copy`
// (KylCreateSDT) and `buffer` holds the destination fill: opens the data
// file `f` names, reads from byte `start` (records for VARIABLE_LENGTH),
// carries object_bytes source bytes through a compressed copy of the tree
// into buffer, and rewrites copy's label for dst_format (KylSDTtoODLTree).
// row_bytes and name as for KylProcessStream; a failed first read is
// reported as "<name>: <first_read_message>". A row-major table of text in
// a STREAM file is read instead a row a line, as KylPlaceStreamRows places
// its rows from the table's start (f.offset), from row first_row (from 0)
// on. Returns 0 when all data arrived (with warning 905 left when rows were
// cut from longer lines or empty lines passed over); 1 when they ended
// early, with the warning (905) in ky_errno and error_string; -1 after a
// report when the file cannot be opened or its first read fails. buffer
// and copy stay the caller's in every case.
int KylStreamObjectData(const KylFileFacts& f, long start, ODLTREE copy, PTR buffer, long object_bytes,
                        long row_bytes, int dst_format, const char* name, const char* first_read_message,
                        long first_row = 0);

// The in-memory counterpart of KylStreamObjectData: carries `bytes` bytes at
// `data` through a compressed copy of the tree built on `copy` into
// `buffer` and rewrites copy's label for dst_format. false after the report
// "<name>: KylProcessSDT returned error." (511) when the bytes end before
// the tree (copy's label is then left alone). buffer and copy stay the
// caller's in every case.
bool KylConvertObjectData(ODLTREE copy, PTR buffer, PTR data, long bytes, int dst_format, const char* name);

// The output files of ky_write.cpp: the new data file that an output file
// object has not put in place yet is given up (its temporary file removed)
// when the object is freed unclosed.
void KylDropOutputFile(KY_OBJECT object);

#endif

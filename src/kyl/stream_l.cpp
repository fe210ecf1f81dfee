// Record streams over PDS files: fixed-length, stream (LF text lines), VMS
// variable-length and undefined records, with the record format sniffed from
// the first 6 bytes when the caller does not know it.
//
// Limits: a fixed record is at most KY_MAX_FIXED_RECORD_BYTES long (the
// stream holds one record in its buffer); a variable-length record at most
// 32767 bytes (its length field is a signed 16-bit number).
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data_start.h"
#include "kyl.h"

namespace {

// A RECORD_BYTES beyond this is a broken label, not a record to buffer.
constexpr long KY_MAX_FIXED_RECORD_BYTES = 256L * 1024 * 1024;

// Room past buf_siz that every stream buffer carries.
constexpr long kBufferSpare = 20;

// The stdio buffer of streams read record after record (see
// give_sequential_buffer).
constexpr size_t kSequentialBufferBytes = 64 * 1024;

const char* record_type_name(int record_type)
{
    switch (record_type) {
    case KY_FIXED_LENGTH: return "FIXED_LENGTH";
    case KY_VARIABLE_LENGTH: return "VARIABLE_LENGTH";
    default: return "other";
    }
}

// Remembers the first failure; every later read or seek returns it at once.
int fail(KyStreamStruct* s, int result)
{
    if (s->failed == 0) {
        s->failed = result;
        s->failed_position = s->current_position;
    }
    return result;
}

char* copy_text(const std::string& text)
{
    char* copy = KyMalloc(static_cast<long>(text.size()) + 1);
    if (copy == nullptr) KylOutOfMemory();
    std::memcpy(copy, text.data(), text.size());
    return copy;
}

void free_descriptor(KyStreamStruct* s)
{
    if (s->fp != nullptr) std::fclose(s->fp);
    std::free(s->io_buf);  // only once the file that used it is closed
    KyFree(s->filename);
    KyFree(s->buf);
    KyFree(reinterpret_cast<char*>(s));
}

// Text lines and variable-length records are read front to back, a few
// bytes per stdio call: a large stdio buffer saves most of the system calls
// of its default block. Fixed-length and undefined files keep the default,
// as windows of images and qube spectra seek between small reads and each
// refill would fetch a whole buffer around them. Without the memory the
// stream keeps the default.
void give_sequential_buffer(KyStreamStruct* s, int record_type)
{
    if (record_type != KY_UNKNOWN_RECORD_TYPE && record_type != KY_STREAM && record_type != KY_VARIABLE_LENGTH) return;
    s->io_buf = static_cast<char*>(std::malloc(kSequentialBufferBytes));
    if (s->io_buf != nullptr && std::setvbuf(s->fp, s->io_buf, _IOFBF, kSequentialBufferBytes) != 0) {
        std::free(s->io_buf);
        s->io_buf = nullptr;
    }
}

// Offset of the file-name part: after the last backslash, or, when there is
// none, after the last slash.
size_t base_name_start(const std::string& path)
{
    size_t pos = path.rfind('\\');
    if (pos == std::string::npos) pos = path.rfind('/');
    return pos == std::string::npos ? 0 : pos + 1;
}

std::string lower_base_name(std::string path)
{
    for (size_t i = base_name_start(path); i < path.size(); ++i)
        path[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(path[i])));
    return path;
}

// Opens `path`, or for reading one of the spellings a PDS volume copied from
// CD may use: NAME;1, name;1, name. The bare base name is never tried in the
// working directory: for a path with a directory part that would silently
// open a different file. Sets `opened` to the name that opened.
FILE* open_with_retries(const std::string& path, bool reading, std::string& opened)
{
    // Only a regular file is read: a device has no end and a FIFO may
    // never be written, so either would hold the reader for good.
    auto open_one = [](const std::string& name) { return OdlOpenRegularFile(name.c_str(), "rb"); };
    FILE* fp = reading ? open_one(path) : std::fopen(path.c_str(), "wb");
    opened = path;
    if (fp != nullptr || !reading) return fp;
    std::string tries[3];
    int count = 0;
    if (path.find(';') == std::string::npos) {
        tries[count++] = path + ";1";
        tries[count++] = lower_base_name(path + ";1");
    }
    tries[count++] = lower_base_name(path);
    for (int i = 0; i < count; ++i) {
        if (tries[i] == path) continue;
        fp = open_one(tries[i]);
        if (fp != nullptr) {
            opened = tries[i];
            return fp;
        }
    }
    return nullptr;
}

// Maps an offset counted in RECORD_BYTES-long records onto a fixed-length
// file whose records lost their last byte on disk.
long missing_byte_file_offset(const KyStreamStruct* s, long offset)
{
    long on_disk = s->record_bytes - 1;
    long record = offset / s->record_bytes;
    long within = std::min(offset % s->record_bytes, on_disk);
    return record * on_disk + within;
}

// Reads one variable-length record into dst (room for record_bytes bytes,
// and for `room` bytes when that is not negative; the pad byte is read
// separately and dropped). Returns 0 with *length set, 1 at a clean end of
// file, -1 after a reported failure.
int read_variable_record(KyStreamStruct* s, char* dst, long room, long* length, const char* who)
{
    *length = 0;
    unsigned char field[2];
    size_t got = std::fread(field, 1, 2, s->fp);
    if (got < 2) {
        if (std::ferror(s->fp)) {
            KylReportError(KY_WARNING,
                           "%s: FREAD() error; didn't read 2 record length bytes.\n"
                           "stream_id->current_position = %ld.",
                           who, s->current_position);
            return -1;
        }
        return 1;  // end of file (a lone trailing byte is no record either)
    }
    // Little-endian and signed on every host.
    int n = static_cast<int16_t>(static_cast<uint16_t>(field[0] | (field[1] << 8)));
    if (n < 0 || n > s->record_bytes || (room >= 0 && n > room)) {
        KylReportError(KY_ERR_FILE,
                       "%s: invalid current variable-length record size: %d\n"
                       " stream_id->record_bytes = %ld,  stream_id->current_position = %ld.",
                       who, n, s->record_bytes, s->current_position);
        return -1;
    }
    size_t data = std::fread(dst, 1, static_cast<size_t>(n), s->fp);
    if (data < static_cast<size_t>(n)) {
        if (std::feof(s->fp)) {
            // The length field promises more than the file holds.
            KylReportError(KY_ERR_FILE,
                           "%s: variable-length record of %d bytes runs past the end of the "
                           "file (%ld bytes left).\nstream_id->current_position = %ld.",
                           who, n, static_cast<long>(data), s->current_position);
        } else {
            KylReportError(KY_ERR_FILE,
                           "%s: FREAD error(); didn't read %d bytes.\n"
                           "stream_id->current_position = %ld.",
                           who, n, s->current_position);
        }
        return -1;
    }
    // The pad byte of an odd record; a last record whose pad is missing is
    // still whole.
    if (n % 2 == 1) (void)getc_unlocked(s->fp);
    *length = n;
    return 0;
}

int read_fixed(KyStreamStruct* s, long bytes_to_read, char* dst, bool own, long* bytes_read)
{
    const bool short_records = (s->flags & KY_MISSING_LAST_RECORD_BYTE) != 0;
    const bool whole_record = bytes_to_read <= 0;
    long count;
    if (!whole_record) {
        count = bytes_to_read;
    } else if (short_records) {
        long on_disk = s->record_bytes - 1;
        count = on_disk - s->current_position % on_disk;
    } else {
        count = s->record_bytes - s->current_position % s->record_bytes;
    }
    // A stripped record gets its LF back, so it needs one byte more room.
    long room = (whole_record && short_records) ? s->buf_siz - 1 : s->buf_siz;
    if (own) count = std::min(count, room);
    size_t got = std::fread(dst, 1, static_cast<size_t>(count), s->fp);
    if (static_cast<long>(got) == count) {
        s->current_position += count;
        *bytes_read = count;
        if (whole_record && short_records) {
            dst[count] = '\n';
            *bytes_read = count + 1;
        }
        return 0;
    }
    if (std::feof(s->fp)) {
        *bytes_read = static_cast<long>(got);
        return got == 0 ? 1 : fail(s, 1);  // a record cut short is a failure
    }
    KylReportError(KY_ERR_FILE,
                   "%s: FREAD returned error\nfile_bytes_to_read = %ld, bytes_read = %ld\n"
                   "stream_id->current_position = %ld\n",
                   "KylReadStream", count, static_cast<long>(got), s->current_position);
    return fail(s, -1);
}

int read_stream_line(KyStreamStruct* s, char* dst, long* bytes_read)
{
    const long limit = s->buf_siz - 1;  // characters of one line at most
    dst[0] = '\0';
    dst[s->buf_siz - 1] = '\0';
    long len = 0;
    int c = 0;
    // Count every byte, NULs included, so that positions match the file.
    while (len < limit && (c = getc_unlocked(s->fp)) != EOF) {
        dst[len++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (len == 0) {
        if (std::ferror(s->fp)) {
            ky_errno = KY_WARN_EMPTY_READ;
            return fail(s, -1);
        }
        return 1;
    }
    s->current_position += len;
    if (len < s->buf_siz - 2) {
        c = getc_unlocked(s->fp);
        if (c == '\n' || c == '\r') {
            dst[len++] = static_cast<char>(c);
            s->current_position += 1;
        } else if (c != EOF) {
            std::ungetc(c, s->fp);
        }
    }
    dst[len] = '\0';
    *bytes_read = len;
    return 0;
}

int read_undefined(KyStreamStruct* s, long bytes_to_read, char* dst, bool own, long* bytes_read)
{
    long count = bytes_to_read > 0 ? bytes_to_read : s->buf_siz;
    if (own) count = std::min(count, s->buf_siz);
    size_t got = std::fread(dst, 1, static_cast<size_t>(count), s->fp);
    if (got > 0) {
        s->current_position += static_cast<long>(got);
        *bytes_read = static_cast<long>(got);
        return 0;
    }
    if (std::feof(s->fp)) return 1;
    KylReportError(KY_WARN_EMPTY_READ,
                   "%s: FREAD returned 0 bytes\nfile_bytes_to_read = %ld\n"
                   "stream_id->current_position = %ld\n",
                   "KylReadStream", count, s->current_position);
    return fail(s, -1);
}

// Writes `count` zero bytes; returns the bytes written.
long write_zeros(KyStreamStruct* s, long count)
{
    static const char zeros[4096] = {};
    long done = 0;
    while (done < count) {
        const long chunk = std::min<long>(count - done, sizeof zeros);
        const long put = KylPutBytes(s, zeros, chunk);
        done += put;
        if (put < chunk) break;
    }
    return done;
}

// FIXED_LENGTH records for KylReadRecords: as many whole records as fit in
// `room` bytes of dst (at least the rest of the current one) with one
// stdio call. Records stored without their last byte are read back to
// back and then spread out, each getting its LF back, as a whole-record
// read returns them. A record cut short ends the reading as its own read
// would: the whole records before it are delivered with 0 and the failure
// is returned by the next call, or at once with the partial bytes when no
// record arrived whole.
int read_fixed_records(KyStreamStruct* s, char* dst, long room, long* bytes_read)
{
    const long gap = (s->flags & KY_MISSING_LAST_RECORD_BYTE) ? 1 : 0;  // the LF a record gets back
    const long rb = s->record_bytes;                                   // bytes delivered per record
    const long on_disk = rb - gap;                                     // file bytes per record
    const long first = on_disk - s->current_position % on_disk;       // file bytes of the current record's rest
    const long more = room > first + gap ? (room - first - gap) / rb : 0;
    const long count = first + more * on_disk;
    const long got = static_cast<long>(std::fread(dst, 1, static_cast<size_t>(count), s->fp));
    const long whole = got < first ? 0 : 1 + (got - first) / on_disk;  // records that arrived whole
    const long whole_bytes = whole == 0 ? 0 : first + (whole - 1) * on_disk;
    if (gap) {
        // From the last record back, so that no record is overwritten
        // before it has moved.
        for (long j = whole - 1; j >= 0; --j) {
            const long from = j == 0 ? 0 : first + (j - 1) * on_disk;
            const long to = j == 0 ? 0 : first + 1 + (j - 1) * rb;
            const long length = j == 0 ? first : on_disk;
            std::memmove(dst + to, dst + from, static_cast<size_t>(length));
            dst[to + length] = '\n';
        }
    }
    s->current_position += whole_bytes;
    *bytes_read = whole_bytes + whole * gap;
    if (got == count) return 0;
    const long partial = got - whole_bytes;
    const bool at_end = std::feof(s->fp) != 0;
    if (!at_end) {
        KylReportError(KY_ERR_FILE,
                       "%s: FREAD returned error\nfile_bytes_to_read = %ld, bytes_read = %ld\n"
                       "stream_id->current_position = %ld\n",
                       "KylReadStream", whole == 0 ? first : on_disk, partial, s->current_position);
        fail(s, -1);
    } else if (partial > 0) {
        fail(s, 1);
    }
    if (whole > 0) return 0;
    if (!at_end) return -1;
    *bytes_read = partial;
    return 1;
}

// STREAM and VARIABLE_LENGTH records for KylReadRecords: read one after
// another into dst while the room left is more than the longest record the
// stream can deliver (at least one record). A caller asks for what its
// object still needs and one longest record more; an object that ends where
// a record ends then takes no record after it, whose damage would be
// reported against a read that succeeded. The read that stops the run (end of
// file or a failure, which sticks) is not repeated: its result comes with
// the next call, as it would have come with the next record's own read.
int read_each_record(KyStreamStruct* s, char* dst, long room, long* bytes_read)
{
    const long longest = KylLongestRecord(s);
    long used = 0;
    do {
        char* at = dst + used;
        long n = 0;
        const int result = KylReadStream(s, 0, &at, -1, &n);
        if (result != 0) {
            if (used > 0) break;
            *bytes_read = n;
            return result;
        }
        used += n;
    } while (room - used > longest);
    *bytes_read = used;
    return 0;
}

// STREAM records for KylReadRecords: the lines of a run are the file's bytes
// back to back, so the bytes the caller still needs (room less one longest
// record) come with one read, however short the lines.  A run that cannot
// hold a longest record more goes line by line.
int read_stream_run(KyStreamStruct* s, char* dst, long room, long* bytes_read)
{
    const long want = room - KylLongestRecord(s);
    if (want < 1) return read_each_record(s, dst, room, bytes_read);
    *bytes_read = 0;
    if (s->failed != 0) return s->failed;
    const long got = static_cast<long>(fread_unlocked(dst, 1, static_cast<size_t>(want), s->fp));
    if (got == 0) {
        if (std::ferror(s->fp)) {
            ky_errno = KY_WARN_EMPTY_READ;
            return fail(s, -1);
        }
        return 1;
    }
    s->current_position += got;
    *bytes_read = got;
    return 0;
}

// The bytes read ahead of a run of variable-length records.
std::vector<unsigned char>& read_ahead_area()
{
    thread_local std::vector<unsigned char> area;
    return area;
}

// VARIABLE_LENGTH records for KylReadRecords from a file that can seek: the
// run's bytes read ahead with one call and taken apart in memory, then the
// file put back after the last record taken.  Whatever is not an ordinary
// whole record (a bad length, a record cut short, the file's end) is left to
// the record-by-record read, which reports it as it always has: at once
// when no record came before it, else with the next call.
int read_variable_run(KyStreamStruct* s, char* dst, long room, long* bytes_read)
{
    const long longest = KylLongestRecord(s);
    if (!(s->flags & KY_IS_SEEKABLE) || s->failed != 0 || room - longest < 1)
        return read_each_record(s, dst, room, bytes_read);
    const long start = std::ftell(s->fp);
    if (start < 0) return read_each_record(s, dst, room, bytes_read);
    // Each record's data at most, its length field and its pad.
    std::vector<unsigned char>& area = read_ahead_area();
    if (area.size() < static_cast<size_t>(room + 3)) area.resize(static_cast<size_t>(room + 3));
    const long got = static_cast<long>(fread_unlocked(area.data(), 1, static_cast<size_t>(room + 3), s->fp));
    long at = 0, used = 0, records = 0;
    while (room - used > longest && got - at >= 2) {
        const int n = static_cast<int16_t>(static_cast<uint16_t>(area[at] | (area[at + 1] << 8)));
        const long pad = n % 2;
        // The pad of the file's last record may be missing.
        if (n < 0 || n > s->record_bytes || got - at - 2 < n + pad) break;
        std::memcpy(dst + used, area.data() + at + 2, static_cast<size_t>(n));
        used += n;
        at += 2 + n + pad;
        ++records;
    }
    if (std::fseek(s->fp, start + at, SEEK_SET) != 0) {
        KylReportError(KY_ERR_FILE, "%s: cannot return to byte %ld of the file after reading ahead.",
                       "KylReadRecords", start + at);
        *bytes_read = 0;
        return fail(s, -1);
    }
    if (records == 0) return read_each_record(s, dst, room, bytes_read);
    s->current_position += records;
    *bytes_read = used;
    return 0;
}

}  // namespace

KyStreamStruct* KylNewStreamDescriptor(void)
{
    KyStreamStruct* s = reinterpret_cast<KyStreamStruct*>(KyMalloc(sizeof(KyStreamStruct)));
    if (s == nullptr) {
        KylReportError(KY_ERR_NO_MEMORY, "%s: KyMalloc failed! Out of memory!",
                       "KylNewStreamDescriptor");
        std::exit(1);
    }
    return s;
}

KyStreamStruct* KylOpenStream(const char* filename, int record_type, long record_bytes,
                              long file_records, const char* read_write_mode)
{
    static const char* const me = "KylOpenStream";
    if (filename == nullptr) {
        KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: filename is NULL", me);
        return nullptr;
    }
    if (record_type < KY_UNKNOWN_RECORD_TYPE || record_type > KY_UNDEFINED_RECORD_TYPE) {
        KylReportError(KY_ERR_UNSUPPORTED, "%s: invalid record_type: %d.", me, record_type);
        return nullptr;
    }
    const char mode = read_write_mode ? read_write_mode[0] : '\0';
    if (mode != 'r' && mode != 'w') {
        KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: read_write_mode must be \"r\" or \"w\".", me);
        return nullptr;
    }
    const bool reading = mode == 'r';
    if (record_type == KY_UNKNOWN_RECORD_TYPE && !reading) {
        KylReportError(KY_ERR_UNSUPPORTED,
                       "%s: can't create a file for write when record_type\n"
                       "is KY_UNKNOWN_RECORD_TYPE ",
                       me);
        return nullptr;
    }
    // A record size of 0 would divide by zero in every position computation.
    if ((record_type == KY_FIXED_LENGTH || record_type == KY_VARIABLE_LENGTH) &&
        record_bytes < 1) {
        KylReportError(KY_ERR_INVALID_ARGUMENT,
                       "%s: record_bytes is %ld for %s records of %s; it must be at least 1.", me,
                       record_bytes, record_type_name(record_type), filename);
        return nullptr;
    }
    if (record_type == KY_FIXED_LENGTH && record_bytes > KY_MAX_FIXED_RECORD_BYTES) {
        KylReportError(KY_ERR_INVALID_ARGUMENT,
                       "%s: record_bytes is %ld for FIXED_LENGTH records of %s; at most %ld "
                       "is supported.",
                       me, record_bytes, filename, KY_MAX_FIXED_RECORD_BYTES);
        return nullptr;
    }

    KyStreamStruct* s = KylNewStreamDescriptor();
    s->filename = copy_text(filename);
    s->record_type = record_type;
    s->record_bytes = (record_type == KY_STREAM || record_type == KY_UNDEFINED_RECORD_TYPE)
                          ? KY_STREAM_BUFFER_BYTES
                          : record_bytes;
    s->current_position = 0;
    s->flags = KY_IS_SEEKABLE;

    std::string opened;
    s->fp = open_with_retries(filename, reading, opened);
    if (s->fp != nullptr && reading) give_sequential_buffer(s, record_type);
    if (s->fp == nullptr) {
        if (const std::string why = reading ? KylNotRegularFile(filename) : std::string(); !why.empty())
            KylReportError(KY_ERR_FILE, "%s: couldn't open %s: %s", me, filename, why.c_str());
        else
            KylReportError(KY_ERR_FILE, "%s: couldn't open %s ", me, filename);
        free_descriptor(s);
        return nullptr;
    }
    if (opened != filename) {
        KyFree(s->filename);
        s->filename = copy_text(opened);
        KylReportError(KY_INFO, "%s: couldn't open %s, but opened %s", me, filename,
                       opened.c_str());
    }

    if (record_type == KY_UNKNOWN_RECORD_TYPE) {
        unsigned char head[6];
        if (std::fread(head, 1, 6, s->fp) < 6) {
            KylReportError(KY_ERR_FILE,
                           "%s: FREAD() failed to read 6 bytes to determine actual record type.",
                           me);
            free_descriptor(s);
            return nullptr;
        }
        if (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0) {
            s->record_type = KY_GIF_FILE;
            s->record_bytes = KY_STREAM_BUFFER_BYTES;
        } else if (head[1] != 0) {
            s->record_type = KY_STREAM;
        } else {
            s->record_type = KY_VARIABLE_LENGTH;
            s->record_bytes = 8190;
        }
        s->buf_siz = KY_STREAM_BUFFER_BYTES;
        // Back to the start of the file that actually opened (not a reopen by
        // a name that may not be this file).
        if (std::fseek(s->fp, 0, SEEK_SET) != 0) {
            KylReportError(KY_ERR_FILE, "%s: couldn't freopen() %s.", me, s->filename);
            free_descriptor(s);
            return nullptr;
        }
    } else {
        if (reading && record_type == KY_FIXED_LENGTH && file_records != 0) {
            struct stat st;
            if (fstat(fileno(s->fp), &st) != 0) {
                KylReportError(KY_ERR_FILE, "%s: fstat returned error.", me);
                free_descriptor(s);
                return nullptr;
            }
            long size = static_cast<long>(st.st_size);
            long full = 0, stripped = 0;
            bool full_ok = !__builtin_mul_overflow(record_bytes, file_records, &full);
            bool stripped_ok = !__builtin_mul_overflow(record_bytes - 1, file_records, &stripped);
            // Records of one byte cannot have lost their LF: that would leave
            // records of no bytes at all.
            if (record_bytes > 1 && stripped_ok && size == stripped) {
                s->flags |= KY_MISSING_LAST_RECORD_BYTE;
                KylReportError(KY_WARN_FILE_SIZE,
                               "%s: Warning: file size is less than FILE_RECORDS * RECORD_BYTES\n"
                               "by exactly FILE_RECORDS bytes. KylReadStream will add an LF at "
                               "the end of\n each record;  assumed to have been stripped off by "
                               "binary-mode ftp.",
                               me);
            } else if (!full_ok || size != full) {
                KylReportError(KY_WARN_FILE_SIZE,
                               "%s: Warning: file size is not equal to  FILE_RECORDS * "
                               "RECORD_BYTES.\nFile may have been corrupted by network transfer "
                               "from another machine.",
                               me);
            }
        }
        switch (record_type) {
        case KY_FIXED_LENGTH: s->buf_siz = s->record_bytes; break;
        case KY_VARIABLE_LENGTH:
            // No record can be longer than its 16-bit length field allows,
            // whatever the label claims.
            s->buf_siz = std::min(s->record_bytes, KY_MAX_VARIABLE_RECORD_BYTES) + 2;
            break;
        default: s->buf_siz = KY_STREAM_BUFFER_BYTES; break;
        }
    }
    s->buf = KyMalloc(s->buf_siz + kBufferSpare);
    if (s->buf == nullptr) {
        KylReportError(KY_ERR_NO_MEMORY, "%s: KyMalloc failed! Out of memory!", me);
        std::exit(1);
    }
    return s;
}

int KylReadStream(KyStreamStruct* stream_id, long bytes_to_read, char** buf_ptr,
                  long file_offset, long* bytes_read)
{
    static const char* const me = "KylReadStream";
    if (stream_id == nullptr) {
        KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: stream_id is NULL.", me);
        return -1;
    }
    if (buf_ptr == nullptr) {
        KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: buf_ptr is NULL.", me);
        return -1;
    }
    if (bytes_read == nullptr) {
        KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: bytes_read is NULL.", me);
        return -1;
    }
    *bytes_read = 0;
    KyStreamStruct* s = stream_id;
    if (s->failed != 0) return s->failed;
    if (file_offset < -1) {
        KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: invalid file_offset: %ld.", me, file_offset);
        return -1;
    }
    if (file_offset >= 0) {
        int result = KylSeek(s, file_offset);
        if (result != 0) {
            KylReportError(KY_ERR_FILE, "%s: KylSeek returned error: %d.", me, result);
            s->failed = -1;
            return -1;
        }
    }
    const bool own = *buf_ptr == nullptr;
    if (own) *buf_ptr = s->buf;
    char* dst = *buf_ptr;

    switch (s->record_type) {
    case KY_FIXED_LENGTH: return read_fixed(s, bytes_to_read, dst, own, bytes_read);
    case KY_STREAM: return read_stream_line(s, dst, bytes_read);
    case KY_UNDEFINED_RECORD_TYPE: return read_undefined(s, bytes_to_read, dst, own, bytes_read);
    case KY_VARIABLE_LENGTH: {
        long n = 0;
        int result = read_variable_record(s, dst, own ? s->buf_siz : -1, &n, me);
        if (result == 1) return 1;
        if (result != 0) return fail(s, result);
        s->current_position += 1;
        *bytes_read = n;
        return 0;
    }
    default:
        // A GIF file has no records: the GIF reader takes the open file. End
        // of file, so that record-by-record readers stop.
        return 1;
    }
}

long KylLongestRecord(const KyStreamStruct* stream_id)
{
    if (stream_id == nullptr) return 0;
    switch (stream_id->record_type) {
    case KY_FIXED_LENGTH: return stream_id->record_bytes;
    case KY_STREAM: return stream_id->buf_siz + 1;
    case KY_VARIABLE_LENGTH: return std::min(stream_id->record_bytes, KY_MAX_VARIABLE_RECORD_BYTES);
    case KY_UNDEFINED_RECORD_TYPE: return stream_id->buf_siz;
    default: return 0;
    }
}

int KylReadRecords(KyStreamStruct* stream_id, char* dst, long room, long* bytes_read)
{
    KyStreamStruct* s = stream_id;
    if (s == nullptr || dst == nullptr || bytes_read == nullptr)
        return KylReadStream(stream_id, 0, &dst, -1, bytes_read);  // reports the missing argument
    switch (s->record_type) {
    case KY_FIXED_LENGTH:
        *bytes_read = 0;
        if (s->failed != 0) return s->failed;
        return read_fixed_records(s, dst, room, bytes_read);
    case KY_UNDEFINED_RECORD_TYPE: return KylReadStream(s, room, &dst, -1, bytes_read);
    case KY_STREAM: return read_stream_run(s, dst, room, bytes_read);
    case KY_VARIABLE_LENGTH: return read_variable_run(s, dst, room, bytes_read);
    default: return KylReadStream(s, 0, &dst, -1, bytes_read);
    }
}

int KylSeek(KyStreamStruct* stream_id, long file_offset)
{
    static const char* const me = "KylSeek";
    if (stream_id == nullptr) {
        KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: stream_id is NULL.", me);
        return -1;
    }
    KyStreamStruct* s = stream_id;
    if (s->failed != 0) return s->failed;
    if (file_offset < 0) {
        KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: invalid file_offset: %ld.", me, file_offset);
        return -1;
    }
    long target = file_offset;
    if (s->record_type == KY_FIXED_LENGTH && (s->flags & KY_MISSING_LAST_RECORD_BYTE))
        target = missing_byte_file_offset(s, file_offset);
    if (target == s->current_position) return 0;

    switch (s->record_type) {
    case KY_FIXED_LENGTH:
    case KY_STREAM:
    case KY_UNDEFINED_RECORD_TYPE:
        if (s->flags & KY_IS_SEEKABLE) {
            // Positions count real file bytes, so the target is a file offset.
            if (fseeko(s->fp, static_cast<off_t>(target), SEEK_SET) != 0) {
                KylReportError(KY_ERR_FILE, "%s: fseek to %ld failed in %s.", me, target,
                               s->filename);
                return fail(s, -1);
            }
            s->current_position = target;
            return 0;
        }
        if (target < s->current_position) {
            KylReportError(KY_ERR_UNSUPPORTED,
                           "%s: can't seek backwards because KY_IS_SEEKABLE bit in "
                           "stream_id->flags isn't set",
                           me);
            return -1;
        }
        while (s->current_position < target) {
            long chunk = std::min(target - s->current_position, s->buf_siz);
            size_t got = std::fread(s->buf, 1, static_cast<size_t>(chunk), s->fp);
            s->current_position += static_cast<long>(got);
            if (static_cast<long>(got) < chunk) {
                if (std::feof(s->fp)) return fail(s, 1);
                KylReportError(KY_ERR_FILE, "%s: FREAD error; didn't read %ld bytes.", me, chunk);
                return fail(s, -1);
            }
        }
        return 0;
    case KY_VARIABLE_LENGTH:
        if (target < s->current_position) {
            if (!(s->flags & KY_IS_SEEKABLE)) {
                KylReportError(KY_ERR_UNSUPPORTED,
                               "%s: can't seek backwards because KY_IS_SEEKABLE bit in "
                               "stream_id->flags isn't set",
                               me);
                return -1;
            }
            if (std::fseek(s->fp, 0, SEEK_SET) != 0) {
                KylReportError(KY_ERR_FILE, "%s: fseek to the start failed in %s.", me,
                               s->filename);
                return fail(s, -1);
            }
            s->current_position = 0;
        }
        while (s->current_position < target) {
            long n = 0;
            int result = read_variable_record(s, s->buf, s->buf_siz, &n, me);
            if (result != 0) return fail(s, result);
            s->current_position += 1;
        }
        return 0;
    default:
        KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: unknown record_type: %d.", me,
                       s->record_type);
        return -1;
    }
}

int KylWriteStream(KyStreamStruct* stream_id, long bytes_to_write, const char* buf,
                   long* bytes_written)
{
    static const char* const me = "KylWriteStream";
    if (stream_id == nullptr) {
        KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: error: stream_id is NULL.", me);
        return -1;
    }
    if (buf == nullptr || bytes_to_write < 1) {
        KylReportError(KY_ERR_MISSING_ARGUMENT,
                       "%s: error: buf is NULL and/or bytes_to_write is < 1.", me);
        return -1;
    }
    if (bytes_written == nullptr) {
        KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: bytes_written is NULL.", me);
        return -1;
    }
    KyStreamStruct* s = stream_id;
    *bytes_written = 0;
    switch (s->record_type) {
    case KY_FIXED_LENGTH: {
        long rest = bytes_to_write % s->record_bytes;
        long zeros = rest == 0 ? 0 : s->record_bytes - rest;
        long put = KylPutBytes(s, buf, bytes_to_write);
        if (put == bytes_to_write) put += write_zeros(s, zeros);
        *bytes_written = put;
        s->current_position += put;
        if (put != bytes_to_write + zeros) {
            KylReportError(KY_ERR_FILE, "%s: fwrite error; didn't write %ld bytes.", me,
                           bytes_to_write + zeros);
            return -1;
        }
        return 0;
    }
    case KY_STREAM:
    case KY_UNDEFINED_RECORD_TYPE: {
        long put = KylPutBytes(s, buf, bytes_to_write);
        *bytes_written = put;
        s->current_position += put;
        if (put != bytes_to_write) {
            KylReportError(KY_ERR_FILE, "%s: fwrite error; didn't write %ld bytes.", me,
                           bytes_to_write);
            return -1;
        }
        return 0;
    }
    case KY_VARIABLE_LENGTH: {
        if (bytes_to_write > s->record_bytes) {
            KylReportError(KY_ERR_INVALID_ARGUMENT,
                           "%s: bytes_to_write must be less than record_bytes.", me);
            return -1;
        }
        // The length field is a signed 16-bit number.
        if (bytes_to_write > KY_MAX_VARIABLE_RECORD_BYTES) {
            KylReportError(KY_ERR_INVALID_ARGUMENT,
                           "%s: bytes_to_write is %ld; a variable-length record holds at most "
                           "%ld bytes.",
                           me, bytes_to_write, KY_MAX_VARIABLE_RECORD_BYTES);
            return -1;
        }
        int length = static_cast<int>(bytes_to_write);
        int total = 2 + length + (length % 2);
        unsigned char* record = reinterpret_cast<unsigned char*>(s->buf);
        record[0] = static_cast<unsigned char>(length & 0xFF);
        record[1] = static_cast<unsigned char>((length >> 8) & 0xFF);
        std::memcpy(record + 2, buf, static_cast<size_t>(length));
        if (length % 2) record[2 + length] = 0;
        long put = KylPutBytes(s, record, total);
        if (put != total) {
            *bytes_written = put;
            KylReportError(KY_ERR_FILE, "%s: fwrite error; didn't write %d bytes.", me, total);
            return -1;
        }
        *bytes_written = total;
        s->current_position += 1;
        return 0;
    }
    default:
        KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: unknown record_type: %d.", me,
                       s->record_type);
        return -1;
    }
}

long KylPutBytes(KyStreamStruct* stream_id, const void* bytes, long count)
{
    if (stream_id == nullptr || stream_id->fp == nullptr || count <= 0) return 0;
    errno = 0;
    const long put = static_cast<long>(std::fwrite(bytes, 1, static_cast<size_t>(count), stream_id->fp));
    if (put < count && stream_id->write_errno == 0) stream_id->write_errno = errno != 0 ? errno : EIO;
    return put;
}

int KylCloseStream(KyStreamStruct* stream_id)
{
    if (stream_id != nullptr) free_descriptor(stream_id);
    return 0;
}

// Where an object's data start (see data_start.h).
#include "data_start.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kyl.h"
#include "odl_format.h"
#include "line_reader.h"

namespace {

using odl::format;

// A regular file read forward a block at a time.
class Blocks {
public:
    // f_ is null when OdlOpenRegularFile refuses or fails, and open() reports that. Reads go
    // through a 64 KiB buffer.
    explicit Blocks(const char* file) : f_(OdlOpenRegularFile(file, "rb")), block_(1 << 16) {}
    ~Blocks()
    {
        if (f_) std::fclose(f_);
    }
    Blocks(const Blocks&) = delete;
    Blocks& operator=(const Blocks&) = delete;

    bool open() const { return f_ != nullptr; }
    long pos() const { return pos_; }

    // The next byte, or -1 at the file's end.
    int next()
    {
        // at_ == len_ means the buffer is used up. It then refills, and a refill of 0 bytes ends
        // the file.
        if (at_ == len_ && !fill()) return -1;
        ++pos_;
        return static_cast<unsigned char>(block_[at_++]);
    }

    // Moves n bytes on; false when the file ends first.
    bool skip(long n)
    {
        while (n > 0) {
            if (at_ == len_ && !fill()) return false;
            // Steps over at most what is left in the buffer at a time. pos_ counts every byte
            // consumed, so pos() is always the offset of the next byte.
            const long here = std::min(n, long(len_ - at_));
            at_ += size_t(here);
            pos_ += here;
            n -= here;
        }
        return true;
    }

private:
    bool fill()
    {
        // fread returns 0 both at the file's end and on a read error, so both look like the end
        // here.
        at_ = 0;
        len_ = std::fread(block_.data(), 1, block_.size(), f_);
        return len_ > 0;
    }
    FILE* f_;
    std::vector<char> block_;
    size_t at_ = 0, len_ = 0;
    long pos_ = 0;
};

std::string cannot_read(const char* file)
{
    std::string why = KylNotRegularFile(file);
    if (!why.empty()) return why;
    // With errno at 0 the message falls back to ENOENT's text, so it always names a reason.
    return format("%s cannot be read: %s.", file, std::strerror(errno ? errno : ENOENT));
}

KylDataStart at(long byte, long record = -1)
{
    KylDataStart s;
    s.byte = byte;
    s.record = record;
    return s;
}

KylDataStart refused(std::string problem)
{
    KylDataStart s;
    s.problem = std::move(problem);
    return s;
}

KylDataStart stream_line(const char* file, unsigned long line)
{
    if (line == 1) return at(0);
    // The lines as every other reader of the file cuts them.
    KylLineReader in(file, 0);
    if (!in.open()) return refused(cannot_read(file));
    unsigned long passed = 0;
    bool unended = false;  // a last line without its line end is a line too
    long n = 0, content = 0;
    bool ended = false;
    // Only lines that end with a line end move the count on. An unended last line stops the loop
    // and is counted only for the message.
    while (passed < line - 1 && in.next(&n, &content, &ended)) {
        if (!ended) {
            unended = true;
            break;
        }
        ++passed;
    }
    if (passed == line - 1) return at(in.pos());
    const unsigned long lines = passed + (unended ? 1 : 0);
    return refused(format("The pointer names line %lu of %s (the records of a STREAM file are its lines), but "
                               "the file holds %lu line%s.",
                               line, file, lines, lines == 1 ? "" : "s"));
}

// The next record's length word: its length through *n, or false at the
// file's end (*n = -1) or at a length word below 0 (*n its value).
bool record_head(Blocks& in, long* n)
{
    const int lo = in.next();
    const int hi = lo < 0 ? -1 : in.next();
    if (hi < 0) {
        *n = -1;
        return false;
    }
    *n = static_cast<short>(static_cast<unsigned short>(lo | (hi << 8)));
    return *n >= 0;
}

std::string broken_record(const char* file, long record, long length)
{
    return format("Record %ld of %s has a length word of %ld: the file's variable-length records end there.",
                       record, file, length);
}

KylDataStart variable_record(const char* file, unsigned long record)
{
    Blocks in(file);
    if (!in.open()) return refused(cannot_read(file));
    long n = 0;
    for (unsigned long k = 1;; ++k) {
        if (!record_head(in, &n)) {
            // A value below -1 is a negative length word. -1 is taken as the file's end.
            if (n < -1) return refused(broken_record(file, long(k), n));
            return refused(format("The pointer names record %lu of %s, but the file's variable-length records "
                                       "end after record %lu.",
                                       record, file, k - 1));
        }
        // The position after the length word is where the record's data begin. The record is
        // returned counted from 0.
        if (k == record) return at(in.pos(), long(k - 1));
        // Record data are padded to an even length: a length of 5 skips 6 bytes.
        if (!in.skip(n + (n & 1)))
            return refused(format("The pointer names record %lu of %s, but the file ends inside record %lu.",
                                       record, file, k));
    }
}

// A byte start in a file of variable-length records: a record's length
// word or the first byte of its data.  A byte inside a record's data would
// make every row straddle the length words that follow, so it is refused
// with the record it falls in.
KylDataStart variable_byte(const char* file, unsigned long byte)
{
    Blocks in(file);
    if (!in.open()) return refused(cannot_read(file));
    const unsigned long want = byte - 1;
    long n = 0;
    for (long k = 1;; ++k) {
        // head is the offset of this record's length word.
        const unsigned long head = static_cast<unsigned long>(in.pos());
        if (!record_head(in, &n)) {
            if (n < -1) return refused(broken_record(file, k, n));
            return refused(format("The pointer names byte %lu of %s, past the file's last variable-length "
                                       "record (it holds %lu bytes).",
                                       byte, file, head));
        }
        const unsigned long data = static_cast<unsigned long>(in.pos());
        // want is counted from 0. Naming the length word or the first data byte both give the
        // data. For a first record, bytes 1 and 3 both give byte 2.
        if (want == head || want == data) return at(long(data), k - 1);
        // The bound includes the pad byte, while the message's range counts from 1 and stops at
        // the last real data byte.
        if (want < data + static_cast<unsigned long>(n + (n & 1)))
            return refused(format(
                "The pointer names byte %lu of %s, inside variable-length record %ld, whose data are bytes %lu to "
                "%lu: an object's data begin with a record's data, so nothing is read from the byte named.",
                byte, file, k, data + 1, data + static_cast<unsigned long>(n)));
        if (!in.skip(n + (n & 1)))
            return refused(format("The pointer names byte %lu of %s, but the file ends inside record %ld.", byte,
                                       file, k));
    }
}

}  // namespace

std::string KylNotRegularFile(const char* path)
{
    // A null kind means a regular file or no file at all. Either way this gives no reason.
    const char* kind = OdlNonRegularKind(path);
    if (!kind) return std::string();
    return format("%s is %s, not a regular file: data are read only from regular files.", path, kind);
}

KylDataStart KylLocateDataStart(const char* data_file, int record_type, long record_bytes, unsigned long start,
                                bool in_bytes)
{
    const char* file = data_file ? data_file : "";
    // Refuses start 0 and any start whose index would not fit a long.
    if (start < 1 || start - 1 > static_cast<unsigned long>(__LONG_MAX__))
        return refused(format("The pointer gives no place in %s: its start location must be 1 or more.", file));
    // Every variable-length start depends on the file's bytes, so those starts always read the
    // file.
    if (record_type == KY_VARIABLE_LENGTH) return in_bytes ? variable_byte(file, start) : variable_record(file, start);
    const long index = static_cast<long>(start - 1);
    // Byte pointers and record 1 need no record size: the index is the byte.
    if (in_bytes || index == 0) return at(index);
    if (record_type == KY_STREAM) return stream_line(file, start);
    long byte = 0;
    if (record_bytes < 1)
        return refused(format("The pointer names record %lu of %s, but the label gives no RECORD_BYTES to "
                                   "place it by.",
                                   start, file));
    // Worked example: record 3 of 512-byte records gives index 2 and byte 1024. A product that
    // would overflow a long is refused rather than wrapped.
    if (__builtin_mul_overflow(index, record_bytes, &byte))
        return refused(format("The pointer names record %lu of %ld-byte records, past the end of any file.",
                                   start, record_bytes));
    return at(byte);
}

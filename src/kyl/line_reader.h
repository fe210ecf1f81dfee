// Where a line of text ends, for every reader that counts or places lines:
// the data start of a record pointer into a STREAM file, the placement of a
// table's rows (the library's reads and every table window, SPREADSHEETs
// included), and a fixed-length table read from its lines.
//
// A line ends at an LF, at a CR LF, or at a CR alone, wherever each stands:
// files whose writers disagree (CR rows with one LF row, a CR-only file
// with a CR LF added at its end) hold every kind at once, and each line
// is taken by its own end.  A CR the file ends on ends its last line.
#ifndef KYL_LINE_READER_H
#define KYL_LINE_READER_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tagrove3.h"

// A file read forward a block at a time and cut into lines: every byte is
// looked at once.
class KylLineReader {
public:
    // The file's bytes from `from` on; no more than `most` of them.
    KylLineReader(const char* file, long from, long most = __LONG_MAX__)
        : f_(file ? OdlOpenRegularFile(file, "rb") : nullptr), pos_(from), unread_(most)
    {
        if (f_ && (from < 0 || std::fseek(f_, from, SEEK_SET) != 0)) {
            std::fclose(f_);
            f_ = nullptr;
        }
        block_.resize(1 << 16);
    }
    ~KylLineReader()
    {
        if (f_)
            std::fclose(f_);
    }
    KylLineReader(const KylLineReader&) = delete;
    KylLineReader& operator=(const KylLineReader&) = delete;

    bool open() const { return f_ != nullptr; }
    // Bytes of the file passed so far, from its start.
    long pos() const { return pos_; }
    // The bytes of the file from the position on; 0 when not known.
    long left() const
    {
        struct stat st;
        return f_ && fstat(fileno(f_), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > pos_
                   ? long(st.st_size - pos_)
                   : 0;
    }

    // The next line: *n its bytes up to and including its line end (or to
    // the file's end), *content those before its line end, *ended whether
    // a line end ended it.  False at the file's end.
    // *text, when given, its first bytes before its line end, no more than
    // `most` of them (a line may run across blocks: they are gathered).
    [[gnu::always_inline]] bool next(long* n, long* content, bool* ended, std::string* text = nullptr,
                                     long most = 0)
    {
        *n = 0;
        *ended = false;
        if (text)
            text->clear();
        int last = -1, before = -1;
        for (;;) {
            if (at_ == len_ && !fill())
                break;
            const char* from = block_.data() + at_;
            const size_t end_at = next_end();
            const bool end = end_at < len_;
            const size_t take = end ? end_at - at_ + 1 : len_ - at_;
            if (text && long(text->size()) < most)
                text->append(from, std::min(take, size_t(most) - text->size()));
            before = take >= 2 ? static_cast<unsigned char>(from[take - 2]) : last;
            last = static_cast<unsigned char>(from[take - 1]);
            at_ += take;
            pos_ += long(take);
            *n += long(take);
            if (end) {
                *ended = true;
                break;
            }
        }
        *content = *n - (*ended ? (last == '\n' && before == '\r' ? 2 : 1) : 0);
        if (text && long(text->size()) > *content)
            text->resize(size_t(*content));  // its line end is no text
        return *n > 0;
    }

    // Hands take(at, n, content, true, bytes) each line from the position on
    // that ends inside the block read, as next() would give it, with its
    // bytes where they lie in the block (valid during the call), while
    // take() returns true; false when it returned false.
    template <class Take>
    [[gnu::always_inline]] bool whole_lines(Take&& take)
    {
        const char* block = block_.data();
        for (size_t end; (end = next_end()) < len_;) {
            const size_t n = end - at_ + 1;
            const long content = long(n) - 1 - (block[end] == '\n' && n >= 2 && block[end - 1] == '\r' ? 1 : 0);
            const long at = pos_;
            at_ = end + 1;
            pos_ += long(n);
            if (!take(at, long(n), content, true, block + (end + 1 - n)))
                return false;
        }
        return true;
    }

    // True when the file has no byte after the position.
    bool at_end() { return at_ == len_ && !fill(); }

private:
    // The next block.  A CR that fills a block's last byte is held back for
    // the next one, so that the byte after every CR is in the block with it
    // (a CR LF is one line end) unless the file ends after the CR.
    bool fill()
    {
        at_ = 0;
        size_t have = 0;
        if (held_) {
            block_[0] = '\r';
            have = 1;
            held_ = 0;
        }
        const size_t want = size_t(std::min(long(block_.size() - have), unread_));
        const size_t got = f_ && want > 0 ? std::fread(block_.data() + have, 1, want, f_) : 0;
        unread_ -= long(got);
        len_ = have + got;
        if (got == want && len_ > 1 && block_[len_ - 1] == '\r') {
            --len_;
            held_ = 1;
        }
        chunk_ = 0;
        ends_ = len_ > 0 ? end_bits(0) : 0;
        return len_ > 0;
    }

    // The line ends of the block are found 64 bytes at a time, a bit each,
    // and taken in order: an index of short lines is looked at as fast as
    // it is read, where a search from every line's start costs more than
    // the read itself.  An LF is a line end, and so is a CR the byte after
    // which is no LF (a CR LF ends its line at the LF): a CR LF file then
    // has a bit a line, as an LF file has.
    std::uint64_t end_bits(size_t from) const
    {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(block_.data()) + from;
        const size_t n = std::min<size_t>(64, len_ - from);
        std::uint64_t lfs = 0, crs = 0;
#if defined(__SSE2__)
        if (n == 64) {
            const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
            for (int k = 0; k < 4; ++k) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
                lfs |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)))) << (16 * k);
                crs |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr)))) << (16 * k);
            }
        } else
#endif
        {
            for (size_t k = 0; k < n; ++k) {
                lfs |= std::uint64_t(p[k] == '\n') << k;
                crs |= std::uint64_t(p[k] == '\r') << k;
            }
        }
        // The byte after the last of these 64 is the next chunk's first:
        // fill() keeps a CR's next byte in the block unless the file ends.
        const std::uint64_t lf_after = n == 64 && from + 64 < len_ && p[64] == '\n' ? 1 : 0;
        return lfs | (crs & ~(lfs >> 1 | lf_after << 63));
    }
    // The next line end of the block from at_ on (the LF of a CR LF); len_
    // when there is none.
    size_t next_end()
    {
        for (;;) {
            if (ends_ != 0) {
                const size_t at = chunk_ + size_t(__builtin_ctzll(ends_));
                ends_ &= ends_ - 1;
                return at;
            }
            if (chunk_ + 64 >= len_)
                return len_;
            chunk_ += 64;
            ends_ = end_bits(chunk_);
        }
    }

    FILE* f_;
    long pos_;
    long unread_;  // bytes the reader may still read
    std::vector<char> block_;
    size_t at_ = 0, len_ = 0;
    size_t chunk_ = 0;        // the 64 bytes of the block whose line ends are in ends_
    std::uint64_t ends_ = 0;  // their CRs and LFs not yet taken, a bit each
    int held_ = 0;            // a CR held back from the block before
};

#endif

// The rows of a STREAM table of text, placed line by line (see
// stream_rows.h).
#include "stream_rows.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tagrove3.h"
#include "text_lines.h"

namespace {

// A file read forward a block at a time, line by line: every byte is
// looked at once.
class Lines {
public:
    // `eol`: the byte that ends a line (an LF; a CR in a file of CR line
    // ends).
    Lines(const char* file, long from, char eol = '\n')
        : f_(file ? OdlOpenRegularFile(file, "rb") : nullptr), pos_(from), eol_(eol) {
        if (f_ && (from < 0 || std::fseek(f_, from, SEEK_SET) != 0)) {
            std::fclose(f_);
            f_ = nullptr;
        }
        block_.resize(1 << 16);
    }
    ~Lines() {
        if (f_) std::fclose(f_);
    }
    Lines(const Lines&) = delete;
    Lines& operator=(const Lines&) = delete;

    bool open() const { return f_ != nullptr; }
    long pos() const { return pos_; }
    // The bytes of the file from the position on; 0 when not known.
    long left() const {
        struct stat st;
        return f_ && fstat(fileno(f_), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > pos_ ? long(st.st_size - pos_)
                                                                                             : 0;
    }

    // The next line: *n its bytes up to and including its line end (or to
    // the file's end), *content those before the line end (an LF, a CR LF,
    // or a CR the file ends on; a CR where CRs end the lines), *ended
    // whether a line end ended it.  False at the file's end.
    [[gnu::always_inline]] bool next(long* n, long* content, bool* ended) {
        *n = 0;
        *ended = false;
        int last = -1, before = -1;
        for (;;) {
            if (at_ == len_ && !fill()) break;
            const char* from = block_.data() + at_;
            const size_t lf_at = next_eol();
            const bool lf = lf_at < len_;
            const size_t take = lf ? lf_at - at_ + 1 : len_ - at_;
            before = take >= 2 ? static_cast<unsigned char>(from[take - 2]) : last;
            last = static_cast<unsigned char>(from[take - 1]);
            at_ += take;
            pos_ += long(take);
            *n += long(take);
            if (lf) {
                *ended = true;
                break;
            }
        }
        *content = *n;
        if (*ended) {
            --*content;
            if (eol_ == '\n' && *n > 1 && before == '\r') --*content;
        } else if (*n > 0 && last == '\r') {
            --*content;
        }
        return *n > 0;
    }

    // Hands take(at, n, content, true) each line from the position on that
    // ends inside the block read, as next() would give it, while take()
    // returns true; false when it returned false.
    template <class Take>
    [[gnu::always_inline]] bool whole_lines(Take&& take) {
        const char* block = block_.data();
        for (size_t lf; (lf = next_eol()) < len_;) {
            const size_t n = lf - at_ + 1;
            const long content = long(n) - 1 - (eol_ == '\n' && n >= 2 && block[lf - 1] == '\r' ? 1 : 0);
            const long at = pos_;
            at_ = lf + 1;
            pos_ += long(n);
            if (!take(at, long(n), content, true)) return false;
        }
        return true;
    }

    // True when the file has no byte after the position.
    bool at_end() { return at_ == len_ && !fill(); }

private:
    bool fill() {
        at_ = 0;
        len_ = f_ ? std::fread(block_.data(), 1, block_.size(), f_) : 0;
        chunk_ = 0;
        eols_ = len_ > 0 ? eol_bits(0) : 0;
        return len_ > 0;
    }

    // The line ends of the block are found 64 bytes at a time, a bit each,
    // and taken in order: an index of short lines is looked at as fast as
    // it is read, where a search from every line's start costs more than
    // the read itself.
    std::uint64_t eol_bits(size_t from) const {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(block_.data()) + from;
        const size_t n = std::min<size_t>(64, len_ - from);
        std::uint64_t bits = 0;
#if defined(__SSE2__)
        if (n == 64) {
            const __m128i eol = _mm_set1_epi8(eol_);
            const auto eols_at = [&](int k) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
                return std::uint64_t(std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, eol))));
            };
            return eols_at(0) | eols_at(1) << 16 | eols_at(2) << 32 | eols_at(3) << 48;
        }
#endif
        for (size_t k = 0; k < n; ++k)
            if (p[k] == static_cast<unsigned char>(eol_)) bits |= std::uint64_t(1) << k;
        return bits;
    }
    // The next line end of the block from at_ on; len_ when there is none.
    size_t next_eol() {
        for (;;) {
            if (eols_ != 0) {
                const size_t at = chunk_ + size_t(__builtin_ctzll(eols_));
                eols_ &= eols_ - 1;
                return at;
            }
            if (chunk_ + 64 >= len_) return len_;
            chunk_ += 64;
            eols_ = eol_bits(chunk_);
        }
    }

    FILE* f_;
    long pos_;
    const char eol_;
    std::vector<char> block_;
    size_t at_ = 0, len_ = 0;
    size_t chunk_ = 0;        // the 64 bytes of the block whose line ends are in eols_
    std::uint64_t eols_ = 0;  // their line ends not yet taken, a bit each
};

// One line that holds more than a row and nothing after it: the file has no
// line ends between its rows, which lie back to back.
void place_back_to_back(long first, long row_len, long rows, long bytes, KylRowPlaces* out) {
    const long whole = std::min(rows, bytes / row_len);
    out->start.reserve(size_t(whole));
    for (long k = 0; k < whole; ++k) out->start.push_back(first + k * row_len);
    out->end = first + whole * row_len;
    if (whole < rows && bytes > whole * row_len) {
        out->cut_row = whole + 1;
        out->cut_bytes = bytes - whole * row_len;
    }
}

// True when the `n` bytes of a delimited row at `at` of `file` hold every
// field, no quote left open (the fields split as every reader splits them).
bool holds_every_field(const char* file, long at, long n, const KylDelimitedRows& d) {
    std::vector<char> text(static_cast<size_t>(n));
    FILE* f = OdlOpenRegularFile(file, "rb");
    const bool read =
        f && std::fseek(f, at, SEEK_SET) == 0 && std::fread(text.data(), 1, text.size(), f) == text.size();
    if (f) std::fclose(f);
    if (!read) return false;
    bool open = false;
    const long fields = long(KylSplitFields(std::string_view(text.data(), text.size()), d.delimiter, &open).size());
    return !open && fields >= d.fields;
}

class LinePlacer {
public:
    LinePlacer(const char* file, long row_len, const KylDelimitedRows* delimited, KylRowPlaces* out)
        : file_(file), row_len_(row_len), delimited_(delimited), out_(out) {}

    // Takes the line of n bytes (content before its line end) at `at`.
    // False when the table's rows end with it.
    [[gnu::always_inline]] bool take(long at, long n, long content, bool ended) {
        ++line_;
        if (ended && content == 0) {
            if (out_->empty_lines++ == 0) {
                out_->first_empty_line = line_;
                out_->first_empty_row = out_->count() + 1;
            }
            return true;
        }
        if (!ended && !last_line_whole(at, content)) {
            out_->cut_row = out_->count() + 1;
            out_->cut_bytes = content;
            return false;
        }
        if (content > row_len_) {
            if (out_->long_lines++ == 0) {
                out_->first_long_row = out_->count() + 1;
                out_->first_long_bytes = content;
            }
        } else if (ended) {
            longest_ = std::max(longest_, content);
        }
        // A line that fills the row is the row's bytes as they stand; a
        // shorter one is its text, blank after it.
        const long held = n >= row_len_ ? row_len_ : content;
        if (held < row_len_) out_->short_rows.emplace_back(out_->count(), held);
        out_->start.push_back(at);
        out_->end = at + n;
        return true;
    }

private:
    // Whether a last line of `content` bytes at `at` that the file ends
    // instead of a line end is a whole row.  What it lacks is measured
    // against the lines before it, whatever ROW_BYTES counts beyond them;
    // a first line against the row, less the CR LF it may lack.
    bool last_line_whole(long at, long content) const {
        if (content >= row_len_) return true;
        if (delimited_) return holds_every_field(file_, at, content, *delimited_);
        if (longest_ >= 0) return content >= longest_;
        return row_len_ - content <= 2;
    }

    const char* const file_;
    const long row_len_;
    const KylDelimitedRows* const delimited_;
    KylRowPlaces* const out_;
    long line_ = 0;
    long longest_ = -1;  // longest line ended by a line end that fits a row
};

// Places the rows line by line, the lines ended by `eol`.
void place_lines(const char* file, long first, long row_len, long rows, char eol, const KylDelimitedRows* delimited,
                 KylRowPlaces* out) {
    Lines in(file, first, eol);
    long n = 0, content = 0;
    bool ended = false;
    if (!in.next(&n, &content, &ended)) return;
    // Lines mostly hold a row each: room for the rows of row_len the file
    // holds, so that the places of a long index are not copied as they
    // grow (more lines than that still fit, less quickly).  Rows of fewer
    // than 16 bytes are counted as 16, so the room never passes half the
    // file's bytes.
    out->start.reserve(size_t(std::min(rows, (in.left() + n) / std::max(row_len, 16L) + 1)));
    LinePlacer placer(file, row_len, delimited, out);
    long at = first;
    const auto more = [&](long line_at, long line_n, long line_content, bool line_ended) __attribute__((always_inline)) {
        return placer.take(line_at, line_n, line_content, line_ended) && out->count() < rows;
    };
    // The lines the block holds whole go straight to the placer; a line
    // running into the next block, and the file's last, line by line.
    while (more(at, n, content, ended) && in.whole_lines(more)) {
        at = in.pos();
        if (!in.next(&n, &content, &ended)) break;
    }
}

} // namespace

long KylRowPlaces::held(long r, long row_len) const {
    if (r < 0 || r >= count()) return 0;
    const auto it = std::lower_bound(short_rows.begin(), short_rows.end(), std::make_pair(r, LONG_MIN));
    if (it != short_rows.end() && it->first == r) return std::min(it->second, row_len);
    return row_len;
}

void KylPlaceStreamRows(const char* file, long first, long row_len, long rows, KylRowPlaces* out,
                        const KylDelimitedRows* delimited) {
    *out = KylRowPlaces{};
    if (rows <= 0 || row_len <= 0 || first < 0) return;
    // The lines end as every reader of the file takes them: LFs (a CR
    // before one belongs to it), or CRs alone where the file holds no LF.
    const char eol = KylLineEndOf(file, first);
    {
        // One line holding more than a row, and nothing after it (its own
        // end aside): the rows lie back to back.
        Lines in(file, first, eol == '\r' ? '\r' : '\n');
        long n = 0, content = 0;
        bool ended = false;
        if (!in.open() || !in.next(&n, &content, &ended)) return;
        if (content > row_len && in.at_end() && !delimited) {
            place_back_to_back(first, row_len, rows, content, out);
            return;
        }
    }
    place_lines(file, first, row_len, rows, eol == '\r' ? '\r' : '\n', delimited, out);
}

std::vector<std::string> KylStreamRowNotes(const KylRowPlaces& p, long row_len) {
    std::vector<std::string> notes;
    char text[400];
    if (p.empty_lines == 1) {
        std::snprintf(text, sizeof text,
                      "Line %ld of the table is empty: it is not taken as a row (row %ld is the line after it).",
                      p.first_empty_line, p.first_empty_row);
        notes.push_back(text);
    } else if (p.empty_lines > 1) {
        std::snprintf(text, sizeof text,
                      "%ld lines of the table are empty and are not taken as rows; the first is line %ld (row %ld "
                      "is the line after it).",
                      p.empty_lines, p.first_empty_line, p.first_empty_row);
        notes.push_back(text);
    }
    if (p.cut_row > 0) {
        std::snprintf(text, sizeof text,
                      "The data file ends inside row %ld, %ld of its %ld bytes: the row is cut and is left out.",
                      p.cut_row, p.cut_bytes, row_len);
        notes.push_back(text);
    }
    return notes;
}

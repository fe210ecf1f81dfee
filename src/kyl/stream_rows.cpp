// The rows of a STREAM table of text, placed line by line (see
// stream_rows.h).
#include "stream_rows.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "line_reader.h"
#include "tagrove3.h"
#include "text_lines.h"

namespace {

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

// Whether the text of a delimited row holds every field, no quote left
// open, the fields split as every reader splits them: *fields the fields
// it holds, *quoted whether it ends inside quotes.
bool holds_every_field(std::string_view text, const KylDelimitedRows& d, long* fields, bool* quoted) {
    *fields = KylCountFields(text, d.delimiter, quoted);
    return !*quoted && *fields >= d.fields;
}

class LinePlacer {
public:
    LinePlacer(long row_len, const KylDelimitedRows* delimited, KylRowPlaces* out)
        : row_len_(row_len), delimited_(delimited), out_(out) {}

    // Takes the line of n bytes (content before its line end) at `at`,
    // whose first bytes are at `bytes` (at least its content's, up to a
    // row).  False when the table's rows end with it.
    [[gnu::always_inline]] bool take(long at, long n, long content, bool ended, const char* bytes) {
        ++line_;
        if (ended && content == 0) {
            if (out_->empty_lines++ == 0) {
                out_->first_empty_line = line_;
                out_->first_empty_row = out_->count() + 1;
            }
            return true;
        }
        if (!ended && !last_line_whole(content, bytes)) {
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
        if (delimited_) count_fields(std::string_view(bytes, size_t(std::min(content, row_len_))));
        out_->start.push_back(at);
        out_->end = at + n;
        return true;
    }

private:
    // Whether a last line of `content` bytes (at `bytes`) that the file ends
    // instead of a line end is a whole row.  What it lacks is measured
    // against the lines before it, whatever ROW_BYTES counts beyond them;
    // a first line against the row, less the CR LF it may lack.
    bool last_line_whole(long content, const char* bytes) const {
        if (content >= row_len_) return true;
        if (delimited_) {
            long fields = 0;
            bool quoted = false;
            return holds_every_field(std::string_view(bytes, size_t(content)), *delimited_, &fields, &quoted);
        }
        if (longest_ >= 0) return content >= longest_;
        return row_len_ - content <= 2;
    }

    // Counts the row about to be placed, of the text given, among those
    // short of their fields.
    void count_fields(std::string_view text) {
        long fields = 0;
        bool quoted = false;
        if (holds_every_field(text, *delimited_, &fields, &quoted)) return;
        if (out_->short_field_rows++ == 0) {
            out_->first_short_row = out_->count() + 1;
            out_->first_short_fields = fields;
            out_->first_short_quoted = quoted;
        }
    }

    const long row_len_;
    const KylDelimitedRows* const delimited_;
    KylRowPlaces* const out_;
    long line_ = 0;
    long longest_ = -1;  // longest line ended by a line end that fits a row
};

// Places the rows line by line.
void place_lines(const char* file, long first, long row_len, long rows, const KylDelimitedRows* delimited,
                 KylRowPlaces* out) {
    KylLineReader in(file, first);
    long n = 0, content = 0;
    bool ended = false;
    // The fields of a delimited row are counted from its line's bytes as
    // it is placed: a line the block holds whole is looked at there, one
    // running across blocks has its first row_len bytes (all a reader
    // splits) gathered here.
    std::string text;
    const long keep = delimited ? row_len : 0;
    if (!in.next(&n, &content, &ended, &text, keep)) return;
    // Lines mostly hold a row each: room for the rows of row_len the file
    // holds, so that the places of a long index are not copied as they
    // grow (more lines than that still fit, less quickly).  Rows of fewer
    // than 16 bytes are counted as 16, so the room never passes half the
    // file's bytes.
    out->start.reserve(size_t(std::min(rows, (in.left() + n) / std::max(row_len, 16L) + 1)));
    LinePlacer placer(row_len, delimited, out);
    long at = first;
    const auto more = [&](long line_at, long line_n, long line_content, bool line_ended, const char* bytes)
                          __attribute__((always_inline)) {
                              return placer.take(line_at, line_n, line_content, line_ended, bytes) &&
                                     out->count() < rows;
                          };
    // The lines the block holds whole go straight to the placer, their
    // bytes in the block; a line running into the next block, and the
    // file's last, line by line.
    while (more(at, n, content, ended, text.data()) && in.whole_lines(more)) {
        at = in.pos();
        if (!in.next(&n, &content, &ended, &text, keep)) break;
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
    {
        // One line holding more than a row, and nothing after it (its own
        // end aside): the rows lie back to back.
        KylLineReader in(file, first);
        long n = 0, content = 0;
        bool ended = false;
        if (!in.open() || !in.next(&n, &content, &ended)) return;
        if (content > row_len && in.at_end() && !delimited) {
            place_back_to_back(first, row_len, rows, content, out);
            return;
        }
    }
    place_lines(file, first, row_len, rows, delimited, out);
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

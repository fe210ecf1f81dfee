// table_records.cpp - the rows of STREAM and VARIABLE_LENGTH tables found
// record by record (see table_records.h).
#include "table_records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "table_utils.h"
#include "tagrove3.h"
#include "text_lines.h"

namespace {

// A data file read forward a block at a time: the scans below look at
// every length word once.
class Forward {
public:
    Forward(const std::string& file, long from) : f_(OdlOpenRegularFile(file.c_str(), "rb")), pos_(from)
    {
        if (f_ && (from < 0 || std::fseek(f_, from, SEEK_SET) != 0)) {
            std::fclose(f_);
            f_ = nullptr;
        }
        block_.resize(1 << 20);
    }
    ~Forward()
    {
        if (f_)
            std::fclose(f_);
    }
    bool open() const { return f_ != nullptr; }
    long pos() const { return pos_; }
    // The next byte, or -1 at the end of the file.
    int next()
    {
        if (at_ == len_ && !fill())
            return -1;
        ++pos_;
        return static_cast<unsigned char>(block_[at_++]);
    }
    // Moves n bytes on; false when the file ends first.
    bool skip(long n)
    {
        if (n < 0)
            return false;
        const long here = long(len_ - at_);
        if (n <= here) {
            at_ += size_t(n);
            pos_ += n;
            return true;
        }
        long target = 0;
        if (__builtin_add_overflow(pos_, n, &target) || std::fseek(f_, target, SEEK_SET) != 0)
            return false;
        at_ = len_ = 0;
        pos_ = target;
        // A seek past the end succeeds: the bytes must be there.
        if (!fill())
            return false;
        return true;
    }
private:
    bool fill()
    {
        at_ = 0;
        len_ = f_ ? std::fread(block_.data(), 1, block_.size(), f_) : 0;
        return len_ > 0;
    }
    FILE* f_;
    long pos_;
    std::vector<char> block_;
    size_t at_ = 0, len_ = 0;
};

// The next VARIABLE_LENGTH record from here: *length its data bytes, its
// data starting at in.pos() on return.  False at the end of the file or at
// a broken length word.
bool record_head(Forward& in, long* length)
{
    const int lo = in.next();
    if (lo < 0)
        return false;
    const int hi = in.next();
    if (hi < 0)
        return false;
    const int n = static_cast<short>(static_cast<unsigned short>(lo | (hi << 8)));
    *length = n;
    return n >= 0;
}

// Past a record's data and its pad byte.
bool record_tail(Forward& in, long length) { return in.skip(length + (length & 1)); }

void place_lines(const cv_row_source& s, cv_row_places* out)
{
    const bool delimited = s.delimited.fields > 0;
    KylPlaceStreamRows(s.file.c_str(), s.first, s.row_len, s.rows, out, delimited ? &s.delimited : nullptr);
    out->fields = delimited ? s.delimited.fields : 0;
}

void place_records(const cv_row_source& s, cv_row_places* out)
{
    // The table's first row starts a record's data: its length word lies
    // just before.
    if (s.row_len <= 0 || s.first < 2)
        return;
    Forward in(s.file, s.first - 2);
    if (!in.open())
        return;
    long record = 0;
    while (out->count() < s.rows) {
        long n = 0;
        if (!record_head(in, &n))
            break;
        ++record;
        const long data = in.pos();
        // A label may count an odd record's pad byte into its row (a 243-byte
        // row in a 242-byte record): the rows are then the padded data.
        const long padded = n + (n & 1);
        const long held = n % s.row_len == 0 ? n : padded % s.row_len == 0 ? padded : -1;
        if (held < 0) {
            out->start.clear();
            out->problem = cv_printf("Record %ld of the table holds %ld bytes, which are not whole rows of %ld bytes: "
                                     "the rows cannot be placed in the file's variable-length records.",
                                     record, n, s.row_len);
            return;
        }
        for (long k = 0; k < held / s.row_len && out->count() < s.rows; ++k) {
            out->start.push_back(data + k * s.row_len);
            out->end = data + (k + 1) * s.row_len;
        }
        if (!record_tail(in, n))
            break;
    }
    // The file's last record can stop inside its data: its rows there are
    // kept only where the file holds them.
    const long bytes = cv_file_bytes(s.file.c_str());
    while (!out->start.empty() && bytes >= 0 && out->start.back() + s.row_len > bytes) {
        out->start.pop_back();
        out->end = out->start.empty() ? 0 : out->start.back() + s.row_len;
    }
}

}  // namespace

int cv_row_kind_of(const char* record_type, const char* interchange_format)
{
    if (record_type && std::strcmp(record_type, "STREAM") == 0)
        return interchange_format && std::strstr(interchange_format, "BINARY") ? CV_ROWS_FIXED : CV_ROWS_LINES;
    if (record_type && std::strcmp(record_type, "VARIABLE LENGTH") == 0)
        return CV_ROWS_VARIABLE;
    return CV_ROWS_FIXED;
}

void cv_place_rows(const cv_row_source& source, cv_row_places* out)
{
    *out = cv_row_places{};
    if (source.rows <= 0 || source.first < 0)
        return;
    if (source.kind == CV_ROWS_LINES)
        place_lines(source, out);
    else if (source.kind == CV_ROWS_VARIABLE)
        place_records(source, out);
}

std::vector<std::string> cv_row_notes(const cv_row_places& p, long row_len)
{
    std::vector<std::string> notes;
    if (p.long_lines > 0) {
        std::string text = cv_printf("Row %ld is a line of %ld bytes, longer than the table's %ld-byte row: it is "
                                     "shown as one row, cut to its first %ld bytes.",
                                     p.first_long_row, p.first_long_bytes, row_len, row_len);
        if (p.long_lines > 1)
            text += cv_printf(" %ld lines of the table are longer than a row.", p.long_lines);
        notes.push_back(text);
    }
    if (p.short_field_rows > 0) {
        std::string text =
            p.first_short_fields < p.fields
                ? cv_printf("Row %ld holds %ld of the label's %ld fields%s: the fields it lacks are shown blank and "
                            "left out of the summary.",
                            p.first_short_row, p.first_short_fields, p.fields,
                            p.first_short_quoted ? " (a double quote in it opens quotes its line never closes)" : "")
                : cv_printf("Row %ld ends inside double quotes its line never closes: its last field runs to the "
                            "line's end.",
                            p.first_short_row);
        if (p.short_field_rows > 1)
            text += cv_printf(" %ld rows of the table hold fewer fields than the label's or end inside quotes.",
                              p.short_field_rows);
        notes.push_back(text);
    }
    for (std::string& note : KylStreamRowNotes(p, row_len))
        notes.push_back(std::move(note));
    return notes;
}

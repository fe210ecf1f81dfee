// How text is cut into lines and fields (see text_lines.h).
#include "text_lines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "line_reader.h"
#include "odl_format.h"
#include "tagrove3.h"

namespace {

// Hands field(start, length) each field of the line as KylSplitFields
// splits it, in order; true when the line ends inside quotes.
template <class Field>
bool walk_fields(std::string_view line, char delimiter, Field&& field)
{
    bool quoted = false;
    size_t start = 0, k = 0;
    for (; k < line.size(); ++k) {
        const char ch = line[k];
        // Most bytes are text: none of NUL, LF, CR and the double quote
        // (all below '#') nor the delimiter.  One test passes them.
        if (static_cast<unsigned char>(ch) > '"' && ch != delimiter)
            continue;
        if (ch == '\n' || ch == '\r' || ch == '\0')
            break;
        if (ch == '"') {
            quoted = !quoted;
        } else if (!quoted && ch == delimiter) {
            field(start, k - start);
            start = k + 1;
        }
    }
    field(start, k - start);
    return quoted;
}

}  // namespace

std::vector<std::string_view> KylSplitFields(std::string_view line, char delimiter, bool* quote_open)
{
    std::vector<std::string_view> fields;
    const bool quoted =
        walk_fields(line, delimiter, [&](size_t start, size_t n) { fields.push_back(line.substr(start, n)); });
    if (quote_open)
        *quote_open = quoted;
    return fields;
}

long KylCountFields(std::string_view line, char delimiter, bool* quote_open)
{
    long fields = 0;
    const bool quoted = walk_fields(line, delimiter, [&](size_t, size_t) { ++fields; });
    if (quote_open)
        *quote_open = quoted;
    return fields;
}

namespace {

// The byte at `at` of `file`; -1 when it cannot be read.
int byte_at(const char* file, long at)
{
    FILE* f = OdlOpenRegularFile(file, "rb");
    if (!f)
        return -1;
    const int c = std::fseek(f, at, SEEK_SET) == 0 ? std::fgetc(f) : -1;
    std::fclose(f);
    return c;
}

}  // namespace

KylFixedLines KylFixedRowsAsLines(const char* file, long first, long row_len, long rows)
{
    KylFixedLines out;
    // (No table of text has lines of 16 MB: longer rows are left as they
    // are, and nothing that size is read to look.)
    if (row_len < 3 || rows < 1 || row_len > (1L << 24))
        return out;
    // The first line against the row: one byte short of it or one byte
    // over, whatever ends it.  Unless it is, no more than a row and two
    // bytes are looked at.
    long n = 0, content = 0;
    bool ended = false;
    {
        KylLineReader head(file, first, row_len + 2);
        if (!head.open() || !head.next(&n, &content, &ended) || !ended || (n != row_len - 1 && n != row_len + 1))
            return out;
    }
    const long stride = n, end = n - content;
    KylLineReader in(file, first);
    const long file_end = first + in.left();
    if (!in.next(&n, &content, &ended))
        return out;
    // Every line of the table ends at that stride with that kind of end:
    // the lines agree with each other.  The file's last line may have lost
    // its end, in whole or in part; the line placement measures it.
    long seen = 0;
    bool agree = true;
    const auto line_agrees = [&](long at, long bytes, long text, bool line_ended, const char* = nullptr) {
        const bool whole = line_ended && bytes == stride && bytes - text == end;
        if (!whole && !(at + bytes == file_end && text <= stride - end)) {
            agree = false;
            return false;
        }
        return ++seen < rows;
    };
    for (long at = first; line_agrees(at, n, content, ended) && in.whole_lines(line_agrees);) {
        at = in.pos();
        if (!in.next(&n, &content, &ended))
            break;
    }
    if (!agree)
        return out;
    const char* ends = end == 2 ? "a CR LF" : byte_at(file, first + stride - 1) == '\r' ? "a CR alone" : "an LF alone";
    // What the label's row seems to count for the line end, where that is
    // plain.
    const bool fewer = stride < row_len;
    const char* counts = fewer ? (end == 1 ? ", which counts a CR LF" : "")
                               : (end == 2 ? ", which counts one byte for the line end" : ", which counts no line end");
    out.by_lines = true;
    out.stride = stride;
    out.note = odl::format("The rows of the data file are lines of %ld bytes ended by %s, one byte %s than the "
                           "label's %ld-byte row%s: each row is read from its line.",
                           stride, ends, fewer ? "fewer" : "more", row_len, counts);
    return out;
}

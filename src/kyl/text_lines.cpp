// How text is cut into lines and fields (see text_lines.h).
#include "text_lines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "odl_format.h"
#include "tagrove3.h"

namespace {

// An open regular file, closed when it goes.
struct File {
    explicit File(const char* path) : f(path ? OdlOpenRegularFile(path, "rb") : nullptr) {}
    ~File()
    {
        if (f) std::fclose(f);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool at(long byte) const { return f && byte >= 0 && std::fseek(f, byte, SEEK_SET) == 0; }
    FILE* f;
};

// True when every line of the `got` bytes at `line`, `stride` apart, ends in
// the line end of `end` bytes (an LF, or a CR LF) at the stride, and holds
// no line end before it.  The file's last line, which the file may end
// before or after its line end, is measured by the line placement instead.
bool lines_at_stride(const char* bytes, long got, long stride, long end, bool file_ended)
{
    for (long at = 0; at < got; at += stride) {
        const long n = std::min(stride, got - at);
        const char* line = bytes + at;
        if (n < stride || (file_ended && at + stride == got)) {
            // The file's last line: no LF before its content ends.
            return !std::memchr(line, '\n', size_t(std::min(n, stride - end)));
        }
        if (line[stride - 1] != '\n' || (line[stride - 2] == '\r') != (end == 2) ||
            std::memchr(line, '\n', size_t(stride - 1)))
            return false;
    }
    return true;
}

}  // namespace

char KylLineEndOf(const char* file, long from)
{
    File in(file);
    if (!in.at(from))
        return 0;
    char block[1 << 15];
    bool cr = false;
    for (size_t n; (n = std::fread(block, 1, sizeof block, in.f)) > 0;) {
        if (std::memchr(block, '\n', n))
            return '\n';
        cr = cr || std::memchr(block, '\r', n);
    }
    return cr ? '\r' : 0;
}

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

KylFixedLines KylFixedRowsAsLines(const char* file, long first, long row_len, long rows)
{
    KylFixedLines out;
    // (No table of text has lines of 16 MB: longer rows are left as they
    // are, and nothing that size is read to look.)
    if (row_len < 3 || rows < 1 || row_len > (1L << 24))
        return out;
    File in(file);
    if (!in.at(first))
        return out;
    // The first line's end against the row's: one byte short with an LF
    // alone, or one byte long with a CR LF.  At most a row and a byte are
    // looked at.
    long line = 0;
    bool crlf = false;
    {
        char block[1 << 14];
        char before = 0;
        for (long seen = 0; line == 0 && seen <= row_len;) {
            const long want = std::min(long(sizeof block), row_len + 1 - seen);
            const long n = long(std::fread(block, 1, size_t(want), in.f));
            if (n <= 0)
                break;
            if (const void* lf = std::memchr(block, '\n', size_t(n))) {
                const long k = static_cast<const char*>(lf) - block;
                line = seen + k + 1;
                crlf = (k > 0 ? block[k - 1] : before) == '\r';
            }
            before = block[n - 1];
            seen += n;
        }
    }
    long end = 0;
    if (line == row_len - 1 && !crlf)
        end = 1;
    else if (line == row_len + 1 && crlf)
        end = 2;
    else
        return out;
    // Every line of the table, a block of whole lines at a time.
    const long stride = line;
    const long per_block = std::max(1L, (1L << 20) / stride);
    std::vector<char> block(size_t(per_block * stride));
    if (!in.at(first))
        return out;
    for (long left = rows; left > 0;) {
        const long want = std::min(left, per_block) * stride;
        const long n = long(std::fread(block.data(), 1, size_t(want), in.f));
        const bool ended = n < want;
        if (!lines_at_stride(block.data(), n, stride, end, ended && n > 0))
            return out;
        if (ended)
            break;
        left -= want / stride;
    }
    out.by_lines = true;
    out.stride = stride;
    out.note = end == 1 ? odl::format("The rows of the data file are lines of %ld bytes ended by an LF alone, one "
                                      "byte fewer than the label's %ld-byte row, which counts a CR LF: each row is "
                                      "read from its line.",
                                      stride, row_len)
                        : odl::format("The rows of the data file are lines of %ld bytes ended by a CR LF, one byte "
                                      "more than the label's %ld-byte row, which counts one byte for the line end: "
                                      "each row is read from its line.",
                                      stride, row_len);
    return out;
}

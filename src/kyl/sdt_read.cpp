// The read pipeline that every whole-object read from a file follows: data
// location, working copy and tree, destination buffer, record stream, chunked
// processing, label rewrite, new object.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ky_keywords.h"
#include "ky_label.h"
#include "ky_object_io.h"
#include "sdt.h"

namespace {

// Skipped bytes (SPAREs) longer than this are passed with a seek instead of
// being read.
constexpr long kSeekThreshold = 64 * 1024;

// Bytes of contiguous records read with one call.
constexpr long kRunBytes = 256 * 1024;

// When the tree waits at the start or inside a long SPARE, moves the stream
// past it (byte-positioned files only, and never past the file's end) and
// marks the SPARE consumed.  Returns the bytes skipped.
long skip_spare(ODLTREE node, KyStreamStruct* s) {
    SDT_node* n = KylSDTOf(node);
    if (!n || !s || !s->fp || s->failed) return 0;
    if (n->conversion_type != KY_NOT_APPLICABLE || n->total_repetitions != 1) return 0;
    if (s->record_type != KY_FIXED_LENGTH && s->record_type != KY_UNDEFINED_RECORD_TYPE) return 0;
    if (!(s->flags & KY_IS_SEEKABLE) || (s->flags & KY_MISSING_LAST_RECORD_BYTE)) return 0;
    const long rest = n->src.size - n->src.bytes_processed;
    if (rest < kSeekThreshold) return 0;
    struct stat st;
    if (fstat(fileno(s->fp), &st) != 0 || s->current_position + rest > st.st_size) return 0;
    if (KylSeek(s, s->current_position + rest) != 0) return 0;
    n->src.bytes_processed = n->src.size;
    return rest;
}

// True when the tree below `node` holds a SPARE that skip_spare could pass
// with a seek. Such rows are far too wide for the record count to matter,
// and reading them a record at a time keeps the seeks where they were.
// Only data nodes are SPAREs: a repetition node converts nothing either,
// and a table whose rows fold into one block is one such node of the
// table's whole size.
bool has_long_spare(ODLTREE node) {
    for (; node; node = node->right_sibling) {
        const SDT_node* n = KylSDTOf(node);
        if (n && n->conversion_type == KY_NOT_APPLICABLE && n->total_repetitions == 1 && n->src.size >= kSeekThreshold &&
            !LeftmostSDTChild(node))
            return true;
        if (has_long_spare(node->first_child)) return true;
    }
    return false;
}

// The rows of a STREAM table of text are its lines.  A line longer than a
// row would otherwise spill into the rows after it and shift every one of
// them; such a line is one row, cut to the row's bytes, and the rest of the
// line up to its line end is passed over.  A row is taken for such a line
// only when it holds no line end at all while the table's rows do end in
// line ends (an earlier row did, or the row after the line does): rows
// written without any line end are read back to back as they stand.
class LineRows {
public:
    LineRows(long row_bytes, KyStreamStruct* stream) : row_bytes_(row_bytes), stream_(stream) {}

    // Carries p[0, n) through the tree, at most `room` bytes of rows.  True
    // when the tree completed; *fed grows by the bytes given to it.
    bool feed(const char* p, long n, long room, ODLTREE* node, long* fed) {
        long i = 0;
        chunk_end_ = n;
        while (i < n) {
            if (skipping_) {
                const void* lf = std::memchr(p + i, '\n', static_cast<size_t>(n - i));
                if (!lf) return false;
                i = static_cast<const char*>(lf) - p + 1;
                skipping_ = false;
                continue;
            }
            const long end = rows_up_to_a_long_line(p, i, std::min(n, i + room - *fed));
            if (end == i) return false;  // nothing more of the table here
            if (KylProcessSDT(const_cast<char*>(p + i), end - i, node) == KY_REACHED_END_OF_SDT) return true;
            *fed += end - i;
            i = end;
        }
        return false;
    }

    // One message for every cut row: the reader keeps them, but the user
    // must know that they are not the lines of the file.
    void report(const char* name) const {
        if (cut_ == 0) return;
        if (cut_ == 1)
            KylReportError(KY_WARN_DATA_SHORT,
                           "%s: row %ld is a line longer than ROW_BYTES (%ld): it is cut to the row.", name,
                           first_cut_, row_bytes_);
        else
            KylReportError(KY_WARN_DATA_SHORT,
                           "%s: %ld rows are lines longer than ROW_BYTES (%ld), the first row %ld: each is cut "
                           "to the row.",
                           name, cut_, row_bytes_, first_cut_);
    }
    bool cut() const { return cut_ > 0; }

private:
    // The end of the bytes from `i` (short of `n`) that go to the tree in one
    // call: up to the end of a row cut from a longer line (after which the
    // rest of its line is skipped), else all of them.
    long rows_up_to_a_long_line(const char* p, long i, long n) {
        long end = i;
        while (end < n) {
            const long k = std::min(n - end, row_bytes_ - at_);
            if (!line_end_in_row_ && std::memchr(p + end, '\n', static_cast<size_t>(k))) line_end_in_row_ = true;
            end += k;
            at_ += k;
            if (at_ < row_bytes_) break;  // the row goes on in the next chunk
            ++rows_;
            const bool ends_line = p[end - 1] == '\n';
            const bool longer = !ends_line && !line_end_in_row_ && (lined_ || next_row_is_a_line(p, end));
            lined_ = lined_ || ends_line;
            at_ = 0;
            line_end_in_row_ = false;
            if (longer) {
                if (cut_++ == 0) first_cut_ = rows_;
                skipping_ = true;
                break;
            }
        }
        return end;
    }

    // Before any row ended in a line end: true when the line that runs on
    // past the row at p[end] is followed by a row that ends in one (looked
    // for in the file past the chunk when the chunk ends first: the first
    // chunk is a single line).
    bool next_row_is_a_line(const char* p, long end) const {
        const void* lf = std::memchr(p + end, '\n', static_cast<size_t>(chunk_end_ - end));
        if (!lf) return false;
        const long next = static_cast<const char*>(lf) - p + row_bytes_;
        if (next < chunk_end_) return p[next] == '\n';
        return byte_ahead(next - chunk_end_) == '\n';
    }

    // The byte `ahead` bytes past the stream's position, the position left
    // as it was; EOF when it cannot be seen.
    int byte_ahead(long ahead) const {
        if (!stream_ || !stream_->fp || !(stream_->flags & KY_IS_SEEKABLE)) return EOF;
        const long here = std::ftell(stream_->fp);
        if (here < 0 || std::fseek(stream_->fp, here + ahead, SEEK_SET) != 0) return EOF;
        const int c = std::getc(stream_->fp);
        if (std::fseek(stream_->fp, here, SEEK_SET) != 0) {
            KylReportError(KY_ERR_FILE, "%s: cannot return to byte %ld of the file after looking ahead.",
                           "KylProcessStream", here);
            stream_->failed = -1;
        }
        return c;
    }

    const long row_bytes_;
    KyStreamStruct* const stream_;
    long chunk_end_ = 0;
    long at_ = 0;  // bytes of the current row already seen
    bool line_end_in_row_ = false;
    bool lined_ = false;     // a row ended in a line end
    bool skipping_ = false;  // passing over the rest of a cut line
    long rows_ = 0;
    long cut_ = 0;
    long first_cut_ = 0;
};

} // namespace

int KylProcessStream(ODLTREE* current_node, KyStreamStruct* stream, PTR chunk, long chunk_bytes, long object_bytes,
                     long row_bytes, const char* reader_name, bool text_lines) {
    const char* name = reader_name ? reader_name : "KylProcessStream";
    long consumed = 0;
    // Narrow rows would otherwise cost one stdio call and one pass through
    // the tree each: records come many at a time, in every record format.
    ODLTREE top = *current_node;
    while (top && top->parent) top = top->parent;
    const bool runs = stream && !has_long_spare(top);
    // A run holds one record more than it is asked for, as a read of
    // records may bring a whole one past the object's end; a byte stream
    // brings just the bytes asked for.
    const long record =
        stream && stream->record_type != KY_UNDEFINED_RECORD_TYPE ? KylLongestRecord(stream) : 0;
    std::vector<char> run(runs ? static_cast<size_t>(kRunBytes + record) : 0);
    const bool by_lines = text_lines && stream && stream->record_type == KY_STREAM && row_bytes > 0;
    LineRows lines(by_lines ? row_bytes : 1, stream);
    auto done = [&] {
        lines.report(name);
        return lines.cut() ? 2 : 0;
    };
    for (;;) {
        if (by_lines) {
            if (lines.feed(chunk, chunk_bytes, object_bytes, current_node, &consumed)) return done();
        } else {
            if (KylProcessSDT(chunk, chunk_bytes, current_node) == KY_REACHED_END_OF_SDT) return 0;
            consumed += chunk_bytes;  // short of the end: every byte went into the object
        }
        chunk = nullptr;
        chunk_bytes = 0;
        if (const long skipped = skip_spare(*current_node, stream)) {
            consumed += skipped;
            continue;  // the tree steps past the SPARE without bytes
        }
        if (!stream) break;
        // The last line of a STREAM table often ends with the file rather
        // than its line end: the row is whole, its line end blank.
        if (stream->record_type == KY_STREAM && row_bytes > 0 && !stream->failed && object_bytes > consumed &&
            object_bytes - consumed <= 2 && consumed % row_bytes == row_bytes - (object_bytes - consumed) &&
            std::feof(stream->fp)) {
            const char blanks[2] = {' ', ' '};
            if (KylProcessSDT(const_cast<char*>(blanks), object_bytes - consumed, current_node) ==
                KY_REACHED_END_OF_SDT)
                return done();
            break;
        }
        if (runs) {
            // Up to the object's end (a read of records rounds down to whole
            // records, so one record more covers it), at most the buffer.
            const long room = std::max(1L, std::min(kRunBytes + record, object_bytes - consumed + record));
            chunk = run.data();
            if (KylReadRecords(stream, chunk, room, &chunk_bytes) != 0) break;
        } else if (KylReadStream(stream, 0, &chunk, -1, &chunk_bytes) != 0) {
            break;
        }
    }
    lines.report(name);
    KylReportError(KY_ERR_FILE, "%s: KylReadStream returned error, aborting.", name);
    if (row_bytes > 0)
        KylReportError(KY_WARN_DATA_SHORT, "%s: the data end early: %ld of %ld bytes read (%ld of %ld rows).", name,
                       consumed, object_bytes, consumed / row_bytes, object_bytes / row_bytes);
    else
        KylReportError(KY_WARN_DATA_SHORT, "%s: the data end early: %ld of %ld bytes read.", name, consumed,
                       object_bytes);
    return 1;
}

KY_OBJECT KylReadObjectThroughSDT(ODLTREE label_node, const char* reader_name, const char* first_read_message) {
    const char* name = reader_name ? reader_name : "KylReadObjectThroughSDT";
    if (!label_node) return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input ODL tree is NULL.", name), nullptr;

    KylFileFacts f;
    if (f.get(label_node) != 0) return nullptr;
    const int dst_format = KylDstFormat(f.src_format);

    ODLTREE copy = KyCopyTree(label_node, KY_COPY_NO_COMMENTS | KY_COPY_NO_SDT);
    if (!copy) return KylReportError(KY_ERR_TREE_SHAPE, "%s: input ODL tree is NULL.", name), nullptr;
    KyCheckODLTree(copy);
    if (!KylCreateSDT(copy, f.src_format)) {
        KylFreeSDT(copy);
        return KylReportError(ky_errno, "%s: CreateSDT returned error.", name), nullptr;
    }
    SDT_node* top = KylSDTOf(copy);
    const long size = top->dst.size * top->total_repetitions;
    const long object_bytes = top->src.size * top->total_repetitions;
    const long row_bytes = KylIsTableLike(KyGetObjectClass(copy)) ? top->src.size : 0;
    if (size < 1) {
        KylFreeSDT(copy);
        return KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: the object holds no data.", name), nullptr;
    }
    // Variable-length files give a record index, not a byte offset.
    const long start = f.record_type == KY_VARIABLE_LENGTH ? 0 : f.offset;
    PTR buffer = KylClaimFitsFile(name, f.data_file, start, object_bytes) ? KylNewFilledBuffer(size, dst_format, name)
                                                                          : nullptr;
    if (!buffer) {
        KylFreeSDT(copy);
        return nullptr;
    }

    if (KylStreamObjectData(f, f.offset, copy, buffer, object_bytes, row_bytes, dst_format, name,
                            first_read_message ? first_read_message : "KylReadStream returned error, aborting.") < 0) {
        KyFree(buffer);
        KylFreeSDT(copy);
        return nullptr;
    }
    return KylNewMemoryObject(copy, buffer, size);
}

int KylStreamObjectData(const KylFileFacts& f, long start, ODLTREE copy, PTR buffer, long object_bytes,
                        long row_bytes, int dst_format, const char* name, const char* first_read_message) {
    KyStreamStruct* stream = KylOpenStream(f.data_file, f.record_type, f.record_bytes, f.file_records, "r");
    if (!stream) return KylReportError(ky_errno, "%s: KylOpenStream returned error.", name), -1;
    char* chunk = nullptr;
    long chunk_bytes = 0;
    if (KylReadStream(stream, 0, &chunk, start, &chunk_bytes) != 0) {
        KylCloseStream(stream);
        const int code = ky_errno >= KY_WARNING || ky_errno == 0 ? KY_ERR_FILE : ky_errno;
        return KylReportError(code, "%s: %s", name, first_read_message), -1;
    }
    ODLTREE compressed = KylCompressSDT(copy);
    ODLTREE current = KylInitializeSDT(compressed, buffer);
    const bool text_lines = f.src_format == KY_ASCII_INTERCHANGE_FORMAT;
    const int rc = KylProcessStream(&current, stream, chunk, chunk_bytes, object_bytes, row_bytes, name, text_lines);
    const int short_data = rc == 1;
    // The warning must outlive the messages of the steps that follow.
    KylSavedWarning warning;
    if (rc != 0) warning.keep();
    KylCloseStream(stream);
    KylFreeSDT(compressed);
    KylSDTtoODLTree(copy, dst_format);
    warning.restore();
    return short_data ? 1 : 0;
}

bool KylConvertObjectData(ODLTREE copy, PTR buffer, PTR data, long bytes, int dst_format, const char* name) {
    ODLTREE compressed = KylCompressSDT(copy);
    ODLTREE current = KylInitializeSDT(compressed, buffer);
    const int rc = KylProcessSDT(data, bytes, &current);
    KylFreeSDT(compressed);
    if (rc != KY_REACHED_END_OF_SDT)
        return KylReportError(KY_ERR_SIZE_MISMATCH, "%s: KylProcessSDT returned error.", name), false;
    KylSDTtoODLTree(copy, dst_format);
    return true;
}

bool KylBuildUnconvertedSDT(ODLTREE copy, int format, const ky_profile& profile, const char* name) {
    const ky_profile saved = Ky_profile;
    Ky_profile = profile;
    if (format == KY_ASCII_INTERCHANGE_FORMAT)
        Ky_profile.dst_format_for_ASCII_src = KY_ASCII_INTERCHANGE_FORMAT;
    else
        Ky_profile.dst_format_for_binary_src = KY_BINARY_INTERCHANGE_FORMAT;
    ODLTREE built = KylCreateSDT(copy, format);
    Ky_profile = saved;
    if (!built) {
        KylFreeSDT(copy);
        return KylReportError(ky_errno, "%s: CreateSDT returned error.", name), false;
    }
    return true;
}

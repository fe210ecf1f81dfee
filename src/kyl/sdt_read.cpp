// The read pipeline that every whole-object read from a file follows: data
// location, working copy and tree, destination buffer, record stream, chunked
// processing, label rewrite, new object.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ky_keywords.h"
#include "ky_label.h"
#include "ky_object_io.h"
#include "sdt.h"
#include "stream_rows.h"
#include "text_lines.h"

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

// Reports "the data end early" after the read stopped with `consumed` of
// object_bytes bytes carried through the tree.
void report_short(const char* name, long consumed, long object_bytes, long row_bytes) {
    KylReportError(KY_ERR_FILE, "%s: KylReadStream returned error, aborting.", name);
    if (row_bytes > 0)
        KylReportError(KY_WARN_DATA_SHORT, "%s: the data end early: %ld of %ld bytes read (%ld of %ld rows).", name,
                       consumed, object_bytes, consumed / row_bytes, object_bytes / row_bytes);
    else
        KylReportError(KY_WARN_DATA_SHORT, "%s: the data end early: %ld of %ld bytes read.", name, consumed,
                       object_bytes);
}

// The rows of a STREAM table of text lie where stream_rows.cpp places them,
// as every other reader of such a table finds them; each goes through the
// tree as its row_bytes bytes, blank after what its line holds.
class StreamTableRows {
public:
    StreamTableRows(KyStreamStruct* stream, long row_bytes, const char* name)
        : stream_(stream), row_bytes_(row_bytes), name_(name) {}

    // Carries `rows` rows from row `first_row` (from 0) of the table that
    // starts at byte table_start through the tree. 0, 1 or 2 as
    // KylProcessStream.
    int carry(ODLTREE* node, long table_start, long first_row, long rows) {
        KylRowPlaces places;
        KylPlaceStreamRows(stream_->filename, table_start, row_bytes_, first_row + rows, &places);
        const long object_bytes = rows * row_bytes_;
        const long per_run = std::max(1L, kRunBytes / row_bytes_);
        std::vector<char> run(static_cast<size_t>(std::min(rows, per_run) * row_bytes_));
        long fed = 0;
        bool complete = false;
        for (long r = first_row; r < places.count() && fed < rows && !complete;) {
            const long n = std::min({per_run, places.count() - r, rows - fed});
            for (long k = 0; k < n; ++k)
                if (!row_into(places, r + k, run.data() + k * row_bytes_)) {
                    report(places);
                    report_short(name_, fed * row_bytes_, object_bytes, row_bytes_);
                    return 1;
                }
            complete = KylProcessSDT(run.data(), n * row_bytes_, node) == KY_REACHED_END_OF_SDT;
            fed += n;
            r += n;
        }
        const bool said = report(places);
        if (complete) return said ? 2 : 0;
        report_short(name_, fed * row_bytes_, object_bytes, row_bytes_);
        return 1;
    }

private:
    // Row r's bytes into `to`, blank after those its line holds.
    bool row_into(const KylRowPlaces& places, long r, char* to) {
        const long at = places.start[static_cast<size_t>(r)];
        const long held = places.held(r, row_bytes_);
        if (at != position_ && std::fseek(stream_->fp, at, SEEK_SET) != 0) return false;
        const size_t got = std::fread(to, 1, static_cast<size_t>(held), stream_->fp);
        position_ = at + static_cast<long>(got);
        if (got != static_cast<size_t>(held)) return false;
        std::memset(to + held, ' ', static_cast<size_t>(row_bytes_ - held));
        return true;
    }

    // One message for the rows that are not simply a line each: the reader
    // keeps them as placed, but the user must know.  True when said.
    bool report(const KylRowPlaces& p) const {
        if (p.long_lines == 1)
            KylReportError(KY_WARN_DATA_SHORT,
                           "%s: row %ld is a line longer than ROW_BYTES (%ld): it is cut to the row.", name_,
                           p.first_long_row, row_bytes_);
        else if (p.long_lines > 1)
            KylReportError(KY_WARN_DATA_SHORT,
                           "%s: %ld rows are lines longer than ROW_BYTES (%ld), the first row %ld: each is cut "
                           "to the row.",
                           name_, p.long_lines, row_bytes_, p.first_long_row);
        const std::vector<std::string> notes = KylStreamRowNotes(p, row_bytes_);
        for (const std::string& note : notes) KylReportError(KY_WARN_DATA_SHORT, "%s: %s", name_, note.c_str());
        return p.long_lines > 0 || !notes.empty();
    }

    KyStreamStruct* const stream_;
    const long row_bytes_;
    const char* const name_;
    long position_ = -1;  // where the file stands after the last row read
};

// True when the working copy is a table stored column by column: its tree
// folds the whole table into one row, which is no line of the file.
bool column_major(ODLTREE copy) {
    for (KEYWORD* k = copy ? copy->first_keyword : nullptr; k; k = k->right_sibling)
        if (OdlWildCardCompare("TABLE_STORAGE_TYPE", k->name)) return k->value && std::strstr(k->value, "COLUMN_MAJOR");
    return false;
}

} // namespace

int KylProcessStream(ODLTREE* current_node, KyStreamStruct* stream, PTR chunk, long chunk_bytes, long object_bytes,
                     long row_bytes, const char* reader_name) {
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
    for (;;) {
        if (KylProcessSDT(chunk, chunk_bytes, current_node) == KY_REACHED_END_OF_SDT) return 0;
        consumed += chunk_bytes;  // short of the end: every byte went into the object
        chunk = nullptr;
        chunk_bytes = 0;
        if (const long skipped = skip_spare(*current_node, stream)) {
            consumed += skipped;
            continue;  // the tree steps past the SPARE without bytes
        }
        if (!stream) break;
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
    report_short(name, consumed, object_bytes, row_bytes);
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
                        long row_bytes, int dst_format, const char* name, const char* first_read_message,
                        long first_row) {
    // A table of text in a STREAM file is read a line a row, from the
    // table's first line whatever row is wanted first; so is a fixed-length
    // one whose lines disagree with its rows by their line end alone.
    const bool text_rows = f.src_format == KY_ASCII_INTERCHANGE_FORMAT && row_bytes > 0 && !column_major(copy);
    KylFixedLines fixed;
    if (text_rows && (f.record_type == KY_FIXED_LENGTH || f.record_type == KY_UNDEFINED_RECORD_TYPE))
        fixed = KylFixedRowsAsLines(f.data_file, f.offset, row_bytes, first_row + object_bytes / row_bytes);
    const bool by_lines = text_rows && (f.record_type == KY_STREAM || fixed.by_lines);
    KyStreamStruct* stream = KylOpenStream(f.data_file, f.record_type, f.record_bytes, f.file_records, "r");
    if (!stream) return KylReportError(ky_errno, "%s: KylOpenStream returned error.", name), -1;
    char* chunk = nullptr;
    long chunk_bytes = 0;
    if (KylReadStream(stream, 0, &chunk, by_lines ? f.offset : start, &chunk_bytes) != 0) {
        KylCloseStream(stream);
        const int code = ky_errno >= KY_WARNING || ky_errno == 0 ? KY_ERR_FILE : ky_errno;
        return KylReportError(code, "%s: %s", name, first_read_message), -1;
    }
    if (fixed.by_lines) KylReportError(KY_WARN_FILE_SIZE, "%s: %s", name, fixed.note.c_str());
    ODLTREE compressed = KylCompressSDT(copy);
    ODLTREE current = KylInitializeSDT(compressed, buffer);
    const int rc = by_lines ? StreamTableRows(stream, row_bytes, name)
                                  .carry(&current, f.offset, first_row, object_bytes / row_bytes)
                            : KylProcessStream(&current, stream, chunk, chunk_bytes, object_bytes, row_bytes, name);
    const int short_data = rc == 1;
    // The warning must outlive the messages of the steps that follow.
    KylSavedWarning warning;
    if (rc != 0 || fixed.by_lines) warning.keep();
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

// Table, array, histogram and history reads, and cuts of tables in memory.
//
// Every file read goes through the one pipeline of sdt_read.cpp
// (KylReadObjectThroughSDT) or, for a block of rows, its stream step
// (KylStreamObjectData) from the first row wanted (read_sub_table); the
// in-memory cut runs the same tree over the table's buffer.  Sizes from
// labels are never trusted over the buffers they describe: each cut checks
// the last byte it takes against the real size.
#include "ky_table.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "column_place.h"
#include "ky_keywords.h"
#include "ky_label.h"
#include "ky_object_io.h"
#include "sdt.h"

namespace {

// The keywords that describe the file around a table's rows; a table in
// memory has none of them.
void delete_row_frame_keywords(ODLTREE node) {
    // The reads and cuts below call this once their buffer holds only the rows' own bytes, so the
    // label no longer describes prefix or suffix bytes around each row.
    for (const char* k : {"ROW*PREFIX*BYTES", "ROW*SUFFIX*BYTES", "^*PREFIX*STRUCTURE", "^*SUFFIX*STRUCTURE"})
        KyDeleteKwd(k, node);
}

// A table of ROWS = 0 holds no data, but its columns still have a layout in
// memory: the tree is built for one row and the rewritten label says 0.
KY_OBJECT empty_table(ODLTREE input_node, const char* name) {
    // A failure of f.get returns NULL with no report here; the lookup of the file facts is left to
    // give the reason.
    KylFileFacts f;
    if (f.get(input_node) != 0) return nullptr;
    const int dst_format = KylDstFormat(f.src_format);
    ODLTREE copy = KyCopyTree(input_node, KY_COPY_NO_COMMENTS | KY_COPY_NO_SDT);
    KyCheckODLTree(copy);
    // Setting ROWS to 1 gives the tree one row to lay out, so the columns get source and
    // destination sizes even though no data will be read.
    KyLongtoKwdValue("ROWS", copy, 1);
    if (!KylCreateSDT(copy, f.src_format)) {
        KylFreeSDT(copy);
        return KylReportError(ky_errno, "%s: CreateSDT returned error.", name), nullptr;
    }
    // The label takes the destination layout from the tree, and ROWS goes back to 0 so the object
    // describes what it holds: no rows, no buffer, size 0.
    KylSDTtoODLTree(copy, dst_format);
    KyLongtoKwdValue("ROWS", copy, 0);
    delete_row_frame_keywords(copy);
    return KylNewMemoryObject(copy, nullptr, 0, Ky_profile);
}

// The row of a table and, when it is stored row by row, each of its
// columns against it, as the application's table windows check them: false
// after the reason is said.  (Keywords missing or out of range, and the
// columns of a CONTAINER, which lie within it, are said where the tree is
// built.)
bool row_and_columns_fit(ODLTREE table, bool row_major, const char* name) {
    long row_bytes = 0, prefix = 0, suffix = 0;
    // A missing or negative ROW_BYTES is not refused here but passed on as fitting, so the tree
    // build that follows gives the reason.
    if (KyKwdValuetoLong("ROW_BYTES", table, &row_bytes) != 0 || row_bytes < 0) return true;
    KyKwdValuetoLong("ROW*PREFIX*BYTES", table, &prefix);
    KyKwdValuetoLong("ROW*SUFFIX*BYTES", table, &suffix);
    // (The build takes a negative prefix or suffix for none.)
    std::string problem = KylRowPlaceProblem(row_bytes, std::max(prefix, 0L), std::max(suffix, 0L));
    int code = KY_ERR_KEYWORD;
    // Columns are checked only for row-major storage and only while no problem has been found, so
    // at most one problem is reported.
    for (ODLTREE c = table->first_child; c && problem.empty() && row_major; c = c->right_sibling) {
        KylColumnPlace place;
        // Sub-objects other than COLUMN, such as a CONTAINER, are passed over, and so is a column
        // without START_BYTE or BYTES.
        if (KyGetObjectClass(c) != KY_COLUMN || KyKwdValuetoLong("START_BYTE", c, &place.start_byte) != 0 ||
            KyKwdValuetoLong("BYTES", c, &place.bytes) != 0)
            continue;  // the tree's build says what is missing
        // Missing item keywords take defaults: ITEMS 1; ITEM_BYTES as BYTES / ITEMS, so BYTES 12
        // with ITEMS 3 gives 4; ITEM_OFFSET as ITEM_BYTES, so items lie back to back.
        if (KyKwdValuetoLong("ITEMS", c, &place.items) != 0) place.items = 1;
        if (KyKwdValuetoLong("ITEM_BYTES", c, &place.item_bytes) != 0)
            place.item_bytes = place.items > 0 ? place.bytes / place.items : 0;
        if (KyKwdValuetoLong("ITEM_OFFSET", c, &place.item_offset) != 0) place.item_offset = place.item_bytes;
        // A count beyond any object's size is refused as out of range where
        // the tree is built.
        const long counts[] = {place.start_byte, place.bytes, place.items, place.item_bytes, place.item_offset};
        // A column with any count out of range is skipped here rather than reported.
        if (std::any_of(std::begin(counts), std::end(counts), [](long v) { return !KylCountInRange(v); }))
            continue;
        char* column_name = nullptr;
        KyKwdValuetoStr("NAME", c, &column_name);
        // KylColumnPlaceProblem may replace the KEYWORD code with its own; an empty string means
        // the column fits its row.
        problem = KylColumnPlaceProblem(column_name, place, row_bytes, &code);
    }
    if (problem.empty()) return true;
    KylReportError(code, "%s: the %s.", name, problem.c_str());
    return false;
}

// The first keyword of a node whose name matches, or NULL.
KEYWORD* own_kwd(ODLTREE node, const char* pattern) {
    // Only the node's own keywords are searched, not those of its parents or children; a NULL node
    // gives NULL.
    for (KEYWORD* k = node ? node->first_keyword : nullptr; k; k = k->right_sibling)
        if (OdlWildCardCompare(pattern, k->name)) return k;
    return nullptr;
}

bool listed(ODLTREE node, ODLTREE* nodes, int n) {
    for (int i = 0; i < n; ++i)
        if (nodes[i] == node) return true;
    return false;
}

// Cuts out and frees every child of `copy` whose counterpart in `original`
// (the same position; the copy was made from it) is not listed.  Returns
// the number of children kept.
int keep_listed_children(ODLTREE original, ODLTREE copy, ODLTREE* nodes, int n) {
    // Returns the number of children kept, which the cuts write as COLUMNS.
    int kept = 0;
    ODLTREE o = original->first_child;
    ODLTREE c = copy->first_child;
    while (o && c) {
        // The next sibling is taken before any cut, because cutting c unlinks it from its
        // siblings.
        ODLTREE next_c = c->right_sibling;
        if (listed(o, nodes, n)) {
            ++kept;
        } else {
            // The cut child is freed together with any SDT it carries; the original tree is left
            // unchanged.
            KylFreeSDT(OdlCutObjDesc(c));
        }
        o = o->right_sibling;
        c = next_c;
    }
    return kept;
}

// The listed nodes must be children of `parent`; the index of the first
// that is not, or -1.
int first_stranger(ODLTREE parent, ODLTREE* nodes, int n) {
    for (int i = 0; i < n; ++i)
        if (!nodes || !nodes[i] || nodes[i]->parent != parent) return i;
    return -1;
}

} // namespace

KY_OBJECT KyReadTable(ODLTREE input_node) {
    const char* const name = "KyReadTable";
    if (!input_node) return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input ODL tree node is NULL.", name), nullptr;
    // The node's parent is required because the file facts are looked up from the parent's
    // keywords.
    if (!input_node->parent)
        return KylReportError(KY_ERR_TREE_SHAPE, "%s: input ODL tree node must have a parent with file keywords.",
                              name),
               nullptr;
    const int cls = KyGetObjectClass(input_node);
    // A COLLECTION is read only when it is not nested in another COLLECTION or an ARRAY.
    if (cls == KY_COLLECTION) {
        const int parent_cls = KyGetObjectClass(input_node->parent);
        if (parent_cls == KY_COLLECTION || parent_cls == KY_ARRAY)
            return KylReportError(KY_ERR_TREE_SHAPE, "%s: input_node is not a top-level object.", name), nullptr;
    } else if (!KylIsTableLike(cls)) {
        return KylReportError(KY_ERR_TREE_SHAPE, "%s: input ODLTREE node: %s is not a TABLE-like object.", name,
                              KyObjectClasstoStr(cls)),
               nullptr;
    }

    bool column_major = false;
    if (KEYWORD* k = own_kwd(input_node, "TABLE_STORAGE_TYPE")) {
        // The value is upper-cased in place, so the caller's label keeps the changed case after
        // the read.
        for (char* p = k->value; p && *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
        // A substring match, so any value containing COLUMN_MAJOR, quoted or not, counts as
        // column-major.
        column_major = k->value && std::strstr(k->value, "COLUMN_MAJOR");
    }
    if (column_major) {
        // The search covers the whole subtree, so a CONTAINER at any depth is refused.
        if (OdlFindObjDesc(input_node, "*CONTAINER*", nullptr, nullptr, 0, ODL_SCOPE_SUBTREE))
            return KylReportError(KY_ERR_TREE_SHAPE, "%s: column-major table with nested CONTAINER not allowed.",
                                  name),
                   nullptr;
        // The one pattern matches both ROW_PREFIX_BYTES and ROW_SUFFIX_BYTES.
        if (own_kwd(input_node, "ROW*FIX*BYTES"))
            return KylReportError(KY_ERR_TREE_SHAPE,
                                  "%s: column-major TABLEs can't have ROW_PREFIX_BYTES or ROW_SUFFIX_BYTES.", name),
                   nullptr;
    }

    // A COLLECTION skips this check, and column placement is checked only when the table is
    // row-major.
    if (KylIsTableLike(cls) && !row_and_columns_fit(input_node, !column_major, name)) return nullptr;
    long rows = -1;
    // ROWS 0 returns the empty-table object without opening the data file; a missing ROWS leaves
    // rows at -1 and goes on to the full read.
    if (KylIsTableLike(cls) && KyKwdValuetoLong("ROWS", input_node, &rows) == 0 && rows == 0)
        return empty_table(input_node, name);

    KY_OBJECT object =
        KylReadObjectThroughSDT(input_node, name, "first call to KylReadStream returned error, aborting.");
    // The row frame keywords are removed only from a successful read, whose buffer no longer holds
    // them.
    if (object) delete_row_frame_keywords(object->odltree);
    return object;
}

KY_OBJECT KyReadArray(ODLTREE input_node) {
    const char* const name = "KyReadArray";
    if (!input_node) return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input ODL tree node is NULL.", name), nullptr;
    if (KyGetObjectClass(input_node) != KY_ARRAY)
        return KylReportError(KY_ERR_TREE_SHAPE, "%s: input ODLTREE node is not an ARRAY object.", name), nullptr;
    return KylReadObjectThroughSDT(input_node, name, nullptr);
}

KY_OBJECT KyReadHistogram(ODLTREE input_node) {
    const char* const name = "KyReadHistogram";
    if (!input_node) return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input ODL tree node is NULL.", name), nullptr;
    if (KyGetObjectClass(input_node) != KY_HISTOGRAM)
        return KylReportError(KY_ERR_TREE_SHAPE, "%s: input ODLTREE node is not a HISTOGRAM object.", name), nullptr;
    // A histogram is one data node of ITEMS repetitions: the first data node
    // the pipeline starts from is the top node itself, every item converted
    // from its own size and type.
    return KylReadObjectThroughSDT(input_node, name, nullptr);
}

KY_OBJECT KyReadHistory(ODLTREE input_node) {
    const char* const name = "KyReadHistory";
    if (!input_node) return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input_node is NULL", name), nullptr;

    // The lookup climbs from a HISTORY node for ^HISTORY: a temporary child
    // stands in for it and goes again whatever the outcome.
    KylFileFacts f;
    // The probe is an empty HISTORY child of input_node, which makes the file lookup find ^HISTORY
    // by climbing from it.
    ODLTREE probe = OdlNewObjDesc("HISTORY", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    OdlPasteObjDesc(probe, input_node);
    const bool found = f.get(probe) == 0;
    // The probe is cut and freed before the result is checked, so input_node gets back its own
    // children whether the lookup worked or not.
    OdlFreeTree(OdlCutObjDesc(probe));
    if (!found) return nullptr;

    KyStreamStruct* stream = KylOpenStream(f.data_file, f.record_type, f.record_bytes, f.file_records, "r");
    if (!stream) return KylReportError(ky_errno, "%s: KylOpenStream returned error.", name), nullptr;
    const int seek = KylSeek(stream, f.offset);
    if (seek != 0) {
        KylCloseStream(stream);
        // A positive seek result is reported as a file error; a negative one keeps the code
        // already in ky_errno.
        return KylReportError(seek > 0 ? KY_ERR_FILE : ky_errno, "%s: KylSeek returned error: %d.", name, seek),
               nullptr;
    }
    // The label text is parsed from the stream's position, the history's offset, and the stream is
    // closed as soon as parsing ends.
    ODLTREE root = OdlParseFile(nullptr, stream->fp, nullptr, nullptr, nullptr, 1, 1, 1, 0);
    KylCloseStream(stream);
    // A parse with no object in it is refused; the root is freed either way.
    if (!root || !root->first_child) {
        OdlFreeTree(root);
        return KylReportError(KY_ERR_LABEL_LIBRARY, "%s: error parsing HISTORY object", name), nullptr;
    }
    // Only the first object parsed is kept; the rest of the root is freed, and levels are adjusted
    // to make the cut object a top level.
    ODLTREE history = OdlCutObjDesc(root->first_child);
    OdlFreeTree(root);
    OdlAdjustObjDescLevel(history);
    // The history object has a label only, with no data buffer.
    KY_OBJECT object = KyNewKyObject();
    object->odltree = history;
    object->profile = Ky_profile;
    return object;
}

KY_OBJECT KyReadSubTable(ODLTREE table_node, long start_row, long stop_row, ODLTREE* subobject_nodes,
                         int n_subobject_nodes) {
    const char* const name = "KyReadSubTable";
    if (!table_node) return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input table_node is NULL.", name), nullptr;
    if (n_subobject_nodes < 1)
        return KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: n_subobject_nodes must be >= 1.", name), nullptr;
    // Every listed node must be a direct child of table_node; index 2 reported means the third
    // entry failed.
    const int stranger = first_stranger(table_node, subobject_nodes, n_subobject_nodes);
    if (stranger >= 0)
        return KylReportError(KY_ERR_TREE_SHAPE, "%s: subobject_nodes[%d] is not a child of the root node.", name,
                              stranger),
               nullptr;
    long rows = 0, row_bytes = 0, prefix = 0, suffix = 0;
    int table_format = 0, storage = 0;
    if (KyGetTableKeywords(table_node, &rows, &row_bytes, &prefix, &suffix, &table_format, &storage) != 0)
        return nullptr;
    if (storage != KY_ROW_MAJOR)
        return KylReportError(KY_ERR_UNSUPPORTED, "%s: %s must be ROW_MAJOR.", name,
                              KyObjectClasstoStr(KyGetObjectClass(table_node))),
               nullptr;
    // Rows count from 1 and both ends are included: start_row 3 and stop_row 5 of a 10-row table
    // select 3 rows.
    if (start_row < 1 || stop_row > rows || start_row > stop_row)
        return KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: invalid start_row or stop_row.", name), nullptr;
    if (!row_and_columns_fit(table_node, true, name)) return nullptr;
    KylFileFacts f;
    if (f.get(table_node) != 0) return nullptr;
    if (f.record_type == KY_VARIABLE_LENGTH)
        return KylReportError(KY_ERR_UNSUPPORTED, "%s: currently can't read from a variable-length record file",
                              name),
               nullptr;
    // The checks run on the caller's tree before it is copied.
    KyCheckODLTree(table_node);
    const int dst_format = KylDstFormat(f.src_format);

    ODLTREE copy = KyCopyTree(table_node, KY_COPY_NO_COMMENTS | KY_COPY_NO_SDT);
    // Unlisted columns are cut from the copy, so the tree built next reads only the listed ones.
    const int kept = keep_listed_children(table_node, copy, subobject_nodes, n_subobject_nodes);
    const long new_rows = stop_row - start_row + 1;
    // ROWS is set before the tree is built, so total_repetitions covers the selected rows only.
    KyLongtoKwdValue("ROWS", copy, new_rows);
    if (!KylCreateSDT(copy, f.src_format)) {
        KylFreeSDT(copy);
        return KylReportError(ky_errno, "%s: CreateSDT returned error.", name), nullptr;
    }
    const SDT_node* top = KylSDTOf(copy);
    const long row_src = top->src.size;  // ROW_BYTES with the row prefix and suffix
    long size = 0, object_bytes = 0, skip = 0, start = 0;
    // With a source row of 104 bytes, rows 3 to 5 give skip 208 and object_bytes 312, read from
    // offset + 208; size is the converted row times the repetitions; an overflow in any of these
    // refuses the call.
    if (top->dst.size < 1 || __builtin_mul_overflow(top->dst.size, top->total_repetitions, &size) ||
        __builtin_mul_overflow(row_src, new_rows, &object_bytes) ||
        __builtin_mul_overflow(row_src, start_row - 1, &skip) || __builtin_add_overflow(f.offset, skip, &start)) {
        KylFreeSDT(copy);
        return KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: the selected columns hold no data or are too large.",
                              name),
               nullptr;
    }
    // The buffer is allocated only once the file is found to hold object_bytes from start.
    PTR buffer = KylClaimFitsFile(name, f.data_file, start, object_bytes) ? KylNewFilledBuffer(size, dst_format, name)
                                                                          : nullptr;
    if (!buffer) {
        KylFreeSDT(copy);
        return nullptr;
    }
    // ROW_BYTES becomes the converted row of the kept columns, which is what size was computed
    // from.
    KyLongtoKwdValue("ROW_BYTES", copy, top->dst.size);
    KyLongtoKwdValue("COLUMNS", copy, kept);

    // Streaming starts at the first selected row; the last argument passes the number of rows
    // before it.
    if (KylStreamObjectData(f, start, copy, buffer, object_bytes, row_src, dst_format, name,
                            "first call to KylReadStream returned error, aborting.", start_row - 1) < 0) {
        KyFree(buffer);
        KylFreeSDT(copy);
        return nullptr;
    }
    // Deleting keywords leaves ky_errno and error_string alone, so a
    // short-data warning stands.
    delete_row_frame_keywords(copy);
    return KylNewMemoryObject(copy, buffer, size, Ky_profile);
}

KY_OBJECT KyGetSubTable(KY_OBJECT table_object, long start_row, long stop_row, ODLTREE* subobject_nodes,
                        int n_subobject_nodes) {
    const char* const name = "KyGetSubTable";
    if (!table_object) return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input table_object is NULL.", name), nullptr;
    ODLTREE table = table_object->odltree;
    if (!table)
        return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input table_object's ODL tree pointer is NULL.", name),
               nullptr;
    if (!table_object->data_ptr)
        return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input table_object's data_ptr is NULL.", name), nullptr;
    if (n_subobject_nodes < 1)
        return KylReportError(KY_ERR_UNSUPPORTED, "%s: n_subobject_nodes must be >= 1.", name), nullptr;
    const int stranger = first_stranger(table, subobject_nodes, n_subobject_nodes);
    if (stranger >= 0)
        return KylReportError(KY_ERR_TREE_SHAPE, "%s: subobject_nodes[%d] must be a child of the root node.", name,
                              stranger),
               nullptr;
    long rows = 0, row_bytes = 0, prefix = 0, suffix = 0;
    int table_format = 0, storage = 0;
    if (KyGetTableKeywords(table, &rows, &row_bytes, &prefix, &suffix, &table_format, &storage) != 0) return nullptr;
    if (storage != KY_ROW_MAJOR)
        return KylReportError(KY_ERR_UNSUPPORTED, "%s: %s's TABLE_STORAGE_TYPE must be ROW_MAJOR.", name,
                              KyObjectClasstoStr(KyGetObjectClass(table))),
               nullptr;
    if (start_row < 1 || stop_row > rows || start_row > stop_row)
        return KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: invalid start_row or stop_row.", name), nullptr;
    const long new_rows = stop_row - start_row + 1;
    // have is the buffer's real size, which every check below compares against instead of ROWS x
    // ROW_BYTES.
    const long have = table_object->size;

    // A single COLUMN is cut by plain byte copies, with no tree and no format change.
    if (n_subobject_nodes == 1 && KyGetObjectClass(subobject_nodes[0]) == KY_COLUMN) {
        ODLTREE col = subobject_nodes[0];
        long bytes = 0, start_byte = 1;
        if (KyKwdValuetoLong("BYTES", col, &bytes) != 0)
            return KylReportError(KY_ERR_KEYWORD, "%s: BYTES keyword value not found for COLUMN object.", name),
                   nullptr;
        // START_BYTE defaults to 1 when absent, because start_byte starts at 1 and a failed lookup
        // leaves it.
        KyKwdValuetoLong("START_BYTE", col, &start_byte);
        const long start = start_byte - 1;
        // The last byte taken, (stop_row - 1) x ROW_BYTES + start + BYTES,
        // must lie in the buffer; the column must lie in its row.
        long last = 0, size = 0;
        // ROW_BYTES 20, START_BYTE 5, BYTES 4 and rows 2 to 3: start is 4, the last byte taken is
        // 20 + 8 = 28, within a 60-byte buffer, and size is 8.
        if (bytes < 1 || start < 0 || row_bytes < 1 || start + bytes > row_bytes ||
            __builtin_mul_overflow(stop_row - 1, row_bytes, &last) || __builtin_add_overflow(last, start + bytes, &last) ||
            last > have || __builtin_mul_overflow(bytes, new_rows, &size))
            return KylReportError(KY_ERR_SIZE_MISMATCH,
                                  "%s: the column (START_BYTE %ld, BYTES %ld) of rows %ld to %ld with ROW_BYTES %ld "
                                  "does not lie in the table's %ld bytes.",
                                  name, start_byte, bytes, start_row, stop_row, row_bytes, have),
                   nullptr;
        PTR buffer = KyMalloc(size);
        if (!buffer) return KylReportError(KY_ERR_NO_MEMORY, "%s: KyMalloc failed! Out of memory!", name), nullptr;
        const unsigned char* from = reinterpret_cast<const unsigned char*>(table_object->data_ptr);
        // Row r of the result is the column's bytes from source row start_row + r, placed back to
        // back.
        for (long r = 0; r < new_rows; ++r)
            std::memcpy(buffer + r * bytes, from + (start_row - 1 + r) * row_bytes + start, static_cast<size_t>(bytes));

        // The new label has the table's class and only ROWS, ROW_BYTES, COLUMNS and, when the
        // table has it, INTERCHANGE_FORMAT; other table keywords are not carried over.
        ODLTREE label = OdlNewObjDesc(OdlGetObjDescClassName(table), nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
        KyLongtoKwdValue("ROWS", label, new_rows);
        KyLongtoKwdValue("ROW_BYTES", label, bytes);
        KyLongtoKwdValue("COLUMNS", label, 1);
        if (KEYWORD* k = own_kwd(table, "INTERCHANGE*FORMAT")) OdlPasteKwd(OdlCopyKwd(k), label);
        ODLTREE column = KyCopyTree(col, KY_COPY_NO_COMMENTS | KY_COPY_NO_SDT);
        // The column fills the whole new row, so it starts at byte 1.
        KyLongtoKwdValue("START_BYTE", column, 1);
        OdlPasteObjDesc(column, label);
        return KylNewMemoryObject(label, buffer, size, table_object->profile);
    }

    // Several nodes, or one that is not a plain column: the tree of the kept
    // columns runs over the rows in memory with no change of format.
    ODLTREE copy = KyCopyTree(table, KY_COPY_NO_COMMENTS | KY_COPY_NO_SDT);
    const int kept = keep_listed_children(table, copy, subobject_nodes, n_subobject_nodes);
    KyLongtoKwdValue("ROWS", copy, new_rows);
    const int dst_format = table_format;
    // Source and destination share the table's format, so conversion only moves the kept columns'
    // bytes into the packed row.
    if (!KylBuildUnconvertedSDT(copy, table_format, table_object->profile, name)) return nullptr;
    const SDT_node* top = KylSDTOf(copy);
    long size = 0, first = 0, span = 0, end = 0;
    // first is the byte where start_row begins and span the bytes of the selected rows; first +
    // span beyond have is refused before any byte is read.
    if (top->dst.size < 1 || __builtin_mul_overflow(top->dst.size, top->total_repetitions, &size) ||
        __builtin_mul_overflow(start_row - 1, top->src.size, &first) ||
        __builtin_mul_overflow(new_rows, top->src.size, &span) || __builtin_add_overflow(first, span, &end) ||
        end > have) {
        const long row_size = top->src.size;
        KylFreeSDT(copy);
        return KylReportError(KY_ERR_SIZE_MISMATCH,
                              "%s: rows %ld to %ld of %ld bytes each do not lie in the table's %ld bytes.", name,
                              start_row, stop_row, row_size, have),
               nullptr;
    }
    PTR buffer = KylNewFilledBuffer(size, dst_format, name);
    if (!buffer) {
        KylFreeSDT(copy);
        return nullptr;
    }
    KyLongtoKwdValue("ROW_BYTES", copy, top->dst.size);
    KyLongtoKwdValue("COLUMNS", copy, kept);
    // Conversion reads span bytes starting first bytes into the table's buffer.
    if (!KylConvertObjectData(copy, buffer, table_object->data_ptr + first, span, dst_format, name)) {
        KyFree(buffer);
        KylFreeSDT(copy);
        return nullptr;
    }
    return KylNewMemoryObject(copy, buffer, size, table_object->profile);
}

KY_OBJECT KyImportColumn(PTR data_ptr, long rows, long items, long item_bytes, const char* data_type,
                         int interchange_format, const char* name) {
    const char* const op = "KyImportColumn";
    if (!data_ptr)
        return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input parameter data_ptr cannot be NULL.", op), nullptr;
    long bytes = 0, size = 0;
    // bytes is one row, items x item_bytes, and size is rows x bytes: 10 rows of 3 items of 4
    // bytes give 12 and 120.
    if (rows < 1 || items < 1 || item_bytes < 1 || !data_type || !name ||
        (interchange_format != KY_ASCII_INTERCHANGE_FORMAT && interchange_format != KY_BINARY_INTERCHANGE_FORMAT) ||
        __builtin_mul_overflow(items, item_bytes, &bytes) || __builtin_mul_overflow(rows, bytes, &size))
        return KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: bad input parameter value.", op), nullptr;
    std::string type(data_type);
    // The type is upper-cased, and this copy is the one written to DATA_TYPE as well as checked.
    for (char& ch : type) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // The check is given its own NUL-terminated copy of the upper-cased type.
    std::vector<char> probe(type.begin(), type.end());
    probe.push_back('\0');
    if (KyStrtoPDSDataType(probe.data(), interchange_format) == KY_UNKNOWN_DATA_TYPE)
        return KylReportError(KY_ERR_KEYWORD, "%s: input parameter data_type: %s is an unknown PDS data type.", op,
                              data_type),
               nullptr;

    ODLTREE table = OdlNewObjDesc("TABLE", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    KyLongtoKwdValue("ROWS", table, rows);
    KyLongtoKwdValue("ROW_BYTES", table, bytes);
    KyLongtoKwdValue("COLUMNS", table, 1);
    // The format keyword is written as a word, ASCII or BINARY.
    KyStrtoKwdValue("INTERCHANGE_FORMAT", table, interchange_format == KY_ASCII_INTERCHANGE_FORMAT ? "ASCII" : "BINARY");
    ODLTREE column = OdlNewObjDesc("COLUMN", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    KyStrtoKwdValue("NAME", column, name);
    KyStrtoKwdValue("DATA_TYPE", column, type.c_str());
    KyLongtoKwdValue("START_BYTE", column, 1);
    KyLongtoKwdValue("BYTES", column, bytes);
    KyLongtoKwdValue("ITEMS", column, items);
    KyLongtoKwdValue("ITEM_BYTES", column, item_bytes);
    OdlPasteObjDesc(column, table);
    // data_ptr is given to KylNewMemoryObject as the buffer, with size rows x ROW_BYTES.
    return KylNewMemoryObject(table, data_ptr, size, Ky_profile);
}

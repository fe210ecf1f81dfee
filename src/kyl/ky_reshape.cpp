// Reshaping tables and collections in memory.
//
// The operations that move data (delete a row, join, terminators, transpose,
// sub-collection) first check that the buffer holds every byte the label
// describes; a label is never trusted over the buffer.  Joins, transposes and
// sub-collections build a stream decomposition tree over the object's own
// data with the source format kept as the destination format, so values are
// moved, never converted, and the label rewrite packs the layout.
#include "ky_reshape.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ky_keywords.h"
#include "ky_object_io.h"
#include "sdt.h"

namespace {

// The table keywords the operations below work from. table_facts fills every field at once through
// KyGetTableKeywords.
struct TableFacts {
    // ROWS: the number of rows the label describes. Any checks on it are made by the callers.
    long rows = 0;
    long row_bytes = 0;
    long prefix = 0;
    long suffix = 0;
    // The interchange format of the table. It is compared with KY_ASCII_INTERCHANGE_FORMAT and
    // also passed as both source and destination format of the unconverted trees.
    int format = 0;
    // TABLE_STORAGE_TYPE. Most operations accept only KY_ROW_MAJOR. KyTransposeTable uses it to
    // choose the direction of the transpose.
    int storage = 0;
};

// Returns true only when KyGetTableKeywords returns 0. No report of its own is added, so callers
// return NULL with whatever that call left in ky_errno.
bool table_facts(ODLTREE table, TableFacts* f)
{
    return KyGetTableKeywords(table, &f->rows, &f->row_bytes, &f->prefix, &f->suffix, &f->format, &f->storage) == 0;
}

// ROWS x ROW_BYTES: the bytes the label says the buffer holds.  False after
// a report when they do not fit a long or the buffer holds fewer.
bool label_fits_buffer(KY_OBJECT object, const TableFacts& f, const char* me)
{
    // Negative counts are refused before the multiplication. A buffer larger than the label claims
    // is accepted. Example: 3 rows of 80 bytes need 240; an object of 200 bytes is refused, and
    // one of 300 passes.
    long needed = 0;
    if (f.rows < 0 || f.row_bytes < 0 || __builtin_mul_overflow(f.rows, f.row_bytes, &needed) ||
        needed > object->size)
        return KylReportError(KY_ERR_SIZE_MISMATCH,
                              "%s: the label describes %ld rows of %ld bytes, but the object holds %ld bytes.", me,
                              f.rows, f.row_bytes, object->size),
               false;
    return true;
}

// Counts only the direct children, by walking right_sibling from first_child. The operations store
// this count as COLUMNS. A node without children gives 0.
long child_count(ODLTREE node)
{
    long n = 0;
    for (ODLTREE c = node->first_child; c != nullptr; c = c->right_sibling) ++n;
    return n;
}

// Never NULL, so the result can always be passed to a %s in a report.
const char* class_text(ODLTREE node)
{
    return node->class_name != nullptr ? node->class_name : "";
}

// A buffer of `size` bytes holding the fill of the format (blanks for ASCII,
// zeros for binary).  Out of memory ends the program.
PTR filled_buffer(long size, int format, const char* me)
{
    // KylNewFilledBuffer has already reported (720) when it returns NULL. The program then ends
    // here, so callers never see NULL.
    PTR buffer = KylNewFilledBuffer(size, format, me);
    if (buffer == nullptr) std::exit(1);
    return buffer;
}

// Puts a new tree and buffer into `object`, releasing the old ones.
void replace_contents(KY_OBJECT object, ODLTREE tree, PTR data, long size)
{
    // The old tree and data are freed before the new ones are installed. The caller must not pass
    // the object's current tree or buffer, and from here on the object owns tree and data.
    OdlFreeTree(object->odltree);
    KyFree(object->data_ptr);
    object->odltree = tree;
    object->data_ptr = data;
    object->size = size;
}

// The first checks of the table operations: object, tree and, when asked,
// data.
bool table_arguments(KY_OBJECT object, bool needs_data, const char* me)
{
    // Every check ends with false after its own report. needs_data is false only for the container
    // operations, which rewrite the label and leave the data alone.
    if (object == nullptr) return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input table_object is NULL.", me), false;
    if (object->odltree == nullptr)
        return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input table_object's ODL tree pointer is NULL.", me), false;
    if (needs_data && object->data_ptr == nullptr)
        return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input table_object's data_ptr is NULL.", me), false;
    return true;
}

// Always false. Callers choose the error code, so the same message is reported as
// KY_ERR_UNSUPPORTED, KY_ERR_KEYWORD or KY_ERR_TREE_SHAPE depending on the operation.
bool not_row_major(ODLTREE table, int code, const char* me)
{
    return KylReportError(code, "%s: %s's TABLE_STORAGE_TYPE must be ROW_MAJOR.", me, class_text(table)), false;
}

// The node of `copy` that stands where `node` stands in `original` (the copy
// was made from it), walking both in pre-order; NULL when node is not in
// original.
ODLTREE counterpart(ODLTREE original, ODLTREE copy, ODLTREE node)
{
    // The two walks advance one step each turn, so the n-th node of the original is matched to the
    // n-th node of the copy. This holds only while the copy has the original's shape. The root
    // itself is checked first, so node == original gives copy.
    ODLTREE o = original, c = copy;
    while (o != nullptr && c != nullptr) {
        if (o == node) return c;
        o = OdlTraverseTree(o, original->level);
        c = OdlTraverseTree(c, copy->level);
    }
    return nullptr;
}

}  // namespace

// Rewrites the label only; the bytes are untouched. Every child moves into a new CONTAINER of
// BYTES = ROW_BYTES and REPETITIONS = ROWS, and the table becomes a single row. Example: 100 rows
// of 40 bytes become ROWS 1 and ROW_BYTES 4000, with the container repeated 100 times.
KY_OBJECT KyAddContainerAroundTable(KY_OBJECT table_object)
{
    const char* const me = "KyAddContainerAroundTable";
    if (!table_arguments(table_object, false, me)) return nullptr;
    ODLTREE table = table_object->odltree;
    TableFacts f;
    if (!table_facts(table, &f)) return nullptr;
    if (f.storage != KY_ROW_MAJOR) return not_row_major(table, KY_ERR_UNSUPPORTED, me), nullptr;
    // The product becomes the single row's length. ROWS 0 gives a row of 0 bytes.
    long one_row = 0;
    if (f.rows < 0 || f.row_bytes < 0 || __builtin_mul_overflow(f.rows, f.row_bytes, &one_row))
        return KylReportError(KY_ERR_SIZE_MISMATCH, "%s: ROWS %ld x ROW_BYTES %ld is no size.", me, f.rows,
                              f.row_bytes),
               nullptr;

    ODLTREE container = OdlNewObjDesc("CONTAINER", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    KyStrtoKwdValue("NAME", container, "CONTAINER");
    KyStrtoKwdValue("START_BYTE", container, "1");
    KyLongtoKwdValue("BYTES", container, f.row_bytes);
    KyLongtoKwdValue("REPETITIONS", container, f.rows);
    // The text is built with its own double quotes, and it names the table's class and this
    // function.
    const std::string description = std::string("\"This container was created from ") + class_text(table) + " by " +
                                    me + ".\"";
    KyStrtoKwdValue("DESCRIPTION", container, description.c_str());
    while (ODLTREE child = table->first_child) OdlPasteObjDesc(OdlCutObjDesc(child), container);
    // The children are moved before the container is pasted in. Otherwise the loop above would
    // also take the container and try to paste it into itself.
    OdlPasteObjDesc(container, table);
    KyLongtoKwdValue("ROW_BYTES", table, one_row);
    KyStrtoKwdValue("ROWS", table, "1");
    KyStrtoKwdValue("COLUMNS", table, "1");
    return table_object;
}

// The reverse of KyAddContainerAroundTable, and again a label-only rewrite. The container's
// children become the table's columns, and each old row splits into REPETITIONS rows of BYTES
// bytes.
KY_OBJECT KyUnravelContainer(KY_OBJECT table_object)
{
    const char* const me = "KyUnravelContainer";
    if (!table_arguments(table_object, false, me)) return nullptr;
    ODLTREE table = table_object->odltree;
    TableFacts f;
    if (!table_facts(table, &f)) return nullptr;
    if (f.storage != KY_ROW_MAJOR) return not_row_major(table, KY_ERR_KEYWORD, me), nullptr;
    ODLTREE container = table->first_child;
    if (container == nullptr || container != table->last_child)
        return KylReportError(KY_ERR_TREE_SHAPE, "%s: the input table node must have CONTAINER as its only sub-object",
                              me),
               nullptr;
    if (KyGetObjectClass(container) != KY_CONTAINER)
        return KylReportError(KY_ERR_TREE_SHAPE, "%s: the subobject of the input table node must be a CONTAINER", me),
               nullptr;
    // When the label has no START_BYTE, the value stays 1; the return of the lookup at 745 is not
    // checked for that reason.
    long bytes = 0, repetitions = 0, start_byte = 1;
    if (KyKwdValuetoLong("BYTES", container, &bytes) != 0)
        return KylReportError(KY_ERR_KEYWORD, "%s: BYTES keyword not found in CONTAINER node", me), nullptr;
    if (KyKwdValuetoLong("REPETITIONS", container, &repetitions) != 0)
        return KylReportError(KY_ERR_KEYWORD, "%s: REPETITIONS keyword not found in CONTAINER node", me), nullptr;
    KyKwdValuetoLong("START_BYTE", container, &start_byte);
    // Rows of BYTES bytes describe the same data only when the repetitions
    // fill each old row from its first byte to its last.
    long filled = 0, rows = 0;
    // Example: 1 row of 4000 bytes with a container of 40 bytes repeated 100 times gives filled
    // 4000 and 100 new rows. A container of 40 bytes repeated 50 times fills only 2000 bytes and
    // is refused.
    if (bytes < 1 || repetitions < 1 || start_byte != 1 || __builtin_mul_overflow(bytes, repetitions, &filled) ||
        filled != f.row_bytes || __builtin_mul_overflow(f.rows, repetitions, &rows))
        return KylReportError(KY_ERR_KEYWORD_CONFLICT,
                              "%s: the CONTAINER (START_BYTE %ld, BYTES %ld, REPETITIONS %ld) does not fill the "
                              "table's rows of %ld bytes.",
                              me, start_byte, bytes, repetitions, f.row_bytes),
               nullptr;

    while (ODLTREE child = container->first_child) OdlPasteObjDesc(OdlCutObjDesc(child), table);
    // NAME and DESCRIPTION are read from the container before it is freed at 761. A container
    // lacking one of them leaves the table's own value in place.
    char* text = nullptr;
    if (KyKwdValuetoStr("NAME", container, &text) == 0) KyStrtoKwdValue("NAME", table, text);
    if (KyKwdValuetoStr("DESCRIPTION", container, &text) == 0) KyStrtoKwdValue("DESCRIPTION", table, text);
    OdlFreeTree(OdlCutObjDesc(container));
    // The new row is one repetition of the container. COLUMNS is set from the children just moved,
    // not from any keyword.
    KyLongtoKwdValue("ROW_BYTES", table, bytes);
    KyLongtoKwdValue("ROWS", table, rows);
    KyLongtoKwdValue("COLUMNS", table, child_count(table));
    return table_object;
}

// Removes one row (counted from 1) of a row-major table in place. The buffer shrinks to the rows
// that are left.
KY_OBJECT KyDeleteRow(KY_OBJECT table_object, long row)
{
    const char* const me = "KyDeleteRow";
    if (!table_arguments(table_object, true, me)) return nullptr;
    TableFacts f;
    if (!table_facts(table_object->odltree, &f)) return nullptr;
    // The range check comes before label_fits_buffer. Together they guarantee that the move below
    // reads and writes only bytes inside the buffer.
    if (row < 1 || row > f.rows) return KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: invalid row number.", me), nullptr;
    if (f.rows == 1)
        return KylReportError(KY_ERR_UNSUPPORTED, "%s: illegal to delete the only row in a table.", me), nullptr;
    if (f.storage != KY_ROW_MAJOR)
        return KylReportError(KY_ERR_UNSUPPORTED, "%s: can't handle COLUMN_MAJOR yet...", me), nullptr;
    if (!label_fits_buffer(table_object, f, me)) return nullptr;

    // Example: 5 rows of 10 bytes, deleting row 2. Bytes 20..49 move down to 10..39 (30 bytes) and
    // the new size is 40. memmove is needed because the two ranges overlap.
    const long new_size = (f.rows - 1) * f.row_bytes;
    PTR data = table_object->data_ptr;
    std::memmove(data + (row - 1) * f.row_bytes, data + row * f.row_bytes,
                 static_cast<size_t>((f.rows - row) * f.row_bytes));
    // new_size can be 0 only when ROW_BYTES is 0, since a single-row table is refused. The buffer
    // is then left at its old size.
    if (new_size > 0) {
        // KyRealloc is given the old size as well as the new one. When it fails, the program ends.
        PTR shrunk = KyRealloc(data, table_object->size, new_size);
        if (shrunk == nullptr) {
            KylReportError(KY_ERR_NO_MEMORY, "%s: KyRealloc failed! Out of memory!", me);
            std::exit(1);
        }
        table_object->data_ptr = shrunk;
    }
    table_object->size = new_size;
    KyLongtoKwdValue("ROWS", table_object->odltree, f.rows - 1);
    return table_object;
}

// Rebuilds the table without one column. Every other child is taken through KyGetSubTable for rows
// 1..ROWS, and the result then replaces this object's tree, data and stream.
KY_OBJECT KyDeleteColumn(KY_OBJECT table_object, ODLTREE input_node)
{
    const char* const me = "KyDeleteColumn";
    if (!table_arguments(table_object, true, me)) return nullptr;
    ODLTREE table = table_object->odltree;
    const int cls = KyGetObjectClass(table);
    if (cls != KY_TABLE && cls != KY_SERIES && cls != KY_SPECTRUM && cls != KY_PALETTE && cls != KY_GAZETTEER)
        return KylReportError(KY_ERR_TREE_SHAPE,
                              "%s: parent of input node must be a TABLE, SERIES, SPECTRUM, PALETTE or GAZETTEER "
                              "object.",
                              me),
               nullptr;
    const int storage = KyGetTableStorageType(table);
    // No report is added here: an unknown storage type is left as KyGetTableStorageType reported
    // it.
    if (storage == KY_UNKNOWN_TABLE_STORAGE_TYPE) return nullptr;
    if (storage != KY_ROW_MAJOR) return not_row_major(table, KY_ERR_UNSUPPORTED, me), nullptr;
    // first_child equal to last_child means a single child. Deleting it would leave a table with
    // nothing.
    if (table->first_child == table->last_child)
        return KylReportError(KY_ERR_UNSUPPORTED, "%s: illegal to delete the only sub-object in a table.", me),
               nullptr;
    // Only a direct child of the table can be removed. A node elsewhere, or NULL, is refused.
    if (input_node == nullptr || input_node->parent != table)
        return KylReportError(KY_ERR_TREE_SHAPE, "%s: input_node must be a child of table_object->odltree.", me),
               nullptr;
    long rows = 0;
    if (KyKwdValuetoLong("ROWS", table, &rows) != 0)
        return KylReportError(KY_ERR_KEYWORD, "%s: couldn't find ROWS keyword.", me), nullptr;

    // The kept children stay in their sibling order, so the columns keep their order in the
    // rebuilt table.
    std::vector<ODLTREE> others;
    for (ODLTREE c = table->first_child; c != nullptr; c = c->right_sibling)
        if (c != input_node) others.push_back(c);
    // KyGetSubTable checks every byte it takes against the buffer.
    KY_OBJECT rebuilt = KyGetSubTable(table_object, 1, rows, others.data(), static_cast<int>(others.size()));
    if (rebuilt == nullptr) return nullptr;
    replace_contents(table_object, rebuilt->odltree, rebuilt->data_ptr, rebuilt->size);
    // Any stream of the old object is closed before the rebuilt object's stream takes its place.
    if (table_object->stream_id != nullptr) KylCloseStream(table_object->stream_id);
    table_object->stream_id = rebuilt->stream_id;
    table_object->is_in_memory = rebuilt->is_in_memory;
    table_object->appl1 = rebuilt->appl1;
    table_object->profile = rebuilt->profile;
    // Only the shell of the rebuilt object is freed. Its tree, data and stream now belong to
    // table_object.
    KyFree(reinterpret_cast<char*>(rebuilt));
    return table_object;
}

// Joins in place into table_A and returns it. KY_ADD_ROWS appends B's rows to A's buffer.
// KY_ADD_COLUMNS builds a new buffer whose rows are A's row followed by B's row. table_B is never
// changed.
KY_OBJECT KyJoinTables(KY_OBJECT table_A, KY_OBJECT table_B, int option)
{
    const char* const me = "KyJoinTables";
    if (option != KY_ADD_ROWS && option != KY_ADD_COLUMNS)
        return KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: \"option\" argument is invalid.", me), nullptr;
    TableFacts fa, fb;
    KY_OBJECT tables[2] = {table_A, table_B};
    TableFacts* facts[2] = {&fa, &fb};
    // Both tables pass the same checks. The format comparison waits for i == 1, once both sets of
    // facts are known.
    for (int i = 0; i < 2; ++i) {
        KY_OBJECT t = tables[i];
        if (t == nullptr) return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: an input ky_object is NULL.", me), nullptr;
        if (t->odltree == nullptr)
            return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: an input ky_object's ODL tree pointer is NULL.", me),
                   nullptr;
        if (t->data_ptr == nullptr)
            return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: an input ky_object's data_ptr is NULL.", me), nullptr;
        if (!table_facts(t->odltree, facts[i])) return nullptr;
        long columns = 0;
        if (KyKwdValuetoLong("COLUMNS", t->odltree, &columns) != 0)
            return KylReportError(KY_ERR_KEYWORD, "%s: couldn't find COLUMNS keyword.", me), nullptr;
        if (child_count(t->odltree) != columns)
            return KylReportError(KY_ERR_TREE_SHAPE, "%s: child count is not the same as COLUMNS.", me), nullptr;
        if (facts[i]->storage != KY_ROW_MAJOR) return not_row_major(t->odltree, KY_ERR_UNSUPPORTED, me), nullptr;
        if (i == 1 && fb.format != fa.format)
            return KylReportError(KY_ERR_UNSUPPORTED, "%s: table_A and table_B must have the same interchange_format.",
                                  me),
                   nullptr;
        // Rows in memory are ROW_BYTES long; a prefix or suffix would make
        // the label describe bytes the rows do not have.
        if (facts[i]->prefix > 0 || facts[i]->suffix > 0)
            return KylReportError(KY_ERR_UNSUPPORTED, "%s: ROW_PREFIX_BYTES or ROW_SUFFIX_BYTES not allowed.", me),
                   nullptr;
        if (!label_fits_buffer(t, *facts[i], me)) return nullptr;
    }
    // These products cannot overflow: label_fits_buffer has already checked both.
    const long a_bytes = fa.rows * fa.row_bytes, b_bytes = fb.rows * fb.row_bytes;

    if (option == KY_ADD_ROWS) {
        if (fa.row_bytes != fb.row_bytes || child_count(table_A->odltree) != child_count(table_B->odltree))
            return KylReportError(KY_ERR_UNSUPPORTED, "%s: input tables must have same ROW_BYTES and COLUMNS.", me),
                   nullptr;
        long total = 0;
        // total < 1 refuses two empty tables rather than resize A's buffer to nothing.
        if (__builtin_add_overflow(a_bytes, b_bytes, &total) || total < 1)
            return KylReportError(KY_ERR_SIZE_MISMATCH, "%s: the joined table has no size.", me), nullptr;
        // Only the rows the labels describe are joined, so that the result's
        // label describes every byte of it.
        PTR joined = KyRealloc(table_A->data_ptr, table_A->size, total);
        if (joined == nullptr) {
            KylReportError(KY_ERR_NO_MEMORY, "%s: KyRealloc failed! Out of memory!", me);
            std::exit(1);
        }
        if (b_bytes > 0) std::memcpy(joined + a_bytes, table_B->data_ptr, static_cast<size_t>(b_bytes));
        table_A->data_ptr = joined;
        table_A->size = total;
        KyLongtoKwdValue("ROWS", table_A->odltree, fa.rows + fb.rows);
        return table_A;
    }

    if (fa.rows != fb.rows)
        return KylReportError(KY_ERR_UNSUPPORTED, "%s: input table_A rows: %ld must equal table_B rows: %ld.", me,
                              fa.rows, fb.rows),
               nullptr;
    if (fa.rows < 1) return KylReportError(KY_ERR_SIZE_MISMATCH, "%s: the tables hold no rows.", me), nullptr;
    // The new label is a copy of A's with copies of B's children appended. A's own tree is
    // replaced only when the whole join succeeds.
    ODLTREE tree = KyCopyTree(table_A->odltree, KY_COPY_NO_SDT);
    for (ODLTREE b = table_B->odltree->first_child; b != nullptr; b = b->right_sibling) {
        ODLTREE copy = KyCopyTree(b, KY_COPY_NO_SDT);
        long start = 0;
        if (KyKwdValuetoLong("START_BYTE", copy, &start) != 0) {
            OdlFreeTree(copy);
            OdlFreeTree(tree);
            return KylReportError(KY_ERR_KEYWORD, "%s: table_B node: %s is missing START_BYTE keyword.", me,
                                  class_text(b)),
                   nullptr;
        }
        // B's columns move past A's row. Example: with A's ROW_BYTES 20, a B column at START_BYTE
        // 1 is placed at START_BYTE 21.
        KyLongtoKwdValue("START_BYTE", copy, start + fa.row_bytes);
        OdlPasteObjDesc(copy, tree);
    }
    // The source row is A's row followed by B's.
    KyLongtoKwdValue("ROW_BYTES", tree, fa.row_bytes + fb.row_bytes);
    KyLongtoKwdValue("COLUMNS", tree, child_count(tree));
    // When KylBuildUnconvertedSDT fails, it has already reported and released tree, so there is
    // nothing left to free here.
    if (!KylBuildUnconvertedSDT(tree, fa.format, table_A->profile, me)) return nullptr;
    const SDT_node* top = KylSDTOf(tree);
    long size = 0;
    // One packed destination row times A's rows. A destination row of no bytes is refused.
    if (top->dst.size < 1 || __builtin_mul_overflow(top->dst.size, fa.rows, &size)) {
        KylFreeSDT(tree);
        return KylReportError(KY_ERR_SIZE_MISMATCH, "%s: the joined rows have no size.", me), nullptr;
    }
    const long row_length = top->dst.size;
    PTR buffer = filled_buffer(size, fa.format, me);
    ODLTREE compressed = KylCompressSDT(tree);
    ODLTREE current = KylInitializeSDT(compressed, buffer);
    // Row i of A, then row i of B; the tree must end with the last of them.
    int rc = KY_READY_FOR_NEXT_SLICE;
    bool early = false;
    for (long i = 0; i < fa.rows && !early; ++i)
        for (KY_OBJECT t : tables) {
            if (rc == KY_REACHED_END_OF_SDT) {
                early = true;
                break;
            }
            const long row_bytes = t == table_A ? fa.row_bytes : fb.row_bytes;
            rc = KylProcessSDT(t->data_ptr + i * row_bytes, row_bytes, &current);
        }
    // Only the compressed copy is freed here. tree still carries the decomposition that the label
    // rewrite at 948 reads.
    KylFreeSDT(compressed);
    if (early || rc != KY_REACHED_END_OF_SDT) {
        KyFree(buffer);
        KylFreeSDT(tree);
        return KylReportError(KY_ERR_SIZE_MISMATCH, "%s: KylProcessSDT reached end of SDT before end of buffer", me),
               nullptr;
    }
    KylSDTtoODLTree(tree, fa.format);
    // ROW_BYTES and COLUMNS are set after the rewrite, to the packed row length and the child
    // count of the joined label.
    KyLongtoKwdValue("ROW_BYTES", tree, row_length);
    KyLongtoKwdValue("COLUMNS", tree, child_count(tree));
    replace_contents(table_A, tree, buffer, size);
    return table_A;
}

// Appends a carriage return and a line feed to every row of an ASCII row-major table. The table
// gets a new buffer whose rows are two bytes longer.
KY_OBJECT KyAddLineTerminatorstoTable(KY_OBJECT table_object)
{
    const char* const me = "KyAddLineTerminatorstoTable";
    if (!table_arguments(table_object, true, me)) return nullptr;
    ODLTREE table = table_object->odltree;
    TableFacts f;
    if (!table_facts(table, &f)) return nullptr;
    if (f.storage != KY_ROW_MAJOR) return not_row_major(table, KY_ERR_TREE_SHAPE, me), nullptr;
    if (f.format != KY_ASCII_INTERCHANGE_FORMAT)
        return KylReportError(KY_ERR_UNSUPPORTED, "%s: only ASCII tables take line terminators.", me), nullptr;
    if (!label_fits_buffer(table_object, f, me)) return nullptr;
    if (f.rows < 1) return KylReportError(KY_ERR_SIZE_MISMATCH, "%s: the table holds no rows.", me), nullptr;
    // Every byte of each row is kept, described or not, so that the old
    // column positions stay true in rows of ROW_BYTES + 2.
    const long new_row = f.row_bytes + 2;
    long size = 0;
    if (__builtin_mul_overflow(f.rows, new_row, &size))
        return KylReportError(KY_ERR_SIZE_MISMATCH, "%s: the table is too large.", me), nullptr;
    PTR buffer = filled_buffer(size, KY_ASCII_INTERCHANGE_FORMAT, me);
    for (long r = 0; r < f.rows; ++r) {
        std::memcpy(buffer + r * new_row, table_object->data_ptr + r * f.row_bytes, static_cast<size_t>(f.row_bytes));
        buffer[r * new_row + f.row_bytes] = '\r';
        buffer[r * new_row + f.row_bytes + 1] = '\n';
    }
    // The old buffer is freed only after every row has been copied out of it. Only ROW_BYTES
    // changes in the label, because each column keeps its START_BYTE within its row.
    KyFree(table_object->data_ptr);
    table_object->data_ptr = buffer;
    table_object->size = size;
    KyLongtoKwdValue("ROW_BYTES", table, new_row);
    return table_object;
}

// Swaps the storage of a TABLE of COLUMNs. A row-major table becomes column-major and the other
// way round. The values are moved, not converted, and bytes no column describes are dropped.
KY_OBJECT KyTransposeTable(KY_OBJECT table_object)
{
    const char* const me = "KyTransposeTable";
    if (!table_arguments(table_object, true, me)) return nullptr;
    ODLTREE table = table_object->odltree;
    if (KyGetObjectClass(table) != KY_TABLE)
        return KylReportError(KY_ERR_TREE_SHAPE, "%s: table_object->odltree must be a TABLE.", me), nullptr;
    if (table->first_child == nullptr)
        return KylReportError(KY_ERR_TREE_SHAPE, "%s: TABLE has no sub-objects.", me), nullptr;
    for (ODLTREE c = table->first_child; c != nullptr; c = c->right_sibling)
        if (KyGetObjectClass(c) != KY_COLUMN)
            return KylReportError(KY_ERR_TREE_SHAPE, "%s: all children of the TABLE node must be COLUMNS.", me),
                   nullptr;
    TableFacts f;
    if (!table_facts(table, &f)) return nullptr;
    if (f.prefix > 0 || f.suffix > 0)
        return KylReportError(KY_ERR_UNSUPPORTED, "%s: ROW_PREFIX_BYTES or ROW_SUFFIX_BYTES not allowed.", me),
               nullptr;
    if (!label_fits_buffer(table_object, f, me)) return nullptr;
    if (f.rows < 1) return KylReportError(KY_ERR_SIZE_MISMATCH, "%s: the table holds no rows.", me), nullptr;

    ODLTREE copy = KyCopyTree(table, KY_COPY_NO_COMMENTS | KY_COPY_NO_SDT);
    // The tree is built as if the table were row-major, so its offsets are positions within one
    // row. The storage direction is handled by the copy loop below instead.
    KyStrtoKwdValue("TABLE_STORAGE_TYPE", copy, "ROW_MAJOR");
    // On failure KylBuildUnconvertedSDT has already reported and released copy.
    if (!KylBuildUnconvertedSDT(copy, f.format, table_object->profile, me)) return nullptr;
    const SDT_node* top = KylSDTOf(copy);
    const long rows = f.rows, row_length = top->dst.size;
    long size = 0, src_total = 0;
    // The source rows, ROWS times the source row, must all lie inside the object's buffer. The
    // destination row must also have at least one byte.
    if (row_length < 1 || __builtin_mul_overflow(rows, row_length, &size) ||
        __builtin_mul_overflow(rows, top->src.size, &src_total) || src_total > table_object->size) {
        KylFreeSDT(copy);
        return KylReportError(KY_ERR_SIZE_MISMATCH, "%s: rows of %ld bytes do not lie in the table's %ld bytes.", me,
                              top->src.size, table_object->size),
               nullptr;
    }
    // Every column's bytes in a row, in the file and in the packed row.
    struct Column {
        long src_start, src_bytes, dst_start, dst_bytes;
    };
    std::vector<Column> columns;
    for (ODLTREE c = LeftmostSDTChild(copy); c != nullptr; c = RightSDTSibling(c)) {
        const SDT_node* n = KylSDTOf(c);
        // A column's bytes are its size times its repetitions. Example: a column of 4 items of 2
        // bytes gives 8.
        Column col{n->src.start_offset, n->src.size * n->total_repetitions, n->dst.start_offset,
                   n->dst.size * n->total_repetitions};
        // Values are moved, not converted: a column that changed its size
        // could not be copied byte for byte.
        if (col.src_bytes > 0 && col.dst_bytes > 0 && col.src_bytes != col.dst_bytes) {
            KylFreeSDT(copy);
            return KylReportError(KY_ERR_UNSUPPORTED, "%s: a column of %ld bytes would change its size.", me,
                                  col.src_bytes),
                   nullptr;
        }
        columns.push_back(col);
    }
    // The fill byte of the format, used for destination columns that have no source bytes.
    const char pad = f.format == KY_ASCII_INTERCHANGE_FORMAT ? ' ' : 0;
    PTR buffer = filled_buffer(size, f.format, me);
    const char* old = table_object->data_ptr;
    const long old_row = top->src.size;
    // true when the input is row-major, so the output is column-major; otherwise the input is read
    // column by column and written as rows.
    const bool to_columns = f.storage == KY_ROW_MAJOR;
    for (const Column& col : columns) {
        if (col.dst_bytes == 0) continue;  // bytes no column describes are dropped
        for (long i = 0; i < rows; ++i) {
            // In column-major storage, each column is a block of rows times its bytes, starting at
            // rows*start. Example: 3 rows and a 2-byte column at destination offset 4 give a block
            // at byte 12, with row i at 12+2i.
            char* to = to_columns ? buffer + rows * col.dst_start + i * col.dst_bytes
                                  : buffer + i * row_length + col.dst_start;
            if (col.src_bytes == 0) {
                std::memset(to, pad, static_cast<size_t>(col.dst_bytes));
                continue;
            }
            // The old bytes are addressed the same way. Row-major data use row i at i*old_row, and
            // column-major data use the column's block at rows*src_start.
            const char* from = to_columns ? old + i * old_row + col.src_start
                                          : old + rows * col.src_start + i * col.src_bytes;
            std::memcpy(to, from, static_cast<size_t>(col.dst_bytes));
        }
    }
    KylSDTtoODLTree(copy, f.format);
    // Set after the label rewrite, which otherwise leaves the ROW_MAJOR written at 1008.
    KyStrtoKwdValue("TABLE_STORAGE_TYPE", copy, to_columns ? "COLUMN_MAJOR" : "ROW_MAJOR");
    KyLongtoKwdValue("COLUMNS", copy, child_count(copy));
    replace_contents(table_object, copy, buffer, size);
    return table_object;
}

// Builds a new object holding only the path from the root to subobject_node. Every COLLECTION on
// that path is cut down to the one child on the path, and then removed. ky_object itself is left
// unchanged.
KY_OBJECT KyGetSubCollection(KY_OBJECT ky_object, ODLTREE subobject_node)
{
    const char* const me = "KyGetSubCollection";
    if (ky_object == nullptr) return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input ky_object is NULL.", me), nullptr;
    ODLTREE tree = ky_object->odltree;
    if (tree == nullptr)
        return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input ky_object's ODL tree pointer is NULL.", me), nullptr;
    const int cls = KyGetObjectClass(tree);
    if (cls != KY_ARRAY && cls != KY_COLLECTION && cls != KY_ELEMENT)
        return KylReportError(KY_ERR_UNSUPPORTED, "%s object_class not supported: %s: ", me, class_text(tree)), nullptr;
    if (ky_object->data_ptr == nullptr)
        return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input ky_object's data_ptr is NULL.", me), nullptr;
    const int format = KyGetObjectInterchangeFormat(tree);
    if (format == KY_UNKNOWN_INTERCHANGE_FORMAT) return nullptr;
    if (subobject_node == nullptr)
        return KylReportError(KY_ERR_TREE_SHAPE, "%s: subobject_node is not a node of the object's tree.", me), nullptr;

    ODLTREE copy = KyCopyTree(tree, KY_COPY_NO_COMMENTS | KY_COPY_NO_SDT);
    // The node is looked up by its place in the tree, so it must be a node of ky_object's own
    // tree, not a node of another copy.
    ODLTREE path = counterpart(tree, copy, subobject_node);
    if (path == nullptr) {
        OdlFreeTree(copy);
        return KylReportError(KY_ERR_TREE_SHAPE, "%s: subobject_node is not a node of the object's tree.", me), nullptr;
    }
    // Each COLLECTION on the path keeps only the path.
    for (ODLTREE node = path; node->parent != nullptr; node = node->parent) {
        if (KyGetObjectClass(node->parent) != KY_COLLECTION) continue;
        while (ODLTREE right = node->right_sibling) OdlFreeTree(OdlCutObjDesc(right));
        while (ODLTREE left = node->left_sibling) OdlFreeTree(OdlCutObjDesc(left));
    }
    // The global profile is the base here, as for any whole-object read.
    if (!KylBuildUnconvertedSDT(copy, format, Ky_profile, me)) return nullptr;
    const SDT_node* top = KylSDTOf(copy);
    long size = 0, source = 0;
    // The pruned label's source bytes must lie within the object's buffer. Those bytes are then
    // handed to KylConvertObjectData.
    if (top->dst.size < 1 || __builtin_mul_overflow(top->dst.size, top->total_repetitions, &size) ||
        __builtin_mul_overflow(top->src.size, top->total_repetitions, &source) || source > ky_object->size) {
        KylFreeSDT(copy);
        return KylReportError(KY_ERR_SIZE_MISMATCH, "%s: the label describes %ld bytes, but the object holds %ld.", me,
                              source, ky_object->size),
               nullptr;
    }
    PTR buffer = filled_buffer(size, format, me);
    // The pruned tree picks out the path's bytes from the whole object and packs them into buffer
    // without conversion. On failure, both the buffer and the tree are released.
    if (!KylConvertObjectData(copy, buffer, ky_object->data_ptr, source, format, me)) {
        KyFree(buffer);
        KylFreeSDT(copy);
        return nullptr;
    }

    // The collections on the path go; their one child takes their place.
    ODLTREE root = copy;
    // Each collection on the path is replaced by its one remaining child. The walk then goes on
    // from that child, whose parent is now the old grandparent. When the collection was the root,
    // the child becomes the new root.
    for (ODLTREE node = path; node->parent != nullptr;) {
        ODLTREE parent = node->parent;
        if (KyGetObjectClass(parent) != KY_COLLECTION) {
            node = parent;
            continue;
        }
        ODLTREE grand = parent->parent;
        OdlCutObjDesc(node);
        if (grand != nullptr) {
            OdlPasteObjDescBefore(node, parent);
            OdlFreeTree(OdlCutObjDesc(parent));
        } else {
            OdlFreeTree(parent);
            root = node;
        }
    }
    // The nodes that moved up need their levels redone to match their new depth.
    OdlAdjustObjDescLevel(root);
    // A lone ELEMENT is wrapped in a one-axis ARRAY of one item, so the result is still an object.
    if (KyGetObjectClass(root) == KY_ELEMENT) {
        ODLTREE array = OdlNewObjDesc("ARRAY", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
        KyStrtoKwdValue("AXES", array, "1");
        KyStrtoKwdValue("AXIS_ITEMS", array, "(1)");
        KyStrtoKwdValue("NAME", array, "ARRAY");
        OdlPasteObjDesc(root, array);
        root = array;
    }
    // The new object owns root and buffer, and it takes ky_object's profile, not the global one
    // used for the tree.
    return KylNewMemoryObject(root, buffer, size, ky_object->profile);
}

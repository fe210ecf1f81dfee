// Construction of the stream decomposition tree on a private label copy.
//
// Layout rules the tree fixes:
//   source       the SDT children of a repetition node cover every byte of one
//                repetition exactly once, in order; bytes nothing describes
//                become SPARE columns that write nothing.
//   destination  each node starts at the destination end of its left SDT
//                sibling, rounded up to its alignment (repetition nodes get an
//                explicit alignment SPARE); a repetition node's dst.size ends
//                at the end of its last writing child.
//   atom address buffer + sum over the node and its ancestors of
//                (current repetition x dst.size + dst.start_offset).
//   column-major a TABLE stored column by column is folded into one row whose
//                columns hold the values of all rows; each column's block
//                starts at its start within one (aligned) row x ROWS, and a
//                column of spaced items repeats its spacing in every row.
// Every count that drives a loop (ROWS, ITEMS, REPETITIONS, LINES, AXIS_ITEMS)
// must be at least 1, and products of counts and sizes must fit a long.
#include "sdt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ky_keywords.h"
#include "kyl_convert.h"

namespace {

const char* const kCreate = "KylCreateSDT";
const char* const kBuild = "KylBuildSDTNode";

bool is_complex(int t) {
    return t == KY_IEEE_COMPLEX || t == KY_IBM_COMPLEX || t == KY_PC_COMPLEX || t == KY_VAX_COMPLEX ||
           t == KY_VAXG_COMPLEX;
}

const char* class_str(ODLTREE node) { return KyObjectClasstoStr(KyGetObjectClass(node)); }

bool has_kwd(ODLTREE node, const char* name) {
    char* v = nullptr;
    return KyKwdValuetoStr(name, node, &v) == 0;
}

// Byte counts, offsets and repetition counts beyond this (1 TiB) are
// refused, so that sums of a few of them cannot overflow a long.
constexpr long kLimit = 1L << 40;

bool within_limit(ODLTREE node, const char* name, long v) {
    if (v <= kLimit && v >= -kLimit) return true;
    KylReportError(KY_ERR_KEYWORD, "%s: %s keyword value %ld is out of range for %s object.", kBuild, name, v,
                   class_str(node));
    return false;
}

// Reads an integer keyword.  Missing: 1 (nothing reported).  Present but
// not an integer (KyKwdValuetoLong reported 600) or out of range: -1.
// Else 0.
int read_long(ODLTREE node, const char* name, long* v) {
    if (!has_kwd(node, name)) return 1;
    if (KyKwdValuetoLong(name, node, v) != 0) return -1;
    return within_limit(node, name, *v) ? 0 : -1;
}

// A required integer keyword: a missing one is reported as
// "<op>: <NAME> keyword value not found for <CLASS> object." (531).
bool need_long(ODLTREE node, const char* op, const char* name, long* v) {
    int rc = read_long(node, name, v);
    if (rc == 0) return true;
    if (rc == 1)
        KylReportError(KY_ERR_KEYWORD, "%s: %s keyword value not found for %s object.", op, name, class_str(node));
    return false;
}

// An optional integer keyword; `dflt` when missing.  False after a 600.
bool opt_long(ODLTREE node, const char* name, long dflt, long* v) {
    int rc = read_long(node, name, v);
    if (rc == 1) *v = dflt;
    return rc >= 0;
}

// Counts drive loops and divisions: they must be at least 1.
bool positive_count(ODLTREE node, const char* op, const char* name, long v) {
    if (v >= 1) return true;
    KylReportError(KY_ERR_KEYWORD, "%s: %s keyword value %ld must be at least 1 for %s object.", op, name, v,
                   class_str(node));
    return false;
}

bool not_negative(ODLTREE node, const char* op, const char* name, long v) {
    if (v >= 0) return true;
    KylReportError(KY_ERR_KEYWORD, "%s: %s keyword value %ld must not be negative for %s object.", op, name, v,
                   class_str(node));
    return false;
}

// a x b, refused when it exceeds the limit.
bool checked_mul(ODLTREE node, const char* op, long a, long b, long* out) {
    if (!__builtin_mul_overflow(a, b, out) && *out <= kLimit && *out >= -kLimit) return true;
    KylReportError(KY_ERR_KEYWORD, "%s: %ld x %ld bytes is too large for %s object.", op, a, b, class_str(node));
    return false;
}

// Destination (or source) end of a node: start + repetitions x size.
long dst_end(const SDT_node* n) { return n->dst.start_offset + n->total_repetitions * n->dst.size; }
long src_end(const SDT_node* n) { return n->src.start_offset + n->total_repetitions * n->src.size; }

// A new COLUMN named SPARE carrying a new SDT node.
ODLTREE new_spare(SDT_node** sdt) {
    ODLTREE spare = OdlNewObjDesc("COLUMN", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    KyStrtoKwdValue("NAME", spare, "SPARE");
    *sdt = KylNewSDTNode();
    (*sdt)->total_repetitions = 1;
    (*sdt)->dst.alignment_req = 1;
    spare->appl1 = *sdt;
    return spare;
}

// Class of a node as a word for messages.
std::string node_name(ODLTREE node) {
    char* v = nullptr;
    if (KyKwdValuetoStr("NAME", node, &v) == 0 && v) return v;
    return "";
}

void release_sdt(ODLTREE node) {
    KylFreeSDTStruct(KylSDTOf(node));
    node->appl1 = nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Nodes, navigation and release

SDT_node* KylNewSDTNode(void) {
    SDT_node* n = reinterpret_cast<SDT_node*>(KyMalloc(sizeof(SDT_node)));
    if (!n) {
        KylReportError(KY_ERR_NO_MEMORY, "%s: KyMalloc returned error", "KylNewSDTNode");
        std::exit(1);
    }
    return n;
}

int KylFreeSDTStruct(SDT_node* n) {
    if (!n) return 0;
    if (n->dst.binrep_descrip != n->src.binrep_descrip) KylFreeBinrepDescrip(n->dst.binrep_descrip);
    KylFreeBinrepDescrip(n->src.binrep_descrip);
    KyFree(n->byte_perm);
    KyFree(n);
    return 0;
}

namespace {
void free_sdt_nodes(ODLTREE node) {
    for (; node; node = node->right_sibling) {
        free_sdt_nodes(node->first_child);
        release_sdt(node);
    }
}
} // namespace

int KylFreeSDT(ODLTREE root_node) {
    if (!root_node) return 0;
    free_sdt_nodes(root_node);
    OdlFreeTree(root_node);
    return 0;
}

ODLTREE LeftmostSDTChild(ODLTREE n) {
    if (!n) return nullptr;
    for (ODLTREE c = n->first_child; c; c = c->right_sibling)
        if (c->appl1) return c;
    return nullptr;
}

ODLTREE RightmostSDTChild(ODLTREE n) {
    if (!n) return nullptr;
    for (ODLTREE c = n->last_child; c; c = c->left_sibling)
        if (c->appl1) return c;
    return nullptr;
}

ODLTREE LeftSDTSibling(ODLTREE n) {
    if (!n) return nullptr;
    for (ODLTREE s = n->left_sibling; s; s = s->left_sibling)
        if (s->appl1) return s;
    return nullptr;
}

ODLTREE RightSDTSibling(ODLTREE n) {
    if (!n) return nullptr;
    for (ODLTREE s = n->right_sibling; s; s = s->right_sibling)
        if (s->appl1) return s;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Gaps and alignment

int KylCheckForGapInSrcData(ODLTREE node) {
    SDT_node* n = KylSDTOf(node);
    if (!n || !node->parent) return 0;  // nothing can go before a top-level node
    ODLTREE left = LeftSDTSibling(node);
    SDT_node* L = KylSDTOf(left);
    const long end = L ? src_end(L) : 0;
    const long gap = n->src.start_offset - end;
    if (gap < 0)
        return KylReportError(KY_ERR_OVERLAP,
                              "%s: error: overlapping source data. src.start_offset = %ld, previous src.start_offset = "
                              "%ld previous src.size = %ld",
                              "KylCheckForGapInSrcData", n->src.start_offset, L ? L->src.start_offset : 0L,
                              L ? L->src.size : 0L),
               1;
    if (gap > 0) {
        SDT_node* s = nullptr;
        ODLTREE spare = new_spare(&s);
        s->src.start_offset = end;
        s->src.size = gap;
        s->dst.start_offset = L ? dst_end(L) : 0;
        OdlPasteObjDescBefore(spare, node);
    }
    return 0;
}

int KylDetermineRepNodeAlignment(ODLTREE node) {
    SDT_node* n = KylSDTOf(node);
    if (!n) return 0;
    int align = n->dst.alignment_req > 0 ? n->dst.alignment_req : 1;
    for (ODLTREE c = LeftmostSDTChild(node); c; c = RightSDTSibling(c))
        if (KylSDTOf(c)->dst.alignment_req > align) align = KylSDTOf(c)->dst.alignment_req;
    n->dst.alignment_req = static_cast<char>(align);
    ODLTREE left = LeftSDTSibling(node);
    if (!left || !node->parent) return 0;
    SDT_node* L = KylSDTOf(left);
    const long end = dst_end(L);
    long pad = end % align;
    if (pad > 0) pad = align - pad;
    if (pad > 0) {
        SDT_node* s = nullptr;
        ODLTREE spare = new_spare(&s);
        s->src.start_offset = src_end(L);
        s->src.size = 0;
        s->dst.start_offset = end;
        s->dst.size = pad;
        OdlPasteObjDescBefore(spare, node);
        KylReportError(KY_INFO,
                       "%s: SPARE needed for alignment; inserted a SPARE COLUMN node before %s node, with dst.size: "
                       "%ld and dst.start_offset: %ld.",
                       "KylDetermineRepNodeAlignment", class_str(node), pad, end);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Spaced items

namespace {

// Expands a COLUMN of spaced items.  `items` items of item_bytes bytes start
// item_offset bytes apart within one value; the value repeats `rows` times,
// value_bytes apart.  In a row (rows 1, value_bytes the items' span) that is
// the plain expansion: R (every item but the last, I and its gap G) and L
// (the last item).  A column of a column-major table folded into one row
// holds all rows' values one after another, so there the spacing starts
// again in every value: the COLUMN repeats `rows` times, and a trailing
// SPARE T covers what is left of each value after its last item.  R and G
// go when a value has one item.
int attach_spaced_items(ODLTREE column, long items, long item_bytes, long item_offset, long rows, long value_bytes,
                        int src_interchange_format, int dst_interchange_format) {
    SDT_node* c = KylSDTOf(column);
    auto make = [](SDT_node** sdt) {
        ODLTREE node = OdlNewObjDesc("COLUMN", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
        *sdt = KylNewSDTNode();
        node->appl1 = *sdt;
        return node;
    };
    SDT_node *R = nullptr, *I = nullptr, *G = nullptr, *L = nullptr;
    ODLTREE r = nullptr, i = make(&I), g = nullptr, l = nullptr;
    if (items > 1) {
        r = make(&R);
        g = make(&G);
        OdlPasteObjDesc(r, column);
        OdlPasteObjDesc(i, r);
        OdlPasteObjDesc(g, r);
    } else {
        OdlPasteObjDesc(i, column);  // the one item is also the last
    }

    // I: one item, converted as the column's items are.
    I->total_repetitions = 1;
    I->src.PDS_data_type = c->src.PDS_data_type;
    I->src.start_offset = 0;
    I->src.size = item_bytes;
    if (KylDetermineConvertParameters(i, src_interchange_format, dst_interchange_format) != 0) return 1;
    if (is_complex(I->src.PDS_data_type)) {  // both halves of each item
        I->total_repetitions = 2;
        I->src.size /= 2;
    }
    const long item_width = I->total_repetitions * I->dst.size;  // one converted item
    const long span = (items - 1) * item_offset + item_bytes;   // one value's items in the source

    if (items > 1) {
        // L: the last item, a copy of I with its own descriptors.
        l = make(&L);
        OdlPasteObjDesc(l, column);
        *L = *I;
        L->byte_perm = nullptr;
        L->byte_perm_len = 0;
        L->src.binrep_descrip = KylCopyBinrepDescrip(I->src.binrep_descrip);
        L->dst.binrep_descrip = I->dst.binrep_descrip == I->src.binrep_descrip
                                    ? L->src.binrep_descrip
                                    : KylCopyBinrepDescrip(I->dst.binrep_descrip);
        L->src.start_offset = (items - 1) * item_offset;
        L->dst.start_offset = item_width * (items - 1);

        // G: the gap after an item.
        G->total_repetitions = 1;
        G->conversion_type = KY_NOT_APPLICABLE;
        G->src.start_offset = item_bytes;
        G->src.size = item_offset - item_bytes;
        G->dst.size = 0;
        G->dst.alignment_req = 1;

        // R: every item but the last, with its gap.
        R->total_repetitions = items - 1;
        R->src.PDS_data_type = R->dst.PDS_data_type = KY_SDT_REPETITION_TYPE;
        R->src.size = item_offset;
        R->dst.size = item_width;
        R->dst.alignment_req = I->dst.alignment_req;
    } else {
        l = i;
    }
    if (value_bytes > span) {  // T: the rest of each value
        SDT_node* T = nullptr;
        ODLTREE t = new_spare(&T);
        T->src.start_offset = span;
        T->src.size = value_bytes - span;
        T->dst.start_offset = item_width * items;
        OdlPasteObjDescAfter(t, l);
    }

    // The column itself.
    c->total_repetitions = rows;
    c->src.size = value_bytes;
    c->src.PDS_data_type = c->dst.PDS_data_type = KY_SDT_REPETITION_TYPE;
    c->dst.size = item_width * items;
    c->dst.alignment_req = I->dst.alignment_req;

    KylDetermineRepNodeAlignment(column);
    SDT_node* left = KylSDTOf(LeftSDTSibling(column));
    c->dst.start_offset = left ? dst_end(left) : 0;
    return KylCheckForGapInSrcData(column);
}

} // namespace

int KylAttachItemOffsetNodes(ODLTREE column, long items, long item_bytes, long item_offset,
                             int src_interchange_format, int dst_interchange_format) {
    return attach_spaced_items(column, items, item_bytes, item_offset, 1, (items - 1) * item_offset + item_bytes,
                               src_interchange_format, dst_interchange_format);
}

// ---------------------------------------------------------------------------
// One node

namespace {

// The start bit (counted from 1) of a BIT_ELEMENT: START_BIT, else the first
// bit of START_BYTE, else right after the previous element of its run.
bool bit_element_start(ODLTREE node, long after_previous, long* start) {
    long v = 0;
    int rc = read_long(node, "START_BIT", &v);
    if (rc < 0) return false;
    if (rc == 0) {
        *start = v;
        return true;
    }
    rc = read_long(node, "START_BYTE", &v);
    if (rc < 0) return false;
    *start = rc == 0 ? (v - 1) * 8 + 1 : after_previous;
    return true;
}

// The last BIT_ELEMENT of a run stands for the whole run: the bytes that hold
// its bits, from the byte of the run's first bit to the byte of its last.
int build_bit_element(ODLTREE node, SDT_node* n) {
    int parent_class = KyGetObjectClass(node->parent);
    if (parent_class == KY_ARRAY)
        return KylReportError(KY_ERR_UNSUPPORTED, "%s: can't handle a BIT_ELEMENT node directly under an ARRAY node.",
                              kBuild),
               1;
    if (parent_class != KY_COLLECTION)
        return KylReportError(KY_ERR_TREE_SHAPE, "%s: can't handle a BIT_ELEMENT under a %s.", kBuild,
                              class_str(node->parent)),
               1;
    ODLTREE first = node;
    while (first->left_sibling && KyGetObjectClass(first->left_sibling) == KY_BIT_ELEMENT) first = first->left_sibling;
    long run_first = 0, run_end = 0, next = 1;
    for (ODLTREE e = first;; e = e->right_sibling) {
        long bits = 0, start = 0;
        int rc = read_long(e, "BITS", &bits);
        if (rc != 0) {
            if (rc == 1)
                KylReportError(KY_ERR_KEYWORD, "%s: couldn't find BITS keyword in %s object.", kBuild, class_str(e));
            return 1;
        }
        if (!bit_element_start(e, next, &start)) return 1;
        if (start < 1 || bits < 1)
            return KylReportError(KY_ERR_KEYWORD, "%s: BIT_ELEMENT with start bit %ld and %ld bits.", kBuild, start,
                                  bits),
                   1;
        if (e == first) run_first = start;
        if (start < run_first) run_first = start;
        if (start + bits - 1 > run_end) run_end = start + bits - 1;
        next = start + bits;
        if (e == node) break;
    }
    // Whole bytes from the byte holding the first bit.
    const long first_bit = (run_first - 1) / 8 * 8 + 1;
    const long total = run_end - first_bit + 1;
    if (total % 8 != 0)
        return KylReportError(KY_ERR_TREE_SHAPE,
                              "%s: Total number of bits in adjacent BIT_ELEMENTS must be a multiple of 8.", kBuild),
               1;
    n->total_repetitions = 1;
    n->src.start_offset = (run_first - 1) / 8;
    n->src.size = total / 8;
    return 0;
}

// The rows of the column-major table whose column `node` is, while the
// table is folded into one row (it then carries OLD_ROWS); 1 for any other
// node.
long folded_rows(ODLTREE node) {
    ODLTREE table = node->parent;
    long rows = 0;
    if (!table || KyGetObjectClass(table) != KY_TABLE || !has_kwd(table, "OLD_ROWS") ||
        KyGetTableStorageType(table) != KY_COLUMN_MAJOR || read_long(table, "OLD_ROWS", &rows) != 0 || rows < 1)
        return 1;
    return rows;
}

// A column of spaced items in a folded column-major table: ITEMS and BYTES
// count all rows; each row's value is BYTES / rows long and holds
// ITEMS / rows items spaced ITEM_OFFSET apart.
int build_folded_spaced_column(ODLTREE node, long items, long item_bytes, long item_offset, long rows, int src_fmt,
                               int dst_fmt) {
    long bytes = 0;
    if (!need_long(node, kBuild, "BYTES", &bytes)) return 1;
    const long row_items = items / rows, value_bytes = bytes / rows;
    if (row_items > 1 && item_offset < item_bytes)
        return KylReportError(KY_ERR_OVERLAP,
                              "%s: error: overlapping source data. ITEM_OFFSET %ld is smaller than ITEM_BYTES %ld in "
                              "COLUMN %s.",
                              kBuild, item_offset, item_bytes, node_name(node).c_str()),
               1;
    long span = 0;
    if (!checked_mul(node, kBuild, row_items - 1, item_offset, &span)) return 1;
    span += item_bytes;
    // Each row's items must lie within its value, or they would run into the
    // next row's.
    if (span > value_bytes)
        return KylReportError(KY_ERR_OVERLAP,
                              "%s: error: overlapping source data. %ld items of %ld bytes, %ld apart, need %ld bytes; "
                              "COLUMN %s has %ld BYTES a row.",
                              kBuild, row_items, item_bytes, item_offset, span, node_name(node).c_str(), value_bytes),
               1;
    return attach_spaced_items(node, row_items, item_bytes, item_offset, rows, value_bytes, src_fmt, dst_fmt);
}

// The required keyword message for the data and repetition tables.
bool required(ODLTREE node, const char* name, long* v) { return need_long(node, kBuild, name, v); }

int build_repetition_node(ODLTREE node, SDT_node* n, int cls) {
    n->src.PDS_data_type = n->dst.PDS_data_type = KY_SDT_REPETITION_TYPE;
    n->conversion_type = KY_NOT_APPLICABLE;
    long v = 0, bytes = 0, items = 0;
    switch (cls) {
    case KY_ARRAY: {
        long axes = 0;
        if (read_long(node, "AXES", &axes) != 0) {
            if (!has_kwd(node, "AXES"))
                KylReportError(KY_ERR_KEYWORD, "%s: AXES keyword value not found for ARRAY object.", kBuild);
            return 1;
        }
        if (!has_kwd(node, "AXIS_ITEMS"))
            return KylReportError(KY_ERR_KEYWORD, "%s: AXIS_ITEMS keyword value not found for ARRAY object.", kBuild),
                   1;
        long* axis_items = nullptr;
        int count = 0;
        if (KySequencetoLongArray("AXIS_ITEMS", node, &axis_items, &count) != 0) return 1;
        std::vector<long> axis(axis_items, axis_items + count);
        KyFree(axis_items);
        if (count != axes)
            return KylReportError(KY_ERR_KEYWORD_CONFLICT,
                                  "%s: number of sequence elements in AXIS_ITEMS: %d does not agree with AXES keyword "
                                  "value: %ld.",
                                  kBuild, count, axes),
                   1;
        long total = 1;
        for (long a : axis)
            if (!positive_count(node, kBuild, "AXIS_ITEMS", a) || !checked_mul(node, kBuild, total, a, &total))
                return 1;
        ODLTREE only = LeftmostSDTChild(node);
        if (RightSDTSibling(only))
            return KylReportError(KY_ERR_TREE_SHAPE, "%s: ARRAY cannot contain more than one sub-object.", kBuild), 1;
        SDT_node* c = KylSDTOf(only);
        n->total_repetitions = total;
        if (!checked_mul(node, kBuild, c->src.size, c->total_repetitions, &n->src.size)) return 1;
        if (!opt_long(node, "START_BYTE", 1, &v)) return 1;
        n->src.start_offset = v - 1;
        break;
    }
    case KY_COLLECTION:
    case KY_ELEMENT:
        n->total_repetitions = 1;
        if (!required(node, "BYTES", &bytes) || !not_negative(node, kBuild, "BYTES", bytes)) return 1;
        n->src.size = bytes;
        if (!opt_long(node, "START_BYTE", 1, &v)) return 1;
        n->src.start_offset = v - 1;
        break;
    case KY_COLUMN:
        if (!opt_long(node, "ITEMS", 1, &items) || !positive_count(node, kBuild, "ITEMS", items)) return 1;
        if (!required(node, "BYTES", &bytes) || !not_negative(node, kBuild, "BYTES", bytes)) return 1;
        n->total_repetitions = items;
        n->src.size = bytes / items;
        if (!required(node, "START_BYTE", &v)) return 1;
        n->src.start_offset = v - 1;
        break;
    case KY_CONTAINER:
        if (!required(node, "REPETITIONS", &items) || !positive_count(node, kBuild, "REPETITIONS", items)) return 1;
        if (!required(node, "BYTES", &bytes) || !not_negative(node, kBuild, "BYTES", bytes)) return 1;
        if (!required(node, "START_BYTE", &v)) return 1;
        n->total_repetitions = items;
        n->src.size = bytes;
        n->src.start_offset = v - 1;
        break;
    case KY_GAZETTEER:
    case KY_PALETTE:
    case KY_SERIES:
    case KY_SPECTRUM:
    case KY_TABLE: {
        long rows = 0, row_bytes = 0, prefix = 0, suffix = 0;
        int format = 0, storage = 0;
        if (KyGetTableKeywords(node, &rows, &row_bytes, &prefix, &suffix, &format, &storage) != 0) return -1;
        if (!positive_count(node, kBuild, "ROWS", rows)) return 1;
        if (!not_negative(node, kBuild, "ROW_BYTES", row_bytes)) return 1;
        n->total_repetitions = rows;
        // A row's bytes with its prefix and suffix must be a size.
        if (__builtin_add_overflow(row_bytes, prefix > 0 ? prefix : 0, &n->src.size) ||
            __builtin_add_overflow(n->src.size, suffix > 0 ? suffix : 0, &n->src.size)) {
            KylReportError(KY_ERR_KEYWORD,
                           "%s: ROW_BYTES %ld with ROW_PREFIX_BYTES %ld and ROW_SUFFIX_BYTES %ld is too large for %s "
                           "object.",
                           kBuild, row_bytes, prefix, suffix, class_str(node));
            return 1;
        }
        n->src.start_offset = 0;
        break;
    }
    case KY_BIT_COLUMN:
    case KY_BIT_ELEMENT:
    case KY_HISTOGRAM:
    case KY_IMAGE:
        return KylReportError(KY_ERR_TREE_SHAPE, "%s: a %s object cannot contain sub-objects.", kBuild,
                              KyObjectClasstoStr(cls)),
               1;
    default: return KylReportError(KY_ERR_TREE_SHAPE, "%s: Unknown object class.", kBuild), 1;
    }
    long whole = 0;
    if (!checked_mul(node, kBuild, n->src.size, n->total_repetitions, &whole)) return 1;

    KylDetermineRepNodeAlignment(node);
    if (KylCheckForGapInSrcData(node) != 0) return 1;

    // Bytes at the end of a repetition that no child describes.
    ODLTREE right = RightmostSDTChild(node);
    SDT_node* R = KylSDTOf(right);
    const long gap = n->src.size - src_end(R);
    if (gap > 0) {
        SDT_node* s = nullptr;
        ODLTREE spare = new_spare(&s);
        s->src.start_offset = src_end(R);
        s->src.size = gap;
        s->dst.start_offset = dst_end(R);
        OdlPasteObjDescAfter(spare, right);
        KylReportError(KY_WARNING,
                       "%s: implicit SPARE detected after RightmostChild of repetitions node; inserted a SPARE COLUMN "
                       "node after %s node, with src.size: %ld and src.start_offset = %ld.",
                       kBuild, class_str(right), gap, s->src.start_offset);
    } else if (gap < 0) {
        // A child running past its parent's repetition would shift every
        // later repetition.
        return KylReportError(KY_ERR_OVERLAP,
                              "%s: error: overlapping source data. %s node %s ends at byte %ld of a %s repetition of "
                              "%ld bytes.",
                              kBuild, class_str(right), node_name(right).c_str(), src_end(R), class_str(node),
                              n->src.size),
               1;
    }

    // The destination of one repetition ends with its last writing child.
    long size = 0;
    for (ODLTREE c = LeftmostSDTChild(node); c; c = RightSDTSibling(c)) {
        SDT_node* s = KylSDTOf(c);
        long end = 0;
        if (!checked_mul(c, kBuild, s->total_repetitions, s->dst.size, &end)) return 1;
        end += s->dst.start_offset;
        if (s->dst.size > 0 && end > size) size = end;
    }
    n->dst.size = size;
    if (!checked_mul(node, kBuild, n->dst.size, n->total_repetitions, &whole)) return 1;
    SDT_node* L = KylSDTOf(LeftSDTSibling(node));
    n->dst.start_offset = L ? dst_end(L) : 0;
    return 0;
}

int build_data_node(ODLTREE node, SDT_node* n, int cls, int src_fmt, int dst_fmt) {
    // The item's type.
    switch (cls) {
    case KY_COLUMN:
    case KY_ELEMENT:
    case KY_HISTOGRAM:
    case KY_IMAGE:
    case KY_BIT_ELEMENT: break;
    case KY_ARRAY:
    case KY_COLLECTION:
    case KY_CONTAINER:
    case KY_GAZETTEER:
    case KY_PALETTE:
    case KY_SERIES:
    case KY_SPECTRUM:
    case KY_TABLE:
        return KylReportError(KY_ERR_TREE_SHAPE, "%s: error: %s object has no sub-object.", kBuild,
                              KyObjectClasstoStr(cls)),
               1;
    default: return KylReportError(KY_ERR_TREE_SHAPE, "%s: Unknown object class.", kBuild), 1;
    }
    if (cls == KY_BIT_ELEMENT) {
        if (node->right_sibling && KyGetObjectClass(node->right_sibling) == KY_BIT_ELEMENT) {
            release_sdt(node);
            return 0;
        }
        n->src.PDS_data_type = KY_MSB_BIT_STRING;
    } else {
        const char* type_kwd = cls == KY_IMAGE ? "SAMPLE_TYPE" : "DATA_TYPE";
        char* value = nullptr;
        if (KyKwdValuetoStr(type_kwd, node, &value) != 0 || !value) {
            if (cls == KY_IMAGE)
                return KylReportError(KY_ERR_KEYWORD, "%s: SAMPLE_TYPE keyword value not found for IMAGE object.",
                                      kBuild),
                       1;
            const std::string name = node_name(node);
            if (!name.empty())
                return KylReportError(KY_ERR_KEYWORD, "%s: DATA_TYPE keyword not found for %s object\nwith NAME = %s.",
                                      kBuild, class_str(node), name.c_str()),
                       1;
            return KylReportError(KY_ERR_KEYWORD, "%s: DATA_TYPE keyword not found for %s object", kBuild,
                                  class_str(node)),
                   1;
        }
        std::string copy = value;
        const int type = KyStrtoPDSDataType(copy.data(), src_fmt);
        if (type == 0) {
            const std::string name = node_name(node);
            if (name != "SPARE") {
                if (name.empty())
                    return KylReportError(KY_ERR_KEYWORD, "%s: DATA_TYPE keyword value: %s in\n%s node is an unknown data type.",
                                          kBuild, value, class_str(node)),
                           1;
                return KylReportError(KY_ERR_KEYWORD, "%s: DATA_TYPE keyword value: %s in\n%s is an unknown data type, NAME = %s.",
                                      kBuild, value, class_str(node), name.c_str()),
                       1;
            }
        }
        n->src.PDS_data_type = static_cast<unsigned char>(type);
    }

    long v = 0, bytes = 0, items = 0;
    switch (cls) {
    case KY_COLUMN: {
        const bool has_items = has_kwd(node, "ITEMS");
        if (has_items && (!required(node, "ITEMS", &items) || !positive_count(node, kBuild, "ITEMS", items))) return 1;
        if (!required(node, "START_BYTE", &v)) return 1;
        n->src.start_offset = v - 1;
        if (has_items && has_kwd(node, "ITEM_OFFSET")) {
            long item_bytes = 0, item_offset = 0;
            if (!required(node, "ITEM_BYTES", &item_bytes) || !positive_count(node, kBuild, "ITEM_BYTES", item_bytes))
                return 1;
            if (!required(node, "ITEM_OFFSET", &item_offset)) return 1;
            const long rows = folded_rows(node);
            if (rows > 1) return build_folded_spaced_column(node, items, item_bytes, item_offset, rows, src_fmt, dst_fmt);
            if (items > 1) {
                if (item_offset < item_bytes)
                    return KylReportError(KY_ERR_OVERLAP,
                                          "%s: error: overlapping source data. ITEM_OFFSET %ld is smaller than "
                                          "ITEM_BYTES %ld in COLUMN %s.",
                                          kBuild, item_offset, item_bytes, node_name(node).c_str()),
                           1;
                long span = 0;
                if (!checked_mul(node, kBuild, items - 1, item_offset, &span)) return 1;
                return KylAttachItemOffsetNodes(node, items, item_bytes, item_offset, src_fmt, dst_fmt);
            }
            // One item: no spacing to expand.
            KyDeleteKwd("ITEM_OFFSET", node);
            KyLongtoKwdValue("BYTES", node, item_bytes);
            n->total_repetitions = 1;
            n->src.size = item_bytes;
            break;
        }
        // Without ITEMS there is one value and nothing to space: an
        // ITEM_OFFSET left in the label would make its rewrite look for the
        // generated item columns.
        if (!has_items) KyDeleteKwd("ITEM_OFFSET", node);
        if (!required(node, "BYTES", &bytes) || !not_negative(node, kBuild, "BYTES", bytes)) return 1;
        n->total_repetitions = has_items ? items : 1;
        n->src.size = bytes / n->total_repetitions;
        break;
    }
    case KY_ELEMENT:
        n->total_repetitions = 1;
        if (!required(node, "BYTES", &bytes) || !not_negative(node, kBuild, "BYTES", bytes)) return 1;
        n->src.size = bytes;
        if (!opt_long(node, "START_BYTE", 1, &v)) return 1;
        n->src.start_offset = v - 1;
        break;
    case KY_HISTOGRAM:
        if (!required(node, "ITEMS", &items) || !positive_count(node, kBuild, "ITEMS", items)) return 1;
        if (!required(node, "ITEM_BYTES", &bytes) || !positive_count(node, kBuild, "ITEM_BYTES", bytes)) return 1;
        n->total_repetitions = items;
        n->src.size = bytes;
        n->src.start_offset = 0;
        break;
    case KY_IMAGE: {
        long lines = 0, samples = 0, bits = 0;
        if (!required(node, "LINES", &lines) || !positive_count(node, kBuild, "LINES", lines)) return 1;
        if (!required(node, "LINE_SAMPLES", &samples) || !positive_count(node, kBuild, "LINE_SAMPLES", samples))
            return 1;
        if (!required(node, "SAMPLE_BITS", &bits)) return 1;
        if (bits < 8 || bits % 8 != 0)
            return KylReportError(KY_ERR_INVALID_ARGUMENT,
                                  "%s: SAMPLE_BITS = %ld is not a whole number of bytes; such samples can't be read.",
                                  kBuild, bits),
                   1;
        if (!checked_mul(node, kBuild, lines, samples, &n->total_repetitions)) return 1;
        n->src.size = bits / 8;
        n->src.start_offset = 0;
        break;
    }
    default:  // KY_BIT_ELEMENT
        if (build_bit_element(node, n) != 0) return 1;
        break;
    }
    long whole = 0;
    if (!checked_mul(node, kBuild, n->src.size, n->total_repetitions, &whole)) return 1;

    if (KylDetermineConvertParameters(node, src_fmt, dst_fmt) != 0) return 1;

    if (is_complex(n->src.PDS_data_type)) {
        n->total_repetitions *= 2;
        n->src.size /= 2;
    }
    if (!checked_mul(node, kBuild, n->dst.size, n->total_repetitions, &whole)) return 1;

    SDT_node* L = KylSDTOf(LeftSDTSibling(node));
    if (L) {
        const long end = dst_end(L);
        const long align = n->dst.alignment_req > 0 ? n->dst.alignment_req : 1;
        long pad = end % align;
        if (pad > 0) pad = align - pad;
        n->dst.start_offset = end + pad;
    } else {
        n->dst.start_offset = 0;
    }
    return KylCheckForGapInSrcData(node);
}

} // namespace

int KylBuildSDTNode(ODLTREE node, int src_fmt, int dst_fmt) {
    if (!node) return 0;
    if (src_fmt != KY_ASCII_INTERCHANGE_FORMAT && src_fmt != KY_BINARY_INTERCHANGE_FORMAT)
        return KylReportError(KY_ERR_KEYWORD, "%s: invalid src_interchange_format: %d", kBuild, src_fmt), 1;
    if (dst_fmt != KY_ASCII_INTERCHANGE_FORMAT && dst_fmt != KY_BINARY_INTERCHANGE_FORMAT)
        return KylReportError(KY_ERR_KEYWORD, "%s: invalid dst_interchange_format: %d.", kBuild, dst_fmt), 1;
    if (Ky_profile.dst_alignment_type > KY_ALIGN_RISC)
        return KylReportError(KY_ERR_NO_TABLE_ENTRY, "%s: invalid Ky_profile.dst_alignment_type: %d.", kBuild,
                              Ky_profile.dst_alignment_type),
               1;

    // Nodes that KylCreateSDT made keep their SDT node; a SPARE among them may
    // still need a gap SPARE before it (a row suffix after a short row).
    if (node->appl1) {
        if (node_name(node) == "SPARE") return KylCheckForGapInSrcData(node);
        return 0;
    }
    const int cls = KyGetObjectClass(node);
    if (cls == KY_ALIAS || cls == KY_BIT_COLUMN) return 0;
    SDT_node* n = KylNewSDTNode();
    node->appl1 = n;
    if (LeftmostSDTChild(node)) return build_repetition_node(node, n, cls);
    return build_data_node(node, n, cls, src_fmt, dst_fmt);
}

int KylPostOrderTraverse(ODLTREE node, int operation, int src_fmt, int dst_fmt) {
    if (!node) return 0;
    for (ODLTREE c = node->first_child; c;) {
        ODLTREE next = c->right_sibling;  // the visit may cut c away
        int rc = KylPostOrderTraverse(c, operation, src_fmt, dst_fmt);
        if (rc != 0) return rc;
        c = next;
    }
    switch (operation) {
    case KY_BUILD_SDT_NODE: return KylBuildSDTNode(node, src_fmt, dst_fmt);
    case KY_ADJUST_KWDS_TO_MATCH_SDT: return KylAdjustKwdstoMatchSDT(node, src_fmt, dst_fmt);
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// The whole tree

namespace {

// The first keyword of the node whose name matches `pattern`, as an
// integer above 0; 0 when absent or not above 0.
bool prefix_suffix(ODLTREE node, const char* pattern, long* v) {
    *v = 0;
    KEYWORD* k = OdlFindKwd(node, pattern, nullptr, 1, ODL_SCOPE_THIS_OBJECT);
    if (!k) return true;
    if (KyKwdValuetoLong(k->name, node, v) != 0 || !within_limit(node, k->name, *v)) return false;
    if (*v < 0) *v = 0;
    return true;
}

ODLTREE spare_with(long start, long size) {
    SDT_node* s = nullptr;
    ODLTREE spare = new_spare(&s);
    s->src.start_offset = start;
    s->src.size = size;
    s->src.PDS_data_type = s->dst.PDS_data_type = KY_SDT_REPETITION_TYPE;
    return spare;
}

bool add_row_spares(ODLTREE node, long prefix, long suffix) {
    long row_bytes = 0;
    if (read_long(node, "ROW_BYTES", &row_bytes) != 0) {
        KylReportError(KY_ERR_KEYWORD, "%s: ROW_BYTES keyword value not found for %s object.", kCreate,
                       class_str(node));
        return false;
    }
    if (!node->first_child) {
        KylReportError(KY_ERR_TREE_SHAPE, "%s: TABLE-like object without any COLUMNs!", kCreate);
        return false;
    }
    if (prefix > 0) {
        for (ODLTREE c = node->first_child; c; c = c->right_sibling) {
            const int cls = KyGetObjectClass(c);
            long start = 0;
            if ((cls == KY_COLUMN || cls == KY_CONTAINER) && read_long(c, "START_BYTE", &start) == 0)
                KyLongtoKwdValue("START_BYTE", c, start + prefix);
        }
        OdlPasteObjDescBefore(spare_with(0, prefix), node->first_child);
    }
    if (suffix > 0) OdlPasteObjDesc(spare_with(prefix + row_bytes, suffix), node);
    return true;
}

bool add_image_line(ODLTREE node, long prefix, long suffix) {
    long bits = 0, samples = 0, lines = 0;
    if (!opt_long(node, "SAMPLE_BITS", 0, &bits) || !opt_long(node, "LINE_SAMPLES", 0, &samples) ||
        !opt_long(node, "LINES", 0, &lines))
        return false;
    if (bits % 8 != 0 || bits < 0) {
        KylReportError(KY_ERR_INVALID_ARGUMENT,
                       "%s: SAMPLE_BITS = %ld is not a whole number of bytes; such samples can't be read.", kCreate,
                       bits);
        return false;
    }
    if (!positive_count(node, kCreate, "LINES", lines) || !positive_count(node, kCreate, "LINE_SAMPLES", samples) ||
        !positive_count(node, kCreate, "SAMPLE_BITS", bits))
        return false;
    char* sample_type = nullptr;
    if (KyKwdValuetoStr("SAMPLE_TYPE", node, &sample_type) != 0 || !sample_type) {
        KylReportError(KY_ERR_KEYWORD, "%s: SAMPLE_TYPE keyword value not found for IMAGE object.", kCreate);
        return false;
    }
    const long sample_bytes = bits / 8;
    long line_bytes = 0;
    if (!checked_mul(node, kCreate, samples, sample_bytes, &line_bytes)) return false;

    ODLTREE line = OdlNewObjDesc("COLUMN", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    KyStrtoKwdValue("NAME", line, "IMAGE_LINE");
    KyLongtoKwdValue("START_BYTE", line, prefix + 1);
    KyStrtoKwdValue("DATA_TYPE", line, sample_type);
    KyLongtoKwdValue("BYTES", line, line_bytes);
    KyLongtoKwdValue("ITEMS", line, samples);
    KyLongtoKwdValue("ITEM_BYTES", line, sample_bytes);
    OdlPasteObjDesc(line, node);
    if (prefix > 0) OdlPasteObjDescBefore(spare_with(0, prefix), line);
    if (suffix > 0) OdlPasteObjDescAfter(spare_with(line_bytes + prefix, suffix), line);

    SDT_node* n = KylNewSDTNode();
    node->appl1 = n;
    n->src.PDS_data_type = n->dst.PDS_data_type = KY_SDT_REPETITION_TYPE;
    n->total_repetitions = lines;
    n->src.size = line_bytes + prefix + suffix;
    return true;
}

bool fold_column_major(ODLTREE node, long* folded) {
    long rows = 0, row_bytes = 0;
    if (read_long(node, "ROWS", &rows) != 0) {
        KylReportError(KY_ERR_KEYWORD, "%s: couldn't find ROWS keyword", kCreate);
        return false;
    }
    if (!positive_count(node, kCreate, "ROWS", rows)) return false;
    if (read_long(node, "ROW_BYTES", &row_bytes) != 0) {
        KylReportError(KY_ERR_KEYWORD, "%s: ROW_BYTES keyword value not found for %s object.", kCreate,
                       class_str(node));
        return false;
    }
    for (ODLTREE c = node->first_child; c; c = c->right_sibling) {
        if (KyGetObjectClass(c) != KY_COLUMN) {
            KylReportError(KY_ERR_TREE_SHAPE, "%s: object class: %s not allowed in a column-major TABLE", kCreate,
                           class_str(c));
            return false;
        }
        long start = 0, bytes = 0, items = 1;
        if (read_long(c, "START_BYTE", &start) != 0) {
            KylReportError(KY_ERR_KEYWORD, "%s: START_BYTE keyword value not found for COLUMN object.", kCreate);
            return false;
        }
        if (read_long(c, "BYTES", &bytes) != 0) {
            KylReportError(KY_ERR_KEYWORD, "%s: BYTES keyword value not found for COLUMN object.", kCreate);
            return false;
        }
        // The first column too: bytes before it in a row are a block of
        // their own in the file, as many rows long.
        long folded = 0;
        if (!checked_mul(c, kCreate, start - 1, rows, &folded)) return false;
        KyLongtoKwdValue("START_BYTE", c, folded + 1);
        if (!has_kwd(c, "ITEMS")) {
            KyLongtoKwdValue("ITEMS", c, 1);
            KyLongtoKwdValue("ITEM_BYTES", c, bytes);
        } else if (!opt_long(c, "ITEMS", 1, &items)) {
            return false;
        }
        long all_items = 0, all_bytes = 0;
        if (!checked_mul(c, kCreate, items, rows, &all_items) || !checked_mul(c, kCreate, bytes, rows, &all_bytes))
            return false;
        KyLongtoKwdValue("ITEMS", c, all_items);
        KyLongtoKwdValue("BYTES", c, all_bytes);
    }
    long folded_row = 0;
    if (!checked_mul(node, kCreate, row_bytes, rows, &folded_row)) return false;
    KyLongtoKwdValue("OLD_ROWS", node, rows);
    KyLongtoKwdValue("ROW_BYTES", node, folded_row);
    KyLongtoKwdValue("ROWS", node, 1);
    *folded = rows;
    return true;
}

// The destination of a folded column-major table: its columns lie block
// after block, and once the label is unfolded a block can only be found as
// (START_BYTE - 1) x ROWS, START_BYTE counted within one row.  So the blocks
// are laid out as one row of the table would be (each column at the end of
// the one before, rounded up to its alignment) and every start is scaled by
// the rows; an alignment SPARE takes one row's padding, scaled alike (none
// left: it goes).  Items stay on their boundaries, since a column's value
// in one row is a whole number of its items.
void lay_out_column_blocks(ODLTREE table, long rows) {
    long row_end = 0;         // destination end of one row so far
    SDT_node* pad = nullptr;  // an alignment SPARE before the next column
    for (ODLTREE c = LeftmostSDTChild(table); c; c = RightSDTSibling(c)) {
        SDT_node* n = KylSDTOf(c);
        if (n->dst.size < 1) {  // a source gap: writes nothing
            n->dst.start_offset = row_end * rows;
            continue;
        }
        if (n->src.size == 0 && n->conversion_type == KY_NOT_APPLICABLE && !LeftmostSDTChild(c)) {
            pad = n;
            continue;
        }
        const long align = n->dst.alignment_req > 1 ? n->dst.alignment_req : 1;
        const long start = (row_end + align - 1) / align * align;
        if (pad) {
            pad->dst.start_offset = row_end * rows;
            pad->dst.size = (start - row_end) * rows;
            pad = nullptr;
        }
        n->dst.start_offset = start * rows;
        row_end = start + n->total_repetitions * n->dst.size / rows;
    }
    KylSDTOf(table)->dst.size = row_end * rows;
}

} // namespace

ODLTREE KylCreateSDT(ODLTREE node, int src_fmt) {
    if (!node) return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input ODL tree is NULL.", kCreate), nullptr;
    const int dst_fmt = src_fmt == KY_ASCII_INTERCHANGE_FORMAT ? Ky_profile.dst_format_for_ASCII_src
                                                              : Ky_profile.dst_format_for_binary_src;
    if (Ky_profile.dst_alignment_type > KY_ALIGN_RISC)
        return KylReportError(KY_ERR_CONVERSION_REQUEST, "%s: invalid Ky_profile.dst_alignment_type: %d.", kCreate,
                              Ky_profile.dst_alignment_type),
               nullptr;
    if (node->parent) {
        OdlCutObjDesc(node);
        KylReportError(KY_ERR_TREE_SHAPE,
                       "%s: Warning: input node shouldn't have a parent.\n Input node has now been cut off from "
                       "parent node.",
                       kCreate);
    }
    const int cls = KyGetObjectClass(node);

    long prefix = 0, suffix = 0;
    if (!prefix_suffix(node, "*PREFIX_BYTES", &prefix) || !prefix_suffix(node, "*SUFFIX_BYTES", &suffix))
        return nullptr;
    if (prefix > 0 || suffix > 0) {
        if (KylIsTableLike(cls)) {
            if (!add_row_spares(node, prefix, suffix)) return nullptr;
        } else if (cls == KY_IMAGE) {
            if (!add_image_line(node, prefix, suffix)) return nullptr;
        } else {
            return KylReportError(KY_ERR_TREE_SHAPE, "%s: prefix and/or suffix bytes are not allowed for %s object.",
                                  kCreate, KyObjectClasstoStr(cls)),
                   nullptr;
        }
    }

    long folded = 0;  // rows of a column-major table folded into one row
    if (cls == KY_TABLE && has_kwd(node, "TABLE_STORAGE_TYPE")) {
        const int storage = KyGetTableStorageType(node);
        if (storage == KY_UNKNOWN_TABLE_STORAGE_TYPE) return nullptr;
        if (storage == KY_COLUMN_MAJOR && !fold_column_major(node, &folded)) return nullptr;
    }

    if (KylPostOrderTraverse(node, KY_BUILD_SDT_NODE, src_fmt, dst_fmt) != 0) return nullptr;

    SDT_node* top = KylSDTOf(node);
    if (!top) return KylReportError(KY_ERR_TREE_SHAPE, "%s: %s object takes no part in a read.", kCreate,
                                    KyObjectClasstoStr(cls)),
                  nullptr;
    if (folded > 1) lay_out_column_blocks(node, folded);
    if (cls == KY_IMAGE && LeftmostSDTChild(node)) {
        ODLTREE line = OdlFindObjDesc(node, "COLUMN", "NAME", "IMAGE_LINE", 1, ODL_SCOPE_CHILDREN);
        SDT_node* l = KylSDTOf(line);
        if (!l) return KylReportError(KY_ERR_TREE_SHAPE, "%s: IMAGE_LINE column missing.", kCreate), nullptr;
        top->dst.size = l->dst.size * l->total_repetitions;
        top->dst.alignment_req = l->dst.alignment_req;
    }
    long whole = 0;
    if (!checked_mul(node, kCreate, top->dst.size, top->total_repetitions, &whole)) return nullptr;
    return node;
}

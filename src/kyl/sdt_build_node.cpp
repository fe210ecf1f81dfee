// sdt_build_node.cpp - one node of the stream decomposition tree, built in
// post order so that its SDT children are complete:
//
//   data node        one item type (DATA_TYPE, SAMPLE_TYPE, a run of
//                    BIT_ELEMENTs) repeated ITEMS, LINES x LINE_SAMPLES... times
//   repetition node  its children's bytes, repeated ROWS, REPETITIONS,
//                    AXIS_ITEMS... times; bytes its children leave at the
//                    end of a repetition become a SPARE
//
// Each node's destination starts at the end of its left SDT sibling,
// rounded up to its alignment.
#include <string>
#include <vector>

#include "column_place.h"
#include "ky_keywords.h"
#include "kyl_convert.h"
#include "sdt_build_common.h"

using namespace sdt_build;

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

// The required keyword message for the data and repetition tables.
bool required(ODLTREE node, const char* name, long* v) { return need_long(node, kBuild, name, v); }

// An ARRAY: its one sub-object repeated the product of AXIS_ITEMS times.
int array_source(ODLTREE node, SDT_node* n) {
    long axes = 0, v = 0;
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
    return 0;
}

// A table-like object: ROWS rows of ROW_BYTES with their prefix and suffix.
// -1 when its table keywords cannot be read.
int table_source(ODLTREE node, SDT_node* n) {
    long rows = 0, row_bytes = 0, prefix = 0, suffix = 0;
    int format = 0, storage = 0;
    if (KyGetTableKeywords(node, &rows, &row_bytes, &prefix, &suffix, &format, &storage) != 0) return -1;
    if (!positive_count(node, kBuild, "ROWS", rows)) return 1;
    if (!not_negative(node, kBuild, "ROW_BYTES", row_bytes)) return 1;
    const std::string problem = KylRowPlaceProblem(row_bytes, prefix > 0 ? prefix : 0, suffix > 0 ? suffix : 0);
    if (!problem.empty()) return KylReportError(KY_ERR_KEYWORD, "%s: the %s.", kBuild, problem.c_str()), 1;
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
    return 0;
}

// An element (or a collection) is read once: its BYTES from its
// START_BYTE on.
int element_source(ODLTREE node, SDT_node* n) {
    long v = 0, bytes = 0;
    n->total_repetitions = 1;
    if (!required(node, "BYTES", &bytes) || !not_negative(node, kBuild, "BYTES", bytes)) return 1;
    n->src.size = bytes;
    if (!opt_long(node, "START_BYTE", 1, &v)) return 1;
    n->src.start_offset = v - 1;
    return 0;
}

// The source of one repetition of a repetition node and how often it
// repeats, from its class's keywords.
int repetition_source(ODLTREE node, SDT_node* n, int cls) {
    long v = 0, bytes = 0, items = 0;
    switch (cls) {
    case KY_ARRAY: return array_source(node, n);
    case KY_COLLECTION:
    case KY_ELEMENT: return element_source(node, n);
    case KY_COLUMN:
        if (!opt_long(node, "ITEMS", 1, &items) || !positive_count(node, kBuild, "ITEMS", items)) return 1;
        if (!required(node, "BYTES", &bytes) || !not_negative(node, kBuild, "BYTES", bytes)) return 1;
        n->total_repetitions = items;
        n->src.size = bytes / items;
        if (!required(node, "START_BYTE", &v)) return 1;
        n->src.start_offset = v - 1;
        {
            // A column of more items than bytes would be read as nothing and
            // left out without a word.  Its place against the row is checked
            // with the row's other children.
            KylColumnPlace place;
            place.start_byte = v;
            place.bytes = bytes;
            place.items = items;
            place.item_bytes = place.item_offset = n->src.size;
            const std::string problem = KylColumnPlaceProblem(node_name(node).c_str(), place, -1);
            if (!problem.empty()) return KylReportError(KY_ERR_KEYWORD, "%s: the %s.", kBuild, problem.c_str()), 1;
        }
        return 0;
    case KY_CONTAINER:
        if (!required(node, "REPETITIONS", &items) || !positive_count(node, kBuild, "REPETITIONS", items)) return 1;
        if (!required(node, "BYTES", &bytes) || !not_negative(node, kBuild, "BYTES", bytes)) return 1;
        if (!required(node, "START_BYTE", &v)) return 1;
        n->total_repetitions = items;
        n->src.size = bytes;
        n->src.start_offset = v - 1;
        return 0;
    case KY_GAZETTEER:
    case KY_PALETTE:
    case KY_SERIES:
    case KY_SPECTRUM:
    case KY_TABLE: return table_source(node, n);
    case KY_BIT_COLUMN:
    case KY_BIT_ELEMENT:
    case KY_HISTOGRAM:
    case KY_IMAGE:
        return KylReportError(KY_ERR_TREE_SHAPE, "%s: a %s object cannot contain sub-objects.", kBuild,
                              KyObjectClasstoStr(cls)),
               1;
    default: return KylReportError(KY_ERR_TREE_SHAPE, "%s: Unknown object class.", kBuild), 1;
    }
}

// Bytes at the end of a repetition that no child describes become a SPARE;
// a child running past its parent's repetition would shift every later
// repetition, and is refused.
int cover_repetition_end(ODLTREE node, SDT_node* n) {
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
        return KylReportError(KY_ERR_OVERLAP,
                              "%s: error: overlapping source data. %s node %s ends at byte %ld of a %s repetition of "
                              "%ld bytes.",
                              kBuild, class_str(right), node_name(right).c_str(), src_end(R), class_str(node),
                              n->src.size),
               1;
    }
    return 0;
}

// The destination of one repetition ends with its last writing child; the
// node starts where its left SDT sibling ends.
int place_repetition(ODLTREE node, SDT_node* n) {
    long size = 0;
    for (ODLTREE c = LeftmostSDTChild(node); c; c = RightSDTSibling(c)) {
        SDT_node* s = KylSDTOf(c);
        long end = 0;
        if (!checked_mul(c, kBuild, s->total_repetitions, s->dst.size, &end)) return 1;
        end += s->dst.start_offset;
        if (s->dst.size > 0 && end > size) size = end;
    }
    n->dst.size = size;
    long whole = 0;
    if (!checked_mul(node, kBuild, n->dst.size, n->total_repetitions, &whole)) return 1;
    SDT_node* L = KylSDTOf(LeftSDTSibling(node));
    n->dst.start_offset = L ? dst_end(L) : 0;
    return 0;
}

int build_repetition_node(ODLTREE node, SDT_node* n, int cls) {
    n->src.PDS_data_type = n->dst.PDS_data_type = KY_SDT_REPETITION_TYPE;
    n->conversion_type = KY_NOT_APPLICABLE;
    const int rc = repetition_source(node, n, cls);
    if (rc != 0) return rc;
    long whole = 0;
    if (!checked_mul(node, kBuild, n->src.size, n->total_repetitions, &whole)) return 1;

    KylDetermineRepNodeAlignment(node);
    if (KylCheckForGapInSrcData(node) != 0) return 1;
    if (cover_repetition_end(node, n) != 0) return 1;
    return place_repetition(node, n);
}


// Only classes without sub-objects make data nodes.
int check_data_class(int cls) {
    switch (cls) {
    case KY_COLUMN:
    case KY_ELEMENT:
    case KY_HISTOGRAM:
    case KY_IMAGE:
    case KY_BIT_ELEMENT: return 0;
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
}

// The item's type from SAMPLE_TYPE (an IMAGE) or DATA_TYPE; an unknown type
// is refused but in a SPARE.
int item_type(ODLTREE node, SDT_node* n, int cls, int src_fmt) {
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
    return 0;
}

// A COLUMN's items.  One of spaced items (ITEMS and ITEM_OFFSET) is
// expanded into nodes of its own: *expanded is then set, and the result is
// the expansion's.
int column_source(ODLTREE node, SDT_node* n, int src_fmt, int dst_fmt, bool* expanded) {
    long v = 0, bytes = 0, items = 0;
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
        if (rows > 1) {
            *expanded = true;
            return build_folded_spaced_column(node, items, item_bytes, item_offset, rows, src_fmt, dst_fmt);
        }
        if (items > 1) {
            if (item_offset < item_bytes)
                return KylReportError(KY_ERR_OVERLAP,
                                      "%s: error: overlapping source data. ITEM_OFFSET %ld is smaller than "
                                      "ITEM_BYTES %ld in COLUMN %s.",
                                      kBuild, item_offset, item_bytes, node_name(node).c_str()),
                       1;
            long span = 0;
            if (!checked_mul(node, kBuild, items - 1, item_offset, &span)) return 1;
            *expanded = true;
            return KylAttachItemOffsetNodes(node, items, item_bytes, item_offset, src_fmt, dst_fmt);
        }
        // One item: no spacing to expand.
        KyDeleteKwd("ITEM_OFFSET", node);
        KyLongtoKwdValue("BYTES", node, item_bytes);
        n->total_repetitions = 1;
        n->src.size = item_bytes;
        return 0;
    }
    // Without ITEMS there is one value and nothing to space: an
    // ITEM_OFFSET left in the label would make its rewrite look for the
    // generated item columns.
    if (!has_items) KyDeleteKwd("ITEM_OFFSET", node);
    if (!required(node, "BYTES", &bytes) || !not_negative(node, kBuild, "BYTES", bytes)) return 1;
    n->total_repetitions = has_items ? items : 1;
    n->src.size = bytes / n->total_repetitions;
    return 0;
}

// An IMAGE: LINES x LINE_SAMPLES samples of whole bytes.
int image_source(ODLTREE node, SDT_node* n) {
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
    return 0;
}

// Where a data node's items lie in the source and how many there are.
int data_source(ODLTREE node, SDT_node* n, int cls, int src_fmt, int dst_fmt, bool* expanded) {
    long bytes = 0, items = 0;
    switch (cls) {
    case KY_COLUMN: return column_source(node, n, src_fmt, dst_fmt, expanded);
    case KY_ELEMENT: return element_source(node, n);
    case KY_HISTOGRAM:
        if (!required(node, "ITEMS", &items) || !positive_count(node, kBuild, "ITEMS", items)) return 1;
        if (!required(node, "ITEM_BYTES", &bytes) || !positive_count(node, kBuild, "ITEM_BYTES", bytes)) return 1;
        n->total_repetitions = items;
        n->src.size = bytes;
        n->src.start_offset = 0;
        return 0;
    case KY_IMAGE: return image_source(node, n);
    default:  // KY_BIT_ELEMENT
        return build_bit_element(node, n) != 0 ? 1 : 0;
    }
}

// The conversion of the items, and the node's destination: at the end of
// its left SDT sibling, rounded up to its alignment.  A complex item is
// converted as its two halves.
int place_data_node(ODLTREE node, SDT_node* n, int src_fmt, int dst_fmt) {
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

int build_data_node(ODLTREE node, SDT_node* n, int cls, int src_fmt, int dst_fmt) {
    if (check_data_class(cls) != 0) return 1;
    if (cls == KY_BIT_ELEMENT) {
        // The last BIT_ELEMENT of a run stands for the whole run.
        if (node->right_sibling && KyGetObjectClass(node->right_sibling) == KY_BIT_ELEMENT) {
            release_sdt(node);
            return 0;
        }
        n->src.PDS_data_type = KY_MSB_BIT_STRING;
    } else if (item_type(node, n, cls, src_fmt) != 0) {
        return 1;
    }
    bool expanded = false;
    const int rc = data_source(node, n, cls, src_fmt, dst_fmt, &expanded);
    if (expanded || rc != 0) return rc;
    return place_data_node(node, n, src_fmt, dst_fmt);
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

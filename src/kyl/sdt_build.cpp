// Construction of the stream decomposition tree on a private label copy:
// the whole tree (KylCreateSDT).  Before the nodes are built in post order
// (sdt_build_node.cpp), row prefixes and suffixes become SPARE columns, an
// image with line prefixes or suffixes gets an IMAGE_LINE column, and a
// column-major table is folded into one row; after it, the folded table's
// column blocks are laid out.  sdt_build_common.h lists the other steps.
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

#include "ky_keywords.h"
#include "kyl_convert.h"
#include "sdt_build_common.h"

using namespace sdt_build;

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

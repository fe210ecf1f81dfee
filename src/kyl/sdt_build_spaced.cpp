// sdt_build_spaced.cpp - a COLUMN of spaced items (ITEM_OFFSET) expanded into
// SDT nodes: a repetition of each item with the gap after it, the last item,
// and, in a folded column-major table, the rest of each row's value.
#include "ky_keywords.h"
#include "kyl_convert.h"
#include "sdt_build_common.h"

namespace sdt_build {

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

} // namespace sdt_build

int KylAttachItemOffsetNodes(ODLTREE column, long items, long item_bytes, long item_offset,
                             int src_interchange_format, int dst_interchange_format) {
    return sdt_build::attach_spaced_items(column, items, item_bytes, item_offset, 1,
                                          (items - 1) * item_offset + item_bytes, src_interchange_format,
                                          dst_interchange_format);
}

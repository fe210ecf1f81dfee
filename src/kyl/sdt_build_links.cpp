// sdt_build_links.cpp - SDT nodes: making, freeing and walking them, and the
// SPARE columns a node needs before it.
//
//   source gap   bytes between a node's left SDT sibling and its start
//                become a SPARE that reads them and writes nothing
//   alignment    a repetition node takes its children's largest alignment;
//                the bytes that round its destination start up to it
//                become a SPARE that writes them and reads nothing
#include <cstdlib>

#include "ky_keywords.h"
#include "sdt_build_common.h"

using namespace sdt_build;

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

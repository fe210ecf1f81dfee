// Processing of a stream decomposition tree over chunks of source bytes, and
// the label rewrite that makes the working copy describe the converted data.
//
// A pass runs on a compressed copy (KylCompressSDT): each data node converts
// its atoms straight out of the chunk into the destination.  Only an atom that
// needs conversion and is split between two chunks is assembled in the carry
// area, which grows to the widest such atom.  Byte copies are never carried.
#include "sdt.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ky_keywords.h"
#include "kyl_convert.h"

namespace {

// The carry area: one per process, as only one pass runs at a time.
std::vector<char>& carry_area() {
    static std::vector<char> area(512);
    return area;
}

bool is_complex(int t) {
    return t == KY_IEEE_COMPLEX || t == KY_IBM_COMPLEX || t == KY_PC_COMPLEX || t == KY_VAX_COMPLEX ||
           t == KY_VAXG_COMPLEX;
}

// ---------------------------------------------------------------------------
// Byte-order permutations

// The bits of a real format in the order of their meaning: the sign, the
// exponent bits most significant first, then the mantissa items (markers as
// negative entries).  False when the descriptor is not laid out as expected.
bool real_bit_roles(const binrep_desc* d, std::vector<int>* roles) {
    if (!d->exponent_order || !d->mantissa_order || d->sign_bit < 0) return false;
    roles->push_back(d->sign_bit);
    const short* e = d->exponent_order;
    for (int i = 0; i + 1 < e[0] + 1; i += 2) {
        const short a = e[1 + i], b = e[2 + i];
        for (int k = a; a <= b ? k <= b : k >= b; k += a <= b ? 1 : -1) roles->push_back(k);
    }
    const short* m = d->mantissa_order;
    for (int i = 1; i <= m[0];) {
        if (m[i] >= KY_BINREP_HIDDEN_ONE) {
            roles->push_back(-m[i]);
            ++i;
            continue;
        }
        if (i + 1 > m[0]) return false;
        const short a = m[i], b = m[i + 1];
        for (int k = a; a <= b ? k <= b : k >= b; k += a <= b ? 1 : -1) roles->push_back(k);
        i += 2;
    }
    return true;
}

// Fills perm (destination byte i = source byte perm[i]) when the two
// descriptors describe the same format in another byte order.
bool byte_permutation(const binrep_desc* s, const binrep_desc* d, unsigned char* perm) {
    if (!s || !d || s->type != d->type || s->bytes != d->bytes) return false;
    const int n = s->bytes;
    if (n < 1 || n > KY_MAX_PERMUTED_BYTES) return false;
    if (s->type == 0) {
        if (s->complement != d->complement || !s->integer_order || !d->integer_order) return false;
        // Byte of significance rank i on each side (0 = least significant).
        auto at = [](const binrep_desc* x, int i) {
            const int ms = x->integer_order[0], ls = x->integer_order[1];
            return ms < ls ? ls - i : ls + i;
        };
        for (int side = 0; side < 2; ++side) {
            const binrep_desc* x = side ? d : s;
            const int ms = x->integer_order[0], ls = x->integer_order[1];
            if (ms < 0 || ls < 0 || ms >= n || ls >= n || (ms > ls ? ms - ls : ls - ms) != n - 1) return false;
        }
        for (int i = 0; i < n; ++i) perm[at(d, i)] = static_cast<unsigned char>(at(s, i));
        return true;
    }
    if (s->bias != d->bias || s->real_family != d->real_family || s->exponent_scale != d->exponent_scale)
        return false;
    // Formats with an explicit leading bit (the 10-byte reals) have encodings
    // that the descriptor conversion normalises; they are not mere reorders.
    if (s->mantissa_order && s->mantissa_order[0] > 0 && s->mantissa_order[1] < KY_BINREP_HIDDEN_ONE) return false;
    std::vector<int> rs, rd;
    if (!real_bit_roles(s, &rs) || !real_bit_roles(d, &rd) || rs.size() != rd.size()) return false;
    int map[KY_MAX_PERMUTED_BYTES];
    for (int& m : map) m = -1;
    std::vector<bool> seen(static_cast<size_t>(8 * n), false);
    for (size_t i = 0; i < rs.size(); ++i) {
        const int a = rs[i], b = rd[i];
        if (a < 0 || b < 0) {
            if (a != b) return false;  // markers must agree
            continue;
        }
        if (a >= 8 * n || b >= 8 * n || a % 8 != b % 8 || seen[static_cast<size_t>(b)]) return false;
        seen[static_cast<size_t>(b)] = true;
        if (map[b / 8] == -1)
            map[b / 8] = a / 8;
        else if (map[b / 8] != a / 8)
            return false;
    }
    for (bool bit : seen)  // every bit carries meaning: nothing is dropped
        if (!bit) return false;
    for (int i = 0; i < n; ++i) perm[i] = static_cast<unsigned char>(map[i]);
    return true;
}

// ---------------------------------------------------------------------------
// Copies

ODLTREE copy_for_processing(ODLTREE in) {
    ODLTREE out = OdlNewObjDesc(in->class_name, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    if (SDT_node* s = KylSDTOf(in)) {
        SDT_node* c = KylNewSDTNode();
        *c = *s;
        c->byte_perm = nullptr;
        c->byte_perm_len = 0;
        c->byte_runs = nullptr;
        c->byte_runs_len = 0;
        c->src.binrep_descrip = KylCopyBinrepDescrip(s->src.binrep_descrip);
        c->dst.binrep_descrip = s->dst.binrep_descrip == s->src.binrep_descrip
                                    ? c->src.binrep_descrip
                                    : KylCopyBinrepDescrip(s->dst.binrep_descrip);
        out->appl1 = c;
    }
    for (ODLTREE child = in->first_child; child; child = child->right_sibling)
        OdlPasteObjDesc(copy_for_processing(child), out);
    return out;
}

// Cuts a node out of its tree and releases it with its subtree.
void release_subtree(ODLTREE node) {
    if (node->parent) OdlCutObjDesc(node);
    KylFreeSDT(node);
}

// Next node in pre-order after `node`'s subtree.
ODLTREE after_subtree(ODLTREE node, ODLTREE top) {
    for (ODLTREE n = node; n && n != top; n = n->parent)
        if (n->right_sibling) return n->right_sibling;
    return nullptr;
}

// Copies shorter than this are moved byte by byte with their neighbours: a
// call per byte or two costs more than the lookup.
constexpr long kShortestCopyRun = 4;

// Cuts a permutation into runs that tight loops move: items of 8, 4 or 2
// bytes reversed whose sources follow one another, straight copies, and the
// rest byte by byte through the permutation.
std::vector<KY_BYTE_RUN> cut_into_runs(const std::vector<unsigned>& perm) {
    const long len = static_cast<long>(perm.size());
    std::vector<KY_BYTE_RUN> runs;
    // Destination bytes i .. i+w-1 hold the w source bytes from `base` on, reversed.
    auto reversed_at = [&](long i, long w, unsigned base) {
        if (i + w > len) return false;
        for (long k = 0; k < w; ++k)
            if (perm[static_cast<size_t>(i + k)] != base + static_cast<unsigned>(w - 1 - k)) return false;
        return true;
    };
    auto gather = [&](long i, long count) {
        KY_BYTE_RUN* last = runs.empty() ? nullptr : &runs.back();
        if (last && last->kind == KY_RUN_GATHER && last->dst + last->count == static_cast<unsigned>(i))
            last->count += static_cast<unsigned>(count);
        else
            runs.push_back({KY_RUN_GATHER, 0, static_cast<unsigned>(i), static_cast<unsigned>(count)});
    };
    for (long i = 0; i < len;) {
        const unsigned first = perm[static_cast<size_t>(i)];
        long copy = 1;
        while (i + copy < len && perm[static_cast<size_t>(i + copy)] == first + static_cast<unsigned>(copy)) ++copy;
        if (copy >= kShortestCopyRun) {
            runs.push_back({KY_RUN_COPY, first, static_cast<unsigned>(i), static_cast<unsigned>(copy)});
            i += copy;
            continue;
        }
        long taken = 0;
        for (long w : {8L, 4L, 2L}) {
            if (i + w > len) continue;
            const unsigned base = perm[static_cast<size_t>(i + w - 1)];
            long items = 0;
            while (reversed_at(i + items * w, w, base + static_cast<unsigned>(items * w))) ++items;
            if (items > 0) {
                runs.push_back({static_cast<unsigned>(w), base, static_cast<unsigned>(i), static_cast<unsigned>(items)});
                taken = items * w;
                break;
            }
        }
        if (taken == 0) {
            // A short copy, or bytes in no pattern.
            taken = copy;
            gather(i, taken);
        }
        i += taken;
    }
    return runs;
}

// Gives n the permutation `map` and its runs, both in one block.
void set_perm(SDT_node* n, const std::vector<unsigned>& map) {
    KyFree(n->byte_perm);
    const std::vector<KY_BYTE_RUN> runs = cut_into_runs(map);
    const size_t perm_bytes = map.size() * sizeof(unsigned);
    static_assert(alignof(KY_BYTE_RUN) <= alignof(unsigned), "runs follow the permutation in one block");
    char* block = KyMalloc(static_cast<long>(perm_bytes + runs.size() * sizeof(KY_BYTE_RUN)));
    if (!block) KylOutOfMemory();
    std::memcpy(block, map.data(), perm_bytes);
    std::memcpy(block + perm_bytes, runs.data(), runs.size() * sizeof(KY_BYTE_RUN));
    n->byte_perm = reinterpret_cast<unsigned*>(block);
    n->byte_perm_len = static_cast<long>(map.size());
    n->byte_runs = reinterpret_cast<const KY_BYTE_RUN*>(block + perm_bytes);
    n->byte_runs_len = static_cast<long>(runs.size());
}

void compress_node(SDT_node* n) {
    if (n->conversion_type == KY_BINREP) {
        unsigned char perm[KY_MAX_PERMUTED_BYTES];
        if (n->src.binrep_descrip == n->dst.binrep_descrip ||
            (byte_permutation(n->src.binrep_descrip, n->dst.binrep_descrip, perm) && [&] {
                for (int i = 0; i < n->src.binrep_descrip->bytes; ++i)
                    if (perm[i] != i) return false;
                return true;
            }())) {
            // The same layout on both sides: a byte copy.
            if (n->dst.binrep_descrip != n->src.binrep_descrip) KylFreeBinrepDescrip(n->dst.binrep_descrip);
            KylFreeBinrepDescrip(n->src.binrep_descrip);
            n->src.binrep_descrip = n->dst.binrep_descrip = nullptr;
            n->conversion_type = KY_MEMCPY;
        } else if (byte_permutation(n->src.binrep_descrip, n->dst.binrep_descrip, perm)) {
            set_perm(n, std::vector<unsigned>(perm, perm + n->src.binrep_descrip->bytes));
        }
    }
    if (n->conversion_type == KY_MEMCPY && n->total_repetitions > 1) {
        n->src.size *= n->total_repetitions;
        n->dst.size = n->src.size;
        n->total_repetitions = 1;
    }
}

// ---------------------------------------------------------------------------
// Merging neighbouring atoms that only move bytes
//
// After the per-node steps, neighbouring data nodes that copy or reorder
// bytes (and the SPAREs between them) become one node whose permutation
// covers them all, a repetition node whose only child is such a node passes
// its repetitions down to it, and that child then takes its place.  A row of
// big-endian numbers becomes one atom per row, converted in one loop.  Nodes
// that convert values, write nothing but padding, or skip long runs (which
// the stream passes with a seek) are left as they are.

bool is_leaf(ODLTREE node) { return !node->first_child; }

bool is_mover(const SDT_node* n) {
    if (n->dst.size < 1) return false;
    if (n->conversion_type == KY_MEMCPY) return n->dst.size == n->src.size;
    return n->byte_perm_len == n->dst.size;
}

bool is_skip(const SDT_node* n) {
    return n->conversion_type == KY_NOT_APPLICABLE && n->dst.size == 0 && n->src.size > 0 && n->src.size < 4096;
}

// The source byte of every destination byte of a mover, over all its
// repetitions.
void append_map(const SDT_node* n, long src_base, std::vector<unsigned>* map) {
    for (long r = 0; r < n->total_repetitions; ++r)
        for (long i = 0; i < n->dst.size; ++i)
            map->push_back(static_cast<unsigned>(src_base + r * n->src.size + (n->byte_perm_len ? n->byte_perm[i] : i)));
}

// Makes `n` move the bytes described by `map` out of a source span of
// `span` bytes, once.
void become_mover(SDT_node* n, long span, const std::vector<unsigned>& map, long dst_start) {
    bool identity = static_cast<long>(map.size()) == span;
    for (size_t i = 0; identity && i < map.size(); ++i) identity = map[i] == i;
    if (n->dst.binrep_descrip != n->src.binrep_descrip) KylFreeBinrepDescrip(n->dst.binrep_descrip);
    KylFreeBinrepDescrip(n->src.binrep_descrip);
    n->src.binrep_descrip = n->dst.binrep_descrip = nullptr;
    n->total_repetitions = 1;
    n->src.size = span;
    n->dst.size = static_cast<long>(map.size());
    n->dst.start_offset = dst_start;
    if (identity) {
        n->conversion_type = KY_MEMCPY;
        KyFree(n->byte_perm);
        n->byte_perm = nullptr;
        n->byte_perm_len = 0;
        n->byte_runs = nullptr;
        n->byte_runs_len = 0;
    } else {
        n->conversion_type = KY_BINREP;
        set_perm(n, map);
    }
}

void merge_children(ODLTREE parent) {
    ODLTREE c = parent->first_child;
    while (c) {
        // A run of movers and short SPAREs with back-to-back destinations.
        std::vector<ODLTREE> run;
        long span = 0, dst_start = -1, dst_end = -1;
        int movers = 0;
        for (ODLTREE n = c; n && is_leaf(n); n = n->right_sibling) {
            SDT_node* s = KylSDTOf(n);
            const bool mover = is_mover(s);
            if (!mover && !is_skip(s)) break;
            long bytes = 0;
            if (__builtin_mul_overflow(s->total_repetitions, s->src.size, &bytes) || span + bytes > KY_MAX_MERGED_BYTES)
                break;
            if (mover) {
                if (dst_end >= 0 && s->dst.start_offset != dst_end) break;
                if (dst_start < 0) dst_start = s->dst.start_offset;
                dst_end = s->dst.start_offset + s->total_repetitions * s->dst.size;
                ++movers;
            }
            span += bytes;
            run.push_back(n);
        }
        if (run.size() < 2 || movers == 0) {
            c = run.empty() ? c->right_sibling : run.back()->right_sibling;
            continue;
        }
        std::vector<unsigned> map;
        long base = 0;
        for (ODLTREE n : run) {
            SDT_node* s = KylSDTOf(n);
            if (is_mover(s)) append_map(s, base, &map);
            base += s->total_repetitions * s->src.size;
        }
        become_mover(KylSDTOf(run.front()), span, map, dst_start);
        ODLTREE next = run.back()->right_sibling;
        for (size_t i = 1; i < run.size(); ++i) release_subtree(run[i]);
        c = next;
    }
}

// Merges below `node`, then lets a repetition node whose only child is a
// mover covering it exactly hand its repetitions to that child (and, below
// the top, the child takes its place).
void merge_movers(ODLTREE node, bool is_top) {
    for (ODLTREE c = node->first_child; c;) {
        ODLTREE next = c->right_sibling;
        merge_movers(c, false);
        c = next;
    }
    if (!node->first_child) return;
    merge_children(node);
    ODLTREE child = node->first_child;
    if (child->right_sibling || !is_leaf(child)) return;
    SDT_node* p = KylSDTOf(node);
    SDT_node* c = KylSDTOf(child);
    if (!is_mover(c) || c->dst.start_offset != 0) return;
    if (c->total_repetitions * c->src.size != p->src.size || c->total_repetitions * c->dst.size != p->dst.size) return;
    long reps = 0;
    if (__builtin_mul_overflow(c->total_repetitions, p->total_repetitions, &reps)) return;
    c->total_repetitions = reps;
    p->total_repetitions = 1;
    p->src.size = c->src.size * reps;
    p->dst.size = c->dst.size * reps;
    if (c->conversion_type == KY_MEMCPY) {
        c->src.size *= reps;
        c->dst.size = c->src.size;
        c->total_repetitions = 1;
    }
    if (is_top) return;
    OdlCutObjDesc(child);
    c->dst.start_offset = p->dst.start_offset;
    OdlPasteObjDescBefore(child, node);
    release_subtree(node);
}

// ---------------------------------------------------------------------------
// Destinations

// Top of the processing tree: the node without parent.
ODLTREE top_of(ODLTREE node) {
    while (node->parent) node = node->parent;
    return node;
}

void set_dst_ptr(ODLTREE node) {
    SDT_node* n = KylSDTOf(node);
    if (n->dst.size < 1 || n->conversion_type == KY_NOT_APPLICABLE) {
        n->dst.ptr = nullptr;
        return;
    }
    ODLTREE top = top_of(node);
    long offset = 0;
    for (ODLTREE a = node; a; a = a->parent) {
        if (SDT_node* s = KylSDTOf(a)) offset += s->current_reps * s->dst.size + s->dst.start_offset;
    }
    // The top node's own start counts from the buffer, which its dst.ptr holds.
    offset -= KylSDTOf(top)->dst.start_offset;
    n->dst.ptr = KylSDTOf(top)->dst.ptr + offset;
}

// Down through first SDT children to a data node.  Label nodes without an
// SDT node (BIT_COLUMNs, in a tree that was not compressed) are passed by.
ODLTREE first_leaf(ODLTREE node) {
    while (ODLTREE c = LeftmostSDTChild(node)) node = c;
    return node;
}

void reset_reps(ODLTREE node) {
    for (; node; node = node->right_sibling) {
        if (SDT_node* s = KylSDTOf(node)) {
            s->current_reps = 0;
            s->src.bytes_processed = 0;
            s->buf_bytes = 0;
            s->buf = nullptr;
        }
        reset_reps(node->first_child);
    }
}

// ---------------------------------------------------------------------------
// Moving bytes by runs
//
// Items are loaded and stored through memcpy, so that neither side needs to
// be aligned, and reversed with the compiler's byte-swap builtins; the loops
// are simple enough to be vectorised.

template <typename Word>
Word reversed(Word v) {
    if constexpr (sizeof(Word) == 2)
        return __builtin_bswap16(v);
    else if constexpr (sizeof(Word) == 4)
        return __builtin_bswap32(v);
    else
        return __builtin_bswap64(v);
}

template <typename Word>
void swap_items(unsigned char* d, const unsigned char* s, size_t items) {
    for (size_t i = 0; i < items; ++i) {
        Word v;
        std::memcpy(&v, s + i * sizeof(Word), sizeof(Word));
        v = reversed(v);
        std::memcpy(d + i * sizeof(Word), &v, sizeof(Word));
    }
}

// Moves `items` units of kind `kind` (not KY_RUN_GATHER) from s to d.
void move_units(unsigned kind, unsigned char* d, const unsigned char* s, size_t items) {
    switch (kind) {
    case KY_RUN_COPY: std::memcpy(d, s, items); return;
    case KY_RUN_SWAP2: swap_items<uint16_t>(d, s, items); return;
    case KY_RUN_SWAP4: swap_items<uint32_t>(d, s, items); return;
    case KY_RUN_SWAP8: swap_items<uint64_t>(d, s, items); return;
    default: return;
    }
}

// One atom of a node with a permutation, from src to dst.
void move_atom(const SDT_node* n, const unsigned char* src, unsigned char* dst) {
    for (long r = 0; r < n->byte_runs_len; ++r) {
        const KY_BYTE_RUN& run = n->byte_runs[r];
        if (run.kind == KY_RUN_GATHER) {
            const unsigned* perm = n->byte_perm + run.dst;
            unsigned char* d = dst + run.dst;
            for (unsigned i = 0; i < run.count; ++i) d[i] = src[perm[i]];
        } else {
            move_units(run.kind, dst + run.dst, src + run.src, run.count);
        }
    }
}

// One run over `reps` atoms, `src_step` and `dst_step` bytes apart: a loop
// of its own for each kind, and for a single item, so that a narrow row's
// few values cost a load, a swap and a store each.
template <typename Word>
void swap_run_rows(unsigned char* d, const unsigned char* s, size_t count, long reps, long src_step, long dst_step) {
    if (count == 1) {
        for (long r = 0; r < reps; ++r, s += src_step, d += dst_step) {
            Word v;
            std::memcpy(&v, s, sizeof(Word));
            v = reversed(v);
            std::memcpy(d, &v, sizeof(Word));
        }
        return;
    }
    for (long r = 0; r < reps; ++r, s += src_step, d += dst_step) swap_items<Word>(d, s, count);
}

void move_run_rows(const SDT_node* n, const KY_BYTE_RUN& run, const unsigned char* src, unsigned char* dst, long reps) {
    const long ss = n->src.size, ds = n->dst.size;
    unsigned char* d = dst + run.dst;
    switch (run.kind) {
    case KY_RUN_COPY:
        for (long r = 0; r < reps; ++r) std::memcpy(d + r * ds, src + run.src + r * ss, run.count);
        return;
    case KY_RUN_SWAP2: swap_run_rows<uint16_t>(d, src + run.src, run.count, reps, ss, ds); return;
    case KY_RUN_SWAP4: swap_run_rows<uint32_t>(d, src + run.src, run.count, reps, ss, ds); return;
    case KY_RUN_SWAP8: swap_run_rows<uint64_t>(d, src + run.src, run.count, reps, ss, ds); return;
    case KY_RUN_GATHER: {
        const unsigned* perm = n->byte_perm + run.dst;
        for (long r = 0; r < reps; ++r, src += ss, d += ds)
            for (unsigned i = 0; i < run.count; ++i) d[i] = src[perm[i]];
        return;
    }
    default: return;
    }
}

// Atoms taken a block at a time and, within a block, a run at a time: the
// block's source and destination stay in the first-level cache while each
// run passes over it, and no atom pays a call and a dispatch for each of
// its runs.
constexpr long kBlockBytes = 16 * 1024;

// `reps` atoms back to back in the source, each written dst.size bytes after
// the one before.  An atom that is one run covering both sides whole makes
// the atoms one long run.
void move_atoms(const SDT_node* n, const unsigned char* src, unsigned char* dst, long reps) {
    if (n->byte_runs_len == 1) {
        const KY_BYTE_RUN& run = n->byte_runs[0];
        const long unit = run.kind == KY_RUN_COPY ? 1 : static_cast<long>(run.kind);
        if (run.kind != KY_RUN_GATHER && run.src == 0 && run.dst == 0 && unit * static_cast<long>(run.count) == n->src.size &&
            n->src.size == n->dst.size) {
            move_units(run.kind, dst, src, static_cast<size_t>(reps) * run.count);
            return;
        }
    }
    const long block = std::max(1L, kBlockBytes / std::max(n->src.size, n->dst.size));
    for (long done = 0; done < reps; done += block) {
        const long k = std::min(block, reps - done);
        for (long r = 0; r < n->byte_runs_len; ++r) move_run_rows(n, n->byte_runs[r], src, dst, k);
        src += k * n->src.size;
        dst += k * n->dst.size;
    }
}

// Writes one complete atom whose source bytes lie at src.
void put_atom(SDT_node* n, PTR src) {
    if (!n->dst.ptr || n->dst.size < 1) return;
    switch (n->conversion_type) {
    case KY_MEMCPY:
        std::memcpy(n->dst.ptr, src, static_cast<size_t>(n->dst.size < n->src.size ? n->dst.size : n->src.size));
        return;
    case KY_NOT_APPLICABLE: return;
    default:
        if (n->byte_perm_len) {
            move_atom(n, reinterpret_cast<const unsigned char*>(src), reinterpret_cast<unsigned char*>(n->dst.ptr));
            return;
        }
        n->src.ptr = src;
        KylConvert(n);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Compression, initialisation, stepping

ODLTREE KylCompressSDT(ODLTREE sdt) {
    if (!sdt || !sdt->appl1) return nullptr;
    ODLTREE copy = copy_for_processing(sdt);
    ODLTREE node = copy;
    while (node) {
        SDT_node* n = KylSDTOf(node);
        const bool silent = n && n->src.size == 0 && n->dst.size == 0 && !node->first_child;
        // A node that repeats less than once reads and writes nothing.
        if (node != copy && (!n || silent || n->total_repetitions < 1)) {
            ODLTREE next = after_subtree(node, copy);
            release_subtree(node);
            node = next;
            continue;
        }
        if (n) compress_node(n);
        node = node->first_child ? node->first_child : after_subtree(node, copy);
    }
    merge_movers(copy, true);
    return copy;
}

ODLTREE KylInitializeSDT(ODLTREE sdt, PTR data_ptr) {
    if (!sdt || !data_ptr || !sdt->appl1) return nullptr;
    SDT_node* top = KylSDTOf(sdt);
    top->dst.ptr = data_ptr;
    top->src.bytes_processed = 0;
    top->buf_bytes = 0;
    top->buf = nullptr;
    top->current_reps = 0;
    reset_reps(sdt->first_child);
    ODLTREE leaf = first_leaf(sdt);
    if (leaf != sdt) set_dst_ptr(leaf);
    return leaf;
}

ODLTREE KylPositionToNextDataNode(ODLTREE node) {
    if (!node) return nullptr;
    ODLTREE n = node;
    for (;;) {
        if (ODLTREE right = RightSDTSibling(n)) {
            n = first_leaf(right);
            break;
        }
        ODLTREE p = n->parent;
        if (!p) return nullptr;
        SDT_node* ps = KylSDTOf(p);
        if (++ps->current_reps < ps->total_repetitions) {
            n = first_leaf(p);
            break;
        }
        ps->current_reps = 0;
        n = p;
    }
    set_dst_ptr(n);
    return n;
}

int KylProcessSDT(PTR source, long source_bytes, ODLTREE* current_node) {
    if (!current_node || !*current_node) return KY_REACHED_END_OF_SDT;
    ODLTREE node = *current_node;
    SDT_node* n = KylSDTOf(node);
    long remaining = n->src.size - n->src.bytes_processed;
    auto next_node = [&]() -> bool {
        node = KylPositionToNextDataNode(node);
        *current_node = node;
        if (!node) return false;
        n = KylSDTOf(node);
        remaining = n->src.size;
        return true;
    };
    while (remaining <= 0) {
        n->src.bytes_processed = 0;
        if (!next_node()) return KY_REACHED_END_OF_SDT;
    }
    if (source_bytes < 0) source_bytes = 0;
    for (;;) {
        // The chunk ends inside the atom: hold what arrived.
        if (source_bytes < remaining) {
            if (source_bytes > 0) {
                if (n->conversion_type == KY_MEMCPY) {
                    if (n->dst.ptr) {
                        const long room = n->dst.size - n->src.bytes_processed;
                        const long take = source_bytes < room ? source_bytes : room;
                        if (take > 0) std::memcpy(n->dst.ptr + n->src.bytes_processed, source, static_cast<size_t>(take));
                    }
                } else if (n->conversion_type != KY_NOT_APPLICABLE && n->dst.ptr) {
                    std::vector<char>& area = carry_area();
                    if (area.size() < static_cast<size_t>(n->src.size)) area.resize(static_cast<size_t>(n->src.size));
                    std::memcpy(area.data() + n->buf_bytes, source, static_cast<size_t>(source_bytes));
                    n->buf = area.data();
                    n->buf_bytes += source_bytes;
                }
                n->src.bytes_processed += source_bytes;
            }
            return KY_READY_FOR_NEXT_SLICE;
        }

        // Runs of whole atoms that only change byte order.
        if (n->byte_perm_len && n->src.bytes_processed == 0 && n->dst.ptr) {
            const long size = n->src.size;
            long run = source_bytes / size;
            const long left = n->total_repetitions - n->current_reps;
            if (run > left) run = left;
            if (run > 1) {
                move_atoms(n, reinterpret_cast<const unsigned char*>(source), reinterpret_cast<unsigned char*>(n->dst.ptr),
                           run);
                source += run * size;
                source_bytes -= run * size;
                n->current_reps += run;
                if (n->current_reps < n->total_repetitions) {
                    n->dst.ptr += run * n->dst.size;
                    if (source_bytes == 0) return KY_READY_FOR_NEXT_SLICE;
                    continue;
                }
                n->current_reps = 0;
                do {
                    if (!next_node()) return KY_REACHED_END_OF_SDT;
                } while (remaining <= 0);
                continue;
            }
        }

        // The atom completes in this chunk.
        if (n->buf_bytes > 0) {
            std::vector<char>& area = carry_area();
            if (area.size() < static_cast<size_t>(n->src.size)) area.resize(static_cast<size_t>(n->src.size));
            std::memcpy(area.data() + n->buf_bytes, source, static_cast<size_t>(remaining));
            n->buf = area.data();
            put_atom(n, n->buf);
            n->buf_bytes = 0;
            n->buf = nullptr;
        } else if (n->conversion_type == KY_MEMCPY) {
            if (n->dst.ptr) {
                const long room = n->dst.size - n->src.bytes_processed;
                const long take = remaining < room ? remaining : room;
                if (take > 0) std::memcpy(n->dst.ptr + n->src.bytes_processed, source, static_cast<size_t>(take));
            }
        } else {
            put_atom(n, source);
        }
        source += remaining;
        source_bytes -= remaining;
        n->src.bytes_processed = 0;
        ++n->current_reps;
        remaining = n->src.size;
        if (n->current_reps < n->total_repetitions) {
            if (n->dst.ptr) n->dst.ptr += n->dst.size;
            if (source_bytes == 0) return KY_READY_FOR_NEXT_SLICE;
            continue;
        }
        n->current_reps = 0;
        do {
            if (!next_node()) return KY_REACHED_END_OF_SDT;
        } while (remaining <= 0);
    }
}

// ---------------------------------------------------------------------------
// Label rewrite

namespace {

const char* format_word(int dst_fmt) { return dst_fmt == KY_ASCII_INTERCHANGE_FORMAT ? "ASCII" : "BINARY"; }

int complex_type_of(int real_type) {
    switch (real_type) {
    case KY_IEEE_REAL: return KY_IEEE_COMPLEX;
    case KY_PC_REAL: return KY_PC_COMPLEX;
    case KY_VAX_REAL: return KY_VAX_COMPLEX;
    case KY_VAXG_REAL: return KY_VAXG_COMPLEX;
    case KY_IBM_REAL: return KY_IBM_COMPLEX;
    case KY_ASCII_REAL: return KY_ASCII_COMPLEX;  // both parts in one text field
    default: return real_type;
    }
}

bool has_kwd(ODLTREE node, const char* name) {
    char* v = nullptr;
    return KyKwdValuetoStr(name, node, &v) == 0;
}

void set_type(ODLTREE node, const char* kwd, int type) { KyStrtoKwdValue(kwd, node, KyPDSDataTypetoStr(type)); }

} // namespace

int KylAdjustKwdstoMatchSDT(ODLTREE node, int /*src_interchange_format*/, int dst_fmt) {
    SDT_node* n = KylSDTOf(node);
    if (!n) return 0;
    if (n->dst.size == 0) {
        if (node->parent) {
            release_subtree(node);
        } else {
            KylFreeSDTStruct(n);
            node->appl1 = nullptr;
        }
        return 0;
    }
    const int cls = KyGetObjectClass(node);
    if ((cls == KY_COLUMN || cls == KY_ELEMENT) && is_complex(n->src.PDS_data_type)) {
        n->total_repetitions /= 2;
        n->src.size *= 2;
        n->dst.size *= 2;
        n->dst.PDS_data_type = static_cast<unsigned char>(complex_type_of(n->dst.PDS_data_type));
    }
    const long start = n->dst.start_offset + 1;
    const long size = n->dst.size;
    switch (cls) {
    case KY_ARRAY:
        KyLongtoKwdValue("START_BYTE", node, start);
        KyStrtoKwdValue("INTERCHANGE_FORMAT", node, format_word(dst_fmt));
        break;
    case KY_COLLECTION:
        KyLongtoKwdValue("BYTES", node, size);
        KyLongtoKwdValue("START_BYTE", node, start);
        KyStrtoKwdValue("INTERCHANGE_FORMAT", node, format_word(dst_fmt));
        break;
    case KY_COLUMN:
        if (has_kwd(node, "ITEM_OFFSET")) {
            KyDeleteKwd("ITEM_OFFSET", node);
            KyLongtoKwdValue("START_BYTE", node, start);
            ODLTREE last = node->last_child;
            char* type = nullptr;
            long item_bytes = 0, items = 1;
            if (last && KyKwdValuetoStr("DATA_TYPE", last, &type) == 0 && type) {
                std::string t = type;
                KyStrtoKwdValue("DATA_TYPE", node, t.c_str());
            }
            if (last && KyKwdValuetoLong("BYTES", last, &item_bytes) == 0) KyLongtoKwdValue("ITEM_BYTES", node, item_bytes);
            KyKwdValuetoLong("ITEMS", node, &items);
            KyLongtoKwdValue("BYTES", node, items * item_bytes);
            for (ODLTREE c = node->first_child; c;) {
                ODLTREE next = c->right_sibling;
                if (KyGetObjectClass(c) == KY_COLUMN) release_subtree(c);
                c = next;
            }
        } else {
            set_type(node, "DATA_TYPE", n->dst.PDS_data_type);
            KyLongtoKwdValue("START_BYTE", node, start);
            if (has_kwd(node, "ITEM_BYTES")) KyLongtoKwdValue("ITEM_BYTES", node, size);
            KyLongtoKwdValue("BYTES", node, size * n->total_repetitions);
        }
        break;
    case KY_CONTAINER:
        KyLongtoKwdValue("START_BYTE", node, start);
        KyLongtoKwdValue("BYTES", node, size);
        KyLongtoKwdValue("REPETITIONS", node, n->total_repetitions);
        break;
    case KY_ELEMENT:
        KyLongtoKwdValue("START_BYTE", node, start);
        set_type(node, "DATA_TYPE", n->dst.PDS_data_type);
        KyLongtoKwdValue("BYTES", node, size);
        break;
    case KY_GAZETTEER:
    case KY_PALETTE:
    case KY_SERIES:
    case KY_SPECTRUM:
    case KY_TABLE: {
        KyStrtoKwdValue("INTERCHANGE_FORMAT", node, format_word(dst_fmt));
        KyLongtoKwdValue("ROWS", node, n->total_repetitions);
        KyLongtoKwdValue("ROW_BYTES", node, size);
        long columns = 0;
        for (ODLTREE c = node->first_child; c; c = c->right_sibling) ++columns;
        KyLongtoKwdValue("COLUMNS", node, columns);
        break;
    }
    case KY_HISTOGRAM:
        KyLongtoKwdValue("ITEMS", node, n->total_repetitions);
        set_type(node, "DATA_TYPE", n->dst.PDS_data_type);
        KyLongtoKwdValue("ITEM_BYTES", node, size);
        KyStrtoKwdValue("INTERCHANGE_FORMAT", node, format_word(dst_fmt));
        break;
    case KY_IMAGE:
        set_type(node, "SAMPLE_TYPE", n->dst.PDS_data_type);
        KyLongtoKwdValue("SAMPLE_BITS", node, size * 8);
        break;
    default: break;
    }
    KylFreeSDTStruct(n);
    node->appl1 = nullptr;
    return 0;
}

int KylSDTtoODLTree(ODLTREE sdt, int dst_fmt) {
    if (!sdt) return 0;
    // 1. The interchange format, as the top node's first keyword when new.
    if (has_kwd(sdt, "INTERCHANGE_FORMAT")) {
        KyStrtoKwdValue("INTERCHANGE_FORMAT", sdt, format_word(dst_fmt));
    } else {
        KEYWORD* k = OdlNewKwd("INTERCHANGE_FORMAT", format_word(dst_fmt), nullptr, nullptr, nullptr, 0);
        if (sdt->first_keyword)
            OdlPasteKwdBefore(k, sdt->first_keyword);
        else
            OdlPasteKwd(k, sdt);
    }
    // 2. An image read through an IMAGE_LINE column: the samples are the
    //    line's items.
    if (KyGetObjectClass(sdt) == KY_IMAGE && sdt->first_child) {
        ODLTREE line = OdlFindObjDesc(sdt, "COLUMN", "NAME", "IMAGE_LINE", 1, ODL_SCOPE_CHILDREN);
        if (line && line != sdt) {
            if (SDT_node* l = KylSDTOf(line)) {
                set_type(sdt, "SAMPLE_TYPE", l->dst.PDS_data_type);
                // The samples in memory may differ in size from those on disk.
                KyLongtoKwdValue("SAMPLE_BITS", sdt, l->dst.size * 8);
            }
            release_subtree(line);
            KylFreeSDTStruct(KylSDTOf(sdt));
            sdt->appl1 = nullptr;
        }
    }
    // 3. Every node, children first.
    KylPostOrderTraverse(sdt, KY_ADJUST_KWDS_TO_MATCH_SDT, -1, dst_fmt);
    // 4. A column-major table: the label unfolds; the data stay column-major.
    long rows = 0;
    if (KyGetObjectClass(sdt) == KY_TABLE &&
        OdlFindKwd(sdt, "TABLE_STORAGE_TYPE", "COLUMN_MAJOR", 1, ODL_SCOPE_THIS_OBJECT) &&
        KyKwdValuetoLong("OLD_ROWS", sdt, &rows) == 0 && rows > 0) {
        KyLongtoKwdValue("ROWS", sdt, rows);
        KyDeleteKwd("OLD_ROWS", sdt);
        long v = 0;
        if (KyKwdValuetoLong("ROW_BYTES", sdt, &v) == 0) KyLongtoKwdValue("ROW_BYTES", sdt, v / rows);
        for (ODLTREE c = sdt->first_child; c; c = c->right_sibling) {
            if (c->left_sibling && KyKwdValuetoLong("START_BYTE", c, &v) == 0)
                KyLongtoKwdValue("START_BYTE", c, (v - 1) / rows + 1);
            if (KyKwdValuetoLong("BYTES", c, &v) == 0) KyLongtoKwdValue("BYTES", c, v / rows);
            if (KyKwdValuetoLong("ITEMS", c, &v) == 0) KyLongtoKwdValue("ITEMS", c, v / rows);
        }
    }
    return 0;
}

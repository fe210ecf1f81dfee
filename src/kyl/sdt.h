// The stream decomposition tree (SDT): how the source bytes of one top-level
// object, read front to back as one stream, break down into atoms (single
// items of one data type, or runs of skipped bytes), how often each atom and
// each group of atoms repeats, and where each converted atom lands in the
// destination buffer.
//
// The tree lives on a private copy of the object's label subtree: every label
// node that takes part carries its SDT node in `appl1`.  Construction
// (KylCreateSDT) inserts label nodes where the data need them: SPARE columns
// for bytes nothing describes, an IMAGE_LINE column for images with line
// prefixes or suffixes, generated columns for spaced items (ITEM_OFFSET).
//
// Terms: a data node carries an SDT node and has no SDT children; a
// repetition node has at least one SDT child.  "SDT sibling/child" skips label
// nodes without an SDT node.
//
// A pass over the data:
//   KylCreateSDT(copy)            build, on a KyCopyTree copy after KyCheckODLTree
//   KylCompressSDT(copy)          a second, processing copy
//   KylInitializeSDT(c, buffer)   first data node
//   KylProcessSDT(chunk, n, &nd)  once per chunk, until KY_REACHED_END_OF_SDT
//   KylFreeSDT(c)
//   KylSDTtoODLTree(copy, fmt)    the copy now describes the buffer
//
// Not reentrant: the carry area for atoms split between chunks is
// process-wide, so one pass runs at a time.
#ifndef KYL_SDT_H
#define KYL_SDT_H

#include "kyl.h"

// binrep.h may still be in progress when kyl.h pulls this header in.
struct binrep_desc;

// PDS data type of a repetition node (both sides).
#define KY_SDT_REPETITION_TYPE 255

// Longest printf format an atom keeps (without the NUL).
#define KY_FORMAT_SPEC_CHARS 14

// Largest item whose byte-order conversion runs as a precomputed byte
// permutation (KylCompressSDT); wider items take the descriptor conversion.
#define KY_MAX_PERMUTED_BYTES 16

// Warning (not printed): the data ended before the object did.  The message
// says how many bytes (and rows, where rows apply) arrived of how many; the
// object keeps what was read and the fill elsewhere.
#define KY_WARN_DATA_SHORT 905

// One side (source or destination) of an SDT node.
typedef struct ky_atom_info {
    long start_offset;     // bytes from the start of the parent's current repetition
    long bytes_processed;  // source: bytes of the current atom already consumed
    long size;             // bytes of ONE repetition of the node
    PTR ptr;               // address of the current atom while processing
    unsigned char PDS_data_type;  // ky_PDS_data_types_enum; 255 repetition node; 0 unknown
    binrep_desc* binrep_descrip;  // binary representation, or NULL
    char format_spec[KY_FORMAT_SPEC_CHARS + 1];  // printf format of binary-to-ASCII output
    char alignment_req;    // destination start boundary: 1, 2, 4 or 8
} KY_ATOM_INFO;

typedef struct Stream_Decomposition_Tree_Node {
    long total_repetitions;  // repeats back to back within one repetition of the parent
    long current_reps;       // repetition counter while processing; 0 after construction
    KY_ATOM_INFO src;        // the node in the source stream
    KY_ATOM_INFO dst;        // the node in the destination buffer
    char conversion_type;    // ky_conversion_types_enum
    long buf_bytes;          // bytes of a split atom held in the carry area
    char* buf;               // the carry area in use, else NULL
    // Set by KylCompressSDT for a KY_BINREP node whose two descriptors differ
    // only in byte order: destination byte i = source byte byte_perm[i].
    unsigned char byte_perm_len;  // 0: no permutation
    unsigned char byte_perm[KY_MAX_PERMUTED_BYTES];
} SDT_node;

typedef SDT_node* SDTNODE;

// The SDT node a label node carries, or NULL.
inline SDT_node* KylSDTOf(ODLTREE node) { return node ? static_cast<SDT_node*>(node->appl1) : nullptr; }

#endif

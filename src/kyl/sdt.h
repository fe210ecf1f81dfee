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

// Largest source span of neighbouring atoms merged into one permutation.
#define KY_MAX_MERGED_BYTES 65536L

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
    // Set by KylCompressSDT for nodes that only move bytes (a conversion that
    // changes byte order alone, or neighbouring atoms merged into one):
    // destination byte i = source byte byte_perm[i] of the atom.  Owned
    // (KyMalloc); released with the node.
    long byte_perm_len;       // 0: no permutation
    unsigned int* byte_perm;
    // The same permutation cut into stretches that tight loops move (see
    // KY_BYTE_RUN); it lies in the byte_perm block, after the permutation, and
    // goes with it.  Used only while byte_perm_len is above 0.
    long byte_runs_len;
    const struct ky_byte_run* byte_runs;
} SDT_node;

// One stretch of a byte permutation: `count` units from source offset `src`
// to destination offset `dst` within the atom.  Kinds: KY_RUN_COPY, count
// bytes as they are; KY_RUN_SWAP2/4/8, count items of 2, 4 or 8 bytes each
// reversed; KY_RUN_GATHER, count bytes, destination byte dst + i taken from
// source byte byte_perm[dst + i] (src unused).
enum ky_byte_run_kinds { KY_RUN_COPY = 1, KY_RUN_SWAP2 = 2, KY_RUN_SWAP4 = 4, KY_RUN_SWAP8 = 8, KY_RUN_GATHER = 9 };
typedef struct ky_byte_run {
    unsigned int kind;
    unsigned int src;
    unsigned int dst;
    unsigned int count;
} KY_BYTE_RUN;

typedef SDT_node* SDTNODE;

// The SDT node a label node carries, or NULL.
inline SDT_node* KylSDTOf(ODLTREE node) { return node ? static_cast<SDT_node*>(node->appl1) : nullptr; }

// ---------------------------------------------------------------------------
// Construction

// Builds the SDT of a top-level object node in place and returns the same
// node, or NULL after a report (the caller then releases the node with
// KylFreeSDT).  The node must be a private copy (KyCopyTree, then
// KyCheckODLTree): keywords are added and rewritten and nodes inserted.
// src_interchange_format is 1 (ASCII) or 2 (binary); the destination format,
// alignment and data translation profile come from Ky_profile.  Repetition
// counts below 1, SAMPLE_BITS that are not whole bytes, items that overlap and
// sizes that overflow are refused.
ODLTREE KylCreateSDT(ODLTREE TLO_node, int src_interchange_format);

// Builds the SDT node of one label node whose children are built.  0 (also
// when the node already has one or takes no part), 1 after a report, -1 when
// the table keywords of a TABLE-like node cannot be read.
int KylBuildSDTNode(ODLTREE current_node, int src_interchange_format, int dst_interchange_format);

// Visits the children of current_node left to right, each with its subtree,
// then current_node: KY_BUILD_SDT_NODE applies KylBuildSDTNode,
// KY_ADJUST_KWDS_TO_MATCH_SDT applies KylAdjustKwdstoMatchSDT; any other
// operation does nothing.  Nodes inserted during a visit are not visited.  The
// first nonzero result stops the walk and is returned; NULL yields 0.
int KylPostOrderTraverse(ODLTREE current_node, int operation, int src_interchange_format,
                         int dst_interchange_format);

// Expands a COLUMN whose items (item_bytes long) start item_offset bytes
// apart into generated child columns, so that the items lie back to back in
// the destination.  0, or 1 after a report.
int KylAttachItemOffsetNodes(ODLTREE input_node, long items, long item_bytes, long item_offset,
                             int src_interchange_format, int dst_interchange_format);

// Inserts a SPARE before input_node when its source starts beyond the end of
// its left SDT sibling.  0, or 1 after a report (534) for overlapping data.
int KylCheckForGapInSrcData(ODLTREE input_node);

// Gives a repetition node the largest alignment of its SDT children and
// inserts an alignment SPARE before it when its destination start needs
// padding.  0.
int KylDetermineRepNodeAlignment(ODLTREE input_node);

// A new SDT node, every field zero; out of memory ends the program.
SDT_node* KylNewSDTNode(void);

// Releases one SDT node with the dynamic descriptors it references; NULL is
// ignored.  0.
int KylFreeSDTStruct(SDT_node* sdt_node_ptr);

// Releases root_node, its subtree AND all its right siblings with theirs,
// with every keyword and SDT node; NULL is ignored.  Cut a single subtree out
// (OdlCutObjDesc) before releasing it.  0.
int KylFreeSDT(ODLTREE root_node);

// The first child, last child, left or right sibling that carries an SDT
// node; NULL when none.
ODLTREE LeftmostSDTChild(ODLTREE current_node);
ODLTREE RightmostSDTChild(ODLTREE current_node);
ODLTREE LeftSDTSibling(ODLTREE current_node);
ODLTREE RightSDTSibling(ODLTREE current_node);

// ---------------------------------------------------------------------------
// Processing and label rewrite

// A new, compressed copy of a built tree for one pass: nodes that neither
// read nor write are gone, same-format conversions are byte copies, the
// repetitions of byte copies are folded into one block, and conversions that
// only reorder bytes carry their permutation.  Release it with KylFreeSDT.
ODLTREE KylCompressSDT(ODLTREE sdt);

// Prepares a compressed tree for a pass into data_ptr and returns its first
// data node; NULL for a NULL buffer or tree or a tree without SDT node.
ODLTREE KylInitializeSDT(ODLTREE sdt, PTR data_ptr);

// The data node after input_node in data order with its dst.ptr set, or NULL
// at the end of the tree.
ODLTREE KylPositionToNextDataNode(ODLTREE input_node);

// Consumes source_bytes bytes at source from *current_node on; returns
// KY_READY_FOR_NEXT_SLICE (more source wanted) or KY_REACHED_END_OF_SDT
// (*current_node NULL; bytes left in the chunk are ignored).
int KylProcessSDT(PTR source, long source_bytes, ODLTREE* current_node);

// Rewrites a built (uncompressed) working copy so that its keywords describe
// the converted data, and releases its SDT nodes.  0.
int KylSDTtoODLTree(ODLTREE sdt, int dst_interchange_format);

// Rewrites one node (through KylPostOrderTraverse); src_interchange_format is
// not used.  0.
int KylAdjustKwdstoMatchSDT(ODLTREE current_node, int src_interchange_format, int dst_interchange_format);

// ---------------------------------------------------------------------------
// Reading through the tree

// Drives a compressed tree, initialised on the destination buffer at
// *current_node, over an open stream: `chunk` (chunk_bytes bytes, already
// read) first, then one record after another (KylReadStream from the current
// position) until the tree is complete.  0 when it completed.  When the data
// end first: "<reader_name>: KylReadStream returned error, aborting." is
// reported, then warning 905 (not printed) says how many of object_bytes
// bytes arrived, and of how many rows when row_bytes (the source bytes of
// one row) is above 0; the result is 1 and the destination keeps its fill
// where nothing arrived.  (The rows of a table of text in a STREAM file are
// not read here but a line a row: KylStreamObjectData.)
int KylProcessStream(ODLTREE* current_node, KyStreamStruct* stream, PTR chunk, long chunk_bytes,
                     long object_bytes, long row_bytes, const char* reader_name);

// The whole-object read from a file: locates the data (KyGetFileKeywords),
// builds the tree on a copy of label_node (KyCopyTree, KyCheckODLTree,
// KylCreateSDT), fills a new destination buffer (blanks for ASCII, zeros for
// binary destinations), streams the data through the tree from the object's
// offset and rewrites the copy's label.  Messages name `reader_name`; a
// failed first read is reported with first_read_message after the name
// (NULL: "KylReadStream returned error, aborting.").  Returns a new in-memory
// object owned by the caller, or NULL after a report.  Data that end early
// still give the object, with ky_errno 905 and the counts in error_string.
// label_node is not changed.
KY_OBJECT KylReadObjectThroughSDT(ODLTREE label_node, const char* reader_name, const char* first_read_message);

#endif

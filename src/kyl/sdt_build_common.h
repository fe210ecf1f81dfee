// sdt_build_common.h - what the steps that build a stream decomposition
// tree share: integer keywords read with their limits and messages, the
// ends of a node's source and destination, and the SPARE columns that
// stand for bytes nothing describes.
//
//   sdt_build.cpp          the whole tree (KylCreateSDT): prefixes and
//                          suffixes, image lines, column-major folding
//   sdt_build_node.cpp     one node (KylBuildSDTNode), in post order
//   sdt_build_spaced.cpp   columns of spaced items (ITEM_OFFSET)
//   sdt_build_links.cpp    SDT nodes, their navigation and release; the
//                          SPAREs for source gaps and alignment
//
// Every count that drives a loop (ROWS, ITEMS, REPETITIONS, LINES,
// AXIS_ITEMS) must be at least 1, and products of counts and sizes must fit
// a long.
#ifndef KYL_SDT_BUILD_COMMON_H
#define KYL_SDT_BUILD_COMMON_H

#include <string>

#include "sdt.h"

namespace sdt_build {

// The operations named in messages.
constexpr const char* kCreate = "KylCreateSDT";
constexpr const char* kBuild = "KylBuildSDTNode";

// Byte counts, offsets and repetition counts beyond this (1 TiB) are
// refused, so that sums of a few of them cannot overflow a long.
constexpr long kLimit = 1L << 40;

bool is_complex(int pds_data_type);
// The node's class as a word for messages.
const char* class_str(ODLTREE node);
bool has_kwd(ODLTREE node, const char* name);
// The node's NAME, "" when it has none.
std::string node_name(ODLTREE node);

// False, after a message, when `v` lies beyond the limit.
bool within_limit(ODLTREE node, const char* name, long v);
// Reads an integer keyword.  Missing: 1 (nothing reported).  Present but
// not an integer (KyKwdValuetoLong reported 600) or out of range: -1.
// Else 0.
int read_long(ODLTREE node, const char* name, long* v);
// A required integer keyword: a missing one is reported as
// "<op>: <NAME> keyword value not found for <CLASS> object." (531).
bool need_long(ODLTREE node, const char* op, const char* name, long* v);
// An optional integer keyword; `dflt` when missing.  False after a 600.
bool opt_long(ODLTREE node, const char* name, long dflt, long* v);
// Counts drive loops and divisions: they must be at least 1.
bool positive_count(ODLTREE node, const char* op, const char* name, long v);
bool not_negative(ODLTREE node, const char* op, const char* name, long v);
// a x b into *out, refused with a message when it exceeds the limit.
bool checked_mul(ODLTREE node, const char* op, long a, long b, long* out);

// Destination (or source) end of a node: start + repetitions x size.
inline long dst_end(const SDT_node* n) { return n->dst.start_offset + n->total_repetitions * n->dst.size; }
inline long src_end(const SDT_node* n) { return n->src.start_offset + n->total_repetitions * n->src.size; }

// A new COLUMN named SPARE carrying a new SDT node, once, aligned on 1.
ODLTREE new_spare(SDT_node** sdt);
// Frees the node's SDT node and unhooks it.
void release_sdt(ODLTREE node);

// Columns of spaced items (sdt_build_spaced.cpp).
//
// Expands a COLUMN of `items` items of item_bytes bytes, item_offset apart
// within one value of value_bytes bytes that repeats `rows` times.
int attach_spaced_items(ODLTREE column, long items, long item_bytes, long item_offset, long rows, long value_bytes,
                        int src_interchange_format, int dst_interchange_format);
// A column of spaced items in a column-major table folded into one row.
int build_folded_spaced_column(ODLTREE node, long items, long item_bytes, long item_offset, long rows, int src_fmt,
                               int dst_fmt);

} // namespace sdt_build

#endif

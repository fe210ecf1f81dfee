// Keyword and tree utilities of the object access library: reading and
// setting keyword values of a label node, object classes, interchange
// formats, table storage types, the keywords that describe tables, images
// and qubes, sequences, PDS data type names and deep copies of subtrees.
//
// Common rules:
// - "The keyword" of a node is its own first keyword (no children, no
//   parents) whose name matches `kwd_name`; the name may hold '*' wildcards
//   and is compared case-sensitively.
// - Values are the raw value texts of the tree (quotes, units, brackets).
//   Text results point into the tree: do not free them.
// - Missing keywords are silent (result 1, outputs untouched): most are
//   optional, and the caller decides whether one is required.  Every other
//   failure is reported through KyReportError before the return.
// - Integer values may be written in radix notation (base#digits#, bases 2
//   to 16, an optional sign after the first '#'): 16#FF# reads as 255.
#ifndef KY_KEYWORDS_H
#define KY_KEYWORDS_H

#include <string>

#include "kyl.h"

// *value = the keyword's value text (not a copy).  0, or 1 when missing.
int KyKwdValuetoStr(const char* kwd_name, ODLTREE odltreenode, char** value);

// *value = the keyword's integer value.  0; 1 silently when missing; 1 with
// ky_errno 600 when the value is not of integer type or does not fit a long.
int KyKwdValuetoLong(const char* kwd_name, ODLTREE odltreenode, long* value);

// *value = the keyword's integer or real value.  0; 1 silently when
// missing; 1 with ky_errno 600 when it is neither integer nor real or does
// not fit a double.
int KyKwdValuetoDouble(const char* kwd_name, ODLTREE odltreenode, double* value);

// The keyword's value becomes the decimal text of kwd_value; a missing
// keyword is appended.  0, or 1 (reported) for a null node or name.
int KyLongtoKwdValue(const char* kwd_name, ODLTREE odltreenode, long kwd_value);

// The keyword's value becomes a copy of `str` (NULL: no value, size 0); a
// missing keyword is appended.  Only value and size change on an existing
// keyword.  0, or 1 (reported) for a null node or name.
int KyStrtoKwdValue(const char* kwd_name, ODLTREE odltreenode, const char* str);

// Unlinks and frees the keyword.  0, or 1 when an argument is null or there
// is no such keyword (nothing reported).
int KyDeleteKwd(const char* kwd_name, ODLTREE odltreenode);

// Name of an object class code (not a copy); "KY_UNKNOWN_CLASS" otherwise.
const char* KyObjectClasstoStr(int object_class);

// Name of the first non-alias row of the PDS data type table with this
// code (not a copy); "UNK" when there is none.
const char* KyPDSDataTypetoStr(int PDS_data_type);

// Removes leading and trailing double quotes from `str` IN PLACE, then
// returns the code of the first table row whose name equals it exactly:
// the binary code for interchange_format 2, the ASCII code otherwise.  0
// for an unknown name (or NULL).
int KyStrtoPDSDataType(char* str, int interchange_format);

// Object class code (ky_object_class_enum) of a node: its class name,
// trimmed and upper-cased, equal to a class table name, else ending in one
// (INDEX_TABLE is a TABLE, MY_BIT_COLUMN a BIT_COLUMN).  0 for a null node,
// no class name or no match.
int KyGetObjectClass(ODLTREE odltreenode);

// Whether an object class is table-like: rows of columns (GAZETTEER,
// PALETTE, SERIES, SPECTRUM, TABLE).
bool KylIsTableLike(int object_class);

// Gives an aliased keyword of the node its standard name ("LINES" renames
// IMAGE_LINES, else IMAGE_RECORDS; "IMAGE_LINES" renames that keyword).
// 0 when a keyword was renamed, else 1.
int KyDealiasKwdName(const char* kwd_name, ODLTREE odltreenode);

// Option bits of KyCopyTree.
#define KY_COPY_NO_KEYWORDS 1 // copy no keywords
#define KY_COPY_NO_COMMENTS 2 // drop object comments and file names
#define KY_COPY_NO_SDT 4      // copy no stream decomposition tree nodes

// A deep copy of `input_node` and its subtree (not its siblings): a new
// tree without parent, levels from 0, owned by the caller (OdlFreeTree).
// NULL with ky_errno 530 (nothing printed) for a null node.
ODLTREE KyCopyTree(ODLTREE input_node, int options);

// 1 ASCII, 2 BINARY (also when no INTERCHANGE*FORMAT keyword exists; a
// HISTORY is always ASCII), 0 after reporting an unknown value (531).  The
// value is upper-cased in the tree.
int KyGetObjectInterchangeFormat(ODLTREE TLO_object_node);

// 1 ROW_MAJOR (also when TABLE_STORAGE_TYPE is missing), 2 COLUMN_MAJOR, 0
// after a report (not a table-like class: 530; unknown value: 531).  The
// value is cleaned in the tree (upper case, no quotes or outer blanks).
int KyGetTableStorageType(ODLTREE table_node);

// ROWS and ROW_BYTES (required), row prefix and suffix bytes (0 unless
// given), interchange format and storage type of a table-like node.
// 0, or 1 after a report.
int KyGetTableKeywords(ODLTREE table_node, long* rows, long* row_bytes, long* row_prefix_bytes,
                       long* row_suffix_bytes, int* interchange_format, int* table_storage_type);

// LINES, LINE_SAMPLES, SAMPLE_BITS and SAMPLE_TYPE (required; sample_type_str
// points into the tree), BANDS (1), band storage type (0), line prefix and
// suffix bytes (0), and the encoding (ky_compression_types_enum; 0 after
// reporting an unknown ENCODING_TYPE).  1 after a report when the node is
// not an IMAGE or a required keyword is missing; otherwise 0, also when the
// encoding or band storage type was reported as unknown.
int KyGetImageKeywords(ODLTREE image_node, long* lines, long* line_samples, long* sample_bits,
                       char** sample_type_str, long* bands, int* band_storage_type,
                       long* line_prefix_bytes, long* line_suffix_bytes, int* encoding_type);

// The keywords of a three-axis QUBE: CORE_ITEMS, AXIS_NAME and SUFFIX_ITEMS
// as new 3-element KyMalloc arrays (the axis names are new texts too; the
// caller frees each name and each array), CORE_ITEM_BYTES and CORE_ITEM_TYPE
// (points into the tree).  SUFFIX_ITEMS may be missing only in a THEMIS
// product (zeros then).  0, or 1 after a report; the outputs are set only on
// success.
int KyGetQubeKeywords(ODLTREE input_node, long** core_items, char*** axis_names,
                      long** suffix_items, long* core_item_bytes, char** core_item_type);

// The elements of a sequence value such as (1,2,3) as a new array of new
// texts (elements keep their quotes; an empty value gives one NULL
// element).  The element count must equal the number of commas plus one.
// 0 with *sequence_items = count; 1 silently when the keyword or its value
// is missing; 1 with ky_errno 600 when the count differs.  On failure
// *sequence_items is 0 and *array_ptr is left untouched.
int KySequencetoStrArray(const char* kwd_name, ODLTREE odltreenode, char*** array_ptr,
                         int* sequence_items);

// As KySequencetoStrArray, converting each element to a long (decimal or
// radix); 1 with ky_errno 600 when one does not convert (then *array is
// NULL and *sequence_items 0).  The array is a new KyMalloc block.
int KySequencetoLongArray(const char* kwd_name, ODLTREE odltreenode, long** array,
                          int* sequence_items);

// Reads an integer text: decimal with optional sign, or radix base#digits#.
// Leading blanks are skipped; text after the number (units) is ignored.
// 0 with *value set, 1 when the text holds no integer or it overflows.
int KylParseLong(const char* text, long* value);

// Why the keyword gives no whole number, in the label's terms: that the
// node has no such keyword, gives it no value, gives a value that is not a
// whole number, or one beyond the range of a long; "" when KyKwdValuetoLong
// would read it.  The node is named by its class (and NAME) so that the
// words stand on their own in a box: "The IMAGE object has no LINES
// keyword."  Nothing is reported.
std::string KylKeywordFault(ODLTREE odltreenode, const char* kwd_name);

// As KylKeywordFault for a keyword read as text (KyKwdValuetoStr): missing,
// or present without a value.
std::string KylTextKeywordFault(ODLTREE odltreenode, const char* kwd_name);

// The node's words for a box: "The IMAGE object", "The TABLE object
// \"TIMING\"", "The label" for the root.
std::string KylNodeWords(ODLTREE odltreenode);

#endif

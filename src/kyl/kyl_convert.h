// Item conversion: what one value of a PDS data type becomes in memory, and
// the conversion of one value.
//
// Each leaf of a stream decomposition tree (sdt.h) holds one item: its PDS
// data type and size in the file.  KylDetermineConvertParameters decides once
// per leaf, from the global Ky_profile (destination interchange format and
// data translation profile), what the item becomes: native binary numbers of
// the profile's machine, or text fields of a fixed width.  KylConvert then
// converts one value at a time.
//
// ASCII results are never cut: a field is made wide enough for every value of
// the item's type under its format, and a widened field is written back into
// the FORMAT keyword so that the label describes the data.  Real values that
// go to integers are clamped to the destination's range (NaN to 0) and the
// clamp counted in binrep_errors.int_truncations (negative values to an
// unsigned destination in neg_to_unsigned_int_conversions).
#ifndef KYL_CONVERT_H
#define KYL_CONVERT_H

#include "kyl.h"
#include "sdt.h"

// kyl.h may pull these headers in while sdt.h is still in progress.
struct binrep_desc;
typedef struct Stream_Decomposition_Tree_Node SDT_node;

// One row of the conversion table: the item as stored (key: PDS data type and
// size, 0 = any size) and what it becomes under one data translation profile.
typedef struct ky_type_conversion_info {
    const char* binrep_q_code;         // stored form; "LSB_UINT"/"MSB_UINT" get the size appended; NULL: none
    unsigned char PDS_data_type;       // key
    unsigned char size;                // key; 0 = any size
    const char* native_binrep_q_code;  // binary destination on the profile's machine; NULL: not numeric
    unsigned char native_PDS_data_type;
    unsigned char native_size;         // 0 = the item's size
    unsigned char ASCII_PDS_data_type; // ASCII destination type
    unsigned char ASCII_size;          // default field width including one separator blank
} ky_type_conversion_info;

#define KY_NUM_DATA_TYPE_PROFILES 4
#define KY_CONVERSION_ROWS 49

// The conversion rules, one block of 49 rows per data translation profile
// (0 VAX, 1 big-endian IEEE, 2 little-endian IEEE, 3 Alpha VMS).  Each block
// ends with a row of code 0.  Whole-object conversion may rewrite a block for
// the duration of one call and restore it.
extern ky_type_conversion_info Ky_type_conversion_info[KY_NUM_DATA_TYPE_PROFILES][KY_CONVERSION_ROWS];

// The PDS data type, size and descriptor of a native C type of this host
// ("char", "unsigned char", "short", "unsigned short", "int", "unsigned int",
// "long", "unsigned long", "float", "double"; exact names).  0, or 1 after a
// report (501 NULL argument or unknown name, 730 descriptor not found).
int KylGetNativeCTypeInfo(const char* c_type, int* PDS_data_type, int* size,
                          binrep_desc** binrep_descrip);

// The first row of the current profile's block whose code is PDS_data_type
// and whose size is 0 or `size`; NULL when none (not reported).  A profile
// outside 0-3 is reported (730) and gives NULL.
ky_type_conversion_info* KylGetTypeConversionFromProfile(int PDS_data_type, long size);

// Completes the SDT node of a leaf (current_node->appl1, with src.PDS_data_type
// and src.size filled in): conversion type, both descriptors, destination type,
// size, printf format and alignment.  May rewrite or delete the node's FORMAT
// keyword.  The leaf owns dynamic descriptors it gets here.  0, or 1 after a
// report when a descriptor cannot be found or the profile is out of range
// (the tree build must then fail).
int KylDetermineConvertParameters(ODLTREE current_node, int src_interchange_format,
                                  int dst_interchange_format);

// Converts the one value at src.ptr into dst.ptr (dst.size bytes) by the
// node's conversion type.  0, or 1 after a report (535 for a conversion type
// other than KY_BINREP, KY_ASCII_TO_BINARY and KY_BINARY_TO_ASCII, or an ASCII
// source that is neither ASCII_INTEGER nor ASCII_REAL; 730 missing
// descriptors).  Values that do not fit are counted in binrep_errors.
int KylConvert(SDT_node* sdt_node_ptr);

#endif

// Whole-object conversion and import: operations on objects already in
// memory (is_in_memory 1) rather than on files.
//
// The conversions run the object's data through a fresh stream
// decomposition tree, exactly as a read from a file would, and return a new
// object whose label describes the converted data; the input is never
// changed.  The imports wrap a caller's KyMalloc buffer in an object with a
// minimal label so that the rest of the library can handle it.
#ifndef KY_OBJECT_CONVERT_H
#define KY_OBJECT_CONVERT_H

#include "kyl.h"

// A new object holding the data of `object` converted by the current
// Ky_profile (its destination format for the object's interchange format).
// NULL after a report: 501 for a missing object, label or data; the tree
// build's own error; or when the data hold fewer bytes than the label
// describes ("KylProcessSDT returned error.").
KY_OBJECT KyConvertObject(KY_OBJECT object);

// A new object holding every value of a simple object (at each level of its
// label at most one sub-object that is not an ALIAS: a TABLE with one
// COLUMN, an IMAGE, a HISTOGRAM, an ARRAY with one ELEMENT) converted to one
// type.  data_type is a native C type of this host ("char", "unsigned
// char", "short", "unsigned short", "int", "unsigned int", "long",
// "unsigned long", "float", "double"; bytes is then ignored) or a PDS data
// type name in any case, of `bytes` bytes: an ASCII name gives text fields
// of that width (0: 15 for ASCII_REAL, 10 otherwise), a COMPLEX name gives
// two reals of half its size per value.  rescale non-zero applies the
// label's SCALING_FACTOR and OFFSET (v x SCALING_FACTOR + OFFSET, computed
// in double) and the result's label then says 1.0 and 0.0; rescaling needs
// numeric values.  Ky_profile and the conversion table are the same after
// the call as before it.  Values that do not fit the target are counted and
// reported as 904 (not printed) under "KyConvertObjecttoOneType".
KY_OBJECT KyConvertObjecttoOneType(KY_OBJECT object, const char* data_type, int bytes, int rescale);

// Relabels a stand-alone, single-band, uncompressed IMAGE without line
// prefix or suffix as a two-axis ARRAY (AXIS_ITEMS (LINES,LINE_SAMPLES))
// of one ELEMENT named IMAGE_PIXEL; the data are not touched.  Returns the
// same object, or NULL after a report (the label then is unchanged).
KY_OBJECT KyConvertImagetoArray(KY_OBJECT simple_image);

// A deep copy (data, label, profile) of an in-memory object, or of a
// label-only object (size 0, no data, is_in_memory 0).  An empty in-memory
// object (an empty table: size 0, no data, is_in_memory 1) copies as such.
// NULL for NULL (not reported) and for other combinations (510).
KY_OBJECT KyCopyObject(KY_OBJECT object);

// Wraps items x item_bytes bytes at data_ptr as a HISTOGRAM (DATA_TYPE,
// ITEMS, ITEM_BYTES, INTERCHANGE_FORMAT).  On success the object owns the
// KyMalloc buffer; on failure it stays the caller's.
KY_OBJECT KyImportHistogram(PTR data_ptr, long items, long item_bytes, const char* data_type,
                            int interchange_format);

// Wraps lines x line_samples samples of sample_bits bits (a multiple of 8)
// at data_ptr as an IMAGE (LINES, LINE_SAMPLES, SAMPLE_TYPE, SAMPLE_BITS).
// On success the object owns the KyMalloc buffer; on failure it stays the
// caller's.
KY_OBJECT KyImportImage(PTR data_ptr, long lines, long line_samples, const char* sample_type, int sample_bits);

#endif

// Whole-object conversion and import.
//
// KyConvertObject is the read pipeline with the object's own buffer as the
// one chunk of source bytes.  KyConvertObjecttoOneType bends the conversion
// rules of the current profile so that every source type maps to the one
// target, converts, and puts the rules back whatever happens.
#include "ky_object_convert.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "binrep.h"
#include "ky_keywords.h"
#include "ky_object_io.h"
#include "kyl_convert.h"
#include "sdt.h"

namespace {

// Prefix of every message KyConvertObject reports, including those check_input makes on its
// behalf.
const char* const kConvertObject = "KyConvertObject";
// Prefix for the one-type conversion's reports; resolve_target and find_scale_keyword use it too,
// since they serve only that path.
const char* const kOneType = "KyConvertObjecttoOneType";

// The native C type names, as one text: a name is taken for native when it
// occurs anywhere in it, so that a fragment such as "unsigned" is refused by
// the native type lookup rather than read as a PDS data type.
const char* const kNativeNames =
    "char  unsigned char  short  unsigned short  int  unsigned int  long  unsigned long  float  double";

// A null text gives an empty string; each char goes through unsigned char first, because passing a
// negative char value to toupper is undefined.
std::string upper(const char* text) {
    std::string s(text ? text : "");
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The PDS data type code of a name for an interchange format; 0 unknown.
int type_code(const std::string& name, int interchange_format) {
    // The lookup gets its own writable, NUL-terminated copy, so nothing it does to its argument
    // reaches the caller's string.
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    return KyStrtoPDSDataType(buf.data(), interchange_format);
}

// Checked in order: object, then label, then data. A size of 0 or less is refused, so empty
// in-memory objects cannot be converted.
bool check_input(KY_OBJECT object, const char* name) {
    if (!object) return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input Ky_Object is NULL.", name), false;
    if (!object->odltree)
        return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input Ky_Object's odltree is NULL.", name), false;
    if (!object->data_ptr || object->size <= 0)
        return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input Ky_Object's data_ptr is NULL or size is 0.", name),
               false;
    return true;
}

// What every value becomes.
struct Target {
    // Chooses the destination interchange format that convert_to sets for both ASCII and binary
    // sources.
    bool ascii = false;
    int code = 0;        // PDS data type code
    int size = 0;        // bytes of one value (ASCII: field width, 0 = default)
    std::string q_code;  // binary targets: the descriptor name
    // Set only for the native name "double". It lets a rescaled conversion, which already holds
    // doubles, skip its second pass.
    bool native_double = false;
};

bool resolve_target(const char* data_type, int bytes, Target* t) {
    // strstr accepts any piece of the list, so "int", "unsigned" or "char  unsigned" all take the
    // native path. The match is case-sensitive: "DOUBLE" goes to the PDS lookup below.
    if (std::strstr(kNativeNames, data_type)) {
        binrep_desc* d = nullptr;
        // The native lookup fills the code, the size and the descriptor, and bytes is not used.
        // Only the descriptor's q-code name is kept.
        if (KylGetNativeCTypeInfo(data_type, &t->code, &t->size, &d) != 0) return false;
        t->q_code = d->q_code;
        t->native_double = std::strcmp(data_type, "double") == 0;
        return true;
    }
    std::string name = upper(data_type);
    // Only a name that starts with ASCII, in any case, becomes a text target; the rest are binary.
    t->ascii = name.compare(0, 5, "ASCII") == 0;
    t->size = bytes;
    // A complex type is looked up as its real half. For example, "IEEE_COMPLEX" with 16 bytes
    // becomes "IEEE_REAL" of 8, and anything after COMPLEX is dropped.
    const size_t complex_at = name.find("COMPLEX");
    if (complex_at != std::string::npos) {
        name = name.substr(0, complex_at) + "REAL";
        t->size = bytes / 2;  // each half of a complex value
    }
    // The name is resolved under the interchange format it implies. KY_UNKNOWN_DATA_TYPE means the
    // profile's tables do not know it.
    t->code = type_code(name, t->ascii ? KY_ASCII_INTERCHANGE_FORMAT : KY_BINARY_INTERCHANGE_FORMAT);
    if (t->code == KY_UNKNOWN_DATA_TYPE)
        return KylReportError(KY_ERR_TREE_SHAPE, "%s: input data_type is unknown: %s.", kOneType, data_type), false;
    if (t->ascii) {
        // The field width lives in an 8-bit column of the conversion table.
        if (t->size > 255 || t->size < 0)
            return KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: bytes must be 0 to 255 for data_type %s, not %d.",
                                  kOneType, data_type, bytes),
                   false;
        // ASCII targets need no binary descriptor: the width alone goes into the table.
        return true;
    }
    // Only sizes from 1 to KY_BINREP_MAX_BYTES are looked up; any other size counts as having no
    // row.
    ky_type_conversion_info* row =
        t->size >= 1 && t->size <= KY_BINREP_MAX_BYTES ? KylGetTypeConversionFromProfile(t->code, t->size) : nullptr;
    if (!row)
        return KylReportError(KY_ERR_TREE_SHAPE, "%s: can't translate to data_type: %s, bytes: %d.", kOneType,
                              data_type, bytes),
               false;
    if (!row->binrep_q_code)
        return KylReportError(KY_ERR_NO_TABLE_ENTRY,
                              "%s: input data_type: %s, bytes: %d has no q-code in Ky_type_conversion_info.",
                              kOneType, data_type, bytes),
               false;
    t->q_code = row->binrep_q_code;
    // A q-code that ends in a letter gets the size appended, so a code "X" with size 4 is looked
    // up as "X4". A code that already ends in a digit is used as it is.
    if (!std::isdigit(static_cast<unsigned char>(t->q_code.back()))) t->q_code += std::to_string(t->size);
    binrep_desc* d = KylFindBinrepDescrip(t->q_code.c_str());
    if (!d)
        return KylReportError(KY_ERR_NO_TABLE_ENTRY, "%s: couldn't find q_code: %s in binrep_descriptions", kOneType,
                              t->q_code.c_str()),
               false;
    KylFreeBinrepDescrip(d);  // only its existence was in question
    return true;
}

// Converts with every row of the current profile's block mapped to the
// target; Ky_profile and the block are restored before the return.
KY_OBJECT convert_to(KY_OBJECT object, const Target& t) {
    // The profile index picks which block of Ky_type_conversion_info gets rewritten. An index out
    // of range is never used to index the table.
    const int profile = Ky_profile.data_translation_profile;
    if (profile < 0 || profile >= KY_NUM_DATA_TYPE_PROFILES) {
        KylGetTypeConversionFromProfile(0, 0);  // reports the profile
        return nullptr;
    }
    ky_type_conversion_info* block = Ky_type_conversion_info[profile];
    // The whole block and the profile are saved first, so that both can be put back whether the
    // conversion succeeds or fails.
    std::vector<ky_type_conversion_info> saved_block(block, block + KY_CONVERSION_ROWS);
    const ky_profile saved_profile = Ky_profile;
    const unsigned char format = t.ascii ? KY_ASCII_INTERCHANGE_FORMAT : KY_BINARY_INTERCHANGE_FORMAT;
    Ky_profile.dst_format_for_ASCII_src = format;
    Ky_profile.dst_format_for_binary_src = format;
    // Rows are rewritten up to the first one whose PDS_data_type is 0, which ends the block's used
    // rows.
    for (int i = 0; i < KY_CONVERSION_ROWS && block[i].PDS_data_type != 0; ++i) {
        ky_type_conversion_info& row = block[i];
        if (t.ascii) {
            row.ASCII_PDS_data_type = static_cast<unsigned char>(t.code);
            // An ASCII width of 0 means the default: 15 for ASCII_REAL targets and 10 for all
            // others.
            row.ASCII_size = static_cast<unsigned char>(t.size >= 1 ? t.size : t.code == KY_ASCII_REAL ? 15 : 10);
        } else {
            // The row points into t's string. This holds only because the block is restored before
            // t goes out of scope.
            row.native_binrep_q_code = t.q_code.c_str();
            row.native_PDS_data_type = static_cast<unsigned char>(t.code);
            row.native_size = static_cast<unsigned char>(t.size);
        }
    }
    // The counters start from zero, so after the call they count only this conversion's lossy
    // values.
    KylResetBinrepErrors();
    KY_OBJECT result = KyConvertObject(object);
    // Restored after the call whatever its result. Without this, later reads would keep converting
    // every type to this target.
    std::copy(saved_block.begin(), saved_block.end(), block);
    Ky_profile = saved_profile;
    return result;
}

// At every level below the root at most one object that is not an ALIAS.
bool is_simple(ODLTREE root) {
    // Walks down one level at a time, following the children of the last non-ALIAS node. For
    // example, a TABLE with two COLUMNs counts 2 at its second level and is refused. A level made
    // only of ALIASes ends the walk as simple.
    for (ODLTREE level = root->first_child; level;) {
        int count = 0;
        ODLTREE last = nullptr;
        for (ODLTREE n = level; n; n = n->right_sibling)
            if (KyGetObjectClass(n) != KY_ALIAS) {
                ++count;
                last = n;
            }
        if (count > 1) return false;
        level = last ? last->first_child : nullptr;
    }
    return true;
}

// The first object of the tree holding `kwd`; a second one below it is an
// error.  0 not found, 1 found (*value read), -1 after a report.
int find_scale_keyword(ODLTREE root, const char* kwd, double* value) {
    // The first node in the subtree that holds the keyword. Only the nodes below it are then
    // searched for a second copy.
    ODLTREE holder = OdlFindObjDesc(root, nullptr, kwd, nullptr, 0, ODL_SCOPE_SUBTREE);
    if (!holder) return 0;
    for (ODLTREE n = OdlTraverseTree(holder, holder->level); n; n = OdlTraverseTree(n, holder->level)) {
        char* v = nullptr;
        if (KyKwdValuetoStr(kwd, n, &v) == 0)
            return KylReportError(KY_ERR_TREE_SHAPE, "%s: found two instances of %s keyword.", kOneType, kwd), -1;
    }
    // Also -1 when the keyword's value cannot be read as a number.
    return KyKwdValuetoDouble(kwd, holder, value) == 0 ? 1 : -1;
}

// True when every typed node of the label describes 8-byte native doubles.
bool all_doubles(KY_OBJECT object) {
    // Any size that is not a whole number of 8-byte values fails at once. Nodes with neither
    // keyword are skipped, and DATA_TYPE is checked before SAMPLE_TYPE.
    if (object->size % 8 != 0) return false;
    const char* double_name = KyPDSDataTypetoStr(KY_PC_REAL);
    for (ODLTREE n = object->odltree; n; n = OdlTraverseTree(n, object->odltree->level)) {
        char* v = nullptr;
        if (KyKwdValuetoStr("DATA_TYPE", n, &v) == 0 || KyKwdValuetoStr("SAMPLE_TYPE", n, &v) == 0)
            if (!v || std::strcmp(v, double_name) != 0) return false;
    }
    return true;
}

// The second convert_to resets the shared counters. This adds back the counts saved from the first
// pass, so the report covers both passes.
void add_counts(const binrep_error_counts& earlier) {
    binrep_errors.int_truncations += earlier.int_truncations;
    binrep_errors.neg_to_unsigned_int_conversions += earlier.neg_to_unsigned_int_conversions;
    binrep_errors.exponent_underflows += earlier.exponent_underflows;
    binrep_errors.exponent_overflows += earlier.exponent_overflows;
    binrep_errors.precision_losses += earlier.precision_losses;
}

} // namespace

// Copies the label, finds its interchange format, builds the stream tree, sizes a destination
// buffer, converts into it, and wraps the copy and the buffer in a new in-memory object. The input
// object is left as it was.
KY_OBJECT KyConvertObject(KY_OBJECT object) {
    if (!check_input(object, kConvertObject)) return nullptr;
    // The copy, not the caller's label, gets its interchange format value
    // cleaned up by the lookup.
    ODLTREE copy = KyCopyTree(object->odltree, KY_COPY_NO_COMMENTS | KY_COPY_NO_SDT);
    const int src_format = KyGetObjectInterchangeFormat(copy);
    if (src_format == KY_UNKNOWN_INTERCHANGE_FORMAT) {
        KylFreeSDT(copy);
        return nullptr;
    }
    const int dst_format = KylDstFormat(src_format);
    if (!KylCreateSDT(copy, src_format)) {
        KylFreeSDT(copy);
        return KylReportError(ky_errno, "%s: CreateSDT returned error.", kConvertObject), nullptr;
    }
    const SDT_node* top = KylSDTOf(copy);
    long size = 0;
    // The output size is the top node's destination size times its repetitions; for example, 2
    // bytes x 1000 repetitions gives 2000. A product that overflows a long is refused rather than
    // allocated.
    if (top->dst.size < 1 || __builtin_mul_overflow(top->dst.size, top->total_repetitions, &size)) {
        KylFreeSDT(copy);
        return KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: the object's label describes no data to convert.",
                              kConvertObject),
               nullptr;
    }
    // An ASCII destination comes back blank-filled, and a binary one zero-filled.
    PTR buffer = KylNewFilledBuffer(size, dst_format, kConvertObject);
    if (!buffer) {
        KylFreeSDT(copy);
        return nullptr;
    }
    // Fails when the data hold fewer bytes than the label describes.
    if (!KylConvertObjectData(copy, buffer, object->data_ptr, object->size, dst_format, kConvertObject)) {
        KyFree(buffer);
        KylFreeSDT(copy);
        return nullptr;
    }
    // The new object owns both the copied label and the buffer. On every earlier failure both are
    // freed here instead.
    return KylNewMemoryObject(copy, buffer, size);
}

// Scale keywords are read before the target is resolved. Without rescaling it is a single
// conversion; with rescaling it converts to native double, scales in place, resets the label, then
// converts to the target unless that target is double.
KY_OBJECT KyConvertObjecttoOneType(KY_OBJECT object, const char* data_type, int bytes, int rescale) {
    if (!check_input(object, kOneType)) return nullptr;
    if (!data_type) return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input data_type is NULL.", kOneType), nullptr;
    if (!is_simple(object->odltree))
        return KylReportError(KY_ERR_TREE_SHAPE, "%s: input object must be simple.", kOneType), nullptr;

    double offset = 0.0, factor = 1.0;
    bool rescaling = false;
    if (rescale) {
        const int has_offset = find_scale_keyword(object->odltree, "OFFSET", &offset);
        if (has_offset < 0) return nullptr;
        const int has_factor = find_scale_keyword(object->odltree, "SCALING_FACTOR", &factor);
        if (has_factor < 0) return nullptr;
        // A rescale request with neither keyword becomes a plain conversion. With only OFFSET, the
        // factor stays 1.0.
        rescaling = has_offset > 0 || has_factor > 0;
    }
    Target target;
    if (!resolve_target(data_type, bytes, &target)) return nullptr;
    if (!rescaling) {
        KY_OBJECT result = convert_to(object, target);
        // Lossy values are reported only when the conversion produced an object.
        if (result) KylReportBinrepErrors(kOneType);
        return result;
    }

    Target as_double;
    // The native double target is resolved from a fixed name, so its result is not checked.
    resolve_target("double", 0, &as_double);
    KY_OBJECT doubles = convert_to(object, as_double);
    if (!doubles) return nullptr;
    // A label with any non-double typed node, such as text columns left as text, cannot be scaled
    // value by value.
    if (!all_doubles(doubles)) {
        KyDeleteObject(doubles);
        return KylReportError(KY_ERR_CONVERSION_REQUEST, "%s: only numeric values can be rescaled.", kOneType),
               nullptr;
    }
    // Each value is read and written through memcpy, so the buffer need not be aligned for double.
    // For example, a factor of 0.5 and an offset of 10 turn a raw 4 into 12.
    const long n = doubles->size / 8;
    for (long i = 0; i < n; ++i) {
        double v;
        std::memcpy(&v, doubles->data_ptr + 8 * i, 8);
        v = v * factor + offset;
        std::memcpy(doubles->data_ptr + 8 * i, &v, 8);
    }
    // The label now describes the scaled values, so it must no longer ask readers to scale them
    // again.
    if (ODLTREE h = OdlFindObjDesc(doubles->odltree, nullptr, "OFFSET", nullptr, 0, ODL_SCOPE_SUBTREE))
        KyStrtoKwdValue("OFFSET", h, "0.0");
    if (ODLTREE h = OdlFindObjDesc(doubles->odltree, nullptr, "SCALING_FACTOR", nullptr, 0, ODL_SCOPE_SUBTREE))
        KyStrtoKwdValue("SCALING_FACTOR", h, "1.0");
    KY_OBJECT result = doubles;
    if (!target.native_double) {
        // Saved before convert_to clears the counters for the second pass.
        const binrep_error_counts first = binrep_errors;
        result = convert_to(doubles, target);
        // The intermediate object is deleted whether or not the second conversion worked.
        KyDeleteObject(doubles);
        if (!result) return nullptr;
        add_counts(first);
    }
    KylReportBinrepErrors(kOneType);
    return result;
}

// KylGetSimpleImage accepts only an image it can relabel, refusing compressed ones with the given
// message. The label is checked against the data before any of it is changed.
KY_OBJECT KyConvertImagetoArray(KY_OBJECT simple_image) {
    const char* const name = "KyConvertImagetoArray";
    KylSimpleImage si;
    if (!KylGetSimpleImage(simple_image, name, "can't convert a compressed IMAGE.", &si)) return nullptr;
    ODLTREE image = si.label;
    const long lines = si.lines, samples = si.samples, bits = si.bits;
    const char* sample_type = si.sample_type;
    // The ARRAY will be read by its AXIS_ITEMS: they must describe the data
    // that are there.
    long total = 0;
    // For example, 100 LINES x 200 LINE_SAMPLES x 16 bits needs 40000 bytes. The byte check is
    // skipped when the object has no data, as for a label-only object.
    if (lines < 1 || samples < 1 || __builtin_mul_overflow(lines, samples, &total) ||
        __builtin_mul_overflow(total, bits / 8, &total) || (simple_image->data_ptr && total > simple_image->size))
        return KylReportError(KY_ERR_SIZE_MISMATCH,
                              "%s: %ld LINES of %ld LINE_SAMPLES of %ld bits do not fit the object's %ld bytes.",
                              name, lines, samples, bits, simple_image->size),
               nullptr;

    ODLTREE element = OdlNewObjDesc("ELEMENT", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    KyLongtoKwdValue("BYTES", element, bits / 8);
    KyStrtoKwdValue("DATA_TYPE", element, sample_type);
    KyStrtoKwdValue("NAME", element, "IMAGE_PIXEL");
    ODLTREE array = OdlNewObjDesc("ARRAY", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    KyLongtoKwdValue("AXES", array, 2);
    char axis_items[64];
    // Two longs of at most 20 characters each, plus the brackets and comma, fit in 64 bytes.
    std::snprintf(axis_items, sizeof axis_items, "(%ld,%ld)", lines, samples);
    KyStrtoKwdValue("AXIS_ITEMS", array, axis_items);
    KyStrtoKwdValue("NAME", array, image->class_name ? image->class_name : "IMAGE");
    // Only the first keyword of each name is moved. The break also stops the walk from following
    // the link of a keyword that has already been cut out.
    for (const char* moved : {"CHECKSUM", "DESCRIPTION"})
        for (KEYWORD* k = image->first_keyword; k; k = k->right_sibling)
            if (k->name && std::strcmp(k->name, moved) == 0) {
                OdlPasteKwd(OdlCutKwd(k), array);
                break;
            }
    char* mask = nullptr;
    // The image's SAMPLE_BIT_MASK, when present, reaches the ELEMENT as BIT_MASK.
    if (KyKwdValuetoStr("SAMPLE_BIT_MASK", image, &mask) == 0) KyStrtoKwdValue("BIT_MASK", element, mask);
    OdlPasteObjDesc(element, array);
    // Once the IMAGE label is freed, the object carries only the new ARRAY tree.
    OdlFreeTree(image);
    simple_image->odltree = array;
    return simple_image;
}

// Accepts only three consistent states of is_in_memory, data_ptr and size. Data are duplicated
// only in the in-memory state; the label is deep-copied whenever it exists.
KY_OBJECT KyCopyObject(KY_OBJECT object) {
    const char* const name = "KyCopyObject";
    if (!object) return nullptr;
    const bool in_memory = object->is_in_memory == 1 && object->data_ptr && object->size > 0;
    const bool label_only = object->is_in_memory == 0 && !object->data_ptr && object->size == 0;
    const bool empty = object->is_in_memory == 1 && !object->data_ptr && object->size == 0;
    if (!in_memory && !label_only && !empty)
        return KylReportError(KY_ERR_INCONSISTENT_OBJECT,
                              "%s: invalid combination of inputs: is_in_memory,  data_ptr and size.", name),
               nullptr;
    KY_OBJECT copy = KyNewKyObject();
    copy->odltree = object->odltree ? KyCopyTree(object->odltree, 0) : nullptr;
    if (in_memory) {
        copy->data_ptr = KyMalloc(object->size);
        if (!copy->data_ptr) {
            // Deleting the half-built copy also frees the label it already copied.
            KyDeleteObject(copy);
            return KylReportError(KY_ERR_NO_MEMORY, "%s: KyMalloc failed! Out of memory!", name), nullptr;
        }
        std::memcpy(copy->data_ptr, object->data_ptr, static_cast<size_t>(object->size));
        copy->size = object->size;
    }
    copy->is_in_memory = object->is_in_memory;
    // A label-only copy keeps the zeroed profile it was created with.
    if (!label_only) copy->profile = object->profile;
    return copy;
}

// The byte size is items x item_bytes; for example, 256 items of 4 bytes give 1024. The type is
// stored in upper case, and any format other than ASCII is labelled BINARY.
KY_OBJECT KyImportHistogram(PTR data_ptr, long items, long item_bytes, const char* data_type,
                            int interchange_format) {
    const char* const name = "KyImportHistogram";
    if (!data_ptr)
        return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input parameter data_ptr cannot be NULL.", name), nullptr;
    long size = 0;
    if (items <= 0 || item_bytes <= 0 || !data_type || __builtin_mul_overflow(items, item_bytes, &size))
        return KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: bad input parameter value.", name), nullptr;
    const std::string type = upper(data_type);
    if (type_code(type, interchange_format) == KY_UNKNOWN_DATA_TYPE)
        return KylReportError(KY_ERR_KEYWORD, "%s: input parameter data_type: %s is an unknown PDS data type.", name,
                              data_type),
               nullptr;
    ODLTREE label = OdlNewObjDesc("HISTOGRAM", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    KyStrtoKwdValue("DATA_TYPE", label, type.c_str());
    KyLongtoKwdValue("ITEMS", label, items);
    KyLongtoKwdValue("ITEM_BYTES", label, item_bytes);
    KyStrtoKwdValue("INTERCHANGE_FORMAT", label, interchange_format == KY_ASCII_INTERCHANGE_FORMAT ? "ASCII" : "BINARY");
    return KylNewMemoryObject(label, data_ptr, size);
}

// The byte size is lines x line_samples x sample_bits/8; for example, 512 x 512 at 16 bits gives
// 524288. The sample type is always checked as a binary PDS type.
KY_OBJECT KyImportImage(PTR data_ptr, long lines, long line_samples, const char* sample_type, int sample_bits) {
    const char* const name = "KyImportImage";
    if (!data_ptr)
        return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input parameter data_ptr cannot be NULL.", name), nullptr;
    if (lines <= 0 || line_samples <= 0)
        return KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: invalid input lines or line_samples.", name), nullptr;
    if (sample_bits % 8 != 0 || sample_bits <= 0)
        return KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: input parameter sample_bits must be a multiple of 8.",
                              name),
               nullptr;
    if (!sample_type)
        return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input parameter sample_type must not be a NULL string.",
                              name),
               nullptr;
    long size = 0;
    if (__builtin_mul_overflow(lines, line_samples, &size) || __builtin_mul_overflow(size, sample_bits / 8, &size))
        return KylReportError(KY_ERR_INVALID_ARGUMENT, "%s: invalid input lines or line_samples.", name), nullptr;
    const std::string type = upper(sample_type);
    if (type_code(type, KY_BINARY_INTERCHANGE_FORMAT) == KY_UNKNOWN_DATA_TYPE)
        return KylReportError(KY_ERR_KEYWORD, "%s: input parameter sample_type: %s is an unknown PDS data type.", name,
                              sample_type),
               nullptr;
    ODLTREE label = OdlNewObjDesc("IMAGE", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    KyLongtoKwdValue("LINES", label, lines);
    KyLongtoKwdValue("LINE_SAMPLES", label, line_samples);
    KyStrtoKwdValue("SAMPLE_TYPE", label, type.c_str());
    KyLongtoKwdValue("SAMPLE_BITS", label, sample_bits);
    return KylNewMemoryObject(label, data_ptr, size);
}

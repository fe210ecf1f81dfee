// Locating object data: from an object's label node to its data file, record
// format, record size and the offset of its first byte.
//
// Pointer forms understood (through OdlGetFileName), with the offset given
// to the stream layer:
//   ^IMAGE = 3                       label file; (3 - 1) x RECORD_BYTES
//   ^IMAGE = 3 <BYTES>               label file; byte 2
//   ^IMAGE = "IMAGE.IMG"             IMAGE.IMG; 0
//   ^IMAGE = ('IMAGE.IMG', 5)        IMAGE.IMG; 4 x RECORD_BYTES
//   ^IMAGE = ("IMAGE.IMG", 1025 <BYTES>)   IMAGE.IMG; byte 1024
// The pointer is "^" and the object's class; failing that, a pointer whose
// name ends the class of exactly one object it reaches (^QUBE for a
// SPECTRAL_QUBE).
// Where the data start within the file, for each record format, is
// KylLocateDataStart's answer (data_start.h): the offset handed on is its
// byte, or for a VARIABLE_LENGTH file its record index.
#include <cstdlib>
#include <cstring>
#include <string>

#include "data_start.h"
#include "kyl.h"
#include "ky_temp_dir.h"

namespace {

const char* const kMe = "KyGetFileKeywords";

char* copy_text(const char* text)
{
    size_t n = std::strlen(text);
    char* copy = KyMalloc(static_cast<long>(n) + 1);
    if (copy == nullptr) KylOutOfMemory();
    std::memcpy(copy, text, n);
    return copy;
}

// The first node from `node` up to the root that has the keyword `name`
// (exact name); its value through *value. Null when none has it.
ODLTREE find_upward(ODLTREE node, const char* name, char** value)
{
    for (ODLTREE n = node; n != nullptr; n = n->parent) {
        for (KEYWORD* k = n->first_keyword; k != nullptr; k = k->right_sibling) {
            if (k->name != nullptr && std::strcmp(k->name, name) == 0) {
                if (value != nullptr) *value = k->value;
                return n;
            }
        }
    }
    return nullptr;
}

KEYWORD* find_pointer_upward(ODLTREE node, const std::string& name)
{
    for (ODLTREE n = node; n != nullptr; n = n->parent)
        for (KEYWORD* k = n->first_keyword; k != nullptr; k = k->right_sibling)
            if (k->name != nullptr && name == k->name) return k;
    return nullptr;
}

// Objects (groups aside) below `scope` whose class is `name` exactly, and
// those whose class ends with it; the last of the latter in *ending.
void count_classes(ODLTREE scope, const std::string& name, int* exact, int* ends, ODLTREE* ending)
{
    for (ODLTREE n = scope->first_child; n != nullptr; n = n->right_sibling) {
        if (!n->is_a_group && n->class_name != nullptr) {
            const std::string c = n->class_name;
            if (c == name) {
                ++*exact;
            } else if (c.size() > name.size() && c.compare(c.size() - name.size(), name.size(), name) == 0) {
                ++*ends;
                *ending = n;
            }
        }
        count_classes(n, name, exact, ends, ending);
    }
}

// A pointer whose name is not the object's class may still name it: archive
// labels point at a SPECTRAL_QUBE with ^QUBE.  Such a pointer names the
// object when, among the objects it can reach (those below the node holding
// it), none has the pointer's exact name and this object is the only one
// whose class ends with it.  Several candidates leave the pointer ambiguous:
// null.
KEYWORD* find_pointer_by_class_ending(ODLTREE node)
{
    const std::string class_name = node->class_name ? node->class_name : "";
    for (ODLTREE n = node->parent; n != nullptr; n = n->parent) {
        for (KEYWORD* k = n->first_keyword; k != nullptr; k = k->right_sibling) {
            if (k->name == nullptr || k->name[0] != '^') continue;
            const std::string named = k->name + 1;
            if (named.empty() || named.size() >= class_name.size() ||
                class_name.compare(class_name.size() - named.size(), named.size(), named) != 0)
                continue;
            int exact = 0, ends = 0;
            ODLTREE ending = nullptr;
            count_classes(n, named, &exact, &ends, &ending);
            if (exact == 0 && ends == 1 && ending == node) return k;
        }
    }
    return nullptr;
}

bool contains(const char* text, const char* part)
{
    return text != nullptr && std::strstr(text, part) != nullptr;
}

// `text` without the enclosing characters of `quotes` at either end.
std::string unquote(const char* text, const char* quotes)
{
    std::string s = text ? text : "";
    size_t b = s.find_first_not_of(quotes);
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(quotes);
    return s.substr(b, e - b + 1);
}

bool is_top_level_class(int object_class)
{
    switch (object_class) {
    case KY_ARRAY:
    case KY_COLLECTION:
    case KY_GAZETTEER:
    case KY_HISTOGRAM:
    case KY_HISTORY:
    case KY_IMAGE:
    case KY_PALETTE:
    case KY_QUBE:
    case KY_SERIES:
    case KY_SPECTRUM:
    case KY_TABLE:
        return true;
    default:
        return false;
    }
}

// Replaces *data_filename by a KyMalloc path that opens, when `found` is one.
void take_found(char** data_filename, char* found)
{
    if (found == nullptr) return;
    KyFree(*data_filename);
    *data_filename = found;
}

// Finds the data file of a pointer that names a file other than the label.
// Returns 0, or 1 after a report.
int find_data_file(ODLTREE root, const char* label_filename, char** data_filename)
{
    const char* name = *data_filename;
    if (std::strcmp(name, label_filename) == 0) return 0;
    if (std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr) {
        // A relative path with a directory part is looked for below the
        // label's directory and then as given, as bare names are; an
        // absolute path is taken as it stands.
        if (name[0] != '/')
            take_found(data_filename, OdlGetFileSpec(name, label_filename, nullptr));
        return 0;
    }

    char* found = OdlGetFileSpec(name, label_filename, nullptr);
    if (found != nullptr) {
        take_found(data_filename, found);
        return 0;
    }

    // Not beside the label: the product may be stored compressed.
    OBJDESC* compressed =
        OdlFindObjDesc(root, "COMPRESSED_FILE", "FILE_NAME", nullptr, 0, ODL_SCOPE_CHILDREN);
    if (compressed == nullptr) {
        KylReportError(KY_ERR_FILE, "%s: couldn't find %s ", kMe, name);
        return 1;
    }
    char* value = nullptr;
    KyKwdValuetoStr("FILE_NAME", compressed, &value);
    std::string compressed_name = unquote(value, "'\"");

    char* encoding = nullptr;
    if (KyKwdValuetoStr("ENCODING_TYPE", compressed, &encoding) == 0) {
        // A JPEG 2000 product: the decoder writes the decoded image into the
        // run's private directory under the base of the pointer's file name
        // (a directory part in the label never leads out of it).
        if (unquote(encoding, "\"") == "JP2") {
            if (const char* dir = KyPrivateTempDirIfMade()) {
                std::string base = name;
                if (size_t cut = base.find_last_of("/\\"); cut != std::string::npos)
                    base.erase(0, cut + 1);
                if (!base.empty() && base != "." && base != "..")
                    take_found(data_filename, OdlCheckFileSpec(dir, base.c_str()));
            }
        }
        // Otherwise the later open reports the missing file.
        return 0;
    }
    char* packed = OdlGetFileSpec(compressed_name.c_str(), label_filename, nullptr);
    if (packed == nullptr) {
        KylReportError(KY_ERR_COMPRESSED_FILE, "%s: Please unzip %s and try again", kMe,
                       compressed_name.c_str());
        return 1;
    }
    KyFree(packed);
    return 0;
}

// RECORD_TYPE (upward) and, for FIXED_LENGTH and VARIABLE_LENGTH files,
// RECORD_BYTES of the node that gives the type; *type_node that node.
// Returns 0, or 1 after a report.
int record_format(ODLTREE odltreenode, int* record_type, long* record_bytes, ODLTREE* type_node_out)
{
    char* type_text = nullptr;
    ODLTREE type_node = *type_node_out = find_upward(odltreenode, "RECORD_TYPE", &type_text);
    if (type_node == nullptr) {
        KylReportError(KY_ERR_KEYWORD, "%s: RECORD_TYPE keyword not found.", kMe);
        return 1;
    }
    if (contains(type_text, "FIXED")) {
        *record_type = KY_FIXED_LENGTH;
    } else if (contains(type_text, "VARIABLE")) {
        *record_type = KY_VARIABLE_LENGTH;
    } else if (contains(type_text, "STREAM")) {
        *record_type = KY_STREAM;
    } else if (contains(type_text, "UNDEFINED")) {
        *record_type = KY_UNDEFINED_RECORD_TYPE;
    } else {
        KylReportError(KY_ERR_KEYWORD, "%s: invalid record type: %s.", kMe,
                       type_text ? type_text : "");
        return 1;
    }

    *record_bytes = 0;
    if (*record_type == KY_FIXED_LENGTH || *record_type == KY_VARIABLE_LENGTH) {
        char* bytes_text = nullptr;
        if (KyKwdValuetoStr("RECORD_BYTES", type_node, &bytes_text) != 0) {
            KylReportError(KY_ERR_KEYWORD, "%s: RECORD_BYTES keyword not found.", kMe);
            return 1;
        }
        if (KyKwdValuetoLong("RECORD_BYTES", type_node, record_bytes) != 0) return 1;
        // Record offsets multiply by it and the stream layer divides by it.
        if (*record_bytes < 1) {
            KylReportError(KY_ERR_KEYWORD,
                           "%s: RECORD_BYTES is %ld in %s (line %lu); it must be at least 1.", kMe,
                           *record_bytes, type_node->class_name ? type_node->class_name : "ROOT",
                           type_node->line_number);
            return 1;
        }
    }
    return 0;
}

// The offset the stream layer reads the object's data from: a byte, or
// for a VARIABLE_LENGTH file a record index (see data_start.h).  Returns 0,
// or 1 after a report that names the pointer.
int locate_start(KEYWORD* pointer, ODLTREE type_node, const char* data_filename, int record_type,
                 long record_bytes, unsigned long start, bool in_bytes, long* file_offset)
{
    // An UNDEFINED file has records only where the label gives their size;
    // the stream layer itself reads it as plain bytes (record_bytes 0).
    long place_bytes = record_bytes;
    if (record_type == KY_UNDEFINED_RECORD_TYPE) {
        char* bytes_text = nullptr;
        if (KyKwdValuetoStr("RECORD_BYTES", type_node, &bytes_text) == 0 &&
            OdlDataType(bytes_text) == ODL_INTEGER)
            KyKwdValuetoLong("RECORD_BYTES", type_node, &place_bytes);
    }
    const KylDataStart at =
        KylLocateDataStart(data_filename, record_type, place_bytes, start, in_bytes);
    if (!at.problem.empty()) {
        KylReportError(KY_ERR_KEYWORD, "%s: %s = %s (line %lu): %s", kMe, pointer->name,
                       pointer->value ? pointer->value : "", pointer->line_number, at.problem.c_str());
        return 1;
    }
    // The stream layer counts a VARIABLE_LENGTH file's positions in records.
    *file_offset = record_type == KY_VARIABLE_LENGTH ? at.record : at.byte;
    return 0;
}

}  // namespace

int KyGetFileKeywords(ODLTREE odltreenode, char** label_filename, char** data_filename,
                      int* record_type, long* record_bytes, long* file_records,
                      long* file_offset, int* object_interchange_format)
{
    if (odltreenode == nullptr) {
        KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input ODL tree is NULL.", kMe);
        return 1;
    }
    if (label_filename == nullptr || data_filename == nullptr || record_type == nullptr ||
        record_bytes == nullptr || file_records == nullptr || file_offset == nullptr ||
        object_interchange_format == nullptr) {
        KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: one or more input arguments was NULL", kMe);
        return 1;
    }
    *label_filename = nullptr;
    *data_filename = nullptr;

    ODLTREE root = odltreenode;
    while (root->parent != nullptr) root = root->parent;
    if (root->file_name == nullptr) {
        KylReportError(KY_ERR_TREE_SHAPE, "%s: the file_name field in the root node cannot be NULL",
                       kMe);
        return 1;
    }
    *label_filename = copy_text(root->file_name);

    const char* version = OdlGetLabelVersion(root);
    if (version == nullptr) {
        KylReportError(KY_WARNING, "%s: warning - no PDS version number found in root.", kMe);
    } else if (!contains(version, "PDS3") && !contains(version, "ODL3")) {
        KylReportError(KY_WARN_NOT_PDS3, "%s: warning: PDS version number is not PDS3 but rather: %s.",
                       kMe, version);
    }

    const char* class_name = odltreenode->class_name ? odltreenode->class_name : "";
    int object_class = KyGetObjectClass(odltreenode);
    if (object_class == KY_UNKNOWN_CLASS) {
        KylReportError(KY_ERR_TREE_SHAPE, "%s unknown object class: %s", kMe, class_name);
        return 1;
    }
    // Columns, containers and the like are parts of a table: their data have
    // no pointer of their own.
    if (!is_top_level_class(object_class)) {
        KylReportError(KY_ERR_TREE_SHAPE, "%s: %s is not a top-level object (line %lu).", kMe,
                       class_name, odltreenode->line_number);
        return 1;
    }

    ODLTREE type_node = nullptr;
    if (record_format(odltreenode, record_type, record_bytes, &type_node) != 0) return 1;

    *file_records = 0;
    for (ODLTREE n = odltreenode; n != nullptr; n = n->parent) {
        char* text = nullptr;
        if (KyKwdValuetoStr("FILE_RECORDS", n, &text) == 0 && OdlDataType(text) == ODL_INTEGER &&
            KyKwdValuetoLong("FILE_RECORDS", n, file_records) == 0)
            break;
    }

    std::string pointer_name = std::string("^") + class_name;
    KEYWORD* pointer = find_pointer_upward(odltreenode, pointer_name);
    if (pointer == nullptr) pointer = find_pointer_by_class_ending(odltreenode);
    if (pointer == nullptr) {
        KylReportError(KY_ERR_TREE_SHAPE, "%s: pointer to top-level object not found.", kMe);
        return 1;
    }
    unsigned long start = 0;
    unsigned short start_type = 0;
    *data_filename = OdlGetFileName(pointer, &start, &start_type);
    if (*data_filename == nullptr) {
        KylReportError(KY_ERR_LABEL_LIBRARY, "%s: OdlGetFileName returned NULL", kMe);
        return 1;
    }
    // Start locations count from 1; 0 (a pointer such as "^X = 0") names no
    // place in the file.
    if (start < 1 || start - 1 > static_cast<unsigned long>(__LONG_MAX__)) {
        KylReportError(KY_ERR_KEYWORD, "%s: %s = %s gives no valid start location (line %lu).",
                       kMe, pointer->name, pointer->value ? pointer->value : "",
                       pointer->line_number);
        return 1;
    }

    if (find_data_file(root, *label_filename, data_filename) != 0) return 1;
    if (const std::string why = KylNotRegularFile(*data_filename); !why.empty()) {
        KylReportError(KY_ERR_FILE, "%s: %s", kMe, why.c_str());
        return 1;
    }

    if (locate_start(pointer, type_node, *data_filename, *record_type, *record_bytes, start, start_type == 1,
                     file_offset) != 0)
        return 1;

    *object_interchange_format = KY_BINARY_INTERCHANGE_FORMAT;
    char* format = nullptr;
    if (find_upward(odltreenode, "INTERCHANGE_FORMAT", &format) != nullptr) {
        if (contains(format, "BINARY")) {
            *object_interchange_format = KY_BINARY_INTERCHANGE_FORMAT;
        } else if (contains(format, "ASCII")) {
            *object_interchange_format = KY_ASCII_INTERCHANGE_FORMAT;
        } else {
            KylReportError(KY_ERR_KEYWORD, "%s: invalid interchange format: %s.", kMe,
                           format ? format : "");
            return 1;
        }
    }
    return 0;
}

int KyReportFileAttributes(const char* label_filename, const char* data_filename,
                           int record_type, long record_bytes, long file_offset,
                           int object_interchange_format)
{
    const char* type = "UNDEFINED\n";
    switch (record_type) {
    case KY_FIXED_LENGTH: type = "FIXED_LENGTH\n"; break;
    case KY_STREAM: type = "STREAM\n"; break;
    case KY_VARIABLE_LENGTH: type = "VARIABLE_LENGTH\n"; break;
    default: break;
    }
    return KylReportError(KY_INFO,
                          "label_filename     = %s\ndata_filename      = %s\n"
                          "file_offset        = %ld\nrecord_bytes       = %ld\n"
                          "record_type        = %sinterchange_format = %s\n",
                          label_filename ? label_filename : "(null)",
                          data_filename ? data_filename : "(null)", file_offset, record_bytes, type,
                          object_interchange_format == KY_ASCII_INTERCHANGE_FORMAT
                              ? "ASCII_INTERCHANGE_FORMAT"
                              : "BINARY_INTERCHANGE_FORMAT");
}

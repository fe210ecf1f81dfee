// Keyword and tree utilities: keyword values to and from numbers and
// texts, sequences, class and format lookups, the keywords of tables,
// images and qubes, and deep copies of label subtrees.
#include "ky_keywords.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The node's own first keyword whose name matches `name`.
KEYWORD* find_kwd(ODLTREE node, const char* name) {
    // Searches only the node's own keywords, not its children, and returns the first match; a NULL
    // node or name gives NULL rather than a search.
    if (!node || !name) return nullptr;
    return OdlFindKwd(node, name, nullptr, 1, ODL_SCOPE_THIS_OBJECT);
}

// Replaces a keyword's value by a copy of `text` (NULL: no value).
void replace_value(KEYWORD* kwd, const char* text) {
    // The copy is made before the old value is freed, so `text` may point into the old value
    // itself.
    char* copy = text ? OdlDupText(text) : nullptr;
    KyFree(kwd->value);
    kwd->value = copy;
    kwd->size = copy ? std::strlen(copy) : 0;
}

// Upper-cases a C text in place; the unsigned char cast keeps toupper defined for bytes above 127.
// NULL is accepted and left alone.
void upper_in_place(char* s) {
    for (; s && *s; ++s) *s = static_cast<char>(std::toupper(static_cast<unsigned char>(*s)));
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Copy of a value, upper-cased, without leading and trailing double quotes.
std::string unquoted_upper(const char* value) {
    // Quotes are stripped from both ends after upper-casing, e.g. "\"n/a\"" becomes "N/A"; a value
    // of quotes only becomes empty.
    std::string s = upper(value ? value : "");
    size_t b = s.find_first_not_of('"');
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of('"');
    return s.substr(b, e - b + 1);
}

bool contains(const std::string& s, const char* part) {
    return s.find(part) != std::string::npos;
}

// Frees an array of n texts and the array itself.
void free_texts(char** texts, int n) {
    if (!texts) return;
    for (int i = 0; i < n; ++i) KyFree(texts[i]);
    KyFree(texts);
}

// Any character that is not a hexadecimal digit gets 99, which is at least every accepted base
// (2..16), so the caller's `d >= base` check refuses it.
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 99;
}

} // namespace

// Returns 0 and sets *value on success, 1 otherwise with *value untouched. A '#' found before the
// first blank or '<' selects the radix form; anything else goes to strtol, which stops at the
// first non-digit, so "12 <BYTES>" gives 12.
int KylParseLong(const char* text, long* value) {
    if (!text || !value) return 1;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    const char* hash = nullptr;
    for (const char* q = p; *q && *q != '<' && *q != ' '; ++q)
        if (*q == '#') {
            hash = q;
            break;
        }
    if (!hash) {
        errno = 0;
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        // Nothing converted (end == p) or a value past the range of long is refused; trailing text
        // after the digits is accepted.
        if (end == p || errno == ERANGE) return 1;
        *value = v;
        return 0;
    }
    // Radix integer: base#[sign]digits#, e.g. 16#FF#, 2#1111#, 8#-17#.
    long base = 0;
    // The base is the decimal number before the first '#'; it is cut off as soon as it passes 16,
    // so a long run of digits cannot overflow it.
    for (const char* q = p; q < hash; ++q) {
        if (*q < '0' || *q > '9') return 1;
        base = base * 10 + (*q - '0');
        if (base > 16) return 1;
    }
    if (base < 2) return 1;
    const char* q = hash + 1;
    bool negative = false;
    // One sign may follow the first '#', as in 8#-17#, which gives -(1 x 8 + 7) = -15.
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    // A negative magnitude may reach LONG_MAX + 1, because LONG_MIN has no positive counterpart in
    // a long.
    const unsigned long limit = negative ? static_cast<unsigned long>(LONG_MAX) + 1UL
                                         : static_cast<unsigned long>(LONG_MAX);
    unsigned long magnitude = 0;
    int digits = 0;
    for (; *q && *q != '#'; ++q, ++digits) {
        int d = digit_value(*q);
        if (d >= base) return 1;
        // Checks before multiplying that magnitude x base + d stays within limit. For 16#FF#: 0 x
        // 16 + 15 = 15, then 15 x 16 + 15 = 255.
        if (magnitude > (limit - static_cast<unsigned long>(d)) / static_cast<unsigned long>(base)) return 1;
        magnitude = magnitude * static_cast<unsigned long>(base) + static_cast<unsigned long>(d);
    }
    // The digits must be closed by a second '#', and at least one digit is required, so "16##" and
    // "16#FF" are both refused.
    if (*q != '#' || digits == 0) return 1;
    // LONG_MAX + 1 is special-cased because negating it as a long would overflow.
    if (negative)
        *value = magnitude == static_cast<unsigned long>(LONG_MAX) + 1UL ? LONG_MIN
                                                                         : -static_cast<long>(magnitude);
    else
        *value = static_cast<long>(magnitude);
    return 0;
}

// Hands back the keyword's own storage, not a copy: it lives only as long as the keyword, and
// replace_value or KyDeleteKwd on that keyword frees it.
int KyKwdValuetoStr(const char* kwd_name, ODLTREE odltreenode, char** value) {
    KEYWORD* kwd = find_kwd(odltreenode, kwd_name);
    if (!kwd || !value) return 1;
    *value = kwd->value;
    return 0;
}

int KyKwdValuetoLong(const char* kwd_name, ODLTREE odltreenode, long* value) {
    KEYWORD* kwd = find_kwd(odltreenode, kwd_name);
    if (!kwd || !value) return 1;
    // Only values the ODL parser typed as integers are converted; a real such as 3.0 is reported
    // and refused. *value is written only after a successful parse, so callers can preset a
    // default.
    if (OdlGetKwdValueType(kwd) != ODL_INTEGER)
        return KylReportError(KY_ERR_KWD_VALUE, "KyKwdValuetoLong: %s keyword value is not an integer.",
                              kwd_name),
               1;
    long v;
    if (KylParseLong(kwd->value, &v))
        return KylReportError(KY_ERR_KWD_VALUE, "KyKwdValuetoLong: sscanf failed to convert %s keyword value to long",
                              kwd_name),
               1;
    *value = v;
    return 0;
}

std::string KylNodeWords(ODLTREE node) {
    // A node without a parent is the label's root; every other node is named by its class and, if
    // present, its NAME with any quotes removed, e.g. The TABLE object "INDEX".
    if (!node || !node->parent) return "The label";
    std::string words = std::string("The ") + (node->class_name ? node->class_name : "unnamed") + " object";
    KEYWORD* name = find_kwd(node, "NAME");
    if (name && name->value && *name->value) {
        std::string n = name->value;
        n.erase(std::remove(n.begin(), n.end(), '"'), n.end());
        words += " \"" + n + "\"";
    }
    return words;
}

// Returns an empty string when the keyword is present and has a non-empty value, otherwise a
// sentence naming the node and the keyword.
std::string KylTextKeywordFault(ODLTREE node, const char* kwd_name) {
    const std::string who = KylNodeWords(node);
    const std::string name = kwd_name ? kwd_name : "";
    KEYWORD* kwd = find_kwd(node, kwd_name);
    if (!kwd) return who + " has no " + name + " keyword.";
    if (!kwd->value || !*kwd->value) return who + " gives " + name + " no value.";
    return "";
}

// Finds why a keyword cannot serve as a long, or returns an empty string when KyKwdValuetoLong
// would succeed; the reason depends on the value's text, traced below.
std::string KylKeywordFault(ODLTREE node, const char* kwd_name) {
    std::string fault = KylTextKeywordFault(node, kwd_name);
    if (!fault.empty()) return fault;
    KEYWORD* kwd = find_kwd(node, kwd_name);
    long v = 0;
    // After the text check has passed, kwd is known to exist and have a value, so it is used here
    // without a NULL test.
    if (OdlGetKwdValueType(kwd) == ODL_INTEGER && KylParseLong(kwd->value, &v) == 0) return "";
    const std::string said = KylNodeWords(node) + " gives " + (kwd_name ? kwd_name : "") + " = " + kwd->value;
    if (OdlGetKwdValueType(kwd) != ODL_INTEGER) return said + ", not a whole number.";
    // A decimal integer the scan cannot hold lies past the range of 64 bits;
    // a radix one may be that or hold a digit its base does not have.
    const char* p = kwd->value;
    while (*p == ' ' || *p == '\t') ++p;
    // An integer-typed value that failed to parse is sorted by its text: a non-digit after the
    // sign or a '#' means it cannot be read; otherwise the sign decides between below the minimum
    // and beyond the maximum.
    const bool negative = *p == '-';
    const char* d = p + (*p == '-' || *p == '+');
    if (!std::isdigit(static_cast<unsigned char>(*d)) || std::strchr(d, '#'))
        return said + ", not a whole number that can be read.";
    if (negative)
        return said + ", below the smallest whole number that can be read (" + std::to_string(LONG_MIN) + ").";
    return said + ", beyond the largest whole number that can be read (" + std::to_string(LONG_MAX) + ").";
}

// Integers and reals are both accepted; radix integers take the KylParseLong path below because
// strtod would read "16#FF#" as 16 and stop at the '#'.
int KyKwdValuetoDouble(const char* kwd_name, ODLTREE odltreenode, double* value) {
    KEYWORD* kwd = find_kwd(odltreenode, kwd_name);
    if (!kwd || !value) return 1;
    unsigned short type = OdlGetKwdValueType(kwd);
    if (type != ODL_INTEGER && type != ODL_REAL)
        return KylReportError(KY_ERR_KWD_VALUE, "KyKwdValuetoDouble: %s keyword value is not a real type.",
                              kwd_name),
               1;
    long whole;
    if (type == ODL_INTEGER && std::strchr(kwd->value, '#') && KylParseLong(kwd->value, &whole) == 0) {
        *value = static_cast<double>(whole);
        return 0;
    }
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(kwd->value, &end);
    // Overflow to infinity is refused, while underflow (ERANGE with a tiny or zero result) is
    // accepted as the value strtod returns.
    if (end == kwd->value || (errno == ERANGE && std::isinf(v)))
        return KylReportError(KY_ERR_KWD_VALUE, "KyKwdValuetoDouble: sscanf failed to convert %s keyword value to double",
                              kwd_name),
               1;
    *value = v;
    return 0;
}

// Replaces the value of the node's first keyword of that name, or appends a new keyword when the
// node has none; a NULL `str` leaves the keyword with no value.
int KyStrtoKwdValue(const char* kwd_name, ODLTREE odltreenode, const char* str) {
    if (!kwd_name || !odltreenode)
        return KylReportError(KY_ERR_MISSING_ARGUMENT, "KyStrtoKwdValue: keyword name or node is NULL."), 1;
    if (KEYWORD* kwd = find_kwd(odltreenode, kwd_name)) {
        replace_value(kwd, str);
        return 0;
    }
    OdlPasteKwd(OdlNewKwd(kwd_name, str, nullptr, nullptr, nullptr, 0), odltreenode);
    return 0;
}

int KyLongtoKwdValue(const char* kwd_name, ODLTREE odltreenode, long kwd_value) {
    if (!kwd_name || !odltreenode)
        return KylReportError(KY_ERR_MISSING_ARGUMENT, "KyLongtoKwdValue: keyword name or node is NULL."), 1;
    // 32 bytes hold any 64-bit long in decimal, at most 20 characters with the sign, plus the
    // terminator.
    char text[32];
    std::snprintf(text, sizeof text, "%ld", kwd_value);
    return KyStrtoKwdValue(kwd_name, odltreenode, text);
}

// Removes only the first keyword of that name found on the node itself; it returns 1 when there is
// none.
int KyDeleteKwd(const char* kwd_name, ODLTREE odltreenode) {
    KEYWORD* kwd = find_kwd(odltreenode, kwd_name);
    if (!kwd) return 1;
    OdlFreeKwd(OdlCutKwd(kwd));
    return 0;
}

// Linear search of the parallel class tables; a class not listed gives the name
// "KY_UNKNOWN_CLASS", never NULL.
const char* KyObjectClasstoStr(int object_class) {
    for (int i = 0; i < KY_CLASS_TABLE_SIZE; ++i)
        if (ky_class_types[i] == object_class) return ky_class_names[i];
    return "KY_UNKNOWN_CLASS";
}

// Alias rows are skipped, so each type maps back to one canonical name; an unknown type gives
// "UNK".
const char* KyPDSDataTypetoStr(int PDS_data_type) {
    for (const ky_PDS_data_type_info& row : KyPDS_data_type_info)
        if (row.PDS_data_type == PDS_data_type && !row.is_an_alias) return row.data_type_str;
    return "UNK";
}

// Modifies `str`: leading and trailing double quotes are stripped in place before the lookup. The
// match is case-sensitive and exact; 0 means unknown.
int KyStrtoPDSDataType(char* str, int interchange_format) {
    if (!str) return 0;
    size_t lead = std::strspn(str, "\"");
    if (lead) std::memmove(str, str + lead, std::strlen(str + lead) + 1);
    size_t n = std::strlen(str);
    while (n > 0 && str[n - 1] == '"') str[--n] = '\0';
    // For any format other than binary interchange, the row's ASCII type is returned in place of
    // its binary one.
    for (const ky_PDS_data_type_info& row : KyPDS_data_type_info)
        if (std::strcmp(row.data_type_str, str) == 0)
            return interchange_format == KY_BINARY_INTERCHANGE_FORMAT ? row.PDS_data_type : row.ASCII_data_type;
    return 0;
}

bool KylIsTableLike(int object_class) {
    return object_class == KY_GAZETTEER || object_class == KY_PALETTE || object_class == KY_SERIES ||
           object_class == KY_SPECTRUM || object_class == KY_TABLE;
}

// Surrounding blanks are trimmed and the name is upper-cased before matching; an exact match wins
// over the suffix match below.
int KyGetObjectClass(ODLTREE odltreenode) {
    if (!odltreenode || !odltreenode->class_name) return KY_UNKNOWN_CLASS;
    std::string name = odltreenode->class_name;
    size_t b = name.find_first_not_of(' ');
    if (b == std::string::npos) return KY_UNKNOWN_CLASS;
    name = upper(name.substr(b, name.find_last_not_of(' ') - b + 1));
    for (int i = 0; i < KY_CLASS_TABLE_SIZE; ++i)
        if (name == ky_class_names[i]) return ky_class_types[i];
    // Second pass: a name that merely ends with a listed class name, with at least one character
    // before it, takes that class. The first row in table order that matches wins.
    for (int i = 0; i < KY_CLASS_TABLE_SIZE; ++i) {
        size_t n = std::strlen(ky_class_names[i]);
        if (n < name.size() && name.compare(name.size() - n, n, ky_class_names[i]) == 0)
            return ky_class_types[i];
    }
    return KY_UNKNOWN_CLASS;
}

// Renames a keyword found under an alias to its standard name. Given a standard name, each alias
// row of that name is tried until one of its aliases is present; given an alias, only the first
// row listing it is used.
int KyDealiasKwdName(const char* kwd_name, ODLTREE odltreenode) {
    if (!kwd_name || !odltreenode) return 1;
    auto rename = [](KEYWORD* kwd, const char* name) {
        char* copy = OdlDupText(name);
        KyFree(kwd->name);
        kwd->name = copy;
    };
    bool standard = false;
    for (const ky_alias_translations& row : Ky_alias_translations) {
        if (std::strcmp(kwd_name, row.translated_name) != 0) continue;
        standard = true;
        if (KEYWORD* kwd = find_kwd(odltreenode, row.aliased_name)) {
            rename(kwd, row.translated_name);
            return 0;
        }
    }
    // A standard name whose aliases are all absent stops here, so it is never also looked up as an
    // alias.
    if (standard) return 1;
    for (const ky_alias_translations& row : Ky_alias_translations) {
        if (std::strcmp(kwd_name, row.aliased_name) != 0) continue;
        if (KEYWORD* kwd = find_kwd(odltreenode, row.aliased_name)) {
            rename(kwd, row.translated_name);
            return 0;
        }
        return 1;
    }
    return 1;
}

namespace {

// Copies one node and, recursively, all its children in order; recursion depth follows the depth
// of the tree.
ODLTREE copy_subtree(ODLTREE in, int options) {
    ODLTREE out = OdlCopyObjDesc(in);
    out->child_count = in->child_count;
    // Keywords are pasted one by one in their original order, so the copy keeps the label's
    // keyword order.
    if (!(options & KY_COPY_NO_KEYWORDS))
        for (KEYWORD* k = in->first_keyword; k; k = k->right_sibling) OdlPasteKwd(OdlCopyKwd(k), out);
    if (options & KY_COPY_NO_COMMENTS) {
        OdlSetObjComments(out, nullptr, nullptr, nullptr, nullptr);
        OdlSetObjFilename(out, nullptr);
    }
    // The stream decomposition tree node hanging on appl1 belongs to the
    // tree being built from the original; the copy starts without one.
    out->appl1 = nullptr;
    for (ODLTREE c = in->first_child; c; c = c->right_sibling) OdlPasteObjDesc(copy_subtree(c, options), out);
    return out;
}

} // namespace

// A NULL input sets ky_errno without printing a report. The copy's levels are adjusted afterwards
// because the subtree may be pasted anywhere.
ODLTREE KyCopyTree(ODLTREE input_node, int options) {
    if (!input_node) {
        ky_errno = KY_ERR_TREE_SHAPE;
        return nullptr;
    }
    ODLTREE copy = copy_subtree(input_node, options);
    OdlAdjustObjDescLevel(copy);
    return copy;
}

// HISTORY objects are always ASCII; a missing keyword means binary. The match uses the keyword
// pattern "INTERCHANGE*FORMAT".
int KyGetObjectInterchangeFormat(ODLTREE TLO_object_node) {
    if (KyGetObjectClass(TLO_object_node) == KY_HISTORY) return KY_ASCII_INTERCHANGE_FORMAT;
    KEYWORD* kwd = find_kwd(TLO_object_node, "INTERCHANGE*FORMAT");
    if (!kwd) return KY_BINARY_INTERCHANGE_FORMAT;
    // Upper-cases the label's own value in place, so the label keeps the upper-cased text after
    // this call.
    upper_in_place(kwd->value);
    const char* v = kwd->value ? kwd->value : "";
    // Substring tests, with BINARY tested first: a value containing both words counts as binary.
    if (std::strstr(v, "BINARY")) return KY_BINARY_INTERCHANGE_FORMAT;
    if (std::strstr(v, "ASCII")) return KY_ASCII_INTERCHANGE_FORMAT;
    KylReportError(KY_ERR_KEYWORD, "KyGetObjectInterchangeFormat: invalid interchange format: %s.", v);
    return KY_UNKNOWN_INTERCHANGE_FORMAT;
}

// Only table-like classes are accepted; a missing TABLE_STORAGE_TYPE means row-major.
int KyGetTableStorageType(ODLTREE table_node) {
    if (!KylIsTableLike(KyGetObjectClass(table_node))) {
        KylReportError(KY_ERR_TREE_SHAPE, "KyGetTableStorageType: input ODL tree node must have TABLE-like class");
        return KY_UNKNOWN_TABLE_STORAGE_TYPE;
    }
    KEYWORD* kwd = find_kwd(table_node, "TABLE_STORAGE_TYPE");
    if (!kwd) return KY_ROW_MAJOR;
    std::string v = upper(kwd->value ? kwd->value : "");
    // Strips double quotes, then apostrophes, then blanks from the front, each pass only its own
    // character, and likewise from the back.
    for (char c : {'"', '\'', ' '}) v.erase(0, v.find_first_not_of(c) == std::string::npos ? v.size() : v.find_first_not_of(c));
    for (char c : {'"', '\'', ' '}) v.erase(v.find_last_not_of(c) == std::string::npos ? 0 : v.find_last_not_of(c) + 1);
    // The trimmed, upper-cased text is written back into the label before it is compared.
    replace_value(kwd, v.c_str());
    if (v == "ROW_MAJOR") return KY_ROW_MAJOR;
    if (v == "COLUMN_MAJOR") return KY_COLUMN_MAJOR;
    KylReportError(KY_ERR_KEYWORD, "KyGetTableStorageType: unknown TABLE_STORAGE_TYPE: %s", v.c_str());
    return KY_UNKNOWN_TABLE_STORAGE_TYPE;
}

// ROWS and ROW_BYTES are required. The prefix and suffix default to 0, and their lookups' failures
// are ignored, so an absent or unreadable prefix or suffix stays 0.
int KyGetTableKeywords(ODLTREE table_node, long* rows, long* row_bytes, long* row_prefix_bytes,
                       long* row_suffix_bytes, int* interchange_format, int* table_storage_type) {
    if (!rows || !row_bytes || !row_prefix_bytes || !row_suffix_bytes || !interchange_format ||
        !table_storage_type)
        return KylReportError(KY_ERR_MISSING_ARGUMENT, "KyGetTableKeywords: an output pointer is NULL."), 1;
    // ARRAY is accepted here beside the table-like classes, unlike KyGetTableStorageType below, so
    // an ARRAY node fails at the storage-type step.
    const int cls = KyGetObjectClass(table_node);
    if (cls != KY_ARRAY && !KylIsTableLike(cls))
        return KylReportError(KY_ERR_TREE_SHAPE, "KyGetTableKeywords: input ODL tree node must have TABLE-like class"), 1;
    if (KyKwdValuetoLong("ROWS", table_node, rows))
        return KylReportError(KY_ERR_KEYWORD, "KyGetTableKeywords: ROWS keyword missing."), 1;
    if (KyKwdValuetoLong("ROW_BYTES", table_node, row_bytes))
        return KylReportError(KY_ERR_KEYWORD, "KyGetTableKeywords: ROW_BYTES keyword missing."), 1;
    *row_prefix_bytes = 0;
    *row_suffix_bytes = 0;
    KyKwdValuetoLong("ROW*PREFIX*BYTES", table_node, row_prefix_bytes);
    KyKwdValuetoLong("ROW*SUFFIX*BYTES", table_node, row_suffix_bytes);
    *interchange_format = KyGetObjectInterchangeFormat(table_node);
    if (*interchange_format == KY_UNKNOWN_INTERCHANGE_FORMAT) return 1;
    *table_storage_type = KyGetTableStorageType(table_node);
    if (*table_storage_type == KY_UNKNOWN_TABLE_STORAGE_TYPE) return 1;
    return 0;
}

// LINES, LINE_SAMPLES, SAMPLE_BITS and SAMPLE_TYPE are required; the rest keep the defaults set
// below when absent. *sample_type_str points into the label and is not a copy.
int KyGetImageKeywords(ODLTREE image_node, long* lines, long* line_samples, long* sample_bits,
                       char** sample_type_str, long* bands, int* band_storage_type,
                       long* line_prefix_bytes, long* line_suffix_bytes, int* encoding_type) {
    if (!lines || !line_samples || !sample_bits || !sample_type_str || !bands || !band_storage_type ||
        !line_prefix_bytes || !line_suffix_bytes || !encoding_type)
        return KylReportError(KY_ERR_MISSING_ARGUMENT, "KyGetImageKeywords: an output pointer is NULL."), 1;
    if (KyGetObjectClass(image_node) != KY_IMAGE)
        return KylReportError(KY_ERR_TREE_SHAPE, "KyGetImageKeywords: input ODL tree node must have class IMAGE."), 1;
    if (KyKwdValuetoLong("LINES", image_node, lines))
        return KylReportError(KY_ERR_KEYWORD, "KyGetImageKeywords: LINES keyword missing."), 1;
    if (KyKwdValuetoLong("LINE_SAMPLES", image_node, line_samples))
        return KylReportError(KY_ERR_KEYWORD, "KyGetImageKeywords: LINE_SAMPLES keyword missing."), 1;
    if (KyKwdValuetoLong("SAMPLE_BITS", image_node, sample_bits))
        return KylReportError(KY_ERR_KEYWORD, "KyGetImageKeywords: SAMPLE_BITS keyword missing."), 1;
    // A SAMPLE_TYPE without value is as good as missing: callers compare the text.
    if (KyKwdValuetoStr("SAMPLE_TYPE", image_node, sample_type_str) || !*sample_type_str)
        return KylReportError(KY_ERR_KEYWORD, "KyGetImageKeywords: SAMPLE_TYPE keyword missing."), 1;

    *bands = 1;
    *band_storage_type = KY_UNKNOWN_BAND_STORAGE_TYPE;
    *line_prefix_bytes = 0;
    *line_suffix_bytes = 0;
    // A non-integer BANDS or prefix or suffix is reported by KyKwdValuetoLong but does not fail
    // the call; the default then stays in place.
    KyKwdValuetoLong("BANDS", image_node, bands);
    KyKwdValuetoLong("LINE*PREFIX*BYTES", image_node, line_prefix_bytes);
    KyKwdValuetoLong("LINE*SUFFIX*BYTES", image_node, line_suffix_bytes);

    char* value = nullptr;
    if (KyKwdValuetoStr("ENCODING_TYPE", image_node, &value)) {
        *encoding_type = KY_UNCOMPRESSED;
    } else {
        // An unrecognised encoding is reported, yet the call still returns 0 with
        // KY_UNKNOWN_ENCODING_TYPE, leaving the caller to refuse it.
        std::string v = unquoted_upper(value);
        if (v == "N/A")
            *encoding_type = KY_UNCOMPRESSED;
        else if (contains(v, "HFD") || contains(v, "HUFFMAN"))
            *encoding_type = KY_HUFFMAN_FIRST_DIFFERENCE;
        else if (contains(v, "CLEM-JPEG"))
            *encoding_type = KY_CLEMENTINE_JPEG;
        else if (contains(v, "PREVIOUS_PIXEL"))
            *encoding_type = KY_PREVIOUS_PIXEL;
        else if (v == "GIF")
            *encoding_type = KY_GIF;
        else {
            KylReportError(KY_ERR_KEYWORD, "KyGetImageKeywords: unknown ENCODING_TYPE: %s", value ? value : "");
            *encoding_type = KY_UNKNOWN_ENCODING_TYPE;
        }
    }

    // Storage type matters only with more than one band, so single-band images skip it and keep
    // KY_UNKNOWN_BAND_STORAGE_TYPE.
    if (*bands <= 1) return 0;
    // A missing or unknown storage type is reported, but 0 is still returned with the storage type
    // left unknown.
    if (KyKwdValuetoStr("BAND_STORAGE_TYPE", image_node, &value)) {
        KylReportError(KY_ERR_KEYWORD, "KyGetImageKeywords: BAND_STORAGE_TYPE keyword missing!");
        return 0;
    }
    std::string v = unquoted_upper(value);
    // Some missions write "BAND SEQUENTIAL" with a blank for the underscore;
    // refusing it would leave every band but the first unreadable.
    for (char& c : v)
        if (c == ' ') c = '_';
    // Substring tests after the blank-to-underscore change, so "BAND SEQUENTIAL" and
    // "\"BAND_SEQUENTIAL\"" both give KY_BAND_SEQUENTIAL.
    if (v == "N/A")
        *band_storage_type = KY_UNKNOWN_BAND_STORAGE_TYPE;
    else if (contains(v, "BAND_SEQUENTIAL"))
        *band_storage_type = KY_BAND_SEQUENTIAL;
    else if (contains(v, "LINE_INTERLEAVED"))
        *band_storage_type = KY_LINE_INTERLEAVED;
    else if (contains(v, "SAMPLE_INTERLEAVED"))
        *band_storage_type = KY_SAMPLE_INTERLEAVED;
    else
        KylReportError(KY_ERR_KEYWORD, "KyGetImageKeywords: unknown BAND_STORAGE_TYPE: %s", value ? value : "");
    return 0;
}

// Whether the label names the THEMIS instrument anywhere: real THEMIS
// products give INSTRUMENT_ID in the label's root keywords, before the qube,
// so looking only from the qube on would refuse every one of them.
static bool names_themis(ODLTREE node)
{
    // The search looks for the text THEMIS with no keyword name, over the subtree of the label's
    // root.
    ODLTREE root = node;
    while (root->parent) root = root->parent;
    return OdlFindKwd(root, nullptr, "THEMIS", 1, ODL_SCOPE_SUBTREE) != nullptr;
}

// Requires exactly 3 axes and 3-element CORE_ITEMS, AXIS_NAME and SUFFIX_ITEMS sequences. On
// success the caller owns the three arrays and the three axis texts, while *core_item_type points
// into the label.
int KyGetQubeKeywords(ODLTREE input_node, long** core_items, char*** axis_names, long** suffix_items,
                      long* core_item_bytes, char** core_item_type) {
    if (!core_items || !axis_names || !suffix_items || !core_item_bytes || !core_item_type)
        return KylReportError(KY_ERR_MISSING_ARGUMENT, "KyGetQubeKeywords: an output pointer is NULL."), 1;
    if (KyGetObjectClass(input_node) != KY_QUBE)
        return KylReportError(KY_ERR_TREE_SHAPE, "KyGetQubeKeywords: input ODLTREE node is not an QUBE object."), 1;
    long axes = 0;
    if (KyKwdValuetoLong("AXES", input_node, &axes))
        return KylReportError(KY_ERR_KEYWORD, "KyGetQubeKeywords: couldn't find AXES keyword."), 1;
    if (axes != 3) return KylReportError(KY_ERR_UNSUPPORTED, "KyGetQubeKeywords: AXES not equal to 3."), 1;

    // Everything built so far is freed on the way out of a failure.
    long* core = nullptr;
    char** names = nullptr;
    long* suffix = nullptr;
    int n_core = 0, n_names = 0, n_suffix = 0;
    // Returns 1 after freeing whatever of the three arrays has been built; n_names counts only the
    // texts actually stored.
    auto fail = [&](int code, const char* message) {
        KyFree(core);
        free_texts(names, n_names);
        KyFree(suffix);
        KylReportError(code, "KyGetQubeKeywords: %s", message);
        return 1;
    };
    if (KySequencetoLongArray("CORE_ITEMS", input_node, &core, &n_core))
        return fail(KY_ERR_KEYWORD, "couldn't find CORE_ITEMS keyword.");
    if (n_core != 3) return fail(KY_ERR_UNSUPPORTED, "CORE_ITEMS doesn't have 3 elements.");
    if (KySequencetoStrArray("AXIS_NAME", input_node, &names, &n_names))
        return fail(KY_ERR_KEYWORD, "couldn't find AXIS_NAME keyword.");
    if (n_names != 3) return fail(KY_ERR_UNSUPPORTED, "AXIS_NAME array doesn't have 3 elements.");
    // A SUFFIX_ITEMS of the wrong length is refused even for THEMIS; only its absence is tolerated
    // there.
    if (KySequencetoLongArray("SUFFIX_ITEMS", input_node, &suffix, &n_suffix) == 0) {
        if (n_suffix != 3) return fail(KY_ERR_UNSUPPORTED, "SUFFIX_ITEMS doesn't have 3 elements.");
    } else if (names_themis(input_node)) {
        // THEMIS qubes carry no suffix planes and leave the keyword out.
        suffix = reinterpret_cast<long*>(KyMalloc(3 * sizeof(long)));
        if (!suffix) KylOutOfMemory();
    } else {
        return fail(KY_ERR_KEYWORD, "couldn't find SUFFIX_ITEMS keyword.");
    }
    long item_bytes = 0;
    if (KyKwdValuetoLong("CORE_ITEM_BYTES", input_node, &item_bytes))
        return fail(KY_ERR_KEYWORD, "couldn't find CORE_ITEM_BYTES keyword.");
    char* item_type = nullptr;
    // A keyword present but without value counts as missing, since its NULL value would otherwise
    // be passed out as the item type.
    if (KyKwdValuetoStr("CORE_ITEM_TYPE", input_node, &item_type) || !item_type)
        return fail(KY_ERR_KEYWORD, "couldn't find CORE_ITEM_TYPE keyword.");
    *core_items = core;
    *axis_names = names;
    *suffix_items = suffix;
    *core_item_bytes = item_bytes;
    *core_item_type = item_type;
    return 0;
}

// Splits a sequence value into newly allocated texts, one per element, which the caller frees; on
// any failure *sequence_items stays 0 and *array_ptr is untouched.
int KySequencetoStrArray(const char* kwd_name, ODLTREE odltreenode, char*** array_ptr, int* sequence_items) {
    if (sequence_items) *sequence_items = 0;
    KEYWORD* kwd = find_kwd(odltreenode, kwd_name);
    if (!kwd || !kwd->value || !array_ptr || !sequence_items) return 1;

    char* value = kwd->value;
    // The element count is assumed from the commas: "(1,2,3)" has two commas and gives 3 slots. A
    // comma inside a quoted element makes the count disagree, and the value is then refused below.
    int slots = 1;
    for (const char* p = value; *p; ++p) slots += *p == ',';
    auto** texts = reinterpret_cast<char**>(KyMalloc(static_cast<long>(slots) * static_cast<long>(sizeof(char*))));
    if (!texts) {
        KylReportError(KY_ERR_NO_MEMORY, "KySequencetoStrArray: KyMalloc failed! Out of memory!");
        std::exit(1);
    }
    auto copy_range = [](const char* b, const char* e) {
        size_t n = static_cast<size_t>(e - b) + 1;
        char* t = KyMalloc(static_cast<long>(n + 1));
        if (!t) KylOutOfMemory();
        std::memcpy(t, b, n);
        return t;
    };

    // found counts every element parsed, even past the slots, so a mismatch in either direction
    // shows up in the check below.
    int found = 0;
    char* p = OdlValueStart(value);
    if (p == value) {
        // No brackets or separators lead the value: it is one element.
        if (*value) texts[0] = copy_range(value, value + std::strlen(value) - 1);
        found = 1;
    } else {
        while (p && *p) {
            char* e = OdlValueEnd(p);
            // Only as many elements as there are slots are stored; a
            // surplus is counted and refused below.
            if (found < slots) texts[found] = copy_range(p, e);
            ++found;
            p = OdlValueStart(e + 1);
        }
    }
    // Only the texts actually stored are freed: found of them, at most slots.
    if (found != slots) {
        free_texts(texts, found < slots ? found : slots);
        return KylReportError(KY_ERR_KWD_VALUE, "KySequencetoStrArray: error parsing %s sequence", kwd_name), 1;
    }
    *array_ptr = texts;
    *sequence_items = slots;
    return 0;
}

// Each element is converted with KylParseLong, so radix elements like 16#FF# are accepted; a
// single unreadable element refuses the whole sequence.
int KySequencetoLongArray(const char* kwd_name, ODLTREE odltreenode, long** array, int* sequence_items) {
    char** texts = nullptr;
    int n = 0;
    if (!array || !sequence_items) return 1;
    *sequence_items = 0;
    if (KySequencetoStrArray(kwd_name, odltreenode, &texts, &n)) return 1;
    auto* values = reinterpret_cast<long*>(KyMalloc(static_cast<long>(n) * static_cast<long>(sizeof(long))));
    if (!values) {
        KylReportError(KY_ERR_NO_MEMORY, "KySequencetoLongArray: KyMalloc failed! Out of memory!");
        std::exit(1);
    }
    // The texts are freed whether the conversion succeeds or not; on failure *array is set to NULL
    // and the count to 0.
    bool ok = true;
    for (int i = 0; i < n && ok; ++i)
        if (!texts[i] || KylParseLong(texts[i], &values[i])) ok = false;
    free_texts(texts, n);
    if (!ok) {
        KyFree(values);
        *array = nullptr;
        *sequence_items = 0;
        return KylReportError(KY_ERR_KWD_VALUE, "KySequencetoLongArray: error converting sequence value to long."), 1;
    }
    *array = values;
    *sequence_items = n;
    return 0;
}

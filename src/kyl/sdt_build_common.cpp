// sdt_build_common.cpp - the keyword reads, limits and SPARE columns that
// every step of building a stream decomposition tree uses.
#include "sdt_build_common.h"

#include "ky_keywords.h"

namespace sdt_build {

// Lists the five complex type codes; place_data_node uses this to convert a complex item as two
// halves, doubling repetitions and halving the size.
bool is_complex(int t) {
    return t == KY_IEEE_COMPLEX || t == KY_IBM_COMPLEX || t == KY_PC_COMPLEX || t == KY_VAX_COMPLEX ||
           t == KY_VAXG_COMPLEX;
}

const char* class_str(ODLTREE node) { return KyObjectClasstoStr(KyGetObjectClass(node)); }

// Only presence is tested: a successful string read counts and the value is thrown away.
bool has_kwd(ODLTREE node, const char* name) {
    char* v = nullptr;
    return KyKwdValuetoStr(name, node, &v) == 0;
}

std::string node_name(ODLTREE node) {
    char* v = nullptr;
    // A NAME whose read succeeds but yields no string also gives "".
    if (KyKwdValuetoStr("NAME", node, &v) == 0 && v) return v;
    return "";
}

bool within_limit(ODLTREE node, const char* name, long v) {
    if (v <= kLimit && v >= -kLimit) return true;
    KylReportError(KY_ERR_KEYWORD, "%s: %s keyword value %ld is out of range for %s object.", kBuild, name, v,
                   class_str(node));
    return false;
}

int read_long(ODLTREE node, const char* name, long* v) {
    // A missing keyword returns 1 without a message. A failed parse or an out-of-range value
    // returns -1, and each of those has already been reported.
    if (!has_kwd(node, name)) return 1;
    if (KyKwdValuetoLong(name, node, v) != 0) return -1;
    return within_limit(node, name, *v) ? 0 : -1;
}

bool need_long(ODLTREE node, const char* op, const char* name, long* v) {
    int rc = read_long(node, name, v);
    if (rc == 0) return true;
    // Only the missing case is reported here, since every -1 has already had its message.
    if (rc == 1)
        KylReportError(KY_ERR_KEYWORD, "%s: %s keyword value not found for %s object.", op, name, class_str(node));
    return false;
}

bool opt_long(ODLTREE node, const char* name, long dflt, long* v) {
    int rc = read_long(node, name, v);
    // The default applies only when the keyword is missing. Both 0 and 1 count as success.
    if (rc == 1) *v = dflt;
    return rc >= 0;
}

bool positive_count(ODLTREE node, const char* op, const char* name, long v) {
    if (v >= 1) return true;
    KylReportError(KY_ERR_KEYWORD, "%s: %s keyword value %ld must be at least 1 for %s object.", op, name, v,
                   class_str(node));
    return false;
}

bool not_negative(ODLTREE node, const char* op, const char* name, long v) {
    if (v >= 0) return true;
    KylReportError(KY_ERR_KEYWORD, "%s: %s keyword value %ld must not be negative for %s object.", op, name, v,
                   class_str(node));
    return false;
}

bool checked_mul(ODLTREE node, const char* op, long a, long b, long* out) {
    // Refused on true overflow and also beyond kLimit: 2^21 x 2^20 = 2^41 fits a long but is
    // rejected.
    if (!__builtin_mul_overflow(a, b, out) && *out <= kLimit && *out >= -kLimit) return true;
    KylReportError(KY_ERR_KEYWORD, "%s: %ld x %ld bytes is too large for %s object.", op, a, b, class_str(node));
    return false;
}

ODLTREE new_spare(SDT_node** sdt) {
    ODLTREE spare = OdlNewObjDesc("COLUMN", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    KyStrtoKwdValue("NAME", spare, "SPARE");
    *sdt = KylNewSDTNode();
    (*sdt)->total_repetitions = 1;
    (*sdt)->dst.alignment_req = 1;
    // Setting appl1 is what makes the SDT navigation helpers, which skip nodes with null appl1,
    // see the new SPARE. Callers then fill in its offsets and sizes.
    spare->appl1 = *sdt;
    return spare;
}

void release_sdt(ODLTREE node) {
    KylFreeSDTStruct(KylSDTOf(node));
    // Clearing appl1 drops the node from SDT sibling and child walks.
    node->appl1 = nullptr;
}

} // namespace sdt_build

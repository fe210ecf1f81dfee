// Item conversion rules per data translation profile, the host's native
// number types, the choice of a leaf's conversion and the conversion of one
// value.
//
// The host is a little-endian IEEE machine with 8-byte long: every value that
// passes through a C number here is first put into the native layout (LSB_INT8,
// LSB_UINT8, PC_REAL8) by BinrepConvert.
#include "kyl_convert.h"

#include <bit>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ky_keywords.h"

static_assert(std::endian::native == std::endian::little, "the native descriptors assume a little-endian host");
static_assert(sizeof(long) == 8, "the native descriptors assume an 8-byte long");

namespace {

// ---------------------------------------------------------------------------
// The conversion table

struct RowSpec {
    // Binrep q_code of the stored form. It is nullptr for the ASCII rows and the terminator, and
    // it has no size digits for bit strings, where sized_name appends the item size.
    const char* src;           // stored form
    // The key that KylGetTypeConversionFromProfile matches on; a size of 0 matches an item of any
    // size, which is how the bit string rows cover every length.
    unsigned char type, size;  // key
    // Native descriptor name for each data_translation_profile value (0 to 3); make_row derives
    // the native PDS type and size from this name.
    const char* native[KY_NUM_DATA_TYPE_PROFILES];
    // PDS type and field width used when the item is printed as ASCII; a width of 15 gives the
    // default field of 14 characters with precision 8, and 12 gives 11 characters.
    unsigned char ascii_type, ascii_width;
};

// IBM items are stored big-endian: integers as MSB two's complement or
// unsigned numbers, reals in the hexadecimal IBM formats that binrep.h
// describes, so they convert like any other numeric type.
//
// Row 19 (8-byte LSB integers) keeps its sign on every profile: the 4-byte
// natives of the older 32-bit profiles would truncate it.
constexpr RowSpec kRows[KY_CONVERSION_ROWS] = {
    {nullptr, KY_ASCII_INTEGER, 0, {"LSB_INT4", "MSB_INT4", "LSB_INT4", "LSB_INT4"}, KY_ASCII_INTEGER, 12},
    {nullptr, KY_ASCII_REAL, 0, {"VAXD_REAL8", "IEEE_REAL8", "PC_REAL8", "VAXG_REAL8"}, KY_ASCII_REAL, 15},
    {"IBM_REAL4", KY_IBM_COMPLEX, 8, {"VAXF_REAL4", "IEEE_REAL4", "PC_REAL4", "VAXF_REAL4"}, KY_ASCII_REAL, 15},
    {"IBM_REAL8", KY_IBM_COMPLEX, 16, {"VAXD_REAL8", "IEEE_REAL8", "PC_REAL8", "VAXG_REAL8"}, KY_ASCII_REAL, 15},
    {"MSB_INT4", KY_IBM_INTEGER, 4, {"LSB_INT4", "MSB_INT4", "LSB_INT4", "LSB_INT4"}, KY_ASCII_INTEGER, 12},
    {"IBM_REAL4", KY_IBM_REAL, 4, {"VAXF_REAL4", "IEEE_REAL4", "PC_REAL4", "VAXF_REAL4"}, KY_ASCII_REAL, 15},
    {"IBM_REAL8", KY_IBM_REAL, 8, {"VAXD_REAL8", "IEEE_REAL8", "PC_REAL8", "VAXG_REAL8"}, KY_ASCII_REAL, 15},
    {"UINT1", KY_IBM_UNSIGNED_INTEGER, 1, {"UINT1", "UINT1", "UINT1", "UINT1"}, KY_ASCII_INTEGER, 5},
    {"MSB_UINT2", KY_IBM_UNSIGNED_INTEGER, 2, {"LSB_UINT2", "MSB_UINT2", "LSB_UINT2", "LSB_UINT2"}, KY_ASCII_INTEGER, 12},
    {"MSB_UINT4", KY_IBM_UNSIGNED_INTEGER, 4, {"LSB_UINT4", "MSB_UINT4", "LSB_UINT4", "LSB_UINT4"}, KY_ASCII_INTEGER, 12},
    {"IEEE_REAL4", KY_IEEE_COMPLEX, 8, {"VAXF_REAL4", "IEEE_REAL4", "PC_REAL4", "VAXF_REAL4"}, KY_ASCII_REAL, 15},
    {"IEEE_REAL8", KY_IEEE_COMPLEX, 16, {"VAXD_REAL8", "IEEE_REAL8", "PC_REAL8", "VAXG_REAL8"}, KY_ASCII_REAL, 15},
    {"IEEE_REAL10", KY_IEEE_COMPLEX, 20, {"VAXD_REAL8", "IEEE_REAL10", "PC_REAL10", "VAXG_REAL8"}, KY_ASCII_REAL, 15},
    {"IEEE_REAL4", KY_IEEE_REAL, 4, {"VAXF_REAL4", "IEEE_REAL4", "PC_REAL4", "VAXF_REAL4"}, KY_ASCII_REAL, 15},
    {"IEEE_REAL8", KY_IEEE_REAL, 8, {"VAXD_REAL8", "IEEE_REAL8", "PC_REAL8", "VAXG_REAL8"}, KY_ASCII_REAL, 15},
    {"IEEE_REAL10", KY_IEEE_REAL, 10, {"VAXD_REAL8", "IEEE_REAL10", "PC_REAL10", "VAXG_REAL8"}, KY_ASCII_REAL, 15},
    {"INT1", KY_LSB_INTEGER, 1, {"INT1", "INT1", "INT1", "INT1"}, KY_ASCII_INTEGER, 5},
    {"LSB_INT2", KY_LSB_INTEGER, 2, {"LSB_INT2", "MSB_INT2", "LSB_INT2", "LSB_INT2"}, KY_ASCII_INTEGER, 12},
    {"LSB_INT4", KY_LSB_INTEGER, 4, {"LSB_INT4", "MSB_INT4", "LSB_INT4", "LSB_INT4"}, KY_ASCII_INTEGER, 12},
    {"LSB_INT8", KY_LSB_INTEGER, 8, {"LSB_INT8", "MSB_INT8", "LSB_INT8", "LSB_INT8"}, KY_ASCII_INTEGER, 12},
    {"UINT1", KY_LSB_UNSIGNED_INTEGER, 1, {"UINT1", "UINT1", "UINT1", "UINT1"}, KY_ASCII_INTEGER, 5},
    {"LSB_UINT2", KY_LSB_UNSIGNED_INTEGER, 2, {"LSB_UINT2", "MSB_UINT2", "LSB_UINT2", "LSB_UINT2"}, KY_ASCII_INTEGER, 12},
    {"LSB_UINT4", KY_LSB_UNSIGNED_INTEGER, 4, {"LSB_UINT4", "MSB_UINT4", "LSB_UINT4", "LSB_UINT4"}, KY_ASCII_INTEGER, 12},
    {"LSB_UINT8", KY_LSB_UNSIGNED_INTEGER, 8, {"LSB_UINT4", "MSB_UINT4", "LSB_UINT8", "LSB_UINT8"}, KY_ASCII_INTEGER, 12},
    {"INT1", KY_MSB_INTEGER, 1, {"INT1", "INT1", "INT1", "INT1"}, KY_ASCII_INTEGER, 5},
    {"MSB_INT2", KY_MSB_INTEGER, 2, {"LSB_INT2", "MSB_INT2", "LSB_INT2", "LSB_INT2"}, KY_ASCII_INTEGER, 12},
    {"MSB_INT4", KY_MSB_INTEGER, 4, {"LSB_INT4", "MSB_INT4", "LSB_INT4", "LSB_INT4"}, KY_ASCII_INTEGER, 12},
    {"UINT1", KY_MSB_UNSIGNED_INTEGER, 1, {"UINT1", "UINT1", "UINT1", "UINT1"}, KY_ASCII_INTEGER, 5},
    {"MSB_UINT2", KY_MSB_UNSIGNED_INTEGER, 2, {"LSB_UINT2", "MSB_UINT2", "LSB_UINT2", "LSB_UINT2"}, KY_ASCII_INTEGER, 12},
    {"MSB_UINT4", KY_MSB_UNSIGNED_INTEGER, 4, {"LSB_UINT4", "MSB_UINT4", "LSB_UINT4", "LSB_UINT4"}, KY_ASCII_INTEGER, 12},
    {"PC_REAL4", KY_PC_COMPLEX, 8, {"VAXF_REAL4", "IEEE_REAL4", "PC_REAL4", "VAXF_REAL4"}, KY_ASCII_REAL, 15},
    {"PC_REAL8", KY_PC_COMPLEX, 16, {"VAXD_REAL8", "IEEE_REAL8", "PC_REAL8", "VAXG_REAL8"}, KY_ASCII_REAL, 15},
    {"PC_REAL10", KY_PC_COMPLEX, 20, {"VAXD_REAL8", "IEEE_REAL10", "PC_REAL10", "VAXG_REAL8"}, KY_ASCII_REAL, 15},
    {"PC_REAL4", KY_PC_REAL, 4, {"VAXF_REAL4", "IEEE_REAL4", "PC_REAL4", "VAXF_REAL4"}, KY_ASCII_REAL, 15},
    {"PC_REAL8", KY_PC_REAL, 8, {"VAXD_REAL8", "IEEE_REAL8", "PC_REAL8", "VAXG_REAL8"}, KY_ASCII_REAL, 15},
    {"PC_REAL10", KY_PC_REAL, 10, {"VAXD_REAL8", "IEEE_REAL10", "PC_REAL10", "VAXG_REAL8"}, KY_ASCII_REAL, 15},
    {"VAXF_REAL4", KY_VAX_COMPLEX, 8, {"VAXF_REAL4", "IEEE_REAL4", "PC_REAL4", "VAXF_REAL4"}, KY_ASCII_REAL, 15},
    {"VAXD_REAL8", KY_VAX_COMPLEX, 16, {"VAXD_REAL8", "IEEE_REAL8", "PC_REAL8", "VAXG_REAL8"}, KY_ASCII_REAL, 15},
    {"VAXG_REAL8", KY_VAXG_COMPLEX, 16, {"VAXD_REAL8", "IEEE_REAL8", "PC_REAL8", "VAXG_REAL8"}, KY_ASCII_REAL, 15},
    {"VAXF_REAL4", KY_VAX_REAL, 4, {"VAXF_REAL4", "IEEE_REAL4", "PC_REAL4", "VAXF_REAL4"}, KY_ASCII_REAL, 15},
    {"VAXD_REAL8", KY_VAX_REAL, 8, {"VAXD_REAL8", "IEEE_REAL8", "PC_REAL8", "VAXG_REAL8"}, KY_ASCII_REAL, 15},
    {"VAXG_REAL8", KY_VAXG_REAL, 8, {"VAXD_REAL8", "IEEE_REAL8", "PC_REAL8", "VAXG_REAL8"}, KY_ASCII_REAL, 15},
    {"VAXH_REAL16", KY_VAX_COMPLEX, 32, {"VAXH_REAL16", "IEEE_REAL8", "PC_REAL8", "VAXH_REAL16"}, KY_ASCII_REAL, 15},
    {"VAXH_REAL16", KY_VAX_REAL, 16, {"VAXH_REAL16", "IEEE_REAL8", "PC_REAL8", "VAXH_REAL16"}, KY_ASCII_REAL, 15},
    {"LSB_UINT", KY_LSB_BIT_STRING, 0, {"LSB_UINT", "LSB_UINT", "LSB_UINT", "LSB_UINT"}, KY_ASCII_BIT_STRING, 0},
    {"MSB_UINT", KY_MSB_BIT_STRING, 0, {"MSB_UINT", "MSB_UINT", "MSB_UINT", "MSB_UINT"}, KY_ASCII_BIT_STRING, 0},
    {nullptr, KY_ASCII_BIT_STRING, 0, {"LSB_UINT", "MSB_UINT", "LSB_UINT", "LSB_UINT"}, KY_ASCII_BIT_STRING, 0},
    {"MSB_UINT", KY_BCD, 0, {"MSB_UINT", "MSB_UINT", "MSB_UINT", "MSB_UINT"}, KY_ASCII_BIT_STRING, 0},
    {nullptr, KY_UNKNOWN_DATA_TYPE, 0, {nullptr, nullptr, nullptr, nullptr}, KY_UNKNOWN_DATA_TYPE, 0},
};

// True when s starts with p; an empty p always matches, and a shorter s fails at its terminator
// because that differs from any remaining character of p.
constexpr bool begins(const char* s, const char* p) {
    for (; *p; ++s, ++p)
        if (*s != *p) return false;
    return true;
}

// True when part occurs anywhere in s; for example "LSB_UINT2" has "UINT", so native_type treats
// it as unsigned.
constexpr bool has(const char* s, const char* part) {
    for (; *s; ++s)
        if (begins(s, part)) return true;
    return false;
}

// Size written at the end of a descriptor name, 0 when none (bit strings).
constexpr unsigned char trailing_size(const char* name) {
    // Walks back over the trailing digits: "IEEE_REAL10" gives 10, "PC_REAL4" gives 4, and
    // "LSB_UINT" gives 0.
    const char* end = name;
    while (*end) ++end;
    const char* d = end;
    while (d > name && d[-1] >= '0' && d[-1] <= '9') --d;
    unsigned v = 0;
    for (; d < end; ++d) v = v * 10 + static_cast<unsigned>(*d - '0');
    return static_cast<unsigned char>(v);
}

// The PDS data type a native descriptor name stands for.
constexpr unsigned char native_type(const char* name, int profile, unsigned char src_type) {
    // A null name (the terminator row) maps to KY_UNKNOWN_DATA_TYPE, so the search in
    // KylGetTypeConversionFromProfile still ends at that row.
    if (!name) return KY_UNKNOWN_DATA_TYPE;
    const bool is_unsigned = has(name, "UINT");
    // One-byte names carry no byte order prefix, so the profile decides: KY_SUN3 (value 1, the
    // big-endian family) gets the MSB types and every other profile the LSB ones.
    if (begins(name, "INT1") || begins(name, "UINT1")) {
        if (profile == KY_SUN3) return is_unsigned ? KY_MSB_UNSIGNED_INTEGER : KY_MSB_INTEGER;
        return is_unsigned ? KY_LSB_UNSIGNED_INTEGER : KY_LSB_INTEGER;
    }
    // Only bit string names end without digits; BCD rows keep KY_BCD so the destination type still
    // says BCD.
    if (trailing_size(name) == 0) {  // a bit string name
        if (src_type == KY_BCD) return KY_BCD;
        return begins(name, "LSB_") ? KY_LSB_BIT_STRING : KY_MSB_BIT_STRING;
    }
    // Prefixes are tested in this order, so VAXG_ is caught before the general VAX test; VAXF_,
    // VAXD_ and VAXH_ names all become KY_VAX_REAL.
    if (begins(name, "LSB_")) return is_unsigned ? KY_LSB_UNSIGNED_INTEGER : KY_LSB_INTEGER;
    if (begins(name, "MSB_")) return is_unsigned ? KY_MSB_UNSIGNED_INTEGER : KY_MSB_INTEGER;
    if (begins(name, "IEEE_")) return KY_IEEE_REAL;
    if (begins(name, "PC_")) return KY_PC_REAL;
    if (begins(name, "VAXG_")) return KY_VAXG_REAL;
    if (begins(name, "VAX")) return KY_VAX_REAL;
    return KY_UNKNOWN_DATA_TYPE;
}

// Runs at compile time. For profile 2, row 15, the native "PC_REAL10" yields type KY_PC_REAL and
// size 10; a null native name gives size 0.
constexpr ky_type_conversion_info make_row(int profile, int row) {
    const RowSpec& r = kRows[row];
    const char* n = r.native[profile];
    return ky_type_conversion_info{r.src,
                                   r.type,
                                   r.size,
                                   n,
                                   native_type(n, profile, r.type),
                                   n ? trailing_size(n) : static_cast<unsigned char>(0),
                                   r.ascii_type,
                                   r.ascii_width};
}

// Expands to the 49 rows of one profile, indexes 0 to 48, one per kRows entry. A row added to
// kRows needs its own make_row call here, or its slot is not filled from kRows.
#define KY_ROW_BLOCK(p)                                                                            \
    {                                                                                              \
        make_row(p, 0), make_row(p, 1), make_row(p, 2), make_row(p, 3), make_row(p, 4),            \
            make_row(p, 5), make_row(p, 6), make_row(p, 7), make_row(p, 8), make_row(p, 9),        \
            make_row(p, 10), make_row(p, 11), make_row(p, 12), make_row(p, 13), make_row(p, 14),   \
            make_row(p, 15), make_row(p, 16), make_row(p, 17), make_row(p, 18), make_row(p, 19),   \
            make_row(p, 20), make_row(p, 21), make_row(p, 22), make_row(p, 23), make_row(p, 24),   \
            make_row(p, 25), make_row(p, 26), make_row(p, 27), make_row(p, 28), make_row(p, 29),   \
            make_row(p, 30), make_row(p, 31), make_row(p, 32), make_row(p, 33), make_row(p, 34),   \
            make_row(p, 35), make_row(p, 36), make_row(p, 37), make_row(p, 38), make_row(p, 39),   \
            make_row(p, 40), make_row(p, 41), make_row(p, 42), make_row(p, 43), make_row(p, 44),   \
            make_row(p, 45), make_row(p, 46), make_row(p, 47), make_row(p, 48)                     \
    }

} // namespace

// Indexed [profile][row]. Because it is built entirely at compile time, no code reads it before it
// is filled. It is not const, so KylGetTypeConversionFromProfile can hand out non-const row
// pointers.
constinit ky_type_conversion_info Ky_type_conversion_info[KY_NUM_DATA_TYPE_PROFILES][KY_CONVERSION_ROWS] = {
    KY_ROW_BLOCK(0), KY_ROW_BLOCK(1), KY_ROW_BLOCK(2), KY_ROW_BLOCK(3)};

#undef KY_ROW_BLOCK

// ---------------------------------------------------------------------------
// Native types

namespace {

// Maps a C type name to the PDS type, byte size and binrep q_code it has on this host; the sizes
// for long rely on the static_asserts above.
struct NativeType {
    const char* name;
    int PDS_data_type;
    int size;
    const char* q_code;
};

constexpr NativeType kNativeTypes[] = {
    {"char", KY_LSB_INTEGER, 1, "INT1"},
    {"unsigned char", KY_LSB_UNSIGNED_INTEGER, 1, "UINT1"},
    {"short", KY_LSB_INTEGER, 2, "LSB_INT2"},
    {"unsigned short", KY_LSB_UNSIGNED_INTEGER, 2, "LSB_UINT2"},
    {"int", KY_LSB_INTEGER, 4, "LSB_INT4"},
    {"unsigned int", KY_LSB_UNSIGNED_INTEGER, 4, "LSB_UINT4"},
    {"long", KY_LSB_INTEGER, 8, "LSB_INT8"},
    {"unsigned long", KY_LSB_UNSIGNED_INTEGER, 8, "LSB_UINT8"},
    {"float", KY_PC_REAL, 4, "PC_REAL4"},
    {"double", KY_PC_REAL, 8, "PC_REAL8"},
};

} // namespace

// Matches the C type name exactly, so "signed char" or "long int" are rejected. On success it
// fills all three outputs and returns 0. Otherwise it returns 1 after reporting 501 (null input or
// unknown name) or 730 (q_code absent from the descriptor table), and the outputs are left
// untouched.
int KylGetNativeCTypeInfo(const char* c_type, int* PDS_data_type, int* size, binrep_desc** binrep_descrip) {
    static const char* const kName = "KylGetNativeCTypeInfo";
    if (!c_type || !PDS_data_type || !size || !binrep_descrip)
        return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: one or more inputs is NULL.", kName), 1;
    for (const NativeType& t : kNativeTypes) {
        if (std::strcmp(t.name, c_type) != 0) continue;
        binrep_desc* d = KylFindBinrepDescrip(t.q_code);
        if (!d)
            return KylReportError(KY_ERR_NO_TABLE_ENTRY, "%s: couldn't find binrep descrip for q_code = %s",
                                  kName, t.q_code),
                   1;
        *PDS_data_type = t.PDS_data_type;
        *size = t.size;
        *binrep_descrip = d;
        return 0;
    }
    return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: c_type input is invalid: %s.", kName, c_type), 1;
}

// Returns the first row of the current profile whose type matches and whose size is 0 or equal to
// the item's. For example, profile 2 with IEEE_REAL size 8 finds the row with native "PC_REAL8".
// Only a profile out of range is reported (730); when no row matches it returns nullptr silently.
ky_type_conversion_info* KylGetTypeConversionFromProfile(int PDS_data_type, long size) {
    const int profile = Ky_profile.data_translation_profile;
    if (profile < 0 || profile >= KY_NUM_DATA_TYPE_PROFILES) {
        KylReportError(KY_ERR_NO_TABLE_ENTRY,
                       "%s: internal error:\nKy_profile.data_translation_profile = %d\n"
                       "is out of the range of the Ky_type_conversion_info array.",
                       "KylGetTypeConversionFromProfile", profile);
        return nullptr;
    }
    for (ky_type_conversion_info& row : Ky_type_conversion_info[profile]) {
        // The terminator row has type 0 and ends the search; row types are never 0 before it.
        if (row.PDS_data_type == 0) break;
        // Sizes are compared in full: an item of 260 bytes is not one of 4.
        if (row.PDS_data_type == PDS_data_type && (row.size == 0 || row.size == size)) return &row;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Choosing a leaf's conversion

namespace {

// Operation name placed at the start of this section's messages.
const char* const kChoose = "KylDetermineConvertParameters";

// A descriptor name with the item size appended when it ends without a digit.
std::string sized_name(const char* name, long size) {
    // Truncates to 31 characters, then appends the size only when the name ends without a digit.
    // "LSB_UINT" with size 3 becomes "LSB_UINT3", while "IEEE_REAL8" is unchanged whatever the
    // size.
    std::string s(name);
    if (s.size() > 31) s.resize(31);
    if (s.empty() || !std::isdigit(static_cast<unsigned char>(s.back()))) s += std::to_string(size);
    return s;
}

// Decimal digits of the exponent that %e prints for values of a real format
// (after conversion to double).  Formats with an 8-bit binary exponent or a
// 7-bit hexadecimal one stay within 1e-99 .. 1e+99.
int exponent_digits(const binrep_desc* d) {
    // Reals of 4 bytes, VAXD_ and IBM_ formats print two exponent digits. Other real formats (for
    // example IEEE_REAL8, whose limit is about 1.8e+308) need three.
    if (!d || d->type == 0) return 2;  // integers: 2^64 is 1.8e+19
    if (d->bytes == 4) return 2;
    const std::string q = d->q_code ? d->q_code : "";
    if (q.rfind("VAXD_", 0) == 0 || q.rfind("IBM_", 0) == 0) return 2;
    return 3;
}

// Characters of the longest integer of an n-byte format.
int integer_chars(const binrep_desc* d) {
    // For a 2-byte signed format the magnitude is 32768, giving 5 digits plus the sign ("-32768")
    // = 6; for a 2-byte unsigned format it is 65535, giving 5. A complement of '2' marks signed.
    if (!d || d->bytes >= 8) return 20;  // -9223372036854775808, 18446744073709551615
    const int bits = d->bytes * 8;
    const bool is_signed = d->complement == '2';
    const unsigned long long mag = is_signed ? (1ULL << (bits - 1)) : ((1ULL << bits) - 1);
    return static_cast<int>(std::to_string(mag).size()) + (is_signed ? 1 : 0);
}

// The widest text a printf conversion of `letter` with `precision` makes
// for any value of the source format; 0 when it is unbounded in practice
// (%f of a real, handled when converting).
int widest_text(char letter, int precision, const binrep_desc* s, bool real_source) {
    // Worst cases: %g with precision 8 and E = 3 gives 8 + 4 + 3 = 15, as in "-1.2345678e+308". %e
    // with precision 8 gives 16. %d of a real source gives 20, the width of the clamped LLONG_MIN.
    const int E = exponent_digits(s);
    // A precision of 0 is sized as 1, matching how %g treats it.
    if (precision < 1) precision = 1;
    switch (letter) {
    case 'd': return real_source ? 20 : integer_chars(s);
    case 'g': return precision + 4 + (E > 2 ? E : 2);  // -d.ddde+XXX or -0.000ddd
    case 'e': return precision + 5 + E;
    default: return 0;
    }
}

} // namespace

int KylDetermineConvertParameters(ODLTREE current_node, int src_interchange_format, int dst_interchange_format) {
    // The SDT node attached to this label node carries both the source (S) and destination (D)
    // descriptions. This function edits them in place, and KylConvert later acts on the result.
    SDT_node* n = KylSDTOf(current_node);
    if (!n) return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input node carries no SDT node.", kChoose), 1;
    KY_ATOM_INFO& S = n->src;
    KY_ATOM_INFO& D = n->dst;

    // 1. Integer sizes without a row are read as bit strings.  8-byte LSB
    //    integers keep their type: row 19 converts them as signed numbers.
    if (S.PDS_data_type == KY_MSB_INTEGER && S.size != 1 && S.size != 2 && S.size != 4)
        S.PDS_data_type = KY_MSB_BIT_STRING;
    if (S.PDS_data_type == KY_LSB_INTEGER && S.size != 1 && S.size != 2 && S.size != 4 && S.size != 8)
        S.PDS_data_type = KY_LSB_BIT_STRING;

    // 2. The row.
    const int profile = Ky_profile.data_translation_profile;
    // The lookup is repeated here only for its 730 report; nothing else can proceed without a
    // valid profile.
    if (profile < 0 || profile >= KY_NUM_DATA_TYPE_PROFILES) {
        KylGetTypeConversionFromProfile(S.PDS_data_type, S.size);  // reports 730
        return 1;
    }
    // row may be nullptr when no row matches; numeric is then false, and the item is copied
    // unchanged or marked not applicable.
    ky_type_conversion_info* row = KylGetTypeConversionFromProfile(S.PDS_data_type, S.size);
    // Any destination other than ASCII counts as binary, including the unknown format 0.
    const bool binary_dst = dst_interchange_format != KY_ASCII_INTERCHANGE_FORMAT;
    const bool ascii_src = src_interchange_format == KY_ASCII_INTERCHANGE_FORMAT;

    // 3. ASCII bit strings have no binary form: copied as text.
    bool text_only = false;
    // Reports 520 but carries on: text_only makes the binary branch below copy the text unchanged.
    if (S.PDS_data_type == KY_ASCII_BIT_STRING && binary_dst) {
        KylReportError(KY_ERR_UNSUPPORTED, "Can't convert ASCII_BIT_STRING to binary!");
        text_only = true;
    }

    // 4. The source descriptor.
    if (row && row->binrep_q_code && !ascii_src) {
        const std::string q = sized_name(row->binrep_q_code, S.size);
        S.binrep_descrip = KylFindBinrepDescrip(q.c_str());
        if (!S.binrep_descrip)
            return KylReportError(KY_ERR_NO_TABLE_ENTRY, "%s: couldn't find q_code: %s in binrep_descriptions",
                                  kChoose, q.c_str()),
                   1;
    }
    // A numeric conversion needs a row, a native name for the profile and, for binary sources, a
    // source descriptor.
    const bool numeric = !text_only && row && row->native_binrep_q_code && (ascii_src || S.binrep_descrip);

    // The destination mirrors the source byte for byte and needs no alignment.
    auto copy_as_is = [&] {
        n->conversion_type = KY_MEMCPY;
        D.PDS_data_type = S.PDS_data_type;
        D.size = S.size;
        D.alignment_req = 1;
    };

    // 5. By the pair of interchange formats.
    if (ascii_src && !binary_dst) {
        if (row && row->ASCII_PDS_data_type != S.PDS_data_type)
            KylReportError(KY_ERR_UNSUPPORTED, "%s: Can't convert %s to %s! Leaving it as %s.", kChoose,
                           KyPDSDataTypetoStr(S.PDS_data_type), KyPDSDataTypetoStr(row->ASCII_PDS_data_type),
                           KyPDSDataTypetoStr(S.PDS_data_type));
        copy_as_is();
        return 0;
    }

    // Binary source printed as text: this chooses the field width, the printf format and D.size.
    if (!ascii_src && !binary_dst) {
        D.alignment_req = 1;
        // An unknown source type gets no conversion and a destination of size 0.
        if (S.PDS_data_type == KY_UNKNOWN_DATA_TYPE) {
            n->conversion_type = KY_NOT_APPLICABLE;
            D.PDS_data_type = KY_UNKNOWN_DATA_TYPE;
            D.size = 0;
            return 0;
        }
        if (!numeric) {
            copy_as_is();
            return 0;
        }
        n->conversion_type = KY_BINARY_TO_ASCII;
        D.PDS_data_type = row->ASCII_PDS_data_type;
        // The binrep type is 1 for real formats and 0 for integer ones, as every test in this file
        // reads it.
        const bool real_src = S.binrep_descrip->type == 1;
        const bool bit_string = D.PDS_data_type == KY_ASCII_BIT_STRING;

        // a. Bit strings print most significant byte first.
        if (bit_string && !real_src) {
            std::string q = sized_name(row->binrep_q_code, S.size);
            q[0] = 'M';
            D.binrep_descrip = KylFindBinrepDescrip(q.c_str());
            if (!D.binrep_descrip)
                return KylReportError(KY_ERR_NO_TABLE_ENTRY, "%s: couldn't find q_code: %s in binrep_descriptions",
                                      kChoose, q.c_str()),
                       1;
        }
        // b. A FORMAT of the other class says nothing about this field.
        const bool crossing = (real_src && D.PDS_data_type == KY_ASCII_INTEGER) ||
                              (!real_src && D.PDS_data_type == KY_ASCII_REAL);
        // A real printed as an integer, or the reverse, drops FORMAT so that it is not parsed for
        // this field.
        if (crossing) KyDeleteKwd("FORMAT", current_node);

        // c. The FORMAT keyword.
        int width = 0, precision = 0;
        char letter = 0;
        bool usable = false, from_format = false;
        char* value = nullptr;
        if (KyKwdValuetoStr("FORMAT", current_node, &value) == 0) {
            std::string v = value ? value : "";
            // Upper-cases the value, then strips quotes and blanks from both ends, one pass per
            // character in this order; for example "e12.5" in double quotes becomes E12.5.
            for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            for (char q : {'"', '\'', ' '}) v.erase(0, std::min(v.find_first_not_of(q), v.size()));
            for (char q : {'"', '\'', ' '}) {
                size_t e = v.find_last_not_of(q);
                v.erase(e == std::string::npos ? 0 : e + 1);
            }
            const long n_bytes = S.size;
            // Octal output uses three digits per byte: a 2-byte string gets width 6, and each byte
            // is printed with "%-3.3o".
            if (bit_string && v.find('O') != std::string::npos) {
                width = static_cast<int>(3 * n_bytes);
                std::snprintf(D.format_spec, sizeof D.format_spec, "%s", "%-3.3o");
                usable = true;
            } else if (bit_string) {
                // Any non-octal FORMAT of a bit string is ignored; the hex default below replaces
                // it.
                width = 0;  // the default below sets it and rewrites FORMAT
            } else {
                char* end = nullptr;
                // Integer fields accept only Iw with 1 <= w < 1000; "I6" gives width 6 and letter
                // d.
                if (!real_src || D.PDS_data_type == KY_ASCII_INTEGER) {
                    if (v.size() >= 2 && v[0] == 'I' && std::isdigit(static_cast<unsigned char>(v[1]))) {
                        long w = std::strtol(v.c_str() + 1, &end, 10);
                        if (*end == '\0' && w > 0 && w < 1000) {
                            width = static_cast<int>(w);
                            letter = 'd';
                            usable = from_format = true;
                        }
                    }
                } else if (v.size() >= 4 && (v[0] == 'E' || v[0] == 'F') &&
                           std::isdigit(static_cast<unsigned char>(v[1]))) {
                    long w = std::strtol(v.c_str() + 1, &end, 10);
                    if (*end == '.' && std::isdigit(static_cast<unsigned char>(end[1]))) {
                        long p = std::strtol(end + 1, &end, 10);
                        if (*end == '\0' && w > 0 && w < 1000 && p < 1000) {
                            width = static_cast<int>(w);
                            precision = static_cast<int>(p);
                            letter = static_cast<char>(std::tolower(static_cast<unsigned char>(v[0])));
                            usable = from_format = true;
                        }
                    }
                }
                // A FORMAT that cannot be parsed is reported as 601 (naming the field when NAME is
                // found), and the profile defaults below are used.
                if (!usable) {
                    char* name = nullptr;
                    if (KyKwdValuetoStr("NAME", current_node, &name) == 0 && name)
                        KylReportError(KY_ERR_FORMAT_KWD,
                                       "%s: error parsing FORMAT keyword value, NAME = %s. Using default from profile.",
                                       kChoose, name);
                    else
                        KylReportError(KY_ERR_FORMAT_KWD,
                                       "%s: error parsing FORMAT keyword value Using default from profile.", kChoose);
                }
            }
        }
        // d. Defaults.
        if (bit_string && !usable) {
            // Hex uses two digits per byte: a 4-byte string gets width 8, and FORMAT is rewritten
            // to "X8".
            width = static_cast<int>(2 * S.size);
            std::snprintf(D.format_spec, sizeof D.format_spec, "%s", "%-2.2X");
            char fmt[32];
            std::snprintf(fmt, sizeof fmt, "\"X%d\"", width);
            KyStrtoKwdValue("FORMAT", current_node, fmt);
            usable = true;
        } else if (!usable) {
            // Defaults come from the row's ASCII width: 12 gives an 11-character %d field, and 15
            // gives a 14-character %g field with precision 8.
            D.size = row->ASCII_size;
            width = static_cast<int>(D.size - 1);
            precision = static_cast<int>(D.size - 7);
            letter = D.PDS_data_type == KY_ASCII_INTEGER ? 'd' : 'g';
        }
        // For example, FORMAT "I4" on a 2-byte signed source needs 6 characters, so width becomes
        // 6 and FORMAT is rewritten "I6". The default 11-character field for an 8-byte integer
        // grows to 20 without rewriting FORMAT.
        if (!bit_string) {
            // The field holds every value of the source format: a field that
            // would cut a number is widened, and the FORMAT keyword says so.
            const int widest = widest_text(letter, precision, S.binrep_descrip, real_src);
            // %f has no fixed bound, so the field only has to hold the shortest exponent form
            // exponent_form can fall back to: 7 characters for three exponent digits.
            const int least = letter == 'f' ? 4 + exponent_digits(S.binrep_descrip) : 0;  // "-2e+308"
            const int needed = widest > least ? widest : least;
            if (width < needed) {
                width = needed;
                if (from_format) {
                    char fmt[32];
                    if (letter == 'd')
                        std::snprintf(fmt, sizeof fmt, "\"I%d\"", width);
                    else
                        std::snprintf(fmt, sizeof fmt, "\"%c%d.%d\"", std::toupper(letter), width, precision);
                    KyStrtoKwdValue("FORMAT", current_node, fmt);
                }
            }
            // e. The printf format.
            // Widths and precisions below 1000 keep the format within 14 characters.
            char spec[48];
            // Width 6 gives "%6ld", and the real default gives "%14.8g".
            if (letter == 'd')
                std::snprintf(spec, sizeof spec, "%%%dld", width);
            else
                std::snprintf(spec, sizeof spec, "%%%d.%d%c", width, precision, letter);
            // Copies at most the buffer less one byte and always terminates it.
            std::memcpy(D.format_spec, spec, sizeof D.format_spec - 1);
            D.format_spec[sizeof D.format_spec - 1] = '\0';
        }
        // One separator blank precedes the field; put_field and the bit string printer both write
        // that blank first.
        D.size = width + 1;
        return 0;
    }

    // Binary destinations.
    if (!numeric) {
        copy_as_is();
        return 0;
    }
    // ASCII_TO_BINARY parses text and BINREP converts between binary formats; both use
    // D.binrep_descrip found below.
    n->conversion_type = ascii_src ? KY_ASCII_TO_BINARY : KY_BINREP;
    // The size is only appended when the native name ends without digits, as bit string natives
    // do: a 3-byte LSB bit string becomes "LSB_UINT3".
    const long native_hint = ascii_src ? S.size / 2 : S.size;
    const std::string q = sized_name(row->native_binrep_q_code, native_hint);
    D.binrep_descrip = KylFindBinrepDescrip(q.c_str());
    if (!D.binrep_descrip)
        return KylReportError(KY_ERR_NO_TABLE_ENTRY,
                              "%s: couldn't find q_code: %s in binrep_descriptions for PDS_data_type: %s.", kChoose,
                              q.c_str(), KyPDSDataTypetoStr(S.PDS_data_type)),
               1;
    // The destination type comes from the row and the size from the native descriptor, so D.size
    // is that format's byte count rather than the stored size.
    D.PDS_data_type = row->native_PDS_data_type;
    D.size = D.binrep_descrip->bytes;
    const bool dst_real = D.binrep_descrip->type == 1;
    const bool src_real = ascii_src ? S.PDS_data_type == KY_ASCII_REAL : S.binrep_descrip->type == 1;
    // When the value changes between integer and real, the field's FORMAT no longer applies and is
    // deleted.
    if (dst_real != src_real) KyDeleteKwd("FORMAT", current_node);

    // 6. Alignment.
    D.alignment_req = 1;
    // KY_ALIGN_EVEN aligns sizes 2, 4, 8 and 16 on 2. KY_ALIGN_RISC uses the natural size, capped
    // at 8, so 16 gives 8. Other sizes, such as 10-byte reals, keep an alignment of 1.
    if (D.size > 1) {
        switch (Ky_profile.dst_alignment_type) {
        case KY_ALIGN_EVEN:
            if (D.size == 2 || D.size == 4 || D.size == 8 || D.size == 16) D.alignment_req = 2;
            break;
        case KY_ALIGN_RISC:
            if (D.size == 2) D.alignment_req = 2;
            else if (D.size == 4) D.alignment_req = 4;
            else if (D.size == 8 || D.size == 16) D.alignment_req = 8;
            break;
        default: break;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Converting one value

namespace {

// Operation name placed at the start of the conversion messages.
const char* const kConvert = "KylConvert";

// Descriptors of the host's long, unsigned long and double, through which every mixed conversion
// passes. They are looked up on first use and cached for the process, and ready() retries any that
// are still missing.
struct Natives {
    binrep_desc* slong = nullptr;
    binrep_desc* ulong = nullptr;
    binrep_desc* dbl = nullptr;
    bool ready() {
        if (!slong) slong = KylFindBinrepDescrip("LSB_INT8");
        if (!ulong) ulong = KylFindBinrepDescrip("LSB_UINT8");
        if (!dbl) dbl = KylFindBinrepDescrip("PC_REAL8");
        return slong && ulong && dbl;
    }
} natives;

// Writes an integer into D, clamped to D's range.  Returns 1 when the value
// was clamped at its top or bottom, 2 when a negative value met an unsigned
// destination, else 0; the caller counts.
int store_signed(long long v, binrep_desc* D, PTR out) {
    // Clamps to D's range before converting from the native 64-bit layout. For example, 300 into a
    // 1-byte signed format becomes 127 and returns 1; -5 into 2-byte unsigned becomes 0 and
    // returns 2; 70000 into 2-byte unsigned becomes 65535 and returns 1.
    const int bits = D->bytes >= 8 ? 64 : D->bytes * 8;
    int clamped = 0;
    if (D->complement == '2') {
        const long long hi = bits >= 64 ? LLONG_MAX : (1LL << (bits - 1)) - 1;
        const long long lo = bits >= 64 ? LLONG_MIN : -(1LL << (bits - 1));
        if (v > hi) v = hi, clamped = 1;
        if (v < lo) v = lo, clamped = 1;
        BinrepConvert(natives.slong, D, reinterpret_cast<PTR>(&v), out);
        return clamped;
    }
    if (v < 0) v = 0, clamped = 2;
    unsigned long long u = static_cast<unsigned long long>(v);
    const unsigned long long hi = bits >= 64 ? ULLONG_MAX : (1ULL << bits) - 1;
    if (u > hi) u = hi, clamped = 1;
    BinrepConvert(natives.ulong, D, reinterpret_cast<PTR>(&u), out);
    return clamped;
}

// For a signed destination, values above LLONG_MAX first clamp to LLONG_MAX, and store_signed then
// clamps again to D's own width; that case always returns 1.
int store_unsigned(unsigned long long u, binrep_desc* D, PTR out) {
    if (D->complement == '2') {
        if (u > static_cast<unsigned long long>(LLONG_MAX)) return store_signed(LLONG_MAX, D, out), 1;
        return store_signed(static_cast<long long>(u), D, out);
    }
    const int bits = D->bytes >= 8 ? 64 : D->bytes * 8;
    const unsigned long long hi = bits >= 64 ? ULLONG_MAX : (1ULL << bits) - 1;
    int clamped = 0;
    if (u > hi) u = hi, clamped = 1;
    BinrepConvert(natives.ulong, D, reinterpret_cast<PTR>(&u), out);
    return clamped;
}

// Adds a clamp result from store_signed or store_unsigned to the global binrep_errors counters; 0
// adds nothing.
void count_clamp(int clamped) {
    if (clamped == 1) ++binrep_errors.int_truncations;
    if (clamped == 2) ++binrep_errors.neg_to_unsigned_int_conversions;
}

// A real value truncated toward zero into D; NaN gives 0, values beyond
// D's range its nearest end; each such value is counted once.
void store_real_as_integer(double v, binrep_desc* D, PTR out) {
    // NaN has no integer value: it stores 0 and counts one truncation.
    if (std::isnan(v)) {
        store_signed(0, D, out);
        return count_clamp(1);
    }
    // Truncates toward zero: -3.7 becomes -3. 0x1p63 is 2^63, the first double beyond long long,
    // so the range tests come before any cast. This keeps out-of-range doubles from being
    // converted to an integer type. Values such as 3e20 into a 4-byte signed format pass LLONG_MAX
    // on, which store_signed clamps to 2147483647, and only one truncation is counted.
    v = std::trunc(v);
    if (D->complement == '2') {
        if (v >= 0x1p63) return store_signed(LLONG_MAX, D, out), count_clamp(1);
        if (v < -0x1p63) return store_signed(LLONG_MIN, D, out), count_clamp(1);
        return count_clamp(store_signed(static_cast<long long>(v), D, out));
    }
    // A negative value into an unsigned format stores 0 and counts as a negative-to-unsigned
    // conversion; for example, -3.7 truncates to -3 and stores 0.
    if (v < 0) return store_unsigned(0, D, out), count_clamp(2);
    if (v >= 0x1p64) return store_unsigned(ULLONG_MAX, D, out), count_clamp(1);
    return count_clamp(store_unsigned(static_cast<unsigned long long>(v), D, out));
}

// The long truncated from a real, clamped (for printing as an integer).
long long clamp_to_long(double v) {
    // Same clamping as store_real_as_integer, but returns the value for printf instead of storing
    // it; each clamp counts one truncation.
    if (std::isnan(v)) return ++binrep_errors.int_truncations, 0;
    v = std::trunc(v);
    if (v >= 0x1p63) return ++binrep_errors.int_truncations, LLONG_MAX;
    if (v < -0x1p63) return ++binrep_errors.int_truncations, LLONG_MIN;
    return static_cast<long long>(v);
}

// An integer source value, as signed or unsigned 64 bits.
struct IntValue {
    bool is_unsigned;
    long long s;
    unsigned long long u;
    double as_double() const { return is_unsigned ? static_cast<double>(u) : static_cast<double>(s); }
};

// Formats without two's complement are read as unsigned. Either way the value is widened into the
// host's 8-byte layout.
IntValue read_integer(binrep_desc* S, PTR src) {
    IntValue v{S->complement != '2', 0, 0};
    if (v.is_unsigned)
        BinrepConvert(S, natives.ulong, src, reinterpret_cast<PTR>(&v.u));
    else
        BinrepConvert(S, natives.slong, src, reinterpret_cast<PTR>(&v.s));
    return v;
}

// Every real format is read through the host double, whatever its width.
double read_real(binrep_desc* S, PTR src) {
    double d = 0;
    BinrepConvert(S, natives.dbl, src, reinterpret_cast<PTR>(&d));
    return d;
}

// Places `text` in the field after its separator blank: right-justified
// texts from printf fill it; a shorter one is padded with blanks.
void put_field(PTR field, long size, const char* text, int len) {
    // With D.size 7 and text "  -123" (6 characters), the field is the separator blank followed by
    // "  -123". Shorter texts are padded on the right with blanks, and longer ones are cut at
    // room.
    field[0] = ' ';
    const long room = size - 1;
    long i = 0;
    for (; i < room && i < len; ++i) field[1 + i] = text[i];
    for (; i < room; ++i) field[1 + i] = ' ';
}

// A real printed by the %f format that needs more room than the field has:
// the same value in exponent form, as many digits as fit.
int exponent_form(char* text, size_t cap, int room, double v) {
    // Tries precisions from room downward. The width is room, so the first text that fits is
    // padded to exactly room. For example, room 7 and 1.5e300 end at precision 0 as " 2e+300". If
    // nothing fits, "%.0e" may still exceed room, and the caller then fills the field with '*'.
    for (int p = room; p >= 0; --p) {
        int len = std::snprintf(text, cap, "%*.*e", room, p, v);
        if (len <= room) return len;
    }
    return std::snprintf(text, cap, "%.0e", v);
}

// Prints one binary item into the ASCII field of D.size characters that
// KylDetermineConvertParameters sized: room digits after one blank.
int binary_to_ascii(SDT_node* n) {
    KY_ATOM_INFO& S = n->src;
    KY_ATOM_INFO& D = n->dst;
    char text[400];
    int len = 0;
    const int room = static_cast<int>(D.size - 1);
    // Bit strings are reordered into a most significant first byte buffer, then printed one byte
    // at a time. For example, a 2-byte 0x01FF becomes " 01FF" in hex.
    if (S.binrep_descrip->type == 0 && D.PDS_data_type == KY_ASCII_BIT_STRING) {
        if (!D.binrep_descrip) return KylReportError(KY_ERR_NO_TABLE_ENTRY, "%s: no bit string descriptor.", kConvert), 1;
        // The value most significant byte first, each byte as its digits.
        unsigned char bytes[KY_BINREP_MAX_BYTES];
        BinrepConvert(S.binrep_descrip, D.binrep_descrip, S.ptr, reinterpret_cast<PTR>(bytes));
        // Only the octal FORMAT puts 'o' in format_spec, so this picks three digits per byte,
        // otherwise two.
        const int per = std::strchr(D.format_spec, 'o') ? 3 : 2;
        D.ptr[0] = ' ';
        char digits[16];
        // Stops at the descriptor's byte count, or earlier if the next byte's digits would pass
        // the field end.
        for (int i = 0; i < D.binrep_descrip->bytes && 1 + (i + 1) * per <= D.size; ++i) {
            std::snprintf(digits, sizeof digits, D.format_spec, static_cast<unsigned>(bytes[i]));
            std::memcpy(D.ptr + 1 + i * per, digits, static_cast<size_t>(per));
        }
        return 0;
    }
    const bool as_integer = D.PDS_data_type == KY_ASCII_INTEGER;
    if (S.binrep_descrip->type == 0) {
        const IntValue v = read_integer(S.binrep_descrip, S.ptr);
        if (as_integer) {
            if (v.is_unsigned) {
                // The "%Nld" spec is reused with 'u', so unsigned 8-byte values above LONG_MAX
                // print as themselves rather than as negatives.
                std::string f = D.format_spec;  // "%Nld" printed as unsigned
                f.back() = 'u';
                len = std::snprintf(text, sizeof text, f.c_str(), static_cast<unsigned long>(v.u));
            } else {
                len = std::snprintf(text, sizeof text, D.format_spec, static_cast<long>(v.s));
            }
        } else {
            // An integer source printed in a real format goes through double.
            len = std::snprintf(text, sizeof text, D.format_spec, v.as_double());
        }
    } else {
        const double d = read_real(S.binrep_descrip, S.ptr);
        if (as_integer)
            len = std::snprintf(text, sizeof text, D.format_spec, static_cast<long>(clamp_to_long(d)));
        else
            len = std::snprintf(text, sizeof text, D.format_spec, d);
        // Only real sources can overflow the field, through %f; exponent_form then prints the same
        // value in exponent form within room.
        if (len > room) len = exponent_form(text, sizeof text, room, d);
    }
    // A negative snprintf result means nothing usable was printed, so it is treated as an empty
    // text.
    if (len < 0) len = 0;
    if (len > room) {
        // Unreachable with the widths chosen at build time; never show a
        // cut number.
        std::memset(D.ptr, '*', static_cast<size_t>(D.size));
        D.ptr[0] = ' ';
        return 0;
    }
    put_field(D.ptr, D.size, text, len);
    return 0;
}

// Parses one ASCII field of S.size characters into D's binary format, clamping and counting
// out-of-range values.
int ascii_to_binary(SDT_node* n) {
    KY_ATOM_INFO& S = n->src;
    KY_ATOM_INFO& D = n->dst;
    // Kept between calls so its storage is reused. The copy is exactly S.size bytes with a
    // terminator, so the digit scan and strtod stop at the field's end.
    static std::string field;
    field.assign(S.ptr, static_cast<size_t>(S.size > 0 ? S.size : 0));
    const char* p = field.c_str();
    // Skips blanks and tabs, reads an optional sign, then reads digits up to the first non-digit.
    // A field with no digits gives 0, and " -42 " gives -42.
    if (S.PDS_data_type == KY_ASCII_INTEGER) {
        while (*p == ' ' || *p == '\t') ++p;
        bool negative = false;
        if (*p == '+' || *p == '-') negative = *p++ == '-';
        unsigned long long mag = 0;
        bool overflow = false;
        for (; *p >= '0' && *p <= '9'; ++p) {
            const unsigned digit = static_cast<unsigned>(*p - '0');
            // Tests before multiplying, so mag * 10 + digit can never pass ULLONG_MAX; later
            // digits are skipped once overflow is set.
            if (mag > (ULLONG_MAX - digit) / 10)
                overflow = true;
            else
                mag = mag * 10 + digit;
        }
        long long v;
        // -9223372036854775808 is exactly LLONG_MIN and is built without negating an out-of-range
        // magnitude. Anything larger saturates and counts as overflow.
        if (negative) {
            if (overflow || mag > static_cast<unsigned long long>(LLONG_MAX) + 1) overflow = true, v = LLONG_MIN;
            else v = mag == static_cast<unsigned long long>(LLONG_MAX) + 1 ? LLONG_MIN : -static_cast<long long>(mag);
        } else {
            if (overflow || mag > static_cast<unsigned long long>(LLONG_MAX)) overflow = true, v = LLONG_MAX;
            else v = static_cast<long long>(mag);
        }
        if (D.binrep_descrip->type == 0) {
            const int clamped = store_signed(v, D.binrep_descrip, D.ptr);
            // Text overflow and the clamp to D's width are counted once together, not twice.
            count_clamp(overflow ? 1 : clamped);
        } else {
            // An integer text going into a real destination passes through double; overflow there
            // still counts one truncation.
            if (overflow) count_clamp(1);
            double d = static_cast<double>(v);
            BinrepConvert(natives.dbl, D.binrep_descrip, reinterpret_cast<PTR>(&d), D.ptr);
        }
        return 0;
    }
    if (S.PDS_data_type == KY_ASCII_REAL) {
        // A field that holds no number converts to 0.
        char* end = nullptr;
        // strtod also takes exponents, "inf" and "nan" (NaN into an integer format stores 0); a
        // blank field converts to 0.
        double d = std::strtod(p, &end);
        if (end == p) d = 0;
        if (D.binrep_descrip->type == 0)
            store_real_as_integer(d, D.binrep_descrip, D.ptr);
        else
            BinrepConvert(natives.dbl, D.binrep_descrip, reinterpret_cast<PTR>(&d), D.ptr);
        return 0;
    }
    // Only ASCII_INTEGER and ASCII_REAL sources are parsed; any other type reports 535.
    return KylReportError(KY_ERR_CONVERSION_REQUEST, "%s: can't do ASCII_TO_BINARY conversion on %s!", kConvert,
                          KyPDSDataTypetoStr(S.PDS_data_type)),
           1;
}

// Integer to integer or real to real converts directly, for example MSB_INT2 to LSB_INT2. Mixed
// classes pass through the host's 64-bit integer or double, with clamping when the result is an
// integer.
int binary_to_binary(SDT_node* n) {
    binrep_desc* S = n->src.binrep_descrip;
    binrep_desc* D = n->dst.binrep_descrip;
    if (S->type == D->type) {
        BinrepConvert(S, D, n->src.ptr, n->dst.ptr);
        return 0;
    }
    if (S->type == 0) {  // integer to real
        double d = read_integer(S, n->src.ptr).as_double();
        BinrepConvert(natives.dbl, D, reinterpret_cast<PTR>(&d), n->dst.ptr);
        return 0;
    }
    store_real_as_integer(read_real(S, n->src.ptr), D, n->dst.ptr);
    return 0;
}

} // namespace

// Converts one item from n->src.ptr into n->dst.ptr by the conversion_type
// KylDetermineConvertParameters chose. KY_MEMCPY and KY_NOT_APPLICABLE nodes are not handled here
// and report 535 like any unknown type. Returns 0, or 1 after a report.
int KylConvert(SDT_node* n) {
    if (!n) return KylReportError(KY_ERR_MISSING_ARGUMENT, "%s: input SDT node is NULL.", kConvert), 1;
    // Descriptors of the host's long and double are needed by every path, so a descriptor table
    // lacking them fails every conversion with 730.
    if (!natives.ready())
        return KylReportError(KY_ERR_NO_TABLE_ENTRY, "%s: couldn't find binrep descrip for native long or double.",
                              kConvert),
               1;
    switch (n->conversion_type) {
    case KY_BINREP:
        // A node whose type needs a descriptor that is missing falls out of the switch to the 730
        // report below.
        if (!n->src.binrep_descrip || !n->dst.binrep_descrip) break;
        return binary_to_binary(n);
    case KY_ASCII_TO_BINARY:
        if (!n->dst.binrep_descrip) break;
        return ascii_to_binary(n);
    case KY_BINARY_TO_ASCII:
        if (!n->src.binrep_descrip) break;
        return binary_to_ascii(n);
    default:
        return KylReportError(KY_ERR_CONVERSION_REQUEST, "%s: invalid conversion type: %d.", kConvert,
                              n->conversion_type),
               1;
    }
    return KylReportError(KY_ERR_NO_TABLE_ENTRY, "%s: node has no binrep descriptor for its conversion.", kConvert),
           1;
}

// backplanes.cpp - back-plane descriptors of a qube (the suffix planes of
// its band axis, one extra value per pixel each) and the small number and
// text routines the qube code uses for special values.
//
// The label describes the planes with list keywords, one element per plane:
//   BAND_SUFFIX_NAME = (LATITUDE, LONGITUDE)     searched from the root, or
//   SUFFIX_NAME = ...  inside an object of class BAND_SUFFIX (then only those).
// Special values may be written as the integer whose bits are one item of
// the plane's (or core's) type, based ("16#FF7FFFFB#") or, for a real type,
// in decimal (4294967295 for the VAX_REAL null): the integer as the type's
// own integers hold it, least significant byte first in a PC_REAL or
// LSB_INTEGER item.
#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "no_data_marks.h"
#include "qube_keys.h"

namespace {

// Longest name, unit or type kept of a list element.
constexpr size_t kElementMax = 30;

// The elements of a list value, by the rule of the qube's list keywords:
// one plane takes the whole text (without an enclosing pair of
// parentheses); more planes take the elements between the delimiters after
// the opening character, at most `planes` of them, each cut to `keep`
// characters.  A number's element is kept whole: a cut text reads as
// another number.
std::vector<std::string> list_elements(const char* value, long planes, bool braces_delimit,
                                       size_t keep = std::string::npos)
{
    std::vector<std::string> out;
    if (!value)
        return out;
    std::string text = value;
    if (planes == 1) {
        // A one-element list "(LATITUDE)" names the plane LATITUDE.
        size_t b = text.find_first_not_of(" \t\r\n");
        size_t e = text.find_last_not_of(" \t\r\n");
        if (b != std::string::npos && text[b] == '(' && e > b && text[e] == ')')
            text = text.substr(b + 1, e - b - 1);
        b = text.find_first_not_of(" \t\r\n");
        text = b == std::string::npos ? std::string() : text.substr(b);
        out.push_back(text.substr(0, keep));
        return out;
    }
    size_t start = 1;
    for (size_t i = 1; i < text.size() && long(out.size()) < planes; ++i) {
        const char c = text[i];
        if (c == ',' || c == ')' || (braces_delimit && c == '}')) {
            size_t b = start;
            while (b < i && (text[b] == ' ' || text[b] == '\r' || text[b] == '\n'))
                ++b;
            out.push_back(text.substr(b, std::min(i - b, keep)));
            start = i + 1;
        }
    }
    return out;
}

KEYWORD* find_kwd(ODLTREE from, const std::string& name, unsigned short scope)
{
    return qube_find_kwd(from, name.c_str(), scope);
}

template <typename T>
T* zalloc_array(long n)
{
    return static_cast<T*>(xvt_mem_zalloc(long(sizeof(T)) * (n > 0 ? n : 1)));
}

// Host formats that item values are converted into.
const char* host_int8() { return std::endian::native == std::endian::little ? "LSB_INT8" : "MSB_INT8"; }
const char* host_uint8() { return std::endian::native == std::endian::little ? "LSB_UINT8" : "MSB_UINT8"; }
const char* host_real8() { return std::endian::native == std::endian::little ? "PC_REAL8" : "IEEE_REAL8"; }

}  // namespace

// The value of one item of the given PDS type as a double; false when the
// type or size has no number format.
bool qube_item_value(const unsigned char* bytes, long item_bytes, const char* item_type, double* out)
{
    short is_real = 0, is_unsigned = 0;
    if (!item_type || item_bytes < 1 || item_bytes > 16)
        return false;
    char* code = find_q_code(item_type, int(item_bytes), &is_real, &is_unsigned);
    if (!code)
        return false;
    binrep_desc* src = KylFindBinrepDescrip(code);
    KyFree(code);
    binrep_desc* dst = KylFindBinrepDescrip(is_real ? host_real8() : is_unsigned ? host_uint8() : host_int8());
    bool ok = false;
    if (src && dst) {
        unsigned char in[16] = {};
        std::memcpy(in, bytes, size_t(item_bytes));
        unsigned char result[8] = {};
        if (BinrepConvert(src, dst, reinterpret_cast<PTR>(in), reinterpret_cast<PTR>(result)) == 0) {
            if (is_real) {
                double d;
                std::memcpy(&d, result, 8);
                *out = d;
            } else if (is_unsigned) {
                unsigned long long u;
                std::memcpy(&u, result, 8);
                *out = double(u);
            } else {
                long long s;
                std::memcpy(&s, result, 8);
                *out = double(s);
            }
            ok = true;
        }
    }
    KylFreeBinrepDescrip(src);
    KylFreeBinrepDescrip(dst);
    return ok;
}

bool qube_bit_pattern_value(const char* text, long item_bytes, const char* item_type, double* out)
{
    if (!text || !item_type || std::strncmp(item_type, "ASCII", 5) == 0)
        return false;
    // The text as written, without the quotes and blanks around it;
    // whether it is a pattern, and of which item, is the tables' rule, so a
    // table and a qube read one text alike.
    const std::string t = cv_detail::constant_text(text);
    const bool real = cv_detail::NoDataMarks::kind_of(item_type) == cv_detail::NoDataMarks::REAL;
    unsigned long pattern = 0;
    if (!cv_detail::constant_pattern(t, item_bytes, real, &pattern))
        return false;
    unsigned char bytes[8] = {};
    cv_detail::pattern_item_bytes(pattern, item_bytes, cv_detail::lsb_item_type(item_type), bytes);
    double value = 0;
    if (!qube_item_value(bytes, item_bytes, item_type, &value) || !std::isfinite(value))
        return false;
    *out = value;
    return true;
}

bool qube_constant_value(const char* text, long item_bytes, const char* item_type, double* out)
{
    if (qube_bit_pattern_value(text, item_bytes, item_type, out))
        return true;
    double value = 0;
    if (!text || !cv_detail::constant_decimal(cv_detail::constant_text(text), &value))
        return false;
    *out = value;
    return true;
}

void convert_special_hex(char* target_string, long item_bytes, int target_strlen, const char* item_type)
{
    double value = 0;
    if (!target_string || target_strlen < 2 || !qube_bit_pattern_value(target_string, item_bytes, item_type, &value))
        return;
    // Enough digits for the value to read back exactly.
    std::snprintf(target_string, size_t(target_strlen), "%.17g", value);
}

void check_for_nonnum(const char* input_string, short no_warn_flag, short* error_flag, const char* warning_msg)
{
    if (error_flag)
        *error_flag = 0;
    if (!input_string)
        return;
    for (const char* p = input_string; *p; ++p) {
        if (*p == ' ' || *p == '+' || *p == '-' || *p == '.' || *p == 'E' || *p == 'e' ||
            std::isdigit(static_cast<unsigned char>(*p)))
            continue;
        if (error_flag)
            *error_flag = 1;
        if (!no_warn_flag && warning_msg)
            xvt_dm_post_warning("%s", warning_msg);
        return;
    }
}

short dbleq(double x, double y)
{
    // Equal values match before any quotient: 0 against 0 would divide by 0.
    if (x == y)
        return 1;
    const double m = std::min(std::fabs(x), std::fabs(y));
    if (m == 0.0)
        return 0;
    return std::fabs(x - y) / m < 1e-5 ? 1 : 0;
}

void clear_to_spaces(char* buffer, int numchars)
{
    if (buffer && numchars > 0)
        std::memset(buffer, ' ', size_t(numchars));
}

void remove_space(char* string)
{
    if (!string)
        return;
    const char* b = string;
    while (*b == ' ')
        ++b;
    const char* e = string + std::strlen(string);
    while (e > b && e[-1] == ' ')
        --e;
    std::memmove(string, b, size_t(e - b));
    string[e - b] = 0;
}

void do_suffix_special(ODLTREE lp, const char* keywd, double** suffix_spvs, long last_backplane, int* plane_bytes,
                       char** plane_type)
{
    if (!suffix_spvs)
        return;
    *suffix_spvs = nullptr;
    KEYWORD* k = qube_find_kwd(lp, keywd, ODL_SCOPE_TO_END);
    if (!k || last_backplane < 1)
        return;
    double* values = zalloc_array<double>(last_backplane);
    if (!values) {
        xvt_dm_post_error("Memory allocation failure");
        return;
    }
    const std::vector<std::string> elements = list_elements(OdlGetKwdValue(k), last_backplane, false);
    for (size_t i = 0; i < elements.size(); ++i) {
        const long bytes = plane_bytes ? plane_bytes[i] : 4;
        const char* type = plane_type && plane_type[i] ? plane_type[i] : "";
        if (!qube_constant_value(elements[i].c_str(), bytes, type, &values[i]))
            values[i] = std::strtod(elements[i].c_str(), nullptr);
    }
    *suffix_spvs = values;
}

int prep_backplanes(long last_plane, Genstate* genstate, char*** plane_name_p, char*** plane_unit_p,
                    char*** plane_type_p, double** plane_mult_p, double** plane_base_p,
                    ky_interchange_format_enum** plane_fmt_p, int** plane_bytes_p, double** plane_vmin_p,
                    double** plane_vmax_p, double** plane_null_p, double** plane_lis_p, double** plane_his_p,
                    double** plane_lrs_p, double** plane_hrs_p)
{
    char*** outs_text[] = {plane_name_p, plane_unit_p, plane_type_p};
    for (char*** p : outs_text)
        if (p)
            *p = nullptr;
    double** outs_num[] = {plane_mult_p, plane_base_p, plane_vmin_p, plane_vmax_p, plane_null_p,
                           plane_lis_p,  plane_his_p,  plane_lrs_p,  plane_hrs_p};
    for (double** p : outs_num)
        if (p)
            *p = nullptr;
    if (plane_fmt_p)
        *plane_fmt_p = nullptr;
    if (plane_bytes_p)
        *plane_bytes_p = nullptr;
    if (last_plane < 1 || !genstate || !genstate->lstate || !genstate->lstate->lp)
        return 1;
    ODLTREE lp = genstate->lstate->lp;

    // A BAND_SUFFIX object holds SUFFIX_ keywords; otherwise the whole label
    // holds BAND_SUFFIX_ ones.
    ODLTREE suffix_node = OdlFindObjDesc(lp, "BAND_SUFFIX", nullptr, nullptr, 1, ODL_SCOPE_SUBTREE);
    ODLTREE from = suffix_node ? suffix_node : lp;
    const std::string prefix = suffix_node ? "SUFFIX_" : "BAND_SUFFIX_";
    const unsigned short scope = ODL_SCOPE_TO_END;

    struct Arrays {
        char** text[3] = {};
        double* mult = nullptr;
        double* base = nullptr;
        int* bytes = nullptr;
        ky_interchange_format_enum* fmt = nullptr;
        double* special[7] = {};
        long n = 0;
        void release()
        {
            for (char** t : text) {
                if (!t)
                    continue;
                for (long i = 0; i < n; ++i)
                    xvt_mem_free(t[i]);
                xvt_mem_free(t);
            }
            xvt_mem_free(mult);
            xvt_mem_free(base);
            xvt_mem_free(bytes);
            xvt_mem_free(fmt);
            for (double* s : special)
                xvt_mem_free(s);
        }
    } a;
    a.n = last_plane;

    static const char* const text_stems[3] = {"NAME", "UNIT", "ITEM_TYPE"};
    for (int t = 0; t < 3; ++t) {
        KEYWORD* k = find_kwd(from, prefix + text_stems[t], scope);
        if (!k)
            continue;
        a.text[t] = zalloc_array<char*>(last_plane);
        if (!a.text[t]) {
            xvt_dm_post_warning("Memory allocation failure");
            a.release();
            return 0;
        }
        const std::vector<std::string> el = list_elements(OdlGetKwdValue(k), last_plane, t == 2, kElementMax);
        for (long i = 0; i < last_plane; ++i) {
            a.text[t][i] = zalloc_array<char>(long(kElementMax) + 1);
            if (!a.text[t][i]) {
                xvt_dm_post_warning("Memory allocation failure");
                a.release();
                return 0;
            }
            if (size_t(i) < el.size())
                std::strncpy(a.text[t][i], el[size_t(i)].c_str(), kElementMax);
        }
    }

    auto number_list = [&](const char* stem, double fallback, double** out) -> bool {
        *out = zalloc_array<double>(last_plane);
        if (!*out) {
            xvt_dm_post_error("Memory allocation failure");
            return false;
        }
        KEYWORD* k = find_kwd(from, prefix + stem, scope);
        if (!k) {
            for (long i = 0; i < last_plane; ++i)
                (*out)[i] = fallback;
            return true;
        }
        const std::vector<std::string> el = list_elements(OdlGetKwdValue(k), last_plane, false);
        for (size_t i = 0; i < el.size(); ++i)
            (*out)[i] = std::strtod(el[i].c_str(), nullptr);
        return true;
    };
    if (!number_list("MULTIPLIER", 1.0, &a.mult) || !number_list("BASE", 0.0, &a.base)) {
        a.release();
        return 0;
    }
    a.bytes = zalloc_array<int>(last_plane);
    if (!a.bytes) {
        xvt_dm_post_error("Memory allocation failure");
        a.release();
        return 0;
    }
    if (KEYWORD* k = find_kwd(from, prefix + "ITEM_BYTES", scope)) {
        const std::vector<std::string> el = list_elements(OdlGetKwdValue(k), last_plane, false);
        // A size an int cannot hold is no item size: 0, never its low bits
        // (4294967300 is not 4).
        for (size_t i = 0; i < el.size(); ++i) {
            const long b = std::strtol(el[i].c_str(), nullptr, 10);
            a.bytes[i] = b >= 0 && b <= INT_MAX ? int(b) : 0;
        }
    } else {
        for (long i = 0; i < last_plane; ++i)
            a.bytes[i] = 4;
    }

    static const char* const special_stems[7] = {"VALID_MINIMUM", "VALID_MAXIMUM", "NULL",        "LOW_INSTR_SAT",
                                                 "HIGH_INSTR_SAT", "LOW_REPR_SAT",  "HIGH_REPR_SAT"};
    for (int s = 0; s < 7; ++s) {
        const std::string name = prefix + special_stems[s];
        // The keyword is searched from where the descriptors are.
        do_suffix_special(from, name.c_str(), &a.special[s], last_plane, a.bytes, a.text[2]);
    }

    a.fmt = zalloc_array<ky_interchange_format_enum>(last_plane);
    if (!a.fmt) {
        xvt_dm_post_warning("Memory allocation failure");
        a.release();
        return 0;
    }
    for (long i = 0; i < last_plane; ++i)
        a.fmt[i] = a.text[2] && a.text[2][i] && std::strstr(a.text[2][i], "ASCII") ? KY_ASCII_INTERCHANGE_FORMAT
                                                                                  : KY_BINARY_INTERCHANGE_FORMAT;

    if (plane_name_p) *plane_name_p = a.text[0], a.text[0] = nullptr;
    if (plane_unit_p) *plane_unit_p = a.text[1], a.text[1] = nullptr;
    if (plane_type_p) *plane_type_p = a.text[2], a.text[2] = nullptr;
    if (plane_mult_p) *plane_mult_p = a.mult, a.mult = nullptr;
    if (plane_base_p) *plane_base_p = a.base, a.base = nullptr;
    if (plane_fmt_p) *plane_fmt_p = a.fmt, a.fmt = nullptr;
    if (plane_bytes_p) *plane_bytes_p = a.bytes, a.bytes = nullptr;
    double** special_outs[7] = {plane_vmin_p, plane_vmax_p, plane_null_p, plane_lis_p,
                                plane_his_p,  plane_lrs_p,  plane_hrs_p};
    for (int s = 0; s < 7; ++s)
        if (special_outs[s])
            *special_outs[s] = a.special[s], a.special[s] = nullptr;
    a.release();  // whatever the caller did not ask for
    return 1;
}

/*
 * binrep.cpp - binary representation descriptors and BinrepConvert.
 *
 * Integers move byte by byte, walked from the least significant byte of
 * each side towards its most significant one, with the range checks of a
 * narrowing conversion and sign or zero extension of a widening one.
 *
 * Reals go through one neutral form: sign, kind (zero, finite, infinity,
 * NaN), a binary exponent X and the bits after the leading 1, so that the
 * value is 1.bits x 2^X.  Decoding and encoding read the descriptor's
 * exponent and mantissa bit lists; the only per-family knowledge is what
 * the exponent's extreme values mean:
 *   IEEE/PC: exponent 0 holds +-0 and denormals, all ones infinities and
 *            NaNs; results that fall below the normal range become
 *            denormals, results above it become infinities (counted).
 *   VAX:     exponent 0 is zero, or with the sign set a reserved operand
 *            (decoded as a NaN); there are no denormals or infinities.
 *   IBM:     radix-16 exponent with a 0.f fraction; a zero fraction is 0.
 * Mantissas are truncated toward zero; a dropped 1 bit counts a precision
 * loss.  Nothing here shifts a signed value or shifts by a full width.
 */
#include "binrep.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

binrep_error_counts binrep_errors = {0, 0, 0, 0, 0};

namespace {

constexpr int kMaxBits = 8 * KY_BINREP_MAX_BYTES; // bit numbers stay below this
constexpr int kMaxExponentBits = 30;              // exponent fits an int with room
constexpr int kMaxOrderEntries = 64;              // longest parsed order array

struct OrderTexts {
    const char* integer_order;
    const char* exponent_order;
    const char* mantissa_order;
};

// Text form of the order fields of each built-in row, in table order.
const OrderTexts kOrderTexts[KY_BINREP_BUILTIN_COUNT] = {
    {"0..0", nullptr, nullptr}, // UINT1
    {"0..0", nullptr, nullptr}, // INT1
    {"0..1", nullptr, nullptr}, // MSB_UINT2
    {"0..3", nullptr, nullptr}, // MSB_UINT4
    {"0..7", nullptr, nullptr}, // MSB_UINT8
    {"0..1", nullptr, nullptr}, // MSB_INT2
    {"0..3", nullptr, nullptr}, // MSB_INT4
    {"0..7", nullptr, nullptr}, // MSB_INT8
    {"1..0", nullptr, nullptr}, // LSB_UINT2
    {"3..0", nullptr, nullptr}, // LSB_UINT4
    {"7..0", nullptr, nullptr}, // LSB_UINT8
    {"1..0", nullptr, nullptr}, // LSB_INT2
    {"3..0", nullptr, nullptr}, // LSB_INT4
    {"7..0", nullptr, nullptr}, // LSB_INT8
    {nullptr, "1..8", "'1.',9..31"},             // IEEE_REAL4
    {nullptr, "1..11", "'1.',12..63"},           // IEEE_REAL8
    {nullptr, "1..15", "16..16,'.',17..79"},     // IEEE_REAL10
    {nullptr, "9..15,0..0", "'1.',1..7,24..31,16..23"},                             // VAXF_REAL4
    {nullptr, "9..15,0..0", "'1.',1..7,24..31,16..23,40..47,32..39,56..63,48..55"}, // VAXD_REAL8
    {nullptr, "9..15,0..3", "'1.',4..7,24..31,16..23,40..47,32..39,56..63,48..55"}, // VAXG_REAL8
    {nullptr, "9..15,0..7",
     "'1.',24..31,16..23,40..47,32..39,56..63,48..55,72..79,64..71,88..95,80..87,"
     "104..111,96..103,120..127,112..119"},                                          // VAXH_REAL16
    {nullptr, "25..31,16..16", "'1.',17..23,8..15,0..7"},                            // PC_REAL4
    {nullptr, "57..63,48..51", "'1.',52..55,40..47,32..39,24..31,16..23,8..15,0..7"}, // PC_REAL8
    {nullptr, "73..79,64..71", "56..56,'.',57..63,48..55,40..47,32..39,24..31,16..23,8..15,0..7"}, // PC_REAL10
    {nullptr, "1..7", "'0.',8..31"},             // IBM_REAL4
    {nullptr, "1..7", "'0.',8..63"},             // IBM_REAL8
};

// Parsed order arrays of the built-in rows: [row][integer, exponent, mantissa].
short g_parsed[KY_BINREP_BUILTIN_COUNT][3][kMaxOrderEntries];
int g_prepared = 0; // 0 not yet, 1 ready, -1 a row's texts did not parse

// Reads "a..b" at p; returns the position after it, or nullptr.
const char* parse_range(const char* p, short* a, short* b) {
    auto number = [](const char*& q, short* out) {
        if (*q < '0' || *q > '9') return false;
        long v = 0;
        while (*q >= '0' && *q <= '9') {
            v = v * 10 + (*q - '0');
            if (v >= kMaxBits) return false;
            ++q;
        }
        *out = static_cast<short>(v);
        return true;
    };
    if (!number(p, a)) return nullptr;
    if (p[0] != '.' || p[1] != '.') return nullptr;
    p += 2;
    if (!number(p, b)) return nullptr;
    return p;
}

// Parses a comma-separated list of ranges and markers into out[0] = count,
// out[1..] = items.  Markers are accepted only when allow_markers is set.
bool parse_order_list(const char* text, short* out, bool allow_markers) {
    int n = 1;
    const char* p = text;
    while (*p) {
        if (n + 2 >= kMaxOrderEntries) return false;
        if (allow_markers && std::strncmp(p, "'1.'", 4) == 0) {
            out[n++] = KY_BINREP_HIDDEN_ONE;
            p += 4;
        } else if (allow_markers && std::strncmp(p, "'0.'", 4) == 0) {
            out[n++] = KY_BINREP_HIDDEN_ZERO;
            p += 4;
        } else if (allow_markers && std::strncmp(p, "'.'", 3) == 0) {
            out[n++] = KY_BINREP_POINT;
            p += 3;
        } else {
            p = parse_range(p, &out[n], &out[n + 1]);
            if (!p) return false;
            n += 2;
        }
        if (*p == ',') {
            ++p;
            if (!*p) return false;
        } else if (*p) {
            return false;
        }
    }
    out[0] = static_cast<short>(n - 1);
    return n > 1;
}

void prepare_layouts();

// Turns the order texts of the built-in rows into arrays, once per run.
bool prepare_table() {
    if (g_prepared) return g_prepared > 0;
    g_prepared = 1;
    for (int i = 0; i < KY_BINREP_BUILTIN_COUNT; ++i) {
        binrep_desc& d = binrep_descriptions[i];
        const OrderTexts& t = kOrderTexts[i];
        if (d.type == 0) {
            short* io = g_parsed[i][0];
            const char* end = t.integer_order ? parse_range(t.integer_order, &io[0], &io[1]) : nullptr;
            if (!end || *end) {
                g_prepared = -1;
                continue;
            }
            d.integer_order = io;
            continue;
        }
        if (!t.exponent_order) {
            std::printf("Error: exponent_order is NULL for %s\n", d.q_code);
            g_prepared = -1;
            continue;
        }
        if (!t.mantissa_order) {
            std::printf("Error: mantissa_order is NULL for %s\n", d.q_code);
            g_prepared = -1;
            continue;
        }
        if (!parse_order_list(t.exponent_order, g_parsed[i][1], false) ||
            !parse_order_list(t.mantissa_order, g_parsed[i][2], true)) {
            g_prepared = -1;
            continue;
        }
        d.exponent_order = g_parsed[i][1];
        d.mantissa_order = g_parsed[i][2];
    }
    if (g_prepared > 0) prepare_layouts();
    return g_prepared > 0;
}

inline int get_bit(const unsigned char* p, int k) {
    return (p[k >> 3] >> (7 - (k & 7))) & 1;
}

inline void set_bit(unsigned char* p, int k) {
    p[k >> 3] = static_cast<unsigned char>(p[k >> 3] | (0x80u >> (k & 7)));
}

// ---- integers -------------------------------------------------------------

// Byte index of the i-th significant byte (0 = least significant).
struct ByteWalk {
    int ls, step;
    int at(int i) const { return ls + i * step; }
};

bool integer_walk(const binrep_desc* d, ByteWalk* w) {
    if (!d->integer_order) return false;
    int ms = d->integer_order[0], ls = d->integer_order[1];
    int n = d->bytes;
    if (ms < 0 || ls < 0 || ms >= n || ls >= n) return false;
    int span = ms > ls ? ms - ls : ls - ms;
    if (span != n - 1) return false;
    w->ls = ls;
    w->step = ms < ls ? -1 : 1;
    return true;
}

int convert_integer(const binrep_desc* s, const binrep_desc* d, const unsigned char* src,
                    unsigned char* out) {
    ByteWalk ws, wd;
    if (!integer_walk(s, &ws) || !integer_walk(d, &wd)) return 1;
    const int ns = s->bytes, nd = d->bytes;
    const bool src_signed = s->complement == '2';
    const bool dst_signed = d->complement == '2';
    const bool negative = src_signed && (src[ws.at(ns - 1)] & 0x80);
    const int common = ns < nd ? ns : nd;
    for (int i = 0; i < common; ++i) out[wd.at(i)] = src[ws.at(i)];
    const bool dst_top = (out[wd.at(nd - 1)] & 0x80) != 0;

    if (nd == ns) {
        if (!src_signed && dst_signed && dst_top) {
            ++binrep_errors.int_truncations;
            return 1;
        }
    } else if (nd < ns) {
        bool ok = true;
        const unsigned char fill = negative ? 0xFF : 0x00;
        for (int i = nd; i < ns && ok; ++i) ok = src[ws.at(i)] == fill;
        if (negative)
            ok = ok && dst_top;
        else if (dst_signed)
            ok = ok && !dst_top;
        if (!ok) {
            ++binrep_errors.int_truncations;
            return 1;
        }
    } else {
        const unsigned char fill = negative ? 0xFF : 0x00;
        for (int i = ns; i < nd; ++i) out[wd.at(i)] = fill;
    }
    if (negative && !dst_signed) {
        ++binrep_errors.neg_to_unsigned_int_conversions;
        return 1;
    }
    return 0;
}

// ---- reals ----------------------------------------------------------------

enum class Lead { HiddenOne, HiddenZero, Explicit };

// The bit lists of a real descriptor, in the order their meaning needs.
struct RealLayout {
    int exp_width = 0;
    short exp_bits[kMaxExponentBits]; // most significant first
    Lead lead = Lead::Explicit;
    int point = 0;                    // significand digits before the binary point
    int stored = 0;                   // stored mantissa bits
    short man_bits[kMaxBits];         // stored mantissa bits, most significant first
};

bool range_bits(short a, short b, int nbits, short* out, int* n, int cap) {
    if (a < 0 || b < 0 || a >= nbits || b >= nbits) return false;
    const int step = a <= b ? 1 : -1;
    for (int k = a;; k += step) {
        if (*n >= cap) return false;
        out[(*n)++] = static_cast<short>(k);
        if (k == b) break;
    }
    return true;
}

bool real_layout(const binrep_desc* d, RealLayout* L) {
    const int nbits = 8 * d->bytes;
    if (!d->exponent_order || !d->mantissa_order) return false;
    if (d->sign_bit < 0 || d->sign_bit >= nbits) return false;
    if (d->exponent_scale != 1 && d->exponent_scale != 4) return false;
    const short* e = d->exponent_order;
    for (int i = 1; i + 1 <= e[0]; i += 2)
        if (!range_bits(e[i], e[i + 1], nbits, L->exp_bits, &L->exp_width, kMaxExponentBits))
            return false;
    if (L->exp_width == 0) return false;

    const short* m = d->mantissa_order;
    bool marker = false;
    for (int i = 1; i <= m[0];) {
        if (m[i] >= KY_BINREP_HIDDEN_ONE) {
            if (marker) return false;
            marker = true;
            if (m[i] == KY_BINREP_POINT) {
                L->lead = Lead::Explicit;
                L->point = L->stored;
            } else {
                if (i != 1) return false; // a hidden digit leads the significand
                L->lead = m[i] == KY_BINREP_HIDDEN_ONE ? Lead::HiddenOne : Lead::HiddenZero;
                L->point = 1;
            }
            ++i;
        } else {
            if (i + 1 > m[0]) return false;
            if (!range_bits(m[i], m[i + 1], nbits, L->man_bits, &L->stored, kMaxBits)) return false;
            i += 2;
        }
    }
    // One digit before the point keeps the exponent arithmetic exact for
    // every format we know; a radix-16 exponent needs a 0.f fraction.
    if (!marker || L->point != 1 || L->stored == 0) return false;
    if (d->exponent_scale != 1 && L->lead != Lead::HiddenZero) return false;
    return true;
}

enum class Kind { Zero, Finite, Inf, NaN };

struct RealValue {
    int sign = 0;
    Kind kind = Kind::Zero;
    long long exp2 = 0;       // Finite: value = 1.bits x 2^exp2
    int nbits = 0;
    unsigned char bits[kMaxBits + 1]; // Finite: bits after the leading 1; NaN: payload (first nbits)
};

void decode_real(const binrep_desc* d, const RealLayout& L, const unsigned char* src, RealValue* v) {
    v->nbits = 0;
    v->sign = get_bit(src, d->sign_bit);
    long long e = 0;
    for (int i = 0; i < L.exp_width; ++i) e = e * 2 + get_bit(src, L.exp_bits[i]);
    const long long emax = (1LL << L.exp_width) - 1;

    // Significand digits with the point after the first one.
    unsigned char sig[kMaxBits + 1];
    int n = 0;
    if (L.lead != Lead::Explicit) sig[n++] = L.lead == Lead::HiddenOne ? 1 : 0;
    for (int i = 0; i < L.stored; ++i) sig[n++] = static_cast<unsigned char>(get_bit(src, L.man_bits[i]));

    long long e_eff = e;
    switch (d->real_family) {
    case KY_REAL_IEEE:
        if (e == emax) {
            v->nbits = 0;
            bool any = false;
            for (int i = L.point; i < n; ++i) {
                v->bits[v->nbits++] = sig[i];
                any = any || sig[i];
            }
            v->kind = any ? Kind::NaN : Kind::Inf;
            return;
        }
        if (e == 0) {
            e_eff = 1;
            if (L.lead == Lead::HiddenOne) sig[0] = 0;
        }
        break;
    case KY_REAL_VAX:
        if (e == 0) {
            v->kind = v->sign ? Kind::NaN : Kind::Zero; // sign set: reserved operand
            v->nbits = 0;
            return;
        }
        break;
    default:
        break;
    }
    int first = 0;
    while (first < n && !sig[first]) ++first;
    if (first == n) {
        v->kind = Kind::Zero;
        return;
    }
    v->kind = Kind::Finite;
    v->exp2 = (e_eff - d->bias) * d->exponent_scale + (L.point - 1 - first);
    v->nbits = 0;
    for (int i = first + 1; i < n; ++i) v->bits[v->nbits++] = sig[i];
}

void put_exponent(const RealLayout& L, long long e, unsigned char* out) {
    for (int i = L.exp_width - 1; i >= 0; --i) {
        if (e & 1) set_bit(out, L.exp_bits[i]);
        e >>= 1;
    }
}

int encode_real(const binrep_desc* d, const RealLayout& L, const RealValue& v, unsigned char* out) {
    const bool ieee = d->real_family == KY_REAL_IEEE;
    const long long emax = (1LL << L.exp_width) - 1;
    const int frac0 = L.lead == Lead::Explicit ? L.point : 0; // first stored fraction bit
    auto sign = [&] {
        if (v.sign) set_bit(out, d->sign_bit);
    };
    auto infinity = [&] {
        put_exponent(L, emax, out);
        if (L.lead == Lead::Explicit) set_bit(out, L.man_bits[L.point - 1]);
        sign();
    };

    switch (v.kind) {
    case Kind::Zero:
        if (ieee) sign();
        return 0;
    case Kind::Inf:
        if (!ieee) {
            ++binrep_errors.exponent_overflows;
            return 1;
        }
        infinity();
        return 0;
    case Kind::NaN: {
        if (!ieee) {
            ++binrep_errors.exponent_overflows;
            return 1;
        }
        infinity();
        bool any = false;
        for (int i = 0; i < v.nbits && frac0 + i < L.stored; ++i)
            if (v.bits[i]) {
                set_bit(out, L.man_bits[frac0 + i]);
                any = true;
            }
        if (!any) set_bit(out, L.man_bits[frac0]); // keep it a NaN: set the quiet bit
        return 0;
    }
    case Kind::Finite:
        break;
    }

    // Field e and the index `lead` of the leading 1 among the significand
    // digits (hidden digit included), so that 1.bits x 2^X is represented.
    long long e;
    const int s = d->exponent_scale;
    if (L.lead == Lead::HiddenZero) {
        long long q = v.exp2 >= 0 ? v.exp2 / s : -((-v.exp2 + s - 1) / s); // floor(X / s)
        e = q + 1 + d->bias;
    } else {
        e = v.exp2 + d->bias;
    }
    if (ieee ? e >= emax : e > emax) {
        ++binrep_errors.exponent_overflows;
        if (ieee) infinity();
        return 1;
    }
    long long e_eff = e;
    if (ieee && e <= 0) {
        e = 0; // gradual underflow: a denormal
        e_eff = 1;
    } else if (e < 0 || (e == 0 && d->real_family == KY_REAL_VAX)) {
        ++binrep_errors.exponent_underflows;
        return 1;
    }
    long long lead = (e_eff - d->bias) * s - v.exp2;
    // Stored digit index of the leading 1 (the hidden digit is not stored).
    long long at = L.lead == Lead::Explicit ? lead : lead - 1;
    if (at >= L.stored) {
        ++binrep_errors.exponent_underflows; // every significant bit falls off
        if (ieee) sign();
        return 1;
    }
    put_exponent(L, e, out);
    if (at >= 0) set_bit(out, L.man_bits[at]);
    bool lost = false;
    for (int i = 0; i < v.nbits; ++i) {
        const long long k = at + 1 + i;
        if (!v.bits[i]) continue;
        if (k < L.stored)
            set_bit(out, L.man_bits[k]);
        else
            lost = true;
    }
    if (lost) ++binrep_errors.precision_losses;
    sign();
    return 0;
}

// Layouts of the built-in real rows, made once with the parsed orders.
RealLayout g_layouts[KY_BINREP_BUILTIN_COUNT];
bool g_layout_ok[KY_BINREP_BUILTIN_COUNT];

void prepare_layouts() {
    for (int i = 0; i < KY_BINREP_BUILTIN_COUNT; ++i)
        g_layout_ok[i] = binrep_descriptions[i].type == 1 && real_layout(&binrep_descriptions[i], &g_layouts[i]);
}

const RealLayout* layout_of(const binrep_desc* d, RealLayout* scratch) {
    for (int i = 0; i < KY_BINREP_BUILTIN_COUNT; ++i)
        if (d == &binrep_descriptions[i]) return g_layout_ok[i] ? &g_layouts[i] : nullptr;
    *scratch = RealLayout();
    return real_layout(d, scratch) ? scratch : nullptr;
}

int convert_real(const binrep_desc* s, const binrep_desc* d, const unsigned char* src, unsigned char* out) {
    RealLayout scratch_s, scratch_d;
    const RealLayout* ls = layout_of(s, &scratch_s);
    const RealLayout* ld = layout_of(d, &scratch_d);
    if (!ls || !ld) return 1;
    RealValue v;
    decode_real(s, *ls, src, &v);
    return encode_real(d, *ld, v, out);
}

// The size field is signed 8 bits: anything but 1..127 is a broken descriptor.
bool valid_size(const binrep_desc* d) {
    return d->bytes >= 1;
}

// Copies text into a new KyMalloc block; no memory ends the program, as
// for every small copy in the library.
char* copy_text(const char* text) {
    size_t n = std::strlen(text) + 1;
    char* p = KyMalloc(static_cast<long>(n));
    if (!p) KylOutOfMemory();
    std::memcpy(p, text, n);
    return p;
}

void* alloc_or_die(long bytes) {
    void* p = KyMalloc(bytes);
    if (!p) KylOutOfMemory();
    return p;
}

} // namespace

binrep_desc binrep_descriptions[KY_BINREP_BUILTIN_COUNT] = {
    {"UINT1", 1, 0, -1, '0', nullptr, 0, nullptr, nullptr, 0, 0, 0},
    {"INT1", 1, 0, -1, '2', nullptr, 0, nullptr, nullptr, 0, 0, 0},
    {"MSB_UINT2", 2, 0, -1, '0', nullptr, 0, nullptr, nullptr, 0, 0, 0},
    {"MSB_UINT4", 4, 0, -1, '0', nullptr, 0, nullptr, nullptr, 0, 0, 0},
    {"MSB_UINT8", 8, 0, -1, '0', nullptr, 0, nullptr, nullptr, 0, 0, 0},
    {"MSB_INT2", 2, 0, -1, '2', nullptr, 0, nullptr, nullptr, 0, 0, 0},
    {"MSB_INT4", 4, 0, -1, '2', nullptr, 0, nullptr, nullptr, 0, 0, 0},
    {"MSB_INT8", 8, 0, -1, '2', nullptr, 0, nullptr, nullptr, 0, 0, 0},
    {"LSB_UINT2", 2, 0, -1, '0', nullptr, 0, nullptr, nullptr, 0, 0, 0},
    {"LSB_UINT4", 4, 0, -1, '0', nullptr, 0, nullptr, nullptr, 0, 0, 0},
    {"LSB_UINT8", 8, 0, -1, '0', nullptr, 0, nullptr, nullptr, 0, 0, 0},
    {"LSB_INT2", 2, 0, -1, '2', nullptr, 0, nullptr, nullptr, 0, 0, 0},
    {"LSB_INT4", 4, 0, -1, '2', nullptr, 0, nullptr, nullptr, 0, 0, 0},
    {"LSB_INT8", 8, 0, -1, '2', nullptr, 0, nullptr, nullptr, 0, 0, 0},
    {"IEEE_REAL4", 4, 1, 0, '0', nullptr, 127, nullptr, nullptr, 0, KY_REAL_IEEE, 1},
    {"IEEE_REAL8", 8, 1, 0, '0', nullptr, 1023, nullptr, nullptr, 0, KY_REAL_IEEE, 1},
    {"IEEE_REAL10", 10, 1, 0, '0', nullptr, 16383, nullptr, nullptr, 0, KY_REAL_IEEE, 1},
    {"VAXF_REAL4", 4, 1, 8, '0', nullptr, 129, nullptr, nullptr, 0, KY_REAL_VAX, 1},
    {"VAXD_REAL8", 8, 1, 8, '0', nullptr, 129, nullptr, nullptr, 0, KY_REAL_VAX, 1},
    {"VAXG_REAL8", 8, 1, 8, '0', nullptr, 1025, nullptr, nullptr, 0, KY_REAL_VAX, 1},
    {"VAXH_REAL16", 16, 1, 8, '0', nullptr, 16385, nullptr, nullptr, 0, KY_REAL_VAX, 1},
    {"PC_REAL4", 4, 1, 24, '0', nullptr, 127, nullptr, nullptr, 0, KY_REAL_IEEE, 1},
    {"PC_REAL8", 8, 1, 56, '0', nullptr, 1023, nullptr, nullptr, 0, KY_REAL_IEEE, 1},
    {"PC_REAL10", 10, 1, 72, '0', nullptr, 16383, nullptr, nullptr, 0, KY_REAL_IEEE, 1},
    // IBM hexadecimal reals: sign, 7-bit excess-64 power of 16, 0.f fraction.
    {"IBM_REAL4", 4, 1, 0, '0', nullptr, 64, nullptr, nullptr, 0, KY_REAL_IBM, 4},
    {"IBM_REAL8", 8, 1, 0, '0', nullptr, 64, nullptr, nullptr, 0, KY_REAL_IBM, 4},
};

const ky_PDS_data_type_info KyPDS_data_type_info[KY_PDS_DATA_TYPE_COUNT] = {
    {99, "ASCII_REAL", 99, 0},
    {1, "ASCII_INTEGER", 1, 0},
    {2, "ASCII_COMPLEX", 2, 0},
    {28, "ASCII_BIT_STRING", 28, 0},
    {29, "BCD", 28, 0},
    {29, "BINARY CODED DECIMAL", 28, 1},
    {29, "BINARY_CODED_DECIMAL", 28, 1},
    {3, "BIT_STRING", 28, 1},
    {4, "BOOLEAN", 1, 0},
    {5, "CHARACTER", 5, 0},
    {6, "COMPLEX", 2, 1},
    {7, "DATE", 7, 0},
    {8, "FLOAT", 99, 1},
    {9, "IBM_COMPLEX", 2, 0},
    {10, "IBM_INTEGER", 1, 0},
    {27, "IBM_REAL", 99, 0},
    {11, "IBM_UNSIGNED_INTEGER", 1, 0},
    {6, "IEEE_COMPLEX", 2, 0},
    {8, "IEEE_REAL", 99, 0},
    {16, "INTEGER", 1, 1},
    {13, "LSB_BIT_STRING", 28, 0},
    {14, "LSB_INTEGER", 1, 0},
    {15, "LSB_UNSIGNED_INTEGER", 1, 0},
    {6, "MAC_COMPLEX", 2, 1},
    {16, "MAC_INTEGER", 1, 1},
    {8, "MAC_REAL", 99, 1},
    {17, "MAC_UNSIGNED_INTEGER", 1, 1},
    {3, "MSB_BIT_STRING", 28, 0},
    {16, "MSB_INTEGER", 1, 0},
    {17, "MSB_UNSIGNED_INTEGER", 1, 0},
    {18, "PC_COMPLEX", 2, 0},
    {14, "PC_INTEGER", 1, 1},
    {19, "PC_REAL", 99, 0},
    {15, "PC_UNSIGNED_INTEGER", 1, 1},
    {8, "REAL", 99, 1},
    {6, "SUN_COMPLEX", 2, 1},
    {16, "SUN_INTEGER", 1, 1},
    {8, "SUN_REAL", 99, 1},
    {17, "SUN_UNSIGNED_INTEGER", 1, 1},
    {20, "TIME", 20, 0},
    {17, "UNSIGNED_INTEGER", 1, 1},
    {13, "VAX_BIT_STRING", 28, 1},
    {21, "VAX_COMPLEX", 2, 0},
    {22, "VAX_DOUBLE", 99, 1},
    {14, "VAX_INTEGER", 1, 1},
    {22, "VAX_REAL", 99, 0},
    {15, "VAX_UNSIGNED_INTEGER", 1, 1},
    {25, "VAXG_COMPLEX", 2, 0},
    {26, "VAXG_REAL", 99, 0},
    {0, "\"N/A\"", 0, 0},
};

binrep_desc* KylFindBinrepDescrip(const char* q_code) {
    if (!q_code || !*q_code) return nullptr;
    prepare_table();
    for (binrep_desc& d : binrep_descriptions)
        if (std::strcmp(d.q_code, q_code) == 0) return &d;

    // A dynamic integer: MSB_INTn, MSB_UINTn, LSB_INTn, LSB_UINTn.
    const char* in = std::strstr(q_code, "INT");
    if (!in) return nullptr;
    const char* p = in + 3;
    if (*p < '0' || *p > '9') return nullptr;
    long n = 0;
    while (*p >= '0' && *p <= '9') {
        n = n * 10 + (*p - '0');
        if (n > KY_BINREP_MAX_BYTES) return nullptr; // the size field holds no more
        ++p;
    }
    if (n < 1) return nullptr;
    char complement;
    if (std::strstr(q_code, "_UINT"))
        complement = '0';
    else if (std::strstr(q_code, "_INT"))
        complement = '2';
    else
        return nullptr;
    short ms, ls;
    if (std::strncmp(q_code, "MSB_", 4) == 0) {
        ms = 0;
        ls = static_cast<short>(n - 1);
    } else if (std::strncmp(q_code, "LSB_", 4) == 0) {
        ms = static_cast<short>(n - 1);
        ls = 0;
    } else {
        return nullptr;
    }
    auto* d = static_cast<binrep_desc*>(alloc_or_die(sizeof(binrep_desc)));
    d->q_code = copy_text(q_code);
    d->bytes = static_cast<signed char>(n);
    d->type = 0;
    d->sign_bit = 0;
    d->complement = complement;
    d->integer_order = static_cast<short*>(alloc_or_die(2 * sizeof(short)));
    d->integer_order[0] = ms;
    d->integer_order[1] = ls;
    d->is_dynamic = 1;
    return d;
}

binrep_desc* KylCopyBinrepDescrip(binrep_desc* desc) {
    if (!desc || !desc->is_dynamic) return desc;
    auto* d = static_cast<binrep_desc*>(alloc_or_die(sizeof(binrep_desc)));
    *d = *desc;
    d->q_code = desc->q_code ? copy_text(desc->q_code) : nullptr;
    auto copy_order = [](const short* a, long n) -> short* {
        if (!a) return nullptr;
        auto* c = static_cast<short*>(alloc_or_die(n * static_cast<long>(sizeof(short))));
        std::memcpy(c, a, static_cast<size_t>(n) * sizeof(short));
        return c;
    };
    d->integer_order = copy_order(desc->integer_order, 2);
    d->exponent_order = desc->exponent_order ? copy_order(desc->exponent_order, desc->exponent_order[0] + 1) : nullptr;
    d->mantissa_order = desc->mantissa_order ? copy_order(desc->mantissa_order, desc->mantissa_order[0] + 1) : nullptr;
    return d;
}

void KylFreeBinrepDescrip(binrep_desc* desc) {
    if (!desc || !desc->is_dynamic) return;
    KyFree(const_cast<char*>(desc->q_code));
    KyFree(desc->integer_order);
    KyFree(desc->exponent_order);
    KyFree(desc->mantissa_order);
    KyFree(desc);
}

int BinrepConvert(binrep_desc* src_descrip, binrep_desc* dst_descrip, PTR srcp, PTR dstp) {
    if (!src_descrip || !dst_descrip || !srcp || !dstp) return 1;
    if (src_descrip->type != dst_descrip->type) return 1;
    if (src_descrip->type > 1) return 1; // no such class
    if (!prepare_table()) return 1;
    if (!valid_size(src_descrip) || !valid_size(dst_descrip)) return 1;

    // Work on a copy so that the source and the destination may overlap.
    unsigned char src[KY_BINREP_MAX_BYTES];
    unsigned char out[KY_BINREP_MAX_BYTES];
    std::memcpy(src, srcp, static_cast<size_t>(src_descrip->bytes));
    if (src_descrip == dst_descrip) {
        std::memcpy(dstp, src, static_cast<size_t>(src_descrip->bytes));
        return 0;
    }
    std::memset(out, 0, sizeof out);
    int rc = src_descrip->type == 0 ? convert_integer(src_descrip, dst_descrip, src, out)
                                    : convert_real(src_descrip, dst_descrip, src, out);
    std::memcpy(dstp, out, static_cast<size_t>(dst_descrip->bytes));
    return rc;
}

int KylResetBinrepErrors(void) {
    binrep_errors = binrep_error_counts{0, 0, 0, 0, 0};
    return 0;
}

int KylReportBinrepErrors(const char* proc_name) {
    const binrep_error_counts& c = binrep_errors;
    if (!c.int_truncations && !c.neg_to_unsigned_int_conversions && !c.precision_losses &&
        !c.exponent_overflows && !c.exponent_underflows)
        return 0;
    constexpr size_t kReportSize = 128; // longer reports are cut
    char text[kReportSize];
    size_t len = 0;
    auto add = [&](const char* fmt, const char* s, unsigned long v) {
        if (len + 1 >= kReportSize) return;
        int w = s ? std::snprintf(text + len, kReportSize - len, fmt, s)
                  : std::snprintf(text + len, kReportSize - len, fmt, v);
        if (w > 0) len = std::min(len + static_cast<size_t>(w), kReportSize - 1);
    };
    text[0] = '\0';
    if (proc_name) add("%s: ", proc_name, 0);
    if (c.int_truncations) add("int_truncations = %lu  ", nullptr, c.int_truncations);
    if (c.neg_to_unsigned_int_conversions)
        add("neg_to_unsigned_int_conversions = %lu  ", nullptr, c.neg_to_unsigned_int_conversions);
    if (c.precision_losses) add("precision_losses = %lu  ", nullptr, c.precision_losses);
    if (c.exponent_overflows) add("exponent_overflows = %lu  ", nullptr, c.exponent_overflows);
    if (c.exponent_underflows) add("exponent_underflows = %lu  ", nullptr, c.exponent_underflows);
    std::snprintf(error_string, kReportSize, "%s", text);
    ky_errno = KY_INFO_BINREP_COUNTERS;
    KyReportError(error_string);
    return 0;
}

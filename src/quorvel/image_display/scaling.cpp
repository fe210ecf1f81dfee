// scaling.cpp - sample scaling and the display image.
//
// Samples become 8-bit display values: 8-bit samples as they are (signed
// ones, such as a qube core's signed bytes, shifted by 128 so that -128 is
// black and 127 white; an image's bytes are unsigned whatever sign its label
// gives them, as the object access library delivers them), wider ones
// linearly from a minimum m (black) to a maximum M (white).  m and M come
// from the label's MINIMUM and MAXIMUM or from a scan of the samples.
// Samples outside [m, M] are clamped to 0 and 255 rather than wrapped
// through their low 8 bits, NaN shows black, and 32- and 64-bit integers are
// scaled as integers (only real SAMPLE_TYPEs are read as IEEE reals).
//
// 8- and 16-bit samples are mapped through a lookup table, so that a large
// image costs one table read per sample.  Images held by an image handle
// rather than in memory are read in strips, so that the samples of a large
// image are never all in memory beside the display image.
#include <algorithm>
#include <bit>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "ky_image.h"
#include "fill_workers.h"
#include "image_display.h"
#include "qube_state.h"


namespace {

// Display value of a quotient (v - m) / d: truncated toward zero and clamped;
// NaN and everything below 0 give 0.
inline unsigned char clamp_quotient(double q)
{
    if (!(q > 0.0))
        return 0;
    if (q >= 255.0)
        return 255;
    return static_cast<unsigned char>(static_cast<int>(q));
}

template <typename T>
T load(const char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Scan start values: a maximum of 0 and a minimum of 32767 (16 bits) or
// 999999 (reals), as the viewer has always begun.
constexpr double kScanMin16 = 32767.0;
constexpr double kScanMinReal = 999999.0;
// 32-bit signed reals at or below this are fill values, left out of the
// minimum (-2.147483e9 as a single-precision value).
constexpr float kRealFillLimit = -2.147483e9f;

// The key of a sample in the comparisons below: an integer as it is, a
// real as its bits, so that every test is an integer compare and the loops
// run on vectors (a compare of reals must allow for NaN sample by sample).
template <typename T>
using SampleKey = std::conditional_t<std::is_floating_point_v<T>, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>, T>;

template <typename T>
[[gnu::always_inline]] inline SampleKey<T> key_of(T x)
{
    if constexpr (std::is_floating_point_v<T>)
        return std::bit_cast<SampleKey<T>>(x);
    else
        return x;
}

// An image's markers as samples of the host type T hold them, in eight
// slots filled by repeating the first, so that the test of a sample is
// eight compares without a branch, inside the loop that scans or maps it:
// one pass over the samples, not a second one for the markers.  A real
// marker is its bits (a zero both zeros; a NaN, which equals nothing,
// none).
template <typename T>
struct SampleMarks {
    using Sample = T;
    static constexpr int kSlots = 8;
    SampleKey<T> v[kSlots] = {};
    int n = 0;  // slots in use (has() is for n > 0); -1 when no list says the markers

    explicit SampleMarks(const QlImageMarks* marks)
    {
        if (!marks)
            return;
        T values[QlImageMarks::kMost];
        const int given = marks->sample_values(values);
        if (given < 0) {
            n = -1;
            return;
        }
        for (int i = 0; i < given && n < kSlots; ++i) {
            const T x = values[i];
            if (x != x)
                continue;
            v[n++] = key_of(x);
            if constexpr (std::is_floating_point_v<T>) {
                if (x == 0 && n < kSlots)
                    v[n++] = key_of(T(-x));
            }
        }
        for (int i = std::max(n, 1); i < kSlots; ++i)
            v[i] = v[0];
    }
    [[gnu::always_inline]] bool has(T x) const
    {
        const SampleKey<T> k = key_of(x);
        return (k == v[0]) | (k == v[1]) | (k == v[2]) | (k == v[3]) | (k == v[4]) | (k == v[5]) | (k == v[6]) |
               (k == v[7]);
    }
};

}  // namespace

ql_sample_kind ql_sample_kind_of(OBJDESC* image_node, int sign)
{
    char* type = nullptr;
    if (image_node && KyKwdValuetoStr("SAMPLE_TYPE", image_node, &type) == 0 && type) {
        if (std::strstr(type, "REAL") || std::strstr(type, "FLOAT"))
            return QL_SAMPLES_REAL;
        return std::strstr(type, "UNSIGNED") ? QL_SAMPLES_UNSIGNED : QL_SAMPLES_SIGNED;
    }
    return sign ? QL_SAMPLES_SIGNED : QL_SAMPLES_UNSIGNED;
}

ql_sample_kind ql_istate_sample_kind(const Istate* istate)
{
    if ((istate->sample_bits == 32 || istate->sample_bits == 64) && !istate->int_samples)
        return QL_SAMPLES_REAL;
    return istate->sign ? QL_SAMPLES_SIGNED : QL_SAMPLES_UNSIGNED;
}

// ---------------------------------------------------------------------------
// The image's no-data values

QlImageMarks ql_image_marks(OBJDESC* image_node, long bits, ql_sample_kind kind, OBJDESC* label_node)
{
    static const char* const image_names[] = {"MISSING_CONSTANT", "INVALID_CONSTANT", "NULL", "CORE_NULL"};
    // A qube's band image carries the core's special values (CORE_NULL and
    // the six saturations and thresholds), put there when the band is read.
    bool qube_band = false;
    for (int k = 1; k < 7 && !qube_band; ++k) {
        char* v = nullptr;
        qube_band = image_node && KyKwdValuetoStr(qube_special_names[k], image_node, &v) == 0;
    }
    const char* const* names = qube_band ? qube_special_names : image_names;
    const int count = qube_band ? 7 : int(std::size(image_names));
    const char* raw[7] = {};
    for (int k = 0; k < count; ++k) {
        char* v = nullptr;
        if (image_node && KyKwdValuetoStr(names[k], image_node, &v) == 0)
            raw[k] = v;
    }
    QlImageMarks::Item item;
    item.kind = kind == QL_SAMPLES_REAL ? QlImageMarks::REAL
              : kind == QL_SAMPLES_SIGNED ? QlImageMarks::SIGNED
                                          : QlImageMarks::UNSIGNED;
    item.bits = bits == 8 || bits == 16 || bits == 32 || bits == 64 ? bits : 0;
    item.binary = true;
    // A VAX real's based constant is the VAX real of those bits, whatever
    // the samples became when read: the type the label gives decides.
    char* sample_type = nullptr;
    OBJDESC* typed = label_node ? label_node : image_node;
    const bool type_given = typed && KyKwdValuetoStr("SAMPLE_TYPE", typed, &sample_type) == 0 && sample_type;
    if (kind == QL_SAMPLES_REAL && type_given)
        item.vax = cv_detail::vax_real_type(sample_type);
    // An image's bytes read unsigned although the label gives them a sign:
    // the label's constants may be written in its signed type.
    item.signed_type_bytes = bits == 8 && kind == QL_SAMPLES_UNSIGNED && type_given &&
                             QlImageMarks::kind_of(sample_type) == QlImageMarks::SIGNED;
    if (kind == QL_SAMPLES_REAL && (bits == 32 || bits == 64)) {
        // The samples are in the host's order by now; a based constant is
        // the real's bit pattern, read most significant digit first.
        item.number.how = cv_detail::ItemNumber::IEEE;
        item.number.msb = true;
        item.number.size = bits / 8;
    }
    return QlImageMarks(raw, names, count, item);
}

OBJDESC* ql_displayed_image_node(Lstate* l)
{
    OBJDESC* described = l && l->oop ? l->oop->odltree : nullptr;
    char* probe = nullptr;
    if (!described || KyKwdValuetoStr("SAMPLE_TYPE", described, &probe) != 0)
        described = l ? l->op : nullptr;
    return described;
}

ql_sample_kind ql_displayed_sample_kind(Lstate* l, const Istate* i)
{
    return ql_sample_kind_of(ql_displayed_image_node(l), i ? i->sign : 0);
}

int ql_sample_mark(const QlImageMarks& m, const char* p, long bits, ql_sample_kind kind)
{
    const bool sgn = kind == QL_SAMPLES_SIGNED;
    switch (bits) {
    case 8: return sgn ? m.of_signed(load<int8_t>(p)) : m.of_unsigned(load<uint8_t>(p));
    case 16: return sgn ? m.of_signed(load<int16_t>(p)) : m.of_unsigned(load<uint16_t>(p));
    case 32:
        if (kind == QL_SAMPLES_REAL)
            return m.of_real(load<float>(p));
        return sgn ? m.of_signed(load<int32_t>(p)) : m.of_unsigned(load<uint32_t>(p));
    case 64:
        if (kind == QL_SAMPLES_REAL)
            return m.of_real(load<double>(p));
        return sgn ? m.of_signed(long(load<int64_t>(p))) : m.of_unsigned((unsigned long)load<uint64_t>(p));
    default: return QlImageMarks::VALUE;
    }
}

// ---------------------------------------------------------------------------
// Scans

QlScan::QlScan(long b, ql_sample_kind k) : bits(b), kind(k)
{
    if (bits == 16) {
        hi = 0.0;
        lo = kScanMin16;
        any = true;
    } else if (kind == QL_SAMPLES_REAL) {
        hi = 0.0;
        lo = kScanMinReal;
        any = true;
    } else {
        lo = hi = 0.0;  // integers of 8, 32 and 64 bits start from their first sample
    }
}

namespace {

// The scan of samples of type T that leaves out and counts the markers in
// the same loop as the minimum and maximum.
template <typename T>
void scan_marked(QlScan& scan, const SampleMarks<T>& marks, const char* s, long count)
{
    long left = 0;
    if constexpr (sizeof(T) == 2) {
        // Without branches, so that the loop runs on vectors: a marker
        // takes the far end of the range, which moves nothing.
        // (A select feeding a minimum is written as masks: the compiler
        // does not take a selected value into a reduction.)
        const SampleMarks<T> mk = marks;
        constexpr T kMax = std::numeric_limits<T>::max(), kMin = std::numeric_limits<T>::min();
        T mn = kMax, mx = kMin;
        int32_t marked = 0;
        for (long i = 0; i < count; ++i) {
            const T v = load<T>(s + 2 * i);
            const int32_t m = mk.has(v);
            marked += m;
            const T mask = T(-(m ^ 1));  // all ones for a value
            mn = std::min(mn, T((v & mask) | (kMax & ~mask)));
            mx = std::max(mx, T((v & mask) | (kMin & ~mask)));
        }
        left = marked;
        scan.lo = std::min(scan.lo, double(mn));
        scan.hi = std::max(scan.hi, double(mx));
    } else if constexpr (std::is_floating_point_v<T>) {
        // Also without branches, on integer keys that order as the reals
        // do (the bits, the negative ones' turned round): NaN and
        // infinities are left out, and a signed image's fill values out of
        // the minimum.
        using Key = SampleKey<T>;
        using Ordered = std::make_signed_t<Key>;
        constexpr int kTop = 8 * sizeof(T) - 1;
        constexpr Key kExponent = sizeof(T) == 4 ? Key(0x7F800000u) : Key(0x7FF0000000000000ull);
        const auto ordered = [](Key b) {
            const Ordered o = Ordered(b);
            return Ordered(o ^ ((o >> kTop) & std::numeric_limits<Ordered>::max()));
        };
        const Ordered fill = sizeof(T) == 4 && scan.signed_real ? ordered(key_of(T(kRealFillLimit)))
                                                                : std::numeric_limits<Ordered>::min();
        const Ordered none_lo = std::numeric_limits<Ordered>::max(), none_hi = std::numeric_limits<Ordered>::min();
        const SampleMarks<T> mk = marks;
        Ordered mn = none_lo, mx = none_hi;
        Ordered marked = 0;
        for (long i = 0; i < count; ++i) {
            const Key b = load<Key>(s + sizeof(T) * i);
            const Ordered m = mk.has(std::bit_cast<T>(b));
            marked += m;
            const Ordered o = ordered(b);
            const Ordered use = -((m ^ 1) & Ordered((b & kExponent) != kExponent));  // all ones for a value
            const Ordered low = -Ordered(o > fill) & use;
            mx = std::max(mx, (o & use) | (none_hi & ~use));
            mn = std::min(mn, (o & low) | (none_lo & ~low));
        }
        left = long(marked);
        // The keys back into reals (turning round is its own inverse).
        if (mx != none_hi)
            scan.hi = std::max(scan.hi, double(std::bit_cast<T>(Key(ordered(Key(mx))))));
        if (mn != none_lo)
            scan.lo = std::min(scan.lo, double(std::bit_cast<T>(Key(ordered(Key(mn))))));
    } else {
        for (long i = 0; i < count; ++i) {
            const T x = load<T>(s + sizeof(T) * i);
            if (marks.has(x)) {
                ++left;
                continue;
            }
            const double v = double(x);
            if (!scan.any) {
                scan.lo = scan.hi = v;
                scan.any = true;
            }
            scan.lo = std::min(scan.lo, v);
            scan.hi = std::max(scan.hi, v);
        }
    }
    scan.left_out += left;
}

// Calls f with a SampleMarks of the host type the samples of `bits` and
// `kind` have; false (f not called) when the markers are no list of such
// values or the samples no such type.
template <typename F>
bool with_sample_marks(const QlImageMarks* marks, long bits, ql_sample_kind kind, F&& f)
{
    auto go = [&](auto sample) {
        using T = decltype(sample);
        const SampleMarks<T> m(marks);
        if (m.n < 0)
            return false;
        f(m);
        return true;
    };
    const bool sgn = kind == QL_SAMPLES_SIGNED;
    switch (bits) {
    case 8: return sgn ? go(int8_t{}) : go(uint8_t{});
    case 16: return sgn ? go(int16_t{}) : go(uint16_t{});
    case 32: return kind == QL_SAMPLES_REAL ? go(float{}) : sgn ? go(int32_t{}) : go(uint32_t{});
    case 64: return kind == QL_SAMPLES_REAL ? go(double{}) : sgn ? go(int64_t{}) : go(uint64_t{});
    default: return false;
    }
}

}  // namespace

void QlScan::add(const char* s, long count)
{
    if (!marks || !marks->any()) {
        add_values(s, count);
        return;
    }
    if (with_sample_marks(marks, bits, kind, [&](const auto& m) {
            if (m.n == 0)
                add_values(s, count);  // no sample can be a marker
            else
                scan_marked(*this, m, s, count);
        }))
        return;
    // Markers no list of samples says (a double matched at single
    // precision): each sample asked in turn.
    const long size = bits / 8;
    constexpr long kBlock = 4096;
    alignas(8) char kept[kBlock * 8];
    long n = 0;
    for (long i = 0; i < count; ++i) {
        const char* p = s + i * size;
        if (ql_sample_mark(*marks, p, bits, kind) != QlImageMarks::VALUE) {
            ++left_out;
            continue;
        }
        std::memcpy(kept + n * size, p, size_t(size));
        if (++n == kBlock) {
            add_values(kept, n);
            n = 0;
        }
    }
    add_values(kept, n);
}

void QlScan::add_values(const char* s, long count)
{
    if (count <= 0)
        return;
    if (bits == 16) {
        // Plain loops over aligned samples, which the compiler turns into
        // vector minimum and maximum.
        int l = int(lo), h = int(hi);
        if (reinterpret_cast<uintptr_t>(s) % alignof(uint16_t) == 0) {
            if (kind == QL_SAMPLES_UNSIGNED) {
                const uint16_t* p = reinterpret_cast<const uint16_t*>(s);
                for (long i = 0; i < count; ++i) {
                    h = std::max(h, int(p[i]));
                    l = std::min(l, int(p[i]));
                }
            } else {
                const int16_t* p = reinterpret_cast<const int16_t*>(s);
                for (long i = 0; i < count; ++i) {
                    h = std::max(h, int(p[i]));
                    l = std::min(l, int(p[i]));
                }
            }
        } else {
            for (long i = 0; i < count; ++i) {
                const int v = kind == QL_SAMPLES_UNSIGNED ? int(load<uint16_t>(s + 2 * i)) : int(load<int16_t>(s + 2 * i));
                h = std::max(h, v);
                l = std::min(l, v);
            }
        }
        lo = double(l);
        hi = double(h);
        return;
    }
    if (kind == QL_SAMPLES_REAL) {
        const bool leave_out_fill = bits == 32 && signed_real;
        for (long i = 0; i < count; ++i) {
            const double v = bits == 32 ? double(load<float>(s + 4 * i)) : load<double>(s + 8 * i);
            if (!std::isfinite(v))
                continue;
            if (v > hi)
                hi = v;
            if (v < lo && !(leave_out_fill && float(v) <= kRealFillLimit))
                lo = v;
        }
        return;
    }
    for (long i = 0; i < count; ++i) {
        double v;
        switch (bits) {
        case 8: v = kind == QL_SAMPLES_SIGNED ? double(load<int8_t>(s + i)) : double(load<uint8_t>(s + i)); break;
        case 32: v = kind == QL_SAMPLES_SIGNED ? double(load<int32_t>(s + 4 * i)) : double(load<uint32_t>(s + 4 * i)); break;
        default: v = kind == QL_SAMPLES_SIGNED ? double(load<int64_t>(s + 8 * i)) : double(load<uint64_t>(s + 8 * i)); break;
        }
        if (!any) {
            lo = hi = v;
            any = true;
        }
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
}

ql_scale_range QlScan::range() const
{
    ql_scale_range r;
    r.m = lo;
    r.M = hi;
    r.valid = any;
    return r;
}

ql_scale_range ql_choose_range(long bits, ql_sample_kind kind, long* mini, long* maxi, const QlScan* scan)
{
    ql_scale_range r;
    if (*mini != -1 && *maxi != -1) {
        r.m = double(*mini);
        r.M = double(*maxi);
        r.valid = true;
        return r;
    }
    if (!scan)
        return r;
    r = scan->range();
    if (bits == 16 && r.valid) {
        *mini = long(r.m);
        *maxi = long(r.M);
    }
    (void)kind;
    return r;
}

// ---------------------------------------------------------------------------
// The scaler

namespace {
template <typename T>
long map_wide(const char* s, long count, unsigned char* out, const ql_scale_range& range, const SampleMarks<T>* marks);
}  // namespace

QlScaler::QlScaler(long bits, ql_sample_kind kind, ql_scale_range range, const QlImageMarks* marks)
    : bits_(bits), kind_(kind), range_(range), marks_(marks && marks->any() ? marks : nullptr)
{
    switch (bits_) {
    case 8:
        for (int i = 0; i < 256; ++i)
            lut_[i] = kind_ == QL_SAMPLES_SIGNED ? static_cast<unsigned char>(int(int8_t(uint8_t(i))) + 128)
                                                 : static_cast<unsigned char>(i);
        ok_ = true;
        break;
    case 16: {
        // Single precision, as the viewer has always computed the step:
        // d = (M - m + 1) / 256.  An empty range (M < m) shows every sample
        // as 0.
        const bool usable = range_.valid && range_.M >= range_.m;
        const float d = usable ? float(range_.M - range_.m + 1.0) / 256.0f : 0.0f;
        const long m = long(range_.m);
        for (long i = 0; i < 65536; ++i) {
            const long v = kind_ == QL_SAMPLES_UNSIGNED ? i : long(int16_t(uint16_t(i)));
            lut_[i] = usable ? clamp_quotient(double(float(v - m) / d)) : 0;
        }
        ok_ = true;
        break;
    }
    case 32:
    case 64:
        ok_ = true;
        break;
    default:
        ok_ = false;
    }
    if (marks_ && (bits_ == 8 || bits_ == 16)) {
        // Markers show as the lowest display value: the entries of the few
        // values they are.
        with_sample_marks(marks_, bits_, kind_, [&](const auto& m) {
            using Key = std::remove_cvref_t<decltype(m.v[0])>;
            for (int i = 0; i < m.n; ++i)
                lut_[unsigned(std::make_unsigned_t<Key>(m.v[i]))] = 0;  // the sample's bits
        });
    }
    if (marks_ && (bits_ == 32 || bits_ == 64)) {
        // Whether the scaling shows each marker as 0 of itself.
        with_sample_marks(marks_, bits_, kind_, [&](const auto& m) {
            using T = typename std::remove_cvref_t<decltype(m)>::Sample;
            T values[SampleMarks<T>::kSlots] = {};
            unsigned char shown[SampleMarks<T>::kSlots] = {};
            for (int i = 0; i < m.n; ++i)
                values[i] = std::bit_cast<T>(m.v[i]);
            map_wide<T>(reinterpret_cast<const char*>(values), std::max(m.n, 0), shown, range_, nullptr);
            markers_show_0_ = std::all_of(shown, shown + std::max(m.n, 0), [](unsigned char d) { return d == 0; });
        });
    }
}

namespace {

// Display values of `count` samples of type T from value(x), 0 for a
// marker when `marks` are given; the markers' number.  The markers are
// found row by row, over the samples just mapped while they are still in
// the cache, by a loop of compares without branches that runs on vectors.
template <typename T, typename Value>
long map_each(const char* s, long count, unsigned char* out, const SampleMarks<T>* marks, Value value)
{
    for (long i = 0; i < count; ++i)
        out[i] = value(load<T>(s + sizeof(T) * i));
    if (!marks || marks->n == 0)
        return 0;
    const SampleMarks<T> mk = *marks;
    using Key = SampleKey<T>;
    using Count = std::conditional_t<sizeof(Key) == 8, int64_t, int32_t>;
    Count n = 0;
    for (long i = 0; i < count; ++i) {
        const Count m = mk.has(std::bit_cast<T>(load<Key>(s + sizeof(T) * i)));
        n += m;
        out[i] = static_cast<unsigned char>(out[i] & (m - 1));  // 0 for a marker
    }
    return long(n);
}

// 32- and 64-bit samples: reals in their own precision, d = (M - m +
// 0.000001) / 256; integers d = (M - m + 1) / 256, as for 16 bits.  An
// empty or unusable range shows every sample as 0.
template <typename T>
long map_wide(const char* s, long count, unsigned char* out, const ql_scale_range& range, const SampleMarks<T>* marks)
{
    const auto zero = [](T) { return static_cast<unsigned char>(0); };
    if (!range.valid)
        return map_each<T>(s, count, out, marks, zero);
    if constexpr (std::is_same_v<T, float>) {
        const float m = float(range.m);
        const float d = (float(range.M) - m + 0.000001f) / 256.0f;
        if (!(d > 0.0f) || !std::isfinite(d))
            return map_each<T>(s, count, out, marks, zero);
        return map_each<T>(s, count, out, marks, [=](float x) { return clamp_quotient(double((x - m) / d)); });
    } else if constexpr (std::is_same_v<T, double>) {
        const double m = range.m;
        const double d = (range.M - m + 0.000001) / 256.0;
        if (!(d > 0.0) || !std::isfinite(d))
            return map_each<T>(s, count, out, marks, zero);
        return map_each<T>(s, count, out, marks, [=](double x) { return clamp_quotient((x - m) / d); });
    } else {
        const double m = range.m;
        const double d = (range.M - m + 1.0) / 256.0;
        if (!(d > 0.0))
            return map_each<T>(s, count, out, marks, zero);
        return map_each<T>(s, count, out, marks, [=](T x) { return clamp_quotient((double(x) - m) / d); });
    }
}

}  // namespace

namespace {

// How many of `count` samples of type T are markers: compares without a
// branch, over a row still in the cache.
template <typename T>
long count_marked(const SampleMarks<T>& marks, const char* s, long count)
{
    if (marks.n <= 0)
        return 0;
    const SampleMarks<T> mk = marks;
    using Key = SampleKey<T>;
    using Count = std::conditional_t<sizeof(Key) == 8, int64_t, int32_t>;
    Count n = 0;
    for (long i = 0; i < count; ++i)
        n += Count(mk.has(std::bit_cast<T>(load<Key>(s + sizeof(T) * i))));
    return long(n);
}

}  // namespace

long QlScaler::map(const char* s, long count, unsigned char* out, bool count_markers) const
{
    if (!marks_) {
        map_values(s, count, out);
        return 0;
    }
    long n = 0;
    if (bits_ == 8 || bits_ == 16) {
        // The table shows markers as 0 already.
        map_values(s, count, out);
        if (count_markers)
            with_sample_marks(marks_, bits_, kind_, [&](const auto& m) { n = count_marked(m, s, count); });
        return n;
    }
    if (!count_markers && markers_show_0_) {
        // The scaling shows every marker as 0 of itself (ISIS's special
        // values lie below any range): nothing more to do for them.
        map_values(s, count, out);
        return 0;
    }
    if (with_sample_marks(marks_, bits_, kind_, [&](const auto& m) { n = map_wide(s, count, out, range_, &m); }))
        return n;
    // Markers no list of samples says: each sample asked in turn.
    map_values(s, count, out);
    const long size = bits_ / 8;
    for (long i = 0; i < count; ++i)
        if (ql_sample_mark(*marks_, s + i * size, bits_, kind_) != QlImageMarks::VALUE) {
            out[i] = 0;
            ++n;
        }
    return n;
}

void QlScaler::map_values(const char* s, long count, unsigned char* out) const
{
    if (bits_ == 8 && kind_ != QL_SAMPLES_SIGNED && !marks_) {
        // Unsigned 8-bit samples are their own display values.
        std::memcpy(out, s, size_t(count));
        return;
    }
    if (bits_ == 8) {
        for (long i = 0; i < count; ++i)
            out[i] = lut_[uint8_t(s[i])];
        return;
    }
    if (bits_ == 16) {
        for (long i = 0; i < count; ++i)
            out[i] = lut_[load<uint16_t>(s + 2 * i)];
        return;
    }
    const bool sgn = kind_ == QL_SAMPLES_SIGNED;
    if (kind_ == QL_SAMPLES_REAL)
        bits_ == 32 ? map_wide<float>(s, count, out, range_, nullptr)
                    : map_wide<double>(s, count, out, range_, nullptr);
    else if (bits_ == 32)
        sgn ? map_wide<int32_t>(s, count, out, range_, nullptr) : map_wide<uint32_t>(s, count, out, range_, nullptr);
    else
        sgn ? map_wide<int64_t>(s, count, out, range_, nullptr) : map_wide<uint64_t>(s, count, out, range_, nullptr);
}

// ---------------------------------------------------------------------------
// The scans under their historical names

namespace {

template <typename R>
void real_scan(char* data, short nl, short ns, long bits, bool signed_scan, R* min, R* max)
{
    QlScan scan(bits, QL_SAMPLES_REAL);
    scan.signed_real = signed_scan;
    scan.add(data, long(nl) * long(ns));
    *min = R(scan.lo);
    *max = R(scan.hi);
}

void int16_scan(Istate* istate, char* data, short nl, short ns, ql_sample_kind kind)
{
    QlScan scan(16, kind);
    scan.add(data, long(nl) * long(ns));
    istate->mini = long(scan.lo);
    istate->maxi = long(scan.hi);
}

}  // namespace

void cstretch16s(Istate* istate, char* image16, short nl, short ns)
{
    int16_scan(istate, image16, nl, ns, QL_SAMPLES_SIGNED);
}
void cstretch16us(Istate* istate, char* image16, short nl, short ns)
{
    int16_scan(istate, image16, nl, ns, QL_SAMPLES_UNSIGNED);
}
void cstretch32s(char* image32, short nl, short ns, float* min, float* max)
{
    real_scan(image32, nl, ns, 32, true, min, max);
}
void cstretch32us(char* image32, short nl, short ns, float* min, float* max)
{
    real_scan(image32, nl, ns, 32, false, min, max);
}
void cstretch64s(char* image64, short nl, short ns, double* min, double* max)
{
    real_scan(image64, nl, ns, 64, true, min, max);
}
void cstretch64us(char* image64, short nl, short ns, double* min, double* max)
{
    real_scan(image64, nl, ns, 64, false, min, max);
}

// ---------------------------------------------------------------------------
// Filling the display image

namespace {

// Rows of samples of the display window, one strip at a time.
class RowSource {
public:
    RowSource(KY_OBJECT oop, Istate* i, long bytes_per_sample, short height, short width)
        : oop_(oop), i_(i), row_bytes_(long(width) * bytes_per_sample), height_(height)
    {
        const long need = row_bytes_ * long(height);
        if (oop_ && oop_->appl1)
            windowed_ = true;  // an image handle
        else if (oop_ && oop_->data_ptr && oop_->size >= need)
            whole_ = oop_->data_ptr;
        // About 4 MB of samples per strip.
        strip_rows_ = std::max(1L, std::min(long(height_), (4L << 20) / std::max(1L, row_bytes_)));
    }

    bool usable() const { return whole_ || windowed_; }
    bool windowed() const { return windowed_; }
    long strip_rows() const { return strip_rows_; }

    // Rows [first, first + count) of the display window, row after row;
    // NULL after a failed read (already reported by the library).  Strips
    // of a windowed image go into one of two buffers (`slot` 0 or 1), each
    // reused from strip to strip rather than fresh memory for every strip:
    // one strip can be read while the last is still being mapped.
    const char* rows(long first, long count, int slot = 0)
    {
        if (whole_)
            return whole_ + first * row_bytes_;
        const long room = row_bytes_ * strip_rows_;
        std::unique_ptr<char[]>& strip = strip_[slot & 1];
        if (!strip)
            strip.reset(new char[size_t(room)]);
        const long got = KyReadPartialImageInto(oop_, i_->disp_start_line + first,
                                                i_->disp_start_line + first + count - 1, i_->disp_start_samples,
                                                i_->disp_stop_samples, strip.get(), room);
        if (got < row_bytes_ * count)
            return nullptr;
        return strip.get();
    }

private:
    KY_OBJECT oop_;
    Istate* i_;
    long row_bytes_;
    short height_;
    const char* whole_ = nullptr;
    bool windowed_ = false;
    long strip_rows_ = 1;
    std::unique_ptr<char[]> strip_[2];
};

// Rows a helper takes at a time: about 256 kB of samples, so that a strip
// is shared out in a dozen runs or more and no thread holds up its end.
long grain_rows(short width) { return std::max(1L, (256L << 10) / std::max(1L, long(width))); }

// The display image's rows [0, height), each line's address; empty when
// one is missing.
std::vector<unsigned char*> display_lines(XVT_IMAGE image, short height)
{
    std::vector<unsigned char*> lines(static_cast<size_t>(height));
    for (short r = 0; r < height; ++r)
        if (!(lines[size_t(r)] = xvt_image_get_scanline(image, r)))
            return {};
    return lines;
}

// Has the helpers fault in the display image's pages ahead of the filling.
void prefault_image(QlFillWorkers& workers, const std::vector<unsigned char*>& lines, short width)
{
    if (!lines.empty() && lines.back() >= lines.front())
        workers.prefault(lines.front(), lines.back() + width);
}

// The filling on the calling thread alone (a small image, or a machine of
// one processor): each strip is mapped as soon as it is read, from the one
// buffer, while its samples are still in the cache.  Reading the next strip
// first, as the helpers' pipeline does, only put off the mapping: with no
// helper to map meanwhile, each strip had left the cache before it was
// mapped, and on a busy machine the open took 1.3-1.5 times one plain pass.
bool fill_alone(RowSource& src, const QlScaler& scaler, const std::vector<unsigned char*>& lines, long step,
                long row_bytes, short height, short width, long* marked)
{
    long counted = 0;
    for (long r0 = 0; r0 < height; r0 += step) {
        const long n = std::min(step, long(height) - r0);
        const char* rows = src.rows(r0, n, 0);
        if (!rows)
            return false;
        for (long r = 0; r < n; ++r)
            counted += scaler.map(rows + r * row_bytes, width, lines[size_t(r0 + r)], marked != nullptr);
    }
    if (marked)
        *marked = counted;
    return true;
}

// Maps height rows of samples into the display image, the helpers mapping
// each strip while this thread reads the next; *marked (when given) gets
// the number of samples that are markers, counted as they are mapped.
// False when a strip could not be read.
bool fill_display(RowSource& src, Istate* i, const QlScaler& scaler, short height, short width, long* marked)
{
    const std::vector<unsigned char*> lines = display_lines(i->curr_image, height);
    if (lines.empty())
        return false;
    // The mapping is a pass of a table lookup or a copy: shared out as
    // the 16-bit join's is (fill_workers.h says how many helpers).
    QlFillWorkers workers(long(height) * width);
    prefault_image(workers, lines, width);
    const long row_bytes = long(width) * (i->sample_bits / 8);
    const long step = src.windowed() ? src.strip_rows() : long(height);  // samples in memory: one pass
    if (workers.helpers() == 0)
        return fill_alone(src, scaler, lines, step, row_bytes, height, width, marked);
    std::atomic<long> counted{0};
    const char* rows = src.rows(0, std::min(step, long(height)), 0);
    for (long r0 = 0, k = 0; r0 < height && rows; r0 += step, ++k) {
        const long n = std::min(step, long(height) - r0);
        const char* these = rows;
        const std::function<void(long, long)> map = [&, these, r0](long a, long b) {
            long c = 0;
            for (long r = a; r < b; ++r)
                c += scaler.map(these + r * row_bytes, width, lines[size_t(r0 + r)], marked != nullptr);
            if (c)
                counted.fetch_add(c, std::memory_order_relaxed);
        };
        workers.start(n, grain_rows(width), map);
        const long next = r0 + step;
        rows = next < height ? src.rows(next, std::min(step, long(height) - next), int(k + 1)) : these;
        workers.finish();
    }
    if (marked)
        *marked = counted.load();
    return rows != nullptr;
}

bool scan_source(RowSource& src, QlScan& scan, long bytes, short height, short width)
{
    for (long r0 = 0; r0 < height; r0 += src.strip_rows()) {
        const long n = std::min(src.strip_rows(), long(height) - r0);
        const char* rows = src.rows(r0, n);
        if (!rows)
            return false;
        scan.add(rows, n * long(width));
    }
    (void)bytes;
    return true;
}

// Low bytes of a row of 16-bit samples to `low`, high bytes to `high`, and
// the samples (read as T) into the running minimum and maximum, kept in T
// so that the loop runs on vectors.
template <typename T>
void split_row(const uint16_t* p, long width, unsigned char* low, unsigned char* high, int* lo, int* hi)
{
    T l = T(std::clamp<int>(*lo, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    T h = T(std::clamp<int>(*hi, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    for (long x = 0; x < width; ++x) {
        const uint16_t v = p[x];
        l = std::min(l, T(v));
        h = std::max(h, T(v));
        low[x] = static_cast<unsigned char>(v & 0xFF);
        high[x] = static_cast<unsigned char>(v >> 8);
    }
    *lo = std::min(*lo, int(l));
    *hi = std::max(*hi, int(h));
}

// Display values of a row from its samples' low and high bytes, through the
// scaler's table, into `out`.
void join_row(unsigned char* __restrict out, const unsigned char* __restrict low, const unsigned char* __restrict high,
              const QlScaler& scaler, long width)
{
    for (long x = 0; x < width; ++x)
        out[x] = scaler.lut((unsigned(high[x]) << 8) | low[x]);
}

// 16-bit samples read through a handle whose range must be scanned: one
// reading only.  Each sample's low byte goes straight into the display image
// and its high byte into a side buffer, while the scan runs; once the range
// is known both bytes are joined again and mapped in place.  The peak is two
// bytes per pixel, and the file is read once.  The side buffer is an image
// of the display image's size, so that it gets the same fresh pages from the
// toolkit, never cleared by a pass of ours.
bool scan_and_fill16(RowSource& src, Istate* i, ql_sample_kind kind, short height, short width)
{
    QlScan scan(16, kind);
    XVT_IMAGE high = xvt_image_create(XVT_IMAGE_CL8, width, height, nullptr);
    if (!high) {
        ql_error_no_memory("Image Create - could not keep the samples' high bytes");
        return false;
    }
    const auto release = [&](bool ok) {
        xvt_image_destroy(high);
        return ok;
    };
    QlFillWorkers workers(long(height) * width);
    const std::vector<unsigned char*> low_lines = display_lines(i->curr_image, height);
    const std::vector<unsigned char*> high_lines = display_lines(high, height);
    if (low_lines.empty() || high_lines.empty())
        return release(false);
    prefault_image(workers, low_lines, width);
    prefault_image(workers, high_lines, width);
    std::vector<uint16_t> aligned;
    for (long r0 = 0; r0 < height; r0 += src.strip_rows()) {
        const long n = std::min(src.strip_rows(), long(height) - r0);
        const char* rows = src.rows(r0, n);
        if (!rows)
            return release(false);
        // The scan runs in the same loop as the split.
        int lo = int(scan.lo), hi_v = int(scan.hi);
        const bool sgn = kind != QL_SAMPLES_UNSIGNED;
        for (long r = 0; r < n; ++r) {
            unsigned char* line = xvt_image_get_scanline(i->curr_image, short(r0 + r));
            unsigned char* hi = xvt_image_get_scanline(high, short(r0 + r));
            if (!line || !hi)
                return release(false);
            const char* at = rows + 2 * r * width;
            const uint16_t* p = reinterpret_cast<const uint16_t*>(at);
            if (reinterpret_cast<uintptr_t>(at) % alignof(uint16_t) != 0) {
                aligned.resize(size_t(width));
                std::memcpy(aligned.data(), at, size_t(width) * 2);
                p = aligned.data();
            }
            if (sgn)
                split_row<int16_t>(p, width, line, hi, &lo, &hi_v);
            else
                split_row<uint16_t>(p, width, line, hi, &lo, &hi_v);
        }
        scan.lo = lo;
        scan.hi = hi_v;
    }
    const ql_scale_range range = ql_choose_range(16, kind, &i->mini, &i->maxi, &scan);
    auto scaler = std::make_unique<QlScaler>(16, kind, range);
    workers.stop_prefault();
    // Each row is mapped into a buffer of its own and copied back, so that
    // the mapping never waits on the row it writes; runs of rows on the
    // helpers.
    const QlScaler& table = *scaler;
    std::atomic<bool> mapped_all{true};
    workers.run(height, grain_rows(width), [&](long a, long b) noexcept {
        const std::unique_ptr<unsigned char[]> mapped(new (std::nothrow) unsigned char[size_t(width)]);
        if (!mapped) {
            mapped_all = false;
            return;
        }
        for (long r = a; r < b; ++r) {
            join_row(mapped.get(), low_lines[size_t(r)], high_lines[size_t(r)], table, width);
            std::memcpy(low_lines[size_t(r)], mapped.get(), size_t(width));
        }
    });
    return release(mapped_all);
}

const char kNoSampleType[] =
    "Quorvel does not currently process your sample type.\n"
    "Please report the product to the operator of this program.";

}  // namespace

void scale_image(char* data, Istate* istate, short height, short width)
{
    const long bits = istate->sample_bits;
    if (bits != 8 && bits != 16 && bits != 32 && bits != 64) {
        xvt_dm_post_note("%s", kNoSampleType);
        return;
    }
    const ql_sample_kind kind = ql_istate_sample_kind(istate);
    QlScan scan(bits, kind);
    scan.signed_real = istate->sign != 0;
    const bool need_scan = bits != 8 && (istate->mini == -1 || istate->maxi == -1);
    if (need_scan)
        scan.add(data, long(height) * long(width));
    const ql_scale_range range =
        ql_choose_range(bits, kind, &istate->mini, &istate->maxi, need_scan ? &scan : nullptr);
    auto scaler = std::make_unique<QlScaler>(bits, kind, range);
    const long row_bytes = long(width) * (bits / 8);
    for (short r = 0; r < height; ++r) {
        unsigned char* line = xvt_image_get_scanline(istate->curr_image, r);
        if (!line)
            return;
        scaler->map(data + long(r) * row_bytes, width, line);
    }
}

int create_image(WINDOW xdWindow, Genstate* genstate, short height, short width, RCT crec)
{
    (void)crec;
    Istate* i = genstate->istate;
    Lstate* l = genstate->lstate;
    xvt_image_set_ncolors(i->curr_image, 256);
    if (!l->oop) {
        xvt_dm_post_error("Create image -- No pointer to image data was found");
        return 0;
    }
    const long bits = i->sample_bits;
    if (bits != 8 && bits != 16 && bits != 32 && bits != 64) {
        xvt_dm_post_note("%s", kNoSampleType);
        return 0;
    }
    OBJDESC* described = ql_displayed_image_node(l);
    const ql_sample_kind kind = ql_displayed_sample_kind(l, i);
    i->int_samples = kind != QL_SAMPLES_REAL;

    RowSource src(l->oop, i, bits / 8, height, width);
    if (!src.usable()) {
        xvt_dm_post_error("Create image -- No pointer to image data was found");
        return 0;
    }
    // The label's no-data values stay out of the range and show as 0.
    const QlImageMarks marks = ql_image_marks(described, bits, kind, l->op);
    QlScan scan(bits, kind);
    scan.signed_real = i->sign != 0;
    scan.marks = &marks;
    const bool need_scan = bits != 8 && (i->mini == -1 || i->maxi == -1);
    const bool one_reading = need_scan && bits == 16 && src.windowed() && !marks.any();
    // The markers are counted by the scan where the range needs one, else
    // as the samples are mapped (a qube's rescaled band, an 8-bit image):
    // never in a pass of their own.
    bool read_ok = one_reading ? scan_and_fill16(src, i, kind, height, width)
                               : !need_scan || scan_source(src, scan, bits / 8, height, width);
    i->marked_pixels = scan.left_out;
    if (read_ok && !one_reading) {
        const ql_scale_range range =
            ql_choose_range(bits, kind, &i->mini, &i->maxi, need_scan ? &scan : nullptr);
        auto scaler = std::make_unique<QlScaler>(bits, kind, range, &marks);
        read_ok = fill_display(src, i, *scaler, height, width, need_scan ? nullptr : &i->marked_pixels);
    }
    if (!read_ok && timed_browse != 1)
        xvt_dm_post_error("%s",
                          ql_image_refusal("Image Create - could not read the image's samples", nullptr).c_str());

    XVT_PALETTE pal = xvt_palet_create(XVT_PALETTE_USER, nullptr);
    if (!pal) {
        ql_error_no_memory("Image Create - create palette");
        return 0;
    }
    xvt_palet_set_tolerance(pal, 2);
    COLOR greys[64];
    for (int g = 0; g < 64; ++g) {
        const COLOR v = COLOR(g * 4);
        greys[g] = (v << 16) | (v << 8) | v;
    }
    xvt_palet_add_colors(pal, greys, 64);
    if (i->curr_palette)
        xvt_palet_destroy(i->curr_palette);
    i->curr_palette = pal;
    xvt_vobj_set_palet(xdWindow, pal);
    i->palette_id = 0;
    for (int c = 0; c < 256; ++c)
        xvt_image_set_clut(i->curr_image, short(c), (COLOR(c) << 16) | (COLOR(c) << 8) | COLOR(c));

    if (timed_browse == 1) {
        if (browse_size == 1) {
            // The window shows the turned image, so it takes the turned size.
            const bool quarter = ql_turns_quarter(i->line_dir, i->sample_dir);
            const short w = quarter ? height : width;
            const short h = quarter ? width : height;
            PNT corner{0, 0};
            xvt_vobj_translate_points(xdWindow, xvt_vobj_get_parent(xdWindow), &corner, 1);
            RCT r;
            xvt_rect_set(&r, corner.h, corner.v, short(corner.h + w), short(corner.v + h));
            xvt_vobj_move(xdWindow, &r);
        }
        if (browse_stretch_image == 1)
            browse_display_stretch(xdWindow);
        xvt_timer_create(xdWindow, 2L * browse_interval);
        l->timed_start = 1;
    } else {
        l->timed_start = 0;
    }
    return 0;
}

// colour_composite.cpp - the colour composite builder: three bands of a
// multi-band IMAGE mapped onto the red, green and blue components of one RGB
// display image.
//
// The three bands of the display window are read through image handles in
// strips straight into the RGB image that the multi-band window takes over,
// three bytes a pixel, so that a composite costs the size of its three 8-bit
// bands and no more.  Without the label's range, 8-bit samples wait in their
// own pixel bytes until the joint range is known; wider ones are read once
// for the range and once for the pixels.
// Nothing is written to disk but the decoded bands of a JPEG 2000 product,
// which go into the run's private temporary directory and are deleted once
// read: files with fixed names in the start directory would overwrite the
// user's files and collide between two running copies of the viewer.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "image_display.h"
#include "jp2_decoder.h"
#include "ky_image.h"

namespace {

// Lines read per library call: few calls, small strips.
constexpr long kStripLines = 128;

// The composite built for a bundle, waiting for its window.
std::map<Genstate*, XVT_IMAGE>& pending()
{
    static std::map<Genstate*, XVT_IMAGE> m;
    return m;
}

// The value of sample `idx` of a raw band as its SAMPLE_TYPE says.
double sample_value(const unsigned char* raw, long idx, long bytes, ql_sample_kind kind)
{
    const unsigned char* p = raw + idx * bytes;
    switch (bytes) {
    case 1: return *p;
    case 2: {
        uint16_t u;
        std::memcpy(&u, p, 2);
        return kind == QL_SAMPLES_UNSIGNED ? double(u) : double(int16_t(u));
    }
    default: {
        uint32_t u;
        std::memcpy(&u, p, 4);
        if (kind == QL_SAMPLES_REAL) {
            float f;
            std::memcpy(&f, &u, 4);
            return f;
        }
        return kind == QL_SAMPLES_UNSIGNED ? double(u) : double(int32_t(u));
    }
    }
}

// Reads rows first..first+h-1, samples fs..fs+w-1 of the three bands
// (host order), strip by strip, and hands each row to `sink` with its
// 0-based number and the row of each colour (0 red, 1 green, 2 blue).  The
// three bands' strips are read side by side, so that each pixel is written
// whole, once, while its three samples are in the cache.  Each band's
// strips go into one buffer of its own, reused from strip to strip: a new
// buffer for every strip would be fresh memory for the system to clear,
// only to be overwritten at once.  False after a message.
template <typename Open, typename Sink>
bool read_bands(Open open_band, long first_line, long h, long fs, long w, long bytes, Sink sink)
{
    KY_OBJECT handle[3] = {};
    const auto close_all = [&] {
        for (KY_OBJECT& o : handle) {
            if (o)
                KyCloseImage(o);
            o = nullptr;
        }
    };
    for (int c = 0; c < 3; ++c) {
        handle[c] = open_band(c);
        if (!handle[c]) {
            close_all();
            xvt_dm_post_note("%s", ql_image_refusal("Quorvel unable to open image", nullptr).c_str());
            return false;
        }
    }
    const size_t row_bytes = size_t(w) * size_t(bytes);
    const long room = long(row_bytes) * std::min(kStripLines, h);
    std::unique_ptr<unsigned char[]> strip[3];
    for (auto& b : strip)
        b.reset(new unsigned char[size_t(room)]);
    for (long r = 0; r < h; r += kStripLines) {
        const long n = std::min(kStripLines, h - r);
        for (int c = 0; c < 3; ++c) {
            const long got = KyReadPartialImageInto(handle[c], first_line + r, first_line + r + n - 1, fs, fs + w - 1,
                                                    reinterpret_cast<char*>(strip[c].get()), room);
            if (got < 0) {
                close_all();
                xvt_dm_post_error(
                    "%s", ql_image_refusal("Multi-banded image could not be processed.", nullptr).c_str());
                return false;
            }
            if (size_t(got) < row_bytes * size_t(n)) {
                close_all();
                xvt_dm_post_error("Only read %ld byte(s) of multi-band image on line %ld", got, first_line + r);
                return false;
            }
        }
        for (long k = 0; k < n; ++k) {
            const unsigned char* rows[3];
            for (int c = 0; c < 3; ++c)
                rows[c] = strip[c].get() + size_t(k) * row_bytes;
            sink(r + k, rows);
        }
    }
    close_all();
    return true;
}

// The bands of a JPEG 2000 product, decoded into one file each in the
// run's private directory.  Each band is read by its path through a label
// of its own, never looked for by name, and the product's label is left as
// it is.  Every decoded file is deleted when this goes.
class Jp2Bands {
public:
    Jp2Bands() = default;
    Jp2Bands(const Jp2Bands&) = delete;
    Jp2Bands& operator=(const Jp2Bands&) = delete;
    ~Jp2Bands()
    {
        for (OBJDESC* own : labels_)
            OdlFreeTree(own->parent);
        while (files_) {
            CV_STRING_LIST* next = files_->next;
            std::remove(files_->text);
            KyFree(files_->text);
            KyFree(files_);
            files_ = next;
        }
        KyFree(master_);
    }

    // Decodes bands 1..`last_band` over the 1-based window (clipped to the
    // image; the decoded size in *lines and *samples).  False after a
    // message.
    bool decode(Lstate* l, int last_band, long first_line, long first_sample, long* lines, long* samples)
    {
        OBJDESC* cf = OdlFindObjDesc(l->lp, "COMPRESSED_FILE", nullptr, nullptr, 1, ODL_SCOPE_SUBTREE);
        op_ = l->op;
        long got_lines = 0, got_samples = 0;
        QlStepMark step;
        files_ = JP2MultiBandedBSQDecompress(cf, &master_, last_band, first_line, first_line + *lines - 1,
                                             first_sample, first_sample + *samples - 1, &got_lines, &got_samples);
        if (!files_) {
            if (ql_jp2_stopped(step))
                return false;
            // One box: the decoder's reason with it, not in a box of its own after.
            xvt_dm_post_error(
                "%s", ql_image_refusal("Could not decode multibanded JPEG-2000 image", l).c_str());
            return false;
        }
        *lines = lines_ = got_lines;
        *samples = samples_ = got_samples;
        return true;
    }

    // An image handle on decoded band `band` (1-based), or null after a
    // message.
    KY_OBJECT open(int band)
    {
        CV_STRING_LIST* f = files_;
        for (int k = 1; k < band && f; ++k)
            f = f->next;
        if (!f) {
            xvt_dm_post_error("Open MSBI - band %d was not decoded from the JPEG 2000 file", band);
            return nullptr;
        }
        OBJDESC* own = JP2DecodedImageLabel(op_, f->text, lines_, samples_);
        if (!own)
            return nullptr;
        labels_.push_back(own);
        return KyOpenImage(own, 1);
    }

private:
    OBJDESC* op_ = nullptr;
    CV_STRING_LIST* files_ = nullptr;
    char* master_ = nullptr;
    long lines_ = 0, samples_ = 0;
    std::vector<OBJDESC*> labels_;
};

// A row of w RGB pixels from its red, green and blue components: the one
// full pass over the composite's memory, so it runs at the speed of a
// copy where the processor can shuffle bytes (the vectorised clones).
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
__attribute__((target_clones("avx2", "ssse3", "default")))
#endif
void interleave_row(unsigned char* __restrict out, const unsigned char* __restrict red,
                    const unsigned char* __restrict green, const unsigned char* __restrict blue, long w)
{
    for (long x = 0; x < w; ++x) {
        out[3 * x] = red[x];
        out[3 * x + 1] = green[x];
        out[3 * x + 2] = blue[x];
    }
}

// The components of w 8-bit sample codes of one colour through its table.
void map_codes_plain(unsigned char* __restrict out, const unsigned char* __restrict codes,
                     const unsigned char* __restrict table, long w)
{
    for (long x = 0; x < w; ++x)
        out[x] = table[codes[x]];
}

#if defined(__GNUC__) && defined(__x86_64__)
// The same, 64 codes at a time where the processor can look a byte up in
// a table of 128 with one instruction: the table's two halves, chosen by
// each code's top bit.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void map_codes_wide(unsigned char* __restrict out,
                                                                          const unsigned char* __restrict codes,
                                                                          const unsigned char* __restrict table, long w)
{
    const __m512i t0 = _mm512_loadu_si512(table), t1 = _mm512_loadu_si512(table + 64);
    const __m512i t2 = _mm512_loadu_si512(table + 128), t3 = _mm512_loadu_si512(table + 192);
    long x = 0;
    for (; x + 64 <= w; x += 64) {
        const __m512i c = _mm512_loadu_si512(codes + x);
        const __m512i low = _mm512_permutex2var_epi8(t0, c, t1);
        const __m512i high = _mm512_permutex2var_epi8(t2, c, t3);
        _mm512_storeu_si512(out + x, _mm512_mask_blend_epi8(_mm512_movepi8_mask(c), low, high));
    }
    map_codes_plain(out + x, codes + x, table, w - x);
}
#endif

void map_codes(unsigned char* __restrict out, const unsigned char* __restrict codes,
               const unsigned char* __restrict table, long w)
{
#if defined(__GNUC__) && defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw");
    if (wide)
        return map_codes_wide(out, codes, table, w);
#endif
    map_codes_plain(out, codes, table, w);
}

// The red, green and blue bytes of a row of w pixels apart: the inverse of
// interleave_row, as fast.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
__attribute__((target_clones("avx2", "ssse3", "default")))
#endif
void deinterleave_row(unsigned char* __restrict red, unsigned char* __restrict green, unsigned char* __restrict blue,
                      const unsigned char* __restrict in, long w)
{
    for (long x = 0; x < w; ++x) {
        red[x] = in[3 * x];
        green[x] = in[3 * x + 1];
        blue[x] = in[3 * x + 2];
    }
}

// A value that takes part in the range: finite, and for signed 32-bit
// integers not one of the fill values at the bottom of the range.
bool in_range_scan(double v, long bits, ql_sample_kind kind, bool for_minimum)
{
    if (!std::isfinite(v))
        return false;
    if (for_minimum && bits == 32 && kind == QL_SAMPLES_SIGNED && v < -2147482999.0)
        return false;
    return true;
}

}  // namespace

unsigned char ql_composite_component(double v, double lo, double hi, float strength)
{
    if (!(hi > lo) || std::isnan(v))
        return 0;
    v = std::clamp(v, lo, hi);
    const double c = std::floor((v - lo) / (hi - lo) * 255.0 * double(strength));
    return static_cast<unsigned char>(std::clamp(c, 0.0, 255.0));
}

int msi_need_min_max(Genstate* genstate)
{
    Istate* i = genstate->istate;
    OBJDESC* op = genstate->lstate->op;
    i->mini = 0;
    i->maxi = 0;
    long v = 0;
    if (ql_optional_label_integer(op, "MINIMUM", &v))
        i->mini = v;
    if (ql_optional_label_integer(op, "MAXIMUM", &v))
        i->maxi = v;
    return i->maxi != 0 ? 0 : 1;
}

bool ql_band_in_range(long band, long bands) { return band >= 1 && band <= bands; }

int msi_read_image(Genstate* genstate)
{
    if (!genstate || !genstate->lstate || !genstate->istate || !genstate->lstate->op)
        return 0;
    // The bands are read as stored, whatever another window left in the
    // library's profile (a qube's spectrum reads take ASCII).
    ql_restore_profile();
    Lstate* l = genstate->lstate;
    Istate* i = genstate->istate;
    const int bands[3] = {l->red_band, l->green_band, l->blue_band};
    const float strength[3] = {l->red_str, l->green_str, l->blue_str};
    for (int c = 0; c < 3; ++c) {
        if (!ql_band_in_range(bands[c], i->number_of_bands)) {
            xvt_dm_post_error("Select Band - band %d is not one of the image's bands, 1 to %ld", bands[c],
                              i->number_of_bands);
            return 0;
        }
    }
    const long bits = i->sample_bits;
    if (bits != 8 && bits != 16 && bits != 32) {
        xvt_dm_post_error("Open Image - SAMPLE_BITS not equal to 8, 16, or 32");
        return 0;
    }
    const bool too_big = l->lines_too_big || l->line_samples_too_big;
    if (!l->user_selected_lines_ls && !l->auto_select_next_lines && !l->auto_select_next_ls &&
        !l->auto_select_prev_lines && !l->auto_select_prev_ls)
        initialize_display_image_ranges(genstate, short(l->lines_too_big), short(l->line_samples_too_big));
    long first_line = too_big ? i->disp_start_line : 1;
    long first_sample = too_big ? i->disp_start_samples : 1;
    long h = too_big ? i->disp_stop_line - i->disp_start_line + 1 : i->lines;
    long w = too_big ? i->disp_stop_samples - i->disp_start_samples + 1 : i->line_samples;
    if (h < 1 || w < 1 || h > 32767 || w > 32767) {
        xvt_dm_post_error("Open MSBI - the image has %ld lines of %ld samples, which cannot be shown", h, w);
        return 0;
    }
    Jp2Bands jp2;
    const bool is_jp2 = ql_compressed_file_encoding(l->lp) == "JP2";
    if (is_jp2) {
        // Only the bands up to the highest one chosen are decoded; the
        // decoded files hold just the window, read from their start.
        xvt_scr_set_busy_cursor();
        if (!jp2.decode(l, std::max({bands[0], bands[1], bands[2]}), first_line, first_sample, &h, &w))
            return 0;
        if (h < 1 || w < 1) {
            xvt_dm_post_error("Open MSBI - the image has %ld lines of %ld samples, which cannot be shown", h, w);
            return 0;
        }
        if (too_big) {
            // A window running past the image's edge was clipped.
            i->disp_stop_line = i->disp_start_line + h - 1;
            i->disp_stop_samples = i->disp_start_samples + w - 1;
        }
        first_line = first_sample = 1;
    }
    const auto open_band = [&](int c) { return is_jp2 ? jp2.open(bands[c]) : KyOpenImage(l->op, bands[c]); };
    const long bytes = bits / 8;
    const ql_sample_kind kind = ql_composite_sample_kind(genstate);
    // The label's no-data values stay out of the range and show as 0.
    const QlImageMarks marks = ql_image_marks(l->op, bits, kind);
    const bool marked = marks.any();
    const auto is_mark = [&](const unsigned char* in, long x) {
        return ql_sample_mark(marks, reinterpret_cast<const char*>(in + x * bytes), bits, kind) != QlImageMarks::VALUE;
    };

    xvt_scr_set_busy_cursor();
    XVT_IMAGE img = xvt_image_create(XVT_IMAGE_RGB, short(w), short(h), nullptr);
    if (!img) {
        ql_error_no_memory("MSBI Create - could not create screen image");
        return 0;
    }
    const auto fail = [&] {
        xvt_image_destroy(img);
        l->oop = nullptr;
        return 0;
    };
    const bool label_range = msi_need_min_max(genstate) == 0;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    if (label_range) {
        lo = double(i->mini);
        hi = double(i->maxi);
    }
    // The bands go straight into the image's rows, pixel x being bytes
    // 3x..3x+2 (red, green, blue); besides the image only a row of each
    // colour's components is kept.
    const auto row_of = [&](long r) { return xvt_image_get_scanline(img, short(r)); };
    std::vector<unsigned char> parts(size_t(w) * 3);
    unsigned char* const part[3] = {parts.data(), parts.data() + w, parts.data() + 2 * w};
    // Writes the rows of every pixel from component(c, band row, x).
    const auto write_pixels = [&](auto component) {
        return read_bands(open_band, first_line, h, first_sample, w, bytes,
                          [&](long r, const unsigned char* const in[3]) {
                              for (int c = 0; c < 3; ++c)
                                  for (long x = 0; x < w; ++x)
                                      part[c][x] = component(c, in[c], x);
                              interleave_row(row_of(r), part[0], part[1], part[2], w);
                          });
    };
    bool ok = true;
    if (bits <= 16) {
        // 8- and 16-bit samples map through a table per colour, built once
        // the range is known.
        const unsigned codes = bits == 8 ? 256u : 65536u;
        const auto value_of = [&](unsigned u) {
            const uint16_t s16 = uint16_t(u);
            unsigned char b2[2];
            std::memcpy(b2, &s16, 2);
            return bits == 8 ? double(u) : sample_value(b2, 0, 2, kind);
        };
        const auto code_of = [&](const unsigned char* in, long x) {
            if (bits == 8)
                return unsigned(in[x]);
            uint16_t u;
            std::memcpy(&u, in + 2 * x, 2);
            return unsigned(u);
        };
        // 8-bit codes fit in the pixels: without the label's range they wait
        // there while the range is found, so the bands are read once.
        const bool codes_in_pixels = bits == 8 && !label_range;
        if (!label_range) {
            const bool is_signed = kind != QL_SAMPLES_UNSIGNED;  // as sample_value reads them
            int least = std::numeric_limits<int>::max(), most = std::numeric_limits<int>::min();
            ok = read_bands(open_band, first_line, h, first_sample, w, bytes,
                            [&](long r, const unsigned char* const in[3]) {
                                if (codes_in_pixels)
                                    interleave_row(row_of(r), in[0], in[1], in[2], w);
                                for (int c = 0; c < 3; ++c) {
                                    if (marked) {
                                        for (long x = 0; x < w; ++x) {
                                            if (is_mark(in[c], x))
                                                continue;
                                            const unsigned u = code_of(in[c], x);
                                            const int v = is_signed && bits == 16 ? int(int16_t(u)) : int(u);
                                            least = std::min(least, v);
                                            most = std::max(most, v);
                                        }
                                    } else if (bits == 8) {
                                        // Byte-wide, so that the loop runs on vectors.
                                        unsigned char row_least = 255, row_most = 0;
                                        for (long x = 0; x < w; ++x) {
                                            row_least = std::min(row_least, in[c][x]);
                                            row_most = std::max(row_most, in[c][x]);
                                        }
                                        least = std::min(least, int(row_least));
                                        most = std::max(most, int(row_most));
                                    } else {
                                        for (long x = 0; x < w; ++x) {
                                            const unsigned u = code_of(in[c], x);
                                            const int v = is_signed ? int(int16_t(u)) : int(u);
                                            least = std::min(least, v);
                                            most = std::max(most, v);
                                        }
                                    }
                                }
                            });
            lo = least;
            hi = most;
        }
        std::vector<unsigned char> lut[3];
        for (int c = 0; ok && c < 3; ++c) {
            lut[c].resize(codes);
            for (unsigned u = 0; u < codes; ++u) {
                const uint16_t code = uint16_t(u);
                unsigned char b2[2];
                std::memcpy(b2, &code, 2);
                if (bits == 8)
                    b2[0] = static_cast<unsigned char>(u);
                lut[c][u] = marked && is_mark(b2, 0) ? 0 : ql_composite_component(value_of(u), lo, hi, strength[c]);
            }
        }
        const unsigned char* const t[3] = {lut[0].data(), lut[1].data(), lut[2].data()};
        if (ok && codes_in_pixels) {
            // Tables that give every code itself (a full 0-255 range at full
            // strength) leave the codes in the pixels as they are.
            bool identity = true;
            for (int c = 0; identity && c < 3; ++c)
                for (unsigned u = 0; identity && u < codes; ++u)
                    identity = t[c][u] == u;
            // Each row's codes apart, through their tables, and back.
            std::vector<unsigned char> codes_apart(size_t(w) * 3);
            unsigned char* const code[3] = {codes_apart.data(), codes_apart.data() + w, codes_apart.data() + 2 * w};
            for (long r = 0; r < h && !identity; ++r) {
                deinterleave_row(code[0], code[1], code[2], row_of(r), w);
                for (int c = 0; c < 3; ++c)
                    map_codes(part[c], code[c], t[c], w);
                interleave_row(row_of(r), part[0], part[1], part[2], w);
            }
        } else if (ok && bits == 8) {
            ok = read_bands(open_band, first_line, h, first_sample, w, bytes,
                            [&](long r, const unsigned char* const in[3]) {
                                for (int c = 0; c < 3; ++c)
                                    map_codes(part[c], in[c], t[c], w);
                                interleave_row(row_of(r), part[0], part[1], part[2], w);
                            });
        } else if (ok) {
            ok = write_pixels([&](int c, const unsigned char* in, long x) { return t[c][code_of(in, x)]; });
        }
    } else {
        // 32-bit samples: unless the label gives the range, a first reading
        // finds it and a second one writes the components.
        if (!label_range) {
            ok = read_bands(open_band, first_line, h, first_sample, w, bytes,
                            [&](long, const unsigned char* const in[3]) {
                                for (int c = 0; c < 3; ++c) {
                                    for (long x = 0; x < w; ++x) {
                                        if (marked && is_mark(in[c], x))
                                            continue;
                                        const double v = sample_value(in[c], x, 4, kind);
                                        if (in_range_scan(v, bits, kind, true) && v < lo)
                                            lo = v;
                                        if (in_range_scan(v, bits, kind, false) && v > hi)
                                            hi = v;
                                    }
                                }
                            });
        }
        if (ok)
            ok = write_pixels([&](int c, const unsigned char* in, long x) {
                if (marked && is_mark(in, x))
                    return static_cast<unsigned char>(0);
                return ql_composite_component(sample_value(in, x, 4, kind), lo, hi, strength[c]);
            });
    }
    // How many pixels of each colour are markers (shown 0): the band range
    // window leaves them out of its counts.
    for (long& n : i->marked_band_pixels)
        n = 0;
    if (ok && marked)
        ok = read_bands(open_band, first_line, h, first_sample, w, bytes,
                        [&](long, const unsigned char* const in[3]) {
                            for (int c = 0; c < 3; ++c)
                                for (long x = 0; x < w; ++x)
                                    i->marked_band_pixels[c] += is_mark(in[c], x);
                        });
    if (!ok)
        return fail();
    l->oop = nullptr;
    if (!(lo <= hi))
        lo = hi = 0.0;
    if (!label_range) {
        constexpr double kLongMin = double(std::numeric_limits<long>::min());
        constexpr double kLongMax = double(std::numeric_limits<long>::max());
        i->mini = long(std::clamp(lo, kLongMin, kLongMax));
        i->maxi = long(std::clamp(hi, kLongMin, kLongMax));
    }
    i->fmin = float(lo);
    i->fmax = float(hi);
    auto& m = pending();
    auto it = m.find(genstate);
    if (it != m.end())
        xvt_image_destroy(it->second);
    m[genstate] = img;
    return 1;
}

XVT_IMAGE ql_take_composite(Genstate* genstate)
{
    auto& m = pending();
    auto it = m.find(genstate);
    if (it == m.end())
        return nullptr;
    XVT_IMAGE img = it->second;
    m.erase(it);
    return img;
}

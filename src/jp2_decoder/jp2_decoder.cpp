// jp2_decoder.cpp - the JPEG 2000 decode driver on OpenJPEG: one JP2 file
// or raw code-stream, optionally one region of it, into plain image files
// whose format follows each output name's suffix.  This file holds the
// driver's messages, its public entries and the steps of a decode; the
// scan and cost model are in jp2_codestream.cpp, the writers in
// jp2_writers.cpp, the tile and strip decodes in jp2_tile_decode.cpp.
//
// The code-stream's size is read and checked before the decoder sees it.
// Raw outputs of a region of several tiles are decoded tile by tile on
// several threads, and those of a large part of one tile, or of a region
// the memory budget cannot hold at once, strip by strip, each tile's or
// strip's samples going straight to their places in the files at their own
// size; every other decode runs wholly in memory first, and its files are
// created only after it succeeded and every output name, channel count and
// region was found usable.  The files of a call that fails are removed
// again, so a bad input never leaves a file behind.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <openjpeg.h>
#include <unistd.h>

#include "jp2_decoder.h"
#include "jp2_driver.h"
#include "odl_processors.h"

namespace jp2d {

// ---- messages ----------------------------------------------------------------

namespace {

std::mutex g_message_mutex;
std::atomic<bool> g_quiet{false};  // the standard streams get nothing
std::atomic<bool> g_weigh_only{false};  // decodes are weighed and planned, not run
Jp2WeighedHook g_weighed_hook = nullptr;
char g_first_error[512];  // the first line of the decode's first error; "" when none

}  // namespace

// Writes text to f, wrapping lines longer than 79 columns at blanks.  A
// word longer than a line (a path, mostly) is never cut: it stays whole on
// a line of its own, so that it can be read and copied as it is.
void pretty(FILE* f, const char* text) noexcept
{
    constexpr size_t kWidth = 79;
    for (const char* line = text; *line;) {
        const char* nl = std::strchr(line, '\n');
        const char* end = nl ? nl : line + std::strlen(line);
        while (size_t(end - line) > kWidth) {
            const char* cut = line + kWidth;
            while (cut > line && *cut != ' ') --cut;
            if (cut == line) {
                cut = static_cast<const char*>(std::memchr(line + 1, ' ', size_t(end - line - 1)));
                if (cut == nullptr) break;
            }
            std::fwrite(line, 1, size_t(cut - line), f);
            std::fputc('\n', f);
            line = cut;
            while (line < end && *line == ' ') ++line;
        }
        std::fwrite(line, 1, size_t(end - line), f);
        if (!nl) break;
        std::fputc('\n', f);
        line = nl + 1;
    }
    std::fflush(f);
}

namespace {

void keep_first_error(const char* text) noexcept
{
    try {
        std::lock_guard<std::mutex> lock(g_message_mutex);
        if (g_first_error[0]) return;
        size_t n = std::strcspn(text, "\n");
        n = std::min(n, sizeof g_first_error - 1);
        std::memcpy(g_first_error, text, n);
        g_first_error[n] = '\0';
    } catch (...) {
        // A lock that cannot be taken loses the text for the box only.
    }
}

}  // namespace

void note_error(const char* heading, const char* text) noexcept
{
    keep_first_error(text);
    if (g_quiet) return;
    try {
        std::lock_guard<std::mutex> lock(g_message_mutex);
        pretty(stderr, heading);
        pretty(stderr, text);
        const size_t n = std::strlen(text);
        if (n == 0 || text[n - 1] != '\n') std::fputc('\n', stderr);
    } catch (...) {
    }
}

void report_error(const std::string& text) { note_error("JPEG 2000 error:\n", text.c_str()); }

bool quiet() noexcept { return g_quiet; }

void replace_first_error(const char* text) noexcept
{
    try {
        std::lock_guard<std::mutex> lock(g_message_mutex);
        g_first_error[0] = '\0';
    } catch (...) {
    }
    keep_first_error(text);
}

void opj_error(const char* msg, void*) noexcept { note_error("JPEG 2000 error: ", msg ? msg : ""); }
void opj_warning(const char* msg, void*) noexcept
{
    if (g_quiet) return;
    try {
        std::lock_guard<std::mutex> lock(g_message_mutex);
        pretty(stdout, "JPEG 2000 warning: ");
        pretty(stdout, msg ? msg : "");
    } catch (...) {
    }
}
void opj_quiet(const char*, void*) noexcept {}

}  // namespace jp2d

using namespace jp2d;

namespace {

int g_threads = -1;  // negative: the default (default_threads)

// "top,left,height,width": four integers and nothing else.
bool parse_region(const char* text, long v[4])
{
    int used = 0;
    if (std::sscanf(text, " %ld , %ld , %ld , %ld %n", &v[0], &v[1], &v[2], &v[3], &used) != 4) return false;
    return text[used] == '\0';
}

// The threads beside the calling one: the calling thread works too, so
// the decode runs one thread per processor the process may use (its
// affinity, its control group's quota), and more where the machine has
// more, up to twice as many.  The scheduler gives each thread waiting for
// a processor its turn: a decode confined to processors that other work
// shares keeps the share it had when it ran a thread per processor of the
// machine only with as many threads (on processors it has to itself, the
// extra ones cost a switch now and then).  Bounded by twice the usable
// ones, a small quota on a large machine does not become dozens of
// decoders.
int default_threads()
{
    const int usable = odl::usable_processors();
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    const int n = std::max(usable, int(std::clamp<long>(online, 1, 2L * usable)));
    return n > 1 ? n - 1 : 0;
}

std::vector<std::string> split_outputs(const char* output_file)
{
    std::vector<std::string> out;
    std::string all = output_file;
    size_t start = 0;
    while (start < all.size()) {
        size_t comma = all.find(',', start);
        if (comma == std::string::npos) comma = all.size();
        out.push_back(all.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

// ---- the steps of a decode -----------------------------------------------------

// Every output name must have a writer, and all must store their rows the
// same way up, before anything is decoded.  False after a report.
bool bind_outputs(const std::vector<std::string>& output_files, std::vector<Binding>* bindings)
{
    for (const std::string& name : output_files) {
        Binding b;
        b.fname = name;
        if (!format_for(b.fname, &b.format)) {
            report_error("The output file \"" + b.fname +
                         "\" has no known image file suffix (img, IMG, rawl, RAWL, pgm, PGM, ppm, PPM, "
                         "bmp, BMP, tif, TIF, tiff, TIFF).");
            return false;
        }
        if (!bindings->empty() && bottom_first(b.format) != bottom_first(bindings->front().format)) {
            report_error("Cannot mix output file types which have different vertical ordering conventions "
                         "(i.e., top-to-bottom and bottom-to-top).");
            return false;
        }
        bindings->push_back(b);
    }
    return true;
}

// The component each channel is: a JP2 file's channel definitions reorder
// the components as OpenJPEG does when it decodes them all (a colour
// channel trades places with the one at its association), and must define
// every component, as OpenJPEG checks once it has decoded them all.  False
// after a report.
bool channel_order(const Source& src, size_t components, std::vector<OPJ_UINT32>* order)
{
    order->resize(components);
    for (size_t k = 0; k < components; ++k) (*order)[k] = OPJ_UINT32(k);
    if (!src.have_cdef) return true;
    std::vector<Source::ChannelDef> defs = src.channel_defs;
    bool whole = true;
    for (const Source::ChannelDef& d : defs)
        if (d.cn >= components || (d.asoc != 65535 && d.asoc > components)) whole = false;
    for (size_t k = 0; k < components && whole; ++k)
        whole = std::any_of(defs.begin(), defs.end(), [&](const Source::ChannelDef& d) { return d.cn == k; });
    if (!whole) {
        report_error("The JP2 file's channel definition box does not define each of its " +
                     std::to_string(components) + " components once, or names a component it does not have.");
        return false;
    }
    for (size_t i = 0; i < defs.size(); ++i) {
        const uint16_t cn = defs[i].cn;
        if (defs[i].asoc == 0 || defs[i].asoc == 65535 || defs[i].type != 0) continue;
        const uint16_t acn = uint16_t(defs[i].asoc - 1);
        if (cn == acn) continue;
        std::swap((*order)[cn], (*order)[acn]);
        for (size_t j = i + 1; j < defs.size(); ++j) {
            if (defs[j].cn == cn)
                defs[j].cn = acn;
            else if (defs[j].cn == acn)
                defs[j].cn = cn;
        }
    }
    return true;
}

// A decode of every component, where the multi-component transform needs
// it, may work on components no output takes: at most kIdleSamplesAtMost
// samples of them (a few bands of 10000 x 10000 beside the three colours,
// a second or two), however few the samples of those it needs.
constexpr uint64_t kIdleSamplesAtMost = uint64_t(1) << 27;

// False after a report when the components a transformed decode works on
// for no output (`idle` samples of `count` components, of `components`)
// pass their bound.
bool idle_within_bound(uint64_t idle, int count, int components)
{
    if (idle <= kIdleSamplesAtMost) return true;
    report_error("The JPEG 2000 code-stream asks for the multi-component transform, which OpenJPEG applies only "
                 "when it decodes all " +
                 std::to_string(components) + " components; the " + std::to_string(count) +
                 " no output takes would add " + std::to_string(idle) + " samples to the decode, more than the " +
                 std::to_string(kIdleSamplesAtMost) + " a decode may spend on them.");
    return false;
}

// The components decoded, in the order of the channels they make (empty:
// all, in the file's order), and the component each channel shown comes
// from.  Only the components the outputs take are decoded, but OpenJPEG
// 2.5 applies the multi-component transform only to a decode of every
// component: a transform of components the outputs take needs all of them
// decoded.  The channel definitions and a palette the driver applies
// itself (see jp2_palette.cpp): only the components of the channels shown
// are decoded.  False after a report.
bool choose_components(const std::vector<Binding>& bindings, Source& src, const Siz& siz, Opened& opened,
                       std::vector<OPJ_UINT32>* decoded, std::vector<OPJ_UINT32>* channel_comps)
{
    const int file_components = int(opened.image->numcomps);
    const int channels = src.have_palette ? int(src.mapping.size()) : file_components;
    int used = 0;
    for (const Binding& b : bindings) used += channels_taken(b.format, std::max(channels - used, 0));
    used = std::min(used, channels);
    std::vector<OPJ_UINT32> order;
    for (int k = 0; k < file_components; ++k) channel_comps->push_back(OPJ_UINT32(k));
    if (src.colour_mapping && !src.have_palette) return true;  // the decoder's channels
    if (!channel_order(src, size_t(channels), &order)) return false;
    order.resize(size_t(used));
    // The components the outputs take, sorted.
    std::vector<OPJ_UINT32> needed = order;
    if (src.have_palette && !choose_palette_channels(src, siz, order, &needed)) return false;
    *channel_comps = order;
    if (src.have_palette)
        for (size_t k = 0; k < order.size(); ++k) (*channel_comps)[k] = src.mapping[order[k]].cmp;
    std::sort(needed.begin(), needed.end());
    bool mct = src.mct;
    if (opj_codestream_info_v2_t* ci = opj_get_cstr_info(opened.codec.get())) {
        mct = mct || ci->m_default_tile_info.mct != 0;
        opj_destroy_cstr_info(&ci);
    }
    if (mct && file_components >= 3 && !needed.empty() && needed.front() < 3) {
        // The transform needs components 0 to 2; the others are decoded
        // for nothing.  Where they are much work, the decode is refused
        // rather than run for minutes.
        uint64_t idle = 0;
        int idle_components = 0;
        for (size_t k = 3; k < siz.comps.size(); ++k) {
            if (std::binary_search(needed.begin(), needed.end(), OPJ_UINT32(k))) continue;
            const Siz::Comp& c = siz.comps[k];
            const uint64_t n = uint64_t(ceil_div(siz.x1, c.dx) - ceil_div(siz.x0, c.dx)) *
                               uint64_t(ceil_div(siz.y1, c.dy) - ceil_div(siz.y0, c.dy));
            idle = n > UINT64_MAX - idle ? UINT64_MAX : idle + n;
            ++idle_components;
        }
        if (!idle_within_bound(idle, idle_components, file_components)) return false;
        src.shown_from.clear();
        return true;
    }
    if (src.have_palette) {
        src.shown_from = needed;
        *decoded = needed;
    } else {
        bool straight = used == file_components;
        for (int k = 0; k < used && straight; ++k) straight = order[size_t(k)] == OPJ_UINT32(k);
        if (straight) return true;
        *decoded = order;
    }
    if (!narrow_to_components(opened.codec.get(), opened.image.get(), *decoded)) {
        report_error("Unable to restrict the decode to the components in use.");
        return false;
    }
    return true;
}

// The region asked for, in samples from the image's origin, clipped to the
// image of full_h lines of full_w samples (all of it when none is asked, or
// the text is unusable).  False after a report when it is empty or starts
// outside the image.
bool read_region(const char* ROIValues, long full_h, long full_w, long* top, long* left, long* height,
                 long* width)
{
    *top = 0, *left = 0, *height = full_h, *width = full_w;
    if (!ROIValues) return true;
    long v[4];
    if (!parse_region(ROIValues, v) || v[0] < 0 || v[1] < 0 || v[2] < 0 || v[3] < 0) {
        report_error(std::string("The region \"") + ROIValues +
                     "\" is not four non-negative integers (top,left,height,width); the whole image "
                     "is decoded.");
    } else if (v[0] >= full_h || v[1] >= full_w) {
        report_error("The region starting at line " + std::to_string(v[0]) + ", sample " + std::to_string(v[1]) +
                     " (from 0) lies outside the image of " + std::to_string(full_h) + " lines and " +
                     std::to_string(full_w) + " samples.");
        return false;
    } else if (v[2] == 0 || v[3] == 0) {
        report_error(std::string("The region \"") + ROIValues + "\" is empty.");
        return false;
    } else {
        *top = v[0];
        *left = v[1];
        *height = std::min(v[2], full_h - *top);
        *width = std::min(v[3], full_w - *left);
    }
    return true;
}

// Channels to files: each writer takes the next channels, as many as its
// format holds.  A palette or channel definitions make channels of their
// own, known once decoded; the components map straight otherwise.  False
// after a report.
bool assign_channels(std::vector<Binding>& bindings, int channels, const Source& src, const Siz& siz,
                     const std::vector<OPJ_UINT32>& components)
{
    int next = 0;
    for (Binding& b : bindings) {
        b.first_channel = next;
        b.num_channels = channels_taken(b.format, channels - next);
        next += b.num_channels;
        if (src.colour_mapping && !src.have_palette) continue;
        if (b.first_channel + b.num_channels > channels) {
            report_error("Output image files require more image components (or mapped colour channels) than "
                         "are available!");
            return false;
        }
        for (int k = 1; k < b.num_channels; ++k) {
            const Siz::Comp& a = siz.comps[components[size_t(b.first_channel)]];
            const Siz::Comp& c = siz.comps[components[size_t(b.first_channel + k)]];
            if (a.dx != c.dx || a.dy != c.dy) {
                report_error("The channels of \"" + b.fname + "\" differ in size and cannot share one file.");
                return false;
            }
        }
    }
    return true;
}

// Where the caller gave the label's image size, every output must be of
// the region's size on the image's grid: a band sampled more coarsely
// (every 2nd sample or line, as in 4:2:0 colour) decodes to fewer samples
// than the label describes.  False after a report.
bool sampled_as_labelled(const std::vector<Binding>& bindings, const Siz& siz,
                         const std::vector<OPJ_UINT32>& components, const Region& region)
{
    for (const Binding& b : bindings) {
        const OPJ_UINT32 k = components[size_t(b.first_channel)];
        const Siz::Comp& c = siz.comps[k];
        if (c.dx == 1 && c.dy == 1) continue;
        report_sampling(siz, k, region, "the label's image has");
        return false;
    }
    return true;
}

// Where the caller gave the label's SAMPLE_BITS, every raw output must
// write its samples in as many bytes as the label reads them in: a 16-bit
// code-stream under SAMPLE_BITS = 8 would be read as twice as many 8-bit
// samples, its rows shown as the first half of its bytes.  It is refused
// rather than shown as the label does not describe it.  False after a
// report.
bool sample_bits_as_labelled(const std::vector<RawOut>& outs, const Siz& siz, const Jp2LabelSize& label)
{
    if (label.sample_bits <= 0) return true;
    for (size_t k = 0; k < outs.size(); ++k) {
        const RawOut& o = outs[k];
        if (int64_t(o.bytes) * 8 == label.sample_bits) continue;
        const int bits = o.palette ? o.palette_prec : siz.comps[size_t(o.component)].prec;
        report_error("Band " + std::to_string(k + 1) + " of the JPEG 2000 code-stream holds " + std::to_string(bits) +
                     "-bit samples, decoded to " + std::to_string(o.bytes) + " byte(s) each, but the label gives "
                     "SAMPLE_BITS = " + std::to_string(label.sample_bits) +
                     ": its rows would be read as samples they are not, so the image is not shown.");
        return false;
    }
    return true;
}

// Each raw output's part of the region, in its component's grid.
// `channel_comps`: the component each channel comes from; `decoded`: the
// components decoded, in the decoded image's order.  A palette's channel
// is its component's samples taken through the palette column.
std::vector<RawOut> raw_outputs(const std::vector<Binding>& bindings, const Source& src, const Siz& siz,
                                const Region& region, const std::vector<OPJ_UINT32>& channel_comps,
                                const std::vector<OPJ_UINT32>& decoded)
{
    std::vector<RawOut> outs;
    for (const Binding& b : bindings) {
        const OPJ_UINT32 k = channel_comps[size_t(b.first_channel)];
        const Siz::Comp& c = siz.comps[k];
        RawOut o;
        o.fname = b.fname;
        o.big_endian = b.format == Format::RawBig;
        o.channel = int(std::find(decoded.begin(), decoded.end(), k) - decoded.begin());
        o.component = int(k);
        o.x0 = ceil_div(region.x0, c.dx);
        o.y0 = ceil_div(region.y0, c.dy);
        o.w = ceil_div(region.x1, c.dx) - o.x0;
        o.h = ceil_div(region.y1, c.dy) - o.y0;
        int prec = c.prec;
        if (src.have_palette) {
            take_palette_column(src, src.shown[size_t(b.first_channel)], &o);
            if (o.palette) prec = o.palette_prec;
        }
        o.bytes = (std::clamp(prec, 1, 32) + 7) / 8;
        outs.push_back(o);
    }
    return outs;
}

// Outputs written so far, removed again unless the decode succeeds.
struct Written {
    std::vector<std::string> names;
    bool keep = false;
    ~Written()
    {
        if (!keep)
            for (const std::string& w : names) OutFile::discard(w);
    }
};

// Raw outputs written as the decode goes, tile by tile (`tiled`) or strip
// by strip: every tile's or strip's samples go straight to the files, at
// their places.  False after a report.
bool decode_as_written(Opened& opened, std::vector<RawOut>& raw_outs, bool tiled, const Plan& plan,
                       const Source& src, const Siz& siz, const std::vector<OPJ_UINT32>& tile_comps,
                       const std::vector<OPJ_UINT32>& decoded, const Region& region, const char* path, int threads,
                       Written& written)
{
    if (tiled) opened = Opened{};
    // The descriptors close however the decode ends.
    struct Descriptors {
        std::vector<RawOut>& outs;
        ~Descriptors()
        {
            for (RawOut& o : outs)
                if (o.fd >= 0) close(o.fd);
        }
    } descriptors{raw_outs};
    for (RawOut& o : raw_outs) {
        // Noted before it exists: nothing may fail between the two.
        written.names.push_back(o.fname);
        o.fd = open(o.fname.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (o.fd < 0) {
            written.names.pop_back();
            report_error("Unable to open output image file, \"" + o.fname + "\".");
            return false;
        }
    }
    bool ok = tiled ? decode_tiles(src, siz, raw_outs, tile_comps, region, path,
                                   plan.threads > 0 ? std::min(plan.threads, threads) : threads, plan)
                    : decode_strips(opened, raw_outs, region.x0, region.y0, region.x1, region.y1, plan.strips, path,
                                    src.jp2, threads, decoded, src.driver_channels());
    for (RawOut& o : raw_outs) {
        // A band that was never written leaves a hole: the file must still
        // hold every row.
        if (ok && ftruncate(o.fd, off_t(o.w * o.h * o.bytes)) != 0) ok = false;
        if (close(o.fd) != 0) ok = false;
        o.fd = -1;
    }
    return ok;
}

// Puts the decoded components (the components `decoded`, in that order)
// in the order of the channels they make (`channel_comps`), those no
// channel takes after them: a decode of every component for the
// multi-component transform leaves them in the file's order.
void put_in_channel_order(opj_image_t* image, const std::vector<OPJ_UINT32>& channel_comps,
                          const std::vector<OPJ_UINT32>& decoded)
{
    std::vector<size_t> from;
    std::vector<bool> taken(image->numcomps);
    for (OPJ_UINT32 k : channel_comps) {
        const size_t at = size_t(std::find(decoded.begin(), decoded.end(), k) - decoded.begin());
        if (at >= taken.size() || taken[at]) return;  // not a reordering: left as it is
        from.push_back(at);
        taken[at] = true;
    }
    for (size_t k = 0; k < taken.size(); ++k)
        if (!taken[k]) from.push_back(k);
    const std::vector<opj_image_comp_t> old(image->comps, image->comps + image->numcomps);
    for (size_t k = 0; k < from.size(); ++k) image->comps[k] = old[from[k]];
}

// The decode wholly in memory, then every output written from it.  False
// after a report.
bool decode_then_write(Opened& opened, std::vector<Binding>& bindings, const Source& src, const Region& region,
                       const char* path, int threads, const std::vector<OPJ_UINT32>& channel_comps,
                       const std::vector<OPJ_UINT32>& decoded, Written& written)
{
    opj_image_t* image = opened.image.get();
    if (!region.whole && !opj_set_decode_area(opened.codec.get(), image, OPJ_INT32(region.x0),
                                              OPJ_INT32(region.y0), OPJ_INT32(region.x1), OPJ_INT32(region.y1))) {
        report_error("Unable to restrict the decode to the region.");
        return false;
    }
    if (!opj_decode(opened.codec.get(), opened.stream.get(), image) ||
        !opj_end_decompress(opened.codec.get(), opened.stream.get())) {
        report_error(std::string("Unable to decode \"") + path + "\".");
        return false;
    }
    for (OPJ_UINT32 k = 0; k < image->numcomps; ++k) {
        if (!image->comps[k].data) {
            report_error("The decoder returned no samples for component " + std::to_string(k) + ".");
            return false;
        }
    }
    if (src.have_palette) {
        opened.image = map_palette(src, image);
        if (!opened.image) throw std::bad_alloc();
        image = opened.image.get();
    } else if (src.driver_channels()) {
        put_in_channel_order(image, channel_comps, decoded);
    }
    int taken = 0;
    for (Binding& b : bindings) {
        if (src.colour_mapping) {
            b.first_channel = taken;
            b.num_channels = channels_taken(b.format, int(image->numcomps) - taken);
            taken += b.num_channels;
        }
        if (b.first_channel + b.num_channels > int(image->numcomps)) {
            report_error("Output image files require more image components (or mapped colour channels) "
                         "than are available!");
            return false;
        }
        for (int k = 1; k < b.num_channels; ++k) {
            const opj_image_comp_t& a = image->comps[b.first_channel];
            const opj_image_comp_t& c = image->comps[b.first_channel + k];
            if (a.w != c.w || a.h != c.h) {
                report_error("The channels of \"" + b.fname + "\" differ in size and cannot share one file.");
                return false;
            }
        }
    }
    for (const Binding& b : bindings) {
        written.names.push_back(b.fname);
        OutFile out(b.fname);
        if (!out.is_open()) {
            written.names.pop_back();
            report_error("Unable to open output image file, \"" + b.fname + "\".");
            return false;
        }
        switch (b.format) {
        case Format::RawBig: write_raw(out, image->comps[b.first_channel], true, threads); break;
        case Format::RawLittle: write_raw(out, image->comps[b.first_channel], false, threads); break;
        case Format::Pgm:
        case Format::Ppm: write_pnm(out, image, b); break;
        case Format::Bmp: write_bmp(out, image, b); break;
        case Format::Tiff: write_tiff(out, image, b); break;
        }
        if (!out.finish()) {
            report_error("Unable to write output image file, \"" + b.fname + "\": " + std::strerror(errno));
            return false;
        }
    }
    return true;
}

// The decode's statistics, on the standard output: the tile-parts of the
// region's tiles, the code-stream's bits per sample of the largest
// component (max_w x max_h) and the threads.
void print_statistics(const Source& src, const Siz& siz, const Region& region, uint64_t max_w, uint64_t max_h,
                      int threads)
{
    const uint64_t c0 = region.c0(siz), c1 = region.c1(siz), r0 = region.r0(siz), r1 = region.r1(siz);
    const uint64_t tiles = (c1 - c0 + 1) * (r1 - r0 + 1), across = siz.tiles_across();
    long parts = 0;
    for (const Source::TilePart& p : src.tile_parts) {
        const uint64_t c = uint64_t(p.tile) % across, r = uint64_t(p.tile) / across;
        if (c >= c0 && c <= c1 && r >= r0 && r <= r1) ++parts;
    }
    std::ostringstream stats;
    stats << "\nConsumed " << parts << " tile-part(s) from a total of " << tiles << " tile(s).\n";
    stats << "Code-stream bytes (excluding any file format) = " << src.cs_length << " = "
          << double(src.cs_length) * 8.0 / double(std::max<uint64_t>(max_w * max_h, 1)) << " bits/pel.\n";
    if (src.jp2 && !src.jp2_compatible) {
        stats << "Decompressed channels are based on JPX compositing layer 0.\n";
        stats << "Decompressed codestream 0 of JPX file.\n";
    }
    if (threads > 1)
        stats << "Processed using the multi-threaded environment, with\n    " << threads
              << " parallel threads of execution (see `-num_threads')\n";
    else
        stats << "Processed using the single-threaded environment (see `-num_threads')\n";
    if (!g_quiet) pretty(stdout, stats.str().c_str());
}

// The decode itself; the public entries run it guarded.
int decode_files(const char* jp2_file, const std::vector<std::string>& output_files, const char* ROIValues,
                 Jp2DecodeInfo* info, const Jp2LabelSize* label)
{
    if (info) *info = Jp2DecodeInfo{};
    if (output_files.empty()) {
        report_error("Output file name is required!");
        return 1;
    }
    if (!jp2_file || !*jp2_file) {
        report_error("JP2 input file name is required!");
        return 1;
    }
    std::vector<Binding> bindings;
    if (!bind_outputs(output_files, &bindings)) return 1;
    Source src;
    Siz siz;
    if (!read_source(jp2_file, label, &src, &siz)) return 1;

    // The region, from the SIZ segment the scan read (the decoder's image
    // has the same bounds), and whether the file holds its tiles, before
    // any decoder reads the header of every tile the grid claims.
    const long ix0 = long(siz.x0), iy0 = long(siz.y0);
    const long full_w = long(siz.width()), full_h = long(siz.height());
    long top, left, height, width;
    if (!read_region(ROIValues, full_h, full_w, &top, &left, &height, &width)) return 1;
    Region region;
    region.x0 = ix0 + left;
    region.y0 = iy0 + top;
    region.x1 = region.x0 + width;
    region.y1 = region.y0 + height;
    region.whole = top == 0 && left == 0 && height == full_h && width == full_w;
    if (!region_is_held(src, siz, region) || !header_fits(src, siz)) return 1;
    // The header is weighed: reading it may take that much, until the
    // decode itself is weighed.
    if (g_weighed_hook && !g_weigh_only) g_weighed_hook(Jp2Weight{header_weight(src, siz), 0, 0, 0, siz.tiles_across() * siz.tiles_down()});

    const int workers = jp2_thread_count();
    const int threads = workers > 0 ? workers + 1 : 1;  // the calling thread works too
    Opened opened;
    if (!open_decoder(jp2_file, src.jp2, threads, {}, &opened, src.driver_channels())) return 1;
    const opj_image_t* image = opened.image.get();
    if (image->numcomps == 0 || image->x1 <= image->x0 || image->y1 <= image->y0) {
        report_error("The JPEG 2000 image has no samples.");
        return 1;
    }
    uint64_t max_w = 0, max_h = 0;  // the largest component, in samples
    for (OPJ_UINT32 k = 0; k < image->numcomps; ++k) {
        const opj_image_comp_t& c = image->comps[k];
        const uint64_t dx = std::max<OPJ_UINT32>(c.dx, 1), dy = std::max<OPJ_UINT32>(c.dy, 1);
        max_w = std::max<uint64_t>(max_w, (image->x1 + dx - 1) / dx - (image->x0 + dx - 1) / dx);
        max_h = std::max<uint64_t>(max_h, (image->y1 + dy - 1) / dy - (image->y0 + dy - 1) / dy);
    }
    const int file_components = int(image->numcomps);
    std::vector<OPJ_UINT32> decoded;  // empty: all
    std::vector<OPJ_UINT32> channel_comps;  // the component each channel comes from
    if (!choose_components(bindings, src, siz, opened, &decoded, &channel_comps)) return 1;
    const int channels = decoded.empty() ? file_components : int(decoded.size());
    std::vector<OPJ_UINT32> all_comps = decoded;  // the components decoded, in the decoded image's order
    if (all_comps.empty())
        for (int k = 0; k < file_components; ++k) all_comps.push_back(OPJ_UINT32(k));
    const bool decoder_channels = src.colour_mapping && !src.have_palette;  // known once decoded
    if (!assign_channels(bindings, int(src.driver_channels() ? channel_comps.size() : size_t(channels)), src, siz,
                         channel_comps))
        return 1;
    if (label && !decoder_channels && !sampled_as_labelled(bindings, siz, channel_comps, region)) return 1;

    // Raw outputs go straight to their files, tile by tile or in strips,
    // a palette's channels made as they go.
    const bool direct = !decoder_channels && std::all_of(bindings.begin(), bindings.end(),
                                                         [](const Binding& b) { return is_raw(b.format); });
    std::vector<RawOut> raw_outs;
    if (direct) raw_outs = raw_outputs(bindings, src, siz, region, channel_comps, all_comps);
    if (label && !sample_bits_as_labelled(raw_outs, siz, *label)) return 1;
    // With packed packet headers the tiles before the region's are walked
    // too (see Source::packed_headers), which only the tile-wise decode does.
    const uint64_t c0 = region.c0(siz), c1 = region.c1(siz), r0 = region.r0(siz), r1 = region.r1(siz);
    const bool skips_tiles = r0 > 0 || c0 > 0 || (r1 > r0 && c1 + 1 < siz.tiles_across());
    const bool tiled = direct && ((c1 - c0 + 1) * (r1 - r0 + 1) > 1 || (src.packed_headers && skips_tiles));
    if (src.packed_headers && skips_tiles && !direct) {
        report_error("The JPEG 2000 code-stream keeps every tile's packet headers in its main header, which a "
                     "decoder follows only tile after tile from the first: a region that leaves tiles out can be "
                     "written to raw outputs (img, rawl) only.");
        return 1;
    }
    // A palette's channels decoded whole are built beside the components
    // they come from.
    uint64_t built = 0;
    if (!direct)
        for (OPJ_UINT32 k : channel_comps) {
            const Siz::Comp& c = siz.comps[k];
            built += uint64_t(ceil_div(region.x1, c.dx) - ceil_div(region.x0, c.dx)) *
                     uint64_t(ceil_div(region.y1, c.dy) - ceil_div(region.y0, c.dy));
        }
    Plan plan;
    if (!weigh_decode(src, siz, all_comps, region, direct ? &raw_outs : nullptr, tiled, threads, &plan, built))
        return 1;
    if (g_weigh_only) {
        if (info) *info = Jp2DecodeInfo{height, width, file_components, plan.weight};
        return 0;
    }
    if (g_weighed_hook) g_weighed_hook(plan.weight);

    Written written;
    written.names.reserve(bindings.size());
    const bool ok = tiled || plan.strips.rows > 0
                        ? decode_as_written(opened, raw_outs, tiled, plan, src, siz, all_comps, decoded, region,
                                            jp2_file, threads, written)
                        : decode_then_write(opened, bindings, src, region, jp2_file, threads, channel_comps,
                                            all_comps, written);
    if (!ok) return 1;
    print_statistics(src, siz, region, max_w, max_h, threads);
    if (info) {
        info->lines = height;
        info->line_samples = width;
        info->components = file_components;
        info->weight = plan.weight;
    }
    written.keep = true;
    return 0;
}

// Runs one decode: its first error starts empty, nothing it throws leaves
// the call (memory that runs out in our own code refuses the decode as it
// does in OpenJPEG's), and the memory the decoder freed goes back to the
// system, rather than staying with the process beside the image that the
// caller reads next.
template <typename Decode>
int guarded(Decode&& decode) noexcept
{
#if defined(__GLIBC__)
    // The decoder's large buffers (a tile's samples, a band of rows) come
    // and go by the dozen on every thread.  glibc raises its mmap threshold
    // after the first such buffer is freed and serves the later ones from
    // its heaps, which then keep them: a fixed threshold gives each back to
    // the system as it is freed, and the process holds what is in use.
    static const bool fixed_threshold = mallopt(M_MMAP_THRESHOLD, 1 << 20) != 0;
    (void)fixed_threshold;
    // OpenJPEG's worker threads would each take a heap of their own, and a
    // windowed decode's code-blocks are taken from a worker's heap and freed
    // back into it by the calling thread a strip later: those heaps, never
    // trimmed while strips are decoded, together keep the sum of what each
    // worker ever held (28-33 MiB against the 19 MiB in use at once on
    // eight busy processors, more the less evenly the workers share the
    // work).  One heap for every thread keeps only the most in use at once;
    // the decoder's threads allocate too seldom to wait on one another.
    // Set before the first decoder starts its threads (glibc fixes the
    // number of heaps once it needs a new one).
    static const bool one_heap = mallopt(M_ARENA_MAX, 1) != 0;
    (void)one_heap;
#endif
    try {
        std::lock_guard<std::mutex> lock(g_message_mutex);
        g_first_error[0] = '\0';
    } catch (...) {
    }
    int rc = 1;
    try {
        rc = decode();
    } catch (const std::bad_alloc&) {
        note_error("JPEG 2000 error:\n", "Not enough memory to decode the JPEG 2000 file.");
    } catch (const std::exception& e) {
        note_error("JPEG 2000 error:\n", e.what());
    }
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    return rc;
}

}  // namespace

int jp2_thread_count(void) { return g_threads < 0 ? default_threads() : g_threads; }

void jp2_set_thread_count(int threads) { g_threads = threads; }

int jp2_decode_files(const char* jp2_file, const std::vector<std::string>& output_files, const char* ROIValues,
                     Jp2DecodeInfo* info, const Jp2LabelSize* label)
{
    return guarded([&] { return decode_files(jp2_file, output_files, ROIValues, info, label); });
}

const char* jp2_first_error(void) { return jp2d::g_first_error; }

void jp2_set_quiet(bool quiet) { jp2d::g_quiet = quiet; }

void jp2_set_weigh_only(bool weigh_only) { jp2d::g_weigh_only = weigh_only; }

Jp2WeighedHook jp2_set_weighed_hook(Jp2WeighedHook hook)
{
    const Jp2WeighedHook before = jp2d::g_weighed_hook;
    jp2d::g_weighed_hook = hook;
    return before;
}

int jp2_decoder(const char* jp2_file, const char* output_file, const char* ROIValues)
{
    return jp2_decode(jp2_file, output_file, ROIValues, nullptr);
}

int jp2_decode(const char* jp2_file, const char* output_file, const char* ROIValues, Jp2DecodeInfo* info,
               const Jp2LabelSize* label)
{
    return guarded([&] {
        if (info) *info = Jp2DecodeInfo{};
        if (!output_file || !*output_file) {
            report_error("Output file name is required!");
            return 1;
        }
        return decode_files(jp2_file, split_outputs(output_file), ROIValues, info, label);
    });
}

// jp2_fixture.h - JPEG 2000 files made for the tests with OpenJPEG's own
// encoder: lossless, so the decoded samples must equal the ones given.
#ifndef JP2_FIXTURE_H
#define JP2_FIXTURE_H

#include <openjpeg.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace jp2test {

struct Spec {
    int width = 8, height = 6, bands = 1, prec = 8;
    bool is_signed = false;
    bool jp2 = true;              // JP2 file, else a raw code-stream
    int tile_w = 0, tile_h = 0;   // 0: one tile
    int x0 = 0, y0 = 0;           // the image's offset on the reference grid (tiles start at 0)
    // Precinct sizes, the full resolution's first; the last is halved for
    // each lower resolution (empty: none given, the largest).
    std::vector<int> precincts = {};
    int last_dy = 1;  // the last band sampled every last_dy lines of the grid
    bool mct = false;  // the multi-component transform over the first three bands
    // Each tile in a tile-part per resolution, and the main header's list
    // of tile-part lengths (TLM).
    bool parts_by_resolution = false;
    bool irreversible = false;  // the 9-7 wavelet (and with mct the irreversible transform): lossy
    // Samples of full-range noise, which no coding shrinks: every sample
    // coded in every bit-plane, the dearest data a decode meets.
    bool noise = false;
    // The coding's dearer choices: code-block sizes, quality layers (the
    // last lossless), progression order, and resolutions (0: as many as
    // the tile takes, up to 6).
    int cblk_w = 64, cblk_h = 64;
    int layers = 1;
    OPJ_PROG_ORDER order = OPJ_LRCP;
    int resolutions = 0;
};

// A copy of s with its last band sampled every dy lines.
inline Spec last_band_every(Spec s, int dy)
{
    s.last_dy = dy;
    return s;
}

// Band b's vertical sampling step.
inline int dy_of(const Spec& s, int b) { return b == s.bands - 1 ? s.last_dy : 1; }

inline int up_div(int a, int b) { return (a + b - 1) / b; }

// A copy of s with the image at (x0, y0) on the reference grid.
inline Spec offset_by(Spec s, int x0, int y0)
{
    s.x0 = x0;
    s.y0 = y0;
    return s;
}

// Sample of band b at (x, y): a pattern that differs per band and spans the
// component's range.
inline int32_t sample(const Spec& s, int b, int x, int y)
{
    const int64_t span = int64_t(1) << s.prec;
    int64_t v = (int64_t(x) * 37 + int64_t(y) * 101 + int64_t(b) * 59 + int64_t(x) * y * 13) % span;
    if (s.noise) {
        // A mix of the place's bits (splitmix64's finaliser).
        uint64_t z = uint64_t(b) << 48 ^ uint64_t(y) << 24 ^ uint64_t(x);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        v = int64_t((z ^ (z >> 31)) % uint64_t(span));
    }
    if (s.is_signed) v -= span / 2;
    return int32_t(v);
}

// Writes the file; false when the encoder refused.
inline bool encode(const std::string& path, const Spec& s)
{
    std::vector<opj_image_cmptparm_t> cp(size_t(s.bands));
    for (int b = 0; b < s.bands; ++b) {
        opj_image_cmptparm_t& c = cp[size_t(b)];
        const int dy = dy_of(s, b);
        c = opj_image_cmptparm_t{};
        c.dx = 1;
        c.dy = OPJ_UINT32(dy);
        c.w = OPJ_UINT32(s.width);
        c.h = OPJ_UINT32(up_div(s.y0 + s.height, dy) - up_div(s.y0, dy));
        c.prec = OPJ_UINT32(s.prec);
        c.sgnd = s.is_signed ? 1 : 0;
        c.x0 = OPJ_UINT32(s.x0);
        c.y0 = OPJ_UINT32(up_div(s.y0, dy));
    }
    opj_image_t* img = opj_image_create(OPJ_UINT32(s.bands), cp.data(),
                                        s.bands == 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
    if (!img) return false;
    img->x0 = OPJ_UINT32(s.x0);
    img->y0 = OPJ_UINT32(s.y0);
    img->x1 = OPJ_UINT32(s.x0 + s.width);
    img->y1 = OPJ_UINT32(s.y0 + s.height);
    for (int b = 0; b < s.bands; ++b)
        for (int y = 0; y < int(cp[size_t(b)].h); ++y)
            for (int x = 0; x < s.width; ++x) img->comps[b].data[size_t(y) * s.width + x] = sample(s, b, x, y);

    opj_cparameters_t p;
    opj_set_default_encoder_parameters(&p);
    // Layers at falling compression ratios, the last lossless.
    p.tcp_numlayers = s.layers;
    for (int k = 0; k < s.layers; ++k) p.tcp_rates[k] = float(4 * (s.layers - 1 - k));
    p.cp_disto_alloc = 1;
    p.cblockw_init = s.cblk_w;
    p.cblockh_init = s.cblk_h;
    p.prog_order = s.order;
    p.tcp_mct = s.mct ? 1 : 0;
    p.irreversible = s.irreversible ? 1 : 0;
    // Untiled, the one tile runs from the grid's origin to the image's end.
    int tw = s.x0 + s.width, th = s.y0 + s.height;
    if (s.tile_w > 0) {
        p.tile_size_on = OPJ_TRUE;
        p.cp_tdx = s.tile_w;
        p.cp_tdy = s.tile_h;
        tw = s.tile_w;
        th = s.tile_h;
    }
    int levels = 1;
    while (levels < 6 && (1 << levels) <= std::min(tw, th)) ++levels;
    p.numresolution = s.resolutions > 0 ? s.resolutions : levels;
    if (!s.precincts.empty()) {
        p.csty |= 0x01;
        p.res_spec = int(s.precincts.size());
        for (size_t k = 0; k < s.precincts.size(); ++k) p.prcw_init[k] = p.prch_init[k] = s.precincts[k];
    }
    if (s.parts_by_resolution) {
        p.tp_on = 1;
        p.tp_flag = 'R';
    }
    opj_codec_t* codec = opj_create_compress(s.jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    opj_set_error_handler(codec, [](const char*, void*) {}, nullptr);
    opj_set_warning_handler(codec, [](const char*, void*) {}, nullptr);
    opj_set_info_handler(codec, [](const char*, void*) {}, nullptr);
    bool ok = opj_setup_encoder(codec, &p, img);
    const char* tlm[] = {"TLM=YES", nullptr};
    if (ok && s.parts_by_resolution) ok = opj_encoder_set_extra_options(codec, tlm);
    opj_stream_t* st = ok ? opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE) : nullptr;
    ok = st && opj_start_compress(codec, img, st) && opj_encode(codec, st) && opj_end_compress(codec, st);
    if (st) opj_stream_destroy(st);
    opj_destroy_codec(codec);
    opj_image_destroy(img);
    return ok;
}

// The bytes the decoder's "img" writer must produce for band b over the
// region (top, left, height, width).
inline std::string expected_raw(const Spec& s, int b, int top, int left, int height, int width)
{
    const int bytes = (s.prec + 7) / 8;
    // A band sampled every dy lines holds the lines of the grid's rows
    // that are multiples of dy.
    const int dy = dy_of(s, b), first = up_div(s.y0, dy);
    std::string out;
    for (int y = up_div(s.y0 + top, dy) - first; y < up_div(s.y0 + top + height, dy) - first; ++y)
        for (int x = left; x < left + width; ++x) {
            const uint32_t u = uint32_t(sample(s, b, x, y));
            for (int k = bytes - 1; k >= 0; --k) out.push_back(char((u >> (8 * k)) & 0xFF));
        }
    return out;
}

}  // namespace jp2test

#endif

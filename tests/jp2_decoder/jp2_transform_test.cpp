// Products coded with the multi-component transform (opj_compress turns it
// on for three components or more) decode to the samples OpenJPEG gives
// when it decodes every component and applies the transform itself:
// whole, by window, in tiles, in strips, band by band and the composite's
// three bands at once.
#include <gtest/gtest.h>

#include <openjpeg.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "jp2_decoder.h"
#include "jp2_fixture.h"
#include "jp2_test_dir.h"

namespace {

using jp2test::Spec;

// The file's bytes, or "" when it cannot be read; used both to sniff the reference's kind and to
// compare each written band with the reference.
std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

struct ImageFree {
    void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using OpjImage = std::unique_ptr<opj_image_t, ImageFree>;

// OpenJPEG's own decode of the whole file, every component, nothing chosen.
OpjImage reference_decode(const std::string& path)
{
    // A raw code-stream opens with SOC (FF 4F) directly followed by SIZ (FF 51); anything else is
    // opened as a JP2 file.
    const std::string head = slurp(path).substr(0, 4);
    opj_codec_t* codec = opj_create_decompress(head == std::string("\xFF\x4F\xFF\x51", 4) ? OPJ_CODEC_J2K
                                                                                          : OPJ_CODEC_JP2);
    // Silent handlers keep OpenJPEG's messages out of the test output; a failure shows only as a
    // null image.
    opj_set_error_handler(codec, [](const char*, void*) {}, nullptr);
    opj_set_warning_handler(codec, [](const char*, void*) {}, nullptr);
    opj_set_info_handler(codec, [](const char*, void*) {}, nullptr);
    opj_dparameters_t p;
    opj_set_default_decoder_parameters(&p);
    opj_stream_t* st = opj_stream_create_default_file_stream(path.c_str(), OPJ_TRUE);
    opj_image_t* img = nullptr;
    // The steps short-circuit in the order OpenJPEG needs them, so a failed header read never
    // reaches opj_decode, and opj_end_decompress must also succeed for the decode to count.
    const bool ok = opj_setup_decoder(codec, &p) && st && opj_read_header(st, codec, &img) &&
                    opj_decode(codec, st, img) && opj_end_decompress(codec, st);
    if (st) opj_stream_destroy(st);
    opj_destroy_codec(codec);
    // The image is wrapped before the check so that one allocated by opj_read_header is still
    // destroyed when a later step fails.
    OpjImage image(img);
    if (!ok) image.reset();
    return image;
}

// Component k of the reference over the region (top, left, height, width)
// as the "img" writer stores it: big-endian, ceil(prec / 8) bytes.
std::string reference_raw(const opj_image_t* img, int k, int top, int left, int height, int width)
{
    const opj_image_comp_t& c = img->comps[k];
    // Bytes per sample round up: a precision of 12 gives (12 + 7) / 8 = 2 bytes, and 8 gives 1.
    const int bytes = int(c.prec + 7) / 8;
    std::string out;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) {
            // Rows are c.w samples apart, so top and left are positions in component k's own grid.
            const uint32_t u = uint32_t(c.data[size_t(y) * c.w + size_t(x)]);
            // Most significant byte first: 0x0ABC over 2 bytes is written as 0x0A then 0xBC.
            for (int b = bytes - 1; b >= 0; --b) out.push_back(char((u >> (8 * b)) & 0xFF));
        }
    return out;
}

// A tile of 0 leaves the spec untiled, as the "untiled" cases use it; the transform flag is always
// set.
Spec transformed(Spec s, int tile = 0, bool irreversible = false)
{
    s.mct = true;
    s.tile_w = s.tile_h = tile;
    s.irreversible = irreversible;
    return s;
}

// Resets the decoder's global budget and thread count when the test leaves, including after an
// ASSERT returns early, so later tests see the defaults.
struct Restore {
    ~Restore()
    {
        jp2_set_memory_budget(0);
        jp2_set_thread_count(-1);
    }
};

TEST(Jp2TransformTest, TransformedProductsDecodeAsOpenJpegDecodesEveryComponent)
{
    const Restore restore;
    const std::string repros = QUORVEL_REPROS_DIR;
    const struct {
        const char* name;
        Spec spec;                // made here, unless `file` is given
        std::string file;
        int outputs;              // bands 1.. `outputs` written
        const char* region;       // top,left,height,width; null: whole
        int top, left, height, width;
        double budget = 0;        // of the whole decode's samples at 4 bytes (0: the default)
    } cases[] = {
        {"3 bands, untiled, band 1", transformed({40, 30, 3}), "", 1, nullptr, 0, 0, 30, 40},
        {"3 bands, untiled, the composite's three by window", transformed({40, 30, 3}), "", 3, "5,7,20,25", 5, 7,
         20, 25},
        {"3 bands in tiles of 16, band 1", transformed({40, 30, 3}, 16), "", 1, nullptr, 0, 0, 30, 40},
        {"3 bands in tiles of 16, the composite's three across four tiles", transformed({40, 30, 3}, 16), "", 3,
         "10,10,12,12", 10, 10, 12, 12},
        {"4 bands in tiles of 16, all four across four tiles", transformed({40, 30, 4, 12}, 16), "", 4,
         "10,10,12,12", 10, 10, 12, 12},
        {"4 bands, untiled raw code-stream, band 1", transformed({40, 30, 4, 8, false, false}), "", 1, nullptr, 0,
         0, 30, 40},
        {"irreversible, 3 bands in tiles of 16, the composite's three", transformed({40, 30, 3}, 16, true), "", 3,
         "3,9,20,20", 3, 9, 20, 20},
        {"3 bands of one tile beyond the budget, in strips", transformed({400, 300, 3}), "", 3, nullptr, 0, 0,
         300, 400, 0.5},
        {"opj_compress, 512 x 512 in tiles of 256", {}, repros + "/jp2-tiled-mct-untransformed/RAMP.JP2", 3,
         "200,200,100,100", 200, 200, 100, 100},
        {"opj_compress, the same untiled", {}, repros + "/jp2-tiled-mct-untransformed/RAMP_UNTILED.JP2", 1,
         nullptr, 0, 0, 512, 512},
        {"opj_compress, 16 bands of 64 x 48", {}, repros + "/jp2-mct-sixteen-bands-refused/B16.JP2", 1, nullptr, 0,
         0, 48, 64},
    };
    const std::filesystem::path dir = jp2test::scratch_dir("jp2_transform");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string in = c.file;
        if (in.empty()) {
            in = (dir / (c.spec.jp2 ? "in.jp2" : "in.j2k")).string();
            ASSERT_TRUE(jp2test::encode(in, c.spec));
        }
        const OpjImage ref = reference_decode(in);
        ASSERT_TRUE(ref);
        ASSERT_GE(int(ref->numcomps), c.outputs);
        // The budget is the fraction times 4 bytes times width, height and component count of the
        // reference. For example 0.5 × 4 × 400 × 300 × 3 = 720,000 bytes, half of what a whole
        // decode would take, which pushes the single tile into strips. 0 restores the default.
        jp2_set_memory_budget(c.budget > 0 ? uint64_t(c.budget * 4.0 * ref->comps[0].w * ref->comps[0].h *
                                                      ref->numcomps)
                                           : 0);
        std::vector<std::string> files;
        // Outputs are named 1.IMG upward in the one scratch directory; each is removed once
        // compared, so cases and thread counts do not read one another's files.
        for (int b = 1; b <= c.outputs; ++b) files.push_back((dir / (std::to_string(b) + ".IMG")).string());
        // Every case runs with threads 0 and 3, and both runs must give the same bytes as the
        // reference.
        for (int threads : {0, 3}) {
            SCOPED_TRACE(threads);
            jp2_set_thread_count(threads);
            jp2_set_quiet(true);
            Jp2DecodeInfo info;
            // The region is "top,left,height,width", or null for the whole image, and the reported
            // lines and line samples must equal that region's height and width.
            const int rc = jp2_decode_files(in.c_str(), files, c.region, &info);
            jp2_set_quiet(false);
            ASSERT_EQ(rc, 0) << jp2_first_error();
            EXPECT_EQ(info.lines, c.height);
            EXPECT_EQ(info.line_samples, c.width);
            for (int b = 0; b < c.outputs; ++b) {
                // Band b must match the reference's component b byte for byte over the same
                // rectangle.
                EXPECT_TRUE(slurp(files[size_t(b)]) ==
                            reference_raw(ref.get(), b, c.top, c.left, c.height, c.width))
                    << "band " << b + 1;
                std::remove(files[size_t(b)].c_str());
            }
        }
    }
}

}  // namespace

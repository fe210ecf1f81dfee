// Channels made from the components decode to the samples OpenJPEG gives
// when it decodes every component and makes them itself: products coded
// with the multi-component transform (opj_compress turns it on for three
// components or more) whole, by window, in tiles, in strips, band by band
// and the composite's three bands at once; and JP2 palettes, which the
// driver applies to the channels shown alone.
#include <gtest/gtest.h>

#include <openjpeg.h>

#include <algorithm>
#include <array>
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

using jp2test::slurp;

struct ImageFree {
    void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using OpjImage = std::unique_ptr<opj_image_t, ImageFree>;

// OpenJPEG's own decode of the whole file, every component, nothing chosen.
OpjImage reference_decode(const std::string& path)
{
    const std::string head = slurp(path).substr(0, 4);
    opj_codec_t* codec = opj_create_decompress(head == std::string("\xFF\x4F\xFF\x51", 4) ? OPJ_CODEC_J2K
                                                                                          : OPJ_CODEC_JP2);
    opj_set_error_handler(codec, [](const char*, void*) {}, nullptr);
    opj_set_warning_handler(codec, [](const char*, void*) {}, nullptr);
    opj_set_info_handler(codec, [](const char*, void*) {}, nullptr);
    opj_dparameters_t p;
    opj_set_default_decoder_parameters(&p);
    opj_stream_t* st = opj_stream_create_default_file_stream(path.c_str(), OPJ_TRUE);
    opj_image_t* img = nullptr;
    const bool ok = opj_setup_decoder(codec, &p) && st && opj_read_header(st, codec, &img) &&
                    opj_decode(codec, st, img) && opj_end_decompress(codec, st);
    if (st) opj_stream_destroy(st);
    opj_destroy_codec(codec);
    OpjImage image(img);
    if (!ok) image.reset();
    return image;
}

// Component k of the reference over the region (top, left, height, width)
// as the "img" writer stores it: big-endian, ceil(prec / 8) bytes.
std::string reference_raw(const opj_image_t* img, int k, int top, int left, int height, int width)
{
    const opj_image_comp_t& c = img->comps[k];
    const int bytes = int(c.prec + 7) / 8;
    // Clipped to the channel's range, as the writer clips.
    const int64_t lo = c.sgnd ? -(int64_t(1) << (c.prec - 1)) : 0;
    const int64_t hi = c.sgnd ? (int64_t(1) << (c.prec - 1)) - 1 : (int64_t(1) << c.prec) - 1;
    std::string out;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) {
            const uint32_t u = uint32_t(std::clamp<int64_t>(c.data[size_t(y) * c.w + size_t(x)], lo, hi));
            for (int b = bytes - 1; b >= 0; --b) out.push_back(char((u >> (8 * b)) & 0xFF));
        }
    return out;
}

// A window of the image: its first line and sample (from 0) and its size.
struct Window {
    int top, left, height, width;
};

// Decodes `in` as the viewer does, into `outputs` raw files in dir, on
// the calling thread and on three, and expects each output (`what` 1..)
// equal to OpenJPEG's own decode `ref` of it over the window.
void expect_decoded_as(const opj_image_t* ref, const std::string& in, const std::filesystem::path& dir, int outputs,
                       const char* region, const Window& w, const char* what)
{
    std::vector<std::string> files;
    for (int b = 1; b <= outputs; ++b) files.push_back((dir / (std::to_string(b) + ".IMG")).string());
    for (int threads : {0, 3}) {
        SCOPED_TRACE(threads);
        jp2_set_thread_count(threads);
        jp2_set_quiet(true);
        Jp2DecodeInfo info;
        const int rc = jp2_decode_files(in.c_str(), files, region, &info);
        jp2_set_quiet(false);
        ASSERT_EQ(rc, 0) << jp2_first_error();
        EXPECT_EQ(info.lines, w.height);
        EXPECT_EQ(info.line_samples, w.width);
        for (int b = 0; b < outputs; ++b) {
            EXPECT_TRUE(slurp(files[size_t(b)]) == reference_raw(ref, b, w.top, w.left, w.height, w.width))
                << what << " " << b + 1;
            std::remove(files[size_t(b)].c_str());
        }
    }
}

// A JP2 file's bytes with boxes put at the end of its header box.
std::string with_header_boxes(std::string jp2, const std::string& boxes)
{
    const size_t header = jp2.find("jp2h") - 4;
    uint32_t length = 0;
    for (int k = 0; k < 4; ++k) length = length << 8 | uint8_t(jp2[header + size_t(k)]);
    jp2.insert(header + length, boxes);
    length += uint32_t(boxes.size());
    for (int k = 0; k < 4; ++k) jp2[header + size_t(k)] = char(length >> (24 - 8 * k));
    return jp2;
}

std::string box(const char* type, const std::string& body)
{
    const uint32_t n = uint32_t(8 + body.size());
    return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + type + body;
}

std::string be16(uint32_t v) { return {char(v >> 8), char(v)}; }

// A palette of `entries` entries over columns of the given bit depths
// (B: 0x80 marks a signed column), entry j of column i a pattern of both.
std::string palette_box(int entries, const std::vector<uint8_t>& depths)
{
    std::string body = be16(uint32_t(entries)) + char(depths.size());
    for (uint8_t d : depths) body += char(d);
    for (int j = 0; j < entries; ++j)
        for (size_t i = 0; i < depths.size(); ++i) {
            const int bits = (depths[i] & 0x7F) + 1;
            const uint32_t v = uint32_t(j * (7 + 6 * int(i)) + 11 * int(i)) & ((uint32_t(1) << bits) - 1);
            body += bits > 8 ? be16(v) : std::string(1, char(v));
        }
    return box("pclr", body);
}

// Channels (component, type: 0 direct or 1 through the palette, column).
std::string mapping_box(const std::vector<std::array<int, 3>>& channels)
{
    std::string body;
    for (const auto& c : channels) body += be16(uint32_t(c[0])) + char(c[1]) + char(c[2]);
    return box("cmap", body);
}

std::string definitions_box(const std::vector<std::array<int, 3>>& defs)
{
    std::string body = be16(uint32_t(defs.size()));
    for (const auto& d : defs) body += be16(uint32_t(d[0])) + be16(uint32_t(d[1])) + be16(uint32_t(d[2]));
    return box("cdef", body);
}

Spec transformed(Spec s, int tile = 0, bool irreversible = false)
{
    s.mct = true;
    s.tile_w = s.tile_h = tile;
    s.irreversible = irreversible;
    return s;
}

struct Restore {
    ~Restore()
    {
        jp2_set_memory_budget(0);
        jp2_set_thread_count(-1);
    }
};

TEST(Jp2ChannelsTest, TransformedProductsDecodeAsOpenJpegDecodesEveryComponent)
{
    const Restore restore;
    const std::string repros = QUORVEL_REPROS_DIR;
    const std::string reversed = definitions_box({{0, 0, 3}, {1, 0, 2}, {2, 0, 1}});
    const struct {
        const char* name;
        Spec spec;                // made here, unless `file` is given
        std::string file;
        int outputs;              // bands 1.. `outputs` written
        const char* region;       // top,left,height,width; null: whole
        int top, left, height, width;
        double budget = 0;        // of the whole decode's samples at 4 bytes (0: the default)
        std::string boxes = "";   // put in the JP2 header box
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
        // Channel definitions (here reversing the colours) over the
        // transform, which needs every component decoded.
        {"3 bands reversed, untiled, the composite's three", transformed({40, 30, 3}), "", 3, nullptr, 0, 0, 30, 40,
         0, reversed},
        {"3 bands reversed in tiles of 16, the composite's three across four tiles", transformed({40, 30, 3}, 16), "",
         3, "10,10,12,12", 10, 10, 12, 12, 0, reversed},
        {"4 bands, the first three reversed, in tiles of 16, band 1", transformed({40, 30, 4}, 16), "", 1, nullptr, 0,
         0, 30, 40, 0, definitions_box({{0, 0, 3}, {1, 0, 2}, {2, 0, 1}, {3, 0, 0}})},
        {"3 bands reversed, one tile beyond the budget, in strips", transformed({400, 300, 3}), "", 3, nullptr, 0, 0,
         300, 400, 0.5, reversed},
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
            if (!c.boxes.empty()) {
                const std::string bytes = with_header_boxes(slurp(in), c.boxes);
                std::ofstream(in, std::ios::binary) << bytes;
            }
        }
        const OpjImage ref = reference_decode(in);
        ASSERT_TRUE(ref);
        ASSERT_GE(int(ref->numcomps), c.outputs);
        jp2_set_memory_budget(c.budget > 0 ? uint64_t(c.budget * 4.0 * ref->comps[0].w * ref->comps[0].h *
                                                      ref->numcomps)
                                           : 0);
        expect_decoded_as(ref.get(), in, dir, c.outputs, c.region, {c.top, c.left, c.height, c.width}, "band");
    }
}

TEST(Jp2ChannelsTest, PalettesDecodeAsOpenJpegMapsThemAndBuildOnlyTheChannelsShown)
{
    const Restore restore;
    const std::filesystem::path dir = jp2test::scratch_dir("jp2_palette");
    const std::string one = (dir / "one.jp2").string(), two = (dir / "two.jp2").string();
    const std::string tiled = (dir / "tiled.jp2").string(), large = (dir / "large.jp2").string();
    const std::string tiled_two = (dir / "tiled_two.jp2").string();
    ASSERT_TRUE(jp2test::encode(one, Spec{40, 30, 1, 8}));
    ASSERT_TRUE(jp2test::encode(two, Spec{40, 30, 2, 8}));
    ASSERT_TRUE(jp2test::encode(tiled, Spec{40, 30, 1, 8, false, true, 16, 16}));
    ASSERT_TRUE(jp2test::encode(tiled_two, Spec{40, 30, 2, 8, false, true, 16, 16}));
    ASSERT_TRUE(jp2test::encode(large, Spec{400, 300, 1, 8}));
    // 200 entries: the indices past them take the last.
    const std::string rgb = palette_box(200, {0x07, 0x0B, 0x87}) + mapping_box({{0, 1, 0}, {0, 1, 1}, {0, 1, 2}});
    const std::string mixed = palette_box(256, {0x0F, 0x07}) + mapping_box({{1, 1, 0}, {0, 0, 0}});
    const struct {
        const char* name;
        std::string base, boxes;
        int outputs;
        const char* region;
        int top, left, height, width;
        double budget = 0;  // of the component's samples at 4 bytes (0: the default)
    } cases[] = {
        {"three columns over one component, the first", one, rgb, 1, nullptr, 0, 0, 30, 40},
        {"three columns over one component, all three by window", one, rgb, 3, "4,5,20,30", 4, 5, 20, 30},
        {"channel definitions reversing them", one, rgb + definitions_box({{0, 0, 3}, {1, 0, 2}, {2, 0, 1}}), 3,
         nullptr, 0, 0, 30, 40},
        {"the second component through the palette, the first as it is: the first channel", two, mixed, 1, nullptr,
         0, 0, 30, 40},
        {"the same, both channels", two, mixed, 2, "1,2,3,4", 1, 2, 3, 4},
        {"tiles of 16, the first column", tiled, rgb, 1, nullptr, 0, 0, 30, 40},
        {"tiles of 16, the composite's three across four tiles", tiled, rgb, 3, "10,10,12,12", 10, 10, 12, 12},
        {"tiles of 16, a component through the palette beside one as it is", tiled_two, mixed, 2, "5,3,20,30", 5, 3,
         20, 30},
        {"one tile beyond the budget, the first column in strips", large, rgb, 1, nullptr, 0, 0, 300, 400, 0.5},
        {"one tile beyond the budget, the composite's three of one component in strips", large,
         rgb + definitions_box({{0, 0, 3}, {1, 0, 2}, {2, 0, 1}}), 3, nullptr, 0, 0, 300, 400, 0.5},
        {"one tile beyond the budget, a window in strips", large, rgb, 3, "37,11,250,333", 37, 11, 250, 333, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = (dir / "palette.jp2").string();
        std::ofstream(in, std::ios::binary) << with_header_boxes(slurp(c.base), c.boxes);
        const OpjImage ref = reference_decode(in);
        ASSERT_TRUE(ref);
        ASSERT_GE(int(ref->numcomps), c.outputs);
        jp2_set_memory_budget(c.budget > 0 ? uint64_t(c.budget * 4.0 * ref->comps[0].w * ref->comps[0].h) : 0);
        expect_decoded_as(ref.get(), in, dir, c.outputs, c.region, {c.top, c.left, c.height, c.width}, "channel");
    }
    jp2_set_memory_budget(0);
    // A mapping naming a component or column the file does not have is
    // refused before anything is decoded.
    for (const auto& [boxes, reason] :
         {std::pair<std::string, const char*>{palette_box(4, {0x07}) + mapping_box({{1, 1, 0}}),
                                              "component mapping box names component 1 of 1 for channel 1."},
          {palette_box(4, {0x07, 0x07}) + mapping_box({{0, 1, 0}, {0, 1, 5}}),
           "component mapping box names palette column 5 of 2 for channel 2."}}) {
        const std::string in = (dir / "bad.jp2").string();
        std::ofstream(in, std::ios::binary) << with_header_boxes(slurp(one), boxes);
        jp2_set_quiet(true);
        EXPECT_EQ(jp2_decode_files(in.c_str(), {(dir / "x.IMG").string()}, nullptr, nullptr), 1);
        jp2_set_quiet(false);
        EXPECT_NE(std::string(jp2_first_error()).find(reason), std::string::npos) << jp2_first_error();
        EXPECT_FALSE(std::filesystem::exists(dir / "x.IMG"));
    }
}

// Tiles whose packet headers the main header packs (PPM): OpenJPEG hands
// them out tile-part after tile-part as it decodes, so the tiles are
// decoded in the file's order from the first, by one decoder, whatever
// the window and however many threads there are.  The repro's file has 16
// tiles of 256 x 256.
TEST(Jp2ChannelsTest, PackedPacketHeadersDecodeTileAfterTileOnAnyNumberOfThreads)
{
    struct Restore {
        ~Restore() { jp2_set_thread_count(-1); }
    } restore;
    const std::string in = std::string(QUORVEL_REPROS_DIR) + "/jp2-ppm-tiled-refused/PPM16.J2K";
    const OpjImage ref = reference_decode(in);
    ASSERT_TRUE(ref);
    const std::filesystem::path dir = jp2test::scratch_dir("jp2_channels");
    const struct {
        const char* region;
        Window w;
    } windows[] = {
        {nullptr, {0, 0, 1024, 1024}},
        {"300,300,100,100", {300, 300, 100, 100}},  // within tile 5
        {"300,300,300,300", {300, 300, 300, 300}},  // across tiles 5, 6, 9 and 10
        {"768,768,256,256", {768, 768, 256, 256}},  // the last tile
    };
    for (const auto& c : windows) expect_decoded_as(ref.get(), in, dir, 1, c.region, c.w, c.region ? c.region : "whole");
    // A writer of the image in memory gets OpenJPEG's decode of the area,
    // which skips the tiles outside it.
    jp2_set_quiet(true);
    const std::string pgm = (dir / "x.pgm").string();
    EXPECT_EQ(jp2_decode(in.c_str(), pgm.c_str(), "300,300,100,100", nullptr), 1);
    EXPECT_NE(std::string(jp2_first_error()).find("can be written to raw outputs (img, rawl) only"), std::string::npos)
        << jp2_first_error();
    EXPECT_FALSE(std::filesystem::exists(pgm));
    EXPECT_EQ(jp2_decode(in.c_str(), pgm.c_str(), "0,0,100,100", nullptr), 0) << jp2_first_error();
    const std::string got = slurp(pgm);
    const std::string want = reference_raw(ref.get(), 0, 0, 0, 100, 100);
    EXPECT_TRUE(got.size() > want.size() && got.substr(got.size() - want.size()) == want);
    jp2_set_quiet(false);
}

}  // namespace

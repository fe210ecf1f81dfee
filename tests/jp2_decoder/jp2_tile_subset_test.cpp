// Tests of the code-streams of a rectangle of tiles that the tiled decode
// gives each of its decoders: read by OpenJPEG alone, such a code-stream
// holds the rectangle's tiles and no others, and decodes to the samples
// those tiles hold in the whole file; what cannot be read apart (packet
// headers packed in the main header, a code-stream cut short) is not.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "jp2_driver.h"
#include "jp2_fixture.h"
#include "jp2_test_dir.h"

namespace {

using jp2test::Spec;

using jp2test::slurp;

struct Fd {
    int fd;
    ~Fd()
    {
        if (fd >= 0) close(fd);
    }
};

// Decodes the subset of columns c0..c1 and rows r0..r1 of the file made
// from s with OpenJPEG alone, and checks its tiles, its image area and
// every sample of every component against the source.
void check_subset(const std::string& file, const Spec& s, int64_t c0, int64_t c1, int64_t r0, int64_t r1)
{
    jp2d::Source src;
    jp2d::Siz siz;
    ASSERT_TRUE(jp2d::read_source(file.c_str(), nullptr, &src, &siz));
    ASSERT_TRUE(src.tiles_separable);
    const Fd in{open(file.c_str(), O_RDONLY)};
    const std::vector<uint8_t> main = jp2d::TileSubset::main_header_of(in.fd, src);
    ASSERT_FALSE(main.empty());
    std::vector<size_t> parts;
    const int64_t across = int64_t(siz.tiles_across());
    for (size_t k = 0; k < src.tile_parts.size(); ++k) {
        const int64_t c = src.tile_parts[k].tile % across, r = src.tile_parts[k].tile / across;
        if (c >= c0 && c <= c1 && r >= r0 && r <= r1) parts.push_back(k);
    }
    jp2d::TileSubset subset(in.fd, src, siz, main, c0, c1, r0, r1, parts);
    jp2d::Stream st = subset.stream();
    jp2d::Codec codec(opj_create_decompress(OPJ_CODEC_J2K));
    opj_dparameters_t p;
    opj_set_default_decoder_parameters(&p);
    ASSERT_TRUE(opj_setup_decoder(codec.get(), &p));
    opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE);
    opj_image_t* raw = nullptr;
    ASSERT_TRUE(opj_read_header(st.get(), codec.get(), &raw));
    jp2d::Image image(raw);
    // Its image area is what the rectangle's tiles clip of the image.
    const int64_t x0 = std::max<int64_t>(c0 * s.tile_w, s.x0), y0 = std::max<int64_t>(r0 * s.tile_h, s.y0);
    const int64_t x1 = std::min<int64_t>((c1 + 1) * s.tile_w, s.x0 + s.width);
    const int64_t y1 = std::min<int64_t>((r1 + 1) * s.tile_h, s.y0 + s.height);
    EXPECT_EQ(int64_t(image->x0), x0);
    EXPECT_EQ(int64_t(image->y0), y0);
    EXPECT_EQ(int64_t(image->x1), x1);
    EXPECT_EQ(int64_t(image->y1), y1);
    opj_codestream_info_v2_t* info = opj_get_cstr_info(codec.get());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(int64_t(info->tw), c1 - c0 + 1);
    EXPECT_EQ(int64_t(info->th), r1 - r0 + 1);
    opj_destroy_cstr_info(&info);
    ASSERT_TRUE(opj_decode(codec.get(), st.get(), image.get()));
    ASSERT_EQ(int(image->numcomps), s.bands);
    for (int b = 0; b < s.bands; ++b) {
        SCOPED_TRACE(b);
        const opj_image_comp_t& c = image->comps[b];
        const int dy = jp2test::dy_of(s, b), first = jp2test::up_div(s.y0, dy);
        EXPECT_EQ(int64_t(c.x0), x0);
        EXPECT_EQ(int64_t(c.y0), jp2test::up_div(int(y0), dy));
        EXPECT_EQ(int64_t(c.w), x1 - x0);
        EXPECT_EQ(int64_t(c.h), jp2test::up_div(int(y1), dy) - jp2test::up_div(int(y0), dy));
        int wrong = 0;
        for (OPJ_UINT32 y = 0; y < c.h; ++y)
            for (OPJ_UINT32 x = 0; x < c.w; ++x)
                wrong += c.data[size_t(y) * c.w + x] !=
                         jp2test::sample(s, b, int(c.x0 + x) - s.x0, int(c.y0 + y) - first);
        EXPECT_EQ(wrong, 0);
    }
}

TEST(Jp2TileSubset, ARectangleOfTilesReadsAsACodeStreamOfItsOwn)
{
    const std::filesystem::path dir = jp2test::scratch_dir("jp2subset");
    Spec parts{70, 30, 1, 8, false, true, 16, 8};
    parts.parts_by_resolution = true;
    Spec sampled{40, 33, 3, 8, false, false, 16, 7};
    sampled.last_dy = 2;
    const struct {
        const char* name;
        Spec spec;
        int64_t c0, c1, r0, r1;
    } cases[] = {
        {"JP2, a tile-part per resolution, TLM, inner tiles", parts, 1, 3, 1, 2},
        {"JP2, a tile-part per resolution, TLM, the last row and column", parts, 4, 4, 3, 3},
        {"12-bit code-stream, image offset to 5, 3, the first column", jp2test::offset_by({50, 41, 2, 12, false, false, 16, 16}, 5, 3), 0, 0, 0, 2},
        {"a band every second line, tiles of 7 lines, one row", sampled, 0, 2, 1, 1},
        {"a band every second line, tiles of 7 lines, rows 2 to 4", sampled, 1, 1, 2, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = (dir / (std::string("in") + (c.spec.jp2 ? ".jp2" : ".j2k"))).string();
        ASSERT_TRUE(jp2test::encode(file, c.spec));
        check_subset(file, c.spec, c.c0, c.c1, c.r0, c.r1);
    }
}

// Tiles that cannot be read apart are decoded from the whole code-stream:
// a main header that packs every tile-part's packet headers (PPM), and a
// code-stream that ends inside its last tile-part.
TEST(Jp2TileSubset, WhatCannotBeReadApartIsNot)
{
    const std::filesystem::path dir = jp2test::scratch_dir("jp2subset");
    const Spec s{32, 16, 1, 8, false, false, 8, 8};
    const std::string good = (dir / "good.j2k").string();
    ASSERT_TRUE(jp2test::encode(good, s));
    const std::string bytes = slurp(good);
    jp2d::Source src;
    jp2d::Siz siz;
    ASSERT_TRUE(jp2d::read_source(good.c_str(), nullptr, &src, &siz));
    EXPECT_TRUE(src.tiles_separable);
    // SOC, then SIZ of 2 + Lsiz bytes: a PPM segment after it.
    const size_t after_siz = 4 + size_t(uint8_t(bytes[4]) << 8 | uint8_t(bytes[5]));
    const std::string ppm("\xFF\x60\x00\x03\x00", 5);
    const std::string packed = bytes.substr(0, after_siz) + ppm + bytes.substr(after_siz);
    const std::string cut = bytes.substr(0, bytes.size() - 40);
    for (const auto& [name, content] : {std::pair<const char*, std::string>{"ppm.j2k", packed}, {"cut.j2k", cut}}) {
        SCOPED_TRACE(name);
        const std::string file = (dir / name).string();
        std::ofstream(file, std::ios::binary) << content;
        jp2d::Source bad;
        ASSERT_TRUE(jp2d::read_source(file.c_str(), nullptr, &bad, &siz));
        EXPECT_FALSE(bad.tiles_separable);
        const Fd in{open(file.c_str(), O_RDONLY)};
        if (std::string(name) == "ppm.j2k") {
            EXPECT_TRUE(jp2d::TileSubset::main_header_of(in.fd, bad).empty());
        }
    }
}

}  // namespace

// Tests of code-streams of many small tiles, each held in the file:
// OpenJPEG sets up coding parameters for every tile, some 10 kB each,
// which the tiles the file holds back themselves; they are shown within the
// decode's budget, and a budget that cannot hold them says so.  (The tiles
// a header claims and the file does not hold are weighed in
// jp2_hostile_test.cpp.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "jp2_decoder.h"
#include "jp2_fixture.h"
#include "jp2_test_dir.h"

namespace fs = std::filesystem;
using jp2test::Spec;

namespace {

using jp2test::slurp;

Spec one_by_one(int width, int height, int bands, int prec)
{
    Spec s{width, height, bands, prec, false, false, 1, 1};
    s.noise = true;
    return s;
}

class Jp2ManyTilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = jp2test::scratch_dir("jp2_many_tiles");
        jp2_set_quiet(true);
    }
    void TearDown() override
    {
        jp2_set_quiet(false);
        jp2_set_memory_budget(0);
    }
    fs::path dir_;
};

// Noise in tiles of 1 x 1, every tile held (22,500 tiles need about 222 MB
// of coding parameters, 65,535 about 650 MB, three components 24,000 about
// 290 MB), decoded as the viewer decodes them, in a process of its own
// under the limits of its weighing: every sample as coded.
TEST_F(Jp2ManyTilesTest, EveryTileTheFileHoldsBacksItsOwnCodingParameters)
{
    const struct {
        const char* what;
        Spec spec;
    } cases[] = {
        {"150 x 150, 22,500 tiles", one_by_one(150, 150, 1, 8)},
        {"255 x 257, 65,535 tiles", one_by_one(255, 257, 1, 8)},
        {"three 16-bit bands of 200 x 120, 24,000 tiles", one_by_one(200, 120, 3, 16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path in = dir_ / "x.j2k";
        ASSERT_TRUE(jp2test::encode(in.string(), c.spec));
        std::vector<std::string> outs;
        for (int k = 1; k <= c.spec.bands; ++k) outs.push_back((dir_ / (std::to_string(k) + "_x.img")).string());
        const Jp2LabelSize label{c.spec.height, c.spec.width, c.spec.bands, c.spec.prec};
        Jp2DecodeInfo info;
        ASSERT_EQ(jp2_decode_in_child(in.c_str(), outs, nullptr, &info, &label), 0) << jp2_first_error();
        EXPECT_EQ(info.lines, c.spec.height);
        EXPECT_EQ(info.line_samples, c.spec.width);
        for (int b = 0; b < c.spec.bands; ++b)
            EXPECT_TRUE(slurp(outs[size_t(b)]) ==
                        jp2test::expected_raw(c.spec, b, 0, 0, c.spec.height, c.spec.width))
                << "band " << b + 1;
        const Jp2ChildUse use = jp2_last_child_use();
        EXPECT_LE(use.peak_bytes, use.limits.memory_bytes);
    }

    // The repro as opj_compress wrote it (150 x 150 noise in 1 x 1 tiles).
    const std::string repro = std::string(QUORVEL_REPROS_DIR) + "/jp2-valid-many-tiny-tiles/T22500_1X1.J2K";
    const std::string out = (dir_ / "repro.img").string();
    const Jp2LabelSize label{150, 150, 1, 8};
    Jp2DecodeInfo info;
    ASSERT_EQ(jp2_decode_in_child(repro.c_str(), {out}, nullptr, &info, &label), 0) << jp2_first_error();
    EXPECT_EQ(fs::file_size(out), 150u * 150u);
}

// What the tiles held back is still bounded by the decode's budget: a
// budget that cannot hold their coding parameters refuses the decode at
// once, saying how much it would need and how much a decode may use.
TEST_F(Jp2ManyTilesTest, ABudgetThatCannotHoldTheTilesHeldIsSaid)
{
    const std::string repro = std::string(QUORVEL_REPROS_DIR) + "/jp2-valid-many-tiny-tiles/T22500_1X1.J2K";
    const std::string out = (dir_ / "repro.img").string();
    const Jp2LabelSize label{150, 150, 1, 8};
    jp2_set_memory_budget(uint64_t(200) << 20);
    EXPECT_EQ(jp2_decode_in_child(repro.c_str(), {out}, nullptr, nullptr, &label), 1);
    EXPECT_NE(std::string(jp2_first_error())
                  .find("would need about 222 MB of memory for the coding parameters of its 22500 tiles of 1 "
                        "component, more than the 200 MB a decode may use."),
              std::string::npos)
        << jp2_first_error();
    EXPECT_FALSE(fs::exists(out));
    jp2_set_memory_budget(uint64_t(256) << 20);
    EXPECT_EQ(jp2_decode_in_child(repro.c_str(), {out}, nullptr, nullptr, &label), 0) << jp2_first_error();
}

}  // namespace

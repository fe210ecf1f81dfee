// Tests of the limits a decode in a process of its own runs under: the
// dearest valid encodings, per byte and per sample, each decoded as the
// viewer decodes it, use a third of the processor time their weighing
// allows beyond the floor every decode has, or less; and the memory held
// against the limit is the child's own, whatever its caller once held.
#include <gtest/gtest.h>

#include <cstring>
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

// A spec of full-range noise (every sample coded in every bit-plane), or of
// the fixture's pattern, which codes to a few bits a sample.
Spec made(int width, int height, int prec, bool noise)
{
    Spec s{width, height, 1, prec};
    s.noise = noise;
    return s;
}

Spec small_blocks(Spec s, int w, int h)
{
    s.cblk_w = w;
    s.cblk_h = h;
    return s;
}

Spec in_tiles(Spec s, int side, int resolutions)
{
    s.tile_w = s.tile_h = side;
    s.resolutions = resolutions;
    return s;
}

// Precincts of 16 at the finest resolutions, halved below: four
// resolutions, so that none is narrower than a sample.
Spec layered(Spec s, int layers, OPJ_PROG_ORDER order)
{
    s.layers = layers;
    s.order = order;
    s.precincts = {16, 16};
    s.resolutions = 4;
    return s;
}

Spec irreversible(Spec s)
{
    s.irreversible = true;
    return s;
}

class Jp2ChildLimitsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = jp2test::scratch_dir("jp2_child_limits");
        jp2_set_quiet(true);
    }
    void TearDown() override
    {
        jp2_set_quiet(false);
        jp2_set_memory_budget(0);
        jp2_set_child_limits({});
    }
    fs::path dir_;
};

// Each kind of dear encoding, small: code-blocks of 4 x 4 and 4 x 1024
// (noise, and data of a few bits a sample, where a code-block's own cost
// outweighs its bytes), layers over small precincts in every progression
// order, tiles of 1 x 1 and 4 x 4, the irreversible wavelet, 16 bits,
// and a window decoded in strips (each strip walks every code-block of
// its tile again).  Measured on a busy machine
// (eight busy loops beside other developers' builds) these cost up to
// 2.5 times the byte and sample model alone; each uses a third of its
// limit beyond the floor or less.
TEST_F(Jp2ChildLimitsTest, TheDearestValidEncodingsUseAThirdOfTheirLimitAtMost)
{
    const struct {
        const char* what;
        Spec spec;
        const char* region;  // null: the whole image
        uint64_t budget;     // 0: the machine's
    } cases[] = {
        {"noise, 8-bit, code-blocks of 4 x 4", small_blocks(made(512, 512, 8, true), 4, 4), nullptr, 0},
        {"noise, 16-bit, code-blocks of 4 x 4", small_blocks(made(512, 512, 16, true), 4, 4), nullptr, 0},
        {"pattern, 8-bit, code-blocks of 4 x 4", small_blocks(made(768, 768, 8, false), 4, 4), nullptr, 0},
        {"pattern, 16-bit, code-blocks of 4 x 4", small_blocks(made(768, 768, 16, false), 4, 4), nullptr, 0},
        {"noise, code-blocks of 4 x 1024", small_blocks(made(768, 768, 16, true), 4, 1024), nullptr, 0},
        {"pattern, code-blocks of 1024 x 4", small_blocks(made(768, 768, 8, false), 1024, 4), nullptr, 0},
        {"6 layers, precincts of 16, LRCP", layered(small_blocks(made(256, 256, 8, false), 4, 4), 6, OPJ_LRCP),
         nullptr, 0},
        {"6 layers, precincts of 16, RLCP", layered(small_blocks(made(256, 256, 8, false), 4, 4), 6, OPJ_RLCP),
         nullptr, 0},
        {"6 layers, precincts of 16, RPCL", layered(small_blocks(made(256, 256, 8, false), 4, 4), 6, OPJ_RPCL),
         nullptr, 0},
        {"6 layers, precincts of 16, PCRL", layered(small_blocks(made(256, 256, 8, false), 4, 4), 6, OPJ_PCRL),
         nullptr, 0},
        {"6 layers, precincts of 16, CPRL", layered(small_blocks(made(256, 256, 8, false), 4, 4), 6, OPJ_CPRL),
         nullptr, 0},
        {"tiles of 1 x 1", in_tiles(made(100, 100, 8, true), 1, 1), nullptr, 0},
        {"tiles of 4 x 4, 16-bit", in_tiles(made(256, 256, 16, true), 4, 2), nullptr, 0},
        {"irreversible, 16-bit, code-blocks of 4 x 4", irreversible(small_blocks(made(512, 512, 16, true), 4, 4)),
         nullptr, 0},
        {"a window in strips, code-blocks of 4 x 4", small_blocks(made(768, 768, 8, true), 4, 4), "10,10,740,740",
         uint64_t(32) << 20},
    };
    const long floor_ms = jp2_child_limits(Jp2Weight{}).cpu_ms;
    std::string used;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path in = dir_ / "x.j2k", out = dir_ / "x.img";
        ASSERT_TRUE(jp2test::encode(in.string(), c.spec));
        jp2_set_memory_budget(c.budget);
        const Jp2LabelSize label{c.spec.height, c.spec.width, 1, c.spec.prec};
        Jp2DecodeInfo info;
        ASSERT_EQ(jp2_decode_in_child(in.c_str(), {out.string()}, c.region, &info, &label), 0) << jp2_first_error();
        const Jp2ChildUse use = jp2_last_child_use();
        EXPECT_GE(use.limits.cpu_ms - floor_ms, 3 * use.cpu_ms)
            << "limit " << use.limits.cpu_ms << " ms, used " << use.cpu_ms << " ms";
        used += std::string(c.what) + ": " + std::to_string(use.cpu_ms) + " of " +
                std::to_string(use.limits.cpu_ms - floor_ms) + " ms\n";
        if (c.spec.irreversible) continue;
        if (c.region)
            EXPECT_TRUE(slurp(out) == jp2test::expected_raw(c.spec, 0, 10, 10, 740, 740));
        else
            EXPECT_TRUE(slurp(out) == jp2test::expected_raw(c.spec, 0, 0, 0, c.spec.height, c.spec.width));
    }
    std::printf("%s", used.c_str());
}

// A caller that once held more than a decode may (a viewer that showed a
// large image) has its small decodes shown: the child's peak is its own.
// (The kernel's count of a spawned child's peak keeps its parent's.)
TEST_F(Jp2ChildLimitsTest, TheChildsPeakIsItsOwnNotItsCallers)
{
    const Spec s{300, 200, 1, 8};
    const fs::path in = dir_ / "x.jp2", out = dir_ / "x.img";
    ASSERT_TRUE(jp2test::encode(in.string(), s));
    const uint64_t limit = uint64_t(512) << 20;
    {
        std::vector<char> held(limit + (uint64_t(256) << 20));
        std::memset(held.data(), 1, held.size());
        EXPECT_EQ(held[held.size() / 2], 1);
    }
    jp2_set_child_limits({limit, 0});
    ASSERT_EQ(jp2_decode_in_child(in.c_str(), {out.string()}, nullptr, nullptr), 0) << jp2_first_error();
    const Jp2ChildUse use = jp2_last_child_use();
    EXPECT_GT(use.peak_bytes, 0u);
    EXPECT_LT(use.peak_bytes, limit);
    EXPECT_TRUE(slurp(out) == jp2test::expected_raw(s, 0, 0, 0, s.height, s.width));
}

}  // namespace

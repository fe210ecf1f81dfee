// Archive JPEG 2000 products are large: HiRISE RDRs of up to 30,000
// samples by 120,000 lines coded as one tile, colour products of three
// bands, tiled mosaics larger still.  The costs a decode is weighed by
// before it starts must let every such shape through the viewer's paths
// (the image window's first block or whole image, a block further on, the
// colour composite's bands) while small files whose headers ask for far
// more than their image stay refused on every path, for the same reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "jp2_decoder.h"
#include "jp2_real_shapes.h"
#include "jp2_test_dir.h"

namespace fs = std::filesystem;
using jp2test::RealShape;

namespace {

std::vector<std::string> g_messages;

void capture(int, const char*, const char* text) { g_messages.push_back(text ? text : ""); }

// A HiRISE-style detached label for a product of `lines` x `samples`.
std::string label_for(const std::string& file, long lines, long samples, int bands, int bits)
{
    const int bytes = bits > 8 ? 2 : 1;
    return "PDS_VERSION_ID = PDS3\r\nOBJECT = COMPRESSED_FILE\r\n FILE_NAME = \"" + file +
           "\"\r\n RECORD_TYPE = UNDEFINED\r\n ENCODING_TYPE = \"JP2\"\r\n UNCOMPRESSED_FILE_NAME = \"X.IMG\"\r\n"
           "END_OBJECT = COMPRESSED_FILE\r\nOBJECT = UNCOMPRESSED_FILE\r\n FILE_NAME = \"X.IMG\"\r\n"
           " RECORD_TYPE = FIXED_LENGTH\r\n RECORD_BYTES = " + std::to_string(samples * bytes) +
           "\r\n ^IMAGE = \"X.IMG\"\r\n OBJECT = IMAGE\r\n  LINES = " + std::to_string(lines) +
           "\r\n  LINE_SAMPLES = " + std::to_string(samples) + "\r\n  BANDS = " + std::to_string(bands) +
           "\r\n  SAMPLE_BITS = " + std::to_string(bytes * 8) +
           "\r\n  SAMPLE_TYPE = MSB_UNSIGNED_INTEGER\r\n END_OBJECT = IMAGE\r\n"
           "END_OBJECT = UNCOMPRESSED_FILE\r\nEND\r\n";
}

void free_list(CV_STRING_LIST* list)
{
    while (list) {
        CV_STRING_LIST* next = list->next;
        KyFree(list->text);
        KyFree(list);
        list = next;
    }
}

// What one path answered: "" when it would decode, else its message.
using Answer = std::string;

Answer answer_of(bool ok)
{
    if (ok) return "";
    return g_messages.empty() ? "(no message)" : g_messages.back();
}

// The image window's decode: the whole image, or its first block where
// the image is larger than a window shows (blocks of 5000, 4000 for a
// product of several bands, past 10,000 or 8,000).
Answer viewer_decode(OBJDESC* cf, long lines, long samples, int bands)
{
    const long limit = bands >= 2 ? 8000 : 10000, block = bands >= 2 ? 4000 : 5000;
    char* out = lines > limit || samples > limit
                    ? JP2PartialDecompress(cf, 1, std::min(block, lines), 1, std::min(block, samples))
                    : JP2Decompress(cf);
    KyFree(out);
    return answer_of(out != nullptr);
}

// A block of the image from its middle, as the window's next blocks are.
Answer windowed_decode(OBJDESC* cf, long lines, long samples, int bands)
{
    const long block = bands >= 2 ? 4000 : 5000, line = lines / 2 + 1, sample = samples / 2 + 1;
    char* out = JP2PartialDecompress(cf, line, line + block - 1, sample, sample + block - 1);
    KyFree(out);
    return answer_of(out != nullptr);
}

// The colour composite's bands (the first three, or the one there is) over
// its first block.
Answer composite_decode(OBJDESC* cf, long lines, long samples, int bands)
{
    char* plain = nullptr;
    CV_STRING_LIST* list = JP2MultiBandedBSQDecompress(cf, &plain, std::min(bands, 3), 1, std::min(4000L, lines),
                                                       1, std::min(4000L, samples));
    const bool ok = list != nullptr;
    free_list(list);
    KyFree(plain);
    return answer_of(ok);
}

class Jp2RealShapesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = jp2test::scratch_dir("jp2_real_shapes");
        old_hook_ = OdlSetMessageHook(capture);
        // The largest budget a machine gives by default: what a product
        // needs must fit it, whatever this machine's memory.
        jp2_set_memory_budget(uint64_t(4096) << 20);
        jp2_set_thread_count(3);
        jp2_set_quiet(true);
    }
    void TearDown() override
    {
        jp2_set_weigh_only(false);
        jp2_set_decode_in_child(true);
        jp2_set_quiet(false);
        jp2_set_thread_count(-1);
        jp2_set_memory_budget(0);
        OdlSetMessageHook(old_hook_);
        if (root_) OdlFreeTree(root_);
    }

    // Parses a label beside the file; its COMPRESSED_FILE object.
    OBJDESC* open_label(const fs::path& folder, const std::string& text)
    {
        if (root_) OdlFreeTree(root_);
        std::ofstream((folder / "x.lbl").string(), std::ios::binary) << text;
        root_ = OdlParseLabelFile((folder / "x.lbl").c_str(), nullptr, 0, 1);
        return root_ ? OdlFindObjDesc(root_, "COMPRESSED_FILE", nullptr, nullptr, 1, ODL_SCOPE_SUBTREE) : nullptr;
    }

    // The answers of the three paths, weighed only (in this process: a
    // decode program started for each would decode them).
    std::vector<Answer> weigh_paths(OBJDESC* cf, long lines, long samples, int bands)
    {
        jp2_set_weigh_only(true);
        jp2_set_decode_in_child(false);
        std::vector<Answer> answers;
        for (auto path : {viewer_decode, windowed_decode, composite_decode}) {
            g_messages.clear();
            answers.push_back(path(cf, lines, samples, bands));
        }
        jp2_set_decode_in_child(true);
        jp2_set_weigh_only(false);
        return answers;
    }

    fs::path dir_;
    OdlMessageHook old_hook_ = nullptr;
    OBJDESC* root_ = nullptr;
};

// Real shapes, every packet empty.  HiRISE RDRs are one tile of 5/3-coded
// 10-bit (or 8-bit) samples with precincts of 256 or 128 at the finest
// resolutions, 64 x 64 code-blocks, several layers and 5 to 10 levels.
RealShape shape(const char* name, uint32_t samples, uint32_t lines, int comps, int prec, int levels, int layers,
                std::vector<int> precincts, int progression, uint32_t tile = 0)
{
    RealShape s;
    s.name = name;
    s.width = samples;
    s.height = lines;
    s.tile_w = s.tile_h = tile;
    s.components = comps;
    s.prec = prec;
    s.levels = levels;
    s.layers = layers;
    s.precincts = std::move(precincts);
    s.progression = progression;
    return s;
}

// A shape that keeps its file small: one byte of data for each tile;
// code-blocks of 2^cblk.
RealShape hostile(RealShape s, int cblk = 6)
{
    s.every_packet = false;
    s.jp2 = false;
    s.cblk = cblk;
    return s;
}

// A shape holding stand-in data as a real product holds its code-block
// data (see RealShape::data_per): the bytes that back the set-up of a
// tile larger than the region shown, or the coding parameters of many
// tiles.
RealShape holding(RealShape s)
{
    s.data_per = 128;
    return s;
}

RealShape tiled(RealShape s, bool plt, bool tlm)
{
    s.plt = plt;
    s.tlm = tlm;
    return s;
}

struct Case {
    RealShape shape;            // generated, or
    const char* repro = nullptr;  // the label of a file of jp2-small-hostile/
    const char* reason = nullptr;  // null: decoded on every path
};

std::vector<Case> cases()
{
    enum { LRCP, RLCP, RPCL, PCRL, CPRL };
    const char* kSetUp = "of memory to set up one of its tiles";
    const char* kBlocks = "code-blocks and precincts for one of its tiles";
    const char* kWalk = "a decode may walk";
    std::vector<int> layered_precincts;  // 256 at each of the finest seven of 12 resolutions
    for (int r = 0; r < 7; ++r) layered_precincts.push_back(7 - r);
    return {
        // ESP_013951_1955_RED of the corpus, as its label describes it.
        {holding(tiled(shape("HiRISE RED 19243 x 67395", 19243, 67395, 1, 10, 8, 10, {8}, PCRL), true, false))},
        {holding(tiled(shape("HiRISE RED largest, 128 precincts, 20 layers, 10 levels", 30000, 120000, 1, 10, 10,
                             20, {7}, RPCL),
                       true, true))},
        {holding(shape("HiRISE RED largest, 256 then 128 precincts, 10 layers", 30000, 120000, 1, 10, 9, 10,
                       {8, 8, 7}, PCRL))},
        {holding(shape("HiRISE RED largest, no precincts, 1 layer, 5 levels", 30000, 120000, 1, 10, 5, 1, {}, LRCP))},
        {holding(shape("HiRISE RED largest, 8-bit, 256 precincts, 6 levels", 30000, 120000, 1, 8, 6, 5, {8}, LRCP))},
        {tiled(shape("HiRISE RED largest in tiles of 2048", 30000, 120000, 1, 10, 8, 10, {8}, RPCL, 2048), false,
               true)},
        {shape("HiRISE RED largest in tiles of 1024", 30000, 120000, 1, 10, 7, 10, {7}, LRCP, 1024)},
        {holding(shape("HiRISE COLOR 12000 x 60000", 12000, 60000, 3, 10, 8, 10, {8, 8, 7}, PCRL))},
        {holding(shape("HiRISE COLOR largest, 128 precincts", 30000, 120000, 3, 10, 10, 20, {7}, RPCL))},
        {shape("HiRISE COLOR largest in tiles of 1024, 8-bit", 30000, 120000, 3, 8, 7, 10, {7}, CPRL, 1024)},
        {holding(shape("map-projected, larger still", 40000, 160000, 1, 10, 10, 10, {8}, PCRL))},
        {shape("CTX-like strip", 5056, 52224, 1, 8, 5, 1, {}, LRCP)},
        {shape("LROC NAC-like strip, 12 bits", 5064, 52224, 1, 12, 6, 4, {8}, RPCL)},
        {shape("whole 8-bit image of 10000 x 10000", 10000, 10000, 1, 8, 5, 8, {7}, LRCP)},
        {tiled(shape("mosaic in tiles of 1024", 100000, 100000, 1, 8, 5, 3, {8}, LRCP, 1024), false, true)},
        {shape("colour mosaic in tiles of 512", 50000, 50000, 3, 8, 5, 1, {}, LRCP, 512)},
        {holding(shape("mosaic in tiles of 256", 40000, 40000, 1, 8, 5, 1, {}, LRCP, 256))},

        // Headers that ask for far more than their image, or than their
        // bytes hold: HiRISE's shape with every packet empty is a
        // constant image whose one tile's set-up nothing in the file backs.
        {shape("HiRISE RED largest without its data", 30000, 120000, 1, 10, 10, 20, {7}, RPCL), nullptr, kSetUp},
        {hostile(shape("code-blocks of 4 x 4", 3000, 3000, 1, 8, 5, 1, {}, LRCP), 2), nullptr, kBlocks},
        {hostile(shape("precincts of 2 x 2", 720, 720, 1, 8, 5, 1, {1}, LRCP)), nullptr, kBlocks},
        {hostile(shape("10,000 layers", 2048, 2048, 1, 8, 11, 10000, layered_precincts, LRCP)), nullptr, kWalk},
        {hostile(shape("HiRISE's size in code-blocks of 4 x 4", 30000, 120000, 1, 10, 5, 1, {}, LRCP), 2), nullptr,
         kSetUp},
        // Every one of its 62,500 tiles held, a tile-part of one empty
        // packet each: their coding parameters (about 620 MB) are the
        // tiles' own, as a valid product of tiny tiles has, within the
        // budget.  (The tiles a header claims and the file does not hold
        // are the hostile table's.)
        {hostile(shape("tiles of 16 x 16, every tile held", 4000, 4000, 1, 8, 1, 1, {}, LRCP, 16))},
        // The file holds the first of its 12,544 tiles alone.
        {{}, "h1_tiles12544_comps20.lbl", "has no data for"},
        {{}, "h10_comps255_4000.lbl", kSetUp},
        {{}, "h10b_comps255_8000.lbl", kSetUp},
        {{}, "h4_layers65535_comps255.lbl", kSetUp},
        {{}, "h4c_layers65535_comps255_12000.lbl", kSetUp},
        {{}, "h5_cblk4x4_3000.lbl", kBlocks},
        {{}, "h2b_precincts2x2_720.lbl", kBlocks},
        {{}, "h8_mct_15comps.lbl", "no output takes would add"},
        // Palettes are shown at the cost of the channel shown.
        {{}, "h3d_pclr1x255_10000.lbl"},
        {{}, "h9c_pclr_9comps_10000.lbl"},
    };
}

const char* const kPaths[] = {"viewer", "windowed", "composite"};

// Each case through the viewer's three paths, weighed: a real shape
// decodes on all of them, a hostile one is refused on all of them for its
// reason.
TEST_F(Jp2RealShapesTest, RealShapesDecodeAndHostileOnesAreRefusedOnEveryPath)
{
    std::string wrong;
    for (const Case& c : cases()) {
        const fs::path folder = dir_ / "shape";
        fs::create_directories(folder);
        long lines = c.shape.height, samples = c.shape.width;
        int bands = c.shape.components;
        OBJDESC* cf = nullptr;
        std::string name = c.repro ? c.repro : c.shape.name;
        if (c.repro) {
            if (root_) OdlFreeTree(root_);
            root_ = OdlParseLabelFile((std::string(QUORVEL_REPROS_DIR) + "/jp2-small-hostile/" + c.repro).c_str(),
                                      nullptr, 0, 1);
            ASSERT_NE(root_, nullptr) << name;
            cf = OdlFindObjDesc(root_, "COMPRESSED_FILE", nullptr, nullptr, 1, ODL_SCOPE_SUBTREE);
            OBJDESC* image = OdlFindObjDesc(root_, "IMAGE", nullptr, nullptr, 1, ODL_SCOPE_SUBTREE);
            ASSERT_NE(image, nullptr) << name;
            ASSERT_EQ(KyKwdValuetoLong("LINES", image, &lines), 0) << name;
            ASSERT_EQ(KyKwdValuetoLong("LINE_SAMPLES", image, &samples), 0) << name;
            bands = 1;
        } else {
            const std::string file = c.shape.jp2 ? "X.JP2" : "X.J2K";
            jp2test::write_real_shape((folder / file).string(), c.shape);
            cf = open_label(folder, label_for(file, lines, samples, bands, c.shape.prec));
        }
        ASSERT_NE(cf, nullptr) << name;
        const std::vector<Answer> answers = weigh_paths(cf, lines, samples, bands);
        for (size_t k = 0; k < answers.size(); ++k) {
            const bool right = c.reason ? answers[k].find(c.reason) != std::string::npos : answers[k].empty();
            if (!right)
                wrong += name + ", " + kPaths[k] + ": " + (answers[k].empty() ? "decoded" : answers[k]) + "\n";
        }
        fs::remove_all(folder);
    }
    EXPECT_EQ(wrong, "");
}

}  // namespace

namespace {

// What the weighing lets through decodes: a block of a HiRISE-sized
// product of one tile, whose set-up (some 465 MB) the fixed caps refused,
// shows the product's (constant) samples.
TEST_F(Jp2RealShapesTest, ABlockOfALargeSingleTileProductDecodes)
{
    RealShape s = holding(shape("HiRISE RED 25000 x 90000", 25000, 90000, 1, 10, 10, 20, {7}, 2));
    s.plt = true;
    jp2test::write_real_shape((dir_ / "X.JP2").string(), s);
    OBJDESC* cf = open_label(dir_, label_for("X.JP2", s.height, s.width, 1, s.prec));
    ASSERT_NE(cf, nullptr);
    long lines = 0, samples = 0;
    char* out = JP2PartialDecompress(cf, 60001, 61000, 20001, 21000, &lines, &samples);
    ASSERT_NE(out, nullptr) << (g_messages.empty() ? "" : g_messages.back());
    EXPECT_EQ(lines, 1000);
    EXPECT_EQ(samples, 1000);
    std::ifstream f(out, std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(got.size(), 1000u * 1000u * 2u);
    size_t wrong = 0;  // every sample 512 (big-endian): every coefficient 0
    for (size_t k = 0; k < got.size(); k += 2) wrong += got[k] != '\x02' || got[k + 1] != '\0';
    EXPECT_EQ(wrong, 0u);
    std::remove(out);
    KyFree(out);
}

}  // namespace

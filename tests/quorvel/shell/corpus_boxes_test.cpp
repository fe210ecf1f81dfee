// Every image product of the corpus opened from the menu, as a user opens
// it: a product that displays correctly shows no message box at all; a
// product whose label and data disagree keeps the box that says so.
#include "label_windows_fixture.h"
#include "open_product.h"

namespace {

class CorpusBoxesTest : public LabelWindowsTest {};

enum class Shown { Image, BandSelection, Nothing };

// The error and warning boxes the open showed (notes on structure files the
// corpus lacks are not errors).
std::vector<std::string> boxes()
{
    std::vector<std::string> out;
    for (const auto& r : xvtq::log())
        if (r.kind == xvtq::Modal::Error || r.kind == xvtq::Modal::Warning)
            out.push_back(r.text);
    return out;
}

TEST_F(CorpusBoxesTest, ProductsThatDisplayShowNoBoxAndFaultyOnesSayWhy)
{
    const std::string corpus = QUORVEL_CORPUS_DIR;
    ASSERT_TRUE(std::ifstream(corpus + "/MANIFEST.md")) << "no corpus at " << corpus;
    const std::string d = "isis3/isis/tests/data/";
    const struct {
        std::string rel;
        Shown shown;
        const char* box;  // the one box a faulty product shows, or none
    } rows[] = {
        {d + "chan1m32isis/forwardDescending/M3G20081129T171431_V03_L1B_cropped.LBL", Shown::BandSelection, nullptr},
        {d + "chan1m32isis/l0/M3G20090106T113423_V01_L0_cropped.LBL", Shown::BandSelection, nullptr},
        {d + "ciss2isis/N1472853667_1.cropped.lbl", Shown::Image, nullptr},
        {d + "ciss2isis/W1472855646_5.cropped.lbl", Shown::Image, nullptr},
        {d + "crism2isis/CDR410000000000_AT0300020L_2.LBL", Shown::BandSelection, nullptr},
        {d + "crism2isis/T0897_MRRAL_05S113_0256_1_cropped.LBL", Shown::Image, nullptr},
        {d + "crism2isis/frt0001e5c3_07_if124s_trr3_cropped.lbl", Shown::BandSelection, nullptr},
        {d + "crism2isis/t1865_mrrde_70n185_0256_1_cropped.lbl", Shown::Image, nullptr},
        {d + "hi2isis/PSP_001446_1790_BG12_0.IMG", Shown::Image, nullptr},
        {d + "hrsc2isis/default/h0279_0000_re2_cropped.img", Shown::Image, nullptr},
        {d + "isisimport/1M189529263EFF64KCP2977M2F1_cropped.IMG", Shown::Image, nullptr},
        {d + "isisimport/kaguyaTC12bytesImage.img", Shown::Image, nullptr},
        {d + "kaguyami2isis/vis_cropped.img", Shown::BandSelection, nullptr},
        {d + "kaguyatc2isis/TC1S2B0_01_00811N526E0443_mini.lbl", Shown::Image, nullptr},
        {d + "lo2isis/reimport/3133_h1.pds_cropped.img", Shown::Image, nullptr},  // real MINIMUM, MAXIMUM
        {d + "lronac/nacl.img", Shown::Image, nullptr},
        {d + "lrowac2isis/wac0000a1c4_cropped.img", Shown::Image, nullptr},
        {d + "marci2isis/P07_003640_2331_MA_00N288W_cropped.IMG", Shown::Image, nullptr},
        {d + "mimap2isis/MI_MAP_03_N51E124N50E125SC_cropped.lbl", Shown::BandSelection, nullptr},
        {d + "near/msi2isis/m0126865998f4_2p_iof.lbl", Shown::Image, nullptr},  // real MINIMUM, MAXIMUM
        {d + "pds2isis/BILtestData_cropped.LBL", Shown::Image, nullptr},
        {d + "pds2isis/BIPtestData_cropped.LBL", Shown::Image, nullptr},
        {d + "pds2isis/ab102401_cropped.img", Shown::Image, nullptr},
        {d + "pds2isis/ff17_cropped.lbl", Shown::Image, nullptr},
        // The first of its two image pointers names a file the product
        // lacks: one box says so, in the user's terms.
        {d + "pds2isis/ldem_4_cropped.img", Shown::Nothing, "The data file LDEM_4.IMG was not found beside"},
        {"planetaryimage/tests/data/pds3_1band.IMG", Shown::Image, nullptr},
        {"planetaryimage/tests/data/pds3_1band_float.IMG", Shown::Image, nullptr},  // real MINIMUM, MAXIMUM
        {"planetaryimage/tests/data/pds3_3bands.IMG", Shown::BandSelection, nullptr},
        {"rms-pdsparser/test_files/C3438954.IMQ", Shown::Image, nullptr},
    };
    xvtq::auto_dismiss_messages(true);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rel);
        xvtq::clear_log();
        const WINDOW iw = open_from_menu(corpus + "/" + row.rel);
        const WINDOW band = xvtq::find_window(QL_DLG_BAND_SELECTION);
        EXPECT_EQ(iw != NULL_WIN, row.shown == Shown::Image);
        EXPECT_EQ(band != NULL_WIN, row.shown == Shown::BandSelection);
        const std::vector<std::string> shown = boxes();
        if (!row.box) {
            EXPECT_TRUE(shown.empty()) << shown.front();
        } else {
            ASSERT_EQ(shown.size(), 1u) << (shown.empty() ? "no box" : shown.back());
            EXPECT_NE(shown.front().find(row.box), std::string::npos) << shown.front();
        }
        for (WINDOW w : xvtq::windows())
            if (w != task_)
                xvt_vobj_destroy(w);
        xvtq::pump();
    }
}

// A real range is no reason for a box, but the failures of the same open
// still are: a product whose data file is missing says so.
TEST_F(CorpusBoxesTest, RealRangeStaysQuietWhileAMissingDataFileIsReported)
{
    const std::string label =
        "PDS_VERSION_ID = PDS3\nRECORD_TYPE = UNDEFINED\n^IMAGE = \"gone.img\"\nOBJECT = IMAGE\n"
        " LINES = 2\n LINE_SAMPLES = 2\n SAMPLE_BITS = 32\n SAMPLE_TYPE = IEEE_REAL\n"
        " MINIMUM = 0.25\n MAXIMUM = 7.5\nEND_OBJECT = IMAGE\nEND\n";
    xvtq::auto_dismiss_messages(true);
    EXPECT_EQ(open_from_menu(write("real.lbl", label)), NULL_WIN);
    const std::vector<std::string> shown = boxes();
    ASSERT_FALSE(shown.empty());
    for (const std::string& b : shown)
        EXPECT_EQ(b.find("not an integer"), std::string::npos) << b;
    bool named = false;
    for (const std::string& b : shown)
        named = named || b.find("gone.img") != std::string::npos;
    EXPECT_TRUE(named) << shown.front();
}

}  // namespace

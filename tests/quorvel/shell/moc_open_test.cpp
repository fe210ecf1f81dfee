// MOC products through the shell: classified by name and mission, decoded
// into the run's private temporary directory, opened in the image window; a
// decode that makes no product is reported and opens nothing, and one that
// met problems says so before the image shows.
#include <filesystem>

#include "../../moc_integration/moc_encoder.h"
#include "image_display.h"
#include "label_windows_fixture.h"
#include "menu_ops.h"
#include "open_product.h"

namespace {

using mocenc::Bytes;

constexpr long kLines = 32, kWidth = 64;

Bytes ramp()
{
    Bytes img(size_t(kLines * kWidth));
    for (long i = 0; i < kLines * kWidth; ++i)
        img[size_t(i)] = uint8_t(i / kWidth * 4 + i % kWidth);
    return img;
}

// A predictive MOC product of the ramp coded with `table` in one fragment;
// `number` is the fragment's number.
std::string moc_product(int table, const Bytes& stream, uint16_t number = 0)
{
    mocenc::Fragment f = mocenc::fragment(number, 16, kWidth, stream, true);
    f.h.compression[0] = 1;
    f.h.compression[1] = uint8_t(table);
    f.h.down_total = kLines / 16;
    return mocenc::file_bytes(mocenc::label(), {f});
}

}  // namespace

class MocOpenTest : public LabelWindowsTest {
protected:
    void TearDown() override
    {
        timed_browse = 0;
        cmdline_fname.clear();
        LabelWindowsTest::TearDown();
    }

    WINDOW open(const std::string& p)
    {
        cmdline_fname = p;
        open_object(0);
        xvtq::pump();
        return xvtq::find_window(QL_WIN_IMAGE_RID);
    }

    static std::vector<std::string> outputs(const std::string& stem)
    {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(ql_private_temp_dir()))
            if (e.path().filename().string().rfind(stem, 0) == 0)
                found.push_back(e.path().string());
        return found;
    }
};

TEST_F(MocOpenTest, DecodedProductOpensInTheImageWindow)
{
    const Bytes img = ramp();
    const std::string moc = write("AB000001.IMQ", moc_product(0, mocenc::encode_predictive(img, kLines, kWidth, 0, 1)));
    const WINDOW w = open(moc);
    ASSERT_NE(w, NULL_WIN);
    EXPECT_TRUE(xvtq::log().empty());
    const Genstate* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(w));
    EXPECT_EQ(g->istate->lines, kLines);
    EXPECT_EQ(g->istate->line_samples, kWidth);
    // 8-bit samples show as they are.
    XVT_IMAGE shown = g->istate->curr_image;
    short iw = 0, ih = 0;
    xvt_image_get_dimensions(shown, &iw, &ih);
    ASSERT_EQ(iw, kWidth);
    ASSERT_EQ(ih, kLines);
    Bytes pixels;
    for (short y = 0; y < ih; ++y)
        pixels.insert(pixels.end(), xvt_image_get_scanline(shown, y), xvt_image_get_scanline(shown, y) + iw);
    EXPECT_EQ(pixels, img);
    // The decoded file is in the run's own directory, not the start one; the
    // window is titled with the product's name as chosen.
    EXPECT_EQ(std::filesystem::path(g->lstate->file_path).parent_path().string(), ql_private_temp_dir());
    EXPECT_STREQ(g->lstate->file_id, "AB000001.IMQ");
    EXPECT_FALSE(std::filesystem::exists(directory + "AB000001.tmp"));
    xvt_vobj_destroy(w);
    for (const auto& p : outputs("AB000001"))
        std::filesystem::remove(p);
}

// A decode that leaves no product (the fragment names a code table the
// decoder does not have) is reported, its output removed, and nothing opens;
// the menu command reports the same.
TEST_F(MocOpenTest, FailedDecodeIsReportedAndNothingOpens)
{
    const std::string moc = write("AB000002.IMQ", moc_product(3, Bytes(600, 0x55)));
    xvtq::auto_dismiss_messages(true);
    EXPECT_EQ(open(moc), NULL_WIN);
    // One box: the refusal, then the decoder's own note, one of the
    // libraries' reports, as its reason.
    ql_show_library_reports();
    EXPECT_TRUE(notes().empty());
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].rfind("Open MOC - decoding " + moc + " failed (error 1032)\n", 0), 0u) << errors()[0];
    EXPECT_NE(errors()[0].find("predictive code table 3 is not built into this decoder"), std::string::npos);
    EXPECT_TRUE(outputs("AB000002").empty());

    xvtq::clear_log();
    cmdline_fname = moc;
    open_moc_object();
    xvtq::pump();
    EXPECT_EQ(xvtq::find_window(QL_WIN_IMAGE_RID), NULL_WIN);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].rfind("Open MOC - decoding " + moc + " failed (error 1032)", 0), 0u) << errors()[0];
    EXPECT_TRUE(cmdline_fname.empty());
}

// A product made with problems (here its fragment numbers begin at 5, which
// predictive files allow, and its data end two lines early) opens after a
// note that names them.
TEST_F(MocOpenTest, ProblemsAreNamedAndTheImageStillOpens)
{
    const Bytes img = ramp();
    Bytes stream = mocenc::encode_predictive(img, kLines, kWidth, 0, 1);
    stream.resize(stream.size() - 2 * kWidth);
    const std::string moc = write("AB000003.IMQ", moc_product(0, stream, 5));
    xvtq::auto_dismiss_messages(true);
    const WINDOW w = open(moc);
    ASSERT_NE(w, NULL_WIN);
    const auto n = notes();
    // One note: the application's words, then the decoder's own report, one
    // of the libraries' reports.
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0], "Open MOC - " + moc + " was decoded with problems (result 19):\n"
                    "the image has another number of lines than its label announced\n"
                    "predictive_decomp_main tried to read past EOF, error 1033");
    const Genstate* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(w));
    EXPECT_EQ(g->istate->lines, kLines - 2);
    xvt_vobj_destroy(w);
}

// Colour composites of multi-band JPEG 2000 products: the chosen bands are
// decoded and composited, a band beyond the file's components is refused,
// and a tall product's first block is decoded from a region.
#include <gtest/gtest.h>

#include "colour_composite_fixture.h"

// Multi-band JPEG 2000 products, made here with OpenJPEG's encoder: the
// chosen bands are decoded into the run's private directory, composited
// and deleted; nothing lands in HOME.
class Jp2CompositeTest : public ColourCompositeTest {
protected:
    void SetUp() override
    {
        ColourCompositeTest::SetUp();
        std::filesystem::create_directories(path("home"));
        home_.emplace(path("home"));
    }
    void TearDown() override
    {
        home_.reset();
        ColourCompositeTest::TearDown();
    }

    // A detached label of the uncompressed BANDS-band image and its
    // COMPRESSED_FILE object; the JPEG 2000 file beside it.
    std::string jp2_product(const jp2test::Spec& s, const char* type, const char* storage, int bands)
    {
        EXPECT_TRUE(jp2test::encode(path("X.JP2"), s));
        // A file of the uncompressed name beside the label, which must never
        // be read in place of a decoded band.
        write("X.IMG", std::string(size_t(s.width) * s.height * bands * ((s.prec + 7) / 8), '\x07'));
        return write("x.lbl", jp2_label(s, type,
                                        "  BANDS = " + std::to_string(bands) +
                                            "\r\n  BAND_STORAGE_TYPE = " + storage + "\r\n"));
    }

    WINDOW open_quietly(const std::string& p, int r, int g, int b, const char* rs, const char* gs, const char* bs)
    {
        ::testing::internal::CaptureStdout();  // the decoder's statistics
        const WINDOW w = open_composite(p, r, g, b, rs, gs, bs);
        ::testing::internal::GetCapturedStdout();
        return w;
    }

    static bool private_dir_empty()
    {
        const char* dir = KyPrivateTempDirIfMade();
        return !dir || std::filesystem::is_empty(dir);
    }

    std::optional<Jp2TestHome> home_;
};

TEST_F(Jp2CompositeTest, ChosenBandsAreDecodedAndComposited)
{
    const struct {
        const char* name;
        jp2test::Spec spec;
        const char* type;
        const char* storage;
        int r, g, b;
    } cases[] = {
        {"8-bit JP2", {9, 7, 3, 8, false, true}, "MSB_UNSIGNED_INTEGER", "BAND_SEQUENTIAL", 3, 1, 2},
        // The decoded files hold one band each, so the label's layout of
        // the uncompressed file does not matter.
        {"12-bit tiled code-stream", {40, 30, 3, 12, false, false, 16, 16}, "MSB_UNSIGNED_INTEGER",
         "SAMPLE_INTERLEAVED", 2, 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        xvtq::clear_log();
        const WINDOW w =
            open_quietly(jp2_product(c.spec, c.type, c.storage, 3), c.r, c.g, c.b, "1.0", "0.5", "1.0");
        ASSERT_NE(w, NULL_WIN) << (errors().empty() ? "" : errors().back());
        EXPECT_TRUE(errors().empty()) << errors().front();
        std::vector<double> band[3];
        double lo = INFINITY, hi = -INFINITY;
        const int chosen[3] = {c.r, c.g, c.b};
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < c.spec.height; ++y)
                for (int x = 0; x < c.spec.width; ++x) {
                    const double v = jp2test::sample(c.spec, chosen[k] - 1, x, y);
                    band[k].push_back(v);
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
        EXPECT_EQ(words(w), expected(band[0], band[1], band[2], lo, hi, 1.0, 0.5, 1.0));
        EXPECT_TRUE(private_dir_empty());
        EXPECT_TRUE(std::filesystem::is_empty(path("home")));
        // The decoded bands are gone: the read-out gives the colour alone,
        // no display byte in the place of the stored values.
        xvtq::mouse(w, E_MOUSE_DOWN, 0, 0);
        EXPECT_EQ(title_of(bundle_of(w)->istate->pixdisp).rfind("sample: 1  line: 1  DIS: (", 0), 0u);
        xvtq::mouse(w, E_MOUSE_UP, 0, 0);
        xvt_vobj_destroy(w);
        xvtq::pump();
    }
}

// A band the file does not hold: the decode fails in one box that gives the
// decoder's reason, no window opens and no decoded file is left behind.
TEST_F(Jp2CompositeTest, BandBeyondTheFilesComponentsIsRefused)
{
    const std::string p = jp2_product({9, 7, 3, 8, false, true}, "MSB_UNSIGNED_INTEGER", "BAND_SEQUENTIAL", 5);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(open_quietly(p, 1, 5, 2, "1.0", "1.0", "1.0"), NULL_WIN);
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(errors().size(), 1u) << ::testing::PrintToString(errors());
    EXPECT_EQ(errors().front().rfind("Could not decode multibanded JPEG-2000 image\n", 0), 0u) << errors().front();
    EXPECT_NE(errors().front().find("more image components"), std::string::npos) << errors().front();
    EXPECT_TRUE(private_dir_empty());
    EXPECT_TRUE(std::filesystem::is_empty(path("home")));
}

// A decode the user cancels (the progress hook's answer, as the progress
// window's Cancel gives it) closes quietly: no box, no window, nothing left.
TEST_F(Jp2CompositeTest, CancelledDecodeClosesQuietly)
{
    const std::string p = jp2_product({90, 70, 3, 8, false, true}, "MSB_UNSIGNED_INTEGER", "BAND_SEQUENTIAL", 3);
    const Jp2ProgressHook before = jp2_set_progress_hook([](long, const char*) { return false; });
    const WINDOW w = open_quietly(p, 1, 2, 3, "1.0", "1.0", "1.0");
    jp2_set_progress_hook(before);
    EXPECT_EQ(w, NULL_WIN);
    EXPECT_TRUE(xvtq::log().empty()) << (errors().empty() ? "" : errors().front());
    EXPECT_TRUE(private_dir_empty());
    EXPECT_TRUE(std::filesystem::is_empty(path("home")));
}

// Above 8000 lines the composite shows a block of 4000, decoded from a
// region of a tiled file.
TEST_F(Jp2CompositeTest, FirstBlockOfATallProductIsDecodedFromARegion)
{
    const jp2test::Spec s{2, 8050, 3, 8, false, true, 2, 1024};
    const WINDOW w = open_quietly(jp2_product(s, "MSB_UNSIGNED_INTEGER", "BAND_SEQUENTIAL", 3), 2, 3, 1, "1.0",
                                  "1.0", "1.0");
    ASSERT_NE(w, NULL_WIN) << (errors().empty() ? "" : errors().back());
    std::vector<double> band[3];
    double lo = INFINITY, hi = -INFINITY;
    const int chosen[3] = {2, 3, 1};
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 4000; ++y)
            for (int x = 0; x < s.width; ++x) {
                const double v = jp2test::sample(s, chosen[k] - 1, x, y);
                band[k].push_back(v);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
    EXPECT_EQ(words(w), expected(band[0], band[1], band[2], lo, hi));
    EXPECT_EQ(bundle_of(w)->istate->disp_stop_line, 4000);
    EXPECT_TRUE(private_dir_empty());
    xvt_vobj_destroy(w);
}

// JPEG 2000 products in image window 101: files made here with OpenJPEG's
// encoder, described by HiRISE-style detached labels, open from the shell's
// opener and show their own samples; the decoded file is gone once read and
// nothing is written into HOME.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image_display.h"
#include "display_image_util.h"
#include "jp2_product_util.h"
#include "ky_temp_dir.h"
#include "label_windows_fixture.h"
#include "menu_ops.h"
#include "resources.h"

namespace fs = std::filesystem;

namespace {

std::string label(const jp2test::Spec& s, const char* sample_type)
{
    return jp2_label(s, sample_type, "  MINIMUM = 0\r\n  MAXIMUM = 255\r\n");
}

class Jp2ImageTest : public LabelWindowsTest {
protected:
    void SetUp() override
    {
        LabelWindowsTest::SetUp();
        fs::create_directories(path("home"));
        home_.emplace(path("home"));
    }
    void TearDown() override
    {
        home_.reset();
        cmdline_fname.clear();
        LabelWindowsTest::TearDown();
    }

    WINDOW open(const jp2test::Spec& s, const char* sample_type)
    {
        EXPECT_TRUE(jp2test::encode(path("X.JP2"), s));
        // A file of the uncompressed name beside the label, which must never
        // be read in place of the decoded one.
        write("X.IMG", std::string(size_t(s.width) * 200 * ((s.prec + 7) / 8), '\x07'));
        cmdline_fname = write("x.lbl", label(s, sample_type));
        ::testing::internal::CaptureStdout();  // the decoder's statistics
        open_object(0);
        xvtq::pump();
        ::testing::internal::GetCapturedStdout();
        return xvtq::find_window(QL_WIN_IMAGE_RID);
    }

    // Display values of the samples: MINIMUM 0 and MAXIMUM 255 make each
    // the sample itself, clamped.
    static std::vector<int> expected(const jp2test::Spec& s, int lines)
    {
        std::vector<int> v;
        for (int y = 0; y < lines; ++y)
            for (int x = 0; x < s.width; ++x) v.push_back(std::clamp(jp2test::sample(s, 0, x, y), 0, 255));
        return v;
    }

    bool decoded_file_left() const
    {
        const char* dir = KyPrivateTempDirIfMade();
        return dir && fs::exists(fs::path(dir) / "X.IMG");
    }

    std::optional<Jp2TestHome> home_;
};

TEST_F(Jp2ImageTest, ProductsShowTheirDecodedSamples)
{
    const struct {
        const char* name;
        jp2test::Spec spec;
        const char* type;
    } cases[] = {
        {"8-bit JP2", {23, 17, 1, 8, false, true}, "MSB_UNSIGNED_INTEGER"},
        {"raw 16-bit code-stream, tiled", {40, 30, 1, 12, false, false, 16, 16}, "MSB_UNSIGNED_INTEGER"},
        {"signed 16-bit", {12, 9, 1, 16, true, true}, "MSB_INTEGER"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WINDOW w = open(c.spec, c.type);
        ASSERT_NE(w, NULL_WIN) << (errors().empty() ? "" : errors().front());
        EXPECT_TRUE(errors().empty());
        EXPECT_EQ(display_pixels(w), expected(c.spec, c.spec.height));
        EXPECT_FALSE(decoded_file_left());
        EXPECT_TRUE(fs::is_empty(path("home")));
        xvt_vobj_destroy(w);
        xvtq::pump();
        xvtq::clear_log();
    }
}

// An image above 10000 lines shows its first block of 5000 lines: only
// those lines are decoded, from a region of the file.
TEST_F(Jp2ImageTest, ImageAboveTenThousandLinesShowsItsFirstBlockFromARegion)
{
    const jp2test::Spec s{4, 10050, 1, 8, false, true, 4, 1024};
    xvtq::auto_dismiss_messages(true);
    const WINDOW w = open(s, "MSB_UNSIGNED_INTEGER");
    ASSERT_NE(w, NULL_WIN) << (errors().empty() ? "" : errors().front());
    EXPECT_TRUE(errors().empty());
    short iw = 0, ih = 0;
    xvt_image_get_dimensions(bundle_of(w)->istate->curr_image, &iw, &ih);
    EXPECT_EQ(iw, 4);
    EXPECT_EQ(ih, 5000);  // the first block of a large image
    EXPECT_EQ(display_pixels(w), expected(s, 5000));
    EXPECT_FALSE(decoded_file_left());
}

// Next Lines decodes the next block into a file of its own and reads that
// file, whatever lies beside the label under the uncompressed name.
TEST_F(Jp2ImageTest, NextBlockShowsItsOwnDecodedLines)
{
    const jp2test::Spec s{4, 10050, 1, 8, false, true, 4, 1024};
    xvtq::auto_dismiss_messages(true);
    const WINDOW w1 = open(s, "MSB_UNSIGNED_INTEGER");
    ASSERT_NE(w1, NULL_WIN);
    ::testing::internal::CaptureStdout();
    send_command(w1, 1072);
    xvtq::pump();
    ::testing::internal::GetCapturedStdout();
    const std::vector<WINDOW> windows = xvtq::windows_of(QL_WIN_IMAGE_RID);
    ASSERT_EQ(windows.size(), 2u);
    const WINDOW w2 = windows[0] == w1 ? windows[1] : windows[0];
    const Istate* i = bundle_of(w2)->istate;
    EXPECT_EQ(i->disp_start_line, 5001);
    EXPECT_EQ(i->disp_stop_line, 10000);
    std::vector<int> want;
    for (int y = 5000; y < 10000; ++y)
        for (int x = 0; x < s.width; ++x) want.push_back(jp2test::sample(s, 0, x, y));
    EXPECT_EQ(display_pixels(w2), want);
    EXPECT_TRUE(errors().empty());
    EXPECT_FALSE(decoded_file_left());
}

// Each refusal shows the window's own box, then the glue's report with the
// driver's reason on its second line (what the driver otherwise tells the
// standard error stream alone); the viewer goes on and opens the next
// product.
TEST_F(Jp2ImageTest, RefusedCompressedFilesShowTheDecodersReason)
{
    const jp2test::Spec s{16, 16, 1, 8, false, false};
    ASSERT_TRUE(jp2test::encode(path("X.JP2"), s));
    const std::string whole = read(path("X.JP2"));
    // The code-stream's SIZ claims 16 lines of 400,000,000 samples in one
    // tile, and the label agrees.
    std::string huge = whole;
    for (const auto& [at, v] : {std::pair<size_t, uint32_t>{8, 400000000}, {12, 16}, {24, 400000000}, {28, 16}})
        for (int k = 0; k < 4; ++k) huge[at + size_t(k)] = char(v >> (24 - 8 * k));
    const struct {
        std::string bytes;
        jp2test::Spec label;
        const char* reason;
    } cases[] = {
        {std::string("GIF89a not JPEG 2000"), s, "is neither a JP2 file nor a JPEG 2000 code-stream"},
        {whole, {16, 15, 1, 8, false, false}, "The JPEG 2000 code-stream describes an image of 16 lines and 16 "
                                              "samples, but the label gives LINES = 15 and LINE_SAMPLES = 16."},
        {whole.substr(0, whole.size() / 2), s, ""},
        {huge, {400000000, 16, 1, 8, false, false}, "MB of memory to set up one of its tiles, more than the "},
    };
    xvtq::auto_dismiss_messages(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        xvtq::clear_log();
        write("X.JP2", c.bytes);
        cmdline_fname = write("x.lbl", label(c.label, "MSB_UNSIGNED_INTEGER"));
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        open_object(0);
        xvtq::pump();
        ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(xvtq::find_window(QL_WIN_IMAGE_RID), NULL_WIN);
        const std::vector<std::string> boxes = errors();
        // One box, the decoder's reason first.
        ASSERT_EQ(boxes.size(), 1u);
        const std::string head = "Problems encountered while decompressing the JP2 file: X.JP2\n";
        const std::string tail = "\n\nCould not decode JPEG-2000 image";
        ASSERT_EQ(boxes[0].substr(0, head.size()), head);
        ASSERT_GT(boxes[0].size(), head.size() + tail.size());
        ASSERT_EQ(boxes[0].substr(boxes[0].size() - tail.size()), tail);
        const std::string reason = boxes[0].substr(head.size(), boxes[0].size() - head.size() - tail.size());
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        // The first of the errors on the standard stream, unwrapped.
        std::string said = err;
        std::replace(said.begin(), said.end(), '\n', ' ');
        EXPECT_NE(said.find(reason.substr(0, 40)), std::string::npos) << err;
        EXPECT_FALSE(decoded_file_left());
    }
    xvtq::clear_log();
    const WINDOW w = open(s, "MSB_UNSIGNED_INTEGER");
    ASSERT_NE(w, NULL_WIN);
    EXPECT_EQ(display_pixels(w), expected(s, s.height));
}

// The window reads a whole image's samples from the decoded file through
// an image handle, as it does a plain image's, so they are never held in
// memory beside the display image; the file's name is gone at once, and a
// second window of the product, decoded under the same name, leaves the
// first window's samples as they were.
TEST_F(Jp2ImageTest, TheWindowReadsItsSamplesFromTheDecodedFileNotFromMemory)
{
    const jp2test::Spec s{40, 300, 1, 8, false, true, 16, 64};
    const WINDOW w1 = open(s, "MSB_UNSIGNED_INTEGER");
    ASSERT_NE(w1, NULL_WIN);
    const KY_OBJECT oop = bundle_of(w1)->lstate->oop;
    ASSERT_NE(oop, nullptr);
    EXPECT_TRUE(oop->data_ptr == nullptr || oop->size < 40 * 300) << oop->size;
    EXPECT_FALSE(decoded_file_left());
    open(s, "MSB_UNSIGNED_INTEGER");
    const std::vector<WINDOW> windows = xvtq::windows_of(QL_WIN_IMAGE_RID);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_NE(windows[0], windows[1]);
    for (const WINDOW w : windows)
        for (const auto& [line, sample] : {std::pair<long, long>{1, 1}, {150, 17}, {300, 40}}) {
            double dn = -1;
            ASSERT_TRUE(ql_sample_dn(bundle_of(w), line, sample, &dn));
            EXPECT_EQ(dn, jp2test::sample(s, 0, int(sample - 1), int(line - 1))) << line << ", " << sample;
        }
    EXPECT_TRUE(errors().empty());
}

}  // namespace

namespace {

// The progress window as a user meets it: the decode has run past a second
// (the hook is told a second more than has passed) and the user presses
// Cancel while the window is up.
struct CancelScript {
    WINDOW shown = NULL_WIN;
    std::string text;
    bool pressed = false;
} g_cancel;

bool press_cancel_when_shown(long elapsed_ms, const char* file)
{
    if (elapsed_ms < 0)
        return ql_decode_progress(elapsed_ms, file);
    bool go = ql_decode_progress(elapsed_ms + 1000, file);
    const WINDOW w = ql_decode_progress_window();
    if (w != NULL_WIN && !g_cancel.pressed) {
        g_cancel.shown = w;
        g_cancel.text = xvtq::shown(w, 2);
        g_cancel.pressed = xvtq::press(w, 1);
        go = ql_decode_progress(elapsed_ms + 1000, file);
    }
    return go;
}

}  // namespace

// Cancel in the progress window stops the decode: the window closes, no
// image window opens, nothing is reported (the user stopped the open), and
// neither the decoded file nor the decoding process is left.
TEST_F(Jp2ImageTest, CancelInTheProgressWindowLeavesNothingBehind)
{
    g_cancel = {};
    const Jp2ProgressHook before = jp2_set_progress_hook(press_cancel_when_shown);
    xvtq::auto_dismiss_messages(true);
    const jp2test::Spec s{400, 300, 1, 8, false, true, 64, 64};
    const WINDOW w = open(s, "MSB_UNSIGNED_INTEGER");
    jp2_set_progress_hook(before);
    EXPECT_TRUE(g_cancel.pressed);
    EXPECT_NE(g_cancel.text.find("Decoding X.JP2"), std::string::npos) << g_cancel.text;
    EXPECT_FALSE(xvt_vobj_is_valid(g_cancel.shown));
    EXPECT_EQ(ql_decode_progress_window(), NULL_WIN);
    EXPECT_EQ(w, NULL_WIN);
    ql_show_library_reports();
    EXPECT_TRUE(xvtq::log().empty()) << xvtq::log().size() << " boxes";
    const char* dir = KyPrivateTempDirIfMade();
    EXPECT_TRUE(!dir || fs::is_empty(dir));
    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    // The next decode runs to its end, and its window comes and goes.
    xvtq::clear_log();
    g_cancel = {};
    g_cancel.pressed = true;  // nothing to press this time
    jp2_set_progress_hook(press_cancel_when_shown);
    const WINDOW again = open(s, "MSB_UNSIGNED_INTEGER");
    jp2_set_progress_hook(before);
    ASSERT_NE(again, NULL_WIN) << (errors().empty() ? "" : errors().front());
    EXPECT_EQ(display_pixels(again), expected(s, s.height));
    EXPECT_EQ(ql_decode_progress_window(), NULL_WIN);
    EXPECT_EQ(xvtq::find_window(QL_DLG_DECODE_PROGRESS), NULL_WIN);
}

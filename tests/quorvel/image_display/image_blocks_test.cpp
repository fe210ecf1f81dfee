// Images above 10000 lines or line samples shown in blocks: a generated
// 12000 x 9000 product (a sparse file) opens on its first block, the next
// and previous block commands and dialog 148 open the blocks the display
// rules give in new windows, typed blocks are checked, and reopening works
// from the product's own path and cleans up after itself when it fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "image_commands_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr int kOpen = 9;

struct Block {
    long l0, l1, s0, s1;
    bool operator==(const Block&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Block& b)
{
    return o << "lines " << b.l0 << ".." << b.l1 << ", samples " << b.s0 << ".." << b.s1;
}

}  // namespace

class ImageBlocksTest : public ImageCommandsTest {
protected:
    void TearDown() override
    {
        fs::current_path(start_cwd_);
        ImageCommandsTest::TearDown();
    }

    // The 12000 x 9000 8-bit product; its samples are a hole in the file.
    std::string large_product()
    {
        const std::string p = write("large.img", label8(12000, 9000));
        fs::resize_file(p, 2048 + 12000ull * 9000ull);
        return p;
    }

    static Block block_of(WINDOW w)
    {
        const Istate* i = bundle_of(w)->istate;
        return {i->disp_start_line, i->disp_stop_line, i->disp_start_samples, i->disp_stop_samples};
    }

    static size_t image_windows() { return xvtq::windows_of(QL_WIN_IMAGE_RID).size(); }

    // Runs a block command on w; the window it opened, or NULL_WIN.
    static WINDOW command(WINDOW w, MENU_TAG tag)
    {
        const size_t before = image_windows();
        xvtq::send(w, ShellTest::command(tag));
        xvtq::pump();
        return image_windows() > before ? xvtq::find_window(QL_WIN_IMAGE_RID) : NULL_WIN;
    }

    // Types a block into dialog 148 of w and presses Open.
    static WINDOW typed(WINDOW w, const std::vector<std::string>& fields)
    {
        xvtq::send(w, ShellTest::command(1074));
        const WINDOW dlg = xvtq::find_window(QL_DLG_148_RID);
        EXPECT_NE(dlg, NULL_WIN);
        for (int id = 1; id <= 4; ++id)
            xvtq::edit(dlg, id, fields[size_t(id - 1)]);
        const size_t before = image_windows();
        xvtq::press(dlg, kOpen);
        xvtq::pump();
        EXPECT_FALSE(xvt_vobj_is_valid(dlg));
        return image_windows() > before ? xvtq::find_window(QL_WIN_IMAGE_RID) : NULL_WIN;
    }

    fs::path start_cwd_ = fs::current_path();
};

TEST_F(ImageBlocksTest, NextAndPreviousBlocksOpenNewWindows)
{
    const WINDOW w1 = open(large_product());
    ASSERT_NE(w1, NULL_WIN);
    EXPECT_TRUE(notes().empty());
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(block_of(w1), (Block{1, 5000, 1, 9000}));
    short iw = 0, ih = 0;
    xvt_image_get_dimensions(image_of(w1), &iw, &ih);
    EXPECT_EQ(iw, 9000);
    EXPECT_EQ(ih, 5000);
    EXPECT_TRUE(xvtq::menu_enabled(w1, 1072));
    EXPECT_TRUE(xvtq::menu_enabled(w1, 1074));
    EXPECT_FALSE(xvtq::menu_enabled(w1, 1073));
    EXPECT_FALSE(xvtq::menu_enabled(w1, 1071));
    EXPECT_FALSE(xvtq::menu_enabled(w1, 1064));

    // Reopening reads the product from its own path, wherever the working
    // directory has gone.
    fs::current_path(scratch_dir());
    const WINDOW w2 = command(w1, 1072);
    ASSERT_NE(w2, NULL_WIN);
    EXPECT_EQ(block_of(w2), (Block{5001, 10000, 1, 9000}));
    EXPECT_EQ(block_of(w1), (Block{1, 5000, 1, 9000}));
    EXPECT_TRUE(xvtq::menu_enabled(w2, 1073));
    xvt_vobj_destroy(w1);
    const WINDOW w3 = command(w2, 1072);
    ASSERT_NE(w3, NULL_WIN);
    EXPECT_EQ(block_of(w3), (Block{10001, 12000, 1, 9000}));
    EXPECT_FALSE(xvtq::menu_enabled(w3, 1072));
    xvt_vobj_destroy(w2);
    const WINDOW w4 = command(w3, 1073);
    ASSERT_NE(w4, NULL_WIN);
    EXPECT_EQ(block_of(w4), (Block{5001, 10000, 1, 9000}));
    EXPECT_TRUE(errors().empty());
}

TEST_F(ImageBlocksTest, DialogShowsTheImageAndOpensTypedBlocks)
{
    const WINDOW w = open(large_product());
    ASSERT_NE(w, NULL_WIN);
    xvtq::send(w, ShellTest::command(1074));
    const WINDOW dlg = xvtq::find_window(QL_DLG_148_RID);
    ASSERT_NE(dlg, NULL_WIN);
    EXPECT_EQ(xvtq::text(dlg, 16), "12000");
    EXPECT_EQ(xvtq::text(dlg, 15), "9000");
    EXPECT_EQ(xvtq::text(dlg, 24), "Note: Difference between start and stop values must be less than 10000");
    EXPECT_EQ(xvtq::text(dlg, 18), "1");
    EXPECT_EQ(xvtq::text(dlg, 19), "5000");
    EXPECT_EQ(xvtq::text(dlg, 20), "1");
    EXPECT_EQ(xvtq::text(dlg, 21), "9000");
    xvt_vobj_destroy(dlg);

    const WINDOW b = typed(w, {"3001", "6000", "1", "100"});
    ASSERT_NE(b, NULL_WIN);
    EXPECT_EQ(block_of(b), (Block{3001, 6000, 1, 100}));
    EXPECT_TRUE(xvtq::menu_enabled(b, 1064));
    const WINDOW p = command(b, 1073);
    ASSERT_NE(p, NULL_WIN);
    EXPECT_EQ(block_of(p), (Block{1, 3000, 1, 100}));
    const WINDOW s = command(b, 1064);
    ASSERT_NE(s, NULL_WIN);
    EXPECT_EQ(block_of(s), (Block{3001, 6000, 101, 5100}));
    // A difference equal to the limit is accepted.
    const WINDOW full = typed(w, {"1", "10001", "1", "50"});
    ASSERT_NE(full, NULL_WIN);
    EXPECT_EQ(block_of(full), (Block{1, 10001, 1, 50}));
    EXPECT_TRUE(errors().empty());
}

TEST_F(ImageBlocksTest, TypedBlocksAreChecked)
{
    const WINDOW w = open(large_product());
    ASSERT_NE(w, NULL_WIN);
    struct Case {
        std::vector<std::string> fields;
        std::string error;
    };
    const Case cases[] = {
        {{"1", "10002", "1", "50"},
         "Difference between Stop and Start Line values is greater than 10000. Please choose a smaller range"},
        {{"0", "100", "1", "50"},
         "Invalid value entered in the Start Line field. Value must be a positive integer greater than 0"},
        {{"", "100", "1", "50"},
         "Invalid value entered in the Start Line field. Value must be a positive integer greater than 0"},
        {{"1", "abc", "1", "50"},
         "Invalid value entered in the Stop Line field. Value must be a positive integer greater than 0"},
        // Only nine characters are read: 123456789.
        {{"1", "1234567890", "1", "50"},
         "Start and/or Stop Line Value is greater than 12000, the maximum line value allowed in this image.\n"
         "Please choose a smaller value."},
        {{"5", "5", "1", "50"}, "Start and stop lines and/or line samples cannot be equal"},
        {{"5", "5", "1", "9001"},
         "Start and/or Stop Line Sample value is greater than 9000, the maximum line sample value allowed in this "
         "image.\nPlease choose a smaller value."},
        {{"10", "5", "1", "50"}, "Stop Line value cannot be less than the Start Line value"},
        {{"1", "5", "50", "1"}, "Stop Line Sample value cannot be less than the Start Line Sample value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields[0] + "," + c.fields[1] + "," + c.fields[2] + "," + c.fields[3]);
        xvtq::clear_log();
        EXPECT_EQ(typed(w, c.fields), NULL_WIN);
        EXPECT_EQ(errors(), std::vector<std::string>{c.error});
    }
    // Several bands: blocks of up to 8000.
    EXPECT_EQ(check_for_valid_ranges(1, 100, 1, 8001, 9000, 15000, 8000), 1);
    EXPECT_EQ(check_for_valid_ranges(1, 100, 1, 8002, 9000, 15000, 8000), 0);
}

TEST_F(ImageBlocksTest, FailedReopenReportsAndOpensNothing)
{
    const std::string p = large_product();
    const WINDOW w = open(p);
    ASSERT_NE(w, NULL_WIN);
    // The product is gone by the time the next block is asked for.
    fs::rename(p, path("moved.img"));
    EXPECT_EQ(command(w, 1072), NULL_WIN);
    EXPECT_FALSE(errors().empty());
    EXPECT_EQ(image_windows(), 1u);
}

TEST_F(ImageBlocksTest, WholeImageFromTheDialogShowsAllOfIt)
{
    std::vector<unsigned char> px(20 * 30);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<unsigned char>(i);
    const WINDOW w = open8("small.img", 20, 30, px);
    ASSERT_NE(w, NULL_WIN);
    EXPECT_FALSE(xvtq::menu_enabled(w, 1074));
    const WINDOW again = typed(w, {"5", "10", "3", "8"});
    ASSERT_NE(again, NULL_WIN);
    // Read whole, so the display window is the whole image and the read-out
    // counts from its first line and sample.
    EXPECT_EQ(block_of(again), (Block{1, 20, 1, 30}));
    EXPECT_EQ(pixels(again), px);
    double dn = -1;
    EXPECT_TRUE(ql_sample_dn(bundle_of(again), 1, 1, &dn));
    EXPECT_EQ(dn, 0);
    EXPECT_TRUE(ql_sample_dn(bundle_of(again), 2, 1, &dn));
    EXPECT_EQ(dn, 30);
}

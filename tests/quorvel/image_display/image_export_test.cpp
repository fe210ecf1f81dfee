// Save GIF, Save GIF As, Save JPEG and Save JPEG As of image windows: the
// default names, the files read back (GIF with the library's reader, JPEG
// with libjpeg) against the display image, the replace question, and
// failed writes that report and leave no file behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>

#include "image_commands_fixture.h"
#include "ky_gif.h"

namespace fs = std::filesystem;

namespace {

// 30 x 40 pixels: a smooth ramp with a bright square, so that JPEG keeps
// close to it.
std::vector<unsigned char> scene()
{
    std::vector<unsigned char> px;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            px.push_back(static_cast<unsigned char>((x >= 10 && x < 20 && y >= 10 && y < 20) ? 230 : 3 * x + 2 * y));
    return px;
}

std::vector<unsigned char> noise(size_t n)
{
    std::mt19937 r(7);
    std::vector<unsigned char> px(n);
    for (auto& p : px)
        p = static_cast<unsigned char>(r());
    return px;
}

// The GIF's pixels through the library's reader (the image data start
// after the 791 bytes of header, grey table and image descriptor).
std::vector<unsigned char> read_gif(const std::string& path, long lines, long samples)
{
    ODLTREE node = OdlNewObjDesc("IMAGE", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    OdlPasteKwd(OdlNewKwd("ENCODING_TYPE", "GIF", nullptr, nullptr, nullptr, 0), node);
    KY_OBJECT image = KylReadImageFromGif(const_cast<char*>(path.c_str()), 791, lines, samples, node);
    OdlFreeTree(node);
    std::vector<unsigned char> out;
    if (image && image->data_ptr)
        out.assign(image->data_ptr, image->data_ptr + image->size);
    KyDeleteObject(image);
    return out;
}

// The JPEG decoded by libjpeg; its size through *w and *h.
std::vector<unsigned char> read_jpeg(const std::string& path, int* w, int* h, int* components)
{
    std::vector<unsigned char> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    *w = int(cinfo.output_width);
    *h = int(cinfo.output_height);
    *components = cinfo.output_components;
    out.resize(size_t(*w) * size_t(*h) * size_t(*components));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.data() + size_t(cinfo.output_scanline) * size_t(*w) * size_t(*components);
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return out;
}

}  // namespace

class ImageExportTest : public ImageCommandsTest {
protected:
    void SetUp() override
    {
        ImageCommandsTest::SetUp();
        start_cwd_ = fs::current_path();
    }
    void TearDown() override
    {
        fs::current_path(start_cwd_);
        ImageCommandsTest::TearDown();
    }
    // Save As into `target` (directory and name chosen in the dialog).
    static void save_as(WINDOW w, MENU_TAG tag, const std::string& target)
    {
        xvtq::answer_file_save(target);
        xvtq::menu(w, tag);
    }
    fs::path start_cwd_;
};

TEST_F(ImageExportTest, DefaultNames)
{
    struct Case {
        const char* file;
        const char* ext;
        const char* expect;  // nullptr: no name
    };
    const Case cases[] = {
        {"mars.image.img", "GIF", "mars.GIF"},
        {"mars.image.img", "JPG", "mars.JPG"},
        {".hidden", "GIF", nullptr},
        {"abcdefghijklmnopqrstuvwxyz0123456789ABCD", "GIF", "abcdefghijklmnopqrstuvwxyz0123.GIF"},
    };
    for (const Case& c : cases) {
        std::string file = c.file, ext = c.ext;
        char out[64] = "";
        char* got = change_extension(file.data(), out, ext.data());
        if (c.expect)
            EXPECT_STREQ(got, c.expect) << c.file;
        else
            EXPECT_EQ(got, nullptr) << c.file;
    }
}

TEST_F(ImageExportTest, GifHoldsTheDisplayPixelsNotTheLookupTable)
{
    const std::vector<unsigned char> px = scene();
    const WINDOW w = open8("mars.image.img", 30, 40, px);
    ASSERT_NE(w, NULL_WIN);
    // Save GIF writes into the working directory under the product's name.
    fs::current_path(dir_);
    xvtq::menu(w, 1042);
    EXPECT_TRUE(xvtq::menu(w, 1024));
    EXPECT_EQ(read_gif(path("mars.GIF"), 30, 40), px);

    // Stretch Image changes the pixels, and the export follows them.
    xvtq::menu(w, 1028);
    const std::string other = scratch_dir();
    save_as(w, 1025, other + "/stretched.gif");
    EXPECT_EQ(fs::current_path(), fs::path(dir_));  // Save As leaves the working directory
    const auto saved = xvtq::log().back();
    EXPECT_EQ(saved.text, "Save as:");
    EXPECT_EQ(saved.start_name, "mars.GIF");
    EXPECT_EQ(read_gif(other + "/stretched.gif", 30, 40), pixels(w));
    EXPECT_NE(pixels(w), px);
    EXPECT_TRUE(errors().empty());
}

TEST_F(ImageExportTest, JpegDecodesWithinJpegError)
{
    const std::vector<unsigned char> px = scene();
    const WINDOW w = open8("scene.img", 30, 40, px);
    ASSERT_NE(w, NULL_WIN);
    for (int quality_tag : {1062, 1063}) {
        SCOPED_TRACE(quality_tag);
        const std::string target = path(quality_tag == 1062 ? "q100.jpg" : "q75.jpg");
        if (quality_tag == 1062) {
            fs::current_path(dir_);
            xvtq::menu(w, 1062);
            fs::rename(path("scene.JPG"), target);
        } else {
            save_as(w, 1063, target);
        }
        int jw = 0, jh = 0, comps = 0;
        const auto back = read_jpeg(target, &jw, &jh, &comps);
        ASSERT_EQ(jw, 40);
        ASSERT_EQ(jh, 30);
        ASSERT_EQ(comps, 1);
        const int tolerance = quality_tag == 1062 ? 3 : 32;  // ringing at the square's edges
        long long total = 0;
        for (size_t i = 0; i < px.size(); ++i) {
            const int d = std::abs(int(back[i]) - int(px[i]));
            EXPECT_LE(d, tolerance) << "pixel " << i;
            total += d;
        }
        EXPECT_LT(double(total) / double(px.size()), quality_tag == 1062 ? 1.0 : 4.0);
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(ImageExportTest, ReplaceIsAskedAndCancelKeepsTheFile)
{
    const WINDOW w = open8("twice.img", 30, 40, scene());
    fs::current_path(dir_);
    xvtq::menu(w, 1062);
    const std::string first = read(path("twice.JPG"));
    ASSERT_FALSE(first.empty());
    xvtq::menu(w, 1027);
    xvtq::menu(w, 1028);  // new pixels, so a replaced file would differ
    xvtq::answer_ask(0);  // Cancel
    xvtq::menu(w, 1062);
    EXPECT_EQ(xvtq::texts(xvtq::Modal::Ask),
              std::vector<std::string>{"File \"twice.JPG\" already exists. Replace existing file?"});
    EXPECT_EQ(read(path("twice.JPG")), first);
    xvtq::answer_ask(1);  // Replace
    xvtq::menu(w, 1062);
    EXPECT_NE(read(path("twice.JPG")), first);
    EXPECT_TRUE(errors().empty());
}

TEST_F(ImageExportTest, FailedWritesReportAndLeaveNothing)
{
    const WINDOW w = open8("fail.img", 80, 80, noise(6400));
    ASSERT_NE(w, NULL_WIN);
    const std::string missing = dir_ + "/no/such/dir";
    struct Case {
        MENU_TAG tag;
        const char* error;
    };
    for (const Case& c : {Case{1025, "Save gif - could not open file for write"},
                          Case{1063, "Save jpg - could not open file for write"}}) {
        xvtq::clear_log();
        save_as(w, c.tag, missing + "/out.x");
        EXPECT_EQ(errors(), std::vector<std::string>{std::string(c.error) + ": " + missing + "/out.x: " +
                                                     std::strerror(ENOENT) + "\nNo file was written."});
    }
    EXPECT_FALSE(fs::exists(dir_ + "/no"));

    // A device is no file that an image could replace: refused before any
    // question, the device itself left alone.
    for (const Case& c : {Case{1025, "Save gif - \"/dev/full\" is a character device"},
                          Case{1063, "Save jpg - \"/dev/full\" is a character device"}}) {
        xvtq::clear_log();
        save_as(w, c.tag, "/dev/full");
        EXPECT_TRUE(xvtq::texts(xvtq::Modal::Ask).empty());
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(errors()[0].rfind(c.error, 0), 0u) << errors()[0];
    }
    EXPECT_TRUE(fs::is_character_file("/dev/full"));

    // A file that cannot grow past 2000 bytes: the partial file goes.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 2000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    for (const Case& c : {Case{1025, "Save gif - Could not write gif to disk"},
                          Case{1063, "Save jpg - Could not write jpg to disk"}}) {
        xvtq::clear_log();
        save_as(w, c.tag, path("big.out"));
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(errors()[0].rfind(c.error, 0), 0u) << errors()[0];
        EXPECT_FALSE(fs::exists(path("big.out")));
    }
    setrlimit(RLIMIT_FSIZE, &old);
    // The window still works after the library's error.
    xvtq::clear_log();
    save_as(w, 1063, path("fine.jpg"));
    EXPECT_TRUE(errors().empty());
    EXPECT_TRUE(fs::exists(path("fine.jpg")));
}

TEST_F(ImageExportTest, CancelledDialogAndBadNamesWriteNothing)
{
    const WINDOW w = open8(".hidden", 30, 40, scene());
    ASSERT_NE(w, NULL_WIN);
    fs::current_path(dir_);
    xvtq::menu(w, 1024);
    xvtq::menu(w, 1062);
    EXPECT_EQ(errors(), (std::vector<std::string>{"Save gif - Invalid file name", "Save jpg - Invalid file name"}));
    const WINDOW v = open8("fine.img", 30, 40, scene());
    xvtq::answer_file_save_status(FL_CANCEL);
    xvtq::menu(v, 1025);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

// Tests of the JPEG 2000 glue: a label's COMPRESSED_FILE object turns into a
// decode whose outputs land in the run's private directory (never in HOME),
// where the caller reads them by their paths through labels of their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "jp2_decoder.h"
#include "jp2_fixture.h"
#include "jp2_test_dir.h"
#include "ky_temp_dir.h"

namespace fs = std::filesystem;
using jp2test::Spec;

namespace {

// Each text the label library's message hook passes to capture, in order; SetUp and the looping
// tests clear it so a test checks only the messages of its own calls.
std::vector<std::string> g_messages;

// Wired to OdlSetMessageHook in SetUp, so reports reach g_messages rather than the terminal; the
// first two arguments are ignored, and a null text is kept as an empty string.
void capture(int, const char*, const char* text) { g_messages.push_back(text ? text : ""); }

using jp2test::slurp;

// Deletes the band files of a multi-band decode and frees their list.
void free_list(CV_STRING_LIST* list)
{
    // Reads next before freeing the node, since the node is gone after KyFree; each node's file is
    // removed while its text, the path, still exists.
    while (list) {
        CV_STRING_LIST* next = list->next;
        std::remove(list->text);
        KyFree(list->text);
        KyFree(list);
        list = next;
    }
}

// A HiRISE-style detached label: COMPRESSED_FILE names the JP2 file, the
// UNCOMPRESSED_FILE object holds the image the decode stands for.
std::string label(const Spec& s, const std::string& compressed_kwds, const std::string& pointer = "X.IMG")
{
    // The sample type follows the Spec's signedness, so the label describes the samples encode
    // wrote.
    const char* type = s.is_signed ? "MSB_INTEGER" : "MSB_UNSIGNED_INTEGER";
    // Sample sizes are rounded up to whole bytes: a 12-bit Spec gives SAMPLE_BITS = 16, and 12
    // samples of 16 bits give RECORD_BYTES = 24; pointer names both FILE_NAME and ^IMAGE.
    return "PDS_VERSION_ID = PDS3\r\nOBJECT = COMPRESSED_FILE\r\n" + compressed_kwds +
           " RECORD_TYPE = UNDEFINED\r\nEND_OBJECT = COMPRESSED_FILE\r\n"
           "OBJECT = UNCOMPRESSED_FILE\r\n FILE_NAME = \"" + pointer + "\"\r\n RECORD_TYPE = FIXED_LENGTH\r\n"
           " RECORD_BYTES = " + std::to_string(s.width * ((s.prec + 7) / 8)) + "\r\n ^IMAGE = \"" + pointer +
           "\"\r\n OBJECT = IMAGE\r\n  LINES = " + std::to_string(s.height) + "\r\n  LINE_SAMPLES = " +
           std::to_string(s.width) + "\r\n  SAMPLE_BITS = " + std::to_string(((s.prec + 7) / 8) * 8) +
           "\r\n  SAMPLE_TYPE = " + type + "\r\n END_OBJECT = IMAGE\r\nEND_OBJECT = UNCOMPRESSED_FILE\r\nEND\r\n";
}

// The COMPRESSED_FILE keywords every well-formed case uses: X.JP2 beside the label, output named
// X.IMG.
const char kKeywords[] = " FILE_NAME = \"X.JP2\"\r\n ENCODING_TYPE = \"JP2\"\r\n UNCOMPRESSED_FILE_NAME = \"X.IMG\"\r\n";

// Each test runs in its own scratch directory with HOME moved to dir_/home, so any output written
// into HOME would show up there.
class Jp2GlueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // HOME is saved before setenv overwrites it, and TearDown puts it back.
        dir_ = jp2test::scratch_dir("jp2glue");
        fs::create_directories(dir_ / "home");
        const char* h = std::getenv("HOME");
        old_home_ = h ? h : "";
        setenv("HOME", (dir_ / "home").c_str(), 1);
        g_messages.clear();
        // The previous hook is kept so TearDown can restore it.
        old_hook_ = OdlSetMessageHook(capture);
        // Set to 0 for the tests and back to -1 in TearDown.
        jp2_set_thread_count(0);
        ::testing::internal::CaptureStdout();
    }
    void TearDown() override
    {
        ::testing::internal::GetCapturedStdout();
        OdlSetMessageHook(old_hook_);
        setenv("HOME", old_home_.c_str(), 1);
        jp2_set_thread_count(-1);
        // Only a tree still held is freed; tests that parse again free the old root_ first, since
        // open overwrites it.
        if (root_) OdlFreeTree(root_);
    }

    // Writes the label (and the JP2 file when spec is given) and parses it.
    OBJDESC* open(const std::string& text, const Spec* spec = nullptr)
    {
        // With no spec the label is parsed without a JP2 file, so a test can write its own file or
        // leave it missing.
        if (spec) {
            EXPECT_TRUE(jp2test::encode((dir_ / "X.JP2").string(), *spec));
        }
        // The temporary stream is flushed and closed at the end of this statement, before the
        // parse reads the file.
        std::ofstream((dir_ / "x.lbl").string(), std::ios::binary) << text;
        root_ = OdlParseLabelFile((dir_ / "x.lbl").c_str(), nullptr, 0, 1);
        // Null when the label failed to parse or has no COMPRESSED_FILE object.
        return root_ ? OdlFindObjDesc(root_, "COMPRESSED_FILE", nullptr, nullptr, 1, ODL_SCOPE_SUBTREE) : nullptr;
    }
    OBJDESC* image() { return OdlFindObjDesc(root_, "IMAGE", nullptr, nullptr, 1, ODL_SCOPE_SUBTREE); }

    fs::path dir_;
    std::string old_home_;
    OdlMessageHook old_hook_ = nullptr;
    OBJDESC* root_ = nullptr;
};

TEST_F(Jp2GlueTest, DecodedImageGoesToThePrivateDirectoryAndReadsBackThroughTheLabel)
{
    // 12 samples by 9 lines, one band, 16-bit unsigned, in a JP2 file: the decoded file is 12·9·2
    // = 216 bytes.
    const Spec s{12, 9, 1, 16, false, true};
    OBJDESC* cf = open(label(s, kKeywords), &s);
    ASSERT_NE(cf, nullptr);
    // A file of the user's under the same name in HOME stays as it was.
    std::ofstream((dir_ / "home" / "X.IMG").string()) << "mine";

    // The path comes back allocated; the test removes the file and frees the path with KyFree.
    char* out = JP2Decompress(cf);
    ASSERT_NE(out, nullptr) << (g_messages.empty() ? "" : g_messages.front());
    ASSERT_NE(KyPrivateTempDirIfMade(), nullptr);
    EXPECT_EQ(std::string(out), std::string(KyPrivateTempDirIfMade()) + "/X.IMG");
    EXPECT_EQ(slurp(out), jp2test::expected_raw(s, 0, 0, 0, s.height, s.width));
    EXPECT_EQ(slurp((dir_ / "home" / "X.IMG").string()), "mine");

    // Read by its path through a label of its own: a file of the same name
    // beside the label is not taken for it, and the label stays as it was.
    std::ofstream((dir_ / "X.IMG").string()) << std::string(size_t(s.width * s.height * 2), 'u');
    // The label built for the decoded file is a tree of its own, freed through own->parent right
    // after the read.
    OBJDESC* own = JP2DecodedImageLabel(image(), out, s.height, s.width);
    ASSERT_NE(own, nullptr);
    KY_OBJECT o = KyReadImage(own, 1);
    OdlFreeTree(own->parent);
    ASSERT_NE(o, nullptr) << error_string;
    // The parsed label is unchanged: its FIXED_LENGTH record type still sits in UNCOMPRESSED_FILE,
    // the IMAGE object's parent.
    EXPECT_EQ(OdlFindKwd(root_, "RECORD_TYPE", "FIXED_LENGTH", 1, ODL_SCOPE_SUBTREE)->parent, image()->parent);
    ASSERT_EQ(o->size, long(s.width * s.height * 2));
    // The file holds big-endian bytes while the read is compared as host-order uint16: sample (7,
    // 3) is 7·37 + 3·101 + 7·3·13 = 835.
    const auto* px = reinterpret_cast<const uint16_t*>(o->data_ptr);
    EXPECT_EQ(px[3 * s.width + 7], jp2test::sample(s, 0, 7, 3));
    KyDeleteObject(o);
    std::remove(out);
    KyFree(out);
    // A successful decode reports nothing through the hook.
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(Jp2GlueTest, OutputNameFromTheLabelIsReducedToItsBaseName)
{
    const Spec s{4, 3};
    // A name that climbs out through ".." must lose its directories and land in the private
    // directory.
    OBJDESC* cf = open(label(s, " FILE_NAME = \"X.JP2\"\r\n ENCODING_TYPE = \"JP2\"\r\n"
                                " UNCOMPRESSED_FILE_NAME = \"../../home/X.IMG\"\r\n"),
                       &s);
    char* out = JP2Decompress(cf);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(fs::path(out).parent_path().string(), KyPrivateTempDirIfMade());
    EXPECT_EQ(fs::path(out).filename().string(), "X.IMG");
    EXPECT_FALSE(fs::exists(dir_ / "home" / "X.IMG"));
    std::remove(out);
    KyFree(out);
}

// A "," in the name does not split it into a second output: the decode of
// a two-band file writes its first band into the private directory alone,
// and nothing beside the viewer.
TEST_F(Jp2GlueTest, OutputNameFromTheLabelNamesOneFileOnly)
{
    // Two bands of 6 x 5 at 8 bits, so both outputs can be checked.
    const Spec s{6, 5, 2, 8, false, true};
    OBJDESC* cf = open(label(s, " FILE_NAME = \"X.JP2\"\r\n ENCODING_TYPE = \"JP2\"\r\n"
                                " UNCOMPRESSED_FILE_NAME = \"a.IMG,victim.IMG\"\r\n"),
                       &s);
    // The current directory is moved to an empty one to catch outputs written relative to it, and
    // restored before any ASSERT can end the test early.
    const fs::path cwd = fs::current_path();
    fs::create_directories(dir_ / "cwd");
    fs::current_path(dir_ / "cwd");
    char* out = JP2Decompress(cf);
    char* plain = nullptr;
    CV_STRING_LIST* list = JP2MultiBandedBSQDecompress(cf, &plain, 2, 1, 5, 1, 6);
    fs::current_path(cwd);
    ASSERT_NE(out, nullptr) << (g_messages.empty() ? "" : g_messages.front());
    ASSERT_NE(list, nullptr);
    const std::string dir = KyPrivateTempDirIfMade();
    // The comma becomes an underscore in the single output name.
    EXPECT_EQ(std::string(out), dir + "/a.IMG_victim.IMG");
    EXPECT_EQ(slurp(out), jp2test::expected_raw(s, 0, 0, 0, 5, 6));
    EXPECT_TRUE(fs::is_empty(dir_ / "cwd"));
    EXPECT_FALSE(fs::exists(dir_ / "victim.IMG"));
    ASSERT_NE(list->next, nullptr);
    // The second band's file takes the prefix "2_" before the same name.
    EXPECT_EQ(std::string(list->next->text), dir + "/2_a.IMG_victim.IMG");
    EXPECT_EQ(slurp(list->next->text), jp2test::expected_raw(s, 1, 0, 0, 5, 6));
    free_list(list);
    KyFree(plain);
    std::remove(out);
    KyFree(out);
}

// The label's LINES and LINE_SAMPLES must be the code-stream's: a file that
// claims another size is not decoded.
TEST_F(Jp2GlueTest, CodeStreamOfAnotherSizeThanTheLabelsIsRefused)
{
    // The file holds 9 lines while the label claims 10, so the sizes disagree on LINES alone.
    const Spec s{12, 9};
    const Spec other{12, 10};
    OBJDESC* cf = open(label(other, kKeywords));
    ASSERT_TRUE(jp2test::encode((dir_ / "X.JP2").string(), s));
    ::testing::internal::CaptureStderr();
    // The refusal's reason is also printed to stderr, which is captured and checked for the
    // label's figure.
    EXPECT_EQ(JP2Decompress(cf), nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The driver's reason reaches the user with the glue's report.
    EXPECT_EQ(g_messages, std::vector<std::string>{"Problems encountered while decompressing the JP2 file: X.JP2\n"
                                                   "The JP2 image header describes an image of 9 lines and 12 "
                                                   "samples, but the label gives LINES = 10 and LINE_SAMPLES = 12."});
    EXPECT_NE(err.find("LINES = 10"), std::string::npos) << err;
    // A refused decode leaves no output in the private directory.
    EXPECT_TRUE(fs::is_empty(KyPrivateTempDirIfMade()));
}

// The decoded file is read as the label's SAMPLE_BITS say: a code-stream
// whose samples take another number of bytes is refused, its reason
// given, rather than shown as rows of the wrong samples.
TEST_F(Jp2GlueTest, CodeStreamOfAnotherSampleSizeThanTheLabelsIsRefused)
{
    const struct {
        int prec, label_prec;
        const char* says;  // null: decoded
    } cases[] = {
        {16, 8, "Band 1 of the JPEG 2000 code-stream holds 16-bit samples, decoded to 2 byte(s) each, but the label "
                "gives SAMPLE_BITS = 8"},
        {8, 16, "holds 8-bit samples, decoded to 1 byte(s) each, but the label gives SAMPLE_BITS = 16"},
        {12, 16, nullptr},
        {8, 8, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.prec) + " under " + std::to_string(c.label_prec));
        // Code-stream precision against the label's: 12 bits decode to 2 bytes each, matching
        // SAMPLE_BITS = 16, while 16 under 8 and 8 under 16 differ in bytes and are refused.
        const Spec s{12, 9, 1, c.prec, false, true};
        const Spec labelled{12, 9, 1, c.label_prec, false, true};
        // open overwrites root_, so the previous case's tree is freed first.
        if (root_) OdlFreeTree(root_);
        OBJDESC* cf = open(label(labelled, kKeywords), &s);
        ASSERT_NE(cf, nullptr);
        g_messages.clear();
        ::testing::internal::CaptureStderr();
        char* out = JP2Decompress(cf);
        ::testing::internal::GetCapturedStderr();
        if (c.says) {
            EXPECT_EQ(out, nullptr);
            // Removes any file a refusal wrongly left before freeing the path.
            if (out) std::remove(out);
            KyFree(out);
            ASSERT_EQ(g_messages.size(), 1u);
            EXPECT_NE(g_messages[0].find(c.says), std::string::npos) << g_messages[0];
            EXPECT_TRUE(fs::is_empty(KyPrivateTempDirIfMade()));
            continue;
        }
        ASSERT_NE(out, nullptr) << (g_messages.empty() ? "" : g_messages.front());
        EXPECT_EQ(slurp(out), jp2test::expected_raw(s, 0, 0, 0, s.height, s.width));
        std::remove(out);
        KyFree(out);
    }
}

TEST_F(Jp2GlueTest, BandsGoToNumberedFilesInOrderAndWindowsAreClipped)
{
    // 20 x 16 in three 8-bit bands, in tiles of 8 x 8, so the window crosses tile edges.
    const Spec s{20, 16, 3, 8, false, true, 8, 8};
    OBJDESC* cf = open(label(s, kKeywords), &s);
    char* plain = nullptr;
    long lines = 0, samples = 0;
    CV_STRING_LIST* list = JP2MultiBandedBSQDecompress(cf, &plain, 3, 10, 40, 5, 12, &lines, &samples);
    ASSERT_NE(list, nullptr) << (g_messages.empty() ? "" : g_messages.front());
    const std::string dir = KyPrivateTempDirIfMade();
    EXPECT_EQ(std::string(plain), dir + "/X.IMG");
    EXPECT_EQ(lines, 7);  // lines 10..16 of 16
    EXPECT_EQ(samples, 8);
    int k = 0;
    for (CV_STRING_LIST* n = list; n; n = n->next, ++k) {
        // Band k + 1 goes to a file named with the prefix "k+1_", in band order.
        EXPECT_EQ(std::string(n->text), dir + "/" + std::to_string(k + 1) + "_X.IMG");
        EXPECT_EQ(slurp(n->text), jp2test::expected_raw(s, k, 9, 4, 7, 8));
    }
    EXPECT_EQ(k, 3);
    free_list(list);
    KyFree(plain);

    // A window starting outside the image decodes nothing.
    EXPECT_EQ(JP2PartialDecompress(cf, 17, 20, 1, 4), nullptr);
    EXPECT_EQ(g_messages.back(), "Problems encountered while decompressing the JP2 file: X.JP2\nThe region starting "
                                 "at line 16, sample 0 (from 0) lies outside the image of 16 lines and 20 samples.");
}

TEST_F(Jp2GlueTest, KeywordAndFileProblemsAreReportedWithTheirOwnTexts)
{
    const Spec s{4, 3};
    const std::string dir = dir_.string() + "/";
    const struct {
        std::string keywords;
        bool make_jp2;
        std::string says;
    } cases[] = {
        {" FILE_NAME = \"X.JP2\"\r\n ENCODING_TYPE = \"jp2\"\r\n UNCOMPRESSED_FILE_NAME = \"X.IMG\"\r\n", true,
         "ENCODING_TYPE value is not set to 'JP2'"},
        {" FILE_NAME = \"X.JP2\"\r\n UNCOMPRESSED_FILE_NAME = \"X.IMG\"\r\n", true,
         "Cannot find ENCODING_TYPE keyword in COMPRESSED_FILE object"},
        {" FILE_NAME = \"X.JP2\"\r\n ENCODING_TYPE = \"JP2\"\r\n", true,
         "Cannot find UNCOMPRESSED_FILE_NAME keyword in COMPRESSED_FILE object"},
        {" ENCODING_TYPE = \"JP2\"\r\n UNCOMPRESSED_FILE_NAME = \"X.IMG\"\r\n", true,
         "Cannot find FILE_NAME keyword in COMPRESSED_FILE object"},
        {kKeywords, false, "The .JP2 File, X.JP2, could not be found at the expected location: " + dir},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        // Removed each time so the case that makes no JP2 file finds none from an earlier case.
        fs::remove(dir_ / "X.JP2");
        // root_ takes OdlFreeTree's result before open reparses.
        if (root_) root_ = OdlFreeTree(root_);
        g_messages.clear();
        OBJDESC* cf = open(label(s, c.keywords), c.make_jp2 ? &s : nullptr);
        EXPECT_EQ(JP2Decompress(cf), nullptr);
        ASSERT_EQ(g_messages.size(), 1u);
        EXPECT_EQ(g_messages[0], c.says);
    }
    g_messages.clear();
    // A null object and a negative start line each give exactly one message, checked in order.
    EXPECT_EQ(JP2Decompress(nullptr), nullptr);
    EXPECT_EQ(JP2PartialDecompress(nullptr, -1, 5, 1, 5), nullptr);
    EXPECT_EQ(g_messages, (std::vector<std::string>{
                              "COMPRESSED_FILE object is missing",
                              "The start_line, stop_line, start_line_sample, and/or stop_line_sample values "
                              "cannot not be less than 0"}));

    // Not JPEG 2000 data under the JP2 name.
    std::ofstream((dir_ / "X.JP2").string()) << "not a code-stream";
    g_messages.clear();
    // Reuses the last case's tree, whose keywords are complete, so the decode reaches the file of
    // text written above.
    EXPECT_EQ(JP2Decompress(OdlFindObjDesc(root_, "COMPRESSED_FILE", nullptr, nullptr, 1, ODL_SCOPE_SUBTREE)),
              nullptr);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], "Problems encountered while decompressing the JP2 file: X.JP2\n\"" + dir +
                                 "X.JP2\" is neither a JP2 file nor a JPEG 2000 code-stream: its code-stream does not "
                                 "begin with an SOC marker followed by a SIZ segment.");
}

TEST(Jp2GluePaths, HelpersSplitAndJoinPaths)
{
    // Frees each returned string and maps null to "(none)" so results compare as strings.
    auto str = [](char* p) {
        std::string s = p ? p : "(none)";
        KyFree(p);
        return s;
    };
    EXPECT_EQ(str(get_path("/data/m/x.lbl")), "/data/m/");
    // A bracketed directory counts as the path; a bare name at 498 has none and gives null.
    EXPECT_EQ(str(get_path("DISK:[A.B]X.LBL")), "DISK:[A.B]");
    EXPECT_EQ(str(get_path("x.lbl")), "(none)");
    EXPECT_EQ(str(get_path(nullptr)), "(none)");
    EXPECT_EQ(str(create_file_spec("/home/u", "X.IMG")), "/home/u/X.IMG");
    EXPECT_EQ(str(create_file_spec("/home/u/", "X.IMG")), "/home/u/X.IMG");
    // A directory of blanks counts as none, leaving the name alone; null with an empty name gives
    // null.
    EXPECT_EQ(str(create_file_spec("  ", "X.IMG")), "X.IMG");
    EXPECT_EQ(str(create_file_spec("/d", nullptr)), "/d");
    EXPECT_EQ(str(create_file_spec(nullptr, "")), "(none)");
    EXPECT_EQ(string_is_empty(""), 1);
    EXPECT_EQ(string_is_empty(" a "), 0);
    // A writable array, since remove_char strips the quotes in place and returns the same text.
    char text[] = "\"X.IMG\"";
    EXPECT_STREQ(remove_char(text, '"'), "X.IMG");
    EXPECT_EQ(remove_char(nullptr, '"'), nullptr);
}

}  // namespace

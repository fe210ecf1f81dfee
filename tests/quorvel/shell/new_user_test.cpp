// Products opened the way a new user opens them: from the menus, through
// the file dialogs, one window leading to the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "label_windows_fixture.h"
#include "image_display.h"
#include "menu_ops.h"
#include "new_label.h"
#include "open_product.h"

namespace {

// A FITS file of `lines` x `samples` unsigned bytes (value = index mod 251),
// one header block, the data padded to whole blocks.
std::string small_fits(int samples, int lines)
{
    char b[81];
    std::string h = fits_card("SIMPLE  =                    T") + fits_card("BITPIX  =                    8") +
                    fits_card("NAXIS   =                    2");
    std::snprintf(b, sizeof b, "NAXIS1  = %20d", samples);
    h += fits_card(b);
    std::snprintf(b, sizeof b, "NAXIS2  = %20d", lines);
    h += fits_card(b);
    h += fits_card("END");
    h.resize(2880, ' ');
    std::string d(size_t(samples) * lines, '\0');
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = char(i % 251);
    d.resize((d.size() + 2879) / 2880 * 2880, '\0');
    return h + d;
}

class NewUserTest : public LabelWindowsTest {
protected:
    void TearDown() override
    {
        cmdline_fname.clear();
        LabelWindowsTest::TearDown();
    }

    static const xvtq::ModalRecord* last_of(xvtq::Modal kind)
    {
        const auto& log = xvtq::log();
        for (auto it = log.rbegin(); it != log.rend(); ++it)
            if (it->kind == kind)
                return &*it;
        return nullptr;
    }
};

// The program starts in one directory, the FITS file lies in another.  The
// label names the FITS file relative to itself, so Save As must propose the
// FITS file's directory: saved where proposed, the label opens as a product.
TEST_F(NewUserTest, FitsLabelSavedWhereProposedOpensAsAProduct)
{
    const std::string start_dir = scratch_dir();
    xvtq::set_default_dir(start_dir);
    const std::string fits = write("msi.fit", small_fits(6, 4));

    xvtq::answer_file_open(fits);
    send_command(task_, 1066);
    const WINDOW lw = xvtq::find_window(QL_WIN_NEW_LABEL);
    ASSERT_NE(lw, NULL_WIN);

    // What Save As proposes (asked once and cancelled), then accepted.
    xvtq::answer_file_save_status(FL_CANCEL);
    ASSERT_TRUE(xvtq::menu(lw, 1005));
    const xvtq::ModalRecord* proposal = last_of(xvtq::Modal::FileSave);
    ASSERT_NE(proposal, nullptr);
    const std::string label = proposal->start_dir + "/" + proposal->start_name;
    xvtq::answer_file_save(label);
    ASSERT_TRUE(xvtq::menu(lw, 1005));
    EXPECT_EQ(label, path("msi.lbl"));

    xvtq::answer_file_open(label);
    ASSERT_TRUE(xvtq::menu(lw, 1002));
    xvtq::pump();
    EXPECT_TRUE(errors().empty()) << errors().front();
    const WINDOW iw = xvtq::find_window(QL_WIN_IMAGE_RID);
    ASSERT_NE(iw, NULL_WIN);
    auto* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(iw));
    ASSERT_TRUE(g && g->lstate && g->lstate->oop);
    short w = 0, h = 0;
    xvt_image_get_dimensions(g->istate->curr_image, &w, &h);
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 4);
}

// Save As on the label of a product opened from another directory starts
// beside that label, where a detached label's pointers still hold.
TEST_F(NewUserTest, SaveAsOfAShownLabelStartsBesideIt)
{
    xvtq::set_default_dir(scratch_dir());
    const std::string lbl =
        write("frame.lbl", "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 6\r\n"
                           "^IMAGE = (\"frame.img\", 1)\r\nOBJECT = IMAGE\r\n LINES = 2\r\n LINE_SAMPLES = 6\r\n"
                           " SAMPLE_BITS = 8\r\n SAMPLE_TYPE = UNSIGNED_INTEGER\r\nEND_OBJECT = IMAGE\r\nEND\r\n");
    write("frame.img", std::string(12, '\x40'));
    Genstate* g = bundle(lbl);
    const WINDOW tw = text_window(g);
    ASSERT_NE(tw, NULL_WIN);
    xvtq::answer_file_save(path("copy.lbl"));
    ASSERT_TRUE(xvtq::menu(tw, 1005));
    const xvtq::ModalRecord* save = last_of(xvtq::Modal::FileSave);
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->start_dir, dir_);
    EXPECT_EQ(save->start_name, "frame.lbl");
    EXPECT_EQ(read(path("copy.lbl")).substr(0, 21), "PDS_VERSION_ID = PDS3");
}

// An attached-label product of `lines` x 4 unsigned bytes whose file holds
// only `data` after the label.
std::string short_product(long lines, const std::string& data)
{
    std::string label = "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 4\r\n"
                        "FILE_RECORDS = " + std::to_string(64 + lines) + "\r\nLABEL_RECORDS = 64\r\n"
                        "^IMAGE = 65\r\nOBJECT = IMAGE\r\n LINES = " + std::to_string(lines) +
                        "\r\n LINE_SAMPLES = 4\r\n SAMPLE_BITS = 8\r\n SAMPLE_TYPE = UNSIGNED_INTEGER\r\n"
                        "END_OBJECT = IMAGE\r\nEND\r\n";
    label.resize(256, ' ');
    return label + data;
}

// The message boxes of the log in order, file dialogs left out.
std::vector<std::pair<xvtq::Modal, std::string>> boxes()
{
    std::vector<std::pair<xvtq::Modal, std::string>> out;
    for (const xvtq::ModalRecord& r : xvtq::log())
        if (r.kind == xvtq::Modal::Note || r.kind == xvtq::Modal::Warning || r.kind == xvtq::Modal::Error)
            out.emplace_back(r.kind, r.text);
    return out;
}

// A file cut inside its image shows the lines that arrived and says that
// the rest is missing; one cut before its first line is refused, never shown
// as a black picture without a word.  Each opening is one action and one
// box: the image shown is the application's note with what the library
// reported on the way (the data-short warning among it) after it; the image
// refused is the refusal with the library's reason in it.
TEST_F(NewUserTest, ImageWhoseDataEndEarlySaysSo)
{
    xvtq::auto_dismiss_messages(true);
    const WINDOW w = open_from_menu(write("cut.img", short_product(3, std::string("\x10\x20\x30\x40\x50\x60", 6))));
    ASSERT_NE(w, NULL_WIN);
    const auto cut = boxes();
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].first, xvtq::Modal::Note);
    EXPECT_EQ(cut[0].second.rfind("Image Create - the image's data end early", 0), 0u) << cut[0].second;
    EXPECT_NE(cut[0].second.find("1 of 3 lines"), std::string::npos) << cut[0].second;
    EXPECT_NE(cut[0].second.find("KyReadImage: the data end early: 6 of 12 bytes read (1 of 3 lines)."),
              std::string::npos)
        << cut[0].second;
    // Line 1 arrived whole, line 3 not at all.
    XVT_IMAGE img = reinterpret_cast<Genstate*>(xvt_vobj_get_data(w))->istate->curr_image;
    ASSERT_NE(img, nullptr);
    const unsigned char* first = xvt_image_get_scanline(img, 0);
    const unsigned char* last = xvt_image_get_scanline(img, 2);
    EXPECT_LT(first[0], first[3]);
    EXPECT_EQ(std::vector<int>(last, last + 4), std::vector<int>(4, last[0]));
    EXPECT_LT(last[0], first[0]);
    xvt_vobj_destroy(w);

    xvtq::clear_log();
    EXPECT_EQ(open_from_menu(write("empty.img", short_product(300, "\x01\x02"))), NULL_WIN);
    // One box: the refusal, with the library's reason in it.
    const auto empty = boxes();
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].first, xvtq::Modal::Error);
    EXPECT_EQ(empty[0].second.rfind("Image Create - could not find image\n", 0), 0u) << empty[0].second;
    EXPECT_NE(empty[0].second.find("the data end early"), std::string::npos) << empty[0].second;
}

// An image of more than 10000 lines shows its first block of 5000 lines,
// with the next block offered, rather than claiming that the image was not
// found.
TEST_F(NewUserTest, ImageOfMoreThanTenThousandLinesShowsItsFirstBlock)
{
    const long lines = 10003;
    std::string data(size_t(lines) * 4, '\0');
    for (long l = 0; l < lines; ++l)
        data[size_t(l) * 4] = char(l % 200 + 20);
    cmdline_fname = write("tall.img", short_product(lines, data));
    open_object(0);
    xvtq::pump();
    const WINDOW w = xvtq::find_window(QL_WIN_IMAGE_RID);
    ASSERT_NE(w, NULL_WIN);
    EXPECT_TRUE(errors().empty());
    EXPECT_TRUE(notes().empty());
    EXPECT_TRUE(xvtq::menu_enabled(w, 1072));
    XVT_IMAGE img = reinterpret_cast<Genstate*>(xvt_vobj_get_data(w))->istate->curr_image;
    short iw = 0, ih = 0;
    xvt_image_get_dimensions(img, &iw, &ih);
    EXPECT_EQ(iw, 4);
    EXPECT_EQ(ih, 5000);
    // Line 4999 (index 4998) holds 4998 % 200 + 20 = 218, line 1 holds 20.
    EXPECT_GT(xvt_image_get_scanline(img, 4998)[0], xvt_image_get_scanline(img, 0)[0]);
}

// A detached label whose data file is not beside it (the label was copied
// alone) says which file is missing.
TEST_F(NewUserTest, MissingDataFileIsNamed)
{
    xvtq::auto_dismiss_messages(true);
    // A whole image, and one large enough to show in blocks.
    for (const char* lines : {"2", "20001"}) {
        SCOPED_TRACE(lines);
        xvtq::clear_log();
        const std::string label =
            write("alone.lbl", std::string("PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 4\r\n"
                                           "^IMAGE = (\"ABSENT.IMG\", 1)\r\nOBJECT = IMAGE\r\n LINES = ") +
                                   lines +
                                   "\r\n LINE_SAMPLES = 4\r\n SAMPLE_BITS = 8\r\n SAMPLE_TYPE = UNSIGNED_INTEGER\r\n"
                                   "END_OBJECT = IMAGE\r\nEND\r\n");
        EXPECT_EQ(open_from_menu(label), NULL_WIN);
        // One box, the application's, in the user's terms: the library's
        // report of the same is not shown after it.
        ASSERT_EQ(errors().size(), 1u) << errors().back();
        EXPECT_NE(errors()[0].find("\nThe data file ABSENT.IMG was not found beside " + path("alone.lbl") + "."),
                  std::string::npos)
            << errors()[0];
        EXPECT_TRUE(notes().empty() && warnings().empty());
    }
    // Every kind of product whose data file is missing gets that one box
    // before any window or dialog opens: tables, index tables, multi-band
    // images, qubes.
    const std::string columns = " OBJECT = COLUMN\r\n  NAME = A\r\n  DATA_TYPE = CHARACTER\r\n  START_BYTE = 1\r\n"
                                "  BYTES = 4\r\n END_OBJECT = COLUMN\r\n";
    const struct {
        const char* cls;
        std::string body;
    } kinds[] = {
        {"TABLE", "OBJECT = FILE\r\n ^TABLE = \"B.DAT\"\r\n RECORD_TYPE = FIXED_LENGTH\r\n RECORD_BYTES = 6\r\n"
                  " OBJECT = TABLE\r\n  INTERCHANGE_FORMAT = ASCII\r\n  ROWS = 2\r\n  COLUMNS = 1\r\n"
                  "  ROW_BYTES = 6\r\n" + columns + " END_OBJECT = TABLE\r\nEND_OBJECT = FILE\r\n"},
        {"INDEX_TABLE", "RECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 6\r\n^INDEX_TABLE = \"B.DAT\"\r\n"
                        "OBJECT = INDEX_TABLE\r\n INTERCHANGE_FORMAT = ASCII\r\n ROWS = 2\r\n COLUMNS = 1\r\n"
                        " ROW_BYTES = 6\r\n" + columns + "END_OBJECT = INDEX_TABLE\r\n"},
        {"IMAGE", "RECORD_TYPE = UNDEFINED\r\n^IMAGE = (\"B.DAT\", 1 <BYTES>)\r\nOBJECT = IMAGE\r\n LINES = 2\r\n"
                  " LINE_SAMPLES = 2\r\n BANDS = 3\r\n SAMPLE_BITS = 8\r\n SAMPLE_TYPE = UNSIGNED_INTEGER\r\n"
                  "END_OBJECT = IMAGE\r\n"},
        {"QUBE", "RECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 4\r\n^QUBE = \"B.DAT\"\r\nOBJECT = QUBE\r\n AXES = 3\r\n"
                 " AXIS_NAME = (SAMPLE, LINE, BAND)\r\n CORE_ITEMS = (2, 2, 2)\r\n CORE_ITEM_BYTES = 1\r\n"
                 " CORE_ITEM_TYPE = UNSIGNED_INTEGER\r\n SUFFIX_ITEMS = (0, 0, 0)\r\nEND_OBJECT = QUBE\r\n"},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.cls);
        xvtq::clear_log();
        const std::string label = write("B.LBL", "PDS_VERSION_ID = PDS3\r\n" + k.body + "END\r\n");
        const size_t before = xvtq::windows().size();
        cmdline_fname = label;
        open_object(0);
        xvtq::pump();
        EXPECT_EQ(xvtq::windows().size(), before) << "no window, no dialog";
        EXPECT_EQ(errors(), std::vector<std::string>{std::string("Open Object - could not open the ") + k.cls +
                                                     "\nThe data file B.DAT was not found beside " + label + "."});
        EXPECT_TRUE(notes().empty() && warnings().empty());
    }
}

// File names with letters beyond ASCII (UTF-8, as the file system gives
// them) read as the user wrote them in titles and boxes.
TEST_F(NewUserTest, NamesWithNonAsciiLettersReadRight)
{
    std::filesystem::create_directories(path("my dir \xC3\xBC"));
    const std::string leaf = "\xC3\xA9t\xC3\xA9 produit.img";
    const std::string product = write("my dir \xC3\xBC/" + leaf, short_product(2, std::string(8, '\x30')));
    const WINDOW w = open_from_menu(product);
    ASSERT_NE(w, NULL_WIN);
    EXPECT_EQ(xvtq::shown(w), "Quorvel - Image - " + leaf);

    xvtq::clear_log();
    xvtq::answer_error();
    const std::string absent = path("my dir \xC3\xBC/absent \xC3\xA9t\xC3\xA9.img");
    cmdline_fname = absent;
    open_object(0);
    ASSERT_EQ(xvtq::log().size(), 1u);
    EXPECT_EQ(xvtq::log()[0].shown, "Cannot open file: " + absent + "\nNo such file or directory");
}

// The file dialogs start where the user chose a file last, as they did when
// choosing a file made its directory the working one: the second product of
// a directory is one click away.
TEST_F(NewUserTest, FileDialogsStartWhereAFileWasChosenLast)
{
    const std::string start_dir = scratch_dir();
    xvtq::set_default_dir(start_dir);
    const std::string product = write("one.img", short_product(2, std::string(8, '\x30')));

    xvtq::answer_file_open(product);
    send_command(task_, 1007);
    xvtq::pump();
    const WINDOW iw = xvtq::find_window(QL_WIN_IMAGE_RID);
    ASSERT_NE(iw, NULL_WIN);
    ASSERT_NE(last_of(xvtq::Modal::FileOpen), nullptr);
    EXPECT_EQ(last_of(xvtq::Modal::FileOpen)->start_dir, start_dir);

    struct Command {
        MENU_TAG tag;
        const char* what;
    } commands[] = {{1007, "Open Product"}, {1030, "Open Text"}, {1066, "New Label from FITS"}};
    for (const Command& c : commands) {
        SCOPED_TRACE(c.what);
        xvtq::answer_file_open_status(FL_CANCEL);
        send_command(task_, c.tag);
        xvtq::pump();
        ASSERT_NE(last_of(xvtq::Modal::FileOpen), nullptr);
        EXPECT_EQ(last_of(xvtq::Modal::FileOpen)->start_dir, dir_);
    }
    for (WINDOW w : xvtq::windows_of(QL_WIN_NEW_LABEL))
        xvt_vobj_destroy(w);
}

// Every image product of the corpus opens in an image window from which the
// Label menu shows its label text, the IMAGE object's keywords and the
// object hierarchy.
TEST_F(NewUserTest, CorpusImagesShowLabelKeywordsAndHierarchyFromTheirWindow)
{
    const std::string corpus = QUORVEL_CORPUS_DIR;
    ASSERT_TRUE(std::ifstream(corpus + "/MANIFEST.md")) << "no corpus at " << corpus;
    const char* const products[] = {
        "isis3/isis/tests/data/ciss2isis/N1472853667_1.cropped.lbl",
        "isis3/isis/tests/data/crism2isis/T0897_MRRAL_05S113_0256_1_cropped.LBL",
        "isis3/isis/tests/data/hi2isis/PSP_001446_1790_BG12_0.IMG",
        "isis3/isis/tests/data/hrsc2isis/default/h0279_0000_re2_cropped.img",
        "isis3/isis/tests/data/kaguyatc2isis/TC1S2B0_01_00811N526E0443_mini.lbl",
        "isis3/isis/tests/data/lronac/nacl.img",
        "isis3/isis/tests/data/lrowac2isis/wac0000a1c4_cropped.img",
        "isis3/isis/tests/data/marci2isis/P07_003640_2331_MA_00N288W_cropped.IMG",
        "isis3/isis/tests/data/near/msi2isis/m0126865998f4_2p_iof.lbl",
        "isis3/isis/tests/data/pds2isis/ab102401_cropped.img",
        "isis3/isis/tests/data/pds2isis/ff17_cropped.lbl",
        "planetaryimage/tests/data/pds3_1band_float.IMG",
        "rms-pdsparser/test_files/C3438954.IMQ",
    };
    // Notes on structure files missing from the corpus come and go.
    xvtq::auto_dismiss_messages(true);
    for (const char* rel : products) {
        SCOPED_TRACE(rel);
        xvtq::clear_log();
        const WINDOW iw = open_from_menu(corpus + "/" + rel);
        ASSERT_NE(iw, NULL_WIN);
        // Cropped products may end early; the library says so in one box,
        // the window opens.
        EXPECT_TRUE(app_errors().empty()) << app_errors().front();
        EXPECT_LE(errors().size() + warnings().size(), 1u);
        send_command(iw, 1051);
        send_command(iw, 1048);
        send_command(iw, 1047);
        xvtq::pump();
        const WINDOW lt = xvtq::find_window(QL_WIN_LABEL_TEXT);
        const WINDOW kw = xvtq::find_window(QL_WIN_KEYWORDS);
        const WINDOW hi = xvtq::find_window(QL_WIN_HIERARCHY);
        ASSERT_NE(lt, NULL_WIN);
        ASSERT_NE(kw, NULL_WIN);
        ASSERT_NE(hi, NULL_WIN);
        const std::vector<std::string> text = pars(lt);
        ASSERT_GT(text.size(), 5u);
        // The first line of the label (a variable-length record file holds
        // its record length before it).
        EXPECT_NE(read(corpus + "/" + rel).substr(0, 16).find(text[0].substr(0, 14)), std::string::npos)
            << text[0];
        const std::vector<std::string> keywords = xvtq::list_items(kw, 1);
        ASSERT_GT(keywords.size(), 3u);
        EXPECT_EQ(keywords[0], "OBJECT = IMAGE");
        const std::vector<std::string> lines = xvtq::list_items(hi, 1);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_NE(lines[0].find("ROOT"), std::string::npos);
        bool image_line = false;
        for (const std::string& l : lines)
            image_line = image_line || l.find(" IMAGE ") != std::string::npos;
        EXPECT_TRUE(image_line);
        // Closing the product closes the three windows with it.
        xvt_vobj_destroy(iw);
        xvtq::pump();
        EXPECT_FALSE(xvt_vobj_is_valid(lt));
        EXPECT_FALSE(xvt_vobj_is_valid(kw));
        EXPECT_FALSE(xvt_vobj_is_valid(hi));
    }
}

// A JPEG 2000 product whose compressed file is not beside its label says
// where it was looked for, and that the image could not be decoded.
TEST_F(NewUserTest, JpegTwoThousandProductWithoutItsFileSaysWhereItLooked)
{
    xvtq::answer_error();
    cmdline_fname = write("jp2.lbl",
                          "PDS_VERSION_ID = PDS3\r\nOBJECT = COMPRESSED_FILE\r\n FILE_NAME = \"X.JP2\"\r\n"
                          " RECORD_TYPE = UNDEFINED\r\n ENCODING_TYPE = \"JP2\"\r\n"
                          " UNCOMPRESSED_FILE_NAME = \"X.IMG\"\r\nEND_OBJECT = COMPRESSED_FILE\r\n"
                          "OBJECT = UNCOMPRESSED_FILE\r\n FILE_NAME = \"X.IMG\"\r\n RECORD_TYPE = FIXED_LENGTH\r\n"
                          " RECORD_BYTES = 4\r\n ^IMAGE = \"X.IMG\"\r\n OBJECT = IMAGE\r\n  LINES = 2\r\n"
                          "  LINE_SAMPLES = 4\r\n  SAMPLE_BITS = 8\r\n  SAMPLE_TYPE = UNSIGNED_INTEGER\r\n"
                          " END_OBJECT = IMAGE\r\nEND_OBJECT = UNCOMPRESSED_FILE\r\nEND\r\n");
    const std::string dir = cmdline_fname.substr(0, cmdline_fname.rfind('/') + 1);
    open_object(0);
    xvtq::pump();
    EXPECT_EQ(xvtq::find_window(QL_WIN_IMAGE_RID), NULL_WIN);
    // One box: the glue's reason first, which names the file and where it
    // was looked for.
    EXPECT_EQ(errors(), (std::vector<std::string>{"The .JP2 File, X.JP2, could not be found at the expected "
                                                  "location: " + dir + "\n\nCould not decode JPEG-2000 image"}));
}

}  // namespace

namespace {

// The README's "Finding your way" section, its white space folded so that a
// menu path broken over two lines reads as one.
std::string readme_guide()
{
    std::ifstream in(QUORVEL_README);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    const size_t from = text.find("## Finding your way");
    if (from == std::string::npos)
        return {};
    const size_t to = text.find("\n## ", from + 1);
    const std::string section = text.substr(from, to == std::string::npos ? std::string::npos : to - from);
    return std::regex_replace(section, std::regex("\\s+"), " ");
}

}  // namespace

// A newcomer follows the README's menu paths: each must be an item of the
// menu bar as the viewer shows it, so the guide cannot drift from the menus.
TEST_F(NewUserTest, EveryMenuPathTheReadmeNamesIsOnTheMenuBar)
{
    const std::string guide = readme_guide();
    ASSERT_FALSE(guide.empty()) << "README.md has no \"Finding your way\" section";

    const std::vector<std::string> items = xvtq::menu_paths(task_);
    ASSERT_FALSE(items.empty());
    std::vector<std::string> named;
    const std::regex path("`([A-Z][A-Za-z]* > [^`]+)`");
    for (std::sregex_iterator it(guide.begin(), guide.end(), path), end; it != end; ++it)
        named.push_back((*it)[1]);

    // Opening a product, its label, image, qube and table windows, and help.
    for (const char* menu : {"File > Open Product", "Label >", "Image >", "Qube >", "Table >", "Help >"})
        EXPECT_TRUE(std::any_of(named.begin(), named.end(),
                                [&](const std::string& n) { return n.rfind(menu, 0) == 0; }))
            << "the README names nothing under " << menu;
    for (const std::string& n : named)
        EXPECT_NE(std::find(items.begin(), items.end(), n), items.end()) << "not on the menu bar: " << n;

    // The help file the README points to is the one the build installs.
    EXPECT_NE(guide.find("src/quorvel/shell/help/quorvel.html"), std::string::npos);
    EXPECT_TRUE(std::ifstream(QUORVEL_HELP_FILE).good());
}

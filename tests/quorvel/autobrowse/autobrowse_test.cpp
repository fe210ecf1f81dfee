// Tests of autobrowse: the file list of a directory tree, the label test,
// the skip rules, the offer dialogs and their choices, the timed slide show
// on the virtual clock, and the ends of a browser.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include "label_windows_fixture.h"
#include "menu_ops.h"
#include "new_label.h"
#include "autobrowse.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> list_texts(STRING_LIST* l)
{
    std::vector<std::string> v;
    for (; l; l = l->next)
        v.emplace_back(l->text);
    return v;
}

// What the browse displayed: the opener gets the file in cmdline_fname.
std::vector<std::string> g_displayed;
bool g_open_text_windows = false;  // the opener also shows the file as text

void recording_opener(void)
{
    g_displayed.push_back(cmdline_fname);
    if (g_open_text_windows) {
        Genstate* g = ql_bundle_create("test - allocating generic state");
        ql_set_bundle_file(g->lstate, cmdline_fname);
        open_text(g);
    }
    cmdline_fname.clear();
}

class AutobrowseTest : public LabelWindowsTest {
protected:
    void SetUp() override
    {
        LabelWindowsTest::SetUp();
        saved_opener_ = browse_opener;
        browse_opener = recording_opener;
        g_displayed.clear();
        g_open_text_windows = false;
        root_ = path("vol");
        fs::create_directories(root_);
    }

    void TearDown() override
    {
        browse_opener = saved_opener_;
        LabelWindowsTest::TearDown();
        EXPECT_EQ(bstate_1, nullptr) << "the browser outlived the application";
        EXPECT_EQ(browser_count, 0);
    }

    std::string file(const std::string& rel, const std::string& bytes = "plain text, no label\n")
    {
        const std::string p = root_ + "/" + rel;
        fs::create_directories(fs::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    static std::string label_text() { return "PDS_VERSION_ID = PDS3\nRECORD_TYPE = STREAM\nEND\n"; }

    // Starts a browser on root_ with the options dialog driven by `options`
    // before Browse Now.
    void browse(std::function<void(WINDOW)> options = nullptr)
    {
        xvtq::answer_dir_sel(root_);
        xvtq::on_modal_dialog(QL_DLG_BROWSE_OPTIONS, [options](WINDOW d) {
            EXPECT_EQ(xvtq::text(d, 6), "6");
            if (options)
                options(d);
            EXPECT_TRUE(xvtq::press(d, 2));
        });
        send_command(task_, 1061);
    }

    // Answers the offer dialogs: decide(path, label?) gives the button; every
    // offer is recorded.  Registers itself again after each dialog.
    using Decide = std::function<int(const std::string& path, bool label)>;
    void drive_offers(Decide decide)
    {
        decide_ = std::move(decide);
        arm(QL_DLG_BROWSE_LABEL);
        arm(QL_DLG_BROWSE_NOT_LABEL);
    }

    void arm(long rid)
    {
        xvtq::on_modal_dialog(rid, [this, rid](WINDOW d) {
            const bool label = rid == QL_DLG_BROWSE_LABEL;
            // The path offered; the dialog shows it cut from the left when
            // it is too wide for the dialog.
            const std::string offered = bstate_1 ? bstate_1->browse_file_name : "";
            offered_.push_back(offered);
            shown_.push_back(xvtq::text(d, label ? 2 : 1));
            const WINDOW ctl = xvt_win_get_ctl(d, label ? 2 : 1);
            RCT r{};
            xvt_vobj_get_outer_rect(ctl, &r);
            shown_fits_.push_back(xvt_dwin_get_text_width(ctl, shown_.back().c_str(), -1) <= r.right - r.left);
            offered_fits_.push_back(xvt_dwin_get_text_width(ctl, offered.c_str(), -1) <= r.right - r.left);
            arm(rid);
            EXPECT_TRUE(xvtq::press(d, decide_(offered, label)));
        });
    }

    std::vector<std::string> rel(const std::vector<std::string>& paths) const
    {
        std::vector<std::string> out;
        for (const std::string& p : paths)
            out.push_back(p.compare(0, root_.size() + 1, root_ + "/") == 0 ? p.substr(root_.size() + 1) : p);
        return out;
    }

    std::string root_;
    std::vector<std::string> offered_;
    std::vector<std::string> shown_;  // the text of the offer dialog's file name
    std::vector<bool> shown_fits_;    // that text fits its control
    std::vector<bool> offered_fits_;  // the whole path would fit it
    Decide decide_;
    void (*saved_opener_)(void) = nullptr;
};

// Buttons of the offer dialogs.
enum { L_DISPLAY = 3, L_SKIP = 4, L_SKIP_EXT = 5, L_SKIP_DIR = 6, L_EXIT = 7 };
enum { N_SKIP = 3, N_SKIP_EXT = 4, N_SKIP_DIR = 5, N_MAKE_PDS = 6, N_MAKE_FITS = 7, N_EXIT = 8 };

// ---- pieces ---------------------------------------------------------------------

TEST(AutobrowsePieces, ExtensionsIntervalsAndStrings)
{
    const std::pair<const char*, const char*> ext[] = {
        {"/v/a.IMG", ".IMG"}, {"/v/x.IMG.gz", ".IMG.gz"}, {"/v.d/README", ""},
        {"/v.d/sub/b.lbl", ".lbl"}, {"c.TXT", ".TXT"}, {"/v/.hidden", ".hidden"},
    };
    for (const auto& [p, e] : ext)
        EXPECT_EQ(browse_extension(p), e) << p;

    const std::pair<const char*, int> interval[] = {
        {"2", 3000}, {"3", 3000}, {"10", 10000}, {"30", 30000}, {"45", 30000},
        {"-5", 3000}, {"abc", 3000}, {"", 3000}, {" 7", 7000}, {"99999999999999", 30000},
        {"12345678901234567890", 30000},
    };
    for (const auto& [t, ms] : interval)
        EXPECT_EQ(browse_parse_interval(t), ms) << t;

    const std::pair<std::string, std::string> clean[] = {
        {"a\tb", "a b"}, {"a  \x01 b\r\n", "a b"}, {"\x01", " "}, {"name", "name"},
        // A file name's UTF-8 letters are kept; stray high bytes, a cut
        // letter and an overlong form are not letters.
        {"/my dir \xC3\xBC/\xC3\xA9t\xC3\xA9 produit.imq", "/my dir \xC3\xBC/\xC3\xA9t\xC3\xA9 produit.imq"},
        {"caf\xC3\xA9", "caf\xC3\xA9"}, {"\xE2\x82\xAC" "1", "\xE2\x82\xAC" "1"},
        {"a\xE9" "b", "a b"}, {"a\xC3", "a"}, {"a\xC0\xAF" "b", "a b"},
    };
    for (const auto& [in, out] : clean) {
        std::string s = in;
        EXPECT_EQ(std::string(util_clean_up_string(s.data())), out);
    }
    EXPECT_EQ(util_string_is_empty(nullptr), 1);
    EXPECT_EQ(util_string_is_empty(const_cast<char*>("   ")), 1);
    EXPECT_EQ(util_string_is_empty(const_cast<char*>(" x ")), 0);

    // Appending keeps the order and does not walk the list.
    STRING_LIST* l = nullptr;
    for (const char* t : {"one", "two", "three"})
        l = util_append_string_list(l, const_cast<char*>(t), 0);
    EXPECT_EQ(util_append_string_list(l, nullptr, 0), l);
    EXPECT_EQ(list_texts(l), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(std::string(l->prev->text), "three");
    EXPECT_EQ(std::string(l->next->next->prev->text), "two");
    util_free_string_list(l);
}

TEST_F(AutobrowseTest, LabelTest)
{
    const std::string far(90, ' ');
    struct Row {
        const char* name;
        std::string bytes;
        int expected;
    } rows[] = {
        {"x.lbl", "", 1},
        {"y.LBL", "\x01\x02", 1},
        {"a.IMG", "PDS_VERSION_ID = PDS3\n", 1},
        {"b.IMG", "PDS_VERSION_ID" + far + "= PDS3\n", 0},
        {"c.IMG", "junk\nOBJECT = IMAGE\n", 1},
        {"d.IMG", "RECORD_TYPE" + far + "= FIXED_LENGTH\n", 0},
        {"e.IMG", std::string("xx\0RECORD_TYPE = FIXED_LENGTH\n", 30), 0},
        {"f.TXT", "just some words\n", 0},
        {"g.lbl.gz", "\x1f\x8b binary", 0},
        {"lbl.d/h.IMG", "no label here\n", 0},
    };
    for (const Row& r : rows) {
        std::string p = file(r.name, r.bytes);
        EXPECT_EQ(avalidate_label(p.data()), r.expected) << r.name;
    }
    std::string missing = root_ + "/missing.IMG";
    EXPECT_EQ(avalidate_label(missing.data()), -1);
    std::string dir = root_ + "/lbl.d";
    EXPECT_EQ(avalidate_label(dir.data()), -1);
}

namespace {

// A label in VARIABLE_LENGTH records (a 2-byte length before each line,
// a pad byte after an odd one), as Voyager and Viking products are written.
std::string variable_length_records(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines) {
        out += char(l.size() & 0xFF);
        out += char(l.size() >> 8);
        out += l;
        if (l.size() % 2)
            out += '\0';
    }
    return out;
}

}  // namespace

// Every product the viewer opens is offered for display, those whose label
// is written in variable-length records too.
TEST_F(AutobrowseTest, VariableLengthProductsAreOfferedForDisplay)
{
    const std::string imq = std::string(QUORVEL_CORPUS_DIR) + "/rms-pdsparser/test_files/C3438954.IMQ";
    const bool corpus = fs::exists(imq);
    if (corpus)
        fs::copy_file(imq, root_ + "/C3438954.IMQ");
    file("v.IMG", variable_length_records({"CCSD3ZF0000100000001NJPL3IF0PDS200000001 = SFDU_LABEL",
                                           "RECORD_TYPE = VARIABLE_LENGTH", "RECORD_BYTES = 836",
                                           "^IMAGE = 2", "OBJECT = IMAGE", "END_OBJECT = IMAGE", "END"}) +
                         std::string("\x10\x00binary image line"));
    file("p.IMG", variable_length_records({"PDS_VERSION_ID = PDS3", "END"}));
    file("far.IMG", variable_length_records({"RECORD_TYPE" + std::string(90, ' ') + "= FIXED_LENGTH"}));
    file("bin.IMG", std::string("\x05\x00\x01\x02\x03\x04\x05\x00\xff\x7f", 10));
    for (const char* leaf : {"v.IMG", "p.IMG", "far.IMG", "bin.IMG"}) {
        std::string p = root_ + "/" + leaf;
        EXPECT_EQ(avalidate_label(p.data()), std::strcmp(leaf, "v.IMG") == 0 || std::strcmp(leaf, "p.IMG") == 0)
            << leaf;
    }
    std::map<std::string, bool> offered;
    drive_offers([&offered](const std::string& p, bool label) {
        offered[p.substr(p.rfind('/') + 1)] = label;
        return label ? int(L_SKIP) : int(N_SKIP);
    });
    browse();
    EXPECT_TRUE(offered["v.IMG"]);
    EXPECT_EQ(offered.count("C3438954.IMQ"), corpus ? 1u : 0u);
    if (corpus) {
        EXPECT_TRUE(offered["C3438954.IMQ"]);
    }
    EXPECT_TRUE(g_displayed.empty());
}

// A data file whose label lies beside it (a Kaguya TC .img beside its
// .lbl, the filed s16.dat beside s16.lbl) is that product once: offered by
// its label, not again by its data file, whichever comes first in the
// list.  Where the browse passes over the label (only "img" asked for) the
// data file is offered as the product; a data file without a label is
// offered for a new label.
TEST_F(AutobrowseTest, DataFileBesideItsLabelIsOfferedOnceAsTheProduct)
{
    file("TC_x.img", std::string("\x00\x01\x02\x03\xff\xfe\x00\x10", 8));
    file("TC_x.lbl", "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = UNDEFINED\r\n^IMAGE = \"TC_x.img\"\r\nEND\r\n");
    file("alone.img", std::string("\x00\x01\x02\x03\xff\xfe\x00\x10", 8));
    const std::string d1 = std::string(QUORVEL_REPROS_DIR) + "/browse-data-file-offered-as-label/d1/";
    for (const char* leaf : {"s16.dat", "s16.lbl"}) {
        std::ifstream in(d1 + leaf, std::ios::binary);
        file(leaf, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    const struct Case {
        const char* only;  // the exclusive extension, or none
        std::map<std::string, bool> offered;  // leaf: offered as a label
    } cases[] = {
        {"", {{"TC_x.lbl", true}, {"alone.img", false}, {"s16.lbl", true}}},
        {"img", {{"TC_x.img", true}, {"alone.img", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.only);
        std::map<std::string, bool> offered;
        int offers = 0;
        drive_offers([&](const std::string& p, bool label) {
            offered[p.substr(p.rfind('/') + 1)] = label;
            ++offers;
            return label ? int(L_SKIP) : int(N_SKIP);
        });
        browse([&c](WINDOW d) {
            if (*c.only) {
                EXPECT_TRUE(xvtq::edit(d, 8, c.only));
            }
        });
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(offers, int(c.offered.size()));  // each once
    }
}

TEST_F(AutobrowseTest, FileListWalksTheTreeOnceAndInOrder)
{
    file("a.IMG");
    file("b.LBL");
    file("README");
    file("sub.d/c.IMG");
    file("sub.d/deeper/d.TXT");
    file("nodot/e.IMG");
    // Links back up the tree and to a sibling: every real directory is
    // walked once.
    fs::create_directory_symlink(root_, root_ + "/sub.d/loop.d");
    fs::create_directory_symlink(root_ + "/nodot", root_ + "/alias.d");

    std::string mask = root_ + "/*.*";
    STRING_LIST* l = browse_get_file_list(mask.data(), 0);
    const std::vector<std::string> got = rel(list_texts(l));
    util_free_string_list(l);

    std::vector<std::string> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a path listed twice";
    for (const char* p : {"a.IMG", "b.LBL", "sub.d", "sub.d/c.IMG", "sub.d/deeper/d.TXT", "sub.d/loop.d", "alias.d"})
        EXPECT_EQ(std::count(got.begin(), got.end(), p), 1) << p;
    EXPECT_EQ(std::count(got.begin(), got.end(), "README"), 0);
    EXPECT_EQ(std::count(got.begin(), got.end(), "nodot"), 0);
    // e.IMG once, under whichever of its two names the walk met first.
    EXPECT_EQ(std::count(got.begin(), got.end(), "nodot/e.IMG") + std::count(got.begin(), got.end(), "alias.d/e.IMG"), 1);
    EXPECT_EQ(got.size(), 8u);

    // A directory's path comes before its contents, and its contents come
    // together.
    const auto pos = [&](const char* p) { return std::find(got.begin(), got.end(), p) - got.begin(); };
    EXPECT_LT(pos("sub.d"), pos("sub.d/c.IMG"));
    std::vector<long> inside;
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i].rfind("sub.d/", 0) == 0)
            inside.push_back(long(i));
    ASSERT_FALSE(inside.empty());
    EXPECT_EQ(inside.back() - inside.front() + 1, long(inside.size()));
    EXPECT_EQ(inside.front(), pos("sub.d") + 1);

    // Without subdirectories only the chosen directory's own entries.
    l = browse_get_file_list(mask.data(), 1);
    std::vector<std::string> top = rel(list_texts(l));
    util_free_string_list(l);
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"a.IMG", "alias.d", "b.LBL", "sub.d"}));

    // A chosen directory whose name holds a '.' is listed first.
    std::string dotted = root_ + "/sub.d/*.*";
    l = browse_get_file_list(dotted.data(), 1);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(std::string(l->text), root_ + "/sub.d");
    util_free_string_list(l);
}

// ---- the browse with its dialogs ---------------------------------------------------------

TEST_F(AutobrowseTest, OffersEveryFileInListOrderAndDisplaysTheChosenOne)
{
    file("a.IMG", label_text());
    file("b.TXT");
    file("sub.d/c.LBL");
    std::string mask = root_ + "/*.*";
    STRING_LIST* l = browse_get_file_list(mask.data(), 0);
    std::vector<std::string> list = list_texts(l);
    util_free_string_list(l);
    // The directory sub.d is listed, walked, but not offered.
    ASSERT_EQ(std::count(list.begin(), list.end(), root_ + "/sub.d"), 1);
    list.erase(std::find(list.begin(), list.end(), root_ + "/sub.d"));

    // Offered one by one in list order, labels in dialog 139; "c.LBL" is
    // displayed.
    drive_offers([](const std::string& p, bool label) {
        EXPECT_EQ(label, p.find(".IMG") != std::string::npos || p.find(".LBL") != std::string::npos) << p;
        if (p.size() > 5 && p.compare(p.size() - 5, 5, "c.LBL") == 0)
            return int(L_DISPLAY);
        return label ? int(L_SKIP) : int(N_SKIP);
    });
    browse();
    const std::vector<std::string> upto_c(list.begin(), std::find(list.begin(), list.end(), root_ + "/sub.d/c.LBL") + 1);
    EXPECT_EQ(offered_, upto_c);
    EXPECT_EQ(g_displayed, std::vector<std::string>{root_ + "/sub.d/c.LBL"});
    EXPECT_EQ(browser_count, 1);

    // The continue dialog waits; Next File offers the rest, then the list
    // ends and the browser with it.
    const WINDOW cont = xvtq::find_window(QL_DLG_BROWSE_CONTINUE);
    ASSERT_NE(cont, NULL_WIN);
    EXPECT_EQ(browse_continue_win, cont);
    ASSERT_TRUE(xvtq::press(cont, 1));
    EXPECT_EQ(offered_, list);
    EXPECT_FALSE(xvt_vobj_is_valid(cont));
    EXPECT_EQ(browser_count, 0);
    EXPECT_EQ(bstate_1, nullptr);
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Error).empty());
}

TEST_F(AutobrowseTest, SkipRules)
{
    // One directory at a time, so the order within it does not matter for
    // what is skipped.
    file("a.IMG");
    file("b.IM");
    file("c.IMG");
    file("d.IMG.gz");
    file("skip.d/x.DAT");
    file("skip.d/y.DAT");
    file("skip.d/inner/z.DAT");
    file("only.d/p.IMG");
    file("only.d/q.img");
    file("only.d/r.IMG.gz");

    // Skip extension on the first .IMG: later .IMG files go, .IM and
    // .IMG.gz stay.  Skip directory on the first file of skip.d: the rest of
    // skip.d goes, its subdirectory stays.
    bool ext_skipped = false, dir_skipped = false;
    drive_offers([&](const std::string& p, bool label) {
        const std::string ext = browse_extension(p.c_str());
        if (ext == ".IMG" && !ext_skipped) {
            ext_skipped = true;
            return label ? int(L_SKIP_EXT) : int(N_SKIP_EXT);
        }
        if (p.find("/skip.d/") != std::string::npos && p.find("/inner/") == std::string::npos && !dir_skipped) {
            dir_skipped = true;
            return label ? int(L_SKIP_DIR) : int(N_SKIP_DIR);
        }
        return label ? int(L_SKIP) : int(N_SKIP);
    });
    browse();
    const std::vector<std::string> got = rel(offered_);
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const std::string& p) { return browse_extension(p.c_str()) == ".IMG"; }), 1);
    for (const char* p : {"b.IM", "d.IMG.gz", "skip.d/inner/z.DAT", "only.d/q.img", "only.d/r.IMG.gz"})
        EXPECT_EQ(std::count(got.begin(), got.end(), p), 1) << p;
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const std::string& p) { return p.rfind("skip.d/", 0) == 0 && p.find("inner") == std::string::npos; }), 1);
    EXPECT_EQ(browser_count, 0);

    // An exclusive extension takes only names whose text after the first
    // '.' is exactly it.
    offered_.clear();
    drive_offers([](const std::string&, bool label) { return label ? int(L_SKIP) : int(N_SKIP); });
    browse([](WINDOW d) { EXPECT_TRUE(xvtq::edit(d, 8, "IMG")); });
    std::vector<std::string> only = rel(offered_);
    std::sort(only.begin(), only.end());
    EXPECT_EQ(only, (std::vector<std::string>{"a.IMG", "c.IMG", "only.d/p.IMG"}));
}

// Each offer is a modal dialog closed by its own Skip File button while the
// browse that made it is still running: it goes at once, so an untimed show
// holds one dialog whatever the number of files skipped.
TEST_F(AutobrowseTest, SkippedFilesLeaveNothingBehind)
{
    const int kFiles = 1000;
    for (int i = 1; i <= kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%04d.txt", i);
        file(name, "text\n");
    }
    std::vector<size_t> objects, frames, dialogs;
    drive_offers([&](const std::string&, bool label) {
        objects.push_back(xvtq::held_objects());
        frames.push_back(xvtq::held_frames());
        dialogs.push_back(xvtq::windows_of(QL_DLG_BROWSE_NOT_LABEL).size());
        return label ? int(L_SKIP) : int(N_SKIP);
    });
    browse();
    ASSERT_EQ(int(offered_.size()), kFiles);
    EXPECT_EQ(*std::max_element(dialogs.begin(), dialogs.end()), 1u);
    // The first offers settle what is held (the options dialog going); from
    // then on nothing grows.
    EXPECT_EQ(*std::max_element(objects.begin() + 2, objects.end()), objects[2]);
    EXPECT_EQ(*std::max_element(frames.begin() + 2, frames.end()), frames[2]);
    EXPECT_EQ(browser_count, 0);
}

TEST_F(AutobrowseTest, MakeLabelFromTheNotALabelDialog)
{
    // A FITS file is no PDS label: Make FITS Label opens the new label
    // window with its label, and the browse waits in the continue dialog.
    std::string fits = "SIMPLE  =                    T";
    fits.resize(80, ' ');
    for (const char* c : {"BITPIX  =                    8", "NAXIS   =                    2",
                          "NAXIS1  =                    2", "NAXIS2  =                    2", "END"}) {
        std::string card = c;
        card.resize(80, ' ');
        fits += card;
    }
    fits.resize(2880 * 2, ' ');
    file("img.fits", fits);
    file("other.dat");
    drive_offers([](const std::string& p, bool label) {
        EXPECT_FALSE(label) << p;
        return p.find("img.fits") != std::string::npos ? int(N_MAKE_FITS) : int(N_MAKE_PDS);
    });
    browse();
    ASSERT_EQ(offered_.size(), 1u);
    EXPECT_EQ(xvtq::windows_of(QL_WIN_NEW_LABEL).size(), 1u);
    EXPECT_TRUE(cmdline_fname.empty());
    const WINDOW cont = xvtq::find_window(QL_DLG_BROWSE_CONTINUE);
    ASSERT_NE(cont, NULL_WIN);
    ASSERT_TRUE(xvtq::press(cont, 1));
    ASSERT_EQ(offered_.size(), 2u);

    // One window per file: the FITS file's label, and the template for the
    // other; only one continue dialog at a time.
    const std::vector<WINDOW> made = xvtq::windows_of(QL_WIN_NEW_LABEL);
    ASSERT_EQ(made.size(), 2u);
    std::map<size_t, std::vector<std::string>> by_size;
    for (WINDOW w : made)
        by_size[pars(w).size()] = pars(w);
    ASSERT_EQ(by_size.count(12), 1u);
    ASSERT_EQ(by_size.count(45), 1u);
    EXPECT_NE(by_size[12][4].find("(\"img.fits\",2881"), std::string::npos) << by_size[12][4];
    EXPECT_EQ(xvtq::windows_of(QL_DLG_BROWSE_CONTINUE).size(), 1u);
    EXPECT_EQ(browser_count, 1);
}

TEST_F(AutobrowseTest, ClosingOrExitingEndsTheBrowser)
{
    file("a.IMG", label_text());
    file("b.IMG", label_text());
    // Exit in the options dialog.
    xvtq::answer_dir_sel(root_);
    xvtq::on_modal_dialog(QL_DLG_BROWSE_OPTIONS, [](WINDOW d) { EXPECT_TRUE(xvtq::press(d, 3)); });
    send_command(task_, 1061);
    EXPECT_EQ(browser_count, 0);
    EXPECT_EQ(bstate_1, nullptr);

    // The close box of an offer dialog.
    xvtq::on_modal_dialog(QL_DLG_BROWSE_LABEL, [](WINDOW d) { EXPECT_TRUE(xvtq::close(d)); });
    browse();
    EXPECT_EQ(browser_count, 0);

    // The close box of the continue dialog.
    drive_offers([](const std::string&, bool) { return int(L_DISPLAY); });
    browse();
    const WINDOW cont = xvtq::find_window(QL_DLG_BROWSE_CONTINUE);
    ASSERT_NE(cont, NULL_WIN);
    EXPECT_EQ(browser_count, 1);
    ASSERT_TRUE(xvtq::close(cont));
    EXPECT_EQ(browser_count, 0);
    EXPECT_EQ(bstate_1, nullptr);
    EXPECT_EQ(browse_continue_win, NULL_WIN);

}

TEST_F(AutobrowseTest, CancelledDirectoryChoiceStillOffersTheOptionsAndListsNothing)
{
    // The working directory holds a product: a browse of "no directory"
    // must not fall back to it, nor to the file system's root.
    file("a.IMG", label_text());
    const fs::path old_cwd = fs::current_path();
    fs::current_path(root_);
    drive_offers([](const std::string&, bool) { return int(L_DISPLAY); });
    bool options_shown = false;
    xvtq::answer_dir_sel_status(FL_CANCEL);
    xvtq::on_modal_dialog(QL_DLG_BROWSE_OPTIONS, [&](WINDOW d) {
        options_shown = true;
        EXPECT_EQ(browser_count, 1);
        EXPECT_TRUE(xvtq::press(d, 2));
    });
    send_command(task_, 1061);
    fs::current_path(old_cwd);
    EXPECT_TRUE(options_shown);
    EXPECT_TRUE(offered_.empty());
    EXPECT_TRUE(g_displayed.empty());
    EXPECT_EQ(browser_count, 0);
    EXPECT_EQ(bstate_1, nullptr);
    EXPECT_EQ(xvtq::find_window(QL_DLG_BROWSE_CONTINUE), NULL_WIN);

    char empty[] = "";
    EXPECT_EQ(browse_get_file_list(empty, 0), nullptr);
}

TEST_F(AutobrowseTest, OneBrowserAtATime)
{
    file("a.IMG", label_text());
    file("b.IMG", label_text());
    drive_offers([](const std::string&, bool) { return int(L_DISPLAY); });
    browse();
    ASSERT_EQ(browser_count, 1);
    xvtq::answer_note();
    send_command(task_, 1061);
    EXPECT_EQ(xvtq::texts(xvtq::Modal::Note),
              std::vector<std::string>{"There is already an open browser.  That is the maximum allowed."});
    EXPECT_EQ(browser_count, 1);
    // Quitting with a browser open frees it (checked in TearDown).
}

TEST_F(AutobrowseTest, FailedStateAllocationStopsWithAMessage)
{
    xvtq::answer_warning();
    xvtq::fail_nth(xvtq::Fault::MemZalloc, 1);
    send_command(task_, 1061);
    EXPECT_EQ(xvtq::texts(xvtq::Modal::Warning),
              std::vector<std::string>{"Unable to create browse STATE - memory allocation failed"});
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::DirSel).empty());
    EXPECT_EQ(browser_count, 0);
}

TEST_F(AutobrowseTest, LongPathsAreOfferedWhole)
{
    std::string deep;
    for (int i = 0; i < 6; ++i)
        deep += std::string(60, char('a' + i)) + "/";
    const std::string p = file(deep + "long_name_of_a_product.IMG", label_text());
    ASSERT_GT(p.size(), 400u);
    const std::string near = file("n.TXT");
    drive_offers([](const std::string&, bool label) { return label ? int(L_SKIP) : int(N_SKIP); });
    browse();
    ASSERT_EQ(offered_.size(), 2u);
    ASSERT_EQ(shown_.size(), 2u);
    const size_t far = offered_[0] == p ? 0 : 1;
    EXPECT_EQ(offered_[far], p);
    EXPECT_EQ(offered_[1 - far], near);
    // A path that fits is shown whole; a longer one cut from the left, so
    // that the file's name stays in sight.  Whether the near one fits
    // depends on where the scratch directory lies.
    EXPECT_FALSE(offered_fits_[far]);
    for (size_t i = 0; i < 2; ++i) {
        const std::string& shown = shown_[i];
        const std::string& whole = offered_[i];
        if (offered_fits_[i]) {
            EXPECT_EQ(shown, whole);
            continue;
        }
        EXPECT_EQ(shown.rfind("...", 0), 0u) << shown;
        ASSERT_GT(shown.size(), 3u);
        ASSERT_LE(shown.size() - 3, whole.size()) << shown;
        EXPECT_EQ(whole.compare(whole.size() - (shown.size() - 3), std::string::npos, shown.substr(3)), 0) << shown;
    }
    EXPECT_NE(shown_[far].find("/long_name_of_a_product.IMG"), std::string::npos) << shown_[far];
    EXPECT_NE(shown_[1 - far].find("/n.TXT"), std::string::npos) << shown_[1 - far];
    EXPECT_TRUE(shown_fits_[0]);
    EXPECT_TRUE(shown_fits_[1]);
}

// ---- the timed slide show ---------------------------------------------------------------

TEST_F(AutobrowseTest, TimedSlideShow)
{
    for (const char* f : {"a.IMG", "c.IMG", "d.IMG", "e.IMG", "SOFTWARE/tool.IMG"})
        file(f, label_text());
    file("page.HTML");
    file("b.TXT");
    g_open_text_windows = true;

    // Timed, with an interval typed as 2 seconds: raised to 3.
    browse([](WINDOW d) {
        EXPECT_TRUE(xvtq::press(d, 4));
        EXPECT_TRUE(xvtq::checked(d, 4));
        EXPECT_TRUE(xvtq::edit(d, 6, "2"));
    });
    EXPECT_EQ(browse_interval, 3000);
    EXPECT_EQ(timed_browse, 1);
    ASSERT_EQ(g_displayed.size(), 1u);
    const WINDOW timed = xvtq::find_window(QL_DLG_BROWSE_TIMED);
    ASSERT_NE(timed, NULL_WIN);
    EXPECT_EQ(browse_window, timed);
    EXPECT_EQ(xvtq::text(timed, 1), "3");
    ASSERT_EQ(xvtq::timers().size(), 2u);  // the slide show and the first text window

    // Each tick brings the next file; each window closes itself after two
    // intervals, so at most two are up.
    xvtq::advance_ms(3000);
    ASSERT_EQ(g_displayed.size(), 2u);
    EXPECT_EQ(xvtq::windows_of(QL_WIN_LABEL_TEXT).size(), 2u);
    xvtq::advance_ms(3000);
    ASSERT_EQ(g_displayed.size(), 3u);
    EXPECT_EQ(xvtq::windows_of(QL_WIN_LABEL_TEXT).size(), 2u);

    // Pause stops the ticks; Go On starts them again.
    ASSERT_TRUE(xvtq::press(timed, 5));
    EXPECT_EQ(xvtq::timers().size(), 2u);  // only the windows' own timers
    xvtq::advance_ms(12000);
    EXPECT_EQ(g_displayed.size(), 3u);
    EXPECT_TRUE(xvtq::windows_of(QL_WIN_LABEL_TEXT).empty());
    ASSERT_TRUE(xvtq::press(timed, 6));

    // A new interval is clamped.  The running show keeps its pace; the
    // windows opened from now on close after twice the new interval.
    ASSERT_TRUE(xvtq::edit(timed, 1, "100"));
    ASSERT_TRUE(xvtq::press(timed, 2));
    EXPECT_EQ(browse_interval, 30000);
    EXPECT_EQ(xvtq::text(timed, 1), "30");
    ASSERT_EQ(xvtq::timers().size(), 1u);
    EXPECT_EQ(xvtq::timers()[0].interval_ms, 3000);
    xvtq::advance_ms(3000);
    ASSERT_EQ(g_displayed.size(), 4u);
    ASSERT_EQ(xvtq::windows_of(QL_WIN_LABEL_TEXT).size(), 1u);
    ASSERT_EQ(xvtq::timers().size(), 2u);
    for (const auto& t : xvtq::timers())
        EXPECT_EQ(t.interval_ms, t.win == timed ? 3000 : 60000);
    xvtq::advance_ms(30000 * 5);

    // The list ran out: the slide show is over.  The web page and the
    // SOFTWARE directory were skipped, and no message box came up.
    std::vector<std::string> shown = rel(g_displayed);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"a.IMG", "b.TXT", "c.IMG", "d.IMG", "e.IMG"}));
    EXPECT_FALSE(xvt_vobj_is_valid(timed));
    EXPECT_EQ(timed_browse, 0);
    EXPECT_EQ(browser_count, 0);
    for (const xvtq::ModalRecord& m : xvtq::log())
        EXPECT_EQ(m.kind, xvtq::Modal::DirSel) << m.text;
    EXPECT_TRUE(xvtq::windows_of(QL_WIN_LABEL_TEXT).empty());
}

TEST_F(AutobrowseTest, TicksWhileAStepRunsOpenNoSecondDialog)
{
    file("a.IMG", label_text());
    file("b.IMG", label_text());
    file("c.IMG", label_text());
    // An opener during whose work the slide show's timer fires twice, as
    // it does while a message box of the opener waits.
    browse_opener = [] {
        g_displayed.push_back(cmdline_fname);
        cmdline_fname.clear();
        if (g_displayed.size() == 2) {
            EVENT tick{};
            tick.type = E_TIMER;
            xvtq::send(browse_window, tick);
            xvtq::send(browse_window, tick);
        }
    };
    browse([](WINDOW d) { EXPECT_TRUE(xvtq::press(d, 4)); });
    ASSERT_EQ(g_displayed.size(), 1u);
    xvtq::advance_ms(6000);
    // The ticks during the second display were dropped.
    EXPECT_EQ(g_displayed.size(), 2u);
    EXPECT_EQ(xvtq::windows_of(QL_DLG_BROWSE_TIMED).size(), 1u);
    xvtq::advance_ms(6000);
    EXPECT_EQ(g_displayed.size(), 3u);
}

TEST_F(AutobrowseTest, SecondStartDuringATimedBrowse)
{
    file("a.IMG", label_text());
    file("b.IMG", label_text());
    browse([](WINDOW d) { EXPECT_TRUE(xvtq::press(d, 4)); });
    ASSERT_EQ(timed_browse, 1);
    xvtq::answer_note();
    send_command(task_, 1061);
    EXPECT_EQ(xvtq::texts(xvtq::Modal::Note),
              std::vector<std::string>{"There is a timed browser open already.  You may not open another browser"});
    EXPECT_EQ(browse_interval, 6000);
    ASSERT_TRUE(xvtq::press(xvtq::find_window(QL_DLG_BROWSE_TIMED), 3));
    EXPECT_EQ(browser_count, 0);
    EXPECT_EQ(timed_browse, 0);
}

// With the product opener linked in, a timed run over files without labels
// shows them as text without any question or message.
TEST_F(AutobrowseTest, TimedRunWithTheProductOpener)
{
    if (!open_object)
        GTEST_SKIP() << "the product opener is not linked in";
    browse_opener = saved_opener_;
    file("a.TXT", "first text file\n");
    file("b.TXT", "second text file\n");
    browse([](WINDOW d) { EXPECT_TRUE(xvtq::press(d, 4)); });
    EXPECT_EQ(xvtq::windows_of(QL_WIN_LABEL_TEXT).size(), 1u);
    xvtq::advance_ms(6000);
    EXPECT_EQ(xvtq::windows_of(QL_WIN_LABEL_TEXT).size(), 2u);
    xvtq::advance_ms(6000 * 3);
    EXPECT_TRUE(xvtq::windows_of(QL_WIN_LABEL_TEXT).empty());
    EXPECT_EQ(browser_count, 0);
    for (const xvtq::ModalRecord& m : xvtq::log())
        EXPECT_EQ(m.kind, xvtq::Modal::DirSel) << m.text;
}

}  // namespace

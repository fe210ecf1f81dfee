// Corpus products opened as a user opens them, then their Full Label,
// Parameters and Hierarchy windows, and the hierarchy's double-click opening
// the image again.
#include <algorithm>
#include <cctype>

#include "label_windows_fixture.h"
#include "menu_ops.h"
#include "open_product.h"

namespace {

class LabelWindowsOpenTest : public LabelWindowsTest {
protected:
    void TearDown() override
    {
        cmdline_fname.clear();
        LabelWindowsTest::TearDown();
    }
};

std::string title_of(WINDOW w)
{
    xvtq::WinInfo info;
    return xvtq::info(w, &info) ? info.title : std::string("<no window>");
}

bool is_end_line(std::string par)
{
    for (char& c : par)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return par.rfind("END", 0) == 0 && (par.size() == 3 || par[3] == '<' || par[3] == ' ');
}

TEST_F(LabelWindowsOpenTest, CorpusProductsShowTheirLabelKeywordsAndHierarchy)
{
    const std::string root = QUORVEL_CORPUS_DIR;
    ASSERT_TRUE(std::filesystem::is_directory(root)) << "no corpus at " << root;
    if (!WIN_IMAGE_eh || !open_object)
        GTEST_SKIP() << "the image window is not linked in";
    xvtq::auto_dismiss_messages(true);

    struct Row {
        const char* file;  // under the corpus
        bool attached;     // the label is followed by the data in the same file
    } rows[] = {
        {"planetaryimage/tests/data/pds3_1band.IMG", true},
        {"isis3/isis/tests/data/hi2isis/PSP_001446_1790_BG12_0.IMG", true},
        {"isis3/isis/tests/data/ciss2isis/N1472853667_1.cropped.lbl", false},
        {"isis3/isis/tests/data/near/msi2isis/m0126865998f4_2p_iof.lbl", false},
    };
    int shown = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        const std::string file = root + "/" + r.file;
        xvtq::clear_log();
        cmdline_fname = file;
        send_command(task_, 1007);
        EXPECT_TRUE(cmdline_fname.empty());
        WINDOW image = xvtq::find_window(QL_WIN_IMAGE);
        if (image == NULL_WIN) {
            for (const auto& m : xvtq::log())
                ADD_FAILURE() << m.text;
            continue;  // the image could not be read; the opener reported it
        }
        ++shown;
        auto* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(image));
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(std::string(g->lstate->data_file_id), file);
        // Every window is titled with the file's name as given, however
        // deep its directory.
        const std::string name = std::filesystem::path(file).filename().string();
        EXPECT_EQ(title_of(image), "Quorvel - Image - " + name);

        send_command(image, 1051);
        WINDOW text = xvtq::find_window(QL_WIN_LABEL_TEXT);
        ASSERT_NE(text, NULL_WIN);
        const auto p = pars(text);
        ASSERT_FALSE(p.empty());
        EXPECT_TRUE(is_end_line(p.back())) << p.back();
        EXPECT_EQ(ql_text_window_holds_whole_file(text), !r.attached);
        EXPECT_EQ(title_of(text), "Quorvel - Label/Text - " + name);

        send_command(image, 1048);
        WINDOW kw = xvtq::find_window(QL_WIN_KEYWORDS);
        ASSERT_NE(kw, NULL_WIN);
        const auto keywords = xvtq::list_items(kw, 1);
        ASSERT_GT(keywords.size(), 2u);
        EXPECT_EQ(keywords[0], "OBJECT = IMAGE");
        EXPECT_EQ(title_of(kw), "Quorvel - Image Attributes - " + name);
        EXPECT_NE(std::find_if(keywords.begin(), keywords.end(),
                               [](const std::string& s) { return s.rfind("   LINES = ", 0) == 0; }),
                  keywords.end());

        send_command(image, 1047);
        WINDOW hier = xvtq::find_window(QL_WIN_HIERARCHY);
        ASSERT_NE(hier, NULL_WIN);
        EXPECT_EQ(title_of(hier), "Quorvel - Object Hierarchy - " + name);
        const auto lines = xvtq::list_items(hier, 1);
        int image_line = -1;
        for (int i = 0; i < int(lines.size()); ++i)
            if (lines[i].find("  IMAGE   ") != std::string::npos)
                image_line = i;
        ASSERT_GE(image_line, 1);
        ASSERT_TRUE(xvtq::list_click(hier, 1, image_line, true));
        ASSERT_EQ(xvtq::windows_of(QL_WIN_IMAGE).size(), 2u);
        for (WINDOW w : xvtq::windows_of(QL_WIN_IMAGE))
            EXPECT_EQ(title_of(w), "Quorvel - Image - " + name);
        EXPECT_TRUE(cmdline_fname.empty());

        // The product takes its label windows with it.
        for (WINDOW w : xvtq::windows_of(QL_WIN_IMAGE))
            xvt_vobj_destroy(w);
        EXPECT_FALSE(xvt_vobj_is_valid(text));
        EXPECT_FALSE(xvt_vobj_is_valid(kw));
        EXPECT_FALSE(xvt_vobj_is_valid(hier));
    }
    EXPECT_GE(shown, 2);
}

// The label windows opened from a product window are asked for at offsets
// from its outer corner, and stand beside it: over it they would cover its
// menu bar, or lie where the product window, raised to use its Label menu,
// hides their own.
TEST_F(LabelWindowsOpenTest, LabelWindowsOpenBesideTheProductWindow)
{
    if (!WIN_IMAGE_eh || !open_object)
        GTEST_SKIP() << "the image window is not linked in";
    xvtq::set_screen_area(0, 0, 1600, 1200);  // room beside the product window for each
    std::string product_bytes = "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = UNDEFINED\r\n^IMAGE = 200 <BYTES>\r\n"
                                "OBJECT = IMAGE\r\n LINES = 4\r\n LINE_SAMPLES = 4\r\n SAMPLE_BITS = 8\r\n"
                                " SAMPLE_TYPE = MSB_UNSIGNED_INTEGER\r\nEND_OBJECT = IMAGE\r\nEND\r\n";
    product_bytes.resize(199, ' ');
    product_bytes += std::string(16, '\x40');
    const std::string label = write("P.IMG", product_bytes);
    cmdline_fname = label;
    send_command(task_, 1007);
    const WINDOW image = xvtq::find_window(QL_WIN_IMAGE);
    ASSERT_NE(image, NULL_WIN);
    xvtq::WinInfo product;
    ASSERT_TRUE(xvtq::info(image, &product));
    PNT client_top{0, 0};
    xvt_vobj_translate_points(image, task_, &client_top, 1);
    ASSERT_GT(client_top.v, product.outer.top);  // the menu bar lies between
    const struct {
        MENU_TAG command;
        long rid;
        short down;
    } rows[] = {{1051, QL_WIN_LABEL_TEXT, 20}, {1048, QL_WIN_KEYWORDS, 20}, {1047, QL_WIN_HIERARCHY, 60}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.rid);
        send_command(image, r.command);
        const WINDOW w = xvtq::find_window(r.rid);
        ASSERT_NE(w, NULL_WIN);
        xvtq::WinInfo info;
        ASSERT_TRUE(xvtq::info(w, &info));
        const RCT& a = info.outer;
        const RCT& b = product.outer;
        EXPECT_FALSE(a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
            << a.left << "," << a.top << " " << a.right << "," << a.bottom;
        // The nearest such place: against one of the product window's edges.
        EXPECT_TRUE(a.left == b.right || a.top == b.bottom || a.right == b.left || a.bottom == b.top);
        xvt_vobj_destroy(w);
    }
}

// Under a window manager each window gets a title bar above its menu bar;
// placed by the product's outer corner alone, a label window's title bar
// would lie over the product's menu bar.  Each label window, framed as an
// X11 window manager frames it, leaves the bars of the product window (and
// of the label windows already open) uncovered.
TEST_F(LabelWindowsOpenTest, FramedLabelWindowsLeaveTheProductsMenuBarInReach)
{
    if (!WIN_IMAGE_eh || !open_object)
        GTEST_SKIP() << "the image window is not linked in";
    xvtq::set_screen_area(0, 0, 1600, 1000);
    xvtq::set_late_frames(true);
    auto frame = [](WINDOW w) {  // a 20-pixel title bar, thin borders
        xvtq::pump();
        ASSERT_TRUE(xvtq::frame_window(w, 1, 20, 1, 5));
        xvtq::pump();
    };
    frame(task_);
    std::string product_bytes = "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = UNDEFINED\r\n^IMAGE = 200 <BYTES>\r\n"
                                "OBJECT = IMAGE\r\n LINES = 4\r\n LINE_SAMPLES = 4\r\n SAMPLE_BITS = 8\r\n"
                                " SAMPLE_TYPE = MSB_UNSIGNED_INTEGER\r\nEND_OBJECT = IMAGE\r\nEND\r\n";
    product_bytes.resize(199, ' ');
    product_bytes += std::string(16, '\x40');
    const WINDOW image = open_from_menu(write("P.IMG", product_bytes));
    ASSERT_NE(image, NULL_WIN);
    frame(image);
    auto bar_of = [this](WINDOW w) {  // outer top down to the client area
        RCT outer{};
        xvt_vobj_get_outer_rect(w, &outer);
        PNT client{0, 0};
        xvt_vobj_translate_points(w, task_, &client, 1);
        return RCT{outer.top, outer.left, client.v, outer.right};
    };
    auto meet = [](const RCT& a, const RCT& b) {
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    };
    std::vector<WINDOW> open{image};
    const struct {
        MENU_TAG command;
        long rid;
    } rows[] = {{1051, QL_WIN_LABEL_TEXT}, {1048, QL_WIN_KEYWORDS}, {1047, QL_WIN_HIERARCHY}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.rid);
        send_command(image, r.command);
        const WINDOW w = xvtq::find_window(r.rid);
        ASSERT_NE(w, NULL_WIN);
        frame(w);
        RCT outer{};
        xvt_vobj_get_outer_rect(w, &outer);
        for (WINDOW earlier : open) {
            const RCT bar = bar_of(earlier);
            ASSERT_GT(bar.bottom, bar.top);
            EXPECT_FALSE(meet(outer, bar)) << "covers the bars of window " << earlier << " at "
                                           << bar.top << ".." << bar.bottom << " from " << outer.top;
        }
        open.push_back(w);
    }
}

}  // namespace

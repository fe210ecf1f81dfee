// Where new windows and dialogs stand, through the sequences users met:
// label windows opened from a product window, a new label opened from a
// label window, a table and a plot opened from the hierarchy over image
// windows, and the slide show's own windows among the products it shows.
// No window opens over another one's title bar, menu bar or a dialog, and
// while the screen has room none puts its own bars where another window,
// raised, would hide them.  Run on a bare screen and under a window manager
// that frames every window with a title bar.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "autobrowse.h"
#include "label_windows_fixture.h"
#include "menu_ops.h"
#include "open_product.h"
#include "spectrum_windows.h"
#include "tables.h"

namespace {

bool meet(const RCT& a, const RCT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

std::string image_product(int lines, int samples)
{
    std::string bytes = "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = UNDEFINED\r\n^IMAGE = 400 <BYTES>\r\n"
                        "OBJECT = IMAGE\r\n LINES = " + std::to_string(lines) + "\r\n LINE_SAMPLES = " +
                        std::to_string(samples) + "\r\n SAMPLE_BITS = 8\r\n"
                        " SAMPLE_TYPE = MSB_UNSIGNED_INTEGER\r\nEND_OBJECT = IMAGE\r\nEND\r\n";
    bytes.resize(399, ' ');
    bytes += std::string(size_t(lines) * size_t(samples), '\x40');
    return bytes;
}

const char kTableLabel[] =
    "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 20\nFILE_RECORDS = 3\n"
    "^TABLE = \"T.TAB\"\nOBJECT = TABLE\nNAME = \"DATA\"\nINTERCHANGE_FORMAT = ASCII\nROWS = 3\n"
    "COLUMNS = 3\nROW_BYTES = 20\n"
    "OBJECT = COLUMN\nNAME = \"X\"\nDATA_TYPE = ASCII_REAL\nSTART_BYTE = 1\nBYTES = 6\nEND_OBJECT = COLUMN\n"
    "OBJECT = COLUMN\nNAME = \"N\"\nDATA_TYPE = ASCII_INTEGER\nSTART_BYTE = 8\nBYTES = 5\nEND_OBJECT = COLUMN\n"
    "OBJECT = COLUMN\nNAME = \"C\"\nDATA_TYPE = CHARACTER\nSTART_BYTE = 14\nBYTES = 5\nEND_OBJECT = COLUMN\n"
    "END_OBJECT = TABLE\nEND\n";
const char kTableRows[] = "   1.5    10   abc\r\n   2.5    30   def\r\n   4.5    20   ghi\r\n";

class WindowPlacementTest : public LabelWindowsTest {
protected:
    void SetUp() override
    {
        LabelWindowsTest::SetUp();
        xvtq::set_screen_area(0, 0, 1600, 1000);
        write("T.TAB", kTableRows);
    }

    // Runs the sequence on a bare screen, then under a window manager, with
    // nothing open but the task window at the start of each.
    void on_each_screen(const std::function<void()>& sequence)
    {
        for (bool framed : {false, true}) {
            SCOPED_TRACE(framed ? "window manager" : "bare screen");
            close_all();
            framed_.clear();
            window_manager_ = framed;
            xvtq::set_late_frames(framed);
            settle();
            sequence();
            close_all();
        }
    }

    // Closed as a user closes them, so each gives back what it set (a plot
    // its reading profile).
    void close_all()
    {
        for (WINDOW w : xvtq::windows())
            if (w != task_ && xvt_vobj_is_valid(w))
                xvt_vobj_destroy(w);
        xvtq::pump();
    }

    void TearDown() override
    {
        timed_browse = timed_browse_go = 0;
        cmdline_fname.clear();  // the plot leaves its table's label named there
        LabelWindowsTest::TearDown();
    }

    // The window manager, when there is one, frames each window once it is
    // shown, with a 20-pixel title bar.
    void settle()
    {
        xvtq::pump();
        if (!window_manager_)
            return;
        for (WINDOW w : xvtq::windows())
            if (!framed_.count(w) && xvt_vobj_is_valid(w) && xvtq::frame_window(w, 1, 20, 1, 5))
                framed_.insert(w);
        xvtq::pump();
    }

    // The commands of a shown window: its title and menu bar, or the whole
    // of a dialog (task window coordinates).
    RCT commands_of(WINDOW w, const xvtq::WinInfo& i) const
    {
        if (i.type == WD_MODAL || i.type == WD_MODELESS)
            return i.outer;
        PNT client{0, 0};
        xvt_vobj_translate_points(w, task_, &client, 1);
        return RCT{i.outer.top, i.outer.left, client.v, i.outer.right};
    }

    // Every shown window inside the screen, once framed.
    void expect_on_screen(const std::string& step)
    {
        settle();
        SCOPED_TRACE(step);
        for (WINDOW w : xvtq::windows()) {
            xvtq::WinInfo i;
            if (!xvt_vobj_is_valid(w) || !xvtq::info(w, &i) || !i.visible)
                continue;
            EXPECT_GE(i.screen_outer.left, 0) << i.title;
            EXPECT_GE(i.screen_outer.top, 0) << i.title;
            EXPECT_LE(i.screen_outer.right, 1600) << i.title;
            EXPECT_LE(i.screen_outer.bottom, 1000) << i.title;
        }
    }

    // After each step: every shown window inside the screen; none over the
    // commands of one opened before it; with `own_in_sight`, none with its
    // commands under another.
    void expect_clear(const std::string& step, bool own_in_sight)
    {
        settle();
        SCOPED_TRACE(step);
        std::vector<std::pair<WINDOW, xvtq::WinInfo>> shown;
        for (WINDOW w : xvtq::windows()) {
            xvtq::WinInfo i;
            if (w == task_ || !xvt_vobj_is_valid(w) || !xvtq::info(w, &i) || !i.visible)
                continue;
            EXPECT_GE(i.screen_outer.left, 0) << i.title;
            EXPECT_GE(i.screen_outer.top, 0) << i.title;
            EXPECT_LE(i.screen_outer.right, 1600) << i.title;
            EXPECT_LE(i.screen_outer.bottom, 1000) << i.title;
            shown.emplace_back(w, i);
        }
        ASSERT_FALSE(shown.empty());
        // The task window's bars, on the screen: from its outer top down to
        // its client area, where the others' coordinates start.
        xvtq::WinInfo task;
        ASSERT_TRUE(xvtq::info(task_, &task));
        const xvtq::WinInfo& a = shown.front().second;
        const RCT task_bars{task.screen_outer.top, task.screen_outer.left,
                            short(a.screen_outer.top - a.outer.top), task.screen_outer.right};
        for (const auto& shown_one : shown)
            EXPECT_FALSE(meet(shown_one.second.screen_outer, task_bars)) << "\"" << shown_one.second.title << "\" opened over the task window's bars";
        for (size_t a = 0; a < shown.size(); ++a)
            for (size_t b = a + 1; b < shown.size(); ++b) {
                const auto& [earlier, e] = shown[a];
                const auto& [later, l] = shown[b];
                EXPECT_FALSE(meet(l.outer, commands_of(earlier, e)))
                    << "\"" << l.title << "\" opened over the commands of \"" << e.title << "\"";
                if (own_in_sight) {
                    EXPECT_FALSE(meet(e.outer, commands_of(later, l)))
                        << "\"" << l.title << "\" opened with its commands under \"" << e.title << "\"";
                }
            }
    }

    // Every control of w lies inside its client area: the window did not
    // open shorter or narrower than its buttons and fields need.
    void expect_controls_in_sight(WINDOW w)
    {
        settle();
        RCT client{};
        ASSERT_NE(xvt_vobj_get_client_rect(w, &client), nullptr);
        int seen = 0;
        for (int id = 1; id < 100; ++id) {
            const WINDOW c = xvt_win_get_ctl(w, id);
            if (c == NULL_WIN)
                continue;
            RCT r{};
            ASSERT_NE(xvt_vobj_get_outer_rect(c, &r), nullptr);
            EXPECT_LE(r.bottom, client.bottom) << "control " << id << " below the window's client area";
            EXPECT_LE(r.right, client.right) << "control " << id << " past the window's client area";
            ++seen;
        }
        EXPECT_GT(seen, 0);
    }

    // Of every window shown before w, some of its commands stay uncovered by
    // w, for a click to reach.
    void expect_commands_in_reach(WINDOW w)
    {
        settle();
        xvtq::WinInfo wi;
        ASSERT_TRUE(xvtq::info(w, &wi));
        for (WINDOW e : xvtq::windows()) {
            if (e == w)
                break;
            xvtq::WinInfo i;
            if (e == task_ || !xvt_vobj_is_valid(e) || !xvtq::info(e, &i) || !i.visible)
                continue;
            const RCT c = commands_of(e, i);
            const bool hidden = c.left >= wi.outer.left && c.right <= wi.outer.right && c.top >= wi.outer.top &&
                                c.bottom <= wi.outer.bottom;
            EXPECT_FALSE(hidden) << "\"" << wi.title << "\" hides every command of \"" << i.title << "\"";
        }
    }

    // A product opened from the menu, and framed as a window manager would
    // before the next command.
    WINDOW open_product(const std::string& name)
    {
        const WINDOW w = open_from_menu(write(name, image_product(32, 32)));
        settle();
        return w;
    }

    WINDOW newest(long rid) const
    {
        const std::vector<WINDOW> all = xvtq::windows_of(rid);
        return all.empty() ? NULL_WIN : all.back();
    }

    std::set<WINDOW> framed_;
    bool window_manager_ = false;

};

TEST_F(WindowPlacementTest, LabelWindowsOpenBesideTheirProduct)
{
    if (!WIN_IMAGE_eh || !open_object)
        GTEST_SKIP() << "the image window is not linked in";
    on_each_screen([&] {
        // Two products; in the second, its label windows one after the other.
        ASSERT_NE(open_product("A.IMG"), NULL_WIN);
        const WINDOW image = open_product("B.IMG");
        ASSERT_NE(image, NULL_WIN);
        expect_clear("two products", true);
        send_command(image, 1051);
        expect_clear("label/text window", true);
        // The rest find no room beside the others at their full height: they
        // open shorter rather than with their bars where a product window,
        // raised at its next use, would hide them.
        for (MENU_TAG command : {1048, 1047}) {
            send_command(image, command);
            expect_clear("label window " + std::to_string(command), true);
        }
        // A new label from the label/text window.
        const WINDOW text = newest(QL_WIN_LABEL_TEXT);
        ASSERT_NE(text, NULL_WIN);
        send_command(text, 1070);
        ASSERT_NE(newest(QL_WIN_NEW_LABEL), NULL_WIN);
        expect_clear("new label", false);
    });
}

TEST_F(WindowPlacementTest, ATableFromTheHierarchyLeavesTheImagesBarsInReach)
{
    if (!WIN_IMAGE_eh || !open_object)
        GTEST_SKIP() << "the image window is not linked in";
    on_each_screen([&] {
        for (const char* name : {"D.IMG", "E.IMG", "F.IMG"})
            ASSERT_NE(open_product(name), NULL_WIN);
        const WINDOW product = product_window(bundle(write("T.LBL", kTableLabel)));
        ASSERT_NE(product, NULL_WIN);
        settle();
        send_command(product, 1047);
        const WINDOW hier = newest(QL_WIN_HIERARCHY);
        expect_clear("table product's hierarchy", false);
        xvtq::on_modal_dialog(QL_DLG_PLOT_OR_TABLE, [](WINDOW d) { xvtq::press(d, 2); });
        ASSERT_TRUE(xvtq::list_click(hier, 1, 1, true));
        // Three image windows stand one above the other across the middle
        // of the screen: no place holds the table at the height its buttons
        // need without covering some of their bars.  It opens tall enough,
        // covering least: each window it covers keeps part of its bars in
        // reach of a click.
        const WINDOW table = newest(QL_WIN_TABLE_DISPLAY);
        ASSERT_NE(table, NULL_WIN);
        expect_on_screen("table from the hierarchy");
        expect_controls_in_sight(table);
        expect_commands_in_reach(table);
    });
}

TEST_F(WindowPlacementTest, TheSlideShowsControlsStayInReachOfItsProducts)
{
    if (!WIN_IMAGE_eh || !open_object)
        GTEST_SKIP() << "the image window is not linked in";
    // Untimed, every label is displayed and the table's data file skipped,
    // in whatever order the directory lists them.
    std::function<void(long, int)> arm = [&arm](long rid, int button) {
        xvtq::on_modal_dialog(rid, [&arm, rid, button](WINDOW d) {
            arm(rid, button);
            EXPECT_TRUE(xvtq::press(d, button));
        });
    };
    on_each_screen([&] {
        const std::string root = path("show");
        std::filesystem::create_directories(root);
        std::ofstream(root + "/a.IMG", std::ios::binary) << image_product(1024, 64);
        std::ofstream(root + "/b.LBL", std::ios::binary) << kTableLabel;
        std::ofstream(root + "/T.TAB", std::ios::binary) << kTableRows;
        std::ofstream(root + "/c.IMG", std::ios::binary) << image_product(1024, 64);
        xvtq::auto_dismiss_messages(true);

        for (bool timed : {false, true}) {
            SCOPED_TRACE(timed ? "timed" : "untimed");
            xvtq::answer_dir_sel(root);
            xvtq::on_modal_dialog(QL_DLG_BROWSE_OPTIONS, [timed](WINDOW d) {
                if (timed) {
                    EXPECT_TRUE(xvtq::press(d, 4));
                }
                EXPECT_TRUE(xvtq::press(d, 2));
            });
            if (!timed) {
                arm(QL_DLG_BROWSE_LABEL, 3);
                arm(QL_DLG_BROWSE_NOT_LABEL, 3);
            }
            send_command(task_, 1061);
            const long controls = timed ? QL_DLG_BROWSE_TIMED : QL_DLG_BROWSE_CONTINUE;
            for (int shown = 0; shown < 3 && browser_count > 0; ++shown) {
                ASSERT_NE(newest(controls), NULL_WIN);
                expect_clear("display " + std::to_string(shown), false);
                if (timed) {
                    xvtq::advance_ms(browse_interval);
                } else {
                    ASSERT_TRUE(xvtq::press(newest(controls), 1));
                }
            }
            if (const WINDOW c = newest(controls))
                xvtq::press(c, 3);
            for (WINDOW w : xvtq::windows())
                if (w != task_)
                    xvt_vobj_destroy(w);
            xvtq::pump();
        }
    });
}

TEST_F(WindowPlacementTest, APlotFromTheHierarchyLeavesItsMenuBarInReach)
{
    on_each_screen([&] {
        const WINDOW product = product_window(bundle(write("T.LBL", kTableLabel)));
        ASSERT_NE(product, NULL_WIN);
        settle();
        send_command(product, 1047);
        const WINDOW hier = newest(QL_WIN_HIERARCHY);
        ASSERT_NE(hier, NULL_WIN);
        expect_clear("table product's hierarchy", false);
        xvtq::on_modal_dialog(QL_DLG_PLOT_OR_TABLE, [](WINDOW d) { xvtq::press(d, 1); });
        ASSERT_TRUE(xvtq::list_click(hier, 1, 1, true));
        const WINDOW set_up = newest(QL_DLG_PLOT_SET_UP);
        ASSERT_NE(set_up, NULL_WIN);
        expect_clear("plot set-up", false);
        xvtq::list_click(set_up, 1, 0);
        xvtq::list_click(set_up, 1, 1);
        xvtq::edit(set_up, 6, "1");
        xvtq::edit(set_up, 7, "3");
        xvtq::press(set_up, 3);
        EXPECT_NE(newest(QL_WIN_PLOT), NULL_WIN);
        expect_clear("plot", false);
    });
}


// A click on a qube's band image floats the pixel's spectrum in a tall
// spectrogram beside the spectrum's data and back-plane windows, near the
// bottom and right edges; the image's histogram follows.  Each stays
// inside the screen.
TEST_F(WindowPlacementTest, TheQubesSpectrumWindowsStayOnTheScreen)
{
    if (!WIN_IMAGE_eh || !open_object)
        GTEST_SKIP() << "the image window is not linked in";
    const std::string qube =
        std::string(QUORVEL_CORPUS_DIR) + "/isis3/isis/tests/data/pds2isis/30i001ci_cropped.qub";
    xvtq::auto_dismiss_messages(true);
    on_each_screen([&] {
        const WINDOW image = open_from_menu(qube);
        ASSERT_NE(image, NULL_WIN);
        settle();
        // The band image is a column a few pixels wide at the window's left.
        ASSERT_TRUE(xvtq::mouse(image, E_MOUSE_DOWN, 1, 60));
        xvtq::pump();
        EXPECT_NE(newest(QL_WIN_SPECTRUM), NULL_WIN);
        EXPECT_NE(newest(QL_WIN_SECONDARY_DATA), NULL_WIN);
        EXPECT_NE(newest(QL_WIN_BACKPLANE_DATA), NULL_WIN);
        expect_on_screen("spectrum");
        send_command(image, 1050);
        expect_on_screen("histogram");
    });
}


}  // namespace

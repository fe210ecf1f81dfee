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
#include <utility>

#include "autobrowse.h"
#include "image_display.h"
#include "label_windows_fixture.h"
#include "menu_ops.h"
#include "open_product.h"
#include "spectrum_windows.h"
#include "qube_state.h"
#include "resources.h"
#include "table_window.h"
#include "tables.h"
#include "xvtcm.h"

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
        xvtq::set_screen_area(screen_left_, screen_top_, screen_w_, screen_h_);
        write("T.TAB", kTableRows);
    }

    // Runs the sequence on a bare screen, then under a window manager, with
    // nothing open but the task window at the start of each; with
    // `no_frames`, also on a bare X11 screen, where windows have no frame at
    // all (no title bar, and a window without a menu bar no bars).
    void on_each_screen(const std::function<void()>& sequence, bool no_frames = false)
    {
        for (int screen = 0; screen < (no_frames ? 3 : 2); ++screen) {
            const bool framed = screen == 1;
            SCOPED_TRACE(framed ? "window manager" : screen == 0 ? "bare screen" : "bare X11 screen");
            close_all();
            framed_.clear();
            window_manager_ = framed;
            frameless_ = screen == 2;
            xvtq::set_late_frames(screen != 0);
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

    // The windows shown besides the task window, in the order they were
    // made.
    std::vector<std::pair<WINDOW, xvtq::WinInfo>> shown_windows() const
    {
        std::vector<std::pair<WINDOW, xvtq::WinInfo>> shown;
        for (WINDOW w : xvtq::windows()) {
            xvtq::WinInfo i;
            if (w != task_ && xvt_vobj_is_valid(w) && xvtq::info(w, &i) && i.visible)
                shown.emplace_back(w, i);
        }
        return shown;
    }

    // Every shown window the task window holds inside the screen and clear
    // of the task window's bars, once framed; those windows, in the order
    // they were made.
    std::vector<std::pair<WINDOW, xvtq::WinInfo>> expect_on_screen(const std::string& step)
    {
        settle();
        SCOPED_TRACE(step);
        std::vector<std::pair<WINDOW, xvtq::WinInfo>> shown;
        for (WINDOW w : xvtq::windows()) {
            xvtq::WinInfo i;
            if (w == task_ || !xvt_vobj_is_valid(w) || !xvtq::info(w, &i) || !i.visible)
                continue;
            EXPECT_GE(i.screen_outer.left, screen_left_) << i.title;
            EXPECT_GE(i.screen_outer.top, screen_top_) << i.title;
            EXPECT_LE(i.screen_outer.right, screen_left_ + screen_w_) << i.title;
            EXPECT_LE(i.screen_outer.bottom, screen_top_ + screen_h_) << i.title;
            shown.emplace_back(w, i);
        }
        if (shown.empty())
            return shown;
        // The task window's bars, on the screen: from its outer top down to
        // its client area, where the others' coordinates start.
        xvtq::WinInfo task;
        EXPECT_TRUE(xvtq::info(task_, &task));
        const xvtq::WinInfo& a = shown.front().second;
        const RCT task_bars{task.screen_outer.top, task.screen_outer.left,
                            short(a.screen_outer.top - a.outer.top), task.screen_outer.right};
        for (const auto& shown_one : shown)
            EXPECT_FALSE(meet(shown_one.second.screen_outer, task_bars))
                << "\"" << shown_one.second.title << "\" opened over the task window's bars";
        return shown;
    }

    // After each step: every shown window inside the screen; none over the
    // commands of one opened before it; with `own_in_sight`, none with its
    // commands under another, nor over another at all.
    void expect_clear(const std::string& step, bool own_in_sight)
    {
        const std::vector<std::pair<WINDOW, xvtq::WinInfo>> shown = expect_on_screen(step);
        SCOPED_TRACE(step);
        ASSERT_FALSE(shown.empty());
        for (size_t a = 0; a < shown.size(); ++a)
            for (size_t b = a + 1; b < shown.size(); ++b) {
                const auto& [earlier, e] = shown[a];
                const auto& [later, l] = shown[b];
                EXPECT_FALSE(meet(l.outer, commands_of(earlier, e)))
                    << "\"" << l.title << "\" opened over the commands of \"" << e.title << "\"";
                if (own_in_sight) {
                    EXPECT_FALSE(meet(e.outer, commands_of(later, l)))
                        << "\"" << l.title << "\" opened with its commands under \"" << e.title << "\"";
                    // A window without bars (on a bare screen, one without
                    // a menu bar) is all in sight only where it overlaps
                    // no other.
                    EXPECT_FALSE(meet(e.outer, l.outer)) << "\"" << l.title << "\" opened over \"" << e.title << "\"";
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

    // The longest run of a bar's columns that `over`, raised, leaves in
    // sight: a column any part of whose bars it covers counts as hidden.
    static int piece_in_sight(const RCT& bar, const RCT& over)
    {
        if (!meet(bar, over))
            return bar.right - bar.left;
        return std::max({0, over.left - bar.left, bar.right - over.right});
    }

    // Whichever window is raised, every other window keeps a usable piece
    // of its title and menu bars (a dialog: of all of it) in sight: 120
    // columns, or a fifth of a bar narrower than that.  Without `usable`,
    // where the screen cannot hold that, some of them.
    void expect_commands_in_sight(const std::string& step, bool usable = true)
    {
        SCOPED_TRACE(step);
        const std::vector<std::pair<WINDOW, xvtq::WinInfo>> shown = shown_windows();
        for (const auto& [w, i] : shown)
            for (const auto& [raised, r] : shown) {
                const RCT bar = commands_of(w, i);
                if (w == raised || bar.top >= bar.bottom)
                    continue;
                const int width = bar.right - bar.left;
                EXPECT_GE(piece_in_sight(bar, r.outer), usable ? std::min(120, width / 5) : 1)
                    << "\"" << r.title << "\", raised, leaves too little of the bars of \"" << i.title << "\" ("
                    << bar.left << "," << bar.top << " " << width << " wide; under " << r.outer.left << ","
                    << r.outer.top << " to " << r.outer.right << "," << r.outer.bottom << ")";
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
    bool frameless_ = false;
    int screen_left_ = 0, screen_top_ = 0, screen_w_ = 1600, screen_h_ = 1000;
    // Set away from the platform's own left screen edge, which the platform
    // keeps its own frames inside: a window placed against that edge moves
    // right by their width, into one placed beside it.
    void screen_clear_of_platform_edge()
    {
        screen_left_ = 100;
        xvtq::set_screen_area(screen_left_, screen_top_, screen_w_, screen_h_);
    }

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

// A product holding an image and a table (as an M3 product holds its image
// and its timing table): the image window, its hierarchy, and two table
// windows opened from the hierarchy one after the other, on the screens
// users have, framed as openbox frames them.  No place holds a table window
// clear of the others' bars; however the windows come to be stacked, each
// keeps part of its bars where no other window lies, for a click to reach.
TEST_F(WindowPlacementTest, TablesFromAProductsHierarchyLeaveEveryWindowsBarsInReach)
{
    if (!WIN_IMAGE_eh || !open_object)
        GTEST_SKIP() << "the image window is not linked in";
    std::string label = "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 20\nFILE_RECORDS = 3\n"
                        "^IMAGE = \"P.IMG\"\nOBJECT = IMAGE\nLINES = 5\nLINE_SAMPLES = 300\nSAMPLE_BITS = 8\n"
                        "SAMPLE_TYPE = MSB_UNSIGNED_INTEGER\nEND_OBJECT = IMAGE\n";
    const std::string table = kTableLabel;
    label += table.substr(table.find("^TABLE"));
    write("P.IMG", std::string(1500, '\x40'));
    const std::string product = write("P.LBL", label);
    // Of each shown window, a point of its bars that no other window covers.
    const auto expect_bars_uncovered = [&](const std::string& step) {
        SCOPED_TRACE(step);
        const std::vector<std::pair<WINDOW, xvtq::WinInfo>> shown = shown_windows();
        for (const auto& [w, i] : shown) {
            const RCT c = commands_of(w, i);
            bool reached = false;
            for (int y = c.top; y < c.bottom && !reached; ++y)
                for (int x = c.left; x < c.right && !reached; ++x) {
                    reached = true;
                    for (const auto& [other, o] : shown)
                        if (other != w && x >= o.outer.left && x < o.outer.right && y >= o.outer.top &&
                            y < o.outer.bottom)
                            reached = false;
                }
            EXPECT_TRUE(reached) << "the others together cover every bar of \"" << i.title << "\"";
        }
    };
    const std::string square = write("SQ.IMG", image_product(800, 800));
    for (const auto& [w, h] : {std::pair{1600, 1200}, std::pair{1280, 1024}})
        for (const bool two : {false, true}) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + (two ? ", two products" : ""));
            screen_w_ = w;
            screen_h_ = h;
            xvtq::set_screen_area(screen_left_, screen_top_, w, h);
            on_each_screen([&] {
                const WINDOW image = open_from_menu(product);
                ASSERT_NE(image, NULL_WIN);
                settle();
                if (two) {
                    ASSERT_NE(open_from_menu(square), NULL_WIN);
                    settle();
                }
                send_command(image, 1047);
                const WINDOW hier = newest(QL_WIN_HIERARCHY);
                ASSERT_NE(hier, NULL_WIN);
                expect_on_screen("hierarchy");
                for (int n = 1; n <= 2; ++n) {
                    xvtq::on_modal_dialog(QL_DLG_PLOT_OR_TABLE, [](WINDOW d) { xvtq::press(d, 2); });
                    ASSERT_TRUE(xvtq::list_click(hier, 1, 2, true));
                    ASSERT_EQ(xvtq::windows_of(QL_WIN_TABLE_DISPLAY).size(), size_t(n));
                    const std::string step = "table window " + std::to_string(n);
                    expect_on_screen(step);
                    expect_controls_in_sight(newest(QL_WIN_TABLE_DISPLAY));
                    // On the smaller screen a table window covers the whole
                    // of the image window's bars wherever it stands: that
                    // screen is too short for it above or below them, too
                    // narrow for it beside them.  Beside a second product
                    // the second table window finds no place where the
                    // others together leave part of its bars uncovered.
                    // Two table windows of nearly 1000 x 650 fit neither
                    // beside nor above each other: with the second one
                    // raised the hierarchy keeps less than a usable piece
                    // of its bars (it covers the least it can); whichever
                    // one of them is raised, they stay in sight.
                    if (w >= 1600) {
                        expect_commands_in_sight(step, n == 1);
                        if (!two)
                            expect_bars_uncovered(step);
                    }
                }
            });
        }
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
    screen_clear_of_platform_edge();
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


// Table windows that widen to their widest line after they are placed (a
// housekeeping table's 32-character checksum, the header line saying its
// values may be shifted; an index table's checksum column) do so through
// the same placement as a new window: the display window beside an image,
// then the index table beside the image and its label windows.  Whichever
// window is raised every window keeps a usable piece of its bars in sight,
// and the pane still shows its widest line whole.  The display window
// widens again on its next page, the checksum's.
TEST_F(WindowPlacementTest, TableWindowsThatWidenLeaveEveryWindowsBarsInSight)
{
    if (!WIN_IMAGE_eh || !open_object)
        GTEST_SKIP() << "the image window is not linked in";
    xvtq::auto_dismiss_messages(true);
    std::string rows;
    for (int r = 0; r < 20; ++r)
        rows += std::to_string(100000 + r) + " DEADBEEFDEADBEEFDEADBEEFDEAD" + std::to_string(1000 + r) + "\r\n";
    write("HK.TAB", rows);
    // Rows a few bytes off their lines: the page opens with the header line.
    const std::string rb = std::to_string(rows.find('\n') + 1 + 7);
    const std::string housekeeping = write(
        "HK.LBL", "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = " + rb +
                      "\nFILE_RECORDS = 20\n^TABLE = \"HK.TAB\"\nOBJECT = TABLE\n NAME = HOUSEKEEPING\n"
                      " INTERCHANGE_FORMAT = ASCII\n ROWS = 20\n COLUMNS = 2\n ROW_BYTES = " + rb + "\n"
                      " OBJECT = COLUMN\n  NAME = N\n  DATA_TYPE = ASCII_INTEGER\n  START_BYTE = 1\n  BYTES = 6\n"
                      " END_OBJECT = COLUMN\n OBJECT = COLUMN\n  NAME = CHECKSUM\n  DATA_TYPE = CHARACTER\n"
                      "  START_BYTE = 8\n  BYTES = 32\n END_OBJECT = COLUMN\nEND_OBJECT = TABLE\nEND\n");
    std::string index_rows;
    for (int r = 0; r < 5; ++r)
        index_rows += "P" + std::to_string(1000 + r) + ".LBL DEADBEEFDEADBEEFDEADBEEFDEADBEEF\r\n";
    write("I.TAB", index_rows);
    const std::string irb = std::to_string(index_rows.find('\n') + 1);
    const std::string index = write(
        "I.LBL", "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = " + irb +
                     "\nFILE_RECORDS = 5\n^INDEX_TABLE = \"I.TAB\"\nOBJECT = INDEX_TABLE\nINTERCHANGE_FORMAT = ASCII\n"
                     "ROWS = 5\nCOLUMNS = 2\nROW_BYTES = " + irb + "\n"
                     "OBJECT = COLUMN\nNAME = FILE_NAME\nDATA_TYPE = CHARACTER\nSTART_BYTE = 1\nBYTES = 9\n"
                     "END_OBJECT = COLUMN\nOBJECT = COLUMN\nNAME = CHECKSUM\nDATA_TYPE = CHARACTER\n"
                     "START_BYTE = 11\nBYTES = 32\nEND_OBJECT = COLUMN\nEND_OBJECT = INDEX_TABLE\nEND\n");
    // At 1280 x 1024 the header line is wider than the screen and the
    // window takes the screen's width: no place leaves the image's bars
    // uncovered, and the placement gives the least loss; there every window
    // stays on the screen and the pane is as wide as the screen allows.
    const auto expect_whole = [&](WINDOW w, const std::string& step) {
        SCOPED_TRACE(step);
        expect_on_screen(step);
        if (screen_w_ >= 1600)
            expect_commands_in_sight(step);
        xvtq::WinInfo i;
        ASSERT_TRUE(xvtq::info(w, &i));
        if (const TXEDIT tx = xvt_win_get_tx(w, 5); tx != NULL_TXEDIT) {
            if (i.screen_outer.right - i.screen_outer.left < screen_w_) {
                EXPECT_EQ(xvtq::tx_cut_width(tx), 0) << "the value pane cuts its widest line";
            }
        } else {
            const WINDOW table = xvtcm_get_ctl_window(w, 1);
            ASSERT_NE(table, NULL_WIN);
            RCT shown{};
            ASSERT_NE(xvt_vobj_get_outer_rect(table, &shown), nullptr);
            EXPECT_GE(shown.right - shown.left, table_get_width_needed(table)) << "the index table cuts its rows";
        }
    };
    for (const auto& [w, h] : {std::pair{1600, 1200}, std::pair{1280, 1024}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        screen_w_ = w;
        screen_h_ = h;
        xvtq::set_screen_area(screen_left_, screen_top_, w, h);
        on_each_screen([&] {
            const WINDOW image = open_product("A.IMG");
            ASSERT_NE(image, NULL_WIN);
            open_from_menu(housekeeping);
            const WINDOW display = newest(QL_WIN_TABLE_DISPLAY);
            ASSERT_NE(display, NULL_WIN);
            expect_whole(display, "housekeeping table");
            xvtq::press(display, 1);  // Next Column: the checksum
            xvtq::pump();
            ASSERT_NE(xvtq::text(display, 22).find(":CHECKSUM"), std::string::npos) << xvtq::text(display, 22);
            expect_whole(display, "the checksum's page");
            // The image's label windows find their places beside the wide
            // table, then the index table widens among them.
            for (MENU_TAG command : {1048, 1051}) {
                send_command(image, command);
                settle();
            }
            open_from_menu(index);
            const WINDOW table_window = newest(QL_WIN_TABLE);
            ASSERT_NE(table_window, NULL_WIN);
            expect_whole(table_window, "index table");
        });
    }
}

// A table display window the user has moved stays where the user left it
// when a later page widens it: only a window the layer places is placed
// again with its new size.
TEST_F(WindowPlacementTest, AWindowMovedByHandStaysWhereTheUserLeftItWhenItWidens)
{
    if (!WIN_IMAGE_eh || !open_object)
        GTEST_SKIP() << "the image window is not linked in";
    xvtq::auto_dismiss_messages(true);
    std::string rows;
    for (int r = 0; r < 5; ++r)
        rows += std::to_string(100000 + r) + " DEADBEEFDEADBEEFDEADBEEFDEAD" + std::to_string(1000 + r) + "\r\n";
    write("HK.TAB", rows);
    const std::string rb = std::to_string(rows.find('\n') + 1);
    const std::string housekeeping = write(
        "HK.LBL", "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = " + rb +
                      "\nFILE_RECORDS = 5\n^TABLE = \"HK.TAB\"\nOBJECT = TABLE\n NAME = HOUSEKEEPING\n"
                      " INTERCHANGE_FORMAT = ASCII\n ROWS = 5\n COLUMNS = 2\n ROW_BYTES = " + rb + "\n"
                      " OBJECT = COLUMN\n  NAME = N\n  DATA_TYPE = ASCII_INTEGER\n  START_BYTE = 1\n  BYTES = 6\n"
                      " END_OBJECT = COLUMN\n OBJECT = COLUMN\n  NAME = CHECKSUM\n  DATA_TYPE = CHARACTER\n"
                      "  START_BYTE = 8\n  BYTES = 32\n END_OBJECT = COLUMN\nEND_OBJECT = TABLE\nEND\n");
    screen_w_ = 1600;
    screen_h_ = 1200;
    xvtq::set_screen_area(screen_left_, screen_top_, screen_w_, screen_h_);
    on_each_screen([&] {
        if (!window_manager_)
            return;  // only a window manager lets the user move a window
        ASSERT_NE(open_product("A.IMG"), NULL_WIN);
        open_from_menu(housekeeping);
        const WINDOW display = newest(QL_WIN_TABLE_DISPLAY);
        ASSERT_NE(display, NULL_WIN);
        settle();
        // Dragged so that its bars lie over the image's: a place the layer
        // would not choose.
        xvtq::WinInfo image_info, before;
        ASSERT_TRUE(xvtq::info(newest(QL_WIN_IMAGE_RID), &image_info));
        ASSERT_TRUE(xvtq::info(display, &before));
        ASSERT_TRUE(xvtq::move_by_hand(display, image_info.screen_outer.left - before.screen_outer.left,
                                       image_info.screen_outer.top - before.screen_outer.top));
        settle();
        ASSERT_TRUE(xvtq::info(display, &before));
        xvtq::press(display, 1);  // Next Column: the checksum, wider
        xvtq::pump();
        ASSERT_NE(xvtq::text(display, 22).find(":CHECKSUM"), std::string::npos) << xvtq::text(display, 22);
        settle();
        xvtq::WinInfo after;
        ASSERT_TRUE(xvtq::info(display, &after));
        EXPECT_EQ(after.screen_outer.left, before.screen_outer.left);
        EXPECT_EQ(after.screen_outer.top, before.screen_outer.top);
        EXPECT_GT(after.screen_outer.right, before.screen_outer.right) << "the window did not widen";
        EXPECT_EQ(xvtq::tx_cut_width(xvt_win_get_tx(display, 5)), 0) << "the value pane cuts its widest line";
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

// Every kind of window the viewer makes, on the screens users have, with
// and without a window manager: a product's image with its help, label and
// histogram windows; two products each with its histogram; a table product
// with its hierarchy and an index table with its pager; a qube with its
// control centre, spectrum and side data windows; a colour composite with
// its band selection and band range windows; a plot with its question and
// set-up dialog; the line and sample selection, new label and about
// windows and a question box.
// After each opens, every window is on the screen, none opened over
// another's title or menu bar, and none has all of its bars where another,
// raised, hides them.  Where the screen has room (`clear`), whichever window
// is raised every window's bars stay in sight: none lies inside another.
TEST_F(WindowPlacementTest, EveryKindOfWindowLeavesEveryWindowsBarsInSight)
{
    if (!WIN_IMAGE_eh || !open_object)
        GTEST_SKIP() << "the image window is not linked in";
    const std::string help_dir = scratch_dir();
    std::filesystem::copy_file(QUORVEL_HELP_FILE, help_dir + "/quorvel.html");
    for (const char* var : {"HELP", "XVTPATH"})
        unsetenv(var);
    // Gradients, so that no one value holds a quarter of the pixels.
    const auto gradient = [&](const std::string& name, int lines, int samples) {
        std::string bytes = image_product(lines, samples);
        for (size_t i = 400; i < bytes.size(); ++i)
            bytes[i] = char(i % 251);
        return write(name, bytes);
    };
    const std::string square = gradient("SQ.IMG", 800, 800), wide = gradient("W.IMG", 160, 800),
                      wider = gradient("WW.IMG", 223, 800), small = gradient("S.IMG", 209, 450);
    write("T.LBL", kTableLabel);
    write("I.LBL", "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 26\nFILE_RECORDS = 150\n"
                   "^INDEX_TABLE = \"I.TAB\"\nOBJECT = INDEX_TABLE\nINTERCHANGE_FORMAT = ASCII\nROWS = 150\n"
                   "COLUMNS = 2\nROW_BYTES = 26\nOBJECT = COLUMN\nNAME = FILE_NAME\nDATA_TYPE = CHARACTER\n"
                   "START_BYTE = 1\nBYTES = 15\nEND_OBJECT = COLUMN\nOBJECT = COLUMN\nNAME = N\n"
                   "DATA_TYPE = ASCII_INTEGER\nSTART_BYTE = 17\nBYTES = 8\nEND_OBJECT = COLUMN\n"
                   "END_OBJECT = INDEX_TABLE\nEND\n");
    std::string index_rows;
    for (int r = 0; r < 150; ++r) {
        char line[32];
        std::snprintf(line, sizeof line, "P%010d.LBL %08d\r\n", r, r);
        index_rows += line;
    }
    write("I.TAB", index_rows);
    const std::string qube =
        std::string(QUORVEL_CORPUS_DIR) + "/isis3/isis/tests/data/pds2isis/30i001ci_cropped.qub";
    const std::string small_qube = std::string(QUORVEL_REPROS_DIR) + "/histogram-buries-windows/base_fx.qub";
    // Three bands of gradients (no bin holds a quarter of the pixels, so
    // Band Min/Max asks nothing).
    std::string bands(3 * 40 * 40, '\0');
    for (size_t i = 0; i < bands.size(); ++i)
        bands[i] = char((i * 7) % 253);
    write("MB.IMG", bands);
    write("MB.LBL", "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 40\nFILE_RECORDS = 120\n"
                    "^IMAGE = (\"MB.IMG\", 1)\nOBJECT = IMAGE\nLINES = 40\nLINE_SAMPLES = 40\nBANDS = 3\n"
                    "BAND_STORAGE_TYPE = BAND_SEQUENTIAL\nSAMPLE_TYPE = UNSIGNED_INTEGER\nSAMPLE_BITS = 8\n"
                    "END_OBJECT = IMAGE\nEND\n");

    screen_clear_of_platform_edge();
    WINDOW product = NULL_WIN;
    const auto opened = [](long rid) { return xvtq::find_window(rid) != NULL_WIN; };
    const auto open_image = [&](const std::string& p) { return (product = open_from_menu(p)) != NULL_WIN; };
    const auto open_file = [&](const std::string& p, long rid) {
        xvtq::answer_file_open(p);
        send_command(task_, 1007);
        xvtq::pump();
        product = xvtq::find_window(rid);
        return product != NULL_WIN;
    };
    const auto command = [&](MENU_TAG tag, long rid) {
        send_command(product, tag);
        return opened(rid);
    };
    // A modal dialog is checked while it is up, framed as the window
    // manager frames it; then answered.
    const auto modal_on_screen = [&](long rid, const char* what, int button) {
        xvtq::on_modal_dialog(rid, [&, what, button](WINDOW d) {
            expect_on_screen(what);
            expect_commands_in_sight(what);
            xvtq::press(d, button);
        });
    };
    const auto help_shown = [] {
        for (WINDOW w : xvtq::windows())
            if (xvtq::shown(w) == "Quorvel Help")
                return true;
        return false;
    };
    // Where the screen has room to keep each window clear of the others
    // (a window of fixed size, such as a histogram, finds none beside an
    // 800-pixel image window on a 1280 x 1024 screen; on a screen without
    // frames the second image takes the room its histogram would need).
    // `Crowded`: on the smaller one not every window's bars keep a usable
    // piece in sight; `Cramped`: not even some of them.
    enum Room { None, Both, Large, Crowded, Cramped };
    struct Step {
        const char* what;
        std::function<bool()> open;  // false: the window did not open
        Room clear;
    };
    const std::vector<std::vector<Step>> families = {
        {
            {"square image", [&] { return open_image(square); }, Both},
            {"help", [&] { send_command(product, M_HELP_FIRST); return help_shown(); }, Both},
            {"full label", [&] { return command(1051, QL_WIN_LABEL_TEXT); }, Both},
            {"object keywords", [&] { return command(1048, QL_WIN_KEYWORDS); }, None},
            {"object hierarchy", [&] { return command(1047, QL_WIN_HIERARCHY); }, None},
            {"histogram", [&] { return command(1050, QL_WIN_HISTOGRAM_RID); }, None},
        },
        {
            {"wide image", [&] { return open_image(wide); }, Both},
            {"its histogram", [&] { return command(1050, QL_WIN_HISTOGRAM_RID); }, Large},
            {"small image", [&] { return open_image(small); }, Large},
            {"its histogram", [&] { return command(1050, QL_WIN_HISTOGRAM_RID); }, Large},
        },
        {
            // Where no place is clear, the main menu stays in sight.
            {"taller wide image", [&] { return open_image(wider); }, Both},
            {"its histogram", [&] { return command(1050, QL_WIN_HISTOGRAM_RID); }, None},
            {"small image", [&] { return open_image(small); }, None},
            {"its histogram", [&] { return command(1050, QL_WIN_HISTOGRAM_RID); }, None},
        },
        {
            {"table display", [&] { return open_file(path("T.LBL"), QL_WIN_TABLE_DISPLAY); }, Both},
            {"its hierarchy", [&] { return command(1047, QL_WIN_HIERARCHY); }, Both},
            {"index table and its pager",
             [&] { return open_file(path("I.LBL"), QL_WIN_TABLE) && opened(QL_DLG_PAGING); }, None},
        },
        {
            {"qube and its control centre", [&] { return open_image(qube) && opened(QL_DLG_QUBE); }, Both},
            {"spectrum windows", [&] {
                 xvtq::mouse(product, E_MOUSE_DOWN, 1, 60);
                 xvtq::pump();
                 return opened(QL_WIN_SPECTRUM) && opened(QL_WIN_SECONDARY_DATA) && opened(QL_WIN_BACKPLANE_DATA);
             }, None},
            {"side data", [&] { return command(1052, QL_WIN_SIDE_DATA); }, Both},
        },
        {
            // The order users met the histogram burying windows in: the
            // label windows, help, then the histogram; the keywords and the
            // hierarchy once stood one over the other.
            {"square image", [&] { return open_image(square); }, Both},
            {"full label", [&] { return command(1051, QL_WIN_LABEL_TEXT); }, Both},
            {"object keywords", [&] { return command(1048, QL_WIN_KEYWORDS); }, None},
            {"object hierarchy", [&] { return command(1047, QL_WIN_HIERARCHY); }, None},
            {"help", [&] { send_command(product, M_HELP_FIRST); return help_shown(); }, None},
            {"histogram", [&] { return command(1050, QL_WIN_HISTOGRAM_RID); }, None},
        },
        {
            // A small qube's session: its spectrum windows, side data, label
            // windows and histogram.
            {"small qube", [&] { return open_image(small_qube) && opened(QL_DLG_QUBE); }, Both},
            {"its spectrum windows", [&] {
                 xvtq::mouse(product, E_MOUSE_DOWN, 10, 10);
                 xvtq::pump();
                 return opened(QL_WIN_SPECTRUM) && opened(QL_WIN_SECONDARY_DATA);
             }, None},
            {"its side data", [&] { return command(1052, QL_WIN_SIDE_DATA); }, None},
            {"its full label", [&] { return command(1051, QL_WIN_LABEL_TEXT); }, None},
            {"its hierarchy", [&] { return command(1047, QL_WIN_HIERARCHY); }, None},
            {"its histogram", [&] { return command(1050, QL_WIN_HISTOGRAM_RID); }, None},
        },
        {
            {"small image", [&] { return open_image(small); }, Both},
            {"about dialog", [&] { return command(1076, QL_DLG_ABOUT); }, Both},
            {"line and sample selection", [&] { return command(1074, QL_DLG_LINE_SAMPLE_SEL); }, Both},
            {"new label", [&] { send_command(task_, 1067); return opened(QL_WIN_NEW_LABEL); }, Both},
        },
        {
            // A colour composite: the bands chosen, its window, the band
            // range window and the band selection again.  The band range
            // window, of fixed size, finds no place clear of the composite
            // window on either screen; on the smaller one it covers all of
            // the composite window's bars wherever it stands (too wide to
            // stand beside them, too tall to stand above or below them).
            {"multi-band image's band selection", [&] { return open_file(path("MB.LBL"), QL_DLG_BAND_SELECTION); },
             Both},
            {"colour composite", [&] {
                 const WINDOW d = xvtq::find_window(QL_DLG_BAND_SELECTION);
                 for (int id : {12, 13, 14})
                     xvtq::edit(d, id, std::to_string(id - 11));
                 xvtq::press(d, 11);
                 xvtq::pump();
                 product = xvtq::find_window(QL_WIN_MULTIBAND_RID);
                 return product != NULL_WIN;
             }, Both},
            {"band range window", [&] { return command(1056, QL_WIN_BAND_RANGE_RID); }, Cramped},
            {"band selection again", [&] { return command(1053, QL_DLG_BAND_SELECTION); }, Cramped},
        },
        {
            // A plot: the table from the hierarchy, shown as a plot (the
            // question checked while it is up), set up and drawn.
            {"table display", [&] { return open_file(path("T.LBL"), QL_WIN_TABLE_DISPLAY); }, Both},
            {"its hierarchy", [&] { return command(1047, QL_WIN_HIERARCHY); }, Both},
            {"plot or table, plot set-up", [&] {
                 modal_on_screen(QL_DLG_PLOT_OR_TABLE, "plot or table", 1);
                 return xvtq::list_click(xvtq::find_window(QL_WIN_HIERARCHY), 1, 1, true) &&
                        opened(QL_DLG_PLOT_SET_UP);
             }, Large},
            {"plot", [&] {
                 const WINDOW d = xvtq::find_window(QL_DLG_PLOT_SET_UP);
                 xvtq::list_click(d, 1, 0);
                 xvtq::list_click(d, 1, 1);
                 xvtq::edit(d, 6, "1");
                 xvtq::edit(d, 7, "3");
                 xvtq::press(d, 3);
                 xvtq::pump();
                 return opened(QL_WIN_PLOT);
             }, Large},
        },
    };
    for (const auto& [w, h] : {std::pair{1280, 1024}, std::pair{1600, 1200}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        // The viewer starts on this screen, its task window at the top, for
        // each family (framed anew on each screen, it would creep down).
        const auto start_on_screen = [&, w = w, h = h] {
            xvt_app_destroy();
            xvtq::reset();
            screen_w_ = w;
            screen_h_ = h;
            xvtq::set_screen_area(screen_left_, screen_top_, w, h);
            xvtq::set_default_dir(help_dir);
            xvtq::auto_dismiss_messages(true);
            task_ = start();
        };
        for (const std::vector<Step>& family : families) {
            start_on_screen();
            on_each_screen([&] {
                for (const Step& step : family) {
                    ASSERT_TRUE(step.open()) << step.what;
                    if (step.clear == Both || (step.clear == Large && w >= 1600 && !frameless_))
                        expect_clear(step.what, true);
                    else
                        expect_on_screen(step.what);
                    if (step.clear != Cramped || w >= 1600)
                        expect_commands_in_sight(step.what, (step.clear != Crowded && step.clear != Cramped) || w >= 1600);
                }
            }, true);
        }
        // A question box stands clear of the windows shown.
        start_on_screen();
        on_each_screen([&] {
            ASSERT_TRUE(open_image(square));
            send_command(product, 1051);
            settle();
            const size_t before = xvtq::boxes_placed().size();
            xvtq::answer_ask_escape();
            xvt_dm_post_ask("Keep", "Drop", nullptr, 0, "A question");
            ASSERT_EQ(xvtq::boxes_placed().size(), before + 1);
            const RCT box = xvtq::boxes_placed().back().screen_outer;
            EXPECT_GE(box.left, screen_left_);
            EXPECT_GE(box.top, screen_top_);
            EXPECT_LE(box.right, screen_left_ + w);
            EXPECT_LE(box.bottom, screen_top_ + h);
            for (WINDOW win : xvtq::windows()) {
                xvtq::WinInfo i;
                if (!xvtq::info(win, &i) || !i.visible)
                    continue;
                RCT covered = i.screen_outer;
                if (win == task_)  // the others stand on it: its bars alone
                    covered.bottom = short(covered.top + (commands_of(win, i).bottom - i.outer.top));
                EXPECT_FALSE(meet(box, covered)) << "the question box stands over \"" << i.title << "\"";
            }
        });
    }
}

}  // namespace

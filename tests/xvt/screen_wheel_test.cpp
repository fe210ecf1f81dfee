// Windows kept inside the screen's available area, and the mouse wheel turned
// into the scroll events of a window's own bars.
#include <functional>
#include <optional>

#include "xvt_fixture.h"

using namespace xvt_fixture;

namespace {

enum : long { kBig = 9101, kBigFixed = 9102, kCorner = 9103 };

class ScreenTest : public XvtTest {
 protected:
  void SetUp() override {
    XvtTest::SetUp();
    XVT_RES_WIN big{kBig, W_DOC, {10, 20, 910, 1020}, "Big", WSF_SIZE | WSF_CLOSE, 0, nullptr, 0};
    ASSERT_TRUE(xvt_res_register_window(&big));
    XVT_RES_WIN fixed{kBigFixed, W_DOC, {10, 20, 910, 1020}, "Fixed", WSF_CLOSE, 0, nullptr, 0};
    ASSERT_TRUE(xvt_res_register_window(&fixed));
    XVT_RES_WIN corner{kCorner, W_DOC, {500, 600, 700, 900}, "Corner", WSF_SIZE | WSF_CLOSE, kBar, nullptr, 0};
    ASSERT_TRUE(xvt_res_register_window(&corner));
  }
  static void expect_inside(WINDOW w, const RCT& area) {
    xvtq::WinInfo i;
    ASSERT_TRUE(xvtq::info(w, &i));
    EXPECT_GE(i.screen_outer.left, area.left) << i.title;
    EXPECT_GE(i.screen_outer.top, area.top) << i.title;
    EXPECT_LE(i.screen_outer.right, area.right) << i.title;
    EXPECT_LE(i.screen_outer.bottom, area.bottom) << i.title;
  }
};

TEST_F(ScreenTest, WindowsAreMovedInAndShrunkOnlyWhereTheyDoNotFit) {
  // A desktop whose usable area starts below and right of a panel.
  RCT area;
  xvt_rect_set(&area, 100, 50, 740, 480);
  xvtq::set_screen_area(area.left, area.top, area.right - area.left, area.bottom - area.top);

  // Fits once moved: keeps its size, gets no bars.
  WINDOW corner = open(kCorner);
  xvtq::pump();
  expect_inside(corner, area);
  RCT client;
  xvt_vobj_get_client_rect(corner, &client);
  EXPECT_EQ(client.right, 300);
  EXPECT_EQ(client.bottom, 200);
  EXPECT_EQ(xvt_vobj_get_flags(corner) & (WSF_HSCROLL | WSF_VSCROLL), 0);

  // Larger than the area and sizeable: shrunk, with both bars to reach the
  // rest, and the bars work.
  WINDOW big = open(kBig);
  xvtq::pump();
  expect_inside(big, area);
  xvt_vobj_get_client_rect(big, &client);
  EXPECT_LT(client.right, 640);
  EXPECT_LT(client.bottom, 430);
  EXPECT_GT(client.right, 500);
  EXPECT_EQ(xvt_vobj_get_flags(big) & (WSF_HSCROLL | WSF_VSCROLL), WSF_HSCROLL | WSF_VSCROLL);
  xvt_sbar_set_range(big, VSCROLL, 0, 1000);
  xvt_sbar_set_proportion(big, VSCROLL, client.bottom);
  seen().clear();
  ASSERT_TRUE(xvtq::scroll(big, VSCROLL, SC_LINE_DOWN));
  EXPECT_EQ(types_for(big), (std::vector<EVENT_TYPE>{E_VSCROLL}));

  // Not sizeable: shrunk all the same, but left as the resource made it.
  WINDOW fixed = open(kBigFixed);
  xvtq::pump();
  expect_inside(fixed, area);
  EXPECT_EQ(xvt_vobj_get_flags(fixed) & (WSF_HSCROLL | WSF_VSCROLL), 0);

  // A move past the edge is kept inside too.
  RCT r{400, 600, 500, 900};
  xvt_vobj_move(corner, &r);
  expect_inside(corner, area);
  xvt_vobj_get_client_rect(corner, &client);
  EXPECT_EQ(client.right, 300);
  EXPECT_EQ(client.bottom, 100);
}

TEST_F(ScreenTest, ATallScreenLeavesTheResourceRectangleAsItIs) {
  xvtq::set_screen_area(0, 0, 4000, 3000);
  WINDOW big = open(kBig);
  xvtq::pump();
  xvtq::WinInfo i;
  ASSERT_TRUE(xvtq::info(big, &i));
  EXPECT_EQ(i.client.right, 1000);
  EXPECT_EQ(i.client.bottom, 900);
  EXPECT_EQ(i.outer.left, 20);
  EXPECT_EQ(i.outer.top, 10);
  EXPECT_EQ(xvt_vobj_get_flags(big) & (WSF_HSCROLL | WSF_VSCROLL), 0);
}

// A definition placed by its outer corner puts the frame, menu bar
// included, there and keeps the client size, so a window can stand at an
// offset from another's outer rectangle without covering that one's menus.
TEST_F(ScreenTest, ADefinitionPlacedByItsOuterCornerStartsThere) {
  xvtq::set_screen_area(0, 0, 4000, 3000);
  for (long rid : {long(kCorner), long(kBig)}) {  // with and without a menu bar
    WIN_DEF* def = xvt_res_get_win_def(rid);
    ASSERT_NE(def, nullptr);
    const int w = def->rct.right - def->rct.left, h = def->rct.bottom - def->rct.top;
    xvt_win_def_place_outer(def, 40, 30);
    WINDOW win = xvt_win_create_def(def, xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN), -1, record_eh, 0);
    xvt_res_free_win_def(def);
    ASSERT_NE(win, NULL_WIN);
    xvtq::pump();
    xvtq::WinInfo i;
    ASSERT_TRUE(xvtq::info(win, &i));
    EXPECT_EQ(i.outer.left, 40) << rid;
    EXPECT_EQ(i.outer.top, 30) << rid;
    EXPECT_EQ(i.client.right, w) << rid;
    EXPECT_EQ(i.client.bottom, h) << rid;
    xvt_vobj_destroy(win);
  }
}

// An X11 window manager frames a window only after it is shown, so nothing
// is known of the decorations when the task window and the windows opened
// at start-up are placed: each is fitted again once framed.  Windows opened
// later are placed with the frame the task window has.
TEST_F(ScreenTest, WindowsPlacedBeforeTheirFrameWasKnownAreFittedAgainOnceFramed) {
  RCT area;  // 1024 x 768, right of and below a panel
  xvt_rect_set(&area, 100, 50, 1124, 818);
  const WINDOW task = start_late_framed(area.left, area.top, area.right - area.left, area.bottom - area.top);
  ASSERT_NE(task, NULL_WIN);
  const WINDOW big = open(kBig), fixed = open(kBigFixed);
  xvtq::pump();
  for (WINDOW w : {task, big, fixed}) ASSERT_TRUE(xvtq::frame_window(w, 1, 20, 1, 5));
  xvtq::pump();
  const WINDOW corner = open(kCorner);
  const WINDOW dlg = xvt_dlg_create_res(WD_MODELESS, kDlg, -1, record_eh, 0);
  xvtq::pump();
  ASSERT_TRUE(xvtq::frame_window(corner, 1, 20, 1, 5));
  ASSERT_TRUE(xvtq::frame_window(dlg, 1, 20, 1, 1));
  xvtq::pump();
  for (WINDOW w : {task, big, fixed, corner, dlg}) expect_inside(w, area);
  // Shrunk further, the sizeable window still reaches the rest by its bars.
  EXPECT_EQ(xvt_vobj_get_flags(big) & (WSF_HSCROLL | WSF_VSCROLL), WSF_HSCROLL | WSF_VSCROLL);
  // A window that fitted with the task window's frame keeps the size asked for.
  RCT client;
  xvt_vobj_get_client_rect(corner, &client);
  EXPECT_EQ(client.right, 300);
  EXPECT_EQ(client.bottom, 200);
}

// A window opened while the task window is being made (a product named on
// the command line) is placed before the window manager has framed the task
// window, whose client area then moves into its frame: the window follows,
// and stands where the same window opened later does.
TEST_F(ScreenTest, AWindowOpenedWhileTheTaskWindowIsMadeStandsWhereALaterOneDoes) {
  WINDOW at_start = NULL_WIN;
  react() = [&](WINDOW w, EVENT* ev) {
    if (ev->type == E_CREATE && w == xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN) && at_start == NULL_WIN)
      at_start = open(kCorner);
  };
  const WINDOW task = start_late_framed(0, 0, 1600, 1000);
  react() = nullptr;
  ASSERT_NE(at_start, NULL_WIN);
  xvtq::pump();
  ASSERT_TRUE(xvtq::frame_window(at_start, 1, 20, 1, 5));
  ASSERT_TRUE(xvtq::frame_window(task, 1, 20, 1, 5));
  xvtq::pump();
  xvtq::WinInfo first, later;
  ASSERT_TRUE(xvtq::info(at_start, &first));
  xvt_vobj_destroy(at_start);
  xvtq::pump();
  const WINDOW again = open(kCorner);
  xvtq::pump();
  ASSERT_TRUE(xvtq::frame_window(again, 1, 20, 1, 5));
  xvtq::pump();
  ASSERT_TRUE(xvtq::info(again, &later));
  EXPECT_EQ(first.screen_outer.left, later.screen_outer.left);
  EXPECT_EQ(first.screen_outer.top, later.screen_outer.top);
  EXPECT_EQ(first.client.right, later.client.right);
  EXPECT_EQ(first.client.bottom, later.client.bottom);
}

// The commands of a shown window in task window coordinates: its title and
// menu bar (outer top down to the client area), or the whole of a dialog.
RCT commands_of(WINDOW w) {
  const WINDOW task = xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN);
  xvtq::WinInfo i;
  EXPECT_TRUE(xvtq::info(w, &i));
  if (i.type == WD_MODAL || i.type == WD_MODELESS) return i.outer;
  PNT client{0, 0};
  xvt_vobj_translate_points(w, task, &client, 1);
  return RCT{i.outer.top, i.outer.left, client.v, i.outer.right};
}

bool meet(const RCT& a, const RCT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Every window and dialog, however it is made, is placed clear of the shown
// ones' commands, with its own bars outside them while there is room, and
// inside the screen; with a window manager's title bars and without.
TEST_F(ScreenTest, EveryNewWindowLeavesTheOthersCommandsInReachAndKeepsItsOwn) {
  for (bool framed : {false, true}) {
    SCOPED_TRACE(framed ? "window manager" : "no window manager");
    xvtq::reset();
    xvtq::set_screen_area(0, 0, 1600, 1000);
    xvtq::set_late_frames(framed);
    XVT_CONFIG cfg{kBar, 104, "quorvel", "Quorvel", "Quorvel test"};
    xvt_app_create(0, nullptr, 0, record_eh, &cfg);
    const WINDOW task = xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN);
    auto frame = [framed](WINDOW w) {
      xvtq::pump();
      if (framed) {
        ASSERT_TRUE(xvtq::frame_window(w, 1, 20, 1, 5));
      }
      xvtq::pump();
    };
    frame(task);
    // Windows with and without a menu bar, from a resource and from a
    // definition, and modeless dialogs, all asked for the same corner.
    std::vector<std::function<WINDOW()>> makers = {
        [this] { return open(kCorner); },
        [this] { return open(kWin); },
        [] { return xvt_dlg_create_res(WD_MODELESS, kDlg, -1, record_eh, 0); },
        [task] {
          WIN_DEF* def = xvt_res_get_win_def(kCorner);
          const WINDOW w = xvt_win_create_def(def, task, -1, record_eh, 0);
          xvt_res_free_win_def(def);
          return w;
        },
    };
    std::vector<WINDOW> open_now;
    for (int round = 0; round < 2; ++round)
      for (auto& make : makers) {
        const WINDOW w = make();
        ASSERT_NE(w, NULL_WIN);
        frame(w);
        xvtq::WinInfo i;
        ASSERT_TRUE(xvtq::info(w, &i));
        EXPECT_GE(i.screen_outer.left, 0);
        EXPECT_GE(i.screen_outer.top, 0);
        EXPECT_LE(i.screen_outer.right, 1600);
        EXPECT_LE(i.screen_outer.bottom, 1000);
        for (WINDOW earlier : open_now) {
          xvtq::WinInfo e;
          ASSERT_TRUE(xvtq::info(earlier, &e));
          EXPECT_FALSE(meet(i.outer, commands_of(earlier))) << w << " over the commands of " << earlier;
          EXPECT_FALSE(meet(commands_of(w), e.outer)) << "the commands of " << w << " under " << earlier;
        }
        open_now.push_back(w);
      }
  }
}

// Rectangles a definition is asked to keep clear of are kept clear as well;
// nothing in the way, a window stands where its definition puts it.
TEST_F(ScreenTest, ADefinitionKeptClearTakesTheNearestPlaceThatCoversNoBar) {
  xvtq::set_screen_area(0, 0, 1600, 1000);
  XVT_CONFIG cfg{kBar, 104, "quorvel", "Quorvel", "Quorvel test"};
  xvt_app_create(0, nullptr, 0, record_eh, &cfg);
  // Where a client area stands from where its definition put it (the
  // platform's own border), the same for every window.
  std::optional<PNT> border;
  auto make = [&border](const RCT* keep, int n) {
    WIN_DEF* def = xvt_res_get_win_def(kCorner);
    xvt_win_def_keep_clear(def, keep, n);
    const RCT moved = def->rct;
    const WINDOW w = xvt_win_create_def(def, xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN), -1, record_eh, 0);
    xvt_res_free_win_def(def);
    xvtq::pump();
    // The definition was moved to where the window stands.
    xvtq::WinInfo i;
    EXPECT_TRUE(xvtq::info(w, &i));
    EXPECT_EQ(i.client.right, moved.right - moved.left);
    PNT client{0, 0};
    xvt_vobj_translate_points(w, xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN), &client, 1);
    if (!border) border = PNT{short(client.v - moved.top), short(client.h - moved.left)};
    EXPECT_EQ(client.h - moved.left, border->h);
    EXPECT_EQ(client.v - moved.top, border->v);
    return w;
  };
  const WINDOW first = make(nullptr, 0);  // nothing in the way: where the resource puts it
  xvtq::WinInfo a, b, c;
  ASSERT_TRUE(xvtq::info(first, &a));
  EXPECT_EQ(a.outer.left, 600);

  // The same definition again: the nearest place outside the first one.
  const WINDOW second = make(nullptr, 0);
  ASSERT_TRUE(xvtq::info(second, &b));
  EXPECT_FALSE(meet(b.outer, a.outer));
  EXPECT_EQ(b.client.right, 300);
  EXPECT_EQ(b.client.bottom, 200);

  // Kept clear of a rectangle right of both as well: a place that meets
  // neither window nor it.
  const RCT keep[] = {{a.outer.top, std::max(a.outer.right, b.outer.right), short(a.outer.top + 400),
                       short(std::max(a.outer.right, b.outer.right) + 400)}};
  const WINDOW third = make(keep, 1);
  ASSERT_TRUE(xvtq::info(third, &c));
  for (const RCT& k : {keep[0], a.outer, b.outer}) EXPECT_FALSE(meet(c.outer, k));
  EXPECT_GE(c.screen_outer.top, 0);
  EXPECT_LE(c.screen_outer.bottom, 1000);
}

struct Step {
  SCROLL_TYPE bar;
  SCROLL_CONTROL what;
};

std::vector<Step> scroll_steps(WINDOW w) {
  std::vector<Step> out;
  for (auto& s : seen()) {
    if (s.win != w) continue;
    if (s.ev.type == E_VSCROLL) out.push_back({VSCROLL, s.ev.v.scroll.what});
    if (s.ev.type == E_HSCROLL) out.push_back({HSCROLL, s.ev.v.scroll.what});
  }
  return out;
}

TEST_F(XvtTest, TheWheelSendsOneLineStepPerNotchToTheWindowsBars) {
  WINDOW w = open(kBarWin);
  xvtq::pump();
  for (SCROLL_TYPE t : {HSCROLL, VSCROLL}) {
    xvt_sbar_set_range(w, t, 0, 1000);
    xvt_sbar_set_proportion(w, t, 100);
    xvt_sbar_set_pos(w, t, 400);
  }
  struct Case {
    const char* name;
    int dy, dx;
    bool shift;
    std::vector<std::pair<SCROLL_TYPE, SCROLL_CONTROL>> want;
  };
  const std::vector<Case> cases = {
      {"toward the user", -120, 0, false, {{VSCROLL, SC_LINE_DOWN}}},
      {"two notches away", 240, 0, false, {{VSCROLL, SC_LINE_UP}, {VSCROLL, SC_LINE_UP}}},
      {"shift, toward the user", -120, 0, true, {{HSCROLL, SC_LINE_DOWN}}},
      {"sideways to the left", 0, 120, false, {{HSCROLL, SC_LINE_UP}}},
      {"half a notch", -60, 0, false, {}},
      {"the other half", -60, 0, false, {{VSCROLL, SC_LINE_DOWN}}},
  };
  for (const Case& c : cases) {
    seen().clear();
    ASSERT_TRUE(xvtq::wheel(w, 50, 50, c.dy, c.dx, c.shift));
    std::vector<Step> got = scroll_steps(w);
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].bar, c.want[i].first) << c.name;
      EXPECT_EQ(got[i].what, c.want[i].second) << c.name;
    }
  }
  // The window moves its own bars; the wheel does not.
  EXPECT_EQ(xvtq::sbar(w, VSCROLL).pos, 400);
  EXPECT_EQ(xvtq::sbar(w, HSCROLL).pos, 400);
}

TEST_F(XvtTest, TheWheelPassesControlsThatDoNotUseItAndNeedsBars) {
  // Over a push button the wheel still scrolls a window with bars.
  static const XVT_RES_CTL button[] = {{WC_PUSHBUTTON, 1, {10, 10, 30, 90}, "OK", 0}};
  XVT_RES_WIN win{9105, W_DOC, {20, 30, 220, 330}, "Bars and a button", 15, 0, button, 1};
  ASSERT_TRUE(xvt_res_register_window(&win));
  WINDOW w = open(9105);
  xvtq::pump();
  seen().clear();
  ASSERT_TRUE(xvtq::wheel(w, 20, 15, -120));
  EXPECT_EQ(types_for(w), (std::vector<EVENT_TYPE>{E_VSCROLL}));

  // A window without bars hears nothing.
  WINDOW plain = open(kWin);
  xvtq::pump();
  seen().clear();
  ASSERT_TRUE(xvtq::wheel(plain, 5, 290, -360));
  EXPECT_TRUE(types_for(plain).empty());
}

TEST_F(XvtTest, AWindowClosedByItsFirstWheelStepHearsNoMore) {
  WINDOW w = open(kBarWin);
  xvtq::pump();
  react() = [](WINDOW win, EVENT* ev) {
    if (ev->type == E_VSCROLL) xvt_vobj_destroy(win);
  };
  seen().clear();
  ASSERT_TRUE(xvtq::wheel(w, 50, 50, -360));
  xvtq::pump();
  EXPECT_FALSE(xvt_vobj_is_valid(w));
  EXPECT_EQ(types_for(w), (std::vector<EVENT_TYPE>{E_VSCROLL, E_DESTROY}));
}

}  // namespace

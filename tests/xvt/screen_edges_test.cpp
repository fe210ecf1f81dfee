// No new window of any kind stands past an edge of the screen, wherever it
// is asked for and whatever stands in its way: sizeable and fixed windows,
// with and without a menu bar and window bars, dialogs, definitions kept
// clear of a rectangle or placed by their outer corner; on a bare screen and
// under a window manager whose frames are known only once it has framed a
// window, some of them larger than the task window's.
#include <string>
#include <vector>

#include "xvt_fixture.h"

using namespace xvt_fixture;

namespace {

// The kinds of window that open near the screen's edges, at their sizes:
// the qube's spectrogram, its spectrum data and back-plane windows, a
// histogram, the band min/max window, a plot, a product window with its menu
// and window bars, and a modeless dialog.
struct KindDef {
  long rid;
  WIN_TYPE type;
  short width, height;
  long flags;
  long menu;
};
const KindDef kKinds[] = {
    {9201, W_DOC, 450, 450, WSF_SIZE | WSF_CLOSE, 0},
    {9202, W_DOC, 348, 156, WSF_CLOSE, 0},
    {9203, W_DOC, 680, 480, WSF_CLOSE, 0},
    {9204, W_DOC, 940, 560, WSF_CLOSE, 0},
    {9205, W_DOC, 580, 340, WSF_CLOSE, 0},
    {9206, W_DOC, 450, 209, WSF_SIZE | WSF_CLOSE | WSF_HSCROLL | WSF_VSCROLL, kBar},
    {9207, WD_MODELESS, 340, 364, WSF_CLOSE, 0},
};

class ScreenEdgesTest : public XvtTest {
 protected:
  void SetUp() override {
    XvtTest::SetUp();
    for (const KindDef& k : kKinds) {
      XVT_RES_WIN r{k.rid, k.type, {0, 0, k.height, k.width}, "Kind", k.flags, k.menu, nullptr, 0};
      ASSERT_TRUE(xvt_res_register_window(&r));
    }
  }
};

struct Frame4 {
  int l, t, r, b;
};

// Every kind asked for at every place from well off the top-left of the
// screen to past its bottom-right, among windows standing along the
// bottom and right edges, each checked once the window manager (if any) has
// framed it.
TEST_F(ScreenEdgesTest, NoNewWindowStandsPastAnEdgeOfTheScreen) {
  // Each kind as it is asked for: where its definition says, by its outer
  // corner, kept clear of a rectangle; framed as the task window is, and
  // with a larger frame than the one it was placed with.
  enum How { kAsIs, kOuterCorner, kKeptClear, kLargerFrame };
  const std::vector<int> xs = {-600, 1150, 1590};
  const std::vector<int> ys = {-600, 525, 990};
  for (bool framed : {false, true}) {
    SCOPED_TRACE(framed ? "window manager" : "bare screen");
    xvtq::reset();
    xvtq::set_screen_area(0, 0, 1600, 1000);
    xvtq::set_late_frames(framed);
    XVT_CONFIG cfg{kBar, 104, "quorvel", "Quorvel", "Quorvel test"};
    xvt_app_create(0, nullptr, 0, record_eh, &cfg);
    const WINDOW task = xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN);
    ASSERT_NE(task, NULL_WIN);
    auto settle = [framed](WINDOW w, Frame4 f) {
      xvtq::pump();
      if (framed && xvt_vobj_is_valid(w)) xvtq::frame_window(w, f.l, f.t, f.r, f.b);
      xvtq::pump();
    };
    settle(task, {1, 20, 1, 5});
    // What stands in the way: windows along the bottom and the right edge,
    // so that a window asked for there finds no clear place at its height.
    for (RCT r : {RCT{820, 0, 960, 700}, RCT{700, 900, 960, 1200}, RCT{300, 1300, 600, 1580}}) {
      WIN_DEF* def = xvt_res_get_win_def(kWin);
      ASSERT_NE(def, nullptr);
      def->rct = r;
      const WINDOW w = xvt_win_create_def(def, task, -1, record_eh, 0);
      xvt_res_free_win_def(def);
      ASSERT_NE(w, NULL_WIN);
      settle(w, {1, 20, 1, 5});
    }
    for (const KindDef& k : kKinds)
      for (How how : {kAsIs, kOuterCorner, kKeptClear, kLargerFrame})
        for (int x : xs)
          for (int y : ys) {
            SCOPED_TRACE("kind " + std::to_string(k.rid) + " way " + std::to_string(int(how)) + " asked at " +
                         std::to_string(x) + "," + std::to_string(y));
            WIN_DEF* def = xvt_res_get_win_def(k.rid);
            ASSERT_NE(def, nullptr);
            def->rct = RCT{short(y), short(x), short(y + k.height), short(x + k.width)};
            if (how == kOuterCorner) xvt_win_def_place_outer(def, short(x), short(y));
            if (how == kKeptClear) {
              const RCT keep{short(y), short(x), short(y + 60), short(x + 200)};
              xvt_win_def_keep_clear(def, &keep, 1);
            }
            const WINDOW win = xvt_win_create_def(def, task, -1, record_eh, 0);
            xvt_res_free_win_def(def);
            ASSERT_NE(win, NULL_WIN);
            settle(win, how == kLargerFrame ? Frame4{3, 28, 3, 9} : Frame4{1, 20, 1, 5});
            xvtq::WinInfo i;
            ASSERT_TRUE(xvtq::info(win, &i));
            EXPECT_GE(i.screen_outer.left, 0);
            EXPECT_GE(i.screen_outer.top, 0);
            EXPECT_LE(i.screen_outer.right, 1600);
            EXPECT_LE(i.screen_outer.bottom, 1000);
            xvt_vobj_destroy(win);
            xvtq::pump();
          }
  }
}

}  // namespace

namespace {

bool meet(const RCT& a, const RCT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

// The first windows open before the window manager has framed any, so they
// are placed without their decorations: a table window placed just below its
// paging dialog as it stood unframed.  Once framed (in either order), the
// dialog, a title bar taller, must not lie on the window's title bar, nor the
// window on the dialog, as when both open after the first frame is known.
TEST_F(ScreenEdgesTest, WindowsPlacedBeforeAnyFrameIsKnownStayClearOnceFramed) {
  for (bool dialog_first : {true, false}) {
    SCOPED_TRACE(dialog_first ? "dialog framed first" : "window framed first");
    xvtq::reset();
    const WINDOW task = start_late_framed(0, 0, 1600, 1000);
    ASSERT_NE(task, NULL_WIN);
    xvtq::pump();

    WIN_DEF* def = xvt_res_get_win_def(9207);  // the modeless dialog, 340 x 364
    ASSERT_NE(def, nullptr);
    def->rct = RCT{100, 488, 216, 1080};
    const WINDOW pager = xvt_win_create_def(def, task, -1, record_eh, 0);
    xvt_res_free_win_def(def);
    ASSERT_NE(pager, NULL_WIN);
    xvtq::pump();
    xvtq::WinInfo p;
    ASSERT_TRUE(xvtq::info(pager, &p));
    // The window asked for right under the dialog as it stands unframed.
    def = xvt_res_get_win_def(9206);  // a product window with its menu bar
    ASSERT_NE(def, nullptr);
    def->rct = RCT{short(p.outer.bottom + 30), 488, short(p.outer.bottom + 239), 938};
    const WINDOW table = xvt_win_create_def(def, task, -1, record_eh, 0);
    xvt_res_free_win_def(def);
    ASSERT_NE(table, NULL_WIN);
    xvtq::pump();

    xvtq::frame_window(task, 1, 20, 1, 5);
    xvtq::pump();
    for (WINDOW w : dialog_first ? std::vector<WINDOW>{pager, table} : std::vector<WINDOW>{table, pager}) {
      xvtq::frame_window(w, 1, 20, 1, 5);
      xvtq::pump();
    }
    xvtq::WinInfo d, t;
    ASSERT_TRUE(xvtq::info(pager, &d));
    ASSERT_TRUE(xvtq::info(table, &t));
    PNT client{0, 0};
    xvt_vobj_translate_points(table, task, &client, 1);
    const RCT table_bars{t.outer.top, t.outer.left, client.v, t.outer.right};
    EXPECT_FALSE(meet(d.outer, table_bars)) << "the dialog lies on the window's bars";
    for (const xvtq::WinInfo* i : {&d, &t}) {
      EXPECT_GE(i->screen_outer.left, 0);
      EXPECT_GE(i->screen_outer.top, 0);
      EXPECT_LE(i->screen_outer.right, 1600);
      EXPECT_LE(i->screen_outer.bottom, 1000);
    }
    xvt_vobj_destroy(table);
    xvt_vobj_destroy(pager);
    xvtq::pump();
  }
}

// Where a window ends up does not depend on when the window manager's frame
// becomes known: before the window is placed, after, the task window framed
// after it, a frame reported and then taken back (as X11 reports one for a
// moment on a screen without a window manager while a window's size is
// changing), or the window's bars coming and going on the way.  Each order
// ends inside the screen, at the rectangle the window has when every frame
// is known from the start.
#include <string>
#include <vector>

#include "xvt_fixture.h"

using namespace xvt_fixture;

namespace {

enum : long { kImage = 9301 };

struct Margins {
  int l, t, r, b;
};

// One step of an order: the task window or the image window framed with
// these decorations, or the image window opened.
struct Step {
  enum What { FrameTask, Open, FrameImage } what;
  Margins m{0, 0, 0, 0};
};

struct Order {
  const char* name;
  std::vector<Step> steps;
};

struct Placed {
  RCT outer;   // on the screen, decorations included
  RCT client;  // the client area's size
  long bars;   // the window bars it has
};

class FrameOrderTest : public XvtTest {
 protected:
  void SetUp() override {
    XvtTest::SetUp();
    // The image window of an 800 x 800 image: sizeable, with its menu bar,
    // asked for right of and below the middle of the task window.
    XVT_RES_WIN image{kImage, W_DOC, {413, 488, 1213, 1288}, "Image", WSF_SIZE | WSF_CLOSE, kBar, nullptr, 0};
    ASSERT_TRUE(xvt_res_register_window(&image));
  }

  // Runs an order on a fresh application on a screen of w x h.
  static Placed run(const Order& order, int w, int h) {
    xvtq::reset();
    const WINDOW task = start_late_framed(0, 0, w, h);
    EXPECT_NE(task, NULL_WIN);
    xvtq::pump();
    WINDOW image = NULL_WIN;
    for (const Step& s : order.steps) {
      if (s.what == Step::Open) {
        image = xvt_win_create_res(kImage, task, -1, record_eh, 0);
        EXPECT_NE(image, NULL_WIN);
      } else {
        EXPECT_TRUE(xvtq::frame_window(s.what == Step::FrameTask ? task : image, s.m.l, s.m.t, s.m.r, s.m.b));
      }
      xvtq::pump();
    }
    xvtq::WinInfo i;
    EXPECT_TRUE(xvtq::info(image, &i));
    return {i.screen_outer, i.client, xvt_vobj_get_flags(image) & (WSF_HSCROLL | WSF_VSCROLL)};
  }
};

std::string text(const Placed& p) {
  return std::to_string(p.outer.left) + "," + std::to_string(p.outer.top) + " to " + std::to_string(p.outer.right) +
         "," + std::to_string(p.outer.bottom) + ", client " + std::to_string(p.client.right) + " x " +
         std::to_string(p.client.bottom) + ", bars " + std::to_string(p.bars);
}

TEST_F(FrameOrderTest, AWindowEndsAtTheSameRectangleInsideTheScreenWhateverOrderItsFrameBecomesKnownIn) {
  using S = Step;
  const Margins wm{1, 20, 1, 5}, none{0, 0, 0, 0};
  // Under a window manager: every order ends framed by wm.
  const std::vector<Order> framed = {
      {"frame known before placement", {{S::FrameTask, wm}, {S::Open}, {S::FrameImage, wm}}},
      {"window framed after placement, task window last", {{S::Open}, {S::FrameImage, wm}, {S::FrameTask, wm}}},
      {"task window framed after the window was placed", {{S::Open}, {S::FrameTask, wm}, {S::FrameImage, wm}}},
      {"a larger frame for a moment",
       {{S::FrameTask, wm}, {S::Open}, {S::FrameImage, {1, 20, 1, 16}}, {S::FrameImage, wm}}},
      {"the window's own frame reported narrower for a moment",
       {{S::FrameTask, wm}, {S::Open}, {S::FrameImage, {1, 20, -10, 5}}, {S::FrameImage, wm}}},
  };
  // No window manager: X11 reports a frame for a moment when the platform's
  // idea of a window's size and the server's differ, then none.
  const std::vector<Order> bare = {
      {"no frame ever", {{S::Open}}},
      {"the window's frame narrower for a moment", {{S::Open}, {S::FrameImage, {0, 0, -11, 0}}, {S::FrameImage, none}}},
      {"the window's frame wider and taller for a moment",
       {{S::Open}, {S::FrameImage, {0, 0, 11, 11}}, {S::FrameImage, none}}},
      {"the task window's frame for a moment before the window",
       {{S::FrameTask, {0, 0, -11, 11}}, {S::Open}, {S::FrameTask, none}}},
      {"the task window's frame for a moment after the window",
       {{S::Open}, {S::FrameTask, {0, 0, -11, 11}}, {S::FrameTask, none}}},
  };
  for (const auto* orders : {&framed, &bare}) {
    // A screen 1280 wide, on which the window asked for stands against its
    // right edge; then one just as tall as the window, on which a frame
    // reported larger for a moment would make it shrink and take bars.
    const Placed tall = run(orders->front(), 1280, 1024);
    for (int height : {1024, int(tall.outer.bottom - tall.outer.top)}) {
      const Placed reference = run(orders->front(), 1280, height);
      EXPECT_EQ(reference.bars, 0);
      for (const Order& order : *orders) {
        SCOPED_TRACE("1280 x " + std::to_string(height) + ", " + order.name);
        const Placed p = run(order, 1280, height);
        EXPECT_GE(p.outer.left, 0) << text(p);
        EXPECT_GE(p.outer.top, 0) << text(p);
        EXPECT_LE(p.outer.right, 1280) << text(p);
        EXPECT_LE(p.outer.bottom, height) << text(p);
        EXPECT_EQ(text(p), text(reference));
      }
    }
  }
}

// Only the user's own moves are left as they are: a window dragged partly
// past the screen's edge by hand stays there, until the program moves it
// itself, which puts it inside again.
TEST_F(FrameOrderTest, AWindowTheUserDragsPastTheEdgeStaysWhereTheUserPutIt) {
  const Margins wm{1, 20, 1, 5};
  const Placed placed = run({"framed", {{Step::FrameTask, wm}, {Step::Open}, {Step::FrameImage, wm}}}, 1280, 1024);
  const WINDOW image = xvtq::find_window(kImage);
  ASSERT_NE(image, NULL_WIN);
  ASSERT_TRUE(xvtq::move_by_hand(image, 150, -40));
  xvtq::pump();
  xvtq::WinInfo i;
  ASSERT_TRUE(xvtq::info(image, &i));
  EXPECT_EQ(i.screen_outer.left, placed.outer.left + 150);
  EXPECT_EQ(i.screen_outer.top, placed.outer.top - 40);

  // The program sizes it to a wider client area where it stands.
  PNT corner{0, 0};
  xvt_vobj_translate_points(image, xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN), &corner, 1);
  RCT client;
  xvt_rect_set(&client, corner.h, corner.v, short(corner.h + 900), short(corner.v + 300));
  xvt_vobj_move(image, &client);
  xvtq::pump();
  ASSERT_TRUE(xvtq::info(image, &i));
  EXPECT_EQ(i.screen_outer.right, 1280) << "moved in from past the right edge";
  EXPECT_EQ(i.client.right, 900);
}

// A window too large for the screen, given its bars to reach the rest, keeps
// them, and what the program has set on them, when it is placed again once
// framed and still does not fit.
TEST_F(FrameOrderTest, BarsAWindowStillNeedsOnceFramedKeepWhatTheProgramSetOnThem) {
  const WINDOW task = start_late_framed(0, 0, 1024, 768);
  const WINDOW image = xvt_win_create_res(kImage, task, -1, record_eh, 0);
  ASSERT_NE(image, NULL_WIN);
  xvtq::pump();
  ASSERT_EQ(xvt_vobj_get_flags(image) & (WSF_HSCROLL | WSF_VSCROLL), WSF_HSCROLL | WSF_VSCROLL);
  xvt_sbar_set_range(image, VSCROLL, 0, 800);
  xvt_sbar_set_range(image, HSCROLL, 0, 800);
  ASSERT_TRUE(xvtq::frame_window(task, 1, 20, 1, 5));
  ASSERT_TRUE(xvtq::frame_window(image, 1, 20, 1, 5));
  xvtq::pump();
  EXPECT_EQ(xvt_vobj_get_flags(image) & (WSF_HSCROLL | WSF_VSCROLL), WSF_HSCROLL | WSF_VSCROLL);
  for (SCROLL_TYPE t : {VSCROLL, HSCROLL}) {
    int lo = -1, hi = -1;
    xvt_sbar_get_range(image, t, &lo, &hi);
    EXPECT_EQ(hi, 800) << "bar " << int(t);
  }
  xvtq::WinInfo i;
  ASSERT_TRUE(xvtq::info(image, &i));
  EXPECT_LE(i.screen_outer.right, 1024);
  EXPECT_LE(i.screen_outer.bottom, 768);
}

}  // namespace

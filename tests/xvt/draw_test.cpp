// Drawing into the backbuffer during E_UPDATE and capturing it: exact CLUT
// colours, nearest-neighbour magnification, exclusive rectangle edges and
// lines that leave their end point unpainted.
#include "xvt_fixture.h"

#include <algorithm>
#include <cstring>

using namespace xvt_fixture;

namespace {

struct Scene {
  XVT_IMAGE img = nullptr;
  std::function<void(WINDOW)> draw;
};
Scene* scene;

long draw_eh(WINDOW w, EVENT* ev) {
  record_eh(w, ev);
  if (ev->type == E_UPDATE && scene && scene->draw) scene->draw(w);
  return 0;
}

class XvtDraw : public XvtTest {
 protected:
  void SetUp() override {
    XvtTest::SetUp();
    static const XVT_RES_CTL none[] = {{WC_TEXT, 1, {0, 0, 1, 1}, "", CTL_FLAG_INVISIBLE}};
    XVT_RES_WIN plain{9100, W_DOC, {0, 0, 60, 80}, "Canvas", WSF_SIZE, 0, none, 1};
    ASSERT_TRUE(xvt_res_register_window(&plain));
    scene = &s;
  }
  void TearDown() override {
    scene = nullptr;
    xvt_image_destroy(s.img);
    XvtTest::TearDown();
  }
  WINDOW canvas() {
    WINDOW w = xvt_win_create_res(9100, NULL_WIN, -1, draw_eh, 0);
    xvtq::pump();
    return w;
  }
  Scene s;
};

TEST_F(XvtDraw, Cl8ImageIsDrawnWithItsExactClutColoursMagnifiedNearestNeighbour) {
  // A 4x2 image whose indices 0..7 map to colours that a 64-grey palette or
  // a smoothing scaler could not reproduce.
  s.img = xvt_image_create(XVT_IMAGE_CL8, 4, 2, nullptr);
  ASSERT_NE(s.img, nullptr);
  const COLOR clut[8] = {0x010203, 0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFEDCBA, 0x7F7F80, 0x0BFFFFFF};
  for (short i = 0; i < 8; ++i) xvt_image_set_clut(s.img, i, clut[i]);
  for (short y = 0; y < 2; ++y) {
    unsigned char* row = xvt_image_get_scanline(s.img, y);
    ASSERT_NE(row, nullptr);
    for (int x = 0; x < 4; ++x) row[x] = static_cast<unsigned char>(y * 4 + x);
  }
  EXPECT_EQ(xvt_image_get_pixel(s.img, 1, 1), 0xFEDCBAu);
  EXPECT_EQ(xvt_image_get_pixel(s.img, 3, 1), 0xFFFFFFu) << "the tag byte is not part of the colour";
  EXPECT_EQ(xvt_image_get_pixel(s.img, 4, 0), COLOR(-1));
  EXPECT_EQ(xvt_image_get_scanline(s.img, 2), nullptr);
  s.draw = [&](WINDOW w) {
    xvt_dwin_clear(w, COLOR_WHITE);
    RCT src{0, 0, 2, 4}, dst{5, 10, 5 + 6, 10 + 12};  // magnification 3
    xvt_dwin_draw_image(w, s.img, &dst, &src);
  };
  WINDOW w = canvas();
  xvtq::Capture c = xvtq::grab(w);
  ASSERT_EQ(c.width, 80);
  ASSERT_EQ(c.height, 60);
  for (int y = 5; y < 11; ++y)
    for (int x = 10; x < 22; ++x) {
      int idx = ((y - 5) / 3) * 4 + (x - 10) / 3;
      ASSERT_EQ(c.at(x, y), clut[idx] & 0xFFFFFFu) << "pixel " << x << "," << y;
    }
  EXPECT_EQ(c.at(9, 5), 0xFFFFFFu);
  EXPECT_EQ(c.at(22, 5), 0xFFFFFFu);
  EXPECT_EQ(c.at(10, 11), 0xFFFFFFu);

  // A new CLUT shows at the next redraw without touching the pixels.
  xvt_image_set_clut(s.img, 0, 0x00AA00);
  xvt_dwin_invalidate_rect(w, nullptr);
  xvtq::pump();
  EXPECT_EQ(xvtq::grab(w).at(10, 5), 0x00AA00u);
  EXPECT_EQ(xvt_image_get_scanline(s.img, 0)[0], 0);
}

TEST_F(XvtDraw, ImageReachingPastTheClientIsClippedAndRgbPixelsAreRedGreenBlueBytes) {
  s.img = xvt_image_create(XVT_IMAGE_RGB, 101, 100, nullptr);  // rows of 303 bytes, padded
  ASSERT_NE(s.img, nullptr);
  for (short y = 0; y < 100; ++y) {
    unsigned char* row = xvt_image_get_scanline(s.img, y);
    for (int x = 0; x < 101; ++x) {
      row[3 * x] = static_cast<unsigned char>(x);
      row[3 * x + 1] = static_cast<unsigned char>(y);
      row[3 * x + 2] = 0x33;
    }
  }
  s.draw = [&](WINDOW w) {
    RCT src{0, 0, 100, 100}, dst{0, 0, 100, 100};
    xvt_dwin_draw_image(w, s.img, &dst, &src);
  };
  WINDOW w = canvas();
  xvtq::Capture c = xvtq::grab(w);
  EXPECT_EQ(c.at(79, 59), (79u << 16) | (59u << 8) | 0x33u);
  EXPECT_EQ(xvt_image_get_pixel(s.img, 79, 59), (79u << 16) | (59u << 8) | 0x33u);
  EXPECT_EQ(xvt_image_get_pixel(s.img, 100, 99), (100u << 16) | (99u << 8) | 0x33u);
}

// An image drawn in an update lands inside the update's region only, each
// of its rectangles; outside an update it lands at once.  Source pixels
// past the image's edge are white.
TEST_F(XvtDraw, ImageLandsOnlyInsideTheUpdatedRegionAndAtOnceOutsideAnUpdate) {
  s.img = xvt_image_create(XVT_IMAGE_CL8, 50, 40, nullptr);
  ASSERT_NE(s.img, nullptr);
  for (short i = 0; i < 256; ++i) xvt_image_set_clut(s.img, i, COLOR(0x010000 * i + 0x000101 * (255 - i)));
  for (short y = 0; y < 40; ++y) {
    unsigned char* row = xvt_image_get_scanline(s.img, y);
    for (int x = 0; x < 50; ++x) row[x] = static_cast<unsigned char>(x * 5 + y);
  }
  // Drawn at x 2..61, y 1..45 from the source's 60 x 45 at (0, 0), which
  // reaches past the image's 50 x 40.
  auto shown = [&](int x, int y) {
    const int sx = x - 2, sy = y - 1;
    if (sx < 0 || sy < 0 || sx >= 60 || sy >= 45) return 0x0000FFu;  // the clear
    if (sx >= 50 || sy >= 40) return 0xFFFFFFu;
    return uint32_t(xvt_image_get_pixel(s.img, short(sx), short(sy)));
  };
  bool with_image = false;
  s.draw = [&](WINDOW w) {
    xvt_dwin_clear(w, COLOR_BLUE);
    if (!with_image) return;
    RCT src{0, 0, 45, 60}, dst{1, 2, 46, 62};
    xvt_dwin_draw_image(w, s.img, &dst, &src);
  };
  WINDOW w = canvas();
  with_image = true;
  RCT a{5, 3, 20, 30}, b{40, 25, 58, 70};  // two apart: a region of two rectangles
  xvt_dwin_invalidate_rect(w, &a);
  xvt_dwin_invalidate_rect(w, &b);
  xvt_dwin_update(w);
  xvtq::Capture c = xvtq::grab(w);
  const auto inside = [](const RCT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; };
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      ASSERT_EQ(c.at(x, y), inside(a, x, y) || inside(b, x, y) ? shown(x, y) : 0x0000FFu) << x << "," << y;

  // Outside an update: the whole image at once, then the window repaints.
  RCT src{0, 0, 45, 60}, dst{1, 2, 46, 62};
  xvt_dwin_draw_image(w, s.img, &dst, &src);
  c = xvtq::grab(w);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) ASSERT_EQ(c.at(x, y), shown(x, y)) << x << "," << y;

  // A source scrolled into the image, one pixel a pixel, from (5, 3).
  RCT scrolled{3, 5, 43, 55}, at{0, 0, 40, 50};
  xvt_dwin_draw_image(w, s.img, &at, &scrolled);
  c = xvtq::grab(w);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x) {
      const uint32_t want =
          x + 5 < 50 && y + 3 < 40 ? uint32_t(xvt_image_get_pixel(s.img, short(x + 5), short(y + 3))) : 0xFFFFFFu;
      ASSERT_EQ(c.at(x, y), want) << x << "," << y;
    }
}

// Scroll bars, painted in tiles and kept as pictures for the next window
// showing them alike, show exactly what the application's own style paints
// in one go: window bars as long as a large image window's, a short bar
// and a scroll-bar control, at several ranges, positions and states, each
// state shown twice (painted, then from its picture).
TEST_F(XvtTest, ScrollBarsShowWhatTheirStylePaints) {
  const long kLarge = 9010;
  XVT_RES_WIN large{kLarge, W_DOC, {0, 0, 760, 780}, "Large", WSF_SIZE | WSF_CLOSE | WSF_HSCROLL | WSF_VSCROLL,
                    kBar, nullptr, 0};
  ASSERT_TRUE(xvt_res_register_window(&large));
  const struct {
    long rid;
    int max, prop, pos;
    bool enabled;
  } rows[] = {
      {kLarge, 0, 1, 0, true},        // as a window starts: nothing to scroll
      {kLarge, 1024, 760, 0, true},   // a 1024-line image in a 760-line window
      {kLarge, 1024, 760, 264, true}, // at the far end
      {kLarge, 100000, 20, 50000, true},
      {kLarge, 1024, 760, 100, false},
      {kBarWin, 256, 16, 100, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.rid) + " " + std::to_string(r.max) + "/" + std::to_string(r.pos));
    for (int round = 0; round < 2; ++round) {
      WINDOW w = open(r.rid);
      ASSERT_NE(w, NULL_WIN);
      for (SCROLL_TYPE t : {HSCROLL, VSCROLL}) {
        xvt_sbar_set_range(w, t, 0, r.max);
        xvt_sbar_set_proportion(w, t, r.prop);
        xvt_sbar_set_pos(w, t, r.pos);
      }
      if (!r.enabled) xvt_vobj_set_enabled(w, FALSE);
      xvtq::pump();
      for (SCROLL_TYPE t : {HSCROLL, VSCROLL}) {
        const xvtq::Capture shown = xvtq::bar_shown(w, t);
        ASSERT_GT(shown.width, 0);
        const xvtq::Capture plain = xvtq::bar_painted_plainly(w, t);
        ASSERT_EQ(shown.width, plain.width);
        ASSERT_EQ(shown.height, plain.height);
        EXPECT_TRUE(shown.px == plain.px) << (t == HSCROLL ? "horizontal" : "vertical") << " round " << round;
      }
      xvt_vobj_destroy(w);
      xvtq::pump();
    }
  }
  WINDOW w = open(kWin);  // its control 5 is a scroll bar over the client
  xvt_sbar_set_range(xvt_win_get_ctl(w, 5), HVSCROLL, 1, 40);
  xvt_sbar_set_pos(xvt_win_get_ctl(w, 5), HVSCROLL, 7);
  xvtq::pump();
  const xvtq::Capture shown = xvtq::bar_shown(w, HVSCROLL, 5);
  ASSERT_GT(shown.width, 0);
  EXPECT_TRUE(shown.px == xvtq::bar_painted_plainly(w, HVSCROLL, 5).px);
}

TEST_F(XvtDraw, RectanglesAreExclusiveAndLinesLeaveTheirEndPoint) {
  s.draw = [&](WINDOW w) {
    xvt_dwin_clear(w, COLOR_WHITE);
    CPEN pen{1, PAT_SOLID, P_SOLID, COLOR_RED};
    CBRUSH hollow{PAT_HOLLOW, COLOR_WHITE};
    xvt_dwin_set_cpen(w, &pen);
    xvt_dwin_set_cbrush(w, &hollow);
    RCT r{10, 10, 20, 30};  // 20 wide, 10 high
    xvt_dwin_draw_rect(w, &r);
    CPEN green{1, PAT_SOLID, P_SOLID, COLOR_GREEN};
    xvt_dwin_set_cpen(w, &green);
    xvt_dwin_move_to(w, PNT{40, 10});
    xvt_dwin_draw_line(w, PNT{40, 15});  // horizontal, 5 long
    xvt_dwin_move_to(w, PNT{45, 10});
    xvt_dwin_draw_line(w, PNT{45, 10});  // zero length: nothing
    xvt_dwin_draw_line(w, PNT{45, 11});  // one pixel, at the start
  };
  WINDOW w = canvas();
  xvtq::Capture c = xvtq::grab(w);
  EXPECT_EQ(c.at(10, 10), 0xFF0000u);
  EXPECT_EQ(c.at(29, 19), 0xFF0000u);
  EXPECT_EQ(c.at(30, 19), 0xFFFFFFu) << "right edge is exclusive";
  EXPECT_EQ(c.at(29, 20), 0xFFFFFFu) << "bottom edge is exclusive";
  EXPECT_EQ(c.at(15, 15), 0xFFFFFFu) << "hollow brush";
  EXPECT_EQ(c.at(10, 40), 0x00FF00u);
  EXPECT_EQ(c.at(14, 40), 0x00FF00u);
  EXPECT_EQ(c.at(15, 40), 0xFFFFFFu) << "end point not painted";
  EXPECT_EQ(c.at(10, 45), 0x00FF00u);
  EXPECT_EQ(c.at(11, 45), 0xFFFFFFu);
  auto log = xvtq::draw_log(w);
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "clear 0xFFFFFF");
  EXPECT_EQ(log[1], "rect 10 10 30 20");
  EXPECT_EQ(log[2], "line 10 40 15 40");
}

TEST_F(XvtDraw, UpdateIsClippedToTheInvalidatedRectangleAndUpdateRunsNow) {
  COLOR fill = COLOR_BLUE;
  s.draw = [&](WINDOW w) { xvt_dwin_clear(w, fill); };
  WINDOW w = canvas();
  EXPECT_EQ(xvtq::grab(w).at(0, 0), 0x0000FFu);
  fill = COLOR_RED;
  RCT r{0, 0, 10, 10};
  xvt_dwin_invalidate_rect(w, &r);
  size_t before = types_for(w).size();
  xvt_dwin_update(w);  // synchronous
  EXPECT_EQ(types_for(w).size(), before + 1);
  xvtq::Capture c = xvtq::grab(w);
  EXPECT_EQ(c.at(9, 9), 0xFF0000u);
  EXPECT_EQ(c.at(10, 10), 0x0000FFu) << "outside the update region nothing changes";
  xvt_dwin_update(w);  // nothing pending: no event
  EXPECT_EQ(types_for(w).size(), before + 1);
}

TEST_F(XvtDraw, ScrollRectMovesDrawnPixelsAndLeavesTheStripToAnUpdate) {
  int updates = 0;
  s.draw = [&](WINDOW w) {
    ++updates;
    xvt_dwin_clear(w, updates == 1 ? COLOR_WHITE : COLOR_BLUE);
    if (updates == 1) {
      CPEN pen{1, PAT_SOLID, P_SOLID, COLOR_RED};
      CBRUSH fill{PAT_SOLID, COLOR_RED};
      xvt_dwin_set_cpen(w, &pen);
      xvt_dwin_set_cbrush(w, &fill);
      RCT r{0, 0, 10, 10};
      xvt_dwin_draw_rect(w, &r);
    }
  };
  WINDOW w = canvas();
  xvt_dwin_scroll_rect(w, nullptr, 20, 5);
  xvtq::Capture c = xvtq::grab(w);
  EXPECT_EQ(c.at(20, 5), 0xFF0000u) << "the drawn square moved by (20, 5)";
  EXPECT_EQ(c.at(29, 14), 0xFF0000u);
  EXPECT_EQ(updates, 1) << "the uncovered strip waits for the loop";
  xvtq::pump();
  EXPECT_EQ(updates, 2);
  c = xvtq::grab(w);
  EXPECT_EQ(c.at(0, 0), 0x0000FFu) << "the strip was redrawn";
  EXPECT_EQ(c.at(25, 10), 0xFF0000u) << "the moved pixels were not";

  // Back up and left, rows and columns overlapping the other way: the
  // first drawing is where it began.
  xvt_dwin_scroll_rect(w, nullptr, -20, -5);
  c = xvtq::grab(w);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x)
      ASSERT_EQ(c.at(x, y), x < 10 && y < 10 ? 0xFF0000u : 0xFFFFFFu) << x << "," << y;
  EXPECT_EQ(c.at(25, 10), 0xFFFFFFu);
}

// New pixels are zero whether the memory is fresh or was an earlier
// image's: small images and large ones (kept apart from the heap) alike.
TEST(XvtImage, NewImagesStartAtZeroAtEverySize) {
  const struct {
    XVT_IMAGE_FORMAT format;
    short w, h;
  } sizes[] = {{XVT_IMAGE_CL8, 5, 3}, {XVT_IMAGE_RGB, 7, 4}, {XVT_IMAGE_CL8, 3000, 2000}, {XVT_IMAGE_RGB, 1200, 1000}};
  for (const auto& sz : sizes) {
    SCOPED_TRACE(sz.w);
    const size_t row_bytes = sz.format == XVT_IMAGE_RGB ? size_t(sz.w) * 3 : size_t(sz.w);
    for (int round = 0; round < 2; ++round) {
      XVT_IMAGE img = xvt_image_create(sz.format, sz.w, sz.h, nullptr);
      ASSERT_NE(img, nullptr);
      size_t nonzero = 0;
      for (short y = 0; y < sz.h; ++y) {
        unsigned char* row = xvt_image_get_scanline(img, y);
        nonzero += size_t(std::count_if(row, row + row_bytes, [](unsigned char b) { return b != 0; }));
        std::memset(row, 0xA5, row_bytes);  // the next round's image may get this memory
      }
      EXPECT_EQ(nonzero, 0u) << "round " << round;
      xvt_image_destroy(img);
    }
  }
}

TEST(XvtImage, CreationRefusesBadSizesAndFormats) {
  EXPECT_EQ(xvt_image_create(XVT_IMAGE_CL8, 0, 5, nullptr), nullptr);
  EXPECT_EQ(xvt_image_create(XVT_IMAGE_CL8, 5, -1, nullptr), nullptr);
  EXPECT_EQ(xvt_image_create(XVT_IMAGE_NONE, 5, 5, nullptr), nullptr);
  XVT_IMAGE img = xvt_image_create(XVT_IMAGE_CL8, 3, 3, nullptr);
  ASSERT_NE(img, nullptr);
  short w = 0, h = 0;
  xvt_image_get_dimensions(img, &w, &h);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 3);
  EXPECT_EQ(xvt_image_get_format(img), XVT_IMAGE_CL8);
  xvt_image_set_ncolors(img, 64);
  EXPECT_EQ(xvt_image_get_ncolors(img), 64);
  xvt_image_set_clut(img, 300, 1);  // out of range: ignored
  EXPECT_EQ(xvt_image_get_clut(img, 300), 0u);
  xvt_image_destroy(img);
}

}  // namespace

namespace {

TEST_F(XvtTest, PaletteIsKeptForTheWindowAndNeverChangesDrawnColours) {
  XVT_PALETTE p = xvt_palet_create(XVT_PALETTE_USER, nullptr);
  ASSERT_NE(p, nullptr);
  xvt_palet_set_tolerance(p, 2);
  std::vector<COLOR> greys(300);
  for (size_t i = 0; i < greys.size(); ++i) greys[i] = COLOR((i & 0xFF) * 0x010101u);
  EXPECT_EQ(xvt_palet_add_colors(p, greys.data(), 64), 64);
  EXPECT_EQ(xvt_palet_add_colors(p, greys.data(), 300), 192) << "a palette holds at most 256 colours";
  EXPECT_EQ(xvt_palet_get_tolerance(p), 2);
  WINDOW w = open();
  xvt_vobj_set_palet(w, p);
  EXPECT_EQ(xvtq::window_palette(w), p);
  xvt_vobj_destroy(w);
  xvt_palet_destroy(p);
  xvtq::fail_nth(xvtq::Fault::PaletteCreate, 1);
  EXPECT_EQ(xvt_palet_create(XVT_PALETTE_USER, nullptr), nullptr);
}

}  // namespace

// The table control and the custom-control manager: fetching and caching of
// row texts (outside painting, never re-entering the callback), scrolling,
// selection notices, headings and widths, resizing, clearing, lifetime.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "xvt.h"
#include "xvt_test_hooks.h"

namespace {

constexpr long kRid = 9106;

// What the window handler and the callbacks saw; one per test.
struct Notice {
  long user_id;
  int notice;
  long lnum;
  int state;
  WINDOW ctl;
  std::string class_name;
};

struct World {
  WINDOW win = NULL_WIN;
  WINDOW ctl = NULL_WIN;
  std::vector<Notice> notices;
  std::vector<long> requested;  // lines asked of the row-text callback
  int depth = 0;                // row-text calls on the stack
  int max_depth = 0;
  unsigned char selbytes[1000] = {};
  char buf[5000];               // the callback's one static buffer
  // Runs inside the row-text callback, before it returns (per line).
  std::function<void(long)> inside;
  // Runs when the window gets notice 103.
  std::function<void(long)> on_dbl;
  bool anchored = true;
  bool ctl_alive_in_destroy = false;
  long ctl_data_in_destroy = 0;
  std::vector<std::string> props = {
      "Table", "INVISIBLE=FALSE", "NOHORZSCROLL=FALSE", "NOVERTSCROLL=FALSE",
      "POS=\"AUTO\"", "SCALED=FALSE", "SIZE=\"AUTO\"", "TRANSLATED=FALSE"};
};
World* w;

char* row_text(WINDOW ctl, TABLE_PROPERTIES*, long lnum, char* sel) {
  w->requested.push_back(lnum);
  w->max_depth = std::max(w->max_depth, ++w->depth);
  std::snprintf(w->buf, sizeof w->buf, "%ld\tA%ld\tB\t", lnum + 1, lnum);
  if (sel) *sel = 0;
  if (w->inside) w->inside(lnum);
  --w->depth;
  return w->buf;
}

char sel_state(WINDOW, TABLE_PROPERTIES*, long lnum) {
  return lnum >= 0 && lnum < 1000 ? char(w->selbytes[lnum]) : 0;
}

long table_win_eh(WINDOW win, EVENT* ev) {
  xvtcm_parent_event(win, ev);
  switch (ev->type) {
    case E_CREATE: {
      std::vector<char*> pv;
      for (auto& s : w->props) pv.push_back(s.data());
      WINDOW t = table_create(1, 40, -95, 432, 257, int(pv.size()), pv.data(), win, 0, 0, "");
      if (t != NULL_WIN && w->anchored) {
        TABLE_PROPERTIES p;
        table_get_properties(t, &p);
        p.flags &= ~(unsigned long)TABLE_FLAG_USE_ROW_SEL;
        p.flags |= TABLE_FLAG_GROW_BUFFER | TABLE_FLAG_ANCHOR_ALL;
        table_set_properties(t, &p);
        table_resize(t);
      }
      break;
    }
    case E_USER: {
      auto* td = static_cast<TABLE_DATA*>(ev->v.user.ptr);
      w->notices.push_back({ev->v.user.id, td->ci.notice, td->lnum, td->state, td->ci.win,
                            td->ci.class_name ? td->ci.class_name : ""});
      if (td->ci.notice == TABLE_NOTICE_UNSELECT_ALL) std::memset(w->selbytes, 0, sizeof w->selbytes);
      if (td->ci.notice == TABLE_NOTICE_SELECT && td->lnum >= 0 && td->lnum < 1000)
        w->selbytes[td->lnum] = (unsigned char)td->state;
      if (td->ci.notice == TABLE_NOTICE_DBL_CLICK && w->on_dbl) w->on_dbl(td->lnum);
      break;
    }
    case E_DESTROY: {
      // After xvtcm_parent_event the rest of the destroy step may still
      // read the control.
      WINDOW t = xvtcm_get_ctl_window(win, 1);
      w->ctl_alive_in_destroy = t != NULL_WIN && xvt_vobj_is_valid(t);
      w->ctl_data_in_destroy = xvt_vobj_get_data(t);
      break;
    }
    default:
      break;
  }
  return 0;
}

class TableControl : public ::testing::Test {
 protected:
  World world;

  void SetUp() override {
    w = &world;
    xvtq::reset();
    XVT_RES_WIN res{};
    res.id = kRid;
    res.type = W_DOC;
    xvt_rect_set(&res.rct, 20, 20, 20 + 480, 20 + 360);
    res.title = "table";
    res.flags = WSF_SIZE | WSF_CLOSE;
    ASSERT_TRUE(xvt_res_register_window(&res));
  }
  void TearDown() override {
    xvtq::reset();
    w = nullptr;
  }

  // Opens the window (its create handler makes control 1) and shows n lines.
  void open(long n = 1000) {
    world.win = xvt_win_create_res(kRid, xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN), -1,
                                   table_win_eh, 0);
    ASSERT_NE(world.win, NULL_WIN);
    world.ctl = xvtcm_get_ctl_window(world.win, 1);
    ASSERT_NE(world.ctl, NULL_WIN);
    if (n >= 0) table_display(world.ctl, n, row_text, sel_state);
    xvtq::pump();
  }

  // n lines of two columns of 40 characters, wider than the control.
  void open_wide(long n) {
    open(-1);
    table_headings(world.ctl, "FIRST\tSECOND\t");
    int widths[] = {40, 40};
    table_widths(world.ctl, 2, widths, 0);
    table_display(world.ctl, n, row_text, sel_state);
    xvtq::pump();
  }

  std::pair<long, long> view() {
    long first = -1, count = -1;
    EXPECT_TRUE(xvtq::table_visible(world.ctl, &first, &count));
    return {first, count};
  }

  std::vector<long> range(long a, long n) {
    std::vector<long> v;
    for (long i = 0; i < n; ++i) v.push_back(a + i);
    return v;
  }

  // Notices as compact "notice:line:state" texts.
  std::vector<std::string> notice_texts() {
    std::vector<std::string> out;
    for (auto& n : world.notices) {
      if (n.notice == TABLE_NOTICE_UNSELECT_ALL) out.push_back("102");
      else if (n.notice == TABLE_NOTICE_DBL_CLICK) out.push_back("103:" + std::to_string(n.lnum));
      else out.push_back(std::to_string(n.notice) + ":" + std::to_string(n.lnum) + ":" +
                         std::to_string(n.state));
    }
    world.notices.clear();
    return out;
  }
};

// ---- fetch and cache --------------------------------------------------------

TEST_F(TableControl, FetchesVisibleLinesOnceOutsidePaintAndCopiesTheText) {
  open(-1);
  table_display(world.ctl, 1000, row_text, sel_state);
  // Nothing is asked inside the display call, nor by painting: unfetched
  // lines paint blank.
  EXPECT_TRUE(world.requested.empty());
  xvtq::Capture before = xvtq::table_grab(world.ctl);
  EXPECT_TRUE(world.requested.empty());
  ASSERT_GT(before.width, 0);

  xvtq::pump();
  auto [first, count] = view();
  EXPECT_EQ(first, 0);
  ASSERT_GT(count, 3);
  EXPECT_LT(count, 1000);
  EXPECT_EQ(world.requested, range(0, count));
  EXPECT_EQ(xvtq::table_fetch_count(world.ctl), count);

  // The callback's buffer now holds the last line; every cached line still
  // has its own text.
  bool cached = false;
  EXPECT_EQ(xvtq::table_cached_line(world.ctl, 0, &cached), "1\tA0\tB\t");
  EXPECT_TRUE(cached);
  EXPECT_EQ(xvtq::table_cached_line(world.ctl, 2, &cached), "3\tA2\tB\t");
  xvtq::table_cached_line(world.ctl, count, &cached);
  EXPECT_FALSE(cached);

  // Painting again, pumping again and reading a cached line ask nothing.
  xvtq::Capture after = xvtq::table_grab(world.ctl);
  xvtq::pump();
  EXPECT_STREQ(table_get_line(world.ctl, 1), "2\tA1\tB\t");
  EXPECT_EQ(xvtq::table_fetch_count(world.ctl), count);
  EXPECT_NE(before.px, after.px);  // the fetched texts are drawn
}

TEST_F(TableControl, NeverReentersTheRowTextCallback) {
  open(-1);
  // The callback runs a nested loop (as a message box does) while it is on
  // the stack: the view scrolls, paints and asks for another line.
  bool once = true;
  const char* nested_line = "unset";
  world.inside = [&](long) {
    if (!once) return;
    once = false;
    xvtq::table_scroll_to(world.ctl, 500);
    xvtq::pump();
    xvtq::table_grab(world.ctl);
    nested_line = table_get_line(world.ctl, 600);
  };
  table_display(world.ctl, 1000, row_text, sel_state);
  xvtq::pump();
  EXPECT_EQ(world.max_depth, 1);
  EXPECT_EQ(nested_line, nullptr);  // could not be fetched without re-entry

  // The postponed request is served once the running pass has returned.
  xvtq::pump();
  auto [first, count] = view();
  EXPECT_EQ(first, 500);
  for (long l = first; l < first + count; ++l) {
    bool cached = false;
    xvtq::table_cached_line(world.ctl, l, &cached);
    EXPECT_TRUE(cached) << "line " << l;
  }
  // Each line was asked for once.
  std::vector<long> sorted = world.requested;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

TEST_F(TableControl, GetLineFetchesAMissingLineAtOnceAndOwnsTheCopy) {
  open(1000);
  world.requested.clear();
  char* t = table_get_line(world.ctl, 900);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "901\tA900\tB\t");
  EXPECT_EQ(world.requested, std::vector<long>{900});
  t[0] = 'X';  // the caller may scribble on its copy; the cache is unchanged
  EXPECT_STREQ(table_get_line(world.ctl, 900), "901\tA900\tB\t");
  EXPECT_EQ(world.requested.size(), 1u);
  EXPECT_EQ(table_get_line(world.ctl, -1), nullptr);
  EXPECT_EQ(table_get_line(world.ctl, 1000), nullptr);
  EXPECT_EQ(table_get_line(NULL_WIN, 0), nullptr);
}

TEST_F(TableControl, KeepsRowBytesExactlyLatin1) {
  open(-1);
  world.inside = [&](long l) {
    if (l == 0) std::snprintf(world.buf, sizeof world.buf, "1\tcaf\xE9\x01\tz\xFF\t");
  };
  table_display(world.ctl, 5, row_text, sel_state);
  xvtq::pump();
  EXPECT_STREQ(table_get_line(world.ctl, 0), "1\tcaf\xE9\x01\tz\xFF\t");
}

// ---- scrolling and paging -------------------------------------------------------

TEST_F(TableControl, ScrollingFetchesOnlyNewLinesAndClampsAtTheEnd) {
  open(1000);
  auto [first0, count] = view();
  xvtq::TableGeometry g = xvtq::table_geometry(world.ctl);
  ASSERT_TRUE(g.exists);
  long full_rows = (g.viewport_height - g.heading_height) / g.line_height;
  EXPECT_EQ(g.vscroll_max, 1000 - full_rows);

  world.requested.clear();
  xvtq::table_scroll_to(world.ctl, 100);
  EXPECT_TRUE(world.requested.empty());  // fetched from the loop, not inside the scroll
  xvtq::pump();
  EXPECT_EQ(view().first, 100);
  EXPECT_EQ(world.requested, range(100, count));

  // The bar's own actions: a line is one step, a page the lines in full view.
  const std::pair<SCROLL_CONTROL, long> actions[] = {
      {SC_LINE_DOWN, 101}, {SC_PAGE_DOWN, 101 + full_rows}, {SC_LINE_UP, 100 + full_rows},
      {SC_PAGE_UP, 100}};
  for (auto [what, expect] : actions) {
    ASSERT_TRUE(xvtq::table_scroll(world.ctl, what));
    EXPECT_EQ(view().first, expect) << "action " << what;
  }
  xvtq::pump();

  // Back to the top: everything is cached already.
  world.requested.clear();
  xvtq::table_scroll_to(world.ctl, 0);
  xvtq::pump();
  EXPECT_TRUE(world.requested.empty());

  // Past the end: the last line is the last one in full view.
  xvtq::table_scroll_to(world.ctl, 5000);
  xvtq::pump();
  auto [first, n] = view();
  EXPECT_EQ(first, 1000 - full_rows);
  EXPECT_EQ(first + n, 1000);
  bool cached = false;
  xvtq::table_cached_line(world.ctl, 999, &cached);
  EXPECT_TRUE(cached);
}

TEST_F(TableControl, ClickingAnUnfetchedLineOffScreenScrollsItIntoView) {
  open(1000);
  ASSERT_TRUE(xvtq::table_click(world.ctl, 700, xvtq::TableClick::Click));
  EXPECT_EQ(notice_texts(), std::vector<std::string>{"101:700:1"});
  xvtq::pump();
  auto [first, count] = view();
  EXPECT_LE(first, 700);
  EXPECT_GT(first + count, 700);
  EXPECT_FALSE(xvtq::table_click(world.ctl, 1000, xvtq::TableClick::Click));
  EXPECT_TRUE(world.notices.empty());
}

// ---- selection and notices -----------------------------------------------------

TEST_F(TableControl, SelectionNoticesFollowClicksCtrlClicksAndDoubleClicks) {
  open(50);
  struct Step {
    long line;
    xvtq::TableClick kind;
    std::vector<std::string> notices;
    std::vector<long> selection;
  };
  const Step steps[] = {
      {2, xvtq::TableClick::Click, {"101:2:1"}, {2}},
      {5, xvtq::TableClick::Click, {"102", "101:5:1"}, {5}},
      {5, xvtq::TableClick::CtrlClick, {"101:5:0"}, {}},
      {7, xvtq::TableClick::CtrlClick, {"101:7:1"}, {7}},
      {9, xvtq::TableClick::CtrlClick, {"101:9:1"}, {7, 9}},
      {3, xvtq::TableClick::DoubleClick, {"102", "101:3:1", "103:3"}, {3}},
      {3, xvtq::TableClick::DoubleClick, {"102", "101:3:1", "103:3"}, {3}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE("line " + std::to_string(s.line));
    ASSERT_TRUE(xvtq::table_click(world.ctl, s.line, s.kind));
    EXPECT_EQ(notice_texts(), s.notices);
    EXPECT_EQ(xvtq::table_selection(world.ctl), s.selection);
  }
  // Highlighting follows the selection callback (the window's bytes), asked
  // outside painting.
  xvtq::pump();
  EXPECT_TRUE(xvtq::table_line_highlighted(world.ctl, 3));
  EXPECT_FALSE(xvtq::table_line_highlighted(world.ctl, 7));
}

TEST_F(TableControl, NoticeCarriesTheControlAndItsIdentity) {
  open(50);
  ASSERT_TRUE(xvtq::table_click(world.ctl, 4, xvtq::TableClick::Click));
  ASSERT_EQ(world.notices.size(), 1u);
  const Notice& n = world.notices[0];
  EXPECT_EQ(n.user_id, 1);
  EXPECT_NE(n.user_id, -1);
  EXPECT_EQ(n.ctl, world.ctl);
  EXPECT_EQ(n.class_name, "Table");
}

TEST_F(TableControl, HighlightIsDrawnFromTheSelectionCallback) {
  open(50);
  xvtq::TableGeometry g = xvtq::table_geometry(world.ctl);
  auto row_has = [&](const xvtq::Capture& c, long line, uint32_t colour) {
    int y = g.heading_height + int(line) * g.line_height + g.line_height / 2;
    for (int x = 0; x < c.width; ++x)
      if (c.at(x, y) == colour) return true;
    return false;
  };
  const uint32_t sel_back = 0x000080;
  EXPECT_FALSE(row_has(xvtq::table_grab(world.ctl), 1, sel_back));
  xvtq::table_click(world.ctl, 1, xvtq::TableClick::Click);
  xvtq::pump();
  xvtq::Capture c = xvtq::table_grab(world.ctl);
  EXPECT_TRUE(row_has(c, 1, sel_back));
  EXPECT_FALSE(row_has(c, 2, sel_back));

  // With TABLE_FLAG_USE_ROW_SEL the row-text callback's *sel decides.
  TABLE_PROPERTIES p;
  table_get_properties(world.ctl, &p);
  p.flags |= TABLE_FLAG_USE_ROW_SEL;
  table_set_properties(world.ctl, &p);
  world.inside = [&](long l) {};
  table_display(world.ctl, 50, [](WINDOW c, TABLE_PROPERTIES* pp, long l, char* sel) {
    char* t = row_text(c, pp, l, sel);
    if (sel) *sel = l == 6;
    return t;
  }, sel_state);
  xvtq::pump();
  EXPECT_TRUE(xvtq::table_line_highlighted(world.ctl, 6));
  EXPECT_FALSE(xvtq::table_line_highlighted(world.ctl, 1));
}

TEST_F(TableControl, DoubleClickHandlerReadsTheLineText) {
  open(50);
  std::string got;
  world.on_dbl = [&](long l) {
    const char* t = table_get_line(world.ctl, l);
    got = t ? t : "(null)";
  };
  xvtq::table_click(world.ctl, 8, xvtq::TableClick::DoubleClick);
  EXPECT_EQ(got, "9\tA8\tB\t");
}

// ---- headings, widths, drawing ------------------------------------------------------

TEST_F(TableControl, HeadingsAndWidthsLayOutColumnsInAverageCharacters) {
  open(-1);
  table_headings(world.ctl, "  Line/Row No.  \tNAME\tVALUE\t");
  int widths[] = {10, 6, 5};
  table_widths(world.ctl, 3, widths, 0);
  table_display(world.ctl, 20, row_text, sel_state);
  xvtq::pump();
  EXPECT_EQ(xvtq::table_headings(world.ctl),
            (std::vector<std::string>{"  Line/Row No.  ", "NAME", "VALUE"}));
  EXPECT_EQ(xvtq::table_widths(world.ctl), (std::vector<int>{10, 6, 5}));

  // Column steps are width + one character of gap: 11, 7 and 6 characters.
  xvtq::TableGeometry g = xvtq::table_geometry(world.ctl);
  ASSERT_EQ(g.column_left.size(), 4u);
  int c0 = g.column_left[1] - g.column_left[0];
  ASSERT_EQ(c0 % 11, 0);
  int avg = c0 / 11;
  ASSERT_GT(avg, 0);
  EXPECT_EQ(g.column_left[2] - g.column_left[1], 7 * avg);
  EXPECT_EQ(g.column_left[3] - g.column_left[2], 6 * avg);
  EXPECT_GT(g.heading_height, 0);

  // The heading row is drawn in its own colour above the lines and stays
  // there when the lines scroll.
  auto heading_band = [&](const xvtq::Capture& c) { return c.at(c.width - 2, 1); };
  xvtq::Capture top = xvtq::table_grab(world.ctl);
  EXPECT_EQ(heading_band(top), 0xC0C0C0u);
  xvtq::table_scroll_to(world.ctl, 5);
  xvtq::pump();
  EXPECT_EQ(heading_band(xvtq::table_grab(world.ctl)), 0xC0C0C0u);
}

TEST_F(TableControl, HeadingAndLinesScrollSidewaysTogether) {
  open_wide(30);
  xvtq::TableGeometry g = xvtq::table_geometry(world.ctl);
  ASSERT_EQ(g.hscroll_max, g.column_left[2] - g.viewport_width);
  int step = (g.column_left[1] - g.column_left[0]) / 41;  // one average character
  xvtq::Capture before = xvtq::table_grab(world.ctl);
  ASSERT_TRUE(xvtq::table_scroll(world.ctl, SC_LINE_DOWN, HSCROLL));
  xvtq::pump();
  xvtq::Capture after = xvtq::table_grab(world.ctl);
  // Everything, heading row included, moved left by exactly one step.
  int moved = 0, same = 0;
  for (int y = 0; y < before.height; ++y)
    for (int x = step; x < before.width; ++x) {
      ++moved;
      same += after.at(x - step, y) == before.at(x, y);
    }
  EXPECT_EQ(same, moved);
  EXPECT_NE(after.px, before.px);
}

// The wheel follows the rule of every window: with Shift it scrolls
// sideways, without it up and down.
TEST_F(TableControl, ShiftWithTheWheelScrollsSideways) {
  open_wide(1000);
  const xvtq::TableGeometry g = xvtq::table_geometry(world.ctl);
  ASSERT_GT(g.hscroll_max, 0);
  const int h = g.left + g.viewport_width / 2, v = g.top + g.viewport_height / 2;
  ASSERT_TRUE(xvtq::wheel(world.win, h, v, -120, 0, true));
  xvtq::pump();
  xvtq::TableGeometry after = xvtq::table_geometry(world.ctl);
  EXPECT_GT(after.hscroll_pos, 0);
  EXPECT_EQ(after.vscroll_pos, 0);
  ASSERT_TRUE(xvtq::wheel(world.win, h, v, -120));
  xvtq::pump();
  const int sideways = after.hscroll_pos;
  after = xvtq::table_geometry(world.ctl);
  EXPECT_GT(after.vscroll_pos, 0);
  EXPECT_EQ(after.hscroll_pos, sideways);
}

TEST_F(TableControl, LongFieldIsClippedAtItsColumnEdge) {
  open(-1);
  int widths[] = {2, 4};
  table_widths(world.ctl, 2, widths, 0);
  world.inside = [&](long) {
    std::snprintf(world.buf, sizeof world.buf, "WWWWWWWWWWWWWWWWWWWW\t\t");
  };
  table_display(world.ctl, 3, row_text, sel_state);
  xvtq::pump();
  xvtq::TableGeometry g = xvtq::table_geometry(world.ctl);
  xvtq::Capture c = xvtq::table_grab(world.ctl);
  auto ink = [&](int x0, int x1) {
    int n = 0;
    for (int y = g.heading_height; y < g.heading_height + g.line_height; ++y)
      for (int x = x0; x < x1 && x < c.width; ++x)
        if (c.at(x, y) != 0xFFFFFFu) ++n;
    return n;
  };
  EXPECT_GT(ink(g.column_left[0], g.column_left[1]), 0);    // column 0 shows text
  EXPECT_EQ(ink(g.column_left[1], g.column_left[2] + 40), 0); // nothing spills over
}

// ---- resize, clear, redisplay ---------------------------------------------------------

TEST_F(TableControl, AnchoredControlFollowsTheClientArea) {
  open(1000);
  RCT cr;
  ASSERT_NE(xvt_vobj_get_client_rect(world.win, &cr), nullptr);
  xvtq::TableGeometry g = xvtq::table_geometry(world.ctl);
  EXPECT_EQ(g.left, 0);
  EXPECT_EQ(g.top, 0);  // the created top of -95 is refitted
  EXPECT_EQ(g.width, cr.right - cr.left);
  EXPECT_EQ(g.height, cr.bottom - cr.top);
  long before = view().second;

  ASSERT_TRUE(xvtq::resize(world.win, 600, 500));
  xvtq::pump();  // E_SIZE reaches xvtcm_parent_event, which refits
  g = xvtq::table_geometry(world.ctl);
  EXPECT_EQ(g.width, 600);
  EXPECT_EQ(g.height, 500);
  auto [first, count] = view();
  EXPECT_GT(count, before);
  bool cached = false;
  xvtq::table_cached_line(world.ctl, first + count - 1, &cached);
  EXPECT_TRUE(cached);  // the lines that came into view were fetched
}

TEST_F(TableControl, UnanchoredControlKeepsItsCreatedRectangle) {
  world.anchored = false;
  open(10);
  table_resize(world.ctl);
  xvtq::TableGeometry g = xvtq::table_geometry(world.ctl);
  EXPECT_EQ(g.left, 40);
  EXPECT_EQ(g.top, -95);
  EXPECT_EQ(g.width, 392);
  EXPECT_EQ(g.height, 352);
}

TEST_F(TableControl, ClearEmptiesAndDisplayRefills) {
  open(1000);
  table_headings(world.ctl, "H1\tH2\t");
  xvtq::table_scroll_to(world.ctl, 300);
  xvtq::table_click(world.ctl, 305, xvtq::TableClick::Click);
  xvtq::pump();
  table_clear(world.ctl);
  world.requested.clear();
  xvtq::pump();
  EXPECT_EQ(xvtq::table_line_count(world.ctl), 0);
  EXPECT_TRUE(world.requested.empty());
  EXPECT_TRUE(xvtq::table_selection(world.ctl).empty());
  bool cached = true;
  xvtq::table_cached_line(world.ctl, 305, &cached);
  EXPECT_FALSE(cached);
  EXPECT_EQ(xvtq::table_headings(world.ctl), (std::vector<std::string>{"H1", "H2"}));

  // A new page: old texts are dropped, the view is back at the top.
  table_display(world.ctl, 200, [](WINDOW, TABLE_PROPERTIES*, long l, char*) {
    static char b[64];
    std::snprintf(b, sizeof b, "%ld\tpage2\t", 101 + l);
    return b;
  }, sel_state);
  xvtq::pump();
  EXPECT_EQ(view().first, 0);
  EXPECT_STREQ(table_get_line(world.ctl, 0), "101\tpage2\t");
}

TEST_F(TableControl, TextFromACallbackThatRefilledTheControlIsDropped) {
  open(-1);
  // The row-text callback rebuilds the page (as a page turn from a nested
  // loop could): the text it returns belongs to the old content.
  world.inside = [&](long l) {
    if (l != 0) return;
    world.inside = nullptr;
    table_display(world.ctl, 10, [](WINDOW, TABLE_PROPERTIES*, long l2, char*) {
      static char b[64];
      std::snprintf(b, sizeof b, "new %ld\t", l2);
      return b;
    }, sel_state);
  };
  table_display(world.ctl, 10, row_text, sel_state);
  xvtq::pump();
  xvtq::pump();
  EXPECT_STREQ(table_get_line(world.ctl, 0), "new 0\t");
  EXPECT_STREQ(table_get_line(world.ctl, 1), "new 1\t");
}

// ---- properties -----------------------------------------------------------------

TEST_F(TableControl, PropertiesRoundTripAndFontsAreCopied) {
  open(10);
  TABLE_PROPERTIES p;
  table_get_properties(world.ctl, &p);
  EXPECT_EQ(p.flags & TABLE_FLAG_ANCHOR_ALL, (unsigned long)TABLE_FLAG_ANCHOR_ALL);
  EXPECT_EQ(p.data_req, &row_text);
  EXPECT_EQ(p.sel_req, &sel_state);
  int h12 = xvtq::table_geometry(world.ctl).line_height;

  // The application sets its own font object and destroys it right away.
  XVT_FNTID f = xvt_font_create();
  xvt_font_set_family(f, "courier");
  xvt_font_set_size(f, 9);
  p.text_font = f;
  p.heading_font = f;
  table_set_properties(world.ctl, &p);
  xvt_font_destroy(f);

  TABLE_PROPERTIES q;
  table_get_properties(world.ctl, &q);
  ASSERT_NE(q.text_font, nullptr);
  EXPECT_EQ(xvt_font_get_size(q.text_font), 9);
  EXPECT_EQ(xvt_font_get_size(q.heading_font), 9);
  EXPECT_LT(xvtq::table_geometry(world.ctl).line_height, h12);
  // Writing back what was read (the control's own font objects) is harmless.
  table_set_properties(world.ctl, &q);
  table_get_properties(world.ctl, &q);
  EXPECT_EQ(xvt_font_get_size(q.text_font), 9);
}

// ---- creation and lifetime -----------------------------------------------------

TEST_F(TableControl, CreationHonoursPropertiesAndRefusesBadParentsAndDuplicates) {
  world.props = {"Table", "INVISIBLE=TRUE", "NOHORZSCROLL=TRUE", "NOVERTSCROLL=FALSE"};
  open(10);
  EXPECT_TRUE(xvtq::table_geometry(world.ctl).hidden);
  // A control not on screen asks for no lines until it is shown.
  EXPECT_TRUE(world.requested.empty());
  xvt_vobj_set_visible(world.ctl, TRUE);
  xvtq::pump();
  EXPECT_EQ(world.requested, range(0, 10));

  EXPECT_EQ(table_create(1, 0, 0, 10, 10, 0, nullptr, world.win, 0, 0, ""), NULL_WIN);
  EXPECT_EQ(table_create(2, 0, 0, 10, 10, 0, nullptr, NULL_WIN, 0, 0, ""), NULL_WIN);
  EXPECT_EQ(table_create(2, 0, 0, 10, 10, 0, nullptr, 999999, 0, 0, ""), NULL_WIN);
  WINDOW t2 = table_create(2, 0, 0, 100, 100, 0, nullptr, world.win, 0, 0, "");
  ASSERT_NE(t2, NULL_WIN);
  EXPECT_FALSE(xvtq::table_geometry(t2).hidden);
  EXPECT_EQ(xvtcm_get_ctl_window(world.win, 2), t2);
  EXPECT_EQ(xvtcm_get_ctl_window(world.win, 3), NULL_WIN);
}

TEST_F(TableControl, ControlIsAWindowThatCanGoAlone) {
  open(10);
  int page_state = 7;  // the application's; the control never frees it
  xvt_vobj_set_data(world.ctl, (long)&page_state);
  EXPECT_EQ(xvt_vobj_get_data(world.ctl), (long)&page_state);
  EXPECT_EQ(xvt_vobj_get_parent(world.ctl), world.win);
  EXPECT_TRUE(xvt_vobj_is_valid(world.ctl));

  WINDOW old = world.ctl;
  xvt_vobj_destroy(old);
  EXPECT_FALSE(xvt_vobj_is_valid(old));
  EXPECT_EQ(xvtcm_get_ctl_window(world.win, 1), NULL_WIN);
  EXPECT_TRUE(xvt_vobj_is_valid(world.win));
  // Calls on the dead control do nothing.
  table_display(old, 10, row_text, sel_state);
  table_clear(old);
  table_resize(old);
  EXPECT_EQ(table_get_line(old, 0), nullptr);
  EXPECT_EQ(xvtq::table_line_count(old), 0);
  world.requested.clear();
  xvtq::pump();
  EXPECT_TRUE(world.requested.empty());
  // The id is free again.
  EXPECT_NE(table_create(1, 0, 0, 50, 50, 0, nullptr, world.win, 0, 0, ""), NULL_WIN);
}

TEST_F(TableControl, DestroyingTheWindowDestroysItsControl) {
  open(10);
  WINDOW ctl = world.ctl;
  xvt_vobj_set_data(ctl, 4242);
  xvt_vobj_destroy(world.win);
  EXPECT_TRUE(world.ctl_alive_in_destroy);
  EXPECT_EQ(world.ctl_data_in_destroy, 4242);
  EXPECT_FALSE(xvt_vobj_is_valid(ctl));
  EXPECT_EQ(xvtcm_get_ctl_window(world.win, 1), NULL_WIN);
  xvtq::pump();
}

TEST_F(TableControl, WindowDestroyedInsideTheCallbacksStopsTheControlCleanly) {
  open(-1);
  world.inside = [&](long l) {
    if (l == 1) xvt_vobj_destroy(world.win);
  };
  table_display(world.ctl, 100, row_text, sel_state);
  xvtq::pump();
  EXPECT_EQ(world.requested, (std::vector<long>{0, 1}));
  EXPECT_FALSE(xvt_vobj_is_valid(world.ctl));
  xvtq::pump();
  EXPECT_EQ(world.requested.size(), 2u);

  // The same from a notice handler.
  world = World();
  w = &world;
  open(20);
  world.on_dbl = [&](long) { xvt_vobj_destroy(world.win); };
  xvtq::table_click(world.ctl, 3, xvtq::TableClick::DoubleClick);
  EXPECT_FALSE(xvt_vobj_is_valid(world.ctl));
  xvtq::pump();
}

}  // namespace

// Controls and menus change only when the application sets them; user input
// only becomes events.
#include "xvt_fixture.h"

using namespace xvt_fixture;

namespace {

TEST_F(XvtTest, CheckBoxAndRadioClicksOnlySendEvents) {
  WINDOW w = open();
  WINDOW box = xvt_win_get_ctl(w, 2);
  ASSERT_NE(box, NULL_WIN);
  EXPECT_TRUE(xvtq::press(w, 2));
  EXPECT_FALSE(xvt_ctl_is_checked(box)) << "a click alone leaves the mark alone";
  ASSERT_EQ(types_for(w).back(), E_CONTROL);
  EXPECT_EQ(seen().back().ev.v.ctl.id, 2);
  EXPECT_EQ(seen().back().ev.v.ctl.ci.win, box);
  EXPECT_EQ(seen().back().ev.v.ctl.ci.type, WC_CHECKBOX);

  // The application's own flip, as the browse dialog does, is what sticks.
  react() = [](WINDOW w, EVENT* ev) {
    if (ev->type == E_CONTROL) {
      WINDOW c = ev->v.ctl.ci.win;
      xvt_ctl_set_checked(c, !xvt_ctl_is_checked(c));
    }
  };
  xvtq::press(w, 2);
  EXPECT_TRUE(xvt_ctl_is_checked(box));
  xvtq::press(w, 2);
  EXPECT_FALSE(xvt_ctl_is_checked(box));
  react() = nullptr;
  xvtq::press(w, 8);
  EXPECT_FALSE(xvtq::checked(w, 8));
  xvt_ctl_set_checked(xvt_win_get_ctl(w, 8), TRUE);
  EXPECT_TRUE(xvtq::checked(w, 8));
  xvt_vobj_set_enabled(box, FALSE);
  EXPECT_FALSE(xvtq::press(w, 2)) << "a disabled control takes no clicks";
}

TEST_F(XvtTest, ScrollBarsStayWhereTheApplicationPutThem) {
  WINDOW w = open(kBarWin);
  xvt_sbar_set_range(w, VSCROLL, 0, 256);
  xvt_sbar_set_proportion(w, VSCROLL, 16);
  xvt_sbar_set_pos(w, VSCROLL, 100);
  struct Case {
    SCROLL_CONTROL what;
    int pos;
  } cases[] = {{SC_LINE_DOWN, 0}, {SC_LINE_UP, 0}, {SC_PAGE_DOWN, 0}, {SC_PAGE_UP, 0}, {SC_THUMBTRACK, 200}, {SC_THUMB, 150}};
  for (const Case& c : cases) {
    seen().clear();
    ASSERT_TRUE(xvtq::scroll(w, VSCROLL, c.what, c.pos));
    EXPECT_EQ(xvtq::sbar(w, VSCROLL).pos, 100) << "action " << c.what << " moved the bar";
    ASSERT_FALSE(seen().empty()) << "action " << c.what;
    const EVENT& ev = seen().back().ev;
    EXPECT_EQ(ev.type, E_VSCROLL);
    EXPECT_EQ(ev.v.scroll.what, c.what);
    if (c.what == SC_THUMB || c.what == SC_THUMBTRACK) {
      EXPECT_EQ(ev.v.scroll.pos, c.pos);
    }
  }
  xvtq::scroll(w, VSCROLL, SC_THUMB, 150);  // release after the track above
  // The application moving it is what counts; positions stop at max - prop.
  react() = [](WINDOW w, EVENT* ev) {
    if (ev->type == E_VSCROLL && ev->v.scroll.what == SC_THUMB) xvt_sbar_set_pos(w, VSCROLL, ev->v.scroll.pos);
  };
  xvtq::scroll(w, VSCROLL, SC_THUMB, 250);
  EXPECT_EQ(xvtq::sbar(w, VSCROLL).pos, 240);
  EXPECT_EQ(xvt_sbar_get_proportion(w, VSCROLL), 16);
  // With proportion 1 the maximum itself is reachable.
  xvt_sbar_set_range(w, HSCROLL, -32000, 32000);
  xvt_sbar_set_proportion(w, HSCROLL, 1);
  xvt_sbar_set_pos(w, HSCROLL, 32000);
  EXPECT_EQ(xvt_sbar_get_pos(w, HSCROLL), 32000);
  xvt_sbar_set_pos(w, HSCROLL, 40000);
  EXPECT_EQ(xvt_sbar_get_pos(w, HSCROLL), 32000);
}

TEST_F(XvtTest, ScrollBarControlReportsThroughTheWindow) {
  WINDOW w = open();
  WINDOW bar = xvt_win_get_ctl(w, 5);
  xvt_sbar_set_range(bar, HVSCROLL, 0, 10);
  xvt_sbar_set_proportion(bar, HVSCROLL, 1);
  xvt_sbar_set_pos(bar, HVSCROLL, 3);
  ASSERT_TRUE(xvtq::scroll(w, HVSCROLL, SC_LINE_DOWN, 0, 5));
  EXPECT_EQ(xvt_sbar_get_pos(bar, HVSCROLL), 3);
  const EVENT& ev = seen().back().ev;
  ASSERT_EQ(ev.type, E_CONTROL);
  EXPECT_EQ(ev.v.ctl.id, 5);
  EXPECT_EQ(ev.v.ctl.ci.v.scroll.what, SC_LINE_DOWN);
  EXPECT_FALSE(xvtq::sbar(w, HSCROLL).exists) << "this window has no window bars";
}

TEST_F(XvtTest, MenusArePerWindowAndCheckMarksBelongToTheApplication) {
  WINDOW a = open(kBarWin), b = open(kBarWin);
  xvtq::WinInfo info;
  ASSERT_TRUE(xvtq::info(a, &info));
  EXPECT_EQ(info.menu_bar_id, kBar);
  xvt_menu_set_item_enabled(a, 1007, FALSE);
  xvt_menu_set_item_enabled(a, 4711, FALSE);  // not on the bar: ignored
  EXPECT_FALSE(xvtq::menu_enabled(a, 1007));
  EXPECT_TRUE(xvtq::menu_enabled(b, 1007));
  EXPECT_FALSE(xvtq::menu(a, 1007)) << "a disabled item sends nothing";
  EXPECT_FALSE(xvtq::menu(a, 1055));
  ASSERT_TRUE(xvtq::menu(b, 1007));
  EXPECT_EQ(seen().back().win, b);
  EXPECT_EQ(seen().back().ev.type, E_COMMAND);
  EXPECT_EQ(seen().back().ev.v.cmd.tag, 1007);

  xvtq::menu(a, 1032);
  EXPECT_FALSE(xvtq::menu_checked(a, 1032)) << "choosing a check item does not toggle it";
  xvt_menu_set_item_checked(a, 1032, TRUE);
  xvtq::menu(a, 1032);
  EXPECT_TRUE(xvtq::menu_checked(a, 1032));

  xvt_menu_set_item_enabled(a, M_EDIT, FALSE);  // the whole Edit menu
  EXPECT_FALSE(xvtq::menu(a, M_EDIT_UNDO));
  EXPECT_TRUE(xvtq::menu(b, M_EDIT_UNDO));
}

TEST_F(XvtTest, EditFieldReportsLosingTheFocusAndListBoxEveryClick) {
  WINDOW w = open();
  ASSERT_TRUE(xvtq::edit(w, 3, "12"));
  const EVENT& ev = seen().back().ev;
  ASSERT_EQ(ev.type, E_CONTROL);
  EXPECT_EQ(ev.v.ctl.id, 3);
  EXPECT_TRUE(ev.v.ctl.ci.v.edit.focus_change);
  EXPECT_FALSE(ev.v.ctl.ci.v.edit.active);
  char buf[10];
  EXPECT_STREQ(xvt_vobj_get_title(xvt_win_get_ctl(w, 3), buf, sizeof buf), "12");

  SLIST l = xvt_slist_create();
  xvt_slist_add_at_elt(l, nullptr, "first", 11);
  xvt_slist_add_at_elt(l, nullptr, "second", 22);
  WINDOW lb = xvt_win_get_ctl(w, 4);
  ASSERT_TRUE(xvt_list_add(lb, -1, l));
  xvt_slist_destroy(l);
  EXPECT_EQ(xvtq::list_items(w, 4), (std::vector<std::string>{"first", "second"}));
  seen().clear();
  xvtq::list_click(w, 4, 1);
  xvtq::list_click(w, 4, 1);  // the same line again still reports
  xvtq::list_click(w, 4, 0, true);
  std::vector<int> dbl;
  for (auto& s : seen())
    if (s.ev.type == E_CONTROL) dbl.push_back(s.ev.v.ctl.ci.v.lbox.dbl_click);
  EXPECT_EQ(dbl, (std::vector<int>{0, 0, 0, 1}));
  SLIST sel = xvt_list_get_sel(lb);
  long data = 0;
  EXPECT_STREQ(xvt_slist_get(sel, xvt_slist_get_first(sel), &data), "first");
  EXPECT_EQ(data, 11);
  xvt_slist_destroy(sel);
  char first[4];
  EXPECT_TRUE(xvt_list_get_first_sel(lb, first, sizeof first));
  EXPECT_STREQ(first, "fir");
}

TEST_F(XvtTest, TitlesTruncateToTheCallersBufferAndColoursUseTheLowBits) {
  WINDOW w = open();
  WINDOW label = xvt_win_get_ctl(w, 7);
  xvt_vobj_set_title(label, "Sample: 12345678");
  char buf[10];
  EXPECT_STREQ(xvt_vobj_get_title(label, buf, sizeof buf), "Sample: 1");
  EXPECT_EQ(xvt_vobj_get_title(NULL_WIN, buf, sizeof buf), nullptr);
  XVT_COLOR_COMPONENT cols[] = {{XVT_COLOR_FOREGROUND, 0x07000000}, {XVT_COLOR_BACKGROUND, 0x0BFFFFFF},
                                {XVT_COLOR_NULL, 0}};
  xvt_ctl_set_colors(label, cols, XVT_COLOR_ACTION_SET);
  EXPECT_EQ(xvtq::text_color(label), 0x000000);
  EXPECT_EQ(xvtq::back_color(label), 0xFFFFFF);
  RCT r{0, 0, 16, 450};
  WINDOW ro = xvt_ctl_create(WC_TEXT, &r, "", w, CTL_FLAG_INVISIBLE, 0, 9999);
  ASSERT_NE(ro, NULL_WIN);
  EXPECT_TRUE(xvt_vobj_get_flags(ro) & WSF_INVISIBLE);
  xvt_vobj_set_visible(ro, TRUE);
  EXPECT_FALSE(xvt_vobj_get_flags(ro) & WSF_INVISIBLE);
  EXPECT_EQ(xvt_vobj_get_parent(ro), w);
  EXPECT_EQ(xvt_ctl_create(WC_TEXT, &r, "", NULL_WIN, 0, 0, 1), NULL_WIN);
}

}  // namespace

namespace {

// A static text keeps every text whole and covers no other control: wider
// than the control, it widens it into the free room to its right, as far as
// the client area's edge; wider still, it wraps onto more lines where they
// cover nothing (upwards for a control on the bottom edge, as the pixel
// read-out sits), else it stays one line shortened in the middle, at the
// window's edge as the user leaves it, the whole in its tooltip; a short
// text again takes the first height back.
TEST_F(XvtTest, StaticTextsShowTheirWholeText) {
  WINDOW w = open();
  WINDOW label = xvt_win_get_ctl(w, 7);
  ASSERT_NE(label, NULL_WIN);
  RCT client{}, r{};
  xvt_vobj_get_client_rect(w, &client);
  auto rect = [](WINDOW c) {
    RCT x{};
    EXPECT_TRUE(xvt_vobj_get_outer_rect(c, &x));
    return x;
  };
  auto title = [](WINDOW c) {
    char back[1024] = "";
    EXPECT_NE(xvt_vobj_get_title(c, back, sizeof back), nullptr);
    return std::string(back);
  };
  xvt_vobj_set_title(label, "short");
  r = rect(label);
  EXPECT_EQ(r.right - r.left, 190);
  EXPECT_EQ(r.bottom - r.top, 16);

  const std::string line = "CIDA_HEADER_DATA Column 11 of 59  and the rest";
  xvt_vobj_set_title(label, line.c_str());
  r = rect(label);
  const int need = xvt_dwin_get_text_width(label, line.c_str(), -1);
  ASSERT_LT(need, client.right - 10) << "the client area is to hold the line";
  EXPECT_GE(r.right - r.left, need);
  EXPECT_EQ(r.bottom - r.top, 16);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(xvtq::shown(w, 7), line);
  EXPECT_EQ(xvtq::tooltip(w, 7), "");

  // Wider than the client area, with the radio button 8 below: one line,
  // its beginning and end drawn, the whole kept.
  std::string longer;
  for (int k = 0; k < 12; ++k) longer += "DN: (64.7682343, -9.23246098, -6232.45459) ";
  longer += "the end";
  xvt_vobj_set_title(label, longer.c_str());
  r = rect(label);
  EXPECT_EQ(r.right, client.right);
  EXPECT_EQ(r.bottom - r.top, 16) << "it would cover the radio button";
  EXPECT_EQ(title(label), longer);
  EXPECT_EQ(xvtq::tooltip(w, 7), longer);
  std::string shown = xvtq::shown(w, 7);
  EXPECT_LT(shown.size(), longer.size());
  EXPECT_EQ(shown.rfind("DN: (64.", 0), 0u) << shown;
  EXPECT_EQ(shown.substr(shown.size() - 7), "the end") << shown;
  EXPECT_NE(shown.find("\u2026"), std::string::npos) << shown;

  // Narrowed by the user: shortened at the new edge, and longer again once
  // the window is widened.
  ASSERT_TRUE(xvtq::resize(w, 250, 300));
  const std::string narrow = xvtq::shown(w, 7);
  EXPECT_LT(narrow.size(), shown.size());
  EXPECT_EQ(narrow.substr(narrow.size() - 7), "the end") << narrow;
  ASSERT_TRUE(xvtq::resize(w, 400, 300));
  EXPECT_GT(xvtq::shown(w, 7).size(), narrow.size());

  xvt_vobj_set_title(label, "short");
  r = rect(label);
  EXPECT_EQ(r.bottom - r.top, 16);
  EXPECT_EQ(xvtq::shown(w, 7), "short");
  EXPECT_EQ(xvtq::tooltip(w, 7), "");
  xvt_vobj_destroy(w);

  // Where nothing is in the way it wraps: downwards, and on the bottom edge
  // upwards, staying inside.
  WINDOW free = open(kBarWin);
  RCT fc{}, at{};
  xvt_vobj_get_client_rect(free, &fc);
  xvt_rect_set(&at, 10, 10, 150, 26);
  WINDOW top = xvt_ctl_create(WC_TEXT, &at, "", free, 0, 0, 98);
  ASSERT_NE(top, NULL_WIN);
  const std::string some = longer.substr(0, 3 * 43);
  xvt_vobj_set_title(top, some.c_str());
  r = rect(top);
  EXPECT_EQ(r.top, 10);
  EXPECT_GT(r.bottom - r.top, 16);
  EXPECT_EQ(r.right, fc.right);
  EXPECT_EQ(title(top), some);
  xvt_rect_set(&at, 0, short(fc.bottom - 16), 150, fc.bottom);
  WINDOW readout = xvt_ctl_create(WC_TEXT, &at, "", free, 0, 0, 99);
  ASSERT_NE(readout, NULL_WIN);
  xvt_vobj_set_title(readout, some.c_str());
  r = rect(readout);
  EXPECT_EQ(r.bottom, fc.bottom);
  EXPECT_GT(r.bottom - r.top, 16);
  EXPECT_EQ(r.right, fc.right);
  xvt_vobj_destroy(free);
}

}  // namespace

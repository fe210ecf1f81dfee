// Input injected through the widgets: mouse in client coordinates, resizing,
// the font item, the Edit items on text edits, placement, and help files.
#include "xvt_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

using namespace xvt_fixture;

namespace {

// The move is injected with no button, and all three points are in client coordinates: 33,44 comes
// back unchanged in where.
TEST_F(XvtTest, MouseEventsCarryClientPointsAndMovesNeedNoButton) {
  WINDOW w = open();
  xvtq::pump();
  // The record is cleared so that only the three mouse events remain, which the index arithmetic
  // below relies on.
  seen().clear();
  xvtq::mouse(w, E_MOUSE_MOVE, 33, 44);
  xvtq::mouse(w, E_MOUSE_DOWN, 5, 6, 1);
  xvtq::mouse(w, E_MOUSE_UP, 7, 8, 1);
  std::vector<EVENT_TYPE> t = types_for(w);
  ASSERT_EQ(t, (std::vector<EVENT_TYPE>{E_MOUSE_MOVE, E_MOUSE_DOWN, E_MOUSE_UP}));
  const auto& s = seen();
  // s.size() - 3 is the move, because exactly three events have been recorded since the clear.
  EXPECT_EQ(s[s.size() - 3].ev.v.mouse.where.h, 33);
  EXPECT_EQ(s[s.size() - 3].ev.v.mouse.where.v, 44);
  EXPECT_EQ(s[s.size() - 2].ev.v.mouse.button, 1);
  EXPECT_EQ(s.back().ev.v.mouse.where.v, 8);
}

TEST_F(XvtTest, ResizeSendsSizeThenUpdateAndPlacementIsInTaskCoordinates) {
  WINDOW w = open(kBarWin);
  xvtq::pump();
  RCT outer;
  ASSERT_TRUE(xvt_vobj_get_outer_rect(w, &outer));
  RCT client;
  xvt_vobj_get_client_rect(w, &client);
  EXPECT_EQ(client.right, 300);
  EXPECT_EQ(client.bottom, 200) << "the client excludes the menu bar and the window's bars";
  EXPECT_EQ(outer.left, 30);
  // The outer rectangle is wider than the 300-wide client area because it includes the vertical
  // bar.
  EXPECT_GT(outer.right - outer.left, 300) << "the outer rectangle holds the vertical bar";
  seen().clear();
  // The resize queues E_SIZE then E_UPDATE, which are delivered only on the next pump.
  ASSERT_TRUE(xvtq::resize(w, 250, 150));
  xvtq::pump();
  EXPECT_EQ(types_for(w), (std::vector<EVENT_TYPE>{E_SIZE, E_UPDATE}));
  xvt_vobj_get_client_rect(w, &client);
  EXPECT_EQ(client.right, 250);
  EXPECT_EQ(client.bottom, 150);
  EXPECT_EQ(xvtq::grab(w).width, 250);
  // Moving a window takes its new client rectangle.
  RCT r{100, 100, 180, 220};
  // RCT is top, left, bottom, right, so this client rectangle is 220 - 100 = 120 wide and 180 -
  // 100 = 80 high.
  xvt_vobj_move(w, &r);
  xvt_vobj_get_client_rect(w, &client);
  EXPECT_EQ(client.right, 120);
  EXPECT_EQ(client.bottom, 80);
  PNT p{0, 0};
  // Translating from a window to itself leaves the point unchanged.
  xvt_vobj_translate_points(w, w, &p, 1);
  EXPECT_EQ(p.h, 0);
}

// The test registers menu bar 9005, holding only the toolkit's Font item, and window 9006, which
// uses that bar.
TEST_F(XvtTest, FontItemOpensTheFontDialogAndSendsTheChoice) {
  static const XVT_RES_MENU font[] = {{M_FONT, "Font...", 0, nullptr, 0}};
  static const XVT_RES_MENU bar[] = {{2, "Font", 0, font, 1}};
  ASSERT_TRUE(xvt_res_register_menubar(9005, bar, 1));
  XVT_RES_WIN fw{9006, W_DOC, {0, 0, 100, 100}, "Fonts", WSF_SIZE, 9005, nullptr, 0};
  ASSERT_TRUE(xvt_res_register_window(&fw));
  std::string family;
  long size = 0;
  react() = [&](WINDOW, EVENT* ev) {
    if (ev->type == E_FONT) {
      char buf[32];
      xvt_font_get_family(ev->v.font.font_id, buf, sizeof buf);
      family = buf;
      size = xvt_font_get_size(ev->v.font.font_id);
    }
  };
  WINDOW w = open(9006);
  XVT_FNTID sel = xvt_font_create();
  xvt_menu_set_font_sel(w, sel);
  // The window keeps its own copy of the font, so destroying sel here leaves its family, courier,
  // readable.
  xvt_font_destroy(sel);  // the window keeps its own copy
  EXPECT_EQ(xvtq::font_sel_family(w), "courier");
  // This scripts the next font dialog's answer; the menu item opens the dialog and delivers the
  // choice as E_FONT, with no E_COMMAND.
  xvtq::answer_font("fixed", 9);
  ASSERT_TRUE(xvtq::menu(w, M_FONT));
  EXPECT_EQ(family, "fixed");
  EXPECT_EQ(size, 9);
  for (auto& s : seen()) EXPECT_NE(s.ev.type, E_COMMAND) << "the font item is the toolkit's own";
  family.clear();
  // A cancelled dialog delivers no E_FONT, so family stays empty.
  xvtq::answer_font_cancel();
  xvtq::menu(w, M_FONT);
  EXPECT_TRUE(family.empty()) << "cancel sends nothing";
}

TEST_F(XvtTest, EditItemsActOnTheWindowsTextEdit) {
  WINDOW w = open();
  TXEDIT tx = xvt_win_get_tx(w, 6);
  xvt_tx_add_par(tx, TX_APPEND, "alpha");
  xvt_tx_add_par(tx, TX_APPEND, "beta");
  EVENT ev{};
  ev.type = E_COMMAND;
  ev.v.cmd.tag = M_EDIT_SEL_ALL;
  // Select all then clear removes both paragraphs; process_event returns true for the Edit items
  // it handles and false for other tags such as 1007.
  EXPECT_TRUE(xvt_tx_process_event(w, &ev));
  ev.v.cmd.tag = M_EDIT_CLEAR;
  EXPECT_TRUE(xvt_tx_process_event(w, &ev));
  EXPECT_EQ(xvt_tx_get_num_pars(tx), 0);
  ev.v.cmd.tag = 1007;
  EXPECT_FALSE(xvt_tx_process_event(w, &ev)) << "other commands are the window's";
  XVT_FNTID f = xvt_font_create();
  xvt_font_set_family(f, "fixed");
  xvt_font_set_size(f, 12);
  xvt_tx_set_font(tx, f);
  xvt_font_destroy(f);
  EXPECT_EQ(xvtq::tx_font_family(tx), "fixed");
  // The returned font is the caller's to destroy.
  XVT_FNTID g = xvt_tx_get_font(tx);
  EXPECT_EQ(xvt_font_get_size(g), 12);
  xvt_font_destroy(g);
}

// Paste puts text in and nothing else: with nothing on the clipboard (X
// gives data of no format then) neither the menu's Paste nor Ctrl+V changes
// the text, and the viewer goes on; text on the clipboard is pasted by both.
TEST_F(XvtTest, PasteTakesTextOnlyAndAnEmptyClipboardChangesNothing) {
  WINDOW w = open();
  TXEDIT tx = xvt_win_get_tx(w, 6);
  xvt_tx_add_par(tx, TX_APPEND, "A = 1");
  xvt_tx_add_par(tx, TX_APPEND, "END");
  const std::vector<std::string> before = xvtq::tx_pars(tx);
  EVENT paste{};
  paste.type = E_COMMAND;
  paste.v.cmd.tag = M_EDIT_PASTE;

  xvtq::empty_clipboard();
  EXPECT_TRUE(xvt_tx_process_event(w, &paste));
  EXPECT_EQ(xvtq::tx_pars(tx), before);
  ASSERT_TRUE(xvtq::tx_ctrl_key(tx, 'v'));
  EXPECT_EQ(xvtq::tx_pars(tx), before);

  xvtq::set_clipboard_text("X");
  EXPECT_TRUE(xvt_tx_process_event(w, &paste));
  ASSERT_TRUE(xvtq::tx_ctrl_key(tx, 'v'));
  std::string all;
  for (const std::string& p : xvtq::tx_pars(tx)) all += p;
  // Each paste path inserted X exactly once, so the joined text holds two.
  EXPECT_EQ(std::count(all.begin(), all.end(), 'X'), 2) << all;
  // The clipboard is emptied so later tests start without it.
  xvtq::empty_clipboard();
}

// Creates the directory with mkdir -p, the path placed in single quotes, and writes the body. The
// temporary stream is closed at the end of its statement, so the file is complete before its path
// is returned.
std::string write_file(const std::string& dir, const std::string& name, const std::string& body) {
  std::string mk = "mkdir -p '" + dir + "'";
  EXPECT_EQ(std::system(mk.c_str()), 0);
  std::ofstream(dir + "/" + name) << body;
  return dir + "/" + name;
}

TEST(XvtHelp, HelpFileIsFoundByNameAndConsumesOnlyHelpEvents) {
  std::string base = std::string(QUORVEL_TEST_TMP) + "/help";
  write_file(base + "/a", "quorvel.html", "<html><body>Quorvel help</body></html>");
  // Like the program itself: a binary that happens to hold "<html".
  write_file(base + "/b", "quorvel", std::string("\x7f" "ELF\0\0 <html> ", 14));
  FILE_SPEC fs{};
  std::strcpy(fs.dir.path, (base + "/a").c_str());
  // The name is given without a suffix; lookup must still find quorvel.html in a.
  std::strcpy(fs.name, "quorvel");
  XVT_HELP_INFO hi = xvt_help_open_helpfile(&fs, 0);
  ASSERT_NE(hi, nullptr) << "found with the .html suffix";
  EVENT ev{};
  ev.type = E_COMMAND;
  ev.v.cmd.tag = 32450;
  int views = xvtq::help_views();
  // The help command opens exactly one help view.
  EXPECT_TRUE(xvt_help_process_event(hi, NULL_WIN, &ev));
  EXPECT_EQ(xvtq::help_views(), views + 1);
  ev.v.cmd.tag = 1007;
  EXPECT_FALSE(xvt_help_process_event(hi, NULL_WIN, &ev));
  ev.type = E_HELP;
  EXPECT_TRUE(xvt_help_process_event(hi, NULL_WIN, &ev));
  xvt_help_close_helpfile(hi);

  std::strcpy(fs.dir.path, (base + "/b").c_str());
  // Directory b holds only the binary, so no help file is found there.
  EXPECT_EQ(xvt_help_open_helpfile(&fs, 0), nullptr) << "a file that is not HTML is no help file";
  std::strcpy(fs.dir.path, (base + "/none").c_str());
  EXPECT_EQ(xvt_help_open_helpfile(&fs, 0), nullptr);
  // HELP is searched as a colon-separated list: the missing directory is skipped and the file is
  // found in a. The variable is unset straight away so it does not carry over to other tests.
  setenv("HELP", (base + "/none:" + base + "/a").c_str(), 1);
  hi = xvt_help_open_helpfile(&fs, 0);
  unsetenv("HELP");
  EXPECT_NE(hi, nullptr) << "found along $HELP";
  xvt_help_close_helpfile(hi);
}

}  // namespace

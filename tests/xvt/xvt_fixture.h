// Shared fixture of the toolkit layer tests: a small set of resources and a
// handler that records every event it gets.
#ifndef QUORVEL_TESTS_XVT_FIXTURE_H
#define QUORVEL_TESTS_XVT_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "xvt.h"
#include "xvt_test_hooks.h"

namespace xvt_fixture {

struct Seen {
  WINDOW win;
  EVENT ev;
};

// Every event any recording handler got, in order.
inline std::vector<Seen>& seen() {
  static std::vector<Seen> s;
  return s;
}
// Per-test reaction, run after recording.
inline std::function<void(WINDOW, EVENT*)>& react() {
  static std::function<void(WINDOW, EVENT*)> f;
  return f;
}

inline long record_eh(WINDOW w, EVENT* ev) {
  seen().push_back({w, *ev});
  if (react()) react()(w, ev);
  return 0;
}

// Events of one window, without activation changes (E_FOCUS), which follow
// the platform's window activation.
inline std::vector<EVENT_TYPE> types_for(WINDOW w) {
  std::vector<EVENT_TYPE> t;
  for (auto& s : seen())
    if (s.win == w && s.ev.type != E_FOCUS) t.push_back(s.ev.type);
  return t;
}
inline const EVENT* first_of(WINDOW w, EVENT_TYPE type) {
  for (auto& s : seen())
    if (s.win == w && s.ev.type == type) return &s.ev;
  return nullptr;
}

enum : long { kWin = 9001, kDlg = 9002, kBar = 9003, kBarWin = 9004 };

// A fresh application on a screen area of w x h at (left, top), whose
// windows a window manager frames only when a test says so
// (xvtq::frame_window): its task window.
inline WINDOW start_late_framed(int left, int top, int w, int h) {
  xvtq::set_screen_area(left, top, w, h);
  xvtq::set_late_frames(true);
  XVT_CONFIG cfg{kBar, 104, "quorvel", "Quorvel", "Quorvel test"};
  xvt_app_create(0, nullptr, 0, record_eh, &cfg);
  return xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN);
}

class XvtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xvtq::reset();
    seen().clear();
    react() = nullptr;
    static const XVT_RES_CTL ctls[] = {
        {WC_PUSHBUTTON, 1, {10, 10, 30, 90}, "OK", 0},
        {WC_CHECKBOX, 2, {40, 10, 60, 150}, "Check", 0},
        {WC_EDIT, 3, {70, 10, 92, 150}, "start", 0},
        {WC_LBOX, 4, {100, 10, 200, 150}, nullptr, 0},
        {WC_HSCROLL, 5, {210, 10, 226, 200}, nullptr, 0},
        {WO_TE, 6, {10, 200, 200, 390}, nullptr, 0},
        {WC_TEXT, 7, {230, 10, 246, 200}, "label", 0},
        {WC_RADIOBUTTON, 8, {250, 10, 270, 150}, "Radio", 0},
    };
    XVT_RES_WIN win{kWin, W_DOC, {20, 30, 320, 430}, "Test window", WSF_SIZE | WSF_CLOSE, 0, ctls, 8};
    ASSERT_TRUE(xvt_res_register_window(&win));
    XVT_RES_WIN bars{kBarWin, W_DOC, {20, 30, 220, 330}, "Bars", 15, kBar, nullptr, 0};
    ASSERT_TRUE(xvt_res_register_window(&bars));
    static const XVT_RES_CTL dctls[] = {{WC_PUSHBUTTON, 1, {10, 10, 30, 90}, "Close", 0},
                                        {WC_EDIT, 2, {40, 10, 62, 150}, "", 0}};
    XVT_RES_WIN dlg{kDlg, WD_MODAL, {100, 100, 200, 300}, "Dialog", 0, 0, dctls, 2};
    ASSERT_TRUE(xvt_res_register_window(&dlg));
    static const XVT_RES_MENU edit[] = {{M_EDIT_UNDO, "Undo", 0, nullptr, 0}, {M_EDIT_CUT, "Cut", 0, nullptr, 0}};
    static const XVT_RES_MENU file[] = {{1007, "Open", 0, nullptr, 0},
                                        {0, "-", 0, nullptr, 0},
                                        {1011, "Quit", 0, nullptr, 0},
                                        {1032, "Time parser", MF_CHECKABLE, nullptr, 0},
                                        {1055, "Off", MF_DISABLED, nullptr, 0}};
    static const XVT_RES_MENU bar[] = {{1, "File", 0, file, 5}, {M_EDIT, "Edit", 0, edit, 2}};
    ASSERT_TRUE(xvt_res_register_menubar(kBar, bar, 2));
  }
  void TearDown() override {
    react() = nullptr;
    xvtq::reset();
  }
  WINDOW open(long rid = kWin) {
    WINDOW w = xvt_win_create_res(rid, xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN), -1, record_eh, 0);
    return w;
  }
};

}  // namespace xvt_fixture

#endif  // QUORVEL_TESTS_XVT_FIXTURE_H

// Event delivery: create and destroy inside the calls, size then update from
// the loop, dead handles, modal resource dialogs and the application's life.
#include "xvt_fixture.h"

using namespace xvt_fixture;

namespace {

// Only E_CREATE is recorded before the queue is pumped, so E_CREATE is delivered synchronously
// inside open(), while E_SIZE and E_UPDATE wait in the queue and arrive in that order on the first
// pump.
TEST_F(XvtTest, CreateDeliversCreateInsideThenSizeAndUpdateFromTheLoop) {
  bool controls_present_at_create = false;
  react() = [&](WINDOW w, EVENT* ev) {
    // Records whether control 1 and text edit 6 can already be looked up while E_CREATE is being
    // handled, so a create handler may use the window's controls; the flag is read after open()
    // returns.
    if (ev->type == E_CREATE) controls_present_at_create = xvt_win_get_ctl(w, 1) != NULL_WIN && xvt_win_get_tx(w, 6);
  };
  WINDOW w = open();
  ASSERT_NE(w, NULL_WIN);
  EXPECT_EQ(types_for(w), (std::vector<EVENT_TYPE>{E_CREATE}));
  EXPECT_TRUE(controls_present_at_create);
  // Without this pump only E_CREATE would have been recorded.
  xvtq::pump();
  EXPECT_EQ(types_for(w), (std::vector<EVENT_TYPE>{E_CREATE, E_SIZE, E_UPDATE}));
  RCT c;
  ASSERT_TRUE(xvt_vobj_get_client_rect(w, &c));
  // The client rectangle and the width carried by the first E_SIZE both give 400, so the size
  // event reports the client area the window really has.
  EXPECT_EQ(c.right - c.left, 400);
  EXPECT_EQ(c.bottom - c.top, 300);
  ASSERT_NE(first_of(w, E_SIZE), nullptr);
  EXPECT_EQ(first_of(w, E_SIZE)->v.size.width, 400);
}

// Covers nested destruction, controls dying with their window, repeated or null destroys doing
// nothing, and new handles comparing greater than every earlier one.
TEST_F(XvtTest, DestroyDeliversDestroyInsideAndHandlesAreNeverReused) {
  WINDOW a = open();
  WINDOW b = open();
  std::vector<WINDOW> closed_in_destroy;
  react() = [&](WINDOW w, EVENT* ev) {
    // A destroy handler closing another window, as product windows close
    // their keyword and hierarchy windows.
    if (ev->type == E_DESTROY && w == a) {
      // Destroying b while a's E_DESTROY is still running nests one destroy inside another; b must
      // still get its own E_DESTROY before the outer call returns.
      xvt_vobj_destroy(b);
      closed_in_destroy.push_back(b);
      EXPECT_TRUE(xvt_vobj_is_valid(a)) << "the window is valid during its own E_DESTROY";
    }
  };
  // The control handle is taken before its parent is destroyed, so its validity can be checked
  // afterwards.
  WINDOW ctl = xvt_win_get_ctl(a, 1);
  xvt_vobj_destroy(a);
  EXPECT_FALSE(xvt_vobj_is_valid(a));
  EXPECT_FALSE(xvt_vobj_is_valid(b));
  EXPECT_FALSE(xvt_vobj_is_valid(ctl)) << "controls go with their window";
  EXPECT_EQ(types_for(a).back(), E_DESTROY);
  EXPECT_EQ(types_for(b).back(), E_DESTROY);
  // Takes a snapshot of the recorded count; the two destroys below must add nothing to it.
  size_t n = seen().size();
  xvt_vobj_destroy(a);  // a dead handle: nothing happens
  xvt_vobj_destroy(NULL_WIN);
  EXPECT_EQ(seen().size(), n);
  WINDOW c = open();
  // b was the newest handle so far, so c comparing greater shows that freed handle values are not
  // handed out again.
  EXPECT_GT(c, b);
  EXPECT_EQ(xvt_vobj_get_data(a), 0);
  // Queued size/update events of dead windows are dropped.
  xvtq::pump();
  // open() queued E_SIZE and E_UPDATE for a and b; if they were delivered, they would be recorded
  // after E_DESTROY and change back().
  EXPECT_EQ(types_for(a).back(), E_DESTROY);
}

// open() still returns a non-null handle even though the window died in its own E_CREATE, so
// callers must test validity, not compare against NULL_WIN.
TEST_F(XvtTest, WindowDestroyingItselfInCreateReturnsItsDeadHandle) {
  react() = [](WINDOW w, EVENT* ev) {
    if (ev->type == E_CREATE) xvt_vobj_destroy(w);
  };
  WINDOW w = open();
  EXPECT_NE(w, NULL_WIN);
  EXPECT_FALSE(xvt_vobj_is_valid(w));
  // No size or update event appears, because the window was gone before any pump; pumping
  // afterwards still leaves exactly these two events.
  EXPECT_EQ(types_for(w), (std::vector<EVENT_TYPE>{E_CREATE, E_DESTROY}));
  xvt_vobj_destroy(w);  // the opener destroying again is harmless
  xvtq::pump();
  EXPECT_EQ(types_for(w).size(), 2u);
}

TEST_F(XvtTest, MissingResourcesAndControlsGiveNull) {
  // Nothing is registered under 4242, so both the definition lookup and creation from that id give
  // null.
  EXPECT_EQ(xvt_res_get_win_def(4242), nullptr);
  EXPECT_EQ(xvt_win_create_res(4242, NULL_WIN, -1, record_eh, 0), NULL_WIN);
  WINDOW w = open();
  EXPECT_EQ(xvt_win_get_ctl(w, 99), NULL_WIN);
  // Lookups check the kind as well as the id: control 1 exists but is not returned as a text edit.
  EXPECT_EQ(xvt_win_get_tx(w, 1), NULL_TXEDIT) << "a button is not a text edit";
  EXPECT_EQ(xvt_win_get_ctl(NULL_WIN, 1), NULL_WIN);
  // Two controls share id 1 in one window resource, so the toolkit must refuse to register the
  // window.
  XVT_RES_CTL dup[] = {{WC_TEXT, 1, {0, 0, 10, 10}, "", 0}, {WC_TEXT, 1, {0, 0, 10, 10}, "", 0}};
  XVT_RES_WIN bad{4243, W_DOC, {0, 0, 10, 10}, "", 0, 0, dup, 2};
  EXPECT_FALSE(xvt_res_register_window(&bad));
}

// The definition is a copy the test edits and then frees; the window must take the edited
// rectangle and flags and the data value 77 passed at creation.
TEST_F(XvtTest, EditedWinDefCreatesWithItsRectangleAndFlags) {
  WIN_DEF* d = xvt_res_get_win_def(kWin);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->nctls, 8);
  d->units = 0;
  d->flags = 15;
  // With units 0, the rectangle 10,20 to 343,242 gives a client area of 333 x 222, whose right and
  // bottom are checked below with the client origin at 0,0.
  xvt_rect_set(&d->rct, 10, 20, 10 + 333, 20 + 222);
  WINDOW w = xvt_win_create_def(d, NULL_WIN, -1, record_eh, 77);
  // The definition is freed before the window is inspected, so the window must not depend on it
  // after creation.
  xvt_res_free_win_def(d);
  ASSERT_NE(w, NULL_WIN);
  EXPECT_EQ(xvt_vobj_get_data(w), 77);
  RCT c;
  xvt_vobj_get_client_rect(w, &c);
  EXPECT_EQ(c.right, 333);
  EXPECT_EQ(c.bottom, 222);
  EXPECT_TRUE(xvtq::sbar(w, HSCROLL).exists);
  EXPECT_TRUE(xvtq::sbar(w, VSCROLL).exists);
  // Masking with 15 checks that every bit set in the definition is still set, whatever other flags
  // the window carries.
  EXPECT_EQ(xvt_vobj_get_flags(w) & 15, 15);
}

// The driver registered for kDlg runs while xvt_dlg_create_res is still blocked; its press of
// button 1 makes the handler destroy the dialog, and that is what lets the modal call return.
TEST_F(XvtTest, ModalDialogRunsItsScriptedDriverAndReturnsWhenDestroyed) {
  WINDOW seen_dlg = NULL_WIN;
  xvtq::on_modal_dialog(kDlg, [&](WINDOW dlg) {
    seen_dlg = dlg;
    EXPECT_TRUE(xvtq::press(dlg, 1));
  });
  react() = [](WINDOW w, EVENT* ev) {
    if (ev->type == E_CONTROL && ev->v.ctl.id == 1) xvt_vobj_destroy(w);
  };
  // The call returns only once the dialog is destroyed, so the handle it gives back is already
  // dead and no size or update event reached the dialog.
  WINDOW d = xvt_dlg_create_res(WD_MODAL, kDlg, -1, record_eh, 5);
  EXPECT_EQ(d, seen_dlg);
  EXPECT_FALSE(xvt_vobj_is_valid(d));
  EXPECT_EQ(types_for(d), (std::vector<EVENT_TYPE>{E_CREATE, E_CONTROL, E_DESTROY}));
}

// With no driver registered and nothing closing the dialog, the modal call must still end, report
// exactly one failure naming 9002, and leave the dialog destroyed.
TEST_F(XvtTest, ModalDialogLeftOpenFailsTheTestInsteadOfHanging) {
  std::vector<std::string> failures;
  // Failures are captured here so they can be inspected; the handler is set back to ADD_FAILURE
  // right after the call so later failures are reported normally.
  xvtq::set_failure_handler([&](const std::string& s) { failures.push_back(s); });
  WINDOW d = xvt_dlg_create_res(WD_MODAL, kDlg, -1, record_eh, 0);
  xvtq::set_failure_handler([](const std::string& s) { ADD_FAILURE() << s; });
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("9002"), std::string::npos);
  EXPECT_FALSE(xvt_vobj_is_valid(d));
}

// The dialog is gone before the modal wait would begin, so the call returns at once with a dead
// but non-null handle.
TEST_F(XvtTest, ModalDialogClosedInsideItsCreateNeverWaits) {
  react() = [](WINDOW w, EVENT* ev) {
    if (ev->type == E_CREATE) xvt_vobj_destroy(w);
  };
  WINDOW d = xvt_dlg_create_res(WD_MODAL, kDlg, -1, record_eh, 0);
  EXPECT_NE(d, NULL_WIN);
  EXPECT_FALSE(xvt_vobj_is_valid(d));
}

// Task-window handler for the application tests. Closing the task window destroys the application,
// and so does a quit that asks no question. A quit that does ask is answered by allowing it, which
// leaves the toolkit to end the application.
long task_handler(WINDOW w, EVENT* ev) {
  record_eh(w, ev);
  if (ev->type == E_CLOSE) xvt_app_destroy();
  if (ev->type == E_QUIT) {
    if (!ev->v.query) xvt_app_destroy();
    else xvt_app_allow_quit();
  }
  return 0;
}

// a and b are opened after the task window and are expected to be its children; closing the task
// window must destroy b, then a, then the task window, newest first.
TEST_F(XvtTest, ApplicationDestroysProductWindowsBeforeTheTaskWindow) {
  XVT_CONFIG cfg{kBar, 104, "quorvel", "Quorvel", "Quorvel test"};
  xvt_app_create(0, nullptr, 0, task_handler, &cfg);
  ASSERT_TRUE(xvtq::app_running());
  WINDOW task = xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN);
  ASSERT_NE(task, NULL_WIN);
  EXPECT_EQ(types_for(task).front(), E_CREATE);
  WINDOW a = open(), b = open();
  EXPECT_EQ(xvt_vobj_get_parent(a), task);
  xvtq::pump();
  EXPECT_TRUE(xvtq::close(task));
  EXPECT_FALSE(xvtq::app_running());
  std::vector<WINDOW> order;
  for (auto& s : seen())
    if (s.ev.type == E_DESTROY) order.push_back(s.win);
  // The order is collected from every recorded event, so an E_DESTROY for any other window would
  // also show up in it.
  EXPECT_EQ(order, (std::vector<WINDOW>{b, a, task}));
}

// The application is created twice in one test, so it must be possible to create it again after it
// has ended.
TEST_F(XvtTest, QuitWithAndWithoutQuestion) {
  XVT_CONFIG cfg{kBar, 104, "quorvel", "Quorvel", "Quorvel test"};
  xvt_app_create(0, nullptr, 0, task_handler, &cfg);
  ASSERT_TRUE(xvtq::quit(false));
  EXPECT_FALSE(xvtq::app_running());
  xvt_app_create(0, nullptr, 0, task_handler, &cfg);
  ASSERT_TRUE(xvtq::quit(true));  // allowed by the handler, so the toolkit quits
  EXPECT_FALSE(xvtq::app_running());
}

// This counter is global, so the test resets it before it starts counting.
short hook_calls;
short help_hook(void*, WINDOW, EVENT* ev) {
  ++hook_calls;
  // E_HELP must not reach the window handler, so returning 0 consumes an event and 1 passes it on.
  return ev->type == E_HELP ? 0 : 1;
}

TEST_F(XvtTest, HelpHookSeesEveryEventFirstAndCanConsumeIt) {
  hook_calls = 0;
  xvt_vobj_set_attr(NULL_WIN, ATTR_HELP_HOOK, reinterpret_cast<long>(&help_hook));
  WINDOW w = open();
  // One call, for E_CREATE during open(); nothing has been pumped yet.
  EXPECT_EQ(hook_calls, 1);
  xvtq::help(w);
  EXPECT_EQ(hook_calls, 2);
  EXPECT_EQ(types_for(w), (std::vector<EVENT_TYPE>{E_CREATE})) << "E_HELP was consumed";
  xvtq::close(w);
  // After help is consumed, other events still pass through the hook to the handler.
  EXPECT_EQ(types_for(w).back(), E_CLOSE);
}

// The settled hook runs at the edges of each outermost dispatch only: not
// around nested dispatches, not again for what it dispatches itself, and
// also when the handler destroyed its own window.
std::vector<std::string> settled_log;
// An optional action run from inside the hook; it clears itself first so that it runs only once.
std::function<void()> settled_action;
void settled_hook() {
  settled_log.push_back("settled");
  if (settled_action) settled_action();
}

TEST_F(XvtTest, SettledHookRunsAroundOutermostDispatchesOnly) {
  settled_log.clear();
  settled_action = nullptr;
  // Non-user events are logged by their type number. User event 1 dispatches user event 2
  // synchronously from inside the handler, and user event 4 destroys the window.
  react() = [](WINDOW w, EVENT* ev) {
    if (ev->type != E_USER) {
      settled_log.push_back("event " + std::to_string(ev->type));
      return;
    }
    settled_log.push_back("user " + std::to_string(ev->v.user.id));
    EVENT inner{};
    inner.type = E_USER;
    if (ev->v.user.id == 1) {
      inner.v.user.id = 2;
      xvt_win_dispatch_event(w, &inner);
    } else if (ev->v.user.id == 4) {
      xvt_vobj_destroy(w);
    }
  };
  EXPECT_EQ(xvt_app_set_settled_hook(settled_hook), nullptr);
  WINDOW w = open();
  // open() delivers only E_CREATE, so "event 0" is that event, with the hook called once before it
  // and once after.
  EXPECT_EQ(settled_log, (std::vector<std::string>{"settled", "event 0", "settled"}));

  settled_log.clear();
  EVENT ev{};
  ev.type = E_USER;
  ev.v.user.id = 1;
  xvtq::send(w, ev);
  // The nested dispatch of user 2 adds no settled entries of its own.
  EXPECT_EQ(settled_log, (std::vector<std::string>{"settled", "user 1", "user 2", "settled"}));

  // A hook that dispatches (as a message box's loop would) is not re-entered.
  settled_log.clear();
  // This dispatch happens during the leading hook call, so "user 3" is logged before "user 0", and
  // the hook is not called again around it.
  settled_action = [w] {
    settled_action = nullptr;
    EVENT inner{};
    inner.type = E_USER;
    inner.v.user.id = 3;
    xvt_win_dispatch_event(w, &inner);
  };
  ev.v.user.id = 0;
  xvtq::send(w, ev);
  EXPECT_EQ(settled_log, (std::vector<std::string>{"settled", "user 3", "user 0", "settled"}));

  settled_log.clear();
  ev.v.user.id = 4;
  xvtq::send(w, ev);
  EXPECT_FALSE(xvt_vobj_is_valid(w));
  // "event 1" is the E_DESTROY caused by the handler's own destroy; the trailing hook call still
  // runs even though the window is gone.
  EXPECT_EQ(settled_log, (std::vector<std::string>{"settled", "user 4", "event 1", "settled"}));

  // Setting the hook returns the previous one: nullptr the first time, settled_hook here. With the
  // hook removed, open() logs only the event.
  EXPECT_EQ(xvt_app_set_settled_hook(nullptr), settled_hook);
  settled_log.clear();
  open();
  EXPECT_EQ(settled_log, std::vector<std::string>{"event 0"});
}

}  // namespace

namespace {

// The real paths: a modal dialog runs its own event loop, Qt timers tick in
// it, and the loop ends as soon as the dialog is destroyed, also when another
// modal dialog was opened and closed from inside it.
int nested_depth;
// In real mode the outer dialog's first timer tick opens an inner modal dialog that uses this same
// handler. The inner dialog closes itself on its own tick. Back in the outer dialog, the inner one
// must be gone and the outer one still valid before the outer dialog destroys itself.
long real_modal_eh(WINDOW w, EVENT* ev) {
  record_eh(w, ev);
  if (ev->type == E_CREATE) xvt_timer_create(w, 5);
  if (ev->type == E_TIMER) {
    // nested_depth is set before the inner dialog opens, so the inner dialog's tick takes the else
    // branch and only closes that dialog.
    if (nested_depth == 0) {
      nested_depth = 1;
      WINDOW inner = xvt_dlg_create_res(WD_MODAL, kDlg, -1, real_modal_eh, 0);
      EXPECT_FALSE(xvt_vobj_is_valid(inner)) << "the inner modal returned only once it was gone";
      EXPECT_TRUE(xvt_vobj_is_valid(w));
      xvt_vobj_destroy(w);
    } else {
      xvt_vobj_destroy(w);
    }
  }
  return 0;
}

TEST_F(XvtTest, RealModalLoopsNestAndEndWithTheirDialogs) {
  nested_depth = 0;
  // With test mode off, the dialog runs the toolkit's real loop and the call blocks until the
  // dialog is destroyed; test mode is switched back on right after.
  xvtq::set_test_mode(false);
  WINDOW outer = xvt_dlg_create_res(WD_MODAL, kDlg, -1, real_modal_eh, 0);
  xvtq::set_test_mode(true);
  EXPECT_FALSE(xvt_vobj_is_valid(outer));
  EXPECT_EQ(nested_depth, 1);
  std::vector<EVENT_TYPE> t = types_for(outer);
  // At least E_CREATE, E_SIZE, E_UPDATE and E_DESTROY.
  ASSERT_GE(t.size(), 4u);
  EXPECT_EQ(t[1], E_SIZE) << "the real loop delivers the queued size and update";
  EXPECT_EQ(t[2], E_UPDATE);
  EXPECT_EQ(t.back(), E_DESTROY);
  EXPECT_TRUE(xvtq::timers().empty()) << "timers went with their dialogs";
}

}  // namespace

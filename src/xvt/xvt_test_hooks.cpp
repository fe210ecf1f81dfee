// xvt_test_hooks.cpp - the test-only API: test mode, scripted modals, input
// injection through the widgets' own paths, pumping, the virtual clock,
// introspection and fault injection.
#include "xvt_test_hooks.h"

#include "xvt_internal.h"
#include "xvt_qt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QAction>
#include <QBackingStore>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QPaintDevice>
#include <QWindow>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>

namespace xvti {
namespace {
// Test-mode flag. While it is false, record_event and note_box_placed record nothing. init and
// set_test_mode set it, and reset leaves it alone.
bool g_test = false;
// Handler used by test_fail. While it is empty, a failure prints to stderr and aborts the process.
std::function<void(const std::string&)> g_fail;
// FIFO of scripted answers for each modal kind, consumed from the front by scripted_answer. The
// entries are a button number, "escape", "close", "ok", "path:" or "status:" plus a value,
// "family\nsize", or "cancel", depending on which answer_* function queued them.
std::map<xvtq::Modal, std::deque<std::string>> g_answers;
bool g_auto_dismiss = false;
std::vector<xvtq::ModalRecord> g_log;
// Hooks queued per resource id. take_dialog_hook hands out one per call, in the order
// on_modal_dialog queued them.
std::map<long, std::deque<std::function<void(WINDOW)>>> g_dialog_hooks;
std::function<void(const std::string&)> g_during_messages;
std::function<void(const std::string&)> g_during_questions;
std::function<void(const std::string&)> g_during_file_dialogs;
std::map<WINDOW, std::vector<EVENT_TYPE>> g_events;
// Countdown for each fault kind, armed by fail_nth and decremented by fault(). An entry is erased
// once it fires.
std::map<FaultKind, int> g_faults;
// Busy-cursor and help-view counters. Unlike the event and box logs, they count even outside test
// mode; only reset zeroes them.
int g_busy = 0;
int g_help_views = 0;
std::vector<xvtq::BoxPlaced> g_boxes;
}  // namespace

bool test_mode() { return g_test; }

// A handler that returns lets the caller carry on past the failure. Without a handler, the process
// ends here.
void test_fail(const std::string& what) {
  if (g_fail) {
    g_fail(what);
    return;
  }
  std::fprintf(stderr, "xvt test failure: %s\n", what.c_str());
  std::abort();
}

// The fault fires once, on the call that brings the count to zero. Example: after fail_nth(k, 3),
// the first two calls return false with the count at 2 and then 1. The third call returns true and
// erases the entry, so every later call returns false until the fault is armed again.
bool fault(FaultKind k) {
  auto it = g_faults.find(k);
  if (it == g_faults.end() || it->second <= 0) return false;
  if (--it->second == 0) {
    g_faults.erase(it);
    return true;
  }
  return false;
}

void record_event(WINDOW h, EVENT_TYPE t) {
  if (g_test) g_events[h].push_back(t);
}

void note_busy_cursor() { ++g_busy; }
void note_help_view() { ++g_help_views; }
// Converts to RCT as top, left, bottom, right, with bottom = top + height rather than
// QRect::bottom(). Example: QRect(10, 20, 100, 50) becomes top 20, left 10, bottom 70, right 110.
// Each value is truncated to short.
void note_box_placed(const std::string& title, const QRect& outer) {
  if (!g_test) return;
  const RCT r{short(outer.top()), short(outer.left()), short(outer.top() + outer.height()),
              short(outer.left() + outer.width())};
  g_boxes.push_back({title, r});
}

// operator[] creates an empty queue for a kind that has none. On false, *out is left untouched.
bool scripted_answer(xvtq::Modal kind, std::string* out) {
  auto& q = g_answers[kind];
  if (q.empty()) return false;
  *out = q.front();
  q.pop_front();
  return true;
}

bool auto_dismiss() { return g_auto_dismiss; }

// The hook is copied before the call. If the hook reassigns g_during_messages, the std::function
// that is running stays alive until it returns. The two functions below do the same.
void run_during_message(const std::string& text) {
  if (!g_during_messages) return;
  auto fn = g_during_messages;  // fn may replace the hook
  fn(text);
}

void run_during_question(const std::string& text) {
  if (!g_during_questions) return;
  auto fn = g_during_questions;
  fn(text);
}

void run_during_file_dialog(const std::string& prompt) {
  if (!g_during_file_dialogs) return;
  auto fn = g_during_file_dialogs;
  fn(prompt);
}

// The record is stored first, then its shown field is filled from text_of(text), converted to
// UTF-8. Any shown value already in r is replaced.
void log_modal(const xvtq::ModalRecord& r) {
  g_log.push_back(r);
  g_log.back().shown = text_of(r.text.c_str()).toUtf8().toStdString();
}

// Returns nullptr when nothing is queued for rid. The hook is moved out, so it can be taken only
// once. An emptied queue stays in the map.
std::function<void(WINDOW)> take_dialog_hook(long rid) {
  auto it = g_dialog_hooks.find(rid);
  if (it == g_dialog_hooks.end() || it->second.empty()) return nullptr;
  auto fn = std::move(it->second.front());
  it->second.pop_front();
  return fn;
}

// Internal functions defined in other files, which the xvtq wrappers below forward to.
void set_default_dir(const std::string& d);  // xvt_misc.cpp
int deliver_error(int severity, XVT_ERRID id, const std::string& text);
QImage backbuffer(WINDOW w);
std::vector<std::string> tx_paragraphs(TXEDIT tx);
std::vector<std::string> tx_shown_lines(TXEDIT tx);
const s_xvt_font* tx_font(TXEDIT tx);
int tx_hidden_width(TXEDIT tx);

}  // namespace xvti

using namespace xvti;

namespace xvtq {

// A platform already named in QT_QPA_PLATFORM is kept; only an empty one becomes offscreen.
void init(int* argc, char** argv) {
  // Tests never need a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  g_test = true;
  if (!QCoreApplication::instance()) {
    // Static, because QApplication keeps referring to argc and argv for its whole lifetime.
    static int s_argc = 1;
    static char name[] = "xvt_tests";
    static char* s_argv[] = {name, nullptr};
    // Only the caller's argv[0] is passed on; every other argument is dropped.
    if (argc && argv && *argc > 0) {
      s_argc = 1;
      s_argv[0] = argv[0];
    }
    new QApplication(s_argc, s_argv);
  }
  // Runs whether the application was just created or already existed.
  xvti::install_input_rules(qobject_cast<QApplication*>(QCoreApplication::instance()));
  // Otherwise, closing the last window in a test could quit the application.
  QApplication::setQuitOnLastWindowClosed(false);
}

// Windows are destroyed and the clock reset before pump(), so deferred deletes and posted work
// from teardown run now. Anything they log or queue is then discarded by the clears below. g_test
// and the failure handler are kept.
void reset() {
  destroy_all_silently();
  reset_clock();
  pump();
  g_answers.clear();
  g_auto_dismiss = false;
  g_log.clear();
  g_dialog_hooks.clear();
  g_during_messages = nullptr;
  g_during_questions = nullptr;
  g_during_file_dialogs = nullptr;
  g_events.clear();
  g_faults.clear();
  g_busy = 0;
  g_help_views = 0;
  g_boxes.clear();
  // A value of 0 removes any installed error-message handler and help hook.
  xvt_vobj_set_attr(NULL_WIN, ATTR_ERRMSG_HANDLER, 0);
  xvt_vobj_set_attr(NULL_WIN, ATTR_HELP_HOOK, 0);
  xvt_app_set_settled_hook(nullptr);
  xvt_dm_set_message_hook(nullptr);
  xvt_dm_set_answer_hook(nullptr);
  xvti::set_screen_area(QRect());
  xvti::set_late_frames(false);
}

void set_failure_handler(std::function<void(const std::string&)> fn) { g_fail = std::move(fn); }
bool app_running() { return app_running_now(); }
void set_default_dir(const std::string& dir) { xvti::set_default_dir(dir); }
void set_test_mode(bool on) { g_test = on; }
void set_late_frames(bool on) { xvti::set_late_frames(on); }
bool frame_window(WINDOW w, int left, int top, int right, int bottom) {
  return xvti::frame_late(w, QMargins(left, top, right, bottom));
}
// Works only for a visible top-level frame that has a platform window. It sets that window's
// position directly instead of going through xvt_vobj_move, so the library sees the move only
// through Qt's own notifications.
bool move_by_hand(WINDOW w, int dx, int dy) {
  Obj* o = find(w);
  QWindow* platform = o && o->kind == Kind::TopLevel && o->frame ? o->frame->windowHandle() : nullptr;
  if (!platform || !o->frame->isVisible()) return false;
  platform->setPosition(platform->position() + QPoint(dx, dy));
  return true;
}
// A zero or negative width or height gives a null QRect, the same value reset uses to clear the
// area.
void set_screen_area(int left, int top, int width, int height) {
  xvti::set_screen_area(width > 0 && height > 0 ? QRect(left, top, width, height) : QRect());
}

// ---- modals ---------------------------------------------------------------

void answer_ask(int button) { g_answers[Modal::Ask].push_back(std::to_string(button)); }
// "escape" and "close" are the non-button answers an Ask modal can take from its queue.
void answer_ask_escape() { g_answers[Modal::Ask].push_back("escape"); }
void answer_ask_close() { g_answers[Modal::Ask].push_back("close"); }
void answer_note() { g_answers[Modal::Note].push_back("ok"); }
void answer_warning() { g_answers[Modal::Warning].push_back("ok"); }
void answer_error() { g_answers[Modal::Error].push_back("ok"); }
// The "path:" and "status:" prefixes let a chosen path and a bare status share one FIFO per dialog
// kind.
void answer_file_open(const std::string& path) { g_answers[Modal::FileOpen].push_back("path:" + path); }
void answer_file_save(const std::string& path) { g_answers[Modal::FileSave].push_back("path:" + path); }
void answer_dir_sel(const std::string& dir) { g_answers[Modal::DirSel].push_back("path:" + dir); }
void answer_file_open_status(int s) { g_answers[Modal::FileOpen].push_back("status:" + std::to_string(s)); }
void answer_file_save_status(int s) { g_answers[Modal::FileSave].push_back("status:" + std::to_string(s)); }
void answer_dir_sel_status(int s) { g_answers[Modal::DirSel].push_back("status:" + std::to_string(s)); }
// Family and size are joined by a newline into one queued answer.
void answer_font(const std::string& family, long size) {
  g_answers[Modal::Font].push_back(family + "\n" + std::to_string(size));
}
void answer_font_cancel() { g_answers[Modal::Font].push_back("cancel"); }
void auto_dismiss_messages(bool on) { g_auto_dismiss = on; }
void during_messages(std::function<void(const std::string&)> fn) { g_during_messages = std::move(fn); }
void during_questions(std::function<void(const std::string&)> fn) { g_during_questions = std::move(fn); }
void during_file_dialogs(std::function<void(const std::string&)> fn) { g_during_file_dialogs = std::move(fn); }
const std::vector<ModalRecord>& log() { return g_log; }
void clear_log() { g_log.clear(); }

// Returns the raw text of each matching record, not its converted shown text.
std::vector<std::string> texts(Modal kind) {
  std::vector<std::string> out;
  for (const ModalRecord& r : g_log)
    if (r.kind == kind) out.push_back(r.text);
  return out;
}

// Counts answers queued but not yet consumed by scripted_answer, across all kinds.
int pending_answers() {
  int n = 0;
  for (auto& [k, q] : g_answers) n += int(q.size());
  return n;
}

// Several hooks for one rid run in order, one for each modal dialog that takes a hook.
void on_modal_dialog(long rid, std::function<void(WINDOW)> fn) { g_dialog_hooks[rid].push_back(std::move(fn)); }

// ---- injection --------------------------------------------------------------

static QAction* action_of(WINDOW win, MENU_TAG tag) {
  Obj* o = find(win);
  if (!o) return nullptr;
  auto it = o->menu.find(tag);
  return it == o->menu.end() ? nullptr : it->second;
}

// Enabled along the whole path of submenus, as a user would reach it.
static bool reachable(QAction* a) {
  if (!a || !a->isEnabled()) return false;
  for (QObject* p = a->parent(); p; p = p->parent()) {
    if (auto* m = qobject_cast<QMenu*>(p)) {
      if (!m->menuAction()->isEnabled()) return false;
    }
  }
  return true;
}

// An action that owns a submenu is only a menu header, so it is refused. trigger() emits triggered
// exactly as a user's choice would.
bool menu(WINDOW win, MENU_TAG tag) {
  QAction* a = action_of(win, tag);
  if (!reachable(a) || a->menu()) return false;
  a->trigger();
  return true;
}

bool menu_exists(WINDOW win, MENU_TAG tag) { return action_of(win, tag) != nullptr; }
bool menu_enabled(WINDOW win, MENU_TAG tag) {
  QAction* a = action_of(win, tag);
  return a && a->isEnabled();
}
bool menu_checked(WINDOW win, MENU_TAG tag) {
  QAction* a = action_of(win, tag);
  return a && a->isChecked();
}

// Skips submenu headers. Each path is built by prepending every enclosing menu's title, with '&'
// mnemonic marks removed. Example: an "&Open" item under "&File" gives "File > Open". The order
// follows the o->menu map.
std::vector<std::string> menu_paths(WINDOW win) {
  std::vector<std::string> out;
  Obj* o = find(win);
  if (!o) return out;
  auto plain = [](const QString& t) { return QString(t).remove(QLatin1Char('&')).toStdString(); };
  for (const auto& entry : o->menu) {
    QAction* a = entry.second;
    if (!a || a->menu()) continue;
    std::string path = plain(a->text());
    for (QObject* p = a->parent(); p; p = p->parent())
      if (auto* m = qobject_cast<QMenu*>(p)) path = plain(m->title()) + " > " + path;
    out.push_back(path);
  }
  return out;
}

static QWidget* ctl_widget(WINDOW win, int id) {
  Obj* c = control_of(win, id);
  return c ? c->widget.data() : nullptr;
}

// click() runs the button's full press, release and click signals, and toggles a checkable button.
bool press(WINDOW win, int ctl_id) {
  auto* b = qobject_cast<QAbstractButton*>(ctl_widget(win, ctl_id));
  if (!b || !b->isEnabled()) return false;
  b->click();
  return true;
}

// selectAll followed by insert replaces the whole text. The bytes are read as Latin-1. The
// FocusOut event is only sent; real keyboard focus does not move.
bool edit(WINDOW win, int ctl_id, const std::string& text, bool leave_focus) {
  auto* e = qobject_cast<QLineEdit*>(ctl_widget(win, ctl_id));
  if (!e || !e->isEnabled()) return false;
  e->selectAll();
  e->insert(QString::fromLatin1(text.c_str()));  // emits textEdited like typing
  if (leave_focus) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(e, &out);
  }
  return true;
}

// The index must lie in [0, count). Selection is set directly, and the pressed and double-click
// signals are emitted by hand, so handlers connected to them run without any mouse event.
bool list_click(WINDOW win, int ctl_id, int index, bool dbl) {
  auto* l = qobject_cast<QListWidget*>(ctl_widget(win, ctl_id));
  if (!l || !l->isEnabled() || index < 0 || index >= l->count()) return false;
  QListWidgetItem* it = l->item(index);
  l->setCurrentItem(it);
  it->setSelected(true);
  emit l->itemPressed(it);
  if (dbl) emit l->itemDoubleClicked(it);
  return true;
}

// For HVSCROLL the bar belongs to the control ctl_id; otherwise it is the window's own bar and
// ctl_id is ignored. A disabled or missing bar gives false.
bool scroll(WINDOW win, SCROLL_TYPE t, SCROLL_CONTROL what, int pos, int ctl_id) {
  Sbar* s = nullptr;
  if (t == HVSCROLL) {
    Obj* c = control_of(win, ctl_id);
    s = c ? sbar_for(c->h, HVSCROLL) : nullptr;
  } else {
    s = sbar_for(win, t);
  }
  if (!s || !s->bar || !s->bar->isEnabled()) return false;
  QScrollBar* b = s->bar;
  switch (what) {
    case SC_LINE_UP: b->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
    case SC_LINE_DOWN: b->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
    case SC_PAGE_UP: b->triggerAction(QAbstractSlider::SliderPageStepSub); break;
    case SC_PAGE_DOWN: b->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
    // THUMBTRACK leaves the slider held down, as during a drag. THUMB also releases it, which
    // emits sliderReleased.
    case SC_THUMBTRACK:
      b->setSliderDown(true);
      b->setSliderPosition(pos);
      break;
    case SC_THUMB:
      b->setSliderDown(true);
      b->setSliderPosition(pos);
      b->setSliderDown(false);
      break;
    default: return false;
  }
  return true;
}

// The event goes straight to the client widget, not to any child under the point.
bool mouse(WINDOW win, EVENT_TYPE type, int h, int v, int button) {
  Obj* o = find(win);
  if (!o || !o->client) return false;
  QEvent::Type qt;
  switch (type) {
    case E_MOUSE_DOWN: qt = QEvent::MouseButtonPress; break;
    case E_MOUSE_UP: qt = QEvent::MouseButtonRelease; break;
    case E_MOUSE_MOVE: qt = QEvent::MouseMove; break;
    case E_MOUSE_DBL: qt = QEvent::MouseButtonDblClick; break;
    default: return false;
  }
  // 1 maps to right, 2 to middle, and any other value to left.
  Qt::MouseButton b = button == 1 ? Qt::RightButton : button == 2 ? Qt::MiddleButton : Qt::LeftButton;
  QPointF local(h, v);
  QPointF global = o->client->mapToGlobal(local);
  // Move carries no button. Up names the released button with no buttons held. Down and
  // double-click name the button as both the cause and the held state.
  QMouseEvent ev(qt, local, local, global, type == E_MOUSE_MOVE ? Qt::NoButton : b,
                 type == E_MOUSE_UP ? Qt::NoButton : (type == E_MOUSE_MOVE ? Qt::NoButton : b), Qt::NoModifier);
  QApplication::sendEvent(o->client, &ev);
  return true;
}

bool wheel(WINDOW win, int h, int v, int dy, int dx, bool shift) {
  Obj* o = find(win);
  if (!o || !o->client) return false;
  const QPoint local(h, v);
  const QPointF global = o->client->mapToGlobal(QPointF(local));
  QWidget* target = o->client->childAt(local);
  if (!target) target = o->client;
  // Qt hands a real wheel that a widget ignores on to its parents, but never
  // a sent one; walk up to the client area as a real one would go.
  for (QPointer<QWidget> w = target; w;) {
    // The delta is in angle units, dy vertical and dx horizontal, with no pixel delta. The
    // position is remapped for each widget on the way up.
    QWheelEvent ev(w->mapFromGlobal(global), global, QPoint(), QPoint(dx, dy), Qt::NoButton,
                   shift ? Qt::ShiftModifier : Qt::NoModifier, Qt::NoScrollPhase, false);
    ev.setAccepted(true);
    const bool handled = QApplication::sendEvent(w, &ev);
    // Also stops when a handler destroyed the window. QPointer turns w null if the widget itself
    // was deleted. The function returns true even when no widget accepted the wheel.
    if ((handled && ev.isAccepted()) || !find(win) || w == o->client) break;
    w = w->parentWidget();
  }
  return true;
}

bool close(WINDOW win) {
  Obj* o = find(win);
  if (!o || o->kind != Kind::TopLevel || !o->frame) return false;
  // close() sends a close event, so whether the window actually goes depends on its handlers.
  o->frame->close();
  return true;
}

bool resize(WINDOW win, int width, int height) {
  Obj* o = find(win);
  if (!o || o->kind != Kind::TopLevel) return false;
  RCT r;
  xvt_vobj_get_outer_rect(win, &r);
  // The values set here are all overwritten below.
  RCT c{r.top, r.left, short(r.top + height), short(r.left + width)};
  // Keep the window where it is: move by its client origin.
  QPoint origin = o->client->mapToGlobal(QPoint(0, 0));
  QPoint task(0, 0);
  // Coordinates are relative to the task window's client origin, except for the task window
  // itself, which uses screen origin (0, 0). Example: client origin (300, 200), task client origin
  // (0, 40), size 400x300 gives left 300, top 160, right 700, bottom 460.
  if (Obj* t = find(task_window()); t && t->client && win != task_window()) task = t->client->mapToGlobal(QPoint(0, 0));
  c.left = short(origin.x() - task.x());
  c.top = short(origin.y() - task.y());
  c.right = short(c.left + width);
  c.bottom = short(c.top + height);
  // WSF_SIZE is set for the move so that a fixed-size window can be resized too, then cleared
  // again if the window lacked it.
  bool fixed = !(o->flags & WSF_SIZE);
  o->flags |= WSF_SIZE;
  xvt_vobj_move(win, &c);
  if (fixed) o->flags &= ~long(WSF_SIZE);
  return true;
}

bool quit(bool query) {
  if (!task_window()) return false;
  send_quit(query);
  return true;
}

bool help(WINDOW win) {
  if (!find(win)) return false;
  EVENT ev{};
  ev.type = E_HELP;
  ev.v.help.obj = win;
  dispatch(win, &ev);
  return true;
}

bool font(WINDOW win, const std::string& family, long size) {
  if (!find(win)) return false;
  // The answer joins the back of the Font queue, so any Font answers queued earlier are consumed
  // first.
  answer_font(family, size);
  xvti::choose_font_and_send(win);
  return true;
}

void send(WINDOW win, EVENT ev) { dispatch(win, &ev); }

// ---- time ---------------------------------------------------------------------

void pump() {
  // Each round processes events, forces deleteLater deletions, runs the library's posted work, and
  // processes events again. The loop ends once a round and a second check both run no posted work.
  // The cap of 200 rounds stops work that keeps reposting itself.
  for (int round = 0; round < 200; ++round) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    bool ran = run_posted();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (!ran && !run_posted()) break;
  }
}

// pump is passed to advance_clock as a callback.
void advance_ms(long ms) { advance_clock(ms, [] { pump(); }); }
long now_ms() { return clock_now(); }

// ---- introspection ----------------------------------------------------------------

std::vector<WINDOW> windows() {
  // A window closed inside a nested loop is gone for the user already.
  std::vector<WINDOW> out;
  // live(true) may still list windows that xvt_vobj_is_valid no longer accepts; those are dropped.
  for (WINDOW w : live(true))
    if (xvt_vobj_is_valid(w)) out.push_back(w);
  return out;
}

std::vector<WINDOW> windows_of(long rid) {
  std::vector<WINDOW> out;
  for (WINDOW w : live(true))
    if (Obj* o = find(w); o && o->rid == rid && o->type != W_TASK && !o->destroy_pending) out.push_back(w);
  return out;
}

WINDOW find_window(long rid) {
  auto v = windows_of(rid);
  // Returns the last matching window in live order, or NULL_WIN when none match.
  return v.empty() ? NULL_WIN : v.back();
}

bool info(WINDOW w, WinInfo* out) {
  Obj* o = find(w);
  if (!o || !out) return false;
  out->win = w;
  out->rid = o->rid;
  out->type = o->type;
  out->title = title_of(o);
  out->data = o->data;
  QWidget* x = o->kind == Kind::TopLevel ? static_cast<QWidget*>(o->frame.data()) : o->widget.data();
  // Uses isHidden, so a widget not hidden itself counts as visible even while a parent is hidden.
  out->visible = x && !x->isHidden();
  out->enabled = x && x->isEnabled();
  out->parent = o->parent;
  xvt_vobj_get_outer_rect(w, &out->outer);
  xvt_vobj_get_client_rect(w, &out->client);
  // screen_outer is filled only for top-level windows with a frame; otherwise it keeps whatever
  // the caller put there.
  if (o->kind == Kind::TopLevel && o->frame) {
    const QRect g = xvti::outer_on_screen(o);
    xvt_rect_set(&out->screen_outer, short(g.left()), short(g.top()), short(g.left() + g.width()),
                 short(g.top() + g.height()));
  }
  out->menu_bar_id = o->menu_bar_id;
  return true;
}

std::vector<WINDOW> controls(WINDOW win) {
  Obj* o = find(win);
  return o ? o->ctls : std::vector<WINDOW>{};
}

std::vector<EVENT_TYPE> events_of(WINDOW w) {
  auto it = g_events.find(w);
  return it == g_events.end() ? std::vector<EVENT_TYPE>{} : it->second;
}

void clear_events() { g_events.clear(); }

std::string shown(WINDOW win, int ctl_id) {
  // ctl_id 0 means the window itself. Labels, which are never top-level windows, go through
  // static_text_shown.
  Obj* o = ctl_id == 0 ? find(win) : control_of(win, ctl_id);
  if (auto* l = o && o->kind != Kind::TopLevel ? qobject_cast<QLabel*>(o->widget.data()) : nullptr)
    return static_text_shown(l).toUtf8().toStdString();
  return o ? shown_of(o).toUtf8().toStdString() : std::string();
}

std::string tooltip(WINDOW win, int ctl_id) {
  QWidget* w = ctl_widget(win, ctl_id);
  return w ? w->toolTip().toUtf8().toStdString() : std::string();
}

std::string text(WINDOW win, int ctl_id) {
  Obj* c = control_of(win, ctl_id);
  return c ? title_of(c) : std::string();
}

bool checked(WINDOW win, int ctl_id) {
  Obj* c = control_of(win, ctl_id);
  return c && xvt_ctl_is_checked(c->h);
}

bool enabled(WINDOW win, int ctl_id) {
  QWidget* w = ctl_widget(win, ctl_id);
  return w && w->isEnabled();
}

bool visible(WINDOW win, int ctl_id) {
  QWidget* w = ctl_widget(win, ctl_id);
  return w && !w->isHidden();
}

// Reports the widget's sizeHint. Null output pointers are skipped.
bool needed_size(WINDOW win, int ctl_id, int* width, int* height) {
  QWidget* w = ctl_widget(win, ctl_id);
  if (!w) return false;
  const QSize hint = w->sizeHint();
  if (width) *width = hint.width();
  if (height) *height = hint.height();
  return true;
}

// -1 means no such object, both here and in back_color.
long text_color(WINDOW ctl) {
  Obj* c = find(ctl);
  return c ? c->fg : -1;
}

long back_color(WINDOW ctl) {
  Obj* c = find(ctl);
  return c ? c->bg : -1;
}

std::vector<std::string> list_items(WINDOW win, int ctl_id) {
  std::vector<std::string> out;
  if (auto* l = qobject_cast<QListWidget*>(ctl_widget(win, ctl_id)))
    for (int i = 0; i < l->count(); ++i) out.push_back(item_bytes(l->item(i)));
  return out;
}

// Returns the first selected row, or -1 when nothing is selected or there is no list.
int list_selection(WINDOW win, int ctl_id) {
  if (auto* l = qobject_cast<QListWidget*>(ctl_widget(win, ctl_id)))
    for (int i = 0; i < l->count(); ++i)
      if (l->item(i)->isSelected()) return i;
  return -1;
}

std::vector<std::string> tx_pars(TXEDIT tx) { return tx_paragraphs(tx); }
std::vector<std::string> tx_shown(TXEDIT tx) { return tx_shown_lines(tx); }

int tx_cut_width(TXEDIT tx) { return tx_hidden_width(tx); }

std::string tx_font_family(TXEDIT tx) {
  const s_xvt_font* f = tx_font(tx);
  return f ? f->family : std::string();
}

long tx_font_size(TXEDIT tx) {
  const s_xvt_font* f = tx_font(tx);
  return f ? f->size : 0;
}

bool tx_ctrl_key(TXEDIT tx, char letter) {
  Obj* o = find(WINDOW(tx));
  auto* e = o && o->type == WO_TE ? qobject_cast<QPlainTextEdit*>(o->widget.data()) : nullptr;
  if (!e || !std::isalpha(static_cast<unsigned char>(letter))) return false;
  // Example: 'c' gives Qt::Key_C with text 0x63 & 0x1F = 3, the control character a real Ctrl+C
  // produces.
  const int key = Qt::Key_A + (std::toupper(static_cast<unsigned char>(letter)) - 'A');
  const QString text(QChar(char16_t(letter & 0x1F)));
  QKeyEvent down(QEvent::KeyPress, key, Qt::ControlModifier, text);
  QApplication::sendEvent(e, &down);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::ControlModifier, text);
  QApplication::sendEvent(e, &up);
  return true;
}

// Setting an empty QMimeData clears every format; the clipboard takes ownership of the object.
void empty_clipboard() { QGuiApplication::clipboard()->setMimeData(new QMimeData); }

void set_clipboard_text(const std::string& text) {
  QGuiApplication::clipboard()->setText(QString::fromUtf8(text.c_str()));
}

// min, max and prop come from the library's record; pos comes from the live Qt bar. exists stays
// false when there is no bar.
SbarInfo sbar(WINDOW w, SCROLL_TYPE t) {
  SbarInfo i;
  Sbar* s = sbar_for(w, t);
  if (!s) return i;
  i.exists = true;
  i.min = s->min;
  i.max = s->max;
  i.prop = s->prop;
  i.pos = s->bar->value();
  return i;
}

std::vector<TimerInfo> timers() {
  std::vector<TimerInfo> out;
  // Each entry's four values are copied in order, the second cast to WINDOW.
  for (auto& t : timer_list()) out.push_back({t[0], WINDOW(t[1]), t[2], t[3]});
  return out;
}

size_t held_objects() { return xvti::held_objects(); }

// Counts every top-level Frame still alive, hidden or not.
size_t held_frames() {
  size_t n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (dynamic_cast<Frame*>(w)) ++n;
  return n;
}

int busy_cursor_calls() { return g_busy; }

int help_views() { return g_help_views; }

const std::vector<BoxPlaced>& boxes_placed() { return g_boxes; }

XVT_PALETTE window_palette(WINDOW w) {
  Obj* o = find(w);
  return o ? o->palette : nullptr;
}

std::string font_sel_family(WINDOW w) {
  Obj* o = find(w);
  return o && o->has_font_sel ? o->font_sel.family : std::string();
}

// ---- pixels ---------------------------------------------------------------------

namespace {

// A null image gives an empty Capture. Pixels are stored row by row at y * width + x, with the
// alpha byte masked off.
Capture capture_of(const QImage& b) {
  Capture c;
  if (b.isNull()) return c;
  QImage img = b.convertToFormat(QImage::Format_RGB32);
  c.width = img.width();
  c.height = img.height();
  c.px.resize(size_t(c.width) * size_t(c.height));
  for (int y = 0; y < c.height; ++y) {
    auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
    for (int x = 0; x < c.width; ++x) c.px[size_t(y) * size_t(c.width) + size_t(x)] = row[x] & 0xFFFFFFu;
  }
  return c;
}

// The Qt bar behind a window's bar (HSCROLL/VSCROLL) or a scroll-bar
// control (HVSCROLL, ctl_id).
QScrollBar* qt_bar(WINDOW win, SCROLL_TYPE t, int ctl_id) {
  if (t != HVSCROLL) {
    Sbar* s = sbar_for(win, t);
    return s ? s->bar : nullptr;
  }
  Obj* c = control_of(win, ctl_id);
  // For a scroll-bar control, the control's widget itself is the QScrollBar.
  return c ? qobject_cast<QScrollBar*>(c->widget.data()) : nullptr;
}

}  // namespace

Capture grab(WINDOW win) { return capture_of(backbuffer(win)); }

// Reads what the window's backing store last held for the bar's rectangle, mapped into top-level
// coordinates. Returns an empty Capture when the store is not image-backed.
Capture bar_shown(WINDOW win, SCROLL_TYPE t, int ctl_id) {
  QScrollBar* b = qt_bar(win, t, ctl_id);
  QWidget* top = b ? b->window() : nullptr;
  QBackingStore* store = top ? top->backingStore() : nullptr;
  QPaintDevice* device = store ? store->paintDevice() : nullptr;
  if (!device || device->devType() != QInternal::Image) return Capture{};
  const QImage& shown = *static_cast<QImage*>(device);
  return capture_of(shown.copy(QRect(b->mapTo(top, QPoint(0, 0)), b->size())));
}

Capture bar_painted_plainly(WINDOW win, SCROLL_TYPE t, int ctl_id) {
  QScrollBar* b = qt_bar(win, t, ctl_id);
  if (!b) return Capture{};
  // A bar in the same place and state, of the application's style, painted
  // over what its parent paints there.
  QWidget* parent = b->parentWidget();
  // The temporary bar is a child of the same parent and is destroyed on return.
  QScrollBar plain(b->orientation(), parent);
  plain.setGeometry(b->geometry());
  plain.setRange(b->minimum(), b->maximum());
  plain.setPageStep(b->pageStep());
  plain.setSingleStep(b->singleStep());
  plain.setValue(b->value());
  plain.setEnabled(b->isEnabled());
  QImage out(b->size(), QImage::Format_RGB32);
  // The parent's background for the bar's area is drawn first, then the plain bar over it.
  parent->render(&out, QPoint(), QRegion(b->geometry()), QWidget::DrawWindowBackground);
  plain.render(&out, QPoint(), QRegion(), QWidget::RenderFlags());
  return capture_of(out);
}

std::vector<std::string> draw_log(WINDOW win) {
  Obj* o = find(win);
  return o ? o->draw_log : std::vector<std::string>{};
}

std::vector<TextDrawn> texts_drawn(WINDOW win) {
  std::vector<TextDrawn> out;
  if (Obj* o = find(win))
    for (const auto& t : o->text_log) out.push_back(TextDrawn{t.text, t.x, t.y, t.box});
  return out;
}

// ---- faults -------------------------------------------------------------------------

void fail_nth(Fault kind, int n) {
  FaultKind k = FaultKind::MemZalloc;
  switch (kind) {
    case Fault::MemZalloc: k = FaultKind::MemZalloc; break;
    case Fault::ImageCreate: k = FaultKind::ImageCreate; break;
    case Fault::PaletteCreate: k = FaultKind::PaletteCreate; break;
    case Fault::SlistCreate: k = FaultKind::SlistCreate; break;
    case Fault::ListAdd: k = FaultKind::ListAdd; break;
    case Fault::TxAddPar: k = FaultKind::TxAddPar; break;
    case Fault::CtlCreate: k = FaultKind::CtlCreate; break;
  }
  if (n <= 0) g_faults.erase(k);
  else g_faults[k] = n;
}

// Hands severity, id and text unchanged to the internal error delivery and returns its result.
int deliver_error(int severity, XVT_ERRID id, const std::string& text) {
  return xvti::deliver_error(severity, id, text);
}

}  // namespace xvtq

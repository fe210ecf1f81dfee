// xvt_core.cpp - the handle registry, posted work, dispatch, the lifetime of
// windows (destruction, and destruction deferred past nested loops) and the
// application with its event loop.
//
// Every toolkit object is an Obj in one registry keyed by an integer handle
// from a counter, so handles are never reused and a destroyed handle is
// simply absent.  Destroyed objects move to a graveyard freed only when no
// handler is on the stack, so code that still holds an Obj* after a dispatch
// never reads freed memory (it re-finds by handle to learn whether the
// object survived).
//
// The rest of the layer: conversions of text and colours (xvt_convert.cpp),
// window widgets and creation (xvt_window.cpp), placement on the screen and
// window geometry (xvt_screen.cpp), resources and menus (xvt_res.cpp),
// controls and list boxes (xvt_ctl.cpp), scroll bars (xvt_sbar.cpp), window
// titles, visibility and focus (xvt_vobj.cpp), timers and the virtual clock
// (xvt_timer.cpp).
#include "xvt_internal.h"
#include "xvt_qt.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QSessionManager>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <deque>

namespace xvti {

// ---- registry ----------------------------------------------------------------

namespace {
std::map<WINDOW, std::unique_ptr<Obj>> g_objs;  // ordered by handle = creation
std::vector<std::unique_ptr<Obj>> g_dead;        // freed when nothing can hold them
WINDOW g_next = 0;
WINDOW g_task = NULL_WIN;
int g_depth = 0;                                 // handlers on the stack
std::deque<std::function<void()>> g_tasks;
bool g_kick_armed = false;
XVT_ERRMSG_HANDLER g_errh = nullptr;
XVT_HELP_HOOK g_helph = nullptr;
XVT_SETTLED_HOOK g_settled = nullptr;

// Nested loops: the newest handle made before each began (NULL_WIN for one
// begun outside every handler) and the handler depth it runs at, innermost
// last; and windows whose destruction waits.
struct LoopMark {
  WINDOW mark;
  int depth;
};
std::vector<LoopMark> g_loop_marks;
std::vector<WINDOW> g_pending_destroy;

bool g_running = false;
bool g_quit_requested = false;
bool g_app_destroying = false;
bool g_app_destroy_pending = false;  // asked for inside a nested loop
bool g_allow_quit = false;
int g_argc = 1;
char g_argv0[] = "quorvel";
char* g_argv_default[] = {g_argv0, nullptr};
QApplication* g_own_app = nullptr;
}  // namespace

Obj* find(WINDOW h) {
  if (h == NULL_WIN) return nullptr;
  auto it = g_objs.find(h);
  return it == g_objs.end() ? nullptr : it->second.get();
}

Obj* make(Kind kind) {
  auto o = std::make_unique<Obj>();
  o->h = ++g_next;
  o->kind = kind;
  Obj* p = o.get();
  g_objs[p->h] = std::move(o);
  return p;
}

std::vector<WINDOW> live(bool top_only) {
  std::vector<WINDOW> out;
  for (auto& [h, o] : g_objs)
    if (!top_only || o->kind == Kind::TopLevel) out.push_back(h);
  return out;
}

WINDOW task_window() { return find(g_task) ? g_task : NULL_WIN; }

void set_task_window(WINDOW h) { g_task = h; }

void bury(WINDOW h) {
  auto it = g_objs.find(h);
  if (it == g_objs.end()) return;
  g_dead.push_back(std::move(it->second));
  g_objs.erase(it);
  post([] {});  // frees the graveyard once no handler runs
}

// Frees the graveyard when no handler runs.  Inside a nested loop with no
// handler above it, what was made inside the loop (newer than its mark) and
// has died there goes too: only code of the loop itself could have held it,
// and that has returned.  A loop that offers one file after another in a
// modal dialog then holds one dialog at a time, not every dialog it showed.
static void free_dead() {
  if (g_depth == 0) {
    g_dead.clear();
    return;
  }
  if (g_loop_marks.empty()) return;
  const LoopMark inner = g_loop_marks.back();
  if (inner.mark == NULL_WIN || inner.depth != g_depth) return;
  auto born_inside = [&](const std::unique_ptr<Obj>& o) { return o->h > inner.mark; };
  auto first = std::stable_partition(g_dead.begin(), g_dead.end(), [&](auto& o) { return !born_inside(o); });
  for (auto it = first; it != g_dead.end(); ++it)
    if ((*it)->kind == Kind::TopLevel && (*it)->frame) delete (*it)->frame.data();  // its deferred delete is not due yet in a loop
  g_dead.erase(first, g_dead.end());
}

WINDOW newest_handle() { return g_next; }

size_t held_objects() { return g_objs.size() + g_dead.size(); }

// ---- posted work ---------------------------------------------------------------

static void run_tasks_once() {
  std::deque<std::function<void()>> batch;
  batch.swap(g_tasks);
  for (auto& fn : batch) fn();
  free_dead();
}

static void kick() {
  if (test_mode() || g_kick_armed || !QCoreApplication::instance()) return;
  g_kick_armed = true;
  QTimer::singleShot(0, [] {
    g_kick_armed = false;
    run_tasks_once();
    if (!g_tasks.empty()) kick();
  });
}

void post(std::function<void()> fn) {
  g_tasks.push_back(std::move(fn));
  kick();
}

// Runs posted work; returns true when any ran.  Used by the test pump.
bool run_posted() {
  if (g_tasks.empty()) {
    free_dead();
    return false;
  }
  run_tasks_once();
  return true;
}

// ---- dispatch --------------------------------------------------------------------

// The settled hook runs as a handler would: a modal box it shows runs its
// own loop, and what that loop dispatches is not outermost, so the hook is
// never re-entered and the graveyard waits until it is done.
static void run_settled_hook() {
  if (!g_settled || g_depth != 0) return;
  ++g_depth;
  g_settled();
  --g_depth;
}

static void destroy_pending_windows();  // below

void dispatch(WINDOW h, EVENT* ev) {
  if (!find(h) || !ev) return;
  // Whatever was left by code outside any handler comes before this event.
  run_settled_hook();
  Obj* o = find(h);
  if (!o || !o->eh) return;
  if ((o->destroying || o->destroy_pending) && ev->type != E_DESTROY) return;
  EVENT_HANDLER eh = o->eh;
  ++g_depth;
  record_event(h, ev->type);
  bool pass = true;
  if (g_helph) pass = g_helph(nullptr, h, ev) != 0;
  if (pass && find(h)) eh(h, ev);
  --g_depth;
  run_settled_hook();
  destroy_pending_windows();
}

void send_control(WINDOW ctl, const CONTROL_INFO& ci) {
  Obj* c = find(ctl);
  if (!c || c->destroying) return;
  EVENT ev{};
  ev.type = E_CONTROL;
  ev.v.ctl.id = c->ctl_id;
  ev.v.ctl.ci = ci;
  ev.v.ctl.ci.win = ctl;
  ev.v.ctl.ci.type = c->type;
  dispatch(c->parent, &ev);
}

// ---- destroy --------------------------------------------------------------------------------

static void destroy_control(WINDOW h) {
  Obj* c = find(h);
  if (!c || c->destroying) return;
  c->destroying = true;
  if (c->on_destroy) {
    ++g_depth;
    auto fn = std::move(c->on_destroy);
    fn();
    --g_depth;
  }
  c = find(h);
  if (!c) return;
  if (Obj* p = find(c->parent)) {
    auto& v = p->ctls;
    v.erase(std::remove(v.begin(), v.end(), h), v.end());
  }
  if (c->widget) {
    c->widget->hide();
    c->widget->deleteLater();
  }
  bury(h);
}

NestedLoop::NestedLoop() : NestedLoop(g_next) {}

NestedLoop::NestedLoop(WINDOW made_before) {
  // A loop begun outside every handler holds no state across it.
  g_loop_marks.push_back({g_depth > 0 ? made_before : NULL_WIN, g_depth});
}

NestedLoop::~NestedLoop() {
  free_dead();
  g_loop_marks.pop_back();
}

bool destroy_waits(WINDOW h) {
  if (g_app_destroying) return false;
  for (const LoopMark& m : g_loop_marks)
    if (m.mark != NULL_WIN && h <= m.mark) return true;
  return false;
}

static void destroy_top(WINDOW h, bool silent);

// Destructions that waited for nested loops, once no handler is left on the
// stack, in the order they were asked for.
static void destroy_pending_windows() {
  if (g_depth != 0) return;
  std::vector<WINDOW> due;
  due.swap(g_pending_destroy);
  for (WINDOW h : due) {
    Obj* o = find(h);
    if (!o || !o->destroy_pending) continue;
    o->destroy_pending = false;
    destroy_top(h, false);
  }
  if (g_app_destroy_pending && g_depth == 0) xvt_app_destroy();
}

// Whether a nested loop runs above a handler that is still on the stack:
// that handler reads its window's state again once the loop returns.
static bool handlers_below_a_loop() {
  for (const LoopMark& m : g_loop_marks)
    if (m.depth > 0) return true;
  return false;
}

static void destroy_top(WINDOW h, bool silent) {
  Obj* o = find(h);
  if (!o || o->destroying) return;
  if (!silent && destroy_waits(h)) {
    if (o->destroy_pending) return;
    // Gone for the user and the application; the handlers below the loop
    // keep the state they read until they return.
    o->destroy_pending = true;
    g_pending_destroy.push_back(h);
    drop_timers_of(h);
    if (o->loop) o->loop->quit();
    if (o->frame) o->frame->hide();
    return;
  }
  o->destroying = true;
  if (!silent) {
    EVENT ev{};
    ev.type = E_DESTROY;
    dispatch(h, &ev);
  }
  o = find(h);
  if (!o) return;
  std::vector<WINDOW> ctls = o->ctls;
  for (WINDOW c : ctls) destroy_control(c);
  drop_timers_of(h);
  if (o->loop) o->loop->quit();
  if (o->frame) {
    o->frame->hide();
    o->frame->deleteLater();
  }
  if (h == g_task) g_task = NULL_WIN;
  bury(h);
}

// Tears every window down without events (tests between cases).
void destroy_all_silently() {
  g_pending_destroy.clear();
  g_app_destroy_pending = false;
  std::vector<WINDOW> tops = live(true);
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) destroy_top(*it, true);
  g_running = false;
  g_tasks.clear();
  free_dead();
  if (QCoreApplication::instance()) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool app_running_now() { return g_running; }
XVT_ERRMSG_HANDLER error_handler() { return g_errh; }

}  // namespace xvti

using namespace xvti;

extern "C" void xvt_vobj_destroy(WINDOW w) {
  Obj* o = find(w);
  if (!o) return;
  if (o->kind == Kind::Control) {
    destroy_control(w);
    return;
  }
  if (w == g_task && !g_app_destroying) {
    xvt_app_destroy();
    return;
  }
  destroy_top(w, false);
}

extern "C" BOOLEAN xvt_vobj_is_valid(WINDOW w) {
  Obj* o = find(w);
  return o && !o->destroy_pending ? TRUE : FALSE;
}

extern "C" long xvt_vobj_get_data(WINDOW w) {
  Obj* o = find(w);
  return o ? o->data : 0;
}

extern "C" void xvt_vobj_set_data(WINDOW w, long data) {
  if (Obj* o = find(w)) o->data = data;
}

extern "C" long xvt_vobj_get_attr(WINDOW w, long attr) {
  if (w == NULL_WIN) {
    if (attr == ATTR_TASK_WIN) return task_window();
    if (attr == ATTR_ERRMSG_HANDLER) return reinterpret_cast<long>(g_errh);
    if (attr == ATTR_HELP_HOOK) return reinterpret_cast<long>(g_helph);
    return 0;
  }
  Obj* o = find(w);
  if (!o) return 0;
  if (attr == ATTR_BACK_COLOR) return long(COLOR_WHITE);
  return 0;
}

extern "C" void xvt_vobj_set_attr(WINDOW w, long attr, long value) {
  if (w != NULL_WIN) return;
  if (attr == ATTR_ERRMSG_HANDLER) g_errh = reinterpret_cast<XVT_ERRMSG_HANDLER>(value);
  else if (attr == ATTR_HELP_HOOK) g_helph = reinterpret_cast<XVT_HELP_HOOK>(value);
}

// ---- application -----------------------------------------------------------------------------

namespace xvti {
void capture_default_dir();  // xvt_fsys.cpp

namespace {

// Shift with the wheel scrolls sideways in every window that can scroll
// sideways: the wheel is handed on as a horizontal one, without the Shift,
// to whatever widget is under it (the client area, a text view, the table
// control), which scrolls its horizontal bar as it would for a sideways
// wheel.  Qt's own scroll areas would otherwise take Shift as "a page at a
// time" on the vertical bar, so windows would differ by what they hold.
class ShiftWheelRule : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* target, QEvent* e) override {
    if (e->type() != QEvent::Wheel || !target->isWidgetType()) return false;
    auto* w = static_cast<QWheelEvent*>(e);
    if (!(w->modifiers() & Qt::ShiftModifier) || w->angleDelta().x() != 0 || w->angleDelta().y() == 0)
      return false;
    QWheelEvent sideways(w->position(), w->globalPosition(), QPoint(w->pixelDelta().y(), 0),
                         QPoint(w->angleDelta().y(), 0), w->buttons(), w->modifiers() & ~Qt::ShiftModifier,
                         w->phase(), w->inverted(), w->source());
    sideways.setAccepted(false);
    QCoreApplication::sendEvent(target, &sideways);
    // Not taken (no horizontal bar here): a real wheel goes on to the parent.
    e->setAccepted(sideways.isAccepted());
    return true;
  }
};

}  // namespace

void install_input_rules(QApplication* app) {
  static QPointer<QApplication> done;
  if (!app || done == app) return;
  done = app;
  app->installEventFilter(new ShiftWheelRule(app));
  install_foreign_placement(app);
}

QApplication* ensure_app(int argc, char** argv) {
  if (auto* a = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    install_input_rules(a);
    return a;
  }
  static std::vector<char*> args;
  if (argv && argc > 0) {
    args.assign(argv, argv + argc);
  } else {
    args.assign(g_argv_default, g_argv_default + 1);
  }
  args.push_back(nullptr);
  g_argc = int(args.size() - 1);
  g_own_app = new QApplication(g_argc, args.data());
  install_input_rules(g_own_app);
  return g_own_app;
}

// A session-end request: ask the task window, quit when it allows.
static void quit_request(bool query) {
  WINDOW t = task_window();
  if (!t) return;
  g_allow_quit = false;
  EVENT ev{};
  ev.type = E_QUIT;
  ev.v.query = query ? TRUE : FALSE;
  dispatch(t, &ev);
  if (query && g_allow_quit && g_running) xvt_app_destroy();
}

void send_quit(bool query) { quit_request(query); }
}  // namespace xvti

extern "C" void xvt_app_create(int argc, char** argv, unsigned long flags, EVENT_HANDLER task_eh,
                               XVT_CONFIG* config) {
  QApplication* app = ensure_app(argc, argv);
  app->setQuitOnLastWindowClosed(false);
  capture_default_dir();
  g_running = true;
  g_quit_requested = false;
  if (config && config->appl_name) QCoreApplication::setApplicationName(text_of(config->appl_name));
  static QApplication* connected = nullptr;
  if (connected != app) {
    connected = app;
    // A session-end request asks the task window whether it may quit.
    QObject::connect(app, &QGuiApplication::commitDataRequest, app, [](QSessionManager& m) {
      quit_request(m.allowsInteraction());
      if (g_running) m.cancel();
    });
  }

  WIN_DEF def{};
  def.rid = 0;
  def.wtype = W_TASK;
  xvt_rect_set(&def.rct, 0, 0, 1200, 860);
  def.flags = WSF_SIZE | WSF_CLOSE;
  def.title = const_cast<char*>(config && config->taskwin_title ? config->taskwin_title : "");
  def.menu_bar_id = config ? config->menu_bar_ID : 0;
  WINDOW t = create_top(&def, W_TASK, NULL_WIN, task_eh, 0);
  if (t == NULL_WIN) {
    g_running = false;
    return;
  }
  if (test_mode()) return;  // the tests drive the loop
  if (!g_quit_requested) app->exec();
  // An end asked for inside a nested loop whose handlers returned by a
  // path other than dispatch: the windows still get their E_DESTROY.
  if (g_app_destroy_pending) xvt_app_destroy();
  g_running = false;
  std::vector<WINDOW> left = live(true);
  for (auto it = left.rbegin(); it != left.rend(); ++it) destroy_top(*it, true);
  g_tasks.clear();
  free_dead();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  if (g_own_app == app) {
    delete g_own_app;
    g_own_app = nullptr;
  }
}

extern "C" void xvt_app_destroy(void) {
  if (g_app_destroying) return;
  // Asked for inside a nested loop (a timer's report while a question is
  // up): the program ends as a window's own close does, for the user at
  // once (every window hidden, its timers and loops stopped, every loop
  // told to return) and for the handlers below the loops once they have
  // returned, so that none reads a window its E_DESTROY has freed.
  if (handlers_below_a_loop()) {
    if (g_app_destroy_pending) return;
    g_app_destroy_pending = true;
    for (WINDOW h : live(true)) {
      Obj* o = find(h);
      if (!o) continue;
      drop_timers_of(h);
      if (o->loop) o->loop->quit();
      if (o->frame) o->frame->hide();
    }
    if (!test_mode() && QCoreApplication::instance()) QCoreApplication::exit(0);
    return;
  }
  g_app_destroy_pending = false;
  g_app_destroying = true;
  // Product windows and dialogs first, newest first; their destroy handlers
  // may close others, which then test invalid and are skipped.
  for (int round = 0; round < 100; ++round) {
    std::vector<WINDOW> tops = live(true);
    bool any = false;
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
      if (*it == g_task) continue;
      if (find(*it)) {
        destroy_top(*it, false);
        any = true;
      }
    }
    if (!any) break;
  }
  if (find(g_task)) destroy_top(g_task, false);
  g_running = false;
  g_quit_requested = true;
  g_app_destroying = false;
  if (!test_mode() && QCoreApplication::instance()) QCoreApplication::exit(0);
}

extern "C" void xvt_app_allow_quit(void) { g_allow_quit = true; }

// Input and repaints that wait now; a handler waiting on work outside the program calls it between looks.  The
// user's input goes to `only` alone, made application-modal, so that no
// other window starts or ends anything under the waiting handler.
extern "C" void xvt_app_process_pending_events(WINDOW only) {
  if (!QCoreApplication::instance()) return;
  Obj* o = find(only);
  QWidget* frame = o && o->kind == Kind::TopLevel ? o->frame.data() : nullptr;
  if (frame && frame->windowModality() != Qt::ApplicationModal) {
    const bool shown = frame->isVisible();
    if (shown) frame->hide();
    frame->setWindowModality(Qt::ApplicationModal);
    if (shown) frame->show();
  }
  const auto flags = frame ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents;
  // Only the platform's events: the layer's posted work and deferred
  // deletes wait for the loop, as they would under a modal box's.
  ++g_timers_held;
  QCoreApplication::processEvents(flags);
  --g_timers_held;
}

extern "C" void xvt_win_dispatch_event(WINDOW win, EVENT* ev) { dispatch(win, ev); }

extern "C" XVT_SETTLED_HOOK xvt_app_set_settled_hook(XVT_SETTLED_HOOK hook) {
  XVT_SETTLED_HOOK previous = g_settled;
  g_settled = hook;
  return previous;
}


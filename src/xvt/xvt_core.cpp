// xvt_core.cpp - handle registry, dispatch, the application and its event
// loop, windows and dialogs from resources, controls, menus, scroll bars and
// timers.
//
// Every toolkit object is an Obj in one registry keyed by an integer handle
// from a counter, so handles are never reused and a destroyed handle is
// simply absent.  Destroyed objects move to a graveyard freed only when no
// handler is on the stack, so code that still holds an Obj* after a dispatch
// never reads freed memory (it re-finds by handle to learn whether the
// object survived).
#include "xvt_internal.h"
#include "xvt_qt.h"

#include <QApplication>
#include <QFontMetrics>
#include <QVariant>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QExposeEvent>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEngine>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSessionManager>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QStyleFactory>
#include <QTimer>
#include <QWindow>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>

namespace xvti {

// ---- registry ----------------------------------------------------------------

namespace {
std::map<WINDOW, std::unique_ptr<Obj>> g_objs;  // ordered by handle = creation
std::vector<std::unique_ptr<Obj>> g_dead;        // freed when no handler runs
WINDOW g_next = 0;
WINDOW g_task = NULL_WIN;
int g_depth = 0;                                 // handlers on the stack
std::deque<std::function<void()>> g_tasks;
bool g_kick_armed = false;
XVT_ERRMSG_HANDLER g_errh = nullptr;
XVT_HELP_HOOK g_helph = nullptr;
XVT_SETTLED_HOOK g_settled = nullptr;

// Nested loops begun inside handlers: the newest handle that existed when
// each began (innermost last), and windows whose destruction waits.
std::vector<WINDOW> g_loop_marks;
std::vector<WINDOW> g_pending_destroy;

bool g_running = false;
bool g_quit_requested = false;
bool g_app_destroying = false;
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

static void bury(WINDOW h) {
  auto it = g_objs.find(h);
  if (it == g_objs.end()) return;
  g_dead.push_back(std::move(it->second));
  g_objs.erase(it);
  post([] {});  // frees the graveyard once no handler runs
}

static void free_dead() {
  if (g_depth == 0) g_dead.clear();
}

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

// ---- conversions -------------------------------------------------------------------

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// The control pictures of LF and CR (which a text edit shows for those
// bytes inside a paragraph) do not count as UTF-8 here: read back they
// would become LF and CR.
Code code_of(const char* s, qsizetype n) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  for (qsizetype i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int more = 0;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) more = 1;
    else if (c == 0xE0) more = 2, lo = 0xA0;
    else if (c == 0xED) more = 2, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) more = 2;
    else if (c == 0xF0) more = 3, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) more = 3;
    else if (c == 0xF4) more = 3, hi = 0x8F;
    else return Code::Latin1;
    if (n - i <= more) return Code::Latin1;
    if (p[i + 1] < lo || p[i + 1] > hi) return Code::Latin1;
    for (int k = 2; k <= more; ++k)
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return Code::Latin1;
    if (c == 0xE2 && p[i + 1] == 0x90 && (p[i + 2] == 0x8A || p[i + 2] == 0x8D)) return Code::Latin1;
    i += more + 1;
  }
  return Code::Utf8;
}

QString text_in(const char* s, qsizetype n, Code c) {
  if (!s) return QString();
  return c == Code::Utf8 ? QString::fromUtf8(s, n) : QString::fromLatin1(s, n);
}

std::string bytes_of(const QString& s, Code c) {
  if (c == Code::Utf8) {
    QString t = s;
    t.replace(QChar(0x240A), QChar('\n'));
    t.replace(QChar(0x240D), QChar('\r'));
    return t.toUtf8().toStdString();
  }
  std::string out;
  out.reserve(size_t(s.size()));
  for (QChar ch : s) {
    char16_t u = ch.unicode();
    out.push_back(u == 0x240A ? '\n' : u == 0x240D ? '\r' : u < 256 ? char(u) : '?');
  }
  return out;
}

static const char kCodeProperty[] = "xvt_text_code";

QString widget_text(QWidget* w, const char* s) {
  const Code c = code_of(s);
  if (w) w->setProperty(kCodeProperty, int(c));
  return text_in(s ? s : "", s ? qsizetype(std::strlen(s)) : 0, c);
}

std::string widget_bytes(const QWidget* w, const QString& shown) {
  const QVariant v = w ? w->property(kCodeProperty) : QVariant();
  return bytes_of(shown, v.isValid() && v.toInt() == int(Code::Latin1) ? Code::Latin1 : Code::Utf8);
}

// The item's code rides in a data role of its own beside the caller's data.
static constexpr int kItemCodeRole = Qt::UserRole + 1;

QListWidgetItem* list_item(const char* s) {
  const Code c = code_of(s);
  auto* it = new QListWidgetItem(text_in(s ? s : "", s ? qsizetype(std::strlen(s)) : 0, c));
  it->setData(kItemCodeRole, int(c));
  return it;
}

std::string item_bytes(const QListWidgetItem* it) {
  return bytes_of(it->text(), it->data(kItemCodeRole).toInt() == int(Code::Latin1) ? Code::Latin1 : Code::Utf8);
}

QColor qcolor(COLOR c) { return QColor::fromRgb(QRgb(0xFF000000u | rgb(c))); }

QFont qfont(const s_xvt_font& f) {
  QString fam = QString::fromLatin1(f.family.c_str()).toLower();
  QFont q;
  // The toolkit's family names map onto fonts every machine of ours has, so
  // metrics are the same everywhere.
  if (fam == "courier" || fam == "fixed" || fam == "monospace" || fam.isEmpty()) {
    q.setFamily("DejaVu Sans Mono");
    q.setStyleHint(QFont::Monospace);
    q.setFixedPitch(true);
  } else if (fam == "system" || fam == "helvetica" || fam == "sans") {
    q.setFamily("DejaVu Sans");
    q.setStyleHint(QFont::SansSerif);
  } else if (fam == "times" || fam == "serif") {
    q.setFamily("DejaVu Serif");
    q.setStyleHint(QFont::Serif);
  } else {
    q.setFamily(QString::fromLatin1(f.family.c_str()));
  }
  q.setPointSize(f.size > 0 && f.size < 400 ? int(f.size) : 12);
  q.setBold((f.style & XVT_FS_BOLD) != 0);
  q.setItalic((f.style & XVT_FS_ITALIC) != 0);
  return q;
}

std::string vformat(const char* fmt, va_list ap) {
  if (!fmt) return std::string();
  va_list ap2;
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap2);
  va_end(ap2);
  if (n < 0) return std::string(fmt);
  std::string s(size_t(n) + 1, '\0');
  std::vsnprintf(s.data(), s.size(), fmt, ap);
  s.resize(size_t(n));
  return s;
}

// ---- window widgets -------------------------------------------------------------------

static int bar_extent() {
  return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

static int menubar_height(Obj* o) {
  return o->menubar ? o->menubar->sizeHint().height() : 0;
}

QSize client_size(Obj* o) {
  if (!o || !o->client) return QSize();
  return o->client->size();
}

void Frame::layout_children() {
  Obj* o = xvti::find(h);
  if (!o || !o->client) return;
  int W = width(), H = height();
  int mh = menubar_height(o);
  int sb = bar_extent();
  int vw = o->vbar.bar ? sb : 0, hh = o->hbar.bar ? sb : 0;
  if (o->menubar) o->menubar->setGeometry(0, 0, W, mh);
  int cw = std::max(0, W - vw), ch = std::max(0, H - mh - hh);
  o->client->setGeometry(0, mh, cw, ch);
  if (o->vbar.bar) o->vbar.bar->setGeometry(cw, mh, sb, ch);
  if (o->hbar.bar) o->hbar.bar->setGeometry(0, mh + ch, cw, sb);
}

// Frame size that gives a client area of w x h.
static QSize frame_for_client(Obj* o, int w, int h) {
  int sb = bar_extent();
  return QSize(w + (o->vbar.bar ? sb : 0), h + menubar_height(o) + (o->hbar.bar ? sb : 0));
}

void Frame::closeEvent(QCloseEvent* e) {
  // The handler decides whether the window goes.
  e->ignore();
  EVENT ev{};
  ev.type = E_CLOSE;
  dispatch(h, &ev);
}

void Frame::resizeEvent(QResizeEvent*) { layout_children(); }

static void refit_framed(Obj* o);  // below

// A window manager frames a window after it is shown: it moves the client
// area into the frame (a move) or maps the framed window (an expose).  The
// check runs after the platform's geometry change is complete.
static void refit_later(WINDOW h) {
  post([h] { refit_framed(xvti::find(h)); });
}

void Frame::moveEvent(QMoveEvent*) { refit_later(h); }

bool Frame::eventFilter(QObject*, QEvent* e) {
  if (e->type() == QEvent::Expose) refit_later(h);
  return false;
}

void Frame::changeEvent(QEvent* e) {
  if (e->type() == QEvent::ActivationChange) {
    Obj* o = xvti::find(h);
    if (o && !o->in_create && !o->destroying) {
      EVENT ev{};
      ev.type = E_FOCUS;
      ev.v.active = isActiveWindow() ? TRUE : FALSE;
      dispatch(h, &ev);
    }
  }
  QWidget::changeEvent(e);
}

Client::Client(WINDOW h_, QWidget* parent) : QWidget(parent), h(h_) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::ClickFocus);
}

static void ensure_back(Obj* o) {
  // Never swap the buffer under the open painter of an update; the next
  // update resizes it.
  if (o->painter) return;
  QSize s = client_size(o);
  if (s.width() < 1) s.setWidth(1);
  if (s.height() < 1) s.setHeight(1);
  if (o->back.size() == s) return;
  QImage n(s, QImage::Format_RGB32);
  n.fill(QColor(Qt::white));
  if (!o->back.isNull()) {
    QPainter p(&n);
    p.drawImage(0, 0, o->back);
  }
  o->back = n;
}

void Client::paintEvent(QPaintEvent*) {
  Obj* o = xvti::find(h);
  QPainter p(this);
  if (!o || o->back.isNull()) {
    p.fillRect(rect(), Qt::white);
    return;
  }
  p.drawImage(0, 0, o->back);
  if (o->back.width() < width()) p.fillRect(o->back.width(), 0, width() - o->back.width(), height(), Qt::white);
  if (o->back.height() < height()) p.fillRect(0, o->back.height(), width(), height() - o->back.height(), Qt::white);
}

void Client::resizeEvent(QResizeEvent*) {
  Obj* o = xvti::find(h);
  if (!o || o->destroying) return;
  ensure_back(o);
  queue_size(o);
}

static void send_mouse(WINDOW h, EVENT_TYPE t, QMouseEvent* e) {
  EVENT ev{};
  ev.type = t;
  QPoint p = e->position().toPoint();
  ev.v.mouse.where.h = short(std::clamp(p.x(), -32768, 32767));
  ev.v.mouse.where.v = short(std::clamp(p.y(), -32768, 32767));
  Qt::MouseButton b = e->button();
  if (t == E_MOUSE_MOVE) b = (e->buttons() & Qt::LeftButton) ? Qt::LeftButton
                           : (e->buttons() & Qt::RightButton) ? Qt::RightButton
                           : (e->buttons() & Qt::MiddleButton) ? Qt::MiddleButton : Qt::LeftButton;
  ev.v.mouse.button = b == Qt::RightButton ? 1 : b == Qt::MiddleButton ? 2 : 0;
  ev.v.mouse.shift = (e->modifiers() & Qt::ShiftModifier) ? TRUE : FALSE;
  ev.v.mouse.control = (e->modifiers() & Qt::ControlModifier) ? TRUE : FALSE;
  dispatch(h, &ev);
}

void Client::mousePressEvent(QMouseEvent* e) { send_mouse(h, E_MOUSE_DOWN, e); }
void Client::mouseReleaseEvent(QMouseEvent* e) { send_mouse(h, E_MOUSE_UP, e); }
void Client::mouseMoveEvent(QMouseEvent* e) { send_mouse(h, E_MOUSE_MOVE, e); }
void Client::mouseDoubleClickEvent(QMouseEvent* e) { send_mouse(h, E_MOUSE_DBL, e); }

void Client::keyPressEvent(QKeyEvent* e) {
  EVENT ev{};
  ev.type = E_CHAR;
  QString t = e->text();
  ev.v.chr.ch = !t.isEmpty() && t[0].unicode() < 256 ? int(t[0].unicode()) : e->key();
  ev.v.chr.shift = (e->modifiers() & Qt::ShiftModifier) ? TRUE : FALSE;
  ev.v.chr.control = (e->modifiers() & Qt::ControlModifier) ? TRUE : FALSE;
  dispatch(h, &ev);
}

// One arrow click per notch on window h's bar, through the bar's own action
// so the window hears exactly what a click on the arrow would tell it.  The
// handler may close the window at any step.
static void step_bar(WINDOW h, bool horizontal, int notches) {
  const auto action = notches > 0 ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd;
  for (int i = std::abs(notches); i > 0; --i) {
    Obj* o = xvti::find(h);
    if (!o || o->destroying) return;
    QScrollBar* b = horizontal ? o->hbar.bar : o->vbar.bar;
    if (!b || !b->isEnabled()) return;
    b->triggerAction(action);
  }
}

void Client::wheelEvent(QWheelEvent* e) {
  Obj* o = xvti::find(h);
  if (!o || o->destroying || (!o->vbar.bar && !o->hbar.bar)) {
    e->ignore();
    return;
  }
  QPoint d = e->angleDelta();
  // Shift turns the ordinary wheel to the horizontal bar.
  if ((e->modifiers() & Qt::ShiftModifier) && d.x() == 0) d = QPoint(d.y(), 0);
  // A notch is 120; finer wheels and touch pads add up to whole notches.
  wheel_rest += d;
  const int nx = wheel_rest.x() / 120, ny = wheel_rest.y() / 120;
  wheel_rest -= QPoint(nx * 120, ny * 120);
  e->accept();
  const WINDOW win = h;  // this widget may go with its window
  step_bar(win, false, ny);
  step_bar(win, true, nx);
}

QWidget* client_widget(WINDOW win) {
  Obj* o = find(win);
  return o && o->kind == Kind::TopLevel ? o->client : nullptr;
}

// ---- updates -------------------------------------------------------------------------

static void schedule(Obj* o) {
  if (o->task_queued) return;
  o->task_queued = true;
  WINDOW h = o->h;
  post([h] {
    Obj* o = find(h);
    if (!o || o->destroying) return;
    o->task_queued = false;
    if (o->size_pending) {
      o->size_pending = false;
      EVENT ev{};
      ev.type = E_SIZE;
      QSize s = client_size(o);
      ev.v.size.width = s.width();
      ev.v.size.height = s.height();
      dispatch(h, &ev);
      o = find(h);
      if (!o || o->destroying) return;
    }
    deliver_update(h);
  });
}

void queue_size(Obj* o) {
  if (!o || o->kind != Kind::TopLevel) return;
  o->size_pending = true;
  invalidate(o, QRect(QPoint(0, 0), client_size(o)));
}

void invalidate(Obj* o, const QRect& r) {
  if (!o || o->kind != Kind::TopLevel || o->destroying) return;
  QRect c(QPoint(0, 0), client_size(o));
  QRect x = r.intersected(c);
  if (!x.isEmpty()) o->dirty += x;
  if (!o->dirty.isEmpty() || o->size_pending) schedule(o);
}

void deliver_update(WINDOW h) {
  Obj* o = find(h);
  if (!o || o->kind != Kind::TopLevel || o->destroying || o->painter) return;
  ensure_back(o);
  if (o->dirty.isEmpty()) return;
  QRegion region = o->dirty;
  o->dirty = QRegion();
  QImage& back = o->back;
  QPainter p(&back);
  p.setClipRegion(region);
  o->painter = &p;
  o->draw_log.clear();
  EVENT ev{};
  ev.type = E_UPDATE;
  dispatch(h, &ev);
  // The object may have been destroyed by its own update; its storage lives
  // in the graveyard until no handler runs, so the painter can still end.
  o->painter = nullptr;
  p.end();
  if (find(h) && o->client) o->client->update(region);
}

// ---- resources -------------------------------------------------------------------------

namespace {
struct ResCtl {
  XVT_RES_CTL c;
  std::string title;
};
struct ResWin {
  XVT_RES_WIN w;
  std::string title;
  std::vector<ResCtl> ctls;
};
struct MenuNode {
  MENU_TAG tag = 0;
  std::string text;
  long flags = 0;
  bool submenu = false;
  std::vector<MenuNode> sub;
};
std::map<long, ResWin> g_res_win;
std::map<long, std::vector<MenuNode>> g_res_menu;

bool copy_menu(const XVT_RES_MENU* items, int n, std::vector<MenuNode>& out, int depth) {
  if (n < 0 || (n > 0 && !items) || depth > 8) return false;
  for (int i = 0; i < n; ++i) {
    MenuNode m;
    m.tag = items[i].tag;
    m.text = items[i].text ? items[i].text : "";
    m.flags = items[i].flags;
    if (items[i].sub) {
      m.submenu = true;
      if (!copy_menu(items[i].sub, items[i].nsub, m.sub, depth + 1)) return false;
    }
    out.push_back(std::move(m));
  }
  return true;
}

char* dup_cstr(const char* s) {
  size_t n = s ? std::strlen(s) : 0;
  char* p = static_cast<char*>(std::malloc(n + 1));
  if (!p) return nullptr;
  if (n) std::memcpy(p, s, n);
  p[n] = '\0';
  return p;
}
}  // namespace

}  // namespace xvti

using namespace xvti;

extern "C" BOOLEAN xvt_res_register_window(const XVT_RES_WIN* win) {
  if (!win || win->nctls < 0 || (win->nctls > 0 && !win->ctls)) return FALSE;
  ResWin r;
  r.w = *win;
  r.title = win->title ? win->title : "";
  for (int i = 0; i < win->nctls; ++i) {
    for (int j = 0; j < i; ++j)
      if (win->ctls[j].id == win->ctls[i].id) return FALSE;
    ResCtl c{win->ctls[i], win->ctls[i].title ? win->ctls[i].title : ""};
    r.ctls.push_back(std::move(c));
  }
  g_res_win[win->id] = std::move(r);
  return TRUE;
}

extern "C" BOOLEAN xvt_res_register_menubar(long id, const XVT_RES_MENU* items, int n) {
  std::vector<MenuNode> nodes;
  if (!copy_menu(items, n, nodes, 0)) return FALSE;
  g_res_menu[id] = std::move(nodes);
  return TRUE;
}

extern "C" void xvt_res_clear(void) {
  g_res_win.clear();
  g_res_menu.clear();
}

// The height of the menu bar a window made with menu bar resource `id` gets,
// known before the window is: a bar of the resource's top-level titles,
// measured as layout_children measures a window's own.
static int menubar_height_of(long id) {
  auto it = g_res_menu.find(id);
  if (it == g_res_menu.end()) return 0;
  QMenuBar bar;
  bar.setNativeMenuBar(false);
  for (const MenuNode& m : it->second) {
    if (m.submenu) bar.addMenu(text_of(m.text.c_str()));
    else bar.addAction(text_of(m.text.c_str()));
  }
  return bar.sizeHint().height();
}

extern "C" void xvt_win_def_place_outer(WIN_DEF* def, short left, short top) {
  if (!def) return;
  // create_top puts the frame's top a menu bar's height above rct.top.
  const int w = def->rct.right - def->rct.left, h = def->rct.bottom - def->rct.top;
  const int y = int(top) + (def->menu_bar_id ? menubar_height_of(def->menu_bar_id) : 0);
  def->rct.left = left;
  def->rct.top = short(std::clamp(y, -32768, 32767));
  def->rct.right = short(std::clamp(int(left) + w, -32768, 32767));
  def->rct.bottom = short(std::clamp(y + h, -32768, 32767));
}

extern "C" WIN_DEF* xvt_res_get_win_def(long rid) {
  auto it = g_res_win.find(rid);
  if (it == g_res_win.end()) return nullptr;
  const ResWin& r = it->second;
  auto* d = static_cast<WIN_DEF*>(std::calloc(1, sizeof(WIN_DEF)));
  if (!d) return nullptr;
  d->rid = rid;
  d->wtype = r.w.type;
  d->rct = r.w.rct;
  d->units = 0;
  d->flags = r.w.flags;
  d->title = dup_cstr(r.title.c_str());
  d->menu_bar_id = r.w.menu_bar_id;
  d->nctls = int(r.ctls.size());
  if (d->nctls > 0) {
    d->ctls = static_cast<XVT_RES_CTL*>(std::calloc(size_t(d->nctls), sizeof(XVT_RES_CTL)));
    if (!d->ctls) {
      xvt_res_free_win_def(d);
      return nullptr;
    }
    for (int i = 0; i < d->nctls; ++i) {
      d->ctls[i] = r.ctls[size_t(i)].c;
      d->ctls[i].title = dup_cstr(r.ctls[size_t(i)].title.c_str());
    }
  }
  return d;
}

extern "C" void xvt_res_free_win_def(WIN_DEF* def) {
  if (!def) return;
  for (int i = 0; def->ctls && i < def->nctls; ++i) std::free(const_cast<char*>(def->ctls[i].title));
  std::free(def->ctls);
  std::free(def->title);
  std::free(def);
}

// ---- scroll bars -------------------------------------------------------------------------

static QPoint task_origin();  // below

namespace xvti {

static void sbar_apply(Sbar& s) {
  if (!s.bar) return;
  int qmax = s.prop <= 1 ? s.max : s.max - s.prop;
  if (qmax < s.min) qmax = s.min;
  QSignalBlocker block(s.bar);
  s.bar->setRange(s.min, qmax);
  s.bar->setPageStep(std::max(1, s.prop));
  s.bar->setSingleStep(1);
}

namespace {

// Qt's raster engine splits every fill of more than 95 spans of pixels
// into parts for its global thread pool and waits for them, and a line is
// a span for each pixel along it.  A scroll bar as long as a window makes
// several such fills and lines each time it is painted, and waking the
// pool's threads costs far more than the painting itself: milliseconds for
// every window opened, more on a busy machine.  Every window of a kind
// shows its bars alike (each band of a qube opens a window whose bars stand
// as the last one's did), so our bars' style keeps the last few bars it
// painted as pictures: a bar painted over a plain background, as a window's
// background is, is copied from the picture it was painted into when its
// look and that background match one kept.  The same pixels, painted once.
class PicturedBarStyle : public QProxyStyle {
 public:
  explicit PicturedBarStyle(QStyle* base) : QProxyStyle(base) {}

  void drawComplexControl(ComplexControl cc, const QStyleOptionComplex* opt, QPainter* p,
                          const QWidget* w) const override {
    const auto* bar = cc == CC_ScrollBar ? qstyleoption_cast<const QStyleOptionSlider*>(opt) : nullptr;
    if (!bar || !p || !from_picture(*bar, p, w)) QProxyStyle::drawComplexControl(cc, opt, p, w);
  }

 private:
  static constexpr size_t kPictures = 16;

  // Everything of a bar's option that its look depends on, with the plain
  // background it is painted over and the pixel format.
  struct Look {
    std::vector<qint64> v;
    bool operator==(const Look&) const = default;
  };

  static Look look_of(const QStyleOptionSlider& b, uint background, QImage::Format format) {
    const QRect r = b.rect;
    return Look{{b.version, b.type, qint64(b.state.toInt()), b.direction, r.left(), r.top(), r.width(), r.height(),
                 qint64(b.palette.cacheKey()), qint64(b.subControls.toInt()), qint64(b.activeSubControls.toInt()),
                 b.orientation, b.minimum, b.maximum, b.sliderPosition, b.sliderValue, b.singleStep, b.pageStep,
                 b.upsideDown, b.tickPosition, b.tickInterval, b.notchTarget > 0 ? qint64(b.notchTarget * 1e6) : 0,
                 b.dialWrapping, qint64(background), format}};
  }

  // The bar drawn from a picture (painted now when none matches): only on
  // a plain background of 32-bit pixels, through a painter that copies
  // what it draws (no transform but a shift, no opacity), over the whole
  // bar.  False when the bar must be painted where it is.
  bool from_picture(const QStyleOptionSlider& bar, QPainter* p, const QWidget* w) const {
    QPaintEngine* engine = p->paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || p->opacity() != 1.0 ||
        p->compositionMode() != QPainter::CompositionMode_SourceOver ||
        p->deviceTransform().type() > QTransform::TxTranslate || p->hasClipping() ||
        styleHint(SH_ScrollBar_Transient, &bar, w))
      return false;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image) return false;
    const QImage& target = *static_cast<QImage*>(device);
    if (target.devicePixelRatio() != 1.0 ||
        (target.format() != QImage::Format_RGB32 && target.format() != QImage::Format_ARGB32_Premultiplied))
      return false;
    const QRect area = p->deviceTransform().mapRect(bar.rect);
    const QRegion clip = engine->systemClip();
    if (area.isEmpty() || !target.rect().contains(area) || (!clip.isEmpty() && clip.intersected(area) != QRegion(area)))
      return false;
    const uint background = reinterpret_cast<const uint*>(target.constScanLine(area.top()))[area.left()];
    for (int y = area.top(); y <= area.bottom(); ++y) {
      const uint* row = reinterpret_cast<const uint*>(target.constScanLine(y));
      for (int x = area.left(); x <= area.right(); ++x)
        if (row[x] != background) return false;
    }
    const Look look = look_of(bar, background, target.format());
    auto it = std::find_if(pictures_.begin(), pictures_.end(), [&](const auto& k) { return k.first == look; });
    if (it == pictures_.end()) {
      QImage picture(area.size(), target.format());
      picture.fill(background);
      {
        QPainter ip(&picture);
        ip.setPen(p->pen());
        ip.setBrush(p->brush());
        ip.setFont(p->font());
        ip.setBackground(p->background());
        ip.setBackgroundMode(p->backgroundMode());
        ip.setRenderHints(p->renderHints());
        ip.translate(-bar.rect.topLeft());
        QProxyStyle::drawComplexControl(CC_ScrollBar, &bar, &ip, w);
      }
      if (pictures_.size() >= kPictures) pictures_.pop_back();
      pictures_.emplace_front(look, std::move(picture));
      it = pictures_.begin();
    } else if (it != pictures_.begin()) {
      pictures_.splice(pictures_.begin(), pictures_, it);
      it = pictures_.begin();
    }
    p->drawImage(bar.rect.topLeft(), it->second);
    return true;
  }

  mutable std::list<std::pair<Look, QImage>> pictures_;  // the last used first
};

}  // namespace

// The style of every bar the layer makes: the application's own style,
// with pictures of the bars it painted (above).  One for the application's life.
static QStyle* bar_style() {
  static QPointer<QStyle> style;
  if (!style) {
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    style = new PicturedBarStyle(base);  // takes base; null: the default style
    style->setParent(QCoreApplication::instance());
  }
  return style;
}

static void paint_from_pictures(QScrollBar* b) {
  if (b) b->setStyle(bar_style());
}

// A passive bar: every user action is reverted at once and reported; only
// xvt_sbar_set_pos moves it.
static void wire_sbar(QScrollBar* b, std::function<void(SCROLL_CONTROL, int)> send) {
  b->setTracking(false);
  // The bar's own menu ("Scroll here", "Top", ...) would move it directly.
  b->setContextMenuPolicy(Qt::NoContextMenu);
  QObject::connect(b, &QAbstractSlider::actionTriggered, b, [b, send](int action) {
    SCROLL_CONTROL what = SC_NONE;
    switch (action) {
      case QAbstractSlider::SliderSingleStepAdd: what = SC_LINE_DOWN; break;
      case QAbstractSlider::SliderSingleStepSub: what = SC_LINE_UP; break;
      case QAbstractSlider::SliderPageStepAdd: what = SC_PAGE_DOWN; break;
      case QAbstractSlider::SliderPageStepSub: what = SC_PAGE_UP; break;
      default: break;
    }
    if (action == QAbstractSlider::SliderMove) {
      if (b->isSliderDown()) return;  // a drag: reported as thumb tracking
      // The wheel: one line step in its direction.
      if (b->sliderPosition() != b->value()) what = b->sliderPosition() > b->value() ? SC_LINE_DOWN : SC_LINE_UP;
    }
    b->setSliderPosition(b->value());
    if (what != SC_NONE) send(what, b->value());
  });
  QObject::connect(b, &QAbstractSlider::sliderMoved, b, [send](int v) { send(SC_THUMBTRACK, v); });
  QObject::connect(b, &QAbstractSlider::sliderReleased, b, [b, send] {
    int v = b->sliderPosition();
    b->setSliderPosition(b->value());
    send(SC_THUMB, v);
  });
}

// The scroll bar of window h, on its frame f: the bar's moves reach the
// window's handler as `type` events (E_HSCROLL or E_VSCROLL).
static void make_window_sbar(WINDOW h, QWidget* f, Sbar& s, Qt::Orientation orientation, EVENT_TYPE type) {
  s.bar = new QScrollBar(orientation, f);
  paint_from_pictures(s.bar);
  wire_sbar(s.bar, [h, type](SCROLL_CONTROL what, int pos) {
    EVENT ev{};
    ev.type = type;
    ev.v.scroll.what = what;
    ev.v.scroll.pos = pos;
    dispatch(h, &ev);
  });
  sbar_apply(s);
}

static Sbar* sbar_of(WINDOW w, SCROLL_TYPE t) {
  Obj* o = find(w);
  if (!o) return nullptr;
  if (t == HVSCROLL) return o->kind == Kind::Control && o->sbar.bar ? &o->sbar : nullptr;
  if (o->kind != Kind::TopLevel) return nullptr;
  Sbar* s = t == HSCROLL ? &o->hbar : t == VSCROLL ? &o->vbar : nullptr;
  return s && s->bar ? s : nullptr;
}

Sbar* sbar_for(WINDOW w, SCROLL_TYPE t) { return sbar_of(w, t); }

// ---- controls -----------------------------------------------------------------------------

namespace {
class CheckBox : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;
 protected:
  void nextCheckState() override {}  // the application sets the mark
};
class Radio : public QRadioButton {
 public:
  using QRadioButton::QRadioButton;
 protected:
  void nextCheckState() override {}
};
class LineEdit : public QLineEdit {
 public:
  LineEdit(WINDOW h_, QWidget* p) : QLineEdit(p), h(h_) {}
  WINDOW h;
 protected:
  void focusOutEvent(QFocusEvent* e) override {
    QLineEdit::focusOutEvent(e);
    CONTROL_INFO ci{};
    ci.v.edit.focus_change = TRUE;
    ci.v.edit.active = FALSE;
    send_control(h, ci);
  }
  void focusInEvent(QFocusEvent* e) override {
    QLineEdit::focusInEvent(e);
    CONTROL_INFO ci{};
    ci.v.edit.focus_change = TRUE;
    ci.v.edit.active = TRUE;
    send_control(h, ci);
  }
};
}  // namespace

QWidget* make_text_edit(WINDOW h, QWidget* parent, long flags);  // xvt_tx.cpp

static QRect qrect(const RCT& r) {
  return QRect(r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
}

WINDOW add_control(WINDOW parent, WIN_TYPE type, int ctl_id, QWidget* w, const RCT& r, long data,
                   std::function<void()> on_destroy) {
  Obj* p = find(parent);
  if (!p || p->kind != Kind::TopLevel || !w) return NULL_WIN;
  Obj* c = make(Kind::Control);
  c->type = type;
  c->ctl_id = ctl_id;
  c->parent = parent;
  c->data = data;
  c->widget = w;
  c->on_destroy = std::move(on_destroy);
  w->setGeometry(qrect(r));
  p = find(parent);
  p->ctls.push_back(c->h);
  return c->h;
}

Obj* control_of(WINDOW win, int ctl_id) {
  Obj* o = find(win);
  if (!o || o->kind != Kind::TopLevel) return nullptr;
  for (WINDOW c : o->ctls) {
    Obj* x = find(c);
    if (x && x->ctl_id == ctl_id && !x->destroying) return x;
  }
  return nullptr;
}

static WINDOW make_control(WINDOW win, WIN_TYPE type, int id, const RCT& r, const char* title, long flags,
                           long data) {
  Obj* o = find(win);
  if (!o || o->kind != Kind::TopLevel || !o->client) return NULL_WIN;
  QWidget* parent = o->client;
  QString text = text_of(title ? title : "");
  // The handle is known only after registration; widgets that report events
  // read it through this holder.
  auto hold = std::make_shared<WINDOW>(NULL_WIN);
  QWidget* w = nullptr;
  switch (type) {
    case WC_PUSHBUTTON: {
      auto* b = new QPushButton(text, parent);
      b->setDefault((flags & CTL_FLAG_DEFAULT) != 0);
      b->setAutoDefault(false);
      QObject::connect(b, &QPushButton::clicked, b, [hold] { send_control(*hold, CONTROL_INFO{}); });
      w = b;
      break;
    }
    case WC_CHECKBOX: {
      auto* b = new CheckBox(text, parent);
      QObject::connect(b, &QCheckBox::clicked, b, [hold] { send_control(*hold, CONTROL_INFO{}); });
      w = b;
      break;
    }
    case WC_RADIOBUTTON: {
      auto* b = new Radio(text, parent);
      b->setAutoExclusive(false);
      QObject::connect(b, &QRadioButton::clicked, b, [hold] { send_control(*hold, CONTROL_INFO{}); });
      w = b;
      break;
    }
    case WC_TEXT: {
      auto* l = new QLabel(text, parent);
      l->setTextFormat(Qt::PlainText);
      l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      w = l;
      break;
    }
    case WC_GROUPBOX:
      w = new QGroupBox(text, parent);
      break;
    case WC_EDIT: {
      auto* e = new LineEdit(NULL_WIN, parent);
      e->setText(text);
      e->setReadOnly((flags & CTL_FLAG_READONLY) != 0);
      QObject::connect(e, &QLineEdit::textEdited, e, [hold] {
        CONTROL_INFO ci{};
        ci.v.edit.focus_change = FALSE;
        ci.v.edit.active = TRUE;
        send_control(*hold, ci);
      });
      w = e;
      break;
    }
    case WC_LBOX: {
      auto* l = new QListWidget(parent);
      l->setSelectionMode(QAbstractItemView::SingleSelection);
      // The application aligns list lines with blanks, so lists use the
      // fixed-pitch default font.
      l->setFont(qfont(s_xvt_font{}));
      QObject::connect(l, &QListWidget::itemPressed, l, [hold] {
        CONTROL_INFO ci{};
        ci.v.lbox.dbl_click = FALSE;
        send_control(*hold, ci);
      });
      QObject::connect(l, &QListWidget::itemDoubleClicked, l, [hold] {
        CONTROL_INFO ci{};
        ci.v.lbox.dbl_click = TRUE;
        send_control(*hold, ci);
      });
      w = l;
      break;
    }
    case WC_HSCROLL:
    case WC_VSCROLL: {
      auto* b = new QScrollBar(type == WC_HSCROLL ? Qt::Horizontal : Qt::Vertical, parent);
      paint_from_pictures(b);
      wire_sbar(b, [hold](SCROLL_CONTROL what, int pos) {
        CONTROL_INFO ci{};
        ci.v.scroll.what = what;
        ci.v.scroll.pos = pos;
        send_control(*hold, ci);
      });
      w = b;
      break;
    }
    case WO_TE:
      w = make_text_edit(NULL_WIN, parent, flags);
      break;
    default:
      return NULL_WIN;
  }
  if (!w) return NULL_WIN;
  if (type != WO_TE) widget_text(w, title);  // notes the code of the text shown
  WINDOW h = add_control(win, type, id, w, r, data, nullptr);
  *hold = h;
  Obj* c = find(h);
  c->flags = flags;
  if (auto* e = dynamic_cast<LineEdit*>(w)) e->h = h;
  if (type == WO_TE) w->setProperty("xvt_handle", qlonglong(h));
  if (type == WC_HSCROLL || type == WC_VSCROLL) {
    c->sbar.bar = static_cast<QScrollBar*>(w);
    c->sbar.min = 0;
    c->sbar.max = 100;
    c->sbar.prop = 1;
    sbar_apply(c->sbar);
  }
  if (flags & CTL_FLAG_DISABLED) w->setEnabled(false);
  w->setVisible((flags & CTL_FLAG_INVISIBLE) == 0);
  return h;
}

// ---- menus -------------------------------------------------------------------------------

void choose_font_and_send(WINDOW h);  // xvt_dm.cpp

static void on_menu(WINDOW h, MENU_TAG tag) {
  Obj* o = find(h);
  if (!o) return;
  auto it = o->menu.find(tag);
  if (it != o->menu.end() && it->second->isCheckable()) {
    // Qt toggled the mark; only the application sets it.
    it->second->setChecked(o->menu_checked[tag]);
  }
  if (tag == M_FONT) {
    choose_font_and_send(h);
    return;
  }
  EVENT ev{};
  ev.type = E_COMMAND;
  ev.v.cmd.tag = tag;
  dispatch(h, &ev);
}

static void build_menu(Obj* o, QWidget* into, const std::vector<MenuNode>& nodes) {
  WINDOW h = o->h;
  for (const MenuNode& m : nodes) {
    QString text = text_of(m.text.c_str());
    if (!m.submenu && m.tag == 0 && (m.text.empty() || m.text == "-")) {
      if (auto* menu = qobject_cast<QMenu*>(into)) menu->addSeparator();
      continue;
    }
    QAction* a = nullptr;
    if (m.submenu) {
      auto* sub = new QMenu(text, into);
      build_menu(o, sub, m.sub);
      if (auto* bar = qobject_cast<QMenuBar*>(into)) bar->addMenu(sub);
      else if (auto* menu = qobject_cast<QMenu*>(into)) menu->addMenu(sub);
      a = sub->menuAction();
    } else {
      a = new QAction(text, into);
      into->addAction(a);
      MENU_TAG tag = m.tag;
      QObject::connect(a, &QAction::triggered, a, [h, tag] { on_menu(h, tag); });
      if (m.flags & (MF_CHECKABLE | MF_CHECKED)) {
        a->setCheckable(true);
        a->setChecked((m.flags & MF_CHECKED) != 0);
        o->menu_checked[m.tag] = (m.flags & MF_CHECKED) != 0;
      }
    }
    a->setEnabled((m.flags & MF_DISABLED) == 0);
    if (m.tag != 0) o->menu[m.tag] = a;
  }
}

// ---- the screen -------------------------------------------------------------------------------

namespace {
QRect g_screen_override;
}

void set_screen_area(const QRect& r) { g_screen_override = r; }

QRect screen_area() {
  if (g_screen_override.isValid()) return g_screen_override;
  QScreen* s = nullptr;
  if (Obj* t = find(task_window()); t && t->frame) s = t->frame->screen();
  if (!s) s = QGuiApplication::primaryScreen();
  return s ? s->availableGeometry() : QRect();
}

namespace {
bool g_late_frames = false;
std::map<WINDOW, QMargins> g_late_margins;
}  // namespace

// The window manager's frame and title bar around o as the platform reports
// them now.  On X11 that is nothing until the window manager has framed the
// window, which it does some time after the window is shown.
static QMargins reported_margins(Obj* o) {
  if (!o || !o->frame) return QMargins();
  if (g_late_frames) {
    auto it = g_late_margins.find(o->h);
    return it == g_late_margins.end() ? QMargins() : it->second;
  }
  QWindow* w = o->frame->windowHandle();
  return w ? w->frameMargins() : QMargins();
}

void set_late_frames(bool on) {
  g_late_frames = on;
  g_late_margins.clear();
}

bool frame_late(WINDOW h, const QMargins& m) {
  Obj* o = find(h);
  if (!g_late_frames || !o || o->kind != Kind::TopLevel || !o->frame || !o->frame->windowHandle()) return false;
  const QMargins was = reported_margins(o);
  g_late_margins[h] = m;
  // The frame's corner stays where the window was put; the client area
  // moves into the frame, and the framed window is mapped.
  o->frame->setGeometry(o->frame->geometry().translated(m.left() - was.left(), m.top() - was.top()));
  if (Obj* still = find(h); still && still->frame) {
    QExposeEvent mapped{QRegion(QRect(QPoint(0, 0), still->frame->size()))};
    QCoreApplication::sendEvent(still->frame->windowHandle(), &mapped);
  }
  return true;
}

// The decorations a window is placed with: its own once the window manager
// has framed it; before that, those of the task window once that has been
// framed (the same window manager frames both alike); before any window is
// framed, none, and the window is fitted again when its frame is known.
static QMargins decorations(Obj* o) {
  const QMargins own = reported_margins(o);
  if (!own.isNull()) return own;
  Obj* t = find(task_window());
  return t && t != o ? reported_margins(t) : QMargins();
}

QRect outer_on_screen(Obj* o) {
  if (!o || !o->frame) return QRect();
  return o->frame->geometry().marginsAdded(reported_margins(o));
}

// Fits a window into the screen area: *pos is its outer top-left, size the
// frame widget's size without decorations.  The window is moved in first
// and shrunk only where the area is smaller than the window; the frame
// widget's new size is returned.
static QSize fit_to_screen(Obj* o, QPoint* pos, QSize size) {
  const QRect area = screen_area();
  if (!area.isValid()) return size;
  const QMargins m = decorations(o);
  const int dw = m.left() + m.right(), dh = m.top() + m.bottom();
  const int ow = std::min(size.width() + dw, area.width());
  const int oh = std::min(size.height() + dh, area.height());
  pos->setX(std::clamp(pos->x(), area.left(), area.left() + area.width() - ow));
  pos->setY(std::clamp(pos->y(), area.top(), area.top() + area.height() - oh));
  return QSize(std::max(1, ow - dw), std::max(1, oh - dh));
}

// fit_to_screen for a client area of w x h from *pos.  A sizeable document
// window that has to shrink gets both window bars, so the part that did not
// fit stays reachable.
static QSize fit_client(Obj* o, QPoint* pos, int w, int h) {
  const QPoint asked = *pos;
  const QSize want = frame_for_client(o, w, h);
  QSize got = fit_to_screen(o, pos, want);
  if (got != want && o->type == W_DOC && (o->flags & WSF_SIZE) && !(o->hbar.bar && o->vbar.bar)) {
    if (!o->hbar.bar) make_window_sbar(o->h, o->frame, o->hbar, Qt::Horizontal, E_HSCROLL);
    if (!o->vbar.bar) make_window_sbar(o->h, o->frame, o->vbar, Qt::Vertical, E_VSCROLL);
    // Bars made for a window already on the screen are shown by hand.
    o->hbar.bar->show();
    o->vbar.bar->show();
    o->flags |= WSF_HSCROLL | WSF_VSCROLL;
    *pos = asked;
    got = fit_to_screen(o, pos, frame_for_client(o, w, h));
  }
  return got;
}

// Puts o's frame at outer top-left pos with frame widget size size.  Before
// the platform window exists the position is the frame's, which the window
// manager keeps whatever its decorations; after, it is the client area's,
// found from the decorations the window was fitted with.
static void place(Obj* o, QPoint pos, QSize size) {
  Frame* f = o->frame;
  if (!(o->flags & WSF_SIZE) && o->type != W_TASK) f->setFixedSize(size);
  else f->resize(size);
  if (f->windowHandle()) {
    const QMargins m = decorations(o);
    f->setGeometry(QRect(pos + QPoint(m.left(), m.top()), size));
  } else {
    f->move(pos);
  }
  f->layout_children();
}

// Fits o into the screen area again where its frame reaches past an edge.
static void refit_if_outside(Obj* o) {
  const QRect area = screen_area(), outer = outer_on_screen(o);
  if (!area.isValid() || area.contains(outer)) return;
  QPoint pos = outer.topLeft();
  const QSize c = client_size(o);
  place(o, pos, fit_client(o, &pos, c.width(), c.height()));
}

// The task window has just been framed, which moved its client area: the
// windows placed from that area before (those opened at start-up) follow
// it, so a window stands where it would had it been opened later.
static void follow_framed_task() {
  const QPoint now = task_origin();
  std::vector<WINDOW> placed;
  for (auto& [h, o] : g_objs)
    if (o->kind == Kind::TopLevel && o->placed_unframed) placed.push_back(h);
  for (WINDOW h : placed) {
    Obj* o = find(h);
    if (!o || !o->frame || o->destroying) continue;
    o->placed_unframed = false;
    const QPoint delta = now - o->placed_from;
    if (delta.isNull()) continue;
    Frame* f = o->frame;
    if (f->windowHandle()) f->setGeometry(f->geometry().translated(delta));
    else f->move(f->pos() + delta);
    if (Obj* still = find(h); still && still->frame) refit_if_outside(still);
  }
}

// The platform may have learned o's decorations: a window whose frame now
// reaches past an edge of the screen area is fitted again with them.  Only
// a change of decorations does that, so a window the user drags partly off
// the screen stays where the user put it.  The task window's first frame
// moves the windows placed from its client area before.
static void refit_framed(Obj* o) {
  if (!o || !o->frame || o->destroying || !o->frame->isVisible()) return;
  const QMargins m = reported_margins(o);
  if (m == o->frame_seen) return;
  o->frame_seen = m;
  if (o->h == g_task && !m.isNull()) {
    follow_framed_task();
    o = find(g_task);
    if (!o || !o->frame) return;
  }
  if (!m.isNull()) refit_if_outside(o);
}

// ---- top-level windows ----------------------------------------------------------------------

static WINDOW create_top(const WIN_DEF* def, WIN_TYPE type, WINDOW parent, EVENT_HANDLER eh, long data) {
  if (!def) return NULL_WIN;
  int w = def->rct.right - def->rct.left, hgt = def->rct.bottom - def->rct.top;
  if (w <= 0 || hgt <= 0) return NULL_WIN;
  if (!QApplication::instance()) return NULL_WIN;
  Obj* o = make(Kind::TopLevel);
  WINDOW h = o->h;
  o->type = type;
  o->rid = def->rid;
  o->eh = eh;
  o->data = data;
  o->parent = type == W_TASK ? NULL_WIN : (find(parent) ? parent : task_window());
  o->flags = def->flags & 0xF;
  bool dialog = type == WD_MODAL || type == WD_MODELESS;
  auto* f = new Frame(h, dialog);
  o->frame = f;
  f->setWindowTitle(widget_text(f, def->title ? def->title : ""));
  if (def->menu_bar_id) {
    auto it = g_res_menu.find(def->menu_bar_id);
    if (it != g_res_menu.end()) {
      o->menubar = new QMenuBar(f);
      o->menu_bar_id = def->menu_bar_id;
      o->menubar->setNativeMenuBar(false);
      build_menu(o, o->menubar, it->second);
    }
  }
  o->client = new Client(h, f);
  if (o->flags & WSF_HSCROLL) make_window_sbar(h, f, o->hbar, Qt::Horizontal, E_HSCROLL);
  if (o->flags & WSF_VSCROLL) make_window_sbar(h, f, o->vbar, Qt::Vertical, E_VSCROLL);
  QPoint asked(def->rct.left, def->rct.top);
  if (type != W_TASK) {
    QPoint origin(0, 0);
    if (Obj* t = find(task_window()); t && t->client) {
      origin = t->client->mapToGlobal(QPoint(0, 0));
      // Until the window manager frames the task window, its client area is
      // not where it will be.
      o->placed_unframed = t->frame && reported_margins(t).isNull();
      o->placed_from = origin;
    }
    asked = origin + QPoint(def->rct.left, def->rct.top - menubar_height(o));
  }
  QPoint pos = asked;
  place(o, pos, fit_client(o, &pos, w, hgt));
  if (type == WD_MODAL) f->setWindowModality(Qt::ApplicationModal);
  ensure_back(o);

  for (int i = 0; i < def->nctls; ++i) {
    const XVT_RES_CTL& c = def->ctls[i];
    if (make_control(h, c.type, c.id, c.rct, c.title, c.flags, 0) == NULL_WIN) {
      // A resource the layer cannot build is a failed creation, not a
      // window with a control silently missing.
      Obj* dead = find(h);
      dead->destroying = true;
      for (WINDOW k : dead->ctls) bury(k);
      dead->frame->hide();
      dead->frame->deleteLater();
      bury(h);
      return NULL_WIN;
    }
  }
  o = find(h);
  if (type == W_TASK) g_task = h;
  f->show();
  o = find(h);
  if (!o) return h;
  if (QWindow* win = f->windowHandle()) win->installEventFilter(f);
  refit_framed(o);
  o->in_create = true;
  EVENT ev{};
  ev.type = E_CREATE;
  dispatch(h, &ev);
  o = find(h);
  if (!o) return h;  // destroyed itself during E_CREATE
  o->in_create = false;
  queue_size(o);
  return h;
}

void run_modal(WINDOW h);  // below

}  // namespace xvti

extern "C" WINDOW xvt_win_create_def(WIN_DEF* def, WINDOW parent, long mask, EVENT_HANDLER eh,
                                     long app_data) {
  if (!def) return NULL_WIN;
  WIN_TYPE t = def->wtype == WD_MODAL || def->wtype == WD_MODELESS ? WD_MODELESS : W_DOC;
  return create_top(def, t, parent, eh, app_data);
}

extern "C" WINDOW xvt_win_create_res(long rid, WINDOW parent, long mask, EVENT_HANDLER eh, long app_data) {
  WIN_DEF* def = xvt_res_get_win_def(rid);
  if (!def) return NULL_WIN;
  WINDOW w = xvt_win_create_def(def, parent, mask, eh, app_data);
  xvt_res_free_win_def(def);
  return w;
}

extern "C" WINDOW xvt_dlg_create_res(WIN_TYPE type, long rid, long mask, EVENT_HANDLER eh, long app_data) {
  if (type != WD_MODAL && type != WD_MODELESS) return NULL_WIN;
  WIN_DEF* def = xvt_res_get_win_def(rid);
  if (!def) return NULL_WIN;
  WINDOW w = create_top(def, type, task_window(), eh, app_data);
  xvt_res_free_win_def(def);
  if (w != NULL_WIN && type == WD_MODAL) run_modal(w);
  return w;
}

namespace xvti {

std::function<void(WINDOW)> take_dialog_hook(long rid);  // xvt_test_hooks.cpp

void run_modal(WINDOW h) {
  Obj* o = find(h);
  if (!o) return;  // closed during its own E_CREATE
  NestedLoop nested;
  if (test_mode()) {
    auto hook = take_dialog_hook(o->rid);
    long rid = o->rid;
    if (hook) hook(h);
    if (xvt_vobj_is_valid(h)) {
      test_fail("modal dialog " + std::to_string(rid) +
                (hook ? " is still open after its scripted driver" : " has no scripted driver"));
      xvt_vobj_destroy(h);
    }
    return;
  }
  QEventLoop loop;
  o->loop = &loop;
  loop.exec();
  if ((o = find(h))) o->loop = nullptr;
}

// ---- destroy --------------------------------------------------------------------------------

void drop_timers_of(WINDOW h);  // below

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

NestedLoop::NestedLoop() {
  // A loop begun outside every handler holds no state across it.
  g_loop_marks.push_back(g_depth > 0 ? g_next : NULL_WIN);
}

NestedLoop::~NestedLoop() { g_loop_marks.pop_back(); }

bool destroy_waits(WINDOW h) {
  if (g_app_destroying) return false;
  for (WINDOW mark : g_loop_marks)
    if (mark != NULL_WIN && h <= mark) return true;
  return false;
}

static void destroy_top(WINDOW h, bool silent);

// Destructions that waited for nested loops, once no handler is left on the
// stack, in the order they were asked for.
static void destroy_pending_windows() {
  if (g_depth != 0 || g_pending_destroy.empty()) return;
  std::vector<WINDOW> due;
  due.swap(g_pending_destroy);
  for (WINDOW h : due) {
    Obj* o = find(h);
    if (!o || !o->destroy_pending) continue;
    o->destroy_pending = false;
    destroy_top(h, false);
  }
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

static void copy_out(const std::string& s, char* buf, int size) {
  size_t n = std::min(s.size(), size_t(size - 1));
  std::memcpy(buf, s.data(), n);
  buf[n] = '\0';
}

namespace xvti {
std::string tx_text_of(Obj* o);  // xvt_tx.cpp
void tx_set_text(Obj* o, const char* s);

QString shown_of(Obj* o) {
  if (o->kind == Kind::TopLevel) return o->frame ? o->frame->windowTitle() : QString();
  QWidget* w = o->widget;
  if (!w) return QString();
  if (auto* x = qobject_cast<QAbstractButton*>(w)) return x->text();
  if (auto* x = qobject_cast<QLabel*>(w)) return x->text();
  if (auto* x = qobject_cast<QLineEdit*>(w)) return x->text();
  if (auto* x = qobject_cast<QGroupBox*>(w)) return x->title();
  if (auto* x = qobject_cast<QPlainTextEdit*>(w)) return x->toPlainText();
  return w->windowTitle();
}

std::string title_of(Obj* o) {
  if (o->type == WO_TE) return tx_text_of(o);
  QWidget* holder = o->kind == Kind::TopLevel ? static_cast<QWidget*>(o->frame.data()) : o->widget.data();
  return holder ? widget_bytes(holder, shown_of(o)) : std::string();
}
}  // namespace xvti

extern "C" char* xvt_vobj_get_title(WINDOW w, char* buf, int size) {
  Obj* o = find(w);
  if (!o || !buf || size < 1) return nullptr;
  copy_out(title_of(o), buf, size);
  return buf;
}

// A static text shows the whole of every text the application gives it: a
// text wider than the control widens it, as far as the client area's right
// edge; one wider still wraps at its blanks onto more lines, the control
// growing downwards (upwards when it sits on the client area's bottom edge,
// as the pixel read-out does).  A later text that fits takes the control
// back to its first height; its width stays.
static void fit_label(QLabel* l) {
  QWidget* parent = l->parentWidget();
  if (!parent || parent->width() <= 0) return;
  QVariant first = l->property("xvt_first_height");
  QRect g = l->geometry();
  const QFontMetrics fm(l->font());
  const int need =
      fm.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::TextExpandTabs, l->text()).width() + 4;
  if (need <= g.width() && !first.isValid()) return;
  if (!first.isValid()) {
    first = g.height();
    l->setProperty("xvt_first_height", first);
  }
  if (need > g.width()) g.setWidth(std::max(g.width(), std::min(need, parent->width() - g.left())));
  const bool wrap = need > g.width();
  l->setWordWrap(wrap);
  const int height = wrap ? std::max(first.toInt(), l->heightForWidth(g.width())) : first.toInt();
  if (height != g.height()) {
    const bool on_bottom = g.bottom() + 1 >= parent->height();
    const int bottom = g.bottom();
    g.setHeight(height);
    if (on_bottom) g.moveBottom(bottom);
  }
  l->setGeometry(g);
}

extern "C" void xvt_vobj_set_title(WINDOW w, const char* title) {
  Obj* o = find(w);
  if (!o) return;
  if (o->kind == Kind::TopLevel) {
    if (o->frame) o->frame->setWindowTitle(widget_text(o->frame, title ? title : ""));
    return;
  }
  QWidget* x = o->widget;
  if (!x) return;
  QString t = o->type == WO_TE ? QString() : widget_text(x, title ? title : "");
  if (auto* b = qobject_cast<QAbstractButton*>(x)) b->setText(t);
  else if (auto* l = qobject_cast<QLabel*>(x)) {
    l->setText(t);
    fit_label(l);
  } else if (auto* e = qobject_cast<QLineEdit*>(x)) e->setText(t);
  else if (auto* g = qobject_cast<QGroupBox*>(x)) g->setTitle(t);
  else if (o->type == WO_TE) tx_set_text(o, title);
}

static QWidget* widget_of(Obj* o) {
  if (!o) return nullptr;
  return o->kind == Kind::TopLevel ? static_cast<QWidget*>(o->frame.data()) : o->widget.data();
}

extern "C" void xvt_vobj_set_visible(WINDOW w, BOOLEAN on) {
  if (QWidget* x = widget_of(find(w))) x->setVisible(on != FALSE);
}

extern "C" void xvt_vobj_set_enabled(WINDOW w, BOOLEAN on) {
  if (QWidget* x = widget_of(find(w))) x->setEnabled(on != FALSE);
}

extern "C" long xvt_vobj_get_flags(WINDOW w) {
  Obj* o = find(w);
  QWidget* x = widget_of(o);
  if (!x) return 0;
  long f = o->kind == Kind::TopLevel ? o->flags : 0;
  if (x->isHidden()) f |= WSF_INVISIBLE;
  if (!x->isEnabled()) f |= WSF_DISABLED;
  return f;
}

static QPoint task_origin() {
  Obj* t = find(task_window());
  return t && t->client ? t->client->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
}

// The bars (title and menu bar: from the outer top to the client area) of
// the shown windows, in global coordinates.
static std::vector<QRect> shown_bars() {
  std::vector<QRect> bars;
  for (auto& [h, o] : g_objs) {
    if (o->kind != Kind::TopLevel || o->type == W_TASK || o->destroying || !o->frame || !o->client ||
        !o->frame->isVisible())
      continue;
    const QRect outer = outer_on_screen(o.get());
    const int below = o->client->mapToGlobal(QPoint(0, 0)).y();
    if (below > outer.top()) bars.emplace_back(outer.left(), outer.top(), outer.width(), below - outer.top());
  }
  return bars;
}

extern "C" void xvt_win_def_keep_clear(WIN_DEF* def, const RCT* keep, int n) {
  if (!def) return;
  // The window's outer rectangle as create_top will ask for it, with the
  // decorations the task window has, and moved into the screen area as
  // create_top will move it.
  const int mh = def->menu_bar_id ? menubar_height_of(def->menu_bar_id) : 0;
  const QMargins m = decorations(find(task_window()));
  const int sb = bar_extent();
  const int w = def->rct.right - def->rct.left + (def->flags & WSF_VSCROLL ? sb : 0) + m.left() + m.right();
  const int h = def->rct.bottom - def->rct.top + mh + (def->flags & WSF_HSCROLL ? sb : 0) + m.top() + m.bottom();
  const QPoint origin = task_origin();
  const QPoint asked(origin.x() + def->rct.left, origin.y() + def->rct.top - mh);
  const QRect area = screen_area();
  QPoint from = asked;
  if (area.isValid()) {
    if (w > area.width() || h > area.height()) return;  // it fills the screen wherever it goes
    from.setX(std::clamp(from.x(), area.left(), area.left() + area.width() - w));
    from.setY(std::clamp(from.y(), area.top(), area.top() + area.height() - h));
  }
  std::vector<QRect> clear_of = shown_bars();
  for (int i = 0; keep && i < n; ++i) clear_of.push_back(qrect(keep[i]).translated(origin));
  auto clear = [&](QPoint p) {
    const QRect r(p, QSize(w, h));
    if (area.isValid() && !area.contains(r)) return false;
    for (const QRect& b : clear_of)
      if (r.intersects(b)) return false;
    return true;
  };
  if (clear(from)) return;
  // The nearest place that is clear stands against an edge of what it
  // keeps clear of, or of the screen.
  std::vector<int> xs{from.x()}, ys{from.y()};
  for (const QRect& b : clear_of) {
    xs.insert(xs.end(), {b.left() + b.width(), b.left() - w});
    ys.insert(ys.end(), {b.top() + b.height(), b.top() - h});
  }
  if (area.isValid()) {
    xs.insert(xs.end(), {area.left(), area.left() + area.width() - w});
    ys.insert(ys.end(), {area.top(), area.top() + area.height() - h});
  }
  QPoint best;
  long best_d = -1;
  for (int x : xs)
    for (int y : ys) {
      const long d = std::labs(long(x) - from.x()) + std::labs(long(y) - from.y());
      if ((best_d < 0 || d < best_d) && clear(QPoint(x, y))) {
        best = QPoint(x, y);
        best_d = d;
      }
    }
  if (best_d < 0) return;
  const QPoint d = best - asked;
  def->rct.left = short(std::clamp(def->rct.left + d.x(), -32768, 32767));
  def->rct.right = short(std::clamp(def->rct.right + d.x(), -32768, 32767));
  def->rct.top = short(std::clamp(def->rct.top + d.y(), -32768, 32767));
  def->rct.bottom = short(std::clamp(def->rct.bottom + d.y(), -32768, 32767));
}

static RCT to_rct(const QRect& q) {
  RCT r;
  r.left = short(std::clamp(q.left(), -32768, 32767));
  r.top = short(std::clamp(q.top(), -32768, 32767));
  r.right = short(std::clamp(q.left() + q.width(), -32768, 32767));
  r.bottom = short(std::clamp(q.top() + q.height(), -32768, 32767));
  return r;
}

extern "C" RCT* xvt_vobj_get_outer_rect(WINDOW w, RCT* r) {
  Obj* o = find(w);
  if (!o || !r) return nullptr;
  if (o->kind == Kind::Control) {
    if (!o->widget) return nullptr;
    *r = to_rct(o->widget->geometry());
    return r;
  }
  if (!o->frame) return nullptr;
  QRect g = outer_on_screen(o);
  if (w != g_task) g.translate(-task_origin());
  *r = to_rct(g);
  return r;
}

extern "C" RCT* xvt_vobj_get_client_rect(WINDOW w, RCT* r) {
  Obj* o = find(w);
  if (!o || !r) return nullptr;
  QSize s = o->kind == Kind::TopLevel ? client_size(o) : (o->widget ? o->widget->size() : QSize());
  *r = to_rct(QRect(QPoint(0, 0), s));
  return r;
}

extern "C" void xvt_vobj_move(WINDOW w, RCT* r) {
  Obj* o = find(w);
  if (!o || !r) return;
  QRect q = qrect(*r);
  if (o->kind == Kind::Control) {
    if (o->widget) o->widget->setGeometry(q);
    return;
  }
  if (!o->frame) return;
  QPoint pos = w == g_task ? outer_on_screen(o).topLeft()
                           : task_origin() + QPoint(q.left(), q.top() - menubar_height(o));
  place(o, pos, fit_to_screen(o, &pos, frame_for_client(o, std::max(1, q.width()), std::max(1, q.height()))));
}

extern "C" WINDOW xvt_vobj_get_parent(WINDOW w) {
  Obj* o = find(w);
  return o ? o->parent : NULL_WIN;
}

extern "C" void xvt_vobj_translate_points(WINDOW from, WINDOW to, PNT* pts, int n) {
  auto origin = [](WINDOW h) -> QPoint {
    Obj* o = find(h);
    if (!o) return QPoint(0, 0);
    QWidget* x = o->kind == Kind::TopLevel ? o->client : o->widget.data();
    return x ? x->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
  };
  if (!pts || n <= 0) return;
  QPoint d = origin(from) - origin(to);
  for (int i = 0; i < n; ++i) {
    pts[i].h = short(pts[i].h + d.x());
    pts[i].v = short(pts[i].v + d.y());
  }
}

extern "C" void xvt_vobj_set_palet(WINDOW w, XVT_PALETTE p) {
  Obj* o = find(w);
  if (o && o->kind == Kind::TopLevel) o->palette = p;
}

extern "C" void xvt_scr_set_focus_vobj(WINDOW w) {
  Obj* o = find(w);
  QWidget* x = widget_of(o);
  if (!x) return;
  if (o->kind == Kind::TopLevel) {
    x->show();
    x->raise();
    x->activateWindow();
  } else {
    x->setFocus(Qt::OtherFocusReason);
  }
}

extern "C" void xvt_scr_set_busy_cursor(void) {
  static bool set = false;
  note_busy_cursor();
  if (set || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  set = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  post([] {
    QApplication::restoreOverrideCursor();
    set = false;
  });
}

extern "C" void xvt_dwin_invalidate_rect(WINDOW w, RCT* r) {
  Obj* o = find(w);
  if (!o || o->kind != Kind::TopLevel) return;
  invalidate(o, r ? qrect(*r) : QRect(QPoint(0, 0), client_size(o)));
}

extern "C" void xvt_dwin_update(WINDOW w) { deliver_update(w); }

extern "C" WINDOW xvt_win_get_ctl(WINDOW win, int ctl_id) {
  Obj* c = control_of(win, ctl_id);
  return c && c->type != WC_CUSTOM ? c->h : NULL_WIN;
}

extern "C" TXEDIT xvt_win_get_tx(WINDOW win, int ctl_id) {
  Obj* c = control_of(win, ctl_id);
  return c && c->type == WO_TE ? TXEDIT(c->h) : NULL_TXEDIT;
}

// ---- controls API -------------------------------------------------------------------------

extern "C" WINDOW xvt_ctl_create(WIN_TYPE type, RCT* r, const char* title, WINDOW parent, long ctl_flags,
                                 long app_data, int ctl_id) {
  if (!r) return NULL_WIN;
  Obj* p = find(parent);
  if (!p || p->kind != Kind::TopLevel) return NULL_WIN;
  if (type == WO_TE || type == WC_CUSTOM) return NULL_WIN;
  if (fault(FaultKind::CtlCreate)) return NULL_WIN;
  return make_control(parent, type, ctl_id, *r, title, ctl_flags, app_data);
}

static void apply_colors(Obj* c) {
  QWidget* w = c->widget;
  if (!w) return;
  QPalette pal = w->palette();
  if (c->fg >= 0) {
    QColor q = qcolor(COLOR(c->fg));
    pal.setColor(QPalette::WindowText, q);
    pal.setColor(QPalette::Text, q);
    pal.setColor(QPalette::ButtonText, q);
  }
  if (c->bg >= 0) {
    QColor q = qcolor(COLOR(c->bg));
    pal.setColor(QPalette::Window, q);
    pal.setColor(QPalette::Base, q);
    pal.setColor(QPalette::Button, q);
    w->setAutoFillBackground(true);
  }
  w->setPalette(pal);
}

extern "C" void xvt_ctl_set_colors(WINDOW ctl, XVT_COLOR_COMPONENT* list, XVT_COLOR_ACTION action) {
  Obj* c = find(ctl);
  if (!c || c->kind != Kind::Control || !list) return;
  for (int i = 0; i < 64 && list[i].type != XVT_COLOR_NULL; ++i) {
    if (list[i].type == XVT_COLOR_FOREGROUND) c->fg = long(rgb(list[i].color));
    else if (list[i].type == XVT_COLOR_BACKGROUND) c->bg = long(rgb(list[i].color));
  }
  apply_colors(c);
}

extern "C" void xvt_ctl_set_checked(WINDOW ctl, BOOLEAN on) {
  Obj* c = find(ctl);
  if (!c || !c->widget) return;
  if (auto* b = qobject_cast<QAbstractButton*>(c->widget.data()); b && b->isCheckable()) b->setChecked(on != FALSE);
}

extern "C" BOOLEAN xvt_ctl_is_checked(WINDOW ctl) {
  Obj* c = find(ctl);
  if (!c || !c->widget) return FALSE;
  auto* b = qobject_cast<QAbstractButton*>(c->widget.data());
  return b && b->isChecked() ? TRUE : FALSE;
}

extern "C" void xvt_ctl_set_font(WINDOW ctl, XVT_FNTID font) {
  Obj* c = find(ctl);
  if (!c || !c->widget || !font) return;
  c->widget->setFont(qfont(*font));
}

// ---- list boxes ----------------------------------------------------------------------------

static QListWidget* lbox_of(WINDOW w) {
  Obj* c = find(w);
  return c && c->widget ? qobject_cast<QListWidget*>(c->widget.data()) : nullptr;
}

extern "C" BOOLEAN xvt_list_add(WINDOW lbox, int index, SLIST list) {
  QListWidget* l = lbox_of(lbox);
  if (!l || !list) return FALSE;
  if (fault(FaultKind::ListAdd)) return FALSE;
  int at = index < 0 || index > l->count() ? l->count() : index;
  for (SLIST_ELT e = xvt_slist_get_first(list); e; e = xvt_slist_get_next(list, e)) {
    long data = 0;
    const char* s = xvt_slist_get(list, e, &data);
    auto* item = list_item(s);
    item->setData(Qt::UserRole, qlonglong(data));
    l->insertItem(at++, item);
  }
  return TRUE;
}

extern "C" BOOLEAN xvt_list_get_first_sel(WINDOW lbox, char* buf, int size) {
  QListWidget* l = lbox_of(lbox);
  if (!l || !buf || size < 1) return FALSE;
  for (int i = 0; i < l->count(); ++i) {
    if (l->item(i)->isSelected()) {
      copy_out(item_bytes(l->item(i)), buf, size);
      return TRUE;
    }
  }
  buf[0] = '\0';
  return FALSE;
}

extern "C" SLIST xvt_list_get_sel(WINDOW lbox) {
  QListWidget* l = lbox_of(lbox);
  if (!l) return nullptr;
  SLIST s = xvt_slist_create();
  if (!s) return nullptr;
  for (int i = 0; i < l->count(); ++i) {
    QListWidgetItem* it = l->item(i);
    if (it->isSelected())
      xvt_slist_add_at_elt(s, nullptr, item_bytes(it).c_str(), long(it->data(Qt::UserRole).toLongLong()));
  }
  return s;
}

extern "C" void xvt_list_clear(WINDOW lbox) {
  if (QListWidget* l = lbox_of(lbox)) l->clear();
}

extern "C" int xvt_list_count_all(WINDOW lbox) {
  QListWidget* l = lbox_of(lbox);
  return l ? l->count() : 0;
}

extern "C" void xvt_list_set_sel(WINDOW lbox, int index, BOOLEAN on) {
  QListWidget* l = lbox_of(lbox);
  if (!l || index < 0 || index >= l->count()) return;
  l->item(index)->setSelected(on != FALSE);
}

// ---- menus API ---------------------------------------------------------------------------

extern "C" void xvt_menu_set_item_enabled(WINDOW win, MENU_TAG tag, BOOLEAN on) {
  Obj* o = find(win);
  if (!o) return;
  auto it = o->menu.find(tag);
  if (it != o->menu.end()) it->second->setEnabled(on != FALSE);
}

extern "C" void xvt_menu_set_item_checked(WINDOW win, MENU_TAG tag, BOOLEAN on) {
  Obj* o = find(win);
  if (!o) return;
  auto it = o->menu.find(tag);
  if (it == o->menu.end()) return;
  it->second->setCheckable(true);
  it->second->setChecked(on != FALSE);
  o->menu_checked[tag] = on != FALSE;
}

extern "C" void xvt_menu_set_font_sel(WINDOW win, XVT_FNTID font) {
  Obj* o = find(win);
  if (!o || !font) return;
  o->font_sel = *font;
  o->has_font_sel = true;
}

// ---- scroll bars API ------------------------------------------------------------------------

extern "C" void xvt_sbar_set_range(WINDOW w, SCROLL_TYPE t, int min, int max) {
  Sbar* s = sbar_of(w, t);
  if (!s) return;
  if (max < min) std::swap(min, max);
  s->min = min;
  s->max = max;
  sbar_apply(*s);
}

extern "C" void xvt_sbar_get_range(WINDOW w, SCROLL_TYPE t, int* min, int* max) {
  Sbar* s = sbar_of(w, t);
  if (min) *min = s ? s->min : 0;
  if (max) *max = s ? s->max : 0;
}

extern "C" void xvt_sbar_set_proportion(WINDOW w, SCROLL_TYPE t, int prop) {
  Sbar* s = sbar_of(w, t);
  if (!s) return;
  s->prop = std::max(1, prop);
  sbar_apply(*s);
}

extern "C" int xvt_sbar_get_proportion(WINDOW w, SCROLL_TYPE t) {
  Sbar* s = sbar_of(w, t);
  return s ? s->prop : 0;
}

extern "C" void xvt_sbar_set_pos(WINDOW w, SCROLL_TYPE t, int pos) {
  Sbar* s = sbar_of(w, t);
  if (!s) return;
  QSignalBlocker block(s->bar);
  s->bar->setValue(pos);
  s->bar->setSliderPosition(s->bar->value());
}

extern "C" int xvt_sbar_get_pos(WINDOW w, SCROLL_TYPE t) {
  Sbar* s = sbar_of(w, t);
  return s ? s->bar->value() : 0;
}

// ---- timers -----------------------------------------------------------------------------------

namespace xvti {
namespace {
struct Timer {
  long id;
  WINDOW win;
  long interval;
  long due;  // virtual clock
  QTimer* qt = nullptr;
};
std::map<long, Timer> g_timers;
long g_next_timer = 0;
long g_now = 0;  // virtual clock, ms
}  // namespace

static void fire(long id) {
  auto it = g_timers.find(id);
  if (it == g_timers.end()) return;
  WINDOW w = it->second.win;
  if (!find(w)) {
    xvt_timer_destroy(id);
    return;
  }
  EVENT ev{};
  ev.type = E_TIMER;
  ev.v.timer.id = id;
  dispatch(w, &ev);
}

void drop_timers_of(WINDOW h) {
  std::vector<long> ids;
  for (auto& [id, t] : g_timers)
    if (t.win == h) ids.push_back(id);
  for (long id : ids) xvt_timer_destroy(id);
}

// Virtual clock: fires due timers in time order up to now + ms.
void advance_clock(long ms, const std::function<void()>& after_each) {
  long target = g_now + std::max(0L, ms);
  for (int guard = 0; guard < 1000000; ++guard) {
    long best = -1, when = 0;
    for (auto& [id, t] : g_timers)
      if (t.due <= target && (best < 0 || t.due < when)) best = id, when = t.due;
    if (best < 0) break;
    g_now = when;
    g_timers[best].due = when + std::max(1L, g_timers[best].interval);
    fire(best);
    after_each();
  }
  g_now = target;
}

long clock_now() { return g_now; }

std::vector<std::array<long, 4>> timer_list() {
  std::vector<std::array<long, 4>> out;
  for (auto& [id, t] : g_timers) out.push_back({id, long(t.win), t.interval, t.due});
  return out;
}

void reset_clock() {
  std::vector<long> ids;
  for (auto& [id, t] : g_timers) ids.push_back(id);
  for (long id : ids) xvt_timer_destroy(id);
  g_now = 0;
}
}  // namespace xvti

extern "C" long xvt_timer_create(WINDOW w, long interval_ms) {
  if (!find(w) || interval_ms < 0) return 0;
  long id = ++g_next_timer;
  Timer t{id, w, interval_ms, g_now + std::max(1L, interval_ms)};
  if (!test_mode() && QCoreApplication::instance()) {
    t.qt = new QTimer();
    t.qt->setInterval(int(std::min(interval_ms, 0x7fffffffL)));
    QObject::connect(t.qt, &QTimer::timeout, t.qt, [id] { fire(id); });
    t.qt->start();
  }
  g_timers[id] = t;
  return id;
}

extern "C" void xvt_timer_destroy(long id) {
  auto it = g_timers.find(id);
  if (it == g_timers.end()) return;
  if (it->second.qt) {
    it->second.qt->stop();
    it->second.qt->deleteLater();
  }
  g_timers.erase(it);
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

extern "C" void xvt_win_dispatch_event(WINDOW win, EVENT* ev) { dispatch(win, ev); }

extern "C" XVT_SETTLED_HOOK xvt_app_set_settled_hook(XVT_SETTLED_HOOK hook) {
  XVT_SETTLED_HOOK previous = g_settled;
  g_settled = hook;
  return previous;
}

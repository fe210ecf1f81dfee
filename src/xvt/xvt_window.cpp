// xvt_window.cpp - the widgets behind a top-level window (frame and client
// area, mouse, key and wheel input), the E_SIZE and E_UPDATE deliveries, and
// the creation of windows and dialogs from resources, modal dialogs included.
#include "xvt_internal.h"
#include "xvt_qt.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QMenuBar>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWindow>

namespace xvti {

// ---- window widgets -------------------------------------------------------------------

int bar_extent() {
  return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

int menubar_height(Obj* o) {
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
QSize frame_for_client(Obj* o, int w, int h) {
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

static void keep_placed_later(WINDOW h);

void Frame::resizeEvent(QResizeEvent*) {
  layout_children();
  keep_placed_later(h);
}

// A window manager frames a window after it is shown: it moves the client
// area into the frame (a move) or maps the framed window (an expose); the
// platform, the window manager or the user may move or size it at any
// time.  The check of where it stands runs after the platform's geometry
// change is complete.
static void keep_placed_later(WINDOW h) {
  post([h] { keep_placed(xvti::find(h)); });
}

void Frame::moveEvent(QMoveEvent*) { keep_placed_later(h); }

bool Frame::eventFilter(QObject*, QEvent* e) {
  if (e->type() == QEvent::Expose) keep_placed_later(h);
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
  o->text_log.clear();
  EVENT ev{};
  ev.type = E_UPDATE;
  dispatch(h, &ev);
  // The object may have been destroyed by its own update; its storage lives
  // in the graveyard until no handler runs, so the painter can still end.
  o->painter = nullptr;
  p.end();
  if (find(h) && o->client) o->client->update(region);
}

// ---- top-level windows ----------------------------------------------------------------------

// A new top-level object for def with its frame, menu bar, client area and
// window bars; not yet placed or shown.
static Obj* new_top(const WIN_DEF* def, WIN_TYPE type, WINDOW parent, EVENT_HANDLER eh, long data) {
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
  if (def->menu_bar_id) make_menubar(o, f, def->menu_bar_id);
  o->client = new Client(h, f);
  if (o->flags & WSF_HSCROLL) make_window_sbar(h, f, o->hbar, Qt::Horizontal, E_HSCROLL);
  if (o->flags & WSF_VSCROLL) make_window_sbar(h, f, o->vbar, Qt::Vertical, E_VSCROLL);
  return o;
}

// Puts a new window with a client area of w x hgt where def asks: in the
// task window's client coordinates (the task window itself on the screen),
// moved as little as it takes to overlap no shown window, so that every
// window's commands stay in sight whichever is raised, and fitted into the
// screen area.  What was asked is kept, to place the window again from once
// its frame is known.
static void place_new(Obj* o, const WIN_DEF* def, int w, int hgt) {
  Obj::Request& r = o->request;
  r = Obj::Request{};
  r.held = true;
  r.client = QSize(w, hgt);
  r.asked = QPoint(def->rct.left, def->rct.top);
  if (o->type != W_TASK) {
    QPoint origin(0, 0);
    if (Obj* t = find(task_window()); t && t->client) {
      origin = t->client->mapToGlobal(QPoint(0, 0));
      // Until the window manager frames the task window, its client area is
      // not where it will be.
      r.from_unframed_task = t->frame && reported_margins(t).isNull();
      r.task_origin = origin;
    }
    r.asked = origin + QPoint(def->rct.left, def->rct.top - menubar_height(o));
    r.clear = true;
    const bool dialog = o->type == WD_MODAL || o->type == WD_MODELESS;
    // A sizeable window keeps at least this much of its client area when it
    // has to be smaller to overlap no other window: every button and field
    // a user acts on (they stand where the resource puts them), everything
    // else of fixed place across (a text view or list filling the client
    // area follows the window's size), its menus, and a useful piece of
    // what it shows.
    if (!dialog && (o->flags & WSF_SIZE)) {
      QSize needed(std::max({160, w / 2, o->menubar ? o->menubar->sizeHint().width() : 0}), 160);
      for (int i = 0; i < def->nctls; ++i) {
        const XVT_RES_CTL& c = def->ctls[i];
        const bool command = c.type == WC_PUSHBUTTON || c.type == WC_RADIOBUTTON || c.type == WC_CHECKBOX ||
                             c.type == WC_EDIT;
        const bool fills = (c.type == WO_TE || c.type == WC_LBOX) && c.rct.left <= 8 && c.rct.right >= w - 8;
        if (command) needed.setHeight(std::max(needed.height(), int(c.rct.bottom)));
        if (!fills) needed.setWidth(std::max(needed.width(), int(c.rct.right)));
      }
      r.least = needed.boundedTo(QSize(w, hgt));
    }
    r.keep = take_def_keep(def);
    r.leaving = take_def_leaving(def);
    o->replaced_places = take_def_places(def);
  }
  place_request(o);
}

// Builds def's controls in window h.  A resource the layer cannot build is
// a failed creation, not a window with a control silently missing: the
// window is torn down without events and false returned.
static bool add_resource_controls(WINDOW h, const WIN_DEF* def) {
  for (int i = 0; i < def->nctls; ++i) {
    const XVT_RES_CTL& c = def->ctls[i];
    if (make_control(h, c.type, c.id, c.rct, c.title, c.flags, 0) == NULL_WIN) {
      Obj* dead = find(h);
      dead->destroying = true;
      for (WINDOW k : dead->ctls) bury(k);
      dead->frame->hide();
      dead->frame->deleteLater();
      bury(h);
      return false;
    }
  }
  return true;
}

WINDOW create_top(const WIN_DEF* def, WIN_TYPE type, WINDOW parent, EVENT_HANDLER eh, long data) {
  if (!def) return NULL_WIN;
  int w = def->rct.right - def->rct.left, hgt = def->rct.bottom - def->rct.top;
  if (w <= 0 || hgt <= 0) return NULL_WIN;
  if (!QApplication::instance()) return NULL_WIN;
  Obj* o = new_top(def, type, parent, eh, data);
  WINDOW h = o->h;
  Frame* f = o->frame;
  place_new(o, def, w, hgt);
  if (type == WD_MODAL) f->setWindowModality(Qt::ApplicationModal);
  ensure_back(o);
  if (!add_resource_controls(h, def)) return NULL_WIN;
  if (type == W_TASK) set_task_window(h);
  f->show();
  o = find(h);
  if (!o) return h;
  if (QWindow* win = f->windowHandle()) win->installEventFilter(f);
  keep_placed(o);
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

void run_modal(WINDOW h, WINDOW made_before);  // below

}  // namespace xvti

using namespace xvti;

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
  // The modal loop is marked from before the dialog, so that the dialog's
  // own handler closing it frees it at once rather than when the handlers
  // below return.
  const WINDOW before = newest_handle();
  WINDOW w = create_top(def, type, task_window(), eh, app_data);
  xvt_res_free_win_def(def);
  if (w != NULL_WIN && type == WD_MODAL) run_modal(w, before);
  return w;
}

namespace xvti {

std::function<void(WINDOW)> take_dialog_hook(long rid);  // xvt_test_hooks.cpp

void run_modal(WINDOW h, WINDOW made_before) {
  Obj* o = find(h);
  if (!o) return;  // closed during its own E_CREATE
  before_answer();
  if (!(o = find(h)) || o->destroy_pending) return;  // closed under what the hook showed
  NestedLoop nested(made_before);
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

}  // namespace xvti

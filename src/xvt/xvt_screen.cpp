// xvt_screen.cpp - where windows stand: the screen area they are kept
// inside, the window manager's decorations (known only once it has framed a
// window), fitting and placing windows on the screen and fitting them again
// when their frames become known, and the geometry calls (outer and client
// rectangles, moving, translating points, keeping new windows clear of
// others' title bars).
#include "xvt_internal.h"
#include "xvt_qt.h"

#include <QExposeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

namespace xvti {

// ---- the screen -------------------------------------------------------------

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
QMargins reported_margins(Obj* o) {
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
QSize fit_client(Obj* o, QPoint* pos, int w, int h) {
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
void place(Obj* o, QPoint pos, QSize size) {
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

// Where the task window's client area is on the screen.
static QPoint task_origin() {
  Obj* t = find(task_window());
  return t && t->client ? t->client->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
}

// The task window has just been framed, which moved its client area: the
// windows placed from that area before (those opened at start-up) follow
// it, so a window stands where it would had it been opened later.
static void follow_framed_task() {
  const QPoint now = task_origin();
  std::vector<WINDOW> placed;
  for (WINDOW h : live(true))
    if (find(h)->placed_unframed) placed.push_back(h);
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
void refit_framed(Obj* o) {
  if (!o || !o->frame || o->destroying || !o->frame->isVisible()) return;
  const QMargins m = reported_margins(o);
  if (m == o->frame_seen) return;
  o->frame_seen = m;
  if (o->h == task_window() && !m.isNull()) {
    follow_framed_task();
    o = find(task_window());
    if (!o || !o->frame) return;
  }
  if (!m.isNull()) refit_if_outside(o);
}

// The bars (title and menu bar: from the outer top to the client area) of
// the shown windows, in global coordinates.
static std::vector<QRect> shown_bars() {
  std::vector<QRect> bars;
  for (WINDOW h : live(true)) {
    Obj* o = find(h);
    if (o->type == W_TASK || o->destroying || !o->frame || !o->client || !o->frame->isVisible()) continue;
    const QRect outer = outer_on_screen(o);
    const int below = o->client->mapToGlobal(QPoint(0, 0)).y();
    if (below > outer.top()) bars.emplace_back(outer.left(), outer.top(), outer.width(), below - outer.top());
  }
  return bars;
}

static RCT to_rct(const QRect& q) {
  RCT r;
  r.left = short(std::clamp(q.left(), -32768, 32767));
  r.top = short(std::clamp(q.top(), -32768, 32767));
  r.right = short(std::clamp(q.left() + q.width(), -32768, 32767));
  r.bottom = short(std::clamp(q.top() + q.height(), -32768, 32767));
  return r;
}

}  // namespace xvti

using namespace xvti;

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
  if (w != task_window()) g.translate(-task_origin());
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
  QPoint pos = w == task_window() ? outer_on_screen(o).topLeft()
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

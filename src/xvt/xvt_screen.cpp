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

#include <cstdlib>
#include <map>
#include <tuple>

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
  // Until framed, the frame's corner is where the platform put it around
  // the client area: with the platform's own margins (an offscreen window's
  // thin border), which the window manager's frame replaces.
  const auto known = g_late_margins.find(h);
  const QMargins was = known != g_late_margins.end() ? known->second : o->frame->windowHandle()->frameMargins();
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
QMargins decorations(Obj* o) {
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
QPoint task_origin() {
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

// A window placed before its decorations were known (the first windows,
// opened before the window manager has framed any) is larger, once framed,
// than it was placed as: it may now lie over another window's commands, or
// under another window, that were clear of it.  It is placed again as a new
// window of its framed size would be, moving only where it has to, so where
// a window stands does not depend on when its frame became known.
static void place_again(Obj* o) {
  const QRect outer = outer_on_screen(o);
  const bool dialog = o->type == WD_MODAL || o->type == WD_MODELESS;
  const QMargins m = reported_margins(o), was = o->placed_with;
  const int bars = m.top() + menubar_height(o);
  const int grown = m.top() + m.bottom() - was.top() - was.bottom();
  const int min_height = o->placed_min_height > 0 ? o->placed_min_height + grown : 0;
  const QRect to = clear_place(outer.topLeft(), outer.size(), dialog, bars, min_height, placed_windows(o->h),
                               o->placed_keep);
  if (to == outer) return;
  const QSize c = client_size(o);
  QPoint pos = to.topLeft();
  place(o, pos, fit_client(o, &pos, c.width(), std::max(1, c.height() - (outer.height() - to.height()))));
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
  if (m.isNull()) return;
  if (o->place_again_when_framed) {
    o->place_again_when_framed = false;
    if (m != o->placed_with) place_again(o);
  }
  if (Obj* still = find(o->h); still && still->frame) refit_if_outside(still);
}

// ---- keeping commands in reach ----------------------------------------------

namespace {
// Rectangles (global) a definition was asked to keep clear of as well, until
// its window is made or the definition freed.
std::map<const WIN_DEF*, std::vector<QRect>> g_def_keep;
}  // namespace

// What of a window must stay in sight and in reach of the mouse: the bars
// (title and menu bar, from the outer top down to the client area) of a
// window, the whole of a dialog, which is all commands.  Relative to the
// window's outer top-left corner.
static QRect commands_part(bool dialog, QSize outer, int bars) {
  return dialog ? QRect(QPoint(0, 0), outer) : QRect(0, 0, outer.width(), std::max(0, bars));
}

// The shown top-level windows other than `except`, with their commands
// (global coordinates); of the task window, which the others stand on, its
// bars alone.
std::vector<Placed> placed_windows(WINDOW except) {
  std::vector<Placed> out;
  for (WINDOW h : live(true)) {
    Obj* o = find(h);
    if (h == except || o->destroying || o->destroy_pending || !o->frame || !o->client ||
        !o->frame->isVisible())
      continue;
    QRect outer = outer_on_screen(o);
    int bars = o->client->mapToGlobal(QPoint(0, 0)).y() - outer.top();
    const QMargins m = decorations(o);
    if (reported_margins(o).isNull() && !m.isNull()) {
      // Shown but not framed yet: the window manager will put its frame's
      // corner where the platform put the window and add the frame the
      // task window has.
      QWindow* platform = o->frame->windowHandle();
      const QMargins own = platform ? platform->frameMargins() : QMargins();
      outer = QRect(o->frame->geometry().topLeft() - QPoint(own.left(), own.top()), o->frame->size().grownBy(m));
      bars = m.top() + menubar_height(o);
    }
    const bool dialog = o->type == WD_MODAL || o->type == WD_MODELESS;
    const QRect commands = commands_part(dialog, outer.size(), bars).translated(outer.topLeft());
    // The others stand on the task window: only its bars are kept clear.
    out.push_back({o->type == W_TASK ? QRect() : outer, commands});
  }
  return out;
}

static long long overlap(const QRect& a, const QRect& b) {
  const QRect x = a.intersected(b);
  return x.isEmpty() ? 0 : (long long)x.width() * x.height();
}

QRect clear_place(QPoint asked, QSize size, bool dialog, int bars, int min_height, const std::vector<Placed>& others,
                  const std::vector<QRect>& keep) {
  const QRect area = screen_area();
  QPoint from = asked;
  const int w = size.width(), h = size.height();
  if (area.isValid()) {
    if (w > area.width() || h > area.height()) return QRect(asked, size);  // it fills the screen wherever it goes
    from.setX(std::clamp(from.x(), area.left(), area.left() + area.width() - w));
    from.setY(std::clamp(from.y(), area.top(), area.top() + area.height() - h));
  }
  const QRect own = commands_part(dialog, size, bars);
  // What a place costs, in order: the others' commands (and the rectangles
  // asked for) it covers; its own commands any other window, raised, would
  // cover; how far it is from where the window was asked for.
  struct Cost {
    long long covers, covered, moved;
    bool operator<(const Cost& c) const {
      return std::tie(covers, covered, moved) < std::tie(c.covers, c.covered, c.moved);
    }
  };
  auto cost = [&](QPoint p) {
    const QRect r(p, size), mine = own.translated(p);
    Cost c{0, 0, std::llabs((long long)p.x() - from.x()) + std::llabs((long long)p.y() - from.y())};
    for (const Placed& o : others) {
      c.covers += overlap(r, o.commands);
      c.covered += overlap(mine, o.outer);
    }
    for (const QRect& k : keep) c.covers += overlap(r, k);
    return c;
  };
  // The best place stands where it was asked, or against an edge of what it
  // keeps clear of, or of the screen.
  std::vector<int> xs{from.x()}, ys{from.y()};
  auto edges_of = [&](const QRect& b, const QRect& part) {
    xs.insert(xs.end(), {b.left() + b.width() - part.left(), b.left() - part.left() - part.width()});
    ys.insert(ys.end(), {b.top() + b.height() - part.top(), b.top() - part.top() - part.height()});
  };
  const QRect whole(QPoint(0, 0), size);
  for (const Placed& o : others) {
    edges_of(o.commands, whole);
    edges_of(o.outer, own);
  }
  for (const QRect& k : keep) edges_of(k, whole);
  if (area.isValid()) {
    xs.insert(xs.end(), {area.left(), area.left() + area.width() - w});
    ys.insert(ys.end(), {area.top(), area.top() + area.height() - h});
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  QPoint best = from;
  Cost best_cost = cost(from);
  for (int x : xs)
    for (int y : ys) {
      const QPoint p(x, y);
      if (area.isValid() && !area.contains(QRect(p, size))) continue;
      const Cost c = cost(p);
      if (c < best_cost) {
        best = p;
        best_cost = c;
      }
    }
  const bool may_shorten = min_height > 0 && min_height < h;
  if ((best_cost.covers == 0 && best_cost.covered == 0) || !may_shorten) return QRect(best, size);
  // Nowhere clear at its full height: a window that may be sized opens
  // shorter where it covers nothing, as tall as can be, rather than over
  // another window's commands, or with its own where another window, raised
  // at its next use, would hide them.  Only when no shorter place leaves its
  // own commands in sight either does it take one that covers nothing.
  auto clear_height = [&](QPoint p) {
    int room = area.isValid() ? std::min(h, area.top() + area.height() - p.y()) : h;
    auto limit = [&](const QRect& c) {
      if (c.left() >= p.x() + w || c.left() + c.width() <= p.x() || c.top() + c.height() <= p.y()) return;
      room = std::min(room, c.top() - p.y());
    };
    for (const Placed& o : others) limit(o.commands);
    for (const QRect& k : keep) limit(k);
    return room;
  };
  auto shorter_place = [&](bool own_in_sight) {
    QRect shorter;
    Cost shorter_cost{0, 0, 0};
    for (int x : xs)
      for (int y : ys) {
        const QPoint p(x, y);
        if (area.isValid() && !area.contains(QRect(p, QSize(w, 1)))) continue;
        const int tall = clear_height(p);
        if (tall < min_height) continue;
        Cost c = cost(p);
        if (own_in_sight && c.covered != 0) continue;
        c.covers = -tall;  // the taller the better; it covers nothing
        if (shorter.isNull() || c < shorter_cost) {
          shorter = QRect(p, QSize(w, tall));
          shorter_cost = c;
        }
      }
    return shorter;
  };
  if (const QRect clear = shorter_place(true); !clear.isNull()) return clear;
  if (best_cost.covers == 0) return QRect(best, size);
  const QRect shorter = shorter_place(false);
  return shorter.isNull() ? QRect(best, size) : shorter;
}

std::vector<QRect> take_def_keep(const WIN_DEF* def) {
  auto it = g_def_keep.find(def);
  if (it == g_def_keep.end()) return {};
  std::vector<QRect> keep = std::move(it->second);
  g_def_keep.erase(it);
  return keep;
}

void forget_def(const WIN_DEF* def) { g_def_keep.erase(def); }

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
  // Every window is placed clear of the others' commands when it is made;
  // these rectangles are kept clear too.  The definition is moved now, as
  // the window will be, for callers that read where it goes.
  const QPoint origin = task_origin();
  std::vector<QRect>& extra = g_def_keep[def];
  extra.clear();
  for (int i = 0; keep && i < n; ++i) extra.push_back(qrect(keep[i]).translated(origin));
  const int mh = def->menu_bar_id ? menubar_height_of(def->menu_bar_id) : 0;
  const QMargins m = decorations(find(task_window()));
  const int sb = bar_extent();
  const QSize outer(def->rct.right - def->rct.left + (def->flags & WSF_VSCROLL ? sb : 0) + m.left() + m.right(),
                    def->rct.bottom - def->rct.top + mh + (def->flags & WSF_HSCROLL ? sb : 0) + m.top() + m.bottom());
  const QPoint asked(origin.x() + def->rct.left, origin.y() + def->rct.top - mh);
  const bool dialog = def->wtype == WD_MODAL || def->wtype == WD_MODELESS;
  const QPoint to = clear_place(asked, outer, dialog, m.top() + mh, 0, placed_windows(NULL_WIN), extra).topLeft();
  const QRect area = screen_area();
  if (to == asked || (area.isValid() && !area.contains(QRect(to, outer)))) return;
  const QPoint d = to - asked;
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

// xvt_screen.cpp - where windows stand: the screen area they are kept
// inside, the window manager's decorations (known only once it has framed a
// window), fitting and placing windows on the screen and fitting them again
// when their frames become known, and the geometry calls (outer and client
// rectangles, moving, translating points, keeping new windows clear of
// others' title bars).
#include "xvt_internal.h"
#include "xvt_qt.h"

#include <QExposeEvent>
#include <QRegion>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <tuple>
#include <utility>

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
// window, which it does some time after the window is shown.  Without a
// window manager X11 gives the difference between the server's size of the
// window and the platform's last report of it, which while the window's size
// changes is anything for a moment, even less than nothing: no frame is.
QMargins reported_margins(Obj* o) {
  if (!o || !o->frame) return QMargins();
  QMargins m;
  if (g_late_frames) {
    auto it = g_late_margins.find(o->h);
    if (it != g_late_margins.end()) m = it->second;
  } else if (QWindow* w = o->frame->windowHandle()) {
    m = w->frameMargins();
  }
  return QMargins(std::max(0, m.left()), std::max(0, m.top()), std::max(0, m.right()), std::max(0, m.bottom()));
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
    if (!o->hbar.bar) {
      make_window_sbar(o->h, o->frame, o->hbar, Qt::Horizontal, E_HSCROLL);
      o->bars_added |= WSF_HSCROLL;
    }
    if (!o->vbar.bar) {
      make_window_sbar(o->h, o->frame, o->vbar, Qt::Vertical, E_VSCROLL);
      o->bars_added |= WSF_VSCROLL;
    }
    // Bars made for a window already on the screen are shown by hand.
    o->hbar.bar->show();
    o->vbar.bar->show();
    o->flags |= WSF_HSCROLL | WSF_VSCROLL;
    *pos = asked;
    got = fit_to_screen(o, pos, frame_for_client(o, w, h));
  }
  return got;
}

// The bars fit_client gave a window go again when it is placed anew where
// it fits without them, from pos with a client area of `client`: it then
// has none, whatever it was fitted to before.  Where it still needs them it
// keeps them, with what the program has set on them.
static void drop_added_bars(Obj* o, QPoint pos, QSize client) {
  QSize without = frame_for_client(o, client.width(), client.height());
  if (o->bars_added & WSF_VSCROLL) without.rwidth() -= bar_extent();
  if (o->bars_added & WSF_HSCROLL) without.rheight() -= bar_extent();
  if (fit_to_screen(o, &pos, without) != without) return;
  for (auto [bar, flag] : {std::pair{&o->hbar, long(WSF_HSCROLL)}, std::pair{&o->vbar, long(WSF_VSCROLL)}}) {
    if (!(o->bars_added & flag) || !bar->bar) continue;
    bar->bar->hide();
    bar->bar->deleteLater();
    *bar = Sbar{};
    o->flags &= ~flag;
  }
  o->bars_added = 0;
}

// Where the platform has the window's client area: what it made of the
// layer's last request at once, before its report of it reaches the widget.
static QRect platform_geometry(Obj* o) {
  const QWindow* w = o->frame->windowHandle();
  return w ? w->geometry() : o->frame->geometry();
}

// Puts o's frame at outer top-left pos with frame widget size size.  Before
// the platform window exists the position is the frame's, which the window
// manager keeps whatever its decorations; after, it is the client area's,
// found from the decorations the window was fitted with.  What it was given
// is kept, to tell the layer's own moves from those of others.
void place(Obj* o, QPoint pos, QSize size) {
  Frame* f = o->frame;
  const QMargins m = decorations(o);
  const bool fixed = !(o->flags & WSF_SIZE) && o->type != W_TASK;
  if (f->windowHandle()) {
    // One change of the platform window, position and size together: a
    // resize alone is one more geometry the platform reports back later,
    // from where the window stood before.
    if (fixed) {
      f->setMinimumSize(0, 0);
      f->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    f->setGeometry(QRect(pos + QPoint(m.left(), m.top()), size));
    if (fixed) f->setFixedSize(size);
  } else {
    if (fixed) f->setFixedSize(size);
    else f->resize(size);
    f->move(pos);
  }
  f->layout_children();
  o->placed_with = m;
  o->placed_geometry = platform_geometry(o);
}

// Places o as its request asks, with the decorations known now: a new
// window clear of the others, made smaller no more than it may be;
// fitted into the screen area.  The same request and decorations give the
// same rectangle, whatever o was placed as before.
void place_request(Obj* o) {
  const Obj::Request& r = o->request;
  if (o->bars_added) drop_added_bars(o, r.asked, r.client);
  QPoint pos = r.asked;
  int w = r.client.width(), h = r.client.height();
  if (r.clear) {
    const QMargins m = decorations(o);
    const QSize outer = frame_for_client(o, w, h).grownBy(m);
    const bool dialog = o->type == WD_MODAL || o->type == WD_MODELESS;
    const QSize least = r.least.isValid() ? outer - r.client + r.least : QSize();
    const QRect to = clear_place(pos, outer, dialog, m.top() + menubar_height(o), least, placed_windows(o->h, r.leaving), r.keep);
    pos = to.topLeft();
    w = std::max(1, w - (outer.width() - to.width()));
    h = std::max(1, h - (outer.height() - to.height()));
  }
  place(o, pos, fit_client(o, &pos, w, h));
}

// Fits a window the layer no longer places by request into the screen area
// again where its frame reaches past an edge.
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

// The task window's frame has changed, which may have moved its client
// area: the windows asked for from that area before it was framed (those
// opened at start-up) follow it, so a window stands where it would had it
// been opened later; and every window placed with the task window's
// decorations for want of its own is checked against the new ones.
static void follow_framed_task() {
  const bool framed = !reported_margins(find(task_window())).isNull();
  const QPoint now = task_origin();
  std::vector<WINDOW> others;
  for (WINDOW h : live(true))
    if (h != task_window()) others.push_back(h);
  for (WINDOW h : others) {
    Obj* o = find(h);
    if (!o || !o->frame || o->destroying) continue;
    Obj::Request& r = o->request;
    if (framed && r.from_unframed_task) {
      r.from_unframed_task = false;
      const QPoint delta = now - r.task_origin;
      r.asked += delta;
      for (QRect& k : r.keep) k.translate(delta);
      if (r.held) {
        place_request(o);
      } else if (!delta.isNull()) {
        Frame* f = o->frame;
        if (f->windowHandle()) f->setGeometry(f->geometry().translated(delta));
        else f->move(f->pos() + delta);
        o->placed_geometry = platform_geometry(o);
      }
    }
    if (Obj* still = find(h); still && still->frame) keep_placed(still);
  }
}

// The one rule of where a top-level window stands once placed, checked
// after anything moves or sizes it (its frame or the task window's
// becoming known or changing, the platform moving it, the layer's own
// moves): a window the layer places stands where its request puts it with
// the decorations known now, inside the screen; one the user has moved or
// sized by hand stays where the user put it, and is only fitted into the
// screen again when its decorations change.  A move the layer did not make
// while its decorations stay is the user's once a window manager has framed
// the window (only then can the user move it); before, and on a screen
// without a window manager, it is the platform's, and the window goes back
// to its place, up to a few times.
void keep_placed(Obj* o) {
  if (!o || !o->frame || o->destroying || !o->frame->isVisible()) return;
  const QMargins own = reported_margins(o);
  const bool framed = own != o->frame_seen;
  o->frame_seen = own;
  if (framed && o->h == task_window()) {
    follow_framed_task();
    o = find(task_window());
    if (!o || !o->frame || o->destroying) return;
  }
  const QMargins m = decorations(o);
  const QRect now = platform_geometry(o);
  const bool changed = framed || m != o->placed_with;
  if (!changed) {
    if (now == o->placed_geometry) return;
    const bool by_hand = !own.isNull();
    if (by_hand || ++o->platform_moves > 3) {
      o->request.held = false;
      o->placed_geometry = now;
      if (by_hand) return;
    }
  } else {
    o->platform_moves = 0;
  }
  if (o->request.held) place_request(o);
  else refit_if_outside(o);
  o->placed_with = m;
  o->placed_geometry = platform_geometry(o);
}

// ---- keeping commands in reach ----------------------------------------------

namespace {
// Rectangles (global) a definition was asked to keep clear of as well, until
// its window is made or the definition freed.
std::map<const WIN_DEF*, std::vector<QRect>> g_def_keep;
// The windows a definition's window replaces, until it is made or the
// definition freed.
std::map<const WIN_DEF*, std::vector<WINDOW>> g_def_leaving;
// Where the windows it replaces, and those they replaced, stood, by kind.
std::map<const WIN_DEF*, std::map<long, QPoint>> g_def_places;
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
std::vector<Placed> placed_windows(WINDOW except, const std::vector<WINDOW>& leaving) {
  std::vector<Placed> out;
  for (WINDOW h : live(true)) {
    Obj* o = find(h);
    if (h == except || std::find(leaving.begin(), leaving.end(), h) != leaving.end() || o->destroying || o->destroy_pending || !o->frame || !o->client ||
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

// A piece of a bar a user can find, read the title by and click: 120
// columns, or a fifth of a bar narrower than 600.
static int usable_piece(int bar_width) { return std::min(120, bar_width / 5); }

// The longest run of a bar's columns that `over`, raised, leaves in sight;
// a column any part of whose bar it covers counts as hidden.
static int piece_in_sight(const QRect& bar, const QRect& over) {
  if (bar.isEmpty()) return 0;
  if (!bar.intersects(over)) return bar.width();
  return std::max({0, over.left() - bar.left(), bar.left() + bar.width() - (over.left() + over.width())});
}

// How far `over`, raised, leaves less than a usable piece of the bar in
// sight, in columns.
static long long piece_short(const QRect& bar, const QRect& over) {
  if (bar.isEmpty() || over.isEmpty()) return 0;
  return std::max(0, usable_piece(bar.width()) - piece_in_sight(bar, over));
}

QRect clear_place(QPoint asked, QSize size, bool dialog, int bars, QSize least, const std::vector<Placed>& others,
                  const std::vector<QRect>& keep) {
  const QRect area = screen_area();
  QPoint from = asked;
  const int w = size.width(), h = size.height();
  if (area.isValid()) {
    if (w > area.width() || h > area.height()) return QRect(asked, size);  // it fills the screen wherever it goes
    from.setX(std::clamp(from.x(), area.left(), area.left() + area.width() - w));
    from.setY(std::clamp(from.y(), area.top(), area.top() + area.height() - h));
  }
  // What a place costs, in order: how much of the task window's bars (the
  // main menu, which every other window stands below) it covers; the
  // windows whose commands it covers wholly, alone or with the others
  // (the others raised over one, none of its commands would be left in
  // reach); whether another window, or the others together, would cover
  // all of its own; how many columns short of a usable piece of its bars
  // it leaves another window, raised over it, and another window, raised,
  // leaves of its own (whichever is raised, every bar keeps a piece to
  // find and click: a place that covers less but leaves a sliver is
  // worse); how much of the others' commands (and of the rectangles asked
  // for) it covers; how much of its own they would cover; how much of the
  // others it overlaps; how far it is from where it was asked for.  No two
  // windows with bars overlap without one's bars under the other when
  // that one is raised.
  struct Cost {
    long long over_task, wholly, covers, own_wholly, covered, overlaps, moved, short_of = 0;
    bool operator<(const Cost& c) const {
      return std::tie(over_task, wholly, own_wholly, short_of, covers, covered, overlaps, moved) <
             std::tie(c.over_task, c.wholly, c.own_wholly, c.short_of, c.covers, c.covered, c.overlaps, c.moved);
    }
  };
  // Windows are raised in any order as they are used, so a window's bars
  // stay in reach only where none of the others lies over them: what of
  // each one's commands no other window covers, and the union of them all.
  QRegion bodies;
  for (const Placed& o : others) bodies += o.outer;
  std::vector<QRegion> reachable;
  for (size_t i = 0; i < others.size(); ++i) {
    QRegion rest(others[i].commands);
    for (size_t j = 0; j < others.size(); ++j)
      if (j != i) rest -= others[j].outer;
    reachable.push_back(rest);
  }
  auto cost = [&](const QRect& r) {
    const QRect mine = commands_part(dialog, r.size(), bars).translated(r.topLeft());
    Cost c{0, 0, 0, 0, 0, 0, std::llabs((long long)r.left() - from.x()) + std::llabs((long long)r.top() - from.y())};
    for (size_t i = 0; i < others.size(); ++i) {
      const Placed& o = others[i];
      if (o.outer.isEmpty()) c.over_task += overlap(r, o.commands);
      c.covers += overlap(r, o.commands);
      c.covered += overlap(mine, o.outer);
      c.overlaps += overlap(r, o.outer);
      if (!o.outer.isEmpty()) c.short_of += piece_short(o.commands, r) + piece_short(mine, o.outer);
      // Covered wholly by it, or by it together with the others.
      if (!o.commands.isEmpty() &&
          (r.contains(o.commands) || (!reachable[i].isEmpty() && reachable[i].subtracted(r).isEmpty())))
        ++c.wholly;
      // Worst, one other window raised hides all of its own; less bad,
      // only the others together do.
      if (!mine.isEmpty() && o.outer.contains(mine)) c.own_wholly = 2;
    }
    if (c.own_wholly == 0 && !mine.isEmpty() && QRegion(mine).subtracted(bodies).isEmpty()) c.own_wholly = 1;
    for (const QRect& k : keep) {
      c.covers += overlap(r, k);
      if (!k.isEmpty() && r.contains(k)) ++c.wholly;
    }
    return c;
  };
  // The best place of a window of size s stands where it was asked, or
  // against an edge of what it keeps clear of, or of the screen.
  auto places = [&](QSize s) {
    const QRect whole(QPoint(0, 0), s), own = commands_part(dialog, s, bars);
    std::vector<int> xs{from.x()}, ys{from.y()};
    auto edges_of = [&](const QRect& b, const QRect& part) {
      xs.insert(xs.end(), {b.left() + b.width() - part.left(), b.left() - part.left() - part.width()});
      ys.insert(ys.end(), {b.top() + b.height() - part.top(), b.top() - part.top() - part.height()});
    };
    for (const Placed& o : others) {
      edges_of(o.commands, whole);
      edges_of(o.outer, own);
      // Where nowhere is clear: over another's bars all but a usable piece
      // at either end, or under another with a usable piece of its own
      // past either side of it.
      if (!o.commands.isEmpty() && o.outer.height() > o.commands.height()) {
        const int piece = usable_piece(o.commands.width());
        const int right = o.commands.left() + o.commands.width();
        xs.insert(xs.end(), {o.commands.left() + piece, right - piece - s.width()});
      }
      if (!o.outer.isEmpty() && !own.isEmpty()) {
        const int piece = usable_piece(own.width());
        xs.insert(xs.end(), {o.outer.left() - piece, o.outer.left() + o.outer.width() - (s.width() - piece)});
      }
    }
    for (const QRect& k : keep) edges_of(k, whole);
    if (area.isValid()) {
      xs.insert(xs.end(), {area.left(), area.left() + area.width() - s.width()});
      ys.insert(ys.end(), {area.top(), area.top() + area.height() - s.height()});
    }
    for (auto* v : {&xs, &ys}) {
      std::sort(v->begin(), v->end());
      v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    std::vector<QPoint> out;
    for (int x : xs)
      for (int y : ys)
        if (!area.isValid() || area.contains(QRect(QPoint(x, y), s))) out.emplace_back(x, y);
    return out;
  };
  QRect best(from, size);
  Cost best_cost = cost(best);
  for (QPoint p : places(size)) {
    const Cost c = cost(QRect(p, size));
    if (c < best_cost) {
      best = QRect(p, size);
      best_cost = c;
    }
  }
  const bool may_shrink = least.isValid() && (least.width() < w || least.height() < h);
  // A window without bars (no menu bar, and on a screen without a window
  // manager no title bar) hides none by overlapping: clear is overlapping
  // nothing.
  if ((best_cost.covers == 0 && best_cost.covered == 0 && best_cost.overlaps == 0) || !may_shrink) return best;
  // Nowhere clear at its full size: a window that may be sized opens
  // smaller (no smaller than `least`) where it overlaps nothing, as large
  // as can be, rather than with its bars or another's where the window
  // raised at the next use would hide them.
  const QSize smallest = least.boundedTo(size);
  std::vector<int> rights;
  for (const Placed& o : others)
    for (const QRect& b : {o.outer, o.commands})
      if (!b.isEmpty()) rights.push_back(b.left());
  for (const QRect& k : keep) rights.push_back(k.left());
  const int area_right = area.isValid() ? area.left() + area.width() : INT_MAX;
  // The largest place no smaller than `smallest` that overlaps none of the
  // others' commands nor the rectangles asked for, and with `bodies` none
  // of the others at all; without, of those that leave most of its own
  // commands in sight.
  auto largest = [&](bool bodies) {
    auto room_below = [&](QPoint p, int cw) {
      int room = area.isValid() ? std::min(h, area.top() + area.height() - p.y()) : h;
      auto limit = [&](const QRect& c) {
        if (c.isEmpty() || c.left() >= p.x() + cw || c.left() + c.width() <= p.x() || c.top() + c.height() <= p.y())
          return;
        room = std::min(room, c.top() - p.y());
      };
      for (const Placed& o : others) {
        limit(o.commands);
        if (bodies) limit(o.outer);
      }
      for (const QRect& k : keep) limit(k);
      return room;
    };
    QRect found;
    Cost found_cost{};
    long long found_area = 0;
    for (QPoint p : places(smallest)) {
      std::vector<int> widths{std::min(w, area_right - p.x())};
      for (int e : rights)
        if (e - p.x() >= smallest.width() && e - p.x() < widths.front()) widths.push_back(e - p.x());
      for (int cw : widths) {
        const int ch = room_below(p, cw);
        if (ch < smallest.height()) continue;
        const QRect r(p, QSize(cw, ch));
        const Cost c = cost(r);
        const long long a = (long long)cw * ch;
        // The more of it in sight, the larger, the less over the others.
        const auto key = [](const Cost& k, long long size_of) {
          return std::make_tuple(k.own_wholly, k.short_of, k.covered, -size_of, k.overlaps, k.moved);
        };
        if (found.isNull() || key(c, a) < key(found_cost, found_area)) {
          found = r;
          found_cost = c;
          found_area = a;
        }
      }
    }
    return found;
  };
  if (const QRect clear = largest(true); !clear.isNull()) return clear;
  // Only when no smaller place overlaps nothing does it take one that
  // covers none of the others' commands, its own where a window raised
  // would hide part of them; at its full size where that costs no more.
  const QRect covers_nothing = largest(false);
  return covers_nothing.isNull() || !(cost(covers_nothing) < best_cost) ? best : covers_nothing;
}

// ---- windows the layer does not make --------------------------------------

namespace {

// The widget of a top-level platform window that is none of the layer's
// own windows: a message or question box, a standard dialog, or one of
// theirs.  Menus, tool tips and the like are not windows a user places.
QWidget* foreign_window(QWindow* platform) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->windowHandle() != platform) continue;
    const Qt::WindowType type = w->windowType();
    if (dynamic_cast<Frame*>(w) || (type != Qt::Window && type != Qt::Dialog)) return nullptr;
    return w;
  }
  return nullptr;
}

// Where a box or standard dialog is asked for: centred on the window the
// user acts in (the active one, else the newest shown), or on the screen.
QPoint asked_for_box(QSize outer) {
  QRect over = screen_area();
  Obj* newest = nullptr;
  for (WINDOW h : live(true)) {
    Obj* o = find(h);
    if (!o->frame || !o->frame->isVisible() || o->destroying || o->destroy_pending) continue;
    if (o->frame->isActiveWindow()) {
      newest = o;
      break;
    }
    newest = o;
  }
  if (newest) over = outer_on_screen(newest);
  return over.center() - QPoint(outer.width() / 2, outer.height() / 2);
}

// Places them by the one rule as they are shown: after they have taken
// their size, before the platform maps them; framed as the task window is.
class ForeignPlacement : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* target, QEvent* e) override {
    if (e->type() != QEvent::Show || !target->isWindowType()) return false;
    QWidget* w = foreign_window(static_cast<QWindow*>(target));
    if (!w) return false;
    const QMargins m = decorations(find(task_window()));
    const QSize outer = w->size().grownBy(m);
    const QRect to = clear_place(asked_for_box(outer), outer, true, 0, QSize(), placed_windows(NULL_WIN), {});
    w->setGeometry(QRect(to.topLeft() + QPoint(m.left(), m.top()), w->size()));
    note_box_placed(bytes_of(w->windowTitle(), Code::Utf8), to);
    return false;
  }
};

}  // namespace

void install_foreign_placement(QApplication* app) { app->installEventFilter(new ForeignPlacement(app)); }

std::vector<QRect> take_def_keep(const WIN_DEF* def) {
  auto it = g_def_keep.find(def);
  if (it == g_def_keep.end()) return {};
  std::vector<QRect> keep = std::move(it->second);
  g_def_keep.erase(it);
  return keep;
}

std::vector<WINDOW> take_def_leaving(const WIN_DEF* def) {
  auto it = g_def_leaving.find(def);
  if (it == g_def_leaving.end()) return {};
  std::vector<WINDOW> leaving = std::move(it->second);
  g_def_leaving.erase(it);
  return leaving;
}

std::map<long, QPoint> take_def_places(const WIN_DEF* def) {
  auto it = g_def_places.find(def);
  if (it == g_def_places.end()) return {};
  std::map<long, QPoint> places = std::move(it->second);
  g_def_places.erase(it);
  return places;
}

void forget_def(const WIN_DEF* def) {
  g_def_keep.erase(def);
  g_def_leaving.erase(def);
  g_def_places.erase(def);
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
  const auto leaving = g_def_leaving.find(def);
  const QPoint to = clear_place(asked, outer, dialog, m.top() + mh, QSize(),
                                placed_windows(NULL_WIN, leaving == g_def_leaving.end() ? std::vector<WINDOW>{}
                                                                                        : leaving->second),
                                extra)
                        .topLeft();
  const QRect area = screen_area();
  if (to == asked || (area.isValid() && !area.contains(QRect(to, outer)))) return;
  const QPoint d = to - asked;
  def->rct.left = short(std::clamp(def->rct.left + d.x(), -32768, 32767));
  def->rct.right = short(std::clamp(def->rct.right + d.x(), -32768, 32767));
  def->rct.top = short(std::clamp(def->rct.top + d.y(), -32768, 32767));
  def->rct.bottom = short(std::clamp(def->rct.bottom + d.y(), -32768, 32767));
}

extern "C" void xvt_win_def_replaces(WIN_DEF* def, const WINDOW* leaving, int n) {
  if (!def) return;
  std::vector<WINDOW>& gone = g_def_leaving[def];
  gone.assign(leaving, leaving + std::max(0, n));
  // The places the leaving windows hand on: each one's own, where it stands
  // now (the user may have moved it; a hidden one has no place a user
  // knows), before those of the windows it had replaced in turn.  So a
  // band image that gave way to a spectrum view comes back where the user
  // left it when the band view returns.
  std::map<long, QPoint> places;
  for (WINDOW h : gone)
    if (Obj* o = find(h); o && o->kind == Kind::TopLevel && o->frame && o->frame->isVisible() && o->type != W_TASK)
      places[o->rid] = outer_on_screen(o).topLeft();
  for (WINDOW h : gone)
    if (Obj* o = find(h); o && o->kind == Kind::TopLevel)
      places.insert(o->replaced_places.begin(), o->replaced_places.end());
  const auto mine = places.find(def->rid);
  if (mine != places.end()) {
    const QPoint at = mine->second - task_origin();
    xvt_win_def_place_outer(def, short(std::clamp(at.x(), -32768, 32767)), short(std::clamp(at.y(), -32768, 32767)));
  }
  g_def_places[def] = std::move(places);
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
  // The window is placed as asked from now on, whatever it was asked as
  // when made, or where the user had put it.
  Obj::Request& req = o->request;
  req = Obj::Request{};
  req.held = true;
  req.client = QSize(std::max(1, q.width()), std::max(1, q.height()));
  if (w == task_window()) {
    req.asked = outer_on_screen(o).topLeft();
  } else {
    req.asked = task_origin() + QPoint(q.left(), q.top() - menubar_height(o));
    Obj* t = find(task_window());
    req.from_unframed_task = t && t->frame && reported_margins(t).isNull();
    req.task_origin = task_origin();
  }
  place_request(o);
}

extern "C" void xvt_vobj_widen(WINDOW w, int width) {
  Obj* o = find(w);
  if (!o || o->kind != Kind::TopLevel || !o->frame || o->destroying || w == task_window()) return;
  const QSize now = client_size(o);
  if (width <= now.width()) return;
  Obj::Request& r = o->request;
  if (!r.held) {
    // Where the user left it: it keeps its place and widens as far as the
    // screen allows there.  The layer's own change, not the user's, so the
    // window stays the user's to place.
    const QRect area = screen_area(), outer = outer_on_screen(o);
    const int room = area.isValid() ? area.left() + area.width() - (outer.left() + outer.width()) : width - now.width();
    QPoint pos = outer.topLeft();
    place(o, pos, fit_client(o, &pos, now.width() + std::clamp(width - now.width(), 0, std::max(0, room)), now.height()));
    return;
  }
  // Placed like a new window of the new size, asked for where it stands:
  // it stays there while that keeps every window's bars in reach, and
  // otherwise goes to the nearest place that does.  It widens to show what
  // it holds whole, so a sizeable one may be made shorter to find a clear
  // place, not narrower.
  r.asked = outer_on_screen(o).topLeft();
  r.client = QSize(width, now.height());
  r.clear = true;
  if (r.least.isValid()) r.least.setWidth(width);
  place_request(o);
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

// xvt_timer.cpp - timers sending E_TIMER to a window, and the virtual clock
// that fires them under test instead of Qt's timers.
#include "xvt_internal.h"
#include "xvt_qt.h"

#include <QTimer>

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

// Ticks that come while a handler waits on outside work are dropped (the
// timer ticks again later): a tick's handler could open or close windows
// under the waiting one.
int g_timers_held = 0;

static void fire(long id) {
  if (g_timers_held > 0) return;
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

using namespace xvti;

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

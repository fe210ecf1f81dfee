// xvt_sbar.cpp - scroll bars: a window's own bars and scroll-bar controls,
// passive (only the application moves them; the user's actions are reported
// as events), and the style that paints them from pictures.
#include "xvt_internal.h"
#include "xvt_qt.h"

#include <QPainter>
#include <QPaintEngine>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>

namespace xvti {

void sbar_apply(Sbar& s) {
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

void paint_from_pictures(QScrollBar* b) {
  if (b) b->setStyle(bar_style());
}

// A passive bar: every user action is reverted at once and reported; only
// xvt_sbar_set_pos moves it.
void wire_sbar(QScrollBar* b, std::function<void(SCROLL_CONTROL, int)> send) {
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
void make_window_sbar(WINDOW h, QWidget* f, Sbar& s, Qt::Orientation orientation, EVENT_TYPE type) {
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

}  // namespace xvti

using namespace xvti;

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

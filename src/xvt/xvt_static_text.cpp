// xvt_static_text.cpp - static texts (WC_TEXT) on QLabel.
//
// A static text keeps every text the application gives it whole: its title
// gives it back as it was set, and its tooltip shows it whenever less is
// drawn.  What it draws never covers another control.  A text wider than
// the control widens it into the free room to its right, as far as the
// client area's right edge; one wider still wraps at its blanks onto more
// lines where the taller control covers nothing (growing upwards when it
// sits on the client area's bottom edge, as the pixel read-out does).  A
// line that must stay one line (one of a panel of lines, or a word too long
// to wrap) is drawn shortened in its middle, "…" standing for what is left
// out, so that both its beginning (a caption) and its end (what tells two
// names apart, "Column 3 of 9") stay in view.  The shortening follows the
// window: narrowed by the user, the line is shortened at the window's edge;
// widened again, it shows more.  A later text that fits takes the control
// back to its first height; its width stays while there is room.
#include "xvt_internal.h"
#include "xvt_qt.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace xvti {

namespace {

// Slack beyond the text's own width, as the label's frame needs.
constexpr int kSlack = 4;

class StaticText : public QLabel {
 public:
  StaticText(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (parent) parent->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == parentWidget() && e->type() == QEvent::Resize) fit_static_text(this);
    return false;
  }
  void paintEvent(QPaintEvent* e) override {
    const QString shown = static_text_shown(this);
    if (shown == text()) {
      QLabel::paintEvent(e);
      return;
    }
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    p.drawText(contentsRect(), int(alignment()), shown);
  }
};

// Another control in the way: any sibling not hidden, an empty static text
// too (its text may come later; what shows must not depend on the order in
// which texts are set).
bool in_the_way(const QLabel* l, const QWidget* w) { return w != l && !w->isHidden(); }

std::vector<QRect> obstacles(const QLabel* l) {
  std::vector<QRect> out;
  if (QWidget* parent = l->parentWidget())
    for (QObject* c : parent->children())
      if (auto* w = qobject_cast<QWidget*>(c); w && w->isWidgetType() && !w->isWindow() && in_the_way(l, w))
        out.push_back(w->geometry());
  return out;
}

// The right edge (exclusive) the label may widen to: the client's edge, or
// the nearest control to its right beside it.
int free_right(const QLabel* l, const QRect& g, const std::vector<QRect>& in_way) {
  int right = l->parentWidget()->width();
  for (const QRect& r : in_way)
    if (r.left() > g.right() && r.top() <= g.bottom() && r.bottom() >= g.top()) right = std::min(right, r.left());
  return right;
}

bool covers_any(const QRect& g, const std::vector<QRect>& in_way) {
  return std::any_of(in_way.begin(), in_way.end(), [&](const QRect& r) { return r.intersects(g); });
}

// Whether every word of the text fits the width, so that wrapping at
// blanks shows it all.
bool words_fit(const QLabel* l, int width) {
  const QFontMetrics fm(l->font());
  for (const QString& line : l->text().split(QLatin1Char('\n')))
    for (const QString& word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
      if (fm.horizontalAdvance(word) + kSlack > width) return false;
  return true;
}

// Widens, and wraps or not, a label whose text needs `need` pixels; its
// first size is kept to come back to.
void place_static_text(QLabel* l, QRect g, int need) {
  QWidget* parent = l->parentWidget();
  QVariant first_h = l->property("xvt_first_height");
  QVariant first_w = l->property("xvt_first_width");
  if (!first_h.isValid()) {
    first_h = g.height();
    first_w = g.width();
    l->setProperty("xvt_first_height", first_h);
    l->setProperty("xvt_first_width", first_w);
  }
  // Back to the first height, on the bottom edge still where it sits there.
  const bool on_bottom = g.bottom() + 1 >= parent->height();
  const int bottom = g.bottom();
  g.setHeight(first_h.toInt());
  if (on_bottom) g.moveBottom(bottom);
  const std::vector<QRect> in_way = obstacles(l);
  const int room = free_right(l, QRect(g.left(), g.top(), first_w.toInt(), g.height()), in_way) - g.left();
  g.setWidth(std::max(first_w.toInt(), std::min(std::max(need, g.width()), room)));

  // Lines wrap at the window's edge as it stands when that comes first.
  const int visible = std::min(g.width(), parent->width() - g.left());
  bool wrap = need > visible && visible > 0 && words_fit(l, visible);
  if (wrap) {
    l->setWordWrap(true);
    const int height = std::max(first_h.toInt(), l->heightForWidth(visible));
    QRect grown = g;
    grown.setWidth(visible);
    grown.setHeight(height);
    if (on_bottom) grown.moveBottom(g.bottom());
    // Only the part beyond the control's first place counts: it may not
    // cover another control, nor leave the client area.
    QRect added = grown;
    if (on_bottom) added.setBottom(g.top() - 1);
    else added.setTop(g.bottom() + 1);
    wrap = height == g.height() ||
           (!covers_any(added, in_way) && grown.top() >= 0 && grown.bottom() < parent->height());
    if (wrap) g = grown;
  }
  l->setWordWrap(wrap);
  l->setGeometry(g);
}

}  // namespace

QWidget* make_static_text(QWidget* parent, const QString& text) { return new StaticText(text, parent); }

void fit_static_text(QLabel* l) {
  QWidget* parent = l->parentWidget();
  if (!parent || parent->width() <= 0) return;
  const QVariant first_h = l->property("xvt_first_height");
  const QRect g = l->geometry();
  const QFontMetrics fm(l->font());
  const int need =
      fm.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::TextExpandTabs, l->text()).width() + kSlack;
  if (need > std::min(g.width(), parent->width() - g.left()) || first_h.isValid()) place_static_text(l, g, need);
  l->setToolTip(static_text_shown(l) == l->text() ? QString() : l->text());
  l->update();
}

QString static_text_shown(const QLabel* l) {
  const QString text = l->text();
  if (l->wordWrap() || !l->parentWidget()) return text;
  // The part of the control inside the client area is all that shows.
  const int room = std::min(l->width(), l->parentWidget()->width() - l->x()) - kSlack;
  const QFontMetrics fm(l->font());
  QStringList lines = text.split(QLatin1Char('\n'));
  bool cut = false;
  for (QString& line : lines) {
    if (fm.horizontalAdvance(line) <= room) continue;
    line = fm.elidedText(line, Qt::ElideMiddle, std::max(room, 0));
    cut = true;
  }
  return cut ? lines.join(QLatin1Char('\n')) : text;
}

}  // namespace xvti

// xvt_table.cpp - the custom-control manager (xvtcm_*) and the table control
// (table_*), on Qt 6 Widgets.
//
// The table control shows `nlines` lines of tab-separated fields under a
// heading row.  It keeps no table data of its own: the application's row-text
// callback supplies a line when it first becomes visible, and the control
// copies the text into its cache at once, because the callback's buffer is a
// single static area that the next call overwrites.
//
// Why the control is a plain QAbstractScrollArea and not a model/view table:
// the row-text callback may post modal message boxes, change menu checks and
// reuse its static buffer.  A message box runs a nested event loop, the loop
// paints, and a model's data() called from that paint would re-enter the
// callback over its own buffer.  So:
//  - painting only reads the cache; a line not fetched yet paints blank;
//  - fetching happens in one deferred pass (a queued call) that asks the
//    callback for the visible lines that are missing, one at a time, then
//    repaints; a control not on screen asks for nothing until it is shown;
//  - a fetch requested while a pass is on the stack (inside a nested loop of
//    the callback) is postponed until that pass has returned;
//  - the selection callback is asked in the same pass, never from a paint;
//  - the control or its window may be destroyed inside any callback or any
//    notice handler; every such call is followed by a liveness check.
//
// Layout: the heading row (heading font) is drawn at the top of the viewport
// and does not scroll vertically; lines scroll by whole lines, columns by
// pixels.  Column i is widths[i] average characters of the text font wide
// plus a gap (one average character by default); a field is clipped where
// the gap begins; a line with more fields than widths gets default
// columns of 10 characters.  Control characters show as blanks.  Bytes are
// Latin-1.
//
// Selection model (the notices of xvtcm.h): single selection.  A click on
// line L sends 102 when something was selected, then 101 (L, 1); a
// ctrl-click toggles L with 101 (L, 0 or 1); a double-click selects L as a
// click does (when it is not already the only selected line) and then sends
// 103 (L).  Highlighting comes from the selection callback (or, with
// TABLE_FLAG_USE_ROW_SEL, from what the row-text callback wrote into *sel).
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QShowEvent>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "xvt.h"
#include "xvt_internal.h"
#include "xvt_test_hooks.h"

namespace {

constexpr int kDefaultWidthChars = 10;  // a column with no width given
constexpr long kDefaultBufferedLines = 256;
constexpr long long kMaxX = 1 << 30;  // keeps pixel sums in int range

QColor rgb(COLOR c) {
  return QColor(int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF));
}

// One line's cached text, split for drawing.
struct CachedLine {
  std::string text;        // bytes exactly as the callback gave them
  std::vector<QString> fields;
  char row_sel = 0;        // what the row-text callback wrote into *sel
};

std::vector<QString> split_fields(const std::string& s) {
  std::vector<QString> out;
  QString cur;
  // A line of UTF-8 (an index's file names) is shown as such, any other
  // byte for byte.
  for (QChar ch : xvti::text_of(s.data(), qsizetype(s.size()))) {
    const char16_t u = ch.unicode();
    if (u == '\t') {
      out.push_back(cur);
      cur.clear();
    } else if (u < 0x20 || (u >= 0x7F && u < 0xA0)) {
      cur.append(QChar(' '));
    } else {
      cur.append(ch);
    }
  }
  if (!cur.isEmpty()) out.push_back(cur);
  return out;
}

// Property strings: "Name" first, then KEY=VALUE.  Only the three visibility
// keys change anything; values are compared without case.
struct CreateProps {
  std::string name;
  bool invisible = false;
  bool no_hscroll = false;
  bool no_vscroll = false;
};

bool prop_true(const std::string& v) {
  std::string u;
  for (char c : v)
    if (c != '"' && c != ' ') u += char(toupper((unsigned char)c));
  return u == "TRUE" || u == "1" || u == "YES";
}

CreateProps parse_props(int nprops, char** props) {
  CreateProps cp;
  if (!props || nprops <= 0) return cp;
  for (int i = 0; i < nprops; ++i) {
    if (!props[i]) continue;
    std::string s = props[i];
    size_t eq = s.find('=');
    if (i == 0 && eq == std::string::npos) {
      cp.name = s;
      continue;
    }
    if (eq == std::string::npos) continue;
    std::string key;
    for (char c : s.substr(0, eq))
      if (c != ' ') key += char(toupper((unsigned char)c));
    std::string val = s.substr(eq + 1);
    if (key == "INVISIBLE") cp.invisible = prop_true(val);
    else if (key == "NOHORZSCROLL") cp.no_hscroll = prop_true(val);
    else if (key == "NOVERTSCROLL") cp.no_vscroll = prop_true(val);
  }
  return cp;
}

class XvtTableControl;

// Custom controls by parent window and id.  The map holds the handle; the
// widget is found through the control registry below, so a control deleted
// by its parent's destruction is simply gone.
std::map<WINDOW, std::map<int, WINDOW>> g_by_parent;
std::unordered_map<WINDOW, QPointer<XvtTableControl>> g_controls;
PNT g_src_char_size = {16, 8};

class XvtTableControl : public QAbstractScrollArea {
 public:
  XvtTableControl(QWidget* host, WINDOW parent_win, int id, std::string name)
      : QAbstractScrollArea(host), parent_win_(parent_win), id_(id),
        class_name_(std::move(name)) {
    props_.flags = 0;
    props_.line_height = 0;
    props_.text_color = 0x000000;
    props_.back_color = 0xFFFFFF;
    props_.sel_text_color = 0xFFFFFF;
    props_.sel_back_color = 0x000080;
    props_.heading_color = 0x000000;
    props_.heading_back_color = 0xC0C0C0;
    props_.margin_left = 2;
    props_.margin_top = 0;
    props_.col_gap = -1;  // -1: one average character
    props_.row_gap = 0;
    text_font_ = xvt_font_create();
    heading_font_ = xvt_font_create();
    for (XVT_FNTID f : {text_font_, heading_font_}) {
      if (!f) continue;
      xvt_font_set_family(f, "courier");
      xvt_font_set_size(f, 12);
    }
    setFrameShape(QFrame::Box);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(1);
    applyFonts();
  }

  ~XvtTableControl() override {
    if (text_font_) xvt_font_destroy(text_font_);
    if (heading_font_) xvt_font_destroy(heading_font_);
  }

  WINDOW self_ = NULL_WIN;  // set once registered
  WINDOW parent_win_;
  int id_;
  std::string class_name_;  // first property string

  // True once the control was destroyed (its handle is invalid at once; the
  // widget itself may outlive it briefly) or deleted.
  static bool gone(const QPointer<XvtTableControl>& c) {
    return !c || !xvt_vobj_is_valid(c->self_);
  }

  // ---- properties ------------------------------------------------------

  void getProperties(TABLE_PROPERTIES* p) {
    *p = props_;
    p->nwidths = int(std::min<size_t>(widths_.size(), TABLE_MAX_COLS));
    for (int i = 0; i < TABLE_MAX_COLS; ++i)
      p->widths[i] = i < p->nwidths ? widths_[size_t(i)] : 0;
    p->data_req = data_req_;
    p->sel_req = sel_req_;
    p->heading = heading_text_.data();
    p->text_font = text_font_;
    p->heading_font = heading_font_;
  }

  void setProperties(const TABLE_PROPERTIES* p) {
    // Fonts first: the record may hand back our own font objects.
    replaceFont(&text_font_, p->text_font);
    replaceFont(&heading_font_, p->heading_font);
    TABLE_PROPERTIES keep = props_;
    props_ = *p;
    props_.heading = nullptr;
    props_.text_font = nullptr;
    props_.heading_font = nullptr;
    if (props_.col_gap < -1) props_.col_gap = keep.col_gap;
    if (props_.line_height < 0) props_.line_height = 0;
    if (props_.buffered_lines < 0) props_.buffered_lines = 0;
    int n = std::clamp(p->nwidths, 0, TABLE_MAX_COLS);
    std::vector<int> w(p->widths, p->widths + n);
    if (w != widths_) widths_ = sanitize_widths(w);
    if (p->data_req != data_req_) {
      data_req_ = p->data_req;
      dropCache();
    }
    sel_req_ = p->sel_req;
    applyFonts();
    relayout();
  }

  // ---- content ---------------------------------------------------------

  void setHeadings(const char* text) {
    heading_text_ = text ? text : "";
    headings_ = split_fields(heading_text_);
    relayout();
  }

  void setWidths(int n, const int* w) {
    n = std::clamp(n, 0, TABLE_MAX_COLS);
    widths_ = w ? sanitize_widths(std::vector<int>(w, w + n)) : std::vector<int>();
    relayout();
  }

  void display(long nlines, DATA_REQ_FCN dr, SEL_REQ_FCN sr) {
    nlines_ = std::max(0L, nlines);
    data_req_ = dr;
    sel_req_ = sr;
    selected_.clear();
    dropCache();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    relayout();
  }

  void clear() {
    nlines_ = 0;
    selected_.clear();
    dropCache();
    verticalScrollBar()->setValue(0);
    relayout();
  }

  // The text of a line for table_get_line: from the cache, else fetched now
  // (unless a fetch is already running: the callback is never re-entered).
  const char* getLine(long lnum) {
    if (lnum < 0 || lnum >= nlines_) return nullptr;
    auto it = cache_.find(lnum);
    if (it == cache_.end()) {
      if (fetching_ || !data_req_) return nullptr;
      QPointer<XvtTableControl> alive(this);
      unsigned gen = generation_;
      fetching_ = true;
      bool ok = fetchOne(lnum);
      if (gone(alive)) return nullptr;
      fetching_ = false;
      if (fetch_postponed_ || !ok || gen != generation_) {
        fetch_postponed_ = false;
        scheduleFetch();  // what was asked for meanwhile
      }
      if (!ok || gen != generation_) return nullptr;
      it = cache_.find(lnum);
      if (it == cache_.end()) return nullptr;
    }
    line_buf_ = it->second.text;
    return line_buf_.c_str();
  }

  // ---- geometry --------------------------------------------------------

  void fitToParent() {
    unsigned long f = props_.flags;
    if (!(f & TABLE_FLAG_ANCHOR_ALL)) return;
    RCT c;
    if (!xvt_vobj_get_client_rect(parent_win_, &c)) return;
    QRect g = geometry();
    int l = g.left(), t = g.top(), w = g.width(), h = g.height();
    // An edge anchored on both sides spans the client area; anchored on one
    // side only, the control keeps its size and follows that edge.
    if ((f & TABLE_FLAG_ANCHOR_LEFT) && (f & TABLE_FLAG_ANCHOR_RIGHT)) {
      l = c.left + props_.anchor_left;
      w = (c.right - props_.anchor_right) - l;
    } else if (f & TABLE_FLAG_ANCHOR_LEFT) {
      l = c.left + props_.anchor_left;
    } else if (f & TABLE_FLAG_ANCHOR_RIGHT) {
      l = c.right - props_.anchor_right - w;
    }
    if ((f & TABLE_FLAG_ANCHOR_TOP) && (f & TABLE_FLAG_ANCHOR_BOTTOM)) {
      t = c.top + props_.anchor_top;
      h = (c.bottom - props_.anchor_bottom) - t;
    } else if (f & TABLE_FLAG_ANCHOR_TOP) {
      t = c.top + props_.anchor_top;
    } else if (f & TABLE_FLAG_ANCHOR_BOTTOM) {
      t = c.bottom - props_.anchor_bottom - h;
    }
    setGeometry(l, t, std::max(0, w), std::max(0, h));
    relayout();
  }

  // ---- introspection (tests) --------------------------------------------

  const std::vector<std::string>& headingTexts() {
    heading_bytes_.clear();
    for (const QString& h : headings_) heading_bytes_.push_back(xvti::bytes_of(h, xvti::code_of(heading_text_.c_str())));
    return heading_bytes_;
  }
  const std::vector<int>& widths() const { return widths_; }
  long lineCount() const { return nlines_; }
  int fetchCount() const { return fetch_count_; }
  const CachedLine* cached(long l) const {
    auto it = cache_.find(l);
    return it == cache_.end() ? nullptr : &it->second;
  }
  std::pair<long, long> visible() const { return visibleRange(); }
  std::vector<long> selectedLines() const {
    return std::vector<long>(selected_.begin(), selected_.end());
  }
  bool drawnSelected(long l) const { return isDrawnSelected(l); }
  int lineHeight() const { return lineHeightPx(); }
  int headingHeight() const { return headingHeightPx(); }
  int columnLeft(int i) const { return colLeft(i); }

  // Scrolls so that line l is the first visible one, as dragging the bar
  // would (clamped to the bar's range).
  void scrollToLine(long l) { verticalScrollBar()->setValue(int(std::min<long>(l, INT32_MAX))); }

  // Mouse input at line l, sent through the viewport as real input is.
  bool click(long l, xvtq::TableClick kind) {
    if (l < 0 || l >= nlines_) return false;
    auto [first, count] = visibleRange();
    if (l < first || l >= first + std::max(1L, fullRows())) scrollToLine(l);
    std::tie(first, count) = visibleRange();
    if (l < first || l >= first + count) return false;
    QPointF pos(colLeft(0) + 2, headingHeightPx() + (l - first) * lineHeightPx() +
                                    lineHeightPx() / 2);
    QPointer<QWidget> vp(viewport());
    Qt::KeyboardModifiers mods =
        kind == xvtq::TableClick::CtrlClick ? Qt::ControlModifier : Qt::NoModifier;
    auto send = [&](QEvent::Type t, Qt::MouseButtons held) {
      if (!vp) return;
      QMouseEvent ev(t, pos, vp->mapToGlobal(pos), Qt::LeftButton, held, mods);
      QCoreApplication::sendEvent(vp, &ev);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    if (kind == xvtq::TableClick::DoubleClick) {
      send(QEvent::MouseButtonDblClick, Qt::LeftButton);
      send(QEvent::MouseButtonRelease, Qt::NoButton);
    }
    return true;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Reads the cache only: never calls back into the application.
    QPainter p(viewport());
    const QRect r = viewport()->rect();
    p.fillRect(r, rgb(props_.back_color));
    const int hh = headingHeightPx(), lh = lineHeightPx();
    const int xoff = -horizontalScrollBar()->value();

    p.setFont(qheading_);
    p.fillRect(QRect(0, 0, r.width(), hh), rgb(props_.heading_back_color));
    p.setPen(rgb(props_.heading_color));
    QFontMetrics hfm(qheading_);
    for (int i = 0; i < int(headings_.size()); ++i) {
      QRect cell(xoff + colLeft(i), 0, textWidth(i), hh);
      if (cell.left() >= r.width()) break;
      if (cell.right() < 0) continue;
      p.save();
      p.setClipRect(cell);
      p.drawText(cell.left(), (hh - hfm.height()) / 2 + hfm.ascent(), headings_[size_t(i)]);
      p.restore();
    }

    p.setFont(qtext_);
    QFontMetrics tfm(qtext_);
    p.setClipRect(QRect(0, hh, r.width(), r.height() - hh));
    auto [first, count] = visibleRange();
    for (long l = first; l < first + count; ++l) {
      const int y = hh + int(l - first) * lh;
      const CachedLine* cl = cached(l);
      if (!cl) continue;  // not fetched yet: blank until the fetch pass ends
      const bool sel = isDrawnSelected(l);
      if (sel) p.fillRect(QRect(0, y, r.width(), lh), rgb(props_.sel_back_color));
      p.setPen(rgb(sel ? props_.sel_text_color : props_.text_color));
      for (int i = 0; i < int(cl->fields.size()); ++i) {
        QRect cell(xoff + colLeft(i), y, textWidth(i), lh);
        if (cell.left() >= r.width()) break;
        if (cell.right() < 0) continue;
        p.save();
        p.setClipRect(cell.intersected(QRect(0, hh, r.width(), r.height() - hh)));
        p.drawText(cell.left(), y + (lh - tfm.height()) / 2 + tfm.ascent(),
                   cl->fields[size_t(i)]);
        p.restore();
      }
    }
  }

  void resizeEvent(QResizeEvent*) override { relayout(); }

  void showEvent(QShowEvent* e) override {
    QAbstractScrollArea::showEvent(e);
    scheduleFetch();
  }

  void scrollContentsBy(int, int) override {
    viewport()->update();
    scheduleFetch();
  }

  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    long l = lineAt(e->position().toPoint());
    if (l < 0) return;
    if (e->modifiers() & Qt::ControlModifier) toggle(l);
    else selectOnly(l);
  }

  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    long l = lineAt(e->position().toPoint());
    if (l < 0) return;
    QPointer<XvtTableControl> alive(this);
    if (!(selected_.size() == 1 && selected_.count(l))) {
      selectOnly(l);
      if (gone(alive)) return;
    }
    notify(TABLE_NOTICE_DBL_CLICK, l, 1);
  }

 private:
  TABLE_PROPERTIES props_{};
  XVT_FNTID text_font_ = nullptr;
  XVT_FNTID heading_font_ = nullptr;
  QFont qtext_, qheading_;
  std::vector<QString> headings_;
  std::vector<std::string> heading_bytes_;
  std::string heading_text_;
  std::vector<int> widths_;
  long nlines_ = 0;
  DATA_REQ_FCN data_req_ = nullptr;
  SEL_REQ_FCN sel_req_ = nullptr;
  std::unordered_map<long, CachedLine> cache_;
  std::unordered_map<long, char> drawn_sel_;  // sel_req answers, visible lines
  std::set<long> selected_;                   // the control's own selection
  bool fetching_ = false;
  bool fetch_queued_ = false;
  bool fetch_postponed_ = false;
  unsigned generation_ = 0;
  int fetch_count_ = 0;
  std::string line_buf_;
  int avg_char_ = 8, text_height_ = 16, heading_height_ = 16;  // from the fonts
  std::vector<int> col_left_;  // columnCount() + 1 left edges, unscrolled

  static std::vector<int> sanitize_widths(std::vector<int> w) {
    for (int& x : w) x = std::clamp(x, 0, 4096);
    return w;
  }

  void replaceFont(XVT_FNTID* mine, XVT_FNTID given) {
    if (!given || given == *mine) return;
    XVT_FNTID copy = xvt_font_copy(given);
    if (!copy) return;
    if (*mine) xvt_font_destroy(*mine);
    *mine = copy;
  }

  void applyFonts() {
    qtext_ = text_font_ ? xvti::qfont(*text_font_) : QFont();
    qheading_ = heading_font_ ? xvti::qfont(*heading_font_) : QFont();
    QFontMetrics tfm(qtext_);
    avg_char_ = tfm.averageCharWidth() > 0 ? tfm.averageCharWidth() : 8;
    text_height_ = tfm.height();
    heading_height_ = QFontMetrics(qheading_).height();
  }

  int avgChar() const { return avg_char_; }
  int gapPx() const { return props_.col_gap >= 0 ? props_.col_gap : avgChar(); }
  int lineHeightPx() const {
    int h = props_.line_height > 0 ? props_.line_height : text_height_ + 2;
    return std::max(1, h + std::max(0, props_.row_gap));
  }
  int headingHeightPx() const { return headings_.empty() ? 0 : heading_height_ + 4; }
  int columnCount() const { return int(std::max(widths_.size(), headings_.size())); }
  int widthChars(int i) const {
    return i < int(widths_.size()) ? widths_[size_t(i)] : kDefaultWidthChars;
  }
  int colWidth(int i) const { return textWidth(i) + gapPx(); }
  // Texts are clipped before the gap, so neighbouring columns never touch.
  int textWidth(int i) const { return widthChars(i) * avgChar(); }
  // Left edges from relayout(); fields beyond the known columns continue in
  // columns of the default width.
  int colLeft(int i) const {
    if (col_left_.empty()) return 0;
    if (i < int(col_left_.size())) return col_left_[size_t(i)];
    long long x = col_left_.back() + (long long)(i - int(col_left_.size()) + 1) * colWidth(i);
    return int(std::min<long long>(x, kMaxX));
  }
  int totalWidth() const { return col_left_.empty() ? 0 : col_left_.back(); }

 public:
  // The control's width that shows every column whole: the columns, the
  // frame, and the vertical bar whether shown yet or not.
  int widthNeeded() const {
    const QScrollBar* v = verticalScrollBar();
    const int bar = v && !v->isVisible() ? style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
    return totalWidth() + width() - viewport()->width() + bar;
  }

 private:
  void computeColumns() {
    const int n = columnCount();
    col_left_.assign(size_t(n) + 1, 0);
    long long x = std::max(0, props_.margin_left);
    for (int k = 0; k <= n; ++k) {
      col_left_[size_t(k)] = int(std::min<long long>(x, kMaxX));
      if (k < n) x += colWidth(k);
    }
  }

  long fullRows() const {
    int avail = viewport()->height() - headingHeightPx();
    return avail > 0 ? avail / lineHeightPx() : 0;
  }
  // First visible line and the number of lines (partly) in view.
  std::pair<long, long> visibleRange() const {
    long first = verticalScrollBar()->value();
    int avail = viewport()->height() - headingHeightPx();
    long rows = avail > 0 ? (avail + lineHeightPx() - 1) / lineHeightPx() : 0;
    long count = std::clamp(nlines_ - first, 0L, rows);
    return {first, count};
  }
  long lineAt(QPoint pt) const {
    int y = pt.y() - headingHeightPx();
    if (y < 0) return -1;
    long l = verticalScrollBar()->value() + y / lineHeightPx();
    return l < nlines_ ? l : -1;
  }

  bool isDrawnSelected(long l) const {
    if (props_.flags & TABLE_FLAG_USE_ROW_SEL) {
      const CachedLine* cl = cached(l);
      return cl && cl->row_sel;
    }
    auto it = drawn_sel_.find(l);
    return it != drawn_sel_.end() && it->second;
  }

  void relayout() {
    computeColumns();
    long rows = fullRows();
    QScrollBar* vb = verticalScrollBar();
    vb->setRange(0, int(std::clamp<long>(nlines_ - rows, 0, INT32_MAX)));
    vb->setPageStep(int(std::max(1L, rows)));
    QScrollBar* hb = horizontalScrollBar();
    hb->setRange(0, std::max(0, totalWidth() - viewport()->width()));
    hb->setPageStep(std::max(1, viewport()->width()));
    hb->setSingleStep(avgChar());
    viewport()->update();
    scheduleFetch();
  }

  void dropCache() {
    ++generation_;
    cache_.clear();
    drawn_sel_.clear();
    viewport()->update();
  }

  // Queues one fetch pass (at most one queued at a time).  While a pass is
  // running the request is remembered and served once that pass returns.
  void scheduleFetch() {
    if (fetching_) {
      fetch_postponed_ = true;
      return;
    }
    if (fetch_queued_) return;
    fetch_queued_ = true;
    QPointer<XvtTableControl> self(this);
    xvti::post([self] {
      if (self) self->fetchPass();
    });
  }

  // Asks the row-text callback for line l and caches a copy.  False when
  // the control went away or was refilled during the call (the text is then
  // stale and dropped).  The caller has set fetching_ and checks liveness.
  bool fetchOne(long l) {
    TABLE_PROPERTIES snap;
    getProperties(&snap);
    QPointer<XvtTableControl> alive(this);
    unsigned gen = generation_;
    char sel = 0;
    ++fetch_count_;
    char* t = data_req_(self_, &snap, l, &sel);
    if (gone(alive) || gen != generation_) return false;
    CachedLine cl;
    cl.text = t ? std::string(t) : std::string();
    cl.fields = split_fields(cl.text);
    cl.row_sel = sel;
    cache_[l] = std::move(cl);
    return true;
  }

  void fetchPass() {
    fetch_queued_ = false;
    if (!xvt_vobj_is_valid(self_)) return;
    // A control that is not on screen (hidden itself, or its window hidden)
    // asks for nothing: its lines are not visible.  Showing it fetches.
    if (!isVisible()) return;
    if (fetching_) {
      fetch_postponed_ = true;
      return;
    }
    QPointer<XvtTableControl> alive(this);
    fetching_ = true;
    fetch_postponed_ = false;
    unsigned gen = generation_;
    bool stale = false;
    // The view is looked at again after every call: a nested loop inside
    // the callback may have scrolled it.
    while (data_req_) {
      long miss = firstMissingVisible();
      if (miss < 0) break;
      bool ok = fetchOne(miss);
      if (gone(alive)) return;
      if (!ok) {
        stale = true;
        break;
      }
    }
    auto [first, count] = visibleRange();
    if (!stale && sel_req_ && !(props_.flags & TABLE_FLAG_USE_ROW_SEL)) {
      drawn_sel_.clear();
      for (long l = first; l < first + count && sel_req_; ++l) {
        TABLE_PROPERTIES snap;
        getProperties(&snap);
        char s = sel_req_(self_, &snap, l);
        if (gone(alive)) return;
        if (gen != generation_) break;
        drawn_sel_[l] = s;
      }
    }
    fetching_ = false;
    trimCache();
    viewport()->update();
    // The view may have moved, or the content changed, while the callbacks
    // ran: serve what is missing now.
    if (fetch_postponed_ || gen != generation_ || missingVisible()) {
      fetch_postponed_ = false;
      scheduleFetch();
    }
  }

  long firstMissingVisible() const {
    auto [first, count] = visibleRange();
    for (long l = first; l < first + count; ++l)
      if (!cache_.count(l)) return l;
    return -1;
  }
  bool missingVisible() const { return data_req_ && firstMissingVisible() >= 0; }

  // Without TABLE_FLAG_GROW_BUFFER the cache keeps at most `buffered_lines`
  // lines (the default when 0) besides those in view.
  void trimCache() {
    if (props_.flags & TABLE_FLAG_GROW_BUFFER) return;
    long cap = props_.buffered_lines > 0 ? props_.buffered_lines : kDefaultBufferedLines;
    if (long(cache_.size()) <= cap) return;
    auto [first, count] = visibleRange();
    for (auto it = cache_.begin(); it != cache_.end() && long(cache_.size()) > cap;) {
      if (it->first < first || it->first >= first + count) it = cache_.erase(it);
      else ++it;
    }
  }

  // ---- selection and notices -------------------------------------------

  void notify(int notice, long lnum, char state) {
    std::string name = class_name_;  // the handler may destroy the control
    TABLE_DATA td{};
    td.ci.type = WC_CUSTOM;
    td.ci.win = self_;
    td.ci.notice = notice;
    td.ci.class_name = name.c_str();
    td.lnum = lnum;
    td.state = state;
    EVENT ev{};
    ev.type = E_USER;
    ev.v.user.id = id_;
    ev.v.user.ptr = &td;
    xvt_win_dispatch_event(parent_win_, &ev);
  }

  void selectOnly(long l) {
    QPointer<XvtTableControl> alive(this);
    if (!selected_.empty()) {
      selected_.clear();
      notify(TABLE_NOTICE_UNSELECT_ALL, -1, 0);
      if (gone(alive)) return;
    }
    selected_.insert(l);
    notify(TABLE_NOTICE_SELECT, l, 1);
    if (!gone(alive)) scheduleFetch();  // re-asks the selection states
  }

  void toggle(long l) {
    QPointer<XvtTableControl> alive(this);
    bool on = !selected_.count(l);
    if (on) selected_.insert(l);
    else selected_.erase(l);
    notify(TABLE_NOTICE_SELECT, l, on ? 1 : 0);
    if (!gone(alive)) scheduleFetch();
  }
};

XvtTableControl* table_of(WINDOW t) {
  auto it = g_controls.find(t);
  if (it == g_controls.end()) return nullptr;
  if (!it->second || !xvt_vobj_is_valid(t)) {
    g_controls.erase(it);
    return nullptr;
  }
  return it->second.data();
}

}  // namespace

// ---- custom-control manager ---------------------------------------------

void xvtcm_set_src_char_size(PNT cell) { g_src_char_size = cell; }
PNT xvtcm_get_src_char_size(void) { return g_src_char_size; }

WINDOW xvtcm_get_ctl_window(WINDOW win, int ctl_id) {
  auto pit = g_by_parent.find(win);
  if (pit == g_by_parent.end()) return NULL_WIN;
  auto cit = pit->second.find(ctl_id);
  if (cit == pit->second.end()) return NULL_WIN;
  if (!table_of(cit->second)) {
    pit->second.erase(cit);
    if (pit->second.empty()) g_by_parent.erase(pit);
    return NULL_WIN;
  }
  return cit->second;
}

void xvtcm_parent_event(WINDOW win, EVENT* ev) {
  if (!ev) return;
  auto pit = g_by_parent.find(win);
  if (pit == g_by_parent.end()) return;
  // Copy: destroying or refitting may run handlers that change the map.
  std::vector<WINDOW> ctls;
  for (auto& [id, h] : pit->second) ctls.push_back(h);
  if (ev->type == E_SIZE) {
    for (WINDOW h : ctls)
      if (XvtTableControl* c = table_of(h)) c->fitToParent();
  }
  // E_DESTROY: nothing here.  The layer destroys every control of a window
  // right after the window's destroy handler has returned, so the rest of
  // that handler may still read its controls (their data, their lines).
}

// ---- table control -------------------------------------------------------

WINDOW table_create(int ctl_id, int left, int top, int right, int bottom,
                    int nprops, char** props, WINDOW parent, long ctl_flags,
                    long class_flags, const char* title) {
  if (!xvt_vobj_is_valid(parent)) return NULL_WIN;
  if (xvtcm_get_ctl_window(parent, ctl_id) != NULL_WIN) return NULL_WIN;
  QWidget* host = xvti::client_widget(parent);
  if (!host) return NULL_WIN;
  CreateProps cp = parse_props(nprops, props);
  auto* c = new XvtTableControl(host, parent, ctl_id, cp.name);
  RCT r;
  xvt_rect_set(&r, short(std::clamp(left, -32768, 32767)), short(std::clamp(top, -32768, 32767)),
               short(std::clamp(std::max(left, right), -32768, 32767)),
               short(std::clamp(std::max(top, bottom), -32768, 32767)));
  c->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
  c->setHorizontalScrollBarPolicy(cp.no_hscroll ? Qt::ScrollBarAlwaysOff
                                                : Qt::ScrollBarAsNeeded);
  c->setVerticalScrollBarPolicy(cp.no_vscroll ? Qt::ScrollBarAlwaysOff
                                              : Qt::ScrollBarAsNeeded);
  if (title && *title) c->setWindowTitle(xvti::text_of(title));
  QPointer<XvtTableControl> cp_widget(c);
  auto slot = std::make_shared<WINDOW>(NULL_WIN);
  WINDOW h = xvti::add_control(parent, WC_CUSTOM, ctl_id, c, r, 0,
                               [cp_widget, parent, ctl_id, slot] {
    // The handle is dead from here on; hide the widget so that nothing of
    // it shows while Qt has not deleted it yet, and forget it.
    if (cp_widget) cp_widget->hide();
    g_controls.erase(*slot);
    auto pit = g_by_parent.find(parent);
    if (pit == g_by_parent.end()) return;
    auto cit = pit->second.find(ctl_id);
    if (cit != pit->second.end() && cit->second == *slot) pit->second.erase(cit);
    if (pit->second.empty()) g_by_parent.erase(pit);
  });
  if (h == NULL_WIN) {
    delete c;
    return NULL_WIN;
  }
  *slot = h;
  c->self_ = h;
  g_controls[h] = c;
  g_by_parent[parent][ctl_id] = h;
  c->setVisible(!cp.invisible);
  return h;
}

void table_get_properties(WINDOW t, TABLE_PROPERTIES* p) {
  if (!p) return;
  if (XvtTableControl* c = table_of(t)) c->getProperties(p);
}

void table_set_properties(WINDOW t, TABLE_PROPERTIES* p) {
  if (!p) return;
  if (XvtTableControl* c = table_of(t)) c->setProperties(p);
}

int table_get_width_needed(WINDOW t) {
  XvtTableControl* c = table_of(t);
  return c ? c->widthNeeded() : 0;
}

void table_resize(WINDOW t) {
  if (XvtTableControl* c = table_of(t)) c->fitToParent();
}

void table_clear(WINDOW t) {
  if (XvtTableControl* c = table_of(t)) c->clear();
}

void table_headings(WINDOW t, const char* tab_separated) {
  if (XvtTableControl* c = table_of(t)) c->setHeadings(tab_separated);
}

void table_widths(WINDOW t, int n, int* widths, int /*reserved*/) {
  if (XvtTableControl* c = table_of(t)) c->setWidths(n, widths);
}

void table_display(WINDOW t, long nlines, DATA_REQ_FCN rowtext, SEL_REQ_FCN selstate) {
  if (XvtTableControl* c = table_of(t)) c->display(nlines, rowtext, selstate);
}

char* table_get_line(WINDOW t, long lnum) {
  XvtTableControl* c = table_of(t);
  return c ? const_cast<char*>(c->getLine(lnum)) : nullptr;
}

// ---- test hooks ------------------------------------------------------------

namespace xvtq {

bool table_click(WINDOW table, long line, TableClick kind) {
  XvtTableControl* c = table_of(table);
  return c && c->click(line, kind);
}

std::vector<std::string> table_headings(WINDOW table) {
  XvtTableControl* c = table_of(table);
  return c ? c->headingTexts() : std::vector<std::string>();
}

std::vector<int> table_widths(WINDOW table) {
  XvtTableControl* c = table_of(table);
  return c ? c->widths() : std::vector<int>();
}

long table_line_count(WINDOW table) {
  XvtTableControl* c = table_of(table);
  return c ? c->lineCount() : 0;
}

std::string table_cached_line(WINDOW table, long line, bool* cached) {
  XvtTableControl* c = table_of(table);
  const CachedLine* cl = c ? c->cached(line) : nullptr;
  if (cached) *cached = cl != nullptr;
  return cl ? cl->text : std::string();
}

int table_fetch_count(WINDOW table) {
  XvtTableControl* c = table_of(table);
  return c ? c->fetchCount() : 0;
}

bool table_visible(WINDOW table, long* first, long* count) {
  XvtTableControl* c = table_of(table);
  if (!c) return false;
  auto [f, n] = c->visible();
  if (first) *first = f;
  if (count) *count = n;
  return true;
}

bool table_scroll_to(WINDOW table, long line) {
  XvtTableControl* c = table_of(table);
  if (!c) return false;
  c->scrollToLine(line);
  return true;
}

bool table_scroll(WINDOW table, SCROLL_CONTROL what, SCROLL_TYPE bar) {
  XvtTableControl* c = table_of(table);
  if (!c) return false;
  QAbstractSlider::SliderAction a;
  switch (what) {
    case SC_LINE_UP: a = QAbstractSlider::SliderSingleStepSub; break;
    case SC_LINE_DOWN: a = QAbstractSlider::SliderSingleStepAdd; break;
    case SC_PAGE_UP: a = QAbstractSlider::SliderPageStepSub; break;
    case SC_PAGE_DOWN: a = QAbstractSlider::SliderPageStepAdd; break;
    default: return false;
  }
  (bar == HSCROLL ? c->horizontalScrollBar() : c->verticalScrollBar())->triggerAction(a);
  return true;
}

std::vector<long> table_selection(WINDOW table) {
  XvtTableControl* c = table_of(table);
  return c ? c->selectedLines() : std::vector<long>();
}

bool table_line_highlighted(WINDOW table, long line) {
  XvtTableControl* c = table_of(table);
  return c && c->drawnSelected(line);
}

TableGeometry table_geometry(WINDOW table) {
  TableGeometry g;
  XvtTableControl* c = table_of(table);
  if (!c) return g;
  g.exists = true;
  QRect r = c->geometry();
  g.left = r.left();
  g.top = r.top();
  g.width = r.width();
  g.height = r.height();
  g.viewport_width = c->viewport()->width();
  g.viewport_height = c->viewport()->height();
  g.heading_height = c->headingHeight();
  g.line_height = c->lineHeight();
  g.hidden = c->isHidden();
  g.hscroll_max = c->horizontalScrollBar()->maximum();
  g.vscroll_max = c->verticalScrollBar()->maximum();
  g.hscroll_pos = c->horizontalScrollBar()->value();
  g.vscroll_pos = c->verticalScrollBar()->value();
  for (int i = 0; i <= int(std::max(c->widths().size(), c->headingTexts().size())); ++i)
    g.column_left.push_back(c->columnLeft(i));
  return g;
}

Capture table_grab(WINDOW table) {
  Capture cap;
  XvtTableControl* c = table_of(table);
  if (!c) return cap;
  // Renders the viewport through its paintEvent, exactly as the screen
  // would get it; painting never calls the application.
  QImage img(c->viewport()->size(), QImage::Format_RGB32);
  img.fill(Qt::black);
  c->viewport()->render(&img);
  cap.width = img.width();
  cap.height = img.height();
  cap.px.resize(size_t(cap.width) * size_t(cap.height));
  for (int y = 0; y < cap.height; ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < cap.width; ++x)
      cap.px[size_t(y) * size_t(cap.width) + size_t(x)] = row[x] & 0xFFFFFFu;
  }
  return cap;
}

}  // namespace xvtq

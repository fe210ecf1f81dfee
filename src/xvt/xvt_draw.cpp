// xvt_draw.cpp - drawing into a window's backbuffer, images with colour
// lookup tables, palettes and fonts.
//
// Drawing model: every call paints into the window's client backbuffer; in
// E_UPDATE through the painter clipped to the update region, elsewhere
// (clear, scroll) directly followed by a repaint of the widget.  Geometry is
// exact: a rectangle covers left..right-1 and top..bottom-1 (a frame of pen
// width n lies inside it), a line does not paint its end point, and images
// are scaled nearest neighbour with their exact CLUT colours, converting only
// the part that is visible.
#include "xvt_internal.h"
#include "xvt_qt.h"

#include <QFontMetrics>
#include <QPainter>

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The pixel memory of an image: zero from the start, but never cleared by a
// pass of our own.  Large images (an RGB composite runs to 192 MB) take
// fresh pages from the system, which arrive zeroed, so a caller that writes
// every pixel writes each word once; on huge pages where the system offers
// them, so first touching the image does not fault page by page.
class PixelBuffer {
 public:
  PixelBuffer() = default;
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;
  ~PixelBuffer() { release(); }

  bool allocate(size_t n) {
    release();
    if (n == 0) return true;
    if (n >= kMapped) {
      void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) return false;
#ifdef MADV_HUGEPAGE
      madvise(p, n, MADV_HUGEPAGE);  // a hint; without it the pages are small
#endif
      data_ = static_cast<unsigned char*>(p);
      mapped_ = true;
    } else {
      data_ = static_cast<unsigned char*>(std::calloc(n, 1));
      if (!data_) return false;
    }
    size_ = n;
    return true;
  }
  unsigned char* data() { return data_; }
  const unsigned char* data() const { return data_; }
  bool empty() const { return size_ == 0; }

 private:
  static constexpr size_t kMapped = size_t(4) << 20;
  void release() {
    if (mapped_) munmap(data_, size_);
    else std::free(data_);
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
  }
  unsigned char* data_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;
};

}  // namespace

struct s_xvt_image {
  XVT_IMAGE_FORMAT format = XVT_IMAGE_NONE;
  int w = 0, h = 0;
  size_t stride = 0;                 // bytes per row, padded to 4
  PixelBuffer pixels;
  COLOR clut[256] = {};
  short ncolors = 0;
};

struct s_xvt_palette {
  XVT_PALETTE_TYPE type = XVT_PALETTE_USER;
  int tolerance = 0;
  std::vector<COLOR> colors;
};

namespace xvti {

static Obj* top(WINDOW w) {
  Obj* o = find(w);
  return o && o->kind == Kind::TopLevel && !o->destroying ? o : nullptr;
}

static void log_op(Obj* o, std::string s) {
  if (o->draw_log.size() < 100000) o->draw_log.push_back(std::move(s));
}

static std::string hex(COLOR c) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%06X", unsigned(rgb(c)));
  return b;
}

// The backbuffer at the client's size (at least 1 x 1), what it held kept.
static void size_back(Obj* o) {
  QSize s = client_size(o);
  if (o->back.size() != QSize(std::max(1, s.width()), std::max(1, s.height()))) {
    QImage n(QSize(std::max(1, s.width()), std::max(1, s.height())), QImage::Format_RGB32);
    n.fill(Qt::white);
    if (!o->back.isNull()) {
      QPainter cp(&n);
      cp.drawImage(0, 0, o->back);
    }
    o->back = n;
  }
}

// Runs fn with a painter on the backbuffer: the update's own painter inside
// E_UPDATE, else a temporary one followed by a widget repaint.
template <class F>
static void paint(Obj* o, F fn) {
  if (o->painter) {
    fn(*o->painter);
    return;
  }
  size_back(o);
  {
    QPainter p(&o->back);
    fn(p);
  }
  if (o->client) o->client->update();
}

// Writes the pixels of `area` (backbuffer coordinates) straight into the
// backbuffer where a paint would land: inside the update's clip, or
// anywhere outside an update (followed by a repaint, as paint does).
// row(x0, x1, y, out) fills columns x0..x1-1 of backbuffer row y, out
// pointing at column x0.  False when the painter could change what a plain
// copy gives (a transform, opacity, another composition mode) and the
// caller must paint instead.
template <class Row>
static bool write_back(Obj* o, const QRect& area, Row row) {
  QRegion where(area);
  if (QPainter* p = o->painter) {
    if (p->device() != &o->back || !p->worldTransform().isIdentity() || p->opacity() != 1.0 ||
        p->compositionMode() != QPainter::CompositionMode_SourceOver)
      return false;
    if (p->hasClipping()) where &= p->clipRegion();
  } else {
    size_back(o);
  }
  if (o->back.format() != QImage::Format_RGB32) return false;
  where &= QRect(QPoint(0, 0), o->back.size());
  for (const QRect& r : where)
    for (int y = r.top(); y <= r.bottom(); ++y)
      row(r.left(), r.right() + 1, y, reinterpret_cast<uint32_t*>(o->back.scanLine(y)) + r.left());
  if (!o->painter && o->client) o->client->update();
  return true;
}

static QRect qr(const RCT& r) {
  return QRect(r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
}

// Pixels of a pen stroke at (x, y): a square of the pen's width.
static void plot(QPainter& p, int x, int y, int width, const QColor& c) {
  int off = (width - 1) / 2;
  p.fillRect(QRect(x - off, y - off, width, width), c);
}

}  // namespace xvti

using namespace xvti;

extern "C" void xvt_dwin_clear(WINDOW w, COLOR c) {
  Obj* o = top(w);
  if (!o) return;
  log_op(o, "clear " + hex(c));
  paint(o, [&](QPainter& p) { p.fillRect(QRect(QPoint(0, 0), client_size(o)), qcolor(c)); });
}

extern "C" void xvt_dwin_set_cpen(WINDOW w, CPEN* pen) {
  if (Obj* o = top(w); o && pen) o->pen = *pen;
}

extern "C" void xvt_dwin_set_cbrush(WINDOW w, CBRUSH* brush) {
  if (Obj* o = top(w); o && brush) o->brush = *brush;
}

extern "C" void xvt_dwin_set_font(WINDOW w, XVT_FNTID font) {
  if (Obj* o = top(w); o && font) o->draw_font = *font;
}

extern "C" void xvt_dwin_set_fore_color(WINDOW w, COLOR c) {
  if (Obj* o = top(w)) o->fore = c;
}

extern "C" void xvt_dwin_move_to(WINDOW w, PNT p) {
  if (Obj* o = top(w)) o->pen_pos = p;
}

extern "C" void xvt_dwin_draw_line(WINDOW w, PNT to) {
  Obj* o = top(w);
  if (!o) return;
  PNT from = o->pen_pos;
  o->pen_pos = to;
  log_op(o, "line " + std::to_string(from.h) + " " + std::to_string(from.v) + " " + std::to_string(to.h) + " " +
                std::to_string(to.v));
  if (o->pen.pat == PAT_HOLLOW || o->pen.pat == PAT_NONE) return;
  int width = std::max<int>(1, o->pen.width);
  QColor c = qcolor(o->pen.color);
  PEN_STYLE style = o->pen.style;
  paint(o, [&](QPainter& p) {
    // Bresenham from `from` up to, not including, `to`.
    int x = from.h, y = from.v, x1 = to.h, y1 = to.v;
    int dx = std::abs(x1 - x), sx = x < x1 ? 1 : -1;
    int dy = -std::abs(y1 - y), sy = y < y1 ? 1 : -1;
    int err = dx + dy;
    for (int step = 0; !(x == x1 && y == y1); ++step) {
      bool on = style == P_SOLID || (style == P_DOT && step % 2 == 0) || (style == P_DASH && step % 8 < 4);
      if (on) plot(p, x, y, width, c);
      int e2 = 2 * err;
      if (e2 >= dy) err += dy, x += sx;
      if (e2 <= dx) err += dx, y += sy;
    }
  });
}

extern "C" void xvt_dwin_draw_rect(WINDOW w, RCT* r) {
  Obj* o = top(w);
  if (!o || !r) return;
  QRect q = qr(*r);
  log_op(o, "rect " + std::to_string(r->left) + " " + std::to_string(r->top) + " " + std::to_string(r->right) + " " +
                std::to_string(r->bottom));
  if (q.isEmpty()) return;
  CPEN pen = o->pen;
  CBRUSH brush = o->brush;
  paint(o, [&](QPainter& p) {
    if (brush.pat == PAT_SOLID) p.fillRect(q, qcolor(brush.color));
    if (pen.pat == PAT_HOLLOW || pen.pat == PAT_NONE) return;
    int pw = std::max<int>(1, pen.width);
    QColor c = qcolor(pen.color);
    if (pen.style == P_SOLID) {
      p.fillRect(QRect(q.left(), q.top(), q.width(), std::min(pw, q.height())), c);
      p.fillRect(QRect(q.left(), q.top() + q.height() - std::min(pw, q.height()), q.width(), std::min(pw, q.height())), c);
      p.fillRect(QRect(q.left(), q.top(), std::min(pw, q.width()), q.height()), c);
      p.fillRect(QRect(q.left() + q.width() - std::min(pw, q.width()), q.top(), std::min(pw, q.width()), q.height()), c);
    } else {
      QPen qp(c, pw, pen.style == P_DOT ? Qt::DotLine : Qt::DashLine);
      p.setPen(qp);
      p.setBrush(Qt::NoBrush);
      p.drawRect(q.adjusted(0, 0, -1, -1));
    }
  });
}

extern "C" void xvt_dwin_draw_text(WINDOW w, int x, int y, const char* s, int len) {
  Obj* o = top(w);
  if (!o || !s) return;
  size_t n = std::strlen(s);
  if (len >= 0 && size_t(len) < n) n = size_t(len);
  QString t = text_of(s, qsizetype(n));
  log_op(o, "text " + std::to_string(x) + " " + std::to_string(y) + " " + std::string(s, n));
  QFont f = qfont(o->draw_font);
  if (o->text_log.size() < 100000) {
    const QFontMetrics m(f);
    RCT box{};
    box.left = short(x);
    box.right = short(x + m.horizontalAdvance(t));
    box.top = short(y - m.ascent());
    box.bottom = short(y + m.descent());
    o->text_log.push_back(Obj::TextBox{std::string(s, n), x, y, box});
  }
  QColor c = qcolor(o->fore);
  paint(o, [&](QPainter& p) {
    p.setFont(f);
    p.setPen(c);
    p.drawText(QPoint(x, y), t);
  });
}

extern "C" int xvt_dwin_get_text_width(WINDOW w, const char* s, int len) {
  Obj* o = find(w);
  if (!o || !s) return 0;
  size_t n = std::strlen(s);
  if (len >= 0 && size_t(len) < n) n = size_t(len);
  const QString t = text_of(s, qsizetype(n));
  if (o->kind == Kind::Control) return o->widget ? o->widget->fontMetrics().horizontalAdvance(t) : 0;
  return QFontMetrics(qfont(o->draw_font)).horizontalAdvance(t);
}

extern "C" void xvt_dwin_draw_image(WINDOW w, XVT_IMAGE img, RCT* dest, RCT* src) {
  Obj* o = top(w);
  if (!o || !img || !dest || !src || img->pixels.empty()) return;
  QRect d = qr(*dest);
  QRect s = qr(*src).intersected(QRect(0, 0, img->w, img->h));
  log_op(o, "image " + std::to_string(dest->left) + " " + std::to_string(dest->top) + " " +
                std::to_string(dest->right) + " " + std::to_string(dest->bottom) + " <- " + std::to_string(src->left) +
                " " + std::to_string(src->top) + " " + std::to_string(src->right) + " " + std::to_string(src->bottom));
  if (d.isEmpty() || s.isEmpty() || qr(*src).width() <= 0 || qr(*src).height() <= 0) return;
  // Scale factors come from the source rectangle as given, so a source that
  // reaches past the image keeps its magnification; pixels outside the image
  // are not drawn.
  QRect sg = qr(*src);
  QRect vis = d.intersected(QRect(QPoint(0, 0), client_size(o)));
  if (o->painter && o->painter->hasClipping()) vis = vis.intersected(o->painter->clipBoundingRect().toAlignedRect());
  if (vis.isEmpty()) return;
  std::vector<int> colmap(size_t(vis.width()));
  for (int x = 0; x < vis.width(); ++x)
    colmap[size_t(x)] = sg.left() + int((int64_t(vis.left() + x - d.left()) * sg.width()) / d.width());
  uint32_t lut[256];
  for (int i = 0; i < 256; ++i) lut[i] = 0xFF000000u | rgb(img->clut[i]);
  // Columns x0..x1-1 of row y (inside vis) from the image into out[0..];
  // pixels that fall outside the image are white.
  const auto convert = [&](int x0, int x1, int y, uint32_t* out) {
    const int sy = sg.top() + int((int64_t(y - d.top()) * sg.height()) / d.height());
    if (sy < 0 || sy >= img->h) {
      std::fill(out, out + (x1 - x0), 0xFFFFFFFFu);
      return;
    }
    const unsigned char* row = img->pixels.data() + size_t(sy) * img->stride;
    if (img->format == XVT_IMAGE_CL8 && sg.width() == d.width()) {
      // One pixel a column: the columns are consecutive, the image's only
      // between their ends.
      const int shift = sg.left() - d.left();
      const int first = std::clamp(-shift, x0, x1), last = std::clamp(img->w - shift, first, x1);
      std::fill(out, out + (first - x0), 0xFFFFFFFFu);
      for (int x = first; x < last; ++x) out[x - x0] = lut[row[x + shift]];
      std::fill(out + (last - x0), out + (x1 - x0), 0xFFFFFFFFu);
      return;
    }
    const int* cols = colmap.data() + (x0 - vis.left());
    for (int i = 0; i < x1 - x0; ++i) {
      const int sx = cols[i];
      if (sx < 0 || sx >= img->w) {
        out[i] = 0xFFFFFFFFu;
      } else if (img->format == XVT_IMAGE_CL8) {
        out[i] = lut[row[sx]];
      } else {
        const unsigned char* p = row + size_t(sx) * 3;
        out[i] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      }
    }
  };
  // The pixels go straight to where the painter would copy them: no image
  // of the visible part made, cleared and copied again.
  if (write_back(o, vis, convert)) return;
  QImage part(vis.size(), QImage::Format_RGB32);
  for (int y = 0; y < vis.height(); ++y)
    convert(vis.left(), vis.left() + vis.width(), vis.top() + y, reinterpret_cast<uint32_t*>(part.scanLine(y)));
  paint(o, [&](QPainter& p) { p.drawImage(vis.topLeft(), part); });
}

extern "C" void xvt_dwin_scroll_rect(WINDOW w, RCT* r, int dh, int dv) {
  Obj* o = top(w);
  if (!o) return;
  QRect area = r ? qr(*r) : QRect(QPoint(0, 0), client_size(o));
  area = area.intersected(QRect(QPoint(0, 0), client_size(o)));
  if (area.isEmpty()) return;
  if (!o->painter) size_back(o);
  if (!o->painter && o->back.format() == QImage::Format_RGB32) {
    // The pixels move inside the backbuffer, row by row in the order that
    // reads each row before it is overwritten: no copy of the area made
    // (on fresh pages the first time) and drawn back.
    const QRect to = area.intersected(area.translated(dh, dv));
    if (!to.isEmpty()) {
      uchar* bits = o->back.bits();
      const qsizetype stride = o->back.bytesPerLine();
      const size_t bytes = size_t(to.width()) * 4;
      const auto move = [&](int y) {
        std::memmove(bits + y * stride + to.left() * 4, bits + (y - dv) * stride + (to.left() - dh) * 4, bytes);
      };
      if (dv > 0)
        for (int y = to.bottom(); y >= to.top(); --y) move(y);
      else
        for (int y = to.top(); y <= to.bottom(); ++y) move(y);
    }
    if (o->client) o->client->update();
  } else {
    QImage copy = o->back.copy(area);
    paint(o, [&](QPainter& p) {
      p.save();
      p.setClipRect(area, Qt::IntersectClip);
      p.drawImage(area.topLeft() + QPoint(dh, dv), copy);
      p.restore();
    });
  }
  // The strip uncovered by the move is left to an E_UPDATE.
  QRegion uncovered = QRegion(area).subtracted(QRegion(area.translated(dh, dv)));
  for (const QRect& u : uncovered) invalidate(o, u);
  if (o->client) o->client->update();
}

// ---- images ------------------------------------------------------------------------------

extern "C" XVT_IMAGE xvt_image_create(XVT_IMAGE_FORMAT format, short width, short height, void*) {
  if ((format != XVT_IMAGE_CL8 && format != XVT_IMAGE_RGB) || width < 1 || height < 1) return nullptr;
  if (fault(FaultKind::ImageCreate)) {
    report_no_memory("image");
    return nullptr;
  }
  auto* img = new (std::nothrow) s_xvt_image;
  if (!img) {
    report_no_memory("image");
    return nullptr;
  }
  img->format = format;
  img->w = width;
  img->h = height;
  // Three bytes a pixel, red first, hold a composite at the size of its
  // three 8-bit bands; rows start on 4-byte boundaries as Qt's are.
  const size_t row_bytes = format == XVT_IMAGE_CL8 ? size_t(width) : size_t(width) * 3;
  img->stride = (row_bytes + 3) & ~size_t(3);
  if (!img->pixels.allocate(img->stride * size_t(height))) {
    delete img;
    report_no_memory("image pixels");
    return nullptr;
  }
  img->ncolors = format == XVT_IMAGE_CL8 ? 256 : 0;
  return img;
}

extern "C" void xvt_image_destroy(XVT_IMAGE img) { delete img; }

extern "C" unsigned char* xvt_image_get_scanline(XVT_IMAGE img, short row) {
  if (!img || row < 0 || row >= img->h) return nullptr;
  return img->pixels.data() + size_t(row) * img->stride;
}

extern "C" void xvt_image_set_ncolors(XVT_IMAGE img, short n) {
  if (img) img->ncolors = short(std::clamp<int>(n, 0, 256));
}

extern "C" short xvt_image_get_ncolors(XVT_IMAGE img) { return img ? img->ncolors : 0; }

extern "C" void xvt_image_set_clut(XVT_IMAGE img, short index, COLOR c) {
  if (img && index >= 0 && index < 256) img->clut[index] = c & 0xFFFFFFu;
}

extern "C" COLOR xvt_image_get_clut(XVT_IMAGE img, short index) {
  return img && index >= 0 && index < 256 ? img->clut[index] : 0;
}

extern "C" COLOR xvt_image_get_pixel(XVT_IMAGE img, short x, short y) {
  if (!img || x < 0 || y < 0 || x >= img->w || y >= img->h) return COLOR(-1);
  const unsigned char* row = img->pixels.data() + size_t(y) * img->stride;
  if (img->format == XVT_IMAGE_CL8) return img->clut[row[x]] & 0xFFFFFFu;
  const unsigned char* p = row + size_t(x) * 3;
  return COLOR(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
}

extern "C" void xvt_image_get_dimensions(XVT_IMAGE img, short* width, short* height) {
  if (width) *width = img ? short(img->w) : 0;
  if (height) *height = img ? short(img->h) : 0;
}

extern "C" XVT_IMAGE_FORMAT xvt_image_get_format(XVT_IMAGE img) { return img ? img->format : XVT_IMAGE_NONE; }

// ---- palettes ------------------------------------------------------------------------------

extern "C" XVT_PALETTE xvt_palet_create(XVT_PALETTE_TYPE type, void*) {
  if (fault(FaultKind::PaletteCreate)) {
    report_no_memory("palette");
    return nullptr;
  }
  auto* p = new (std::nothrow) s_xvt_palette;
  if (!p) return nullptr;
  p->type = type;
  return p;
}

extern "C" void xvt_palet_destroy(XVT_PALETTE p) { delete p; }

extern "C" void xvt_palet_set_tolerance(XVT_PALETTE p, int tolerance) {
  if (p) p->tolerance = tolerance;
}

extern "C" int xvt_palet_get_tolerance(XVT_PALETTE p) { return p ? p->tolerance : 0; }

extern "C" int xvt_palet_add_colors(XVT_PALETTE p, COLOR* colors, int n) {
  if (!p || !colors || n <= 0) return 0;
  int room = std::max(0, 256 - int(p->colors.size()));
  int k = std::min(n, room);
  for (int i = 0; i < k; ++i) p->colors.push_back(colors[i] & 0xFFFFFFu);
  return k;
}

extern "C" int xvt_palet_get_ncolors(XVT_PALETTE p) { return p ? int(p->colors.size()) : 0; }

// ---- fonts ----------------------------------------------------------------------------------

extern "C" XVT_FNTID xvt_font_create(void) { return new (std::nothrow) s_xvt_font; }

extern "C" void xvt_font_destroy(XVT_FNTID f) { delete f; }

extern "C" XVT_FNTID xvt_font_copy(XVT_FNTID f) { return f ? new (std::nothrow) s_xvt_font(*f) : nullptr; }

extern "C" void xvt_font_set_family(XVT_FNTID f, const char* family) {
  if (f && family) f->family = family;
}

extern "C" void xvt_font_get_family(XVT_FNTID f, char* buf, int size) {
  if (!buf || size < 1) return;
  std::string s = f ? f->family : std::string();
  size_t n = std::min(s.size(), size_t(size - 1));
  std::memcpy(buf, s.data(), n);
  buf[n] = '\0';
}

extern "C" void xvt_font_set_size(XVT_FNTID f, long points) {
  if (f && points > 0) f->size = points;
}

extern "C" long xvt_font_get_size(XVT_FNTID f) { return f ? f->size : 0; }

extern "C" void xvt_font_set_style(XVT_FNTID f, unsigned long style) {
  if (f) f->style = style;
}

extern "C" unsigned long xvt_font_get_style(XVT_FNTID f) { return f ? f->style : 0; }

extern "C" BOOLEAN xvt_font_deserialize(XVT_FNTID f, const char* s) {
  // "01\family\style\size\" - version 01, a family name, numeric style
  // flags and a size in points.
  if (!f || !s) return FALSE;
  std::vector<std::string> parts;
  std::string cur;
  for (const char* p = s; *p; ++p) {
    if (*p == '\\') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(*p);
    }
  }
  if (!cur.empty() || parts.size() != 4 || parts[0] != "01" || parts[1].empty()) return FALSE;
  auto number = [](const std::string& t, long* out) {
    if (t.empty() || t.size() > 6) return false;
    for (char c : t)
      if (c < '0' || c > '9') return false;
    *out = std::stol(t);
    return true;
  };
  long style = 0, size = 0;
  if (!number(parts[2], &style) || !number(parts[3], &size) || size <= 0) return FALSE;
  f->family = parts[1];
  f->style = (unsigned long)style;
  f->size = size;
  return TRUE;
}

extern "C" void xvt_font_get_metrics(XVT_FNTID f, int* leading, int* ascent, int* descent) {
  s_xvt_font def;
  QFontMetrics m(qfont(f ? *f : def));
  if (leading) *leading = std::max(0, m.leading());
  if (ascent) *ascent = m.ascent();
  if (descent) *descent = m.descent();
}

namespace xvti {
// Introspection for the test hooks.
QImage backbuffer(WINDOW w) {
  Obj* o = find(w);
  return o ? o->back : QImage();
}
}  // namespace xvti

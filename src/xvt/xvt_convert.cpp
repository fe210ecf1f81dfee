// xvt_convert.cpp - conversions between the application's bytes and what Qt
// shows: text in UTF-8 or Latin-1 and the code it came in, colours, fonts,
// and printf into a string.
#include "xvt_internal.h"

#include <QApplication>
#include <QListWidgetItem>
#include <QVariant>
#include <QWidget>

#include <cstdarg>
#include <cstdio>

namespace xvti {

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

}  // namespace xvti

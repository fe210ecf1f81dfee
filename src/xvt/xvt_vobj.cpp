// xvt_vobj.cpp - what every window, dialog and control answers alike:
// its title or text, visibility, enabled state and flags, palette, focus,
// invalidation; the busy cursor; a window's controls and text edits by id.
#include "xvt_internal.h"
#include "xvt_qt.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVariant>

namespace xvti {

// Copies at most size-1 bytes of s into buf and always writes the terminating NUL. A size of 0
// would wrap size_t(size - 1), so callers must pass at least 1. For example, "Hello" with size 4
// gives "Hel".
void copy_out(const std::string& s, char* buf, int size) {
  size_t n = std::min(s.size(), size_t(size - 1));
  std::memcpy(buf, s.data(), n);
  buf[n] = '\0';
}

std::string tx_text_of(Obj* o);  // xvt_tx.cpp
void tx_set_text(Obj* o, const char* s);

// Returns the text a user sees. A top-level window gives its frame title; a control gives its
// widget's own text, chosen by Qt class in the order tested. Any other widget falls back to its
// window title, and a missing frame or widget gives an empty string.
QString shown_of(Obj* o) {
  if (o->kind == Kind::TopLevel) return o->frame ? o->frame->windowTitle() : QString();
  QWidget* w = o->widget;
  if (!w) return QString();
  if (auto* x = qobject_cast<QAbstractButton*>(w)) return x->text();
  if (auto* x = qobject_cast<QLabel*>(w)) return x->text();
  if (auto* x = qobject_cast<QLineEdit*>(w)) return x->text();
  if (auto* x = qobject_cast<QGroupBox*>(w)) return x->title();
  if (auto* x = qobject_cast<QPlainTextEdit*>(w)) return x->toPlainText();
  return w->windowTitle();
}

// Text edits answer with their own text. Everything else converts the shown QString to bytes
// through widget_bytes against its frame or widget.
std::string title_of(Obj* o) {
  if (o->type == WO_TE) return tx_text_of(o);
  QWidget* holder = o->kind == Kind::TopLevel ? static_cast<QWidget*>(o->frame.data()) : o->widget.data();
  return holder ? widget_bytes(holder, shown_of(o)) : std::string();
}
}  // namespace xvti

using namespace xvti;

extern "C" char* xvt_vobj_get_title(WINDOW w, char* buf, int size) {
  Obj* o = find(w);
  // Rejecting a null buf or a size below 1 here keeps copy_out from ever receiving size 0.
  if (!o || !buf || size < 1) return nullptr;
  copy_out(title_of(o), buf, size);
  return buf;
}

extern "C" void xvt_vobj_set_title(WINDOW w, const char* title) {
  Obj* o = find(w);
  if (!o) return;
  if (o->kind == Kind::TopLevel) {
    if (o->frame) o->frame->setWindowTitle(widget_text(o->frame, title ? title : ""));
    return;
  }
  QWidget* x = o->widget;
  if (!x) return;
  // For a text edit, t stays empty, and the unconverted title goes through tx_set_text at the end
  // of the chain instead.
  QString t = o->type == WO_TE ? QString() : widget_text(x, title ? title : "");
  if (auto* b = qobject_cast<QAbstractButton*>(x)) b->setText(t);
  else if (auto* l = qobject_cast<QLabel*>(x)) {
    l->setText(t);
    // A label is refitted whenever its text changes.
    fit_static_text(l);
  } else if (auto* e = qobject_cast<QLineEdit*>(x)) e->setText(t);
  else if (auto* g = qobject_cast<QGroupBox*>(x)) g->setTitle(t);
  else if (o->type == WO_TE) tx_set_text(o, title);
}

// Returns the frame for a top-level window, the control's widget otherwise, and null for a null
// object.
static QWidget* widget_of(Obj* o) {
  if (!o) return nullptr;
  return o->kind == Kind::TopLevel ? static_cast<QWidget*>(o->frame.data()) : o->widget.data();
}

extern "C" void xvt_vobj_set_visible(WINDOW w, BOOLEAN on) {
  if (QWidget* x = widget_of(find(w))) x->setVisible(on != FALSE);
}

extern "C" void xvt_vobj_set_enabled(WINDOW w, BOOLEAN on) {
  if (QWidget* x = widget_of(find(w))) x->setEnabled(on != FALSE);
}

extern "C" long xvt_vobj_get_flags(WINDOW w) {
  Obj* o = find(w);
  QWidget* x = widget_of(o);
  if (!x) return 0;
  // Only top-level windows carry stored flags. Controls report just the hidden and disabled bits,
  // read live from the widget.
  long f = o->kind == Kind::TopLevel ? o->flags : 0;
  if (x->isHidden()) f |= WSF_INVISIBLE;
  if (!x->isEnabled()) f |= WSF_DISABLED;
  return f;
}


extern "C" void xvt_vobj_set_palet(WINDOW w, XVT_PALETTE p) {
  Obj* o = find(w);
  // Only top-level windows store a palette; any other handle is ignored.
  if (o && o->kind == Kind::TopLevel) o->palette = p;
}

extern "C" void xvt_scr_set_focus_vobj(WINDOW w) {
  Obj* o = find(w);
  QWidget* x = widget_of(o);
  if (!x) return;
  if (o->kind == Kind::TopLevel) {
    x->show();
    x->raise();
    x->activateWindow();
  } else {
    x->setFocus(Qt::OtherFocusReason);
  }
}

extern "C" void xvt_scr_set_busy_cursor(void) {
  // The set flag allows only one override cursor to be pushed until the posted task pops it, so
  // pushes and restores stay paired. note_busy_cursor still runs on every call.
  static bool set = false;
  note_busy_cursor();
  if (set || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  set = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  post([] {
    QApplication::restoreOverrideCursor();
    set = false;
  });
}

extern "C" void xvt_dwin_invalidate_rect(WINDOW w, RCT* r) {
  Obj* o = find(w);
  if (!o || o->kind != Kind::TopLevel) return;
  // With no rectangle, the whole client area from (0,0) is invalidated; invalidate clips to it and
  // schedules the update.
  invalidate(o, r ? qrect(*r) : QRect(QPoint(0, 0), client_size(o)));
}

extern "C" void xvt_dwin_update(WINDOW w) { deliver_update(w); }

extern "C" WINDOW xvt_win_get_ctl(WINDOW win, int ctl_id) {
  Obj* c = control_of(win, ctl_id);
  // Custom controls and unknown ids both yield NULL_WIN.
  return c && c->type != WC_CUSTOM ? c->h : NULL_WIN;
}

extern "C" TXEDIT xvt_win_get_tx(WINDOW win, int ctl_id) {
  Obj* c = control_of(win, ctl_id);
  // Only a text-edit control yields a TXEDIT, which is its window handle cast.
  return c && c->type == WO_TE ? TXEDIT(c->h) : NULL_TXEDIT;
}

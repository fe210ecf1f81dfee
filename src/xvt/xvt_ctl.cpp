// xvt_ctl.cpp - controls: buttons, check boxes, radio buttons, static texts,
// group boxes, edit fields, list boxes and scroll-bar controls in a window's
// client area, made from resources or at run time, with the events they
// send; their colours, marks and fonts; list boxes' contents and selection.
#include "xvt_internal.h"
#include "xvt_qt.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

namespace xvti {

namespace {
// The empty override below keeps a click from toggling the mark. The clicked signal still fires
// and sends the event, and the mark changes only through xvt_ctl_set_checked.
class CheckBox : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;
 protected:
  void nextCheckState() override {}  // the application sets the mark
};
// Like CheckBox, a click never changes the mark on its own. Together with setAutoExclusive(false)
// in radio_button, this means the application alone decides which radio button in a group is on.
class Radio : public QRadioButton {
 public:
  using QRadioButton::QRadioButton;
 protected:
  void nextCheckState() override {}
};
// Reports focus changes of an edit field as control events. h stays NULL_WIN until make_control
// stores the handle after add_control, so focus events before that go to NULL_WIN.
class LineEdit : public QLineEdit {
 public:
  LineEdit(WINDOW h_, QWidget* p) : QLineEdit(p), h(h_) {}
  WINDOW h;
 protected:
  // The base handler runs first, so the field has already lost focus when the application hears of
  // it.
  void focusOutEvent(QFocusEvent* e) override {
    QLineEdit::focusOutEvent(e);
    CONTROL_INFO ci{};
    ci.v.edit.focus_change = TRUE;
    ci.v.edit.active = FALSE;
    send_control(h, ci);
  }
  void focusInEvent(QFocusEvent* e) override {
    QLineEdit::focusInEvent(e);
    CONTROL_INFO ci{};
    ci.v.edit.focus_change = TRUE;
    ci.v.edit.active = TRUE;
    send_control(h, ci);
  }
};
}  // namespace

QWidget* make_text_edit(WINDOW h, QWidget* parent, long flags);  // xvt_tx.cpp

// Registers an already built widget as a control of a top-level window. It returns NULL_WIN
// without registering when the parent is missing, is not TopLevel, or w is null. The control's
// handle is appended to the parent's ctls list, which control_of searches.
WINDOW add_control(WINDOW parent, WIN_TYPE type, int ctl_id, QWidget* w, const RCT& r, long data,
                   std::function<void()> on_destroy) {
  Obj* p = find(parent);
  if (!p || p->kind != Kind::TopLevel || !w) return NULL_WIN;
  Obj* c = make(Kind::Control);
  c->type = type;
  c->ctl_id = ctl_id;
  c->parent = parent;
  c->data = data;
  c->widget = w;
  c->on_destroy = std::move(on_destroy);
  w->setGeometry(qrect(r));
  // The parent pointer found before make is not reused; it is looked up again here before ctls is
  // changed.
  p = find(parent);
  p->ctls.push_back(c->h);
  return c->h;
}

// Searches the window's controls in creation order, skipping any being destroyed. When two
// controls share an id, the earlier live one is returned.
Obj* control_of(WINDOW win, int ctl_id) {
  Obj* o = find(win);
  if (!o || o->kind != Kind::TopLevel) return nullptr;
  for (WINDOW c : o->ctls) {
    Obj* x = find(c);
    if (x && x->ctl_id == ctl_id && !x->destroying) return x;
  }
  return nullptr;
}

namespace {

// The widgets of the controls.  A widget is made before its control has a
// handle; the events it reports read the handle through `hold`.
using Hold = std::shared_ptr<WINDOW>;

// Turning off autoDefault leaves CTL_FLAG_DEFAULT as the only way a button becomes the default.
QWidget* push_button(QWidget* parent, const QString& text, long flags, Hold hold) {
  auto* b = new QPushButton(text, parent);
  b->setDefault((flags & CTL_FLAG_DEFAULT) != 0);
  b->setAutoDefault(false);
  // The lambda reads *hold when the click happens, not when it is connected, so it sees the handle
  // make_control stores after add_control.
  QObject::connect(b, &QPushButton::clicked, b, [hold] { send_control(*hold, CONTROL_INFO{}); });
  return b;
}

QWidget* check_box(QWidget* parent, const QString& text, Hold hold) {
  auto* b = new CheckBox(text, parent);
  QObject::connect(b, &QCheckBox::clicked, b, [hold] { send_control(*hold, CONTROL_INFO{}); });
  return b;
}

QWidget* radio_button(QWidget* parent, const QString& text, Hold hold) {
  auto* b = new Radio(text, parent);
  b->setAutoExclusive(false);
  QObject::connect(b, &QRadioButton::clicked, b, [hold] { send_control(*hold, CONTROL_INFO{}); });
  return b;
}

QWidget* edit_field(QWidget* parent, const QString& text, long flags, Hold hold) {
  auto* e = new LineEdit(NULL_WIN, parent);
  e->setText(text);
  e->setReadOnly((flags & CTL_FLAG_READONLY) != 0);
  QObject::connect(e, &QLineEdit::textEdited, e, [hold] {
    CONTROL_INFO ci{};
    ci.v.edit.focus_change = FALSE;
    ci.v.edit.active = TRUE;
    send_control(*hold, ci);
  });
  return e;
}

// A double click sends two events: one with dbl_click FALSE from the press, then one with
// dbl_click TRUE.
QWidget* list_box(QWidget* parent, Hold hold) {
  auto* l = new QListWidget(parent);
  l->setSelectionMode(QAbstractItemView::SingleSelection);
  // The application aligns list lines with blanks, so lists use the
  // fixed-pitch default font.
  l->setFont(qfont(s_xvt_font{}));
  QObject::connect(l, &QListWidget::itemPressed, l, [hold] {
    CONTROL_INFO ci{};
    ci.v.lbox.dbl_click = FALSE;
    send_control(*hold, ci);
  });
  QObject::connect(l, &QListWidget::itemDoubleClicked, l, [hold] {
    CONTROL_INFO ci{};
    ci.v.lbox.dbl_click = TRUE;
    send_control(*hold, ci);
  });
  return l;
}

QWidget* scroll_bar(QWidget* parent, WIN_TYPE type, Hold hold) {
  auto* b = new QScrollBar(type == WC_HSCROLL ? Qt::Horizontal : Qt::Vertical, parent);
  paint_from_pictures(b);
  // Each scroll action from wire_sbar becomes a control event carrying its kind and the bar's
  // position.
  wire_sbar(b, [hold](SCROLL_CONTROL what, int pos) {
    CONTROL_INFO ci{};
    ci.v.scroll.what = what;
    ci.v.scroll.pos = pos;
    send_control(*hold, ci);
  });
  return b;
}

// The widget of a new control of `type`, or nullptr for a type the layer
// does not make.
QWidget* control_widget(WIN_TYPE type, QWidget* parent, const QString& text, long flags, Hold hold) {
  switch (type) {
    case WC_PUSHBUTTON: return push_button(parent, text, flags, hold);
    case WC_CHECKBOX: return check_box(parent, text, hold);
    case WC_RADIOBUTTON: return radio_button(parent, text, hold);
    case WC_TEXT: return make_static_text(parent, text);
    // Static texts and group boxes connect no signals, so they never send control events.
    case WC_GROUPBOX: return new QGroupBox(text, parent);
    case WC_EDIT: return edit_field(parent, text, flags, hold);
    case WC_LBOX: return list_box(parent, hold);
    case WC_HSCROLL:
    case WC_VSCROLL: return scroll_bar(parent, type, hold);
    // The text editor is built with NULL_WIN. Its handle is attached later as the "xvt_handle"
    // property in make_control.
    case WO_TE: return make_text_edit(NULL_WIN, parent, flags);
    default: return nullptr;
  }
}

}  // namespace

// The order of steps matters. The widget is made first with a shared hold set to NULL_WIN,
// add_control then yields the handle, and only then is the handle written into hold, the LineEdit
// and the text editor's property. Controls are children of the window's client widget.
WINDOW make_control(WINDOW win, WIN_TYPE type, int id, const RCT& r, const char* title, long flags,
                    long data) {
  Obj* o = find(win);
  if (!o || o->kind != Kind::TopLevel || !o->client) return NULL_WIN;
  auto hold = std::make_shared<WINDOW>(NULL_WIN);
  QWidget* w = control_widget(type, o->client, text_of(title ? title : ""), flags, hold);
  if (!w) return NULL_WIN;
  if (type != WO_TE) widget_text(w, title);  // notes the code of the text shown
  WINDOW h = add_control(win, type, id, w, r, data, nullptr);
  *hold = h;
  Obj* c = find(h);
  c->flags = flags;
  if (auto* e = dynamic_cast<LineEdit*>(w)) e->h = h;
  if (type == WO_TE) w->setProperty("xvt_handle", qlonglong(h));
  // A new scroll bar starts with range 0..100 and proportion 1 before sbar_apply pushes these
  // values to the QScrollBar.
  if (type == WC_HSCROLL || type == WC_VSCROLL) {
    c->sbar.bar = static_cast<QScrollBar*>(w);
    c->sbar.min = 0;
    c->sbar.max = 100;
    c->sbar.prop = 1;
    sbar_apply(c->sbar);
  }
  if (flags & CTL_FLAG_DISABLED) w->setEnabled(false);
  // Unless CTL_FLAG_INVISIBLE is set, visibility is set explicitly here, so the control shows even
  // though it was created after its parent was shown.
  w->setVisible((flags & CTL_FLAG_INVISIBLE) == 0);
  return h;
}

}  // namespace xvti

using namespace xvti;

// ---- controls API -------------------------------------------------------------------------

extern "C" WINDOW xvt_ctl_create(WIN_TYPE type, RCT* r, const char* title, WINDOW parent, long ctl_flags,
                                 long app_data, int ctl_id) {
  if (!r) return NULL_WIN;
  Obj* p = find(parent);
  if (!p || p->kind != Kind::TopLevel) return NULL_WIN;
  // Text editors and custom controls cannot be made through this call. It returns NULL_WIN for
  // them before the fault hook is checked.
  if (type == WO_TE || type == WC_CUSTOM) return NULL_WIN;
  if (fault(FaultKind::CtlCreate)) return NULL_WIN;
  return make_control(parent, type, ctl_id, *r, title, ctl_flags, app_data);
}

// A negative fg or bg means that colour was never set, and the palette keeps its own value for it.
// Each colour is written to three roles so that labels, edit text and button faces all take it. A
// background also needs auto-fill, or the widget is not painted with it.
static void apply_colors(Obj* c) {
  QWidget* w = c->widget;
  if (!w) return;
  QPalette pal = w->palette();
  if (c->fg >= 0) {
    QColor q = qcolor(COLOR(c->fg));
    pal.setColor(QPalette::WindowText, q);
    pal.setColor(QPalette::Text, q);
    pal.setColor(QPalette::ButtonText, q);
  }
  if (c->bg >= 0) {
    QColor q = qcolor(COLOR(c->bg));
    pal.setColor(QPalette::Window, q);
    pal.setColor(QPalette::Base, q);
    pal.setColor(QPalette::Button, q);
    w->setAutoFillBackground(true);
  }
  w->setPalette(pal);
}

extern "C" void xvt_ctl_set_colors(WINDOW ctl, XVT_COLOR_COMPONENT* list, XVT_COLOR_ACTION action) {
  Obj* c = find(ctl);
  if (!c || c->kind != Kind::Control || !list) return;
  // The list ends at XVT_COLOR_NULL or after 64 entries, whichever comes first. A later entry of
  // the same type overrides an earlier one, and other types are ignored.
  for (int i = 0; i < 64 && list[i].type != XVT_COLOR_NULL; ++i) {
    if (list[i].type == XVT_COLOR_FOREGROUND) c->fg = long(rgb(list[i].color));
    else if (list[i].type == XVT_COLOR_BACKGROUND) c->bg = long(rgb(list[i].color));
  }
  apply_colors(c);
}

extern "C" void xvt_ctl_set_checked(WINDOW ctl, BOOLEAN on) {
  Obj* c = find(ctl);
  if (!c || !c->widget) return;
  // Only checkable buttons are changed. setChecked does not emit clicked, so setting the mark
  // sends no control event.
  if (auto* b = qobject_cast<QAbstractButton*>(c->widget.data()); b && b->isCheckable()) b->setChecked(on != FALSE);
}

extern "C" BOOLEAN xvt_ctl_is_checked(WINDOW ctl) {
  Obj* c = find(ctl);
  if (!c || !c->widget) return FALSE;
  auto* b = qobject_cast<QAbstractButton*>(c->widget.data());
  // Returns FALSE for any control that is not a button.
  return b && b->isChecked() ? TRUE : FALSE;
}

extern "C" void xvt_ctl_set_font(WINDOW ctl, XVT_FNTID font) {
  Obj* c = find(ctl);
  if (!c || !c->widget || !font) return;
  c->widget->setFont(qfont(*font));
}

// ---- list boxes ----------------------------------------------------------------------------

static QListWidget* lbox_of(WINDOW w) {
  Obj* c = find(w);
  return c && c->widget ? qobject_cast<QListWidget*>(c->widget.data()) : nullptr;
}

// An index below 0 or past the end appends. For example, with 3 items and index 5, insertion
// starts at 3. Incrementing at keeps the list's order, and each element's long value is stored
// under Qt::UserRole so xvt_list_get_sel can return it.
extern "C" BOOLEAN xvt_list_add(WINDOW lbox, int index, SLIST list) {
  QListWidget* l = lbox_of(lbox);
  if (!l || !list) return FALSE;
  if (fault(FaultKind::ListAdd)) return FALSE;
  int at = index < 0 || index > l->count() ? l->count() : index;
  for (SLIST_ELT e = xvt_slist_get_first(list); e; e = xvt_slist_get_next(list, e)) {
    long data = 0;
    const char* s = xvt_slist_get(list, e, &data);
    auto* item = list_item(s);
    item->setData(Qt::UserRole, qlonglong(data));
    l->insertItem(at++, item);
  }
  return TRUE;
}

// Returns the first selected row in top-to-bottom order. When nothing is selected, buf is left as
// an empty string and FALSE is returned.
extern "C" BOOLEAN xvt_list_get_first_sel(WINDOW lbox, char* buf, int size) {
  QListWidget* l = lbox_of(lbox);
  if (!l || !buf || size < 1) return FALSE;
  for (int i = 0; i < l->count(); ++i) {
    if (l->item(i)->isSelected()) {
      copy_out(item_bytes(l->item(i)), buf, size);
      return TRUE;
    }
  }
  buf[0] = '\0';
  return FALSE;
}

// Returns a fresh list, which is empty when nothing is selected. Each entry carries the data
// stored by xvt_list_add.
extern "C" SLIST xvt_list_get_sel(WINDOW lbox) {
  QListWidget* l = lbox_of(lbox);
  if (!l) return nullptr;
  SLIST s = xvt_slist_create();
  if (!s) return nullptr;
  for (int i = 0; i < l->count(); ++i) {
    QListWidgetItem* it = l->item(i);
    if (it->isSelected())
      xvt_slist_add_at_elt(s, nullptr, item_bytes(it).c_str(), long(it->data(Qt::UserRole).toLongLong()));
  }
  return s;
}

extern "C" void xvt_list_clear(WINDOW lbox) {
  if (QListWidget* l = lbox_of(lbox)) l->clear();
}

extern "C" int xvt_list_count_all(WINDOW lbox) {
  QListWidget* l = lbox_of(lbox);
  return l ? l->count() : 0;
}

extern "C" void xvt_list_set_sel(WINDOW lbox, int index, BOOLEAN on) {
  QListWidget* l = lbox_of(lbox);
  // An index outside 0..count-1 is ignored without any effect.
  if (!l || index < 0 || index >= l->count()) return;
  l->item(index)->setSelected(on != FALSE);
}

// xvt_tx.cpp - text edits (TXEDIT) on QPlainTextEdit.
//
// One paragraph is one text block and one line (no wrapping).  A paragraph
// whose bytes are UTF-8 is shown as UTF-8, any other byte for byte as
// Latin-1; the block keeps which, so that its bytes come back exactly as
// they went in and a saved text holds exactly the bytes shown.  The
// CR and LF bytes that end a paragraph are its line end: shown as the end of
// the line, as a text view shows line ends, kept with the paragraph's block
// and given back with its text.  A CR or LF inside a paragraph is shown as
// its control picture and given back as the byte.  The editor's own scroll bars are off: the window's
// bars are driven by the application through the scroll callback, which
// gets 0xFFFF for every value that did not change.
#include "xvt_internal.h"
#include "xvt_qt.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace xvti {

static QPlainTextEdit* editor_of(Obj* o) {
  return o && o->type == WO_TE && o->widget ? qobject_cast<QPlainTextEdit*>(o->widget.data()) : nullptr;
}

static Obj* tx_obj(TXEDIT tx) {
  Obj* o = find(WINDOW(tx));
  return o && o->type == WO_TE && !o->destroying ? o : nullptr;
}

static unsigned num_pars(Obj* o, QPlainTextEdit* e) {
  QTextDocument* d = e->document();
  if (d->blockCount() == 1 && d->isEmpty() && o->tx_npars == 0) return 0;
  return unsigned(d->blockCount());
}

static void notify(WINDOW h) {
  Obj* o = tx_obj(TXEDIT(h));
  QPlainTextEdit* e = editor_of(o);
  if (!e || o->tx_suspended > 0) return;
  unsigned line = unsigned(e->verticalScrollBar()->value()) & 0xFFFF;
  unsigned count = std::min(num_pars(o, e), 0xFFFEu);
  unsigned hpos = unsigned(e->horizontalScrollBar()->value()) & 0xFFFF;
  bool changed = line != o->tx_last_line || count != o->tx_last_count || hpos != o->tx_last_hpos;
  if (!changed) return;
  T_LNUM a = line != o->tx_last_line ? T_LNUM(line) : TX_NONE;
  T_LNUM b = count != o->tx_last_count ? T_LNUM(count) : TX_NONE;
  T_CPOS c = hpos != o->tx_last_hpos ? T_CPOS(hpos) : TX_NONE;
  o->tx_last_line = line;
  o->tx_last_count = count;
  o->tx_last_hpos = hpos;
  if (o->tx_cb) o->tx_cb(TXEDIT(h), a, b, c);
}

static WINDOW handle_of(QWidget* w) { return WINDOW(w->property("xvt_handle").toLongLong()); }

namespace {

// Only text is ever put into a text view: what holds none (the clipboard
// with nothing on it, which X gives as data of no format at all) is not
// pasted or dropped.  Qt 6.4 itself ends the process on data of no format,
// so the test comes before Qt sees it; the menu's Paste, Ctrl+V, the
// selection's middle click and a drop all pass through here.
class TextView : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override {
    return holds_text(source) && QPlainTextEdit::canInsertFromMimeData(source);
  }
  void insertFromMimeData(const QMimeData* source) override {
    if (holds_text(source)) QPlainTextEdit::insertFromMimeData(source);
  }

 private:
  static bool holds_text(const QMimeData* source) {
    return source && !source->formats().isEmpty() && source->hasText();
  }
};

}  // namespace

QWidget* make_text_edit(WINDOW, QWidget* parent, long flags) {
  auto* e = new TextView(parent);
  e->setLineWrapMode(QPlainTextEdit::NoWrap);
  e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  e->setReadOnly((flags & CTL_FLAG_READONLY) != 0);
  e->setFont(qfont(s_xvt_font{}));
  QObject::connect(e->verticalScrollBar(), &QScrollBar::valueChanged, e, [e] { notify(handle_of(e)); });
  QObject::connect(e->horizontalScrollBar(), &QScrollBar::valueChanged, e, [e] { notify(handle_of(e)); });
  QObject::connect(e->document(), &QTextDocument::blockCountChanged, e, [e] { notify(handle_of(e)); });
  QObject::connect(e, &QPlainTextEdit::textChanged, e, [e] {
    // Typing into an empty editor makes it hold one paragraph; deleting
    // everything leaves none.
    if (Obj* o = tx_obj(TXEDIT(handle_of(e)))) o->tx_npars = e->document()->isEmpty() ? 0 : 1;
    notify(handle_of(e));
  });
  return e;
}

// What a paragraph's block keeps beside its shown text: the line-end bytes
// that ended it and the code its bytes came in.  A block without it (one the
// user made) is UTF-8 without a line end.
struct LineEnd : QTextBlockUserData {
  LineEnd(std::string e, Code c) : bytes(std::move(e)), code(c) {}
  std::string bytes;
  Code code;
};

struct ParEnd {
  std::string bytes;
  Code code = Code::Utf8;
};

static ParEnd line_end_of(const QTextBlock& b) {
  auto* e = b.isValid() ? static_cast<LineEnd*>(b.userData()) : nullptr;
  return e ? ParEnd{e->bytes, e->code} : ParEnd{};
}

static void set_line_end(QTextBlock b, const ParEnd& end) {
  if (b.isValid())
    b.setUserData(end.bytes.empty() && end.code == Code::Utf8 ? nullptr : new LineEnd(end.bytes, end.code));
}

// The bytes of a paragraph: its shown text and its line end.
static std::string block_bytes(const QTextBlock& b) {
  const ParEnd e = line_end_of(b);
  return bytes_of(b.text(), e.code) + e.bytes;
}

// Splits a paragraph's bytes into what is shown and its line end.  A
// paragraph is one block, but the document breaks blocks at CR and LF; those
// inside the text are kept as their visible control-picture characters and
// given back as the bytes (bytes_of).
static QString par_text(const char* s, ParEnd* end) {
  std::string bytes = s ? s : "";
  size_t cut = bytes.size();
  while (cut > 0 && (bytes[cut - 1] == '\n' || bytes[cut - 1] == '\r')) --cut;
  end->bytes = bytes.substr(cut);
  bytes.resize(cut);
  end->code = code_of(bytes.c_str(), qsizetype(bytes.size()));
  QString t = text_in(bytes.c_str(), qsizetype(bytes.size()), end->code);
  t.replace(QChar('\n'), QChar(0x240A));
  t.replace(QChar('\r'), QChar(0x240D));
  return t;
}

std::string tx_text_of(Obj* o) {
  QPlainTextEdit* e = editor_of(o);
  return e ? widget_bytes(e, e->toPlainText()) : std::string();
}

void tx_set_text(Obj* o, const char* s) {
  if (QPlainTextEdit* e = editor_of(o)) {
    e->document()->setUndoRedoEnabled(false);
    e->setPlainText(widget_text(e, s ? s : ""));
    e->document()->setUndoRedoEnabled(true);
    o->tx_npars = s && *s ? 1 : 0;
  }
}

// Each paragraph of tx through `of`, for introspection.
template <typename Of>
static std::vector<std::string> each_paragraph(TXEDIT tx, Of of) {
  std::vector<std::string> out;
  Obj* o = tx_obj(tx);
  QPlainTextEdit* e = editor_of(o);
  if (!e) return out;
  unsigned n = num_pars(o, e);
  QTextBlock b = e->document()->firstBlock();
  for (unsigned i = 0; i < n && b.isValid(); ++i, b = b.next()) out.push_back(of(b));
  return out;
}

// Byte paragraphs.
std::vector<std::string> tx_paragraphs(TXEDIT tx) { return each_paragraph(tx, block_bytes); }

// The lines as drawn, in UTF-8.
std::vector<std::string> tx_shown_lines(TXEDIT tx) {
  return each_paragraph(tx, [](const QTextBlock& b) { return b.text().toStdString(); });
}

// The natural width of the widest line, tabs expanded, each line laid out
// now (the editor lays lines out only as it draws them).
static qreal widest_line(QPlainTextEdit* e) {
  QTextDocument* d = e->document();
  QAbstractTextDocumentLayout* layout = d->documentLayout();
  qreal widest = 0;
  for (QTextBlock b = d->begin(); b.isValid(); b = b.next()) {
    layout->blockBoundingRect(b);
    if (b.layout()) widest = std::max(widest, b.layout()->maximumWidth());
  }
  return widest;
}

int tx_hidden_width(TXEDIT tx) {
  QPlainTextEdit* e = editor_of(tx_obj(tx));
  if (!e) return -1;
  const qreal room = e->viewport()->width() - 2 * e->document()->documentMargin();
  return std::max(0, int(std::ceil(widest_line(e) - room)));
}

const s_xvt_font* tx_font(TXEDIT tx) {
  Obj* o = tx_obj(tx);
  return o ? &o->draw_font : nullptr;
}

}  // namespace xvti

using namespace xvti;

extern "C" BOOLEAN xvt_tx_add_par(TXEDIT tx, T_PNUM at, const char* text) {
  Obj* o = tx_obj(tx);
  QPlainTextEdit* e = editor_of(o);
  if (!e || !text) return FALSE;
  if (fault(FaultKind::TxAddPar)) return FALSE;
  unsigned n = num_pars(o, e);
  if (n >= 0xFFFEu) return FALSE;  // 0xFFFF is the "append" sentinel
  // A paragraph whose length a T_CNUM cannot carry would come back cut from
  // xvt_tx_get_line (and be saved cut): refuse it here instead.
  if (std::strlen(text) > 0xFFFEu) return FALSE;
  QTextDocument* d = e->document();
  d->setUndoRedoEnabled(false);
  QTextCursor c(d);
  ParEnd end;
  const QString shown = par_text(text, &end);
  // Each block's line end is set again after the insertion, whichever
  // block the document gave the old one to.
  if (n == 0) {
    c.insertText(shown);
    set_line_end(d->firstBlock(), end);
  } else if (at == TX_APPEND || at >= n) {
    const ParEnd last_end = line_end_of(d->lastBlock());
    c.movePosition(QTextCursor::End);
    c.insertBlock();
    c.insertText(shown);
    set_line_end(d->lastBlock().previous(), last_end);
    set_line_end(d->lastBlock(), end);
  } else {
    const ParEnd old_end = line_end_of(d->findBlockByNumber(at));
    c.setPosition(d->findBlockByNumber(at).position());
    c.insertText(shown);
    c.insertBlock();
    set_line_end(d->findBlockByNumber(at), end);
    set_line_end(d->findBlockByNumber(at + 1), old_end);
  }
  d->setUndoRedoEnabled(true);
  o->tx_npars = 1;
  notify(WINDOW(tx));
  return TRUE;
}

extern "C" void xvt_tx_rem_par(TXEDIT tx, T_PNUM par) {
  Obj* o = tx_obj(tx);
  QPlainTextEdit* e = editor_of(o);
  if (!e) return;
  unsigned n = num_pars(o, e);
  if (par >= n) return;
  QTextDocument* d = e->document();
  d->setUndoRedoEnabled(false);
  if (n == 1) {
    d->clear();
    o->tx_npars = 0;
  } else {
    QTextBlock b = d->findBlockByNumber(par);
    QTextCursor c(d);
    // The paragraph that takes the removed one's place keeps its line end.
    const bool last = par + 1u >= n;
    const ParEnd kept_end = line_end_of(last ? b.previous() : b.next());
    if (!last) {
      c.setPosition(b.position());
      c.setPosition(b.next().position(), QTextCursor::KeepAnchor);
    } else {
      QTextBlock p = b.previous();
      c.setPosition(p.position() + p.length() - 1);
      c.setPosition(b.position() + b.length() - 1, QTextCursor::KeepAnchor);
    }
    c.removeSelectedText();
    set_line_end(d->findBlockByNumber(last ? par - 1 : par), kept_end);
  }
  d->setUndoRedoEnabled(true);
  notify(WINDOW(tx));
}

extern "C" BOOLEAN xvt_tx_clear(TXEDIT tx) {
  Obj* o = tx_obj(tx);
  QPlainTextEdit* e = editor_of(o);
  if (!e) return FALSE;
  e->document()->setUndoRedoEnabled(false);
  e->document()->clear();
  e->document()->setUndoRedoEnabled(true);
  o->tx_npars = 0;
  o->tx_locked.clear();
  notify(WINDOW(tx));
  return TRUE;
}

extern "C" T_PNUM xvt_tx_get_num_pars(TXEDIT tx) {
  Obj* o = tx_obj(tx);
  QPlainTextEdit* e = editor_of(o);
  return e ? T_PNUM(std::min(num_pars(o, e), 0xFFFEu)) : 0;
}

extern "C" T_LNUM xvt_tx_get_num_lines(TXEDIT tx) { return T_LNUM(xvt_tx_get_num_pars(tx)); }

extern "C" char* xvt_tx_get_line(TXEDIT tx, T_PNUM par, int action, T_LNUM line, T_CNUM* len) {
  Obj* o = tx_obj(tx);
  QPlainTextEdit* e = editor_of(o);
  if (!e) return nullptr;
  if (action & A_UNLOCK) {
    o->tx_locked.erase(par);
    return nullptr;
  }
  if (!(action & A_GET) || line != 0 || par >= num_pars(o, e)) return nullptr;
  std::string& s = o->tx_locked[par];
  s = block_bytes(e->document()->findBlockByNumber(par));
  if (len) *len = T_CNUM(std::min<size_t>(s.size(), 0xFFFE));
  return s.data();
}

extern "C" void xvt_tx_get_origin(TXEDIT tx, T_LNUM* line, T_CPOS* hoffset) {
  QPlainTextEdit* e = editor_of(tx_obj(tx));
  if (line) *line = e ? T_LNUM(e->verticalScrollBar()->value()) : 0;
  if (hoffset) *hoffset = e ? T_CPOS(e->horizontalScrollBar()->value()) : 0;
}

extern "C" RCT* xvt_tx_get_view(TXEDIT tx, RCT* r) { return xvt_vobj_get_outer_rect(WINDOW(tx), r); }

extern "C" void xvt_tx_move(TXEDIT tx, RCT* r) {
  if (!tx_obj(tx) || !r) return;
  xvt_vobj_move(WINDOW(tx), r);
  notify(WINDOW(tx));
}

extern "C" int xvt_tx_get_width_needed(TXEDIT tx) {
  QPlainTextEdit* e = editor_of(tx_obj(tx));
  if (!e) return 0;
  // The frame and margins around the view's text, and the cursor's width
  // past a line's end.
  const int around = e->width() - e->viewport()->width() + int(std::ceil(2 * e->document()->documentMargin()));
  return int(std::ceil(widest_line(e))) + around + e->cursorWidth();
}

extern "C" void xvt_tx_scroll_vert(TXEDIT tx, int n) {
  QPlainTextEdit* e = editor_of(tx_obj(tx));
  if (!e) return;
  QScrollBar* b = e->verticalScrollBar();
  b->setValue(std::clamp(b->value() - n, b->minimum(), b->maximum()));
}

extern "C" void xvt_tx_scroll_hor(TXEDIT tx, int n) {
  QPlainTextEdit* e = editor_of(tx_obj(tx));
  if (!e) return;
  QScrollBar* b = e->horizontalScrollBar();
  b->setValue(std::clamp(b->value() - n, b->minimum(), b->maximum()));
}

extern "C" void xvt_tx_set_scroll_callback(TXEDIT tx, TX_SCROLL_CALLBACK cb) {
  if (Obj* o = tx_obj(tx)) o->tx_cb = cb;
}

extern "C" WINDOW xvt_tx_get_win(TXEDIT tx) {
  Obj* o = tx_obj(tx);
  return o ? o->parent : NULL_WIN;
}

extern "C" void xvt_tx_set_font(TXEDIT tx, XVT_FNTID font) {
  Obj* o = tx_obj(tx);
  QPlainTextEdit* e = editor_of(o);
  if (!e || !font) return;
  o->draw_font = *font;
  e->setFont(qfont(*font));
  notify(WINDOW(tx));
}

extern "C" XVT_FNTID xvt_tx_get_font(TXEDIT tx) {
  Obj* o = tx_obj(tx);
  if (!o) return nullptr;
  return new (std::nothrow) s_xvt_font(o->draw_font);
}

extern "C" void xvt_tx_suspend(TXEDIT tx) {
  Obj* o = tx_obj(tx);
  QPlainTextEdit* e = editor_of(o);
  if (!e) return;
  if (o->tx_suspended++ == 0) e->setUpdatesEnabled(false);
}

extern "C" void xvt_tx_resume(TXEDIT tx) {
  Obj* o = tx_obj(tx);
  QPlainTextEdit* e = editor_of(o);
  if (!e || o->tx_suspended == 0) return;
  if (--o->tx_suspended == 0) {
    e->setUpdatesEnabled(true);
    notify(WINDOW(tx));
  }
}

extern "C" BOOLEAN xvt_tx_is_scroll_update(WINDOW) {
  // Text edits are child widgets that repaint themselves; no window update
  // is ever caused by their scrolling.
  return FALSE;
}

extern "C" BOOLEAN xvt_tx_process_event(WINDOW w, EVENT* ev) {
  Obj* o = find(w);
  if (!o || o->kind != Kind::TopLevel || !ev) return FALSE;
  std::vector<QPlainTextEdit*> eds;
  for (WINDOW c : o->ctls)
    if (QPlainTextEdit* e = editor_of(find(c))) eds.push_back(e);
  if (ev->type == E_DESTROY) {
    for (WINDOW c : o->ctls)
      if (Obj* x = find(c); x && x->type == WO_TE) {
        x->tx_locked.clear();
        x->tx_cb = nullptr;
      }
    return TRUE;
  }
  if (ev->type != E_COMMAND || ev->v.cmd.tag < M_EDIT_UNDO || ev->v.cmd.tag > M_EDIT_REDO) return FALSE;
  QPlainTextEdit* target = nullptr;
  QWidget* f = QApplication::focusWidget();
  for (QPlainTextEdit* e : eds)
    if (e == f) target = e;
  if (!target && eds.size() == 1) target = eds[0];
  if (!target) return FALSE;
  switch (ev->v.cmd.tag) {
    case M_EDIT_UNDO: target->undo(); break;
    case M_EDIT_CUT: target->cut(); break;
    case M_EDIT_COPY: target->copy(); break;
    case M_EDIT_PASTE: target->paste(); break;
    case M_EDIT_CLEAR: {
      QTextCursor c = target->textCursor();
      c.removeSelectedText();
      target->setTextCursor(c);
      break;
    }
    case M_EDIT_SEL_ALL: target->selectAll(); break;
    case M_EDIT_REDO: target->redo(); break;
    default: break;
  }
  return TRUE;
}

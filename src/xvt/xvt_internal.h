// xvt_internal.h - shared internals of the toolkit layer (not for the
// application).  The handle registry, the dispatch path, the window widgets
// and the helpers every part of the layer uses, including the table control.
#ifndef QUORVEL_XVT_INTERNAL_H
#define QUORVEL_XVT_INTERNAL_H

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "xvt.h"

class QListWidgetItem;

class QAction;
class QEventLoop;
class QMenuBar;
class QPainter;
class QPlainTextEdit;
class QScrollBar;

struct s_xvt_font {
  std::string family{"courier"};
  long size = 12;
  unsigned long style = XVT_FS_NONE;
};

namespace xvti {

class Frame;
class Client;

// Range model of a scroll bar as the application sees it; the Qt bar shows
// it and never moves on its own.
struct Sbar {
  QScrollBar* bar = nullptr;
  int min = 0;
  int max = 0;
  int prop = 1;
};

enum class Kind { TopLevel, Control };

// One live toolkit object: task window, window, dialog or control.
struct Obj {
  WINDOW h = NULL_WIN;
  Kind kind = Kind::TopLevel;
  WIN_TYPE type = W_NONE;    // W_TASK, W_DOC, WD_MODAL, WD_MODELESS, WC_*, WO_TE
  long rid = 0;              // resource id (top level)
  int ctl_id = 0;            // control id (controls)
  EVENT_HANDLER eh = nullptr;
  long data = 0;
  WINDOW parent = NULL_WIN;
  long flags = 0;            // WSF_* (windows) or CTL_FLAG_* (controls)
  bool destroying = false;
  bool in_create = false;
  bool destroy_pending = false;  // closed inside a nested loop, destroyed later

  // Top level.
  QPointer<Frame> frame;
  Client* client = nullptr;
  std::vector<WINDOW> ctls;  // controls in creation order
  QMenuBar* menubar = nullptr;
  long menu_bar_id = 0;                    // resource id of the bar, 0 = none
  std::map<MENU_TAG, QAction*> menu;      // item or submenu action by tag
  std::map<MENU_TAG, bool> menu_checked;  // check marks the app set
  Sbar hbar, vbar;                         // window bars (WSF_HSCROLL/VSCROLL)
  QEventLoop* loop = nullptr;              // modal loop while it runs
  XVT_PALETTE palette = nullptr;
  s_xvt_font font_sel;
  bool has_font_sel = false;
  XVT_NAV nav = nullptr;
  QMargins frame_seen;                     // decorations the platform last reported
  // What the layer was last asked to place the window as: it is placed
  // again from this whenever what it was placed with changes (its frame or
  // the task window's becoming known, the platform putting it elsewhere),
  // so where it ends does not depend on when that happens.  Let go once the
  // user has moved or sized the window by hand.
  struct Request {
    bool held = false;
    QPoint asked;                   // outer top-left (global)
    QSize client;                   // client area
    bool clear = false;             // a new window: clear of the others' commands
    QSize least;                    // the least client area a sizeable window is made (invalid: none)
    std::vector<QRect> keep;        // kept clear of as well (global)
    std::vector<WINDOW> leaving;    // windows it replaces, which close once it is open: not kept clear of
    // Asked from the task window's client area before the window manager
    // had framed the task window, which moves that area: its origin then.
    bool from_unframed_task = false;
    QPoint task_origin;
  } request;
  QMargins placed_with;                    // decorations it was last placed with
  QRect placed_geometry;                   // where the platform put it when last placed
  long bars_added = 0;                     // WSF_HSCROLL/VSCROLL bars the layer added to fit it
  int platform_moves = 0;                  // placed back after the platform moved it
  // Where the windows it replaced stood when they went, and those they had
  // replaced, by resource id (outer top-left, global): a window of one of
  // those kinds that later replaces it comes back where the user left one.
  std::map<long, QPoint> replaced_places;

  // Drawing state (top level).
  CPEN pen{1, PAT_SOLID, P_SOLID, COLOR_BLACK};
  CBRUSH brush{PAT_HOLLOW, COLOR_WHITE};
  s_xvt_font draw_font;
  COLOR fore = COLOR_BLACK;
  PNT pen_pos{0, 0};
  QImage back;                 // backbuffer, client size
  QRegion dirty;               // waiting for E_UPDATE
  bool size_pending = false;   // E_SIZE waiting
  bool task_queued = false;    // a size/update delivery is posted
  QPainter* painter = nullptr; // open during E_UPDATE
  std::vector<std::string> draw_log;
  // The texts of the last E_UPDATE with the box each covers in its font:
  // from the left of its base line over its advance, ascent above the base
  // line and descent below.
  struct TextBox {
    std::string text;
    int x = 0, y = 0;
    RCT box{};
  };
  std::vector<TextBox> text_log;

  // Control.
  QPointer<QWidget> widget;    // the control's widget
  Sbar sbar;                   // scroll-bar controls
  long fg = -1, bg = -1;       // control colours set by the app (0xRRGGBB)
  std::function<void()> on_destroy;  // custom controls: release their state
  void* custom = nullptr;            // custom controls: their private object

  // Text edit (type WO_TE).
  TX_SCROLL_CALLBACK tx_cb = nullptr;
  int tx_suspended = 0;
  unsigned tx_last_line = 0xFFFF, tx_last_count = 0xFFFF, tx_last_hpos = 0xFFFF;
  T_PNUM tx_npars = 0;
  std::map<T_PNUM, std::string> tx_locked;
};

// ---- registry ------------------------------------------------------------

// The live object of a handle, or nullptr (destroyed, never made, NULL_WIN).
Obj* find(WINDOW h);
// Above 0 while xvt_app_process_pending_events runs: timer ticks are dropped.
extern int g_timers_held;
// Registers a new object and gives it a fresh handle.
Obj* make(Kind kind);
// Live objects in creation order (top level only when top_only).
std::vector<WINDOW> live(bool top_only);
WINDOW task_window();

// ---- dispatch ------------------------------------------------------------

// Help hook first (when installed), then the window's handler.  Does nothing
// for a dead handle or one without a handler.
void dispatch(WINDOW h, EVENT* ev);
// E_CONTROL from control `ctl` to its window.
void send_control(WINDOW ctl, const CONTROL_INFO& ci);

// A nested event loop (message box, question, standard dialog, modal dialog)
// while handlers are on the stack.  Those handlers still hold their windows'
// state across the loop, so a window that existed when the loop began and is
// destroyed from inside it (a slide show's timer, a parent closing its
// dependants) is only hidden and reads as invalid; its E_DESTROY comes once
// every handler has returned.  Windows made inside the loop are destroyed at
// once, and so is the loop's own modal dialog: its loop is marked from the
// newest handle made before the dialog, so the dialog's own button closes it
// and frees it.
class NestedLoop {
 public:
  NestedLoop();
  explicit NestedLoop(WINDOW made_before);
  ~NestedLoop();
  NestedLoop(const NestedLoop&) = delete;
  NestedLoop& operator=(const NestedLoop&) = delete;
};
// Before the toolkit waits for the user's answer (a question, a standard
// dialog, a modal dialog): the application's answer hook shows what it holds.
void before_answer();
// True when w's destruction waits for the handlers on the stack.
bool destroy_waits(WINDOW h);
// The newest handle given so far (a mark for a loop begun after more is
// made).
WINDOW newest_handle();
// Toolkit objects the layer still holds: live, waiting for their destruction
// and dead ones not yet freed.
size_t held_objects();

// Runs fn from the event loop (after the current event).  Under test it runs
// at the next pump().
void post(std::function<void()> fn);

// ---- windows ---------------------------------------------------------------

// Where controls live: the client widget of a top-level window.
QWidget* client_widget(WINDOW win);
// Adds a control object for `w` (already created by the caller as a child of
// client_widget(parent)) at rectangle r.  Used for custom controls.  The
// control is destroyed with its window; on_destroy runs first.
WINDOW add_control(WINDOW parent, WIN_TYPE type, int ctl_id, QWidget* w,
                   const RCT& r, long data, std::function<void()> on_destroy);
// The control of a window by id (any kind), or nullptr.
Obj* control_of(WINDOW win, int ctl_id);
// Queue E_SIZE (when size) and an E_UPDATE of the whole client.
void queue_size(Obj* o);
void invalidate(Obj* o, const QRect& r);
// Deliver the pending E_UPDATE now.
void deliver_update(WINDOW h);
// Client rectangle size of a top-level object.
QSize client_size(Obj* o);

// ---- conversions -----------------------------------------------------------

// The program hands the layer bytes: file names, which come from the file
// system in the locale's encoding (UTF-8), and label text, which may be in
// any 8-bit code.  Bytes that are valid UTF-8 are shown as UTF-8; any other
// bytes are shown one character per byte (Latin-1), as they always were.
// A holder of shown text (a window title, a control, a list item, a text
// edit's paragraph) keeps the code its bytes came in, so that reading the
// text back gives the same bytes.
enum class Code { Utf8, Latin1 };
Code code_of(const char* s, qsizetype n);
inline Code code_of(const char* s) { return s ? code_of(s, qsizetype(std::strlen(s))) : Code::Utf8; }
QString text_in(const char* s, qsizetype n, Code c);
inline QString text_of(const char* s, qsizetype n) { return text_in(s, n, code_of(s, n)); }
inline QString text_of(const char* s) { return s ? text_of(s, qsizetype(std::strlen(s))) : QString(); }
// The bytes of a shown text in code c; in Latin-1 a character above 255
// becomes '?'.  The control pictures of LF and CR become those bytes.
std::string bytes_of(const QString& s, Code c);
// The text for widget w (its title, or its label) from bytes, the code
// noted on w; and back.  w may be any widget that shows one text.
QString widget_text(QWidget* w, const char* s);
std::string widget_bytes(const QWidget* w, const QString& shown);
// The text a window's title (or a control) shows.
QString shown_of(Obj* o);
// The same for a list item.
QListWidgetItem* list_item(const char* s);
std::string item_bytes(const QListWidgetItem* it);
inline uint32_t rgb(COLOR c) { return uint32_t(c & 0xFFFFFFu); }
QColor qcolor(COLOR c);
QFont qfont(const s_xvt_font& f);
// printf into a string.
std::string vformat(const char* fmt, va_list ap);

// ---- test mode ---------------------------------------------------------------

bool test_mode();
// Report a misuse under test (modal without answer, dialog left open).
void test_fail(const std::string& what);
// Fault injection: true when this call of that kind must fail.
enum class FaultKind { MemZalloc, ImageCreate, PaletteCreate, SlistCreate, ListAdd, TxAddPar, CtlCreate };
bool fault(FaultKind k);
// The layer's own out-of-memory report to the installed error handler.
void report_no_memory(const char* what);
// Record an event delivered to a handler (introspection).
void record_event(WINDOW h, EVENT_TYPE t);
void note_busy_cursor();
void note_help_view();
// A box or standard dialog placed as shown (title, outer rectangle).
void note_box_placed(const std::string& title, const QRect& outer);

}  // namespace xvti

#endif  // QUORVEL_XVT_INTERNAL_H

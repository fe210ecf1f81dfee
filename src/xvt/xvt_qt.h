// xvt_qt.h - the widgets behind a top-level toolkit window, and what the
// layer's own files call in one another (internal).
#ifndef QUORVEL_XVT_QT_H
#define QUORVEL_XVT_QT_H

#include <QKeyEvent>
#include <QMargins>
#include <QMouseEvent>
#include <QApplication>
#include <QWheelEvent>
#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <array>
#include <functional>

#include "xvt_internal.h"

namespace xvti {

// A toolkit window or dialog: menu bar on top, client area, and the window's
// own scroll bars, laid out by hand so the client size is exact.
class Frame : public QWidget {
 public:
  Frame(WINDOW h_, bool dialog) : QWidget(nullptr, dialog ? Qt::Dialog : Qt::Window), h(h_) {}
  WINDOW h;
  void layout_children();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  bool eventFilter(QObject* target, QEvent* e) override;
};

// The client area: shows the backbuffer and turns mouse and key input into
// events.  Controls are its children at absolute positions.
class Client : public QWidget {
 public:
  Client(WINDOW h_, QWidget* parent);
  WINDOW h;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  QPoint wheel_rest;  // wheel turn short of a whole notch, kept for the next
};

Sbar* sbar_for(WINDOW w, SCROLL_TYPE t);
bool run_posted();
void destroy_all_silently();
bool app_running_now();
XVT_ERRMSG_HANDLER error_handler();
void advance_clock(long ms, const std::function<void()>& after_each);
long clock_now();
std::vector<std::array<long, 4>> timer_list();  // id, window, interval, due
void reset_clock();
void send_quit(bool query);
std::string title_of(Obj* o);
QWidget* make_text_edit(WINDOW h, QWidget* parent, long flags);
// Static texts (xvt_static_text.cpp): made, fitted to a new text or to
// their window's new size, and the text as drawn (shortened in the middle
// where the whole does not fit; the whole otherwise).
QWidget* make_static_text(QWidget* parent, const QString& text);
void fit_static_text(QLabel* l);
QString static_text_shown(const QLabel* l);
// The input rules every window follows (Shift with the wheel scrolls
// sideways), installed once on the application.
void install_input_rules(QApplication* app);
void choose_font_and_send(WINDOW h);
// The screen area windows are kept inside (global coordinates).  Tests may
// set it; an empty rectangle goes back to the screen's own available area.
void set_screen_area(const QRect& r);
QRect screen_area();
// A top-level window's outer rectangle on the screen, decorations included.
QRect outer_on_screen(Obj* o);
// Window-manager frames as a test gives them.  While on, a top-level
// window's decorations read zero until frame_late() gives them, as on X11
// before the window manager has framed the window; frame_late() then moves
// the client area as such a window manager does and lets the layer hear of
// it through the platform's own event.
void set_late_frames(bool on);
bool frame_late(WINDOW w, const QMargins& m);

// ---- between the files of the layer -----------------------------------------

// xvt_core.cpp: moves an object out of the registry into the graveyard,
// freed once no handler runs; records the task window.
void bury(WINDOW h);
void set_task_window(WINDOW h);

// xvt_window.cpp: the extent of a scroll bar and the height of o's menu bar;
// the frame size that gives a client area of w x h; a new top-level window
// or dialog (E_CREATE delivered before it returns), NULL_WIN on failure.
int bar_extent();
int menubar_height(Obj* o);
QSize frame_for_client(Obj* o, int w, int h);
WINDOW create_top(const WIN_DEF* def, WIN_TYPE type, WINDOW parent, EVENT_HANDLER eh, long data);

// xvt_screen.cpp: placing windows (comments there).
QMargins reported_margins(Obj* o);
QSize fit_client(Obj* o, QPoint* pos, int w, int h);
void place(Obj* o, QPoint pos, QSize size);
void place_request(Obj* o);
void keep_placed(Obj* o);
QMargins decorations(Obj* o);
QPoint task_origin();
// A shown window: its outer rectangle and the part of it that holds its
// commands (its bars; the whole of a dialog), in global coordinates.
struct Placed {
  QRect outer;
  QRect commands;
};
// The shown top-level windows but `except` and those of `leaving`; the
// task window with no outer rectangle, as only its bars are kept clear.
std::vector<Placed> placed_windows(WINDOW except, const std::vector<WINDOW>& leaving = {});
// The one placement of every new window and dialog: where a window of
// outer size `size` (decorations included), whose bars are `bars` high (a
// dialog: all of it), asked for at outer top-left `asked`, goes, as its
// outer rectangle.  Inside the screen, overlapping no other window (so that
// whichever is raised, every window's commands stay in sight) nor the
// rectangles `keep`; the nearest such place.  A window that may be made
// smaller (`least`, the least outer size, valid) and has no such place at
// its full size gets the largest clear one no smaller than `least`.  Where
// none is clear, at its full size, the place that leaves fewest windows
// with all their commands hidden, then falls least short of leaving every
// window's bars a usable piece in sight whichever is raised, then covers
// least of the others' commands, then leaves least of its own where
// another would hide them, then overlaps the others least.
QRect clear_place(QPoint asked, QSize size, bool dialog, int bars, QSize least, const std::vector<Placed>& others,
                  const std::vector<QRect>& keep);
// Message boxes, questions and the standard dialogs, which the platform's
// toolkit makes, placed by the same rule when shown (installed once on the
// application).
void install_foreign_placement(QApplication* app);
// The rectangles a definition was asked to keep clear of (taken once), and
// forgetting them when the definition is freed unused.
std::vector<QRect> take_def_keep(const WIN_DEF* def);
// The windows a definition's window replaces (taken once).
std::vector<WINDOW> take_def_leaving(const WIN_DEF* def);
// Where the windows it replaces, and those they had replaced, stood, by
// resource id (taken once).
std::map<long, QPoint> take_def_places(const WIN_DEF* def);
void forget_def(const WIN_DEF* def);

// xvt_res.cpp: the height of the menu bar resource `id` makes, and o's own
// bar built from it on frame (nothing when the resource is missing).
int menubar_height_of(long id);
void make_menubar(Obj* o, QWidget* frame, long id);

// xvt_sbar.cpp: scroll bars (comments there).
void sbar_apply(Sbar& s);
void paint_from_pictures(QScrollBar* b);
void wire_sbar(QScrollBar* b, std::function<void(SCROLL_CONTROL, int)> send);
void make_window_sbar(WINDOW h, QWidget* f, Sbar& s, Qt::Orientation orientation, EVENT_TYPE type);

// xvt_ctl.cpp: a control of window win from a resource or at run time.
WINDOW make_control(WINDOW win, WIN_TYPE type, int id, const RCT& r, const char* title, long flags,
                    long data);

// xvt_timer.cpp: stops every timer of window h.
void drop_timers_of(WINDOW h);

// xvt_vobj.cpp: s into buf of size bytes, cut to size - 1 and terminated.
void copy_out(const std::string& s, char* buf, int size);

inline QRect qrect(const RCT& r) {
  return QRect(r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
}

}  // namespace xvti

#endif  // QUORVEL_XVT_QT_H

// xvt_test_hooks.h - test-only API of the toolkit layer.
//
// Used only by tests, never by the application.  It makes the toolkit
// deterministic and drivable without a user:
//  - init() creates the Qt application (offscreen platform expected) and
//    switches the layer to test mode: xvt_app_create returns right after the
//    task window's E_CREATE, timers run on a virtual clock, and every modal
//    takes a scripted answer.  A modal without one calls the failure handler
//    with its text (default: print and abort), then returns the cancelling
//    answer; it never waits for input.
//  - Injection goes through the same path as real input (the Qt widget's
//    signal or event), so the help hook, passivity of check boxes and scroll
//    bars, and disabled menu items behave as for a user.
//  - pump() runs posted work (queued E_SIZE/E_UPDATE, deferred deletes,
//    deferred table fetches) until idle.
#ifndef QUORVEL_XVT_TEST_HOOKS_H
#define QUORVEL_XVT_TEST_HOOKS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "xvt.h"

namespace xvtq {

// ---- set-up -------------------------------------------------------------

// Creates the QApplication once and enters test mode.  Call from main().
void init(int* argc, char** argv);
// Destroys every window, drops scripted answers, the log, timers, the
// virtual clock, the error handler, help hook, settled hook and message
// hook; registered resources stay.  Call between tests.
void reset();
// What a modal without a scripted answer (or any other misuse the layer
// detects under test) reports.  The default prints the text and aborts.
void set_failure_handler(std::function<void(const std::string&)> fn);
// True between xvt_app_create and the end of xvt_app_destroy.
bool app_running();
// Set the toolkit's default directory (file dialogs, help search).
void set_default_dir(const std::string& dir);
// The screen's available area (global pixels) that windows are kept inside,
// as if the desktop had that size; width or height 0 goes back to the
// platform's own screen.  reset() goes back too.
void set_screen_area(int left, int top, int width, int height);
// A window manager that frames windows late, as X11 ones do: while on, a
// top-level window's decorations read zero until frame_window() frames it.
// reset() turns it off.
void set_late_frames(bool on);
// The window manager frames w with these decorations, keeping the frame's
// corner where the window was put: the client area moves into the frame
// and the framed window is mapped, through the platform's own events.
// False when late frames are off or w is no shown top-level window.
bool frame_window(WINDOW w, int left, int top, int right, int bottom);
// The user drags w by (dx, dy) through the window manager: the platform
// window moves, and the layer hears of it through the platform's own event.
// False when w is no shown top-level window.
bool move_by_hand(WINDOW w, int dx, int dy);
// Leaves test mode (false) for a test of the real event-loop paths: modal
// loops and Qt timers run for real, and a message box would wait for a user,
// so such a test must post none.  true returns to test mode.
void set_test_mode(bool on);

// ---- modals ---------------------------------------------------------------

enum class Modal { Ask, Note, Warning, Error, FileOpen, FileSave, DirSel, Font };

struct ModalRecord {
  Modal kind;
  std::string text;                  // formatted message, or prompt
  std::vector<std::string> buttons;  // ask: button texts
  std::string start_dir;             // file dialogs: fs->dir going in
  std::string start_name;            // file dialogs: fs->name going in
  std::string answer;                // "0"/"1"/"2", "ok", a path, "cancel"
  bool scripted;                     // false: no answer was queued
  std::string shown;                 // text as the box shows it, in UTF-8
};

// Queue answers, used first-in first-out per kind.
void answer_ask(int button);
// The next question is dismissed as a user would without choosing: the box
// is shown and gets an Escape key press, or its close button's close event;
// its answer is what the box then gives.
void answer_ask_escape();
void answer_ask_close();
void answer_note();
void answer_warning();
void answer_error();
// A path: split into fs->dir and fs->name (FL_OK).
void answer_file_open(const std::string& path);
void answer_file_save(const std::string& path);
void answer_dir_sel(const std::string& dir);
// FL_CANCEL (1) or FL_BAD (0) for the next file dialog of that kind.
void answer_file_open_status(int status);
void answer_file_save_status(int status);
void answer_dir_sel_status(int status);
// Font dialog (menu 32065): a chosen font, or cancel.
void answer_font(const std::string& family, long size);
void answer_font_cancel();
// Notes, warnings and errors answered without a script.
void auto_dismiss_messages(bool on);
// fn runs inside every note, warning and error box from now on (null: none),
// with the box's text, for the events a real box's modal loop delivers while
// it is up: the focus leaving a field of the active window and coming back,
// timers.  Cleared by reset().
void during_messages(std::function<void(const std::string& text)> fn);
// The same inside every question (fn gets its text) and every file open,
// file save and directory dialog (fn gets the prompt), before the scripted
// answer is taken.  Cleared by reset().
void during_questions(std::function<void(const std::string& text)> fn);
void during_file_dialogs(std::function<void(const std::string& prompt)> fn);
// Every modal posted since reset() or clear_log().
const std::vector<ModalRecord>& log();
void clear_log();
// Texts of the logged modals of one kind.
std::vector<std::string> texts(Modal kind);
// Number of answers still queued (all kinds).
int pending_answers();

// Modal resource dialogs: fn runs after the dialog's E_CREATE, before the
// modal loop would wait; it drives the dialog with the calls below.  If the
// dialog is still alive when fn returns (or there is no hook), the failure
// handler is called and the dialog is destroyed.  One hook per call, FIFO.
void on_modal_dialog(long rid, std::function<void(WINDOW dlg)> fn);

// ---- injection ------------------------------------------------------------

// Menu item of win's own bar, as if chosen.  Returns false when the item is
// missing or disabled (nothing is sent).
bool menu(WINDOW win, MENU_TAG tag);
bool menu_exists(WINDOW win, MENU_TAG tag);
bool menu_enabled(WINDOW win, MENU_TAG tag);
bool menu_checked(WINDOW win, MENU_TAG tag);
// Every item of win's bar as a user reads it: "File > Open Product...", the
// mnemonic marks left out, submenus joined by " > ".
std::vector<std::string> menu_paths(WINDOW win);
// Push button / check box / radio button click.  False when missing or
// disabled.
bool press(WINDOW win, int ctl_id);
// Edit field: replaces the text as typed, then (leave_focus) loses the
// focus, which sends E_CONTROL{focus_change=1, active=0}.
bool edit(WINDOW win, int ctl_id, const std::string& text,
          bool leave_focus = true);
// List box: click (or double-click) on line index.
bool list_click(WINDOW win, int ctl_id, int index, bool dbl = false);
// Scroll action on the window's bar (t = HSCROLL/VSCROLL) or, with
// t = HVSCROLL, on scroll-bar control ctl_id of win.  pos is used for
// SC_THUMB and SC_THUMBTRACK.
bool scroll(WINDOW win, SCROLL_TYPE t, SCROLL_CONTROL what, int pos = 0,
            int ctl_id = 0);
// Mouse wheel at client point (h, v) of win, delivered to the widget there
// (a control, or the client area).  dy and dx are in the wheel's own units:
// 120 is one notch, positive is away from the user (up) and to the left.
bool wheel(WINDOW win, int h, int v, int dy, int dx = 0, bool shift = false);
// Mouse at client point (h, v); type E_MOUSE_DOWN, E_MOUSE_UP, E_MOUSE_MOVE
// or E_MOUSE_DBL.
bool mouse(WINDOW win, EVENT_TYPE type, int h, int v, int button = 0);
// Close box.
bool close(WINDOW win);
// New client size (E_SIZE follows from the loop).
bool resize(WINDOW win, int width, int height);
// E_QUIT to the task window.
bool quit(bool query);
// E_HELP to win.
bool help(WINDOW win);
// Font chosen in the font dialog: E_FONT with that font.
bool font(WINDOW win, const std::string& family, long size);
// Any event straight through the dispatch path (help hook, then handler).
void send(WINDOW win, EVENT ev);
// Table control (implemented with the table control).
enum class TableClick { Click, CtrlClick, DoubleClick };
bool table_click(WINDOW table, long line, TableClick kind);

// ---- time -----------------------------------------------------------------

// Runs posted work until nothing is left (bounded).
void pump();
// Moves the virtual clock, firing due timers in time order, one E_TIMER per
// tick, pumping after each.
void advance_ms(long ms);
long now_ms();

// ---- introspection ----------------------------------------------------------

struct WinInfo {
  WINDOW win = NULL_WIN;
  long rid = 0;           // resource id, 0 for run-time controls
  WIN_TYPE type = W_NONE;
  std::string title;
  long data = 0;
  bool visible = false;
  bool enabled = false;
  WINDOW parent = NULL_WIN;
  RCT outer{};
  RCT client{};
  RCT screen_outer{};     // outer rectangle, decorations included, in global
                          // (screen) coordinates
  long menu_bar_id = 0;
};
// Live top-level windows and dialogs (task window included), in creation
// order.
std::vector<WINDOW> windows();
// Live windows/dialogs created from resource rid, in creation order.
std::vector<WINDOW> windows_of(long rid);
// The most recent live one, or NULL_WIN.
WINDOW find_window(long rid);
bool info(WINDOW w, WinInfo* out);
// Controls of a window in creation order.
std::vector<WINDOW> controls(WINDOW win);
// Everything ever created (handles) and its event history: the event types
// delivered to w's handler, in order.
std::vector<EVENT_TYPE> events_of(WINDOW w);
void clear_events();

std::string text(WINDOW win, int ctl_id);
// What the user reads: the title of win (ctl_id 0) or the text of its
// control ctl_id, in UTF-8.
std::string shown(WINDOW win, int ctl_id = 0);
// The tooltip of control ctl_id of win, in UTF-8 (empty when none).
std::string tooltip(WINDOW win, int ctl_id);
bool checked(WINDOW win, int ctl_id);
bool enabled(WINDOW win, int ctl_id);
bool visible(WINDOW win, int ctl_id);
// The size the control needs to show all of its text in its own font
// (Qt's size hint of the widget); false when there is no such control.
// Compare with the control's outer rectangle to see whether text is cut.
bool needed_size(WINDOW win, int ctl_id, int* width, int* height);
// Control colours as 0xRRGGBB (text, background); -1 when unset.
long text_color(WINDOW ctl);
long back_color(WINDOW ctl);
std::vector<std::string> list_items(WINDOW win, int ctl_id);
int list_selection(WINDOW win, int ctl_id);  // -1 when none

// Paragraphs of a text edit as bytes.
std::vector<std::string> tx_pars(TXEDIT tx);
// The lines of a text edit as drawn, in UTF-8: a paragraph's line end is not
// among the characters drawn, a CR or LF inside it is (as its control
// picture, which fonts draw as a box).
std::vector<std::string> tx_shown(TXEDIT tx);
// How far the widest line of a text edit reaches past its view's right
// edge, in pixels, with the text scrolled to its left end: 0 when every
// line is shown whole; -1 for no text edit.
int tx_cut_width(TXEDIT tx);
std::string tx_font_family(TXEDIT tx);
long tx_font_size(TXEDIT tx);
// Types Ctrl+letter into a text edit through its own key handling (Ctrl+V
// pastes); false when there is no such text edit.
bool tx_ctrl_key(TXEDIT tx, char letter);

// The clipboard: empty_clipboard leaves data of no format at all on it, as
// X gives when no program holds the clipboard; set_clipboard_text puts text.
void empty_clipboard();
void set_clipboard_text(const std::string& text);

struct SbarInfo {
  int min = 0, max = 0, prop = 0, pos = 0;
  bool exists = false;
};
// t = HSCROLL/VSCROLL on a window, HVSCROLL on a scroll-bar control.
SbarInfo sbar(WINDOW w, SCROLL_TYPE t);

struct TimerInfo {
  long id;
  WINDOW win;
  long interval_ms;
  long due_ms;  // virtual time of the next tick
};
std::vector<TimerInfo> timers();

// What the layer still holds of the windows, dialogs and controls made so
// far: toolkit objects (live, waiting to be destroyed, or dead and not yet
// freed), and window frames on the platform's side, shown or not, until
// they are deleted.  Flat over a run of windows each closed in turn.
size_t held_objects();
size_t held_frames();

int busy_cursor_calls();
// Times the help viewer was shown.
int help_views();
// The message and question boxes and standard dialogs shown since reset(),
// each with its title and its outer rectangle as placed (screen
// coordinates, decorations included).
struct BoxPlaced {
  std::string title;
  RCT screen_outer;
};
const std::vector<BoxPlaced>& boxes_placed();
// Palette given to a window with xvt_vobj_set_palet (NULL when none).
XVT_PALETTE window_palette(WINDOW w);
// Font recorded with xvt_menu_set_font_sel ("" when none).
std::string font_sel_family(WINDOW w);

// Table control introspection (implemented with the table control).
std::vector<std::string> table_headings(WINDOW table);
std::vector<int> table_widths(WINDOW table);
long table_line_count(WINDOW table);
// Cached text of a line, or "" with *cached false when not fetched yet.
std::string table_cached_line(WINDOW table, long line, bool* cached);
int table_fetch_count(WINDOW table);  // calls of the row-text callback

// ---- pixels -----------------------------------------------------------------

struct Capture {
  int width = 0, height = 0;
  std::vector<uint32_t> px;  // 0xRRGGBB, row-major
  uint32_t at(int x, int y) const { return px[size_t(y) * size_t(width) + size_t(x)]; }
};
// A copy of the window's client backbuffer after a pump.
Capture grab(WINDOW win);
// A bar as the window shows it on the screen: the window's bar (t =
// HSCROLL/VSCROLL) or scroll-bar control ctl_id (t = HVSCROLL).  Empty when
// the platform keeps no picture of the window.
Capture bar_shown(WINDOW win, SCROLL_TYPE t, int ctl_id = 0);
// The same bar in the same state as the application's own style paints it
// in one go, over the window's background.
Capture bar_painted_plainly(WINDOW win, SCROLL_TYPE t, int ctl_id = 0);
// The drawing operations of the window's last E_UPDATE, one text each:
// "clear 0xRRGGBB", "rect l t r b", "line h1 v1 h2 v2", "text x y <s>",
// "image l t r b <- l t r b".
std::vector<std::string> draw_log(WINDOW win);
// The texts of the window's last E_UPDATE, each with the box it covers in
// the font it was drawn in: its advance from x, its font's ascent above the
// base line y and descent below.
struct TextDrawn {
  std::string text;
  int x = 0, y = 0;
  RCT box{};
};
std::vector<TextDrawn> texts_drawn(WINDOW win);

// ---- faults -----------------------------------------------------------------

enum class Fault { MemZalloc, ImageCreate, PaletteCreate, SlistCreate, ListAdd, TxAddPar, CtlCreate };
// The n-th call (from 1) from now of that kind fails; 0 cancels.
void fail_nth(Fault kind, int n);
// Calls the installed error handler (attribute 706) with this message.
// Returns what the handler answered, or -1 when none is installed.
int deliver_error(int severity, XVT_ERRID id, const std::string& text);

// ---- table control (more; implemented with the table control) -------------

// First line in view and the number of lines (partly) in view.
bool table_visible(WINDOW table, long* first, long* count);
// Scrolls the line to the top of the view as dragging the bar would
// (clamped to the bar's range).
bool table_scroll_to(WINDOW table, long line);
// A scroll action on the control's vertical (or, with HSCROLL, horizontal)
// bar as a user triggers it (arrow, page area): SC_LINE_UP/DOWN,
// SC_PAGE_UP/DOWN (up = left).
bool table_scroll(WINDOW table, SCROLL_CONTROL what, SCROLL_TYPE bar = VSCROLL);
// Lines the control holds selected (its own selection model), ascending.
std::vector<long> table_selection(WINDOW table);
// Whether the line is drawn highlighted (as the selection callback said).
bool table_line_highlighted(WINDOW table, long line);
struct TableGeometry {
  bool exists = false;
  bool hidden = false;
  int left = 0, top = 0, width = 0, height = 0;  // in the window's client area
  int viewport_width = 0, viewport_height = 0;   // without frame and bars
  int heading_height = 0, line_height = 0;       // pixels
  int hscroll_max = 0, vscroll_max = 0;
  int hscroll_pos = 0, vscroll_pos = 0;          // where the bars stand
  std::vector<int> column_left;  // viewport x of each column's left edge
                                 // (unscrolled), one more for the right end
};
TableGeometry table_geometry(WINDOW table);
// The control's viewport as drawn (heading row and lines), rendered through
// its paint; painting never calls the application.
Capture table_grab(WINDOW table);

}  // namespace xvtq

#endif  // QUORVEL_XVT_TEST_HOOKS_H

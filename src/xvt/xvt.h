/* xvt.h - Quorvel's portable GUI toolkit layer.
 *
 * The application is written against a small toolkit API: integer window
 * handles, one event handler per window, windows and dialogs built from
 * resource tables keyed by numeric ids, menus by tag, message boxes, images
 * with colour lookup tables, text edits, scroll bars and timers.  This header
 * is that API; the implementation sits on Qt 6 Widgets and is the only code
 * in the program that includes Qt headers.
 *
 * Decisions taken by this layer (callers may rely on them):
 *  - WINDOW handles are integers from a counter and are never reused.
 *    NULL_WIN (0) is "none".  A destroyed handle is invalid at once, and
 *    every call on an invalid handle does nothing (getters return 0/NULL).
 *  - E_CREATE is delivered inside xvt_win_create_def/_res and
 *    xvt_dlg_create_res, with the resource controls already made.  E_DESTROY
 *    is delivered inside xvt_vobj_destroy, children (controls) first being
 *    released after the handler ran.  A window that destroys itself inside its
 *    own E_CREATE makes the create call return its (now invalid) handle.
 *  - After creation, E_SIZE and then E_UPDATE are queued and delivered from
 *    the event loop; they are dropped if the window has gone by then.
 *  - Check boxes, radio buttons, menu check items and scroll bars change only
 *    when the application sets them.  A click on a check box only sends
 *    E_CONTROL; a scroll action only sends E_HSCROLL/E_VSCROLL (or E_CONTROL
 *    for a scroll-bar control) and the bar stays where it was.
 *  - A scroll bar with range [min,max] and proportion p takes positions
 *    min..max-p; with p == 1 position max itself is reachable as well.
 *  - xvt_dm_post_ask answers only 0, 1 or 2 (the buttons shown); closing the
 *    box or Esc gives the safe answer its caller names (Cancel, No, Abort:
 *    never the button that writes or goes on).
 *  - Control colour component XVT_COLOR_FOREGROUND (2) is the text colour and
 *    XVT_COLOR_BACKGROUND (8) the background.
 *  - COLOR: only the low 24 bits (0xRRGGBB) are used; the top byte is a tag.
 *  - Drawing happens into a per-window backbuffer during E_UPDATE.  CL8
 *    images are drawn with their exact CLUT colours, nearest neighbour;
 *    palettes are bookkeeping only.  Line end points are not painted; a
 *    rectangle covers left..right-1 and top..bottom-1.
 *  - Text crossing the layer (titles, list items, text edits, message texts)
 *    is Latin-1: every byte 1..255 stands for itself.
 *  - Resources are C tables registered by the application (xvt_res_register_*)
 *    before xvt_app_create; no resource file is read.  Coordinates in
 *    resources are pixels.
 *  - Window attribute ATTR_BACK_COLOR (100) is white (0x0BFFFFFF) for every
 *    window.
 *  - The toolkit's default directory is the working directory when
 *    xvt_app_create (or the first toolkit call) ran.
 *  - The help file is an HTML file (its text starts with "<html" or
 *    "<!DOCTYPE html"): open_helpfile tries the name with ".html", then the
 *    name as given; it looks in fs->dir first, then along the directories of
 *    $HELP, $XVTPATH and $PATH.
 *  - Timers repeat until destroyed, keep firing during modal loops, and have
 *    nonzero ids.
 *  - Every top-level window lies inside the screen's available area, its
 *    decorations included: a rectangle from a resource, xvt_win_create_def or
 *    xvt_vobj_move that reaches past an edge is moved in, and shrunk only
 *    where it is larger than the area.  A sizeable document window shrunk at
 *    creation gets both window scroll bars (WSF_HSCROLL | WSF_VSCROLL show in
 *    xvt_vobj_get_flags), so the part that did not fit stays reachable.
 *    A window manager that frames windows only after they are shown (X11)
 *    is met the same way: a window placed before its frame was known is
 *    fitted again once framed, and later windows are placed with the frame
 *    the task window has.
 *  - One placement for every window and dialog, where it is made: moved as
 *    little as it takes (the sum of the moves across and down) from where
 *    its definition puts it, a new window lies inside the screen, covers no
 *    other shown window's title bar or menu bar nor any part of a shown
 *    dialog (a dialog is all commands: the slide show's controls, a paging
 *    dialog), and puts its own bars (a dialog: all of it) outside every other
 *    window, so that raising that one cannot hide them.  Where no place does
 *    all that, the one where, whichever window is raised, every window keeps
 *    a usable piece of its bars in sight (120 columns, or a fifth of a
 *    narrower bar), or falls least short of it; then the one that covers
 *    least of the others' commands, then leaves least of its own under
 *    others.  Of the task window, which the
 *    others stand on, only its title and menu bar are kept clear.
 *  - The mouse wheel over a window's client area (or a control that does not
 *    use the wheel itself) sends the window one E_VSCROLL SC_LINE_UP or
 *    SC_LINE_DOWN per notch, as the arrows of its vertical bar would; with
 *    Shift, or a sideways wheel, E_HSCROLL (SC_LINE_UP is to the left).  A
 *    window without that bar gets nothing.
 *  - Under the test hooks (xvt_test_hooks.h) xvt_app_create returns at once
 *    after E_CREATE of the task window, modals take scripted answers and
 *    timers run on a virtual clock.
 */
#ifndef QUORVEL_XVT_H
#define QUORVEL_XVT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------ */
/* Scalars and handles                                                  */

typedef long WINDOW;      /* window, dialog or control handle; 0 = none */
#define NULL_WIN ((WINDOW)0)

typedef int BOOLEAN;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef unsigned long COLOR; /* 0xTTRRGGBB; the layer reads only RRGGBB */
typedef long MENU_TAG;
typedef void* DATA_PTR;

typedef int LOGICAL;      /* boolean of the table tool and the libraries */
typedef char* PTR;        /* byte pointer of the table tool and the libraries */

typedef struct s_xvt_image* XVT_IMAGE;
typedef struct s_xvt_palette* XVT_PALETTE;
typedef struct s_xvt_font* XVT_FNTID;
typedef struct s_xvt_slist* SLIST;
typedef struct s_xvt_slist_elt* SLIST_ELT;
typedef struct s_xvt_help* XVT_HELP_INFO;
typedef struct s_xvt_nav* XVT_NAV;
typedef struct s_xvt_errmsg* XVT_ERRMSG;
typedef unsigned long XVT_ERRID;

/* Text edit handle; 0 means none.  Values are never reused. */
typedef long TXEDIT;
#define NULL_TXEDIT ((TXEDIT)0)

/* Text-edit numbers: unsigned 16-bit, 0xFFFF = "append" / "unchanged". */
typedef unsigned short T_PNUM;  /* paragraph number */
typedef unsigned short T_LNUM;  /* line number */
typedef unsigned short T_CNUM;  /* character count */
typedef unsigned short T_CPOS;  /* horizontal position (pixels) */
#define TX_NONE ((unsigned short)0xFFFF)
#define TX_APPEND ((T_PNUM)0xFFFF)

#define A_LOCK 0x1
#define A_GET 0x2
#define A_UNLOCK 0x4

/* Standard colours of the toolkit (tag byte + RGB). */
#define COLOR_BLACK ((COLOR)0x07000000UL)
#define COLOR_RED ((COLOR)0x01FF0000UL)
#define COLOR_GREEN ((COLOR)0x0200FF00UL)
#define COLOR_BLUE ((COLOR)0x030000FFUL)
#define COLOR_WHITE ((COLOR)0x0BFFFFFFUL)

typedef struct s_pnt {
  short v; /* row */
  short h; /* column */
} PNT;

/* Right and bottom are exclusive: width = right - left. */
typedef struct s_rct {
  short top;
  short left;
  short bottom;
  short right;
} RCT;

/* ------------------------------------------------------------------ */
/* Window, control and dialog kinds                                     */

typedef enum e_win_type {
  W_NONE = 0,
  W_DOC = 1,        /* document (product) window */
  W_TASK = 3,       /* the task window */
  WD_MODAL = 10,    /* modal dialog */
  WD_MODELESS = 11, /* modeless dialog */
  WC_PUSHBUTTON = 20,
  WC_RADIOBUTTON = 21,
  WC_CHECKBOX = 22,
  WC_HSCROLL = 23,  /* horizontal scroll-bar control */
  WC_VSCROLL = 24,  /* vertical scroll-bar control */
  WC_EDIT = 25,     /* single-line edit field */
  WC_TEXT = 26,     /* static text */
  WC_LBOX = 27,     /* list box, single selection */
  WC_GROUPBOX = 28,
  WO_TE = 30,       /* multi-line text edit (TXEDIT) */
  WC_CUSTOM = 40    /* custom control (the table control) */
} WIN_TYPE;

/* Window flags (WIN_DEF.flags, xvt_vobj_get_flags). */
#define WSF_SIZE 0x1      /* sizeable */
#define WSF_CLOSE 0x2     /* close box */
#define WSF_HSCROLL 0x4   /* horizontal window scroll bar */
#define WSF_VSCROLL 0x8   /* vertical window scroll bar */
#define WSF_INVISIBLE 0x10 /* reported by xvt_vobj_get_flags while hidden */
#define WSF_DISABLED 0x20  /* reported by xvt_vobj_get_flags while disabled */

/* Control flags (XVT_RES_CTL.flags, xvt_ctl_create). */
#define CTL_FLAG_DISABLED 0x1
#define CTL_FLAG_INVISIBLE 0x2
#define CTL_FLAG_READONLY 0x4  /* text edits and edit fields */
#define CTL_FLAG_DEFAULT 0x8   /* default push button */
#define CTL_FLAG_FIXED_FONT 0x10 /* list boxes: fixed-pitch font (the default) */

/* Attributes (xvt_vobj_get_attr / xvt_vobj_set_attr). */
#define ATTR_BACK_COLOR 100       /* window background COLOR */
#define ATTR_TASK_WIN 301         /* (NULL_WIN): the task window */
#define ATTR_ERRMSG_HANDLER 706   /* (NULL_WIN): XVT_ERRMSG_HANDLER */
#define ATTR_HELP_HOOK 710        /* (NULL_WIN): XVT_HELP_HOOK */

/* ------------------------------------------------------------------ */
/* Events                                                               */

typedef enum e_event_type {
  E_CREATE = 0,
  E_DESTROY = 1,
  E_FOCUS = 2,
  E_SIZE = 3,
  E_UPDATE = 4,
  E_CLOSE = 5,
  E_MOUSE_DOWN = 6,
  E_MOUSE_UP = 7,
  E_MOUSE_MOVE = 8,
  E_MOUSE_DBL = 9,
  E_MOUSE_SCROLL = 10,
  E_CHAR = 11,
  E_VSCROLL = 12,
  E_HSCROLL = 13,
  E_COMMAND = 14,
  E_FONT = 15,
  E_CONTROL = 16,
  E_TIMER = 17,
  E_QUIT = 18,
  E_HELP = 19,
  E_USER = 20
} EVENT_TYPE;

typedef enum e_scroll_control {
  SC_NONE = 0,
  SC_LINE_UP = 1,
  SC_LINE_DOWN = 2,
  SC_PAGE_UP = 3,
  SC_PAGE_DOWN = 4,
  SC_THUMB = 5,      /* thumb released: final position */
  SC_THUMBTRACK = 6  /* thumb being dragged */
} SCROLL_CONTROL;

typedef enum e_scroll_type {
  HSCROLL = 0,  /* the window's horizontal bar */
  VSCROLL = 1,  /* the window's vertical bar */
  HVSCROLL = 2  /* a scroll-bar control (the WINDOW is the control) */
} SCROLL_TYPE;

/* What E_CONTROL carries about the control that sent it. */
typedef struct s_control_info {
  WIN_TYPE type;   /* kind of the control */
  WINDOW win;      /* the control */
  union {
    struct { BOOLEAN dbl_click; } lbox;
    struct { BOOLEAN focus_change; BOOLEAN active; } edit;
    struct { SCROLL_CONTROL what; int pos; } scroll;
    struct { long reserved; } button;
  } v;
} CONTROL_INFO;

typedef struct s_event {
  EVENT_TYPE type;
  union {
    BOOLEAN active;                 /* E_FOCUS: gained (TRUE) or lost */
    BOOLEAN query;                  /* E_QUIT: only a question */
    struct {                        /* E_MOUSE_* */
      PNT where;                    /* client coordinates */
      short button;                 /* 0 = first (left) */
      BOOLEAN shift;
      BOOLEAN control;
    } mouse;
    struct { int width; int height; } size;   /* E_SIZE: client size */
    struct { int ch; BOOLEAN shift; BOOLEAN control; } chr; /* E_CHAR */
    struct { SCROLL_CONTROL what; int pos; } scroll; /* E_HSCROLL/E_VSCROLL */
    struct { MENU_TAG tag; BOOLEAN shift; BOOLEAN control; } cmd; /* E_COMMAND */
    struct { XVT_FNTID font_id; } font;       /* E_FONT (valid during the call) */
    struct { int id; CONTROL_INFO ci; } ctl;  /* E_CONTROL */
    struct { long id; } timer;                /* E_TIMER */
    struct { WINDOW obj; MENU_TAG tag; long tid; } help; /* E_HELP */
    struct { long id; void* ptr; } user;      /* E_USER */
  } v;
} EVENT;

typedef long (*EVENT_HANDLER)(WINDOW, EVENT*);

/* Installed as attribute ATTR_ERRMSG_HANDLER: 1 = handled, 0 = not. */
typedef short (*XVT_ERRMSG_HANDLER)(XVT_ERRMSG, DATA_PTR);
/* Installed as attribute ATTR_HELP_HOOK; called before each handler call:
 * 0 = consumed (handler not called), nonzero = pass on. */
typedef short (*XVT_HELP_HOOK)(void* ctx, WINDOW, EVENT*);

/* ------------------------------------------------------------------ */
/* Resources                                                            */

/* One control of a window or dialog resource. */
typedef struct s_xvt_res_ctl {
  WIN_TYPE type;      /* WC_* or WO_TE */
  int id;             /* control id, unique within the window */
  RCT rct;            /* in the window's client coordinates, pixels */
  const char* title;  /* caption or initial text; NULL = "" */
  long flags;         /* CTL_FLAG_* */
} XVT_RES_CTL;

/* One window or dialog resource. */
typedef struct s_xvt_res_win {
  long id;            /* resource id */
  WIN_TYPE type;      /* W_DOC for windows, WD_MODAL/WD_MODELESS for dialogs */
  RCT rct;            /* client rectangle in the task window's coordinates */
  const char* title;
  long flags;         /* WSF_* */
  long menu_bar_id;   /* 0 = no menu bar */
  const XVT_RES_CTL* ctls;
  int nctls;
} XVT_RES_WIN;

/* One menu item; a submenu when `sub` is not NULL.  tag 0 with text NULL or
 * "-" is a separator. */
#define MF_DISABLED 0x1   /* starts disabled */
#define MF_CHECKABLE 0x2  /* check item (checked only by the application) */
#define MF_CHECKED 0x4    /* starts checked */
typedef struct s_xvt_res_menu {
  MENU_TAG tag;
  const char* text;   /* "&File"; '&' marks the mnemonic */
  long flags;         /* MF_* */
  const struct s_xvt_res_menu* sub;
  int nsub;
} XVT_RES_MENU;

/* Register resource tables.  The tables are copied.  A later registration
 * under the same id replaces the earlier one.  Return FALSE on bad input
 * (NULL table, duplicate control ids). */
BOOLEAN xvt_res_register_window(const XVT_RES_WIN* win);
BOOLEAN xvt_res_register_menubar(long id, const XVT_RES_MENU* items, int n);
/* Forget every registered resource (tests). */
void xvt_res_clear(void);

/* Editable copy of a window or dialog resource, owned by the caller until
 * xvt_res_free_win_def. */
typedef struct s_win_def {
  long rid;            /* the resource id */
  WIN_TYPE wtype;      /* W_DOC, WD_MODAL, WD_MODELESS */
  RCT rct;             /* client rectangle in the parent's coordinates */
  short units;         /* 0 = pixels (the only unit this layer knows) */
  long flags;          /* WSF_*; 15 = sizeable, close box, both bars */
  char* title;         /* owned by the definition */
  long menu_bar_id;    /* 0 = none */
  int nctls;
  XVT_RES_CTL* ctls;   /* owned copies; titles owned too */
} WIN_DEF;

/* NULL when the id is not registered. */
WIN_DEF* xvt_res_get_win_def(long rid);
void xvt_res_free_win_def(WIN_DEF* def);
/* An addition of our own.  Moves def's rectangle, keeping its size, so that
 * the window made from it has the outer top-left corner (left, top) in the
 * task window's client coordinates, as xvt_vobj_get_outer_rect gives it:
 * the frame with its menu bar starts there and the client area below the
 * bar.  For placing a window relative to another window's outer rectangle. */
void xvt_win_def_place_outer(WIN_DEF* def, short left, short top);
/* An addition of our own.  Every window and dialog is placed clear of the
 * shown windows' commands when it is made (see the placement rule above);
 * this asks the window made from def to keep clear of the n rectangles keep
 * as well (task window client coordinates, as xvt_vobj_get_outer_rect gives
 * them), and moves def's rectangle, keeping its size, to where that window
 * will stand.  For a new window that must leave read-outs in sight. */
void xvt_win_def_keep_clear(WIN_DEF* def, const RCT* keep, int n);
/* An addition of our own.  The window made from def replaces the n windows
 * `leaving`, which close once it is open: the placement leaves them out of
 * the windows it keeps clear of, so that it can take their place.  Where
 * one of them, or one of the windows they had replaced in turn, was of
 * def's resource, def is moved to where that one stood last (as the user
 * left it), so a view that gives way to another kind and comes back comes
 * back there.  Call it before xvt_win_def_keep_clear, which places the
 * definition as the window will be. */
void xvt_win_def_replaces(WIN_DEF* def, const WINDOW* leaving, int n);

/* ------------------------------------------------------------------ */
/* Application                                                          */

typedef struct s_xvt_config {
  long menu_bar_ID;        /* the task window's menu bar resource */
  long about_box_ID;       /* the About dialog resource */
  const char* base_appl_name; /* "quorvel": names the help file */
  const char* appl_name;   /* "Quorvel": message box titles */
  const char* taskwin_title;
} XVT_CONFIG;

/* Creates the task window (E_CREATE inside) and runs the event loop until
 * xvt_app_destroy; then returns.  Under the test hooks it returns right
 * after E_CREATE and the tests drive the loop. */
void xvt_app_create(int argc, char** argv, unsigned long flags,
                    EVENT_HANDLER task_eh, XVT_CONFIG* config);
/* Destroys every window (E_DESTROY to each, product windows before the task
 * window) and ends the loop.  Safe to call from inside handlers. */
void xvt_app_destroy(void);
/* Answer to E_QUIT{query=TRUE}: quitting is allowed. */
void xvt_app_allow_quit(void);
/* An addition of our own: runs the platform's events waiting now (input,
 * repaints) and returns at once, for a handler that waits on work
 * outside the program, such as a child process, and keeps its windows
 * answering meanwhile.  The user's input goes to the window `only` alone
 * (made application-modal), or with NULL_WIN waits until the handler
 * returns.  Timer ticks that fall meanwhile are dropped. */
void xvt_app_process_pending_events(WINDOW only);
/* Delivers ev to win's handler now (help hook first). */
void xvt_win_dispatch_event(WINDOW win, EVENT* ev);
/* An addition of our own to the toolkit's calls.  The settled hook is
 * called whenever no event handler is on the stack at the edge of a
 * dispatch: just after the outermost handler call returns (the user's
 * action is over), and just before an outermost dispatch begins (catching
 * up with what code outside any handler left, such as start-up before the
 * loop).  It runs as a handler does: dispatches made while it runs (a modal
 * box's own loop) are not outermost and do not call it again.  NULL removes
 * it.  Returns the hook installed before. */
typedef void (*XVT_SETTLED_HOOK)(void);
XVT_SETTLED_HOOK xvt_app_set_settled_hook(XVT_SETTLED_HOOK hook);

/* ------------------------------------------------------------------ */
/* Windows and dialogs                                                  */

/* NULL_WIN on failure.  See the header comment about E_CREATE. */
WINDOW xvt_win_create_def(WIN_DEF* def, WINDOW parent, long mask,
                          EVENT_HANDLER eh, long app_data);
WINDOW xvt_win_create_res(long rid, WINDOW parent, long mask,
                          EVENT_HANDLER eh, long app_data);
/* WD_MODAL: returns once the dialog is destroyed (its handle, invalid by
 * then).  WD_MODELESS: returns the live dialog.  NULL_WIN on failure. */
WINDOW xvt_dlg_create_res(WIN_TYPE type, long rid, long mask,
                          EVENT_HANDLER eh, long app_data);
/* A standard control of the window by id, or NULL_WIN. */
WINDOW xvt_win_get_ctl(WINDOW win, int ctl_id);
/* The text edit with that id, or NULL_TXEDIT. */
TXEDIT xvt_win_get_tx(WINDOW win, int ctl_id);

void xvt_vobj_destroy(WINDOW w);
BOOLEAN xvt_vobj_is_valid(WINDOW w);
long xvt_vobj_get_data(WINDOW w);
void xvt_vobj_set_data(WINDOW w, long data);
long xvt_vobj_get_attr(WINDOW w, long attr);
void xvt_vobj_set_attr(WINDOW w, long attr, long value);
/* Copies at most size-1 bytes and a NUL; NULL when it cannot. */
char* xvt_vobj_get_title(WINDOW w, char* buf, int size);
/* A static text keeps its whole text (given back by xvt_vobj_get_title and
 * shown in its tooltip when less is drawn) and never covers another
 * control: it widens into the free room to its right, as far as the client
 * area's right edge, then wraps at blanks onto more lines where that covers
 * nothing (upwards when on the bottom edge); a line that must stay one line
 * is drawn shortened in its middle, at the window's edge as it stands. */
void xvt_vobj_set_title(WINDOW w, const char* title);
void xvt_vobj_set_visible(WINDOW w, BOOLEAN on);
void xvt_vobj_set_enabled(WINDOW w, BOOLEAN on);
long xvt_vobj_get_flags(WINDOW w);
/* Windows: outer rectangle in the task window's client coordinates;
 * controls: in their window's client coordinates.  NULL on failure. */
RCT* xvt_vobj_get_outer_rect(WINDOW w, RCT* r);
/* Client area with left = top = 0, without the window's own bars. */
RCT* xvt_vobj_get_client_rect(WINDOW w, RCT* r);
/* Controls: new outer rectangle.  Windows: new client rectangle in the
 * parent's coordinates. */
void xvt_vobj_move(WINDOW w, RCT* r);
/* Widens a top-level window's client area to `width` (no narrower than it
 * is), through the same placement as a new window: asked for where it
 * stands, kept inside the screen and clear of the others' bars (made
 * shorter, never narrower, where that finds a clear place).  One the
 * user has moved or sized by hand stays where the user left it and widens
 * as far as the screen allows there. */
void xvt_vobj_widen(WINDOW w, int width);
WINDOW xvt_vobj_get_parent(WINDOW w);
void xvt_vobj_translate_points(WINDOW from, WINDOW to, PNT* pts, int n);
void xvt_vobj_set_palet(WINDOW w, XVT_PALETTE p);

void xvt_scr_set_focus_vobj(WINDOW w);
/* Wait cursor until control returns to the event loop. */
void xvt_scr_set_busy_cursor(void);

/* ------------------------------------------------------------------ */
/* Controls                                                             */

typedef enum e_color_type {
  XVT_COLOR_NULL = 0,       /* ends a component list */
  XVT_COLOR_FOREGROUND = 2, /* text colour */
  XVT_COLOR_BACKGROUND = 8  /* background colour */
} XVT_COLOR_TYPE;
typedef struct s_xvt_color_component {
  XVT_COLOR_TYPE type;
  COLOR color;
} XVT_COLOR_COMPONENT;
typedef enum e_color_action { XVT_COLOR_ACTION_SET = 0 } XVT_COLOR_ACTION;

/* Run-time control (WC_TEXT, WC_PUSHBUTTON, WC_CHECKBOX, WC_EDIT, ...).
 * NULL_WIN on failure.  The control starts hidden when ctl_flags holds
 * CTL_FLAG_INVISIBLE. */
WINDOW xvt_ctl_create(WIN_TYPE type, RCT* r, const char* title, WINDOW parent,
                      long ctl_flags, long app_data, int ctl_id);
void xvt_ctl_set_colors(WINDOW ctl, XVT_COLOR_COMPONENT* list,
                        XVT_COLOR_ACTION action);
void xvt_ctl_set_checked(WINDOW ctl, BOOLEAN on);
BOOLEAN xvt_ctl_is_checked(WINDOW ctl);
void xvt_ctl_set_font(WINDOW ctl, XVT_FNTID font);

/* ------------------------------------------------------------------ */
/* String lists and list boxes                                          */

SLIST xvt_slist_create(void);
void xvt_slist_destroy(SLIST list);
/* Inserts a copy of text before `at` (NULL = append).  FALSE on failure. */
BOOLEAN xvt_slist_add_at_elt(SLIST list, SLIST_ELT at, const char* text,
                             long data);
int xvt_slist_count(SLIST list);
SLIST_ELT xvt_slist_get_first(SLIST list);
SLIST_ELT xvt_slist_get_next(SLIST list, SLIST_ELT elt);
/* The element's text (owned by the list) and, when data is not NULL, its
 * datum.  NULL for a NULL element. */
char* xvt_slist_get(SLIST list, SLIST_ELT elt, long* data);

/* Adds every element of list (text and datum) before index (-1 = end). */
BOOLEAN xvt_list_add(WINDOW lbox, int index, SLIST list);
/* Copies the first selected line into buf (size-1 bytes at most).  FALSE
 * when nothing is selected. */
BOOLEAN xvt_list_get_first_sel(WINDOW lbox, char* buf, int size);
/* New list of the selected lines with their data; the caller destroys it. */
SLIST xvt_list_get_sel(WINDOW lbox);
void xvt_list_clear(WINDOW lbox);
int xvt_list_count_all(WINDOW lbox);
void xvt_list_set_sel(WINDOW lbox, int index, BOOLEAN on);

/* ------------------------------------------------------------------ */
/* Menus (per window; tags missing from the bar are ignored)            */

#define M_EDIT 32040        /* the Edit menu itself */
#define M_EDIT_UNDO 32041
#define M_EDIT_CUT 32042
#define M_EDIT_COPY 32043
#define M_EDIT_PASTE 32044
#define M_EDIT_CLEAR 32045
#define M_EDIT_SEL_ALL 32046
#define M_EDIT_REDO 32047
#define M_FONT 32065        /* opens the font dialog, then E_FONT */
#define M_FONT_OTHER 32365
#define M_HELP_FIRST 32450  /* Help menu tags 32450..32462 */
#define M_HELP_LAST 32462

void xvt_menu_set_item_enabled(WINDOW win, MENU_TAG tag, BOOLEAN on);
void xvt_menu_set_item_checked(WINDOW win, MENU_TAG tag, BOOLEAN on);
void xvt_menu_set_font_sel(WINDOW win, XVT_FNTID font);

/* ------------------------------------------------------------------ */
/* Message boxes and standard dialogs (modal)                           */

typedef int ASK_RESPONSE;  /* 0, 1, 2: first, second, third button */
typedef enum e_fl_status {
  FL_BAD = 0,
  FL_CANCEL = 1,
  FL_OK = 2
} FL_STATUS;

#define SZ_FNAME 256
typedef struct s_directory {
  char path[261];   /* NUL-terminated; no trailing separator except "/" */
} DIRECTORY;

typedef struct s_file_spec {
  DIRECTORY dir;
  char type[256];    /* extension filter ("lbl", "GIF") or empty */
  char name[257];    /* leaf name, no directory */
  char creator[6];
} FILE_SPEC;

void xvt_dm_post_error(const char* fmt, ...);
/* An addition of our own.  How many message boxes (errors, warnings and
 * notes) have been posted: a caller whose callee failed asks whether the
 * callee said why before it adds a box of its own that says less. */
long xvt_dm_messages_posted(void);
void xvt_dm_post_note(const char* fmt, ...);
void xvt_dm_post_warning(const char* fmt, ...);
/* An addition of our own.  The message hook is handed the kind and text of
 * every error, warning and note box before the box is shown, and returns
 * the text the box shows (kept by the hook until it is called again), NULL
 * to show the text as it came, or XVT_MESSAGE_HELD to show no box now: the
 * application has taken the text and shows it itself later, with a box of
 * the same action or at its end.  A held box counts as posted.  Questions
 * and file dialogs do not pass through it.  NULL removes it.  Returns the
 * hook installed before. */
typedef enum { XVT_MSG_NOTE, XVT_MSG_WARNING, XVT_MSG_ERROR } XVT_MSG_KIND;
extern const char XVT_MESSAGE_HELD[];
typedef const char* (*XVT_MESSAGE_HOOK)(XVT_MSG_KIND kind, const char* text);
XVT_MESSAGE_HOOK xvt_dm_set_message_hook(XVT_MESSAGE_HOOK hook);
/* An addition of our own.  The answer hook is called before the toolkit
 * waits for the user's answer: a question, a file, directory or font
 * dialog, or a modal dialog (after its E_CREATE).  The application shows
 * there what it holds, so that the user never answers without having read
 * what came before.  NULL removes it.  Returns the hook installed before. */
XVT_SETTLED_HOOK xvt_dm_set_answer_hook(XVT_SETTLED_HOOK hook);
/* b3 may be NULL (two buttons).  safe (0, 1 or 2) is the button whose
 * answer Escape and the box's close button give; Return gives b1. */
ASK_RESPONSE xvt_dm_post_ask(const char* b1, const char* b2, const char* b3,
                             ASK_RESPONSE safe, const char* fmt, ...);
/* Start in fs->dir; on FL_OK fs->dir and fs->name hold the choice.  The
 * process's current directory is not changed. */
FL_STATUS xvt_dm_post_file_open(FILE_SPEC* fs, const char* prompt);
/* Default leaf in fs->name, filter in fs->type.  Never asks about
 * overwriting (the application does). */
FL_STATUS xvt_dm_post_file_save(FILE_SPEC* fs, const char* prompt);
/* On FL_OK fs->dir holds the directory; on cancel fs->dir is emptied. */
FL_STATUS xvt_dm_post_dir_sel(FILE_SPEC* fs, const char* prompt);

/* ------------------------------------------------------------------ */
/* File system                                                          */

#define XVT_FILE_ATTR_EXIST 1
#define XVT_FILE_ATTR_READ 2
#define XVT_FILE_ATTR_WRITE 3
#define XVT_FILE_ATTR_EXECUTE 4
#define XVT_FILE_ATTR_DIRECTORY 5

/* Any output pointer may be NULL.  dir gets the directory part without a
 * trailing separator ("/" for the root), leaf the file name without its
 * last extension, ext the last extension without the dot (empty when the
 * name has no dot), vol and ver are always empty.  Buffers: dir 261, the
 * others 257 bytes.  FALSE for NULL or an over-long path. */
BOOLEAN xvt_fsys_parse_pathname(const char* path, char* vol, char* dir,
                                char* leaf, char* ext, char* ver);
/* out (261 bytes): dir alone gives "dir/"; dir and leaf give "dir/leaf";
 * leaf and ext give "leaf.ext" (no dot when ext is empty).  FALSE when the
 * result does not fit. */
BOOLEAN xvt_fsys_build_pathname(char* out, const char* vol, const char* dir,
                                const char* leaf, const char* ext,
                                const char* ver);
BOOLEAN xvt_fsys_convert_dir_to_str(DIRECTORY* d, char* buf, int size);
BOOLEAN xvt_fsys_convert_str_to_dir(const char* s, DIRECTORY* d);
/* chdir; FALSE when it fails. */
BOOLEAN xvt_fsys_set_dir(DIRECTORY* d);
BOOLEAN xvt_fsys_get_dir(DIRECTORY* d);
void xvt_fsys_get_default_dir(DIRECTORY* d);
void xvt_fsys_save_dir(void);
void xvt_fsys_restore_dir(void);
/* XVT_FILE_ATTR_*; nonzero for true.  Relative names resolve in fs->dir. */
long xvt_fsys_get_file_attr(FILE_SPEC* fs, long attr);

/* ------------------------------------------------------------------ */
/* Timers, memory, strings, rectangles                                  */

/* E_TIMER to w every interval_ms until destroyed; 0 on failure (also for
 * an invalid window). */
long xvt_timer_create(WINDOW w, long interval_ms);
void xvt_timer_destroy(long id);

void* xvt_mem_zalloc(size_t n);
void* xvt_mem_realloc(void* p, size_t n);
void xvt_mem_free(void* p);

long xvt_str_parse_long(const char* s, char** end, int base);
double xvt_str_parse_double(const char* s, char** end);

void xvt_rect_set(RCT* r, short left, short top, short right, short bottom);
void xvt_rect_set_width(RCT* r, short w);
void xvt_rect_set_height(RCT* r, short h);
short xvt_rect_get_width(const RCT* r);
short xvt_rect_get_height(const RCT* r);
BOOLEAN xvt_rect_set_pos(RCT* r, PNT top_left);

/* ------------------------------------------------------------------ */
/* Drawing                                                              */

typedef enum e_pat { PAT_NONE = 0, PAT_HOLLOW = 1, PAT_SOLID = 2 } PAT_STYLE;
typedef enum e_pen_style { P_SOLID = 0, P_DOT = 1, P_DASH = 2 } PEN_STYLE;
typedef struct s_cpen {
  short width;
  PAT_STYLE pat;
  PEN_STYLE style;
  COLOR color;
} CPEN;
typedef struct s_cbrush {
  PAT_STYLE pat;
  COLOR color;
} CBRUSH;

void xvt_dwin_clear(WINDOW w, COLOR c);
/* src of the image into dest, nearest neighbour when the sizes differ. */
void xvt_dwin_draw_image(WINDOW w, XVT_IMAGE img, RCT* dest, RCT* src);
void xvt_dwin_move_to(WINDOW w, PNT p);
/* From the pen position to `to`, end point not painted. */
void xvt_dwin_draw_line(WINDOW w, PNT to);
void xvt_dwin_draw_rect(WINDOW w, RCT* r);
/* (x, y) is the left end of the base line; len -1 = whole text. */
void xvt_dwin_draw_text(WINDOW w, int x, int y, const char* s, int len);
/* Width in pixels of the text (len -1 = whole text) in the window's drawing
   font, or for a control in the font the control shows its text in. */
int xvt_dwin_get_text_width(WINDOW w, const char* s, int len);
void xvt_dwin_set_cpen(WINDOW w, CPEN* pen);
void xvt_dwin_set_cbrush(WINDOW w, CBRUSH* brush);
void xvt_dwin_set_font(WINDOW w, XVT_FNTID font);
void xvt_dwin_set_fore_color(WINDOW w, COLOR c); /* text colour */
/* NULL rectangle = whole client area.  Queues an E_UPDATE. */
void xvt_dwin_invalidate_rect(WINDOW w, RCT* r);
void xvt_dwin_scroll_rect(WINDOW w, RCT* r, int dh, int dv);
/* Delivers the pending E_UPDATE now. */
void xvt_dwin_update(WINDOW w);

/* ------------------------------------------------------------------ */
/* Images and palettes                                                  */

typedef enum e_image_format {
  XVT_IMAGE_NONE = 0,
  XVT_IMAGE_CL8 = 1,  /* 1 byte per pixel, index into a 256-entry CLUT */
  XVT_IMAGE_RGB = 2   /* 3 bytes per pixel: red, green, blue */
} XVT_IMAGE_FORMAT;

/* NULL on failure (w or h below 1, out of memory).  Pixels start at 0. */
XVT_IMAGE xvt_image_create(XVT_IMAGE_FORMAT format, short width, short height,
                           void* reserved);
void xvt_image_destroy(XVT_IMAGE img);
/* Writable row: width bytes (CL8) or width*3 bytes (RGB, pixel x at bytes
 * 3x..3x+2, red first); NULL for a bad row.  Rows start on 4-byte
 * boundaries.  The pointer stays valid until the image is destroyed. */
unsigned char* xvt_image_get_scanline(XVT_IMAGE img, short row);
void xvt_image_set_ncolors(XVT_IMAGE img, short n);
short xvt_image_get_ncolors(XVT_IMAGE img);
void xvt_image_set_clut(XVT_IMAGE img, short index, COLOR c);
COLOR xvt_image_get_clut(XVT_IMAGE img, short index);
/* 0xRRGGBB of the pixel, or (COLOR)-1 when there is none. */
COLOR xvt_image_get_pixel(XVT_IMAGE img, short x, short y);
void xvt_image_get_dimensions(XVT_IMAGE img, short* width, short* height);
XVT_IMAGE_FORMAT xvt_image_get_format(XVT_IMAGE img);

typedef enum e_palette_type {
  XVT_PALETTE_NONE = 0,
  XVT_PALETTE_STOCK = 1,
  XVT_PALETTE_USER = 2
} XVT_PALETTE_TYPE;
XVT_PALETTE xvt_palet_create(XVT_PALETTE_TYPE type, void* reserved);
void xvt_palet_destroy(XVT_PALETTE p);
void xvt_palet_set_tolerance(XVT_PALETTE p, int tolerance);
int xvt_palet_get_tolerance(XVT_PALETTE p);
/* Returns the number of colours added. */
int xvt_palet_add_colors(XVT_PALETTE p, COLOR* colors, int n);
int xvt_palet_get_ncolors(XVT_PALETTE p);

/* ------------------------------------------------------------------ */
/* Fonts (whatever a font is set on keeps its own copy)                 */

XVT_FNTID xvt_font_create(void);
void xvt_font_destroy(XVT_FNTID f);
XVT_FNTID xvt_font_copy(XVT_FNTID f);
void xvt_font_set_family(XVT_FNTID f, const char* family);
/* Copies at most size-1 bytes. */
void xvt_font_get_family(XVT_FNTID f, char* buf, int size);
void xvt_font_set_size(XVT_FNTID f, long points);
long xvt_font_get_size(XVT_FNTID f);
#define XVT_FS_NONE 0
#define XVT_FS_BOLD 1
#define XVT_FS_ITALIC 2
void xvt_font_set_style(XVT_FNTID f, unsigned long style);
unsigned long xvt_font_get_style(XVT_FNTID f);
/* "01\family\style\size\"; FALSE (font unchanged) when malformed. */
BOOLEAN xvt_font_deserialize(XVT_FNTID f, const char* s);
void xvt_font_get_metrics(XVT_FNTID f, int* leading, int* ascent,
                          int* descent);

/* ------------------------------------------------------------------ */
/* Text edit                                                            */

typedef void (*TX_SCROLL_CALLBACK)(TXEDIT tx, T_LNUM org_line, T_LNUM nlines,
                                   T_CPOS org_offset);

/* at = TX_APPEND (0xFFFF) appends.  FALSE on failure (full, bad index). */
BOOLEAN xvt_tx_add_par(TXEDIT tx, T_PNUM at, const char* text);
void xvt_tx_rem_par(TXEDIT tx, T_PNUM par);
BOOLEAN xvt_tx_clear(TXEDIT tx);
T_PNUM xvt_tx_get_num_pars(TXEDIT tx);
T_LNUM xvt_tx_get_num_lines(TXEDIT tx);
/* action A_LOCK|A_GET: the paragraph's bytes (line 0 = whole paragraph),
 * held by the layer until A_UNLOCK; *len gets the length.  NULL for a bad
 * paragraph. */
char* xvt_tx_get_line(TXEDIT tx, T_PNUM par, int action, T_LNUM line,
                      T_CNUM* len);
void xvt_tx_get_origin(TXEDIT tx, T_LNUM* line, T_CPOS* hoffset);
RCT* xvt_tx_get_view(TXEDIT tx, RCT* r);
void xvt_tx_move(TXEDIT tx, RCT* r);
/* An addition of our own.  How wide the text edit's view must be, its frame
 * included, to show its widest line whole (tabs expanded as it expands
 * them); 0 for no text edit. */
int xvt_tx_get_width_needed(TXEDIT tx);
/* Positive n moves toward the start; clamped. */
void xvt_tx_scroll_vert(TXEDIT tx, int n);
void xvt_tx_scroll_hor(TXEDIT tx, int n);
void xvt_tx_set_scroll_callback(TXEDIT tx, TX_SCROLL_CALLBACK cb);
WINDOW xvt_tx_get_win(TXEDIT tx);
void xvt_tx_set_font(TXEDIT tx, XVT_FNTID font);
/* A new font object the caller destroys. */
XVT_FNTID xvt_tx_get_font(TXEDIT tx);
void xvt_tx_suspend(TXEDIT tx);
void xvt_tx_resume(TXEDIT tx);
BOOLEAN xvt_tx_is_scroll_update(WINDOW w);
/* Edit commands 32041-32047 on the focused text edit, and release of the
 * window's text edits on E_DESTROY.  TRUE when the event was used. */
BOOLEAN xvt_tx_process_event(WINDOW w, EVENT* ev);

/* ------------------------------------------------------------------ */
/* Scroll bars                                                          */

void xvt_sbar_set_range(WINDOW w, SCROLL_TYPE t, int min, int max);
void xvt_sbar_get_range(WINDOW w, SCROLL_TYPE t, int* min, int* max);
void xvt_sbar_set_proportion(WINDOW w, SCROLL_TYPE t, int prop);
int xvt_sbar_get_proportion(WINDOW w, SCROLL_TYPE t);
void xvt_sbar_set_pos(WINDOW w, SCROLL_TYPE t, int pos);
int xvt_sbar_get_pos(WINDOW w, SCROLL_TYPE t);

/* ------------------------------------------------------------------ */
/* Keyboard navigation, help, error messages                            */

XVT_NAV xvt_nav_create(WINDOW w, void* list);
XVT_NAV xvt_win_get_nav(WINDOW w);
void xvt_nav_destroy(XVT_NAV nav);

/* NULL when the help file cannot be found or read. */
XVT_HELP_INFO xvt_help_open_helpfile(FILE_SPEC* fs, unsigned long flags);
void xvt_help_close_helpfile(XVT_HELP_INFO hi);
/* TRUE when consumed (E_HELP; E_COMMAND 32450-32462). */
BOOLEAN xvt_help_process_event(XVT_HELP_INFO hi, WINDOW w, EVENT* ev);
void xvt_help_set_win_assoc(XVT_HELP_INFO hi, WINDOW w, long topic,
                            long flags);
void xvt_help_set_menu_assoc(XVT_HELP_INFO hi, WINDOW w, MENU_TAG tag,
                             long topic, long flags);
/* Shows the help viewer at its contents. */
void xvt_help_display_topic(XVT_HELP_INFO hi, long topic);

#define XVT_ESEV_WARNING 1
#define XVT_ESEV_ERROR 2
#define XVT_ESEV_FATAL 3
/* Message id: bits 20-23 major class, 16-19 minor class. */
#define XVT_ERRID_MAKE(major, minor, n) \
  ((XVT_ERRID)((((major)&15UL) << 20) | (((minor)&15UL) << 16) | ((n)&0xFFFFUL)))
#define XVT_ERRID_NO_MEMORY XVT_ERRID_MAKE(5, 1, 0)
int xvt_errmsg_get_sev_id(XVT_ERRMSG m);
XVT_ERRID xvt_errmsg_get_msg_id(XVT_ERRMSG m);
/* Text of the message; owned by the message. */
const char* xvt_errmsg_get_text(XVT_ERRMSG m);

#ifdef __cplusplus
}
#endif

#include "xvtcm.h"

#endif /* QUORVEL_XVT_H */

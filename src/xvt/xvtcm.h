/* xvtcm.h - custom-control manager and the table control.
 *
 * Included from xvt.h.  A custom control is a WINDOW like any other: data,
 * parent, validity and destroy work on it.  The table control shows lines of
 * tab-separated fields under a heading row; it asks the application for a
 * line's text through a row-text callback, copies it at once into its own
 * cache, and never calls that callback from inside a paint nor while a call
 * of it is still running (the callback may post modal boxes).
 *
 * User actions reach the parent window's handler as E_USER events whose
 * v.user.id is the control id and v.user.ptr a TABLE_DATA valid during the
 * call: notice TABLE_NOTICE_SELECT (101, a line's selection changed),
 * TABLE_NOTICE_UNSELECT_ALL (102), TABLE_NOTICE_DBL_CLICK (103).
 * Selection model: a click on line L sends 102 when something was
 * selected, then 101 (L, 1); a ctrl-click toggles L with 101 (L, 0 or 1); a
 * double-click selects L as a click does, then sends 103 (L).  Lines are
 * drawn highlighted as the selection callback answers.  A control that is
 * not on screen asks for no lines.
 */
#ifndef QUORVEL_XVTCM_H
#define QUORVEL_XVTCM_H

#ifdef __cplusplus
extern "C" {
#endif

/* Records the character cell the layouts were drawn for (8 wide, 16 high).
 * Rectangles of this layer are pixels, so this is bookkeeping. */
void xvtcm_set_src_char_size(PNT cell);
PNT xvtcm_get_src_char_size(void);
/* Called first with every event of a window holding custom controls:
 * E_SIZE refits anchored controls.  On E_DESTROY the controls stay valid
 * until the window's handler returns; then they go with the window. */
void xvtcm_parent_event(WINDOW win, EVENT* ev);
/* The custom control with that id, or NULL_WIN. */
WINDOW xvtcm_get_ctl_window(WINDOW win, int ctl_id);

typedef struct s_xvtcm_control_info {
  WIN_TYPE type;           /* WC_CUSTOM */
  WINDOW win;              /* the control */
  int notice;              /* TABLE_NOTICE_* */
  const char* class_name;  /* first property string given at creation */
} XVTCM_CONTROL_INFO;

#define TABLE_NOTICE_SELECT 101
#define TABLE_NOTICE_UNSELECT_ALL 102
#define TABLE_NOTICE_DBL_CLICK 103

typedef struct s_table_data {
  XVTCM_CONTROL_INFO ci;
  long lnum;     /* line, from 0 */
  char state;    /* the line's new selection state */
} TABLE_DATA;

struct s_table_properties;
/* Row text of line lnum (tab-separated fields); the buffer belongs to the
 * callback and is valid only until its next call.  sel may be NULL. */
typedef char* (*DATA_REQ_FCN)(WINDOW ctl, struct s_table_properties* props,
                              long lnum, char* sel);
/* Selection state of line lnum, nonzero = selected. */
typedef char (*SEL_REQ_FCN)(WINDOW ctl, struct s_table_properties* props,
                            long lnum);
/* Optional owner-draw hook; unused by this layer's table (kept for the
 * record layout). */
typedef void (*DRAW_REQ_FCN)(WINDOW ctl, struct s_table_properties* props,
                             long lnum, RCT* r);

#define TABLE_MAX_COLS 31
#define TABLE_FLAG_USE_ROW_SEL 0x1    /* take selection from DATA_REQ's *sel */
#define TABLE_FLAG_GROW_BUFFER 0x2    /* line buffer may grow */
#define TABLE_FLAG_ANCHOR_LEFT 0x400
#define TABLE_FLAG_ANCHOR_TOP 0x800
#define TABLE_FLAG_ANCHOR_RIGHT 0x1000
#define TABLE_FLAG_ANCHOR_BOTTOM 0x2000
#define TABLE_FLAG_ANCHOR_ALL 0x3c00

typedef struct s_table_properties {
  unsigned long flags;       /* TABLE_FLAG_* */
  long app_data;             /* not used by the control */
  long buffered_lines;       /* size of the line cache (0 = default) */
  int line_height;           /* pixels; 0 = text font height + 2 */
  int widths[TABLE_MAX_COLS]; /* column widths in average characters */
  int nwidths;
  DATA_REQ_FCN data_req;
  SEL_REQ_FCN sel_req;
  DRAW_REQ_FCN draw_req;
  COLOR text_color;
  COLOR back_color;
  COLOR sel_text_color;
  COLOR sel_back_color;
  COLOR heading_color;
  COLOR heading_back_color;
  int margin_left;
  int margin_top;
  int col_gap;               /* pixels between columns */
  int row_gap;
  char* heading;             /* owned by the control; read only */
  int anchor_left;           /* gaps to the parent's client edges */
  int anchor_top;
  int anchor_right;
  int anchor_bottom;
  XVT_FNTID text_font;       /* get: a copy the control keeps owning; set:
                                copied by the control */
  XVT_FNTID heading_font;
} TABLE_PROPERTIES;

/* Creates table control ctl_id in parent (normally inside the parent's
 * E_CREATE).  props are "Name" then KEY=VALUE strings; INVISIBLE,
 * NOHORZSCROLL and NOVERTSCROLL are honoured.  The flag words are opaque.
 * NULL_WIN on failure. */
WINDOW table_create(int ctl_id, int left, int top, int right, int bottom,
                    int nprops, char** props, WINDOW parent, long ctl_flags,
                    long class_flags, const char* title);
void table_get_properties(WINDOW t, TABLE_PROPERTIES* p);
void table_set_properties(WINDOW t, TABLE_PROPERTIES* p);
/* Fits an anchored control to its parent's client area. */
void table_resize(WINDOW t);
/* Line count 0, cache dropped; headings and widths kept. */
void table_clear(WINDOW t);
/* One heading per column, separated by tabs. */
void table_headings(WINDOW t, const char* tab_separated);
void table_widths(WINDOW t, int n, int* widths, int reserved);
/* An addition of our own.  How wide the control must be, its frame and
 * vertical bar included, to show every column of its lines whole. */
int table_get_width_needed(WINDOW t);
/* Sets the line count and callbacks, drops the cache, scrolls to the top and
 * redisplays. */
void table_display(WINDOW t, long nlines, DATA_REQ_FCN rowtext,
                   SEL_REQ_FCN selstate);
/* The text of line lnum (fetched now if not cached); owned by the control,
 * valid until the next call into the control.  NULL for a bad line. */
char* table_get_line(WINDOW t, long lnum);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_XVTCM_H */

// ql_utils.h - the application's chief header.
//
// Holds the per-window state bundle that ties a product window to its parsed
// label, the object it shows, the data read and the windows opened from it;
// the process-wide values that start-up, the openers, autobrowse and the
// windows share; and the shell services every window uses: the toolkit error
// trap, the out-of-memory end of the program, the help hooks and the default
// font.
//
// Ownership of a bundle, in one place (shared_state.cpp):
//  - A builder (an opener) makes it with ql_bundle_create.  Until a window
//    holds it, the builder frees it with ql_bundle_free; a builder that opens
//    windows on it may hold a reference of its own meanwhile
//    (ql_bundle_hold(g, NULL_WIN) ... ql_bundle_drop(g)).
//  - Every window or dialog that reads a bundle -- the product window and
//    each window opened from it -- holds a counted reference, taken when it
//    takes the bundle (ql_bundle_hold) and given back last thing in its own
//    destroy event (ql_window_let_go).  The bundle is freed, with what its
//    product window added (ql_bundle_on_last_release), when the last
//    reference goes, whatever the order of the closes, deferred or not.
//  - A window opened from another closes with it (ql_window_closes_with):
//    every window keeps the list of the windows opened from it and closes
//    them in its destroy event, from the list, never by asking the toolkit
//    whether each is still valid (a window whose destroy waits for a modal
//    dialog's loop reads as not valid, yet still runs its destroy later).
#ifndef QL_UTILS_H
#define QL_UTILS_H

#include <string>

#include "kyl.h"  // KY_OBJECT, Ky_profile; brings the label tree (OBJDESC)
#include "xvt.h"

// Room for one path in the bundle's path fields: the longest path the
// system can open, with its terminator.
enum { QL_PATH_MAX = 4096 };

// A point of a large image: image line `v`, line sample `h`.
typedef struct big_pnt {
    long v;
    long h;
} BIGPNT;

// Records of the table display tool, defined with the table windows under
// these struct names (struct COLinfo { ... };), so that the pointers below
// need no cast.
struct COLinfo;
struct Old_Colvane_Stuff;
struct TABLE_INFO;

// Label state.  Window fields are handles; each is none (NULL_WIN) or a
// window that may already be gone (test with xvt_vobj_is_valid).
typedef struct l_state {
    KY_OBJECT oop;              // object read for the window; KyDeleteObject when freed
    OBJDESC* lp;                // root of the parsed label tree
    OBJDESC* op;                // the object the window shows (inside lp)
    int l_s_counter;            // share counter: windows counted in this bundle
    int vflag;                  // 1 when valid for display; 0 while the label loads
    int sbflag;                 // 1 when the image window has scroll bars
    WINDOW iwptr;               // the image window showing this bundle
    WINDOW flflag;              // label/text window opened from the product
    WINDOW ikflag;              // object keywords window opened from it
    WINDOW ohflag;              // object hierarchy window opened from it
    WINDOW vhflag;              // histogram window opened from it
    PNT org;                    // scroll origin of the image view
    TXEDIT tx;                  // text edit of a label/text or new label window
    int tflag;                  // 1 when a label/text window shows a .TXT/.txt file
    int view_lines;             // not used
    int det_lbl_flag;           // 1 when the label came from another file than the one chosen
    char file_id[256];          // the file's name as the user chose it (the last component of
                                // the path): titles show its first 60 characters; never opened
    int index_table_type;       // 0 none, 1 FILE_SPECIFICATION_NAME, 2 PATH_NAME and FILE_NAME
    int index_pn, index_fn, index_fsn;  // columns of those names
    WINDOW bndflag;             // band selection dialog
    int bnd_sel_flag;           // a band selection has been applied
    WINDOW band_min_max_ptr;    // band minimum/maximum window
    WINDOW line_ls_sel_ptr;     // line and line-sample selection dialog 148 over this bundle
    int red_band, green_band, blue_band;  // bands of a colour composite
    float red_str, green_str, blue_str;   // strength of each colour channel
    int color_limits;           // not used
    long red_min, red_max, green_min, green_max, blue_min, blue_max;  // colour display limits
    char color_file_name[QL_PATH_MAX];  // scratch file of the colour composite pixels
    int show_cr_lf;             // the label/text window shows line-end markers
    int fits;                   // new label window kind: 1 from a FITS file, 0 plain
    int timed_start;            // opened during timed autobrowse; closes on its timer
    int bc_initialized;         // 1 when bcstate holds a request
    int qli_qube_type;          // not used
    int lines_too_big, line_samples_too_big;  // only a part of the image is shown
    short user_selected_lines_ls;             // a user-chosen part is shown
    int auto_select_next_lines, auto_select_next_ls;  // last automatic block move
    int auto_select_prev_lines, auto_select_prev_ls;
    // Absolute path of the file the user chose (the data file of a detached
    // label, the MOC product).
    char data_file_id[QL_PATH_MAX];
    // Absolute path of the file the bundle shows: the file the label was
    // read from (the chosen file for an attached label, the label file of a
    // detached one, the decoded file of a MOC product), the text file of a
    // label/text window, the FITS file of a new label.  Every file access
    // (Full Label, Save, the hierarchy's reload, reopening the product) goes
    // through this path, never through file_id.
    char file_path[QL_PATH_MAX];
} Lstate;

// Image state.
typedef struct i_state {
    long line_samples, lines, sample_bits;
    long mini, maxi;            // MINIMUM and MAXIMUM of the label, -1 when absent
    long number_of_bands;
    float fmin, fmax;           // range found in 32-bit samples
    WINDOW pixdisp;             // pixel read-out
    XVT_IMAGE curr_image;       // the displayed image
    XVT_PALETTE curr_palette;
    short palette_id;           // chosen palette
    int sign;                   // 1 signed samples, 0 unsigned
    long disp_start_line, disp_stop_line;        // part of a large image on display
    long disp_start_samples, disp_stop_samples;
    char* line_dir;             // owned (xvt_mem_zalloc): "DOWN" unless the label says
    char* sample_dir;           // owned (xvt_mem_zalloc): "RIGHT" unless the label says
    BIGPNT origin;              // scroll origin of a large image
    int int_samples;            // 1 when SAMPLE_TYPE names integers: 32- and 64-bit samples are
                                // then integers; 0 (as zero-filled) takes them as IEEE reals
    long marked_pixels;         // pixels of the display image that hold one of the label's no-data
                                // values (drawn as 0): left out of the histogram
    long marked_band_pixels[3];  // the same for each colour of a composite: left out of
                                 // the band range window's counts
    KY_OBJECT composite_band[3];  // a colour composite's read-out: image handles (owned) on the
    int composite_band_no[3];     // bands shown in red, green and blue, opened on first use
} Istate;

// Table and qube state.
typedef struct t_state {
    long rows, columns, row_bytes;
    long first_displ_row, last_displ_row, first_displ_col, last_displ_col, actual_columns;
    WINDOW curr_table;          // the table control
    WINDOW paging_dialog;       // dialog 116
    WINDOW second_paging_dialog;  // the qube control dialog (its data is the q_state)
    WINDOW side_data_win, close_win, specflag, underlying_win;
    short is_from_qube, dialog_is_visible, keep_side_data, lost_win_flag, floating_table, qcc_flag;
    char* side_data;
    char* nick_data;
    char* unit_string;
    DIRECTORY* dir;             // owned: current directory when the product was opened
    int bands_in_qube;
    int bands_held;             // of a qube spectrum, the bands from band 1 whose values its file holds
    KY_OBJECT qube_oop;
    RCT rct, orct, init_rct;
    struct COLinfo* colinfolist;
    double* spectrum_array;
    double* base_array;
    double* mult_array;
    double* center_array;
    double core_valid_min, core_valid_max;
    short magnification;
    int hier_obj_count;         // number of the object chosen in a hierarchy
    struct Old_Colvane_Stuff* old_colvane_stuff;
    struct TABLE_INFO* table_info;
} Tstate;

// Bit-column or sub-object request.
typedef struct bc_state {
    OBJDESC** table_with_bc;
    char* table_class_name;     // owned (xvt_mem_zalloc, 256 bytes): class of the chosen object
    int item_no;                // the chosen object's number in the hierarchy
    char* column_name;          // owned (xvt_mem_zalloc, 256 bytes): chosen line's name in quotes
} BCstate;

// The bundle.  All parts are zero-filled xvt_mem_zalloc blocks.
typedef struct gen_state {
    Lstate* lstate;             // always present once built
    Istate* istate;             // present for images
    Tstate* tstate;             // present once an opener loaded the label
    BCstate* bcstate;           // present when a bit-column or sub-object request was made
    char cur_dir[QL_PATH_MAX];  // copy of `directory`: scratch files of this product go there
    int fits_or_new_browse;     // 1 for a new label window opened by autobrowse
    char browse_call[18];       // caller tag of the open; empty for every open here
} Genstate;

// ---------------------------------------------------------------------------
// Bundle lifecycle

// A new bundle with its l_state, no holder, cur_dir copied from
// `directory`.  When memory runs out it ends the program with
// ql_error_no_memory(oom_msg) and returns NULL; the caller returns at once.
Genstate* ql_bundle_create(const char* oom_msg);

// Window `w` holds a reference on `g` until its destroy event lets it go
// (a second hold of the same bundle by the same window counts once).  NULL
// g: `w` holds nothing but takes part in the closing rule below.  NULL_WIN
// w: the caller's own reference, given back with ql_bundle_drop.  The
// l_state's l_s_counter shows the number of references.
void ql_bundle_hold(Genstate* g, WINDOW w);
// Gives back a reference taken with ql_bundle_hold(g, NULL_WIN); the last
// one frees the bundle.
void ql_bundle_drop(Genstate* g);
// `finish` frees a part a product window added to the held bundle `g` (the
// colour composite, the image object): it runs when the last reference goes,
// just before the bundle is freed.  Nothing for a bundle no one holds.
void ql_bundle_on_last_release(Genstate* g, void (*finish)(Genstate*));
// References held on `g` (0 for a bundle no window holds).
int ql_bundle_holders(const Genstate* g);
// Window `w` gives back its reference on `g` before its destroy (a state
// it is done with); the last one frees the bundle.
void ql_window_drop(WINDOW w, Genstate* g);
// True when window `w` holds `g`.
bool ql_window_holds(WINDOW w, const Genstate* g);
// Window `w` closes with `owner`: `owner` keeps it in its list.  Both hold
// a bundle or have joined; nothing when either has gone already.
void ql_window_closes_with(WINDOW w, WINDOW owner);
// A window that holds no bundle takes part in the closing rule.
void ql_window_join(WINDOW w);
// Closes the windows in w's list (each runs its destroy now, or once the
// modal loop it waits for is over; each holds what it reads until then).
void ql_window_close_dependants(WINDOW w);
// Closes every window that holds `g` (a state its owner is done with; the
// state goes with the last of them).
void ql_bundle_close_holders(const Genstate* g);
// Last step of every taking part window's destroy event: closes the
// windows in its list, leaves its owner's list and gives back its
// references (the last one frees the bundle).
void ql_window_let_go(WINDOW w);
// Windows and bundles known to the rule (0 once every window is gone).
size_t ql_shared_state_entries(void);

// Names the file the bundle's l_state stands for: file_path and
// data_file_id become `path` (absolute), file_id its last component (cut to
// fit).  False, with nothing changed, when `path` is empty or too long.
bool ql_set_bundle_file(Lstate* l, const std::string& path);
// The last component of `path` (all of it when it holds no '/'), cut to fit
// file_id, into l->file_id.
void ql_set_file_id(Lstate* l, const std::string& path);
// The file to open for the bundle: file_path, or file_id for a bundle built
// with a name alone (relative to the working directory).
inline const char* ql_bundle_path(const Lstate* l) { return l->file_path[0] ? l->file_path : l->file_id; }
// A window title: `prefix` followed by at most the first 60 characters of
// file_id (UTF-8 characters, never a cut one).  NULL file_id: the prefix.
std::string ql_title(const char* prefix, const char* file_id);

// A window a timed slide show opens for a product closes with the product:
// on a timer of twice the interval, as the product's image window does.
// The window's E_TIMER closes it.  Nothing when no timed show runs.
void ql_close_with_timed_show(WINDOW w);

// Frees every part of the bundle.  A bundle windows still hold is theirs
// to free: they are closed, and the last of them frees it.  The parts: the read-out
// control, oop, the display image and palette, line_dir and sample_dir, the
// i_state, the label tree lp (not for a qube band, whose tree went with its
// object), the bc_state with its two texts, the t_state with dir, the
// l_state and the bundle.  Table-only parts (column list, side data, spectra,
// qube object) belong to the table window, which frees them first; a bundle
// whose bcstate is shared with another clears bcstate first.  NULL: nothing.
void ql_bundle_free(Genstate* g);

// ---------------------------------------------------------------------------
// Process-wide values

// The file that the next open_object opens without asking; empty means the
// user is asked.  The opener empties it, so it serves one open.  Any length.
extern std::string cmdline_fname;
// The start directory followed by "/"; empty when the working directory
// could not be read at start-up (then reported once the task window is up).
extern std::string directory;
// Why `directory` is empty (shown when the task window opens); else empty.
extern std::string ql_start_dir_problem;
// The directory of the file chosen last in a file-open dialog; empty until
// one is chosen.  Choosing a file once made its directory the working one,
// where the next dialog started; the working directory now stays, and the
// dialogs start here instead.
extern std::string ql_chosen_dir;
// Where a file-open dialog starts: ql_chosen_dir, else the toolkit's
// default directory.
void ql_file_dialog_dir(DIRECTORY* dir);
// Remembers the directory of a file chosen in a dialog.
void ql_note_chosen_dir(const char* dir);
// Asks with `prompt` for a file to open, starting as ql_file_dialog_dir
// says.  True with *path the chosen file's full path, its directory noted;
// false when cancelled, or after reporting bad_name when the dialog fails.
// The working directory stays where it is.
bool ql_choose_file_to_open(const char* prompt, const char* bad_name, std::string* path);
// Ky_profile's two destination formats as they were at start-up; every
// opener writes them back before it reads.
extern char old_ascii_format;
extern char old_binary_format;
extern int browser_count;           // autobrowse browsers running (0 or 1)
extern WINDOW browse_continue_win;  // autobrowse dialog 140 or 141, or none
extern int timed_browse;            // 1 while timed autobrowse is on
extern int timed_browse_go;         // 1 while it runs (not paused)
extern int browse_interval;         // ms; 6000 when a browser starts
extern int browse_size;             // size browsed image windows to the image
extern int browse_stretch_image;    // stretch browsed images

// Restores Ky_profile's destination formats to their start-up values.
void ql_restore_profile(void);

// While one lives, the notes and warnings of the label and object access
// libraries are not shown (their errors are).  For a label loaded again for
// a product already open (the hierarchy's listing, an object opened from
// it, a reopened block): the product's own load showed its notes, such as a
// format file not found, and they are shown once per product.  Nests; covers the label load only,
// never the reading of an object, whose data-short warnings stay.
class QlRepeatedLabelLoad {
public:
    QlRepeatedLabelLoad();
    ~QlRepeatedLabelLoad();
    QlRepeatedLabelLoad(const QlRepeatedLabelLoad&) = delete;
    QlRepeatedLabelLoad& operator=(const QlRepeatedLabelLoad&) = delete;

private:
    OdlMessageHook saved_;
};

// ---------------------------------------------------------------------------
// Start-up, task window and main menu

// The application's base name: names the help file.
inline constexpr char ql_base_appl_name[] = "quorvel";

// Character cell the dialog and control layouts were drawn for.
extern const PNT xdSrcCharSize;

// Steps of `main` before the toolkit takes over: the custom-control cell,
// the saved profile formats, the error handler, the command-line file, the
// autobrowse values and the start directory.  Fills `config` for
// xvt_app_create.
void ql_startup(int argc, char** argv, XVT_CONFIG* config);

// ---------------------------------------------------------------------------
// What one user action says
//
// A refusal is one box: the path's own words, then the label and object
// access libraries' reports of the same action, then the warnings and notes
// the action went past before it refused.  Those reports, warnings and
// notes wait until the action shows an error box (which takes them, after
// its words), asks a question or opens a dialog (they are shown before it,
// so the user never answers without having read them), or is over (they
// are shown in one box).  So no report follows its refusal in a second
// box, and none waits for a later action.

// Routes the libraries' reports and the viewer's own warning and note boxes
// into the waiting batch and has the toolkit show it with the action's
// refusal, before a question or at the action's end (start-up).
void ql_install_report_hooks(void);
// Shows what still waits, in one box.  The toolkit calls it when a user
// action's handler returns, before the next event and before it waits for
// the user's answer; code that reports outside any event (and tests) calls
// it itself.
void ql_show_library_reports(void);
// Drops the libraries' reports still waiting whose text holds `text`: the
// caller says the same in a box of its own, in the user's terms.
void ql_withdraw_library_reports(const char* text);
// The libraries' reports made since ql_library_report_mark() returned mark,
// one a line, taken out of the waiting batch: for a box of the caller's own
// that gives them before its words.
size_t ql_library_report_mark(void);
std::string ql_take_library_reports_since(size_t mark);

// The user chose to stop the action under way (Abort or Cancel, or Escape
// or the close button on a question that lets the user stop an open): the
// step fails without a word, and no caller above it adds one.
void ql_user_stopped(void);

// Where a step of an action began.  A caller whose step failed adds its own
// words only when the step neither showed a box (which said why) nor was
// stopped by the user; its box then takes the libraries' reports as every
// box does.
class QlStepMark {
public:
    QlStepMark();
    // A box was posted (shown, or waiting to be), or the user stopped the
    // action, since the mark.
    bool settled() const;
    // The user stopped the action since the mark.  The libraries' reports
    // made since then, which only tell the stop back, are dropped.
    bool stopped();
    // An error box with these words unless settled(); none in a timed
    // slide show.
    void refuse(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));

private:
    long boxes_;
    unsigned long stops_;
    size_t reports_;
};

// While one lives, the libraries' reports are dropped: for a look-up whose
// failure the caller answers itself (a fallback, a question asked of the
// label), which is no part of what the action has to say.
class QlQuietLibrary {
public:
    QlQuietLibrary();
    ~QlQuietLibrary();
    QlQuietLibrary(const QlQuietLibrary&) = delete;
    QlQuietLibrary& operator=(const QlQuietLibrary&) = delete;

private:
    OdlMessageHook saved_;
};


// An optional integer keyword of `op` itself (MINIMUM, MAXIMUM), read without
// a report: an image of real samples gives such keywords as reals, and the
// caller then takes the range from the samples, so neither its absence nor
// another type is an error for the user.  True with *value set when the
// keyword is there as an integer.
bool ql_optional_label_integer(OBJDESC* op, const char* name, long* value);

// A keyword a window cannot do without, read from `op` itself: true with
// *value set, else false after one error box that gives the step's words
// ("Open Image - get LINES failed") and what the label lacks or holds wrong
// (no such keyword, no value, not a whole number, out of range; and, for a
// missing one, a label cut before its END).  Text values point into the
// tree; an empty one counts as missing.
bool ql_label_long(OBJDESC* op, const char* name, long* value, const char* words);
bool ql_label_text(OBJDESC* op, const char* name, char** value, const char* words);
// "The label stops at byte N, the end of FILE, without its END: ..." when
// the label `op` belongs to was read from a file that ends before its END;
// else "".
std::string ql_label_cut_words(OBJDESC* op);

long task_eh(WINDOW xdWindow, EVENT* xdEvent);
short is_quit_OK(void);  // always 1
void main_set_menu(WINDOW xdWindow);
void do_WIN_MENUBAR(WINDOW xdWindow, EVENT* xdEvent);
void show_about_quorvel(WINDOW xdWindow);
long DLG_ABOUT_eh(WINDOW xdWindow, EVENT* xdEvent);
// Creates the default font (courier 12) into *font_id; the caller destroys it.
void set_default_font(XVT_FNTID* font_id);

// Labels of the plots (histograms, table plots, spectra): each drawn whole
// inside the room it is given, measured in the font it is drawn in, never
// placed by a guessed width per character.
enum ql_label_align { QL_LABEL_LEFT, QL_LABEL_CENTRE, QL_LABEL_RIGHT };
// Draws `text` on w in `font` with its base line at y, between columns left
// and right (exclusive), at the side `align` names.  A text wider than that
// room is drawn in smaller sizes of the font, a point at a time down to 6
// points; one wider still starts at left.  The window's font is `font`
// afterwards.  Returns the first column past the text.
int ql_draw_label(WINDOW w, XVT_FNTID font, int left, int right, int y, ql_label_align align, const char* text);
// The width of `text` on w in `font` at `points` points.
int ql_label_width(WINDOW w, XVT_FNTID font, long points, const char* text);
// The smallest size ql_draw_label draws in.
constexpr long QL_LABEL_SMALLEST_POINTS = 6;
// The base line that centres a line of `font` on row `row`.
int ql_label_centred_on(XVT_FNTID font, int row);
// The base line of a line of `font` whose top is row `top`, and the height
// of that line (ascent and descent).
int ql_label_below(XVT_FNTID font, int top);
int ql_label_height(XVT_FNTID font);

// Registers every resource table of the application with the toolkit.
void ql_register_resources(void);

// ---------------------------------------------------------------------------
// Error trap and out-of-memory end

extern XVT_ERRMSG qlerrmsg;   // last message handed to the handler; valid during that call only
extern XVT_ERRID qlerrid;     // its id
extern int qlerrmjr;          // major class: id bits 20-23
extern int qlerrmnr;          // minor class: id bits 16-19
extern long qlerrtime;        // pending report timer, 0 when none
extern WINDOW qlerrwin;       // image window created or redrawn last (the report
                              // timer itself goes to the task window)

// Toolkit error-message handler (attribute 706).  A shortage of memory
// (class 5.1) is reported half a second later from the event loop, so that
// the failing toolkit call can return first.
short ql_err_handler(XVT_ERRMSG msg, DATA_PTR context);
// Finishes a trapped class 5.1 report: stops the report timer and ends the
// program through ql_error_no_memory("Trapped Error").  Called by the timer
// of the report; does nothing unless such an error is pending.
void ql_report_trapped_error(void);
// Shows "<msg>\nOut of Memory\nprogram aborting\nincrease available memory"
// and destroys the application.  The caller returns at once.  NULL msg: an
// empty place.  The const overload lets callers pass a literal.
void ql_error_no_memory(char* msg);
inline void ql_error_no_memory(const char* msg) { ql_error_no_memory(const_cast<char*>(msg)); }
void app_perform_cleanup(void);  // hook for fatal toolkit errors: nothing

// ---------------------------------------------------------------------------
// Help hooks

typedef enum xd_obj_type {
    xd_ILLEGAL = 0,
    xd_CNTR = 1,  // a window
    xd_CTRL = 2,  // a control of the window
    xd_MENU = 3   // a menu item of the window
} xd_OBJ_TYPE;

typedef struct xd_help_assoc {
    WINDOW container;  // NULL_WIN marks a free slot
    long obj_id;       // control id or menu tag
    long topic_id;
    xd_OBJ_TYPE obj_type;
} xd_HELP_ASSOC;

extern XVT_HELP_INFO xd_help_info;  // the open help file, or NULL
extern long xd_list_size;  // slots in the queue of associations made while help is closed
extern long xd_next_slot;  // next free slot; -1: none free, the queue grows

void xdInitHelp(void);     // installs xdHelpHook (attribute 710)
short xdHelpHook(void* ctx, WINDOW win, EVENT* ev);
void xdOpenHelp(void);     // opens the help file if it is not open
void xdCleanupHelp(void);  // frees the queue and closes the help file
void xdSetHelpAssoc(WINDOW container, long obj_id, long topic_id, xd_OBJ_TYPE obj_type);
void xdRemoveHelpAssoc(WINDOW win);  // every window's E_DESTROY calls it
XVT_HELP_INFO xdGetHelpInfo(void);
void xdCheckRadioButton(WINDOW xdWindow, int check, int start, int end);

#endif

// autobrowse.h - autobrowse: the walk through every file below a directory,
// offering labels for display and other files for skipping or for a new
// label, also as a timed slide show.
//
// One browser runs at a time.  Its state (Bstate) lives from autobros until
// the browser ends - by Exit, by the end of the list, or when its continue or
// timed dialog is closed - and is freed then.
//
// Paths: every path in the browse is the chosen directory followed by '/'
// and the path below it; extensions are the suffix of the file's own name.
#ifndef AUTOBROWSE_H
#define AUTOBROWSE_H

#include "ql_utils.h"

// Resource ids.
#define QL_DLG_BROWSE_OPTIONS 137   // modal: options, browse now
#define QL_DLG_BROWSE_NOT_LABEL 138 // modal: a file that is no label
#define QL_DLG_BROWSE_LABEL 139     // modal: a label
#define QL_DLG_BROWSE_CONTINUE 140  // modeless: next file
#define QL_DLG_BROWSE_TIMED 141     // modeless: the slide show's interval, pause, go on

enum {
    QL_BROWSE_EXT_SKIP_SIZE = 1000,  // room for the skipped extensions
    QL_BROWSE_MIN_MS = 3000,         // shortest slide-show interval
    QL_BROWSE_MAX_MS = 30000,        // longest
    QL_BROWSE_DEFAULT_MS = 6000
};

// A doubly linked list of owned texts, appended at the tail.  The head's
// prev names the tail, so that appending does not walk the list; every
// other prev names the element before.
typedef struct string_list {
    char* text;                // owned copy
    struct string_list* next;
    struct string_list* prev;
} STRING_LIST;

typedef struct b_state {
    int browse_continue;                 // set to 0; not used otherwise
    char browse_file_name[QL_PATH_MAX];  // path of the file currently offered
    char browse_path[QL_PATH_MAX];       // the chosen directory followed by "/*.*"
    char exclusive_ext[256];             // if not empty: only files whose name's text after its first '.' equals it
    // Skipped extensions, each followed by '/' (a character no file name
    // holds), so an extension matches only as a whole: "/.IMG/.HTML/".
    char ext_skip_list[QL_BROWSE_EXT_SKIP_SIZE];
    STRING_LIST* file_list;              // the files to offer
    int no_sub;                          // 1: only the chosen directory, not its subdirectories
    STRING_LIST* prog_file_list;         // element offered last, none before the first
    char skip_this_directory[QL_PATH_MAX];  // directory being skipped (ends in '/'), or empty
    FILE_SPEC fspec;                     // its directory is the chosen directory
} Bstate;

extern Bstate* bstate_1;       // the running browser's state, or none
extern int bstate_1_active;    // 1 after a file has been displayed
extern WINDOW browse_window;   // the timed dialog that owns the slide-show timer, or none

// The step that shows a browsed file: open_object(0) on cmdline_fname, when
// the opener is linked in.  A test may put its own step here.
extern void (*browse_opener)(void);

void autobros(void);  // also declared in menu_ops.h

// 1 when the file looks like a PDS label (its name ends in .lbl or .LBL, or
// its first 3000 bytes hold PDS_VERSION_ID = PDS3, OBJECT = or RECORD_TYPE =
// close together), 0 when not, -1 when it cannot be read.
int avalidate_label(char* file_id);

// The files below the directory of dir_mask ("directory/*.*"): every entry
// whose name holds a '.', files and directories alike, the directory's own
// path before its contents, entries in the order the file system gives
// them.  Subdirectories are walked unless use_di (no_sub) is set; a
// directory reached again (through a symbolic link) is not walked twice.
// Directories that cannot be read list nothing, nor does an empty or NULL
// dir_mask (no directory chosen).  NULL for an empty list, or
// when memory ran out (after the warning "String list - memory allocation
// failed"; the part listed is freed).  The caller owns the list.
STRING_LIST* browse_get_file_list(char* dir_mask, LOGICAL use_di);

// Appends a copy of text (string_type 0) or the element `text` points to
// (string_type 1) at the tail; returns the head.  A NULL text leaves the list
// as it was.  NULL when a copy cannot be allocated (the list is unchanged and
// still the caller's).
STRING_LIST* util_append_string_list(STRING_LIST* text_ptr, char* text, int string_type);
void util_free_string_list(STRING_LIST* list);
// Cuts trailing non-printable characters (never the first character), turns
// inner ones into blanks and runs of blanks into one; returns string.
char* util_clean_up_string(char* string);
// 1 for NULL or a text of blanks only.
int util_string_is_empty(char* string);

// The extension of a path: the text from the first '.' of its file name
// (the part after the last '/'); empty when the name holds none.
std::string browse_extension(const char* path);

// A slide-show interval typed in seconds (at most its first 10 characters
// count), in milliseconds clamped to 3000..30000.
int browse_parse_interval(const char* text);

// The dialogs' handlers.
long DLG_Browse_Path_Dialog_eh(WINDOW xdWindow, EVENT* xdEvent);  // 137
long DLG_138_eh(WINDOW xdWindow, EVENT* xdEvent);
long DLG_139_eh(WINDOW xdWindow, EVENT* xdEvent);
long DLG_140_continue_browse_eh(WINDOW xdWindow, EVENT* xdEvent);
long DLG_141_eh(WINDOW xdWindow, EVENT* xdEvent);

// Steps of the browse that the dialogs call.
void browse_continue(Bstate* b);              // the next file
void browse_exit(WINDOW dialog);              // ends the browser
void browse_timer_reset(WINDOW dialog);       // 141: the interval typed in control 1
void browse_pause(WINDOW dialog, int go);     // 141: 0 pauses (the ticks stop), 1 goes on
void browse_timed_tick(void);                 // 141: one tick of the slide show
void browse_continue_window_gone(WINDOW dialog);  // 140/141 destroyed

// What the user chose in an options or offer dialog; the browse acts on it
// once the modal dialog is gone.
enum ql_browse_choice {
    QL_BROWSE_NONE = 0,    // closed with the close box
    QL_BROWSE_NOW,         // 137: browse now
    QL_BROWSE_NEXT,        // 138/139: a skip; go on with the next file
    QL_BROWSE_DISPLAY,     // 139: display
    QL_BROWSE_MAKE_PDS,    // 138: make a PDS label
    QL_BROWSE_MAKE_FITS,   // 138: make a label from a FITS header
    QL_BROWSE_EXIT         // exit
};
void browse_choose(ql_browse_choice choice);  // records the choice of the open modal dialog
void browse_skip_ext(Bstate* b);
void browse_skip_dir(Bstate* b);
void browse_subs(WINDOW dialog);      // 137 check box 1
void browse_stretch(WINDOW dialog);   // 137 check box 9
void browse_max_size(WINDOW dialog);  // 137 check box 10
void browse_timed(WINDOW dialog);     // 137 check box 4
void browse_set_at_in_ctl(WINDOW dialog);   // 137 control 6: the interval typed
void browse_set_file_name(WINDOW dialog);   // 138: the file in control 1
void browse_set_file_name_2(WINDOW dialog); // 139: the file in control 2
void browse_title_set(WINDOW dialog);
void browse_now(WINDOW dialog);
void browse_show_options(WINDOW dialog);    // 137 created: title, interval
void browse_timed_created(WINDOW dialog);   // 141 created: starts the slide-show timer

void ql_register_dlg_137(void);
void ql_register_dlg_138(void);
void ql_register_dlg_139(void);
void ql_register_dlg_140(void);
void ql_register_dlg_141(void);

#endif

// open_product.h - opening products: classifying the chosen file, loading its
// label into a window state bundle, choosing the window that shows it, and
// opening one object chosen in a hierarchy window or a product named by a
// row of an index table.
//
// Paths: the openers never change the process's working directory.  Every
// file they hand on is named by an absolute path: after a load, the bundle's
// file_path is the absolute path of the file the label was read from (the
// product itself for an attached label, the label file of a detached one,
// the decoded file of a MOC product) and data_file_id the absolute path of
// the file the user chose.  Full Label, Save, the hierarchy and every reopen
// use these paths.  file_id is the chosen file's name alone, for titles.
//
// The services of the image and qube display, the table display and the
// product decoders that the openers dispatch to are declared at the end,
// weak: until a service is linked in, the opener says in one message box
// which kind of product cannot be shown yet.
#ifndef OPEN_PRODUCT_H
#define OPEN_PRODUCT_H

#include <string>

#include "moc_integration.h"
#include "ql_utils.h"

// Resource ids the openers create.
#define QL_WIN_IMAGE 101
#define QL_DLG_BAND_SELECTION 132

// ---------------------------------------------------------------------------
// Classification and MOC hand-off

// Classification codes of validate_label.
enum ql_file_kind {
    QL_FILE_REPORTED = -2,    // failed, and the failure has been shown (MOC decoding)
    QL_FILE_UNREADABLE = -1,  // cannot be opened (or the MOC output cannot)
    QL_FILE_NO_LABEL = 0,     // open as text
    QL_FILE_TEXT_LABEL = 1,   // a .lbl text without RECORD_TYPE: open as text
    QL_FILE_OTHER_LABEL = 2,  // label in another file, now named by file_id (the path)
    QL_FILE_ATTACHED = 3,     // label (or GIF) in the file itself
    QL_FILE_SKIP = 4          // detached label found during timed autobrowse
};

// First position in buf[0, buflen) where the bytes of str occur; NULL when
// none.  buf may hold NUL bytes; it is never read as a terminated string.
char* xstrnstr(char* buf, char* str, int buflen);

// Classifies the file `file_id` (an absolute path; a relative one resolves
// in the start directory).  Reads at most the first 10000 bytes.  For code 2
// file_id is rewritten to the absolute path of the file to parse (for a
// decoded MOC product also genstate's file_path); it must have room for
// QL_PATH_MAX bytes.  fs_in may be NULL.
int validate_label(char* file_id, Genstate* genstate, FILE_SPEC* fs_in);

// The label file beside the data file `path` (the same name with the
// extension lbl or LBL, holding RECORD_TYPE), or empty when there is none.
std::string ql_detached_label_of(const std::string& path);

// Decodes the MOC product `file_id` into a new file in the run's private
// temporary directory (never over an existing file) and puts that file's
// absolute path into new_file_name (QL_PATH_MAX bytes).  Returns 1 when the
// decoder made a product, 0 after a reported failure.
int decompress_moc(char* file_id, Genstate* genstate, char* new_file_name, FILE_SPEC* fs_in);

// Runs `decoder` (read_moc's form) on the MOC product `in` (absolute path)
// with the output going to a new file of the private temporary directory,
// named after the product's leaf up to its first '.' with ".tmp" (a number
// added when an earlier output of the run holds the name).  1 with *out the
// output's path when the decoder made a product (a decode with problems
// shows a note naming them, then counts as made); 0 after a reported
// failure (a result of 1000 or above), its partial output removed.
int ql_decode_moc(int (*decoder)(char*, char*, int), const std::string& in, std::string* out,
                  int silent);

// The private temporary directory of this run (made on first use, removed
// with its files when the program ends); empty after a reported failure.
std::string ql_private_temp_dir(void);

// ---------------------------------------------------------------------------
// Opening a product

// open_object(int) and open_moc_object(void) are declared in menu_ops.h.

// Takes the file to open: cmdline_fname when it is set (it is emptied here,
// whatever the outcome), else the "Select File" dialog.  file_only_string
// (QL_PATH_MAX bytes) gets the file's absolute path; fs_in its directory and
// leaf name as far as they fit.  1 when a readable file was chosen, 0 after
// a reported failure or a cancel.
int setup_open_object_1(int ooh_or_not, char* ooh_lab, char* file_only_string, FILE_SPEC* fs_in);

// Classifies the file (absolute path in file_only_string; a relative name
// resolves in fs_in's directory, else the start directory) and loads its
// label into gen: lp, file_path, data_file_id, file_id (the last component
// of file_only_string), det_lbl_flag.  Reopening a loaded product passes its
// file_path (or data_file_id), never its file_id.  Empties
// cmdline_fname.  1 when lp holds the label; 0 otherwise, also when the file
// went to the label/text window (which then owns a bundle of its own; gen
// stays the caller's).  file_only_string is only read.
int setup_open_object_2(int ooh_or_not, char* ooh_lab, Genstate* gen, char* file_only_string,
                        FILE_SPEC* fs_in);

// Moves the record description of the first FILE object up to the root, so
// the objects inside read as those of a plain product label.  Returns lp.
OBJDESC* remove_file_object(OBJDESC* lp);

// What the label of a product shows as, in the opener's order of choice.
enum ql_dispatch_kind {
    QL_SHOW_NOTHING = 0,  // no object the viewer shows
    QL_SHOW_QUBE,         // qube viewer
    QL_SHOW_MULTIBAND,    // band selection dialog (BANDS > 1 and an image)
    QL_SHOW_IMAGE,        // image window
    QL_SHOW_TABLE         // table selection
};
// Chooses how the label `root` is shown and the object to show (*op, NULL
// for nothing).
ql_dispatch_kind ql_choose_dispatch(OBJDESC* root, OBJDESC** op);

// The classes of the table-type objects, in the order they are looked for:
// the opener's dispatch and table selection (FindTableObj) use this one
// list.  NULL-terminated.
extern const char* const ql_table_classes[];

// Image window on the bundle's current object op.  The window takes a share
// of the bundle.  NULL_WIN after a reported failure; the share is then given
// back (when the window had been made, its destroy released it).
WINDOW open_image(Genstate* genstate);
// The same without reading the image's keywords (istate is filled).
WINDOW open_image_2(Genstate* genstate);
// Fills istate from the keywords of op.  1, or 0 after a reported failure.
short get_image_characteristics(Genstate* genstate);
void set_image_window(Genstate* genstate, WIN_DEF* win_def_p, long ln, long ls);
// Sizes an image window's definition to hold an image shown lines x samples
// pixels: the client area at least 190 x 450 and at most max_lines x
// max_samples; a side longer than its limit gets its scroll bar (and a
// window too wide for max_samples is wide_samples wide), a side that fits
// none.  Returns whether the window has a bar.
bool ql_size_image_window(WIN_DEF* def, long lines, long samples, long max_lines, long max_samples,
                          long wide_samples);
// The magnification a qube band image of lines x samples is drawn with: the
// whole part of 200 / the longer side when both are below 200, else 1.
short ql_band_magnification(long lines, long samples);
void update_rectangles(Genstate* genstate, WIN_DEF* win_def_p);

// ---------------------------------------------------------------------------
// Opening from the hierarchy or an index table

// open_object_h(WINDOW, int) is declared in label_windows.h.  It opens the
// node of the selected line of the hierarchy window, found again by its
// path in a fresh parse of cmdline_fname (the window's label file).

// Cuts, below op, objects that would be found before the chosen one: the
// chosen object is number *selected_obj in the hierarchy's numbering (root
// 1; COLUMN, CONTAINER, FIELD and ELEMENT objects unnumbered).  Afterwards
// the chosen object is the first of its class.
void prune_tree(OBJDESC* op, int* selected_obj, int start_position);
// Prunes so that `chosen` (a node of the tree under root) is the first of
// its class: every object before it in a depth-first walk that is not one of
// its ancestors is cut, with its sub-tree.
void ql_prune_before(OBJDESC* root, OBJDESC* chosen);

// The names of the product in an index-table row (fields after the first
// tab, tab-separated, counted from 0).  itt 1: field fsn -> field_one;
// itt 2: field fn -> field_one, field pn -> field_two (ending in '/').  The
// path is prefixed with the volume root, found by walking up from the
// current directory until the named file exists.  Both buffers 256 bytes.
// 1, or 0 when the row names nothing or a name does not fit (reported).
int get_the_names(char* table_line, char* field_one, char* field_two, int itt, int pn, int fn,
                  int fsn);
// The product path an index-table row names, with '/' separators: the
// volume root is found by walking up from the directory of `index_file` (the
// table's label) until the named path exists there.  Empty when the row
// names nothing.
std::string ql_index_row_path(const char* table_line, const char* index_file, int itt, int pn,
                              int fn, int fsn);

// ---------------------------------------------------------------------------
// Services of the image and qube display, the table display and the product
// decoders that the openers dispatch to.  Weak: the service that defines one
// replaces the declaration; until then the opener reports that it cannot
// show that kind of product yet.
//
// Ownership on failure: a null result of open_qube, table_selector or
// open_table_for_display leaves the bundle with the caller, which frees it.
// plot_set_up keeps nothing of the bundle (it copies the trees and texts it
// needs); the caller frees the bundle after the call.  A band selection
// dialog 132 that was made owns the bundle.

[[gnu::weak]] long WIN_IMAGE_eh(WINDOW xdWindow, EVENT* xdEvent);
[[gnu::weak]] WINDOW open_qube(Genstate* genstate, int sample, int line, int band,
                               short already_opened, short view_as_image, short sample_bits,
                               RCT* rectangle, WINDOW qube_dialog, short is_floating);
[[gnu::weak]] long DLG_132_eh(WINDOW xdWindow, EVENT* xdEvent);
[[gnu::weak]] WINDOW table_selector(Genstate* genstate);
[[gnu::weak]] WINDOW open_table_for_display(Genstate* genstate);
[[gnu::weak]] void plot_set_up(Genstate* genstate);
// Whether `dlg` is a qube's control centre still open (its destroy not
// begun): asked of the qube viewer, which keeps its own record of them.
[[gnu::weak]] bool qube_centre_open(WINDOW dlg);
// Defined by the qube viewer (qube_state.h): where a band image made for a
// move of its control centre goes.
[[gnu::weak]] void qube_view_place(const Genstate* view, WIN_DEF* def, bool band_image);

// The first (object_position) table-type object of the scope, trying the
// classes of ql_table_classes in order; NULL when none.
OBJDESC* FindTableObj(OBJDESC* start_object, char* keyword_name, char* keyword_value,
                      unsigned long object_position, unsigned short search_scope);

#endif

// label_windows.h - the windows that show a product's label: the
// label/text window 105, the object keywords window 103, the object
// hierarchy window 102 with its plot-or-table question 145, and the menu bar
// they share with the new label window 136 (dispatcher, Open Text, Save,
// Save As).
//
// The Full Label, Parameters and Hierarchy commands of the product windows
// (menu2_full_label, menu2_parameters, menu2_hierarchy) are declared in
// menu_ops.h, where the main dispatcher finds them.
#ifndef LABEL_WINDOWS_H
#define LABEL_WINDOWS_H

#include <cstdio>
#include <string>
#include <vector>

#include "ql_utils.h"

// Resource ids.
#define QL_WIN_HIERARCHY 102
#define QL_WIN_KEYWORDS 103
#define QL_WIN_LABEL_TEXT 105
#define QL_WIN_NEW_LABEL 136
#define QL_WIN_BIT_COLUMN_TEXT 134
#define QL_DLG_PLOT_OR_TABLE 145

void ql_register_win_102(void);
void ql_register_win_103(void);
void ql_register_win_105(void);
void ql_register_win_136(void);
void ql_register_win_134(void);
void ql_register_dlg_145(void);

// Full Label, Parameters and Hierarchy alike: opens label window res_id on
// the bundle of product window xdWindow, placed at `place` (top, left,
// bottom, right) from the product window's outer top-left corner (the new
// window's outer corner at top, left; its client area as high and wide as
// `place`), or brings
// forward the one the bundle's `open` field already names.  Failures are
// reported as "<who> - invalid state", "<who> - unable to find window
// definition" and "<who> - unable to create window".
void ql_show_label_window(WINDOW xdWindow, WINDOW Lstate::*open, int res_id, const RCT& place,
                          EVENT_HANDLER eh, const char* who);

// The keywords and hierarchy windows list their lines in list box 1, whose
// data is the string list shown.  free_list destroys that list (the window
// is going however it ends); close destroys the window, or reports "<who> -
// missing list box" / "<who> - missing slist" and leaves it; fills_client,
// on E_SIZE, makes the list box fill the client area at whatever size the
// window is given.
void ql_list_fills_client(WINDOW w);
void ql_list_window_free_list(WINDOW w);
void ql_list_window_close(WINDOW w, const char* who);

// ---------------------------------------------------------------------------
// Label/text window 105

long WIN_FULLBL_eh(WINDOW xdWindow, EVENT* xdEvent);

// Create step: fills the window's text view from the bundle's file_path, one
// paragraph per record with "<CR>"/"<LF>" markers.  When the bundle holds a
// parsed label (lp), the file is a label: the reading stops after the END
// line, so the data of an attached-label product never shows as text.
// Returns 1 when the text has been read, 0 after a reported failure.
long full_label(WINDOW xdWindow);

// Opens the label/text window on a bundle built for it, whose file_path
// names the file to show (ql_set_bundle_file; a bundle with file_id alone
// shows that name, resolved in the current directory) and whose file_id
// titles the window.  Sets vflag.  The bundle always passes to the window: the
// window frees it when it is destroyed, and open_text frees it at once when
// the window cannot be made.  The caller must not use it afterwards.
void open_text(Genstate* genstate);

// Scroll-bar bookkeeping of a window whose bundle's tx is its text view.
int lines_in_view(WINDOW win);
void set_vscroll_range_and_pos(WINDOW win, short set_range, short set_pos);
void scroll_callback(TXEDIT tx, T_LNUM org_line, T_LNUM nlines, T_CPOS org_offset);

// The scrolling text view of windows 105 and 136, given the window and its
// text view (NULL_TXEDIT: nothing happens, lines in view is 0).
int ql_text_lines_in_view(TXEDIT tx);
// Sets the vertical bar's range (set_range) and position (set_pos) from the
// view's lines and origin.
void ql_text_set_vscroll(WINDOW win, TXEDIT tx, short set_range, short set_pos);
// Moves the horizontal bar to org_offset, held to the scrolled extent;
// TX_NONE leaves it.
void ql_text_set_hscroll_pos(WINDOW win, T_CPOS org_offset);
// E_SIZE: fits the view to the client area, resets both bars and repaints
// the strip the view gave up.
void ql_text_view_size(WINDOW w, TXEDIT tx);
// E_VSCROLL / E_HSCROLL: scrolls the view by a line, a page or to the thumb.
void ql_text_view_scroll(WINDOW w, TXEDIT tx, const EVENT* ev, bool vertical);
// E_FONT: applies the chosen font to the view and resizes the vertical bar.
void ql_text_view_font(WINDOW w, TXEDIT tx, const EVENT* ev);

// Markers back to characters (rm) and characters to markers (add) in every
// paragraph of tx.  1 on success, 0 after a reported allocation failure.
int rm_lf_cr(TXEDIT tx);
int add_lf_cr(TXEDIT tx);

// The paragraph text of one record: CR -> "<CR>", LF -> "<LF>".
std::string ql_mark_line_ends(const char* bytes, size_t n);
// The reverse: "<CR>" -> CR, "<LF>" -> LF; everything else unchanged.
std::string ql_unmark_line_ends(const char* bytes, size_t n);

// Whether the file shown in a label/text window holds nothing but the text
// the window shows (a label that ends at END followed by padding at most, or
// a text file read whole).  Save writes only such files.
bool ql_text_window_holds_whole_file(WINDOW xdWindow);

// After a Save As the window's text is that file's: Save writes there and
// the title names it, while the product the window came from is left alone.
// The file the last Save As of a label/text window wrote (empty: none), and
// the noting of a new one.
std::string ql_text_window_saved_as(WINDOW xdWindow);
void ql_text_window_note_save_as(WINDOW xdWindow, const std::string& path);

// ---------------------------------------------------------------------------
// Bit-column text window 134

long WIN_134_eh(WINDOW xdWindow, EVENT* xdEvent);
// Opens window 134 on a bundle built for it, whose bit-column request
// (bcstate) and label (lp) it describes; sets vflag.  The window holds the
// bundle until its destroy event, and the bundle goes with it; when the
// window cannot be made, bit_col_display frees it at once.  The window, or
// NULL_WIN after an error box.
WINDOW bit_col_display(Genstate* genstate);

// ---------------------------------------------------------------------------
// Menu bar of windows 102, 103, 105 and 136

void do_QRVL_MENUBAR(WINDOW xdWindow, EVENT* xdEvent);

// Writes every paragraph of tx to lfile, one line each ended by one LF (the
// line end the paragraph already carries is replaced, never doubled), then
// closes the file.  A failed write or close is reported in an error box.
// NULL lfile: nothing.
void save_label_file(TXEDIT tx, FILE* lfile);

// Saves the paragraphs of tx into `path` through a temporary file in the
// same directory renamed over it, so an old file stays whole when writing
// fails.  Asks before replacing an existing file.  Returns 1 when saved, 0
// when cancelled or after a reported failure.
int ql_save_text_to(TXEDIT tx, const std::string& path);

// The default name Save As proposes for a shown file: its base name up to
// the first '.', then ".lbl".
std::string ql_save_as_default_name(const char* file_id);

// ---------------------------------------------------------------------------
// Object keywords window 103

long WIN_OBJKWD_eh(WINDOW xdWindow, EVENT* xdEvent);
// The line shown for one keyword: "   NAME = value", the value cut at 35
// characters or at its first unprintable byte, with " ..." when cut.
std::string ql_keyword_line(const char* name, const char* value);

// ---------------------------------------------------------------------------
// Object hierarchy window 102 and dialog 145

long WIN_OBJHIER_eh(WINDOW xdWindow, EVENT* xdEvent);
void hier_create(WINDOW xdWindow);
void hier_destroy(WINDOW xdWindow);
void hier_close(WINDOW xdWindow);
void hier_lbx3_dbl_click(WINDOW xdWindow);

// The line listed for one object (number n counted from 1; the root's line
// shows a blank in place of its name).
std::string ql_hier_line(int n, OBJDESC* object, bool is_root);

// The listed lines of a label, root first, each with its node.
struct QlHierLine {
    std::string text;
    OBJDESC* object;
};
std::vector<QlHierLine> ql_hier_list(OBJDESC* root);

// The label node of the selected line of hierarchy window xdWindow, in the
// window's own parsed label (the bundle of the window), or NULL when nothing
// is selected.  The list keeps each line's node, so the object opened is the
// one clicked, whatever its line text.
OBJDESC* hier_selected_object(WINDOW xdWindow);

// Path of a node from the root: the index of each ancestor among its
// siblings, root first excluded.  Walking the same path in another parse of
// the same label finds the same object (ql_node_at_path; NULL when the path
// does not exist there).
std::string ql_node_path(OBJDESC* node);
OBJDESC* ql_node_at_path(OBJDESC* root, const std::string& path);

long DLG_145_eh(WINDOW xdWindow, EVENT* xdEvent);

// ---------------------------------------------------------------------------
// Openers these windows call, defined with the product openers.  Weak here,
// so that the windows link and refuse quietly before the openers exist.

// Opens the object selected in hierarchy window xdWindow (plot_or_table 1:
// as a plot); cmdline_fname holds the label file for this one call.
[[gnu::weak]] void open_object_h(WINDOW xdWindow, int plot_or_table);
// Parses the label of the chosen file into gen's lp; 1 on success.
[[gnu::weak]] int setup_open_object_2(int ooh_or_not, char* ooh_lab, Genstate* gen,
                                      char* file_only_string, FILE_SPEC* fs_in);

#endif

// menu_ops.h - the operations that the menu dispatcher do_WIN_MENUBAR and
// the task window hand commands to, each defined with the window or opener
// it belongs to.
//
// They are declared weak: the program links and runs before every one of
// them exists, and the dispatcher calls an operation only when its address
// is not null.  A command whose operation is not linked in does nothing, as
// a tag without an action does.  A file that defines one of them includes
// this header, so that its definition matches the signature used here
// (C++ linkage: a definition under extern "C" would not be found).
#ifndef MENU_OPS_H
#define MENU_OPS_H

#include "ql_utils.h"

#define QL_LATER [[gnu::weak]]

// Openers of the shell.
QL_LATER void open_object(int who_called);  // product chosen by the user, or cmdline_fname
QL_LATER void open_moc_object(void);        // MOC product through the decompressor
QL_LATER void autobros(void);               // directory slide show
QL_LATER void make_a_label(int label_type); // new label window: 1 from a FITS file, 0 plain
QL_LATER void menu2_file_open_text(WINDOW xdWindow);
QL_LATER void menu2_full_label(WINDOW xdWindow);
QL_LATER void menu2_parameters(WINDOW xdWindow);
QL_LATER void menu2_hierarchy(WINDOW xdWindow);

// Image and qube display.
QL_LATER void menu2_undo_display(WINDOW xdWindow);
QL_LATER void menu2_save_gif(WINDOW xdWindow);
QL_LATER void menu2_save_gif_as(WINDOW xdWindow);
QL_LATER void menu2_image_invert(WINDOW xdWindow);
QL_LATER void menu2_stretch_image(WINDOW xdWindow);
QL_LATER void menu2_stretch_display(WINDOW xdWindow);
QL_LATER void menu2_view_histogram(WINDOW xdWindow);
QL_LATER void menu2_show_side_data(WINDOW xdWindow);
QL_LATER void menu2_band_selection(WINDOW xdWindow);
QL_LATER void menu2_qube_control(WINDOW xdWindow);
QL_LATER void menu2_band_min_max(WINDOW xdWindow);
QL_LATER void pds2jpeg(WINDOW xdWindow);
QL_LATER void pds2jpeg_2(WINDOW xdWindow);
// Arguments after the window: user-selected ranges, previous lines, next
// lines, previous line samples, next line samples.
QL_LATER void get_user_selected_partial_image(WINDOW xdWindow, short user_selected_ranges,
                                              short auto_prev_lines, short auto_next_lines,
                                              short auto_prev_ls, short auto_next_ls);
QL_LATER long LINE_AND_LINE_SAMPLES_SEL_eh(WINDOW xdWindow, EVENT* xdEvent);

// Table display.
QL_LATER void menu2_time_parser(WINDOW xdWindow);
QL_LATER void menu2_ints_as_hex(WINDOW xdWindow);

#endif

// spectrum_windows.h - the windows around a qube pixel's spectrum: the
// spectrogram window 124, the spectrum data window 125 and the back-plane
// window 129, opened by the table window 106 beside a qube spectrum table.
//
// Each spectrogram window keeps its own working state (values, scales,
// truncation limits, scaling switch), so two spectrograms of two qubes open
// at once never disturb each other; the qube state's `specstate` points at
// the state of the qube's current spectrogram and is cleared when that
// window goes.
#ifndef QUORVEL_SPECTRUM_WINDOWS_H
#define QUORVEL_SPECTRUM_WINDOWS_H

#include <string>
#include <vector>

#include "no_data_marks.h"
#include "qube_state.h"

#define QL_WIN_SPECTRUM 124
#define QL_WIN_SECONDARY_DATA 125
#define QL_WIN_BACKPLANE_DATA 129

// The spectrogram's working state, one per spectrogram window.
struct Specstate {
    std::vector<long> value_s;      // normalised band values
    long maxval_s = 0, minval_s = 0;
    long scale_s = 1;               // normalised units per pixel of bar height
    long tbarh_s = 0, mbarh_s = 0;  // truncation floor and ceiling
    long orig_min = 0, orig_max = 0;
    long norm_factor = 1;
    long nat_scale_s = -1;          // scale as first drawn
    long sbarh_s = 0;               // user scale bar position
    std::vector<double> value_double;  // values as shown
    double min_double = 0, max_double = 0;
    std::vector<char> cvm_flag_array;  // 0 below the valid minimum, 1 valid, 2 above
    // The qube's seven core special values (1e37 where absent), the index of
    // the one each band holds (-1: a value), and what is said of them.
    cv_detail::NoDataMarks specials;
    std::vector<int> special;
    std::vector<std::string> left_out_lines;
    std::vector<double> center_array;
    // The spectrum as the table holds it, kept for the scaling switch.
    std::vector<double> spectrum, base, mult;
    int held = -1;                  // bands from band 1 whose values the file holds (-1: all)
    double core_valid_min = -1e37, core_valid_max = 1e37;
    std::string unit_string;        // unit of the band centres
    short scale_flag = 1;           // 1 physical values shown, 0 stored values
    XVT_NAV nav = nullptr;
};
typedef Specstate spectrum_state;

void ql_register_win_124(void);
void ql_register_win_125(void);
void ql_register_win_129(void);

long WIN_SPECTRUM_eh(WINDOW xdWindow, EVENT* xdEvent);
long WIN_SECONDARY_DATA_eh(WINDOW xdWindow, EVENT* xdEvent);
long WIN_BACKPLANE_DATA_eh(WINDOW xdWindow, EVENT* xdEvent);

// Opens the spectrogram (and beside it the spectrum data and back-plane
// windows) for the qube spectrum table window `table_win`, whose bundle
// holds the spectrum in its t_state (spectrum_array, base_array,
// mult_array, center_array, bands_in_qube, bands_held).  The spectrogram
// keeps copies.
// NULL_WIN after a message.
WINDOW open_spectrogram(WINDOW table_win);

// The spectrogram's working state, or null.
Specstate* spectrogram_state_of(WINDOW spectrogram);

void do_data_values(int last_band_d, double* center_array_d, Genstate* genstate_d, double* value_double_d,
                    char* cvm_flag_array_d, double* max_double_p, double* min_double_p, long* norm_factor_p,
                    long* value_s_d, long* scale_s_p, long* maxval_s_p, long* minval_s_p, short scale_flag_d);
void do_min_max(long orig_min, long orig_max, long* trunc_min_p, long* trunc_max_p);
double do_user_scale(long pos);
void UpdateSpectrumDisplay(WINDOW win, int last_band_u, long* value_s_u, long tbarh_s_u, long mbarh_s_u,
                           long* scale_s_u);
void force_redraw(WINDOW win);

// Windows 125 and 129 beside the spectrogram whose definition is
// win_def_spec, for the spectrum table window Window.  1, or 0 (after a
// message, or silently when Window is not a qube table).  A qube without
// back-planes gets no back-plane window, and 1.
int open_secondary_window(WINDOW Window, WIN_DEF* win_def_spec);
int open_backplane_window(WINDOW Window, WIN_DEF* win_def_spec);
// Window w (125 or 129) was opened beside spectrum table window `table`: a
// floating table's destroy closes the pair opened beside it, and no other.
void spectrum_table_note_beside(WINDOW table, WINDOW w);
int fill_backplane_window(Qstate* qstate, Genstate* genstate, WINDOW win);
// Moves the definition of a window of a pixel's spectrum view so that it
// covers no window's bars and not the band image's read-out, which names
// the pixel; beside the spectrogram, not the spectrogram or the spectrum
// data window either, whose plot and controls stay in sight.
void spectrum_view_keep_clear(const Qstate* q, WIN_DEF* def, bool beside_spectrogram);

// Prepares a table control of the qube windows: no row selection from the
// row-text callback, a growing line buffer, anchored to all four sides, the
// program's default font (at font_size points when not 0; headings too),
// fitted to its window.
void spectrum_table_control(WINDOW ctl, long font_size);

// The qube state behind a window's bundle (its t_state's Qube Control
// Center), or null.
Qstate* spectrum_qstate_of(Genstate* g);

#endif

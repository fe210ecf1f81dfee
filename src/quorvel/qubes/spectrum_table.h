// spectrum_table.h - the qube road of the table window 106: a qube pixel's
// spectrum, already read into memory (t_state qube_oop), shown as a
// one-column table with the spectrogram beside it.  The table window's
// handler calls these for a bundle whose t_state has is_from_qube set.
//
// The spectrum bundle (built by the qube opening) holds, in its t_state:
// qube_oop (the spectrum object; its tree may be the bundle's lp),
// second_paging_dialog (the Qube Control Center), bands_in_qube,
// core_valid_min and core_valid_max, floating_table, and base_array,
// mult_array, center_array and unit_string (xvt_mem_zalloc blocks).  The
// table window owns all of them from open_table on and frees them with
// spectrum_array when it goes.
#ifndef QUORVEL_SPECTRUM_TABLE_H
#define QUORVEL_SPECTRUM_TABLE_H

#include "ql_utils.h"

// True when the bundle shows a qube spectrum.
bool spectrum_table_bundle(const Genstate* g);
// Before the window is made: its rectangle, from the qube state's table
// rectangle when one was kept.
void spectrum_table_place(Genstate* g, WIN_DEF* def);
// The create step of a qube table window.  1, or 0 after a message (the
// window is then destroyed by the caller).
int spectrum_table_create(WINDOW w);
// Refills the control with the rows of page state p, read from the
// spectrum in memory (a turn of the paging dialog).
void spectrum_table_rebuild(Genstate* p);
// After the window was made: its rectangle is kept in the qube state.
void spectrum_table_opened(Genstate* g, WINDOW w);
// The destroy step's qube part: the windows of a floating table, the
// spectrum object and arrays.  The caller frees the bundle afterwards.
void spectrum_table_destroy(WINDOW w);

#endif

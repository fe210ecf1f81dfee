// qube_state.h - the qube viewer: the qube state every window of one opened
// qube product reads, the reading of a qube label's keywords, back-plane
// descriptors and special values, the qube opening (band view in image
// window 101, spectrum view in table window 106), the Qube Control Center
// dialog 117 and the side-data window 118.
//
// Ownership in one place:
//  - open_qube's first call builds one Qstate per product over the product's
//    bundle `genstate`, which is the state's from the moment that call
//    succeeds (a failed first call leaves it with the caller).  The Qube
//    Control Center and every window of the qube (band images, spectrum
//    tables, the spectrogram, the spectrum data and back-plane windows) hold
//    that bundle (ql_bundle_hold) and let it go at the end of their own
//    destroy; the state, with every text and plane array it owns, is freed
//    with the bundle when the last of them lets go.  So no order of closes,
//    at once or put off until a modal loop ends, frees the state under a
//    window of the qube.
//  - A window finds the state through what it holds (qube_state_of_window),
//    never by asking the toolkit whether the control centre is still valid:
//    a control centre waiting to be destroyed reads as not valid while its
//    state is still whole.
//  - The spectrogram, spectrum data and back-plane windows close with the
//    control centre (ql_window_closes_with).  The views stay open when it
//    goes.
//  - Each view window (band image, spectrum table) owns its own bundle and
//    object too; the views' bundles never own the product's label tree.
//  - specstate belongs to the spectrogram window that made it; the state
//    only points at it.
//
// Every position and size of the file layout is 64-bit: a qube may pass
// 2 GiB.  Positions (sample, line, band) are 1-based.
#ifndef QUORVEL_QUBE_STATE_H
#define QUORVEL_QUBE_STATE_H

#include "side_data.h"
#include "binrep.h"
#include "menu_ops.h"  // menu2_show_side_data, menu2_qube_control
#include "ql_utils.h"

#define QL_DLG_QUBE 117        // Qube Control Center
#define QL_WIN_SIDE_DATA 118   // side-data window

// Size of the side-data text: at most this many characters, in a buffer of
// one more byte.
enum { QL_SIDE_DATA_MAX = 20000 };

// Storage orders of a qube's three axes (the first varies fastest).
enum qube_storage_order {
    QUBE_BSQ = 0,  // (SAMPLE, LINE, BAND) band sequential
    QUBE_BIL = 1,  // (SAMPLE, BAND, LINE) band interleaved by line
    QUBE_BIP = 2   // (BAND, SAMPLE, LINE) band interleaved by pixel
};

// The spectrogram window's state, defined with that window.
struct Specstate;

typedef struct q_state {
    int sample;                 // cursor sample
    int line;                   // cursor line
    int band;                   // cursor band
    long last_sample;           // samples of the core
    long last_line;             // lines of the core
    long last_band;             // bands of the core
    long suffix_bytes;          // bytes of one suffix item (SUFFIX_BYTES, 4 when absent)
    long core_item_bytes;       // bytes of one core item (CORE_ITEM_BYTES)
    long last_bottomplane;      // suffix items along the sample axis
    long last_sideplane;        // suffix items along the line axis
    long last_backplane;        // suffix items along the band axis (back-planes)
    int storage_order;          // qube_storage_order
    int* plane_bytes;           // owned: item bytes of each back-plane
    WINDOW existing_win;        // the current view (band image or spectrum table); the next move replaces it
    WINDOW side_data_win;       // the side-data window opened last
    WINDOW curr_image_win;      // the band image window
    WINDOW sec_win;             // the spectrum data window 125
    WINDOW spectrogram_win;     // the spectrogram window 124
    WINDOW backplane_win;       // the back-plane window 129
    WINDOW old_win;             // the window the last move replaced; the control centre destroys it
    WINDOW replacing;           // while a move opens its view: the view it replaces, else NULL_WIN
    Genstate* genstate;         // owned: the product's bundle (label root lp, qube node op, file_id,
                                // t_state with dir)
    short view_as_image;        // 1 band view, 0 spectrum view
    short is_visible;           // 1 while the control centre is shown
    short table_pgr_visible;    // the spectrum table's paging dialog is visible; 1 when built
    short first_image_open;     // 0 until a band image window has been placed
    short first_table_open;     // the same for the spectrum table window
    short floating_table;       // 1 while the spectrum shown floats over the band image
    char* side_data;            // owned: side-data text, QL_SIDE_DATA_MAX + 1 bytes, CR-ended lines
    char core_unit[51];         // CORE_UNIT value text
    char core_item_type[41];    // CORE_ITEM_TYPE value text (how the special values match)
    char core_name[51];         // CORE_NAME value text
    char** plane_name;          // owned: back-plane names (each owned, may be null)
    char** plane_unit;          // owned: back-plane units
    char** plane_type;          // owned: back-plane item types
    RCT t_rct;                  // outer rectangle of the spectrum table window
    RCT i_rct;                  // outer rectangle of the band image window
    RCT t_win_rct;              // rectangle the next spectrum table window takes
    RCT i_win_rct;              // rectangle the next band image window takes
    RCT spec_rct[1];            // spectrogram's outer rectangle after its last resize
    RCT old_spec_rct[1];        // spectrogram's outer rectangle when it was created
    RCT spec_closed_rct;        // the last spectrogram's outer rectangle when it closed
    long qube_offset;           // byte offset of the qube's first byte in data_file
    double special_vals[7];     // CORE_NULL, LOW/HIGH_INSTR_SATURATION, LOW/HIGH_REPR_SATURATION,
                                // BELOW_THRESHOLD, MISSING_SENSITIVITY; 1e37 absent, 9e36 unreadable
    double* plane_multiplier;   // owned, one per back-plane (1.0 when the keyword is absent)
    double* plane_base;         // owned (0.0 when absent)
    double* plane_vmax;         // owned or null (keyword absent)
    double* plane_vmin;         // owned or null
    double* plane_nulls;        // owned or null
    double* plane_his;          // owned or null: high instrument saturation
    double* plane_lrs;          // owned or null: low representation saturation
    double* plane_hrs;          // owned or null: high representation saturation
    double* plane_lis;          // owned or null: low instrument saturation
    struct Specstate* specstate;           // the spectrogram's state; not owned
    ky_interchange_format_enum* plane_fmt;  // owned: back-plane formats

    // Kept per qube, so that two qubes open at once never disturb each
    // other.
    char data_file[QL_PATH_MAX];  // absolute path of the file holding the qube's bytes (the label
                                  // file for an attached label, the file ^QUBE names otherwise)
    int band_bar_pos;           // band scroll bar position (1 .. band_bar_last)
    int band_bar_last;          // band count that bounds the scroll bar
    short sample_bits;          // SAMPLE_BITS remembered from the band image a switch to the
                                // spectrum view replaced; 0 until then
    short themis;               // 1 for a THEMIS qube (no back-plane descriptors)
    short themis_id_added;      // 1 once the INSTRUMENT_ID copy is on the qube node
    short planes_cut_told;      // 1 once the user has been told the file ends inside the back-planes
    short moving;               // 1 while a control of the control centre is handled
    short close_when_done;      // nonzero when the control centre is to close once that handling
                                // ends: 1 for want of a view, 2 at the user's asking
    short opening_view;         // 1 while open_qube makes a view: a window still being made is
                                // the opener's to close, not the closing control centre's
    WINDOW centre;              // the Qube Control Center; NULL_WIN once its destroy has begun
} Qstate;

// ---------------------------------------------------------------------------
// Layout: where items lie in data_file.  Each is the 0-based byte offset, or
// -1 when the position lies outside the qube.  Positions 1-based; plane is
// the 1-based back-plane.

long qube_core_item_offset(const Qstate* q, long sample, long line, long band);
long qube_backplane_item_offset(const Qstate* q, long sample, long line, long plane);

// ---------------------------------------------------------------------------
// Qube keywords

// AXES (must be 3), AXIS_NAME (first 29 characters into axis_names_all, 30
// bytes), the storage order, and a new copy of the whole CORE_ITEMS text
// (xvt_mem_zalloc; the caller frees it).  1, or 0 after a message.
int get_first_kwds(long* axes_p, ODLTREE op, char* axis_names_all, char** core_items_string_p,
                   int* storage_order_p);

// Each output the value text of that keyword, the first at or below op, or
// null; the texts stay in the tree.
void get_lots_of_kwds(ODLTREE op, char** pcore_item_type, char** pcore_name, char** pcore_unit,
                      char** pspacecraft_name, char** pmission_phase_name, char** pinstrument_id,
                      char** pobservation_name, char** pobs_note_1, char** pproduct_id,
                      char** pinstrument_mode_id, char** pgain_mode_id, char** ptarget_name,
                      char** pnote, char** pproduct_note, char** pproduct_creation_date,
                      char** pstart_time, char** pstop_time, char** pnative_start_time,
                      char** pnative_stop_time, char** pmap_projection_type, char** pmap_scale,
                      char** pmap_resolution, char** pincidence_angle, char** pemission_angle,
                      char** pphase_angle);

// Item bytes, the three dimensions (in axis order of storage_order), the
// band-bin arrays (bands elements, xvt_mem_zalloc; multipliers 1.0 where a list
// gives none) and their texts, BAND_BIN_UNIT, the valid-range texts,
// RECORD_BYTES, the qube's first record (0 when ^QUBE holds no plain
// record number), SUFFIX_BYTES, the three suffix counts (last_plane) and the
// seven special values.  Everything returned is new and freed with
// free_stuff.  1, or 0 after a message.  A missing SUFFIX_BYTES or
// SUFFIX_ITEMS is taken as 4 and none, with a warning when `say_assumed`.
int get_third_kwds(char** observation_note_p, char* obs_note_1, ODLTREE op, long* core_item_bytes_p,
                   char* core_items_string, long* last_sample_p, long* last_line_p, long* last_band_p,
                   ODLTREE lp, char** bbctr_string_p, double** bbctr_array_p, double** bbb_array_p,
                   char** bbb_string_p, double** bbm_array_p, char** bbm_string_p,
                   char** band_bin_unit_p, char** core_vm_string_p, char** core_vmax_string_p,
                   long* record_bytes_p, long* qube_start_p, long* suffix_bytes_p, long* last_plane,
                   int storage_order, double* special_vals, char* core_item_type, bool say_assumed = true);

// One special value (first keyword keywd of the whole label) into
// special_vals[component]: 1e37 absent, 9e36 not a number.
void do_special_value(ODLTREE lp, const char* keywd, double* special_vals, int component, long item_bytes,
                      char* core_item_type);

// The number-format code of an item type ("LSB_INT2", "IEEE_REAL4") as a
// new text (KyMalloc; the caller frees it), or null after "Encountered
// unknown data type in QUBE:  %s".  The flags, when given, say real and
// unsigned.
char* find_q_code(const char* type_string, int bytes, short* float_flag_ptr, short* unsigned_flag_ptr);

void free_stuff(double* bbctr_array, double* bbb_array, double* bbm_array, char* bbctr_string,
                char* bbb_string, char* bbm_string, char* band_bin_unit, char* observation_note,
                char* core_vm_string, char* core_vmax_string);

// Fills the state from the keywords read (the fourteen plane arrays and the
// band-bin arrays become the state's) and writes its side-data text.  The
// qube's data file and byte offset are resolved from the label (genstate's
// op); record_bytes and qube_start are used when that fails.  side_data must
// be allocated.  axes is not used.
void build_qstate(Qstate* qube_state, WINDOW existing_win, int sample, int line, int band,
                  Genstate* genstate, long last_sample, long last_line, long last_band, long axes,
                  char* axis_names, char* core_items_string, long core_item_bytes, char* core_item_type,
                  char* core_name, char* core_unit, char* spacecraft_name, char* mission_phase_name,
                  char* instrument_id, char* observation_name, char* observation_note,
                  char* product_id, char* instrument_mode_id, char* gain_mode_id, char* core_vm_string,
                  char* core_vmax_string, char* band_bin_unit, double* bbctr_array, char* target_name,
                  char* note, char* product_note, char* product_creation_date, char* start_time,
                  char* stop_time, char* native_start_time, char* native_stop_time,
                  char* map_projection_type, char* map_scale, char* map_resolution,
                  char* incidence_angle, char* emission_angle, char* phase_angle, long record_bytes,
                  long qube_start, long suffix_bytes, long* last_plane, int storage_order,
                  double* special_vals, char** plane_name, char** plane_unit, char** plane_type,
                  double* plane_mult, double* plane_base, ky_interchange_format_enum* plane_fmt,
                  double* plane_vmin, double* plane_vmax, double* plane_nulls, double* plane_his,
                  double* plane_lrs, double* plane_hrs, double* plane_lis, int* plane_bytes);

// Frees the state and everything it owns (texts, plane and band-bin arrays,
// the product's bundle with its label tree).  Windows are not touched.
// NULL: nothing.
void qube_state_free(Qstate* q);

// ---------------------------------------------------------------------------
// Back-plane descriptors and special values

// The fourteen back-plane arrays (last_plane elements each, xvt_mem_zalloc)
// from the label of genstate's lp.  1, or 0 after a message with nothing
// handed back.  Nothing is allocated when last_plane is 0.
int prep_backplanes(long last_plane, Genstate* genstate, char*** plane_name_p, char*** plane_unit_p,
                    char*** plane_type_p, double** plane_mult_p, double** plane_base_p,
                    ky_interchange_format_enum** plane_fmt_p, int** plane_bytes_p, double** plane_vmin_p,
                    double** plane_vmax_p, double** plane_null_p, double** plane_lis_p,
                    double** plane_his_p, double** plane_lrs_p, double** plane_hrs_p);
void do_suffix_special(ODLTREE lp, const char* keywd, double** suffix_spvs, long last_backplane,
                       int* plane_bytes, char** plane_type);
// Rewrites a text that gives the bits of an item (qube_bit_pattern_value:
// "16#...#", or an ISIS decimal pattern on a real type) in place into the
// decimal text of the item's value (item_type, item_bytes); any other text
// stays.  target_strlen is the size of the buffer.
void convert_special_hex(char* target_string, long item_bytes, int target_strlen, const char* item_type);
void check_for_nonnum(const char* input_string, short no_warn_flag, short* error_flag, const char* warning_msg);
// Relative equality within 1e-5; equal values (0 and 0 too) always match.
short dbleq(double x, double y);
void clear_to_spaces(char* buffer, int numchars);
void remove_space(char* string);

// ---------------------------------------------------------------------------
// Side data

// The keywords of the seven special values, in the order of the special-value
// arrays.
extern const char* const qube_special_names[7];

// The bounded appends and the named-parts summary are the table window's
// (side_data.h), shared by the qube's side data.
long WIN_SIDE_DATA_eh(WINDOW xdWindow, EVENT* xdEvent);

// ---------------------------------------------------------------------------
// Opening and the control centre

WINDOW open_qube(Genstate* genstate, int sample, int line, int band, short already_opened,
                 short view_as_image, short sample_bits, RCT* rectangle, WINDOW qube_dialog,
                 short is_floating);
// Rescales a signed 2-byte band image in place to physical values spread
// over 90 % of the 16-bit range.  test_ptr is not used; final_ptr is the end
// of the band's data.  1; 0 after a message, or when the band's scale
// gives no finite values over its valid range.
int scaler_signed(long core_item_bytes, void* test_ptr, KY_OBJECT image_object, void* final_ptr,
                  binrep_desc* src_descrp, binrep_desc* dst_descrp, double* bbm_array, int band,
                  double* bbb_array, char* core_vm_string, char* core_vmax_string,
                  long* pabs_max_scaled_core, long* pabs_min_scaled_core);

long DLG_QUBE_eh(WINDOW xdWindow, EVENT* xdEvent);
int dlg_qube_destroy(WINDOW xdWindow);
void dlg_qube_close(WINDOW xdWindow);
long dlg_qube_control(WINDOW xdWindow);
void dlg_qube_sample_back(WINDOW xdWindow);
void dlg_qube_sample_fwd(WINDOW xdWindow);
void dlg_qube_line_back(WINDOW xdWindow);
void dlg_qube_line_fwd(WINDOW xdWindow);
void dlg_qube_band_back(WINDOW xdWindow);
void dlg_qube_band_fwd(WINDOW xdWindow);
int dlg_qube_goto_sample(WINDOW xdWindow);
int dlg_qube_goto_line(WINDOW xdWindow);
int dlg_qube_goto_band(WINDOW xdWindow);
int RedoImageFromQube(WINDOW Window, Qstate* qube_state, int bbpos);
// axis 0 sample, 1 line, 2 band; direction the signed step (0 reopens the
// current position); spectrum_to_image -1 leaving the band view, 1 leaving
// the spectrum view, else 0.  1, or 0 after a message; a move whose view
// cannot be opened leaves the cursor, the view and the spectrum shown as
// they were.
int qube_pager(Qstate* qube_state, short axis, int direction, WINDOW parent_win, short spectrum_to_image);
// Shows the cursor on the control centre `dlg`: the three "n of N" counts,
// and each step button live while there is room to step its way.  Every
// move of the cursor (step, Go To, scroll, band-image click) ends here.
// 1, or 0 after a message.
int qube_show_cursor(WINDOW dlg, const Qstate* qube_state);
// Closes the spectrogram and the spectrum table under it.
void close_spec_window(Qstate* qube_state);
// Where a view being made for a move of the control centre goes (`def`,
// the view's bundle `view`, a band image or a spectrum table): it takes
// the place of the windows the move closes (the view replaced, the
// spectrogram with its table), and a view of the same kind as the one it
// replaces stands where the user left that one.  Nothing outside a move.
void qube_view_place(const Genstate* view, WIN_DEF* def, bool band_image);
// The qube state of the product bundle window `w` holds, or null: whole for
// as long as `w` has not let go of it, whether or not the control centre is
// still open.
Qstate* qube_state_of_window(WINDOW w);
// Window `w` of the qube holds its product bundle from now on and lets it go
// at the end of its destroy event (ql_window_let_go); with `with_centre` it
// also closes with the control centre.  Nothing when the centre has gone.
void qube_window_holds(const Qstate* qube_state, WINDOW w, bool with_centre);
// The first opening hands the state to its control centre `dlg`: the
// centre holds the product's bundle, and the state is freed with it.
void qube_state_adopt(Qstate* qube_state, WINDOW dlg);
// Whether window `w` of the qube is still open: it holds the product bundle
// until its own destroy has run, which a close put off until a modal loop
// ends has not.
bool qube_window_open(const Qstate* qube_state, WINDOW w);
// The qube state of control centre `dlg`, or null once its destroy has begun.
// The control centre closes itself on a control event when it has no view
// (a failed move), and such an event can come from inside a handler (a
// button turned off moves the focus into a Go To field; a message box takes
// the focus away): a handler takes the state again through this after every
// call that can do that, never keeping it across one.
Qstate* qube_state_of_dialog(WINDOW dlg);
// The qube state of a view window (through the product bundle it holds)
// while its control centre is open, or null.
Qstate* qube_state_of_view(WINDOW view);
// Whether `dlg` is a control centre whose destroy has not begun.
bool qube_centre_open(WINDOW dlg);

// The spectrum of a clicked band-image pixel as a floating table.  1 when
// opened; 0 when not, mostly after a message.
int show_spectrum_table(Qstate* qube_state, WINDOW parent_win, int sample, int line, int band);
// A mouse press on display pixel `pixel` (row v, column h) of a qube band
// image: the control centre's cursor moves there and the pixel's spectrum
// opens floating over the band; a spectrum refused leaves the cursor where
// it was.
void qube_band_image_click(WINDOW image_win, PNT pixel);

void ql_register_dlg_117(void);
void ql_register_win_118(void);

#endif

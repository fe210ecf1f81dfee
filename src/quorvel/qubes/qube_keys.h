// qube_keys.h - everything the qube opening reads from a qube's label at
// each call, in one record that frees what it holds.  For the qubes folder.
#ifndef QUORVEL_QUBE_KEYS_H
#define QUORVEL_QUBE_KEYS_H

#include <string>

#include "qube_state.h"

struct QubeKeys {
    long axes = 0;
    char axis_names[30] = {};
    char* core_items = nullptr;  // owned
    int storage_order = 0;
    // Value texts in the label tree (not owned).
    char *core_item_type = nullptr, *core_name = nullptr, *core_unit = nullptr, *spacecraft_name = nullptr,
         *mission_phase_name = nullptr, *instrument_id = nullptr, *observation_name = nullptr,
         *obs_note_1 = nullptr, *product_id = nullptr, *instrument_mode_id = nullptr, *gain_mode_id = nullptr,
         *target_name = nullptr, *note = nullptr, *product_note = nullptr, *product_creation_date = nullptr,
         *start_time = nullptr, *stop_time = nullptr, *native_start_time = nullptr, *native_stop_time = nullptr,
         *map_projection_type = nullptr, *map_scale = nullptr, *map_resolution = nullptr,
         *incidence_angle = nullptr, *emission_angle = nullptr, *phase_angle = nullptr;
    // Owned (free_stuff).
    char* observation_note = nullptr;
    char *bbctr_string = nullptr, *bbb_string = nullptr, *bbm_string = nullptr, *band_bin_unit = nullptr;
    char *core_vm_string = nullptr, *core_vmax_string = nullptr;  // whole texts, in 30 bytes at least
    double *centres = nullptr, *bases = nullptr, *mults = nullptr;
    long core_item_bytes = 0, samples = 0, lines = 0, bands = 0;
    long record_bytes = 0, qube_start = 0, suffix_bytes = 4;
    long suffix[3] = {};
    double special_vals[7] = {};
    bool themis = false;
    // What a missing suffix keyword is taken as is said once, when the
    // qube is opened, not again for each view or read-out.
    bool say_assumed = false;

    QubeKeys() = default;
    QubeKeys(const QubeKeys&) = delete;
    QubeKeys& operator=(const QubeKeys&) = delete;
    ~QubeKeys();
    // Suffix planes along the band axis.
    long backplanes() const;
};

// The first keyword named `name` from `from` in `scope` that has a value,
// whatever the value.  A value holding "*" (a unit such as
// WATT*CM**-2*SR**-1) never matches the value pattern "*", whose star meets
// a star in the text one to one.  Null when there is none.
KEYWORD* qube_find_kwd(ODLTREE from, const char* name, unsigned short scope);

// Reads the keywords of the qube node op under the label root lp (the
// first INSTRUMENT_ID naming THEMIS marks a THEMIS qube).  The hexadecimal
// valid-range texts are converted.  false after a message.
bool qube_read_keys(ODLTREE lp, ODLTREE op, QubeKeys* k);

// The bundle of a spectrum view: the spectrum at (sample, line) read and
// rewritten into one text column of physical values (Ky_profile's
// destination formats must be ASCII), with its band-bin copies.  The
// bundle owns nothing of the product; its t_state's qube_oop is the
// spectrum object, which the table window frees.  NULL after a message.
Genstate* qube_spectrum_bundle(Genstate* product, const QubeKeys& k, int sample, int line, int band,
                               WINDOW qube_dialog, short is_floating);

// Frees a view bundle that no window took (its object too).
void qube_free_view_bundle(Genstate* view);

// The slot text of one spectrum value: the physical value, or the stored
// value in brackets when outside [vmin, vmax].  Real slots are 19
// characters, integer slots 18; the text never passes the slot.
std::string qube_spectrum_slot(bool real, double stored, double multiplier, double base, double vmin, double vmax,
                               bool has_vmin, bool has_vmax);

// A text that reads as a number: nothing but blanks, signs, digits, "."
// and exponent letters, and not empty.
bool qube_number_text(const char* text);
// A text that is one decimal integer (trailing blanks allowed) into *out.
bool qube_whole_long(const char* text, long* out);

// A limit or special value written as the bits of one core (or plane)
// item: a based integer (16#8000#, 16#FF7FFFFB#) for any item type, or, for
// a binary real, ISIS-2's decimal form of a pattern (CORE_NULL = 4294967295
// for a VAX_REAL core), by the rule tables read their constants by
// (cv_detail::constant_pattern).  The integer is the one the item's bytes
// make in the type's own byte order (VAX, PC and LSB types least
// significant byte first), so 16#8000# is -32768 in an LSB_INTEGER core as
// in an MSB_INTEGER one.  True with the item's value in *out; any other text
// (-999999999 is a number), or a value that is not finite: false.
bool qube_bit_pattern_value(const char* text, long item_bytes, const char* item_type, double* out);

// A special value or limit of a core (or plane) item as the label writes
// it: its bits (qube_bit_pattern_value), else the whole text as a decimal
// number, by the rule a table reads its MISSING_CONSTANT by
// (cv_detail::constant_decimal), however many characters it takes.  False
// for a text that is neither.
bool qube_constant_value(const char* text, long item_bytes, const char* item_type, double* out);

// The value of one item of a PDS type as a double; false when the type has
// no number format of that size.
bool qube_item_value(const unsigned char* bytes, long item_bytes, const char* item_type, double* out);

#endif

// qube_spectrum.h - the computing half of a qube pixel's spectrum: the read
// of one pixel's values into a one-column text table, the values parsed back
// out of that table, the spectrogram's band values, scales and positions,
// and the back-plane values at a pixel.  No toolkit calls, so the tests and
// the benchmark use it without windows.
#ifndef QUORVEL_QUBE_SPECTRUM_H
#define QUORVEL_QUBE_SPECTRUM_H

#include <string>
#include <vector>

#include "kyl.h"
#include "no_data_marks.h"

// Width of one row of the spectrum table.
enum { QS_INT_SLOT = 18, QS_REAL_SLOT = 19 };

// Reads the spectrum at (line, sample) of the qube node and rewrites it into
// the table shown for it: one CHARACTER column "BAND   CORE VALUE", one row
// a band (band 1 first).  mult and base hold one value per band (bands of
// them).  Both destination formats of Ky_profile are ASCII for the read and
// as before afterwards.  Rows as qube_spectrum_slot writes them.  A pixel
// whose spectrum the file ends inside gives a row for each band whose item
// arrived, bands 1 to *bands_held (the rest have no value to show: rows of
// blanks would read as zeros); one none of whose items arrived is refused.
// NULL with *error set (the library's own reports are left to the caller
// to show).
KY_OBJECT qs_read_spectrum_table(ODLTREE qube_node, int line, int sample, int bands, const double* mult,
                                 const double* base, const char* vmin_text, const char* vmax_text,
                                 const char* file_id, std::string* error, int* bands_held = nullptr);

// The spectrum values out of the table's text (len bytes, the brackets of
// out-of-range values and NULs taken as blanks), at most `bands` of them,
// into out.  Returns how many were read; *stopped is set when a piece of the
// text was not a number before every band had its value.
int qs_parse_spectrum(const char* text, long len, int bands, double* out, bool* stopped);

// ---- the spectrogram ----------------------------------------------------

// The index past the seven core special values under which a band the
// file ends before is left out of a spectrum.
enum { QS_PAST_END = 7 };

// Band values as the spectrogram shows them.  For each band, with the
// table value v: flag 0 below the valid minimum, 2 above the maximum, else 1;
// the shown value is v, or for a valid band with scaled 0 the stored value
// (v - base) / mult.  A multiplier of 0 cannot be undone: such a band shows
// v - base.  norm_factor brings the largest magnitude to 0.9 x 32767.
struct qs_band_values {
    std::vector<double> shown;
    std::vector<char> flag;
    // The index (0-6) of the core special value a band's value equals,
    // QS_PAST_END for a band the file ends before, -1 for a value.  Such
    // bands are left out of the extremes and the scaling (value_s 0) and
    // are drawn as absent.
    std::vector<int> special;
    long left_out = 0;          // bands left out: a special value, or past the file's end
    std::vector<long> value_s;  // trunc(norm_factor x shown), kept in 32 bits
    double min_double = 0, max_double = 0;
    long norm_factor = 1, minval_s = 0, maxval_s = 0;
};
// `specials`: the qube's seven core special values (null: none).  `held`:
// the bands (from band 1) whose values the file holds; -1 all of them.
qs_band_values qs_compute_band_values(int bands, const double* spectrum, const double* base, const double* mult,
                                      double valid_min, double valid_max, bool scaled,
                                      const cv_detail::NoDataMarks* specials = nullptr, int held = -1);

// The seven core special values of a qube (special_vals: 1e37 where the
// label gives none, 9e36 where it gives no number) as marks of its core
// items, matched by the rule every other path leaves its markers out by:
// a 4-byte real at single precision, an integer as an integer.
cv_detail::NoDataMarks qube_special_marks(const double special_vals[7], const char* core_item_type,
                                          long core_item_bytes);

// The index (0-6, in the order of qube_special_names) of the first of the
// core special values that the core value v equals, -1 when none.
int qs_special_index(double v, const cv_detail::NoDataMarks* specials);

// What the spectrogram says of the bands it left out ("" when none): "Left
// out: 96 of 352 bands" and, on a line of its own, "96 CORE_NULL" for each
// special value found and "3 past end of file" for bands the file ends
// before.
std::vector<std::string> qs_left_out_lines(const qs_band_values& v);

// Truncation limits around the original extremes.
void qs_trunc_limits(long orig_min, long orig_max, long* trunc_min, long* trunc_max);
// The user scale factor of a scroll bar position (-32000..32000).
double qs_user_scale(long pos);
// Normalised units per pixel for values of the amplitude A: 1 up to 75.
long qs_scale_for(long amplitude);
// The scale fitted to the values inside floor..ceiling.
long qs_refit_scale(const std::vector<long>& value_s, long floor, long ceiling);

// Horizontal places of the bands: band centre c at trunc(c x 253.44 / C),
// C the largest centre.  When C is not above 0 the centres cannot place the
// bands, and they are spread by band number instead; places are held to
// 0..253.  *axis_max is the value shown at the right end of the axis.
std::vector<int> qs_band_positions(int bands, const double* centres, double* axis_max, bool* by_number);

// x brought into [1, 10] by powers of ten (x > 0), as the tick spacing uses.
double qs_decade(double x);

// ---- the spectrum data window ---------------------------------------------

// "Data Value: ..." for the value v: the name of the first core special
// value it equals, else "%g" with the unit (its quotes blanked).
std::string qs_data_value_text(double v, const cv_detail::NoDataMarks& specials, const char* core_unit);

// ---- back-planes ------------------------------------------------------------

// One back-plane's description; the special-value pointers are NULL when
// the label gives none.
struct qs_plane {
    const char* name = nullptr;
    const char* unit = nullptr;
    const char* type = nullptr;
    int format = 2;  // 1 ASCII, 2 binary
    double mult = 1, base = 0;
    const double *vmin = nullptr, *vmax = nullptr, *null = nullptr, *lis = nullptr, *his = nullptr,
                 *lrs = nullptr, *hrs = nullptr;
};
// The value text of one back-plane item of `bytes` bytes.  Empty with
// *error set when the item cannot be converted.
std::string qs_backplane_value(const unsigned char* item, long bytes, const qs_plane& p, std::string* error);

struct qs_backplane_row {
    std::string name, value, unit;
    bool past_end = false;  // the file ends before this plane's item
};
// The value text of a plane whose item lies past the end of the file.
extern const char* const qs_past_end_text;
// Reads one item of `bytes` bytes for each plane from the file at `path`,
// plane k's at offsets[k] (negative: not in the file), one positioned read
// each.  A plane whose item the file ends before (a cropped product) keeps
// its row, marked past_end with the value qs_past_end_text, and is no
// error.  False with *error set on a real failure (the rows read so far
// stay); a plane whose value cannot be converted sets *error and shows an
// empty value.
bool qs_read_backplanes(const std::string& path, const std::vector<long long>& offsets, long bytes,
                        const std::vector<qs_plane>& planes, std::vector<qs_backplane_row>* rows,
                        std::string* error);
// Leading and trailing blanks removed.
std::string qs_trim(const std::string& s);

#endif

// image_display.h - the image window (resource 101) and its companions: scaling
// samples into the 8-bit display image, turning it as the label's display
// directions ask, and the pixel read-out.
//
// The display image is an XVT_IMAGE_CL8 whose pixel bytes index a 256-entry
// lookup table; after creation entry i is the grey (i, i, i).  Everything the
// window knows lives in the product's state bundle (ql_utils.h).
#ifndef IMAGE_DISPLAY_H
#define IMAGE_DISPLAY_H

#include <cstdio>
#include <string>

#include "no_data_marks.h"
#include "ql_utils.h"

#define QL_WIN_IMAGE_RID 101

// ---------------------------------------------------------------------------
// Sample scaling and the display image

// How the bytes of one sample are to be read.  32- and 64-bit samples are
// integers unless SAMPLE_TYPE names a real format.
enum ql_sample_kind {
    QL_SAMPLES_UNSIGNED = 0,  // unsigned integers
    QL_SAMPLES_SIGNED = 1,    // two's complement integers
    QL_SAMPLES_REAL = 2       // IEEE reals (32 or 64 bits)
};

// The kind of the samples described by an IMAGE node: REAL when its
// SAMPLE_TYPE holds "REAL" or "FLOAT", else signed unless it holds
// "UNSIGNED" (`sign` is the image state's sign and is used when the node or
// its SAMPLE_TYPE is missing).
ql_sample_kind ql_sample_kind_of(OBJDESC* image_node, int sign);

// The values an IMAGE node names as no data (its MISSING_CONSTANT,
// INVALID_CONSTANT, NULL and CORE_NULL, in that order), for samples of
// `bits` read as `kind`.  They are left out of every display scan, drawn as
// the lowest display value, and named by the read-out.  `label_node`, the
// label's IMAGE where the image read has one of its own, gives the type the
// file holds (a VAX real's based constants are VAX reals).
typedef cv_detail::NoDataMarks QlImageMarks;
QlImageMarks ql_image_marks(OBJDESC* image_node, long bits, ql_sample_kind kind, OBJDESC* label_node = nullptr);
// The node that describes the samples of the image on display: the image
// object's own, else the label's object.
OBJDESC* ql_displayed_image_node(Lstate* l);
// How the samples of the image on display are read: as that node says (the
// object access library delivers an image's 8-bit samples as unsigned bytes
// whatever sign its label gives them, a qube band's as the core's type
// says), `i`'s sign where it says nothing.  The display's mapping, its no-data
// values and the read-out all take the samples this one way, so that a grey
// and the data number read out over it always agree.
ql_sample_kind ql_displayed_sample_kind(Lstate* l, const Istate* i);
// Which of the marks the sample at `p` (host order, bits/8 bytes, read as
// `kind`) equals: QlImageMarks::VALUE (0) when none.
int ql_sample_mark(const QlImageMarks& marks, const char* p, long bits, ql_sample_kind kind);

// The range a scaling maps onto 0..255: m gives display value 0 and M gives
// 255.  `valid` is 0 when the range is empty or not finite; every sample then
// shows as 0.
struct ql_scale_range {
    double m = 0, M = 0;
    bool valid = false;
};

// Maps samples to display values.  8- and 16-bit samples go through a lookup
// table built once; wider samples are computed one by one.  Samples below m
// show as 0, above M as 255, NaN as 0.
class QlScaler {
public:
    // bits 8, 16, 32 or 64; for 8-bit samples the range is not used (they
    // are shown as they are, signed ones shifted by 128).
    // Samples equal to one of `marks` (when given; kept by pointer) show as 0.
    QlScaler(long bits, ql_sample_kind kind, ql_scale_range range, const QlImageMarks* marks = nullptr);
    // Writes the display values of `count` samples (host representation,
    // bits/8 bytes each) to out; with `count_markers`, the number of them
    // that are markers, found as they are mapped (else 0).
    long map(const char* samples, long count, unsigned char* out, bool count_markers = true) const;
    bool usable() const { return ok_; }
    // The display value of one 8- or 16-bit sample given by its bit pattern.
    unsigned char lut(unsigned v) const { return lut_[v & 0xFFFF]; }

private:
    void map_values(const char* samples, long count, unsigned char* out) const;

    long bits_;
    ql_sample_kind kind_;
    ql_scale_range range_;
    const QlImageMarks* marks_ = nullptr;  // null when the image names none
    bool ok_ = false;
    unsigned char lut_[65536];
    bool markers_show_0_ = false;  // 32 and 64 bits: the scaling itself shows every marker as 0
};

// Running minimum and maximum of the scans, begun with the start values the
// viewer has always used: maximum 0 and minimum 32767 for 16-bit samples,
// 999999 for reals, so that all-negative images keep maximum 0.  32- and
// 64-bit integers start from their first sample.  Infinities and NaN are
// left out; 32-bit signed reals at or below -2.147483e9 (fill values) are
// left out of the minimum; samples equal to one of `marks` are left out and
// counted.
struct QlScan {
    QlScan(long bits, ql_sample_kind kind);
    void add(const char* samples, long count);
    ql_scale_range range() const;

    long bits;
    ql_sample_kind kind;
    bool signed_real = true;  // 32-bit reals of a signed image: fill values left out
    double lo, hi;
    bool any = false;
    const QlImageMarks* marks = nullptr;  // samples equal to these are left out
    long left_out = 0;                    // and counted

private:
    void add_values(const char* samples, long count);
};

// The range a scaling uses: the label's MINIMUM and MAXIMUM (mini, maxi)
// when neither is -1, else whatever `scan` found.  For 16-bit samples the
// scan's result is written back into *mini and *maxi.
ql_scale_range ql_choose_range(long bits, ql_sample_kind kind, long* mini, long* maxi,
                               const QlScan* scan);

// Scans of whole sample blocks (nl rows of ns samples).
void cstretch16s(Istate* istate, char* image16, short nl, short ns);
void cstretch16us(Istate* istate, char* image16, short nl, short ns);
void cstretch32s(char* image32, short nl, short ns, float* min, float* max);
void cstretch32us(char* image32, short nl, short ns, float* min, float* max);
void cstretch64s(char* image64, short nl, short ns, double* min, double* max);
void cstretch64us(char* image64, short nl, short ns, double* min, double* max);

// How the image state's samples are to be read: sample_bits, sign and
// int_samples (32- and 64-bit samples are reals unless int_samples is set).
ql_sample_kind ql_istate_sample_kind(const Istate* istate);

// Writes the display values of height rows of width samples at `data` into
// istate->curr_image (which must be at least that large), the samples read
// as ql_istate_sample_kind says.  The range comes from mini and maxi or a
// scan of `data`.  Sample sizes other than 8, 16, 32 and 64 post a note and
// write nothing.
void scale_image(char* data, Istate* istate, short height, short width);

// Fills the display image from the samples of the bundle's image object
// (the whole image in memory, or read in strips through an image handle),
// gives it 256 grey lookup-table entries and the window its 64-grey palette,
// and during a timed slide show sizes the window, stretches the display and
// arms the self-close timer.  Records in the image state whether the samples
// are integers (int_samples), for later scalings and the read-out.  Always 0.
int create_image(WINDOW xdWindow, Genstate* genstate, short height, short width, RCT crec);

// ---------------------------------------------------------------------------
// Display orientation

int is_90_deg(const char* line, const char* sample);          // LEFT, DOWN
int is_90_deg_invert(const char* line, const char* sample);   // LEFT, UP
int is_180_deg(const char* line, const char* sample);         // UP, LEFT
int is_180_deg_invert(const char* line, const char* sample);  // UP, RIGHT
int is_270_deg(const char* line, const char* sample);         // RIGHT, UP
int is_270_deg_invert(const char* line, const char* sample);  // RIGHT, DOWN
int is_invert(const char* line, const char* sample);          // DOWN, LEFT
// Posts "... statement is missing" when a direction is NULL; 1 then.
int is_null_kwds(const char* line, const char* sample);
void print_dir_err(const char* line, const char* sample);

// True when the directions turn the image a quarter, so that the display
// image is as wide as the image is high.
bool ql_turns_quarter(const char* line, const char* sample);

// A new image turned and mirrored as the two directions ask, with the old
// one's lookup table; NULL when the pair asks for nothing, is not one of the
// eight known ones (after two messages) or memory is short.  The caller keeps
// the old image when NULL comes back.  isMultiBanded nonzero: RGB images.
XVT_IMAGE rotate_image(XVT_IMAGE oldImage, const char* line, const char* sample, short isMultiBanded);

XVT_IMAGE rotate_image_90(XVT_IMAGE origImage);
XVT_IMAGE rotate_invert_image_90(XVT_IMAGE origImage);
XVT_IMAGE rotate_image_180(XVT_IMAGE origImage);
XVT_IMAGE rotate_invert_image_180(XVT_IMAGE origImage);
XVT_IMAGE rotate_image_270(XVT_IMAGE origImage);
XVT_IMAGE rotate_invert_image_270(XVT_IMAGE origImage);
XVT_IMAGE invert_image_horizontal(XVT_IMAGE origImage);
XVT_IMAGE invert_image_vertical(XVT_IMAGE origImage);
// The RGB twins: the same operations; the format of the image decides the
// pixel size, so they share one implementation with the above.
XVT_IMAGE rotate_multiBandedImage_90(XVT_IMAGE origImage);
XVT_IMAGE rotate_invert_multiBandedImage_90(XVT_IMAGE origImage);
XVT_IMAGE rotate_multiBandedImage_180(XVT_IMAGE origImage);
XVT_IMAGE rotate_invert_multiBandedImage_180(XVT_IMAGE origImage);
XVT_IMAGE rotate_multiBandedImage_270(XVT_IMAGE origImage);
XVT_IMAGE rotate_invert_multiBandedImage_270(XVT_IMAGE origImage);
XVT_IMAGE invert_multiBandedImage_horizontal(XVT_IMAGE origImage);
XVT_IMAGE invert_multiBandedImage_vertical(XVT_IMAGE origImage);

XVT_IMAGE new_xvt_image(short width, short height, XVT_IMAGE_FORMAT format);
void copy_image_clut(XVT_IMAGE origImage, XVT_IMAGE newImage);

// Image line (v) and line sample (h) at the top-left corner of the turned
// display image, from the display window of the image state.
BIGPNT get_image_origin(Istate* istate);

// ---------------------------------------------------------------------------
// Pixel read-out

long get_curr_sample(const char* line, const char* sample, long x_origin, PNT mouse);
long get_curr_line(const char* line, const char* sample, long y_origin, PNT mouse);
// The low 8 bits of the colour; the other arguments are not used.
double getDNValue(COLOR pixel, int sample_bits, int sign);

// The data number of the sample at 1-based image line and line sample: the
// value read from the file.  False when the position lies outside the
// samples read or the value cannot be read (*dn is then untouched).
bool ql_sample_dn(Genstate* genstate, long line, long sample, double* dn);
// The data numbers of a colour composite at 1-based image line and line
// sample: the stored values of the bands shown in red, green and blue (the
// bundle's band choice), read through image handles kept in the bundle's
// i_state, not from the display colour.  False outside the part on display,
// for a JPEG 2000 product (whose decoded bands are not kept) or when a
// value cannot be read.
bool ql_composite_dn(Genstate* genstate, long line, long sample, double dn[3]);
// How a composite's samples are read: 8-bit ones as unsigned bytes, wider
// ones as the IMAGE's SAMPLE_TYPE says, as the composite builder reads them.
ql_sample_kind ql_composite_sample_kind(Genstate* genstate);

// Writes the read-out for display pixel `mouse` (v row, h column) with the
// data number dn: "sample: %d  line: %d  DN: <dn>  DIS: (%d, %d, %d)".  DN
// is written with 9 significant digits for real samples and as a whole
// number for integer ones (ql_istate_sample_kind), so that a 32-bit count
// reads exactly.
void set_pixel_window(Istate* istate, PNT mouse, double dn, COLOR pixel);

// The room an image window keeps below the image's rows for its read-out:
// a qube band image keeps the read-out on show after a click, so its window
// is sized and scrolled for rows that lie above the strip (its height);
// other image windows hide it again at once (0).
int ql_image_readout_room(const Genstate* genstate);
// The height in which an image window's rows are seen, out of a client
// area of client_height.
int ql_image_rows_height(const Genstate* genstate, int client_height);

long win_image_e_mouse_down(WINDOW xdWindow, EVENT* xdEvent);
long win_image_e_mouse_move(WINDOW xdWindow, EVENT* xdEvent);
void win_image_e_mouse_up(WINDOW xdWindow);

// ---------------------------------------------------------------------------
// Image window 101

long WIN_IMAGE_eh(WINDOW xdWindow, EVENT* xdEvent);
long win_image_e_create(WINDOW xdWindow);
long win_image_e_destroy(WINDOW xdWindow);
long win_image_e_size(WINDOW xdWindow);
long win_image_e_update(WINDOW xdWindow);
void win_image_e_close(WINDOW xdWindow);
void win_image_e_timer(WINDOW xdWindow);
void do_scroll(WINDOW win, SCROLL_TYPE type, SCROLL_CONTROL what, short pos);
void scroll_sync(WINDOW win, int winheight, int winwidth);

void ql_register_win_101(void);

// ---------------------------------------------------------------------------
// Partial display of large images (image_blocks.cpp, block_dialog.cpp)

#define QL_DLG_148_RID 148

// First display window: lines and line samples from 1, a block of 5000
// (4000 for several bands) on each side that is too big, else all of it.
void initialize_display_image_ranges(Genstate* genstate, short big_lines, short big_line_samples);
// Opens the bundle's image for windowed reading into oop, proving the block
// is in the file, and sets the block menu items.  0 after a reported failure.
int get_partial_image_obj(WINDOW xdWindow, Genstate* genstate, int start_line, int stop_line,
                          int start_line_sample, int stop_line_sample);
// Menu items 1055, 1064, 1071-1074 of a window showing one block.
void set_large_menu_items(WINDOW xdWindow, Genstate* genstate);
// The new display window of a next or previous block (one flag set).  1.
short auto_get_image_ranges(Genstate* genstate, Genstate* oldstate, short auto_prev_ln, short auto_next_ln,
                            short auto_prev_ls, short auto_next_ls);
// The field's value, or 0 after a message naming the field.
long convert_to_long(char* string, char* which_value);
// 1 when the block lies inside the image, is ordered and spans at most
// maxvalue on each side; 0 after the first failure's message.
short check_for_valid_ranges(long start_ln, long stop_ln, long start_ls, long stop_ls, long max_ln, long max_ls,
                             long maxvalue);
// Largest span of a typed block: 10000, 8000 for several bands.
long ql_span_limit(const Genstate* genstate);
// Dialog 148.
void e_create_line_and_line_samples(WINDOW xdWindow);
// The typed block into genstate's display window; 1 when valid.
short get_user_image_ranges(WINDOW xdWindow, Genstate* genstate);
void ql_register_dlg_148(void);

// The progress window of a long JPEG 2000 decode (dialog 160), the glue's
// progress hook: shown once a decode has run about a second, its Cancel
// (or close box) makes the hook answer false, which stops the decode.  An
// elapsed time below 0 (the decode is over) closes it.
void ql_register_dlg_decode_progress(void);
bool ql_decode_progress(long elapsed_ms, const char* jp2_file);
// The window while it is up, else NULL_WIN.
WINDOW ql_decode_progress_window(void);
// After a decode that failed: true when the user stopped it (Cancel, the
// close box, or a progress hook that answered false), which then counts as
// the user's stop of the open, so that nothing is said of it; or when the
// step was otherwise settled (step.stopped()).
bool ql_jp2_stopped(QlStepMark& step);

// ---------------------------------------------------------------------------
// Stretch, invert and undo (stretch_commands.cpp)

void browse_display_stretch(WINDOW xdWindow);
// Counts of each pixel index of an 8-bit display image (zeros for none).
void ql_count_pixels(XVT_IMAGE img, long long counts[256]);
// The percentile stretch of a histogram: the new value of each index.
void ql_percentile_lookup(const long long counts[256], unsigned char out[256]);
// Replaces every pixel v of an 8-bit display image by table[v].
void ql_remap_pixels(XVT_IMAGE img, const unsigned char table[256]);
// Stretch Image on a colour composite: every channel times 255 div the
// brightest channel value.
void ql_brighten_composite(XVT_IMAGE img);

// ---------------------------------------------------------------------------
// Histogram window 107 and palettes (histogram_window.cpp, palettes.cpp)

#define QL_WIN_HISTOGRAM_RID 107

enum ql_palette_id { GREYSCALE = 0, REDORANGE = 1, BGRAY = 2, PRISM = 3, TOPO = 4, RAMP = 5, CONTOUR = 6 };

// Entry index of a palette as 0xRRGGBB; (COLOR)-1 after a message for an
// unknown palette.
COLOR GetPaletteColor(short palette, short index);
// The palette becomes the image's, with the identity mapping.
void ChangePalette(Genstate* genstate, short newpalette);
// The lookup table from the histogram window's bars, invert switch and the
// current palette; redraws the image window.
void UpdateDisplay(Genstate* genstate);
long WIN_HISTOGRAM_eh(WINDOW xdWindow, EVENT* xdEvent);
void ql_register_win_107(void);
// The colour index of each display value for bars at lbarh < rbarh, the
// middle bar (which starts on the peak) at mbarh and the peak at maxpix;
// reversed when inverted.
void ql_histogram_mapping(int lbarh, int rbarh, int mbarh, int maxpix, bool inverted, unsigned char out[256]);
// The median of the counted values: the lower middle value of all of them
// in order (the value of pixel (n - 1) / 2 of n, counting from 0); 0 when
// nothing was counted.
int ql_histogram_median(const long long counts[256]);
// Where the middle bar of a histogram starts when no bin was taken as the
// peak above the plot's height (200 pixels): on the fullest of the first
// `bins` bins that hold at most `limit` pixels (the first of equal ones),
// not on bin 0 whatever the picture.  0 when every bin is empty.
int ql_histogram_fullest_bin(const long long counts[256], int bins, long long limit);

// ---------------------------------------------------------------------------
// Export as GIF and JPEG (image_export.cpp)

// The open JPEG file while it is written.
extern FILE* jpeg_out;
// new_file_id: file_id up to its first '.', at most 30 characters, then
// "." and new_ext; NULL when that part is empty.
char* change_extension(char* file_id, char* new_file_id, char* new_ext);
// Writes image_height rows of image_width grey bytes as a baseline JPEG
// into the open file.  1, or 0 after a library error (ql_jpeg_last_error
// says which); the file is not closed here.
int write_JPEG_file(int image_height, int image_width, PTR image_buffer, int quality, FILE* outfile);
const char* ql_jpeg_last_error(void);
// Whether the window's display image can be exported: 8-bit pixels only,
// never a colour composite.
bool ql_exports_allowed(Genstate* g);

// ---------------------------------------------------------------------------
// Colour composites: builder, band selection dialog 132, multi-band window
// 130, band minimum and maximum window 133

#define QL_WIN_MULTIBAND_RID 130
#define QL_WIN_BAND_RANGE_RID 133

// The ENCODING_TYPE of the label's first COMPRESSED_FILE object without
// its quotes; empty when there is none.
std::string ql_compressed_file_encoding(OBJDESC* lp);
// When an image read failed because the data file the label names is not
// there (a detached label copied without its data), a line naming that
// file, and the library's own report of it is withdrawn, so that the
// caller's box is the only one; empty otherwise.
std::string ql_missing_data_file_line(const Lstate* l);
// An image path's refusal as its box's text: the path's own words `what`,
// then the data file not found beside the label when that is why (`l`
// given).  The box adds the libraries' reports of the read, as every box
// does.
std::string ql_image_refusal(const char* what, const Lstate* l);
// One colour component of a sample v: lo..hi onto 0..255 times the
// strength, values outside clamped; 0 for an empty range or NaN.
unsigned char ql_composite_component(double v, double lo, double hi, float strength);
// Bands run 1..bands.
bool ql_band_in_range(long band, long bands);
// mini and maxi from the label's MINIMUM and MAXIMUM (0 when absent); 1 when
// they must be computed from the data (no MAXIMUM, or 0).
int msi_need_min_max(Genstate* genstate);
// Builds the composite of the bundle's red, green and blue bands over the
// display window into an RGB image kept for the bundle until
// ql_take_composite.  1, or 0 after a message.
int msi_read_image(Genstate* genstate);
// The composite built last for the bundle (the caller owns it), or NULL.
XVT_IMAGE ql_take_composite(Genstate* genstate);

long DLG_132_eh(WINDOW xdWindow, EVENT* xdEvent);
void incr_the_digits(char* strength);
void decr_the_digits(char* strength);
void ql_register_dlg_132(void);

WINDOW open_msbi(Genstate* genstate);
// Turns curr_image (RGB) as the display directions ask.
void ql_turn_composite(Istate* i);
long WIN_130_eh(WINDOW xdWindow, EVENT* xdEvent);
void ql_register_win_130(void);

long WIN_133_eh(WINDOW xdWindow, EVENT* xdEvent);
void ql_register_win_133(void);
// The new value of component c for bars l < r and the middle-bar shift a:
// (c + a - l) stretched so that l..r fills 0..255, limited to 0..255.
unsigned char ql_band_range_map(int c, int l, int r, int a);

#endif

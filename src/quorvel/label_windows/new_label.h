// new_label.h - the new label window 136 and the PDS3 label built from
// the primary header of a simple two-dimensional FITS image.
//
// The window holds an editable text: either a PDS3 IMAGE label template
// with notes, or a complete label that points into a FITS file at its first
// data byte.  The user saves it with Save As of the label windows' menu bar.
// make_a_label (declared in menu_ops.h) opens it.
#ifndef NEW_LABEL_H
#define NEW_LABEL_H

#include <string>
#include <vector>

#include "ql_utils.h"

// FITS layout: the header is a run of 2880-byte blocks of 36 cards of 80
// characters; the image data begin with the block after the one holding the
// END card.
enum {
    QL_FITS_TYPE_SIZE = 24,  // room for a sample type text and its terminator
    QL_FITS_BLOCK = 2880,
    QL_FITS_CARD = 80,
    QL_FITS_MAX_HEADER_BLOCKS = 10  // headers longer than this are refused
};

long WIN_FOR_NEW_LABEL_eh(WINDOW xdWindow, EVENT* xdEvent);

// Opens a new label window for the file `file_id` (a path that fits a
// bundle's file_path), as autobrowse does: label_type 1 builds the label from
// that FITS file, 0 shows the template.  Returns the window, or NULL_WIN
// after a reported failure.
WINDOW ql_open_new_label_window(int label_type, const char* file_id);

// Create step: sets up the text view (font "fixed" 12, scroll callback) and
// fills it with the template or, for a FITS bundle, the label of the FITS
// file.  A FITS window whose file was not chosen or was refused closes
// itself (the refusal has been reported).
void new_label_setup(WINDOW xdWindow);
// open_fits_file(xdWindow, tx_edit_box); returns its result.
int new_fits_label_setup(WINDOW xdWindow, TXEDIT tx_edit_box);
// Takes the FITS file (the bundle's file_path when autobrowse supplied it,
// else the "Select File" dialog), reads its header and writes the label into
// tx_edit_box.  Returns 0 when no file was chosen, 1 when the file was
// refused (reported, with the reason), 2 when the label has been written.
int open_fits_file(WINDOW xdWindow, TXEDIT tx_edit_box);
// The "Select File" dialog for a FITS label: the chosen file becomes the
// bundle's file.  false when none was chosen (a failed dialog reported).
bool ql_choose_fits_file(Lstate* l);

// Card tests on one whole header block (QL_FITS_BLOCK bytes).  Cards 1 to 5
// of the first block are SIMPLE, BITPIX, NAXIS, NAXIS1 and NAXIS2.
int check_simple_fits(char* fits_buf);                // 1 when card 1 is SIMPLE = T
// BITPIX 8, -32 or -64 with its PDS sample type in std_data_type
// (QL_FITS_TYPE_SIZE bytes), or 0.
int get_bitpix(char* fits_buf, char* std_data_type);
int get_naxis(char* fits_buf);                        // value of card 3, or 0
int get_naxis1(char* fits_buf);                       // value of card 4 (at most 5 digits), or 0
int get_naxis2(char* fits_buf);                       // value of card 5 (at most 5 digits), or 0
int check_end(char* fits_buf);                        // 1 when a card of the block is END

// Writes the 12 label paragraphs into tx_edit_box (see ql_fits_label_lines).
void build_pds_label(TXEDIT tx_edit_box, int bitpix, char* std_data_type, int naxis1, int naxis2,
                     char* fits_file_name, int fits_hdr_length, int fits_image_start,
                     int end_count);

// Scroll-bar bookkeeping of a new label window, on its text edit 1.
int lines_in_view_nl(WINDOW win);
void set_vscroll_range_and_pos_nl(WINDOW win, short set_range, short set_pos);
void scroll_callback_nl(TXEDIT tx, T_LNUM org_line, T_LNUM nlines, T_CPOS org_offset);

// ---------------------------------------------------------------------------
// The parts the window is built from, callable without a window.

// What the label needs from a FITS file.
struct QlFitsHeader {
    int bitpix = 0;            // 8, -32 or -64
    char sample_type[QL_FITS_TYPE_SIZE] = {}; // "UNSIGNED_INTEGER" or "IEEE_REAL"
    int naxis1 = 0;            // samples per line
    int naxis2 = 0;            // lines
    long header_blocks = 0;    // blocks up to and including the END card's
    long long file_bytes = 0;  // size of the file
    long file_records = 0;     // 2880-byte records of the file, a short last one counted
};

// Reads and checks the primary header of the FITS file `path`.  Returns true
// with *h filled when the file holds a simple two-dimensional image this
// label can describe, with all its data; otherwise false with *why set to a
// sentence that says what is wrong (file unreadable, ends inside its header,
// not SIMPLE = T, BITPIX not 8/-32/-64, NAXIS not 2, NAXIS1 or NAXIS2 missing
// or 0, no END card in the first QL_FITS_MAX_HEADER_BLOCKS blocks, fewer data
// bytes than the image needs).
bool ql_read_fits_header(const char* path, QlFitsHeader* h, std::string* why);
// Whether a label can be made for the FITS file: its header read into *h,
// or false after the error saying why not.
bool ql_fits_file_can_be_labelled(const char* path, QlFitsHeader* h);

// The 12 label paragraphs for a FITS file named fits_file_name (a leaf name:
// the label is saved beside the file), each padded with blanks to 79
// characters.
std::vector<std::string> ql_fits_label_lines(int bitpix, const char* sample_type, int naxis1,
                                             int naxis2, const char* fits_file_name,
                                             long first_data_byte, long file_records);

// The 45 paragraphs of the plain new label: template, blank lines, notes.
const std::vector<std::string>& ql_new_label_template(void);

#endif

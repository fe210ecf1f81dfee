// table_plot.h - the computing half of table plots: the plot state, the row
// range checks, reading two columns of a table through the object access
// library, turning their text values into numbers with their minima and
// maxima, and placing the points in the plot frame.  No toolkit calls:
// messages go to the program's message boxes through the label library's
// message hook, as the other table code does.
#ifndef QUORVEL_TABLE_PLOT_H
#define QUORVEL_TABLE_PLOT_H

#include <cstddef>
#include <string>
#include <vector>

#include "kyl.h"

class cv_no_data;
struct cv_value;

// Room for a column name or a DATA_TYPE value: longer ones are cut (and a cut
// name is then reported as not found rather than written past its field).
constexpr size_t kPlotNameText = 256;
// Room for any double printed with "%f" or "%e" (at most 317 characters).
constexpr size_t kPlotNumberText = 330;

// The plot state: the data of the set-up dialog 143 and then of the plot
// window 144.  Zero-filled at creation (plot_state_new).
typedef struct p_state {
    char x_axis[kPlotNameText];   // name of the X column as listed, quotes removed
    char y_axis[kPlotNameText];
    long x_col_no, y_col_no;      // list position (from 1); 0 before a choice
    long start_row_num;           // first row to plot (from 1)
    long end_row_num;             // last row to plot
    char axis_to_select;          // 'x' or 'y': the axis the next list click sets
    int x_bytes, y_bytes;         // BYTES of the two columns
    char x_data_type[kPlotNameText];
    char y_data_type[kPlotNameText];
    int x_type, y_type;           // not used
    char x_min[kPlotNumberText], x_max[kPlotNumberText];
    char y_min[kPlotNumberText], y_max[kPlotNumberText];
    // The minima and maxima as numbers: the plot's ranges come from these,
    // not from the printed texts, which "%e" rounds.
    double real_x_min, real_x_max, real_y_min, real_y_max;
    double* x_data;               // X values minus the X minimum, one per row of the range
    double* y_data;
    char table_class_name[256];   // class of the chosen object
    char column_name[256];        // the hierarchy request's name; not used further
    OBJDESC* lp;                  // private copy of the label
    OBJDESC* op;                  // the table inside lp
    long columns;                 // the table's columns, raised when arrays become columns
    // The chosen columns' MISSING_CONSTANT and INVALID_CONSTANT (owned; set
    // by read_the_data), and how many of the plotted rows equal each: such
    // values are left out of the axis's range and its line.
    cv_no_data* x_no_data;
    cv_no_data* y_no_data;
    long x_missing, x_invalid, y_missing, y_invalid;
    // The chosen columns' values as their items are typed, one per row of
    // the range (owned; set by read_the_data for a column of numbers, null
    // otherwise): a numeric axis is drawn from these, not from the text of
    // the read table.
    cv_value* x_values;
    cv_value* y_values;
    // The table's rows may not lie where its label places them (set by
    // read_the_data): the plot says so under its axes.
    short may_be_shifted;
    char file_id[256];            // the product's name as the user chose it (titles)
    char label_file[4096];        // path of the label's file: its data files lie beside it
} Pstate;

// A new zero-filled plot state, null when memory is out.
Pstate* plot_state_new(void);
// Frees the state with its label copy and value arrays.  Null: nothing.
void plot_state_free(Pstate* pstate);

// Copies a bounded text into a field of `size` bytes (cut, always ended).
void plot_copy_text(char* dest, size_t size, const char* text);
// The listed column name as the axis keeps it: leading single quotes, then
// leading double quotes, trailing single quotes, then trailing double
// quotes removed (so '"NAME"' loses both pairs); cut to fit `size`.
void plot_axis_name(char* dest, size_t size, const char* listed);

// The leading decimal integer of text after blanks, 0 when there is none;
// values beyond a long stop at its limits.
long plot_leading_integer(const char* text);
// The leading decimal number of text after blanks (sign, digits, point,
// exponent), 0 when there is none; never infinite or NaN ("inf", "nan" and
// hexadecimal forms are no decimal numbers; overflow stops at the largest
// double).
double plot_leading_number(const char* text);

// Checks the chosen columns and the typed first and last row.  Returns ""
// when valid (and stores the rows), else the message to show.
std::string plot_check_selections(Pstate* pstate, const char* first_row_text, const char* last_row_text);

// What the table display says of rows that do not lie where the label puts
// them (the data file's size against FILE_RECORDS x RECORD_BYTES, the first
// row's end against ROW_BYTES), for the chosen table before its columns are
// flattened: "" when nothing is wrong, else the warning to show before the
// plot is drawn.
std::string plot_size_warning(const Pstate* pstate);

// Reads the table with both destination formats of Ky_profile set to ASCII
// and delivers one-column tables of the X and Y columns over the row range.
// 1, or 0 after its messages.  The caller deletes the two objects.
int read_the_data(Pstate* pstate, KY_OBJECT* table_X, KY_OBJECT* table_Y);

// What the plot says of the values an axis left out ("" when none): "Y:
// 8 of 60 values left out (8 equal to MISSING_CONSTANT (1.E32))".
std::string plot_left_out_text(const Pstate* pstate, bool x);

// What the plot says under its axes when the table's rows may not lie
// where the label places them: the table display's words; "" otherwise.
std::string plot_shift_text(const Pstate* pstate);
// Converts both axes into x_array and y_array (end - start + 1 values each)
// and prints their minima and maxima.  A value equal to the column's
// MISSING_CONSTANT or INVALID_CONSTANT is NaN in its array, and counted.  0
// when both axes were converted, else nonzero after the messages.
int scale_data(Pstate* pstate, KY_OBJECT x_ptr, KY_OBJECT y_ptr, double* x_array, double* y_array);

// The conversions by data type.  Each reads one value per row of the range
// from the row's own field of the one-column table, prints the minimum and
// maximum into min and max and subtracts the minimum from every value.  0 on
// success, 1 when the column cannot be converted, 2 when every value is a
// no-data constant (after a note).
int scale_data_A_R(Pstate* pstate, KY_OBJECT axis_ptr, double* array, char* min, char* max, int no_of_bytes);
int scale_data_A_I(Pstate* pstate, KY_OBJECT axis_ptr, double* array, char* min, char* max, int no_of_bytes);
int scale_data_char(Pstate* pstate, KY_OBJECT axis_ptr, double* array, char* min, char* max, int no_of_bytes);
int scale_data_char_1(Pstate* pstate, KY_OBJECT axis_ptr, double* array, char* min, char* max, int no_of_bytes);
int scale_data_char_2(Pstate* pstate, KY_OBJECT axis_ptr, double* array, char* min, char* max, int no_of_bytes);
int scale_data_char_3(Pstate* pstate, KY_OBJECT axis_ptr, double* array, char* min, char* max, int no_of_bytes);

// The plot frame: its top-left corner lies 100 right of and 50 below the
// client area's corner; it is 400 wide and 200 high.
constexpr int kPlotFrameLeft = 100, kPlotFrameTop = 50, kPlotFrameWidth = 400, kPlotFrameHeight = 200;

struct plot_point {
    int h, v;
    bool starts_line = false;  // the first point, or the first after left-out rows
};
// The polyline's points in client coordinates (client corner at left, top),
// one per row of the range whose values were not left out: the smallest
// value of an axis on the frame's left or bottom edge, the largest on its
// right or top edge.  An axis whose values are all equal lies along the
// frame's middle.  The line breaks where rows were left out.
std::vector<plot_point> plot_points(const Pstate* pstate, int left, int top);

#endif

// open_internal.h - helpers shared by the product openers (open_product.cpp,
// classify_product.cpp, open_object.cpp); not for other windows.
#ifndef OPEN_INTERNAL_H
#define OPEN_INTERNAL_H

#include <cstddef>
#include <string>

#include "open_product.h"

// One message box (none in timed autobrowse): "<what> cannot be shown yet."
// for a kind of product whose window is not part of the program yet.
void ql_report_cannot_show_yet(const char* what);

// Copies src with its terminator into dst of `size` bytes; false (dst
// untouched) when it does not fit.
bool ql_copy_path(char* dst, size_t size, const std::string& src);
// `name` made absolute against base_dir (empty: the start directory) and
// normalised (".." kept); empty for an empty name.
std::string ql_absolute_path(const std::string& name, const std::string& base_dir);
// Directory part of a '/' path ("/" for the root, empty when none); leaf.
std::string ql_parent_dir(const std::string& path);
std::string ql_leaf_name(const std::string& path);
// A regular file that can be opened for reading.
bool ql_readable_file(const std::string& path);
// Why ql_readable_file refuses path, for the user: the system's reason, or
// that it is a directory (and that autobrowse walks one that holds
// products); empty when it can be read.
std::string ql_why_unreadable(const std::string& path);
// Whether the data file of the bundle's object op is found; false after
// one box that names the file and where it was looked for.  Other
// problems are left to the window that reads the data.
bool ql_data_file_found(Genstate* g);
// fs_in's directory and name from an absolute path, each as far as it fits.
void ql_fill_file_spec(FILE_SPEC* fs_in, const std::string& abs_path);

// Builds t_state with its dir (the label's directory).  false after a
// reported failure.
bool ql_build_tstate(Genstate* g);
// is_from_qube, floating_table, the spectrum arrays and unit_string cleared.
void ql_clear_table_fields(Genstate* g);
// The first BANDS keyword of the label, read as a decimal number, is above 1.
bool ql_label_has_many_bands(OBJDESC* root);
// i_state made, colour limits cleared, band selection dialog 132 opened on
// the bundle.  true when the dialog took the bundle.
bool ql_open_band_selection(Genstate* g);

// Shows the bundle's label as `kind` says (op already set).  true when a
// window or dialog took the bundle (or it is already gone); false after a
// reported failure: the caller frees the bundle.
bool ql_show_product(Genstate* g, ql_dispatch_kind kind);

// open_image and open_image_2 in one: *bundle_gone tells the caller that the
// window made and destroyed again has freed the bundle.
WINDOW ql_open_image_window(Genstate* g, bool read_characteristics, bool* bundle_gone);

#endif

// table_utils.h - small string, path, sorted-list and exit helpers that the
// table display tool is built on.  Free of toolkit calls: messages go
// through the label library's message hook, which the program routes to
// its message boxes.
//
// New strings are zero-filled heap blocks (calloc) owned by the caller, who
// frees them with free() (the toolkit's xvt_mem_free is the same call).
#ifndef QUORVEL_TABLE_UTILS_H
#define QUORVEL_TABLE_UTILS_H

#include <cstddef>
#include <string>

#ifndef QUORVEL_LOGICAL_DEFINED
#define QUORVEL_LOGICAL_DEFINED
typedef int LOGICAL;  // the toolkit layer declares the same type
#endif

// Index of `text` in the byte-order sorted array whose last index is
// list_size, or -1.
long search_string_array_1(char** string_array, long list_size, const char* text);
long search_string_array(char** string_array, long list_size, const char* text);

// Sets the last index of each word list of the table descriptions.
void cv_setup(void);

// Note "<message>, Program is terminating", then exit status 2.  Only for
// memory that cannot be had: a bad label or data file never comes here.
[[noreturn]] void Exit_System(const char* message);
// Note "Check_Malloc, from table processing - Quorvel is out of memory and
// must stop", then exit status 1.
[[noreturn]] void cv_check_malloc_failed(void);

// A zero-filled block; ends the program through Exit_System(message) when
// memory is out.
void* cv_zalloc(size_t bytes, const char* message);
// Heap copy of text (null: an empty string); Check_Malloc end on failure.
char* cv_strdup(const char* text);

// Directory part of a path up to and including its last ']', ':', '/' or
// '\', as a new string; null when there is none.
char* sys_get_path_1(const char* fname);
// directory "/" file_name as a new string (see the rules in the .cpp).
char* util_create_file_spec_1(const char* directory, const char* file_name);
LOGICAL util_string_is_empty_1(const char* string);
char* util_lower_case(char* string);
char* util_upper_case_2(char* string);
char* util_compress_char_2(char* string, char compress_char);
char* util_compress_char(char* string, char compress_char);
char* util_strip_lead_and_trail(char* string, char remove_char);
char* util_locate_substring(char* string, const char* substring);
char* util_remove_char(char* string, char remove_char);

// Size in bytes of the file at path, -1 when it cannot be had.
long cv_file_bytes(const char* path);

// printf into a string of any length.
std::string cv_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Hands a note to the program's message boxes (through the label library's
// message hook).
void cv_post_note(const char* text);
void cv_post_error(const char* text);

#endif

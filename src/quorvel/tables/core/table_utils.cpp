// table_utils.cpp - string, path, sorted-list and exit helpers of the table
// display tool.
#include "table_utils.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tagrove3.h"
#include "odl_format.h"

namespace {

constexpr char kCheckMalloc[] = "Check_Malloc, from table processing - Quorvel is out of memory and must stop";

}  // namespace

// A null path and any stat failure both give -1, so callers can read -1 as "size not known" rather
// than as an error to report.
long cv_file_bytes(const char* path)
{
    struct stat st;
    if (!path || stat(path, &st) != 0)
        return -1;
    return long(st.st_size);
}

std::string cv_printf(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string s = odl::vformat(fmt, ap);
    va_end(ap);
    return s;
}

void cv_post_note(const char* text) { OdlPostMessage(ODL_MESSAGE_NOTE, text); }
void cv_post_error(const char* text) { OdlPostMessage(ODL_MESSAGE_ERROR, text); }

// Binary search over indices 0 through list_size inclusive, so list_size is the last valid index
// and not the count: a three-entry array is searched with list_size 2, first probing index 1. The
// array must be in strcmp order. A null array or null text gives -1 without reading anything.
long search_string_array_1(char** string_array, long list_size, const char* text)
{
    if (!string_array || !text)
        return -1;
    long lower = 0, upper = list_size;
    while (lower <= upper) {
        const long mid = (lower + upper) / 2;
        const int cmp = std::strcmp(text, string_array[mid]);  // strcmp compares as unsigned bytes
        if (cmp == 0)
            return mid;
        if (cmp < 0)
            upper = mid - 1;
        else
            lower = mid + 1;
    }
    return -1;
}

long search_string_array(char** string_array, long list_size, const char* text)
{
    return search_string_array_1(string_array, list_size, text);
}

// A null message becomes an empty one, so the note then reads ", Program is terminating". The note
// is posted before std::exit, which does not return.
void Exit_System(const char* message)
{
    const std::string text = std::string(message ? message : "") + ", Program is terminating";
    cv_post_note(text.c_str());
    std::exit(2);
}

// Exit status 1 sets this allocation failure apart from Exit_System's status 2.
void cv_check_malloc_failed(void)
{
    cv_post_note(kCheckMalloc);
    std::exit(1);
}

void* cv_zalloc(size_t bytes, const char* message)
{
    // A zero-byte request is raised to one byte, since calloc may return null for size 0 and that
    // null would be taken as memory running out.
    void* p = std::calloc(1, bytes ? bytes : 1);
    if (!p)
        Exit_System(message);
    return p;
}

char* cv_strdup(const char* text)
{
    if (!text)
        text = "";
    const size_t n = std::strlen(text);
    // calloc zero-fills the block, so the byte after the n copied characters is already the
    // terminator.
    char* p = static_cast<char*>(std::calloc(1, n + 1));
    if (!p)
        cv_check_malloc_failed();
    std::memcpy(p, text, n);
    return p;
}

char* sys_get_path_1(const char* fname)
{
    if (!fname)
        return nullptr;
    // Scans back from the end, so the last separator wins and is kept: "a/b/c.tbl" gives "a/b/",
    // and "DISK:[DIR]F.TBL" gives "DISK:[DIR]".
    for (size_t i = std::strlen(fname); i > 0; --i) {
        const char c = fname[i - 1];
        if (c == ']' || c == ':' || c == '/' || c == '\\') {
            char* p = static_cast<char*>(std::calloc(1, i + 1));
            if (!p)
                cv_check_malloc_failed();
            std::memcpy(p, fname, i);
            return p;
        }
    }
    return nullptr;
}

// Both parts present: directory, a '/' unless it ends in one, the name.  One
// part present: a copy of it.  Neither: null.
char* util_create_file_spec_1(const char* directory, const char* file_name)
{
    // A part counts as absent when it is null or made only of blanks, so a blank directory yields
    // a copy of the file name alone.
    const bool has_dir = !util_string_is_empty_1(directory);
    const bool has_name = !util_string_is_empty_1(file_name);
    if (has_dir && has_name) {
        std::string s = directory;
        // has_dir guarantees a non-empty string, so back() is valid: "data" with "t.tab" and
        // "data/" with "t.tab" both give "data/t.tab".
        if (s.back() != '/')
            s += '/';
        s += file_name;
        return cv_strdup(s.c_str());
    }
    if (has_dir)
        return cv_strdup(directory);
    if (has_name)
        return cv_strdup(file_name);
    return nullptr;
}

// Only the space character counts as blank, so a tab or newline makes the string non-empty. Null
// and "" both give 1.
LOGICAL util_string_is_empty_1(const char* string)
{
    if (!string)
        return 1;
    for (; *string; ++string)
        if (*string != ' ')
            return 0;
    return 1;
}

// Works in place and returns the same pointer. The unsigned char casts keep bytes above 127 from
// reaching isupper and tolower as negative values.
char* util_lower_case(char* string)
{
    if (!string)
        return nullptr;
    for (char* p = string; *p; ++p)
        if (std::isupper(static_cast<unsigned char>(*p)))
            *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return string;
}

char* util_upper_case_2(char* string)
{
    if (!string)
        return nullptr;
    for (char* p = string; *p; ++p)
        if (std::islower(static_cast<unsigned char>(*p)))
            *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return string;
}

// Collapses each run of compress_char to a single character in place: compressing blanks in "a   b
// c" gives "a b c". A leading or trailing run is also left as one character.
char* util_compress_char_2(char* string, char compress_char)
{
    if (!string)
        return nullptr;
    char* out = string;
    bool in_run = false;
    for (const char* in = string; *in; ++in) {
        const char c = *in;
        if (c != compress_char || !in_run)
            *out++ = c;
        // in_run records whether the previous input character was compress_char, so only the first
        // character of a run is written.
        in_run = c == compress_char;
    }
    *out = '\0';
    return string;
}

char* util_compress_char(char* string, char compress_char) { return util_compress_char_2(string, compress_char); }

// The leading run is dropped by shifting the rest down, terminator included; memmove is needed
// because source and destination overlap. The trailing run is cut by writing terminators, and a
// string made only of remove_char becomes empty.
char* util_strip_lead_and_trail(char* string, char remove_char)
{
    if (!string)
        return nullptr;
    size_t lead = 0;
    while (string[lead] && string[lead] == remove_char)
        ++lead;
    if (lead)
        std::memmove(string, string + lead, std::strlen(string + lead) + 1);
    size_t n = std::strlen(string);
    while (n > 0 && string[n - 1] == remove_char)
        string[--n] = '\0';
    return string;
}

char* util_locate_substring(char* string, const char* substring)
{
    if (!string || !substring)
        return nullptr;
    return std::strstr(string, substring);
}

// Deletes every occurrence in one pass in place; the write pointer never passes the read pointer.
char* util_remove_char(char* string, char remove_char)
{
    if (!string)
        return nullptr;
    char* out = string;
    for (const char* in = string; *in; ++in)
        if (*in != remove_char)
            *out++ = *in;
    *out = '\0';
    return string;
}

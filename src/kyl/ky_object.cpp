// The object model's globals, vocabulary tables, the error reporter and the
// object lifecycle.
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kyl.h"
#include "ky_object_io.h"

ky_profile Ky_profile = {KY_BINARY_INTERCHANGE_FORMAT, KY_BINARY_INTERCHANGE_FORMAT, KY_NO_ALIGN,
                         KY_IBM_PC, 1};

int ky_errno = 0;
char error_string[KY_ERROR_STRING_SIZE];
FILE* Ky_message_fptr = nullptr;

const char* const ky_class_names[KY_CLASS_TABLE_SIZE] = {
    "ALIAS",   "ARRAY",     "BIT_COLUMN", "BIT_ELEMENT", "COLLECTION", "COLUMN",
    "CONTAINER", "ELEMENT", "GAZETTEER",  "HISTOGRAM",   "HISTORY",    "IMAGE",
    "PALETTE", "QUBE",      "SERIES",     "SPECTRUM",    "TABLE"};

const int ky_class_types[KY_CLASS_TABLE_SIZE] = {
    KY_ALIAS,     KY_ARRAY,     KY_BIT_COLUMN, KY_BIT_ELEMENT, KY_COLLECTION, KY_COLUMN,
    KY_CONTAINER, KY_ELEMENT,   KY_GAZETTEER,  KY_HISTOGRAM,   KY_HISTORY,    KY_IMAGE,
    KY_PALETTE,   KY_QUBE,      KY_SERIES,     KY_SPECTRUM,    KY_TABLE};

const ky_alias_translations Ky_alias_translations[KY_ALIAS_TABLE_SIZE] = {
    {"IMAGE_LINES", "LINES"},
    {"IMAGE_RECORDS", "LINES"}};

namespace {

// Warnings the library reports below 900: the user is told, but the
// operation went on.
bool is_warning(int code)
{
    return code == KY_WARN_DATA_SHORT || code == KY_ERR_FORMAT_KWD;
}

}  // namespace

int KyReportError(const char* input_error_string)
{
    if (ky_errno >= KY_WARNING && ky_errno != KY_WARN_DATA_SHORT) return 0;
    const char* text = input_error_string ? input_error_string : "";
    if (Ky_message_fptr == nullptr) {
        // The hook: standard error by default, a box in the application.
        OdlPostMessage(is_warning(ky_errno) ? ODL_MESSAGE_WARNING : ODL_MESSAGE_ERROR, text);
        return 0;
    }
    if (std::fprintf(Ky_message_fptr, "%s\n", text) < 0) {
        std::fprintf(stderr, "%s\n", text);
        std::fflush(stderr);
    } else {
        std::fflush(Ky_message_fptr);
    }
    return 0;
}

int KylReportError(int code, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // vsnprintf cuts a long message (long file names) at the buffer's end.
    std::vsnprintf(error_string, sizeof error_string, fmt, args);
    va_end(args);
    ky_errno = code;
    return KyReportError(error_string);
}

bool KyDataShortUnits(long* got, long* wanted)
{
    *got = *wanted = 0;
    const char* what = ky_errno == KY_WARN_DATA_SHORT ? std::strstr(error_string, "the data end early:") : nullptr;
    long bytes_got = 0, bytes = 0, units_got = 0, units = 0;
    if (!what || std::sscanf(what, "the data end early: %ld of %ld bytes read (%ld of %ld", &bytes_got, &bytes,
                             &units_got, &units) != 4)
        return false;
    *got = units_got;
    *wanted = units;
    return true;
}

int KyRouteErrorMessages(const char* message_fname, FILE* message_fptr)
{
    if (message_fptr != nullptr) {
        Ky_message_fptr = message_fptr;
    } else if (message_fname != nullptr) {
        Ky_message_fptr = std::fopen(message_fname, "a");
        if (Ky_message_fptr == nullptr) {
            Ky_message_fptr = stderr;
            std::fprintf(stderr, "Couldn't open file: %s. Messages will be written to stderr\n",
                         message_fname);
        }
    } else {
        Ky_message_fptr = nullptr;  // the message hook, standard error unless one is installed
    }
    return 0;
}

void KylOutOfMemory(void)
{
    OdlOutOfMemory();
}

KY_OBJECT KyNewKyObject(void)
{
    KY_OBJECT object = reinterpret_cast<KY_OBJECT>(KyMalloc(sizeof(KY_Object)));
    if (object == nullptr) {
        KylReportError(KY_ERR_NO_MEMORY, "%s: KyMalloc returned error! Out of memory!",
                       "KyNewKyObject");
        std::exit(1);
    }
    return object;  // zero-filled: every field null or zero, the profile too
}

KY_OBJECT KylNewMemoryObject(ODLTREE label, PTR data, long size, const ky_profile& profile)
{
    KY_OBJECT object = KyNewKyObject();
    object->odltree = label;
    object->data_ptr = data;
    object->size = size;
    object->is_in_memory = 1;
    object->profile = profile;
    return object;
}

int KylDstFormat(int src_format)
{
    return src_format == KY_ASCII_INTERCHANGE_FORMAT ? Ky_profile.dst_format_for_ASCII_src
                                                     : Ky_profile.dst_format_for_binary_src;
}

PTR KylNewFilledBuffer(long size, int dst_format, const char* name)
{
    PTR buffer = KyMalloc(size);
    if (!buffer) return KylReportError(KY_ERR_NO_MEMORY, "%s: KyMalloc failed! Out of memory!", name), nullptr;
    // KyMalloc's blocks come zero-filled: only blanks need writing, and pages
    // that no row reaches stay untouched.
    if (dst_format == KY_ASCII_INTERCHANGE_FORMAT) std::memset(buffer, ' ', static_cast<size_t>(size));
    return buffer;
}

namespace {

// The claim checks run before the data file is opened: a file that is not
// there must not let a claim through to the allocation.
bool missing_file(const char* name, const char* filename)
{
    KylReportError(KY_ERR_FILE, "%s: the data file %s cannot be examined: %s.", name, filename ? filename : "(none)",
                   std::strerror(errno));
    return false;
}

}  // namespace

bool KylClaimFitsFile(const char* name, const char* filename, long start, long claimed)
{
    // A label of a few lines can claim gigabytes (ROWS = 1000000000 over a
    // 16-byte file); the reader would allocate all of it before finding the
    // data missing. The slack keeps cut-down products readable: an archive
    // index of 2256 rows whose file holds 10 still comes back, zero-filled.
    constexpr long kSlack = 64L << 20;
    struct stat st;
    if (claimed <= kSlack) return true;
    if (!filename || stat(filename, &st) != 0) return missing_file(name, filename);
    const long size = static_cast<long>(st.st_size);
    const long held = start >= 0 && start < size ? size - start : 0;
    long limit = 0;
    if (__builtin_mul_overflow(held, 4L, &limit) || __builtin_add_overflow(limit, kSlack, &limit) || claimed <= limit)
        return true;
    KylReportError(KY_ERR_SIZE_MISMATCH,
                   "%s: the label claims %ld bytes from byte %ld of %s, but the file holds %ld bytes from there.", name,
                   claimed, start, filename, held);
    return false;
}

bool KylCodedClaimFitsFile(const char* name, const char* filename, long start, long pixels, long pixels_per_byte)
{
    // LINES and LINE_SAMPLES of a compressed image size the buffer before a
    // bit is decoded: 65535 x 65535 over a few bytes of GIF data would
    // allocate 4 GB for pixels the data cannot encode.
    // Both coded readers open the file before they allocate: a missing one
    // is theirs to report.
    struct stat st;
    if (!filename || stat(filename, &st) != 0) return true;
    const long size = static_cast<long>(st.st_size);
    const long held = start >= 0 && start < size ? size - start : 0;
    long most = 0;
    if (__builtin_mul_overflow(held, pixels_per_byte, &most) || pixels <= most) return true;
    KylReportError(KY_ERR_SIZE_MISMATCH, "%s: the label claims %ld pixels, more than the %ld bytes of %s from byte %ld can encode.",
                   name, pixels, held, filename, start);
    return false;
}

int KyDeleteObject(KY_OBJECT object)
{
    if (object == nullptr) return 0;
    KylDropOutputFile(object);
    if (object->odltree != nullptr) OdlFreeTree(object->odltree);
    KyFree(object->data_ptr);
    // The stream is closed as well as freed: leaving its file open leaked one
    // descriptor per deleted handle.
    if (object->stream_id != nullptr) KylCloseStream(object->stream_id);
    KyFree(reinterpret_cast<char*>(object));
    return 0;
}

// The shared allocator, the library's globals and its message hook.
//
// The allocator rests on the C library (calloc/realloc/free) so that the two
// libraries build and test without any GUI toolkit; blocks from KyMalloc are
// zero-filled like the toolkit's zalloc was.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tagrove3.h"

int odl_errno = 0;
long odl_message_count = 0;
short odl_suppress_messages = 0;
const char* const pathSep = "/";
const char* const newline = "\r\n";

char* KyMalloc(long bytes)
{
    if (bytes <= 0) return nullptr;
    return static_cast<char*>(std::calloc(1, static_cast<size_t>(bytes)));
}

void KyFree(void* ptr)
{
    std::free(ptr);
}

char* KyRealloc(void* old_ptr, long old_size, long bytes)
{
    (void)old_size;
    if (old_ptr == nullptr || bytes <= 0) return nullptr;
    // On failure realloc leaves the old block alone, which is what callers
    // expect: they still own old_ptr.
    return static_cast<char*>(std::realloc(old_ptr, static_cast<size_t>(bytes)));
}

void OdlOutOfMemory(void)
{
    odl_errno = ODL_ERR_NO_MEMORY;
    std::fputs("I'm out of memory and I can't get up!\n", stdout);
    std::fflush(stdout);
    std::exit(1);
}

char* OdlDupText(const char* text)
{
    if (text == nullptr) return nullptr;
    size_t n = std::strlen(text);
    char* copy = KyMalloc(static_cast<long>(n + 1));
    if (copy == nullptr) OdlOutOfMemory();
    std::memcpy(copy, text, n + 1);
    return copy;
}

namespace {

void default_message_hook(int kind, const char* title, const char* text)
{
    (void)kind;
    if (title != nullptr && *title != '\0') std::fprintf(stderr, "%s: ", title);
    std::fprintf(stderr, "%s\n", text);
}

OdlMessageHook message_hook = default_message_hook;

} // namespace

OdlMessageHook OdlSetMessageHook(OdlMessageHook hook)
{
    OdlMessageHook previous = message_hook;
    message_hook = hook != nullptr ? hook : default_message_hook;
    return previous;
}

void OdlPostMessage(int kind, const char* text)
{
    if (text == nullptr) return;
    message_hook(kind, nullptr, text);
}

// file_stamp.cpp - what identifies a file's contents (see file_stamp.h).
#include "file_stamp.h"

namespace {

file_stamp file_stamp_from(const struct stat& st)
{
    file_stamp s;
    s.known = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    // Seconds and nanoseconds become one count, so 5 s plus 250 ns gives 5000000250; files
    // differing only below a second still compare unequal.
    s.mtime_ns = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    return s;
}

}  // namespace

file_stamp file_stamp_of(FILE* f)
{
    struct stat st;
    // A null file or failed fstat gives a default stamp whose known is false, and operator== never
    // matches such a stamp, not even with itself.
    return f && fstat(fileno(f), &st) == 0 ? file_stamp_from(st) : file_stamp{};
}

file_stamp file_stamp_of(const char* path)
{
    struct stat st;
    return path && stat(path, &st) == 0 ? file_stamp_from(st) : file_stamp{};
}

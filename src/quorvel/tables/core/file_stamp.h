// file_stamp.h - what identifies a file's contents, for re-using what was
// found in it (the places of a table's rows): the same file, size and
// modification time.  Internal to the table display.
#ifndef QUORVEL_FILE_STAMP_H
#define QUORVEL_FILE_STAMP_H

#include <cstdio>

#include <sys/stat.h>

struct file_stamp {
    bool known = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtime_ns = 0;
    bool operator==(const file_stamp& o) const
    {
        return known && o.known && dev == o.dev && ino == o.ino && size == o.size && mtime_ns == o.mtime_ns;
    }
};

// The stamp of an open file, or of the file at `path`; not known when it
// cannot be asked.
file_stamp file_stamp_of(FILE* f);
file_stamp file_stamp_of(const char* path);

#endif

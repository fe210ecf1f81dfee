// Pieces every object-access fuzz target shares: silencing the library's
// error messages, a trap that the fuzzer reports as a crash, and a scratch
// file for the readers that take a path rather than bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include "kyl.h"

namespace fuzz {

// Sends the library's error messages to /dev/null, once per process: every
// rejected input reports, and the reports would drown the fuzzer's output.
inline void quiet()
{
    static bool done = false;
    if (done) return;
    done = true;
    if (FILE* null = std::fopen("/dev/null", "w")) KyRouteErrorMessages(nullptr, null);
}

// A broken invariant is a crash as far as the fuzzer is concerned.
inline void check(bool ok)
{
    if (!ok) __builtin_trap();
}

// The scratch file name of this process: quorvel_<tag>_fuzz_<pid><ext> in
// TMPDIR (else /tmp).  Parallel fuzzing jobs each get their own.
inline std::string scratch_path(const char* tag, const char* ext)
{
    const char* t = std::getenv("TMPDIR");
    const std::string base = t && *t ? t : "/tmp";
    return base + "/quorvel_" + tag + "_fuzz_" + std::to_string(getpid()) + ext;
}

// A scratch directory of this process (scratch_path with ".d"), made on the
// first call for the tag and removed with its contents when the process
// exits, so that neither a fuzzing run nor a seed replay leaves it behind.
inline std::string scratch_dir(const char* tag)
{
    static std::vector<std::string>* made = nullptr;
    const std::string d = scratch_path(tag, ".d");
    std::error_code ec;
    std::filesystem::create_directories(d, ec);
    if (!made) {
        made = new std::vector<std::string>;
        std::atexit([] {
            std::error_code e;
            for (const std::string& dir : *made)
                std::filesystem::remove_all(dir, e);
        });
    }
    if (std::find(made->begin(), made->end(), d) == made->end())
        made->push_back(d);
    return d;
}

// Writes the bytes to path, replacing what was there. Returns false if the
// file cannot be created; the caller then skips the input.
inline bool write_file(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    return true;
}

// The table targets' input: the label text, a NUL byte, then the data
// bytes (none without a NUL).  Writes them to L.LBL and D in the scratch
// directory `tag` (so a pointer names "D"), with the label library silent,
// and parses the label.  Null when it cannot be written or parsed; the
// caller frees the tree.  *label_path is the label's path.  One tag a
// program: the directory is made on the first call.
inline OBJDESC* table_input(const char* tag, const uint8_t* data, size_t size, std::string* label_path)
{
    static const std::string dir = scratch_dir(tag);
    quiet();
    OdlSetMessageHook([](int, const char*, const char*) {});
    odl_suppress_messages = 1;
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t label_len = nul ? size_t(nul - data) : size;
    *label_path = dir + "/L.LBL";
    if (!write_file(dir + "/D", nul ? nul + 1 : data, nul ? size - label_len - 1 : 0) ||
        !write_file(*label_path, data, label_len))
        return nullptr;
    return OdlParseLabelFile(label_path->c_str(), nullptr, 0, 1);
}

}  // namespace fuzz

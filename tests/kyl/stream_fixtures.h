// Scratch directories and small files for the record-stream, location and
// error tests.
#ifndef KYL_TESTS_STREAM_FIXTURES_H
#define KYL_TESTS_STREAM_FIXTURES_H

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kc_test_util.h"
#include "kyl.h"

namespace kyl_test {

// A fresh directory under QUORVEL_TEST_TMP, removed with its files at the end.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string base = QUORVEL_TEST_TMP;
        ::mkdir(base.c_str(), 0755);
        std::string pattern = base + "/kyl_XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()) != nullptr) path_ = buf.data();
    }
    ~ScratchDir()
    {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    // Writes `bytes` to `name` (subdirectories must exist); returns the path.
    std::string write(const std::string& name, const std::string& bytes) const
    {
        std::string p = file(name);
        FILE* f = std::fopen(p.c_str(), "wb");
        EXPECT_NE(f, nullptr) << p;
        if (f != nullptr) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return p;
    }

    std::string mkdir(const std::string& name) const
    {
        std::string p = file(name);
        ::mkdir(p.c_str(), 0755);
        return p;
    }

private:
    std::string path_;
};

using kc_test::read_file;
using kc_test::vms_record;

// A stream of `type` whose every read fails: the open refuses a directory,
// so one is put under a stream opened on an empty file.  The caller closes
// it (KylCloseStream).
inline KyStreamStruct* failing_stream(const std::string& dir, int type, long record_bytes)
{
    const std::string empty = dir + "/empty.dat";
    if (FILE* f = std::fopen(empty.c_str(), "wb")) std::fclose(f);
    KyStreamStruct* s = KylOpenStream(empty.c_str(), type, record_bytes, 0, "r");
    EXPECT_NE(s, nullptr);
    if (s == nullptr) return nullptr;
    std::fclose(s->fp);
    s->fp = std::fopen(dir.c_str(), "rb");
    EXPECT_NE(s->fp, nullptr) << dir;
    return s;
}

// Changes the working directory for the life of the object.
class WorkingDir {
public:
    explicit WorkingDir(const std::string& dir)
    {
        char buf[4096];
        if (::getcwd(buf, sizeof buf) != nullptr) old_ = buf;
        EXPECT_EQ(::chdir(dir.c_str()), 0) << dir;
    }
    ~WorkingDir()
    {
        if (!old_.empty()) (void)::chdir(old_.c_str());
    }

private:
    std::string old_;
};

// Keeps HOME as it was.
struct HomeGuard {
    std::string old;
    bool had = false;
    HomeGuard()
    {
        if (const char* h = std::getenv("HOME")) {
            old = h;
            had = true;
        }
    }
    ~HomeGuard()
    {
        if (had)
            setenv("HOME", old.c_str(), 1);
        else
            unsetenv("HOME");
    }
};

}  // namespace kyl_test

#endif

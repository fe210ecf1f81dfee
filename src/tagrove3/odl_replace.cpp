// odl_replace.cpp - the temporary file beside a target and its rename.
#include "odl_replace.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// `path` made absolute against the working directory.
std::string full_path_of(const std::string& path)
{
    if (path.empty() || path.front() == '/')
        return path;
    char here[PATH_MAX];
    if (!getcwd(here, sizeof here))
        return path;
    std::string full = here;
    if (full.back() != '/')
        full += '/';
    return full + path;
}

std::string directory_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string leaf_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

OdlReplacement::OdlReplacement(const std::string& target) : target_(target), full_(full_path_of(target))
{
    if (target.empty()) {
        error_ = ENOENT;
        return;
    }
    struct stat old {};
    bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        out_ = std::fopen(target.c_str(), "wb");
        if (!out_)
            error_ = errno;
        return;
    }
    // A file that may not be written is not replaced either, as opening it
    // for writing would be refused: the rename would pass over its mode.
    if (exists && ::access(target.c_str(), W_OK) != 0) {
        error_ = errno;
        return;
    }
    // A link stays a link: the file it leads to is the one replaced.
    struct stat link {};
    if (exists && ::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* real = realpath(target.c_str(), nullptr)) {
            target_ = real;
            std::free(real);
        }
    }
    std::string pattern = directory_of(target_);
    if (pattern != "/")
        pattern += '/';
    pattern += '.';
    pattern += leaf_of(target_);
    pattern += ".XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        error_ = errno;
        return;
    }
    temp_ = pattern;
    mode_t mode;
    if (exists) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    out_ = fdopen(fd, "wb");
    if (!out_) {
        error_ = errno;
        close(fd);
        unlink(temp_.c_str());
        temp_.clear();
    }
}

OdlReplacement::~OdlReplacement()
{
    if (!done_)
        abandon();
}

FILE* OdlReplacement::release_stream()
{
    released_ = true;
    return out_;
}

void OdlReplacement::abandon()
{
    if (out_ && !released_)
        std::fclose(out_);
    out_ = nullptr;
    if (!temp_.empty())
        unlink(temp_.c_str());
    temp_.clear();
    done_ = true;
}

bool OdlReplacement::commit(bool written, int why)
{
    const int writer_errno = why ? why : errno;
    if (done_ || !out_) {
        if (!error_)
            error_ = EBADF;
        return false;
    }
    bool ok = written;
    if (!ok)
        error_ = writer_errno ? writer_errno : EIO;
    if (!released_) {
        if (ok && std::fflush(out_) != 0) {
            ok = false;
            error_ = errno;
        }
        if (ok && std::ferror(out_)) {
            ok = false;
            error_ = EIO;
        }
        // A device written in place is not synced: it may not sync at all.
        if (ok && !temp_.empty() && fsync(fileno(out_)) != 0) {
            ok = false;
            error_ = errno;
        }
        if (std::fclose(out_) != 0 && ok) {
            ok = false;
            error_ = errno;
        }
        out_ = nullptr;
    }
    if (ok && !temp_.empty() && std::rename(temp_.c_str(), target_.c_str()) != 0) {
        ok = false;
        error_ = errno;
    }
    if (!ok) {
        out_ = nullptr;
        abandon();
        return false;
    }
    temp_.clear();
    out_ = nullptr;
    done_ = true;
    return true;
}

std::string OdlReplacement::reason() const
{
    return error_ ? std::strerror(error_) : "";
}

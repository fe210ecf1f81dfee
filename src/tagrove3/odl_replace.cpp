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

// Puts the old file back under `target` from its second name `kept`, and
// the second name goes.  Where the target still names the old file itself
// (its link was made but the new file never went in) rename(2) of one link
// onto another of the same file does nothing and succeeds, which would
// leave the second name behind: it is unlinked instead.  False when the old
// file could not be put back; it then stays under `kept` rather than be lost.
bool put_back(const std::string& kept, const std::string& target)
{
    struct stat a {}, b {};
    if (::lstat(kept.c_str(), &a) == 0 && ::lstat(target.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino)
        return ::unlink(kept.c_str()) == 0;
    return std::rename(kept.c_str(), target.c_str()) == 0;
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
    had_file_ = exists && S_ISREG(old.st_mode);
    in_place_ = exists && !had_file_ && !S_ISDIR(old.st_mode);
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

bool OdlReplacement::finish(bool written, int why)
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
    }
    out_ = nullptr;
    if (!ok)
        abandon();
    return ok;
}

bool OdlReplacement::put_in_place(std::string* kept)
{
    if (kept)
        kept->clear();
    if (temp_.empty())
        return true;  // written in place: nothing to rename
    struct stat old {};
    // Only a plain file is kept aside: anything else under the name (a
    // directory made since) makes the rename fail, as it should.
    if (kept && ::lstat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        // A second name for the old file, beside it.  The target keeps its
        // name throughout where the file system has links; elsewhere it is
        // moved aside, to be moved back should a later step fail.
        std::string pattern = directory_of(target_);
        if (pattern != "/")
            pattern += '/';
        pattern += '.';
        pattern += leaf_of(target_);
        pattern += ".old.XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0) {
            error_ = errno;
            return false;
        }
        close(fd);
        unlink(pattern.c_str());
        if (::link(target_.c_str(), pattern.c_str()) != 0 && std::rename(target_.c_str(), pattern.c_str()) != 0) {
            error_ = errno;
            return false;
        }
        *kept = pattern;
    }
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
        error_ = errno;
        if (kept && !kept->empty() && put_back(*kept, target_))
            kept->clear();
        return false;
    }
    temp_.clear();
    return true;
}

bool OdlReplacement::commit(bool written, int why)
{
    if (!finish(written, why))
        return false;
    if (!put_in_place(nullptr)) {
        abandon();
        return false;
    }
    done_ = true;
    return true;
}

bool OdlReplacement::commit_all(const std::vector<OdlReplacement*>& files, bool written, int why, size_t* failed)
{
    const int writer_errno = why ? why : errno;
    auto give_up = [&](size_t bad) {
        if (failed)
            *failed = bad;
        for (OdlReplacement* f : files)
            if (!f->done_)
                f->abandon();
        return false;
    };
    for (size_t i = 0; i < files.size(); ++i)
        if (!files[i]->finish(written, writer_errno))
            return give_up(i);
    std::vector<std::string> kept(files.size());
    std::vector<bool> placed(files.size(), false);
    for (size_t i = 0; i < files.size(); ++i) {
        const bool replaces = files[i]->replaces();
        if (files[i]->put_in_place(&kept[i])) {
            placed[i] = replaces;
            continue;
        }
        // The files already in place go back to what they were.
        for (size_t j = i; j-- > 0;) {
            if (!placed[j])
                continue;
            const std::string& target = files[j]->target_;
            if (kept[j].empty())
                unlink(target.c_str());
            else if (put_back(kept[j], target))
                kept[j].clear();
        }
        // The failed file's own second name went in put_in_place; one whose
        // old file could not be put back stays rather than be lost.
        return give_up(i);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        if (!kept[i].empty())
            unlink(kept[i].c_str());
        files[i]->done_ = true;
    }
    return true;
}

std::string OdlReplacement::reason() const
{
    return error_ ? std::strerror(error_) : "";
}

std::string OdlReplacement::left_on_disk() const
{
    if (in_place_)
        return "";
    return had_file_ ? "The file was not changed." : "No file was written.";
}

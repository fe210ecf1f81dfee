// The run's private temporary directory (see ky_temp_dir.h).
//
// The directory is named "quorvel-<pid>-XXXXXX", so that a later run can
// tell whose it is.  It goes at a normal exit, and on SIGINT, SIGTERM and
// SIGHUP through a handler that uses only system calls (no allocation, no
// stdio, no locks); a process bound to it (a running decode) is ended
// first.  A run that could do neither (a crash, SIGKILL) leaves
// it behind; the next start removes such directories of runs no longer
// alive.  Removal never follows a link: entries are unlinked as they are,
// and directories are only entered through O_NOFOLLOW.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "kyl.h"
#include "ky_temp_dir.h"

namespace {

constexpr char kPrefix[] = "quorvel-";

std::string g_dir;
// The same path for the signal handler, which may not touch a std::string,
// and the process that made it (a forked child must not remove it).
char g_dir_c[PATH_MAX];
volatile sig_atomic_t g_owner = 0;
// The process writing into the directory for this run, or 0.
volatile sig_atomic_t g_bound = 0;

struct linux_dirent64_rec {
    unsigned long long d_ino;
    long long d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// Removes what the directory open as dirfd holds, depth directories deep
// at most.  System calls only.  Entries removed while the directory is read
// may hide others from that reading, so it is read again until a reading
// finds nothing left (or nothing more could be removed).
void empty_dir(int dirfd, int depth)
{
    alignas(8) char buf[2048];
    for (int pass = 0; pass < 64; ++pass) {
        if (lseek(dirfd, 0, SEEK_SET) != 0) return;
        bool seen = false, removed = false;
        for (;;) {
            const long n = syscall(SYS_getdents64, dirfd, buf, sizeof buf);
            if (n <= 0) break;
            for (long off = 0; off < n;) {
                const auto* d = reinterpret_cast<const linux_dirent64_rec*>(buf + off);
                off += d->d_reclen;
                const char* name = d->d_name;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
                seen = true;
                if (unlinkat(dirfd, name, 0) == 0) {
                    removed = true;
                    continue;
                }
                if (depth <= 0) continue;
                const int sub = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub < 0) continue;
                empty_dir(sub, depth - 1);
                close(sub);
                if (unlinkat(dirfd, name, AT_REMOVEDIR) == 0) removed = true;
            }
        }
        if (!seen || !removed) return;
    }
}

// Removes the directory `name` of the directory open as parent_fd, with its
// contents, when it is a real directory (not a link) owned by this user.
void remove_own_dir_at(int parent_fd, const char* name)
{
    const int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_uid == geteuid()) {
        empty_dir(fd, 8);
        close(fd);
        unlinkat(parent_fd, name, AT_REMOVEDIR);
        return;
    }
    close(fd);
}

// Removes the directory at `path` with its contents.  Safe in a signal
// handler.
void remove_dir_path_now(const char* path)
{
    // Split at the last '/' into the parent and the leaf, in place copies.
    char parent[PATH_MAX];
    size_t n = 0;
    while (path[n] != '\0') ++n;
    if (n >= sizeof parent) return;
    size_t slash = n;
    while (slash > 0 && path[slash - 1] != '/') --slash;
    if (slash == 0) return;
    for (size_t i = 0; i < slash; ++i) parent[i] = path[i];
    parent[slash > 1 ? slash - 1 : 1] = '\0';
    const int pfd = open(parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (pfd < 0) return;
    remove_own_dir_at(pfd, path + slash);
    close(pfd);
}

// Kills the bound process and waits, a few seconds at most, until it has
// ended, leaving it for its parent's own wait to collect.  Safe in a signal
// handler.
void end_bound_process()
{
    const pid_t pid = g_bound;
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    for (int k = 0; k < 500; ++k) {
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid) return;
        const timespec pause{0, 10'000'000};
        nanosleep(&pause, nullptr);
    }
}

// The private directory's removal, by the process that made it, after the
// process bound to it has ended.  Safe in a signal handler.
void remove_private_dir_now()
{
    if (g_owner == 0 || g_owner != getpid() || g_dir_c[0] == '\0') return;
    end_bound_process();
    remove_dir_path_now(g_dir_c);
}

void remove_private_dir()
{
    remove_private_dir_now();
    g_dir.clear();
    g_dir_c[0] = '\0';
    g_owner = 0;
}

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void on_termination_signal(int sig)
{
    const int saved = errno;
    remove_private_dir_now();
    // Then end as the signal would have ended the program.
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    errno = saved;
    raise(sig);
}

// Installs the handler for the signals that would end the program by
// default; a signal the program ignores or handles otherwise is left so.
void install_signal_cleanup()
{
    for (int sig : kSignals) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL)
            continue;
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = on_termination_signal;
        sigfillset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}

std::string temp_base()
{
    std::string base = "/tmp";
    if (const char* t = std::getenv("TMPDIR"); t != nullptr && *t != '\0') base = t;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base;
}

// The pid in a name "quorvel-<pid>-XXXXXX", or 0 when the name has another
// form.
long pid_of_private_name(const char* name)
{
    const size_t plen = sizeof kPrefix - 1;
    if (std::strncmp(name, kPrefix, plen) != 0) return 0;
    const char* p = name + plen;
    long pid = 0;
    int digits = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p, ++digits) {
        if (digits >= 9) return 0;
        pid = pid * 10 + (*p - '0');
    }
    if (digits == 0 || *p != '-') return 0;
    ++p;
    int tail = 0;
    for (; std::isalnum(static_cast<unsigned char>(*p)); ++p) ++tail;
    return *p == '\0' && tail == 6 ? pid : 0;
}

}  // namespace

const char* KyPrivateTempDir(void)
{
    std::error_code ec;
    if (!g_dir.empty() && g_owner == getpid() && std::filesystem::is_directory(g_dir, ec)) return g_dir.c_str();
    const std::string base = temp_base();
    std::string pattern = base + "/" + kPrefix + std::to_string(getpid()) + "-XXXXXX";
    if (pattern.size() >= sizeof g_dir_c) {
        KylReportError(KY_ERR_FILE, "KyPrivateTempDir: the temporary directory name %s is too long",
                       pattern.c_str());
        return nullptr;
    }
    if (mkdtemp(pattern.data()) == nullptr) {
        KylReportError(KY_ERR_FILE, "KyPrivateTempDir: unable to make a temporary directory in %s: %s",
                       base.c_str(), std::strerror(errno));
        return nullptr;
    }
    static bool registered = false;
    if (!registered) {
        std::atexit(remove_private_dir);
        install_signal_cleanup();
        registered = true;
    }
    g_dir = pattern;
    std::memcpy(g_dir_c, pattern.c_str(), pattern.size() + 1);
    g_owner = getpid();
    return g_dir.c_str();
}

const char* KyPrivateTempDirIfMade(void)
{
    std::error_code ec;
    if (g_dir.empty() || g_owner != getpid() || !std::filesystem::is_directory(g_dir, ec)) return nullptr;
    return g_dir.c_str();
}

int KyRemoveStaleTempDirs(void)
{
    const std::string base = temp_base();
    DIR* d = opendir(base.c_str());
    if (!d) return 0;
    const int base_fd = dirfd(d);
    int removed = 0;
    while (const dirent* e = readdir(d)) {
        const long pid = pid_of_private_name(e->d_name);
        if (pid <= 0 || pid == getpid()) continue;
        struct stat st;
        if (fstatat(base_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != geteuid())
            continue;
        // Only a run that is gone: a pid that answers (or that this user may
        // not signal) is alive.
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        remove_own_dir_at(base_fd, e->d_name);
        if (fstatat(base_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) ++removed;
    }
    closedir(d);
    return removed;
}

void KyBindProcessToTempDir(long pid) { g_bound = sig_atomic_t(pid > 0 ? pid : 0); }

long KyTempDirOwner(const char* dir)
{
    if (!dir) return 0;
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    const size_t cut = d.find_last_of('/');
    return pid_of_private_name(cut == std::string::npos ? d.c_str() : d.c_str() + cut + 1);
}

void KyRemoveDirNow(const char* dir)
{
    if (dir && dir[0] != '\0') remove_dir_path_now(dir);
}

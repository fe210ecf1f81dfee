// The run's private temporary directory leaves nothing behind: not at a
// normal exit, not when a termination signal ends the program (and a
// process writing there for the run is ended first), and what a crashed
// run left is removed at the next start, while the directories of runs
// still alive (and anything that is not such a directory) stay.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ky_temp_dir.h"

namespace fs = std::filesystem;

namespace {

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A process bound to a child's directory, orphaned when the child
        // ends, comes to this one, which sees how it ended.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        fs::create_directories(QUORVEL_TEST_TMP);
        std::string pattern = std::string(QUORVEL_TEST_TMP) + "/tmpdirXXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        const char* old = std::getenv("TMPDIR");
        had_tmpdir_ = old != nullptr;
        if (old)
            old_tmpdir_ = old;
        setenv("TMPDIR", base_.c_str(), 1);
    }
    void TearDown() override
    {
        prctl(PR_SET_CHILD_SUBREAPER, 0);
        if (had_tmpdir_)
            setenv("TMPDIR", old_tmpdir_.c_str(), 1);
        else
            unsetenv("TMPDIR");
        fs::remove_all(base_);
    }

    std::vector<std::string> entries(const std::string& dir) const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir))
            out.push_back(e.path().filename().string());
        return out;
    }

    // A pid that belonged to a process that has ended.
    static pid_t dead_pid()
    {
        const pid_t p = fork();
        if (p == 0)
            _exit(0);
        int status = 0;
        waitpid(p, &status, 0);
        return p;
    }

    std::string base_;
    std::string old_tmpdir_;
    bool had_tmpdir_ = false;
};

// A process writing into the private directory for the run (as a decode
// does), bound to it; it would end by itself only after 20 s.
pid_t start_bound_process()
{
    const pid_t p = fork();
    if (p == 0) {
        alarm(20);
        for (;;)
            pause();
    }
    KyBindProcessToTempDir(p);
    return p;
}

// Whether the bound process `p`, orphaned to this process, was ended (by
// SIGKILL) rather than by its own alarm.
bool bound_process_was_ended(pid_t p)
{
    int status = 0;
    return waitpid(p, &status, 0) == p && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The child makes its directory with a decoded file and a sub-directory in
// it and a process bound to it, says where the directory is and which the
// process, and waits to be ended.
pid_t start_child_with_private_dir(std::string* dir, pid_t* bound)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t p = fork();
    if (p == 0) {
        close(fds[0]);
        const char* d = KyPrivateTempDir();
        if (!d)
            _exit(2);
        std::ofstream(std::string(d) + "/DECODED.IMG") << "samples";
        mkdir((std::string(d) + "/sub").c_str(), 0700);
        std::ofstream(std::string(d) + "/sub/band_2.IMG") << "samples";
        const std::string path = std::to_string(start_bound_process()) + " " + d + "\n";
        if (write(fds[1], path.data(), path.size()) != ssize_t(path.size()))
            _exit(3);
        alarm(30);  // never outlives a test that went wrong
        for (;;)
            pause();
    }
    close(fds[1]);
    char buf[4096];
    ssize_t got = 0, n;
    while ((n = read(fds[0], buf + got, sizeof buf - 1 - size_t(got))) > 0) {
        got += n;
        if (buf[got - 1] == '\n')
            break;
    }
    close(fds[0]);
    const std::string line(buf, got > 0 ? size_t(got - 1) : 0);
    *bound = pid_t(std::atol(line.c_str()));
    *dir = line.substr(std::min(line.size(), line.find(' ') + 1));
    return p;
}

TEST_F(TempDirTest, ATerminationSignalRemovesTheDirectoryAndStillEndsTheProgram)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        std::string dir;
        pid_t bound = 0;
        const pid_t child = start_child_with_private_dir(&dir, &bound);
        ASSERT_GT(child, 0);
        ASSERT_GT(bound, 0);
        EXPECT_EQ(dir.rfind(base_ + "/quorvel-" + std::to_string(child) + "-", 0), 0u) << dir;
        EXPECT_TRUE(fs::exists(dir + "/sub/band_2.IMG"));
        ASSERT_EQ(kill(child, sig), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_TRUE(bound_process_was_ended(bound));
        EXPECT_TRUE(entries(base_).empty());
    }
}

TEST_F(TempDirTest, NormalExitRemovesItButAForkedChildsExitDoesNot)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t p = fork();
    if (p == 0) {
        close(fds[0]);
        const char* d = KyPrivateTempDir();
        if (!d)
            _exit(2);
        const std::string dir = d;
        std::ofstream(dir + "/X.IMG") << "x";
        const pid_t bound = start_bound_process();
        if (write(fds[1], &bound, sizeof bound) != ssize_t(sizeof bound))
            _exit(5);
        const pid_t grandchild = fork();
        if (grandchild == 0)
            std::exit(0);  // runs the exit handlers, in another process
        int status = 0;
        waitpid(grandchild, &status, 0);
        if (!fs::exists(dir + "/X.IMG"))
            _exit(4);
        std::exit(0);
    }
    close(fds[1]);
    pid_t bound = 0;
    const bool told = read(fds[0], &bound, sizeof bound) == ssize_t(sizeof bound);
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(p, &status, 0), p);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(told);
    EXPECT_TRUE(bound_process_was_ended(bound));
    EXPECT_TRUE(entries(base_).empty());
}

TEST_F(TempDirTest, NextStartRemovesOnlyDirectoriesOfRunsThatAreGone)
{
    const std::string gone = "quorvel-" + std::to_string(dead_pid()) + "-Ab12Cd";
    const std::string alive = "quorvel-" + std::to_string(getppid()) + "-Ef34Gh";
    const std::string link = "quorvel-" + std::to_string(dead_pid()) + "-Ij56Kl";
    const std::string file = "quorvel-" + std::to_string(dead_pid()) + "-Mn78Op";
    const std::string other = "quorvel-" + std::to_string(dead_pid()) + "-short";
    const std::string elsewhere = base_ + "/../" + fs::path(base_).filename().string() + "_keep";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere + "/precious.dat") << "keep me";

    fs::create_directories(base_ + "/" + gone + "/sub/deeper");
    std::ofstream(base_ + "/" + gone + "/DECODED.IMG") << "x";
    std::ofstream(base_ + "/" + gone + "/sub/deeper/b.IMG") << "x";
    fs::create_directory_symlink(elsewhere, base_ + "/" + gone + "/sub/to_elsewhere");
    fs::create_directories(base_ + "/" + alive);
    std::ofstream(base_ + "/" + alive + "/DECODED.IMG") << "x";
    fs::create_directory_symlink(elsewhere, base_ + "/" + link);
    std::ofstream(base_ + "/" + file) << "x";
    fs::create_directories(base_ + "/" + other);

    EXPECT_EQ(KyRemoveStaleTempDirs(), 1);
    EXPECT_FALSE(fs::exists(base_ + "/" + gone));
    EXPECT_TRUE(fs::exists(base_ + "/" + alive + "/DECODED.IMG"));
    EXPECT_TRUE(fs::is_symlink(base_ + "/" + link));
    EXPECT_TRUE(fs::is_regular_file(base_ + "/" + file));
    EXPECT_TRUE(fs::is_directory(base_ + "/" + other));
    // Links were removed as links, never followed.
    EXPECT_TRUE(fs::exists(elsewhere + "/precious.dat"));
    fs::remove_all(elsewhere);
}

}  // namespace

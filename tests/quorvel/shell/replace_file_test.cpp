// Every command that writes a file the user named (Save GIF, Save JPEG and
// their As forms, Save and Save As of label/text windows, of the New Label
// and of the FITS label window) replaces an existing file only with a whole
// new one: a write that fails halfway leaves the old file as it was, with
// no temporary file left beside it, and the failure box names the full path
// and the system's reason.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "image_display/image_commands_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string card(const std::string& key, const std::string& value)
{
    std::string c = key;
    c.resize(8, ' ');
    c += "= ";
    c += std::string(20 - std::min<size_t>(20, value.size()), ' ') + value;
    c.resize(80, ' ');
    return c;
}

// A 4 x 3 8-bit FITS image.
std::string small_fits()
{
    std::string h = card("SIMPLE", "T") + card("BITPIX", "8") + card("NAXIS", "2") + card("NAXIS1", "4") +
                    card("NAXIS2", "3");
    std::string end = "END";
    end.resize(80, ' ');
    h += end;
    h.resize(2880, ' ');
    std::string data(12, '\x07');
    data.resize(2880, '\0');
    return h + data;
}

class ReplaceFileTest : public ImageCommandsTest {
protected:
    void SetUp() override
    {
        ImageCommandsTest::SetUp();
        start_cwd_ = fs::current_path();
    }
    void TearDown() override
    {
        fs::current_path(start_cwd_);
        ImageCommandsTest::TearDown();
    }

    // One writer: opens its window (the working directory is dir_), names
    // the target it writes (answering its dialog) and runs the command.
    struct Writer {
        const char* name;
        std::function<WINDOW(ReplaceFileTest&)> open;
        MENU_TAG tag;
        bool dialog;         // the target is chosen in a save dialog
        const char* target;  // leaf in dir_
        const char* error;   // the failure box starts so
    };

    std::vector<Writer> writers()
    {
        auto image = [](ReplaceFileTest& t) {
            std::vector<unsigned char> px(80 * 80);
            for (size_t i = 0; i < px.size(); ++i)
                px[i] = static_cast<unsigned char>((i * 7919u) >> 3);
            return t.open8("pic.img", 80, 80, px);
        };
        auto text = [](ReplaceFileTest& t) {
            return t.text_window(t.bundle(t.write("notes.txt", std::string(300, 'n') + "\n")));
        };
        auto new_label = [](ReplaceFileTest& t) {
            t.send_command(t.task_, 1067);
            return xvtq::find_window(QL_WIN_NEW_LABEL);
        };
        auto fits = [](ReplaceFileTest& t) {
            xvtq::answer_file_open(t.write("f.fits", small_fits()));
            t.send_command(t.task_, 1066);
            return xvtq::find_window(QL_WIN_NEW_LABEL);
        };
        return {
            {"Save GIF", image, 1024, false, "pic.GIF", "Save gif - Could not write gif to disk: "},
            {"Save GIF As", image, 1025, true, "as.gif", "Save gif - Could not write gif to disk: "},
            {"Save JPEG", image, 1062, false, "pic.JPG", "Save jpg - Could not write jpg to disk: "},
            {"Save JPEG As", image, 1063, true, "as.jpg", "Save jpg - Could not write jpg to disk: "},
            {"label Save", text, 1004, false, "notes.txt", "Save - error writing \""},
            {"label Save As", text, 1005, true, "as.lbl", "Save - error writing \""},
            {"New Label", new_label, 1005, true, "new.lbl", "Save - error writing \""},
            {"FITS label", fits, 1005, true, "f.lbl", "Save - error writing \""},
        };
    }

    // Runs the writer's command over an existing target (Replace answered)
    // or, with `replacing` false, where nothing is asked.
    void run(const Writer& c, WINDOW w, bool replacing = true)
    {
        if (c.dialog)
            xvtq::answer_file_save(path(c.target));
        if (replacing)
            xvtq::answer_ask(1);
        ASSERT_TRUE(xvtq::menu(w, c.tag));
        xvtq::pump();
    }

    // Every writer run over an existing file while files may grow to 24
    // bytes only; the limit is the process's own, SIGXFSZ as start-up left it.
    void fail_every_writer_under_a_limit()
    {
        fs::current_path(dir_);
        for (const Writer& c : writers()) {
            SCOPED_TRACE(c.name);
            xvtq::clear_log();
            const WINDOW w = c.open(*this);
            ASSERT_NE(w, NULL_WIN);
            // The old file: not the text shown for the label Save, which
            // saves over the file it shows.
            const std::string target = path(c.target);
            const std::string old = c.tag == 1004 ? read(target) : "OLD FILE\n";
            if (c.tag != 1004)
                write(c.target, old);
            ASSERT_EQ(chmod(target.c_str(), 0640), 0);
            const std::vector<std::string> before = listing(dir_);

            struct rlimit saved {};
            ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
            struct rlimit small = saved;
            small.rlim_cur = 24;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
            run(c, w);
            setrlimit(RLIMIT_FSIZE, &saved);

            EXPECT_EQ(read(target), old);
            struct stat st {};
            ASSERT_EQ(stat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0640u);
            EXPECT_EQ(listing(dir_), before) << "a temporary file was left";
            ASSERT_EQ(errors().size(), 1u);
            const std::string e = errors()[0];
            EXPECT_EQ(e.rfind(c.error, 0), 0u) << e;
            EXPECT_NE(e.find(target), std::string::npos) << e;
            EXPECT_NE(e.find(std::strerror(EFBIG)), std::string::npos) << e;
            EXPECT_TRUE(e.ends_with("\nThe file was not changed.")) << e;

            // Where no file stood, the box says that none was written (the
            // label Save always writes over the file it shows).
            if (c.tag != 1004) {
                ASSERT_EQ(unlink(target.c_str()), 0);
                xvtq::clear_log();
                ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
                run(c, w, false);
                setrlimit(RLIMIT_FSIZE, &saved);
                EXPECT_FALSE(fs::exists(target));
                EXPECT_TRUE(xvtq::texts(xvtq::Modal::Ask).empty());
                ASSERT_EQ(errors().size(), 1u);
                EXPECT_EQ(errors()[0].rfind(c.error, 0), 0u) << errors()[0];
                EXPECT_NE(errors()[0].find(std::strerror(EFBIG)), std::string::npos) << errors()[0];
                EXPECT_TRUE(errors()[0].ends_with("\nNo file was written.")) << errors()[0];
                write(c.target, old);
                ASSERT_EQ(chmod(target.c_str(), 0640), 0);
            }
            EXPECT_EQ(listing(dir_), before) << "a temporary file was left";
            xvt_vobj_destroy(w);
            xvtq::pump();
        }
    }

    static std::vector<std::string> listing(const std::string& dir)
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path start_cwd_;
};

// Under a file-size limit (ulimit -f) every writer fails past its first 24
// bytes.  The viewer runs its own start-up in a process of its own that
// begins as a shell starts a program, with SIGXFSZ at its default (which
// ends the process): it must stay, report each failure and leave each old
// file as it was, with no temporary file beside it.  The child is this
// test run again in the parent's directory.
TEST_F(ReplaceFileTest, AWriteThatFailsHalfwayLeavesTheOldFileAsItWas)
{
    if (const char* parent_dir = std::getenv("QUORVEL_FSIZE_CHILD_DIR")) {
        dir_ = parent_dir;
        fail_every_writer_under_a_limit();
        return;
    }
    const std::string test = std::string(::testing::UnitTest::GetInstance()->current_test_suite()->name()) + "." +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string filter = "--gtest_filter=" + test;
    const std::string child_dir = "QUORVEL_FSIZE_CHILD_DIR=" + dir_;
    std::vector<std::string> env_store{child_dir};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QUORVEL_FSIZE_CHILD_DIR=", 24) != 0)
            env_store.emplace_back(*e);
    std::vector<char*> env;
    for (std::string& e : env_store)
        env.push_back(e.data());
    env.push_back(nullptr);
    std::string exe = "/proc/self/exe";
    char* const argv[] = {exe.data(), const_cast<char*>(filter.c_str()), nullptr};

    posix_spawnattr_t attr;
    ASSERT_EQ(posix_spawnattr_init(&attr), 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    ASSERT_EQ(posix_spawnattr_setsigdefault(&attr, &defaults), 0);
    ASSERT_EQ(posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF), 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, exe.c_str(), nullptr, &attr, argv, env.data());
    posix_spawnattr_destroy(&attr);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "the viewer was ended by " << strsignal(WTERMSIG(status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's checks failed (its output is above)";

    // Seen from outside as well: every old file whole, no temporary left.
    for (const Writer& c : writers()) {
        SCOPED_TRACE(c.name);
        const std::string old = c.tag == 1004 ? std::string(300, 'n') + "\n" : "OLD FILE\n";
        EXPECT_EQ(read(path(c.target)), old);
    }
    for (const std::string& leaf : listing(dir_))
        EXPECT_NE(leaf.front(), '.') << "a temporary file was left: " << leaf;
}

TEST_F(ReplaceFileTest, AWholeWriteReplacesTheFileAndKeepsItsMode)
{
    fs::current_path(dir_);
    for (const Writer& c : writers()) {
        SCOPED_TRACE(c.name);
        xvtq::clear_log();
        const WINDOW w = c.open(*this);
        ASSERT_NE(w, NULL_WIN);
        const std::string target = path(c.target);
        if (c.tag != 1004)
            write(c.target, "OLD FILE\n");
        ASSERT_EQ(chmod(target.c_str(), 0604), 0);
        struct stat old {};
        ASSERT_EQ(stat(target.c_str(), &old), 0);
        const std::vector<std::string> before = listing(dir_);
        run(c, w);
        EXPECT_TRUE(errors().empty()) << (errors().empty() ? "" : errors()[0]);
        EXPECT_GT(read(target).size(), 24u);
        struct stat st {};
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_NE(st.st_ino, old.st_ino) << "the new file was not put in the old one's place";
        EXPECT_EQ(st.st_mode & 07777, 0604u);
        EXPECT_EQ(listing(dir_), before);
        xvt_vobj_destroy(w);
        xvtq::pump();
    }
}

// A checksum of a file's bytes (FNV-1a, 64 bits).
uint64_t digest(const std::string& bytes)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// Escape, or the close button, on "already exists. Replace existing file?"
// is the user backing out: the old file keeps its bytes and nothing is
// written beside it.
TEST_F(ReplaceFileTest, EscapeOrCloseOnTheReplaceQuestionKeepsTheFile)
{
    fs::current_path(dir_);
    for (const Writer& c : writers())
        for (bool escape : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (escape ? ", Escape" : ", close button"));
            xvtq::clear_log();
            const WINDOW w = c.open(*this);
            ASSERT_NE(w, NULL_WIN);
            const std::string target = path(c.target);
            if (c.tag != 1004)
                write(c.target, "OLD FILE\n");
            const uint64_t before = digest(read(target));
            const std::vector<std::string> names = listing(dir_);
            if (c.dialog)
                xvtq::answer_file_save(target);
            if (escape)
                xvtq::answer_ask_escape();
            else
                xvtq::answer_ask_close();
            ASSERT_TRUE(xvtq::menu(w, c.tag));
            xvtq::pump();
            const auto asked = xvtq::texts(xvtq::Modal::Ask);
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_NE(asked[0].find("already exists. Replace existing file?"), std::string::npos) << asked[0];
            EXPECT_EQ(digest(read(target)), before) << "the old file was replaced";
            EXPECT_EQ(listing(dir_), names);
            EXPECT_TRUE(errors().empty()) << errors().front();
            xvt_vobj_destroy(w);
            xvtq::pump();
        }
}

// A target that cannot be made: the box names the full path and the reason.
TEST_F(ReplaceFileTest, AnUnopenableTargetIsNamedWithTheReason)
{
    const WINDOW w = open8("pic.img", 8, 8, std::vector<unsigned char>(64, 9));
    ASSERT_NE(w, NULL_WIN);
    const std::string missing = dir_ + "/no/such/dir/out.gif";
    xvtq::answer_file_save(missing);
    ASSERT_TRUE(xvtq::menu(w, 1025));
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], "Save gif - could not open file for write: " + missing + ": " + std::strerror(ENOENT) +
                               "\nNo file was written.");

    const WINDOW t = text_window(bundle(write("n.txt", "text\n")));
    xvtq::clear_log();
    xvtq::answer_file_save(missing);
    ASSERT_TRUE(xvtq::menu(t, 1005));
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], "Save - Unable to open file for writing: " + missing + ": " + std::strerror(ENOENT) +
                               "\nNo file was written.");

    // A file that may not be written stays as it was, and the box says so.
    if (geteuid() != 0) {
        const std::string locked = write("locked.gif", "OLD FILE\n");
        ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
        xvtq::clear_log();
        xvtq::answer_file_save(locked);
        xvtq::answer_ask(1);
        ASSERT_TRUE(xvtq::menu(w, 1025));
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_TRUE(errors()[0].ends_with("\nThe file was not changed.")) << errors()[0];
        EXPECT_EQ(read(locked), "OLD FILE\n");
    }
}

// A directory, a FIFO or a device under the name a save would write: no
// saved file can replace it.  Every writer refuses it at once, in one box
// naming it and what it is, before any question, and leaves it alone (a
// FIFO is not opened, which would wait for a reader).
TEST_F(ReplaceFileTest, WhatNoFileCanReplaceIsRefusedBeforeAnyQuestion)
{
    fs::current_path(dir_);
    alarm(120);
    for (const Writer& c : writers()) {
        // The label Save writes the file it shows, never another name.
        if (c.tag == 1004)
            continue;
        for (const char* kind : {"a directory", "a FIFO", "a character device"}) {
            SCOPED_TRACE(std::string(c.name) + " over " + kind);
            xvtq::clear_log();
            const WINDOW w = c.open(*this);
            ASSERT_NE(w, NULL_WIN);
            std::string target = path(c.target);
            const std::string kind_text = kind;
            if (kind_text == "a directory") {
                fs::create_directory(target);
                write(std::string(c.target) + "/inside", "keep\n");
            } else if (kind_text == "a FIFO") {
                ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
            } else if (c.dialog) {
                target = "/dev/null";
            } else {
                ASSERT_EQ(symlink("/dev/null", target.c_str()), 0);
            }
            const std::vector<std::string> names = listing(dir_);
            if (c.dialog)
                xvtq::answer_file_save(target);
            ASSERT_TRUE(xvtq::menu(w, c.tag));
            xvtq::pump();
            EXPECT_TRUE(xvtq::texts(xvtq::Modal::Ask).empty()) << xvtq::texts(xvtq::Modal::Ask)[0];
            ASSERT_EQ(errors().size(), 1u);
            const std::string shown = c.dialog ? target : fs::canonical(dir_).string() + "/" + c.target;
            EXPECT_EQ(errors()[0].substr(errors()[0].find(" - ")),
                      " - \"" + shown + "\" is " + kind +
                          ", not a file: a saved file cannot replace it.\nNo file was written; choose another name.");
            EXPECT_EQ(listing(dir_), names);
            if (kind_text == "a directory") {
                EXPECT_EQ(read(target + "/inside"), "keep\n");
            }
            EXPECT_TRUE(fs::is_character_file("/dev/null"));
            fs::remove_all(path(c.target));
            xvt_vobj_destroy(w);
            xvtq::pump();
        }
    }
    alarm(0);
}

}  // namespace

// The help hooks: opening the help file on the first request, and the
// locate loop when it is not where the toolkit looks.
#include <algorithm>

#include "shell_fixture.h"

namespace {

class HelpTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // Only the default directory may hold the help file in these tests.
        for (const char* var : {"HELP", "XVTPATH"}) {
            if (const char* v = std::getenv(var))
                saved_.emplace_back(var, v);
            unsetenv(var);
        }
    }
    void TearDown() override
    {
        ShellTest::TearDown();
        for (const auto& [var, value] : saved_)
            setenv(var.c_str(), value.c_str(), 1);
    }

    std::string dir_with_help()
    {
        const std::string dir = scratch_dir();
        std::filesystem::copy_file(QUORVEL_HELP_FILE, dir + "/quorvel.html");
        return dir;
    }

    // A plain window whose handler counts the help requests it receives.
    WINDOW counting_window()
    {
        static const XVT_RES_WIN def = {kCountingRid, W_DOC, {20, 20, 120, 220}, "counting",
                                        WSF_CLOSE, 0, nullptr, 0};
        EXPECT_TRUE(xvt_res_register_window(&def));
        handled_ = 0;
        return xvt_win_create_res(kCountingRid, xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN), -1,
                                  counting_eh, 0);
    }
    static int handled_;

private:
    static constexpr long kCountingRid = 9002;
    static long counting_eh(WINDOW, EVENT* ev)
    {
        if (ev->type == E_HELP || ev->type == E_COMMAND)
            ++handled_;
        return 0;
    }

public:

private:
    std::vector<std::pair<std::string, std::string>> saved_;
};
int HelpTest::handled_ = 0;

TEST_F(HelpTest, FirstHelpCommandOpensHelpFromDefaultDirectoryWithoutDialog)
{
    xvtq::set_default_dir(dir_with_help());
    const WINDOW task = start();
    ASSERT_EQ(xd_help_info, nullptr) << "help opens on first use, not at start";
    ASSERT_TRUE(xvtq::menu(task, M_HELP_FIRST));
    EXPECT_NE(xd_help_info, nullptr);
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::FileOpen).empty());

    // From now on the help system takes help requests before any window.
    const WINDOW w = counting_window();
    ASSERT_TRUE(xvtq::help(w));
    EVENT help_cmd = command(M_HELP_LAST);
    xvtq::send(w, help_cmd);
    EXPECT_EQ(handled_, 0);

    // Closing the task window closes the help file.
    xvt_app_destroy();
    EXPECT_EQ(xd_help_info, nullptr);
}

TEST_F(HelpTest, MissingHelpCancelledPassesRequestToWindowAndAsksAgainNextTime)
{
    xvtq::set_default_dir(scratch_dir());
    start();
    const WINDOW w = counting_window();
    xvtq::answer_file_open_status(FL_CANCEL);
    ASSERT_TRUE(xvtq::help(w));
    EXPECT_EQ(xd_help_info, nullptr);
    EXPECT_EQ(xvtq::texts(xvtq::Modal::FileOpen),
              std::vector<std::string>{"Please Find and Open help file..."});
    EXPECT_EQ(handled_, 1);

    xvtq::answer_file_open_status(FL_CANCEL);
    EVENT help_cmd = command(M_HELP_FIRST);
    xvtq::send(w, help_cmd);
    EXPECT_EQ(xvtq::texts(xvtq::Modal::FileOpen).size(), 2u);
    EXPECT_EQ(handled_, 2);
    EXPECT_TRUE(xvtq::app_running());
}

TEST_F(HelpTest, LocateLoopRefusesBadChoicesUntilAHelpFileIsChosen)
{
    const std::string empty = scratch_dir();
    const std::string elsewhere = dir_with_help();
    xvtq::set_default_dir(empty);
    const WINDOW task = start();

    xvtq::answer_file_open(empty + "/nothing-here.html");  // unreadable
    xvtq::answer_error();
    xvtq::answer_file_open(elsewhere);                     // a directory
    xvtq::answer_error();
    xvtq::answer_file_open(elsewhere + "/quorvel.html");   // the help file
    ASSERT_TRUE(xvtq::menu(task, M_HELP_FIRST));

    EXPECT_NE(xd_help_info, nullptr);
    EXPECT_EQ(xvtq::texts(xvtq::Modal::Error),
              (std::vector<std::string>{"Help file is unreadable, please choose another.",
                                        "Invalid help file, please choose another."}));
    EXPECT_EQ(xvtq::texts(xvtq::Modal::FileOpen).size(), 3u);
    EXPECT_EQ(xvtq::pending_answers(), 0);
}

TEST_F(HelpTest, OrdinaryEventsPassWhileHelpIsClosed)
{
    xvtq::set_default_dir(scratch_dir());
    start();
    EVENT ev{};
    ev.type = E_UPDATE;
    EXPECT_EQ(xdHelpHook(nullptr, xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN), &ev), 1);
    EXPECT_TRUE(xvtq::log().empty());
}

// Associations made while the help file is closed wait in a queue that
// grows by 50 slots; a window's destroy frees its slots for reuse.
TEST_F(HelpTest, AssociationsQueueWhileHelpIsClosed)
{
    xvtq::set_default_dir(scratch_dir());
    start();
    const WINDOW a = 501, b = 502;  // only compared, never used as windows
    xdSetHelpAssoc(a, 1, 10, xd_CTRL);
    EXPECT_EQ(xd_list_size, 50);
    EXPECT_EQ(xd_next_slot, 1);
    xdSetHelpAssoc(b, 2, 20, xd_CNTR);
    xdSetHelpAssoc(a, 1076, 30, xd_MENU);
    EXPECT_EQ(xd_next_slot, 3);

    xdRemoveHelpAssoc(a);  // slots 0 and 2; the last freed is next
    EXPECT_EQ(xd_next_slot, 2);
    for (int k = 0; k < 49; ++k)  // slot 2, then 3..49, then 0: the queue is full
        xdSetHelpAssoc(b, k, k, xd_CNTR);
    EXPECT_EQ(xd_list_size, 50);
    EXPECT_EQ(xd_next_slot, -1);
    xdSetHelpAssoc(b, 99, 99, xd_CNTR);
    EXPECT_EQ(xd_list_size, 100);
    EXPECT_EQ(xd_next_slot, 51);

    xdCleanupHelp();
    EXPECT_EQ(xd_list_size, 0);
}

}  // namespace

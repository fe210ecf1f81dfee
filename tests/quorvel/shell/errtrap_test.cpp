// The toolkit error trap and the out-of-memory end of the program.
#include <cstdio>

#include "shell_fixture.h"

namespace {

const XVT_ERRID kNoMemory = XVT_ERRID_MAKE(5, 1, 7);
const char kTrappedReport[] = "Trapped Error\nOut of Memory\nprogram aborting\nincrease available memory";

std::vector<xvtq::TimerInfo> timers_of(WINDOW w)
{
    std::vector<xvtq::TimerInfo> out;
    for (const auto& t : xvtq::timers())
        if (t.win == w)
            out.push_back(t);
    return out;
}

TEST_F(ShellTest, OutOfMemoryReportNamesThePlaceAndEndsApplication)
{
    start();
    xvtq::answer_error();
    // Callers may hand over a text they built (char*), as well as a literal.
    char place[] = "Open Object - allocating generic state";
    void (*const report)(char*) = ql_error_no_memory;
    report(place);
    EXPECT_EQ(xvtq::texts(xvtq::Modal::Error),
              std::vector<std::string>{"Open Object - allocating generic state\nOut of Memory\n"
                                       "program aborting\nincrease available memory"});
    EXPECT_FALSE(xvtq::app_running());
}

TEST_F(ShellTest, TwoShortagesInARowStartOneReportTimerThenEndTheProgram)
{
    const WINDOW task = start();
    ASSERT_EQ(xvtq::deliver_error(XVT_ESEV_ERROR, kNoMemory, "no memory"), 1);
    ASSERT_EQ(xvtq::deliver_error(XVT_ESEV_ERROR, kNoMemory, "no memory again"), 1);
    EXPECT_EQ(qlerrmjr, 5);
    EXPECT_EQ(qlerrmnr, 1);
    const auto armed = xvtq::timers();
    ASSERT_EQ(armed.size(), 1u);
    EXPECT_EQ(armed[0].interval_ms, 500);
    EXPECT_EQ(armed[0].id, qlerrtime);
    EXPECT_TRUE(xvtq::log().empty()) << "nothing is shown inside the failing call";

    xvtq::answer_error();
    xvtq::advance_ms(499);
    EXPECT_TRUE(xvtq::app_running());
    xvtq::advance_ms(1);
    EXPECT_EQ(xvtq::texts(xvtq::Modal::Error), std::vector<std::string>{kTrappedReport});
    EXPECT_FALSE(xvtq::app_running());
    EXPECT_EQ(qlerrtime, 0);
    EXPECT_EQ(qlerrmjr, 0);
    EXPECT_TRUE(timers_of(task).empty());
}

// The report must not depend on the image window that was drawn last still
// being open when the timer fires.
TEST_F(ShellTest, ShortageReportedAfterLastImageWindowHasGone)
{
    const WINDOW task = start();
    show_about_quorvel(task);  // stands in for an image window
    qlerrwin = xvtq::find_window(104);
    xvt_vobj_destroy(qlerrwin);
    ASSERT_FALSE(xvt_vobj_is_valid(qlerrwin));

    xvtq::deliver_error(XVT_ESEV_ERROR, kNoMemory, "no memory");
    ASSERT_EQ(timers_of(task).size(), 1u);
    xvtq::answer_error();
    xvtq::advance_ms(500);
    EXPECT_EQ(xvtq::texts(xvtq::Modal::Error), std::vector<std::string>{kTrappedReport});
    EXPECT_FALSE(xvtq::app_running());
}

// The report's timer fires while File Open waits in its question (a file
// without a label, to be opened as text): the program ends only once the
// command has finished with its windows, not under it.
TEST_F(ShellTest, ShortageReportedInsideAQuestionEndsTheProgramAfterTheCommand)
{
    const WINDOW task = start();
    const std::string dir = scratch_dir();
    const std::string text = dir + "/notes.txt";
    FILE* f = std::fopen(text.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("plain words\n", f);
    std::fclose(f);
    bool running_inside = false, task_whole_inside = false;
    xvtq::during_questions([&](const std::string&) {
        xvtq::deliver_error(XVT_ESEV_ERROR, kNoMemory, "no memory");
        xvtq::answer_error();
        xvtq::advance_ms(500);
        running_inside = xvtq::app_running();
        task_whole_inside = xvt_vobj_is_valid(task);
    });
    xvtq::answer_ask(0);  // OK: open it as text
    cmdline_fname = text;
    ASSERT_TRUE(xvtq::menu(task, 1007));
    xvtq::pump();
    EXPECT_EQ(xvtq::texts(xvtq::Modal::Error), std::vector<std::string>{kTrappedReport});
    EXPECT_TRUE(running_inside) << "the program ended inside the question";
    EXPECT_TRUE(task_whole_inside);
    EXPECT_FALSE(xvtq::app_running()) << "the program did not end after the command";
    EXPECT_TRUE(xvtq::windows().empty());
    EXPECT_EQ(qlerrtime, 0);
}

TEST_F(ShellTest, ErrorsOtherThanShortageAreHandledQuietly)
{
    start();
    struct Row {
        int severity;
        XVT_ERRID id;
        int answer;
        int major;  // expected qlerrmjr afterwards
    };
    const Row rows[] = {
        {XVT_ESEV_ERROR, 0, 1, 0},                            // no id
        {XVT_ESEV_WARNING, XVT_ERRID_MAKE(4, 2, 1), 1, 4},    // another class
        {XVT_ESEV_ERROR, XVT_ERRID_MAKE(5, 2, 1), 1, 5},      // class 5 but not memory
    };
    for (const Row& r : rows) {
        qlerrmjr = 0;
        EXPECT_EQ(xvtq::deliver_error(r.severity, r.id, "x"), r.answer) << r.id;
        EXPECT_EQ(qlerrmjr, r.major) << r.id;
        EXPECT_TRUE(xvtq::timers().empty()) << r.id;
    }
    xvtq::advance_ms(2000);
    EXPECT_TRUE(xvtq::app_running());
    EXPECT_TRUE(xvtq::log().empty());
}

// A fatal error is the toolkit's to end with; the handler declines it and
// keeps nothing.
TEST_F(ShellTest, FatalErrorIsDeclinedAndNothingElse)
{
    start();
    xvtq::auto_dismiss_messages(true);  // the toolkit's own fatal box
    EXPECT_EQ(xvtq::deliver_error(XVT_ESEV_FATAL, kNoMemory, "fatal"), 0);
    EXPECT_EQ(qlerrid, 0u);
    EXPECT_EQ(qlerrmjr, 0);
    EXPECT_EQ(qlerrtime, 0);
}

}  // namespace

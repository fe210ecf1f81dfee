// Start-up, the task window, the main menu and its dispatcher.
#include <algorithm>
#include <unistd.h>

#include "menu_ops.h"
#include "shell_fixture.h"

namespace {

// The items that act on a shown product start disabled on the task window,
// and so do the Edit items although its creation enabled them first.
const MENU_TAG kStartDisabled[] = {1008, 1024, 1025, 1042, 1027, 1023, 1028, 1050, 1052, 1051,
                                   1047, 1048, 1053, 1056, 1062, 1063, 32041, 32042, 32043,
                                   32044, 32045, 32046, 32047};
const MENU_TAG kStartEnabled[] = {1007, 1011, 1030, 1060, 1061, 1066, 1067, 1076};

TEST_F(ShellTest, StartWithoutArgumentShowsTaskWindowWithStartMenuAndNoDialog)
{
    const WINDOW task = start();
    ASSERT_TRUE(xvt_vobj_is_valid(task));
    EXPECT_TRUE(xvtq::app_running());
    EXPECT_TRUE(cmdline_fname.empty());
    EXPECT_TRUE(xvtq::log().empty()) << "no file dialog or message at start-up";

    for (MENU_TAG tag : kStartDisabled) {
        EXPECT_TRUE(xvtq::menu_exists(task, tag)) << tag;
        EXPECT_FALSE(xvtq::menu_enabled(task, tag)) << tag;
    }
    for (MENU_TAG tag : kStartEnabled)
        EXPECT_TRUE(xvtq::menu_enabled(task, tag)) << tag;

    xvtq::WinInfo info;
    ASSERT_TRUE(xvtq::info(task, &info));
    EXPECT_EQ(info.title.rfind("Quorvel ", 0), 0u) << info.title;
}

TEST_F(ShellTest, StartUpRecordsProcessWideValues)
{
    Ky_profile.dst_format_for_ASCII_src = KY_ASCII_INTERCHANGE_FORMAT;
    Ky_profile.dst_format_for_binary_src = KY_BINARY_INTERCHANGE_FORMAT;
    browser_count = 1;
    browse_continue_win = 77;
    start();
    EXPECT_EQ(old_ascii_format, KY_ASCII_INTERCHANGE_FORMAT);
    EXPECT_EQ(old_binary_format, KY_BINARY_INTERCHANGE_FORMAT);
    EXPECT_EQ(browser_count, 0);
    EXPECT_EQ(browse_continue_win, NULL_WIN);

    char cwd[QL_PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(directory, std::string(cwd) + "/");
    EXPECT_TRUE(ql_start_dir_problem.empty());

    // A view that changed the profile for its own reads gives it back.
    Ky_profile.dst_format_for_ASCII_src = KY_BINARY_INTERCHANGE_FORMAT;
    ql_restore_profile();
    EXPECT_EQ(Ky_profile.dst_format_for_ASCII_src, KY_ASCII_INTERCHANGE_FORMAT);
    Ky_profile.dst_format_for_ASCII_src = KY_BINARY_INTERCHANGE_FORMAT;
}

// A path longer than 254 characters must reach the opener whole, or another
// file would be opened; it opens without the file dialog.
TEST_F(ShellTest, StartWithLongArgumentKeepsWholePathAndAsksForNoFile)
{
    const std::string dir = scratch_dir();
    std::string path = dir + "/" + std::string(300, 'p') + ".img";
    xvtq::auto_dismiss_messages(true);
    start({path});

    EXPECT_TRUE(xvtq::texts(xvtq::Modal::FileOpen).empty());
    if (!open_object) {
        EXPECT_EQ(cmdline_fname, path);
    } else {
        // The opener ran at creation: its complaint names the whole file.
        const auto errors = xvtq::texts(xvtq::Modal::Error);
        const bool named = std::any_of(errors.begin(), errors.end(), [&](const std::string& t) {
            return t.find(std::string(300, 'p') + ".img") != std::string::npos;
        });
        EXPECT_TRUE(named);
    }
}

TEST_F(ShellTest, StartInRemovedDirectoryReportsMissingStartDirectory)
{
    char cwd[QL_PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string gone = scratch_dir();
    ASSERT_EQ(chdir(gone.c_str()), 0);
    ASSERT_EQ(rmdir(gone.c_str()), 0);
    xvtq::answer_error();
    start();
    ASSERT_EQ(chdir(cwd), 0);

    EXPECT_TRUE(directory.empty());
    const auto errors = xvtq::texts(xvtq::Modal::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Start-up - no start directory", 0), 0u) << errors[0];
    EXPECT_TRUE(xvtq::app_running());
}

TEST_F(ShellTest, UnlistedTagsDoNothing)
{
    const WINDOW task = start();
    const size_t windows_before = xvtq::windows().size();
    for (MENU_TAG tag : {1055L, 1006L, 1009L, 1029L, 1065L, 1075L, 1077L, 999L, 0L}) {
        EVENT ev = command(tag);
        xvtq::send(task, ev);
        xvtq::pump();
        EXPECT_TRUE(xvtq::app_running()) << tag;
        EXPECT_EQ(xvtq::windows().size(), windows_before) << tag;
        EXPECT_TRUE(xvtq::log().empty()) << tag;
    }
}

TEST_F(ShellTest, QuitWithoutQuestionEndsApplication)
{
    start();
    ASSERT_TRUE(xvtq::quit(false));
    xvtq::pump();
    EXPECT_FALSE(xvtq::app_running());
    EXPECT_TRUE(xvtq::log().empty()) << "nothing is asked";
}

// A quit that only asks is allowed; the toolkit then ends the application.
TEST_F(ShellTest, QuitAsQuestionIsAllowedWithoutAsking)
{
    start();
    ASSERT_TRUE(xvtq::quit(true));
    xvtq::pump();
    EXPECT_FALSE(xvtq::app_running());
    EXPECT_TRUE(xvtq::log().empty());
}

TEST_F(ShellTest, QuitCommandAndCloseBoxEndApplication)
{
    WINDOW task = start();
    ASSERT_TRUE(xvtq::menu(task, 1011));
    xvtq::pump();
    EXPECT_FALSE(xvtq::app_running());

    task = start();
    ASSERT_TRUE(xvtq::close(task));
    xvtq::pump();
    EXPECT_FALSE(xvtq::app_running());
}

TEST_F(ShellTest, AboutOpensModelessAndClosesByButtonOrCloseBox)
{
    const WINDOW task = start();
    ASSERT_TRUE(xvtq::menu(task, 1076));
    WINDOW about = xvtq::find_window(104);
    ASSERT_TRUE(xvt_vobj_is_valid(about));
    xvtq::WinInfo info;
    ASSERT_TRUE(xvtq::info(about, &info));
    EXPECT_EQ(info.type, WD_MODELESS);
    EXPECT_EQ(xvtq::text(about, 2).rfind("Quorvel ", 0), 0u);
    ASSERT_TRUE(xvtq::press(about, 1));
    EXPECT_FALSE(xvt_vobj_is_valid(about));

    show_about_quorvel(task);
    about = xvtq::find_window(104);
    ASSERT_TRUE(xvtq::close(about));
    EXPECT_FALSE(xvt_vobj_is_valid(about));
    EXPECT_TRUE(xvtq::app_running());
}

// The product windows pass their commands here with their own window.
TEST_F(ShellTest, CloseCommandClosesTheWindowThatGotIt)
{
    const WINDOW task = start();
    show_about_quorvel(task);
    const WINDOW other = xvtq::find_window(104);
    ASSERT_TRUE(xvt_vobj_is_valid(other));
    EVENT ev = command(1008);
    do_WIN_MENUBAR(other, &ev);
    EXPECT_FALSE(xvt_vobj_is_valid(other));
    EXPECT_TRUE(xvt_vobj_is_valid(task));
}

TEST_F(ShellTest, DefaultFontIsCourier12)
{
    XVT_FNTID font = nullptr;
    set_default_font(&font);
    ASSERT_NE(font, nullptr);
    char family[32];
    xvt_font_get_family(font, family, sizeof family);
    EXPECT_STREQ(family, "courier");
    EXPECT_EQ(xvt_font_get_size(font), 12);
    xvt_font_destroy(font);
}

}  // namespace

namespace {

// Notes, warnings and errors of the label and object access libraries reach
// the user once the program has started, in one box per user action: the
// worst kind decides the box, the texts in order, a report repeated at once
// shown once.  Reports made outside any event wait for the next one, or for
// whoever shows them.
std::vector<std::string>* g_posts = nullptr;
long reporting_eh(WINDOW, EVENT* ev)
{
    if (ev->type == E_USER)
        for (size_t i = 0; i + 1 < g_posts->size(); i += 2)
            OdlPostMessage(std::stoi((*g_posts)[i]), (*g_posts)[i + 1].c_str());
    return 0;
}

TEST_F(ShellTest, LibraryMessagesOfOneActionShareOneBox)
{
    static const XVT_RES_WIN def = {9102, W_DOC, {100, 100, 200, 300}, "reports", 0, 0, nullptr, 0};
    ASSERT_TRUE(xvt_res_register_window(&def));
    const WINDOW task = start();
    const std::string N = std::to_string(ODL_MESSAGE_NOTE), W = std::to_string(ODL_MESSAGE_WARNING),
                      E = std::to_string(ODL_MESSAGE_ERROR);
    struct Case {
        std::vector<std::string> posts;  // kind, text, kind, text ...
        xvtq::Modal box;
        std::string text;
    } cases[] = {
        {{N, "Unable to find included file: FMT.FMT"}, xvtq::Modal::Note, "Unable to find included file: FMT.FMT"},
        {{N, "a", W, "b", N, "c"}, xvtq::Modal::Warning, "a\nb\nc"},
        {{W, "short", E, "failed", E, "failed", N, "note", E, "failed"}, xvtq::Modal::Error,
         "short\nfailed\nnote\nfailed"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.text);
        g_posts = &c.posts;
        xvtq::clear_log();
        const WINDOW w = xvt_win_create_res(9102, task, -1, reporting_eh, 0);
        ASSERT_NE(w, NULL_WIN);
        EVENT ev{};
        ev.type = E_USER;
        xvtq::auto_dismiss_messages(true);
        xvtq::send(w, ev);
        xvtq::auto_dismiss_messages(false);
        ASSERT_EQ(xvtq::log().size(), 1u);
        EXPECT_EQ(xvtq::log()[0].kind, c.box);
        EXPECT_EQ(xvtq::log()[0].text, c.text);
        xvt_vobj_destroy(w);
        EXPECT_EQ(xvtq::log().size(), 1u) << "shown once";
    }
    g_posts = nullptr;

    // Outside any event: shown before the next event, or when asked.
    xvtq::clear_log();
    OdlPostMessage(ODL_MESSAGE_ERROR, "KyReadImage: line 3 is short");
    EXPECT_TRUE(xvtq::log().empty());
    xvtq::answer_error();
    xvtq::send(task, command(999));
    EXPECT_EQ(xvtq::texts(xvtq::Modal::Error), std::vector<std::string>{"KyReadImage: line 3 is short"});
    xvtq::clear_log();
    OdlPostMessage(ODL_MESSAGE_NOTE, "outside");
    xvtq::answer_note();
    ql_show_library_reports();
    ql_show_library_reports();
    EXPECT_EQ(xvtq::texts(xvtq::Modal::Note), std::vector<std::string>{"outside"});

    // A timed slide show passes over them, as over the application's own.
    xvtq::clear_log();
    timed_browse = 1;
    OdlPostMessage(ODL_MESSAGE_ERROR, "during the show");
    timed_browse = 0;
    ql_show_library_reports();
    EXPECT_TRUE(xvtq::log().empty());
}

}  // namespace

// Windows of a timed slide show close on their own timers, and those timers
// fire while a handler of the window waits in a question, a message or a
// file dialog.  Every command of the windows a show opens that asks or opens
// a dialog runs with the window's timer fired inside its modal: the window
// goes once the command is over, nothing of it is read after it went (the
// sanitized build would stop), and a save the user answered is written
// whole, as asked.  And every window a show opens for a product closes with
// it.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "image_display/image_commands_fixture.h"
#include "shell/small_product_labels.h"
#include "open_product.h"
#include "qubes/qube_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string title(WINDOW w)
{
    char buf[256] = "";
    xvt_vobj_get_title(w, buf, sizeof buf);
    return buf;
}

constexpr int kInterval = 3000;              // the show's interval
constexpr int kClose = 2 * kInterval;        // its windows close after this

class TimedCloseTest : public ImageCommandsTest {
protected:
    void SetUp() override
    {
        ImageCommandsTest::SetUp();
        start_cwd_ = fs::current_path();
        fs::current_path(dir_);
        timed_browse = 1;
        browse_interval = kInterval;
    }
    void TearDown() override
    {
        timed_browse = 0;
        browse_interval = 0;
        fs::current_path(start_cwd_);
        ImageCommandsTest::TearDown();
    }

public:
    // An image most of whose pixels are 0: its histogram asks whether to
    // leave that bin out.
    WINDOW image_window()
    {
        std::vector<unsigned char> px(40 * 40, 0);
        for (size_t i = 0; i < 300; ++i)
            px[i] = static_cast<unsigned char>(i);
        return open8("img.img", 40, 40, px);
    }

    // The multi-band window of a three-band image whose band 1 is all zero
    // (bands 1, 1, 1 chosen and applied).
    WINDOW multiband_window()
    {
        std::string data(40 * 40, '\0');
        data += std::string(40 * 40, '\x40') + std::string(40 * 40, '\x80');
        write("MB.IMG", data);
        cmdline_fname = write("MB.LBL", kMultiBandLabel);
        open_object(0);
        xvtq::pump();
        const WINDOW dlg = xvtq::find_window(QL_DLG_BAND_SELECTION);
        if (dlg == NULL_WIN)
            return NULL_WIN;
        for (int id : {12, 13, 14})
            xvtq::edit(dlg, id, "1");
        xvtq::press(dlg, 11);
        xvtq::pump();
        return xvtq::find_window(QL_WIN_MULTIBAND_RID);
    }

    WINDOW text_window_of_file() { return text_window(bundle(write("notes.txt", "OLD FILE\n"))); }

protected:
    fs::path start_cwd_;
};

// Each command is run on a window just opened; the window's close timer
// fires inside the command's first modal, which is then answered as the
// user would go on (Replace, Yes, a name to save under, Cancel to open).
// The window keeps its state until the command is over, so the answer is
// not lost: a save writes its file.
TEST_F(TimedCloseTest, WindowsClosedUnderTheirOwnModalsGoOnlyOnceTheCommandIsOver)
{
    struct Case {
        const char* name;
        WINDOW (TimedCloseTest::*open)();
        MENU_TAG tag;
        const char* existing;  // a file the command would replace, or null
        const char* written;   // how the file it writes begins, or null
    };
    const Case cases[] = {
        {"Save GIF", &TimedCloseTest::image_window, 1024, "img.GIF", "GIF8"},
        {"Save GIF As", &TimedCloseTest::image_window, 1025, nullptr, "GIF8"},
        {"Save JPEG", &TimedCloseTest::image_window, 1062, "img.JPG", "\xFF\xD8"},
        {"Save JPEG As", &TimedCloseTest::image_window, 1063, nullptr, "\xFF\xD8"},
        {"View Histogram", &TimedCloseTest::image_window, 1050, nullptr, nullptr},
        {"Open from an image window", &TimedCloseTest::image_window, 1007, nullptr, nullptr},
        {"Open Text from an image window", &TimedCloseTest::image_window, 1030, nullptr, nullptr},
        {"Band Min/Max", &TimedCloseTest::multiband_window, 1056, nullptr, nullptr},
        {"label Save", &TimedCloseTest::text_window_of_file, 1004, "notes.txt", "OLD FILE\n"},
        {"label Save As", &TimedCloseTest::text_window_of_file, 1005, nullptr, "OLD FILE\n"},
        {"Open Text from a label window", &TimedCloseTest::text_window_of_file, 1031, nullptr, nullptr},
        {"Open from a label window", &TimedCloseTest::text_window_of_file, 1002, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xvtq::clear_log();
        const WINDOW w = (this->*c.open)();
        ASSERT_NE(w, NULL_WIN);
        const long rid = [w] {
            xvtq::WinInfo i;
            xvtq::info(w, &i);
            return i.rid;
        }();
        if (c.existing)
            write(c.existing, "ON DISK\n");
        bool fired = false;
        auto fire = [&fired] {
            if (fired)
                return;
            fired = true;
            xvtq::advance_ms(kClose);
        };
        xvtq::during_messages([&](const std::string&) { fire(); });
        xvtq::during_questions([&](const std::string&) {
            fire();
            xvtq::answer_ask(1);
        });
        xvtq::during_file_dialogs([&](const std::string& prompt) {
            fire();
            if (prompt.find("ave") != std::string::npos)
                xvtq::answer_file_save(path("saved.out"));
            else
                xvtq::answer_file_open_status(FL_CANCEL);
        });
        EXPECT_TRUE(xvtq::menu(w, c.tag));
        xvtq::pump();
        xvtq::during_messages(nullptr);
        xvtq::during_questions(nullptr);
        xvtq::during_file_dialogs(nullptr);
        EXPECT_TRUE(fired) << "the command posted no modal";
        EXPECT_FALSE(xvt_vobj_is_valid(w));
        EXPECT_TRUE(xvtq::windows_of(rid).empty());
        // What the window opened goes with it.
        xvtq::advance_ms(2 * kClose);
        for (WINDOW left : xvtq::windows())
            EXPECT_EQ(left, task_) << title(left);
        // The file named, or agreed to be replaced, is the new one, whole.
        const std::string target = path(c.existing ? c.existing : "saved.out");
        if (c.written) {
            const std::string got = read(target);
            EXPECT_EQ(got.substr(0, std::strlen(c.written)), c.written) << "the answer was lost";
        } else if (c.existing) {
            EXPECT_EQ(read(target), "ON DISK\n");
        } else {
            EXPECT_FALSE(fs::exists(target));
        }
        fs::remove(path("saved.out"));
        for (const auto& e : fs::directory_iterator(dir_))
            EXPECT_NE(e.path().filename().string()[0], '.') << "a temporary file was left: " << e.path();
        for (WINDOW left : xvtq::windows())
            if (left != task_)
                xvt_vobj_destroy(left);
    }
}

class TimedShowWindowsTest : public QubeTest {
protected:
    void SetUp() override
    {
        QubeTest::SetUp();
        xvtq::auto_dismiss_messages(true);
        timed_browse = 1;
        browse_interval = kInterval;
    }
    void TearDown() override
    {
        timed_browse = 0;
        browse_interval = 0;
        QubeTest::TearDown();
    }
    static std::vector<WINDOW> product_windows(WINDOW task)
    {
        std::vector<WINDOW> out;
        for (WINDOW w : xvtq::windows())
            if (w != task)
                out.push_back(w);
        return out;
    }
};

// A table, a qube (its control centre) and a multi-band image left at its
// Band Selection dialog: each window the show opened for them closes with
// the product, after twice the interval.
TEST_F(TimedShowWindowsTest, EveryWindowAShowOpensClosesWithItsProduct)
{
    write("A.TAB", "   1 0.5  \r\n   2 1.5  \r\n   3 2.5  \r\n");
    const std::string table = write("A.LBL", kTableLabel);
    write("MB.IMG", std::string(3 * 40 * 40, '\x10'));
    const std::string multiband = write("MB.LBL", kMultiBandLabel);
    const std::string qube = write_qube("q", QubeSpec{});
    struct Case {
        const char* name;
        std::string path;
        long rid;  // a window the product must have opened
    };
    for (const Case& c : {Case{"table", table, QL_WIN_TABLE_DISPLAY}, Case{"qube", qube, QL_DLG_QUBE},
                          Case{"multi-band image", multiband, QL_DLG_BAND_SELECTION}}) {
        SCOPED_TRACE(c.name);
        open(c.path);
        ASSERT_NE(xvtq::find_window(c.rid), NULL_WIN);
        xvtq::advance_ms(kClose - 1);
        EXPECT_NE(xvtq::find_window(c.rid), NULL_WIN) << "closed before its time";
        xvtq::advance_ms(1);
        for (WINDOW left : product_windows(task_))
            ADD_FAILURE() << "left open: " << title(left);
        for (WINDOW left : product_windows(task_))
            xvt_vobj_destroy(left);
    }
    EXPECT_EQ(leaks_now(), 0);
}

}  // namespace

// The label/text window: records as paragraphs with line-end markers, a
// label shown only up to its END, the CR/LF toggle, Open Text, and saving
// that never destroys data.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "label_windows_fixture.h"
#include "menu_ops.h"

namespace {

const char kLabelCrLf[] =
    "PDS_VERSION_ID = PDS3\r\n"
    "RECORD_TYPE = STREAM\r\n"
    "OBJECT = IMAGE\r\n"
    "  LINES = 2\r\n"
    "END_OBJECT = IMAGE\r\n"
    "END\r\n";

class LabelTextTest : public LabelWindowsTest {};

TEST(LineEndMarkers, MarkAndUnmarkAreInverseAndLeaveOtherTextAlone)
{
    struct Row {
        std::string raw, marked;
    } rows[] = {
        {"A\r\n", "A<CR><LF>"},
        {"END\n", "END<LF>"},
        {"", ""},
        {"\r\r\n\n", "<CR><CR><LF><LF>"},
        {"a<b>c", "a<b>c"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ql_mark_line_ends(r.raw.data(), r.raw.size()), r.marked) << r.raw;
        EXPECT_EQ(ql_unmark_line_ends(r.marked.data(), r.marked.size()), r.raw) << r.marked;
    }
    // Markers in lower case are text, not markers.
    const std::string lower = "x<cr><lf>";
    EXPECT_EQ(ql_unmark_line_ends(lower.data(), lower.size()), lower);
}

TEST_F(LabelTextTest, EachRecordIsOneParagraphWithItsLineEndsMarked)
{
    const std::string crlf = write("crlf.lbl", "LINE ONE\r\nLINE TWO\r\n");
    const std::string lf = write("lf.txt", "alpha\nbeta\n");
    WINDOW w1 = text_window(bundle(crlf));
    ASSERT_NE(w1, NULL_WIN);
    EXPECT_EQ(pars(w1), (std::vector<std::string>{"LINE ONE<CR><LF>", "LINE TWO<CR><LF>"}));
    auto* g1 = reinterpret_cast<Genstate*>(xvt_vobj_get_data(w1));
    EXPECT_EQ(g1->lstate->show_cr_lf, 1);
    EXPECT_EQ(g1->lstate->tflag, 0);
    EXPECT_EQ(g1->lstate->flflag, w1);
    xvt_vobj_destroy(w1);

    WINDOW w2 = text_window(bundle(lf));
    EXPECT_EQ(pars(w2), (std::vector<std::string>{"alpha<LF>", "beta<LF>"}));
    EXPECT_EQ(reinterpret_cast<Genstate*>(xvt_vobj_get_data(w2))->lstate->tflag, 1);
    EXPECT_TRUE(xvtq::menu_enabled(w2, 1004));
    EXPECT_TRUE(xvtq::menu_enabled(w2, 1005));
    xvtq::WinInfo info;
    ASSERT_TRUE(xvtq::info(w2, &info));
    EXPECT_EQ(info.title, "Quorvel - Label/Text - lf.txt");
    EXPECT_TRUE(errors().empty());
}

// Every line of the file is one paragraph ending in its own line-end
// markers, blank lines included, whatever the line ends; without the markers
// the view shows plain lines (no character drawn for a line end), the View
// menu's mark follows the markers, and saving writes the file's lines with
// the line ends they had (a last line without one gets the file's).
TEST_F(LabelTextTest, EveryLineIsOneParagraphWithItsOwnLineEnd)
{
    // CR-only text longer than the record layer's line limit: its lines
    // keep whole across the limit's chunks.
    std::string long_cr;
    std::vector<std::string> long_marked, long_shown;
    for (int k = 0; k < 264; ++k) {
        const std::string line = "LINE " + std::to_string(1000 + k) + std::string(66, 'x');
        long_cr += line + "\r";
        long_marked.push_back(line + "<CR>");
        long_shown.push_back(line);
    }
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> marked;
        std::vector<std::string> shown;  // with the markers off
        std::string saved;
    } rows[] = {
        {"crlf.lbl", "LINE ONE\r\n\r\nLINE THREE\r\n",
         {"LINE ONE<CR><LF>", "<CR><LF>", "LINE THREE<CR><LF>"}, {"LINE ONE", "", "LINE THREE"},
         "LINE ONE\r\n\r\nLINE THREE\r\n"},
        {"blanks.lbl", "A = 1\r\n\r\n\r\nEND\r\n", {"A = 1<CR><LF>", "<CR><LF>", "<CR><LF>", "END<CR><LF>"},
         {"A = 1", "", "", "END"}, "A = 1\r\n\r\n\r\nEND\r\n"},
        {"lf.txt", "alpha\n\nbeta\n", {"alpha<LF>", "<LF>", "beta<LF>"}, {"alpha", "", "beta"}, "alpha\n\nbeta\n"},
        {"lfcr.txt", "alpha\n\rbeta\n\r", {"alpha<LF><CR>", "beta<LF><CR>"}, {"alpha", "beta"}, "alpha\n\rbeta\n\r"},
        // A file without LF ends its lines with CR alone (older Mac text).
        {"cr.txt", "alpha\r\rbeta\r", {"alpha<CR>", "<CR>", "beta<CR>"}, {"alpha", "", "beta"},
         "alpha\r\rbeta\r"},
        {"cr_open.txt", "alpha\rbeta", {"alpha<CR>", "beta"}, {"alpha", "beta"}, "alpha\rbeta\r"},
        {"cr.lbl", "A = 1\rEND\r", {"A = 1<CR>", "END<CR>"}, {"A = 1", "END"}, "A = 1\rEND\r"},
        {"long_cr.txt", long_cr, long_marked, long_shown, long_cr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string file = write(r.name, r.bytes);
        WINDOW w = text_window(bundle(file));
        ASSERT_NE(w, NULL_WIN);
        const TXEDIT tx = xvt_win_get_tx(w, 1);
        EXPECT_EQ(pars(w), r.marked);
        EXPECT_EQ(xvtq::tx_shown(tx), r.marked);
        EXPECT_TRUE(xvtq::menu_checked(w, 1059));

        ASSERT_TRUE(xvtq::menu(w, 1059));
        EXPECT_FALSE(xvtq::menu_checked(w, 1059));
        EXPECT_EQ(xvtq::tx_shown(tx), r.shown);
        std::vector<std::string> raw;
        for (const std::string& m : r.marked)
            raw.push_back(ql_unmark_line_ends(m.data(), m.size()));
        EXPECT_EQ(pars(w), raw);

        ASSERT_TRUE(xvtq::menu(w, 1059));
        EXPECT_TRUE(xvtq::menu_checked(w, 1059));
        EXPECT_EQ(pars(w), r.marked);

        // Saved with the markers shown (Save takes them away first).
        xvtq::answer_ask(1);
        ASSERT_TRUE(xvtq::menu(w, 1004));
        EXPECT_EQ(read(file), r.saved);
        EXPECT_FALSE(xvtq::menu_checked(w, 1059));
        EXPECT_EQ(xvtq::tx_shown(tx), r.shown);
        xvt_vobj_destroy(w);
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(LabelTextTest, FilesShorterThanSixBytesOpenAsText)
{
    WINDOW w = text_window(bundle(write("tiny", "ab\nc")));
    ASSERT_NE(w, NULL_WIN);
    EXPECT_EQ(pars(w), (std::vector<std::string>{"ab<LF>", "c"}));
    w = text_window(bundle(write("tiny_cr", "ab\rc")));
    ASSERT_NE(w, NULL_WIN);
    EXPECT_EQ(pars(w), (std::vector<std::string>{"ab<CR>", "c"}));
    EXPECT_TRUE(errors().empty());
}

TEST_F(LabelTextTest, MissingFileIsReportedAndLeavesNoWindow)
{
    xvtq::auto_dismiss_messages(true);
    const std::string missing = path("nothing.lbl");
    EXPECT_EQ(text_window(bundle(missing)), NULL_WIN);
    EXPECT_EQ(errors(), std::vector<std::string>{"Label/Text - could not open file " + missing});

    // A FIFO would hold the open until a writer came, a device the reading
    // for good: each is refused at once, with its reason.
    const std::string fifo = path("FIFO");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    alarm(60);
    for (const auto& [file, kind] : {std::pair<std::string, std::string>{fifo, "a FIFO"}, {"/dev/zero", "a character device"}}) {
        xvtq::clear_log();
        EXPECT_EQ(text_window(bundle(file)), NULL_WIN) << file;
        EXPECT_EQ(errors(), std::vector<std::string>{"Label/Text - could not open file " + file + "\n" + file + " is " +
                                                     kind + ", not a regular file: data are read only from regular files."});
    }
    alarm(0);
}

TEST_F(LabelTextTest, AttachedLabelShowsNoDataAfterEnd)
{
    std::string product = kLabelCrLf;
    product += std::string(40, ' ');
    product += std::string("\x01\x02\xff\nDATA", 9);
    const std::string file = write("attached.img", product);
    WINDOW w = text_window(bundle(file, kLabelCrLf));
    const auto p = pars(w);
    ASSERT_EQ(p.size(), 6u);
    EXPECT_EQ(p.back(), "END<CR><LF>");
    EXPECT_FALSE(ql_text_window_holds_whole_file(w));
}

TEST_F(LabelTextTest, LabelEndingWithoutLineEndStopsAtTheWord)
{
    // A label written back by a tool that ends "End" and runs straight on
    // into the binary data.
    const char label[] = "PDS_VERSION_ID = PDS3\nObject = IMAGE\nEnd_Object\nEnd";
    const std::string file = write("marci.img", std::string(label) + "\x80\x81\x82 more\n");
    WINDOW w = text_window(bundle(file, "PDS_VERSION_ID = PDS3\nObject = IMAGE\nEnd_Object\nEnd\n"));
    const auto p = pars(w);
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.back(), "End");
    EXPECT_FALSE(ql_text_window_holds_whole_file(w));
}

// A file opened as text that is binary data gets the same note wherever
// the binary data begin, also when the file starts with NUL bytes (read as
// empty variable-length records), and however large it is: a 4 GB file of
// zeros is not read through.
TEST_F(LabelTextTest, BinaryFilesGetTheBinaryNoteWhateverTheirFirstBytes)
{
    const struct {
        const char* leaf;
        std::string bytes;
        unsigned long long size;  // grown with zeros (sparse) to this size
        std::vector<std::string> shown;
    } cases[] = {
        {"random.IMG", std::string("\x01\x02\x03 random \xff\xfe", 13), 0, {}},
        {"zeros.IMG", std::string(1 << 20, '\0'), 0, {}},
        {"huge.IMG", "", 4ull << 30, {}},
        {"line_then_zeros.IMG", std::string("\x06\x00HELLO!", 8) + std::string(4096, '\0'), 0, {"HELLO!"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leaf);
        xvtq::clear_log();
        const std::string file = write(c.leaf, c.bytes);
        if (c.size)
            std::filesystem::resize_file(file, c.size);
        cmdline_fname = file;
        xvtq::answer_ask(0);  // "will be opened as text": OK
        xvtq::answer_note();
        open_object(0);
        xvtq::pump();
        EXPECT_TRUE(errors().empty()) << errors().front();
        ASSERT_EQ(notes().size(), 1u);
        EXPECT_EQ(notes()[0], "Label/Text - the rest of " + file + " is binary data, which is not shown as text.");
        const WINDOW w = xvtq::find_window(QL_WIN_LABEL_TEXT);
        ASSERT_NE(w, NULL_WIN);
        EXPECT_EQ(pars(w), c.shown);
        xvt_vobj_destroy(w);
        std::filesystem::remove(file);
    }
}

TEST_F(LabelTextTest, EndInsideAQuotedTextIsNotTheEnd)
{
    const char label[] =
        "PDS_VERSION_ID = PDS3\n"
        "DESCRIPTION = \"The range runs to the\n"
        "   end) of the file, and the last line is\n"
        "END\n"
        "   of the text.\"\n"
        "NOTE = \"x\" /* END */\n"
        "END /* of the label */\n";
    const std::string file = write("quoted.lbl", label);
    WINDOW w = text_window(bundle(file, label));
    const auto p = pars(w);
    ASSERT_EQ(p.size(), 7u);
    EXPECT_EQ(p.back(), "END /* of the label */<LF>");
    EXPECT_TRUE(ql_text_window_holds_whole_file(w));
}

TEST_F(LabelTextTest, LabelWithoutEndStopsWhereTheDataBegins)
{
    xvtq::auto_dismiss_messages(true);
    const char label[] = "PDS_VERSION_ID = PDS3\nOBJECT = IMAGE\nEND_OBJECT = IMAGE\n";
    const std::string file = write("noend.img", std::string(label) + std::string("\x00\x01\x02\n\x03", 5));
    WINDOW w = text_window(bundle(file, label));
    EXPECT_EQ(pars(w), (std::vector<std::string>{"PDS_VERSION_ID = PDS3<LF>", "OBJECT = IMAGE<LF>",
                                                 "END_OBJECT = IMAGE<LF>"}));
    EXPECT_FALSE(ql_text_window_holds_whole_file(w));
}

TEST_F(LabelTextTest, FileOpenedAsTextShowsNoBinaryPart)
{
    xvtq::auto_dismiss_messages(true);
    const std::string file = write("mixed.dat", std::string("readable\nline two\n\x01\x00\x02\nmore\n", 24));
    WINDOW w = text_window(bundle(file));
    EXPECT_EQ(pars(w), (std::vector<std::string>{"readable<LF>", "line two<LF>"}));
    EXPECT_FALSE(ql_text_window_holds_whole_file(w));
    ASSERT_EQ(notes().size(), 1u);
    EXPECT_NE(notes()[0].find("binary"), std::string::npos);
}

TEST_F(LabelTextTest, DetachedLabelWithTrailingPaddingIsTheWholeFile)
{
    const std::string file = write("detached.lbl", std::string(kLabelCrLf) + "   \r\n\r\n");
    WINDOW w = text_window(bundle(file, kLabelCrLf));
    EXPECT_EQ(pars(w).size(), 6u);
    EXPECT_TRUE(ql_text_window_holds_whole_file(w));
}

// A GIF file is no text: opened as text, or shown with Full Label from its
// image window, it is refused with a note and leaves no empty window.
TEST_F(LabelTextTest, GifFileIsRefusedWithANoteAndNoWindow)
{
    xvtq::auto_dismiss_messages(true);
    const std::string gif = write("pic.gif", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14));
    EXPECT_EQ(text_window(bundle(gif)), NULL_WIN);
    ql_show_library_reports();  // the action's end, as the toolkit marks it
    ASSERT_EQ(notes().size(), 1u);
    EXPECT_NE(notes()[0].find("GIF"), std::string::npos);

    Genstate* g = bundle(gif);
    const WINDOW product = product_window(g);
    xvtq::clear_log();
    // The note left unanswered shows what stands behind it: no label window.
    xvtq::auto_dismiss_messages(false);
    std::vector<bool> window_behind;
    xvtq::set_failure_handler([&window_behind](const std::string&) {
        window_behind.push_back(xvtq::find_window(QL_WIN_LABEL_TEXT) != NULL_WIN);
    });
    send_command(product, 1051);
    xvtq::pump();
    xvtq::set_failure_handler([](const std::string& what) { ADD_FAILURE() << what; });
    EXPECT_EQ(window_behind, std::vector<bool>{false});
    EXPECT_EQ(xvtq::find_window(QL_WIN_LABEL_TEXT), NULL_WIN);
    EXPECT_EQ(g->lstate->flflag, NULL_WIN);
    ASSERT_EQ(notes().size(), 1u);
    EXPECT_NE(notes()[0].find("GIF"), std::string::npos);
    xvt_vobj_destroy(product);
}

TEST_F(LabelTextTest, CrLfToggleRemovesAndRestoresMarkers)
{
    WINDOW w = text_window(bundle(write("t.lbl", "A\r\nB\n")));
    auto* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(w));
    ASSERT_TRUE(xvtq::menu(w, 1059));
    EXPECT_EQ(pars(w), (std::vector<std::string>{"A\r\n", "B\n"}));
    EXPECT_EQ(g->lstate->show_cr_lf, 0);
    EXPECT_FALSE(xvtq::menu_checked(w, 1059));
    ASSERT_TRUE(xvtq::menu(w, 1059));
    EXPECT_EQ(pars(w), (std::vector<std::string>{"A<CR><LF>", "B<LF>"}));
    EXPECT_EQ(g->lstate->show_cr_lf, 1);
    EXPECT_TRUE(xvtq::menu_checked(w, 1059));
}

TEST_F(LabelTextTest, OpenTextShowsTheChosenFileWithoutChangingDirectory)
{
    const std::string file = write("notes.txt", "hello\n");
    const auto cwd = std::filesystem::current_path();
    xvtq::answer_file_open(file);
    ASSERT_TRUE(xvtq::menu(task_, 1030));
    WINDOW w = xvtq::find_window(QL_WIN_LABEL_TEXT);
    ASSERT_NE(w, NULL_WIN);
    EXPECT_EQ(pars(w), std::vector<std::string>{"hello<LF>"});
    const Lstate* l = reinterpret_cast<Genstate*>(xvt_vobj_get_data(w))->lstate;
    EXPECT_EQ(std::string(l->file_path), file);
    EXPECT_STREQ(l->file_id, "notes.txt");
    xvtq::WinInfo info;
    ASSERT_TRUE(xvtq::info(w, &info));
    EXPECT_EQ(info.title, "Quorvel - Label/Text - notes.txt");
    EXPECT_EQ(std::filesystem::current_path(), cwd);

    // The same command from the label/text window's own bar; cancel opens
    // nothing.
    xvtq::answer_file_open_status(FL_CANCEL);
    ASSERT_TRUE(xvtq::menu(w, 1031));
    EXPECT_EQ(xvtq::windows_of(QL_WIN_LABEL_TEXT).size(), 1u);
}

TEST_F(LabelTextTest, ScrollBarsFollowTheTextView)
{
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "LINE " + std::to_string(i) + std::string(i == 7 ? 400 : 0, '.') + "\n";
    WINDOW w = text_window(bundle(write("long.txt", text)));
    xvtq::pump();
    const TXEDIT tx = xvt_win_get_tx(w, 1);
    const int in_view = lines_in_view(w);
    ASSERT_GT(in_view, 5);
    ASSERT_LT(in_view, 300);
    auto v = xvtq::sbar(w, VSCROLL);
    EXPECT_EQ(v.min, 0);
    EXPECT_EQ(v.max, 300);  // (300 - in view) + in view
    EXPECT_EQ(v.prop, in_view);

    ASSERT_TRUE(xvtq::scroll(w, VSCROLL, SC_LINE_DOWN));
    T_LNUM org = 0;
    xvt_tx_get_origin(tx, &org, nullptr);
    EXPECT_EQ(org, 1);
    EXPECT_EQ(xvtq::sbar(w, VSCROLL).pos, 1);
    ASSERT_TRUE(xvtq::scroll(w, VSCROLL, SC_THUMB, 120));
    xvt_tx_get_origin(tx, &org, nullptr);
    EXPECT_EQ(org, 120);
    EXPECT_EQ(xvtq::sbar(w, VSCROLL).pos, 120);
    ASSERT_TRUE(xvtq::scroll(w, VSCROLL, SC_PAGE_UP));
    xvt_tx_get_origin(tx, &org, nullptr);
    EXPECT_EQ(org, 120 - in_view);

    // The wheel over the text scrolls it, and the window's bar follows.
    const T_LNUM before_wheel = org;
    ASSERT_TRUE(xvtq::wheel(w, 40, 40, -120));
    xvt_tx_get_origin(tx, &org, nullptr);
    EXPECT_GT(org, before_wheel);
    EXPECT_EQ(xvtq::sbar(w, VSCROLL).pos, org);
    ASSERT_TRUE(xvtq::wheel(w, 40, 40, 120));
    xvt_tx_get_origin(tx, &org, nullptr);
    EXPECT_EQ(org, before_wheel);
    EXPECT_EQ(xvtq::sbar(w, VSCROLL).pos, org);

    // Shift with the wheel scrolls sideways, as in every window.
    T_CPOS hoff = 0;
    xvt_tx_get_origin(tx, &org, &hoff);
    const T_LNUM before_shift = org;
    ASSERT_EQ(hoff, 0);
    ASSERT_TRUE(xvtq::wheel(w, 40, 40, -120, 0, true));
    xvt_tx_get_origin(tx, &org, &hoff);
    EXPECT_EQ(org, before_shift);
    EXPECT_GT(hoff, 0);
    ASSERT_TRUE(xvtq::wheel(w, 40, 40, 120, 0, true));
    xvt_tx_get_origin(tx, &org, &hoff);
    EXPECT_EQ(hoff, 0);

    // Nothing changes when the view reports no change.
    const auto before = xvtq::sbar(w, VSCROLL);
    scroll_callback(tx, TX_NONE, TX_NONE, TX_NONE);
    EXPECT_EQ(xvtq::sbar(w, VSCROLL).pos, before.pos);
    EXPECT_EQ(xvtq::sbar(w, VSCROLL).max, before.max);

    // A client 2000 pixels wide or more (on a screen that has the room)
    // leaves no horizontal room.
    xvtq::set_screen_area(0, 0, 2560, 1600);
    ASSERT_TRUE(xvtq::resize(w, 2100, 400));
    xvtq::pump();
    const auto h = xvtq::sbar(w, HSCROLL);
    EXPECT_EQ(h.max, h.prop);
}

TEST_F(LabelTextTest, LongPathsShowAndSaveWhole)
{
    std::string deep = dir_;
    for (int i = 0; i < 12; ++i)
        deep += "/" + std::string(80, char('a' + i));
    std::filesystem::create_directories(deep);
    const std::string file = deep + "/" + std::string(200, 'n') + ".lbl";
    ASSERT_GT(file.size(), 1200u);
    std::ofstream(file, std::ios::binary) << "LONG = 1\nEND\n";
    WINDOW w = text_window(bundle(file, "LONG = 1\nEND\n"));
    ASSERT_NE(w, NULL_WIN);
    xvtq::WinInfo info;
    ASSERT_TRUE(xvtq::info(w, &info));
    // The title names the file, cut to its first 60 characters.
    EXPECT_EQ(info.title, "Quorvel - Label/Text - " + std::string(60, 'n'));
    EXPECT_EQ(pars(w).size(), 2u);
    xvtq::answer_ask(1);
    ASSERT_TRUE(xvtq::menu(w, 1004));
    EXPECT_EQ(read(file), "LONG = 1\nEND\n");
    EXPECT_TRUE(errors().empty());
}

TEST_F(LabelTextTest, DefaultFontIsCourierAndAChosenFontApplies)
{
    WINDOW w = text_window(bundle(write("f.txt", "font\n")));
    const TXEDIT tx = xvt_win_get_tx(w, 1);
    EXPECT_EQ(xvtq::tx_font_family(tx), "courier");
    EXPECT_EQ(xvtq::tx_font_size(tx), 12);
    ASSERT_TRUE(xvtq::font(w, "fixed", 16));
    EXPECT_EQ(xvtq::tx_font_family(tx), "fixed");
    EXPECT_EQ(xvtq::tx_font_size(tx), 16);
    EXPECT_EQ(xvtq::font_sel_family(w), "fixed");
    EXPECT_EQ(xvtq::sbar(w, VSCROLL).prop, lines_in_view(w));
}

TEST_F(LabelTextTest, TimedBrowseWindowClosesAfterTwoIntervals)
{
    timed_browse = 1;
    browse_interval = 3000;
    WINDOW w = text_window(bundle(write("b.txt", "browse\n")));
    timed_browse = 0;
    EXPECT_EQ(reinterpret_cast<Genstate*>(xvt_vobj_get_data(w))->lstate->timed_start, 1);
    xvtq::advance_ms(5999);
    EXPECT_TRUE(xvt_vobj_is_valid(w));
    xvtq::advance_ms(1);
    EXPECT_FALSE(xvt_vobj_is_valid(w));
}

// ---- saving ----------------------------------------------------------------

TEST(SaveAsDefaultName, BaseNameUpToTheFirstPointThenLbl)
{
    const std::pair<const char*, const char*> rows[] = {
        {"/data/MISSION/IMG001.LBL", "IMG001.lbl"},
        {"disk:[dir]frame.img.1", "frame.lbl"},
        {"README", "README.lbl"},
        {"", ".lbl"},
        {"C:\\vol\\x.y.z", "x.lbl"},
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(ql_save_as_default_name(in), out) << in;
}

TEST_F(LabelTextTest, SaveRoundTripsAnLfFileByteForByte)
{
    const std::string text = "PDS_VERSION_ID = PDS3\nOBJECT = IMAGE\nEND_OBJECT = IMAGE\nEND\n";
    const std::string file = write("same.lbl", text);
    WINDOW w = text_window(bundle(file, text.c_str()));
    ASSERT_TRUE(ql_text_window_holds_whole_file(w));
    xvtq::answer_ask(1);  // Replace
    ASSERT_TRUE(xvtq::menu(w, 1004));
    EXPECT_EQ(read(file), text);
    // The markers went before the save and stay off.
    EXPECT_FALSE(xvtq::menu_checked(w, 1059));
    EXPECT_EQ(pars(w)[0], "PDS_VERSION_ID = PDS3\n");
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(LabelTextTest, SaveKeepsEmptyLinesAndLfCrEnds)
{
    // The record layer hands an empty line over with the line before it,
    // and takes LF CR as one line end.
    const std::string file = write("blank.txt", "a\n\n\nb\n\rc\n");
    WINDOW w = text_window(bundle(file));
    ASSERT_TRUE(ql_text_window_holds_whole_file(w));
    xvtq::answer_ask(1);
    ASSERT_TRUE(xvtq::menu(w, 1004));
    EXPECT_EQ(read(file), "a\n\n\nb\n\rc\n");
}

// A PDS label ends its lines in CR LF: Save and Save As hand it on so,
// never doubling a line end, and a line typed without one gets the text's.
TEST_F(LabelTextTest, SaveAndSaveAsKeepTheLinesCrLf)
{
    const std::string file = write("crlf.lbl", kLabelCrLf);
    WINDOW w = text_window(bundle(file, kLabelCrLf));
    xvtq::answer_ask(1);
    ASSERT_TRUE(xvtq::menu(w, 1004));
    EXPECT_EQ(read(file), kLabelCrLf);

    const TXEDIT tx = xvt_win_get_tx(w, 1);
    ASSERT_TRUE(xvt_tx_add_par(tx, 1, "NOTE = \"typed\""));
    const std::string out = path("copy.lbl");
    xvtq::answer_file_save(out);
    ASSERT_TRUE(xvtq::menu(w, 1005));
    std::string expected = kLabelCrLf;
    expected.insert(expected.find("\r\n") + 2, "NOTE = \"typed\"\r\n");
    EXPECT_EQ(read(out), expected);
    EXPECT_TRUE(errors().empty());
}

// After Save As the window's text is the copy's: Save writes the copy (never
// the archive's own label, nor the product it came from) and the title names
// the copy.  A label file and a product with its label attached alike.
TEST_F(LabelTextTest, SaveAfterSaveAsWritesTheCopyAndTheTitleNamesIt)
{
    const std::string product = std::string(kLabelCrLf) + std::string("\0\1\2\3binary", 10);
    for (const std::string& shown : {std::string(kLabelCrLf), product}) {
        const bool attached = shown.size() != std::strlen(kLabelCrLf);
        SCOPED_TRACE(attached ? "attached label" : "label file");
        xvtq::clear_log();
        const std::string file = write(attached ? "ARCHIVE.IMG" : "ARCHIVE.LBL", shown);
        WINDOW w = text_window(bundle(file, kLabelCrLf));
        const std::string copy = path(attached ? "copy_img.lbl" : "copy_lbl.lbl");
        xvtq::answer_file_save(copy);
        ASSERT_TRUE(xvtq::menu(w, 1005));
        ASSERT_EQ(read(copy), kLabelCrLf);
        EXPECT_EQ(xvtq::shown(w), "Quorvel - Label/Text - " + copy.substr(copy.rfind('/') + 1));

        const TXEDIT tx = xvt_win_get_tx(w, 1);
        ASSERT_TRUE(xvt_tx_add_par(tx, 1, "NOTE = \"typed\""));
        xvtq::clear_log();
        xvtq::answer_ask(1);  // Replace: the copy exists
        ASSERT_TRUE(xvtq::menu(w, 1004));
        const std::vector<std::string> asked = xvtq::texts(xvtq::Modal::Ask);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_NE(asked[0].find(copy), std::string::npos) << asked[0];
        EXPECT_TRUE(notes().empty());
        std::string expected = kLabelCrLf;
        expected.insert(expected.find("\r\n") + 2, "NOTE = \"typed\"\r\n");
        EXPECT_EQ(read(copy), expected);
        EXPECT_EQ(read(file), shown);
        EXPECT_TRUE(errors().empty());

        // The next Save As starts from the copy.
        xvtq::answer_file_save_status(FL_CANCEL);
        ASSERT_TRUE(xvtq::menu(w, 1005));
        const auto& log = xvtq::log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().start_name, copy.substr(copy.rfind('/') + 1, copy.rfind('.') - copy.rfind('/') - 1) + ".lbl");
        xvt_vobj_destroy(w);
    }
}

TEST_F(LabelTextTest, CancellingTheReplaceQuestionLeavesTheFile)
{
    const std::string file = write("keep.lbl", "KEEP = 1\nEND\n");
    WINDOW w = text_window(bundle(file));
    send_command(w, 1059);  // markers off: the text as it would be saved
    xvtq::answer_ask(0);    // Cancel
    ASSERT_TRUE(xvtq::menu(w, 1004));
    EXPECT_EQ(read(file), "KEEP = 1\nEND\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(LabelTextTest, SaveRefusesAProductWithDataAndAsksForANewName)
{
    std::string product = std::string(kLabelCrLf) + std::string("\0\1\2\3binary", 10);
    const std::string file = write("product.img", product);
    WINDOW w = text_window(bundle(file, kLabelCrLf));

    // Save: refused with a note, Save As proposes product.lbl; giving the
    // product's own name is refused too.
    xvtq::answer_note();
    xvtq::answer_file_save(file);
    xvtq::answer_error();
    ASSERT_TRUE(xvtq::menu(w, 1004));
    EXPECT_EQ(read(file), product);
    ASSERT_EQ(notes().size(), 1u);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find("holds data besides"), std::string::npos);
    const auto& log = xvtq::log();
    auto save_dlg = std::find_if(log.begin(), log.end(),
                                 [](const auto& r) { return r.kind == xvtq::Modal::FileSave; });
    ASSERT_NE(save_dlg, log.end());
    EXPECT_EQ(save_dlg->start_name, "product.lbl");

    // Save As under a new name writes the label text alone.
    const std::string out = path("product.lbl");
    xvtq::answer_file_save(out);
    ASSERT_TRUE(xvtq::menu(w, 1005));
    EXPECT_EQ(read(out), kLabelCrLf);
    EXPECT_EQ(read(file), product);
    // Save still names the shown file.
    EXPECT_EQ(std::string(reinterpret_cast<Genstate*>(xvt_vobj_get_data(w))->lstate->file_path), file);

    // Nor may Save As write over the data file of a detached label.
    Genstate* dg = bundle(write("d.lbl", kLabelCrLf), kLabelCrLf);
    const std::string data = write("d.img", std::string("\x01\x02\x03", 3));
    std::strncpy(dg->lstate->data_file_id, data.c_str(), sizeof dg->lstate->data_file_id - 1);
    xvt_vobj_destroy(w);
    WINDOW dw = text_window(dg);
    xvtq::answer_file_save(data);
    xvtq::answer_error();
    ASSERT_TRUE(xvtq::menu(dw, 1005));
    EXPECT_EQ(read(data), std::string("\x01\x02\x03", 3));
    EXPECT_EQ(errors().size(), 2u);
}

TEST_F(LabelTextTest, WriteErrorIsShownAndTheOldFileStaysWhole)
{
    const std::string text(200, 'x');
    WINDOW w = text_window(bundle(write("big.txt", text + "\n")));
    const std::string target = write("old.lbl", "OLD = 1\n");

    // Files may grow to 16 bytes only: the save's write fails.
    struct rlimit old_limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit small = old_limit;
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    xvtq::answer_file_save(target);
    xvtq::answer_ask(1);
    xvtq::answer_error();
    const bool sent = xvtq::menu(w, 1005);
    setrlimit(RLIMIT_FSIZE, &old_limit);

    ASSERT_TRUE(sent);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].rfind("Save - error writing", 0), 0u) << errors()[0];
    EXPECT_EQ(read(target), "OLD = 1\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2);

    // Writing an open file on its own reports the failure as well.
    Genstate* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(w));
    FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    xvtq::answer_error();
    save_label_file(g->lstate->tx, full);
    ASSERT_EQ(errors().size(), 2u);
    EXPECT_EQ(errors()[1].rfind("Save - error writing", 0), 0u) << errors()[1];
}

// ---- commands handed on --------------------------------------------------------

TEST_F(LabelTextTest, ProductCommandsNeedTheWindowsOwnBundle)
{
    xvtq::auto_dismiss_messages(true);
    // A text file's window has no label: the label commands do nothing and
    // no operation runs on the task window, which has no bundle.
    WINDOW w = text_window(bundle(write("plain.txt", "text\n")));
    for (MENU_TAG tag : {1047, 1048, 1051, 1028, 1050})
        send_command(w, tag);
    EXPECT_TRUE(xvtq::log().empty());
    EXPECT_EQ(xvtq::windows().size(), 2u);  // the task window and this one

    // Close Window (1008) closes this window, not the task window.
    send_command(w, 1008);
    EXPECT_FALSE(xvt_vobj_is_valid(w));
    EXPECT_TRUE(xvt_vobj_is_valid(task_));
}

TEST_F(LabelTextTest, FullLabelSharesTheProductBundleAndIsOpenedOnce)
{
    // A screen with room for the window at its full height beside the
    // product's, where its bars stay in sight.
    xvtq::set_screen_area(0, 0, 1600, 1000);
    const std::string file = write("p.lbl", kLabelCrLf);
    Genstate* g = bundle(file, kLabelCrLf);
    WINDOW product = product_window(g);
    send_command(product, 1051);
    WINDOW w = xvtq::find_window(QL_WIN_LABEL_TEXT);
    ASSERT_NE(w, NULL_WIN);
    EXPECT_EQ(g->lstate->flflag, w);
    EXPECT_EQ(xvt_vobj_get_data(w), reinterpret_cast<long>(g));
    xvtq::WinInfo info;
    ASSERT_TRUE(xvtq::info(w, &info));
    EXPECT_EQ(info.client.bottom - info.client.top, 470);
    send_command(product, 1051);
    EXPECT_EQ(xvtq::windows_of(QL_WIN_LABEL_TEXT).size(), 1u);

    // Closing the label window leaves the product's bundle alone; closing
    // the product closes a label window still open.
    xvt_vobj_destroy(w);
    EXPECT_EQ(g->lstate->flflag, NULL_WIN);
    send_command(product, 1051);
    WINDOW again = xvtq::find_window(QL_WIN_LABEL_TEXT);
    xvt_vobj_destroy(product);
    EXPECT_FALSE(xvt_vobj_is_valid(again));
}

}  // namespace

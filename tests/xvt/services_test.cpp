// Modal boxes under test, timers on the virtual clock, the text edit's
// Latin-1 round trip and paragraph bookkeeping, and the path helpers.
#include "xvt_fixture.h"

#include <cstring>
#include <fstream>
#include <unistd.h>

#include <array>
#include <functional>
#include <cstdlib>

using namespace xvt_fixture;

namespace {

// Two answers are queued before posting, and each box takes the one meant for its kind, so after
// both calls nothing is left pending. With its scripted answer of 1, the ask returns 1.
TEST_F(XvtTest, ScriptedModalsAnswerAndAreLoggedWithTheirTexts) {
  xvtq::answer_ask(1);
  xvtq::answer_error();
  // The printf-style arguments are applied before logging, so the log holds the message with
  // "a.lbl" filled in, as checked below.
  EXPECT_EQ(xvt_dm_post_ask("Cancel", "Replace", nullptr, 0, "File \"%s\" already exists. Replace existing file?", "a.lbl"), 1);
  // The %s takes "Trapped Error", so the logged error text starts with it and keeps the three
  // newlines of the format.
  xvt_dm_post_error("%s\nOut of Memory\nprogram aborting\nincrease available memory", "Trapped Error");
  // The log holds one record per posted box, in posting order.
  ASSERT_EQ(xvtq::log().size(), 2u);
  EXPECT_EQ(xvtq::log()[0].buttons, (std::vector<std::string>{"Cancel", "Replace"}));
  EXPECT_EQ(xvtq::log()[0].text, "File \"a.lbl\" already exists. Replace existing file?");
  EXPECT_EQ(xvtq::texts(xvtq::Modal::Error),
            (std::vector<std::string>{"Trapped Error\nOut of Memory\nprogram aborting\nincrease available memory"}));
  EXPECT_EQ(xvtq::pending_answers(), 0);
}

// No answers are queued here, so each of the three boxes reports its text to the failure handler
// instead of waiting. A local handler collects them, and the handler main installs, which turns
// each into ADD_FAILURE, is put back afterwards.
TEST_F(XvtTest, UnscriptedModalsFailAtOnceAndAnswerTheSafeButton) {
  std::vector<std::string> failures;
  xvtq::set_failure_handler([&](const std::string& s) { failures.push_back(s); });
  // The fifth argument names answer 1 as safe; with no script the ask returns that value.
  ASK_RESPONSE r = xvt_dm_post_ask("Yes", "No", nullptr, 1, "Bin %d contains more than 1/4 of the pixels.", 7);
  xvt_dm_post_note("   There is no current table\n");
  FILE_SPEC fs{};
  // Unscripted, the file dialog reports FL_CANCEL.
  FL_STATUS st = xvt_dm_post_file_open(&fs, "Select File");
  // Restored before any expectation, so later failures in this test are reported as usual again.
  xvtq::set_failure_handler([](const std::string& s) { ADD_FAILURE() << s; });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(st, FL_CANCEL);
  ASSERT_EQ(failures.size(), 3u);
  // The failure text carries the formatted message, with %d already replaced by 7.
  EXPECT_NE(failures[0].find("Bin 7 contains"), std::string::npos);
  // The note's leading spaces and trailing newline reach the failure text unchanged.
  EXPECT_NE(failures[1].find("   There is no current table\n"), std::string::npos);
  EXPECT_NE(failures[2].find("Select File"), std::string::npos);
}

// Escape and the box's close button give the answer the caller names as
// safe, wherever its button stands; Return (the default) stays the first.
TEST_F(XvtTest, EscapeAndCloseGiveTheCallersSafeAnswer) {
  // Up to three button labels (b3 null for a two-button box) and the answer the caller names as
  // safe.
  struct Case {
    const char *b1, *b2, *b3;
    ASK_RESPONSE safe;
  };
  const Case cases[] = {
      {"Cancel", "Replace", nullptr, 0},
      {"Abort", "Continue", nullptr, 0},
      {"OK", "Cancel", nullptr, 1},
      {"Yes", "No", nullptr, 1},
      {"Save", "Cancel", "Discard", 1},
      {"Keep", "Overwrite", "Append", 0},
  };
  // Each case runs twice: answered once by Escape and once by the close button.
  for (const Case& c : cases) {
    for (bool escape : {true, false}) {
      SCOPED_TRACE(std::string(c.b1) + "/" + c.b2 + (escape ? " Escape" : " close"));
      // Cleared so that log()[0] is this ask's record.
      xvtq::clear_log();
      if (escape)
        xvtq::answer_ask_escape();
      else
        xvtq::answer_ask_close();
      // For example, {"OK", "Cancel", nullptr, 1} returns 1 on Escape and on close, while {"Keep",
      // "Overwrite", "Append", 0} returns 0. The answer follows the argument, not a button's label
      // or place.
      EXPECT_EQ(xvt_dm_post_ask(c.b1, c.b2, c.b3, c.safe, "File \"%s\" already exists. Replace existing file?", "a"),
                c.safe);
      ASSERT_EQ(xvtq::log().size(), 1u);
      // The log records the answer as its decimal string.
      EXPECT_EQ(xvtq::log()[0].answer, std::to_string(c.safe));
    }
  }
  // Every scripted Escape and close answer was taken by its box.
  EXPECT_EQ(xvtq::pending_answers(), 0);
}

// fs starts in /start so the dialog's starting directory can be read back from the log.
TEST_F(XvtTest, FileDialogsSplitTheChoiceIntoDirectoryAndLeaf) {
  FILE_SPEC fs{};
  std::strcpy(fs.dir.path, "/start");
  xvtq::answer_file_open("/data/mars/image.img");
  // The chosen path is split at its last '/' into "/data/mars" and "image.img".
  EXPECT_EQ(xvt_dm_post_file_open(&fs, "Select File"), FL_OK);
  EXPECT_STREQ(fs.dir.path, "/data/mars");
  EXPECT_STREQ(fs.name, "image.img");
  EXPECT_EQ(xvtq::log().back().start_dir, "/start");
  // A leaf of 300 'n' bytes under "/x/".
  xvtq::answer_file_save(std::string("/x/") + std::string(300, 'n'));
  EXPECT_EQ(xvt_dm_post_file_save(&fs, "Save as:"), FL_BAD) << "a leaf longer than 256 bytes does not fit";
  xvtq::answer_file_save_status(FL_CANCEL);
  EXPECT_EQ(xvt_dm_post_file_save(&fs, "Save as:"), FL_CANCEL);
  // A cancelled directory choice clears fs.dir.path, checked below.
  xvtq::answer_dir_sel_status(FL_CANCEL);
  EXPECT_EQ(xvt_dm_post_dir_sel(&fs, "Select a directory"), FL_CANCEL);
  EXPECT_STREQ(fs.dir.path, "") << "a cancelled directory choice leaves an empty path";
}

// Message hook: notes are held by returning XVT_MESSAGE_HELD, and every other kind gets null and
// is shown.
const char* hold_notes(XVT_MSG_KIND kind, const char*) { return kind == XVT_MSG_NOTE ? XVT_MESSAGE_HELD : nullptr; }
// Answer hook for the cases below: its warning shows up in the log just before the asking it ran
// ahead of.
void say_what_waits() { xvt_dm_post_warning("what waited"); }

// A box the message hook holds is not shown, yet counts as posted.  The
// answer hook runs before every kind of asking, so what it shows comes
// before the question or dialog, and never before a plain message box.
TEST_F(XvtTest, HeldBoxesWaitAndTheAnswerHookRunsBeforeEveryAsking) {
  // Message boxes close by themselves, so the error posted below needs no scripted answer.
  xvtq::auto_dismiss_messages(true);
  xvt_dm_set_message_hook(hold_notes);
  // Read as a baseline, so the held note and the shown error count as exactly 2 more.
  const long posted = xvt_dm_messages_posted();
  xvt_dm_post_note("held");
  xvt_dm_post_error("shown");
  EXPECT_EQ(xvt_dm_messages_posted(), posted + 2);
  // The held note never reaches the log.
  EXPECT_EQ(xvtq::texts(xvtq::Modal::Note), std::vector<std::string>{});
  EXPECT_EQ(xvtq::texts(xvtq::Modal::Error), std::vector<std::string>{"shown"});
  // The hook is removed so the notes posted in the cases below are shown and logged.
  xvt_dm_set_message_hook(nullptr);

  // Setting a hook returns the previous one; none was set, so null comes back.
  EXPECT_EQ(xvt_dm_set_answer_hook(say_what_waits), nullptr);
  const WINDOW w = open();
  FILE_SPEC fs{};
  // Each case has a name, an action that asks or posts, and the modal kinds expected in the log,
  // in order.
  const struct Case {
    const char* name;
    std::function<void()> act;
    std::vector<xvtq::Modal> logged;
  } cases[] = {
      {"question", [] { xvtq::answer_ask(0); xvt_dm_post_ask("OK", nullptr, nullptr, 0, "Go on?"); },
       {xvtq::Modal::Warning, xvtq::Modal::Ask}},
      {"file open", [&] { xvtq::answer_file_open_status(FL_CANCEL); xvt_dm_post_file_open(&fs, "Open"); },
       {xvtq::Modal::Warning, xvtq::Modal::FileOpen}},
      {"file save", [&] { xvtq::answer_file_save_status(FL_CANCEL); xvt_dm_post_file_save(&fs, "Save"); },
       {xvtq::Modal::Warning, xvtq::Modal::FileSave}},
      {"directory", [&] { xvtq::answer_dir_sel_status(FL_CANCEL); xvt_dm_post_dir_sel(&fs, "Folder"); },
       {xvtq::Modal::Warning, xvtq::Modal::DirSel}},
      {"font", [w] { xvtq::font(w, "Courier", 10); }, {xvtq::Modal::Warning, xvtq::Modal::Font}},
      {"modal dialog",
       [] {
         // When the modal dialog is up, a note is posted from inside it and the dialog is closed,
         // so the create call returns. The hook's warning comes before the note because it ran
         // before the dialog.
         xvtq::on_modal_dialog(kDlg, [](WINDOW dlg) {
           xvt_dm_post_note("the dialog is up");
           xvt_vobj_destroy(dlg);
         });
         xvt_dlg_create_res(WD_MODAL, kDlg, -1, record_eh, 0);
       },
       {xvtq::Modal::Warning, xvtq::Modal::Note}},
      {"a message box asks nothing", [] { xvt_dm_post_note("note"); }, {xvtq::Modal::Note}},
  };
  // The log is cleared for each case, so logged holds only that case's records.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xvtq::clear_log();
    c.act();
    std::vector<xvtq::Modal> logged;
    for (const auto& r : xvtq::log()) logged.push_back(r.kind);
    EXPECT_EQ(logged, c.logged);
  }
  // The hook set earlier comes back on removal, so none is left for later tests.
  EXPECT_EQ(xvt_dm_set_answer_hook(nullptr), say_what_waits);
}

// Timers fire only when advance_ms moves the virtual clock.
TEST_F(XvtTest, TimersRepeatOnTheVirtualClockAndDieWithTheirWindow) {
  WINDOW a = open(), b = open();
  // A 500 ms period for a and a 6000 ms period for b.
  long ta = xvt_timer_create(a, 500);
  long tb = xvt_timer_create(b, 6000);
  ASSERT_NE(ta, 0);
  ASSERT_NE(tb, 0);
  EXPECT_NE(ta, tb);
  // A timer id of 0 marks failure.
  EXPECT_EQ(xvt_timer_create(NULL_WIN, 500), 0) << "an invalid window gets no timer";
  // Counts E_TIMER events for w over the whole of seen(), which is not cleared here, so the counts
  // below are running totals.
  auto ticks = [&](WINDOW w) {
    int n = 0;
    for (auto& s : seen())
      if (s.win == w && s.ev.type == E_TIMER) ++n;
    return n;
  };
  // 499 ms is one short of a's first period.
  xvtq::advance_ms(499);
  EXPECT_EQ(ticks(a), 0);
  xvtq::advance_ms(1);
  EXPECT_EQ(ticks(a), 1);
  // Now 6000 ms in all: a fired at 500, 1000, ... 6000, 12 times, and b once at 6000.
  xvtq::advance_ms(5500);
  EXPECT_EQ(ticks(a), 12);
  EXPECT_EQ(ticks(b), 1);
  // Destroying a removes its timer, leaving only b's.
  xvt_vobj_destroy(a);
  EXPECT_EQ(xvtq::timers().size(), 1u);
  xvt_timer_destroy(tb);
  xvt_timer_destroy(tb);  // unknown id: harmless
  // b's count stays at 1 because its timer is gone.
  xvtq::advance_ms(60000);
  EXPECT_EQ(ticks(b), 1);
}

// Control 6 of the fixture's window is a text edit.
TEST_F(XvtTest, TextEditKeepsEveryByteAndCountsParagraphs) {
  WINDOW w = open();
  TXEDIT tx = xvt_win_get_tx(w, 6);
  ASSERT_NE(tx, NULL_TXEDIT);
  EXPECT_EQ(xvt_tx_get_win(tx), w);
  EXPECT_EQ(xvt_tx_get_num_pars(tx), 0);
  std::string all;
  // Bytes 1 to 255; byte 0 is left out because paragraphs are passed as NUL-terminated strings.
  for (int c = 1; c < 256; ++c) all.push_back(char(c));
  ASSERT_TRUE(xvt_tx_add_par(tx, TX_APPEND, "PDS_VERSION_ID = PDS3\r"));
  ASSERT_TRUE(xvt_tx_add_par(tx, TX_APPEND, all.c_str()));
  // Inserting at 0 moves the two appended paragraphs to indexes 1 and 2.
  ASSERT_TRUE(xvt_tx_add_par(tx, 0, "first"));
  ASSERT_EQ(xvt_tx_get_num_pars(tx), 3);
  T_CNUM len = 0;
  // A_LOCK | A_GET returns the paragraph's bytes and sets len, and each lock is paired with an
  // A_UNLOCK call. Index 2 is the 255-byte paragraph after the insert at 0.
  char* s = xvt_tx_get_line(tx, 2, A_LOCK | A_GET, 0, &len);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::string(s, len), all) << "Latin-1 both ways: every byte 1..255 comes back";
  xvt_tx_get_line(tx, 2, A_UNLOCK, 0, nullptr);
  s = xvt_tx_get_line(tx, 1, A_LOCK | A_GET, 0, &len);
  EXPECT_EQ(std::string(s, len), "PDS_VERSION_ID = PDS3\r");
  xvt_tx_get_line(tx, 1, A_UNLOCK, 0, nullptr);
  EXPECT_EQ(xvtq::tx_pars(tx)[0], "first");
  // Removing 0 and adding at 0 replaces the first paragraph in place.
  xvt_tx_rem_par(tx, 0);
  ASSERT_TRUE(xvt_tx_add_par(tx, 0, "replaced"));
  EXPECT_EQ(xvtq::tx_pars(tx)[0], "replaced");
  // Three lines for the three paragraphs, so index 3 is past the end and gives null.
  EXPECT_EQ(xvt_tx_get_num_lines(tx), 3);
  EXPECT_EQ(xvt_tx_get_line(tx, 3, A_LOCK | A_GET, 0, &len), nullptr);
  EXPECT_FALSE(xvt_tx_add_par(tx, TX_APPEND, std::string(70000, 'x').c_str()))
      << "a paragraph longer than a T_CNUM can count is refused, not cut later";
  // The refused paragraph left the count at 3.
  EXPECT_EQ(xvt_tx_get_num_pars(tx), 3);
  // Clearing empties the edit to zero paragraphs.
  ASSERT_TRUE(xvt_tx_clear(tx));
  EXPECT_EQ(xvt_tx_get_num_pars(tx), 0);
}

// File names come in UTF-8 and are shown so; label text in another 8-bit
// code is shown a character per byte as always.  Every holder gives back
// the bytes it was given.
TEST_F(XvtTest, NamesShowAsUtf8AndEveryTextGivesBackItsBytes) {
  // The fixture's window carries a list box as control 4, a text edit as 6, and a titled control
  // as 7.
  WINDOW w = open();
  const std::string name = "/tmp/my dir \xC3\xBC/\xC3\xA9t\xC3\xA9 produit.imq";  // UTF-8
  const std::string latin = "CAF\xC9 = 'ni\xF1o'";                                     // Latin-1 bytes
  // Latin-1 bytes are shown as the UTF-8 of the same characters, for example \xC9 as \xC3\x89.
  const std::string latin_shown = "CAF\xC3\x89 = 'ni\xC3\xB1o'";                       // ... as shown
  struct Case {
    std::string bytes, shown;
  } cases[] = {{name, name}, {latin, latin_shown}, {"\xE2\x90\x8A", "\xC3\xA2\xC2\x90\xC2\x8A"}};
  TXEDIT tx = xvt_win_get_tx(w, 6);
  WINDOW lbox = xvt_win_get_ctl(w, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // The title is shown in its converted form, but get_title gives back the bytes that were set.
    xvt_vobj_set_title(w, ("Quorvel - Image - " + c.bytes).c_str());
    EXPECT_EQ(xvtq::shown(w), "Quorvel - Image - " + c.shown);
    char buf[256];
    EXPECT_EQ(std::string(xvt_vobj_get_title(w, buf, sizeof buf)), "Quorvel - Image - " + c.bytes);
    xvt_vobj_set_title(xvt_win_get_ctl(w, 7), c.bytes.c_str());
    EXPECT_EQ(xvtq::shown(w, 7), c.shown);
    EXPECT_EQ(xvtq::text(w, 7), c.bytes);

    // The error text is formatted with %s first, then shown in the same converted form as the
    // other holders.
    xvtq::answer_error();
    xvt_dm_post_error("Cannot open file: %s", c.bytes.c_str());
    EXPECT_EQ(xvtq::log().back().shown, "Cannot open file: " + c.shown);

    // Cleared each round, so index 0 is this case's item.
    xvt_list_clear(lbox);
    SLIST l = xvt_slist_create();
    xvt_slist_add_at_elt(l, nullptr, c.bytes.c_str(), 7);
    ASSERT_TRUE(xvt_list_add(lbox, -1, l));
    xvt_slist_destroy(l);
    // Item 0 is selected so that first_sel reads it back.
    xvt_list_set_sel(lbox, 0, TRUE);
    ASSERT_TRUE(xvt_list_get_first_sel(lbox, buf, sizeof buf));
    EXPECT_EQ(std::string(buf), c.bytes);

    // Cleared each round so tx_pars holds one paragraph; the "\r\n" stays in the stored bytes and
    // is absent from the shown text.
    ASSERT_TRUE(xvt_tx_clear(tx));
    ASSERT_TRUE(xvt_tx_add_par(tx, TX_APPEND, (c.bytes + "\r\n").c_str()));
    EXPECT_EQ(xvtq::tx_shown(tx), std::vector<std::string>{c.shown});
    EXPECT_EQ(xvtq::tx_pars(tx), std::vector<std::string>{c.bytes + "\r\n"});
  }
}

// Each callback's arguments, in order: line, line count, horizontal origin.
std::vector<std::array<unsigned, 3>> scroll_calls;
void on_scroll(TXEDIT, T_LNUM line, T_LNUM n, T_CPOS h) { scroll_calls.push_back({line, n, h}); }

TEST_F(XvtTest, TextEditScrollCallbackReportsOnlyWhatChanged) {
  WINDOW w = open();
  TXEDIT tx = xvt_win_get_tx(w, 6);
  scroll_calls.clear();
  xvt_tx_set_scroll_callback(tx, on_scroll);
  // Suspended, so adding 100 paragraphs sends no callbacks.
  xvt_tx_suspend(tx);
  for (int i = 0; i < 100; ++i) xvt_tx_add_par(tx, TX_APPEND, ("line " + std::to_string(i)).c_str());
  EXPECT_TRUE(scroll_calls.empty()) << "suspended: no callbacks while filling";
  // Resuming reports the new state, and the last call carries the line count of 100.
  xvt_tx_resume(tx);
  ASSERT_FALSE(scroll_calls.empty());
  EXPECT_EQ(scroll_calls.back()[1], 100u);
  scroll_calls.clear();
  // Scrolling by -10 moves the origin from 0 to 10.
  xvt_tx_scroll_vert(tx, -10);  // negative moves toward the end
  T_LNUM org = 0;
  xvt_tx_get_origin(tx, &org, nullptr);
  EXPECT_EQ(org, 10);
  ASSERT_EQ(scroll_calls.size(), 1u);
  EXPECT_EQ(scroll_calls[0][0], 10u);
  // Only the first field carries a value here; the other two hold 0xFFFF.
  EXPECT_EQ(scroll_calls[0][1], 0xFFFFu) << "line count unchanged";
  EXPECT_EQ(scroll_calls[0][2], 0xFFFFu) << "horizontal origin unchanged";
  xvt_tx_scroll_vert(tx, 1000);  // clamped at the start
  xvt_tx_get_origin(tx, &org, nullptr);
  EXPECT_EQ(org, 0);
}

// Rows show the splitting: the extension is taken after the last dot ("mars.image" / "img"), a
// trailing dot stays in the leaf ("file."), the root directory is "/", and a bare name has an
// empty directory.
TEST(XvtPaths, ParseAndBuildRoundTrip) {
  struct Row {
    const char* path;
    const char* dir;
    const char* leaf;
    const char* ext;
  } rows[] = {
      {"/data/mars.image.img", "/data", "mars.image", "img"},
      {"/data/README", "/data", "README", ""},
      {"notes.txt", "", "notes", "txt"},
      {"/top.lbl", "/", "top", "lbl"},
      {"/d/file.", "/d", "file.", ""},
  };
  for (const Row& r : rows) {
    char vol[257], dir[261], leaf[257], ext[257], ver[257];
    ASSERT_TRUE(xvt_fsys_parse_pathname(r.path, vol, dir, leaf, ext, ver)) << r.path;
    EXPECT_STREQ(dir, r.dir) << r.path;
    EXPECT_STREQ(leaf, r.leaf) << r.path;
    EXPECT_STREQ(ext, r.ext) << r.path;
    char name[261], back[261];
    ASSERT_TRUE(xvt_fsys_build_pathname(name, nullptr, nullptr, leaf, ext, ver));
    // Rebuilding from every parsed part gives each row's path back exactly, including the empty
    // extension of "/d/file.".
    ASSERT_TRUE(xvt_fsys_build_pathname(back, vol, dir, leaf, ext, ver));
    EXPECT_EQ(std::string(back), std::string(r.path)) << "rebuilding gives the path back";
  }
  char out[261];
  // With a null leaf, extension and version, only the directory is built, and a separator is added
  // after it.
  ASSERT_TRUE(xvt_fsys_build_pathname(out, "", "/data", nullptr, nullptr, nullptr));
  EXPECT_STREQ(out, "/data/") << "a directory alone ends in a separator";
  // A directory that already ends in '/' gets no second separator.
  ASSERT_TRUE(xvt_fsys_build_pathname(out, "", "/data/", "x", "", ""));
  EXPECT_STREQ(out, "/data/x");
  // A 300-byte path is refused.
  EXPECT_FALSE(xvt_fsys_parse_pathname(std::string(300, 'a').c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  DIRECTORY d;
  // A 270-byte string does not fit a DIRECTORY and is refused.
  EXPECT_FALSE(xvt_fsys_convert_str_to_dir(std::string(270, 'a').c_str(), &d));
  // The trailing '/' is dropped on the way back to a string.
  ASSERT_TRUE(xvt_fsys_convert_str_to_dir("/tmp/", &d));
  char s[261];
  ASSERT_TRUE(xvt_fsys_convert_dir_to_str(&d, s, sizeof s));
  EXPECT_STREQ(s, "/tmp");
  // Three bytes cannot hold "/tmp" and its NUL.
  EXPECT_FALSE(xvt_fsys_convert_dir_to_str(&d, s, 3)) << "too small a buffer is a failure, not a cut path";
}

TEST(XvtPaths, FileAttributesAndParseHelpers) {
  // QUORVEL_TEST_TMP names a scratch directory, created through the shell with mkdir -p.
  std::string tmp = QUORVEL_TEST_TMP;
  std::string mk = "mkdir -p '" + tmp + "'";
  ASSERT_EQ(std::system(mk.c_str()), 0);
  { std::ofstream(tmp + "/attr.txt") << "x"; }
  FILE_SPEC fs{};
  std::strcpy(fs.dir.path, tmp.c_str());
  std::strcpy(fs.name, "attr.txt");
  EXPECT_TRUE(xvt_fsys_get_file_attr(&fs, XVT_FILE_ATTR_READ));
  EXPECT_FALSE(xvt_fsys_get_file_attr(&fs, XVT_FILE_ATTR_DIRECTORY));
  // With an empty name the spec names the directory itself.
  fs.name[0] = '\0';
  EXPECT_TRUE(xvt_fsys_get_file_attr(&fs, XVT_FILE_ATTR_DIRECTORY));
  std::strcpy(fs.name, "missing");
  EXPECT_FALSE(xvt_fsys_get_file_attr(&fs, XVT_FILE_ATTR_READ));
  char* end = nullptr;
  const char* txt = "  ";
  // Only spaces: nothing is parsed, so end is set back to txt.
  xvt_str_parse_double(txt, &end);
  EXPECT_EQ(end, txt) << "nothing consumed is reported as end == start";
  const char* nums = "1.5 2e3x";
  double a = xvt_str_parse_double(nums, &end);
  // Parsing resumes where the first number ended: the space is skipped, "2e3" is read, and it
  // stops at 'x'.
  double b = xvt_str_parse_double(end, &end);
  EXPECT_EQ(a, 1.5);
  EXPECT_EQ(b, 2000.0);
  EXPECT_EQ(*end, 'x');
}

TEST(XvtFonts, DeserializeTheTwoSavedFormsAndRefuseOthers) {
  XVT_FNTID f = xvt_font_create();
  // The fields are backslash-separated: a leading "01", the family, the style, then the size, each
  // closed by a backslash.
  ASSERT_TRUE(xvt_font_deserialize(f, "01\\courier\\1\\11\\"));
  char fam[32];
  xvt_font_get_family(f, fam, sizeof fam);
  EXPECT_STREQ(fam, "courier");
  EXPECT_EQ(xvt_font_get_size(f), 11);
  EXPECT_EQ(xvt_font_get_style(f), 1u);
  ASSERT_TRUE(xvt_font_deserialize(f, "01\\system\\0\\12\\"));
  EXPECT_EQ(xvt_font_get_size(f), 12);
  // Refused in turn: an empty text, a leading "02", a missing size, an empty family and a
  // non-numeric style.
  for (const char* bad : {"", "02\\system\\0\\12\\", "01\\system\\0\\", "01\\\\0\\12\\", "01\\system\\x\\12\\"})
    EXPECT_FALSE(xvt_font_deserialize(f, bad)) << bad;
  // The size is still 12 from the last accepted text, so none of the refused texts changed the
  // font.
  EXPECT_EQ(xvt_font_get_size(f), 12) << "a refused text leaves the font alone";
  int lead = -1, asc = 0, desc = 0;
  // lead starts at -1 so that a value of 0 or more shows it was written.
  xvt_font_get_metrics(f, &lead, &asc, &desc);
  EXPECT_GE(lead, 0);
  EXPECT_GT(asc, 0);
  EXPECT_GT(desc, 0);
  xvt_font_destroy(f);
}

// Globals, because err_handler is installed as a plain function and can only reach shared state.
short err_answer;
int err_calls;
XVT_ERRID err_last;
// Counts each call, keeps the message id for the bit checks, and returns err_answer.
short err_handler(XVT_ERRMSG m, DATA_PTR) {
  ++err_calls;
  err_last = xvt_errmsg_get_msg_id(m);
  return err_answer;
}

TEST_F(XvtTest, LayerAllocationFailuresReachTheErrorHandlerAsClassFiveOne) {
  err_calls = 0;
  err_answer = 1;
  // The handler's address is passed as a long through the attribute.
  xvt_vobj_set_attr(NULL_WIN, ATTR_ERRMSG_HANDLER, reinterpret_cast<long>(&err_handler));
  // The second image creation fails and the first succeeds, so exactly one error reaches the
  // handler.
  xvtq::fail_nth(xvtq::Fault::ImageCreate, 2);
  XVT_IMAGE ok = xvt_image_create(XVT_IMAGE_CL8, 2, 2, nullptr);
  EXPECT_NE(ok, nullptr);
  EXPECT_EQ(xvt_image_create(XVT_IMAGE_CL8, 2, 2, nullptr), nullptr);
  xvt_image_destroy(ok);
  ASSERT_EQ(err_calls, 1);
  // Bits 20 to 23 of the id hold 5 and bits 16 to 19 hold 1.
  EXPECT_EQ((err_last >> 20) & 15, 5u);
  EXPECT_EQ((err_last >> 16) & 15, 1u);
  // The next zalloc fails, and that failure reaches the handler too, as a second call.
  xvtq::fail_nth(xvtq::Fault::MemZalloc, 1);
  EXPECT_EQ(xvt_mem_zalloc(10), nullptr);
  EXPECT_EQ(err_calls, 2);
  void* p = xvt_mem_zalloc(16);
  ASSERT_NE(p, nullptr);
  // zalloc returns zeroed memory, so the last of the 16 bytes is 0.
  EXPECT_EQ(static_cast<unsigned char*>(p)[15], 0);
  p = xvt_mem_realloc(p, 4096);
  ASSERT_NE(p, nullptr);
  xvt_mem_free(p);
  // Freeing null is accepted.
  xvt_mem_free(nullptr);
  // The handler is still installed and err_answer is still 1; the fatal report is expected to
  // return 1.
  EXPECT_EQ(xvtq::deliver_error(XVT_ESEV_FATAL, 0, "fatal"), 1);
}

}  // namespace

namespace {

TEST(XvtSlist, InsertsInOrderAndWalksEveryElement) {
  SLIST l = xvt_slist_create();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(xvt_slist_get_first(l), nullptr);
  ASSERT_TRUE(xvt_slist_add_at_elt(l, nullptr, "b", 2));
  ASSERT_TRUE(xvt_slist_add_at_elt(l, nullptr, "d", 4));
  SLIST_ELT b = xvt_slist_get_first(l);
  // Passing an element inserts before it, so "a" becomes the new head.
  ASSERT_TRUE(xvt_slist_add_at_elt(l, b, "a", 1));  // before the head
  // First, next, next reaches "d" (the list is a, b, d), so "c" goes in before it.
  ASSERT_TRUE(xvt_slist_add_at_elt(l, xvt_slist_get_next(l, xvt_slist_get_next(l, xvt_slist_get_first(l))), "c", 3));
  std::string order;
  long sum = 0;
  for (SLIST_ELT e = xvt_slist_get_first(l); e; e = xvt_slist_get_next(l, e)) {
    long d = 0;
    order += xvt_slist_get(l, e, &d);
    // The data 1 + 2 + 3 + 4 add up to 10.
    sum += d;
  }
  EXPECT_EQ(order, "abcd");
  EXPECT_EQ(sum, 10);
  EXPECT_EQ(xvt_slist_count(l), 4);
  xvt_slist_destroy(l);
  xvt_slist_destroy(nullptr);
}

}  // namespace

namespace {

// The nested loops a handler can wait in.
enum class Loop { Ask, Note, FileSave, FileOpen, DirSel, Dialog };

// Waits in a loop of `kind`, scripted to answer at once: the question with
// button `ask_answer`, a modal dialog through `in_dialog` (which closes it).
void wait_in(Loop kind, int ask_answer, const std::function<void(WINDOW)>& in_dialog) {
  // Scratch spec for the file and directory dialogs.
  FILE_SPEC fs{};
  switch (kind) {
    case Loop::Ask:
      // Each case queues its answer just before posting, so the box returns at once.
      xvtq::answer_ask(ask_answer);
      xvt_dm_post_ask("Cancel", "Replace", nullptr, 0, "Replace existing file?");
      break;
    case Loop::Note:
      xvtq::answer_note();
      xvt_dm_post_note("note");
      break;
    case Loop::FileSave:
      xvtq::answer_file_save("/tmp/x.lbl");
      xvt_dm_post_file_save(&fs, "Save file as:");
      break;
    case Loop::FileOpen:
      xvtq::answer_file_open("/tmp/x.lbl");
      xvt_dm_post_file_open(&fs, "Select File");
      break;
    case Loop::DirSel:
      xvtq::answer_dir_sel("/tmp");
      xvt_dm_post_dir_sel(&fs, "Select a directory");
      break;
    case Loop::Dialog:
      // in_dialog runs once the kDlg dialog is up, and it is what closes the dialog.
      xvtq::on_modal_dialog(kDlg, in_dialog);
      xvt_dlg_create_res(WD_MODAL, kDlg, -1, record_eh, 0);
      break;
  }
}

// A window closed by its own timer while one of its handlers waits in a
// question, a message, a file dialog or a modal dialog: the handler goes on
// with the window still whole (it reads as invalid), and E_DESTROY comes once
// the handler has returned.  Its dependants closed by the destroy go then too.
TEST_F(XvtTest, WindowClosedInsideItsHandlersNestedLoopIsDestroyedAfterTheHandler) {
  for (Loop kind : {Loop::Ask, Loop::Note, Loop::FileSave, Loop::FileOpen, Loop::DirSel, Loop::Dialog}) {
    SCOPED_TRACE(int(kind));
    seen().clear();
    WINDOW w = open();
    WINDOW dependant = open();
    // w's timer fires once the clock has moved 3000 ms.
    long timer = xvt_timer_create(w, 3000);
    ASSERT_NE(timer, 0);
    // While a box is up, the clock is moved 3000 ms, so w's timer fires inside the nested loop.
    auto fire = [](const std::string&) { xvtq::advance_ms(3000); };
    xvtq::during_questions(fire);
    xvtq::during_messages(fire);
    xvtq::during_file_dialogs(fire);
    bool valid_after = true, destroyed_inside = false, dependant_valid_after = true;
    bool dialog_closed = false;
    // The timer destroys w; w's E_DESTROY destroys the dependant; the command waits in the loop
    // and then records what the handler sees.
    react() = [&](WINDOW win, EVENT* ev) {
      if (win == w && ev->type == E_TIMER) {
        xvt_vobj_destroy(w);
        return;
      }
      if (win == w && ev->type == E_DESTROY) {
        xvt_vobj_destroy(dependant);
        return;
      }
      if (win != w || ev->type != E_COMMAND) return;
      wait_in(kind, 1, [&](WINDOW dlg) {
        xvtq::advance_ms(3000);
        xvt_vobj_destroy(dlg);  // made inside the loop: goes at once
        // The dialog counts as closed only if its handle is invalid and no kDlg window is found.
        dialog_closed = !xvt_vobj_is_valid(dlg) && xvtq::find_window(kDlg) == NULL_WIN;
      });
      // True if w's E_DESTROY was already delivered while the handler waited.
      destroyed_inside = !types_for(w).empty() && types_for(w).back() == E_DESTROY;
      valid_after = xvt_vobj_is_valid(w);
      dependant_valid_after = xvt_vobj_is_valid(dependant);
      // The window's own data is still there for the handler to finish with.
      EXPECT_EQ(xvt_vobj_get_data(w), 77);
    };
    // The data is set before the command, so the handler can check it is still 77 after the loop.
    xvt_vobj_set_data(w, 77);
    EVENT ev{};
    ev.type = E_COMMAND;
    ev.v.cmd.tag = 1007;
    // The event is delivered before send returns, so the flags the handler set can be checked
    // next.
    xvtq::send(w, ev);
    EXPECT_FALSE(destroyed_inside) << "E_DESTROY came inside the nested loop";
    EXPECT_FALSE(valid_after) << "the window closed inside the loop reads as gone to its handler";
    // The dependant is destroyed only from w's E_DESTROY, which waits for the handler, so it was
    // still valid inside.
    EXPECT_TRUE(dependant_valid_after);
    EXPECT_FALSE(xvt_vobj_is_valid(w));
    EXPECT_FALSE(xvt_vobj_is_valid(dependant)) << "its destroy closed its dependant after the handler";
    EXPECT_EQ(types_for(w).back(), E_DESTROY);
    if (kind == Loop::Dialog) {
        EXPECT_TRUE(dialog_closed);
    }
    // w's timer went with it.
    EXPECT_TRUE(xvtq::timers().empty());
    // Cleared each round so the next round installs a lambda over its own windows.
    react() = nullptr;
  }
}

// The program ended from a timer that fires while a handler waits in a
// question, a message, a file dialog or a modal dialog (the error trap's
// delayed out-of-memory report): every window stays whole for the handler
// below the loop, its timers stop, and the windows get E_DESTROY and the
// application ends once that handler has returned.
TEST_F(XvtTest, ProgramEndedInsideAHandlersNestedLoopEndsAfterTheHandler) {
  for (Loop kind : {Loop::Ask, Loop::Note, Loop::FileSave, Loop::DirSel, Loop::Dialog}) {
    SCOPED_TRACE(int(kind));
    seen().clear();
    // A fresh application each round; reset at the end clears it.
    XVT_CONFIG cfg{kBar, 104, "quorvel", "Quorvel", "Quorvel test"};
    xvt_app_create(0, nullptr, 0, record_eh, &cfg);
    const WINDOW task = xvt_vobj_get_attr(NULL_WIN, ATTR_TASK_WIN);
    ASSERT_NE(task, NULL_WIN);
    const WINDOW w = open(), other = open();
    xvt_vobj_set_data(w, 77);
    // The task timer fires at 500 ms inside the loop; other's timer, due at 700 ms, is still
    // pending then, so timers_inside shows whether timers were stopped.
    ASSERT_NE(xvt_timer_create(task, 500), 0);
    ASSERT_NE(xvt_timer_create(other, 700), 0);
    auto fire = [](const std::string&) { xvtq::advance_ms(500); };
    xvtq::during_questions(fire);
    xvtq::during_messages(fire);
    xvtq::during_file_dialogs(fire);
    bool destroyed_inside = true, running_inside = false, whole_inside = false, timers_inside = true;
    react() = [&](WINDOW win, EVENT* ev) {
      // The task timer ends the application from inside the nested loop.
      if (win == task && ev->type == E_TIMER) {
        xvt_app_destroy();
        return;
      }
      if (win != w || ev->type != E_COMMAND) return;
      wait_in(kind, 0, [](WINDOW dlg) {
        xvtq::advance_ms(500);
        xvt_vobj_destroy(dlg);
      });
      // Set back from true so it reports only what the handler saw after the loop.
      destroyed_inside = false;
      for (WINDOW x : {task, w, other})
        destroyed_inside = destroyed_inside || (!types_for(x).empty() && types_for(x).back() == E_DESTROY);
      running_inside = xvtq::app_running();
      whole_inside = xvt_vobj_is_valid(w) && xvt_vobj_get_data(w) == 77 && xvt_vobj_is_valid(task);
      timers_inside = !xvtq::timers().empty();
    };
    EVENT ev{};
    ev.type = E_COMMAND;
    ev.v.cmd.tag = 1007;
    xvtq::send(w, ev);
    EXPECT_FALSE(destroyed_inside) << "E_DESTROY came inside the nested loop";
    EXPECT_TRUE(whole_inside) << "the handler below the loop lost its window";
    EXPECT_TRUE(running_inside);
    EXPECT_FALSE(timers_inside) << "timers kept running under a program that is ending";
    EXPECT_FALSE(xvtq::app_running()) << "the program did not end after the handler";
    for (WINDOW x : {task, w, other}) {
      EXPECT_FALSE(xvt_vobj_is_valid(x));
      ASSERT_FALSE(types_for(x).empty());
      EXPECT_EQ(types_for(x).back(), E_DESTROY);
    }
    react() = nullptr;
    // Clears this round's application and hooks before the next round's app_create.
    xvtq::reset();
  }
}

// A window opened inside that loop, after the closed one's destroy was put
// off, is a window of its own: a new handle, its own data, still valid when
// the old window's late E_DESTROY comes (after the new one's E_CREATE), and
// that E_DESTROY still reads the old window's data.  So a destroy handler
// that clears a shared "current window" only when it names its own window
// leaves the newer window's in place.
TEST_F(XvtTest, WindowOpenedBeforeAnotherWindowsLateDestroyKeepsItsOwnState) {
  // Mimics an application's "newest window": every E_CREATE sets it.
  WINDOW current = NULL_WIN;  // the newest window of the kind, as an application keeps it
  const WINDOW old = open();
  current = old;
  xvt_vobj_set_data(old, 11);
  WINDOW newer = NULL_WIN;
  long data_in_destroy = -1;
  bool newer_valid_in_destroy = false;
  react() = [&](WINDOW win, EVENT* ev) {
    if (ev->type == E_CREATE) current = win;
    // On old's late destroy: read its data, check that newer is valid, and clear current only if
    // it still names old.
    if (win == old && ev->type == E_DESTROY) {
      data_in_destroy = xvt_vobj_get_data(old);
      newer_valid_in_destroy = xvt_vobj_is_valid(newer);
      if (current == win) current = NULL_WIN;
    }
    // old's command posts a note, so the during_messages hook runs inside that nested loop.
    if (win == old && ev->type == E_COMMAND) {
      xvtq::answer_note();
      xvt_dm_post_note("note");
    }
  };
  // Inside the note: old's destroy is put off until its handler returns, and newer is opened with
  // data 22.
  xvtq::during_messages([&](const std::string&) {
    xvt_vobj_destroy(old);
    newer = open();
    xvt_vobj_set_data(newer, 22);
  });
  EVENT ev{};
  ev.type = E_COMMAND;
  xvtq::send(old, ev);
  // Removed so that later notes do not open more windows.
  xvtq::during_messages(nullptr);
  xvtq::pump();
  ASSERT_NE(newer, NULL_WIN);
  EXPECT_NE(newer, old);
  EXPECT_FALSE(xvt_vobj_is_valid(old));
  ASSERT_FALSE(types_for(old).empty());
  EXPECT_EQ(types_for(old).back(), E_DESTROY);
  EXPECT_EQ(data_in_destroy, 11) << "the late E_DESTROY read another window's data";
  EXPECT_TRUE(newer_valid_in_destroy);
  EXPECT_TRUE(xvt_vobj_is_valid(newer));
  EXPECT_EQ(xvt_vobj_get_data(newer), 22);
  EXPECT_EQ(current, newer);
  // Both start at seen().size(), so a missing event leaves an index that fails the comparison.
  size_t created = seen().size(), destroyed = seen().size();
  for (size_t i = 0; i < seen().size(); ++i) {
    if (seen()[i].win == newer && seen()[i].ev.type == E_CREATE) created = i;
    if (seen()[i].win == old && seen()[i].ev.type == E_DESTROY) destroyed = i;
  }
  EXPECT_LT(created, destroyed) << "the old window's E_DESTROY came before the new one existed";
}

// Without a nested loop a window's handler that closes its window closes it
// at once, as before.
TEST_F(XvtTest, WindowClosedByItsHandlerOutsideANestedLoopGoesAtOnce) {
  WINDOW w = open();
  bool gone = false;
  react() = [&](WINDOW win, EVENT* ev) {
    if (win == w && ev->type == E_COMMAND) {
      xvt_vobj_destroy(w);
      // gone is true only if w is already invalid and its E_DESTROY was delivered before destroy
      // returned.
      gone = !xvt_vobj_is_valid(w) && !types_for(w).empty() && types_for(w).back() == E_DESTROY;
    }
  };
  EVENT ev{};
  ev.type = E_COMMAND;
  xvtq::send(w, ev);
  EXPECT_TRUE(gone);
}

}  // namespace

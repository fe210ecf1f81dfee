// One refusal, one box: whatever path refuses (an opener of images, qubes
// or tables, a qube's spectrum or band step, the table window), the user
// meets one box that gives the path's own words and the libraries' reasons
// for it together, and no report of the action follows it later.
#include <functional>

#include "label_windows_fixture.h"
#include "qube_state.h"
#include "qubes/qube_fixture.h"
#include "spectrum_rows.h"
#include "spectrum_windows.h"
#include "tables.h"

namespace {

const std::string kRepros = QUORVEL_REPROS_DIR;

class RefusalBoxesTest : public LabelWindowsTest {
protected:
    // An index table of five 16-byte rows, two CHARACTER columns; `rows`
    // rows declared, ROW_BYTES as given, column A with its DATA_TYPE or
    // without.
    std::string write_index(const std::string& name, int rows, const char* row_bytes, bool a_typed)
    {
        std::string data;
        for (int r = 1; r <= 5; ++r)
            data += "R00" + std::to_string(r) + "C01R00" + std::to_string(r) + "C02\r\n";
        write(name + ".TAB", data);
        const std::string n = std::to_string(rows);
        return write(name + ".LBL",
                     "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 16\nFILE_RECORDS = " + n +
                         "\n^INDEX_TABLE = \"" + name + ".TAB\"\nOBJECT = INDEX_TABLE\nINTERCHANGE_FORMAT = ASCII\n"
                         "ROWS = " + n + "\nCOLUMNS = 2\nROW_BYTES = " + row_bytes +
                         "\nOBJECT = COLUMN\nNAME = A\n" + (a_typed ? "DATA_TYPE = CHARACTER\n" : "") +
                         "START_BYTE = 1\nBYTES = 7\nEND_OBJECT = COLUMN\nOBJECT = COLUMN\nNAME = B\n"
                         "DATA_TYPE = CHARACTER\nSTART_BYTE = 8\nBYTES = 7\nEND_OBJECT = COLUMN\n"
                         "END_OBJECT = INDEX_TABLE\nEND\n");
    }

    // A copy of `from` with the line of each of `keywords` blanked out, its
    // length kept so that the label's records stay where they were.
    std::string write_without(const std::string& leaf, const std::string& from,
                              std::initializer_list<const char*> keywords)
    {
        std::string bytes = read(from);
        for (const char* k : keywords) {
            const size_t at = bytes.find(std::string(k) + " =");
            EXPECT_NE(at, std::string::npos) << k;
            if (at != std::string::npos)
                bytes.replace(at, bytes.find('\n', at) - at, bytes.find('\n', at) - at, ' ');
        }
        return write(leaf, bytes);
    }
};

TEST_F(RefusalBoxesTest, EachRefusalIsOneBoxWithItsReason)
{
    enum class Step { Open, Spectrum, BandStep };
    const std::string sfx = kRepros + "/qube-spectrum-boxes-before-reason/sfxBSQ0_u32p_fx.qub";
    const struct Case {
        const char* name;
        std::string product;
        Step step;
        int answer;          // to the open's question, or -1 when none is asked
        const char* words;   // the box begins so
        const char* reason;  // and gives this reason
        const char* never;   // a report of something else, or null
        // What the action said it went past before it refused, given in
        // the same box after the refusal's words.
        const char* then = nullptr;
    } cases[] = {
        {"a BLOCKED qube", kRepros + "/qube-refusal-boxes-blocked/base_bl.qub", Step::Open, -1,
         "Unable to extract image from QUBE\n", "invalid record type: BLOCKED", nullptr},
        {"a BLOCKED qube whose back-plane count passes 2^32",
         kRepros + "/qube-backplane-count-wraps/sfx4294967297_blocked.qub", Step::Open, -1,
         "Open Qube - SUFFIX_ITEMS claims 4294967297 back-planes", "cannot hold them", "invalid record type"},
        {"a BLOCKED qube of 10^7 back-planes", kRepros + "/backplane-count-record-type/n10000000_blocked.qub",
         Step::Open, -1, "Open Qube - SUFFIX_ITEMS claims 10000000 back-planes", "cannot hold them",
         "invalid record type"},
        {"an image whose LINES is no number", kRepros + "/two-boxes-for-one-refusal/LINES_ABC.LBL", Step::Open, -1,
         "Open Image - get LINES failed\n", "The IMAGE object gives LINES = ABC, not a whole number.", nullptr},
        {"a spectrum past the file's end", sfx, Step::Spectrum, -1, "Unable to extract spectrum from QUBE\n",
         "beyond the end of", nullptr},
        {"a band step to a band past the file's end", sfx, Step::BandStep, -1, "Unable to extract image from QUBE\n",
         "beyond the end of", "paging"},
        {"a table window whose rows have no length", kRepros + "/table-window-failed-open/L.LBL", Step::Open, -1,
         "Open Table - the table's rows have no length", "is -1", "unable to create window"},
        {"a table window too wide once its container is laid out",
         kRepros + "/table-window-flatten-memory/L500.LBL", Step::Open, 1, "Open Table - unable to create window\n",
         "3222000 columns", nullptr},
        {"a BLOCKED qube that gives no SUFFIX_BYTES",
         write_without("nosb_bl.qub", kRepros + "/qube-refusal-boxes-blocked/base_bl.qub", {"SUFFIX_BYTES"}),
         Step::Open, -1, "Unable to extract image from QUBE\n", "invalid record type: BLOCKED",
         nullptr, "\n\nCouldn't find SUFFIX_BYTES keyword.  Assuming a value of 4."},
        {"a BLOCKED qube that gives neither SUFFIX_BYTES nor SUFFIX_ITEMS",
         write_without("nosfx_bl.qub", kRepros + "/qube-refusal-boxes-blocked/base_bl.qub",
                       {"SUFFIX_BYTES", "SUFFIX_ITEMS"}),
         Step::Open, -1, "Unable to extract image from QUBE\n", "couldn't find SUFFIX_ITEMS keyword", nullptr,
         "\n\nCouldn't find SUFFIX_BYTES keyword.  Assuming a value of 4.\n\n"
         "Couldn't find SUFFIX_ITEMS keyword.  Will assume no suffixes."},
        {"an index table whose ROW_BYTES is no number, with no BYTES to stand in",
         write_index("RB", 5, "ABC", true), Step::Open, -1, "Open Table - get ROW_BYTES and BYTES failed\n",
         "The INDEX_TABLE object gives ROW_BYTES = ABC, not a whole number.", nullptr,
         "\n\nThis table has no ROW_BYTES keyword.  Will use BYTES keyword if one exists."},
        {"an index table short of its rows, one column without DATA_TYPE", write_index("DT", 50, "16", false),
         Step::Open, -1, "Table - getcolumninfo - get DATA_TYPE failed\n", "gives no DATA_TYPE.\n\n", nullptr,
         "The data file holds 5 of the 50 rows the label declares; 5 are shown."},
    };
    xvtq::auto_dismiss_messages(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.answer >= 0)
            xvtq::answer_ask(c.answer);
        const size_t before_open = xvtq::log().size();
        open_from_menu(c.product);
        size_t from = before_open;
        if (c.step != Step::Open) {
            // The qube's band image is open; the step is the action.
            const WINDOW image = xvtq::find_window(QL_WIN_IMAGE_RID);
            const WINDOW centre = xvtq::find_window(QL_DLG_QUBE);
            ASSERT_NE(image, NULL_WIN);
            ASSERT_NE(centre, NULL_WIN);
            from = xvtq::log().size();
            if (c.step == Step::Spectrum) {
                // Line 12 of sample 1: the suffix of line 1 alone runs past
                // the file's end.
                RCT r{};
                xvt_vobj_get_client_rect(image, &r);
                ASSERT_TRUE(xvtq::mouse(image, E_MOUSE_DOWN, 0, (r.bottom - r.top) / 2));
            } else {
                ASSERT_TRUE(xvtq::press(centre, 6));  // Band >
            }
            xvtq::pump();
        }
        // Whatever the action left waiting is shown now, as the toolkit
        // shows it before the next event: it would be a second box.
        ql_show_library_reports();
        const auto shown = boxes_from(from);
        EXPECT_EQ(shown.size(), 1u) << (shown.empty() ? "no box" : shown[0].text + "\n--- then ---\n" +
                                                                        shown[1].text);
        const std::string text = shown.empty() ? "" : shown[0].text;
        EXPECT_EQ(text.rfind(c.words, 0), 0u) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        if (c.never) {
            EXPECT_EQ(text.find(c.never), std::string::npos) << text;
        }
        if (c.then) {
            EXPECT_NE(text.find(c.then), std::string::npos) << text;
        }
        if (c.step == Step::Open) {
            EXPECT_EQ(xvtq::find_window(QL_WIN_IMAGE_RID), NULL_WIN);
        }
        // Nothing of it is left for the next action either.
        const size_t after = xvtq::log().size();
        for (WINDOW w : xvtq::windows())
            if (w != task_)
                xvt_vobj_destroy(w);
        xvtq::pump();
        ql_show_library_reports();
        EXPECT_TRUE(boxes_from(after).empty()) << boxes_from(after)[0].text;
        xvtq::clear_log();
    }
}

// A product that opens with a shortfall says so once: the viewer's words
// for each way its file falls short of the label, then the libraries'
// reports of the same read, in one box.
TEST_F(RefusalBoxesTest, AProductShownShortSaysSoInOneBox)
{
    const struct Case {
        const char* name;
        std::string product;
        long window;
        xvtq::Modal kind;
        const char* words;   // the box begins so
        const char* reason;  // and goes on with this
    } cases[] = {
        {"an index whose file holds 10 of its rows",
         std::string(QUORVEL_CORPUS_DIR) + "/isis3/isis/tests/data/isisminer/pdstablereader/index.lbl", QL_WIN_TABLE,
         xvtq::Modal::Warning, "The data file holds 10 of the 2256 rows the label declares; 10 are shown.\n\n",
         "The data file holds 10879 bytes, but the label's FILE_RECORDS x RECORD_BYTES"},
        {"a qube whose file ends inside band 1", kRepros + "/qube-spectrum-boxes-before-reason/sfxBSQ0_u32p_fx.qub",
         QL_WIN_IMAGE_RID, xvtq::Modal::Note, "Band 1: the qube's file ends inside this band",
         "\nKyReadImageFromQube: the data end early: 64 of 1536 bytes read (1 of 24 lines)."},
        {"a table whose first column lies outside its row",
         kRepros + "/plot-marker-based-constant-overflow/S.LBL", QL_WIN_TABLE_DISPLAY, xvtq::Modal::Note,
         "The column I2 at byte 1 of 9223372036854775807 bytes lies outside the 24-byte row",
         "The column cannot be displayed."},
    };
    xvtq::auto_dismiss_messages(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xvtq::clear_log();
        open_from_menu(c.product);
        ql_show_library_reports();
        EXPECT_NE(xvtq::find_window(c.window), NULL_WIN);
        const auto shown = boxes_from(0);
        ASSERT_EQ(shown.size(), 1u) << (shown.empty() ? "no box" : shown[1].text);
        EXPECT_EQ(shown[0].kind, c.kind);
        EXPECT_EQ(shown[0].text.rfind(c.words, 0), 0u) << shown[0].text;
        EXPECT_NE(shown[0].text.find(c.reason), std::string::npos) << shown[0].text;
        for (WINDOW w : xvtq::windows())
            if (w != task_)
                xvt_vobj_destroy(w);
        xvtq::pump();
    }
}

// A qube whose file ends inside the spectra of its pixels, in each storage
// order: every path that shows a pixel's spectrum (a click's floating
// spectrum, the spectrum view, its sample and line steps, Go To) shows the
// bands the file holds and says so in one box, the viewer's words first,
// then the library's reason; with them the spectrogram leaves the other
// bands out and the spectrum data window names them past the end.  The
// move is made.  A pixel none of whose spectrum the file holds is refused
// in one box, and the cursor stays where it was.
class SpectrumShownShortTest : public QubeTest {
protected:
    // The byte of core item (s, l, b) from the qube's start, as qube_data
    // lays it out.
    static long item_at(const QubeSpec& q, int s, int l, int b)
    {
        const long N = q.samples, B = q.bands, row = 2 * N + 4 * q.sample_suffix;
        switch (q.order) {
        case QUBE_BSQ: return ((b - 1) * long(q.lines) + (l - 1)) * row + (s - 1) * 2;
        case QUBE_BIL: return (l - 1) * (B * row + 4L * q.planes * (N + q.sample_suffix)) + (b - 1) * row + (s - 1) * 2;
        default: return ((l - 1) * N + (s - 1)) * (2 * B + 4L * q.planes) + (b - 1) * 2;
        }
    }

    // The qube cut one byte into band held + 1's item of pixel (s, l): the
    // pixel's spectrum holds bands 1 to `held`.  Its rows carry 16 suffix
    // items, as a cropped product's wide suffixes do, so that a cut inside
    // its bands still leaves the file more bytes than its core items take
    // (a file that cannot hold those is refused at the open).
    std::string write_cut(const std::string& name, int order, int s, int l, int held)
    {
        QubeSpec q;
        q.order = order;
        q.sample_suffix = 16;
        const std::string whole = read(write_qube(name, q));
        return write(name + ".qub", whole.substr(0, size_t(2048 + item_at(q, s, l, held + 1) + 1)));
    }

    static bool click(int sample, int line)
    {
        const WINDOW image = state()->curr_image_win;
        const Genstate* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(image));
        const int m = g && g->tstate && g->tstate->magnification > 1 ? g->tstate->magnification : 1;
        return xvtq::mouse(image, E_MOUSE_DOWN, (sample - 1) * m, (line - 1) * m);
    }

    static bool press(int id) { return xvtq::press(control_centre(), id); }

    static bool go_to(int field, int button, int to)
    {
        return xvtq::edit(control_centre(), field, std::to_string(to).c_str()) && press(button);
    }
};

TEST_F(SpectrumShownShortTest, ASpectrumShownShortSaysSoInOneBox)
{
    const std::function<bool()> band_view = [] { return true; };
    const std::function<bool()> spectrum_view = [] { return press(2); };  // shows pixel (1, 1)
    // Band 5's image, of which the file holds the first line.
    const std::function<bool()> band_five = [] { return go_to(12, 18, 5); };
    const char* const kSpectrumRefused = "Unable to extract spectrum from QUBE\n";
    const struct Case {
        const char* name;
        int order;
        const std::function<bool()>& from;
        std::function<bool()> move;
        int sample, line;  // the pixel the move shows
        int held;          // bands of the pixel's spectrum the file holds
        // The refusal's words and reason, of a move that is refused.
        const char* refused = nullptr;
        const char* reason = nullptr;
    } cases[] = {
        {"BSQ: a click's floating spectrum", QUBE_BSQ, band_view, [] { return click(3, 2); }, 3, 2, 2},
        {"BSQ: the spectrum view", QUBE_BSQ, band_view, [] { return press(2); }, 1, 1, 3},
        {"BSQ: sample forward in the spectrum view", QUBE_BSQ, spectrum_view, [] { return press(2); }, 2, 1, 1},
        {"BSQ: Go To sample in the spectrum view", QUBE_BSQ, spectrum_view, [] { return go_to(10, 16, 4); }, 4, 1,
         3},
        {"BSQ: line forward in the spectrum view", QUBE_BSQ, spectrum_view, [] { return press(4); }, 1, 2, 4},
        {"BSQ: a click none of whose spectrum the file holds", QUBE_BSQ, band_view, [] { return click(4, 3); }, 4,
         3, 0, kSpectrumRefused, "(0 of 5 bands)"},
        {"BIL: a click's floating spectrum", QUBE_BIL, band_view, [] { return click(2, 3); }, 2, 3, 3},
        {"BIL: line forward in the spectrum view", QUBE_BIL, spectrum_view, [] { return press(4); }, 1, 2, 1},
        {"BIL: Go To line in the spectrum view", QUBE_BIL, spectrum_view, [] { return go_to(11, 17, 3); }, 1, 3, 4},
        {"BIP: a click's floating spectrum", QUBE_BIP, band_view, [] { return click(4, 2); }, 4, 2, 2},
        {"BIP: a click on band 5's image", QUBE_BIP, band_five, [] { return click(4, 2); }, 4, 2, 2},
        {"BIP: Go To line in the spectrum view", QUBE_BIP, spectrum_view, [] { return go_to(11, 17, 3); }, 1, 3, 4},
        {"BIP: Go To line, none of whose spectrum the file holds", QUBE_BIP, spectrum_view,
         [] { return go_to(11, 17, 3); }, 1, 3, 0, kSpectrumRefused, "(0 of 5 bands)"},
        // A band of which no line arrived whole is refused as an image is,
        // never shown as a black picture.
        {"BSQ: a band step to a band none of whose lines the file holds", QUBE_BSQ, band_view,
         [] { return press(6); }, 1, 1, 1, "Unable to extract image from QUBE\n", "(0 of 3 lines)"},
    };
    xvtq::auto_dismiss_messages(true);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(open(write_cut("cut" + std::to_string(n++), c.order, c.sample, c.line, c.held)), NULL_WIN)
            << (boxes_from(0).empty() ? "" : boxes_from(0)[0].text);
        ASSERT_TRUE(c.from());
        xvtq::pump();
        ql_show_library_reports();
        const Qstate* q = state();
        ASSERT_NE(q, nullptr);
        const int sample_was = q->sample, line_was = q->line;
        const size_t from = xvtq::log().size();
        ASSERT_TRUE(c.move());
        xvtq::pump();
        ql_show_library_reports();
        const auto shown = boxes_from(from);
        ASSERT_EQ(shown.size(), 1u) << (shown.empty() ? "no box" : shown[0].text + "\n--- then ---\n" +
                                                                   shown[1].text);
        const std::string& text = shown[0].text;
        ASSERT_NE(control_centre(), NULL_WIN);
        q = state();
        if (c.refused) {
            EXPECT_EQ(shown[0].kind, xvtq::Modal::Error);
            EXPECT_EQ(text.rfind(c.refused, 0), 0u) << text;
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
            EXPECT_EQ(q->sample, sample_was);
            EXPECT_EQ(q->line, line_was);
            EXPECT_EQ(q->band, 1);
        } else {
            const std::string words = "Sample " + std::to_string(c.sample) + ", line " + std::to_string(c.line) +
                                      ": the qube's file ends inside this pixel's spectrum, which is shown as far "
                                      "as the file holds it: " +
                                      (c.held == 1 ? "band 1 of 5." : "bands 1 to " + std::to_string(c.held) +
                                                                          " of 5.");
            EXPECT_EQ(text.rfind(words, 0), 0u) << text;
            // The reason is the count of what arrived; no "aborting" for a
            // read that is shown.
            EXPECT_EQ(text.find("\nKyReadSpectrumFromQube: the data end early: " + std::to_string(2 * c.held) +
                                " of 10 bytes read (" + std::to_string(c.held) + " of 5 bands)."),
                      words.size())
                << text;
            EXPECT_EQ(text.find("aborting"), std::string::npos) << text;
            // The move is made, and shows the bands the file holds.
            EXPECT_EQ(q->sample, c.sample);
            EXPECT_EQ(q->line, c.line);
            std::vector<std::string> rows;
            for (int b = 1; b <= c.held; ++b)
                rows.push_back("   " + std::to_string(core_value(c.sample, c.line, b)));
            EXPECT_EQ(spectrum_rows(), rows);
            const Specstate* s = spectrogram_state_of(q->spectrogram_win);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->left_out_lines,
                      (std::vector<std::string>{"Left out: " + std::to_string(5 - c.held) + " of 5 bands",
                                                std::to_string(5 - c.held) + " past end of file"}));
            // The band at the cursor, or what it lacks.
            EXPECT_EQ(xvtq::text(q->sec_win, 4),
                      q->band <= c.held ? "Data Value: " + std::to_string(core_value(c.sample, c.line, q->band)) + " "
                                        : std::string("Data Value: past end of file"));
        }
        for (WINDOW w : xvtq::windows())
            if (w != task_)
                xvt_vobj_destroy(w);
        xvtq::pump();
        ql_show_library_reports();
        xvtq::clear_log();
    }
}

// What an action said before it asks the user something (a question, a
// file dialog) is shown before it, so the user never answers without having
// read it, and none of it follows the answer.
TEST_F(RefusalBoxesTest, WhatWaitsIsShownBeforeTheUserIsAsked)
{
    const std::string flat = kRepros + "/table-window-flatten-memory";
    write("D.TAB", read(flat + "/D.TAB"));
    const std::string no_rows = write_without("NR.LBL", flat + "/L500.LBL", {"ROWS"});
    const std::string label = "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = UNDEFINED\r\nEND\r\n";
    const std::string product = write("product.img", label + std::string("\0\1\2\3binary", 10));
    const struct Case {
        const char* name;
        std::function<void()> act;  // the user's action, its answer given
        xvtq::Modal said;           // the box shown first
        const char* words;          // which begins so
        xvtq::Modal asked;
    } cases[] = {
        {"the warnings of a table's keywords, then its large container's question (Abort)",
         [&] {
             xvtq::answer_ask(0);
             open_from_menu(no_rows);
         },
         xvtq::Modal::Warning, "This table has no ROWS keyword.", xvtq::Modal::Ask},
        {"Save's refusal of a product with data, then Save As's file dialog (Cancel)",
         [&] {
             WINDOW w = text_window(bundle(product, label.c_str()));
             ql_show_library_reports();
             xvtq::clear_log();
             xvtq::answer_file_save_status(FL_CANCEL);
             xvtq::menu(w, 1004);
             xvtq::pump();
         },
         xvtq::Modal::Note, "Save - ", xvtq::Modal::FileSave},
    };
    xvtq::auto_dismiss_messages(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xvtq::clear_log();
        c.act();
        ql_show_library_reports();
        std::vector<xvtq::Modal> kinds;
        for (const auto& r : xvtq::log())
            if (r.kind != xvtq::Modal::FileOpen)  // the open's own dialog
                kinds.push_back(r.kind);
        EXPECT_EQ(kinds, (std::vector<xvtq::Modal>{c.said, c.asked}));
        const auto shown = boxes_from(0);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown[0].text.rfind(c.words, 0), 0u) << shown[0].text;
        for (WINDOW w : xvtq::windows())
            if (w != task_)
                xvt_vobj_destroy(w);
        xvtq::pump();
    }
    EXPECT_EQ(xvtq::find_window(QL_WIN_TABLE), NULL_WIN);
}

}  // namespace

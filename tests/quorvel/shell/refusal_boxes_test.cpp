// One refusal, one box: whatever path refuses (an opener of images, qubes
// or tables, a qube's spectrum or band step, the table window), the user
// meets one box that gives the path's own words and the libraries' reasons
// for it together, and no report of the action follows it later.
#include <functional>

#include "label_windows_fixture.h"
#include "qube_state.h"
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

// The note, warning and error boxes logged from `from` on.
std::vector<xvtq::ModalRecord> boxes_from(size_t from)
{
    std::vector<xvtq::ModalRecord> out;
    const auto& log = xvtq::log();
    for (size_t k = from; k < log.size(); ++k)
        if (log[k].kind == xvtq::Modal::Note || log[k].kind == xvtq::Modal::Warning ||
            log[k].kind == xvtq::Modal::Error)
            out.push_back(log[k]);
    return out;
}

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
         "Open Image - get LINES failed\n", "LINES keyword value is not an integer", nullptr},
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
         write_index("RB", 5, "ABC", true), Step::Open, -1, "Open Table - get ROW_BYTES and BYTES failed\n\n",
         "ROW_BYTES keyword value is not an integer", nullptr,
         "This table has no ROW_BYTES keyword.  Will use BYTES keyword if one exists.\n"},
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

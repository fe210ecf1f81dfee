// One refusal, one box: whatever path refuses (an opener of images, qubes
// or tables, a qube's spectrum or band step, the table window), the user
// meets one box that gives the path's own words and the libraries' reasons
// for it together, and no report of the action follows it later.
#include "label_windows_fixture.h"
#include "qube_state.h"
#include "tables.h"

namespace {

const std::string kRepros = QUORVEL_REPROS_DIR;

class RefusalBoxesTest : public LabelWindowsTest {};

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
        {"a table window whose data file is missing", kRepros + "/table-window-failed-open/L.LBL", Step::Open, -1,
         "Open Table - the table's data file or ROW_BYTES cannot be found", "", "unable to create window"},
        {"a table window too wide once its container is laid out",
         kRepros + "/table-window-flatten-memory/L500.LBL", Step::Open, 1, "Open Table - unable to create window\n",
         "3222000 columns", nullptr},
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

}  // namespace

// Every product window kind opened with every window it can open on its
// state, then all of them closed in every order (all orders up to five
// windows, orders drawn with a fixed seed beyond): at once, inside a
// question and inside a file dialog of another window (their destroy
// events wait for that dialog's loop), and by a timed show whose timers
// fire inside such a dialog.  The sanitized build stops on any read of
// freed state; at the end nothing is left open, known to the lifetime rule
// or allocated.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numeric>
#include <random>

#include "image_display/image_commands_fixture.h"
#include "new_label.h"
#include "shell/small_product_labels.h"
#include "open_product.h"
#include "qube_state.h"
#include "qubes/qube_fixture.h"
#include "spectrum_windows.h"
#include "tables.h"

namespace {

namespace fs = std::filesystem;

constexpr int kInterval = 3000;

// How the windows are closed.
enum class Close { AtOnce, InQuestion, InFileDialog, TimersInQuestion, TimersInFileDialog };

bool timed(Close how) { return how == Close::TimersInQuestion || how == Close::TimersInFileDialog; }

std::string title(WINDOW w)
{
    char buf[256] = "";
    xvt_vobj_get_title(w, buf, sizeof buf);
    return buf;
}

class SharedStateFamilyTest : public ImageCommandsTest {
protected:
    void SetUp() override
    {
        ImageCommandsTest::SetUp();
        start_cwd_ = fs::current_path();
        fs::current_path(dir_);
        std::vector<unsigned char> px(40 * 40, 0);
        for (size_t i = 0; i < 300; ++i)
            px[i] = static_cast<unsigned char>(i);
        image_ = write("img.img", label8(40, 40) + std::string(px.begin(), px.end()));
        std::string bands(40 * 40, '\0');
        bands += std::string(40 * 40, '\x40') + std::string(40 * 40, '\x80');
        write("MB.IMG", bands);
        multiband_ = write("MB.LBL", kMultiBandLabel);
        write("A.TAB", "   1 0.5  \r\n   2 1.5  \r\n   3 2.5  \r\n");
        table_ = write("A.LBL", kTableLabel);
        const std::string corpus = std::string(QUORVEL_CORPUS_DIR) + "/isis3/isis/tests/data/isisminer/pdstablereader";
        fs::copy_file(corpus + "/index.lbl", path("index.lbl"));
        fs::copy_file(corpus + "/index.tab", path("index.tab"));
        text_ = write("notes.txt", "A NOTE\n");
        write("asker.txt", "ASKER\n");
    }
    void TearDown() override
    {
        timed_browse = 0;
        browse_interval = 0;
        // A qube's spectrum view reads its values as text: the product
        // profile is the process's, so it goes back for the tests after.
        ql_restore_profile();
        fs::current_path(start_cwd_);
        ImageCommandsTest::TearDown();
    }

    // Every window but the task window and the asking one.
    std::vector<WINDOW> open_windows(WINDOW asker) const
    {
        std::vector<WINDOW> out;
        for (WINDOW w : xvtq::windows())
            if (w != task_ && w != asker)
                out.push_back(w);
        return out;
    }

    // Opens `product` as the user does and the windows `tags` open from
    // the product window `rid`.  Every window then open but the asker.
    std::vector<WINDOW> open_family(const std::string& product, long rid, const std::vector<MENU_TAG>& tags,
                                    bool spectrum, WINDOW asker, const std::function<void(WINDOW)>& then = {})
    {
        if (rid == QL_WIN_LABEL_TEXT) {
            open_text(bundle(product));
            xvtq::pump();
            return open_windows(asker);
        }
        cmdline_fname = product;
        open_object(0);
        xvtq::pump();
        if (rid == QL_WIN_MULTIBAND_RID) {
            const WINDOW dlg = xvtq::find_window(QL_DLG_BAND_SELECTION);
            if (dlg == NULL_WIN)
                return {};
            for (int id : {12, 13, 14})
                xvtq::edit(dlg, id, "1");
            xvtq::press(dlg, 11);
            xvtq::pump();
        }
        const WINDOW w = xvtq::find_window(rid);
        if (w == NULL_WIN)
            return {};
        for (MENU_TAG tag : tags) {
            // The histogram and Band Min/Max of mostly zero pixels ask
            // whether to leave bin 0 out.
            if (tag == 1050 || tag == 1056)
                xvtq::answer_ask(1);
            EXPECT_TRUE(xvtq::menu(w, tag)) << tag;
            xvtq::pump();
        }
        // A qube's control centre: its first sample step replaces the band
        // image by the pixel's spectrum table, with the spectrogram, the
        // spectrum data and the back-plane windows beside it.  The corpus
        // qube's file ends inside its back-planes, which a note says.
        if (spectrum) {
            xvtq::auto_dismiss_messages(true);
            EXPECT_TRUE(xvtq::press(xvtq::find_window(QL_DLG_QUBE), 2));
            xvtq::pump();
        }
        if (then)
            then(w);
        return open_windows(asker);
    }

    // Closes `wins` in `order` as `how` says, with `asker` asking.
    void close_in(const std::vector<WINDOW>& wins, const std::vector<size_t>& order, Close how, WINDOW asker)
    {
        auto close_all = [&] {
            if (timed(how)) {
                xvtq::advance_ms(2L * kInterval);
                return;
            }
            for (size_t i : order)
                xvt_vobj_destroy(wins[i]);
        };
        switch (how) {
        case Close::AtOnce:
            close_all();
            break;
        case Close::InQuestion:
        case Close::TimersInQuestion:
            // Save over the asker's own file asks whether to replace it.
            xvtq::during_questions([&](const std::string&) { close_all(); });
            xvtq::answer_ask(0);  // Cancel
            EXPECT_TRUE(xvtq::menu(asker, 1004));
            xvtq::during_questions(nullptr);
            break;
        case Close::InFileDialog:
        case Close::TimersInFileDialog:
            xvtq::during_file_dialogs([&](const std::string&) { close_all(); });
            xvtq::answer_file_save_status(FL_CANCEL);
            EXPECT_TRUE(xvtq::menu(asker, 1005));
            xvtq::during_file_dialogs(nullptr);
            break;
        }
        xvtq::pump();
    }

    struct Kind {
        const char* name;
        std::string product;
        long rid;                     // the product window
        std::vector<MENU_TAG> tags;   // what it opens on its state
        size_t windows;               // product window and dependants
        bool spectrum = false;        // a qube: its control centre opens the spectrum view
        std::function<void(WINDOW)> then = {};  // done last in the product window
    };

    // Opens the kind's family for every order and way of closing, and
    // closes it.
    void run_kind(const Kind& k)
    {
        std::mt19937 pick(46);
        for (Close how : {Close::AtOnce, Close::InQuestion, Close::InFileDialog, Close::TimersInQuestion,
                          Close::TimersInFileDialog}) {
            timed_browse = timed(how) ? 1 : 0;
            browse_interval = timed_browse ? kInterval : 0;
            std::vector<size_t> order(k.windows);
            std::iota(order.begin(), order.end(), 0);
            // Every order up to five windows, at once and inside a
            // question; otherwise ten drawn ones.  The timers close the
            // windows in the order they were opened.
            const bool every = k.windows <= 5 && (how == Close::AtOnce || how == Close::InQuestion);
            int runs = every ? 1 : timed(how) ? 1 : 10;
            do {
                SCOPED_TRACE(::testing::Message() << k.name << " close " << int(how) << " order "
                                                  << ::testing::PrintToString(order));
                // The asker is opened outside the show: it has no close
                // timer of its own.
                timed_browse = 0;
                const WINDOW asker = text_window(bundle(path("asker.txt")));
                timed_browse = timed(how) ? 1 : 0;
                ASSERT_NE(asker, NULL_WIN);
                const std::vector<WINDOW> wins = open_family(k.product, k.rid, k.tags, k.spectrum, asker, k.then);
                ASSERT_EQ(wins.size(), k.windows);
                close_in(wins, order, how, asker);
                for (WINDOW left : open_windows(asker))
                    ADD_FAILURE() << "left open: " << title(left);
                xvt_vobj_destroy(asker);
                xvtq::pump();
                ASSERT_EQ(ql_shared_state_entries(), 0u);
                if (every) {
                    if (!std::next_permutation(order.begin(), order.end()))
                        break;
                } else {
                    std::shuffle(order.begin(), order.end(), pick);
                    --runs;
                }
            } while (runs > 0);
        }
        timed_browse = 0;
        browse_interval = 0;
        EXPECT_EQ(leaks_now(), 0);
    }

    std::string image_, multiband_, table_, text_;
    fs::path start_cwd_;
};

// Each product window kind with what it opens on its state: Full Label,
// Object Keywords and Object Hierarchy; View Histogram; Band Selection and
// Band Min/Max.  The index table comes with its paging dialog.
TEST_F(SharedStateFamilyTest, ImageWindowAndItsDependantsCloseInAnyOrder)
{
    run_kind({"image", image_, QL_WIN_IMAGE_RID, {1051, 1048, 1047, 1050}, 5});
}

TEST_F(SharedStateFamilyTest, MultiBandWindowAndItsDependantsCloseInAnyOrder)
{
    run_kind({"multi-band", multiband_, QL_WIN_MULTIBAND_RID, {1051, 1048, 1047, 1053, 1056}, 6});
}

TEST_F(SharedStateFamilyTest, TableDisplayAndItsDependantsCloseInAnyOrder)
{
    run_kind({"table display", table_, QL_WIN_TABLE_DISPLAY, {1051, 1048, 1047}, 4});
}

TEST_F(SharedStateFamilyTest, IndexTableAndItsDependantsCloseInAnyOrder)
{
    run_kind({"index table", path("index.lbl"), QL_WIN_TABLE, {1051, 1048, 1047}, 5});
}

// A qube opens in its band image with the Qube Control Center; the centre's
// sample step shows the spectrum view (the band image goes), with the
// spectrogram, spectrum data and back-plane windows.
TEST_F(SharedStateFamilyTest, QubeViewsAndTheirControlCentreCloseInAnyOrder)
{
    const std::string qube = std::string(QUORVEL_CORPUS_DIR) + "/isis3/isis/tests/data/pds2isis/30i001ci_cropped.qub";
    run_kind({"qube", qube, QL_WIN_IMAGE_RID, {}, 5, true});
}

// A click on a qube's band image moves the control centre's cursor to the
// pixel and floats the pixel's spectrum over the band: the spectrum table,
// hidden under the spectrogram, with the spectrum data window beside it and
// the back-plane window when the qube has back-planes.  Those close with
// the control centre; every one of them reads the qube's state.
class QubeFamilyTest : public SharedStateFamilyTest {
protected:
    // Clicks band image `image` (magnified `m` times) on pixel (sample,
    // line) and checks that the cursor and the floating spectrum follow.
    static void click_pixel(WINDOW image, int m, int sample, int line, bool planes)
    {
        xvtq::auto_dismiss_messages(true);
        const WINDOW centre = xvtq::find_window(QL_DLG_QUBE);
        ASSERT_NE(centre, NULL_WIN);
        ASSERT_TRUE(xvtq::mouse(image, E_MOUSE_DOWN, (sample - 1) * m + m / 2, (line - 1) * m + m / 2));
        xvtq::pump();
        EXPECT_EQ(xvtq::text(centre, 13).rfind(std::to_string(sample) + " of ", 0), 0u) << xvtq::text(centre, 13);
        EXPECT_EQ(xvtq::text(centre, 14).rfind(std::to_string(line) + " of ", 0), 0u) << xvtq::text(centre, 14);
        EXPECT_NE(xvtq::find_window(QL_WIN_SPECTRUM), NULL_WIN);
        EXPECT_NE(xvtq::find_window(QL_WIN_SECONDARY_DATA), NULL_WIN);
        EXPECT_EQ(xvtq::find_window(QL_WIN_BACKPLANE_DATA) != NULL_WIN, planes);
    }

    // small.qub: 6 samples x 5 lines x 5 bands, no back-planes, its label
    // in four records of 512 bytes.
    std::string small_qube()
    {
        QubeSpec q;
        q.samples = 6, q.lines = 5, q.bands = 5, q.sample_suffix = 0, q.planes = 0;
        std::string data = qube_data(q);
        data.resize((data.size() + 511) / 512 * 512, '\0');
        std::string label = qube_label(q, "", long(data.size() / 512) + 4);
        EXPECT_LE(label.size(), 2048u);
        label.resize(2048, ' ');
        return write("small.qub", label + data);
    }
};

// A generated qube without back-planes: band image, control centre, hidden
// spectrum table, spectrogram and spectrum data, five windows in every order.
TEST_F(QubeFamilyTest, BandImageWithItsFloatingSpectrumClosesInAnyOrder)
{
    const std::string product = small_qube();
    const int m = ql_band_magnification(5, 6);
    run_kind({"qube band image", product, QL_WIN_IMAGE_RID, {}, 5, false,
              [m](WINDOW image) { click_pixel(image, m, 3, 2, false); }});
}

// The spectrogram and the control centre closed without their close boxes
// (at once, or put off by a question or a file dialog), in both orders: the
// spectrum table hidden under the spectrogram and the windows beside it go
// too, and only the band image, which outlives its centre, is left; the
// qube's state goes with it.
TEST_F(QubeFamilyTest, SpectrogramAndCentreLeaveNoHiddenTableBehind)
{
    const std::string product = small_qube();
    const int m = ql_band_magnification(5, 6);
    for (Close how : {Close::AtOnce, Close::InQuestion, Close::InFileDialog})
        for (bool spectrogram_first : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "close " << int(how) << " spectrogram first " << spectrogram_first);
            const WINDOW asker = text_window(bundle(path("asker.txt")));
            ASSERT_NE(asker, NULL_WIN);
            open_family(product, QL_WIN_IMAGE_RID, {}, false, asker,
                        [m](WINDOW image) { click_pixel(image, m, 3, 2, false); });
            const WINDOW image = xvtq::find_window(QL_WIN_IMAGE_RID);
            const std::vector<WINDOW> pair = {xvtq::find_window(QL_WIN_SPECTRUM), xvtq::find_window(QL_DLG_QUBE)};
            close_in(pair, spectrogram_first ? std::vector<size_t>{0, 1} : std::vector<size_t>{1, 0}, how, asker);
            for (WINDOW left : open_windows(asker))
                if (left != image)
                    ADD_FAILURE() << "left open: " << title(left);
            xvt_vobj_destroy(image);
            xvt_vobj_destroy(asker);
            xvtq::pump();
            for (WINDOW left : xvtq::windows())
                if (left != task_)
                    xvt_vobj_destroy(left);
            xvtq::pump();
            ASSERT_EQ(ql_shared_state_entries(), 0u);
        }
    EXPECT_EQ(leaks_now(), 0);
}

// The corpus's NIMS qube (1 sample, 46 lines, 12 bands, 9 back-planes, its
// file ending inside them): the same with the back-plane window, six
// windows.  The band image is one magnified sample wide: a click must land
// on that column to reach a pixel.
TEST_F(QubeFamilyTest, CorpusQubeBandImageWithSpectrumAndBackplanesClosesInAnyOrder)
{
    const std::string qube = std::string(QUORVEL_CORPUS_DIR) + "/isis3/isis/tests/data/pds2isis/30i001ci_cropped.qub";
    const int m = ql_band_magnification(46, 1);
    run_kind({"corpus qube band image", qube, QL_WIN_IMAGE_RID, {}, 6, false,
              [m](WINDOW image) { click_pixel(image, m, 1, 3, true); }});
}

TEST_F(SharedStateFamilyTest, LabelTextWindowClosesInAnyWay)
{
    run_kind({"label/text", text_, QL_WIN_LABEL_TEXT, {}, 1});
}

}  // namespace

namespace {

// A FITS file the New PDS Label window takes: a 4 x 3 8-bit image.
std::string small_fits()
{
    auto card = [](const std::string& text) {
        std::string c = text;
        c.resize(80, ' ');
        return c;
    };
    std::string h = card("SIMPLE  =                    T") + card("BITPIX  =                    8") +
                    card("NAXIS   =                    2") + card("NAXIS1  =                    4") +
                    card("NAXIS2  =                    3") + card("END");
    h.resize(2880, ' ');
    return h + std::string(2880, '\7');
}

const char kBitColumnLabel[] =
    "PDS_VERSION_ID = PDS3\n"
    "OBJECT = TABLE\n"
    "  NAME = \"PREFIX\"\n"
    "  OBJECT = COLUMN\n"
    "    NAME = \"COUNTER\"\n"
    "    OBJECT = BIT_COLUMN\n"
    "      NAME = \"SYNC\"\n"
    "      BIT_DATA_TYPE = MSB_UNSIGNED_INTEGER\n"
    "      START_BIT = 1\n"
    "      BITS = 9\n"
    "    END_OBJECT = BIT_COLUMN\n"
    "  END_OBJECT = COLUMN\n"
    "END_OBJECT = TABLE\n"
    "END\n";

// Windows that hold a bundle built for them alone -- the New PDS Label
// window, plain and made for a FITS file, and the bit-column text window --
// read no other window's state and close with none.  Opened beside an
// image window of a timed show, all four are closed in every order: at
// once, inside another window's question or file dialog, inside the Save
// As file dialog or Replace question of a New PDS Label window that is
// closed with them, and with the show's timers firing inside those dialogs.
class OwnBundleFamilyTest : public SharedStateFamilyTest {
protected:
    void SetUp() override
    {
        SharedStateFamilyTest::SetUp();
        fits_ = write("frame.fits", small_fits());
        bits_ = write("BITS.LBL", kBitColumnLabel);
        write("exists.lbl", "ON DISK\n");
    }

    // A bundle whose bit-column request names the table of BITS.LBL.
    Genstate* bit_request() const
    {
        Genstate* g = bundle(bits_, kBitColumnLabel);
        g->bcstate = static_cast<BCstate*>(xvt_mem_zalloc(sizeof(BCstate)));
        g->bcstate->table_class_name = static_cast<char*>(xvt_mem_zalloc(256));
        g->bcstate->column_name = static_cast<char*>(xvt_mem_zalloc(256));
        std::strcpy(g->bcstate->table_class_name, "TABLE");
        std::strcpy(g->bcstate->column_name, "\"PREFIX\"");
        g->bcstate->item_no = 1;
        return g;
    }

    // The plain New PDS Label window (from the main menu), the one made for
    // the FITS file (as a browse makes it), the bit-column window and the
    // image window, in that order.
    std::vector<WINDOW> open_own()
    {
        std::vector<WINDOW> out;
        send_command(task_, 1067);
        out.push_back(xvtq::find_window(QL_WIN_NEW_LABEL));
        out.push_back(ql_open_new_label_window(1, fits_.c_str()));
        out.push_back(bit_col_display(bit_request()));
        cmdline_fname = image_;
        open_object(0);
        xvtq::pump();
        out.push_back(xvtq::find_window(QL_WIN_IMAGE_RID));
        return out;
    }

    // Closes `wins` in `order`; with a timed show the timers fire half-way.
    static void close_own(const std::vector<WINDOW>& wins, const std::vector<size_t>& order, Close how)
    {
        for (size_t k = 0; k < order.size(); ++k) {
            if (timed(how) && k == order.size() / 2)
                xvtq::advance_ms(2L * kInterval);
            xvt_vobj_destroy(wins[order[k]]);
        }
    }

    // The windows opened, closed as `how` says from inside a dialog of
    // `asker`: another window's when `own_asker` is false, else the first
    // New PDS Label window's own Save As, answered with a file that exists
    // and Replace.
    void run(Close how, const std::vector<size_t>& order, bool own_asker)
    {
        timed_browse = 0;
        browse_interval = kInterval;
        const WINDOW other = own_asker ? NULL_WIN : text_window(bundle(path("asker.txt")));
        timed_browse = timed(how) ? 1 : 0;
        const std::vector<WINDOW> wins = open_own();
        for (WINDOW w : wins) {
            ASSERT_NE(w, NULL_WIN);
            // Each holds its bundle by the one rule, whoever closes it.
            EXPECT_TRUE(ql_window_holds(w, bundle_of(w)));
        }
        const WINDOW asker = own_asker ? wins[0] : other;
        write("exists.lbl", "ON DISK\n");
        const bool question = how == Close::InQuestion || how == Close::TimersInQuestion;
        auto close_all = [&](const std::string&) { close_own(wins, order, how); };
        switch (how) {
        case Close::AtOnce:
            close_own(wins, order, how);
            break;
        case Close::InQuestion:
        case Close::TimersInQuestion:
            xvtq::during_questions(close_all);
            if (own_asker) {
                xvtq::answer_file_save(path("exists.lbl"));
                xvtq::answer_ask(1);  // Replace
                EXPECT_TRUE(xvtq::menu(asker, 1005));
            } else {
                xvtq::answer_ask(0);
                EXPECT_TRUE(xvtq::menu(asker, 1004));
            }
            xvtq::during_questions(nullptr);
            break;
        case Close::InFileDialog:
        case Close::TimersInFileDialog:
            xvtq::during_file_dialogs(close_all);
            xvtq::answer_file_save_status(FL_CANCEL);
            EXPECT_TRUE(xvtq::menu(asker, 1005));
            xvtq::during_file_dialogs(nullptr);
            break;
        }
        xvtq::pump();
        // The answer given after the window went is honoured: the template
        // is written whole over the file.
        if (own_asker && question) {
            const std::string saved = read(path("exists.lbl"));
            EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 45) << saved.substr(0, 80);
        }
        for (WINDOW left : open_windows(other))
            ADD_FAILURE() << "left open: " << title(left);
        if (other != NULL_WIN)
            xvt_vobj_destroy(other);
        xvtq::pump();
        ASSERT_EQ(ql_shared_state_entries(), 0u);
    }

    std::string fits_, bits_;
};

TEST_F(OwnBundleFamilyTest, NewLabelAndBitColumnWindowsCloseInAnyOrder)
{
    std::mt19937 pick(46);
    for (bool own_asker : {false, true}) {
        for (Close how : {Close::AtOnce, Close::InQuestion, Close::InFileDialog, Close::TimersInQuestion,
                          Close::TimersInFileDialog}) {
            // Every order at once and inside a dialog; with the timers,
            // five drawn ones.
            std::vector<size_t> order = {0, 1, 2, 3};
            int drawn = timed(how) ? 5 : 0;
            do {
                SCOPED_TRACE(::testing::Message() << (own_asker ? "own Save As" : "another window's dialog")
                                                  << " close " << int(how) << " order "
                                                  << ::testing::PrintToString(order));
                run(how, order, own_asker);
                if (HasFatalFailure())
                    return;
                if (drawn > 0)
                    std::shuffle(order.begin(), order.end(), pick);
            } while (drawn > 0 ? --drawn > 0 : std::next_permutation(order.begin(), order.end()));
        }
    }
    timed_browse = 0;
    browse_interval = 0;
    EXPECT_EQ(leaks_now(), 0);
}

}  // namespace

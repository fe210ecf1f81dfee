// Tests of the new label window and the label made for a FITS file: the
// label's text, its saving with Save As, the saved label read back as a
// product whose image equals the FITS data, and the refusals.
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "label_windows_fixture.h"
#include "menu_ops.h"
#include "new_label.h"

namespace {

// Builds a value card with the key left-justified in 8 columns, then "= ", then the value
// right-justified in 20 columns, then a comment. For NAXIS1 and 700 this gives "NAXIS1  =
// 700 / generated", so the value ends in column 30.
std::string value_card(const std::string& key, const std::string& value)
{
    // 81 bytes hold an 80-character card and its terminator, and snprintf cuts anything longer.
    char buf[81];
    std::snprintf(buf, sizeof buf, "%-8s= %20s / %s", key.c_str(), value.c_str(), "generated");
    return fits_card(buf);
}

// A FITS file: the five mandatory cards (each replaceable), comment cards
// so that END falls into block `header_blocks`, then `data` padded to a
// whole block (unless pad is false).
struct FitsSpec {
    // The defaults describe a 4 by 3 image of 8-bit samples, which is 12 data bytes, the size most
    // refusal rows supply.
    std::string simple = "T";
    std::string bitpix = "8";
    std::string naxis = "2";
    std::string naxis1 = "4";
    std::string naxis2 = "3";
    // The number of 2880-byte blocks the header fills; END is the last card of the last of them.
    int header_blocks = 1;
    // When false, the END slot gets a comment card instead, so the file has no END card at all.
    bool end_card = true;
    std::string first_card;  // replaces the SIMPLE card when set
};

std::string fits_bytes(const FitsSpec& s, const std::string& data, bool pad = true)
{
    std::string h = s.first_card.empty() ? value_card("SIMPLE", s.simple) : fits_card(s.first_card);
    h += value_card("BITPIX", s.bitpix) + value_card("NAXIS", s.naxis) +
         value_card("NAXIS1", s.naxis1) + value_card("NAXIS2", s.naxis2);
    // A card that holds the letters END before the real END card.
    h += fits_card("COMMENT   THE END OF THIS SENTENCE IS NOT THE END OF THE HEADER");
    // END goes into the last 80-byte slot of block header_blocks, at offset 2800 for one block and
    // 5680 for two.
    const size_t end_at = size_t(s.header_blocks) * 2880 - 80;
    // The six cards before the filler take 480 bytes and each filler card adds 80, so h reaches
    // end_at exactly and END lands on its slot.
    while (h.size() < end_at)
        h += fits_card("COMMENT   filler");
    h += s.end_card ? fits_card("END") : fits_card("COMMENT   no end here");
    std::string out = h + data;
    // Pads with zeros to a whole block, so a 2880-byte header followed by 12 data bytes becomes
    // 5760 bytes. With pad false the data stops short, which the refusal rows rely on.
    if (pad && out.size() % 2880)
        out.resize(out.size() + (2880 - out.size() % 2880), '\0');
    return out;
}

// Big-endian image data and the host values they stand for.
std::string be_data(int bitpix, int n, std::vector<double>* values)
{
    std::string d;
    for (int i = 0; i < n; ++i) {
        if (bitpix == 8) {
            // The bytes cycle through values above and below 127: i = 0 gives 200, and i = 2 gives
            // 274 & 255 = 18.
            const unsigned char v = static_cast<unsigned char>((i * 37 + 200) & 255);
            values->push_back(v);
            d += static_cast<char>(v);
        } else if (bitpix == -32) {
            // Steps of 1.25 from -7.5 are exact in binary, so the later == comparisons hold after
            // a round trip.
            const float v = float(i) * 1.25f - 7.5f;
            values->push_back(v);
            uint32_t u;
            // The float's bits are copied into an integer, and the loop emits byte 3 first, so the
            // file is big-endian whatever the host's byte order is.
            std::memcpy(&u, &v, 4);
            for (int b = 3; b >= 0; --b)
                d += static_cast<char>((u >> (8 * b)) & 255);
        } else {
            // Values near 1e10 with steps of -0.3125 stay exact in a double.
            const double v = double(i) * -0.3125 + 1e10;
            values->push_back(v);
            uint64_t u;
            std::memcpy(&u, &v, 8);
            for (int b = 7; b >= 0; --b)
                d += static_cast<char>((u >> (8 * b)) & 255);
        }
    }
    return d;
}

// The values of a FITS file's primary image, read independently of the
// label code: the header length is found by scanning for the END card.
std::vector<double> fits_image_values(const std::string& bytes, int bitpix, long n)
{
    // header stays 0 if no END card is found, and the data is then read from the start of the
    // file.
    size_t header = 0;
    for (size_t pos = 0; pos + 80 <= bytes.size(); pos += 80)
        if (bytes.compare(pos, 80, fits_card("END")) == 0) {
            // The header ends with the block that holds END: an END at offset 5680 gives (1 + 1) *
            // 2880 = 5760.
            header = (pos / 2880 + 1) * 2880;
            break;
        }
    std::vector<double> v;
    // Bytes per value: 1 for BITPIX 8, 4 for -32 and 8 for -64.
    const int size = std::abs(bitpix) / 8;
    for (long i = 0; i < n; ++i) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + header + i * size;
        uint64_t u = 0;
        // Shifts the bytes in most significant first, which undoes the big-endian order of the
        // file.
        for (int b = 0; b < size; ++b)
            u = (u << 8) | p[b];
        if (bitpix == 8) {
            v.push_back(double(u));
        } else if (bitpix == -32) {
            uint32_t w = uint32_t(u);
            float f;
            std::memcpy(&f, &w, 4);
            v.push_back(f);
        } else {
            double d;
            std::memcpy(&d, &u, 8);
            v.push_back(d);
        }
    }
    return v;
}

// Reads the IMAGE of a saved label as the image window does (KyReadImage)
// and returns its samples as doubles; empty after a failure (with a reason).
std::vector<double> read_label_image(const std::string& label_path, std::string* why)
{
    // The path is copied into a writable, NUL-terminated buffer for the parser.
    std::vector<char> name(label_path.begin(), label_path.end());
    name.push_back('\0');
    ODLTREE root = KyParseLabelFile(name.data(), nullptr, 0, 1);
    if (!root) {
        *why = "label does not parse";
        return {};
    }
    // Takes the first IMAGE object anywhere under the root.
    ODLTREE image = OdlFindObjDesc(root, "IMAGE", nullptr, nullptr, 0, ODL_SCOPE_SUBTREE);
    std::vector<double> out;
    if (!image) {
        *why = "no IMAGE object";
    } else if (KY_OBJECT o = KyReadImage(image, 1)) {
        long lines = 0, samples = 0, bits = 0;
        KyKwdValuetoLong("LINES", o->odltree, &lines);
        KyKwdValuetoLong("LINE_SAMPLES", o->odltree, &samples);
        KyKwdValuetoLong("SAMPLE_BITS", o->odltree, &bits);
        // For 700 by 9 samples the object must hold 6300 bytes at 8 bits, 25200 at 32 and 50400 at
        // 64.
        const long n = lines * samples;
        if (o->size != n * bits / 8) {
            *why = "object holds " + std::to_string(o->size) + " bytes";
        } else {
            for (long i = 0; i < n; ++i) {
                // Samples are read in host order according to SAMPLE_BITS, so equality with the
                // generated values also shows that the big-endian bytes were converted.
                if (bits == 8)
                    out.push_back(reinterpret_cast<unsigned char*>(o->data_ptr)[i]);
                else if (bits == 32)
                    out.push_back(reinterpret_cast<float*>(o->data_ptr)[i]);
                else
                    out.push_back(reinterpret_cast<double*>(o->data_ptr)[i]);
            }
        }
        // The object is deleted here, and the tree below, on every path that got past the parse.
        KyDeleteObject(o);
    } else {
        *why = std::string("read failed: ") + error_string;
    }
    OdlFreeTree(root);
    return out;
}

// Strips trailing blanks, so label lines padded to a fixed width compare with plain expected text.
std::string trimmed(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

class NewLabelTest : public LabelWindowsTest {
protected:
    // Opens the FITS label window from the main menu on `file`; the window,
    // or NULL_WIN when none stayed open.
    WINDOW fits_window(const std::string& file)
    {
        // The dialog's answer is queued before the command runs.
        xvtq::answer_file_open(file);
        send_command(task_, 1066);
        // NULL_WIN after a refusal, a cancel or a failed choice, as the tests below check.
        return xvtq::find_window(QL_WIN_NEW_LABEL);
    }

    // Saves the window's text with Save As under `target`.
    void save_as(WINDOW w, const std::string& target)
    {
        // The save dialog's answer is queued before menu item 1005 runs, the item the plain label
        // test finds enabled while 1004 is not.
        xvtq::answer_file_save(target);
        ASSERT_TRUE(xvtq::menu(w, 1005));
    }
};

// ---- the plain new label ---------------------------------------------------

TEST_F(NewLabelTest, PlainLabelShowsTemplateAndNotesAndSavesWithSaveAsOnly)
{
    send_command(task_, 1067);
    const WINDOW w = xvtq::find_window(QL_WIN_NEW_LABEL);
    ASSERT_NE(w, NULL_WIN);
    const std::vector<std::string> p = pars(w);
    // 45 paragraphs: 12 template lines, 3 blank lines, then the notes from paragraph 15 to 44.
    ASSERT_EQ(p.size(), 45u);
    // Each template line is 78 characters with '*' in the last column; substr(0, 77) drops that
    // column before the comparisons.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(p[i].size(), 78u) << i;
        EXPECT_EQ(p[i].back(), '*') << i;
    }
    EXPECT_EQ(trimmed(p[0].substr(0, 77)), "PDS_VERSION_ID                = PDS3");
    EXPECT_EQ(trimmed(p[4].substr(0, 77)), "^IMAGE = (\"XXXXX.IMG\",7)");
    EXPECT_EQ(trimmed(p[11].substr(0, 77)), "END");
    for (int i = 12; i < 15; ++i)
        EXPECT_EQ(p[i], "") << i;
    EXPECT_EQ(p[15], "Label Building Notes:");
    EXPECT_EQ(p[29], "    In this sample the image starts at record number 7.  If you wish to put this ");
    EXPECT_EQ(p[44], "    PLANETARY DATA SYSTEM STANDARDS REFERENCE MANUAL");

    // Item 1004 stays disabled and item 1005 is enabled, so only Save As writes this window.
    EXPECT_FALSE(xvtq::menu_enabled(w, 1004));
    EXPECT_TRUE(xvtq::menu_enabled(w, 1005));
    EXPECT_TRUE(xvtq::menu_enabled(w, M_EDIT_COPY));
    EXPECT_EQ(xvtq::tx_font_family(xvt_win_get_tx(w, 1)), "fixed");
    EXPECT_EQ(xvtq::tx_font_size(xvt_win_get_tx(w, 1)), 12);

    // Save As proposes ".lbl" for a window opened from the menu and writes
    // one line per paragraph, each ended by CR LF as PDS labels are.
    const std::string target = path("new.lbl");
    save_as(w, target);
    ASSERT_FALSE(xvtq::log().empty());
    // The logged start_name is the name the save dialog was given to propose.
    EXPECT_EQ(xvtq::log().back().start_name, ".lbl");
    const std::string saved = read(target);
    // 45 line ends, one per paragraph. The first 80 bytes are paragraph 0's 78 characters plus CR
    // LF.
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 45);
    EXPECT_EQ(saved.substr(0, 80), p[0] + "\r\n");
    // The file ends with the last note line and its CR LF, with nothing after it.
    EXPECT_EQ(saved.substr(saved.size() - p[44].size() - 2), p[44] + "\r\n");
    EXPECT_TRUE(errors().empty());

    // The window owns its bundle and frees it when it closes.
    ASSERT_TRUE(xvtq::close(w));
    EXPECT_FALSE(xvt_vobj_is_valid(w));
}

TEST_F(NewLabelTest, EditMenuReachesTheTextView)
{
    send_command(task_, 1067);
    const WINDOW w = xvtq::find_window(QL_WIN_NEW_LABEL);
    ASSERT_NE(w, NULL_WIN);
    // Select All and then Clear leave at most one paragraph, which must be empty.
    ASSERT_TRUE(xvtq::menu(w, M_EDIT_SEL_ALL));
    ASSERT_TRUE(xvtq::menu(w, M_EDIT_CLEAR));
    const std::vector<std::string> p = pars(w);
    ASSERT_LE(p.size(), 1u);
    if (!p.empty()) {
        EXPECT_EQ(p[0], "");
    }
}

// ---- FITS labels from generated files --------------------------------------------

struct FitsCase {
    int bitpix;
    int header_blocks;
    const char* sample_type;
};

TEST_F(NewLabelTest, GeneratedFitsLabelsOpenAsProductsWithTheFitsImage)
{
    // Each type is tried with two header sizes, so the image offset moves past the first block.
    const FitsCase cases[] = {
        {8, 1, "UNSIGNED_INTEGER"}, {8, 2, "UNSIGNED_INTEGER"}, {-32, 1, "IEEE_REAL"},
        {-32, 3, "IEEE_REAL"},      {-64, 1, "IEEE_REAL"},      {-64, 2, "IEEE_REAL"},
    };
    // 700 by 9 gives 6300 samples, which is 6300 bytes even at 8 bits and spans more than two
    // 2880-byte blocks.
    const int samples = 700, lines = 9;  // more than one data block for every type
    for (const FitsCase& c : cases) {
        SCOPED_TRACE("BITPIX " + std::to_string(c.bitpix) + ", header blocks " +
                     std::to_string(c.header_blocks));
        FitsSpec s;
        s.bitpix = std::to_string(c.bitpix);
        s.naxis1 = std::to_string(samples);
        s.naxis2 = std::to_string(lines);
        s.header_blocks = c.header_blocks;
        std::vector<double> values;
        const std::string bytes = fits_bytes(s, be_data(c.bitpix, samples * lines, &values));
        // The leaf for BITPIX 8 with one header block is "img-8_1.fits", and for -32 with three
        // blocks it is "img32_3.fits".
        const std::string leaf = "img" + std::to_string(-c.bitpix) + "_" + std::to_string(c.header_blocks) + ".fits";
        const std::string file = write(leaf, bytes);

        const WINDOW w = fits_window(file);
        ASSERT_NE(w, NULL_WIN);
        const std::vector<std::string> p = pars(w);
        // A generated label is 12 lines, each 79 characters.
        ASSERT_EQ(p.size(), 12u);
        for (const std::string& line : p)
            EXPECT_EQ(line.size(), 79u) << line;
        // fits_bytes pads to whole blocks, so the division is exact: for 8 bits and one header
        // block, 2880 + 6300 = 9180 bytes are padded to 11520, which is 4 records.
        const long records = long(bytes.size() / 2880);
        // The ^IMAGE offset counts bytes from 1, so two header blocks give 5761.
        const long first = c.header_blocks * 2880L + 1;
        EXPECT_EQ(trimmed(p[1]), "FILE_RECORDS                  = " + std::to_string(records));
        EXPECT_EQ(trimmed(p[2]), "RECORD_TYPE                   = FIXED_LENGTH");
        // The pointer names only the leaf, so the label works only when saved beside the FITS
        // file.
        EXPECT_EQ(trimmed(p[4]), "^IMAGE                        = (\"" + leaf + "\"," +
                                     std::to_string(first) + "     <BYTES>)");
        EXPECT_EQ(trimmed(p[6]), "   LINE_SAMPLES               = " + std::to_string(samples));
        EXPECT_EQ(trimmed(p[7]), "   LINES                      = " + std::to_string(lines));
        EXPECT_EQ(trimmed(p[8]), "   SAMPLE_BITS                = " + std::to_string(std::abs(c.bitpix)));
        EXPECT_EQ(trimmed(p[9]), std::string("   SAMPLE_TYPE                = ") + c.sample_type);

        // Save As proposes the FITS file's name; saved beside the file, the
        // label opens as a product whose image is the FITS image.
        const std::string label = path(leaf.substr(0, leaf.find('.')) + ".lbl");
        save_as(w, label);
        EXPECT_EQ(xvtq::log().back().start_name, leaf.substr(0, leaf.find('.')) + ".lbl");
        std::string why;
        const std::vector<double> got = read_label_image(label, &why);
        EXPECT_EQ(why, "");
        // Exact equality of every sample read through the saved label with the values generated.
        EXPECT_EQ(got, values);
        EXPECT_TRUE(errors().empty());
        // The window is destroyed directly, so the next round's find_window sees only the new one.
        xvt_vobj_destroy(w);
    }
}

TEST_F(NewLabelTest, FileRecordsCountHeaderAndDataBlocksAndAShortLastBlock)
{
    // 512 x 480 bytes = 245760 = 85.33 blocks, padded to 86 data blocks.
    FitsSpec s;
    s.naxis1 = "512";
    s.naxis2 = "480";
    std::vector<double> values;
    // 512 by 480 gives 245760 bytes of 8-bit data.
    const std::string data = be_data(8, 512 * 480, &values);
    struct {
        int header_blocks;
        bool pad;
        long records;
        long first;
    } rows[] = {{1, true, 87, 2881}, {2, true, 88, 5761}, {1, false, 87, 2881}};
    for (const auto& r : rows) {
        s.header_blocks = r.header_blocks;
        QlFitsHeader h;
        std::string why;
        const std::string file = write("r.fits", fits_bytes(s, data, r.pad));
        ASSERT_TRUE(ql_read_fits_header(file.c_str(), &h, &why)) << why;
        EXPECT_EQ(h.file_records, r.records);
        // The first image byte is header_blocks * 2880 + 1.
        EXPECT_EQ(h.header_blocks * 2880 + 1, r.first);
    }
    // A file that is one header block and a 1x1 image padded: two records.
    s.naxis1 = s.naxis2 = "1";
    s.header_blocks = 1;
    QlFitsHeader h;
    std::string why;
    const std::string file = write("one.fits", fits_bytes(s, std::string(1, '\7')));
    ASSERT_TRUE(ql_read_fits_header(file.c_str(), &h, &why)) << why;
    EXPECT_EQ(h.file_records, 2);
}

// ---- refusals -------------------------------------------------------------------------

TEST_F(NewLabelTest, UnsupportedFitsFilesAreRefusedWithTheReasonAndNoWindow)
{
    struct Refusal {
        const char* name;
        FitsSpec spec;
        long data_bytes;  // -1: a 1000-byte file (a short header block)
        const char* reason;
    };
    // Builds a default spec and applies one edit, so each row differs from the defaults in just
    // what it tests.
    auto with = [](auto edit) {
        FitsSpec s;
        edit(s);
        return s;
    };
    // Data sizes match each image, 12, 24 and 48 bytes for 1, 2 and 4 bytes per sample, so only
    // the named header fault can cause the refusal. The last row needs 3000 * 3 = 9000 bytes and
    // supplies only 2880.
    const Refusal rows[] = {
        {"naxis3", with([](FitsSpec& s) { s.naxis = "3"; }), 12, "NAXIS = 2"},
        {"not simple", with([](FitsSpec& s) { s.simple = "F"; }), 12, "not SIMPLE = T"},
        {"xtension", with([](FitsSpec& s) { s.first_card = "XTENSION= 'IMAGE   '"; }), 12, "not SIMPLE = T"},
        {"bitpix16", with([](FitsSpec& s) { s.bitpix = "16"; }), 24, "only BITPIX 8, -32 and -64"},
        {"bitpix32", with([](FitsSpec& s) { s.bitpix = "32"; }), 48, "only BITPIX 8, -32 and -64"},
        {"bitpix-16", with([](FitsSpec& s) { s.bitpix = "-16"; }), 24, "only BITPIX 8, -32 and -64"},
        {"naxis1 zero", with([](FitsSpec& s) { s.naxis1 = "0"; }), 12, "NAXIS1 must give"},
        {"naxis1 six digits", with([](FitsSpec& s) { s.naxis1 = "100000"; }), 12, "NAXIS1 must give"},
        {"naxis2 zero", with([](FitsSpec& s) { s.naxis2 = "0"; }), 12, "NAXIS2 must give"},
        {"no end", with([](FitsSpec& s) { s.header_blocks = 10; s.end_card = false; }), 12,
         "no END card in the first 10 header blocks"},
        {"end in block 11", with([](FitsSpec& s) { s.header_blocks = 11; }), 12,
         "no END card in the first 10 header blocks"},
        {"short header", FitsSpec{}, -1, "ends inside its FITS header"},
        {"truncated data", with([](FitsSpec& s) { s.naxis1 = "3000"; }), 2880, "image needs 9000"},
    };
    for (const Refusal& r : rows) {
        SCOPED_TRACE(r.name);
        std::string bytes;
        if (r.data_bytes < 0)
            bytes = fits_bytes(r.spec, "").substr(0, 1000);
        else
            bytes = fits_bytes(r.spec, std::string(size_t(r.data_bytes), '\1'), false);
        const std::string file = write("refused.fits", bytes);
        // Clearing the log leaves only this row's error for errors() below.
        xvtq::clear_log();
        // The error box is left unanswered, so that what stands behind it
        // can be seen: no New Label window, not even an empty one.
        std::vector<bool> window_behind;
        // Records, each time an unanswered box is reported, whether a New Label window is open
        // then. Exactly one report, with false, is expected.
        xvtq::set_failure_handler([&window_behind](const std::string&) {
            window_behind.push_back(xvtq::find_window(QL_WIN_NEW_LABEL) != NULL_WIN);
        });
        const WINDOW w = fits_window(file);
        // Restores the handler that fails the test on any unanswered box.
        xvtq::set_failure_handler([](const std::string& what) { ADD_FAILURE() << what; });
        EXPECT_EQ(w, NULL_WIN);
        EXPECT_EQ(window_behind, std::vector<bool>{false});
        const std::vector<std::string> e = errors();
        ASSERT_EQ(e.size(), 1u);
        // rfind at position 0 returns 0 only when the message starts with the prefix.
        EXPECT_EQ(e[0].rfind("New FITS Label - ", 0), 0u) << e[0];
        EXPECT_NE(e[0].find(r.reason), std::string::npos) << e[0];
    }

    // A file that cannot be read.
    xvtq::clear_log();
    // An answer is queued for the one error box the missing file must raise.
    xvtq::answer_error();
    EXPECT_EQ(fits_window(path("missing.fits")), NULL_WIN);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find("cannot open"), std::string::npos) << errors()[0];
}

TEST_F(NewLabelTest, CancelledOrFailedFileChoiceOpensNoWindow)
{
    // A cancelled dialog gives no window and no error. A bad name gives no window and exactly one
    // error with the fixed text below.
    xvtq::answer_file_open_status(FL_CANCEL);
    send_command(task_, 1066);
    EXPECT_EQ(xvtq::find_window(QL_WIN_NEW_LABEL), NULL_WIN);
    EXPECT_TRUE(errors().empty());

    xvtq::answer_file_open_status(FL_BAD);
    xvtq::answer_error();
    send_command(task_, 1066);
    EXPECT_EQ(xvtq::find_window(QL_WIN_NEW_LABEL), NULL_WIN);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], "bad file name, missing directory, or missing disk.");
}

TEST_F(NewLabelTest, CardParsing)
{
    // One 2880-byte block of blanks is refilled for each row, and put writes a card into the
    // 1-based slot card_no.
    std::vector<char> block(2880, ' ');
    auto put = [&](int card_no, const std::string& text) {
        std::memcpy(block.data() + (card_no - 1) * 80, fits_card(text).data(), 80);
    };
    struct Row {
        int card_no;
        const char* text;
        int simple, bitpix, naxis, naxis1, naxis2;
    } rows[] = {
        {1, "SIMPLE  =                    T", 1, 0, 0, 0, 0},
        {1, "SIMPLE=T", 1, 0, 0, 0, 0},
        {1, "SIMPLE  = F", 0, 0, 0, 0, 0},
        {1, "SIMPLEX = T", 0, 0, 0, 0, 0},
        {2, "BITPIX  =                  -64", 0, -64, 0, 0, 0},
        {2, "BITPIX  =                 -640", 0, 0, 0, 0, 0},
        {2, "BITPIX  = 16", 0, 0, 0, 0, 0},
        {3, "NAXIS   =                    2", 0, 0, 2, 0, 0},
        {3, "NAXIS1  =                    2", 0, 0, 0, 0, 0},
        {4, "NAXIS1  =                99999", 0, 0, 0, 99999, 0},
        {4, "NAXIS1  =               100000", 0, 0, 0, 0, 0},
        {5, "NAXIS2  =                  480", 0, 0, 0, 0, 480},
        {5, "NAXIS2  =", 0, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        std::fill(block.begin(), block.end(), ' ');
        put(r.card_no, r.text);
        char type[QL_FITS_TYPE_SIZE] = {};
        EXPECT_EQ(check_simple_fits(block.data()), r.simple);
        EXPECT_EQ(get_bitpix(block.data(), type), r.bitpix);
        EXPECT_EQ(get_naxis(block.data()), r.naxis);
        EXPECT_EQ(get_naxis1(block.data()), r.naxis1);
        EXPECT_EQ(get_naxis2(block.data()), r.naxis2);
    }
    // END only as a card of its own.
    std::fill(block.begin(), block.end(), ' ');
    // The letters END inside a comment card are not an END card.
    put(7, "COMMENT this is the END");
    EXPECT_EQ(check_end(block.data()), 0);
    // Writes END at byte 40 of the block, inside card 1 with blanks after it, which check_end
    // still rejects.
    std::memcpy(block.data() + 81 * 0 + 40, "END", 3);  // inside card 1, blanks after
    EXPECT_EQ(check_end(block.data()), 0);
    // END alone in card 36, the last card of the block (36 * 80 = 2880), is found.
    put(36, "END");
    EXPECT_EQ(check_end(block.data()), 1);
}

// ---- autobrowse's way in, and the corpus ---------------------------------------------

TEST_F(NewLabelTest, LabelForAFileNamedByAutobrowseNeedsNoDialog)
{
    FitsSpec s;
    s.bitpix = "-32";
    std::vector<double> values;
    // The name has two dots, and the file is given to the opener directly, with no dialog answer
    // queued.
    const std::string file = write("frame.one.fit", fits_bytes(s, be_data(-32, 12, &values)));
    const WINDOW w = ql_open_new_label_window(1, file.c_str());
    ASSERT_NE(w, NULL_WIN);
    ASSERT_TRUE(xvt_vobj_is_valid(w));
    const std::vector<std::string> p = pars(w);
    ASSERT_EQ(p.size(), 12u);
    // One header block puts the image at byte 2881.
    EXPECT_EQ(trimmed(p[4]), "^IMAGE                        = (\"frame.one.fit\",2881     <BYTES>)");
    save_as(w, path("frame.lbl"));
    // The proposed name stops at the first dot of "frame.one.fit".
    EXPECT_EQ(xvtq::log().back().start_name, "frame.lbl");
    std::string why;
    EXPECT_EQ(read_label_image(path("frame.lbl"), &why), values) << why;

    // Save As never writes the label over the FITS file it describes.
    xvtq::clear_log();
    xvtq::answer_error();
    // Saving over the FITS file raises one error, uses up the queued answer and leaves the file
    // starting with SIMPLE.
    save_as(w, file);
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(xvtq::pending_answers(), 0);
    EXPECT_EQ(read(file).substr(0, 6), "SIMPLE");
}

TEST_F(NewLabelTest, CorpusFitsFiles)
{
    const std::string corpus = QUORVEL_CORPUS_DIR;
    const std::string base = corpus + "/isis3/isis/tests/data/";
    // A missing corpus fails here, naming the directory that was searched.
    ASSERT_TRUE(std::ifstream(base + "fits2isis/default.fits")) << "no corpus at " << corpus;

    struct Row {
        const char* file;
        int samples, lines;
        long records;
    } rows[] = {
        {"near/msi2isis/m0126865998f4_2p_iof.fit", 537, 244, 187},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        // The label goes beside a copy, since the corpus is read-only.
        const std::string src = base + r.file;
        const std::string bytes = read(src);
        const std::string leaf = src.substr(src.find_last_of('/') + 1);
        const std::string copy = write(leaf, bytes);
        const WINDOW w = fits_window(copy);
        ASSERT_NE(w, NULL_WIN);
        const std::vector<std::string> p = pars(w);
        ASSERT_EQ(p.size(), 12u);
        EXPECT_EQ(trimmed(p[1]), "FILE_RECORDS                  = " + std::to_string(r.records));
        EXPECT_EQ(trimmed(p[6]), "   LINE_SAMPLES               = " + std::to_string(r.samples));
        EXPECT_EQ(trimmed(p[7]), "   LINES                      = " + std::to_string(r.lines));
        EXPECT_EQ(trimmed(p[9]), "   SAMPLE_TYPE                = IEEE_REAL");
        const std::string label = path(leaf + ".lbl");
        save_as(w, label);
        std::string why;
        const std::vector<double> got = read_label_image(label, &why);
        EXPECT_EQ(why, "");
        // The expected values are decoded straight from the FITS bytes by fits_image_values, not
        // through the label code.
        const std::vector<double> want = fits_image_values(bytes, -32, long(r.samples) * r.lines);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            // NaN never equals NaN, so positions where both values are NaN are skipped, and every
            // other sample must match exactly.
            if (!(std::isnan(got[i]) && std::isnan(want[i]))) {
                ASSERT_EQ(got[i], want[i]) << i;
            }
        }
        xvt_vobj_destroy(w);
    }

    // Three axes, and a header of 11 blocks (LORRI): refused, saying why.
    const std::pair<const char*, const char*> refused[] = {
        {"fits2isis/default.fits", "NAXIS   =                    3"},
        {"pds2isis/gaspra_nims_hires_radiance_cropped.fit", "NAXIS = 2"},
        {"lorri2isis/lor_0034974377_0x630_sci_1_cropped.fit", "no END card in the first 10"},
    };
    // Each file must be refused with exactly one error that contains its reason.
    for (const auto& [file, reason] : refused) {
        SCOPED_TRACE(file);
        xvtq::clear_log();
        xvtq::answer_error();
        EXPECT_EQ(fits_window(base + file), NULL_WIN);
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_NE(errors()[0].find(reason), std::string::npos) << errors()[0];
    }
}

}  // namespace

// Every "get X failed" and "could not be processed" the viewer can raise
// holds its reason: a label that lacks or spoils one keyword each, a label
// cut before its END, and data cut after the label, through every opener
// that reads such keywords (images, composites, index tables, the table
// display), each one box that says what the label lacks or holds wrong, or
// where the file ends.
#include <functional>

#include "label_windows_fixture.h"
#include "tables.h"

namespace {

const std::string kRepros = QUORVEL_REPROS_DIR;

class KeywordBoxesTest : public LabelWindowsTest {
protected:
    // A detached label of a 4 x 4 image of `bands` 8-bit bands over 16 x
    // bands bytes, with `image` as the IMAGE object's keywords.
    std::string image_label(const std::string& leaf, const std::string& image, int bands = 1)
    {
        write("D" + std::to_string(bands) + ".IMG", std::string(size_t(16 * bands), '\x10'));
        return write(leaf, "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 4\r\n"
                           "FILE_RECORDS = " + std::to_string(4 * bands) + "\r\n^IMAGE = (\"D" +
                               std::to_string(bands) + ".IMG\", 1)\r\nOBJECT = IMAGE\r\n" + image +
                               "END_OBJECT = IMAGE\r\nEND\r\n");
    }

    static std::string keywords(const char* lines, const char* samples, const char* bits, const char* type)
    {
        std::string k;
        for (auto [name, value] : {std::pair{"LINES", lines}, {"LINE_SAMPLES", samples}, {"SAMPLE_BITS", bits},
                                   {"SAMPLE_TYPE", type}})
            if (value)
                k += std::string("  ") + name + " = " + value + "\r\n";
        return k;
    }

    // An index table of 5 rows of 16 bytes, with `table` as its own
    // keywords beside its two columns, the first with `first_column`.
    std::string index_label(const std::string& leaf, const std::string& table,
                            const std::string& first_column = "NAME = A\n")
    {
        std::string data;
        for (int r = 1; r <= 5; ++r)
            data += "R00" + std::to_string(r) + "C01R00" + std::to_string(r) + "C02\r\n";
        write("I.TAB", data);
        return write(leaf, "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 16\n"
                           "FILE_RECORDS = 5\n^INDEX_TABLE = \"I.TAB\"\nOBJECT = INDEX_TABLE\n"
                           "INTERCHANGE_FORMAT = ASCII\nCOLUMNS = 2\n" + table + "OBJECT = COLUMN\n" +
                               first_column +
                               "DATA_TYPE = CHARACTER\nSTART_BYTE = 1\nBYTES = 7\nEND_OBJECT = COLUMN\n"
                               "OBJECT = COLUMN\nNAME = B\nDATA_TYPE = CHARACTER\nSTART_BYTE = 8\nBYTES = 7\n"
                               "END_OBJECT = COLUMN\nEND_OBJECT = INDEX_TABLE\nEND\n");
    }

    // Opens as the user does; a band selection dialog is applied with its
    // first bands.
    void open_and_apply(const std::string& product)
    {
        open_from_menu(product);
        if (const WINDOW dlg = xvtq::find_window(132); dlg != NULL_WIN) {
            xvtq::press(dlg, 11);
            xvtq::pump();
        }
    }

    void close_all()
    {
        for (WINDOW w : xvtq::windows())
            if (w != task_)
                xvt_vobj_destroy(w);
        xvtq::pump();
        ql_show_library_reports();
    }
};

TEST_F(KeywordBoxesTest, EveryGetFailedAndCouldNotBeProcessedSaysWhy)
{
    const std::string kDir = kRepros + "/image-keyword-missing-bare-box/";
    const std::string k64 = " MSB_UNSIGNED_INTEGER";
    const struct Case {
        const char* name;
        std::string product;
        const char* words;   // the box begins so
        const char* reason;  // and gives this reason after them
    } cases[] = {
        // The filed labels, each without one keyword, and the product cut
        // inside its IMAGE object.
        {"no LINES", kDir + "NO_LINES.LBL", "Open Image - get LINES failed\n",
         "The IMAGE object has no LINES keyword."},
        {"no LINE_SAMPLES", kDir + "NO_LINE_SAMPLES.LBL", "Open Image - get LINE_SAMPLES failed\n",
         "The IMAGE object has no LINE_SAMPLES keyword."},
        {"no SAMPLE_BITS", kDir + "NO_SAMPLE_BITS.LBL", "Open Image - get SAMPLE_BITS failed\n",
         "The IMAGE object has no SAMPLE_BITS keyword."},
        {"no SAMPLE_TYPE", kDir + "NO_SAMPLE_TYPE.LBL", "Open Image - get SAMPLE_TYPE failed\n",
         "The IMAGE object has no SAMPLE_TYPE keyword."},
        {"a product cut inside its label", kDir + "cut_label.img", "Open Image - get SAMPLE_BITS failed\n",
         "The IMAGE object has no SAMPLE_BITS keyword.\nThe label stops at byte 4103, the end of cut_label.img, "
         "without its END"},
        // Values that are there but give no number.
        {"LINES = ABC", image_label("ABC.LBL", keywords("ABC", "4", "8", k64.c_str())),
         "Open Image - get LINES failed\n", "The IMAGE object gives LINES = ABC, not a whole number."},
        {"LINE_SAMPLES = 3.5", image_label("R.LBL", keywords("4", "3.5", "8", k64.c_str())),
         "Open Image - get LINE_SAMPLES failed\n", "The IMAGE object gives LINE_SAMPLES = 3.5, not a whole number."},
        {"SAMPLE_BITS past 64 bits", image_label("BIG.LBL", keywords("4", "4", "99999999999999999999", k64.c_str())),
         "Open Image - get SAMPLE_BITS failed\n",
         "The IMAGE object gives SAMPLE_BITS = 99999999999999999999, beyond the largest whole number that can be "
         "read (9223372036854775807)."},
        {"a multi-band image without SAMPLE_BITS",
         image_label("MB.LBL", keywords("4", "4", nullptr, k64.c_str()) +
                                   "  BANDS = 3\r\n  BAND_STORAGE_TYPE = BAND_SEQUENTIAL\r\n", 3),
         "Open MSBI - get SAMPLE_BITS failed\n", "The IMAGE object has no SAMPLE_BITS keyword."},
        // Data cut after the label: one band and three say it alike.
        {"a one-band image whose data start past the file's end",
         write("CUT1.IMG", std::string("PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = UNDEFINED\r\n^IMAGE = 4001 <BYTES>\r\n"
                                       "OBJECT = IMAGE\r\n LINES = 4\r\n LINE_SAMPLES = 4\r\n SAMPLE_BITS = 8\r\n"
                                       " SAMPLE_TYPE = UNSIGNED_INTEGER\r\nEND_OBJECT = IMAGE\r\nEND\r\n")),
         "Image Create - could not find image\n", "band 1 starts at byte 4000, beyond the end of"},
        {"the Kaguya composite cut 7 bytes after its label", kRepros + "/multiband-cut-data-no-reason/vis_cut_after_label.img",
         "Multi-banded image could not be processed.\n",
         "band 1, line 1 ends at byte 8509, beyond the end of"},
        // Tables.
        {"an index table with neither ROW_BYTES nor BYTES", index_label("NRB.LBL", "ROWS = 5\n"),
         "Open Table - get ROW_BYTES and BYTES failed\n",
         "The INDEX_TABLE object has no ROW_BYTES keyword.\nThe INDEX_TABLE object has no BYTES keyword."},
        {"an index table whose ROW_BYTES is no number", index_label("RBX.LBL", "ROWS = 5\nROW_BYTES = ABC\n"),
         "Open Table - get ROW_BYTES and BYTES failed\n",
         "The INDEX_TABLE object gives ROW_BYTES = ABC, not a whole number."},
        {"an index table column without NAME", index_label("NN.LBL", "ROWS = 5\nROW_BYTES = 16\n", ""),
         "Table Create - get column name failed\n", "Column 1 gives no NAME."},
    };
    xvtq::auto_dismiss_messages(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t from = xvtq::log().size();
        open_and_apply(c.product);
        ql_show_library_reports();
        const auto shown = boxes_from(from);
        ASSERT_EQ(shown.size(), 1u) << (shown.empty() ? "no box" : shown[0].text + "\n--- then ---\n" + shown[1].text);
        EXPECT_EQ(shown[0].text.rfind(c.words, 0), 0u) << shown[0].text;
        EXPECT_NE(shown[0].text.find(c.reason), std::string::npos) << shown[0].text;
        // The library's own words for what the box says in the label's.
        EXPECT_EQ(shown[0].text.find("KylReadStream returned error"), std::string::npos) << shown[0].text;
        EXPECT_EQ(shown[0].text.find("sscanf"), std::string::npos) << shown[0].text;
        close_all();
        xvtq::clear_log();
    }
}

}  // namespace

// The bit-column text window 134, made through its opener over bundles
// whose bit-column requests name a table, a column, an object without bit
// columns, one missing from the label, or nothing.
#include <cstring>

#include "label_windows_fixture.h"
#include "tables.h"

namespace {

// The label has one TABLE whose first COLUMN holds two BIT_COLUMN objects and whose second COLUMN
// holds none, and one IMAGE with no bit columns. The cases below choose among these objects by
// class and NAME.
const char kLabel[] =
    "PDS_VERSION_ID = PDS3\n"
    "OBJECT = TABLE\n"
    "  NAME = \"LINE_PREFIX_TABLE\"\n"
    "  OBJECT = COLUMN\n"
    "    NAME = \"LINE_COUNTER\"\n"
    "    OBJECT = BIT_COLUMN\n"
    "      NAME = \"SYNC\"\n"
    "      BIT_DATA_TYPE = MSB_UNSIGNED_INTEGER\n"
    "      START_BIT = 1\n"
    "      BITS = 9\n"
    "    END_OBJECT = BIT_COLUMN\n"
    "    OBJECT = BIT_COLUMN\n"
    "      NAME = \"COUNT\"\n"
    "      BIT_DATA_TYPE = MSB_UNSIGNED_INTEGER\n"
    "      START_BIT = 10\n"
    "      BITS = 23\n"
    "      ITEMS = 1\n"
    "    END_OBJECT = BIT_COLUMN\n"
    "  END_OBJECT = COLUMN\n"
    "  OBJECT = COLUMN\n"
    "    NAME = \"GAIN\"\n"
    "  END_OBJECT = COLUMN\n"
    "END_OBJECT = TABLE\n"
    "OBJECT = IMAGE\n"
    "  NAME = \"PICTURE\"\n"
    "END_OBJECT = IMAGE\n"
    "END\n";

// Copies text into a 256-byte buffer from xvt_mem_zalloc, so the request strings come from the
// same allocator as the BCstate that points at them. strncpy copies at most 255 bytes, and the
// zero-filled last byte keeps longer input terminated.
char* owned(const char* text)
{
    auto* p = static_cast<char*>(xvt_mem_zalloc(256));
    std::strncpy(p, text, 255);
    return p;
}

class BitColumnWindowTest : public LabelWindowsTest {
protected:
    // A bundle over the label, with a request for (class, number, name)
    // unless `request` is false.
    Genstate* request(const char* cls, int number, const char* name, bool with_request = true)
    {
        Genstate* g = bundle(write("L.LBL", kLabel), kLabel);
        if (with_request) {
            // The BCstate is zero-filled, so any field not set below starts as zero or null.
            g->bcstate = static_cast<BCstate*>(xvt_mem_zalloc(sizeof(BCstate)));
            g->bcstate->table_class_name = owned(cls);
            g->bcstate->column_name = owned(name);
            // item_no comes back in the window as the "Object number" line of the request.
            g->bcstate->item_no = number;
        }
        return g;
    }
};

TEST_F(BitColumnWindowTest, ShowsTheRequestAndTheBitColumnsOfTheObjectItNames)
{
    // The name is passed with its quotes. The request echo shows it with the quotes, while the
    // COLUMN and BIT_COLUMN lines show names without them.
    WINDOW w = bit_col_display(request("TABLE", 1, "\"LINE_PREFIX_TABLE\""));
    ASSERT_NE(w, NULL_WIN);
    EXPECT_EQ(xvtq::find_window(QL_WIN_BIT_COLUMN_TEXT), w);
    char title[256];
    xvt_vobj_get_title(w, title, sizeof title);
    // The title ends with the label's leaf name, L.LBL, not the full path that write returned.
    EXPECT_STREQ(title, "Quorvel - Bit Columns - L.LBL");
    const std::vector<std::string> expected = {
        "Bit-column request",
        "    Object class:  TABLE",
        "    Object number: 1",
        "    Object name:   \"LINE_PREFIX_TABLE\"",
        "",
        "COLUMN LINE_COUNTER",
        "    BIT_COLUMN SYNC, BIT_DATA_TYPE = MSB_UNSIGNED_INTEGER, START_BIT = 1, BITS = 9",
        "    BIT_COLUMN COUNT, BIT_DATA_TYPE = MSB_UNSIGNED_INTEGER, START_BIT = 10, BITS = 23, ITEMS = 1",
    };
    EXPECT_EQ(pars(w), expected);
    // The window's data pointer is the bundle itself, and its lstate tx must be this window's text
    // view with id 1.
    auto* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(w));
    EXPECT_EQ(g->lstate->tx, xvt_win_get_tx(w, 1));
    // Sized like the text windows; the view follows a new size.
    ASSERT_TRUE(xvtq::resize(w, 300, 120));
    xvtq::pump();
    EXPECT_TRUE(xvtq::sbar(w, VSCROLL).exists);
    EXPECT_TRUE(errors().empty());
    // Closing it frees the bundle it was made with (the sanitizer run
    // checks that nothing is left).
    ASSERT_TRUE(xvtq::close(w));
    // The pump runs the queued close, so find_window no longer finds a bit-column window.
    xvtq::pump();
    EXPECT_EQ(xvtq::find_window(QL_WIN_BIT_COLUMN_TEXT), NULL_WIN);
}

TEST_F(BitColumnWindowTest, RequestsForAColumnAnObjectWithoutBitColumnsAndNone)
{
    struct Case {
        const char* cls;
        const char* name;
        bool with_request;
        std::vector<std::string> tail;  // the paragraphs after the request's
    } cases[] = {
        {"COLUMN", "\"LINE_COUNTER\"", true,
         {"COLUMN LINE_COUNTER", "    BIT_COLUMN SYNC, BIT_DATA_TYPE = MSB_UNSIGNED_INTEGER, START_BIT = 1, BITS = 9",
          "    BIT_COLUMN COUNT, BIT_DATA_TYPE = MSB_UNSIGNED_INTEGER, START_BIT = 10, BITS = 23, ITEMS = 1"}},
        {"IMAGE", "\"PICTURE\"", true, {"The object has no bit columns."}},
        {"SERIES", "\"NONE\"", true, {"The label holds no such object."}},
        {"", "", false, {"No bit-column request."}},
    };
    // Message boxes close by themselves, so every case runs to its checks without an answer
    // queued.
    xvtq::auto_dismiss_messages(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        // The number is 3 in every case, and the COLUMN case still expects LINE_COUNTER's two bit
        // columns, so class and name alone find that object here.
        WINDOW w = bit_col_display(request(c.cls, 3, c.name, c.with_request));
        ASSERT_NE(w, NULL_WIN);
        const std::vector<std::string> text = pars(w);
        ASSERT_GE(text.size(), c.tail.size());
        // Only the last tail.size() paragraphs are compared. The request block in front of them is
        // checked separately, and for the COLUMN case the tail is the column line and its two
        // bit-column lines.
        EXPECT_EQ(std::vector<std::string>(text.end() - long(c.tail.size()), text.end()), c.tail);
        if (c.with_request) {
            // Paragraph 1 is the class line of the request echo, and it carries the requested
            // class even when the label has no such object, as for SERIES.
            EXPECT_EQ(text[1], std::string("    Object class:  ") + c.cls);
        }
        ASSERT_TRUE(xvtq::close(w));
        xvtq::pump();
    }
    EXPECT_TRUE(errors().empty());
}

}  // namespace

// The object keywords window and the object hierarchy window: the lines they
// list, one window per product, and the hierarchy's double-click opening the
// very object of the line clicked.
#include "label_windows_fixture.h"
#include "menu_ops.h"
#include "open_product.h"

namespace {

// One IMAGE with three keywords, whose DESCRIPTION value is longer than 35 characters so that the
// keywords window cuts it.
const char kProductLabel[] =
    "PDS_VERSION_ID = PDS3\n"
    "OBJECT = IMAGE\n"
    "  NAME = \"MY IMAGE\"\n"
    "  LINES = 2\n"
    "  DESCRIPTION = \"A description that is longer than thirty-five characters\"\n"
    "END_OBJECT = IMAGE\n"
    "END\n";

class KeywordsTest : public LabelWindowsTest {};
class HierarchyTest : public LabelWindowsTest {};

TEST(KeywordLine, ValuesAreCutAt35CharactersOrTheFirstUnprintableByte)
{
    const std::string v35(35, 'a'), v36(36, 'b');
    struct Row {
        const char* value;
        std::string shown;
    } rows[] = {
        {v35.c_str(), v35},
        {v36.c_str(), std::string(35, 'b') + " ..."},
        {"\"first line\r\n second line\"", "\"first line ..."},
        {"\tTAB", " ..."},
        {"caf\xe9", "caf ..."},
        {"", ""},
        {nullptr, ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ql_keyword_line("KEY", r.value), "   KEY = " + r.shown) << (r.value ? r.value : "null");
}

TEST_F(KeywordsTest, ListsTheObjectClassAndItsKeywordsOnce)
{
    const std::string file = write("img.lbl", kProductLabel);
    Genstate* g = bundle(file, kProductLabel);
    WINDOW product = product_window(g);
    send_command(product, 1048);
    WINDOW w = xvtq::find_window(QL_WIN_KEYWORDS);
    ASSERT_NE(w, NULL_WIN);
    // The class line comes first, then one line per keyword. The 35th character of DESCRIPTION's
    // value is the blank after "than", so the cut line shows two blanks before "...".
    EXPECT_EQ(xvtq::list_items(w, 1),
              (std::vector<std::string>{"OBJECT = IMAGE", "   NAME = \"MY IMAGE\"", "   LINES = 2",
                                        "   DESCRIPTION = \"A description that is longer than  ..."}));
    xvtq::WinInfo info;
    ASSERT_TRUE(xvtq::info(w, &info));
    EXPECT_EQ(info.title, "Quorvel - Image Attributes - img.lbl");
    // ikflag holds the open keywords window, and closing the window sets it back to NULL_WIN.
    EXPECT_EQ(g->lstate->ikflag, w);
    EXPECT_FALSE(xvtq::menu_enabled(w, 1003));
    EXPECT_FALSE(xvtq::menu_enabled(w, 1059));

    // A second 1048 opens no second keywords window.
    send_command(product, 1048);
    EXPECT_EQ(xvtq::windows_of(QL_WIN_KEYWORDS).size(), 1u);

    ASSERT_TRUE(xvtq::close(w));
    EXPECT_FALSE(xvt_vobj_is_valid(w));
    EXPECT_EQ(g->lstate->ikflag, NULL_WIN);

    // A keywords window still open goes with its product.
    send_command(product, 1048);
    WINDOW again = xvtq::find_window(QL_WIN_KEYWORDS);
    // Destroying the product also destroys its keywords window.
    xvt_vobj_destroy(product);
    EXPECT_FALSE(xvt_vobj_is_valid(again));
    EXPECT_TRUE(errors().empty());
}

TEST_F(KeywordsTest, ObjectWithoutKeywordsIsReportedWithAnEmptyList)
{
    xvtq::auto_dismiss_messages(true);
    const char label[] = "OBJECT = TABLE\nEND_OBJECT = TABLE\nEND\n";
    WINDOW product = product_window(bundle(write("t.lbl", label), label));
    send_command(product, 1048);
    WINDOW w = xvtq::find_window(QL_WIN_KEYWORDS);
    ASSERT_NE(w, NULL_WIN);
    EXPECT_TRUE(xvtq::list_items(w, 1).empty());
    // A TABLE without keywords gets an empty list and exactly this one error.
    EXPECT_EQ(errors(), std::vector<std::string>{"Object Keywords - find first keyword failed"});
}

TEST_F(KeywordsTest, InvalidBundleOpensNothing)
{
    xvtq::auto_dismiss_messages(true);
    Genstate* g = bundle(write("x.lbl", kProductLabel), kProductLabel);
    // vflag 0 makes each of the three commands report "invalid state" and open nothing, so only
    // the two windows present before them remain.
    g->lstate->vflag = 0;
    WINDOW product = product_window(g);
    send_command(product, 1048);
    send_command(product, 1047);
    send_command(product, 1051);
    EXPECT_EQ(errors(), (std::vector<std::string>{"Object Keywords - invalid state",
                                                  "Object Hierarchy - invalid state",
                                                  "Label/Text - invalid state"}));
    EXPECT_EQ(xvtq::windows().size(), 2u);
}

// ---- hierarchy lines -------------------------------------------------------------

std::vector<std::string> texts_of(const std::vector<QlHierLine>& lines)
{
    std::vector<std::string> out;
    for (const auto& l : lines)
        out.push_back(l.text);
    return out;
}

// The parser gets a writable copy; a null root fails the test and is returned as is.
OBJDESC* parse(const std::string& text)
{
    std::string copy = text;
    OBJDESC* root = OdlParseLabelString(copy.data(), nullptr, 0, 1);
    EXPECT_NE(root, nullptr);
    return root;
}

TEST(HierarchyLines, NumbersGapsIndentationAndNames)
{
    OBJDESC* root = parse(kProductLabel);
    // The number fills 11 columns, then two blanks, then the class and the NAME value.
    EXPECT_EQ(texts_of(ql_hier_list(root)),
              (std::vector<std::string>{"1" + std::string(10, ' ') + "  ROOT    ",
                                        "2" + std::string(10, ' ') + "  IMAGE   MY IMAGE"}));
    OdlFreeTree(root);

    // Columns are not listed and take no numbers; an object without NAME
    // says so; siblings stand at one depth whether numbered 9 or 10.
    std::string label = "OBJECT = TABLE\n";
    // 40 COLUMN objects, none of them listed, then 8 HISTORY objects, which makes 10 lines: ROOT,
    // TABLE and the eight histories.
    for (int i = 0; i < 40; ++i)
        label += "OBJECT = COLUMN\nNAME = C" + std::to_string(i) + "\nEND_OBJECT = COLUMN\n";
    label += "END_OBJECT = TABLE\n";
    for (int i = 0; i < 8; ++i)
        label += "OBJECT = HISTORY\nEND_OBJECT = HISTORY\n";
    label += "END\n";
    root = parse(label);
    const auto lines = texts_of(ql_hier_list(root));
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[1], "2" + std::string(10, ' ') + "  TABLE   No NAME KEYWORD");
    EXPECT_EQ(lines[9], "10" + std::string(9, ' ') + "  HISTORY   No NAME KEYWORD");
    // The number field is 11 columns wide whether it holds 9 or 10, so HISTORY starts in the same
    // column on every line.
    for (size_t i = 2; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].find("HISTORY"), lines[2].find("HISTORY")) << lines[i];
    OdlFreeTree(root);
}

TEST(HierarchyLines, IndentationStopsAtTenLevels)
{
    std::string label;
    for (int i = 0; i < 12; ++i)
        label += "OBJECT = L" + std::to_string(i) + "\n";
    label += "NAME = DEEP\n";
    for (int i = 11; i >= 0; --i)
        label += "END_OBJECT = L" + std::to_string(i) + "\n";
    label += "END\n";
    OBJDESC* root = parse(label);
    const auto lines = texts_of(ql_hier_list(root));
    ASSERT_EQ(lines.size(), 13u);
    // L11 is twelve levels deep but carries 20 blanks of indentation, as the test's name says,
    // stopping at ten levels.
    EXPECT_EQ(lines[12], "13" + std::string(9, ' ') + std::string(20, ' ') + "L11   DEEP");
    OdlFreeTree(root);
}

TEST(HierarchyLines, LongNamesAreKeptWhole)
{
    const std::string name(5000, 'N');
    OBJDESC* root = parse("OBJECT = IMAGE\nNAME = \"" + name + "\"\nEND_OBJECT = IMAGE\nEND\n");
    const auto lines = ql_hier_list(root);
    ASSERT_EQ(lines.size(), 2u);
    // The 5000-character name ends the line unshortened.
    EXPECT_EQ(lines[1].text.substr(lines[1].text.size() - name.size()), name);
    OdlFreeTree(root);
}

TEST(NodePath, FindsTheSameObjectInAnotherParseOfTheLabel)
{
    const std::string label =
        "OBJECT = FILE\nOBJECT = IMAGE\nEND_OBJECT = IMAGE\nOBJECT = IMAGE\nNAME = B\n"
        "END_OBJECT = IMAGE\nEND_OBJECT = FILE\nOBJECT = TABLE\nOBJECT = COLUMN\n"
        "END_OBJECT = COLUMN\nEND_OBJECT = TABLE\nOBJECT = IMAGE\nEND_OBJECT = IMAGE\nEND\n";
    OBJDESC* a = parse(label);
    OBJDESC* b = parse(label);
    int checked = 0;
    // Scope ODL_SCOPE_TO_END walks from the root through every later object in label order: the
    // root, FILE, two IMAGEs, TABLE, COLUMN and the last IMAGE, which is 7.
    for (OBJDESC* o = a; o; o = OdlFindObjDesc(o, nullptr, nullptr, nullptr, 2, ODL_SCOPE_TO_END)) {
        // A path taken in tree a is resolved in tree b, a separate parse, to an object on the same
        // line with the same class.
        OBJDESC* twin = ql_node_at_path(b, ql_node_path(o));
        ASSERT_NE(twin, nullptr) << ql_node_path(o);
        EXPECT_EQ(twin->line_number, o->line_number);
        EXPECT_STREQ(twin->class_name, o->class_name);
        ++checked;
    }
    EXPECT_EQ(checked, 7);
    // Paths that lead nowhere give nullptr.
    EXPECT_EQ(ql_node_at_path(b, "9"), nullptr);
    EXPECT_EQ(ql_node_at_path(b, "0/x"), nullptr);
    OdlFreeTree(a);
    OdlFreeTree(b);
}

// ---- the window (needs the label loader of the openers) ---------------------------

TEST_F(HierarchyTest, ListsTheLabelAndDoubleClickSelectsTheLineNode)
{
    // The test is skipped when setup_open_object_2 is null, which its message ties to the openers
    // not being linked in.
    if (!setup_open_object_2)
        GTEST_SKIP() << "the product openers are not linked in";
    xvtq::auto_dismiss_messages(true);
    const std::string label =
        "PDS_VERSION_ID = PDS3\nRECORD_TYPE = STREAM\n"
        "OBJECT = COLLECTION\nNAME = COL\nEND_OBJECT = COLLECTION\n"
        "OBJECT = HEADER\nEND_OBJECT = HEADER\n"
        "OBJECT = HISTOGRAM\nEND_OBJECT = HISTOGRAM\nEND\n";
    const std::string file = write("h.lbl", label);
    Genstate* g = bundle(file, label.c_str());
    WINDOW product = product_window(g);
    send_command(product, 1047);
    WINDOW w = xvtq::find_window(QL_WIN_HIERARCHY);
    ASSERT_NE(w, NULL_WIN);
    OBJDESC* root = parse(label);
    // The window lists exactly what ql_hier_list gives for a separate parse of the same label.
    EXPECT_EQ(xvtq::list_items(w, 1), texts_of(ql_hier_list(root)));
    OdlFreeTree(root);
    EXPECT_EQ(g->lstate->ohflag, w);

    // Every line's node is the object of that line.
    const auto items = xvtq::list_items(w, 1);
    for (int i = 0; i < int(items.size()); ++i) {
        // A single click selects the line, and hier_selected_object must return a node whose class
        // appears in it.
        ASSERT_TRUE(xvtq::list_click(w, 1, i));
        OBJDESC* node = hier_selected_object(w);
        ASSERT_NE(node, nullptr);
        EXPECT_NE(items[i].find(node->class_name), std::string::npos) << items[i];
    }

    // COLLECTION and HEADER are refused with a note; the root and a
    // histogram open nothing; the file name handed to the opener never
    // stays behind.
    xvtq::clear_log();
    for (int i = 0; i < int(items.size()); ++i) {
        // The final true makes it a double-click, and cmdline_fname must be empty again after each
        // one.
        ASSERT_TRUE(xvtq::list_click(w, 1, i, true));
        EXPECT_TRUE(cmdline_fname.empty());
    }
    EXPECT_EQ(notes(), (std::vector<std::string>{
                           "COLLECTION objects are not supported by Quorvel at this time",
                           "HEADER objects may not be selected for display."}));
    EXPECT_EQ(xvtq::windows_of(QL_WIN_HIERARCHY).size(), 1u);

    // Sending 1047 again leaves one hierarchy window, and destroying the product destroys it.
    send_command(product, 1047);
    EXPECT_EQ(xvtq::windows_of(QL_WIN_HIERARCHY).size(), 1u);
    xvt_vobj_destroy(product);
    EXPECT_FALSE(xvt_vobj_is_valid(w));
}

TEST_F(HierarchyTest, LabelThatNoLongerLoadsLeavesAnEmptyWindow)
{
    if (!setup_open_object_2)
        GTEST_SKIP() << "the product openers are not linked in";
    xvtq::auto_dismiss_messages(true);
    // The product's label file has gone since the product was opened.
    Genstate* g = bundle(path("gone.lbl"), kProductLabel);
    WINDOW product = product_window(g);
    send_command(product, 1047);
    WINDOW w = xvtq::find_window(QL_WIN_HIERARCHY);
    ASSERT_NE(w, NULL_WIN);
    EXPECT_TRUE(xvtq::list_items(w, 1).empty());
    EXPECT_FALSE(errors().empty());
    // The close box finds no list and keeps the window; Close closes it.
    ASSERT_TRUE(xvtq::close(w));
    EXPECT_TRUE(xvt_vobj_is_valid(w));
    EXPECT_EQ(errors().back(), "Object Hierarchy - missing slist");
    send_command(w, 1003);
    EXPECT_FALSE(xvt_vobj_is_valid(w));
    EXPECT_EQ(g->lstate->ohflag, NULL_WIN);
}

TEST_F(HierarchyTest, TableLineAsksPlotOrTable)
{
    if (!setup_open_object_2)
        GTEST_SKIP() << "the product openers are not linked in";
    xvtq::auto_dismiss_messages(true);
    const std::string label =
        "PDS_VERSION_ID = PDS3\nRECORD_TYPE = STREAM\n"
        "OBJECT = TABLE\nNAME = T\nEND_OBJECT = TABLE\nEND\n";
    WINDOW product = product_window(bundle(write("t.lbl", label), label.c_str()));
    send_command(product, 1047);
    WINDOW w = xvtq::find_window(QL_WIN_HIERARCHY);
    ASSERT_NE(w, NULL_WIN);
    bool asked = false;
    // The dialog's data must be the hierarchy window, and closing the dialog leaves the choice
    // unmade.
    xvtq::on_modal_dialog(QL_DLG_PLOT_OR_TABLE, [&](WINDOW dlg) {
        asked = xvt_vobj_get_data(dlg) == w;
        ASSERT_TRUE(xvtq::close(dlg));
    });
    ASSERT_TRUE(xvtq::list_click(w, 1, 1, true));
    EXPECT_TRUE(asked);
    EXPECT_TRUE(cmdline_fname.empty());
}

TEST_F(HierarchyTest, DoubleClickOpensTheObjectOfThatLine)
{
    if (!setup_open_object_2 || !open_object_h)
        GTEST_SKIP() << "the product openers are not linked in";
    xvtq::auto_dismiss_messages(true);
    // Columns and nesting before the chosen object: only the node of the
    // line decides which object opens.  An index table opens as text.
    const std::string label =
        "PDS_VERSION_ID = PDS3\nRECORD_TYPE = STREAM\n"
        "OBJECT = FILE\n"
        "  OBJECT = INDEX_TABLE\n  NAME = FIRST\n"
        "    OBJECT = COLUMN\n    NAME = A\n    END_OBJECT = COLUMN\n"
        "    OBJECT = COLUMN\n    NAME = B\n    END_OBJECT = COLUMN\n"
        "  END_OBJECT = INDEX_TABLE\n"
        "END_OBJECT = FILE\n"
        "OBJECT = INDEX_TABLE\nNAME = SECOND\n"
        "  OBJECT = COLUMN\n  NAME = C\n  END_OBJECT = COLUMN\n"
        "END_OBJECT = INDEX_TABLE\n"
        "OBJECT = INDEX_TABLE\nNAME = THIRD\nEND_OBJECT = INDEX_TABLE\nEND\n";
    const std::string file = write("index.lbl", label);
    WINDOW product = product_window(bundle(file, label.c_str()));
    send_command(product, 1047);
    WINDOW w = xvtq::find_window(QL_WIN_HIERARCHY);
    ASSERT_NE(w, NULL_WIN);
    const auto items = xvtq::list_items(w, 1);
    ASSERT_EQ(items.size(), 5u);  // ROOT, FILE, FIRST, SECOND, THIRD

    for (int i : {2, 3, 4}) {
        // Button 2 of the plot-or-table dialog leads to a label text window whose lstate op must
        // be the object whose NAME is on the clicked line.
        xvtq::on_modal_dialog(QL_DLG_PLOT_OR_TABLE, [](WINDOW dlg) { ASSERT_TRUE(xvtq::press(dlg, 2)); });
        ASSERT_TRUE(xvtq::list_click(w, 1, i, true));
        WINDOW text = xvtq::find_window(QL_WIN_LABEL_TEXT);
        ASSERT_NE(text, NULL_WIN) << items[i];
        auto* g = reinterpret_cast<Genstate*>(xvt_vobj_get_data(text));
        ASSERT_NE(g->lstate->op, nullptr);
        KEYWORD* name = OdlFindKwd(g->lstate->op, "NAME", nullptr, 1, ODL_SCOPE_THIS_OBJECT);
        ASSERT_NE(name, nullptr);
        EXPECT_NE(items[i].find(OdlGetKwdValue(name)), std::string::npos) << items[i];
        EXPECT_TRUE(cmdline_fname.empty());
        // Destroying the text window makes the next round's find_window see only the new one.
        xvt_vobj_destroy(text);
    }
    EXPECT_TRUE(errors().empty());
}

// A label naming a format file that is not there: the note comes with the
// product's opening, and neither its hierarchy windows nor the objects
// opened from them repeat it.
TEST_F(HierarchyTest, MissingFormatFileIsNotedOncePerProduct)
{
    if (!open_object || !open_object_h || !WIN_IMAGE_eh)
        GTEST_SKIP() << "the product openers or the image window are not linked in";
    xvtq::auto_dismiss_messages(true);
    std::string label =
        "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = UNDEFINED\r\n^IMAGE = 1025 <BYTES>\r\n"
        "OBJECT = TABLE\r\n ^STRUCTURE = \"MISSING.FMT\"\r\nEND_OBJECT = TABLE\r\n"
        "OBJECT = IMAGE\r\n LINES = 2\r\n LINE_SAMPLES = 2\r\n SAMPLE_BITS = 8\r\n"
        " SAMPLE_TYPE = UNSIGNED_INTEGER\r\nEND_OBJECT = IMAGE\r\nEND\r\n";
    // The label is padded with blanks to 1024 bytes, so ^IMAGE = 1025 <BYTES> points at the four
    // bytes appended, a 2 by 2 image of 8-bit samples.
    label.resize(1024, ' ');
    cmdline_fname = write("fmt.img", label + std::string(4, '\x07'));
    // open_object opens the file named in cmdline_fname.
    open_object(0);
    const WINDOW image = xvtq::find_window(QL_WIN_IMAGE);
    ASSERT_NE(image, NULL_WIN);
    // Counts the notes that name MISSING.FMT.
    const auto format_notes = [] {
        int n = 0;
        for (const std::string& t : notes())
            n += t.find("Unable to locate required format file: MISSING.FMT") != std::string::npos;
        return n;
    };
    ASSERT_EQ(format_notes(), 1);

    for (int round = 0; round < 2; ++round) {
        send_command(image, 1047);
        const WINDOW h = xvtq::find_window(QL_WIN_HIERARCHY);
        ASSERT_NE(h, NULL_WIN);
        const auto lines = xvtq::list_items(h, 1);
        ASSERT_EQ(lines.size(), 3u);  // ROOT, TABLE, IMAGE
        ASSERT_TRUE(xvtq::list_click(h, 1, 2, true));
        xvt_vobj_destroy(h);
    }
    EXPECT_EQ(xvtq::windows_of(QL_WIN_IMAGE).size(), 3u);
    EXPECT_EQ(format_notes(), 1);
    EXPECT_TRUE(errors().empty());
}

}  // namespace

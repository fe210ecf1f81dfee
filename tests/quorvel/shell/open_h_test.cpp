// Opening one object from the hierarchy window, the pruning that makes it
// the first of its class, and the product paths of index-table rows.
#include <unistd.h>

#include <filesystem>

#include "label_windows_fixture.h"
#include "open_product.h"

namespace {

// Nested objects of a class only text can show, a column before a nested
// one, an image and an index table before the last object.
const char kNested[] =
    "PDS_VERSION_ID = PDS3\n"
    "RECORD_TYPE = STREAM\n"
    "OBJECT = WIDGET\n"
    "  NAME = \"A\"\n"
    "  OBJECT = COLUMN\n"
    "    NAME = \"c1\"\n"
    "  END_OBJECT = COLUMN\n"
    "  OBJECT = WIDGET\n"
    "    NAME = \"B\"\n"
    "    OBJECT = WIDGET\n"
    "      NAME = \"C\"\n"
    "    END_OBJECT = WIDGET\n"
    "  END_OBJECT = WIDGET\n"
    "END_OBJECT = WIDGET\n"
    "OBJECT = IMAGE\n"
    "  NAME = \"pic\"\n"
    "  LINES = 2\n"
    "  LINE_SAMPLES = 3\n"
    "  SAMPLE_BITS = 8\n"
    "  SAMPLE_TYPE = UNSIGNED_INTEGER\n"
    "END_OBJECT = IMAGE\n"
    "OBJECT = INDEX_TABLE\n"
    "  NAME = \"idx\"\n"
    "END_OBJECT = INDEX_TABLE\n"
    "OBJECT = WIDGET\n"
    "  NAME = \"D\"\n"
    "END_OBJECT = WIDGET\n"
    "END\n";

std::string name_of(OBJDESC* o)
{
    KEYWORD* k = o ? OdlFindKwd(o, "NAME", nullptr, 1, ODL_SCOPE_THIS_OBJECT) : nullptr;
    return k && k->value ? k->value : "<none>";
}

}  // namespace

class OpenHierTest : public LabelWindowsTest {
protected:
    void TearDown() override
    {
        timed_browse = 0;
        cmdline_fname.clear();
        LabelWindowsTest::TearDown();
    }

    // The hierarchy window of a product whose label is the file `label`.
    WINDOW hierarchy_of(const std::string& label)
    {
        Genstate* g = bundle(label);
        product_ = product_window(g);
        send_command(product_, 1047);
        return xvtq::find_window(QL_WIN_HIERARCHY);
    }

    // The bundle of the label/text window that the last open made.
    static Genstate* text_bundle()
    {
        const WINDOW w = xvtq::find_window(QL_WIN_LABEL_TEXT);
        return w == NULL_WIN ? nullptr : reinterpret_cast<Genstate*>(xvt_vobj_get_data(w));
    }

    static void close_text_windows()
    {
        for (WINDOW w : xvtq::windows_of(QL_WIN_LABEL_TEXT))
            xvt_vobj_destroy(w);
        xvtq::pump();
    }

    static OBJDESC* parse(const char* text)
    {
        std::string t = text;
        return OdlParseLabelString(t.data(), nullptr, 0, 1);
    }

    WINDOW product_ = NULL_WIN;
};

// Each line opens its own object, whatever its nesting and the columns
// before it; the objects before it are cut, its ancestors stay.
TEST_F(OpenHierTest, DoubleClickOpensTheObjectOfThatLine)
{
    const WINDOW h = hierarchy_of(write("N.LBL", kNested));
    ASSERT_NE(h, NULL_WIN);
    ASSERT_EQ(xvtq::list_items(h, 1).size(), 7u);  // the column is not listed

    timed_browse = 1;  // every class goes straight to the opener, silently
    const struct {
        int line;
        const char* name;
        const char* parent_first_child;  // the chosen object's first sibling now
    } cases[] = {
        {1, "\"A\"", "\"A\""}, {2, "\"B\"", "\"B\""}, {3, "\"C\"", "\"C\""}, {6, "\"D\"", "\"D\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(xvtq::list_click(h, 1, c.line, true));
        Genstate* t = text_bundle();
        ASSERT_NE(t, nullptr);
        OBJDESC* op = t->lstate->op;
        ASSERT_NE(op, nullptr);
        EXPECT_STREQ(op->class_name, "WIDGET");
        EXPECT_EQ(name_of(op), c.name);
        EXPECT_EQ(name_of(op->parent->first_child), c.parent_first_child);
        EXPECT_EQ(t->bcstate->item_no, c.line + 1);
        EXPECT_EQ(std::string(t->bcstate->column_name), std::string(c.name));
        EXPECT_TRUE(cmdline_fname.empty());
        close_text_windows();
    }
    // The root line shows the label as text, read from the label's path.
    ASSERT_TRUE(xvtq::list_click(h, 1, 0, true));
    ASSERT_NE(text_bundle(), nullptr);
    EXPECT_STREQ(text_bundle()->lstate->op->class_name, "ROOT");
    EXPECT_EQ(std::string(text_bundle()->lstate->file_path), path("N.LBL"));
    EXPECT_STREQ(text_bundle()->lstate->file_id, "N.LBL");
    const auto shown = pars(xvtq::find_window(QL_WIN_LABEL_TEXT));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0], "PDS_VERSION_ID = PDS3<LF>");
    EXPECT_TRUE(xvtq::log().empty());
}

TEST_F(OpenHierTest, ImageAndIndexTableLinesFollowTheirClass)
{
    const WINDOW h = hierarchy_of(write("N.LBL", kNested));
    ASSERT_NE(h, NULL_WIN);

    if (WIN_IMAGE_eh == nullptr) {
        xvtq::answer_note();
        ASSERT_TRUE(xvtq::list_click(h, 1, 4, true));  // IMAGE "pic"
        EXPECT_EQ(notes(),
                  std::vector<std::string>{"Open Image - images (IMAGE objects and GIF files) cannot be shown yet."});
    }

    // An index table asks plot or table; as a table it opens as text, on
    // that very object.
    xvtq::on_modal_dialog(QL_DLG_PLOT_OR_TABLE, [](WINDOW d) { xvtq::press(d, 2); });
    ASSERT_TRUE(xvtq::list_click(h, 1, 5, true));
    Genstate* t = text_bundle();
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->lstate->op->class_name, "INDEX_TABLE");
    EXPECT_EQ(t->bcstate->table_class_name, nullptr);  // not a table-type class here
    EXPECT_TRUE(cmdline_fname.empty());
}

// Names and classes longer than the request's 256-byte texts are cut, not
// written past them.
TEST_F(OpenHierTest, LongNamesAndClassesFitTheRequest)
{
    const std::string long_name(400, 'n');
    const std::string long_class = std::string(300, 'X') + "_TABLE";
    const std::string label = "PDS_VERSION_ID = PDS3\nRECORD_TYPE = STREAM\nOBJECT = " + long_class +
                              "\n NAME = \"" + long_name + "\"\nEND_OBJECT = " + long_class + "\nEND\n";
    const WINDOW h = hierarchy_of(write("L.LBL", label));
    ASSERT_NE(h, NULL_WIN);
    timed_browse = 1;  // straight to the opener, silently
    ASSERT_TRUE(xvtq::list_click(h, 1, 1, true));
    timed_browse = 0;
    EXPECT_TRUE(xvtq::log().empty());
    EXPECT_TRUE(cmdline_fname.empty());
}

TEST_F(OpenHierTest, LabelChangedSinceListingIsRefused)
{
    const std::string label = write("N.LBL", kNested);
    const WINDOW h = hierarchy_of(label);
    ASSERT_NE(h, NULL_WIN);
    write("N.LBL", "PDS_VERSION_ID = PDS3\nRECORD_TYPE = STREAM\nOBJECT = IMAGE\nEND_OBJECT = IMAGE\nEND\n");
    timed_browse = 1;
    xvtq::answer_error();
    ASSERT_TRUE(xvtq::list_click(h, 1, 3, true));
    EXPECT_EQ(errors(), std::vector<std::string>{"Object Hierarchy - the label of " + label +
                                                 " has changed since it was listed"});
    EXPECT_EQ(xvtq::find_window(QL_WIN_LABEL_TEXT), NULL_WIN);
}

TEST_F(OpenHierTest, PruningMakesTheChosenObjectTheFirstOfItsClass)
{
    const struct {
        const char* what;
        const char* label;
        int chosen;
        const char* cls;
        const char* name;  // NAME of the first object of class cls afterwards
        int number_after;
        const char* root_first_child;  // class of the root's first child afterwards
    } cases[] = {
        {"first object after the root: nothing cut",
         "OBJECT = IMAGE\n NAME = a\nEND_OBJECT = IMAGE\nOBJECT = IMAGE\n NAME = b\nEND_OBJECT = IMAGE\nEND\n", 2,
         "IMAGE", "a", 2, "IMAGE"},
        {"second image of a FILE",
         "OBJECT = FILE\n OBJECT = IMAGE\n  NAME = a\n END_OBJECT = IMAGE\n OBJECT = IMAGE\n  NAME = b\n"
         " END_OBJECT = IMAGE\nEND_OBJECT = FILE\nEND\n",
         4, "IMAGE", "b", 3, "FILE"},
        {"image of the second FILE",
         "OBJECT = FILE\n OBJECT = IMAGE\n  NAME = a\n END_OBJECT = IMAGE\nEND_OBJECT = FILE\nOBJECT = FILE\n"
         " OBJECT = IMAGE\n  NAME = b\n END_OBJECT = IMAGE\nEND_OBJECT = FILE\nEND\n",
         5, "IMAGE", "b", 3, "FILE"},
        {"columns are not counted",
         "OBJECT = TABLE\n NAME = t\n OBJECT = COLUMN\n END_OBJECT = COLUMN\n OBJECT = COLUMN\n END_OBJECT = COLUMN\n"
         "END_OBJECT = TABLE\nOBJECT = TABLE\n NAME = u\nEND_OBJECT = TABLE\nEND\n",
         3, "TABLE", "u", 2, "TABLE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OBJDESC* root = parse(c.label);
        ASSERT_NE(root, nullptr);
        int n = c.chosen;
        prune_tree(root, &n, 1);
        EXPECT_EQ(name_of(OdlFindObjDesc(root, c.cls, nullptr, nullptr, 1, ODL_SCOPE_SUBTREE)), c.name);
        EXPECT_EQ(n, c.number_after);
        ASSERT_NE(root->first_child, nullptr);
        EXPECT_STREQ(root->first_child->class_name, c.root_first_child);
        OdlFreeTree(root);
    }
}

TEST_F(OpenHierTest, IndexRowNamesAProductUnderTheVolumeRoot)
{
    const std::string vol = path("VOL");
    std::filesystem::create_directories(vol + "/INDEX");
    std::filesystem::create_directories(vol + "/DATA/IMG");
    std::ofstream(vol + "/DATA/IMG/X.IMG") << "x";
    const std::string index = vol + "/INDEX/INDEX.LBL";
    std::ofstream(index) << "index";
    const std::string product = vol + "/DATA/IMG/X.IMG";

    const struct {
        const char* what;
        std::string row;
        int itt, pn, fn, fsn;
        std::string path;
    } cases[] = {
        {"specification with blanks after it", "1\tDATA/IMG/X.IMG   \tother", 1, 0, 0, 0, product},
        {"backslashes", "1\tDATA\\IMG\\X.IMG", 1, 0, 0, 0, product},
        {"last field, no tab after it", "1\tother\tDATA/IMG/X.IMG", 1, 0, 0, 1, product},
        {"quoted, leading separator", "1\t\"/DATA/IMG/X.IMG\"", 1, 0, 0, 0, product},
        {"path and file name", "7\t\"DATA/IMG\"\tnote\t\"X.IMG\"", 2, 0, 2, 0, product},
        {"path with trailing separator", "7\tDATA\\IMG\\\tX.IMG", 2, 0, 1, 0, product},
        {"field missing", "1\tonly", 1, 0, 0, 3, ""},
        {"no index columns", "1\tDATA/IMG/X.IMG", 0, 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ql_index_row_path(c.row.c_str(), index.c_str(), c.itt, c.pn, c.fn, c.fsn), c.path);
    }

    // get_the_names walks up from the current directory; the fields fit
    // 256 bytes or the row is refused.
    char cwd[QL_PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir((vol + "/INDEX").c_str()), 0);
    char one[256] = "", two[256] = "";
    std::string row = "1\tDATA/IMG\tX.IMG";
    const int ok = get_the_names(row.data(), one, two, 2, 0, 1, 0);
    std::string long_row = "1\t" + std::string(300, 'n');
    xvtq::answer_error();
    const int refused = get_the_names(long_row.data(), one, two, 1, 0, 0, 0);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(std::string(two) + one, std::filesystem::canonical(product).string());
    EXPECT_EQ(refused, 0);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].rfind("Index Table - product path too long", 0), 0u);
}

// Opening products: classification of the chosen file, label loading with
// absolute paths, FILE folding, the dispatch choice, image keywords and
// window size, opening from the hierarchy and from index-table rows.
//
// The image, qube and table services are not part of the program yet, so
// their dispatch ends in one "cannot be shown yet" note naming the kind.
// MOC products through the decoder: moc_open_test.cpp.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "label_windows_fixture.h"
#include "menu_ops.h"
#include "open_product.h"

namespace {

// The exact note expected when the program has no image window; expect_image_shown compares it
// word for word, so it must match the opener's text including the final full stop.
const std::string kImageNote = "Open Image - images (IMAGE objects and GIF files) cannot be shown yet.";
const std::string kTableNote =
    "Open Object - tables (TABLE, SERIES, SPECTRUM, PALETTE, GAZETTEER, INDEX and SPREADSHEET objects) cannot be "
    "shown yet.";

const char kImageLabel[] =
    "PDS_VERSION_ID = PDS3\r\n"
    "RECORD_TYPE = FIXED_LENGTH\r\n"
    "RECORD_BYTES = 10\r\n"
    "^IMAGE = (\"X.IMG\", 1)\r\n"
    "OBJECT = IMAGE\r\n"
    "  LINES = 2\r\n"
    "  LINE_SAMPLES = 10\r\n"
    "  SAMPLE_BITS = 8\r\n"
    "  SAMPLE_TYPE = MSB_UNSIGNED_INTEGER\r\n"
    "END_OBJECT = IMAGE\r\n"
    "END\r\n";

// A 1 x 1 GIF87a picture.
const unsigned char kGif[] = {'G',  'I',  'F',  '8',  '7',  'a',  1,    0,    1,    0,    0x80, 0,   0,
                              0,    0,    0,    0xFF, 0xFF, 0xFF, 0x2C, 0,    0,    0,    0,    1,   0,
                              1,    0,    0,    2,    2,    0x44, 1,    0,    0x3B};

// Gives an empty string when getcwd fails, so a later comparison with an earlier value fails
// instead of reading an unset buffer.
std::string cwd()
{
    char buf[QL_PATH_MAX];
    return getcwd(buf, sizeof buf) ? buf : "";
}

// Joins the corpus root with a relative path as plain text; data_file_id is compared with this
// string, so the loader must keep the path exactly as given.
std::string corpus(const std::string& rel) { return std::string(QUORVEL_CORPUS_DIR) + "/" + rel; }

}  // namespace

// Holds helpers that reach one stage of the opener at a time (classify, load, parse), and a check
// for the outcome of a whole open.
class OpenTest : public LabelWindowsTest {
protected:
    // Tests set the globals timed_browse and cmdline_fname, and open_object reads them. A leftover
    // value would make the next test open silently or reuse a stale file name.
    void TearDown() override
    {
        timed_browse = 0;
        cmdline_fname.clear();
        LabelWindowsTest::TearDown();
    }

    // validate_label on a copy of the path, as the opener hands it over.
    static int classify(const std::string& p, std::string* rewritten = nullptr)
    {
        // The buffer is zero-filled and strncpy copies at most size minus one bytes, so the last
        // byte stays NUL even when p is QL_PATH_MAX long or longer.
        std::vector<char> id(QL_PATH_MAX, '\0');
        std::strncpy(id.data(), p.c_str(), id.size() - 1);
        // Each call gets a fresh bundle and frees it before returning, so only the code and the
        // possibly rewritten path reach the caller.
        Genstate* g = ql_bundle_create("test");
        // validate_label can rewrite id in place, for example to the path of a label found beside
        // the data. This is why it gets a writable copy and why `rewritten` is read afterwards.
        const int code = validate_label(id.data(), g, nullptr);
        ql_bundle_free(g);
        // When the question is declined, id keeps the original path, so *rewritten equals p.
        if (rewritten)
            *rewritten = id.data();
        return code;
    }

    // A bundle loaded from `p` as the opener loads it; NULL when refused.
    static Genstate* load(const std::string& p)
    {
        // On success the caller owns the bundle and must call ql_bundle_free. On refusal it is
        // freed here and nullptr is returned.
        Genstate* g = ql_bundle_create("test");
        // setup_open_object_2 takes a writable char*, so the path is copied into a local string
        // first.
        std::string name = p;
        FILE_SPEC fs{};
        char lab[] = "open_object";
        if (!setup_open_object_2(0, lab, g, name.data(), &fs)) {
            ql_bundle_free(g);
            return nullptr;
        }
        return g;
    }

    static OBJDESC* parse(const char* text)
    {
        std::string t = text;
        return OdlParseLabelString(t.data(), nullptr, 0, 1);
    }

    static std::string kwd(OBJDESC* o, const char* name)
    {
        KEYWORD* k = OdlFindKwd(o, name, nullptr, 1, ODL_SCOPE_THIS_OBJECT);
        return k && k->value ? k->value : "<none>";
    }

    // Only the two corpus tests depend on this; they fail with the directory named rather than
    // being skipped.
    static bool corpus_present() { return std::filesystem::is_directory(QUORVEL_CORPUS_DIR); }

    // Whether the image window is part of the program.
    static bool image_window_linked() { return WIN_IMAGE_eh != nullptr; }

    // The open reached the image window (which shows the image or says
    // itself why it cannot), or, while the program has none, ended in the
    // one note saying images cannot be shown yet.  Closes the window.
    static void expect_image_shown()
    {
        // With an image window, the open counts as shown when that window appeared or reported an
        // error itself. In neither case may a note appear.
        if (image_window_linked()) {
            const WINDOW w = xvtq::find_window(QL_WIN_IMAGE);
            const auto errs = errors();
            // rfind(prefix, 0) == 0 is a prefix test, so any error text that starts with "Image"
            // counts as the window speaking for itself.
            const bool window_said = std::any_of(errs.begin(), errs.end(), [](const std::string& e) {
                return e.rfind("Image", 0) == 0;
            });
            EXPECT_TRUE(w != NULL_WIN || window_said);
            EXPECT_TRUE(notes().empty());
            // The window may have refused the image and never opened, so it is destroyed only when
            // found; the pump lets the destruction finish before the next step.
            if (w != NULL_WIN)
                xvt_vobj_destroy(w);
            xvtq::pump();
        } else {
            // Without an image window there must be exactly one note, this one, and nothing else.
            EXPECT_EQ(notes(), std::vector<std::string>{kImageNote});
        }
    }
};

// ---------------------------------------------------------------------------
// Classification

TEST_F(OpenTest, ClassifiesByContentsAndName)
{
    // The name RECORD_TYPE is written at offset 10001, ending at 10012, inside the 12000 bytes but
    // past the bytes the classifier reads. So late.img must come out as having no label.
    std::string big(12000, 'x');
    big.replace(10001, 11, "RECORD_TYPE");  // past the sniffed bytes
    // Each case writes `bytes` under `leaf` and expects that code. The cases vary the contents (a
    // PDS header, a GIF picture, plain text, NUL bytes) and the name (short, with or without an
    // extension, .LBL or .lbl).
    const struct {
        const char* leaf;
        std::string bytes;
        int code;
    } cases[] = {
        {"a.img", "PDS_VERSION_ID = PDS3\nRECORD_TYPE = STREAM\nEND\n", QL_FILE_ATTACHED},
        {"pic.gif", std::string(reinterpret_cast<const char*>(kGif), sizeof kGif), QL_FILE_ATTACHED},
        {"README", "no label here\n", QL_FILE_NO_LABEL},
        {"ab", "short name", QL_FILE_NO_LABEL},
        {"a.b", "short name with a point", QL_FILE_NO_LABEL},
        {"hi.txt", "hi\n", QL_FILE_NO_LABEL},
        {"empty.dat", "", QL_FILE_NO_LABEL},
        {"notes.LBL", "TEXT about an OBJECT\n", QL_FILE_TEXT_LABEL},
        {"plain.lbl", "just words\n", QL_FILE_NO_LABEL},
        {"late.img", big, QL_FILE_NO_LABEL},
        {"nul.img", std::string("\0\0\0RECORD_TYPE = STREAM\0", 24), QL_FILE_ATTACHED},
        {"X.IMQ", "RECORD_TYPE = FIXED_LENGTH (no MOC mission named)\n", QL_FILE_ATTACHED},
    };
    // Every case writes into the same fixture directory, so the leaf names are kept distinct.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leaf);
        EXPECT_EQ(classify(write(c.leaf, c.bytes)), c.code);
    }
    // A missing file and a directory both give QL_FILE_UNREADABLE, and no message box is shown for
    // either.
    EXPECT_EQ(classify(path("missing.img")), QL_FILE_UNREADABLE);
    EXPECT_EQ(classify(dir_), QL_FILE_UNREADABLE);  // a directory is no product
    // Classification of all these cases shows no message box: nothing here triggers the
    // detached-label question.
    EXPECT_TRUE(xvtq::log().empty());
}

TEST_F(OpenTest, XstrnstrSearchesBytesWithNulsUpToTheLength)
{
    // NUL bytes sit before and after the word, so the search must go on past a NUL instead of
    // stopping there as strstr would.
    char buf[] = {'a', '\0', 'O', 'B', 'J', 'E', 'C', 'T', '\0', 'z'};
    char word[] = "OBJECT";
    EXPECT_EQ(xstrnstr(buf, word, int(sizeof buf)), buf + 2);
    // A length of 7 covers offsets 0 to 6, but "OBJECT" runs from 2 to 7, so it is not found. A
    // length of 8 includes offset 7 and finds it at buf + 2.
    EXPECT_EQ(xstrnstr(buf, word, 7), nullptr);  // ends one byte short
    EXPECT_EQ(xstrnstr(buf, word, 8), buf + 2);
    char none[] = "RECORD";
    EXPECT_EQ(xstrnstr(buf, none, int(sizeof buf)), nullptr);
}

TEST_F(OpenTest, DetachedLabelIsOfferedAndTakenByAbsolutePath)
{
    // 20 bytes, the size the label's two lines of 10 samples describe; the file has no label of
    // its own.
    const std::string data = write("X.IMG", std::string(20, '\x01'));
    const std::string lower = write("X.lbl", kImageLabel);

    // Queues Yes for the one question classify will ask about the label found beside the data.
    xvtq::answer_ask(0);  // Yes
    std::string now;
    // With Yes, the path is rewritten to the lower-case X.lbl beside the data and the code says
    // another file holds the label.
    EXPECT_EQ(classify(data, &now), QL_FILE_OTHER_LABEL);
    EXPECT_EQ(now, lower);
    const auto asks = xvtq::texts(xvtq::Modal::Ask);
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0], "Label not found in file \"" + data + "\"\nLabel file \"" + lower +
                           "\" found\nWould you like to use this file instead?");

    // No, Escape and the close button all keep the file's own name.
    for (int how = 0; how < 3; ++how) {
        // how 0, 1 and 2 queue No, Escape and the close button in turn; each must leave the name
        // unchanged.
        SCOPED_TRACE(how);
        if (how == 0)
            xvtq::answer_ask(1);  // No
        else if (how == 1)
            xvtq::answer_ask_escape();
        else
            xvtq::answer_ask_close();
        // Declining is treated as having no label at all, and the chosen data path is kept.
        EXPECT_EQ(classify(data, &now), QL_FILE_NO_LABEL);
        EXPECT_EQ(now, data);
    }

    // In a slide show no question is asked and the file is skipped with its own code, so the show
    // moves on.
    timed_browse = 1;  // no question in a slide show: the file is skipped
    EXPECT_EQ(classify(data), QL_FILE_SKIP);
    timed_browse = 0;

    // With the lower-case label gone, the upper-case X.LBL is found and offered in the same way.
    std::filesystem::remove(lower);
    const std::string upper = write("X.LBL", kImageLabel);
    xvtq::answer_ask(0);
    EXPECT_EQ(classify(data, &now), QL_FILE_OTHER_LABEL);
    EXPECT_EQ(now, upper);
}

TEST_F(OpenTest, MocMarkerPastTheSniffedBytesIsNotSeen)
{
    // The later steps decide: no RECORD_TYPE, no label beside it.
    std::string late(10050, ' ');
    // "MARS_GLOBAL_SURVEYOR" is 20 characters written at offset 10001, inside the 10050 bytes but
    // past the part that is read. So only the later steps run, and they find nothing.
    late.replace(10001, 20, "MARS_GLOBAL_SURVEYOR");
    EXPECT_EQ(classify(write("LATE.IMQ", late)), QL_FILE_NO_LABEL);
    EXPECT_TRUE(xvtq::log().empty());
}

namespace {
// Counts calls to decoder_writes for the whole run; the MOC test expects exactly 2, so no other
// test may call this decoder.
int g_decoder_calls = 0;
int decoder_writes(char* in, char* out, int silent)
{
    ++g_decoder_calls;
    EXPECT_EQ(silent, 0);
    std::ofstream(out, std::ios::binary) << "decoded from " << in;
    return 0;
}
// Writes a partial output and returns 1025; that code must appear in the reported error, and the
// partial file must be removed.
int decoder_fails(char*, char* out, int)
{
    std::ofstream(out, std::ios::binary) << "half";
    return 1025;
}
}  // namespace

TEST_F(OpenTest, MocOutputNeverReplacesAFileAndFailuresAreReported)
{
    const std::string moc = write("AB102401.IMQ", "MARS_GLOBAL_SURVEYOR");
    std::string first, second;
    // A return of 1 means success, with the output path stored in `first`. The second decode of
    // the same input must not overwrite the first output.
    ASSERT_EQ(ql_decode_moc(decoder_writes, moc, &first, 0), 1);
    ASSERT_EQ(ql_decode_moc(decoder_writes, moc, &second, 0), 1);
    EXPECT_EQ(g_decoder_calls, 2);
    // The output is named after the input's stem with .tmp, AB102401.tmp here. The second call
    // gets another name.
    EXPECT_EQ(std::filesystem::path(first).filename().string(), "AB102401.tmp");
    EXPECT_NE(first, second);  // the earlier output stays
    EXPECT_EQ(read(first), "decoded from " + moc);
    EXPECT_EQ(read(second), "decoded from " + moc);
    // Outputs go into the private temporary directory, not beside the input.
    EXPECT_EQ(std::filesystem::path(first).parent_path().string(), ql_private_temp_dir());
    EXPECT_TRUE(xvtq::log().empty());

    // "stale" shows that a failed decode clears the output path instead of leaving an old value.
    std::string out = "stale";
    xvtq::answer_error();
    EXPECT_EQ(ql_decode_moc(decoder_fails, moc, &out, 0), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(errors(), std::vector<std::string>{"Open MOC - decoding " + moc + " failed (error 1025)"});
    // The half-written output is gone; the earlier ones stay.
    size_t files = 0;
    // Counts the files starting with AB102401 in the temporary directory. Only the two earlier
    // outputs may remain, so the half-written one must be gone.
    for (const auto& e : std::filesystem::directory_iterator(ql_private_temp_dir()))
        files += e.path().filename().string().rfind("AB102401", 0) == 0 ? 1 : 0;
    EXPECT_EQ(files, 2u);
    // These files sit outside the fixture directory, so they are removed here by hand.
    std::filesystem::remove(first);
    std::filesystem::remove(second);
}

TEST_F(OpenTest, PrivateTemporaryDirectoryIsOursAlone)
{
    const std::string d = ql_private_temp_dir();
    ASSERT_FALSE(d.empty());
    // stat must succeed and show a directory with mode 0700, readable and writable by the owner
    // alone.
    struct stat st{};
    ASSERT_EQ(stat(d.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A second call returns the same path, so one directory serves the whole run.
    EXPECT_EQ(ql_private_temp_dir(), d);  // one per run
}

// ---------------------------------------------------------------------------
// Label loading

TEST_F(OpenTest, LoadingKeepsAbsolutePathsAndNeverChangesDirectory)
{
    // Taken before any loading, so the later checks can show that loading never calls chdir.
    const std::string before = cwd();
    write("X.IMG", std::string(20, '\x01'));
    const std::string label = write("X.lbl", kImageLabel);

    // A relative name resolves in the start directory, not wherever the
    // process happens to be.
    const std::string rel = std::filesystem::relative(path("X.IMG"), directory).string();
    // Answers Yes to the detached-label question the relative X.IMG triggers.
    xvtq::answer_ask(0);
    Genstate* g = load(rel);
    ASSERT_NE(g, nullptr);
    // The label path stored is absolute although the name given was relative; data_file_id is the
    // absolute data path.
    EXPECT_EQ(std::string(g->lstate->file_path), label);
    EXPECT_EQ(std::string(g->lstate->data_file_id), path("X.IMG"));
    // file_id keeps the leaf name as chosen, not the label's leaf, because it titles the windows.
    EXPECT_STREQ(g->lstate->file_id, "X.IMG");  // the name as chosen titles the windows
    // det_lbl_flag is 1 because the label came from a separate file.
    EXPECT_EQ(g->lstate->det_lbl_flag, 1);
    ASSERT_NE(g->lstate->lp, nullptr);
    EXPECT_EQ(cwd(), before);
    ql_bundle_free(g);

    // A path longer than the toolkit's file records still loads whole.
    std::string deep = dir_;
    // Adds 61-character parts until the directory path is at least 600 characters; the leaf then
    // adds about 114 more.
    while (deep.size() < 600)
        deep += "/" + std::string(60, 'd');
    std::filesystem::create_directories(deep);
    const std::string long_label = deep + "/LONG_NAME_" + std::string(100, 'n') + ".lbl";
    std::ofstream(long_label, std::ios::binary) << kImageLabel;
    g = load(long_label);
    ASSERT_NE(g, nullptr);
    // The stored path must match the long path in full, with no cut at any fixed record size.
    EXPECT_EQ(std::string(g->lstate->file_path), long_label);
    EXPECT_EQ(std::string(g->lstate->file_id), "LONG_NAME_" + std::string(100, 'n') + ".lbl");
    ql_bundle_free(g);
    EXPECT_EQ(cwd(), before);
}

TEST_F(OpenTest, FileObjectFoldsIntoTheRoot)
{
    // Each case gives a label with a FILE object and the RECORD_BYTES and RECORD_TYPE expected in
    // the root afterwards.
    struct Case {
        const char* what;
        const char* label;
        // The ROW_BYTES case has 88 here: with no RECORD_BYTES in a fixed-length FILE, the table's
        // row size is taken instead.
        const char* record_bytes;  // expected in the root, "<none>" for none
        const char* record_type;
    };
    const Case cases[] = {
        {"record description moves up",
         "PDS_VERSION_ID = PDS3\nOBJECT = FILE\n RECORD_TYPE = FIXED_LENGTH\n RECORD_BYTES = 512\n"
         " FILE_RECORDS = 3\n OBJECT = IMAGE\n  LINES = 1\n END_OBJECT = IMAGE\nEND_OBJECT = FILE\nEND\n",
         "512", "FIXED_LENGTH"},
        {"row size stands in for the record size",
         "PDS_VERSION_ID = PDS3\nOBJECT = FILE\n RECORD_TYPE = FIXED_LENGTH\n OBJECT = TABLE\n"
         "  ROW_BYTES = 88\n END_OBJECT = TABLE\nEND_OBJECT = FILE\nEND\n",
         "88", "FIXED_LENGTH"},
        {"stream file: nothing is made up",
         "PDS_VERSION_ID = PDS3\nOBJECT = FILE\n RECORD_TYPE = STREAM\n OBJECT = TEXT\n"
         "  NOTE = \"x\"\n END_OBJECT = TEXT\nEND_OBJECT = FILE\nEND\n",
         "<none>", "STREAM"},
        {"root without keywords",
         "OBJECT = FILE\n RECORD_TYPE = FIXED_LENGTH\n RECORD_BYTES = 64\n OBJECT = IMAGE\n"
         "  LINES = 1\n END_OBJECT = IMAGE\nEND_OBJECT = FILE\nEND\n",
         "64", "FIXED_LENGTH"},
        {"the root's own record size stays",
         "PDS_VERSION_ID = PDS3\nRECORD_BYTES = 100\nOBJECT = FILE\n RECORD_BYTES = 512\nEND_OBJECT = FILE\nEND\n",
         "100", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OBJDESC* root = parse(c.label);
        ASSERT_NE(root, nullptr);
        // The fold works on the tree in place and returns the same root pointer.
        EXPECT_EQ(remove_file_object(root), root);
        EXPECT_EQ(kwd(root, "RECORD_BYTES"), c.record_bytes);
        EXPECT_EQ(kwd(root, "RECORD_TYPE"), c.record_type);
        // The FILE object itself still appears in the subtree after the fold; only its keywords
        // are copied into the root.
        EXPECT_NE(OdlFindObjDesc(root, "FILE", nullptr, nullptr, 1, ODL_SCOPE_SUBTREE), nullptr);
        OdlFreeTree(root);
    }

    // Only the FILE object's own keywords move: the objects inside keep
    // theirs.
    OBJDESC* root = parse("PDS_VERSION_ID = PDS3\nOBJECT = FILE\n RECORD_TYPE = STREAM\n"
                          " OBJECT = TABLE\n  INTERCHANGE_FORMAT = ASCII\n  ROW_BYTES = 56\n END_OBJECT = TABLE\n"
                          " OBJECT = COMPRESSED_FILE\n  FILE_NAME = \"A.JP2\"\n END_OBJECT = COMPRESSED_FILE\n"
                          "END_OBJECT = FILE\nEND\n");
    ASSERT_NE(root, nullptr);
    // The returned root is not needed here; only the keywords matter.
    remove_file_object(root);
    EXPECT_EQ(kwd(root, "RECORD_TYPE"), "STREAM");
    // FILE_NAME and INTERCHANGE_FORMAT belong to objects inside FILE, so they must not appear in
    // the root but must stay in their own objects.
    EXPECT_EQ(kwd(root, "FILE_NAME"), "<none>");
    EXPECT_EQ(kwd(root, "INTERCHANGE_FORMAT"), "<none>");
    EXPECT_EQ(kwd(OdlFindObjDesc(root, "TABLE", nullptr, nullptr, 1, ODL_SCOPE_SUBTREE), "INTERCHANGE_FORMAT"),
              "ASCII");
    EXPECT_EQ(kwd(OdlFindObjDesc(root, "COMPRESSED_FILE", nullptr, nullptr, 1, ODL_SCOPE_SUBTREE), "FILE_NAME"),
              "\"A.JP2\"");
    OdlFreeTree(root);
}

TEST_F(OpenTest, DispatchFollowsTheClassOrder)
{
    // Each label leads to one kind and to the object that decided it, or nullptr for
    // QL_SHOW_NOTHING. The order checked: qube before image, image before table, the exact IMAGE
    // class before a name ending in IMAGE, and BANDS above 1 giving multiband.
    const struct {
        const char* what;
        const char* label;
        ql_dispatch_kind kind;
        const char* op_class;
    } cases[] = {
        {"image before table", "OBJECT = TABLE\nEND_OBJECT = TABLE\nOBJECT = IMAGE\nEND_OBJECT = IMAGE\nEND\n",
         QL_SHOW_IMAGE, "IMAGE"},
        {"three bands", "OBJECT = IMAGE\n BANDS = 3\nEND_OBJECT = IMAGE\nEND\n", QL_SHOW_MULTIBAND, "IMAGE"},
        {"one band", "OBJECT = IMAGE\n BANDS = 1\nEND_OBJECT = IMAGE\nEND\n", QL_SHOW_IMAGE, "IMAGE"},
        {"qube first", "OBJECT = IMAGE\nEND_OBJECT = IMAGE\nOBJECT = SPECTRAL_QUBE\nEND_OBJECT = SPECTRAL_QUBE\nEND\n",
         QL_SHOW_QUBE, "SPECTRAL_QUBE"},
        {"exact IMAGE before a named one", "OBJECT = BROWSE_IMAGE\nEND_OBJECT = BROWSE_IMAGE\nOBJECT = IMAGE\n"
         "END_OBJECT = IMAGE\nEND\n", QL_SHOW_IMAGE, "IMAGE"},
        {"index", "OBJECT = INDEX\nEND_OBJECT = INDEX\nEND\n", QL_SHOW_TABLE, "INDEX"},
        {"index table", "OBJECT = INDEX_TABLE\nEND_OBJECT = INDEX_TABLE\nEND\n", QL_SHOW_TABLE, "INDEX_TABLE"},
        {"spreadsheet", "OBJECT = SPREADSHEET\nEND_OBJECT = SPREADSHEET\nEND\n", QL_SHOW_TABLE, "SPREADSHEET"},
        {"series in a file", "OBJECT = FILE\n OBJECT = TIME_SERIES\n END_OBJECT = TIME_SERIES\nEND_OBJECT = FILE\nEND\n",
         QL_SHOW_TABLE, "TIME_SERIES"},
        {"nothing shown", "OBJECT = HISTORY\nEND_OBJECT = HISTORY\nEND\n", QL_SHOW_NOTHING, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OBJDESC* root = parse(c.label);
        ASSERT_NE(root, nullptr);
        OBJDESC* op = nullptr;
        // ql_choose_dispatch returns the kind and sets op to the object chosen.
        EXPECT_EQ(ql_choose_dispatch(root, &op), c.kind);
        if (c.op_class) {
            ASSERT_NE(op, nullptr);
            EXPECT_STREQ(op->class_name, c.op_class);
        } else {
            // When nothing is shown, op must stay nullptr, not point at the HISTORY object.
            EXPECT_EQ(op, nullptr);
        }
        OdlFreeTree(root);
    }
    // Table selection knows every class the opener sends it.
    OBJDESC* root = parse("OBJECT = HISTORY\nEND_OBJECT = HISTORY\nOBJECT = INDEX\nEND_OBJECT = INDEX\nEND\n");
    // HISTORY comes first but is skipped; the first table-like class, INDEX, is returned.
    OBJDESC* found = FindTableObj(root, nullptr, nullptr, 1, ODL_SCOPE_SUBTREE);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->class_name, "INDEX");
    OdlFreeTree(root);
}

TEST_F(OpenTest, ImageCharacteristicsFromTheKeywords)
{
    const struct {
        const char* what;
        const char* keywords;
        short ok;
        const char* error;
        int sign;
        const char* line_dir;
        const char* sample_dir;
    } cases[] = {
        {"unsigned, defaults", "LINES = 5\nLINE_SAMPLES = 7\nSAMPLE_BITS = 8\nSAMPLE_TYPE = PC_UNSIGNED_INTEGER\n", 1,
         nullptr, 0, "DOWN", "RIGHT"},
        {"signed, quoted directions",
         "LINES = 5\nLINE_SAMPLES = 7\nSAMPLE_BITS = 16\nSAMPLE_TYPE = LSB_INTEGER\n"
         "LINE_DISPLAY_DIRECTION = \"UP\"\nSAMPLE_DISPLAY_DIRECTION = \"LEFT\"\n",
         1, nullptr, 1, "UP", "LEFT"},
        {"12 bits", "LINES = 5\nLINE_SAMPLES = 7\nSAMPLE_BITS = 12\nSAMPLE_TYPE = LSB_INTEGER\n", 0,
         "Open Image - SAMPLE_BITS not equal to 8, 16, 32 or 64", 0, nullptr, nullptr},
        {"no lines", "LINE_SAMPLES = 7\nSAMPLE_BITS = 8\nSAMPLE_TYPE = LSB_INTEGER\n", 0,
         "Open Image - get LINES failed\nThe IMAGE object has no LINES keyword.", 0, nullptr, nullptr},
        {"no type", "LINES = 5\nLINE_SAMPLES = 7\nSAMPLE_BITS = 8\n", 0,
         "Open Image - get SAMPLE_TYPE failed\nThe IMAGE object has no SAMPLE_TYPE keyword.", 0, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        xvtq::clear_log();
        const std::string text = std::string("OBJECT = IMAGE\n") + c.keywords + "END_OBJECT = IMAGE\nEND\n";
        Genstate* g = ql_bundle_create("test");
        // The IMAGE object is the root's first child, set as op just as the opener would before
        // reading the keywords.
        g->lstate->lp = parse(text.c_str());
        g->lstate->op = g->lstate->lp->first_child;
        // An answer is queued only for the cases that end in an error box, so a box that shows up
        // unexpectedly has no answer waiting.
        if (c.error)
            xvtq::answer_error();
        // Returns 1 when all keywords are valid, 0 after reporting the first failure. SAMPLE_BITS
        // must be 8, 16, 32 or 64.
        EXPECT_EQ(get_image_characteristics(g), c.ok);
        if (c.error) {
            EXPECT_EQ(errors(), std::vector<std::string>{c.error});
        } else {
            EXPECT_EQ(g->istate->lines, 5);
            EXPECT_EQ(g->istate->line_samples, 7);
            // sign is 1 for LSB_INTEGER and 0 for PC_UNSIGNED_INTEGER. Quoted directions are
            // stored without their quotes, and DOWN and RIGHT are the defaults.
            EXPECT_EQ(g->istate->sign, c.sign);
            EXPECT_STREQ(g->istate->line_dir, c.line_dir);
            EXPECT_STREQ(g->istate->sample_dir, c.sample_dir);
            // mini and maxi start at -1 on success.
            EXPECT_EQ(g->istate->mini, -1);
            EXPECT_EQ(g->istate->maxi, -1);
        }
        ql_bundle_free(g);
    }
}

// The window holds the image as shown (a qube band magnified), with a bar
// only along a side the image does not fit.
TEST_F(OpenTest, ImageWindowSizeFollowsTheImage)
{
    // The window height is clamped between 190 and 800 and the width between 450 and 800, with a
    // scroll bar on each side that was clamped down. A qube band adds 16 rows and is magnified
    // when both sides are under 200. The cases fit a factor of 200 divided by the longer side, cut
    // to an integer: 64 gives 3, 16 gives 12, 180 gives 1.
    const struct {
        long lines, samples;
        bool qube_band;
        short height, width;
        long bars;
    } cases[] = {
        {8000, 300, false, 800, 450, WSF_VSCROLL},
        {900, 256, false, 800, 450, WSF_VSCROLL},
        {100, 100, false, 190, 450, 0},
        {500, 600, false, 500, 600, 0},
        {300, 801, false, 300, 800, WSF_HSCROLL},
        {1000, 900, false, 800, 800, WSF_HSCROLL | WSF_VSCROLL},
        // A band keeps its read-out on show below its rows: 16 more.
        {64, 64, true, 208, 450, 0},     // drawn 3 times over: 192 x 192
        {4, 16, true, 190, 450, 0},      // 12 times: 48 x 192
        {300, 120, true, 316, 450, 0},   // one side past 199: not magnified
        {180, 180, true, 196, 450, 0},   // 200 / 180 is 1
        {790, 100, true, 800, 450, WSF_VSCROLL},  // no room left for the strip: scrolled
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " x " + std::to_string(c.samples) + (c.qube_band ? " band" : ""));
        // A zeroed Tstate is attached, so is_from_qube is the only state that varies between
        // cases.
        Genstate* g = ql_bundle_create("test");
        g->tstate = static_cast<Tstate*>(xvt_mem_zalloc(sizeof(Tstate)));
        g->tstate->is_from_qube = c.qube_band ? 1 : 0;
        WIN_DEF def{};
        def.flags = WSF_SIZE | WSF_CLOSE;
        set_image_window(g, &def, c.lines, c.samples);
        // The position is 413, 488 for every size; only the extent changes.
        EXPECT_EQ(def.rct.top, 413);
        EXPECT_EQ(def.rct.left, 488);
        EXPECT_EQ(def.rct.bottom - def.rct.top, c.height);
        EXPECT_EQ(def.rct.right - def.rct.left, c.width);
        EXPECT_EQ(def.flags & (WSF_HSCROLL | WSF_VSCROLL), c.bars);
        // sbflag is 1 exactly when a scroll bar was added.
        EXPECT_EQ(g->lstate->sbflag == 1, c.bars != 0);
        ql_bundle_free(g);
    }
}

// ---------------------------------------------------------------------------
// The whole open

TEST_F(OpenTest, ProductOpensFromCommandLineAndFileDialog)
{
    const std::string before = cwd();
    write("X.IMG", std::string(20, '\x01'));
    // The label is attached at the head of P.IMG, but its ^IMAGE pointer names X.IMG, which is why
    // X.IMG is written too.
    const std::string product = write("P.IMG", std::string(kImageLabel) + std::string(20, '\x02'));

    // Notes are dismissed on their own, so the "cannot be shown yet" note needs no queued answer.
    xvtq::auto_dismiss_messages(true);
    // With cmdline_fname set, command 1007 opens that file without a dialog and clears the name
    // afterwards.
    cmdline_fname = product;
    send_command(task_, 1007);
    expect_image_shown();
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::FileOpen).empty());
    EXPECT_TRUE(cmdline_fname.empty());

    xvtq::clear_log();
    // Without a name, 1007 shows the "Select File" dialog, which returns the queued product path.
    xvtq::answer_file_open(product);
    send_command(task_, 1007);
    EXPECT_EQ(xvtq::texts(xvtq::Modal::FileOpen), std::vector<std::string>{"Select File"});
    expect_image_shown();
    EXPECT_EQ(cwd(), before);
    xvtq::auto_dismiss_messages(false);

    // Cancelling the dialog shows nothing more.
    xvtq::clear_log();
    // On Cancel, the dialog is the only entry in the log, so no further message is shown.
    xvtq::answer_file_open_status(FL_CANCEL);
    send_command(task_, 1007);
    ASSERT_EQ(xvtq::log().size(), 1u);

    xvtq::clear_log();
    // FL_BAD ends in one error box about a bad name, directory or disk.
    xvtq::answer_file_open_status(FL_BAD);
    xvtq::answer_error();
    send_command(task_, 1007);
    EXPECT_EQ(errors(), std::vector<std::string>{"open_object - bad file name, missing directory, or missing disk."});
}

// A directory named as the product is said to be one; one that holds
// products is pointed to the slide show, which walks it.
TEST_F(OpenTest, ADirectoryIsSaidToBeOne)
{
    std::filesystem::create_directories(path("volume/DATA"));
    write("volume/DATA/X.IMG", "PDS_VERSION_ID = PDS3\r\nEND\r\n");
    std::filesystem::create_directories(path("empty"));
    // The hint about Autobrowse is added only when the directory holds products. The empty
    // directory gets the first two sentences alone.
    const std::string walk = "\nFile > Autobrowse walks a directory and offers the products in it one by one.";
    const struct {
        std::string dir, said;
    } cases[] = {
        {path("volume"), "Cannot open file: " + path("volume") + "\nIt is a directory, not a product's file." + walk},
        {path("empty"), "Cannot open file: " + path("empty") + "\nIt is a directory, not a product's file."},
    };
    for (const auto& c : cases) {
        xvtq::clear_log();
        cmdline_fname = c.dir;
        xvtq::answer_error();
        // open_object(0) takes the directory from cmdline_fname and reports it without asking
        // anything.
        open_object(0);
        EXPECT_EQ(errors(), std::vector<std::string>{c.said});
    }
}

TEST_F(OpenTest, FailedOpenLeavesNoFileForTheNextOpen)
{
    // A missing file is reported with the system's text for the failure, and the name is cleared
    // anyway.
    cmdline_fname = path("gone.img");
    xvtq::answer_error();
    open_object(0);
    EXPECT_EQ(errors(), std::vector<std::string>{"Cannot open file: " + path("gone.img") + "\nNo such file or directory"});
    EXPECT_TRUE(cmdline_fname.empty());

    // A slide show passes over it silently.
    xvtq::clear_log();
    // In a slide show the same failure shows nothing at all.
    timed_browse = 1;
    cmdline_fname = path("gone.img");
    open_object(0);
    timed_browse = 0;
    EXPECT_TRUE(xvtq::log().empty());
    EXPECT_TRUE(cmdline_fname.empty());

    // The next Open asks instead of trying the stale name again.
    xvtq::clear_log();
    // With the name cleared, the next open falls back to the dialog; Cancel ends it.
    xvtq::answer_file_open_status(FL_CANCEL);
    open_object(0);
    EXPECT_EQ(xvtq::texts(xvtq::Modal::FileOpen), std::vector<std::string>{"Select File"});

    // A label without any object the viewer shows.
    xvtq::clear_log();
    // HISTORY is the only object, and nothing dispatches on it, so the open ends in the "no valid
    // object" error.
    cmdline_fname = write("H.LBL", "PDS_VERSION_ID = PDS3\nRECORD_TYPE = STREAM\nOBJECT = HISTORY\n"
                                   "END_OBJECT = HISTORY\nEND\n");
    xvtq::answer_error();
    open_object(0);
    EXPECT_EQ(errors(), std::vector<std::string>{
                            "Open Object - no valid object\n\nOnly FILE, IMAGE, and TABLE objects are supported at this time"});
    EXPECT_TRUE(cmdline_fname.empty());
}

TEST_F(OpenTest, FileWithoutLabelOpensAsTextAfterTheQuestion)
{
    // Each file has no label and opens as text after the question. pars marks each line end as
    // <LF>, so "abc" with no newline shows no marker.
    const struct {
        const char* leaf;
        const char* bytes;
        std::vector<std::string> pars;
    } cases[] = {
        {"notes.txt", "first line\nsecond line\n", {"first line<LF>", "second line<LF>"}},
        {"hi", "hi\n", {"hi<LF>"}},  // shorter than the record layer's probe
        {"x", "abc", {"abc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leaf);
        xvtq::clear_log();
        const std::string p = write(c.leaf, c.bytes);
        cmdline_fname = p;
        // Queues OK for the "opened as text" question.
        xvtq::answer_ask(0);  // OK
        open_object(0);
        EXPECT_EQ(xvtq::texts(xvtq::Modal::Ask),
                  std::vector<std::string>{"Label/Object not found.\nFile " + p + " will be opened as text"});
        const WINDOW w = xvtq::find_window(QL_WIN_LABEL_TEXT);
        ASSERT_NE(w, NULL_WIN);
        EXPECT_EQ(pars(w), c.pars);
        xvt_vobj_destroy(w);
        xvtq::pump();
    }
    // Cancel, Escape and the close button open nothing.
    for (int how = 0; how < 3; ++how) {
        SCOPED_TRACE(how);
        xvtq::clear_log();
        cmdline_fname = path("notes.txt");
        if (how == 0)
            xvtq::answer_ask(1);
        else if (how == 1)
            xvtq::answer_ask_escape();
        else
            xvtq::answer_ask_close();
        open_object(0);
        EXPECT_EQ(xvtq::texts(xvtq::Modal::Ask).size(), 1u);
        EXPECT_EQ(xvtq::find_window(QL_WIN_LABEL_TEXT), NULL_WIN);
    }
}

TEST_F(OpenTest, GifFileOpensAsAProductNotAsText)
{
    const std::string gif = write("pic.gif", std::string(reinterpret_cast<const char*>(kGif), sizeof kGif));
    Genstate* g = load(gif);
    ASSERT_NE(g, nullptr);
    OBJDESC* op = nullptr;
    // The GIF loads with no PDS label and still dispatches as an image.
    EXPECT_EQ(ql_choose_dispatch(g->lstate->lp, &op), QL_SHOW_IMAGE);
    ql_bundle_free(g);

    cmdline_fname = gif;
    xvtq::auto_dismiss_messages(true);
    open_object(0);
    // No question is asked and no text window appears, so the GIF is never mistaken for a file
    // without a label.
    EXPECT_TRUE(xvtq::texts(xvtq::Modal::Ask).empty());
    EXPECT_EQ(xvtq::find_window(QL_WIN_LABEL_TEXT), NULL_WIN);
    expect_image_shown();
}

TEST_F(OpenTest, CorpusProductsDispatchByTheirObjects)
{
    ASSERT_TRUE(corpus_present()) << "no corpus at " << QUORVEL_CORPUS_DIR;
    const struct {
        const char* rel;
        ql_dispatch_kind kind;
        const char* op_class;
        // det marks the one product whose label lies beside it, so a Yes is queued for its
        // question alone.
        bool det = false;
    } cases[] = {
        {"planetaryimage/tests/data/pds3_1band.IMG", QL_SHOW_IMAGE, "IMAGE"},
        {"planetaryimage/tests/data/pds3_3bands.IMG", QL_SHOW_MULTIBAND, "IMAGE"},
        {"isis3/isis/tests/data/crism2isis/CDR410000000000_AT0300020L_2.LBL", QL_SHOW_MULTIBAND, "IMAGE"},
        {"isis3/isis/tests/data/ciss2isis/N1472853667_1.cropped.lbl", QL_SHOW_IMAGE, "IMAGE"},
        {"isis3/isis/tests/data/ciss2isis/W1472855646_5.cropped.img", QL_SHOW_IMAGE, "IMAGE", true},
        {"isis3/isis/tests/data/hi2isis/PSP_001446_1790_BG12_0.IMG", QL_SHOW_IMAGE, "IMAGE"},
        {"rms-pdsparser/test_files/v1877838443_1.qub", QL_SHOW_QUBE, "QUBE"},
        {"rms-pdsparser/test_files/v1877838443_1.lbl", QL_SHOW_QUBE, "SPECTRAL_QUBE"},
        {"rms-pdsparser/test_files/C3438954.IMQ", QL_SHOW_IMAGE, "IMAGE"},
        {"rms-pdsparser/test_files/VG2_SAT.LBL", QL_SHOW_TABLE, "TABLE"},
    };
    xvtq::auto_dismiss_messages(true);  // notes of include files the corpus lacks
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rel);
        if (c.det)
            xvtq::answer_ask(0);
        Genstate* g = load(corpus(c.rel));
        ASSERT_NE(g, nullptr);
        OBJDESC* op = nullptr;
        EXPECT_EQ(ql_choose_dispatch(g->lstate->lp, &op), c.kind);
        ASSERT_NE(op, nullptr);
        EXPECT_STREQ(op->class_name, c.op_class);
        EXPECT_EQ(g->lstate->det_lbl_flag, c.det ? 1 : 0);
        // data_file_id is the corpus path as given, including for the detached case.
        EXPECT_EQ(std::string(g->lstate->data_file_id), corpus(c.rel));
        // Only the CDR4 product has a FILE object; its RECORD_BYTES of 256 must reach the root.
        if (std::string(c.rel).find("CDR4") != std::string::npos) {  // its FILE object folded in
            EXPECT_EQ(kwd(g->lstate->lp, "RECORD_BYTES"), "256");
        }
        ql_bundle_free(g);
    }
    // Every queued Yes was used, so the question came only for the detached product.
    EXPECT_EQ(xvtq::pending_answers(), 0);
}

// Every label of the corpus goes through the whole open without a crash,
// a hang or a leak, and ends in a window or one clear message.
TEST_F(OpenTest, EveryCorpusFileOpensOrSaysWhyNot)
{
    ASSERT_TRUE(corpus_present()) << "no corpus at " << QUORVEL_CORPUS_DIR;
    xvtq::auto_dismiss_messages(true);
    int opened = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(QUORVEL_CORPUS_DIR)) {
        // Every regular file except the manifest is opened, labelled or not.
        if (!e.is_regular_file() || e.path().filename() == "MANIFEST.md")
            continue;
        SCOPED_TRACE(e.path().string());
        xvtq::clear_log();
        // Detached labels are taken; files without a label open as text.
        for (int k = 0; k < 2; ++k)
            xvtq::answer_ask(0);
        // The file goes in through cmdline_fname and must be cleared afterwards however the open
        // ended.
        cmdline_fname = e.path().string();
        open_object(0);
        xvtq::pump();
        EXPECT_TRUE(cmdline_fname.empty());
        std::vector<WINDOW> made;
        // Any window other than the task window was made by this open.
        for (WINDOW w : xvtq::windows())
            if (w != task_)
                made.push_back(w);
        const auto& log = xvtq::log();
        // A note or an error box counts as saying why nothing opened.
        const bool said = std::any_of(log.begin(), log.end(), [](const xvtq::ModalRecord& r) {
            return r.kind == xvtq::Modal::Note || r.kind == xvtq::Modal::Error;
        });
        EXPECT_TRUE(!made.empty() || said);
        opened += made.empty() ? 0 : 1;
        // Windows are destroyed only if still valid, since one may already have closed itself.
        for (WINDOW w : made)
            if (xvt_vobj_is_valid(w))
                xvt_vobj_destroy(w);
        xvtq::pump();
    }
    // At least one file ended in a window, so the loop did not end in messages alone.
    EXPECT_GT(opened, 0);  // at least the files without a label
}

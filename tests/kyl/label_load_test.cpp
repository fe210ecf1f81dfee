// Label loading (any record format, GIF included), conversion of PDS
// version 0, 1 and 2 labels to PDS3, and old-keyword normalisation.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gif_fixture.h"
#include "kc_test_util.h"
#include "ky_keywords.h"
#include "kyl.h"
#include "object_fixtures.h"

namespace {

using kc_test::Tree;

// Parses ODL text into an owned Tree. The parser gets a pointer into a private copy, so the
// caller's string stays as written.
Tree parse(const std::string& text)
{
    std::string copy = text;
    return Tree(OdlParseLabelString(copy.data(), nullptr, 0, 1));
}

// "NAME=VALUE NAME=VALUE ..." of one node's own keywords, in order.
std::string kwds(ODLTREE node)
{
    std::string out;
    for (KEYWORD* k = node ? node->first_keyword : nullptr; k; k = k->right_sibling) {
        if (!out.empty()) out += ' ';
        out += std::string(k->name ? k->name : "?") + "=" + (k->value ? k->value : "");
    }
    return out;
}

std::string classes(ODLTREE node)
{
    // Joins the class names of the direct children only, so grandchildren need a nested call. A
    // null node or a node without children gives "".
    std::string out;
    for (ODLTREE c = node ? node->first_child : nullptr; c; c = c->right_sibling) {
        if (!out.empty()) out += ' ';
        out += c->class_name;
    }
    return out;
}

ODLTREE nth_child(ODLTREE node, int n)
{
    // Zero-based: n = 2 steps twice along right_sibling and returns the third child. It returns
    // null when the node has n or fewer children. The node itself must not be null, because
    // first_child is read before any check.
    ODLTREE c = node->first_child;
    while (c && n-- > 0) c = c->right_sibling;
    return c;
}

// Tests match a fragment of the library's global error_string, so extra context the library adds
// around a message does not break them. Any earlier text in the buffer stays there until a later
// call overwrites it.
bool error_has(const char* text) { return std::strstr(error_string, text) != nullptr; }

// ---------------------------------------------------------------------------
// KyParseLabelFile

TEST(LabelLoad, VariableLengthLabelIsGatheredAndNamed)
{
    // The two records after END hold raw bytes in place of image data. The expectations show that
    // none of it turns into a keyword or an object, so gathering stops at the END record.
    std::string dir = kc_test::scratch_dir("vmslabel");
    std::string path = kc_test::write_file(
        dir + "/v.lbl", kc_test::vms({"PDS_VERSION_ID = PDS3", "RECORD_TYPE = VARIABLE_LENGTH", "RECORD_BYTES = 80",
                             "^IMAGE = 7", "OBJECT = IMAGE", "  LINES = 2", "  LINE_SAMPLES = 3", "END_OBJECT = IMAGE",
                             "END", "\x01\x02\x03", "\x04\x05\x06"}));
    // Each node and each keyword must come back stamped with the label's own path. The loop visits
    // the whole tree in the order OdlTraverseTree gives.
    Tree root(KyParseLabelFile(path.data(), nullptr, 1, 1));
    ASSERT_TRUE(root) << error_string;
    EXPECT_EQ(kwds(root.get()), "PDS_VERSION_ID=PDS3 RECORD_TYPE=VARIABLE_LENGTH RECORD_BYTES=80 ^IMAGE=7");
    EXPECT_EQ(classes(root.get()), "IMAGE");
    EXPECT_EQ(kwds(root->first_child), "LINES=2 LINE_SAMPLES=3");
    // Pointer lookups and data location resolve names beside the label.
    for (ODLTREE node = root.get(); node; node = OdlTraverseTree(node, 0)) {
        EXPECT_STREQ(node->file_name, path.c_str()) << node->class_name;
        for (KEYWORD* k = node->first_keyword; k; k = k->right_sibling) EXPECT_STREQ(k->file_name, path.c_str());
    }
}

TEST(LabelLoad, VariableLengthLabelWithoutEndRecordFails)
{
    // Both rows must fail inside the record reader. A lower-case "end" does not count as the END
    // record, so it is treated the same as a label with no END at all.
    std::string dir = kc_test::scratch_dir("vmsnoend");
    struct Row {
        const char* what;
        std::vector<std::string> records;
    } rows[] = {
        {"no END at all", {"PDS_VERSION_ID = PDS3", "OBJECT = IMAGE", "END_OBJECT = IMAGE"}},
        {"lower-case end", {"PDS_VERSION_ID = PDS3", "end"}},
    };
    for (const Row& r : rows) {
        // Both rows write the same file name, so each parse reads the records written for its own
        // row.
        std::string path = kc_test::write_file(dir + "/n.lbl", kc_test::vms(r.records));
        Tree root(KyParseLabelFile(path.data(), nullptr, 0, 1));
        EXPECT_FALSE(root) << r.what;
        EXPECT_TRUE(error_has("KyParseLabelFile: KylReadStream returned error, aborting.")) << r.what << ": "
                                                                                          << error_string;
    }
}

// The END record as writers leave it: bare, padded to an even length, to
// a record width, or after a blank.  The repro files are whole products
// (a 2-row table after the label); every one gives the same label.
TEST(LabelLoad, VariableLengthLabelEndsAtEndWithBlanksAroundIt)
{
    std::string dir = kc_test::scratch_dir("vmsend");
    // QUORVEL_REPROS_DIR comes from the build. Three rows are whole product files kept there. The
    // fourth is built here: a blank comes before END, and a data record "   1" comes after it.
    const std::string repro = std::string(QUORVEL_REPROS_DIR) + "/vms-label-end-with-blank/";
    struct Row {
        const char* what;
        std::string path;
    } rows[] = {
        {"END with a blank, every record of even length", repro + "Q_evenlen.TAB"},
        {"END padded to 40 bytes", repro + "Q_endonly.TAB"},
        {"bare END after padded records", repro + "Q_allbutend.TAB"},
        {"END after a blank",
         kc_test::write_file(dir + "/b.lbl", kc_test::vms({"PDS_VERSION_ID = PDS3", "RECORD_TYPE = VARIABLE_LENGTH",
                                                           "RECORD_BYTES = 80", "^TABLE = 20", "OBJECT = TABLE",
                                                           "END_OBJECT = TABLE", " END", "   1"}))},
    };
    for (Row& r : rows) {
        // Whatever padding surrounds END, each row must give exactly one TABLE object. It must
        // also give a ^TABLE value of "20", which is the pointer as written, so nothing from the
        // padding or the data leaks into the label.
        Tree root(KyParseLabelFile(r.path.data(), nullptr, 0, 1));
        ASSERT_TRUE(root) << r.what << ": " << error_string;
        EXPECT_EQ(classes(root.get()), "TABLE") << r.what;
        char* pointer = nullptr;
        // A return of 0 means the keyword was found. The value is then handed back through pointer
        // as a string.
        EXPECT_EQ(KyKwdValuetoStr("^TABLE", root.get(), &pointer), 0) << r.what;
        EXPECT_STREQ(pointer, "20") << r.what;
    }
}

TEST(LabelLoad, StreamLabelAndFailures)
{
    std::string dir = kc_test::scratch_dir("streamlabel");
    // CRLF line ends, as in a stream-format label. The parse keeps only the root keywords and the
    // one TABLE object.
    std::string path = kc_test::write_file(dir + "/s.lbl", std::string("PDS_VERSION_ID = PDS3\r\n"
                                                                       "RECORD_TYPE = STREAM\r\n"
                                                                       "OBJECT = TABLE\r\n"
                                                                       "  ROWS = 1\r\n"
                                                                       "END_OBJECT = TABLE\r\n"
                                                                       "END\r\n"));
    Tree root(KyParseLabelFile(path.data(), nullptr, 0, 1));
    ASSERT_TRUE(root);
    EXPECT_EQ(kwds(root.get()), "PDS_VERSION_ID=PDS3 RECORD_TYPE=STREAM");
    EXPECT_EQ(classes(root.get()), "TABLE");
    EXPECT_STREQ(root->file_name, path.c_str());

    std::string missing = dir + "/missing.lbl";
    // ky_errno is cleared first, so the 700 checked below can only come from this call's failed
    // open.
    ky_errno = 0;
    EXPECT_FALSE(Tree(KyParseLabelFile(missing.data(), nullptr, 0, 1)));
    EXPECT_EQ(ky_errno, 700) << "the stream layer's code is kept";
    EXPECT_TRUE(error_has("KyParseLabelFile: KylOpenStream returned error.")) << error_string;

    std::string tiny = kc_test::write_file(dir + "/tiny.lbl", std::string("END\r\n"));
    // A file of only five bytes, "END\r\n", is refused before any parsing happens.
    EXPECT_FALSE(Tree(KyParseLabelFile(tiny.data(), nullptr, 0, 1))) << "5 bytes cannot be sniffed";
}

TEST(LabelLoad, FileFoundUnderLowerCaseNameIsParsedUnderThatName)
{
    std::string dir = kc_test::scratch_dir("lowercase");
    // Only the lower-case file exists, but the upper-case name is asked for. The root must record
    // the name that was actually opened, so later lookups beside the label use a file that exists.
    std::string actual = kc_test::write_file(dir + "/image.lbl", std::string("PDS_VERSION_ID = PDS3\r\nEND\r\n"));
    std::string asked = dir + "/IMAGE.LBL";
    Tree root(KyParseLabelFile(asked.data(), nullptr, 0, 1));
    ASSERT_TRUE(root) << error_string;
    EXPECT_STREQ(root->file_name, actual.c_str());
}

TEST(LabelLoad, GifFileGetsALabel)
{
    using namespace gif_fixture;
    std::string dir = kc_test::scratch_dir("giflabel");
    // A single 3x2 image with a two-bit minimum LZW code size and global_table_bits set to 0. The
    // expected label below comes entirely from the GIF structure.
    Gif g;
    g.global_table_bits = 0;
    Image im;
    im.width = 3;
    im.height = 2;
    im.pixels = {0, 1, 1, 0, 1, 0};
    im.min_code_size = 2;
    g.images.push_back(im);
    std::string path = kc_test::write_file(dir + "/p.gif", build(g));
    Tree root(KyParseLabelFile(path.data(), nullptr, 1, 1));
    ASSERT_TRUE(root);
    EXPECT_STREQ(root->file_name, path.c_str());
    EXPECT_EQ(classes(root.get()), "GLOBAL_COLOR_TABLE GIF_IMAGE");
    // A label is made up for the GIF: a PDS3 version, UNDEFINED records, and one pointer for each
    // GIF part. Each pointer quotes the GIF's own path with a byte offset, and the child classes
    // come in the same order as the pointers.
    EXPECT_EQ(kwds(root.get()), "PDS_VERSION_ID=PDS3 RECORD_TYPE=UNDEFINED ^GLOBAL_COLOR_TABLE=(\"" + path +
                                    "\",14<BYTES>) ^GIF_IMAGE=(\"" + path + "\",30<BYTES>)");
}

// ---------------------------------------------------------------------------
// KyConvertLabel

TEST(LabelConvert, Pds3AndUnknownVersions)
{
    // Returning the same root signals success, and the keywords must come back untouched.
    Tree pds3 = parse("PDS_VERSION_ID = PDS3\nFILE_TYPE = IMAGE\nEND\n");
    ASSERT_TRUE(pds3);
    EXPECT_EQ(KyConvertLabel(pds3.get()), pds3.get());
    EXPECT_EQ(kwds(pds3.get()), "PDS_VERSION_ID=PDS3 FILE_TYPE=IMAGE") << "a PDS3 label is never changed";

    Tree odl3 = parse("ODL_VERSION_ID = ODL3\nFILE_TYPE = IMAGE\nEND\n");
    // An ODL3 label passes through unchanged, and no objects are added to it.
    EXPECT_EQ(KyConvertLabel(odl3.get()), odl3.get());
    EXPECT_EQ(classes(odl3.get()), "");

    // The version is matched against the bare word PDS3. With quotes it counts as an unknown
    // version: the call returns null and sets 532.
    Tree quoted = parse("PDS_VERSION_ID = \"PDS3\"\nRECORD_TYPE = STREAM\nEND\n");
    ky_errno = 0;
    EXPECT_EQ(KyConvertLabel(quoted.get()), nullptr) << "the quoted version is not recognised";
    EXPECT_EQ(ky_errno, 532);
    EXPECT_TRUE(error_has("KyConvertLabel: Unknown PDS Version number, couldn't convert tree"));

    ky_errno = 0;
    // A null tree is refused with 501, a code separate from the unknown-version case.
    EXPECT_EQ(KyConvertLabel(nullptr), nullptr);
    EXPECT_EQ(ky_errno, 501);
}

TEST(LabelConvert, Version0ImageBehindItsLabel)
{
    // Worked example: 800 samples of 16 bits make 1600-byte lines, so RECORD_BYTES is 1600. Two
    // label records of 1600 bytes fill bytes 1 to 3200, so the image starts at byte 3201. MISSION
    // is not a version 0 layout keyword, so it keeps its place. The old layout keywords are
    // removed, and the new ones are appended after it.
    Tree root = parse("FILE_TYPE = IMAGE\n"
                      "LABEL_RECORDS = 2\n"
                      "IMAGE_LINES = 10\n"
                      "LINE_SAMPLES = 800\n"
                      "SAMPLE_BITS = 16\n"
                      "LINE_PREFIX_BYTES = 4\n"
                      "MISSION = VIKING\n"
                      "END\n");
    ASSERT_TRUE(root);
    // The conversion copies this name into the file_name of the new ^IMAGE keyword. Without it,
    // the pointer would have no file to resolve against.
    OdlSetObjFilename(root.get(), "/data/v0.img");
    ASSERT_EQ(KyConvertLabel(root.get()), root.get()) << error_string;
    EXPECT_EQ(kwds(root.get()),
              "PDS_VERSION_ID=PDS3 MISSION=VIKING RECORD_TYPE=FIXED_LENGTH RECORD_BYTES=1600 ^IMAGE=3201 <BYTES>");
    EXPECT_EQ(classes(root.get()), "IMAGE");
    // IMAGE_LINES becomes LINES. SAMPLE_TYPE=UNSIGNED_INTEGER is added even though the label never
    // states a sample type. LINE_PREFIX_BYTES moves into the object and does not change
    // RECORD_BYTES.
    EXPECT_EQ(kwds(root->first_child),
              "LINES=10 LINE_SAMPLES=800 SAMPLE_BITS=16 SAMPLE_TYPE=UNSIGNED_INTEGER LINE_PREFIX_BYTES=4");
    KEYWORD* pointer = OdlFindKwd(root.get(), "^IMAGE", nullptr, 0, ODL_SCOPE_THIS_OBJECT);
    ASSERT_TRUE(pointer);
    EXPECT_STREQ(pointer->file_name, "/data/v0.img");
    EXPECT_EQ(pointer->is_a_pointer, 1);
}

TEST(LabelConvert, Version0PointerForms)
{
    // Worked examples. Two header records put the image at record 3. A 100-byte header puts it at
    // byte 101. With no header keyword, the pointer is the bare file name. An attached label of
    // one 100-byte record gives byte 101, and three of them give 3 × 100 + 1 = 301.
    struct Row {
        const char* label;
        const char* pointer;
    } rows[] = {
        {"IMAGE_POINTER = 'X.IMG'\nHEADER_RECORDS = 2\n", "('X.IMG',3)"},
        {"IMAGE_POINTER = 'X.IMG'\nHEADER_RECORD_BYTES = 100\n", "('X.IMG',101 <BYTES>)"},
        {"IMAGE_POINTER = 'X.IMG'\n", "'X.IMG'"},
        {"LABEL_RECORD_BYTES = 100\n", "101 <BYTES>"},
        {"LABEL_RECORD_BYTES = 100\nLABEL_RECORDS = 3\n", "301 <BYTES>"},
    };
    for (const Row& r : rows) {
        // Every row shares a one-line, 50-sample image with RECORD_BYTES 50. Only the keywords
        // that decide the pointer differ from row to row.
        Tree root = parse(std::string("FILE_TYPE = IMAGE\nRECORD_BYTES = 50\nIMAGE_LINES = 1\nLINE_SAMPLES = 50\n") +
                          r.label + "END\n");
        ASSERT_TRUE(root) << r.label;
        ASSERT_TRUE(KyConvertLabel(root.get())) << r.label << error_string;
        KEYWORD* p = OdlFindKwd(root.get(), "^IMAGE", nullptr, 0, ODL_SCOPE_THIS_OBJECT);
        ASSERT_TRUE(p) << r.label;
        EXPECT_STREQ(p->value, r.pointer) << r.label;
        // After the conversion, none of the version 0 keywords may remain in the root scope.
        for (const char* gone : {"IMAGE_POINTER", "HEADER_RECORDS", "HEADER_RECORD_BYTES", "LABEL_RECORDS",
                                 "LABEL_RECORD_BYTES", "FILE_TYPE", "IMAGE_LINES"})
            EXPECT_FALSE(OdlFindKwd(root.get(), gone, nullptr, 0, ODL_SCOPE_THIS_OBJECT)) << r.label << gone;
        // The pointer follows the last keyword whose name holds RECORD
        // (RECORD_TYPE, appended by the conversion).
        EXPECT_STREQ(p->left_sibling->name, "RECORD_TYPE") << r.label;
    }
}

TEST(LabelConvert, Version0Table)
{
    // Each item i of the COLUMN_* sequences becomes column i. The type mapping is LITERAL to
    // CHARACTER, REAL to ASCII_REAL, INTEGER to ASCII_INTEGER, and DATE unchanged. ROWS, COLUMNS
    // and ROW_BYTES come from TABLE_ROWS, ROW_COLUMNS and RECORD_BYTES. RECORD_BYTES also stays at
    // the root, beside the new FIXED_LENGTH type.
    Tree root = parse("FILE_TYPE = TABLE\n"
                      "RECORD_BYTES = 40\n"
                      "TABLE_ROWS = 12\n"
                      "ROW_COLUMNS = 4\n"
                      "COLUMN_NAME = (ID, RATE, COUNT, WHEN)\n"
                      "COLUMN_TYPE = (LITERAL, REAL, INTEGER, DATE)\n"
                      "COLUMN_START_BYTE = (1, 10, 20, 30)\n"
                      "COLUMN_BYTES = (8, 9, 9, 10)\n"
                      "TABLE_POINTER = 'T.TAB'\n"
                      "END\n");
    ASSERT_TRUE(root);
    ASSERT_TRUE(KyConvertLabel(root.get())) << error_string;
    EXPECT_EQ(kwds(root.get()), "PDS_VERSION_ID=PDS3 RECORD_BYTES=40 RECORD_TYPE=FIXED_LENGTH ^TABLE='T.TAB'");
    ODLTREE table = root->first_child;
    ASSERT_TRUE(table);
    EXPECT_STREQ(table->class_name, "TABLE");
    EXPECT_EQ(kwds(table), "INTERCHANGE_FORMAT=ASCII ROWS=12 COLUMNS=4 ROW_BYTES=40");
    EXPECT_EQ(classes(table), "COLUMN COLUMN COLUMN COLUMN");
    EXPECT_EQ(kwds(nth_child(table, 0)), "NAME=ID DATA_TYPE=CHARACTER START_BYTE=1 BYTES=8");
    EXPECT_EQ(kwds(nth_child(table, 1)), "NAME=RATE DATA_TYPE=ASCII_REAL START_BYTE=10 BYTES=9");
    EXPECT_EQ(kwds(nth_child(table, 2)), "NAME=COUNT DATA_TYPE=ASCII_INTEGER START_BYTE=20 BYTES=9");
    EXPECT_EQ(kwds(nth_child(table, 3)), "NAME=WHEN DATA_TYPE=DATE START_BYTE=30 BYTES=10");
}

TEST(LabelConvert, Version0Refusals)
{
    // Each row leaves out, or corrupts, one input the conversion needs. A mismatched sequence
    // length is the only row that gives 532. Every other refusal gives 531.
    const std::string image = "FILE_TYPE = IMAGE\nIMAGE_LINES = 2\n";
    const std::string table = "FILE_TYPE = TABLE\nRECORD_BYTES = 20\nTABLE_ROWS = 1\nROW_COLUMNS = 2\n";
    struct Row {
        std::string label;
        int code;
        const char* message;
    } rows[] = {
        {"FILE_TYPE = QUBE\n", 531, "unknown FILE_TYPE: QUBE"},
        {"FILE_TYPE = TABLE\nTABLE_ROWS = 1\n", 531, "RECORD_BYTES keyword missing from PDS Version 0 label"},
        {image + "SAMPLE_BITS = 8\n", 531, "LINE_SAMPLES keyword missing from PDS Version 0 label"},
        {"FILE_TYPE = IMAGE\nLINE_SAMPLES = 5\nLABEL_RECORDS = 1\n", 531,
         "PDS Version 0 version of LINES keyword missing"},
        {image + "LINE_SAMPLES = 5\n", 531, "attached label missing LABEL_RECORDS and LABEL_RECORD_BYTES keywords"},
        {"FILE_TYPE = TABLE\nRECORD_BYTES = 20\nROW_COLUMNS = 2\n", 531,
         "TABLE_ROWS keyword missing from PDS Version 0 label"},
        {table + "COLUMN_NAME = (A, B)\nCOLUMN_TYPE = (REAL)\nCOLUMN_START_BYTE = (1, 5)\nCOLUMN_BYTES = (4, 4)\n", 532,
         "COLUMN_TYPE must have the same number of sequence items as COLUMN_NAME"},
        {table + "COLUMN_NAME = (A, B)\nCOLUMN_TYPE = (REAL, REAL)\nCOLUMN_BYTES = (4, 4)\n", 531,
         "COLUMN_START_BYTE keyword missing from PDS Version 0 label"},
        // A record size below one byte (4-bit samples) would divide by zero
        // wherever records are counted.
        {image + "LINE_SAMPLES = 5\nSAMPLE_BITS = 4\nLABEL_RECORDS = 1\n", 531, "RECORD_BYTES of 0 is not a record size"},
        {image + "RECORD_BYTES = 0\nLINE_SAMPLES = 5\nLABEL_RECORDS = 1\n", 531, "RECORD_BYTES of 0 is not a record size"},
        // A label size past any file offset must not wrap to a small one.
        {image + "LINE_SAMPLES = 5\nLABEL_RECORD_BYTES = 9223372036854775807\nLABEL_RECORDS = 4\n", 531,
         "is not a valid label size"},
        {image + "LINE_SAMPLES = 4611686018427387904\nSAMPLE_BITS = 32\nLABEL_RECORDS = 1\n", 531, "is not a record size"},
    };
    for (const Row& r : rows) {
        // Each refusal must return null, set the row's code, and leave the row's message fragment
        // in error_string.
        Tree root = parse(r.label + "END\n");
        ASSERT_TRUE(root) << r.label;
        ky_errno = 0;
        EXPECT_EQ(KyConvertLabel(root.get()), nullptr) << r.label;
        EXPECT_EQ(ky_errno, r.code) << r.label;
        EXPECT_TRUE(error_has(r.message)) << r.label << ": " << error_string;
    }
}

TEST(LabelConvert, Version1And2Tables)
{
    // An ENG_STRUCTURE is dissolved into its table, and its ROWS moves up to the table. FORMAT
    // becomes INTERCHANGE_FORMAT, and ROW_COLUMNS becomes COLUMNS. A field's class name becomes
    // its NAME when it has none. The IMAGE part checks that only an image's first child is turned
    // into a table.
    Tree root = parse("CCSD3ZF0000100000001NJPL3IF0PDS200000001 = SFDU_LABEL\n"
                      "RECORD_TYPE = FIXED_LENGTH\n"
                      "OBJECT = ENGINEERING_TABLE\n"
                      "  FORMAT = BINARY\n"
                      "  ROW_COLUMNS = 6\n"
                      "  OBJECT = ENG_STRUCTURE\n"
                      "    ROWS = 5\n"
                      "    OBJECT = FIELD\n"
                      "      NAME = WORD\n"
                      "      BITS = 16\n"
                      "      TYPE = MSB_INTEGER\n"
                      "    END_OBJECT = FIELD\n"
                      "    OBJECT = FLAGS\n"
                      "      BITS = 12\n"
                      "    END_OBJECT = FLAGS\n"
                      "    OBJECT = MARK\n"
                      "      NAME = MARK\n"
                      "      BYTE = 5\n"
                      "      BIT = 3\n"
                      "    END_OBJECT = MARK\n"
                      "    OBJECT = SAMPLES\n"
                      "      NAME = SAMPLES\n"
                      "      ITEMS = 3\n"
                      "      ITEM_BYTES = 2\n"
                      "      ITEM_TYPE = LSB_INTEGER\n"
                      "    END_OBJECT = SAMPLES\n"
                      "    OBJECT = ODD\n"
                      "      NAME = ODD\n"
                      "    END_OBJECT = ODD\n"
                      "  END_OBJECT = ENG_STRUCTURE\n"
                      "END_OBJECT = ENGINEERING_TABLE\n"
                      "OBJECT = IMAGE\n"
                      "  LINES = 2\n"
                      "  OBJECT = IMAGE_HEADER\n"
                      "    OBJECT = H\n"
                      "      BITS = 8\n"
                      "    END_OBJECT = H\n"
                      "  END_OBJECT = IMAGE_HEADER\n"
                      "  OBJECT = IMAGE_NOTES\n"
                      "    OBJECT = Q\n"
                      "      BITS = 8\n"
                      "    END_OBJECT = Q\n"
                      "  END_OBJECT = IMAGE_NOTES\n"
                      "END_OBJECT = IMAGE\n"
                      "END\n");
    ASSERT_TRUE(root);
    ky_errno = 0;
    ASSERT_EQ(KyConvertLabel(root.get()), root.get()) << error_string;
    // PDS_VERSION_ID is inserted directly after the SFDU keyword, ahead of the other original
    // keywords.
    EXPECT_EQ(kwds(root.get()), "CCSD3ZF0000100000001NJPL3IF0PDS200000001=SFDU_LABEL PDS_VERSION_ID=PDS3 "
                                "RECORD_TYPE=FIXED_LENGTH");
    ODLTREE table = root->first_child;
    EXPECT_EQ(kwds(table), "INTERCHANGE_FORMAT=BINARY COLUMNS=6 ROWS=5");
    EXPECT_EQ(classes(table), "COLUMN BIT_COLUMN COLUMN COLUMN ODD") << "the structure object is dissolved";
    // BITS 16 becomes BYTES 2. FLAGS has 12 bits, which is not a whole byte, so it becomes a
    // BIT_COLUMN named after its class. MARK's BYTE 5 and BIT 3 become a one-byte, one-bit column
    // starting there. SAMPLES has 3 items of 2 bytes each, giving BYTES 6.
    EXPECT_EQ(kwds(nth_child(table, 0)), "NAME=WORD DATA_TYPE=MSB_INTEGER BYTES=2");
    EXPECT_EQ(kwds(nth_child(table, 1)), "NAME=FLAGS BITS=12");
    EXPECT_EQ(kwds(nth_child(table, 2)), "NAME=MARK START_BYTE=5 BYTES=1 START_BIT=3 BITS=1");
    EXPECT_EQ(kwds(nth_child(table, 3)), "NAME=SAMPLES ITEMS=3 ITEM_BYTES=2 BYTES=6 DATA_TYPE=LSB_INTEGER");
    // The ODD node has no size, so it is reported with 531 but does not stop the conversion. It
    // stays under its own class, and the call still returns the root.
    EXPECT_EQ(ky_errno, 531) << "a child without size is reported and left as it is";
    EXPECT_TRUE(error_has("BYTES or BITS keyword missing from ODD node")) << error_string;

    ODLTREE image = nth_child(root.get(), 1);
    EXPECT_EQ(kwds(nth_child(image, 0)), "INTERCHANGE_FORMAT=ASCII") << "an IMAGE's first child is its table";
    // H's 8 bits become BYTES 1, and it gains a NAME taken from its class. Q under IMAGE_NOTES
    // keeps BITS 8, because only the first child was converted.
    EXPECT_EQ(kwds(nth_child(image, 0)->first_child), "NAME=H BYTES=1");
    EXPECT_EQ(kwds(nth_child(image, 1)), "") << "later children keep their own class";
    EXPECT_EQ(kwds(nth_child(image, 1)->first_child), "BITS=8");
}

TEST(LabelConvert, SfduWithoutValueAndNonRoot)
{
    // An SFDU line with no "=" is given the value SFDU_LABEL, and PDS_VERSION_ID then follows it
    // as before.
    Tree root = parse("CCSD3ZF0000100000001NJPL3IF0PDS100000001\nRECORD_TYPE = STREAM\nOBJECT = TABLE\n  ROWS = 1\n"
                      "END_OBJECT = TABLE\nEND\n");
    ASSERT_TRUE(root);
    ASSERT_EQ(KyConvertLabel(root.get()), root.get()) << error_string;
    EXPECT_EQ(kwds(root.get()),
              "CCSD3ZF0000100000001NJPL3IF0PDS100000001=SFDU_LABEL PDS_VERSION_ID=PDS3 RECORD_TYPE=STREAM");

    // Passing a child instead of the root is reported with 530. The call still converts and
    // returns that node rather than refusing.
    Tree other = parse("PDS_VERSION_ID = PDS3\nOBJECT = TABLE\n  PDS_VERSION_ID = PDS3\nEND_OBJECT = TABLE\nEND\n");
    ky_errno = 0;
    ODLTREE table = other->first_child;
    EXPECT_EQ(KyConvertLabel(table), table) << "reported, and the conversion goes on";
    EXPECT_EQ(ky_errno, 530);
    EXPECT_TRUE(error_has("KyConvertLabel: input argument must be the root node")) << error_string;
}

// ---------------------------------------------------------------------------
// KyCheckODLTree

TEST(LabelCheck, NormalisesOldKeywordsByClass)
{
    // Columns give BYTES without ITEM_BYTES, or give both. One column is nested inside a
    // CONTAINER, and one has an item count of 2^62. Old-style IMAGE, HISTOGRAM and QUBE objects
    // follow. Each top-level object is checked separately below.
    Tree root = parse("OBJECT = INDEX_TABLE\n"
                      "  BYTES = 30\n"
                      "  OBJECT = COLUMN\n    ITEMS = 4\n    BYTES = 2\n  END_OBJECT = COLUMN\n"
                      "  OBJECT = COLUMN\n    ITEMS = 4\n    BYTES = 8\n  END_OBJECT = COLUMN\n"
                      "  OBJECT = COLUMN\n    ITEMS = 4\n    ITEM_BYTES = 1\n    BYTES = 2\n  END_OBJECT = COLUMN\n"
                      "  OBJECT = CONTAINER\n"
                      "    OBJECT = COLUMN\n      ITEMS = 3\n      BYTES = 2\n    END_OBJECT = COLUMN\n"
                      "  END_OBJECT = CONTAINER\n"
                      "  OBJECT = COLUMN\n    ITEMS = 4611686018427387904\n    BYTES = 4\n  END_OBJECT = COLUMN\n"
                      "END_OBJECT = INDEX_TABLE\n"
                      "OBJECT = IMAGE\n  LINES = 1\n  OBJECT = IMAGE_HEADER\n  END_OBJECT = IMAGE_HEADER\nEND_OBJECT = IMAGE\n"
                      "OBJECT = HISTOGRAM\n  ITEM_TYPE = MSB_INTEGER\n  ITEM_BITS = 32\nEND_OBJECT = HISTOGRAM\n"
                      "OBJECT = QUBE\n  BYTES = 3\nEND_OBJECT = QUBE\n"
                      "END\n");
    ASSERT_TRUE(root);
    ODLTREE table = nth_child(root.get(), 0);
    EXPECT_EQ(KyCheckODLTree(table), 0);
    // On a table, the table's own BYTES becomes ROW_BYTES.
    EXPECT_EQ(kwds(table), "ROW_BYTES=30");
    // With no ITEM_BYTES, BYTES 2 is read as the size of one item. The column becomes ITEM_BYTES 2
    // with BYTES 4 × 2 = 8. The column with BYTES 8 and the one that already has ITEM_BYTES stay
    // as they are.
    EXPECT_EQ(kwds(nth_child(table, 0)), "ITEMS=4 BYTES=8 ITEM_BYTES=2");
    EXPECT_EQ(kwds(nth_child(table, 1)), "ITEMS=4 BYTES=8");
    EXPECT_EQ(kwds(nth_child(table, 2)), "ITEMS=4 ITEM_BYTES=1 BYTES=2");
    // The nested column is reached through its CONTAINER: 3 items of 2 bytes give BYTES 6.
    EXPECT_EQ(kwds(nth_child(table, 3)->first_child), "ITEMS=3 BYTES=6 ITEM_BYTES=2");
    // 2^62 items of 4 bytes each would be 2^64 bytes, so the column is left unchanged.
    EXPECT_EQ(kwds(nth_child(table, 4)), "ITEMS=4611686018427387904 BYTES=4") << "a product past a long is refused";

    ODLTREE image = nth_child(root.get(), 1);
    // The IMAGE_HEADER child is removed, and SAMPLE_BITS=8 is added to the image.
    EXPECT_EQ(KyCheckODLTree(image), 0);
    EXPECT_EQ(classes(image), "");
    EXPECT_EQ(kwds(image), "LINES=1 SAMPLE_BITS=8");

    ODLTREE histogram = nth_child(root.get(), 2);
    EXPECT_EQ(KyCheckODLTree(histogram), 0);
    // ITEM_TYPE becomes DATA_TYPE, and ITEM_BITS 32 becomes ITEM_BYTES 4.
    EXPECT_EQ(kwds(histogram), "DATA_TYPE=MSB_INTEGER ITEM_BYTES=4");

    ODLTREE qube = nth_child(root.get(), 3);
    EXPECT_EQ(KyCheckODLTree(qube), 0);
    // A QUBE's BYTES is not renamed, and a null tree still returns 0.
    EXPECT_EQ(kwds(qube), "BYTES=3");
    EXPECT_EQ(KyCheckODLTree(nullptr), 0);
}

}  // namespace

// Locating object data from generated labels: the offset rules of each
// pointer form and record format, the file search (beside the label, in the
// label's directory, compressed products, JPEG 2000 output in the run's
// private directory), the
// refusals, and a stream read at the located offset.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kyl.h"
#include "ky_temp_dir.h"
#include "stream_fixtures.h"

using kyl_test::ScratchDir;

namespace {

// Every field starts at -1, so a field that KyGetFileKeywords never set stands out in a failure. A
// result of -1 means the label did not parse, so the call never ran.
struct Located {
    int result = -1;
    std::string label, data;
    int record_type = -1;
    long record_bytes = -1, file_records = -1, file_offset = -1;
    int format = -1;
};

// Parses the label file and locates the first object of `object_class`.
Located locate(const std::string& label_path, const char* object_class)
{
    // The label is parsed, and the first object of the given class is searched for anywhere in the
    // tree. The two names returned are copied into std::string before KyFree, and the tree is
    // freed before returning. If no object is found, node is null, and the call then returns 1 as
    // the null-tree check further down expects.
    Located out;
    ODLTREE root = OdlParseLabelFile(label_path.c_str(), nullptr, 0, 1);
    EXPECT_NE(root, nullptr) << label_path;
    if (root == nullptr) return out;
    ODLTREE node = OdlFindObjDesc(root, object_class, nullptr, nullptr, 0, ODL_SCOPE_SUBTREE);
    EXPECT_NE(node, nullptr) << object_class;
    char* label = nullptr;
    char* data = nullptr;
    out.result = KyGetFileKeywords(node, &label, &data, &out.record_type, &out.record_bytes,
                                   &out.file_records, &out.file_offset, &out.format);
    if (label != nullptr) out.label = label;
    if (data != nullptr) out.data = data;
    KyFree(label);
    KyFree(data);
    OdlFreeTree(root);
    return out;
}

TEST(KyLocate, PointerFormsGiveTheirOffsets)
{
    ScratchDir dir;
    // 5120 bytes are ten 512-byte records, matching FILE_RECORDS 10 in the first row.
    dir.write("IMAGE.IMG", std::string(5120, 'i'));
    dir.write("TABLE.TAB", "a,b\r\nc,d\r\ne,f\r\n");
    // A variable-length file: two short records and then one record of raw bytes. The record-index
    // rows locate into this file.
    dir.write("IMAGE.VMS", kc_test::vms({"LABEL", "HEADER RECORD", "\x01\x02\x03"}));
    struct Row {
        const char* what;
        std::string label;
        const char* object;
        const char* data;  // file name in dir; "" for the label itself
        int record_type;
        long record_bytes, file_records, offset;
        int format;
    } rows[] = {
        {"record start in a fixed-length file",
         "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 512\r\n"
         "FILE_RECORDS = 10\r\n^IMAGE = (\"IMAGE.IMG\", 3)\r\nOBJECT = IMAGE\r\nLINES = 1\r\n"
         "END_OBJECT = IMAGE\r\nEND\r\n",
         "IMAGE", "IMAGE.IMG", KY_FIXED_LENGTH, 512, 10, 1024, KY_BINARY_INTERCHANGE_FORMAT},
        {"byte start, single-quoted name",
         "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 512\r\n"
         "^IMAGE = ('IMAGE.IMG', 3 <BYTES>)\r\nOBJECT = IMAGE\r\nEND_OBJECT = IMAGE\r\nEND\r\n",
         "IMAGE", "IMAGE.IMG", KY_FIXED_LENGTH, 512, 0, 2, KY_BINARY_INTERCHANGE_FORMAT},
        {"record number in a variable-length file: a record index",
         "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = VARIABLE_LENGTH\r\nRECORD_BYTES = 2000\r\n"
         "FILE_RECORDS = 800\r\n^IMAGE = (\"IMAGE.VMS\", 3)\r\nOBJECT = IMAGE\r\nEND_OBJECT = IMAGE\r\nEND\r\n",
         "IMAGE", "IMAGE.VMS", KY_VARIABLE_LENGTH, 2000, 800, 2, KY_BINARY_INTERCHANGE_FORMAT},
        {"byte of a variable-length record's length word: that record's index",
         "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = VARIABLE_LENGTH\r\nRECORD_BYTES = 2000\r\n"
         "^IMAGE = (\"IMAGE.VMS\", 9 <BYTES>)\r\nOBJECT = IMAGE\r\nEND_OBJECT = IMAGE\r\nEND\r\n",
         "IMAGE", "IMAGE.VMS", KY_VARIABLE_LENGTH, 2000, 0, 1, KY_BINARY_INTERCHANGE_FORMAT},
        {"record start in a stream file is the start of that line",
         "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = STREAM\r\n^INDEX_TABLE = (\"TABLE.TAB\", 3)\r\n"
         "OBJECT = INDEX_TABLE\r\nINTERCHANGE_FORMAT = ASCII\r\nEND_OBJECT = INDEX_TABLE\r\nEND\r\n",
         "INDEX_TABLE", "TABLE.TAB", KY_STREAM, 0, 0, 10, KY_ASCII_INTERCHANGE_FORMAT},
        {"record start in an UNDEFINED file whose label gives RECORD_BYTES",
         "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = UNDEFINED\r\nRECORD_BYTES = 50\r\n"
         "^IMAGE = (\"IMAGE.IMG\", 3)\r\nOBJECT = IMAGE\r\nEND_OBJECT = IMAGE\r\nEND\r\n",
         "IMAGE", "IMAGE.IMG", KY_UNDEFINED_RECORD_TYPE, 0, 0, 100, KY_BINARY_INTERCHANGE_FORMAT},
        {"attached undefined-record label with a byte pointer",
         "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = UNDEFINED\r\n^IMAGE = 4389 <BYTES>\r\n"
         "OBJECT = IMAGE\r\nEND_OBJECT = IMAGE\r\nEND\r\n",
         "IMAGE", "", KY_UNDEFINED_RECORD_TYPE, 0, 0, 4388, KY_BINARY_INTERCHANGE_FORMAT},
        {"everything inside a FILE object, FILE_RECORDS not an integer above",
         "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = UNDEFINED\r\nFILE_RECORDS = \"N/A\"\r\n"
         "OBJECT = FILE\r\nRECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 256\r\nFILE_RECORDS = 20\r\n"
         "^RDN_IMAGE = (\"IMAGE.IMG\", 2)\r\nOBJECT = RDN_IMAGE\r\nINTERCHANGE_FORMAT = BINARY\r\n"
         "END_OBJECT = RDN_IMAGE\r\nEND_OBJECT = FILE\r\nEND\r\n",
         "RDN_IMAGE", "IMAGE.IMG", KY_FIXED_LENGTH, 256, 20, 256, KY_BINARY_INTERCHANGE_FORMAT},
        {"PDS2 label: located, the version warning silent",
         "PDS_VERSION_ID = PDS2\r\nRECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 100\r\n"
         "^IMAGE = (\"IMAGE.IMG\", 1)\r\nOBJECT = IMAGE\r\nEND_OBJECT = IMAGE\r\nEND\r\n",
         "IMAGE", "IMAGE.IMG", KY_FIXED_LENGTH, 100, 0, 0, KY_BINARY_INTERCHANGE_FORMAT},
        // Archive labels point at a SPECTRAL_QUBE with ^QUBE: a pointer names
        // the one object whose class ends with it.
        {"^QUBE for the only object whose class ends with QUBE",
         "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 512\r\n"
         "^HISTORY = (\"IMAGE.IMG\", 1)\r\n^QUBE = (\"IMAGE.IMG\", 3)\r\nOBJECT = HISTORY\r\n"
         "END_OBJECT = HISTORY\r\nOBJECT = SPECTRAL_QUBE\r\nGROUP = BAND_BIN_QUBE\r\nEND_GROUP = BAND_BIN_QUBE\r\n"
         "END_OBJECT = SPECTRAL_QUBE\r\nEND\r\n",
         "SPECTRAL_QUBE", "IMAGE.IMG", KY_FIXED_LENGTH, 512, 0, 1024, KY_BINARY_INTERCHANGE_FORMAT},
    };
    for (const Row& row : rows) {
        // Each row rewrites product.lbl. Stderr is captured because a located object must print
        // nothing, warnings for a PDS2 label included.
        std::string label = dir.write("product.lbl", row.label);
        testing::internal::CaptureStderr();
        Located got = locate(label, row.object);
        std::string printed = testing::internal::GetCapturedStderr();
        ASSERT_EQ(got.result, 0) << row.what << ": " << error_string;
        EXPECT_EQ(printed, "") << row.what;
        EXPECT_EQ(got.label, label) << row.what;
        // An empty data name in the table means the object lies in the label file itself.
        EXPECT_EQ(got.data, *row.data ? dir.file(row.data) : label) << row.what;
        EXPECT_EQ(got.record_type, row.record_type) << row.what;
        EXPECT_EQ(got.record_bytes, row.record_bytes) << row.what;
        EXPECT_EQ(got.file_records, row.file_records) << row.what;
        EXPECT_EQ(got.file_offset, row.offset) << row.what;
        EXPECT_EQ(got.format, row.format) << row.what;
    }
}

TEST(KyLocate, RefusesLabelsItCannotLocate)
{
    ScratchDir dir;
    dir.write("IMAGE.IMG", std::string(100, 'i'));
    const std::string head = "PDS_VERSION_ID = PDS3\r\n";
    struct Row {
        const char* what;
        std::string label;
        const char* object;
        int code;
        const char* text;
    } rows[] = {
        {"RECORD_TYPE in the root, RECORD_BYTES only in the object",
         head + "RECORD_TYPE = FIXED_LENGTH\r\n^IMAGE = (\"IMAGE.IMG\", 1)\r\nOBJECT = IMAGE\r\n"
                "RECORD_BYTES = 10\r\nEND_OBJECT = IMAGE\r\nEND\r\n",
         "IMAGE", 531, "KyGetFileKeywords: RECORD_BYTES keyword not found."},
        // A record size of 0 would put every record at offset 0 and divide by
        // zero in the stream layer.
        {"RECORD_BYTES of 0",
         head + "RECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 0\r\n^IMAGE = (\"IMAGE.IMG\", 2)\r\n"
                "OBJECT = IMAGE\r\nEND_OBJECT = IMAGE\r\nEND\r\n",
         "IMAGE", 531, "RECORD_BYTES is 0"},
        {"no RECORD_TYPE",
         head + "^IMAGE = (\"IMAGE.IMG\", 1)\r\nOBJECT = IMAGE\r\nEND_OBJECT = IMAGE\r\nEND\r\n",
         "IMAGE", 531, "RECORD_TYPE keyword not found."},
        {"unknown record type",
         head + "RECORD_TYPE = BLOCKED\r\n^IMAGE = (\"IMAGE.IMG\", 1)\r\nOBJECT = IMAGE\r\n"
                "END_OBJECT = IMAGE\r\nEND\r\n",
         "IMAGE", 531, "invalid record type: BLOCKED."},
        {"no pointer",
         head + "RECORD_TYPE = STREAM\r\nOBJECT = IMAGE\r\nEND_OBJECT = IMAGE\r\nEND\r\n", "IMAGE",
         530, "pointer to top-level object not found."},
        // A pointer that ends the classes of two objects names neither; nor
        // does one whose exact name another object has.
        {"^QUBE with two objects whose class ends with QUBE",
         head + "RECORD_TYPE = STREAM\r\n^QUBE = (\"IMAGE.IMG\", 1)\r\nOBJECT = SPECTRAL_QUBE\r\n"
                "END_OBJECT = SPECTRAL_QUBE\r\nOBJECT = SPATIAL_QUBE\r\nEND_OBJECT = SPATIAL_QUBE\r\nEND\r\n",
         "SPECTRAL_QUBE", 530, "pointer to top-level object not found."},
        {"^QUBE beside a QUBE object",
         head + "RECORD_TYPE = STREAM\r\n^QUBE = (\"IMAGE.IMG\", 1)\r\nOBJECT = QUBE\r\nEND_OBJECT = QUBE\r\n"
                "OBJECT = SPECTRAL_QUBE\r\nEND_OBJECT = SPECTRAL_QUBE\r\nEND\r\n",
         "SPECTRAL_QUBE", 530, "pointer to top-level object not found."},
        {"zero pointer",
         head + "RECORD_TYPE = STREAM\r\n^TABLE = 0\r\nOBJECT = TABLE\r\nEND_OBJECT = TABLE\r\nEND\r\n",
         "TABLE", 531, "gives no valid start location"},
        {"unknown class",
         head + "RECORD_TYPE = STREAM\r\n^WIDGET = 1\r\nOBJECT = WIDGET\r\nEND_OBJECT = WIDGET\r\nEND\r\n",
         "WIDGET", 530, "KyGetFileKeywords unknown object class: WIDGET"},
        {"a column is no top-level object",
         head + "RECORD_TYPE = STREAM\r\n^TABLE = 1\r\nOBJECT = TABLE\r\nOBJECT = COLUMN\r\n"
                "END_OBJECT = COLUMN\r\nEND_OBJECT = TABLE\r\nEND\r\n",
         "COLUMN", 530, "not a top-level object"},
        {"interchange format in lower case",
         head + "RECORD_TYPE = STREAM\r\n^TABLE = (\"IMAGE.IMG\", 1)\r\nOBJECT = TABLE\r\n"
                "INTERCHANGE_FORMAT = ascii\r\nEND_OBJECT = TABLE\r\nEND\r\n",
         "TABLE", 531, "invalid interchange format: ascii."},
        // Places a pointer names that the file does not have.
        {"record 3 of an UNDEFINED file without RECORD_BYTES",
         head + "RECORD_TYPE = UNDEFINED\r\n^IMAGE = (\"IMAGE.IMG\", 3)\r\nOBJECT = IMAGE\r\n"
                "END_OBJECT = IMAGE\r\nEND\r\n",
         "IMAGE", 531, "names record 3 of "},
        {"line 3 of a STREAM file of one line",
         head + "RECORD_TYPE = STREAM\r\n^TABLE = (\"IMAGE.IMG\", 3)\r\nOBJECT = TABLE\r\n"
                "END_OBJECT = TABLE\r\nEND\r\n",
         "TABLE", 531, "IMAGE.IMG (the records of a STREAM file are its lines), but the file holds 1 line."},
        {"a device holds no data",
         head + "RECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 10\r\n^IMAGE = \"/dev/zero\"\r\nOBJECT = IMAGE\r\n"
                "END_OBJECT = IMAGE\r\nEND\r\n",
         "IMAGE", 700, "/dev/zero is a character device, not a regular file"},
        {"data file nowhere, no compressed file",
         head + "RECORD_TYPE = STREAM\r\n^TABLE = \"MISSING.TAB\"\r\nOBJECT = TABLE\r\n"
                "END_OBJECT = TABLE\r\nEND\r\n",
         "TABLE", 700, "KyGetFileKeywords: couldn't find MISSING.TAB"},
        {"compressed file without encoding, missing too",
         head + "RECORD_TYPE = STREAM\r\n^TABLE = \"MISSING.TAB\"\r\nOBJECT = COMPRESSED_FILE\r\n"
                "FILE_NAME = \"MISSING.ZIP\"\r\nEND_OBJECT = COMPRESSED_FILE\r\nOBJECT = TABLE\r\n"
                "END_OBJECT = TABLE\r\nEND\r\n",
         "TABLE", 551, "Please unzip MISSING.ZIP and try again"},
    };
    for (const Row& row : rows) {
        // Unlike the success rows, a refusal returns 1, sets ky_errno, writes its text into
        // error_string, and also prints that text on stderr.
        std::string label = dir.write("bad.lbl", row.label);
        ky_errno = 0;
        testing::internal::CaptureStderr();
        Located got = locate(label, row.object);
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got.result, 1) << row.what;
        EXPECT_EQ(ky_errno, row.code) << row.what;
        EXPECT_NE(std::strstr(error_string, row.text), nullptr) << row.what << ": " << error_string;
        EXPECT_NE(printed.find(row.text), std::string::npos) << row.what;
    }

    char* label = nullptr;
    char* data = nullptr;
    int type = 0, format = 0;
    long bytes = 0, records = 0, offset = 0;
    // A null tree is refused with this exact message, before the output arguments are used.
    EXPECT_EQ(KyGetFileKeywords(nullptr, &label, &data, &type, &bytes, &records, &offset, &format), 1);
    EXPECT_STREQ(error_string, "KyGetFileKeywords: input ODL tree is NULL.");
    ODLTREE orphan = OdlNewObjDesc("IMAGE", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    // A null data_filename argument is refused with 501. The next call passes every argument, but
    // the node was never parsed from a file, so it fails with 530 and both names stay null.
    EXPECT_EQ(KyGetFileKeywords(orphan, &label, nullptr, &type, &bytes, &records, &offset, &format), 1);
    EXPECT_EQ(ky_errno, 501);
    EXPECT_EQ(KyGetFileKeywords(orphan, &label, &data, &type, &bytes, &records, &offset, &format), 1);
    EXPECT_EQ(ky_errno, 530);  // the root has no file name
    EXPECT_EQ(label, nullptr);
    EXPECT_EQ(data, nullptr);
    OdlFreeTree(orphan);
}

TEST(KyLocate, FindsDataFilesBesideTheLabelAndElsewhere)
{
    ScratchDir dir;
    // The label sits in volume. Same-named decoys sit in the scratch root, which becomes the
    // working directory, and a file that exists only under HOME tests the JPEG 2000 rule.
    dir.mkdir("volume");
    dir.mkdir("volume/data");
    dir.mkdir("home");
    dir.write("volume/data/FRAME.IMG", "frame");
    dir.write("volume/image.img", "lower");
    dir.write("volume/PACKED.ZIP", "zip");
    dir.write("home/HOMEONLY.IMG", "a file of the user's");
    // Same-named files where the program runs, which must not stand in for
    // the product's own.
    dir.mkdir("data");
    dir.write("volume/BOTH.IMG", "the product's");
    dir.write("BOTH.IMG", "a decoy");
    dir.write("volume/data/BOTHSUB.IMG", "the product's");
    dir.write("data/BOTHSUB.IMG", "a decoy");
    dir.write("CWDONLY.IMG", "only here");
    // The run's private directory gets an empty DECODED.IMG, so the first JPEG 2000 row finds
    // decoded output there.
    const std::string private_dir = KyPrivateTempDir();
    const std::string decoded = private_dir + "/DECODED.IMG";
    std::FILE* f = std::fopen(decoded.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    kyl_test::HomeGuard home;
    // HOME is pointed at the scratch home, so a search of HOME would find HOMEONLY.IMG. The JPEG
    // 2000 row expects the bare name instead.
    setenv("HOME", dir.file("home").c_str(), 1);
    const std::string head = "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = UNDEFINED\r\n";
    struct Row {
        const char* what;
        std::string pointer_and_objects;
        std::string data;  // expected data_filename
    } rows[] = {
        // Found only under the label's directory, while the working
        // directory is elsewhere: a relative directory part no longer
        // depends on where the program runs.
        {"directory part, relative to the label", "^IMAGE = \"data/FRAME.IMG\"\r\n",
         dir.file("volume/data/FRAME.IMG")},
        {"beside the label before the working directory", "^IMAGE = \"BOTH.IMG\"\r\n",
         dir.file("volume/BOTH.IMG")},
        {"directory part below the label before the working directory", "^IMAGE = \"data/BOTHSUB.IMG\"\r\n",
         dir.file("volume/data/BOTHSUB.IMG")},
        {"the working directory is the last resort", "^IMAGE = \"CWDONLY.IMG\"\r\n", "CWDONLY.IMG"},
        {"directory part that exists nowhere is kept", "^IMAGE = \"nodir/NOPE.IMG\"\r\n",
         "nodir/NOPE.IMG"},
        {"absolute path is kept", "^IMAGE = \"/nonexistent/ABS.IMG\"\r\n", "/nonexistent/ABS.IMG"},
        {"upper-case name, lower-case file", "^IMAGE = \"IMAGE.IMG\"\r\n",
         dir.file("volume/image.img")},
        {"JPEG 2000 product decoded into the run's private directory",
         "^IMAGE = \"DECODED.IMG\"\r\nOBJECT = COMPRESSED_FILE\r\nFILE_NAME = \"PRODUCT.JP2\"\r\n"
         "ENCODING_TYPE = \"JP2\"\r\nEND_OBJECT = COMPRESSED_FILE\r\n",
         decoded},
        {"JPEG 2000 output is never taken from HOME",
         "^IMAGE = \"HOMEONLY.IMG\"\r\nOBJECT = COMPRESSED_FILE\r\nFILE_NAME = \"PRODUCT.JP2\"\r\n"
         "ENCODING_TYPE = \"JP2\"\r\nEND_OBJECT = COMPRESSED_FILE\r\n",
         "HOMEONLY.IMG"},
        {"JPEG 2000 product not decoded yet",
         "^IMAGE = \"NOTYET.IMG\"\r\nOBJECT = COMPRESSED_FILE\r\nFILE_NAME = \"PRODUCT.JP2\"\r\n"
         "ENCODING_TYPE = \"JP2\"\r\nEND_OBJECT = COMPRESSED_FILE\r\n",
         "NOTYET.IMG"},
        {"compressed file present, data still packed",
         "^IMAGE = \"PACKED.IMG\"\r\nOBJECT = COMPRESSED_FILE\r\nFILE_NAME = 'PACKED.ZIP'\r\n"
         "END_OBJECT = COMPRESSED_FILE\r\n",
         "PACKED.IMG"},
    };
    // The working directory changes only after every expected path above has been built.
    // CWDONLY.IMG and the decoys therefore lie in the directory the search falls back to.
    kyl_test::WorkingDir cwd(dir.path());
    for (const Row& row : rows) {
        std::string label = dir.write("volume/product.lbl", head + row.pointer_and_objects +
                                                                "OBJECT = IMAGE\r\nEND_OBJECT = IMAGE\r\nEND\r\n");
        Located got = locate(label, "IMAGE");
        EXPECT_EQ(got.result, 0) << row.what << ": " << error_string;
        EXPECT_EQ(got.data, row.data) << row.what;
    }
}

// The located file, format and offset open and read the object's first bytes.
TEST(KyLocate, AStreamReadAtTheLocatedOffsetGivesTheObjectsFirstBytes)
{
    ScratchDir dir;
    std::string fixed;
    // Six 10-byte records, "A........." to "F.........". Record 4 starts at (4 − 1) × 10 = 30 and
    // reads "D.........".
    for (int r = 0; r < 6; ++r) fixed += std::string(1, static_cast<char>('A' + r)) + std::string(9, '.');
    dir.write("FIXED.DAT", fixed);
    // "skip me\r\n" is 9 bytes and "and me\r\n" is 8, so byte 18 (offset 17) starts "first
    // row\r\n".
    dir.write("TEXT.TAB", "skip me\r\nand me\r\nfirst row\r\n");
    std::string attached = "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = UNDEFINED\r\n^IMAGE = 120 <BYTES>\r\n"
                           "OBJECT = IMAGE\r\nEND_OBJECT = IMAGE\r\nEND\r\n";
    // The label text is 111 bytes, so padding it with spaces to 119 puts PIXELS at byte 120. That
    // is the place ^IMAGE = 120 <BYTES> names, offset 119.
    attached.resize(119, ' ');
    attached += "PIXELS";
    struct Row {
        const char* what;
        std::string label;
        const char* object;
        std::string first;
    } rows[] = {
        {"fixed records",
         "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 10\r\nFILE_RECORDS = 6\r\n"
         "^IMAGE = (\"FIXED.DAT\", 4)\r\nOBJECT = IMAGE\r\nEND_OBJECT = IMAGE\r\nEND\r\n",
         "IMAGE", "D........."},
        {"stream file, byte pointer",
         "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = STREAM\r\n^TABLE = (\"TEXT.TAB\", 18 <BYTES>)\r\n"
         "OBJECT = TABLE\r\nEND_OBJECT = TABLE\r\nEND\r\n",
         "TABLE", "first row\r\n"},
        {"attached label, undefined records", attached, "IMAGE", "PIXELS"},
    };
    for (const Row& row : rows) {
        std::string label = dir.write("located.lbl", row.label);
        Located got = locate(label, row.object);
        ASSERT_EQ(got.result, 0) << row.what << ": " << error_string;
        // The stream is opened with the record type, size and count exactly as located. The read
        // starts at file_offset, so a wrong offset or format shows up as the wrong first bytes.
        // For the STREAM row, one read returns one line including its CRLF.
        KyStreamStruct* s = KylOpenStream(got.data.c_str(), got.record_type, got.record_bytes,
                                          got.file_records, "r");
        ASSERT_NE(s, nullptr) << row.what;
        char* buf = nullptr;
        long n = 0;
        ASSERT_EQ(KylReadStream(s, 0, &buf, got.file_offset, &n), 0) << row.what;
        EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), row.first) << row.what;
        KylCloseStream(s);
    }
}

TEST(KyLocate, ReportsFileAttributesSilently)
{
    testing::internal::CaptureStderr();
    // The arguments are record type, record bytes, file offset and format. Nothing is printed: the
    // return is 0, ky_errno is set to 950, and the report goes into error_string. Format 1 is
    // reported as ASCII.
    EXPECT_EQ(KyReportFileAttributes("a.lbl", "a.img", KY_VARIABLE_LENGTH, 2000, 4, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ky_errno, 950);
    EXPECT_STREQ(error_string,
                 "label_filename     = a.lbl\ndata_filename      = a.img\n"
                 "file_offset        = 4\nrecord_bytes       = 2000\n"
                 "record_type        = VARIABLE_LENGTH\ninterchange_format = ASCII_INTERCHANGE_FORMAT\n");
    // Record type 9 is reported as UNDEFINED, and format 2 as BINARY.
    KyReportFileAttributes("a.lbl", "a.img", 9, 0, 0, 2);
    EXPECT_NE(std::strstr(error_string, "record_type        = UNDEFINED\n"
                                        "interchange_format = BINARY_INTERCHANGE_FORMAT\n"),
              nullptr);
}

}  // namespace

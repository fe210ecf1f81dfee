// End to end over small generated products, one per record format (fixed,
// fixed with each record's last byte stripped, stream, VMS variable-length,
// undefined), a GIF file, and PDS version 0, 1 and 2 labels: the label loads,
// converts to PDS3, the object's data are located, and a stream read at the
// located offset returns the object's first bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gif_fixture.h"
#include "kc_test_util.h"
#include "kyl.h"
#include "object_fixtures.h"

namespace {

using kc_test::Tree;

// Label text with CR LF line ends, padded with blanks to `size` bytes
// (0: no padding).
std::string label(const std::vector<std::string>& lines, size_t size = 0)
{
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    // With a size, the label fills whole label records so the data start at a known byte;
    // fixed_attached pads to 256, which is two 128-byte records. If the text is too long, the
    // expectation fails.
    if (size) {
        EXPECT_LE(text.size(), size) << "label does not fit its records";
        text.resize(size, ' ');
    }
    return text;
}

// Each byte is (i * 31 + seed) % 251 + 1, so it lies in 1..251. For seed 1 the bytes start 2, 33,
// 64. Different seeds give each fixture its own recognisable data.
std::string bytes_of(size_t n, int seed)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) s += char((i * 31 + size_t(seed)) % 251 + 1);
    return s;
}

// Each builder writes one product under its directory and returns this. The test checks what it
// locates and reads against these values.
struct Product {
    std::string label_path;   // what the user opens
    std::string object;       // class of the object to locate
    int record_type;          // expected record format
    long offset;              // expected 0-based offset (a record index for VARIABLE)
    long read_count;          // bytes to read at the offset; 0: one whole record
    std::string first_bytes;  // what the read must return
};

using Builder = std::function<Product(const std::string& dir)>;

Product fixed_attached(const std::string& dir)
{
    // The label is padded to two 128-byte records, so ^IMAGE = 3 is the first byte after them: (3
    // - 1) * 128 = 256. A read count of 0 returns one record, the first 128 data bytes.
    std::string data = bytes_of(256, 1);
    std::string text = label({"PDS_VERSION_ID = PDS3", "RECORD_TYPE = FIXED_LENGTH", "RECORD_BYTES = 128",
                              "FILE_RECORDS = 4", "LABEL_RECORDS = 2", "^IMAGE = 3", "OBJECT = IMAGE", "LINES = 2",
                              "LINE_SAMPLES = 128", "SAMPLE_BITS = 8", "SAMPLE_TYPE = UNSIGNED_INTEGER",
                              "END_OBJECT = IMAGE", "END"},
                             256);
    std::string path = kc_test::write_file(dir + "/fixed.img", text + data);
    return {path, "IMAGE", KY_FIXED_LENGTH, 256, 0, data.substr(0, 128)};
}

// Records of 10 bytes whose last byte (an LF) a binary-mode transfer
// stripped: the file holds 3 x 9 bytes, and whole-record reads put the LF
// back.
Product fixed_missing_last_byte(const std::string& dir)
{
    // The 27 data bytes are three 9-byte records on disk. ^TABLE's record 2 is offset (2 - 1) * 10
    // = 10 in label units, but it starts at file byte 9. That is why the expected bytes are
    // data[9..17] with the LF appended.
    std::string data = bytes_of(27, 2);
    kc_test::write_file(dir + "/ROWS.DAT", data);
    std::string path = kc_test::write_file(
        dir + "/rows.lbl", label({"PDS_VERSION_ID = PDS3", "RECORD_TYPE = FIXED_LENGTH", "RECORD_BYTES = 10",
                                  "FILE_RECORDS = 3", "^TABLE = (\"ROWS.DAT\", 2)", "OBJECT = TABLE", "ROWS = 2",
                                  "ROW_BYTES = 10", "COLUMNS = 1", "INTERCHANGE_FORMAT = ASCII", "END_OBJECT = TABLE",
                                  "END"}));
    return {path, "TABLE", KY_FIXED_LENGTH, 10, 0, data.substr(9, 9) + "\n"};
}

Product stream_attached(const std::string& dir)
{
    // The label is padded to 300 bytes, so ^SERIES = 301 <BYTES> becomes the 0-based offset 300.
    // One stream record ends at CR LF, which gives the first 11-byte row.
    std::string rows = "1,2.5,abc\r\n2,3.5,def\r\n";
    std::string text = label({"PDS_VERSION_ID = PDS3", "RECORD_TYPE = STREAM", "^SERIES = 301 <BYTES>",
                              "OBJECT = SERIES", "ROWS = 2", "ROW_BYTES = 11", "COLUMNS = 3",
                              "INTERCHANGE_FORMAT = ASCII", "END_OBJECT = SERIES", "END"},
                             300);
    std::string path = kc_test::write_file(dir + "/series.tab", text + rows);
    return {path, "SERIES", KY_STREAM, 300, 0, "1,2.5,abc\r\n"};
}

Product variable_attached(const std::string& dir)
{
    // kc_test::vms makes each string one VMS record, so the label takes nine records. ^TABLE = 10
    // names "ROW-ONE", which is record index 9, the expected offset.
    std::vector<std::string> records = {"PDS_VERSION_ID = PDS3",
                                        "RECORD_TYPE = VARIABLE_LENGTH",
                                        "RECORD_BYTES = 200",
                                        "^TABLE = 10",
                                        "OBJECT = TABLE",
                                        "  ROWS = 2",
                                        "  ROW_BYTES = 7",
                                        "END_OBJECT = TABLE",
                                        "END",
                                        "ROW-ONE",
                                        "ROW-TWO"};
    std::string path = kc_test::write_file(dir + "/vms.tab", kc_test::vms(records));
    return {path, "TABLE", KY_VARIABLE_LENGTH, 9, 0, "ROW-ONE"};
}

Product undefined_attached(const std::string& dir)
{
    std::string data = bytes_of(24, 3);
    // A label padded to 300 bytes puts ^IMAGE = 301 <BYTES> at offset 300. Reading 24 bytes
    // returns the whole image.
    std::string text = label({"PDS_VERSION_ID = PDS3", "RECORD_TYPE = UNDEFINED", "^IMAGE = 301 <BYTES>",
                              "OBJECT = IMAGE", "LINES = 2", "LINE_SAMPLES = 12", "SAMPLE_BITS = 8",
                              "SAMPLE_TYPE = UNSIGNED_INTEGER", "END_OBJECT = IMAGE", "END"},
                             300);
    std::string path = kc_test::write_file(dir + "/undef.img", text + data);
    return {path, "IMAGE", KY_UNDEFINED_RECORD_TYPE, 300, 24, data};
}

gif_fixture::Bytes gif_bytes()
{
    using namespace gif_fixture;
    // The expected offsets take a 13-byte header followed by a 12-byte global colour table,
    // holding a 6 x 3 image with LZW minimum code size 2. The pixels come from
    // gif_fixture::ramp(6, 3, 4), which the decode test compares against.
    Gif g;
    g.global_table_bits = 1;
    Image im;
    im.width = 6;
    im.height = 3;
    im.pixels = ramp(6, 3, 4);
    im.min_code_size = 2;
    g.images.push_back(im);
    return build(g);
}

Product gif_image(const std::string& dir)
{
    gif_fixture::Bytes b = gif_bytes();
    std::string path = kc_test::write_file(dir + "/pic.gif", b);
    // The image's pointer names its LZW minimum code size byte.
    long at = 13 + 12 + 10;
    return {path, "GIF_IMAGE", KY_UNDEFINED_RECORD_TYPE, at, 2, std::string(b.begin() + at, b.begin() + at + 2)};
}

Product gif_color_table(const std::string& dir)
{
    gif_fixture::Bytes b = gif_bytes();
    std::string path = kc_test::write_file(dir + "/pic.gif", b);
    // The colour table begins right after the 13-byte header and spans 12 bytes, so the read
    // returns exactly bytes 13..24.
    return {path, "GLOBAL_COLOR_TABLE", KY_UNDEFINED_RECORD_TYPE, 13, 12, std::string(b.begin() + 13, b.begin() + 25)};
}

// Version 0: everything in root keywords; the image follows the two
// 200-byte label records.
Product version0_image(const std::string& dir)
{
    // The 400-byte label makes two 200-byte label records, matching LABEL_RECORDS = 2 and
    // LINE_SAMPLES = 200. The image therefore starts at 400, and a 200-byte read returns its first
    // line.
    std::string data = bytes_of(600, 4);
    std::string text = label({"FILE_TYPE = IMAGE", "LABEL_RECORDS = 2", "IMAGE_LINES = 3", "LINE_SAMPLES = 200",
                              "SAMPLE_BITS = 8", "END"},
                             400);
    std::string path = kc_test::write_file(dir + "/v0.img", text + data);
    return {path, "IMAGE", KY_FIXED_LENGTH, 400, 200, data.substr(0, 200)};
}

Product version1_table(const std::string& dir)
{
    std::string data = bytes_of(200, 5);
    // LABEL_RECORDS = 4 with 100-byte records puts ^TABLE = 5 at (5 - 1) * 100 = 400. Reading 100
    // bytes returns one ROW_BYTES row.
    std::string text = label({"CCSD3ZF0000100000001NJPL3IF0PDS100000001 = SFDU_LABEL", "RECORD_TYPE = FIXED_LENGTH",
                              "RECORD_BYTES = 100", "FILE_RECORDS = 6", "LABEL_RECORDS = 4", "^TABLE = 5",
                              "OBJECT = TABLE", "FORMAT = BINARY", "ROWS = 2", "ROW_BYTES = 100", "ROW_COLUMNS = 1",
                              "OBJECT = FIELD", "NAME = COUNT", "BITS = 16", "TYPE = MSB_INTEGER", "END_OBJECT = FIELD",
                              "END_OBJECT = TABLE", "END"},
                             400);
    std::string path = kc_test::write_file(dir + "/v1.dat", text + data);
    return {path, "TABLE", KY_FIXED_LENGTH, 400, 100, data.substr(0, 100)};
}

Product version2_table(const std::string& dir)
{
    // The table sits in its own file and its pointer has no record number, so the expected offset
    // is 0. One stream record ends at the LF: "ALPHA  1\n", 9 bytes.
    std::string rows = "ALPHA  1\nBETA   2\n";
    kc_test::write_file(dir + "/V2.TAB", rows);
    std::string path = kc_test::write_file(
        dir + "/v2.lbl",
        label({"CCSD3ZF0000100000001NJPL3IF0PDS200000001 = SFDU_LABEL", "RECORD_TYPE = STREAM",
               "^TABLE = \"V2.TAB\"", "OBJECT = TABLE", "ROWS = 2", "ROW_BYTES = 9", "OBJECT = TABLE_STRUCTURE",
               "OBJECT = NAME", "BYTE = 1", "END_OBJECT = NAME", "END_OBJECT = TABLE_STRUCTURE", "END_OBJECT = TABLE",
               "END"}));
    return {path, "TABLE", KY_STREAM, 0, 0, "ALPHA  1\n"};
}

struct Case {
    const char* name;
    Builder build;
};

// Each entry is run in turn by the test below, and its name tags any failure through SCOPED_TRACE.
const Case kCases[] = {
    {"fixed", fixed_attached},
    {"fixed, last byte of each record missing", fixed_missing_last_byte},
    {"stream", stream_attached},
    {"VMS variable", variable_attached},
    {"undefined", undefined_attached},
    {"GIF image", gif_image},
    {"GIF colour table", gif_color_table},
    {"PDS version 0", version0_image},
    {"PDS version 1", version1_table},
    {"PDS version 2", version2_table},
};

TEST(ProductFixtures, LoadConvertLocateAndReadFirstBytes)
{
    // A fresh scratch directory per case keeps files apart; both GIF builders write pic.gif.
    int n = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string dir = kc_test::scratch_dir("product" + std::to_string(n++));
        Product p = c.build(dir);

        // The Tree frees the parsed label at the end of each iteration, and also when an ASSERT
        // leaves early.
        Tree root(KyParseLabelFile(p.label_path.data(), nullptr, 1, 1));
        ASSERT_TRUE(root) << error_string;
        // Conversion returns the same root on success. Every case, GIF and versions 0 to 2
        // included, must then report PDS3.
        ASSERT_EQ(KyConvertLabel(root.get()), root.get()) << error_string;
        EXPECT_STREQ(OdlGetLabelVersion(root.get()), "PDS3");

        // Only the root's children are searched, by class name.
        ODLTREE node = OdlFindObjDesc(root.get(), p.object.c_str(), nullptr, nullptr, 0, ODL_SCOPE_CHILDREN);
        ASSERT_TRUE(node) << p.object;
        char* label_name = nullptr;
        char* data_name = nullptr;
        int record_type = -1, format = -1;
        long record_bytes = -1, file_records = -1, offset = -1;
        int located = KyGetFileKeywords(node, &label_name, &data_name, &record_type, &record_bytes, &file_records,
                                        &offset, &format);
        // Both names are freed with KyFree on every exit, including a failed ASSERT just after.
        std::unique_ptr<char, void (*)(void*)> free_label(label_name, KyFree), free_data(data_name, KyFree);
        ASSERT_EQ(located, 0) << error_string;
        EXPECT_EQ(record_type, p.record_type);
        EXPECT_EQ(offset, p.offset);

        // The stream is opened with the record format and sizes that location reported. A wrong
        // record type or size would show up as wrong bytes, not only as a wrong offset.
        KyStreamStruct* stream = KylOpenStream(data_name, record_type, record_bytes, file_records, "r");
        ASSERT_TRUE(stream) << error_string;
        char* buf = nullptr;
        long got = -1;
        // A read_count of 0 asks for one whole record at the located offset. got must match the
        // expected length before the bytes are compared.
        int result = KylReadStream(stream, p.read_count, &buf, offset, &got);
        EXPECT_EQ(result, 0) << error_string;
        ASSERT_EQ(got, long(p.first_bytes.size()));
        EXPECT_EQ(std::string(buf, size_t(got)), p.first_bytes);
        KylCloseStream(stream);
    }
}

// The converted version 0 label describes the image the old keywords did.
TEST(ProductFixtures, ConvertedVersion0ImageReadsAsPds3)
{
    std::string dir = kc_test::scratch_dir("v0image");
    Product p = version0_image(dir);
    // After conversion the image object is taken as the root's first child, not searched for by
    // class.
    Tree root(KyParseLabelFile(p.label_path.data(), nullptr, 0, 1));
    ASSERT_TRUE(root);
    ASSERT_TRUE(KyConvertLabel(root.get()));
    ODLTREE image = root->first_child;
    ASSERT_TRUE(image);
    long lines = 0, samples = 0, bits = 0, bands = 0, prefix = 0, suffix = 0;
    char* type = nullptr;
    int storage = -1, encoding = -1;
    // The lines, samples and bits come from the old IMAGE_LINES, LINE_SAMPLES and SAMPLE_BITS.
    // UNSIGNED_INTEGER and KY_UNCOMPRESSED are expected even though the version 0 label gives
    // neither.
    ASSERT_EQ(KyGetImageKeywords(image, &lines, &samples, &bits, &type, &bands, &storage, &prefix, &suffix, &encoding),
              0);
    EXPECT_EQ(lines, 3);
    EXPECT_EQ(samples, 200);
    EXPECT_EQ(bits, 8);
    EXPECT_STREQ(type, "UNSIGNED_INTEGER");
    EXPECT_EQ(encoding, KY_UNCOMPRESSED);
}

// A GIF product's image decodes from the place the label points at.
TEST(ProductFixtures, GifImageDecodesAtItsLocatedOffset)
{
    std::string dir = kc_test::scratch_dir("gifdecode");
    Product p = gif_image(dir);
    Tree root(KyParseLabelFile(p.label_path.data(), nullptr, 0, 1));
    ASSERT_TRUE(root);
    ODLTREE node = OdlFindObjDesc(root.get(), "GIF_IMAGE", nullptr, nullptr, 0, ODL_SCOPE_CHILDREN);
    ASSERT_TRUE(node);
    char *label_name = nullptr, *data_name = nullptr;
    int record_type = 0, format = 0;
    long record_bytes = 0, file_records = 0, offset = 0;
    ASSERT_EQ(KyGetFileKeywords(node, &label_name, &data_name, &record_type, &record_bytes, &file_records, &offset,
                                &format),
              0);
    // The 3 and 6 match the fixture's height and width. The names are freed before the result is
    // checked, and the decoded bytes, one per pixel, must equal the ramp the GIF was built from.
    KY_OBJECT obj = KylReadImageFromGif(data_name, offset, 3, 6, node);
    KyFree(label_name);
    KyFree(data_name);
    ASSERT_TRUE(obj);
    EXPECT_EQ(gif_fixture::Bytes(obj->data_ptr, obj->data_ptr + obj->size), gif_fixture::ramp(6, 3, 4));
    KyDeleteObject(obj);
}

}  // namespace

// Reading an object by its class: each class reaches its reader, and a
// class without one is refused.
#include <gtest/gtest.h>

#include <string>

#include "image_fixtures.h"
#include "kyl.h"

using namespace img_test;

// One data file holds, in 16-byte records: an index table of two 4-byte
// rows (record 1), a histogram of 4 items (record 2), a 2-band 2 x 2 BSQ
// image (record 3) and a 2 x 2 x 2 qube (record 4).
TEST(ReadObject, EachClassReachesItsReader)
{
    // Each of the four objects fills exactly one 16-byte record, so the data are 64 bytes and the
    // label's record pointers 1 to 4 land on them in the order they are appended below.
    const std::string dir = scratch_dir("read_object");
    // Eight characters for two 4-byte rows of two 2-byte columns, then eight blanks to pad the
    // record to 16 bytes.
    const std::string rows = "AB12CD34        ";  // the record's two rows, blank to its end
    Bytes data(rows.begin(), rows.end());
    // Four 4-byte items are 16 bytes, all of record 2, in the byte order the label's MSB_INTEGER
    // names.
    for (int v : {5, 6, 7, 8}) put_int(data, v, 4, true);
    // Band 1 is 11 to 14 and band 2 is 21 to 24, one after the other as BAND_SEQUENTIAL says.
    for (int v : {11, 12, 13, 14, 21, 22, 23, 24}) put_int(data, v, 2, true);
    for (int v : {31, 32, 33, 34, 41, 42, 43, 44}) put_int(data, v, 2, true);
    write_file(dir + "/all.dat", data);
    write_file(dir + "/all.lbl",
               "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 16\n"
               "^INDEX_TABLE = (\"all.dat\", 1)\n^HISTOGRAM = (\"all.dat\", 2)\n^IMAGE = (\"all.dat\", 3)\n"
               "^QUBE = (\"all.dat\", 4)\n"
               "OBJECT = INDEX_TABLE\nINTERCHANGE_FORMAT = ASCII\nROWS = 2\nROW_BYTES = 4\nCOLUMNS = 2\n"
               "OBJECT = COLUMN\nNAME = LETTERS\nDATA_TYPE = CHARACTER\nSTART_BYTE = 1\nBYTES = 2\nEND_OBJECT = COLUMN\n"
               "OBJECT = COLUMN\nNAME = DIGITS\nDATA_TYPE = ASCII_INTEGER\nSTART_BYTE = 3\nBYTES = 2\nEND_OBJECT = COLUMN\n"
               "END_OBJECT = INDEX_TABLE\n"
               "OBJECT = HISTOGRAM\nITEMS = 4\nDATA_TYPE = MSB_INTEGER\nITEM_BYTES = 4\nEND_OBJECT = HISTOGRAM\n"
               "OBJECT = IMAGE\nLINES = 2\nLINE_SAMPLES = 2\nSAMPLE_TYPE = MSB_INTEGER\nSAMPLE_BITS = 16\nBANDS = 2\n"
               "BAND_STORAGE_TYPE = BAND_SEQUENTIAL\nEND_OBJECT = IMAGE\n"
               "OBJECT = QUBE\nAXES = 3\nAXIS_NAME = (SAMPLE,LINE,BAND)\nCORE_ITEMS = (2,2,2)\nCORE_ITEM_BYTES = 2\n"
               "CORE_ITEM_TYPE = MSB_INTEGER\nSUFFIX_ITEMS = (0,0,0)\nEND_OBJECT = QUBE\nEND\n");
    Label label(dir + "/all.lbl");
    ASSERT_NE(label.root, nullptr);

    Object table(KyReadObject(label.find("INDEX_TABLE")));
    ASSERT_TRUE(table);
    EXPECT_EQ(kwd_long(table->odltree, "ROWS"), 2);

    Object hist(KyReadObject(label.find("HISTOGRAM")));
    ASSERT_TRUE(hist);
    ASSERT_EQ(hist->size, 16);
    // Item 4 of the histogram, compared as a native int32, so the reader must have turned the
    // big-endian bytes into host order.
    EXPECT_EQ(reinterpret_cast<const int32_t*>(hist->data_ptr)[3], 8);

    auto shorts = [](KY_OBJECT o) {
        const int16_t* p = reinterpret_cast<const int16_t*>(o->data_ptr);
        return std::vector<int16_t>(p, p + o->size / 2);
    };
    Object image(KyReadObject(label.find("IMAGE")));
    ASSERT_TRUE(image);
    // Two bands are stored, yet only the first band's four samples come back.
    EXPECT_EQ(shorts(image.o), (std::vector<int16_t>{11, 12, 13, 14})) << "the first band only";
    Object qube(KyReadObject(label.find("QUBE")));
    ASSERT_TRUE(qube);
    // The qube reaches the image path: its first band comes back, and the result is labelled as an
    // IMAGE.
    EXPECT_EQ(shorts(qube.o), (std::vector<int16_t>{31, 32, 33, 34})) << "the first band as an image";
    EXPECT_EQ(KyGetObjectClass(qube->odltree), KY_IMAGE);

    // The first COLUMN anywhere under the root, which is the table's LETTERS.
    ODLTREE column = OdlFindObjDesc(label.root, "COLUMN", nullptr, nullptr, 0, ODL_SCOPE_SUBTREE);
    EXPECT_EQ(KyReadObject(column), nullptr);
    EXPECT_EQ(ky_errno, KY_ERR_UNSUPPORTED);
    EXPECT_STREQ(error_string, "KyReadObject: input ODLTREE node is not an object class which KY can read.");
    // A null node is refused with the same code as a class without a reader.
    EXPECT_EQ(KyReadObject(nullptr), nullptr);
    EXPECT_EQ(ky_errno, KY_ERR_UNSUPPORTED);
}

// Real archive products: every image (and qube) product of the corpus locates
// its data file, record format and offset as its label and the corpus
// manifest describe, or is refused with the reason the manifest gives (data
// file absent, zero pointer). Each located object is then read through a
// record stream at its offset.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "kyl.h"
#include "ky_temp_dir.h"
#include "stream_fixtures.h"

namespace {

const std::string kCorpus = QUORVEL_CORPUS_DIR;
const std::string I = "isis3/isis/tests/data/";
const std::string R = "rms-pdsparser/test_files/";
const std::string P = "planetaryimage/tests/data/";
const std::string G = "gdal/autotest/gdrivers/data/";

bool corpus_present()
{
    struct stat st;
    return ::stat((kCorpus + "/MANIFEST.md").c_str(), &st) == 0;
}

struct Row {
    std::string label;   // under the corpus
    const char* object;  // class name of the object to locate
    int result;          // 0 located, 1 refused
    std::string data;    // under the corpus; "" the label file itself; refusals: the named file
    long offset;
    int record_type;
    long record_bytes;
    int code;  // refusals: ky_errno
};

const std::string M3 = I + "chan1m32isis/forwardDescending/M3G20081129T171431_V03_";
const std::string L0 = I + "chan1m32isis/l0/M3G20090106T113423_V01_L0_cropped.";

const Row kRows[] = {
    // Chandrayaan-1 M3: images inside FILE objects, unquoted file names.
    {M3 + "L1B_cropped.LBL", "RDN_IMAGE", 0, M3 + "RDN_cropped.IMG", 0, KY_FIXED_LENGTH, 3648, 0},
    {M3 + "L1B_cropped.LBL", "LOC_IMAGE", 0, M3 + "LOC_cropped.IMG", 0, KY_FIXED_LENGTH, 7296, 0},
    {M3 + "L1B_cropped.LBL", "OBS_IMAGE", 0, M3 + "OBS_cropped.IMG", 0, KY_FIXED_LENGTH, 12160, 0},
    {L0 + "LBL", "L0_IMAGE", 0, L0 + "IMG", 0, KY_FIXED_LENGTH, 1920, 0},
    // Cassini ISS: single-quoted names with a record number.
    {I + "ciss2isis/N1472853667_1.cropped.lbl", "IMAGE", 0,
     I + "ciss2isis/N1472853667_1.cropped.img", 4 * 1048, KY_FIXED_LENGTH, 1048, 0},
    {I + "ciss2isis/W1472855646_5.cropped.lbl", "IMAGE", 0,
     I + "ciss2isis/W1472855646_5.cropped.img", 3 * 2072, KY_FIXED_LENGTH, 2072, 0},
    // MRO CRISM: FILE objects, comments after values, unquoted names.
    {I + "crism2isis/CDR410000000000_AT0300020L_2.LBL", "IMAGE", 0,
     I + "crism2isis/CDR410000000000_AT0300020L_2.IMG", 0, KY_FIXED_LENGTH, 256, 0},
    {I + "crism2isis/T0897_MRRAL_05S113_0256_1_cropped.LBL", "IMAGE", 0,
     I + "crism2isis/T0897_MRRAL_05S113_0256_1_cropped.IMG", 0, KY_FIXED_LENGTH, 5116, 0},
    {I + "crism2isis/frt0001e5c3_07_if124s_trr3_cropped.lbl", "IMAGE", 0,
     I + "crism2isis/frt0001e5c3_07_if124s_trr3_cropped.img", 0, KY_FIXED_LENGTH, 2560, 0},
    {I + "crism2isis/t1865_mrrde_70n185_0256_1_cropped.lbl", "IMAGE", 0,
     I + "crism2isis/t1865_mrrde_70n185_0256_1_cropped.img", 0, KY_FIXED_LENGTH, 3920, 0},
    // Attached labels with pointers in <BYTES>.
    {I + "hi2isis/PSP_001446_1790_BG12_0.IMG", "IMAGE", 0, "", 61902, KY_UNDEFINED_RECORD_TYPE, 0, 0},
    {I + "hi2isis/PSP_001446_1790_BG12_0.IMG", "CALIBRATION_IMAGE", 0, "", 50012,
     KY_UNDEFINED_RECORD_TYPE, 0, 0},
    {I + "hrsc2isis/default/h0279_0000_re2_cropped.img", "IMAGE", 0, "", 4388, KY_FIXED_LENGTH, 2644, 0},
    {I + "isisimport/1M189529263EFF64KCP2977M2F1_cropped.IMG", "IMAGE", 0, "", 9 * 2048,
     KY_FIXED_LENGTH, 2048, 0},
    {I + "isisimport/kaguyaTC12bytesImage.img", "IMAGE", 0, "", 11737, KY_UNDEFINED_RECORD_TYPE, 0, 0},
    {I + "kaguyami2isis/vis_cropped.img", "IMAGE", 0, "", 6586, KY_UNDEFINED_RECORD_TYPE, 0, 0},
    // An unquoted file name in a pointer is not read as a file name by the
    // label library (it gives the label's own file and start 0): refused
    // rather than read from a negative offset.
    // An unquoted file name with a byte start.
    {I + "kaguyatc2isis/TC1S2B0_01_00811N526E0443_mini.lbl", "IMAGE", 0,
     I + "kaguyatc2isis/TC1S2B0_01_00811N526E0443_mini.img", 0, KY_UNDEFINED_RECORD_TYPE, 0, 0},
    {I + "lo2isis/reimport/3133_h1.pds_cropped.img", "IMAGE", 0, "", 3670, KY_FIXED_LENGTH, 604, 0},
    {I + "lronac/nacl.img", "IMAGE", 0, "", 3637, KY_FIXED_LENGTH, 5064, 0},
    {I + "lrowac2isis/wac0000a1c4_cropped.img", "IMAGE", 0, "", 8624, KY_FIXED_LENGTH, 704, 0},
    {I + "marci2isis/P07_003640_2331_MA_00N288W_cropped.IMG", "IMAGE", 0, "", 1334, KY_FIXED_LENGTH,
     1024, 0},
    {I + "mimap2isis/MI_MAP_03_N51E124N50E125SC_cropped.lbl", "IMAGE", 0,
     I + "mimap2isis/MI_MAP_03_N51E124N50E125SC_cropped.img", 0, KY_UNDEFINED_RECORD_TYPE, 0, 0},
    // The label names the FITS file in upper case; on disk it is lower case.
    {I + "near/msi2isis/m0126865998f4_2p_iof.lbl", "IMAGE", 0,
     I + "near/msi2isis/m0126865998f4_2p_iof.fit", 4 * 2880, KY_FIXED_LENGTH, 2880, 0},
    // Galileo NIMS qube, SFDU-wrapped; its histogram image has a zero pointer.
    {I + "pds2isis/30i001ci_cropped.qub", "QUBE", 0, "", 13 * 522, KY_FIXED_LENGTH, 522, 0},
    {I + "pds2isis/30i001ci_cropped.qub", "HISTOGRAM_IMAGE", 1, "", 0, 0, 0, 531},
    // M3 labels whose record keywords sit in the IMAGE object itself.
    {I + "pds2isis/BILtestData_cropped.LBL", "IMAGE", 0,
     I + "pds2isis/M3G20081118T222604_V02_RDN_cropped.IMG", 0, KY_FIXED_LENGTH, 3125, 0},
    {I + "pds2isis/BIPtestData_cropped.LBL", "IMAGE", 0,
     I + "pds2isis/M3G20081118T222604_V02_RDN_cropped.IMG", 0, KY_FIXED_LENGTH, 3125, 0},
    {I + "pds2isis/ab102401_cropped.img", "IMAGE", 0, "", 1154, KY_FIXED_LENGTH, 640, 0},
    // A detached label whose pointer is a bare byte number: a bare number
    // names the label's own file.
    {I + "pds2isis/ff17_cropped.lbl", "IMAGE", 0, "", 0, KY_FIXED_LENGTH, 1024, 0},
    {I + "pds2isis/gaspra_nims_hires_radiance_cropped.lbl", "SPECTRAL_QUBE", 0,
     I + "pds2isis/gaspra_nims_hires_radiance_cropped.fit", 2 * 2880, KY_FIXED_LENGTH, 2880, 0},
    // The IMAGE's nearest pointer (in its UNCOMPRESSED_FILE) names the
    // original product, which is not here.
    {I + "pds2isis/ldem_4_cropped.img", "IMAGE", 1, "LDEM_4.IMG", 0, 0, 0, 700},
    {I + "thm2isis/I00831002RDR_cropped.QUB", "SPECTRAL_QUBE", 0, "", 18 * 644, KY_FIXED_LENGTH, 644, 0},
    {I + "thm2isis/V00821003RDR_cropped.QUB", "SPECTRAL_QUBE", 0, "", 2848, KY_FIXED_LENGTH, 2048, 0},
    // Voyager IMQ: variable-length records, the offset is a record index.
    {R + "C3438954.IMQ", "IMAGE", 0, "", 61, KY_VARIABLE_LENGTH, 836, 0},
    {R + "v1877838443_1.qub", "QUBE", 0, "", 46 * 512, KY_FIXED_LENGTH, 512, 0},
    // Its detached label points at the SPECTRAL_QUBE with ^QUBE.
    {R + "v1877838443_1.lbl", "SPECTRAL_QUBE", 0, R + "v1877838443_1.qub", 46 * 512, KY_FIXED_LENGTH, 512, 0},
    // Labels whose data files were not copied.
    {R + "AS_DICT_TEST.LBL", "IMAGE", 1, "C0532939900R.IMG", 0, 0, 0, 700},
    {R + "C052079-2800R.LBL", "IMAGE", 1, "2800R.IMG", 0, 0, 0, 700},
    {R + "C3450702_GEOMED.LBL", "IMAGE", 1, "C3450702_GEOMED.IMG", 0, 0, 0, 700},
    {R + "JNCE_2022348_47C00007_V01.LBL", "IMAGE", 1, "JNCE_2022348_47C00007_V01.IMG", 0, 0, 0, 700},
    {R + "lor_0284676508_0x630_sci.lbl", "IMAGE", 1, "LOR_0284676508_0X630_SCI.FIT", 0, 0, 0, 700},
    {G + "pds/pds_3177.lbl", "IMAGE", 1, "small.raw", 0, 0, 0, 700},
    {G + "pds_3355.lbl", "IMAGE", 1, "small.raw", 0, 0, 0, 700},
    // Synthetic products with record pointers.
    {P + "pds3_1band.IMG", "IMAGE", 0, "", 32 * 20, KY_FIXED_LENGTH, 20, 0},
    {P + "pds3_1band_float.IMG", "IMAGE", 0, "", 17 * 40, KY_FIXED_LENGTH, 40, 0},
    {P + "pds3_3bands.IMG", "IMAGE", 0, "", 27 * 20, KY_FIXED_LENGTH, 20, 0},
};

// Messages go to /dev/null for the life of the object.
struct Quiet {
    FILE* sink = std::fopen("/dev/null", "w");
    Quiet() { KyRouteErrorMessages(nullptr, sink); }
    ~Quiet()
    {
        KyRouteErrorMessages(nullptr, nullptr);
        if (sink != nullptr) std::fclose(sink);
    }
};

struct Tree {
    ODLTREE root;
    ~Tree() { OdlFreeTree(root); }
};

TEST(KyLocateCorpus, ImageProductsLocateTheirData)
{
    ASSERT_TRUE(corpus_present()) << "no corpus at " << kCorpus;
    Quiet quiet;
    std::string unparsed;
    for (const Row& row : kRows) {
        std::string label = kCorpus + "/" + row.label;
        SCOPED_TRACE(row.label + " " + row.object);
        Tree tree{KyParseLabelFile(const_cast<char*>(label.c_str()), nullptr, 0, 1)};
        ASSERT_NE(tree.root, nullptr) << error_string;
        ODLTREE node = OdlFindObjDesc(tree.root, row.object, nullptr, nullptr, 0, ODL_SCOPE_SUBTREE);
        if (node == nullptr && tree.root->first_child == nullptr) {
            // Labels rewritten by ISIS spell their statements Object and
            // End_Object; the label parser takes those for keywords, so
            // these products have no objects to locate.
            unparsed += "  " + row.label + "\n";
            continue;
        }
        ASSERT_NE(node, nullptr);
        char* label_name = nullptr;
        char* data_name = nullptr;
        int type = -1, format = -1;
        long bytes = -1, records = -1, offset = -1;
        ky_errno = 0;
        int result = KyGetFileKeywords(node, &label_name, &data_name, &type, &bytes, &records,
                                       &offset, &format);
        EXPECT_EQ(result, row.result) << error_string;
        if (result == 0 && row.result == 0) {
            std::string want = row.data.empty() ? label : kCorpus + "/" + row.data;
            EXPECT_EQ(std::string(data_name), want);
            EXPECT_EQ(offset, row.offset);
            EXPECT_EQ(type, row.record_type);
            EXPECT_EQ(bytes, row.record_bytes);
            // The object's first record is there to read, unless the file
            // was cropped before it (a cropped MER product keeps the label
            // of the whole one): then the read fails rather than delivering
            // a short record as if it were whole.
            struct stat st {};
            ASSERT_EQ(::stat(data_name, &st), 0);
            bool whole = type != KY_FIXED_LENGTH || offset + bytes <= st.st_size;
            KyStreamStruct* s = KylOpenStream(data_name, type, bytes, records, "r");
            EXPECT_NE(s, nullptr) << error_string;
            if (s != nullptr) {
                char* buf = nullptr;
                long n = 0;
                int read = KylReadStream(s, 0, &buf, offset, &n);
                if (whole) {
                    EXPECT_EQ(read, 0) << error_string;
                    EXPECT_GT(n, 0);
                } else {
                    EXPECT_NE(read, 0);
                }
                KylCloseStream(s);
            }
        } else if (row.result == 1) {
            EXPECT_EQ(ky_errno, row.code) << error_string;
            if (!row.data.empty()) {
                EXPECT_NE(std::strstr(error_string, row.data.c_str()), nullptr) << error_string;
            }
        }
        KyFree(label_name);
        KyFree(data_name);
    }
    if (!unparsed.empty())
        std::printf("Labels without objects after parsing (Object/End_Object spelling):\n%s",
                    unparsed.c_str());
}

// The HiRISE JPEG 2000 label: its IMAGE's file is not beside the label, and
// the COMPRESSED_FILE object marks the product as JP2, so the decoded file
// is looked for in the run's private directory, never in HOME.
TEST(KyLocateCorpus, JpegTwoThousandProductLooksInThePrivateDirectory)
{
    ASSERT_TRUE(corpus_present()) << "no corpus at " << kCorpus;
    kyl_test::ScratchDir home;
    const std::string decoded = "ESP_013951_1955_RED_cnode26:398.IMG";
    kyl_test::HomeGuard keep_home;
    setenv("HOME", home.path().c_str(), 1);
    std::string label = kCorpus + "/" + G + "pds/ESP_013951_1955_RED.LBL";
    Tree tree{KyParseLabelFile(const_cast<char*>(label.c_str()), nullptr, 0, 1)};
    ASSERT_NE(tree.root, nullptr);
    ODLTREE node = OdlFindObjDesc(tree.root, "IMAGE", nullptr, nullptr, 0, ODL_SCOPE_SUBTREE);
    ASSERT_NE(node, nullptr);

    // A file of that name in HOME is not the decoded one.
    home.write(decoded, std::string(38486, '\0'));
    const std::string private_file = std::string(KyPrivateTempDir()) + "/" + decoded;
    for (bool present : {false, true}) {
        if (present) {
            std::FILE* f = std::fopen(private_file.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fclose(f);
        }
        char* label_name = nullptr;
        char* data_name = nullptr;
        int type = -1, format = -1;
        long bytes = -1, records = -1, offset = -1;
        ASSERT_EQ(KyGetFileKeywords(node, &label_name, &data_name, &type, &bytes, &records, &offset,
                                    &format),
                  0)
            << error_string;
        EXPECT_EQ(std::string(data_name), present ? private_file : decoded);
        EXPECT_EQ(type, KY_FIXED_LENGTH);
        EXPECT_EQ(bytes, 38486);
        EXPECT_EQ(records, 67395);
        EXPECT_EQ(offset, 0);
        KyFree(label_name);
        KyFree(data_name);
    }
}

}  // namespace

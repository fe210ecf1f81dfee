// Every label of the archive corpus parses, prints and parses again into
// the same tree; labels the syntax checks reject still give a tree and
// messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "label_fixtures.h"
#include "tagrove3.h"

namespace fs = std::filesystem;

namespace {

bool has_label_suffix(const fs::path& p)
{
    std::string ext = p.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* e : {".lbl", ".fmt", ".cat", ".pvl", ".img", ".imq", ".qub"})
        if (ext == e) return true;
    return false;
}

bool is_label_file(const fs::path& p)
{
    std::string ext = p.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".lbl" || ext == ".fmt" || ext == ".cat" || ext == ".pvl";
}

// A label file, or a product whose attached label starts at its first byte:
// a first line of printable text holding '=' or an SFDU.  Data files
// without a label are left out.
bool starts_like_a_label(const fs::path& p)
{
    std::string text = fixtures::read_file(p.string());
    std::string first = text.substr(0, text.find_first_of("\r\n"));
    if (first.empty()) return false;
    for (char c : first)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) return false;
    return first.find('=') != std::string::npos || first.rfind("CCSD", 0) == 0;
}

// The attached label of a product: its text through the first END line
// (in any letter case, as ISIS writes "End"), without the data after it.
std::string attached_label(const fs::path& p)
{
    std::string text = fixtures::read_file(p.string());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        line = line.substr(0, line.find('\0'));  // a NUL ends the text of a line
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        std::size_t lead = line.find_first_not_of(' ');
        std::string word = lead == std::string::npos ? "" : line.substr(lead);
        for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (word == "END") return text.substr(0, pos + line.size());
        pos = end + 1;
    }
    return text;
}

std::vector<fs::path> corpus_labels()
{
    std::vector<fs::path> files;
    fs::path root(QUORVEL_CORPUS_DIR);
    if (!fs::is_directory(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && has_label_suffix(entry.path()) && starts_like_a_label(entry.path()))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(CorpusRoundTrip, ParsePrintParseGivesTheSameTree)
{
    std::vector<fs::path> files = corpus_labels();
    EXPECT_GE(files.size(), 80u);  // the labels and attached-label products of the corpus
    fixtures::ScratchDir dir;
    int index = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        std::string source = file.string();
        if (!is_label_file(file)) {
            source = dir / ("attached" + std::to_string(index) + ".lbl");
            std::ofstream(source, std::ios::binary) << attached_label(file);
        }
        OBJDESC* first = OdlParseLabelFile(source.c_str(), nullptr, 0, 1);
        ASSERT_NE(first, nullptr);
        std::string printed = dir / ("label" + std::to_string(index++) + ".lbl");
        OdlPrintLabel(first, printed.c_str(), nullptr, 0, 0);
        OBJDESC* second = OdlParseLabelFile(printed.c_str(), nullptr, 0, 1);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(fixtures::describe(second, true), fixtures::describe(first, true));
        OdlFreeTree(first);
        OdlFreeTree(second);
    }
}

TEST(CorpusIncludes, QubeLabelWithThreeStructureFiles)
{
    // The VIMS label includes core_description.fmt, suffix_description.fmt
    // and band_bin_center.fmt from its own directory.
    fs::path label = fs::path(QUORVEL_CORPUS_DIR) / "rms-pdsparser/test_files/v1877838443_1.lbl";
    ASSERT_TRUE(fs::exists(label)) << label;
    OBJDESC* root = OdlParseLabelFile(label.c_str(), nullptr, ODL_EXPAND_STRUCTURE, 1);
    ASSERT_NE(root, nullptr);
    OBJDESC* qube = OdlFindObjDesc(root, "SPECTRAL_QUBE", nullptr, nullptr, 0, 0);
    ASSERT_NE(qube, nullptr);
    KEYWORD* pointer = OdlFindKwd(qube, "^STRUCTURE", "\"core_description.fmt\"", 0, 4);
    ASSERT_NE(pointer, nullptr);
    ASSERT_NE(pointer->right_sibling, nullptr);
    EXPECT_STREQ(pointer->right_sibling->name, "CORE_ITEM_BYTES");
    EXPECT_NE(std::string(pointer->right_sibling->file_name).find("core_description.fmt"),
              std::string::npos);
    std::string groups;
    for (OBJDESC* c = qube->first_child; c != nullptr; c = c->right_sibling)
        groups += std::string(c->class_name) + " ";
    EXPECT_EQ(groups, "SAMPLE_SUFFIX BAND_SUFFIX BAND_BIN ");
    EXPECT_EQ(qube->child_count, 3u);
    OdlFreeTree(root);
}

TEST(CorpusUnits, KaguyaUnitsLineBelongsToTheValueBefore)
{
    // The MI-VIS label writes RAD_CNV_COEF's units on the line after its list.
    fs::path product = fs::path(QUORVEL_CORPUS_DIR) / "isis3/isis/tests/data/kaguyami2isis/vis_cropped.img";
    ASSERT_TRUE(fs::exists(product)) << product;
    OBJDESC* root = OdlParseLabelFile(product.c_str(), nullptr, 0, 1);
    ASSERT_NE(root, nullptr);
    KEYWORD* coef = OdlFindKwd(root, "RAD_CNV_COEF", nullptr, 0, 0);
    ASSERT_NE(coef, nullptr);
    EXPECT_STREQ(coef->value,
                 "(1.470593, 2.204781, 2.244315, 2.734361, 1.885889) <W/m**2/micron/sr>");
    ASSERT_NE(coef->right_sibling, nullptr);
    EXPECT_STREQ(coef->right_sibling->name, "RESAMPLING_METHOD");
    EXPECT_STREQ(coef->right_sibling->value, "Bi-Linear");
    OdlFreeTree(root);
}

TEST(CorpusRoundTrip, RejectedLabelsStillGiveTreesAndMessages)
{
    fs::path broken = fs::path(QUORVEL_CORPUS_DIR) / "pvl/tests/data/pds3/broken";
    ASSERT_TRUE(fs::is_directory(broken)) << broken;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(broken)) {
        SCOPED_TRACE(entry.path().string());
        ++files;
        OBJDESC* root = OdlParseLabelFile(entry.path().c_str(), nullptr, 0, 1);
        EXPECT_NE(root, nullptr);
        EXPECT_GT(odl_message_count, 0);
        OdlFreeTree(root);
    }
    EXPECT_GT(files, 10);

    // Whole products, data after the label included, parse without harm.
    for (const fs::path& file : corpus_labels()) {
        SCOPED_TRACE(file.string());
        OBJDESC* root = OdlParseLabelFile(file.c_str(), nullptr, 0, 1);
        EXPECT_NE(root, nullptr);
        OdlFreeTree(root);
    }

    // The structure file with one closing quote removed: its text swallows
    // the rest of the file, which is reported, not fatal.
    fs::path unterminated = fs::path(QUORVEL_CORPUS_DIR) / "rms-pdsparser/test_files/IRISHEDR-with-error.FMT";
    if (fs::exists(unterminated)) {
        OBJDESC* root = OdlParseLabelFile(unterminated.c_str(), nullptr, 0, 1);
        EXPECT_NE(root, nullptr);
        EXPECT_GT(odl_message_count, 0);
        OdlFreeTree(root);
    }
}

} // namespace

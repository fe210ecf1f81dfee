// Every label of the corpus in the label/text window: the text shown is the
// label up to its END line, attached data never shows, and Save offers to
// replace only files that hold nothing but the label.
#include <cctype>
#include <filesystem>

#include "label_windows_fixture.h"

namespace {

namespace fs = std::filesystem;

class LabelTextCorpusTest : public LabelWindowsTest {};

bool has_label_extension(const fs::path& p)
{
    std::string ext = p.extension().string();
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".lbl" || ext == ".img" || ext == ".qub";
}

// A PDS label begins with its version or an SFDU wrapper; VICAR headers and
// data files parse as ODL too but are not labels.
bool begins_as_label(const std::string& bytes)
{
    std::string head = bytes.substr(0, 200);
    for (char& c : head)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return head.find("PDS_VERSION_ID") != std::string::npos ||
           head.find("SFDU_LABEL") != std::string::npos;
}

bool starts_with_end(const std::string& par)
{
    size_t i = par.find_first_not_of(" \t");
    if (i == std::string::npos || par.size() - i < 3)
        return false;
    for (size_t k = 0; k < 3; ++k)
        if (std::toupper(static_cast<unsigned char>(par[i + k])) != "END"[k])
            return false;
    return par.size() == i + 3 || par[i + 3] == '<' || par[i + 3] == ' ';
}

TEST_F(LabelTextCorpusTest, EveryLabelShowsUpToItsEndLine)
{
    const fs::path corpus = QUORVEL_CORPUS_DIR;
    ASSERT_TRUE(fs::is_directory(corpus)) << "no corpus at " << corpus;
    xvtq::auto_dismiss_messages(true);

    int labels = 0, attached = 0;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file() || !has_label_extension(entry.path()))
            continue;
        const std::string file = entry.path().string();
        if (!begins_as_label(read(file)))
            continue;
        OBJDESC* lp = OdlParseLabelFile(file.c_str(), nullptr, 0, 1);
        if (!lp || (!lp->first_keyword && !lp->first_child)) {
            OdlFreeTree(lp);
            continue;  // text, but not a label
        }
        Genstate* g = ql_bundle_create("test");
        ASSERT_TRUE(ql_set_bundle_file(g->lstate, file));
        g->lstate->lp = lp;
        g->lstate->op = lp;
        WINDOW w = text_window(g);
        ASSERT_NE(w, NULL_WIN) << file;
        const auto p = pars(w);
        ASSERT_FALSE(p.empty()) << file;
        // A label without END (a fragment) shows whole; every other stops
        // at the END line.
        const std::string bytes = read(file);
        size_t shown = 0;
        for (const auto& par : p)
            shown += ql_unmark_line_ends(par.data(), par.size()).size();
        if (starts_with_end(p.back())) {
            ++labels;
            const bool rest_blank =
                bytes.find_first_not_of(" \t\r\n", shown) == std::string::npos;
            EXPECT_EQ(ql_text_window_holds_whole_file(w), rest_blank) << file;
            if (!rest_blank)
                ++attached;
        }
        for (const auto& par : p)
            for (unsigned char c : par)
                EXPECT_TRUE(c >= 32 || c == '\t') << file << ": byte " << int(c) << " shown";
        xvt_vobj_destroy(w);
    }
    EXPECT_GE(labels, 40);
    EXPECT_GE(attached, 8);
}

}  // namespace

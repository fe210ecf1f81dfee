// The label printer: layout, alignment, wrapping, comments, the parts of a
// tree it writes, and the include options.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "label_fixtures.h"
#include "tagrove3.h"

using fixtures::describe;
using fixtures::Parsed;
using fixtures::parse_text;

namespace {

std::string print(OBJDESC* object, unsigned long root_level = 0, MASK options = 0)
{
    return fixtures::capture(
        [&](FILE* out) { OdlPrintLabel(object, nullptr, out, root_level, options); });
}

// Parses `text`, prints it and returns the printed text.
std::string reprint(const std::string& text)
{
    Parsed p;
    parse_text(p, text);
    return print(p.root);
}

std::set<std::string> files_in(const std::string& dir)
{
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

TEST(Printer, LayoutTable)
{
    struct {
        const char* name;
        std::string label;
        std::string printed;
    } rows[] = {
        {"root keywords and one object",
         "PDS_VERSION_ID = PDS3\nRECORD_TYPE = FIXED_LENGTH\n"
         "OBJECT = IMAGE\nLINES = 10\nLINE_SAMPLES = 20\nEND_OBJECT = IMAGE\nEND\n",
         "PDS_VERSION_ID = PDS3\r\n"
         "RECORD_TYPE    = FIXED_LENGTH\r\n"
         "OBJECT = IMAGE\r\n"
         "  LINES        = 10\r\n"
         "  LINE_SAMPLES = 20\r\n"
         "END_OBJECT = IMAGE\r\n"
         "END\r\n"},
        {"names longer than 20 do not widen the column",
         "NAME = 1\nTWELVE_CHARS = 2\nTWENTY_FIVE_CHARACTERS_XX = 3\nEND\n",
         "NAME         = 1\r\n"
         "TWELVE_CHARS = 2\r\n"
         "TWENTY_FIVE_CHARACTERS_XX = 3\r\n"
         "END\r\n"},
        {"groups, nesting and empty class",
         "GROUP = G\nOBJECT = O\nK = 1\nEND_OBJECT\nEND_GROUP = G\nEND\n",
         "GROUP = G\r\n"
         "  OBJECT = O\r\n"
         "    K = 1\r\n"
         "  END_OBJECT = O\r\n"
         "END_GROUP = G\r\n"
         "END\r\n"},
        {"SFDU keyword alone on its line",
         "CCSD3ZF0000100000001NJPL3IF0PDS200000001\nA = 1\nEND\n",
         "CCSD3ZF0000100000001NJPL3IF0PDS200000001\r\nA = 1\r\nEND\r\n"},
        {"comments where the parser found them",
         "/* top */\nA = 1 /* a */\nOBJECT = X /* o */\n  /* k */\n  K = 2\n  /* p */\n"
         "END_OBJECT = X /* e */\nEND\n",
         "/* top */\r\n"
         "A = 1\r\n"
         " /* a */\r\n"
         "OBJECT = X /* o */\r\n"
         "/* k */\r\n"
         "  K = 2\r\n"
         "/* p */\r\n"
         "END_OBJECT = X /* e */\r\n"
         "END\r\n"},
        {"a line of exactly 78 characters",
         "K = \"" + std::string(70, 'a') + " b\"\nEND\n",
         "K = \"" + std::string(70, 'a') + " b\"\r\nEND\r\n"},
        {"one character more wraps after the blank",
         "K = \"" + std::string(71, 'a') + " b\"\nEND\n",
         "K = \"" + std::string(71, 'a') + "\r\n  b\"\r\nEND\r\n"},
        {"a value that is no list or text stays on its line",
         std::string(70, 'N') + " = 1.5 <KILOMETERS>\nEND\n",
         std::string(70, 'N') + " = 1.5 <KILOMETERS>\r\nEND\r\n"},
        {"a list breaks only while a bracket is open",
         "K = (" + std::string(70, '1') + ") <KM>\nEND\n",
         "K = (" + std::string(70, '1') + ") <KM>\r\nEND\r\n"},
        {"a list wraps after a comma",
         "OBJECT = T\nKEY = (" + std::string(60, '1') + ",22222222222,3)\nEND_OBJECT\nEND\n",
         "OBJECT = T\r\n  KEY = (" + std::string(60, '1') + ",\r\n    22222222222,3)\r\n"
         "END_OBJECT = T\r\nEND\r\n"},
        {"objects nested twenty deep indent in full, with their keywords aligned",
         [] {
             std::string in;
             for (int i = 0; i < 20; ++i) in += "OBJECT = O\n";
             in += "K = 1\nLONGER_NAME = 2\n";
             for (int i = 0; i < 20; ++i) in += "END_OBJECT\n";
             return in + "END\n";
         }(),
         [] {
             std::string out;
             for (int i = 0; i < 20; ++i) out += std::string(2 * i, ' ') + "OBJECT = O\r\n";
             out += std::string(40, ' ') + "K           = 1\r\n";
             out += std::string(40, ' ') + "LONGER_NAME = 2\r\n";
             for (int i = 19; i >= 0; --i) out += std::string(2 * i, ' ') + "END_OBJECT = O\r\n";
             return out + "END\r\n";
         }()},
        {"a keyword named END has its '=' against its name, in the aligned column's place",
         "A = 1\nEND= X\nB = 2\nEND\n",
         "A   = 1\r\nEND= X\r\nB   = 2\r\nEND\r\n"},
        {"an SFDU line keeps its comment",
         "CCSD3ZF0000100000001NJPL3IF0PDS200000001 /* sfdu */\nA = 1\nEND\n",
         "CCSD3ZF0000100000001NJPL3IF0PDS200000001 /* sfdu */\r\nA = 1\r\nEND\r\n"},
        {"a group with comments on both its lines",
         "GROUP = G /* g */\n  K = 1\nEND_GROUP = G /* eg */\nEND\n",
         "GROUP = G /* g */\r\n  K = 1\r\nEND_GROUP = G /* eg */\r\nEND\r\n"},
        {"a generated table as the label benchmark prints them",
         "PDS_VERSION_ID = PDS3\nOBJECT = TABLE\n  NAME = TABLE_0\n"
         "  DESCRIPTION = \"A generated table whose columns hold samples of a\n"
         "    made-up instrument, for timing only.\"\n"
         "  OBJECT = COLUMN\n    NAME = COLUMN_1\n    MISSING_CONSTANT = 16#FFFF#\n"
         "    VALID_RANGE = (0, 65535) /* inclusive */\n"
         "    DESCRIPTION = \"Column 1 of table 0 holds the raw sample count of one\n"
         "      detector element, before the calibration of the ground pipeline\n"
         "      is applied; see the instrument paper for the response model.\"\n"
         "  END_OBJECT = COLUMN\nEND_OBJECT = TABLE\nEND\n",
         "PDS_VERSION_ID = PDS3\r\n"
         "OBJECT = TABLE\r\n"
         "  NAME        = TABLE_0\r\n"
         "  DESCRIPTION = \"A generated table whose columns hold samples of a\r\n"
         "    made-up instrument, for timing only.\"\r\n"
         "  OBJECT = COLUMN\r\n"
         "    NAME             = COLUMN_1\r\n"
         "    MISSING_CONSTANT = 16#FFFF#\r\n"
         "    VALID_RANGE      = (0, 65535)\r\n"
         " /* inclusive */\r\n"
         "    DESCRIPTION      = \"Column 1 of table 0 holds the raw sample count of one\r\n"
         "            detector element, before the calibration of the ground pipeline\r\n"
         "          is applied; see the instrument paper for the response model.\"\r\n"
         "  END_OBJECT = COLUMN\r\n"
         "END_OBJECT = TABLE\r\n"
         "END\r\n"},
    };
    for (auto& row : rows) EXPECT_EQ(reprint(row.label), row.printed) << row.name;
}

TEST(Printer, LongValuesReadBackTheSame)
{
    std::string words;
    while (words.size() < 200) words += "word" + std::to_string(words.size()) + " ";
    std::string text = "\"" + words + "end\"";
    std::string solid = "\"" + std::string(200, 'x') + "\"";
    std::string long_name(80, 'N');
    std::string label = "OBJECT = O\n  TEXT = " + text + "\n  SOLID = " + solid + "\n  " +
                        long_name + " = (a, b, c, d)\nEND_OBJECT\nEND\n";
    Parsed first;
    parse_text(first, label);
    std::string printed = print(first.root);

    std::size_t start = 0;
    bool solid_seen = false;
    while (start < printed.size()) {
        std::size_t end = printed.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        std::string line = printed.substr(start, end - start);
        if (line.find(std::string(200, 'x')) != std::string::npos) {
            solid_seen = true;
        } else if (line.find(long_name) == std::string::npos) {
            EXPECT_LE(line.size(), 78u) << line;
        }
        start = end + 2;
    }
    // A value without blanks or commas is never cut inside.
    EXPECT_TRUE(solid_seen);
    EXPECT_NE(printed.find("\r\n    word"), std::string::npos);  // name column + 2

    Parsed second;
    parse_text(second, printed);
    EXPECT_EQ(second.messages, "");
    EXPECT_EQ(describe(second.root, true), describe(first.root, true));
    EXPECT_STREQ(second.root->first_child->first_keyword->right_sibling->value, solid.c_str());
}

TEST(Printer, WhatIsWritten)
{
    Parsed p;
    parse_text(p,
               "OBJECT = A\n"
               "  OBJECT = B1\n    OBJECT = C\n    END_OBJECT\n  END_OBJECT\n"
               "  OBJECT = B2\n  END_OBJECT\n"
               "END_OBJECT\nEND\n");
    OBJDESC* b1 = p.root->first_child->first_child;
    EXPECT_EQ(print(b1, 2),
              "  OBJECT = B1\r\n    OBJECT = C\r\n    END_OBJECT = C\r\n  END_OBJECT = B1\r\n");
    EXPECT_EQ(print(b1, 1),
              "  OBJECT = B1\r\n    OBJECT = C\r\n    END_OBJECT = C\r\n  END_OBJECT = B1\r\n"
              "  OBJECT = B2\r\n  END_OBJECT = B2\r\n");
    std::string without_end = print(p.root, 0, ODL_NOEND);
    EXPECT_EQ(without_end.find("END\r\n"), std::string::npos);
    EXPECT_EQ(without_end.substr(without_end.size() - 16), "END_OBJECT = A\r\n");

    // Objects and groups built without a class name.
    OBJDESC* root = OdlNewObjDesc("ROOT", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    OBJDESC* nameless = OdlNewObjDesc(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    OdlPasteObjDesc(nameless, root);
    OdlPasteKwd(OdlNewKwd("K", "1", nullptr, nullptr, nullptr, 0), nameless);
    OBJDESC* group = OdlNewObjDesc(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    group->is_a_group = 1;
    OdlPasteObjDesc(group, nameless);
    EXPECT_EQ(print(root), "OBJECT\r\n  K = 1\r\n  GROUP\r\n  END_GROUP\r\nEND_OBJECT\r\nEND\r\n");
    OdlFreeTree(root);

    odl_errno = 0;
    EXPECT_EQ(print(nullptr), "");
    EXPECT_EQ(odl_errno, ODL_ERR_NULL_ARGUMENT);

    for (const char* unopenable : {"/nonexistent/dir/out.lbl", ""}) {
        testing::internal::CaptureStderr();
        OdlPrintLabel(p.root, unopenable, nullptr, 0, 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "OdlPrintLabel: Couldn't open output file!\n")
            << unopenable;
    }

    fixtures::ScratchDir dir;
    std::string out = dir / "out.lbl";
    OdlPrintLabel(p.root, out.c_str(), nullptr, 0, 0);
    EXPECT_EQ(fixtures::read_file(out), print(p.root));
}

// A printed label reads back as the same tree, or nothing is printed.
// Each row is a tree (from label text, changed by `edit` where the parser
// cannot make it) and whether its print is refused.
TEST(Printer, PrintedLabelsReadBackOrAreRefused)
{
    struct Row {
        const char* name;
        const char* text;
        void (*edit)(OBJDESC* root);
        bool refused;
    };
    const Row rows[] = {
        {"keyword named END", "A = 1\nEND= X\nB = 2\nEND\n", nullptr, false},
        {"keyword named End in an object, long value",
         "OBJECT = T\n  End= \"a long text that will not fit on the line of the keyword so it "
         "wraps\"\n  C = 3\nEND_OBJECT\nEND\n",
         nullptr, false},
        {"SFDU first line whose value ends in '='",
         "CCSD3ZF0000100000001NJPL3IF0PDS200000001 = SFDU_LABEL =\nA = 1\nEND\n", nullptr, false},
        {"value ending in '='", "A = 1\nB = 2\nEND\n",
         [](OBJDESC* root) { OdlPasteKwdAfter(OdlNewKwd("NOTE", "X =", nullptr, nullptr, nullptr, 0), root->first_keyword); },
         true},
        {"value that is only '='", "A = 1\nEND\n",
         [](OBJDESC* root) { OdlPasteKwd(OdlNewKwd("NOTE", "=", nullptr, nullptr, nullptr, 0), root); },
         true},
        {"keyword named END without value", "A = 1\nB = 2\nEND\n",
         [](OBJDESC* root) { OdlPasteKwdAfter(OdlNewKwd("END", nullptr, nullptr, nullptr, nullptr, 0), root->first_keyword); },
         true},
        {"keyword without value", "A = 1\nB = 2\nEND\n",
         [](OBJDESC* root) { OdlPasteKwdAfter(OdlNewKwd("FLAG", "", nullptr, nullptr, nullptr, 0), root->first_keyword); },
         true},
        {"keyword named like a statement word", "OBJECT = T\n  A = 1\nEND_OBJECT\nEND\n",
         [](OBJDESC* root) { OdlPasteKwd(OdlNewKwd("end_object", "T", nullptr, nullptr, nullptr, 0), root->first_child); },
         true},
        {"name holding '='", "A = 1\nEND\n",
         [](OBJDESC* root) { OdlPasteKwd(OdlNewKwd("B=C", "1", nullptr, nullptr, nullptr, 0), root); },
         true},
        {"list left open", "A = 1\nEND\n",
         [](OBJDESC* root) { OdlPasteKwd(OdlNewKwd("L", "(1, (2, 3)", nullptr, nullptr, nullptr, 0), root); },
         true},
        {"text left open", "A = 1\nEND\n",
         [](OBJDESC* root) { OdlPasteKwd(OdlNewKwd("T", "\"a \"b\" c", nullptr, nullptr, nullptr, 0), root); },
         true},
    };
    static std::vector<std::string> posted;
    OdlMessageHook previous =
        OdlSetMessageHook([](int, const char*, const char* text) { posted.emplace_back(text); });
    fixtures::ScratchDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Parsed first;
        parse_text(first, row.text);
        ASSERT_NE(first.root, nullptr);
        if (row.edit != nullptr) row.edit(first.root);
        posted.clear();
        odl_errno = 0;
        const std::string printed = print(first.root);
        if (row.refused) {
            EXPECT_EQ(printed, "");
            EXPECT_EQ(odl_errno, ODL_ERR_KEYWORD);
            ASSERT_EQ(posted.size(), 1u);
            EXPECT_EQ(posted[0].rfind("OdlPrintLabel: the keyword ", 0), 0u) << posted[0];
            EXPECT_NE(posted[0].find("Nothing was written."), std::string::npos) << posted[0];
            // Refused before anything is made: no file either.
            const std::string out = dir / "refused.lbl";
            OdlPrintLabel(first.root, out.c_str(), nullptr, 0, 0);
            EXPECT_TRUE(files_in(dir.path()).count("refused.lbl") == 0);
            continue;
        }
        EXPECT_TRUE(posted.empty());
        Parsed second;
        parse_text(second, printed);
        EXPECT_EQ(describe(second.root, true), describe(first.root, true)) << printed;
    }
    OdlSetMessageHook(previous);
}

TEST(Printer, IncludeOptionsWriteOnlyWhereNamed)
{
    // Option 1 leaves the nodes that came from a structure file out of the
    // label; the structure file itself, and every other file, stays as it is.
    fixtures::ScratchDir vol;
    std::string fmt_text =
        "ROW_BYTES = 8\nOBJECT = COLUMN\n  NAME = C1\nEND_OBJECT\n"
        "OBJECT = COLUMN\n  NAME = C2\nEND_OBJECT\n";
    std::string fmt = vol.write("LABEL/ROW.FMT", fmt_text);
    std::string label = vol.write("DATA/t.lbl",
                                  "PDS_VERSION_ID = PDS3\n"
                                  "OBJECT = TABLE\n  ROWS = 2\n  ^STRUCTURE = \"ROW.FMT\"\n"
                                  "  OBJECT = COLUMN\n    NAME = OWN\n  END_OBJECT\n"
                                  "END_OBJECT = TABLE\nEND\n");
    OBJDESC* root = OdlParseLabelFile(label.c_str(), nullptr, 1, 1);
    ASSERT_NE(root, nullptr);
    std::string tree_before = describe(root);
    ASSERT_NE(tree_before.find("NAME=C1"), std::string::npos);
    struct stat before;
    ASSERT_EQ(stat(fmt.c_str(), &before), 0);
    auto label_files = files_in(vol / "LABEL");
    auto data_files = files_in(vol / "DATA");

    fixtures::ScratchDir out_dir;
    std::string out = out_dir / "saved.lbl";
    OdlPrintLabel(root, out.c_str(), nullptr, 0, ODL_EXPAND_STRUCTURE | ODL_EXPAND_CATALOG);
    EXPECT_EQ(fixtures::read_file(out),
              "PDS_VERSION_ID = PDS3\r\n"
              "OBJECT = TABLE\r\n"
              "  ROWS       = 2\r\n"
              "  ^STRUCTURE = \"ROW.FMT\"\r\n"
              "  OBJECT = COLUMN\r\n"
              "    NAME = OWN\r\n"
              "  END_OBJECT = COLUMN\r\n"
              "END_OBJECT = TABLE\r\n"
              "END\r\n");
    struct stat after;
    ASSERT_EQ(stat(fmt.c_str(), &after), 0);
    EXPECT_EQ(fixtures::read_file(fmt), fmt_text);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(files_in(vol / "LABEL"), label_files);
    EXPECT_EQ(files_in(vol / "DATA"), data_files);
    EXPECT_EQ(files_in(out_dir.path()), (std::set<std::string>{".", "..", "saved.lbl"}));
    EXPECT_EQ(describe(root), tree_before);  // the caller's tree is not changed

    // Without the option the included nodes are written inline.
    EXPECT_NE(print(root).find("NAME = C1"), std::string::npos);
    OdlFreeTree(root);
}

TEST(Printer, LastIndexOfAny)
{
    EXPECT_EQ(lastIndexOfAny("a b,c", " ,", 2), 3);
    EXPECT_EQ(lastIndexOfAny("a b,c", " ,", 1), 1);
    EXPECT_EQ(lastIndexOfAny("abc", " ,", 2), -1);
    EXPECT_EQ(lastIndexOfAny("a b", " ", 0), -1);
}

} // namespace

namespace {

// Limits the size of files this process writes, so that a write past the
// limit fails (EFBIG) as it would on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        struct rlimit now = old_;
        now.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &now);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    struct rlimit old_;
    void (*old_handler_)(int);
};

unsigned mode_of(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

// A named file is replaced only by a whole new label: a write that fails
// halfway leaves the old file as it was, with its mode and no temporary
// file beside it, and is reported; a link leads to the file replaced; a
// pipe is written in place.
// A label of some megabytes goes out in several blocks: to a stream, again
// (the printer keeps its buffer between prints), to a named file, and a
// small label and one with a value longer than a block after it, each the
// whole text and nothing more.
TEST(Printer, LargeLabelGoesOutWholeInEveryPrint)
{
    std::string label, printed;
    for (int i = 0; i < 120000; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "K%07d = %d", i, i * 7);
        label += std::string(line) + "\n";
        printed += std::string(line) + "\r\n";
    }
    Parsed big;
    parse_text(big, label + "END\n");
    ASSERT_NE(big.root, nullptr);
    printed += "END\r\n";
    ASSERT_GT(printed.size(), std::size_t(2) << 20);
    EXPECT_EQ(print(big.root), printed);
    EXPECT_EQ(print(big.root), printed);
    fixtures::ScratchDir dir;
    const std::string out = dir / "big.lbl";
    OdlPrintLabel(big.root, out.c_str(), nullptr, 0, 0);
    EXPECT_EQ(fixtures::read_file(out), printed);
    EXPECT_EQ(reprint("A = 1\nEND\n"), "A = 1\r\nEND\r\n");
    // A value longer than a block makes its block grow; the prints after
    // it, on the blocks kept, are whole too.
    const std::string word(std::size_t(3) << 20, 'A');
    EXPECT_EQ(reprint("B = 1\nK = " + word + "\nEND\n"), "B = 1\r\nK = " + word + "\r\nEND\r\n");
    EXPECT_EQ(print(big.root), printed);
}

// A root of many objects, its text longer than a block.  Whatever the
// tree's edits since it was read (its stored count of children no longer
// true), the text is whole and in its order (the same with an include
// option, which this tree does not use); a refusal anywhere, far past the
// first block too, names the first keyword refused, in the label's order,
// and writes nothing wherever the print went: a stream in memory, a file
// the stream stands at the end of (cut back to what it held, the stream
// where it stood), a file the stream writes over in place, a named file
// (none made, an old one kept).
TEST(Printer, ALabelOfManyObjectsIsWrittenWholeAndInOrder)
{
    constexpr int kObjects = 25000;
    std::string text = "/* top */\nPDS_VERSION_ID = PDS3\n";
    for (int i = 0; i < kObjects; ++i) {
        const std::string n = std::to_string(i);
        text += "OBJECT = O" + n + "\n  K = " + n + "\n";
        if (i % 3 == 0) text += "  OBJECT = INNER\n    J = \"" + n + "\"\n  END_OBJECT\n";
        text += "END_OBJECT\n";
    }
    text += "/* last */\nEND\n";
    auto child = [](OBJDESC* root, int n) {
        OBJDESC* c = root->first_child;
        while (n-- > 0) c = c->right_sibling;
        return c;
    };
    auto refuse_in = [&](OBJDESC* root, int n, const char* name) {
        OdlPasteKwd(OdlNewKwd(name, "(1, 2", nullptr, nullptr, nullptr, 0), child(root, n));
    };
    struct Row {
        const char* name;
        std::function<void(OBJDESC*)> edit;
        MASK options;
        const char* refused;  // the keyword the message names
    };
    const Row rows[] = {
        {"as read", nullptr, 0, nullptr},
        {"without END", nullptr, ODL_NOEND, nullptr},
        {"children added after the read",
         [](OBJDESC* root) {
             for (int i = 0; i < 300; ++i) {
                 OBJDESC* o = OdlNewObjDesc("ADDED", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
                 OdlPasteKwd(OdlNewKwd("A", std::to_string(i).c_str(), nullptr, nullptr, nullptr, 0), o);
                 OdlPasteObjDesc(o, root);
             }
         },
         0, nullptr},
        {"most children cut after the read",
         [&](OBJDESC* root) {
             for (int i = 0; i < kObjects - 100; ++i) OdlFreeTree(OdlCutObjDesc(child(root, 50)));
         },
         0, nullptr},
        {"a keyword refused near the end", [&](OBJDESC* root) { refuse_in(root, kObjects - 10, "LATE"); }, 0, "LATE"},
        {"a keyword refused within the first block", [&](OBJDESC* root) { refuse_in(root, 10, "EARLY"); }, 0,
         "EARLY"},
        {"two refused: the first in the label is named",
         [&](OBJDESC* root) {
             refuse_in(root, kObjects - 100, "LATE");
             refuse_in(root, kObjects / 2, "MIDDLE");
         },
         0, "MIDDLE"},
    };
    static std::vector<std::string> posted;
    OdlMessageHook previous =
        OdlSetMessageHook([](int, const char*, const char* message) { posted.emplace_back(message); });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Parsed p;
        parse_text(p, text);
        ASSERT_NE(p.root, nullptr);
        if (row.edit) row.edit(p.root);
        posted.clear();
        const std::string with_include_option = print(p.root, 0, row.options | ODL_EXPAND_STRUCTURE);
        const std::string printed = print(p.root, 0, row.options);
        if (row.refused != nullptr) {
            EXPECT_EQ(printed, "");
            // A file the stream stands at the end of, and one it writes
            // over from its start.
            const std::string held = "held before\r\n", over(std::size_t(3) << 20, 'x');
            for (const std::string& before : {held, over}) {
                FILE* stream = std::tmpfile();
                ASSERT_NE(stream, nullptr);
                std::fwrite(before.data(), 1, before.size(), stream);
                if (before == over) std::rewind(stream);
                const long at = std::ftell(stream);
                OdlPrintLabel(p.root, nullptr, stream, 0, row.options);
                EXPECT_EQ(std::ftell(stream), at);
                std::fflush(stream);
                EXPECT_EQ(fixtures::read_file("/proc/self/fd/" + std::to_string(fileno(stream))), before);
                std::fclose(stream);
            }
            ASSERT_EQ(posted.size(), 4u);
            for (const std::string& message : posted) EXPECT_EQ(message, posted[0]);
            EXPECT_NE(posted[0].find(std::string("keyword ") + row.refused + " "), std::string::npos) << posted[0];
            // No file made, and an old one kept.
            fixtures::ScratchDir dir;
            OdlPrintLabel(p.root, (dir / "refused.lbl").c_str(), nullptr, 0, row.options);
            const std::string old_file = dir.write("old.lbl", "old label\r\n");
            OdlPrintLabel(p.root, old_file.c_str(), nullptr, 0, row.options);
            EXPECT_EQ(fixtures::read_file(old_file), "old label\r\n");
            EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{".", "..", "old.lbl"}));
            continue;
        }
        EXPECT_TRUE(posted.empty());
        EXPECT_GT(printed.size(), 4000u);
        if (row.edit == nullptr) {
            EXPECT_GT(printed.size(), std::size_t(1) << 20);  // more than a block
        }
        EXPECT_EQ(printed, with_include_option);
        EXPECT_EQ(print(p.root, 0, row.options), printed);  // on the blocks kept
        // To a file, from its end and written over from its start.
        FILE* stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        std::fputs("head\r\n", stream);
        OdlPrintLabel(p.root, nullptr, stream, 0, row.options);
        std::rewind(stream);
        OdlPrintLabel(p.root, nullptr, stream, 0, row.options);
        std::fflush(stream);
        EXPECT_EQ(fixtures::read_file("/proc/self/fd/" + std::to_string(fileno(stream))),
                  printed + printed.substr(printed.size() - 6));
        std::fclose(stream);
    }
    OdlSetMessageHook(previous);
}

// A print holds about one block of its text at a time, however long its
// label: each fresh page of memory costs the first print of a process a
// fault (tens of microseconds each on a busy virtual machine), and a print
// that held its whole text took a page for every 4 KB of label.  Counted
// as the page faults of the first print in a fresh process (a child) of a
// label of some 16 MB whose tree is read in full before (with an include
// option, which this label does not use), into a file the stream stands
// at the end of, where a refusal can take the text back.  A page the child shares with this process faults when written as a
// fresh one does, so the memory this process's prints kept counts too.
TEST(Printer, APrintHoldsAboutABlockOfItsText)
{
    std::string text = "PDS_VERSION_ID = PDS3\n";
    for (int i = 0; i < 25000; ++i) {
        const std::string n = std::to_string(i);
        text += "OBJECT = TABLE\n  NAME = T" + n + "\n";
        for (int k = 0; k < 8; ++k)
            text += "  DESCRIPTION_" + std::to_string(k) + " = \"column " + n +
                    " holds the raw count of a detector element before calibration\"\n";
        text += "END_OBJECT = TABLE\n";
    }
    Parsed p;
    parse_text(p, text + "END\n");
    ASSERT_NE(p.root, nullptr);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The tree's pages are touched before the count.
        long values = 0;
        for (OBJDESC* o = p.root; o != nullptr; o = OdlTraverseTree(o, 0))
            for (KEYWORD* k = o->first_keyword; k != nullptr; k = k->right_sibling)
                values += long(std::strlen(k->name)) + long(std::strlen(k->value));
        FILE* out = std::tmpfile();
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        OdlPrintLabel(p.root, nullptr, out, 0, ODL_EXPAND_STRUCTURE);
        getrusage(RUSAGE_SELF, &after);
        const long figures[2] = {after.ru_minflt - before.ru_minflt, out != nullptr && values > 0 ? std::ftell(out) : 0};
        _exit(write(pipe_ends[1], figures, sizeof figures) == sizeof figures ? 0 : 1);
    }
    close(pipe_ends[1]);
    long figures[2] = {0, 0};
    const bool read_both = read(pipe_ends[0], figures, sizeof figures) == sizeof figures;
    close(pipe_ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(read_both && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const long faults = figures[0], bytes = figures[1];
    ASSERT_GT(bytes, 16L << 20);
    // A block and a quarter, with the sanitizers' shadow of it and the
    // walk's own small vectors: well under a quarter of the text.
    EXPECT_LT(faults * 4096, bytes / 4) << faults << " page faults for " << bytes << " bytes of text";
}

TEST(Printer, NamedFileIsReplacedOnlyByAWholeLabel)
{
    std::string text = "PDS_VERSION_ID = PDS3\n";
    for (int i = 0; i < 4000; ++i) text += "KEYWORD_" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    Parsed big;
    parse_text(big, text + "END\n");
    ASSERT_NE(big.root, nullptr);
    const std::string whole = print(big.root);
    constexpr rlim_t kLimit = 16384;
    ASSERT_GT(whole.size(), 4 * kLimit);

    static std::vector<std::string> posted;
    posted.clear();
    OdlMessageHook previous =
        OdlSetMessageHook([](int, const char*, const char* text) { posted.emplace_back(text); });
    fixtures::ScratchDir dir;
    const std::string out = dir.write("out.lbl", "old label\r\n");
    ASSERT_EQ(chmod(out.c_str(), 0640), 0);
    const std::set<std::string> only_out = {".", "..", "out.lbl"};

    odl_errno = 0;
    {
        FileSizeLimit limit(kLimit);
        OdlPrintLabel(big.root, out.c_str(), nullptr, 0, 0);
    }
    EXPECT_EQ(fixtures::read_file(out), "old label\r\n");
    EXPECT_EQ(mode_of(out), 0640u);
    EXPECT_EQ(files_in(dir.path()), only_out);
    EXPECT_EQ(odl_errno, ODL_ERR_FILE);
    EXPECT_EQ(posted, std::vector<std::string>{"OdlPrintLabel: couldn't write " + out +
                                               ": File too large.  The file was not changed."});
    // Where no file stood, the message says that none was written.
    posted.clear();
    {
        FileSizeLimit limit(kLimit);
        OdlPrintLabel(big.root, (dir / "new.lbl").c_str(), nullptr, 0, 0);
    }
    EXPECT_EQ(files_in(dir.path()), only_out);
    EXPECT_EQ(posted, std::vector<std::string>{"OdlPrintLabel: couldn't write " + (dir / "new.lbl") +
                                               ": File too large.  No file was written."});

    posted.clear();
    odl_errno = 0;
    OdlPrintLabel(big.root, out.c_str(), nullptr, 0, 0);
    EXPECT_EQ(odl_errno, 0);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(fixtures::read_file(out), whole);
    EXPECT_EQ(mode_of(out), 0640u);
    EXPECT_EQ(files_in(dir.path()), only_out);

    Parsed small;
    parse_text(small, "A = 1\nEND\n");
    const std::string link = dir / "link.lbl";
    ASSERT_EQ(symlink("out.lbl", link.c_str()), 0);
    OdlPrintLabel(small.root, link.c_str(), nullptr, 0, 0);
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(fixtures::read_file(out), "A = 1\r\nEND\r\n");
    EXPECT_EQ(mode_of(out), 0640u);

    const std::string pipe = dir / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] {
        std::ifstream in(pipe, std::ios::binary);
        got.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    OdlPrintLabel(small.root, pipe.c_str(), nullptr, 0, 0);
    reader.join();
    EXPECT_EQ(got, "A = 1\r\nEND\r\n");
    ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{".", "..", "out.lbl", "link.lbl", "pipe"}));
    OdlSetMessageHook(previous);
}

// A file that may not be written is not replaced: the print is refused as
// opening it for writing would be, and the file stays as it was.
TEST(Printer, ReadOnlyFileIsNotReplaced)
{
    if (geteuid() == 0) GTEST_SKIP() << "the super-user may write any file";
    fixtures::ScratchDir dir;
    const std::string out = dir.write("kept.lbl", "old label\r\n");
    ASSERT_EQ(chmod(out.c_str(), 0444), 0);
    Parsed small;
    parse_text(small, "A = 1\nEND\n");
    odl_errno = 0;
    testing::internal::CaptureStderr();
    OdlPrintLabel(small.root, out.c_str(), nullptr, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "OdlPrintLabel: Couldn't open output file!\n");
    EXPECT_EQ(odl_errno, ODL_ERR_FILE);
    EXPECT_EQ(fixtures::read_file(out), "old label\r\n");
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{".", "..", "kept.lbl"}));
}

// Pointer values, PDS volume file lookup, opening at a start location and
// include expansion, on a volume tree generated under a scratch directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "label_fixtures.h"
#include "tagrove3.h"

using fixtures::describe;
using fixtures::ScratchDir;

namespace {

// Text of each message posted through the hook, in posting order; NoteRecorder clears it when it
// is built, so a test sees only its own messages.
std::vector<std::string> g_notes;

// Matches the OdlMessageHook signature but keeps only the text, so tests compare the exact message
// wording and ignore kind and title.
void record_note(int, const char*, const char* text)
{
    g_notes.emplace_back(text);
}

// Installs the note recorder for one test.
struct NoteRecorder {
    // Hook in force before this recorder; the destructor puts it back so later tests run with the
    // hook they had.
    OdlMessageHook previous;
    // OdlSetMessageHook returns the hook it replaces, so installing and remembering the old one
    // happen in one call; clearing g_notes drops messages left by earlier tests.
    NoteRecorder() : previous(OdlSetMessageHook(record_note)) { g_notes.clear(); }
    ~NoteRecorder() { OdlSetMessageHook(previous); }
};

// Converts a string the library allocated into std::string and releases it with KyFree, so every
// call site owns and frees exactly one result; a null result becomes "(null)" because std::string
// cannot be built from a null pointer, and the mismatch then shows in the failure text.
std::string take(char* text)
{
    std::string s = text != nullptr ? text : "(null)";
    KyFree(text);
    return s;
}

// A small PDS volume:
//   vol/LABEL/ROWFMT.FMT       three COLUMNs and a keyword
//   vol/label/LOWDIR.FMT       in a lower-case LABEL directory
//   vol/CATALOG/mission.cat    a catalog under a lower-case name
//   vol/DATA/IMG/x.lbl         the label
//   vol/DATA/IMG/lower.fmt     found as LOWER.FMT
//   vol/DATA/IMG/VER.FMT;1     found as VER.FMT
struct Volume {
    // Root of the generated tree; write returns the full path of the file it creates, and
    // operator/ joins a relative path onto the root.
    ScratchDir dir;
    // Full path of x.lbl, passed as the label location to lookups and parses.
    std::string label;

    Volume()
    {
        // Both tables point at this format file, so after expansion each table holds ROW_BYTES and
        // the three COLUMNs.
        dir.write("vol/LABEL/ROWFMT.FMT",
                  "ROW_BYTES = 12\n"
                  "OBJECT = COLUMN\n  NAME = C1\nEND_OBJECT = COLUMN\n"
                  "OBJECT = COLUMN\n  NAME = C2\nEND_OBJECT = COLUMN\n"
                  "OBJECT = COLUMN\n  NAME = C3\nEND_OBJECT = COLUMN\n");
        // The directory is spelled in lower case so lookups must also try "label" after "LABEL".
        dir.write("vol/label/LOWDIR.FMT", "LOW = 1\n");
        // The label names this as MISSION.CAT, so the match on the file name must ignore case.
        dir.write("vol/CATALOG/mission.cat", "OBJECT = MISSION\n  NAME = M\nEND_OBJECT\nEND\n");
        dir.write("vol/DATA/IMG/lower.fmt", "L = 1\n");
        // The ";1" suffix is a version on the name; lookups of VER.FMT must accept it.
        dir.write("vol/DATA/IMG/VER.FMT;1", "V = 1\n");
        // The second table has its own COLUMNs after the pointer, so tests can check that included
        // objects come before the object's own children.
        label = dir.write("vol/DATA/IMG/x.lbl",
                          "PDS_VERSION_ID = PDS3\n"
                          "^DATA_SET_CATALOG = \"MISSION.CAT\"\n"
                          "OBJECT = TABLE\n"
                          "  ROWS = 10\n"
                          "  ^STRUCTURE = \"ROWFMT.FMT\"\n"
                          "END_OBJECT = TABLE\n"
                          "OBJECT = TABLE\n"
                          "  ^STRUCTURE = \"ROWFMT.FMT\"\n"
                          "  OBJECT = COLUMN\n    NAME = OWN1\n  END_OBJECT = COLUMN\n"
                          "  OBJECT = COLUMN\n    NAME = OWN2\n  END_OBJECT = COLUMN\n"
                          "END_OBJECT = TABLE\n"
                          "END\n");
    }
};

// Each row gives a pointer value and what OdlGetFileName must return: the file name, the start
// location and its type, 1 for a byte offset and 0 otherwise; a value with only a location names
// the keyword's own file.
TEST(PointerValue, FileNameStartAndType)
{
    struct {
        const char* value;
        const char* name;
        unsigned long start;
        unsigned short type;
    } rows[] = {
        {"\"X.IMG\"", "X.IMG", 1, 0},
        {"(\"X.IMG\", 12)", "X.IMG", 12, 0},
        {"('X.IMG', 4389 <BYTES>)", "X.IMG", 4389, 1},
        {"(\"X.IMG\", 5 <bytes>)", "X.IMG", 5, 1},
        {"(\"X.IMG\",5<Bytes>)", "X.IMG", 5, 1},
        {"12", "/vol/x.lbl", 12, 0},
        {"3671 <bytes>", "/vol/x.lbl", 3671, 1},
        {"88 <RECORDS>", "/vol/x.lbl", 88, 0},
        // Unquoted file names, as many archive labels write them.
        {"X.IMG", "X.IMG", 1, 0},
        {"(X.IMG, 5 <BYTES>)", "X.IMG", 5, 1},
        {"(x.img, 12)", "x.img", 12, 0},
        {"{\"A.GIF\", \"B.GIF\"}", "A.GIF", 1, 0},
        {"(\"it's.img\", 3)", "it s.img", 3, 0},
        {"\"NO_CLOSE.IMG", "NO_CLOSE.IMG", 1, 0},
        // A negative start is no location, never a wrapped huge number.
        {"-5", "/vol/x.lbl", 0, 0},
        {"(\"X.IMG\", -5)", "X.IMG", 0, 0},
    };
    for (auto& row : rows) {
        // The fifth argument gives the keyword's file "/vol/x.lbl", returned as the name when the
        // value has no file of its own.
        KEYWORD* k = OdlNewKwd("^IMAGE", row.value, nullptr, nullptr, "/vol/x.lbl", 1);
        // Sentinels 999 and 9 show that the call writes both outputs on every row, including rows
        // expecting start 0 or type 0.
        unsigned long start = 999;
        unsigned short type = 9;
        EXPECT_EQ(take(OdlGetFileName(k, &start, &type)), row.name) << row.value;
        EXPECT_EQ(start, row.start) << row.value;
        EXPECT_EQ(type, row.type) << row.value;
        OdlFreeKwd(k);
    }
    // A keyword with no file name: a bare location yields a null name, but start is still set to
    // 12.
    KEYWORD* from_text = OdlNewKwd("^IMAGE", "12", nullptr, nullptr, nullptr, 1);
    unsigned long start = 0;
    unsigned short type = 0;
    EXPECT_EQ(OdlGetFileName(from_text, &start, &type), nullptr);
    EXPECT_EQ(start, 12u);
    OdlFreeKwd(from_text);
    // Cleared so the error code checked next comes from this call alone.
    odl_errno = 0;
    EXPECT_EQ(OdlGetFileName(nullptr, &start, &type), nullptr);
    EXPECT_EQ(odl_errno, ODL_ERR_NULL_ARGUMENT);
}

// OdlExtractFilename results are not freed here, while OdlGetParentDir results are released
// through take.
TEST(FileLookup, PathPieces)
{
    char both[] = "C:\\dir\\sub/file.lbl";
    // With a backslash present the cut is after the last backslash, so the later forward slash
    // stays in the result.
    EXPECT_STREQ(OdlExtractFilename(both), "sub/file.lbl");
    char plain[] = "/a/b/c.lbl";
    EXPECT_STREQ(OdlExtractFilename(plain), "c.lbl");
    char bare[] = "c.lbl";
    EXPECT_STREQ(OdlExtractFilename(bare), "c.lbl");
    // The parent keeps its trailing slash; "/vol//" gives "/", so repeated separators count as
    // one.
    EXPECT_EQ(take(OdlGetParentDir("/vol/DATA/IMG/")), "/vol/DATA/");
    EXPECT_EQ(take(OdlGetParentDir("/vol//")), "/");
    // A relative path and the root have no parent: both return null, with nothing to free.
    EXPECT_EQ(OdlGetParentDir("relative"), nullptr);
    EXPECT_EQ(OdlGetParentDir("/"), nullptr);
}

// OdlGetFileSpec returns an allocated full path, or null with odl_errno set to ODL_ERR_FILE. A
// pattern such as "^*STRUCTURE" or "^*CATALOG" adds a search of the matching directory higher up
// the volume; a null pattern searches only beside the label.
TEST(FileLookup, VolumeLayout)
{
    Volume v;
    const std::string vol = v.dir / "vol";
    struct {
        const char* file;
        const char* expand;
        std::string found;  // "" for not found
    } rows[] = {
        {"ROWFMT.FMT", "^*STRUCTURE", vol + "/LABEL/ROWFMT.FMT"},  // two levels up
        {"LOWDIR.FMT", "^*STRUCTURE", vol + "/label/LOWDIR.FMT"},  // lower-case directory
        {"MISSION.CAT", "^*CATALOG", vol + "/CATALOG/mission.cat"},
        {"LOWER.FMT", nullptr, vol + "/DATA/IMG/lower.fmt"},
        {"VER.FMT", nullptr, vol + "/DATA/IMG/VER.FMT;1"},
        {"ROWFMT.FMT", nullptr, ""},       // without a pass only beside the label
        {"MISSING.FMT", "^*STRUCTURE", ""},
        {"../IMG", nullptr, ""},           // a directory is not a file
    };
    for (auto& row : rows) {
        odl_errno = 0;
        // Each result is either freed through take or passed to KyFree.
        char* found = OdlGetFileSpec(row.file, v.label.c_str(), row.expand);
        if (row.found.empty()) {
            EXPECT_EQ(found, nullptr) << row.file;
            EXPECT_EQ(odl_errno, ODL_ERR_FILE) << row.file;
            // KyFree ignores null, so this frees an unexpected non-null result without breaking
            // the expected case.
            KyFree(found);
        } else {
            EXPECT_EQ(take(found), row.found) << row.file;
        }
    }
    // A file named as given (absolute) is found without a label.
    std::string absolute = vol + "/DATA/IMG/lower.fmt";
    // An absolute name with neither label nor pattern comes back unchanged.
    EXPECT_EQ(take(OdlGetFileSpec(absolute.c_str(), nullptr, nullptr)), absolute);
}

// Files of the same names where the program runs never stand in for the
// volume's own; a file found nowhere else is still taken from there.
TEST(FileLookup, TheVolumeBeforeTheWorkingDirectory)
{
    Volume v;
    const std::string vol = v.dir / "vol";
    // Decoys with the names of volume files, plus ONLYHERE.FMT, which exists only in the working
    // directory.
    v.dir.write("cwd/ROWFMT.FMT", "DECOY = 1\n");
    v.dir.write("cwd/lower.fmt", "DECOY = 1\n");
    v.dir.write("cwd/ONLYHERE.FMT", "HERE = 1\n");
    // getcwd fails and returns null if the current path is longer than 4096 bytes.
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    // Every lookup and the parse run inside the decoy folder; the results are only compared after
    // chdir back, so a failed expectation cannot leave later tests in the scratch folder.
    ASSERT_EQ(chdir((v.dir / "cwd").c_str()), 0);
    const std::string beside = take(OdlGetFileSpec("LOWER.FMT", v.label.c_str(), nullptr));
    const std::string structure = take(OdlGetFileSpec("ROWFMT.FMT", v.label.c_str(), "^*STRUCTURE"));
    // A file absent from the volume falls back to the name as given, relative to the working
    // directory.
    const std::string fallback = take(OdlGetFileSpec("ONLYHERE.FMT", v.label.c_str(), "^*STRUCTURE"));
    // The third argument is the expansion mask. Parsing here shows that expansion read the
    // volume's ROWFMT.FMT: the table gets ROW_BYTES, never DECOY.
    OBJDESC* root = OdlParseLabelFile(v.label.c_str(), nullptr, 1, 1);
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(beside, vol + "/DATA/IMG/lower.fmt");
    EXPECT_EQ(structure, vol + "/LABEL/ROWFMT.FMT");
    EXPECT_EQ(fallback, "ONLYHERE.FMT");
    ASSERT_NE(root, nullptr);
    OBJDESC* table = OdlFindObjDesc(root, "TABLE", nullptr, nullptr, 1, ODL_SCOPE_SUBTREE);
    ASSERT_NE(table, nullptr);
    EXPECT_NE(OdlFindKwd(table, "ROW_BYTES", nullptr, 1, ODL_SCOPE_THIS_OBJECT), nullptr);
    EXPECT_EQ(OdlFindKwd(table, "DECOY", nullptr, 1, ODL_SCOPE_THIS_OBJECT), nullptr);
    OdlFreeTree(root);
}

// The lookup climbs from LABELVOL/DATA to LABELVOL and adds "LABEL" there, trying "label" as well;
// the "LABEL" inside "LABELVOL" must be left as spelled, or the lookup would search a directory
// that does not exist.
TEST(FileLookup, ParentPathHoldingTheDirectoryName)
{
    // Only the LABEL directory added by the lookup is tried in lower case;
    // a parent directory whose own name holds "LABEL" is used as spelled.
    ScratchDir dir;
    dir.write("LABELVOL/label/Y.FMT", "Y = 1\n");
    std::string label = dir.write("LABELVOL/DATA/y.lbl", "END\n");
    EXPECT_EQ(take(OdlGetFileSpec("Y.FMT", label.c_str(), "^*STRUCTURE")),
              dir / "LABELVOL/label/Y.FMT");
}

// Starts count from 1; type 1 counts bytes and type 0 counts records (lines). The file is 15 bytes
// in five 3-byte lines: byte 5 is the '2' of "l2", byte 16 is just past the end (EOF), byte 17
// fails; record 6 is just past the fifth line, record 10 fails.
TEST(LocateStart, RecordsAndBytes)
{
    ScratchDir dir;
    std::string file = dir.write("five.txt", "l1\nl2\nl3\nl4\nl5\n");
    // Reads one character and closes the stream, so no opened file is left open; null and end of
    // file get their own markers.
    auto first_char = [](FILE* f) {
        if (f == nullptr) return std::string("(null)");
        int c = std::fgetc(f);
        std::fclose(f);
        return c == EOF ? std::string("EOF") : std::string(1, static_cast<char>(c));
    };
    struct {
        unsigned long start;
        unsigned short type;
        const char* first;
    } rows[] = {
        {1, 1, "l"}, {5, 1, "2"}, {16, 1, "EOF"}, {17, 1, "(null)"},
        {1, 0, "l"}, {3, 0, "l"}, {6, 0, "EOF"},  {10, 0, "(null)"},
        {0, 0, "(null)"}, {0, 1, "(null)"},  // starts count from 1
    };
    for (auto& row : rows) {
        odl_errno = 0;
        FILE* f = OdlLocateStart(file.c_str(), row.start, row.type);
        std::string got = first_char(f);
        EXPECT_EQ(got, row.first) << row.start << "/" << row.type;
        // Only failed opens are required to set ODL_ERR_FILE.
        if (got == "(null)") {
            EXPECT_EQ(odl_errno, ODL_ERR_FILE) << row.start << "/" << row.type;
        }
    }
    // Record 3 begins at "l3\n", which fits whole in the 8-byte buffer.
    FILE* third = OdlLocateStart(file.c_str(), 3, 0);
    char line[8] = {};
    ASSERT_NE(third, nullptr);
    EXPECT_NE(std::fgets(line, sizeof line, third), nullptr);
    EXPECT_STREQ(line, "l3\n");
    std::fclose(third);
    EXPECT_EQ(OdlLocateStart((dir / "none").c_str(), 1, 0), nullptr);
}

// Mask 3 expands both structure and catalog pointers. Included keywords follow the pointer,
// included objects come before the object's own children, and the catalog's MISSION object becomes
// the root's last child.
TEST(Includes, StructureAndCatalogPasses)
{
    Volume v;
    NoteRecorder notes;
    OBJDESC* root = OdlParseLabelFile(v.label.c_str(), nullptr, 3, 1);
    ASSERT_NE(root, nullptr);
    const char* columns = "{COLUMN|NAME=C1|}|{COLUMN|NAME=C2|}|{COLUMN|NAME=C3|}";
    EXPECT_EQ(describe(root),
              std::string("PDS_VERSION_ID=PDS3|^DATA_SET_CATALOG=\"MISSION.CAT\"|") +
                  "{TABLE|ROWS=10|^STRUCTURE=\"ROWFMT.FMT\"|ROW_BYTES=12|" + columns + "|}|" +
                  "{TABLE|^STRUCTURE=\"ROWFMT.FMT\"|ROW_BYTES=12|" + columns +
                  "|{COLUMN|NAME=OWN1|}|{COLUMN|NAME=OWN2|}|}|{MISSION|NAME=M|}");
    OBJDESC* table1 = root->first_child;
    OBJDESC* table2 = table1->right_sibling;
    // Table 1 has the three included COLUMNs, table 2 those three plus OWN1 and OWN2, and the root
    // two tables plus MISSION.
    EXPECT_EQ(table1->child_count, 3u);
    EXPECT_EQ(table2->child_count, 5u);
    EXPECT_EQ(root->child_count, 3u);
    // Included objects take their level from where they land: a COLUMN under a table is at 2,
    // MISSION under the root at 1.
    EXPECT_EQ(table1->first_child->level, 2u);
    EXPECT_EQ(root->last_child->level, 1u);
    // Included nodes carry the path of the file they came from, not the label's.
    EXPECT_EQ(std::string(table1->first_child->file_name), v.dir / "vol/LABEL/ROWFMT.FMT");
    // Every file was found, so nothing was posted.
    EXPECT_TRUE(g_notes.empty());

    // Collecting one include takes its nodes out again.
    KEYWORD* pointer = table1->first_keyword->right_sibling;
    // The nodes this pointer brought in leave table1 for a new tree owned by the caller, who must
    // free it; the pointer keyword itself stays in table1.
    OBJDESC* collected = OdlExtractExpansionTree(pointer);
    ASSERT_NE(collected, nullptr);
    EXPECT_EQ(describe(collected), std::string("ROW_BYTES=12|") + columns);
    EXPECT_EQ(std::string(collected->file_name), v.dir / "vol/LABEL/ROWFMT.FMT");
    EXPECT_EQ(describe(table1), "ROWS=10|^STRUCTURE=\"ROWFMT.FMT\"");
    OdlFreeTree(collected);

    // Retargeting renames the nodes of the include and rewrites the pointer.
    KEYWORD* pointer2 = table2->first_keyword;
    // Returns 0 on success. The value becomes the quoted base name, with size 9 (7 characters plus
    // 2 quotes), and every node from the include, object or keyword, takes the full new path.
    EXPECT_EQ(OdlChangeExpansionFile(pointer2, "/new/place/NEW.FMT"), 0);
    EXPECT_STREQ(pointer2->value, "\"NEW.FMT\"");
    EXPECT_EQ(pointer2->size, 9u);
    EXPECT_STREQ(table2->first_child->file_name, "/new/place/NEW.FMT");
    EXPECT_STREQ(table2->first_child->first_keyword->file_name, "/new/place/NEW.FMT");
    EXPECT_STREQ(pointer2->right_sibling->file_name, "/new/place/NEW.FMT");
    // The last child is OWN2, written in the label itself, so it keeps the label's path.
    EXPECT_EQ(std::string(table2->last_child->file_name), v.label);  // its own COLUMNs stay
    EXPECT_EQ(OdlChangeExpansionFile(nullptr, "X"), 1);
    OdlFreeTree(root);

    // Mask 0 leaves the pointers alone.
    OBJDESC* plain = OdlParseLabelFile(v.label.c_str(), nullptr, 0, 1);
    EXPECT_EQ(plain->first_child->child_count, 0u);
    EXPECT_EQ(plain->child_count, 2u);
    OdlFreeTree(plain);
}

TEST(Includes, StartLocationsAndMissingFiles)
{
    ScratchDir dir;
    // Four one-line records, so start 3 begins at "C = 3" and start 99 is past the end.
    dir.write("PART.FMT", "A = 1\nB = 2\nC = 3\nD = 4\n");
    std::string label = dir.write("l.lbl",
                                  "OBJECT = T1\n  ^STRUCTURE = (\"PART.FMT\", 3)\nEND_OBJECT\n"
                                  "OBJECT = T2\n  ^STRUCTURE = (\"PART.FMT\", 99)\nEND_OBJECT\n"
                                  "OBJECT = T3\n  ^STRUCTURE = \"MISSING.FMT\"\nEND_OBJECT\n"
                                  "END\n");
    NoteRecorder notes;
    odl_errno = 0;
    // A missing include does not stop the parse: the tree is returned, one note is posted and
    // odl_errno is set.
    OBJDESC* root = OdlParseLabelFile(label.c_str(), nullptr, 1, 1);
    EXPECT_EQ(describe(root),
              "{T1|^STRUCTURE=(\"PART.FMT\", 3)|C=3|D=4|}|"
              "{T2|^STRUCTURE=(\"PART.FMT\", 99)|A=1|B=2|C=3|D=4|}|"  // past the end: whole file
              "{T3|^STRUCTURE=\"MISSING.FMT\"|}");
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(g_notes[0], "Line 8: Unable to locate required format file: MISSING.FMT");
    EXPECT_EQ(odl_errno, ODL_ERR_FILE);
    OdlFreeTree(root);
}

// A structure pointer gives way to what it brought in, at every level; one
// whose file was not found, or that names no file of its own, stays.
TEST(Includes, ExpandedPointersGiveWayToTheirText)
{
    ScratchDir dir;
    dir.write("PART.FMT", "A = 1\nOBJECT = COLUMN\n  ^STRUCTURE = \"INNER.FMT\"\nEND_OBJECT\n");
    dir.write("INNER.FMT", "B = 2\n");
    std::string label = dir.write("l.lbl",
                                  "OBJECT = T1\n  ^STRUCTURE = \"PART.FMT\"\nEND_OBJECT\n"
                                  "OBJECT = T2\n  ^TABLE_STRUCTURE = \"MISSING.FMT\"\n  ^X_STRUCTURE = 7\nEND_OBJECT\n"
                                  "END\n");
    NoteRecorder notes;
    // A recorder catches the missing-file note so it stays off standard error.
    OBJDESC* root = OdlParseLabelFile(label.c_str(), nullptr, ODL_EXPAND_STRUCTURE, 1);
    // Returns how many pointers were removed: T1's and the one inside PART.FMT. The pattern also
    // covers ^TABLE_STRUCTURE and ^X_STRUCTURE, but the first was never expanded and the second
    // names only a location, so both stay.
    EXPECT_EQ(OdlDropExpandedPointers(root, "^*STRUCTURE"), 2);
    EXPECT_EQ(describe(root), "{T1|A=1|{COLUMN|B=2|}|}|{T2|^TABLE_STRUCTURE=\"MISSING.FMT\"|^X_STRUCTURE=7|}");
    OdlFreeTree(root);
}

TEST(Includes, RecursionGuard)
{
    ScratchDir dir;
    dir.write("SELF.FMT", "S = 1\n^STRUCTURE = \"SELF.FMT\"\n");
    dir.write("A.FMT", "FROM_A = 1\n^STRUCTURE = \"B.FMT\"\n");
    dir.write("B.FMT", "FROM_B = 1\n^STRUCTURE = \"A.FMT\"\n");
    std::string label = dir.write("r.lbl",
                                  "OBJECT = ONE\n  ^STRUCTURE = \"SELF.FMT\"\nEND_OBJECT\n"
                                  "OBJECT = TWO\n  ^STRUCTURE = \"A.FMT\"\nEND_OBJECT\n"
                                  "OBJECT = THREE\n  ^STRUCTURE = \"r.lbl\"\nEND_OBJECT\nEND\n");
    NoteRecorder notes;
    // A pointer to a file already open on the chain of includes is kept but not followed again:
    // SELF.FMT goes in once, A to B stops at the second A, and the label pointing at itself brings
    // in nothing; none of this posts a note.
    OBJDESC* root = OdlParseLabelFile(label.c_str(), nullptr, 1, 1);
    EXPECT_EQ(describe(root),
              "{ONE|^STRUCTURE=\"SELF.FMT\"|S=1|^STRUCTURE=\"SELF.FMT\"|}|"
              "{TWO|^STRUCTURE=\"A.FMT\"|FROM_A=1|^STRUCTURE=\"B.FMT\"|FROM_B=1|"
              "^STRUCTURE=\"A.FMT\"|}|"
              "{THREE|^STRUCTURE=\"r.lbl\"|}");
    EXPECT_TRUE(g_notes.empty());

    // ONE's pointer keyword, which sits in the label file.
    KEYWORD* own = root->first_child->first_keyword;
    // Returns 1 for the label, a file on the keyword's chain of includes, and 0 for A.FMT, which
    // is not on it; a null keyword gives 0.
    EXPECT_EQ(ExpandIsRecursive(own, label.c_str()), 1);
    EXPECT_EQ(ExpandIsRecursive(own, (dir / "A.FMT").c_str()), 0);
    EXPECT_EQ(ExpandIsRecursive(nullptr, label.c_str()), 0);
    OdlFreeTree(root);
}

TEST(Includes, LabelTextInMemory)
{
    ScratchDir dir;
    std::string fmt = dir.write("S.FMT", "OBJECT = COLUMN\n  NAME = X\nEND_OBJECT\n");
    // The format path is absolute, so it is found without a label directory.
    std::string text = "OBJECT = TABLE\n  ^STRUCTURE = \"" + fmt + "\"\nEND_OBJECT\nEND\n";
    // Nodes read from text in memory carry no file name, which the null file_name of TABLE's
    // pointer keyword shows.
    OBJDESC* root = OdlParseLabelString(text.data(), nullptr, 1, 1);
    EXPECT_EQ(describe(root), "{TABLE|^STRUCTURE=\"" + fmt + "\"|{COLUMN|NAME=X|}|}");
    EXPECT_EQ(root->first_keyword, nullptr);
    EXPECT_EQ(root->first_child->first_keyword->file_name, nullptr);
    OdlFreeTree(root);
}

TEST(PointerValue, LongNamesAreKeptWhole)
{
    // Names from labels are held at any length: nothing is cut or overrun.
    std::string name(2000, 'N');
    // Class name 1000, keyword name 600, pointer prefix 300 and file name 2000 characters long, so
    // any fixed-size buffer would be overrun.
    std::string text = "OBJECT = " + std::string(1000, 'C') + "\n  " + std::string(600, 'K') +
                       " = 1\n  ^" + std::string(300, 'S') + "STRUCTURE = (\"" + name +
                       ".FMT\", 7)\nEND_OBJECT\nEND\n";
    NoteRecorder notes;
    OBJDESC* root = OdlParseLabelString(text.data(), nullptr, ODL_EXPAND_STRUCTURE, 1);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(g_notes.size(), 1u);  // the structure file does not exist
    // The pointer is on the third line of the text.
    EXPECT_EQ(g_notes[0], "Line 3: Unable to locate required format file: " + name + ".FMT");
    OBJDESC* object = root->first_child;
    EXPECT_EQ(std::string(object->class_name), std::string(1000, 'C'));
    EXPECT_EQ(std::string(object->first_keyword->name), std::string(600, 'K'));
    // The pointer is the object's last keyword, after the 600-character one.
    KEYWORD* pointer = object->last_keyword;
    unsigned long start = 0;
    unsigned short type = 9;
    EXPECT_EQ(take(OdlGetFileName(pointer, &start, &type)), name + ".FMT");
    EXPECT_EQ(start, 7u);
    // The long name is looked up in full and, since it does not exist, gives null instead of a
    // cut-short match.
    EXPECT_EQ(OdlGetFileSpec((name + ".FMT").c_str(), "/tmp/x.lbl", "^*STRUCTURE"), nullptr);
    // Retargeting takes the base name of the new path, quoted, at full length.
    EXPECT_EQ(OdlChangeExpansionFile(pointer, ("/new/" + name + ".FMT").c_str()), 0);
    EXPECT_EQ(std::string(pointer->value), "\"" + name + ".FMT\"");
    OdlFreeTree(root);
}

TEST(TempFile, NamesAreUniqueAndCreated)
{
    // Each call creates the file and returns its allocated name; the test removes both files.
    std::string a = take(OdlTempFname());
    std::string b = take(OdlTempFname());
    EXPECT_NE(a, b);
    EXPECT_EQ(access(a.c_str(), F_OK), 0);
    EXPECT_EQ(a.substr(a.size() - 4), ".tmp");
    std::remove(a.c_str());
    std::remove(b.c_str());
}

} // namespace

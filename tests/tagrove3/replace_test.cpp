// Files that go in place together: a data file and its label are put under
// their names both or neither.  A rename that fails after another file is
// already in place puts the other file's old contents back (or removes the
// new file where there was none), follows links as a single replacement
// does, and leaves no temporary or kept file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "label_fixtures.h"
#include "odl_replace.h"

namespace {

namespace fs = std::filesystem;
using fixtures::ScratchDir;

std::string read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> listing(const std::string& dir)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

bool write_new(OdlReplacement& r, const std::string& text)
{
    return r.open() && std::fwrite(text.data(), 1, text.size(), r.stream()) == text.size();
}

TEST(OdlReplacementTogether, AFailedRenamePutsTheFilesAlreadyInPlaceBack)
{
    struct Case {
        const char* name;
        bool first_exists;   // the first target holds an old file
        bool first_is_link;  // ... reached through a symbolic link
    } cases[] = {
        {"an old first file", true, false},
        {"no first file before", false, false},
        {"the first name a link to the old file", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        ASSERT_FALSE(dir.path().empty());
        const std::string first = dir / "p.dat", second = dir / "p.lbl";
        if (c.first_is_link) {
            dir.write("store/p.dat", "old data");
            fs::create_symlink("store/p.dat", first);
        } else if (c.first_exists) {
            dir.write("p.dat", "old data");
        }
        const std::vector<std::string> before = listing(dir.path());

        OdlReplacement a(first), b(second);
        ASSERT_TRUE(write_new(a, "new data"));
        ASSERT_TRUE(write_new(b, "new label"));
        // The second name becomes a directory after its file was started:
        // its rename fails once the first file is already in place.
        ASSERT_EQ(mkdir(second.c_str(), 0755), 0);
        dir.write("p.lbl/inside", "x");
        size_t failed = 9;
        EXPECT_FALSE(OdlReplacement::commit_all({&a, &b}, true, 0, &failed));
        EXPECT_EQ(failed, 1u);
        EXPECT_NE(b.error(), 0);

        if (c.first_exists) {
            EXPECT_EQ(read(first), "old data");
        } else {
            EXPECT_FALSE(fs::exists(first));
        }
        EXPECT_EQ(fs::is_symlink(first), c.first_is_link);
        std::vector<std::string> after = listing(dir.path());
        after.erase(std::remove(after.begin(), after.end(), "p.lbl"), after.end());
        EXPECT_EQ(after, before) << "a temporary or kept file was left";
        if (c.first_is_link) {
            EXPECT_EQ(listing(dir / "store"), std::vector<std::string>{"p.dat"});
        }
    }
}

// The rename of either new file fails while both old files are there (its
// temporary file is gone by then): both old files stay whole, and no second
// name of an old file, kept aside for the roll-back, is left in the folder.
TEST(OdlReplacementTogether, AFailedRenameOverAnOldFileLeavesTheFolderAsItWas)
{
    for (size_t failing : {0u, 1u}) {
        SCOPED_TRACE(failing == 0 ? "the data file's rename fails" : "the label's rename fails");
        ScratchDir dir;
        ASSERT_FALSE(dir.path().empty());
        const std::string first = dir.write("out.dat", std::string(3000, 'd')),
                          second = dir.write("out.lbl", "old label\n");
        const std::vector<std::string> before = listing(dir.path());

        OdlReplacement a(first), b(second);
        ASSERT_TRUE(write_new(a, "new data"));
        ASSERT_TRUE(write_new(b, "new label"));
        OdlReplacement* gone = failing == 0 ? &a : &b;
        ASSERT_EQ(unlink(gone->written_path().c_str()), 0);
        size_t failed = 9;
        EXPECT_FALSE(OdlReplacement::commit_all({&a, &b}, true, 0, &failed));
        EXPECT_EQ(failed, failing);
        EXPECT_EQ(gone->error(), ENOENT);
        EXPECT_EQ(read(first), std::string(3000, 'd'));
        EXPECT_EQ(read(second), "old label\n");
        EXPECT_EQ(listing(dir.path()), before) << "a kept or temporary file was left";
        struct stat st {};
        ASSERT_EQ(stat(first.c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 1u) << "the old data file has a second name";
    }
}

TEST(OdlReplacementTogether, AllGoInPlaceOrAFailedWriteStopsThemAll)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string first = dir.write("p.dat", "old data"), second = dir.write("p.lbl", "old label");
    ASSERT_EQ(chmod(first.c_str(), 0640), 0);
    {
        // A writer's failure: neither file changes.
        OdlReplacement a(first), b(second);
        ASSERT_TRUE(write_new(a, "new data"));
        ASSERT_TRUE(write_new(b, "new label"));
        EXPECT_FALSE(OdlReplacement::commit_all({&a, &b}, false, ENOSPC));
        EXPECT_EQ(read(first), "old data");
        EXPECT_EQ(read(second), "old label");
        EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"p.dat", "p.lbl"}));
    }
    OdlReplacement a(first), b(second);
    ASSERT_TRUE(write_new(a, "new data"));
    ASSERT_TRUE(write_new(b, "new label"));
    EXPECT_TRUE(OdlReplacement::commit_all({&a, &b}));
    EXPECT_EQ(read(first), "new data");
    EXPECT_EQ(read(second), "new label");
    struct stat st {};
    ASSERT_EQ(stat(first.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"p.dat", "p.lbl"}));
}

}  // namespace

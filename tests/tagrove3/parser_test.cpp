// The label parser: statements, values, comments, line numbers, syntax
// messages and their wrapping, and inputs that must not break it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "label_fixtures.h"
#include "tagrove3.h"

using fixtures::Parsed;
using fixtures::describe;
using fixtures::parse_text;

namespace {

// One table row: `name` only tags a failing assertion so the row can be found, `text` goes to
// `parse_text`, and the other two fields are compared exactly, so a changed blank or message
// wording fails the row.
struct ParseRow {
    const char* name;
    const char* text;
    const char* tree;      // describe() of the result
    const char* messages;  // syntax messages, banners dropped
};

// Each row: a small label, the tree it gives and its exact messages.
const ParseRow kRows[] = {
    {"only END", "END\n", "", ""},
    {"missing END", "A = 1\n", "A=1", " Line 1 -- END statement is missing\n"},
    {"list continued with indented line", "A = (1,\n     2)\nEND\n", "A=(1,      2)", ""},
    {"quoted text runs until quotes pair", "A = \"a\n  b\"\nB = 2\nEND\n", "A=\"a   b\"|B=2", ""},
    {"apostrophe value completes on its line", "A = 'x\nB = 1\nEND\n", "A='x|B=1",
     " Line 1 -- Unpaired single quote in VALUE\n"},
    {"OBJECT word and class on two lines", "OBJECT\n= IMAGE\nEND_OBJECT\nEND\n", "{IMAGE|}", ""},
    {"OBJECT without blanks around =", "OBJECT=IMAGE\nEND_OBJECT=IMAGE\nEND\n", "{IMAGE|}", ""},
    {"GROUP", "GROUP = G\nA = 1\nEND_GROUP = G\nEND\n", "[G|A=1|]", ""},
    {"END_GROUP may close an OBJECT", "OBJECT = X\nEND_GROUP\nEND\n", "{X|}", ""},
    {"nested objects", "OBJECT = A\nOBJECT = B\nK = 1\nEND_OBJECT = B\nEND_OBJECT = A\nEND\n",
     "{A|{B|K=1|}|}", ""},
    {"comment mark inside quotes is text", "A = \"x /* y\"\nEND\n", "A=\"x /* y\"", ""},
    {"unclosed quote before mark keeps it", "A = \"x /* y\nz\"\nEND\n", "A=\"x /* y z\"", ""},
    {"SFDU line without equals", "CCSD3ZF0000100000001NJPL3IF0PDS200000001\nA = 1\nEND\n",
     "CCSD3ZF0000100000001NJPL3IF0PDS200000001=|A=1", ""},
    {"END with more text stops reading", "A = 1\nEND OF LABEL\nB = 2\n", "A=1", ""},
    {"CR LF line ends", "A = 1\r\nB = 2\r\nEND\r\n", "A=1|B=2", ""},
    {"tabs are blanks", "A\t=\t1\nEND\n", "A=1", ""},
    {"pointer keyword", "^IMAGE = (\"X.IMG\", 12 <BYTES>)\nEND\n", "^IMAGE=(\"X.IMG\", 12 <BYTES>)", ""},
    {"extra END_OBJECT at the root", "END_OBJECT\nA = 1\nEND\n", "A=1",
     " Line 1 -- Extra END_OBJECT encountered\n"},
    {"unclosed object", "OBJECT = X\nA = 1\nEND\n", "{X|A=1|}",
     " Line 3 -- Not enough END_OBJECT statements.  Some objects may be\n"
     "           incomplete\n"},
    {"list with a parenthesis too many swallows the rest", "A = (1, 2))\nB = 3\nEND\n", "",
     " Line 3 -- END statement is missing\n"},
    {"n/a is accepted", "A = n/a\nB = N/A\nEND\n", "A=n/a|B=N/A", ""},
    {"underscores in a number", "A = 1__2\nEND\n", "A=1__2",
     " Line 1 -- Multiple underscores in VALUE\n"
     " Line 1 -- Unable to determine the data type of VALUE: \"1__2\"\n"},
    // Statement words in any case, as labels rewritten by other tools have
    // them; a lower-case End still ends the label.
    {"mixed-case statement words",
     "Object = IMAGE\n  Group = G\n    A = 1\n  End_Group\n  B = 2\nEnd_Object\nEnd\nC = 3\n",
     "{IMAGE|B=2|[G|A=1|]|}", ""},
    {"lower-case OBJECT without blanks", "object=X\nend_object=X\nend\n", "{X|}", ""},
    {"lower-case GROUP", "group = G\n  A = 1\nend_group\nend\n", "[G|A=1|]", ""},
    // '#' comment lines, as in some volumes' index labels, neither swallow
    // the next statement nor raise messages.
    {"hash comment lines", "A = 1\n\n# a note on = things\n  # another\nOBJECT = T\nEND_OBJECT\nEND\n",
     "A=1|{T|}", ""},
    // A units expression on the line after a complete value belongs to
    // that value, not to the start of the next statement.
    {"units on the line after a list value",
     "  RAD_CNV_COEF = (1.470593, 2.204781)\n                 <W/m**2/micron/sr>\n"
     "  RESAMPLING_METHOD = NEAREST\nEND\n",
     "RAD_CNV_COEF=(1.470593, 2.204781) <W/m**2/micron/sr>|RESAMPLING_METHOD=NEAREST", ""},
    {"units on the line after a number", "T = 425.971\n  <K>\nU = 1\nEND\n", "T=425.971 <K>|U=1", ""},
    {"list elements are numbered", "A = (1, 2X, \"t\")\nEND\n", "A=(1, 2X, \"t\")",
     " Line 1 -- Unable to determine the data type of VALUE LIST element 2: \"2X\"\n"},
};

// Each row gets a fresh `Parsed`, so no tree or message text carries over from the row before.
// Rows whose tree is empty, such as "only END", must still yield a root named ROOT.
TEST(ParserTable, TreesAndMessages)
{
    for (const ParseRow& row : kRows) {
        Parsed p;
        parse_text(p, row.text);
        // `ASSERT_NE` leaves the whole test on failure, so a null root in one row stops the later
        // rows from being checked at all.
        ASSERT_NE(p.root, nullptr) << row.name;
        EXPECT_STREQ(p.root->class_name, "ROOT") << row.name;
        EXPECT_EQ(describe(p.root), row.tree) << row.name;
        EXPECT_EQ(p.messages, row.messages) << row.name;
    }
}

// One fault of each kind inside an object. The message count is 6 while the expected text has 7
// lines, because the UNITS message wraps onto a second indented line. A count is kept per message,
// not per printed line.
TEST(Parser, BrokenObjectLabelMessages)
{
    Parsed p;
    parse_text(p,
               "OBJECT = IMAGE\n"
               "  LINES = 1__2\n"
               "  UNIT = 5 <KM\n"
               "END_OBJECT = TABLE\n"
               "END_OBJECT\n");
    EXPECT_EQ(p.messages,
              " Line 2 -- Multiple underscores in VALUE\n"
              " Line 2 -- Unable to determine the data type of VALUE: \"1__2\"\n"
              " Line 3 -- Missing the closing '>' character in the UNITS expression:\n"
              "           \"<KM\", for VALUE:  \"5 \"\n"
              " Line 4 -- OBJECT and END_OBJECT class identifiers do not match\n"
              " Line 5 -- Extra END_OBJECT encountered\n"
              " Line 5 -- END statement is missing\n");
    EXPECT_EQ(p.message_count, 6);
    // After several different faults, the error field reports the missing END from the last line.
    EXPECT_EQ(p.error, ODL_ERR_END_MISSING);
    // The mismatched END_OBJECT still closed IMAGE.
    EXPECT_EQ(describe(p.root), "{IMAGE|LINES=1__2|UNIT=5 <KM|}");
}

// Each faulty statement is still kept as a keyword. The duplicate A stays beside the first A, the
// bad name is stored as written, and the mismatched brackets stay verbatim. The statement with no
// name becomes a keyword with an empty name.
TEST(Parser, BrokenKeywordLabelMessages)
{
    Parsed p;
    parse_text(p,
               "A = 1\n"
               "A = 2\n"
               "1BAD-X = 3\n"
               "B = {1, 2)\n"
               "= 5\n"
               "END\n");
    EXPECT_EQ(p.messages,
              " Line 2 -- Duplicate KEYWORD identifier:  \"A\"\n"
              " Line 3 -- KEYWORD identifier:  \"1BAD-X\"  does not begin with a letter\n"
              " Line 3 -- KEYWORD identifier:  \"1BAD-X\"  contains 1 embedded\n"
              "           non-alphanumeric or \"_\" character\n"
              " Line 4 -- Bad nesting in VALUE LIST.  Expected a right brace and found a\n"
              "           parenthesis instead.\n"
              " Line 4 -- Too many left braces in VALUE LIST\n"
              " Line 4 -- Too many right parentheses in VALUE LIST\n"
              " Line 5 -- KEYWORD identifier is missing\n");
    EXPECT_EQ(describe(p.root), "A=1|A=2|1BAD-X=3|B={1, 2)|=5");
}

// With null file name and stream, text from memory and all four trailing flags 0, the parser
// writes its whole report to the message stream: banners, the metrics box and the object
// hierarchy, not just syntax messages.
TEST(Parser, FullListingWithMetricsAndHierarchy)
{
    std::string text = "OBJECT = IMAGE\n  NAME = CAMERA\nEND_OBJECT\nEND\n";
    OBJDESC* root = nullptr;
    std::string out = fixtures::capture([&](FILE* messages) {
        root = OdlParseFile(nullptr, nullptr, text.data(), nullptr, messages, 0, 0, 0, 0);
    });
    OdlFreeTree(root);
    // Each banner is a rule of 74 dashes around a title. "(no file name provided)" appears because
    // the file name argument is null.
    const std::string dashes(74, '-');
    auto banner = [&](const std::string& title) {
        return "\n" + dashes + "\n" + title + ":  (no file name provided)\n" + dashes + "\n\n";
    };
    std::string expected = banner("Parsing File") +
                           "\n"
                           "           |-------------------------------|\n"
                           "           | Parsing Metrics:              |\n"
                           "           |                               |\n"
                           "           |       0 Syntax Messages       |\n"
                           "           |                               |\n"
                           "           |       1 OBJECT Statements     |\n"
                           "           |       1 END_OBJECT Statements |\n"
                           "           |       1 Keywords              |\n"
                           "           |       0 Comments              |\n"
                           "           |-------------------------------|\n\n" +
                           banner("Object Hierarchy in File") +
                           " Line 0     0 <no name>  --  ROOT\n"
                           " Line 1      1   CAMERA  --  IMAGE\n" +
                           banner("End of Parsing File");
    EXPECT_EQ(out, expected);
}

// Comments attach to nodes by position. Lines before a statement become its `pre_comment`, and a
// comment on the statement's own line becomes its `line_comment`. On an object, a comment after
// its last keyword becomes `post_comment`, and one on its END_OBJECT line becomes `end_comment`.
TEST(Parser, CommentsLandOnTheirNodes)
{
    const char* text =
        "/* c1 */\n/* c2 */\n\n/* c3 */\nA = 1 /* d */\n\nB = 2\n"
        "OBJECT = X /* o */\nK = 1\n/* p */\nEND_OBJECT = X /* e */\nEND\n";
    Parsed mem;
    parse_text(mem, text);
    KEYWORD* a = mem.root->first_keyword;
    // The three comment lines are joined with CR LF even though a blank line separated c2 from c3
    // in the text.
    EXPECT_STREQ(a->pre_comment, "/* c1 */\r\n/* c2 */\r\n/* c3 */");
    EXPECT_STREQ(a->line_comment, "/* d */");
    EXPECT_STREQ(a->value, "1");
    // Blank lines of text in memory are stepped over; read from a file the
    // blank line before B is kept as an empty line.
    EXPECT_STREQ(a->right_sibling->pre_comment, "");
    OBJDESC* x = mem.root->first_child;
    EXPECT_STREQ(x->line_comment, "/* o */");
    EXPECT_STREQ(x->post_comment, "/* p */");
    EXPECT_STREQ(x->end_comment, "/* e */");
    EXPECT_EQ(mem.messages, "");

    // The same text is read again from a file, because the file reader keeps blank lines and
    // records the file name in each keyword.
    fixtures::ScratchDir dir;
    std::string path = dir.write("comments.lbl", text);
    OBJDESC* from_file = OdlParseLabelFile(path.c_str(), nullptr, 0, 1);
    ASSERT_NE(from_file, nullptr);
    EXPECT_STREQ(from_file->first_keyword->right_sibling->pre_comment, "\r\n");
    EXPECT_STREQ(from_file->first_keyword->file_name, path.c_str());
    OdlFreeTree(from_file);
}

TEST(Parser, CommentOnTheClosingLineOfAMultiLineText)
{
    // The quote state of a statement runs over all its lines, so the mark
    // after the closing quote starts a comment, and a mark inside the text
    // on a later line does not.
    Parsed p;
    parse_text(p,
               "A = \"one\ntwo\" /* note */\n"
               "B = \"first\n  then /* inside */ more\"\n"
               "C = 1\nEND\n");
    // A line break inside quotes becomes one blank, and the next line's leading blanks stay.
    // "first" plus two indented blanks therefore gives three blanks before "then".
    EXPECT_EQ(describe(p.root), "A=\"one two\"|B=\"first   then /* inside */ more\"|C=1");
    EXPECT_STREQ(p.root->first_keyword->line_comment, "/* note */");
    EXPECT_EQ(p.messages, "");
}

TEST(Parser, LineNumbersArePhysical)
{
    // Both line ends must give the same numbers, so a CR before LF is never counted as a line of
    // its own.
    for (const char* eol : {"\n", "\r\n"}) {
        std::string text = std::string("A = (1,") + eol + "     2)" + eol + eol + "OBJECT = X" +
                           eol + "END_OBJECT" + eol + "END" + eol;
        Parsed p;
        parse_text(p, text);
        EXPECT_EQ(p.root->first_keyword->line_number, 2u) << (eol[0] == '\r' ? "CR LF" : "LF");
        EXPECT_EQ(p.root->first_child->line_number, 4u);
    }
}

TEST(Parser, LongPhysicalLinesStayWhole)
{
    // Lines are read whole at any length: no blank appears in a long value
    // and messages keep the physical line numbers.
    std::string value = "\"" + std::string(300, 'x') + "\"";
    std::string list = "(" + std::string(5000, '1') + ")";
    std::string text = "A = " + value + "\nL = " + list + "\nB = 1__1\nEND\n";
    fixtures::ScratchDir dir;
    std::string path = dir.write("long.lbl", text);
    std::string out = fixtures::capture([&](FILE* messages) {
        // Here the file is read by path with no stream given. `messages_only` strips everything
        // but the syntax messages from the captured report.
        OBJDESC* root = OdlParseFile(path.c_str(), nullptr, nullptr, nullptr, messages, 0, 1, 1, 0);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(describe(root), "A=" + value + "|L=" + list + "|B=1__1");
        EXPECT_EQ(root->first_keyword->right_sibling->right_sibling->line_number, 3u);
        OdlFreeTree(root);
    });
    EXPECT_EQ(fixtures::messages_only(out),
              " Line 3 -- Multiple underscores in VALUE\n"
              " Line 3 -- Unable to determine the data type of VALUE: \"1__1\"\n");

    // The in-memory reader must give the same tree for the same long lines as the file reader.
    Parsed mem;
    parse_text(mem, text);
    EXPECT_EQ(describe(mem.root), "A=" + value + "|L=" + list + "|B=1__1");
}

TEST(Parser, InputEdges)
{
    {
        // A NUL in a file line ends the line's text.
        fixtures::ScratchDir dir;
        // The explicit length 21 keeps the embedded NUL and the text after it. Built from the
        // literal alone, the string would stop at the NUL.
        std::string path = dir.write("nul.lbl", std::string("A = 1\nB = 2\0junk\nEND\n", 21));
        OBJDESC* root = OdlParseLabelFile(path.c_str(), nullptr, 0, 1);
        EXPECT_EQ(describe(root), "A=1|B=2");
        OdlFreeTree(root);
    }
    {
        // Lines across the reader's block boundaries, a NUL in a later block.
        fixtures::ScratchDir dir;
        std::string big = "\"" + std::string(200000, 'x') + "\"";
        std::string text = "A = " + big + "\nB = 2";
        // "junk" after the NUL is dropped, but the reader resumes at the next line, so C = 3 is
        // still read.
        text += std::string(1, '\0') + "junk\nC = 3\nEND\n";
        std::string path = dir.write("blocks.lbl", text);
        OBJDESC* root = OdlParseLabelFile(path.c_str(), nullptr, 0, 1);
        EXPECT_EQ(describe(root), "A=" + big + "|B=2|C=3");
        OdlFreeTree(root);
    }
    {
        Parsed p;
        // Empty text gives no root at all and its own error, unlike "END\n", which gives an empty
        // ROOT.
        parse_text(p, "");
        EXPECT_EQ(p.root, nullptr);
        EXPECT_EQ(p.error, ODL_ERR_EMPTY_LABEL);
    }
    {
        Parsed p;
        // Compare the "missing END" row, where the same text without this argument reports a
        // message.
        parse_text(p, "A = 1\n", 1);
        EXPECT_EQ(p.messages, "");  // a missing END accepted on request
    }
    {
        // `odl_errno` is a global, so it is cleared first; the check then sees only this call's
        // value.
        odl_errno = 0;
        std::string out = fixtures::capture([&](FILE* messages) {
            EXPECT_EQ(OdlParseFile("/nonexistent/label.lbl", nullptr, nullptr, nullptr, messages,
                                   0, 1, 1, 0),
                      nullptr);
        });
        EXPECT_EQ(odl_errno, ODL_ERR_FILE);
        EXPECT_EQ(fixtures::messages_only(out),
                  "Unable to open the label file.  Parsing cannot continue\n");
    }
    {
        // Unterminated quotes and comments end with the input.
        Parsed p;
        parse_text(p, "A = \"never closed\nB = /* open comment");
        EXPECT_EQ(describe(p.root), "");
        EXPECT_EQ(p.messages, " Line 2 -- END statement is missing\n");
    }
}

TEST(Parser, OpenFilesAndTabs)
{
    fixtures::ScratchDir dir;
    // A caller's open file is read from its position and left just after
    // the END line.
    std::string path = dir.write("attached.img", "SKIP ME\nA\t=\t1\nEND\nDATA AFTER THE LABEL\n");
    FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[64];
    // `fgets` consumes "SKIP ME", so the parser starts at the file's second line.
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    OBJDESC* root = OdlParseFile(path.c_str(), f, nullptr, nullptr, nullptr, 1, 1, 1, 0);
    EXPECT_EQ(describe(root), "A=1");
    EXPECT_STREQ(root->first_keyword->file_name, path.c_str());
    EXPECT_EQ(root->first_keyword->line_number, 1u);  // counted from the stream's position
    // The next line read from the same stream must be the data line, which shows the parser
    // consumed exactly through END.
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "DATA AFTER THE LABEL\n");
    std::fclose(f);
    OdlFreeTree(root);

    // Tabs in a file read by name are blanks too.
    std::string tabs = dir.write("tabs.lbl", "A\t=\t(1,\t2)\t/* c */\nEND\n");
    root = OdlParseLabelFile(tabs.c_str(), nullptr, 0, 1);
    EXPECT_EQ(describe(root), "A=(1, 2)");
    // `odl_message_count` is read as a global after the parse. Zero shows that the tabs and the
    // trailing comment raised nothing.
    EXPECT_EQ(odl_message_count, 0);
    OdlFreeTree(root);
}

TEST(Parser, DuplicatesInLargeObjects)
{
    // Objects with many keywords are checked through an index: a duplicate
    // far down the list is still found, and only once.
    std::string text = "OBJECT = BIG\n";
    for (int i = 0; i < 100; ++i) {
        const std::string n = std::to_string(i);
        text += 'K';
        text += n + " = " + n + "\n";
    }
    text += "K3 = 3\nOBJECT = INNER\nK3 = 1\nEND_OBJECT\nK99 = 1\nEND_OBJECT\nK3 = 0\nEND\n";
    Parsed p;
    parse_text(p, text);
    EXPECT_EQ(p.messages,
              " Line 102 -- Duplicate KEYWORD identifier:  \"K3\"\n"
              " Line 106 -- Duplicate KEYWORD identifier:  \"K99\"\n");
}

TEST(Parser, SuppressedMessagesAreCountedNotWritten)
{
    // Four messages are counted: two for 1__2, one for the duplicate A and one for the missing
    // END.
    std::string text = "A = 1__2\nA = 3\n";
    std::string out = fixtures::capture([&](FILE* messages) {
        // With the first trailing flag 1 nothing is written to the stream, yet every message is
        // still counted, and the flag is left set in `odl_suppress_messages`.
        OBJDESC* root = OdlParseFile(nullptr, nullptr, text.data(), nullptr, messages, 1, 0, 0, 0);
        OdlFreeTree(root);
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(odl_message_count, 4);
    EXPECT_EQ(odl_suppress_messages, 1);
}

TEST(Parser, MessagesWrapAndAppendToANamedFile)
{
    fixtures::ScratchDir dir;
    std::string file = dir / "messages.txt";
    // The suppress flag is a global that an earlier test can leave at 1, so it is cleared before
    // any message is expected in the file.
    odl_suppress_messages = 0;
    OdlPrintMessage(file.c_str(), nullptr, 12,
                    "Unable to determine the data type of VALUE: \"several words of a value that "
                    "runs on\"");
    OdlPrintMessage(file.c_str(), nullptr, 0, "no line");
    odl_errno = 0;
    // A null text still writes a line, with "Unknown error" after the prefix, and sets
    // `ODL_ERR_NULL_ARGUMENT`.
    OdlPrintMessage(file.c_str(), nullptr, 5, nullptr);
    EXPECT_EQ(odl_errno, ODL_ERR_NULL_ARGUMENT);
    EXPECT_EQ(fixtures::read_file(file),
              " Line 12 -- Unable to determine the data type of VALUE: \"several words of a\n"
              "            value that runs on\"\n"
              "no line\n"
              " Line 5 --  Unknown error\n");
}

TEST(Parser, UnopenableMessageFileFallsBackToStandardOutput)
{
    odl_suppress_messages = 0;
    odl_errno = 0;
    testing::internal::CaptureStdout();
    // When the message file cannot be opened, `stdout` is returned, `ODL_ERR_FILE` is set, and a
    // notice goes to `stdout`, which is captured here.
    FILE* stream = OdlOpenMessageFile("/nonexistent/dir/messages.txt", nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(stream, stdout);
    EXPECT_EQ(odl_errno, ODL_ERR_FILE);
    EXPECT_EQ(out, "Unable to open the output file.  Messages will be written to the terminal\n");
}

TEST(Parser, NestingIsCapped)
{
    std::string text;
    for (int i = 0; i < 1001; ++i) text += "OBJECT = X\n";
    Parsed p;
    parse_text(p, text);
    ASSERT_NE(p.root, nullptr);
    EXPECT_NE(p.messages.find(" Line 1001 -- OBJECT statements are nested deeper than 1000"),
              std::string::npos);
    unsigned long depth = 0;
    for (OBJDESC* o = p.root->first_child; o != nullptr; o = o->first_child) ++depth;
    EXPECT_EQ(depth, 1000u);
}

TEST(Parser, UnitsLineEndsTheStatementBefore)
{
    Parsed p;
    // A units expression on the next line joins the list value and ends its statement. Both
    // comments are joined with a blank, the line number becomes 2, and `size` follows the joined
    // value.
    parse_text(p, "A = (1, 2) /* value */\n    <m> /* units */\nOBJECT = B\nEND_OBJECT\nEND\n");
    KEYWORD* a = p.root->first_keyword;
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->value, "(1, 2) <m>");
    EXPECT_EQ(a->size, std::strlen(a->value));
    EXPECT_EQ(a->line_number, 2u);
    EXPECT_STREQ(a->line_comment, "/* value */ /* units */");
    // OBJECT B becomes a child, not a keyword, so A has no right sibling.
    EXPECT_EQ(a->right_sibling, nullptr);
    EXPECT_EQ(describe(p.root), "A=(1, 2) <m>|{B|}");
    EXPECT_EQ(p.messages, "");
}

TEST(Parser, CompletionTests)
{
    struct {
        const char* text;
        int complete;
    } rows[] = {
        {"A = (1, 2", 0}, {"A = (1, 2)", 1}, {"A = {1, 2)", 1}, {"A = \"x", 0},
        {"A = \"x\"", 1}, {"A = 'x", 1},   {"A = B", 1},
    };
    for (auto& row : rows) {
        std::string t = row.text;
        EXPECT_EQ(CheckBalance(t.data()), row.complete) << row.text;
    }
    long braces = 0, parens = 0;
    std::string part1 = "{(1, 2", part2 = ")}";
    // `braces` and `parens` carry over between calls. The first part leaves one brace and one
    // parenthesis open, giving 0, and the second closes both, giving 1.
    EXPECT_EQ(OdlNestingLevel(part1.data(), &braces, &parens), 0);
    EXPECT_EQ(OdlNestingLevel(part2.data(), &braces, &parens), 1);
}

// 200,000 sibling objects parse, print and free without deep recursion.
TEST(Parser, ManySiblingObjects)
{
    std::string text;
    text.reserve(200000 * 30);
    // Each object prints as "OBJECT = C\r\n" (12 bytes), "  K = 1\r\n" (9) and "END_OBJECT =
    // C\r\n" (16), which is 37 bytes. Adding "END\r\n" (5) gives the expected size.
    for (int i = 0; i < 200000; ++i) text += "OBJECT = C\n  K = 1\nEND_OBJECT = C\n";
    text += "END\n";
    // `odl_errno` is a global shared with earlier tests, so it is cleared before the parse.
    odl_errno = 0;
    OBJDESC* root = OdlParseLabelString(text.data(), nullptr, 0, 1);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->child_count, 200000u);
    EXPECT_EQ(odl_message_count, 0);
    // The printer writes every sibling to the captured stream, so the exact byte count shows none
    // was dropped or repeated.
    std::string printed = fixtures::capture([&](FILE* out) { OdlPrintLabel(root, nullptr, out, 0, 0); });
    EXPECT_EQ(printed.size(), 200000u * 37 + 5);
    OdlFreeTree(root);
}

} // namespace

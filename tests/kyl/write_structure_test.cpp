// Products written from objects whose description came from a structure
// file (^STRUCTURE and the other ^*STRUCTURE pointers): every object kind is
// read, converted as the default profile asks, written with a detached and
// an attached label beside the structure file and away from it, and read
// back.  Its label describes the converted object whole, so the product must
// read back as the same bytes wherever it lies, with no message.  The source
// joined with its data into an attached-label file reads back the same way.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kyl.h"
#include "write_fixtures.h"

using namespace write_test;

namespace {

std::vector<std::string> g_messages;

void record_message(int, const char*, const char* text) { g_messages.emplace_back(text ? text : ""); }

// Every message of the library and the label reader while it lives.
struct MessageRecorder {
    OdlMessageHook previous;
    MessageRecorder() : previous(OdlSetMessageHook(record_message)) { g_messages.clear(); }
    ~MessageRecorder() { OdlSetMessageHook(previous); }
};

ODLTREE parse_expanded(const std::string& path)
{
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    return KyParseLabelFile(name.data(), nullptr, 1, 1);
}

struct File {
    const char* name;
    std::string text;
};

// One object kind with its description in structure files.
struct Case {
    const char* what;
    const char* cls;            // the object's class in the source label
    std::string object;         // its OBJECT ... END_OBJECT text, pointers included
    std::vector<File> formats;  // the structure files beside the source label
    std::string data;           // the source data file
};

const std::string kAsciiColumns =
    "OBJECT = COLUMN\r\n NAME = A\r\n DATA_TYPE = ASCII_INTEGER\r\n START_BYTE = 1\r\n BYTES = 4\r\n"
    "END_OBJECT = COLUMN\r\nOBJECT = COLUMN\r\n NAME = B\r\n DATA_TYPE = ASCII_REAL\r\n START_BYTE = 6\r\n"
    " BYTES = 5\r\nEND_OBJECT = COLUMN\r\n";
const std::string kBinaryColumns =
    "OBJECT = COLUMN\r\n NAME = I\r\n DATA_TYPE = MSB_INTEGER\r\n START_BYTE = 1\r\n BYTES = 4\r\n"
    "END_OBJECT = COLUMN\r\nOBJECT = COLUMN\r\n NAME = R\r\n DATA_TYPE = PC_REAL\r\n START_BYTE = 5\r\n"
    " BYTES = 4\r\nEND_OBJECT = COLUMN\r\n";

std::string ascii_rows() { return "   1  1.50\r\n   2  2.50\r\n   3  3.50\r\n"; }

// Three rows of an MSB integer and a PC real: the integer is converted to
// this host's order, so the written bytes differ from the source's.
std::string binary_rows()
{
    std::string d;
    const unsigned char rows[3][8] = {{0, 0, 1, 2, 0, 0, 0xC0, 0x3F},
                                      {0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0x20, 0x40},
                                      {0, 0x12, 0x34, 0x56, 0, 0, 0x80, 0xBF}};
    for (const auto& r : rows) d.append(reinterpret_cast<const char*>(r), 8);
    return d;
}

std::string table_object(const char* cls, const char* format, const std::string& pointer)
{
    const bool ascii = std::string(format) == "ASCII";
    return std::string("OBJECT = ") + cls + "\r\n INTERCHANGE_FORMAT = " + format +
           "\r\n ROWS = 3\r\n ROW_BYTES = " + (ascii ? "12" : "8") + "\r\n COLUMNS = 2\r\n " + pointer +
           "\r\nEND_OBJECT = " + cls + "\r\n";
}

std::vector<Case> cases()
{
    std::vector<Case> out;
    out.push_back({"ASCII TABLE", "TABLE", table_object("TABLE", "ASCII", "^STRUCTURE = \"T.FMT\""),
                   {{"T.FMT", kAsciiColumns}}, ascii_rows()});
    for (const char* cls : {"TABLE", "SERIES", "SPECTRUM", "PALETTE", "GAZETTEER"})
        out.push_back({"binary table-like object", cls, table_object(cls, "BINARY", "^STRUCTURE = \"B.FMT\""),
                       {{"B.FMT", kBinaryColumns}}, binary_rows()});
    // A pointer of another name, and one given as a file and a line.
    out.push_back({"named structure pointer", "TABLE", table_object("TABLE", "BINARY", "^TABLE_STRUCTURE = \"B.FMT\""),
                   {{"B.FMT", kBinaryColumns}}, binary_rows()});
    out.push_back({"structure pointer with a line", "TABLE",
                   table_object("TABLE", "BINARY", "^STRUCTURE = (\"B.FMT\", 1)"), {{"B.FMT", kBinaryColumns}},
                   binary_rows()});
    // A structure file that holds a CONTAINER whose own columns come from a
    // second structure file.
    out.push_back({"container from a nested structure file", "TABLE",
                   table_object("TABLE", "BINARY", "^STRUCTURE = \"OUTER.FMT\""),
                   {{"OUTER.FMT",
                     "OBJECT = CONTAINER\r\n NAME = PAIR\r\n START_BYTE = 1\r\n BYTES = 8\r\n REPETITIONS = 1\r\n"
                     " ^STRUCTURE = \"B.FMT\"\r\nEND_OBJECT = CONTAINER\r\n"},
                    {"B.FMT", kBinaryColumns}},
                   binary_rows()});
    out.push_back({"COLLECTION", "COLLECTION",
                   "OBJECT = COLLECTION\r\n INTERCHANGE_FORMAT = BINARY\r\n BYTES = 8\r\n"
                   " ^STRUCTURE = \"E.FMT\"\r\nEND_OBJECT = COLLECTION\r\n",
                   {{"E.FMT",
                     "OBJECT = ELEMENT\r\n NAME = I\r\n DATA_TYPE = MSB_INTEGER\r\n START_BYTE = 1\r\n BYTES = 4\r\n"
                     "END_OBJECT = ELEMENT\r\nOBJECT = ELEMENT\r\n NAME = R\r\n DATA_TYPE = PC_REAL\r\n"
                     " START_BYTE = 5\r\n BYTES = 4\r\nEND_OBJECT = ELEMENT\r\n"}},
                   binary_rows().substr(0, 8)});
    out.push_back({"ARRAY", "ARRAY",
                   "OBJECT = ARRAY\r\n INTERCHANGE_FORMAT = BINARY\r\n AXES = 1\r\n AXIS_ITEMS = 6\r\n"
                   " ^STRUCTURE = \"A.FMT\"\r\nEND_OBJECT = ARRAY\r\n",
                   {{"A.FMT",
                     "OBJECT = ELEMENT\r\n NAME = V\r\n DATA_TYPE = MSB_INTEGER\r\n START_BYTE = 1\r\n BYTES = 4\r\n"
                     "END_OBJECT = ELEMENT\r\n"}},
                   binary_rows().substr(0, 24)});
    // An image whose line prefixes are described in a structure file.
    std::string image;
    for (int line = 0; line < 3; ++line)
        image += std::string("PF") + std::string(1, static_cast<char>('a' + line)) + "\x01\x02\x03\x04";
    out.push_back({"IMAGE with a line prefix structure", "IMAGE",
                   "OBJECT = IMAGE\r\n LINES = 3\r\n LINE_SAMPLES = 4\r\n SAMPLE_BITS = 8\r\n"
                   " SAMPLE_TYPE = UNSIGNED_INTEGER\r\n LINE_PREFIX_BYTES = 3\r\n"
                   " ^LINE_PREFIX_STRUCTURE = \"P.FMT\"\r\nEND_OBJECT = IMAGE\r\n",
                   {{"P.FMT",
                     "OBJECT = COLUMN\r\n NAME = TAG\r\n DATA_TYPE = CHARACTER\r\n START_BYTE = 1\r\n BYTES = 3\r\n"
                     "END_OBJECT = COLUMN\r\n"}},
                   image});
    return out;
}

// The source product: a detached label in `dir` beside its structure files.
std::string write_source(const std::string& dir, const Case& c)
{
    for (const File& f : c.formats) write_file(dir + "/" + f.name, f.text);
    write_file(dir + "/SRC.DAT", c.data);
    const std::string label = std::string("PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = ") +
                              std::to_string(c.data.size()) + "\r\nFILE_RECORDS = 1\r\n^" + c.cls +
                              " = \"SRC.DAT\"\r\n" + c.object + "END\r\n";
    return write_file(dir + "/SRC.LBL", label);
}

struct ObjectDeleter {
    void operator()(KY_OBJECT o) const { KyDeleteObject(o); }
};
using Object = std::unique_ptr<KY_Object, ObjectDeleter>;

// The object `label` describes, read whole (empty after a report).
Object read_back(const std::string& label, const char* cls)
{
    ODLTREE root = parse_expanded(label);
    if (root == nullptr) return nullptr;
    ODLTREE node = OdlFindObjDesc(root, cls, nullptr, nullptr, 0, ODL_SCOPE_CHILDREN);
    Object o(node != nullptr ? KyReadObject(node) : nullptr);
    OdlFreeTree(root);
    return o;
}

// Reads the case's object, writes it beside the structure files and away
// from them, and reads each product back.
void write_and_read_back(const Case& c)
{
    {
        SCOPED_TRACE(std::string(c.what) + " " + c.cls);
        const std::string source_dir = scratch_dir("source");
        const std::string source = write_source(source_dir, c);
        MessageRecorder messages;
        const Object object = read_back(source, c.cls);
        ASSERT_NE(object, nullptr) << (g_messages.empty() ? "" : g_messages[0]);
        ASSERT_TRUE(g_messages.empty()) << g_messages[0];
        const char* read_class = object->odltree->class_name;

        const std::string away_dir = scratch_dir("away");
        for (const std::string& dir : {source_dir, away_dir}) {
            SCOPED_TRACE(dir == source_dir ? "beside the structure file" : "away from it");
            const std::string out = dir + "/OUT";
            const Object file(KyOpenOutputFile((out + ".DAT").c_str(), KY_FIXED_LENGTH, 64));
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(KyWriteObject(file.get(), object.get()), 0);
            ASSERT_EQ(KyCloseOutputFile(file.get(), (out + ".LBL").c_str()), 0);
            ASSERT_EQ(KyCreateAttachedLabel(nullptr, (out + ".LBL").c_str(), (out + ".ATT").c_str()), 0);

            for (const char* ext : {".LBL", ".ATT"}) {
                SCOPED_TRACE(ext);
                const std::string label = read_file(out + ext);
                EXPECT_EQ(label.find("STRUCTURE"), std::string::npos) << label.substr(0, label.find("END\r\n"));
                const Object back = read_back(out + ext, read_class);
                ASSERT_NE(back, nullptr) << (g_messages.empty() ? "" : g_messages[0]);
                EXPECT_EQ(data_of(back.get()), data_of(object.get()));
                EXPECT_EQ(child_names(back->odltree), child_names(object->odltree));
            }
            // The source joined with its own data, from its label file and
            // from its expanded tree.
            ASSERT_EQ(KyCreateAttachedLabel(nullptr, source.c_str(), (out + ".SRC").c_str()), 0);
            ODLTREE expanded = parse_expanded(source);
            ASSERT_NE(expanded, nullptr);
            EXPECT_EQ(KyCreateAttachedLabel(expanded, nullptr, (out + ".TRE").c_str()), 0);
            OdlFreeTree(expanded);
            for (const char* ext : {".SRC", ".TRE"}) {
                SCOPED_TRACE(ext);
                const Object back = read_back(out + ext, c.cls);
                ASSERT_NE(back, nullptr) << (g_messages.empty() ? "" : g_messages[0]);
                EXPECT_EQ(data_of(back.get()), data_of(object.get()));
                EXPECT_EQ(child_names(back->odltree), child_names(object->odltree));
            }
            EXPECT_TRUE(g_messages.empty()) << g_messages[0];
            g_messages.clear();
        }
    }
}

TEST(KyWriteStructureTest, WrittenProductsReadBackBesideAndAwayFromTheStructureFile)
{
    for (const Case& c : cases()) write_and_read_back(c);
}

}  // namespace

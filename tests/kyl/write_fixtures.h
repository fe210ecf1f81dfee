// Objects built in memory from label text and bytes, scratch directories and
// file helpers for the product writing and table reshaping tests.
#ifndef KYL_TESTS_WRITE_FIXTURES_H
#define KYL_TESTS_WRITE_FIXTURES_H

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kc_test_util.h"
#include "kyl.h"

namespace write_test {

// A fresh directory under QUORVEL_TEST_TMP/write for one test.
inline std::string scratch_dir(const std::string& name) { return kc_test::scratch_dir(name, "write"); }

using kc_test::read_file;
using kc_test::write_file;

// The names in a directory, "." and ".." left out.
inline std::vector<std::string> dir_entries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

// The first object of an ODL text (OBJECT ... END_OBJECT), as a parentless
// tree.
inline ODLTREE parse_object(const std::string& label)
{
    std::string text = label + "\nEND\n";
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    ODLTREE root = OdlParseLabelString(buf.data(), nullptr, 0, 1);
    if (!root || !root->first_child) {
        OdlFreeTree(root);
        return nullptr;
    }
    ODLTREE object = OdlCutObjDesc(root->first_child);
    OdlFreeTree(root);
    OdlAdjustObjDescLevel(object);
    return object;
}

// An in-memory object: the label's first object over a copy of `bytes`.
inline KY_OBJECT make_object(const std::string& label, const std::string& bytes)
{
    KY_OBJECT o = KyNewKyObject();
    o->odltree = parse_object(label);
    if (!bytes.empty()) {
        o->data_ptr = KyMalloc(static_cast<long>(bytes.size()));
        std::memcpy(o->data_ptr, bytes.data(), bytes.size());
    }
    o->size = static_cast<long>(bytes.size());
    o->is_in_memory = 1;
    o->profile = Ky_profile;
    return o;
}

inline std::string data_of(KY_OBJECT o)
{
    return o && o->data_ptr ? std::string(o->data_ptr, static_cast<size_t>(o->size)) : std::string();
}

inline long kwd_long(ODLTREE node, const char* name)
{
    long v = -1;
    return KyKwdValuetoLong(name, node, &v) == 0 ? v : -1;
}

inline std::string kwd_text(ODLTREE node, const char* name)
{
    char* v = nullptr;
    return KyKwdValuetoStr(name, node, &v) == 0 && v ? std::string(v) : std::string();
}

// Class names of a node's children, in order, joined by blanks.
inline std::string child_names(ODLTREE node)
{
    std::string s;
    for (ODLTREE c = node->first_child; c; c = c->right_sibling) {
        if (!s.empty()) s += ' ';
        std::string name = kwd_text(c, "NAME");
        s += name.empty() ? c->class_name : name;
    }
    return s;
}

// Keeps the tables and images in memory as the file holds them while a
// test runs: ASCII stays ASCII, binary stays native binary.
class ProfileGuard {
public:
    ProfileGuard()
        : saved_(Ky_profile)
    {
        Ky_profile.dst_format_for_ASCII_src = KY_ASCII_INTERCHANGE_FORMAT;
        Ky_profile.dst_format_for_binary_src = KY_BINARY_INTERCHANGE_FORMAT;
        Ky_profile.dst_alignment_type = KY_NO_ALIGN;
        Ky_profile.check_ASCII_writes = 1;
    }
    ~ProfileGuard() { Ky_profile = saved_; }

private:
    ky_profile saved_;
};

// An ASCII table of `rows` rows of 20 bytes whose three columns cover every
// byte: A (ASCII_INTEGER, 6), B (CHARACTER, 12), C (CHARACTER, 2).
inline std::string ascii_table_label(long rows, const char* cls = "TABLE")
{
    return std::string("OBJECT = ") + cls + "\n INTERCHANGE_FORMAT = ASCII\n ROWS = " + std::to_string(rows) +
           "\n ROW_BYTES = 20\n COLUMNS = 3\n"
           " OBJECT = COLUMN\n  NAME = A\n  DATA_TYPE = ASCII_INTEGER\n  START_BYTE = 1\n  BYTES = 6\n END_OBJECT = COLUMN\n"
           " OBJECT = COLUMN\n  NAME = B\n  DATA_TYPE = CHARACTER\n  START_BYTE = 7\n  BYTES = 12\n END_OBJECT = COLUMN\n"
           " OBJECT = COLUMN\n  NAME = C\n  DATA_TYPE = CHARACTER\n  START_BYTE = 19\n  BYTES = 2\n END_OBJECT = COLUMN\n"
           "END_OBJECT = " + cls;
}

inline std::string ascii_table_data(long rows)
{
    std::string d;
    for (long r = 1; r <= rows; ++r) {
        char row[64];
        std::snprintf(row, sizeof row, "%6ld%-12s%2ld", r * 37 - 50, ("row" + std::to_string(r)).c_str(), r % 100);
        d += row;
    }
    return d;
}

// A binary table of `rows` rows of 14 bytes: I (LSB_INTEGER, 4), R
// (PC_REAL, 8), U (LSB_UNSIGNED_INTEGER, 2); native on this host, so a
// read keeps the bytes as they are.
inline std::string binary_table_label(long rows, const char* cls = "TABLE")
{
    return std::string("OBJECT = ") + cls + "\n INTERCHANGE_FORMAT = BINARY\n ROWS = " + std::to_string(rows) +
           "\n ROW_BYTES = 14\n COLUMNS = 3\n"
           " OBJECT = COLUMN\n  NAME = I\n  DATA_TYPE = LSB_INTEGER\n  START_BYTE = 1\n  BYTES = 4\n END_OBJECT = COLUMN\n"
           " OBJECT = COLUMN\n  NAME = R\n  DATA_TYPE = PC_REAL\n  START_BYTE = 5\n  BYTES = 8\n END_OBJECT = COLUMN\n"
           " OBJECT = COLUMN\n  NAME = U\n  DATA_TYPE = LSB_UNSIGNED_INTEGER\n  START_BYTE = 13\n  BYTES = 2\n"
           " END_OBJECT = COLUMN\n"
           "END_OBJECT = " + cls;
}

inline std::string binary_table_data(long rows)
{
    std::string d;
    for (long r = 1; r <= rows; ++r) {
        int i = static_cast<int>(r * -1000003);
        double x = static_cast<double>(r) * 0.5 - 3.25;
        unsigned short u = static_cast<unsigned short>(r * 4099);
        d.append(reinterpret_cast<const char*>(&i), 4);
        d.append(reinterpret_cast<const char*>(&x), 8);
        d.append(reinterpret_cast<const char*>(&u), 2);
    }
    return d;
}

}  // namespace write_test

#endif

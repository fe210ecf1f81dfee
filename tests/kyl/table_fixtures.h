// Generated table products for the table read tests: a label file and a
// data file written from a layout of typed fields (binary or ASCII, row- or
// column-major, with a repeated container), the values each cell was given,
// and a decoder that reads a cell of a table in memory through nothing but
// the object's rewritten label.
#ifndef KYL_TESTS_TABLE_FIXTURES_H
#define KYL_TESTS_TABLE_FIXTURES_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kc_test_util.h"
#include "kyl.h"

namespace table_test {

using Bytes = std::vector<unsigned char>;

// What a stored value is.
enum class Kind { SInt, UInt, Real, VaxF, Complex, Text };

struct TypeInfo {
    const char* name;  // DATA_TYPE in the label
    int bytes;         // item bytes in the file (binary) or field width (ASCII)
    Kind kind;
    bool msb;          // binary: most significant byte first
};

// One stored value, as the test computed it.
struct Value {
    Kind kind = Kind::Text;
    __int128 i = 0;   // SInt, UInt
    double d[2] = {0, 0};  // Real, VaxF, Complex
    std::string s;    // Text
};

struct Field {
    std::string name;
    const TypeInfo* type;
    int items = 1;
    int item_offset = 0;  // 0: items back to back; else bytes from item to item (ASCII)
    int start = 0;        // 1-based START_BYTE, set by the layout
    int bytes() const { return item_offset ? (items - 1) * item_offset + type->bytes : items * type->bytes; }
};

struct Layout {
    bool ascii = false;
    bool column_major = false;
    long rows = 0;
    std::vector<Field> fields;     // in the row, in order
    std::string container_name;    // empty: no container (after the fields)
    int container_start = 0;
    int container_reps = 0;
    std::vector<Field> inner;      // the container's fields
    int container_bytes = 0;       // one repetition
    int row_bytes = 0;
    int tail = 2;                  // undescribed bytes at the end of a row (CR LF)

    // Fields placed one after another with one undescribed byte between
    // neighbours (a separator).
    void place() {
        int at = 1;
        for (Field& f : fields) {
            f.start = at;
            at += f.bytes() + 1;
        }
        if (!container_name.empty()) {
            int in = 1;
            for (Field& f : inner) {
                f.start = in;
                in += f.bytes();
            }
            container_bytes = in - 1;
            container_start = at;
            at += container_reps * container_bytes;
        }
        row_bytes = at - 1 + tail;
    }
};

// The value of one cell: deterministic, different per field, row, item and
// repetition, and within the range of the type (extremes included).
inline Value value_of(const TypeInfo& t, int field, long row, int item, int rep) {
    Value v;
    v.kind = t.kind;
    const unsigned long long seed = static_cast<unsigned long long>(field * 1000003 + row * 7919 + item * 131 + rep * 17 + 1);
    const int bits = 8 * t.bytes;
    switch (t.kind) {
    case Kind::SInt: {
        // ASCII fields: as many digits as the field holds beside a sign.
        __int128 span = static_cast<__int128>(1) << (bits - 1);
        if (std::strncmp(t.name, "ASCII", 5) == 0)
            for (int k = span = 1; k < t.bytes - 1; ++k) span *= 10;
        __int128 x = static_cast<__int128>(seed * 0x9E3779B97F4A7C15ULL) % span;
        if (row == 1 && item == 0) x = span - 1;  // the largest
        v.i = (seed & 1) ? -x - 1 : x;            // the smallest too, now and then
        break;
    }
    case Kind::UInt: {
        const __int128 span = static_cast<__int128>(1) << bits;
        v.i = static_cast<__int128>(seed * 0x9E3779B97F4A7C15ULL) % span;
        if (row == 1 && item == 0) v.i = span - 1;
        break;
    }
    case Kind::Real:
    case Kind::VaxF:
        v.d[0] = (static_cast<double>(seed % 2001) - 1000.0) * 0.25;
        break;
    case Kind::Complex:
        v.d[0] = (static_cast<double>(seed % 401) - 200.0) * 0.5;
        v.d[1] = -(static_cast<double>(seed % 97)) * 0.125;
        break;
    case Kind::Text:
        v.s = "t" + std::to_string(seed % 100000);
        if (static_cast<int>(v.s.size()) > t.bytes) v.s.resize(static_cast<size_t>(t.bytes));
        break;
    }
    return v;
}

template <typename T>
void put(Bytes& to, size_t at, T value, bool msb) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, &value, sizeof b);
    for (size_t k = 0; k < sizeof b; ++k) to[at + k] = msb ? b[sizeof b - 1 - k] : b[k];
}

// VAX F: the IEEE single with the exponent raised by 2, stored as two
// little-endian 16-bit words, the word with sign and exponent first.
inline void put_vaxf(Bytes& to, size_t at, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    if (f != 0.0f) u += 2u << 23;
    const unsigned char b[4] = {static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24),
                                static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8)};
    std::memcpy(&to[at], b, 4);
}

// Writes one item in its file form.
inline void encode(Bytes& to, size_t at, const TypeInfo& t, const Value& v, bool ascii) {
    if (ascii) {
        char buf[64];
        switch (t.kind) {
        case Kind::SInt: std::snprintf(buf, sizeof buf, "%*lld", t.bytes, static_cast<long long>(v.i)); break;
        case Kind::Real: std::snprintf(buf, sizeof buf, "%*.2f", t.bytes, v.d[0]); break;
        default: std::snprintf(buf, sizeof buf, "%-*s", t.bytes, v.s.c_str()); break;
        }
        std::memcpy(&to[at], buf, static_cast<size_t>(t.bytes));
        return;
    }
    switch (t.kind) {
    case Kind::SInt:
    case Kind::UInt: {
        unsigned __int128 u = static_cast<unsigned __int128>(v.i);
        for (int k = 0; k < t.bytes; ++k) {
            const unsigned char byte = static_cast<unsigned char>(u >> (8 * k));
            to[at + (t.msb ? t.bytes - 1 - k : k)] = byte;
        }
        break;
    }
    case Kind::Real:
        if (t.bytes == 4) put(to, at, static_cast<float>(v.d[0]), t.msb);
        else put(to, at, v.d[0], t.msb);
        break;
    case Kind::VaxF: put_vaxf(to, at, static_cast<float>(v.d[0])); break;
    case Kind::Complex:
        if (t.bytes == 8) {
            put(to, at, static_cast<float>(v.d[0]), t.msb);
            put(to, at + 4, static_cast<float>(v.d[1]), t.msb);
        } else {
            put(to, at, v.d[0], t.msb);
            put(to, at + 8, v.d[1], t.msb);
        }
        break;
    case Kind::Text: {
        std::string s = v.s;
        s.resize(static_cast<size_t>(t.bytes), ' ');
        std::memcpy(&to[at], s.data(), s.size());
        break;
    }
    }
}

// Field indices: the fields first, then the container's.
inline int field_index(const Layout& l, const std::string& name) {
    for (size_t k = 0; k < l.fields.size(); ++k)
        if (l.fields[k].name == name) return static_cast<int>(k);
    for (size_t k = 0; k < l.inner.size(); ++k)
        if (l.inner[k].name == name) return static_cast<int>(l.fields.size() + k);
    if (!l.container_name.empty() && name == l.container_name) return static_cast<int>(l.fields.size());
    return -1;
}

// The data file of a layout: undescribed bytes hold 0xEE (',' and CR LF in
// ASCII tables), so that a reader that takes them for values is caught.
inline Bytes table_data(const Layout& l) {
    Bytes d(static_cast<size_t>(l.rows * l.row_bytes), l.ascii ? ',' : 0xEE);
    if (l.ascii)
        for (long r = 0; r < l.rows; ++r) {
            d[static_cast<size_t>((r + 1) * l.row_bytes - 2)] = '\r';
            d[static_cast<size_t>((r + 1) * l.row_bytes - 1)] = '\n';
        }
    auto at = [&](long r, long start_in_row, long offset_in_field, long field_bytes) -> size_t {
        if (l.column_major) return static_cast<size_t>((start_in_row - 1) * l.rows + r * field_bytes + offset_in_field);
        return static_cast<size_t>(r * l.row_bytes + start_in_row - 1 + offset_in_field);
    };
    for (long r = 0; r < l.rows; ++r) {
        for (size_t k = 0; k < l.fields.size(); ++k) {
            const Field& f = l.fields[k];
            for (int i = 0; i < f.items; ++i) {
                const long off = f.item_offset ? i * f.item_offset : i * f.type->bytes;
                encode(d, at(r, f.start, off, f.bytes()), *f.type, value_of(*f.type, static_cast<int>(k), r, i, 0), l.ascii);
            }
        }
        for (int rep = 0; rep < l.container_reps; ++rep)
            for (size_t k = 0; k < l.inner.size(); ++k) {
                const Field& f = l.inner[k];
                for (int i = 0; i < f.items; ++i) {
                    const long start = l.container_start + rep * l.container_bytes + f.start - 1;
                    encode(d, at(r, start, i * f.type->bytes, 0), *f.type,
                           value_of(*f.type, static_cast<int>(l.fields.size() + k), r, i, rep), l.ascii);
                }
            }
    }
    return d;
}

inline std::string column_text(const Field& f, const char* indent) {
    std::string s = std::string(indent) + "OBJECT = COLUMN\n";
    s += std::string(indent) + "  NAME = " + f.name + "\n";
    s += std::string(indent) + "  DATA_TYPE = " + f.type->name + "\n";
    s += std::string(indent) + "  START_BYTE = " + std::to_string(f.start) + "\n";
    s += std::string(indent) + "  BYTES = " + std::to_string(f.bytes()) + "\n";
    if (f.items > 1) {
        s += std::string(indent) + "  ITEMS = " + std::to_string(f.items) + "\n";
        s += std::string(indent) + "  ITEM_BYTES = " + std::to_string(f.type->bytes) + "\n";
        if (f.item_offset) s += std::string(indent) + "  ITEM_OFFSET = " + std::to_string(f.item_offset) + "\n";
    }
    s += std::string(indent) + "END_OBJECT = COLUMN\n";
    return s;
}

// The label of a layout; the data file is named by a relative name.
inline std::string table_label(const Layout& l, const std::string& data_name, const char* record_type) {
    std::string s = "PDS_VERSION_ID = PDS3\nRECORD_TYPE = " + std::string(record_type) + "\n";
    if (std::strcmp(record_type, "FIXED_LENGTH") == 0)
        s += "RECORD_BYTES = " + std::to_string(l.row_bytes) + "\nFILE_RECORDS = " + std::to_string(l.rows) + "\n";
    s += "^TABLE = \"" + data_name + "\"\n";
    s += "OBJECT = TABLE\n";
    s += std::string("  INTERCHANGE_FORMAT = ") + (l.ascii ? "ASCII" : "BINARY") + "\n";
    s += "  ROWS = " + std::to_string(l.rows) + "\n";
    s += "  COLUMNS = " + std::to_string(l.fields.size() + (l.container_name.empty() ? 0 : 1)) + "\n";
    s += "  ROW_BYTES = " + std::to_string(l.row_bytes) + "\n";
    if (l.column_major) s += "  TABLE_STORAGE_TYPE = column_major\n";
    for (const Field& f : l.fields) s += column_text(f, "  ");
    if (!l.container_name.empty()) {
        s += "  OBJECT = CONTAINER\n    NAME = " + l.container_name + "\n";
        s += "    START_BYTE = " + std::to_string(l.container_start) + "\n";
        s += "    BYTES = " + std::to_string(l.container_bytes) + "\n";
        s += "    REPETITIONS = " + std::to_string(l.container_reps) + "\n";
        for (const Field& f : l.inner) s += column_text(f, "    ");
        s += "  END_OBJECT = CONTAINER\n";
    }
    s += "END_OBJECT = TABLE\nEND\n";
    return s;
}

// Writes label and data into `dir` and parses the label; the caller frees
// the tree (OdlFreeTree).  data_bytes < 0: the whole data.
inline ODLTREE write_product(const std::string& dir, const std::string& base, const Layout& l,
                             const char* record_type, long data_bytes = -1) {
    const Bytes data = table_data(l);
    const size_t n = data_bytes < 0 ? data.size() : static_cast<size_t>(data_bytes);
    kc_test::write_file(dir + "/" + base + ".DAT", data.data(), n);
    const std::string label_path = kc_test::write_file(dir + "/" + base + ".LBL", table_label(l, base + ".DAT", record_type));
    return KyParseLabelFile(const_cast<char*>(label_path.c_str()), nullptr, 0, 1);
}

// ---------------------------------------------------------------------------
// Reading a table in memory through its label alone

inline std::string kwd(ODLTREE node, const char* name) {
    char* v = nullptr;
    if (KyKwdValuetoStr(name, node, &v) != 0 || !v) return "<none>";
    std::string s = v;
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return s;
}

inline long kwd_long(ODLTREE node, const char* name) {
    long v = -1;
    return KyKwdValuetoLong(name, node, &v) == 0 ? v : -1;
}

inline ODLTREE find_named(ODLTREE node, const std::string& name) {
    return OdlFindObjDesc(node, nullptr, "NAME", name.c_str(), 1, ODL_SCOPE_SUBTREE);
}

struct Decoded {
    bool ok = false;
    std::string why;
    Kind kind = Kind::Text;
    __int128 i = 0;
    double d[2] = {0, 0};
    int nd = 0;
    std::string s;
};

inline std::string trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    size_t b = s.find_first_not_of(' ');
    return b == std::string::npos ? "" : s.substr(b);
}

// An integer text: optional sign, decimal digits (or hexadecimal).
inline bool parse_int(const std::string& text, int base, __int128* out) {
    std::string t = trim(text);
    bool neg = false;
    size_t k = 0;
    if (k < t.size() && (t[k] == '-' || t[k] == '+')) neg = t[k++] == '-';
    if (k >= t.size()) return false;
    __int128 v = 0;
    for (; k < t.size(); ++k) {
        const int c = std::isdigit(static_cast<unsigned char>(t[k])) ? t[k] - '0'
                      : std::isxdigit(static_cast<unsigned char>(t[k])) ? std::toupper(t[k]) - 'A' + 10
                                                                         : 99;
        if (c >= base) return false;
        v = v * base + c;
    }
    *out = neg ? -v : v;
    return true;
}

// Decodes `n` bytes of a type as the label names it.
inline Decoded decode(const std::string& type, const unsigned char* p, long n) {
    Decoded r;
    r.ok = true;
    auto uint_of = [&](bool msb) {
        unsigned __int128 u = 0;
        for (long k = 0; k < n; ++k) u = (u << 8) | p[msb ? k : n - 1 - k];
        return u;
    };
    auto real_of = [&](const unsigned char* q, long size, bool msb) {
        // Reals are 4 or 8 bytes; any other size has no value (and would
        // not fit the bytes below).
        if (size != 4 && size != 8) return std::numeric_limits<double>::quiet_NaN();
        unsigned char b[8] = {};
        for (long k = 0; k < size; ++k) b[k] = q[msb ? size - 1 - k : k];
        if (size == 4) {
            float f;
            std::memcpy(&f, b, 4);
            return static_cast<double>(f);
        }
        double d;
        std::memcpy(&d, b, 8);
        return d;
    };
    const bool msb = type.rfind("MSB_", 0) == 0 || type.rfind("IEEE_", 0) == 0 || type == "UNSIGNED_INTEGER";
    if (type == "LSB_INTEGER" || type == "MSB_INTEGER") {
        r.kind = Kind::SInt;
        unsigned __int128 u = uint_of(msb);
        if (n < 16 && (u >> (8 * n - 1)) & 1) u |= ~static_cast<unsigned __int128>(0) << (8 * n);
        r.i = static_cast<__int128>(u);
    } else if (type.find("UNSIGNED_INTEGER") != std::string::npos || type.find("BIT_STRING") != std::string::npos) {
        if (type == "ASCII_BIT_STRING") {
            r.kind = Kind::UInt;
            r.ok = parse_int(std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)), 16, &r.i);
        } else {
            r.kind = Kind::UInt;
            r.i = static_cast<__int128>(uint_of(msb));
        }
    } else if (type == "PC_REAL" || type == "IEEE_REAL") {
        r.kind = Kind::Real;
        r.d[0] = real_of(p, n, msb);
        r.nd = 1;
    } else if (type == "PC_COMPLEX" || type == "IEEE_COMPLEX") {
        r.kind = Kind::Complex;
        r.d[0] = real_of(p, n / 2, msb);
        r.d[1] = real_of(p + n / 2, n / 2, msb);
        r.nd = 2;
    } else if (type == "CHARACTER" || type == "TIME" || type == "DATE") {
        r.kind = Kind::Text;
        r.s = trim(std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)));
    } else if (type == "ASCII_INTEGER") {
        r.kind = Kind::SInt;
        r.ok = parse_int(std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)), 10, &r.i);
    } else if (type == "ASCII_REAL" || type == "ASCII_COMPLEX") {
        r.kind = Kind::Real;
        std::string text(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
        const char* c = text.c_str();
        char* end = nullptr;
        for (r.nd = 0; r.nd < 2; ++r.nd) {
            const double v = std::strtod(c, &end);
            if (end == c) break;
            r.d[r.nd] = v;
            c = end;
        }
        r.ok = r.nd > 0 && trim(c).empty();
    } else {
        r.ok = false;
        r.why = "unknown type " + type;
    }
    return r;
}

// A cell of a table object in memory: field `name`, row `row` (from 0), item
// and container repetition, located and typed by the object's label alone.
// Row-major tables lie row after row; column-major ones column after column.
inline Decoded cell(KY_OBJECT o, ODLTREE table, const std::string& name, long row, int item = 0, int rep = 0) {
    Decoded bad;
    ODLTREE col = find_named(table, name);
    if (!col) return bad.why = "no column " + name, bad;
    const long rows = kwd_long(table, "ROWS");
    const long bytes = kwd_long(col, "BYTES");
    const long items = kwd_long(col, "ITEMS");
    long item_bytes = kwd_long(col, "ITEM_BYTES");
    if (item_bytes < 0) item_bytes = items > 0 ? bytes / items : bytes;
    long off = 0;
    const bool column_major = kwd(table, "TABLE_STORAGE_TYPE").find("COLUMN_MAJOR") != std::string::npos;
    if (column_major) {
        off = (kwd_long(col, "START_BYTE") - 1) * rows + row * bytes + item * item_bytes;
    } else {
        off = row * kwd_long(table, "ROW_BYTES") + kwd_long(col, "START_BYTE") - 1 + item * item_bytes;
        if (col->parent != table)
            off += kwd_long(col->parent, "START_BYTE") - 1 + rep * kwd_long(col->parent, "BYTES");
    }
    if (off < 0 || item_bytes < 1 || off + item_bytes > o->size) return bad.why = "cell outside the data", bad;
    Decoded d = decode(kwd(col, "DATA_TYPE"), reinterpret_cast<const unsigned char*>(o->data_ptr) + off, item_bytes);
    if (!d.ok && d.why.empty()) d.why = "unreadable " + kwd(col, "DATA_TYPE");
    return d;
}

// "" when the decoded cell holds the value, else what differs.
inline std::string compare(const Decoded& got, const Value& want) {
    if (!got.ok) return "not decoded: " + got.why;
    auto i_text = [](__int128 v) {
        const bool neg = v < 0;
        unsigned __int128 u = neg ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
        std::string s;
        do {
            s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
            u /= 10;
        } while (u);
        return neg ? "-" + s : s;
    };
    switch (want.kind) {
    case Kind::SInt:
    case Kind::UInt:
        if (got.kind == Kind::Real && got.nd == 1) {
            if (got.d[0] == static_cast<double>(want.i)) return "";
            return "got real " + std::to_string(got.d[0]) + " want " + i_text(want.i);
        }
        return got.i == want.i ? "" : "got " + i_text(got.i) + " want " + i_text(want.i);
    case Kind::Real:
    case Kind::VaxF:
        return got.nd >= 1 && got.d[0] == want.d[0] ? ""
                                                    : "got " + std::to_string(got.d[0]) + " want " + std::to_string(want.d[0]);
    case Kind::Complex:
        return got.nd == 2 && got.d[0] == want.d[0] && got.d[1] == want.d[1]
                   ? ""
                   : "got (" + std::to_string(got.d[0]) + "," + std::to_string(got.d[1]) + ") want (" +
                         std::to_string(want.d[0]) + "," + std::to_string(want.d[1]) + ")";
    case Kind::Text: return got.s == want.s ? "" : "got '" + got.s + "' want '" + want.s + "'";
    }
    return "?";
}

// Every cell of the layout read from the object through `table` (its label,
// or a label parsed back from printed text); returns the mismatches.
inline std::vector<std::string> check_cells(KY_OBJECT o, ODLTREE table, const Layout& l, long first_row = 0,
                                            long rows = -1, const std::vector<std::string>& only = {}) {
    std::vector<std::string> bad;
    if (rows < 0) rows = l.rows;
    auto wanted = [&](const std::string& n) {
        if (only.empty()) return true;
        for (const std::string& o2 : only)
            if (o2 == n) return true;
        return false;
    };
    for (long r = 0; r < rows; ++r) {
        for (size_t k = 0; k < l.fields.size(); ++k) {
            const Field& f = l.fields[k];
            if (!wanted(f.name)) continue;
            for (int i = 0; i < f.items; ++i) {
                std::string why = compare(cell(o, table, f.name, r, i), value_of(*f.type, static_cast<int>(k), first_row + r, i, 0));
                if (!why.empty()) bad.push_back(f.name + "[" + std::to_string(i) + "] row " + std::to_string(r) + ": " + why);
            }
        }
        if (!wanted(l.container_name)) continue;
        for (int rep = 0; rep < l.container_reps; ++rep)
            for (size_t k = 0; k < l.inner.size(); ++k) {
                const Field& f = l.inner[k];
                for (int i = 0; i < f.items; ++i) {
                    std::string why = compare(cell(o, table, f.name, r, i, rep),
                                              value_of(*f.type, static_cast<int>(l.fields.size() + k), first_row + r, i, rep));
                    if (!why.empty())
                        bad.push_back(f.name + "[" + std::to_string(i) + "] rep " + std::to_string(rep) + " row " +
                                      std::to_string(r) + ": " + why);
                }
            }
    }
    return bad;
}

// The label printed as text and parsed back: what a reader of a saved label
// would see.
inline ODLTREE reparse(ODLTREE node, const std::string& dir) {
    const std::string path = dir + "/printed.lbl";
    OdlPrintLabel(node, path.c_str(), nullptr, 0, 0);
    ODLTREE root = OdlParseLabelFile(path.c_str(), nullptr, 0, 1);
    return root;
}

}  // namespace table_test

#endif

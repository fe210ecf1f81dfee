// Label trees built in code for the stream decomposition tree tests, and a
// reader that decodes a value from a buffer through nothing but a (rewritten)
// label, so that tests can check that the label describes the data.
#ifndef KYL_TESTS_SDT_FIXTURES_H
#define KYL_TESTS_SDT_FIXTURES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kyl.h"

namespace sdt_test {

using Bytes = std::vector<unsigned char>;

struct Kw {
    const char* name;
    std::string value;
};

// A label node of class `cls` with these keywords and children.
inline ODLTREE obj(const char* cls, std::vector<Kw> kwds, std::vector<ODLTREE> children = {}) {
    ODLTREE n = OdlNewObjDesc(cls, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
    for (const Kw& k : kwds) KyStrtoKwdValue(k.name, n, k.value.c_str());
    for (ODLTREE c : children) OdlPasteObjDesc(c, n);
    return n;
}

inline ODLTREE column(const char* name, long start, long bytes, const char* type, std::vector<Kw> more = {}) {
    std::vector<Kw> k = {{"NAME", name}, {"START_BYTE", std::to_string(start)}, {"BYTES", std::to_string(bytes)},
                         {"DATA_TYPE", type}};
    k.insert(k.end(), more.begin(), more.end());
    return obj("COLUMN", k);
}

// Owns a tree that may carry SDT nodes.
struct Tree {
    ODLTREE t = nullptr;
    explicit Tree(ODLTREE tree) : t(tree) {}
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    ~Tree() { KylFreeSDT(t); }
    ODLTREE release() {
        ODLTREE r = t;
        t = nullptr;
        return r;
    }
};

inline std::string kwd(ODLTREE node, const char* name) {
    char* v = nullptr;
    return KyKwdValuetoStr(name, node, &v) == 0 && v ? v : "<none>";
}

inline long kwd_long(ODLTREE node, const char* name) {
    long v = -1;
    KyKwdValuetoLong(name, node, &v);
    return v;
}

inline std::string name_of(ODLTREE node) { return kwd(node, "NAME"); }

inline std::vector<std::string> child_names(ODLTREE node) {
    std::vector<std::string> out;
    for (ODLTREE c = node->first_child; c; c = c->right_sibling) out.push_back(name_of(c));
    return out;
}

inline ODLTREE find(ODLTREE node, const char* name) {
    return OdlFindObjDesc(node, nullptr, "NAME", name, 1, ODL_SCOPE_SUBTREE);
}

template <typename T>
Bytes be(T v) {
    Bytes b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return Bytes(b.rbegin(), b.rend());
}

template <typename T>
Bytes le(T v) {
    Bytes b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

inline void append(Bytes& to, const Bytes& b) { to.insert(to.end(), b.begin(), b.end()); }

// Feeds `src` through a compressed copy of a built tree in chunks of
// `chunk` bytes; returns the destination buffer (filled with `fill` first).
inline Bytes process(ODLTREE built, const Bytes& src, size_t chunk, unsigned char fill = 0,
                     bool slow_path = false) {
    SDT_node* top = KylSDTOf(built);
    Bytes out(static_cast<size_t>(top->dst.size * top->total_repetitions), fill);
    ODLTREE c = KylCompressSDT(built);
    if (slow_path) {  // every atom through KylConvert
        for (ODLTREE n = c; n; n = OdlTraverseTree(n, 0))
            if (SDT_node* s = KylSDTOf(n)) s->byte_perm_len = 0;
    }
    ODLTREE node = KylInitializeSDT(c, reinterpret_cast<PTR>(out.data()));
    int rc = KY_READY_FOR_NEXT_SLICE;
    Bytes copy = src;  // the chunks are not const in the interface
    for (size_t pos = 0; pos < copy.size() && rc != KY_REACHED_END_OF_SDT; pos += chunk) {
        size_t n = std::min(chunk, copy.size() - pos);
        rc = KylProcessSDT(reinterpret_cast<PTR>(copy.data() + pos), static_cast<long>(n), &node);
    }
    EXPECT_EQ(rc, KY_REACHED_END_OF_SDT);
    KylFreeSDT(c);
    return out;
}

// A value read from a buffer through the label alone.
struct Cell {
    bool ok = false;
    bool is_real = false;
    long long i = 0;
    unsigned long long u = 0;
    double d = 0;
    std::string text;
};

// The byte offset of a column's item within one row: the START_BYTEs of the
// column and its CONTAINERs, plus `rep` repetitions of the innermost
// container and `item` items.
inline long cell_offset(ODLTREE table, ODLTREE col, int item, int rep, long* item_bytes) {
    long items = kwd_long(col, "ITEMS");
    long bytes = kwd_long(col, "BYTES");
    *item_bytes = kwd_long(col, "ITEM_BYTES");
    if (*item_bytes < 0) *item_bytes = items > 0 ? bytes / items : bytes;
    long off = kwd_long(col, "START_BYTE") - 1 + item * *item_bytes;
    bool inner = true;
    for (ODLTREE p = col->parent; p && p != table; p = p->parent) {
        off += kwd_long(p, "START_BYTE") - 1;
        if (inner) off += rep * kwd_long(p, "BYTES");
        inner = false;
    }
    return off;
}

inline Cell read_cell(ODLTREE table, const Bytes& buf, const char* name, long row, int item = 0, int rep = 0) {
    Cell c;
    ODLTREE col = find(table, name);
    if (!col) return c;
    long item_bytes = 0;
    const long off = row * kwd_long(table, "ROW_BYTES") + cell_offset(table, col, item, rep, &item_bytes);
    if (off < 0 || item_bytes < 1 || static_cast<size_t>(off + item_bytes) > buf.size()) return c;
    const unsigned char* p = buf.data() + off;
    std::string type = kwd(col, "DATA_TYPE");
    if (!type.empty() && type.front() == '"') type = type.substr(1, type.size() - 2);
    std::string field(reinterpret_cast<const char*>(p), static_cast<size_t>(item_bytes));
    c.ok = true;
    if (type == "CHARACTER") {
        c.text = field;
    } else if (type == "ASCII_INTEGER") {
        c.i = std::strtoll(field.c_str(), nullptr, 10);
        c.u = std::strtoull(field.c_str(), nullptr, 10);
    } else if (type == "ASCII_REAL") {
        c.is_real = true;
        c.d = std::strtod(field.c_str(), nullptr);
    } else if (type == "PC_REAL" && item_bytes == 4) {
        float f;
        std::memcpy(&f, p, 4);
        c.is_real = true;
        c.d = f;
    } else if (type == "PC_REAL" && item_bytes == 8) {
        c.is_real = true;
        std::memcpy(&c.d, p, 8);
    } else if (type == "LSB_INTEGER" || type == "LSB_UNSIGNED_INTEGER") {
        const bool is_signed = type == "LSB_INTEGER";
        unsigned long long u = 0;
        for (long k = item_bytes - 1; k >= 0; --k) u = (u << 8) | p[k];
        if (is_signed && item_bytes < 8 && (p[item_bytes - 1] & 0x80)) u |= ~0ULL << (8 * item_bytes);
        c.u = u;
        c.i = static_cast<long long>(u);
    } else {
        c.ok = false;
        c.text = "unknown type " + type;
    }
    return c;
}

}  // namespace sdt_test

#endif

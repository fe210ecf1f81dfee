// Helpers of the parser, reader and printer tests: parse label text with
// its messages captured, describe a tree in one line, scratch directories.
#ifndef QUORVEL_TESTS_LABEL_FIXTURES_H
#define QUORVEL_TESTS_LABEL_FIXTURES_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "tagrove3.h"

namespace fixtures {

// Everything written to a stream while `fn` runs with it.
template <typename Fn> std::string capture(Fn fn)
{
    char* data = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&data, &size);
    fn(stream);
    std::fclose(stream);
    std::string out(data, size);
    std::free(data);
    return out;
}

// Drops the "Parsing File" and "End of Parsing File" banners, leaving the
// syntax messages alone.
inline std::string messages_only(const std::string& out)
{
    std::istringstream in(out);
    std::string line, kept;
    while (std::getline(in, line)) {
        if (line.empty() || line.find_first_not_of('-') == std::string::npos) continue;
        if (line.rfind("Parsing File:  ", 0) == 0 || line.rfind("End of Parsing File:  ", 0) == 0)
            continue;
        kept += line + "\n";
    }
    return kept;
}

struct Parsed {
    OBJDESC* root = nullptr;
    std::string messages;  // syntax messages, banners dropped
    long message_count = 0;
    int error = 0;         // odl_errno after the parse (cleared before it)

    Parsed() = default;
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;
    ~Parsed() { OdlFreeTree(root); }
};

// Parses text held in memory with messages on and captured.
inline void parse_text(Parsed& p, const std::string& text, unsigned short ignore_missing_end = 0)
{
    std::string buffer(text);
    odl_errno = 0;
    std::string out = capture([&](FILE* messages) {
        p.root = OdlParseFile(nullptr, nullptr, buffer.data(), nullptr, messages, 0, 1, 1,
                              ignore_missing_end);
    });
    p.messages = messages_only(out);
    p.message_count = odl_message_count;
    p.error = odl_errno;
}

// Values as the label gives them, whitespace aside: the printer re-flows
// long values over lines, which adds blanks where it breaks them, so runs
// of blanks count as one and blanks after a comma count as none.
inline std::string normalized_value(const char* value)
{
    std::string out;
    if (value == nullptr) return out;
    for (const char* p = value; *p != '\0'; ++p) {
        if (*p == ' ') {
            if (out.empty() || out.back() == ' ' || out.back() == ',') continue;
            out += ' ';
        } else {
            if (*p == ',' && !out.empty() && out.back() == ' ') out.pop_back();
            out += *p;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// One line describing a tree in document order: keywords as NAME=VALUE,
// objects as {CLASS ... } (GROUP as [CLASS ... ]), separated by '|'.
inline std::string describe(OBJDESC* root, bool normalize = false)
{
    std::string out;
    if (root == nullptr) return "(null)";
    std::vector<std::pair<OBJDESC*, bool>> stack{{root, false}};
    while (!stack.empty()) {
        auto [node, done] = stack.back();
        stack.pop_back();
        if (done) {
            out += node->is_a_group ? "]|" : "}|";
            continue;
        }
        if (node != root) {
            out += node->is_a_group ? "[" : "{";
            out += node->class_name ? node->class_name : "(none)";
            out += "|";
            stack.push_back({node, true});
        }
        for (KEYWORD* k = node->first_keyword; k; k = k->right_sibling) {
            out += k->name ? k->name : "(none)";
            out += "=";
            out += normalize ? normalized_value(k->value) : (k->value ? k->value : "");
            out += "|";
        }
        std::vector<OBJDESC*> children;
        for (OBJDESC* c = node->first_child; c; c = c->right_sibling) children.push_back(c);
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, false});
    }
    if (!out.empty()) out.pop_back();
    return out;
}

// A scratch directory, removed with its contents at the end of the test.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string base = QUORVEL_TEST_TMP;
        mkdir(base.c_str(), 0755);
        std::string pattern = base + "/lbXXXXXX";
        char* made = mkdtemp(pattern.data());
        if (made != nullptr) path_ = made;
    }
    ~ScratchDir()
    {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Writes `text` to `name` (creating its directories).
    std::string write(const std::string& name, const std::string& text) const
    {
        std::string full = *this / name;
        for (std::size_t slash = full.find('/', path_.size() + 1); slash != std::string::npos;
             slash = full.find('/', slash + 1))
            mkdir(full.substr(0, slash).c_str(), 0755);
        std::ofstream(full, std::ios::binary) << text;
        return full;
    }

private:
    std::string path_;
};

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace fixtures

#endif

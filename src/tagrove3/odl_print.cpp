// The label printer: a tree back out as ODL label text with CR LF line ends.
//
//   PDS_VERSION_ID = PDS3            root keywords at column 0, their '='
//   RECORD_TYPE    = FIXED_LENGTH    aligned on the longest name (<= 20)
//   OBJECT = IMAGE                   objects indented two blanks per level
//     LINES        = 1024            beyond the first
//     LINE_SAMPLES = 1024
//     NOTE         = "a long value is wrapped after the last blank or comma
//       that fits in 78 columns, continuation lines two blanks further in"
//   END_OBJECT = IMAGE
//   END
//
// The walk is iterative, so a label with hundreds of thousands of sibling
// objects prints without deep recursion.  With options 1 and 2 the nodes
// that came from included structure or catalog files are left out, so the
// label is written with its include pointers alone; nothing is written
// anywhere but the stream or file the caller names.  A named file is
// replaced only by a whole label, never cut short by a failed write.
//
// What is written must read back as the same tree.  A keyword named END is
// written "END= value" (with the blank, the line is the label's END); a
// keyword that no line can carry back (a name like OBJECT, a value ending
// in '=' or leaving its brackets open, no value at all) refuses the print
// before anything is written.
#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "odl_internal.h"
#include "odl_lexer.h"
#include "odl_print_out.h"
#include "odl_processors.h"
#include "tagrove3.h"

namespace {

using odl_print::kSlack;
using odl_print::Refusal;
using odl_print::Writer;

// Pieces of a line written through a pointer into reserved room.
char* put(char* at, const char* text, std::size_t n)
{
    std::memcpy(at, text, n);
    return at + n;
}
// Within reserved room: the indents and the padding before '=' are short,
// and writing a whole fixed run of blanks (what follows overwrites the
// excess) costs less than a call that counts them out.
char* put_blanks(char* at, std::size_t n)
{
    static constexpr char kBlanks[kSlack + 1] = "                                ";
    static_assert(sizeof kBlanks == kSlack + 1);
    if (n <= kSlack) std::memcpy(at, kBlanks, kSlack);
    else std::memset(at, ' ', n);
    return at + n;
}

bool has_printable(const char* text)
{
    for (; *text != '\0'; ++text)
        if (odl::is_word_char(*text)) return true;
    return false;
}

// A pre or post comment as stored, closed by CR LF when it holds more than
// blank lines.
void write_comment(Writer& out, const char* comment)
{
    if (comment == nullptr || *comment == '\0') return;
    out.text() += comment;
    if (has_printable(comment)) out.line_end();
}

bool empty_text(const char* text)
{
    return text == nullptr || *text == '\0';
}

// Include keys of the pointers of one object that the options ask to write
// separately: "^*STRUCTURE" for bit 1, "^*CATALOG" for bit 2.
bool is_include_pointer(const KEYWORD* k, MASK options)
{
    if (k->name == nullptr || empty_text(k->value)) return false;
    return ((options & ODL_EXPAND_STRUCTURE) && OdlWildCardCompare("^*STRUCTURE", k->name)) ||
           ((options & ODL_EXPAND_CATALOG) && OdlWildCardCompare("^*CATALOG", k->name));
}

bool key_listed(const std::vector<std::string>& keys, const char* file_name)
{
    if (keys.empty() || file_name == nullptr) return false;
    std::string key = odl::node_file_key(file_name);
    for (const std::string& k : keys)
        if (k == key) return true;
    return false;
}

// The characters that decide where a long value may break.
constexpr std::array<bool, 256> make_wrap_special()
{
    std::array<bool, 256> t{};
    for (unsigned char c : {' ', ',', '"', '(', ')', '{', '}'}) t[c] = true;
    return t;
}
constexpr std::array<bool, 256> kWrapSpecial = make_wrap_special();

// Writes a value too long for its line: broken after the last blank or
// comma that fits, continuation lines indented by name column + 2.
//
// Every break must leave the statement open for the parser, or reading the
// label back would end the value at the break and take the rest for a new
// statement: a list breaks only while a bracket is open, a quoted text only
// inside its quotes, and any other value (a word, a number with units) is
// written whole on its line.  A value never breaks inside a word: with no
// usable blank or comma in reach, the line runs on to the next one.
void write_wrapped(Writer& out, const char* value, std::size_t value_length, std::size_t used,
                   std::size_t name_column)
{
    if (value[0] != '(' && value[0] != '{' && value[0] != '"') {
        out.text().append(value, value_length);
        out.line_end();
        return;
    }
    // The value without trailing control bytes and blanks, its tabs and
    // line ends inside turned into blanks; read in place when it has none.
    std::string_view copy(value, value_length);
    std::string cleaned;
    std::size_t end = copy.size();
    while (end > 0 && odl::is_control_or_high(copy[end - 1])) --end;
    if (std::strpbrk(value, "\t\r\n") != nullptr) {
        cleaned.assign(value, end);
        for (char* c = std::strpbrk(cleaned.data(), "\t\r\n"); c != nullptr;
             c = std::strpbrk(c + 1, "\t\r\n"))
            *c = ' ';
        odl::trim_trailing_blanks(cleaned);
        copy = cleaned;
    } else {
        copy = copy.substr(0, end);
        while (!copy.empty() && copy.back() == ' ') copy.remove_suffix(1);
    }

    // Whether the value read so far leaves the statement open: a list while
    // its brackets do not balance, a text while its quotes are odd.  Only
    // blanks, commas, brackets and quotes matter; the scan passes over
    // every other character at once.
    const bool list = value[0] != '"';
    struct State {
        long depth = 0;
        bool odd = false;
    };
    auto step = [list](State& st, char c) {
        if (list) {
            switch (odl::char_class(c)) {
            case odl::CC_LBRACE:
            case odl::CC_LPAREN: ++st.depth; break;
            case odl::CC_RBRACE:
            case odl::CC_RPAREN: --st.depth; break;
            default: break;
            }
        } else if (c == '"') {
            st.odd = !st.odd;
        }
    };
    auto breakable = [list](const State& st, char c) {
        return (c == ' ' || c == ',') && (list ? st.depth != 0 : st.odd);
    };
    auto matters = [](char c) { return kWrapSpecial[static_cast<unsigned char>(c)]; };

    long room = 78 - static_cast<long>(used);
    std::size_t pos = 0;
    State at_pos;  // the state before copy[pos]
    for (;;) {
        std::size_t fit = room < 1 ? 1 : static_cast<std::size_t>(room);
        std::size_t stop = copy.size();  // one past the line's last character
        if (copy.size() - pos > fit) {
            // The last break within the room, else the first one after it.
            State st = at_pos, at_cut;
            std::size_t cut = std::string::npos;
            std::size_t i = pos;
            if (!list) {
                // A text changes state only at its quotes, which are few:
                // look back from the room's end for a blank or comma and
                // take it when the quotes before it leave the text open.
                for (std::size_t j = pos + fit; cut == std::string::npos && j-- > pos;) {
                    if (copy[j] != ' ' && copy[j] != ',') continue;
                    State at = at_pos;
                    for (const char* q = copy.data() + pos;
                         (q = static_cast<const char*>(std::memchr(q, '"', copy.data() + j - q))) != nullptr;
                         ++q)
                        at.odd = !at.odd;
                    if (at.odd) {
                        cut = j;
                        at_cut = at;
                    }
                }
                if (cut == std::string::npos) {
                    // None in reach: walk on from the room's end.
                    for (const char* q = copy.data() + pos;
                         (q = static_cast<const char*>(std::memchr(q, '"', copy.data() + pos + fit - q))) != nullptr;
                         ++q)
                        st.odd = !st.odd;
                    i = pos + fit;
                }
            }
            for (; list && i < pos + fit; ++i) {
                if (!matters(copy[i])) continue;
                step(st, copy[i]);
                if (breakable(st, copy[i])) {
                    cut = i;
                    at_cut = st;
                }
            }
            for (; cut == std::string::npos && i < copy.size(); ++i) {
                if (!matters(copy[i])) continue;
                step(st, copy[i]);
                if (breakable(st, copy[i])) {
                    cut = i;
                    at_cut = st;
                }
            }
            if (cut != std::string::npos) {
                stop = cut + 1;
                at_pos = at_cut;
            }
        }
        std::string_view line(copy.data() + pos, stop - pos);
        while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
        out.text().append(line);
        out.line_end();
        pos = stop;
        if (pos >= copy.size()) break;
        out.text().append(name_column + 2, ' ');
        room = 76 - static_cast<long>(name_column);
    }
}

// A keyword named END (any letter case) is written "END= value": with a
// blank before its '=' the line would read back as the label's END
// statement and end the label there.
bool writes_compact_equals(const char* name, std::size_t name_length)
{
    return name != nullptr && name_length == 3 &&
           odl::statement_kind(std::string_view(name, 3)) == odl::StatementKind::End;
}

bool sfdu_name(const char* name)
{
    return std::strncmp(name, "CCSD", 4) == 0 || std::strncmp(name, "NZVK", 4) == 0;
}

// A keyword's name as written, with its length and whether it holds an
// '=': one pass over it, as names are short.
struct NameFacts {
    std::size_t length;
    bool equals;
};

NameFacts name_facts(const KEYWORD* k)
{
    if (k->name == nullptr) return {15, false};  // "unknown_keyword"
    const char* c = k->name;
    bool equals = false;
    for (; *c != '\0'; ++c) equals |= *c == '=';
    return {static_cast<std::size_t>(c - k->name), equals};
}

// Why the keyword, as the printer writes it, would read back as something
// else, or swallow the lines after it; null when it reads back as itself.
// `name_length` is the length of its name as written, `text` its value as
// stored.  `first_line`: nothing is written before it, where a name alone
// that begins like an SFDU makes a statement of its own.
const char* unwritable(const KEYWORD* k, NameFacts name_facts, std::string_view text, bool first_line)
{
    const char* name = k->name != nullptr ? k->name : "unknown_keyword";
    const std::size_t name_length = name_facts.length;
    std::string_view value = text;
    // What the reader keeps of the value: its line's trailing control
    // bytes and blanks go.
    while (!value.empty() && (value.back() == ' ' || odl::is_control_or_high(value.back())))
        value.remove_suffix(1);
    // The first line of a label that begins like an SFDU is a statement of
    // its own, whatever follows on it.
    if (first_line && sfdu_name(name)) return nullptr;
    if (value.empty()) {
        return "it has no value, so the line after it would be read as its value";
    }
    if (name_facts.equals) return "its name holds an '='";
    switch (odl::statement_kind(std::string_view(name, name_length))) {
    case odl::StatementKind::Keyword: break;
    case odl::StatementKind::End:
        if (writes_compact_equals(name, name_length)) break;
        return "its name reads as the END statement";
    default: return "its name reads as an OBJECT, GROUP or END_OBJECT statement";
    }
    if (value.back() == '=')
        return "its value ends in '=', so the line after it would be read as part of its value";
    if (value.front() == '(' || value.front() == '{') {
        long braces = 0, parens = 0;
        odl::count_brackets(value, &braces, &parens);
        if (braces + parens != 0)
            return "its value's brackets do not balance, so the lines after it would be read "
                   "as part of its value";
    } else if (value.front() == '"' && odl::count_quotes(value) % 2 != 0) {
        return "its value's quotes do not pair, so the lines after it would be read as part of "
               "its value";
    }
    return nullptr;
}

// Whether `k` of `node` is the first line of the label that a print of
// `printed` writes.
bool first_line_of(const OBJDESC* printed, const OBJDESC* node, const KEYWORD* k)
{
    return node == printed && node->parent == nullptr && k == node->first_keyword &&
           empty_text(node->pre_comment) && empty_text(k->pre_comment);
}

// Reports a print refused for a keyword that would not read back: a label
// that reads back as another one (a lost tail, a keyword swallowing the
// next) is worse than none.  The caller writes nothing.
void report_refusal(const KEYWORD* k, const char* reason)
{
    odl_errno = ODL_ERR_KEYWORD;
    OdlPostMessage(ODL_MESSAGE_ERROR,
                   odl::format("OdlPrintLabel: the keyword %s on line %lu cannot be "
                               "written so that it reads back: %s.  Nothing was "
                               "written.",
                               k->name != nullptr ? k->name : "(without name)",
                               k->line_number, reason)
                       .c_str());
}

// A keyword to write, with the lengths of its name and value.
struct Written {
    KEYWORD* keyword;
    std::size_t name_length;
    std::size_t value_length;
    bool name_equals;  // the name holds an '='
};

// The parser allocates a label's nodes and texts in the order of its
// lines, so what the print reaches next lies just beyond the keyword in
// hand.  Each keyword's node is found through the one before it, and
// waiting for each in turn from memory would take most of a large print's
// time: the bytes some ten keywords ahead are asked for now, and arrive
// while these are written.  On a tree laid out otherwise the hint costs a
// few instructions and nothing else.
constexpr std::size_t kAhead = 2048;

inline void fetch_ahead(const KEYWORD* k)
{
#if defined(__GNUC__)
    const char* at = reinterpret_cast<const char*>(k) + kAhead;
    for (std::size_t line = 0; line < 256; line += 64) __builtin_prefetch(at + line);
#else
    (void)k;
#endif
}

// The keywords of an object that are written, into `kept` (reused from
// object to object): with include options, a keyword that came from the
// file of an include pointer before it is left out.  `keys` receives the
// include keys of all of the object's pointers, for leaving out its
// included children too.
void written_keywords(OBJDESC* object, MASK options, std::vector<std::string>* keys,
                      std::vector<Written>* kept)
{
    kept->clear();
    const bool includes = (options & (ODL_EXPAND_STRUCTURE | ODL_EXPAND_CATALOG)) != 0;
    for (KEYWORD* k = object->first_keyword; k != nullptr; k = k->right_sibling) {
        fetch_ahead(k);
        bool skip = includes && key_listed(*keys, k->file_name);
        if (includes && is_include_pointer(k, options)) {
            std::string key = odl::include_file_key(k);
            if (!key.empty()) keys->push_back(key);
        }
        if (!skip) {
            const NameFacts name = name_facts(k);
            kept->push_back(Written{k, name.length, odl::text_view(k->value).size(), name.equals});
        }
    }
}

// Whether each of the `keywords` of `object` reads back as written in a
// print of `printed`: false at the first that would not, which goes into
// *refusal.
bool check_keywords(const OBJDESC* object, const std::vector<Written>& keywords, const OBJDESC* printed,
                    Refusal* refusal)
{
    for (const Written& w : keywords) {
        const KEYWORD* k = w.keyword;
        const std::string_view value(k->value != nullptr ? k->value : "", w.value_length);
        const char* reason =
            unwritable(k, NameFacts{w.name_length, w.name_equals}, value, first_line_of(printed, object, k));
        if (reason != nullptr) return refusal->refuse(k, reason);
    }
    return true;
}

// Writes the keywords of `object`.
void write_keywords(Writer& out, OBJDESC* object, const std::vector<Written>& keywords)
{
    const std::size_t name_column = 2 * object->level;
    std::size_t width = 0;
    bool any_short = false;
    for (const Written& w : keywords) {
        if (w.name_length <= 20) {
            any_short = true;
            if (w.name_length > width) width = w.name_length;
        }
    }
    if (!any_short) width = 20;
    const std::size_t equals_column = name_column + width + 1;

    for (const Written& w : keywords) {
        KEYWORD* k = w.keyword;
        write_comment(out, k->pre_comment);
        const char* name = k->name != nullptr ? k->name : "unknown_keyword";
        bool has_value = !empty_text(k->value);
        bool sfdu_only = !has_value && sfdu_name(name);
        std::size_t length = name_column + w.name_length;  // of the line so far
        if (has_value && !sfdu_only) {
            const bool compact = writes_compact_equals(name, w.name_length);
            const std::size_t blanks = !compact && length < equals_column - 1 ? equals_column - 1 - length : 0;
            const std::size_t used = length + blanks + (compact ? 2 : 3);
            const std::size_t value_length = w.value_length;
            const bool fits = used + value_length < 79;
            // The whole line, or all of it up to the value that wraps.
            char* at = out.text().reserve(used + (fits ? value_length + 2 : 0));
            at = put_blanks(at, name_column);
            at = put(at, name, w.name_length);
            at = put_blanks(at, blanks);
            at = compact ? put(at, "= ", 2) : put(at, " = ", 3);
            if (fits) {
                at = put(at, k->value, value_length);
                at = put(at, "\r\n", 2);
                out.text().commit(at);
                out.line_done();
            } else {
                out.text().commit(at);
                write_wrapped(out, k->value, value_length, used, name_column);
            }
        } else {
            char* at = out.text().reserve(length + 2);
            at = put_blanks(at, name_column);
            at = put(at, name, w.name_length);
            const bool ends_here = empty_text(k->line_comment);
            if (ends_here) at = put(at, "\r\n", 2);
            out.text().commit(at);
            if (ends_here) out.line_done();
        }
        if (!empty_text(k->line_comment)) {
            out.text() += ' ';
            out.text() += k->line_comment;
            out.line_end();
        }
    }
}

void write_object_line(Writer& out, OBJDESC* object, bool end)
{
    const std::size_t indent = object->level > 1 ? 2 * (object->level - 1) : 0;
    const std::string_view word = end ? (object->is_a_group ? std::string_view("END_GROUP")
                                                            : std::string_view("END_OBJECT"))
                                      : (object->is_a_group ? std::string_view("GROUP")
                                                            : std::string_view("OBJECT"));
    const std::string_view class_name = odl::text_view(object->class_name);
    const char* comment = end ? object->end_comment : object->line_comment;
    const std::string_view after = empty_text(comment) ? std::string_view() : std::string_view(comment);
    char* at = out.text().reserve(indent + word.size() + 3 + class_name.size() + 1 + after.size() + 2);
    at = put_blanks(at, indent);
    at = put(at, word.data(), word.size());
    if (object->class_name != nullptr) {
        at = put(at, " = ", 3);
        at = put(at, class_name.data(), class_name.size());
    }
    if (!after.empty()) {
        *at++ = ' ';
        at = put(at, after.data(), after.size());
    }
    at = put(at, "\r\n", 2);
    out.text().commit(at);
    out.line_done();
}

// A parent whose children are being written, with the include keys its
// children are tested against.
struct Frame {
    OBJDESC* parent;
    std::vector<std::string> keys;
};

OBJDESC* next_written(OBJDESC* node, const std::vector<std::string>* keys)
{
    while (node != nullptr && keys != nullptr && key_listed(*keys, node->file_name))
        node = node->right_sibling;
    return node;
}

std::atomic<unsigned long> g_objects_walked{0};

// Writes the label of `object` into `out`, each keyword checked first
// while out.checking(): the one walk of a print.  False at the first
// keyword that would not read back (in out.refusal()).
bool print_label(Writer& out, OBJDESC* object, unsigned long root_level, MASK options)
{
    std::vector<Frame> open;
    std::vector<Written> keywords;  // of the object being written
    int parentless = 0;
    OBJDESC* node = object;
    bool entering = true;
    for (;;) {
        if (entering) {
            out.count_object();
            std::vector<std::string> keys;
            written_keywords(node, options, &keys, &keywords);
            if (out.checking() && !check_keywords(node, keywords, object, &out.refusal())) return false;
            write_comment(out, node->pre_comment);
            if (node->parent != nullptr) write_object_line(out, node, false);
            write_keywords(out, node, keywords);
            OBJDESC* child = next_written(node->first_child, &keys);
            if (child != nullptr) {
                open.push_back(Frame{node, std::move(keys)});
                node = child;
                continue;
            }
            entering = false;
        }
        // Leaving `node`: its closing lines, then its right sibling.
        write_comment(out, node->post_comment);
        if (node->parent != nullptr) write_object_line(out, node, true);
        else if (open.empty()) ++parentless;
        if (root_level < node->level) {
            OBJDESC* next =
                next_written(node->right_sibling, open.empty() ? nullptr : &open.back().keys);
            if (next != nullptr) {
                node = next;
                entering = true;
                continue;
            }
        }
        if (open.empty()) break;
        node = open.back().parent;
        open.pop_back();
    }
    if (!(options & ODL_NOEND))
        for (int i = 0; i < parentless; ++i) {
            out.text() += "END";
            out.line_end();
        }
    return true;
}

// A root with fewer children is written on one thread.
constexpr unsigned long kChildrenForRuns = 256;
// Children a run holds.
constexpr std::size_t kRun = 32;
// Helpers beside the calling thread at most.
constexpr int kMostHelpers = 3;
// Runs written ahead of the one going out: at most this many, and, beyond
// the next one due, only while the runs written and not yet gone out hold
// less than this much text.
constexpr std::size_t kRunsAhead = 8;
constexpr std::size_t kTextAhead = std::size_t(2) << 20;

// The helpers a print of `object` may have: the walk spends most of its
// time waiting for the tree from memory, and each processor brings in its
// own share.  A root of many children has them written in runs side by
// side; with include options the walk reads the pointers' file names
// through calls that may set odl_errno, so such a print stays on this
// thread.
int helpers_for(const OBJDESC* object, unsigned long root_level, MASK options)
{
    const bool includes = (options & (ODL_EXPAND_STRUCTURE | ODL_EXPAND_CATALOG)) != 0;
    if (object->parent != nullptr || root_level != 0 || includes || object->child_count < kChildrenForRuns) return 0;
    return std::clamp(odl::usable_processors() - 1, 0, kMostHelpers);
}

// The children of a root written in runs by helper threads and the
// calling thread, each run into a part of its own, checked as it is
// written; the calling thread takes the parts into the print's text in
// the label's order, so the text goes out as one walk on one thread would
// write it, and the first keyword refused, in the label's order, refuses
// the print.  Only a few runs are written ahead of the one going out, so
// the print holds little more than its block.
class Runs {
public:
    Runs(Writer& out, odl_print::Sink& sink, std::vector<OBJDESC*> children, MASK options)
        : out_(out), children_(std::move(children)), options_(options),
          runs_((children_.size() + kRun - 1) / kRun)
    {
        for (std::size_t i = 0; i < kRunsAhead; ++i) slots_.push_back(std::make_unique<Slot>(sink));
    }

    // Writes every run into `out`, with `helpers` threads beside this one.
    void write(int helpers)
    {
        std::vector<std::thread> threads;
        threads.reserve(std::size_t(helpers));
        for (int i = 0; i < helpers; ++i) {
            try {
                threads.emplace_back([this] { help(); });
            } catch (const std::system_error&) {
                break;  // no thread to be had: those there (or this one) write
            }
        }
        for (std::size_t due = 0; due < runs_ && !out_.refused(); ++due) {
            Slot& slot = *slots_[due % kRunsAhead];
            {
                std::unique_lock<std::mutex> hold(lock_);
                // Writes runs itself while the one due is not written.
                while (!slot.done) {
                    std::size_t run;
                    if (claim(&run, hold)) {
                        write_run(run, hold);
                        continue;
                    }
                    changed_.wait(hold);
                }
            }
            if (slot.part.refused()) out_.refusal() = slot.part.refusal();
            else out_.pass_on(slot.part);
            std::lock_guard<std::mutex> hold(lock_);
            slot.done = false;
            gone_ = due + 1;
            ahead_bytes_ -= slot.bytes;
            if (out_.refused()) stop_ = true;
            changed_.notify_all();
        }
        {
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
            changed_.notify_all();
        }
        for (std::thread& t : threads) t.join();
    }

private:
    struct Slot {
        explicit Slot(odl_print::Sink& sink) : part(sink, true, true) {}
        Writer part;
        bool done = false;
        std::size_t bytes = 0;
    };

    // A helper: writes runs until every one is written or the print is
    // refused.
    void help()
    {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            std::size_t run;
            if (claim(&run, hold)) write_run(run, hold);
            else if (stop_ || next_ >= runs_) return;
            else changed_.wait(hold);
        }
    }

    // The next run to write, when one may be written now.
    bool claim(std::size_t* run, std::unique_lock<std::mutex>&)
    {
        if (stop_ || next_ >= runs_ || next_ >= gone_ + kRunsAhead) return false;
        if (next_ != gone_ && ahead_bytes_ >= kTextAhead) return false;
        *run = next_++;
        return true;
    }

    // Writes run `run` into its slot, the lock let go meanwhile.
    void write_run(std::size_t run, std::unique_lock<std::mutex>& hold)
    {
        Slot& slot = *slots_[run % kRunsAhead];
        hold.unlock();
        const std::size_t end = std::min(children_.size(), (run + 1) * kRun);
        for (std::size_t i = run * kRun; i < end; ++i)
            if (!print_label(slot.part, children_[i], children_[i]->level, options_)) break;
        const std::size_t bytes = slot.part.held();
        hold.lock();
        slot.bytes = bytes;
        slot.done = true;
        ahead_bytes_ += bytes;
        changed_.notify_all();
    }

    Writer& out_;
    const std::vector<OBJDESC*> children_;
    const MASK options_;
    const std::size_t runs_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::size_t next_ = 0;         // the next run to claim
    std::size_t gone_ = 0;         // runs taken into the text
    std::size_t ahead_bytes_ = 0;  // text of the runs written and not yet taken
    bool stop_ = false;
};

// Writes the subtrees of `root`'s children from the `first`-th to before
// the `end`-th.
void write_children(Writer& out, OBJDESC* root, unsigned long first, unsigned long end, MASK options)
{
    OBJDESC* child = root->first_child;
    for (unsigned long i = 0; child != nullptr && i < first; ++i) child = child->right_sibling;
    for (unsigned long i = first; child != nullptr && i < end; ++i, child = child->right_sibling)
        if (!print_label(out, child, child->level, options)) return;
}

// Where the text is held to the end of the walk anyway, the children are
// cut into one run for each thread, each written into a part of its own
// (the first into `out`), which join `out`'s text in order without a copy,
// as the previous release wrote every print.  The stored count of
// children only cuts the runs; the last runs on to the last child.
void write_in_parts(Writer& out, odl_print::Sink& sink, OBJDESC* root, MASK options, int helpers)
{
    const unsigned long parts = unsigned(helpers) + 1, run = root->child_count / parts;
    std::vector<std::unique_ptr<Writer>> part;
    for (unsigned long i = 1; i < parts; ++i) part.push_back(std::make_unique<Writer>(sink, true, true));
    auto write_run = [&](unsigned long i) {
        write_children(i == 0 ? out : *part[i - 1], root, i * run, i + 1 == parts ? ULONG_MAX : (i + 1) * run,
                       options);
    };
    std::vector<std::thread> threads;
    std::vector<unsigned long> left;  // runs no thread could be started for
    threads.reserve(parts);
    for (unsigned long i = 1; i < parts; ++i) {
        try {
            threads.emplace_back(write_run, i);
        } catch (const std::system_error&) {
            left.push_back(i);
        }
    }
    write_run(0);
    for (std::thread& t : threads) t.join();
    for (unsigned long i : left) write_run(i);
    for (const auto& p : part) {
        if (out.refused()) return;
        if (p->refused()) out.refusal() = p->refusal();
        else out.adopt(*p);
    }
}

// The label of a root of many children: its keywords, its children in
// runs side by side, its closing lines.  False at a refusal.
bool print_in_runs(Writer& out, odl_print::Sink& sink, OBJDESC* root, MASK options, int helpers)
{
    out.count_object();
    std::vector<std::string> keys;
    std::vector<Written> keywords;
    written_keywords(root, options, &keys, &keywords);
    if (!check_keywords(root, keywords, root, &out.refusal())) return false;
    write_comment(out, root->pre_comment);
    write_keywords(out, root, keywords);
    if (out.goes_straight()) {
        std::vector<OBJDESC*> children;
        for (OBJDESC* c = root->first_child; c != nullptr; c = c->right_sibling) children.push_back(c);
        Runs(out, sink, std::move(children), options).write(helpers);
    } else {
        write_in_parts(out, sink, root, options, helpers);
    }
    if (out.refused()) return false;
    write_comment(out, root->post_comment);
    if (!(options & ODL_NOEND)) {
        out.text() += "END";
        out.line_end();
    }
    return true;
}

} // namespace

unsigned long odl_print::objects_walked()
{
    return g_objects_walked.load(std::memory_order_relaxed);
}

int lastIndexOfAny(const char* text, const char* delimiters, int size)
{
    if (text == nullptr || delimiters == nullptr || size <= 0) return -1;
    for (long i = static_cast<long>(std::strlen(text)) - 1; i >= 0; --i)
        if (std::memchr(delimiters, text[i], static_cast<std::size_t>(size)) != nullptr)
            return static_cast<int>(i);
    return -1;
}

void OdlPrintKeywords(OBJDESC* object, const char* message_fname, FILE* message_fptr)
{
    if (object == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return;
    }
    if (odl_suppress_messages) return;
    FILE* stream = OdlOpenMessageFile(message_fname, message_fptr);
    {
        odl_print::StreamSink sink(stream);
        Writer out(sink, false);
        std::vector<std::string> keys;
        std::vector<Written> keywords;
        written_keywords(object, 0, &keys, &keywords);
        write_keywords(out, object, keywords);
        out.finish();
    }
    if (stream != message_fptr && stream != stdout) std::fclose(stream);
}

void OdlPrintLabel(OBJDESC* object, const char* message_fname, FILE* message_fptr,
                   unsigned long root_level, MASK options)
{
    odl_suppress_messages = 0;
    if (object == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return;
    }
    auto print = [&](odl_print::Sink& sink) {
        Writer out(sink, true);
        if (const int helpers = helpers_for(object, root_level, options); helpers > 0)
            print_in_runs(out, sink, object, options, helpers);
        else
            print_label(out, object, root_level, options);
        out.finish();
        g_objects_walked.fetch_add(out.walked(), std::memory_order_relaxed);
        if (out.refused()) {
            report_refusal(out.refusal().keyword, out.refusal().why);
            return -1;
        }
        return out.error();
    };
    if (message_fptr != nullptr || message_fname == nullptr) {
        odl_print::StreamSink sink(message_fptr != nullptr ? message_fptr : stdout);
        print(sink);
        return;
    }
    odl_print::FileSink file(message_fname);
    const int why = print(file);
    if (why >= 0) file.finish(why);
}

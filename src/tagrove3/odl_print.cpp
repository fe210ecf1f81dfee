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
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>

#include "odl_internal.h"
#include "odl_lexer.h"
#include "odl_replace.h"
#include "tagrove3.h"

namespace {

// Reserved room ends this many bytes past what a line asks for, so that a
// run of blanks is one fixed-size store.
constexpr std::size_t kSlack = 32;

// The text is assembled in blocks of this size.  Every write to a file
// costs the file system a journal entry for the file's times whatever its
// size, and on a busy disk a write may wait for the journal: a 10 MB label
// goes out in ten writes rather than hundreds.
constexpr std::size_t kBlock = std::size_t(1) << 20;

// Blocks of earlier prints, kept for the next one (as the parser keeps its
// block buffer): memory taken from the system afresh for every print would
// have each of its pages faulted in again.  A print keeps what it used, up
// to this much in all.
constexpr std::size_t kKeepAtMost = std::size_t(16) << 20;

// A plain array: it is never destroyed, so the blocks stay reachable to
// the end of the process.
struct Spare {
    char* data;
    std::size_t capacity;   // mapped room
    std::size_t allocated;  // the whole block
};
constexpr std::size_t kMostSpares = 16;
Spare g_spares[kMostSpares];
std::size_t g_spare_count = 0;
std::size_t g_spare_bytes = 0;
std::mutex g_spare_lock;  // the parts of a print are written side by side

// The text being assembled: a plain growing byte buffer.  Label lines are
// built from many short pieces, and each piece is one capacity test and
// one copy.
class Buffer {
public:
    Buffer()
    {
        std::lock_guard<std::mutex> hold(g_spare_lock);
        if (g_spare_count > 0) {
            const Spare& spare = g_spares[--g_spare_count];
            data_ = spare.data;
            capacity_ = spare.capacity;
            allocated_ = spare.allocated;
            g_spare_bytes -= allocated_;
        }
    }
    ~Buffer()
    {
        std::lock_guard<std::mutex> hold(g_spare_lock);
        // Kept unless a huge value made it grow, or enough is kept already.
        if (data_ != nullptr && allocated_ <= 4 * kBlock && g_spare_count < kMostSpares &&
            g_spare_bytes + allocated_ <= kKeepAtMost) {
            g_spares[g_spare_count++] = Spare{data_, capacity_, allocated_};
            g_spare_bytes += allocated_;
            return;
        }
        std::free(data_);
    }
    Buffer(Buffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)), allocated_(std::exchange(other.allocated_, 0))
    {
    }
    Buffer& operator=(Buffer&&) = delete;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    void append(const char* text, std::size_t n)
    {
        if (n > capacity_ - size_) grow(n);
        if (n > 0) std::memcpy(data_ + size_, text, n);
        size_ += n;
    }
    void append(std::string_view text) { append(text.data(), text.size()); }
    void append(std::size_t n, char c)
    {
        if (n > capacity_ - size_) grow(n);
        if (n > 0) std::memset(data_ + size_, c, n);
        size_ += n;
    }
    Buffer& operator+=(const char* text)
    {
        append(text, std::strlen(text));
        return *this;
    }
    Buffer& operator+=(char c)
    {
        append(1, c);
        return *this;
    }
    // Room for `n` bytes more, written through the pointer returned and
    // then counted with commit(): a line is one capacity test however many
    // pieces it has.
    //
    // The room holds kSlack bytes beyond `n`, for put_blanks.
    char* reserve(std::size_t n)
    {
        if (n + kSlack > capacity_ - size_) grow(n + kSlack);
        return data_ + size_;
    }
    void commit(const char* end) { size_ = static_cast<std::size_t>(end - data_); }
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    // The room usable (capacity_) is mapped in steps as the text reaches
    // it, so no more than a step of a block's memory goes unused: the first
    // print of a process takes every page it fills from the system afresh.
    void grow(std::size_t n)
    {
        if (n > allocated_ - size_) {
            std::size_t want = allocated_ == 0 ? kBlock + kBlock / 4 : 2 * allocated_;
            while (want - size_ < n) want *= 2;
            char* grown = static_cast<char*>(std::realloc(data_, want));
            if (grown == nullptr) OdlOutOfMemory();
            data_ = grown;
            allocated_ = want;
        }
        const std::size_t room = std::min(allocated_, (size_ + n + kStep - 1) / kStep * kStep);
        prefault(data_ + capacity_, room - capacity_);
        capacity_ = room;
    }
    static constexpr std::size_t kStep = std::size_t(256) << 10;

    // Memory fresh from the system is mapped in one call rather than a
    // fault for each page as the text reaches it: the first print of a
    // process fills every block afresh.
    static void prefault(char* from, std::size_t n)
    {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
        const std::uintptr_t page = 4096;
        const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(from) + page - 1) & ~(page - 1);
        const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(from) + n) & ~(page - 1);
        if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
        (void)from;
        (void)n;
#endif
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t allocated_ = 0;
};

// The whole text of a print, held in blocks until it is complete: a print
// refused at a keyword that would not read back has written nothing
// anywhere.  Each keyword is checked as it is written, so the tree is
// walked once (a second walk only to check would read the whole tree from
// memory again).
class Writer {
public:
    Writer() = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    Buffer& text() { return blocks_.back(); }

    // The first keyword that would not read back, and why; a refusal is
    // reported by the caller, as parts of a print are written on threads of
    // their own.
    bool refuse(const KEYWORD* k, const char* reason)
    {
        refused_ = k;
        why_ = reason;
        return false;
    }
    const KEYWORD* refused() const { return refused_; }
    const char* why() const { return why_; }
    void line_end()
    {
        text().append("\r\n", 2);
        line_done();
    }
    // After a whole line went into text() with its CR LF.
    void line_done()
    {
        if (text().size() >= kBlock) blocks_.emplace_back();
    }
    // Writes the text to `stream`; 0, or errno of the first write that
    // failed, after which nothing more is written.  With `sync_fd` (the
    // stream's descriptor, for a file synced once whole) the disk takes
    // each block as it is written, so that the sync waits for the tail.
    int write_to(FILE* stream, int sync_fd = -1) const
    {
        for (const Buffer& b : blocks_) {
            if (b.size() == 0) continue;
            if (std::fwrite(b.data(), 1, b.size(), stream) != b.size()) return errno != 0 ? errno : EIO;
#ifdef __linux__
            if (sync_fd >= 0 && std::fflush(stream) == 0) sync_file_range(sync_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
            (void)sync_fd;
#endif
        }
        return 0;
    }

private:
    const KEYWORD* refused_ = nullptr;
    const char* why_ = nullptr;
    std::vector<Buffer> blocks_ = make_first();
    static std::vector<Buffer> make_first()
    {
        std::vector<Buffer> v;
        v.reserve(16);
        v.emplace_back();
        return v;
    }
};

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

// Writes the keywords of `object`.  In a print of `printed` (null: no
// check) each is first checked to read back: the first that would not
// refuses the print, false.
bool write_keywords(Writer& out, OBJDESC* object, const std::vector<Written>& keywords, const OBJDESC* printed)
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
        if (printed != nullptr) {
            const std::string_view value(k->value != nullptr ? k->value : "", w.value_length);
            const char* reason = unwritable(k, NameFacts{w.name_length, w.name_equals}, value,
                                            first_line_of(printed, object, k));
            if (reason != nullptr) return out.refuse(k, reason);
        }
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
    return true;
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

// The label of `object` into `out`; false when a keyword refused it.
bool print_label(Writer& out, OBJDESC* object, unsigned long root_level, MASK options)
{
    std::vector<Frame> open;
    std::vector<Written> keywords;  // of the object being written
    int parentless = 0;
    OBJDESC* node = object;
    bool entering = true;
    for (;;) {
        if (entering) {
            std::vector<std::string> keys;
            written_keywords(node, options, &keys, &keywords);
            write_comment(out, node->pre_comment);
            if (node->parent != nullptr) write_object_line(out, node, false);
            if (!write_keywords(out, node, keywords, object)) return false;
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

// The text of a print in parts, in their order.
//
// A label of many objects is written in parts side by side: the walk spends
// most of its time waiting for the tree from memory, and each processor
// brings in its own share.  The root's children are cut into runs of about
// equal numbers, each written by a thread of its own into a part of its
// own; the parts go out in order once every one is whole, and the first
// keyword refused, in the label's order, refuses the print.
class Text {
public:
    Writer& add()
    {
        parts_.push_back(std::make_unique<Writer>());
        return *parts_.back();
    }
    Writer& operator[](std::size_t i) { return *parts_[i]; }
    // Reports the first refusal, if any: false then.
    bool whole() const
    {
        for (const auto& part : parts_)
            if (part->refused() != nullptr) {
                report_refusal(part->refused(), part->why());
                return false;
            }
        return true;
    }
    // 0, or errno of the first write that failed.
    int write_to(FILE* stream, int sync_fd = -1) const
    {
        for (const auto& part : parts_)
            if (int why = part->write_to(stream, sync_fd); why != 0) return why;
        return 0;
    }

private:
    std::vector<std::unique_ptr<Writer>> parts_;
};

// A root with fewer children is written in one part.
constexpr unsigned long kChildrenForParts = 256;
constexpr unsigned kMostParts = 4;

// Writes the subtrees of `root`'s children from the `first`-th (every child
// counted) to before the `end`-th, those the root's include keys leave in.
void write_children(Writer& out, OBJDESC* root, unsigned long first, unsigned long end,
                    const std::vector<std::string>& keys, MASK options)
{
    OBJDESC* child = root->first_child;
    for (unsigned long i = 0; child != nullptr && i < first; ++i) child = child->right_sibling;
    for (unsigned long i = first; child != nullptr && i < end; ++i, child = child->right_sibling)
        if (!key_listed(keys, child->file_name) && !print_label(out, child, child->level, options)) return;
}

// The whole root in parts: its keywords and its first run of children in
// the first part, its closing lines after the last run.  The stored count
// of children only cuts the runs; the last runs on to the last child.
void compose_in_parts(Text& text, OBJDESC* root, MASK options, unsigned parts)
{
    std::vector<std::string> keys;
    std::vector<Written> keywords;
    written_keywords(root, options, &keys, &keywords);
    Writer& first = text.add();
    write_comment(first, root->pre_comment);
    if (!write_keywords(first, root, keywords, root)) return;
    for (unsigned i = 1; i < parts; ++i) text.add();
    const unsigned long run = root->child_count / parts;
    auto write_run = [&](unsigned i) {
        write_children(text[i], root, i * run, i + 1 == parts ? ULONG_MAX : (i + 1) * run, keys, options);
    };
    std::vector<std::thread> threads;
    std::vector<unsigned> left;  // runs no thread could be started for
    threads.reserve(parts);
    left.reserve(parts);
    for (unsigned i = 1; i < parts; ++i) {
        try {
            threads.emplace_back(write_run, i);
        } catch (const std::system_error&) {
            left.push_back(i);
        }
    }
    write_run(0);
    for (std::thread& t : threads) t.join();
    for (unsigned i : left) write_run(i);
    Writer& last = text[parts - 1];
    write_comment(last, root->post_comment);
    if (!(options & ODL_NOEND)) {
        last.text() += "END";
        last.line_end();
    }
}

// The label of `object` into `text`; false when a keyword refused it,
// reported.
bool compose(Text& text, OBJDESC* object, unsigned long root_level, MASK options)
{
    // With include options the walk reads the pointers' file names through
    // calls that may set odl_errno: such a print stays on this thread.
    const bool includes = (options & (ODL_EXPAND_STRUCTURE | ODL_EXPAND_CATALOG)) != 0;
    const unsigned parts =
        object->parent == nullptr && root_level == 0 && !includes && object->child_count >= kChildrenForParts
            ? std::min(kMostParts, std::thread::hardware_concurrency())
            : 1;
    if (parts > 1) compose_in_parts(text, object, options, parts);
    else print_label(text.add(), object, root_level, options);
    return text.whole();
}

// A named file is replaced only by a whole new one: the label goes into a
// temporary file beside it, which takes its place once every byte is on
// the disk.  A write that fails (a full disk, a size limit) leaves the old
// file as it was; the failure is reported, odl_errno 200.
void print_to_file(const Text& out, const char* file_name)
{
    OdlReplacement file(file_name);
    if (!file.open()) {
        odl_errno = ODL_ERR_FILE;
        std::fputs("OdlPrintLabel: Couldn't open output file!\n", stderr);
        return;
    }
    const int why = out.write_to(file.stream(), file.replaces() ? fileno(file.stream()) : -1);
    const bool replacing = file.replaces();  // a failed commit forgets it
    if (file.commit(why == 0, why)) return;
    odl_errno = ODL_ERR_FILE;
    OdlPostMessage(ODL_MESSAGE_ERROR,
                   odl::format("OdlPrintLabel: couldn't write %s: %s.%s", file.full_path().c_str(),
                               file.reason().c_str(),
                               replacing ? "  The file was not changed." : "")
                       .c_str());
}

} // namespace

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
        Writer out;
        std::vector<std::string> keys;
        std::vector<Written> keywords;
        written_keywords(object, 0, &keys, &keywords);
        write_keywords(out, object, keywords, nullptr);
        out.write_to(stream);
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
    Text out;
    if (!compose(out, object, root_level, options)) return;
    if (message_fptr != nullptr || message_fname == nullptr) {
        out.write_to(message_fptr != nullptr ? message_fptr : stdout);
        return;
    }
    print_to_file(out, message_fname);
}
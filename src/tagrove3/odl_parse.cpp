// The ODL label parser: label text in, a tree of objects and keywords out,
// with syntax messages by line.
//
// Statements the parser knows, each one or more lines:
//
//   CCSD3ZF0000100000001NJPL3IF0PDS200000001 = SFDU_LABEL   (also without
//                                   "= ..." on line 1: an SFDU statement)
//   OBJECT = IMAGE                  GROUP = IMAGE_MAP_PROJECTION
//   END_OBJECT = IMAGE              END_GROUP        (the class is optional)
//   LINES = 1024 /* comment */      a keyword; the comment runs to the end
//                                   of its line
//   ^IMAGE = ("X.IMG", 12 <BYTES>)  a pointer keyword
//   BANDS = (1, 2,                  a list runs on until its brackets
//            3)                     balance; lines join with one blank
//   NOTE = "text over               a quoted text runs on until its quotes
//           lines"                  pair up
//   END                             reading stops
//
// Lines may be of any length; messages name physical line numbers.  Syntax
// errors never stop the parse: every statement is stored as far as it goes.
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <functional>
#include <vector>

#include <sys/stat.h>

#include "odl_internal.h"
#include "odl_lexer.h"
#include "tagrove3.h"

namespace {

using odl::format;

const char* const kDashes =
    "--------------------------------------------------------------------------";

// Issues messages for the statement being processed: all go to the parse's
// message stream with its current line number.
struct Reporter {
    FILE* stream;
    unsigned long line;

    void operator()(int code, const std::string& text) const
    {
        odl_errno = code;
        odl::write_message(stream, static_cast<long>(line), text.c_str());
    }
};

// Letters, digits and '_': the characters of an identifier.
constexpr std::array<bool, 256> make_identifier_table()
{
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[static_cast<std::size_t>(c)] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                         (c >= '0' && c <= '9') || c == '_';
    return t;
}
constexpr std::array<bool, 256> kIdentifierChar = make_identifier_table();

// Identifier check: a name must begin with a letter and hold only letters,
// digits and underscores.  First removes the name's trailing bytes 0..31
// and 127..255, in place; returns the new length (a NUL follows it).
std::size_t OdlValidIdentifier(char* name, std::size_t length, const char* kind,
                               const Reporter& report)
{
    while (length > 0 && odl::is_control_or_high(name[length - 1])) --length;
    name[length] = '\0';
    if (length == 0) {
        report(ODL_ERR_IDENTIFIER, format("%s identifier is missing", kind));
        return length;
    }
    if (odl::char_class(name[0]) != odl::CC_LETTER)
        report(ODL_ERR_IDENTIFIER,
               format("%s identifier:  \"%s\"  does not begin with a letter", kind, name));
    int others = 0;
    for (std::size_t i = 0; i < length; ++i)
        if (!kIdentifierChar[static_cast<unsigned char>(name[i])]) ++others;
    if (others > 0)
        report(ODL_ERR_IDENTIFIER,
               format("%s identifier:  \"%s\"  contains %d embedded non-alphanumeric or \"_\" "
                      "character%s",
                      kind, name, others, others > 1 ? "s" : ""));
    return length;
}

// What the element check needs to know of each byte: the characters it
// looks for, and the digits and word characters of the plain forms that
// need no further typing.
enum : unsigned char { kSpecial = 1, kDigit = 2, kWordChar = 4 };
constexpr std::array<unsigned char, 256> make_element_flags()
{
    std::array<unsigned char, 256> t{};
    for (unsigned char c : {'"', '\'', '_', '<', '>'}) t[c] = kSpecial;
    for (int c = 0; c < 256; ++c) {
        if (c >= '0' && c <= '9') t[static_cast<std::size_t>(c)] |= kDigit | kWordChar;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')
            t[static_cast<std::size_t>(c)] |= kWordChar;
    }
    return t;
}
constexpr std::array<unsigned char, 256> kElementFlags = make_element_flags();

// Element check of one list element or of a whole scalar value.
void OdlValidElement(std::string_view element, int number, const Reporter& report)
{
    if (element.empty()) return;
    auto place = [number] { return number > 0 ? format(" LIST element %d", number) : std::string(); };
    constexpr std::size_t npos = std::string_view::npos;
    const char first = element.front();
    const char last = element.back();
    const std::size_t last_index = element.size() - 1;

    if (first == '"') {
        // A quoted text: only a quote before its last character is wrong.
        std::size_t q = element.find('"', 1);
        if (q != npos && q < last_index)
            report(ODL_ERR_QUOTES, format("Embedded double quote in VALUE%s", place().c_str()));
        return;
    }

    // One pass finds what the checks below ask about: the first quotes
    // after the first character, a "__", the first '<', whether another
    // '<' follows it, and the first '>' after it.
    // It also notes whether the element is all digits (an INTEGER) or a
    // letter and word characters (a SYMBOL), which the typing below would
    // only confirm.
    std::size_t dquote = npos, squote = npos, lt = npos, gt = npos;
    bool underscores = false, lt_again = false;
    unsigned char all = kDigit | kWordChar;
    for (std::size_t i = 0; i < element.size(); ++i) {
        const char c = element[i];
        const unsigned char flags = kElementFlags[static_cast<unsigned char>(c)];
        all &= flags;
        if (!(flags & kSpecial)) continue;
        switch (c) {
        case '"':
            if (i > 0 && dquote == npos) dquote = i;
            break;
        case '\'':
            if (i > 0 && squote == npos) squote = i;
            break;
        case '_':
            if (i > 0 && element[i - 1] == '_') underscores = true;
            break;
        case '<':
            if (lt == npos) lt = i;
            else lt_again = true;
            break;
        default:  // '>'
            if (lt != npos && gt == npos) gt = i;
            break;
        }
    }

    if (dquote != npos && dquote < last_index) {
        report(ODL_ERR_QUOTES, format("Embedded double quote in VALUE%s", place().c_str()));
        return;
    }
    if (squote != npos && squote < last_index) {
        report(ODL_ERR_QUOTES, format("Embedded single quote in VALUE%s", place().c_str()));
        return;
    }
    if (first == '\'' && last == '\'') {
        if (element.size() == 1)
            report(ODL_ERR_QUOTES, format("Unpaired single quote in VALUE%s", place().c_str()));
        return;
    }
    if ((first == '\'') != (last == '\'')) {
        report(ODL_ERR_QUOTES, format("Unpaired single quote in VALUE%s", place().c_str()));
        return;
    }
    if (last == '"') {
        report(ODL_ERR_QUOTES, format("Unpaired double quote in VALUE%s", place().c_str()));
        return;
    }
    if (element == "n/a" || element == "N/A") return;

    if (underscores)
        report(ODL_ERR_UNDERSCORES, format("Multiple underscores in VALUE%s", place().c_str()));
    if (first == '_')
        report(ODL_ERR_QUOTES,
               format("First character is an underscore in VALUE%s", place().c_str()));
    if (last == '_')
        report(ODL_ERR_QUOTES, format("Last character is an underscore in VALUE%s", place().c_str()));

    // The value is typed by the part before '<', read in place.
    std::string_view before = element.substr(0, lt);
    const bool plain =
        (all & kDigit) || ((all & kWordChar) && odl::char_class(first) == odl::CC_LETTER);
    if (!plain && odl::data_type(before) == ODL_UNKNOWN)
        report(ODL_ERR_DATA_TYPE, format("Unable to determine the data type of VALUE%s: \"%s\"",
                                         place().c_str(), std::string(before).c_str()));
    if (lt != npos) {
        const std::string units(element.substr(lt + 1));
        if (lt_again)
            report(ODL_ERR_UNITS,
                   format("Embedded '<' character found in the UNITS expression: \"<%s\", for "
                          "VALUE%s:  \"%s\"",
                          units.c_str(), place().c_str(), std::string(before).c_str()));
        if (gt == npos)
            report(ODL_ERR_UNITS,
                   format("Missing the closing '>' character in the UNITS expression: \"<%s\", "
                          "for VALUE%s:  \"%s\"",
                          units.c_str(), place().c_str(), std::string(before).c_str()));
        else if (gt != last_index)
            report(ODL_ERR_UNITS,
                   format("Extraneous characters found after the closing '>' character in the "
                          "UNITS expression: \"<%s\", for VALUE%s:  \"%s\"",
                          units.c_str(), place().c_str(), std::string(before).c_str()));
    }
}

// Element checks of a list value: its elements, brackets stepped over and
// numbered in one sequence through nested lists.
void OdlValidValueList(const char* value, const Reporter& report)
{
    // The scanners take a mutable text but do not change it.
    char* p = OdlValueStart(const_cast<char*>(value));
    int number = 0;
    while (p != nullptr && *p != '\0') {
        char* end = OdlValueEnd(p);
        OdlValidElement(std::string_view(p, static_cast<std::size_t>(end - p + 1)), ++number,
                        report);
        p = OdlValueStart(end + 1);
    }
}

// Bracket check of a list value with its net brace and parenthesis counts.
void OdlValidBraces(std::string_view value, long braces, long parens, const Reporter& report)
{
    std::string open;  // the open brackets; short lists need no allocation
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        bool popped = false;
        switch (odl::char_class(c)) {
        case odl::CC_LBRACE:
        case odl::CC_LPAREN:
            open.push_back(c);
            break;
        case odl::CC_RBRACE:
            if (!open.empty() && open.back() == '(') {
                report(ODL_ERR_LIST_BRACKETS,
                       "Bad nesting in VALUE LIST.  Expected a right parenthesis and found a "
                       "brace instead.");
                goto counts;
            }
            if (!open.empty()) {
                open.pop_back();
                popped = true;
            }
            break;
        case odl::CC_RPAREN:
            if (!open.empty() && open.back() == '{') {
                report(ODL_ERR_LIST_BRACKETS,
                       "Bad nesting in VALUE LIST.  Expected a right brace and found a "
                       "parenthesis instead.");
                goto counts;
            }
            if (!open.empty()) {
                open.pop_back();
                popped = true;
            }
            break;
        default:
            break;
        }
        if (popped && open.empty() && i + 1 < value.size()) {
            report(ODL_ERR_LIST_BRACKETS,
                   "VALUE LIST not properly enclosed in braces or parentheses");
            break;
        }
    }
counts:
    if (braces < 0) report(ODL_ERR_LIST_BRACKETS, "Too many right braces in VALUE LIST");
    else if (braces > 0) report(ODL_ERR_LIST_BRACKETS, "Too many left braces in VALUE LIST");
    if (parens < 0) report(ODL_ERR_LIST_BRACKETS, "Too many right parentheses in VALUE LIST");
    else if (parens > 0) report(ODL_ERR_LIST_BRACKETS, "Too many left parentheses in VALUE LIST");
}

// Case folding of the statement words: ASCII letters only, whatever the
// locale (a locale's own mapping could turn an 'i' into a letter of its
// alphabet that no statement word holds).
inline char ascii_upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool is_sfdu(std::string_view text)
{
    return text.substr(0, 4) == "CCSD" || text.substr(0, 4) == "NZVK";
}

// `text` is `word` alone, or `word` followed by a blank or '='.  ("OBJECT=X"
// without blanks is an OBJECT statement like "OBJECT = X".)
// The statement words are matched without regard to case: labels rewritten
// by other tools write "Object = IMAGE" and "End_Object", and reading those
// as keywords would flatten the tree (and read past a lower-case "End" into
// the data).  `word` is in upper case.
bool iequals(std::string_view text, std::string_view word)
{
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (ascii_upper(text[i]) != word[i]) return false;
    return true;
}

bool begins_with_word(std::string_view text, std::string_view word)
{
    if (text.size() < word.size() || !iequals(text.substr(0, word.size()), word)) return false;
    return text.size() == word.size() || text[word.size()] == ' ' || text[word.size()] == '=';
}

} // namespace

namespace odl {

StatementKind statement_kind(std::string_view text)
{
    // Most statements are keywords: only one that begins with 'O', 'G' or
    // 'E' can be anything else.
    const char first = text.empty() ? '\0' : ascii_upper(text[0]);
    if (first != 'O' && first != 'G' && first != 'E') return StatementKind::Keyword;
    if (begins_with_word(text, "OBJECT")) return StatementKind::Object;
    if (begins_with_word(text, "GROUP")) return StatementKind::Group;
    if (begins_with_word(text, "END_OBJECT") || begins_with_word(text, "END_GROUP"))
        return StatementKind::EndObject;
    if (iequals(text, "END") || (text.size() >= 4 && iequals(text.substr(0, 4), "END ")))
        return StatementKind::End;
    return StatementKind::Keyword;
}

} // namespace odl

namespace {

std::size_t first_word(std::string_view text, std::size_t from)
{
    while (from < text.size() && !odl::is_word_char(text[from])) ++from;
    return from;
}

// Keyword names of one open object, for the duplicate check: a flat list
// of names compared by length first, and from kIndexAt names on an
// open-addressing index into that list as well, so that objects with huge
// keyword lists stay linear.  Frames are reused as objects open and close,
// and the index holds plain numbers in one array: no allocation per name.
struct OpenObject {
    static constexpr std::size_t kIndexAt = 64;
    std::vector<std::string_view> list;
    std::vector<std::size_t> slots;  // 1 + a position in `list`; 0 for a free slot

    void clear()
    {
        list.clear();
        slots.clear();
    }

    bool holds(std::string_view name) const
    {
        if (list.size() < kIndexAt) {
            for (std::string_view n : list)
                if (n.size() == name.size() && (n.empty() || n[0] == name[0]) && n == name)
                    return true;
            return false;
        }
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = std::hash<std::string_view>{}(name) & mask;; i = (i + 1) & mask) {
            if (slots[i] == 0) return false;
            if (list[slots[i] - 1] == name) return true;
        }
    }

    // `name` is the keyword's own text, which lives as long as the parse.
    void add(std::string_view name)
    {
        list.push_back(name);
        if (list.size() < kIndexAt) return;
        if (2 * list.size() > slots.size()) {
            // At most half full: rebuilt four times the list's size.
            std::size_t size = 1;
            while (size < 4 * list.size()) size *= 2;
            slots.assign(size, 0);
            for (std::size_t k = 0; k < list.size(); ++k) index(k);
        } else {
            index(list.size() - 1);
        }
    }

private:
    void index(std::size_t k)
    {
        const std::size_t mask = slots.size() - 1;
        std::size_t i = std::hash<std::string_view>{}(list[k]) & mask;
        while (slots[i] != 0) i = (i + 1) & mask;
        slots[i] = k + 1;
    }
};

class Parser {
public:
    Parser(const char* label_fname, FILE* messages, odl::LineSource& source,
           unsigned short ignore_missing_end)
        : fname_(odl::text_view(label_fname)), messages_(messages), source_(source),
          ignore_missing_end_(ignore_missing_end)
    {
    }

    OBJDESC* run();

    long object_count = 0;
    long end_object_count = 0;
    long keyword_count = 0;
    long comment_count = 0;

private:
    Reporter reporter() const { return Reporter{messages_, source_.line_number()}; }
    void read_lines();
    bool assemble(std::string_view line);
    OpenObject& open_frame() { return open_[depth_]; }
    void value_began();
    void process();
    void process_object(bool is_group, std::size_t right);
    void process_end_object(bool has_equals, std::size_t right);
    void process_keyword(std::size_t left, std::size_t equals, std::size_t right);
    void attach_units(std::string_view units);
    void finish();

    std::string_view fname_;  // null view for a label without a file name
    FILE* messages_;
    odl::LineSource& source_;
    unsigned short ignore_missing_end_;

    OBJDESC* root_ = nullptr;
    OBJDESC* current_ = nullptr;
    std::vector<OpenObject> open_;  // frames of the objects from the root to current_
    std::size_t depth_ = 0;         // current_'s frame

    std::string statement_;
    std::size_t left_ = 0;       // where the statement's first word begins
    std::size_t equals_at_ = 0;  // where its first '=' is, once equals_found_
    std::string pending_comment_;
    std::string line_comment_;
    bool assembling_ = false;
    bool equals_found_ = false;
    bool val_found_ = false;
    bool end_found_ = false;
    bool stopped_ = false;    // reading ended early (nesting too deep)
    bool in_text_ = false;    // the comment search is inside a double-quoted text
    // The keyword of the statement just processed, while the next line may
    // still bring its units (see attach_units).
    KEYWORD* units_owner_ = nullptr;

    // Completion state of the value being assembled, kept as lines arrive so
    // that a long list costs one pass: how the value began and its running
    // bracket or quote counts.
    enum class ValueKind { Other, List, Text } value_kind_ = ValueKind::Other;
    long value_braces_ = 0;
    long value_parens_ = 0;
    std::size_t value_quotes_ = 0;
};

OBJDESC* Parser::run()
{
    root_ = odl::new_object("ROOT", {}, {}, {}, {}, fname_, 0, 0);
    current_ = root_;
    open_.emplace_back();
    read_lines();
    finish();
    return root_;
}

void Parser::read_lines()
{
    std::size_t length = 0;
    char* line;
    while (!end_found_ && !stopped_ && (line = source_.next(&length)) != nullptr) {
        length = odl::clean_line(line, length, source_.tabs_possible());
        line_comment_.clear();
        std::size_t mark = odl::find_comment(std::string_view(line, length), &in_text_);
        if (mark != std::string::npos) {
            ++comment_count;
            line_comment_.assign(line + mark, length - mark);
            length = mark;
            while (length > 0 && line[length - 1] == ' ') --length;
            line[length] = '\0';
        }
        std::string_view text(line, length);
        if (!assembling_) {
            // A line that begins with '#' is a comment line, as in the
            // labels of several archive volumes (index labels among them);
            // kept with the comments so that it prints back as it was.
            std::size_t nb = text.find_first_not_of(' ');
            if (nb != std::string_view::npos && text[nb] == '#') {
                ++comment_count;
                line_comment_.insert(0, text.substr(nb));
                length = 0;
                text = std::string_view(line, 0);
            }
        }
        std::size_t lead = assembling_ ? 0 : first_word(text, 0);
        if (!assembling_ && lead == length) {
            // A blank or comment-only line between statements.
            if (line_comment_.empty()) {
                pending_comment_ += "\r\n";
            } else {
                if (!pending_comment_.empty() && pending_comment_.back() != '\n')
                    pending_comment_ += "\r\n";
                pending_comment_ += line_comment_;
            }
            line_comment_.clear();
            units_owner_ = nullptr;
            continue;
        }
        if (!assembling_ && units_owner_ != nullptr && text[lead] == '<' &&
            text.find('=') == std::string_view::npos) {
            attach_units(text.substr(lead));
            in_text_ = false;
            continue;
        }
        if (!assembling_) {
            left_ = lead;  // a statement starts with a word
            units_owner_ = nullptr;
        }
        if (assemble(text)) {
            process();
            equals_found_ = val_found_ = false;
            in_text_ = false;
            assembling_ = false;
            statement_.clear();
        }
    }
}

// Adds a line to the statement; true when the statement is complete.
bool Parser::assemble(std::string_view line)
{
    std::size_t appended_at = 0;
    if (!assembling_) {
        statement_.assign(line);
        assembling_ = true;
    } else {
        statement_ += ' ';
        appended_at = statement_.size();
        statement_ += line;
    }
    std::string_view w = std::string_view(statement_).substr(left_);
    if (iequals(w, "END")) {
        end_found_ = true;
        pending_comment_.clear();
        assembling_ = false;
        statement_.clear();
        return false;
    }
    bool complete = false;
    if (iequals(w, "END_OBJECT") || iequals(w, "END_GROUP")) {
        complete = true;
    } else {
        std::string_view added = std::string_view(statement_).substr(appended_at);
        if (!equals_found_) {
            std::size_t eq = added.find('=');
            if (eq != std::string_view::npos) {
                equals_found_ = true;
                equals_at_ = appended_at + eq;
            }
        }
        if (equals_found_ && !val_found_) {
            std::size_t end = statement_.size();
            while (end > 0 && statement_[end - 1] == ' ') --end;
            if (end > 0 && statement_[end - 1] != '=') {
                val_found_ = true;
                value_began();
            }
        } else if (equals_found_ && val_found_) {
            if (value_kind_ == ValueKind::List)
                odl::count_brackets(added, &value_braces_, &value_parens_);
            else if (value_kind_ == ValueKind::Text)
                value_quotes_ += odl::count_quotes(added);
        }
        if (equals_found_ && val_found_) {
            switch (value_kind_) {
            case ValueKind::Other: complete = true; break;
            case ValueKind::List: complete = value_braces_ + value_parens_ == 0; break;
            case ValueKind::Text: complete = value_quotes_ % 2 == 0; break;
            }
        }
    }
    if (!complete && source_.line_number() == 1 && is_sfdu(statement_)) complete = true;
    return complete;
}

// The value has begun: how it began decides its completion test (the
// CheckBalance rule), and its counts start over the statement so far.
void Parser::value_began()
{
    std::size_t v = first_word(statement_, equals_at_ + 1);
    std::string_view rest = std::string_view(statement_).substr(v);
    value_braces_ = value_parens_ = 0;
    value_quotes_ = 0;
    if (!rest.empty() && (rest[0] == '(' || rest[0] == '{')) {
        value_kind_ = ValueKind::List;
        odl::count_brackets(rest, &value_braces_, &value_parens_);
    } else if (!rest.empty() && rest[0] == '"') {
        value_kind_ = ValueKind::Text;
        value_quotes_ = odl::count_quotes(rest);
    } else {
        value_kind_ = ValueKind::Other;
    }
}

void Parser::process()
{
    std::size_t left = left_;
    std::string_view lv = std::string_view(statement_).substr(left);
    // The first '=' of the statement, found as it was assembled (END_OBJECT
    // statements complete without looking for one).
    std::size_t equals = equals_found_ ? equals_at_ : statement_.find('=', left);
    bool has_equals = equals != std::string::npos;
    if (!has_equals) equals = statement_.size();
    std::size_t right = has_equals ? first_word(statement_, equals + 1) : statement_.size();

    switch (odl::statement_kind(lv)) {
    case odl::StatementKind::Object: process_object(false, right); break;
    case odl::StatementKind::Group: process_object(true, right); break;
    case odl::StatementKind::EndObject: process_end_object(has_equals, right); break;
    case odl::StatementKind::End:
        end_found_ = true;
        odl::replace_comment(&current_->post_comment, pending_comment_);
        break;
    case odl::StatementKind::Keyword:
        process_keyword(left, has_equals ? equals : std::string::npos, right);
        break;
    }
}

void Parser::process_object(bool is_group, std::size_t right)
{
    Reporter report = reporter();
    if (current_->level + 1 > odl::kMaxObjectNesting) {
        odl_errno = ODL_ERR_OBJECT;
        odl::write_message(messages_, static_cast<long>(report.line),
                           format("OBJECT statements are nested deeper than %lu levels.  "
                                  "Parsing stops here",
                                  odl::kMaxObjectNesting)
                               .c_str());
        stopped_ = true;
        return;
    }
    ++object_count;
    ++current_->child_count;
    // The class is the statement's tail: trimmed and checked in place.
    std::size_t length = statement_.size() - right;
    char* class_name = statement_.data() + right;
    while (length > 0 && class_name[length - 1] == ' ') --length;
    length = OdlValidIdentifier(class_name, length, "OBJECT class", report);
    OBJDESC* object = odl::new_object(std::string_view(class_name, length), pending_comment_,
                                      line_comment_, {}, {}, fname_, is_group ? 1 : 0,
                                      static_cast<long>(report.line));
    OdlPasteObjDesc(object, current_);
    current_ = object;
    if (++depth_ == open_.size()) open_.emplace_back();
    open_frame().clear();
    pending_comment_.clear();
}

void Parser::process_end_object(bool has_equals, std::size_t right)
{
    Reporter report = reporter();
    ++end_object_count;
    char* class_name = statement_.data() + right;
    std::size_t length = statement_.size() - right;
    if (current_->parent == nullptr) {
        report(ODL_ERR_END_OBJECT, "Extra END_OBJECT encountered");
    } else if (has_equals && length > 0 &&
               (current_->class_name == nullptr ||
                std::string_view(class_name, length) != current_->class_name)) {
        report(ODL_ERR_END_OBJECT, "OBJECT and END_OBJECT class identifiers do not match");
    }
    if (has_equals) OdlValidIdentifier(class_name, length, "END_OBJECT class", report);
    odl::replace_comment(&current_->post_comment, pending_comment_);
    odl::replace_comment(&current_->end_comment, line_comment_);
    if (current_->parent != nullptr) {
        current_ = current_->parent;
        if (depth_ > 0) --depth_;
    }
    pending_comment_.clear();
}

void Parser::process_keyword(std::size_t left, std::size_t equals, std::size_t right)
{
    Reporter report = reporter();
    ++keyword_count;
    // The name and the value are cut out of the statement in place: the
    // name ends in a NUL written over the blank or '=' after it, and the
    // value is the statement's tail.
    char* text = statement_.data();
    char* name = text + left;
    std::size_t name_length;
    const char* value = "";
    std::size_t value_length = 0;
    bool sfdu = false;
    if (equals == std::string::npos) {
        // An SFDU statement: the whole line is the name.
        name_length = statement_.size() - left;
        sfdu = is_sfdu(std::string_view(name, name_length));
    } else {
        name_length = equals - left;
        while (name_length > 0 && name[name_length - 1] == ' ') --name_length;
        value = text + right;
        value_length = statement_.size() - right;
    }
    name[name_length] = '\0';

    if (equals == left) {
        report(ODL_ERR_KEYWORD, "KEYWORD identifier is missing");
    } else {
        if (name_length > 0 && name[0] == '^')
            name_length = 1 + OdlValidIdentifier(name + 1, name_length - 1, "KEYWORD", report);
        else
            name_length = OdlValidIdentifier(name, name_length, "KEYWORD", report);
        if (open_frame().holds(std::string_view(name, name_length)))
            report(ODL_ERR_KEYWORD, format("Duplicate KEYWORD identifier:  \"%s\"", name));
    }
    bool list = value[0] == '{' || value[0] == '(';
    if (value[0] != '\0') {
        if (list) OdlValidValueList(value, report);
        else OdlValidElement(std::string_view(value, value_length), 0, report);
    } else if (!sfdu) {
        report(ODL_ERR_KEYWORD,
               format("KEYWORD identifier:  \"%s\"  is missing a VALUE", name));
    }

    KEYWORD* keyword = odl::new_keyword(std::string_view(name, name_length),
                                        std::string_view(value, value_length), pending_comment_,
                                        line_comment_, fname_, static_cast<long>(report.line));
    OdlPasteKwd(keyword, current_);
    if (equals != left) open_frame().add(std::string_view(keyword->name, name_length));

    if (list) {
        long braces = 0, parens = 0;
        odl::count_brackets(std::string_view(value, value_length), &braces, &parens);
        OdlValidBraces(std::string_view(value, value_length), braces, parens, report);
    }
    pending_comment_.clear();
    if (value_length > 0) units_owner_ = keyword;
}

// A line that holds only a units expression, right after a complete
// keyword statement, gives the units of that keyword's value: labels write
//   RAD_CNV_COEF = (1.470593, 2.204781, 2.244315, 2.734361, 1.885889)
//                  <W/m**2/micron/sr>
// Read as the start of a statement, the line would be glued to the next
// keyword's name.  The units join the value after one blank, as if written
// on its line; the statement now ends on this line, whose comment it takes.
void Parser::attach_units(std::string_view units)
{
    KEYWORD* keyword = units_owner_;
    units_owner_ = nullptr;
    std::string value(keyword->value);
    value += ' ';
    value += units;
    char* joined = odl::dup_text(value);
    KyFree(keyword->value);
    keyword->value = joined;
    keyword->size = value.size();
    keyword->line_number = source_.line_number();
    if (!line_comment_.empty()) {
        std::string comment = odl::text_view(keyword->line_comment).empty()
                                  ? line_comment_
                                  : std::string(keyword->line_comment) + ' ' + line_comment_;
        odl::replace_comment(&keyword->line_comment, comment);
    }
}

void Parser::finish()
{
    long last_line = static_cast<long>(source_.line_number());
    if (current_ != root_) {
        odl_errno = ODL_ERR_END_OBJECT;
        odl::write_message(messages_, last_line,
                           "Not enough END_OBJECT statements.  Some objects may be incomplete");
    }
    if (!end_found_ && !ignore_missing_end_) {
        odl_errno = ODL_ERR_END_MISSING;
        odl::write_message(messages_, last_line, "END statement is missing");
    }
    if (source_.lines_read() == 0) {
        OdlFreeTree(root_);
        root_ = nullptr;
        odl_errno = ODL_ERR_EMPTY_LABEL;
    }
}

void print_banner(FILE* messages, const char* title, const char* fname)
{
    OdlPrintLine(nullptr, messages, format("\n%s\n", kDashes).c_str());
    OdlPrintLine(nullptr, messages,
                 format("%s:  %s", title, fname != nullptr ? fname : "(no file name provided)")
                     .c_str());
    OdlPrintLine(nullptr, messages, format("\n%s\n\n", kDashes).c_str());
}

// Opens a label file by name for reading; null for a directory, a FIFO, a
// device or any other file that cannot be read.
FILE* open_label_file(const char* fname)
{
    return OdlOpenRegularFile(fname, "r");
}

} // namespace

int OdlNestingLevel(char* text, long* brace_nesting, long* paren_nesting)
{
    if (text == nullptr || brace_nesting == nullptr || paren_nesting == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return 0;
    }
    odl::count_brackets(text, brace_nesting, paren_nesting);
    return *brace_nesting == 0 && *paren_nesting == 0 ? 1 : 0;
}

int CheckBalance(char* text)
{
    if (text == nullptr) {
        odl_errno = ODL_ERR_NULL_ARGUMENT;
        return 0;
    }
    std::string_view s(text);
    std::size_t eq = s.find('=');
    if (eq == std::string_view::npos) return 1;
    std::size_t v = first_word(s, eq + 1);
    std::string_view rest = s.substr(v);
    if (!rest.empty() && (rest[0] == '(' || rest[0] == '{')) {
        long braces = 0, parens = 0;
        odl::count_brackets(rest, &braces, &parens);
        return braces + parens == 0 ? 1 : 0;
    }
    if (!rest.empty() && rest[0] == '"') return odl::count_quotes(rest) % 2 == 0 ? 1 : 0;
    return 1;
}

OBJDESC* OdlParseFile(const char* label_fname, FILE* label_fptr, char* label_str,
                      const char* message_fname, FILE* message_fptr,
                      unsigned short suppress_messages, unsigned short suppress_metrics,
                      unsigned short suppress_hierarchy, unsigned short ignore_missing_end)
{
    odl_message_count = 0;
    odl_suppress_messages = static_cast<short>(suppress_messages);
    FILE* messages = OdlOpenMessageFile(message_fname, message_fptr);
    bool close_messages = messages != message_fptr && messages != stdout;

    print_banner(messages, "Parsing File", label_fname);

    FILE* opened = nullptr;
    OBJDESC* root = nullptr;
    std::optional<odl::LineSource> source;
    std::optional<Parser> parser;
    if (label_str != nullptr) {
        source.emplace(static_cast<const char*>(label_str));
    } else if (label_fptr != nullptr) {
        source.emplace(label_fptr, odl::LineSource::Kind::Stream);
    } else if (label_fname != nullptr && (opened = open_label_file(label_fname)) != nullptr) {
        // Read in large blocks by the source itself: the stream needs no
        // buffer of its own.
        std::setvbuf(opened, nullptr, _IONBF, 0);
        source.emplace(opened, odl::LineSource::Kind::Block);
    }

    if (!source) {
        odl_errno = ODL_ERR_FILE;
        odl::write_message(messages, 0, "Unable to open the label file.  Parsing cannot continue");
    } else {
        parser.emplace(label_fname, messages, *source, ignore_missing_end);
        root = parser->run();
    }

    if (!suppress_metrics && !suppress_messages) {
        long objects = parser ? parser->object_count : 0;
        long ends = parser ? parser->end_object_count : 0;
        long keywords = parser ? parser->keyword_count : 0;
        long comments = parser ? parser->comment_count : 0;
        OdlPrintLine(nullptr, messages, "\n");
        OdlPrintLine(nullptr, messages, "           |-------------------------------|\n");
        OdlPrintLine(nullptr, messages, "           | Parsing Metrics:              |\n");
        OdlPrintLine(nullptr, messages, "           |                               |\n");
        OdlPrintLine(nullptr, messages,
                     format("           | %7ld Syntax Messages       |\n", odl_message_count)
                         .c_str());
        OdlPrintLine(nullptr, messages, "           |                               |\n");
        OdlPrintLine(nullptr, messages,
                     format("           | %7ld OBJECT Statements     |\n", objects).c_str());
        OdlPrintLine(nullptr, messages,
                     format("           | %7ld END_OBJECT Statements |\n", ends).c_str());
        OdlPrintLine(nullptr, messages,
                     format("           | %7ld Keywords              |\n", keywords).c_str());
        OdlPrintLine(nullptr, messages,
                     format("           | %7ld Comments              |\n", comments).c_str());
        OdlPrintLine(nullptr, messages, "           |-------------------------------|\n\n");
    }
    if (!suppress_hierarchy && !suppress_messages) {
        print_banner(messages, "Object Hierarchy in File", label_fname);
        if (root != nullptr) OdlPrintHierarchy(root, nullptr, messages);
    }
    print_banner(messages, "End of Parsing File", label_fname);

    parser.reset();
    source.reset();
    if (opened != nullptr) std::fclose(opened);
    if (close_messages) std::fclose(messages);
    return root;
}

// Character classes, tokens, comment search and line sources of label text.
//
// The forms the scanners meet, as examples:
//
//   KEY = VALUE                    words split by blanks and separators
//   KEY = "text /* not a comment"  quoted text: the mark inside is text
//   KEY = "runs over               a text left open carries its quote state
//          two lines" /* comment */   to the next line of the statement
//   KEY = (1, 2) /* comment        a comment runs to the end of its line;
//                                  the closing */ is not looked for
//
// Every scanner stops at the NUL that ends its line, so an unterminated
// quoted text or comment ends with the line.
#include "odl_lexer.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>

namespace odl {

namespace {

constexpr std::array<unsigned char, 256> make_class_table()
{
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        unsigned char k = CC_CTRL;
        if (c == 0) k = CC_END;
        else if (c == ' ') k = CC_SPACE;
        else if (c >= 33 && c <= 126) k = CC_OTHER;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) k = CC_LETTER;
        if (c >= '0' && c <= '9') k = CC_DIGIT;
        switch (c) {
        case '_': k = CC_UNDER; break;
        case '"': k = CC_QUOTE; break;
        case '\'': k = CC_APOS; break;
        case '/': k = CC_SLASH; break;
        case '{': k = CC_LBRACE; break;
        case '}': k = CC_RBRACE; break;
        case '(': k = CC_LPAREN; break;
        case ')': k = CC_RPAREN; break;
        case '=': k = CC_EQUALS; break;
        case ',': k = CC_COMMA; break;
        default: break;
        }
        t[static_cast<std::size_t>(c)] = k;
    }
    return t;
}

constexpr std::array<unsigned char, 256> kTable = make_class_table();

} // namespace

const unsigned char kCharClass[256] = {
#define R(i) kTable[i], kTable[i + 1], kTable[i + 2], kTable[i + 3], kTable[i + 4], \
             kTable[i + 5], kTable[i + 6], kTable[i + 7]
    R(0), R(8), R(16), R(24), R(32), R(40), R(48), R(56),
    R(64), R(72), R(80), R(88), R(96), R(104), R(112), R(120),
    R(128), R(136), R(144), R(152), R(160), R(168), R(176), R(184),
    R(192), R(200), R(208), R(216), R(224), R(232), R(240), R(248),
#undef R
};

std::size_t odl_token(const char* z, TokenKind* kind)
{
    std::size_t n = 0;
    switch (char_class(z[0])) {
    case CC_END:
        *kind = TK_END;
        return 0;
    case CC_SPACE:
    case CC_CTRL:
        for (n = 1; char_class(z[n]) == CC_SPACE || char_class(z[n]) == CC_CTRL; ++n) {}
        *kind = TK_SPACE;
        return n;
    case CC_QUOTE:
        for (n = 1; z[n] != '\0' && z[n] != '"'; ++n) {}
        if (z[n] == '"') {
            *kind = TK_TEXT;
            return n + 1;
        }
        *kind = TK_TEXT_OPEN;
        return n;
    case CC_SLASH:
        if (z[1] == '*') {
            *kind = TK_COMMENT;
            return std::strlen(z);
        }
        break;  // a lone slash belongs to a word
    case CC_LBRACE:
    case CC_RBRACE:
    case CC_LPAREN:
    case CC_RPAREN:
    case CC_EQUALS:
    case CC_COMMA:
    case CC_APOS:
        *kind = TK_PUNCT;
        return 1;
    default:
        break;
    }
    // A word: word characters up to a blank, a quote, punctuation or the
    // start of a comment.
    for (n = 1;; ++n) {
        CharClass k = char_class(z[n]);
        if (k == CC_LETTER || k == CC_DIGIT || k == CC_UNDER || k == CC_OTHER) continue;
        if (k == CC_SLASH && z[n + 1] != '*') continue;
        break;
    }
    *kind = TK_WORD;
    return n;
}

std::size_t find_comment(std::string_view line, bool* in_text)
{
    // `line` comes from a std::string, so it is NUL-terminated; the token
    // scanner relies on that.
    const char* start = line.data();
    const char* z = start;
    if (*in_text) {
        const char* close = std::strchr(z, '"');
        if (close == nullptr) return std::string_view::npos;  // still inside the text
        *in_text = false;
        z = close + 1;
    }
    for (;;) {
        TokenKind kind;
        std::size_t n = odl_token(z, &kind);
        switch (kind) {
        case TK_END:
            return std::string_view::npos;
        case TK_COMMENT:
            return static_cast<std::size_t>(z - start);
        case TK_TEXT_OPEN:
            *in_text = true;
            return std::string_view::npos;
        default:
            z += n;
            break;
        }
    }
}

void clean_line(std::string& line)
{
    std::size_t end = line.size();
    while (end > 0 && is_control_or_high(line[end - 1])) --end;
    line.resize(end);
    for (char& c : line)
        if (c == '\t') c = ' ';
    trim_trailing_blanks(line);
}

void trim_trailing_blanks(std::string& text)
{
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ') --end;
    text.resize(end);
}

void count_brackets(std::string_view text, long* braces, long* parens)
{
    long b = 0, p = 0;
    for (char c : text) {
        switch (char_class(c)) {
        case CC_LBRACE: ++b; break;
        case CC_RBRACE: --b; break;
        case CC_LPAREN: ++p; break;
        case CC_RPAREN: --p; break;
        default: break;
        }
    }
    *braces += b;
    *parens += p;
}

std::size_t count_quotes(std::string_view text)
{
    std::size_t n = 0;
    for (char c : text)
        if (c == '"') ++n;
    return n;
}

LineSource::~LineSource()
{
    std::free(buffer_);
}

bool LineSource::next(std::string& line)
{
    line.clear();
    if (file_ != nullptr) {
        ssize_t n = getline(&buffer_, &capacity_, file_);
        if (n <= 0) return false;
        // A NUL ends the text of the line (binary data after an attached
        // label, or a damaged file).
        std::size_t len = std::strlen(buffer_);
        if (len > static_cast<std::size_t>(n)) len = static_cast<std::size_t>(n);
        line.assign(buffer_, len);
        ++line_number_;
        ++lines_read_;
        return true;
    }
    if (text_ == nullptr) return false;
    // Empty lines of a text are stepped over, each counted: CR LF, CR and
    // LF are one line end each.
    for (;;) {
        if (*text_ == '\r') {
            text_ += (text_[1] == '\n') ? 2 : 1;
            ++line_number_;
        } else if (*text_ == '\n') {
            ++text_;
            ++line_number_;
        } else {
            break;
        }
    }
    if (*text_ == '\0') return false;
    std::size_t len = std::strcspn(text_, "\r\n");
    line.assign(text_, len);
    text_ += len;
    if (*text_ == '\r') text_ += (text_[1] == '\n') ? 2 : 1;
    else if (*text_ == '\n') ++text_;
    ++line_number_;
    ++lines_read_;
    return true;
}

std::string to_upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string to_lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace odl

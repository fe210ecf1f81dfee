// Character classes, comment search and line sources of label text.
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
// quoted text or comment ends with the line; the quote state of a text left
// open is handed to the next line by the caller.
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

std::size_t find_comment(std::string_view line, bool* in_text)
{
    // `line` is NUL-terminated.  Only two characters matter: a double quote
    // opens or closes a text, and a slash may start a comment.
    const char* start = line.data();
    const char* z = start;
    if (*in_text) {
        const char* close = std::strchr(z, '"');
        if (close == nullptr) return std::string_view::npos;  // still inside the text
        *in_text = false;
        z = close + 1;
    }
    while ((z = std::strpbrk(z, "\"/")) != nullptr) {
        switch (char_class(*z)) {
        case CC_QUOTE: {
            const char* close = std::strchr(z + 1, '"');
            if (close == nullptr) {
                *in_text = true;  // the text runs on to the next line
                return std::string_view::npos;
            }
            z = close + 1;
            break;
        }
        case CC_SLASH:
            if (z[1] == '*') return static_cast<std::size_t>(z - start);
            ++z;
            break;
        default:
            ++z;
            break;
        }
    }
    return std::string_view::npos;
}

std::size_t clean_line(char* line, std::size_t length, bool tabs_possible)
{
    while (length > 0 && is_control_or_high(line[length - 1])) --length;
    for (char* tab = tabs_possible ? static_cast<char*>(std::memchr(line, '\t', length)) : nullptr;
         tab != nullptr;
         tab = static_cast<char*>(std::memchr(tab + 1, '\t', length - (tab + 1 - line))))
        *tab = ' ';
    while (length > 0 && line[length - 1] == ' ') --length;
    line[length] = '\0';
    return length;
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
    const char* p = text.data();
    const char* end = p + text.size();
    while ((p = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)))) != nullptr) {
        ++n;
        ++p;
    }
    return n;
}

namespace {

// The block buffer of the last file parsed, kept for the next one: a parse
// then reads without a large allocation of its own.
char* g_spare_block = nullptr;
std::size_t g_spare_capacity = 0;

} // namespace

LineSource::LineSource(std::FILE* file, Kind kind) : kind_(kind), file_(file)
{
    if (kind_ == Kind::Block && g_spare_block != nullptr) {
        buffer_ = g_spare_block;
        capacity_ = g_spare_capacity;
        g_spare_block = nullptr;
    }
}

LineSource::~LineSource()
{
    if (kind_ == Kind::Block && g_spare_block == nullptr) {
        g_spare_block = buffer_;
        g_spare_capacity = capacity_;
    } else {
        std::free(buffer_);
    }
}

char* LineSource::next(std::size_t* length)
{
    switch (kind_) {
    case Kind::Block:
        return next_block_line(length);
    case Kind::Stream: {
        ssize_t n = getline(&buffer_, &capacity_, file_);
        if (n <= 0) return nullptr;
        *length = strnlen(buffer_, static_cast<std::size_t>(n));
        buffer_[*length] = '\0';
        ++line_number_;
        ++lines_read_;
        return buffer_;
    }
    case Kind::Text:
        break;
    }
    if (text_ == nullptr) return nullptr;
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
    if (*text_ == '\0') return nullptr;
    std::size_t len = std::strcspn(text_, "\r\n");
    scratch_.assign(text_, len);
    text_ += len;
    if (*text_ == '\r') text_ += (text_[1] == '\n') ? 2 : 1;
    else if (*text_ == '\n') ++text_;
    ++line_number_;
    ++lines_read_;
    *length = len;
    return scratch_.data();
}

// Lines of a file read in large blocks: the block buffer holds the unread
// bytes [begin_, end_); a line is cut out in place, its LF overwritten by a
// NUL.  The buffer grows to hold a line of any length.  nul_at_ is the first
// NUL byte at or after begin_ (searched once per block, not per line).
char* LineSource::next_block_line(std::size_t* length)
{
    constexpr std::size_t kBlock = 1 << 16;
    for (;;) {
        char* start = buffer_ + begin_;
        char* nl = begin_ < end_ ? static_cast<char*>(std::memchr(start, '\n', end_ - begin_))
                                 : nullptr;
        if (nl != nullptr || (eof_ && begin_ < end_)) {
            std::size_t n = nl != nullptr ? static_cast<std::size_t>(nl - start) : end_ - begin_;
            std::size_t line_begin = begin_;
            begin_ += n + (nl != nullptr ? 1 : 0);
            *length = n;
            if (nul_at_ < line_begin + n) {
                // A NUL ends the line's text; look for the next one.
                *length = nul_at_ - line_begin;
                const void* nul = begin_ < end_ ? std::memchr(buffer_ + begin_, '\0', end_ - begin_)
                                                : nullptr;
                nul_at_ = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - buffer_)
                                         : kNoNul;
            }
            start[n] = '\0';  // the buffer keeps one byte of room past end_
            ++line_number_;
            ++lines_read_;
            return start;
        }
        if (eof_) return nullptr;
        // Move the partial line to the front and read more after it.
        std::size_t kept = end_ - begin_;
        if (begin_ > 0 && kept > 0) std::memmove(buffer_, buffer_ + begin_, kept);
        if (nul_at_ != kNoNul) nul_at_ -= begin_;
        begin_ = 0;
        end_ = kept;
        if (capacity_ < kept + kBlock + 1) {
            std::size_t want = capacity_ == 0 ? kBlock + 1 : capacity_ * 2;
            while (want < kept + kBlock + 1) want *= 2;
            char* grown = static_cast<char*>(std::realloc(buffer_, want));
            if (grown == nullptr) {
                eof_ = true;  // no memory to read further: the input ends here
                continue;
            }
            buffer_ = grown;
            capacity_ = want;
        }
        std::size_t got = std::fread(buffer_ + end_, 1, capacity_ - end_ - 1, file_);
        if (got == 0) eof_ = true;
        tabs_in_block_ = std::memchr(buffer_, '\t', end_ + got) != nullptr;
        if (nul_at_ == kNoNul && got > 0) {
            const void* nul = std::memchr(buffer_ + end_, '\0', got);
            if (nul != nullptr)
                nul_at_ = static_cast<std::size_t>(static_cast<const char*>(nul) - buffer_);
        }
        end_ += got;
    }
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

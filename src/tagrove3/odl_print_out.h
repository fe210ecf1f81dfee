// Where the label printer's text goes: a buffer of about one block, written
// to the caller's stream or named file each time it fills, once the whole
// print is known to read back.
//
// A print takes about one block of memory however long its label, and
// keeps it for the next print: a first print in a process pays for a
// block's fresh pages, not for the whole text's.
#ifndef TAGROVE3_ODL_PRINT_OUT_H
#define TAGROVE3_ODL_PRINT_OUT_H

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "tagrove3.h"

class OdlReplacement;

namespace odl_print {

// Reserved room ends this many bytes past what a line asks for, so that a
// run of blanks is one fixed-size store.
constexpr std::size_t kSlack = 32;

// The text goes out in blocks of this size.  Every write to a file costs
// the file system a journal entry for the file's times whatever its size,
// and on a busy disk a write may wait for the journal: a 10 MB label goes
// out in ten writes rather than hundreds.
constexpr std::size_t kBlock = std::size_t(1) << 20;

// The text being assembled: a plain growing byte buffer.  Label lines are
// built from many short pieces, and each piece is one capacity test and
// one copy.  Its memory is that of the last print, where there was one.
class Buffer {
public:
    Buffer();
    ~Buffer();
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
    // pieces it has.  The room holds kSlack bytes beyond `n`.
    char* reserve(std::size_t n)
    {
        if (n + kSlack > capacity_ - size_) grow(n + kSlack);
        return data_ + size_;
    }
    void commit(const char* end) { size_ = static_cast<std::size_t>(end - data_); }
    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    void clear() { size_ = 0; }

private:
    void grow(std::size_t n);

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;   // the room mapped so far
    std::size_t allocated_ = 0;  // the whole buffer
};

// Where the text goes once the print is known to read back.
class Sink {
public:
    virtual ~Sink() = default;
    // 0, or errno of the write that failed; nothing more is written after
    // a failure.
    virtual int write(const char* data, std::size_t n) = 0;
};

// The caller's stream.
class StreamSink : public Sink {
public:
    explicit StreamSink(FILE* stream) : stream_(stream) {}
    int write(const char* data, std::size_t n) override;

private:
    FILE* stream_;
};

// A named file, replaced only by a whole new one: the text goes into a
// temporary file beside it, made at the first write (a refused print
// makes none), which takes the file's place once every byte is on the
// disk.  A failure leaves the old file as it was and is reported,
// odl_errno 200.
class FileSink : public Sink {
public:
    explicit FileSink(const char* file_name);
    ~FileSink() override;
    int write(const char* data, std::size_t n) override;
    // Puts the file in place (made now when nothing was written), or
    // reports why not.
    void finish(int why);

private:
    bool start();

    std::string name_;
    std::unique_ptr<OdlReplacement> file_;
    bool unopenable_ = false;
};

// A keyword that would not read back as written, and why.
struct Refusal {
    const KEYWORD* keyword = nullptr;
    const char* why = nullptr;
    bool refuse(const KEYWORD* k, const char* reason)
    {
        keyword = k;
        why = reason;
        return false;
    }
    explicit operator bool() const { return keyword != nullptr; }
};

// Checks a whole print, true when every keyword reads back; the first
// that does not, in the label's order, goes into the refusal.
class Check {
public:
    virtual ~Check() = default;
    virtual bool run(Refusal* refusal) = 0;
};

// The text of one print.  Until a block is full the keywords are checked
// as they are written, by the walk; a print whose text is longer has the
// whole print checked (`check`) before its first block goes out, so a
// refused print writes nothing anywhere, and its keywords need no check
// after that.
class Writer {
public:
    // `check` null: nothing written can be refused.
    Writer(Sink& sink, Check* check) : sink_(sink), check_(check) {}
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    Buffer& text() { return text_; }
    // Whether the walk still checks each keyword as it writes it.
    bool checking() const { return check_ != nullptr && !checked_; }
    Refusal& refusal() { return refusal_; }
    // A refusal or a failed write: nothing more goes out.
    bool stopped() const { return refusal_ || error_ != 0; }
    int error() const { return error_; }

    void line_end()
    {
        text_.append("\r\n", 2);
        line_done();
    }
    // After a whole line went into text() with its CR LF.
    void line_done()
    {
        if (text_.size() >= kBlock) flush();
    }
    // After a walk that wrote every line: the text still held goes out.
    // Its keywords were checked as they were written, if not before.
    void finish()
    {
        checked_ = true;
        flush();
    }

private:
    void flush();

    Sink& sink_;
    Check* check_;
    bool checked_ = false;
    Refusal refusal_;
    int error_ = 0;
    Buffer text_;
};

} // namespace odl_print

#endif  // TAGROVE3_ODL_PRINT_OUT_H

// Where the label printer's text goes: blocks of about a megabyte.  A
// print is one walk of the tree, each keyword checked as it is written,
// and a refused print writes nothing anywhere.  A block goes out as it
// fills where a refusal can still take it back (a named file's temporary
// file), so such a print holds one block however long its label, and a
// first print in a process pays for one block's fresh pages.  Elsewhere
// (the caller's stream, a pipe) the blocks are held until the walk has
// checked the whole print: a second walk only to check would read the
// whole tree from memory again, and the blocks are kept for the next
// print, so a later print takes no fresh page.
#ifndef TAGROVE3_ODL_PRINT_OUT_H
#define TAGROVE3_ODL_PRINT_OUT_H

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
    Buffer(Buffer&& other) noexcept;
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
    // Whether what it takes can be given up should the print be refused,
    // so that the text may go to it before the walk has checked the whole
    // print.
    virtual bool takes_back() { return false; }
    // Gives up what it took of a refused print (after takes_back()).
    virtual void give_back() {}
};

// The caller's stream.
class StreamSink : public Sink {
public:
    explicit StreamSink(FILE* stream) : stream_(stream) {}
    int write(const char* data, std::size_t n) override;
    // A plain file whose end the stream stands at: a refused print is
    // taken back by cutting the file where it began.  Any other stream
    // (in memory, a pipe, a file written over in place) takes nothing
    // back.
    bool takes_back() override;
    void give_back() override;

private:
    FILE* stream_;
    long long start_ = -1;  // where the print began, when it can be taken back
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
    // A file replaced whole: its temporary file goes if the print is
    // refused.  One written in place (a pipe, a device) takes nothing back.
    bool takes_back() override;
    // Puts the file in place (made now when nothing was written), or
    // reports why not.
    void finish(int why);

private:
    bool start();

    std::string name_;
    std::unique_ptr<OdlReplacement> file_;
    bool unopenable_ = false;
    std::size_t unsynced_ = 0;  // bytes written since the disk was last asked to take them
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

// The text of one print.  With `check`, the walk checks each keyword as it
// writes it (checking()); full blocks go to the sink when it takes back
// what a refusal gives up, else they are held, and finish() sends them on
// once the whole print has been walked without a refusal.
class Writer {
public:
    // `check` false: nothing written can be refused.  `hold`: every block
    // waits for finish(), whatever the sink (a part of a print written
    // beside others).
    Writer(Sink& sink, bool check, bool hold = false);
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    Buffer& text() { return blocks_.back(); }
    // Whether the walk checks each keyword as it writes it.
    bool checking() const { return check_; }
    Refusal& refusal() { return refusal_; }
    // A keyword refused the print: nothing of it goes anywhere.
    bool refused() const { return static_cast<bool>(refusal_); }
    // 0, or errno of the write that failed; nothing more goes out after
    // it, while the walk goes on checking.
    int error() const { return error_; }

    void line_end()
    {
        text().append("\r\n", 2);
        line_done();
    }
    // After a whole line went into text() with its CR LF.
    void line_done()
    {
        if (text().size() >= kBlock) block_full();
    }
    // After the walk: the blocks held and the text still in hand go out,
    // or, after a refusal, what went out is taken back.
    void finish();

    // Whether full blocks go straight to the sink (asked of the sink the
    // first time).
    bool goes_straight();
    // For a part of a print written on another thread into a Writer of
    // its own (made with `hold`), in the label's order.  pass_on(): where
    // blocks go straight, the text held and then the part's go out now,
    // and the part is emptied for the next.  adopt(): the part's blocks
    // join those held, without a copy, and its last is the one filled next.
    void pass_on(Writer& part);
    void adopt(Writer& part);
    // The bytes of text held.
    std::size_t held() const;
    // The objects the walk has entered, with those of the parts taken in.
    void count_object() { ++walked_; }
    unsigned long walked() const { return walked_; }

private:
    void block_full();
    void send(Buffer& block);

    Sink& sink_;
    const bool check_;
    bool straight_ = false;  // the sink takes back: blocks go straight to it
    bool asked_ = false;     // whether straight_ is known
    Refusal refusal_;
    int error_ = 0;
    std::vector<Buffer> blocks_;  // the last is the one being filled
    unsigned long walked_ = 0;
};

// The objects the walks of all prints so far have entered: a print walks
// its tree once, whatever its length and wherever its text goes.
unsigned long objects_walked();

} // namespace odl_print

#endif  // TAGROVE3_ODL_PRINT_OUT_H

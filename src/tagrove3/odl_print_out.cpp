// The label printer's text on its way out (see odl_print_out.h).
#include "odl_print_out.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "odl_format.h"
#include "odl_internal.h"
#include "odl_replace.h"

namespace odl_print {

namespace {

// Blocks of earlier prints, kept for the next one (as the parser keeps its
// block buffer): memory taken from the system afresh for every print would
// have each of its pages faulted in again.  A print keeps what it used, up
// to kKeepAtMost of mapped room in all, unless a huge value made a block
// grow.  A plain array: it is never destroyed, so the blocks stay
// reachable to the end of the process.
struct Spare {
    char* data;
    std::size_t capacity;
    std::size_t allocated;
};
constexpr std::size_t kKeepAtMost = std::size_t(20) << 20;
constexpr std::size_t kMostSpares = 32;
Spare g_spares[kMostSpares];
std::size_t g_spare_count = 0;
std::size_t g_spare_bytes = 0;  // their mapped room
std::mutex g_spare_lock;  // prints on two threads at once

// The room usable is mapped in steps of this size as the text reaches it,
// in one call a step rather than a fault for each page.
constexpr std::size_t kStep = std::size_t(256) << 10;

void prefault(char* from, std::size_t n)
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

} // namespace

Buffer::Buffer()
{
    std::lock_guard<std::mutex> hold(g_spare_lock);
    if (g_spare_count > 0) {
        const Spare& spare = g_spares[--g_spare_count];
        data_ = spare.data;
        capacity_ = spare.capacity;
        allocated_ = spare.allocated;
        g_spare_bytes -= capacity_;
    }
}

Buffer::Buffer(Buffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)), allocated_(std::exchange(other.allocated_, 0))
{
}

Buffer::~Buffer()
{
    if (data_ == nullptr) return;
    {
        std::lock_guard<std::mutex> hold(g_spare_lock);
        if (allocated_ <= 4 * kBlock && g_spare_count < kMostSpares && g_spare_bytes + capacity_ <= kKeepAtMost) {
            g_spares[g_spare_count++] = Spare{data_, capacity_, allocated_};
            g_spare_bytes += capacity_;
            return;
        }
    }
    std::free(data_);
}

void Buffer::grow(std::size_t n)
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
    if (room > capacity_) prefault(data_ + capacity_, room - capacity_);
    capacity_ = std::max(capacity_, room);
}

int StreamSink::write(const char* data, std::size_t n)
{
    if (std::fwrite(data, 1, n, stream_) == n) return 0;
    return errno != 0 ? errno : EIO;
}

bool StreamSink::takes_back()
{
    const int fd = fileno(stream_);
    struct stat st {};
    if (fd < 0 || std::fflush(stream_) != 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const off_t at = ftello(stream_);
    if (at < 0 || at != st.st_size) return false;
    start_ = at;
    return true;
}

void StreamSink::give_back()
{
    if (start_ < 0) return;
    std::fflush(stream_);
    if (ftruncate(fileno(stream_), off_t(start_)) == 0) fseeko(stream_, off_t(start_), SEEK_SET);
}

FileSink::FileSink(const char* file_name) : name_(file_name) {}

FileSink::~FileSink() = default;

bool FileSink::start()
{
    if (file_ != nullptr || unopenable_) return file_ != nullptr;
    file_ = std::make_unique<OdlReplacement>(name_);
    if (file_->open()) return true;
    file_.reset();
    unopenable_ = true;
    odl_errno = ODL_ERR_FILE;
    std::fputs("OdlPrintLabel: Couldn't open output file!\n", stderr);
    return false;
}

int FileSink::write(const char* data, std::size_t n)
{
    if (!start()) return EACCES;
    FILE* stream = file_->stream();
    if (std::fwrite(data, 1, n, stream) != n) return errno != 0 ? errno : EIO;
#ifdef __linux__
    // The disk takes each block as it is written, so that the sync of the
    // whole file waits for the tail only (a print in runs writes smaller
    // pieces, taken a block's worth at a time).
    unsynced_ += n;
    if (unsynced_ >= kBlock && file_->replaces() && std::fflush(stream) == 0) {
        sync_file_range(fileno(stream), 0, 0, SYNC_FILE_RANGE_WRITE);
        unsynced_ = 0;
    }
#endif
    return 0;
}

bool FileSink::takes_back()
{
    return start() && file_->replaces();
}

void FileSink::finish(int why)
{
    if (!start()) return;
    if (file_->commit(why == 0, why)) return;
    odl_errno = ODL_ERR_FILE;
    const std::string left = file_->left_on_disk();
    OdlPostMessage(ODL_MESSAGE_ERROR,
                   odl::format("OdlPrintLabel: couldn't write %s: %s.%s%s", file_->full_path().c_str(),
                               file_->reason().c_str(), left.empty() ? "" : "  ", left.c_str())
                       .c_str());
}

Writer::Writer(Sink& sink, bool check, bool hold) : sink_(sink), check_(check), asked_(hold)
{
    blocks_.reserve(16);
    blocks_.emplace_back();
}

void Writer::send(Buffer& block)
{
    if (error_ == 0 && block.size() > 0) error_ = sink_.write(block.data(), block.size());
    block.clear();
}

void Writer::block_full()
{
    if (refused() || error_ != 0) {
        text().clear();
        return;
    }
    // Asked at the first full block: a print within a block goes out whole
    // from finish(), and a named file is not made before then.
    if (goes_straight()) send(text());
    else blocks_.emplace_back();
}

bool Writer::goes_straight()
{
    if (!asked_) {
        straight_ = !check_ || sink_.takes_back();
        asked_ = true;
    }
    return straight_;
}

void Writer::pass_on(Writer& part)
{
    send(text());
    for (Buffer& block : part.blocks_) send(block);
    part.blocks_.resize(1);
    walked_ += std::exchange(part.walked_, 0);
    part.refusal_ = Refusal();
}

void Writer::adopt(Writer& part)
{
    for (Buffer& block : part.blocks_) blocks_.push_back(std::move(block));
    part.blocks_.clear();
    part.blocks_.emplace_back();
    walked_ += std::exchange(part.walked_, 0);
}

std::size_t Writer::held() const
{
    std::size_t n = 0;
    for (const Buffer& block : blocks_) n += block.size();
    return n;
}

void Writer::finish()
{
    if (refused()) {
        if (straight_) sink_.give_back();
        return;
    }
    for (Buffer& block : blocks_) send(block);
}

} // namespace odl_print

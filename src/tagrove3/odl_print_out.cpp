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

#include "odl_format.h"
#include "odl_internal.h"
#include "odl_replace.h"

namespace odl_print {

namespace {

// The buffer of the last print, kept for the next one (as the parser keeps
// its block buffer): memory taken from the system afresh for every print
// would have each of its pages faulted in again.  Of two buffers (prints
// on two threads at once) the larger is kept, unless a huge value made it
// grow.
struct Spare {
    char* data;
    std::size_t capacity;
    std::size_t allocated;
};
constexpr std::size_t kKeepAtMost = 4 * kBlock;
Spare g_spare{nullptr, 0, 0};
std::mutex g_spare_lock;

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
    data_ = std::exchange(g_spare.data, nullptr);
    capacity_ = std::exchange(g_spare.capacity, 0);
    allocated_ = std::exchange(g_spare.allocated, 0);
}

Buffer::~Buffer()
{
    {
        std::lock_guard<std::mutex> hold(g_spare_lock);
        if (allocated_ <= kKeepAtMost && allocated_ > g_spare.allocated) {
            std::swap(data_, g_spare.data);
            std::swap(capacity_, g_spare.capacity);
            std::swap(allocated_, g_spare.allocated);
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
    // whole file waits for the tail only.
    if (file_->replaces() && std::fflush(stream) == 0)
        sync_file_range(fileno(stream), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    return 0;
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

void Writer::flush()
{
    if (stopped()) {
        text_.clear();
        return;
    }
    if (check_ != nullptr && !checked_) {
        if (!check_->run(&refusal_)) {
            text_.clear();
            return;
        }
        checked_ = true;
    }
    if (text_.size() > 0) error_ = sink_.write(text_.data(), text_.size());
    text_.clear();
}

} // namespace odl_print

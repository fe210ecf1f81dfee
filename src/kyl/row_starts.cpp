// Row places in as few bytes as the rows need (see row_starts.h).
#include "row_starts.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

void KylRowStarts::seal()
{
    // The mean step, and each row's distance from where it puts the row;
    // places too far apart for a step (gigabytes) are kept as distances
    // from the first, and places far apart every way (no well-formed
    // table has them) as they are.
    long first = open_[0];
    const __int128 step = (__int128(open_[kRows - 1]) - first) / __int128(kRows - 1);
    const bool stepped = step >= INT32_MIN && step <= INT32_MAX;
    __int128 dist[kRows];
    bool far = false;
    for (std::size_t k = 0; k < kRows; ++k) {
        dist[k] = __int128(open_[k]) - first - (stepped ? __int128(k) * step : 0);
        far = far || dist[k] < INT64_MIN || dist[k] > INT64_MAX;
    }
    if (far) {
        first = 0;
        for (std::size_t k = 0; k < kRows; ++k) dist[k] = open_[k];
    }
    __int128 least = 0, most = 0;
    for (const __int128 d : dist) {
        least = std::min(least, d);
        most = std::max(most, d);
    }
    const std::size_t width = least == 0 && most == 0                     ? 0
                              : least >= INT8_MIN && most <= INT8_MAX   ? 1
                              : least >= INT16_MIN && most <= INT16_MAX ? 2
                              : least >= INT32_MIN && most <= INT32_MAX ? 4
                                                                        : 8;
    const std::size_t from = distances_.size();
    blocks_.push_back(Block{first, stepped && !far ? std::int32_t(step) : 0, std::uint32_t(from / kRows)});
    distances_.resize(from + kRows * width);
    unsigned char* to = distances_.data() + from;
    for (std::size_t k = 0; k < kRows && width > 0; ++k, to += width) {
        const auto v = static_cast<std::int64_t>(dist[k]);
        const auto v8 = static_cast<std::int8_t>(v);
        const auto v16 = static_cast<std::int16_t>(v);
        const auto v32 = static_cast<std::int32_t>(v);
        std::memcpy(to, width == 1 ? static_cast<const void*>(&v8)
                        : width == 2 ? static_cast<const void*>(&v16)
                        : width == 4 ? static_cast<const void*>(&v32)
                                     : static_cast<const void*>(&v), width);
    }
    open_count_ = 0;
}

void KylRowStarts::pop_back()
{
    if (open_count_ == 0 && !blocks_.empty()) {
        // The last block opened again.
        const std::size_t b = blocks_.size() - 1;
        for (std::size_t k = 0; k < kRows; ++k) open_[k] = sealed(b, k);
        distances_.resize(std::size_t(blocks_[b].at) * kRows);
        blocks_.pop_back();
        open_count_ = kRows;
    }
    if (open_count_ > 0) --open_count_;
}

void KylRowStarts::reserve(std::size_t rows)
{
    blocks_.reserve(rows / kRows + 1);
}

void KylRowStarts::clear()
{
    blocks_.clear();
    distances_.clear();
    open_count_ = 0;
}

std::size_t KylRowStarts::bytes() const
{
    return blocks_.capacity() * sizeof(Block) + distances_.capacity();
}

bool KylRowStarts::operator==(const KylRowStarts& other) const
{
    if (size() != other.size()) return false;
    for (std::size_t r = 0; r < size(); ++r)
        if ((*this)[r] != other[r]) return false;
    return true;
}

// Where each row of a table starts, for tables whose rows are found one by
// one (a STREAM file's lines, variable-length records): kept in as few
// bytes as the rows need.
//
// An index of millions of lines is opened by placing every row, and the
// memory the places take is fresh memory the open touches page by page:
// eight bytes a row made that the larger part of a first open.  The rows
// are kept in blocks of 64; a block holds its first row's byte and the
// mean step between its rows (16 bytes in all), and each row's distance
// from where that step puts it in the fewest bytes that hold the block's
// largest.  Rows of one length (most index tables) take no bytes of their
// own; lines of nearly one length, a byte each.
#ifndef KYL_ROW_STARTS_H
#define KYL_ROW_STARTS_H

#include <cstddef>
#include <cstdint>
#include <vector>

class KylRowStarts {
public:
    void push_back(long at)
    {
        open_[open_count_++] = at;
        if (open_count_ == kRows) seal();
    }
    void pop_back();
    // Room for `rows` rows, taken only as they come.
    void reserve(std::size_t rows);
    void clear();

    std::size_t size() const { return blocks_.size() * kRows + open_count_; }
    bool empty() const { return size() == 0; }
    long operator[](std::size_t r) const
    {
        const std::size_t b = r / kRows, k = r % kRows;
        return b < blocks_.size() ? sealed(b, k) : open_[k];
    }
    long back() const { return (*this)[size() - 1]; }
    // The bytes the places hold (their buffers' capacity).
    std::size_t bytes() const;

    bool operator==(const KylRowStarts& other) const;

private:
    static constexpr std::size_t kRows = 64;
    struct Block {
        long first;          // the block's first row
        std::int32_t step;   // the mean step between its rows
        std::uint32_t at;    // its distances' first byte in distances_, in kRows bytes
    };
    // Bytes a distance of block b: 0 (every row on its step), 1, 2, 4 or 8,
    // from where the next block's distances start.
    std::size_t width(std::size_t b) const
    {
        const std::size_t next = b + 1 < blocks_.size() ? blocks_[b + 1].at : distances_.size() / kRows;
        return next - blocks_[b].at;
    }

    long sealed(std::size_t b, std::size_t k) const
    {
        const Block& block = blocks_[b];
        const long on_step = block.first + long(k) * block.step;
        const std::size_t w = width(b);
        const unsigned char* d = distances_.data() + std::size_t(block.at) * kRows + k * w;
        switch (w) {
        case 0: return on_step;
        case 1: return on_step + static_cast<std::int8_t>(d[0]);
        case 2: return on_step + load<std::int16_t>(d);
        case 4: return on_step + load<std::int32_t>(d);
        default: return on_step + long(load<std::int64_t>(d));
        }
    }
    template <class T>
    static T load(const unsigned char* d)
    {
        T v;
        __builtin_memcpy(&v, d, sizeof v);
        return v;
    }
    void seal();

    std::vector<Block> blocks_;
    std::vector<unsigned char> distances_;
    long open_[kRows] = {};  // the rows of the block being filled
    std::size_t open_count_ = 0;
};

#endif

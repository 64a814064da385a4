// An array of plain values kept in fixed-size chunks: appending never moves what is stored
// and never leaves more than one chunk unused, so a long log costs little beyond its entries.
// Inserting or erasing in the middle shifts the entries after it.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

template <typename T, size_t ChunkBits = 12> class ChunkedVector {
public:
    static constexpr size_t kChunk = size_t(1) << ChunkBits;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return chunks_[i >> ChunkBits][i & (kChunk - 1)]; }
    const T& operator[](size_t i) const { return chunks_[i >> ChunkBits][i & (kChunk - 1)]; }
    T& back() { return (*this)[size_ - 1]; }
    const T& back() const { return (*this)[size_ - 1]; }

    void push_back(const T& value) {
        if ((size_ >> ChunkBits) == chunks_.size())
            chunks_.push_back(std::make_unique<T[]>(kChunk));
        (*this)[size_++] = value;
    }

    void insert(size_t at, const T& value) {
        push_back(value);
        for (size_t i = size_ - 1; i > at; i--)
            (*this)[i] = (*this)[i - 1];
        (*this)[at] = value;
    }

    void erase(size_t from, size_t to) {
        if (from >= to)
            return;
        size_t n = to - from;
        for (size_t i = from; i + n < size_; i++)
            (*this)[i] = (*this)[i + n];
        resize_down(size_ - n);
    }

    void resize_down(size_t n) {
        size_ = n;
        chunks_.resize((size_ + kChunk - 1) >> ChunkBits);
    }

    void clear() {
        chunks_.clear();
        size_ = 0;
    }

    // The first index whose entry is not less than the key, by less(entry, key).
    template <typename K, typename Less> size_t lower_bound(const K& key, Less less) const {
        size_t lo = 0;
        size_t hi = size_;
        while (lo < hi) {
            size_t mid = lo + (hi - lo) / 2;
            if (less((*this)[mid], key))
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    size_t BytesUsed() const {
        return chunks_.capacity() * sizeof(std::unique_ptr<T[]>) +
               chunks_.size() * kChunk * sizeof(T);
    }

private:
    std::vector<std::unique_ptr<T[]>> chunks_;
    size_t size_ = 0;
};

#pragma once
#include <atomic>
#include <cstddef>
#include <memory>

namespace engine::audio {

// A bounded queue between exactly one producer thread and one consumer thread, without locks:
// neither side ever waits for the other. Push fails when the queue is full, Pop when it is empty.
template <class T>
class SpscQueue {
public:
    // `capacity` is rounded up to a power of two.
    explicit SpscQueue(std::size_t capacity) {
        while (size_ < capacity) size_ <<= 1;
        items_ = std::make_unique<T[]>(size_);
    }

    bool Push(const T& item) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == size_) return false;
        items_[tail & (size_ - 1)] = item;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    bool Pop(T& item) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return false;
        item = items_[head & (size_ - 1)];
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // Producer side: how many more items fit right now (at least this many; the consumer may free more).
    std::size_t FreeSpace() const {
        return size_ - (tail_.load(std::memory_order_relaxed) - head_.load(std::memory_order_acquire));
    }
    std::size_t capacity() const { return size_; }

private:
    std::size_t size_ = 1;
    std::unique_ptr<T[]> items_;
    alignas(64) std::atomic<std::size_t> head_{0};  // next item to read; written by the consumer
    alignas(64) std::atomic<std::size_t> tail_{0};  // next slot to write; written by the producer
};

}  // namespace engine::audio

#pragma once
// Internal to the event bus (Event_.cpp and EventDispatcher.cpp): the pool of free records, here
// so that a dispatch can take and return records without a call.
#include <cstddef>
#include <utility>
#include <vector>

#include "framework/events/Event_.h"

namespace framework::detail {

// First-in first-out queue of free records on a ring buffer whose size is a power of two: once it
// has grown to the number of records in flight, taking and returning records never allocates
// (std::deque frees and reallocates its blocks as the front moves on).
class RecordPool {
public:
    bool Empty() const { return count_ == 0; }
    std::size_t Size() const { return count_; }

    Event_::Ptr Take() {
        Event_::Ptr record = std::move(slots_[head_]);
        head_ = (head_ + 1) & (slots_.size() - 1);
        --count_;
        return record;
    }

    void Put(Event_::Ptr&& record) {
        if (count_ == slots_.size()) [[unlikely]]
            Grow();
        slots_[(head_ + count_) & (slots_.size() - 1)] = std::move(record);
        ++count_;
    }
    void Put(const Event_::Ptr& record) { Put(Event_::Ptr(record)); }

private:
    void Grow() {
        std::vector<Event_::Ptr> bigger(slots_.empty() ? 16 : slots_.size() * 2);
        for (std::size_t i = 0; i < count_; ++i) bigger[i] = std::move(slots_[(head_ + i) & (slots_.size() - 1)]);
        slots_ = std::move(bigger);
        head_ = 0;
    }

    std::vector<Event_::Ptr> slots_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

// Lives to the end of the process, like the registry. A plain pointer rather than a function-local
// static: zero-initialised before any constructor runs, and no guard to check on every dispatch.
[[gnu::visibility("hidden")]] extern RecordPool* g_recordPool;

inline RecordPool& Pool() {
    if (!g_recordPool) [[unlikely]]
        g_recordPool = new RecordPool();
    return *g_recordPool;
}

}  // namespace framework::detail

#include "framework/events/Event_.h"

#include <memory>
#include <utility>

namespace framework {

namespace {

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

    void Put(Event_::Ptr record) {
        if (count_ == slots_.size()) Grow();
        slots_[(head_ + count_) & (slots_.size() - 1)] = std::move(record);
        ++count_;
    }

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

// Lives to the end of the process, like the registry.
RecordPool& Pool() {
    static RecordPool* pool = new RecordPool();
    return *pool;
}

}  // namespace

Event_::Event_(const Event_& other)
    : std::enable_shared_from_this<Event_>(other),
      sender(other.sender),
      name(other.name),
      param1(other.param1),
      param2(other.param2),
      param3(other.param3),
      param4(other.param4) {}

Event_& Event_::operator=(const Event_& other) {
    sender = other.sender;
    name = other.name;
    param1 = other.param1;
    param2 = other.param2;
    param3 = other.param3;
    param4 = other.param4;
    return *this;
}

Event_::~Event_() = default;

Event_::Ptr Event_::Pop(std::any p1, std::any p2, std::any p3, std::any p4) {
    RecordPool& pool = Pool();
    Ptr record;
    if (pool.Empty()) {
        record = std::make_shared<Event_>();
    } else {
        record = pool.Take();
        record->m_inPool = false;
    }
    record->SetParams(std::move(p1), std::move(p2), std::move(p3), std::move(p4));
    return record;
}

void Event_::Reset() {
    sender = nullptr;
    name.clear();  // keeps its buffer for the next use
    param1.reset();
    param2.reset();
    param3.reset();
    param4.reset();
    // Appending a record twice would hand it to two callers later; a record on the stack or in a
    // unique_ptr has no shared owner to keep it in the pool.
    if (m_inPool) return;
    Ptr self;
    try {
        self = shared_from_this();  // cheaper than weak_from_this().lock() on the common path
    } catch (const std::bad_weak_ptr&) {
        return;
    }
    m_inPool = true;
    Pool().Put(std::move(self));
}

std::size_t Event_::PoolSize() { return Pool().Size(); }

std::unordered_map<int, std::deque<Event_::Ptr>>& Event_::typeQueue() {
    static auto* queues = new std::unordered_map<int, std::deque<Ptr>>();
    return *queues;
}

const std::any* Event_::Slot(int index) const {
    switch (index) {
        case 0:
        case 1: return &param1;
        case 2: return &param2;
        case 3: return &param3;
        case 4: return &param4;
        default: return nullptr;
    }
}

}  // namespace framework

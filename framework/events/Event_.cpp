#include "framework/events/Event_.h"

#include "framework/events/RecordPool.h"

#include <memory>
#include <utility>

namespace framework {

using detail::Pool;

detail::RecordPool* detail::g_recordPool = nullptr;

namespace {

// The reference a dispatch hands to Event_::Reset for the record it is resetting (see
// ResetHandingOver). Only set for the duration of that one Reset call.
struct Handover {
    const Event_* record = nullptr;
    Event_::Ptr* owned = nullptr;         // moved into the pool
    const Event_::Ptr* shared = nullptr;  // copied into the pool
};
Handover g_handover;

// Sets the handover for one Reset call and restores the previous one, also when Reset throws (a
// derived Reset may dispatch, and so reset other records, before it calls Event_::Reset).
class HandoverScope {
public:
    explicit HandoverScope(Handover next) : previous_(g_handover) { g_handover = next; }
    ~HandoverScope() { g_handover = previous_; }
    HandoverScope(const HandoverScope&) = delete;
    HandoverScope& operator=(const HandoverScope&) = delete;

private:
    Handover previous_;
};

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
    return PopMoved(std::move(p1), std::move(p2), std::move(p3), std::move(p4));
}

Event_::Ptr Event_::PopMoved(std::any&& p1, std::any&& p2, std::any&& p3, std::any&& p4) {
    detail::RecordPool& pool = Pool();
    Ptr record;
    if (pool.Empty()) [[unlikely]] {
        record = std::make_shared<Event_>();
        record->m_plain = true;
    } else {
        record = pool.Take();
        record->m_inPool = false;
    }
    record->param1 = std::move(p1);
    record->param2 = std::move(p2);
    record->param3 = std::move(p3);
    record->param4 = std::move(p4);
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
    if (g_handover.record == this) {
        // A dispatch holds a reference already: no reference-count traffic when it gives it up.
        Handover handover = g_handover;
        g_handover = {};
        m_inPool = true;
        if (handover.owned)
            Pool().Put(std::move(*handover.owned));
        else
            Pool().Put(*handover.shared);
        return;
    }
    Ptr self;
    try {
        self = shared_from_this();  // cheaper than weak_from_this().lock() on the common path
    } catch (const std::bad_weak_ptr&) {
        return;
    }
    m_inPool = true;
    Pool().Put(std::move(self));
}

void Event_::ResetHandingOver(Ptr&& record) {
    Event_* raw = record.get();
    HandoverScope scope({raw, &record, nullptr});
    raw->Reset();
}

void Event_::ResetHandingOver(const Ptr& record) {
    HandoverScope scope({record.get(), nullptr, &record});
    record->Reset();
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

/*
 * Pins down the rules of an event bus: which listeners hear a dispatch, in what order, and what
 * becomes of the record handed to them. A dispatch looks up the list for a name, calls the
 * handlers whose sender matches the record, and then resets the record into a shared pool. If
 * nobody listens or a handler throws, the record stays out of the pool. Listener lists and pool
 * are static and shared by the tests; the fixture empties the lists but not the pool, so pool
 * checks either compare with a size read beforehand or drain it first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "framework/events/EventDispatcher.h"
#include "tests/support/EventWatcher.h"

using namespace framework;
using testing_support::EventWatcher;

namespace {

// A game class with an event scope of its own.
class Scope : public Dispatcher {
public:
    int heard = 0;
    IEventDispatcher* lastSender = nullptr;
    void OnEvent(Event_* e) {
        ++heard;
        // The record may be null: a static dispatch without parameters passes none. The sender is
        // saved here because the dispatch clears it from the record afterwards.
        lastSender = e ? e->sender : nullptr;
    }
    void OnVoid() { ++heard; }
};

// A listener object that is not a scope.
struct Other {
    virtual ~Other() = default;
    int heard = 0;
    void OnVoid() { ++heard; }
};
// A receiver with static lifetime. Handlers bound to it may stay registered after a test body ends
// without pointing at a dead local.
const Other kOther;

// Every test starts from an empty registry.
class EventDispatcherTest : public ::testing::Test {
protected:
    // Clearing on both sides matters: before, so that no earlier listener is heard; after, because
    // many handlers capture the fixture or its members and must not outlive it.
    void SetUp() override { ClearBus(); }
    void TearDown() override { ClearBus(); }
    static void ClearBus() {
        // The names are copied first because removing by name erases the map entry, which would
        // invalidate the iterator of a loop running over that map.
        std::vector<std::string> names;
        for (auto& [name, list] : EventDispatcher::listenerDic()) names.push_back(name);
        for (auto& name : names) EventDispatcher::RemoveAllListeners(name);
    }
    // Returns the largest size_t when the name is not in the map, which keeps "no list" apart from
    // "a list with no entries", reported as 0.
    static std::size_t ListSize(const std::string& name) {
        auto it = EventDispatcher::listenerDic().find(name);
        return it == EventDispatcher::listenerDic().end() ? std::size_t(-1) : it->second->size();
    }

    // A listener that appends its tag to `calls`.
    VoidHandler Tag(std::string tag) {
        // Each call builds a new handler with an identity of its own, even for an equal tag. A
        // test that wants to remove the handler later must keep the one it registered.
        return [this, tag] { calls.push_back(tag); };
    }
    std::vector<std::string> calls;
};

// ---- records and the pool ----

TEST_F(EventDispatcherTest, GetParamSelectsSlotsByPositionAndFallsBackToTheDefault) {
    auto e = Event_::Pop(10, std::string("two"), 3.5, true);
    EXPECT_EQ(e->GetParam<int>(0), 10);
    // Positions count from 1, and 0 reads the first parameter as well, so both lines give 10.
    EXPECT_EQ(e->GetParam<int>(1), 10);
    EXPECT_EQ(e->GetParam<std::string>(2), "two");
    EXPECT_EQ(e->GetParam<double>(3), 3.5);
    EXPECT_TRUE(e->GetParam<bool>(4));
    struct Case {
        int index;
        int expected;
    };
    // Positions 5, -1 and 100 lie outside the four slots, and slot 2 holds text. None of them
    // throws; each gives a value-initialized int, which is 0.
    for (Case c : {Case{5, 0}, Case{-1, 0}, Case{2, 0} /* holds a string */, Case{100, 0}})
        EXPECT_EQ(e->GetParam<int>(c.index), c.expected) << "index " << c.index;
    EXPECT_EQ(e->GetParam<int>(5, 7), 7);
    EXPECT_EQ(e->GetParam<int>(3, 7), 7) << "a double is not an int";
    // Slot 1 holds the int 10. There is no widening to long, so the caller's -1 comes back instead
    // of 10.
    EXPECT_EQ(e->GetParam<long>(1, -1), -1) << "the type must match exactly";
    EXPECT_EQ(e->GetParam<std::string>(1, "none"), "none");
    e->Reset();
}

TEST_F(EventDispatcherTest, AStringLiteralParameterReadsAsText) {
    // The literal has to be stored as a std::string: with exact type matching, a stored char
    // pointer could not be read back as text.
    auto e = Event_::Pop("hello");
    EXPECT_EQ(e->GetParam<std::string>(1), "hello");
    // A null char pointer must not be turned into a std::string, which would be undefined
    // behaviour. The read falls back to the default given.
    auto empty = Event_::Pop(static_cast<const char*>(nullptr));
    EXPECT_EQ(empty->GetParam<std::string>(1, "default"), "default");
}

TEST_F(EventDispatcherTest, ResetRecordsComeBackFromPopInTheSameOrder) {
    // Drain whatever earlier tests left, so the next Pops make fresh records.
    std::vector<Event_::Ptr> drained;
    while (Event_::PoolSize() > 0) drained.push_back(Event_::Pop());
    // With the pool empty these two are new objects, so the addresses compared below can only
    // match through recycling.
    auto a = Event_::Pop();
    auto b = Event_::Pop();
    ASSERT_NE(a, b);
    a->Reset();
    b->Reset();
    EXPECT_EQ(Event_::PoolSize(), 2u);
    // First in, first out: a was reset before b, so a is handed out first. A stack-like pool would
    // swap the two.
    EXPECT_EQ(Event_::Pop(), a);
    EXPECT_EQ(Event_::Pop(), b);
    EXPECT_NE(Event_::defaultEvent(), Event_::defaultEvent()) << "each read is a separate record";
}

TEST_F(EventDispatcherTest, ResetClearsEverythingAndPopSetsOnlyTheParameters) {
    auto e = Event_::Pop(1, 2, 3, 4);
    Scope scope;
    e->SetInfo("named", &scope);
    e->Reset();
    EXPECT_EQ(e->sender, nullptr);
    EXPECT_EQ(e->name, "");
    // The slots are inspected directly instead of through GetParam, whose default would hide a
    // leftover value of another type.
    for (const std::any* slot : {&e->param1, &e->param2, &e->param3, &e->param4}) EXPECT_FALSE(slot->has_value());
    auto again = Event_::Pop(std::string("x"));
    EXPECT_EQ(again->GetParam<std::string>(1), "x");
    // Pop with one argument fills slot 1 only. The other slots are empty because Reset cleared
    // them, which is why a record has to be reset before it is reused.
    EXPECT_FALSE(again->param2.has_value());
    again->Reset();
}

TEST_F(EventDispatcherTest, ARecordResetTwiceIsPooledOnce) {
    auto e = Event_::Pop();
    // Read after Pop, since Pop may itself have taken a record out of the pool.
    std::size_t before = Event_::PoolSize();
    e->Reset();
    e->Reset();
    EXPECT_EQ(Event_::PoolSize(), before + 1);
    // Otherwise two later Pops would share one record.
    std::vector<Event_::Ptr> taken;
    while (Event_::PoolSize() > 0) taken.push_back(Event_::Pop());
    // Compares each pair of records taken from the pool. They are all held at the same time, so
    // two equal pointers would mean one record was handed out twice.
    for (std::size_t i = 0; i < taken.size(); ++i)
        for (std::size_t j = i + 1; j < taken.size(); ++j) EXPECT_NE(taken[i], taken[j]);
}

TEST_F(EventDispatcherTest, ARecordWithoutASharedOwnerIsClearedButNotPooled) {
    // The pool keeps shared pointers, and a record on the stack has none to share. Pooling it
    // would leave the pool with a dangling address once the test returns.
    Event_ local;
    local.SetParams(1);
    std::size_t before = Event_::PoolSize();
    local.Reset();
    EXPECT_FALSE(local.param1.has_value());
    EXPECT_EQ(Event_::PoolSize(), before);
}

// ---- dispatch ----

TEST_F(EventDispatcherTest, ListenersGetTheRecordWhichThenGoesBackToThePoolCleared) {
    EventWatcher watcher;
    watcher.Watch("SCORE");
    int voidCalls = 0;
    EventDispatcher::AddListener("SCORE", VoidHandler([&] { ++voidCalls; }));
    auto e = Event_::Pop(42, std::string("alice"));
    // The order counts: Pop first, then the size, then the dispatch. Read before Pop, the size
    // could be one too high whenever Pop reused a pooled record.
    std::size_t before = Event_::PoolSize();
    EventDispatcher::Dispatch("SCORE", e);
    ASSERT_EQ(watcher.Count("SCORE"), 1);
    EXPECT_EQ(voidCalls, 1);
    // These values are read after the dispatch has cleared the record, so the watcher must have
    // kept its own copy while it was being called.
    EXPECT_EQ(watcher.Last("SCORE")->record.GetParam<int>(1), 42);
    EXPECT_EQ(watcher.Last("SCORE")->record.GetParam<std::string>(2), "alice");
    EXPECT_EQ(Event_::PoolSize(), before + 1);
    // The caller's pointer still refers to the same object, now emptied. Parameters have to be
    // read before dispatching, not after.
    EXPECT_FALSE(e->param1.has_value());
}

TEST_F(EventDispatcherTest, AListenerReassigningTheCallersVariableKeepsTheDispatchOnItsRecord) {
    Event_::Ptr held = Event_::Pop(1);
    const Event_* original = held.get();
    // A weak pointer watches the record without keeping it alive, so the check at the end can tell
    // whether anything still owns it.
    std::weak_ptr<Event_> watch = held;
    std::vector<int> seen;
    std::vector<const Event_*> records;
    auto look = [&](Event_* e) {
        records.push_back(e);
        seen.push_back(e->GetParam<int>(1));
    };
    // The first listener swaps the variable that was passed to Dispatch. The dispatch must hold a
    // reference of its own, or the second listener would get the new record, or a freed one.
    EventDispatcher::AddListener("ALIAS", NormalHandler([&](Event_* e) {
        look(e);
        held = std::make_shared<Event_>();  // drops the caller's only reference to the record
        held->param1 = 2;
    }));
    EventDispatcher::AddListener("ALIAS", NormalHandler(look));
    EventDispatcher::Dispatch("ALIAS", held);
    // Both listeners read 1 from the original record. Had the dispatch followed the caller's
    // variable, the second would have read 2.
    EXPECT_EQ(seen, (std::vector<int>{1, 1}));
    EXPECT_EQ(records, (std::vector<const Event_*>{original, original}));
    EXPECT_FALSE(watch.expired()) << "the dispatched record went to the pool";
    EXPECT_EQ(held->GetParam<int>(1), 2) << "the caller's new record is left alone";
}

TEST_F(EventDispatcherTest, TheParameterFormDispatchesAPooledRecordWithoutSender) {
    EventWatcher watcher;
    watcher.Watch("LEVEL");
    EventDispatcher::Dispatch("LEVEL", 3, std::string("boss"));
    ASSERT_TRUE(watcher.Heard("LEVEL"));
    const auto& heard = *watcher.Last("LEVEL");
    // Even without a record from the caller, the listener receives one: the loose values are
    // packed into a record first, the int in slot 1 and the text in slot 2.
    EXPECT_TRUE(heard.withRecord);
    EXPECT_EQ(heard.record.sender, nullptr);
    EXPECT_EQ(heard.record.GetParam<int>(1), 3);
    EXPECT_EQ(heard.record.GetParam<std::string>(2), "boss");
}

TEST_F(EventDispatcherTest, ANameNobodyListensToLeavesTheRecordWithTheCaller) {
    EventDispatcher::AddListener("EMPTIED", Tag("x"));
    // A null receiver selects the handlers that are bound to no object, such as tagged lambdas.
    // The list loses its entry but keeps its place in the map.
    EventDispatcher::RemoveAllListeners(static_cast<const void*>(nullptr));
    ASSERT_EQ(ListSize("EMPTIED"), 0u) << "an emptied list stays in the map";
    // Two ways of having no listeners: a name that is not in the map and a name whose list is
    // empty. Both must leave the record untouched and unpooled.
    for (const char* name : {"NOBODY", "EMPTIED"}) {
        auto e = Event_::Pop(5);
        std::size_t before = Event_::PoolSize();
        EventDispatcher::Dispatch(name, e);
        EXPECT_EQ(Event_::PoolSize(), before) << name;
        EXPECT_EQ(e->GetParam<int>(1), 5) << name;
    }
    EXPECT_TRUE(calls.empty());
}

TEST_F(EventDispatcherTest, ListenersRunInRegistrationOrderAndRepeatsRunTwice) {
    // One handler kept in a variable and registered twice gives two entries with one identity,
    // unlike two calls to Tag.
    auto a = Tag("a");
    EventDispatcher::AddListener("ORDER", a);
    EventDispatcher::AddListener("ORDER", Tag("b"));
    EventDispatcher::AddListener("ORDER", a);
    EventDispatcher::Dispatch("ORDER");
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "a"}));
    // The list goes from a, b, a to b, a. Removal takes the first match and stops, so a handler
    // added twice has to be removed twice.
    EventDispatcher::RemoveListener("ORDER", a);
    calls.clear();
    EventDispatcher::Dispatch("ORDER");
    EXPECT_EQ(calls, (std::vector<std::string>{"b", "a"})) << "one removal takes out the lowest entry";
}

TEST_F(EventDispatcherTest, NamesAreExactAndCaseSensitive) {
    EventDispatcher::AddListener("Tick", Tag("Tick"));
    // A different case, a trailing space and the empty name all miss, so no trimming or case
    // folding takes place.
    for (const char* name : {"tick", "TICK", "Tick ", ""}) EventDispatcher::Dispatch(name);
    EXPECT_TRUE(calls.empty());
    EventDispatcher::Dispatch(std::string("Tick"));
    EXPECT_EQ(calls, std::vector<std::string>{"Tick"});
}

// Who hears what: listeners registered through scope A, scope B and the static bus, against
// records dispatched through A, through B, by the static bus and without a record.
TEST_F(EventDispatcherTest, SenderScopesAreIdentityTests) {
    Scope a, b;
    a.AddListener("PING", Tag("viaA"));
    b.AddListener("PING", Tag("viaB"));
    EventDispatcher::AddListener("PING", Tag("static"));
    struct Case {
        const char* what;
        std::function<void()> dispatch;
        std::vector<std::string> heard;
    };
    // A record carries its sender, and a listener hears it only if it was registered through that
    // same sender; a static record has a null sender and matches static listeners. With no record
    // there is no sender to compare, so everybody hears it, in registration order. A scope differs
    // from the static bus here: its parameterless form still makes a record, so only its own
    // listeners are reached.
    const std::vector<Case> cases = {
        {"through A", [&] { a.Dispatch("PING"); }, {"viaA"}},
        {"through B", [&] { b.Dispatch("PING", Event_::Pop(1)); }, {"viaB"}},
        {"static record", [] { EventDispatcher::Dispatch("PING", Event_::Pop()); }, {"static"}},
        {"static params", [] { EventDispatcher::Dispatch("PING", 1); }, {"static"}},
        {"no record", [] { EventDispatcher::Dispatch("PING"); }, {"viaA", "viaB", "static"}},
        {"null record", [] { EventDispatcher::Dispatch("PING", nullptr); }, {"viaA", "viaB", "static"}},
        {"via the interface", [&] { static_cast<IEventDispatcher&>(b).Dispatch("PING"); }, {"viaB"}},
    };
    for (const Case& c : cases) {
        calls.clear();
        c.dispatch();
        EXPECT_EQ(calls, c.heard) << c.what;
    }
}

TEST_F(EventDispatcherTest, AScopeStampsItselfAsSenderAndPoolsTheRecord) {
    Scope scope;
    scope.AddListener("HIT", NormalHandler(&scope, &Scope::OnEvent));
    // The drained records are held until the test ends, so the pool starts empty and a size of 1
    // after the dispatch can only be the record the scope made for itself.
    std::vector<Event_::Ptr> drained;
    while (Event_::PoolSize() > 0) drained.push_back(Event_::Pop());
    scope.Dispatch("HIT");  // takes a fresh record
    EXPECT_EQ(scope.heard, 1);
    EXPECT_EQ(scope.lastSender, &scope);
    EXPECT_EQ(Event_::PoolSize(), 1u);
    // Takes back the record pooled by the previous dispatch, which leaves the pool empty again.
    // The scope also stamps itself on a record supplied by the caller.
    auto e = Event_::Pop();
    scope.Dispatch("HIT", e);
    EXPECT_EQ(scope.heard, 2);
    EXPECT_EQ(e->sender, nullptr) << "cleared by Reset";
}

TEST_F(EventDispatcherTest, ADispatchWithoutRecordPassesNoneAndPoolsNothing) {
    EventWatcher watcher;
    watcher.Watch("BARE");
    std::size_t before = Event_::PoolSize();
    EventDispatcher::Dispatch("BARE");
    ASSERT_EQ(watcher.Count("BARE"), 1);
    // The handler did run, but with a null record. A listener on this path has to test the pointer
    // before it reads parameters.
    EXPECT_FALSE(watcher.Last("BARE")->withRecord);
    EXPECT_EQ(Event_::PoolSize(), before);
}

// ---- removal ----

TEST_F(EventDispatcherTest, HandlersMadeFromTheSameObjectAndMethodAreOneIdentity) {
    Other o;
    EventDispatcher::AddListener("ID", VoidHandler(&o, &Other::OnVoid));
    // The handler is built a second time from the same object and method. Receiver and method
    // together form its identity, so the original object need not be kept for removal.
    EventDispatcher::RemoveListener("ID", VoidHandler(&o, &Other::OnVoid));
    EXPECT_EQ(ListSize("ID"), 0u);

    auto lambda = Tag("lambda");
    EventDispatcher::AddListener("ID", lambda);
    EventDispatcher::RemoveListener("ID", Tag("lambda"));  // another lambda, another identity
    EXPECT_EQ(ListSize("ID"), 1u);
    // A copy keeps the identity of the handler it was made from, so either of the two can remove
    // the entry.
    VoidHandler copy = lambda;
    EventDispatcher::RemoveListener("ID", copy);
    EXPECT_EQ(ListSize("ID"), 0u);
}

TEST_F(EventDispatcherTest, RemoveListenerIgnoresTheSenderAndTheOtherHandlerKind) {
    Scope a, b;
    a.AddListener("R", NormalHandler(&a, &Scope::OnEvent));
    a.AddListener("R", VoidHandler(&a, &Scope::OnVoid));
    // Removal compares handlers, not the scope it is called through, so b can take out an entry
    // that was registered through a. The void handler of the same object stays, since the two
    // kinds do not match each other.
    b.RemoveListener("R", NormalHandler(&a, &Scope::OnEvent));  // registered through a
    ASSERT_EQ(ListSize("R"), 1u);
    EXPECT_TRUE(EventDispatcher::listenerDic().at("R")->front()->IsVoid());
    // The same method on another object is not equal, so the entry remains.
    EventDispatcher::RemoveListener("R", VoidHandler(&b, &Scope::OnVoid));  // another receiver
    EXPECT_EQ(ListSize("R"), 1u);
    EventDispatcher::RemoveListener("NEVER_ADDED", VoidHandler(&a, &Scope::OnVoid));
    // Looking up an unknown name must not create an empty list as a side effect, as operator[] on
    // a map would.
    EXPECT_EQ(EventDispatcher::listenerDic().count("NEVER_ADDED"), 0u);
}

TEST_F(EventDispatcherTest, AnEntryShowsItsSenderAndMethod) {
    Scope a, b;
    a.AddListener("M", NormalHandler(&a, &Scope::OnEvent));
    EventDispatcher::AddListener("M", VoidHandler(&b, &Scope::OnVoid));
    const auto& list = *EventDispatcher::listenerDic().at("M");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->sender(), &a);
    // A listener added through the static bus has a null sender, even though its handler is bound
    // to a scope. Sender and receiver are separate properties of an entry.
    EXPECT_EQ(list[1]->sender(), nullptr);
    auto first = list[0]->method(), second = list[1]->method();
    // The variant is checked with ASSERT because std::get throws when it holds the other kind.
    ASSERT_TRUE(std::holds_alternative<NormalHandler>(first));
    ASSERT_TRUE(std::holds_alternative<VoidHandler>(second));
    EXPECT_TRUE(std::get<NormalHandler>(first) == NormalHandler(&a, &Scope::OnEvent));
    EXPECT_FALSE(std::get<NormalHandler>(first) == NormalHandler(&b, &Scope::OnEvent));
    EXPECT_TRUE(std::get<VoidHandler>(second) == VoidHandler(&b, &Scope::OnVoid));
    // Both entries point at locals that die at the end of this body, before TearDown runs, so they
    // are removed here.
    a.RemoveAllListeners();
    EventDispatcher::RemoveListener("M", VoidHandler(&b, &Scope::OnVoid));
}

TEST_F(EventDispatcherTest, RemoveAllListenersOfAScopeTakesItsOwnMethodsOnly) {
    Scope scope;
    Other other;
    scope.AddListener("A", NormalHandler(&scope, &Scope::OnEvent));
    // The three entries separate who registered a handler from whom it is bound to. Removal goes
    // by the bound object: this one stays although it came through the scope, while the static one
    // bound to the scope goes.
    scope.AddListener("A", VoidHandler(&other, &Other::OnVoid));  // through the scope, bound to other
    EventDispatcher::AddListener("B", VoidHandler(&scope, &Scope::OnVoid));  // static, bound to scope
    scope.RemoveAllListeners();
    EXPECT_EQ(ListSize("A"), 1u);
    EXPECT_EQ(ListSize("B"), 0u);
    EXPECT_EQ(EventDispatcher::listenerDic().at("A")->front()->receiver, &other);
}

// The scope is not the first base, so its address differs from the object's.
struct Mixed : Other, Scope {
    void OnMixed() {}
};

TEST_F(EventDispatcherTest, RemoveAllListenersOfAScopeFindsHandlersBoundToTheFullObject) {
    Mixed m;
    // Confirms that the two addresses really differ on this platform. If they were equal, the test
    // would pass without exercising anything.
    ASSERT_NE(static_cast<const void*>(&m), static_cast<const void*>(static_cast<Dispatcher*>(&m)));
    m.AddListener("M", VoidHandler(&m, &Mixed::OnMixed));
    // Bound through the Scope part, so this handler is given a different address from the one
    // above. Removal has to treat both as the same object.
    m.AddListener("M", NormalHandler(static_cast<Scope*>(&m), &Scope::OnEvent));
    m.RemoveAllListeners();
    EXPECT_EQ(ListSize("M"), 0u);
}

TEST_F(EventDispatcherTest, RemoveAllListenersOfAnObjectGivenThroughABaseFindsItsHandlers) {
    Mixed m;
    Scope* asScope = &m;  // not the first base: a different address from the object's
    m.AddListener("MB", VoidHandler(&m, &Mixed::OnMixed));
    // A lambda has no method to derive an object from, so the handler is known by the pointer
    // passed in, here the inner address.
    EventDispatcher::AddListener("MB", VoidHandler(asScope, [] {}));  // bound to the base's address
    EventDispatcher::AddListener("MB", VoidHandler(&kOther, [] {}));
    // Starting from the base pointer, removal has to match both the full object's address, used by
    // OnMixed, and the base's own address, used by the lambda. The handler bound to an unrelated
    // object must survive.
    EventDispatcher::RemoveAllListeners(asScope);
    ASSERT_EQ(ListSize("MB"), 1u);
    EXPECT_EQ(EventDispatcher::listenerDic().at("MB")->front()->receiver, &kOther);
}

TEST_F(EventDispatcherTest, RemoveAllListenersOfNoneTakesUnboundHandlers) {
    Other o;
    EventDispatcher::AddListener("U", Tag("unbound"));
    EventDispatcher::AddListener("U", VoidHandler(&o, &Other::OnVoid));
    EventDispatcher::RemoveAllListeners(nullptr);
    // Only the lambda without a receiver is taken. Null means "bound to nothing" here, not "any
    // object".
    ASSERT_EQ(ListSize("U"), 1u);
    EXPECT_EQ(EventDispatcher::listenerDic().at("U")->front()->receiver, &o);
}

TEST_F(EventDispatcherTest, RemoveAllListenersOfANameStartsAFreshList) {
    Scope a;
    a.AddListener("FRESH", Tag("old"));
    EventDispatcher::AddListener("FRESH", Tag("old"));
    // Removing by name ignores scopes: called through a, it also drops the static listener. The
    // whole list leaves the map, unlike removal by object, which keeps an emptied list.
    a.RemoveAllListeners("FRESH");
    EXPECT_EQ(EventDispatcher::listenerDic().count("FRESH"), 0u);
    EventDispatcher::AddListener("FRESH", Tag("new"));
    EventDispatcher::Dispatch("FRESH");
    EXPECT_EQ(calls, std::vector<std::string>{"new"});
}

// ---- changes during dispatch ----

TEST_F(EventDispatcherTest, AListenerAddedDuringDispatchWaitsForTheNextOne) {
    bool added = false;
    EventDispatcher::AddListener("GROW", VoidHandler([&] {
        calls.push_back("first");
        // The flag limits the growth to one extra listener; without it the second dispatch would
        // add another.
        if (!added) EventDispatcher::AddListener("GROW", Tag("late"));
        added = true;
    }));
    EventDispatcher::Dispatch("GROW");
    // The number of positions to visit is fixed when the dispatch starts. It was 1, so the entry
    // appended at position 1 is not reached until the next dispatch.
    EXPECT_EQ(calls, std::vector<std::string>{"first"});
    EventDispatcher::Dispatch("GROW");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "first", "late"}));
}

// Removing entries during a dispatch shifts the later ones forward: the one that moves into the
// current position is skipped, and the dispatch then runs past the live end, unless as many
// entries were appended meanwhile.
TEST_F(EventDispatcherTest, RemovalDuringDispatchShiftsPositionsAndMayRunOutOfRange) {
    struct Case {
        const char* what;
        int removeAt;  // position whose entry the first listener removes (0: itself)
        int append;    // listeners it appends
        std::vector<std::string> heard;
        bool throws;
    };
    // Each case starts from a, b, c with three positions to visit. Removing position 0 leaves b,
    // c: position 1 is now c, so b is skipped, and position 2 no longer exists. One append fills
    // that gap, giving b, c, added, and position 2 is valid again. Removing position 2 skips
    // nobody but leaves the same gap at the end.
    const std::vector<Case> cases = {
        {"removes itself", 0, 0, {"a", "c"}, true},
        {"removes itself, appends one", 0, 1, {"a", "c", "added"}, false},
        {"removes a later entry", 2, 0, {"a", "b"}, true},
        {"removes the next entry, appends one", 1, 1, {"a", "c", "added"}, false},
    };
    for (const Case& c : cases) {
        ClearBus();
        calls.clear();
        std::vector<VoidHandler> entries(3);
        // The entries are captured by reference and looked up when the handler runs. That lets the
        // first handler name itself, which is not possible while it is still being built.
        entries[0] = [&, c] {
            calls.push_back("a");
            EventDispatcher::RemoveListener("SHIFT", entries[c.removeAt]);
            for (int i = 0; i < c.append; ++i) EventDispatcher::AddListener("SHIFT", Tag("added"));
        };
        entries[1] = Tag("b");
        entries[2] = Tag("c");
        for (auto& h : entries) EventDispatcher::AddListener("SHIFT", h);
        // The record shows how the dispatch ended: pooled and counted after a normal finish, still
        // holding 9 when the dispatch left by an exception.
        auto e = Event_::Pop(9);
        std::size_t before = Event_::PoolSize();
        if (c.throws) {
            EXPECT_THROW(EventDispatcher::Dispatch("SHIFT", e), std::out_of_range) << c.what;
            EXPECT_EQ(Event_::PoolSize(), before) << c.what << ": the record stays out of the pool";
            EXPECT_EQ(e->GetParam<int>(1), 9) << c.what;
        } else {
            EXPECT_NO_THROW(EventDispatcher::Dispatch("SHIFT", e)) << c.what;
            EXPECT_EQ(Event_::PoolSize(), before + 1) << c.what;
        }
        EXPECT_EQ(calls, c.heard) << c.what;
    }
}

TEST_F(EventDispatcherTest, TheLastListenerMayRemoveItself) {
    VoidHandler once;
    // The variable is declared first and assigned afterwards so that the lambda can refer to it.
    // By the time it runs, it finds the finished handler.
    once = [&] {
        calls.push_back("once");
        EventDispatcher::RemoveListener("ONCE", once);
    };
    EventDispatcher::AddListener("ONCE", Tag("before"));
    EventDispatcher::AddListener("ONCE", once);
    // Two positions are visited and the removal happens at the second, so no later position is
    // left to run out of range. That is what separates this case from a listener removing itself
    // at the front.
    EXPECT_NO_THROW(EventDispatcher::Dispatch("ONCE"));
    EventDispatcher::Dispatch("ONCE");
    EXPECT_EQ(calls, (std::vector<std::string>{"before", "once", "before"}));
}

// The running handler's captured state must outlive its own removal and any regrowth of the
// list (the sanitizer build catches a use after free here).
TEST_F(EventDispatcherTest, ARunningHandlerSurvivesItsRemovalAndListGrowth) {
    auto payload = std::make_shared<std::string>("captured state");
    VoidHandler self;
    // The payload is captured by value, so it lives inside the handler itself. If removal
    // destroyed the handler at once, the read at the end of the lambda would touch freed memory.
    self = [&, payload] {
        EventDispatcher::RemoveAllListeners("SURVIVE");
        // These go into a new list under the same name, because the removal above took the old one
        // out of the map. The dispatch in progress does not see them.
        for (int i = 0; i < 64; ++i) EventDispatcher::AddListener("SURVIVE", Tag("grown"));
        calls.push_back(*payload);  // still this lambda's own capture
    };
    EventDispatcher::AddListener("SURVIVE", self);
    EventDispatcher::AddListener("SURVIVE", Tag("second"));
    EventDispatcher::Dispatch("SURVIVE");
    // The dispatch walks the list it started on, which was taken out of the map whole.
    EXPECT_EQ(calls, (std::vector<std::string>{"captured state", "second"}));
    EXPECT_EQ(ListSize("SURVIVE"), 64u);
}

// A listener that grows its own list while it runs: the new entries wait for the next dispatch,
// and the running handler's captured state stays valid while the list's storage changes.
TEST_F(EventDispatcherTest, AListenerGrowingItsOwnListKeepsRunningOnValidState) {
    auto payload = std::make_shared<std::string>("own state");
    bool grown = false;
    EventDispatcher::AddListener("GROW_OWN", VoidHandler([&, payload] {
        // Grows once only. The 64 additions happen before the payload is read, so the read comes
        // after the list has had to make room.
        if (!grown)
            for (int i = 0; i < 64; ++i) EventDispatcher::AddListener("GROW_OWN", Tag(std::to_string(i)));
        grown = true;
        calls.push_back(*payload);
    }));
    EventDispatcher::AddListener("GROW_OWN", Tag("second"));
    EventDispatcher::Dispatch("GROW_OWN", Event_::Pop());
    EXPECT_EQ(calls, (std::vector<std::string>{"own state", "second"}));
    calls.clear();
    EventDispatcher::Dispatch("GROW_OWN");
    // The second dispatch visits 66 entries: the two original ones, then the 64 added ones in the
    // order they were appended.
    std::vector<std::string> expected = {"own state", "second"};
    for (int i = 0; i < 64; ++i) expected.push_back(std::to_string(i));
    EXPECT_EQ(calls, expected);
}

// Changing a list during a dispatch may give it new storage; a handler's own state (a mutable
// lambda's captures) must carry over, including what the handler changes after the list change.
TEST_F(EventDispatcherTest, AHandlersStateSurvivesListChangesMadeWhileItRuns) {
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    // Three further changes made after the list was already altered: one that matches nothing, one
    // that scans for an object with no entries, and one that touches a different list.
    const std::vector<Case> cases = {
        {"removes nothing more", [] { EventDispatcher::RemoveListener("STATE", VoidHandler()); }},
        {"removes an object's entries", [] { EventDispatcher::RemoveAllListeners(static_cast<const void*>(&kOther)); }},
        {"appends", [] { EventDispatcher::AddListener("STATE_OTHER", VoidHandler([] {})); }},
    };
    for (const Case& c : cases) {
        ClearBus();
        Other other;
        std::vector<int> seen;
        VoidHandler victim(&other, &Other::OnVoid);
        EventDispatcher::AddListener("STATE", victim);
        // The counter lives in the lambda's own capture, so it shows whether the dispatch ran the
        // stored handler or a throwaway copy. A copy would start from 0 each time and give 1, 1,
        // 1.
        EventDispatcher::AddListener("STATE", VoidHandler([&, count = 0]() mutable {
            // Removing the victim and adding it again turns victim, counter into counter, victim.
            // The length is 2 again when the handler returns, so the dispatch does not run out of
            // range.
            EventDispatcher::RemoveListener("STATE", victim);
            EventDispatcher::AddListener("STATE", victim);  // the list now has new storage
            c.change();
            seen.push_back(++count);  // changed after the list changed
        }));
        for (int i = 0; i < 3; ++i) EventDispatcher::Dispatch("STATE");
        EXPECT_EQ(seen, (std::vector<int>{1, 2, 3})) << c.what;
    }
}

TEST_F(EventDispatcherTest, RemovingAnObjectsHandlersDuringDispatchIsSafe) {
    Other o;
    EventDispatcher::AddListener("OBJ", VoidHandler([&] { EventDispatcher::RemoveAllListeners(&o); }));
    EventDispatcher::AddListener("OBJ", VoidHandler(&o, &Other::OnVoid));
    // Two positions were to be visited, but the first handler removed the second entry. Position 1
    // is gone, so the dispatch throws instead of calling the removed handler.
    EXPECT_THROW(EventDispatcher::Dispatch("OBJ"), std::out_of_range);
    EXPECT_EQ(o.heard, 0);
    EXPECT_EQ(ListSize("OBJ"), 1u);
}

// ---- errors and nesting ----

TEST_F(EventDispatcherTest, AListenersErrorReachesTheCallerAndStopsTheDispatch) {
    EventDispatcher::AddListener("BOOM", Tag("first"));
    EventDispatcher::AddListener("BOOM", VoidHandler([] { throw std::runtime_error("listener failed"); }));
    EventDispatcher::AddListener("BOOM", Tag("never"));
    auto e = Event_::Pop(1);
    // Taken after Pop, so an unchanged size at the end means the failed dispatch did not return
    // the record to the pool.
    std::size_t before = Event_::PoolSize();
    try {
        EventDispatcher::Dispatch("BOOM", e);
        FAIL() << "expected the listener's error";
    } catch (const std::runtime_error& error) {
        // The message is compared to make sure the listener's own exception arrives, not one that
        // wraps or replaces it.
        EXPECT_STREQ(error.what(), "listener failed");
    }
    EXPECT_EQ(calls, std::vector<std::string>{"first"});
    EXPECT_EQ(Event_::PoolSize(), before);
    // The caller still owns the record with its parameters intact and may dispatch it again.
    EXPECT_EQ(e->GetParam<int>(1), 1);
    // The bus is still usable afterwards.
    calls.clear();
    EventDispatcher::RemoveAllListeners("BOOM");
    EventDispatcher::AddListener("BOOM", Tag("again"));
    EventDispatcher::Dispatch("BOOM");
    EXPECT_EQ(calls, std::vector<std::string>{"again"});
}

TEST_F(EventDispatcherTest, NestedDispatchRunsToCompletionInsideTheListener) {
    EventDispatcher::AddListener("OUTER", VoidHandler([&] {
        calls.push_back("outer start");
        // A nested dispatch is a plain call: the inner listeners finish before the next line runs,
        // and the outer dispatch then carries on at its second entry.
        EventDispatcher::Dispatch("INNER", std::string("payload"));
        calls.push_back("outer end");
    }));
    EventDispatcher::AddListener("INNER", NormalHandler([&](Event_* e) {
        calls.push_back("inner " + e->GetParam<std::string>(1));
        EventDispatcher::RemoveAllListeners("INNER");  // freed only after the outer dispatch
    }));
    EventDispatcher::AddListener("OUTER", Tag("outer second"));
    EventDispatcher::Dispatch("OUTER", Event_::Pop());
    EXPECT_EQ(calls, (std::vector<std::string>{"outer start", "inner payload", "outer end", "outer second"}));
}

// ---- derived records ----

class DamageEvent : public Event_ {
public:
    int amount = 0;
    static int resets;
    // The derived field is cleared before the base Reset, because the base call is what puts the
    // record into the pool. After it, the record counts as ready for reuse.
    void Reset() override {
        amount = 0;
        ++resets;
        Event_::Reset();
    }
};
int DamageEvent::resets = 0;

TEST_F(EventDispatcherTest, DerivedRecordsTravelAndResetThroughTheirOverride) {
    int seen = 0;
    // The counter is static and shared by all records of this type, so it is set back before
    // counting.
    DamageEvent::resets = 0;
    EventDispatcher::AddListener("DAMAGE", NormalHandler([&](Event_* e) {
        // Listeners receive the base type. The cast gives null for any other kind of record, so
        // the handler can share a name with plain events.
        if (auto* damage = dynamic_cast<DamageEvent*>(e)) seen = damage->amount;
    }));
    auto damage = std::make_shared<DamageEvent>();
    damage->amount = 12;
    // A handler typed for the derived record is called directly here, outside the bus, and raises
    // the amount from 12 to 13 before the dispatch.
    DynamicHandler<DamageEvent> typed = [](DamageEvent* d) { d->amount += 1; };
    typed(damage.get());
    EventDispatcher::Dispatch("DAMAGE", damage);
    EXPECT_EQ(seen, 13);
    // One call proves that the dispatch goes through the virtual Reset. A direct base call would
    // leave the count at 0 and the amount at 13.
    EXPECT_EQ(DamageEvent::resets, 1);
    EXPECT_EQ(damage->amount, 0);
}


// ---- record recycling and entry storage ----

TEST_F(EventDispatcherTest, TheParameterFormReturnsItsRecordToThePoolOrDropsIt) {
    EventWatcher watcher;
    watcher.Watch("POOLED");
    // Puts at least one record into the pool, so the dispatch below takes an existing one rather
    // than making a new one.
    auto warm = Event_::Pop();
    warm->Reset();
    std::size_t before = Event_::PoolSize();
    EventDispatcher::Dispatch("POOLED", 7);
    EXPECT_EQ(Event_::PoolSize(), before) << "the record taken from the pool came back";
    auto again = Event_::Pop();
    EXPECT_FALSE(again->param1.has_value()) << "and came back cleared";
    again->Reset();
    EventDispatcher::Dispatch("NOBODY_HERE", 7);
    // The dispatch took one record out for its parameter and found no listener to call, so the
    // pool ends one short.
    EXPECT_EQ(Event_::PoolSize(), before - 1) << "nobody listened: the record is released, not pooled";
}

TEST_F(EventDispatcherTest, ARecordAListenerResetsOrRefillsComesBackOnceAndCleared) {
    // Each listener leaves the record in another state; the dispatch must still pool it once,
    // with nothing of the listener's left in it.
    struct Case {
        const char* does;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*act)(Event_*);
    };
    const Case cases[] = {
        {"resets it", [](Event_* e) { e->Reset(); }},
        {"names it and fills every slot", [](Event_* e) {
             e->SetInfo("renamed", nullptr);
             e->SetParams(1, std::string(40, 'x'), 3.0, true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.does);
        ClearBus();
        EventDispatcher::AddListener("FILL", NormalHandler(c.act));
        std::vector<Event_::Ptr> drained;
        while (Event_::PoolSize() > 0) drained.push_back(Event_::Pop());
        // Seeds the emptied pool with exactly one record, so the dispatch has to use that one and
        // any double pooling shows up as a size of 2.
        Event_::Pop()->Reset();
        EventDispatcher::Dispatch("FILL", 7);
        // In the first case the listener's Reset and the dispatch's own Reset both reach the same
        // record, yet it may be in the pool only once.
        ASSERT_EQ(Event_::PoolSize(), 1u);
        auto back = Event_::Pop();
        // The listener renamed the record and filled all four slots, so the name and each slot are
        // checked for leftovers.
        EXPECT_TRUE(back->name.empty());
        EXPECT_FALSE(back->param1.has_value() || back->param2.has_value() || back->param3.has_value() ||
                     back->param4.has_value());
        back->Reset();
    }
}

TEST_F(EventDispatcherTest, ACallersRecordIsPooledOnceAndStaysUsableByTheCaller) {
    EventDispatcher::AddListener("KEEP", Tag("heard"));
    std::vector<Event_::Ptr> drained;
    while (Event_::PoolSize() > 0) drained.push_back(Event_::Pop());
    auto e = Event_::Pop(1);
    EventDispatcher::Dispatch("KEEP", e);
    ASSERT_EQ(Event_::PoolSize(), 1u);
    EXPECT_EQ(Event_::Pop(), e) << "the pool shares the caller's record";
    // Pop released the pool's reference, and the temporary it returned is gone by now, so the
    // caller's pointer is the only owner again.
    EXPECT_EQ(e.use_count(), 1);
}

// A derived record whose Reset dispatches (and so recycles another record) before the base Reset.
class ChattyEvent : public Event_ {
public:
    void Reset() override {
        // Runs a complete dispatch, including the recycling of its own record, while this record
        // is halfway through being reset. The pool's bookkeeping must cope with that nesting.
        EventDispatcher::Dispatch("CHATTY_INNER", 5);
        Event_::Reset();
    }
};

TEST_F(EventDispatcherTest, ARecordResetDuringAnotherRecordsResetLandsInThePoolToo) {
    int inner = 0;
    EventDispatcher::AddListener("CHATTY_INNER", NormalHandler([&](Event_* e) { inner += e->GetParam<int>(1); }));
    EventDispatcher::AddListener("CHATTY", Tag("outer"));
    std::vector<Event_::Ptr> drained;
    while (Event_::PoolSize() > 0) drained.push_back(Event_::Pop());
    auto chatty = std::make_shared<ChattyEvent>();
    std::weak_ptr<Event_> watch = chatty;
    // Moving the pointer leaves this test without a reference, so the record survives only if the
    // pool keeps it.
    EventDispatcher::Dispatch("CHATTY", Event_::Ptr(std::move(chatty)));
    // The value 5 also shows that the override ran once; a second Reset would have made it 10.
    EXPECT_EQ(inner, 5);
    EXPECT_EQ(Event_::PoolSize(), 2u) << "the inner record and the chatty one";
    EXPECT_FALSE(watch.expired()) << "the pool holds the chatty record";
}

// Entries are stored in reused slots: many adds and removals, some during dispatch, must keep
// every list's order and never run a removed handler (the sanitizer build checks the memory).
TEST_F(EventDispatcherTest, ListenersSurviveChurnOfTheirStorage) {
    // The handlers are kept for the whole test because a freshly made tag would not match the
    // registered one on removal.
    std::vector<VoidHandler> handlers;
    for (int i = 0; i < 300; ++i) handlers.push_back(Tag(std::to_string(i)));
    for (int round = 0; round < 3; ++round) {
        // Even numbers go to one list and odd numbers to the other, 150 each, so additions to the
        // two lists alternate in the shared storage.
        for (int i = 0; i < 300; ++i) EventDispatcher::AddListener(i % 2 ? "CHURN_ODD" : "CHURN_EVEN", handlers[i]);
        // Remove every third handler, half of them from inside a dispatch.
        VoidHandler remover = [&] {
            // Covers 0, 3, 6 up to 147, which is 50 handlers. The lists changed here are not the
            // one being dispatched, so no position shifts under the running loop.
            for (int i = 0; i < 150; i += 3) EventDispatcher::RemoveListener(i % 2 ? "CHURN_ODD" : "CHURN_EVEN", handlers[i]);
        };
        EventDispatcher::AddListener("CHURN_REMOVE", remover);
        EventDispatcher::Dispatch("CHURN_REMOVE");
        EventDispatcher::RemoveListener("CHURN_REMOVE", remover);
        // Continues the same series from 150, itself a multiple of 3, up to 297. Together the two
        // loops remove 100 of the 300 handlers.
        for (int i = 150; i < 300; i += 3) EventDispatcher::RemoveListener(i % 2 ? "CHURN_ODD" : "CHURN_EVEN", handlers[i]);
        calls.clear();
        EventDispatcher::Dispatch("CHURN_EVEN");
        std::vector<std::string> expected;
        // What remains in the even list are the even numbers not divisible by 3: 2, 4, 8, 10 and
        // so on, 100 in all, still in registration order.
        for (int i = 0; i < 300; i += 2)
            if (i % 3 != 0) expected.push_back(std::to_string(i));
        EXPECT_EQ(calls, expected) << "round " << round;
        // The tags are bound to no object, so this empties both lists before the next round reuses
        // their storage. Otherwise the next round would find the old entries in front of the new
        // ones.
        EventDispatcher::RemoveAllListeners(static_cast<const void*>(nullptr));
        EXPECT_EQ(ListSize("CHURN_ODD"), 0u);
    }
}

}  // namespace

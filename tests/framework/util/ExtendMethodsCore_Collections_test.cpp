/*
 * Checks the collection helpers for dictionaries, arrays, lists, queues and string lists, with
 * emphasis on absent containers, out-of-range indexes and elements that need destroying. Helpers
 * that dispose are fed elements which append their name to a shared log when destroyed, so one
 * comparison shows what was destroyed and in which order. The elements are owned apart from the
 * lists under test and can still be inspected after removal. Tests that expect warnings run in a
 * fixture that switches the logger on and restores its former state.
 */
#include "framework/util/ExtendMethodsCore_Collections.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/events/DelayEvents.h"
#include "framework/util/DebugLogger.h"
#include "tests/support/LogCapture.h"

namespace ext = framework::ExtendMethodsCore;
using testing_support::LogCapture;

namespace {

// A disposable element that records the order in which things were destroyed.
class Thing : public framework::IDestroyable {
public:
    Thing(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
    bool destroyed() const override { return destroyed_; }
    void Destroy() override {
        // Thrown before the flag and the log are touched, so a failing element never shows up as
        // destroyed.
        if (name_ == "bomb") throw std::runtime_error("bomb");
        destroyed_ = true;
        log_->push_back(name_);
    }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    // Not owned: the log has to outlive the element.
    std::vector<std::string>* log_;
    bool destroyed_ = false;
};

// Owns the elements while the tests hand out raw pointers. Destroy only marks an element, so its
// name can still be read after removal. Each element keeps the address of log, so an instance has
// to stay where it was created.
struct Things {
    std::vector<std::string> log;
    // Held through unique_ptr so that the addresses given out stay valid when this vector grows.
    std::vector<std::unique_ptr<Thing>> owned;
    Thing* Make(const std::string& name) {
        owned.push_back(std::make_unique<Thing>(name, &log));
        return owned.back().get();
    }
    std::vector<Thing*> List(std::initializer_list<const char*> names) {
        std::vector<Thing*> out;
        // A null name yields a null entry, which lets a test place gaps between real elements.
        for (const char* n : names) out.push_back(n ? Make(n) : nullptr);
        return out;
    }
};

std::vector<std::string> Names(const std::vector<Thing*>& list) {
    std::vector<std::string> out;
    for (Thing* t : list) out.push_back(t ? t->name() : "null");
    return out;
}

using Strings = std::vector<std::string>;

class DebugLoggerOn : public ::testing::Test {
protected:
    void SetUp() override {
        // The switch is global, so its former value is kept and put back instead of assuming that
        // it was on.
        was_ = framework::DebugLogger::IsLogger;
        framework::DebugLogger::IsLogger = true;
    }
    void TearDown() override { framework::DebugLogger::IsLogger = was_; }
    LogCapture capture_;
    bool was_ = true;
};

class CollectionsLog : public DebugLoggerOn {};

}  // namespace

// ------------------------------------------------------------------ dictionaries

TEST(ExtendMethodsCoreCollections, DictionaryReadsFallBack) {
    std::unordered_map<std::string, int> hash{{"a", 1}};
    std::map<int, std::string> sorted{{1, "one"}};
    EXPECT_EQ(ext::Get(hash, "a"), 1);
    // A missing key without a fallback gives the value type's default: 0 here, an empty string for
    // the sorted map below.
    EXPECT_EQ(ext::Get(hash, "b"), 0);
    EXPECT_EQ(ext::Get(hash, "b", 7), 7);
    EXPECT_EQ(ext::Get(sorted, 1), "one");
    EXPECT_EQ(ext::Get(sorted, 2), "");
    EXPECT_EQ(ext::Get(sorted, 2, std::string("none")), "none");
    EXPECT_EQ(hash.size(), 1u);  // reads never insert
}

TEST(ExtendMethodsCoreCollections, IgnoreCaseReadTakesFirstInEnumerationOrder) {
    std::map<std::string, int> dict{{"KEY", 1}, {"Key", 2}, {"other", 3}};  // "KEY" < "Key"
    struct Case {
        const char* key;
        bool ignoreCase;
        int expected;
    };
    for (Case c : {Case{"key", true, 1}, Case{"key", false, 0}, Case{"Key", false, 2}, Case{"OTHER", true, 3},
                   Case{"missing", true, 0}}) {
        SCOPED_TRACE(c.key);
        // For "key" without case the first entry in map order wins. 'E' sorts before 'e', so "KEY"
        // is reached first and gives 1, although "Key" matches as well.
        EXPECT_EQ(ext::Get(dict, c.key, c.ignoreCase), c.expected);
        // The fallback is chosen so that it cannot be mistaken for a hit: 999 must never come back
        // for a found key, and -5 must come back for a missing one.
        EXPECT_EQ(ext::Get(dict, c.key, c.expected == 0 ? -5 : 999, c.ignoreCase), c.expected == 0 ? -5 : c.expected);
    }
    // Non-ASCII keys fold too.
    std::unordered_map<std::string, int> words{{"ÉTÉ", 4}};
    EXPECT_EQ(ext::Get(words, "été", true), 4);
    // A dictionary of bools: the three-argument form is the fallback form.
    std::map<std::string, bool> flags{{"on", true}};
    // Here true could be read as either the fallback or the ignore-case flag. Taken as the flag,
    // the call would return false for a missing key, so the result settles which one it is.
    EXPECT_TRUE(ext::Get(flags, "missing", true));
    EXPECT_TRUE(ext::Get(flags, "ON", false, true));
}

TEST(ExtendMethodsCoreCollections, GetDefaultStoresWhatItCreates) {
    std::unordered_map<int, std::vector<int>> hash;
    // The returned reference points into the map, so both values end up in the same stored vector.
    ext::GetDefault(hash, 3).push_back(1);
    ext::GetDefault(hash, 3).push_back(2);
    EXPECT_EQ(hash[3], (std::vector<int>{1, 2}));

    std::map<std::string, int> sorted;
    int calls = 0;
    // Counts its calls: the second read finds the stored 10, where another run of the factory
    // would have returned 20.
    auto make = [&] { return ++calls * 10; };
    EXPECT_EQ(ext::GetDefault(sorted, "x", make), 10);
    EXPECT_EQ(ext::GetDefault(sorted, "x", make), 10);
    EXPECT_EQ(calls, 1);
    // Set overwrites an existing key and inserts a missing one.
    ext::Set(sorted, "x", 5);
    ext::Set(sorted, "y", 6);
    EXPECT_EQ(sorted, (std::map<std::string, int>{{"x", 5}, {"y", 6}}));
}

// ------------------------------------------------------------------ index reads

TEST_F(CollectionsLog, GetOutOfRangeWarnsWithCountAndIndex) {
    std::vector<std::string> list{"a", "b", "c"};
    std::vector<std::string>* absent = nullptr;
    struct Case {
        // May be null; the warning then reports a count of -1, which tells an absent list from an
        // empty one.
        const std::vector<std::string>* list;
        int index;
        std::string expected;
        const char* warning;
    };
    for (const Case& c : {Case{&list, 2, "c", nullptr},
                          Case{&list, 3, "", "Index out of range, count:[3], index:[3]"},
                          Case{&list, -1, "", "Index out of range, count:[3], index:[-1]"},
                          Case{absent, 0, "", "Index out of range, count:[-1], index:[0]"}}) {
        // Earlier warnings would otherwise add to the count checked below.
        capture_.Clear();
        EXPECT_EQ(ext::Get(c.list, c.index), c.expected);
        auto warnings = capture_.Texts(engine::LogType::Warning);
        if (!c.warning) {
            EXPECT_TRUE(warnings.empty());
        } else {
            ASSERT_EQ(warnings.size(), 1u);
            // The leading space ties the message to the end of the time stamp, so no text may come
            // between them.
            EXPECT_NE(warnings[0].find(std::string(" ") + c.warning), std::string::npos) << warnings[0];
            EXPECT_TRUE(warnings[0].starts_with("[Warning]|")) << warnings[0];
        }
    }
    // The array form shows the array's length.
    int arr[] = {4, 5};
    capture_.Clear();
    EXPECT_EQ(ext::Get(std::span(arr), 1), 5);
    EXPECT_EQ(ext::Get(std::span(arr), 9), 0);
    EXPECT_TRUE(capture_.Contains("Index out of range, count:[2], index:[9]"));
}

TEST_F(CollectionsLog, GetClampClampsOrWarnsOnEmpty) {
    std::vector<std::string> arr{"first", "mid", "last"};
    struct Case {
        int index;
        const char* expected;
    };
    // Out-of-range indexes move to the nearest end: -4 reads index 0 and 99 reads index 2. That is
    // normal use of this helper, so nothing is logged.
    for (Case c : {Case{-4, "first"}, Case{0, "first"}, Case{1, "mid"}, Case{2, "last"}, Case{99, "last"}})
        EXPECT_EQ(ext::GetClamp(std::span(arr), c.index), c.expected) << c.index;
    EXPECT_TRUE(capture_.Lines().empty());
    std::vector<std::string> empty;
    // An empty array has no nearest element, so the default comes back, and the warning names the
    // index as it was asked for.
    EXPECT_EQ(ext::GetClamp(std::span(empty), 5), "");
    EXPECT_TRUE(capture_.Contains("Array is null or empty, index:[5]"));
}

TEST_F(CollectionsLog, NoWarningWhenLoggerIsOff) {
    framework::DebugLogger::IsLogger = false;
    std::vector<int>* absent = nullptr;
    // The result is the same as with logging on; only the warning disappears.
    EXPECT_EQ(ext::Get(absent, 1), 0);
    EXPECT_TRUE(capture_.Lines().empty());
}

// ------------------------------------------------------------------ searches

TEST(ExtendMethodsCoreCollections, FindIndexRanges) {
    std::vector<int> arr{1, 2, 3, 2, 1};
    auto isTwo = [](int v) { return v == 2; };
    auto none = [](int) { return false; };
    std::span<int> s(arr);
    EXPECT_EQ(ext::FindIndex(s, isTwo), 1);
    EXPECT_EQ(ext::FindIndex(s, none), -1);
    struct Case {
        int start, end, expected;
    };
    // The end is exclusive and both limits are clamped to the array. From 2 to 3 only the value 3
    // is looked at, giving -1, while from 2 to 4 index 3 is reached. A start beyond the end, as in
    // 4 to 2, is an empty range.
    for (Case c : {Case{-3, 99, 1}, Case{2, 99, 3}, Case{2, 3, -1}, Case{2, 4, 3}, Case{4, 2, -1}, Case{9, 99, -1}}) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        EXPECT_EQ(ext::FindIndex(s, c.start, c.end, isTwo), c.expected);
        // An end of 99 means the rest of the array, so these rows also serve for the form without
        // an end.
        if (c.end == 99) {
            EXPECT_EQ(ext::FindIndex(s, c.start, isTwo), c.expected);
        }
    }
    EXPECT_EQ(ext::FindLastIndex(s, isTwo), 3);
    EXPECT_EQ(ext::FindLastIndex(s, none), -1);

    const std::vector<int>* absent = nullptr;
    EXPECT_EQ(ext::FindIndex(&arr, isTwo), 1);
    EXPECT_EQ(ext::FindIndex(absent, isTwo), -1);
    EXPECT_EQ(ext::Find(&arr, [](int v) { return v > 2; }), 3);
    // No match gives the default value, so a caller cannot tell it from a stored 0; FindIndex can
    // make that distinction.
    EXPECT_EQ(ext::Find(&arr, none), 0);
    EXPECT_EQ(ext::FindAll(&arr, [](int v) { return v != 2; }), (std::vector<int>{1, 3, 1}));
    EXPECT_TRUE(ext::FindAll(absent, isTwo).empty());
}

TEST(ExtendMethodsCoreCollections, ForeachStopsAtCountOrTrue) {
    std::vector<int> arr{1, 2, 3, 4, 5};
    struct Case {
        // A negative count means no limit, and one above the length stops at the last element.
        int count;
        int stopAt;  // value whose call returns true; 0 never
        int expectedCalls;
    };
    for (Case c : {Case{2, 0, 2}, Case{-1, 0, 5}, Case{99, 0, 5}, Case{0, 0, 0}, Case{-1, 1, 1}, Case{-1, 3, 3}}) {
        int calls = 0;
        ext::Foreach(
            std::span(arr),
            [&](int v) {
                ++calls;
                // The values start at 1, so a stopAt of 0 never matches. The call that returns
                // true is itself counted: stopping at 3 takes three calls.
                return v == c.stopAt;
            },
            c.count);
        EXPECT_EQ(calls, c.expectedCalls) << c.count << " " << c.stopAt;
    }
}

TEST(ExtendMethodsCoreCollections, ContainsTreatsAbsentElementsAsEqualOnlyToAbsent) {
    int x = 1, y = 2;
    // The null comes first, so a search for &x has to get past it without following it.
    std::vector<int*> arr{nullptr, &x};
    EXPECT_TRUE(ext::Contains(std::span(arr), &x));
    EXPECT_TRUE(ext::Contains(std::span(arr), nullptr));
    EXPECT_FALSE(ext::Contains(std::span(arr), &y));
    std::vector<std::optional<int>> opts{std::nullopt, 3};
    EXPECT_TRUE(ext::Contains(std::span(opts), 3));
    EXPECT_FALSE(ext::Contains(std::span(opts), 4));
    std::vector<int*> noNull{&x};
    EXPECT_FALSE(ext::Contains(std::span(noNull), nullptr));
}

// ------------------------------------------------------------------ arrays as most-recent-first lists

TEST(ExtendMethodsCoreCollections, PushAndPushDistinct) {
    Strings arr{"a", "b", "c"};
    // The length never changes: everything moves one place back and the last element, "c", drops
    // out.
    ext::Push(std::span(arr), "x");
    EXPECT_EQ(arr, (Strings{"x", "a", "b"}));

    struct Step {
        const char* element;
        int tail;
        bool expected;
        Strings after;
    };
    Strings recent{"a", "b", "c", "d"};
    // The steps build on each other. A new element enters at the front and the one at the tail
    // index is lost, -1 standing for the last slot. With {b,x,a,c} and tail 1, "y" pushes b onto
    // x's place and leaves a and c alone. An element already present, such as "b" at index 2 of
    // {x,a,b,c}, moves to the front instead; nothing is lost and the result is false.
    for (const Step& s : {Step{"x", -1, true, {"x", "a", "b", "c"}}, Step{"b", -1, false, {"b", "x", "a", "c"}},
                          Step{"b", -1, false, {"b", "x", "a", "c"}}, Step{"y", 1, true, {"y", "b", "a", "c"}},
                          Step{"q", 0, true, {"q", "b", "a", "c"}},
                          // A tail past the end is taken as length - 1 instead of overrunning.
                          Step{"z", 9, true, {"z", "q", "b", "a"}}}) {
        SCOPED_TRACE(s.element);
        EXPECT_EQ(ext::PushDistinct(std::span(recent), s.element, s.tail), s.expected);
        EXPECT_EQ(recent, s.after);
    }
    Strings empty;
    // With no slot to write to, both calls must leave the array alone, and the distinct form
    // reports that nothing was added.
    ext::Push(std::span(empty), "x");
    EXPECT_FALSE(ext::PushDistinct(std::span(empty), "x", -1));
    EXPECT_TRUE(empty.empty());
}

TEST(ExtendMethodsCoreCollections, AddRemoveCloneReverse) {
    Strings arr{"a", "b", "c"};
    // An array cannot grow, so the longer result is a new vector and the source keeps its three
    // elements.
    EXPECT_EQ(ext::Add(std::span(arr), "d"), (Strings{"a", "b", "c", "d"}));
    EXPECT_EQ(arr, (Strings{"a", "b", "c"}));
    EXPECT_EQ(ext::Add(std::span<std::string>(), "d"), (Strings{"d"}));

    // The shorter result is returned, but the source array is altered too: the elements behind the
    // match move forward and the last slot keeps its old value, hence {a,c,c}. Callers should go
    // on with the returned vector.
    EXPECT_EQ(ext::Remove(std::span(arr), "b"), (Strings{"a", "c"}));
    EXPECT_EQ(arr, (Strings{"a", "c", "c"}));  // shifted in place
    EXPECT_EQ(ext::Remove(std::span(arr), "zz"), arr);
    EXPECT_TRUE(ext::Remove(std::span<std::string>(), "a").empty());

    Strings clone = ext::SimpleClone(std::span(arr));
    EXPECT_EQ(clone, arr);
    // Equal data pointers show that the array was reversed in place and that the same storage is
    // handed back for chaining.
    EXPECT_EQ(ext::Reverse(std::span(clone)).data(), clone.data());
    EXPECT_EQ(clone, (Strings{"c", "c", "a"}));

    std::vector<int> list{1, 2, 3, 4};
    EXPECT_EQ(ext::Reverse(&list), &list);
    EXPECT_EQ(list, (std::vector<int>{4, 3, 2, 1}));
    std::vector<int>* absent = nullptr;
    EXPECT_EQ(ext::Reverse(absent), nullptr);
}

TEST(ExtendMethodsCoreCollections, SequenceEqual) {
    std::vector<int> a{1, 2, 3}, b{1, 2, 3}, c{1, 2}, d{1, 2, 4};
    const std::vector<int>* absent = nullptr;
    struct Case {
        const std::vector<int>* x;
        const std::vector<int>* y;
        bool expected;
    };
    // Two absent lists are equal, whereas an absent list never equals a present one, whichever
    // side it is on.
    for (Case k : {Case{&a, &a, true}, Case{&a, &b, true}, Case{&a, &c, false}, Case{&a, &d, false},
                   Case{&a, absent, false}, Case{absent, &a, false}, Case{absent, absent, true}}) {
        EXPECT_EQ(ext::SequenceEqual(k.x, k.y), k.expected);
        // Spans cannot be absent in this sense, so only rows with two real lists are repeated in
        // the array form.
        if (k.x && k.y) {
            EXPECT_EQ(ext::SequenceEqual(std::span(*k.x), std::span(*k.y)), k.expected);
        }
    }
    int x = 1;
    // Elements are compared as pointers and by position: the same null and address in the other
    // order are not equal.
    std::vector<int*> p{nullptr, &x}, q{nullptr, &x}, r{&x, nullptr};
    EXPECT_TRUE(ext::SequenceEqual(&p, &q));
    EXPECT_FALSE(ext::SequenceEqual(&p, &r));
}

// ------------------------------------------------------------------ disposing removal

TEST(ExtendMethodsCoreCollections, ClearForms) {
    Things t;
    std::vector<Thing*> arr = t.List({"a", nullptr, "b"});
    // An array keeps its length, so its slots are reset to null after the elements are destroyed.
    // The existing null is skipped and leaves no trace in the log.
    ext::Clear(std::span(arr), true);
    EXPECT_EQ(t.log, (Strings{"a", "b"}));
    EXPECT_EQ(arr, (std::vector<Thing*>(3, nullptr)));

    std::vector<int> ints{1, 2};
    ext::Clear(std::span(ints));
    EXPECT_EQ(ints, (std::vector<int>{0, 0}));

    t.log.clear();
    std::vector<Thing*> list = t.List({"c", "d"});
    // With the flag off the list only lets go of its elements; they are not destroyed and t still
    // owns them.
    ext::Clear(&list, false);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(t.log.empty());
    list = t.List({"e", nullptr, "f"});
    ext::Clear(&list, true);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(t.log, (Strings{"e", "f"}));

    t.log.clear();
    std::queue<Thing*> queue;
    for (Thing* th : t.List({"g", nullptr, "h"})) queue.push(th);
    // Elements are destroyed from front to back, in the order in which they were queued.
    ext::Clear(&queue, true);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(t.log, (Strings{"g", "h"}));
    queue.push(t.Make("i"));
    ext::Clear(&queue, false);
    EXPECT_TRUE(queue.empty());
    // Still the two entries from before: "i" was dropped from the queue without being destroyed.
    EXPECT_EQ(t.log.size(), 2u);

    std::vector<Thing*>* absentList = nullptr;
    std::queue<Thing*>* absentQueue = nullptr;
    ext::Clear(absentList, true);
    ext::Clear(absentQueue, true);
}

TEST(ExtendMethodsCoreCollections, RemoveDestroysItemEvenWhenMissing) {
    Things t;
    std::vector<Thing*> list = t.List({"a", "b"});
    Thing* outsider = t.Make("outsider");
    // The result tells only whether the item was in the list. It is destroyed either way, so a
    // caller must not go on using it after a false.
    EXPECT_FALSE(ext::Remove(&list, outsider, true));
    EXPECT_EQ(t.log, (Strings{"outsider"}));
    EXPECT_TRUE(ext::Remove(&list, list[0], false));
    EXPECT_EQ(Names(list), (Strings{"b"}));
    EXPECT_TRUE(ext::Remove(&list, list[0], true));
    EXPECT_EQ(t.log, (Strings{"outsider", "b"}));
    // An empty or absent list: false and nothing destroyed.
    Thing* other = t.Make("other");
    // The removals above have emptied the list by now. In that case the call returns before it
    // reaches the item, unlike the outsider above.
    EXPECT_FALSE(ext::Remove(&list, other, true));
    std::vector<Thing*>* absent = nullptr;
    EXPECT_FALSE(ext::Remove(absent, other, true));
    EXPECT_FALSE(other->destroyed());
}

TEST(ExtendMethodsCoreCollections, RemoveAtAndRemoveRange) {
    Things t;
    std::vector<Thing*> list = t.List({"a", "b", "c"});
    // Indexes outside the list are ignored: nothing is removed and nothing is destroyed.
    for (int bad : {-1, 3, 100}) ext::RemoveAt(&list, bad, true);
    EXPECT_EQ(list.size(), 3u);
    ext::RemoveAt(&list, 1, true);
    EXPECT_EQ(Names(list), (Strings{"a", "c"}));
    EXPECT_EQ(t.log, (Strings{"b"}));

    struct Case {
        int index, count;
        Strings kept;
        Strings destroyed;  // in removal order: last first
    };
    // A negative index is moved to 0 with the count unchanged, so -5 with 2 removes "0" and "1". A
    // count that is too large is cut to what remains: 3 with 99 removes two. With INT32_MAX the
    // sum of index and count would overflow an int, so the limit has to be found without that
    // addition.
    for (const Case& c : {Case{1, 2, {"0", "3", "4"}, {"2", "1"}}, Case{-5, 2, {"2", "3", "4"}, {"1", "0"}},
                          Case{3, 99, {"0", "1", "2"}, {"4", "3"}}, Case{2, 0, {"0", "1", "2", "3", "4"}, {}},
                          Case{2, -3, {"0", "1", "2", "3", "4"}, {}},
                          Case{1, INT32_MAX, {"0"}, {"4", "3", "2", "1"}}}) {
        SCOPED_TRACE(std::to_string(c.index) + "+" + std::to_string(c.count));
        // New elements and a new log for each row, so the destruction order starts empty.
        Things u;
        std::vector<Thing*> five = u.List({"0", "1", "2", "3", "4"});
        ext::RemoveRange(&five, c.index, c.count, true);
        EXPECT_EQ(Names(five), c.kept);
        EXPECT_EQ(u.log, c.destroyed);
    }
}

TEST(ExtendMethodsCoreCollections, RemoveAllKeepsOrderAndDestroysRemoved) {
    Things t;
    std::vector<Thing*> six = t.List({"0", "1", "2", "3", "4", "5"});
    auto odd = [](const Thing* th) { return th && (th->name()[0] - '0') % 2 == 1; };
    EXPECT_EQ(ext::RemoveAll(&six, odd, true), 3);
    EXPECT_EQ(Names(six), (Strings{"0", "2", "4"}));
    // Destroyed from front to back here, the reverse of RemoveRange.
    EXPECT_EQ(t.log, (Strings{"1", "3", "5"}));

    std::vector<Thing*> withNull = t.List({"a", nullptr, "b"});
    // A removed null counts towards the result although there is nothing to destroy.
    EXPECT_EQ(ext::RemoveAll(&withNull, [](const Thing* th) { return th == nullptr; }, true), 1);
    EXPECT_EQ(Names(withNull), (Strings{"a", "b"}));

    // Calling an empty std::function throws bad_function_call, so a missing predicate has to be
    // noticed before it is used; the list then stays as it is.
    std::function<bool(Thing* const&)> absentMatch;
    EXPECT_EQ(ext::RemoveAll(&withNull, absentMatch, true), 0);
    std::vector<Thing*>* absent = nullptr;
    EXPECT_EQ(ext::RemoveAll(absent, odd, true), 0);
}

TEST(ExtendMethodsCoreCollections, FailingDestroyLeavesListConsistent) {
    Things t;
    std::vector<Thing*> list = t.List({"x1", "k1", "bomb", "k2", "x2"});
    auto doomed = [](const Thing* th) { return th->name() != "k1" && th->name() != "k2"; };
    // Walks x1, k1, bomb. The first is destroyed, the second kept, and the third throws. The
    // exception reaches the caller only after the gap is closed, so x2 stays in the list although
    // it matched, because it was never reached.
    EXPECT_THROW(ext::RemoveAll(&list, doomed, true), std::runtime_error);
    // x1 and the failing element are gone, everything after is kept, nothing duplicated.
    EXPECT_EQ(Names(list), (Strings{"k1", "k2", "x2"}));
    EXPECT_EQ(t.log, (Strings{"x1"}));

    std::vector<Thing*> throwingMatch = t.List({"p", "q", "r"});
    // When the predicate throws, the element in question has not been judged and so is kept. "p"
    // had already matched and is gone, which leaves q and r.
    EXPECT_THROW(ext::RemoveAll(
                     &throwingMatch,
                     [](const Thing* th) {
                         if (th->name() == "q") throw std::logic_error("q");
                         return true;
                     },
                     false),
                 std::logic_error);
    EXPECT_EQ(Names(throwingMatch), (Strings{"q", "r"}));

    std::vector<Thing*> range = t.List({"a", "bomb", "c"});
    // Works from the back: "c" is destroyed, "bomb" then throws, and "a" is not reached.
    EXPECT_THROW(ext::RemoveRange(&range, 0, 3, true), std::runtime_error);
    EXPECT_EQ(Names(range), (Strings{"a"}));  // c and the failing one stay removed
}

TEST(ExtendMethodsCoreCollections, SmartPointerElements) {
    // Declared before the list so that it outlives the elements writing to it.
    std::vector<std::string> log;
    std::vector<std::shared_ptr<Thing>> list{std::make_shared<Thing>("s", &log), nullptr};
    // The entry can come only from an explicit Destroy call, since merely releasing the shared
    // pointer logs nothing. The null pointer is skipped.
    ext::Clear(&list, true);
    EXPECT_EQ(log, (Strings{"s"}));
}

// ------------------------------------------------------------------ strings

TEST(ExtendMethodsCoreCollections, StringMembership) {
    Strings arr{"Alpha", "", "Ünïcode", "beta"};
    struct Case {
        const char* value;
        bool ignoreCase;
        int index;
    };
    // The empty string is an ordinary value and is found at index 1. Whole strings are compared,
    // so "alph" does not match "Alpha".
    for (Case c : {Case{"Alpha", false, 0}, Case{"alpha", false, -1}, Case{"ALPHA", true, 0}, Case{"", false, 1},
                   Case{"üNÏCODE", true, 2}, Case{"üNÏCODE", false, -1}, Case{"BETA", true, 3}, Case{"gamma", true, -1},
                   Case{"alph", true, -1}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ext::IndexOf(&arr, c.value, c.ignoreCase), c.index);
        // Membership must agree with the index search, so both Contains forms are checked against
        // the same column.
        EXPECT_EQ(ext::Contains(&arr, c.value, c.ignoreCase), c.index >= 0);
        EXPECT_EQ(ext::Contains(std::span<const std::string>(arr), c.value, c.ignoreCase), c.index >= 0);
    }
    const Strings* absent = nullptr;
    EXPECT_EQ(ext::IndexOf(absent, "a", true), -1);
}

TEST(ExtendMethodsCoreCollections, IgnoreCaseWithMalformedUtf8StaysBytewise) {
    // FF and FE never occur in UTF-8, and E6 96 is a three-byte character without its last byte.
    // Such bytes have no case and must match exactly, while the letters around them still fold.
    const std::string bad1 = "a\xff", bad2 = "A\xfe", truncated = "x\xe6\x96";
    EXPECT_TRUE(ext::detail::EqualsOrdinalIgnoreCase(bad1, "A\xff"));
    EXPECT_FALSE(ext::detail::EqualsOrdinalIgnoreCase(bad1, bad2));
    EXPECT_TRUE(ext::detail::EqualsOrdinalIgnoreCase(truncated, "X\xe6\x96"));
    EXPECT_FALSE(ext::detail::EqualsOrdinalIgnoreCase(truncated, "X\xe6"));
    // Folding resumes after the malformed bytes, as the last letter shows: Ç becomes ç.
    EXPECT_EQ(ext::detail::ToLowerText("AB\xff\xe6\x96Ç"), "ab\xff\xe6\x96ç");
}

TEST(ExtendMethodsCoreCollections, AddRangeWithAndWithoutLowering) {
    Strings in{"One", "", "TWO", "Ä"};
    Strings plain, lowered;
    ext::AddRange(&plain, in);
    // The lowering form also drops empty entries, so four inputs give three results; the plain
    // form keeps all four.
    ext::AddRange(&lowered, in, true);
    EXPECT_EQ(plain, (Strings{"One", "", "TWO", "Ä"}));
    EXPECT_EQ(lowered, (Strings{"one", "two", "ä"}));
    Strings* absent = nullptr;
    ext::AddRange(absent, in, true);
}

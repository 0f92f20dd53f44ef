/*
 * Sends events over the static bus and checks what an EventWatcher keeps of them, first by name
 * alone and then through a scope. The bus's listener table is shared by the whole process, so the
 * second test also looks there for entries the watcher left.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/events/EventDispatcher.h"
#include "tests/support/EventWatcher.h"

using namespace framework;
using testing_support::EventWatcher;

namespace {

class WatchedScope : public Dispatcher {};

TEST(EventWatcherTest, RecordsNamesInOrderWithCopiesOfTheRecords) {
    EventWatcher watcher;
    watcher.Watch("W_A");
    watcher.Watch("W_B");
    EventDispatcher::Dispatch("W_A", 1);
    EventDispatcher::Dispatch("W_B", std::string("two"));
    EventDispatcher::Dispatch("W_A", 3);
    EXPECT_EQ(watcher.Names(), (std::vector<std::string>{"W_A", "W_B", "W_A"}));
    EXPECT_EQ(watcher.Count("W_A"), 2);
    EXPECT_EQ(watcher.Last("W_A")->record.GetParam<int>(1), 3) << "kept although the record was reused";
    EXPECT_EQ(watcher.Last("W_B")->record.GetParam<std::string>(1), "two");
    EXPECT_EQ(watcher.Last("W_NONE"), nullptr);
    watcher.Clear();
    EXPECT_FALSE(watcher.Heard("W_A"));
}

TEST(EventWatcherTest, WatchesThroughAScopeAndLeavesNoListenersBehind) {
    // Declared outside the block so that it outlives the watcher; a dying scope takes its own
    // entries along, which would hide a leak.
    WatchedScope scope;
    {
        EventWatcher watcher;
        watcher.Watch("W_SCOPED", &scope);
        EventDispatcher::Dispatch("W_SCOPED", 1);  // sender-less: not for this scope
        scope.Dispatch("W_SCOPED");
        ASSERT_EQ(watcher.Count("W_SCOPED"), 1);
        EXPECT_EQ(watcher.Last("W_SCOPED")->record.sender, &scope);
        watcher.Watch("W_GONE");
        watcher.Unwatch("W_GONE");
        // at() throws for an unknown name, so the emptied list has to stay in the table.
        EXPECT_TRUE(EventDispatcher::listenerDic().at("W_GONE")->empty());
    }
    EXPECT_TRUE(EventDispatcher::listenerDic().at("W_SCOPED")->empty());
}

}  // namespace

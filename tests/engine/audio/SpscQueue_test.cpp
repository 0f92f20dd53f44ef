#include <gtest/gtest.h>

#include <thread>

#include "engine/audio/SpscQueue.h"

using engine::audio::SpscQueue;

namespace {

TEST(SpscQueueTest, HoldsItsCapacityRoundedUpToAPowerOfTwoInOrder) {
    SpscQueue<int> q(5);
    EXPECT_EQ(q.capacity(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(q.Push(i));
    EXPECT_FALSE(q.Push(8));
    EXPECT_EQ(q.FreeSpace(), 0u);
    int v = -1;
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(q.Pop(v));
        EXPECT_EQ(v, i);
    }
    EXPECT_FALSE(q.Pop(v));
    EXPECT_EQ(q.FreeSpace(), 8u);
}

// One producer and one consumer thread, neither waiting on a lock: every item arrives once, in
// order, across many wrap-arounds of a small ring.
TEST(SpscQueueTest, TwoThreadsHandOverEveryItemOnceInOrder) {
    constexpr std::uint64_t kItems = 200000;
    SpscQueue<std::uint64_t> q(64);
    std::thread producer([&] {
        for (std::uint64_t i = 1; i <= kItems;)
            if (q.Push(i)) ++i;
            else std::this_thread::yield();
    });
    std::uint64_t expected = 1, v = 0;
    while (expected <= kItems) {
        if (q.Pop(v)) {
            ASSERT_EQ(v, expected);
            ++expected;
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_FALSE(q.Pop(v));
}

}  // namespace

/*
 * Checks when two delegates count as equal, which address a delegate reports as its receiver, and
 * how empty ones behave. Small structs and free functions serve as targets, some with a counter to
 * show that a call arrived.
 */
#include <gtest/gtest.h>

#include "engine/core/Delegate.h"

using engine::Delegate;

namespace {

struct Base {
    virtual ~Base() = default;
    int calls = 0;
    void Hit() { ++calls; }
    void Other() {}
};
struct Mixin {
    virtual ~Mixin() = default;
    int mixinCalls = 0;
    void MixinHit() { ++mixinCalls; }
};
// Mixin comes second, so its part of the object normally starts at a different address from the
// object itself.
struct Derived : Base, Mixin {};

void Free() {}
void Free2() {}

TEST(Delegate, EqualityIsSameReceiverAndSameMethod) {
    Base a, b;
    struct Case { Delegate<void()> x, y; bool equal; const char* what; };
    // Two lambdas cannot be compared by content, so equality holds only between copies of one
    // delegate.
    auto lambda = Delegate<void()>([] {});
    const Case cases[] = {
        {{&a, &Base::Hit}, {&a, &Base::Hit}, true, "same object and method"},
        {{&a, &Base::Hit}, {&b, &Base::Hit}, false, "other object"},
        {{&a, &Base::Hit}, {&a, &Base::Other}, false, "other method"},
        {{&Free}, {&Free}, true, "same free function"},
        {{&Free}, {&Free2}, false, "other free function"},
        {lambda, lambda, true, "copies of one lambda delegate"},
        {Delegate<void()>([] {}), Delegate<void()>([] {}), false, "two lambda delegates"},
        {{}, {}, false, "empty delegates match nothing"},
    };
    for (auto& c : cases) EXPECT_EQ(c.x == c.y, c.equal) << c.what;
}

TEST(Delegate, ReceiverIsTheWholeObjectEvenThroughASecondBase) {
    Derived d;
    Mixin* asMixin = &d;
    Delegate<void()> viaMixin(asMixin, &Mixin::MixinHit);
    // The delegate was given the Mixin address but must report the start of the complete object.
    EXPECT_EQ(viaMixin.Receiver(), static_cast<const void*>(&d));
    viaMixin();
    EXPECT_EQ(d.mixinCalls, 1);
}

TEST(Delegate, NullObjectOrNullFunctionMakesAnEmptyDelegate) {
    Base* none = nullptr;
    void (*noFunction)() = nullptr;
    EXPECT_FALSE(Delegate<void()>(none, &Base::Hit));
    EXPECT_FALSE(Delegate<void()>(noFunction));
    // Calling an empty delegate throws, as calling an empty std::function does.
    EXPECT_THROW(Delegate<void()>()(), std::bad_function_call);
}

}  // namespace

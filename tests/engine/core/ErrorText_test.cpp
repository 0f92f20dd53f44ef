/*
 * Checks the text made from a caught exception: a first line with type and message, then one line
 * for each stack frame recorded at the throw. Capture turns a throwing function into an
 * exception_ptr, which the tests then describe, rethrow or hold while other errors are thrown.
 * Tests that need real frames skip themselves when the throw hook is not active.
 */
#include "engine/core/ErrorText.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace error_text_test {
// It sits in a named namespace so that its demangled name is predictable and can be compared in
// full.
struct GameError : std::logic_error {
    using std::logic_error::logic_error;
};
}  // namespace error_text_test

namespace {

// Kept out of line so that the throw has a stack frame of its own.
[[gnu::noinline]] void ThrowRuntime(const char* what) { throw std::runtime_error(what); }

// Takes a plain function pointer, so only lambdas without captures can be passed. The result is
// null if the function returns without throwing.
std::exception_ptr Capture(void (*fn)()) {
    try {
        fn();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Each line must start with "  at " and end in a newline. An empty trace passes, so callers that
// need frames must count them separately.
bool EveryLineIsAFrame(const std::string& trace) {
    size_t at = 0;
    while (at < trace.size()) {
        size_t end = trace.find('\n', at);
        if (end == std::string::npos || trace.compare(at, 5, "  at ") != 0) return false;
        at = end + 1;
    }
    return true;
}

TEST(ErrorText, FirstLineIsTypeAndMessage) {
    // The thrown 42 is not a std::exception and has no message, yet the colon and space stay:
    // "int: ".
    struct Case {
        std::exception_ptr error;
        const char* expected;
    } cases[] = {
        {Capture([] { ThrowRuntime("boom"); }), "std::runtime_error: boom"},
        {Capture([] { throw error_text_test::GameError("bad state"); }), "error_text_test::GameError: bad state"},
        {Capture([] { throw 42; }), "int: "},
        {Capture([] { (void)std::stoi("not a number"); }), "std::invalid_argument: stoi"},
        {std::make_exception_ptr(std::out_of_range("idx")), "std::out_of_range: idx"},
    };
    for (const Case& c : cases) {
        std::string text = engine::DescribeException(c.error);
        EXPECT_EQ(FirstLine(text), c.expected);
        ASSERT_NE(text.find('\n'), std::string::npos) << c.expected;  // the trace follows the first line
        EXPECT_TRUE(EveryLineIsAFrame(text.substr(text.find('\n') + 1))) << text;
    }
}

TEST(ErrorText, NoErrorGivesNothing) {
    EXPECT_EQ(engine::DescribeException(nullptr), "");
    EXPECT_EQ(engine::ExceptionTrace(nullptr), "");
    // No exception is being handled at this point, so there is nothing to describe.
    EXPECT_EQ(engine::DescribeCurrentException(), "");
}

TEST(ErrorText, CurrentExceptionInsideACatch) {
    try {
        ThrowRuntime("inside");
    } catch (...) {
        EXPECT_EQ(FirstLine(engine::DescribeCurrentException()), "std::runtime_error: inside");
    }
}

TEST(ErrorText, TraceIsRecordedAtTheThrow) {
    std::exception_ptr error = Capture([] { ThrowRuntime("traced"); });
    if (!engine::IsThrowTraceActive()) GTEST_SKIP() << "throw hook unavailable here (sanitizer build)";
    std::string trace = engine::ExceptionTrace(error);
    // Each frame ends in one newline, so counting newlines counts frames.
    EXPECT_GE(std::count(trace.begin(), trace.end(), '\n'), 3) << trace;
    EXPECT_TRUE(EveryLineIsAFrame(trace)) << trace;
    EXPECT_EQ(engine::DescribeException(error), "std::runtime_error: traced\n" + trace);
}

TEST(ErrorText, ThrowsInsideOtherModulesAreTraced) {
    // std::stoi throws from inside the C++ runtime library, a module of its own.
    std::exception_ptr error = Capture([] { (void)std::stoi("x"); });
    if (!engine::IsThrowTraceActive()) GTEST_SKIP() << "throw hook unavailable here (sanitizer build)";
    // This is the C++ library's internal throwing helper; finding it shows that the trace begins
    // inside that library and not at the test's own code.
    EXPECT_NE(engine::ExceptionTrace(error).find("__throw_invalid_argument"), std::string::npos)
        << engine::ExceptionTrace(error);
}

TEST(ErrorText, RethrowKeepsTheOriginalTrace) {
    std::exception_ptr first = Capture([] { ThrowRuntime("origin"); });
    std::string trace = engine::ExceptionTrace(first);
    std::exception_ptr again;
    try {
        try {
            // Both this and the bare throw below raise the error again from new places, but the
            // trace must still describe the first throw.
            std::rethrow_exception(first);
        } catch (...) {
            throw;
        }
    } catch (...) {
        again = std::current_exception();
    }
    EXPECT_EQ(engine::ExceptionTrace(again), trace);
}

TEST(ErrorText, EarlierErrorKeepsItsTraceAfterLaterThrows) {
    std::exception_ptr kept = Capture([] { ThrowRuntime("kept"); });
    std::string trace = engine::ExceptionTrace(kept);
    // Three more throws would replace the trace if only the latest one were stored, so it has to
    // stay tied to its own exception.
    for (int i = 0; i < 3; ++i) Capture([] { throw std::logic_error("later"); });
    EXPECT_EQ(engine::ExceptionTrace(kept), trace);
    EXPECT_EQ(FirstLine(engine::DescribeException(kept)), "std::runtime_error: kept");
}

TEST(ErrorText, DemangledNames) {
    EXPECT_EQ(engine::DemangledName(typeid(std::runtime_error)), "std::runtime_error");
    EXPECT_EQ(engine::DemangledName(typeid(error_text_test::GameError)), "error_text_test::GameError");
}

}  // namespace

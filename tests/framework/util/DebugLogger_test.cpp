/*
 * Pins the exact text and channel of each log line by fixing whatever would vary between runs. The
 * fixture installs a constant clock and a zone eight hours east of UTC, a case then logs through
 * the public calls, and the captured line is compared whole. Private helpers are reached through
 * an accessor struct in the logger's own namespace, while static asserts keep them closed to other
 * code. The clock, the on/off switch and the TZ variable belong to the whole process, so teardown
 * resets them after each fixture test.
 */
#include "framework/util/DebugLogger.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/LogCapture.h"

namespace framework {
// The private helpers, reached for their own cases.
struct DebugLoggerAccess {
    static void LogX(DebugLogger::LogLevel level, std::optional<std::span<const std::any>> log) { DebugLogger::LogX(level, log); }
    static std::string GetTimeString() { return DebugLogger::GetTimeString(); }
    static std::string ToLongString(std::optional<std::span<const std::any>> self, std::string_view split, bool needLen) {
        return DebugLogger::ToLongString(self, split, needLen);
    }
};
}  // namespace framework

namespace {

using framework::DebugLogger;
using framework::DebugLoggerAccess;
using engine::LogType;

// The line builder's helpers are its own; the game code logs through Log, LogWarning and LogError.
template <class T>
concept HelpersReachable = requires(std::optional<std::span<const std::any>> list) {
    // Access is checked while T is substituted, so a private name makes the requirement false
    // instead of stopping the build. The alternatives are joined with ||, so one helper becoming
    // public is enough to trip the first assert below.
    T::ToLongString(list, ",", false);
} || requires { T::GetTimeString(); } || requires(std::optional<std::span<const std::any>> list) {
    T::LogX(T::LogLevel::Debug, list);
};
static_assert(!HelpersReachable<DebugLogger>);
// Shows that the concept can hold at all; otherwise the assert above could pass merely because the
// calls are malformed.
static_assert(HelpersReachable<DebugLoggerAccess>);

// Copies of this type are counted: a line that is not built copies nothing.
struct Counted {
    static inline int copies = 0;
    Counted() = default;
    // Declaring a copy constructor suppresses the implicit move, so storing a temporary would be
    // counted here as well.
    Counted(const Counted&) { ++copies; }
};

// 2024-05-01 05:45:12 UTC, which is 13:45:12 in a zone eight hours east of UTC.
constexpr std::time_t kStamp = 1714542312;

class DebugLoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a string because setenv may invalidate the pointer that getenv returned. An
        // empty optional records that TZ was not set, which teardown restores with unsetenv.
        if (const char* tz = std::getenv("TZ")) oldTz_ = tz;
        // POSIX zone strings count westward, so "CST-8" means UTC plus eight hours. The tzset call
        // makes the C library take up the new value.
        setenv("TZ", "CST-8", 1);
        tzset();
        DebugLogger::SetClock([] { return std::chrono::system_clock::from_time_t(kStamp); });
        DebugLogger::IsLogger = true;
    }
    void TearDown() override {
        DebugLogger::SetClock(nullptr);
        DebugLogger::IsLogger = true;
        if (oldTz_)
            setenv("TZ", oldTz_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // Expects exactly one captured line, so a test that logs again must clear the capture first.
    // The early return keeps lines[0] from being read when there is none.
    std::string Only(LogType type) {
        auto lines = log.Lines();
        EXPECT_EQ(lines.size(), 1u);
        if (lines.size() != 1) return "";
        EXPECT_EQ(lines[0].type, type);
        return lines[0].text;
    }

    testing_support::LogCapture log;
    std::optional<std::string> oldTz_;
};

TEST_F(DebugLoggerTest, WarningLineIsExact) {
    // The separator goes between values whatever they end with, which is why the expected text has
    // "= ,7".
    DebugLogger::LogWarning("remote version = ", 7);
    EXPECT_EQ(Only(LogType::Warning), "[Warning]|2024/05/01|13:45:12 remote version = ,7");
}

TEST_F(DebugLoggerTest, EachLevelGoesToItsChannel) {
    DebugLogger::Log("a", 1.5, true);
    EXPECT_EQ(Only(LogType::Info), "[Debug]|2024/05/01|13:45:12 a,1.5,True");
    log.Clear();
    DebugLogger::LogError(std::string("e"), 'c', -3);
    EXPECT_EQ(Only(LogType::Error), "[Error]|2024/05/01|13:45:12 e,c,-3");
    log.Clear();
    // An absent list is not the same as an empty one: this prints a marker, while Log() with no
    // values leaves only the prefix.
    DebugLoggerAccess::LogX(DebugLogger::LogLevel::Warning, std::nullopt);
    EXPECT_EQ(Only(LogType::Warning), "[Warning]|2024/05/01|13:45:12 <Null List>");
}

TEST_F(DebugLoggerTest, NoValuesEndAfterTheTimeStamp) {
    DebugLogger::Log();
    EXPECT_EQ(Only(LogType::Info), "[Debug]|2024/05/01|13:45:12 ");
}

TEST_F(DebugLoggerTest, NullValuesPrintAsNull) {
    const char* none = nullptr;
    int* noObject = nullptr;
    DebugLogger::Log("a", nullptr, "b", none, noObject, std::any());
    EXPECT_EQ(Only(LogType::Info), "[Debug]|2024/05/01|13:45:12 a,[NULL],b,[NULL],[NULL],[NULL]");
}

TEST_F(DebugLoggerTest, EmptySmartPointersAndOptionalsAreNullValues) {
    std::shared_ptr<int> noShared;
    std::unique_ptr<int> noUnique;
    std::optional<int> noNumber;
    std::optional<std::string> text = "t";
    // A filled optional that holds a null pointer: the check has to look inside the optional too.
    std::optional<const char*> nullText = static_cast<const char*>(nullptr);
    DebugLogger::Log(noShared, noUnique, noNumber, text, std::optional<int>(4), nullText, "end");
    EXPECT_EQ(Only(LogType::Info), "[Debug]|2024/05/01|13:45:12 [NULL],[NULL],[NULL],t,4,[NULL],end");
    log.Clear();
    auto shared = std::make_shared<int>(1);
    auto unique = std::make_unique<int>(2);
    DebugLogger::Log(shared, unique);
    // Only the absence of the null marker is pinned; how a present object prints is left open.
    EXPECT_EQ(Only(LogType::Info).find("[NULL]"), std::string::npos);  // present objects are not null
}

enum class Color { Red = 3, Green = 7 };
// The one-byte base type matters: 200 has to print as a number, not as a character.
enum Small : std::uint8_t { Low = 1, High = 200 };
enum class Named { First, Second };

// An enumeration prints as .NET prints it: the member's name when names are registered, else its
// number (never the type's name).
TEST_F(DebugLoggerTest, EnumerationsPrintTheirNameOrElseTheirNumber) {
    engine::RegisterEnum<Named>({{Named::First, "First"}, {Named::Second, "Second"}});
    // Value 9 has no registered name and falls back to its number, and the optional is unwrapped
    // before printing, giving 3.
    DebugLogger::Log(Color::Green, High, Named::Second, static_cast<Named>(9), std::optional<Color>(Color::Red));
    EXPECT_EQ(Only(LogType::Info), "[Debug]|2024/05/01|13:45:12 7,200,Second,9,3");
}

TEST_F(DebugLoggerTest, SwitchOffWritesAndBuildsNothing) {
    DebugLogger::IsLogger = false;
    Counted::copies = 0;
    // Zero copies at the end means that the switch is tested before the arguments are stored, not
    // just before the line is written.
    DebugLogger::Log(Counted{}, "x");
    DebugLogger::LogWarning(Counted{});
    DebugLogger::LogError(Counted{}, 1);
    DebugLoggerAccess::LogX(DebugLogger::LogLevel::Error, std::nullopt);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(Counted::copies, 0);
}

TEST_F(DebugLoggerTest, TimeStringUsesTheLocalZone) {
    EXPECT_EQ(DebugLoggerAccess::GetTimeString(), "2024/05/01|13:45:12 ");
    setenv("TZ", "UTC0", 1);
    tzset();
    EXPECT_EQ(DebugLoggerAccess::GetTimeString(), "2024/05/01|05:45:12 ");
    // TZ is still UTC0 here, so 05:45:12 plus 13 hours must read 18:45:12; a 12-hour format would
    // give 06:45:12.
    DebugLogger::SetClock([] { return std::chrono::system_clock::from_time_t(kStamp + 13 * 3600); });
    EXPECT_EQ(DebugLoggerAccess::GetTimeString(), "2024/05/01|18:45:12 ");  // 24-hour clock
}

TEST(DebugLoggerToLongString, Cases) {
    const std::vector<std::any> abc = {std::string("a"), std::string("b"), std::string("c")};
    // A null element brings its own comma whatever separator is asked for, so with "|" the list
    // prints as a|[NULL],c.
    const std::vector<std::any> withNull = {std::string("a"), std::any(), std::string("c")};
    const std::vector<std::any> trailingNull = {std::string("a"), std::any()};
    const std::vector<std::any> empty;
    struct Case {
        // The spans only view the vectors above, which therefore have to outlive the table.
        std::optional<std::span<const std::any>> list;
        std::string split;
        bool needLen;
        std::string expected;
    } cases[] = {
        {abc, ",", true, "<3|a,b,c>"},
        {abc, ",", false, "a,b,c"},
        {abc, "; ", false, "a; b; c"},
        {abc, "", false, "abc"},
        {withNull, ",", false, "a,[NULL],c"},
        {withNull, "|", true, "<3|a|[NULL],c>"},
        {trailingNull, "|", false, "a|[NULL]"},
        {trailingNull, "--", false, "a--[NULL"},  // as many characters go as the separator has
        {empty, ",", false, ""},
        {empty, ",", true, "<0|>"},
        {std::nullopt, ",", true, "<Null List>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DebugLoggerAccess::ToLongString(c.list, c.split, c.needLen), c.expected) << c.expected;
}

}  // namespace

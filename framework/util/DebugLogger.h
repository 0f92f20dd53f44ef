#pragma once
#include <algorithm>
#include <any>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/Export.h"
#include "engine/text/Enum.h"

namespace framework {

// The logging facade of the framework and the game code. A line reads
// "[Level]|yyyy/MM/dd|HH:mm:ss " + the values joined by ",", and goes to the engine's log
// channel of its level. With IsLogger off nothing is built: a call costs one test.
class TOMEVA_API DebugLogger {
public:
    enum class LogLevel : std::int32_t { Error = 0, Warning = 1, Debug = 2 };

    // The global switch; the boot controller turns it off in production. Atomic because code on
    // other threads (a Java UI-thread runnable, say) may log while the main thread flips it.
    static std::atomic<bool> IsLogger;

    DebugLogger() = default;

    template <class... T>
    static void Log(const T&... values) {
        if (!IsLogger) return;
        Emit(LogLevel::Debug, values...);
    }
    template <class... T>
    static void LogWarning(const T&... values) {
        if (!IsLogger) return;
        Emit(LogLevel::Warning, values...);
    }
    template <class... T>
    static void LogError(const T&... values) {
        if (!IsLogger) return;
        Emit(LogLevel::Error, values...);
    }

    // Replaces the clock that stamps lines (tests); an empty function restores the system clock.
    static void SetClock(std::function<std::chrono::system_clock::time_point()> clock);

private:
    friend struct DebugLoggerAccess;  // tests

    // Builds and writes one line (nothing when IsLogger is off). An empty std::any is a null
    // value; a missing list (nullopt) prints "<Null List>".
    static void LogX(LogLevel logLevel, std::optional<std::span<const std::any>> log);

    // The current local time as "yyyy/MM/dd|HH:mm:ss " (with the trailing space), or "NOW".
    static std::string GetTimeString();

    // The values' texts, each followed by `split`, the last `split` removed; a null value writes
    // "[NULL],". With needLen: "<" + count + "|" + text + ">". A missing list: "<Null List>".
    static std::string ToLongString(std::optional<std::span<const std::any>> self, std::string_view split,
                                    bool needLen);

    template <class V>
    struct IsOptional : std::false_type {};
    template <class V>
    struct IsOptional<std::optional<V>> : std::true_type {};
    template <class V>
    struct IsNullable : IsOptional<V> {};
    template <class V>
    struct IsNullable<std::shared_ptr<V>> : std::true_type {};
    template <class V, class D>
    struct IsNullable<std::unique_ptr<V, D>> : std::true_type {};

    template <class V>
    static std::any Box(const V& value) {
        using D = std::decay_t<V>;
        if constexpr (std::is_same_v<D, std::nullptr_t>) {
            return {};
        } else if constexpr (std::is_array_v<V>) {
            if constexpr (std::is_same_v<std::remove_cv_t<std::remove_extent_t<V>>, char>)
                return std::any(std::string(value, std::find(value, value + std::extent_v<V>, '\0')));
            else
                return std::any(static_cast<D>(value));
        } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
            // Copied into a string here, so that a null text pointer is caught and never read.
            return value ? std::any(std::string(value)) : std::any();
        } else if constexpr (std::is_same_v<D, std::any>) {
            return value;
        } else if constexpr (std::is_pointer_v<D>) {
            return value ? std::any(value) : std::any();
        } else if constexpr (std::is_enum_v<D>) {
            // Known to the text facility, so that it writes the member's name, or the number
            // when the enumeration has no names registered (never the type's name).
            engine::EnumInfoOf<D>();
            return std::any(value);
        } else if constexpr (IsNullable<D>::value) {
            // An empty smart pointer or optional is a null value, as a null reference is.
            if (!value) return {};
            if constexpr (IsOptional<D>::value)
                return Box(*value);
            else if constexpr (std::is_copy_constructible_v<D>)
                return std::any(value);
            else
                return std::any(value.get());  // a unique_ptr cannot be copied into the list
        } else {
            return std::any(value);
        }
    }

    template <class... T>
    static void Emit(LogLevel level, const T&... values) {
        const std::array<std::any, sizeof...(T)> list{Box(values)...};
        LogX(level, std::span<const std::any>(list.data(), list.size()));
    }
};

}  // namespace framework

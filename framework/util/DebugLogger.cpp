/*
 * Turns a list of boxed values into one stamped text line and passes it to the engine log. LogX
 * runs the job in order: level name, time, joined values, then the channel. The time comes from a
 * replaceable clock held in ClockHook, which SetClock fills and GetTimeString reads for each line.
 */
#include "framework/util/DebugLogger.h"

#include <algorithm>
#include <ctime>

#include "engine/core/Log.h"
#include "engine/text/ToString.h"

namespace framework {

std::atomic<bool> DebugLogger::IsLogger{true};

namespace {

using Clock = std::function<std::chrono::system_clock::time_point()>;

Clock& ClockHook() {
    static Clock* clock = new Clock();  // never destroyed: logging works during exit
    return *clock;
}

const char* LevelName(DebugLogger::LogLevel level) {
    switch (level) {
        case DebugLogger::LogLevel::Error: return "Error";
        case DebugLogger::LogLevel::Warning: return "Warning";
        case DebugLogger::LogLevel::Debug: return "Debug";
    }
    // Reached only by a number cast to LogLevel that matches no member.
    return "Debug";
}

}  // namespace

void DebugLogger::SetClock(std::function<std::chrono::system_clock::time_point()> clock) {
    ClockHook() = std::move(clock);
}

std::string DebugLogger::GetTimeString() {
    // An empty function, as before the first SetClock call, means the system clock.
    auto now = ClockHook() ? ClockHook()() : std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    if (!localtime_r(&t, &local)) return "NOW";
    char buf[64];
    size_t n = std::strftime(buf, sizeof buf, "%Y/%m/%d|%H:%M:%S ", &local);
    return n > 0 ? std::string(buf, n) : std::string("NOW");
}

std::string DebugLogger::ToLongString(std::optional<std::span<const std::any>> self, std::string_view split,
                                      bool needLen) {
    if (!self) return "<Null List>";
    std::string text;
    size_t count = 0;
    for (const std::any& value : *self) {
        ++count;
        if (!value.has_value()) {
            text += "[NULL],";  // always a comma, whatever the separator
            continue;
        }
        text += engine::ToString(value);
        text += split;
    }
    // Each value added its separator, so the last one is cut: 1 and a null joined by "," build
    // "1,[NULL]," and end as "1,[NULL]". std::min keeps the cut within the text.
    if (count > 0) text.erase(text.size() - std::min(split.size(), text.size()));
    if (needLen) text = "<" + std::to_string(count) + "|" + text + ">";
    return text;
}

void DebugLogger::LogX(LogLevel logLevel, std::optional<std::span<const std::any>> log) {
    if (!IsLogger) return;
    std::string line = "[";
    line += LevelName(logLevel);
    line += "]|";
    line += GetTimeString();
    line += ToLongString(log, ",", false);
    switch (logLevel) {
        case LogLevel::Error: engine::Log::Error(line); break;
        case LogLevel::Warning: engine::Log::Warning(line); break;
        // Debug lines go out on the Info channel.
        default: engine::Log::Info(line); break;
    }
}

}  // namespace framework

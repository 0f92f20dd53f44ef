#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/Export.h"

namespace engine {

enum class LogType { Info, Warning, Error };

// The engine's log channels. Every line goes to each registered sink; by default one sink writes
// to the terminal (stderr), turning the log viewer's colour markup into ANSI colours.
class TOMEVA_API Log {
public:
    using Sink = std::function<void(LogType, std::string_view)>;

    static void Info(std::string_view line);
    static void Warning(std::string_view line);
    static void Error(std::string_view line);
    static void Write(LogType type, std::string_view line);

    // Returns an id for RemoveSink. Sinks run on the thread that logs, under the log's lock.
    static std::uint64_t AddSink(Sink sink);
    static void RemoveSink(std::uint64_t id);

    // The terminal sink can be switched off (tests capture lines instead of printing them).
    static void SetTerminalEnabled(bool enabled);
    static bool IsTerminalEnabled();
    // Appends every line to this file as well; an empty path stops it.
    static void SetFile(const std::string& path);
};

// Rewrites "<color=#ff0000>x</color>" markup as ANSI colours, and drops other rich-text tags.
TOMEVA_API std::string MarkupToAnsi(std::string_view line, bool colours);

}  // namespace engine

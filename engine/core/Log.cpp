/*
 * Sends each line to stderr, then to an optional file, then to the registered sinks, all under one
 * mutex, so lines from several threads keep the same order everywhere. Only the terminal copy has
 * its markup converted; the file and the sinks get the line as logged.
 */
#include "engine/core/Log.h"

#include <cstdio>
#include <fstream>
#include <mutex>
#include <vector>
#include <unistd.h>

namespace engine {
namespace {

struct LogState {
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, Log::Sink>> sinks;
    // Starts at 1, which leaves 0 free to mean "no sink", as LogViewer uses it.
    std::uint64_t nextId = 1;
    bool terminal = true;
    std::ofstream file;
};

LogState& State() {
    static LogState* state = new LogState();  // never destroyed: logging works during exit
    return *state;
}

const char* Prefix(LogType type) {
    switch (type) {
        case LogType::Warning: return "warning: ";
        case LogType::Error: return "error: ";
        default: return "";
    }
}

// "#rrggbb" to the nearest of the 8 basic ANSI colours.
int AnsiColour(std::string_view hex) {
    // Anything but "#rrggbb", a colour name for instance, falls back to 37, white.
    if (hex.size() < 7 || hex[0] != '#') return 37;
    auto channel = [&](size_t at) { return std::stoi(std::string(hex.substr(at, 2)), nullptr, 16) >= 0x80; };
    try {
        // ANSI adds 1 for red, 2 for green and 4 for blue: "#ff8000" has red and green at 0x80 or
        // more, giving 33, yellow.
        return 30 + (channel(1) ? 1 : 0) + (channel(3) ? 2 : 0) + (channel(5) ? 4 : 0);
    } catch (...) {
        return 37;
    }
}

}  // namespace

std::string MarkupToAnsi(std::string_view line, bool colours) {
    std::string out;
    out.reserve(line.size());
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == '<') {
            size_t end = line.find('>', i);
            if (end != std::string_view::npos) {
                std::string_view tag = line.substr(i + 1, end - i - 1);
                // Unknown tags stay as text. In "<<b>" the first '<' yields the tag "<b", so it is
                // copied and the scan then meets "<b>" and drops it.
                bool known = tag.starts_with("color=") || tag == "/color" || tag == "b" || tag == "/b" ||
                             tag == "i" || tag == "/i" || tag.starts_with("size=") || tag == "/size";
                if (known) {
                    if (colours && tag.starts_with("color="))
                        out += "\x1b[" + std::to_string(AnsiColour(tag.substr(6))) + "m";
                    else if (colours && tag == "/color")
                        out += "\x1b[0m";
                    i = end + 1;
                    continue;
                }
            }
        }
        out += line[i++];
    }
    return out;
}

void Log::Info(std::string_view line) { Write(LogType::Info, line); }
void Log::Warning(std::string_view line) { Write(LogType::Warning, line); }
void Log::Error(std::string_view line) { Write(LogType::Error, line); }

void Log::Write(LogType type, std::string_view line) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.terminal) {
        // Asked once, on the first terminal write, and kept for the rest of the run.
        static const bool tty = isatty(STDERR_FILENO);
        std::string text = std::string(Prefix(type)) + MarkupToAnsi(line, tty) + "\n";
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
    if (s.file.is_open()) {
        s.file << Prefix(type) << line << '\n';
        s.file.flush();
    }
    // The lock is still held and is not recursive, so a sink must not call Log itself.
    for (auto& [id, sink] : s.sinks) sink(type, line);
}

std::uint64_t Log::AddSink(Sink sink) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    s.sinks.emplace_back(s.nextId, std::move(sink));
    return s.nextId++;
}

void Log::RemoveSink(std::uint64_t id) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    std::erase_if(s.sinks, [id](auto& entry) { return entry.first == id; });
}

void Log::SetTerminalEnabled(bool enabled) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    s.terminal = enabled;
}

bool Log::IsTerminalEnabled() {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    return s.terminal;
}

void Log::SetFile(const std::string& path) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    // An ofstream that is already open refuses to open another file, so the old one is closed
    // first.
    if (s.file.is_open()) s.file.close();
    if (!path.empty()) s.file.open(path, std::ios::app);
}

}  // namespace engine

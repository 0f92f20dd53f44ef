#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/Log.h"

namespace testing_support {

// Captures every log line while alive and keeps the terminal quiet, so tests can assert on
// expected error lines without printing them.
class LogCapture {
public:
    struct Line {
        engine::LogType type;
        std::string text;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> Lines() const;
    std::vector<std::string> Texts() const;
    std::vector<std::string> Texts(engine::LogType type) const;
    // True when some captured line contains `fragment`.
    bool Contains(const std::string& fragment) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    std::uint64_t sink_ = 0;
    bool terminalWas_ = true;
};

}  // namespace testing_support

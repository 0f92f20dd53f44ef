/*
 * Collects log lines through a sink registered with engine::Log, which appends a copy of each line
 * to lines_ under mutex_. The reading methods take the same lock and return copies or a bool, so
 * results stay valid while other threads log. The terminal setting is saved at construction and
 * put back at destruction.
 */
#include "tests/support/LogCapture.h"

namespace testing_support {

LogCapture::LogCapture() {
    terminalWas_ = engine::Log::IsTerminalEnabled();
    engine::Log::SetTerminalEnabled(false);
    sink_ = engine::Log::AddSink([this](engine::LogType type, std::string_view text) {
        std::lock_guard lock(mutex_);
        lines_.push_back({type, std::string(text)});
    });
}

LogCapture::~LogCapture() {
    // The sink's lambda holds this, so it is unregistered before mutex_ and lines_ are destroyed.
    engine::Log::RemoveSink(sink_);
    engine::Log::SetTerminalEnabled(terminalWas_);
}

std::vector<LogCapture::Line> LogCapture::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> LogCapture::Texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (auto& l : lines_) out.push_back(l.text);
    return out;
}

std::vector<std::string> LogCapture::Texts(engine::LogType type) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (auto& l : lines_)
        if (l.type == type) out.push_back(l.text);
    return out;
}

bool LogCapture::Contains(const std::string& fragment) const {
    std::lock_guard lock(mutex_);
    for (auto& l : lines_)
        if (l.text.find(fragment) != std::string::npos) return true;
    return false;
}

void LogCapture::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace testing_support

#include "engine/core/LogViewer.h"

#include "engine/core/ComponentRegistry.h"

namespace engine {

namespace {
const ComponentRegistration kLogViewer = ComponentRegistry::Register<LogViewer>("LogViewer");
}  // namespace

LogViewer::LogViewer(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

// A viewer destroyed while enabled gets OnDisable first; this covers one never taken down.
LogViewer::~LogViewer() { Listen(false); }

void LogViewer::OnEnable() { Listen(true); }
void LogViewer::OnDisable() { Listen(false); }

void LogViewer::Listen(bool on) {
    if (on && !sink_) {
        sink_ = Log::AddSink([this](LogType type, std::string_view text) {
            std::lock_guard lock(mutex_);
            if (lines_.size() == capacity_) lines_.pop_front();
            lines_.push_back({type, std::string(text)});
        });
    } else if (!on && sink_) {
        Log::RemoveSink(sink_);  // under the log's lock: no sink call runs past this
        sink_ = 0;
    }
}

std::vector<LogViewer::Line> LogViewer::Lines() const {
    std::lock_guard lock(mutex_);
    return {lines_.begin(), lines_.end()};
}

void LogViewer::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace engine

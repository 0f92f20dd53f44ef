#include "engine/core/LogViewer.h"

#include "engine/core/ComponentRegistry.h"

namespace engine {

namespace {
const ComponentRegistration kLogViewer = ComponentRegistry::Register<LogViewer>("LogViewer");
// The text cut to LogViewer::kMaxLineBytes, never inside a UTF-8 sequence.
std::string Kept(std::string_view text) {
    if (text.size() <= LogViewer::kMaxLineBytes) return std::string(text);
    std::size_t cut = LogViewer::kMaxLineBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "\xE2\x80\xA6";  // …
}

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
            lines_.push_back({type, Kept(text)});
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

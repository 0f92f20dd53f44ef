#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "engine/Export.h"
#include "engine/core/Component.h"
#include "engine/core/Log.h"

namespace engine {

// The in-game log viewer: while enabled it keeps the latest log lines (a bounded ring, oldest
// dropped first) for the screen to show. Disabled, it neither listens nor keeps new lines.
class TOMEVA_API LogViewer : public Component {
public:
    struct Line {
        LogType type;
        std::string text;  // as logged, colour markup included
    };

    // A kept line is cut to this many bytes (at a character boundary, "…" added): the screen
    // shows a few hundred characters, and 200 lines of a megabyte each would be 200 MB.
    static constexpr std::size_t kMaxLineBytes = 4096;

    explicit LogViewer(std::size_t capacity = 200);
    ~LogViewer() override;

    std::size_t capacity() const { return capacity_; }
    // The kept lines, oldest first.
    std::vector<Line> Lines() const;
    void Clear();
    std::string TypeName() const override { return "LogViewer"; }

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    void Listen(bool on);

    const std::size_t capacity_;
    mutable std::mutex mutex_;  // sinks run on whichever thread logs
    std::deque<Line> lines_;
    std::uint64_t sink_ = 0;
};

}  // namespace engine

#pragma once
// The progress of a long content build: on a terminal one live line rewritten in place, else a
// plain line now and then (logs of build machines keep every line).
#include <chrono>
#include <cstddef>
#include <ostream>

namespace tomeva::content {

class BuildProgress {
public:
    // `live`: the stream is a terminal. `every`: the least time between two lines (live lines
    // are rewritten more often than plain ones are added; see the defaults in main).
    BuildProgress(std::ostream& out, bool live, std::chrono::milliseconds every);
    // `done` of `total` items are packed.
    void Update(std::size_t done, std::size_t total);
    // Ends the live line, so what follows starts on a line of its own.
    void Finish();

private:
    std::ostream& out_;
    bool live_;
    std::chrono::milliseconds every_;
    std::chrono::steady_clock::time_point last_{};
    bool started_ = false, open_ = false;  // open_: a line was shown
};

}  // namespace tomeva::content

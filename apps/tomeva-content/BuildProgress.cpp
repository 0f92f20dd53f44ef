#include "apps/tomeva-content/BuildProgress.h"

#include <string>

namespace tomeva::content {

BuildProgress::BuildProgress(std::ostream& out, bool live, std::chrono::milliseconds every)
    : out_(out), live_(live), every_(every) {}

void BuildProgress::Update(std::size_t done, std::size_t total) {
    const auto now = std::chrono::steady_clock::now();
    // A live line shows at once; a plain log gets no line for a build that is over before the
    // first interval, and then its last line only after earlier ones.
    const bool due = started_ ? now - last_ >= every_ : live_;
    if (!started_) started_ = true, last_ = now;
    if (!due && !(done >= total && open_)) return;
    last_ = now;
    const unsigned percent = total ? static_cast<unsigned>(done * 100 / total) : 100;
    const std::string text = "packing: " + std::to_string(done) + "/" + std::to_string(total) + " items (" +
                             std::to_string(percent) + "%)";
    if (live_) out_ << "\r\x1b[K" << text << std::flush;  // \x1b[K clears what a longer line left
    else out_ << text << "\n" << std::flush;
    open_ = true;
}

void BuildProgress::Finish() {
    if (live_ && open_) out_ << "\n" << std::flush;
    open_ = false;
}

}  // namespace tomeva::content

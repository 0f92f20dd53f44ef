/*
 * Turns per-frame snapshots of the launcher into terminal output, writing only what differs from
 * what was last shown. Draw handles the tip and error line first, then the bar, which is either
 * rewritten in place or held in pending_ until it is due. Full lines pass through WriteLine, which
 * wipes the live bar first so the two never share a row. Finish belongs after the last Draw, since
 * it releases the held line.
 */
#include "TerminalLauncher.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace player {

TerminalLauncher::TerminalLauncher(std::FILE* out, bool live, int plainEvery)
    : out_(out), live_(live), plainEvery_(std::max(1, plainEvery)) {}

std::string TerminalLauncher::BarLine(const LauncherSnapshot& s, int width) {
    // A NaN would pass through clamp unchanged, so non-finite values become 0 first; the range
    // also keeps width - done from going negative. With width 24, a fill of 0.38 gives 9 '#' and
    // 15 '-'.
    float fill = std::clamp(std::isfinite(s.fill) ? s.fill : 0.0f, 0.0f, 1.0f);
    int done = static_cast<int>(std::lround(fill * static_cast<float>(width)));
    std::string line = "[" + std::string(done, '#') + std::string(width - done, '-') + "] ";
    std::string percent = s.percent;
    if (percent.size() < 4) percent.insert(0, 4 - percent.size(), ' ');
    line += percent;
    if (!s.stage.empty()) line += "  " + s.stage;
    if (!s.version.empty()) line += "  " + s.version;
    return line;
}

void TerminalLauncher::ClearLive() {
    if (live_ && !liveShown_.empty()) {
        std::fputs("\r\x1b[K", out_);
        // Forgetting the erased bar makes the next visible Draw paint it again, even if its text
        // is unchanged.
        liveShown_.clear();
    }
}

void TerminalLauncher::WriteLine(const std::string& line) {
    ClearLive();
    std::fputs(line.c_str(), out_);
    std::fputc('\n', out_);
}

void TerminalLauncher::Note(const std::string& line) {
    WriteLine(line);
    std::fflush(out_);
}

void TerminalLauncher::Draw(const LauncherSnapshot& s) {
    bool wrote = false;
    if (s.tipShown && s.tip != tipShown_) {
        // The held bar line is older than the tip, so it goes out first to keep the output in
        // order.
        if (!pending_.empty()) WriteLine(std::exchange(pending_, {}));
        WriteLine("tip: " + s.tip + (s.tipInstalls ? "  [button: download the new package]" : "  [button: quit]"));
        tipShown_ = s.tip;
        wrote = true;
    }
    // Once hidden, the same tip counts as new when it reappears.
    if (!s.tipShown) tipShown_.clear();
    if (s.errorShown && s.error != errorShown_) {
        if (!pending_.empty()) WriteLine(std::exchange(pending_, {}));
        WriteLine("error: " + s.error);
        errorShown_ = s.error;
        wrote = true;
    }
    if (!s.errorShown) errorShown_.clear();
    if (s.visible) {
        std::string line = BarLine(s);
        if (live_) {
            if (line != liveShown_) {
                std::fputs(("\r\x1b[K" + line).c_str(), out_);
                liveShown_ = line;
                wrote = true;
            }
        } else if (line != lastPrinted_) {
            // A new stage or version is written at once; the bar's tween and the download's
            // growing percentage only every plainEvery_ draws.
            // The first line with a detail counts as new too.
            const std::size_t detail = s.stage.find(": ");
            // "Load: 45%" with version "v1" gives "v1|Load:", while plain "Load" gives "v1|Load";
            // the trailing colon marks a stage with a detail.
            std::string key = s.version + "|" + s.stage.substr(0, detail) + (detail == std::string::npos ? "" : ":");
            // Only draws whose line differs from the last printed one are counted.
            ++drawsSincePrint_;
            if (key != lastKey_ || drawsSincePrint_ >= plainEvery_) {
                // The download's last percentage is worth a line before the next stage's.
                if (key != lastKey_ && !pending_.empty() && !lastKey_.empty() && lastKey_.back() == ':') WriteLine(pending_);
                WriteLine(line);
                lastPrinted_ = line;
                lastKey_ = key;
                pending_.clear();
                drawsSincePrint_ = 0;
                wrote = true;
            } else {
                pending_ = line;
            }
        }
    }
    if (wrote) std::fflush(out_);
}

void TerminalLauncher::Finish() {
    if (!pending_.empty()) WriteLine(std::exchange(pending_, {}));
    if (live_ && !liveShown_.empty()) {
        // The newline leaves the final bar on screen, where ClearLive would erase it.
        std::fputc('\n', out_);
        liveShown_.clear();
    }
    std::fflush(out_);
}

}  // namespace player

#pragma once
#include <cstdio>
#include <string>

namespace player {

// What the launcher screen shows at one moment.
struct LauncherSnapshot {
    bool visible = false;     // the launcher screen exists and is active
    std::string stage;        // the description line ("开始更新资源...: 45.67%")
    float fill = 0;           // the main bar, 0 to 1
    std::string percent;      // the bar's percentage text ("38%")
    std::string version;      // "version:1.1.0"
    bool tipShown = false;
    std::string tip;          // the tip panel's text
    bool tipInstalls = false;  // the tip's button downloads a new package here (else it quits)
    bool errorShown = false;
    std::string error;        // the boot screen's error line, in full
};

// Draws the launcher in a terminal. On a terminal (`live`) the bar is one line that rewrites
// itself; otherwise it is written as plain lines: one at each change of stage or version, and for
// the moving bar and the download's growing percentage at most one every `plainEvery` draws. Tips and
// the error line are always written in full on lines of their own.
class TerminalLauncher {
public:
    TerminalLauncher(std::FILE* out, bool live, int plainEvery = 15);

    // Called once per frame with the screen's state.
    void Draw(const LauncherSnapshot& s);
    // Writes what is still pending and ends the live line.
    void Finish();
    // A line of the player's own (kept apart from the live line).
    void Note(const std::string& line);

    // The bar line for a snapshot: "[#####-----------]  38%  <stage>  <version>".
    static std::string BarLine(const LauncherSnapshot& s, int width = 24);

private:
    void ClearLive();
    void WriteLine(const std::string& line);

    std::FILE* out_;
    bool live_;
    int plainEvery_;
    std::string liveShown_;    // the live line on screen now ("" when none)
    std::string lastPrinted_;  // the last bar line written (plain mode)
    std::string lastKey_;      // version and stage text before ": " of that line
    std::string pending_;      // a bar line not yet written (plain mode)
    int drawsSincePrint_ = 0;
    std::string tipShown_, errorShown_;
};

}  // namespace player

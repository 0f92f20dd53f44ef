#pragma once
#include <optional>
#include <string>
#include <vector>

namespace player {

// Exit statuses of the player.
enum ExitCode {
    kExitStarted = 0,   // the game module started and the player quit
    kExitTip = 2,       // the boot stopped on a launcher tip
    kExitError = 3,     // the boot stopped on the error line
    kExitTimeout = 4,   // --quit-after ran out before any of these
    kExitNoGame = 5,    // headless: the boot ended without a game, a tip or the error line
    kExitUsage = 64,    // a command line it cannot use
};

struct PlayerOptions {
    std::optional<std::string> contentUrl;  // --content-url; none: the embedded loopback server
    std::string contentDir;                 // --content-dir; what the embedded server serves
    std::optional<std::string> dataDir;     // --data-dir; none: the user's data folder
    std::optional<std::string> appVersion;  // --app-version X.Y.Z
    bool prod = true;                       // --prod / --dev
    bool headless = false;                  // --headless
    std::optional<double> quitAfter;        // --quit-after SECONDS, from launch
    std::optional<double> linger;           // --linger SECONDS, after the game started
    std::optional<std::string> trustedKey;  // --trusted-key FILE
    std::optional<std::string> screenshot;  // --screenshot FILE (PNG)
    std::optional<double> screenshotAt;     // --screenshot-at SECONDS, from launch; none: at the end
    bool help = false;                      // --help
};

struct ParseResult {
    std::optional<PlayerOptions> options;  // none: `error` says why
    std::string error;
};

// Reads the command line (argv[0] excluded). `defaultContentDir` is the sample content the
// embedded server serves when --content-dir is not given.
ParseResult ParseCommandLine(const std::vector<std::string>& args, const std::string& defaultContentDir);

// The --help text.
std::string UsageText();

}  // namespace player

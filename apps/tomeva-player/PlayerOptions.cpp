/*
 * Turns the argument list into a PlayerOptions in one left-to-right pass, and holds the help text
 * that describes the same options. Parsing only fills in values: it opens no file, creates no
 * folder and contacts no server, so a path or URL accepted here may still fail when used. The
 * first bad argument ends the pass and returns a message with no options; a full pass returns the
 * options with an empty message. When an option is repeated, its last value wins.
 */
#include "PlayerOptions.h"

#include "engine/content/ContentVersion.h"

#include <cmath>
#include <cstdlib>

namespace player {


// Written by hand, separately from the parser: a new or changed option must be edited both here
// and in ParseCommandLine.
std::string UsageText() {
    return "usage: tomeva-player [options]\n"
           "\n"
           "Boots the game through the framework: a cold update from the content server, or the\n"
           "cached start when the device already holds current content. With no options it serves\n"
           "the sample content from an embedded server on loopback.\n"
           "\n"
           "  --content-url URL    content server base URL (default: the embedded server's /bundles)\n"
           "  --content-dir DIR    folder the embedded server serves (default: the build's sample-content)\n"
           "  --data-dir DIR       where the player keeps its files (default: the user's data folder)\n"
           "  --app-version X.Y.Z  the application version to report\n"
           "  --prod | --dev       production build (no log lines, engine warnings included: only the\n"
           "                       launcher, tips, the error line and the outcome; the default) or development build\n"
           "  --headless           no window; the launcher is drawn in the terminal (also without a display)\n"
           "  --quit-after SECONDS quit this long after launch (instead of 2 s after the game started)\n"
           "  --linger SECONDS     quit this long after the game started (default 2, or --quit-after)\n"
           "  --trusted-key FILE   public key content catalogs must be signed with (default: the build's sample key)\n"
           "  --screenshot FILE    write the screen as a PNG file (also headless); the player stays\n"
           "                       until it has taken it (--quit-after still ends it)\n"
           "  --screenshot-at SECONDS  when to take it, from launch (default: as the player quits)\n"
           "  --help               this text\n"
           "\n"
           "Exit status: 0 the game started; 2 the boot stopped on a launcher tip; 3 it stopped on\n"
           "the error line; 4 --quit-after ran out (or the window was closed) first; 5 headless, the boot\n"
           "ended without starting a game (the module has no entry, or its content did not come);\n"
           "64 a bad command line (also a --trusted-key file that cannot be read).\n"
           "With a display (DISPLAY or WAYLAND_DISPLAY) the player shows a window unless --headless is\n"
           "given; the window stays open on a tip or the error line until it is closed or the tip's\n"
           "button is pressed, and after the game started until it is closed (or --linger/--quit-after).\n";
}

// Parsing starts at args[0], so the program name must not be in the list; it would be refused as
// an unknown option.
ParseResult ParseCommandLine(const std::vector<std::string>& args, const std::string& defaultContentDir) {
    PlayerOptions o;
    o.contentDir = defaultContentDir;
    auto fail = [](std::string why) { return ParseResult{std::nullopt, std::move(why)}; };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument and moves i onto it, so the loop does not read the value as an
        // option. A missing or empty value fails, but a leading dash is not checked: "--data-dir
        // --headless" stores "--headless" as the folder. The reference arg still names the option
        // afterwards, which the comparisons and messages below rely on.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size() || args[i + 1].empty()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on after this, so "--help --bogus" still returns an error.
            o.help = true;
        } else if (arg == "--prod") {
            o.prod = true;
        } else if (arg == "--dev") {
            o.prod = false;
        } else if (arg == "--headless") {
            o.headless = true;
        } else if (arg == "--content-url" || arg == "--content-dir" || arg == "--data-dir" ||
                   arg == "--app-version" || arg == "--trusted-key" || arg == "--quit-after" || arg == "--linger" ||
                   arg == "--screenshot" || arg == "--screenshot-at") {
            if (!value(v)) return fail("option " + arg + " needs a value");
            if (arg == "--content-url") {
                if (v.rfind("http://", 0) != 0 && v.rfind("https://", 0) != 0)
                    return fail("--content-url must be an http:// or https:// URL: " + v);
                while (v.size() > 1 && v.back() == '/') v.pop_back();
                o.contentUrl = v;
            } else if (arg == "--content-dir") {
                o.contentDir = v;
            } else if (arg == "--data-dir") {
                o.dataDir = v;
            } else if (arg == "--app-version") {
                if (!engine::content::IsContentVersion(v)) return fail("--app-version takes X.Y.Z (three whole numbers), not " + v);
                o.appVersion = v;
            } else if (arg == "--trusted-key") {
                o.trustedKey = v;
            } else if (arg == "--screenshot") {
                o.screenshot = v;
            } else {
                // The three options in seconds end up here, as would any option added to the list
                // above without its own branch.
                char* end = nullptr;
                double seconds = std::strtod(v.c_str(), &end);
                // The whole text must be one number: "abc" leaves end at the start, "5s" leaves it
                // on the "s". "inf", "nan" and an overflowing "1e999" fail isfinite; zero is
                // accepted.
                if (end == v.c_str() || *end != '\0' || !std::isfinite(seconds) || seconds < 0)
                    return fail(arg + " needs a number of seconds, not " + v);
                (arg == "--linger" ? o.linger : arg == "--quit-after" ? o.quitAfter : o.screenshotAt) = seconds;
            }
        } else {
            return fail("unknown option " + arg);
        }
    }
    // Checked after the loop so that the two options may come in either order.
    if (o.screenshotAt && !o.screenshot) return fail("--screenshot-at needs --screenshot FILE");
    return {o, ""};
}

}  // namespace player

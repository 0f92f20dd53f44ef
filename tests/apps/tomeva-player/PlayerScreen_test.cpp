// The player's picture: a headless screenshot, and its window on a real X server (Xvfb) with a
// click fed through X (xdotool) as a person's mouse would.
#include <gtest/gtest.h>

#ifdef TOMEVA_TEST_HAVE_X11
#include <X11/Xlib.h>
// Xlib's macros that collide with names used below.
#undef None
#undef Status
#undef Bool
#undef True
#undef False
#endif

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "apps/tomeva-content/server/ContentServer.h"
#include "engine/core/Image.h"
#include "engine/loader/MetadataImage.h"
#include "tests/apps/tomeva-player/PlayerProcess.h"
#include "tests/apps/tomeva-player/PublishedContent.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using player_test::ReadText;
using player_test::Tool;
using tomeva::content::Fault;

namespace {

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool Near(Rgb o, int tolerance = 12) const {
        return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance && std::abs(b - o.b) <= tolerance;
    }
};
std::ostream& operator<<(std::ostream& out, Rgb c) { return out << "rgb(" << c.r << "," << c.g << "," << c.b << ")"; }

// Colours of the launcher's look, where the test probes them (x, y from the top-left of a
// 1280 by 720 screen).
constexpr int kButtonX = 540, kButtonY = 470;  // the tip's button, left of its label
const Rgb kButton{56, 143, 255};
constexpr int kBarX = 200, kBarY = 660;  // the start of the main bar's fill
const Rgb kBarFill{64, 217, 255};

// Pixel probes of a picture.
class Picture {
public:
    virtual ~Picture() = default;
    virtual Rgb At(int x, int y) const = 0;
};

class PngPicture : public Picture {
public:
    explicit PngPicture(std::shared_ptr<engine::Texture2D> t) : t_(std::move(t)) {}
    Rgb At(int x, int y) const override {
        const auto& p = t_->pixels();
        std::size_t i = (static_cast<std::size_t>(y) * t_->width() + x) * 4;
        return {p[i], p[i + 1], p[i + 2]};
    }

private:
    std::shared_ptr<engine::Texture2D> t_;
};

// The screen of an Xvfb started with -fbdir: an XWD image the server keeps up to date.
class XwdPicture : public Picture {
public:
    explicit XwdPicture(const fs::path& file) {
        std::string d = ReadText(file);
        if (d.size() < 100) return;
        auto field = [&](int i) {
            const auto* b = reinterpret_cast<const unsigned char*>(d.data()) + i * 4;
            return static_cast<std::uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
        };
        const std::uint32_t headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7),
                            bitsPerPixel = field(11), bytesPerLine = field(12), ncolors = field(19);
        if (bitsPerPixel != 32 || byteOrder != 0) return;  // what Xvfb -screen WxHx24 writes here
        const std::size_t offset = headerSize + ncolors * 12;
        if (d.size() < offset + static_cast<std::size_t>(bytesPerLine) * height) return;
        width_ = static_cast<int>(width);
        height_ = static_cast<int>(height);
        stride_ = bytesPerLine;
        pixels_ = d.substr(offset);
    }
    bool ok() const { return width_ > 0; }
    Rgb At(int x, int y) const override {
        const auto* p = reinterpret_cast<const unsigned char*>(pixels_.data()) + static_cast<std::size_t>(y) * stride_ + x * 4;
        return {p[2], p[1], p[0]};  // 0x00RRGGBB, least significant byte first
    }

private:
    int width_ = 0, height_ = 0;
    std::size_t stride_ = 0;
    std::string pixels_;
};

// An X server of our own on a free display, 1280 by 720, its screen mirrored into a file.
class Xvfb {
public:
    Xvfb() {
        int fd[2];
        if (pipe(fd) != 0) return;
        std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fd[1]), "-screen", "0", "1280x720x24",
                                         "-fbdir", dir_.Str(), "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fd[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fd[1]);
        if (rc != 0) {
            pid_ = 0;
            close(fd[0]);
            return;
        }
        // The server writes its display number once it takes connections.
        std::string number;
        pollfd p{fd[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 20000) > 0 && read(fd[0], &c, 1) == 1 && c != '\n') number += c;
        close(fd[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }
    XwdPicture Screen() const { return XwdPicture(dir_.Path() / "Xvfb_screen0"); }
    // Runs an X client (xdotool) on this display; its exit status.
    int Run(const std::string& command) const { return std::system(("DISPLAY=" + display_ + " " + command).c_str()); }

private:
    testing_support::TempDir dir_;
    pid_t pid_ = 0;
    std::string display_;
};

// The player as a background process on a display, its output collected in a file.
class PlayerProcess {
public:
    PlayerProcess(const std::vector<std::string>& args, const std::string& display, const fs::path& log) : log_(log) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).rfind("DISPLAY=", 0) != 0 && std::string_view(*e).rfind("WAYLAND_DISPLAY=", 0) != 0)
                env.emplace_back(*e);
        env.push_back("DISPLAY=" + display);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> all = testing_support::BuiltProgramArgv(TOMEVA_PLAYER, args);
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~PlayerProcess() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Running() {
        if (pid_ <= 0 || exited_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return !exited_;
    }
    // Waits for the exit (the player's own --quit-after bounds it); the exit status.
    int Wait() {
        if (pid_ > 0 && !exited_) {
            int status = 0;
            waitpid(pid_, &status, 0);
            exited_ = true;
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return exitCode_;
    }
    std::string Output() const { return ReadText(log_); }

private:
    fs::path log_;
    pid_t pid_ = 0;
    bool exited_ = false;
    int exitCode_ = -1;
};

class PlayerScreenTest : public player_test::PublishedContentTest {
protected:
    testing_support::TempDir work;

    void SetUp() override {
        PublishedContentTest::SetUp();
        if (!HasFatalFailure()) Publish("good");
    }
    std::vector<std::string> Args(std::vector<std::string> extra) const {
        std::vector<std::string> args = {"--content-url", server.BaseUrl(), "--data-dir", data.Str(), "--trusted-key",
                                         TrustedKey(), "--app-version", "1.1.0", "--quit-after", "30"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    void NoConfiguration() { server.SetFault("/bundles/VersionInfo.json", Fault::Status(404, "")); }
    // Slow bundles, so that the download is on the screen for a while.
    void SlowDownload() {
        for (auto& e : fs::directory_iterator(published.Path() / "downLoadAndroid/bundles"))
            server.SetFault("/bundles/downLoadAndroid/bundles/" + e.path().filename().string(), Fault::Delay(400));
    }
    // Polls the screen until `seen` holds, while the player runs (at most ~20 s, so that a broken
    // window fails the test instead of hanging it).
    static bool WaitForScreen(const Xvfb& x, PlayerProcess& player, const std::function<bool(const Picture&)>& seen) {
        for (int i = 0; i < 400 && player.Running(); ++i) {
            XwdPicture screen = x.Screen();
            if (screen.ok() && seen(screen)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

TEST_F(PlayerScreenTest, AHeadlessScreenshotShowsTheTipAsTheWindowWould) {
    NoConfiguration();
    const fs::path shot = work.Path() / "tip.png";
    player_test::PlayerRun run = player_test::RunPlayer(Args({"--headless", "--screenshot", shot.string(), "--screenshot-at", "0.5"}));
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_TRUE(run.Printed("screenshot " + shot.string())) << run.output;
    std::string bytes = ReadText(shot);
    auto texture = engine::LoadImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_NE(texture, nullptr) << "not a PNG";
    EXPECT_EQ(texture->width(), 1280);
    EXPECT_EQ(texture->height(), 720);
    PngPicture picture(texture);
    EXPECT_TRUE(picture.At(kButtonX, kButtonY).Near(kButton)) << picture.At(kButtonX, kButtonY);
    // Around the box the screen is dimmed: darker than the backdrop's darkest blue.
    Rgb corner = picture.At(20, 20);
    EXPECT_LT(corner.r + corner.g + corner.b, 3 * 30) << corner;
}

// The error line has a band of its own on the launcher: a boot that ends on it (a module whose
// entry throws) shows the very same screen as one whose module started, except inside that band.
TEST_F(PlayerScreenTest, TheErrorLineKeepsToItsBandAndLeavesTheLauncherAsItWas) {
    struct Shot {
        const char* module;
        int exitCode;
        std::shared_ptr<engine::Texture2D> picture;
    };
    Shot shots[] = {{"good", 0, nullptr}, {"throws", 3, nullptr}};
    for (Shot& shot : shots) {
        SCOPED_TRACE(shot.module);
        Publish(shot.module);
        fs::remove_all(data.Path());
        fs::create_directories(data.Path());
        const fs::path file = work.Path() / (std::string(shot.module) + ".png");
        // At 2 s the launcher's bar has long come to rest at the cold update's end.
        player_test::PlayerRun run =
            player_test::RunPlayer(Args({"--headless", "--linger", "0", "--screenshot", file.string(), "--screenshot-at", "2"}));
        ASSERT_EQ(run.exitCode, shot.exitCode) << run.output;
        std::string bytes = ReadText(file);
        shot.picture = engine::LoadImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ASSERT_NE(shot.picture, nullptr) << run.output;
    }
    EXPECT_TRUE(ReadText(work.Path() / "throws.png").size() > 0);

    // The band (pixels from the top-left): the middle of the screen between the launcher's
    // subtitle and its stage text.
    const int left = 40, right = 1240, top = 360, bottom = 582;
    PngPicture good(shots[0].picture), failed(shots[1].picture);
    int changedOutside = 0, changedInside = 0, inkBelowTop = 0;
    std::string firstOutside;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280; ++x) {
            const bool differs = !good.At(x, y).Near(failed.At(x, y), 0);
            const bool inside = x >= left && x < right && y >= top && y < bottom;
            if (!differs) continue;
            if (inside) {
                ++changedInside;
                inkBelowTop += y >= top + 100;
            } else if (changedOutside++ == 0) {
                firstOutside = std::to_string(x) + "," + std::to_string(y);
            }
        }
    EXPECT_EQ(changedOutside, 0) << "the error line reaches out of its band, first at " << firstOutside;
    EXPECT_GT(changedInside, 500) << "the error's text is in the band";
    EXPECT_GT(inkBelowTop, 0) << "the call trace fills the band down";
}

TEST_F(PlayerScreenTest, AScreenshotTimeThePlayerNeverReachesWritesNothing) {
    NoConfiguration();
    const fs::path shot = work.Path() / "never.png";
    player_test::PlayerRun run = player_test::RunPlayer(
        Args({"--headless", "--screenshot", shot.string(), "--screenshot-at", "60", "--quit-after", "0.5"}));
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_TRUE(run.Printed("no screenshot: the player quit before")) << run.output;
    EXPECT_FALSE(fs::exists(shot));
}

TEST_F(PlayerScreenTest, TheWindowShowsTheColdUpdateAndItsTipButtonTakesAClick) {
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start (scripts/setup.sh installs xvfb)";
    ASSERT_EQ(x.Run("xdotool version > /dev/null"), 0) << "no xdotool (scripts/setup.sh installs it)";

    {  // A cold update: the window shows the download's bar moving, then the game starts.
        SlowDownload();
        PlayerProcess player(Args({"--linger", "0"}), x.display(), work.Path() / "update.log");
        EXPECT_TRUE(WaitForScreen(x, player, [](const Picture& s) { return s.At(kBarX, kBarY).Near(kBarFill); }))
            << "the bar never showed in the window\n" << player.Output();
        EXPECT_EQ(player.Wait(), 0) << player.Output();
        EXPECT_NE(player.Output().find("game module started after the cold update"), std::string::npos) << player.Output();
        server.ClearFaults();
    }
    {  // No configuration: the tip waits in the window until its button is clicked.
        fs::remove_all(data.Path());
        fs::create_directories(data.Path());
        NoConfiguration();
        PlayerProcess player(Args({}), x.display(), work.Path() / "tip.log");
        ASSERT_TRUE(WaitForScreen(x, player, [](const Picture& s) { return s.At(kButtonX, kButtonY).Near(kButton); }))
            << "the tip never showed in the window\n" << player.Output();
        EXPECT_TRUE(player.Running()) << "a window keeps the tip up for a person to read";
        // The button's middle, where its label and the tip's (empty) percentage lie over it.
        EXPECT_EQ(x.Run("xdotool mousemove 640 480 click 1"), 0);
        EXPECT_EQ(player.Wait(), 2) << player.Output();
        EXPECT_NE(player.Output().find("the tip's button closed the player"), std::string::npos) << player.Output();
    }
}

#ifdef TOMEVA_TEST_HAVE_X11
// Another X client destroys the window named `title` on `display` (what a window manager or a
// user's xkill-like tool may do); false when no such window is there.
bool DestroyWindowNamed(const std::string& display, const std::string& title) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    std::function<::Window(::Window)> find = [&](::Window w) -> ::Window {
        char* name = nullptr;
        if (XFetchName(d, w, &name) && name) {
            const bool match = title == name;
            XFree(name);
            if (match) return w;
        }
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        ::Window found = 0;
        if (XQueryTree(d, w, &root, &parent, &children, &n)) {
            for (unsigned int i = 0; i < n && !found; ++i) found = find(children[i]);
            if (children) XFree(children);
        }
        return found;
    };
    ::Window w = find(DefaultRootWindow(d));
    if (w) XDestroyWindow(d, w);
    XSync(d, 0);
    XCloseDisplay(d);
    return w != 0;
}

TEST_F(PlayerScreenTest, AWindowDestroyedByAnotherClientClosesThePlayer) {
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start (scripts/setup.sh installs xvfb)";
    SlowDownload();
    PlayerProcess player(Args({}), x.display(), work.Path() / "destroyed.log");
    ASSERT_TRUE(WaitForScreen(x, player, [](const Picture& s) { return s.At(kBarX, kBarY).Near(kBarFill); }))
        << "the bar never showed in the window\n" << player.Output();
    ASSERT_TRUE(DestroyWindowNamed(x.display(), "tomeva-player"));
    // Closed before the game started: the window-closed status, not Xlib's exit on an X error.
    EXPECT_EQ(player.Wait(), 4) << player.Output();
    EXPECT_EQ(player.Output().find("X Error"), std::string::npos) << player.Output();
}
#endif

}  // namespace

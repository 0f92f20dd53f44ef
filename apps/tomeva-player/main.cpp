// The desktop player: boots the game through the framework. With no options it serves the
// build's sample content from an embedded loopback server and runs the cold update, or the cached
// start when the data directory already holds current content. With a display it shows the UI
// in a window (drawn in software, the mouse fed to the UI); headless, the launcher is drawn in
// the terminal. Either way --screenshot writes the same picture the window shows.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "PlayerOptions.h"
#include "TerminalLauncher.h"
#include "apps/tomeva-content/server/ContentServer.h"
#include "engine/content/ContentSystem.h"
#include "engine/core/Application.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/net/WebRequest.h"
#include "engine/render/UiRenderer.h"
#include "engine/render/Window.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "framework/boot/BootScene.h"
#include "framework/boot/Launcher.h"
#include "framework/boot/Main.h"
#include "framework/boot/UpdateClient.h"
#include "framework/sdk/SdkManager.h"
#include "framework/ui/UiManager.h"

// Sanitizer builds: what the desktop libraries behind the window (X11, the desktop bus) keep
// until the process ends is no leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libX11.so\nleak:libxcb.so\nleak:libdbus-1.so\n";
}

namespace {

namespace fs = std::filesystem;

// Where the sample content and its key sit ("sample-content", "sample-signing/sample.pub"): the
// install's data folder for an installed player, else the build folder
// (<build>/apps/tomeva-player/tomeva-player).
std::string SampleHome(const char* argv0) {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) exe = fs::absolute(argv0, ec);
#ifdef TOMEVA_INSTALLED_SAMPLE_HOME
    fs::path installed = (exe.parent_path() / TOMEVA_INSTALLED_SAMPLE_HOME).lexically_normal();
    if (fs::exists(installed / "sample-content", ec)) return installed.string();
#endif
    return exe.parent_path().parent_path().parent_path().string();
}

player::LauncherSnapshot Snapshot(framework::Main& main) {
    player::LauncherSnapshot s;
    framework::UiManager* ui = framework::UiManager::Instance();
    framework::Launcher* launcher = ui ? ui->launcher() : nullptr;
    if (launcher && launcher->GetNode().activeInHierarchy()) {
        s.visible = true;
        if (auto* t = launcher->desc()) s.stage = t->text();
        if (auto* i = launcher->slider()) s.fill = i->fillAmount();
        if (auto* t = launcher->precent()) s.percent = t->text();
        if (auto* t = launcher->version()) s.version = t->text();
        if (engine::Node* tip = launcher->tip(); tip && tip->activeSelf()) {
            s.tipShown = true;
            if (auto* t = launcher->tipDesc()) s.tip = t->text();
            // What the button does here: a new package is only downloaded on a phone.
            s.tipInstalls = launcher->tipInstalls() && engine::Application::isMobilePlatform();
        }
    }
    s.errorShown = main.IsErrorShown();
    s.error = main.errorText();
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string sampleHome = SampleHome(argv[0]);
    player::ParseResult parsed =
        player::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), sampleHome + "/sample-content");
    if (!parsed.options) {
        std::fprintf(stderr, "tomeva-player: %s\n\n%s", parsed.error.c_str(), player::UsageText().c_str());
        return player::kExitUsage;
    }
    const player::PlayerOptions& o = *parsed.options;
    if (o.help) {
        std::fputs(player::UsageText().c_str(), stdout);
        return 0;
    }

    // A key that cannot be read would refuse every catalog; say so now, not after a whole boot.
    if (o.trustedKey) {
        std::string why;
        std::error_code ec;
        if (!fs::exists(*o.trustedKey, ec))
            why = "there is no such file";
        else if (!fs::is_regular_file(*o.trustedKey, ec))
            why = "it is not a file";
        else if (std::ifstream key(*o.trustedKey, std::ios::binary); !key)
            why = std::strerror(errno);
        else if (key.peek() == std::ifstream::traits_type::eof())
            why = "it is empty";
        if (!why.empty()) {
            std::fprintf(stderr, "tomeva-player: cannot read the trusted key %s: %s\n", o.trustedKey->c_str(), why.c_str());
            return player::kExitUsage;
        }
    }
    // Production logs nothing: the engine's own warnings stay off the terminal as well.
    if (o.prod) engine::Log::SetTerminalEnabled(false);

    using namespace framework;
    const std::string dataDir = o.dataDir.value_or(engine::Application::persistentDataPath());
    std::error_code ec;
    fs::create_directories(dataDir, ec);
    if (!fs::is_directory(dataDir)) {
        const std::string why = ec ? ec.message() : "it is not a folder";
        std::fprintf(stderr, "tomeva-player: the data folder %s cannot be used: %s\n", dataDir.c_str(), why.c_str());
        return player::kExitUsage;
    }
    engine::Application::SetPersistentDataPath(dataDir);
    engine::Application::SetDataPath(dataDir);
    if (o.appVersion) engine::Application::SetVersion(*o.appVersion);

    std::unique_ptr<tomeva::content::ContentServer> server;
    std::string url;
    if (o.contentUrl) {
        url = *o.contentUrl;
    } else {
        if (!fs::exists(fs::path(o.contentDir) / "VersionInfo.json", ec)) {
            std::fprintf(stderr, "tomeva-player: no content to serve in %s (build the project first, or give --content-dir or --content-url)\n",
                         o.contentDir.c_str());
            return player::kExitUsage;
        }
        tomeva::content::ContentServerOptions so;
        so.root = o.contentDir;
        so.keepAliveSeconds = 1;
        server = std::make_unique<tomeva::content::ContentServer>(so);
        if (!server->Bind()) {
            std::fprintf(stderr, "tomeva-player: the embedded content server could not start\n");
            return player::kExitUsage;
        }
        url = server->BaseUrl();
        // A cached start asks the server nothing: its threads start with the first request
        // (which waits in the socket's queue meanwhile).
        engine::net::WebRequest::BeforeFirstRequest([s = server.get()] { s->Listen(); });
    }
    Main::defaultRemoteBundlePath = Main::remoteBundlePath = url;
    Main::IsProd = o.prod;

    engine::content::ContentSettings content;
    // The key the build signs the sample content with (its private half stays in the build folder).
    content.trustedKeyFile = o.trustedKey.value_or(sampleHome + "/sample-signing/sample.pub");
    content.remoteUrl = [] { return Main::remoteBundlePath + "/" + Main::downLoadDirectory; };
    engine::content::ContentSystem::Configure(content);

    // A live line only where nothing else writes to the same terminal.
    const bool live = isatty(STDOUT_FILENO) && (o.prod || !isatty(STDERR_FILENO));
    player::TerminalLauncher terminal(stdout, live);
    terminal.Note("tomeva-player " + engine::Application::version() + ": content " + url + ", data " + dataDir);

    std::unique_ptr<engine::Window> window;
    if (!o.headless && engine::Window::DisplayAvailable()) {
        window = engine::Window::Open("tomeva-player");
        if (!window) terminal.Note("tomeva-player: no window could be opened; the launcher is drawn in the terminal");
    }
    const bool windowed = window != nullptr;
    // The renderer and its frame, which the window and the screenshot share.
    std::unique_ptr<engine::UiRenderer> renderer;
    if (windowed || o.screenshot) renderer = std::make_unique<engine::UiRenderer>();
    engine::Texture2D frame;
    bool shotTaken = false;
    auto takeScreenshot = [&] {
        renderer->Render(frame);
        std::string error;
        if (engine::UiRenderer::SavePng(frame, *o.screenshot, &error))
            terminal.Note("tomeva-player: screenshot " + *o.screenshot);
        else
            terminal.Note("tomeva-player: screenshot " + *o.screenshot + " failed: " + error);
        shotTaken = true;
    };

    BootScene scene = BuildBootScene();
    engine::Ref<Main> main = scene.main;

    int exitCode = player::kExitTimeout;
    bool quitByPlayer = false;  // else the game quit (the tip's button does on a desktop)
    auto quit = [&](int code) {
        quitByPlayer = true;
        engine::Application::Quit(code);
    };
    double startedAt = -1;
    bool coldUpdate = false;  // the launcher was shown
    bool endNoted = false;
    if (windowed)
        engine::FrameLoop::AddHook(engine::FramePhase::BeforeUpdate, [&] {
            window->PumpEvents();
            // The close button quits the way the tip's button does on a desktop.
            if (window->closeRequested() && !engine::Application::IsQuitRequested()) {
                if (startedAt >= 0) exitCode = player::kExitStarted;
                SdkManager::QuitGame();
                quit(exitCode);
            }
        });
    auto noteStarted = [&](Main& m, double now) {
        startedAt = now;
        terminal.Note(coldUpdate ? "game module started after the cold update (content " + m.prepareConfig()->version + ")"
                                 : "game module started from the cache (content " + m.localVersion() + ")");
    };
    engine::FrameLoop::AddHook(engine::FramePhase::EndOfFrame, [&] {
        Main* m = main.Get();
        if (!m) return;
        player::LauncherSnapshot s = Snapshot(*m);
        if (!windowed) terminal.Draw(s);
        coldUpdate = coldUpdate || s.visible;
        const double now = engine::Time::realtimeSinceStartup();
        // A frame where nothing changed is neither drawn nor shown again.
        if (windowed && (renderer->Render(frame) || window->needsPresent())) window->Present(frame);
        if (o.screenshotAt && !shotTaken && now >= *o.screenshotAt) takeScreenshot();
        // A window stays on a tip or the error line for a person to read; a screenshot still to
        // take holds the player too.
        const bool hold = windowed || (o.screenshotAt && !shotTaken);
        if (s.errorShown) {
            exitCode = player::kExitError;
            if (!hold) quit(exitCode);
        } else if (s.tipShown || exitCode == player::kExitTip) {
            exitCode = player::kExitTip;
            if (!hold) quit(exitCode);
        } else if (m->IsGameStarted() && startedAt < 0) {
            noteStarted(*m, now);
        }
        if (m->IsBootFinished() && !m->IsGameStarted() && !s.tipShown && !s.errorShown) {
            if (!endNoted)
                terminal.Note(std::string("the boot ended without starting a game module (the module has no entry, or "
                                          "its content did not come)") +
                              (windowed ? "; the screen stays as it is" : ""));
            endNoted = true;
            // Nothing more can happen: headless, the player ends with a status of its own; a
            // window stays for a person to read.
            if (!hold && !engine::Application::IsQuitRequested()) {
                exitCode = player::kExitNoGame;
                quit(exitCode);
            }
        }
        // Headless, the player quits 2 s after the game started; a window stays until closed.
        const std::optional<double> linger =
            o.linger ? o.linger : (o.quitAfter || windowed) ? std::nullopt : std::optional<double>(2.0);
        if (startedAt >= 0 && linger && now - startedAt >= *linger && !(o.screenshotAt && !shotTaken)) {
            exitCode = player::kExitStarted;
            quit(exitCode);
        }
        if (o.quitAfter && now >= *o.quitAfter && !engine::Application::IsQuitRequested()) {
            exitCode = startedAt >= 0 ? player::kExitStarted : exitCode == player::kExitTip || exitCode == player::kExitError ||
                                                                       exitCode == player::kExitNoGame
                                                                   ? exitCode
                                                                   : player::kExitTimeout;
            quit(exitCode);
        }
    });

    engine::FrameLoop::Run();
    if (o.screenshot && !shotTaken) {
        if (o.screenshotAt)
            terminal.Note("tomeva-player: no screenshot: the player quit before " + std::to_string(*o.screenshotAt) + " s");
        else
            takeScreenshot();
    }
    // The game code may quit on its own once it runs, even before the frame that would have
    // noticed it started.
    if (Main* m = main.Get(); m && m->IsGameStarted() && startedAt < 0 && !quitByPlayer)
        noteStarted(*m, engine::Time::realtimeSinceStartup());
    if (exitCode == player::kExitTimeout && startedAt >= 0) exitCode = player::kExitStarted;
    window.reset();
    terminal.Finish();
    if (!quitByPlayer && exitCode == player::kExitTip) terminal.Note("tomeva-player: the tip's button closed the player");
    const char* outcome = exitCode == player::kExitStarted ? "the game started"
                          : exitCode == player::kExitTip  ? "stopped on a launcher tip"
                          : exitCode == player::kExitError ? "stopped on the error line"
                          : exitCode == player::kExitNoGame ? "the boot ended without a game"
                                                            : "time ran out before the game started";
    terminal.Note(std::string("tomeva-player: ") + outcome + " (exit " + std::to_string(exitCode) + ")");
    engine::SceneManager::Reset();
    if (server) server->Stop();
    // The game asked to restart into a staged update: the same player, anew.
    if (UpdateClient::IsRestartRequested()) {
        terminal.Note("tomeva-player: restarting into the staged update");
        std::fflush(nullptr);
        execv("/proc/self/exe", argv);
        std::fprintf(stderr, "tomeva-player: cannot restart: %s\n", std::strerror(errno));
    }
    return exitCode;
}

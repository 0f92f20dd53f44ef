// The boot's two speed goals, each beside its baseline in the same run:
//  - the cached start: from the player's process start to the game module's LetGo (seen as the
//    player's "game module started" line, written at the end of that frame), against a bare
//    program that only dlopens the same module (until its "loaded" line);
//  - the cold update in process from the loopback server (/0: the build's sample content; /1: a
//    module with 8 MB of data), against a plain download of the same
//    files with the same number of transfers at once, and against the same download flushed to
//    the disk file by file (the cold update keeps everything it stores crash-safe).
//  - the cached start in process (/1 with the crash-loop guard, /0 without it), from the boot
//    controller's creation to the module's entry having returned: the guard reads its record,
//    writes the trial and ends it when the module marks itself running.
// Run with --benchmark_enable_random_interleaving=true --benchmark_repetitions=N and compare the
// medians.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "apps/tomeva-content/server/ContentServer.h"
#include "engine/content/ContentSystem.h"
#include "engine/core/Application.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/core/LogViewer.h"
#include "engine/core/Node.h"
#include "engine/loader/MetadataImage.h"
#include "engine/net/WebRequest.h"
#include "framework/boot/BootGuard.h"
#include "framework/boot/Main.h"
#include "framework/content/AssetBundleManager.h"
#include "framework/util/EUtil.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int Run(const std::string& command) { return std::system((command + " > /dev/null 2>&1").c_str()); }

// Content published once for the whole run: the module as "HotFix" and "HotFixGo", the eight
// metadata images, and 8 MB of data that does not compress.
struct Published {
    fs::path root = fs::temp_directory_path() / ("tomeva-bench-boot-" + std::to_string(getpid()));
    fs::path source = root / "source", out = root / "published", keys = root / "k";
    fs::path cachedData = root / "cached-data";
    std::unique_ptr<tomeva::content::ContentServer> server;

    Published() {
        fs::create_directories(source);
        fs::copy_file(BOOT_MODULE, source / "HotFix.bytes");
        fs::copy_file(BOOT_MODULE, source / "HotFixGo.bytes");
        for (const std::string& name : engine::AbiLibraryNames()) std::ofstream(source / (name + ".bytes")) << engine::MakeMetadataImage(name);
        std::mt19937_64 random(7);
        for (int i = 0; i < 8; ++i) {
            std::string data(1 << 20, '\0');
            for (auto& c : data) c = static_cast<char>(random());
            std::ofstream(source / ("data/blob" + std::to_string(i) + ".bytes"), std::ios::binary) << data;
        }
        Run(std::string(TOMEVA_CONTENT_TOOL) + " keygen " + keys.string());
        Run(std::string(TOMEVA_CONTENT_TOOL) + " build " + source.string() + " " + out.string() + " --version 1.1.0 --sign-key " +
            keys.string() + ".key");
        tomeva::content::ContentServerOptions o;
        o.root = out.string();
        server = std::make_unique<tomeva::content::ContentServer>(o);
        server->Start();
    }
    ~Published() {
        server.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // The player as `make run` starts it: its own embedded server over the published folder.
    std::vector<std::string> EmbeddedServerArgs(const fs::path& data) const {
        return {"--headless", "--content-dir", out.string(), "--data-dir", data.string(), "--trusted-key",
                keys.string() + ".pub", "--app-version", "1.1.0", "--linger", "0", "--quit-after", "30"};
    }
    std::vector<std::string> PlayerArgs(const fs::path& data) const {
        return {"--headless", "--content-url", server->BaseUrl(), "--data-dir", data.string(), "--trusted-key",
                keys.string() + ".pub", "--app-version", "1.1.0", "--linger", "0", "--quit-after", "30"};
    }
};

Published& Content() {
    static Published p;
    return p;
}

// A published folder, the key it was signed with, and a loopback server over it.
struct Served {
    fs::path out;
    std::string trustedKey;
    tomeva::content::ContentServer* server;
};

// 0: the build's sample content (what `make run` downloads); 1: the set above with 8 MB of data.
Served ServedSet(int which) {
    if (which == 1) return {Content().out, Content().keys.string() + ".pub", Content().server.get()};
    static std::unique_ptr<tomeva::content::ContentServer> sample = [] {
        tomeva::content::ContentServerOptions o;
        o.root = std::string(TOMEVA_BINARY_DIR) + "/sample-content";
        auto server = std::make_unique<tomeva::content::ContentServer>(o);
        server->Start();
        return server;
    }();
    return {fs::path(TOMEVA_BINARY_DIR) / "sample-content", std::string(TOMEVA_BINARY_DIR) + "/sample-signing/sample.pub",
            sample.get()};
}

// Starts a program and returns once a line of its output contains `marker` (or it ended).
double SecondsUntilLine(const std::vector<std::string>& argvText, const std::string& marker) {
    int out[2];
    if (pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> copy = argvText;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    auto start = Clock::now();
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string seen;
    char buffer[4096];
    double seconds = -1;
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        seen.append(buffer, static_cast<std::size_t>(n));
        if (seconds < 0 && seen.find(marker) != std::string::npos)
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    close(out[0]);
    waitpid(pid, nullptr, 0);
    return seconds;
}

// A device that took one cold update through the player: what the cached starts start from.
Published& CachedDevice() {
    Published& p = Content();
    if (!fs::exists(p.cachedData / "dll/HotFixGo.bytes")) {
        std::vector<std::string> args = {TOMEVA_PLAYER};
        for (auto& a : p.PlayerArgs(p.cachedData)) args.push_back(a);
        SecondsUntilLine(args, "game module started");
    }
    return p;
}

void BM_CachedStart_Player(benchmark::State& state) {
    Published& p = CachedDevice();
    std::vector<std::string> args = {TOMEVA_PLAYER};
    for (auto& a : p.PlayerArgs(p.cachedData)) args.push_back(a);
    for (auto _ : state) {
        double s = SecondsUntilLine(args, "game module started from the cache");
        if (s < 0) state.SkipWithError("the player did not take the cached start");
        state.SetIterationTime(s);
    }
}
BENCHMARK(BM_CachedStart_Player)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The same cached start with the player's embedded content server, which a cached start never asks.
void BM_CachedStart_PlayerEmbeddedServer(benchmark::State& state) {
    Published& p = Content();
    const fs::path data = p.root / "cached-data-embedded";
    std::vector<std::string> args = {TOMEVA_PLAYER};
    for (auto& a : p.EmbeddedServerArgs(data)) args.push_back(a);
    if (!fs::exists(data / "dll/HotFixGo.bytes")) SecondsUntilLine(args, "game module started");
    for (auto _ : state) {
        double s = SecondsUntilLine(args, "game module started from the cache");
        if (s < 0) state.SkipWithError("the player did not take the cached start");
        state.SetIterationTime(s);
    }
}
BENCHMARK(BM_CachedStart_PlayerEmbeddedServer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CachedStart_BareDlopen(benchmark::State& state) {
    for (auto _ : state) {
        double s = SecondsUntilLine({BARE_DLOPEN, BOOT_MODULE}, "loaded");
        if (s < 0) state.SkipWithError("the module did not load");
        state.SetIterationTime(s);
    }
}
BENCHMARK(BM_CachedStart_BareDlopen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// What the cached start adds for the key list, in process on the device above: /1 initialises
// the content system from its stored catalog and restores the key list bound to it; /0 only
// initialises it (which the landed cached start did at the game's first load anyway). Compare
// both with BM_CachedStart_Player: the key list must stay below 1 ms of it.
void BM_CachedStart_KeyList(benchmark::State& state) {
    Published& p = CachedDevice();
    engine::Application::SetPersistentDataPath(p.cachedData.string());
    engine::content::ContentSettings settings;
    settings.trustedKeyFile = p.keys.string() + ".pub";
    engine::content::ContentSystem::Configure(settings);
    engine::Log::SetTerminalEnabled(false);
    for (auto _ : state) {
        engine::content::ContentSystem::Reset();
        framework::AssetBundleManager::ResetForTests();
        bool ok = state.range(0) ? framework::AssetBundleManager::RestoreKeyList()
                                 : !engine::content::ContentSystem::ActiveCatalogHash().empty();
        if (!ok) state.SkipWithError("the device holds no usable catalog and key list");
        benchmark::DoNotOptimize(ok);
    }
    engine::Log::SetTerminalEnabled(true);
    engine::content::ContentSystem::Configure({});
    engine::Application::SetPersistentDataPath("");
}
BENCHMARK(BM_CachedStart_KeyList)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A fresh device for each cold update: no dll/, no catalog or bundle cache.
struct ColdWorld {
    Served served;
    fs::path data = Content().root / "cold-data";
    explicit ColdWorld(int which) : served(ServedSet(which)) {
        engine::Log::SetTerminalEnabled(false);
        framework::Main::IsProd = true;
        framework::Main::defaultRemoteBundlePath = framework::Main::remoteBundlePath = served.server->BaseUrl();
        engine::Application::SetVersion("1.1.0");
    }
    void Fresh() {
        engine::FrameLoop::ResetWorld();
        std::error_code ec;
        fs::remove_all(data, ec);
        fs::create_directories(data);
        engine::Application::SetDataPath(data.string());
        engine::Application::SetPersistentDataPath(data.string());
        framework::EUtil::ResetCachedPaths();
        engine::content::ContentSystem::Reset();
        framework::AssetBundleManager::ResetForTests();
        engine::content::ContentSettings settings;
        settings.trustedKeyFile = served.trustedKey;
        settings.remoteUrl = [] { return framework::Main::remoteBundlePath + "/" + framework::Main::downLoadDirectory; };
        engine::content::ContentSystem::Configure(settings);
    }
};

// The boot controller on its node, with the log viewer child it needs; it boots at the next frame.
framework::Main* CreateBootController() {
    engine::Node* node = engine::Node::Create("Main");
    engine::Node::Create("LogViewer", node)->AddComponent<engine::LogViewer>();
    return node->AddComponent<framework::Main>();
}

int Pump(const std::function<bool()>& done) {
    int frames = 0;
    while (!done()) {
        engine::FrameLoop::Step(1.0 / 30);
        engine::net::WebRequest::WaitForActivity(1);
        ++frames;
    }
    return frames;
}

void BM_ColdUpdate_Framework(benchmark::State& state) {
    ColdWorld world(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        world.Fresh();
        state.ResumeTiming();
        auto* main = CreateBootController();
        state.counters["frames"] = Pump([&] { return main->IsBootFinished(); });
        if (!main->IsGameStarted()) state.SkipWithError("the cold update did not start the game");
    }
    engine::FrameLoop::ResetWorld();
}
BENCHMARK(BM_ColdUpdate_Framework)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

// One cold update in process leaves a device with current content; every iteration then takes the
// cached start from it, with the guard on or off.
void BM_CachedStart_Framework(benchmark::State& state) {
    ColdWorld world(1);
    world.Fresh();
    {
        auto* main = CreateBootController();
        Pump([&] { return main->IsBootFinished(); });
        if (!main->IsGameStarted()) state.SkipWithError("the cold update did not start the game");
    }
    framework::BootGuard::enabled = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        engine::FrameLoop::ResetWorld();
        state.ResumeTiming();
        auto* main = CreateBootController();
        Pump([&] { return main->IsBootFinished(); });
        if (!main->IsGameStarted()) state.SkipWithError("the cached start did not start the game");
    }
    framework::BootGuard::enabled = true;
    engine::FrameLoop::ResetWorld();
}
BENCHMARK(BM_CachedStart_Framework)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(30);

// The same files fetched four at a time into files; with `durable`, each file is flushed to the
// disk when it is complete (fsync), as any store that survives a crash must.
void DownloadAll(benchmark::State& state, bool durable) {
    ColdWorld world(static_cast<int>(state.range(0)));
    const Served& p = world.served;
    std::vector<std::string> files = {"VersionInfo.json", "downLoadAndroid/keys.txt", "downLoadAndroid/catalog.json",
                                      "downLoadAndroid/catalog.json.sig"};
    // The bundles the catalog lists (a published folder may keep older ones beside them).
    std::ifstream catalog(p.out / "downLoadAndroid/catalog.json");
    for (const auto& bundle : nlohmann::json::parse(catalog)["bundles"])
        files.push_back("downLoadAndroid/bundles/" + bundle["hash"].get<std::string>() + ".bundle");
    for (auto _ : state) {
        state.PauseTiming();
        world.Fresh();
        state.ResumeTiming();
        std::size_t next = 0, done = 0;
        struct Transfer {
            engine::net::WebRequest request;
            std::string path;
        };
        std::vector<Transfer> running;
        while (done < files.size()) {
            while (running.size() < 4 && next < files.size()) {
                engine::net::WebRequestOptions o;
                o.downloadPath = (world.data / ("f" + std::to_string(next))).string();
                std::string path = o.downloadPath;
                running.push_back({engine::net::WebRequest::Get(p.server->BaseUrl() + "/" + files[next++], o), path});
            }
            engine::net::WebRequest::PollAll();
            for (std::size_t i = 0; i < running.size();)
                if (running[i].request.IsDone()) {
                    if (durable) {
                        int fd = open(running[i].path.c_str(), O_RDONLY);
                        if (fd >= 0) {
                            fsync(fd);
                            close(fd);
                        }
                    }
                    running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
                    ++done;
                } else {
                    ++i;
                }
            engine::net::WebRequest::WaitForActivity(1);
        }
    }
}

void BM_ColdUpdate_PureDownload(benchmark::State& state) { DownloadAll(state, false); }
BENCHMARK(BM_ColdUpdate_PureDownload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ColdUpdate_DurableDownload(benchmark::State& state) { DownloadAll(state, true); }
BENCHMARK(BM_ColdUpdate_DurableDownload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();

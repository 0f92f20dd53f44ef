// Content delivery costs, each beside its baseline in the same run:
// - downloading a published folder into the verified cache (20,000 bundles of 2 KB; 3 bundles of
//   50 MB) with N transfers at a time, while the frame loop runs at the player's 30 frames a
//   second, beside `curl --parallel --parallel-max N` fetching the same files unverified (for the
//   big bundles followed by an fsync of each file: the content system flushes bundles from 256 KB
//   on before they enter the cache, so both sides end with the bytes on disk);
// - reading and indexing a 400,000-item catalog beside nlohmann-json only parsing it, and the
//   peak memory of each (in a fresh process) beside that of holding the text alone;
// - LoadAssetAsync of a cached key: heap allocations per call beside those of an empty routine;
// - bytes on the wire of a 20 MB text-heavy folder beside gzip -9 of the same files, and the
//   download-and-load time of zstd bundles beside the same content stored uncompressed.
// Files are served by nginx when it starts (as users host content), else by the loopback server,
// whose small answers wait on delayed ACKs (about 7 ms per file) and would hide the client's cost.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/AllocationCounter.h"
#include "bench/ContentSamples.h"
#include "apps/tomeva-content/ContentTool.h"
#include "apps/tomeva-content/server/ContentServer.h"
#include "engine/content/Catalog.h"
#include "engine/content/Signing.h"
#include "engine/content/ContentSystem.h"
#include "engine/core/Application.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Task.h"
#include "engine/net/WebRequest.h"
#include "framework/content/AssetBundleManager.h"
#include "framework/util/DebugLogger.h"
#include "tests/support/NginxServer.h"

namespace fs = std::filesystem;
using namespace engine::content;

namespace {

using bench_content::Noise;
using bench_content::TextLike;

struct Published {
    fs::path src, out;
    std::unique_ptr<tomeva::content::ContentServer> server;
    std::unique_ptr<testing_support::NginxServer> nginx;
    std::string baseUrl;  // nginx's when it runs (the loopback content server adds per-answer delays)
    std::string publicPem;
    std::vector<std::string> files;  // bundle file names, for curl
};

struct World {
    fs::path dir;
    Published small, large, text, textRaw;

    void Publish(Published& p, const std::string& name, bool compress) {
        p.out = dir / ("out-" + name);
        tomeva::content::BuildOptions o;
        o.source = p.src.string();
        o.out = p.out.string();
        o.version = "1.0.0";
        o.signKeyFile = (dir / "k.key").string();
        o.zstdLevel = name == "text" ? 19 : 3;  // the tool's default where the bytes shrink
        o.compress = compress;
        o.pack = tomeva::content::PackMode::None;  // the downloads here are counted per bundle
        tomeva::content::BuildContent(o);
        p.publicPem = tomeva::content::ReadWholeFile((dir / "k.pub").string());
        for (const auto& e : fs::directory_iterator(p.out / "downLoadAndroid" / "bundles")) p.files.push_back(e.path().filename().string());
        tomeva::content::ContentServerOptions so;
        so.root = p.out.string();
        p.server = std::make_unique<tomeva::content::ContentServer>(so);
        p.server->Start();
        p.baseUrl = p.server->BaseUrl();
        p.nginx = std::make_unique<testing_support::NginxServer>(dir / ("nginx-" + name), p.out);
        if (p.nginx->Running()) p.baseUrl = p.nginx->BaseUrl();
        else std::fprintf(stderr, "nginx did not start (%s); serving from the loopback content server\n", p.nginx->Why().c_str());
    }
    void WriteFiles(Published& p, const std::string& name, int count, std::size_t size, bool text) {
        p.src = dir / ("src-" + name);
        fs::create_directories(p.src);
        for (int i = 0; i < count; ++i) {
            std::ofstream f(p.src / (std::to_string(i) + (text ? ".json" : ".bin")), std::ios::binary);
            f << (text ? TextLike(size, i + 1) : Noise(size, i + 1));
        }
    }

    World() {
        char tmpl[] = "/tmp/tomeva-bench-content-XXXXXX";
        dir = mkdtemp(tmpl);
        tomeva::content::WriteKeyPair((dir / "k").string());
        WriteFiles(small, "small", 20000, 2 * 1024, false);
        Publish(small, "small", true);
        WriteFiles(large, "large", 3, 50u << 20, false);
        Publish(large, "large", true);
        WriteFiles(text, "text", 80, 256 * 1024, true);  // 20 MB of text
        Publish(text, "text", true);
        textRaw.src = text.src;
        Publish(textRaw, "text-raw", false);
    }
    ~World() {
        for (Published* p : {&small, &large, &text, &textRaw}) {
            p->nginx.reset();
            p->server.reset();
        }
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

World* g_world = nullptr;

Published& Set(int i) {
    switch (i) {
        case 0: return g_world->small;
        case 1: return g_world->large;
        case 2: return g_world->text;
        default: return g_world->textRaw;
    }
}

void Pump(const std::function<bool()>& done) {
    while (!done()) {
        engine::net::WebRequest::PollAll();
        engine::net::WebRequest::WaitForActivity(1);
    }
}

template <class Op>
void Await(const Op& op) {
    Pump([&] { return op.IsDone(); });
}

// Runs the frame loop as the player does, at 30 frames a second, until `done` holds.
void RunFramesUntil(const std::function<bool()>& done) {
    engine::Application::SetTargetFrameRate(30);
    const auto hook = engine::FrameLoop::AddHook(engine::FramePhase::EndOfFrame, [&] {
        if (done()) engine::FrameLoop::RequestStop();
    });
    engine::FrameLoop::Run(600);
    engine::FrameLoop::RemoveHook(hook);
}

// A content system with an empty cache and the remote catalog taken, ready to download.
bool Prepare(Published& p, bool flush, int concurrent = 0) {
    const fs::path cache = g_world->dir / "cache";
    fs::remove_all(cache);
    ContentSettings s;
    const std::string url = p.baseUrl + "/downLoadAndroid";
    s.remoteUrl = [url] { return url; };
    s.trustedKeyPem = p.publicPem;
    s.catalogCacheDir = (cache / "catalogs").string();
    s.bundleCacheDir = (cache / "bundles").string();
    s.flushToDisk = flush;
    s.maxConcurrentDownloads = concurrent;
    ContentSystem::Configure(s);
    ContentSystem::Initialize();
    auto check = ContentSystem::CheckForCatalogUpdates();
    Await(check);
    if (check.Status() != OperationStatus::Succeeded || !check.Result() || check.Result()->empty()) return false;
    return ContentSystem::UpdateCatalogs(*check.Result()).Status() == OperationStatus::Succeeded;
}

// range(0): 0 = 20,000 x 2 KB, 1 = 3 x 50 MB; range(1): transfers at a time. Default settings
// otherwise (big bundles flushed to disk).
void BM_Download_ContentSystem(benchmark::State& state) {
    Published& p = Set(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        if (!Prepare(p, true, static_cast<int>(state.range(1)))) {
            state.SkipWithError("catalog not taken");
            break;
        }
        state.ResumeTiming();
        auto op = ContentSystem::DownloadDependencies("all");
        RunFramesUntil([&] { return op.IsDone(); });
        if (op.Status() != OperationStatus::Succeeded) {
            state.SkipWithError(op.Error().c_str());
            break;
        }
    }
}
BENCHMARK(BM_Download_ContentSystem)->ArgNames({"set", "N"})->ArgsProduct({{0, 1}, {4, 8}})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same files with `curl --parallel --parallel-max N`; the big ones then flushed to disk.
void BM_Download_CurlParallel(benchmark::State& state) {
    Published& p = Set(static_cast<int>(state.range(0)));
    const bool flush = state.range(0) == 1;
    const fs::path target = g_world->dir / "curl-out";
    const fs::path list = g_world->dir / "curl-list";
    {
        std::ofstream l(list);
        for (const auto& f : p.files)
            l << "url = \"" << p.baseUrl << "/downLoadAndroid/bundles/" << f << "\"\noutput = \"" << (target / f).string() << "\"\n";
    }
    const std::string command = "curl -s -f --no-progress-meter --parallel --parallel-max " + std::to_string(state.range(1)) +
                                " -K '" + list.string() + "'";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(target);
        fs::create_directories(target);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
        if (flush) {
            for (const auto& f : p.files) {
                int fd = ::open((target / f).c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0 || ::fsync(fd) != 0) state.SkipWithError("fsync failed");
                if (fd >= 0) ::close(fd);
            }
        }
    }
}
BENCHMARK(BM_Download_CurlParallel)->ArgNames({"set", "N"})->ArgsProduct({{0, 1}, {4, 8}})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A catalog of 400,000 items in 4,000 bundles, as the content tool writes it (about 36 MB).
std::string BigCatalog() {
    Catalog c;
    c.version = "1.0.0";
    for (int i = 0; i < 4000; ++i) {
        BundleInfo b;
        b.hash = Sha256Hex(std::to_string(i));
        b.size = 100000 + i;
        b.rawSize = 300000 + i;
        b.compression = Compression::Zstd;
        c.bundles.push_back(b);
    }
    for (int i = 0; i < 400000; ++i) {
        ItemInfo item;
        item.key = "assets/ui/panel_" + std::to_string(i);
        item.type = ItemType::Texture;
        item.labels = {"all"};
        item.bundle = static_cast<std::size_t>(i / 100);
        c.items.push_back(item);
    }
    return c.ToJson();
}

const std::string& BigCatalogJson() {
    static const std::string json = BigCatalog();
    return json;
}

void BM_Catalog400k_ParseAndIndex(benchmark::State& state) {
    const std::string& json = BigCatalogJson();
    for (auto _ : state) benchmark::DoNotOptimize(Catalog::Parse(json));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
    state.counters["MB"] = double(json.size()) / 1e6;
}
BENCHMARK(BM_Catalog400k_ParseAndIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Catalog400k_NlohmannParseOnly(benchmark::State& state) {
    const std::string& json = BigCatalogJson();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(json));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_Catalog400k_NlohmannParseOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

// Peak memory of reading the 400,000-item catalog, each way in a fresh process of its own (this
// program run with --catalog-peak MODE FILE), as /proc/self/status's VmHWM after the read.
const char* const kPeakModes[] = {"text-only", "nlohmann-parse", "catalog-parse", "content-system-check"};

int CatalogPeakChild(int mode, const char* file) {
    std::string json(fs::file_size(file), '\0');
    std::ifstream(file, std::ios::binary).read(json.data(), static_cast<std::streamsize>(json.size()));
    if (mode == 1) {
        auto j = nlohmann::json::parse(json);
        benchmark::DoNotOptimize(j);
    } else if (mode == 2) {
        auto c = Catalog::Parse(json);
        benchmark::DoNotOptimize(c);
    } else if (mode == 3) {
        // What a catalog check holds: the text, its signature checked, the catalog and its digest.
        const std::string pem = tomeva::content::ReadWholeFile(std::string(file) + ".pub");
        const std::string sig = tomeva::content::ReadWholeFile(std::string(file) + ".sig");
        if (!VerifyDetached(json, sig, pem)) return 1;
        auto c = Catalog::Parse(json);
        const std::string digest = Sha256Hex(json);
        benchmark::DoNotOptimize(c);
        benchmark::DoNotOptimize(digest);
    }
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) std::printf("%s\n", line.c_str());
    return 0;
}

void BM_Catalog400k_PeakMemory(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    state.SetLabel(kPeakModes[mode]);
    const fs::path file = g_world->dir / "catalog400k.json";
    if (!fs::exists(file)) {
        std::ofstream(file, std::ios::binary) << BigCatalogJson();
        const auto key = GenerateSigningKey();
        std::ofstream(file.string() + ".pub") << key.publicPem;
        std::ofstream(file.string() + ".sig") << SignDetached(BigCatalogJson(), key.privatePem);
    }
    long kb = 0;
    for (auto _ : state) {
        const std::string command = fs::read_symlink("/proc/self/exe").string() + " --catalog-peak " + std::to_string(mode) + " '" + file.string() + "'";
        FILE* p = popen(command.c_str(), "r");
        if (!p || fscanf(p, "VmHWM: %ld kB", &kb) != 1) state.SkipWithError("the child did not report its peak");
        if (p) pclose(p);
    }
    state.counters["peak_MB"] = double(kb) / 1024.0;
}
BENCHMARK(BM_Catalog400k_PeakMemory)->ArgName("mode")->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

engine::Task<void> Empty() { co_return; }

// The floor every routine pays: one frame for the started task.
void BM_Routine_Empty(benchmark::State& state) {
    long before = g_allocations.load();
    for (auto _ : state) engine::Spawn(Empty());
    state.counters["allocs/call"] = benchmark::Counter(double(g_allocations.load() - before) / double(state.iterations()));
}
BENCHMARK(BM_Routine_Empty);

void BM_LoadAssetAsync_Cached(benchmark::State& state) {
    if (!Prepare(g_world->small, false)) {
        state.SkipWithError("catalog not taken");
        return;
    }
    framework::DebugLogger::IsLogger = false;
    auto warm = engine::SpawnWithResult(framework::AssetBundleManager::LoadAssetAsync<BytesAsset>("0", {}, false));
    Pump([&] { return warm->done; });
    int calls = 0;
    std::function<void(std::shared_ptr<BytesAsset>)> callback = [&calls](std::shared_ptr<BytesAsset>) { ++calls; };
    long before = g_allocations.load();
    for (auto _ : state)
        framework::AssetBundleManager::LoadAssets<BytesAsset>("0", callback, false);
    state.counters["allocs/call"] = benchmark::Counter(double(g_allocations.load() - before) / double(state.iterations()));
    if (calls != static_cast<int>(state.iterations())) state.SkipWithError("callback not called every time");
}
BENCHMARK(BM_LoadAssetAsync_Cached);

// Stored bytes of the text folder beside gzip -9 of each file (one iteration; the counters matter).
void BM_WireBytes_TextFolder(benchmark::State& state) {
    std::uint64_t zstdBytes = 0, rawBytes = 0;
    for (const auto& f : g_world->text.files) zstdBytes += fs::file_size(g_world->text.out / "downLoadAndroid" / "bundles" / f);
    for (const auto& e : fs::directory_iterator(g_world->text.src)) rawBytes += fs::file_size(e.path());
    const std::string cmd = "cat " + (g_world->text.src).string() + "/*.json | wc -c >/dev/null; for f in " + g_world->text.src.string() +
                            "/*.json; do gzip -9 -c \"$f\"; done | wc -c";
    std::uint64_t gzipBytes = 0;
    for (auto _ : state) {
        FILE* p = popen(cmd.c_str(), "r");
        if (!p || fscanf(p, "%lu", &gzipBytes) != 1) state.SkipWithError("gzip failed");
        if (p) pclose(p);
    }
    state.counters["raw_MB"] = double(rawBytes) / 1e6;
    state.counters["zstd_MB"] = double(zstdBytes) / 1e6;
    state.counters["gzip9_MB"] = double(gzipBytes) / 1e6;
    state.counters["zstd/gzip9"] = double(zstdBytes) / double(gzipBytes);
}
BENCHMARK(BM_WireBytes_TextFolder)->Iterations(1)->Unit(benchmark::kMillisecond);

// Download and load every item: range(0) 2 = zstd bundles, 3 = the same content uncompressed.
void BM_DownloadAndLoad_Text(benchmark::State& state) {
    Published& p = Set(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        if (!Prepare(p, false)) {
            state.SkipWithError("catalog not taken");
            break;
        }
        state.ResumeTiming();
        auto op = ContentSystem::DownloadDependencies("all");
        Await(op);
        for (int i = 0; i < 80; ++i) {
            auto load = ContentSystem::LoadAsset<BytesAsset>(std::to_string(i));
            Await(load);
            if (load.Status() != OperationStatus::Succeeded) state.SkipWithError("load failed");
        }
    }
}
BENCHMARK(BM_DownloadAndLoad_Text)->ArgName("set")->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--catalog-peak") return CatalogPeakChild(std::atoi(argv[2]), argv[3]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    World world;
    g_world = &world;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ContentSystem::Reset();
    g_world = nullptr;
    return 0;
}

// Costs of `tomeva-content build`, each beside its baseline in the same run:
// - an unchanged rebuild into the published folder beside a fresh build of the same sources
//   (3,000 small text-like files in 30 folders plus two 8 MB files of random bytes), with one
//   bundle per file (pack:0) and with the default packing by folder (pack:1);
// - storing 8 MB of random bytes: the level-1 probe that finds it does not shrink, beside
//   compressing it at level 19 first (what the build did before the probe).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "apps/tomeva-content/ContentTool.h"
#include "apps/tomeva-content/FrameCompressor.h"
#include "bench/ContentSamples.h"
#include "engine/content/Bundle.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder under the system's temporary folder, removed with what it holds.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "bench_content_build.XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& Path() const { return path_; }
    std::string Str() const { return path_.string(); }
    void Write(const std::string& relative, const std::string& bytes) const {
        fs::create_directories((path_ / relative).parent_path());
        std::ofstream(path_ / relative, std::ios::binary) << bytes;
    }

private:
    fs::path path_;
};

using bench_content::Noise;
using bench_content::TextLike;

constexpr int kSmallFiles = 3000;
constexpr std::size_t kBigFile = 8u << 20;

const TempDir& Sources() {
    static TempDir* dir = [] {
        auto* d = new TempDir;
        for (int i = 0; i < kSmallFiles; ++i)
            d->Write("folder" + std::to_string(i % 30) + "/table" + std::to_string(i) + ".json",
                     TextLike(1000 + static_cast<std::size_t>(i % 7) * 500, static_cast<std::uint32_t>(i)));
        d->Write("video/intro.bytes", Noise(kBigFile, 1));
        d->Write("video/outro.bytes", Noise(kBigFile, 2));
        return d;
    }();
    return *dir;
}

tomeva::content::BuildOptions Options(const fs::path& out, bool pack) {
    tomeva::content::BuildOptions o;
    o.source = Sources().Str();
    o.out = out.string();
    o.version = "1.0.0";
    o.pack = pack ? tomeva::content::PackMode::Folder : tomeva::content::PackMode::None;
    return o;
}

void BM_FreshBuild(benchmark::State& state) {
    TempDir work;
    const auto o = Options(work.Path() / "out", state.range(0) != 0);
    tomeva::content::BuildReport r;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(work.Path() / "out");
        state.ResumeTiming();
        r = tomeva::content::BuildContent(o);
    }
    state.counters["bundles"] = static_cast<double>(r.bundles);
    state.counters["written"] = static_cast<double>(r.bundlesWritten);
}

void BM_UnchangedRebuild(benchmark::State& state) {
    TempDir work;
    const auto o = Options(work.Path() / "out", state.range(0) != 0);
    tomeva::content::BuildContent(o);
    tomeva::content::BuildReport r;
    for (auto _ : state) r = tomeva::content::BuildContent(o);
    state.counters["bundles"] = static_cast<double>(r.bundles);
    state.counters["written"] = static_cast<double>(r.bundlesWritten);
    state.counters["reused"] = static_cast<double>(r.itemsReused);
}

const std::string& RandomBytes() {
    static const std::string bytes = Noise(kBigFile, 3);
    return bytes;
}

void BM_StoreIncompressible_Probe(benchmark::State& state) {
    for (auto _ : state) {
        auto f = tomeva::content::CompressFrame(RandomBytes(), 19, false);
        benchmark::DoNotOptimize(f.bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * RandomBytes().size()));
}

void BM_StoreIncompressible_Level19(benchmark::State& state) {
    for (auto _ : state) {
        engine::content::Compression c;
        auto stored = engine::content::PackBundle(RandomBytes(), &c, 19);
        benchmark::DoNotOptimize(stored.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * RandomBytes().size()));
}

}  // namespace

BENCHMARK(BM_FreshBuild)->ArgName("pack")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_UnchangedRebuild)->ArgName("pack")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_StoreIncompressible_Probe)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_StoreIncompressible_Level19)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();

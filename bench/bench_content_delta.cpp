// Applying a patch to a held bundle against decompressing the whole bundle: the sample game's
// module built twice, one line of one function apart, compressed at level 19 as published.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "engine/content/Bundle.h"
#include "engine/content/Patch.h"

using namespace engine::content;

namespace {

std::string Read(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Sample {
    std::string oldRaw = Read(DELTA_MODULE_DIR "/libdelta_sample_v1.so");
    std::string newRaw = Read(DELTA_MODULE_DIR "/libdelta_sample_v2.so");
    Compression compression = Compression::None;
    std::string stored = PackBundle(newRaw, &compression, 19);
    std::string patch = MakePatch(oldRaw, newRaw, 19);
};
const Sample& S() {
    static const Sample s;
    return s;
}

// Baseline: the whole bundle as a full download stores it, decompressed.
void BM_DecompressFullBundle(benchmark::State& state) {
    const auto& s = S();
    BundleInfo info;
    info.size = s.stored.size();
    info.rawSize = s.newRaw.size();
    info.compression = s.compression;
    std::string out, error;
    for (auto _ : state) {
        if (!UnpackBundle(s.stored, info, &out, &error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bundle_bytes"] = static_cast<double>(s.stored.size());
}

// The patch applied to the old module's bytes.
void BM_ApplyPatch(benchmark::State& state) {
    const auto& s = S();
    std::string out, error;
    for (auto _ : state) {
        if (!ApplyPatch(s.patch, s.oldRaw, s.newRaw.size(), &out, &error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["patch_bytes"] = static_cast<double>(s.patch.size());
}

BENCHMARK(BM_DecompressFullBundle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyPatch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

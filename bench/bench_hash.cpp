// Hash helpers against direct OpenSSL EVP use of the same buffers, in the same run.
//   BM_Get*_64MB vs BM_Evp*_64MB: the pool and hex formatting should cost nothing measurable.
//   BM_*Threads: 1 and 8 threads hashing at once through the pools vs threads with their own
//   EVP contexts; bytes/s per configuration shows the scaling.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "framework/util/ExtendMethodsCore_Hash.h"

namespace ext = framework::ExtendMethodsCore;

namespace {

// 64 MB of pseudo-random bytes; smaller benchmarks hash a prefix.
const std::vector<std::uint8_t>& Buffer() {
    static std::vector<std::uint8_t> big = [] {
        std::vector<std::uint8_t> v(64u << 20);
        std::uint32_t x = 12345;
        for (auto& b : v) {
            x = x * 1664525u + 1013904223u;
            b = static_cast<std::uint8_t>(x >> 24);
        }
        return v;
    }();
    return big;
}

std::span<const std::uint8_t> Bytes(std::size_t size) { return {Buffer().data(), size}; }

void DirectEvp(benchmark::State& state, const EVP_MD* md, std::size_t size) {
    auto data = Bytes(size);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    for (auto _ : state) {
        EVP_Digest(data.data(), data.size(), out, &n, md, nullptr);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// A context per thread, reused: the best a caller without a pool could do.
void OwnContext(benchmark::State& state, const EVP_MD* md, std::size_t size) {
    auto data = Bytes(size);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    for (auto _ : state) {
        EVP_DigestInit_ex2(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, data.data(), data.size());
        EVP_DigestFinal_ex(ctx, out, &n);
        benchmark::DoNotOptimize(out);
    }
    EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

template <bool Md5>
void Pool(benchmark::State& state, std::size_t size) {
    auto data = Bytes(size);
    for (auto _ : state) {
        std::string hex = Md5 ? ext::GetMD5(data) : ext::GetSHA256(data);
        benchmark::DoNotOptimize(hex);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

constexpr std::size_t k64MB = 64u << 20;

void BM_EvpMD5_64MB(benchmark::State& s) { DirectEvp(s, EVP_md5(), k64MB); }
void BM_GetMD5_64MB(benchmark::State& s) { Pool<true>(s, k64MB); }
void BM_EvpSHA256_64MB(benchmark::State& s) { DirectEvp(s, EVP_sha256(), k64MB); }
void BM_GetSHA256_64MB(benchmark::State& s) { Pool<false>(s, k64MB); }

// Threads: range(0) is the buffer size. Small buffers make the pool's lock as hot as it gets.
void BM_OwnContextMD5Threads(benchmark::State& s) { OwnContext(s, EVP_md5(), static_cast<std::size_t>(s.range(0))); }
void BM_PoolMD5Threads(benchmark::State& s) { Pool<true>(s, static_cast<std::size_t>(s.range(0))); }
void BM_OwnContextSHA256Threads(benchmark::State& s) {
    OwnContext(s, EVP_sha256(), static_cast<std::size_t>(s.range(0)));
}
void BM_PoolSHA256Threads(benchmark::State& s) { Pool<false>(s, static_cast<std::size_t>(s.range(0))); }

}  // namespace

BENCHMARK(BM_EvpMD5_64MB)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_GetMD5_64MB)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_EvpSHA256_64MB)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_GetSHA256_64MB)->Unit(benchmark::kMillisecond)->MinTime(1.0);

#define TOMEVA_THREADED(name) \
    BENCHMARK(name)->Arg(1024)->Arg(1 << 20)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond)
TOMEVA_THREADED(BM_OwnContextMD5Threads);
TOMEVA_THREADED(BM_PoolMD5Threads);
TOMEVA_THREADED(BM_OwnContextSHA256Threads);
TOMEVA_THREADED(BM_PoolSHA256Threads);

BENCHMARK_MAIN();

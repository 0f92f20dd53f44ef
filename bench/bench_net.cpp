// Web request costs against the loopback content server:
// - the per-tick cost of PollAll with 100 requests in flight (the server holds every answer),
//   beside PollAll with nothing in flight;
// - one streamed 256 MB download to a file, beside the curl command-line tool fetching the same
//   file from the same server (and, for the flushed download, curl followed by an fsync).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/tomeva-content/server/ContentServer.h"
#include "engine/net/WebRequest.h"

namespace fs = std::filesystem;
using engine::net::WebRequest;

namespace {

constexpr std::size_t kBigSize = 256u << 20;

struct World {
    fs::path dir;
    std::unique_ptr<tomeva::content::ContentServer> server;

    World() {
        char tmpl[] = "/tmp/tomeva-bench-net-XXXXXX";
        dir = mkdtemp(tmpl);
        std::vector<char> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
        std::ofstream out(dir / "big.bin", std::ios::binary);
        for (std::size_t i = 0; i < kBigSize / block.size(); ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
        out.close();
        tomeva::content::ContentServerOptions o;
        o.root = dir.string();
        o.threads = 128;
        server = std::make_unique<tomeva::content::ContentServer>(o);
        server->Start();
    }
    ~World() {
        server.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

World* g_world = nullptr;

void Pump(const std::function<bool()>& done) {
    while (!done()) {
        WebRequest::PollAll();
        WebRequest::WaitForActivity(1);
    }
}

void BM_PollAll_NothingInFlight(benchmark::State& state) {
    for (auto _ : state) WebRequest::PollAll();
}
BENCHMARK(BM_PollAll_NothingInFlight);

void BM_PollAll_100InFlight(benchmark::State& state) {
    engine::net::WebRequestOptions o;
    o.settings.stallTimeout = 3600;
    // A server of its own: stopping it releases the answers it holds.
    tomeva::content::ContentServerOptions so;
    so.root = g_world->dir.string();
    so.threads = 128;
    tomeva::content::ContentServer holder(so);
    holder.Start();
    holder.SetGlobalFault(tomeva::content::Fault::Hang());
    std::vector<WebRequest> requests;
    for (int i = 0; i < 100; ++i) requests.push_back(WebRequest::Get(holder.BaseUrl() + "/held", o));
    // Let every connection get established and its request sent, so the ticks measured are the
    // steady state of waiting for answers.
    for (int i = 0; i < 300; ++i) {
        WebRequest::PollAll();
        usleep(1000);
    }
    if (WebRequest::InFlightCount() != 100) state.SkipWithError("requests ended early");
    for (auto _ : state) WebRequest::PollAll();
    requests.clear();
    WebRequest::PollAll();
}
BENCHMARK(BM_PollAll_100InFlight);

// state.range(0): 1 flushes the file to disk before the rename (the default), 0 does not (what
// the curl tool does, so that is the like-for-like comparison).
void BM_Download256MB_WebRequest(benchmark::State& state) {
    std::string target = (g_world->dir / "dl.bin").string();
    for (auto _ : state) {
        engine::net::WebRequestOptions o;
        o.downloadPath = target;
        o.syncToDisk = state.range(0) != 0;
        auto r = WebRequest::Get(g_world->server->BaseUrl() + "/big.bin", o);
        Pump([&] { return r.IsDone(); });
        if (!r.Succeeded() || r.BytesReceived() != kBigSize) {
            state.SkipWithError(("download failed: " + r.Error()).c_str());
            break;
        }
        state.PauseTiming();
        fs::remove(target);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBigSize));
}
BENCHMARK(BM_Download256MB_WebRequest)->ArgName("sync")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Download256MB_CurlTool(benchmark::State& state) {
    std::string target = (g_world->dir / "dl-curl.bin").string();
    std::string command = "curl -s -f -o '" + target + "' '" + g_world->server->BaseUrl() + "/big.bin'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
        state.PauseTiming();
        std::error_code ec;
        if (fs::file_size(target, ec) != kBigSize) {
            state.SkipWithError("curl wrote a short file");
            break;
        }
        fs::remove(target, ec);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBigSize));
}
BENCHMARK(BM_Download256MB_CurlTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The curl tool followed by a flush of its file to disk: the like-for-like baseline of sync:1,
// and the floor that the disk's flush speed sets on this machine.
void BM_Download256MB_CurlToolThenFsync(benchmark::State& state) {
    std::string target = (g_world->dir / "dl-curl.bin").string();
    std::string command = "curl -s -f -o '" + target + "' '" + g_world->server->BaseUrl() + "/big.bin'";
    for (auto _ : state) {
        int fd = -1;
        if (std::system(command.c_str()) != 0 || (fd = ::open(target.c_str(), O_WRONLY)) < 0) {
            state.SkipWithError("curl failed");
            break;
        }
        ::fsync(fd);
        ::close(fd);
        state.PauseTiming();
        std::error_code ec;
        fs::remove(target, ec);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBigSize));
}
BENCHMARK(BM_Download256MB_CurlToolThenFsync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    World world;  // the 256 MB file lives only for this run
    g_world = &world;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_world = nullptr;
    return 0;
}

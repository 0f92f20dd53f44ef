// Loading a hot-update module from bytes against the bare minimum, in the same run.
//   BM_ModuleLoadFromBytes: engine::Module::Load of a 5 MB module (checks, nameless file,
//     dlopen, entry table) and a call of its static method.
//   BM_ModuleLoadFromBytesMemoryFile: the same through a sealed memory file.
//   BM_ModuleLoadFromBytesPrivateFile: the same through the fallback (a private file).
//   BM_WriteFileAndDlopen (baseline): write the same bytes to a file, dlopen it, call the entry
//     and the same method through the table.
//   BM_WriteOnly/0 and /1: only writing the same bytes to a fresh memory file (memfd_create,
//     write, seal, close) and to a fresh disk file (open, write, close, unlink): where the memory
//     file's extra time goes.
// All unmap the module each iteration. Wall time (file writes finish in the kernel). Goal: the
// loader at most 1.2x the baseline. Writing to a memory file costs more than writing to a disk
// file's page cache on some kernels (shared-memory pages), which the memory-file case shows.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/loader/Module.h"

namespace {

const std::string& ModuleBytes() {
    static const std::string bytes = [] {
        std::ifstream in(TOMEVA_BENCH_PAYLOAD_MODULE, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    return bytes;
}

void LoadFromBytes(benchmark::State& state, engine::ModuleStorage storage) {
    const std::string& bytes = ModuleBytes();
    for (auto _ : state) {
        auto module = engine::Module::Load(bytes, {.storage = storage, .keepLoaded = false, .name = "bench"});
        module->GetType("Payload")->GetMethod("Touch")->Invoke();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_ModuleLoadFromBytes(benchmark::State& state) { LoadFromBytes(state, engine::ModuleStorage::Auto); }
void BM_ModuleLoadFromBytesMemoryFile(benchmark::State& state) { LoadFromBytes(state, engine::ModuleStorage::MemoryFile); }
void BM_ModuleLoadFromBytesPrivateFile(benchmark::State& state) {
    LoadFromBytes(state, engine::ModuleStorage::PrivateFile);
}

void BM_WriteFileAndDlopen(benchmark::State& state) {
    const std::string& bytes = ModuleBytes();
    const char* tmp = std::getenv("TMPDIR");
    const std::string stem = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-loader-" + std::to_string(::getpid());
    unsigned count = 0;
    for (auto _ : state) {
        // A fresh file each time, removed once mapped: rewriting one file would make the file
        // system flush the old contents first and slow the baseline down.
        const std::string path = stem + "-" + std::to_string(++count) + ".so";
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            state.SkipWithError("could not write the module file");
            break;
        }
        ::close(fd);
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ::unlink(path.c_str());
        if (!handle) {
            state.SkipWithError(::dlerror());
            break;
        }
        auto entry = reinterpret_cast<const engine::ModuleEntryTable* (*)()>(::dlsym(handle, engine::kModuleEntrySymbol));
        entry()->types[0].methods[0].invoke(nullptr);
        ::dlclose(handle);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_WriteOnly(benchmark::State& state) {
    const std::string& bytes = ModuleBytes();
    const bool memory = state.range(0) == 0;
    const char* tmp = std::getenv("TMPDIR");
    const std::string stem = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-loader-write-" + std::to_string(::getpid());
    unsigned count = 0;
    for (auto _ : state) {
        const std::string path = stem + "-" + std::to_string(++count);
        int fd = memory ? ::memfd_create("bench", MFD_CLOEXEC | MFD_ALLOW_SEALING)
                        : ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            state.SkipWithError("could not write the file");
            break;
        }
        if (memory) ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
        ::close(fd);
        if (!memory) ::unlink(path.c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_ModuleLoadFromBytes)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ModuleLoadFromBytesMemoryFile)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ModuleLoadFromBytesPrivateFile)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_WriteFileAndDlopen)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_WriteOnly)->ArgName("disk")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

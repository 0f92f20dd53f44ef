// Module bytes and metadata images from the network: never a crash, only a refusal or a code.
// The first byte picks the reader; the rest is its input.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/loader/MetadataImage.h"
#include "engine/loader/Module.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::span<const std::uint8_t> input(data + 1, size - 1);
    if (data[0] & 1) {
        (void)engine::SupplementMetadata(input, engine::MetadataMode::Superset);
    } else {
        try {
            // Only bytes stamped with this library's fingerprint ever reach the system loader.
            engine::Module::Load(input, {.storage = engine::ModuleStorage::Auto, .keepLoaded = false, .name = "fuzz"});
        } catch (const engine::ModuleLoadError&) {
        }
    }
    return 0;
}

// The content reader on arbitrary bytes: a catalog either reads (and then writes back to the
// same catalog, with every index in range) or throws runtime_error; bundle decompression of the
// same bytes never writes past the size the catalog gives; scene checks never crash.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/content/Bundle.h"
#include "engine/content/Catalog.h"
#include "engine/content/SceneFile.h"

using namespace engine::content;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        Catalog c = Catalog::Parse(bytes);
        for (const auto& item : c.items) {
            if (c.Find(item.key) != &item) __builtin_trap();
            for (std::size_t b : c.BundlesFor(item.key))
                if (b >= c.bundles.size()) __builtin_trap();
        }
        if (Catalog::Parse(c.ToJson()).ToJson() != c.ToJson()) __builtin_trap();
    } catch (const std::runtime_error&) {
    }

    for (std::uint64_t rawSize : {std::uint64_t{0}, std::uint64_t{64}, std::uint64_t{4096}}) {
        BundleInfo info;
        info.size = size;
        info.rawSize = rawSize;
        info.compression = Compression::Zstd;
        std::string out, error;
        if (UnpackBundle(bytes, info, &out, &error) && out.size() != rawSize) __builtin_trap();
    }

    auto doc = nlohmann::json::parse(bytes, nullptr, false);
    if (!doc.is_discarded()) (void)CheckSceneDocument(doc);
    return 0;
}

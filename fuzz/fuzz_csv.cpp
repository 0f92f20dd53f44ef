// The CSV conversion on arbitrary bytes: never crashes, always yields a valid JSON array with one
// object per non-empty row. Also runs the case-insensitive string helpers over the same bytes.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "framework/tools/CSVToJsonConverter.h"
#include "framework/util/ExtendMethodsCore_Collections.h"

using framework::CSVToJsonConverter;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    std::vector<std::string> lines = CSVToJsonConverter::DecodeLines(bytes);
    std::string json = CSVToJsonConverter::CsvToJsonString(lines);
    auto parsed = nlohmann::json::parse(json, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) __builtin_trap();
    std::size_t rows = 0;
    for (std::size_t i = 2; i < lines.size(); ++i) rows += lines[i].empty() ? 0 : 1;
    if (parsed.size() != rows) __builtin_trap();

    // Lines that never went through the decoder (malformed UTF-8 and all) still give valid JSON.
    std::vector<std::string> raw;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '\n') {
            raw.emplace_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    }
    if (!nlohmann::json::accept(CSVToJsonConverter::CsvToJsonString(raw))) __builtin_trap();

    namespace ext = framework::ExtendMethodsCore;
    std::string lower = ext::detail::ToLowerText(bytes);
    if (!ext::detail::EqualsOrdinalIgnoreCase(bytes, bytes)) __builtin_trap();
    (void)ext::detail::EqualsOrdinalIgnoreCase(bytes, lower);
    return 0;
}

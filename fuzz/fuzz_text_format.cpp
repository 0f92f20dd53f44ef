/*
 * Formats arbitrary strings against one argument list of mixed types, an empty std::any included.
 * FormatException is the accepted refusal; anything else thrown reaches the fuzzer as a failure.
 */
#include <any>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/Math.h"
#include "engine/text/Format.h"

// The first bytes pick argument values; the rest is the format string.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    std::int64_t bits = 0;
    // Packed most significant byte first, then reinterpreted as a double: 3F F0 and six zero bytes
    // give 1.0, and NaN or infinity are equally reachable.
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | data[i];
    double real;
    static_assert(sizeof real == sizeof bits);
    __builtin_memcpy(&real, &bits, sizeof real);
    std::string_view format(reinterpret_cast<const char*>(data + 8), size - 8);
    const std::any args[] = {static_cast<int>(bits),  real,  static_cast<float>(real), static_cast<std::uint64_t>(bits),
                             std::string("text"),     std::int8_t(bits & 0x7F), engine::Vector3{1, 2, 3}, std::any()};
    try {
        engine::Format(format, args);
    } catch (const engine::FormatException&) {
    }
    return 0;
}

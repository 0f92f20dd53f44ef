// The value parsers on any bytes; the number targets are compared with the general number-style
// parsing they stood on before their fast paths (abort on a difference, bit for bit for floats).
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "framework/util/DebugLogger.h"
#include "framework/util/ExtendMethodsCore_Values.h"
#include "tests/framework/util/ReferenceValueParse.cpp"

namespace emc = framework::ExtendMethodsCore;

namespace {

// Aborts on the first mismatch, so the remaining targets are not tried for that input.
template <class T>
void Compare(std::string_view text) {
    T value = emc::Parse<T>(text), expected = reference::ParseNumber<T>(text);
    bool same;
    // Floating-point results are compared as bits because == would reject two identical NaNs and
    // accept 0.0 for -0.0.
    if constexpr (std::is_same_v<T, float>)
        same = std::bit_cast<std::uint32_t>(value) == std::bit_cast<std::uint32_t>(expected);
    else if constexpr (std::is_same_v<T, double>)
        same = std::bit_cast<std::uint64_t>(value) == std::bit_cast<std::uint64_t>(expected);
    else
        same = value == expected;
    if (!same) {
        // The view has no terminating zero, so its length is passed as the precision.
        std::fprintf(stderr, "Parse<%s> differs from the general number style on \"%.*s\"\n", typeid(T).name(),
                     static_cast<int>(text.size()), text.data());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    framework::DebugLogger::IsLogger = false;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // Types called without Compare have no reference result here; they only have to return without
    // crashing or throwing.
    emc::Parse<bool>(text);
    emc::Parse<char>(text);
    emc::Parse<char16_t>(text);
    Compare<std::int8_t>(text);
    Compare<std::uint8_t>(text);
    Compare<std::int16_t>(text);
    Compare<std::uint16_t>(text);
    Compare<std::int32_t>(text);
    Compare<std::uint32_t>(text);
    Compare<std::int64_t>(text);
    Compare<std::uint64_t>(text);
    Compare<float>(text);
    Compare<double>(text);
    emc::Parse<std::string>(text);
    // The parity of the length drives the flag, so the corpus covers both values: 4 bytes pass
    // true, 5 pass false.
    emc::ParseString<int>(text, size % 2 == 0);
    emc::ParseString<float>(text, true, u",;");
    // The first character of this literal is one UTF-16 unit but three bytes in UTF-8 text.
    emc::ParseString<std::string>(text, false, u"中 ");
    emc::ToVector4(text);
    emc::ToColor(text);
    emc::ToMask(text);
    emc::ToLongMask(text);
    return 0;
}

/*
 * Substitutes variables in arbitrary text, first alone with a callback that lengthens the output,
 * then together with tag parsing; the results are dropped, so only crashes and escaping exceptions
 * count.
 */
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/util/ExtendMethodsCore_Text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    int count = 0;
    framework::ExtendMethodsCore::ParseStringVars(
        text, [](const std::string& letter) { return "[" + letter + "]"; }, count);
    framework::ExtendMethodsCore::ParseStringTagsAndVars(text, [](const std::string& letter) { return letter; });
    return 0;
}

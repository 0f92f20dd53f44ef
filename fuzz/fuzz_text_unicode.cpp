/*
 * Runs three text helpers and drops their results, so only a crash or an escaping exception fails.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/util/ExtendMethodsCore_Text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    framework::ExtendMethodsCore::UnicodeDecode(text);
    // The length picks the flags: 6 bytes set both, 7 neither.
    framework::ExtendMethodsCore::ToUnicode(text, size % 2 == 0, size % 3 == 0);
    framework::ExtendMethodsCore::FirstWordLower(text);
    return 0;
}

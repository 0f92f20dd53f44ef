#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/util/ExtendMethodsCore_Text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    framework::ExtendMethodsCore::ParseStringTags(text);
    return 0;
}

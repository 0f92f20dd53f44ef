#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/util/DebugLogger.h"
#include "framework/util/ExtendMethodsCore_Values.h"

namespace emc = framework::ExtendMethodsCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    framework::DebugLogger::IsLogger = false;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    emc::Parse<bool>(text);
    emc::Parse<char>(text);
    emc::Parse<char16_t>(text);
    emc::Parse<std::int8_t>(text);
    emc::Parse<std::uint8_t>(text);
    emc::Parse<std::int16_t>(text);
    emc::Parse<std::uint16_t>(text);
    emc::Parse<std::int32_t>(text);
    emc::Parse<std::uint32_t>(text);
    emc::Parse<std::int64_t>(text);
    emc::Parse<std::uint64_t>(text);
    emc::Parse<float>(text);
    emc::Parse<double>(text);
    emc::Parse<std::string>(text);
    emc::ParseString<int>(text, size % 2 == 0);
    emc::ParseString<float>(text, true, u",;");
    emc::ParseString<std::string>(text, false, u"中 ");
    emc::ToVector4(text);
    emc::ToColor(text);
    emc::ToMask(text);
    emc::ToLongMask(text);
    return 0;
}

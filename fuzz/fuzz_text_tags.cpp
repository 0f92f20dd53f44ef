// ParseStringTags on any bytes, compared with the ordered passes it replaced (abort on a difference).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "framework/util/ExtendMethodsCore_Text.h"
#include "tests/framework/util/ReferenceTextMarkup.cpp"
#include "tests/framework/util/ReferenceValueParse.cpp"

// Both implementations read the same view, so any mismatch comes from the parsing and not from the
// input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string converted = framework::ExtendMethodsCore::ParseStringTags(text);
    std::string expected = reference::ParseStringTags(text);
    // Compares full lengths, embedded zero bytes included.
    if (converted != expected) {
        std::fprintf(stderr, "ParseStringTags differs from the ordered passes:\n  got      %s\n  expected %s\n",
                     converted.c_str(), expected.c_str());
        // Aborting turns a wrong result into a crash, which is how the fuzzer notices and keeps
        // the input.
        std::abort();
    }
    return 0;
}

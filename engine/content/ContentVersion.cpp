/*
 * Reads dotted version texts in two ways: a lenient comparison that takes any number of parts and
 * gives none for malformed text, and a strict three-part check that answers yes or no.
 */
#include "engine/content/ContentVersion.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace engine::content {

namespace {

// The numbers of a version; none for an empty text, an empty part or a part that is not digits.
std::optional<std::vector<std::uint64_t>> Parts(std::string_view v) {
    std::vector<std::uint64_t> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = v.find('.', start);
        std::string_view part = v.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Eighteen digits stay below 10^18, so the sum below cannot overflow 64 bits. The empty
        // test catches "", "1." and "1..2".
        if (part.empty() || part.size() > 18) return std::nullopt;
        std::uint64_t n = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + static_cast<std::uint64_t>(c - '0');
        }
        parts.push_back(n);
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

}  // namespace

std::optional<int> CompareContentVersions(std::string_view a, std::string_view b) {
    auto pa = Parts(a), pb = Parts(b);
    if (!pa || !pb) return std::nullopt;
    const std::size_t n = std::max(pa->size(), pb->size());
    for (std::size_t i = 0; i < n; ++i) {
        // The shorter version is padded with zeros: "1.1" against "1.1.2" compares 0 with 2 at the
        // third part and gives -1.
        std::uint64_t x = i < pa->size() ? (*pa)[i] : 0, y = i < pb->size() ? (*pb)[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

bool IsContentVersion(std::string_view version) {
    // Two dots mean three parts, so the loop's last part runs to the end of the text.
    if (std::count(version.begin(), version.end(), '.') != 2) return false;
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t dot = version.find('.', at);
        const std::string_view part = version.substr(at, dot == std::string_view::npos ? dot : dot - at);
        if (part.empty() || part.size() > 10 || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        // At most ten digits get here, so stoll cannot throw; 2147483648 is refused.
        if (std::stoll(std::string(part)) > 2147483647) return false;  // versions are read as 32-bit numbers
        at = dot + 1;
    }
    return true;
}

}  // namespace engine::content

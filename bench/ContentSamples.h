#pragma once
// Sample content for the content benchmarks: bytes that do not compress, and text that does as
// game tables and dialogue do.
#include <cstdint>
#include <string>

namespace bench_content {

inline std::string Noise(std::size_t n, std::uint32_t seed) {
    std::string s(n, '\0');
    for (auto& c : s) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return s;
}

// Words from a small vocabulary.
inline std::string TextLike(std::size_t n, std::uint32_t seed) {
    static const char* words[] = {"the", "hero", "gold", "quest", "dragon", "sword", "village", "level", "item",
                                  "\"id\":", "\"name\":", "\"price\":", "1200", "true", "false", "{", "},", "\n"};
    std::string s;
    s.reserve(n + 16);
    while (s.size() < n) {
        seed = seed * 1664525u + 1013904223u;
        s += words[(seed >> 16) % (sizeof words / sizeof *words)];
        s += ' ';
    }
    s.resize(n);
    return s;
}

}  // namespace bench_content

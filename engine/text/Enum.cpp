/*
 * Keeps a process-wide table from enumeration type to its names and numbers, and converts between
 * text and values with it. Registration takes the table's lock exclusively and lookup takes it
 * shared. Entries are allocated separately and not erased, so a pointer from FindEnumInfo outlives
 * the lock. Parse and Name then work on one entry without touching the table.
 */
#include "engine/text/Enum.h"

#include <charconv>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace engine {

namespace {

struct Registry {
    std::shared_mutex mutex;
    std::map<std::type_index, std::unique_ptr<EnumInfo>> types;
};

Registry& Enums() {
    static Registry registry;
    return registry;
}

bool IsWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsWhite(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsWhite(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<std::int64_t> EnumInfo::Parse(std::string_view text) const {
    std::string_view s = Trim(text);
    if (s.empty()) return std::nullopt;
    // std::from_chars accepts a '-' but not a '+', so the plus is cut off first. Text that is not
    // a number to its last character, such as "3x", goes on to the name lookup.
    if ((s[0] >= '0' && s[0] <= '9') || s[0] == '-' || s[0] == '+') {
        std::string_view digits = s[0] == '+' ? s.substr(1) : s;
        std::int64_t value = 0;
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (r.ec == std::errc() && r.ptr == digits.data() + digits.size()) {
            if (value < minValue || value > maxValue) return std::nullopt;
            return value;
        }
    }
    std::int64_t combined = 0;
    // One name per pass: with A = 1 and B = 2, "A, B" gives 3. A single unknown piece fails the
    // whole text.
    while (true) {
        size_t comma = s.find(',');
        std::string_view piece = Trim(s.substr(0, comma));
        bool found = false;
        for (const auto& [name, value] : members)
            if (name == piece) {
                combined |= value;
                found = true;
                break;
            }
        if (!found) return std::nullopt;
        if (comma == std::string_view::npos) return combined;
        s = s.substr(comma + 1);
    }
}

std::string EnumInfo::Name(std::int64_t value) const {
    // When several members share a value, the one registered first gives the name.
    for (const auto& [name, v] : members)
        if (v == value) return name;
    return std::to_string(value);
}

void RegisterEnumInfo(std::type_index type, EnumInfo info) {
    auto& r = Enums();
    std::unique_lock lock(r.mutex);
    auto& slot = r.types[type];
    if (slot)
        *slot = std::move(info);  // keep the address stable for callers holding it
    else
        slot = std::make_unique<EnumInfo>(std::move(info));
}

const EnumInfo* FindEnumInfo(std::type_index type) {
    auto& r = Enums();
    std::shared_lock lock(r.mutex);
    auto it = r.types.find(type);
    return it == r.types.end() ? nullptr : it->second.get();
}

}  // namespace engine

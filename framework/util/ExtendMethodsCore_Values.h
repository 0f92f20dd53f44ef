#pragma once
// Value parsing and conversion that never fails on bad text: a value that does not parse becomes
// its type's default. Numbers read in the invariant culture with the styles below; a leading "#"
// and/or "0x" marks hexadecimal digits. Also colours, bit masks and the joining of lists.
#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/Export.h"
#include "engine/core/AnimationCurve.h"
#include "engine/core/Math.h"
#include "engine/core/TypeName.h"
#include "engine/text/Enum.h"
#include "engine/text/NumberParse.h"
#include "engine/text/ToString.h"

namespace framework::ExtendMethodsCore {

// The default number style (239: white space, signs at either end, decimal point, thousands,
// exponent) and the hexadecimal one (515).
inline constexpr engine::NumberStyles m_ns = static_cast<engine::NumberStyles>(239);
inline constexpr engine::NumberStyles m_nsHex = engine::NumberStyles::HexNumber;
// The separators ParseString uses when none are given.
inline constexpr char16_t defaultSeparator[] = {u' ', u';'};

namespace detail {

template <class T>
concept Parsable = std::is_same_v<T, bool> || std::is_same_v<T, char> || std::is_same_v<T, char16_t> ||
                   std::is_same_v<T, std::int8_t> || std::is_same_v<T, std::uint8_t> ||
                   std::is_same_v<T, std::int16_t> || std::is_same_v<T, std::uint16_t> ||
                   std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::uint32_t> ||
                   std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t> ||
                   std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, std::string>;

// One overload per supported type; `out` receives the value or the type's default.
TOMEVA_API void ParseValue(std::string_view s, bool& out);
TOMEVA_API void ParseValue(std::string_view s, char& out);      // exactly one byte
TOMEVA_API void ParseValue(std::string_view s, char16_t& out);  // exactly one UTF-16 unit
TOMEVA_API void ParseValue(std::string_view s, std::int8_t& out);
TOMEVA_API void ParseValue(std::string_view s, std::uint8_t& out);
TOMEVA_API void ParseValue(std::string_view s, std::int16_t& out);
TOMEVA_API void ParseValue(std::string_view s, std::uint16_t& out);
TOMEVA_API void ParseValue(std::string_view s, std::int32_t& out);
TOMEVA_API void ParseValue(std::string_view s, std::uint32_t& out);
TOMEVA_API void ParseValue(std::string_view s, std::int64_t& out);
TOMEVA_API void ParseValue(std::string_view s, std::uint64_t& out);
TOMEVA_API void ParseValue(std::string_view s, float& out);
TOMEVA_API void ParseValue(std::string_view s, double& out);
TOMEVA_API void ParseValue(std::string_view s, std::string& out);

TOMEVA_API void LogUnsupportedType(const std::string& simpleName);
TOMEVA_API void LogNotEnum(const std::string& fullName, std::string_view s);
// .NET's Enum.Parse through the registry; logs the not-member error for a non-empty s.
TOMEVA_API std::int64_t ParseEnumValue(const engine::EnumInfo& info, std::string_view s);
// Splits at any of `separators` (UTF-16 units; the defaults when empty), dropping empty pieces
// unless hasEmpty is set. Pieces are not trimmed.
TOMEVA_API void Split(std::string_view s, bool hasEmpty, std::u16string_view separators,
                      std::vector<std::string_view>& pieces);

template <class T>
std::string ElementText(const T& value) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>) {
        return std::string(value);
    } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
        return value ? std::string(value) : std::string();
    } else if constexpr (std::is_same_v<D, std::optional<std::string>>) {
        return value ? *value : std::string();
    } else if constexpr (std::is_same_v<D, std::any>) {
        return value.has_value() ? engine::ToString(value) : std::string("null");
    } else if constexpr (std::is_pointer_v<D>) {
        return value ? ElementText(*value) : std::string("null");
    } else if constexpr (requires { value.has_value(); *value; }) {
        return value.has_value() ? ElementText(*value) : std::string("null");
    } else if constexpr (requires { static_cast<bool>(value); value.get(); }) {
        return value ? ElementText(*value) : std::string("null");
    } else {
        return engine::ToString(std::any(value));
    }
}

TOMEVA_API std::string PrettyPrintTexts(const std::vector<std::string>& texts, std::string_view split);

}  // namespace detail

// Parses s as `type` (a supported type or a registered enumeration) and boxes the result; an
// unsupported type logs a warning and gives an empty any.
TOMEVA_API std::any Parse(std::string_view s, const std::type_info& type);
// The enumeration value of s, boxed; a type that is not a registered enumeration logs an error and
// gives an empty any.
TOMEVA_API std::any ParseEnum(std::string_view s, const std::type_info& type);

template <class T>
T ParseEnum(std::string_view s) {
    if constexpr (std::is_enum_v<T>) {
        return static_cast<T>(detail::ParseEnumValue(engine::EnumInfoOf<T>(), s));
    } else {
        detail::LogNotEnum(engine::DemangledName(typeid(T)), s);
        return T{};
    }
}

template <class T>
T Parse(std::string_view s) {
    if constexpr (std::is_enum_v<T>) {
        return ParseEnum<T>(s);
    } else if constexpr (detail::Parsable<T>) {
        T value{};
        detail::ParseValue(s, value);
        return value;
    } else {
        // An empty text gives the default before the type is looked at, so it logs nothing.
        if (!s.empty()) detail::LogUnsupportedType(engine::SimpleName(typeid(T)));
        return T{};
    }
}

// Clears `list` and fills it with the pieces of s parsed as T.
template <class T>
std::vector<T>& ParseString(std::string_view s, std::vector<T>& list, bool hasEmpty = false,
                            std::u16string_view separators = {}) {
    list.clear();
    if (s.empty()) return list;
    std::vector<std::string_view> pieces;
    detail::Split(s, hasEmpty, separators, pieces);
    list.reserve(pieces.size());
    for (std::string_view piece : pieces) {
        if constexpr (std::is_same_v<T, std::string>)
            list.emplace_back(piece);
        else
            list.push_back(Parse<T>(piece));
    }
    return list;
}

template <class T>
std::vector<T> ParseString(std::string_view s, bool hasEmpty = false, std::u16string_view separators = {}) {
    std::vector<T> list;
    ParseString<T>(s, list, hasEmpty, separators);
    return list;
}

// Vectors from the first elements of an array, missing components 0.
TOMEVA_API engine::Vector2 ToVector2(std::span<const int> values);
TOMEVA_API engine::Vector2 ToVector2(std::span<const float> values);
TOMEVA_API engine::Vector2 ToVector2(std::span<const double> values);
TOMEVA_API engine::Vector3 ToVector3(std::span<const int> values);
TOMEVA_API engine::Vector3 ToVector3(std::span<const float> values);
TOMEVA_API engine::Vector3 ToVector3(std::span<const double> values);
// Vectors from comma-separated numbers ("1,,3"): empty pieces and missing components are 0.
TOMEVA_API engine::Vector2 ToVector2(std::string_view s);
TOMEVA_API engine::Vector3 ToVector3(std::string_view s);
TOMEVA_API engine::Vector4 ToVector4(std::string_view s);

// Colours packed as RRGGBBAA in a 32-bit integer; a string needs a hex marker ("#FF000080").
TOMEVA_API engine::Color ToColor(std::string_view s);
TOMEVA_API engine::Color ToColor(std::int32_t packed);
TOMEVA_API engine::Color ToColor(std::uint32_t packed);
// Each channel as the integer part of c * 255, low 8 bits, packed RRGGBBAA.
TOMEVA_API std::int32_t ToInt(const engine::Color& color);
// "#RRGGBBAA", upper-case digits unless lower is set.
TOMEVA_API std::string ToHex(const engine::Color& color, bool lower = false);
inline engine::Color SetR(engine::Color c, float value) { return c.r = value, c; }
inline engine::Color SetG(engine::Color c, float value) { return c.g = value, c; }
inline engine::Color SetB(engine::Color c, float value) { return c.b = value, c; }
inline engine::Color SetA(engine::Color c, float value) { return c.a = value, c; }

// Bit tests and setters; a bit outside 0..width-1 tests false and changes nothing.
TOMEVA_API bool BitMask(std::int32_t check, int bit);
TOMEVA_API bool BitMask(std::int64_t check, int bit);
TOMEVA_API std::int32_t BitMask(std::int32_t check, int bit, bool value);
TOMEVA_API std::int64_t BitMask(std::int64_t check, int bit, bool value);
// True when the bit of any flag (its low five bits) is set in mask.
TOMEVA_API bool BitMasks(std::int32_t mask, std::span<const int> flags);
// check with the bit of every flag in 0..31 set or cleared.
TOMEVA_API std::int32_t BitMasks(std::int32_t check, bool value, std::span<const int> flags);
// The number of the single set bit, or -1.
TOMEVA_API int Unique(std::int32_t mask);
TOMEVA_API int Unique(std::int64_t mask);
TOMEVA_API std::int32_t ToMask(int flag);
TOMEVA_API std::int64_t ToLongMask(int flag);
// The mask of all bit numbers listed in s ("0 3;5"); numbers out of range are ignored.
TOMEVA_API std::int32_t ToMask(std::string_view s);
TOMEVA_API std::int64_t ToLongMask(std::string_view s);
constexpr int Low8(std::int32_t mask) { return mask & 0xFF; }
constexpr int Low16(std::int32_t mask) { return mask & 0xFFFF; }
constexpr int High8(std::int32_t mask) { return static_cast<int>(static_cast<std::uint32_t>(mask) >> 24); }
constexpr int High16(std::int32_t mask) { return static_cast<int>(static_cast<std::uint32_t>(mask) >> 16); }

// The elements from offset (count of them, or all when negative) joined with split. An absent
// element is "" in a list of texts and "null" otherwise. An offset beyond the end selects the last.
template <class Range>
std::string PrettyPrint(const Range& values, std::string_view split = " ", int offset = 0, int count = -1) {
    const int size = static_cast<int>(std::size(values));
    if (size == 0) return {};
    if (offset < 0) offset = 0;
    if (offset >= size) offset = size - 1;
    // count compared with what is left, so that offset + count cannot overflow
    int end = count < 0 || count >= size - offset ? size : offset + count;
    std::vector<std::string> texts;
    auto it = std::begin(values);
    std::advance(it, offset);
    for (int i = offset; i < end; ++i, ++it) texts.push_back(detail::ElementText(*it));
    return detail::PrettyPrintTexts(texts, split);
}

template <class Range>
std::string PrettyPrint(const Range* values, std::string_view split = " ", int offset = 0, int count = -1) {
    return values ? PrettyPrint(*values, split, offset, count) : std::string();
}

// True when the curve is present and has at least one key.
inline bool IsVailidCurve(const engine::AnimationCurve* curve) { return curve && !curve->keys.empty(); }
inline bool IsVailidCurve(const engine::AnimationCurve& curve) { return !curve.keys.empty(); }

}  // namespace framework::ExtendMethodsCore

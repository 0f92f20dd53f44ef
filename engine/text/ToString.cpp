/*
 * Turns a boxed value into text by trying sources in a fixed order: a registered formatter, the
 * built-in types, known enumerations, and last the type's name. A registered formatter therefore
 * overrides even the built-in text of its type. The formatters live in one shared registry, which
 * registration locks exclusively and lookups lock shared. Plain numbers follow the caller's
 * culture, while vectors, quaternions and colours use the invariant one.
 */
#include "engine/text/ToString.h"

#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "engine/core/Math.h"
#include "engine/core/TypeName.h"
#include "engine/text/Enum.h"
#include "engine/text/NumberFormat.h"
#include "engine/text/Utf.h"

namespace engine {

namespace {

// The mutex guards the map, which holds at most one formatter for each exact type.
struct Registry {
    std::shared_mutex mutex;
    std::unordered_map<std::type_index, AnyFormatter> formatters;
};

// The local static is built on first use, and thread-safely, so registration also works from
// static initialisers that run before this file's own.
Registry& Formatters() {
    static Registry registry;
    return registry;
}

// The pointer form of any_cast gives null on a mismatch instead of throwing, and matches only the
// exact type: a boxed short is not found as int. That is why TryBuiltin lists each numeric type.
// Success has already filled `out`, so the branch for that list has an empty body.
template <class T>
bool TryNumber(const std::any& v, std::string_view format, const Culture& c, std::string& out) {
    if (const T* p = std::any_cast<T>(&v)) {
        out = FormatNumber(*p, format, c);
        return true;
    }
    return false;
}

// Unity writes its math types with the invariant culture and a fixed default precision.
std::string Components(std::initializer_list<float> values, std::string_view format, std::string_view fallback) {
    std::string out;
    for (float f : values) {
        // `out` is empty only before the first component, so this puts separators between
        // components and none in front: 1 and 2 under "F2" give "1.00, 2.00".
        if (!out.empty()) out += ", ";
        out += FormatSingle(f, format.empty() ? fallback : format, Culture::Invariant());
    }
    return out;
}

// Returns false, with `out` untouched, for a type it does not cover, so that ToString can go on to
// the next source. Text, booleans and characters ignore the format.
bool TryBuiltin(const std::any& v, std::string_view format, const Culture& c, std::string& out) {
    const std::type_info& t = v.type();
    if (t == typeid(std::string)) {
        out = *std::any_cast<std::string>(&v);
    } else if (t == typeid(const char*)) {
        const char* s = *std::any_cast<const char*>(&v);
        // A null pointer is written as empty text; building a std::string from null would be
        // undefined.
        out = s ? s : "";
    } else if (t == typeid(char*)) {
        const char* s = *std::any_cast<char*>(&v);
        out = s ? s : "";
    } else if (t == typeid(std::string_view)) {
        out = std::string(*std::any_cast<std::string_view>(&v));
    } else if (t == typeid(bool)) {
        out = *std::any_cast<bool>(&v) ? "True" : "False";
    } else if (t == typeid(char)) {
        out = std::string(1, *std::any_cast<char>(&v));
    } else if (t == typeid(char16_t)) {
        // A character is a UTF-16 unit (ToUpper and the parsers hand them out): written as itself.
        AppendUtf8(out, *std::any_cast<char16_t>(&v));
    } else if (t == typeid(char32_t)) {
        AppendUtf8(out, *std::any_cast<char32_t>(&v));
    } else if (t == typeid(std::nullptr_t)) {
        out.clear();
    } else if (TryNumber<int>(v, format, c, out) || TryNumber<float>(v, format, c, out) ||
               TryNumber<double>(v, format, c, out) || TryNumber<long>(v, format, c, out) ||
               TryNumber<long long>(v, format, c, out) || TryNumber<unsigned>(v, format, c, out) ||
               TryNumber<unsigned long>(v, format, c, out) || TryNumber<unsigned long long>(v, format, c, out) ||
               TryNumber<short>(v, format, c, out) || TryNumber<unsigned short>(v, format, c, out) ||
               TryNumber<signed char>(v, format, c, out) || TryNumber<unsigned char>(v, format, c, out) ||
               TryNumber<long double>(v, format, c, out)) {
    } else if (const auto* p = std::any_cast<Vector2>(&v)) {
        out = "(" + Components({p->x, p->y}, format, "F2") + ")";
    } else if (const auto* p = std::any_cast<Vector3>(&v)) {
        out = "(" + Components({p->x, p->y, p->z}, format, "F2") + ")";
    } else if (const auto* p = std::any_cast<Vector4>(&v)) {
        out = "(" + Components({p->x, p->y, p->z, p->w}, format, "F2") + ")";
    } else if (const auto* p = std::any_cast<Quaternion>(&v)) {
        out = "(" + Components({p->x, p->y, p->z, p->w}, format, "F5") + ")";
    } else if (const auto* p = std::any_cast<Color>(&v)) {
        out = "RGBA(" + Components({p->r, p->g, p->b, p->a}, format, "F3") + ")";
    } else {
        return false;
    }
    return true;
}

}  // namespace

void RegisterAnyFormatter(std::type_index type, AnyFormatter formatter) {
    auto& r = Formatters();
    std::unique_lock lock(r.mutex);
    // Assigning through the index replaces an earlier formatter for the same type.
    r.formatters[type] = std::move(formatter);
}

std::string ToString(const std::any& value, std::string_view format, const Culture& culture) {
    if (!value.has_value()) return {};
    {
        auto& r = Formatters();
        std::shared_lock lock(r.mutex);
        if (!r.formatters.empty()) {
            auto it = r.formatters.find(std::type_index(value.type()));
            if (it != r.formatters.end()) {
                // The copy keeps the function alive once the lock is released, when another thread
                // may replace the map entry. Calling it under the lock would also block a
                // formatter that registers another.
                AnyFormatter fn = it->second;
                lock.unlock();  // a formatter may format nested values
                return fn(value, format, culture);
            }
        }
    }
    std::string out;
    if (TryBuiltin(value, format, culture, out)) return out;
    // An enumeration the engine knows: its member's name, else its number.
    if (const EnumInfo* info = FindEnumInfo(value.type()); info && info->unbox) return info->Name(info->unbox(value));
    // The type name is the last resort, so a value of an unknown type still gives text.
    return DemangledName(value.type());
}

std::string ToString(const std::any& value) { return ToString(value, {}, Culture::Current()); }

}  // namespace engine

/*
 * Stateless helpers for game code, apart from two statics: a cached data path and a scratch array
 * of cameras, both used without locks. Conversions from float or date-time to whole numbers pass
 * through one saturating cast. The SetText overloads find a text component where needed, format
 * when there are values, and meet in Put, which sets the rich-text flag and then the text. Layer
 * changes and layout rebuilds walk a node's subtree, the first from the top down, the second
 * through the size fitters in reverse order.
 */
#include "framework/util/FUtil.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "engine/core/Scene.h"
#include "engine/text/Regex.h"
#include "engine/text/Utf.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Renderer.h"
#include "framework/util/DebugLogger.h"
#include "framework/util/EUtil.h"
#include "framework/util/ExtendMethodsCore_Hash.h"
#include "framework/util/ExtendMethodsCore_Text.h"

namespace framework {

using engine::DateTime;

// Empty until GetDataPath first runs; after ResetCachedDataPath the next call works the path out
// and logs it again.
std::optional<std::string> FUtil::m_dataPath;
std::array<engine::Camera*, 20> FUtil::m_cachedCameras{};
const std::vector<std::string> FUtil::m_excludeLayerTarget{"Bip001"};

namespace {

// A double to int32 the forgiving way: NaN is 0, values beyond the range saturate.
std::int32_t ToInt32(double v) {
    // NaN has to be caught first: it fails both comparisons below and would reach the cast, which
    // is undefined for it.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

bool IsWhiteSpaceCodePoint(char32_t c) {
    // Takes decoded code points, not bytes: U+3000, for example, is three bytes in UTF-8.
    return (c >= 9 && c <= 13) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

// ---- platform and paths

std::string FUtil::GetPlatformName() { return EUtil::GetPlatformName(); }

std::optional<std::string> FUtil::GetPlatformForAssetBundles(engine::RuntimePlatform platform) {
    return EUtil::GetPlatformForAssetBundles(platform);
}

std::string FUtil::GetDataPath() {
    if (m_dataPath) return *m_dataPath;
    std::string path;
    if (engine::Application::isEditor()) {
        // The error_code overload reports failure with an empty path instead of throwing; the
        // slash step below then turns that into "/".
        std::error_code ec;
        path = std::filesystem::current_path(ec).string();
    } else if (engine::Application::isMobilePlatform()) {
        path = engine::Application::persistentDataPath();
    } else {
        path = engine::Application::dataPath();
    }
    // Backslashes go first, so that "C:\game\" becomes "C:/game/" and the check below does not add
    // a second slash.
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty() || path.back() != '/') path += '/';
    m_dataPath = path;
    DebugLogger::LogWarning("Data path set to: <!#00DDFF>" + path + "</>");
    return path;
}

void FUtil::ResetCachedDataPath() { m_dataPath.reset(); }

// ---- time

std::int32_t FUtil::GetMillisecondsTimeMS(float time, bool round) {
    // Multiplied in double, which keeps the float's own error visible: 1.1f is about 1.1000000238,
    // so round gives 1101 ms and truncation 1100.
    double ms = static_cast<double>(time) * 1000.0;
    return ToInt32(round ? std::ceil(ms) : std::trunc(ms));
}

float FUtil::GetMillisecondsTime(float time, bool round) {
    return static_cast<float>(GetMillisecondsTimeMS(time, round) * 0.001);
}

// The local clock reading is measured against the same epoch value, so the two modes differ by the
// local offset from UTC.
std::int32_t FUtil::GetTimeStamp(bool useUtc) { return GetTimeStamp(useUtc ? DateTime::UtcNow() : DateTime::Now()); }

std::int32_t FUtil::GetTimeStamp(DateTime dateTime) {
    // The factor makes 10,000,000 ticks one second; the cast drops the fraction, so 15,000,000
    // ticks after the epoch give 1. Dates too far off for an int32 saturate.
    return ToInt32(static_cast<double>(dateTime.ticks - DateTime::kUnixEpochTicks) * 0.0000001);
}

DateTime FUtil::GetDateTime(std::int64_t timeStamp, bool useUtc) {
    // Beyond the calendar's years 1..9999 the result stays at the nearest end.
    constexpr std::int64_t kMinSeconds = -DateTime::kUnixEpochTicks / DateTime::kTicksPerSecond;
    constexpr std::int64_t kMaxSeconds = (DateTime::kMaxTicks - DateTime::kUnixEpochTicks) / DateTime::kTicksPerSecond;
    // Clamped before the multiplication below, which could otherwise overflow 64 bits for a large
    // timeStamp.
    std::int64_t seconds = std::clamp<std::int64_t>(timeStamp, kMinSeconds, kMaxSeconds);
    // Adding eight hours can pass the upper end again, hence the second limit; the lower end needs
    // none. A timeStamp of 0 gives 08:00 on the epoch day.
    if (useUtc) seconds = std::min(seconds + 28800, kMaxSeconds);
    return {DateTime::kUnixEpochTicks + seconds * DateTime::kTicksPerSecond};
}

std::int32_t FUtil::GetTimeOfDay() { return GetTimeStamp(true) % 86400; }
// The remainder keeps the sign of timeStamp: 90000 gives 3600, but -1 gives -1.
std::int32_t FUtil::GetTimeOfDay(std::int32_t timeStamp) { return timeStamp % 86400; }

// ---- layers, sorting, cameras, colours

void FUtil::SetLayer(engine::Node* node, int layer, const std::vector<std::string>* excludes) {
    if (!node || node->IsDestroyed()) return;
    // A given list replaces the default one, so an empty list also reaches nodes named "Bip001".
    const std::vector<std::string>& list = excludes ? *excludes : m_excludeLayerTarget;
    if (std::find(list.begin(), list.end(), node->name()) != list.end()) return;
    node->SetLayer(layer);
    for (const auto& child : node->children()) _SetLayer(child.get(), layer, list);
}

// Recursive step of SetLayer, with the list already chosen. The name test comes before the
// recursion, so an excluded node shields everything below it.
void FUtil::_SetLayer(engine::Node* node, int layer, const std::vector<std::string>& excludes) {
    if (std::find(excludes.begin(), excludes.end(), node->name()) != excludes.end()) return;
    node->SetLayer(layer);
    for (const auto& child : node->children()) _SetLayer(child.get(), layer, excludes);
}

void FUtil::SetEffectSortingLayer(engine::Node* effect, const std::string& sortingLayer, int sortingOrder) {
    if (!effect || effect->IsDestroyed()) return;
    for (engine::Renderer* r : effect->GetComponentsInChildren<engine::Renderer>(true)) {
        r->SetSortingLayerName(sortingLayer);
        r->SetSortingOrder(sortingOrder);
    }
}

engine::Camera* FUtil::FindActivedCamera(std::string_view name) {
    std::size_t count = engine::Camera::GetAllCameras(m_cachedCameras.data(), m_cachedCameras.size());
    engine::Camera* found = nullptr;
    for (std::size_t i = 0; i < count && !found; ++i)
        if (m_cachedCameras[i]->name() == name) found = m_cachedCameras[i];
    // Cleared after a hit as well as a miss, so the static array keeps no pointer to a camera that
    // may be destroyed later.
    m_cachedCameras.fill(nullptr);
    return found;
}

// Channels are not clamped: 255 gives 1.0 and 510 gives 2.0.
engine::Color FUtil::BuildColor(int r, int g, int b, int a) {
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f,
            static_cast<float>(a) / 255.0f};
}

// ---- text

bool FUtil::_IsRichStyle(std::string_view s) {
    // Looking from the first "<" is enough, since a ">" after any later "<" also follows the
    // first. The tag itself is not examined: "1 < 2 > 0" counts as markup, "a > b" does not.
    auto open = s.find('<');
    return open != std::string_view::npos && s.find('>', open + 1) != std::string_view::npos;
}

bool FUtil::IsRichStyle(std::string_view s) {
    bool blank = true;
    // DecodeUtf8 moves pos forward itself, so the loop has no increment; it stops at the first
    // character that is not white space.
    for (std::size_t pos = 0; pos < s.size() && blank;) blank = IsWhiteSpaceCodePoint(engine::DecodeUtf8(s, pos));
    if (blank) return false;
    return _IsRichStyle(s);
}

// Null when the node is missing, destroyed or carries neither component; Put accepts that.
engine::TextBase* FUtil::TextOf(engine::Node* n) {
    if (!n || n->IsDestroyed()) return nullptr;
    if (auto* t = n->GetComponent<engine::Text>()) return t;
    return n->GetComponent<engine::RenderedText>();
}

void FUtil::Put(engine::TextBase* t, const std::string& text) {
    if (!t || t->IsDestroyed()) return;
    // Set on every call, so a plain text following one with markup switches rich text off again.
    t->SetRichText(_IsRichStyle(text));
    t->SetText(text);
}

// Without values s does not go through Format, so braces in it reach the component unchanged.
void FUtil::SetText(engine::Node* n, std::string_view s) { Put(TextOf(n), std::string(s)); }
void FUtil::SetText(engine::Node* n, std::string_view s, const std::any& arg0) {
    // The component is looked up first, so nothing is formatted for a node that has none.
    if (auto* t = TextOf(n)) Put(t, ExtendMethodsCore::Format(s, arg0));
}
void FUtil::SetText(engine::Node* n, std::string_view s, const std::any& arg0, const std::any& arg1) {
    if (auto* t = TextOf(n)) Put(t, ExtendMethodsCore::Format(s, arg0, arg1));
}
void FUtil::SetText(engine::Node* n, std::string_view s, const std::any& arg0, const std::any& arg1,
                    const std::any& arg2) {
    if (auto* t = TextOf(n)) Put(t, ExtendMethodsCore::Format(s, arg0, arg1, arg2));
}
void FUtil::SetText(engine::Node* n, std::string_view s, std::span<const std::any> args) {
    if (auto* t = TextOf(n)) Put(t, ExtendMethodsCore::Format(s, args));
}

void FUtil::SetText(engine::Text* t, std::string_view s) { Put(t, std::string(s)); }
void FUtil::SetText(engine::Text* t, std::string_view s, const std::any& arg0) {
    if (t) Put(t, ExtendMethodsCore::Format(s, arg0));
}
void FUtil::SetText(engine::Text* t, std::string_view s, const std::any& arg0, const std::any& arg1) {
    if (t) Put(t, ExtendMethodsCore::Format(s, arg0, arg1));
}
void FUtil::SetText(engine::Text* t, std::string_view s, const std::any& arg0, const std::any& arg1,
                    const std::any& arg2) {
    if (t) Put(t, ExtendMethodsCore::Format(s, arg0, arg1, arg2));
}
void FUtil::SetText(engine::Text* t, std::string_view s, std::span<const std::any> args) {
    // The null test merely spares the formatting; a destroyed component is still caught in Put.
    if (t) Put(t, ExtendMethodsCore::Format(s, args));
}

void FUtil::SetText(engine::RenderedText* t, std::string_view s) { Put(t, std::string(s)); }
void FUtil::SetText(engine::RenderedText* t, std::string_view s, const std::any& arg0) {
    if (t) Put(t, ExtendMethodsCore::Format(s, arg0));
}
void FUtil::SetText(engine::RenderedText* t, std::string_view s, const std::any& arg0, const std::any& arg1) {
    if (t) Put(t, ExtendMethodsCore::Format(s, arg0, arg1));
}
void FUtil::SetText(engine::RenderedText* t, std::string_view s, const std::any& arg0, const std::any& arg1,
                    const std::any& arg2) {
    if (t) Put(t, ExtendMethodsCore::Format(s, arg0, arg1, arg2));
}
void FUtil::SetText(engine::RenderedText* t, std::string_view s, std::span<const std::any> args) {
    if (t) Put(t, ExtendMethodsCore::Format(s, args));
}

// ---- angles

engine::Vector3 FUtil::Lerp(engine::Vector3 from, engine::Vector3 to, float t) {
    float k = std::clamp(t, 0.0f, 1.0f);
    auto blend = [k](float a, float b) {
        // From 350 to 10 the difference -340 becomes 20, so halfway is 360; from 10 to 350 it
        // becomes -20, so halfway is 0. The result is not wrapped back into one turn.
        float d = b - a;
        d -= std::floor(d / 360.0f) * 360.0f;  // into [0, 360)
        // A tiny negative difference such as -0.000001 plus 360 rounds to exactly 360 in float,
        // which would otherwise leave the range.
        if (d >= 360.0f) d = 0;
        // A difference of exactly 180 stays positive, so half turns go upwards in both directions.
        if (d > 180.0f) d -= 360.0f;
        return a + d * k;
    };
    return {blend(from.x, to.x), blend(from.y, to.y), blend(from.z, to.z)};
}

engine::Vector3 FUtil::Lerp(engine::Quaternion from, engine::Quaternion to, float t) {
    // Blends each Euler angle separately; this is not a spherical interpolation of the rotations.
    return Lerp(from.EulerAngles(), to.EulerAngles(), t);
}

// ---- widths

std::int32_t FUtil::GetStringLength(std::string_view _str) {
    std::int32_t width = 0;
    for (std::size_t pos = 0; pos < _str.size();) {
        char32_t c = engine::DecodeUtf8(_str, pos);
        // "ab?中" measures 1 + 1 + 2 + 2 = 6.
        width += (c < 0x80 && c != U'?') ? 1 : 2;
    }
    return width;
}

std::string FUtil::GetSubString(std::string_view str, std::int32_t len) {
    if (str.empty()) return {};
    // In valid UTF-8 no character is wider than its byte count, so a text with at most len bytes
    // fits whole. The signed cast keeps a negative len from comparing as a huge number.
    if (static_cast<long long>(str.size()) <= len) return std::string(str);
    std::u16string units = engine::Utf8ToUtf16(str);
    long long sum = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        // Not the measure of GetStringLength: "?" and "é" count 1 here and 2 there.
        sum += units[i] > 255 ? 2 : 1;
        // The unit that overshoots is left out: "中文" with len 3 sums to 2, then 4, and gives "中".
        // A len of 0 or less gives an empty text.
        if (sum > len) return engine::Utf16ToUtf8(std::u16string_view(units).substr(0, i));
        if (sum == len) return engine::Utf16ToUtf8(std::u16string_view(units).substr(0, i + 1));
    }
    return std::string(str);
}

std::string FUtil::GetMatchStr(std::string_view source) {
    // Built once, on the first call. The closing "-" in the class is a literal hyphen: "ab中文-1国"
    // gives "中文-国".
    static const engine::Regex pattern("[一-龥-]+");
    std::string out;
    for (const auto& m : pattern.Matches(source)) out += m.Value();
    return out;
}

std::string FUtil::EnMD5(std::string_view encryptString) { return ExtendMethodsCore::GetMD5(encryptString, true); }

// ---- layout

void FUtil::ForceRebuild(engine::RectPlacement* _placement) {
    if (!_placement || _placement->IsDestroyed()) return;
    auto fitters = _placement->GetNode().GetComponentsInChildren<engine::SizeFitter>(false);
    // Walked backwards so that inner fitters settle before the outer ones that measure them.
    for (auto it = fitters.rbegin(); it != fitters.rend(); ++it) {
        engine::SizeFitter* fitter = *it;
        fitter->SetLayoutHorizontal();
        fitter->SetLayoutVertical();
        engine::Node& n = fitter->GetNode();
        // At most one group per node is laid out here, the horizontal one taking precedence, and
        // each along its own axis.
        if (auto* h = n.GetComponent<engine::HorizontalLayoutGroup>())
            h->SetLayoutHorizontal();
        else if (auto* v = n.GetComponent<engine::VerticalLayoutGroup>())
            v->SetLayoutVertical();
        engine::LayoutRebuilder::ForceRebuildLayoutImmediate(n.GetComponent<engine::RectPlacement>());
    }
    // Covers the nodes without a fitter, and is the whole job when the subtree has none.
    engine::LayoutRebuilder::ForceRebuildLayoutImmediate(_placement);
}

void FUtil::ForceRebuildArray(std::span<engine::RectPlacement* const> _placements) {
    // Null and destroyed entries are skipped by ForceRebuild's own check.
    for (engine::RectPlacement* p : _placements) ForceRebuild(p);
}

}  // namespace framework

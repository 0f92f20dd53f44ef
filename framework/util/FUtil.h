#pragma once
#include <any>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Export.h"
#include "engine/core/Application.h"
#include "engine/core/DateTime.h"
#include "engine/core/Math.h"
#include "engine/core/Node.h"
#include "engine/ui/Camera.h"
#include "engine/ui/RectPlacement.h"
#include "engine/ui/Text.h"

namespace framework {

// Small services for the game code and the launcher: platform and data directory, time stamps,
// layers and effect sorting, cameras by name, colours from bytes, putting a text into whichever
// text component a UI node carries, angle blending, display-width measuring and cutting, Chinese
// character extraction, MD5 in hex and forced re-layout. Main thread only.
class TOMEVA_API FUtil {
public:
    static std::string GetPlatformName();
    static std::optional<std::string> GetPlatformForAssetBundles(engine::RuntimePlatform platform);
    // The data directory ("/" separators, trailing "/"), computed once and announced.
    static std::string dataPath() { return GetDataPath(); }
    static std::string GetDataPath();

    // time seconds cut to whole milliseconds (ceiling with round, toward zero otherwise).
    static float GetMillisecondsTime(float time, bool round);
    static std::int32_t GetMillisecondsTimeMS(float time, bool round);
    // Seconds since 1970 of now (UTC or local clock time) or of a date-time.
    static std::int32_t GetTimeStamp(bool useUtc);
    static std::int32_t GetTimeStamp(engine::DateTime dateTime);
    // 1970-01-01 plus timeStamp seconds, plus eight hours when useUtc (the clock time of UTC+8).
    static engine::DateTime GetDateTime(std::int64_t timeStamp, bool useUtc);
    static std::int32_t GetTimeOfDay();
    static std::int32_t GetTimeOfDay(std::int32_t timeStamp);

    // Sets the rendering layer of the node and its subtree, skipping (with their subtrees) nodes
    // named in excludes; a null list means the default list, { "Bip001" }.
    static void SetLayer(engine::Node* node, int layer, const std::vector<std::string>* excludes = nullptr);
    static void SetEffectSortingLayer(engine::Node* effect, const std::string& sortingLayer, int sortingOrder);
    // The enabled camera named name (exact), or null. Allocates nothing.
    static engine::Camera* FindActivedCamera(std::string_view name);
    static engine::Color BuildColor(int r, int g, int b, int a);

    // Puts s (formatted with the values when there are any) into the node's built-in text
    // component, else its rendered one, switching rich text on when the text holds markup.
    static void SetText(engine::Node* n, std::string_view s);
    static void SetText(engine::Node* n, std::string_view s, const std::any& arg0);
    static void SetText(engine::Node* n, std::string_view s, const std::any& arg0, const std::any& arg1);
    static void SetText(engine::Node* n, std::string_view s, const std::any& arg0, const std::any& arg1,
                        const std::any& arg2);
    static void SetText(engine::Node* n, std::string_view s, std::span<const std::any> args);
    static void SetText(engine::Text* t, std::string_view s);
    static void SetText(engine::Text* t, std::string_view s, const std::any& arg0);
    static void SetText(engine::Text* t, std::string_view s, const std::any& arg0, const std::any& arg1);
    static void SetText(engine::Text* t, std::string_view s, const std::any& arg0, const std::any& arg1,
                        const std::any& arg2);
    static void SetText(engine::Text* t, std::string_view s, std::span<const std::any> args);
    static void SetText(engine::RenderedText* t, std::string_view s);
    static void SetText(engine::RenderedText* t, std::string_view s, const std::any& arg0);
    static void SetText(engine::RenderedText* t, std::string_view s, const std::any& arg0, const std::any& arg1);
    static void SetText(engine::RenderedText* t, std::string_view s, const std::any& arg0, const std::any& arg1,
                        const std::any& arg2);
    static void SetText(engine::RenderedText* t, std::string_view s, std::span<const std::any> args);
    static void SetText(engine::Node* n, std::string_view s, const std::vector<std::any>& args) {
        SetText(n, s, std::span<const std::any>(args));
    }
    static void SetText(engine::Text* t, std::string_view s, const std::vector<std::any>& args) {
        SetText(t, s, std::span<const std::any>(args));
    }
    static void SetText(engine::RenderedText* t, std::string_view s, const std::vector<std::any>& args) {
        SetText(t, s, std::span<const std::any>(args));
    }

    // False for empty or white-space-only text, else _IsRichStyle.
    static bool IsRichStyle(std::string_view s);

    // from + the shortest signed turn towards to, per Euler angle, at t (clamped to 0..1).
    static engine::Vector3 Lerp(engine::Vector3 from, engine::Vector3 to, float t);
    static engine::Vector3 Lerp(engine::Quaternion from, engine::Quaternion to, float t);

    // Display width: 1 per ASCII character except "?", 2 for "?" and every other character.
    // Allocates nothing.
    static std::int32_t GetStringLength(std::string_view _str);
    // The longest leading part within len, UTF-16 units above 255 counting 2.
    static std::string GetSubString(std::string_view str, std::int32_t len);
    // The runs of U+4E00..U+9FA5 and "-" in source, joined.
    static std::string GetMatchStr(std::string_view source);
    static std::string EnMD5(std::string_view encryptString);

    // Runs the layout of the subtree now: the size fitters deepest first, then the whole.
    static void ForceRebuild(engine::RectPlacement* _placement);
    static void ForceRebuildArray(std::span<engine::RectPlacement* const> _placements);

    // Forgets the cached data directory (tests).
    static void ResetCachedDataPath();

private:
    static bool _IsRichStyle(std::string_view s);
    static void _SetLayer(engine::Node* node, int layer, const std::vector<std::string>& excludes);
    static void Put(engine::TextBase* t, const std::string& text);
    static engine::TextBase* TextOf(engine::Node* n);

    static std::optional<std::string> m_dataPath;
    static std::array<engine::Camera*, 20> m_cachedCameras;
    static const std::vector<std::string> m_excludeLayerTarget;
};

}  // namespace framework

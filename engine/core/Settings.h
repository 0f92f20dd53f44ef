#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/Export.h"

namespace engine {

// Persisted settings: a small typed key-value store kept as one JSON object in
// Application::persistentDataPath() + "/settings.json". Loaded on first use; a missing or
// corrupt file reads as empty (with a warning). Written atomically when something changed: by
// Save, by Application::Quit, at process exit, when the application is paused (a phone may end
// a paused app without another word) and soon after a change (SaveIfDue, which the frame loop
// calls every frame). Main-thread use; the calls are also locked.
class TOMEVA_API Settings {
public:
    // A read of a key that is missing or holds another type yields the default.
    static int GetInt(const std::string& key, int defaultValue = 0);
    static float GetFloat(const std::string& key, float defaultValue = 0.0f);
    static std::string GetString(const std::string& key, const std::string& defaultValue = "");

    static void SetInt(const std::string& key, int value);
    static void SetFloat(const std::string& key, float value);
    static void SetString(const std::string& key, const std::string& value);

    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();

    // Writes the store if it changed since it was loaded or last saved. False (and an error
    // line) when the file could not be written; the changes stay in memory for a later Save.
    static bool Save();

    // A change is written once no other change followed it for kSaveQuietSeconds, and at the
    // latest kSaveMaxDelaySeconds after it, so a volume slider moved for a while writes the
    // file every few seconds rather than every frame.
    static constexpr double kSaveQuietSeconds = 0.5;
    static constexpr double kSaveMaxDelaySeconds = 2.0;
    // A write that failed is tried again by SaveIfDue this much later.
    static constexpr double kSaveRetrySeconds = 10.0;
    // Saves when unwritten changes are due by the rule above; true when nothing failed.
    static bool SaveIfDue();

    // The file the store reads and writes (fixed when the store is first used).
    static std::string FilePath();
    // Forgets the store without saving; the next call loads it again from the then current
    // persistent data directory (tests, or after the player moved the data directory).
    static void Reload();
};

}  // namespace engine

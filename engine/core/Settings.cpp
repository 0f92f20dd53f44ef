/*
 * Keeps typed settings in one in-memory JSON object behind a mutex and writes it to disk when it
 * has changed. Public calls take the lock, then work through helpers that expect it to be held;
 * the mutex is not recursive, so a helper must not call back into the public functions. The first
 * access loads the file, setters mark the store dirty, and a successful write clears that mark.
 * SaveIfDue decides when a write is worth doing, while Save writes pending changes at once.
 */
#include "engine/core/Settings.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "engine/core/Application.h"
#include "engine/core/AtomicFile.h"
#include "engine/core/Log.h"
#include "engine/text/Json.h"

namespace engine {

// ---- the settings store ------------------------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;

struct Store {
    std::mutex mutex;
    bool loaded = false;
    bool dirty = false;
    Clock::time_point firstChange, lastChange;  // of the changes not yet written
    Clock::time_point retryAt;                  // SaveIfDue waits until then after a failed write
    std::string path;
    nlohmann::json values = nlohmann::json::object();
};

Store& S() {
    static Store* store = new Store();  // never destroyed: saved during exit
    return *store;
}

// Caller holds the lock.
void EnsureLoaded(Store& s) {
    if (s.loaded) return;
    // Set before the file is read, so a missing or corrupt file is tried once and not at every
    // call. The early returns below leave an empty, clean store, so the file on disk stays
    // untouched until something changes.
    s.loaded = true;
    s.dirty = false;
    s.values = nlohmann::json::object();
    s.path = Application::persistentDataPath() + "/settings.json";

    std::ifstream in(s.path, std::ios::binary);
    if (!in) {
        if (::access(s.path.c_str(), F_OK) == 0)
            Log::Warning("Settings: cannot read " + s.path + ": " + std::strerror(errno) + "; starting empty");
        return;  // a first start has no file: nothing to say
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string body = text.str();
    nlohmann::json parsed;
    if (!ParseJson(body, parsed) || !parsed.is_object()) {
        Log::Warning("Settings: " + s.path + " is not a settings file (corrupt or foreign); starting empty");
        return;
    }
    s.values = std::move(parsed);
}

// firstChange moves only when a clean store becomes dirty, and lastChange moves every time.
// SaveIfDue needs both: one measures the quiet time, the other caps the total delay.
void MarkChanged(Store& s) {
    const Clock::time_point now = Clock::now();
    if (!s.dirty) s.firstChange = now;
    s.lastChange = now;
    s.dirty = true;
}

// The pointer leads into the store's values, so use it only under the same lock and before the
// next change. Null means the key is missing.
const nlohmann::json* Find(Store& s, const std::string& key) {
    EnsureLoaded(s);
    auto it = s.values.find(key);
    return it == s.values.end() ? nullptr : &*it;
}

bool SaveLocked(Store& s) {
    if (!s.loaded || !s.dirty) return true;
    std::string dir = s.path.substr(0, s.path.find_last_of('/'));
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::string error;
    // dump with replacement: a string that is not UTF-8 must not make the save throw.
    std::string text = s.values.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!WriteFileAtomically(s.path, std::string_view(text), &error)) {
        Log::Error("Settings: save failed: " + error);
        return false;
    }
    // Cleared only after a successful write, so a failed save keeps its changes pending for a
    // later attempt.
    s.dirty = false;
    return true;
}

// Saves what changed when the process ends normally.
struct SaveAtExit {
    // Does nothing when the store was never loaded or has no changes, so a run that used no
    // settings writes no file.
    ~SaveAtExit() { Settings::Save(); }
} saveAtExit;

}  // namespace

int Settings::GetInt(const std::string& key, int defaultValue) {
    std::lock_guard lock(S().mutex);
    const nlohmann::json* v = Find(S(), key);
    if (!v || !v->is_number_integer()) return defaultValue;
    // The parser holds non-negative whole numbers as unsigned, while SetInt stores signed ones, so
    // both forms are handled. A file value of 3000000000 is above the int maximum of 2147483647
    // and yields the default instead of wrapping.
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        return u <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ? static_cast<int>(u) : defaultValue;
    }
    auto i = v->get<std::int64_t>();
    if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) return defaultValue;
    return static_cast<int>(i);
}

float Settings::GetFloat(const std::string& key, float defaultValue) {
    std::lock_guard lock(S().mutex);
    const nlohmann::json* v = Find(S(), key);
    // Whole numbers do not count as floats here: a key written by SetInt yields the default.
    if (!v || !v->is_number_float()) return defaultValue;
    return static_cast<float>(v->get<double>());
}

std::string Settings::GetString(const std::string& key, const std::string& defaultValue) {
    std::lock_guard lock(S().mutex);
    const nlohmann::json* v = Find(S(), key);
    if (!v || !v->is_string()) return defaultValue;
    return v->get<std::string>();
}

void Settings::SetInt(const std::string& key, int value) {
    std::lock_guard lock(S().mutex);
    EnsureLoaded(S());
    S().values[key] = static_cast<std::int64_t>(value);
    MarkChanged(S());
}

void Settings::SetFloat(const std::string& key, float value) {
    std::lock_guard lock(S().mutex);
    EnsureLoaded(S());
    // JSON has no NaN or infinity; such a value would be written as null and lost.
    if (!std::isfinite(value)) {
        Log::Warning("Settings: " + key + " not stored: the value is not a finite number");
        return;
    }
    S().values[key] = static_cast<double>(value);
    MarkChanged(S());
}

void Settings::SetString(const std::string& key, const std::string& value) {
    std::lock_guard lock(S().mutex);
    EnsureLoaded(S());
    S().values[key] = value;
    MarkChanged(S());
}

bool Settings::HasKey(const std::string& key) {
    std::lock_guard lock(S().mutex);
    return Find(S(), key) != nullptr;
}

void Settings::DeleteKey(const std::string& key) {
    std::lock_guard lock(S().mutex);
    EnsureLoaded(S());
    // Deleting a key that is not there leaves the store clean and causes no write.
    if (S().values.erase(key) > 0) MarkChanged(S());
}

void Settings::DeleteAll() {
    std::lock_guard lock(S().mutex);
    EnsureLoaded(S());
    S().values = nlohmann::json::object();
    MarkChanged(S());
}

bool Settings::Save() {
    std::lock_guard lock(S().mutex);
    return SaveLocked(S());
}

bool Settings::SaveIfDue() {
    std::lock_guard lock(S().mutex);
    Store& s = S();
    if (!s.loaded || !s.dirty) return true;
    const Clock::time_point now = Clock::now();
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    // True here means no write was tried, not that the changes are on disk. Save does not look at
    // retryAt and can still write during this wait.
    if (now < s.retryAt) return true;
    // With a change every 0.4 s the quiet time of 0.5 s is never reached, but 2.0 s after the
    // first change the second test fails and the save goes ahead.
    if (seconds(now - s.lastChange) < kSaveQuietSeconds && seconds(now - s.firstChange) < kSaveMaxDelaySeconds) return true;
    if (SaveLocked(s)) return true;
    // Not again at every frame (each failure writes an error line).
    s.retryAt = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kSaveRetrySeconds));
    return false;
}

std::string Settings::FilePath() {
    std::lock_guard lock(S().mutex);
    EnsureLoaded(S());
    return S().path;
}

void Settings::Reload() {
    std::lock_guard lock(S().mutex);
    // Unsaved changes are dropped here. The path is worked out again by the next call that loads
    // the store.
    S().loaded = false;
    S().dirty = false;
    S().values = nlohmann::json::object();
}

}  // namespace engine

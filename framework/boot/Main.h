#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/Export.h"
#include "engine/core/Task.h"
#include "framework/boot/PrepareConfig.h"
#include "framework/events/Singleton.h"

namespace framework {

// The boot controller: the one entry into the system. It lives for the whole run, drives the
// delayed events on every frame, forwards frame, destruction and pause notifications to the
// callbacks the game code installs, and holds the remote configuration for the game code.
class TOMEVA_API Main : public SingletonBehaviour<Main> {
public:
    // --- class-wide state shared with the game code
    // Production switch: logging and the in-game log viewer off, no debug override.
    static inline bool IsProd = true;
    // The content server base URL in use; the debug override and the fallback change it.
    static inline std::string remoteBundlePath = "http://127.0.0.1:8080/bundles";
    // The default base URL, never changed after start.
    static inline std::string defaultRemoteBundlePath = remoteBundlePath;
    // The content folder under the base URL, set from the remote configuration (empty until then).
    static inline std::string downLoadDirectory;
    // Where a downloaded application package is stored (set during start-up).
    static inline std::string m_InstallApkPath;

    static const std::string& installApkPath() { return m_InstallApkPath; }
    // remoteBundlePath without its last path segment ("http://host/bundles" -> "http://host");
    // a URL whose last "/" is one of the scheme's is returned whole.
    static std::string remotePath();

    // --- instance state
    const std::string& loginIp() const { return m_loginIp; }
    int loginPort() const { return m_loginPort; }
    int versionState() const { return m_versionState; }
    bool isUseDatabase() const { return m_isUseDatabase; }
    const std::string& localVersion() const { return m_localVerison; }

    // --- callbacks installed by the game code
    std::function<void()> onUpdate;
    std::function<void()> onDestroy;
    // Called when the pause state changes; true when the application regains focus.
    std::function<void(bool)> onFocusChanged;

protected:
    void Awake() override;
    void Update() override;
    void OnDestroy() override;
    void OnApplicationFocus(bool focused) override;
    void OnApplicationPause(bool pause) override;

private:
    std::string m_loginIp;
    int m_loginPort = 0;
    int m_versionState = 0;     // 0, -1 or -2 once the remote version check ran
    bool m_isUseDatabase = false;
    std::string m_localVerison = "0.0.0";  // (sic) the content version stored on the device
    bool m_focusState = false;  // the last pause state seen (true = paused)

    // ---- remote configuration: the debug override, VersionInfo.json, the version state, keys.txt
public:
    // The debug content server base URL (a setting; a user points it at their own host).
    static inline std::string debugRemoteBundlePath = "http://127.0.0.1:8090";

    // The remote version configuration; empty until GetRemotePath read one.
    const std::optional<PrepareConfig>& prepareConfig() const { return m_prepareConfig; }
    // Stores the login server address.
    void SetIPAndPort(std::string ip, int port);

private:
    friend struct MainRemoteConfigAccess;  // tests

    // The debug override (not in production), VersionInfo.json with its one fallback to the
    // default server, then the version rule: completes with 0, -1 (a newer application package
    // is needed) or -2 (no usable configuration). Throws for a body that is not JSON and for a
    // version part that is not a decimal number.
    engine::Task<int> GetRemotePath();
    // GET of `_path`; completes with the body as text whatever the status ("" when none came).
    engine::Task<std::string> KestraWebHttp(std::string _path);
    // keys.txt of the content folder; nothing when absent ("NoSuchKey") or empty.
    engine::Task<std::optional<std::vector<std::string>>> GetRemoteAllBundleKeys();

    std::optional<PrepareConfig> m_prepareConfig;
};

// The version rule: true when the offered content needs a newer application (major * 10 + minor
// of the offered version above the application's). Throws engine::FormatException for a major or
// minor part that is not a 32-bit decimal number.
TOMEVA_API bool NeedsNewerApplication(const std::string& offeredVersion, const std::string& appVersion);

}  // namespace framework

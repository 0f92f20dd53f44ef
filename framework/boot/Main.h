#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/Export.h"
#include "engine/core/Node.h"
#include "engine/core/Object.h"
#include "engine/core/Task.h"
#include "framework/boot/PrepareConfig.h"
#include "framework/events/Singleton.h"

namespace engine::content {
class BytesAsset;
}

namespace engine {
class Module;
class ModuleObject;
class Text;
}  // namespace engine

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
    // The AOT libraries whose metadata images are supplemented, in this order. Each name is the
    // content key of its image and the stem of its file "dll/<name>.bytes".
    static const std::vector<std::string> aotDlls;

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
    // The external data directory + "/dll/version.text".
    std::string versionPath() const;

    // Shows the boot screen's error line with `error`; HideError takes it away again.
    void ShowError(const std::string& error);
    void HideError();
    // The error line's text and whether it is shown (for a screen that draws it elsewhere).
    const std::string& errorText() const { return m_errorText; }
    bool IsErrorShown() const;
    // The boot scene's error line, assigned when the scene is built.
    void SetErrorLine(engine::Text* error);

    // Deletes the cached hot-update module (and its digest); true when there was one.
    bool DeleteHotFixGoCache();
    // What the cold update records beside the module it stores ("dll/HotFixGo.bytes.digest"):
    // the module's SHA-256 and the ABI fingerprint its own ELF note carries ("none" without
    // one), in hex. The cached start runs the module only when its bytes still give this digest
    // and the fingerprint is the running library's.
    static std::string CachedModuleDigest(std::span<const std::uint8_t> module);

    // ---- cold update and hot-update start
    // The cold update behind the launcher screen; completes normally also when it stops on a tip.
    engine::Task<void> LetGoCold(bool isLoadMetaData);
    // Stores each AOT metadata image under "dll/" and, with isLoadMetaData, supplements it.
    engine::Task<void> LoadAotDll(bool isLoadMetaData);
    // Loads the content item "HotFix" and invokes the static "Start" of its "StartHotFix".
    engine::Task<void> RunHybrid();
    // The game code says it is running: the started module's trial ends well and it becomes the
    // module a later failed start rolls back to. A game that never calls it is taken as running
    // once its entry returned and BootGuard::kTrialFrames frames ticked (BootGuard.h).
    static void MarkRunning();
    // True once a hot-update entry ("HotFixMain.LetGo" or "StartHotFix.Start") returned.
    bool IsGameStarted() const { return m_gameStarted; }
    // True once the boot decision has run to its end: a module was started (or had no entry),
    // the cold update completed or stopped on a tip, or the error line is shown.
    bool IsBootFinished() const { return m_bootFinished; }

    // --- callbacks installed by the game code
    std::function<void()> onUpdate;
    std::function<void()> onDestroy;
    // Called when the pause state changes; true when the application regains focus.
    std::function<void(bool)> onFocusChanged;

protected:
    void Awake() override;
    void Start() override;  // the start-up steps, then the boot decision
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
    // The cached module's digest is kept beside it in "dll/HotFixGo.bytes" + this.
    static constexpr const char* kDigestSuffix = ".digest";
    engine::Ref<engine::Text> m_error;
    std::string m_errorText;

    // The boot decision as a fire-and-forget routine; a failure ends on the error line.
    void LetGo();
    engine::Task<void> LetGoRoutine();
    engine::Task<void> BootDecision();
    // The cached module's bytes (and its SHA-256 in `sha`) when its recorded digest vouches for
    // them; otherwise it is deleted and nothing is returned.
    std::optional<std::vector<std::uint8_t>> LoadVerifiedCachedModule(std::string* sha);
    // Supplements one AOT metadata image in superset mode, logging a failure's code by name.
    static void SupplementImage(const std::string& name, std::span<const std::uint8_t> image);
    // Loads a module from bytes and calls its entry (an instance method on a new object, or a
    // static method); a missing type or method starts nothing. The module is on trial from
    // before it is loaded (`sha` its SHA-256, computed when empty; `version` its content).
    void StartEntry(std::span<const std::uint8_t> bytes, const std::string& moduleName, const std::string& type,
                    const std::string& method, bool isStatic, std::string sha, const std::string& version);
    // Shows the UI root's launcher screen.
    void ActivateLauncher();
    // A raw-bytes content item loaded with the key check on; null when it did not come.
    engine::Task<std::shared_ptr<engine::content::BytesAsset>> LoadRawItem(std::string key);
    bool m_gameStarted = false;
    bool m_bootFinished = false;
    // The started entry's module and object live as long as the boot controller.
    std::shared_ptr<engine::Module> m_hotFixModule;
    std::shared_ptr<engine::ModuleObject> m_hotFixMain;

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

// One small remote file of the boot or of the update client (VersionInfo.json, DebugInfo.json,
// keys.txt, a catalog's signature), as one request makes it: with that file's body cap and the
// request time limits, the boot's timing line, the body decoded as text.
struct RemoteFile {
    std::string url;
    std::string body;       // whatever the status; empty after a failure without body
    long status = 0;        // HTTP status; 0 when none came
    bool received = false;  // a 2xx answer came whole
    bool overCap = false;   // the answer was longer than the file's cap and was refused unread
    std::string failure;    // why not received, in words
};
engine::Task<RemoteFile> FetchRemoteFile(std::string url);

// The version rule: true when the offered content needs a newer application (major * 10 + minor
// of the offered version above the application's). Throws engine::FormatException for a major or
// minor part that is not a 32-bit decimal number.
// The version comparison of the boot decision: true when the stored content is older than the
// application (local minor below the application's, or local major below; compared separately).
// A missing local part counts 0, a missing application part 1. Throws engine::FormatException
// for a major or minor part that is not a 32-bit decimal number.
TOMEVA_API bool IsLocalContentOutdated(const std::string& localVersion, const std::string& appVersion);

TOMEVA_API bool NeedsNewerApplication(const std::string& offeredVersion, const std::string& appVersion);

}  // namespace framework

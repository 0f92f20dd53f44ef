// Main's boot decision and the cached start: the version comparison, the stored module with its
// digest, the stored metadata images, and the module entries.
#include <any>
#include <filesystem>
#include <system_error>

#include "engine/core/Application.h"
#include "engine/text/Format.h"
#include "framework/boot/BootGuard.h"
#include "framework/boot/Main.h"
#include "framework/content/AssetBundleManager.h"
#include "framework/util/DebugLogger.h"
#include "framework/util/EUtil.h"
#include "framework/util/ExtendMethodsCore_Hash.h"

#include "engine/loader/AbiFingerprint.h"
#include "engine/loader/Machine.h"
#include "engine/loader/MetadataImage.h"
#include "engine/loader/Module.h"

namespace framework {

const std::vector<std::string> Main::aotDlls = engine::AbiLibraryNames();

engine::Task<void> Main::BootDecision() {
    if (IsLocalContentOutdated(m_localVerison, engine::Application::version())) {
        if (DeleteHotFixGoCache()) {
            co_await LetGoCold(true);
            co_return;
        }
    }

    std::string sha;
    std::optional<std::vector<std::uint8_t>> bytes = LoadVerifiedCachedModule(&sha);
    if (bytes && BootGuard::IsQuarantined(sha)) {
        // The server may have a fixed module by now; if it still serves this one, the cold
        // update ends on the error line.
        DebugLogger::LogError("boot guard: the cached module " + sha.substr(0, 16) + " is quarantined; taking the cold update");
        DeleteHotFixGoCache();
        bytes.reset();
    }
    if (!bytes) {
        co_await LetGoCold(true);
        co_return;
    }
    // The game loads its content through the key list of the update that stored this module;
    // without it every keyed load would be refused, so the cold update fetches it again.
    if (!AssetBundleManager::RestoreKeyList()) {
        DebugLogger::LogError("the cached start has no key list for its catalog, taking the cold update");
        co_await LetGoCold(true);
        co_return;
    }
    for (const std::string& name : aotDlls) {
        std::optional<std::vector<std::uint8_t>> image = EUtil::LoadFile("dll/" + name + ".bytes", false, true);
        if (!image) continue;
        SupplementImage(name, *image);
    }
    StartEntry(*bytes, "HotFixGo", "HotFixMain", "LetGo", false, sha, m_localVerison);
}

std::optional<std::vector<std::uint8_t>> Main::LoadVerifiedCachedModule(std::string* sha) {
    std::optional<std::vector<std::uint8_t>> bytes = EUtil::LoadFile("dll/HotFixGo.bytes", false, true);
    if (!bytes) return std::nullopt;
    // The digest was written with the module. One stored by an older player is missing; a module
    // built against another ABI (its own note says which) would be refused at every start.
    std::string recorded = EUtil::LoadTextFile(std::string("dll/HotFixGo.bytes") + kDigestSuffix, false, true);
    *sha = ExtendMethodsCore::GetSHA256(*bytes);
    const std::string fingerprint = engine::ReadModuleAbiNote(*bytes);
    const std::string actual = *sha + " " + (fingerprint.empty() ? "none" : fingerprint);
    if (recorded == actual && fingerprint == engine::RunningAbiFingerprint()) return bytes;
    if (recorded == actual)
        DebugLogger::LogError("cached HotFixGo.bytes was built against ABI fingerprint " + recorded.substr(sha->size() + 1) +
                              ", not this library's " + engine::RunningAbiFingerprint() + "; taking the cold update");
    else
        DebugLogger::LogError("cached HotFixGo.bytes does not match its recorded digest (" +
                              (recorded.empty() ? std::string("none") : recorded) + "), taking the cold update");
    DeleteHotFixGoCache();
    return std::nullopt;
}

std::string Main::CachedModuleDigest(std::span<const std::uint8_t> module) {
    const std::string fingerprint = engine::ReadModuleAbiNote(module);
    return ExtendMethodsCore::GetSHA256(module) + " " + (fingerprint.empty() ? "none" : fingerprint);
}

void Main::SupplementImage(const std::string& name, std::span<const std::uint8_t> image) {
    engine::MetadataError code = engine::SupplementMetadata(image, engine::MetadataMode::Superset);
    if (code != engine::MetadataError::OK)
        DebugLogger::LogError(engine::Format("加载元数据 {0} 失败 , error : {1}",
                                             {std::any(name), std::any(std::string(engine::MetadataErrorName(code)))}));
}

void Main::StartEntry(std::span<const std::uint8_t> bytes, const std::string& moduleName, const std::string& type,
                      const std::string& method, bool isStatic, std::string sha, const std::string& version) {
    if (sha.empty()) sha = ExtendMethodsCore::GetSHA256(bytes);
    // Loading runs the module's own initialisers: from here a failure counts against it.
    BootGuard::BeginTrial(sha, version);
    engine::ModuleLoadOptions options;
    options.name = moduleName;
    std::shared_ptr<engine::Module> module = engine::Module::Load(bytes, options);
    const engine::ModuleType* entryType = module->GetType(type);
    if (!entryType) return;
    const engine::ModuleMethod* entry = entryType->GetMethod(method);
    if (!entry) return;
    m_hotFixModule = module;
    if (isStatic) {
        entry->Invoke();
    } else {
        m_hotFixMain = std::make_shared<engine::ModuleObject>(entryType->CreateInstance());
        entry->Invoke(*m_hotFixMain);
    }
    m_gameStarted = true;
}

}  // namespace framework

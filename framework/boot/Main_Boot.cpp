// Main's boot decision and the cached start: the version comparison, the stored module with its
// digest, the stored metadata images, and the module entries.
#include <any>
#include <filesystem>
#include <system_error>

#include "engine/core/Application.h"
#include "engine/text/Format.h"
#include "framework/boot/Main.h"
#include "framework/content/AssetBundleManager.h"
#include "framework/util/DebugLogger.h"
#include "framework/util/EUtil.h"
#include "framework/util/ExtendMethodsCore_Hash.h"

#include "engine/loader/AbiFingerprint.h"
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

    std::optional<std::vector<std::uint8_t>> bytes = LoadVerifiedCachedModule();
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
    StartEntry(*bytes, "HotFixGo", "HotFixMain", "LetGo", false);
}

std::optional<std::vector<std::uint8_t>> Main::LoadVerifiedCachedModule() {
    std::optional<std::vector<std::uint8_t>> bytes = EUtil::LoadFile("dll/HotFixGo.bytes", false, true);
    if (!bytes) return std::nullopt;
    // The digest was written with the module by the cold update. One stored by an older player
    // is missing, and one stored by a build of another ABI names another fingerprint (its module
    // would be refused at every start): both count as a mismatch too.
    std::string recorded = EUtil::LoadTextFile(std::string("dll/HotFixGo.bytes") + kDigestSuffix, false, true);
    if (recorded == CachedModuleDigest(*bytes)) return bytes;
    DebugLogger::LogError("cached HotFixGo.bytes does not match its recorded digest (" +
                          (recorded.empty() ? std::string("none") : recorded) + "), taking the cold update");
    DeleteHotFixGoCache();
    return std::nullopt;
}

std::string Main::CachedModuleDigest(std::span<const std::uint8_t> module) {
    return ExtendMethodsCore::GetSHA256(module) + " " + engine::RunningAbiFingerprint();
}

void Main::SupplementImage(const std::string& name, std::span<const std::uint8_t> image) {
    engine::MetadataError code = engine::SupplementMetadata(image, engine::MetadataMode::Superset);
    if (code != engine::MetadataError::OK)
        DebugLogger::LogError(engine::Format("加载元数据 {0} 失败 , error : {1}",
                                             {std::any(name), std::any(std::string(engine::MetadataErrorName(code)))}));
}

void Main::StartEntry(std::span<const std::uint8_t> bytes, const std::string& moduleName, const std::string& type,
                      const std::string& method, bool isStatic) {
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

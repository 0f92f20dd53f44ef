/*
 * Asks the content server for newer content and, when there is some, lays it out on disk for the
 * next start. The check goes from cheap to costly (version file, catalog signature, whole catalog)
 * and stops at the first answer that settles the matter. A verified, newer offer is kept in one
 * static state, and the download takes it from there. The download then fetches keys and bundles,
 * tests the module, gathers the files in memory and lets a worker thread write them. That state
 * has no lock, so the calls belong on one thread.
 */
#include "framework/boot/UpdateClient.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <system_error>
#include <vector>

#include "engine/content/ContentSystem.h"
#include "engine/content/ContentVersion.h"
#include "engine/content/Signing.h"
#include "engine/core/Application.h"
#include "engine/core/AtomicFile.h"
#include "engine/core/Waits.h"
#include "engine/loader/AbiFingerprint.h"
#include "engine/loader/Machine.h"
#include "framework/boot/BootGuard.h"
#include "framework/boot/Main.h"
#include "framework/boot/PrepareConfig.h"
#include "framework/content/AssetBundleManager.h"
#include "framework/util/DebugLogger.h"
#include "framework/util/EUtil.h"

namespace framework {

namespace {

namespace fs = std::filesystem;
using engine::content::ContentSystem;

// What the last check found, kept for the download.
struct Pending {
    std::string version, folderUrl;
    engine::content::CatalogOffer offer;
};

// `pending` is filled only by a check that ends in Available; the next check and the download both
// empty it. `restart` stays set until Reset.
struct ClientState {
    std::optional<Pending> pending;
    bool restart = false;
};

// A function-local static is built at the first call, so use from another file's static
// initialiser does not depend on link order.
ClientState& C() {
    static ClientState state;
    return state;
}

std::string ReadFile(const fs::path& path) { return ReleaseFiles::ReadFile(path.string()); }

// Refused and Failed are logged here, so those returns need no log line of their own; the other
// statuses are logged by whoever returns them. `downloadBytes` stays 0 unless the caller fills it
// in.
UpdateCheck Result(UpdateStatus status, std::string version, std::string message = {}) {
    UpdateCheck c;
    c.status = status;
    c.version = std::move(version);
    c.message = std::move(message);
    if (status == UpdateStatus::Refused || status == UpdateStatus::Failed)
        DebugLogger::LogError("update: " + std::string(UpdateStatusName(status)) + " " + c.version + ": " + c.message);
    return c;
}

// The content version the device holds now (a rollback or a staged update changes it at start).
std::string DeviceVersion() { return ReadFile(fs::path(BootGuard::DllDir()) / "version.text"); }

void SyncDir(const fs::path& dir) { engine::SyncDirectory(dir.string()); }

// A whole staged update as the guard applies it: the release files in dll/ layout and the
// catalog with its signature and key list under catalog/.
struct StagedFiles {
    std::vector<std::pair<std::string, std::string>> files;  // relative path, bytes
    // Taken on the main thread: the worker reads nothing shared.
    std::string dll = BootGuard::DllDir(), staging = BootGuard::StagingDir(), target = BootGuard::StagedDir();
};

// Writes the update into dll/staging and renames it to dll/staged in one step (worker thread).
std::string WriteStaged(const StagedFiles& staged) {
    // An empty return means success, any other text is the reason. The work goes on in the staging
    // folder, so the target name never shows a half-written update.
    const fs::path staging = staged.staging;
    const fs::path target = staged.target;
    std::error_code ec;
    // Files left by an interrupted attempt would otherwise be renamed into the new update along
    // with its own.
    fs::remove_all(staging, ec);
    fs::create_directories(staging / "catalog", ec);
    if (ec) return "cannot make " + staging.string() + ": " + ec.message();
    for (const auto& [name, bytes] : staged.files) {
        std::string error;
        if (!engine::WriteFileAtomically((staging / name).string(), bytes, &error)) {
            fs::remove_all(staging, ec);
            return error;
        }
    }
    // The directory entries are flushed before the rename, so that after a power loss the final
    // name does not stand for a folder with missing entries.
    SyncDir(staging / "catalog");
    SyncDir(staging);
    // A rename does not replace a folder that still has files in it, so the older staged update
    // goes first. If it could not be removed, the rename fails and its error is the one reported.
    fs::remove_all(target, ec);
    fs::rename(staging, target, ec);
    if (ec) {
        // The cleanup gets its own error code, because `ec` still holds the rename's failure for
        // the message below.
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return "cannot move the staged update into place: " + ec.message();
    }
    // The rename itself is a change to the parent folder, so that one is flushed last.
    SyncDir(staged.dll);
    return {};
}

// A remote file that did not come: refused when it was longer than its cap, else failed.
UpdateCheck NotReceived(const RemoteFile& file, std::string version) {
    return Result(file.overCap ? UpdateStatus::Refused : UpdateStatus::Failed, std::move(version), file.failure);
}

}  // namespace

// The switch has no default, which lets the compiler warn when a new status is left out. The "?"
// answers a value outside the enumeration.
const char* UpdateStatusName(UpdateStatus status) {
    switch (status) {
        case UpdateStatus::UpToDate: return "up to date";
        case UpdateStatus::Available: return "available";
        case UpdateStatus::Staged: return "staged";
        case UpdateStatus::NeedsNewApplication: return "needs a new application";
        case UpdateStatus::Refused: return "refused";
        case UpdateStatus::Failed: return "failed";
    }
    return "?";
}

engine::Task<UpdateCheck> UpdateClient::CheckForUpdate() {
    // Dropped before anything else: a check that ends in any other way must not leave an older
    // offer for DownloadUpdate to take.
    C().pending.reset();
    // Copied once, so that each request of this check goes to the same root even if the shared
    // path changes during a wait.
    const std::string base = Main::remoteBundlePath;
    auto configFetch = FetchRemoteFile(base + "/VersionInfo.json");
    const RemoteFile configFile = co_await std::move(configFetch);
    if (!configFile.received) co_return NotReceived(configFile, "");
    std::optional<PrepareConfig> config;
    try {
        config = PrepareConfig::FromJson(configFile.body);
    } catch (const std::exception& e) {
        co_return Result(UpdateStatus::Failed, "", std::string("VersionInfo.json: ") + e.what());
    }
    if (!config || config->version.empty()) co_return Result(UpdateStatus::Failed, "", "VersionInfo.json holds no version");
    const std::string version = config->version;
    bool newerApplication = false;
    try {
        // An exception from the comparison becomes a Refused result with its text, so the caller
        // has one kind of answer to handle.
        newerApplication = NeedsNewerApplication(version, engine::Application::version());
    } catch (const std::exception& e) {
        co_return Result(UpdateStatus::Refused, version, e.what());
    }
    if (newerApplication) {
        DebugLogger::LogWarning("update: content " + version + " needs a newer application than " +
                                engine::Application::version());
        co_return Result(UpdateStatus::NeedsNewApplication, version);
    }

    // The content folder, as the cold update takes it; bundles are fetched from it.
    Main::downLoadDirectory = config->downLoadAndroid;
    const std::string folderUrl = base + "/" + config->downLoadAndroid;
    auto signatureFetch = FetchRemoteFile(folderUrl + "/catalog.json.sig");
    const RemoteFile signatureFile = co_await std::move(signatureFetch);
    if (!signatureFile.received) co_return NotReceived(signatureFile, version);
    // Compared without the white space around it: the signature kept from a one-file catalog has
    // no line end, a published .sig file may.
    const auto trimmed = [](std::string text) {
        // For " ab\n" b is 1 and e is 2, which gives "ab". Text of white space alone finds no
        // first character and gives an empty string.
        const auto b = text.find_first_not_of(" \t\r\n"), e = text.find_last_not_of(" \t\r\n");
        return b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
    };
    const std::string signature = trimmed(signatureFile.body);
    if (signature == trimmed(ReadFile(fs::path(ContentSystem::CatalogCacheDir()) / "catalog.json.sig"))) {
        DebugLogger::LogWarning("update: the device holds the server's catalog (" + version + ")");
        co_return Result(UpdateStatus::UpToDate, version);
    }
    // DownloadUpdate writes this copy, so a check repeated after staging ends here with nothing
    // pending and does not fetch the catalog again.
    if (signature == trimmed(ReadFile(fs::path(BootGuard::StagedDir()) / "catalog" / "catalog.json.sig"))) {
        DebugLogger::LogWarning("update: " + version + " is already staged for the next start");
        co_return Result(UpdateStatus::Staged, version);
    }

    // The catalog itself, checked as the cold update checks it (signature, limits, this machine,
    // its version against the offer and against the highest one accepted).
    auto offerFetch = ContentSystem::FetchCatalogOffer(folderUrl, version);
    engine::content::CatalogOffer offer = co_await std::move(offerFetch);
    using Verdict = engine::content::CatalogOffer::Verdict;
    // Only the Refused verdict maps to Refused; every other verdict short of Verified counts as
    // Failed.
    if (offer.verdict != Verdict::Verified)
        co_return Result(offer.verdict == Verdict::Refused ? UpdateStatus::Refused : UpdateStatus::Failed, version,
                         "the catalog: " + offer.reason);
    const std::string local = DeviceVersion();
    // With no local version there is nothing to compare, and the verified offer is taken as newer.
    if (!local.empty()) {
        const std::optional<int> order = engine::content::CompareContentVersions(version, local);
        // Versions that cannot be ordered count as not newer, and so does an equal version whose
        // catalog is signed differently.
        if (!order || *order <= 0) {
            DebugLogger::LogWarning("update: the server's " + version + " is not newer than the device's " + local);
            co_return Result(UpdateStatus::UpToDate, version);
        }
    }
    UpdateCheck available = Result(UpdateStatus::Available, version);
    // The indices point into `catalog.bundles`. With bundles of 100, 200 and 300 bytes and the
    // second one cached, the sum is 400.
    for (std::size_t i : offer.catalog.BundlesFor("all"))
        if (!ContentSystem::IsCached(offer.catalog.bundles[i]))
            available.downloadBytes += static_cast<std::int64_t>(offer.catalog.bundles[i].size);
    DebugLogger::LogWarning("update: " + version + " is available (" + std::to_string(available.downloadBytes) +
                            " bytes to download)");
    // The offer is moved away here, so this must stay after the loop that reads its catalog. It
    // carries the catalog's bytes and signature, which the download stages without asking for them
    // again.
    C().pending = Pending{version, folderUrl, std::move(offer)};
    co_return available;
}

engine::Task<UpdateCheck> UpdateClient::DownloadUpdate(std::function<void(double)> onProgress) {
    // With nothing pending the check runs first, and any answer but Available is handed straight
    // back to the caller.
    if (!C().pending) {
        auto check = CheckForUpdate();
        UpdateCheck found = co_await std::move(check);
        if (found.status != UpdateStatus::Available) co_return found;
    }
    // The copy lives in the coroutine, so a check started during a later wait cannot change it. As
    // the offer is cleared before the first wait, a failure further down needs a new check.
    const Pending p = *C().pending;
    C().pending.reset();

    // The key list is fetched before the bundles, so a bad one ends the update before the large
    // download starts.
    auto keysFetch = FetchRemoteFile(p.folderUrl + "/keys.txt");
    const RemoteFile keysFile = co_await std::move(keysFetch);
    if (!keysFile.received) co_return NotReceived(keysFile, p.version);
    std::optional<std::vector<std::string>> keys;
    try {
        keys = ReadKeyList(keysFile.body);
    } catch (const std::exception& e) {
        co_return Result(UpdateStatus::Refused, p.version, std::string("keys.txt: ") + e.what());
    }
    if (!keys) co_return Result(UpdateStatus::Refused, p.version, "keys.txt lists no keys");

    DebugLogger::LogWarning("update: downloading " + p.version);
    auto download = ContentSystem::DownloadCatalogDependencies(p.offer.catalog, "all");
    // Polled once a frame so that `onProgress` runs between frames. A download that is already
    // complete skips the loop, and the callback gets only the 1.0 below; after a failure that 1.0
    // is not sent.
    while (!download.IsDone()) {
        co_await engine::NextFrame{};
        if (onProgress) onProgress(download.PercentComplete());
    }
    if (download.Status() != engine::content::OperationStatus::Succeeded)
        co_return Result(UpdateStatus::Failed, p.version, "the download failed: " + download.Error());
    if (onProgress) onProgress(1.0);

    std::string error;
    std::optional<std::string> module = ContentSystem::ReadCachedItem(p.offer.catalog, "HotFixGo", &error);
    if (!module) co_return Result(UpdateStatus::Refused, p.version, "its module HotFixGo: " + error);
    // This is a view into `module`, not a copy: the string may be moved into the staged files only
    // after the digest and ABI tests are done.
    const std::span<const std::uint8_t> moduleBytes(reinterpret_cast<const std::uint8_t*>(module->data()), module->size());
    const std::string digest = Main::CachedModuleDigest(moduleBytes);
    // The first word of the digest text is the hash: "abc 12" gives "abc". Without a space `find`
    // returns npos and the whole text is taken.
    const std::string sha = digest.substr(0, digest.find(' '));
    if (BootGuard::IsQuarantined(sha))
        co_return Result(UpdateStatus::Refused, p.version,
                         "its module " + sha.substr(0, 16) + " is quarantined on this device (it failed to start before)");
    if (engine::ReadModuleAbiNote(moduleBytes) != engine::RunningAbiFingerprint())
        co_return Result(UpdateStatus::Refused, p.version, "its module was built against another libtomeva ABI");

    // Built on this thread, because its default members read the BootGuard folders. The worker's
    // lambda shares ownership, so the data lives as long as the write.
    auto staged = std::make_shared<StagedFiles>();
    staged->files.emplace_back("catalog/catalog.json.sig", p.offer.signature);
    // These bytes go in unchanged: the key list record below is bound to their hash, and any
    // reformatting would break that match.
    staged->files.emplace_back("catalog/catalog.json", p.offer.json);
    // The key list in the form the cached start restores, bound to the staged catalog.
    staged->files.emplace_back(std::string("catalog/") + AssetBundleManager::kKeyListFile,
                               AssetBundleManager::KeyListRecord(engine::content::Sha256Hex(p.offer.json), *keys));
    staged->files.emplace_back("HotFixGo.bytes", std::move(*module));
    staged->files.emplace_back("HotFixGo.bytes.digest", digest);
    // An image that cannot be read from the cache is left out and does not fail the update, unlike
    // HotFixGo above.
    for (const std::string& name : Main::aotDlls)
        if (std::optional<std::string> image = ContentSystem::ReadCachedItem(p.offer.catalog, name, &error))
            staged->files.emplace_back(name + ".bytes", std::move(*image));
    staged->files.emplace_back("version.text", p.version);
    // Written and flushed on a worker, so the running game never waits for the disk.
    std::future<std::string> writing = std::async(std::launch::async, [staged] { return WriteStaged(*staged); });
    while (writing.wait_for(std::chrono::seconds(0)) != std::future_status::ready) co_await engine::NextFrame{};
    if (std::string failed = writing.get(); !failed.empty())
        co_return Result(UpdateStatus::Failed, p.version, "staging failed: " + failed);
    DebugLogger::LogWarning("update: " + p.version + " is staged; the next start applies it");
    BootGuard::PruneBundleCache();
    co_return Result(UpdateStatus::Staged, p.version);
}

// Read from disk at each call, so it also answers in a process that has run no check.
std::optional<std::string> UpdateClient::StagedVersion() {
    const std::string v = ReadFile(fs::path(BootGuard::StagedDir()) / "version.text");
    if (v.empty()) return std::nullopt;
    return v;
}

void UpdateClient::RestartNow() {
    DebugLogger::LogWarning("update: restarting into the staged update");
    // Set before Quit, so that code asking IsRestartRequested during the shutdown already sees it.
    C().restart = true;
    engine::Application::Quit(0);
}

bool UpdateClient::IsRestartRequested() { return C().restart; }

// Replaces the whole state, so a requested restart is forgotten too.
void UpdateClient::Reset() { C() = ClientState(); }

}  // namespace framework

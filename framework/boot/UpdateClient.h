#pragma once
// Updates within one application version, for the game code: check the content server for newer
// content, download it in the background with progress, and have it applied at the next start
// (or restart into it now). It uses the same signed catalog, bundles and module as the cold
// update; the boot switches a staged update in at the next start and its module goes through the
// crash-loop guard (BootGuard.h) like any other.
//
//   auto check = co_await UpdateClient::CheckForUpdate();
//   if (check.status == UpdateStatus::Available) {
//       auto staged = co_await UpdateClient::DownloadUpdate([](double f) { /* progress 0..1 */ });
//       if (staged.status == UpdateStatus::Staged) UpdateClient::RestartNow();  // or wait for the next start
//   }
//
// A check asks for two small files when nothing changed: VersionInfo.json and the catalog's
// signature (identical bytes are signed identically, so an unchanged signature is an unchanged
// catalog). Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/Export.h"
#include "engine/core/Task.h"

namespace framework {

enum class UpdateStatus {
    UpToDate,             // the server offers nothing newer than the device holds
    Available,            // newer content for this application: DownloadUpdate stages it
    Staged,               // staged; the next start applies it
    NeedsNewApplication,  // the server's content needs a newer application (the launcher's case)
    Refused,              // the server's update fails a check (signature, version, quarantined module, ABI)
    Failed,               // the server could not be asked, or the download or staging failed
};

TOMEVA_API const char* UpdateStatusName(UpdateStatus status);

struct UpdateCheck {
    UpdateStatus status = UpdateStatus::Failed;
    std::string version;             // the offered (or staged) content version
    std::int64_t downloadBytes = 0;  // bytes still to download (Available)
    std::string message;             // why, for Refused and Failed
};

class TOMEVA_API UpdateClient {
public:
    // Asks the content server whether it offers newer content for this application.
    static engine::Task<UpdateCheck> CheckForUpdate();
    // Downloads what the last check found (checking first when none ran) and stages it for the
    // next start. `onProgress` gets the downloaded fraction once per frame. Staged when done; the
    // running game is not touched.
    static engine::Task<UpdateCheck> DownloadUpdate(std::function<void(double)> onProgress = {});
    // The version of the update waiting for the next start, if any.
    static std::optional<std::string> StagedVersion();
    // Quits so that the player starts again at once, into the staged update.
    static void RestartNow();
    static bool IsRestartRequested();
    // Forgets what the last check found (tests).
    static void Reset();
};

}  // namespace framework

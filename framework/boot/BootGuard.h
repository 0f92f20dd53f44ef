#pragma once
// The boot's crash-loop guard. A module is on trial from the moment the boot hands it control
// (before it is loaded) until the game is running: the game code calls Main::MarkRunning, or a
// game that never calls it has its entry return and then kTrialFrames frames tick, or the player
// quits normally after the entry returned. A start that ends any other way while its module is on
// trial (a crash, a kill, an entry that throws, a module the loader refuses, a module without its
// entry) is a failed start of that module, judged at the next start:
//   - a staged update waiting: it replaces the failed module;
//   - else a last good module of another hash: the boot rolls back to it, with its catalog, key
//     list and version;
//   - else the module is deleted and the boot takes the cold update.
// A module with kMaxFailedStarts failed starts is quarantined by its SHA-256 and never started
// again; a server that keeps serving it ends on the error line, not in a crash.
//
// Files under dll/ (all replaced atomically; see README "Crash-loop guard"):
//   guard.json        the record: last good release, failed starts by module, quarantine
//   guard.trial       the module on trial (written without a flush: losing it to a power cut
//                     loses one count, never a whole state)
//   good-<hash16>/    the last good release: module, digest, version, images, catalog/
//   staged/           an update staged by the game code (UpdateClient), applied at next start
//   staging/          an update being staged (incomplete: removed at start)
#include <cstddef>
#include <stdexcept>
#include <string>

#include "engine/Export.h"

namespace framework {

// A module the guard will not start again.
class TOMEVA_API QuarantinedModuleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TOMEVA_API BootGuard {
public:
    static constexpr int kMaxFailedStarts = 2;
    // Frames after the entry returned after which a game that never marks itself running is
    // taken as running (2 s at the boot's 30 frames per second).
    static constexpr int kTrialFrames = 60;

    // Off: no trial, no rollback, no staged update applied (benchmarks measure the start without
    // it). On by default.
    static inline bool enabled = true;

    // Before the boot reads its version: finishes an interrupted rollback, judges a start that
    // ended on trial, and applies a staged update. Logs every decision; never throws.
    static void Recover();

    static bool IsQuarantined(const std::string& moduleSha);
    // Hands control to the module `moduleSha` of content `version`: it is on trial from now.
    // Throws QuarantinedModuleError (before anything is written) for a quarantined module.
    static void BeginTrial(const std::string& moduleSha, const std::string& version);
    // The module on trial is running (`why` is logged). It becomes the last good module: its
    // release is kept for a later rollback. Nothing when no trial is open.
    static void Pass(const std::string& why);
    // Counts a frame tick; `entryReturned` tells whether the started entry has returned.
    static void Tick(bool entryReturned);
    static bool OnTrial();
    // Logs that the start of the module on trial failed in this process (its entry threw or it
    // was refused); the next start judges it.
    static void NoteFailure(const std::string& why);

    // The failed starts counted against a module, and the last good release's module hash and
    // folder (empty when none): for tests and for the cache's list of kept catalogs.
    static int FailedStarts(const std::string& moduleSha);
    static std::string GoodModule();
    static std::string GoodReleaseDir();
    // Removes the cached bundles that none of the active catalog, the last good release's and the
    // staged update's catalogs refers to (after an update completed or was staged, and when a new
    // good release replaced the one before); logs and returns how many went. Nothing while the
    // active catalog is not the stored one.
    static std::size_t PruneBundleCache();
    // dll/staged, where an update waits for the next start.
    static std::string StagedDir();
    static std::string StagingDir();
    static std::string DllDir();
};

// Files that make up a release in a folder laid out as dll/ (module, digest, version, images)
// with the catalog cache's files under catalog/. Shared by the guard and the update client.
struct ReleaseFiles {
    // Copies (hard links where possible) the current release into `dir` (made afresh).
    static bool Snapshot(const std::string& dir, std::string* error);
    // Puts the release in `dir` in place of the current one, the version last. Redone from the
    // start after a crash, it ends in the same state.
    static bool Install(const std::string& dir, std::string* error);
    // A small file's bytes; empty when it cannot be read.
    static std::string ReadFile(const std::string& path);
    // The SHA-256 recorded in a folder's module digest (its first word); empty when none.
    static std::string RecordedModuleSha(const std::string& dir);
};

}  // namespace framework

/*
 * Counts the starts of a module that end before the game is running, quarantines a module that
 * fails too often and puts the last good release back. Recover resets the state and so comes
 * first: it judges the trial file a former process left, rolls back or deletes the module, then
 * applies a staged update. BeginTrial writes that file; Pass, called directly or by Tick, removes
 * it and keeps a copy of the release. One GuardState holds the state in memory, while guard.json
 * and guard.trial carry it across a crash.
 */
#include "framework/boot/BootGuard.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/content/ContentSystem.h"
#include "engine/core/Application.h"
#include "engine/core/AtomicFile.h"
#include "engine/loader/AbiFingerprint.h"
#include "framework/boot/Main.h"
#include "framework/util/DebugLogger.h"
#include "framework/util/EUtil.h"

namespace framework {

namespace {

namespace fs = std::filesystem;

constexpr const char* kModule = "HotFixGo.bytes";
constexpr const char* kDigest = "HotFixGo.bytes.digest";
// The mark of a whole release: Install takes it away first and puts it back last.
constexpr const char* kVersion = "version.text";

// What guard.json keeps from start to start. Modules are known by the sha that their digest file
// records.
struct Record {
    // Set and cleared together; goodDir is a folder name inside dll/, not a full path.
    std::string goodModule, goodVersion, goodDir;
    // Failed starts for each module sha. They add up over the life of the record: a trial that
    // ends well does not clear them.
    std::map<std::string, int> failures;
    std::set<std::string> quarantined;
    bool restoring = false;  // a rollback to the good release was begun and is not finished
    std::string judged;      // the id of the last trial counted, so a crash while judging counts once
};

// One start of one module. The id tells two starts of the same module apart.
struct Trial {
    std::string id, module, version;
};

struct GuardState {
    Record record;
    // True from BeginTrial to Pass; Tick, Pass and NoteFailure do nothing outside that span.
    bool trialOpen = false;
    Trial trial;
    int frames = 0;
};

GuardState& G() {
    static GuardState state;
    return state;
}

// Enough of a sha for log lines, and for the name of the good release's folder. A shorter string
// comes back whole.
std::string Short(const std::string& sha) { return sha.substr(0, 16); }

bool ReadText(const fs::path& path, std::string* out) { return engine::ReadWholeFile(path.string(), out); }

bool Exists(const fs::path& p) {
    // The error_code form does not throw on a file system error; a path that cannot be examined
    // counts as absent.
    std::error_code ec;
    return fs::exists(p, ec);
}

void RemoveAll(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

void SyncDir(const fs::path& dir) { engine::SyncDirectory(dir.string()); }

fs::path RecordPath() { return fs::path(BootGuard::DllDir()) / "guard.json"; }
fs::path TrialPath() { return fs::path(BootGuard::DllDir()) / "guard.trial"; }

// Reads leniently: a missing file gives an empty record, and entries of the wrong type in the two
// lists are skipped, so one bad entry does not cost the others.
Record LoadRecord() {
    Record r;
    std::string text;
    if (!ReadText(RecordPath(), &text)) return r;
    // With exceptions off, broken JSON comes back as a discarded value, which the is_object test
    // below turns away.
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    if (!doc.is_object()) {
        DebugLogger::LogError("boot guard: dll/guard.json is unreadable; starting a new record");
        return r;
    }
    if (const auto good = doc.find("good"); good != doc.end() && good->is_object()) {
        r.goodModule = good->value("module", "");
        r.goodVersion = good->value("version", "");
        r.goodDir = good->value("dir", "");
    }
    if (const auto f = doc.find("failures"); f != doc.end() && f->is_object())
        for (const auto& [sha, n] : f->items())
            if (n.is_number_integer()) r.failures[sha] = n.get<int>();
    if (const auto q = doc.find("quarantined"); q != doc.end() && q->is_array())
        for (const auto& sha : *q)
            if (sha.is_string()) r.quarantined.insert(sha.get<std::string>());
    // Absent means false, which is how SaveRecord writes it; the same goes for an empty judged.
    r.restoring = doc.value("restoring", false);
    r.judged = doc.value("judged", "");
    return r;
}

void SaveRecord(const Record& r) {
    nlohmann::json doc = nlohmann::json::object();
    if (!r.goodModule.empty()) doc["good"] = {{"module", r.goodModule}, {"version", r.goodVersion}, {"dir", r.goodDir}};
    doc["failures"] = r.failures;
    doc["quarantined"] = r.quarantined;
    if (r.restoring) doc["restoring"] = true;
    if (!r.judged.empty()) doc["judged"] = r.judged;
    std::error_code ec;
    fs::create_directories(BootGuard::DllDir(), ec);
    std::string error;
    // Replaced as a whole, so a crash leaves either the old record or the new one. A failure is
    // only logged, and the record in memory stays in use.
    if (!engine::WriteFileAtomically(RecordPath().string(), doc.dump(), &error))
        DebugLogger::LogError("boot guard: cannot write dll/guard.json: " + error);
}

std::optional<Trial> ReadTrial() {
    std::string text;
    // No trial file means there is no unfinished start to judge.
    if (!ReadText(TrialPath(), &text)) return std::nullopt;
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    Trial t;
    if (doc.is_object()) {
        t.id = doc.value("id", "");
        t.module = doc.value("module", "");
        t.version = doc.value("version", "");
    }
    // A trial file is written whole; one that does not read was not written by the guard, and
    // still says that a start did not end well.
    if (t.id.empty()) t.id = "unreadable";
    return t;
}

void RemoveTrial() {
    std::error_code ec;
    fs::remove(TrialPath(), ec);
}

// Puts `from` at `to` atomically: a hard link (the release files are never written in place, so
// a link keeps its bytes) or, where links do not work, a copy.
bool PlaceFile(const fs::path& from, const fs::path& to, std::string* error) {
    // In the target's own folder, because a rename is atomic only within one file system. The
    // leading dot makes FilesIn pass over a leftover.
    const fs::path temp = to.parent_path() / (".atomic-guard-" + to.filename().string() + ".tmp");
    ::unlink(temp.c_str());
    // link refuses an existing name, hence the unlink before it. The rename then swaps the file in
    // one step, so a reader finds the old file or the new one, never a part.
    if (::link(from.c_str(), temp.c_str()) == 0) {
        if (::rename(temp.c_str(), to.c_str()) == 0) return true;
        ::unlink(temp.c_str());
        *error = "cannot replace " + to.string() + ": " + std::strerror(errno);
        return false;
    }
    std::string bytes;
    if (!ReadText(from, &bytes)) {
        *error = "cannot read " + from.string();
        return false;
    }
    return engine::WriteFileAtomically(to.string(), bytes, error, false);
}

// The names of a release's files in a dll/-like folder, the version last.
std::vector<std::string> ReleaseNames() {
    // Install copies in this order and relies on the version being last. Module, digest and
    // version are required; the files from aotDlls may be missing.
    std::vector<std::string> names = {kModule, kDigest};
    for (const std::string& aot : Main::aotDlls) names.push_back(aot + ".bytes");
    names.push_back(kVersion);
    return names;
}

// The regular files of a folder whose names do not start with "." (temporary files do).
std::vector<std::string> FilesIn(const fs::path& dir) {
    std::vector<std::string> out;
    // A folder that is missing or cannot be read gives an empty list, not an error.
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name[0] != '.' && it->is_regular_file(ec)) out.push_back(name);
    }
    return out;
}

// Both go together: the digest is what RecordedModuleSha reads, and without its module it would
// name one that is no longer there.
void DeleteCurrentModule() {
    std::error_code ec;
    fs::remove(fs::path(BootGuard::DllDir()) / kModule, ec);
    fs::remove(fs::path(BootGuard::DllDir()) / kDigest, ec);
}

void DropGood(Record& r) {
    // The test matters: joined with an empty name, the path would be dll/ itself, and everything
    // in it would be removed.
    if (!r.goodDir.empty()) RemoveAll(fs::path(BootGuard::DllDir()) / r.goodDir);
    r.goodModule.clear();
    r.goodVersion.clear();
    r.goodDir.clear();
}

// Puts the good release back; the record says so until it is done, so a crash redoes it.
void RestoreGood(Record& r) {
    std::string error;
    // Install links or copies and leaves the good folder as it was, so running it again after a
    // crash gives the same result.
    if (ReleaseFiles::Install((fs::path(BootGuard::DllDir()) / r.goodDir).string(), &error)) {
        DebugLogger::LogWarning("boot guard: rolled back to the last good module " + Short(r.goodModule) + " (content " +
                                r.goodVersion + ")");
    } else {
        DebugLogger::LogError("boot guard: the rollback to module " + Short(r.goodModule) + " failed (" + error +
                              "); deleting the module, taking the cold update");
        // The copy could not be installed, so it is dropped as well, and later starts do not try
        // to roll back to it.
        DropGood(r);
        DeleteCurrentModule();
    }
    // Cleared on either outcome. Until this is saved, the next Recover begins the rollback again.
    r.restoring = false;
    SaveRecord(r);
}

// Puts the staged release into dll/ if it is complete, not quarantined and not too old for this
// application; otherwise deletes it and leaves dll/ alone.
void ApplyStaged(Record& r) {
    const fs::path staged = BootGuard::StagedDir();
    std::string version;
    ReadText(staged / kVersion, &version);
    const std::string sha = ReleaseFiles::RecordedModuleSha(staged.string());
    // Returns nothing, so each check below can log, delete and leave in a single statement.
    auto discard = [&](const std::string& why) {
        DebugLogger::LogWarning("boot guard: the staged update " + version + " is dropped: " + why);
        RemoveAll(staged);
    };
    if (version.empty() || sha.empty()) return discard("it is incomplete");
    if (r.quarantined.count(sha)) return discard("its module " + Short(sha) + " is quarantined");
    // The version comparison can throw, and a version it cannot handle is a reason to drop the
    // update, not to end the recovery.
    try {
        if (IsLocalContentOutdated(version, engine::Application::version()))
            return discard("it is older than application " + engine::Application::version());
    } catch (const std::exception& e) {
        return discard(e.what());
    }
    DebugLogger::LogWarning("boot guard: applying the staged update " + version + " (module " + Short(sha) + ")");
    // Its signed catalog was checked when it was staged. Raised before the files move, so that a
    // crash while they do cannot let an older catalog in later.
    engine::content::ContentSystem::RaiseHighestAcceptedVersion(version);
    std::string error;
    if (!ReleaseFiles::Install(staged.string(), &error)) {
        // Some files may be in place already: without a version the start takes the cold update,
        // which stores a whole release again.
        DebugLogger::LogError("boot guard: the staged update " + version + " could not be put in place (" + error +
                              "); taking the cold update");
        std::error_code ec;
        fs::remove(fs::path(BootGuard::DllDir()) / kVersion, ec);
        RemoveAll(staged);
        return;
    }
    // Renamed away in one step: a crash while it is removed never leaves half a staged update.
    const fs::path applied = fs::path(BootGuard::DllDir()) / "staged.applied";
    // A folder can only be renamed onto a name that is free or an empty folder.
    RemoveAll(applied);
    std::error_code ec;
    // If this fails the staged folder stays, and the next Recover applies it again.
    fs::rename(staged, applied, ec);
    RemoveAll(applied);
    DebugLogger::LogWarning("boot guard: the staged update " + version + " is in place");
}

}  // namespace

std::string BootGuard::DllDir() { return (fs::path(EUtil::externalDataPath()) / "dll").string(); }
std::string BootGuard::StagedDir() { return (fs::path(DllDir()) / "staged").string(); }
// An update is complete only under "staged": Recover deletes a leftover "staging" and applies a
// "staged".
std::string BootGuard::StagingDir() { return (fs::path(DllDir()) / "staging").string(); }

void BootGuard::Recover() {
    GuardState& g = G();
    // Forgets any open trial and the old record. With the guard switched off it stays like this,
    // so no module counts as quarantined.
    g = GuardState();
    if (!enabled) return;
    try {
        Record& r = g.record;
        r = LoadRecord();
        const fs::path dll = DllDir();
        // A staging folder left over was never finished, and staged.applied has already been put
        // in place.
        if (Exists(dll / "staging")) RemoveAll(dll / "staging");
        if (Exists(dll / "staged.applied")) RemoveAll(dll / "staged.applied");
        // An unfinished rollback comes before everything else, because dll/ may hold files of two
        // releases.
        if (r.restoring) {
            DebugLogger::LogWarning("boot guard: finishing the interrupted rollback to module " + Short(r.goodModule));
            RestoreGood(r);
        }
        // Needed before the judging: a waiting update makes a rollback pointless.
        const bool staged = Exists(dll / "staged");
        if (std::optional<Trial> trial = ReadTrial()) {
            // The same id means an earlier Recover counted this trial but stopped before removing
            // its file; then only the removal is left.
            if (trial->id != r.judged) {
                r.judged = trial->id;
                // A sha not seen before starts from 0, so its first failure gives 1.
                const int n = ++r.failures[trial->module];
                DebugLogger::LogError("boot guard: the last start of module " + Short(trial->module) + " (content " +
                                      trial->version + ") ended before the game was running: failed start " +
                                      std::to_string(n) + " of " + std::to_string(kMaxFailedStarts));
                // Quarantine needs kMaxFailedStarts failures, but the steps below follow every
                // failed start, the first one too. The insert reports a new entry only once, and
                // so does the log.
                if (n >= kMaxFailedStarts && r.quarantined.insert(trial->module).second)
                    DebugLogger::LogError("boot guard: module " + Short(trial->module) +
                                          " is quarantined: it is never started again");
                if (staged) {
                    DebugLogger::LogWarning("boot guard: a staged update is waiting; it replaces module " + Short(trial->module));
                    // The count is saved before ApplyStaged runs, so a crash in there does not
                    // lose it.
                    SaveRecord(r);
                } else if (!r.goodModule.empty() && r.goodModule != trial->module && Exists(dll / r.goodDir)) {
                    DebugLogger::LogWarning("boot guard: rolling back to the last good module " + Short(r.goodModule) +
                                            " (content " + r.goodVersion + ")");
                    // The order covers a crash at each step: the flag and the judged id are on
                    // disk before the trial file goes. If the process ends in between, the next
                    // start finishes the rollback and does not count the trial again.
                    r.restoring = true;
                    SaveRecord(r);
                    RemoveTrial();
                    RestoreGood(r);
                } else {
                    DebugLogger::LogWarning("boot guard: no other good module to roll back to; deleting module " +
                                            Short(trial->module) + ", taking the cold update");
                    // The kept copy holds the same module that just failed, so it is no use for a
                    // rollback.
                    if (r.goodModule == trial->module) DropGood(r);
                    SaveRecord(r);
                    RemoveTrial();
                    DeleteCurrentModule();
                }
            }
            // Serves the staged case and the trial already counted; after the other two branches
            // the file is gone, and removing it again does nothing.
            RemoveTrial();
        }
        // Comes after the judging, so a staged update that carries the module quarantined just now
        // is dropped.
        if (staged) ApplyStaged(r);
    } catch (const std::exception& e) {
        // A throw ends the recovery at that point and is logged, and the start goes on.
        DebugLogger::LogError(std::string("boot guard: ") + e.what());
    }
}

bool BootGuard::IsQuarantined(const std::string& moduleSha) { return G().record.quarantined.count(moduleSha) != 0; }

void BootGuard::BeginTrial(const std::string& moduleSha, const std::string& version) {
    if (!enabled) return;
    GuardState& g = G();
    // Thrown before anything changes, so a refused module opens no trial and leaves no file to be
    // counted.
    if (IsQuarantined(moduleSha))
        throw QuarantinedModuleError("module " + Short(moduleSha) + " (content " + version + ") is quarantined: it failed " +
                                     std::to_string(kMaxFailedStarts) +
                                     " starts on this device and is never started again; the studio must publish a "
                                     "fixed module under a newer version");
    g.trialOpen = true;
    g.frames = 0;
    g.trial.module = moduleSha;
    g.trial.version = version;
    // Process ids are used again over time, so the clock is added to keep two starts from sharing
    // an id.
    g.trial.id = std::to_string(::getpid()) + "-" +
                 std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
    const nlohmann::json doc = {{"id", g.trial.id}, {"module", moduleSha}, {"version", version}};
    std::string error;
    // No flush: the trial must survive the process, not a power cut (see the header). dll/ is
    // there on a cached start; the cold update may not have made it.
    const std::string text = doc.dump();
    bool written = engine::WriteFileAtomically(TrialPath().string(), text, &error, false);
    if (!written) {
        std::error_code ec;
        fs::create_directories(DllDir(), ec);
        written = engine::WriteFileAtomically(TrialPath().string(), text, &error, false);
    }
    // The start goes on without the file, but if it then crashes, the next Recover has nothing to
    // count.
    if (!written)
        DebugLogger::LogError("boot guard: cannot record the trial of module " + Short(moduleSha) + ": " + error);
    DebugLogger::LogWarning("boot guard: module " + Short(moduleSha) + " (content " + version + ") is on trial");
}

void BootGuard::Pass(const std::string& why) {
    GuardState& g = G();
    // A later call does nothing, so the game and Tick may both report the same start.
    if (!g.trialOpen) return;
    g.trialOpen = false;
    // Removed before the copying below, so a crash while the release is being kept does not count
    // against the module.
    RemoveTrial();
    Record& r = g.record;
    const Trial& t = g.trial;
    DebugLogger::LogWarning("boot guard: module " + Short(t.module) + " (content " + t.version + ") is running (" + why +
                            "): its trial ended well");
    // The same module with newer content (a content-only update) is kept anew: a rollback brings
    // back the content it ran with, and the cache keeps no bundles of older content for it.
    if (r.goodModule == t.module && r.goodVersion == t.version) return;
    // dll/ may by now hold another module than the one running, and a copy of it would be kept
    // under the wrong sha.
    if (ReleaseFiles::RecordedModuleSha(DllDir()) != t.module) {
        DebugLogger::LogWarning("boot guard: the stored module is not the running one; no rollback copy is kept");
        return;
    }
    const std::string name = "good-" + Short(t.module);
    const fs::path dir = fs::path(DllDir()) / name;
    // Built under another name and renamed when complete, so a folder with the final name is
    // always a whole release.
    const fs::path temp = fs::path(DllDir()) / (name + ".tmp");
    std::string error;
    if (!ReleaseFiles::Snapshot(temp.string(), &error)) {
        DebugLogger::LogError("boot guard: cannot keep module " + Short(t.module) + " for a rollback: " + error);
        RemoveAll(temp);
        return;
    }
    // The same module may have been kept with older content, and the rename needs the name free.
    // If the process ends here, the record names a missing folder, which Recover checks for before
    // a rollback.
    RemoveAll(dir);
    std::error_code ec;
    fs::rename(temp, dir, ec);
    if (ec) {
        DebugLogger::LogError("boot guard: cannot keep module " + Short(t.module) + " for a rollback: " + ec.message());
        RemoveAll(temp);
        return;
    }
    // The folder's new name is flushed before the record that refers to it is written.
    SyncDir(DllDir());
    r.goodModule = t.module;
    r.goodVersion = t.version;
    r.goodDir = name;
    SaveRecord(r);
    // Earlier good releases, and copies left by a crash, are no longer needed.
    for (fs::directory_iterator it(DllDir(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string other = it->path().filename().string();
        // A prefix test. A leftover ".tmp" folder differs from name, so it goes too.
        if (other.rfind("good-", 0) == 0 && other != name) RemoveAll(it->path());
    }
    DebugLogger::LogWarning("boot guard: module " + Short(t.module) + " (content " + t.version +
                            ") is kept as the last good module");
    // The release kept before is gone, and so may its bundles be.
    PruneBundleCache();
}

void BootGuard::Tick(bool entryReturned) {
    GuardState& g = G();
    // Frames before the entry has returned do not count.
    if (!g.trialOpen || !entryReturned) return;
    if (++g.frames >= kTrialFrames)
        Pass("its first " + std::to_string(kTrialFrames) + " frames ran without the game marking it running");
}

bool BootGuard::OnTrial() { return G().trialOpen; }

// Only logs. The trial file stays where it is, and that is what the next Recover counts.
void BootGuard::NoteFailure(const std::string& why) {
    if (!G().trialOpen) return;
    DebugLogger::LogError("boot guard: the start of module " + Short(G().trial.module) + " failed (" + why +
                          "); it counts against the module at the next start");
}

int BootGuard::FailedStarts(const std::string& moduleSha) {
    // find instead of [], so that asking about an unknown module does not add it to the record.
    auto it = G().record.failures.find(moduleSha);
    return it == G().record.failures.end() ? 0 : it->second;
}

std::string BootGuard::GoodModule() { return G().record.goodModule; }

std::string BootGuard::GoodReleaseDir() {
    const Record& r = G().record;
    // Empty when no release is kept; PruneBundleCache skips an empty folder name.
    return r.goodDir.empty() ? std::string() : (fs::path(DllDir()) / r.goodDir).string();
}

std::size_t BootGuard::PruneBundleCache() {
    using engine::content::Catalog;
    using engine::content::ContentSystem;
    // Only against the catalog the next start loads: before the content system has one (or after
    // an update it could not store) the active catalog says nothing about what is kept.
    if (!ContentSystem::ActiveCatalogIsStored()) return 0;
    std::vector<Catalog> others;
    // Bundles of the rollback copy and of a waiting update must survive as well, since a later
    // start may switch to either.
    for (const std::string& dir : {GoodReleaseDir(), StagedDir()}) {
        std::string json;
        if (dir.empty() || !ReadText(fs::path(dir) / "catalog" / "catalog.json", &json)) continue;
        try {
            others.push_back(Catalog::Parse(json, ContentSystem::Settings().catalogLimits));
        } catch (const std::exception& e) {
            DebugLogger::LogError("boot guard: the catalog kept in " + dir + " does not read (" + e.what() + ")");
        }
    }
    std::vector<const Catalog*> kept = {&ContentSystem::ActiveCatalog()};
    // Pointers are taken only once others is complete; a push_back after that could move the
    // catalogs and leave the pointers dangling.
    for (const Catalog& c : others) kept.push_back(&c);
    const std::size_t pruned = ContentSystem::PruneBundleCache(kept);
    if (pruned) DebugLogger::LogWarning("removed " + std::to_string(pruned) + " bundles no kept catalog needs");
    return pruned;
}

bool ReleaseFiles::Snapshot(const std::string& dir, std::string* error) {
    const fs::path to = dir;
    // Files of an earlier attempt must not mix with this release.
    RemoveAll(to);
    std::error_code ec;
    // Makes the release folder and its catalog folder in one call.
    fs::create_directories(to / "catalog", ec);
    if (ec) {
        *error = "cannot make " + to.string() + ": " + ec.message();
        return false;
    }
    const fs::path dll = BootGuard::DllDir();
    for (const std::string& name : ReleaseNames()) {
        const bool required = name == kModule || name == kDigest || name == kVersion;
        if (!Exists(dll / name)) {
            if (!required) continue;
            *error = "dll/" + name + " is missing";
            // A failure leaves a partial folder behind for the caller to remove, as Pass does.
            return false;
        }
        if (!PlaceFile(dll / name, to / name, error)) return false;
    }
    const fs::path catalogs = engine::content::ContentSystem::CatalogCacheDir();
    for (const std::string& name : FilesIn(catalogs))
        if (!PlaceFile(catalogs / name, to / "catalog" / name, error)) return false;
    SyncDir(to);
    SyncDir(to / "catalog");
    return true;
}

// Brings a release folder into dll/ and the catalog cache. The source is not changed. A failure
// can leave some files already replaced, but the version is then still missing.
bool ReleaseFiles::Install(const std::string& dir, std::string* error) {
    const fs::path from = dir;
    const fs::path dll = BootGuard::DllDir();
    const fs::path catalogs = engine::content::ContentSystem::CatalogCacheDir();
    std::error_code ec;
    fs::create_directories(catalogs, ec);
    fs::create_directories(dll, ec);
    // The version goes first and comes back last: until the release is whole the device holds no
    // version, and a start that finds none takes the cold update.
    fs::remove(dll / kVersion, ec);
    // Catalog files that this release does not have are deleted, so none from another release
    // stays in the cache. A release without a catalog folder empties it.
    const std::vector<std::string> kept = FilesIn(from / "catalog");
    for (const std::string& name : FilesIn(catalogs))
        if (std::find(kept.begin(), kept.end(), name) == kept.end()) fs::remove(catalogs / name, ec);
    // The signature goes first, as the content system stores them: a catalog never verifies
    // through another catalog's signature.
    for (bool signatures : {true, false})
        for (const std::string& name : kept)
            if (name.ends_with(".sig") == signatures && !PlaceFile(from / "catalog" / name, catalogs / name, error))
                return false;
    // The catalog's names are flushed before the module files that go with it are placed.
    SyncDir(catalogs);
    for (const std::string& name : ReleaseNames()) {
        if (!Exists(from / name)) {
            if (name == kModule || name == kDigest || name == kVersion) {
                *error = from.string() + " has no " + name;
                return false;
            }
            continue;
        }
        // Flushes the other names first, so that the version does not reach the disk ahead of the
        // files it vouches for.
        if (name == kVersion) SyncDir(dll);
        if (!PlaceFile(from / name, dll / name, error)) return false;
    }
    SyncDir(dll);
    return true;
}

// A file that cannot be read gives an empty text, the same as an empty file.
std::string ReleaseFiles::ReadFile(const std::string& path) {
    std::string text;
    ReadText(path, &text);
    return text;
}

std::string ReleaseFiles::RecordedModuleSha(const std::string& dir) {
    std::string digest;
    if (!ReadText(fs::path(dir) / kDigest, &digest)) return {};
    // The sha is the text before the first space: "ab12 name" gives "ab12". With no space the
    // whole text is taken, including a line break at its end.
    return digest.substr(0, digest.find(' '));
}

}  // namespace framework

/*
 * Loads and saves files below two root directories, the data path and the external data path, and
 * takes URLs apart. LoadFile and SaveFile share one route: refuse a blank path, normalise the
 * slashes, refuse a path that climbs out of the root, join it to the root, then touch the disk.
 * Both roots are worked out on first use and cached until ResetCachedPaths. File errors are logged
 * and come back as an empty result rather than an exception.
 */
#include "framework/util/EUtil.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/AtomicFile.h"
#include "engine/core/Image.h"
#include "engine/text/Utf.h"
#include "engine/core/Settings.h"
#include "framework/sdk/SdkManager.h"
#include "framework/util/DebugLogger.h"

namespace framework {
namespace {

namespace fs = std::filesystem;
using engine::Application;
using engine::RuntimePlatform;

// Empty means not yet worked out; the getters fill these two on first use.
std::optional<std::string> g_dataPath;
std::optional<std::string> g_externalDataPath;

// ---- text helpers ------------------------------------------------------------------------------

// Decodes one UTF-8 sequence at `i`; returns the code point or -1 (and advances by one byte)
// when the bytes are not a valid sequence.
long NextCodePoint(std::string_view s, size_t& i) {
    // Read as unsigned, since a plain char may be negative for bytes from 0x80 up, which would
    // upset the comparison with 0x80 and the code point built from it.
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return ++i, c;
    // The leading bits give the length: 110 means two bytes, 1110 three, 11110 four. A stray
    // continuation byte (10...) matches none and gets 0.
    int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return ++i, -1;
    // The mask keeps the payload bits of the first byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and
    // 4. E2 82 AC then gives 0x2, 0x82 and finally 0x20AC.
    long cp = c & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return ++i, -1;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // The smallest code point that needs each length. Anything below it is an overlong form, such
    // as C0 80 for NUL, and is refused like surrogates and values above 0x10FFFF.
    static const long kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return ++i, -1;
    i += len;
    return cp;
}

bool IsWhiteSpace(long cp) {
    // The -1 that stands for an invalid byte is in none of these ranges, so broken text counts as
    // not blank.
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

bool IsNullOrWhiteSpace(std::string_view s) {
    for (size_t i = 0; i < s.size();)
        if (!IsWhiteSpace(NextCodePoint(s, i))) return false;
    // An empty text never enters the loop and so counts as blank.
    return true;
}

std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
    // An empty `from` would match at the same place for ever.
    if (from.empty()) return s;
    std::string out;
    size_t at = 0;
    // The search goes on behind each hit and never looks at the inserted text, so replacing "//"
    // by "/" turns "///" into "//".
    for (size_t hit; (hit = s.find(from, at)) != std::string::npos; at = hit + from.size()) {
        out.append(s, at, hit - at);
        out += to;
    }
    out.append(s, at, std::string::npos);
    return out;
}

std::string Backslashes(std::string s) {
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// Backslashes become "/", "//" becomes "/" in one pass, and one leading "/" goes.
std::string NormaliseRelative(const std::string& path) {
    // Backslashes are converted first, so that doubled ones collapse as well and RefusalOf later
    // recognises a ".." set between backslashes.
    std::string s = ReplaceAll(Backslashes(path), "//", "/");
    if (!s.empty() && s[0] == '/') s.erase(0, 1);
    return s;
}

// Why a normalised relative path may not be used, or "" when it may: ".." may not climb above
// the root, and a NUL would cut the path short at the system call.
std::string RefusalOf(std::string_view rel) {
    if (rel.find('\0') != std::string_view::npos) return "path can not contain a NUL character";
    // The depth below the root after each part: "a/../b" goes 1, 0, 1 and passes, while
    // "a/../../b" reaches -1 and is refused, whatever follows.
    int depth = 0;
    size_t at = 0;
    while (at <= rel.size()) {
        size_t end = rel.find('/', at);
        if (end == std::string_view::npos) end = rel.size();
        std::string_view part = rel.substr(at, end - at);
        if (part == "..") {
            if (--depth < 0) return "path can not leave its root directory";
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        at = end + 1;
    }
    return "";
}

std::string DirectoryPart(const std::string& p) {
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

std::string FileNamePart(const std::string& p) {
    // A path ending in "/" gives an empty name, which loading and saving refuse.
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The stem and extension of a file name as the platform's path functions split them: the
// extension starts at the last "." unless that "." ends the name.
void SplitName(const std::string& name, std::string& stem, std::string& ext) {
    // "a.tar.gz" splits into "a.tar" and ".gz"; ".cfg" has an empty stem.
    size_t dot = name.find_last_of('.');
    stem = dot == std::string::npos ? name : name.substr(0, dot);
    ext = dot == std::string::npos || dot + 1 == name.size() ? std::string() : name.substr(dot);
}

// An int32 in the invariant culture: surrounding white space and a sign allowed; "#" or "0x"
// leads hexadecimal digits. Text that does not parse (or overflows) gives 0.
int ParseSuffixNumber(std::string_view s) {
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (s.starts_with("#")) {
        base = 16;
        s.remove_prefix(1);
    } else if (s.starts_with("0x") || s.starts_with("0X")) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return 0;
    long long value = 0;
    for (char c : s) {
        int digit = c >= '0' && c <= '9' ? c - '0'
                    : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                          : -1;
        // One character that is not a digit spoils the whole text: "12a" gives 0, not 12.
        if (digit < 0) return 0;
        value = value * base + digit;
        // One above INT_MAX is let through because it is valid after a minus sign: "-2147483648"
        // is INT_MIN. The range test at the end refuses the positive case. Stopping here also
        // keeps `value` from overflowing on long digit strings.
        if (value > static_cast<long long>(INT_MAX) + 1) return 0;
    }
    if (negative) value = -value;
    if (value < INT_MIN || value > INT_MAX) return 0;
    return static_cast<int>(value);
}

// ---- file system helpers -----------------------------------------------------------------------

enum class Kind { Missing, File, Directory, Other };

// What lies at `path`; a failure other than "not there" goes to `error`.
Kind KindOf(const std::string& path, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // ENOTDIR means that a parent in the path is not a directory, so nothing can lie there.
        // Other failures return Missing too, so a caller has to look at `error` to tell them
        // apart; it is never cleared here and must come in empty.
        if (errno != ENOENT && errno != ENOTDIR) error = "cannot access " + path + ": " + std::strerror(errno);
        return Kind::Missing;
    }
    if (S_ISDIR(st.st_mode)) return Kind::Directory;
    return S_ISREG(st.st_mode) ? Kind::File : Kind::Other;
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    bytes.clear();
    std::uint8_t buf[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // Only a read of 0 bytes is the end of the file; a short read is not, so the loop goes on
        // after one.
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            // The message is built before the descriptor is closed, because close may change
            // errno.
            error = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        bytes.insert(bytes.end(), buf, buf + n);
    }
    ::close(fd);
    return true;
}

// Backslashes become "/" and the directory ends with "/".
std::string NormaliseDirectory(std::string path) {
    path = Backslashes(std::move(path));
    // Callers append a relative path straight to the result, so the slash has to be there.
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// The phone's plugin names the external data directory through the Android bridge; a bridge
// without a plugin object answers nothing. Path lookups never throw, so a Java failure is logged
// and counts as no answer.
std::string AskPluginForExternalDataPath(const std::string& directoryName) {
    try {
        return SdkManager::KestraCallAndroid<std::string>("GetExternalDataPath", {directoryName});
    } catch (const engine::java::JavaException& e) {
        DebugLogger::LogError(std::string("GetExternalDataPath: ") + e.what());
        return "";
    }
}

std::string InvalidPath(const char* operation, const std::string& path, const std::string& reason) {
    return std::string("Util::") + operation + ": Invalid path [" + path + "], " + reason;
}

constexpr const char* kNotEmpty = "path can not be null or empty or whitespace";
constexpr const char* kNoFileName = "file name can not be null or empty";

}  // namespace

// The content folder name of the platform (OSX, Windows, iOS, Android, WebGL); a platform that
// has none (the editor, a Linux player) goes by the engine's own name for it.
std::string EUtil::GetPlatformName() {
    RuntimePlatform platform = Application::platform();
    return GetPlatformForAssetBundles(platform).value_or(engine::PlatformName(platform));
}

std::optional<std::string> EUtil::GetPlatformForAssetBundles(RuntimePlatform platform) {
    switch (platform) {
        case RuntimePlatform::OSXPlayer: return "OSX";
        case RuntimePlatform::WindowsPlayer: return "Windows";
        case RuntimePlatform::IPhonePlayer: return "iOS";
        case RuntimePlatform::Android: return "Android";
        case RuntimePlatform::WebGLPlayer: return "WebGL";
        default: return std::nullopt;
    }
}

std::string EUtil::dataPath() { return GetDataPath(); }

std::string EUtil::GetDataPath() {
    if (g_dataPath) return *g_dataPath;
    std::string path;
    if (Application::isEditor()) {
        std::error_code ec;
        path = fs::current_path(ec).string();
    } else if (Application::isMobilePlatform()) {
        path = Application::persistentDataPath();
    } else {
        path = Application::dataPath();
    }
    g_dataPath = NormaliseDirectory(path);
    DebugLogger::LogWarning("Data path set to: <color=#00DDFF><b>" + *g_dataPath + "</b></color>");
    return *g_dataPath;
}

std::string EUtil::externalDataPath() { return GetExternalDataPath(""); }

std::string EUtil::GetExternalDataPath(const std::string& directoryName) {
    // Only the call that fills the cache uses directoryName; until ResetCachedPaths, later calls
    // get the same path whatever name they pass.
    if (g_externalDataPath) return *g_externalDataPath;
    std::string path;
    if (Application::isEditor()) {
        path = GetDataPath();
    } else if (Application::isMobilePlatform()) {
        path = AskPluginForExternalDataPath(directoryName);
        if (path.empty()) {
            DebugLogger::LogWarning("m_externalDataPath data path set to: " + path);
            path = Application::persistentDataPath();
        }
    } else {
        path = Application::dataPath();
    }
    g_externalDataPath = NormaliseDirectory(path);
    DebugLogger::LogWarning("External data path set to: <color=#00DDFF><b>" + *g_externalDataPath + "</b></color>");
    return *g_externalDataPath;
}

void EUtil::ResetCachedPaths() {
    g_dataPath.reset();
    g_externalDataPath.reset();
}

std::string EUtil::LoadTextFile(const std::string& path, bool useLastAutoIncrease, bool external) {
    auto bytes = LoadFile(path, useLastAutoIncrease, external);
    // A file that could not be loaded and an empty one look the same to the caller; LoadFile tells
    // them apart.
    if (!bytes) return "";
    return engine::SanitizeUtf8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

std::optional<std::vector<std::uint8_t>> EUtil::LoadFile(const std::string& path, bool useLastAutoIncrease,
                                                        bool external) {
    if (IsNullOrWhiteSpace(path)) {
        DebugLogger::LogError(InvalidPath("LoadFile", path, kNotEmpty));
        return std::nullopt;
    }
    std::string rel = NormaliseRelative(path);
    // A path such as "/" passes the first test but has nothing left once its leading slash is
    // gone.
    if (IsNullOrWhiteSpace(rel)) {
        DebugLogger::LogError(InvalidPath("LoadFile", path, kNotEmpty));
        return std::nullopt;
    }
    // Checked on the normalised form, the same text that is joined to the root below.
    if (std::string refusal = RefusalOf(rel); !refusal.empty()) {
        DebugLogger::LogError(InvalidPath("LoadFile", path, refusal));
        return std::nullopt;
    }
    std::string root = external ? externalDataPath() : dataPath();
    std::string sub = DirectoryPart(rel);
    std::string dir = sub.empty() ? root : root + sub + "/";
    std::string error;
    // A missing directory is an ordinary miss and is not logged. Stopping here also spares
    // _LoadFile from iterating a directory that isn't there.
    if (KindOf(dir, error) != Kind::Directory) {
        if (!error.empty()) DebugLogger::LogError(error);  // not "missing": unreadable
        return std::nullopt;
    }
    return _LoadFile(root + rel, dir, useLastAutoIncrease);
}

std::optional<std::vector<std::uint8_t>> EUtil::_LoadFile(const std::string& fp, const std::string& d,
                                                         bool useLastAutoIncrease) {
    std::string full = Backslashes(fp);
    std::string name = FileNamePart(full);
    if (name.empty()) {
        DebugLogger::LogError(InvalidPath("LoadFile", full, kNoFileName));
        return std::nullopt;
    }
    // The directory iterator is used without an error_code, so a directory that can't be listed
    // throws; the catch turns that into a logged empty result.
    try {
        if (useLastAutoIncrease) {
            std::string stem, ext;
            SplitName(name, stem, ext);
            const std::string prefix = stem + "_";
            // The highest number found behind the stem: with log_0.txt and log_3.txt on disk,
            // "log.txt" loads log_3.txt. With no numbered file it stays 0, so log_0.txt is tried
            // and its absence gives nullopt; a plain log.txt is not used instead.
            int largest = 0;
            for (const fs::directory_entry& entry : fs::directory_iterator(d)) {
                std::error_code ec;
                if (!entry.is_regular_file(ec)) continue;
                std::string other = entry.path().filename().string();
                if (!other.ends_with(ext)) continue;
                std::string otherStem, otherExt;
                SplitName(other, otherStem, otherExt);
                if (!otherStem.starts_with(prefix)) continue;
                largest = std::max(largest, ParseSuffixNumber(ReplaceAll(otherStem, prefix, "")));
            }
            // Only the file name is renumbered: a directory named like the file stays as it is.
            full = DirectoryPart(full) + "/" + ReplaceAll(name, stem + ext, stem + "_" + std::to_string(largest) + ext);
        }
        std::string error;
        Kind kind = KindOf(full, error);
        if (!error.empty()) {
            DebugLogger::LogError(error);
            return std::nullopt;
        }
        if (kind != Kind::File) return std::nullopt;
        std::vector<std::uint8_t> bytes;
        if (!ReadWholeFile(full, bytes, error)) {
            DebugLogger::LogError(error);
            return std::nullopt;
        }
        return bytes;
    } catch (const std::exception& e) {
        DebugLogger::LogError(std::string(e.what()));
        return std::nullopt;
    }
}

std::optional<std::string> EUtil::SaveFile(const std::string& path, const std::string& data, bool autoIncreaseSuffix,
                                           bool external) {
    // Passes a view of the string's bytes without copying them; the length goes along, so embedded
    // NULs don't end the data.
    return SaveFile(path,
                    std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
                    autoIncreaseSuffix, external);
}

std::optional<std::string> EUtil::SaveFile(const std::string& path, std::span<const std::uint8_t> data,
                                           bool autoIncreaseSuffix, bool external) {
    if (IsNullOrWhiteSpace(path)) {
        DebugLogger::LogError(InvalidPath("SaveFile", path, kNotEmpty));
        return std::nullopt;
    }
    std::string rel = NormaliseRelative(path);
    if (IsNullOrWhiteSpace(rel)) {
        DebugLogger::LogError(InvalidPath("SaveFile", path, kNotEmpty));
        return std::nullopt;
    }
    if (std::string refusal = RefusalOf(rel); !refusal.empty()) {
        DebugLogger::LogError(InvalidPath("SaveFile", path, refusal));
        return std::nullopt;
    }
    std::string root = external ? externalDataPath() : dataPath();
    std::string sub = DirectoryPart(rel);
    std::string dir = sub.empty() ? root : root + sub + "/";
    std::string full = root + rel;
    std::string name = FileNamePart(full);
    if (name.empty()) {
        DebugLogger::LogError(InvalidPath("SaveFile", path, kNoFileName));
        return std::nullopt;
    }
    try {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) {
            DebugLogger::LogError("cannot create directory " + dir + ": " + ec.message());
            return std::nullopt;
        }
        if (autoIncreaseSuffix) {
            std::string stem, ext, error;
            SplitName(name, stem, ext);
            int n = 0;
            // Tries _0, _1, _2 in turn and takes the first free name: with a_0.txt and a_1.txt
            // present, "a.txt" is saved as a_2.txt. Anything of that name counts as taken, a
            // directory too.
            while (KindOf(dir + stem + "_" + std::to_string(n) + ext, error) != Kind::Missing) {
                if (n == INT_MAX) {
                    DebugLogger::LogError("cannot number " + full + ": every suffix is taken");
                    return std::nullopt;
                }
                ++n;
            }
            // The loop also ends when a name could not be examined, as KindOf returns Missing for
            // that; without this test such a name would be taken for free.
            if (!error.empty()) {
                DebugLogger::LogError(error);
                return std::nullopt;
            }
            full = DirectoryPart(full) + "/" + ReplaceAll(name, stem + ext, stem + "_" + std::to_string(n) + ext);
        }
        std::string error;
        if (!engine::WriteFileAtomically(full, data, &error)) {
            DebugLogger::LogError(error);
            return std::nullopt;
        }
        // The caller learns the real name from this, since it may carry a number that was not in
        // `path`.
        return full;
    } catch (const std::exception& e) {
        DebugLogger::LogError(std::string(e.what()));
        return std::nullopt;
    }
}

std::shared_ptr<engine::Texture2D> EUtil::LoadImage(const std::string& path, bool external) {
    auto bytes = LoadFile(path, false, external);
    if (!bytes) return nullptr;
    auto texture = std::make_shared<engine::Texture2D>(1, 1);
    if (!texture->LoadImage(*bytes)) {
        DebugLogger::LogError("Util::LoadImage: [" + path + "] is not a PNG or JPEG image");
        return nullptr;
    }
    std::string stem, ext;
    // The caller's path may still hold backslashes, which FileNamePart doesn't split at, so they
    // are converted again. "ui/star.png" names the texture "star".
    SplitName(FileNamePart(Backslashes(path)), stem, ext);
    texture->name = stem;
    texture->Apply(true);
    return texture;
}

std::string EUtil::ValidateURL(const std::string& url) {
    if (IsNullOrWhiteSpace(url)) return "";
    std::string single;
    single.reserve(url.size());
    // Each run of slashes shrinks to one, in the path as well as behind the scheme.
    for (char c : url)
        if (c != '/' || single.empty() || single.back() != '/') single += c;
    // Then every "http:", "https:" or "ws:" takes exactly two slashes behind it.
    std::string out;
    out.reserve(single.size() + 8);
    for (size_t i = 0; i < single.size();) {
        std::string_view rest = std::string_view(single).substr(i);
        // Looked for at each position and not just at the start, so a URL nested inside another
        // gets its slashes too. The match is case-sensitive.
        size_t scheme = rest.starts_with("https:") ? 6 : rest.starts_with("http:") ? 5 : rest.starts_with("ws:") ? 3 : 0;
        if (scheme == 0) {
            out += single[i++];
            continue;
        }
        out.append(rest.substr(0, scheme));
        out += "//";
        // Slashes that followed the scheme are skipped next, as the two it needs are already
        // written.
        i += scheme;
        while (i < single.size() && single[i] == '/') ++i;
    }
    return out;
}

void EUtil::GetProtocolHostAndPort(const std::string& fullHost, std::string& protocol, std::string& host, int& port) {
    // Cleared first, so a blank input leaves empty texts and port 0.
    protocol.clear();
    host.clear();
    port = 0;
    if (IsNullOrWhiteSpace(fullHost)) return;
    // This puts "//" behind a scheme it knows, so the search for "://" succeeds even when the
    // input lacked the slashes.
    std::string url = ValidateURL(fullHost);
    size_t start = 0;
    if (size_t sep = url.find("://"); sep != std::string::npos) {
        protocol = url.substr(0, sep);
        // Starting behind the separator keeps the scheme's own colon from being taken for the
        // port's.
        start = sep + 3;
    }
    size_t colon = url.find(':', start);
    size_t slash = url.find('/', start);
    if (colon == std::string::npos && slash == std::string::npos) {
        host = url.substr(start);
    } else if (colon == std::string::npos || (slash != std::string::npos && slash < colon)) {
        // No port was given: a colon behind the first slash belongs to the path, as in "host/a:b".
        host = url.substr(start, slash - start);
    } else {
        host = url.substr(start, colon - start);
        size_t end = slash == std::string::npos ? url.size() : slash;
        // For "host:8080/a", `colon` is 4 and `end` is 9, so four characters are read and the port
        // is 8080. Text that is not a number gives 0.
        port = ParseSuffixNumber(std::string_view(url).substr(colon + 1, end - colon - 1));
    }
}

}  // namespace framework

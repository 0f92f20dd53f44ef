// Main's remote configuration: the debug override, VersionInfo.json with its one fallback, the
// version rule and the key list.
#include <any>
#include <cctype>
#include <cstdint>
#include <limits>
#include <string_view>

#include "engine/content/ContentSystem.h"
#include "engine/core/Application.h"
#include "engine/core/Time.h"
#include "engine/net/WebRequest.h"
#include "engine/text/Format.h"
#include "engine/text/FormatException.h"
#include "engine/text/Utf.h"
#include "framework/boot/Main.h"
#include "framework/util/DebugLogger.h"

namespace framework {

namespace {

bool HasNoSuchKey(const std::string& body) { return body.find("NoSuchKey") != std::string::npos; }

// The body cap of each remote file, so that a wrong or hostile answer is refused unread (for the
// boot it then counts as a failed request, an empty body). VersionInfo.json and DebugInfo.json
// are records of a few short fields; keys.txt lists every content key, as many as the largest
// catalog a device takes (about 700,000 keys of some 40 bytes); a catalog's signature has the
// content system's cap, as has the catalog, which only the content system fetches.
std::uint64_t BodyCapFor(const std::string& url) {
    if (url.ends_with("/keys.txt")) return 32u << 20;
    if (url.ends_with(".sig")) return engine::content::ContentSystem::kMaxSignatureBytes;
    return 64u << 10;
}

// DebugInfo.json and keys.txt are absent when the store says "NoSuchKey", and just as plainly when
// it answers 404 (any static server) or 403 (an object store without list rights, for a missing
// key): neither answer's page is the file.
bool IsAbsent(const RemoteFile& f) { return f.status == 404 || f.status == 403 || HasNoSuchKey(f.body); }

// A text quoted in an error message, cut short so that a huge version never makes a huge message.
std::string Quoted(std::string_view text) {
    constexpr std::size_t kShown = 40;
    if (text.size() <= kShown) return "\"" + std::string(text) + "\"";
    return "\"" + std::string(text.substr(0, kShown)) + "...\" (" + std::to_string(text.size()) + " bytes)";
}

// A 32-bit decimal integer with optional surrounding blanks and a leading sign, as the version
// texts are written; anything else is a format error that names the text.
std::int32_t ParseVersionPart(std::string_view part, std::string_view version) {
    std::size_t b = 0, e = part.size();
    while (b < e && std::isspace(static_cast<unsigned char>(part[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(part[e - 1]))) --e;
    bool negative = false;
    if (b < e && (part[b] == '+' || part[b] == '-')) negative = part[b++] == '-';
    std::int64_t value = 0;
    bool digits = b < e;
    for (std::size_t i = b; i < e && digits; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(part[i]))) digits = false;
        else if ((value = value * 10 + (part[i] - '0')) > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1) break;
    }
    if (negative) value = -value;
    if (!digits)
        throw engine::FormatException("Input string was not in a correct format: " + Quoted(part) + " of version " + Quoted(version));
    if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min())
        throw engine::FormatException("Value was either too large or too small for an Int32: " + Quoted(part) + " of version " +
                                      Quoted(version));
    return static_cast<std::int32_t>(value);
}

struct MajorMinor {
    std::int64_t major, minor;
};

// The first two parts; a missing part counts as `missing`. Only the first two parts are looked
// at, so the scan stops at the second dot whatever follows it.
MajorMinor ReadMajorMinor(std::string_view version, std::int32_t missing) {
    std::size_t firstDot = version.find('.');
    std::int64_t major = ParseVersionPart(version.substr(0, firstDot), version);
    if (firstDot == std::string::npos) return {major, missing};
    std::size_t secondDot = version.find('.', firstDot + 1);
    std::int64_t minor = ParseVersionPart(version.substr(firstDot + 1, secondDot - firstDot - 1), version);
    return {major, minor};
}

// Major * 10 + minor.
std::int64_t Weight(std::string_view version, std::int32_t missing) {
    MajorMinor v = ReadMajorMinor(version, missing);
    return v.major * 10 + v.minor;
}

}  // namespace

bool NeedsNewerApplication(const std::string& offeredVersion, const std::string& appVersion) {
    // A version always has a first part (perhaps empty), so "missing" only ever applies to the
    // minor number.
    return Weight(offeredVersion, 0) > Weight(appVersion, 1);
}

bool IsLocalContentOutdated(const std::string& localVersion, const std::string& appVersion) {
    MajorMinor local = ReadMajorMinor(localVersion, 0);
    MajorMinor app = ReadMajorMinor(appVersion, 1);
    // Two separate tests, not one ordering: a local 2.0 against an application 1.5 is outdated.
    return local.minor < app.minor || local.major < app.major;
}

engine::Task<RemoteFile> FetchRemoteFile(std::string url) {
    engine::net::WebRequestOptions options;
    options.headers = {{"Content-Type", "application/json"}};
    const std::uint64_t cap = BodyCapFor(url);
    options.settings.maxBodyBytes = cap;
    engine::net::WebRequest request = engine::net::WebRequest::Get(url, options);
    double started = engine::Time::realtimeSinceStartup();
    co_await request;  // the time limits of the request settings end a server that never answers
    auto elapsed = static_cast<float>(engine::Time::realtimeSinceStartup() - started);
    // Composite formatting, so the seconds are written as the device culture writes a float.
    DebugLogger::LogWarning(engine::Format("request path : {0}  耗时: {1}", {std::any(url), std::any(elapsed)}));
    RemoteFile file;
    file.url = std::move(url);
    // Decoded as text: each invalid UTF-8 sequence becomes U+FFFD, so that neither the JSON
    // reader nor the log sinks ever see malformed text.
    file.body = engine::SanitizeUtf8(request.Text());
    file.status = request.Status();
    file.received = request.Succeeded();
    if (!file.received) {
        file.failure = engine::content::BodyCapRefusal(request, cap);
        file.overCap = !file.failure.empty();
        if (!file.overCap) file.failure = "cannot fetch " + file.url + ": " + request.Error();
    }
    co_return file;
}

void Main::SetIPAndPort(std::string ip, int port) {
    m_loginIp = std::move(ip);
    m_loginPort = port;
}

engine::Task<std::string> Main::KestraWebHttp(std::string _path) {
    RemoteFile file = co_await FetchRemoteFile(std::move(_path));
    co_return std::move(file.body);
}

engine::Task<int> Main::GetRemotePath() {
    bool debugMark = false;
    DebugLogger::LogWarning(std::string("IsProd:") + (IsProd ? "True" : "False"));

    if (!IsProd) {
        RemoteFile debugInfo = co_await FetchRemoteFile(defaultRemoteBundlePath + "/DebugInfo.json");
        DebugLogger::LogWarning("DebugInfo => " + debugInfo.body);
        if (!IsAbsent(debugInfo)) {
            if (std::optional<DebugInfo> info = DebugInfo::FromJson(debugInfo.body)) {
                debugMark = true;
                remoteBundlePath = debugRemoteBundlePath;
                downLoadDirectory = info->downLoadDir;
                DebugLogger::LogWarning("走debug逻辑,修改资源加载目录为: " + remoteBundlePath + "/" + downLoadDirectory);
                SetIPAndPort(info->loginIp, info->loginPort);
            }
        }
    }

    std::string body = co_await KestraWebHttp(remoteBundlePath + "/VersionInfo.json");
    DebugLogger::LogWarning("VersionInfo => " + body);
    m_prepareConfig = PrepareConfig::FromJson(body);

    if (!m_prepareConfig && remoteBundlePath != defaultRemoteBundlePath) {
        remoteBundlePath = defaultRemoteBundlePath;
        DebugLogger::LogWarning("走debug逻辑,请求version失败 重新请求默认路径: " + defaultRemoteBundlePath);
        debugMark = false;
        std::string again = co_await KestraWebHttp(defaultRemoteBundlePath + "/VersionInfo.json");
        DebugLogger::LogWarning("重新请求默认路径的 VersionInfo => " + again);
        m_prepareConfig = PrepareConfig::FromJson(again);
    }

    if (!m_prepareConfig || m_prepareConfig->version.empty()) {
        DebugLogger::LogError("VerisonInfo is not serialize success , remote verison is null !!!");
        co_return -2;
    }

    DebugLogger::LogWarning("remote version = " + m_prepareConfig->version + " ");
    if (!debugMark) {
        SetIPAndPort(m_prepareConfig->loginIp, m_prepareConfig->loginPort);
        downLoadDirectory = m_prepareConfig->downLoadAndroid;  // on every platform
    }
    DebugLogger::LogWarning("远程资源加载目录 : " + remoteBundlePath + "/" + downLoadDirectory);

    if (NeedsNewerApplication(m_prepareConfig->version, engine::Application::version())) {
        DebugLogger::LogError("必须重新下整包,进行替换更新");
        co_return -1;
    }
    co_return 0;
}

engine::Task<std::optional<std::vector<std::string>>> Main::GetRemoteAllBundleKeys() {
    RemoteFile keys = co_await FetchRemoteFile(remoteBundlePath + "/" + downLoadDirectory + "/keys.txt");
    if (IsAbsent(keys)) co_return std::nullopt;
    co_return ReadKeyList(keys.body);
}

}  // namespace framework

/*
 * Runs the WeChat login from the authorisation screen to the user's profile. The Java plugin opens
 * the screen and sends back a code, which starts the Exchange coroutine. Exchange trades the code
 * for tokens, renews them when refused and fetches the user info, with each HTTP call made by
 * Request and each body read by the tolerant parsers at the top. The outcome goes to the receivers
 * stored by WeChatLogin, and error texts are scrubbed of secrets first. m_tokenRsp outlives a
 * login, so a later refused code can fall back on its refresh token.
 */
#include "framework/sdk/WechatManager.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/java/JavaMessages.h"
#include "engine/net/WebRequest.h"
#include "engine/text/Json.h"
#include "framework/sdk/SdkManager.h"
#include "framework/util/DebugLogger.h"

namespace framework {

static const engine::ComponentRegistration kRegistration = engine::ComponentRegistry::Register<WechatManager>("WechatManager");

namespace {

using nlohmann::json;

// A missing key or a value of another type leaves the output untouched, so one odd field does not
// spoil the rest of the answer.
void Read(const json& j, const char* key, std::string& out) {
    auto it = j.find(key);
    if (it != j.end() && it->is_string()) out = it->get<std::string>();
}

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// A number beyond 32 bits saturates: a huge error code must not wrap round to the 0 of success.
void Read(const json& j, const char* key, std::int32_t& out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return;
    // Unsigned values are compared as 64-bit unsigned, since one above the signed range would turn
    // negative if read as int64. 4294967296 becomes 2147483647, where a plain cast would give 0.
    if (it->is_number_unsigned())
        out = static_cast<std::int32_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), kInt32Max));
    else
        out = static_cast<std::int32_t>(std::clamp(it->get<std::int64_t>(), kInt32Min, kInt32Max));
}

// The error code as WeChat meant it. Besides an integer, a whole number written as a float
// (40029.0) or as decimal text ("40029") is that number, saturated to 32 bits; an errcode that is
// there but reads as no whole number (text, a fraction, true, null, a container) is
// kUnreadableErrcode, never the 0 of success.
void ReadErrcode(const json& j, std::int32_t& out) {
    auto it = j.find("errcode");
    // With no errcode in the answer, the value the caller's struct started with stands.
    if (it == j.end()) return;
    if (it->is_number_integer()) return Read(j, "errcode", out);
    // Set first, so each branch below only has to overwrite it when it finds a whole number.
    out = WechatManager::kUnreadableErrcode;
    if (it->is_number_float()) {
        double v = it->get<double>();
        // Clamped while still a double, because converting an out-of-range double to an integer is
        // undefined. 40029.5 fails the trunc test and stays unreadable.
        if (std::isfinite(v) && v == std::trunc(v))
            out = static_cast<std::int32_t>(std::clamp(v, double(kInt32Min), double(kInt32Max)));
    } else if (it->is_string()) {
        const std::string& text = it->get_ref<const std::string&>();
        std::int64_t v = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        // The number must fill the whole text: "40029 ", "+1" and "4x" stay unreadable. Digits too
        // many for 64 bits are still consumed to the end, so they pass here and saturate by their
        // sign below.
        if (text.empty() || end != text.data() + text.size()) return;
        if (ec == std::errc()) out = static_cast<std::int32_t>(std::clamp(v, kInt32Min, kInt32Max));
        else if (ec == std::errc::result_out_of_range) out = static_cast<std::int32_t>(text[0] == '-' ? kInt32Min : kInt32Max);
    }
}

void ReadBase(const json& j, BaseResp& out) {
    ReadErrcode(j, out.errcode);
    Read(j, "errmsg", out.errmsg);
}

// A JSON object, or nothing (the reader's own message is dropped: it may quote the body).
std::optional<json> ParseObject(const std::string& text) {
    json j;
    if (!engine::ParseJson(text, j) || !j.is_object()) return std::nullopt;
    return j;
}

// Nothing comes back only when the text is not a JSON object. A refusal by WeChat is a filled
// result with a non-zero errcode, so callers have to check both.
std::optional<AccessTokenResp> ParseToken(const std::string& text) {
    auto j = ParseObject(text);
    if (!j) return std::nullopt;
    AccessTokenResp r;
    ReadBase(*j, r);
    Read(*j, "access_token", r.access_token);
    Read(*j, "refresh_token", r.refresh_token);
    Read(*j, "openid", r.openid);
    Read(*j, "scope", r.scope);
    Read(*j, "expires_in", r.expires_in);
    return r;
}

std::optional<UserInfoResp> ParseUserInfo(const std::string& text) {
    auto j = ParseObject(text);
    if (!j) return std::nullopt;
    UserInfoResp r;
    ReadBase(*j, r);
    Read(*j, "openid", r.openid);
    Read(*j, "nickname", r.nickname);
    Read(*j, "sex", r.sex);
    Read(*j, "province", r.province);
    Read(*j, "city", r.city);
    Read(*j, "country", r.country);
    Read(*j, "headimgurl", r.headimgurl);
    Read(*j, "unionid", r.unionid);
    if (auto it = j->find("privilege"); it != j->end() && it->is_array())
        for (const auto& p : *it)
            if (p.is_string()) r.privilege.push_back(p.get<std::string>());
    return r;
}

}  // namespace

void WechatManager::Awake() {
    SingletonBehaviour<WechatManager>::Awake();
    if (IsRefusedDuplicate()) return;
    engine::java::JavaMessages::Register(this, "WechatLoginSuccess", [this](const std::string& code) { WechatLoginSuccess(code); });
    engine::java::JavaMessages::Register(this, "WechatLoginFail", [this](const std::string& error) { WechatLoginFail(error); });
}

void WechatManager::Start() {
    if (inited) return;
    if (!SdkManager::NoJavaSide()) EnsurePlugin();
    inited = true;
}

void WechatManager::EnsurePlugin() {
    if (_pluginClass) return;
    engine::java::JavaClass cls = engine::java::JavaClass::Find(std::string(androidPackage) + "." + androidClass);
    _pluginClass = cls.New();
}

void WechatManager::Setup(const std::string& id, const std::string& secret) {
    appId = id;
    appSecret = secret;
    EnsurePlugin();
    // The plugin gets just the id; the secret is used by Exchange in its token request.
    _pluginClass.Call("Init", {id});
}

bool WechatManager::WXAppInstalled() {
    if (SdkManager::NoJavaSide()) return false;
    EnsurePlugin();
    return _pluginClass.Call<bool>("WXAppInstalled");
}

void WechatManager::WeChatLogin(std::function<void(const UserInfoResp&)> wxResp,
                                std::function<void(const std::string&)> wxRespError) {
    OnWechatRespSuccess = std::move(wxResp);
    OnWechatRespError = std::move(wxRespError);
    // Reset here and not in OpenAuthorisation, which Exchange also calls to authorise again; a
    // reset there would lift the bound on repeats.
    m_reauthorisations = 0;
    OpenAuthorisation();
}

void WechatManager::OpenAuthorisation() {
    EnsurePlugin();
    _pluginClass.Call("WeChatLogin");
}

void WechatManager::WechatLoginSuccess(const std::string& code) {
    DebugLogger::LogError("微信登录成功");
    StartCoroutine(Exchange(code));
}

void WechatManager::WechatLoginFail(const std::string& error) {
    DebugLogger::LogError("微信登录失败");
    if (error == "-1") ReportError("授权出错");
    else if (error == "0") ReportError("用户取消登陆");
    else ReportError(error);
}

std::string WechatManager::Scrub(std::string text) const {
    for (const std::string* secret : {&appSecret, &m_tokenRsp.access_token, &m_tokenRsp.refresh_token}) {
        // An empty secret is found at every position, so replacing it would make the text grow
        // without end.
        if (secret->empty()) continue;
        // The search resumes after the three stars just written, so it moves forward even if a
        // secret itself consists of stars.
        for (std::size_t at = text.find(*secret); at != std::string::npos; at = text.find(*secret, at + 3))
            text.replace(at, secret->size(), "***");
    }
    return text;
}

void WechatManager::ReportError(const std::string& text) {
    if (auto receiver = OnWechatRespError) receiver(Scrub(text));
}

void WechatManager::ReportSuccess(const UserInfoResp& info) {
    if (auto receiver = OnWechatRespSuccess) receiver(info);
}

// The errcode of the returned WechatResp is an HTTP status, with 200 for success, unlike the
// errcode inside a parsed answer, where success is 0. Callers check the first before they parse
// the content.
engine::Task<WechatResp> WechatManager::Request(std::string url) {
    engine::net::WebRequestOptions options;
    options.settings.connectTimeout = requestTimeout;
    options.settings.totalTimeout = requestTimeout;
    options.settings.maxBodyBytes = kMaxAnswerBytes;
    engine::net::WebRequest request = engine::net::WebRequest::Get(std::move(url), options);
    co_await request;
    const auto status = static_cast<std::int32_t>(request.Status());
    if (request.Succeeded() && status == 200) {
        WechatResp r(200, "");
        r.content = request.Text();
        co_return r;
    }
    // Another 2xx is a status like any other: its code, and no body is read.
    if (request.Succeeded()) co_return WechatResp(status, "HTTP status " + std::to_string(status));
    if (request.Result() == engine::net::WebRequestResult::ProtocolError) co_return WechatResp(status, Scrub(request.Error()));
    // An answer over kMaxAnswerBytes: the request's error text says so.
    if (request.Result() == engine::net::WebRequestResult::DataError) co_return WechatResp(500, Scrub(request.Error()));
    // Failures of other kinds, where there is no usable status, are given the code 500 and one
    // general text.
    co_return WechatResp(500, "网络异常");
}

engine::Task<void> WechatManager::Exchange(std::string code) {
    // Code for token.
    WechatResp answer = co_await Request(apiBaseUrl + "/sns/oauth2/access_token?appid=" + appId + "&secret=" + appSecret +
                                         "&code=" + code + "&grant_type=authorization_code");
    if (answer.errcode != 200) {
        ReportError("微信获取token错误:" + answer.errmsg);
        co_return;
    }
    std::optional<AccessTokenResp> token = ParseToken(answer.content);
    if (!token) {
        ReportError(std::string("微信获取token错误:") + kNotJsonText);
        co_return;
    }
    // A refused code does not end the login if an earlier one left a refresh token: the loop below
    // then starts with a renewal instead of the user info.
    bool renew = token->errcode != 0;
    if (renew && m_tokenRsp.refresh_token.empty()) {
        // WeChat refused the code and no earlier login left a token to renew.
        ReportError("微信获取token错误:" + std::to_string(token->errcode));
        co_return;
    }
    // A refused answer is not stored, as it would overwrite the refresh token that the renewal
    // needs.
    if (!renew) m_tokenRsp = *token;

    // Each pass renews the token if asked to, then tries the user info. rounds counts the refused
    // tries: with a limit of 2, refusals in rounds 0 and 1 lead to a renewal and one in round 2 is
    // reported.
    for (int rounds = 0;; ++rounds) {
        if (renew) {
            answer = co_await Request(apiBaseUrl + "/sns/oauth2/refresh_token?appid=" + appId +
                                      "&grant_type=refresh_token&refresh_token=" + m_tokenRsp.refresh_token);
            if (answer.errcode != 200) {
                ReportError("微信刷新Token错误:" + answer.errmsg);
                co_return;
            }
            std::optional<AccessTokenResp> renewed = ParseToken(answer.content);
            if (!renewed) {
                ReportError(std::string("微信刷新Token错误:") + kNotJsonText);
                co_return;
            }
            if (renewed->errcode == 40030) {
                // The refresh token is no longer valid: authorise again, a bounded number of times.
                if (++m_reauthorisations > kMaxReauthorisations) {
                    ReportError("微信刷新Token错误:40030");
                    co_return;
                }
                // This run ends without telling either receiver; the plugin's next success or
                // failure message carries the login on.
                OpenAuthorisation();
                co_return;
            }
            if (renewed->errcode != 0) {
                ReportError("微信刷新Token错误:" + std::to_string(renewed->errcode));
                co_return;
            }
            // The whole answer is replaced, so a further renewal uses the refresh token that came
            // with this one.
            m_tokenRsp = *renewed;
        }

        answer = co_await Request(apiBaseUrl + "/sns/userinfo?access_token=" + m_tokenRsp.access_token +
                                  "&openid=" + m_tokenRsp.openid);
        if (answer.errcode != 200) {
            ReportError("微信获取用户信息错误:" + answer.errmsg);
            co_return;
        }
        std::optional<UserInfoResp> info = ParseUserInfo(answer.content);
        if (!info) {
            ReportError(std::string("微信获取用户信息错误:") + kNotJsonText);
            co_return;
        }
        // Any non-zero errcode leads to a renewal, not just one about an expired token, and renew
        // then stays true for the remaining rounds.
        if (info->errcode != 0) {
            if (rounds >= kMaxRenewRounds) {
                ReportError("微信获取用户信息错误:" + std::to_string(info->errcode));
                co_return;
            }
            renew = true;
            continue;
        }
        // Stored before the receiver is called, so code run by the receiver already finds the new
        // profile here.
        m_userInfo = *info;
        DebugLogger::LogError(m_userInfo.headimgurl);
        ReportSuccess(m_userInfo);
        co_return;
    }
}

}  // namespace framework

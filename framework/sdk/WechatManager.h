#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/Export.h"
#include "engine/core/Task.h"
#include "engine/java/JavaObject.h"
#include "framework/events/Singleton.h"

namespace framework {

// WeChat's JSON answers, member by member; a member missing from the JSON keeps its default.
struct TOMEVA_API BaseResp {
    std::int32_t errcode = 0;  // WeChat's error code; in a WechatResp the transport status
    std::string errmsg;
    BaseResp() = default;
    BaseResp(std::int32_t err, std::string msg) : errcode(err), errmsg(std::move(msg)) {}
};

// The transport outcome of one request: errcode 200 with the body for a 200, 500 "网络异常" when
// the connection failed or timed out, 500 and the request's error text for an answer over
// WechatManager::kMaxAnswerBytes, otherwise the HTTP status (another 2xx too) and its error text.
struct TOMEVA_API WechatResp : BaseResp {
    std::string content;
    using BaseResp::BaseResp;
};

struct TOMEVA_API AccessTokenResp : BaseResp {
    std::string access_token;
    std::string refresh_token;
    std::string openid;
    std::string scope;
    std::int32_t expires_in = 0;
};

struct TOMEVA_API UserInfoResp : BaseResp {
    std::string openid;
    std::string nickname;
    std::int32_t sex = 0;
    std::string province;
    std::string city;
    std::string country;
    std::string headimgurl;
    std::string unionid;
    std::vector<std::string> privilege;
};

// WeChat login: the WeChat plugin (com.orvel.Tomeva.WeChatNative) returns an authorisation
// code through the Java message WechatLoginSuccess, and the manager completes the OAuth exchange
// over WeChat's web API itself, reporting the profile or a Chinese error text to the receivers
// of the login in progress. The secret and the tokens never reach a log line, an error text or
// a file, and neither do the request URLs that carry them. The plugin addresses kNodeName.
class TOMEVA_API WechatManager : public SingletonBehaviour<WechatManager> {
public:
    static constexpr const char* kNodeName = "WechatManager";
    // WeChat's API base URL (HTTPS and WeChat's API host); a setting.
    static inline std::string apiBaseUrl = "https://api.weixin.qq.com";
    // Time limit of each web request, in seconds.
    static inline double requestTimeout = 10;
    // Token renewals one login may go through after profile answers with an error code, and
    // authorisations it may open again for refresh tokens that are no longer valid; past either
    // the error receiver hears of it.
    static constexpr int kMaxRenewRounds = 3;
    static constexpr int kMaxReauthorisations = 2;
    // Longest answer read; WeChat's answers are a few hundred bytes.
    static constexpr std::uint64_t kMaxAnswerBytes = 1u << 20;
    // The error code of an answer whose "errcode" is there but reads as no whole number.
    static constexpr std::int32_t kUnreadableErrcode = -1;
    // Given to the error receiver (after the step's prefix) for a 200 answer that is not JSON
    // (or nests deeper than engine::kJsonMaxDepth).
    static constexpr const char* kNotJsonText = "应答不是有效的JSON";

    // Stores the application id and secret and calls the plugin's "Init" with the id.
    void Setup(const std::string& id, const std::string& secret);
    // Whether the WeChat app is installed; false where there is no Java.
    bool WXAppInstalled();
    // Starts a login: the receivers replace those of any earlier login.
    void WeChatLogin(std::function<void(const UserInfoResp&)> wxResp, std::function<void(const std::string&)> wxRespError);

    // Java-to-scene messages from the plugin.
    void WechatLoginSuccess(const std::string& code);
    void WechatLoginFail(const std::string& error);

protected:
    void Awake() override;
    void Start() override;

private:
    static constexpr const char* androidPackage = "com.orvel.Tomeva";
    static constexpr const char* androidClass = "WeChatNative";

    void EnsurePlugin();
    void OpenAuthorisation();
    engine::Task<void> Exchange(std::string code);
    engine::Task<WechatResp> Request(std::string url);
    // The texts the receivers get never carry the secret or a token.
    std::string Scrub(std::string text) const;
    void ReportError(const std::string& text);
    void ReportSuccess(const UserInfoResp& info);

    engine::java::JavaObject _pluginClass;
    bool inited = false;
    std::string appId;
    std::string appSecret;
    std::function<void(const std::string&)> OnWechatRespError;
    std::function<void(const UserInfoResp&)> OnWechatRespSuccess;
    AccessTokenResp m_tokenRsp;
    UserInfoResp m_userInfo;
    int m_reauthorisations = 0;  // opened again by the login in progress
};

}  // namespace framework

/*
 * Drives a WeChat login from a scripted plugin answer, through the token, refresh and profile
 * requests to a local server, up to one of the two receivers. The fixture serves good answers from
 * files, and a test replaces single endpoints with faults before it logs in. Replies arrive only
 * while frames run, so a login is started and then pumped until a receiver has been called. The
 * manager's base URL, its time limit and the default request settings are static, so the fixture
 * restores them after each test. Besides the receiver's text, the tests check the server's request
 * counts, which show the path a login took.
 */
#include "framework/sdk/WechatManager.h"

#include <fstream>
#include <optional>

#include "apps/tomeva-content/server/ContentServer.h"
#include "engine/core/Log.h"
#include "tests/framework/sdk/SdkTestKit.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

using namespace engine;
using framework::UserInfoResp;
using framework::WechatManager;
using testing_support::LogCapture;
using testing_support::ScriptJava;
using testing_support::TakeJavaCalls;
using tomeva::content::Fault;

namespace {

// The secret and the tokens are distinctive strings, so a search of the log cannot match one by
// accident and a failure names the one that leaked.
const std::string kSecret = "app-SECRET-5f1e";
const std::string kAccess = "ACCESS-token-77aa";
const std::string kRefresh = "REFRESH-token-99bb";
const std::string kAccess2 = "ACCESS-token-renewed-31cc";

// These are request paths with a leading slash, as faults and request counts use them. SetUp
// strips the slash to get the file name under the server's root.
const std::string kTokenPath = "/sns/oauth2/access_token";
const std::string kRefreshPath = "/sns/oauth2/refresh_token";
const std::string kUserPath = "/sns/userinfo";

// Token and refresh answers share this shape. The refresh token stays the same whichever access
// token is given, so a renewed login can be renewed again.
std::string TokenJson(const std::string& access) {
    return R"({"access_token":")" + access + R"(","expires_in":7200,"refresh_token":")" + kRefresh +
           R"(","openid":"OPENID1","scope":"snsapi_userinfo"})";
}
// Holds no errcode. The full login test expects the manager to report 0 and an empty errmsg for
// such an answer.
const std::string kUserJson =
    R"({"openid":"OPENID1","nickname":"小明","sex":1,"province":"PROVINCE","city":"CITY","country":"CN",)"
    R"("headimgurl":"https://127.0.0.1/head.png","privilege":["PRIVILEGE1","PRIVILEGE2"],"unionid":"UNION1"})";

// Refusals are sent with status 200 too, so the manager has to find them by the errcode in the
// body and not by the HTTP status.
Fault Json(const std::string& body) { return Fault::Status(200, body, "application/json"); }

// A local HTTPS server playing WeChat's web API, with its own test CA.
class WechatTest : public sdk_test::PhoneTest {
protected:
    // The certificates are written once and shared by the suite. The result is only stored here;
    // SetUp asserts it, so that each test reports the cause.
    static void SetUpTestSuite() {
        certs = new testing_support::TempDir();
        haveCerts = tomeva::content::WriteTestCertificates(certs->Str());
    }
    static void TearDownTestSuite() { delete certs; }
    static inline testing_support::TempDir* certs = nullptr;
    static inline bool haveCerts = false;

    LogCapture quiet;  // keeps the expected error lines off the terminal
    testing_support::TempDir api;
    std::unique_ptr<tomeva::content::ContentServer> server;
    // Belongs to the node made in StartManager. After FrameLoop::ResetWorld it has to be set again
    // by StartManager before it is used.
    WechatManager* manager = nullptr;
    std::vector<UserInfoResp> successes;
    std::vector<std::string> errors;

    void SetUp() override {
        PhoneTest::SetUp();
        ASSERT_TRUE(haveCerts) << "openssl could not write the test certificates";
        // These files are the default answers. A fault set on the same path takes precedence until
        // it is used up or cleared.
        api.Write(kTokenPath.substr(1), TokenJson(kAccess));
        api.Write(kRefreshPath.substr(1), TokenJson(kAccess2));
        api.Write(kUserPath.substr(1), kUserJson);
        tomeva::content::ContentServerOptions o;
        o.root = api.Str();
        o.prefix = "";
        o.certFile = (certs->Path() / "server.pem").string();
        o.keyFile = (certs->Path() / "server.key").string();
        o.keepAliveSeconds = 0;
        server = std::make_unique<tomeva::content::ContentServer>(o);
        ASSERT_TRUE(server->Start());
        // The base URL is static and outlives the test, so the old value is kept for TearDown
        // before it is overwritten.
        savedBase = WechatManager::apiBaseUrl;
        WechatManager::apiBaseUrl = server->Origin();
        net::WebRequestSettings trust;
        // Without this CA the TLS connection to the local server is refused, as
        // CertificatesAreVerified shows.
        trust.caBundle = (certs->Path() / "ca.pem").string();
        net::WebRequest::SetDefaultSettings(trust);
    }
    void TearDown() override {
        net::WebRequest::SetDefaultSettings({});
        WechatManager::apiBaseUrl = savedBase;
        // One test shortens this static limit to 0.3; without the reset, later tests would inherit
        // it and could time out.
        WechatManager::requestTimeout = 10;
        server.reset();
        PhoneTest::TearDown();
    }
    std::string savedBase;

    void StartManager() {
        // Messages from the Java side are routed by node name, so the node must carry kNodeName
        // for the plugin's answers to arrive.
        manager = Node::Create(WechatManager::kNodeName)->AddComponent<WechatManager>();
        // One frame lets the component's start step run before Setup is called.
        FrameLoop::Step(1.0 / 30);
        manager->Setup("wxAPPID", kSecret);
    }
    // Starts a login that the plugin answers with `code`, and runs frames until a receiver heard.
    bool Login(const std::string& code = "CODE1") { return LoginAnswered("WechatLoginSuccess=" + code); }
    // The same with the plugin's answer given as its messages ("Method=text").
    bool LoginAnswered(const std::string& pluginAnswer) {
        // The answer must be scripted before WeChatLogin makes the Java call. It stays in place
        // for further authorisations until another script replaces it.
        ScriptJava("wechatLogin", pluginAnswer);
        // Results of an earlier login would satisfy the wait below at once, so both lists are
        // emptied first.
        successes.clear();
        errors.clear();
        manager->WeChatLogin([this](const UserInfoResp& r) { successes.push_back(r); },
                             [this](const std::string& e) { errors.push_back(e); });
        return sdk_test::PumpUntil([&] { return !successes.empty() || !errors.empty(); });
    }
};

TEST_F(WechatTest, FullLoginReportsTheProfileAndNeverLogsSecretsOrTokens) {
    TOMEVA_REQUIRE_JVM();
    testing_support::TempDir logs;
    std::string logFile = (logs.Path() / "log.txt").string();
    Log::SetFile(logFile);
    LogCapture log;
    StartManager();
    // One profile refusal on the way, so that the renewal (with the refresh token) runs too.
    server->SetFault(kUserPath, Json(R"({"errcode":42001,"errmsg":"access_token expired"})").Times(1));
    ASSERT_TRUE(Login());
    Log::SetFile("");

    ASSERT_TRUE(errors.empty()) << errors[0];
    ASSERT_EQ(successes.size(), 1u);
    const UserInfoResp& user = successes[0];
    EXPECT_EQ(user.errcode, 0);
    EXPECT_EQ(user.errmsg, "");
    EXPECT_EQ(user.nickname, "小明");
    EXPECT_EQ(user.sex, 1);
    EXPECT_EQ(user.unionid, "UNION1");
    EXPECT_EQ(user.privilege, (std::vector<std::string>{"PRIVILEGE1", "PRIVILEGE2"}));
    // The first profile request meets the one-time 42001, one refresh follows, and the second
    // profile request gets the stored file: one token, one refresh and two profile requests.
    EXPECT_EQ(server->CountRequests(kTokenPath), 1u);
    EXPECT_EQ(server->CountRequests(kRefreshPath), 1u);
    EXPECT_EQ(server->CountRequests(kUserPath), 2u);
    EXPECT_TRUE(log.Contains("微信登录成功"));
    EXPECT_TRUE(log.Contains("https://127.0.0.1/head.png"));
    // The plugin is given the app id alone; the secret passed to Setup appears in none of its
    // calls.
    EXPECT_EQ(TakeJavaCalls(), (std::vector<std::string>{"new WeChatNative", "Init(wxAPPID)", "WeChatLogin()"}));

    std::ifstream in(logFile);
    std::string written(std::istreambuf_iterator<char>(in), {});
    // An empty log file would let the search below pass without testing anything.
    EXPECT_FALSE(written.empty());
    std::vector<std::string> everything = log.Texts();
    everything.push_back(written);
    // Both sinks are searched, the captured lines and the file. "/sns/" stands for the request
    // URLs, whose queries carry the secret and the tokens in this API.
    for (const std::string& text : everything)
        for (const std::string& secret : {kSecret, kAccess, kRefresh, kAccess2, std::string("/sns/")})
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in: " << text;
}

TEST_F(WechatTest, TransportAndAnswerFailuresReachTheErrorReceiver) {
    TOMEVA_REQUIRE_JVM();
    // Keeps the hanging case short. The limit holds for the other cases as well.
    WechatManager::requestTimeout = 0.3;
    // The fault goes to one path while the other endpoints keep their good answers, so the error
    // text tells which step failed.
    struct Case {
        const char* name;
        std::string path;
        Fault fault;
        std::string error;
    };
    // 4294967296 is 2^32, whose low 32 bits are all zero: cut to an int it would read as 0, which
    // means success. The expected texts show clamping instead, to 2147483647 and, for the negative
    // value, to -2147483648. 40029.0 is whole and reads as 40029, while 40029.5 gives -1. Several
    // bodies also hold an access_token, so a login that overlooked the errcode would go on instead
    // of failing.
    const Case cases[] = {
        {"time-out", kTokenPath, Fault::Hang(), "微信获取token错误:网络异常"},
        {"503", kTokenPath, Fault::Status(503, "Slow Down"), "微信获取token错误:HTTP status 503"},
        {"token not JSON", kTokenPath, Json("<html>oops</html>"), "微信获取token错误:应答不是有效的JSON"},
        {"code refused, no earlier token", kTokenPath, Json(R"({"errcode":40029,"errmsg":"invalid code"})"),
         "微信获取token错误:40029"},
        // An error code beyond 32 bits is still an error, never the 0 of success.
        {"code refused beyond 32 bits", kTokenPath, Json(R"({"errcode":4294967296,"errmsg":"?"})"),
         "微信获取token错误:2147483647"},
        {"code refused far below", kTokenPath, Json(R"({"errcode":-4294967296})"), "微信获取token错误:-2147483648"},
        // Another 2xx is a status like any other, never a network failure or a body to read.
        {"201", kTokenPath, Fault::Status(201, TokenJson(kAccess), "application/json"), "微信获取token错误:HTTP status 201"},
        {"204", kTokenPath, Fault::Status(204, ""), "微信获取token错误:HTTP status 204"},
        // An errcode that is there counts whatever its JSON type: as the whole number it reads as,
        // else as kUnreadableErrcode, never as the 0 of success.
        {"errcode as text", kTokenPath, Json(R"({"errcode":"40029","errmsg":"invalid code"})"), "微信获取token错误:40029"},
        {"errcode as a float", kTokenPath, Json(R"({"errcode":40029.0})"), "微信获取token错误:40029"},
        {"errcode as text beyond 32 bits", kTokenPath, Json(R"({"errcode":"-99999999999999999999"})"),
         "微信获取token错误:-2147483648"},
        {"errcode a fraction", kTokenPath, Json(R"({"errcode":40029.5,"access_token":"A"})"), "微信获取token错误:-1"},
        {"errcode text that is no number", kTokenPath, Json(R"({"errcode":"40029x","access_token":"A"})"), "微信获取token错误:-1"},
        {"errcode null", kTokenPath, Json(R"({"errcode":null,"access_token":"A"})"), "微信获取token错误:-1"},
        {"errcode true", kTokenPath, Json(R"({"errcode":true,"access_token":"A"})"), "微信获取token错误:-1"},
        {"profile errcode as text", kUserPath, Json(R"({"errcode":"42001"})"), "微信获取用户信息错误:42001"},
        {"profile 503", kUserPath, Fault::Status(503, "Slow Down"), "微信获取用户信息错误:HTTP status 503"},
        {"profile not JSON", kUserPath, Json("null"), "微信获取用户信息错误:应答不是有效的JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameLoop::ResetWorld();  // a new manager without tokens of an earlier login
        // A token fault left from the case before would stop a profile case before it reached its
        // own step.
        server->ClearFaults();
        server->SetFault(c.path, c.fault);
        StartManager();
        ASSERT_TRUE(Login());
        EXPECT_TRUE(successes.empty());
        // Comparing the whole list also fails when the receiver has been called twice.
        EXPECT_EQ(errors, std::vector<std::string>{c.error});
    }
}

TEST_F(WechatTest, AnswersAreBoundedInSizeAndNesting) {
    TOMEVA_REQUIRE_JVM();
    // These 200000 brackets must stay below kMaxAnswerBytes: the case expects the JSON error, so
    // the text has to get past the size check and reach the parser.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        const char* name;
        std::string path;
        std::string body;
        std::string errorStart;  // "" for a login that succeeds
    };
    // The padding alone fills the limit, so the text around it takes the first body over. In the
    // last case the wrapping takes 34 bytes, so the body is kMaxAnswerBytes - 100 + 34, which is
    // 66 bytes below the limit.
    const Case cases[] = {
        {"over the size limit", kTokenPath,
         R"({"access_token":"A","openid":"O","pad":")" + std::string(WechatManager::kMaxAnswerBytes, 'x') + "\"}",
         "微信获取token错误:body too large"},
        {"a flood of [", kTokenPath, std::string(8u << 20, '['), "微信获取token错误:body too large"},
        {"nested past the depth limit", kTokenPath, R"({"access_token":"A","openid":"O","x":)" + deep + "}",
         "微信获取token错误:应答不是有效的JSON"},
        {"a long answer within the limit", kUserPath,
         R"({"openid":"OPENID1","nickname":")" + std::string(WechatManager::kMaxAnswerBytes - 100, 'n') + "\"}", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameLoop::ResetWorld();
        server->ClearFaults();
        server->SetFault(c.path, Json(c.body));
        StartManager();
        ASSERT_TRUE(Login());
        if (c.errorStart.empty()) {
            EXPECT_TRUE(errors.empty()) << errors[0];
            ASSERT_EQ(successes.size(), 1u);
            // The full length shows that a long answer is not cut short.
            EXPECT_EQ(successes[0].nickname.size(), WechatManager::kMaxAnswerBytes - 100);
        } else {
            EXPECT_TRUE(successes.empty());
            ASSERT_EQ(errors.size(), 1u);
            // rfind with position 0 can match only at the start, so this tests for a prefix and
            // leaves the rest of the message open.
            EXPECT_EQ(errors[0].rfind(c.errorStart, 0), 0u) << errors[0];
        }
    }
}

TEST_F(WechatTest, CertificatesAreVerified) {
    TOMEVA_REQUIRE_JVM();
    net::WebRequest::SetDefaultSettings({});  // the system's authorities do not know the test CA
    StartManager();
    ASSERT_TRUE(Login());
    // A refused certificate is reported with the same text as a time-out.
    EXPECT_EQ(errors, std::vector<std::string>{"微信获取token错误:网络异常"});
    // The connection is given up before a request is sent, so neither the code nor the app secret
    // goes out.
    EXPECT_EQ(server->CountRequests(kTokenPath), 0u);
}

TEST_F(WechatTest, RefusedCodeRenewsTheTokenOfTheEarlierLogin) {
    TOMEVA_REQUIRE_JVM();
    StartManager();
    // This login leaves a refresh token in the manager. Without one, a refused code ends in the
    // token error 40029, as in the failure table above.
    ASSERT_TRUE(Login());
    ASSERT_EQ(successes.size(), 1u);
    struct Case {
        const char* name;
        std::string renewal;  // the renewal's answer
        std::string error;    // "" for a success
    };
    // The cases run on the same manager without a reset. The last one still expects a refresh
    // request, so the 40001 before it must not make the manager drop its refresh token.
    const Case cases[] = {
        {"renewed", TokenJson(kAccess2), ""},
        {"40001", R"({"errcode":40001,"errmsg":"invalid credential"})", "微信刷新Token错误:40001"},
        {"not JSON", "{oops", "微信刷新Token错误:应答不是有效的JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->ClearFaults();
        // Starts the request count afresh, so that the count below belongs to this case alone.
        server->ClearLog();
        server->SetFault(kTokenPath, Json(R"({"errcode":40029,"errmsg":"invalid code"})"));
        server->SetFault(kRefreshPath, Json(c.renewal));
        ASSERT_TRUE(Login("CODE2"));
        EXPECT_EQ(server->CountRequests(kRefreshPath), 1u);
        if (c.error.empty()) {
            EXPECT_TRUE(errors.empty());
            EXPECT_EQ(successes.size(), 1u);
        } else {
            EXPECT_TRUE(successes.empty());
            EXPECT_EQ(errors, std::vector<std::string>{c.error});
        }
    }
}

TEST_F(WechatTest, InvalidRefreshTokenOpensTheAuthorisationAgainABoundedNumberOfTimes) {
    TOMEVA_REQUIRE_JVM();
    StartManager();
    ASSERT_TRUE(Login());
    server->SetFault(kTokenPath, Json(R"({"errcode":40029})"));
    server->SetFault(kRefreshPath, Json(R"({"errcode":40030,"errmsg":"invalid refresh_token"})"));
    // Drops the calls made by Setup and the first login, so that only the authorisations below are
    // collected.
    TakeJavaCalls();

    // The plugin does not answer the second authorisation: no receiver is called yet.
    ScriptJava("wechatLogin", "WechatLoginSuccess=CODE2");
    // WeChatLogin is called directly because Login would wait for a receiver, and here none may be
    // called.
    successes.clear();
    manager->WeChatLogin([this](const UserInfoResp& r) { successes.push_back(r); },
                         [this](const std::string& e) { errors.push_back(e); });
    // Swapped after the first call has taken CODE2 and before any frame runs, so only the reopened
    // authorisation finds no answer.
    ScriptJava("wechatLogin", "");
    std::vector<std::string> calls;
    ASSERT_TRUE(sdk_test::PumpUntil([&] {
        // Taking the calls also empties the record, so they are gathered across frames until both
        // have been seen.
        for (auto& c : TakeJavaCalls()) calls.push_back(c);
        return calls.size() >= 2;
    }));
    // A few more frames give a third authorisation or a stray receiver call the chance to show up.
    sdk_test::Frames(3);
    EXPECT_EQ(calls, (std::vector<std::string>{"WeChatLogin()", "WeChatLogin()"}));
    EXPECT_EQ(server->CountRequests(kRefreshPath), 1u);
    EXPECT_TRUE(successes.empty());
    EXPECT_TRUE(errors.empty());

    // A plugin that answers every authorisation at once would go round for ever: it is bounded.
    server->ClearLog();
    ASSERT_TRUE(Login("CODE3"));
    EXPECT_EQ(errors, std::vector<std::string>{"微信刷新Token错误:40030"});
    // CODE3 is refused each time: one renewal for the login itself and one for each reopened
    // authorisation. With a bound of 2 that would make 3. The count starts anew with each
    // WeChatLogin, whatever the unanswered login before it used up.
    EXPECT_EQ(server->CountRequests(kRefreshPath), 1u + WechatManager::kMaxReauthorisations);
}

TEST_F(WechatTest, ProfileRefusedForEverIsBounded) {
    TOMEVA_REQUIRE_JVM();
    StartManager();
    // Set without a Times limit, so each profile request is refused while the refresh endpoint
    // keeps renewing the token.
    server->SetFault(kUserPath, Json(R"({"errcode":40001,"errmsg":"invalid credential"})"));
    ASSERT_TRUE(Login());
    EXPECT_TRUE(successes.empty());
    EXPECT_EQ(errors, std::vector<std::string>{"微信获取用户信息错误:40001"});
    EXPECT_EQ(server->CountRequests(kRefreshPath), static_cast<std::size_t>(WechatManager::kMaxRenewRounds));
    // One profile request comes before the first renewal and one after each renewal, hence one
    // more than the rounds.
    EXPECT_EQ(server->CountRequests(kUserPath), WechatManager::kMaxRenewRounds + 1u);
}

TEST_F(WechatTest, LoginFailMessagesBecomeTexts) {
    TOMEVA_REQUIRE_JVM();
    StartManager();
    // The first two codes have texts of their own; a code without one, such as -4, is passed to
    // the receiver unchanged.
    const std::pair<std::string, std::string> cases[] = {{"0", "用户取消登陆"}, {"-1", "授权出错"}, {"-4", "-4"}};
    for (const auto& [error, text] : cases) {
        SCOPED_TRACE(error);
        // A fresh capture for each case, so that a line logged by an earlier one cannot satisfy
        // the check.
        LogCapture log;
        ASSERT_TRUE(LoginAnswered("WechatLoginFail=" + error));
        EXPECT_EQ(errors, std::vector<std::string>{text});
        EXPECT_TRUE(log.Contains("微信登录失败"));
    }
}

TEST_F(WechatTest, EditorHasNoPlugin) {
    TOMEVA_REQUIRE_JVM();
    // Set before the component is created, so that its first frame already sees the editor.
    Application::SetPlatformOverride(RuntimePlatform::Editor);
    manager = Node::Create(WechatManager::kNodeName)->AddComponent<WechatManager>();
    FrameLoop::Step(1.0 / 30);
    EXPECT_FALSE(manager->WXAppInstalled());
    // Not even the plugin object may be constructed, which on a phone is the first call recorded.
    EXPECT_TRUE(TakeJavaCalls().empty());
}

}  // namespace

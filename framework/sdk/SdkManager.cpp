/*
 * Carries calls from the game to a static Java plugin class and brings Java's messages and deep
 * links back to one callback. Start fills the class-wide handles that the outgoing calls depend
 * on, and these calls pass through CallPlugin, except for the status bar, which needs the UI
 * thread. Incoming texts arrive through the handlers registered in Awake. The download routine
 * joins both worlds: it fetches a file in native code, then asks the plugin to install it.
 */
#include "framework/sdk/SdkManager.h"

#include <filesystem>
#include <iostream>

#include <nlohmann/json.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Task.h"
#include "engine/core/Waits.h"
#include "engine/java/JavaMessages.h"
#include "engine/java/JavaRunnable.h"
#include "engine/java/Jvm.h"
#include "engine/net/WebRequest.h"
#include "engine/text/Json.h"
#include "framework/sdk/SdkJson.h"
#include "framework/util/DebugLogger.h"

namespace framework {

static const engine::ComponentRegistration kRegistration = engine::ComponentRegistry::Register<SdkManager>("SdkManager");

using engine::java::JavaArgs;
using engine::java::JavaObject;
using engine::java::JavaValue;

// The editor counts as having no Java even if a JVM happens to be running in its process.
bool SdkManager::NoJavaSide() { return engine::Application::isEditor() || !engine::java::Jvm::IsRunning(); }

void SdkManager::Awake() {
    SingletonBehaviour<SdkManager>::Awake();
    // A duplicate leaves before registering, so it does not take over the message names of the
    // accepted instance.
    if (IsRefusedDuplicate()) return;
    engine::java::JavaMessages::Register(this, "AndroidCallKestra", [this](const std::string& text) { AndroidCallKestra(text); });
    engine::java::JavaMessages::Register(this, "ParseUrl", [this](const std::string& text) { ParseUrl(text); });
}

void SdkManager::Start() {
    if (NoJavaSide()) return;
    kestraPlayer = engine::java::JavaClass::Find(kPlayerClassName);
    currentActivity = kestraPlayer.GetStatic<JavaObject>("currentActivity");
    // Must be set before the "init" call below, since CallPlugin gives up with an error line while
    // this handle is empty. The activity is fetched earlier because "init" takes it as an
    // argument.
    andriodCall = engine::java::JavaClass::Find(kPluginClassName);
    KestraCallAndroidVoid("init", {currentActivity, engine::Application::identifier()});
    int version = KestraCallAndroid<int>("getAndroidVersion");
    DebugLogger::LogWarning("Android版本 :" + std::to_string(version));
    engine::sdk::DeepLink::Sdk().AddRestoreSceneHandler(&SdkManager::OnRestoreScene, this);
}

// Both early exits return an empty value, which KestraCallAndroid converts to the default of its
// type. Missing Java is normal and stays silent, while an empty handle, as before Start, is
// logged.
JavaValue SdkManager::CallPlugin(const std::string& methodName, const JavaArgs& objects) {
    if (NoJavaSide()) return {};
    if (!andriodCall) {
        DebugLogger::LogError("andriodCall = null ");
        return {};
    }
    return andriodCall.CallStaticValue(methodName, objects);
}

void SdkManager::KestraCallAndroidVoid(const std::string& methodName, const JavaArgs& objects) {
    CallPlugin(methodName, objects);
}

void SdkManager::ShowStatusBarNew(bool isShow) {
    if (NoJavaSide() || !currentActivity) return;
    DebugLogger::LogWarning(std::string("是否显示状态栏: ") + (isShow ? "True" : "False"));
    // The runnable runs on the UI thread: it holds its own copy of the plugin handle and reads
    // nothing else of ours.
    engine::java::JavaClass plugin = andriodCall;
    JavaObject runnable = engine::java::MakeRunnable([plugin, isShow] {
        if (!plugin) {
            DebugLogger::LogError("andriodCall = null ");
            return;
        }
        plugin.CallStatic("ShowStatusBar", {isShow});
    });
    currentActivity.Call("runOnUiThread", {runnable});
}

void SdkManager::ShowStatusBarNew(bool /*isShow*/, bool /*isDark*/) {}

void SdkManager::QuitGame() { KestraCallAndroidVoid("Quit"); }

namespace {

// The parameters are taken by value because the coroutine outlives the call that started it;
// references could dangle after the first suspension.
engine::Task<void> DownloadAndInstall(std::string url, std::string path, std::function<void(float)> onProgress,
                                      std::function<void(const std::string&)> onComplete) {
    DebugLogger::LogWarning("Kestra 开始下载  " + url);
    engine::net::WebRequestOptions options;
    options.downloadPath = path;  // streamed to path + ".part", renamed onto path only when whole
    engine::net::WebRequest request = engine::net::WebRequest::Get(url, options);
    while (!request.IsDone()) {
        co_await engine::NextFrame{};
        // Reported after the wait, so the frame in which the download ends still gets a last call,
        // while a request that is done at once gets none.
        if (onProgress) onProgress(static_cast<float>(request.DownloadProgress()));
    }
    if (!request.Succeeded()) {
        DebugLogger::LogError("下载 " + url + " 失败");
        co_return;
    }
    std::error_code ec;
    // The error_code overload does not throw, and a check that fails counts as a missing file: the
    // routine ends without installing or calling onComplete.
    if (!std::filesystem::exists(path, ec)) co_return;
    DebugLogger::LogWarning("下载成功 " + url + " 保存到 " + path);
    SdkManager::KestraCallAndroidVoid("InstallApk", {path});
    // Follows the install request, whose result is not read, so it tells that the file is there
    // and not that the installation finished.
    if (onComplete) onComplete(path);
}

}  // namespace

engine::Coroutine SdkManager::WebRequestInstallApk(std::string url, std::string path,
                                                   std::function<void(float)> onProgress,
                                                   std::function<void(const std::string&)> onComplete) {
    if (NoJavaSide()) return {};
    return engine::Spawn(DownloadAndInstall(std::move(url), std::move(path), std::move(onProgress), std::move(onComplete)),
                         Instance());
}

void SdkManager::AndroidCallKestra(const std::string& content) {
    if (content.empty()) {
        DebugLogger::LogError("andorid 返回 Kestra 传递参数为 null");
        return;
    }
    AndroidJsonBase message;
    nlohmann::json json;
    const bool parsed = engine::ParseJson(content, json);
    // The end iterator stands for "no type" when the text is not an object, and the test below
    // rejects it. {"type":"pay","id":7} reaches the callback as "pay" with the whole text, while
    // {"type":5}, {"type":""} and [] are logged and dropped.
    auto type = parsed && json.is_object() ? json.find("type") : json.end();
    if (!parsed || !json.is_object() || type == json.end() || !type->is_string() || type->get_ref<const std::string&>().empty()) {
        DebugLogger::LogError("返回参数转换成json失败 !!! 或者没有 type");
        return;
    }
    message.type = type->get<std::string>();
    // Calls a copy, so the receiver may install another callback while it runs.
    if (auto receiver = callback) receiver(message.type, content);
}

void SdkManager::ParseUrl(const std::string& url) {
    DebugLogger::LogError(url);
    std::string cleaned = url;
    for (char& c : cleaned)
        if (c == ' ') c = '+';
    // Stored before the callback runs, because the notice carries an empty text and the receiver
    // has to read the link from here.
    ShareUrl = cleaned;
    if (auto receiver = callback) receiver("ParseUrl", "");
}

void SdkManager::OnRestoreScene(const engine::sdk::RestoredScene& scene) {
    std::cout << "path:" << scene.path << "params:" << detail::SdkJsonText(scene.params) << std::flush;
}

}  // namespace framework

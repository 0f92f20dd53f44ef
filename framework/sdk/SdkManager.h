#pragma once
#include <functional>
#include <string>

#include "engine/Export.h"
#include "engine/core/Application.h"
#include "engine/core/Component.h"
#include "engine/java/JavaObject.h"
#include "engine/sdk/DeepLink.h"
#include "framework/events/Singleton.h"

namespace framework {

// The envelope of a message from Java: a JSON object with at least a non-empty string "type".
struct TOMEVA_API AndroidJsonBase {
    std::string type;
};

// The two-way link to the app's own Android plugin com.orvel.photo.CallMethod. Calls go out as
// static Java calls; JSON messages come back through AndroidCallKestra to the one `callback` the
// game code installs, and so do deep-link notices (ParseUrl). Everything is class-wide. Where
// there is no Java (the editor, a desktop player without a JVM) every Java call does nothing
// and returns the default value. The plugin addresses the node named kNodeName.
class TOMEVA_API SdkManager : public SingletonBehaviour<SdkManager> {
public:
    static constexpr const char* kNodeName = "SdkManager";
    // The engine's Java player class, whose static field "currentActivity" holds the activity.
    static constexpr const char* kPlayerClassName = "com.orvel.tomeva.engine.TomevaPlayer";
    static constexpr const char* kPluginClassName = "com.orvel.photo.CallMethod";

    static inline engine::java::JavaClass kestraPlayer;
    static inline engine::java::JavaObject currentActivity;
    static inline engine::java::JavaClass andriodCall;  // (sic) empty until start, and without Java
    // Receives (type, whole text) of each message from Java, and ("ParseUrl", "") for a link.
    static inline std::function<void(const std::string& type, const std::string& content)> callback;
    static inline std::string ShareUrl;

    // True where Java calls go nowhere: the editor, or no JVM in the process.
    static bool NoJavaSide();

    // A static method of the plugin with a result converted to T (int, bool, std::string,
    // JavaObject). Java exceptions reach the caller as engine::java::JavaException.
    template <class T>
    static T KestraCallAndroid(const std::string& methodName, const engine::java::JavaArgs& objects = {}) {
        return CallPlugin(methodName, objects).template As<T>();
    }
    static void KestraCallAndroidVoid(const std::string& methodName, const engine::java::JavaArgs& objects = {});

    // Shows or hides the status bar; the Java call runs later on the Android UI thread.
    static void ShowStatusBarNew(bool isShow);
    // Takes the two switches and does nothing.
    static void ShowStatusBarNew(bool isShow, bool isDark);
    // Asks the plugin to quit the application.
    static void QuitGame();

    // Downloads `url` to the file `path` and has the plugin install it: onProgress (0..1) once
    // per frame while the download runs, then "InstallApk" and onComplete(path) after a good
    // download; on failure an error line and no callback. Runs on as a routine (hosted by the
    // instance when there is one) whose handle is returned; without Java it does nothing.
    static engine::Coroutine WebRequestInstallApk(std::string url, std::string path,
                                                  std::function<void(float)> onProgress = {},
                                                  std::function<void(const std::string&)> onComplete = {});

    // Java-to-scene message: a JSON text for `callback`.
    void AndroidCallKestra(const std::string& content);
    // The data of a deep link: spaces become "+", kept in ShareUrl, then callback("ParseUrl", "").
    void ParseUrl(const std::string& url);

protected:
    void Awake() override;
    void Start() override;
    // Registered with the deep-link SDK at start: writes the scene to standard output.
    static void OnRestoreScene(const engine::sdk::RestoredScene& scene);

private:
    static engine::java::JavaValue CallPlugin(const std::string& methodName, const engine::java::JavaArgs& objects);
};

}  // namespace framework

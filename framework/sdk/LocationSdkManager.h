#pragma once
#include <functional>
#include <string>

#include "engine/Export.h"
#include "engine/java/JavaObject.h"
#include "framework/events/Singleton.h"

namespace framework {

// The phone's administrative area, as the location plugin (com.orvel.location.LocationUtils)
// reports it through Java messages to the node kNodeName. The first area received is kept for
// the process, so later requests are answered at once.
class TOMEVA_API LocationSdkManager : public SingletonBehaviour<LocationSdkManager> {
public:
    static constexpr const char* kNodeName = "LocationSdkManager";

    // Makes `onLocation` the receiver, and answers from the kept area or asks the plugin.
    void GetLocation(std::function<void(bool success, const std::string& text)> onLocation);
    bool IsGetLocationSuccess() const { return !m_location.empty(); }

    // Java-to-scene messages from the plugin.
    void GetLocationFail(const std::string& error);
    void GetLocationSuccess(const std::string& location);
    void GetAdminAreaFail(const std::string& error);
    void GetAdminAreaSuccess(const std::string& location);

protected:
    void Awake() override;
    void Start() override;

private:
    static constexpr const char* androidPackage = "com.orvel.location";
    static constexpr const char* androidClass = "LocationUtils";

    void EnsurePlugin();
    static void Tell(bool success, const std::string& text);

    // The receiver of the latest request; class-wide, never cleared.
    static inline std::function<void(bool, const std::string&)> OnLocation;
    engine::java::JavaObject _pluginClass;
    bool inited = false;
    std::string m_location;
};

}  // namespace framework

#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/Export.h"

namespace engine {
class Object;
}

namespace engine::sdk {

// A scene the app was opened into through a link: its path and the link's parameter table
// (string keys; values as the link carries them, normally strings).
struct RestoredScene {
    std::string path;
    nlohmann::json params = nlohmann::json::object();
};

// The deep-link SDK: it tells every registered handler, on the main thread and in the order of
// registration, about each restored scene.
class TOMEVA_API IDeepLinkSdk {
public:
    using Handler = std::function<void(const RestoredScene&)>;
    virtual ~IDeepLinkSdk() = default;
    // Adds a handler; registrations add up. With an `owner`, the handler goes when the owner is
    // destroyed (it is never called for a dead owner). Returns an id for RemoveHandler.
    virtual std::uint64_t AddRestoreSceneHandler(Handler handler, const Object* owner = nullptr) = 0;
    virtual void RemoveHandler(std::uint64_t id) = 0;
};

// The in-process deep-link SDK: links are scripted by calling RestoreScene.
class TOMEVA_API InProcessDeepLinkSdk : public IDeepLinkSdk {
public:
    InProcessDeepLinkSdk();
    ~InProcessDeepLinkSdk() override;
    std::uint64_t AddRestoreSceneHandler(Handler handler, const Object* owner = nullptr) override;
    void RemoveHandler(std::uint64_t id) override;

    // Hands the scene to every live handler, in order of registration (main thread).
    void RestoreScene(const RestoredScene& scene);
    std::size_t HandlerCount() const;
    void Clear();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The SDK the framework uses: the in-process one unless the platform layer set another.
class TOMEVA_API DeepLink {
public:
    static IDeepLinkSdk& Sdk();
    // Replaces the SDK (null: back to the in-process one). Not owned.
    static void SetSdk(IDeepLinkSdk* sdk);
    static InProcessDeepLinkSdk& InProcess();
};

}  // namespace engine::sdk

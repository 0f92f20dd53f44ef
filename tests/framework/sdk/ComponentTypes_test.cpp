// Scene files place the SDK managers and the push SDK's component by type name.
#include <gtest/gtest.h>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Node.h"
#include "engine/sdk/PushSdk.h"
#include "framework/sdk/SdkManager.h"

using engine::ComponentRegistry;

TEST(SdkComponentTypes, ScenesCanPlaceThemByName) {
    engine::FrameLoop::ResetWorld();
    for (const char* name : {"SdkManager", "WechatManager", "MobtechSdkManager", "LocationSdkManager", "InProcessPushSdk"}) {
        SCOPED_TRACE(name);
        const engine::ComponentType* type = ComponentRegistry::Find(name);
        ASSERT_NE(type, nullptr);
        engine::Node* node = engine::Node::Create(name);
        ASSERT_NE(type->AddTo(*node), nullptr);
    }
    const engine::ComponentType* push = ComponentRegistry::Find("PushSdkComponent");
    ASSERT_NE(push, nullptr);
    EXPECT_FALSE(push->CanCreate());  // the interface; a platform supplies the component
    EXPECT_TRUE(ComponentRegistry::Of<engine::sdk::InProcessPushSdk>()->IsSubclassOf(*push));
    EXPECT_NE(framework::SdkManager::Instance(), nullptr);
    engine::FrameLoop::ResetWorld();
}

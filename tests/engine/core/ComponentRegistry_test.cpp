/*
 * Checks that component types can be found by name, created, and have their fields set from JSON.
 * Two sample types, an abstract base and a concrete Box, are registered during static
 * initialisation, before any test runs, and stay registered throughout. The tests look a type up
 * by name or from an instance, then use it to add components to a node or to set fields, including
 * inherited ones. Colour parsing is tested directly, without the registry.
 */
#include "engine/core/ComponentRegistry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "engine/core/Scene.h"
#include "tests/support/LogCapture.h"

namespace {

using engine::Color;
using engine::ComponentRegistry;
using engine::Vector3;
using nlohmann::json;

// The gap in the values means that a name's position in the list cannot stand in for its value:
// Square is second but has the value 2.
enum class Shape { Round = 0, Square = 2 };

// Corners is pure virtual, so this type can be registered and serve as a base but can never be
// created by itself.
class ShapeBase : public engine::Component {
public:
    virtual ~ShapeBase() = default;
    virtual int Corners() const = 0;
    float size = 1;
};

class Box : public ShapeBase {
public:
    int Corners() const override { return 4; }
    // Gives the "tint" field a setter to go through, while the other Box fields are bound straight
    // to their data members.
    void SetTint(const Color& c) { tint = c; }
    Color tint;
    Vector3 offset;
    Shape shape = Shape::Round;
    std::string label;
    int count = 0;
    bool flag = false;
};

class GameBox : public Box {};  // a game's subclass that never registers

// Objects at namespace scope in one source file are initialised from top to bottom, so the base is
// registered before Box names it.
const engine::ComponentRegistration shapeReg =
    ComponentRegistry::Register<ShapeBase>("RegistryTestShape").Field("size", &ShapeBase::size);
// A lambda called on the spot lets the names of Shape be registered in the same initialiser, ahead
// of the "shape" field that uses them.
const engine::ComponentRegistration boxReg = [] {
    engine::RegisterEnum<Shape>({{Shape::Round, "Round"}, {Shape::Square, "Square"}});
    return ComponentRegistry::Register<Box, ShapeBase>("RegistryTestBox")
        .Field("tint", &Box::SetTint)
        .Field("offset", &Box::offset)
        .Field("shape", &Box::shape)
        .Field("label", &Box::label)
        .Field("count", &Box::count)
        .Field("flag", &Box::flag);
}();

class ComponentRegistryTest : public ::testing::Test {
protected:
    // The tests create nodes and never delete them, so the scene state is reset after each one.
    void TearDown() override { engine::SceneManager::Reset(); }
};

TEST_F(ComponentRegistryTest, FindsTypesByNameAndKnowsTheirBases) {
    const auto* box = ComponentRegistry::Find("RegistryTestBox");
    const auto* shape = ComponentRegistry::Find("RegistryTestShape");
    ASSERT_TRUE(box && shape);
    // Pointers are compared because lookup by name and by C++ type must give the same type object,
    // not an equal copy.
    EXPECT_EQ(box, ComponentRegistry::Of<Box>());
    EXPECT_EQ(box->base(), shape);
    EXPECT_EQ(shape->base(), &ComponentRegistry::Base());
    EXPECT_TRUE(box->IsSubclassOf(*shape));
    EXPECT_TRUE(box->IsSubclassOf(ComponentRegistry::Base()));
    EXPECT_FALSE(box->IsSubclassOf(*box)) << "strict";
    EXPECT_FALSE(shape->IsSubclassOf(*box));
    EXPECT_EQ(ComponentRegistry::Find("NoSuchType"), nullptr);
    EXPECT_EQ(ComponentRegistry::Find("Component"), &ComponentRegistry::Base());
}

TEST_F(ComponentRegistryTest, AddsConcreteTypesOnlyAndNamesUnregisteredSubclassesByTheirNearestBase) {
    engine::Node* node = engine::Node::Create("n");
    const auto* box = ComponentRegistry::Find("RegistryTestBox");
    EXPECT_FALSE(ComponentRegistry::Find("RegistryTestShape")->CanCreate());
    {
        testing_support::LogCapture log;
        // Asking an abstract type to add itself returns null and logs the type's name; it does not
        // throw.
        EXPECT_EQ(ComponentRegistry::Find("RegistryTestShape")->AddTo(*node), nullptr);
        EXPECT_TRUE(log.Contains("abstract type RegistryTestShape"));
    }
    engine::Component* added = box->AddTo(*node);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(node->GetComponent<Box>(), added);
    EXPECT_TRUE(box->IsInstance(*added));

    auto* game = node->AddComponent<GameBox>();
    // GameBox has no entry of its own, so the lookup settles on Box, its nearest registered base.
    EXPECT_EQ(ComponentRegistry::TypeOf(*game), box);
    EXPECT_EQ(ComponentRegistry::TypeOf(*added), box);
}

TEST_F(ComponentRegistryTest, SetsSceneFieldsThroughTheTypeAndItsBases) {
    engine::Node* node = engine::Node::Create("n");
    auto* b = node->AddComponent<Box>();
    const auto* type = ComponentRegistry::TypeOf(*b);
    struct Case {
        const char* field;
        json value;
        bool ok;
    };
    // The cases run in order on one component, and each refused value must leave the earlier one
    // in place: "big" fails after 2.5, and size is still 2.5 at the end. A whole number is needed
    // for count, so 7.5 is refused, and 1e12 is refused because it exceeds the int maximum of
    // 2147483647.
    const Case cases[] = {
        {"size", 2.5, true},
        {"size", "big", false},
        {"tint", "#FF000080", true},
        {"offset", json::array({1, 2, 3}), true},
        {"offset", json::array({1, 2, 3, 4}), false},
        {"shape", "Square", true},
        {"shape", "Triangle", false},
        {"label", "hello", true},
        {"label", 3, false},
        {"count", 7, true},
        {"count", 7.5, false},
        {"count", 1e12, false},
        {"count", json(std::numeric_limits<std::uint64_t>::max()), false},  // not -1
        {"flag", true, true},
        {"missing", 1, false},
    };
    for (const auto& c : cases) EXPECT_EQ(type->SetField(*b, c.field, c.value), c.ok) << c.field << " " << c.value;
    EXPECT_FLOAT_EQ(b->size, 2.5f);
    EXPECT_FLOAT_EQ(b->tint.r, 1.0f);
    // The last two hex digits are alpha: 0x80 is 128, and 128 / 255 is about 0.502.
    EXPECT_NEAR(b->tint.a, 128 / 255.0, 1e-6);
    EXPECT_EQ(b->offset, (Vector3{1, 2, 3}));
    EXPECT_EQ(b->shape, Shape::Square);
    EXPECT_EQ(b->label, "hello");
    EXPECT_EQ(b->count, 7);
    EXPECT_TRUE(b->flag);
    // "size" belongs to the base type, so this lookup has to continue past Box's own fields.
    EXPECT_TRUE(type->HasField("size"));
    // Box's first registered field leads the list, ahead of the inherited "size".
    EXPECT_EQ(type->FieldNames().front(), "tint");
}

// A type that registers again under a new name gives up only a name it still holds: one that
// another type has taken over stays with that type.
TEST_F(ComponentRegistryTest, ARegisteringAgainKeepsANameAnotherTypeTookOver) {
    class OldModuleType : public engine::Component {};
    class NewModuleType : public engine::Component {};
    ComponentRegistry::Register<OldModuleType>("RegistryTestShared");
    ComponentRegistry::Register<NewModuleType>("RegistryTestShared");  // takes the name over
    // By now the shared name belongs to NewModuleType. If this call removed the old name without
    // checking its holder, the lookup below would return null.
    ComponentRegistry::Register<OldModuleType>("RegistryTestOld");
    const auto* shared = ComponentRegistry::Find("RegistryTestShared");
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared, ComponentRegistry::Of<NewModuleType>());
    EXPECT_EQ(ComponentRegistry::Find("RegistryTestOld"), ComponentRegistry::Of<OldModuleType>());
    // The registry outlives the test, so both types are taken out again; the last two checks
    // confirm that their names went with them.
    ComponentRegistry::Unregister(typeid(OldModuleType));
    ComponentRegistry::Unregister(typeid(NewModuleType));
    EXPECT_EQ(ComponentRegistry::Find("RegistryTestShared"), nullptr);
    EXPECT_EQ(ComponentRegistry::Find("RegistryTestOld"), nullptr);
}

TEST(FieldFromJson, ReadsColoursInEveryForm) {
    struct Case {
        json value;
        bool ok;
        Color expect;
    };
    // Three numbers give an alpha of 1, and channels left out of an object come out as 0 here.
    // Text needs the leading # and valid hex digits, so the G in "#00FG00" fails, and an object
    // with no known channel is refused.
    const Case cases[] = {
        {json::array({0.5, 0.25, 1}), true, {0.5f, 0.25f, 1, 1}},
        {json::array({0.5, 0.25, 1, 0}), true, {0.5f, 0.25f, 1, 0}},
        {json::array({0.5, 0.25}), false, {}},
        {json{{"r", 1}, {"a", 0.5}}, true, {1, 0, 0, 0.5f}},
        {"#00FF00", true, {0, 1, 0, 1}},
        {"#00FG00", false, {}},
        {"00FF00", false, {}},
        {json{{"q", 1}}, false, {}},
    };
    for (const auto& c : cases) {
        Color out{};
        EXPECT_EQ(engine::FieldFromJson(c.value, out), c.ok) << c.value;
        // The output is compared only on success; its content after a refusal is not checked here.
        if (c.ok) {
            EXPECT_EQ(out, c.expect) << c.value;
        }
    }
}

}  // namespace

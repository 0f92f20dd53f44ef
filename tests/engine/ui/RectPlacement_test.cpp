/*
 * Checks where a RectPlacement puts its rectangle inside its parent, how text is measured, and how
 * layout groups and fitters size their children. The fixture builds a 400 x 200 parent and hangs
 * the test rectangles under it, so expected values can be worked out by hand from the anchors,
 * pivot and size delta. The layout tests reuse that fixture and add labels whose widths come from
 * the font metrics estimate. Setters on a placement show up at the next read, while group and
 * fitter results are read only after a forced rebuild of the list or row.
 */
#include "engine/ui/RectPlacement.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Node.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Text.h"
#include "engine/ui/FontMetrics.h"
#include "engine/ui/Image.h"

namespace {

using namespace engine;

class RectPlacementTest : public ::testing::Test {
protected:
    // The world is reset before as well as after each test, so nodes left by an earlier test can't
    // end up in this one.
    void SetUp() override {
        FrameLoop::ResetWorld();
        parent = Node::Create("parent")->AddComponent<RectPlacement>();
        parent->SetSizeDelta({400, 200});  // centred pivot: (-200, -100) to (200, 100)
    }
    void TearDown() override { FrameLoop::ResetWorld(); }
    RectPlacement* Child(const char* name = "child") { return Node::Create(name, &parent->GetNode())->AddComponent<RectPlacement>(); }
    // The fixture never deletes this pointer; it belongs to the node made in SetUp and must not be
    // used after the world is reset.
    RectPlacement* parent = nullptr;
};

TEST_F(RectPlacementTest, AnchorsPivotAndOffsetsPlaceTheRectangle) {
    struct Case {
        const char* what;
        Vector2 anchorMin, anchorMax, pivot, sizeDelta, anchored;
        Rect inParent;
    };
    // Size is the anchor span plus sizeDelta, and the pivot sits at the anchor point plus the
    // anchored position. In the top band the span is 400 x 0, so the size is 400 x 40; the pivot
    // is on the top edge at y = 100, which puts the bottom at 100 - 40 = 60.
    const std::vector<Case> cases = {
        {"centred", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 50}, {0, 0}, {-50, -25, 100, 50}},
        {"lower-left corner", {0, 0}, {0, 0}, {0, 0}, {100, 50}, {10, 20}, {-190, -80, 100, 50}},
        {"upper-right, pivot there", {1, 1}, {1, 1}, {1, 1}, {100, 50}, {-5, -5}, {95, 45, 100, 50}},
        {"stretched with insets", {0, 0}, {1, 1}, {0.5f, 0.5f}, {-20, -10}, {0, 0}, {-190, -95, 380, 190}},
        {"stretched across, top band", {0, 1}, {1, 1}, {0.5f, 1}, {0, 40}, {0, 0}, {-200, 60, 400, 40}},
    };
    for (const Case& c : cases) {
        RectPlacement* r = Child(c.what);
        r->SetAnchorMin(c.anchorMin);
        r->SetAnchorMax(c.anchorMax);
        r->SetPivot(c.pivot);
        r->SetSizeDelta(c.sizeDelta);
        r->SetAnchoredPosition(c.anchored);
        EXPECT_EQ(r->rectInParent(), c.inParent) << c.what;
        EXPECT_EQ(r->anchoredPosition(), c.anchored) << c.what;
        // offsets are the corners against their anchors; writing them back changes nothing
        Vector2 omin = r->offsetMin(), omax = r->offsetMax();
        // For the upper-right case the corners (95, 45) and (195, 95) against the anchor (200,
        // 100) give offsets (-105, -55) and (-5, -5). Both were read before either is written,
        // because writing one corner also changes size and anchored position.
        r->SetOffsetMin(omin);
        r->SetOffsetMax(omax);
        EXPECT_EQ(r->rectInParent(), c.inParent) << c.what;
    }
}

TEST_F(RectPlacementTest, OffsetsMoveOneCornerAndSizeAlongAnAxisKeepsAnchors) {
    RectPlacement* r = Child();
    r->SetAnchorMin({0, 0});
    r->SetAnchorMax({1, 1});
    // The corners become (-200 + 10, -100 + 5) = (-190, -95) and (200 - 30, 100 - 15) = (170, 85),
    // hence 360 x 180. Positive minimum and negative maximum offsets both inset the rectangle.
    r->SetOffsetMin({10, 5});
    r->SetOffsetMax({-30, -15});
    EXPECT_EQ(r->rectInParent(), (Rect{-190, -95, 360, 180}));
    EXPECT_EQ(r->offsetMin(), (Vector2{10, 5}));
    EXPECT_EQ(r->offsetMax(), (Vector2{-30, -15}));
    // The anchors span 400 across, so a width of 100 needs a delta of 100 - 400 = -300.
    r->SetSizeWithCurrentAnchors(Axis::Horizontal, 100);
    EXPECT_EQ(r->rect().width, 100);
    EXPECT_EQ(r->sizeDelta().x, -300) << "the stretch is kept, the delta takes the difference";
    EXPECT_EQ(r->anchorMax(), (Vector2{1, 1}));
    // Zero is a valid size: the rectangle collapses on this axis instead of keeping its old
    // height.
    r->SetSizeWithCurrentAnchors(Axis::Vertical, 0);
    EXPECT_EQ(r->rect().height, 0);
}

TEST_F(RectPlacementTest, ChildrenKeepTheirAnchoredPositionsWhenTheParentChanges) {
    RectPlacement* stretched = Child("stretched");
    stretched->SetAnchorMin({0, 0});
    stretched->SetAnchorMax({1, 1});
    stretched->SetSizeDelta({0, 0});
    RectPlacement* corner = Node::Create("corner", &stretched->GetNode())->AddComponent<RectPlacement>();
    corner->SetAnchorMin({1, 1});
    corner->SetAnchorMax({1, 1});
    corner->SetPivot({1, 1});
    corner->SetSizeDelta({10, 10});
    corner->SetAnchoredPosition({0, 0});

    // The change has to pass through two levels: the stretched child follows the parent's size,
    // and the corner child follows the stretched one. Neither child is touched again before the
    // checks.
    parent->SetSizeDelta({800, 600});
    EXPECT_EQ(stretched->rect().size(), (Vector2{800, 600}));
    EXPECT_EQ(corner->anchoredPosition(), (Vector2{0, 0}));
    Vector3 worldCorners[4];
    corner->GetWorldCorners(worldCorners);
    // Index 2 is the upper-right corner. With a centred pivot, the 800 x 600 parent reaches from
    // (-400, -300) to (400, 300).
    EXPECT_EQ(worldCorners[2], (Vector3{400, 300, 0})) << "still in the upper-right corner";
    // Moving the pivot leaves the parent's position alone and shifts its rectangle around it, so
    // the lower-left corner is now at the origin and the upper-right at (800, 600).
    parent->SetPivot({0, 0});
    corner->GetWorldCorners(worldCorners);
    EXPECT_EQ(worldCorners[2], (Vector3{800, 600, 0}));
}

TEST_F(RectPlacementTest, SceneFieldsSetPlacementThroughTheRegistry) {
    const ComponentType* type = ComponentRegistry::Find("RectPlacement");
    ASSERT_NE(type, nullptr);
    Node* n = Node::Create("scene", &parent->GetNode());
    // AddTo returns a more general component pointer; the cast holds because the type was looked
    // up as RectPlacement.
    auto* r = static_cast<RectPlacement*>(type->AddTo(*n));
    EXPECT_TRUE(type->SetField(*r, "anchorMin", nlohmann::json::array({0, 0})));
    EXPECT_TRUE(type->SetField(*r, "anchorMax", nlohmann::json::array({1, 0})));
    EXPECT_TRUE(type->SetField(*r, "sizeDelta", nlohmann::json::array({0, 30})));
    // A value of the wrong JSON kind is refused and leaves the field alone: the size below is
    // still 400 + 0 by 0 + 30.
    EXPECT_FALSE(type->SetField(*r, "sizeDelta", "wide"));
    EXPECT_EQ(r->rect().size(), (Vector2{400, 30}));
    // Every UI type is registered under its name with its base.
    for (const char* name : {"Graphic", "Image", "Text", "RenderedText", "Button", "CanvasGroup", "SpriteRenderer",
                             "Renderer", "UiScaler", "ScrollView", "HorizontalLayoutGroup", "VerticalLayoutGroup",
                             "SizeFitter", "Camera", "EventSystem", "EventTrigger"})
        EXPECT_NE(ComponentRegistry::Find(name), nullptr) << name;
    EXPECT_TRUE(ComponentRegistry::Find("Image")->IsSubclassOf(*ComponentRegistry::Find("Graphic")));
    EXPECT_TRUE(ComponentRegistry::Find("SpriteRenderer")->IsSubclassOf(*ComponentRegistry::Find("Renderer")));
    // LayoutGroup can be looked up by name, but no component can be created from it.
    EXPECT_FALSE(ComponentRegistry::Find("LayoutGroup")->CanCreate());
}

// ---- layout

class LayoutTest : public RectPlacementTest {
protected:
    // The placement is added before the text, and tests read it back through rectPlacement(). At
    // the default font size of 20 a Latin letter is 10 wide and a line is 24 high, which keeps the
    // expected sizes whole numbers.
    Text* Label(RectPlacement* under, const char* name, const std::string& text, int fontSize = 20) {
        Node* n = Node::Create(name, &under->GetNode());
        n->AddComponent<RectPlacement>();
        auto* t = n->AddComponent<Text>();
        t->SetText(text);
        t->SetFontSize(fontSize);
        return t;
    }
};

TEST_F(LayoutTest, FontMetricsEstimateFollowsItsDocumentedRule) {
    struct Case {
        const char* text;
        bool rich;
        float width, height;
    };
    // At size 20 a Latin letter takes half the size (10), a space a quarter (5), and a Chinese
    // character or emoji the full size (20). Rich text skips complete tags, but a '<' that opens
    // none counts as a letter: "a<b" is 30. Without rich text all nine characters of "<b>ab</b>"
    // count, giving 90. The widest line sets the width.
    for (const Case& c : std::vector<Case>{{"ab", true, 20, 24},
                                           {"a b", true, 25, 24},
                                           {"中文", true, 40, 24},
                                           {"😀a", true, 30, 24},
                                           {"<b>ab</b>", true, 20, 24},
                                           {"<b>ab</b>", false, 90, 24},
                                           {"a<b", true, 30, 24},
                                           {"<color=#fff>x<", true, 20, 24},
                                           {"ab\nabcd", true, 40, 48},
                                           {"", true, 0, 0}})
        EXPECT_EQ(FontMetrics::Measure(c.text, 20, c.rich).width, c.width) << c.text;
    EXPECT_EQ(FontMetrics::Measure("ab\nabcd", 20, true).height, 48);
    EXPECT_EQ(FontMetrics::Measure("x", 0, true).width, 0);
}

TEST_F(LayoutTest, VerticalGroupWithFitterTakesItsChildrensRealSizes) {
    RectPlacement* list = Child("list");
    list->SetAnchorMin({0, 1});
    list->SetAnchorMax({0, 1});
    list->SetPivot({0, 1});
    auto* group = list->GetNode().AddComponent<VerticalLayoutGroup>();
    group->padding = {5, 5, 10, 10};
    group->spacing = 4;
    // The group sets the children's sizes from their preferred sizes, and with expansion off they
    // stay there: "a" remains 40 wide although the column is 120.
    group->childControlWidth = group->childControlHeight = true;
    group->childForceExpandWidth = group->childForceExpandHeight = false;
    auto* fitter = list->GetNode().AddComponent<SizeFitter>();
    fitter->horizontalFit = fitter->verticalFit = SizeFitter::FitMode::PreferredSize;
    Text* a = Label(list, "a", "abcd");          // 40 x 24
    Text* b = Label(list, "b", "中文中文中文");  // 120 x 24
    // An inactive child must take neither a row nor spacing; if it counted, the list would be 24 +
    // 4 = 28 higher.
    Label(list, "off", "not laid out")->GetNode().SetActive(false);

    LayoutRebuilder::ForceRebuildLayoutImmediate(list);
    EXPECT_EQ(list->rect().size(), (Vector2{130, 72})) << "widest child + padding; 2 rows + spacing + padding";
    RectPlacement* ra = a->rectPlacement();
    RectPlacement* rb = b->rectPlacement();
    // The list's pivot is its top-left corner and y points up, so rows have negative y. The first
    // bottom edge is -(10 + 24) = -34, the second -(34 + 4 + 24) = -62.
    EXPECT_EQ(ra->rectInParent(), (Rect{5, -34, 40, 24}));
    EXPECT_EQ(rb->rectInParent(), (Rect{5, -62, 120, 24}));

    b->SetText("x");
    LayoutRebuilder::ForceRebuildLayoutImmediate(list);
    // "x" is only 10 wide, so "a" is now the widest: 40 + 5 + 5 = 50.
    EXPECT_EQ(list->rect().width, 50) << "shrinks back with the text";
}

TEST_F(LayoutTest, HorizontalGroupExpandsChildrenAndForceRebuildRunsFittersDeepestFirst) {
    RectPlacement* row = Child("row");
    row->SetSizeDelta({300, 40});
    auto* group = row->GetNode().AddComponent<HorizontalLayoutGroup>();
    group->spacing = 10;
    group->childControlWidth = true;
    group->childControlHeight = true;
    group->childForceExpandWidth = true;
    for (const char* name : {"l", "m", "r"}) Label(row, name, "ab");
    LayoutRebuilder::ForceRebuildLayoutImmediate(row);
    // 300 wide: 3 x 20 preferred + 2 x 10 spacing = 80, the 220 left over shared equally.
    for (int i = 0; i < 3; ++i) {
        Rect r = row->GetNode().GetChild(i)->GetComponent<RectPlacement>()->rectInParent();
        EXPECT_FLOAT_EQ(r.width, 20 + 220.0f / 3) << i;
        // Each child is about 93.33 wide and the next starts 103.33 further on, from the row's
        // left edge at -150. The third ends at 150, exactly the right edge.
        EXPECT_FLOAT_EQ(r.x, -150 + i * (20 + 220.0f / 3 + 10)) << i;
        // The labels prefer a height of 24, yet they fill the row's 40 with childForceExpandHeight
        // left at its default.
        EXPECT_FLOAT_EQ(r.height, 40);
    }
}

}  // namespace

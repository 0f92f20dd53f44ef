/*
 * Feeds pointer states into a small UI and checks which handlers run and in what order. A test
 * lays out panels, moves or presses a pointer with ui.Mouse, or with InputFeed and an explicit
 * frame, and the event system routes the change to the nodes under it. The recording components
 * append to one global log, which Take returns and empties, so each check covers just the events
 * since the last one. Graphics are collected during a frame, so a new layout needs one before
 * Raycast is asked directly.
 */
#include "engine/ui/EventSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Scene.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/EventTrigger.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScrollView.h"
#include "tests/support/LogCapture.h"
#include "tests/support/UiTestKit.h"

namespace {

using namespace engine;
using testing_support::AddRect;
using testing_support::UiWorld;

// One list for all nodes, so that the order of events across different nodes can be compared as a
// single sequence.
std::vector<std::string> g_log;

// Writes every event it gets as "<node>.<event>".
class Recorder : public Component, public IPointerEnterHandler, public IPointerExitHandler, public IPointerDownHandler,
                 public IPointerUpHandler, public IPointerClickHandler, public IDropHandler, public ISelectHandler,
                 public IDeselectHandler, public IUpdateSelectedHandler, public IBeginDragHandler,
                 public IDragHandler, public IEndDragHandler {
public:
    void OnPointerEnter(PointerEventData&) override { Note("enter"); }
    void OnPointerExit(PointerEventData&) override { Note("exit"); }
    void OnPointerDown(PointerEventData&) override { Note("down"); }
    void OnPointerUp(PointerEventData&) override { Note("up"); }
    void OnPointerClick(PointerEventData&) override { Note("click"); }
    void OnDrop(PointerEventData&) override { Note("drop"); }
    void OnSelect(BaseEventData&) override { Note("select"); }
    void OnDeselect(BaseEventData&) override { Note("deselect"); }
    // Arrives in each frame in which the node is selected, even when the pointer is elsewhere,
    // which is why so many of the expected lists end with it.
    void OnUpdateSelected(BaseEventData&) override { Note("updateSelected"); }
    void OnBeginDrag(PointerEventData&) override { Note("beginDrag"); }
    void OnDrag(PointerEventData&) override { Note("drag"); }
    void OnEndDrag(PointerEventData&) override { Note("endDrag"); }

private:
    void Note(const char* what) { g_log.push_back(name() + "." + what); }
};

// Only clicks, so presses bubble past it to whoever handles them.
class ClickOnly : public Component, public IPointerClickHandler {
public:
    void OnPointerClick(PointerEventData&) override { g_log.push_back(name() + ".click"); }
};

class EventSystemTest : public ::testing::Test {
protected:
    // The log outlives the fixture, so leftovers of an earlier test would turn up in the first
    // Take of the next one.
    void SetUp() override { g_log.clear(); }
    // The exchange hands over the old contents and leaves an empty list behind in one step.
    std::vector<std::string> Take() { return std::exchange(g_log, {}); }
    // A raycast-target image with a rectangle at screen (x, y), w by h.
    Image* Panel(Node* parent, const char* name, float x, float y, float w, float h) {
        // The rectangle alone would not be hit: a raycast returns graphics, and the Image is the
        // graphic here.
        return AddRect(parent, name, x, y, w, h)->GetNode().AddComponent<Image>();
    }
    UiWorld ui;
};

TEST_F(EventSystemTest, TheTopmostTargetInDrawingOrderIsHit) {
    Image* back = Panel(ui.root(), "back", 0, 0, 200, 200);
    Image* front = Panel(ui.root(), "front", 50, 50, 50, 50);  // later sibling: drawn on top
    Image* child = Panel(&back->GetNode(), "child", 150, 150, 40, 40);  // child of back, under front? no: apart
    Image* ghost = Panel(ui.root(), "ghost", 0, 0, 800, 600);
    // This panel covers all the others and is drawn last, so as a raycast target it would win
    // every case below. At (500, 500) it is the only one there, and the answer has to be null.
    ghost->SetRaycastTarget(false);
    ui.Frame();  // collect

    struct Case {
        Vector2 at;
        Graphic* hit;
    };
    for (const Case& c : std::vector<Case>{{{60, 60}, front}, {{10, 10}, back}, {{160, 160}, child}, {{500, 500}, nullptr}})
        EXPECT_EQ(ui.events()->Raycast(c.at), c.hit) << c.at.x << "," << c.at.y;

    // Groups with blocksRaycasts off let the pointer through; switched-off and inactive graphics too.
    auto* group = front->GetNode().AddComponent<CanvasGroup>();
    // The front panel and the child drop out in two different ways, and both points must then fall
    // through to the panel behind them.
    group->SetBlocksRaycasts(false);
    child->SetEnabled(false);
    ui.Frame();
    EXPECT_EQ(ui.events()->Raycast({60, 60}), back);
    EXPECT_EQ(ui.events()->Raycast({160, 160}), back);
    back->GetNode().SetActive(false);
    EXPECT_EQ(ui.events()->Raycast({10, 10}), nullptr) << "re-checked at the hit, even before the next collection";
}

TEST_F(EventSystemTest, ScaledAndRotatedNodesAreHitInTheirOwnSpace) {
    Image* img = Panel(ui.root(), "spin", 300, 300, 100, 20);
    img->GetNode().SetLocalEulerAngles({0, 0, 90});  // now 20 wide, 100 high, to the left of (300, 300)
    ui.Frame();
    // This point is 10 to the left and 50 up from the corner. Turned back by 90 degrees it is (50,
    // 10), inside the 100 by 20 rectangle. The next point would be inside only if the rotation
    // were ignored.
    EXPECT_EQ(ui.events()->Raycast({290, 350}), img);
    EXPECT_EQ(ui.events()->Raycast({350, 305}), nullptr);
    img->GetNode().SetLocalEulerAngles({0, 0, 0});
    img->GetNode().SetLocalScale({2, 2, 1});
    ui.Frame();
    // At twice the size the offset (190, 30) becomes (95, 15) in the node's own space, just inside
    // its far corner.
    EXPECT_EQ(ui.events()->Raycast({490, 330}), img);
}

TEST_F(EventSystemTest, PressAndReleaseOnANodeClickItAndEventsBubble) {
    Node* button = Panel(ui.root(), "button", 100, 100, 100, 50)->node();
    button->AddComponent<Recorder>();
    Panel(button, "icon", 110, 110, 20, 20);  // a child image without handlers: the events bubble up
    // Starts away from the button, so that entering it is an event of its own in the next call.
    ui.Mouse(0, 0, false);
    ui.Mouse(115, 115, false);
    EXPECT_EQ(Take(), (std::vector<std::string>{"button.enter"}));
    ui.Mouse(115, 115, true);
    EXPECT_EQ(Take(), (std::vector<std::string>{"button.select", "button.down", "button.updateSelected"}));
    // A move of one unit before the release begins no drag, although the recorder handles drags,
    // and the click still counts.
    ui.Mouse(116, 115, false);
    EXPECT_EQ(Take(), (std::vector<std::string>{"button.up", "button.click", "button.updateSelected"}));
    // Leaving the node does not deselect it, so it goes on receiving updateSelected until the
    // press elsewhere.
    ui.Mouse(500, 500, false);
    EXPECT_EQ(Take(), (std::vector<std::string>{"button.exit", "button.updateSelected"}));
    ui.Mouse(500, 500, true);
    EXPECT_EQ(Take(), (std::vector<std::string>{"button.deselect"})) << "pressing elsewhere deselects";
}

TEST_F(EventSystemTest, ATouchThatLandsPressedEntersBeforeItPresses) {
    Node* button = Panel(ui.root(), "button", 100, 100, 100, 50)->node();
    button->AddComponent<Recorder>();
    Node* other = Panel(ui.root(), "other", 300, 100, 100, 50)->node();
    other->AddComponent<Recorder>();
    // A finger comes down on the button: it was never over anything before.
    InputFeed::SetPointer(0, {115, 115}, true);
    UiWorld::Frame();
    EXPECT_EQ(Take(), (std::vector<std::string>{"button.enter", "button.select", "button.down", "button.updateSelected"}));
    // Taking the finger away counts as a release over the node it was on. Up and click come before
    // the exit, and the selection outlasts the pointer.
    InputFeed::RemovePointer(0);
    UiWorld::Frame();
    EXPECT_EQ(Take(), (std::vector<std::string>{"button.up", "button.click", "button.exit", "button.updateSelected"}));
    // The mouse moved onto another node and pressed in one frame: the old node is left, the new
    // one entered, and only then pressed.
    ui.Mouse(115, 115, false);
    Take();
    ui.Mouse(315, 115, true);
    EXPECT_EQ(Take(), (std::vector<std::string>{"button.exit", "other.enter", "button.deselect", "other.select",
                                                "other.down", "other.updateSelected"}));
}

// The node that was pressed gets the up event wherever the release happens, while the drop goes to
// the node under the pointer. A click needs press and release on the same node, so neither node
// gets one.
TEST_F(EventSystemTest, ReleasedOutsideTheNodeGivesUpButNoClick) {
    Node* a = Panel(ui.root(), "a", 0, 0, 100, 100)->node();
    a->AddComponent<Recorder>();
    Node* b = Panel(ui.root(), "b", 200, 0, 100, 100)->node();
    b->AddComponent<Recorder>();
    ui.Mouse(50, 50, false);
    ui.Mouse(50, 50, true);
    Take();
    ui.Mouse(250, 50, true);  // moved onto b while pressed (a drag begins: a handles drags)
    ui.Mouse(250, 50, false);
    auto log = Take();
    EXPECT_NE(std::find(log.begin(), log.end(), "a.up"), log.end());
    EXPECT_EQ(std::find(log.begin(), log.end(), "a.click"), log.end());
    EXPECT_EQ(std::find(log.begin(), log.end(), "b.click"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "b.drop"), log.end()) << "the drag was dropped on b";
    EXPECT_NE(std::find(log.begin(), log.end(), "a.endDrag"), log.end());
}

// The click listener belongs to the button it destroys, so with the immediate variant the node
// goes away while its own event is still being routed. The up event comes before the click and is
// therefore counted in both variants.
TEST_F(EventSystemTest, ANodeDestroyedOrSwitchedOffDuringItsOwnClick) {
    for (bool immediate : {true, false}) {
        Node* button = Panel(ui.root(), "selfdestruct", 0, 0, 100, 100)->node();
        auto* b = button->AddComponent<Button>();
        auto* trigger = button->AddComponent<EventTrigger>();
        int ups = 0, clicks = 0;
        trigger->AddEntry(EventTriggerType::PointerUp).AddListener([&](BaseEventData&) { ++ups; });
        b->onClick.AddListener([&, button, immediate] {
            ++clicks;
            if (immediate)
                DestroyImmediate(button);
            else
                Destroy(button);
        });
        // A raw pointer could not tell that the node is gone. The reference turns false, and for
        // the deferred variant too this must have happened by the end of the frame with the click.
        Ref<Node> ref(button);
        ui.Mouse(50, 50, false);
        ui.Mouse(50, 50, true);
        ui.Mouse(50, 50, false);
        EXPECT_EQ(clicks, 1);
        EXPECT_EQ(ups, 1);
        EXPECT_FALSE(ref) << (immediate ? "immediate" : "deferred");
        ui.Mouse(50, 50, true);
        ui.Mouse(50, 50, false);
        EXPECT_EQ(clicks, 1) << "gone means gone";
    }
    Node* toggler = Panel(ui.root(), "toggler", 0, 0, 100, 100)->node();
    auto* tb = toggler->AddComponent<Button>();
    // Added after the Button, so the recorder's turn on the same node comes only when the button's
    // listener has already run.
    toggler->AddComponent<Recorder>();
    tb->onClick.AddListener([toggler] { toggler->SetActive(false); });
    ui.Mouse(50, 50, true);
    ui.Mouse(50, 50, false);
    auto log = Take();
    EXPECT_EQ(std::count(log.begin(), log.end(), "toggler.click"), 0)
        << "the recorder after the button is skipped: the click switched its node off";
    // The node is inactive now, so the new press finds nothing to hit and the log stays empty.
    ui.Mouse(50, 50, true);
    EXPECT_TRUE(Take().empty());
}

// A handler that feeds input and asks for it to be processed at once (a UI automation step)
// calls Process from inside Process: the routing in progress keeps its pointers and the fed
// input is handled by the next frame.
TEST_F(EventSystemTest, ProcessCalledFromAHandlerWaitsForTheNextFrame) {
    Node* button = Panel(ui.root(), "button", 0, 0, 100, 100)->node();
    auto* b = button->AddComponent<Button>();
    Node* other = Panel(ui.root(), "other", 300, 0, 100, 100)->node();
    other->AddComponent<ClickOnly>();
    int clicks = 0;
    b->onClick.AddListener([&] {
        ++clicks;
        // Pointer 0 is the one whose click is being routed. Removing it and adding eight others
        // before calling Process would change the pointers under the outer pass if the inner call
        // did its work at once.
        InputFeed::RemovePointer(0);
        for (int id = 1; id <= 8; ++id) InputFeed::SetPointer(id, {350, 50}, true);
        EventSystem::current()->Process();
    });
    InputFeed::SetPointer(0, {50, 50}, true);
    UiWorld::Frame();
    InputFeed::SetPointer(0, {50, 50}, false);
    UiWorld::Frame();
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(Take().empty()) << "nothing of the fed input was routed inside the click";
    // This frame presses the eight fed pointers and the next one releases them, so each of them
    // gives one click on the other node.
    UiWorld::Frame();
    for (int id = 1; id <= 8; ++id) InputFeed::SetPointer(id, {350, 50}, false);
    UiWorld::Frame();
    EXPECT_EQ(Take().size(), 8u) << "the next frames route the fed pointers";
    EXPECT_EQ(ui.events()->GetPointer(0), nullptr);
    for (int id = 1; id <= 8; ++id) InputFeed::RemovePointer(id);
    UiWorld::Frame();
}

TEST_F(EventSystemTest, TwoPointersAreTrackedApart) {
    Node* left = Panel(ui.root(), "left", 0, 0, 100, 100)->node();
    left->AddComponent<ClickOnly>();
    Node* right = Panel(ui.root(), "right", 300, 0, 100, 100)->node();
    right->AddComponent<ClickOnly>();
    InputFeed::SetPointer(0, {50, 50}, true);
    InputFeed::SetPointer(1, {350, 50}, true);
    UiWorld::Frame();
    // Only the second pointer is released. The first keeps its press on the left node, and its
    // click has to wait for its own release.
    InputFeed::SetPointer(1, {350, 50}, false);
    UiWorld::Frame();
    EXPECT_EQ(Take(), (std::vector<std::string>{"right.click"}));
    InputFeed::RemovePointer(0);  // a lifted finger: released this frame, gone after it
    UiWorld::Frame();
    EXPECT_EQ(Take(), (std::vector<std::string>{"left.click"}));
    EXPECT_EQ(ui.events()->GetPointer(0), nullptr);
    // This pointer was released but not removed, so unlike the lifted finger it is still tracked,
    // as a mouse without a pressed button would be.
    ASSERT_NE(ui.events()->GetPointer(1), nullptr);
}

TEST_F(EventSystemTest, TheEnabledSwitchStopsAllInput) {
    Node* button = Panel(ui.root(), "button", 0, 0, 100, 100)->node();
    auto* b = button->AddComponent<Button>();
    int clicks = 0;
    b->onClick.AddListener([&] { ++clicks; });
    ui.events()->SetEnabled(false);
    ui.Mouse(50, 50, true);
    ui.Mouse(50, 50, false);
    EXPECT_EQ(clicks, 0);
    ui.events()->SetEnabled(true);
    ui.Mouse(50, 50, true);
    ui.Mouse(50, 50, false);
    EXPECT_EQ(clicks, 1);
    // From here on the count must stay at 1. First the button's own switch blocks the click, then
    // the button is on again and the group on its node blocks it.
    b->SetInteractable(false);
    ui.Mouse(50, 50, true);
    ui.Mouse(50, 50, false);
    button->AddComponent<CanvasGroup>()->SetInteractable(false);
    b->SetInteractable(true);
    ui.Mouse(50, 50, true);
    ui.Mouse(50, 50, false);
    EXPECT_EQ(clicks, 1) << "neither a switched-off button nor a group without interaction clicks";
}

TEST_F(EventSystemTest, ADragStartingOnAButtonMovesTheScrollViewAroundIt) {
    // A 200 x 200 viewport at (100, 100) with a 200 x 1000 content column, its top at the top.
    RectPlacement* view = AddRect(ui.root(), "scroll", 100, 100, 200, 200);
    view->GetNode().AddComponent<Image>();
    auto* scroll = view->GetNode().AddComponent<ScrollView>();
    scroll->SetHorizontal(false);
    RectPlacement* content = Node::Create("content", &view->GetNode())->AddComponent<RectPlacement>();
    // Anchored along the top edge of the viewport with its pivot there, so an anchored y of 0
    // shows the top of the content and a larger y scrolls further down.
    content->SetAnchorMin({0, 1});
    content->SetAnchorMax({1, 1});
    content->SetPivot({0, 1});
    content->SetSizeDelta({0, 1000});
    content->SetAnchoredPosition({0, 0});
    scroll->SetContent(content);
    EXPECT_FLOAT_EQ(scroll->verticalNormalizedPosition(), 1) << "at the top";
    Node* button = Node::Create("button", &content->GetNode());
    auto* br = button->AddComponent<RectPlacement>();
    br->SetAnchorMin({0, 1});
    br->SetAnchorMax({0, 1});
    br->SetPivot({0, 1});
    br->SetSizeDelta({200, 50});
    br->SetAnchoredPosition({0, 0});
    button->AddComponent<Image>();
    auto* b = button->AddComponent<Button>();
    int clicks = 0;
    b->onClick.AddListener([&] { ++clicks; });

    // The viewport reaches up to y = 300 and the button is the top 50 units of the content, so y =
    // 280 lies on the button.
    ui.Mouse(150, 280, false);
    ui.Mouse(150, 280, true);
    ui.DragMouse(150, 280, 150, 380, 10);  // up by 100: the content follows (clamped at the bottom end)
    EXPECT_TRUE(scroll->dragging());
    EXPECT_FLOAT_EQ(content->anchoredPosition().y, 100);
    // The content can move by 1000 - 200 = 800 in all. A shift of 100 takes the position from 1 at
    // the top down to 0.875.
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 1 - 100.0f / 800, 1e-4);
    ui.Mouse(150, 380, false);
    EXPECT_FALSE(scroll->dragging());
    EXPECT_EQ(clicks, 0) << "the drag took the press from the button";
    // Dragging down past the top stops at the top.
    ui.Mouse(150, 250, true);
    // Pulls down by 250 although only 100 had been scrolled, so the content would end at -150 if
    // it did not stop at 0.
    ui.DragMouse(150, 250, 150, 0, 5);
    ui.Mouse(150, 0, false);
    EXPECT_FLOAT_EQ(content->anchoredPosition().y, 0);
    // A plain press and release on the button still clicks.
    ui.Mouse(150, 280, true);
    ui.Mouse(150, 280, false);
    EXPECT_EQ(clicks, 1);
    // Position 0 is the bottom end, so the content is shifted by its full range of 800.
    scroll->SetVerticalNormalizedPosition(0);
    EXPECT_FLOAT_EQ(content->anchoredPosition().y, 800);
}

TEST_F(EventSystemTest, EventTriggerRunsItsEntriesByType) {
    Node* n = Panel(ui.root(), "t", 0, 0, 100, 100)->node();
    auto* trigger = n->AddComponent<EventTrigger>();
    std::vector<std::string> seen;
    trigger->AddEntry(EventTriggerType::PointerDown).AddListener([&](BaseEventData&) { seen.push_back("down"); });
    // A second entry of the same type does not replace the first. Both are kept and run in the
    // order in which they were added.
    trigger->AddEntry(EventTriggerType::PointerClick).AddListener([&](BaseEventData&) { seen.push_back("click1"); });
    trigger->AddEntry(EventTriggerType::PointerClick).AddListener([&](BaseEventData& e) {
        seen.push_back("click2");
        e.Use();
    });
    ui.Mouse(10, 10, true);
    ui.Mouse(10, 10, false);
    EXPECT_EQ(seen, (std::vector<std::string>{"down", "click1", "click2"}));
}

TEST_F(EventSystemTest, AFailingHandlerIsLoggedAndTheSystemMayDestroyItself) {
    Node* n = Panel(ui.root(), "n", 0, 0, 100, 100)->node();
    auto* trigger = n->AddComponent<EventTrigger>();
    // The trigger is added before the button, so the exception is thrown while the button on the
    // same node still has its part of the press to come.
    trigger->AddEntry(EventTriggerType::PointerDown).AddListener([](BaseEventData&) { throw std::runtime_error("boom"); });
    auto* b = n->AddComponent<Button>();
    int clicks = 0;
    b->onClick.AddListener([&] { ++clicks; });
    {
        testing_support::LogCapture log;
        ui.Mouse(50, 50, true);
        ui.Mouse(50, 50, false);
        EXPECT_TRUE(log.Contains("a handler on 'n' failed"));
        EXPECT_TRUE(log.Contains("boom"));
    }
    EXPECT_EQ(clicks, 1) << "the press went on after the failing handler";

    // Switched off by a click: the rest of that routing stops, and it works again when switched on.
    Ref<EventSystem> system(ui.events());
    // Captured by reference, so the listener can stay attached and be made to do nothing for the
    // later clicks.
    bool switchOff = true;
    b->onClick.AddListener([&] {
        if (switchOff) system->SetEnabled(false);
    });
    ui.Mouse(50, 50, true);
    ui.Mouse(50, 50, false);
    // The counting listener was added first and runs before the one that switches the system off,
    // so this click is still counted. With the system off there is no current one.
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(EventSystem::current(), nullptr);
    switchOff = false;
    system->SetEnabled(true);
    ui.Mouse(50, 50, true);
    ui.Mouse(50, 50, false);
    EXPECT_EQ(clicks, 3);

    // Destroys the system in the middle of routing the fourth click. That click was counted by the
    // first listener, and the press after it has no system left to route it, so the count stays at
    // 4.
    b->onClick.AddListener([&] { DestroyImmediate(&system->GetNode()); });
    ui.Mouse(50, 50, true);
    ui.Mouse(50, 50, false);
    EXPECT_FALSE(system);
    EXPECT_EQ(EventSystem::current(), nullptr);
    ui.Mouse(50, 50, true);
    ui.Mouse(50, 50, false);
    EXPECT_EQ(clicks, 4);
}

// The state a button shows follows the pointer, its own switch and the groups above it; the tint
// goes to its target graphic (the node's own by default) and leaves a graphic it no longer targets.
TEST_F(EventSystemTest, AButtonTintsItsTargetGraphicByItsState) {
    using State = Button::SelectionState;
    Image* face = Panel(ui.root(), "button", 100, 100, 100, 50);
    auto* b = face->GetNode().AddComponent<Button>();
    auto* group = ui.root()->AddComponent<CanvasGroup>();
    // A default block holds the same colours as a button that was never given others, so the
    // checks need no colour values of their own.
    const ColorBlock looks;
    // Compares the state and the tint together, since a button could report the right state and
    // still leave the old colour on its graphic.
    auto expect = [&](State state, Color tint, const char* what) {
        EXPECT_EQ(b->currentSelectionState(), state) << what;
        EXPECT_EQ(face->stateTint(), tint) << what;
    };
    ui.Frame();
    expect(State::Normal, looks.normalColor, "at rest");
    ui.Mouse(150, 120, false);
    expect(State::Highlighted, looks.highlightedColor, "hovered");
    ui.Mouse(150, 120, true);
    expect(State::Pressed, looks.pressedColor, "pressed");
    group->SetInteractable(false);
    // The group's change is checked after a frame, whereas the button's own setters further down
    // must show their effect at once.
    ui.Frame();
    expect(State::Disabled, looks.disabledColor, "a group above turned interaction off");
    group->SetInteractable(true);
    ui.Mouse(150, 120, false);
    expect(State::Highlighted, looks.highlightedColor, "released over it, group on again");

    // Another target takes the tint; the old one is given back its plain look.
    Image* icon = Panel(&face->GetNode(), "icon", 110, 110, 20, 20);
    // The pointer is still over the button but not over the icon, so the button stays highlighted
    // and the icon takes on that colour straight away.
    b->SetTargetGraphic(icon);
    EXPECT_EQ(face->stateTint(), Color::White());
    EXPECT_EQ(icon->stateTint(), looks.highlightedColor);
    b->SetTransition(Button::Transition::None);
    EXPECT_EQ(icon->stateTint(), Color::White()) << "no transition: no tint";
    // Turns the tint back on first, so that switching the button off has a colour to take away.
    b->SetTransition(Button::Transition::ColorTint);
    b->SetEnabled(false);
    EXPECT_EQ(icon->stateTint(), Color::White()) << "a switched-off button leaves no look behind";
}

}  // namespace

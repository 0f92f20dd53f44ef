/*
 * Drives one listener node with a simulated mouse and checks which events come out, in what order,
 * and where its drags end up. The fixture puts the listener inside a container whose handler
 * counts drags, so a drag shows up either there or in the listener's own events. A mouse call sets
 * the pointer and runs a frame; the listeners then fill two lists, names and hold times, which the
 * tests compare. Forwarding targets are looked up again after a node has moved, and a frame must
 * pass before the new ones can be read.
 */
#include "framework/ui/EventTriggerListener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScrollView.h"
#include "tests/support/UiTestKit.h"

namespace {

using namespace engine;
using framework::EventTriggerListener;
using testing_support::AddRect;
using testing_support::UiWorld;

// Counts the drags it is handed.
class DragSink : public Component, public IBeginDragHandler, public IDragHandler, public IEndDragHandler {
public:
    int begins = 0, moves = 0, ends = 0;
    void OnBeginDrag(PointerEventData&) override { ++begins; }
    void OnDrag(PointerEventData&) override { ++moves; }
    void OnEndDrag(PointerEventData&) override { ++ends; }
};

class ListenerTest : public ::testing::Test {
protected:
    // A 100 x 100 listener at the origin inside a 400 x 400 container that takes drags.
    void SetUp() override {
        RectPlacement* box = AddRect(ui.root(), "box", 0, 0, 400, 400);
        sink = box->GetNode().AddComponent<DragSink>();
        RectPlacement* r = AddRect(&box->GetNode(), "item", 0, 0, 100, 100);
        r->GetNode().AddComponent<Image>();
        listener = EventTriggerListener::Get(&r->GetNode());
        // All nine events write into one list, so the order between different events is kept as
        // well as their number. Each lambda owns a copy of its name, because the table itself is
        // gone after the loop.
        for (auto [event, name] : std::vector<std::pair<Event<>*, const char*>>{
                 {&listener->onDown, "down"}, {&listener->onUp, "up"}, {&listener->onClick, "click"},
                 {&listener->onEnter, "enter"}, {&listener->onExit, "exit"}, {&listener->onPressDown, "pressDown"},
                 {&listener->onPressUp, "pressUp"}, {&listener->onSelect, "select"}, {&listener->onDrop, "drop"}})
            event->AddListener([this, name = std::string(name)] { seen.push_back(name); });
        listener->onPressUpdate.AddListener([this](float beyond) { updates.push_back(beyond); });
        // The point lies on the container but outside the item, so no enter event is recorded
        // before a test begins.
        ui.Mouse(300, 300, false);  // Start runs: the forwarding targets are found
    }
    int Count(const std::string& what) const { return static_cast<int>(std::count(seen.begin(), seen.end(), what)); }

    UiWorld ui;
    DragSink* sink = nullptr;
    EventTriggerListener* listener = nullptr;
    std::vector<std::string> seen;
    // Time held past the long-press threshold, one value for each frame in which onPressUpdate is
    // raised.
    std::vector<float> updates;
};

TEST_F(ListenerTest, GetAddsOnceAndAShortPressIsAClick) {
    EXPECT_EQ(EventTriggerListener::Get(&listener->GetNode()), listener);
    EXPECT_EQ(EventTriggerListener::Get(nullptr), nullptr);
    ui.Mouse(50, 50, false);
    ui.Mouse(50, 50, true);
    for (int i = 0; i < 18; ++i) ui.Mouse(50, 50, true);  // about 0.3 s
    ui.Mouse(50, 50, false);
    // The unpressed move gives the enter; select and down come with the press, in that order. The
    // 19 pressed frames last about 0.32 s, short of the half second that makes a press long, so
    // neither pressDown nor pressUp appears.
    EXPECT_EQ(seen, (std::vector<std::string>{"enter", "select", "down", "up", "click"}));
    EXPECT_TRUE(updates.empty());
}

// Held for 0.8 s at 60 frames a second, at several time scales.
TEST_F(ListenerTest, ALongPressFollowsGameTime) {
    // Input is read before the components' Update, so the press frame counts: frame k of the
    // hold has (k + 1) steps behind it.
    struct Case {
        float timeScale;
        int pressDowns;
        int firstUpdateFrame;  // -1: never
    };
    // A press turns long after 0.5 s of game time. At scale 1, frame 29 has 30 steps of 1/60 s
    // behind it; at scale 2, frame 14 has 15 steps that count double; at scale 0 no time passes,
    // however long the button is held.
    for (const Case& c : std::vector<Case>{{1, 1, 29}, {2, 1, 14}, {0, 0, -1}}) {
        seen.clear();
        updates.clear();
        Time::SetTimeScale(c.timeScale);
        ui.Mouse(50, 50, true);
        int firstUpdate = -1;
        for (int frame = 1; frame <= 48; ++frame) {
            ui.Mouse(50, 50, true);
            if (firstUpdate < 0 && !updates.empty()) firstUpdate = frame;
        }
        ui.Mouse(50, 50, false);
        EXPECT_EQ(Count("pressDown"), c.pressDowns) << c.timeScale;
        EXPECT_EQ(firstUpdate, c.firstUpdateFrame) << c.timeScale;
        if (c.pressDowns) {
            EXPECT_LT(updates.front(), 0.05f) << "starts near 0";
            // The first update frame and frame 48 both count: 20 updates at scale 1 and 35 at
            // scale 2.
            EXPECT_EQ(static_cast<int>(updates.size()), 48 - c.firstUpdateFrame + 1) << "every frame until release";
            // The release raises onPressUp before onUp, and the click still follows.
            auto up = std::find(seen.begin(), seen.end(), "pressUp");
            ASSERT_NE(up, seen.end());
            EXPECT_EQ(*(up + 1), "up");
            EXPECT_EQ(*(up + 2), "click");
        } else {
            EXPECT_TRUE(updates.empty());
            EXPECT_EQ(Count("pressUp"), 0);
        }
    }
}

TEST_F(ListenerTest, DragsAreForwardedUntilTheMatchingEventIsRead) {
    ui.Mouse(50, 50, true);
    ui.DragMouse(50, 50, 80, 50, 3);
    ui.Mouse(80, 50, false);
    EXPECT_EQ(sink->begins, 1);
    EXPECT_EQ(sink->moves, 3);
    EXPECT_EQ(sink->ends, 1);

    int ownMoves = 0;
    // Calling this accessor is what claims the moves for the listener. Begin and end have
    // accessors of their own that are not called here, so those two still go to the container.
    listener->onPressMove().AddListener([&](PointerEventData&) { ++ownMoves; });
    ui.Mouse(50, 50, true);
    ui.DragMouse(50, 50, 80, 50, 3);
    ui.Mouse(80, 50, false);
    EXPECT_EQ(ownMoves, 3);
    EXPECT_EQ(sink->moves, 3) << "moves are no longer passed on";
    EXPECT_EQ(sink->begins, 2) << "begin and end still are";
    EXPECT_EQ(sink->ends, 2);
}

TEST_F(ListenerTest, ASecondDragHandlerOnTheNodeStopsForwardingAndMovingTheNodeFindsNewTargets) {
    Node& item = listener->GetNode();
    auto* local = item.AddComponent<DragSink>();
    // This also takes the item out of the container, so the sink is no longer among its ancestors.
    listener->GetNode().SetParent(ui.root(), true);  // a move makes it look again
    ui.Mouse(300, 300, false);
    EXPECT_EQ(listener->dragTarget(), nullptr);
    ui.Mouse(50, 50, true);
    ui.DragMouse(50, 50, 80, 50, 3);
    ui.Mouse(80, 50, false);
    EXPECT_EQ(sink->moves, 0);
    EXPECT_EQ(local->begins, 1) << "the event system hands the drag to every handler on the node";

    DestroyImmediate(local);
    Node* other = Node::Create("other", ui.root());
    auto* otherSink = other->AddComponent<DragSink>();
    // The extra handler is gone and the item has a new parent, so forwarding resumes, now to the
    // nearest handler above: the one on the new parent.
    item.SetParent(other, false);
    ui.Mouse(300, 300, false);
    EXPECT_EQ(listener->dragTarget(), otherSink);
    EXPECT_EQ(listener->beginDragTarget(), otherSink);
    EXPECT_EQ(listener->endDragTarget(), otherSink);
}

// The listener's parent stays, but the container above it is moved below it: the old target is
// now a descendant, whose own listener forwards back up. Drags must not go round in a circle.
TEST_F(ListenerTest, ATargetMovedBelowTheListenerIsNoLongerATarget) {
    Node& item = listener->GetNode();
    Node* box = item.parent();
    RectPlacement* mid = AddRect(box, "mid", 0, 0, 400, 400);
    item.SetParent(&mid->GetNode(), false);
    auto* outer = EventTriggerListener::Get(box);  // the container now forwards too
    // The chain is now box, mid, item from the top down. With the sink gone, the container's
    // listener is the only drag handler above the item.
    DestroyImmediate(sink);
    ui.Mouse(300, 300, false);
    ASSERT_EQ(listener->dragTarget(), outer);

    mid->GetNode().SetParent(ui.root(), true);  // the listener's own parent does not change
    // The chain becomes mid, item, box. A target kept from before would send the drag from item
    // down to box, and box would hand it up to item again, without end.
    box->SetParent(&item, true);
    int outerDrags = 0;
    // An entry on the container's listener shows whether a drag reaches it at all, even if it were
    // passed on from there.
    outer->AddEntry(EventTriggerType::Drag).AddListener([&](BaseEventData&) { ++outerDrags; });
    ui.Mouse(50, 50, true);
    ui.DragMouse(50, 50, 80, 50, 3);
    ui.Mouse(80, 50, false);
    EXPECT_EQ(listener->dragTarget(), nullptr) << "nothing that handles drags is above it any more";
    EXPECT_EQ(outerDrags, 0) << "the drag stays with the listener that was dragged";
    EXPECT_EQ(outer->dragTarget(), listener) << "the moved container forwards up to its new ancestor";
}

TEST_F(ListenerTest, TriggerEntriesRunAfterTheListenersOwnEvent) {
    listener->AddEntry(EventTriggerType::PointerClick).AddListener([this](BaseEventData&) { seen.push_back("entry"); });
    ui.Mouse(50, 50, true);
    ui.Mouse(50, 50, false);
    auto click = std::find(seen.begin(), seen.end(), "click");
    ASSERT_NE(click, seen.end());
    EXPECT_EQ(*(click + 1), "entry");
}

TEST_F(ListenerTest, AListenerDestroyedByItsOwnClickStopsThere) {
    listener->AddEntry(EventTriggerType::PointerClick).AddListener([this](BaseEventData&) { seen.push_back("entry"); });
    // The node goes away while its own click event is still running, so the listener must not go
    // on to its trigger entries afterwards. From then on the `listener` pointer is dangling and
    // the test no longer uses it.
    listener->onClick.AddListener([this] { DestroyImmediate(&listener->GetNode()); });
    ui.Mouse(50, 50, true);
    ui.Mouse(50, 50, false);
    EXPECT_EQ(Count("entry"), 0);
    // A second click at the same place finds no item there, so the count stays at one.
    ui.Mouse(50, 50, true);
    ui.Mouse(50, 50, false);
    EXPECT_EQ(Count("click"), 1);
}

}  // namespace

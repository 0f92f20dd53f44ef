/*
 * Plays several scale tweens as one unit and checks the group's events, member count and final
 * scales. A play call goes from the group to its members, whose start and completion events come
 * back to it; the group counts them and turns them into one start and one completion of its own.
 * That depends on the group listening to its members, which happens when it awakes, when
 * InitializeEvents is called or when its list is set as a field. The last two tests build the
 * group by type name and from a scene document.
 */
#include "framework/ui/TweenGroup.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/content/SceneFile.h"
#include "engine/core/ComponentRegistry.h"
#include "framework/ui/TweenScale.h"
#include "tests/framework/ui/TweenTestKit.h"
#include "tests/support/LogCapture.h"

using namespace engine;
using namespace framework;

namespace {

// A group on its own node with three scale members on child nodes, lasting 1, 2 and 3 seconds.
class TweenGroupTest : public tween_test::TweenFixture {
protected:
    void SetUp() override {
        // Must come first: it resets the world, which would take the nodes created below with it.
        TweenFixture::SetUp();
        root = Node::Create("window");
        for (int i = 0; i < 3; ++i) {
            Node* n = Node::Create("piece" + std::to_string(i), root);
            auto* t = n->AddComponent<TweenScale>();
            t->autoStart = false;
            t->from = {1, 1, 1};
            t->to = {2, 2, 2};
            // The lengths differ so that members finish at separate times, and a completion sent
            // too early can be told from the right one.
            t->SetDuration(static_cast<float>(i + 1));
            members.push_back(t);
        }
        root->SetActive(false);
        group = root->AddComponent<TweenGroup>();
        // Not reversed, and both overrides at -1, which leaves the member's own delay and duration
        // in force.
        for (auto* t : members) group->tweens.push_back({t, false, -1, -1});
        group->onStart.AddListener([this](bool f) { lines.push_back(std::string("start") + (f ? "+" : "-")); });
        group->onComplete.AddListener([this](bool f) { lines.push_back(std::string("complete") + (f ? "+" : "-")); });
        root->SetActive(true);  // the group awakes with its members in place
    }

    Node* root = nullptr;
    // Raw pointers to components that belong to the nodes; after a node is destroyed, its entry
    // here must not be used.
    std::vector<TweenScale*> members;
    TweenGroup* group = nullptr;
    std::vector<std::string> lines;
};

TEST_F(TweenGroupTest, OneStartAndOneCompletionAfterTheLastMember) {
    group->Play();
    EXPECT_EQ(lines, (std::vector<std::string>{"start+"}));
    EXPECT_EQ(group->playingCount(), 3);
    EXPECT_TRUE(group->playing());
    // At 2.5 s the members of 1 and 2 s are done and the one of 3 s still runs, so the count is 1
    // and no completion has been sent.
    Frames(25);
    EXPECT_EQ(group->playingCount(), 1);
    EXPECT_EQ(lines, (std::vector<std::string>{"start+"}));
    // Brings the time to 3.1 s, just past the longest member.
    Frames(6);
    EXPECT_EQ(lines, (std::vector<std::string>{"start+", "complete+"}));
    EXPECT_FALSE(group->playing());
    // Finished: Kill does nothing, Play starts again.
    members[0]->onKill.AddListener([this](bool) { lines.push_back("member killed"); });
    group->Kill();
    // Still the two earlier lines, so Kill reached no member of the finished group.
    EXPECT_EQ(lines.size(), 2u);
    group->PlayReverse();
    EXPECT_EQ(lines.back(), "start-");
}

TEST_F(TweenGroupTest, AReversedMemberPlaysBackwardAndReportsTheGroupStartItsWay) {
    group->tweens[0].reverse = true;
    group->Play(true);
    EXPECT_FALSE(members[0]->forward());
    EXPECT_TRUE(members[1]->forward());
    // The first to start was the reversed member; its start is reported in the group's direction.
    EXPECT_EQ(lines, (std::vector<std::string>{"start+"}));
    // A backward run begins at `to`, so the scale is 2 before a frame has passed.
    EXPECT_EQ(members[0]->GetNode().localScale().x, 2);
    // Direct calls skip the flags.
    group->ReversePlay(false);
    EXPECT_TRUE(members[0]->forward());
}

TEST_F(TweenGroupTest, OverridesOfMinusOneKeepTheMembersOwnAndZeroMeansNone) {
    members[1]->SetDelayStart(0.5f);
    group->tweens[1].overrideDelay = -1;
    group->tweens[1].overrideDuration = -1;
    // Unlike -1, zero is a real value: the tween gets no duration and reaches its end scale in the
    // first frame.
    group->tweens[2].overrideDelay = 0;
    group->tweens[2].overrideDuration = 0;
    group->Play();
    EXPECT_EQ(members[1]->tween().Delay(), 0.5f);
    EXPECT_EQ(members[1]->tween().Duration(), 2);
    EXPECT_EQ(members[2]->tween().Duration(), 0);
    Frames(1);
    EXPECT_EQ(members[2]->GetNode().localScale().x, 2);
    // The override went into the tween alone. The member keeps its own 3 s for later plays.
    EXPECT_EQ(members[2]->duration(), 3);
}

TEST_F(TweenGroupTest, GuardedOperationsDoNothingBeforeAPlay) {
    // A member running by itself does not count as a play of the group, so the four group calls
    // below must leave it moving.
    members[0]->PlayForward();  // started on its own
    group->Pause();
    group->TogglePause();
    group->PauseResum(true);
    group->Kill(true);
    EXPECT_FALSE(group->paused());
    EXPECT_TRUE(members[0]->tween().IsPlaying());
    EXPECT_TRUE(lines.empty());  // the member's own start is not the group's
    group->Play();
    group->Pause();
    EXPECT_TRUE(group->paused());
    EXPECT_FALSE(members[2]->tween().IsPlaying());
    group->TogglePause();
    EXPECT_TRUE(members[2]->tween().IsPlaying());
    // Here the argument true would mean resume, so false pauses.
    group->ResumPause(false);
    EXPECT_TRUE(group->paused());
    group->Resum();
    EXPECT_FALSE(group->paused());
    group->Kill(true);
    EXPECT_EQ(group->playingCount(), 0);
    EXPECT_EQ(members[2]->GetNode().localScale().x, 1);
}

TEST_F(TweenGroupTest, PlayCompleteFinishesTheGroupAtTheFirstMember) {
    group->PlayComplete();
    // No frame is stepped: start and completion both come within the call, once for the group and
    // not once per member.
    EXPECT_EQ(lines, (std::vector<std::string>{"start+", "complete+"}));
    for (auto* t : members) EXPECT_EQ(t->GetNode().localScale().x, 2);
    EXPECT_FALSE(group->playing());
}

TEST_F(TweenGroupTest, AMemberThatCreatesNoTweenKeepsTheGroupRunning) {
    members[1]->to = {NAN, 0, 0};  // refused by the tween engine
    testing_support::LogCapture quiet;
    group->Play();
    // Four seconds, longer than the longest member, so a completion would have come by now if one
    // were due.
    Frames(40);
    EXPECT_EQ(lines, (std::vector<std::string>{"start+"}));
    // The refused member still reports a start but never a completion, so its place in the count
    // is not given back.
    EXPECT_EQ(group->playingCount(), 1);
}

TEST_F(TweenGroupTest, AbsentAndDestroyedMembersArePassedOver) {
    group->tweens.push_back(TweenElement::empty);
    EXPECT_EQ(group->tweens.back().ToString(), "null");
    EXPECT_EQ(group->tweens[0].ToString(), "piece0");
    // The list entry stays behind after its member is gone, so the group has to notice this by
    // itself when playing.
    DestroyImmediate(&members[1]->GetNode());
    EXPECT_EQ(group->tweens[1].ToString(), "null");
    group->Play();
    Frames(31);
    EXPECT_EQ(lines, (std::vector<std::string>{"start+", "complete+"}));
}

TEST_F(TweenGroupTest, InitializeEventsAttachesOnceAndADestroyedGroupLetsGo) {
    // The group already attached when it awoke, so these are repeats. If each call added
    // listeners, three members would be counted as nine.
    group->InitializeEvents();
    group->InitializeEvents();
    group->Play();
    EXPECT_EQ(group->playingCount(), 3);  // one count per member, not three
    // The members sit on other nodes and live on, so the group must have removed its listeners
    // from them.
    DestroyImmediate(group);
    members[0]->PlayForward();  // the sanitizer build catches a call into the destroyed group
    Frames(31);
    EXPECT_EQ(members[2]->GetNode().localScale().x, 2);
}

TEST_F(TweenGroupTest, MembersFromASceneByNodePath) {
    const ComponentType* type = ComponentRegistry::Find("TweenGroup");
    ASSERT_NE(type, nullptr);
    Node* other = Node::Create("other");
    Node* child = Node::Create("child", other);
    child->AddComponent<TweenScale>()->autoStart = false;
    // The node is active, so the group awakes with an empty list. Setting the field later
    // therefore has to attach the listeners too.
    auto* g = static_cast<TweenGroup*>(type->AddTo(*other));
    // The path is looked up from the group's own node. The empty object is accepted and gives an
    // entry without a member.
    auto members = nlohmann::json::parse(R"([{"tween": "child", "reverse": true, "overrideDelay": -1}, {}])");
    EXPECT_TRUE(type->SetField(*g, "tweens", members));
    ASSERT_EQ(g->tweens.size(), 2u);
    EXPECT_TRUE(g->tweens[0].reverse);
    EXPECT_FALSE(g->tweens[1].present());
    // A path that leads nowhere refuses the whole value, and the earlier list stays in use, as the
    // play below shows.
    EXPECT_FALSE(type->SetField(*g, "tweens", nlohmann::json::parse(R"([{"tween": "missing"}])")));
    int starts = 0;
    // Adds 10 for a forward start and 1 for a backward one, so a total of 10 means exactly one
    // start, and forward.
    g->onStart.AddListener([&](bool forward) { starts += forward ? 10 : 1; });
    g->Play();
    EXPECT_EQ(starts, 10);  // attached by the field: the member plays backward, reported forward
    EXPECT_FALSE(g->tweens[0].tween->forward());
}

TEST_F(TweenGroupTest, MembersBelowTheGroupInASceneFile) {
    // The group's node comes before its children in the file, so its members are found once the
    // whole tree is there.
    const auto doc = nlohmann::json::parse(R"({"roots": [{"name": "Window",
        "components": [{"type": "TweenGroup", "fields": {"tweens": [{"tween": "Body"}, {"tween": "Body/Title", "reverse": true}]}}],
        "children": [{"name": "Body", "components": [{"type": "TweenScale", "fields": {"autoStart": false}}],
                      "children": [{"name": "Title", "components": [{"type": "TweenScale", "fields": {"autoStart": false}}]}]}]}]})");
    // Has to exist before the load so that messages logged during it are caught.
    testing_support::LogCapture logs;
    // The loader returns an error text, and an empty one means success.
    ASSERT_EQ(engine::content::LoadSceneDocument(doc, "s"), "");
    // Checked separately, since a field that was refused may show up only in the log.
    EXPECT_FALSE(logs.Contains("does not fit"));
    auto* g = engine::SceneManager::Find("Window")->GetComponent<TweenGroup>();
    ASSERT_EQ(g->tweens.size(), 2u);
    EXPECT_EQ(g->tweens[0].ToString(), "Body");
    EXPECT_EQ(g->tweens[1].ToString(), "Title");
    g->Play();
    EXPECT_EQ(g->playingCount(), 2) << "the members report to the group";
    EXPECT_FALSE(g->tweens[1].tween->forward());
}

}  // namespace

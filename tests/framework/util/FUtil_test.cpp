/*
 * Tests helpers for time, scene nodes, cameras, text components, string widths, hashing, the data
 * path and layout. The fixture resets the engine world before and after every test, so nodes that
 * a test creates and leaves behind cannot reach the next one. Many tests loop over a table of
 * inputs and expected results. The data path test also changes settings shared by the whole
 * process and puts them back itself.
 */
#include "framework/util/FUtil.h"

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/core/Scene.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Renderer.h"
#include "framework/util/DebugLogger.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

using framework::FUtil;
using engine::Node;

class FUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Leftover nodes would matter most to the camera test, where the search covers a limited
        // number of cameras.
        engine::FrameLoop::ResetWorld();
        framework::DebugLogger::IsLogger = true;
    }
    void TearDown() override { engine::FrameLoop::ResetWorld(); }
    testing_support::LogCapture log;
};

TEST_F(FUtilTest, MillisecondsWidenTheFloatBeforeRounding) {
    struct Case {
        float time;
        bool round;
        int ms;
    };
    // Rounding here means rounding up: 0.1f widened to double is slightly more than 0.1, so
    // 100.0000015 ms becomes 101, or 100 when cut. For -0.0015f both ways give -1, because
    // rounding up and cutting agree below zero. A time too large for an int stops at INT32_MAX,
    // and NaN gives 0.
    for (const Case& c : std::vector<Case>{{0.1f, true, 101}, {0.1f, false, 100}, {0.0015f, false, 1}, {0.0015f, true, 2},
                                           {-0.0015f, false, -1}, {-0.0015f, true, -1}, {0, true, 0}, {1e12f, true, INT32_MAX},
                                           {std::nanf(""), false, 0}})
        EXPECT_EQ(FUtil::GetMillisecondsTimeMS(c.time, c.round), c.ms) << c.time << " " << c.round;
    // The result is in seconds again, but holds whole milliseconds: 1.5 ms becomes 1 or 2 before
    // it is divided by 1000.
    EXPECT_FLOAT_EQ(FUtil::GetMillisecondsTime(0.0015f, false), 0.001f);
    EXPECT_FLOAT_EQ(FUtil::GetMillisecondsTime(0.0015f, true), 0.002f);
}

TEST_F(FUtilTest, TimeStampsAndDateTimes) {
    // The flag moves the result eight hours ahead, so second 0 reads 08:00 on the first day.
    engine::DateTime epoch8 = FUtil::GetDateTime(0, true);
    EXPECT_EQ(epoch8, engine::DateTime::FromParts(1970, 1, 1, 8, 0, 0));
    EXPECT_EQ(FUtil::GetDateTime(0, false), engine::DateTime::FromParts(1970, 1, 1));
    engine::DateTime d = FUtil::GetDateTime(1700000000, false);
    EXPECT_EQ(d.year(), 2023);
    EXPECT_EQ(d.month(), 11);
    EXPECT_EQ(d.day(), 14);
    EXPECT_EQ(d.hour(), 22);
    EXPECT_EQ(d.minute(), 13);
    EXPECT_EQ(d.second(), 20);
    EXPECT_EQ(FUtil::GetTimeStamp(d), 1700000000);
    // The year 2000 is divisible by 400 and therefore has a 29 February.
    EXPECT_EQ(FUtil::GetTimeStamp(engine::DateTime::FromParts(2000, 2, 29, 12, 0, 0)), 951825600);
    // A negative time stamp keeps its sign instead of wrapping to the end of the previous day. For
    // a positive one whole days are removed: 86405 - 86400 is 5.
    EXPECT_EQ(FUtil::GetTimeOfDay(-1), -1);
    EXPECT_EQ(FUtil::GetTimeOfDay(86405), 5);
    int now = FUtil::GetTimeStamp(true);
    EXPECT_GT(now, 1700000000);
    EXPECT_EQ(FUtil::GetTimeOfDay(), FUtil::GetTimeOfDay(FUtil::GetTimeStamp(true))) << "same second, almost surely";
    // Beyond the calendar: clamped, not wrapped.
    EXPECT_EQ(FUtil::GetDateTime(INT64_MAX, true).year(), 9999);
    EXPECT_EQ(FUtil::GetDateTime(INT64_MIN, false).year(), 1);
}

TEST_F(FUtilTest, LayersSkipExcludedSubtrees) {
    Node* root = Node::Create("Root");
    Node* bip = Node::Create("Bip001", root);
    Node* underBip = Node::Create("hand", bip);
    Node* other = Node::Create("Other", root);
    // Without a list of names the default exclusions apply, and they include "Bip001". A match
    // stops the descent, so the node below it is not reached either.
    FUtil::SetLayer(root, 5);
    EXPECT_EQ(root->layer(), 5);
    EXPECT_EQ(other->layer(), 5);
    EXPECT_EQ(bip->layer(), 0);
    EXPECT_EQ(underBip->layer(), 0) << "the whole subtree keeps its layer";
    // An empty list replaces the default exclusions, so nothing is skipped. This differs from
    // passing no list.
    const std::vector<std::string> none;
    FUtil::SetLayer(root, 7, &none);
    EXPECT_EQ(underBip->layer(), 7);
    // The starting node is compared with the names as well, so the call changes nothing and the
    // layer stays at 7.
    const std::vector<std::string> self{"Root"};
    FUtil::SetLayer(root, 9, &self);
    EXPECT_EQ(root->layer(), 7);
    FUtil::SetLayer(nullptr, 1);

    auto* r1 = root->AddComponent<engine::SpriteRenderer>();
    // The node is switched off before it gets its renderer, so the search has to include inactive
    // nodes to find it.
    other->SetActive(false);
    auto* r2 = other->AddComponent<engine::Renderer>();
    FUtil::SetEffectSortingLayer(root, "Effects", 12);
    for (engine::Renderer* r : {static_cast<engine::Renderer*>(r1), r2}) {
        EXPECT_EQ(r->sortingLayerName(), "Effects");
        EXPECT_EQ(r->sortingOrder(), 12) << "inactive ones too";
    }
    FUtil::SetEffectSortingLayer(nullptr, "x", 1);
}

TEST_F(FUtilTest, FindActivedCameraSeesOnlyEnabledCameras) {
    Node* main = Node::Create("Main");
    auto* mainCam = main->AddComponent<engine::Camera>();
    Node* off = Node::Create("Off");
    // Two separate reasons to be skipped: here the camera itself is disabled, while below the
    // camera is enabled but its node is inactive.
    off->AddComponent<engine::Camera>()->SetEnabled(false);
    Node* hidden = Node::Create("Hidden");
    hidden->AddComponent<engine::Camera>();
    hidden->SetActive(false);
    EXPECT_EQ(FUtil::FindActivedCamera("Main"), mainCam);
    EXPECT_EQ(FUtil::FindActivedCamera("main"), nullptr) << "ordinal";
    EXPECT_EQ(FUtil::FindActivedCamera("Off"), nullptr);
    EXPECT_EQ(FUtil::FindActivedCamera("Hidden"), nullptr);
    engine::DestroyImmediate(main);
    EXPECT_EQ(FUtil::FindActivedCamera("Main"), nullptr) << "a destroyed camera is gone from the list";
    // More than the buffer holds: the first 20 are searched.
    for (int i = 0; i < 25; ++i) Node::Create("cam" + std::to_string(i))->AddComponent<engine::Camera>();
    // The main camera is destroyed and the other two are not active, so cam0 to cam19 take all
    // twenty places. cam19 is the last one found.
    EXPECT_NE(FUtil::FindActivedCamera("cam19"), nullptr);
    EXPECT_EQ(FUtil::FindActivedCamera("cam24"), nullptr);
}

TEST_F(FUtilTest, BuildColorDividesWithoutClamping) {
    EXPECT_EQ(FUtil::BuildColor(255, 0, 51, 255), (engine::Color{1, 0, 0.2f, 1}));
    // Values outside 0 to 255 pass straight through the division: 510 / 255 is 2 and -255 / 255 is
    // -1.
    EXPECT_FLOAT_EQ(FUtil::BuildColor(510, -255, 0, 0).r, 2.0f);
    EXPECT_FLOAT_EQ(FUtil::BuildColor(510, -255, 0, 0).g, -1.0f);
}

TEST_F(FUtilTest, SetTextPicksTheComponentFormatsAndSwitchesRichText) {
    Node* both = Node::Create("both");
    auto* builtIn = both->AddComponent<engine::Text>();
    auto* rendered = both->AddComponent<engine::RenderedText>();
    Node* onlyRendered = Node::Create("rendered");
    auto* tmp = onlyRendered->AddComponent<engine::RenderedText>();
    Node* bare = Node::Create("bare");

    // When a node has both kinds of text component, the built-in one is written and the other is
    // left alone.
    FUtil::SetText(both, "<b>{0}</b> of {1}", 3, std::string("5"));
    EXPECT_EQ(builtIn->text(), "<b>3</b> of 5");
    EXPECT_TRUE(builtIn->richText());
    EXPECT_EQ(rendered->text(), "") << "only the built-in one";

    FUtil::SetText(onlyRendered, "a<b");
    EXPECT_EQ(tmp->text(), "a<b");
    // Rich text is switched by the content: an opening bracket with no closing one after it does
    // not count as markup.
    EXPECT_FALSE(tmp->richText());
    FUtil::SetText(bare, "x");  // nothing to set, nothing happens

    struct Case {
        // Each row holds its call as a function, so it runs inside the loop, after both components
        // have been reset.
        std::function<void()> set;
        std::string text;
        bool rich;
    };
    const std::vector<std::any> list{1, 2};
    const std::vector<std::any> empty;
    // A vector of std::any supplies the arguments one by one and is not printed as a single value.
    // When the format cannot be filled, because an index has no argument or a brace is left open,
    // the text is set unchanged. 0.375 is 37.5 percent, which rounds to 38%.
    const std::vector<Case> cases = {
        {[&] { FUtil::SetText(builtIn, "version:{0}", std::string("1.2.3")); }, "version:1.2.3", false},
        {[&] { FUtil::SetText(builtIn, "{0:p0}", 0.375); }, "38%", false},
        {[&] { FUtil::SetText(builtIn, "{0}-{1}-{2}", 1, 2, 3); }, "1-2-3", false},
        {[&] { FUtil::SetText(builtIn, "{0}+{1}", list); }, "1+2", false},
        {[&] { FUtil::SetText(builtIn, "{0}<", empty); }, "{0}<", false},
        {[&] { FUtil::SetText(builtIn, "{2}", 1); }, "{2}", false},
        {[&] { FUtil::SetText(builtIn, "<color=red>{0", 1); }, "<color=red>{0", true},
        {[&] { FUtil::SetText(builtIn, ""); }, "", false},
        {[&] { FUtil::SetText(builtIn, "", 1); }, "", false},
        {[&] { FUtil::SetText(rendered, "x>y<"); }, "x>y<", false},
        {[&] { FUtil::SetText(rendered, "<b>x", 1); }, "<b>x", true},
    };
    for (const Case& c : cases) {
        // Both components start with a marker text that no row produces, so the one that changed
        // is the one the call wrote to. This also works for rows that set empty text.
        builtIn->SetText("old");
        rendered->SetText("old");
        c.set();
        engine::TextBase* target = builtIn->text() != "old" ? static_cast<engine::TextBase*>(builtIn) : rendered;
        EXPECT_EQ(target->text(), c.text);
        EXPECT_EQ(target->richText(), c.rich) << c.text;
    }
    engine::DestroyImmediate(both);
    // The casts choose the overload, since a bare nullptr would fit more than one pointer type.
    // Both calls must do nothing and log nothing.
    FUtil::SetText(static_cast<engine::Text*>(nullptr), "x");
    FUtil::SetText(static_cast<Node*>(nullptr), "x", 1);
    EXPECT_TRUE(log.Texts().empty());
}

TEST_F(FUtilTest, RichStyleNeedsAnOpeningThenAClosingBracket) {
    struct Case {
        const char* s;
        bool rich;
    };
    // Order decides, not mere presence: "x>y<" has both brackets but no closing one after the
    // opening one. Nothing is required between them, so "<>" counts.
    for (const Case& c : std::vector<Case>{{"a<b", false}, {"<b>x", true}, {"x>y<", false}, {"   ", false}, {"", false},
                                           {"<>", true}, {"\u3000", false}, {" < > ", true}})
        EXPECT_EQ(FUtil::IsRichStyle(c.s), c.rich) << c.s;
}

TEST_F(FUtilTest, AngleLerpTakesTheShortestTurn) {
    // From 350 to 10 the short way is +20, so halfway is 360, which is not wrapped back to 0. From
    // 10 to 350 it is -20, which gives 0.
    auto v = FUtil::Lerp(engine::Vector3{350, 10, 0}, engine::Vector3{10, 350, 180}, 0.5f);
    EXPECT_FLOAT_EQ(v.x, 360);
    EXPECT_FLOAT_EQ(v.y, 0);
    EXPECT_FLOAT_EQ(v.z, 90);
    // The factor is limited to the range 0 to 1, so 2 lands on the target and -1 below stays at
    // the start.
    auto clamped = FUtil::Lerp(engine::Vector3{0, 0, 0}, engine::Vector3{90, -90, 540}, 2.0f);
    EXPECT_FLOAT_EQ(clamped.x, 90);
    EXPECT_FLOAT_EQ(clamped.y, -90);
    EXPECT_FLOAT_EQ(clamped.z, 180) << "540 is half a turn: +180";
    auto none = FUtil::Lerp(engine::Vector3{10, 10, 10}, engine::Vector3{90, 90, 90}, -1.0f);
    EXPECT_FLOAT_EQ(none.x, 10);
    // The quaternions are blended by their angles, and the result is an angle too: 350 plus half
    // of 20. The tolerance allows for the conversion in both directions.
    auto q = FUtil::Lerp(engine::Quaternion::Euler({0, 0, 350}), engine::Quaternion::Euler({0, 0, 10}), 0.5f);
    EXPECT_NEAR(q.z, 360, 1e-3);
}

TEST_F(FUtilTest, WidthsAndCuts) {
    struct Len {
        const char* s;
        int width;
    };
    // ASCII letters are one wide and other characters two, but the question mark also counts as
    // two: "ab中?" is 1 + 1 + 2 + 2 = 6. A byte that is not valid UTF-8 counts as two, and so does
    // the emoji as a whole.
    for (const Len& c : std::vector<Len>{{"ab中?", 6}, {"", 0}, {"é", 2}, {"😀", 2}, {"a\xff", 3}, {"???", 6}})
        EXPECT_EQ(FUtil::GetStringLength(c.s), c.width) << c.s;

    struct Cut {
        const char* s;
        int len;
        const char* out;
    };
    // The length is a width, not a number of characters. With 3, the first character takes 2 and
    // the second would reach 4, so it is left out. A limit beyond the full width returns
    // everything, and a negative one returns nothing. In the last row one half of a surrogate pair
    // remains, which UTF-8 output shows as the replacement character.
    for (const Cut& c : std::vector<Cut>{{"中文ab", 3, "中"},
                                         {"中文ab", 4, "中文"},
                                         {"中文ab", 8, "中文ab"},
                                         {"中中", 5, "中中"},
                                         {"éé", 1, "é"},
                                         {"ab", -3, ""},
                                         {"", 3, ""},
                                         {"a😀", 3, "a\xef\xbf\xbd"}})  // the cut falls inside the pair
        EXPECT_EQ(FUtil::GetSubString(c.s, c.len), c.out) << c.s << " " << c.len;
}

TEST_F(FUtilTest, MatchStrAndMd5) {
    // Chinese characters and the hyphen are kept and joined in order, and Latin letters and digits
    // are dropped, even in the middle.
    EXPECT_EQ(FUtil::GetMatchStr("a中-文b1"), "中-文");
    EXPECT_EQ(FUtil::GetMatchStr("中a文"), "中文");
    EXPECT_EQ(FUtil::GetMatchStr("abc"), "");
    EXPECT_EQ(FUtil::GetMatchStr(""), "");
    // The digest is written in upper-case hex. Empty text has a digest of its own and does not
    // give an empty result.
    EXPECT_EQ(FUtil::EnMD5("abc"), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(FUtil::EnMD5(""), "D41D8CD98F00B204E9800998ECF8427E");
}

TEST_F(FUtilTest, DataPathIsCachedOnceWithItsOwnLine) {
    // The cached path is static and would outlive a test, so it is cleared here and again at the
    // end.
    FUtil::ResetCachedDataPath();
    engine::Application::SetPlatformOverride(engine::RuntimePlatform::Android);
    testing_support::TempDir dir;
    // The path has to be set before the first GetDataPath call, because that call fills the cache.
    engine::Application::SetPersistentDataPath(dir.Str());
    std::string path = FUtil::GetDataPath();
    EXPECT_EQ(path, dir.Str() + "/");
    EXPECT_EQ(FUtil::dataPath(), path);
    auto warnings = log.Texts(engine::LogType::Warning);
    // The path has been read twice by now, so a single warning shows that the second read came
    // from the cache. The check is an ASSERT because the next line reads the first element.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].ends_with(" Data path set to: <!#00DDFF>" + path + "</>"));
    engine::Application::SetPersistentDataPath("");
    engine::Application::SetPlatformOverride(std::nullopt);
    FUtil::ResetCachedDataPath();
}

TEST_F(FUtilTest, ForceRebuildRunsTheInnerFittersBeforeTheOuterLayout) {
    // outer: a vertical group that does not size its children, fitted to them; inner: a label
    // fitted to its text. One plain layout pass reads the label's old size; ForceRebuild does not.
    auto build = [] {
        Node* outerNode = Node::Create("outer");
        auto* outer = outerNode->AddComponent<engine::RectPlacement>();
        auto* vg = outerNode->AddComponent<engine::VerticalLayoutGroup>();
        // With expansion off, the group does not stretch its child, so the preferred size comes
        // from the child's own size.
        vg->childForceExpandWidth = vg->childForceExpandHeight = false;
        auto* of = outerNode->AddComponent<engine::SizeFitter>();
        of->horizontalFit = of->verticalFit = engine::SizeFitter::FitMode::PreferredSize;
        Node* innerNode = Node::Create("inner", outerNode);
        innerNode->AddComponent<engine::RectPlacement>();  // 100 x 100 to begin with
        auto* text = innerNode->AddComponent<engine::Text>();
        text->SetFontSize(10);
        text->SetText("abcdefgh");  // 40 x 12 by the font estimate
        auto* inf = innerNode->AddComponent<engine::SizeFitter>();
        inf->horizontalFit = inf->verticalFit = engine::SizeFitter::FitMode::PreferredSize;
        return outer;
    };
    engine::RectPlacement* plain = build();
    // The outer fitter measures the label while it is still 100 x 100, before the inner fitter has
    // shrunk it.
    engine::LayoutRebuilder::ForceRebuildLayoutImmediate(plain);
    EXPECT_EQ(plain->rect().size(), (engine::Vector2{100, 100})) << "the stale size a single pass sees";

    // A new tree is needed, because the pass above has already worked on the first one and could
    // have changed the label's size.
    engine::RectPlacement* forced = build();
    FUtil::ForceRebuild(forced);
    EXPECT_EQ(forced->rect().size(), (engine::Vector2{40, 12}));
    EXPECT_EQ(forced->GetNode().GetChild(0)->GetComponent<engine::RectPlacement>()->rect().size(),
              (engine::Vector2{40, 12}));

    engine::RectPlacement* second = build();
    // The null entry must be skipped without stopping the rest, and the empty list below must be
    // accepted.
    std::vector<engine::RectPlacement*> list{second, nullptr};
    FUtil::ForceRebuildArray(list);
    EXPECT_EQ(second->rect().size(), (engine::Vector2{40, 12}));
    FUtil::ForceRebuildArray({});
}

}  // namespace

// The renderer on real UI trees: what lands in which pixel.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <utility>

#include "engine/core/Image.h"
#include "engine/core/Log.h"
#include "engine/core/LogViewer.h"
#include "engine/render/Font.h"
#include "engine/render/UiRenderer.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/FontMetrics.h"
#include "engine/ui/Image.h"
#include "engine/ui/Renderer.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiScaler.h"
#include "tests/support/LogCapture.h"
#include "tests/support/UiTestKit.h"

using engine::Color;
using engine::Image;
using testing_support::AddRect;

namespace {

// Builds small UI trees, draws them into a texture and compares single pixels with colours worked
// out by hand. In the fixture, Box hangs coloured images in the tree, Render runs a world frame
// and then draws into the shared frame texture, and At reads it back. The renderer and frame live
// through a whole test, which lets the redraw test check what is drawn again after a change. Other
// tests read the counters in lastFrame(), which describe the latest drawing. Fills, tints, layers,
// scaling, text, the log band, text measuring and button states are covered.
struct Px {
    int r, g, b, a;
    friend bool operator==(const Px&, const Px&) = default;
};
// Lets a failed comparison print the four channel values instead of raw bytes.
std::ostream& operator<<(std::ostream& o, Px p) { return o << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")"; }

// A 200 by 100 screen, UI units are pixels; probes take screen coordinates from the lower-left,
// as the UI places things.
class UiRendererTest : public ::testing::Test {
protected:
    testing_support::UiWorld world{200, 100};
    engine::UiRenderer renderer;
    // Gets its size and pixels from the first Render, so At must not be called before that.
    engine::Texture2D frame;

    // Being const, it reads through the const pixels(); writable access would count as a change to
    // the frame. The coordinates are not checked against the frame's size.
    Px At(int x, int y) const {
        const auto& p = frame.pixels();
        // Rows are stored from the top and the probes count from the bottom, so y is flipped: on
        // the 100 high screen y 90 is row 9, and (10, 90) starts at byte (9 * 200 + 10) * 4 =
        // 7240.
        std::size_t i = (static_cast<std::size_t>(frame.height() - 1 - y) * frame.width() + x) * 4;
        return {p[i], p[i + 1], p[i + 2], p[i + 3]};
    }
    // The colour is also the tint of a sprite set later, so white shows the sprite's own colours.
    // The node keeps the component; callers only borrow the pointer.
    Image* Box(engine::Node* parent, const char* name, float x, float y, float w, float h, Color c) {
        auto* image = AddRect(parent, name, x, y, w, h)->GetNode().AddComponent<Image>();
        image->SetColor(c);
        return image;
    }
    // The world's frame comes first, so the drawing sees the tree after that frame's updates. The
    // renderer's result is dropped here; the redraw test needs it and makes both calls itself.
    void Render() {
        world.Frame();
        renderer.Render(frame);
    }
    // A two-pixel texture: red on the left, blue on the right.
    static std::shared_ptr<engine::Sprite> RedBlue() {
        auto t = std::make_shared<engine::Texture2D>(2, 1);
        const std::uint8_t px[8] = {255, 0, 0, 255, 0, 0, 255, 255};
        // The eight bytes fill the buffer exactly: 2 by 1 pixels of four channels.
        std::copy(px, px + 8, t->pixels().begin());
        return engine::Sprite::Create(t, {0, 0, 2, 1}, {0.5f, 0.5f});
    }
};

TEST_F(UiRendererTest, FilledImagesShowTheirFilledPartOfAnUnsqueezedPicture) {
    struct Case {
        const char* what;
        Image::FillMethod method;
        int origin;
        float amount;
        // The side probes sit at y 40 rather than 50 to stay clear of the edge of a half vertical
        // fill.
        Px left, right, top, bottom;  // at (10, 40), (90, 40), (10, 90), (10, 10) of a 100 by 100 box
    };
    // The empty frame is opaque black, so this is what shows where the image draws nothing.
    const Px red{255, 0, 0, 255}, blue{0, 0, 255, 255}, none{0, 0, 0, 255};
    // Origin 0 fills from the left or the bottom, origin 1 from the right or the top. The bottom
    // half keeps y 0 to 50, so the probes at y 40 and 10 hit the picture and the one at y 90 finds
    // black.
    const Case cases[] = {
        {"whole", Image::FillMethod::Horizontal, 0, 1, red, blue, red, red},
        {"left half", Image::FillMethod::Horizontal, 0, 0.5f, red, none, red, red},
        {"right half", Image::FillMethod::Horizontal, 1, 0.5f, none, blue, none, none},
        {"empty", Image::FillMethod::Horizontal, 0, 0, none, none, none, none},
        {"bottom half", Image::FillMethod::Vertical, 0, 0.5f, red, blue, none, red},
        {"top half", Image::FillMethod::Vertical, 1, 0.5f, none, none, red, none},
        {"radial fills draw whole", Image::FillMethod::Radial360, 0, 0.25f, red, blue, red, red},
    };
    Image* image = Box(world.root(), "bar", 0, 0, 100, 100, Color::White());
    image->SetSprite(RedBlue());
    image->SetType(Image::Type::Filled);
    // One image serves all the cases, so every case sets method, origin and amount, and nothing
    // carries over from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        image->SetFillMethod(c.method);
        image->SetFillOrigin(c.origin);
        image->SetFillAmount(c.amount);
        Render();
        EXPECT_EQ(At(10, 40), c.left);
        EXPECT_EQ(At(90, 40), c.right);
        EXPECT_EQ(At(10, 90), c.top);
        EXPECT_EQ(At(10, 10), c.bottom);
    }
}

TEST_F(UiRendererTest, TintAndGroupOpacityMultiply) {
    Image* image = Box(world.root(), "a", 0, 0, 100, 100, {1, 0.5f, 1, 1});
    image->SetSprite(RedBlue());
    Render();
    // The tint halves green only, and neither red nor blue has any, so the picture's colours come
    // through unchanged.
    EXPECT_EQ(At(10, 50), (Px{255, 0, 0, 255}));
    EXPECT_EQ(At(90, 50), (Px{0, 0, 255, 255}));

    image->SetSprite(nullptr);  // a plain colour
    auto* outer = world.root()->AddComponent<engine::CanvasGroup>();
    outer->SetAlpha(0.5f);
    Render();
    // Half opacity over black: 255 * 0.5 rounds to 128, and green, already halved by the tint,
    // gives 255 * 0.25, about 64. The frame itself stays opaque.
    EXPECT_EQ(At(50, 50), (Px{128, 64, 128, 255}));

    auto* inner = image->GetNode().AddComponent<engine::CanvasGroup>();
    inner->SetAlpha(0.5f);
    Render();
    // The two groups multiply to 0.25: 255 * 0.25 is about 64, and green ends at about 32.
    EXPECT_EQ(At(50, 50), (Px{64, 32, 64, 255}));
    // Only the inner group's own 0.5 counts now, so the values with a single group return.
    inner->SetIgnoreParentGroups(true);
    Render();
    EXPECT_EQ(At(50, 50), (Px{128, 64, 128, 255}));
    outer->SetAlpha(0);
    // The inner group has to listen to its parent again, or the outer alpha of 0 would not reach
    // the image.
    inner->SetIgnoreParentGroups(false);
    Render();
    EXPECT_EQ(At(50, 50), (Px{0, 0, 0, 255}));
}

TEST_F(UiRendererTest, LaterInTheHierarchyIsOnTopUnlessASortingLayerSaysOtherwise) {
    engine::UiRenderer::Options layers;
    // Listed from back to front.
    layers.sortingLayers = {"Background", "Default", "Top"};
    engine::UiRenderer sorted(layers);
    Image* first = Box(world.root(), "first", 0, 0, 100, 100, {1, 0, 0, 1});
    // Reaches 50 pixels past its parent, so it also overlaps the sibling that is added next.
    Box(&first->GetNode(), "firstChild", 50, 0, 100, 100, {0, 1, 0, 1});
    Box(world.root(), "second", 100, 0, 100, 100, {0, 0, 1, 1});
    // At x 75 the first box and its child overlap; at x 125 the child and the second box do. The
    // pair therefore shows both parent against child and subtree against sibling.
    auto probe = [&] {
        world.Frame();
        sorted.Render(frame);
        return std::make_pair(At(75, 50), At(125, 50));
    };
    // The child over its parent; the later sibling over the child.
    EXPECT_EQ(probe(), std::make_pair(Px{0, 255, 0, 255}, Px{0, 0, 255, 255}));
    // A renderer puts its node's subtree on a layer: "Top" goes over everything "Default".
    auto* sorting = first->GetNode().AddComponent<engine::Renderer>();
    sorting->SetSortingLayerName("Top");
    EXPECT_EQ(probe(), std::make_pair(Px{0, 255, 0, 255}, Px{0, 255, 0, 255}));
    // Within one layer the order counts; a lower one goes below.
    sorting->SetSortingLayerName("Default");
    // The second box has no Renderer and counts as order 0 on Default, so -1 puts the whole first
    // subtree under it; at x 75 the child still covers its parent.
    sorting->SetSortingOrder(-1);
    EXPECT_EQ(probe(), std::make_pair(Px{0, 255, 0, 255}, Px{0, 0, 255, 255}));
    sorting->SetSortingLayerName("Background");
    // The layer is compared before the order, so even a high order does not lift the subtree out
    // of Background.
    sorting->SetSortingOrder(5);
    // As the first sibling the cover would lie under everything by hierarchy alone; only its layer
    // can bring it to the front.
    Box(world.root(), "cover", 0, 0, 200, 100, {1, 1, 1, 1})->GetNode().SetSiblingIndex(0);
    EXPECT_EQ(probe().first, (Px{255, 255, 255, 255})) << "a background layer is under a Default node drawn before it";
}

TEST_F(UiRendererTest, TheScalersReferenceResolutionScalesTheWholeUi) {
    // A UI made for 100 by 50 on this 200 by 100 screen: every unit is two pixels.
    auto* scaler = world.root()->GetComponent<engine::UiScaler>();
    scaler->SetScaleMode(engine::UiScaler::ScaleMode::ScaleWithScreenSize);
    // Width and height give the same factor, 200 / 100 and 100 / 50, so it is 2 however the two
    // are weighed.
    scaler->SetReferenceResolution({100, 50});
    scaler->Apply();
    Box(world.root(), "box", 0, 0, 25, 25, {1, 1, 1, 1});  // from the root's lower-left corner
    Render();
    // The 25 units become 50 pixels: 49 is the last pixel inside on both axes, and 51 is just past
    // the edge.
    EXPECT_EQ(At(49, 49), (Px{255, 255, 255, 255}));
    EXPECT_EQ(At(51, 20), (Px{0, 0, 0, 255}));
    EXPECT_EQ(At(20, 51), (Px{0, 0, 0, 255}));
}

TEST_F(UiRendererTest, TextIsDrawnInItsColourAndCountsMissingGlyphs) {
    // Without a font there are no glyphs to count, so the test stops here.
    ASSERT_NE(renderer.font(), nullptr);
    auto* text = AddRect(world.root(), "label", 0, 0, 200, 100)->GetNode().AddComponent<engine::Text>();
    text->SetFontSize(40);
    text->SetAlignment(engine::TextAnchor::MiddleCenter);
    text->SetText("<color=#00ff00>中</color>");
    Render();
    int green = 0, other = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            Px p = At(x, y);
            // Smoothed edges blend green with black and stay free of red and blue. Dark ones, up
            // to 128, are counted in neither group.
            if (p.r != 0 || p.b != 0) ++other;
            else if (p.g > 128) ++green;
        }
    EXPECT_GT(green, 100) << "the glyph's strokes";
    EXPECT_EQ(other, 0) << "nothing but the green glyph and its green edges";
    EXPECT_EQ(renderer.lastFrame().texts, 1);
    EXPECT_EQ(renderer.lastFrame().missingGlyphs, 0);

    text->SetText("中\U000F0000");  // a private-use plane no font here covers
    Render();
    EXPECT_EQ(renderer.lastFrame().missingGlyphs, 1);
}

TEST_F(UiRendererTest, RunawayPlacementsAndSizesDrawNothingAndDoNotFault) {
    struct Case {
        const char* what;
        engine::Vector3 scale;
        int fontSize;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {{"not a number", {nan, nan, 1}, 20}, {"infinite", {inf, inf, 1}, 20},
                          {"a huge font", {1, 1, 1}, 1000000}, {"zero", {0, 0, 1}, 20}};
    Image* image = Box(world.root(), "box", 10, 10, 50, 50, {1, 1, 1, 1});
    // The label is a child of the box, so a bad scale on the box reaches the text as well as the
    // image.
    auto* text = AddRect(&image->GetNode(), "label", 0, 0, 50, 50)->GetNode().AddComponent<engine::Text>();
    text->SetText("中文 text");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        image->GetNode().SetLocalScale(c.scale);
        text->SetFontSize(c.fontSize);
        Render();
        // At scale 1 the box covers (30, 30) in white, so the black probe does not apply; this
        // case only asks that Render comes back.
        if (c.fontSize > 1000) continue;  // the box still draws; only the glyphs are refused
        EXPECT_EQ(At(30, 30), (Px{0, 0, 0, 255}));
    }
}

TEST_F(UiRendererTest, AnActiveLogViewerShowsItsLatestLinesInTheirLevelsColours) {
    testing_support::LogCapture quiet;
    // The node is created without a parent, apart from world.root(); the renderer shows the viewer
    // all the same.
    auto* viewer = engine::Node::Create("LogViewer")->AddComponent<engine::LogViewer>();
    // Searches the top 20 rows for pixels strong in red and green and weak in blue; white or grey
    // text has as much blue as red and is not counted.
    auto countYellow = [&] {
        int n = 0;
        for (int y = 80; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                if (Px p = At(x, y); p.r > 150 && p.g > 120 && p.b < 100) ++n;
        return n;
    };
    engine::Log::Warning("careful");
    Render();
    EXPECT_EQ(renderer.lastFrame().logLines, 1);
    EXPECT_GT(countYellow(), 20) << "a warning is drawn in yellow at the top";
    // Newer entries push older ones out, so with more entries than the viewer shows the warning
    // has no line left.
    for (int i = 0; i < 20; ++i) engine::Log::Info("line " + std::to_string(i));
    Render();
    EXPECT_EQ(renderer.lastFrame().logLines, static_cast<int>(engine::UiRenderer::kLogViewerLines));
    EXPECT_EQ(countYellow(), 0) << "the warning scrolled away";
    viewer->GetNode().SetActive(false);
    Render();
    EXPECT_EQ(renderer.lastFrame().logLines, 0);
}

// A frame drawn again after a change shows exactly what a fresh renderer draws of the same
// scene, and draws again no more than the changed area; an unchanged frame is left alone.
TEST_F(UiRendererTest, OnlyWhatChangedIsDrawnAgainAndTheFrameMatchesAWholeDrawing) {
    testing_support::LogCapture quiet;
    auto backdropTexture = std::make_shared<engine::Texture2D>(4, 4);
    // 37 is odd, so the 64 bytes all differ modulo 256, and a texel drawn from the wrong place
    // shows. Every fourth byte is an alpha, which makes the backdrop partly transparent too.
    for (std::size_t i = 0; i < backdropTexture->pixels().size(); ++i) backdropTexture->pixels()[i] = static_cast<std::uint8_t>(i * 37);
    Image* backdrop = Box(world.root(), "backdrop", 0, 0, 200, 100, Color::White());
    backdrop->SetSprite(engine::Sprite::Create(backdropTexture, {0, 0, 4, 4}, {0.5f, 0.5f}));
    Image* bar = Box(world.root(), "bar", 20, 10, 100, 8, {0, 1, 0, 1});
    bar->SetType(Image::Type::Filled);
    bar->SetFillMethod(Image::FillMethod::Horizontal);
    bar->SetFillAmount(0.2f);
    auto* label = AddRect(world.root(), "label", 130, 5, 60, 20)->GetNode().AddComponent<engine::Text>();
    label->SetText("20%");
    label->SetFontSize(12);
    // Half transparent on purpose: drawing it again without first restoring what lies beneath
    // would blend it twice and differ from a whole drawing.
    Image* badge = Box(world.root(), "badge", 150, 60, 30, 30, {1, 0, 0, 0.5f});
    auto* viewer = engine::Node::Create("LogViewer")->AddComponent<engine::LogViewer>();
    // Kept off until the last change, so the log band does not touch the areas measured before.
    viewer->GetNode().SetActive(false);

    struct Change {
        const char* what;
        std::function<void()> apply;
        // An upper limit for the redrawn area; 1 sets no limit, and 0 demands that nothing is
        // drawn.
        float mostRedrawn;  // share of the frame
    };
    // The changes add up in this order. The limits leave room: the bar grows by 40 by 8 pixels,
    // 320 of 20000 or 1.6%, the label's box is 6% of the frame and the badge 4.5%.
    const Change changes[] = {
        {"nothing", [] {}, 0},
        {"the bar moves", [&] { bar->SetFillAmount(0.6f); }, 0.1f},
        {"the percentage", [&] { label->SetText("60%"); }, 0.1f},
        {"a tint", [&] { badge->SetColor({0, 0, 1, 0.5f}); }, 0.15f},
        {"a node goes", [&] { badge->GetNode().SetActive(false); }, 1},
        {"a node comes back", [&] { badge->GetNode().SetActive(true); }, 1},
        {"a texture's pixels", [&] { backdropTexture->pixels()[0] ^= 0xFF; }, 1},
        {"a log entry of two lines", [&] {
             viewer->GetNode().SetActive(true);
             engine::Log::Warning("first line\nsecond line");
         }, 1},
    };
    // Draws the starting scene, so that the first case, which changes nothing, has a finished
    // frame to be compared with.
    Render();
    for (const Change& c : changes) {
        c.apply();
        world.Frame();
        const bool changed = renderer.Render(frame);
        // The expected result hangs on the case's name, so "nothing" must keep that exact text.
        EXPECT_EQ(changed, std::string(c.what) != "nothing") << c.what;
        EXPECT_LE(renderer.lastFrame().redrawn, c.mostRedrawn) << c.what;
        // A new renderer and an empty texture have no earlier frame to build on, so everything is
        // drawn. No world frame runs in between, so both renderers see the same scene.
        engine::UiRenderer fresh;
        engine::Texture2D whole;
        fresh.Render(whole);
        // Read through a const view: writable access counts as a change to the frame.
        EXPECT_TRUE(std::as_const(whole).pixels() == std::as_const(frame).pixels()) << c.what << ": the frame differs from a whole drawing";
        // The counts cover the whole scene, including images and texts outside the redrawn area.
        EXPECT_EQ(renderer.lastFrame().images, fresh.lastFrame().images) << c.what;
        EXPECT_EQ(renderer.lastFrame().texts, fresh.lastFrame().texts) << c.what;
    }
}

// Entries of several lines take as many lines of the band, and the band never reaches past the
// room it has, however tall the newest entry.
TEST_F(UiRendererTest, LogEntriesOfSeveralLinesStackWithoutOverlapInsideTheBand) {
    testing_support::LogCapture quiet;
    // Replaces the fixture's 200 by 100 screen with one tall enough for several log lines.
    engine::Screen::SetSize(400, 400);
    engine::Node::Create("LogViewer")->AddComponent<engine::LogViewer>();
    auto bandRows = [&] {  // rows from the top whose left edge shows the band's dark shade over red
        int rows = 0;
        // Walks down from the top row at x 2 and stops at the first row where the red is back at
        // 200 or more.
        for (int y = frame.height() - 1; y >= 0 && At(2, y).r < 200; --y) ++rows;
        return rows;
    };
    // The band only darkens what is behind it; over the black background its edge could not be
    // found.
    Box(world.root(), "red", 0, 0, 400, 400, {1, 0, 0, 1});
    engine::Log::Warning("one");
    Render();
    const int oneLine = bandRows();
    engine::Log::Warning("two\nlines");
    Render();
    const int threeLines = bandRows();
    EXPECT_GT(threeLines, oneLine + 1) << "the second entry's two lines take their own room";
    std::string tall;
    // Forty lines are more than the band has room for, which forces the entry to be cut.
    for (int i = 0; i < 40; ++i) tall += "line " + std::to_string(i) + "\n";
    engine::Log::Warning(tall);
    Render();
    // The counter goes by entries, not by rows of text, so one entry of many lines counts once.
    EXPECT_EQ(renderer.lastFrame().logLines, 1) << "the tall newest entry fills the band alone";
    // The limit is 300 of the 400 rows.
    EXPECT_LT(bandRows(), 400 * 3 / 4) << "the band stays its size";
}

TEST_F(UiRendererTest, LayoutMeasuresTextWithTheRenderersFontWhileItLives) {
    auto* text = AddRect(world.root(), "label", 0, 0, 200, 100)->GetNode().AddComponent<engine::Text>();
    text->SetFontSize(20);
    text->SetText("iiii");
    // The width given without a real font, used here to tell which of the two measures is in
    // force.
    const float estimate = engine::FontMetrics::Estimate("iiii", 20, true).width;
    EXPECT_NE(text->preferredWidth(), estimate) << "a narrow letter is narrower in a real font";
    // The preferred width is the plain sum of the advances, four times that of one i.
    EXPECT_FLOAT_EQ(text->preferredWidth(), renderer.font()->Advance(U'i', 20) * 4);
    {
        engine::UiRenderer::Options o;
        // This renderer leaves measuring alone, so neither creating nor destroying it may disturb
        // the fixture's renderer, which is still measuring.
        o.measureText = false;
        engine::UiRenderer noMeasure(o);
        EXPECT_FLOAT_EQ(text->preferredWidth(), renderer.font()->Advance(U'i', 20) * 4);
    }
}

// Uses no fixture, because the fixture's own renderer would live through the test and keep the
// real font in use.
TEST(UiRendererLifetime, TheEstimateComesBackWhenTheLastRendererGoes) {
    testing_support::UiWorld world;
    auto* text = AddRect(world.root(), "label", 0, 0, 200, 100)->GetNode().AddComponent<engine::Text>();
    text->SetFontSize(20);
    text->SetText("iiii");
    const float estimate = engine::FontMetrics::Estimate("iiii", 20, true).width;
    {
        auto first = std::make_unique<engine::UiRenderer>();
        {
            // Created and destroyed while the first one lives, so its end must not bring the
            // estimate back too early.
            engine::UiRenderer second;
        }
        EXPECT_NE(text->preferredWidth(), estimate) << "the first renderer still measures";
    }
    EXPECT_FLOAT_EQ(text->preferredWidth(), estimate);
}

// A button's looks land in the picture, input fed frame by frame as the player feeds the mouse:
// its target graphic's colour times the state's tint, the label over it untouched.
TEST_F(UiRendererTest, AButtonShowsItsStateLooksOnScreen) {
    Image* face = Box(world.root(), "button", 50, 30, 100, 40, {0.4f, 0.8f, 1, 1});
    auto* button = face->GetNode().AddComponent<engine::Button>();  // no target given: the node's own image
    // The normal colour keeps its default, which has to leave the face unchanged for the expected
    // values below.
    engine::ColorBlock looks;
    looks.highlightedColor = {1, 1, 0.5f, 1};
    looks.pressedColor = {0.5f, 0.5f, 0.5f, 1};
    looks.disabledColor = {1, 1, 1, 0.5f};
    button->SetColors(looks);
    int clicks = 0;
    button->onClick.AddListener([&] { ++clicks; });

    struct Step {
        const char* what;
        float x, y;
        bool pressed;
        bool interactable;
        Px middle;
    };
    // The face's colour times the tint, in bytes: 0.4 * 255 is 102 and 0.8 * 255 is 204.
    // Highlighting halves blue to 128; pressing halves all three channels.
    const Px normal{102, 204, 255, 255}, highlighted{102, 204, 128, 255}, pressed{51, 102, 128, 255};
    // Equal to the pressed pixel, because half opacity over black gives the same as half
    // brightness.
    const Px disabled{51, 102, 128, 255};  // half of the face over the black background
    // Each step builds on the button state left by the one before, so their order matters. The
    // point (180, 90) is off the face, which covers x 50 to 150 and y 30 to 70.
    const Step steps[] = {
        {"pointer away", 5, 5, false, true, normal},
        {"pointer over it", 100, 50, false, true, highlighted},
        {"pressed on it", 100, 50, true, true, pressed},
        {"held, moved off", 180, 90, true, true, normal},
        {"held, back on", 100, 50, true, true, pressed},
        {"released on it", 100, 50, false, true, highlighted},
        {"made not interactable", 100, 50, false, false, disabled},
        {"pressed while disabled", 100, 50, true, false, disabled},
        {"released while disabled", 100, 50, false, false, disabled},
        {"interactable again", 100, 50, false, true, highlighted},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Set before the mouse input, so the button meets this step's input already in its new
        // state.
        button->SetInteractable(step.interactable);
        world.Mouse(step.x, step.y, step.pressed);
        renderer.Render(frame);
        EXPECT_EQ(At(100, 50), step.middle);
    }
    // Leaving the button while held and coming back does not lose the click: the release on it
    // counts once, and the later press and release while disabled add nothing.
    EXPECT_EQ(clicks, 1) << "only the release while interactable clicks";
    EXPECT_EQ(face->color(), (Color{0.4f, 0.8f, 1, 1})) << "the look is a tint; the colour scripts and tweens set stays";
}

}  // namespace

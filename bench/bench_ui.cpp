// The hierarchy lookups, the camera search, the width measure and pointer routing, each against
// a hand-written loop over the same data in the same run.
#include <benchmark/benchmark.h>

#include <cctype>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Node.h"
#include "engine/core/Scene.h"
#include "engine/ui/Camera.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputFeed.h"
#include "engine/ui/UiScaler.h"
#include "framework/util/ExtendMethodsCore_Hierarchy.h"
#include "framework/util/FUtil.h"

namespace {

using engine::Node;
namespace X = framework::ExtendMethodsCore;

// ---- a tree of 10,000 nodes: 10 branches of 10 of 10 of 10, named "n<depth>_<i>"; the name
// searched for is the last node in pre-order, so every search walks the whole tree.

Node* g_tree = nullptr;
// Builds the tree once and keeps it in g_tree, so both search benchmarks, and repeated runs of
// each, walk the same nodes. The levels hold 10, 100, 1,000 and 10,000 nodes; Root and Target come
// on top.
Node* BuildTree() {
    if (g_tree) return g_tree;
    g_tree = Node::Create("Root");
    std::vector<Node*> level{g_tree};
    for (int depth = 0; depth < 4; ++depth) {
        std::vector<Node*> next;
        for (Node* parent : level)
            for (int i = 0; i < 10; ++i) next.push_back(Node::Create("n" + std::to_string(depth) + "_" + std::to_string(i), parent));
        level = std::move(next);
    }
    // Hung below the last node of the deepest level, which puts it behind all others in pre-order.
    Node::Create("Target", level.back());
    return g_tree;
}

// Compares the lengths first. The generated names have four characters and "target" has six, so in
// this tree they are rejected before a character is compared.
bool AsciiEqualsIgnoreCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // The casts matter: std::tolower is undefined for negative values, which a plain char can hold
    // for non-ASCII bytes.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Pre-order search: each child is tested before its own descendants, and the first match is passed
// straight up. The starting node itself is not tested, and it must not be null. The children keep
// ownership of the node returned.
Node* HandWalk(Node* node, const std::string& name) {
    for (const auto& child : node->children()) {
        if (AsciiEqualsIgnoreCase(child->name(), name)) return child.get();
        if (Node* found = HandWalk(child.get(), name)) return found;
    }
    return nullptr;
}

void BM_Find_Tree10000(benchmark::State& state) {
    Node* root = BuildTree();
    const std::string name = "target";
    for (auto _ : state) benchmark::DoNotOptimize(X::Find_(root, name));
}
BENCHMARK(BM_Find_Tree10000);

void BM_Baseline_HandWalkTree10000(benchmark::State& state) {
    Node* root = BuildTree();
    // The node is called "Target", so HandWalk reaches it only because its comparison ignores
    // case.
    const std::string name = "target";
    for (auto _ : state) benchmark::DoNotOptimize(HandWalk(root, name));
}
BENCHMARK(BM_Baseline_HandWalkTree10000);

// ---- GetComponent by a path of depth 6

Node* g_deep = nullptr;
// Makes a chain of six levels, each with five siblings created ahead of the node on the path, so a
// scan in child order passes five wrong names per level. The components sit on the last node,
// level5.
Node* BuildDeep() {
    if (g_deep) return g_deep;
    g_deep = Node::Create("Deep");
    Node* n = g_deep;
    for (int depth = 0; depth < 6; ++depth) {
        for (int i = 0; i < 5; ++i) Node::Create("sibling" + std::to_string(i), n);  // siblings before the path
        n = Node::Create("level" + std::to_string(depth), n);
    }
    n->AddComponent<engine::RectPlacement>();
    n->AddComponent<engine::Image>();
    return g_deep;
}

// Has to stay in step with the names made in BuildDeep and with the list in the hand-written
// baseline.
const char* const kPath = "level0/level1/level2/level3/level4/level5";

void BM_GetComponent_Path6(benchmark::State& state) {
    Node* root = BuildDeep();
    for (auto _ : state) benchmark::DoNotOptimize(X::GetComponent<engine::Image>(root, kPath));
}
BENCHMARK(BM_GetComponent_Path6);

void BM_Baseline_HandPath6(benchmark::State& state) {
    Node* root = BuildDeep();
    static const std::string names[] = {"level0", "level1", "level2", "level3", "level4", "level5"};
    for (auto _ : state) {
        Node* n = root;
        // Takes one path part per round. The result is not tested for null before the next round,
        // so BuildDeep must have made every level named here.
        for (const std::string& want : names) {
            Node* next = nullptr;
            for (const auto& child : n->children())
                if (child->name() == want) {
                    next = child.get();
                    break;
                }
            n = next;
        }
        engine::Image* image = nullptr;
        // The first component that casts to Image ends the loop; if none does, image is left null
        // by the last cast.
        for (engine::Component* c : n->GetAllComponents())
            if ((image = dynamic_cast<engine::Image*>(c))) break;
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_Baseline_HandPath6);

// ---- allocation-free searches

void BM_FindActivedCamera(benchmark::State& state) {
    // The benchmark library may call this function several times to settle the iteration count, so
    // the flag keeps the number of cameras at eight.
    static bool made = false;
    if (!made) {
        for (int i = 0; i < 8; ++i) Node::Create("cam" + std::to_string(i))->AddComponent<engine::Camera>();
        made = true;
    }
    // Read after the cameras are made, so their allocations stay out of the count.
    long before = g_allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(framework::FUtil::FindActivedCamera("cam7"));
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FindActivedCamera);

void BM_GetStringLength(benchmark::State& state) {
    // Mixes characters of one, three and four UTF-8 bytes, so the measure meets more than plain
    // ASCII.
    const std::string text = "Player 玩家名字 level 42 ✓ 😀 ok?";
    long before = g_allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(framework::FUtil::GetStringLength(text));
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_GetStringLength);

// ---- routing a pointer move through 2,000 raycast targets

struct Ui {
    // Doubles as the "already built" mark: BuildUi returns early once it is set.
    engine::EventSystem* events = nullptr;
    std::vector<engine::Rect> worldRects;  // the same rectangles, for the bare loop
};

// Builds the scene once for the three pointer benchmarks and records each tile's rectangle by hand
// next to the node. A change to the layout numbers has to be made in both places, or the bare loop
// tests other rectangles than the event system.
Ui& BuildUi() {
    static Ui ui;
    if (ui.events) return ui;
    engine::Screen::SetSize(2000, 1000);
    Node* root = Node::Create("UIRoot");
    root->AddComponent<engine::RectPlacement>();
    auto* scaler = root->AddComponent<engine::UiScaler>();
    scaler->SetScaleMode(engine::UiScaler::ScaleMode::ConstantPixelSize);
    scaler->Apply();
    // 2,000 small tiles in 50 rows of 40, in panels of 40 (one panel per row), none under (1990, 995).
    for (int row = 0; row < 50; ++row) {
        Node* panel = Node::Create("row" + std::to_string(row), root);
        auto* pr = panel->AddComponent<engine::RectPlacement>();
        // Anchors and pivot at zero, here and on the tiles, let positions be plain offsets from
        // the parent's corner.
        pr->SetAnchorMin({0, 0});
        pr->SetAnchorMax({0, 0});
        pr->SetPivot({0, 0});
        pr->SetSizeDelta({2000, 20});
        pr->SetAnchoredPosition({0, row * 20.0f});
        for (int col = 0; col < 40; ++col) {
            Node* tile = Node::Create("tile", panel);
            auto* r = tile->AddComponent<engine::RectPlacement>();
            r->SetAnchorMin({0, 0});
            r->SetAnchorMax({0, 0});
            r->SetPivot({0, 0});
            r->SetSizeDelta({40, 18});
            // A step of 49 leaves 9 units between tiles 40 wide. The last column covers x from
            // 1911 to 1951, so a pointer at x 1990 misses it.
            r->SetAnchoredPosition({col * 49.0f, 1});
            tile->AddComponent<engine::Image>();
            // The panel's offset plus the tile's own: row 49, column 39 gives x 1911 and y 981.
            ui.worldRects.push_back({col * 49.0f, row * 20.0f + 1, 40, 18});
        }
    }
    ui.events = Node::Create("EventSystem")->AddComponent<engine::EventSystem>();
    // Collected here because the routing benchmark calls only Process in its loop.
    ui.events->CollectTargets();
    return ui;
}

// Worst case: the pointer is over nothing, so every target is tested.
void BM_RoutePointerMove2000(benchmark::State& state) {
    Ui& ui = BuildUi();
    bool flip = false;
    for (auto _ : state) {
        // Alternates y between 995 and 996, so each iteration is a real move rather than a
        // repeated position.
        flip = !flip;
        engine::InputFeed::SetPointer(engine::InputFeed::kMouse, {1990, flip ? 995.0f : 996.0f}, false);
        ui.events->Process();
    }
}
BENCHMARK(BM_RoutePointerMove2000);

void BM_Baseline_BareRectLoop2000(benchmark::State& state) {
    Ui& ui = BuildUi();
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        engine::Vector2 p{1990, flip ? 995.0f : 996.0f};
        const engine::Rect* hit = nullptr;
        // Goes from the last rectangle to the first and stops at a hit. This pointer hits nothing,
        // so all 2,000 are tested.
        for (auto it = ui.worldRects.rbegin(); it != ui.worldRects.rend(); ++it)
            if (it->Contains(p)) {
                hit = &*it;
                break;
            }
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_Baseline_BareRectLoop2000);

// The once-per-frame collection the routing relies on (not part of a move), for the record.
void BM_CollectTargets2000(benchmark::State& state) {
    Ui& ui = BuildUi();
    for (auto _ : state) ui.events->CollectTargets();
}
BENCHMARK(BM_CollectTargets2000);

}  // namespace

BENCHMARK_MAIN();

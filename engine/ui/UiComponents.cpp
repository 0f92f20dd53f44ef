// Graphics, text, groups, buttons, renderers, cameras and the scaler, with their registrations.
#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Node.h"
#include "engine/text/Enum.h"
#include "engine/text/Utf.h"
#include "engine/ui/Button.h"
#include "engine/ui/Camera.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/FontMetrics.h"
#include "engine/ui/Image.h"
#include "engine/ui/Renderer.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiScaler.h"

namespace engine {

// ---- Graphic

RectPlacement* Graphic::rectPlacement() const { return node() ? node()->GetComponent<RectPlacement>() : nullptr; }

bool Graphic::HitsLocal(Vector2 local) const {
    // A graphic without a node or a rect placement is never hit.
    const RectPlacement* r = rectPlacement();
    return r && r->rect().Contains(local);
}

// ---- Image

void Image::SetFillAmount(float amount) {
    // NaN is caught first because clamp would hand it back unchanged: each of its comparisons is
    // false. It counts as an empty fill.
    fillAmount_ = std::isnan(amount) ? 0.0f : std::clamp(amount, 0.0f, 1.0f);
}

// The size is the sprite's rectangle in texture pixels, not divided by its pixels per unit;
// without a sprite the image asks for no room.
float Image::preferredWidth() const { return sprite_ ? sprite_->rect().width : 0; }
float Image::preferredHeight() const { return sprite_ ? sprite_->rect().height : 0; }

// ---- text

namespace {

// Length in bytes of a well-formed tag starting at s[i] == '<': "<name>", "<name=value>" or
// "</name>", where name is letters; 0 when it is not one.
std::size_t TagLength(std::string_view s, std::size_t i) {
    // j walks over the tag and ends on its '>', so the length is j - i + 1: 3 for "<b>", 4 for
    // "</b>", 9 for "<size=20>".
    std::size_t j = i + 1;
    if (j < s.size() && s[j] == '/') ++j;
    std::size_t nameStart = j;
    while (j < s.size() && ((s[j] >= 'a' && s[j] <= 'z') || (s[j] >= 'A' && s[j] <= 'Z'))) ++j;
    // No letter after the bracket, as in "<3" or "< b>", means plain text.
    if (j == nameStart) return 0;
    if (j < s.size() && s[j] == '=') {
        while (j < s.size() && s[j] != '>' && s[j] != '<') ++j;
    }
    // Reached with an unclosed tag, a second '<' inside the value, or a name with other characters
    // such as "<h1>". The 0 makes Estimate count the '<' as an ordinary character.
    if (j >= s.size() || s[j] != '>') return 0;
    return j - i + 1;
}

}  // namespace

namespace {
FontMetrics::Measurer& InstalledMeasurer() {
    // Built at the first call, so a measurer can be installed even while other files' static
    // objects are still being constructed.
    static FontMetrics::Measurer measurer;
    return measurer;
}
}  // namespace

// The measurer is shared by all texts of the process and replaces the last one; an empty one
// brings Estimate back.
void FontMetrics::SetMeasurer(Measurer measurer) { InstalledMeasurer() = std::move(measurer); }

FontMetrics::Size FontMetrics::Measure(std::string_view s, int fontSize, bool richText) {
    if (const Measurer& m = InstalledMeasurer()) return m(s, fontSize, richText);
    return Estimate(s, fontSize, richText);
}

// Adds up an advance per character, keeps the widest line and counts line breaks. There is no
// wrapping, so the rectangle's width plays no part. For "ab\nc" the width is two ASCII advances
// times the font size and the height is two lines.
FontMetrics::Size FontMetrics::Estimate(std::string_view s, int fontSize, bool richText) {
    Size size;
    // Empty text has no height at all, whereas a single line break already counts as two lines.
    if (s.empty() || fontSize <= 0) return size;
    float line = 0;
    int lines = 1;
    std::size_t pos = 0;
    while (pos < s.size()) {
        // A tag adds no width. When TagLength gives 0, control falls through and the '<' is
        // measured like other text.
        if (richText && s[pos] == '<')
            if (std::size_t n = TagLength(s, pos)) {
                pos += n;
                continue;
            }
        // DecodeUtf8 moves pos past the character; for plain text this is the loop's only step
        // forward.
        char32_t c = DecodeUtf8(s, pos);
        if (c == U'\n') {
            size.width = std::max(size.width, line);
            line = 0;
            ++lines;
            continue;
        }
        // Counted per code point in three classes. Everything from 0x80 up gets the wide advance,
        // an accented Latin letter as much as a Chinese character.
        line += fontSize * (c == U' ' ? kSpaceAdvance : c < 0x80 ? kAsciiAdvance : kWideAdvance);
    }
    // The last line has no break after it, so it is compared here.
    size.width = std::max(size.width, line);
    size.height = lines * kLineHeight * static_cast<float>(fontSize);
    return size;
}

// Width and height each run a full measurement; nothing is cached, so a change of text, size or
// rich-text switch needs no invalidation.
float TextBase::preferredWidth() const { return FontMetrics::Measure(text_, fontSize_, richText_).width; }
float TextBase::preferredHeight() const { return FontMetrics::Measure(text_, fontSize_, richText_).height; }

// ---- CanvasGroup

void CanvasGroup::SetAlpha(float a) { alpha_ = std::isnan(a) ? 0.0f : std::clamp(a, 0.0f, 1.0f); }

namespace {

// Calls f on each enabled group at and above the node, nearest first, until one ignores its parents.
template <class F>
void ForEachGroup(const Node& node, F&& f) {
    for (const Node* n = &node; n; n = n->parent()) {
        // Read only after the node's whole list: a group that ignores its parents cuts off the
        // nodes above, while other groups on its own node still count.
        bool stop = false;
        for (CanvasGroup* g : n->GetComponents<CanvasGroup>()) {
            // A disabled group neither takes part nor stops the walk, even if it ignores its
            // parents.
            if (!g->enabled()) continue;
            f(*g);
            stop = stop || g->ignoreParentGroups();
        }
        if (stop) return;
    }
}

}  // namespace

float CanvasGroup::EffectiveAlpha(const Node& node) {
    float a = 1;
    // Alphas multiply: 0.5 on the node and 0.5 on its parent give 0.25, or 0.5 if the nearer group
    // ignores its parents. With no group the result stays 1.
    ForEachGroup(node, [&](const CanvasGroup& g) { a *= g.alpha(); });
    return a;
}

bool CanvasGroup::IsInteractable(const Node& node) {
    bool on = true;
    // One group that is switched off is enough to make the answer false; with no group at all it
    // is true.
    ForEachGroup(node, [&](const CanvasGroup& g) { on = on && g.interactable(); });
    return on;
}

bool CanvasGroup::BlocksRaycasts(const Node& node) {
    bool on = true;
    ForEachGroup(node, [&](const CanvasGroup& g) { on = on && g.blocksRaycasts(); });
    return on;
}

// ---- Button

bool Button::IsInteractable() const {
    // interactable_ is only the button's own switch; an inactive node or a group above can still
    // overrule it.
    return interactable_ && isActiveAndEnabled() && CanvasGroup::IsInteractable(GetNode());
}

void Button::SetInteractable(bool on) {
    interactable_ = on;
    ApplyState();
}

Graphic* Button::targetGraphic() const {
    if (Graphic* g = targetGraphic_.Get()) return g;
    // With no target set, the button tints the graphic on its own node, unless that node is
    // already destroyed.
    return node() && !node()->IsDestroyed() ? node()->GetComponent<Graphic>() : nullptr;
}

void Button::SetTargetGraphic(Graphic* g) {
    targetGraphic_ = g;
    ApplyState();
}

void Button::SetTransition(Transition t) {
    transition_ = t;
    ApplyState();
}

void Button::SetColors(const ColorBlock& colors) {
    colors_ = colors;
    ApplyState();
}
// The pointer to member lets the four colour setters share one way to store and repaint. They
// exist apart from SetColors because the registration below binds each colour as its own field.
void Button::SetLook(Color ColorBlock::*look, Color c) {
    colors_.*look = c;
    ApplyState();
}
void Button::SetNormalColor(Color c) { SetLook(&ColorBlock::normalColor, c); }
void Button::SetHighlightedColor(Color c) { SetLook(&ColorBlock::highlightedColor, c); }
void Button::SetPressedColor(Color c) { SetLook(&ColorBlock::pressedColor, c); }
void Button::SetDisabledColor(Color c) { SetLook(&ColorBlock::disabledColor, c); }

Button::SelectionState Button::currentSelectionState() const {
    // The order of the tests is the priority: disabled hides a press, and a press hides the
    // highlight.
    if (!IsInteractable()) return SelectionState::Disabled;
    // Both flags are needed. Leaving with the button held shows the normal look, and coming back
    // shows the pressed one again, since OnPointerExit leaves pointerDown_ alone.
    if (pointerDown_ && pointerInside_) return SelectionState::Pressed;
    if (pointerInside_) return SelectionState::Highlighted;
    return SelectionState::Normal;
}

void Button::OnPointerClick(PointerEventData& e) {
    // Asked afresh at the click, so a group switched off since the last repaint still blocks it.
    if (e.button != PointerButton::Left || !IsInteractable()) return;
    onClick.Invoke();
}

void Button::OnPointerEnter(PointerEventData&) {
    // Tracked even while the button is not interactable, so the right look appears once it is.
    pointerInside_ = true;
    ApplyState();
}

void Button::OnPointerExit(PointerEventData&) {
    pointerInside_ = false;
    ApplyState();
}

void Button::OnPointerDown(PointerEventData& e) {
    if (e.button != PointerButton::Left) return;
    pointerDown_ = true;
    ApplyState();
}

void Button::OnPointerUp(PointerEventData& e) {
    if (e.button != PointerButton::Left) return;
    pointerDown_ = false;
    ApplyState();
}

void Button::OnDisable() {
    // A button that comes back later must not still look hovered or pressed from before it was
    // switched off.
    pointerInside_ = pointerDown_ = false;
    // ApplyState does nothing on an inactive button, so the tint has to be taken off here.
    ApplyTint(nullptr, Color::White());
}

void Button::ApplyTint(Graphic* g, Color tint) {
    // A graphic that stopped being the target (or a switched-off transition) loses the tint.
    Graphic* old = tinted_.Get();
    if (old && old != g) old->SetStateTint(Color::White());
    // Remembers which graphic really wears the tint. targetGraphic_ cannot tell: it may be unset,
    // with the node's own graphic in use, or already changed by SetTargetGraphic.
    tinted_ = g;
    if (g) g->SetStateTint(tint);
}

void Button::ApplyState() {
    // Off screen there is nothing to show; OnDisable gave the tint back.
    if (!node() || node()->IsDestroyed() || !isActiveAndEnabled()) return;
    Color tint = colors_.normalColor;
    switch (currentSelectionState()) {
        case SelectionState::Normal: break;
        case SelectionState::Highlighted: tint = colors_.highlightedColor; break;
        case SelectionState::Pressed: tint = colors_.pressedColor; break;
        case SelectionState::Disabled: tint = colors_.disabledColor; break;
    }
    // Without the colour transition the target is null, which makes ApplyTint set the last tinted
    // graphic back to white.
    ApplyTint(transition_ == Transition::ColorTint ? targetGraphic() : nullptr, tint);
}

// ---- Camera

namespace {
std::vector<Camera*>& EnabledCameras() {
    static auto* cameras = new std::vector<Camera*>;  // survives static teardown of late objects
    return *cameras;
}
}  // namespace

// The list holds bare pointers, so a camera must leave it before its memory goes, whether or not
// OnDisable ran. Erasing one that is not listed does nothing.
Camera::~Camera() { std::erase(EnabledCameras(), this); }

void Camera::OnEnable() {
    auto& all = EnabledCameras();
    // Keeps each camera in the list once; the order is that of enabling.
    if (std::find(all.begin(), all.end(), this) == all.end()) all.push_back(this);
}

void Camera::OnDisable() { std::erase(EnabledCameras(), this); }

std::size_t Camera::allCamerasCount() { return EnabledCameras().size(); }

std::size_t Camera::GetAllCameras(Camera** out, std::size_t capacity) {
    const auto& all = EnabledCameras();
    // Never writes past capacity and returns the number written, not the total: three cameras and
    // room for two give 2. allCamerasCount tells the room needed.
    std::size_t n = std::min(capacity, all.size());
    std::copy_n(all.begin(), n, out);
    return n;
}

// ---- Screen and UiScaler

namespace {
int gScreenWidth = 1280;
int gScreenHeight = 720;
}  // namespace

int Screen::width() { return gScreenWidth; }
int Screen::height() { return gScreenHeight; }
void Screen::SetSize(int width, int height) {
    // At least one pixel, so the scale and the sizes derived from it stay finite and positive.
    gScreenWidth = std::max(1, width);
    gScreenHeight = std::max(1, height);
}

float UiScaler::ScaleFactor(Vector2 screen) const {
    if (scaleMode_ == ScaleMode::ConstantPixelSize) return 1;
    // The logarithms below need positive ratios; an unusable size means no scaling.
    if (referenceResolution_.x <= 0 || referenceResolution_.y <= 0 || screen.x <= 0 || screen.y <= 0) return 1;
    float m = std::clamp(matchWidthOrHeight_, 0.0f, 1.0f);
    float logW = std::log2(screen.x / referenceResolution_.x);
    float logH = std::log2(screen.y / referenceResolution_.y);
    // Blending logarithms treats doubling and halving alike. For 1600 x 300 against 800 x 600 they
    // are 1 and -1: matching the width gives 2, the height 0.5, and halfway between gives exactly
    // 1.
    return std::exp2(logW + (logH - logW) * m);
}

void UiScaler::Apply() {
    RectPlacement* rect = GetNode().GetComponent<RectPlacement>();
    if (!rect) return;
    Vector2 screen{static_cast<float>(Screen::width()), static_cast<float>(Screen::height())};
    float k = ScaleFactor(screen);
    Node& n = GetNode();
    n.SetLocalScale({k, k, k});
    // This runs every frame, so the rect's values are written only when they differ.
    if (rect->anchorMin() != Vector2{0.5f, 0.5f}) rect->SetAnchorMin({0.5f, 0.5f});
    if (rect->anchorMax() != Vector2{0.5f, 0.5f}) rect->SetAnchorMax({0.5f, 0.5f});
    if (rect->pivot() != Vector2{0.5f, 0.5f}) rect->SetPivot({0.5f, 0.5f});
    // Dividing by the scale undoes it: 1280 x 720 against the default 800 x 600, matching the
    // width, gives k = 1.6 and a size of 800 x 450, which scales back to the full screen.
    Vector2 size{screen.x / k, screen.y / k};
    if (rect->sizeDelta() != size) rect->SetSizeDelta(size);
    // The pivot is the centre, so the root goes to the middle of the screen, 640, 360 for 1280 x
    // 720, and its lower-left corner lands on pixel 0, 0.
    n.SetPosition({screen.x * 0.5f, screen.y * 0.5f, 0});
}

// ---- registrations

namespace {

// These constants exist for the registering their initialisers do before main. Within one file
// they run from top to bottom, so Graphic and TextBase are registered before the types that name
// them as base.
const ComponentRegistration kGraphic =
    ComponentRegistry::Register<Graphic>("Graphic")
        .Field("color", &Graphic::SetColor)
        .Field("raycastTarget", &Graphic::SetRaycastTarget)
        .Method("SetColor", &Graphic::SetColor);

// A lambda, so that the enum names are registered ahead of the fields whose setters take those
// enums.
const ComponentRegistration kImage = [] {
    RegisterEnum<Image::Type>({{Image::Type::Simple, "Simple"}, {Image::Type::Sliced, "Sliced"},
                               {Image::Type::Tiled, "Tiled"}, {Image::Type::Filled, "Filled"}});
    RegisterEnum<Image::FillMethod>({{Image::FillMethod::Horizontal, "Horizontal"},
                                     {Image::FillMethod::Vertical, "Vertical"},
                                     {Image::FillMethod::Radial90, "Radial90"},
                                     {Image::FillMethod::Radial180, "Radial180"},
                                     {Image::FillMethod::Radial360, "Radial360"}});
    return ComponentRegistry::Register<Image, Graphic>("Image")
        .Field("type", &Image::SetType)
        .Field("fillMethod", &Image::SetFillMethod)
        .Field("fillOrigin", &Image::SetFillOrigin)
        .Field("fillClockwise", &Image::SetFillClockwise)
        .Field("fillAmount", &Image::SetFillAmount)
        .Field("preserveAspect", &Image::SetPreserveAspect)
        .Method("SetFillAmount", &Image::SetFillAmount);
}();

const ComponentRegistration kTextBase = [] {
    RegisterEnum<TextAnchor>({{TextAnchor::UpperLeft, "UpperLeft"}, {TextAnchor::UpperCenter, "UpperCenter"},
                              {TextAnchor::UpperRight, "UpperRight"}, {TextAnchor::MiddleLeft, "MiddleLeft"},
                              {TextAnchor::MiddleCenter, "MiddleCenter"}, {TextAnchor::MiddleRight, "MiddleRight"},
                              {TextAnchor::LowerLeft, "LowerLeft"}, {TextAnchor::LowerCenter, "LowerCenter"},
                              {TextAnchor::LowerRight, "LowerRight"}});
    RegisterEnum<VerticalWrapMode>({{VerticalWrapMode::Overflow, "Overflow"}, {VerticalWrapMode::Truncate, "Truncate"}});
    // Fields are bound to setters, not to members, so a loaded value meets the same rules as one
    // set in code: a negative font size becomes 0.
    return ComponentRegistry::Register<TextBase, Graphic>("TextBase")
        .Field("text", &TextBase::SetText)
        .Field("richText", &TextBase::SetRichText)
        .Field("fontSize", &TextBase::SetFontSize)
        .Field("alignment", &TextBase::SetAlignment)
        .Field("verticalOverflow", &TextBase::SetVerticalOverflow)
        .Field("font", &TextBase::SetFont)
        .Method("SetText", &TextBase::SetText);
}();
const ComponentRegistration kText = ComponentRegistry::Register<Text, TextBase>("Text");
const ComponentRegistration kRenderedText = ComponentRegistry::Register<RenderedText, TextBase>("RenderedText");

const ComponentRegistration kCanvasGroup =
    ComponentRegistry::Register<CanvasGroup>("CanvasGroup")
        .Field("alpha", &CanvasGroup::SetAlpha)
        .Field("interactable", &CanvasGroup::SetInteractable)
        .Field("blocksRaycasts", &CanvasGroup::SetBlocksRaycasts)
        .Field("ignoreParentGroups", &CanvasGroup::SetIgnoreParentGroups)
        .Method("SetAlpha", &CanvasGroup::SetAlpha);

const ComponentRegistration kButton = [] {
    RegisterEnum<Button::Transition>({{Button::Transition::None, "None"}, {Button::Transition::ColorTint, "ColorTint"}});
    // Every setter bound here also repaints the button, so a field written at run time shows at
    // once.
    return ComponentRegistry::Register<Button>("Button")
        .Field("interactable", &Button::SetInteractable)
        .Field("transition", &Button::SetTransition)
        .Field("normalColor", &Button::SetNormalColor)
        .Field("highlightedColor", &Button::SetHighlightedColor)
        .Field("pressedColor", &Button::SetPressedColor)
        .Field("disabledColor", &Button::SetDisabledColor)
        .Listeners("onClick", &Button::onClick)
        .Method("SetInteractable", &Button::SetInteractable);
}();

const ComponentRegistration kRenderer =
    ComponentRegistry::Register<Renderer>("Renderer")
        .Field("sortingLayerName", &Renderer::SetSortingLayerName)
        .Field("sortingOrder", &Renderer::SetSortingOrder);
const ComponentRegistration kSpriteRenderer =
    ComponentRegistry::Register<SpriteRenderer, Renderer>("SpriteRenderer")
        .Field("color", &SpriteRenderer::SetColor)
        .Field("flipX", &SpriteRenderer::SetFlipX)
        .Field("flipY", &SpriteRenderer::SetFlipY);

const ComponentRegistration kCamera =
    ComponentRegistry::Register<Camera>("Camera").Field("depth", &Camera::SetDepth).Field("cullingMask", &Camera::SetCullingMask);

const ComponentRegistration kScaler = [] {
    RegisterEnum<UiScaler::ScaleMode>({{UiScaler::ScaleMode::ConstantPixelSize, "ConstantPixelSize"},
                                       {UiScaler::ScaleMode::ScaleWithScreenSize, "ScaleWithScreenSize"}});
    // These setters only store; the next Apply, which runs each frame, puts the values to use.
    return ComponentRegistry::Register<UiScaler>("UiScaler")
        .Field("scaleMode", &UiScaler::SetScaleMode)
        .Field("referenceResolution", &UiScaler::SetReferenceResolution)
        .Field("matchWidthOrHeight", &UiScaler::SetMatchWidthOrHeight);
}();

}  // namespace

}  // namespace engine

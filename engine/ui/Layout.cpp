/*
 * Computes sizes for a subtree of UI nodes and then writes their rectangles, one axis at a time.
 * ForceRebuildLayoutImmediate lists the active nodes parents first; RunAxis walks that list
 * backwards so elements compute their sizes, then forwards so controllers set rectangles.
 * LayoutGroup sums or maximises its children's sizes into min_, preferred_ and flexible_, and
 * later reads them back to share out its real size, so the calculation must precede the placement
 * on each axis. Parents read children through LayoutUtility, and results land in RectPlacement.
 * Static registrations at the end expose the settings as named fields.
 */
#include "engine/ui/Layout.h"

#include <algorithm>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Node.h"
#include "engine/text/Enum.h"

#include <nlohmann/json.hpp>

namespace engine {

namespace {

template <class Get>
float LayoutProperty(const RectPlacement& rect, Get get) {
    // Starting from 0 drops the -1 that an element answers when it has no opinion, so the result
    // is never negative. A node with no enabled layout element yields 0.
    float best = 0;
    for (Component* c : rect.GetNode().GetAllComponents())
        if (auto* e = dynamic_cast<ILayoutElement*>(c); e && c->isActiveAndEnabled()) best = std::max(best, get(*e));
    return best;
}

}  // namespace

float LayoutUtility::GetMinSize(const RectPlacement& rect, int axis) {
    return LayoutProperty(rect, [axis](const ILayoutElement& e) { return axis == 0 ? e.minWidth() : e.minHeight(); });
}

float LayoutUtility::GetPreferredSize(const RectPlacement& rect, int axis) {
    float pref = LayoutProperty(rect, [axis](const ILayoutElement& e) {
        return axis == 0 ? e.preferredWidth() : e.preferredHeight();
    });
    // Raising the preferred size to the minimum keeps min <= preferred, which the clamp and the
    // interpolation in SetChildrenAlongAxis rely on.
    return std::max(pref, GetMinSize(rect, axis));
}

float LayoutUtility::GetFlexibleSize(const RectPlacement& rect, int axis) {
    return LayoutProperty(rect, [axis](const ILayoutElement& e) { return axis == 0 ? e.flexibleWidth() : e.flexibleHeight(); });
}

// ---- LayoutGroup

std::vector<RectPlacement*> LayoutGroup::Children() const {
    // Direct children only, in hierarchy order, which is also the order they are placed in.
    // Inactive children take up no room and no spacing.
    std::vector<RectPlacement*> out;
    for (auto& child : GetNode().children())
        if (!child->IsDestroyed() && child->activeSelf())
            if (auto* r = child->GetComponent<RectPlacement>()) out.push_back(r);
    return out;
}

void LayoutGroup::CalculateLayoutInputHorizontal() { CalcAlongAxis(0); }
void LayoutGroup::CalculateLayoutInputVertical() { CalcAlongAxis(1); }

namespace {

struct ChildSizes {
    float min = 0, preferred = 0, flexible = 0;
};

// One child's sizes as the group sees them. An uncontrolled child reports its current rectangle as
// both minimum and preferred, so it never shrinks; forced expansion gives it a flexible share of
// at least 1, which widens its slot but not the child itself.
ChildSizes SizesOf(const RectPlacement& child, int axis, bool control, bool forceExpand) {
    ChildSizes s;
    if (!control) {
        s.min = s.preferred = axis == 0 ? child.rect().width : child.rect().height;
    } else {
        s.min = LayoutUtility::GetMinSize(child, axis);
        s.preferred = LayoutUtility::GetPreferredSize(child, axis);
        s.flexible = LayoutUtility::GetFlexibleSize(child, axis);
    }
    if (forceExpand) s.flexible = std::max(s.flexible, 1.0f);
    return s;
}

// Puts a child's edge at `pos` from the parent's left (axis 0) or top (axis 1) edge, with `size`.
void PlaceChild(RectPlacement& child, int axis, float pos, float size) {
    // Anchors are collapsed onto the parent's left or top edge first, because with equal anchors
    // the size delta is the size itself. The other axis is left as it was. Unchanged values skip
    // their setters, each of which walks the whole subtree to keep positions.
    Vector2 amin = child.anchorMin(), amax = child.anchorMax();
    if (axis == 0) {
        amin.x = amax.x = 0;
    } else {
        amin.y = amax.y = 1;
    }
    if (amin != child.anchorMin()) child.SetAnchorMin(amin);
    if (amax != child.anchorMax()) child.SetAnchorMax(amax);
    Vector2 delta = child.sizeDelta();
    (axis == 0 ? delta.x : delta.y) = size;
    if (delta != child.sizeDelta()) child.SetSizeDelta(delta);
    Vector2 ap = child.anchoredPosition();
    // The anchored position locates the pivot, not the edge. With pos 10, size 40 and pivot 0.5, x
    // becomes 10 + 20 = 30; y becomes -10 - 20 = -30, negative because y grows upwards while pos
    // counts down from the top.
    if (axis == 0)
        ap.x = pos + size * child.pivot().x;
    else
        ap.y = -pos - size * (1 - child.pivot().y);
    child.SetAnchoredPosition(ap);
}

}  // namespace

void LayoutGroup::CalcAlongAxis(int axis) {
    float pad = axis == 0 ? padding.left + padding.right : padding.top + padding.bottom;
    bool control = axis == 0 ? childControlWidth : childControlHeight;
    bool expand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
    // True when the axis is the one the children are lined up on: vertical for a column,
    // horizontal for a row. Sizes add up along it; across it the largest child decides.
    bool along = (axis == 1) == vertical_;
    float totalMin = pad, totalPref = pad, totalFlex = 0;
    auto children = Children();
    for (RectPlacement* child : children) {
        ChildSizes s = SizesOf(*child, axis, control, expand);
        if (along) {
            totalMin += s.min + spacing;
            totalPref += s.preferred + spacing;
            totalFlex += s.flexible;
        } else {
            totalMin = std::max(s.min + pad, totalMin);
            totalPref = std::max(s.preferred + pad, totalPref);
            totalFlex = std::max(s.flexible, totalFlex);
        }
    }
    // The loop adds spacing after each child, so one is taken back. Three children of 20 with
    // spacing 5 and padding 10 give 10 + 75 - 5 = 80. Without children the total stays at the
    // padding.
    if (along && !children.empty()) {
        totalMin -= spacing;
        totalPref -= spacing;
    }
    min_[axis] = totalMin;
    preferred_[axis] = std::max(totalMin, totalPref);
    flexible_[axis] = totalFlex;
}

// Places the children using the totals CalcAlongAxis stored for this axis, so that must have run
// since the children last changed. The group's own rectangle must also be final, since its size is
// what gets divided.
void LayoutGroup::SetChildrenAlongAxis(int axis) {
    RectPlacement* own = GetNode().GetComponent<RectPlacement>();
    if (!own) return;
    float size = axis == 0 ? own->rect().width : own->rect().height;
    float pad = axis == 0 ? padding.left + padding.right : padding.top + padding.bottom;
    float lead = axis == 0 ? padding.left : padding.top;
    bool control = axis == 0 ? childControlWidth : childControlHeight;
    bool expand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
    bool along = (axis == 1) == vertical_;
    int anchor = static_cast<int>(childAlignment);
    // The alignment value is read as a cell in a grid three wide: the remainder gives the column,
    // the integer quotient the row. Value 5 gives 2 * 0.5 = 1 horizontally and 1 * 0.5 = 0.5
    // vertically.
    float alignment = axis == 0 ? (anchor % 3) * 0.5f : (anchor / 3) * 0.5f;
    // `required` excludes padding. With size 100, padding 10 on each side, required 40 and
    // alignment 0.5, the start is 10 + (100 - 40 - 20) * 0.5 = 30.
    auto startOffset = [&](float required) { return lead + (size - required - pad) * alignment; };

    auto children = Children();
    if (!along) {
        float inner = size - pad;
        for (RectPlacement* child : children) {
            ChildSizes s = SizesOf(*child, axis, control, expand);
            // A flexible child fills the inner size; any other stops at its preferred size, and
            // neither goes below its minimum. With inner 80, minimum 20 and preferred 50 the
            // result is 50, or 80 if flexible.
            float required = std::clamp(inner, s.min, s.flexible > 0 ? std::max(s.min, size) : s.preferred);
            float start = startOffset(required);
            if (control) {
                PlaceChild(*child, axis, start, required);
            } else {
                // An uncontrolled child keeps its size and is aligned inside the slot: a 40 wide
                // child in an 80 wide slot moves by 20 at alignment 0.5.
                float actual = axis == 0 ? child->rect().width : child->rect().height;
                PlaceChild(*child, axis, start + (required - actual) * alignment, actual);
            }
        }
        return;
    }
    float pos = lead;
    float flexMultiplier = 0;
    // Room beyond the preferred total goes to flexible children in proportion to their shares:
    // size 100, preferred 70 and a flexible total of 2 give 15 per unit. With no flexible child
    // the whole block is aligned instead; the padding is subtracted there because preferred_
    // includes it and startOffset removes it again.
    float surplus = size - preferred_[axis];
    if (surplus > 0) {
        if (flexible_[axis] == 0)
            pos = startOffset(preferred_[axis] - pad);
        else
            flexMultiplier = surplus / flexible_[axis];
    }
    // How far the children grow from minimum to preferred when room is short. Size 60 between a
    // minimum of 40 and a preferred 80 gives 0.5, so a child with 10 and 30 gets 20. Below the
    // minimum total it stays 0 and the children overflow. The test avoids dividing by zero.
    float minMaxLerp = 0;
    if (min_[axis] != preferred_[axis])
        minMaxLerp = std::clamp((size - min_[axis]) / (preferred_[axis] - min_[axis]), 0.0f, 1.0f);
    for (RectPlacement* child : children) {
        ChildSizes s = SizesOf(*child, axis, control, expand);
        float childSize = s.min + (s.preferred - s.min) * minMaxLerp + s.flexible * flexMultiplier;
        if (control) {
            PlaceChild(*child, axis, pos, childSize);
        } else {
            float actual = axis == 0 ? child->rect().width : child->rect().height;
            PlaceChild(*child, axis, pos + (childSize - actual) * alignment, actual);
        }
        // Advances by the slot, not by the child's actual size, so an uncontrolled child leaves
        // its unused room empty.
        pos += childSize + spacing;
    }
}

// ---- SizeFitter

void SizeFitter::Fit(int axis) {
    FitMode mode = axis == 0 ? horizontalFit : verticalFit;
    RectPlacement* rect = GetNode().GetComponent<RectPlacement>();
    if (mode == FitMode::Unconstrained || !rect) return;
    // Reads sizes computed earlier in the same axis pass, including those of a LayoutGroup on this
    // node, which is how a container shrinks or grows to its children.
    float size = mode == FitMode::MinSize ? LayoutUtility::GetMinSize(*rect, axis) : LayoutUtility::GetPreferredSize(*rect, axis);
    rect->SetSizeWithCurrentAnchors(axis == 0 ? Axis::Horizontal : Axis::Vertical, size);
}

// ---- LayoutRebuilder

namespace {

void CollectActive(Node& node, std::vector<Node*>& out) {
    // An inactive or destroyed node drops its whole subtree. Each node is added before its
    // children, the order RunAxis depends on in both directions.
    if (node.IsDestroyed() || !node.activeSelf()) return;
    out.push_back(&node);
    for (auto& child : node.children()) CollectActive(*child, out);
}

void RunAxis(const std::vector<Node*>& nodes, int axis) {
    // Sizes from the leaves up.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        for (Component* c : (*it)->GetAllComponents())
            if (auto* e = dynamic_cast<ILayoutElement*>(c); e && c->isActiveAndEnabled()) {
                if (axis == 0)
                    e->CalculateLayoutInputHorizontal();
                else
                    e->CalculateLayoutInputVertical();
            }
    // Rectangles from the top down: a node sizes itself before it places its children.
    for (Node* n : nodes) {
        auto comps = n->GetAllComponents();
        // Pass 0 runs the size fitters and pass 1 the other controllers, whatever the component
        // order on the node. A group placed before its fitter would otherwise divide the old size.
        for (int pass = 0; pass < 2; ++pass)
            for (Component* c : comps) {
                auto* ctl = dynamic_cast<ILayoutController*>(c);
                if (!ctl || !c->isActiveAndEnabled()) continue;
                bool self = dynamic_cast<SizeFitter*>(c) != nullptr;
                if (self != (pass == 0)) continue;
                if (axis == 0)
                    ctl->SetLayoutHorizontal();
                else
                    ctl->SetLayoutVertical();
            }
    }
}

}  // namespace

void LayoutRebuilder::ForceRebuildLayoutImmediate(RectPlacement* rect) {
    if (!rect || rect->IsDestroyed() || !rect->node()) return;
    std::vector<Node*> nodes;
    CollectActive(rect->GetNode(), nodes);
    RunAxis(nodes, 0);
    RunAxis(nodes, 1);
}

// ---- registrations

namespace {

// Declared ahead because the registration below refers to it.
bool ReadPadding(LayoutGroup& g, const nlohmann::json& j);

const ComponentRegistration kLayoutGroup = [] {
    return ComponentRegistry::Register<LayoutGroup>("LayoutGroup")
        .Field("spacing", &LayoutGroup::spacing)
        .Field("childAlignment", &LayoutGroup::childAlignment)
        .Field("childControlWidth", &LayoutGroup::childControlWidth)
        .Field("childControlHeight", &LayoutGroup::childControlHeight)
        .Field("childForceExpandWidth", &LayoutGroup::childForceExpandWidth)
        .Field("childForceExpandHeight", &LayoutGroup::childForceExpandHeight)
        .Field("padding", std::function<bool(LayoutGroup&, const nlohmann::json&)>(ReadPadding));
}();
// Objects in one source file are initialised in order of definition, so LayoutGroup is registered
// before these two name it.
const ComponentRegistration kHorizontal = ComponentRegistry::Register<HorizontalLayoutGroup, LayoutGroup>("HorizontalLayoutGroup");
const ComponentRegistration kVertical = ComponentRegistry::Register<VerticalLayoutGroup, LayoutGroup>("VerticalLayoutGroup");
const ComponentRegistration kFitter = [] {
    RegisterEnum<SizeFitter::FitMode>({{SizeFitter::FitMode::Unconstrained, "Unconstrained"},
                                       {SizeFitter::FitMode::MinSize, "MinSize"},
                                       {SizeFitter::FitMode::PreferredSize, "PreferredSize"}});
    return ComponentRegistry::Register<SizeFitter>("SizeFitter")
        .Field("horizontalFit", &SizeFitter::horizontalFit)
        .Field("verticalFit", &SizeFitter::verticalFit);
}();

// {"left": 1, "right": 2, "top": 3, "bottom": 4}, missing sides kept.
bool ReadPadding(LayoutGroup& g, const nlohmann::json& j) {
    if (!j.is_object()) return false;
    // Edits a copy, so an unknown key or a bad value returns false and leaves the group's padding
    // untouched, even if earlier sides were read.
    RectOffset p = g.padding;
    for (auto it = j.begin(); it != j.end(); ++it) {
        int* side = it.key() == "left" ? &p.left : it.key() == "right" ? &p.right : it.key() == "top" ? &p.top
                  : it.key() == "bottom" ? &p.bottom : nullptr;
        if (!side || !FieldFromJson(it.value(), *side)) return false;
    }
    g.padding = p;
    return true;
}

}  // namespace

}  // namespace engine

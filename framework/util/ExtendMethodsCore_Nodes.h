#pragma once
// Re-parenting, children and UI nodes: placing a node (or a fresh copy of it) under a parent by
// one of six rules, copying or moving all children, switching children on and off in bulk,
// remembering their active states in a 64-bit mask, destroying children, creating UI nodes and
// stretching a UI node over its parent. As with the hierarchy helpers, Node* is both the node
// and its placement. A move that would put a node under itself or its own descendant is refused
// (the node stays where it is and the result is null): such a cycle would hang every later walk.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/Export.h"
#include "engine/core/Math.h"
#include "engine/core/Node.h"
#include "engine/ui/RectPlacement.h"

namespace framework::ExtendMethodsCore {

using OptionalName = std::optional<std::string_view>;

// Under parent keeping local values; a node already under parent gets the identity placement.
TOMEVA_API engine::Node* AddTo(engine::Node* node, engine::Node* parent, bool clone = false, OptionalName name = {});
// Under parent, then the identity local placement in every case.
TOMEVA_API engine::Node* AddToLocal(engine::Node* node, engine::Node* parent, bool clone = false, OptionalName name = {});
// Detached, given this world position, rotation (Euler angles) and local scale, then under parent.
TOMEVA_API engine::Node* AddToWorld(engine::Node* node, engine::Node* parent, engine::Vector3 position,
                                    engine::Vector3 eulerAngles, engine::Vector3 scale, bool clone = false,
                                    OptionalName name = {});
// Under parent keeping the world placement.
TOMEVA_API engine::Node* AddToStay(engine::Node* node, engine::Node* parent, bool clone = false, OptionalName name = {});
// As AddToStay, then the local values the source had before the call.
TOMEVA_API engine::Node* AddToStayLocal(engine::Node* node, engine::Node* parent, bool clone = false,
                                        OptionalName name = {});
// Under parent at a sibling index (clamped: <= 0 first, beyond the end last).
TOMEVA_API engine::Node* AddToIndex(engine::Node* node, engine::Node* parent, int index, bool clone = false,
                                    OptionalName name = {}, bool worldPositionStays = false);

// positionType: 1 keeps the world placement; 2 keeps it and then writes back the local values
// the child had; anything else keeps the local values. A null dst means the top of the hierarchy.
TOMEVA_API void CopyChildren(engine::Node* src, engine::Node* dst, int positionType = 0, bool clearSrc = false);
TOMEVA_API void MoveChildren(engine::Node* src, engine::Node* dst, int positionType = 0);

// Bulk switches over the direct children. Exclusion lists hold child names; an absent exclude
// matches no child (every node has a name).
TOMEVA_API void SetChildrenActive(engine::Node* node, bool active);
TOMEVA_API void SetChildrenActive(engine::Node* node, bool active, char16_t prefix, bool withPrefix = true);
TOMEVA_API void SetChildrenActive(engine::Node* node, bool active, std::optional<std::string_view> exclude,
                                  bool showHideExclude = true, bool ignoreCase = true);
TOMEVA_API void SetChildrenActive(engine::Node* node, bool active, std::span<const std::string> excludes,
                                  bool showHideExclude = true, bool ignoreCase = true);

// Bit i (mod 64) for child i: not excluded and its own flag equals active.
TOMEVA_API std::uint64_t GetChildrenActiveStateMask(engine::Node* node, bool active = true,
                                                    std::span<const std::string> excludes = {},
                                                    bool ignoreCase = true);
TOMEVA_API void RestoreChildrenActiveState(engine::Node* node, std::uint64_t mask, bool active = true,
                                           std::span<const std::string> excludes = {},
                                           bool ignoreCase = true);

// Destroy children, last first: those passing the active test; those not named in excludes
// (deferred); the same at once.
TOMEVA_API void ClearChildren(engine::Node* root, bool includeInactive = false);
TOMEVA_API void ClearChildren(engine::Node* root, std::span<const std::string> excludes);
TOMEVA_API void ClearChildrenImmediate(engine::Node* root, std::span<const std::string> excludes);

// A new UI node under root (which must be a UI node), named name or "uiNode".
TOMEVA_API engine::RectPlacement* AddUINode(engine::Node* root, OptionalName name = {});
TOMEVA_API engine::RectPlacement* AddUINodeStrech(engine::Node* root, OptionalName name = {});
TOMEVA_API engine::RectPlacement* AddUINode(engine::Node* root, OptionalName name, engine::Vector2 anchorMin,
                                            engine::Vector2 anchorMax, engine::Vector2 pivot, engine::Vector2 offsetMin,
                                            engine::Vector2 offsetMax);
// Stretches a UI node over its parent.
TOMEVA_API void Strech(engine::Node* node);

}  // namespace framework::ExtendMethodsCore

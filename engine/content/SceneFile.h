#pragma once
// Scene files: a JSON object
//   {"name": "Main", "roots": [NODE, ...]}
// where NODE is
//   {"name": "Root", "active": true, "layer": 0, "position": [x, y, z], "rotation": [x, y, z] (Euler
//    degrees), "scale": [x, y, z], "components": [{"type": "Image", "fields": {"color": "#ff0000"}}],
//    "children": [NODE, ...]}
// Every member but "name" is optional. Component types and their fields are those of the
// ComponentRegistry. A listener field (an event) holds a list of listeners, each
//   {"target": "Root/Child" (node path), "type": "TweenScale", "method": "PlayForward", "argument": ...}
// calling a registered method of the first component of that type on the target node; they are
// bound after the whole tree is built and become the event's persistent listeners.
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "engine/Export.h"

namespace engine::content {

// Scene nodes nest at most this deep; each node level is two levels of JSON ("children" and the
// node), and a field's value may nest a few more.
inline constexpr int kMaxSceneNodeDepth = 256;
inline constexpr int kSceneJsonMaxDepth = 2 * kMaxSceneNodeDepth + 32;

// Reads a scene file's text into `doc`. False, with the reason in `*error` (when given), when it
// is not a JSON object or nests deeper than kSceneJsonMaxDepth.
TOMEVA_API bool ParseSceneText(std::string_view text, nlohmann::json& doc, std::string* error = nullptr);

// Checks a scene document without building anything: its shape, that every component type is
// registered and creatable, and that every field is registered. Empty when good, else the fault
// with the node path where it is.
TOMEVA_API std::string CheckSceneDocument(const nlohmann::json& doc);

// Replaces the open scenes with the document's node tree (nodes kept across scene changes stay).
// Checks first, so a bad document leaves the open scenes alone; returns the fault then. A field
// value that does not fit its field is logged as a warning and skipped. A scene the scene manager
// refuses (asked for while a scene is taken down), or one that a component opened while this one
// was built replaces, is not opened: the fault says so.
TOMEVA_API std::string LoadSceneDocument(const nlohmann::json& doc, const std::string& fallbackName);

}  // namespace engine::content

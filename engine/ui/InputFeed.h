#pragma once
#include <cstddef>
#include <vector>

#include "engine/Export.h"
#include "engine/core/Math.h"

namespace engine {

// The one way pointer input enters the engine. The player writes the mouse (and touches) here
// as they arrive; tests write positions and button states frame by frame. The input event
// system reads the states once per frame and works out presses, releases, moves and drags by
// comparing them with the previous frame.
class TOMEVA_API InputFeed {
public:
    struct Pointer {
        int id = 0;           // the mouse is -1, touches count from 0
        Vector2 position;     // screen pixels, origin at the lower left
        bool pressed = false; // the (primary) button or the finger is down
    };
    static constexpr int kMouse = -1;

    // Sets the state of a pointer (adds it the first time).
    static void SetPointer(int id, Vector2 position, bool pressed);
    // A touch that ended: it is seen released for one more frame, then it goes.
    static void RemovePointer(int id);
    static const std::vector<Pointer>& Pointers();
    // Forgets every pointer (tests).
    static void Clear();

private:
    friend class EventSystem;
    static void DropRemoved();  // after the event system read a frame
};

}  // namespace engine

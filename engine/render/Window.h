#pragma once
#include <memory>
#include <string>

#include "engine/Export.h"
#include "engine/core/Image.h"

namespace engine {

// A desktop window that shows frames drawn in software and feeds the mouse to the InputFeed.
// The window's size is the screen's: opening and resizing it set Screen's size, so a frame the
// renderer draws fills it pixel for pixel.
class TOMEVA_API Window {
public:
    // True when a display is there to open a window on (DISPLAY or WAYLAND_DISPLAY is set).
    static bool DisplayAvailable();
    // Opens a window of the screen's size; null (with a warning) when no window can be opened,
    // for example without a display or a video driver.
    static std::unique_ptr<Window> Open(const std::string& title);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Reads what happened since the last call: mouse moves and buttons go to the InputFeed,
    // at most one button change per call so that a quick click spans two frames; a resize sets
    // the screen's size; the close button, or the window destroyed by another X client, sets
    // closeRequested.
    void PumpEvents();
    bool closeRequested() const { return closeRequested_; }
    // Shows a frame (uploaded as a texture and stretched over the window).
    void Present(const Texture2D& frame);
    // True when the window lost what it showed (newly shown, uncovered, resized) since the last
    // Present, so an unchanged frame must be shown again.
    bool needsPresent() const { return needsPresent_; }

private:
    struct Impl;
    explicit Window(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    bool closeRequested_ = false;
    bool needsPresent_ = true;
};

}  // namespace engine

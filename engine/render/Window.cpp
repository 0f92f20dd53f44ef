#include "engine/render/Window.h"

#include <cstdlib>
#include <deque>
#include <string>

#include <SDL2/SDL.h>

#include "engine/core/Log.h"
#include "engine/ui/InputFeed.h"
#include "engine/ui/UiScaler.h"

namespace engine {

struct Window::Impl {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0, textureHeight = 0;
    // Mouse states not yet handed to the InputFeed, oldest first (window pixels, y down).
    struct Mouse {
        int x = 0, y = 0;
        bool pressed = false;
    };
    std::deque<Mouse> pending;
    Mouse fed;

    ~Impl() {
        if (texture) SDL_DestroyTexture(texture);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        // SDL's video stays initialised for the rest of the process: shutting it down unloads the
        // X libraries it opened, which buys nothing at the end of a run and leaves their
        // once-only allocations without a name in leak reports.
    }
};

bool Window::DisplayAvailable() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* v = std::getenv(name); v && *v) return true;
    return false;
}

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;

std::unique_ptr<Window> Window::Open(const std::string& title) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        Log::Warning(std::string("Window: no video (") + SDL_GetError() + ")");
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    // SDL falls back to drivers that show nothing when the display cannot be reached; a user who
    // wants one of them says so with SDL_VIDEODRIVER.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy") && !(asked && *asked)) {
        Log::Warning("Window: the display cannot be reached (SDL would draw off screen)");
        return nullptr;
    }
    impl->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, Screen::width(),
                                    Screen::height(), SDL_WINDOW_RESIZABLE);
    if (impl->window) impl->renderer = SDL_CreateRenderer(impl->window, -1, 0);
    if (!impl->window || !impl->renderer) {
        Log::Warning(std::string("Window: cannot open a window (") + SDL_GetError() + ")");
        return nullptr;
    }
    int w = 0, h = 0;
    SDL_GetWindowSize(impl->window, &w, &h);
    Screen::SetSize(w, h);
    return std::unique_ptr<Window>(new Window(std::move(impl)));
}

void Window::PumpEvents() {
    Impl& d = *impl_;
    Impl::Mouse last = d.pending.empty() ? d.fed : d.pending.back();
    for (SDL_Event e; SDL_PollEvent(&e);) {
        switch (e.type) {
            case SDL_QUIT:
                closeRequested_ = true;
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) closeRequested_ = true;
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) Screen::SetSize(e.window.data1, e.window.data2);
                break;
            case SDL_MOUSEMOTION:
                last.x = e.motion.x;
                last.y = e.motion.y;
                d.pending.push_back(last);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (e.button.button != SDL_BUTTON_LEFT) break;
                last.x = e.button.x;
                last.y = e.button.y;
                last.pressed = e.type == SDL_MOUSEBUTTONDOWN;
                d.pending.push_back(last);
                break;
            default:
                break;
        }
    }
    // Moves up to and including the next button change; the rest waits for the next frame.
    bool any = false;
    while (!d.pending.empty()) {
        Impl::Mouse m = d.pending.front();
        d.pending.pop_front();
        bool changed = m.pressed != d.fed.pressed;
        d.fed = m;
        any = true;
        if (changed) break;
    }
    if (any)
        InputFeed::SetPointer(InputFeed::kMouse,
                              {static_cast<float>(d.fed.x) + 0.5f, static_cast<float>(Screen::height() - d.fed.y) - 0.5f},
                              d.fed.pressed);
}

void Window::Present(const Texture2D& frame) {
    Impl& d = *impl_;
    if (!d.texture || d.textureWidth != frame.width() || d.textureHeight != frame.height()) {
        if (d.texture) SDL_DestroyTexture(d.texture);
        d.texture = SDL_CreateTexture(d.renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, frame.width(),
                                      frame.height());
        d.textureWidth = frame.width();
        d.textureHeight = frame.height();
        if (!d.texture) {
            Log::Warning(std::string("Window: cannot make a texture (") + SDL_GetError() + ")");
            return;
        }
    }
    SDL_UpdateTexture(d.texture, nullptr, frame.pixels().data(), frame.width() * 4);
    SDL_RenderClear(d.renderer);
    SDL_RenderCopy(d.renderer, d.texture, nullptr, nullptr);
    SDL_RenderPresent(d.renderer);
}

}  // namespace engine

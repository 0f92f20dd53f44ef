#include "engine/render/Window.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <string>

#include <SDL2/SDL.h>

#include "engine/core/Log.h"
#include "engine/ui/InputFeed.h"
#include "engine/ui/UiScaler.h"

namespace engine {

namespace {

// The SDL2 calls a window needs, looked up in the shared library at run time: SDL2 is optional,
// and a machine without it runs the player headless.
struct Sdl {
    decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
    decltype(&SDL_GetError) GetError = nullptr;
    decltype(&SDL_GetCurrentVideoDriver) GetCurrentVideoDriver = nullptr;
    decltype(&SDL_CreateWindow) CreateWindow = nullptr;
    decltype(&SDL_GetWindowSize) GetWindowSize = nullptr;
    decltype(&SDL_DestroyWindow) DestroyWindow = nullptr;
    decltype(&SDL_CreateRenderer) CreateRenderer = nullptr;
    decltype(&SDL_DestroyRenderer) DestroyRenderer = nullptr;
    decltype(&SDL_CreateTexture) CreateTexture = nullptr;
    decltype(&SDL_DestroyTexture) DestroyTexture = nullptr;
    decltype(&SDL_UpdateTexture) UpdateTexture = nullptr;
    decltype(&SDL_RenderClear) RenderClear = nullptr;
    decltype(&SDL_RenderCopy) RenderCopy = nullptr;
    decltype(&SDL_RenderPresent) RenderPresent = nullptr;
    decltype(&SDL_PollEvent) PollEvent = nullptr;
    std::string loadError;  // empty when every call was found
};

template <class F>
bool Find(void* lib, const char* name, F& fn) {
    fn = reinterpret_cast<F>(dlsym(lib, name));
    return fn != nullptr;
}

// Loaded once and kept for the whole process.
const Sdl& LoadSdl() {
    static const Sdl sdl = [] {
        Sdl s;
        void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
        if (!lib) {
            const char* e = dlerror();
            s.loadError = std::string("SDL2 is not installed (") + (e ? e : "no libSDL2-2.0.so.0") + ")";
            return s;
        }
        bool ok = Find(lib, "SDL_InitSubSystem", s.InitSubSystem) && Find(lib, "SDL_GetError", s.GetError) &&
                  Find(lib, "SDL_GetCurrentVideoDriver", s.GetCurrentVideoDriver) &&
                  Find(lib, "SDL_CreateWindow", s.CreateWindow) && Find(lib, "SDL_GetWindowSize", s.GetWindowSize) &&
                  Find(lib, "SDL_DestroyWindow", s.DestroyWindow) && Find(lib, "SDL_CreateRenderer", s.CreateRenderer) &&
                  Find(lib, "SDL_DestroyRenderer", s.DestroyRenderer) && Find(lib, "SDL_CreateTexture", s.CreateTexture) &&
                  Find(lib, "SDL_DestroyTexture", s.DestroyTexture) && Find(lib, "SDL_UpdateTexture", s.UpdateTexture) &&
                  Find(lib, "SDL_RenderClear", s.RenderClear) && Find(lib, "SDL_RenderCopy", s.RenderCopy) &&
                  Find(lib, "SDL_RenderPresent", s.RenderPresent) && Find(lib, "SDL_PollEvent", s.PollEvent);
        if (!ok) {
            s = Sdl{};
            s.loadError = "the installed SDL2 lacks its window calls";
        }
        return s;
    }();
    return sdl;
}

// X reports a window that another client destroyed as an error on the next call that names it;
// Xlib's default answer to any error is to end the process. The window's errors mean "the window
// is gone", which the player handles as the window closing; any other error goes to the handler
// that was there before. Xlib's own types are spelt out here so that no X header is needed.
struct XErrorEventView {
    int type;
    void* display;
    unsigned long resourceid;
    unsigned long serial;
    unsigned char error_code;
    unsigned char request_code;
    unsigned char minor_code;
};
using XErrorHandlerFn = int (*)(void*, XErrorEventView*);
constexpr unsigned char kBadWindow = 3, kBadDrawable = 9;
std::atomic<bool> g_windowGone{false};
XErrorHandlerFn g_previousXHandler = nullptr;

int OnXError(void* display, XErrorEventView* e) {
    if (e->error_code == kBadWindow || e->error_code == kBadDrawable) {
        g_windowGone = true;
        return 0;
    }
    return g_previousXHandler ? g_previousXHandler(display, e) : 0;
}

// Installs OnXError once SDL has opened its X connection (SDL's video driver may be another).
void WatchForAWindowDestroyedElsewhere(const char* driver) {
    if (!driver || std::string(driver) != "x11") return;
    static bool installed = false;
    if (installed) return;
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!x11) return;
    using SetHandler = XErrorHandlerFn (*)(XErrorHandlerFn);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(x11, "XSetErrorHandler"))) {
        g_previousXHandler = set(&OnXError);
        installed = true;
    }
}

}  // namespace

struct Window::Impl {
    const Sdl& sdl = LoadSdl();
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
        if (texture) sdl.DestroyTexture(texture);
        if (renderer) sdl.DestroyRenderer(renderer);
        if (window) sdl.DestroyWindow(window);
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
    const Sdl& sdl = LoadSdl();
    if (!sdl.loadError.empty()) {
        Log::Warning("Window: " + sdl.loadError);
        return nullptr;
    }
    // The software renderer's window surface would otherwise be backed by a GL texture (a GPU
    // context for a copy, which some drivers crash in when another client destroys the window);
    // X's own image calls show it. A user who wants otherwise sets the variable.
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    if (sdl.InitSubSystem(SDL_INIT_VIDEO) != 0) {
        Log::Warning(std::string("Window: no video (") + sdl.GetError() + ")");
        return nullptr;
    }
    // SDL falls back to drivers that show nothing when the display cannot be reached; a user who
    // wants one of them says so with SDL_VIDEODRIVER.
    const char* current = sdl.GetCurrentVideoDriver();
    const std::string driver = current ? current : "";
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy") && !(asked && *asked)) {
        Log::Warning("Window: the display cannot be reached (SDL would draw off screen)");
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->window = sdl.CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, Screen::width(),
                                    Screen::height(), SDL_WINDOW_RESIZABLE);
    // The frame is drawn in software already; SDL's software renderer only copies it to the window
    // (a GL one adds a GPU context, and some drivers crash when another client destroys the window).
    if (impl->window) impl->renderer = sdl.CreateRenderer(impl->window, -1, SDL_RENDERER_SOFTWARE);
    if (!impl->window || !impl->renderer) {
        Log::Warning(std::string("Window: cannot open a window (") + sdl.GetError() + ")");
        return nullptr;
    }
    WatchForAWindowDestroyedElsewhere(sdl.GetCurrentVideoDriver());
    g_windowGone = false;
    int w = 0, h = 0;
    sdl.GetWindowSize(impl->window, &w, &h);
    Screen::SetSize(w, h);
    return std::unique_ptr<Window>(new Window(std::move(impl)));
}

void Window::PumpEvents() {
    Impl& d = *impl_;
    Impl::Mouse last = d.pending.empty() ? d.fed : d.pending.back();
    for (SDL_Event e; d.sdl.PollEvent(&e);) {
        switch (e.type) {
            case SDL_QUIT:
                closeRequested_ = true;
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) closeRequested_ = true;
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) Screen::SetSize(e.window.data1, e.window.data2);
                // Uncovered or resized: what it showed is gone until a frame is shown again.
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                    e.window.event == SDL_WINDOWEVENT_SHOWN || e.window.event == SDL_WINDOWEVENT_RESTORED)
                    needsPresent_ = true;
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
    if (g_windowGone) closeRequested_ = true;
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
    needsPresent_ = false;
    if (!d.texture || d.textureWidth != frame.width() || d.textureHeight != frame.height()) {
        if (d.texture) d.sdl.DestroyTexture(d.texture);
        d.texture = d.sdl.CreateTexture(d.renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, frame.width(),
                                      frame.height());
        d.textureWidth = frame.width();
        d.textureHeight = frame.height();
        if (!d.texture) {
            Log::Warning(std::string("Window: cannot make a texture (") + d.sdl.GetError() + ")");
            return;
        }
    }
    d.sdl.UpdateTexture(d.texture, nullptr, frame.pixels().data(), frame.width() * 4);
    d.sdl.RenderClear(d.renderer);
    d.sdl.RenderCopy(d.renderer, d.texture, nullptr, nullptr);
    d.sdl.RenderPresent(d.renderer);
}

}  // namespace engine

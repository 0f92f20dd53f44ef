// The desktop player. Until the boot path lands it shows the engine core at work: it creates the
// boot controller, schedules delayed callbacks on both clocks and runs the frame loop.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/Application.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "framework/boot/Main.h"
#include "framework/events/DelayEvents.h"
#include "framework/util/DebugLogger.h"

namespace {

void Usage() {
    std::puts("usage: tomeva-player [--quit-after SECONDS] [--help]");
}

}  // namespace

int main(int argc, char** argv) {
    double quitAfter = 1.5;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        } else if (arg == "--quit-after" && i + 1 < argc) {
            quitAfter = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "tomeva-player: unknown option '%s'\n", arg.c_str());
            Usage();
            return 2;
        }
    }

    using namespace framework;
    engine::Application::SetTargetFrameRate(30);
    DebugLogger::IsLogger = true;
    engine::Node* boot = engine::Node::Create("Main");
    Main* main = boot->AddComponent<Main>();
    int frames = 0;
    main->onUpdate = [&frames] { ++frames; };

    DebugLogger::Log("tomeva-player: engine core running at ", engine::Application::targetFrameRate(), " fps");
    DelayEvents::Add([] { DebugLogger::Log("routine event after 0.5 s of game time, t=", engine::Time::time()); }, 0.5);
    DelayEvents::Add([] { DebugLogger::Log("logic-update event after 1 s, t=", engine::Time::time()); }, 1.0, true);
    DelayEvents::Add([] { engine::Application::Quit(0); }, quitAfter, true, "quit", true);

    engine::FrameLoop::Run();
    DebugLogger::Log("tomeva-player: ", frames, " frames, quitting");
    engine::SceneManager::Reset();
    return engine::Application::exitCode();
}

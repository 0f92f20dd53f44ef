#include "engine/core/Log.h"

int main() {
    engine::Log::Info("tomeva-player: the engine core is starting");
    return 0;
}

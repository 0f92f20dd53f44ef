#pragma once
#include <cstdint>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Task.h"

namespace sample {

// The sample game: started once by either entry point, it takes the launcher through the stages
// that belong to the game, removes it, opens its first scene, loads its texture and sound, and
// then runs until the player quits. Lives on a node kept across scene changes.
class SampleGame : public engine::Component {
public:
    // Creates the game's node the first time; later calls (a second entry) do nothing.
    static void Launch(const std::string& startedBy);

    std::string TypeName() const override { return "SampleGame"; }

protected:
    void Start() override;
    void Update() override { ++frames_; }

private:
    engine::Task<void> Run();
    // On a cached start: asks the server for newer content and stages it for the next start.
    engine::Task<void> UpdateInBackground();
    std::int64_t frames_ = 0;
    bool cachedStart_ = false;
};

}  // namespace sample

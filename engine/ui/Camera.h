#pragma once
#include <cstddef>

#include "engine/Export.h"
#include "engine/core/Component.h"

namespace engine {

// A camera. Its name is its node's name; it counts as enabled while it is enabled and its node
// is active. The enabled cameras are listed in the order they became enabled.
class TOMEVA_API Camera : public Component {
public:
    ~Camera() override;
    float depth() const { return depth_; }
    void SetDepth(float d) { depth_ = d; }
    int cullingMask() const { return cullingMask_; }
    void SetCullingMask(int mask) { cullingMask_ = mask; }

    static std::size_t allCamerasCount();
    // Writes up to `capacity` enabled cameras into `out` and returns how many it wrote.
    // Allocates nothing.
    static std::size_t GetAllCameras(Camera** out, std::size_t capacity);

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    float depth_ = 0;
    int cullingMask_ = -1;
};

}  // namespace engine

#pragma once
#include <cstddef>
#include <vector>

namespace engine {

struct Keyframe {
    float time = 0;
    float value = 0;
};

// A curve through keyframes ordered by time, read by linear interpolation and held at both ends.
struct AnimationCurve {
    std::vector<Keyframe> keys;

    int length() const { return static_cast<int>(keys.size()); }

    float Evaluate(float time) const {
        if (keys.empty()) return 0;
        if (time <= keys.front().time) return keys.front().value;
        for (std::size_t i = 1; i < keys.size(); ++i) {
            if (time <= keys[i].time) {
                const Keyframe& a = keys[i - 1];
                const Keyframe& b = keys[i];
                float span = b.time - a.time;
                return span > 0 ? a.value + (b.value - a.value) * ((time - a.time) / span) : b.value;
            }
        }
        return keys.back().value;
    }
};

}  // namespace engine

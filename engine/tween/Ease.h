#pragma once
#include <cstdint>

#include "engine/Export.h"
#include "engine/core/AnimationCurve.h"

namespace engine {

// Ease codes, numbered as scenes store them: 0 unset, 1 linear, then in, out and in-out of each
// family, then the four flash eases.
enum class Ease : std::uint8_t {
    Unset = 0,
    Linear = 1,
    InSine, OutSine, InOutSine,
    InQuad, OutQuad, InOutQuad,
    InCubic, OutCubic, InOutCubic,
    InQuart, OutQuart, InOutQuart,
    InQuint, OutQuint, InOutQuint,
    InExpo, OutExpo, InOutExpo,
    InCirc, OutCirc, InOutCirc,
    InElastic, OutElastic, InOutElastic,
    InBack, OutBack, InOutBack,
    InBounce, OutBounce, InOutBounce,
    Flash, InFlash, OutFlash, InOutFlash,
};

// Shape parameters of the eases that have them. The defaults are the usual constants of the
// published (Penner) equations.
struct EaseParams {
    float overshoot = 1.70158f;  // back eases
    float amplitude = 1;         // elastic eases; below 1 counts as 1
    float period = 0;            // elastic eases, as a fraction of the duration; 0: 0.3 (0.45 in-out)
    int flashes = 5;             // flash eases: number of sweeps between the two values; at least 1
};

// Eased progress for normalised time t in [0, 1] (clamped; NaN reads as 0). Every ease gives 0 at
// t = 0; at t = 1 every ease gives 1 except the flash eases with an even number of sweeps.
//
// The flash eases are this engine's own: the value sweeps back and forth between the two ends
// `flashes` times, linearly within each sweep. Sweep k (0-based) runs from the start to the end
// when k is even and back when k is odd, so an odd count ends on the end value. `Flash` spaces the
// sweeps evenly in time; `InFlash` runs them on quadratic-in time (they start slow and speed
// up), `OutFlash` on quadratic-out time (they slow down), `InOutFlash` on quadratic in-out time.
// Formally: Flash(t) = tri(flashes * t), tri(x) = x - 2k for x in [2k, 2k+1], 2k + 2 - x for
// x in [2k+1, 2k+2]; InFlash(t) = Flash(t^2), OutFlash(t) = Flash(1 - (1-t)^2),
// InOutFlash(t) = Flash(InOutQuad(t)).
TOMEVA_API float EaseValue(Ease ease, float t, const EaseParams& params = {});

// True for the codes of the table above; other numbers read as linear where an ease is applied.
TOMEVA_API bool IsKnownEase(int code);

}  // namespace engine

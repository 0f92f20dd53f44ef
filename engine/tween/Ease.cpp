/*
 * Maps a progress value to its eased value along a chosen curve. EaseValue limits the input to
 * 0..1 and then picks the formula, with helpers for the bounce, elastic and flash families. The
 * parameters matter only to the back, elastic and flash curves. Nothing is stored between calls,
 * so a result depends on the arguments alone. Back and elastic curves can leave 0..1 on the way.
 */
#include "engine/tween/Ease.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Four parabolas of equal steepness, each moved to its own centre. Since n equals d squared, the
// first reaches 1 at 1/d; the second starts there at 0.25 + 0.75 = 1, so the arcs join without a
// jump.
float OutBounce(float t) {
    constexpr float n = 7.5625f, d = 2.75f;
    if (t < 1 / d) return n * t * t;
    if (t < 2 / d) return t -= 1.5f / d, n * t * t + 0.75f;
    if (t < 2.5f / d) return t -= 2.25f / d, n * t * t + 0.9375f;
    return t -= 2.625f / d, n * t * t + 0.984375f;
}

// Penner's elastic shift: with an amplitude not above the change the wave starts a quarter period in.
float ElasticShift(float a, float p) { return a <= 1 ? p / 4 : p / (2 * kPi) * std::asin(1 / a); }

// Rises from 0 to 1 and falls back with period 2: for 2.5, k is 1, r is 0.5 and the result 0.5.
float Triangle(float x) {
    float k = std::floor(x / 2);
    float r = x - 2 * k;  // 0 .. 2
    return r <= 1 ? r : 2 - r;
}

// The end value depends on parity: three flashes finish at 1, four at 0. Counts below one act as
// one, a plain ramp.
float FlashOf(float t, int flashes) { return Triangle(static_cast<float>(std::max(1, flashes)) * t); }

float InOutQuad(float t) { return t < 0.5f ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t); }

}  // namespace

bool IsKnownEase(int code) { return code >= 0 && code <= static_cast<int>(Ease::InOutFlash); }

float EaseValue(Ease ease, float t, const EaseParams& params) {
    if (!(t > 0)) t = 0;  // also NaN
    if (t > 1) t = 1;
    const float s = params.overshoot;
    // Keeps 1 / a within asin's domain in ElasticShift.
    const float a = std::max(1.0f, params.amplitude);
    switch (ease) {
        case Ease::Unset:
        case Ease::Linear: return t;
        case Ease::InSine: return 1 - std::cos(t * kPi / 2);
        case Ease::OutSine: return std::sin(t * kPi / 2);
        case Ease::InOutSine: return -0.5f * (std::cos(kPi * t) - 1);
        case Ease::InQuad: return t * t;
        case Ease::OutQuad: return -t * (t - 2);
        case Ease::InOutQuad: return InOutQuad(t);
        case Ease::InCubic: return t * t * t;
        // The comma operator shifts t first, and the formula then uses the shifted value; other
        // curves here do the same.
        case Ease::OutCubic: return t -= 1, t * t * t + 1;
        case Ease::InOutCubic:
            // Doubling sends the first half to 0..1 and the second to 1..2, then shifted to -1..0.
            // For 0.75, t becomes 1.5, then -0.5, and the result is 0.9375.
            if ((t *= 2) < 1) return 0.5f * t * t * t;
            return t -= 2, 0.5f * (t * t * t + 2);
        case Ease::InQuart: return t * t * t * t;
        case Ease::OutQuart: return t -= 1, -(t * t * t * t - 1);
        case Ease::InOutQuart:
            if ((t *= 2) < 1) return 0.5f * t * t * t * t;
            return t -= 2, -0.5f * (t * t * t * t - 2);
        case Ease::InQuint: return t * t * t * t * t;
        case Ease::OutQuint: return t -= 1, t * t * t * t * t + 1;
        case Ease::InOutQuint:
            if ((t *= 2) < 1) return 0.5f * t * t * t * t * t;
            return t -= 2, 0.5f * (t * t * t * t * t + 2);
        // The formula gives about 0.001 at 0, so the start is set exactly; OutExpo does so for its
        // end.
        case Ease::InExpo: return t == 0 ? 0 : std::exp2(10 * (t - 1));
        case Ease::OutExpo: return t == 1 ? 1 : 1 - std::exp2(-10 * t);
        case Ease::InOutExpo:
            if (t == 0 || t == 1) return t;
            if ((t *= 2) < 1) return 0.5f * std::exp2(10 * (t - 1));
            return 0.5f * (2 - std::exp2(-10 * (t - 1)));
        case Ease::InCirc: return -(std::sqrt(1 - t * t) - 1);
        case Ease::OutCirc: return t -= 1, std::sqrt(1 - t * t);
        case Ease::InOutCirc:
            if ((t *= 2) < 1) return -0.5f * (std::sqrt(1 - t * t) - 1);
            return t -= 2, 0.5f * (std::sqrt(1 - t * t) + 1);
        case Ease::InElastic: {
            if (t == 0 || t == 1) return t;
            float p = params.period > 0 ? params.period : 0.3f;
            // The shift makes the sine equal -1 / a where t reaches 0 below, so the curve
            // approaches exactly 1 for every amplitude.
            float sh = ElasticShift(a, p);
            t -= 1;
            return -(a * std::exp2(10 * t) * std::sin((t - sh) * (2 * kPi) / p));
        }
        case Ease::OutElastic: {
            if (t == 0 || t == 1) return t;
            float p = params.period > 0 ? params.period : 0.3f;
            float sh = ElasticShift(a, p);
            return a * std::exp2(-10 * t) * std::sin((t - sh) * (2 * kPi) / p) + 1;
        }
        case Ease::InOutElastic: {
            if (t == 0 || t == 1) return t;
            float p = params.period > 0 ? params.period : 0.3f * 1.5f;
            float sh = ElasticShift(a, p);
            // Now -1..1, with both halves meeting at 0.5 in the middle.
            t = t * 2 - 1;
            if (t < 0) return -0.5f * (a * std::exp2(10 * t) * std::sin((t - sh) * (2 * kPi) / p));
            return a * std::exp2(-10 * t) * std::sin((t - sh) * (2 * kPi) / p) * 0.5f + 1;
        }
        // With a positive overshoot the curve first dips below 0: for s = 1 and t = 0.25 it gives
        // -0.03125. With s = 0 it is the cubic.
        case Ease::InBack: return t * t * ((s + 1) * t - s);
        case Ease::OutBack: return t -= 1, t * t * ((s + 1) * t + s) + 1;
        case Ease::InOutBack: {
            float s2 = s * 1.525f;
            if ((t *= 2) < 1) return 0.5f * (t * t * ((s2 + 1) * t - s2));
            return t -= 2, 0.5f * (t * t * ((s2 + 1) * t + s2) + 2);
        }
        // Runs OutBounce backwards and upside down, so the small bounces come first.
        case Ease::InBounce: return 1 - OutBounce(1 - t);
        case Ease::OutBounce: return OutBounce(t);
        case Ease::InOutBounce:
            if (t < 0.5f) return (1 - OutBounce(1 - 2 * t)) * 0.5f;
            return OutBounce(2 * t - 1) * 0.5f + 0.5f;
        case Ease::Flash: return FlashOf(t, params.flashes);
        // Easing t before the triangle wave changes the spacing of the flashes: here the early
        // ones last longest, in OutFlash the late ones.
        case Ease::InFlash: return FlashOf(t * t, params.flashes);
        case Ease::OutFlash: return FlashOf(1 - (1 - t) * (1 - t), params.flashes);
        case Ease::InOutFlash: return FlashOf(InOutQuad(t), params.flashes);
    }
    return t;  // codes beyond the table ease linearly
}

}  // namespace engine

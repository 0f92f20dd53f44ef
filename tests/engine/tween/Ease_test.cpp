/*
 * Compares engine::EaseValue with independent reference equations. kCases pairs each classic ease
 * with a function of time, start, change and duration; the first test runs these over a sample
 * tween and scales the results back to progress between 0 and 1. The flash eases have no entry
 * there and are checked against Sweep instead. The remaining tests cover the end points, clamping,
 * unknown codes and the parameters.
 */
#include "engine/tween/Ease.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using engine::Ease;
using engine::EaseParams;
using engine::EaseValue;

namespace {

// The published equations in their original form: time t of duration d, start b, change c.
// Written in double precision, independently of the engine's normalised single-precision form.
using Penner = std::function<double(double t, double b, double c, double d)>;
const double PI = std::acos(-1.0);

// Four parabolas of equal steepness, each shifted to its own centre and raised so that neighbours
// meet at the full change. At half time the second one applies: 0.5 - 1.5/2.75 is about -0.045,
// which gives 0.0156 + 0.75 = 0.7656 of the change.
double OutBounce(double t, double b, double c, double d) {
    t /= d;
    if (t < (1 / 2.75)) return c * (7.5625 * t * t) + b;
    // The comma operator finishes the shift of t before the expression on its right reads it.
    if (t < (2 / 2.75)) return t -= (1.5 / 2.75), c * (7.5625 * t * t + .75) + b;
    if (t < (2.5 / 2.75)) return t -= (2.25 / 2.75), c * (7.5625 * t * t + .9375) + b;
    return t -= (2.625 / 2.75), c * (7.5625 * t * t + .984375) + b;
}
// The out curve mirrored in both time and value; the start is passed as 0 and added once at the
// end.
double InBounce(double t, double b, double c, double d) { return c - OutBounce(d - t, 0, c, d) + b; }

double InElastic(double t, double b, double c, double d) {
    // Without this return the formula would start about 0.0005 * c below b, since 2^-10 is small
    // but not zero.
    if (t == 0) return b;
    if ((t /= d) == 1) return b + c;
    // A shift of a quarter period puts the sine at -1 when t reaches d, so the curve lands on b +
    // c.
    double p = d * .3, s = p / 4;
    t -= 1;
    return -(c * std::pow(2, 10 * t) * std::sin((t * d - s) * (2 * PI) / p)) + b;
}
double OutElastic(double t, double b, double c, double d) {
    if (t == 0) return b;
    // The decaying wave has not quite died out at the end and would leave about 0.0005 * c too
    // much.
    if ((t /= d) == 1) return b + c;
    double p = d * .3, s = p / 4;
    return c * std::pow(2, -10 * t) * std::sin((t * d - s) * (2 * PI) / p) + c + b;
}
double InOutElastic(double t, double b, double c, double d) {
    if (t == 0) return b;
    // Time now runs from 0 to 2, one unit for each half, so the end is compared with 2.
    if ((t /= d / 2) == 2) return b + c;
    double p = d * (.3 * 1.5), s = p / 4;
    // Must be taken before t is shifted, because both halves use the shifted t.
    bool firstHalf = t < 1;
    t -= 1;
    if (firstHalf) return -.5 * (c * std::pow(2, 10 * t) * std::sin((t * d - s) * (2 * PI) / p)) + b;
    return c * std::pow(2, -10 * t) * std::sin((t * d - s) * (2 * PI) / p) * .5 + c + b;
}

// The name serves only to identify the ease in a failure message.
struct EaseCase {
    Ease ease;
    const char* name;
    Penner reference;
};

// With this overshoot InBack dips to about -0.1 of the change, near 42% of the time.
const double S = 1.70158;

const std::vector<EaseCase> kCases = {
    {Ease::Linear, "Linear", [](double t, double b, double c, double d) { return c * t / d + b; }},
    {Ease::InSine, "InSine", [](double t, double b, double c, double d) { return -c * std::cos(t / d * (PI / 2)) + c + b; }},
    {Ease::OutSine, "OutSine", [](double t, double b, double c, double d) { return c * std::sin(t / d * (PI / 2)) + b; }},
    {Ease::InOutSine, "InOutSine", [](double t, double b, double c, double d) { return -c / 2 * (std::cos(PI * t / d) - 1) + b; }},
    {Ease::InQuad, "InQuad", [](double t, double b, double c, double d) { t /= d; return c * t * t + b; }},
    {Ease::OutQuad, "OutQuad", [](double t, double b, double c, double d) { t /= d; return -c * t * (t - 2) + b; }},
    {Ease::InOutQuad, "InOutQuad", [](double t, double b, double c, double d) {
         // Halving the divisor makes t run from 0 to 2, with 1 as the middle. Both branches give c
         // / 2 there, so the halves join without a jump.
         if ((t /= d / 2) < 1) return c / 2 * t * t + b;
         --t;
         return -c / 2 * (t * (t - 2) - 1) + b;
     }},
    {Ease::InCubic, "InCubic", [](double t, double b, double c, double d) { t /= d; return c * t * t * t + b; }},
    {Ease::OutCubic, "OutCubic", [](double t, double b, double c, double d) { t = t / d - 1; return c * (t * t * t + 1) + b; }},
    {Ease::InOutCubic, "InOutCubic", [](double t, double b, double c, double d) {
         if ((t /= d / 2) < 1) return c / 2 * t * t * t + b;
         // The second half runs t from -1 to 0, so the cube plus 2 climbs from 1 to 2.
         t -= 2;
         return c / 2 * (t * t * t + 2) + b;
     }},
    {Ease::InQuart, "InQuart", [](double t, double b, double c, double d) { t /= d; return c * t * t * t * t + b; }},
    {Ease::OutQuart, "OutQuart", [](double t, double b, double c, double d) { t = t / d - 1; return -c * (t * t * t * t - 1) + b; }},
    {Ease::InOutQuart, "InOutQuart", [](double t, double b, double c, double d) {
         if ((t /= d / 2) < 1) return c / 2 * t * t * t * t + b;
         t -= 2;
         // An even power stays positive for negative t, so the sign is turned round here, unlike
         // in the cubic and quintic versions.
         return -c / 2 * (t * t * t * t - 2) + b;
     }},
    {Ease::InQuint, "InQuint", [](double t, double b, double c, double d) { t /= d; return c * t * t * t * t * t + b; }},
    {Ease::OutQuint, "OutQuint", [](double t, double b, double c, double d) { t = t / d - 1; return c * (t * t * t * t * t + 1) + b; }},
    {Ease::InOutQuint, "InOutQuint", [](double t, double b, double c, double d) {
         if ((t /= d / 2) < 1) return c / 2 * t * t * t * t * t + b;
         t -= 2;
         return c / 2 * (t * t * t * t * t + 2) + b;
     }},
    {Ease::InExpo, "InExpo", [](double t, double b, double c, double d) { return t == 0 ? b : c * std::pow(2, 10 * (t / d - 1)) + b; }},
    {Ease::OutExpo, "OutExpo", [](double t, double b, double c, double d) { return t == d ? b + c : c * (-std::pow(2, -10 * t / d) + 1) + b; }},
    {Ease::InOutExpo, "InOutExpo", [](double t, double b, double c, double d) {
         // The exponentials never reach 0, so without these two returns each end would be off by
         // about 0.0005 * c, far more than the test tolerates.
         if (t == 0) return b;
         if (t == d) return b + c;
         if ((t /= d / 2) < 1) return c / 2 * std::pow(2, 10 * (t - 1)) + b;
         --t;
         return c / 2 * (-std::pow(2, -10 * t) + 2) + b;
     }},
    {Ease::InCirc, "InCirc", [](double t, double b, double c, double d) { t /= d; return -c * (std::sqrt(1 - t * t) - 1) + b; }},
    {Ease::OutCirc, "OutCirc", [](double t, double b, double c, double d) { t = t / d - 1; return c * std::sqrt(1 - t * t) + b; }},
    {Ease::InOutCirc, "InOutCirc", [](double t, double b, double c, double d) {
         if ((t /= d / 2) < 1) return -c / 2 * (std::sqrt(1 - t * t) - 1) + b;
         // Moves t into -1 to 0, which keeps the argument of the square root from going negative.
         t -= 2;
         return c / 2 * (std::sqrt(1 - t * t) + 1) + b;
     }},
    {Ease::InElastic, "InElastic", InElastic},
    {Ease::OutElastic, "OutElastic", OutElastic},
    {Ease::InOutElastic, "InOutElastic", InOutElastic},
    {Ease::InBack, "InBack", [](double t, double b, double c, double d) { t /= d; return c * t * t * ((S + 1) * t - S) + b; }},
    {Ease::OutBack, "OutBack", [](double t, double b, double c, double d) { t = t / d - 1; return c * (t * t * ((S + 1) * t + S) + 1) + b; }},
    {Ease::InOutBack, "InOutBack", [](double t, double b, double c, double d) {
         // Each half is scaled by one half, which would also halve the dip. The larger factor,
         // about 2.595, makes up for it and keeps the dip near 0.1 of the change.
         double s = S * 1.525;
         if ((t /= d / 2) < 1) return c / 2 * (t * t * ((s + 1) * t - s)) + b;
         t -= 2;
         return c / 2 * (t * t * ((s + 1) * t + s) + 2) + b;
     }},
    {Ease::InBounce, "InBounce", InBounce},
    {Ease::OutBounce, "OutBounce", OutBounce},
    {Ease::InOutBounce, "InOutBounce", [](double t, double b, double c, double d) {
         // The start goes in as 0 because the result is halved; passing b would halve that too.
         if (t < d / 2) return InBounce(t * 2, 0, c, d) * .5 + b;
         return OutBounce(t * 2 - d, 0, c, d) * .5 + c * .5 + b;
     }},
};

TEST(EaseTest, MatchesThePublishedEquationsAtSeveralPoints) {
    // Reference run over a tween from 2 to 5 lasting 1.5 s, read back as normalised progress.
    const double b = 2, c = 3, d = 1.5;
    const std::vector<double> points = {0, 0.05, 0.1, 0.25, 0.3, 0.5, 0.62, 0.75, 0.9, 0.97, 1};
    for (const auto& k : kCases) {
        for (double t : points) {
            // Taking off the start and dividing by the change undoes the tween's range, leaving a
            // value comparable with EaseValue.
            double expected = (k.reference(t * d, b, c, d) - b) / c;
            // No parameters are passed, so the engine's default overshoot and period must agree
            // with S and the 0.3 used above. The tolerance absorbs the gap between single and
            // double precision.
            EXPECT_NEAR(EaseValue(k.ease, static_cast<float>(t)), expected, 2e-5) << k.name << " at " << t;
        }
    }
}

TEST(EaseTest, EveryEaseStartsAtZeroAndEndsAtOneAndClampsItsInput) {
    // Walks the raw codes from 0, so an ease placed after InOutFlash would not be reached.
    for (int code = 0; code <= static_cast<int>(Ease::InOutFlash); ++code) {
        auto ease = static_cast<Ease>(code);
        EXPECT_FLOAT_EQ(EaseValue(ease, 0), 0) << code;
        EXPECT_NEAR(EaseValue(ease, 1), 1, 1e-6) << code;
        EXPECT_EQ(EaseValue(ease, -3), EaseValue(ease, 0)) << code;
        EXPECT_EQ(EaseValue(ease, 7), EaseValue(ease, 1)) << code;
        // NaN fails ordered comparisons, so a clamp made only of "below 0" and "above 1" tests
        // would let it through.
        EXPECT_EQ(EaseValue(ease, NAN), EaseValue(ease, 0)) << code;
    }
    EXPECT_FLOAT_EQ(EaseValue(Ease::Unset, 0.3f), 0.3f);
    EXPECT_FLOAT_EQ(EaseValue(static_cast<Ease>(99), 0.3f), 0.3f);  // beyond the table: linear
}

TEST(EaseTest, BackAndElasticTakeTheirParameters) {
    EaseParams p;
    p.overshoot = 0;  // back without overshoot is cubic
    // With overshoot 0 the back formula t * t * ((0 + 1) * t - 0) is plain t cubed, 0.064 here.
    EXPECT_NEAR(EaseValue(Ease::InBack, 0.4f, p), 0.4f * 0.4f * 0.4f, 1e-6);
    // Twice the period: the first crest comes at 0.3 instead of 0.15, where the default swings low.
    EaseParams slow;
    slow.period = 0.6f;
    // The sine's phase in turns is (t - period / 4) / period. At 0.15 that is 0.25, a crest; at
    // 0.3 it is 0.75, a trough; with period 0.6 it is 0.25 again at 0.3. The height is 2^(-10t),
    // so 0.125 at 0.3.
    EXPECT_NEAR(EaseValue(Ease::OutElastic, 0.15f), 1 + std::pow(2.0, -1.5), 1e-5);
    EXPECT_NEAR(EaseValue(Ease::OutElastic, 0.3f), 1 - 0.125, 1e-5);
    EXPECT_NEAR(EaseValue(Ease::OutElastic, 0.3f, slow), 1 + 0.125, 1e-5);
}

// The flash eases against their documented definition: `flashes` linear sweeps between the two
// ends over (possibly re-timed) progress.
double Sweep(double x) {
    // Folds x into a triangle wave of period 2: 3.2 leaves r = 1.2 and gives 0.8, on the way back.
    // Odd whole numbers give 1 and even ones 0.
    double k = std::floor(x / 2), r = x - 2 * k;
    return r <= 1 ? r : 2 - r;
}

TEST(EaseTest, FlashEasesSweepBetweenTheEndsAsDocumented) {
    struct Case {
        Ease ease;
        // Re-times the progress before it is multiplied by the number of sweeps.
        std::function<double(double)> timing;
    };
    const std::vector<Case> cases = {
        {Ease::Flash, [](double t) { return t; }},
        {Ease::InFlash, [](double t) { return t * t; }},
        {Ease::OutFlash, [](double t) { return 1 - (1 - t) * (1 - t); }},
        {Ease::InOutFlash, [](double t) { return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t); }},
    };
    // One sweep leaves just the timing curve; the mix of odd and even counts covers tweens that
    // finish at the end and back at the start.
    for (int flashes : {1, 2, 5, 8}) {
        EaseParams p;
        p.flashes = flashes;
        // The inner loop adds 0.05 repeatedly and can land slightly beside 1, so its bound is a
        // little higher to keep the last point.
        for (const auto& c : cases)
            for (double t = 0; t <= 1.0001; t += 0.05)
                EXPECT_NEAR(EaseValue(c.ease, static_cast<float>(t), p), Sweep(flashes * c.timing(t)), 1e-5)
                    << static_cast<int>(c.ease) << " x" << flashes << " at " << t;
    }
    // Five sweeps: at the end of the first sweep the value is at the end, after the second back at the start.
    EXPECT_NEAR(EaseValue(Ease::Flash, 0.2f), 1, 1e-6);
    // 0.4 * 5 = 2 sweeps, which folds back to 0.
    EXPECT_NEAR(EaseValue(Ease::Flash, 0.4f), 0, 1e-6);
    // An even number of sweeps ends on the start value; a count below 1 counts as 1.
    EaseParams even;
    even.flashes = 4;
    EXPECT_NEAR(EaseValue(Ease::Flash, 1, even), 0, 1e-6);
    EaseParams none;
    none.flashes = 0;
    EXPECT_NEAR(EaseValue(Ease::Flash, 0.3f, none), 0.3f, 1e-6);
}

}  // namespace

/*
 * Converts between Euler angles and quaternions, and composes and applies rotations. In a product
 * the right-hand factor acts first, an order that Euler() and EulerAngles() must share to stay
 * inverses.
 */
#include "engine/core/Math.h"

#include <numbers>

namespace engine {
namespace {
constexpr float kDegToRad = std::numbers::pi_v<float> / 180.0f;
constexpr float kRadToDeg = 180.0f / std::numbers::pi_v<float>;

// fmod keeps the sign, so -90 becomes 270. Values a hair under 360 become 0, so rounding noise
// around zero does not read as a full turn.
float Wrap360(float degrees) {
    float r = std::fmod(degrees, 360.0f);
    if (r < 0) r += 360.0f;
    if (r >= 360.0f - 1e-4f) r = 0;
    return r;
}
}  // namespace

Quaternion Quaternion::Euler(const Vector3& d) {
    auto axis = [](float ax, float ay, float az, float deg) {
        float h = deg * kDegToRad * 0.5f, s = std::sin(h);
        return Quaternion{ax * s, ay * s, az * s, std::cos(h)};
    };
    // z first, then x, then y: q = qy * qx * qz.
    return axis(0, 1, 0, d.y) * axis(1, 0, 0, d.x) * axis(0, 0, 1, d.z);
}

Vector3 Quaternion::EulerAngles() const {
    // Inverse of Euler() for the y * x * z order.
    float sinX = 2.0f * (w * x - y * z);
    float ex, ey, ez;
    // Near 90 degrees of x, y and z turn about the same axis, so y takes the whole turn: Euler(90,
    // 30, 10) reads back as (90, 20, 0).
    if (std::fabs(sinX) >= 0.9999f) {
        ex = std::copysign(90.0f, sinX);
        ey = std::atan2(2.0f * (w * y - x * z), 1.0f - 2.0f * (y * y + z * z)) * kRadToDeg;
        ez = 0;
    } else {
        ex = std::asin(sinX) * kRadToDeg;
        ey = std::atan2(2.0f * (x * z + w * y), 1.0f - 2.0f * (x * x + y * y)) * kRadToDeg;
        ez = std::atan2(2.0f * (x * y + w * z), 1.0f - 2.0f * (x * x + z * z)) * kRadToDeg;
    }
    return {Wrap360(ex), Wrap360(ey), Wrap360(ez)};
}

Quaternion Quaternion::operator*(const Quaternion& o) const {
    return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y + y * o.w + z * o.x - x * o.z,
            w * o.z + z * o.w + x * o.y - y * o.x, w * o.w - x * o.x - y * o.y - z * o.z};
}

Vector3 Quaternion::operator*(const Vector3& v) const {
    Quaternion p{v.x, v.y, v.z, 0};
    // Inverse() only negates x, y and z, so this needs a unit quaternion.
    Quaternion r = (*this) * p * Inverse();
    return {r.x, r.y, r.z};
}

}  // namespace engine

#pragma once
#include <cmath>
#include <string>

#include "engine/Export.h"

namespace engine {

struct Vector2 {
    float x = 0, y = 0;
    friend bool operator==(const Vector2&, const Vector2&) = default;
    Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
    Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
    Vector2 operator*(float k) const { return {x * k, y * k}; }
};

struct Vector3 {
    float x = 0, y = 0, z = 0;
    friend bool operator==(const Vector3&, const Vector3&) = default;
    Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vector3 operator*(float k) const { return {x * k, y * k, z * k}; }
    static Vector3 Scale(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    static constexpr Vector3 One() { return {1, 1, 1}; }
};

struct Vector4 {
    float x = 0, y = 0, z = 0, w = 0;
    friend bool operator==(const Vector4&, const Vector4&) = default;
};

// Colour with channels in 0..1.
struct Color {
    float r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Color&, const Color&) = default;
    static constexpr Color White() { return {1, 1, 1, 1}; }
};

// Rotation as a unit quaternion. Euler angles are degrees, applied z, then x, then y.
struct TOMEVA_API Quaternion {
    float x = 0, y = 0, z = 0, w = 1;
    friend bool operator==(const Quaternion&, const Quaternion&) = default;

    static constexpr Quaternion Identity() { return {0, 0, 0, 1}; }
    static Quaternion Euler(const Vector3& degrees);
    Vector3 EulerAngles() const;  // each in [0, 360)
    Quaternion operator*(const Quaternion& o) const;
    Vector3 operator*(const Vector3& v) const;  // rotates v
    Quaternion Inverse() const { return {-x, -y, -z, w}; }
};

// True when the two values differ by no more than a small tolerance.
inline bool Approximately(float a, float b, float tolerance = 1e-4f) { return std::fabs(a - b) <= tolerance; }

}  // namespace engine

/*
 * Supplies the vector, rotation and colour arithmetic as plain values that are copied freely and
 * share no state. Vec3 carries the geometry, and Quat builds on its dot-free cross product and
 * normalisation to make and apply rotations. Quat's members do not enforce unit length, so code
 * that fills in raw components must normalise before rotating vectors or inverting. The
 * interpolation helpers here leave t unclamped, unlike Quat::Slerp.
 */
#pragma once
// Small value types of the engine: vectors, quaternions, colours. World y is up; angles handed
// to and from the engine are in degrees.
#include <cmath>

namespace engine {

constexpr float kRad2Deg = 57.29578f;
// Derived from kRad2Deg so that the two factors stay reciprocal, up to rounding.
constexpr float kDeg2Rad = 1.0f / kRad2Deg;

struct Vec2 {
    float x = 0, y = 0;
    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    // Exact comparison of each component, with no tolerance for rounding.
    constexpr bool operator==(const Vec2&) const = default;
    float magnitude() const { return std::sqrt(x * x + y * y); }
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator-() const { return {-x, -y, -z}; }
    constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vec3& operator+=(Vec3 o) { return *this = *this + o; }
    Vec3& operator-=(Vec3 o) { return *this = *this - o; }
    Vec3& operator*=(float s) { return *this = *this * s; }
    constexpr bool operator==(const Vec3&) const = default;

    // Avoids the square root, and is exactly 0 for the zero vector that normalized() returns,
    // which LookRotation tests for.
    float sqrMagnitude() const { return x * x + y * y + z * z; }
    float magnitude() const { return std::sqrt(sqrMagnitude()); }
    // A vector of length 0.00001 or less normalises to zero.
    Vec3 normalized() const {
        float m = magnitude();
        return m > 1e-5f ? *this / m : Vec3{};
    }
    static constexpr Vec3 zero() { return {0, 0, 0}; }
    static constexpr Vec3 one() { return {1, 1, 1}; }
    static constexpr Vec3 up() { return {0, 1, 0}; }
    static constexpr Vec3 right() { return {1, 0, 0}; }
    static constexpr Vec3 forward() { return {0, 0, 1}; }
    static float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    // Order matters: Cross(up, forward) is right, and swapping the arguments negates the result.
    static Vec3 Cross(Vec3 a, Vec3 b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    static float Distance(Vec3 a, Vec3 b) { return (a - b).magnitude(); }
    // A t outside 0 to 1 extrapolates: 1.5 lands half the distance beyond b.
    static Vec3 Lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }
    static Vec3 Scale(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
};
inline constexpr Vec3 operator*(float s, Vec3 v) {
    return v * s;
}

// Rotation as a unit quaternion. Euler angles are in degrees and apply z first, then x, then y
// (roll, pitch, yaw), the order every scene file and tween uses.
struct Quat {
    // The defaults form the identity rotation, which is why identity() can return an empty
    // initialiser.
    float x = 0, y = 0, z = 0, w = 1;
    constexpr Quat() = default;
    constexpr Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    // Compares components, so q and -q differ here although they rotate alike; Angle() treats them
    // as equal.
    constexpr bool operator==(const Quat&) const = default;

    static constexpr Quat identity() { return {}; }
    static Quat AngleAxis(float degrees, Vec3 axis);
    static Quat Euler(float xDeg, float yDeg, float zDeg);
    static Quat Euler(Vec3 deg) { return Euler(deg.x, deg.y, deg.z); }
    static Quat LookRotation(Vec3 forward, Vec3 up = Vec3::up());
    static Quat Slerp(Quat a, Quat b, float t);
    static float Angle(Quat a, Quat b);  // degrees between two rotations
    static float Dot(Quat a, Quat b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

    // The right operand acts first: (a * b) * v equals a * (b * v) for unit quaternions. Swapping
    // the operands generally gives another rotation.
    Quat operator*(Quat o) const {
        return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y + y * o.w + z * o.x - x * o.z,
                w * o.z + z * o.w + x * o.y - y * o.x, w * o.w - x * o.x - y * o.y - z * o.z};
    }
    Vec3 operator*(Vec3 v) const;
    // Negating the vector part gives the true inverse only at unit length; there is no division by
    // the squared length.
    Quat inverse() const { return {-x, -y, -z, w}; }
    Quat normalized() const;
    // Euler angles in degrees, each in [0, 360).
    Vec3 eulerAngles() const;
};

struct Color {
    // A default colour is opaque white, and channels are not clamped to 0 to 1.
    float r = 1, g = 1, b = 1, a = 1;
    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}
    constexpr bool operator==(const Color&) const = default;
    static Color Lerp(Color p, Color q, float t) {
        return {p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t,
                p.a + (q.a - p.a) * t};
    }
};

// Rounding can make t = 1 miss b when the magnitudes differ widely: from 1e8 to 1 it can return 0.
inline float Lerp(float a, float b, float t) {
    return a + (b - a) * t;
}
// NaN fails both comparisons and is returned unchanged.
inline float Clamp01(float t) {
    return t < 0 ? 0 : (t > 1 ? 1 : t);
}

}  // namespace engine

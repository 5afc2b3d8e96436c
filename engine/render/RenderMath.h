#pragma once
// 4x4 matrices for drawing, column-major as GL reads them. World space is left-handed (y up, z
// forward); the view matrix mirrors z so that GL's clip space sees a right-handed camera.
#include <array>

#include "engine/core/Math.h"

namespace engine {

struct Mat4 {
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    float& at(int row, int col) { return m[col * 4 + row]; }
    float at(int row, int col) const { return m[col * 4 + row]; }

    static Mat4 Identity() { return {}; }
    // Translation * rotation * scale.
    static Mat4 TRS(Vec3 t, Quat r, Vec3 s);
    static Mat4 Perspective(float fovYDegrees, float aspect, float nearZ, float farZ);
    static Mat4 Ortho(float left, float right, float bottom, float top, float nearZ, float farZ);
    // World to camera for a camera at `position` looking along rotation * forward.
    static Mat4 View(Vec3 position, Quat rotation);

    Mat4 operator*(const Mat4& o) const;
    Mat4 Inverse() const;                // identity for a singular matrix
    Vec3 TransformPoint(Vec3 p) const;   // with the perspective divide
    Vec3 TransformVector(Vec3 v) const;  // no translation
};

}  // namespace engine

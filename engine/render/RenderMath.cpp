/*
 * Builds and combines the matrices that take points from object space through world and camera
 * space to clip space. They act on column vectors, so the right-hand factor of a product applies
 * first: projection * view * model. Each run of four values in the initializer lists is one
 * column, which puts the translation in the last four.
 */
#include "engine/render/RenderMath.h"

#include <cmath>

namespace engine {

Mat4 Mat4::TRS(Vec3 t, Quat q, Vec3 s) {
    // Each axis is scaled before it is turned, so a non-uniform scale follows the object's own
    // axes, not the world's.
    Vec3 x = q * Vec3{s.x, 0, 0};
    Vec3 y = q * Vec3{0, s.y, 0};
    Vec3 z = q * Vec3{0, 0, s.z};
    Mat4 r;
    r.m = {x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, t.x, t.y, t.z, 1};
    return r;
}

Mat4 Mat4::Perspective(float fovYDegrees, float aspect, float n, float f) {
    // The cotangent of half the angle: 90 degrees gives 1. With n 1 and f 3 the depth terms are -2
    // and -3, so z -1 maps to -1 and z -3 to 1 after the divide.
    float t = 1.0f / std::tan(fovYDegrees * kDeg2Rad * 0.5f);
    Mat4 r;
    r.m = {t / aspect,          0, 0, 0, 0, t, 0, 0, 0, 0, (f + n) / (n - f), -1, 0, 0,
           2 * f * n / (n - f), 0};
    return r;
}

Mat4 Mat4::Ortho(float l, float rt, float b, float t, float n, float f) {
    Mat4 r;
    // Each range maps to -1..1: with l 0 and rt 800, x 200 becomes -0.5. Opposite bounds must
    // differ, or the divisions fail.
    r.m = {2 / (rt - l),
           0,
           0,
           0,
           0,
           2 / (t - b),
           0,
           0,
           0,
           0,
           -2 / (f - n),
           0,
           -(rt + l) / (rt - l),
           -(t + b) / (t - b),
           -(f + n) / (f - n),
           1};
    return r;
}

Mat4 Mat4::View(Vec3 p, Quat q) {
    // Rows of the inverse rotation are the camera's axes; z is negated for GL.
    Quat inv = q.inverse();
    // These are the world's axes as the camera sees them, used as columns. For an unrotated camera
    // at the origin, a point at z 5 comes out at z -5.
    Vec3 x = inv * Vec3{1, 0, 0}, y = inv * Vec3{0, 1, 0}, z = inv * Vec3{0, 0, 1};
    Vec3 t = inv * (-p);
    Mat4 r;
    r.m = {x.x, x.y, -x.z, 0, y.x, y.y, -y.z, 0, z.x, z.y, -z.z, 0, t.x, t.y, -t.z, 1};
    return r;
}

Mat4 Mat4::operator*(const Mat4& o) const {
    Mat4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += at(row, k) * o.at(k, c);
            r.at(row, c) = s;
        }
    return r;
}

Mat4 Mat4::Inverse() const {
    // Cofactor expansion, 2x2 sub-determinants shared.
    const auto& a = m;
    // The s values come from the first two columns, the c values from the last two.
    float s0 = a[0] * a[5] - a[4] * a[1], s1 = a[0] * a[6] - a[4] * a[2],
          s2 = a[0] * a[7] - a[4] * a[3];
    float s3 = a[1] * a[6] - a[5] * a[2], s4 = a[1] * a[7] - a[5] * a[3],
          s5 = a[2] * a[7] - a[6] * a[3];
    float c5 = a[10] * a[15] - a[14] * a[11], c4 = a[9] * a[15] - a[13] * a[11],
          c3 = a[9] * a[14] - a[13] * a[10];
    float c2 = a[8] * a[15] - a[12] * a[11], c1 = a[8] * a[14] - a[12] * a[10],
          c0 = a[8] * a[13] - a[12] * a[9];
    float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // The limit is absolute, so a tiny scale counts as singular too: 1e-7 on all three axes gives
    // 1e-21 and yields the identity.
    if (std::fabs(det) < 1e-20f) return {};
    float k = 1 / det;
    Mat4 r;
    r.m = {(a[5] * c5 - a[6] * c4 + a[7] * c3) * k,     (-a[1] * c5 + a[2] * c4 - a[3] * c3) * k,
           (a[13] * s5 - a[14] * s4 + a[15] * s3) * k,  (-a[9] * s5 + a[10] * s4 - a[11] * s3) * k,
           (-a[4] * c5 + a[6] * c2 - a[7] * c1) * k,    (a[0] * c5 - a[2] * c2 + a[3] * c1) * k,
           (-a[12] * s5 + a[14] * s2 - a[15] * s1) * k, (a[8] * s5 - a[10] * s2 + a[11] * s1) * k,
           (a[4] * c4 - a[5] * c2 + a[7] * c0) * k,     (-a[0] * c4 + a[1] * c2 - a[3] * c0) * k,
           (a[12] * s4 - a[13] * s2 + a[15] * s0) * k,  (-a[8] * s4 + a[9] * s2 - a[11] * s0) * k,
           (-a[4] * c3 + a[5] * c1 - a[6] * c0) * k,    (a[0] * c3 - a[1] * c1 + a[2] * c0) * k,
           (-a[12] * s3 + a[13] * s1 - a[14] * s0) * k, (a[8] * s3 - a[9] * s1 + a[10] * s0) * k};
    return r;
}

Vec3 Mat4::TransformPoint(Vec3 p) const {
    float x = at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3);
    float y = at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3);
    float z = at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3);
    float w = at(3, 0) * p.x + at(3, 1) * p.y + at(3, 2) * p.z + at(3, 3);
    // Keeps the divide finite for a point in the camera's plane; the result is then very large.
    if (std::fabs(w) < 1e-12f) w = 1e-12f;
    return {x / w, y / w, z / w};
}

Vec3 Mat4::TransformVector(Vec3 v) const {
    return {at(0, 0) * v.x + at(0, 1) * v.y + at(0, 2) * v.z,
            at(1, 0) * v.x + at(1, 1) * v.y + at(1, 2) * v.z,
            at(2, 0) * v.x + at(2, 1) * v.y + at(2, 2) * v.z};
}

}  // namespace engine

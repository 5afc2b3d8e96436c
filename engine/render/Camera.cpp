#include "engine/render/Camera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"

namespace engine {

void ScreenBand::Reflect(RecordBuilder<ScreenBand>& r) {
    r.field("left", &ScreenBand::left)
        .field("bottom", &ScreenBand::bottom)
        .field("right", &ScreenBand::right)
        .field("top", &ScreenBand::top);
}

RAGTAG_REGISTER(Camera);
void Camera::Reflect(ComponentBuilder<Camera>& r) {
    r.field("fieldOfView", &Camera::fieldOfView)
        .field("nearClipPlane", &Camera::nearClipPlane)
        .field("farClipPlane", &Camera::farClipPlane)
        .field("allowMSAA", &Camera::allowMSAA)
        .field("antialiasing", &Camera::antialiasing)
        .field("renderPostProcessing", &Camera::renderPostProcessing);
}

Camera* Camera::main() {
    Camera* first = nullptr;
    for (Camera* c : World::Current().FindObjectsOfType<Camera>()) {
        if (!c->enabled()) continue;
        if (c->entity().CompareTag("MainCamera")) return c;
        if (!first) first = c;
    }
    return first;
}

namespace {
float TanHalfFov(float fov) {
    return std::tan(fov * kDeg2Rad * 0.5f);
}
float Aspect() {
    return static_cast<float>(Screen::width()) / static_cast<float>(Screen::height());
}
}  // namespace

Ray Camera::ScreenPointToRay(Vec2 screen) const {
    float t = TanHalfFov(fieldOfView);
    // Normalised device coordinates in -1..1.
    float nx = screen.x / Screen::width() * 2 - 1;
    float ny = screen.y / Screen::height() * 2 - 1;
    Vec3 local{nx * t * Aspect(), ny * t, 1};
    const Transform& tr = transform();
    return {tr.position(), (tr.rotation() * local).normalized()};
}

Vec3 Camera::WorldToScreenPoint(Vec3 world) const {
    const Transform& tr = transform();
    Vec3 local = tr.rotation().inverse() * (world - tr.position());
    float t = TanHalfFov(fieldOfView);
    if (std::fabs(local.z) < 1e-6f) local.z = 1e-6f;
    float nx = local.x / (local.z * t * Aspect());
    float ny = local.y / (local.z * t);
    return {(nx + 1) * 0.5f * Screen::width(), (ny + 1) * 0.5f * Screen::height(), local.z};
}

// In the camera's own axes a point q is seen from c inside the band when, with its depth
// z = q.z - c.z, l*k*z <= q.x - c.x <= r*k*z (k the half-width of the view at depth 1, l and r
// the band's edges in -1..1), and the same upwards. For one depth each axis is an interval of
// c.x (or c.y), and stepping back only widens every point's room: the closest depth that
// leaves both intervals open is found by halving.
bool FramePoints(const std::vector<Vec3>& points, Quat rotation, float fovY, float aspect,
                 ScreenBand band, float nearest, Vec3* position) {
    if (points.empty()) return false;
    const Quat inv = rotation.inverse();
    std::vector<Vec3> q;
    q.reserve(points.size());
    float front = 1e30f;
    for (Vec3 p : points) {
        q.push_back(inv * p);
        front = std::min(front, q.back().z);
    }
    const float ty = TanHalfFov(fovY), tx = ty * aspect;
    const float l = band.left * 2 - 1, r = band.right * 2 - 1;
    const float b = band.bottom * 2 - 1, t = band.top * 2 - 1;
    struct Span {
        float lo, hi;
    };
    auto spans = [&](float cz, Span* sx, Span* sy) {
        *sx = {-1e30f, 1e30f};
        *sy = {-1e30f, 1e30f};
        for (Vec3 v : q) {
            const float z = v.z - cz;
            sx->lo = std::max(sx->lo, v.x - r * tx * z);
            sx->hi = std::min(sx->hi, v.x - l * tx * z);
            sy->lo = std::max(sy->lo, v.y - t * ty * z);
            sy->hi = std::min(sy->hi, v.y - b * ty * z);
        }
        return sx->lo <= sx->hi && sy->lo <= sy->hi;
    };
    float nearZ = front - std::max(nearest, 0.0f), farZ = nearZ - 1e4f;
    Span sx{}, sy{};
    if (!spans(farZ, &sx, &sy)) return false;
    if (!spans(nearZ, &sx, &sy)) {
        for (int i = 0; i < 60; ++i) {
            const float mid = (nearZ + farZ) * 0.5f;
            Span mx{}, my{};
            if (spans(mid, &mx, &my))
                farZ = mid;
            else
                nearZ = mid;
        }
        nearZ = farZ;
        spans(nearZ, &sx, &sy);
    }
    *position = rotation * Vec3{(sx.lo + sx.hi) * 0.5f, (sy.lo + sy.hi) * 0.5f, nearZ};
    return true;
}

}  // namespace engine

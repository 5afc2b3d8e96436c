#include "engine/render/Camera.h"

#include <cmath>

#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"

namespace engine {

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

}  // namespace engine

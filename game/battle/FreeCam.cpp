#include "game/battle/FreeCam.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Entity.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"

namespace game {

using engine::Quat;
using engine::Vec3;

RAGTAG_REGISTER(FreeCam);
void FreeCam::Reflect(engine::ComponentBuilder<FreeCam>& r) {
    r.runtime("rb", &FreeCam::rb)
        .field("lookSensitivity", &FreeCam::lookSensitivity)
        .field("originalSpeed", &FreeCam::originalSpeed)
        .field("maxSpeed", &FreeCam::maxSpeed)
        .field("increaseSpeed", &FreeCam::increaseSpeed)
        .runtime("currSpeed", &FreeCam::currSpeed)
        .runtime("rotationX", &FreeCam::rotationX)
        .runtime("rotationY", &FreeCam::rotationY)
        .field("rotationLerpTime", &FreeCam::rotationLerpTime)
        .runtime("isPlanning", &FreeCam::isPlanning)
        .field("joystickMoveGame", &FreeCam::joystickMoveGame)
        .field("joystickMovePlan", &FreeCam::joystickMovePlan)
        .field("joystickRotate", &FreeCam::joystickRotate)
        .field("sensitifity", &FreeCam::sensitifity)
        .runtime("zoomIncrease", &FreeCam::zoomIncrease)
        .op("ZoomIn", &FreeCam::ZoomIn)
        .op("ZoomOut", &FreeCam::ZoomOut)
        .op("StopZoom", &FreeCam::StopZoom);
}

namespace {
// ln(0.01): after rotationLerpTime seconds the smoothing has covered 99% of the way.
constexpr float kLnOnePercent = -4.605171f;
// The secondary mouse button turns the camera as the rotate joystick does.
constexpr int kSecondaryButton = 1;

float Pitch(float degrees) {
    return std::clamp(degrees, -90.0f, 90.0f);
}
}  // namespace

void FreeCam::ZoomIn() {
    zoomIncrease += originalSpeed;
}

void FreeCam::ZoomOut() {
    zoomIncrease -= originalSpeed;
}

void FreeCam::StopZoom() {
    zoomIncrease = 0;
}

void FreeCam::SetFromTransform(const engine::Transform& t) {
    Vec3 euler = t.eulerAngles();
    rotationX = euler.y;
    // Euler angles come in 0..360: a camera pitched up (x above 270) clamps to -90.
    rotationY = Pitch(-euler.x);
}

void FreeCam::Start() {
    rb = entity().GetComponent<engine::Rigidbody>();
    currSpeed = originalSpeed;
}

void FreeCam::OnEnable() {
    SetFromTransform(transform());
}

void FreeCam::OnDisable() {
    if (rb) rb->setVelocity(Vec3::zero());
}

void FreeCam::FixedUpdate() {
    const float dt = engine::Time::deltaTime();
    if (!isPlanning) {
        float h = joystickRotate ? joystickRotate->horizontal() : 0;
        float v = joystickRotate ? joystickRotate->vertical() : 0;
        // A purely vertical push does not turn the camera.
        if (h != 0 || engine::Input::GetMouseButton(kSecondaryButton)) {
            float p = engine::Clamp01(1 - std::exp(kLnOnePercent / rotationLerpTime * dt));
            rotationX = engine::Lerp(rotationX, rotationX + h * lookSensitivity * dt, p);
            rotationY = Pitch(engine::Lerp(rotationY, rotationY + v * lookSensitivity * dt, p));
            Quat q = Quat::AngleAxis(rotationX, Vec3::up());
            transform().setLocalRotation(q * Quat::AngleAxis(rotationY, Vec3(-1, 0, 0)));
        }
    }
    if (!rb) return;
    Vec3 velocity = Vec3::zero();
    const engine::Joystick* move = isPlanning ? joystickMovePlan.get() : joystickMoveGame.get();
    if (move) {
        velocity += transform().up() * move->vertical() * dt * currSpeed;
        velocity += transform().right() * move->horizontal() * dt * currSpeed;
    }
    if (!isPlanning) velocity += transform().forward() * dt * zoomIncrease;
    rb->setVelocity(velocity);
}

}  // namespace game

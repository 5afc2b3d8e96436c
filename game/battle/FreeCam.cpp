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
        .field("floorHeight", &FreeCam::floorHeight)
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
// The secondary mouse button turns the camera as the rotate joystick does, and while it is
// held so does moving the mouse.
constexpr int kSecondaryButton = 1;
// Mouse look, in degrees per pixel of a 1080-pixel-high screen: a drag turns as far at any
// window size (the full height is 162 degrees).
constexpr float kMouseDegreesPerPixel = 0.15f;
constexpr float kReferenceHeight = 1080;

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

bool FreeCam::IsSteered() const {
    if (isPlanning) return false;
    auto held = [](const engine::Ref<engine::Joystick>& j) {
        return j && j->entity().activeInHierarchy() && j->isDragging();
    };
    return held(joystickMoveGame) || held(joystickRotate) || zoomIncrease != 0 ||
           engine::Input::GetMouseButton(kSecondaryButton);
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
    mouseTurn_ = {};  // nothing the mouse did while the control was off
}

void FreeCam::OnDisable() {
    if (rb) rb->setVelocity(Vec3::zero());
}

// Once a frame, from the first physics step or the frame's update, whichever comes first, so
// that a frame without a physics step loses none of the mouse's way.
void FreeCam::TakeMouse() {
    const std::int64_t frame = engine::Time::frameCount();
    if (frame == mouseFrame_) return;
    mouseFrame_ = frame;
    if (isPlanning || !engine::Input::GetMouseButton(kSecondaryButton)) return;
    const float scale = kMouseDegreesPerPixel * kReferenceHeight /
                        static_cast<float>(std::max(1, engine::Screen::height()));
    mouseTurn_ = mouseTurn_ + engine::Input::mouseDelta() * scale;
}

void FreeCam::Update() {
    TakeMouse();
}

void FreeCam::FixedUpdate() {
    Steer(engine::Time::deltaTime());
}

void FreeCam::Steer(float dt) {
    TakeMouse();
    if (!isPlanning) {
        float h = joystickRotate ? joystickRotate->horizontal() : 0;
        float v = joystickRotate ? joystickRotate->vertical() : 0;
        // A purely vertical push does not turn the camera.
        if (h != 0 || engine::Input::GetMouseButton(kSecondaryButton)) {
            float p = engine::Clamp01(1 - std::exp(kLnOnePercent / rotationLerpTime * dt));
            // The mouse's way adds to the stick's, smoothed alike: right turns right, up looks up.
            const float yaw = h * lookSensitivity * dt + mouseTurn_.x;
            const float pitch = v * lookSensitivity * dt + mouseTurn_.y;
            rotationX = engine::Lerp(rotationX, rotationX + yaw, p);
            rotationY = Pitch(engine::Lerp(rotationY, rotationY + pitch, p));
            Quat q = Quat::AngleAxis(rotationX, Vec3::up());
            transform().setLocalRotation(q * Quat::AngleAxis(rotationY, Vec3(-1, 0, 0)));
        }
    }
    mouseTurn_ = {};
    Vec3 velocity = Vec3::zero();
    const engine::Joystick* move = isPlanning ? joystickMovePlan.get() : joystickMoveGame.get();
    if (move) {
        velocity += transform().up() * move->vertical() * dt * currSpeed;
        velocity += transform().right() * move->horizontal() * dt * currSpeed;
    }
    if (!isPlanning) velocity += transform().forward() * dt * zoomIncrease;
    if (rb) {
        rb->setVelocity(velocity);
        return;
    }
    // A camera without a body (the battle's: it stays out of the physics, so that where it
    // flies can never touch the fight) moves by the same velocity itself, above the ground.
    if (velocity == Vec3::zero()) return;
    Vec3 p = transform().position() + velocity * dt;
    p.y = std::max(p.y, floorHeight);
    transform().setPosition(p);
}

}  // namespace game

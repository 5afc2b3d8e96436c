#pragma once
#include <cstdint>

#include "engine/core/Component.h"
#include "engine/core/Registry.h"
#include "engine/core/Transform.h"
#include "engine/physics/Physics.h"
#include "engine/ui/Widgets.h"

namespace game {

// Lets the player fly the battle camera with the on-screen joysticks. While planning, one
// joystick slides it along its own up and right axes; during the battle another does the
// same, a third turns it and the zoom buttons fly it forwards or backwards. The camera moves
// by having its rigid body's velocity set every physics step; a camera without a body moves
// its transform by that velocity itself, never below floorHeight. The battle controller owns
// the switch and the mode.
class FreeCam : public engine::Component {
    RAGTAG_COMPONENT(FreeCam)
public:
    void ZoomIn();
    void ZoomOut();
    void StopZoom();
    // Takes yaw and pitch from t, so that the smoothing starts from the pose it has.
    void SetFromTransform(const engine::Transform& t);
    // The player has the battle camera: a battle stick is held, a zoom button flies it or the
    // mouse's secondary button turns it.
    bool IsSteered() const;

    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    void FixedUpdate() override;
    // One step of the steering over `dt` seconds: the physics step's, or shown time while
    // the battle is paused.
    void Steer(float dt);

private:
    engine::Ref<engine::Rigidbody> rb;

public:
    float lookSensitivity = 75;  // degrees per second at full rotate deflection
    float originalSpeed = 500;   // movement speed factor; also the zoom step
    float maxSpeed = 1000;
    float increaseSpeed = 50;
    float floorHeight = 0.5f;  // m above the ground, for a camera without a body

private:
    float currSpeed = 0;
    float rotationX = 0;  // yaw, degrees
    float rotationY = 0;  // pitch, degrees, the negative of the entity's; within -90..90

public:
    float rotationLerpTime = 0.01f;  // seconds
    bool isPlanning = true;
    engine::Ref<engine::Joystick> joystickMoveGame;
    engine::Ref<engine::Joystick> joystickMovePlan;
    engine::Ref<engine::Joystick> joystickRotate;

private:
    float sensitifity = 0.4f;
    float zoomIncrease = 0;  // forward speed factor; negative flies backwards

    // Mouse look: the turn (yaw, pitch in degrees) that the mouse asked for while the
    // secondary button was held, waiting for the next physics step; the frame it was read in.
    void TakeMouse();
    engine::Vec2 mouseTurn_;
    std::int64_t mouseFrame_ = -1;
};

}  // namespace game

/*
 * Steers a ragdoll each frame by reducing the input axes or the target's position to one flat
 * direction, which then sets the hip joint's turn, the push on the hip and the animator's Walk
 * flag.
 */
#include "game/units/CharacterController.h"

#include <cmath>

#include "engine/core/Entity.h"
#include "engine/input/Input.h"

namespace game {

using engine::Vec3;

RAGTAG_REGISTER(CharacterController);
void CharacterController::Reflect(engine::ComponentBuilder<CharacterController>& r) {
    r.field("speed", &CharacterController::speed)
        .field("hipJoint", &CharacterController::hipJoint)
        .field("hip", &CharacterController::hip)
        .field("targetAnimator", &CharacterController::targetAnimator)
        .runtime("walk", &CharacterController::walk)
        .field("target", &CharacterController::target)
        .field("IsManual", &CharacterController::IsManual)
        .check([](const CharacterController& c, engine::ContentCheck& check) {
            if (!c.hipJoint) check.Fail("hipJoint", "the walker needs the hip joint");
            if (!c.hip) check.Fail("hip", "the walker needs the hip body");
        });
}

void CharacterController::Update() {
    if (!hip || !hipJoint) return;
    Vec3 d{};
    if (IsManual) {
        // Normalizing keeps a diagonal from being faster: axes 1 and 1 become about 0.71 each.
        d = Vec3{engine::Input::GetAxisRaw("Horizontal"), 0, engine::Input::GetAxisRaw("Vertical")}
                .normalized();
    } else if (target) {
        Vec3 v = target->transform().position() - hip->position();
        // Height is dropped so that a target above or below does not lift or press the hip.
        v.y = 0;
        // Standing right above or below the target leaves no direction (not a division by 0).
        float length = v.magnitude();
        if (length > 0) d = v / length;
    }
    if (d.magnitude() >= 0.1f) {
        // The angle is measured from the x axis towards z: direction (1, 0, 0) gives 0 degrees and
        // (0, 0, 1) gives 90.
        float yaw = std::atan2(d.z, d.x) * engine::kRad2Deg;
        hipJoint->setTargetRotation(engine::Quat::AngleAxis(yaw, Vec3::up()));
        hip->AddForce(d * speed);
        walk = true;
    } else {
        walk = false;
    }
    if (targetAnimator) targetAnimator->SetBool("Walk", walk);
}

}  // namespace game

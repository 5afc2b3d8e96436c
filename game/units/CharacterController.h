#pragma once
#include "engine/anim/Animator.h"
#include "engine/core/Registry.h"
#include "engine/physics/Physics.h"

namespace game {

// A ragdoll walker without the battle brain: every frame it turns the hip joint and pushes the
// hip towards a target entity, or by the input axes when steered by hand.
class CharacterController : public engine::Component {
    RAGTAG_COMPONENT(CharacterController)
public:
    engine::Ref<engine::Entity> target;  // walked to when not steered by hand
    bool IsManual = false;

    void Update() override;

private:
    float speed = 5;
    engine::Ref<engine::ConfigurableJoint> hipJoint;
    engine::Ref<engine::Rigidbody> hip;
    engine::Ref<engine::Animator> targetAnimator;
    bool walk = false;
};

}  // namespace game

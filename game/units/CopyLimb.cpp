/*
 * Stores the animated twin's local rotation at the start, then hands the joint the difference from
 * it every physics step.
 */
#include "game/units/CopyLimb.h"

#include "engine/core/Entity.h"

namespace game {

RAGTAG_REGISTER(CopyLimb);
void CopyLimb::Reflect(engine::ComponentBuilder<CopyLimb>& r) {
    r.field("targetLimb", &CopyLimb::targetLimb)
        .runtime("m_ConfigurableJoint", &CopyLimb::m_ConfigurableJoint)
        .runtime("targetInitialRotation", &CopyLimb::targetInitialRotation)
        .check([](const CopyLimb& c, engine::ContentCheck& check) {
            if (!c.targetLimb) check.Fail("targetLimb", "a limb needs its animated twin");
            if (!c.entity().GetComponent<engine::ConfigurableJoint>())
                check.Fail("", "a CopyLimb needs a ConfigurableJoint on its entity");
        });
}

void CopyLimb::Start() {
    m_ConfigurableJoint = entity().GetComponent<engine::ConfigurableJoint>();
    // This is the zero point for all later targets, so the twin must still be in its start pose
    // here.
    if (targetLimb) targetInitialRotation = targetLimb->transform().localRotation();
}

void CopyLimb::FixedUpdate() {
    if (!m_ConfigurableJoint || !targetLimb) return;
    m_ConfigurableJoint->setTargetRotation(copyRotation());
}

engine::Quat CopyLimb::copyRotation() const {
    // Gives the inverse of the twin's turn since the start: from 10 to 40 degrees about one axis
    // yields -30, and an unmoved twin yields no rotation.
    return targetLimb->transform().localRotation().inverse() * targetInitialRotation;
}

}  // namespace game

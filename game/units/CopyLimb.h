#pragma once
#include "engine/core/Registry.h"
#include "engine/core/Transform.h"
#include "engine/physics/Physics.h"

namespace game {

// Makes a driven limb follow the pose of its animated twin: every physics step the limb's joint
// target becomes the twin's rotation relative to its start pose. Runs in every state of the
// unit (planning, standby, after death).
class CopyLimb : public engine::Component {
    RAGTAG_COMPONENT(CopyLimb)
public:
    void Start() override;
    void FixedUpdate() override;

private:
    engine::Quat copyRotation() const;

    engine::Ref<engine::Entity> targetLimb;  // the limb of the animated skeleton
    engine::Ref<engine::ConfigurableJoint> m_ConfigurableJoint;
    engine::Quat targetInitialRotation;
};

}  // namespace game

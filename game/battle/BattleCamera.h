#pragma once
// The battle camera's own flying: the planning pose that frames both placement areas on this
// screen, and in battle a camera that follows the fight. It eases towards a pose that frames
// the living units, hands over to the player's sticks and zoom (FreeCam) the moment they are
// touched, and takes the camera back after a few idle seconds or at the follow button. Once
// the round is decided it frames the survivors. It only moves the camera's transform: the
// fight never reads it.
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"
#include "engine/render/Camera.h"
#include "game/battle/BattleSystem.h"
#include "game/battle/FreeCam.h"

namespace game {

class BattleCamera : public engine::Component {
    RAGTAG_COMPONENT(BattleCamera)
public:
    engine::Ref<BattleSystem> battle;
    engine::Ref<FreeCam> freeCam;
    engine::Ref<engine::Entity> followButton;  // shown while the player has the camera

    // Planning: the pitch (degrees down) and the part of the screen the areas fill, between
    // the planning bars, for a wide and for an upright screen.
    float planPitch = 40;
    float planPitchPortrait = 40;
    engine::ScreenBand planBand{0.01f, 0.27f, 0.99f, 0.88f};
    engine::ScreenBand planBandPortrait{0.01f, 0.42f, 0.99f, 0.85f};
    float unitHeight = 1.9f;  // how high above the ground a framing keeps in view

    // Following: the pitch, the part of the screen the fight fills, the margin round the
    // units (m) and the smallest span framed (m), so that a lone survivor is not filled in.
    float followPitch = 45;
    engine::ScreenBand followBand{0.06f, 0.12f, 0.94f, 0.86f};
    float margin = 1.5f;
    float minSpan = 8;
    // Easing: most of the way in easeTime seconds, and never faster than maxSpeed (m/s) and
    // maxTurn (degrees/s), so the camera glides and never cuts.
    float easeTime = 1.2f;
    float maxSpeed = 14;
    float maxTurn = 60;
    float idleSeconds = 4;  // the player's hands off the camera this long: following again

    // The follow button: follow the fight again now.
    void Follow();
    // Where the camera stands to plan on this screen (its rotation as Euler angles); false
    // when the scene has no placement areas to frame.
    bool PlanningPose(engine::Vec3* position, engine::Vec3* euler);
    // The pose that frames these points at the follow pitch and the camera's own heading.
    bool FramingPose(const std::vector<engine::Vec3>& points, engine::Vec3* position,
                     engine::Quat* rotation) const;
    // Corners round the living units (hip positions), margin and minimum span added: empty
    // when no unit lives.
    std::vector<engine::Vec3> LivingBounds() const;

    bool isFollowing() const { return following; }

    void Start() override;
    void LateUpdate() override;
    // Shown frames: while the battle is paused no simulated frame runs, so a player who takes
    // the camera then is handed it here.
    void FrameUpdate() override;

private:
    void ShowFollowButton(bool on);

    bool following = true;
    float idle = 0;  // seconds the player has left the camera alone
    bool inBattle = false;
    engine::Vec2 planScreen;  // the screen size the planning pose was last laid out for
};

}  // namespace game

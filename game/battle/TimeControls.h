#pragma once
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Registry.h"
#include "engine/ui/Widgets.h"
#include "game/battle/FreeCam.h"
#include "game/units/Movement.h"

namespace game {

class BattleSystem;

// The player's hold on time in battle: pause, slow motion and fast-forward from the buttons,
// the keys (P pause, 1 slow, 2 normal, 3 fast, 4 faster) and the wheel (up adds 0.1 while the
// scale is below 1, down takes 0.1 off while it is at least 0.2), shown on the label. The
// chosen scale holds while the fight runs; planning and the result run at 1. The blow that
// decides a round plays in slow motion with the camera easing towards it, unless the saved
// setting turns that off. Runs in FrameUpdate, so it answers while the battle stands still;
// while paused it flies the camera itself, since the camera otherwise moves with the
// physics steps.
class TimeControls : public engine::Component {
    RAGTAG_COMPONENT(TimeControls)
public:
    void Pause();  // toggles
    void Slow();
    void Normal();
    void Fast();
    void Faster();
    void SetScale(float s);  // the player's scale, 0.1 to 4 in tenths; also unpauses
    void WheelUp();
    void WheelDown();

    void Start() override;
    void LateUpdate() override;
    void FrameUpdate() override;

    // The label's text for a scale, a pause and the speed reached.
    static std::string LabelText(float scale, bool paused, float reached);

    engine::Ref<engine::Label> label;
    engine::Ref<engine::Entity> controls;  // the buttons and the label, shown in the fight
    engine::Ref<FreeCam> camera;
    engine::Ref<BattleSystem> battle;
    engine::Ref<engine::Label> pauseLabel;  // the pause button's: play while paused
    float slowMotionScale = 0.3f;
    float slowMotionSeconds = 1.5f;  // of wall time
    float cameraEase = 2.5f;         // per second
    float closeUpDistance = 9;       // how near the camera eases to the last blow

    // Run-time state.
    float scale = 1;
    bool paused = false;
    float slowMotionLeft = 0;
    float applied = 1;  // the scale the world runs at now
    engine::Ref<Movement> lastBlow;

private:
    bool Fighting() const;
    void Apply();
    void FlyCameraWhilePaused(float dt);
    void EaseCameraTowards(engine::Vec3 point, float dt);
    void WatchForTheLastBlow();

    int roundsSeen_ = 0;
    float wheel_ = 0;
    std::vector<engine::Ref<Movement>> alive_;
};

}  // namespace game

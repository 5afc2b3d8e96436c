#include "game/battle/TimeControls.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Entity.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/physics/Physics.h"
#include "game/battle/BattleSystem.h"
#include "game/services/Database.h"

namespace game {

using engine::Input;
using engine::Key;
using engine::Vec3;

RAGTAG_REGISTER(TimeControls);
void TimeControls::Reflect(engine::ComponentBuilder<TimeControls>& r) {
    r.field("label", &TimeControls::label)
        .field("controls", &TimeControls::controls)
        .field("camera", &TimeControls::camera)
        .field("battle", &TimeControls::battle)
        .field("pauseLabel", &TimeControls::pauseLabel)
        .field("slowMotionScale", &TimeControls::slowMotionScale)
        .field("slowMotionSeconds", &TimeControls::slowMotionSeconds)
        .field("cameraEase", &TimeControls::cameraEase)
        .field("closeUpDistance", &TimeControls::closeUpDistance)
        .runtime("scale", &TimeControls::scale)
        .runtime("paused", &TimeControls::paused)
        .runtime("slowMotionLeft", &TimeControls::slowMotionLeft)
        .runtime("applied", &TimeControls::applied)
        .runtime("lastBlow", &TimeControls::lastBlow)
        .op("Pause", &TimeControls::Pause)
        .op("Slow", &TimeControls::Slow)
        .op("Normal", &TimeControls::Normal)
        .op("Fast", &TimeControls::Fast)
        .op("Faster", &TimeControls::Faster)
        .op("SetScale", &TimeControls::SetScale)
        .op("WheelUp", &TimeControls::WheelUp)
        .op("WheelDown", &TimeControls::WheelDown);
}

namespace {
constexpr float kMinScale = 0.1f, kMaxScale = 4;
float Tenths(float s) {
    return std::round(s * 10) / 10;
}
}  // namespace

std::string TimeControls::LabelText(float s, bool isPaused, float reached) {
    std::string text = "Time Scale : ";
    if (isPaused) return text + "0 (paused)";
    text += engine::FormatFloat(s);
    // Only a clear shortfall is shown: the figure is smoothed over about a second.
    if (reached < s * 0.95f) text += " (" + engine::FormatFloat(Tenths(reached)) + " reached)";
    return text;
}

void TimeControls::Pause() {
    paused = !paused;
    Apply();
}
void TimeControls::Slow() {
    SetScale(0.25f);
}
void TimeControls::Normal() {
    SetScale(1);
}
void TimeControls::Fast() {
    SetScale(2);
}
void TimeControls::Faster() {
    SetScale(4);
}

void TimeControls::SetScale(float s) {
    if (!std::isfinite(s)) return;
    // The buttons' quarter speed stays a quarter; everything else keeps to tenths, as the
    // wheel's steps do.
    s = std::clamp(s, kMinScale, kMaxScale);
    scale = std::fabs(s - 0.25f) < 1e-4f ? 0.25f : Tenths(s);
    paused = false;
    Apply();
}

void TimeControls::WheelUp() {
    if (scale < 1 - 1e-4f) SetScale(scale + 0.1f);
}
void TimeControls::WheelDown() {
    if (scale >= 0.2f - 1e-4f) SetScale(scale - 0.1f);
}

void TimeControls::Start() {
    if (battle) roundsSeen_ = battle->decidedRounds;
    Apply();
}

bool TimeControls::Fighting() const {
    return battle && !battle->isPlacing && !battle->IsRoundFinished;
}

void TimeControls::Apply() {
    const bool fighting = Fighting();
    const bool slowMotion = slowMotionLeft > 0;
    if (!fighting && !slowMotion) paused = false;
    float s = 1;
    if (slowMotion)
        s = slowMotionScale;
    else if (fighting)
        s = scale;
    if (paused) s = 0;
    applied = s;
    engine::Time::setTimeScale(s);
    if (controls && controls->activeSelf() != fighting) controls->SetActive(fighting);
    if (label) label->text = LabelText(fighting ? scale : s, paused, engine::Time::speedReached());
    if (pauseLabel) pauseLabel->text = paused ? ">" : "II";
}

void TimeControls::FrameUpdate() {
    const float dt = engine::Time::unscaledDeltaTime();
    if ((Fighting() || slowMotionLeft > 0) && Input::GetKeyDown(Key::P)) Pause();
    if (Fighting()) {
        if (Input::GetKeyDown(Key::Digit1)) Slow();
        if (Input::GetKeyDown(Key::Digit2)) Normal();
        if (Input::GetKeyDown(Key::Digit3)) Fast();
        if (Input::GetKeyDown(Key::Digit4)) Faster();
        // The battle's own Escape waits for a simulated frame, which a pause never runs.
        if (paused && Input::GetKeyDown(Key::Escape)) {
            paused = false;
            battle->EscapeMobile();
        }
        // Leaving the battle asks first in endless mode; the question plays at normal speed.
        if (paused && battle->areYouSureBlocker && battle->areYouSureBlocker->activeSelf())
            paused = false;
        // A notch is one step; a smooth wheel's fractions add up to notches.
        wheel_ += Input::mouseScrollDelta();
        while (wheel_ >= 1) {
            WheelUp();
            wheel_ -= 1;
        }
        while (wheel_ <= -1) {
            WheelDown();
            wheel_ += 1;
        }
    } else {
        wheel_ = 0;
    }
    WatchForTheLastBlow();  // a round decided while no simulated frame ran
    if (slowMotionLeft > 0 && !paused) {
        if (lastBlow && lastBlow->hip) EaseCameraTowards(lastBlow->hip->position(), dt);
        slowMotionLeft = std::max(0.0f, slowMotionLeft - dt);
    }
    if (paused) FlyCameraWhilePaused(dt);
    Apply();
}

// Every simulated frame: the round decided in this one changes the scale at once, so that a
// fast-forward stops on the deciding frame.
void TimeControls::LateUpdate() {
    const bool decided = battle && battle->decidedRounds != roundsSeen_;
    WatchForTheLastBlow();
    if (decided) Apply();
}

void TimeControls::WatchForTheLastBlow() {
    if (!battle) return;
    if (battle->decidedRounds != roundsSeen_) {
        roundsSeen_ = battle->decidedRounds;
        // A round decided by a death: the one who fell since the last shown frame. A round
        // given up (Escape) has none.
        const Database* db = Database::Instance();
        Movement* fallen = nullptr;
        for (const engine::Ref<Movement>& unit : alive_)
            if (unit && unit->isDead) {
                fallen = unit.get();
                break;
            }
        if (fallen && battle->IsRoundFinished && db && db->SlowMotionOn()) {
            lastBlow = engine::Ref<Movement>(fallen);
            slowMotionLeft = slowMotionSeconds;
        }
    }
    alive_.clear();
    if (!Fighting()) return;
    for (const auto* team : {&battle->Team1Stats, &battle->Team2Stats})
        for (const engine::Ref<Movement>& unit : *team)
            if (unit && !unit->isDead) alive_.push_back(unit);
}

void TimeControls::EaseCameraTowards(Vec3 point, float dt) {
    if (!camera) return;
    engine::Transform& t = camera->transform();
    const float k = engine::Clamp01(1 - std::exp(-cameraEase * dt));
    const Vec3 from = t.position();
    const Vec3 to = point - from;
    const float distance = to.magnitude();
    if (distance < 1e-3f) return;
    t.setRotation(engine::Quat::Slerp(t.rotation(), engine::Quat::LookRotation(to), k));
    Vec3 next = from;
    if (distance > closeUpDistance)
        next = from + to * ((distance - closeUpDistance) / distance * k);
    if (auto* rb = camera->entity().GetComponent<engine::Rigidbody>()) {
        rb->setPosition(next);
        rb->setRotation(t.rotation());
    } else {
        t.setPosition(next);
    }
    camera->SetFromTransform(t);  // the player's next turn starts from here
}

void TimeControls::FlyCameraWhilePaused(float dt) {
    if (!camera || !camera->isActiveAndEnabled()) return;
    auto* rb = camera->entity().GetComponent<engine::Rigidbody>();
    // The camera's own steering, on shown time. A camera without a body moves itself; one
    // with a body is given the velocity the physics step would apply, and since the step does
    // not run, the move is made here.
    camera->Steer(dt);
    if (!rb) return;
    rb->setPosition(rb->position() + rb->velocity() * dt);
    rb->setVelocity(Vec3::zero());
}

}  // namespace game

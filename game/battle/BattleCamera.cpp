/*
 * Frames the battle for the player: the two placement areas while planning, the living units
 * during the fight. PlanningPose and FramingPose each collect points and let FramePoints find the
 * position that fits them into a band of the screen. LateUpdate drives the camera: it refits the
 * planning view when the screen's shape changes, and in a fight eases towards the pose computed
 * from LivingBounds, then passes the result to FreeCam. Steering switches `following` off; Follow,
 * enough idle time or the end of the round switches it on again, and FrameUpdate catches steering
 * during a pause.
 */
#include "game/battle/BattleCamera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Entity.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/physics/Physics.h"
#include "game/units/Movement.h"

namespace game {

using engine::Quat;
using engine::Vec3;

RAGTAG_REGISTER(BattleCamera);
void BattleCamera::Reflect(engine::ComponentBuilder<BattleCamera>& r) {
    r.field("battle", &BattleCamera::battle)
        .field("freeCam", &BattleCamera::freeCam)
        .field("followButton", &BattleCamera::followButton)
        .field("planPitch", &BattleCamera::planPitch)
        .field("planPitchPortrait", &BattleCamera::planPitchPortrait)
        .field("planBand", &BattleCamera::planBand)
        .field("planBandPortrait", &BattleCamera::planBandPortrait)
        .field("unitHeight", &BattleCamera::unitHeight)
        .field("followPitch", &BattleCamera::followPitch)
        .field("followBand", &BattleCamera::followBand)
        .field("margin", &BattleCamera::margin)
        .field("minSpan", &BattleCamera::minSpan)
        .field("easeTime", &BattleCamera::easeTime)
        .field("maxSpeed", &BattleCamera::maxSpeed)
        .field("maxTurn", &BattleCamera::maxTurn)
        .field("idleSeconds", &BattleCamera::idleSeconds)
        .runtime("following", &BattleCamera::following)
        .runtime("idle", &BattleCamera::idle)
        .runtime("inBattle", &BattleCamera::inBattle)
        .op("Follow", &BattleCamera::Follow)
        .check([](const BattleCamera& c, engine::ContentCheck& check) {
            if (!c.battle) check.Fail("battle", "the camera needs the battle it frames");
            // Written as !(x > 0) so that NaN is rejected as well. LateUpdate divides by easeTime,
            // and a zero maxSpeed or maxTurn would cap every step at nothing.
            if (!(c.easeTime > 0)) check.Fail("easeTime", "expected a time above 0");
            if (!(c.maxSpeed > 0)) check.Fail("maxSpeed", "expected a speed above 0");
            if (!(c.maxTurn > 0)) check.Fail("maxTurn", "expected a turn rate above 0");
            // Each band must lie within the screen and have the centre strictly inside it. Left
            // 0.1, right 0.9, bottom 0.2, top 0.8 passes; left 0.5 fails, as the centre would then
            // be on its edge.
            for (const engine::ScreenBand* b : {&c.planBand, &c.planBandPortrait, &c.followBand})
                if (!(b->left < 0.5f && b->right > 0.5f && b->bottom < 0.5f && b->top > 0.5f &&
                      b->left >= 0 && b->right <= 1 && b->bottom >= 0 && b->top <= 1))
                    check.Fail(b == &c.followBand ? "followBand"
                               : b == &c.planBand ? "planBand"
                                                  : "planBandPortrait",
                               "expected a part of the screen (0..1) round its centre");
        });
}

namespace {

// Both sides are raised to at least 1, so a window of zero size gives a usable ratio and no
// division by zero.
float Aspect() {
    return static_cast<float>(std::max(1, engine::Screen::width())) /
           static_cast<float>(std::max(1, engine::Screen::height()));
}

// Eight corners of the box lo..hi.
void AddCorners(std::vector<Vec3>& out, Vec3 lo, Vec3 hi) {
    // The three bits of i choose between lo and hi for x, y and z: i = 5 (binary 101) gives hi.x,
    // lo.y, hi.z.
    for (int i = 0; i < 8; ++i)
        out.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
}

}  // namespace

void BattleCamera::Start() {
    // A FreeCam set in the scene wins over one on the same entity. Both may be missing, which is
    // why the other methods test freeCam before using it.
    if (!freeCam) freeCam = entity().GetComponent<FreeCam>();
    ShowFollowButton(false);
}

void BattleCamera::Follow() {
    following = true;
    idle = 0;
    ShowFollowButton(false);
}

void BattleCamera::ShowFollowButton(bool on) {
    // LateUpdate calls this every frame, so the entity is touched only when its state really
    // changes.
    if (followButton && followButton->activeSelf() != on) followButton->SetActive(on);
}

// Computes the planning view and returns false when it cannot: no battle, no area with a box
// collider, no camera, or points that cannot be framed. A caller must use the pose only on true,
// since euler is not written otherwise.
bool BattleCamera::PlanningPose(Vec3* position, Vec3* euler) {
    const BattleSystem* b = battle.get();
    if (!b) return false;
    std::vector<Vec3> points;
    for (const engine::Ref<engine::Entity>& area : {b->PlaceAreaBlue, b->PlaceAreaRed}) {
        const engine::BoxCollider* box = area ? area->GetComponent<engine::BoxCollider>() : nullptr;
        if (!box) continue;
        const engine::Transform& t = area->transform();
        // Only the scale is applied, not the rotation, so the areas are expected to lie along the
        // world axes. A box 10 wide at scale 2 reaches 10 to each side of its centre. The box's
        // own height is not used: the corners run from c.y up by unitHeight, to leave room for
        // units standing there.
        Vec3 half = Vec3::Scale(box->size, t.lossyScale()) * 0.5f;
        Vec3 c = t.position() + Vec3::Scale(box->center, t.lossyScale());
        AddCorners(points, {c.x - half.x, c.y, c.z - half.z},
                   {c.x + half.x, c.y + unitHeight, c.z + half.z});
    }
    const engine::Camera* cam = entity().GetComponent<engine::Camera>();
    if (points.empty() || !cam) return false;
    const bool portrait = engine::Screen::height() > engine::Screen::width();
    const float pitch = portrait ? planPitchPortrait : planPitch;
    const Quat rotation = Quat::Euler(pitch, 0, 0);
    if (!engine::FramePoints(points, rotation, cam->fieldOfView, Aspect(),
                             portrait ? planBandPortrait : planBand, 1, position))
        return false;
    *euler = {pitch, 0, 0};
    // Remembers the screen size this pose was made for, and only on success. LateUpdate compares
    // it with the current size, so a failed attempt there is repeated on the next frame.
    planScreen = {static_cast<float>(engine::Screen::width()),
                  static_cast<float>(engine::Screen::height())};
    return true;
}

// Returns the eight corners of a box round the units still fighting on both teams, or an empty
// list when there are none.
std::vector<Vec3> BattleCamera::LivingBounds() const {
    std::vector<Vec3> corners;
    const BattleSystem* b = battle.get();
    if (!b) return corners;
    // The box starts inside out, so the first unit accepted sets both ends; `any` keeps these
    // extremes from being returned when no unit qualifies.
    Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    bool any = false;
    for (const auto* team : {&b->Team1Stats, &b->Team2Stats})
        for (const engine::Ref<Movement>& unit : *team) {
            if (!unit || unit->isDead || !unit->entity().activeInHierarchy()) continue;
            // The hip is preferred because the height adjustment below assumes a point about 1 m
            // above the feet.
            const Vec3 p =
                unit->hip ? unit->hip->transform().position() : unit->transform().position();
            // One infinite coordinate would stretch the box without limit, so such a unit is left
            // out altogether.
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
            any = true;
        }
    if (!any) return corners;
    // The hips stand about 1 m up: the feet below them, the heads above.
    lo.y = std::min(0.0f, lo.y - 1);
    // With unitHeight 2, a hip at 1 m gives a box from 0 to 2, and one thrown up to 5 m raises the
    // top to 6. The limits 0 and unitHeight keep at least a standing unit's height in view.
    hi.y = std::max(unitHeight, hi.y + unitHeight - 1);
    for (float Vec3::*axis : {&Vec3::x, &Vec3::z}) {
        const float mid = (lo.*axis + hi.*axis) * 0.5f;
        // Widens the box about its middle, on the ground axes only. With margin 2 and minSpan 10,
        // units 4 m apart give max(2 + 2, 5) = 5 to each side, so 10 m in all; this keeps the
        // camera from closing in on the last few units.
        const float half = std::max((hi.*axis - lo.*axis) * 0.5f + margin, minSpan * 0.5f);
        lo.*axis = mid - half;
        hi.*axis = mid + half;
    }
    AddCorners(corners, lo, hi);
    return corners;
}

bool BattleCamera::FramingPose(const std::vector<Vec3>& points, Vec3* position,
                               Quat* rotation) const {
    const engine::Camera* cam = entity().GetComponent<engine::Camera>();
    if (!cam || points.empty()) return false;
    // The player's heading stays; only the pitch comes back to the one that shows bodies.
    Vec3 f = transform().forward();
    // The heading comes from the horizontal part of the view direction: forward (1, -1, 0) gives
    // 90 degrees. Looking straight up or down leaves no horizontal part to measure, so the yaw
    // falls back to 0.
    const float yaw =
        (std::fabs(f.x) + std::fabs(f.z) > 1e-4f) ? std::atan2(f.x, f.z) * engine::kRad2Deg : 0.0f;
    *rotation = Quat::Euler(followPitch, yaw, 0);
    return engine::FramePoints(points, *rotation, cam->fieldOfView, Aspect(), followBand, 1,
                               position);
}

void BattleCamera::FrameUpdate() {
    BattleSystem* b = battle.get();
    // Acts only in an undecided fight whose time is stopped; while time runs, LateUpdate makes the
    // same check. As idle is set to 0 and not advanced here, the full idle time still has to pass
    // after the pause.
    if (!b || b->isPlacing || b->IsRoundFinished || engine::Time::timeScale() > 0) return;
    // Otherwise the follow camera would fly off, at the pause's end, from where the player
    // put it.
    if (freeCam && freeCam->enabled() && freeCam->IsSteered()) {
        following = false;
        idle = 0;
        ShowFollowButton(true);
    }
}

void BattleCamera::LateUpdate() {
    BattleSystem* b = battle.get();
    if (!b) return;
    const float dt = engine::Time::deltaTime();
    if (b->isPlacing) {
        inBattle = false;
        following = true;
        idle = 0;
        ShowFollowButton(false);
        // A phone turned while planning: the areas framed again for its new shape, once the
        // flight home is over (FreeCam is on again then) and unless the player looks round.
        const engine::Vec2 screen{static_cast<float>(engine::Screen::width()),
                                  static_cast<float>(engine::Screen::height())};
        // planScreen.x stays 0 until PlanningPose has succeeded once, so there is no refit before
        // a first planning view exists.
        if (planScreen.x > 0 && !(planScreen == screen) && !b->IsChecking && freeCam &&
            freeCam->enabled() && freeCam->isPlanning) {
            Vec3 position, euler;
            if (PlanningPose(&position, &euler)) {
                transform().setPosition(position);
                transform().setRotation(Quat::Euler(euler));
                freeCam->SetFromTransform(transform());
            }
        }
        return;
    }
    // Entered on the first frame after planning, which is where inBattle is cleared, so each fight
    // starts with the camera following.
    if (!inBattle) {
        inBattle = true;
        following = true;
        idle = 0;
    }
    const bool decided = b->IsRoundFinished;
    // Tested before the steering, so once the round is decided the sticks can no longer stop the
    // following, and the button stays hidden.
    if (decided) {
        following = true;
    } else if (freeCam && freeCam->enabled() && freeCam->IsSteered()) {
        following = false;
        idle = 0;
    } else if (!following) {
        // Counts only while the player has let go, since steering sets it back to 0 in the branch
        // above. With idleSeconds 3 the camera returns 3 s after the last touch, or at once
        // through Follow.
        idle += dt;
        if (idle >= idleSeconds) following = true;
    }
    ShowFollowButton(!following && !decided);
    // Until the flight home has landed (FreeCam comes on then) and while the leave-battle
    // question is open the camera is not the fight's.
    if (!decided && freeCam && !freeCam->enabled()) return;
    if (!following || dt <= 0) return;

    Vec3 target;
    Quat targetRotation;
    // With no living unit to frame, the camera stays where it is.
    if (!FramingPose(LivingBounds(), &target, &targetRotation)) return;
    engine::Transform& t = transform();
    // The exponential makes the easing independent of the frame rate: two steps of dt/2 leave the
    // same remainder as one of dt. With easeTime 0.6 and dt 0.02, k is 1 - e^-0.1, about 0.095.
    const float k = 1 - std::exp(-3 * dt / easeTime);  // 95% of the way in easeTime
    Vec3 step = (target - t.position()) * k;
    // Limits the speed while keeping the direction. At maxSpeed 20 and dt 0.02 the cap is 0.4, so
    // a step of 1 is scaled by 0.4. The division is reached only when length exceeds the cap and
    // so is above 0.
    const float length = step.magnitude(), cap = maxSpeed * dt;
    if (length > cap) step = step * (cap / length);
    const Quat from = t.rotation();
    const float angle = Quat::Angle(from, targetRotation);
    // The turn is eased and capped like the step. For an angle of 40 with k 0.1, maxTurn 90 and dt
    // 0.02, it is min(4, 1.8) = 1.8, and Slerp gets 1.8 / 40 = 0.045.
    const float turn = std::min(angle * k, maxTurn * dt);
    t.setPosition(t.position() + step);
    // A tiny angle takes the target rotation directly, because turn / angle would divide by almost
    // nothing.
    t.setRotation(angle > 1e-3f ? Quat::Slerp(from, targetRotation, turn / angle) : targetRotation);
    // The sticks take over from this pose, not from where the player left the camera.
    if (freeCam) freeCam->SetFromTransform(t);
}

}  // namespace game

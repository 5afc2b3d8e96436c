// Smooth slow motion. Below a time scale of 1 a physics step comes only every few shown
// frames; each shown frame then draws every body between its poses at the last two steps, as
// far along as the simulated time the scale has owed since (World::shownPoses). It reads the
// bodies' transforms after each step and writes nothing the simulation reads.
#include <unordered_map>

#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/physics/Physics.h"

namespace engine {

namespace {

// After the physics system's own step (order 200), before navigation.
constexpr int kShownPosesOrder = 205;

class ShownPoses : public FrameSystem {
public:
    void OnPhysicsStep(float) override {
        World& w = World::Current();
        if (!(w.time().timeScale < 1)) {
            if (!poses_.empty()) poses_.clear();
            return;
        }
        std::unordered_map<const Rigidbody*, Entry> next;
        for (Rigidbody* rb : w.FindObjectsOfType<Rigidbody>()) {
            if (rb->isKinematic) continue;
            const Transform& t = rb->transform();
            Entry e{Ref<Rigidbody>(rb), t.position(), t.rotation(),
                    t.position(),       t.rotation(), false};
            // The same body (not another at a freed address): its last pose is the one before.
            if (auto old = poses_.find(rb); old != poses_.end() && old->second.body.get() == rb) {
                e.before = old->second.now;
                e.beforeRotation = old->second.nowRotation;
                e.hasBefore = true;
            }
            next.emplace(rb, e);
        }
        poses_.swap(next);
    }

    void OnRender() override {
        World& w = World::Current();
        auto& shown = w.shownPoses();
        shown.clear();
        const TimeState& t = w.time();
        if (!(t.timeScale < 1) || poses_.empty() || t.fixedDeltaTime <= 0) return;
        // How far the shown moment is past the last step, in steps: what the simulated frames
        // left over, and the part of a simulated frame the scale owes so far. Drawn one step
        // behind, so that it lies between the two poses kept.
        const double since = t.fixedAccumulator + t.frameCredit * t.simulatedFrameLength;
        const float k = Clamp01(static_cast<float>(since / t.fixedDeltaTime));
        for (auto& [rb, e] : poses_) {
            if (!e.hasBefore || e.body.get() != rb) continue;
            const Entity& entity = rb->entity();
            // Moved since its step by something else (the paused camera's flight): drawn
            // where it stands.
            const Transform& t = entity.transform();
            if (!(t.position() == e.now && t.rotation() == e.nowRotation)) continue;
            shown[&entity] = {Vec3::Lerp(e.before, e.now, k),
                              Quat::Slerp(e.beforeRotation, e.nowRotation, k)};
        }
    }

private:
    struct Entry {
        Ref<Rigidbody> body;
        Vec3 now;
        Quat nowRotation;
        Vec3 before;
        Quat beforeRotation;
        bool hasBefore;
    };
    std::unordered_map<const Rigidbody*, Entry> poses_;
};

const bool kRegistered = [] {
    RegisterFrameSystem(kShownPosesOrder, [] { return std::make_unique<ShownPoses>(); });
    return true;
}();

}  // namespace

}  // namespace engine

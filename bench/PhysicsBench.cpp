// Physics: two crowds of the test ragdoll walking through each other, through the engine and
// as the same bodies and constraints stepped in raw Bullet; 500 ragdolls standing (sleeping).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "bench/Bench.h"
#include "engine/core/Content.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "engine/physics/PhysicsWorld.h"

using namespace engine;

namespace {

using Clock = std::chrono::steady_clock;

// Laid out as seven rows of nine, so 126 walkers in all.
constexpr int kCrowd = 63;  // per side
// Has to be a multiple of the block length in RunPhysics, or the last block would run past it. At
// 0.02 s a step this is 30 s of simulated time.
constexpr int kSteps = 1500;
constexpr float kDt = 0.02f;
constexpr float kWalkSpeed = 1.5f;  // m/s the pushes aim at
constexpr float kPushGain = 300;    // N per m/s short of it
constexpr float kPushMax = 400;     // N
// Used by the raw run only; the engine's figures get theirs from the template. The two values must
// agree for the runs to be comparable.
constexpr float kHelper = 353;      // N up on the hip (0.6 × weight), as the template has it

// The push both runs give a hip: towards the other crowd, harder the slower it goes.
Vec3 Push(Vec3 dir, Vec3 velocity) {
    // Only speed along dir counts, and dir must have unit length. From rest the push would be 450
    // N and is capped at 400; at 1 m/s it is 150 N; at 1.5 m/s or more it is zero, so a fast
    // walker is never held back.
    const float shortfall = kWalkSpeed - Vec3::Dot(velocity, dir);
    return dir * std::clamp(kPushGain * shortfall, 0.0f, kPushMax);
}

// Facing the walking direction, with a sway so that targets change every step.
Quat Facing(Vec3 dir, int walker, int step) {
    // Walking along +x gives a yaw of 0, along -x 180. The sway adds up to 20 degrees either way
    // over about 4.2 s, and the walker number shifts its phase so that the crowd does not turn in
    // unison.
    const float yaw = std::atan2(dir.z, dir.x) * kRad2Deg +
                      20 * std::sin(step * kDt * 1.5f + static_cast<float>(walker));
    return Quat::AngleAxis(yaw, Vec3::up());
}

// Start and end of the engine's part of each fixed step: the first FixedUpdate to run, and
// a system just after physics.
Clock::time_point g_stepStart;
// Where StepEnd writes its times; null means do not record. It points at a caller's local vector,
// so it must be reset before that vector goes away.
std::vector<double>* g_stepTimes = nullptr;

class StepClock : public Component {
    RAGTAG_COMPONENT(StepClock)
public:
    void FixedUpdate() override { g_stepStart = Clock::now(); }
};
RAGTAG_REGISTER(StepClock);
void StepClock::Reflect(ComponentBuilder<StepClock>&) {}

class StepEnd : public FrameSystem {
public:
    // The span covers the walkers' FixedUpdate as well as the physics step, just as the raw timing
    // covers its pushes.
    void OnPhysicsStep(float) override {
        if (g_stepTimes)
            g_stepTimes->push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - g_stepStart).count());
    }
};

// Gives an engine figure the same input that RawWorld::Step gives a raw hip. A change to one has
// to be made in the other, or the two runs drift apart.
class BenchWalker : public Component {
    RAGTAG_COMPONENT(BenchWalker)
public:
    Vec3 dir;
    int index = 0;
    int step = 0;
    // MakeCrowds must set both references before the first frame, as FixedUpdate uses them
    // unchecked.
    Ref<Rigidbody> hip;
    Ref<ConfigurableJoint> joint;
    void FixedUpdate() override {
        Rigidbody* h = hip.get();
        h->AddForce(Push(dir, h->velocity()));
        // The counter goes up after use, so the first step is number 0, as in the raw run.
        joint->setTargetRotation(Facing(dir, index, step++));
    }
};
RAGTAG_REGISTER(BenchWalker);
void BenchWalker::Reflect(ComponentBuilder<BenchWalker>&) {}

// Takes a copy, so the caller's times keep their order. An even count gives the upper middle
// value, an empty list 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
double P90(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // Multiplying before dividing keeps the index exact and below the size: 1500 times give index
    // 1350.
    return v.empty() ? 0 : v[v.size() * 9 / 10];
}

// The ground reaches 150 m out, so a body counts as gone shortly before the edge. NaN fails all
// these comparisons, which is why callers test for finite values first.
bool Escaped(Vec3 p) {
    return std::fabs(p.x) > 140 || std::fabs(p.z) > 140 || p.y < -2 || p.y > 40;
}

// The world owns the entities, so the figure pointers are good only as long as it lives. figures
// and dirs share one index per walker.
struct Crowds {
    std::unique_ptr<World> world;
    std::vector<Entity*> figures;
    std::vector<Vec3> dirs;
};

Crowds MakeCrowds(const std::string& content) {
    Crowds c;
    c.world = std::make_unique<World>(WorldOptions{content, 1});
    World& w = *c.world;
    w.CreateEntity("Clock")->AddComponent<StepClock>();
    Entity* ground = w.CreateEntity("Ground");
    ground->transform().setPosition({0, -0.5f, 0});
    ground->AddComponent<BoxCollider>()->size = {300, 1, 300};
    const Template* t = w.content()->FindTemplate("ragdoll");
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < kCrowd; ++i) {
            // The front rows start at x -15 and 15, with further rows 1.2 m apart behind them. The
            // east is shifted by 0.6 m in z, half a gap, so that walkers head between their
            // opponents. The last one east, i = 62, stands at x 22.2, z 5.4.
            const float x = (side == 0 ? -15.0f : 15.0f) + (i / 9) * 1.2f * (side == 0 ? -1 : 1);
            const float z = (i % 9 - 4) * 1.2f + (side == 0 ? 0 : 0.6f);
            Entity* e = w.Instantiate(*t, {x, 0, z}, Quat{});
            Entity* hip = e->FindChild("Hip");
            auto* walker = e->AddComponent<BenchWalker>();
            walker->dir = side == 0 ? Vec3{1, 0, 0} : Vec3{-1, 0, 0};
            // Read before the push_back below, so it equals the figure's place in the list, 0 to
            // 125, and sets the phase of its sway.
            walker->index = static_cast<int>(c.figures.size());
            walker->hip = hip->GetComponent<Rigidbody>();
            walker->joint = hip->GetComponent<ConfigurableJoint>();
            c.figures.push_back(e);
            c.dirs.push_back(walker->dir);
        }
    }
    // RawWorld reads the Bullet objects behind the components before any frame has run, so pending
    // physics changes must be applied here.
    PhysicsSystem::Of(w)->Flush();
    return c;
}

// The same bodies, shapes and constraints in a world of their own, stepped with no engine.
struct RawWorld {
    // The world keeps pointers to these four, so they are declared before it and destroyed after
    // it.
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    std::vector<std::unique_ptr<btCollisionObject>> statics;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<phys::DriveConstraint>> joints;
    // Borrowed pointers into bodies and joints. Both lists are filled together, so one index means
    // the same walker in each.
    std::vector<btRigidBody*> hips;
    std::vector<phys::DriveConstraint*> hipJoints;

    RawWorld(const Crowds& c) {
        world.setGravity({0, -9.81f, 0});
        world.getSolverInfo().m_numIterations = 10;
        // With this off, Bullet refreshes bounding boxes for active objects only, so the sleeping
        // statics below cost nothing there.
        world.setForceUpdateAllAabbs(false);
        World& w = *c.world;
        for (Collider* col : w.FindObjectsOfType<Collider>()) {
            const Collider::Impl* ci = col->impl();
            // A collider with a body is part of a Rigidbody and gets copied with it further down.
            // What is left here is static scenery.
            if (ci->body) continue;
            auto o = std::make_unique<btCollisionObject>();
            // The shape is shared with the engine's world, not copied, so the Crowds must outlive
            // this object.
            o->setCollisionShape(ci->shape.get());
            o->setWorldTransform(ci->object->getWorldTransform());
            o->setFriction(ci->object->getFriction());
            o->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
            world.addCollisionObject(
                o.get(), btBroadphaseProxy::StaticFilter,
                btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
            o->forceActivationState(ISLAND_SLEEPING);
            statics.push_back(std::move(o));
        }
        // Pairs each engine body with its copy, so that joints can be rebuilt between the copies.
        std::vector<std::pair<const btRigidBody*, btRigidBody*>> copies;
        for (Rigidbody* b : w.FindObjectsOfType<Rigidbody>()) {
            const btRigidBody& src = *b->impl()->rb;
            // Mass properties as the engine worked them out, so that both runs agree.
            btRigidBody::btRigidBodyConstructionInfo info(
                b->mass, nullptr, const_cast<btCollisionShape*>(src.getCollisionShape()),
                b->impl()->inertiaPerKg * b->mass);
            // No motion state is passed, so the starting pose comes from this field.
            info.m_startWorldTransform = src.getWorldTransform();
            info.m_linearDamping = src.getLinearDamping();
            info.m_angularDamping = src.getAngularDamping();
            info.m_friction = src.getFriction();
            info.m_restitution = src.getRestitution();
            info.m_linearSleepingThreshold = src.getLinearSleepingThreshold();
            info.m_angularSleepingThreshold = src.getAngularSleepingThreshold();
            auto rb = std::make_unique<btRigidBody>(info);
            world.addRigidBody(rb.get());
            copies.emplace_back(&src, rb.get());
            bodies.push_back(std::move(rb));
        }
        // A body without a copy is taken as Bullet's shared fixed body, which keeps a joint to the
        // world tied to the world.
        auto copyOf = [&copies](const btRigidBody* src) -> btRigidBody& {
            for (auto& [a, b] : copies)
                if (a == src) return *b;
            return btTypedConstraint::getFixedBody();
        };
        for (ConfigurableJoint* j : w.FindObjectsOfType<ConfigurableJoint>()) {
            const phys::DriveConstraint& src = *j->impl()->c;
            auto c2 = std::make_unique<phys::DriveConstraint>(
                copyOf(&src.getRigidBodyA()), copyOf(&src.getRigidBodyB()), src.getFrameOffsetA(),
                src.getFrameOffsetB());
            phys::ApplyJointSettings(*j, *c2);
            // This flag hides the member of the same name, hence this->world below. Linked bodies
            // do not collide with each other; joints to the world leave collisions on. Such a
            // joint marks its body B as a hip.
            const bool world = &src.getRigidBodyA() == &btTypedConstraint::getFixedBody();
            this->world.addConstraint(c2.get(), !world);
            if (world) {
                hips.push_back(&copyOf(&src.getRigidBodyB()));
                hipJoints.push_back(c2.get());
            }
            joints.push_back(std::move(c2));
        }
    }
    // Everything is taken out of the world before the owning pointers free it, constraints first
    // because they refer to the bodies.
    ~RawWorld() {
        for (auto& j : joints) world.removeConstraint(j.get());
        for (auto& b : bodies) world.removeRigidBody(b.get());
        for (auto& o : statics) world.removeCollisionObject(o.get());
    }

    // dirs[i] has to belong to hips[i], which holds as long as the joints were found in the order
    // the figures were made.
    void Step(const std::vector<Vec3>& dirs, int step) {
        for (std::size_t i = 0; i < hips.size(); ++i) {
            btRigidBody& h = *hips[i];
            // In the engine's order: the hip's ConstantForce, then the walker's push.
            h.applyCentralForce(btVector3(0, kHelper, 0));
            h.applyCentralForce(phys::Bt(Push(dirs[i], phys::Ev(h.getLinearVelocity()))));
            // Applying a force does not wake a Bullet body, so a sleeping hip would otherwise
            // ignore the push.
            h.activate();
            const btVector3 target = phys::TargetAngles(Facing(dirs[i], static_cast<int>(i), step));
            // Axes 0 to 2 of the constraint are linear; 3 to 5 are the angular ones.
            for (int a = 0; a < 3; ++a) hipJoints[i]->setServoTarget(3 + a, target[a]);
        }
        // With zero substeps Bullet takes exactly one step of the time given and carries no
        // remainder over.
        world.stepSimulation(kDt, 0, kDt);
    }
};

int RunPhysics() {
    const std::string content = std::string(RAGTAG_CONTENT_DIR) + "/../tests/content/physics";
    if (!std::filesystem::exists(content + "/ragdoll.json")) {
        std::fprintf(stderr, "ragtag-bench physics: no test ragdoll at %s\n", content.c_str());
        return 1;
    }
    // A static initialiser runs once per process, so a second run does not register StepEnd again.
    // It comes before the first World is made.
    static const bool once = [] {
        RegisterFrameSystem(201, [] { return std::make_unique<StepEnd>(); });
        return true;
    }();
    (void)once;

    // Two crowds of 63, through the engine and raw, in alternating blocks of steps so that
    // both meet the same machine.
    Crowds c = MakeCrowds(content);
    // Copied before the engine has stepped, so both runs start from the same poses. Declared after
    // c, it is also destroyed before the shapes it borrows.
    RawWorld raw(c);
    std::vector<double> engineTimes, rawTimes;
    engineTimes.reserve(kSteps);
    rawTimes.reserve(kSteps);
    constexpr int kBlock = 50;
    for (int done = 0; done < kSteps; done += kBlock) {
        // Recording is on only while the engine's block runs.
        g_stepTimes = &engineTimes;
        for (int i = 0; i < kBlock; ++i) c.world->RunFrame(kDt);
        g_stepTimes = nullptr;
        for (int i = 0; i < kBlock; ++i) {
            const auto a = Clock::now();
            // The step number carries on across blocks, so the sway matches the walkers' own
            // counters: block start 100 and i = 3 make step 103.
            raw.Step(c.dirs, done + i);
            rawTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
        }
    }
    int nan = 0, escaped = 0, rawNan = 0, rawEscaped = 0, passed = 0, same = 0;
    {
        // Relies on RawWorld having copied the bodies in this same search order. The comparison is
        // exact, so a single differing rounding counts as a mismatch.
        std::size_t k = 0;
        for (Rigidbody* b : c.world->FindObjectsOfType<Rigidbody>())
            same +=
                b->impl()->rb->getWorldTransform() == raw.bodies[k++]->getWorldTransform() ? 1 : 0;
    }
    for (Rigidbody* b : c.world->FindObjectsOfType<Rigidbody>()) {
        const Vec3 p = b->position();
        if (!phys::Finite(p) || !phys::Finite(b->velocity()))
            ++nan;
        else if (Escaped(p))
            ++escaped;
    }
    for (auto& b : raw.bodies) {
        const Vec3 p = phys::Ev(b->getWorldTransform().getOrigin());
        if (!phys::Finite(p))
            ++rawNan;
        else if (Escaped(p))
            ++rawEscaped;
    }
    for (std::size_t i = 0; i < c.figures.size(); ++i) {
        const Vec3 p = c.figures[i]->FindChild("Hip")->transform().position();
        // The product is positive once a walker has crossed x = 0 in its own direction: x 3
        // heading +x counts, and so does x -3 heading -x.
        if (p.x * c.dirs[i].x > 0) ++passed;  // reached the other crowd's side
    }
    const double engineMs = Median(engineTimes), rawMs = Median(rawTimes);
    bench::Report("bodies", static_cast<double>(c.world->FindObjectsOfType<Rigidbody>().size()));
    bench::Report("engine_step_ms", engineMs);
    bench::Report("engine_step_p90_ms", P90(engineTimes));
    bench::Report("raw_bullet_step_ms", rawMs);
    bench::Report("raw_bullet_step_p90_ms", P90(rawTimes));
    bench::Report("engine_over_raw_ratio", engineMs / rawMs);
    bench::Report("nan_bodies", nan);
    bench::Report("escaped_bodies", escaped);
    bench::Report("raw_nan_bodies", rawNan);
    bench::Report("raw_escaped_bodies", rawEscaped);
    bench::Report("walkers_through_the_other_crowd", passed);
    bench::Report("bodies_bit_identical_to_raw", same);

    // A placed army in planning: 500 standing, left alone until they sleep.
    {
        // No walkers are added here, so nothing pushes the figures and they can fall asleep.
        World w{WorldOptions{content, 1}};
        w.CreateEntity("Clock")->AddComponent<StepClock>();
        Entity* ground = w.CreateEntity("Ground");
        ground->transform().setPosition({0, -0.5f, 0});
        ground->AddComponent<BoxCollider>()->size = {300, 1, 300};
        const Template* t = w.content()->FindTemplate("ragdoll");
        for (int i = 0; i < 500; ++i)
            w.Instantiate(*t, {(i % 25 - 12) * 1.5f, 0, (i / 25 - 10) * 1.5f}, Quat{});
        std::vector<double> times;
        times.reserve(600);
        g_stepTimes = &times;
        for (int i = 0; i < 600; ++i) w.RunFrame(kDt);
        g_stepTimes = nullptr;
        // The first step is left out, as it also carries the cost of starting up; the next 50 make
        // one second.
        std::vector<double> awake(times.begin() + 1, times.begin() + 51);
        // The last 100 of 600 steps, from 10 s to 12 s.
        std::vector<double> later(times.begin() + 500, times.end());
        int sleeping = 0, standing = 0;
        std::vector<Rigidbody*> all = w.FindObjectsOfType<Rigidbody>();
        for (Rigidbody* b : all) sleeping += b->IsSleeping() ? 1 : 0;
        // The list is built in place, and the loop keeps the temporary vector alive until it ends.
        for (Entity* hip : [&w] {
                 std::vector<Entity*> hips;
                 w.ForEachEntity([&hips](Entity& e) {
                     if (e.name == "Hip") hips.push_back(&e);
                     return false;
                 });
                 return hips;
             }())
            standing += hip->transform().position().y > 0.9f ? 1 : 0;
        bench::Report("standing500_first_second_step_ms", Median(awake));
        bench::Report("standing500_after_10s_step_ms", Median(later));
        // Counted over single bodies, not whole figures.
        bench::Report("standing500_sleeping_body_fraction",
                      static_cast<double>(sleeping) / static_cast<double>(all.size()));
        bench::Report("standing500_upright", standing);
    }
    // Only the engine's crowd decides the result; the raw run and the standing army are just
    // reported.
    return nan == 0 && escaped == 0 ? 0 : 1;
}

bench::Registrar physics("physics",
                         "ragdoll crowds through the engine and raw Bullet; 500 standing",
                         &RunPhysics);

}  // namespace

// Bodies: gravity, force modes, explosions, transform sync both ways, constraints, compound
// shapes, settings made before the body exists, sleeping, refused input, determinism.
#include "tests/physics/PhysicsFixture.h"

#include <cstring>
#include <limits>

#include "engine/core/Registry.h"

namespace physics_test {
namespace {

// Runs rigid bodies through fixed steps of 0.02 s and compares velocity, position and ray hits
// with values worked out by hand. A body is built from its component's fields at its first step,
// so tests set fields first, step once, and then use forces and setters on the live body. Some use
// the fixture's world, while the tests driven by tables make a new world for each case, so that no
// motion or warning carries over. The last test runs a scripted scene twice and compares the raw
// bytes.
class BodyTest : public PhysicsFixture {};

TEST_F(BodyTest, FallingBodyFollowsVEqualsGT) {
    Entity* e = Box("Falling", {0, 100, 0});
    // Fifty steps make one second. Moving by the velocity at each step's end, the body drops 9.81
    // * 0.0004 * 1275 = 5.003 m, not the 4.905 m of the exact formula, and the position check
    // below is narrow enough to tell the two apart.
    Step(50);
    auto* rb = e->GetComponent<Rigidbody>();
    const float t = 50 * 0.02f;
    EXPECT_NEAR(rb->velocity().y, -9.81f * t, 1e-4f);
    EXPECT_NEAR(rb->velocity().x, 0, 1e-6f);
    // Semi-implicit Euler: each step moves by the velocity at its end.
    EXPECT_NEAR(e->transform().position().y, 100 - 9.81f * 0.02f * 0.02f * 50 * 51 / 2, 1e-3f);
}

// The two velocities separate modes that change the body within the call from those that wait for
// the step.
struct ForceCase {
    const char* name;
    ForceMode mode;
    float atOnce;     // velocity change before the step
    float afterStep;  // after one step
};

TEST_F(BodyTest, ForceModesOnATwoKilogramBody) {
    // Force and Impulse are divided by the mass of 2, the other two are not; Force and
    // Acceleration are also multiplied by the step. A push of 10 thus ends as 0.1, 0.2, 5 and 10
    // m/s.
    const ForceCase cases[] = {
        {"Force", ForceMode::Force, 0, 10 / 2.0f * 0.02f},
        {"Acceleration", ForceMode::Acceleration, 0, 10 * 0.02f},
        {"Impulse", ForceMode::Impulse, 10 / 2.0f, 10 / 2.0f},
        {"VelocityChange", ForceMode::VelocityChange, 10, 10},
    };
    for (const ForceCase& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        Entity* e = w.CreateEntity("Body");
        auto* rb = e->AddComponent<Rigidbody>();
        rb->mass = 2;
        rb->useGravity = false;
        e->AddComponent<SphereCollider>();
        // This frame builds the body, so the push below acts on a live one and is not stored for
        // later.
        w.RunFrame(0.02f);
        rb->AddForce({10, 0, 0}, c.mode);
        // Read before any step: the impulse modes already show here, the continuous ones still
        // read 0.
        EXPECT_NEAR(rb->velocity().x, c.atOnce, 1e-5f);
        w.RunFrame(0.02f);
        EXPECT_NEAR(rb->velocity().x, c.afterStep, 1e-5f);
        // Continuous forces are used up by the step.
        w.RunFrame(0.02f);
        EXPECT_NEAR(rb->velocity().x, c.afterStep, 1e-5f);
    }
}

TEST_F(BodyTest, ConstantForceActsEveryStep) {
    Entity* e = world.CreateEntity("Pushed");
    auto* rb = e->AddComponent<Rigidbody>();
    rb->mass = 2;
    rb->useGravity = false;
    e->AddComponent<SphereCollider>();
    // The component applies its force anew in each step, unlike a single AddForce: ten steps of 10
    // / 2 * 0.02 add up to 1 m/s.
    e->AddComponent<ConstantForce>()->force = {10, 0, 0};
    Step(10);
    EXPECT_NEAR(rb->velocity().x, 10 / 2.0f * 0.02f * 10, 1e-4f);
}

struct ExplosionCase {
    const char* name;
    Vec3 body;
    float radius;
    float upwards;
    ForceMode mode;
    Vec3 velocity;  // after one step, force 10 from the origin on 1 kg
};

TEST_F(BodyTest, ExplosionForce) {
    // The fall-off is 1 - distance / radius, so 2 m out of 4 leaves 5 of the 10. The upwards value
    // of 2 lowers the origin to (0, -2, 0) for the direction only. The push then points along (2,
    // 2), and 5 splits into 3.54 on each axis.
    const float s = 5 / std::sqrt(2.0f);
    const ExplosionCase cases[] = {
        {"inside the radius, half way", {2, 0, 0}, 4, 0, ForceMode::Impulse, {5, 0, 0}},
        {"at the radius", {4, 0, 0}, 4, 0, ForceMode::Impulse, {0, 0, 0}},
        {"beyond the radius", {6, 0, 0}, 4, 0, ForceMode::Impulse, {0, 0, 0}},
        {"upwards modifier lifts", {2, 0, 0}, 4, 2, ForceMode::Impulse, {s, s, 0}},
        {"radius 0 has no fall-off", {0, 0, 10}, 0, 0, ForceMode::Impulse, {0, 0, 10}},
        {"continuous force over the step",
         {0, 3, 0},
         4,
         0,
         ForceMode::Force,
         {0, 10 * 0.25f * 0.02f, 0}},
    };
    for (const ExplosionCase& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        Entity* e = w.CreateEntity("Body");
        e->transform().setPosition(c.body);
        auto* rb = e->AddComponent<Rigidbody>();
        rb->useGravity = false;
        // The distance is taken to the body's centre, 2 m away in the first case. Taken to the
        // sphere's near side at 1.9 m, the result would be 5.25 and not 5.
        e->AddComponent<SphereCollider>()->radius = 0.1f;
        w.RunFrame(0.02f);
        rb->AddExplosionForce(10, {0, 0, 0}, c.radius, c.upwards, c.mode);
        // The continuous case needs this step to show: at 3 m of 4 a quarter is left, 10 * 0.25 *
        // 0.02 = 0.05 m/s.
        w.RunFrame(0.02f);
        const Vec3 v = rb->velocity();
        EXPECT_NEAR(v.x, c.velocity.x, 1e-4f);
        EXPECT_NEAR(v.y, c.velocity.y, 1e-4f);
        EXPECT_NEAR(v.z, c.velocity.z, 1e-4f);
    }
}

// Where physics has the collider: the first hit straight down from high above `x`.
float TopAt(float x, float z = 0) {
    // A miss gives -1000, far from any height the tests expect, so a missing collider fails the
    // comparison.
    RaycastHit hit;
    return Physics::Raycast({x, 50, z}, {0, -1, 0}, &hit) ? hit.point.y : -1000;
}

TEST_F(BodyTest, KinematicBodyFollowsItsEntityAndPushes) {
    Entity* root = world.CreateEntity("Corpse");
    Entity* k = Box("Kinematic", {0, 1, 0}, {1, 1, 1}, 1, &root->transform());
    // Set after AddComponent, as code does: read when the body is built.
    k->GetComponent<Rigidbody>()->isKinematic = true;
    Step();
    EXPECT_NEAR(TopAt(0), 1.5f, 1e-4f);
    EXPECT_NEAR(k->transform().position().y, 1, 1e-6f) << "no gravity on a kinematic body";

    // Moving the root (a sinking corpse) moves the body below it.
    root->transform().setPosition({0, -0.5f, 0});
    // The root's drop of 0.5 m takes the box's centre from 1 to 0.5 and its top from 1.5 to 1.
    Step();
    EXPECT_NEAR(TopAt(0), 1.0f, 1e-4f);
    // Moved 0.5 m in one step: Bullet gives it the speed of the move.
    EXPECT_NEAR(k->GetComponent<Rigidbody>()->velocity().y, -0.5f / 0.02f, 1e-2f);

    // It pushes a dynamic body it moves into.
    Entity* d = Box("Dynamic", {1.2f, 0.5f, 0}, {1, 1, 1}, 1);
    // There is no floor in this test, so with gravity the box would fall out of the other's way.
    d->GetComponent<Rigidbody>()->useGravity = false;
    Step();
    for (int i = 0; i < 10; ++i) {
        // Small moves, 0.5 m in all. The gap between the faces is 0.2 m at first, so the other box
        // is pushed for about 0.3 m, from 1.2 to about 1.5.
        root->transform().setPosition(root->transform().position() + Vec3{0.05f, 0, 0});
        Step();
    }
    EXPECT_GT(d->transform().position().x, 1.3f);
}

TEST_F(BodyTest, DynamicBodyWritesBackAndChildrenFollow) {
    Entity* e = Box("Falling", {0, 10, 0});
    e->transform().setRotation(Quat::Euler(0, 30, 0));
    Entity* child = world.CreateEntity("Blade", &e->transform());
    child->transform().setLocalPosition({0, 0, 2});
    // With drag the spin would slow down, and the angle checked at the end would fall short.
    e->GetComponent<Rigidbody>()->setAngularDrag(0);
    e->GetComponent<Rigidbody>()->setAngularVelocity({0, 1, 0});
    Step(25);
    const Vec3 p = e->transform().position();
    EXPECT_LT(p.y, 10 - 1);
    const Vec3 offset = child->transform().position() - p;
    // The child has no body. Its place follows from the parent's rotation, so this checks that the
    // simulated turn reached the hierarchy.
    const Vec3 expected = e->transform().rotation() * Vec3{0, 0, 2};
    EXPECT_NEAR(offset.x, expected.x, 1e-4f);
    EXPECT_NEAR(offset.z, expected.z, 1e-4f);
    // It turned with its angular velocity: 30° + 1 rad/s × 0.5 s.
    EXPECT_NEAR(e->transform().eulerAngles().y, 30 + 0.5f * kRad2Deg, 0.05f);
}

TEST_F(BodyTest, SettingThePositionTeleportsAndKeepsVelocity) {
    Entity* holder = world.CreateEntity("Holder");
    Entity* e = Box("Body", {0, 10, 0}, {1, 1, 1}, 1, &holder->transform());
    auto* rb = e->GetComponent<Rigidbody>();
    rb->useGravity = false;
    Step();
    rb->setVelocity({1, 0, 0});
    Step();
    // A move through the transform is taken over at the next step, which then adds its own 0.02 m
    // at 1 m/s; hence 5.02 and not 5.
    e->transform().setPosition({5, 20, 0});
    Step();
    EXPECT_NEAR(e->transform().position().x, 5 + 0.02f, 1e-5f);
    EXPECT_NEAR(e->transform().position().y, 20, 1e-5f);
    EXPECT_NEAR(rb->velocity().x, 1, 1e-6f);
    EXPECT_NEAR(TopAt(5 + 0.02f), 20.5f, 1e-4f);
    // Moving a parent that has no body moves the body too.
    holder->transform().setPosition({0, -10, 0});
    Step();
    EXPECT_NEAR(TopAt(5 + 0.04f), 10.5f, 1e-4f);
    EXPECT_NEAR(rb->velocity().x, 1, 1e-6f);
    // A body standing still is not nudged by the sync: nothing changes step to step.
    rb->setVelocity({0, 0, 0});
    Step();
    const Vec3 still = e->transform().localPosition();
    Step(20);
    // Compared exactly: a tiny rounding error from copying the position to physics and back would
    // add up over the steps and show here.
    EXPECT_EQ(e->transform().localPosition(), still);
}

TEST_F(BodyTest, ConstraintsFreezeAxes) {
    Entity* e = Box("Frozen", {0, 10, 0});
    auto* rb = e->GetComponent<Rigidbody>();
    // Y is frozen against gravity and against the upward speed set below; x stays free and covers
    // 25 * 0.02 = 0.5 m.
    rb->setConstraints(kFreezePositionY | kFreezeRotation);
    Step();
    rb->setVelocity({1, 5, 0});
    rb->AddTorque({0, 0, 50}, ForceMode::Impulse);
    Step(25);
    EXPECT_NEAR(e->transform().position().y, 10, 1e-5f);
    EXPECT_NEAR(e->transform().position().x, 0.5f, 1e-4f);
    EXPECT_EQ(rb->angularVelocity(), Vec3{});
    EXPECT_NEAR(Tilt(*e), 0, 1e-3f);
}

TEST_F(BodyTest, FullyFrozenBodyStuckIntoAMovingBodyGoesWithIt) {
    // A spear that sticks: every axis frozen, re-parented to what it hit.
    Entity* target = Box("Target", {0, 10, 0});
    target->GetComponent<Rigidbody>()->useGravity = false;
    Entity* spear = Box("Spear", {0, 11, 0}, {0.1f, 0.1f, 1});
    auto* s = spear->GetComponent<Rigidbody>();
    Step();
    s->setConstraints(kFreezeAll);
    spear->transform().SetParent(&target->transform());
    // Where the spear sits in the target's own space, taken before the target moves; it must be
    // the same after the ride.
    const Vec3 stuck = target->transform().InverseTransformPoint(spear->transform().position());
    target->GetComponent<Rigidbody>()->setVelocity({2, 0, 0});
    target->GetComponent<Rigidbody>()->setAngularVelocity({0, 0, 1});
    Step(25);
    const Vec3 local = target->transform().InverseTransformPoint(spear->transform().position());
    EXPECT_NEAR(local.x, stuck.x, 1e-4f);
    EXPECT_NEAR(local.y, stuck.y, 1e-4f);
    // Guards against an empty success: had nothing moved, the local position would match as well.
    EXPECT_GT(target->transform().position().x, 0.9f);
    // Physics has it where the hierarchy put it.
    RaycastHit hit;
    const Vec3 at = spear->transform().position();
    // The spear lies 1 m from the target's centre, beyond the target's half metre, so a ray along
    // z meets the spear alone.
    ASSERT_TRUE(Physics::Raycast(at + Vec3{0, 0, -5}, {0, 0, 1}, &hit));
    EXPECT_EQ(hit.entity, spear);
}

TEST_F(BodyTest, CompoundColliderOnChildren) {
    Ground();
    Entity* body = world.CreateEntity("Bench");
    body->transform().setPosition({0, 3, 0});
    auto* rb = body->AddComponent<Rigidbody>();
    rb->mass = 4;
    Entity* left = world.CreateEntity("Left", &body->transform());
    left->transform().setLocalPosition({-1, 0, 0});
    left->AddComponent<BoxCollider>()->size = {1, 1, 1};
    Entity* right = world.CreateEntity("Right", &body->transform());
    right->transform().setLocalPosition({2, 0, 0});
    right->AddComponent<BoxCollider>()->size = {1, 1, 1};
    // A second body below keeps its own colliders.
    Entity* own = Box("Own", {0, 2.5f, 0}, {0.2f, 0.2f, 0.2f}, 1, &body->transform());
    Step();
    // A collider belongs to the nearest body at or above it: the two side boxes to the bench, the
    // small box to its own body.
    EXPECT_EQ(left->GetComponent<BoxCollider>()->attachedRigidbody(), rb);
    EXPECT_EQ(own->GetComponent<BoxCollider>()->attachedRigidbody(),
              own->GetComponent<Rigidbody>());
    // Equal volumes: the centre of mass is half way.
    EXPECT_NEAR(rb->worldCenterOfMass().x, 0.5f, 1e-5f);
    // Three seconds, enough to fall from 3 m and settle.
    Step(150);
    // Resting level on both boxes, not on a shape at the body's own origin.
    EXPECT_NEAR(body->transform().position().y, 0.5f, 0.02f);
    EXPECT_NEAR(Tilt(*body), 0, 0.5f);
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({2, 10, 0}, {0, -1, 0}, &hit));
    // The hit names the child's collider and entity but the parent's body, so callers can tell the
    // part from the whole.
    EXPECT_EQ(hit.collider, right->GetComponent<BoxCollider>());
    EXPECT_EQ(hit.rigidbody, rb);
    EXPECT_EQ(hit.entity, right);
}

// Sets up its entity's body in Awake, before the body's own Awake has run.
class Launcher : public Component {
    RAGTAG_COMPONENT(Launcher)
public:
    void Awake() override {
        auto* rb = entity().GetComponent<Rigidbody>();
        rb->setMass(2);
        rb->setUseGravity(false);
        rb->setVelocity({3, 0, 0});
        // Held until the body is built, then divided by the mass of 2: it adds 2 m/s to the 3 set
        // above.
        rb->AddForce({4, 0, 0}, ForceMode::Impulse);
    }
};
// Registered by name so that the launcher template in the content can hold this component.
RAGTAG_REGISTER(Launcher);
void Launcher::Reflect(ComponentBuilder<Launcher>&) {}

TEST_F(BodyTest, SettersBeforeTheBodyExistsTakeEffect) {
    const Template* t = world.content()->FindTemplate("launcher");
    ASSERT_NE(t, nullptr);
    Entity* e = world.Instantiate(*t, {0, 5, 0}, Quat{});
    auto* rb = e->GetComponent<Rigidbody>();
    // Ten steps without change in y also show that gravity was off from the first one.
    Step(10);
    EXPECT_NEAR(rb->velocity().x, 3 + 4 / 2.0f, 1e-5f);
    EXPECT_NEAR(rb->velocity().y, 0, 1e-6f);
    EXPECT_EQ(rb->mass, 2);
}

TEST_F(BodyTest, RestingBodySleepsAndWakesOnForceButNotOnConstantForce) {
    Ground();
    Entity* e = Box("Crate", {0, 0.5f, 0});
    auto* rb = e->GetComponent<Rigidbody>();
    // Its force is still zero, so that the crate can come to rest and fall asleep.
    auto* cf = e->AddComponent<ConstantForce>();
    Step(200);
    ASSERT_TRUE(rb->IsSleeping());
    cf->force = {0, 20, 0};  // would lift it, if it woke it
    Step(10);
    EXPECT_TRUE(rb->IsSleeping());
    EXPECT_NEAR(e->transform().position().y, 0.5f, 0.01f);
    // Far too weak and in the wrong direction to lift the crate. It only wakes it, and the
    // constant force, acting again on an awake body, does the lifting.
    rb->AddForce({0, 0, 0.1f});
    Step();
    EXPECT_FALSE(rb->IsSleeping());
    Step(10);
    EXPECT_GT(e->transform().position().y, 0.6f);
}

TEST_F(BodyTest, MassAndKinematicSwitchAtRunTime) {
    Ground();
    Entity* e = Box("Unit", {0, 0.5f, 0}, {1, 1, 1}, 5);
    auto* rb = e->GetComponent<Rigidbody>();
    Step();
    // On the live body the new mass must count at once: an impulse of 1 gives 1 / 0.5 = 2 m/s,
    // where the old 5 kg would give 0.2.
    rb->setMass(0.5f);
    const float before = rb->velocity().x;
    rb->AddForce({1, 0, 0}, ForceMode::Impulse);
    EXPECT_NEAR(rb->velocity().x - before, 2, 1e-5f);
    rb->setKinematic(true);
    // Going kinematic discards the motion; kept, those 2 m/s would carry the body 0.8 m in the
    // next 20 steps.
    EXPECT_EQ(rb->velocity(), Vec3{});
    Step(20);
    EXPECT_NEAR(e->transform().position().x, 0, 1e-6f) << "a kinematic body stays";
    rb->setKinematic(false);
    // Set only after the body is dynamic again, since a kinematic one takes its motion from its
    // entity.
    rb->setVelocity({3, 0, 0});
    Step(5);
    EXPECT_GT(e->transform().position().x, 0.05f);
}

// One bad call and a word its warning must contain. The call is a plain function pointer, so it
// can be repeated on a fresh entity.
struct BadInput {
    const char* name;
    void (*apply)(Entity& e);
    const char* warning;
};

TEST_F(BodyTest, NonFiniteInputIsRefusedWithOneWarning) {
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    // The lambdas become function pointers and so cannot capture; static variables can be used in
    // them without a capture.
    static float s_nan, s_inf;
    s_nan = nan;
    s_inf = inf;
    const BadInput cases[] = {
        {"force",
         [](Entity& e) {
             e.GetComponent<Rigidbody>()->AddForce({s_nan, 0, 0});
         },
         "force"},
        {"impulse",
         [](Entity& e) {
             e.GetComponent<Rigidbody>()->AddForce({0, s_inf, 0}, ForceMode::Impulse);
         },
         "force"},
        {"torque",
         [](Entity& e) {
             e.GetComponent<Rigidbody>()->AddTorque({0, s_nan, 0});
         },
         "torque"},
        {"velocity",
         [](Entity& e) {
             e.GetComponent<Rigidbody>()->setVelocity({s_inf, 0, 0});
         },
         "velocity"},
        {"mass zero", [](Entity& e) { e.GetComponent<Rigidbody>()->setMass(0); }, "mass"},
        {"mass negative", [](Entity& e) { e.GetComponent<Rigidbody>()->setMass(-3); }, "mass"},
        {"mass nan", [](Entity& e) { e.GetComponent<Rigidbody>()->setMass(s_nan); }, "mass"},
        {"explosion",
         [](Entity& e) { e.GetComponent<Rigidbody>()->AddExplosionForce(s_nan, {}, 5); },
         "explosion"},
        {"position",
         [](Entity& e) {
             e.transform().setPosition({0, s_nan, 0});
         },
         "placement"},
        {"rigidbody position",
         [](Entity& e) {
             e.GetComponent<Rigidbody>()->setPosition({s_inf, 0, 0});
         },
         "position"},
    };
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        Entity* e = w.CreateEntity("Body");
        e->transform().setPosition({0, 10, 0});
        auto* rb = e->AddComponent<Rigidbody>();
        rb->mass = 2;
        e->AddComponent<SphereCollider>();
        w.RunFrame(0.02f);
        ::testing::internal::CaptureStderr();
        // The same bad call is made in twenty steps, yet only the first may print a line.
        for (int i = 0; i < 20; ++i) {
            c.apply(*e);
            w.RunFrame(0.02f);
        }
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(c.warning), std::string::npos) << err;
        // The world never saw it: the body simply fell for 21 steps.
        EXPECT_TRUE(Finite(e->transform().position()));
        // With the frame before the loop that is 21 steps: -9.81 * 0.42 = -4.12 m/s, the speed of
        // a body nobody touched.
        EXPECT_NEAR(rb->velocity().y, -9.81f * 21 * 0.02f, 1e-4f);
        EXPECT_NEAR(e->transform().position().x, 0, 1e-6f);
        // The refused masses must not stay behind in the field either.
        EXPECT_EQ(rb->mass, 2);
    }
}

// Positions of every body after a scripted shove-and-walk: two runs must agree bit for bit.
std::vector<float> Scripted() {
    World w{WorldOptions{kContent, 7}};
    Entity* g = w.CreateEntity("Ground");
    g->transform().setPosition({0, -0.5f, 0});
    g->AddComponent<BoxCollider>()->size = {100, 1, 100};
    const Template* t = w.content()->FindTemplate("ragdoll");
    Entity* a = w.Instantiate(*t, {0, 0, 0}, Quat{});
    // Turned to face the first ragdoll and 0.3 m to the side, so the two meet off centre.
    Entity* b = w.Instantiate(*t, {3, 0, 0.3f}, Quat::Euler(0, 180, 0));
    auto* ha = a->FindChild("Hip")->GetComponent<Rigidbody>();
    auto* hb = b->FindChild("Hip")->GetComponent<Rigidbody>();
    // Six seconds. The pushes are repeated because a step uses up a continuous force.
    for (int i = 0; i < 300; ++i) {
        ha->AddForce({150, 0, 0});
        hb->AddForce({-150, 0, 0});
        w.RunFrame(0.02f);
    }
    std::vector<float> out;
    // The values are stored in the order the search returns them, so that order has to repeat from
    // run to run as well.
    for (Rigidbody* rb : w.FindObjectsOfType<Rigidbody>()) {
        const Vec3 p = rb->position();
        const Vec3 v = rb->velocity();
        out.insert(out.end(), {p.x, p.y, p.z, v.x, v.y, v.z});
    }
    return out;
}

TEST_F(BodyTest, SameInputsGiveBitIdenticalResults) {
    const std::vector<float> first = Scripted();
    const std::vector<float> second = Scripted();
    // Two ragdolls of 11 bodies with 6 numbers each make 132. The ground has no Rigidbody and adds
    // none.
    ASSERT_EQ(first.size(), 2u * 11 * 6);
    // Comparing bytes is stricter than comparing floats: 0 and -0 are equal as numbers but differ
    // here.
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
}

}  // namespace
}  // namespace physics_test

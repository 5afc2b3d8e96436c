// Trigger and collision events: once per pair, exits when a side leaves the world, delivery to
// the collider's and the body's entity, after the step.
#include <functional>

#include "tests/physics/PhysicsFixture.h"

#include "engine/core/Registry.h"

namespace physics_test {
namespace {

// Recorder components append a text line to one shared log for each callback they get, so the
// order of the lines is the order of delivery across all entities. A test builds a scene, runs
// frames and compares the drained log with an exact list, which makes a missing, doubled or
// reordered callback fail alike. The log outlives every world and fixture, so it has to be emptied
// before events that count: SetUp does it between tests, Take() between the phases of one test.
// Details that don't fit in a line are read from the collisions each recorder keeps.
std::vector<std::string> g_log;

class EventRecorder : public Component {
    RAGTAG_COMPONENT(EventRecorder)
public:
    std::string label;
    // Off by default, since the per-frame lines would break the exact lists of tests that look at
    // contacts alone.
    bool logSteps = false;
    std::function<void(Collider&)> onEnter;
    // Copies of the structs, but their collider, rigidbody and entity are pointers, so read them
    // while those objects still live.
    std::vector<Collision> collisions;

    void FixedUpdate() override {
        if (logSteps) g_log.push_back(label + ":fixed");
    }
    void Update() override {
        if (logSteps) g_log.push_back(label + ":update");
    }
    void OnTriggerEnter(Collider& other) override {
        g_log.push_back(label + ":enter:" + other.entity().name);
        // Runs after the enter line is logged, so whatever the handler sets off, such as an exit,
        // is logged behind it.
        if (onEnter) onEnter(other);
    }
    void OnTriggerExit(Collider& other) override {
        g_log.push_back(label + ":exit:" + other.entity().name);
    }
    void OnCollisionEnter(const Collision& c) override {
        // Names the entity in the Collision, which for a collider on a child is the body's entity:
        // a hit by Shell is logged as Crate.
        g_log.push_back(label + ":collision:" + c.entity->name);
        collisions.push_back(c);
    }
};
RAGTAG_REGISTER(EventRecorder);
void EventRecorder::Reflect(ComponentBuilder<EventRecorder>& r) {
    r.field("label", &EventRecorder::label);
}

// Swapping with an empty vector also clears the log, so each call returns just the lines added
// since the last one.
std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(g_log);
    return out;
}

using Log = std::vector<std::string>;

class EventTest : public PhysicsFixture {
protected:
    void SetUp() override { g_log.clear(); }

    EventRecorder* Record(Entity* e, const std::string& label) {
        auto* r = e->AddComponent<EventRecorder>();
        r->label = label;
        return r;
    }

    // A trigger volume at the origin and a ball (no gravity) left of it.
    Entity* Volume() {
        Entity* v = world.CreateEntity("Volume");
        auto* box = v->AddComponent<BoxCollider>();
        box->size = {4, 4, 4};
        box->isTrigger = true;
        Record(v, "volume");
        return v;
    }
    // Without gravity the ball stays on the volume's axis and moves only as a test tells it to.
    Entity* Ball(Vec3 at) {
        Entity* b = world.CreateEntity("Ball");
        b->transform().setPosition(at);
        auto* rb = b->AddComponent<Rigidbody>();
        rb->useGravity = false;
        b->AddComponent<SphereCollider>()->radius = 0.5f;
        Record(b, "ball");
        return b;
    }
};

TEST_F(EventTest, TriggerEnterAndExitOnceEachAsABodyPassesThrough) {
    Volume();
    Entity* ball = Ball({-5, 0, 0});
    Step();
    ball->GetComponent<Rigidbody>()->setVelocity({5, 0, 0});
    // The exit needs the centre to go from x = -5 past 2.5: 7.5 units, or 1.5 seconds at 5 units a
    // second.
    Step(100);
    EXPECT_EQ(Take(), (Log{"volume:enter:Ball", "ball:enter:Volume", "volume:exit:Ball",
                           "ball:exit:Volume"}));
}

// The side that is deactivated or destroyed gets no exit line of its own. Where just a component
// is disabled, the entity stays active and both sides are told.
struct LeaveCase {
    const char* name;
    std::function<void(World&, Entity& volume, Entity& ball)> leave;
    Log exits;
    std::function<void(World&, Entity& volume, Entity& ball)> back;  // null: cannot come back
};

TEST_F(EventTest, ExitWhenASideLeavesTheWorld) {
    const LeaveCase cases[] = {
        {"ball deactivated",
         [](World&, Entity&, Entity& b) { b.SetActive(false); },
         {"volume:exit:Ball"},
         [](World&, Entity&, Entity& b) { b.SetActive(true); }},
        {"ball's parent deactivated",
         [](World&, Entity&, Entity& b) { b.parent()->SetActive(false); },
         {"volume:exit:Ball"},
         [](World&, Entity&, Entity& b) { b.parent()->SetActive(true); }},
        {"ball destroyed",
         [](World& w, Entity&, Entity& b) { w.Destroy(&b); },
         {"volume:exit:Ball"},
         nullptr},
        {"ball's collider disabled",
         [](World&, Entity&, Entity& b) { b.GetComponent<SphereCollider>()->setEnabled(false); },
         {"volume:exit:Ball", "ball:exit:Volume"},
         [](World&, Entity&, Entity& b) { b.GetComponent<SphereCollider>()->setEnabled(true); }},
        {"ball's body disabled: its collider stays, static",
         [](World&, Entity&, Entity& b) { b.GetComponent<Rigidbody>()->setEnabled(false); },
         {"volume:exit:Ball", "ball:exit:Volume"},
         [](World&, Entity&, Entity& b) { b.GetComponent<Rigidbody>()->setEnabled(true); }},
        {"volume deactivated",
         [](World&, Entity& v, Entity&) { v.SetActive(false); },
         {"ball:exit:Volume"},
         [](World&, Entity& v, Entity&) { v.SetActive(true); }},
        {"volume destroyed",
         [](World& w, Entity& v, Entity&) { w.Destroy(&v); },
         {"ball:exit:Volume"},
         nullptr},
    };
    for (const LeaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own world, because some cases destroy an entity the next one would
        // need.
        World w{WorldOptions{kContent}};
        g_log.clear();
        Entity* volume = w.CreateEntity("Volume");
        auto* box = volume->AddComponent<BoxCollider>();
        box->size = {4, 4, 4};
        box->isTrigger = true;
        volume->AddComponent<EventRecorder>()->label = "volume";
        // The parent is there for the case that deactivates the ball through its holder; the other
        // cases leave it alone.
        Entity* holder = w.CreateEntity("Holder");
        Entity* ball = w.CreateEntity("Ball", &holder->transform());
        ball->AddComponent<Rigidbody>()->useGravity = false;
        ball->AddComponent<SphereCollider>()->radius = 0.5f;
        ball->AddComponent<EventRecorder>()->label = "ball";
        // Volume and ball both sit at the origin, so the first frame already reports the enter.
        w.RunFrame(0.02f);
        ASSERT_EQ(Take(), (Log{"volume:enter:Ball", "ball:enter:Volume"}));
        c.leave(w, *volume, *ball);
        w.RunFrame(0.02f);  // a destroy happens at the end of this frame
        for (int i = 0; i < 10; ++i) w.RunFrame(0.02f);
        // The extra frames would show a repeated exit or a false new enter. With its body disabled
        // the ball still overlaps the volume, yet no enter may follow.
        EXPECT_EQ(Take(), c.exits);
        if (!c.back) continue;
        c.back(w, *volume, *ball);
        for (int i = 0; i < 5; ++i) w.RunFrame(0.02f);
        // Coming back counts as a new pair for both sides, even for the one that got no exit line
        // when it left.
        EXPECT_EQ(Take(), (Log{"volume:enter:Ball", "ball:enter:Volume"}));
    }
}

// The blade spans x = 0.5 to 1.5 and the target begins at 2.5. The arm has to move more than 1
// unit for the blade to touch, but less than 2.4, or its own box, ending at 0.1, would hit the
// target and add collision lines. At 2 units a second that is between 0.5 and 1.2 seconds.
TEST_F(EventTest, BladeOnALimbsChildReportsToBladeAndLimb) {
    Entity* target = Box("Target", {3, 0, 0}, {1, 2, 1}, 0);
    Record(target, "target");
    Entity* arm = Box("Arm", {0, 0, 0}, {0.2f, 0.2f, 1});
    arm->GetComponent<Rigidbody>()->useGravity = false;
    Record(arm, "arm");
    Entity* blade = world.CreateEntity("Blade", &arm->transform());
    blade->transform().setLocalPosition({1, 0, 0});
    auto* edge = blade->AddComponent<BoxCollider>();
    edge->size = {1, 0.1f, 0.1f};
    edge->isTrigger = true;
    Record(blade, "blade");
    Step();
    // The blade has no body of its own, so its collider belongs to the arm's. That is why the arm,
    // whose own box is no trigger, gets an enter line too.
    EXPECT_EQ(edge->attachedRigidbody(), arm->GetComponent<Rigidbody>());
    arm->GetComponent<Rigidbody>()->setVelocity({2, 0, 0});
    Step(40);  // the blade reaches into the target and stays
    arm->GetComponent<Rigidbody>()->setVelocity({0, 0, 0});
    Step(20);
    EXPECT_EQ(Take(), (Log{"target:enter:Blade", "blade:enter:Target", "arm:enter:Target"}));
    // Its own body never counts.
}

TEST_F(EventTest, BodiesOfOneRagdollNeitherCollideNorTouchButMeetOthers) {
    // Two overlapping weightless boxes, one with a trigger round it, under one figure or not.
    struct Case {
        bool oneFigure;
        Log events;
        bool pushedApart;
    };
    const Case cases[] = {
        {true, {}, false},
        {false, {"a:collision:B", "b:collision:A", "a:enter:B", "b:enter:A"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oneFigure ? "one figure" : "two bodies");
        Entity* root = world.CreateEntity("Figure");
        // This component on the shared root is the one difference between the two cases.
        if (c.oneFigure) root->AddComponent<engine::Ragdoll>();
        auto body = [&](const char* name, float y) {
            Entity* e = world.CreateEntity(name, &root->transform());
            e->transform().setPosition({0, y, 0});
            e->AddComponent<Rigidbody>()->useGravity = false;
            e->AddComponent<BoxCollider>();
            return e;
        };
        Entity* a = body("A", 5);
        Entity* b = body("B", 5.5f);
        // A second collider on B, large enough to reach A from the start. It surrounds B's own box
        // as well, which must not produce a line.
        auto* sensor = b->AddComponent<BoxCollider>();
        sensor->isTrigger = true;
        sensor->size = {3, 3, 3};
        Record(a, "a");
        Record(b, "b");
        Step(10);
        EXPECT_EQ(Take(), c.events);
        // The centres start 0.5 apart. Bodies of one figure stay that close, while separate ones
        // are pushed to more than 0.9.
        EXPECT_EQ(b->transform().position().y - a->transform().position().y > 0.9f, c.pushedApart);
        // Both cases share the fixture's world and use the same positions, so the first pair has
        // to be gone, and any lines from its removal dropped, before the next is built.
        world.Destroy(root);
        Step(1);
        Take();
    }
}

// The body is on Crate and its collider on the child Shell, so the test can tell the collider that
// was hit from the entity that is reported.
TEST_F(EventTest, CollisionEnterOnceWithTheBodysEntity) {
    Entity* ground = Ground();
    auto* groundLog = Record(ground, "ground");
    Entity* crate = world.CreateEntity("Crate");
    crate->transform().setPosition({0, 2, 0});
    auto* rb = crate->AddComponent<Rigidbody>();
    auto* crateLog = Record(crate, "crate");
    Entity* shell = world.CreateEntity("Shell", &crate->transform());
    auto* shellBox = shell->AddComponent<BoxCollider>();
    Step(100);
    EXPECT_EQ(Take(), (Log{"ground:collision:Crate", "crate:collision:Ground"}));
    ASSERT_EQ(groundLog->collisions.size(), 1u);
    const Collision& g = groundLog->collisions[0];
    EXPECT_EQ(g.collider, shellBox);
    EXPECT_EQ(g.rigidbody, rb);
    EXPECT_EQ(g.entity, crate);
    // The crate falls with a negative y velocity, so a positive value means the receiver's
    // velocity minus the other side's.
    EXPECT_GT(g.relativeVelocity.y, 1);  // the crate came down on it
    ASSERT_EQ(crateLog->collisions.size(), 1u);
    const Collision& c = crateLog->collisions[0];
    EXPECT_EQ(c.collider, ground->GetComponent<BoxCollider>());
    // The ground has no body, so the entity reported is the collider's own.
    EXPECT_EQ(c.rigidbody, nullptr);
    EXPECT_EQ(c.entity, ground);
    EXPECT_NEAR(c.normal.y, 1, 1e-3f);  // from the ground towards the crate
    EXPECT_NEAR(c.point.y, 0, 0.05f);
}

// Lifted a few centimetres, the crate stays in its broadphase pair with the ground but too far
// for contacts: the ones it rested on must go, so that coming down again is a new collision.
TEST_F(EventTest, ABodyLiftedClearOfTheGroundCollidesAgainWhenItLands) {
    Entity* ground = Ground();
    Record(ground, "ground");
    Entity* crate = world.CreateEntity("Crate");
    crate->transform().setPosition({0, 0.5f, 0});
    auto* rb = crate->AddComponent<Rigidbody>();
    Record(crate, "crate");
    crate->AddComponent<BoxCollider>();
    Step(50);
    ASSERT_EQ(Take(), (Log{"ground:collision:Crate", "crate:collision:Ground"}));
    for (float lift : {0.06f, 0.12f}) {
        SCOPED_TRACE(lift);
        crate->transform().setPosition(crate->transform().position() + Vec3{0, lift, 0});
        // Clears what speed is left, so each fall starts from rest at the height of the lift.
        rb->setVelocity({0, 0, 0});
        Step(50);
        EXPECT_EQ(Take(), (Log{"ground:collision:Crate", "crate:collision:Ground"}));
        EXPECT_NEAR(crate->transform().position().y, 0.5f, 0.02f);
    }
}

// The ball's edge starts at x = -2.1, just short of the volume's face at -2. The first logged
// frame therefore shows the plain fixed and update pair, and the second shows where the enter
// lines fall between them.
TEST_F(EventTest, CallbacksFollowTheStepInsideTheFrame) {
    Volume();
    Entity* ball = Ball({-2.6f, 0, 0});
    auto* r = ball->GetComponent<EventRecorder>();
    Step();
    ball->GetComponent<Rigidbody>()->setVelocity({10, 0, 0});
    r->logSteps = true;
    Step();
    Step();
    // FixedUpdate, the step, its callbacks, then Update.
    EXPECT_EQ(Take(), (Log{"ball:fixed", "ball:update", "ball:fixed", "volume:enter:Ball",
                           "ball:enter:Volume", "ball:update"}));
}

TEST_F(EventTest, CallbackThatDeactivatesTheOtherSide) {
    Entity* volume = Volume();
    volume->GetComponent<EventRecorder>()->onEnter = [](Collider& other) {
        other.entity().SetActive(false);
    };
    Ball({0, 0, 0});
    // The balls are 1.2 apart with radii of 0.5, so they never touch each other and both lie
    // inside the volume. Renaming after creation is enough, as the recorder reads the name when
    // the event arrives.
    Ball({1.2f, 0, 0})->name = "Ball2";
    Step(10);
    // Each ball leaves inside the volume's callback: its exit comes at once, its own enter
    // never (it is no longer active).
    EXPECT_EQ(Take(), (Log{"volume:enter:Ball", "volume:exit:Ball", "volume:enter:Ball2",
                           "volume:exit:Ball2"}));
}

}  // namespace
}  // namespace physics_test

// What a joint hands the solver: its own count of passes (0 is the world's, bit for bit;
// fewer let a loaded joint give more; the count can change while the joint is in the world),
// and only the limit rows that can act (a limp body swung into any limit, one or two at once,
// still stops there).
#include "tests/physics/PhysicsFixture.h"

namespace physics_test {
namespace {

// A light link hinged to the world with a heavy weight hinged below it, swung hard: the
// joints' locked anchors carry the weight's pull, which the solver meets only so well in a
// few passes. Returns the largest gap between the two links' shared anchor over the swing.
struct Swing {
    float widestGap = 0;
    std::vector<Vec3> path;  // the weight's centre, step by step
};

constexpr float kWeight = 5, kSpeed = 3;  // kg, m/s

Swing SwingChain(int iterations, int switchAt = -1, int switchTo = 0) {
    World w{WorldOptions{kContent, 1}};
    auto link = [&](const char* name, Vec3 at, float mass, Rigidbody* connected) {
        Entity* e = w.CreateEntity(name);
        e->transform().setPosition(at);
        auto* rb = e->AddComponent<Rigidbody>();
        rb->mass = mass;
        rb->angularDrag = 0;
        auto* box = e->AddComponent<BoxCollider>();
        box->size = {0.1f, 1, 0.1f};
        auto* j = e->AddComponent<ConfigurableJoint>();
        j->connectedBody = connected;
        j->anchor = {0, 0.5f, 0};
        j->angularXMotion = JointMotion::Locked;
        j->angularYMotion = JointMotion::Locked;
        j->angularZMotion = JointMotion::Free;
        j->solverIterations = iterations;
        return e;
    };
    Entity* top = link("Top", {0, 9.5f, 0}, 1, nullptr);
    Entity* weight = link("Weight", {0, 8.5f, 0}, kWeight, top->GetComponent<Rigidbody>());
    w.RunFrame(0.02f);
    weight->GetComponent<Rigidbody>()->setVelocity({kSpeed, 0, 0});
    Swing s;
    for (int i = 0; i < 150; ++i) {
        if (i == switchAt)
            for (Entity* e : {top, weight})
                e->GetComponent<ConfigurableJoint>()->setSolverIterations(switchTo);
        w.RunFrame(0.02f);
        const Vec3 lower = top->transform().TransformPoint({0, -0.5f, 0});
        const Vec3 upper = weight->transform().TransformPoint({0, 0.5f, 0});
        s.widestGap = std::max(s.widestGap, (lower - upper).magnitude());
        s.path.push_back(weight->GetComponent<Rigidbody>()->worldCenterOfMass());
    }
    return s;
}

TEST(JointIterationsTest, FewerPassesGiveMoreAndZeroIsTheWorldsCount) {
    const Swing world = SwingChain(0);
    const Swing ten = SwingChain(10);
    EXPECT_EQ(world.path, ten.path) << "0 takes the world's 10 passes, bit for bit";
    EXPECT_LT(world.widestGap, 0.02f);
    float last = world.widestGap;
    for (int n : {4, 2, 1}) {
        SCOPED_TRACE(testing::Message() << n << " passes");
        const Swing fewer = SwingChain(n);
        EXPECT_GT(fewer.widestGap, last) << "each count reaches the solver";
        EXPECT_LT(fewer.widestGap, 0.3f) << "and the joint still holds";
        for (const Vec3& p : fewer.path) ASSERT_TRUE(Finite(p));
        last = fewer.widestGap;
    }
}

TEST(JointIterationsTest, ACountSetInTheWorldTakesEffectAndANegativeOneIsRefused) {
    const Swing kept = SwingChain(0);
    const Swing cut = SwingChain(0, 40, 1);
    ASSERT_EQ(cut.path.size(), kept.path.size());
    for (int i = 0; i < 40; ++i) EXPECT_EQ(cut.path[i], kept.path[i]) << "step " << i;
    EXPECT_NE(cut.path.back(), kept.path.back());
    EXPECT_GT(cut.widestGap, kept.widestGap);

    // A negative count warns and leaves the joint as it was.
    ::testing::internal::CaptureStderr();
    const Swing refused = SwingChain(0, 40, -2);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("solver iteration count was refused"), std::string::npos) << err;
    EXPECT_EQ(refused.path, kept.path);
}

struct LimitCase {
    const char* name;
    Vec3 spin;  // rad/s, world axes; the joint's axes are the world's
};

TEST(JointRowsTest, ALimpBodySwungIntoItsLimitsStopsAtEach) {
    // A limp rod hanging from the world with every angle limited to ±30°, spun about one or
    // two axes at once, both ways: each angle stops at its limit (its near limit's row is
    // kept, the far one's left out, and the rows of the others stay in their places).
    const LimitCase cases[] = {
        {"+x", {8, 0, 0}},    {"-x", {-8, 0, 0}},    {"+y", {0, 8, 0}},    {"-y", {0, -8, 0}},
        {"+z", {0, 0, 8}},    {"-z", {0, 0, -8}},    {"+x+z", {6, 0, 6}},  {"-x+z", {-6, 0, 6}},
        {"+y-z", {0, 6, -6}}, {"-y-x", {-6, -6, 0}}, {"-x+y", {-6, 6, 0}}, {"+x-y", {6, -6, 0}},
        {"+y+z", {0, 6, 6}},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        World w{WorldOptions{kContent, 1}};
        Entity* rod = w.CreateEntity("Rod");
        rod->transform().setPosition({0, 5, 0});
        auto* rb = rod->AddComponent<Rigidbody>();
        rb->mass = 2;
        rb->angularDrag = 0;
        rb->useGravity = false;
        auto* box = rod->AddComponent<BoxCollider>();
        box->size = {0.3f, 1, 0.2f};
        box->center = {0, -0.5f, 0};
        auto* j = rod->AddComponent<ConfigurableJoint>();
        j->lowAngularXLimit = -30;
        j->highAngularXLimit = 30;
        j->angularYLimit = 30;
        j->angularZLimit = 30;
        w.RunFrame(0.02f);
        rb->setAngularVelocity(c.spin);
        Vec3 widest;
        for (int i = 0; i < 60; ++i) {
            w.RunFrame(0.02f);
            // The joint's own angles: the inverse of the turn, as Euler angles (see the joint).
            const Vec3 e = rod->transform().rotation().inverse().eulerAngles();
            auto wrap = [](float d) { return d > 180 ? d - 360 : d; };
            const Vec3 turn{wrap(e.x), wrap(e.y), wrap(e.z)};
            for (int a = 0; a < 3; ++a) {
                const float t = a == 0 ? turn.x : a == 1 ? turn.y : turn.z;
                float& most = a == 0 ? widest.x : a == 1 ? widest.y : widest.z;
                most = std::max(most, std::fabs(t));
            }
        }
        for (int a = 0; a < 3; ++a) {
            const float spun = a == 0 ? c.spin.x : a == 1 ? c.spin.y : c.spin.z;
            const float most = a == 0 ? widest.x : a == 1 ? widest.y : widest.z;
            EXPECT_LT(most, 31) << "axis " << a;
            if (spun != 0) {
                EXPECT_GT(most, 29) << "axis " << a << " reached its limit";
            }
        }
    }
}

}  // namespace
}  // namespace physics_test

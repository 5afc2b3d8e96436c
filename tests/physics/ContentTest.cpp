// Content faults of physics components stop the load with the file and the JSON path; the
// same faults in code-built scenes give one warning line and never reach the world.
#include "tests/physics/PhysicsFixture.h"
#include "tests/support/ContentErrors.h"

namespace physics_test {
namespace {

struct FaultCase {
    const char* file;
    const char* message;  // after "<file>: "
};

TEST(PhysicsContentTest, FaultsAreRefusedAtLoadWithFileAndPath) {
    const FaultCase cases[] = {
        {"zero_mass", "/components/0/mass: must be a positive number"},
        {"negative_size", "/components/0/size: must not be negative"},
        {"negative_radius", "/children/0/components/0/radius: must not be negative"},
        {"joint_without_body",
         "/components/1: a ConfigurableJoint needs a Rigidbody on its entity"},
        {"body_without_collider",
         "/components/0: a Rigidbody needs a collider on its entity or on a child without a body "
         "of its own"},
        {"joint_limits", "/components/2/highAngularXLimit: must lie between lowAngularXLimit"},
        {"negative_drive",
         "/components/2/angularYZDrive: spring, damper and maximumForce must not be negative"},
        {"negative_iterations", "/components/2/solverIterations: must not be negative"},
        {"force_without_body", "/components/1: a ConstantForce needs a Rigidbody on its entity"},
    };
    World w{WorldOptions{kContent}};
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = std::string("bad/") + c.file;
        const std::string error = support::LoadError(*w.content(), path);
        EXPECT_NE(error.find(path + ".json: " + c.message), std::string::npos) << error;
    }
    // The good ones load.
    EXPECT_NE(w.content()->FindTemplate("ragdoll"), nullptr);
}

TEST(PhysicsContentTest, CodeBuiltFaultsWarnAndAreNotUsed) {
    World w;
    Entity* e = w.CreateEntity("Odd");
    e->transform().setPosition({0, 10, 0});
    auto* rb = e->AddComponent<Rigidbody>();
    rb->mass = -4;
    e->AddComponent<SphereCollider>()->radius = -1;
    Entity* lone = w.CreateEntity("Lone");
    lone->AddComponent<BoxCollider>();
    lone->AddComponent<ConfigurableJoint>();
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 10; ++i) w.RunFrame(0.02f);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("'Odd' has a mass that is not positive"), std::string::npos) << err;
    EXPECT_NE(err.find("'Odd' has a negative or non-numeric size"), std::string::npos) << err;
    // One line per kind: the joint's fault is a content fault too, already reported.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    // The body falls as a 1 kg body would.
    rb->AddForce({1, 0, 0}, ForceMode::Impulse);
    EXPECT_NEAR(rb->velocity().x, 1, 1e-6f);
    EXPECT_TRUE(Finite(e->transform().position()));
}

}  // namespace
}  // namespace physics_test

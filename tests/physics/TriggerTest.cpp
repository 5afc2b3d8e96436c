// Trigger overlap decided without contact points: the closed forms against Bullet's own
// contact generation, turned volumes and parts, and the parts of one body entering and leaving
// a volume one by one.
#include <random>

#include "tests/physics/PhysicsFixture.h"

#include "engine/core/Registry.h"
#include "engine/physics/PhysicsWorld.h"

namespace physics_test {
namespace {

// Two routes test the same overlap rule. The first feeds random shape pairs straight to
// phys::ShapesOverlap and compares its answer with the deepest contact Bullet reports. The second
// builds small worlds, runs frames and reads which enter and exit events reached a TriggerLog on
// the volume. Those events collect in g_log, one list shared by every TriggerLog, and Take empties
// it, so each check sees only what happened since the one before.
std::vector<std::string> g_log;

// Sits on the volume's entity and writes down the name of the entity that holds the other
// collider, not of the body it belongs to. That is what lets a test tell the parts of one body
// apart.
class TriggerLog : public Component {
    RAGTAG_COMPONENT(TriggerLog)
public:
    void OnTriggerEnter(Collider& other) override {
        g_log.push_back("enter:" + other.entity().name);
    }
    void OnTriggerExit(Collider& other) override { g_log.push_back("exit:" + other.entity().name); }
};
RAGTAG_REGISTER(TriggerLog);
void TriggerLog::Reflect(ComponentBuilder<TriggerLog>&) {}

using Log = std::vector<std::string>;

// Swapping with a fresh list returns the events in the order they came and leaves g_log empty, so
// a second call with no frame between returns an empty list.
Log Take() {
    Log out;
    out.swap(g_log);
    return out;
}

// ---- the closed forms against Bullet --------------------------------------------------------

enum Kind { kBox, kSphere, kCapsule };

// Box sizes are half extents, so edges run from 0.2 to 3. The caller owns the shape and must keep
// it alive as long as a collision object points to it.
std::unique_ptr<btCollisionShape> MakeShape(Kind k, std::mt19937& rng) {
    std::uniform_real_distribution<float> size(0.1f, 1.5f);
    switch (k) {
        case kBox: {
            auto box = std::make_unique<btBoxShape>(btVector3(size(rng), size(rng), size(rng)));
            box->setMargin(0.0005f);  // sharp corners, as the closed form sees a box
            return box;
        }
        case kSphere:
            return std::make_unique<btSphereShape>(size(rng));
        case kCapsule: {
            const int axis = static_cast<int>(rng() % 3);
            // The radius lies between 0.05 and 0.75. Bullet's capsule height is the distance
            // between the cap centres, here 0.2 to 3, so the whole capsule is h + 2r long.
            const float r = size(rng) * 0.5f, h = size(rng) * 2;
            if (axis == 0) return std::make_unique<btCapsuleShapeX>(r, h);
            if (axis == 2) return std::make_unique<btCapsuleShapeZ>(r, h);
            return std::make_unique<btCapsuleShape>(r, h);
        }
    }
    return nullptr;
}

// Normalizing four normally distributed numbers gives an evenly spread rotation, and three give an
// evenly spread direction. The distance is uniform from 0 to reach, which crowds samples towards
// the origin and so yields more overlaps than filling the ball evenly would.
btTransform RandomPlacement(std::mt19937& rng, float reach) {
    std::normal_distribution<float> n(0, 1);
    std::uniform_real_distribution<float> u(0, 1);
    btQuaternion q(n(rng), n(rng), n(rng), n(rng));
    q.normalize();
    btVector3 dir(n(rng), n(rng), n(rng));
    dir.normalize();
    return btTransform(q, dir * (u(rng) * reach));
}

// Bullet's verdict from its contact points: overlap, apart, or too close to the surface to
// tell (its tolerances are a few millimetres).
enum class Bullet { Overlap, Apart, Unclear };

// Keeps the smallest distance over all reported points; a negative one means penetration. When no
// point is reported the distance stays kInf and the verdict is Apart.
Bullet BulletVerdict(btCollisionWorld& world, btCollisionObject& a, btCollisionObject& b) {
    struct Deepest : btCollisionWorld::ContactResultCallback {
        float distance = kInf;
        btScalar addSingleResult(btManifoldPoint& p, const btCollisionObjectWrapper*, int, int,
                                 const btCollisionObjectWrapper*, int, int) override {
            distance = std::min(distance, p.getDistance());
            return 0;
        }
    } deepest;
    // Asks for points up to 0.05 apart, well beyond the 0.01 tolerance. Otherwise a pair separated
    // by a few millimetres could report no point and count as Apart instead of Unclear.
    deepest.m_closestDistanceThreshold = 0.05f;
    world.contactPairTest(&a, &b, deepest);
    constexpr float kTolerance = 0.01f;
    if (deepest.distance < -kTolerance) return Bullet::Overlap;
    if (deepest.distance > kTolerance) return Bullet::Apart;
    return Bullet::Unclear;
}

TEST(TriggerOverlap, EveryShapePairAgreesWithBulletsContacts) {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &config);
    // The fixed seed repeats the same samples on every run of a build, so the sample number in a
    // failure message can be found again.
    std::mt19937 rng(7);
    for (Kind ka : {kBox, kSphere, kCapsule}) {
        for (Kind kb : {kBox, kSphere, kCapsule}) {
            SCOPED_TRACE(testing::Message() << "shapes " << ka << " and " << kb);
            int overlaps = 0, aparts = 0;
            for (int i = 0; i < 3000; ++i) {
                // The shapes are declared before the collision objects, which hold plain pointers
                // to them, and so are destroyed after them.
                auto sa = MakeShape(ka, rng);
                auto sb = MakeShape(kb, rng);
                btCollisionObject a, b;
                a.setCollisionShape(sa.get());
                b.setCollisionShape(sb.get());
                // One shape stays within 0.5 of the origin and the other within 4, so the pairs
                // range from deeply overlapping to far apart. The objects are never added to the
                // world; contactPairTest takes them directly.
                a.setWorldTransform(RandomPlacement(rng, 0.5f));
                b.setWorldTransform(RandomPlacement(rng, 4));
                const Bullet verdict = BulletVerdict(world, a, b);
                if (verdict == Bullet::Unclear) continue;
                const bool ours =
                    phys::ShapesOverlap(*sa, a.getWorldTransform(), *sb, b.getWorldTransform());
                ASSERT_EQ(ours, verdict == Bullet::Overlap) << "sample " << i;
                // The answer must not depend on which shape is passed first. The outer loops swap
                // the kinds too, but with new samples; this swaps the very same pair.
                ASSERT_EQ(
                    phys::ShapesOverlap(*sb, b.getWorldTransform(), *sa, a.getWorldTransform()),
                    ours)
                    << "sample " << i << " the other way round";
                (ours ? overlaps : aparts) += 1;
            }
            // Both answers came up, so both were compared.
            EXPECT_GT(overlaps, 0);
            EXPECT_GT(aparts, 0);
        }
    }
}

// ---- volumes and bodies in the world --------------------------------------------------------

class TriggerTest : public PhysicsFixture {
protected:
    // g_log is global and outlives a test, so events left by an earlier one would otherwise show
    // up in the first Take.
    void SetUp() override { g_log.clear(); }
};

enum class Shape { Box, Sphere, Capsule };

struct Piece {
    Shape shape;
    Vec3 size;  // box: size; sphere: radius in x; capsule: radius, height, direction
    Quat rotation;
};

// The collider lands on the entity itself, so the piece's rotation is not applied here: the caller
// sets it on the entity's transform.
void AddCollider(Entity& e, const Piece& p, bool trigger) {
    Collider* c = nullptr;
    switch (p.shape) {
        case Shape::Box: {
            auto* box = e.AddComponent<BoxCollider>();
            box->size = p.size;
            c = box;
            break;
        }
        case Shape::Sphere: {
            auto* ball = e.AddComponent<SphereCollider>();
            ball->radius = p.size.x;
            c = ball;
            break;
        }
        case Shape::Capsule: {
            auto* cap = e.AddComponent<CapsuleCollider>();
            cap->radius = p.size.x;
            cap->height = p.size.y;
            cap->direction = static_cast<int>(p.size.z);
            c = cap;
            break;
        }
    }
    c->isTrigger = trigger;
}

TEST_F(TriggerTest, TurnedVolumesAndPartsMeetByTheirShapesNotTheirBounds) {
    const Quat turned = Quat::Euler(0, 45, 0);
    const Piece cube{Shape::Box, {4, 4, 4}, Quat{}};
    const Piece turnedCube{Shape::Box, {4, 4, 4}, turned};
    struct Case {
        const char* name;
        Piece volume;
        bool volumeOnBody;  // the volume rides on a body, the other side is static
        Piece other;
        Vec3 at;  // the other side's position and rotation are in the volume's frame
        bool touching;
    };
    // Most cases come in pairs just either side of contact. The cube's half size is 2, so a
    // capsule along z at {2.2, 2.2} is 0.283 from the edge: radius 0.3 touches, 0.25 does not. A
    // unit cube turned by 45 degrees reaches 0.707 along x: from 2.6 it gets to 1.893, inside the
    // face, and from 2.75 only to 2.043. Facing the edge at {2.55, 0, 2.55} it is 0.778 away, more
    // than its half size of 0.5, though the bounds overlap.
    const Case cases[] = {
        {"ball in a turned box's corner",
         turnedCube,
         false,
         {Shape::Sphere, {0.1f, 0, 0}, Quat{}},
         {1.9f, 0, 1.9f},
         true},
        {"ball past a turned box's corner",
         turnedCube,
         false,
         {Shape::Sphere, {0.1f, 0, 0}, Quat{}},
         {2.1f, 0, 2.1f},
         false},
        {"ball beyond a turned box's face, inside its world bounds",
         turnedCube,
         false,
         {Shape::Sphere, {0.1f, 0, 0}, Quat{}},
         {2.3f, 0, 0},
         false},
        {"ball just inside a turned box's face",
         turnedCube,
         false,
         {Shape::Sphere, {0.1f, 0, 0}, Quat{}},
         {2.05f, 0, 0},
         true},
        {"ball just outside a turned box's face",
         turnedCube,
         false,
         {Shape::Sphere, {0.1f, 0, 0}, Quat{}},
         {2.15f, 0, 0},
         false},
        {"capsule along an edge, within its radius",
         cube,
         false,
         {Shape::Capsule, {0.3f, 3, 2}, Quat{}},
         {2.2f, 2.2f, 0},
         true},
        {"capsule along an edge, beyond its radius",
         cube,
         false,
         {Shape::Capsule, {0.25f, 3, 2}, Quat{}},
         {2.2f, 2.2f, 0},
         false},
        {"turned cube reaching a face",
         cube,
         false,
         {Shape::Box, {1, 1, 1}, turned},
         {2.6f, 0, 0},
         true},
        {"turned cube short of a face",
         cube,
         false,
         {Shape::Box, {1, 1, 1}, turned},
         {2.75f, 0, 0},
         false},
        {"turned cube reaching an edge",
         cube,
         false,
         {Shape::Box, {1, 1, 1}, turned},
         {2.3f, 0, 2.3f},
         true},
        {"turned cube facing an edge, bounds overlapping",
         cube,
         false,
         {Shape::Box, {1, 1, 1}, turned},
         {2.55f, 0, 2.55f},
         false},
        {"capsule near a ball volume",
         {Shape::Sphere, {2, 0, 0}, Quat{}},
         false,
         {Shape::Capsule, {0.2f, 4, 2}, Quat{}},
         {2.1f, 0, 0},
         true},
        {"capsule clear of a ball volume",
         {Shape::Sphere, {2, 0, 0}, Quat{}},
         false,
         {Shape::Capsule, {0.2f, 4, 2}, Quat{}},
         {2.3f, 0, 0},
         false},
        {"crossed capsules within their radii",
         {Shape::Capsule, {0.5f, 4, 1}, Quat{}},
         false,
         {Shape::Capsule, {0.2f, 4, 2}, Quat{}},
         {0.6f, 0, 0},
         true},
        {"crossed capsules apart",
         {Shape::Capsule, {0.5f, 4, 1}, Quat{}},
         false,
         {Shape::Capsule, {0.2f, 4, 2}, Quat{}},
         {0.8f, 0, 0},
         false},
        {"tilted cube's corner in a capsule volume",
         {Shape::Capsule, {0.5f, 4, 0}, Quat{}},
         false,
         {Shape::Box, {1, 1, 1}, Quat::Euler(0, 0, 45)},
         {0, 1.2f, 0},
         true},
        {"tilted cube's corner over a capsule volume",
         {Shape::Capsule, {0.5f, 4, 0}, Quat{}},
         false,
         {Shape::Box, {1, 1, 1}, Quat::Euler(0, 0, 45)},
         {0, 1.25f, 0},
         false},
        // A blade tilted by 30° over level ground 0.2 (0.3) below its centre: its lowest
        // corner is 0.293 down.
        {"a blade's edge on static ground",
         {Shape::Box, {1, 0.1f, 0.1f}, Quat::Euler(0, 0, 30)},
         true,
         {Shape::Box, {20, 1, 20}, Quat::Euler(0, 0, -30)},
         Quat::Euler(0, 0, -30) * Vec3{0, -0.7f, 0},
         true},
        {"a blade's edge over static ground",
         {Shape::Box, {1, 0.1f, 0.1f}, Quat::Euler(0, 0, 30)},
         true,
         {Shape::Box, {20, 1, 20}, Quat::Euler(0, 0, -30)},
         Quat::Euler(0, 0, -30) * Vec3{0, -0.8f, 0},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w{WorldOptions{kContent}};
        g_log.clear();
        const Vec3 origin{1, 2, 3};
        Entity* volume = w.CreateEntity("Volume");
        volume->transform().setPosition(origin);
        volume->transform().setRotation(c.volume.rotation);
        if (c.volumeOnBody) {
            auto* rb = volume->AddComponent<Rigidbody>();
            // Kinematic, so the volume keeps its placement instead of falling. In each case
            // exactly one of the two sides has a body.
            rb->isKinematic = true;
        }
        AddCollider(*volume, c.volume, true);
        volume->AddComponent<TriggerLog>();
        Entity* other = w.CreateEntity("Other");
        // Carries the other side from the volume's frame into the world. For the blade the 30 and
        // -30 degree turns cancel, so the ground lies level with its centre straight below: 0.7
        // down, less its half height of 0.5, puts its top 0.2 under the blade's centre.
        other->transform().setPosition(origin + c.volume.rotation * c.at);
        other->transform().setRotation(c.volume.rotation * c.other.rotation);
        if (!c.volumeOnBody) other->AddComponent<Rigidbody>()->useGravity = false;
        AddCollider(*other, c.other, false);
        w.RunFrame(0.02f);
        w.RunFrame(0.02f);
        // Two frames have run, yet a lasting touch must be logged as a single enter, and a near
        // miss as nothing at all.
        EXPECT_EQ(Take(), c.touching ? Log{"enter:Other"} : Log{});
    }
}

TEST_F(TriggerTest, PartsOfOneBodyEnterAndLeaveATurnedVolumeOneByOne) {
    // A rake of three balls on one body, along its x, in a big turned box: at first wholly
    // inside, then pushed out through a face part after part. Every step is checked in the
    // box's own frame; in the world's frame the leaving parts are still inside its bounds.
    for (float yaw : {0.0f, 30.0f}) {
        // At 30 degrees the box's world bounds reach 5 * (0.866 + 0.5) = 6.83 from its centre. A
        // ball 5.6 out along the box's own x is only 4.85 along the world's x, so a test by bounds
        // would still count it as inside. At 0 degrees box and bounds agree.
        SCOPED_TRACE(yaw);
        World w{WorldOptions{kContent}};
        g_log.clear();
        const Quat turn = Quat::Euler(0, yaw, 0);
        const Vec3 centre{2, 1, -1};
        Entity* volume = w.CreateEntity("Volume");
        volume->transform().setPosition(centre);
        volume->transform().setRotation(turn);
        auto* box = volume->AddComponent<BoxCollider>();
        box->size = {10, 10, 10};
        box->isTrigger = true;
        volume->AddComponent<TriggerLog>();

        Entity* rake = w.CreateEntity("Rake");
        rake->transform().setPosition(centre);
        rake->transform().setRotation(turn);
        auto* body = rake->AddComponent<Rigidbody>();
        body->useGravity = false;
        // The parts are child entities with a collider each and no Rigidbody of their own, so all
        // three belong to the rake's body.
        for (auto [name, x] : {std::pair{"Left", -1.0f}, {"Middle", 0.0f}, {"Right", 1.0f}}) {
            Entity* part = w.CreateEntity(name, &rake->transform());
            part->transform().setLocalPosition({x, 0, 0});
            part->AddComponent<SphereCollider>()->radius = 0.25f;
        }
        // Moves the whole rake to x along the box's own axis, runs one frame and returns that
        // frame's events. Velocity is cleared so that nothing carries the body away from the
        // chosen spot. Each call builds on the overlaps left by the one before, so the order of
        // the checks below matters.
        auto place = [&](float x) {
            body->setPosition(centre + turn * Vec3{x, 0, 0});
            body->setVelocity({});
            w.RunFrame(0.02f);
            return Take();
        };
        // A ball touches while its centre is less than 5 + 0.25 from the middle of the box. The
        // balls sit at x - 1, x and x + 1: at 3.9 the right one is at 4.9 and still in, at 4.6 it
        // is at 5.6 and out. Events of one frame are expected in the order Left, Middle, Right.
        EXPECT_EQ(place(0), (Log{"enter:Left", "enter:Middle", "enter:Right"}));
        EXPECT_EQ(place(3.9f), Log{});  // the right ball across the face: still touching
        EXPECT_EQ(place(4.6f), Log{"exit:Right"});
        EXPECT_EQ(place(5.6f), Log{"exit:Middle"});
        EXPECT_EQ(place(4.6f), Log{"enter:Middle"});
        EXPECT_EQ(place(7), (Log{"exit:Left", "exit:Middle"}));
        // The balls go from 6, 7 and 8 to -8, -7 and -6. Only the places at the steps count, not
        // the path between them, so passing through the box logs nothing.
        EXPECT_EQ(place(-7), Log{});  // across and out the other side in one jump
        // Left is at -5.6 and stays out, while Middle at -4.6 and Right at -3.6 are in.
        EXPECT_EQ(place(-4.6f), (Log{"enter:Middle", "enter:Right"}));
    }
}

}  // namespace
}  // namespace physics_test

#pragma once
// Rigid bodies, colliders, driven joints, constant forces and queries. The physics world lives
// in engine/physics (over Bullet); nothing of Bullet shows in this header. World y is up and
// gravity is (0, -9.81, 0). One physics step runs per fixed step of the frame (0.02 s), after
// every FixedUpdate; trigger and collision callbacks follow the step.
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/core/Registry.h"

namespace engine {

class Rigidbody;
class Collider;
class PhysicsSystem;  // engine/physics internals

// The step spreads its joints' damper preparation, its contact search and its islands' solves
// over the worker pool (engine/core/Workers.h, --threads) with the same results at any thread
// count; below these sizes it keeps to the calling thread, as waking the workers costs tens of
// µs. Tests lower them to send small worlds through the workers.
struct ParallelStep {
    static inline int minIslandRows = 2000;   // joints + contact manifolds of a step's islands
    static inline int jointsPerBlock = 1024;  // joints per damper block
    static inline int minPairs = 1200;        // broadphase pairs of a step's contact search
    static inline int pairsPerChunk = 64;     // pairs per item of that search
};

// How AddForce applies its vector: Force and Acceleration act over the step (force × step,
// the second ignoring mass); Impulse and VelocityChange at once (the second ignoring mass).
enum class ForceMode { Force, Acceleration, Impulse, VelocityChange };
RAGTAG_ENUM(ForceMode, Force, Acceleration, Impulse, VelocityChange)

// Bits of Rigidbody::constraints (world axes).
enum RigidbodyConstraints : int {
    kConstraintsNone = 0,
    kFreezePositionX = 1 << 1,
    kFreezePositionY = 1 << 2,
    kFreezePositionZ = 1 << 3,
    kFreezeRotationX = 1 << 4,
    kFreezeRotationY = 1 << 5,
    kFreezeRotationZ = 1 << 6,
    kFreezePosition = kFreezePositionX | kFreezePositionY | kFreezePositionZ,
    kFreezeRotation = kFreezeRotationX | kFreezeRotationY | kFreezeRotationZ,
    kFreezeAll = kFreezePosition | kFreezeRotation,
};

constexpr int kAllLayers = ~0;

// A dynamic or kinematic body. Its colliders are the enabled colliders on its entity and on
// descendants that have no body of their own (one compound shape); its centre of mass and
// inertia follow from their volumes. A dynamic body writes its entity's world placement after
// every step; a kinematic one (and one with every axis frozen) follows its entity. Setting the
// entity's placement by code teleports the body at the next step, keeping its velocity. Bodies
// join the world when their entity is active and leave it when it is deactivated or destroyed;
// a disabled or destroyed body leaves its colliders behind as static ones.
//
// Sleeping: a body that has rested for 2 s sleeps with its whole island. AddForce, AddTorque,
// explosions, velocity setters, WakeUp and a changed joint target wake it; ConstantForce does
// not (a resting army stays asleep).
class Rigidbody : public Component {
    RAGTAG_COMPONENT(Rigidbody)
public:
    ~Rigidbody() override;

    // Content values, read when the body is built (the first physics step or query after it
    // became active); change them at run time through the setters.
    float mass = 1;
    float drag = 0;             // velocity decays as exp(-drag × seconds)
    float angularDrag = 0.05f;  // the same for angular velocity
    bool useGravity = true;
    bool isKinematic = false;
    int constraints = kConstraintsNone;

    // Placement of the body's entity (not of its centre of mass).
    Vec3 position() const;
    Quat rotation() const;
    void setPosition(Vec3 p);  // teleports, keeping velocity
    void setRotation(Quat q);
    void MovePosition(Vec3 p);  // kinematic: moves there in the next step, pushing what it meets
    void MoveRotation(Quat q);
    Vec3 worldCenterOfMass() const;
    Vec3 velocity() const;         // of the centre of mass
    void setVelocity(Vec3 v);      // a non-finite vector is refused with one warning
    Vec3 angularVelocity() const;  // radians per second
    void setAngularVelocity(Vec3 w);
    void setMass(float m);  // must be finite and > 0
    void setKinematic(bool on);
    void setConstraints(int bits);
    void setUseGravity(bool on);
    void setDrag(float d);
    void setAngularDrag(float d);

    void AddForce(Vec3 force, ForceMode mode = ForceMode::Force);
    void AddTorque(Vec3 torque, ForceMode mode = ForceMode::Force);
    // Pushes along the line from `centre` (lowered by upwardsModifier) to the body's centre of
    // mass, strength falling off linearly with the distance from `centre` to zero at `radius`;
    // nothing at or beyond it. A radius of 0 means no fall-off.
    void AddExplosionForce(float force, Vec3 centre, float radius, float upwardsModifier = 0,
                           ForceMode mode = ForceMode::Force);

    void WakeUp();
    bool IsSleeping() const;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnValidate() override;

    struct Impl;
    Impl* impl() const { return impl_; }

private:
    friend class ConstantForce;
    friend class PhysicsSystem;
    Impl* EnsureImpl();
    Impl* impl_ = nullptr;  // owned by the physics world
};

// Shapes. Local placement: `center` in the collider's entity; the entity's transform (and
// scale) places it. Layer is the entity's layer (a compound body's pairs use its body entity's
// layer; queries use each collider's own). A trigger takes part in no contact response and
// reports OnTriggerEnter/Exit instead of OnCollisionEnter. Shape fields are read when the
// collider joins the world; after that, a change through the registry (OnValidate) rebuilds it.
// A compound body takes friction and bounciness from its first solid collider.
class Collider : public Component {
    RAGTAG_COMPONENT(Collider)
public:
    ~Collider() override;

    bool isTrigger = false;
    Vec3 center;
    float friction = 0.6f;  // pairs use the average of both sides
    float bounciness = 0;   // 0..1, pairs use the average

    // The body this collider belongs to (its own entity's or the nearest ancestor's), if any.
    Rigidbody* attachedRigidbody() const;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnValidate() override;

    // The shape in the collider's own (unscaled) space, for the physics world.
    struct Shape {
        enum Kind { Box, Sphere, Capsule } kind = Box;
        Vec3 size;          // box
        float radius = 0;   // sphere, capsule
        float height = 0;   // capsule, caps included
        int direction = 1;  // capsule
    };
    virtual Shape shape() const = 0;

    struct Impl;
    Impl* impl() const { return impl_; }

private:
    friend class PhysicsSystem;
    Impl* impl_ = nullptr;
};

class BoxCollider : public Collider {
    RAGTAG_COMPONENT(BoxCollider)
public:
    Vec3 size{1, 1, 1};
    Shape shape() const override;
};

class SphereCollider : public Collider {
    RAGTAG_COMPONENT(SphereCollider)
public:
    float radius = 0.5f;
    Shape shape() const override;
};

// direction: 0 = x, 1 = y, 2 = z; height includes both caps.
class CapsuleCollider : public Collider {
    RAGTAG_COMPONENT(CapsuleCollider)
public:
    float radius = 0.5f;
    float height = 2;
    int direction = 1;
    Shape shape() const override;
};

// What OnCollisionEnter receives about the other side of a new contact.
struct Collision {
    Collider* collider = nullptr;    // the other collider
    Rigidbody* rigidbody = nullptr;  // its body, if any
    Entity* entity = nullptr;        // the body's entity, else the collider's
    Vec3 point;                      // a contact point, world space
    Vec3 normal;                     // from the other side towards this one
    Vec3 relativeVelocity;           // this side's velocity minus the other's, before the step
};

enum class JointMotion { Locked, Limited, Free };
RAGTAG_ENUM(JointMotion, Locked, Limited, Free)

// A drive that pulls a joint's angle towards its target: torque = spring × angle error −
// damper × angular velocity, at most maximumForce (units: N·m per radian, N·m·s per radian,
// N·m). How this maps onto the physics world is written down in ConfigurableJoint.cpp.
struct JointDrive {
    RAGTAG_RECORD(JointDrive)
    float positionSpring = 0;
    float positionDamper = 0;
    float maximumForce = std::numeric_limits<float>::max();
};

// Joins this entity's body to connectedBody (or to the world when none). The joint frame has
// its x along `axis` and y along `secondaryAxis`, at `anchor` in this body's local space.
// Linear motion per axis is locked (the default), limited to ±linearLimit metres or free;
// angular motion per axis is locked, limited or free.
//
// targetRotation is the drives' goal, relative to the joint frame at start, written as the
// inverse of the wanted rotation: target = inverse(current local) × start local follows a
// pose. Angles and limits are in the same terms: the joint's angles are (x, y, z) with
// Quat::Euler(x, y, z) = inverse(rotation relative to start, in the joint frame), so a target
// lies inside the limits when its own Euler angles do. x is the middle angle and cannot pass
// ±90°. The start is when the joint first joins the world (the first step after it became
// active). Switching a stiff drive on under a lying body launches it: callers ramp the spring.
class ConfigurableJoint : public Component {
    RAGTAG_COMPONENT(ConfigurableJoint)
public:
    ~ConfigurableJoint() override;

    Ref<Rigidbody> connectedBody;
    Vec3 anchor;
    Vec3 axis{1, 0, 0};
    Vec3 secondaryAxis{0, 1, 0};
    JointMotion xMotion = JointMotion::Locked;
    JointMotion yMotion = JointMotion::Locked;
    JointMotion zMotion = JointMotion::Locked;
    float linearLimit = 0;  // metres, for Limited linear axes
    JointMotion angularXMotion = JointMotion::Limited;
    JointMotion angularYMotion = JointMotion::Limited;
    JointMotion angularZMotion = JointMotion::Limited;
    float lowAngularXLimit = -45, highAngularXLimit = 45;  // degrees
    float angularYLimit = 45, angularZLimit = 45;          // degrees, symmetric
    JointDrive angularXDrive;
    JointDrive angularYZDrive;
    bool enableCollision = false;
    // Passes of the solver over this joint's rows each step; 0 takes the world's (10). A joint
    // that carries little weight (an arm, a head) holds well enough with fewer, and
    // the solver's time goes mostly to joint rows.
    int solverIterations = 0;

    Quat targetRotation() const { return targetRotation_; }
    void setTargetRotation(Quat q);  // a non-finite one is refused with one warning
    const JointDrive& xDrive() const { return angularXDrive; }
    const JointDrive& yzDrive() const { return angularYZDrive; }
    void setAngularXDrive(const JointDrive& d);
    void setAngularYZDrive(const JointDrive& d);
    void setSolverIterations(int n);  // a negative count is refused with one warning

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnValidate() override;

    struct Impl;
    Impl* impl() const { return impl_; }

private:
    friend class PhysicsSystem;
    Quat targetRotation_;
    Impl* impl_ = nullptr;
};

// Marks a figure of jointed bodies: the bodies (and their triggers) on this entity and under it
// never collide with or touch each other; their joints hold them together. A ragdoll's limbs
// otherwise touch each other all the time, which is most of a battle's contacts.
class Ragdoll : public Component {
    RAGTAG_COMPONENT(Ragdoll)
};

// A force added to its entity's body every step while enabled (continuous mode). It does not
// wake a sleeping body.
class ConstantForce : public Component {
    RAGTAG_COMPONENT(ConstantForce)
public:
    Vec3 force;
    void OnEnable() override;
    void FixedUpdate() override;

private:
    Ref<Rigidbody> body_;
};

struct RaycastHit {
    Vec3 point;
    Vec3 normal;
    float distance = 0;
    Collider* collider = nullptr;
    Rigidbody* rigidbody = nullptr;
    Entity* entity = nullptr;  // the collider's entity
};

// Queries and settings of the current world's physics.
class Physics {
public:
    static Vec3 gravity();
    static void setGravity(Vec3 g);
    // Whether queries see trigger colliders (default true).
    static bool queriesHitTriggers();
    static void setQueriesHitTriggers(bool on);

    // The nearest hit along the ray within maxDistance on the layers of layerMask. A ray that
    // starts inside a collider does not hit that collider.
    static bool Raycast(Vec3 origin, Vec3 direction, RaycastHit* hit,
                        float maxDistance = std::numeric_limits<float>::infinity(),
                        int layerMask = kAllLayers);
    // Every enabled collider that touches the sphere, each once, in a stable order.
    static std::vector<Collider*> OverlapSphere(Vec3 centre, float radius,
                                                int layerMask = kAllLayers);
    // Layer pairs that never collide (both ways). Pairs already touching part at once.
    static void IgnoreLayerCollision(int a, int b, bool ignore = true);
    static bool GetIgnoreLayerCollision(int a, int b);

    // The world's physics begins anew, as if everything in it had just been made: at the next
    // step (or query) every object leaves Bullet's world and comes back in the order it was
    // made, into a broadphase and solver as new; the fixed steps count from this moment.
    // What the world went through before (bodies gone, pairs found and lost) then leaves no
    // mark on what follows. Meant for a world at rest between rounds: contacts are found anew.
    static void StartAfresh();
};

}  // namespace engine

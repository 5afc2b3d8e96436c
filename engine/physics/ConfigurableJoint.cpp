// ConfigurableJoint over btGeneric6DofSpring2Constraint.
//
// Frames. The joint frame (x = axis, y = secondaryAxis made orthogonal, z = x × y, origin =
// anchor scaled by the entity) is fixed in this body; when the joint first joins the world the
// same world frame is fixed in the connected body (or in the world). Bullet body A is the
// connected side, B this body. Bullet's three angles are then, in rotation order RO_YXZ, the
// angles (x, y, z) with Quat::Euler(x, y, z) = inverse(B's rotation relative to its start, in
// the joint frame): the same terms as targetRotation, so a target T is reached when the angles
// equal T's own Euler angles, and T lies inside the limits when its angles do. Yaw is a
// full-range outer angle, which a figure turning on the spot needs; x is the middle angle and
// cannot pass ±90°. Linear axes are locked, limited or free (a hip joined to the world moves
// freely and only its angles are driven).
//
// Drives. A drive {spring k (N·m/rad), damper d (N·m·s/rad), maximumForce F (N·m)} becomes,
// per driven axis (not Locked), with no scaling of the content values:
//   - the position part, a servo motor: Bullet moves the axis towards its target at up to
//     kServoTopSpeed, closing kServoClose of the error per step, with a torque limit of
//     min(F, k × |error|) worked out every step from that step's own angle
//     (DriveConstraint::getInfo1). A load L therefore holds the joint off target by L / k, as a
//     spring of stiffness k would, and the drive never spends more than F. The servo is
//     solved implicitly with the contacts, so it cannot ring up or explode however light the
//     body: a plain Bullet spring of 3000-8000 N·m/rad on a forearm (inertia ~0.03 kg·m²) is
//     far past its stability limit at 50 Hz, and its auto-limited form is too weak to hold a
//     figure up (measured: it falls; 10000 and more explodes).
//   - the damper: before the step, a couple of angular impulses on the two bodies that takes
//     the fraction d·dt/m (all of it at most) of the axis' relative speed away, m being
//     Bullet's own rough inertia of the axis (each side's mass at the anchor's distance plus
//     its inertia about the axis, in series), worked out on the bodies as the locked anchor
//     holds them together. That is what Bullet's spring row at stiffness 0 with auto-limited
//     damping does in a step (JointTest.DamperTakesAwayWhatBulletsDampingDoesInAStep holds it
//     to the figures measured with that row); unlimited damping of 50 and more gave NaN.
//     Given before the solve, it costs the solver no row to go through ten times (a fifth of
//     a melee's joint rows). Only a speed the solve itself adds in that step (a servo
//     speeding up) meets no damper until the next step.
// Limits. Bullet keeps two rows for every limited angle in every step, which push only when
// the joint would close more than ERP (0.2) of its distance to a limit within the step. An
// angle that is clear of both limits by kLimitClearance and would have to more than double
// its speed to close that much gives its two rows up for the step (getInfo1): three in five
// limit rows of a melee, and nothing the rows would have done. By the same measure an angle
// near one limit and clear of the other keeps only the near one's row (getInfo2).
// Content values (spring 3000-8000, damper 50-200, maximumForce 600-1500) hold the test figure
// upright through shoves and turns. Spring 0 turns the servo off and keeps the damper: the
// joint goes limp but still resists speed. Negative or non-numeric values are refused.
//
// Switching a stiff drive back on under a lying body launches it (the servo spends up to F at
// once): callers ramp the spring up over about a second.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/physics/PhysicsWorld.h"

namespace engine {

using namespace phys;

namespace {

constexpr float kServoTopSpeed = 8;      // rad/s
constexpr float kServoClose = 0.9f;      // of the error per step (Bullet's motor ERP)
constexpr float kLimitClearance = 0.1f;  // rad
// A goal this far (rad, on any axis) from the one a figure last woke for wakes it: past the
// idle animation's sway of 3 degrees, well short of a step or a blow's wind-up.
constexpr float kWakeAngle = 0.1f;

bool ValidDrive(const JointDrive& d) {
    auto ok = [](float v) { return std::isfinite(v) && v >= 0; };
    return ok(d.positionSpring) && ok(d.positionDamper) && ok(d.maximumForce);
}

float Rad(float degrees) {
    return degrees * kDeg2Rad;
}

bool FindFault(const ConfigurableJoint& j, bool bodies, const char** field, std::string* reason) {
    if (bodies) {
        const Rigidbody* own = j.entity().GetComponent<Rigidbody>();
        if (!own) {
            *field = "";
            *reason = "a ConfigurableJoint needs a Rigidbody on its entity";
            return true;
        }
        if (j.connectedBody.get() == own) {
            *field = "connectedBody";
            *reason = "must be another body than the joint's own";
            return true;
        }
    }
    if (!Finite(j.axis) || j.axis.sqrMagnitude() == 0) {
        *field = "axis";
        *reason = "must be a non-zero vector";
        return true;
    }
    if (!Finite(j.secondaryAxis) ||
        Vec3::Cross(j.axis.normalized(), j.secondaryAxis).sqrMagnitude() < 1e-8f) {
        *field = "secondaryAxis";
        *reason = "must be a non-zero vector not parallel to axis";
        return true;
    }
    if (!Finite(j.anchor)) {
        *field = "anchor";
        *reason = "must be a number";
        return true;
    }
    if (!std::isfinite(j.linearLimit) || j.linearLimit < 0) {
        *field = "linearLimit";
        *reason = "must not be negative";
        return true;
    }
    auto inRange = [](float v, float lo, float hi) {
        return std::isfinite(v) && v >= lo && v <= hi;
    };
    if (!inRange(j.lowAngularXLimit, -180, 180)) {
        *field = "lowAngularXLimit";
        *reason = "must lie between -180 and 180 degrees";
        return true;
    }
    if (!inRange(j.highAngularXLimit, j.lowAngularXLimit, 180)) {
        *field = "highAngularXLimit";
        *reason = "must lie between lowAngularXLimit and 180 degrees";
        return true;
    }
    if (!inRange(j.angularYLimit, 0, 180)) {
        *field = "angularYLimit";
        *reason = "must lie between 0 and 180 degrees";
        return true;
    }
    if (!inRange(j.angularZLimit, 0, 180)) {
        *field = "angularZLimit";
        *reason = "must lie between 0 and 180 degrees";
        return true;
    }
    if (j.solverIterations < 0) {
        *field = "solverIterations";
        *reason = "must not be negative";
        return true;
    }
    if (!ValidDrive(j.angularXDrive)) {
        *field = "angularXDrive";
        *reason = "spring, damper and maximumForce must not be negative";
        return true;
    }
    if (!ValidDrive(j.angularYZDrive)) {
        *field = "angularYZDrive";
        *reason = "spring, damper and maximumForce must not be negative";
        return true;
    }
    return false;
}

}  // namespace

namespace phys {

// Bullet's getInfo1 after its calculateTransforms: the rows of the linear and angular axes as
// their limits, motors and springs stand.
void DriveConstraint::CountRowsOfFrames(btConstraintInfo1* info) {
    info->m_numConstraintRows = 0;
    info->nub = 0;
    for (int i = 0; i < 3; ++i) {
        if (m_linearLimits.m_currentLimit[i] == 4)
            info->m_numConstraintRows += 2;
        else if (m_linearLimits.m_currentLimit[i] != 0)
            info->m_numConstraintRows += 1;
        if (m_linearLimits.m_enableMotor[i]) info->m_numConstraintRows += 1;
        if (m_linearLimits.m_enableSpring[i]) info->m_numConstraintRows += 1;
    }
    for (int i = 0; i < 3; ++i) {
        testAngularLimitMotor(i);
        const btRotationalLimitMotor2& m = m_angularLimits[i];
        if (m.m_currentLimit == 4)
            info->m_numConstraintRows += 2;
        else if (m.m_currentLimit != 0)
            info->m_numConstraintRows += 1;
        if (m.m_enableMotor) info->m_numConstraintRows += 1;
        if (m.m_enableSpring) info->m_numConstraintRows += 1;
    }
}

void DriveConstraint::getInfo1(btConstraintInfo1* info) {
    // The base works out this step's angles; the torque limits and the limit rows follow.
    if (framesOfStep_) {
        // PrepareStep worked the frames and angles out from the same body transforms just
        // before Bullet's step: count the rows as the base does, without doing that again.
        framesOfStep_ = false;
        CountRowsOfFrames(info);
    } else {
        btGeneric6DofSpring2Constraint::getInfo1(info);
    }
    const btVector3 relative =
        getRigidBodyA().getAngularVelocity() - getRigidBodyB().getAngularVelocity();
    for (int i = 0; i < 3; ++i) {
        btRotationalLimitMotor2* m = getRotationalLimitMotor(i);
        if (spring[i] > 0) {
            float error = m->m_currentPosition - m->m_servoTarget;
            if (error > SIMD_PI) error -= SIMD_2_PI;
            if (error < -SIMD_PI) error += SIMD_2_PI;
            m->m_maxMotorForce = std::min(maxTorque[i], spring[i] * std::fabs(error));
        }
        dropped_[i] = 0;
        if (m->m_currentLimit == 4) {
            const float speed = std::fabs(relative.dot(getAxis(i)));
            auto clearOf = [&](float clear) {
                return clear > kLimitClearance && 2 * speed < stepRate * limitErp * clear;
            };
            const bool lo = clearOf(m->m_currentLimitError);
            const bool hi = clearOf(-m->m_currentLimitErrorHi);
            if (lo && hi) {
                m->m_currentLimit = 0;
                info->m_numConstraintRows -= 2;
            } else if (lo || hi) {
                dropped_[i] = lo ? 1 : 2;
                info->m_numConstraintRows -= 1;
            }
        }
    }
    droppedAny_ = dropped_[0] || dropped_[1] || dropped_[2];
    rows_ = info->m_numConstraintRows;
}

void DriveConstraint::getInfo2(btConstraintInfo2* info) {
    if (!droppedAny_) {
        btGeneric6DofSpring2Constraint::getInfo2(info);
        return;
    }
    // Bullet writes both rows of a limited axis: it writes all of them here first, as the
    // solver would have them, and the rows kept go on to the solver in the same order.
    constexpr int kMostRows = 24;  // six axes, each two limit rows, a motor and a spring
    btSolverConstraint full[kMostRows];
    const int written = rows_ + (dropped_[0] != 0) + (dropped_[1] != 0) + (dropped_[2] != 0);
    for (int r = 0; r < written; ++r) {
        std::memset(static_cast<void*>(&full[r]), 0, sizeof full[r]);
        full[r].m_lowerLimit = -SIMD_INFINITY;
        full[r].m_upperLimit = SIMD_INFINITY;
    }
    full[0].m_cfm = info->cfm[0];
    btConstraintInfo2 mine = *info;
    mine.m_J1linearAxis = full[0].m_contactNormal1;
    mine.m_J1angularAxis = full[0].m_relpos1CrossNormal;
    mine.m_J2linearAxis = full[0].m_contactNormal2;
    mine.m_J2angularAxis = full[0].m_relpos2CrossNormal;
    mine.rowskip = sizeof(btSolverConstraint) / sizeof(btScalar);
    mine.m_constraintError = &full[0].m_rhs;
    mine.cfm = &full[0].m_cfm;
    mine.m_lowerLimit = &full[0].m_lowerLimit;
    mine.m_upperLimit = &full[0].m_upperLimit;
    btGeneric6DofSpring2Constraint::getInfo2(&mine);

    int to = 0;
    auto keep = [&](const btSolverConstraint& r) {
        const int at = to++ * info->rowskip;
        for (int k = 0; k < 3; ++k) {
            info->m_J1linearAxis[at + k] = r.m_contactNormal1[k];
            info->m_J1angularAxis[at + k] = r.m_relpos1CrossNormal[k];
            info->m_J2linearAxis[at + k] = r.m_contactNormal2[k];
            info->m_J2angularAxis[at + k] = r.m_relpos2CrossNormal[k];
        }
        info->m_constraintError[at] = r.m_rhs;
        info->cfm[at] = r.m_cfm;
        info->m_lowerLimit[at] = r.m_lowerLimit;
        info->m_upperLimit[at] = r.m_upperLimit;
    };
    // The base's order: the angular axes in the rotation order's (y, x, z for RO_YXZ), each
    // with its limit rows (low, high), its motor and its spring; then the linear axes.
    int from = 0;
    for (int i : {1, 0, 2}) {
        const btRotationalLimitMotor2& m = *getRotationalLimitMotor(i);
        if (m.m_currentLimit == 4) {
            if (dropped_[i] != 1) keep(full[from]);
            if (dropped_[i] != 2) keep(full[from + 1]);
            from += 2;
        } else if (m.m_currentLimit == 3) {
            keep(full[from++]);
        }
        if (m.m_enableMotor) keep(full[from++]);
        if (m.m_enableSpring) keep(full[from++]);
    }
    while (to < rows_) keep(full[from++]);
}

namespace {

btMatrix3x3 Cross(const btVector3& r) {
    return btMatrix3x3(0, -r.z(), r.y(), r.z(), 0, -r.x(), -r.y(), r.x(), 0);
}

}  // namespace

void DriveConstraint::PrepareStep(float dt, float erp) {
    stepRate = 1 / dt;
    limitErp = erp;
    dampA_.setZero();
    dampB_.setZero();
    framesOfStep_ = false;
    if (!isEnabled() || (damper[0] <= 0 && damper[1] <= 0 && damper[2] <= 0)) return;
    const btRigidBody& a = getRigidBodyA();
    const btRigidBody& b = getRigidBodyB();
    if (!a.isActive() && !b.isActive()) return;
    calculateTransforms();
    // Nothing moves a body between here and the solver's getInfo1 in the same step.
    framesOfStep_ = true;
    const btVector3 wa = a.getAngularVelocity();
    const btVector3 wb = b.getAngularVelocity();
    const btVector3 rA = getCalculatedTransformA().getOrigin() - a.getCenterOfMassPosition();
    const btVector3 rB = getCalculatedTransformB().getOrigin() - b.getCenterOfMassPosition();
    const btMatrix3x3& iA = a.getInvInertiaTensorWorld();
    const btMatrix3x3& iB = b.getInvInertiaTensorWorld();
    // A joint that holds its anchor turns a torque on one side partly into a push at the anchor:
    // K is that point's inverse effective mass, and the impulse's effect on the relative speed
    // is reduced by what the anchor's reaction takes back (solved once per joint).
    btMatrix3x3 kInv;
    bool coupled = anchorLocked;
    if (coupled) {
        const btMatrix3x3 cA = Cross(rA), cB = Cross(rB);
        btMatrix3x3 k = cA * iA * cA + cB * iB * cB;
        const float invMass = a.getInvMass() + b.getInvMass();
        k = btMatrix3x3(invMass, 0, 0, 0, invMass, 0, 0, 0, invMass) - k;
        coupled = std::fabs(k.determinant()) > 1e-12f;
        if (coupled) kInv = k.inverse();
    }
    for (int i = 0; i < 3; ++i) {
        if (damper[i] <= 0) continue;
        const btVector3 ax = getAxis(i);
        const float speed = wa.dot(ax) - wb.dot(ax);
        if (speed == 0) continue;
        // Bullet's damping takes the fraction d·dt/m of the axis' relative speed away in a step
        // (all of it at most), with m its own rough inertia of the axis: each side's mass at
        // the anchor's distance plus its inertia about the axis, combined in series.
        float mA = 1 / a.getInvMass();
        float mB = 1 / b.getInvMass();
        if (a.getInvMass() != 0) mA = mA * rA.length2() + 1 / (iA * ax).length();
        if (b.getInvMass() != 0) mB = mB * rB.length2() + 1 / (iB * ax).length();
        const float m = a.getInvMass() == 0 ? mB : b.getInvMass() == 0 ? mA : mA * mB / (mA + mB);
        const float d = damper[i] * dt > m ? m / dt : damper[i];
        const float fraction = d * dt / m;
        // The couple of impulses that does so on the bodies as they are held together, never
        // more than d·speed·dt.
        float k = ax.dot(iA * ax) + ax.dot(iB * ax);
        if (coupled) {
            const btVector3 g = (iA * ax).cross(rA) + (iB * ax).cross(rB);
            k -= g.dot(kInv * g);
        }
        if (!(k > 1e-9f) || !(fraction > 0)) continue;
        const float bound = d * dt * std::fabs(speed);
        const btVector3 impulse = ax * std::clamp(-fraction * speed / k, -bound, bound);
        dampA_ += impulse;
        dampB_ -= impulse;
    }
}

void DriveConstraint::ApplyDampers() {
    if (!dampA_.isZero()) getRigidBodyA().applyTorqueImpulse(dampA_);
    if (!dampB_.isZero()) getRigidBodyB().applyTorqueImpulse(dampB_);
}

btVector3 TargetAngles(Quat target) {
    const btMatrix3x3 m(Bt(target.normalized().inverse()));
    btVector3 xyz;
    btGeneric6DofSpring2Constraint::matrixToEulerYXZ(m, xyz);
    return xyz;
}

void ApplyJointSettings(const ConfigurableJoint& j, DriveConstraint& c) {
    const JointMotion linear[3] = {j.xMotion, j.yMotion, j.zMotion};
    const float l = std::isfinite(j.linearLimit) ? std::max(j.linearLimit, 0.0f) : 0;
    for (int i = 0; i < 3; ++i) {
        switch (linear[i]) {
            case JointMotion::Locked:
                c.setLimit(i, 0, 0);
                break;
            case JointMotion::Limited:
                c.setLimit(i, -l, l);
                break;
            case JointMotion::Free:
                c.setLimit(i, 1, -1);
                break;
        }
    }
    c.setOverrideNumSolverIterations(j.solverIterations);  // Bullet takes 0 for its own count
    const JointMotion angular[3] = {j.angularXMotion, j.angularYMotion, j.angularZMotion};
    const float lo[3] = {Rad(std::min(j.lowAngularXLimit, j.highAngularXLimit)),
                         -Rad(std::fabs(j.angularYLimit)), -Rad(std::fabs(j.angularZLimit))};
    const float hi[3] = {Rad(std::max(j.lowAngularXLimit, j.highAngularXLimit)),
                         Rad(std::fabs(j.angularYLimit)), Rad(std::fabs(j.angularZLimit))};
    const JointDrive* drives[3] = {&j.angularXDrive, &j.angularYZDrive, &j.angularYZDrive};
    const btVector3 target = TargetAngles(j.targetRotation());
    for (int i = 0; i < 3; ++i) {
        const int axis = 3 + i;
        switch (angular[i]) {
            case JointMotion::Locked:
                c.setLimit(axis, 0, 0);
                break;
            case JointMotion::Limited:
                c.setLimit(axis, lo[i], hi[i]);
                break;
            case JointMotion::Free:
                c.setLimit(axis, 1, -1);
                break;
        }
        const JointDrive& d = *drives[i];
        const bool driven = angular[i] != JointMotion::Locked && ValidDrive(d);
        const float k = driven ? d.positionSpring : 0;
        const float damper = driven ? d.positionDamper : 0;
        const float force = driven ? d.maximumForce : 0;
        const bool servo = k > 0 && force > 0;
        c.spring[i] = servo ? k : 0;
        c.maxTorque[i] = servo ? force : 0;
        c.enableMotor(axis, servo);
        if (servo) {
            c.setServo(axis, true);
            c.setTargetVelocity(axis, kServoTopSpeed);
            c.setMaxMotorForce(axis, force);
            c.setParam(BT_CONSTRAINT_ERP, kServoClose, axis);
            c.setServoTarget(axis, target[i]);
        }
        c.damper[i] = damper;
        c.enableSpring(axis, false);
        c.anchorLocked = j.xMotion == JointMotion::Locked && j.yMotion == JointMotion::Locked &&
                         j.zMotion == JointMotion::Locked;
    }
}

}  // namespace phys

RAGTAG_REGISTER(ConfigurableJoint);
void ConfigurableJoint::Reflect(ComponentBuilder<ConfigurableJoint>& r) {
    r.field("connectedBody", &ConfigurableJoint::connectedBody)
        .field("anchor", &ConfigurableJoint::anchor)
        .field("axis", &ConfigurableJoint::axis)
        .field("secondaryAxis", &ConfigurableJoint::secondaryAxis)
        .field("xMotion", &ConfigurableJoint::xMotion)
        .field("yMotion", &ConfigurableJoint::yMotion)
        .field("zMotion", &ConfigurableJoint::zMotion)
        .field("linearLimit", &ConfigurableJoint::linearLimit)
        .field("angularXMotion", &ConfigurableJoint::angularXMotion)
        .field("angularYMotion", &ConfigurableJoint::angularYMotion)
        .field("angularZMotion", &ConfigurableJoint::angularZMotion)
        .field("lowAngularXLimit", &ConfigurableJoint::lowAngularXLimit)
        .field("highAngularXLimit", &ConfigurableJoint::highAngularXLimit)
        .field("angularYLimit", &ConfigurableJoint::angularYLimit)
        .field("angularZLimit", &ConfigurableJoint::angularZLimit)
        .field("angularXDrive", &ConfigurableJoint::angularXDrive)
        .field("angularYZDrive", &ConfigurableJoint::angularYZDrive)
        .field("enableCollision", &ConfigurableJoint::enableCollision)
        .field("solverIterations", &ConfigurableJoint::solverIterations)
        .field("targetRotation", &ConfigurableJoint::targetRotation_)
        .check([](const ConfigurableJoint& j, ContentCheck& c) {
            const char* field = "";
            std::string reason;
            if (FindFault(j, true, &field, &reason)) c.Fail(field, reason);
        });
}

void JointDrive::Reflect(RecordBuilder<JointDrive>& r) {
    r.field("positionSpring", &JointDrive::positionSpring)
        .field("positionDamper", &JointDrive::positionDamper)
        .field("maximumForce", &JointDrive::maximumForce);
}

ConfigurableJoint::~ConfigurableJoint() {
    if (impl_) impl_->sys->DeleteJoint(impl_);
}

void ConfigurableJoint::Awake() {
    World* w = entity().world();
    PhysicsSystem* s = w ? PhysicsSystem::Of(*w) : nullptr;
    if (!s) return;
    const char* field = "";
    std::string reason;
    // Its body may come later in code-built scenes: the build warns about a missing one.
    if (FindFault(*this, false, &field, &reason)) {
        std::string msg = "ConfigurableJoint on '" + entity().name + "' " + field + ": " + reason;
        s->Refuse(Refused::Content, msg.c_str());
    }
    if (!impl_) impl_ = s->NewJoint(*this);
}

void ConfigurableJoint::OnEnable() {
    if (impl_) impl_->sys->JointWanted(impl_, true);
}

void ConfigurableJoint::OnDisable() {
    if (impl_) impl_->sys->JointWanted(impl_, false);
}

void ConfigurableJoint::OnDestroy() {
    if (impl_) impl_->sys->DeleteJoint(impl_);
}

void ConfigurableJoint::OnValidate() {
    if (!impl_) return;
    // Axes, anchor or the connected body may have changed: start afresh from here.
    impl_->captured = false;
    PhysicsSystem* s = impl_->sys;
    if (impl_->joined) {
        s->JointWanted(impl_, false);
        s->JointWanted(impl_, true);
    }
}

void ConfigurableJoint::setTargetRotation(Quat q) {
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!Finite(q) || !(n > 1e-6f)) {
        if (impl_)
            impl_->sys->Refuse(Refused::Target,
                               "a joint target that is not a rotation was refused");
        return;
    }
    targetRotation_ = q.normalized();
    if (!impl_ || !impl_->c) return;
    const btVector3 t = TargetAngles(targetRotation_);
    if (t == impl_->target) return;
    impl_->target = t;
    DriveConstraint& c = *impl_->c;
    for (int i = 0; i < 3; ++i)
        if (c.spring[i] > 0) c.setServoTarget(3 + i, t[i]);
    // A goal that has moved well away from the one the figure last woke for wakes it. Smaller
    // moves (an idle sway of a few degrees) leave its sleep, or its way to sleep, alone: the
    // drive's pull shows in the bodies' speeds, which Bullet's thresholds already judge.
    const btVector3 moved = t - impl_->wokeFor;
    if (std::max({std::fabs(moved.x()), std::fabs(moved.y()), std::fabs(moved.z())}) <= kWakeAngle)
        return;
    impl_->wokeFor = t;
    impl_->body->rb->activate();
    if (impl_->connected) impl_->connected->rb->activate();
}

void ConfigurableJoint::setAngularXDrive(const JointDrive& d) {
    if (!ValidDrive(d)) {
        if (impl_)
            impl_->sys->Refuse(Refused::Drive,
                               "a joint drive with a negative or non-numeric value was refused");
        return;
    }
    angularXDrive = d;
    if (impl_) impl_->sys->JointChanged(impl_);
}

void ConfigurableJoint::setAngularYZDrive(const JointDrive& d) {
    if (!ValidDrive(d)) {
        if (impl_)
            impl_->sys->Refuse(Refused::Drive,
                               "a joint drive with a negative or non-numeric value was refused");
        return;
    }
    angularYZDrive = d;
    if (impl_) impl_->sys->JointChanged(impl_);
}

void ConfigurableJoint::setSolverIterations(int n) {
    if (n < 0) {
        if (impl_)
            impl_->sys->Refuse(Refused::Iterations,
                               "a negative joint solver iteration count was refused");
        return;
    }
    if (n == solverIterations) return;
    solverIterations = n;
    if (impl_ && impl_->c) impl_->c->setOverrideNumSolverIterations(n);
}

}  // namespace engine

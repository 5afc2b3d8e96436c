#pragma once
// A headless world with a ground box and helpers to place bodies; one frame is one step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/Content.h"
#include "engine/core/World.h"
#include "engine/physics/Physics.h"

namespace physics_test {

using namespace engine;

inline constexpr float kInf = std::numeric_limits<float>::infinity();
inline const std::string kContent = std::string(RAGTAG_TEST_CONTENT_DIR) + "/physics";

class PhysicsFixture : public ::testing::Test {
protected:
    World world{WorldOptions{kContent, 1}};

    // Frames of 0.02 s: exactly one fixed step each.
    void Step(int n = 1) {
        for (int i = 0; i < n; ++i) world.RunFrame(0.02f);
    }

    Entity* Ground(float top = 0) {
        Entity* g = world.CreateEntity("Ground");
        g->transform().setPosition({0, top - 0.5f, 0});
        g->AddComponent<BoxCollider>()->size = {200, 1, 200};
        return g;
    }

    // A box with a body (mass > 0) or a static box (mass 0).
    Entity* Box(const std::string& name, Vec3 position, Vec3 size = {1, 1, 1}, float mass = 1,
                Transform* parent = nullptr) {
        Entity* e = world.CreateEntity(name, parent);
        e->transform().setPosition(position);
        if (mass > 0) e->AddComponent<Rigidbody>()->mass = mass;
        e->AddComponent<BoxCollider>()->size = size;
        return e;
    }

    Entity* Ragdoll(Vec3 at) {
        const Template* t = world.content()->FindTemplate("ragdoll");
        EXPECT_NE(t, nullptr);
        return t ? world.Instantiate(*t, at, Quat{}) : nullptr;
    }
};

// Degrees between an entity's up and the world's.
inline float Tilt(const Entity& e) {
    Vec3 up = e.transform().rotation() * Vec3::up();
    return std::acos(std::clamp(up.y, -1.0f, 1.0f)) * kRad2Deg;
}

inline bool Finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace physics_test

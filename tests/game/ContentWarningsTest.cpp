// The game's own content raises no content warning while it plays: each thrown and spawned
// template settles on the ground as it would in a battle, and the physics' content checks stay
// quiet. A warning here is either a fault of the content or a check that cries wolf.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Content.h"
#include "engine/core/World.h"
#include "engine/physics/Physics.h"
#include "game/weapons/Throwable.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// The templates of one content folder, as paths without ".json", in name order.
std::vector<std::string> TemplatesIn(const char* folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(fs::path(RAGTAG_CONTENT_DIR) / folder))
        if (entry.path().extension() == ".json")
            out.push_back(std::string(folder) + "/" + entry.path().stem().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::unique_ptr<World> Field() {
    auto world = std::make_unique<World>(WorldOptions{RAGTAG_CONTENT_DIR, 1});
    Entity* ground = world->CreateEntity("Ground");
    ground->transform().setPosition({0, -0.5f, 0});
    ground->AddComponent<BoxCollider>()->size = {60, 1, 60};
    return world;
}

}  // namespace

TEST(GameContentWarnings, TheGamesTemplatesFallAndSettleWithoutAWarning) {
    std::vector<std::string> paths;
    for (const char* folder : {"units", "projectiles", "effects"})
        for (std::string& p : TemplatesIn(folder)) paths.push_back(std::move(p));
    ASSERT_FALSE(paths.empty());
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        std::unique_ptr<World> world = Field();
        const Template* t = world->content()->FindTemplate(path);
        ASSERT_TRUE(t);
        ::testing::internal::CaptureStderr();
        Entity* e = world->Instantiate(*t, {0, 1.5f, 0}, Quat::identity());
        // A spear as thrown: it sticks in the ground, and a stuck spear is no longer solid.
        auto* spear = e->GetComponent<game::Throwable>();
        if (spear) spear->Initialize();
        for (int i = 0; i < 120; ++i) world->RunFrame(kFrame);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("ragtag: physics:"), std::string::npos) << err;
        if (spear) {
            EXPECT_TRUE(spear->hitSomething) << "the spear never struck the ground";
        }
    }
}

TEST(GameContentWarnings, ABodyWithoutAnyColliderIsStillReported) {
    struct Case {
        const char* name;
        bool collider;     // the body has a box collider
        bool switchedOff;  // which code turns off after the first step
        bool warned;
    };
    const Case cases[] = {
        {"no collider", false, false, true},
        {"a collider", true, false, false},
        {"a collider switched off at run time", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<World> world = Field();
        Entity* e = world->CreateEntity("Crate");
        e->transform().setPosition({0, 2, 0});
        e->AddComponent<Rigidbody>();
        BoxCollider* box = c.collider ? e->AddComponent<BoxCollider>() : nullptr;
        ::testing::internal::CaptureStderr();
        world->RunFrame(kFrame * 2);
        if (c.switchedOff) box->setEnabled(false);
        for (int i = 0; i < 10; ++i) world->RunFrame(kFrame);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("Rigidbody on 'Crate' has no collider") != std::string::npos, c.warned)
            << err;
    }
}

// Navigation from content: a scene with a surface, an agent and a corpse template whose
// obstacle child is switched on when the unit dies; and content the checks refuse.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/Content.h"
#include "engine/core/World.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/nav/NavMeshObstacle.h"
#include "tests/support/ContentErrors.h"

namespace {

using engine::NavMeshAgent;
using engine::NavMeshPath;
using engine::NavMeshPathStatus;
using engine::Vec3;

// Loads scenes and a template from the test content directory and checks navigation as content
// drives it, with a world of its own for each scene. The first test asks one agent for the same
// path four times while an obstacle appears, wakes and goes, and reads the number of corners as
// the answer: two is straight, more is a detour. The second loads scenes that must fail and looks
// for the field and the file in the error text.
const std::string kDir = std::string(RAGTAG_TEST_CONTENT_DIR) + "/nav";

TEST(NavContent, SceneBakesOnLoadAndCorpseObstacleCarvesWhenActivated) {
    engine::World world({kDir});
    world.LoadSceneNow(0);
    // The surface bakes at its first start, so a frame has to run before the first query.
    world.RunFrame(1 / 60.f);
    auto* runner = world.FindEntity("Runner")->GetComponent<NavMeshAgent>();
    ASSERT_NE(runner, nullptr);
    NavMeshPath p;
    const Vec3 target{10, 1, 0};
    ASSERT_TRUE(runner->CalculatePath(target, &p));
    EXPECT_EQ(p.status(), NavMeshPathStatus::Complete);
    EXPECT_EQ(p.corners().size(), 2u);

    const engine::Template* unit = engine::Resources::Load("units/Dummy");
    ASSERT_NE(unit, nullptr);
    engine::Entity* dummy = world.Instantiate(*unit, {0, 0, 0}, engine::Quat::identity());
    engine::Entity* corpse = dummy->FindChild("Corpse");
    ASSERT_NE(corpse, nullptr);
    ASSERT_NE(corpse->GetComponent<engine::NavMeshObstacle>(), nullptr);
    EXPECT_EQ(p.corners().size(), 2u);
    ASSERT_TRUE(runner->CalculatePath(target, &p));
    EXPECT_EQ(p.corners().size(), 2u) << "the template's obstacle starts inactive";

    corpse->SetActive(true);  // the unit dies
    ASSERT_TRUE(runner->CalculatePath(target, &p));
    EXPECT_GT(p.corners().size(), 2u);
    world.Destroy(dummy);
    // The frame lets the destruction take effect before the path is asked for again.
    world.RunFrame(1 / 60.f);
    ASSERT_TRUE(runner->CalculatePath(target, &p));
    EXPECT_EQ(p.corners().size(), 2u);
}

TEST(NavContent, LoadingRefusesUnusableValuesNamingTheField) {
    struct Case {
        int scene;
        const char* mention;
    };
    const Case cases[] = {
        {1, "/entities/0/components/0/cellSize: must be at least 0.01"},
        {2, "/entities/0/components/0/radius: must not be negative"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        engine::World world({kDir});
        const std::string error = support::SceneLoadError(world, c.scene);
        EXPECT_NE(error.find(c.mention), std::string::npos) << error;
        // Scene 1, for example, must name scenes/1.json as well as its cellSize field.
        EXPECT_NE(error.find("scenes/" + std::to_string(c.scene) + ".json"), std::string::npos)
            << error;
    }
}

}  // namespace

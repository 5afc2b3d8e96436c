// The physics world trusts its slots: each trigger pair knows its place in the system's list
// and how many parts it tracks. Where assertions are on, a broken one stops right there with
// the place and the reason, instead of writing into another pair's slot or past a bit array.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/Assert.h"
#include "engine/physics/PhysicsWorld.h"

namespace {

using engine::phys::TriggerPair;

TEST(SlotAssertTest, TriggerPairOutsideItsSlotsStops) {
    if (!engine::kAssertsOn) GTEST_SKIP() << "assertions are compiled away in this build";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    btCollisionObject trigger, other;
    // Its list lost it (the pair would move the list's last pair into a slot past the end).
    EXPECT_DEATH(
        {
            std::vector<TriggerPair*> list;
            auto* pair = new TriggerPair(list, &trigger, &other);
            list.clear();
            delete pair;
        },
        "TriggerPair\\.cpp:[0-9]+: assertion failed: .*slot does not hold it");
    // A part it does not track (one part: the other side's one shape).
    std::vector<TriggerPair*> list;
    TriggerPair pair(list, &trigger, &other);
    EXPECT_FALSE(pair.Touching(0));
    EXPECT_DEATH(static_cast<void>(pair.Touching(70)),
                 "PhysicsWorld\\.h:[0-9]+: assertion failed: .*a part it does not have");
}

}  // namespace

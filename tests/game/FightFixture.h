#pragma once
// The fight's test battle: the sandbox battle scene of tests/content/fight, whose roster is the
// small unit of that content (a floating hip, a leg, a plate without a body of its own and a
// loose hand that carries the weapon) and a real roster unit for where the whole body matters.
// Units join it as the player places them and the round begins through the start button's
// operation; the cases then steer the fight by moving bodies and by what a unit is told.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/core/Content.h"
#include "engine/core/Registry.h"
#include "engine/core/World.h"
#include "engine/physics/Physics.h"
#include "game/battle/BattleSystem.h"
#include "game/units/Movement.h"
#include "game/weapons/Weapon.h"
#include "tests/support/Battle.h"
#include "tests/support/Fields.h"
#include "tests/support/Frames.h"

// Counts fixed steps: FixedUpdate runs right before each physics step of a frame.
class StepCounter : public engine::Component {
    RAGTAG_COMPONENT(StepCounter)
public:
    static inline int steps = 0;
    void FixedUpdate() override { ++steps; }
};

namespace fight {

using namespace engine;
using game::BattleSystem;
using game::Movement;
using game::Target;
using game::Teams;
using game::Weapon;
using support::Field;
using support::kFrame;

inline bool Swinging(Weapon& w) {
    return Field<bool>(w, "IsSwinging");
}
inline float Cooldown(Weapon& w) {
    return Field<float>(w, "_currentCooldown");
}
inline Vec3 Flat(Vec3 v) {
    return {v.x, 0, v.z};
}

class Fight : public ::testing::Test {
protected:
    void SetUp() override { Open(); }
    void TearDown() override {
        world_.reset();
        prefs_.reset();
    }

    // A fresh world with the fight's sandbox battle entered and started; tables of cases open
    // one per case.
    void Open() {
        world_.reset();
        prefs_.reset();
        prefs_ = std::make_unique<support::MemoryPrefs>();
        world_ = std::make_unique<World>(WorldOptions{support::TestContent("fight"), 0});
        battle_ = support::EnterBattle(*world_, 1, {.sandbox = true});
        if (!battle_) throw std::runtime_error("the fight scene has no battle");
        world_->CreateEntity("Steps")->AddComponent<StepCounter>();
        placed_[0] = placed_[1] = 0;
        Frame();  // the controller's scene start
    }

    void Frame() { world_->RunFrame(kFrame); }
    void Frames(int n) { support::Frames(*world_, n); }
    void Seconds(float s) { support::Seconds(*world_, s); }
    // Runs frames until n more physics steps have happened.
    void Steps(int n) {
        const int until = StepCounter::steps + n;
        while (StepCounter::steps < until) Frame();
    }

    // A unit placed by the player on its team's side, then stood (its root) at `at` before its
    // start-up, with `tune` run on it there as the template's values would be. The taps go
    // along the back of each placement area, clear of where the cases stand their units.
    Movement& Spawn(Teams team, Vec3 at, const std::function<void(Movement&)>& tune = {},
                    const char* unit = "units/Dummy") {
        const bool blue = team == Teams::Team1;
        int& n = placed_[blue ? 0 : 1];
        const Vec3 tap{-10.0f + 2.0f * static_cast<float>(n++ % 11), 0.1f, blue ? -12.0f : 12.0f};
        Movement* m = support::Place(*world_, *battle_, support::RosterIndex(*battle_, unit), tap,
                                     [&](Movement& placed) {
                                         placed.transform().setPosition(at);
                                         if (tune) tune(placed);
                                     });
        if (!m) throw std::runtime_error(std::string("cannot place ") + unit);
        EXPECT_EQ(m->currTeam, team);
        return *m;
    }
    static Weapon& WeaponOf(Movement& m) { return *static_cast<Weapon*>(m.weaponScript.get()); }
    static Entity& Part(Movement& m, const char* path) {
        Entity* e = &m.entity();
        std::string rest = path;
        while (!rest.empty()) {
            std::size_t slash = rest.find('/');
            e = e->FindChild(rest.substr(0, slash));
            if (!e) {
                ADD_FAILURE() << "no part " << path;
                return m.entity();
            }
            rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
        }
        return *e;
    }
    // Places a unit so that its hip is at `hip`.
    static void PlaceHip(Movement& m, Vec3 hip) {
        m.transform().setPosition(hip - (m.hip->position() - m.transform().position()));
    }
    // Puts the loose hand (and its weapon's trigger) at a point, at rest.
    static void PutHand(Movement& m, Vec3 at) {
        Rigidbody* hand = WeaponOf(m).entity().GetComponent<Rigidbody>();
        hand->setPosition(at);
        hand->setVelocity(Vec3::zero());
    }
    // Its health runs out and it looks at itself, as after any blow.
    static void Kill(Movement& m) {
        m.health = 0;
        m.CheckDeath();
    }

    // The player's start button: tags, set-up and the dead counts of a fresh battle.
    void Start() {
        Frame();  // every unit so far has run its start-up
        support::StartBattle(*battle_);
        ASSERT_FALSE(battle_->isPlacing);
    }

    std::unique_ptr<support::MemoryPrefs> prefs_;
    std::unique_ptr<World> world_;
    BattleSystem* battle_ = nullptr;
    int placed_[2] = {0, 0};  // taps so far on the blue and the red side
};

}  // namespace fight

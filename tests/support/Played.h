#pragma once
// Battles played as `ragtag battle` plays them, in a game started as the binary starts it (the
// menu loaded, one frame run): the start and the refusal every such test shares.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "app/BattleCommand.h"
#include "engine/core/World.h"
#include "tests/support/Battle.h"
#include "tests/support/Frames.h"

namespace support {

inline std::unique_ptr<engine::World> StartedGame(std::uint64_t seed) {
    auto w = std::make_unique<engine::World>(engine::WorldOptions{GameContent(), seed});
    w->LoadSceneNow(0);
    w->RunFrame(kFrame);
    return w;
}

// app::PlayBattle; a refused battle is a test failure and an empty result.
inline app::BattleResult PlayOrFail(engine::World& w, const app::BattleSetup& s) {
    try {
        return app::PlayBattle(w, s);
    } catch (const app::BattleError& e) {
        ADD_FAILURE() << e.message;
        return {};
    }
}

}  // namespace support

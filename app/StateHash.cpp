#include "app/StateHash.h"

#include <cmath>
#include <cstdio>

#include "engine/core/World.h"
#include "game/units/Movement.h"

namespace app {

namespace {

// FNV-1a over 64-bit words.
struct Fnv {
    std::uint64_t h = 14695981039346656037ull;
    void Mix(std::int64_t v) {
        auto u = static_cast<std::uint64_t>(v);
        for (int i = 0; i < 8; ++i) {
            h ^= (u >> (8 * i)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
    void Mix(float v, double scale) {
        // A non-finite value gets a word of its own instead of an undefined conversion.
        if (!std::isfinite(v)) return Mix(std::int64_t{0x7ff0000000000000} + (v != v ? 1 : 0));
        Mix(static_cast<std::int64_t>(std::llround(static_cast<double>(v) * scale)));
    }
};

}  // namespace

std::uint64_t StateHash(const engine::World& world) {
    Fnv f;
    f.Mix(world.sceneIndex());
    // Hierarchy order, inactive units (corpses sunk away) included.
    for (const game::Movement* m : world.FindObjectsOfType<game::Movement>(true)) {
        const engine::Vec3 p = m->hip ? m->hip->position() : m->entity().transform().position();
        f.Mix(p.x, 1000);
        f.Mix(p.y, 1000);
        f.Mix(p.z, 1000);
        f.Mix(m->health, 100);
        f.Mix(m->isDead ? 1 : 0);
        f.Mix(m->entity().activeInHierarchy() ? 1 : 0);
    }
    return f.h;
}

std::string HashText(std::uint64_t hash) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace app

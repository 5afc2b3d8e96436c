#pragma once
// A hash of what a battle or a played session ended with: the scene and, for every unit in it,
// the position of its hip and its health. Values are quantised (millimetres, hundredths of a
// health point) before they are hashed, so the printed hash does not depend on how a float
// happens to be formatted, and -0 and +0 hash alike.
#include <cstdint>
#include <string>

namespace engine {
class World;
}

namespace app {

std::uint64_t StateHash(const engine::World& world);
// Sixteen lower-case hex digits.
std::string HashText(std::uint64_t hash);

}  // namespace app

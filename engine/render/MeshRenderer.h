#pragma once
// What a visible entity looks like, as data: a mesh by name and its material slots. Drawing
// comes with the renderer; game code reads and swaps materials (team colours, armour).
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

namespace engine {

// A material as content writes it: { "name": "Team2", "color": [0.85, 0.1, 0.1] }. Two
// materials are the same when every value is, so a copied list compares equal to its source.
struct Material {
    RAGTAG_RECORD(Material)
    std::string name;
    Color color;

    bool operator==(const Material&) const = default;
};

// Draws `mesh` with one material per slot. `mesh` is a primitive ("box", "sphere", "capsule",
// "cylinder", "plane") or the name of a content mesh. Skinned bodies use this type as well: the
// game only ever swaps their materials, and bone binding belongs to the renderer once it exists.
class MeshRenderer : public Component {
    RAGTAG_COMPONENT(MeshRenderer)
public:
    std::string mesh = "box";
    std::vector<Material> materials;
};

}  // namespace engine

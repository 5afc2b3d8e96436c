#pragma once
// What a visible entity looks like, as data: a mesh by name and its material slots. The
// renderer draws from it; game code reads and swaps materials (team colours, armour).
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Registry.h"

namespace engine {

// A shape drawn on the ground under whatever wears the material in slot 0, so that a side is
// told by shape as well as colour.
enum class MarkerShape { None, Disc, Diamond };
RAGTAG_ENUM(MarkerShape, None, Disc, Diamond)

// A procedural surface the shader paints over the colour (noise and patterns, no textures):
// ground, wood, stone and the like in world space, effect looks (water, fire, a ring) on the
// primitive's own shape. The numbers are what the shader reads.
enum class MaterialPattern {
    None,
    Grass,
    Planks,
    Asphalt,
    MoonGround,
    Bark,
    Leaves,
    Stone,
    Water,
    Ring,
    Fire,
    Brick,
    Rug,
    Wood,
    Glow,
    Smoke
};
RAGTAG_ENUM(MaterialPattern, None, Grass, Planks, Asphalt, MoonGround, Bark, Leaves, Stone, Water,
            Ring, Fire, Brick, Rug, Wood, Glow, Smoke)

// A material as content writes it: { "name": "Team2", "color": [0.85, 0.1, 0.1],
// "marker": "Diamond" }. Two materials are the same when every value is, so a copied list
// compares equal to its source.
struct Material {
    RAGTAG_RECORD(Material)
    std::string name;
    Color color;
    MarkerShape marker = MarkerShape::None;
    MaterialPattern pattern = MaterialPattern::None;
    // 0..1: how far the surface glows, lit or not (a game animates it: the spawn glow).
    float glow = 0;

    bool operator==(const Material&) const = default;
};

// A shape worn over what a renderer draws (a hat on a head, a pad on a shoulder, a bag at the
// hip): a primitive at its unit size, placed by `position`, `rotation` and `scale` in the
// renderer's entity frame, so it follows that bone. It is only drawn: no collider, no mass.
// It wears the colour of the drawn material slot `slot` (0 the team colour), or its own `color`
// when `slot` is -1.
struct MeshPart {
    RAGTAG_RECORD(MeshPart)
    std::string mesh = "box";
    Vec3 position;
    Quat rotation;
    Vec3 scale{1, 1, 1};
    int slot = -1;
    Color color;

    bool operator==(const MeshPart&) const = default;
};

// Draws `mesh` with one material per slot. `mesh` is a primitive ("box", "sphere", "capsule",
// "cylinder", "plane") at its unit size scaled by the transform, `"collider"` (the colliders on
// this entity, each at its own shape and size: the limbs of a ragdoll) or the name of a content
// mesh (drawn as a box until content meshes exist).
//
// `parts` are drawn on top, whatever `mesh` is (a limb drawn from its collider wears them too).
//
// A renderer may wear another one's materials: the limbs of a ragdoll name the body's renderer
// in `materialsOf`, so that swapping the body's slots (team colour, armour) recolours them all.
class MeshRenderer : public Component {
    RAGTAG_COMPONENT(MeshRenderer)
public:
    std::string mesh = "box";
    std::vector<Material> materials;
    Ref<MeshRenderer> materialsOf;
    bool castShadows = true;
    std::vector<MeshPart> parts;
    // Until when (unscaled seconds) the figure shows a hit's flash; set by Flash, read by the
    // renderer of every part that wears this renderer's materials. Looks only.
    float flashUntil = -1;
    void Flash(float seconds = 0.12f);

    // The slots this renderer is drawn with: its own, or those of the renderer it follows
    // (followed one step only, so a chain or a loop in content cannot recurse).
    const std::vector<Material>& drawnMaterials() const {
        if (materials.empty() && materialsOf) return materialsOf->materials;
        return materials;
    }
};

}  // namespace engine

#pragma once
// Pictures of entity trees (a unit's template, drawn as the battle draws it), rendered once by
// the renderer into one texture of square cells and shown by an Image whose `picture` names
// one. Asking needs no GL: without a renderer (headless) a picture keeps its cell and has no
// pixels, so that layout and tests see the same UI.
#include <cstddef>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/render/MeshRenderer.h"
#include "engine/ui/Layout.h"

namespace engine {

class Entity;

class Pictures {
public:
    static constexpr int kCell = 192;   // pixels on each side of a cell
    static constexpr int kColumns = 8;  // cells across the texture
    // Cells the texture holds: kSmallCount, or kMaxCount once more are asked for at once (its
    // height then 1920 pixels, inside the 2048 every GL ES 3 device takes).
    static constexpr int kSmallCount = 32;
    static constexpr int kMaxCount = 80;

    struct Entry {
        Ref<Entity> root;
        Ref<MeshRenderer> recolour;  // drawn with `materials` instead of its own slots
        std::vector<Material> materials;
        std::string name;  // for the file it is written to
    };

    // The picture of `root`'s meshes, `recolour` (and every renderer wearing its slots) drawn
    // with `materials`; the same tree and colours give the same id. A new picture takes the
    // cell of a tree that is gone, else a new cell, else the cell of a picture that no Image
    // of the current world names (active or not). -1 only when every cell is on show.
    static int Request(Entity& root, MeshRenderer* recolour, std::vector<Material> materials,
                       std::string name);
    // The cell of a picture in texture coordinates (v up); an empty rect for no such id.
    static Rect Uv(int id);
    static std::size_t count() { return entries().size(); }
    static Entry* Find(int id);
    // Changes with every new picture or cell taken again: the renderer draws its cells anew.
    static int version() { return version_; }
    // Every picture drawn again with the next frame (what start-up costs, for a benchmark).
    static void Invalidate() { ++version_; }
    // Every picture forgotten (between tests; a renderer draws none of the old cells again).
    static void Clear();
    // Rows of the texture as it stands (it grows when the pictures outnumber the small one).
    static int Rows();

private:
    static std::vector<Entry>& entries();
    static int version_;
};

}  // namespace engine

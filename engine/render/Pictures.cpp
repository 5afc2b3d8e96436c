/*
 * Hands out cells of one shared texture for pictures of entity trees, and turns a cell number back
 * into texture coordinates. A request only records what to draw in a static list, and the index in
 * that list is the picture's id. The version counter rises with each change, which is how a
 * renderer learns that its cells are stale. An Image that names an id keeps its cell from being
 * reused when the list is full.
 */
#include "engine/render/Pictures.h"

#include <algorithm>

#include "engine/core/Entity.h"
#include "engine/core/World.h"
#include "engine/ui/Widgets.h"

namespace engine {

int Pictures::version_ = 0;

std::vector<Pictures::Entry>& Pictures::entries() {
    static std::vector<Entry> list;
    return list;
}

int Pictures::Request(Entity& root, MeshRenderer* recolour, std::vector<Material> materials,
                      std::string name) {
    std::vector<Entry>& list = entries();
    // The name is not compared: a repeat under another name gets the old id, keeps the first name
    // and leaves the version alone.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].root.get() == &root && list[i].recolour.get() == recolour &&
            list[i].materials == materials)
            return static_cast<int>(i);
    // Cells of trees that are gone (an earlier world's content) are taken again first.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!list[i].root) {
            list[i] = {Ref<Entity>(&root), Ref<MeshRenderer>(recolour), std::move(materials),
                       std::move(name)};
            ++version_;
            return static_cast<int>(i);
        }
    if (list.size() < static_cast<std::size_t>(kMaxCount)) {
        list.push_back({Ref<Entity>(&root), Ref<MeshRenderer>(recolour), std::move(materials),
                        std::move(name)});
        ++version_;
        return static_cast<int>(list.size() - 1);
    }
    // Full: a cell no image shows any more (a look tried in the workshop, a unit since
    // changed) is taken again. Inactive images count, as a card scrolled away shows its
    // picture again when it comes back.
    std::vector<bool> shown(list.size(), false);
    if (World::HasCurrent())
        for (const Image* img : World::Current().FindObjectsOfType<Image>(true))
            if (img->picture >= 0 && static_cast<std::size_t>(img->picture) < shown.size())
                shown[static_cast<std::size_t>(img->picture)] = true;
    // The lowest free cell is taken. Without a current world nothing is marked as shown, so that
    // is cell 0.
    const auto free = std::find(shown.begin(), shown.end(), false);
    if (free == shown.end()) return -1;
    const std::size_t i = static_cast<std::size_t>(free - shown.begin());
    list[i] = {Ref<Entity>(&root), Ref<MeshRenderer>(recolour), std::move(materials),
               std::move(name)};
    ++version_;
    return static_cast<int>(i);
}

int Pictures::Rows() {
    // 32 entries give 4 rows, while the 33rd jumps to 10. Coordinates from Uv change with it: id 9
    // starts at v 0.25 before and 0.1 after, so they must not be kept.
    const int cells =
        entries().size() > static_cast<std::size_t>(kSmallCount) ? kMaxCount : kSmallCount;
    return (cells + kColumns - 1) / kColumns;
}

Pictures::Entry* Pictures::Find(int id) {
    std::vector<Entry>& list = entries();
    if (id < 0 || static_cast<std::size_t>(id) >= list.size()) return nullptr;
    return &list[static_cast<std::size_t>(id)];
}

Rect Pictures::Uv(int id) {
    if (!Find(id)) return {};
    const float w = 1.0f / kColumns, h = 1.0f / static_cast<float>(Rows());
    const float x = static_cast<float>(id % kColumns) * w;
    const float y = static_cast<float>(id / kColumns) * h;
    return {{x, y}, {x + w, y + h}};
}

void Pictures::Clear() {
    entries().clear();
    // Counting on, rather than restarting, lets a renderer that remembers the last number see the
    // change.
    ++version_;
}

}  // namespace engine

#include "engine/render/Pictures.h"

#include "engine/core/Entity.h"

namespace engine {

int Pictures::version_ = 0;

std::vector<Pictures::Entry>& Pictures::entries() {
    static std::vector<Entry> list;
    return list;
}

int Pictures::Request(Entity& root, MeshRenderer* recolour, std::vector<Material> materials,
                      std::string name) {
    std::vector<Entry>& list = entries();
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
    if (list.size() >= static_cast<std::size_t>(kMaxCount)) return -1;
    list.push_back(
        {Ref<Entity>(&root), Ref<MeshRenderer>(recolour), std::move(materials), std::move(name)});
    ++version_;
    return static_cast<int>(list.size() - 1);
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
    ++version_;
}

}  // namespace engine

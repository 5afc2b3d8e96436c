#pragma once
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/core/Transform.h"

namespace engine {

class World;
struct ComponentInfo;

// A named node of the scene: tag, layer, active flag, transform, components and children.
// Entities are owned by their parent (or by the world as roots, or by a template as inert
// prototypes) and destroyed through World::Destroy at the end of the frame.
class Entity : public Object {
public:
    explicit Entity(std::string name = "Entity");
    ~Entity() override;

    std::string name;
    std::string tag = "Untagged";
    int layer = 0;

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    // Runs OnEnable/OnDisable (and a first Awake) on the subtree whose state changes.
    void SetActive(bool active);
    bool CompareTag(const std::string& t) const { return tag == t; }

    // Null for a template's prototype (which never runs hooks).
    World* world() const { return world_; }
    bool isPrototype() const { return world_ == nullptr; }
    bool isDestroyed() const { return destroyed_; }
    bool survivesSceneLoad() const { return survivesSceneLoad_; }

    // Hierarchy.
    Entity* parent() const { return parent_; }
    const std::vector<std::unique_ptr<Entity>>& children() const { return children_; }
    Entity* FindChild(const std::string& childName) const;
    Entity* root();

    // Components.
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
    template <class T>
    T* AddComponent();
    Component* AddComponent(const ComponentInfo& info);
    template <class T>
    T* GetComponent() const;
    template <class T>
    T* GetComponentInParent() const;  // self first, then ancestors (active or not)
    template <class T>
    T* GetComponentInChildren() const;  // self first, then descendants depth-first
    template <class T>
    std::vector<T*> GetComponentsInChildren() const;
    Component* GetComponent(const ComponentInfo& info) const;

private:
    friend class World;
    friend class Transform;
    friend class ContentLoader;
    friend class Cloner;
    friend class ContentBuilder;
    Component* Attach(std::unique_ptr<Component> c, const ComponentInfo* info, std::uint32_t hooks);
    void RecomputeActive(bool parentActive);

    Transform transform_{this};
    World* world_ = nullptr;
    Entity* parent_ = nullptr;
    std::vector<std::unique_ptr<Entity>> children_;
    std::vector<std::unique_ptr<Component>> components_;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;
    bool destroyed_ = false;
    bool destroyRequested_ = false;
    bool survivesSceneLoad_ = false;
};

const ComponentInfo* RegisteredInfoOf(const std::type_info& t);

template <class T>
T* Entity::AddComponent() {
    static_assert(std::is_base_of_v<Component, T>);
    auto c = std::make_unique<T>();
    return static_cast<T*>(Attach(std::move(c), RegisteredInfoOf(typeid(T)), HookMaskOf<T>()));
}

template <class T>
T* Entity::GetComponent() const {
    for (auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get()); t && !c->isDestroyed()) return t;
    return nullptr;
}

template <class T>
T* Entity::GetComponentInParent() const {
    for (const Entity* e = this; e; e = e->parent_)
        if (T* t = e->GetComponent<T>()) return t;
    return nullptr;
}

template <class T>
T* Entity::GetComponentInChildren() const {
    if (T* t = GetComponent<T>()) return t;
    for (auto& ch : children_)
        if (T* t = ch->GetComponentInChildren<T>()) return t;
    return nullptr;
}

template <class T>
std::vector<T*> Entity::GetComponentsInChildren() const {
    std::vector<T*> out;
    auto walk = [&out](const Entity& e, auto& self) -> void {
        for (auto& c : e.components_)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->isDestroyed()) out.push_back(t);
        for (auto& ch : e.children_) self(*ch, self);
    };
    walk(*this, walk);
    return out;
}

// Activates or deactivates the entity a reference names; nothing when it is gone.
inline void SetActive(const Ref<Entity>& e, bool active) {
    if (e) e->SetActive(active);
}

}  // namespace engine

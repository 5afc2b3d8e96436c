#pragma once
// Base of the components of which exactly one exists at a time: the saved state, the audio
// manager, the ads coordinator, the battle controller and the keep-alive holder. Every other
// component reaches them through Instance(), never through stored references.
#include <mutex>
#include <string>

#include "engine/core/Content.h"
#include "engine/core/World.h"

namespace game {

// The keep-alive holder's side of the accessor (DontDestroy.cpp), kept out of this header so
// that the holder itself can derive from Singleton.
void AttachToHolder(engine::Entity& e);
bool IsHolder(const engine::Component* c);
engine::Transform* HolderTransform();

template <class T>
class Singleton : public engine::Component {
public:
    // The single component of type T, found in the loaded scenes, made from the resource
    // template "Managers/<T>", or made bare on a new entity "<T> (Singleton)"; anything made
    // hangs under the keep-alive holder. None only while T is shutting down and no T exists.
    static T* Instance();
    // The component of type T that the loaded scenes hold, if any: the accessor for tools that
    // must never create one (the battle controller exists only inside a battle scene).
    static T* Find();

    // Every component of type T that goes away marks T as shutting down: from then on the
    // accessor only finds, never creates. Types that override OnDestroy call this one.
    void OnDestroy() override { _isApplicationShuttingDown = true; }

protected:
    // The creation step shared by the service types (run from their Awake). Returns false
    // when this component is a duplicate whose entity is being destroyed.
    bool RegisterAsInstance();

private:
    static void StartRun() {
        _instance = nullptr;
        _isApplicationShuttingDown = false;
    }

    static inline engine::Ref<T> _instance;
    static inline bool _isApplicationShuttingDown = false;
    static inline std::recursive_mutex _lock;
};

template <class T>
T* Singleton<T>::Instance() {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    engine::World::AddRunStartHook(&StartRun);
    if (!_instance) {
        _instance = engine::FindObjectOfType<T>();
        if (!_instance) {
            const engine::Template* tpl =
                engine::Resources::Load(std::string("Managers/") + T::kRegisteredName);
            if (tpl && tpl->root().GetComponent<T>() && !_isApplicationShuttingDown) {
                engine::Entity* e = engine::Instantiate(*tpl);
                _instance = e->GetComponent<T>();
                AttachToHolder(*e);
            }
        }
        if (!_instance && !_isApplicationShuttingDown) {
            engine::Entity* e = engine::CreateEntity("");
            _instance = e->AddComponent<T>();
            e->name = std::string(T::kRegisteredName) + " (Singleton)";
            AttachToHolder(*e);
        }
    }
    return _instance.get();
}

template <class T>
T* Singleton<T>::Find() {
    std::lock_guard<std::recursive_mutex> guard(_lock);
    engine::World::AddRunStartHook(&StartRun);
    if (!_instance) _instance = engine::FindObjectOfType<T>();
    return _instance.get();
}

template <class T>
bool Singleton<T>::RegisterAsInstance() {
    T* self = static_cast<T*>(this);
    std::lock_guard<std::recursive_mutex> guard(_lock);
    engine::World::AddRunStartHook(&StartRun);
    if (_instance && _instance.get() != self) {
        engine::Destroy(&entity());
        return false;
    }
    if (!_instance) _instance = self;
    if (!IsHolder(_instance.get()) && transform().parent() != HolderTransform())
        AttachToHolder(entity());
    return true;
}

}  // namespace game
